/*
 * Bounds-checked readers for the bytes of a database page: big-endian 16-bit fields, freeblock
 * heads and bodies, varints, little-endian doubles and UTF-16 text. Offsets are checked before any
 * read, and each reader answers std::nullopt, -1 or false rather than read past its view. The
 * freeblock readers build on the 16-bit reader, and the varint readers all end in ReadVarint,
 * which takes an end pointer so it stops at the view's end.
 */
#include "carving/SQLiteUtils.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
bool Inside(ByteView data, std::int64_t offset, std::int64_t width) {
    // Compares width with the room left after offset instead of adding the two, so no sum can
    // overflow: with a 10-byte view, offset 8 and width 2 pass, offset 9 and width 2 fail, and
    // offset 10 with width 0 passes.
    return offset >= 0 && width >= 0 && offset <= static_cast<std::int64_t>(data.size()) &&
           width <= static_cast<std::int64_t>(data.size()) - offset;
}
}  // namespace

std::optional<std::int32_t> SQLiteUtils::convertToint16fromData(ByteView data,
                                                                std::int64_t location) {
    if (!Inside(data, location, 2)) return std::nullopt;
    return static_cast<std::int32_t>(ReadBigEndian16(data.data() + location));
}

std::optional<std::int32_t> SQLiteUtils::NextFreeblockOffset(ByteView data, std::int64_t offset) {
    return convertToint16fromData(data, offset);
}

std::optional<std::int32_t> SQLiteUtils::FreeblockSize(ByteView data, std::int64_t offset) {
    // Keeps offset + 2 from overflowing; the size field is the second 16-bit word of the freeblock
    // head.
    if (offset > INT64_MAX - 2) return std::nullopt;
    return convertToint16fromData(data, offset + 2);
}

std::optional<ByteView> SQLiteUtils::FreeblockData(ByteView data, std::int64_t offset) {
    const auto size = FreeblockSize(data, offset);
    // The size counts from offset, so the span is the whole freeblock, head included; a size that
    // reaches past the view gives nothing.
    if (!size || !Inside(data, offset, *size)) return std::nullopt;
    return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(*size));
}

Bytes SQLiteUtils::reverseData(ByteView data) { return Bytes(data.rbegin(), data.rend()); }

std::optional<varInt> SQLiteUtils::convertRealVarintToIntfromByteArray(ByteView data,
                                                                       std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(data.size())) return std::nullopt;
    std::uint64_t value = 0;
    // ReadVarint is bounded by the view's end, so a varint cut off there yields length 0 and no
    // value.
    const int length = ReadVarint(data.data() + index, data.data() + data.size(), value);
    if (length == 0) return std::nullopt;
    return varInt{static_cast<std::int64_t>(value), length};
}

std::optional<varInt> SQLiteUtils::convertVarintToIntfromByteArray(ByteView data,
                                                                   std::int64_t fromIndex) {
    constexpr std::int64_t kWindow = 9;
    if (!Inside(data, fromIndex, kWindow)) return std::nullopt;
    return convertRealVarintToIntfromByteArray(
        data.subspan(static_cast<std::size_t>(fromIndex), kWindow), 0);
}

std::uint64_t decodeVarint(const std::uint8_t* bytes, std::size_t length) {
    length %= 256;
    if (!bytes || length == 0) return 0;
    std::uint64_t value = 0;
    if (ReadVarint(bytes, bytes + length, value) > 0) return value;
    // The bytes end inside the varint: what they gave.
    for (std::size_t i = 0; i < length && i < 8; ++i) value = (value << 7) | (bytes[i] & 0x7F);
    return value;
}

int dataUtils::getBytefromData(ByteView data, std::uint64_t location) {
    // -1 cannot be confused with a byte, which comes back as 0 to 255.
    return location < data.size() ? data[location] : -1;
}

int dataUtils::indexOfCharinData(ByteView data, std::uint8_t character) {
    const auto it = std::find(data.begin(), data.end(), character);
    return it == data.end() ? -1 : static_cast<int>(it - data.begin());
}

std::optional<double> dataUtils::ConvertNSDataToDouble(ByteView data) {
    if (data.size() != sizeof(double)) return std::nullopt;
    std::uint64_t bits = 0;
    // data[7] ends up highest and data[0] lowest, so the bytes are read little-endian whatever the
    // host: 00 00 00 00 00 00 F0 3F gives bits 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[static_cast<std::size_t>(i)];
    return std::bit_cast<double>(bits);
}

bool DecodeUtf16Text(ByteView bytes, bool littleEndian, std::string& out) {
    out.clear();
    // Each 2-byte unit yields at most 3 UTF-8 bytes and each 4-byte surrogate pair 4, so one and a
    // half times the input is enough.
    out.reserve(bytes.size() + bytes.size() / 2);
    bool whole = bytes.size() % 2 == 0;
    const auto unit = [&](std::size_t at) -> std::uint32_t {
        return littleEndian ? (std::uint32_t{bytes[at + 1]} << 8) | bytes[at]
                            : (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
    };
    // The test at + 1 < size stops before a lone last byte, which is dropped.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        if (code >= 0xD800 && code <= 0xDBFF && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) <= 0xDFFF) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units
            // are consumed.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
            whole = false;
        }
        // UTF-8 by code point range: U+00E9 becomes C3 A9, and U+1F600 takes the four-byte branch.
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return whole;
}
