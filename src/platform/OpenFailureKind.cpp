/*
 * Maps an open's errno, and how the port was resolved, to the kind of failure.
 */
#include <cerrno>

#include "platform/OpenFailureFacts.h"

namespace platform {

OpenFailureKind ClassifyOpenFailure(int error, bool resolved, bool viaLink, bool deviceExists) {
    if (!resolved) return OpenFailureKind::NoDevice;
    switch (error) {
        case EACCES:
        case EPERM:
            return OpenFailureKind::Permission;
        case EBUSY:
            return OpenFailureKind::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:  // a serial device node without hardware behind it
            // For ENOENT, a link to an absent device gives MissingLinkTarget, a link to a present
            // one Other, and no link NoDevice.
            if (viaLink && !deviceExists) return OpenFailureKind::MissingLinkTarget;
            return viaLink ? OpenFailureKind::Other : OpenFailureKind::NoDevice;
        default:
            return OpenFailureKind::Other;
    }
}

}  // namespace platform
