#pragma once

// TryPortCall: port calls on the way out of a transfer.
//
// Port calls on the way out of a transfer. The port raises EAPDException for operations on a
// port that has closed under the transfer; while a transfer is being ended that must not stop
// the rest of the clean-up, so such errors are swallowed here and nowhere else.

#include "codes/Exceptions.h"

namespace transfer {

// Runs `call`; returns false when the port raised its error.
template <class Call>
bool TryPortCall(Call&& call) {
    try {
        call();
        return true;
    } catch (const codes::EAPDException&) {
        return false;
    }
}

}  // namespace transfer
