// The file source: finding the file named by the mask, opening it, and reading blocks through
// the read window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "codes/Exceptions.h"
#include "peers/TempDir.h"
#include "support/NotificationSpy.h"
#include "transfer/FileMask.h"
#include "transfer/FileSource.h"

namespace transfer {
namespace {

using peers::PatternBytes;
using peers::TempDir;
using namespace testsupport;

using Bytes = std::vector<std::uint8_t>;

// Fixture for the tests that need a transfer record. The record has no port, and the tests drive
// it by writing its fields and calling the file source's functions directly. The spy's trace lists
// the notifications in order, "S0" for the status on opening and "E" with its code for an error.
class FileSource : public ::testing::Test {
protected:
    FileSource() {
        apInitProtocolData(P, nullptr, 0);
        apSetProtocolWindow(*P, &spy);
    }
    // Also runs after a test that opened nothing or has finished reading itself, so
    // aapFinishReading must cope with a record that has nothing open. The test folder still exists
    // here, as members go only after this body.
    ~FileSource() override { aapFinishReading(*P); }

    // The first search of a transfer.
    bool Search(const std::string& mask, std::string& name) {
        apSetFileMask(*P, mask);
        // Makes the call below start over at the first match. A test that wants the next match
        // calls apNextFileMask itself, since coming through here again would begin a new search.
        P->SearchFresh = true;
        return apNextFileMask(*P, name);
    }

    // Bypasses the search, so a test can open paths that a search would not return, such as a
    // folder. Nothing is returned: the outcome shows in P->ProtocolError, P->SourceOpen and the
    // spy's trace.
    void Open(const std::string& path) {
        P->FileName = path;
        aapPrepareReading(*P);
    }

    // data has the full block length, padding included, while size counts only the bytes from the
    // file: a 1000-byte file read as one block of 1024 gives size 1000 and 24 bytes of padding.
    struct Block {
        Bytes data;
        std::uint32_t size;
        bool last;
    };
    // The block length goes in through size and the count of file bytes comes back in it.
    // P->ReadPosition stays where it is: the test moves it on when the block counts as
    // acknowledged, and until then the same block is read again.
    Block Read(std::uint32_t blockLength) {
        Block block{Bytes(blockLength), blockLength, false};
        block.last = aapReadProtocolBlock(*P, block.data.data(), block.size);
        return block;
    }

