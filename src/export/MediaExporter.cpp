#include "export/MediaExporter.h"

#include "common/FileName.h"
#include "common/IcuDateCache.h"
#include "common/Log.h"
#include "common/RandomAccessReader.h"
#include "common/SafeFiles.h"
#include "common/TemporaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace {

// Names tried for one item whose name an earlier item of the same copy took.
constexpr int kMaxNumberedNames = 10000;

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

enum class Copied { Done, ReadFailed, WriteFailed, Stopped };

// `error`: the error number of a failed write. The source is a file on disk or a reader that
// decrypts an encrypted backup's file as it goes: its plain bytes go straight into the target.
Copied CopyBytes(const RandomAccessReader& from, int to, const std::stop_token& stop, int& error) {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (std::uint64_t at = 0;;) {
        if (stop.stop_requested()) return Copied::Stopped;
        const std::int64_t got = from.readAt(at, buffer.data(), buffer.size());
        if (got == 0) return Copied::Done;
        if (got < 0) return Copied::ReadFailed;
        at += static_cast<std::uint64_t>(got);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return Copied::WriteFailed;
            }
            done += put;
        }
    }
}

// The sub-folder to copy into: made when missing, taken when it is a folder (not a link to
// one). Otherwise a line on stderr, and the error number: EEXIST for something else in its
// place.
int PrepareFolder(const std::string& folder, const std::string& target) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (::mkdir(target.c_str(), 0777) == 0) return 0;
    const int made = errno;
    struct stat st {};
    if (made == EEXIST && ::lstat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return 0;
        Log::Line(Log::Level::Warning)
            << "Export: " << target
            << (S_ISLNK(st.st_mode) ? " is a link, not a folder; it is not followed\n"
                                    : " is in the way: it is no folder\n");
        return EEXIST;
    }
    Log::Line(Log::Level::Error) << "Export: cannot create the folder " << target << ": "
                                 << std::strerror(made);
    return made;
}

}  // namespace

ExportStatus MediaExporter::CopyFileWithoutReplacing(const std::string& source,
                                                     const std::string& target,
                                                     std::stop_token stop, int* error) {
    int ignored = 0;
    int& failure = error ? *error : ignored;
    failure = 0;
    if (Exists(target)) return ExportStatus::AlreadyThere;

    // Only a regular file, opened without blocking (a FIFO planted in place of a media file
    // cannot hang the export), or the reader the name stands for.
    const std::shared_ptr<RandomAccessReader> in = ReaderFiles::open(source);
    if (!in) {
        Log::Line(Log::Level::Error) << "Export: cannot read " << source;
        return ExportStatus::Failed;
    }

    // A short hidden name beside the target; mkostemp creates it exclusively.
    std::string pattern = TemporaryPatternBeside(target, "tmp");
    Fd out(-1);
    int made = ECANCELED;  // unless mkostemp runs: the program is ending
    const std::string temp = TemporaryFiles::make([&] {
        out.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        made = errno;
        SafeFiles::HoldTemporary(out.fd);
        return out.fd < 0 ? std::string() : pattern;
    });
    if (out.fd < 0) {
        Log::Line(Log::Level::Error)
            << "Export: cannot create a file beside " << target << ": " << std::strerror(made);
        failure = made;
        return ExportStatus::Failed;
    }
    // mkostemp creates 0600; an exported picture is an ordinary document of the user.
    ::fchmod(out.fd, 0666 & ~SafeFiles::CurrentUmask());

    int written = 0;
    const Copied copied = CopyBytes(*in, out.fd, stop, written);
    const int closed = ::close(out.fd);
    if (copied == Copied::WriteFailed) failure = written;
    else if (copied == Copied::Done && closed != 0) failure = errno;
    out.fd = -1;
    if (copied != Copied::Done || closed != 0) {
        if (copied != Copied::Stopped)
            Log::Line(Log::Level::Error)
                << "Export: cannot copy " << source << " to " << target
                << (failure != 0 ? ": " + std::string(std::strerror(failure)) : std::string());
        ::unlink(temp.c_str());
        TemporaryFiles::forget(temp);
        return ExportStatus::Failed;
    }
    const int moved = SafeFiles::MoveWithoutReplacing(temp, target);
    if (moved != 0) ::unlink(temp.c_str());
    TemporaryFiles::forget(temp);
    if (moved == 0) return ExportStatus::Written;
    if (moved == EEXIST) return ExportStatus::AlreadyThere;
    Log::Line(Log::Level::Error) << "Export: cannot move a copy to " << target << ": "
                                 << std::strerror(moved);
    failure = moved;
    return ExportStatus::Failed;
}

