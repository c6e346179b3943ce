#pragma once

// ec... and ps... codes, MessageNumberToString, AproLoadStr, ErrorMsg, AproLoadZ: result codes
// and their texts.
//
// Result codes (ec...), protocol status codes (ps...) and their texts: MessageNumberToString,
// AproLoadStr, ErrorMsg, AproLoadZ. 0 is success, negative codes are errors, 4700..4730 are
// protocol status codes. Codes that travel in notifications, and the argument of ErrorMsg, are
// 16 bits wide and signed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace codes {

// Result code 0 and the file and device errors (negated operating-system error numbers).
inline constexpr int ecOK = 0;
inline constexpr int ecFileNotFound = -2;
inline constexpr int ecPathNotFound = -3;
inline constexpr int ecTooManyFiles = -4;
inline constexpr int ecAccessDenied = -5;
inline constexpr int ecInvalidHandle = -6;
inline constexpr int ecOutOfMemory = -8;
inline constexpr int ecInvalidDrive = -15;
inline constexpr int ecNoMoreFiles = -18;
inline constexpr int ecDiskRead = -100;
inline constexpr int ecDiskFull = -101;
inline constexpr int ecNotAssigned = -102;
inline constexpr int ecNotOpen = -103;
inline constexpr int ecNotOpenInput = -104;
inline constexpr int ecNotOpenOutput = -105;
inline constexpr int ecWriteProtected = -150;
inline constexpr int ecUnknownUnit = -151;
inline constexpr int ecDriveNotReady = -152;
inline constexpr int ecUnknownCommand = -153;
inline constexpr int ecCrcError = -154;
inline constexpr int ecBadStructLen = -155;
inline constexpr int ecSeekError = -156;
inline constexpr int ecUnknownMedia = -157;
inline constexpr int ecSectorNotFound = -158;
inline constexpr int ecOutOfPaper = -159;
inline constexpr int ecDeviceWrite = -160;
inline constexpr int ecDeviceRead = -161;
inline constexpr int ecHardwareFailure = -162;

// Component and port errors.
inline constexpr int ecPortNotAssigned = -1005;
inline constexpr int ecInternal = -1006;
inline constexpr int ecBadId = -2001;
inline constexpr int ecAlreadyOpen = -2008;
inline constexpr int ecNoPortSelected = -2011;
inline constexpr int ecNoMoreTriggers = -5001;

// Transfer finish codes.
inline constexpr int ecNoSearchMask = -6002;
inline constexpr int ecNoMatchingFiles = -6003;
inline constexpr int ecDirNotFound = -6004;
inline constexpr int ecCancelRequested = -6005;
inline constexpr int ecTimeout = -6006;
inline constexpr int ecProtocolError = -6007;
inline constexpr int ecTooManyErrors = -6008;
inline constexpr int ecSequenceError = -6009;
inline constexpr int ecFileRejected = -6011;
inline constexpr int ecCantWriteFile = -6012;
inline constexpr int ecAbortNoCarrier = -6014;
inline constexpr int ecBadProtocolFunction = -6015;
inline constexpr int ecProtocolAbort = -6016;

// Protocol status codes.
inline constexpr int psOK = 4700;
inline constexpr int psProtocolHandshake = 4701;
inline constexpr int psFileRejected = 4703;
inline constexpr int psCantWriteFile = 4707;
inline constexpr int psTimeout = 4708;
inline constexpr int psBlockCheckError = 4709;
inline constexpr int psProtocolError = 4712;
inline constexpr int psCancelRequested = 4713;
inline constexpr int psEndFile = 4714;
inline constexpr int psSequenceError = 4716;
inline constexpr int psAbortNoCarrier = 4717;
inline constexpr int psAbort = 4730;

// The table text for the code (looked up by its absolute value), or empty text.
std::string MessageNumberToString(std::int16_t code);
// The table text, else the operating system's text for the number, else empty text.
std::string AproLoadStr(std::int16_t code);
// The session's way to describe a code; codes outside 16 bits are reduced to their low 16 bits.
std::string ErrorMsg(std::int32_t code);
// AproLoadZ: AproLoadStr of the code, written zero-terminated into `buffer` (at most
// `capacity` - 1 characters). Returns buffer.
char* AproLoadZ(char* buffer, std::size_t capacity, std::int32_t code);

}  // namespace codes
