#pragma once

// ComponentRig: a transfer component on the real port over a pseudo-terminal, or on the
// in-memory port, with its events recorded. The test program supplies the application object
// (created before the rig) and the status display.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "comms/ComPort.h"
#include "comms/InMemoryPort.h"
#include "support/EventLoop.h"
#include "support/PortTestSupport.h"
#include "transfer/TransferComponent.h"

namespace transfer {

// What the component's events reported, and whether the display was up at each status.
struct EventLog {
    std::vector<std::uint16_t> statusOptions;
    std::vector<bool> displayShown;
    std::vector<bool> inProgress;
    std::vector<std::int32_t> finishes;
};

class ComponentRig {
protected:
    // `displayShown` tells whether the test's display is up; asked at every status event.
    explicit ComponentRig(std::function<bool()> displayShown) : displayShown_(std::move(displayShown)) {
        protocol.SetProtocolType(ptXmodem1K);
        protocol.SetHandshakeRetry(12);
        protocol.SetHandshakeWait(91);
        protocol.OnProtocolStatus = [this](TApdCustomProtocol& cp, std::uint16_t options) {
            log.statusOptions.push_back(options);
            log.displayShown.push_back(displayShown_());
            log.inProgress.push_back(cp.InProgress());
        };
        protocol.OnProtocolFinish = [this](TApdCustomProtocol&, std::int32_t code) { log.finishes.push_back(code); };
    }

    std::string WriteFile(const std::string& name, std::size_t size) {
        const std::string path = (std::filesystem::path(pty.PortsDir()).parent_path() / name).string();
        std::mt19937 random(static_cast<unsigned>(size));
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(random()));
        return path;
    }

    void OpenRealPort() {
        port.SetPortsDir(pty.PortsDir());
        port.SetComNumber(testsupport::kTestCom);
        port.SetOpen(true);
        protocol.SetComPort(&port);
    }

    // Reads what the port sent while the component's thread keeps serving the engine's
    // notifications, as the program's event loop does during an upload.
    std::string ReadServing(std::size_t count) {
        std::string got;
        testsupport::ProcessEventsUntil([&] {
            pollfd readable{pty.Master(), POLLIN, 0};
            if (::poll(&readable, 1, 0) == 1) {
                char bytes[2048];
                const ssize_t n = ::read(pty.Master(), bytes, std::min(sizeof bytes, count - got.size()));
                if (n > 0) got.append(bytes, static_cast<std::size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }

    bool WaitForFinish() {
        return testsupport::ProcessEventsUntil([this] { return !log.finishes.empty(); });
    }

    // Declared before the component, so they outlive it.
    testsupport::PtyPair pty;
    comms::TApdComPort port;
    comms::InMemoryPort fake;
    TApdProtocol protocol;
    EventLog log;

private:
    std::function<bool()> displayShown_;
};

}  // namespace transfer
