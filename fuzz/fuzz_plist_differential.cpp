// The bounded property-list reader over fuzzed bytes, against libplist's own parser: every offset
// the reader takes from the bytes must stay inside them, a refusal says why, and where both
// accept the bytes, both trees are equal as the program reads them (types, values, keys in
// order). libplist parses only what the reader accepted, which is bounded in depth and size.
// This target links no device layer, so plist_from_memory here is libplist's own.

#include "common/PropertyListReader.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool Equal(plist_t ours, plist_t theirs) {
    const plist_type type = plist_get_node_type(ours);
    if (type != plist_get_node_type(theirs)) return false;
    switch (type) {
        case PLIST_BOOLEAN: {
            std::uint8_t a = 0, b = 0;
            plist_get_bool_val(ours, &a);
            plist_get_bool_val(theirs, &b);
            return a == b;
        }
        case PLIST_UINT: {
            std::uint64_t a = 0, b = 0;
            plist_get_uint_val(ours, &a);
            plist_get_uint_val(theirs, &b);
            return a == b;
        }
        case PLIST_UID: {
            std::uint64_t a = 0, b = 0;
            plist_get_uid_val(ours, &a);
            plist_get_uid_val(theirs, &b);
            return a == b;
        }
        case PLIST_REAL: {
            double a = 0, b = 0;
            plist_get_real_val(ours, &a);
            plist_get_real_val(theirs, &b);
            return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
        }
        case PLIST_DATE: {
            // libplist's own constructor keeps a date to the microsecond.
            std::int32_t as = 0, au = 0, bs = 0, bu = 0;
            plist_get_date_val(ours, &as, &au);
            plist_get_date_val(theirs, &bs, &bu);
            const auto micros = [](std::int32_t s, std::int32_t u) {
                // Beyond the 32-bit seconds (a date before 1932 or after 2069) both read back
                // the library's saturated values.
                return static_cast<std::int64_t>(s) * 1000000 + (s < 0 ? -static_cast<std::int64_t>(u) : u);
            };
            return std::llabs(micros(as, au) - micros(bs, bu)) <= 1;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t la = 0, lb = 0;
            const char* a = plist_get_string_ptr(ours, &la);
            const char* b = plist_get_string_ptr(theirs, &lb);
            return la == lb && std::memcmp(a, b, la) == 0;
        }
        case PLIST_DATA: {
            std::uint64_t la = 0, lb = 0;
            const char* a = plist_get_data_ptr(ours, &la);
            const char* b = plist_get_data_ptr(theirs, &lb);
            return la == lb && (la == 0 || std::memcmp(a, b, la) == 0);
        }
        case PLIST_ARRAY: {
            const std::uint32_t size = plist_array_get_size(ours);
            if (size != plist_array_get_size(theirs)) return false;
            for (std::uint32_t i = 0; i < size; ++i)
                if (!Equal(plist_array_get_item(ours, i), plist_array_get_item(theirs, i))) return false;
            return true;
        }
        case PLIST_DICT: {
            if (plist_dict_get_size(ours) != plist_dict_get_size(theirs)) return false;
            plist_dict_iter a = nullptr, b = nullptr;
            plist_dict_new_iter(ours, &a);
            plist_dict_new_iter(theirs, &b);
            bool equal = true;
            while (equal) {
                char* keyA = nullptr;
                char* keyB = nullptr;
                plist_t valueA = nullptr, valueB = nullptr;
                plist_dict_next_item(ours, a, &keyA, &valueA);
                plist_dict_next_item(theirs, b, &keyB, &valueB);
                const bool done = !keyA || !keyB;
                equal = (keyA == nullptr) == (keyB == nullptr) &&
                        (done || (std::strcmp(keyA, keyB) == 0 && Equal(valueA, valueB)));
                std::free(keyA);
                std::free(keyB);
                if (done) break;
            }
            std::free(a);
            std::free(b);
            return equal;
        }
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Status read;
    plist_t ours = PropertyListReader::Read(data, size, &read);
    // A refusal always says why.
    if (!ours && (read.ok() || read.message().empty())) std::abort();
    if (!ours || size > UINT32_MAX) return 0;
    plist_t theirs = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size), &theirs);
    if (theirs && !Equal(ours, theirs)) std::abort();
    plist_free(theirs);
    plist_free(ours);
    return 0;
}
