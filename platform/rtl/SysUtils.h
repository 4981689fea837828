// Run-time library basics shared by every layer: the exception family.
#pragma once

#include <exception>
#include <string>

// Base of every failure the platform and the framework raise. The message is a byte string in the
// module's code page; it is what error pages and logs show.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A text that does not convert to the requested number or date.
class EConvertError : public Exception {
    using Exception::Exception;
};
