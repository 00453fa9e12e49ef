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

// The bytes one code unit of a text takes in a file of that encoding: 2 in UTF-16, else 1.
inline std::int64_t UnitBytes(std::uint32_t encoding) {
    return IsUtf16Encoding(encoding) ? 2 : 1;
}

// The serial type of a text of that many ASCII characters in a file of that encoding.
inline std::int64_t AsciiTextType(std::int64_t characters, std::uint32_t encoding) {
    return 13 + 2 * characters * UnitBytes(encoding);
}

// The code unit of a text at offset in a file of that encoding: the byte in UTF-8, the 16-bit
// unit in the file's byte order in UTF-16; 0 where it does not lie wholly inside the data.
std::uint32_t CodeUnitAt(FileBytes file, std::int64_t offset, std::uint32_t encoding);

// The first place from `at` on, past zero bytes, where a text whose first character is ASCII
// can begin in a file of that encoding: past the zero bytes in UTF-8 and UTF-16le, and in
// UTF-16be up to the zero byte right before the first one that is not (the character's high
// byte). Never past the end of the data.
std::int64_t PastZeros(FileBytes file, std::int64_t at, std::uint32_t encoding);

// A text value's bytes as the file of that encoding keeps them, as UTF-8: in a UTF-8 file the
// bytes themselves where they are well-formed UTF-8; in a UTF-16 one their code units, through
// the carving layer's UTF-16 reader. None for bytes that are no such text (an odd byte count or
// a surrogate without its partner in UTF-16).
OptString FileText(std::string_view bytes, std::uint32_t encoding);

// A text cut out by a byte pattern: in a file that keeps its texts in UTF-16 its code units (see
// FileText), else ISO-2022-JP (plain ASCII as it is).
OptString FileTextOrIso2022Jp(Iso2022JpText& japanese, std::string_view bytes, std::uint32_t encoding);

// A UTF-16 text value's bytes (in the byte order of the encoding) as UTF-8, with U+FFFD for a
// surrogate without its partner and a last odd byte dropped: what can be shown of bytes that are
// no whole text.
std::string Utf16OrReplacement(std::string_view bytes, std::uint32_t encoding);
