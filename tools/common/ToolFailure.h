// The host tools' one exception: a fault worded for the user, raised by
// Fail (ToolSupport.h) and reported at the tool's edge as "TOOL: fault".
// The portable core raises nothing; its failures come as values, which
// Check turns into this.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
