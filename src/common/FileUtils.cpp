/*
 * Implements FileUtils' file and folder helpers over POSIX calls and std::filesystem. Reads go
 * through readFromStart or getDataFromPath, which first ask ReaderFiles for a reader of the path
 * and otherwise open only regular files. Writes go through writeAtomically, which fills a
 * temporary file in the target folder, syncs and closes it, then renames it into place.
 * writeSequential picks names with nextSequentialFileName over the sorted listing from
 * getContentsofDirectory. Folder sizes come from sizeBelow, which never follows links, and
 * failures are logged as warnings and answered with false, nullopt, 0 or an empty string.
 */
#include "common/FileUtils.h"

#include "common/Log.h"
#include "common/RandomAccessReader.h"

#include "common/AppPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

namespace fs = std::filesystem;

namespace {

// The unit of reading: buffers grow, and copies move, by this many bytes at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

void logLine(const std::string& line) {
    Log::Warning("FileUtils: " + line);
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Joins a folder and a name with exactly one "/" between them.
std::string joinPath(const std::string& directory, const std::string& name) {
    // Trailing slashes of the folder and leading slashes of the name are dropped, except the root
    // itself. ("/a//", "/b") gives "/a/b" and ("/", "b") gives "/b"; an empty folder leaves the
    // name as is.
    if (directory.empty()) return name;
    std::string left = directory;
    while (left.size() > 1 && left.back() == '/') left.pop_back();
    std::size_t start = 0;
    while (start < name.size() && name[start] == '/') ++start;
    if (left == "/") return left + name.substr(start);
    return left + "/" + name.substr(start);
}

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes a held descriptor before taking the new one.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now so that a failing close (a full disk noticed late) is seen.
    bool close() {
        const int fd = fd_;
        // Cleared before closing, so the destructor never closes the number again, even when close
        // fails.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from blocking the open; such
// files are refused anyway, as reading them could wait or run on without end.
bool openRegularForReading(const std::string& path, FileDescriptor& fd, struct stat& info) {
    // On failure the descriptor stays in fd and is closed by its owner.
    fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        logLine("cannot open " + path + ": " + errnoText(errno));
        return false;
    }
    if (::fstat(fd.get(), &info) != 0) {
        logLine("cannot inspect " + path + ": " + errnoText(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        logLine(path + " is not a regular file");
        return false;
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    // write may take fewer bytes than asked; the rest is written from where it stopped.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads up to limit bytes, growing the buffer only as data arrives. Answers 0, or the error
// number of a failed read.
int readUpTo(int fd, std::size_t limit, Bytes& out) {
    std::size_t got = 0;
    while (got < limit) {
        const std::size_t chunk = std::min(kReadChunk, limit - got);
        // The buffer grows at most one chunk ahead of what was read and is shrunk back to the
        // bytes got, so a limit of SIZE_MAX costs no huge allocation. A zero read, the end of the
        // file, ends the loop early.
        out.resize(got + chunk);
        const ssize_t n = ::read(fd, out.data() + got, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            out.resize(got);
            return error;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return 0;
}

std::string temporarySuffix() {
    // One generator per thread, seeded once from random_device, so threads share no state. Its
    // 64-bit value prints as 16 hex digits.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

enum class Replace { Yes, No };
enum class WriteResult { Written, Exists, Failed };

// Writes a file through a temporary name in the target folder and renames it into place. With
// Replace::No an entry that appeared at the path meanwhile is left alone (Exists).
WriteResult writeAtomically(const std::string& path, const std::function<bool(int)>& fill,
                            Replace replace) {
    const fs::path target(path);
    const std::string name = target.filename().string();
    // A path ending in "/" has an empty filename and is refused.
    if (name.empty()) {
        logLine("cannot write " + path + ": no file name");
        return WriteResult::Failed;
    }
    // A bare name is written in the current folder.
    const std::string directory =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");

    std::string temporary;
    int rawFd = -1;
    // The temporary sits in the target's folder, so the final rename stays within one file system.
    // O_EXCL makes a name clash fail with EEXIST, which tries a new random suffix, up to 8 times;
    // any other error stops at once.
    for (int attempt = 0; attempt < 8 && rawFd < 0; ++attempt) {
        temporary = joinPath(directory, "." + name + ".tmp-" + temporarySuffix());
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST) break;
    }
    if (rawFd < 0) {
        logLine("cannot create a file in " + directory + ": " + errnoText(errno));
        return WriteResult::Failed;
    }

    FileDescriptor fd(rawFd);
    bool ok = fill(fd.get());
    // errno is taken right after fill, so the error of its failing call is the one logged.
    int error = errno;
    // The data is flushed to storage and the close checked before any rename. Any failure removes
    // the temporary and leaves the target untouched.
    if (ok && ::fsync(fd.get()) != 0) {
        ok = false;
        error = errno;
    }
    if (!fd.close() && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        logLine("cannot write " + path + ": " + errnoText(error));
        return WriteResult::Failed;
    }

    int rc = 0;
    if (replace == Replace::No) {
        // RENAME_NOREPLACE fails with EEXIST when the target exists, so an entry that appeared
        // there is kept.
        rc = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        // Some file systems cannot refuse to replace; the name was free a moment ago.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS))
            rc = std::rename(temporary.c_str(), path.c_str());
    } else {
        rc = std::rename(temporary.c_str(), path.c_str());
    }
    if (rc != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        // The temporary is removed on every failed rename, and EEXIST becomes Exists rather than a
        // logged failure.
        if (error == EEXIST) return WriteResult::Exists;
        logLine("cannot put " + path + " in place: " + errnoText(error));
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

std::function<bool(int)> bytesWriter(const Bytes& data) {
    // The function holds a reference to data, so it must be called while data lives; here it is
    // always used within the same call.
    return [&data](int fd) { return writeAll(fd, data.data(), data.size()); };
}

// Writes under the next free sequential name; a name taken between the choice and the rename
// (another writer) moves on to the following one.
bool writeSequential(const Bytes& data, const std::string& prefix, const std::string& extension,
                     const std::string& directory) {
    // Up to 16 names are tried. A name taken after it was chosen gives Exists, and the next free
    // name is sought afresh from a new listing.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const OptString name = FileUtils::nextSequentialFileName(prefix, extension, directory);
        if (!name) return false;
        switch (writeAtomically(joinPath(directory, *name), bytesWriter(data), Replace::No)) {
            case WriteResult::Written:
                return true;
            case WriteResult::Failed:
                return false;
            case WriteResult::Exists:
                break;
        }
    }
    logLine("no free file name for " + prefix + "." + extension + " in " + directory);
    return false;
}

// Sums the sizes of everything below a directory without following symbolic links. An explicit
// stack keeps deep trees from exhausting the call stack.
std::uint64_t sizeBelow(const std::string& root, std::error_code* lastError) {
    std::uint64_t total = 0;
    std::vector<fs::path> pending{fs::path(root)};
    while (!pending.empty()) {
        const fs::path directory = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(directory, ec);
        // increment with an error code ends the loop on a failure instead of throwing. Entries
        // that cannot be inspected are skipped, and only the last error is kept.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& item = it->path();
            struct stat info {};
            // lstat counts a symbolic link by its own size and never descends into what it points
            // to.
            if (::lstat(item.c_str(), &info) != 0) {
                if (lastError) *lastError = std::error_code(errno, std::generic_category());
                continue;
            }
            // Folders' own entry sizes count as well as files'; negative sizes count as 0.
            total += static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
            if (S_ISDIR(info.st_mode)) pending.push_back(item);
        }
        if (ec && lastError) *lastError = ec;
    }
    return total;
}

// The first `most` bytes of a file (all of them where none is given), from the reader the
// path names where it names one.
std::optional<Bytes> readFromStart(const std::string& path, std::optional<std::size_t> most) {
    // A path known to ReaderFiles is read through its reader; with no limit, its whole plain size
    // is read.
    if (const auto reader = ReaderFiles::find(path)) {
        std::optional<Bytes> data =
            ReaderFiles::read(*reader, 0, most.value_or(static_cast<std::size_t>(reader->size())));
        if (!data) logLine("cannot read " + path);
        return data;
    }
    FileDescriptor fd(-1);
    struct stat info {};
    if (!openRegularForReading(path, fd, info)) return std::nullopt;
    Bytes data;
    // With no limit the buffer is reserved at the file's size, so a whole-file read rarely has to
    // grow it.
    if (!most) data.reserve(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)));
    // No limit becomes SIZE_MAX, which reads to the end of the file.
    if (const int error = readUpTo(fd.get(), most.value_or(std::numeric_limits<std::size_t>::max()), data)) {
        logLine("cannot read " + path + ": " + errnoText(error));
        return std::nullopt;
    }
    return data;
}

}  // namespace

std::string FileUtils::documentsDirectoryPath() {
    return AppPaths::documentsDirectory();
}

std::string FileUtils::documentsDirectoryPathForResource(const std::string& name) {
    return joinPath(documentsDirectoryPath(), name);
}

bool FileUtils::fileExistsAtPath(const std::string& directory, const std::string& fileName) {
    return fileExistsAtPath(joinPath(directory, fileName));
}

bool FileUtils::fileExistsAtPath(const std::string& path) {
    struct stat info {};
    // stat follows links, so a dangling link counts as absent unless ReaderFiles knows the path;
    // an empty path is never there.
    return !path.empty() && (::stat(path.c_str(), &info) == 0 || ReaderFiles::find(path));
}

std::string FileUtils::kindOfNonRegularFile(unsigned int mode) {
    // An empty string means a regular file; the other answers name the kind for messages.
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

bool FileUtils::directoryExistsAtPath(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> FileUtils::allSubdirectoriesofDirectory(const std::string& directory) {
    std::vector<std::string> subdirectories;
    if (const auto names = getContentsofDirectory(directory)) {
        for (const std::string& name : *names) {
            // Names come out sorted, as the listing is, and links to folders are included.
            if (directoryExistsAtPath(joinPath(directory, name))) subdirectories.push_back(name);
        }
    }
    return subdirectories;
}

OptString FileUtils::nextSequentialFileName(const std::string& prefix,
                                            const std::string& fileExtenstion,
                                            const std::string& directoryPath) {
    const auto names = getContentsofDirectory(directoryPath);
    if (!names) return std::nullopt;
    // Candidates run "prefix.ext", "prefix1.ext", "prefix2.ext" and so on. With "log.txt" and
    // "log1.txt" listed, "log2.txt" is returned. The name is free only as of the listing.
    std::string candidate = prefix + "." + fileExtenstion;
    // The listing is sorted, so a binary search finds a taken name; at most names->size()
    // candidates can be taken, which bounds the loop.
    for (std::size_t n = 1; std::binary_search(names->begin(), names->end(), candidate); ++n) {
        candidate = prefix + std::to_string(n) + "." + fileExtenstion;
    }
    return candidate;
}

bool FileUtils::writeFileToDocuemntsDirectory(const Bytes& data, const std::string& prefix,
                                              const std::string& extension) {
    return writeSequential(data, prefix, extension, documentsDirectoryPath());
}

bool FileUtils::writeFileToTemporaryDirectory(const Bytes& data, const std::string& prefix,
                                              const std::string& extension) {
    return writeSequential(data, prefix, extension, temporaryDirectoryPath());
}

bool FileUtils::writeFileToAnyDirectory(const Bytes& data, const std::string& prefix,
                                        const std::string& extension, const std::string& path) {
    return writeSequential(data, prefix, extension, path);
}

void FileUtils::copyResourceFileToDocumentsDirectory(const std::string& name) {
    const std::string destination = documentsDirectoryPathForResource(name);
    // An existing file at the destination is never overwritten.
    if (fileExistsAtPath(destination)) return;

    const std::string source = joinPath(AppPaths::resourcesDirectory(), name);
    FileDescriptor in(-1);
    struct stat info {};
    if (!openRegularForReading(source, in, info)) {
        logLine("resource " + name + " not copied");
        return;
    }
    // Streams the source in 64 KiB chunks into the temporary file; a read or write failure makes
    // writeAtomically drop the temporary.
    const auto copy = [&in](int out) {
        std::array<std::uint8_t, kReadChunk> buffer{};
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (n == 0) return true;
            if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) return false;
        }
    };
    // Something that appeared at the destination meanwhile is kept, as it would have been anyway.
    writeAtomically(destination, copy, Replace::No);
}

void FileUtils::copyResourcesToDocumentsDirectory(const std::vector<std::string>& names) {
    for (const std::string& name : names) copyResourceFileToDocumentsDirectory(name);
}

void FileUtils::exportPhotosToDirectory(const std::vector<std::string>& names) {
    // Copies the named resources into the documents folder, as copyResourcesToDocumentsDirectory
    // does.
    copyResourcesToDocumentsDirectory(names);
}

bool FileUtils::deleteFileFromDocumentsDirectory(const std::string& name) {
    const std::string path = documentsDirectoryPathForResource(name);
    // A missing entry gives false. A folder at the name is removed with its contents by
    // removeFileFromPath.
    if (!fileExistsAtPath(path)) return false;
    return removeFileFromPath(path);
}

std::string FileUtils::temporaryDirectoryPath() {
    // Ends with "/"; joinPath drops it again when a name is added.
    return AppPaths::workingDirectory() + "/";
}

std::string FileUtils::temporaryDirectoryPathForResource(const std::string& name) {
    return joinPath(temporaryDirectoryPath(), name);
}

bool FileUtils::createNewDirectoryAtPath(const std::string& path, const std::string& name) {
    const std::string directory = path + "/" + name;
    std::error_code ec;
    // Missing parents are created too. Success is judged by the folder existing afterwards, so a
    // folder already there counts as created, and a file in its place fails.
    fs::create_directories(directory, ec);
    if (directoryExistsAtPath(directory)) return true;
    logLine("cannot create directory " + directory + (ec ? ": " + ec.message() : std::string()));
    return false;
}

std::optional<Bytes> FileUtils::getDataFromPath(const std::string& path) {
    return readFromStart(path, std::nullopt);
}

std::optional<Bytes> FileUtils::getDataFromPath(const std::string& path, std::size_t maxBytes,
                                                Status* status) {
    const auto fail = [&](Status why) -> std::optional<Bytes> {
        logLine(path + ": " + why.message());
        if (status) *status = std::move(why);
        return std::nullopt;
    };
    const auto tooLarge = [&] {
        return fail(Status::Corruption("is larger than " + std::to_string(maxBytes) + " bytes"));
    };
    // status stays OK unless a failure below replaces it.
    if (status) *status = Status::OK();
    // An encrypted backup's file: decrypted into memory through its reader.
    if (const auto reader = ReaderFiles::find(path)) {
        // A reader's size is checked against the limit before anything is decrypted.
        if (reader->size() > maxBytes) return tooLarge();
        std::optional<Bytes> data = ReaderFiles::read(*reader, 0, static_cast<std::size_t>(reader->size()));
        if (!data) return fail(Status::IOError("cannot be read"));
        return data;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return fail(Status::IOError("cannot be opened (" + errnoText(errno) + ")"));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(Status::IOError("cannot be inspected (" + errnoText(errno) + ")"));
    if (!S_ISREG(info.st_mode)) return fail(Status::IOError("is not a regular file"));
    // The size is checked before reading, so a file known to be too large is never loaded.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) return tooLarge();
    Bytes data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    // One byte more than allowed tells a file that grew while it was read.
    if (const int failure = readUpTo(fd.get(), maxBytes + 1, data))
        return fail(Status::IOError("cannot be read (" + errnoText(failure) + ")"));
    // A file that grew past maxBytes while being read is refused as too large, just as one that
    // was too large from the start.
    if (data.size() > maxBytes) return tooLarge();
    return data;
}

std::optional<std::vector<std::string>> FileUtils::getContentsofDirectory(
    const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    // directory_iterator omits "." and ".."; any iteration error discards the partial listing.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        logLine("cannot list " + directory + ": " + ec.message());
        return std::nullopt;
    }
    // Sorted so that nextSequentialFileName can binary-search it.
    std::sort(names.begin(), names.end());
    return names;
}

bool FileUtils::removeFileFromPath(const std::string& path) {
    struct stat info {};
    // lstat lets a dangling link be found and removed. remove_all removes a folder with all it
    // holds, and a link without following it.
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return false;  // nothing to remove
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) {
        logLine("cannot remove " + path + ": " + ec.message());
        return false;
    }
    return true;
}

std::uint64_t FileUtils::fileSizeAtPath(const std::string& path) {
    // A ReaderFiles path reports its reader's plain size. Otherwise lstat gives a link's own size,
    // and a missing path gives 0.
    if (const auto reader = ReaderFiles::find(path)) return reader->size();
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
}

bool FileUtils::CreateFile(const Bytes& data, const std::string& filePath) const {
    // Replace::Yes: an existing file at filePath is replaced whole, never left half-written.
    return writeAtomically(filePath, bytesWriter(data), Replace::Yes) == WriteResult::Written;
}

std::int64_t FileUtils::getDirectorySize(const std::string& directory) {
    if (!directoryExistsAtPath(directory)) return 0;
    // Totals past the int64_t range are clamped to its maximum.
    const std::uint64_t total = sizeBelow(directory, nullptr);
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::int64_t>::max()));
}

std::string FileUtils::formattedFileSizeStringFromSizeBytes(std::int64_t sizeBytes) {
    static constexpr std::array<const char*, 5> kUnits{"bytes", "KB", "MB", "GB", "TB"};
    float size = static_cast<float>(sizeBytes);
    // Zero or negative sizes give an empty string.
    if (!(size > 0.0f)) return "";
    std::size_t unit = 0;
    // Divides only while above 1024, so exactly 1024 stays "1024.0 bytes" and 1536 gives "1.5 KB";
    // TB is the last unit however large the size.
    while (size > 1024.0f && unit + 1 < kUnits.size()) {
        size /= 1024.0f;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%3.1f %s", static_cast<double>(size), kUnits[unit]);
    return text;
}

std::string FileUtils::getDirectorySizeAsStringfromPath(const std::string& directory) {
    // A path that is no folder has size 0 and so gives an empty string.
    const std::uint64_t size = FileManagerUtil::sizeForFolderAtPath(directory);
    return formattedFileSizeStringFromSizeBytes(static_cast<std::int64_t>(
        std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max())));
}

std::optional<Bytes> FileUtils::readStartofFile(const std::string& path,
                                                std::int32_t readThisMuch) {
    // A negative length is refused and logged.
    if (readThisMuch < 0) {
        logLine("negative read length for " + path);
        return std::nullopt;
    }
    return readFromStart(path, static_cast<std::size_t>(readThisMuch));
}

std::uint64_t FileManagerUtil::sizeForFolderAtPath(const std::string& path,
                                                   std::error_code* error) {
    if (!FileUtils::directoryExistsAtPath(path)) return 0;
    // *error is written only when an entry or folder cannot be read, and then holds the last such
    // error. A path that is no folder leaves it alone and gives 0.
    return sizeBelow(path, error);
}
