/*
 * Reads property lists through libplist. PropertyListFile checks a file's size, parses it with
 * PropertyListReader and keeps the root only when it is a dictionary. PlistDictionary gives typed
 * lookups by key on a dictionary node: each lookup answers none, or an empty vector, when the key
 * is absent or holds another type, so callers need no type checks of their own. PlistDictionary
 * wraps node pointers into the tree, while the root itself is released through PropertyListFile's
 * Free, which calls plist_free.
 */
#include "common/PropertyList.h"

#include "common/FileUtils.h"
#include "common/Log.h"
#include "common/PropertyListReader.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    // compare clamps the count at the end of text, so a prefix that runs past the end compares
    // unequal; at must not exceed text.size(), or compare throws.
    return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

OptString PlistDictionary::string(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    // The library's length is used rather than a search for a terminator.
    const char* text = plist_get_string_ptr(value, &length);
    if (!text) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<bool> PlistDictionary::boolean(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_BOOLEAN) return std::nullopt;
    std::uint8_t flag = 0;
    // Any nonzero byte counts as true.
    plist_get_bool_val(value, &flag);
    return flag != 0;
}

std::optional<double> PlistDictionary::appleSeconds(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_DATE) return std::nullopt;
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
    plist_get_date_val(value, &seconds, &micros);
    // A value at either 32-bit extreme is taken as out of range and read again from the binary
    // form below.
    if (seconds != std::numeric_limits<std::int32_t>::min() && seconds != std::numeric_limits<std::int32_t>::max())
        return static_cast<double>(seconds) + static_cast<double>(micros) / 1e6;
    // A date beyond the library's 32-bit seconds (before 1932, after 2069): the double it keeps,
    // as its binary form writes it (the one object after "bplist00": marker 0x33, 8 bytes).
    char* binary = nullptr;
    std::uint32_t length = 0;
    // The node is serialised alone, so its object directly follows the 8-byte header; 17 bytes is
    // the header, the marker and the eight bytes of the double.
    plist_to_bin(value, &binary, &length);
    std::optional<double> exact;
    if (binary && length >= 17 && static_cast<unsigned char>(binary[8]) == 0x33) {
        std::uint64_t bits = 0;
        // The double is stored big-endian, so it is assembled most significant byte first before
        // its bits are copied into a double.
        for (int k = 0; k < 8; ++k) bits = bits << 8 | static_cast<unsigned char>(binary[9 + k]);
        double date = 0;
        std::memcpy(&date, &bits, sizeof date);
        exact = date;
    }
    // Freed on every path, including when the binary form is not as expected and none is answered.
    std::free(binary);
    return exact;
}

std::optional<std::int64_t> PlistDictionary::integer(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
    // The library keeps every integer in 64 bits; negative ones read back as they were.
    std::uint64_t number = 0;
    plist_get_uint_val(value, &number);
    // Example: a stored -1 reads back as 0xFFFFFFFFFFFFFFFF and casts to -1.
    return static_cast<std::int64_t>(number);
}

std::optional<double> PlistDictionary::real(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value) return std::nullopt;
    if (plist_get_node_type(value) == PLIST_REAL) {
        double number = 0;
        plist_get_real_val(value, &number);
        return number;
    }
    // An integer under the key is also accepted and widened, so 3 and 3.0 both read as 3.0.
    if (const auto whole = integer(key)) return static_cast<double>(*whole);
    return std::nullopt;
}

std::vector<PlistDictionary> PlistDictionary::dictionaries(const char* key) const {
    std::vector<PlistDictionary> result;
    plist_t array = plist_dict_get_item(node_, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) return result;
    const std::uint32_t size = plist_array_get_size(array);
    for (std::uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(array, i);
        // Items of other types are skipped rather than failed on, so the result may be shorter
        // than the array.
        if (item && plist_get_node_type(item) == PLIST_DICT) result.push_back(PlistDictionary(item));
    }
    return result;
}

