#pragma once

// Decoding the texts the older carving path takes from raw record bytes.

#include "common/Types.h"
#include "legacy/LegacyBytes.h"

#include <cstdint>
#include <string>
#include <string_view>

struct UConverter;

// ISO-2022-JP through ICU (plain ASCII passes unchanged), one converter reused for every text
// of a routine. Not shared between threads.
class Iso2022JpText {
public:
    enum class OnBadBytes {
        NoText,   // a sequence that does not decode gives no text
        Replace,  // it gives U+FFFD in its place
    };

    explicit Iso2022JpText(OnBadBytes onBadBytes = OnBadBytes::NoText);
    ~Iso2022JpText();
    Iso2022JpText(const Iso2022JpText&) = delete;
    Iso2022JpText& operator=(const Iso2022JpText&) = delete;

    // The bytes as UTF-8; none only in NoText mode (or for more than 2 GB of bytes).
    OptString decode(std::string_view bytes);

private:
    OnBadBytes onBadBytes_;
    UConverter* converter_ = nullptr;
};

// The bytes as they are when every one is ASCII; none when one is 0x80 or more.
OptString DecodeAscii(std::string_view bytes);

// The bytes as ASCII, each byte of 0x80 or more replaced by U+FFFD.
std::string AsciiOrReplacement(std::string_view bytes);

// Whether the bytes hold a control character other than a tab or a line break (NUL included):
// the bytes of no text.
bool HasControlBytes(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);

// The encoding a database file keeps its texts in: 1 UTF-8, 2 UTF-16le, 3 UTF-16be, as its header
// names it or, where the header is damaged, as page 1 spells the schema's statements (read by
// SQLiteHeader); 1 for bytes that are no database.
std::uint32_t TextEncodingOf(FileBytes file);

// Whether the file's texts are kept in UTF-16.
inline bool IsUtf16Encoding(std::uint32_t encoding) {
    return encoding == 2 || encoding == 3;
}

// A text value's bytes as the file of that encoding keeps them, as UTF-8: in a UTF-8 file the
// bytes themselves where they are well-formed UTF-8; in a UTF-16 one their code units, through
// the carving layer's UTF-16 reader. None for bytes that are no such text (an odd byte count or
// a surrogate without its partner in UTF-16).
OptString FileText(std::string_view bytes, std::uint32_t encoding);
