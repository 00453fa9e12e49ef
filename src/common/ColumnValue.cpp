/*
 * Reads and refills the value held in ColumnValue's variant. The getters convert between integer
 * and double, toText renders any non-NULL value as a string, and the assign methods reuse the
 * buffer of a text or blob already held.
 */
#include "common/ColumnValue.h"

#include <charconv>
#include <cmath>

std::int64_t ColumnValue::asInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    if (const auto* d = std::get_if<double>(&value_)) {
        // Out-of-range doubles (and NaN) would be undefined behaviour in a plain cast.
        if (!std::isfinite(*d)) return 0;
        // The bound is 2^63, the first double past INT64_MAX, so larger values saturate: 1e19
        // gives INT64_MAX instead of an undefined cast.
        if (*d >= 9.2233720368547758e18) return INT64_MAX;
        if (*d <= -9.2233720368547758e18) return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    return 0;
}

double ColumnValue::asDouble() const {
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&value_)) return *d;
    return 0.0;
}

OptString ColumnValue::toText() const {
    if (const auto* s = std::get_if<std::string>(&value_)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&value_)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value_)) {
        char buf[64];
        // Sixty-four chars leave room for any double in shortest form; 2.5 becomes "2.5", 3.0
        // becomes "3".
        auto res = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, res.ptr);
    }
    if (const auto* b = std::get_if<Bytes>(&value_)) return std::string(b->begin(), b->end());
    return std::nullopt;
}

void ColumnValue::assignText(const std::uint8_t* bytes, std::size_t size) {
    const char* chars = reinterpret_cast<const char*>(bytes);
    // Assigning into the held string keeps its capacity; emplace allocates only when the variant
    // held another type.
    if (auto* text = std::get_if<std::string>(&value_))
        text->assign(chars, size);
    else
        value_.emplace<std::string>(chars, size);
}

void ColumnValue::assignBlob(const std::uint8_t* bytes, std::size_t size) {
    if (auto* blob = std::get_if<Bytes>(&value_))
        blob->assign(bytes, bytes + size);
    else
        value_.emplace<Bytes>(bytes, bytes + size);
}
