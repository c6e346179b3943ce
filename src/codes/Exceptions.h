#pragma once

// EAPDException and its family, EInOutError, EOutOfMemory, CheckException: the exceptions that
// carry result codes.
//
// EAPDException and its family (EGeneral, EOpenComm, ETrigger and their specific classes),
// EInOutError, EOutOfMemory, and CheckException, which raises the exception that belongs to a
// result code. Inside the transfer engine, an EAPDException from the port is also how a port
// that has gone makes itself known.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "codes/ResultCodes.h"

namespace codes {

class EAPDException : public std::runtime_error {
public:
    // From a code: ErrorCode is the code unchanged; the message is AproLoadStr(|code|).
    explicit EAPDException(std::int32_t code);
    // From a text: ErrorCode is 0.
    explicit EAPDException(const std::string& text);
    std::int32_t ErrorCode() const { return errorCode_; }

protected:
    EAPDException(std::int32_t code, const std::string& text) : std::runtime_error(text), errorCode_(code) {}

private:
    std::int32_t errorCode_;
};

// Group classes, then the specific classes raised by the component and the port.
class EGeneral : public EAPDException {
public:
    using EAPDException::EAPDException;
};
class EOpenComm : public EAPDException {
public:
    using EAPDException::EAPDException;
};
class ETrigger : public EAPDException {
public:
    using EAPDException::EAPDException;
};
class EPortNotAssigned : public EGeneral {
public:
    using EGeneral::EGeneral;
};
class EInternal : public EGeneral {
public:
    using EGeneral::EGeneral;
};
class EBadId : public EOpenComm {
public:
    using EOpenComm::EOpenComm;
};
class EAlreadyOpen : public EOpenComm {
public:
    using EOpenComm::EOpenComm;
};
class ENoPortSelected : public EOpenComm {
public:
    using EOpenComm::EOpenComm;
};
class ENoMoreTriggers : public ETrigger {
public:
    using ETrigger::ETrigger;
};

// The runtime library's file and device error: ErrorCode is the positive error number.
class EInOutError : public std::runtime_error {
public:
    EInOutError(std::int32_t errorCode, const std::string& text) : std::runtime_error(text), errorCode_(errorCode) {}
    std::int32_t ErrorCode() const { return errorCode_; }

private:
    std::int32_t errorCode_;
};

class EOutOfMemory : public std::runtime_error {
public:
    EOutOfMemory() : std::runtime_error("Out of memory") {}
};

// Returns `code` when it is 0 or more (or while the caller is being loaded); otherwise raises
// the exception that belongs to the code.
std::int32_t CheckException(std::int32_t code, bool loading = false);

}  // namespace codes