    // Declared first so that it is destroyed last, after the record that may have a file in it
    // open.
    TempDir dir;
    NotificationSpy spy;
    // Declared after the spy so that it is destroyed before it: the record was given the spy's
    // address.
    std::unique_ptr<TProtocolData> P;
};

// --- finding the file ---------------------------------------------------------------------------

struct SearchFailure {
    const char* mask;  // relative to the test folder, "" for an empty mask
    std::int32_t code;
};

class SearchFails : public FileSource, public ::testing::WithParamInterface<SearchFailure> {};

TEST_P(SearchFails, ReportsTheReasonAndGivesNoName) {
    dir.Write("dwl.dwl", PatternBytes(10));
    dir.Write("notes.txt", PatternBytes(10));
    // The name would do for a mask, but a folder is not a file to send: asking for it gives
    // ecFileNotFound, just as a name that does not exist.
    std::filesystem::create_directory(dir.Path() / "folder.dwl");
    const std::string relative = GetParam().mask;
    // Starts non-empty, so the check for "" proves that a failed search clears the name.
    std::string name = "stale";
    // An empty mask is passed as it is; joined to the folder it would no longer be empty, and the
    // ecNoSearchMask case would not be reached.
    EXPECT_FALSE(Search(relative.empty() ? "" : dir / relative, name));
    EXPECT_EQ(name, "");
    EXPECT_EQ(spy.Trace(), "E" + std::to_string(GetParam().code));
    EXPECT_FALSE(P->SearchOpen);
}

// The code depends on what failed: a folder part that is missing or is itself a file gives
// ecDirNotFound, a wildcard without a match ecNoMatchingFiles, and a plain name without its file
// ecFileNotFound.
INSTANTIATE_TEST_SUITE_P(Masks, SearchFails,
                         ::testing::Values(SearchFailure{"", codes::ecNoSearchMask},
                                           SearchFailure{"missing/dwl.dwl", codes::ecDirNotFound},
                                           SearchFailure{"notes.txt/dwl.dwl", codes::ecDirNotFound},
                                           SearchFailure{"*.bin", codes::ecNoMatchingFiles},
                                           SearchFailure{"other.dwl", codes::ecFileNotFound},
                                           SearchFailure{"folder.dwl", codes::ecFileNotFound}));

TEST_F(FileSource, FindsTheFirstMatchInNameOrderIgnoringCaseAndKeepsTheNameAsFound) {
    // Qb is written before Qa, so the order of creation cannot produce the expected name order by
    // chance.
    dir.Write("R7.46.0_Qb.dwl", PatternBytes(10));
    dir.Write("R7.46.0_Qa.dwl", PatternBytes(10));
    std::string name;
    EXPECT_TRUE(Search(dir / "r7.46.0_q?.DWL", name));
    EXPECT_EQ(name, dir / "R7.46.0_Qa.dwl");
    EXPECT_EQ(spy.Trace(), "");

    // Goes on with the same search; the helper Search would start again at Qa.
    EXPECT_TRUE(apNextFileMask(*P, name));
    EXPECT_EQ(name, dir / "R7.46.0_Qb.dwl");
    EXPECT_FALSE(apNextFileMask(*P, name)) << "no more files";
    EXPECT_EQ(spy.Trace(), "") << "the end of a search is not an error";
}

TEST_F(FileSource, PlainNameFindsTheFileItself) {
    const std::string path = dir.Write("dwl.dwl", PatternBytes(10));
    std::string name;
    EXPECT_TRUE(Search(path, name));
    EXPECT_EQ(name, path);
}

// A plain name beside names that differ from it only in case: the search takes the name as
// written, or reports it missing; it never falls back on a case variant.
struct PlainNameCase {
    std::vector<const char*> files;  // in the test folder
    const char* mask;                // relative to the test folder
    const char* found;               // "" when nothing may be found
};

class PlainName : public FileSource, public ::testing::WithParamInterface<PlainNameCase> {};

// An empty found turns all three expectations round: the search returns false, the name is cleared
// and exactly one ecFileNotFound is reported.
TEST_P(PlainName, NamesExactlyThatFile) {
    for (const char* file : GetParam().files) {
        dir.Write(file, PatternBytes(10));
    }
    const std::string expected = GetParam().found;
    std::string name;
    EXPECT_EQ(Search(dir / GetParam().mask, name), !expected.empty());
    EXPECT_EQ(name, expected.empty() ? "" : dir / expected);
    EXPECT_EQ(spy.Trace(), expected.empty() ? "E" + std::to_string(codes::ecFileNotFound) : "");
}

// The first two cases write the same pair in opposite order, so creation order cannot decide which
// is found. The pairs need a file system that tells case apart; elsewhere both names would land in
// one file.
INSTANTIATE_TEST_SUITE_P(
    CaseVariants, PlainName,
    ::testing::Values(PlainNameCase{{"R7.46.0_Q24.dwl", "R7.46.0_Q24.DWL"}, "R7.46.0_Q24.dwl", "R7.46.0_Q24.dwl"},
                      PlainNameCase{{"R7.46.0_Q24.DWL", "R7.46.0_Q24.dwl"}, "R7.46.0_Q24.DWL", "R7.46.0_Q24.DWL"},
                      PlainNameCase{{"a.dwl", "A.dwl", "A.DWL"}, "a.dwl", "a.dwl"},
                      PlainNameCase{{"R7.46.0_Q24.DWL"}, "R7.46.0_Q24.dwl", ""},
                      PlainNameCase{{"DWL.DWL"}, "dwl.dwl", ""}));

// The held path stands for its bytes whatever lies on disk under it; every other mask is searched
// for on disk as always.
TEST_F(FileSource, HeldPathIsFoundAndReadWhateverBecameOfItsFile) {
    // The held bytes differ from the file on disk in length and pattern, so the length of 3000 and
    // the first block show which of the two was opened.
    const Bytes checked = PatternBytes(3000, 1);
    const std::string path = dir.Write("R7.46.0_Q24.dwl", PatternBytes(5000, 2));  // changed since
    dir.Write("other.dwl", PatternBytes(10));
    apHoldSourceBytes(*P, path, std::make_shared<const Bytes>(checked));
    std::string name;
    EXPECT_TRUE(Search(path, name));
    EXPECT_EQ(name, path);
    Open(name);
    EXPECT_EQ(P->FileLength, 3000u);
    EXPECT_EQ(Read(1024).data, Bytes(checked.begin(), checked.begin() + 1024));
    aapFinishReading(*P);

    std::filesystem::remove(path);
    EXPECT_TRUE(Search(path, name)) << "found without its file";
    // The held path would fit this mask too, but its file is gone and only other.dwl is left to
    // match.
    EXPECT_TRUE(Search(dir / "*.dwl", name)) << "a wildcard is searched for on disk";
    EXPECT_EQ(name, dir / "other.dwl");
    EXPECT_FALSE(Search(dir / "R7.46.0_Q24.DWL", name)) << "only the path as held";
    // S0 comes from the one opening and the error from the mask in other case; the searches that
    // succeeded added nothing.
    EXPECT_EQ(spy.Trace(), "S0 E" + std::to_string(codes::ecFileNotFound));

    // A null pointer ends the holding, so the path is looked for on disk again, where the file was
    // removed.
    apHoldSourceBytes(*P, path, nullptr);
    EXPECT_FALSE(Search(path, name)) << "nothing held any more";
}

TEST_F(FileSource, NameWithoutFolderIsLookedForInTheWorkingFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    dir.Write("dwl.dwl", PatternBytes(10));
    std::string name;
    // The result is kept and checked later, because the working folder belongs to the whole
    // process and must be put back first.
    const bool found = Search("*.*", name);
    std::filesystem::current_path(previous);
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "dwl.dwl");
}

// Opening a pipe for reading normally waits until something opens it for writing, which would hang
// the transfer. With the pipe skipped, the mask matches nothing.
TEST_F(FileSource, SearchSkipsPipesSoThatOpeningCannotBlock) {
    ASSERT_EQ(mkfifo((dir / "pipe.dwl").c_str(), 0600), 0);
    std::string name;
    EXPECT_FALSE(Search(dir / "*.dwl", name));
    EXPECT_EQ(spy.Trace(), "E" + std::to_string(codes::ecNoMatchingFiles));
}

TEST_F(FileSource, FoundPathLongerThan255IsRefused) {
    // 80 + 1 + 200 is 281 characters even before the test folder's path, while each single name
    // stays below the 255 bytes that common file systems allow.
    const std::string longName(200, 'f');
    const auto folder = dir.Path() / std::string(80, 'd');
    std::filesystem::create_directory(folder);
    dir.Write(std::string(80, 'd') + "/" + longName, PatternBytes(1));
    std::string name;
    EXPECT_FALSE(Search((folder / "f*").string(), name));
    EXPECT_EQ(spy.Trace(), "E" + std::to_string(codes::ecPathNotFound));
}

// --- opening --------------------------------------------------------------------------------------

TEST_F(FileSource, OpeningSetsLengthPositionsAndSendsAStatus) {
    const std::string path = dir.Write("dwl.dwl", PatternBytes(3000));
    Open(path);
    EXPECT_EQ(P->ProtocolError, codes::ecOK);
    EXPECT_TRUE(P->SourceOpen);
    EXPECT_EQ(P->FileLength, 3000u);
    EXPECT_NE(P->FileDate, 0u);
    // One sum stands for four checks: the position to read from, both window bounds and the last
    // read position start at 0.
    EXPECT_EQ(P->ReadPosition + P->WindowStart + P->WindowEnd + P->LastReadPosition, 0u);
    EXPECT_EQ(spy.Trace(), "S0");
    aapFinishReading(*P);
    EXPECT_FALSE(P->SourceOpen);
    EXPECT_EQ(P->ReadWindow, nullptr);
}

struct OpenFailure {
    // Only a label: the test body turns it into a path, so a new label needs its own branch there,
    // or the path stays empty.
    const char* what;
    std::int32_t code;
};

class OpenFails : public FileSource, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, ReportsTheSystemErrorAndLeavesNothingOpen) {
    const std::string what = GetParam().what;
    std::string path;
    if (what == "empty name") {
        path = "";
    } else if (what == "missing") {
        path = dir / "missing.dwl";
    } else if (what == "dangling link") {
        // The link exists but its target does not, so opening fails just as for a missing file.
        std::filesystem::create_symlink(dir / "gone", dir / "link.dwl");
        path = dir / "link.dwl";
    } else if (what == "looping link") {
        // The link points to itself, so the system gives up resolving it; this has a code of its
        // own, ecPathNotFound.
        std::filesystem::create_symlink(dir / "loop.dwl", dir / "loop.dwl");
        path = dir / "loop.dwl";
    } else if (what == "folder") {
        std::filesystem::create_directory(dir.Path() / "dwl.dwl");
        path = dir / "dwl.dwl";
    }
    Open(path);
    EXPECT_EQ(P->ProtocolError, GetParam().code);
    // Only the error is sent: a failed opening gives no S0.
    EXPECT_EQ(spy.Trace(), "E" + std::to_string(GetParam().code));
    EXPECT_FALSE(P->SourceOpen);
    EXPECT_EQ(P->ReadWindow, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFails,
                         ::testing::Values(OpenFailure{"empty name", codes::ecFileNotFound},
                                           OpenFailure{"missing", codes::ecFileNotFound},
                                           OpenFailure{"dangling link", codes::ecFileNotFound},
                                           OpenFailure{"looping link", codes::ecPathNotFound},
                                           OpenFailure{"folder", codes::ecAccessDenied}));

TEST_F(FileSource, UnreadableFileReportsAccessDenied) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads files whatever their mode; the link cases cover open failures";
    }
    const std::string path = dir.Write("dwl.dwl", PatternBytes(10));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    Open(path);
    EXPECT_EQ(P->ProtocolError, codes::ecAccessDenied);
}

