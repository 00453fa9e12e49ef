/*
 * Presents a database with its write-ahead log applied as a single readable file. open wraps the
 * two readers and calls readLog once, which maps each page number to its newest committed image in
 * the log and sets the page size and length. readAt then serves each request page by page: pages
 * in the map come from the log, and runs of other pages come from the database, zero-filled past
 * its end.
 */
#include "database/AppliedLogReader.h"

#include "carving/WriteAheadLog.h"

#include <algorithm>
#include <cstring>

namespace {

bool ReadExactly(const RandomAccessReader& reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
    // A short read counts as a failure, the same as an error.
    return reader.readAt(offset, buffer, length) == static_cast<std::int64_t>(length);
}

}  // namespace

std::shared_ptr<AppliedLogReader> AppliedLogReader::open(std::shared_ptr<RandomAccessReader> database,
                                                         std::shared_ptr<RandomAccessReader> log) {
    if (!database || !log) return nullptr;
    std::shared_ptr<AppliedLogReader> reader(new AppliedLogReader(std::move(database), std::move(log)));
    // The database's own length stands unless readLog finds committed pages.
    reader->size_ = reader->database_->size();
    reader->readLog();
    return reader;
}

void AppliedLogReader::readLog() {
    const WriteAheadLog log = WriteAheadLog::Read(*log_);
    // Without a usable log, frames_ stays empty and readAt reads the database directly.
    if (!log.isLog() || log.committedPages() == 0) return;
    // The newest committed image of each page.
    const auto& frames = log.frames();
    // Later frames overwrite earlier ones for the same page, so the newest committed image wins.
    for (std::size_t i = 0; i < log.committedFrames(); ++i) frames_[frames[i].page] = frames[i].imageOffset;
    pageSize_ = log.pageSize();
    // Ten committed pages of 4096 bytes give a length of 40960.
    size_ = std::uint64_t(log.committedPages()) * pageSize_;
    // Pages past the last commit's end are none of the database's.
    frames_.erase(frames_.upper_bound(log.committedPages()), frames_.end());
}

std::int64_t AppliedLogReader::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    // Reads at or past the end give 0 bytes; longer reads are clipped to the end.
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    if (frames_.empty()) return database_->readAt(offset, buffer, length);
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        // Pages count from 1: with 4096-byte pages, offset 5000 is page 2, 904 bytes in, and up to
        // 3192 bytes can be taken from it. frames_ is non-empty only after readLog has set
        // pageSize_.
        const std::uint32_t page = static_cast<std::uint32_t>(at / pageSize_ + 1);
        const std::size_t within = static_cast<std::size_t>(at % pageSize_);
        std::size_t take = std::min<std::size_t>(length - done, pageSize_ - within);
        if (const auto found = frames_.find(page); found != frames_.end()) {
            if (!ReadExactly(*log_, found->second + within, buffer + done, take))
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
        } else {
            // The run of pages up to the next one of the log is read from the database at once.
            const auto next = frames_.upper_bound(page);
            // Page N starts at (N - 1) × pageSize_: if the log holds pages 2 and 5 and the read is
            // at page 3, the run ends at 4 × pageSize_.
            const std::uint64_t runEnd =
                next == frames_.end() ? offset + length
                                      : std::min<std::uint64_t>(offset + length, std::uint64_t(next->first - 1) * pageSize_);
            take = static_cast<std::size_t>(runEnd - at);
            // What the database lacks below the log's end reads as zeros, as SQLite's file would.
            const std::uint64_t stored = database_->size();
            const std::size_t fromDatabase =
                at >= stored ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(take, stored - at));
            if (fromDatabase > 0 && !ReadExactly(*database_, at, buffer + done, fromDatabase))
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
            std::memset(buffer + done + fromDatabase, 0, take - fromDatabase);
        }
        done += take;
    }
    return static_cast<std::int64_t>(done);
}
