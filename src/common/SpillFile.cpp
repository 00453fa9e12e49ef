#include "common/SpillFile.h"

#include "common/TemporaryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

std::atomic<SpillFile*> SpillFile::process_{nullptr};

SpillFile::SpillFile(int descriptor)
    : descriptor_(descriptor), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

SpillFile::~SpillFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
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
        std::cerr << ("torvane: cannot make a spill file in " + folder + ": " + std::strerror(error) +
                      "; texts stay in memory\n");
        return nullptr;
    }
    return std::make_unique<SpillFile>(descriptor);
}

bool SpillFile::UseForProcess(const std::string& folder) {
    static std::mutex opening;
    std::lock_guard lock(opening);
    if (Process()) return true;
    if (folder.empty()) return false;
    auto file = Create(folder);
    if (!file) return false;
    // Kept for the life of the process: records anywhere may point into it.
    process_.store(file.release(), std::memory_order_release);
    return true;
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
    std::cerr << (std::string("torvane: cannot write the spill file: ") + std::strerror(error) +
                  "; texts stay in memory from now on\n");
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
    text.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor_, text.data() + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0)
            throw Unreadable(std::string("spill file: cannot read a text back: ") +
                             (got == 0 ? "the file is shorter than written" : std::strerror(errno)));
        done += static_cast<std::size_t>(got);
    }
    return text;
}

std::uint64_t SpillFile::size() const {
    std::lock_guard lock(mutex_);
    return written_.load(std::memory_order_relaxed) + buffered_;
}
