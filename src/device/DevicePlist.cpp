/*
 * Implements PlistValue, which owns one libplist node alone. The raw-node constructor takes
 * ownership, the destructor frees the node, a copy duplicates the whole tree with plist_copy, and
 * moving or release() hands the node on. Readers check kind() first and answer none on a mismatch.
 * Dictionary and array lookups return copies, so a returned value never shares nodes with the tree
 * it came from. set and append release the child into the parent, and parsing goes through
 * PropertyListReader rather than libplist's parsers.
 */
#include "device/DevicePlist.h"

#include "common/PropertyListReader.h"

#include <plist/plist.h>

#include <cstdlib>
#include <utility>

namespace {

// Apple dates count from 2001-01-01; libplist stores them that way.
constexpr std::int64_t kAppleEpochOffset = 978307200;

}  // namespace

// A null node copies to null; otherwise the whole subtree is duplicated, so the two objects never
// share nodes.
PlistValue::PlistValue(const PlistValue& other)
    : node_(other.node_ ? plist_copy(static_cast<plist_t>(other.node_)) : nullptr) {}

// Because the argument is taken by value, this one operator serves as both copy and move
// assignment. The old node leaves with `other` and is freed by its destructor.
PlistValue& PlistValue::operator=(PlistValue other) noexcept {
    std::swap(node_, other.node_);
    return *this;
}

PlistValue::~PlistValue() {
    if (node_) plist_free(static_cast<plist_t>(node_));
}

// After release the caller must free the node, and this object reads as none.
void* PlistValue::release() {
    void* node = node_;
    node_ = nullptr;
    return node;
}

