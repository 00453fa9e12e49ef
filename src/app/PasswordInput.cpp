/*
 * Reads an encrypted backup's password from a file, from the terminal with echo turned off, or
 * from an environment variable, each time into SecretBytes. The file and the terminal share
 * ReadLine, which reads one byte at a time until a line end, end of input or kMaxBytes bytes.
 */
#include "app/PasswordInput.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace PasswordInput {

namespace {

// Reads up to the first line end (or kMaxBytes) from the descriptor; false on a read failure.
bool ReadLine(int fd, SecretBytes& out, int& error) {
    SecretBytes buffer(kMaxBytes);
    std::size_t length = 0;
    while (length < kMaxBytes) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return false;
        }
        // The newline is not kept.
        if (n == 0 || c == '\n') break;
        buffer.data()[length++] = static_cast<std::uint8_t>(c);
    }
    // A CRLF line end loses its carriage return too: "pw\r\n" gives "pw".
    if (length > 0 && buffer.data()[length - 1] == '\r') --length;
    out = SecretBytes(buffer.data(), length);
    return true;
}

}  // namespace

std::optional<SecretBytes> FromFile(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    SecretBytes password;
    int readError = 0;
    // The descriptor is closed before the result is checked, so it is closed on either outcome.
    const bool read = ReadLine(fd, password, readError);
    ::close(fd);
    if (!read) {
        error = std::strerror(readError);
        return std::nullopt;
    }
    return password;
}

std::optional<SecretBytes> FromTerminal(std::ostream& prompt) {
    if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
    termios saved {};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the typed newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    prompt << "Password of the encrypted backup: " << std::flush;
    // TCSAFLUSH drops anything typed before the prompt.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return std::nullopt;
    SecretBytes password;
    int error = 0;
    const bool read = ReadLine(STDIN_FILENO, password, error);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // An empty line gives none here, while FromFile returns an empty password.
    if (!read || password.empty()) return std::nullopt;
    return password;
}

std::optional<SecretBytes> FromEnvironment() {
    const char* value = std::getenv("TORVANE_BACKUP_PASSWORD");
    if (!value) return std::nullopt;
    return SecretBytes(value, std::strlen(value));
}

}  // namespace PasswordInput
