/*
 * Plays the device as a state machine fed byte by byte. Feed passes a byte to the handler of the
 * current mode: the mode switch opens the command line, AT+WDWL creates a receiver for an upload,
 * and the end of that upload or a SUB leads back. Handlers do not block or touch the line; they
 * append bytes and report lines to the shared outbox, which the owner empties. Time comes in as an
 * argument, so the owner must call Poll when NextDeadline is due, or a held answer stays back.
 */
#include "Module.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "Sha256.h"

namespace tqlsim {
namespace {

constexpr std::size_t kMaxLine = 512;  // a longer line is cut, as a module's buffer would

std::string Upper(std::string text) {
    // The lambda takes an unsigned char because toupper is undefined for the negative values a
    // signed char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Report text with control bytes spelled out, e.g. "<SOH>R<EOT>".
std::string Printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        switch (byte) {
            case kSoh:
                text += "<SOH>";
                break;
            case kEtx:
                text += "<ETX>";
                break;
            case kEot:
                text += "<EOT>";
                break;
            case kSub:
                text += "<SUB>";
                break;
            default:
                if (byte >= 0x20 && byte < 0x7F) {
                    text += c;
                } else {
                    // "<0x1B>" is six characters plus the terminator, so eight bytes are enough
                    // for any byte value.
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "<0x%02X>", byte);
                    text += hex;
                }
        }
    }
    return text;
}

bool Accepts(DeviceType type, char command) {
    switch (type) {
        case DeviceType::II:
            return command == 'R';
        case DeviceType::III:
            return command == 'P';
        case DeviceType::Any:
            return command == 'R' || command == 'P';
    }
    return false;
}

// Only the stored entries are upper-cased here, so `command` must arrive in upper case. Consuming
// erases one entry: a command listed twice is matched twice.
bool TakeMatch(std::vector<std::string>& commands, const std::string& command, bool consume) {
    const auto it =
        std::find_if(commands.begin(), commands.end(), [&](const std::string& c) { return Upper(c) == command; });
    if (it == commands.end()) return false;
    if (consume) commands.erase(it);
    return true;
}

// A line of junk as a noisy line or a chatty module might put before an answer: digits,
// punctuation and stray line ends, never a letter, so it can neither be taken for an answer
// nor shift what the upgrader reads from one.
std::string NoiseLine(std::uint32_t& seed) {
    static constexpr std::string_view kJunk = "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\r\n";
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    std::string line = "\r\n";
    for (auto length = next() % 40; length > 0; --length) line += kJunk[next() % kJunk.size()];
    return line;
}

}  // namespace

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Tql772:
            return "TQL-772";
        case Mode::ComDirect:
            return "COM-DIRECT";
        case Mode::Upload:
            return "UPLOAD";
    }
    return "?";
}

// Only the run at the very end is cut: 41 1A 42 1A 1A gives 3, and data of nothing but 0x1A gives
// 0.
std::size_t SizeWithoutPadding(std::span<const std::uint8_t> data) {
    std::size_t size = data.size();
    while (size > 0 && data[size - 1] == kSub) --size;
    return size;
}

// release_ and plugin_ start as copies because an upgrade changes them. They read options_, not
// the moved-from parameter, which works because options_ is declared first in the class.
Module::Module(ModuleOptions options, Outbox& out)
    : options_(std::move(options)), out_(out), release_(options_.release), plugin_(options_.plugin) {}

Module::~Module() = default;

void Module::Feed(std::span<const std::uint8_t> bytes, TimePoint now) {
    if (options_.silent) return;
    // The mode is looked up anew for each byte, as one span may hold a mode switch and the command
    // after it. vanished_ is tested here too, since a byte of the same span can end the line.
    for (const std::uint8_t byte : bytes) {
        if (vanished_) return;
        switch (mode_) {
            case Mode::Tql772:
                FeedTql(byte);
                break;
            case Mode::ComDirect:
                FeedAt(byte, now);
                break;
            case Mode::Upload:
                FeedUpload(byte, now);
                break;
        }
    }
}

