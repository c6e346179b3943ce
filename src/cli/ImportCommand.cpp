/*
 * Runs one bundle import and reports its result, as a JSON object on standard output or as plain
 * lines. Whether Imported holds a value decides everything after that: the success report reads
 * it, the refusal reads Problem and Hint, and the exit status follows the same test. The import
 * has ended before anything is printed, so the form of output has no influence on it.
 */
#include "cli/ImportCommand.h"

#include <QJsonArray>
#include <cstdio>

#include "cli/CommandLine.h"
#include "cli/JsonOutput.h"
#include "session/FirmwareBundle.h"
#include "session/FirmwareTrust.h"

namespace cli {
namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

void PrintJson(const session::TImportResult& result) {
    TJsonLines lines(stdout);
    if (!result.Imported) {
        // The empty unit makes "port" null, since an import belongs to no port. An empty hint
        // still goes out as "", whereas the text form drops that line.
        lines.Event({}, "error", {{"code", "import"}, {"text", Text(result.Problem)}, {"hint", Text(result.Hint)}});
        return;
    }
    const session::TImported& imported = *result.Imported;
    QJsonArray hardware;
    for (const auto& hw : imported.Manifest.Hardware) hardware.append(Text(hw));
    lines.Event({}, "import",
                {{"bundle", Text(imported.BundleName)},
                 {"bundle_sha256", Text(imported.BundleSha256)},
                 {"release", Text(imported.Manifest.Release)},
                 {"hardware", hardware},
                 {"signer", Text(session::SignerWord(imported.Signer))},
                 {"signer_name", Text(imported.Signer ? imported.Signer->Name : "")},
                 {"notes", Text(imported.Manifest.FirstNotesLine())}});
}

void PrintText(const session::TImportResult& result) {
    if (!result.Imported) {
        std::fprintf(stderr, "%s\n", result.Problem.c_str());
        if (!result.Hint.empty()) std::fprintf(stderr, "%s\n", result.Hint.c_str());
        return;
    }
    for (const std::string& line : session::ImportedLines(*result.Imported)) std::printf("%s\n", line.c_str());
}

}  // namespace

int ImportNow(const std::string& bundle, const std::string& folder, bool allowUnsigned, bool json) {
    const session::TImportResult result =
        session::ImportBundle({bundle, folder, session::TrustedKeyFolders(folder), allowUnsigned});
    if (json) {
        PrintJson(result);
    } else {
        PrintText(result);
    }
    // Success shares the status of a unit that needed no upgrade, so scripts see 0 for both.
    return result.Imported ? kExitUpToDate : kExitFailed;
}

}  // namespace cli
