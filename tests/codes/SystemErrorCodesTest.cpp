// The errno -> result code conversion, and the texts the user then reads.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "codes/Exceptions.h"
#include "codes/SystemErrorCodes.h"

namespace {

using namespace codes;

struct ErrnoCase {
    int error;
    TSystemOperation operation;
    std::int32_t code;
    const char* text;
};

class SystemErrorCodes : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(SystemErrorCodes, MapByMeaning) {
    const ErrnoCase& c = GetParam();
    const std::int32_t code = SystemErrorCode(c.error, c.operation);
    EXPECT_EQ(code, c.code) << std::strerror(c.error);
    EXPECT_EQ(ErrorMsg(code), c.text) << std::strerror(c.error);
}

INSTANTIATE_TEST_SUITE_P(FileRead, SystemErrorCodes,
                         ::testing::Values(ErrnoCase{EIO, soFileRead, ecDeviceRead, "Device read error"},
                                           ErrnoCase{EACCES, soFileRead, ecAccessDenied, "File access denied"},
                                           ErrnoCase{EPERM, soFileRead, ecAccessDenied, "File access denied"},
                                           ErrnoCase{EISDIR, soFileRead, ecAccessDenied, "File access denied"},
                                           ErrnoCase{ENOENT, soFileRead, ecFileNotFound, "File not found"},
                                           ErrnoCase{ENOTDIR, soFileRead, ecPathNotFound, "Path not found"},
                                           ErrnoCase{ELOOP, soFileRead, ecPathNotFound, "Path not found"},
                                           ErrnoCase{ENAMETOOLONG, soFileRead, ecPathNotFound, "Path not found"},
                                           ErrnoCase{EMFILE, soFileRead, ecTooManyFiles, "Too many open files"},
                                           ErrnoCase{ENFILE, soFileRead, ecTooManyFiles, "Too many open files"},
                                           ErrnoCase{EBADF, soFileRead, ecInvalidHandle, "Invalid file handle"},
                                           ErrnoCase{ENOMEM, soFileRead, ecOutOfMemory, "Insufficient memory"},
                                           ErrnoCase{ENOSPC, soFileRead, ecDiskFull, "Disk is full"},
                                           ErrnoCase{EROFS, soFileRead, ecWriteProtected, "Disk is write-protected"},
                                           ErrnoCase{ESPIPE, soFileRead, ecSeekError, "Seek error"},
                                           ErrnoCase{ENOMEDIUM, soFileRead, ecDriveNotReady, "Drive is not ready"},
                                           // Numbers the table uses for other meanings, and one it does not know.
                                           ErrnoCase{ENXIO, soFileRead, ecDeviceRead, "Device read error"},
                                           ErrnoCase{ENETDOWN, soFileRead, ecDeviceRead, "Device read error"},
                                           ErrnoCase{EINVAL, soFileRead, -EINVAL, "Invalid argument"}));

INSTANTIATE_TEST_SUITE_P(
    DeviceOpen, SystemErrorCodes,
    ::testing::Values(ErrnoCase{ENOENT, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{ENOTDIR, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{ENODEV, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{ENXIO, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{EIO, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{ENOTTY, soDeviceOpen, ecBadId, "ie_BadId - Specified comport doesn't exist"},
                      ErrnoCase{EBUSY, soDeviceOpen, ecAlreadyOpen, "ie_Open - device already open"},
                      ErrnoCase{EACCES, soDeviceOpen, ecAccessDenied, "File access denied"},
                      ErrnoCase{EPERM, soDeviceOpen, ecAccessDenied, "File access denied"},
                      ErrnoCase{EMFILE, soDeviceOpen, ecTooManyFiles, "Too many open files"},
                      ErrnoCase{ENOMEM, soDeviceOpen, ecOutOfMemory, "Insufficient memory"},
                      ErrnoCase{EINVAL, soDeviceOpen, -EINVAL, "Invalid argument"},
                      ErrnoCase{ENETDOWN, soDeviceOpen, ecHardwareFailure, "General failure"}));

// Whatever the number, the result is an error code whose text means what happened: a record of
// the table chosen for it, or the system's own text for a number the table does not use. An
// errno never passes through as a table record of another meaning.
TEST(SystemErrorCodesRange, EveryNumberReadsAsItsOwnMeaning) {
    for (int error = 0; error <= 200; ++error) {
        for (const TSystemOperation operation : {soDeviceOpen, soFileRead}) {
            const std::int32_t code = SystemErrorCode(error, operation);
            EXPECT_LT(code, 0) << error;
            EXPECT_NE(ErrorMsg(code), "") << error << " -> " << code;
            // Where the number is a record of the table, only a code chosen for its meaning may
            // coincide with it: a missing file, or the operation's general failure.
            const bool general = code == (operation == soDeviceOpen ? ecHardwareFailure : ecDeviceRead);
            if (code == -error && !general && !MessageNumberToString(static_cast<std::int16_t>(error)).empty()) {
                EXPECT_TRUE(error == ENOENT && operation == soFileRead) << error << " taken for the table's record";
            }
        }
    }
}

}  // namespace
