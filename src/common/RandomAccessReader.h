#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Bytes of a file read at any offset, whatever holds them: a file on disk, or a file of an
// encrypted backup decrypted block by block as it is read. Any thread.
class RandomAccessReader {
public:
    virtual ~RandomAccessReader() = default;
    // The number of bytes the file holds.
    virtual std::uint64_t size() const = 0;
    // Reads up to length bytes at offset into buffer: the number read (short at the end, 0 past
    // it), or -1 when the bytes cannot be read.
    virtual std::int64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const = 0;
};

// A regular file on disk, read with pread.
class FileReader : public RandomAccessReader {
public:
    // None for a missing file or one that is no regular file (a pipe is never opened blocking).
    static std::shared_ptr<FileReader> open(const std::string& path);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    std::uint64_t size() const override { return size_; }
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const override;

private:
    FileReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    const int fd_;
    const std::uint64_t size_;
};

// Files that exist only as readers: a name that looks like a path, under which a reader is
// known to the whole process (SQLite's VFS, the carver's pages and the file helpers find it by
// that name). An encrypted backup's files are handed out this way, so their plain bytes never
// reach a disk. No file of that name exists on disk; the name's owner forgets it when done.
namespace ReaderFiles {

// From now on `path` names the reader (replacing any reader it named).
void add(const std::string& path, std::shared_ptr<RandomAccessReader> reader);
// `path` names no reader any more.
void remove(const std::string& path);
// The reader `path` names; null for any other path.
std::shared_ptr<RandomAccessReader> find(const std::string& path);
// Whether some reader is known (a cheap check before a look-up).
bool any();

// Whether the name stands for a reader, or the path is that of a regular file.
bool isFile(const std::string& path);
// The size of the reader the name stands for, else of the regular file at that path; none when
// neither exists.
std::optional<std::uint64_t> sizeOf(const std::string& path);

// The reader a name gives, else the regular file at that path; null when neither exists.
std::shared_ptr<RandomAccessReader> open(const std::string& path);

// Up to `length` bytes from offset (fewer at the end); none when they cannot be read.
std::optional<Bytes> read(const RandomAccessReader& reader, std::uint64_t offset, std::size_t length);

}  // namespace ReaderFiles
