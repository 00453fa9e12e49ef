#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The log: lines that library code leaves about what it met on its way (a file it could not open,
// a damaged record it passed over, a step that failed where nobody is told). Library code writes
// such lines here and never to a stream of its own; where they go is the program's choice. The
// entry points send them to stderr, a test collects them, and until a sink is set they are dropped.
// An error that a caller must act on is not a log line: it is returned (a Status or a result).
//
// Any thread may write; the sink sees one line at a time, in the order the lines were written.
namespace Log {

enum class Level {
    // What happened, for someone reading along ("Stopping the device backup").
    Info,
    // Something was left out or read as empty, and the work went on.
    Warning,
    // A step failed.
    Error,
};

// Receives each line, without a newline. Called under the log's lock: it must not write to the
// log itself.
using Sink = std::function<void(Level level, std::string_view line)>;

// Sends the lines of every thread to `sink` from now on; an empty sink drops them. Answers the
// sink it replaces.
Sink SetSink(Sink sink);

// Writes each line and a newline to stderr in one write, whatever its level.
Sink StderrSink();

// One line. A newline at its end is not part of it.
void Write(Level level, std::string_view line);
inline void Info(std::string_view line) {
    Write(Level::Info, line);
}
inline void Warning(std::string_view line) {
    Write(Level::Warning, line);
}
inline void Error(std::string_view line) {
    Write(Level::Error, line);
}
// One line laid out as printf lays out `format`.
void Printf(Level level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One line put together piece by piece, as on a stream; written when it goes out of scope:
//   Log::Line(Log::Level::Warning) << "cannot read " << path;
class Line {
public:
    explicit Line(Level level) : level_(level) {}
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    template <typename T>
    Line& operator<<(const T& value) {
        text_ << value;
        return *this;
    }
    Line& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
        text_ << manipulator;
        return *this;
    }

private:
    Level level_;
    std::ostringstream text_;
};

// While it lives, the lines of every thread are collected here in place of reaching the sink
// that was set; the sink is set back when it goes. For tests.
class Capture {
public:
    struct Entry {
        Level level;
        std::string line;
    };

    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Entry> entries() const;
    // The lines so far, each followed by a newline, as stderr would have shown them.
    std::string text() const;

private:
    struct Store;
    std::shared_ptr<Store> store_;
    Sink previous_;
};

}  // namespace Log
