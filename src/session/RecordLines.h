#pragma once

// The upgrade record's line formats that are read back (the history of the headless mode).
//
// Every line is a time stamp in kRecordStampFormat and a blank, then the text. The writers
// (UpgradeRecord.cpp, RecordedUi.cpp) and the reader (RecordHistory.cpp) share these.

namespace session {

inline constexpr char kRecordStampFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";
inline constexpr int kRecordStampLength = 23;

// "+01:00": how far the time stamps stood from UTC as the session began.
inline constexpr char kRecordUtcOffset[] = "UTC offset: ";
inline constexpr char kRecordPort[] = "Port: ";  // "COM5 on /dev/ttyUSB0[, given as PATH]"
inline constexpr char kRecordPortDevice[] = " on ";
inline constexpr char kRecordGivenAs[] = ", given as ";
inline constexpr char kRecordUpload[] = "Upload ";  // "dwl.dwl: 20483 bytes, SHA-256 HEX"
inline constexpr char kRecordUploadSha[] = ", SHA-256 ";
inline constexpr char kRecordUploadEnded[] = "Upload ended: ";  // "... finish code 0 (OK)"
inline constexpr char kRecordFinishCode[] = "finish code ";
inline constexpr char kRecordReleaseBefore[] = "Release before: ";
inline constexpr char kRecordReleaseAfter[] = "Release after: ";
inline constexpr char kRecordReleaseNotKnown[] = "not known";
inline constexpr char kRecordReleaseNotQueried[] = "not queried again";
inline constexpr char kRecordOutcome[] = "Outcome: ";  // then the outcome's text (UpgradeOutcome.h)
inline constexpr char kRecordRelease[] = "Release: ";  // each version reply, as it comes
inline constexpr char kRecordStatus[] = "Status: ";
// Where the files came from: "signer FPR|unsigned; release R7.46.0|none; SHA-256 HEX|none; bundle
// NAME|none", the bundle's name last since a file name may hold anything.
inline constexpr char kRecordFirmware[] = "Firmware: ";
inline constexpr char kRecordFirmwareSigner[] = "signer ";
inline constexpr char kRecordFirmwareRelease[] = "; release ";
inline constexpr char kRecordFirmwareSha[] = "; SHA-256 ";
inline constexpr char kRecordFirmwareBundle[] = "; bundle ";
inline constexpr char kRecordNone[] = "none";
// The status the sequence shows as it sends the command that clears the module's flash.
inline constexpr char kClearingFlashStatus[] = "Clearing flash, please wait...";
// A session that began on a unit an earlier run had left with its flash cleared: that run's start.
inline constexpr char kRecordLeftHalfDone[] = "Flash left cleared by the run of ";

}  // namespace session
