// Errors of the system, shared by every module. Every failure is raised as
// an exception that carries the text the user is shown (one of Texts.h): on
// Windows an ANSI string in code page 932, on the host the same text in
// UTF-8 (the source's own encoding).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/FormatText.h"

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A short read or write on a byte stream.
class EReadError : public Exception { using Exception::Exception; };
class EWriteError : public Exception { using Exception::Exception; };

// A packed payload that breaks the rules of its format.
class EPayloadError : public Exception { using Exception::Exception; };

// A buffer of the decoder could not be allocated.
class EOutOfMemory : public Exception { using Exception::Exception; };