// Unlike a pipe, a dangling link is returned by the search, so the missing target comes to light
// only when the file is opened.
TEST_F(FileSource, LinkFoundBySearchIsReportedWhenOpened) {
    std::filesystem::create_symlink(dir / "gone", dir / "link.dwl");
    std::string name;
    EXPECT_TRUE(Search(dir / "*.dwl", name));
    Open(name);
    EXPECT_EQ(P->ProtocolError, codes::ecFileNotFound);
}

// --- reading through the window -----------------------------------------------------------------

struct WindowCase {
    std::size_t fileSize;
    std::uint32_t blockLength;
    std::vector<std::uint32_t> sizes;  // data bytes per read; the last one is marked last
};

// Both parameterised tests below run over the same cases, once from disk and once comparing held
// bytes with the file.
class ReadWindow : public FileSource, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ReadWindow, HandsOutEachBlockPaddedWithTheLastMarked) {
    const Bytes file = PatternBytes(GetParam().fileSize);
    Open(dir.Write("dwl.dwl", file));
    const std::uint32_t length = GetParam().blockLength;
    const auto& sizes = GetParam().sizes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const Block block = Read(length);
        ASSERT_EQ(block.size, sizes[i]) << "block " << i + 1;
        ASSERT_EQ(block.last, i + 1 == sizes.size()) << "block " << i + 1;
        // The size condition skips an empty block, whose contents are left unchecked.
        for (std::uint32_t k = 0; block.size > 0 && k < length; ++k) {
            // Place of this byte in the file. From the file's end on, the block must hold the
            // padding byte 0x1A instead.
            const std::size_t at = P->ReadPosition + k;
            ASSERT_EQ(block.data[k], at < file.size() ? file[at] : 0x1A) << "block " << i + 1 << " byte " << k;
        }
        P->ReadPosition += length;  // acknowledged
    }
}