void Module::FeedTql(std::uint8_t byte) {
    tqlWindow_.push_back(static_cast<char>(byte));
    // A sliding window of three bytes finds the command behind any leading noise: after X SOH R
    // the EOT pushes X out and the window matches.
    if (tqlWindow_.size() > 3) tqlWindow_.erase(0, 1);
    if (tqlWindow_.size() < 3 || tqlWindow_[0] != kSoh || tqlWindow_[2] != kEot) return;
    const char command = tqlWindow_[1];
    ++commands_;
    out_.Report("CMD " + Printable(tqlWindow_));
    tqlWindow_.clear();
    // A switch for the other type has been counted and reported by now, but gets no answer and
    // leaves the mode alone.
    if (!Accepts(options_.deviceType, command)) {
        out_.Report("IGNORED mode switch for another device type");
        return;
    }
    Answer(std::string{static_cast<char>(kSoh), static_cast<char>(kEtx), static_cast<char>(kEot)});
    mode_ = Mode::ComDirect;
    out_.Report("MODE COM-DIRECT");
}

void Module::FeedAt(std::uint8_t byte, TimePoint now) {
    // Bytes that come during a reset are lost without an echo, SUB included.
    if (resetting_.Holding(now)) return;
    // SUB acts at once, without a CR, and discards a half-typed line.
    if (byte == kSub) {
        ++commands_;
        ++subs_;
        uploadsBeforeLastSub_ = static_cast<int>(uploads_.size());
        out_.Report("CMD <SUB>");
        line_.clear();
        mode_ = Mode::Tql772;
        out_.Report("MODE TQL-772");
        return;
    }
    if (byte == kCr) {
        out_.Send(byte);
        // line_ is emptied before the command runs, so the next line starts afresh whatever the
        // command does. An empty line is echoed but not counted as a command.
        const std::string line = std::exchange(line_, {});
        if (!line.empty()) RunCommand(line, now);
    } else if (byte == kLf) {
        out_.Send(byte);
    } else if (byte == kBs) {
        out_.Send(byte);
        if (!line_.empty()) line_.pop_back();
    } else if (byte >= 0x20 && byte < 0x7F) {
        out_.Send(byte);
        // Beyond the limit a byte is still echoed but no longer stored.
        if (line_.size() < kMaxLine) line_.push_back(static_cast<char>(byte));
    }
    // Other control bytes (the rest of a sender's cancel sequence, for one) are dropped.
}

void Module::Reply(const std::string& text) {
    Answer("\r\n" + text + "\r\n");
}

void Module::Answer(std::string_view bytes) {
    if (options_.noiseLines) out_.Send(NoiseLine(noiseSeed_));
    out_.Send(bytes);
}

// With the default options this gives "R73 Q24 2120724 041107 17:48"; without the suffix the Q
// part drops out.
std::string Module::VersionLine() const {
    std::string text = release_;
    if (options_.withSuffix) text += " Q" + options_.suffix;
    return text + " 2120724 041107 17:48";
}

bool Module::ErrorRequested(const std::string& command) {
    // errorOn is tried first, so a command in both lists does not use up its errorOnce entry.
    return TakeMatch(options_.errorOn, command, false) || TakeMatch(options_.errorOnce, command, true);
}

void Module::RunCommand(const std::string& line, TimePoint now) {
    ++commands_;
    out_.Report("CMD " + Printable(line));
    const std::string command = Upper(line);
    // Requested errors come before all other cases, so a refused command changes no state: AT+WDWL
    // refused once starts no upload, and its repeat does.
    if (ErrorRequested(command)) {
        Reply("ERROR");
    } else if (command == "AT" || command == "AT+WOPEN=0" || command == "AT+WOPEN=1" || command == "AT+WOPEN=3" ||
               command == "AT+WIPCFG=1") {
        Reply("OK");
    } else if (command == "AT+WOPEN=4") {
        plugin_ = false;
        uploadsSinceClear_ = 0;
        Reply("OK");
    } else if (command == "AT+WIPCFG=3") {
        if (plugin_) Reply("WIPSoft v5.42.0 on Open AT OS v6.57");
        Reply("OK");
    } else if (command == "ATE1;I3" || command == "ATI3") {
        Reply(VersionLine());
        Reply("OK");
    } else if (command == "AT+CFUN=1") {
        // The new state is in place before the OK goes out. With a delay the OK waits in
        // resetting_ until Poll releases it.
        Reset();
        if (options_.resetDelay.count() > 0) {
            resetting_.Hold("\r\nOK\r\n", now + options_.resetDelay);
        } else {
            Reply("OK");
        }
    } else if (command == "AT+WDWL") {
        StartUpload(now);
    } else {
        Reply("ERROR");
    }
}

