#include "common/SpillFile.h"

#include "common/Log.h"
#include "common/TemporaryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstring>
#include <limits>

SpillFile::SpillFile(int descriptor)
    : descriptor_(descriptor), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

namespace {

// How many files have ended: a thread's window of one file's bytes (read below) is never taken
// for a later file made at the same address.
std::atomic<std::uint64_t> endedFiles{0};

// A thread's run of bytes of the file it reads: the screens and the export read a list's texts
// about in the order they were written, so a thread that reads on forward takes its texts from
// one read of 64 KiB rather than from a system call each. Bytes below written_ never change.
struct ReadWindow {
    static constexpr std::size_t kBytes = 64 * 1024;
    const SpillFile* file = nullptr;
    std::uint64_t ended = 0;
    std::uint64_t start = 0;
    std::size_t size = 0;
    // Where the thread's last read of the file ended.
    std::uint64_t lastEnd = 0;
    std::unique_ptr<char[]> bytes;
};

// Reads size bytes at offset, all of them; throws SpillFile::Unreadable otherwise.
void ReadExactly(int descriptor, char* into, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, into + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw SpillFile::Unreadable(std::string("spill file: cannot read a text back: ") +
                                        (got == 0 ? "the file is shorter than written" : std::strerror(errno)));
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace

SpillFile::~SpillFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    endedFiles.fetch_add(1, std::memory_order_release);
}

std::unique_ptr<SpillFile> SpillFile::Create(const std::string& folder) {
    // A file without a name where the file system can make one; else a named one, unlinked at
    // once (remembered meanwhile, so that an abrupt end removes it too).
    int descriptor = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    int error = errno;
    if (descriptor < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)) {
        std::string name = folder + "/spill-XXXXXX";
        const std::string made = TemporaryFiles::make([&] {
            descriptor = ::mkostemp(name.data(), O_CLOEXEC);
            error = errno;
            return descriptor < 0 ? std::string() : name;
        });
        if (!made.empty()) {
            ::unlink(made.c_str());
            TemporaryFiles::forget(made);
        }
    }
    if (descriptor < 0) {
        Log::Error("torvane: cannot make a spill file in " + folder + ": " + std::strerror(error) +
                   "; texts stay in memory");
        return nullptr;
    }
    return std::make_unique<SpillFile>(descriptor);
}

namespace {

// One place of the process's table: a file and how many hold it (its texts, and the table while
// it is current). A place whose count fell to zero never counts up again: only the current
// file is held anew, and only while its count is above zero; a copy is made from a held text.
// Its closer empties the place under the table's lock, and only an empty place takes a new file.
struct ProcessPlace {
    std::atomic<std::uint64_t> holders{0};
    std::atomic<SpillFile*> file{nullptr};
};

struct ProcessTable {
    static constexpr unsigned kNone = std::numeric_limits<unsigned>::max();
    // Taken to open, to start a generation and to close; never to read or to hold.
    std::mutex mutex;
    std::string folder;
    std::array<ProcessPlace, SpillFile::kProcessFiles> places;
    std::atomic<unsigned> current{kNone};
};

ProcessTable& TheProcessTable() {
    static ProcessTable* table = new ProcessTable;  // outlives every record
    return *table;
}

// Under the table's lock: puts the file in the empty place and makes it current; answers the
// number of the file current before, or kNone.
unsigned MakeCurrentLocked(ProcessTable& table, unsigned number, std::unique_ptr<SpillFile> file) {
    ProcessPlace& place = table.places[number];
    place.file.store(file.release(), std::memory_order_relaxed);
    // Publishes the file to whoever holds it through the count or finds it current.
    place.holders.store(1, std::memory_order_release);
    return table.current.exchange(number, std::memory_order_acq_rel);
}

}  // namespace

bool SpillFile::UseForProcess(const std::string& folder) {
    ProcessTable& table = TheProcessTable();
    std::lock_guard lock(table.mutex);
    if (folder.empty()) return table.current.load(std::memory_order_relaxed) != ProcessTable::kNone;
    if (table.current.load(std::memory_order_relaxed) != ProcessTable::kNone) {
        table.folder = folder;
        return true;
    }
    auto file = Create(folder);
    if (!file) return false;
    table.folder = folder;
    MakeCurrentLocked(table, 0, std::move(file));
    return true;
}

void SpillFile::StartProcessGeneration() {
    ProcessTable& table = TheProcessTable();
    unsigned previous = ProcessTable::kNone;
    {
        std::lock_guard lock(table.mutex);
        const unsigned current = table.current.load(std::memory_order_relaxed);
        if (current == ProcessTable::kNone) return;
        // The current place is held by the table, so its file is there.
        if (table.places[current].file.load(std::memory_order_relaxed)->size() == 0) return;
        unsigned empty = 0;
        while (empty < kProcessFiles && table.places[empty].file.load(std::memory_order_relaxed)) ++empty;
        if (empty == kProcessFiles) return;
        auto file = Create(table.folder);
        if (!file) return;
        previous = MakeCurrentLocked(table, empty, std::move(file));
    }
    // The table's hold on the file current before, let go after the lock that its close takes.
    ReleaseProcessFile(previous);
}

std::size_t SpillFile::ProcessFiles() {
    ProcessTable& table = TheProcessTable();
    std::lock_guard lock(table.mutex);
    std::size_t open = 0;
    for (const auto& place : table.places) open += place.file.load(std::memory_order_relaxed) != nullptr;
    return open;
}

