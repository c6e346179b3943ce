/*
 * Turns the names of the needed files into buffers in memory with their SHA-256, or into the one
 * problem that stopped the reading. ReadFirmwareFiles asks the manifest about the module first,
 * then reads and hashes file after file, and hands the collected digests to the checksum list and,
 * with the sizes, to the trust check. Those digests are taken from the very buffers that are
 * returned, so later changes on disk do not touch the result.
 */
#include "session/FirmwareFiles.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <variant>

#include "codes/ResultCodes.h"
#include "codes/SystemErrorCodes.h"
#include "platform/WholeFile.h"
#include "session/UnitHints.h"

namespace session {
namespace {

using Status = platform::TWholeFile::Status;

// After "<name> in <folder>".
constexpr char kNotAFile[] =
    " is not a file (a folder, pipe or device has its name). Put the firmware file there in its place, then "
    "connect again.";
constexpr char kEmpty[] = " is empty: it holds no firmware. Copy the file there again, then connect again.";
constexpr char kLetRead[] = " Let your user read it, then connect again.";

std::string Sha256Of(const std::vector<std::uint8_t>& bytes) {
    // The view borrows the vector's memory, so a large file is not copied to be hashed.
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex().toStdString();
}

// The transfer's text for a system error met reading a file to send, without the trailing blank
// a system text may bring.
std::string ReadErrorText(int error) {
    std::string text = codes::ErrorMsg(codes::SystemErrorCode(error, codes::soFileRead));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::vector<std::string> NamesOf(const std::vector<TRequiredFile>& files) {
    std::vector<std::string> names;
    for (const TRequiredFile& file : files) names.push_back(file.Name);
    return names;
}

// The file read, or why there is nothing of it to send.
std::variant<TFirmwareFile, TFilesProblem> ReadOne(const std::string& dir, const TRequiredFile& required,
                                                   const std::vector<std::string>& allNames) {
    const std::string& name = required.Name;
    platform::TWholeFile whole = platform::ReadWholeRegularFile(dir + name, kLargestFirmwareFile);
    const std::string where = name + " in " + dir;
    switch (whole.status) {
        case Status::Missing:
            return TFilesProblem{required.MissingMessage, MissingFileHint(name, dir, allNames)};
        case Status::NotRegular:
            return TFilesProblem{required.MissingMessage, where + kNotAFile};
        case Status::Failed: {
            const std::string reason = ReadErrorText(whole.error);
            return TFilesProblem{reason, where + " cannot be read (" + reason + ")." + kLetRead};
        }
        case Status::Read:
            break;
    }
    if (whole.bytes.empty()) return TFilesProblem{required.MissingMessage, where + kEmpty};
    // The buffer is shared and constant: copies of a TFirmwareFile point to the same bytes and
    // cannot change them.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(whole.bytes));
    // Hashed before the next line moves the pointer away.
    std::string sha256 = Sha256Of(*bytes);
    return TFirmwareFile{name, dir + name, std::move(bytes), std::move(sha256)};
}

// Starts from an empty result, so files read before the problem are dropped and Checked stays
// false.
TFirmwareFiles Refused(TFilesProblem problem) {
    TFirmwareFiles refused;
    refused.Problem = std::move(problem);
    return refused;
}

}  // namespace

const TFirmwareFile* TFirmwareFiles::Find(const std::string& name) const {
    for (const TFirmwareFile& file : Files) {
        // Points into Files, so it is valid only while this object lives and Files is not changed.
        if (file.Name == name) return &file;
    }
    return nullptr;
}

TFirmwareFiles ReadFirmwareFiles(const std::string& dir, const std::vector<TRequiredFile>& files,
                                 const TFirmwareUnit& unit) {
    // Without a suffix, as in the default unit, the module is not checked against the manifest;
    // the checks of the files below still run.
    if (!unit.Suffix.empty()) {
        if (auto problem = ManifestUnitProblem(dir, unit.Suffix, unit.ReleaseNow)) {
            return Refused({std::move(problem->Message), std::move(problem->Hint)});
        }
    }
    const std::vector<std::string> names = NamesOf(files);
    TFirmwareFiles read;
    std::vector<TFileDigest> digests;
    std::vector<std::int64_t> sizes;
    for (const TRequiredFile& required : files) {
        auto one = ReadOne(dir, required, names);
        if (auto* problem = std::get_if<TFilesProblem>(&one)) return Refused(std::move(*problem));
        auto& file = std::get<TFirmwareFile>(one);
        // Name, digest and size are taken before the file is moved into the result. Both lists
        // grow in step, so one index means the same file in each.
        digests.push_back({file.Name, file.Sha256});
        sizes.push_back(file.Size());
        read.Files.push_back(std::move(file));
    }
    if (auto problem = ChecksumProblem(dir, digests)) {
        return Refused({std::move(problem->Message), {}, std::move(problem->Mismatch)});
    }
    auto origin = FilesOrigin(dir, unit.KeyFolders, digests, sizes);
    if (auto* problem = std::get_if<TTrustProblem>(&origin)) {
        return Refused({std::move(problem->Message), std::move(problem->Hint)});
    }
    read.Origin = std::move(std::get<TFirmwareOrigin>(origin));
    // ChecksumProblem finds nothing both when all files match and when there is no list; asking
    // for the list again tells the two apart.
    read.Checked = ChecksumListPresent(dir);
    return read;
}

}  // namespace session
