/*
 * Turns a Status into text for the log: NameOf gives each code its display name, and ToString adds
 * the message after a colon unless the status is a success.
 */
#include "common/Status.h"

std::string_view Status::NameOf(Code code) {
    switch (code) {
        case Code::Ok:
            return "OK";
        case Code::Corruption:
            return "Corruption";
        case Code::NotSupported:
            return "Not supported";
        case Code::IOError:
            return "IO error";
        case Code::WrongPassword:
            return "Wrong password";
        case Code::Cancelled:
            return "Cancelled";
        case Code::Busy:
            return "Busy";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

std::string Status::ToString() const {
    std::string text(NameOf(code_));
    if (!ok()) text += ": " + message_;
    return text;
}