// The window holds 8192 bytes. 2048 bytes leave it partly empty, so the second block is already
// marked last, while 8192 bytes need a ninth, empty read. 10000 is 9 * 1024 + 784.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadWindow,
    ::testing::Values(WindowCase{0, 1024, {0}}, WindowCase{1000, 1024, {1000}}, WindowCase{2048, 1024, {1024, 1024}},
                      // A file that fills the window exactly learns its end from one more read.
                      WindowCase{8192, 1024, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 0}},
                      WindowCase{10000, 1024, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 784}},
                      WindowCase{8300, 128, [] {
                                     // 64 * 128 is 8192, so the remaining 108 bytes of the 8300
                                     // come from a second window.
                                     std::vector<std::uint32_t> sizes(64, 128);
                                     sizes.push_back(108);
                                     return sizes;
                                 }()}));

// Held bytes go through the same window as a file does: block for block the same sizes, marks
// and padding, with nothing of the file left on disk.
TEST_P(ReadWindow, HandsOutHeldBytesAsItHandsOutTheFile) {
    const Bytes file = PatternBytes(GetParam().fileSize);
    const std::uint32_t length = GetParam().blockLength;
    // Reads up to the block marked last, which is the loop's only end, then finishes. It does not
    // set P->ReadPosition back, so the second pass depends on closing and opening again to start
    // at 0.
    const auto readAll = [&] {
        std::vector<Block> blocks;
        for (bool last = false; !last; P->ReadPosition += length) {
            blocks.push_back(Read(length));
            last = blocks.back().last;
        }
        aapFinishReading(*P);
        return blocks;
    };
    Open(dir.Write("dwl.dwl", file));
    const std::vector<Block> fromFile = readAll();
    // Removed before the second opening, so the blocks compared below can come only from the held
    // bytes.
    std::filesystem::remove(dir / "dwl.dwl");
    apHoldSourceBytes(*P, dir / "dwl.dwl", std::make_shared<const Bytes>(file));
    Open(dir / "dwl.dwl");
    ASSERT_TRUE(P->SourceOpen);
    EXPECT_EQ(P->FileLength, file.size());
    const std::vector<Block> held = readAll();
    // Must stop the test on a difference, as the loop uses one index for both lists.
    ASSERT_EQ(held.size(), fromFile.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_EQ(held[i].size, fromFile[i].size) << "block " << i + 1;
        EXPECT_EQ(held[i].last, fromFile[i].last) << "block " << i + 1;
        EXPECT_EQ(held[i].data, fromFile[i].data) << "block " << i + 1;
    }
    EXPECT_EQ(spy.Trace(), "S0 S0") << "no error";
}

