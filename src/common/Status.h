#pragma once

#include <string>
#include <string_view>
#include <utility>

// What a library operation that can fail ended with: success, or a code and a message in words
// for the user or the log ("its Manifest.plist cannot be read"). Small enough to be returned by
// value; a success carries no message. The codes say what kind of failure it was, so that a
// caller can tell a wrong password from a damaged file without reading the words.
class Status {
public:
    enum class Code {
        Ok,
        // Bytes that are not what they claim to be: cut short, changed, of another format.
        Corruption,
        // A thing of a kind or an age that this program does not read.
        NotSupported,
        // A file or a folder that cannot be read, written or made.
        IOError,
        // The secret given does not open what it was given for.
        WrongPassword,
        // Stopped on request before it ended.
        Cancelled,
        // Something that does one thing at a time is doing another.
        Busy,
    };

    // Success.
    Status() = default;
    static Status OK() { return Status(); }
    static Status Corruption(std::string message) { return Status(Code::Corruption, std::move(message)); }
    static Status NotSupported(std::string message) { return Status(Code::NotSupported, std::move(message)); }
    static Status IOError(std::string message) { return Status(Code::IOError, std::move(message)); }
    static Status WrongPassword(std::string message) { return Status(Code::WrongPassword, std::move(message)); }
    static Status Cancelled(std::string message) { return Status(Code::Cancelled, std::move(message)); }
    static Status Busy(std::string message) { return Status(Code::Busy, std::move(message)); }

    bool ok() const { return code_ == Code::Ok; }
    Code code() const { return code_; }
    // Empty for a success.
    const std::string& message() const { return message_; }

    // The code's name, and after a colon the message: "Corruption: its padding is wrong"; "OK"
    // for a success. For the log.
    std::string ToString() const;
    static std::string_view NameOf(Code code);

private:
    Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
    Code code_ = Code::Ok;
    std::string message_;
};
