// The write-ahead log reader and the page versions over fuzzed bytes: the input's first two
// bytes give the length of a database file that follows them, the rest is its log. The log's
// frames and commits are read, then the older page images the log supersedes, each read whole.

#include "carving/PageVersions.h"
#include "carving/WriteAheadLog.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class MemoryReader : public RandomAccessReader {
public:
    MemoryReader(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const override {
        if (offset >= bytes_.size()) return 0;
        const std::size_t take = std::min<std::size_t>(length, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, take);
        return static_cast<std::int64_t>(take);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = std::min<std::size_t>((std::size_t{data[0]} << 8 | data[1]) * 16, size - 2);
    auto database = std::make_shared<MemoryReader>(data + 2, split);
    auto log = std::make_shared<MemoryReader>(data + 2 + split, size - 2 - split);

    const WriteAheadLog wal = WriteAheadLog::Read(*log);
    if (wal.committedFrames() > wal.frames().size()) std::abort();
    for (const auto& frame : wal.frames())
        if (frame.page == 0 || frame.imageOffset + wal.pageSize() > log->size()) std::abort();

    if (const auto versions = PageVersions::Read(database, log)) {
        std::vector<std::uint8_t> image(versions->pageSize());
        for (const auto& version : versions->versions()) versions->read(version, image.data());
    }
    return 0;
}