TEST_F(FileSource, TenThousandBytesRefillTheWindowOnceAtTheNinthBlock) {
    Open(dir.Write("dwl.dwl", PatternBytes(10000)));
    for (int block = 1; block <= 8; ++block) {
        Read(1024);
        EXPECT_EQ(P->WindowStart, 0u) << "block " << block;
        // The first window is filled completely by file data, so the end of the file is not known
        // yet.
        EXPECT_FALSE(P->EndInWindow);
        P->ReadPosition += 1024;
    }
    Read(1024);
    EXPECT_EQ(P->WindowStart, 8192u);
    // The window's end is its start plus 8192 even though the file stops earlier; DataEnd marks
    // where the data stops.
    EXPECT_EQ(P->WindowEnd, 16384u);
    EXPECT_EQ(P->DataEnd, 10000u);
    EXPECT_TRUE(P->EndInWindow);
    P->ReadPosition += 1024;
    // This block covers 9216 to 10240, so 784 bytes are data and the last 240 are padding.
    const Block tenth = Read(1024);
    EXPECT_EQ(tenth.size, 784u);
    EXPECT_TRUE(tenth.last);
    EXPECT_EQ(Bytes(tenth.data.end() - 240, tenth.data.end()), Bytes(240, 0x1A));
    EXPECT_EQ(P->WindowStart, 8192u) << "no second refill";
}

