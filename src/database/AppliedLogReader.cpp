#include "database/AppliedLogReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;
constexpr std::uint32_t kMagic = 0x377f0682;
constexpr std::uint32_t kVersion = 3007000;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// The log's running checksum over a multiple of eight bytes, its words in the byte order the
// log's magic names.
void Checksum(const std::uint8_t* data, std::size_t length, bool bigEndian, std::uint32_t& s0, std::uint32_t& s1) {
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
        const std::uint32_t x0 = bigEndian ? BigEndian32(data + i) : LittleEndian32(data + i);
        const std::uint32_t x1 = bigEndian ? BigEndian32(data + i + 4) : LittleEndian32(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

bool ReadExactly(const RandomAccessReader& reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
    return reader.readAt(offset, buffer, length) == static_cast<std::int64_t>(length);
}

}  // namespace

std::shared_ptr<AppliedLogReader> AppliedLogReader::open(std::shared_ptr<RandomAccessReader> database,
                                                         std::shared_ptr<RandomAccessReader> log) {
    if (!database || !log) return nullptr;
    std::shared_ptr<AppliedLogReader> reader(new AppliedLogReader(std::move(database), std::move(log)));
    reader->size_ = reader->database_->size();
    reader->readLog();
    return reader;
}

void AppliedLogReader::readLog() {
    std::uint8_t header[kLogHeader];
    if (!ReadExactly(*log_, 0, header, kLogHeader)) return;
    const std::uint32_t magic = BigEndian32(header);
    const std::uint32_t pageSize = BigEndian32(header + 8);
    if ((magic & 0xFFFFFFFEu) != kMagic || BigEndian32(header + 4) != kVersion || pageSize < 512 ||
        pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return;
    const bool bigEndian = (magic & 1) != 0;
    std::uint32_t s0 = 0, s1 = 0;
    Checksum(header, 24, bigEndian, s0, s1);
    if (s0 != BigEndian32(header + 24) || s1 != BigEndian32(header + 28)) return;
    const std::uint32_t salt1 = BigEndian32(header + 16);
    const std::uint32_t salt2 = BigEndian32(header + 20);

    const std::uint64_t frameSize = kFrameHeader + pageSize;
    std::vector<std::uint8_t> frame(frameSize);
    std::map<std::uint32_t, std::uint64_t> pending;
    std::uint32_t committedPages = 0;
    const std::uint64_t logSize = log_->size();
    for (std::uint64_t at = kLogHeader; logSize >= frameSize && at <= logSize - frameSize; at += frameSize) {
        if (!ReadExactly(*log_, at, frame.data(), frame.size())) break;
        const std::uint32_t page = BigEndian32(frame.data());
        const std::uint32_t commit = BigEndian32(frame.data() + 4);
        if (page == 0 || BigEndian32(frame.data() + 8) != salt1 || BigEndian32(frame.data() + 12) != salt2) break;
        std::uint32_t t0 = s0, t1 = s1;
        Checksum(frame.data(), 8, bigEndian, t0, t1);
        Checksum(frame.data() + kFrameHeader, pageSize, bigEndian, t0, t1);
        if (t0 != BigEndian32(frame.data() + 16) || t1 != BigEndian32(frame.data() + 20)) break;
        s0 = t0;
        s1 = t1;
        pending[page] = at + kFrameHeader;
        if (commit != 0) {
            for (const auto& [number, offset] : pending) frames_[number] = offset;
            pending.clear();
            committedPages = commit;
        }
    }
    if (committedPages == 0) return;
    pageSize_ = pageSize;
    size_ = std::uint64_t(committedPages) * pageSize;
    // Pages past the last commit's end are none of the database's.
    frames_.erase(frames_.upper_bound(committedPages), frames_.end());
}

std::int64_t AppliedLogReader::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    if (frames_.empty()) return database_->readAt(offset, buffer, length);
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        const std::uint32_t page = static_cast<std::uint32_t>(at / pageSize_ + 1);
        const std::size_t within = static_cast<std::size_t>(at % pageSize_);
        std::size_t take = std::min<std::size_t>(length - done, pageSize_ - within);
        if (const auto found = frames_.find(page); found != frames_.end()) {
            if (!ReadExactly(*log_, found->second + within, buffer + done, take))
                return done > 0 ? static_cast<std::int64_t>(done) : -1;
        } else {
            // The run of pages up to the next one of the log is read from the database at once.
            const auto next = frames_.upper_bound(page);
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