namespace {

// Why a photo or video could not be copied when its source is the cause: it has none, or the
// backup lacks the file or holds something else under its name. Empty when the source is there.
std::string WhyNotCopied(const OptString& source) {
    if (!source || source->empty()) return "no file of the backup holds it";
    struct stat entry {};
    if (::stat(source->c_str(), &entry) != 0)
        return errno == ENOENT ? "its file " + *source + " is missing from the backup"
                               : "its file " + *source + " cannot be read: " + std::strerror(errno);
    if (!S_ISREG(entry.st_mode)) return "its file " + *source + " is no regular file";
    return {};
}

// Gives a copy the time its picture was taken as its file time (access and modification), so
// that a file manager lists the pictures by when they were taken. A failure leaves the time of
// the copy and a line in the log.
void DateCopy(const std::string& path, const std::string& dateTaken) {
    const OptDate taken = IcuDateCache::ParseDateTime24(dateTaken);
    if (!taken) return;
    const auto milliseconds = taken->time_since_epoch().count();
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(milliseconds / 1000);
    times[0].tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    if (times[0].tv_nsec < 0) {
        times[0].tv_sec -= 1;
        times[0].tv_nsec += 1000000000L;
    }
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        Log::Line(Log::Level::Error)
            << "export: cannot date " << path << ": " << std::strerror(errno);
}

}  // namespace

MediaExporter::Result MediaExporter::CopyInto(const std::string& folder,
                                              const std::string& subfolder,
                                              const std::vector<Item>& items, bool createWhenEmpty,
                                              std::stop_token stop, const ItemDone& itemDone) {
    Result result;
    auto& entries = result.entries;
    const std::string target = folder + "/" + subfolder;
    result.planned = items.size();
    if (items.empty() && !createWhenEmpty) return result;
    if (const int error = PrepareFolder(folder, target); error != 0) {
        entries.push_back({target, ExportStatus::Failed, 0, false, {}, error});
        return result;
    }
    // What a killed copy into the same folder left behind goes first.
    SafeFiles::RemoveStaleTemporaries(target);
    // The names this copy has given so far: a later item of the same name is another picture.
    std::set<std::string> given;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (stop.stop_requested()) {
            result.stopped = true;
            break;
        }
        const Item& item = items[i];
        const std::string name = FitFileName(MakeSafeFileName(item.fileName.value_or("")));
        std::string path = target + "/" + name;
        ExportStatus status = ExportStatus::Failed;
        int error = 0;
        if (item.sourcePath && !item.sourcePath->empty()) {
            if (!given.count(name)) {
                given.insert(name);
                status = CopyFileWithoutReplacing(*item.sourcePath, path, stop, &error);
            } else {
                // The next numbered name this copy has not given. A file of that name there
                // before is the same picture of an earlier copy into this folder: it is left
                // alone, and this item skipped, as any other name found there is.
                for (int n = 2; n <= kMaxNumberedNames; ++n) {
                    const std::string numbered = NumberedFileName(name, n);
                    if (given.count(numbered)) continue;
                    path = target + "/" + numbered;
                    status = CopyFileWithoutReplacing(*item.sourcePath, path, stop, &error);
                    given.insert(numbered);
                    break;
                }
            }
        }
        if (stop.stop_requested() && status == ExportStatus::Failed) {
            // Cut off by the stop: not a failure, and nothing of it is left.
            result.stopped = true;
            break;
        }
        if (status == ExportStatus::Written && item.dateTaken) DateCopy(path, *item.dateTaken);
        const bool failed = status == ExportStatus::Failed;
        entries.push_back({path, status, status == ExportStatus::Written ? 1u : 0u, true,
                           failed && error == 0 ? WhyNotCopied(item.sourcePath) : std::string(),
                           failed ? error : 0});
        if (itemDone) itemDone(i + 1);
    }
    return result;
}
