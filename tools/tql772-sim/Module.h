#pragma once

// Module, ModuleOptions, DeviceType, Mode, Upload: the simulated TQL-772 with its modem module.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outbox.h"
#include "XModemReceiver.h"

namespace tqlsim {

// Which mode-switch command the TQL-772 obeys: SOH 'R' EOT (type II), SOH 'P' EOT (type III).
enum class DeviceType { Any, II, III };

enum class Mode { Tql772, ComDirect, Upload };
const char* ModeName(Mode mode);

inline constexpr const char* kUpgradedRelease = "R7.46.0";

struct ModuleOptions {
    DeviceType deviceType = DeviceType::Any;
    std::string release = "R73";
    std::string suffix = "24";
    bool withSuffix = true;
    bool plugin = true;
    bool silent = false;                   // a dead line: nothing is ever answered
    std::vector<std::string> errorOn{};    // commands always answered with "ERROR"
    std::vector<std::string> errorOnce{};  // commands answered with "ERROR" the first time only
    Ms resetDelay{0};                      // "AT+CFUN=1": "OK" comes after this, deaf meanwhile
    ReceiverTiming timing{};
    ReceiverFaults faults{};
    // During uploads, every n-th byte from the host arrives with bit 0 flipped, is lost, or
    // arrives twice.
    int flipBitEvery = 0;
    int dropByteEvery = 0;
    int duplicateByteEvery = 0;
    bool noiseLines = false;  // a line of junk (no letters) before every answer outside uploads
    int faultUpload = 0;      // upload faults apply to this upload attempt only (1, 2, ...); 0: to all
};

struct Upload {
    int number = 0;                  // 1, 2, 3 ... over the complete uploads
    std::vector<std::uint8_t> data;  // as received, padding of the last block included
};

// The number of bytes before the trailing 0x1A padding.
std::size_t SizeWithoutPadding(std::span<const std::uint8_t> data);

// The TQL-772 with its modem module, driven by the bytes the host sends.
// In TQL-772 mode it obeys only the mode switch into COM-direct mode. In COM-direct mode the
// module echoes every byte (ATE1), answers the command lines of an upgrade and receives XModem
// uploads after "AT+WDWL"; SUB returns to TQL-772 mode. It tracks what an upgrade changes: a
// reset ("AT+CFUN=1") after the second upload since the plug-in was removed ("AT+WOPEN=4")
// brings the new firmware release, after the third the plug-in.
// Single-threaded; the owner supplies the time and empties the outbox.
class Module {
public:
    Module(ModuleOptions options, Outbox& out);
    ~Module();

    void Feed(std::span<const std::uint8_t> bytes, TimePoint now);
    void Poll(TimePoint now);
    std::optional<TimePoint> NextDeadline() const;

    Mode mode() const { return mode_; }
    bool vanished() const { return vanished_; }
    const std::string& release() const { return release_; }
    bool plugin() const { return plugin_; }
    const std::vector<Upload>& uploads() const { return uploads_; }
    int failedUploads() const { return failedUploads_; }
    int commands() const { return commands_; }
    int subs() const { return subs_; }
    // Complete uploads that had arrived when the latest SUB came; -1 before any SUB.
    int uploadsBeforeLastSub() const { return uploadsBeforeLastSub_; }

private:
    void FeedTql(std::uint8_t byte);
    void FeedAt(std::uint8_t byte, TimePoint now);
    void FeedUpload(std::uint8_t byte, TimePoint now);
    void RunCommand(const std::string& line, TimePoint now);
    bool ErrorRequested(const std::string& command);
    void StartUpload(TimePoint now);
    bool FaultsApply() const;
    bool LineFault(int every) const;
    void EndUploadIfDone();
    void Reset();
    std::string VersionLine() const;
    void Reply(const std::string& text);
    void Answer(std::string_view bytes);

    ModuleOptions options_;
    Outbox& out_;
    Mode mode_ = Mode::Tql772;
    std::string release_;
    bool plugin_;
    std::string tqlWindow_;  // the last bytes seen in TQL-772 mode
    std::string line_;       // the command line being typed
    HeldOutput resetting_;
    std::unique_ptr<XModemReceiver> receiver_;
    int uploadAttempts_ = 0;
    long uploadBytes_ = 0;  // host bytes of the current upload, for the bit-flip fault
    int uploadsSinceClear_ = 0;
    std::vector<Upload> uploads_;
    int failedUploads_ = 0;
    int commands_ = 0;
    int subs_ = 0;
    int uploadsBeforeLastSub_ = -1;
    bool vanished_ = false;
    std::uint32_t noiseSeed_ = 1;
};

}  // namespace tqlsim