std::uint64_t SpillFile::ProcessBytes() {
    ProcessTable& table = TheProcessTable();
    std::lock_guard lock(table.mutex);
    std::uint64_t bytes = 0;
    for (const auto& place : table.places)
        if (const SpillFile* file = place.file.load(std::memory_order_relaxed)) bytes += file->size();
    return bytes;
}

std::optional<unsigned> SpillFile::HoldCurrentProcessFile() {
    ProcessTable& table = TheProcessTable();
    for (;;) {
        const unsigned current = table.current.load(std::memory_order_acquire);
        if (current == ProcessTable::kNone) return std::nullopt;
        // Counted up only while above zero: a file current a moment ago may have been let go
        // since (and its place even have taken a newer file, which is then the one held).
        auto& holders = table.places[current].holders;
        for (std::uint64_t held = holders.load(std::memory_order_relaxed); held != 0;)
            if (holders.compare_exchange_weak(held, held + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return current;
    }
}

void SpillFile::HoldProcessFile(unsigned number) {
    TheProcessTable().places[number].holders.fetch_add(1, std::memory_order_relaxed);
}

void SpillFile::ReleaseProcessFile(unsigned number) {
    ProcessTable& table = TheProcessTable();
    ProcessPlace& place = table.places[number];
    if (place.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The last holder: no text refers to the file any more, and it is not current (the table
    // holds the current one). Closing it gives its space back, as it has no name.
    std::unique_ptr<SpillFile> closed;
    {
        std::lock_guard lock(table.mutex);
        closed.reset(place.file.exchange(nullptr, std::memory_order_relaxed));
    }
}

SpillFile& SpillFile::ProcessFile(unsigned number) {
    return *TheProcessTable().places[number].file.load(std::memory_order_acquire);
}

std::optional<std::uint64_t> SpillFile::append(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (text.empty()) return written + buffered_;
    if (buffered_ + text.size() > kBufferBytes && !flushLocked()) return std::nullopt;
    if (text.size() > kBufferBytes) {
        // Too long for the buffer: straight into the file, after what the buffer held.
        const std::uint64_t at = written_.load(std::memory_order_relaxed);
        if (!writeAll(text, at)) {
            stopLocked(errno);
            return std::nullopt;
        }
        written_.store(at + text.size(), std::memory_order_release);
        return at;
    }
    const std::uint64_t at = written_.load(std::memory_order_relaxed) + buffered_;
    std::memcpy(buffer_.get() + buffered_, text.data(), text.size());
    buffered_ += text.size();
    return at;
}

bool SpillFile::flushLocked() {
    if (buffered_ == 0) return true;
    const std::uint64_t at = written_.load(std::memory_order_relaxed);
    if (!writeAll(std::string_view(buffer_.get(), buffered_), at)) {
        // The buffer keeps the texts it holds for good: they were handed out.
        stopLocked(errno);
        return false;
    }
    written_.store(at + buffered_, std::memory_order_release);
    buffered_ = 0;
    return true;
}

bool SpillFile::writeAll(std::string_view bytes, std::uint64_t at) {
    while (!bytes.empty()) {
        const ssize_t done = ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
        at += static_cast<std::uint64_t>(done);
    }
    return true;
}

void SpillFile::stopLocked(int error) {
    stopped_ = true;
    Log::Error(std::string("torvane: cannot write the spill file: ") + std::strerror(error) +
               "; texts stay in memory from now on");
}

std::string SpillFile::read(std::uint64_t offset, std::size_t size) const {
    std::string text;
    if (size == 0) return text;
    const std::uint64_t end = offset + size;
    if (end < offset) throw Unreadable("spill file: no text at that place");
    if (end > written_.load(std::memory_order_acquire)) {
        std::lock_guard lock(mutex_);
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        if (offset >= written && end <= written + buffered_) {
            const char* from = buffer_.get() + (offset - written);
            return std::string(from, size);
        }
        if (end > written) throw Unreadable("spill file: no text at that place");
    }
    if (size <= ReadWindow::kBytes / 4) {
        thread_local ReadWindow window;
        const std::uint64_t ended = endedFiles.load(std::memory_order_acquire);
        const bool same = window.file == this && window.ended == ended;
        if (!same || offset < window.start || end > window.start + window.size) {
            const bool forward = same && offset >= window.lastEnd && offset - window.lastEnd <= ReadWindow::kBytes;
            window.file = this;
            window.ended = ended;
            window.size = 0;
            window.lastEnd = end;
            if (!forward) {
                // A read elsewhere takes its own bytes: the next one tells whether reads go on.
                text.resize(size);
                ReadExactly(descriptor_, text.data(), size, offset);
                return text;
            }
            const std::uint64_t written = written_.load(std::memory_order_acquire);
            const std::size_t run =
                static_cast<std::size_t>(std::min<std::uint64_t>(ReadWindow::kBytes, written - offset));
            if (!window.bytes) window.bytes = std::make_unique_for_overwrite<char[]>(ReadWindow::kBytes);
            ReadExactly(descriptor_, window.bytes.get(), run, offset);
            window.start = offset;
            window.size = run;
        }
        window.lastEnd = end;
        return std::string(window.bytes.get() + (offset - window.start), size);
    }
    text.resize(size);
    ReadExactly(descriptor_, text.data(), size, offset);
    return text;
}

std::uint64_t SpillFile::size() const {
    std::lock_guard lock(mutex_);
    return written_.load(std::memory_order_relaxed) + buffered_;
}
