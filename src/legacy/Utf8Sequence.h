#pragma once

#include <cstdint>
#include <optional>

// The well-formed UTF-8 sequence that begins at p (before end): its code point and its length in
// bytes. None where none begins there: a byte that begins no sequence, an overlong form, a
// surrogate, a value past U+10FFFF, a sequence cut short by end.
struct Utf8Sequence {
    std::uint32_t codePoint = 0;
    int length = 0;
};
std::optional<Utf8Sequence> Utf8SequenceAt(const unsigned char* p, const unsigned char* end);
