#pragma once

// PrivateBus: a dbus-daemon of the test's own that stands in for the system bus. While it lives,
// DBUS_SYSTEM_BUS_ADDRESS names it, for this process and for the children it starts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "peers/ChildProcess.h"

namespace testsupport {

class PrivateBus {
public:
    explicit PrivateBus(const std::string& dir) {
        const std::string config = dir + "/bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>tql-test</type>\n"
                                 "  <listen>unix:path="
                              << dir
                              << "/bus</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\"/>\n"
                                 "    <allow receive_sender=\"*\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        daemon_ = std::make_unique<peers::ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
        address_ = daemon_->WaitFor("unix:");
        if (!address_.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        daemon_->Stop();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The bus's address; empty when the daemon did not start.
    const std::string& Address() const { return address_; }

private:
    std::unique_ptr<peers::ChildProcess> daemon_;
    std::string address_;
};

}  // namespace testsupport
