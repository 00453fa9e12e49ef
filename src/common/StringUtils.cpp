/*
 * Formats, cleans and converts text for display and matching. Labels, phone numbers, byte sizes
 * and URLs are reduced by erasing fixed substrings, while positions and hex dumps work on UTF-16
 * units through ICU. Two free functions repair ill-formed UTF-8 and lower-case text. EraseAll is
 * the shared helper behind the label, phone and URL cleaners. Nothing keeps state between calls
 * except LowerText, which holds one ICU case map per thread for non-ASCII text.
 */
#include "common/StringUtils.h"

#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

void EraseAll(std::string& text, std::string_view what) {
    // Erases every occurrence, searching on from the point of each removal, so text before that
    // point is not searched again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

}  // namespace

std::string StringUtils::FormatAbMultiValueLabel(const OptString& label) {
    if (IsNullOrEmpty(label)) return "Other";
    std::string plain = *label;
    // Trace: "_$!<Mobile>!$_" loses ">!$_" to give "_$!<Mobile", then "_$!<" to give "Mobile"; the
    // markers are erased wherever else they stand too.
    EraseAll(plain, ">!$_");
    EraseAll(plain, "_$!<");
    return plain;
}

std::string StringUtils::RemoveSpacesAndPhoneBracketZeros(const OptString& number) {
    if (IsNullOrEmpty(number)) return "";
    std::string digits = RemoveSpaces(*number);
    // Trace: "+12 (0)34 5" becomes "+12(0)345" and then "+12345"; its first character is "+", so
    // no zero is dropped below.
    EraseAll(digits, "(0)");
    // A national number's trunk zero; international forms have lost it with "(0)".
    if (!digits.empty() && digits.front() == '0') digits.erase(0, 1);
    return digits;
}

std::string StringUtils::RemoveSpaces(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

OptString StringUtils::BytesToString(std::int64_t bytes) {
    constexpr std::int64_t kKB = 1024, kMB = 1048576, kGB = 1073741824;
    // The largest size shown, a little under 1024 GB.
    constexpr std::int64_t kLimit = 1099511600000;
    // Each unit is a whole division rounded down: 1536 bytes give "1KB", 1048575 give "1023KB".
    if (bytes < kKB) return std::to_string(bytes) + "B";
    if (bytes < kMB) return std::to_string(bytes / kKB) + "KB";
    if (bytes < kGB) return std::to_string(bytes / kMB) + "MB";
    if (bytes < kLimit) return std::to_string(bytes / kGB) + "GB";
    return std::nullopt;
}

OptString StringUtils::ClearUrl(const OptString& url) {
    if (!url) return std::nullopt;
    std::string bare = *url;
    // Both schemes are erased wherever they stand, not only at the start.
    EraseAll(bare, "http://");
    EraseAll(bare, "https://");
    // The slash is looked for before the query mark, so "a.com?q=/x" is cut to "a.com?q=".
    if (const auto slash = bare.find('/'); slash != std::string::npos) return bare.substr(0, slash);
    if (const auto query = bare.find('?'); query != std::string::npos) return bare.substr(0, query);
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(bare);
    constexpr int32_t kShortLength = 15;
    if (units.length() < kShortLength) return url;
    // Never cut a surrogate pair in two: that would leave half a character.
    int32_t cut = kShortLength;
    // When units 14 and 15 (counting from 0) form a pair, the cut moves to 14 and 14 units come
    // back. For a text of exactly 15 units, charAt past the end gives 0xFFFF, which is no trail
    // unit.
    if (U16_IS_TRAIL(units.charAt(cut)) && U16_IS_LEAD(units.charAt(cut - 1))) --cut;
    std::string out;
    return units.tempSubString(0, cut).toUTF8String(out);
}

std::string StringUtils::NullToEmpty(const OptString& text) {
    return text.value_or("");
}

bool StringUtils::IsNullOrEmpty(const OptString& text) {
    return !text || text->empty();
}

std::string StringUtils::ByteArrayToString(const Bytes& bytes) {
    return NSDataToHex(bytes);
}

OptString StringUtils::getStringFromObject(const ColumnValue& value) {
    return value.toText();
}

std::int64_t StringUtils::indexOf(const OptString& text, const OptString& toFind) {
    if (!text || IsNullOrEmpty(toFind)) return kNotFound;
    // Both texts become UTF-16 and the last match is taken: in "aXbX", "X" is found at 3.
    const int32_t at =
        icu::UnicodeString::fromUTF8(*text).lastIndexOf(icu::UnicodeString::fromUTF8(*toFind));
    return at < 0 ? kNotFound : at;
}

std::string StringUtils::stringToHex(const std::string& text) {
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
    std::string out;
    out.reserve(static_cast<std::size_t>(units.length()) * 2);
    char buffer[8];
    for (int32_t i = 0; i < units.length(); ++i) {
        // Units above 0xFF print as four digits: "é" gives "e9", "€" gives "20ac".
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(units.charAt(i)));
        out += buffer;
    }
    return out;
}