void Module::Reset() {
    // The downloader comes first; the reset after the firmware starts the new release, the one
    // after the plug-in brings the plug-in up.
    if (uploadsSinceClear_ >= 2 && release_ != kUpgradedRelease) {
        release_ = kUpgradedRelease;
        out_.Report("RELEASE " + release_);
    }
    if (uploadsSinceClear_ >= 3 && !plugin_) {
        plugin_ = true;
        out_.Report("PLUGIN present");
    }
}

void Module::StartUpload(TimePoint now) {
    // Counted before FaultsApply is asked, so the first attempt is number 1. Failed attempts count
    // too: with faultUpload 2, a retry after a failed first upload gets the faults.
    ++uploadAttempts_;
    uploadBytes_ = 0;
    out_.Send(kNak);
    receiver_ = std::make_unique<XModemReceiver>(options_.timing, FaultsApply() ? options_.faults : ReceiverFaults{},
                                                 out_, now);
    // The receiver must exist before this mode is entered, because FeedUpload uses it unchecked.
    mode_ = Mode::Upload;
    out_.Report("MODE UPLOAD");
}

bool Module::FaultsApply() const {
    return options_.faultUpload == 0 || options_.faultUpload == uploadAttempts_;
}

bool Module::LineFault(int every) const {
    // The first test also prevents a division by zero. Counting starts at 1, so 100 hits bytes
    // 100, 200 and so on.
    return every > 0 && uploadBytes_ % every == 0 && FaultsApply();
}

void Module::FeedUpload(std::uint8_t byte, TimePoint now) {
    ++uploadBytes_;
    // Lost bytes are counted as well, and loss goes before flipping: dropping every 4th and
    // flipping every 2nd flips bytes 2 and 6 and loses 4 and 8.
    if (LineFault(options_.dropByteEvery)) {
        out_.Report("DROP byte " + std::to_string(uploadBytes_));
        return;
    }
    if (LineFault(options_.flipBitEvery)) {
        byte ^= 0x01;
        out_.Report("FLIP byte " + std::to_string(uploadBytes_));
    }
    receiver_->Feed(byte, now);
    if (LineFault(options_.duplicateByteEvery)) {
        out_.Report("DUPLICATE byte " + std::to_string(uploadBytes_));
        receiver_->Feed(byte, now);
    }
    // Comes last because it may destroy the receiver, which the duplicated byte still needs.
    EndUploadIfDone();
}

void Module::EndUploadIfDone() {
    const auto result = receiver_->result();
    if (result == XModemReceiver::Result::Running) return;
    if (result == XModemReceiver::Result::Vanish) {
        // The mode stays at Upload with no receiver; the vanished_ test in Feed keeps later bytes
        // from reaching it.
        vanished_ = true;
        out_.Report("VANISH after " + std::to_string(receiver_->blocks()) + " blocks");
        receiver_.reset();
        return;
    }
    if (result == XModemReceiver::Result::Complete) {
        // Numbers run over complete uploads, so a failed one leaves no gap.
        Upload upload{static_cast<int>(uploads_.size()) + 1, receiver_->data()};
        const std::size_t dataSize = SizeWithoutPadding(upload.data);
        out_.Report("UPLOAD " + std::to_string(upload.number) + " bytes=" + std::to_string(upload.data.size()) +
                    " data=" + std::to_string(dataSize) +
                    " sha256=" + Sha256::Hex(std::span(upload.data).first(dataSize)));
        uploads_.push_back(std::move(upload));
        ++uploadsSinceClear_;
    } else {
        ++failedUploads_;
        out_.Report("UPLOAD FAILED " + receiver_->failure() + " blocks=" + std::to_string(receiver_->blocks()));
    }
    receiver_.reset();
    mode_ = Mode::ComDirect;
    out_.Report("MODE COM-DIRECT");
}

void Module::Poll(TimePoint now) {
    if (receiver_) {
        receiver_->Poll(now);
        EndUploadIfDone();
    }
    resetting_.ReleaseIfDue(now, out_);
}

std::optional<TimePoint> Module::NextDeadline() const {
    if (receiver_ && !vanished_) return receiver_->NextDeadline();
    return resetting_.Due();
}

}  // namespace tqlsim