std::vector<std::string> PlistDictionary::strings(const char* key) const {
    std::vector<std::string> result;
    plist_t array = plist_dict_get_item(node_, key);
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) return result;
    const std::uint32_t size = plist_array_get_size(array);
    for (std::uint32_t i = 0; i < size; ++i) {
        plist_t item = plist_array_get_item(array, i);
        if (!item || plist_get_node_type(item) != PLIST_STRING) continue;
        std::uint64_t length = 0;
        if (const char* text = plist_get_string_ptr(item, &length))
            result.emplace_back(text, static_cast<std::size_t>(length));
    }
    return result;
}

std::optional<Bytes> PlistDictionary::data(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_DATA) return std::nullopt;
    std::uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(value, &length);
    // A data node with no buffer reads as empty data, unlike a missing key, which reads as none.
    if (!bytes) return Bytes{};
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
    return Bytes(begin, begin + length);
}

std::vector<std::string> PlistDictionary::keys() const {
    std::vector<std::string> result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node_, &iter);
    if (!iter) return result;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // The walk ends when the library gives no key; each key it returns is freed after being
        // copied.
        plist_dict_next_item(node_, iter, &key, &value);
        if (!key) break;
        result.emplace_back(key);
        std::free(key);
    }
    std::free(iter);
    return result;
}

std::optional<PlistDictionary> PlistDictionary::dictionary(const char* key) const {
    plist_t value = plist_dict_get_item(node_, key);
    if (!value || plist_get_node_type(value) != PLIST_DICT) return std::nullopt;
    return PlistDictionary(value);
}

void PropertyListFile::Free::operator()(void* node) const {
    plist_free(node);
}

bool PropertyListFile::looksLikePropertyList(const std::string& path) {
    // 64 bytes is enough to hold the binary magic, or an XML start after some leading whitespace.
    const std::optional<Bytes> start = FileUtils::readStartofFile(path, 64);
    if (!start) return false;
    const std::string_view text(reinterpret_cast<const char*>(start->data()), start->size());
    // The binary magic must be at byte 0, while the XML forms may follow leading whitespace.
    if (StartsWith(text, 0, "bplist")) return true;
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos &&
           (StartsWith(text, first, "<?xml") || StartsWith(text, first, "<plist") ||
            StartsWith(text, first, "<!DOCTYPE plist"));
}

std::optional<PropertyListFile> PropertyListFile::read(const std::string& path) {
    // A missing file answers none with no log line from this function.
    if (!FileUtils::fileExistsAtPath(path)) return std::nullopt;
    // One byte more than allowed tells a file that is too large from one that fits exactly.
    const std::optional<Bytes> data =
        FileUtils::readStartofFile(path, static_cast<std::int32_t>(kMaxBytes + 1));
    if (!data) return std::nullopt;  // the reader has said why
    return fromBytes(*data, path);
}

std::optional<PropertyListFile> PropertyListFile::fromBytes(const Bytes& bytes, const std::string& what) {
    // Example: with a read of kMaxBytes + 1 bytes, a file of exactly kMaxBytes passes and any
    // larger file ends here.
    if (bytes.size() > kMaxBytes) {
        Log::Warning("property list " + what + " is too large to read");
        return std::nullopt;
    }
    if (bytes.empty()) {
        Log::Warning("property list " + what + " is empty");
        return std::nullopt;
    }
    Status read;
    // read carries the reader's message for the log line when no tree comes back.
    plist_t tree = PropertyListReader::Read(bytes.data(), bytes.size(), &read);
    if (!tree) {
        Log::Error("property list " + what + " cannot be read: " + read.message());
        return std::nullopt;
    }
    // Wrapped before the type check, so a tree of another type is released by the wrapper when the
    // early return destroys it.
    PropertyListFile file(tree);
    if (plist_get_node_type(tree) != PLIST_DICT) {
        Log::Warning("property list " + what + " holds no dictionary");
        return std::nullopt;
    }
    return file;
}