std::string NSDataToHex(const Bytes& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // Byte 0xA7 gives itoh(10) and then itoh(7): "A7".
        out.push_back(itoh(byte >> 4));
        out.push_back(itoh(byte & 0x0F));
    }
    return out;
}

char itoh(unsigned value) {
    const unsigned nibble = value & 0x0F;
    return static_cast<char>(nibble <= 9 ? '0' + nibble : 'A' + (nibble - 10));
}

std::string WellFormedUtf8(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const char* s = bytes.data();
    // Only the first INT32_MAX bytes are looked at, since U8_NEXT takes int32 indices; the result
    // never holds more than these.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(INT32_MAX)));
    std::string out;
    bool replaced = false;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one sequence and gives a negative c when that sequence is
        // ill-formed.
        U8_NEXT(s, i, length, c);
        // Nothing is copied until the first bad sequence; then the well-formed bytes before it are
        // copied once. Trace: "ab\xFFc" gives "ab", then U+FFFD, then "c".
        if (c < 0 && !replaced) {
            out.assign(bytes.substr(0, static_cast<std::size_t>(start)));
            replaced = true;
        }
        if (c < 0)
            out += kReplacement;
        else if (replaced)
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return replaced ? out : std::string(bytes.substr(0, static_cast<std::size_t>(length)));
}

std::string LowerText(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Any byte of 0x80 or more sends the whole text through ICU.
    if (ascii) {
        std::string lowered(text);
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lowered;
    }
    // Full case mapping straight on the UTF-8 bytes, with one case map per thread.
    thread_local struct CaseMap {
        UCaseMap* map = nullptr;
        CaseMap() {
            UErrorCode status = U_ZERO_ERROR;
            // When opening fails the map stays null, and every call on this thread takes the
            // UnicodeString path.
            map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
            if (U_FAILURE(status)) map = nullptr;
        }
        ~CaseMap() {
            if (map) ucasemap_close(map);
        }
    } caseMap;
    const auto length = static_cast<std::int32_t>(text.size());
    // The size bound keeps text.size() + 16, the buffer length passed to ICU, within int32.
    if (caseMap.map && text.size() < 0x3fffffff) {
        std::string lowered(text.size() + 16, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode status = U_ZERO_ERROR;
            const std::int32_t written = ucasemap_utf8ToLower(caseMap.map, lowered.data(),
                                                              static_cast<std::int32_t>(lowered.size()),
                                                              text.data(), length, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                // On overflow ICU reports the length it needs; the buffer takes that size and the
                // second attempt fills it. Any other failure, or a second overflow, falls through
                // to the UnicodeString path below.
                lowered.assign(static_cast<std::size_t>(written), '\0');
                continue;
            }
            if (U_FAILURE(status)) break;
            lowered.resize(static_cast<std::size_t>(written));
            return lowered;
        }
    }
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}