PlistValue PlistValue::dictionary() {
    return PlistValue(plist_new_dict());
}
PlistValue PlistValue::array() {
    return PlistValue(plist_new_array());
}
PlistValue PlistValue::string(const std::string& text) {
    return PlistValue(plist_new_string(text.c_str()));
}
PlistValue PlistValue::integer(std::int64_t value) {
    // Stored as libplist's unsigned integer. A negative value keeps its two's-complement bit
    // pattern, and asInteger casts it back, so -1 is read back as -1.
    return PlistValue(plist_new_uint(static_cast<std::uint64_t>(value)));
}
PlistValue PlistValue::boolean(bool value) {
    return PlistValue(plist_new_bool(value ? 1 : 0));
}
PlistValue PlistValue::data(const std::vector<std::uint8_t>& bytes) {
    return PlistValue(
        plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
PlistValue PlistValue::date(std::int64_t unixSeconds) {
    // libplist counts seconds from 2001-01-01, so the offset is subtracted. Example: Unix time
    // 978307260 is stored as 60.
    return PlistValue(plist_new_date(static_cast<std::int32_t>(unixSeconds - kAppleEpochOffset), 0));
}

PlistValue PlistValue::parse(const char* bytes, std::size_t size, Status* status) {
    Status read;
    // The reader's own message survives only inside the Corruption text; without `status` the
    // reason is dropped.
    plist_t node = PropertyListReader::Read(bytes, size, &read);
    if (status)
        *status = node ? Status::OK() : Status::Corruption("no property list: " + read.message());
    return node ? PlistValue(node) : PlistValue();
}

PlistValue::Kind PlistValue::kind() const {
    if (!node_) return Kind::None;
    // Integers exist only as PLIST_UINT here, so that type alone maps to Integer; any libplist
    // type not listed becomes Other.
    switch (plist_get_node_type(static_cast<plist_t>(node_))) {
        case PLIST_BOOLEAN:
            return Kind::Boolean;
        case PLIST_UINT:
            return Kind::Integer;
        case PLIST_REAL:
            return Kind::Real;
        case PLIST_STRING:
            return Kind::String;
        case PLIST_ARRAY:
            return Kind::Array;
        case PLIST_DICT:
            return Kind::Dictionary;
        case PLIST_DATE:
            return Kind::Date;
        case PLIST_DATA:
            return Kind::Data;
        default:
            return Kind::Other;
    }
}

std::optional<std::string> PlistValue::asString() const {
    if (kind() != Kind::String) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(static_cast<plist_t>(node_), &text);
    // A string node without text reads as an empty string, not as none.
    if (!text) return std::string();
    std::string result(text);
    // libplist returns a malloc'd copy of the text, so it is freed once it has been copied.
    std::free(text);
    return result;
}

std::optional<std::int64_t> PlistValue::asInteger() const {
    if (kind() != Kind::Integer) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(static_cast<plist_t>(node_), &value);
    return static_cast<std::int64_t>(value);
}

std::optional<bool> PlistValue::asBoolean() const {
    if (kind() != Kind::Boolean) return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(static_cast<plist_t>(node_), &value);
    return value != 0;
}

std::optional<std::vector<std::uint8_t>> PlistValue::asData() const {
    if (kind() != Kind::Data) return std::nullopt;
    char* bytes = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(static_cast<plist_t>(node_), &bytes, &length);
    std::vector<std::uint8_t> result;
    // A data node without bytes gives an empty vector, not none; free(nullptr) below does nothing.
    if (bytes) result.assign(bytes, bytes + length);
    std::free(bytes);
    return result;
}

std::optional<std::string> PlistValue::asText() const {
    switch (kind()) {
        case Kind::String:
            return asString();
        case Kind::Integer:
            // The kind checked by the switch guarantees these optionals hold a value before they
            // are dereferenced.
            return std::to_string(*asInteger());
        case Kind::Boolean:
            return std::string(*asBoolean() ? "true" : "false");
        case Kind::Real: {
            double value = 0;
            plist_get_real_val(static_cast<plist_t>(node_), &value);
            // std::to_string writes six decimals, so 1.5 becomes "1.500000".
            return std::to_string(value);
        }
        default:
            return std::nullopt;
    }
}

PlistValue PlistValue::get(const std::string& key) const {
    if (kind() != Kind::Dictionary) return {};
    plist_t item = plist_dict_get_item(static_cast<plist_t>(node_), key.c_str());
    // The entry is copied, so the result owns its node and stays valid after this dictionary
    // changes or is destroyed.
    return item ? PlistValue(plist_copy(item)) : PlistValue();
}

bool PlistValue::has(const std::string& key) const {
    return kind() == Kind::Dictionary &&
           plist_dict_get_item(static_cast<plist_t>(node_), key.c_str()) != nullptr;
}

std::vector<std::string> PlistValue::keys() const {
    std::vector<std::string> result;
    if (kind() != Kind::Dictionary) return result;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(static_cast<plist_t>(node_), &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        // A null key marks the end of the iteration. Each key is a malloc'd copy, freed once it
        // has been stored.
        plist_dict_next_item(static_cast<plist_t>(node_), iter, &key, &value);
        if (!key) break;
        result.emplace_back(key);
        std::free(key);
    }
    std::free(iter);
    return result;
}

PlistValue& PlistValue::set(const std::string& key, PlistValue value) {
    // A none value or a non-dictionary target leaves this unchanged, and the value is freed with
    // its temporary. An existing key is replaced by the new node.
    if (kind() == Kind::Dictionary && value)
        plist_dict_set_item(static_cast<plist_t>(node_), key.c_str(),
                            static_cast<plist_t>(value.release()));
    return *this;
}

std::size_t PlistValue::size() const {
    if (kind() == Kind::Array) return plist_array_get_size(static_cast<plist_t>(node_));
    if (kind() == Kind::Dictionary) return plist_dict_get_size(static_cast<plist_t>(node_));
    return 0;
}

PlistValue PlistValue::at(std::size_t index) const {
    // A non-array or an index past the end gives none without calling into libplist.
    if (kind() != Kind::Array || index >= size()) return {};
    plist_t item = plist_array_get_item(static_cast<plist_t>(node_), static_cast<std::uint32_t>(index));
    return item ? PlistValue(plist_copy(item)) : PlistValue();
}

PlistValue& PlistValue::append(PlistValue value) {
    // As with set: a none value or a non-array target changes nothing, and otherwise the array
    // takes the node.
    if (kind() == Kind::Array && value)
        plist_array_append_item(static_cast<plist_t>(node_), static_cast<plist_t>(value.release()));
    return *this;
}

std::string PlistValue::toXml() const {
    if (!node_) return {};
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node_), &xml, &length);
    // The reported length is used instead of relying on a terminating NUL; a failed conversion
    // gives an empty string, which senders treat as failure.
    std::string result = xml ? std::string(xml, length) : std::string();
    std::free(xml);
    return result;
}
