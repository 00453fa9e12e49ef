#pragma once

#include "common/RandomAccessReader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// A database read as SQLite reads it with its write-ahead log applied, without writing either:
// each page that a committed transaction of the log holds is read from the log (its newest
// committed frame), every other page from the database, and the file is as long as the log's
// last commit says. Only frames of the log's current salt with a correct running checksum count,
// up to the last commit among them, as SQLite recovers a log; a log that is none (a bad header
// or checksum) adds nothing.
//
// Used where the database cannot be copied and checkpointed on disk (an encrypted backup's,
// whose plain bytes stay off the disk). The log is read through once when opened; the memory
// kept is one entry per page the log changed.
class AppliedLogReader : public RandomAccessReader {
public:
    // Null only when the readers are null.
    static std::shared_ptr<AppliedLogReader> open(std::shared_ptr<RandomAccessReader> database,
                                                  std::shared_ptr<RandomAccessReader> log);

    std::uint64_t size() const override { return size_; }
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const override;

    // The number of pages the log gives (for tests and the log).
    std::size_t pagesFromLog() const { return frames_.size(); }

private:
    AppliedLogReader(std::shared_ptr<RandomAccessReader> database, std::shared_ptr<RandomAccessReader> log)
        : database_(std::move(database)), log_(std::move(log)) {}
    void readLog();

    const std::shared_ptr<RandomAccessReader> database_;
    const std::shared_ptr<RandomAccessReader> log_;
    std::uint32_t pageSize_ = 0;
    std::uint64_t size_ = 0;
    // Page number (from 1) -> offset of its newest committed page image in the log.
    std::map<std::uint32_t, std::uint64_t> frames_;
};
