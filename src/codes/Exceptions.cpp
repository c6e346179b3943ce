/*
 * Turns negative result codes into thrown exceptions whose messages mostly come from AproLoadStr,
 * and hands codes of 0 or more back to the caller.
 */
#include "codes/Exceptions.h"

#include <cstdlib>

namespace codes {

EAPDException::EAPDException(std::int32_t code)
    : EAPDException(code, AproLoadStr(static_cast<std::int16_t>(std::abs(code)))) {}

EAPDException::EAPDException(const std::string& text) : EAPDException(0, text) {}

std::int32_t CheckException(std::int32_t code, bool loading) {
    if (code >= 0 || loading) return code;
    if (code == ecOutOfMemory) throw EOutOfMemory();
    // Codes are negative, so the range runs from -162 up to -2. ecOutOfMemory (-8) lies inside it
    // and must be tested first. A code of -5 arrives as ErrorCode 5.
    if (code >= ecHardwareFailure && code <= ecFileNotFound) {
        throw EInOutError(-code, AproLoadStr(static_cast<std::int16_t>(-code)));
    }
    switch (code) {
        case ecPortNotAssigned:
            throw EPortNotAssigned(code);
        case ecInternal:
            throw EInternal(code);
        case ecBadId:
            throw EBadId(code);
        case ecAlreadyOpen:
            throw EAlreadyOpen(code);
        case ecNoPortSelected:
            throw ENoPortSelected(code);
        case ecNoMoreTriggers:
            throw ENoMoreTriggers(code);
        default:
            throw EAPDException(std::string("Apro exception"));
    }
}

}  // namespace codes
