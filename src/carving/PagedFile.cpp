/*
 * Opens a database either through a reader that a name stands for, a given reader, or a regular
 * file descriptor, and serves reads from whichever is set. Holes are looked for only when the
 * blocks on disk fall short of the size; otherwise nextData and nextHole answer without a system
 * call. Each open begins with close, which resets every field.
 */
#include "carving/PagedFile.h"

#include "common/PreadFully.h"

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
    stored_ = 0;
}

bool PagedFile::open(std::shared_ptr<RandomAccessReader> reader) {
    close();
    if (!reader) return false;
    // The reader's unsigned size is clamped so it fits the signed size and offsets.
    size_ = static_cast<std::int64_t>(std::min<std::uint64_t>(reader->size(), INT64_MAX));
    // A reader has no holes: every byte of it is read.
    stored_ = size_;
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
    // st_blocks counts 512-byte units: a 1 GiB file with 8 blocks allocated gets stored_ 4096 and
    // is taken as sparse.
    stored_ = std::min<std::int64_t>(size_, static_cast<std::int64_t>(info.st_blocks) * 512);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

std::int64_t PagedFile::readAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length) const {
    if (offset < 0) return -1;
    if (reader_) return reader_->readAt(static_cast<std::uint64_t>(offset), buffer, length);
    if (fd_ < 0) return -1;
    return PreadFully(fd_, static_cast<std::uint64_t>(offset), buffer, length);
}

std::int64_t PagedFile::nextData(std::int64_t offset) const {
    if (fd_ < 0 || stored_ >= size_) return offset;
    const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
    if (data >= 0) return std::max<std::int64_t>(offset, data);
    // No data after the offset (ENXIO); any other failure reads on as if there were.
    return errno == ENXIO ? size_ : offset;
}

std::int64_t PagedFile::nextHole(std::int64_t offset) const {
    if (fd_ < 0 || stored_ >= size_) return size_;
    const off_t hole = ::lseek(fd_, static_cast<off_t>(offset), SEEK_HOLE);
    // When lseek fails, no hole is taken to follow, so reads run on to the end.
    return hole >= 0 ? std::max<std::int64_t>(offset, hole) : size_;
}
