#include "support/AppleBlobs.h"

#include "common/Gzip.h"

#include <unicode/unistr.h>

#include <stdexcept>
#include <string>

namespace {

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A typedstream integer: one byte below 128, else a tag and two or four little-endian bytes.
void AppendInteger(Bytes& out, std::int64_t value) {
    if (value >= 0 && value < 0x80) {
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    const bool small = value >= INT16_MIN && value <= INT16_MAX;
    out.push_back(small ? 0x81 : 0x82);
    const int width = small ? 2 : 4;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A new shared string (class names, type encodings): its tag, its length, its bytes.
void AppendShared(Bytes& out, std::string_view text) {
    out.push_back(0x84);
    AppendInteger(out, static_cast<std::int64_t>(text.size()));
    Append(out, text);
}

void AppendVarint(Bytes& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void AppendField(Bytes& out, std::uint64_t number, const Bytes& value) {
    AppendVarint(out, (number << 3) | 2);
    AppendVarint(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
}

void AppendVarintField(Bytes& out, std::uint64_t number, std::uint64_t value) {
    AppendVarint(out, number << 3);
    AppendVarint(out, value);
}

}  // namespace

namespace AppleBlobs {

Bytes AttributedBody(std::string_view text) {
    const std::int64_t units = icu::UnicodeString::fromUTF8(
                                   icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
                                   .length();
    Bytes out = {0x04, 0x0B};
    Append(out, "streamtyped");
    AppendInteger(out, 1000);  // system version
    AppendShared(out, "@");
    // The object and its class chain: NSAttributedString, NSObject, end of chain.
    out.push_back(0x84);
    out.push_back(0x84);
    AppendShared(out, "NSAttributedString");
    out.push_back(0x00);
    out.push_back(0x84);
    AppendShared(out, "NSObject");
    out.push_back(0x00);
    out.push_back(0x85);
    // Its string: an NSString (version 1, superclass NSObject by reference) of UTF-8 bytes.
    out.push_back(0x92);
    out.push_back(0x84);
    out.push_back(0x84);
    AppendShared(out, "NSString");
    out.push_back(0x01);
    out.push_back(0x94);
    AppendShared(out, "+");
    AppendInteger(out, static_cast<std::int64_t>(text.size()));
    Append(out, text);
    out.push_back(0x86);
    // One attribute run over the whole text: its start and length, then its dictionary.
    AppendShared(out, "iI");
    AppendInteger(out, 1);
    AppendInteger(out, units);
    out.push_back(0x92);
    out.push_back(0x84);
    out.push_back(0x84);
    AppendShared(out, "NSDictionary");
    out.push_back(0x00);
    out.push_back(0x94);
    AppendShared(out, "i");
    AppendInteger(out, 1);
    out.push_back(0x92);
    out.push_back(0x84);
    out.push_back(0x96);
    out.push_back(0x96);
    AppendShared(out, "__kIMMessagePartAttributeName");
    out.push_back(0x86);
    out.push_back(0x92);
    out.push_back(0x84);
    out.push_back(0x84);
    AppendShared(out, "NSNumber");
    out.push_back(0x00);
    out.push_back(0x84);
    AppendShared(out, "NSValue");
    out.push_back(0x00);
    out.push_back(0x94);
    AppendShared(out, "*");
    out.push_back(0x84);
    out.push_back(0x99);
    out.push_back(0x99);
    out.push_back(0x00);
    out.push_back(0x86);
    out.push_back(0x86);
    out.push_back(0x86);
    return out;
}

Bytes NoteStoreData(std::string_view text, bool compressed) {
    Bytes textBytes(text.begin(), text.end());
    Bytes attributeRun;
    AppendVarintField(attributeRun, 1, icu::UnicodeString::fromUTF8(icu::StringPiece(
                                           text.data(), static_cast<int32_t>(text.size())))
                                           .length());
    Bytes note;
    AppendField(note, 2, textBytes);
    AppendField(note, 5, attributeRun);
    Bytes document;
    AppendVarintField(document, 2, 0);
    AppendField(document, 3, note);
    Bytes stored;
    AppendVarintField(stored, 1, 0);
    AppendField(stored, 2, document);
    if (!compressed) return stored;
    auto gzipped = GZIP::gzippedData(stored);
    if (!gzipped) throw std::runtime_error("cannot compress a note's data");
    return *gzipped;
}

}  // namespace AppleBlobs
