/*
 * Turns the command line into an Options value in one pass from left to right. ParseOptions looks
 * a name up in two tables, one for switches and one for options that take the next argument, and
 * the entry found stores its setting. An entry with a value returns an error text, empty when it
 * succeeded, and the first error ends the parse. Rules that involve several options are checked
 * after the last argument, and the caller gets the options only when those hold too.
 */
#include "Options.h"

#include <charconv>
#include <functional>
#include <map>

namespace tqlsim {

// Defaults such as R73 and 24 are written out by hand, so a change in ModuleOptions must be
// repeated here, as must a new entry in the tables below. The extern declaration in the header
// makes this constant visible to other sources; a const at namespace scope would otherwise stay
// local.
const char* const kUsage =
    "usage: tql772-sim --ports-dir DIR --com N [options]\n"
    "       tql772-sim --sample-files DIR [--suffix TEXT]\n"
    "       tql772-sim --help | --version\n"
    "Plays a TQL-772 with its modem module on a pseudo-terminal linked as DIR/COM<N>.\n"
    "\n"
    "Device:\n"
    "  --device-type II|III     obey only SOH 'R' EOT (II) or SOH 'P' EOT (III); default both\n"
    "  --release TEXT           firmware release the module reports (default R73)\n"
    "  --old-release            report R65, too old for an automatic upgrade\n"
    "  --suffix TEXT            hardware suffix after the Q (default 24)\n"
    "  --no-suffix              report no hardware suffix at all\n"
    "  --no-plugin              the WIPSoft plug-in is missing\n"
    "  --reset-ms MS            AT+CFUN=1 answers OK after MS, deaf meanwhile (default 0)\n"
    "  --c-interval-ms MS       repeat the XModem start character this often (default 1000)\n"
    "  --line-quiet-ms MS       silence that ends a broken block or line noise (default 500)\n"
    "Faults:\n"
    "  --silent                 never answer anything\n"
    "  --error-on CMD           answer ERROR to this command, e.g. AT+WOPEN=3 (repeatable)\n"
    "  --error-once CMD         answer ERROR to this command the first time only (repeatable)\n"
    "  --cancel-after-blocks N  accept N blocks of an upload, then cancel (CAN CAN)\n"
    "  --nak-every N            NAK every N-th block once\n"
    "  --nak-always             NAK every block, never giving up\n"
    "  --flip-bit-every N       corrupt every N-th byte the host sends during an upload\n"
    "  --drop-byte-every N      lose every N-th byte the host sends during an upload\n"
    "  --duplicate-byte-every N  pass every N-th byte the host sends during an upload twice\n"
    "  --noise-lines            a line of junk (digits, punctuation, CR, LF) before every answer\n"
    "  --stall-ms MS            after the first block of an upload stay deaf for MS\n"
    "  --ack-delay-ms MS        a slow receiver: acknowledge each block MS after it arrived\n"
    "  --vanish-after-blocks N  close the line after N blocks of an upload\n"
    "  --fault-upload K         apply the upload faults to the K-th upload only (default: all)\n"
    "Line and run:\n"
    "  --baud B                 pace both directions to B bit/s (B/10 bytes/s); default unpaced\n"
    "  --out-dir DIR            store uploads as DIR/upload-<n>.bin (default .)\n"
    "  --expect-upgrade F1,F2,F3  exit 1 unless these files were uploaded in order, then SUB\n"
    "  --exit-after-sub         exit when SUB returns the device to TQL-772 mode\n"
    "Files and program:\n"
    "  --sample-files DIR       put labelled sample files (random bytes, never firmware) of the\n"
    "                           real sizes into DIR where missing, for the hardware suffix of\n"
    "                           --suffix, write their SHA256SUMS, and exit\n"
    "  --help, -h               this text\n"
    "  --version                the simulator's version\n"
    "\n"
    "Standard output: READY COM<n> <slave>, then CMD <text>, MODE <mode>,\n"
    "UPLOAD <n> bytes=<size> data=<size without 0x1A padding> sha256=<of the data>,\n"
    "and SUMMARY ... at exit.\n";

// The three literals are joined at compile time, so the macro must expand to a quoted string.
const char* const kVersionText = "tql772-sim " TQL_SIM_VERSION "\n";

namespace {

using Handler = std::function<std::string(Options&, std::string_view)>;  // returns an error or ""

// Accepts the whole text or nothing. from_chars skips no blanks and takes no plus sign, and it
// reports an error for empty text or a number too big for long.
std::optional<long> ParseNumber(std::string_view text, long minimum) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The comparison with the end of the text refuses "12x", where from_chars would be content
    // with 12. A negative number parses and then fails the minimum.
    if (error != std::errc{} || end != text.data() + text.size() || value < minimum) return std::nullopt;
    return value;
}

// A handler storing a number not below `minimum` through `store`.
Handler Number(long minimum, std::function<void(Options&, long)> store) {
    // Captured by value, because the handler lives on in the table after this call has returned.
    return [minimum, store](Options& options, std::string_view value) -> std::string {
        const auto number = ParseNumber(value, minimum);
        // The upper limit fits a 32-bit int, so the casts in the table below lose nothing. A
        // number above it gets the same message as one below the minimum.
        if (!number || *number > 100'000'000) {
            return "expects a whole number of at least " + std::to_string(minimum);
        }
        store(options, *number);
        return {};
    };
}

// "a,b,c" gives three paths. A comma at the very end adds none, so "a,b," gives two, and an empty
// list gives none.
std::vector<std::filesystem::path> SplitPaths(std::string_view list) {
    std::vector<std::filesystem::path> paths;
    while (!list.empty()) {
        const auto comma = list.find(',');
        paths.emplace_back(std::string(list.substr(0, comma)));
        // The last item needs its own case: npos + 1 wraps to 0, so substr would return the same
        // list again and the loop would not end.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return paths;
}

// Built on the first call and kept for the rest of the run; the keys may be views because they
// point to string literals. Most entries overwrite, so the last of two equal options wins, while
// --error-on and --error-once add to a list.
const std::map<std::string_view, Handler>& OptionsWithValue() {
    static const std::map<std::string_view, Handler> handlers = {
        {"--ports-dir", [](Options& o, std::string_view v) { o.portsDir = std::string(v); return std::string{}; }},
        {"--out-dir", [](Options& o, std::string_view v) { o.outDir = std::string(v); return std::string{}; }},
        {"--sample-files",
         [](Options& o, std::string_view v) { o.sampleFilesDir = std::string(v); return std::string{}; }},
        {"--com", Number(1, [](Options& o, long n) { o.comNumber = static_cast<int>(n); })},
        {"--device-type",
         [](Options& o, std::string_view v) {
             // The spelling must match exactly, so "ii" is refused. DeviceType::Any has no
             // spelling here; it is what remains when the option is absent.
             if (v == "II") o.module.deviceType = DeviceType::II;
             else if (v == "III") o.module.deviceType = DeviceType::III;
             else return std::string("expects II or III");
             // The return type is deduced, so each return in such a lambda has to be a
             // std::string; a bare "" beside it would not compile.
             return std::string{};
         }},
        {"--release", [](Options& o, std::string_view v) { o.module.release = std::string(v); return std::string{}; }},
        {"--suffix", [](Options& o, std::string_view v) { o.module.suffix = std::string(v); return std::string{}; }},
        {"--error-on",
         [](Options& o, std::string_view v) { o.module.errorOn.emplace_back(v); return std::string{}; }},
        {"--error-once",
         [](Options& o, std::string_view v) { o.module.errorOnce.emplace_back(v); return std::string{}; }},
        {"--reset-ms", Number(0, [](Options& o, long n) { o.module.resetDelay = Ms{n}; })},
        {"--c-interval-ms", Number(1, [](Options& o, long n) { o.module.timing.startInterval = Ms{n}; })},
        {"--cancel-after-blocks",
         Number(0, [](Options& o, long n) { o.module.faults.cancelAfterBlocks = static_cast<int>(n); })},
        {"--nak-every", Number(1, [](Options& o, long n) { o.module.faults.nakEvery = static_cast<int>(n); })},
        {"--line-quiet-ms", Number(1, [](Options& o, long n) { o.module.timing.lineQuiet = Ms{n}; })},
        {"--flip-bit-every", Number(1, [](Options& o, long n) { o.module.flipBitEvery = static_cast<int>(n); })},
        {"--drop-byte-every", Number(1, [](Options& o, long n) { o.module.dropByteEvery = static_cast<int>(n); })},
        {"--duplicate-byte-every",
         Number(1, [](Options& o, long n) { o.module.duplicateByteEvery = static_cast<int>(n); })},
        {"--stall-ms", Number(1, [](Options& o, long n) { o.module.faults.stall = Ms{n}; })},
        {"--ack-delay-ms", Number(1, [](Options& o, long n) { o.module.faults.ackDelay = Ms{n}; })},
        {"--vanish-after-blocks",
         Number(1, [](Options& o, long n) { o.module.faults.vanishAfterBlocks = static_cast<int>(n); })},
        {"--fault-upload", Number(1, [](Options& o, long n) { o.module.faultUpload = static_cast<int>(n); })},
        {"--baud", Number(1, [](Options& o, long n) { o.baud = static_cast<unsigned>(n); })},
        {"--expect-upgrade",
         [](Options& o, std::string_view v) {
             // Stored before the count is checked. That does no harm, as an error makes
             // ParseOptions drop all the options it has gathered.
             o.expectUpgrade = SplitPaths(v);
             return o.expectUpgrade.size() == 3 ? std::string{} : std::string("expects three files");
         }},
    };
    return handlers;
}

// Switches cannot fail, hence no error text. --old-release writes the same field as --release, so
// whichever comes later on the command line decides.
const std::map<std::string_view, std::function<void(Options&)>>& Switches() {
    static const std::map<std::string_view, std::function<void(Options&)>> switches = {
        {"--no-plugin", [](Options& o) { o.module.plugin = false; }},
        {"--no-suffix", [](Options& o) { o.module.withSuffix = false; }},
        {"--old-release", [](Options& o) { o.module.release = "R65"; }},
        {"--silent", [](Options& o) { o.module.silent = true; }},
        {"--nak-always", [](Options& o) { o.module.faults.nakAlways = true; }},
        {"--noise-lines", [](Options& o) { o.module.noiseLines = true; }},
        {"--exit-after-sub", [](Options& o) { o.exitAfterSub = true; }},
    };
    return switches;
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string_view> args) {
    ParsedOptions parsed;
    // Gathered apart from the result, so that a return on an error, --help or --version leaves
    // parsed.options empty.
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        // Acts as soon as it is reached: "--help --bogus" asks for help, while "--bogus --help"
        // has already stopped with the error.
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (name == "--version") {
            parsed.version = true;
            return parsed;
        }
        if (const auto sw = Switches().find(name); sw != Switches().end()) {
            sw->second(options);
            continue;
        }
        const auto handler = OptionsWithValue().find(name);
        if (handler == OptionsWithValue().end()) {
            parsed.error = "unknown option " + std::string(name);
            return parsed;
        }
        // Tested before the handler runs, since the value is read from args[i + 1].
        if (i + 1 == args.size()) {
            parsed.error = std::string(name) + " needs a value";
            return parsed;
        }
        // ++i consumes the value, so the loop goes on behind it. The value is taken as it stands,
        // even with leading dashes: "--suffix --silent" sets the suffix to "--silent" and does not
        // silence the module.
        if (const std::string error = handler->second(options, args[++i]); !error.empty()) {
            parsed.error = std::string(name) + " " + error;
            return parsed;
        }
    }
    if (!options.sampleFilesDir.empty()) {
        // A comNumber of 0 means the option was not given, which is unambiguous because --com
        // refuses numbers below 1.
        if (!options.portsDir.empty() || options.comNumber != 0) {
            parsed.error = "--sample-files plays no unit: no --ports-dir or --com";
            return parsed;
        }
    } else if (options.portsDir.empty() || options.comNumber == 0) {
        parsed.error = "--ports-dir and --com are required";
        return parsed;
    }
    // The only place that sets the options, so a caller can take their presence as success.
    parsed.options = std::move(options);
    return parsed;
}

}  // namespace tqlsim