// A stream whose reads fail as a failing disk makes them fail: with EIO.
std::FILE* FailingStream() {
    cookie_io_functions_t io{};
    // Returning -1 makes the C library set the stream's error flag, which sets this failure apart
    // from a plain end of file.
    io.read = [](void*, char*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // Reports success, so a seek before the read does not fail first and the error comes from
    // reading.
    io.seek = [](void*, off64_t*, int) { return 0; };
    return fopencookie(nullptr, "rb", io);
}

TEST_F(FileSource, ReadErrorIsReportedAsADeviceReadErrorWithAnEmptyLastBlock) {
    Open(dir.Write("dwl.dwl", PatternBytes(3000)));
    ASSERT_TRUE(P->SourceOpen);
    // Swapped in after a good opening, so that only the read can fail. The record takes over the
    // stream.
    P->SourceFile.reset(FailingStream());
    const Block block = Read(1024);
    // Marked last although no data came, so a loop that reads up to the last block ends on an
    // error too.
    EXPECT_TRUE(block.last);
    EXPECT_EQ(block.size, 0u);
    EXPECT_EQ(P->ProtocolError, codes::ecDeviceRead);
    EXPECT_EQ(spy.Trace(), "S0 E" + std::to_string(codes::ecDeviceRead));
    EXPECT_EQ(codes::ErrorMsg(P->ProtocolError), "Device read error");
}

TEST_F(FileSource, ABlockReadAgainIsTheSameAndASmallerLengthReadsOnFromTheAcknowledgedPart) {
    const Bytes file = PatternBytes(3000);
    Open(dir.Write("dwl.dwl", file));
    const Block first = Read(1024);
    const Block again = Read(1024);
    EXPECT_EQ(again.data, first.data);
    P->ReadPosition += 128;  // the first 128 bytes went as a 128-byte block
    const Block next = Read(128);
    EXPECT_EQ(next.data, Bytes(file.begin() + 128, file.begin() + 256));
}

TEST_F(FileSource, SteppingBackRefillsFromThatPosition) {
    const Bytes file = PatternBytes(20000);
    Open(dir.Write("dwl.dwl", file));
    // Past the first 8192 bytes, so the window filled by the next read starts at 9000 and does not
    // hold position 1000.
    P->ReadPosition = 9000;
    Read(1024);
    P->ReadPosition = 1000;
    const Block back = Read(1024);
    // A refill starts exactly at the read position, not at a multiple of the window size.
    EXPECT_EQ(P->WindowStart, 1000u);
    EXPECT_EQ(back.data, Bytes(file.begin() + 1000, file.begin() + 2024));
}

TEST_F(FileSource, BlockCrossingTheWindowEndKeepsTheBytesTheWindowHolds) {
    const Bytes file = PatternBytes(20000);
    Open(dir.Write("dwl.dwl", file));
    // The window starts here and ends at 500 + 8192 = 8692.
    P->ReadPosition = 500;
    Read(1024);
    P->ReadPosition = 8000;  // window ends at 8692
    // The block runs to 9024: 692 of its bytes are in the window and 332 lie beyond it, so the
    // window has to move to 8000 without losing or repeating any.
    const Block crossing = Read(1024);
    EXPECT_EQ(P->WindowStart, 8000u);
    EXPECT_EQ(crossing.data, Bytes(file.begin() + 8000, file.begin() + 9024));
}

// --- the mask matcher ---------------------------------------------------------------------------

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class MaskMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MaskMatch, MatchesLikeTheUsersPlatform) {
    EXPECT_EQ(MatchesFileMask(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " vs " << GetParam().name;
}

// Case is ignored and the whole name must match. A ? needs exactly one character, while "*.*" and
// "dwl.*" also take names without a dot. Matching alone therefore cannot settle a plain name,
// which the search takes only in its exact case.
INSTANTIATE_TEST_SUITE_P(Patterns, MaskMatch,
                         ::testing::Values(MatchCase{"*.*", "dwl.dwl", true}, MatchCase{"*.*", "noextension", true},
                                           MatchCase{"*", "a.b.c", true}, MatchCase{"DWL.DWL", "dwl.dwl", true},
                                           MatchCase{"dwl.dwl", "dwl.dwl.bak", false},
                                           MatchCase{"R7.46.0_Q?.dwl", "R7.46.0_QA.DWL", true},
                                           MatchCase{"R7.46.0_Q?.dwl", "R7.46.0_Q.dwl", false},
                                           MatchCase{"*.dwl", "ads.wpb.dwl", true}, MatchCase{"a*b*c", "aXbYbZc", true},
                                           MatchCase{"a*b*c", "aXbYbZ", false}, MatchCase{"dwl.*", "dwl", true},
                                           MatchCase{"", "x", false}));

// SearchFolder is the folder to look in, and NamePrefix is the mask's own text before the pattern.
// They differ for a bare name: "." has to be searched, but the prefix stays empty, so names come
// back without a folder.
TEST(MaskSplit, TakesTheFolderLiterally) {
    const TFileMaskParts absolute = SplitFileMask("/opt/tql/DWL.dwl");
    EXPECT_EQ(absolute.SearchFolder, "/opt/tql");
    EXPECT_EQ(absolute.NamePrefix, "/opt/tql/");
    EXPECT_EQ(absolute.Pattern, "DWL.dwl");
    // The slash is the folder itself here; cutting it off as in the first case would leave no
    // folder to search.
    const TFileMaskParts root = SplitFileMask("/x.dwl");
    EXPECT_EQ(root.SearchFolder, "/");
    EXPECT_EQ(root.NamePrefix, "/");
    const TFileMaskParts bare = SplitFileMask("x.dwl");
    EXPECT_EQ(bare.SearchFolder, ".");
    EXPECT_EQ(bare.NamePrefix, "");
}

}  // namespace
}  // namespace transfer
