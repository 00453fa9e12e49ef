/*
 * Checks a write-ahead log's header (magic, format version, page size, header checksum), then
 * walks its frames in order, chaining each frame's checksum from the sums of the frame before. It
 * stops at the first frame that is short, has page 0, carries other salts or fails its checksum.
 * For each valid frame it keeps the page number, the commit size and where the page image lies,
 * and it updates the committed count at every frame that carries a commit size.
 */
#include "carving/WriteAheadLog.h"

#include "carving/SQLiteUtils.h"

#include <vector>

namespace {

constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;
constexpr std::uint32_t kMagic = 0x377f0682;
constexpr std::uint32_t kVersion = 3007000;

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

// The log's running checksum over a multiple of eight bytes, its words in the byte order the
// log's magic names.
void Checksum(const std::uint8_t* data, std::size_t length, bool bigEndian, std::uint32_t& s0, std::uint32_t& s1) {
    // Any tail shorter than eight bytes is left out of the sums; every length passed here is a
    // multiple of eight.
    for (std::size_t i = 0; i + 8 <= length; i += 8) {
        const std::uint32_t x0 = bigEndian ? ReadBigEndian32(data + i) : LittleEndian32(data + i);
        const std::uint32_t x1 = bigEndian ? ReadBigEndian32(data + i + 4) : LittleEndian32(data + i + 4);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

bool ReadExactly(const RandomAccessReader& reader, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
    return reader.readAt(offset, buffer, length) == static_cast<std::int64_t>(length);
}

}  // namespace

WriteAheadLog WriteAheadLog::Read(const RandomAccessReader& log) {
    WriteAheadLog result;
    std::uint8_t header[kLogHeader];
    if (log.size() < kLogHeader || !ReadExactly(log, 0, header, kLogHeader)) {
        result.error_ = "shorter than a log's header";
        return result;
    }
    const std::uint32_t magic = ReadBigEndian32(header);
    const std::uint32_t pageSize = ReadBigEndian32(header + 8);
    // The magic's low bit picks the byte order of the checksum words, so both values pass once
    // that bit is masked off.
    if ((magic & 0xFFFFFFFEu) != kMagic) {
        result.error_ = "no write-ahead log (wrong magic number)";
        return result;
    }
    if (ReadBigEndian32(header + 4) != kVersion) {
        result.error_ = "a log format version other than 3007000";
        return result;
    }
    // The page size must be a power of two from 512 to 65536: for 4096, 4096 & 4095 is 0, while
    // 3000 & 2999 is not.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        result.error_ = "a page size SQLite cannot write";
        return result;
    }
    const bool bigEndian = (magic & 1) != 0;
    std::uint32_t s0 = 0, s1 = 0;
    // The header checksum covers bytes 0 to 23 and is stored in bytes 24 to 31; its sums seed the
    // first frame's checksum.
    Checksum(header, 24, bigEndian, s0, s1);
    if (s0 != ReadBigEndian32(header + 24) || s1 != ReadBigEndian32(header + 28)) {
        result.error_ = "the log header's checksum fails";
        return result;
    }
    result.pageSize_ = pageSize;
    const std::uint32_t salt1 = ReadBigEndian32(header + 16);
    const std::uint32_t salt2 = ReadBigEndian32(header + 20);

    const std::uint64_t frameSize = kFrameHeader + pageSize;
    std::vector<std::uint8_t> frame(frameSize);
    const std::uint64_t logSize = log.size();
    // The logSize >= frameSize test keeps logSize - frameSize from wrapping. A trailing part frame
    // is never read: with 4096-byte pages a frame is 4120 bytes, and a log of 32 + 2*4120 + 100
    // bytes gives two frames.
    for (std::uint64_t at = kLogHeader; logSize >= frameSize && at <= logSize - frameSize; at += frameSize) {
        if (!ReadExactly(log, at, frame.data(), frame.size())) break;
        const std::uint32_t page = ReadBigEndian32(frame.data());
        const std::uint32_t commit = ReadBigEndian32(frame.data() + 4);
        // Page 0 or other salts mark a frame left over from an earlier log, so the walk ends
        // there.
        if (page == 0 || ReadBigEndian32(frame.data() + 8) != salt1 || ReadBigEndian32(frame.data() + 12) != salt2)
            break;
        // The frame's checksum covers its first 8 header bytes and then its page image, continuing
        // from the previous valid frame's sums; working on copies leaves s0 and s1 at the last
        // valid frame.
        std::uint32_t t0 = s0, t1 = s1;
        Checksum(frame.data(), 8, bigEndian, t0, t1);
        Checksum(frame.data() + kFrameHeader, pageSize, bigEndian, t0, t1);
        if (t0 != ReadBigEndian32(frame.data() + 16) || t1 != ReadBigEndian32(frame.data() + 20)) break;
        s0 = t0;
        s1 = t1;
        result.frames_.push_back(Frame{page, commit, at + kFrameHeader});
        if (commit != 0) {
            // committed_ counts the frames up to and including this commit frame; frames after it
            // stay outside the count until a later commit.
            result.committed_ = result.frames_.size();
            result.committedPages_ = commit;
        }
    }
    return result;
}
