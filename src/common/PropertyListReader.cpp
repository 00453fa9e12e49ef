#include "common/PropertyListReader.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace PropertyListReader {

namespace {

// Dates count from 2001-01-01 00:00:00 UTC, this many seconds after the Unix epoch.
constexpr std::int64_t kAppleEpoch = 978307200;

struct FreeNode {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, FreeNode>;

// The bounds of one read, and why it failed.
class Budget {
public:
    bool objects(std::uint64_t count = 1) {
        objects_ += std::min<std::uint64_t>(count, kMaxObjects + 1);
        if (objects_ <= kMaxObjects) return true;
        return fail("more than " + std::to_string(kMaxObjects) + " values");
    }
    bool bytes(std::uint64_t count) {
        bytes_ += std::min<std::uint64_t>(count, kMaxBytes + 1);
        if (bytes_ <= kMaxBytes) return true;
        return fail("more than " + std::to_string(kMaxBytes >> 20) + " MiB of strings and data");
    }
    bool depth(std::size_t containersAbove) {
        if (containersAbove < kMaxDepth) return true;
        return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    bool keyComparisons(std::uint64_t count) {
        comparisons_ += std::min<std::uint64_t>(count, kMaxKeyComparisons + 1);
        if (comparisons_ <= kMaxKeyComparisons) return true;
        return fail("dictionaries whose keys cost more than " + std::to_string(kMaxKeyComparisons) +
                    " comparisons to tell apart");
    }
    // Always false, so that a check can end with `return fail(...)`.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }
    const std::string& error() const { return error_; }

private:
    std::uint64_t objects_ = 0;
    std::uint64_t bytes_ = 0;
    std::uint64_t comparisons_ = 0;
    std::string error_;
};

// What libplist spends on the keys of one dictionary as it is built. plist_dict_set_item looks
// each key up first (to replace the value of a key given twice): among all the keys while the
// dictionary holds at most 250 entries (close together in memory: cheap), then among those of
// the key's bucket, one of 4096 by a hash of the key's bytes, which it walks once more to add
// the key, a cache miss for every key walked past. Keys made to share a bucket would make a
// dictionary cost the square of its entries (half a million keys: hours), so a key is charged
// a comparison for every key it is compared with (every key before it in a small dictionary,
// however short; every key of its bucket walked past in a large one), and one more for every
// 128 of its bytes that a comparison may read.
class DictionaryKeys {
public:
    std::uint64_t add(std::string_view key) {
        std::uint32_t& sharing = buckets_[Bucket(key)];
        const std::uint64_t perKeyBytes = key.size() / 128;
        const std::uint64_t cost = entries_ <= kListedEntries ? entries_ * (1 + perKeyBytes)
                                                              : 2 * std::uint64_t{sharing} * (1 + perKeyBytes);
        ++sharing;
        ++entries_;
        return cost;
    }

private:
    static constexpr std::uint32_t kListedEntries = 250;
    // libplist's bucket of a key: the djb2 hash of its bytes (as signed characters), modulo 4096.
    static std::uint32_t Bucket(std::string_view key) {
        std::uint32_t hash = 5381;
        for (const char c : key) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
        return hash & 0xFFF;
    }
    std::uint32_t entries_ = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> buckets_;  // keys so far, by bucket
};

bool IsLeaf(std::string_view element) {
    for (const std::string_view leaf : {"string", "integer", "real", "true", "false", "date", "data"})
        if (element == leaf) return true;
    return false;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
    char bytes[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(code));
    out.append(bytes, length);
}

// A date node for seconds since 2001 as libplist keeps them: through its constructor (whole
// seconds and microseconds, the latter with the sign of the value) where they fit its 32 bits;
// any other value a double holds (before 1932, after 2069) as libplist itself holds it, through
// its reader of a one-date binary list that we write here, whose bytes are all ours.
Node DateNode(double seconds) {
    if (std::isfinite(seconds) && seconds > std::numeric_limits<std::int32_t>::min() - 1.0 &&
        seconds < std::numeric_limits<std::int32_t>::max() + 1.0) {
        const auto whole = static_cast<std::int32_t>(seconds);
        const auto micros = static_cast<std::int32_t>((seconds - whole) * 1000000);
        return Node(plist_new_date(whole, micros));
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    // "bplist00", the date object (marker 0x33 and 8 bytes), an offset table of one 1-byte
    // offset, and the trailer: 1-byte offsets and references, one object, the top one 0, the
    // table at 17.
    char list[8 + 9 + 1 + 32] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', '\x33'};
    for (int k = 0; k < 8; ++k) list[9 + k] = static_cast<char>(bits >> (8 * (7 - k)) & 0xFF);
    list[17] = 8;
    char* trailer = list + 18;
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1;
    trailer[31] = 17;
    plist_t node = nullptr;
    plist_from_bin(list, sizeof list, &node);
    if (node && plist_get_node_type(node) != PLIST_DATE) {
        plist_free(node);
        node = nullptr;
    }
    return Node(node);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (days past the month's end
// run on into the next, as timegm has them).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// An element's name as a message shows it: a name made long to fill the log is cut to its first
// few dozen bytes (at a character's start).
std::string Shown(std::string_view name) {
    constexpr std::size_t kMostShown = 40;
    if (name.size() <= kMostShown) return std::string(name);
    std::size_t cut = kMostShown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
}

// ---- XML ----

class XmlReader {
public:
    explicit XmlReader(std::string_view xml) : xml_(xml) {}

    Node read() {
        if (xml_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        while (true) {
            skipSpace();
            if (at_ >= xml_.size()) break;
            if (xml_[at_] != '<') return refuse("text outside an element");
            if (!markup()) return nullptr;
        }
        if (!root_ || !open_.empty() || (plistOpened_ && !plistClosed_)) return refuse("an unfinished document");
        return std::move(root_);
    }

    const std::string& error() const { return budget_.error(); }

private:
    struct Open {
        plist_t node;
        bool dictionary;
        std::optional<std::string> key;  // a key read, its value not yet
        DictionaryKeys keys = {};
    };

    Node refuse(std::string why) {
        budget_.fail(std::move(why));
        return nullptr;
    }
    bool startsAt(std::string_view prefix) const { return xml_.compare(at_, prefix.size(), prefix) == 0; }
    void skipSpace() {
        while (at_ < xml_.size() && IsSpace(xml_[at_])) ++at_;
    }
    // Moves past the markup whose end is looked for from `opening` characters on and that ends
    // with `end`: "<!--" ... "-->", or "<?" ... "?>" where an end in double quotes ends nothing
    // (as libplist read them). False when the document ends before it. Each byte is looked at a
    // bounded number of times, however many quotes come before the end.
    bool skipPast(std::size_t opening, std::string_view end, bool quotes) {
        std::size_t from = at_ + opening;
        std::size_t found = 0;
        while (true) {
            // The end found last still lies ahead unless a quoted part has run past it.
            if (found < from) found = xml_.find(end, from);
            if (found == std::string_view::npos) return budget_.fail("an unfinished comment or instruction");
            // A quote counts only before that end, so that no search runs on to the document's.
            const std::size_t quote = quotes ? xml_.substr(0, found).find('"', from) : std::string_view::npos;
            if (quote < found) {
                from = xml_.find('"', quote + 1);
                if (from == std::string_view::npos) return budget_.fail("an unfinished comment or instruction");
                ++from;
                continue;
            }
            at_ = found + end.size();
            return true;
        }
    }
    bool skipComment() { return skipPast(4, "-->", false); }
    // The end is looked for from the opening question mark on, so "<?>" is a whole instruction.
    bool skipInstruction() { return skipPast(1, "?>", true); }
    std::string_view name() {
        const std::size_t from = at_;
        while (at_ < xml_.size()) {
            const char c = xml_[at_];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.' || c == ':'))
                break;
            ++at_;
        }
        return xml_.substr(from, at_ - from);
    }
    bool started() const { return root_ != nullptr || plistOpened_; }

    // One piece of markup between elements, at a '<'.
    bool markup() {
        if (startsAt("<?")) return skipInstruction();
        if (startsAt("<!--")) return skipComment();
        if (startsAt("<!DOCTYPE")) return documentType();
        if (startsAt("<!")) return budget_.fail("character data or a declaration outside a string");
        if (startsAt("</")) {
            at_ += 2;
            const std::string_view closed = name();
            skipSpace();
            if (at_ >= xml_.size() || xml_[at_] != '>') return budget_.fail("a malformed closing tag");
            ++at_;
            return close(closed);
        }
        ++at_;
        const std::string_view element = name();
        bool empty = false;
        if (element.empty() || !attributes(empty)) return budget_.fail("a malformed tag");
        return open(element, empty);
    }

    // "<!DOCTYPE plist PUBLIC ... >": names the DTD; one that declares anything is refused, so
    // the document is all there is to read. Only double quotes quote, as libplist had it.
    bool documentType() {
        if (started()) return budget_.fail("a document type inside the document");
        bool quoted = false;
        for (; at_ < xml_.size(); ++at_) {
            const char c = xml_[at_];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted) {
                continue;
            } else if (c == '[') {
                return budget_.fail("a document type with declarations");
            } else if (c == '>') {
                ++at_;
                return true;
            }
        }
        return budget_.fail("an unfinished document type");
    }

    // The attributes of a start tag up to its end; they are not used.
    bool attributes(bool& empty) {
        while (true) {
            skipSpace();
            if (startsAt("/>")) {
                at_ += 2;
                empty = true;
                return true;
            }
            if (startsAt(">")) {
                ++at_;
                return true;
            }
            if (name().empty()) return false;
            skipSpace();
            if (!startsAt("=")) return false;
            ++at_;
            skipSpace();
            // Values in double quotes only: libplist knew no other.
            if (at_ >= xml_.size() || xml_[at_] != '"') return false;
            const std::size_t end = xml_.find(xml_[at_], at_ + 1);
            if (end == std::string_view::npos || xml_.substr(at_, end - at_).find('<') != std::string_view::npos)
                return false;
            at_ = end + 1;
        }
    }

    bool open(std::string_view element, bool empty) {
        if (element == "plist") {
            if (started() || empty) return budget_.fail("a misplaced <plist>");
            plistOpened_ = true;
            return true;
        }
        if (root_ && open_.empty()) return budget_.fail("more than one value at the top");
        if (element == "key") {
            if (open_.empty() || !open_.back().dictionary || open_.back().key)
                return budget_.fail("a key outside a dictionary or without a value");
            std::string key;
            if (!empty && !text(element, true, key)) return false;
            if (!budget_.objects() || !budget_.bytes(key.size()) ||
                !budget_.keyComparisons(open_.back().keys.add(key)))
                return false;
            open_.back().key = std::move(key);
            return true;
        }
        if (element == "dict" || element == "array") {
            if (!budget_.depth(open_.size()) || !budget_.objects()) return false;
            const bool dictionary = element == "dict";
            Node node(dictionary ? plist_new_dict() : plist_new_array());
            plist_t raw = node.get();
            if (!attach(std::move(node))) return false;
            if (!empty) open_.push_back(Open{raw, dictionary, std::nullopt});
            return true;
        }
        if (!IsLeaf(element)) return budget_.fail("an unknown element <" + Shown(element) + ">");
        Node value = empty ? emptyValue(element) : valueWithText(element);
        if (!value) return budget_.fail("a malformed <" + Shown(element) + ">");
        return budget_.objects() && attach(std::move(value));
    }

    bool close(std::string_view element) {
        if (element == "plist") {
            if (!plistOpened_ || plistClosed_ || !root_ || !open_.empty()) return budget_.fail("a misplaced </plist>");
            plistClosed_ = true;
            return true;
        }
        if (open_.empty() || element != (open_.back().dictionary ? "dict" : "array"))
            return budget_.fail("a closing tag that closes nothing open");
        if (open_.back().key) return budget_.fail("a key without a value");
        open_.pop_back();
        return true;
    }

    bool attach(Node node) {
        if (open_.empty()) {
            if (root_ || plistClosed_) return budget_.fail("more than one value at the top");
            root_ = std::move(node);
            return true;
        }
        Open& parent = open_.back();
        if (parent.dictionary) {
            if (!parent.key) return budget_.fail("a value without a key");
            plist_dict_set_item(parent.node, parent.key->c_str(), node.release());
            parent.key.reset();
        } else {
            plist_array_append_item(parent.node, node.release());
        }
        return true;
    }

    Node emptyValue(std::string_view element) {
        if (element == "string") return Node(plist_new_string(""));
        if (element == "integer") return Node(plist_new_uint(0));
        if (element == "real") return Node(plist_new_real(0));
        if (element == "true") return Node(plist_new_bool(1));
        if (element == "false") return Node(plist_new_bool(0));
        if (element == "data") return Node(plist_new_data("", 0));
        if (element == "date") return Node(plist_new_date(0, 0));
        return nullptr;
    }

    Node valueWithText(std::string_view element) {
        const bool isString = element == "string";
        std::string content;
        if (!text(element, isString, content)) return nullptr;
        if (isString) {
            if (!budget_.bytes(content.size())) return nullptr;
            return Node(plist_new_string(content.c_str()));
        }
        const std::string_view value = Trimmed(content);
        if (element == "true" || element == "false") return value.empty() ? emptyValue(element) : nullptr;
        if (value.empty()) {
            // As libplist had it: an empty date is the Unix epoch, anything else its zero.
            return element == "date" ? Node(plist_new_date(static_cast<std::int32_t>(-kAppleEpoch), 0))
                                     : emptyValue(element);
        }
        if (element == "integer") return integer(std::string(value));
        if (element == "real") return real(std::string(value));
        if (element == "date") return date(content, value);
        return data(value);
    }

    // Integers in C notation (decimal, "0x" hexadecimal, "0" octal) with one sign; a negative
    // one is kept as its 64-bit two's complement.
    static Node integer(const std::string& value) {
        std::size_t digits = value[0] == '-' || value[0] == '+' ? 1 : 0;
        if (digits >= value.size() || value[digits] < '0' || value[digits] > '9') return nullptr;
        errno = 0;
        char* end = nullptr;
        std::uint64_t number = std::strtoull(value.c_str() + digits, &end, 0);
        if (errno == ERANGE || end != value.c_str() + value.size()) return nullptr;
        if (value[0] == '-') number = 0 - number;
        return Node(plist_new_uint(number));
    }

    static Node real(const std::string& value) {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (end != value.c_str() + value.size()) return nullptr;
        return Node(plist_new_real(number));
    }

    // "YYYY-MM-DDTHH:MM:SSZ"; `content` is the text as it stood (libplist read no date from a
    // text of 32 characters or more after its leading whitespace).
    static Node date(std::string_view content, std::string_view value) {
        std::size_t lead = 0;
        while (lead < content.size() && IsSpace(content[lead])) ++lead;
        if (content.size() - lead >= 32 || value.size() != 20) return nullptr;
        const auto number = [&](std::size_t at, std::size_t length, int& out) {
            out = 0;
            for (std::size_t i = at; i < at + length; ++i) {
                if (value[i] < '0' || value[i] > '9') return false;
                out = out * 10 + (value[i] - '0');
            }
            return true;
        };
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (!number(0, 4, year) || value[4] != '-' || !number(5, 2, month) || value[7] != '-' ||
            !number(8, 2, day) || value[10] != 'T' || !number(11, 2, hour) || value[13] != ':' ||
            !number(14, 2, minute) || value[16] != ':' || !number(17, 2, second) || value[19] != 'Z')
            return nullptr;
        if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return nullptr;
        const std::int64_t unix = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                                  hour * 3600 + minute * 60 + second;
        return DateNode(static_cast<double>(unix - kAppleEpoch));
    }

    // Base64 with whitespace anywhere and its padding only at the end.
    Node data(std::string_view value) {
        static constexpr std::string_view kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned group[4];
        int filled = 0;
        int padding = 0;
        for (const char c : value) {
            if (IsSpace(c)) continue;
            if (c == '=') {
                if (filled < 2) return nullptr;
                ++padding;
                group[filled++] = 0;
            } else {
                const std::size_t digit = kAlphabet.find(c);
                if (digit == std::string_view::npos || padding > 0) return nullptr;
                group[filled++] = static_cast<unsigned>(digit);
            }
            if (filled == 4) {
                bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
                if (padding < 2) bytes += static_cast<char>((group[1] << 4) | (group[2] >> 2));
                if (padding < 1) bytes += static_cast<char>((group[2] << 6) | group[3]);
                filled = 0;
                if (padding > 0) padding = 3;  // nothing may follow
            }
        }
        if (filled != 0) return nullptr;
        if (!budget_.bytes(bytes.size())) return nullptr;
        return Node(plist_new_data(bytes.data(), bytes.size()));
    }

    // The text of a leaf element up to its closing tag. Strings and keys (`decoded`) may hold
    // comments, processing instructions, character data and references; the text of any other
    // element is plain.
    bool text(std::string_view element, bool decoded, std::string& out) {
        while (true) {
            const std::size_t lt = xml_.find('<', at_);
            if (lt == std::string_view::npos) return budget_.fail("an unfinished <" + Shown(element) + ">");
            const std::string_view plain = xml_.substr(at_, lt - at_);
            if (plain.find('\0') != std::string_view::npos) return budget_.fail("a NUL character");
            if (decoded) {
                if (!appendDecoded(plain, out)) return false;
            } else {
                if (plain.find('&') != std::string_view::npos) return budget_.fail("a reference in a number or data");
                out += plain;
            }
            at_ = lt;
            if (startsAt("</")) {
                at_ += 2;
                const bool same = name() == element;
                skipSpace();
                if (!same || !startsAt(">")) return budget_.fail("a <" + Shown(element) + "> closed by another tag");
                ++at_;
                return true;
            }
            if (!decoded) return budget_.fail("markup inside a <" + Shown(element) + ">");
            if (startsAt("<![CDATA[")) {
                at_ += 9;
                const std::size_t end = xml_.find("]]>", at_);
                if (end == std::string_view::npos) return budget_.fail("unfinished character data");
                const std::string_view section = xml_.substr(at_, end - at_);
                if (section.find('\0') != std::string_view::npos) return budget_.fail("a NUL character");
                out += section;
                at_ = end + 3;
            } else if (startsAt("<!--")) {
                if (!skipComment()) return false;
            } else if (startsAt("<?")) {
                if (!skipInstruction()) return false;
            } else {
                return budget_.fail("an element inside a <" + Shown(element) + ">");
            }
        }
    }

    bool appendDecoded(std::string_view plain, std::string& out) {
        std::size_t at = 0;
        while (at < plain.size()) {
            const std::size_t amp = plain.find('&', at);
            out += plain.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
            if (amp == std::string_view::npos) return true;
            const std::size_t semicolon = plain.find(';', amp);
            if (semicolon == std::string_view::npos) return budget_.fail("an unfinished reference");
            const std::string_view entity = plain.substr(amp + 1, semicolon - amp - 1);
            at = semicolon + 1;
            static constexpr std::pair<std::string_view, char> kPredefined[] = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            bool known = false;
            for (const auto& [entityName, character] : kPredefined)
                if (entity == entityName) {
                    out += character;
                    known = true;
                }
            if (known) continue;
            const bool hex = entity.size() > 2 && entity[0] == '#' && (entity[1] == 'x' || entity[1] == 'X');
            const std::string_view digits = entity.substr(std::min<std::size_t>(hex ? 2 : 1, entity.size()));
            if (entity.empty() || entity[0] != '#' || digits.empty() || digits.size() > 8)
                return budget_.fail("an unknown reference");
            std::uint32_t code = 0;
            for (const char c : digits) {
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                if (digit < 0) return budget_.fail("a malformed character reference");
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return budget_.fail("a character reference to no character");
            AppendUtf8(out, code);
        }
        return true;
    }

    std::string_view xml_;
    std::size_t at_ = 0;
    Budget budget_;
    Node root_;
    std::vector<Open> open_;  // containers not yet closed, the innermost last
    bool plistOpened_ = false;
    bool plistClosed_ = false;
};

// ---- Binary ----

// Two passes over the object graph from the top object: the first checks every object and
// reference and measures what the tree would hold (values, bytes, depth), each object once with
// its totals kept; the second, only when those fit the bounds, builds the tree. A list that
// shares one value a million times is refused without copying it once.
class BinaryReader {
public:
    BinaryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Node read() {
        constexpr std::size_t kTrailer = 32;
        if (size_ < 8 + kTrailer) return refuse("too short for its trailer");
        const std::uint8_t* trailer = data_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        const std::uint64_t objects = BigEndian(trailer + 8, 8);
        const std::uint64_t top = BigEndian(trailer + 16, 8);
        table_ = BigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objects == 0 || top >= objects)
            return refuse("a malformed trailer");
        const std::uint64_t objectsEnd = size_ - kTrailer;
        if (table_ < 8 || table_ >= objectsEnd || objects > (objectsEnd - table_) / offsetSize_)
            return refuse("an offset table outside the list");
        // Every object of a sound list is used at least once, so a table of more objects than a
        // tree may hold values holds no list (and costs no measure of each).
        if (objects > kMaxObjects) return refuse("more than " + std::to_string(kMaxObjects) + " objects");
        extents_.assign(objects, Extent{});
        if (!measure(top, 0)) return nullptr;
        const Extent& whole = extents_[top];
        if (!budget_.objects(whole.objects) || !budget_.bytes(whole.bytes) ||
            !budget_.keyComparisons(whole.comparisons))
            return nullptr;
        return build(top);
    }

    const std::string& error() const { return budget_.error(); }

private:
    // One object as its marker and the bytes after it describe it.
    struct Object {
        unsigned type;       // the marker's high nibble
        unsigned info;       // its low nibble
        std::uint64_t at;    // where what follows the marker and length begins
        std::uint64_t count; // entries of a container, bytes of data, characters of a string
    };
    // What the tree of an object holds, saturated above the bounds.
    struct Extent {
        enum : std::uint8_t { Unseen, Open, Done } state = Unseen;
        std::uint16_t height = 0;  // containers from this object down, itself included
        std::uint64_t objects = 0;
        std::uint64_t bytes = 0;
        // What building its dictionaries costs in key comparisons, a shared one at every copy.
        std::uint64_t comparisons = 0;
    };

    static std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
        return value;
    }

    Node refuse(std::string why) {
        budget_.fail(std::move(why));
        return nullptr;
    }

    // Whether `count` bytes from `at` lie in the object area (before the offset table).
    bool within(std::uint64_t at, std::uint64_t count) const { return at <= table_ && count <= table_ - at; }

    // Object `index`, every length and offset of it checked; none (with the reason) when it is
    // malformed or of no type a property list holds.
    std::optional<Object> decode(std::uint64_t index) {
        const std::uint64_t offset = BigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= table_) {
            budget_.fail("an object outside the list");
            return std::nullopt;
        }
        Object o{static_cast<unsigned>(data_[offset] >> 4), data_[offset] & 0x0Fu, offset + 1, 0};
        bool sound = false;
        switch (o.type) {
            case 0x0:  // false, true
                sound = o.info == 0x8 || o.info == 0x9;
                break;
            case 0x1:  // an integer of 1 to 16 bytes
            case 0x2:  // a real of 4 or 8 bytes
            case 0x3:  // a date, 8 bytes
                o.count = std::uint64_t{1} << std::min(o.info, 5u);
                sound = (o.type == 0x1 ? o.info <= 4 : o.type == 0x2 ? o.info == 2 || o.info == 3 : o.info == 3) &&
                        within(o.at, o.count);
                break;
            case 0x8:  // a UID of 1 to 16 bytes
                o.count = o.info + 1;
                sound = within(o.at, o.count);
                break;
            case 0x4:  // data
            case 0x5:  // an ASCII string
            case 0x6:  // a UTF-16 string
            case 0xA:  // an array
            case 0xC:  // a set, read as an array
            case 0xD: {  // a dictionary: its keys' references, then its values'
                if (!length(o)) break;
                const std::uint64_t unit =
                    o.type == 0x6 ? 2 : o.type == 0x4 || o.type == 0x5 ? 1 : o.type == 0xD ? 2 * refSize_ : refSize_;
                sound = o.count <= table_ / unit && within(o.at, o.count * unit);
                break;
            }
            default:
                break;
        }
        if (!sound) {
            budget_.fail(o.type == 0x0 ? "a null or unknown object" : "a malformed object");
            return std::nullopt;
        }
        return o;
    }

    // The length of a data, string or container object: in its marker, or (0xF) in the integer
    // object after it.
    bool length(Object& o) const {
        if (o.info != 0x0F) {
            o.count = o.info;
            return true;
        }
        if (!within(o.at, 1) || (data_[o.at] >> 4) != 0x1 || (data_[o.at] & 0x0F) > 3) return false;
        const std::uint64_t bytes = std::uint64_t{1} << (data_[o.at] & 0x0F);
        if (!within(o.at + 1, bytes)) return false;
        o.count = BigEndian(data_ + o.at + 1, bytes);
        o.at += 1 + bytes;
        return true;
    }

    static bool IsContainer(const Object& o) { return o.type == 0xA || o.type == 0xC || o.type == 0xD; }

    std::uint64_t references(const Object& o) const { return o.type == 0xD ? 2 * o.count : o.count; }
    std::uint64_t reference(const Object& o, std::uint64_t i) const {
        return BigEndian(data_ + o.at + i * refSize_, refSize_);
    }

    // Checks object `index` and everything below it, `containers` levels below the top, and
    // keeps what its tree holds.
    bool measure(std::uint64_t index, std::size_t containers) {
        if (index >= extents_.size()) return budget_.fail("a reference out of range");
        Extent& extent = extents_[index];
        if (extent.state == Extent::Open) return budget_.fail("a reference in a cycle");
        // A container met before: its deepest container must still lie within the bounds here.
        if (extent.state == Extent::Done) return extent.height == 0 || budget_.depth(containers + extent.height - 1);
        const std::optional<Object> o = decode(index);
        if (!o) return false;
        extent.objects = 1;
        if (o->type >= 0x4 && o->type <= 0x6) extent.bytes = o->count * (o->type == 0x6 ? 2 : 1);
        if (IsContainer(*o)) {
            if (!budget_.depth(containers)) return false;
            extent.state = Extent::Open;
            std::uint16_t below = 0;
            for (std::uint64_t i = 0; i < references(*o); ++i) {
                const std::uint64_t child = reference(*o, i);
                if (!measure(child, containers + 1)) return false;
                const Extent& c = extents_[child];
                extent.objects = std::min(extent.objects + c.objects, kMaxObjects + 1);
                extent.bytes = std::min(extent.bytes + c.bytes, kMaxBytes + 1);
                extent.comparisons = std::min(extent.comparisons + c.comparisons, kMaxKeyComparisons + 1);
                below = std::max(below, c.height);
            }
            if (o->type == 0xD)
                extent.comparisons = std::min(extent.comparisons + keyComparisons(*o), kMaxKeyComparisons + 1);
            extent.height = static_cast<std::uint16_t>(below + 1);
        }
        extent.state = Extent::Done;
        return true;
    }

    // What libplist spends on telling the keys of a dictionary apart as it builds it (keys that
    // are no strings cost nothing here: the dictionary is refused when built).
    std::uint64_t keyComparisons(const Object& o) {
        DictionaryKeys keys;
        std::uint64_t cost = 0;
        for (std::uint64_t i = 0; i < o.count && cost <= kMaxKeyComparisons; ++i) {
            const std::optional<Object> key = decode(reference(o, i));
            if (!key || (key->type != 0x5 && key->type != 0x6)) continue;
            const auto* bytes = reinterpret_cast<const char*>(data_ + key->at);
            cost += key->type == 0x5 ? keys.add(std::string_view(bytes, key->count))
                                     : keys.add(Utf16(data_ + key->at, key->count));
        }
        return std::min(cost, kMaxKeyComparisons + 1);
    }

    // The tree of object `index`, which measure() has checked.
    Node build(std::uint64_t index) {
        const std::optional<Object> o = decode(index);
        if (!o) return nullptr;
        const auto* bytes = reinterpret_cast<const char*>(data_ + o->at);
        switch (o->type) {
            case 0x0:
                return Node(plist_new_bool(o->info == 0x9 ? 1 : 0));
            case 0x1:
            case 0x8: {
                // A 16-byte integer keeps its low 64 bits; a UID must fit 32.
                const std::uint64_t low = o->count > 8 ? o->at + o->count - 8 : o->at;
                const std::uint64_t value = BigEndian(data_ + low, std::min<std::uint64_t>(o->count, 8));
                if (o->type == 0x1) return Node(plist_new_uint(value));
                if (value > std::numeric_limits<std::uint32_t>::max()) return refuse("a UID out of range");
                return Node(plist_new_uid(value));
            }
            case 0x2:
            case 0x3: {
                const std::uint64_t bits = BigEndian(data_ + o->at, o->count);
                double value = 0;
                if (o->count == 4) {
                    float single = 0;
                    const auto narrow = static_cast<std::uint32_t>(bits);
                    std::memcpy(&single, &narrow, sizeof single);
                    value = single;
                } else {
                    std::memcpy(&value, &bits, sizeof value);
                }
                if (o->type == 0x2) return Node(plist_new_real(value));
                Node date = DateNode(value);
                return date ? std::move(date) : refuse("a date out of range");
            }
            case 0x4:
                return Node(plist_new_data(bytes, o->count));
            case 0x5:
            case 0x6: {
                const std::string text = o->type == 0x5 ? std::string(bytes, o->count) : Utf16(data_ + o->at, o->count);
                if (text.find('\0') != std::string::npos) return refuse("a NUL character in a string");
                return Node(plist_new_string(text.c_str()));
            }
            case 0xD:
                return dictionary(*o);
            default:
                return array(*o);
        }
    }

    Node array(const Object& o) {
        Node node(plist_new_array());
        for (std::uint64_t i = 0; i < o.count; ++i) {
            Node item = build(reference(o, i));
            if (!item) return nullptr;
            plist_array_append_item(node.get(), item.release());
        }
        return node;
    }

    // A dictionary, its keys' comparisons counted by measure() at every copy.
    Node dictionary(const Object& o) {
        Node node(plist_new_dict());
        for (std::uint64_t i = 0; i < o.count; ++i) {
            const Node key = build(reference(o, i));
            if (!key) return nullptr;
            if (plist_get_node_type(key.get()) != PLIST_STRING) return refuse("a dictionary key that is no string");
            const char* name = plist_get_string_ptr(key.get(), nullptr);
            Node value = build(reference(o, o.count + i));
            if (!value) return nullptr;
            plist_dict_set_item(node.get(), name, value.release());
            // A key given twice replaced the value of the first (libplist looked it up anyway).
            if (plist_dict_get_size(node.get()) != i + 1) return refuse("a dictionary with a key twice");
        }
        return node;
    }

    // UTF-16BE as UTF-8, as libplist converted it: a surrogate that is not part of a pair is left
    // out.
    static std::string Utf16(const std::uint8_t* units, std::uint64_t count) {
        std::string out;
        bool lead = false;
        std::uint32_t pending = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t unit = static_cast<std::uint32_t>(units[2 * i]) << 8 | units[2 * i + 1];
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A lead after a lead drops both.
                if (!lead) pending = 0x10000 + ((unit & 0x3FF) << 10);
                lead = !lead;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (lead) AppendUtf8(out, pending | (unit & 0x3FF));
                lead = false;
            } else {
                AppendUtf8(out, unit);
            }
        }
        return out;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t offsetSize_ = 0;
    std::uint64_t refSize_ = 0;
    std::uint64_t table_ = 0;
    std::vector<Extent> extents_;  // by object index
    Budget budget_;
};

}  // namespace

plist_t Read(const void* bytes, std::size_t size, Status* status, Format format) {
    if (status) *status = Status::OK();
    const auto refuse = [status](std::string why) -> plist_t {
        if (status) *status = Status::Corruption(std::move(why));
        return nullptr;
    };
    if (!bytes || size == 0) return refuse("empty");
    const std::string_view text(static_cast<const char*>(bytes), size);
    const bool binary = text.substr(0, 8) == "bplist00";
    if (format == Format::Binary && !binary) return refuse("no binary property list");
    if (format == Format::Xml && binary) return refuse("no XML property list");
    if (binary) {
        BinaryReader reader(static_cast<const std::uint8_t*>(bytes), size);
        Node tree = reader.read();
        return tree ? tree.release() : refuse(reader.error());
    }
    XmlReader reader(text);
    Node tree = reader.read();
    return tree ? tree.release() : refuse(reader.error());
}

}  // namespace PropertyListReader
