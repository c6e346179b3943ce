#include "codes/SystemErrorCodes.h"

#include <cerrno>

#include "codes/ResultCodes.h"

namespace codes {

namespace {

// Errors that mean the same whatever was being done; 0 for the others.
std::int32_t CommonCode(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return ecAccessDenied;
        case EMFILE:
        case ENFILE:
            return ecTooManyFiles;
        case EBADF:
            return ecInvalidHandle;
        case ENOMEM:
            return ecOutOfMemory;
        case ENOSPC:
        case EDQUOT:
            return ecDiskFull;
        case EROFS:
            return ecWriteProtected;
        case ESPIPE:
            return ecSeekError;
        case ENOMEDIUM:
            return ecDriveNotReady;
        case EMEDIUMTYPE:
            return ecUnknownMedia;
        default:
            return ecOK;
    }
}

std::int32_t DeviceOpenCode(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENODEV:
        case ENXIO:
        case EIO:     // a device that is going away, or a pseudo-terminal nobody unlocked
        case ENOTTY:  // the name leads to something that is no serial device
        // A port on a serial server that cannot be reached: an unknown host, nothing listening,
        // no route, no answer in time, or a server of the other kind.
        case ECONNREFUSED:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
        case EPROTO:
            return ecBadId;
        case EBUSY:
            return ecAlreadyOpen;  // also the advisory lock another program holds, or a serial server's client
        default:
            return ecOK;
    }
}

std::int32_t FileReadCode(int error) {
    switch (error) {
        case ENOENT:
            return ecFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return ecPathNotFound;
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return ecAccessDenied;  // the name is there but cannot be read as a file
        case EIO:
            return ecDeviceRead;
        default:
            return ecOK;
    }
}

}  // namespace

std::int32_t SystemErrorCode(int error, TSystemOperation operation) {
    const std::int32_t specific = operation == soDeviceOpen ? DeviceOpenCode(error) : FileReadCode(error);
    if (specific != ecOK) {
        return specific;
    }
    if (const std::int32_t code = CommonCode(error); code != ecOK) {
        return code;
    }
    // A number the table does not use reads right as itself, through the system's own text.
    if (error > 0 && error <= INT16_MAX) {
        const auto number = static_cast<std::int16_t>(error);
        if (MessageNumberToString(number).empty() && !ErrorMsg(static_cast<std::int16_t>(-number)).empty()) {
            return -error;
        }
    }
    return operation == soDeviceOpen ? ecHardwareFailure : ecDeviceRead;
}

}  // namespace codes
