#include "legacy/LegacyBytes.h"

#include "carving/BTreePage.h"
#include "carving/SQLiteHeader.h"
#include "common/RandomAccessReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

void MappedFile::release(std::size_t offset) const {
    // Memory that holds a reader's bytes has no file behind it to read them again from.
    if (filled_) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t whole = std::min(offset, size_) / page * page;
    if (address_ && whole > 0) ::madvise(address_, whole, MADV_DONTNEED);
}

MappedFile MappedFile::open(const std::string& path, Status* status) {
    const auto fail = [&](const std::string& why) {
        if (status) *status = Status::IOError(path + ": " + why);
        return MappedFile();
    };
    const auto empty = [&] {
        if (status) *status = Status::Corruption(path + ": empty");
        return MappedFile();
    };
    if (status) *status = Status::OK();
    if (const auto reader = ReaderFiles::find(path)) {
        // An encrypted backup's file: its plain bytes are read into memory of their own, never
        // onto the disk.
        if (reader->size() == 0) return empty();
        if (reader->size() > SIZE_MAX / 2) return fail("too large");
        const auto size = static_cast<std::size_t>(reader->size());
        void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED) return fail(std::strerror(errno));
        MappedFile file;
        file.address_ = address;
        file.size_ = size;
        file.filled_ = true;
        if (reader->readAt(0, static_cast<std::uint8_t*>(address), size) != static_cast<std::int64_t>(size))
            return fail("it cannot be read whole");
        ::mprotect(address, size, PROT_READ);
        return file;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int saved = errno;
        ::close(fd);
        return fail(std::strerror(saved));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (info.st_size <= 0) {
        ::close(fd);
        return empty();
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int saved = errno;
    ::close(fd);
    if (address == MAP_FAILED) return fail(std::strerror(saved));
    // The routines walk forward through the file.
    ::madvise(address, size, MADV_SEQUENTIAL);
    MappedFile file;
    file.address_ = address;
    file.size_ = size;
    return file;
}

MappedFile::~MappedFile() {
    if (address_) ::munmap(address_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)),
      filled_(std::exchange(other.filled_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (address_) ::munmap(address_, size_);
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
        filled_ = std::exchange(other.filled_, false);
    }
    return *this;
}

std::optional<Varint> ReadVarint(FileBytes bytes, std::int64_t offset) {
    Varint v;
    for (std::int32_t k = 0; k < 9; ++k) {
        if (!bytes.has(offset + k, 1)) return std::nullopt;
        const std::uint8_t b = bytes[offset + k];
        v.size = k + 1;
        if (k == 8) {
            v.value = static_cast<std::int64_t>((static_cast<std::uint64_t>(v.value) << 8) | b);
            return v;
        }
        v.value = static_cast<std::int64_t>((static_cast<std::uint64_t>(v.value) << 7) | (b & 0x7F));
        if ((b & 0x80) == 0) return v;
    }
    return v;
}

std::int64_t ContentLength(std::int64_t serialType) {
    static constexpr std::int64_t kIntegers[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (serialType < 0) return -1;
    if (serialType < 10) return kIntegers[serialType];
    if (serialType < 12) return -1;
    // A hostile header can hold a type of up to 2^63: no file holds a value of more than
    // 2^40 bytes, and a length kept to that leaves a record's sum of lengths far from overflow
    // (each such record then simply runs past the end of its file).
    constexpr std::int64_t kLongestValue = std::int64_t{1} << 40;
    return std::min((serialType - 12) / 2, kLongestValue);
}

std::optional<std::int64_t> IntegerOfType(FileBytes bytes, std::int64_t offset, std::int64_t serialType) {
    if (serialType == 8) return 0;
    if (serialType == 9) return 1;
    const std::int64_t length = ContentLength(serialType);
    if (serialType < 1 || serialType > 6 || !bytes.has(offset, length)) return std::nullopt;
    std::uint64_t value = bytes[offset] & 0x80 ? ~std::uint64_t{0} : 0;
    for (std::int64_t k = 0; k < length; ++k) value = (value << 8) | bytes[offset + k];
    return static_cast<std::int64_t>(value);
}

namespace {

// The most bytes a varint takes.
constexpr std::int64_t kLongestVarint = 9;

// The bytes the varint of a value takes.
std::int64_t VarintSize(std::int64_t value) {
    std::int64_t size = 1;
    for (auto rest = static_cast<std::uint64_t>(value) >> 7; rest != 0 && size < kLongestVarint; rest >>= 7) ++size;
    return size;
}

// The head of a table cell whose record header starts at headerStart: where its payload's length
// begins, and its row id (see ConfirmedRowId).
struct CellHead {
    std::int64_t start = 0;
    std::int64_t rowId = 0;
};

std::optional<CellHead> CellHeadBefore(FileBytes bytes, std::int64_t headerStart, std::int64_t payload) {
    // A varint's last byte has its top bit clear, the others set.
    const auto startOfVarintEndingAt = [&](std::int64_t end) {
        std::int64_t start = end - 1;
        while (start > 0 && end - start < 9 && (bytes[start - 1] & 0x80)) --start;
        return start;
    };
    const std::int64_t rowIdStart = startOfVarintEndingAt(headerStart);
    const auto rowId = ReadVarint(bytes, rowIdStart);
    if (rowIdStart < 1 || !rowId || rowIdStart + rowId->size != headerStart) return std::nullopt;
    const std::int64_t payloadStart = startOfVarintEndingAt(rowIdStart);
    const auto length = ReadVarint(bytes, payloadStart);
    if (payloadStart < 0 || !length || payloadStart + length->size != rowIdStart || length->value != payload)
        return std::nullopt;
    return CellHead{payloadStart, rowId->value};
}

}  // namespace

std::optional<std::int64_t> ConfirmedRowId(FileBytes bytes, std::int64_t headerStart, std::int64_t payload) {
    const auto head = CellHeadBefore(bytes, headerStart, payload);
    return head ? std::optional<std::int64_t>(head->rowId) : std::nullopt;
}

std::optional<std::int64_t> CellStartBefore(FileBytes bytes, std::int64_t firstType, std::int64_t headerLength,
                                            std::int64_t payload, std::int64_t pageSize) {
    const std::int64_t headerStart = firstType - 2;
    if (headerStart < 0 || headerLength < 2 || payload < headerLength) return std::nullopt;
    const bool nullLeft = bytes[firstType - 1] == 0;
    const bool lengthLeft = nullLeft && bytes[headerStart] == headerLength;
    if (lengthLeft)
        if (const auto head = CellHeadBefore(bytes, headerStart, payload)) return head->start;
    // The cell's bytes on its page: the whole payload, or the share a page keeps of one that
    // spills into overflow pages and the number of the first of them.
    std::int64_t cellEnd = headerStart + payload;
    // A page keeps at most its usable bytes (up to 255 fewer than its size) less 35 of a payload.
    if (pageSize > 0 && payload > pageSize - 35 - 255) {
        const PageLayout pages = PageLayoutOf(bytes);
        const std::int64_t local = BTreePage::LocalPayloadSize(BTreePage::Type::LeafTable,
                                                               static_cast<std::uint64_t>(payload),
                                                               pages.usable > 0 ? pages.usable : pageSize);
        if (local < payload) cellEnd = headerStart + local + 4;
    }
    // The head took the payload's length and what followed up to four bytes: part of the row id,
    // or all of it and the header's length, or the row id's NULL too. How many bytes it left
    // before the first serial type follows from the payload length's size (one byte below 128,
    // three from 16 KiB on) and the row id's: the row id's last bytes (the last with its top bit
    // clear, those before it with theirs set), the header's length and the NULL.
    const std::int64_t lengthBytes = VarintSize(payload);
    for (std::int64_t left = 0; left <= 2 + kLongestVarint; ++left) {
        const std::int64_t rowIdBytes = left + 2 - lengthBytes;
        const std::int64_t rowIdLeft = std::max<std::int64_t>(left - 2, 0);
        if (rowIdBytes < 1 || rowIdBytes > kLongestVarint || rowIdLeft > rowIdBytes) continue;
        if ((left >= 1 && !nullLeft) || (left >= 2 && !lengthLeft)) break;
        bool tail = true;
        for (std::int64_t k = 1; k <= rowIdLeft && tail; ++k)
            tail = ((bytes[headerStart - k] & 0x80) != 0) == (k > 1);
        if (!tail) break;
        const std::int64_t head = firstType - left - 4;
        if (head >= 0 && FreeBlockHeadAt(bytes, head, cellEnd, pageSize)) return head;
    }
    return std::nullopt;
}

bool FreeBlockHeadAt(FileBytes bytes, std::int64_t head, std::int64_t cellEnd, std::int64_t pageSize) {
    if (!bytes.has(head, 4)) return false;
    const std::int64_t next = (bytes[head] << 8) | bytes[head + 1];
    const std::int64_t size = (bytes[head + 2] << 8) | bytes[head + 3];
    if (size < 4 || size < cellEnd - head) return false;
    if (pageSize <= 0) return true;
    // Free blocks are chained in the order they lie on the page.
    const std::int64_t inPage = head % pageSize;
    return inPage + size <= pageSize && (next == 0 || (next >= inPage + size && next < pageSize));
}

std::int64_t PageNumberAt(FileBytes bytes, std::int64_t offset) {
    if (!bytes.has(offset, 4)) return 0;
    return static_cast<std::int64_t>(ReadBigEndian32(bytes.data() + offset));
}

PageLayout PageLayoutOf(FileBytes file) {
    SQLiteHeader header;
    if (!header.ReadSQLiteDatabaseHeader(ByteView(file.data(), file.size())) || !header.isUsable())
        return {};
    return {header.PageSize(), header.PageSize() - header.reservedSpace()};
}

std::optional<std::int64_t> RecordPayloadLength(FileBytes bytes, std::int64_t headerStart) {
    const auto headerLength = ReadVarint(bytes, headerStart);
    if (!headerLength || headerLength->value < headerLength->size || !bytes.has(headerStart, headerLength->value))
        return std::nullopt;
    std::int64_t payload = headerLength->value;
    for (std::int64_t at = headerStart + headerLength->size; at < headerStart + headerLength->value;) {
        const auto type = ReadVarint(bytes, at);
        if (!type || ContentLength(type->value) < 0) return std::nullopt;
        payload += ContentLength(type->value);
        at += type->size;
    }
    return payload;
}

namespace {

// Whether a whole cell begins at `at`: its payload's length and its row id, then a record header
// whose length and serial types give that payload's length.
bool CellBeginsAt(FileBytes bytes, std::int64_t at) {
    const auto payload = ReadVarint(bytes, at);
    if (!payload || payload->value <= 0) return false;
    const auto rowId = ReadVarint(bytes, at + payload->size);
    if (!rowId) return false;
    // A cell lies on one page (of at most 64 KiB), its header inside its payload.
    const std::int64_t headerStart = at + payload->size + rowId->size;
    const auto headerLength = ReadVarint(bytes, headerStart);
    if (!headerLength || headerLength->value > 65536 || headerLength->value > payload->value) return false;
    const auto length = RecordPayloadLength(bytes, headerStart);
    return length && *length == payload->value;
}

}  // namespace

bool EndsWhereARecordMust(FileBytes bytes, std::int64_t start, std::int64_t end, std::int64_t pageSize) {
    if (end > bytes.length() || (pageSize > 0 && end > (start / pageSize + 1) * pageSize)) return false;
    if (end == bytes.length() || (pageSize > 0 && end % pageSize == 0)) return true;
    if (bytes.matches(end, {0, 0, 0, 0})) return true;
    if (pageSize > 0 && FreeBlockHeadAt(bytes, end, end + 4, pageSize)) return true;
    return CellBeginsAt(bytes, end);
}
