/*
 * Shapes names and paths before they are written: separators and control bytes are replaced, names
 * are cut to a byte budget at UTF-8 boundaries while a short extension is kept, names are numbered
 * for duplicates, mkstemp patterns for hidden temporaries are formed, and paths are
 * percent-encoded. FitFileName, NumberedFileName and TemporaryPatternBeside share ExtensionStart
 * and Utf8Prefix, so they agree on what the extension is and where a name may be cut.
 */
#include "common/FileName.h"

namespace {

// Extensions longer than this are part of the name ("a.b very long tail" has none).
constexpr std::size_t kMaxExtensionBytes = 16;

// Where the extension starts (its "."), or the name's size when it has none.
std::size_t ExtensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot, as in ".profile", is no extension, nor is a tail of more than 16 bytes
    // counting its dot: "a.b very long tail" has its dot at 1 and 17 bytes from it.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes)
        return name.size();
    return dot;
}

}  // namespace

std::string MakeSafeFileName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass unchanged, so multi-byte UTF-8 characters survive.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    if (out.empty()) return "_";
    if (out.front() == '.') out.front() = '_';
    return out;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[cut] is the first byte left out. For "é" (C3 A9) with maxBytes 1, cut 1 finds A9 and
    // backs off to 0, giving an empty prefix.
    std::size_t cut = maxBytes;
    // Back off over continuation bytes to the start of the character that would be cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string FitFileName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    const std::size_t dot = ExtensionStart(name);
    const std::string_view extension = name.substr(dot);
    // When the extension alone fills the budget, the whole name is cut, extension included.
    if (extension.size() >= maxBytes) return std::string(Utf8Prefix(name, maxBytes));
    // Otherwise the stem gets what the extension leaves: "a very long name.csv" with 12 bytes
    // keeps an 8-byte stem, "a very l.csv".
    std::string fitted(Utf8Prefix(name.substr(0, dot), maxBytes - extension.size()));
    fitted += extension;
    return fitted;
}

std::string NumberedFileName(std::string_view name, int number, std::size_t maxBytes) {
    const std::size_t dot = ExtensionStart(name);
    const std::string suffix = " (" + std::to_string(number) + ")";
    const std::string_view extension = name.substr(dot);
    const std::size_t room = suffix.size() + extension.size();
    // The stem gets the room left after suffix and extension. If those alone pass maxBytes, the
    // stem becomes empty and FitFileName cuts the result.
    std::string numbered(Utf8Prefix(name.substr(0, dot), maxBytes > room ? maxBytes - room : 0));
    numbered += suffix;
    numbered += extension;
    return FitFileName(numbered, maxBytes);
}

std::string TemporaryPatternBeside(std::string_view target, std::string_view tag) {
    const std::size_t slash = target.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
    const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    // "." before the name, "." + tag + "-XXXXXX" after it.
    const std::size_t around = 1 + 1 + tag.size() + 7;
    std::string pattern(folder);
    pattern += '.';
    pattern += FitFileName(name, kMaxFileNameBytes > around ? kMaxFileNameBytes - around : 1);
    pattern += '.';
    pattern += tag;
    pattern += "-XXXXXX";
    return pattern;
}

std::string PercentEncodedPath(std::string_view path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High nibble then low, in upper case: a space (0x20) becomes "%20".
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}
