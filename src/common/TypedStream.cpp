#include "common/TypedStream.h"

#include "common/StringUtils.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace {

// A typedstream starts with its streamer version (4), the signature's length (11) and the
// signature itself, then the system version as a two-byte integer.
constexpr std::array<std::uint8_t, 13> kHeader = {0x04, 0x0B, 's', 't', 'r', 'e', 'a', 'm',
                                                  't',  'y',  'p', 'e', 'd'};

// Integer tags of the format: a byte of its own below 0x80, else a tag saying what follows.
constexpr std::uint8_t kInt16Tag = 0x81;
constexpr std::uint8_t kInt32Tag = 0x82;
constexpr std::uint8_t kNewTag = 0x84;

// The type of an NSString's contents: "+", its UTF-8 bytes with their count.
constexpr std::array<std::uint8_t, 3> kUtf8BytesType = {kNewTag, 0x01, '+'};

// How far past the string's class name its contents may start: the class chain
// (NSMutableString, NSString, NSObject) and their versions take a few dozen bytes.
constexpr std::size_t kContentsWindow = 256;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }
    void seek(std::size_t position) { position_ = std::min(position, bytes_.size()); }
    std::size_t left() const { return bytes_.size() - position_; }

    // A typedstream integer (a byte, or a tag and two or four little-endian bytes).
    std::optional<std::int64_t> integer() {
        if (left() < 1) return std::nullopt;
        const std::uint8_t tag = bytes_[position_++];
        if (tag < 0x80) return tag;
        std::size_t width = 0;
        if (tag == kInt16Tag) width = 2;
        else if (tag == kInt32Tag) width = 4;
        else return std::nullopt;
        if (left() < width) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint32_t>(bytes_[position_ + i]) << (8 * i);
        position_ += width;
        if (width == 2) return static_cast<std::int16_t>(value);
        return static_cast<std::int32_t>(value);
    }

    // The position of the first occurrence of the pattern in [from, to), if any.
    std::optional<std::size_t> find(std::span<const std::uint8_t> pattern, std::size_t from,
                                    std::size_t to) const {
        to = std::min(to, bytes_.size());
        if (from >= to || pattern.size() > to - from) return std::nullopt;
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = bytes_.begin() + static_cast<std::ptrdiff_t>(to);
        const auto hit = std::search(begin, end, pattern.begin(), pattern.end());
        if (hit == end) return std::nullopt;
        return static_cast<std::size_t>(hit - bytes_.begin());
    }

    std::span<const std::uint8_t> take(std::size_t n) {
        const auto part = bytes_.subspan(position_, n);
        position_ += n;
        return part;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Where the class name stands as a new shared string (its tag, its length, its letters).
std::optional<std::size_t> ClassNameEnd(const Reader& reader, std::string_view name) {
    std::vector<std::uint8_t> pattern{kNewTag, static_cast<std::uint8_t>(name.size())};
    pattern.insert(pattern.end(), name.begin(), name.end());
    const auto at = reader.find(pattern, kHeader.size(), SIZE_MAX);
    if (!at) return std::nullopt;
    return *at + pattern.size();
}

}  // namespace

namespace TypedStream {

std::optional<std::string> AttributedBodyText(std::span<const std::uint8_t> blob) {
    if (blob.size() < kHeader.size() || !std::equal(kHeader.begin(), kHeader.end(), blob.begin()))
        return std::nullopt;
    Reader reader(blob);
    reader.seek(kHeader.size());
    if (!reader.integer()) return std::nullopt;  // the system version

    // The attributed string's own string: an NSString (or NSMutableString), whose contents
    // follow its class chain as UTF-8 bytes of type "+".
    std::optional<std::size_t> classEnd = ClassNameEnd(reader, "NSString");
    if (const auto mutableEnd = ClassNameEnd(reader, "NSMutableString"))
        if (!classEnd || *mutableEnd < *classEnd) classEnd = mutableEnd;
    if (!classEnd) return std::nullopt;
    const auto contents = reader.find(kUtf8BytesType, *classEnd, *classEnd + kContentsWindow);
    if (!contents) return std::nullopt;
    reader.seek(*contents + kUtf8BytesType.size());
    const auto length = reader.integer();
    if (!length || *length < 0 || static_cast<std::uint64_t>(*length) > reader.left())
        return std::nullopt;
    const auto bytes = reader.take(static_cast<std::size_t>(*length));
    return WellFormedUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace TypedStream
