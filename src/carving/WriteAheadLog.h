#pragma once

#include "common/RandomAccessReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The frames of a SQLite write-ahead log ("-wal" file), read as SQLite recovers a log: a 32-byte
// header (magic, format version, page size, checkpoint sequence, two salts, a checksum of the
// header), then frames of a 24-byte header (page number, the database's size in pages after a
// commit or 0, the two salts, the running checksum) and one page image each. Only the frames of
// the header's salts whose running checksum holds are valid; the first that is not ends the
// log. A frame with a database size ends a transaction; the valid frames after the last of
// those belong to none that was committed.
//
// The log is read through once, a frame at a time; what is kept is a few numbers per valid
// frame, never more frames than the log's size can hold.
class WriteAheadLog {
public:
    struct Frame {
        // The page (from 1) whose image the frame holds.
        std::uint32_t page = 0;
        // The database's size in pages after the transaction this frame commits; 0 for a
        // frame that commits nothing.
        std::uint32_t commitSize = 0;
        // Where the page image lies in the log.
        std::uint64_t imageOffset = 0;
    };

    // Reads the log's header and valid frames. A log that is none (too short, a wrong magic,
    // version or page size, a header whose checksum fails) gives an error and no frames; a log
    // that breaks off gives the frames before the break.
    static WriteAheadLog Read(const RandomAccessReader& log);

    // Empty when the header is sound.
    const std::string& error() const { return error_; }
    bool isLog() const { return error_.empty(); }
    std::uint32_t pageSize() const { return pageSize_; }
    // The valid frames, in log order.
    const std::vector<Frame>& frames() const { return frames_; }
    // How many of the valid frames belong to committed transactions (those up to the last
    // commit frame).
    std::size_t committedFrames() const { return committed_; }
    // The database's size in pages after the last committed transaction; 0 when none is.
    std::uint32_t committedPages() const { return committedPages_; }

private:
    std::string error_;
    std::uint32_t pageSize_ = 0;
    std::vector<Frame> frames_;
    std::size_t committed_ = 0;
    std::uint32_t committedPages_ = 0;
};
