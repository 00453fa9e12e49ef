#include "carving/PagedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PagedFile::~PagedFile() { close(); }

void PagedFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    reader_.reset();
    size_ = 0;
}

bool PagedFile::open(std::shared_ptr<RandomAccessReader> reader) {
    close();
    if (!reader) return false;
    size_ = static_cast<std::int64_t>(std::min<std::uint64_t>(reader->size(), INT64_MAX));
    reader_ = std::move(reader);
    return true;
}

bool PagedFile::open(const std::string& path) {
    close();
    if (path.empty()) return false;
    if (std::shared_ptr<RandomAccessReader> reader = ReaderFiles::find(path)) return open(std::move(reader));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = info.st_size;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

std::int64_t PagedFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length) const {
    if (offset < 0) return -1;
    if (reader_) return reader_->readAt(static_cast<std::uint64_t>(offset), buffer, length);
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}
