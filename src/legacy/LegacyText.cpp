/*
 * Turns raw record bytes into UTF-8 texts for the older carving path. The database's text encoding
 * (1 UTF-8, 2 UTF-16le, 3 UTF-16be) comes from its SQLite header, and the readers pick their
 * decoder by it. UTF-16 bytes go to the carving layer's reader, and UTF-8 bytes are checked by a
 * strict validator built on Utf8SequenceAt. Iso2022JpText keeps one ICU converter and resets it
 * before each text, so no text inherits state from the one before.
 */
#include "legacy/LegacyText.h"

#include "carving/SQLiteHeader.h"
#include "carving/SQLiteUtils.h"
#include "legacy/Utf8Sequence.h"

#include <algorithm>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// U+FFFD in UTF-8, put where bytes give no character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A UTF-16 text's bytes in the encoding's byte order, through the carving layer's reader.
bool DecodeUtf16(std::string_view bytes, std::uint32_t encoding, std::string& out) {
    // An encoding of 2 asks the reader for little-endian units; any other value is read as
    // big-endian.
    return DecodeUtf16Text(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), encoding == 2,
                           out);
}

}  // namespace

Iso2022JpText::Iso2022JpText(OnBadBytes onBadBytes) : onBadBytes_(onBadBytes) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open("ISO-2022-JP", &status);
    // On failure converter_ stays null, and decode then falls back to reading ASCII.
    if (U_FAILURE(status)) {
        if (converter_) ucnv_close(converter_);
        converter_ = nullptr;
        return;
    }
    // The stop callback makes a bad sequence fail the whole conversion; Replace mode keeps ICU's
    // default substitution instead.
    if (onBadBytes_ == OnBadBytes::NoText)
        ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
}

Iso2022JpText::~Iso2022JpText() {
    if (converter_) ucnv_close(converter_);
}

OptString Iso2022JpText::decode(std::string_view bytes) {
    const bool replace = onBadBytes_ == OnBadBytes::Replace;
    // ICU takes the length as a 32-bit int, so a longer input cannot be passed.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    if (!converter_) {
        // Without the converter only ASCII can be read.
        return replace ? OptString(AsciiOrReplacement(bytes)) : DecodeAscii(bytes);
    }
    // ISO-2022-JP switches character sets by escape sequences, and the reset drops any set left
    // selected by the previous text.
    ucnv_reset(converter_);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter_, status);
    // In Replace mode a failed conversion yields a single U+FFFD for the whole text, not one per
    // bad byte.
    if (U_FAILURE(status) || text.isBogus())
        return replace ? OptString(std::string(kReplacement)) : std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

OptString DecodeAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    return std::string(bytes);
}

std::string AsciiOrReplacement(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x80)
            text += c;
        else
            text += kReplacement;
    return text;
}

bool IsValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const std::optional<Utf8Sequence> sequence = Utf8SequenceAt(p, end);
        if (!sequence) return false;
        p += sequence->length;
    }
    return true;
}

std::optional<Utf8Sequence> Utf8SequenceAt(const unsigned char* p, const unsigned char* end) {
    if (p >= end) return std::nullopt;
    const unsigned char c = *p;
    if (c < 0x80) return Utf8Sequence{c, 1};
    int extra = 0;
    std::uint32_t min = 0;
    std::uint32_t value = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1, min = 0x80, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2, min = 0x800, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3, min = 0x10000, value = c & 0x07;
    } else {
        return std::nullopt;
    }
    // The continuation bytes must all lie before end; for example, E2 followed by only one byte
    // gives end - p = 2, which is not more than 2.
    if (end - p <= extra) return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below 0x800, so it is an overlong form; ED A0 80 gives
    // D800, a surrogate.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return Utf8Sequence{value, extra + 1};
}

bool HasControlBytes(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // For example, "a\tb" passes, while a 0x01 or a DEL byte counts as a control byte.
        return (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F;
    });
}

std::uint32_t TextEncodingOf(FileBytes file) {
    SQLiteHeader header;
    if (!header.ReadSQLiteDatabaseHeader(ByteView(file.data(), file.size())) || !header.isUsable()) return 1;
    return header.TextEncoding();
}

std::uint32_t CodeUnitAt(FileBytes file, std::int64_t offset, std::uint32_t encoding) {
    if (!IsUtf16Encoding(encoding)) return file[offset];
    if (!file.has(offset, 2)) return 0;
    const std::uint32_t first = file[offset];
    const std::uint32_t second = file[offset + 1];
    // For example, the bytes 41 00 read as 0x0041 in UTF-16le and 0x4100 in UTF-16be.
    return encoding == 2 ? (second << 8) | first : (first << 8) | second;
}

std::int64_t PastZeros(FileBytes file, std::int64_t at, std::uint32_t encoding) {
    // The byte of a character unit that holds an ASCII character's value.
    const std::int64_t low = encoding == 3 ? 1 : 0;
    while (at < file.length() && file.has(at + low, 1) && file[at + low] == 0) ++at;
    return at;
}

OptString FileText(std::string_view bytes, std::uint32_t encoding) {
    if (!IsUtf16Encoding(encoding)) {
        if (!IsValidUtf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    std::string text;
    if (!DecodeUtf16(bytes, encoding, text)) return std::nullopt;
    return text;
}

OptString FileTextOrIso2022Jp(Iso2022JpText& japanese, std::string_view bytes, std::uint32_t encoding) {
    // A UTF-8 file's bytes go through ISO-2022-JP, which passes plain ASCII unchanged.
    return IsUtf16Encoding(encoding) ? FileText(bytes, encoding) : japanese.decode(bytes);
}

std::string Utf16OrReplacement(std::string_view bytes, std::uint32_t encoding) {
    std::string text;
    // Its success flag is not needed: text is returned as the reader leaves it either way.
    DecodeUtf16(bytes, encoding, text);
    return text;
}
