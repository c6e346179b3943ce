/*
 * Finds the text for a result code by binary search in a table fixed at compile time, using the
 * absolute value of the code, so 4703 and -4703 read the same. A number without a record falls
 * through to the operating system's text, which is first reduced to a single line. ErrorMsg and
 * AproLoadZ both narrow their code to 16 bits and go through AproLoadStr, so they share its
 * fallback and its length limit. The table is constant, and no call depends on an earlier one.
 */
#include "codes/ResultCodes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/SystemErrorText.h"

namespace codes {

namespace {

// The text is a view of a string literal, which lives as long as the program, so the table owns no
// memory and can be constexpr.
struct MessageRecord {
    std::int32_t code;
    std::string_view text;
};

// Sorted by the absolute value of the code, strictly increasing. Only the groups that this
// program can produce are present.
constexpr std::array kMessageTable{
    MessageRecord{0, "OK"},
    MessageRecord{-2, "File not found"},
    MessageRecord{-3, "Path not found"},
    MessageRecord{-4, "Too many open files"},
    MessageRecord{-5, "File access denied"},
    MessageRecord{-6, "Invalid file handle"},
    MessageRecord{-8, "Insufficient memory"},
    MessageRecord{-15, "Invalid drive"},
    MessageRecord{-18, "No more files"},
    MessageRecord{-100, "Attempt to read beyond end of file"},
    MessageRecord{-101, "Disk is full"},
    MessageRecord{-102, "File/device not assigned"},
    MessageRecord{-103, "File/device not open"},
    MessageRecord{-104, "File/device not open for input"},
    MessageRecord{-105, "File/device not open for output"},
    MessageRecord{-150, "Disk is write-protected"},
    MessageRecord{-151, "Unknown disk unit"},
    MessageRecord{-152, "Drive is not ready"},
    MessageRecord{-153, "Unknown command"},
    MessageRecord{-154, "Data error"},
    MessageRecord{-155, "Bad request structure length"},
    MessageRecord{-156, "Seek error"},
    MessageRecord{-157, "Unknown media type"},
    MessageRecord{-158, "Disk sector not found"},
    MessageRecord{-159, "Printer is out of paper"},
    MessageRecord{-160, "Device write error"},
    MessageRecord{-161, "Device read error"},
    MessageRecord{-162, "General failure"},
    MessageRecord{-1005, "ComPort component not assigned"},
    MessageRecord{-1006, "Internal error creating window class"},
    MessageRecord{-2001, "ie_BadId - Specified comport doesn't exist"},
    MessageRecord{-2008, "ie_Open - device already open"},
    MessageRecord{-2011, "The ComNumber property of the TApdComPort has not been set"},
    MessageRecord{psOK, "OK"},
    MessageRecord{psProtocolHandshake, "Protocol handshaking in progress"},
    MessageRecord{psFileRejected, "File rejected"},
    MessageRecord{psCantWriteFile, "File skipped "},
    MessageRecord{psTimeout, "Time out in protocol"},
    MessageRecord{psBlockCheckError, "Bad checksum or CRC"},
    MessageRecord{psProtocolError, "Error in protocol"},
    MessageRecord{psCancelRequested, "Cancel requested"},
    MessageRecord{psEndFile, "At end of file"},
    MessageRecord{psSequenceError, "Block was out of sequence"},
    MessageRecord{psAbortNoCarrier, "Aborting on carrier loss"},
    MessageRecord{-5001, "No more trigger slots"},
    MessageRecord{-6002, "No search mask specified during transmit"},
    MessageRecord{-6003, "No files matched search mask"},
    MessageRecord{-6004, "Directory in search mask doesn't exist"},
    MessageRecord{-6005, "Cancel requested"},
    MessageRecord{-6006, "Fatal time out"},
    MessageRecord{-6007, "Unrecoverable event during protocol"},
    MessageRecord{-6008, "Too many errors during protocol"},
    MessageRecord{-6009, "Block sequence error in Xmodem"},
    MessageRecord{-6011, "File was rejected"},
    MessageRecord{-6012, "Cant write file"},
    MessageRecord{-6014, "Aborting due to carrier loss"},
    MessageRecord{-6015, "Function not supported by protocol"},
    MessageRecord{-6016, "Protocol aborted"},
};

// Compares the magnitudes of neighbours, with the sign removed by hand because std::abs is not
// constexpr before C++23. Equal magnitudes fail too, so 5 and -5 could not both have a record. A
// new record in the wrong place stops the build instead of making the binary search miss.
constexpr bool TableIsStrictlySorted() {
    for (std::size_t i = 1; i < kMessageTable.size(); ++i) {
        const auto a = kMessageTable[i - 1].code < 0 ? -kMessageTable[i - 1].code : kMessageTable[i - 1].code;
        const auto b = kMessageTable[i].code < 0 ? -kMessageTable[i].code : kMessageTable[i].code;
        if (a >= b) return false;
    }
    return true;
}
static_assert(TableIsStrictlySorted(), "the message table is searched by absolute code");

constexpr std::size_t kMaxText = 255;

std::string Cut(std::string text) {
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

// Control characters become blanks and runs of blanks shrink to one, so a multi-line system
// text fits the one-line error label.
std::string CleanSystemText(std::string text) {
    // Without the cast, bytes of 128 and above would be negative where char is signed, count as
    // control characters and turn non-ASCII text into blanks.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }, ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Only a blank that follows a kept blank is dropped, so "a\r\n\r\nb" becomes "a b", while
        // a single blank at either end stays.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string MessageNumberToString(std::int16_t code) {
    // Widened to 32 bits, -32768 has the absolute value 32768, which 16 bits could not hold.
    const std::int32_t key = std::abs(std::int32_t{code});
    const auto it = std::lower_bound(kMessageTable.begin(), kMessageTable.end(), key,
                                     [](const MessageRecord& r, std::int32_t k) { return std::abs(r.code) < k; });
    // The search stops at the first record whose magnitude is not below the key, which need not be
    // a match: key 7 lands on -8 and gives empty text. A key above 6016 yields end(), which must
    // be ruled out before it is dereferenced.
    if (it == kMessageTable.end() || std::abs(it->code) != key) return {};
    return Cut(std::string(it->text));
}

// The table wins over the system, so 5 and -5 give "File access denied" whatever the system calls
// that number. With no record for 13, -13 asks the system about 13.
std::string AproLoadStr(std::int16_t code) {
    std::string text = MessageNumberToString(code);
    if (!text.empty()) return text;
    return Cut(CleanSystemText(platform::SystemErrorText(std::abs(std::int32_t{code}))));
}

// Narrowing happens before the lookup: 65534 becomes -2 and reads "File not found".
std::string ErrorMsg(std::int32_t code) {
    return AproLoadStr(static_cast<std::int16_t>(code));
}

char* AproLoadZ(char* buffer, std::size_t capacity, std::int32_t code) {
    // Leaves the buffer untouched, as there is no room even for the terminator, and keeps capacity
    // - 1 below from wrapping to a huge count.
    if (capacity == 0) return buffer;
    const std::string text = AproLoadStr(static_cast<std::int16_t>(code));
    // One byte is reserved for the terminator: with capacity 5, "Disk is full" is stored as "Disk"
    // and a zero.
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

}  // namespace codes
