/*
 * Routes every log line through one process-wide sink, held in a function-local static and guarded
 * by one mutex. SetSink swaps the sink under the lock and hands back the old one; Capture uses
 * this to install a collecting sink and to restore the previous sink when it is destroyed. Write,
 * Printf and Line's destructor all end in Write, which trims one trailing newline and calls the
 * sink while holding the lock, so lines reach it one at a time.
 */
#include "common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace Log {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

// Guarded by SinkMutex().
Sink& CurrentSink() {
    static Sink sink;
    return sink;
}

}  // namespace

Sink SetSink(Sink sink) {
    std::lock_guard lock(SinkMutex());
    // The swap leaves the previous sink in the parameter, and that is what is returned.
    std::swap(CurrentSink(), sink);
    return sink;
}

Sink StderrSink() {
    return [](Level, std::string_view line) {
        // The newline is added to a copy so that the line and its newline go out in a single
        // fwrite.
        std::string text(line);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
}

void Write(Level level, std::string_view line) {
    // Only one trailing newline is removed: "a\n\n" reaches the sink as "a\n".
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::lock_guard lock(SinkMutex());
    // An empty sink, which is the state until SetSink is called, drops the line.
    if (const Sink& sink = CurrentSink()) sink(level, line);
}

void Printf(Level level, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // vsnprintf consumes a va_list, so the sizing pass and the formatting pass each need their
    // own.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        // One more byte for the NUL that vsnprintf writes, which the next resize drops. A zero or
        // negative length leaves the text empty, and the empty line is still written.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    Write(level, text);
}

Line::~Line() {
    try {
        Write(level_, text_.str());
    } catch (...) {
        // A line that cannot be put together is lost; the work it describes goes on.
    }
}

struct Capture::Store {
    mutable std::mutex mutex;
    std::vector<Entry> entries;
};

Capture::Capture() : store_(std::make_shared<Store>()) {
    // The lambda shares ownership of the store, so a copy of this sink that outlives the Capture
    // still has somewhere to write.
    previous_ = SetSink([store = store_](Level level, std::string_view line) {
        std::lock_guard lock(store->mutex);
        store->entries.push_back({level, std::string(line)});
    });
}

Capture::~Capture() {
    SetSink(std::move(previous_));
}

// Returns a copy taken under the store's own lock, so a caller can read the entries while other
// threads keep logging.
std::vector<Capture::Entry> Capture::entries() const {
    std::lock_guard lock(store_->mutex);
    return store_->entries;
}

std::string Capture::text() const {
    std::string text;
    for (const Entry& entry : entries()) text += entry.line + '\n';
    return text;
}

}  // namespace Log
