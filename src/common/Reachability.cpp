/*
 * Decides whether a location can be reached now. A local path (absolute, or a file URL) counts
 * when a regular file there opens for reading. A network URL is split into scheme, host and port,
 * resolved, and counts when a non-blocking TCP connect to one of its addresses succeeds within the
 * timeout. The URL helpers work on string_views into the caller's text, and EndpointOf copies host
 * and port into strings only once they are checked, with brackets removed and the port in plain
 * decimal.
 */
#include "common/Reachability.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>

namespace Reachability {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Refuses a '%' without two hex digits after it, and %00, which would cut the path short when it
// is passed as a C string. For example, "/a%20b" becomes "/a b".
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') return std::nullopt;
        out.push_back(decoded);
        i += 2;
    }
    return out;
}

// Only text is lower-cased, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

struct Endpoint {
    std::string host;
    std::string port;
};

std::optional<Endpoint> EndpointOf(std::string_view location) {
    const std::size_t schemeEnd = location.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    const std::string_view scheme = location.substr(0, schemeEnd);
    const std::optional<Authority> authority = AuthorityOf(location.substr(schemeEnd + 3));
    if (!authority) return std::nullopt;
    std::string_view host = authority->host;
    // AuthorityOf guarantees a closing bracket here, and dropping both brackets turns "[::1]" into
    // "::1" for the resolver.
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    Endpoint endpoint;
    endpoint.host = std::string(host);
    std::string_view port = authority->port;
    if (endpoint.host.empty()) return std::nullopt;
    if (port.empty()) {
        // The scheme must equal https or http in any case. "httpx" starts with http but is refused
        // because of its length.
        if (StartsWithNoCase(scheme, "https") && scheme.size() == 5)
            port = "443";
        else if (StartsWithNoCase(scheme, "http") && scheme.size() == 4)
            port = "80";
        else
            return std::nullopt;
    }
    unsigned number = 0;
    // from_chars takes digits only, so a sign, trailing text, 0 or anything above 65535 is
    // refused. "08080" reads as 8080 and is rewritten, so getaddrinfo, which AI_NUMERICSERV tells
    // to expect a number, gets plain decimal.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
        return std::nullopt;
    endpoint.port = std::to_string(number);
    return endpoint;
}

}  // namespace

std::optional<Authority> AuthorityOf(std::string_view afterSlashes) {
    std::string_view rest = afterSlashes.substr(0, afterSlashes.find_first_of("/?#"));
    // The last '@' ends the user information, so "u@x@h:1" leaves "h:1".
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);  // user information
    Authority authority;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        authority.host = rest.substr(0, close + 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            authority.port = after.substr(1);
        }
    } else {
        // Without brackets the first colon splits host from port. "h:80" gives "h" and "80", while
        // "h:" gives an empty port that EndpointOf then fills in from the scheme.
        const std::size_t colon = rest.find(':');
        authority.host = rest.substr(0, colon);
        if (colon != std::string_view::npos) authority.port = rest.substr(colon + 1);
    }
    return authority;
}

namespace {

bool Connects(const addrinfo& address, std::chrono::milliseconds timeout) {
    // The socket is non-blocking so connect returns at once with EINPROGRESS, and poll, not the
    // system's connect timeout, bounds the wait.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) return false;
    bool connected = false;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            // Being writable only says the attempt finished; SO_ERROR tells whether it succeeded
            // or was refused.
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

}  // namespace

std::optional<std::string> LocalPathOf(std::string_view location) {
    if (!location.empty() && location.front() == '/') return std::string(location);
    if (!StartsWithNoCase(location, "file:")) return std::nullopt;
    std::string_view rest = location.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // The host must be empty or exactly localhost, in any case; any other host names a remote
        // file.
        if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost")))
            return std::nullopt;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Query and fragment are cut off before decoding, so an encoded %3F stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    return PercentDecoded(rest);
}

bool IsReachable(std::string_view location, std::chrono::milliseconds timeout) {
    if (const auto path = LocalPathOf(location)) {
        struct stat status {};
        // stat refuses directories and devices, and the open then shows that this process can read
        // the file.
        if (::stat(path->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    const auto endpoint = EndpointOf(location);
    if (!endpoint) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(endpoint->host.c_str(), endpoint->port.c_str(), &hints, &found) != 0)
        return false;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    // poll waits forever on a negative timeout, so a negative value becomes an immediate check.
    if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
    // Addresses are tried in resolver order, each with the whole timeout, and the first one that
    // connects ends the search.
    for (const addrinfo* address = found; address; address = address->ai_next)
        if (Connects(*address, timeout)) return true;
    return false;
}

}  // namespace Reachability
