/*
 * Backs the reader interface with plain files read by pread, and keeps a process-wide table from
 * path-like names to readers. The table is guarded by one mutex, and an atomic count mirrors its
 * size so that find and any can skip the lock while nothing is registered. The name-based helpers
 * (sizeOf, isFile, open) all ask the table through find first, and only then stat or open the real
 * path.
 */
#include "common/RandomAccessReader.h"

#include "common/PreadFully.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

std::shared_ptr<FileReader> FileReader::open(const std::string& path) {
    if (path.empty()) return nullptr;
    // O_NONBLOCK keeps the open from waiting on a FIFO, which fstat then refuses as not a regular
    // file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    // The size is fixed at open, so a file that grows later still reads as this many bytes.
    return std::shared_ptr<FileReader>(new FileReader(fd, static_cast<std::uint64_t>(info.st_size)));
}

FileReader::~FileReader() { ::close(fd_); }

// Loops until length bytes are read, retries on EINTR and stops early at end of file. An error
// after some bytes returns the count so far, so -1 means nothing at all was read.
std::int64_t PreadFully(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

std::int64_t FileReader::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    // Offsets at or past the recorded size read nothing, as the interface's 0-past-the-end rule
    // requires.
    if (offset >= size_) return 0;
    return PreadFully(fd_, offset, buffer, length);
}

namespace ReaderFiles {

namespace {

struct Known {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<RandomAccessReader>> byPath;
    // Mirrors byPath.size(). It is written under the mutex and read without it.
    std::atomic<std::size_t> count{0};
};

Known& TheKnown() {
    static Known* known = new Known();  // never destroyed: read by ending threads
    return *known;
}

}  // namespace

void add(const std::string& path, std::shared_ptr<RandomAccessReader> reader) {
    Known& known = TheKnown();
    std::lock_guard lock(known.mutex);
    known.byPath[path] = std::move(reader);
    known.count = known.byPath.size();
}

void remove(const std::string& path) {
    Known& known = TheKnown();
    // Declared before the lock so the removed reader is released only after the mutex is unlocked,
    // which keeps its destructor out of the locked section.
    std::shared_ptr<RandomAccessReader> gone;
    std::lock_guard lock(known.mutex);
    if (const auto found = known.byPath.find(path); found != known.byPath.end()) {
        gone = std::move(found->second);
        known.byPath.erase(found);
    }
    known.count = known.byPath.size();
}

std::shared_ptr<RandomAccessReader> find(const std::string& path) {
    Known& known = TheKnown();
    if (known.count.load() == 0) return nullptr;
    std::lock_guard lock(known.mutex);
    const auto found = known.byPath.find(path);
    return found != known.byPath.end() ? found->second : nullptr;
}

bool any() { return TheKnown().count.load() != 0; }

bool isFile(const std::string& path) { return sizeOf(path).has_value(); }

std::optional<std::uint64_t> sizeOf(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (const auto reader = find(path)) return reader->size();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::shared_ptr<RandomAccessReader> open(const std::string& path) {
    if (auto reader = find(path)) return reader;
    return FileReader::open(path);
}

std::optional<Bytes> read(const RandomAccessReader& reader, std::uint64_t offset, std::size_t length) {
    const std::uint64_t size = reader.size();
    // Example: size 100, offset 90, length 50 reads 10 bytes. An offset of 100 or more gives an
    // empty result, not none.
    if (offset >= size) return Bytes();
    if (length > size - offset) length = static_cast<std::size_t>(size - offset);
    Bytes bytes(length);
    const std::int64_t got = reader.readAt(offset, bytes.data(), bytes.size());
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

}  // namespace ReaderFiles
