#include "support/AppleBlobs.h"

#include "common/Gzip.h"

#include <unicode/unistr.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A typedstream integer: one byte from -110 to 127, else a tag and two or four little-endian
// bytes.
void AppendInteger(Bytes& out, std::int64_t value) {
    if (value >= -0x6E && value < 0x80) {  // the bytes 0x80 to 0x91 are the format's tags
        out.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    const bool small = value >= INT16_MIN && value <= INT16_MAX;
    out.push_back(small ? 0x81 : 0x82);
    const int width = small ? 2 : 4;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// An archive in the typedstream format as NSArchiver writes it. It keeps two tables, both
// numbered from 0x92 in the order their entries first appear: the shared strings (type
// encodings, class names, the letters of C strings) and the objects (objects, classes and C
// strings). A first appearance is written whole after the tag 0x84, a later one as its number.
class TypedStreamWriter {
public:
    TypedStreamWriter() {
        out_ = {0x04, 0x0B};
        Append(out_, "streamtyped");
        AppendInteger(out_, 1000);  // the system version
    }

    Bytes take() { return std::move(out_); }
    void end() { out_.push_back(0x86); }  // the end of an object
    void integer(std::int64_t value) { AppendInteger(out_, value); }
    void bytes(std::string_view text) {  // bytes with their count, as a "+" value holds them
        AppendInteger(out_, static_cast<std::int64_t>(text.size()));
        Append(out_, text);
    }

    void sharedString(std::string_view text) {
        for (std::size_t i = 0; i < strings_.size(); ++i)
            if (strings_[i] == text) return reference(i);
        strings_.emplace_back(text);
        out_.push_back(kNew);
        bytes(text);
    }

    // A C string value ("*"): an object of the object table that holds a shared string.
    void cString(std::string_view text) {
        if (const auto known = object("*" + std::string(text))) return reference(*known);
        objects_.push_back("*" + std::string(text));
        out_.push_back(kNew);
        sharedString(text);
    }

    // A new object of the class (its chain: the class first, NSObject last, each with its
    // version), after the object type "@"; its contents follow and end() closes it.
    void newObject(std::initializer_list<std::pair<std::string_view, int>> chain) {
        sharedString("@");
        objects_.emplace_back();  // the object itself, never referred to here
        out_.push_back(kNew);
        for (const auto& [name, version] : chain) {
            if (const auto known = object(name)) return reference(*known);
            objects_.emplace_back(name);
            out_.push_back(kNew);
            sharedString(name);
            integer(version);
        }
        out_.push_back(0x85);  // no superclass
    }

    // An NSString (or NSMutableString) object of the text.
    void string(std::string_view text, bool isMutable) {
        if (isMutable)
            newObject({{"NSMutableString", 1}, {"NSString", 1}, {"NSObject", 0}});
        else
            newObject({{"NSString", 1}, {"NSObject", 0}});
        sharedString("+");
        bytes(text);
        end();
    }

private:
    static constexpr std::uint8_t kNew = 0x84;
    static constexpr std::uint8_t kFirstReference = 0x92;

    std::optional<std::size_t> object(std::string_view name) const {
        for (std::size_t i = 0; i < objects_.size(); ++i)
            if (!objects_[i].empty() && objects_[i] == name) return i;
        return std::nullopt;
    }
    void reference(std::size_t index) {
        if (index >= 0x100 - kFirstReference) throw std::length_error("too many entries for a typedstream fixture");
        out_.push_back(static_cast<std::uint8_t>(kFirstReference + index));
    }

    Bytes out_;
    std::vector<std::string> strings_;
    std::vector<std::string> objects_;  // class names, "*" and a C string's letters, "" for an object
};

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

Bytes AttributedBody(std::string_view text, const AttributedBodyShape& shape) {
    TypedStreamWriter writer;
    if (shape.isMutable)
        writer.newObject({{"NSMutableAttributedString", 0}, {"NSAttributedString", 0}, {"NSObject", 0}});
    else
        writer.newObject({{"NSAttributedString", 0}, {"NSObject", 0}});
    writer.string(text, shape.isMutable);
    // The attribute runs: each its dictionary's number and its length in UTF-16 code units,
    // then the dictionary of its attributes, every key a string of its own.
    std::vector<AttributeRun> runs = shape.runs;
    if (runs.empty() && !text.empty())
        runs.push_back({icu::UnicodeString::fromUTF8(
                            icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
                            .length(),
                        {{"__kIMMessagePartAttributeName", NumberValue{"i", 0}}}});
    std::int64_t dictionaries = 0;
    for (const AttributeRun& run : runs) {
        writer.sharedString("iI");
        writer.integer(++dictionaries);
        writer.integer(run.length);
        writer.newObject({{"NSDictionary", 0}, {"NSObject", 0}});
        writer.sharedString("i");
        writer.integer(static_cast<std::int64_t>(run.attributes.size()));
        for (const auto& [key, value] : run.attributes) {
            writer.string(key, false);
            if (const auto* words = std::get_if<std::string>(&value)) {
                writer.string(*words, false);
                continue;
            }
            if (const auto* link = std::get_if<LinkValue>(&value)) {
                writer.newObject({{"NSURL", 0}, {"NSObject", 0}});
                writer.sharedString("c");
                writer.integer(0);  // no base address
                writer.string(link->url, false);
                writer.end();
                continue;
            }
            const auto& number = std::get<NumberValue>(value);
            writer.newObject({{"NSNumber", 0}, {"NSValue", 0}, {"NSObject", 0}});
            writer.sharedString("*");
            writer.cString(number.type);
            writer.sharedString(number.type);
            writer.integer(number.value);
            writer.end();
        }
        writer.end();
    }
    writer.end();
    return writer.take();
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
