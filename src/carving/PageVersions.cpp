/*
 * Lists the superseded page images of a database and its write-ahead log, and keeps a process-wide
 * registry that maps a path to such a list. Read parses the log, checks that the database's page
 * size matches, and finds each page's newest committed frame. It then lists the file's pages that
 * the log supersedes or that lie past the committed size, followed by the log frames that are not
 * newest or that lie past that size. The read method fetches one image from whichever reader holds
 * it. Register, Forget and Of share one map under one mutex.
 */
#include "carving/PageVersions.h"

#include "carving/SQLiteUtils.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace {

std::mutex& RegistryMutex() {
    // A function-local static is built on first use. Every use of the registry takes this mutex.
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, std::shared_ptr<const PageVersions>>& Registry() {
    static std::unordered_map<std::string, std::shared_ptr<const PageVersions>> registry;
    return registry;
}

// The page size a database file's header gives (the value 1 standing for 65536); 0 when the
// header cannot be read.
std::uint32_t DatabasePageSize(const RandomAccessReader& database) {
    std::uint8_t field[2];
    // The page size is the big-endian 16-bit field at offset 16 of the header.
    if (database.readAt(16, field, 2) != 2) return 0;
    const std::uint32_t size = ReadBigEndian16(field);
    return size == 1 ? 65536 : size;
}

}  // namespace

std::shared_ptr<const PageVersions> PageVersions::Read(std::shared_ptr<RandomAccessReader> database,
                                                       std::shared_ptr<RandomAccessReader> log) {
    if (!database || !log) return nullptr;
    const WriteAheadLog wal = WriteAheadLog::Read(*log);
    if (!wal.isLog() || wal.committedFrames() == 0 || wal.committedPages() == 0) return nullptr;
    const std::uint32_t pageSize = wal.pageSize();
    // A database file that is still empty has no pages of its own to supersede.
    const std::uint32_t filePageSize = DatabasePageSize(*database);
    // A non-empty file whose page size differs from the log's yields nothing.
    if (database->size() > 0 && filePageSize != pageSize) return nullptr;

    auto versions = std::shared_ptr<PageVersions>(new PageVersions());
    versions->database_ = std::move(database);
    versions->log_ = std::move(log);
    versions->pageSize_ = pageSize;
    const std::uint32_t pages = wal.committedPages();
    const auto& frames = wal.frames();
    // The newest committed frame of each page.
    std::map<std::uint32_t, std::size_t> newest;
    // A later frame overwrites an earlier one, so frames 0, 3 and 5 of page 4 leave newest[4] = 5.
    for (std::size_t i = 0; i < wal.committedFrames(); ++i) newest[frames[i].page] = i;
    // The integer division leaves a trailing partial page unlisted.
    const std::uint64_t filePages = versions->database_->size() / pageSize;
    // For example, with 10 committed pages, a 12-page file and log frames for page 3, this lists
    // file pages 3, 11 and 12.
    for (std::uint64_t page = 1; page <= filePages; ++page)
        if (page > pages || newest.count(static_cast<std::uint32_t>(page)))
            versions->versions_.push_back(
                Version{static_cast<std::uint32_t>(page), false, (page - 1) * pageSize});
    for (std::size_t i = 0; i < wal.committedFrames(); ++i)
        if (frames[i].page > pages || newest[frames[i].page] != i)
            versions->versions_.push_back(Version{frames[i].page, true, frames[i].imageOffset});
    // The list holds file pages in ascending order, then frames in log order.
    return versions;
}

bool PageVersions::read(const Version& version, std::uint8_t* buffer) const {
    const RandomAccessReader& from = version.inLog ? *log_ : *database_;
    return from.readAt(version.offset, buffer, pageSize_) == static_cast<std::int64_t>(pageSize_);
}

void PageVersions::Register(const std::string& path, std::shared_ptr<const PageVersions> versions) {
    std::lock_guard lock(RegistryMutex());
    // A null list removes the path, just as Forget does.
    if (versions)
        Registry()[path] = std::move(versions);
    else
        Registry().erase(path);
}

void PageVersions::Forget(const std::string& path) {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(path);
}

std::shared_ptr<const PageVersions> PageVersions::Of(const std::string& path) {
    std::lock_guard lock(RegistryMutex());
    const auto found = Registry().find(path);
    // A holder's copy keeps the versions alive after the path is forgotten.
    return found == Registry().end() ? nullptr : found->second;
}
