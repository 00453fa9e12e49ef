/*
 * Generates hostile property lists as raw text: XML ones by string concatenation, binary ones in
 * the bplist00 layout. Each binary builder records an object's start offset in `offsets` just
 * before appending it, so an object's number is its position in that vector, and references
 * written earlier must match that order. WithTrailer then appends the offset table and trailer,
 * with 4-byte offsets and references throughout. DictionaryKeys searches for key strings whose
 * djb2 hash lands in one bucket.
 */
#include "support/HostilePlists.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace testsupport {

// All opening tags come first and all closing tags after, so the nesting is exactly `levels`; with
// commentedCloses each opening tag is followed by a decoy close inside a comment.
std::string NestedXml(int levels, bool commentedCloses) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
    for (int i = 0; i < levels; ++i) xml += commentedCloses ? "<array><!--</array>-->" : "<array>";
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

namespace {

void AppendBigEndian(std::string& b, std::uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value, most significant first, and drops higher ones; e.g.
    // 0x0102 with bytes 4 gives 00 00 01 02.
    for (int k = bytes - 1; k >= 0; --k) b += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The offset table of 4-byte offsets and the trailer (4-byte references) after the objects in `b`.
std::string WithTrailer(std::string b, const std::vector<std::uint32_t>& offsets) {
    // The offset table starts right after the objects, so its position is the size before the
    // table is appended.
    const auto table = static_cast<std::uint64_t>(b.size());
    for (std::uint32_t o : offsets) AppendBigEndian(b, o, 4);
    // The 32-byte trailer: six unused bytes, offset size 4, reference size 4, then the 8-byte
    // object count, top object 0 and the table's offset.
    b += std::string(6, '\0');
    b += '\x04';
    b += '\x04';
    AppendBigEndian(b, offsets.size(), 8);
    AppendBigEndian(b, 0, 8);
    AppendBigEndian(b, table, 8);
    return b;
}

// The marker of an object of that type and length (the length after it when it is 15 or more).
void AppendMarker(std::string& b, std::uint8_t type, std::uint64_t length) {
    // Lengths 0 to 14 fit the marker's low nibble, e.g. type 0x5 with length 3 gives 0x53; from 15
    // on the nibble is 0xF and an integer object follows.
    if (length < 15) {
        b += static_cast<char>(type << 4 | length);
        return;
    }
    b += static_cast<char>(type << 4 | 0xF);
    b += '\x12';  // a 4-byte integer
    AppendBigEndian(b, length, 4);
}

}  // namespace

std::string ChainedBinary(int objects, int fanOut) {
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    const auto ref = [&](std::uint32_t r) { AppendBigEndian(b, r, 4); };
    offsets.push_back(static_cast<std::uint32_t>(b.size()));  // 0: the top dictionary
    // 0xD1 is a one-entry dictionary: key reference 1, then value reference 2.
    b += static_cast<char>(0xD1);
    ref(1);
    ref(2);
    offsets.push_back(static_cast<std::uint32_t>(b.size()));  // 1: its key
    // Two literals, so that the hex escape does not absorb the 'a'; 0x51 is an ASCII string of
    // length 1.
    b += "\x51"
         "a";
    for (int i = 2; i < objects; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        if (i + 1 < objects) {
            // fanOut goes straight into the marker's low nibble; each reference points at the next
            // array. E.g. objects 4, fanOut 2: array 2 holds two references to array 3, which is
            // empty.
            b += static_cast<char>(0xA0 | fanOut);
            for (int f = 0; f < fanOut; ++f) ref(static_cast<std::uint32_t>(i + 1));
        } else {
            // The last array is empty and ends the chain.
            b += static_cast<char>(0xA0);
        }
    }
    return WithTrailer(std::move(b), offsets);
}

std::string DoctypeNestedXml(int levels) {
    constexpr int kStep = 250;
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>";
    // Levels go in blocks of kStep, e.g. 600 gives 250, 250 and 100; each block opens its arrays,
    // then writes the declaration, as many closes, and a stray "]>".
    for (int done = 0; done < levels; done += kStep) {
        const int step = std::min(kStep, levels - done);
        for (int i = 0; i < step; ++i) xml += "<array>";
        xml += "<!DOCTYPE x [ ] >";
        for (int i = 0; i < step; ++i) xml += "</array>";
        xml += "]>";
    }
    // For a reader that swallows each block's closes into the declaration, these are the only
    // closes and balance every open.
    for (int i = 0; i < levels; ++i) xml += "</array>";
    return xml + "</dict></plist>";
}

std::string SharedDataBinary(int fanOut, int dataBytes, const std::string& key) {
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    // Records the offset of the object about to be appended.
    const auto next = [&] { offsets.push_back(static_cast<std::uint32_t>(b.size())); };
    next();  // 0: the top dictionary
    AppendMarker(b, 0xD, 1);
    AppendBigEndian(b, 1, 4);
    AppendBigEndian(b, 2, 4);
    next();  // 1: its key
    AppendMarker(b, 0x5, key.size());
    b += key;
    // Array 2 holds fanOut references to array 3, which holds fanOut references to object 4, so
    // the data is reached fanOut * fanOut times; fanOut 1000 gives a million.
    for (std::uint32_t array = 2; array <= 3; ++array) {  // 2 and 3: the arrays
        next();
        AppendMarker(b, 0xA, static_cast<std::uint64_t>(fanOut));
        for (int i = 0; i < fanOut; ++i) AppendBigEndian(b, array + 1, 4);
    }
    next();  // 4: the data value
    AppendMarker(b, 0x4, static_cast<std::uint64_t>(dataBytes));
    // Filler: byte i is i * 7 modulo 256.
    for (int i = 0; i < dataBytes; ++i) b += static_cast<char>(i * 7);
    return WithTrailer(std::move(b), offsets);
}

std::string MarkupInTextXml(int items) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>Device Name</key><string>Anna's iPhone</string>\n"
        "<key>Items</key><array>\n";
    for (int i = 0; i < items; ++i) {
        // Items cycle by i % 4 through CDATA, a comment, processing instructions and an empty
        // element with an attribute.
        switch (i % 4) {
            case 0:
                xml += "<string><![CDATA[<b>" + std::to_string(i) + "</b> <i>]]></string>\n";
                break;
            case 1:
                xml += "<!-- <array> <dict> --><string>" + std::to_string(i) + "</string>\n";
                break;
            case 2:
                xml += "<?torvane <array>?><string>" + std::to_string(i) + "<?x <dict>?></string>\n";
                break;
            default:
                xml += "<string id=\"" + std::to_string(i) + "\"/>\n";
                break;
        }
    }
    return xml + "</array>\n<key>Product Version</key><string>9.3.2</string>\n</dict></plist>\n";
}

std::vector<std::string> DictionaryKeys(int count, bool oneBucket) {
    static constexpr std::string_view kLettersAndDigits =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // djb2 over sign-extended characters, wrapping modulo 2^32.
    const auto djb2 = [](const std::string& text) {
        std::uint32_t hash = 5381;
        for (const char c : text) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
        return hash;
    };
    std::vector<std::string> keys;
    // At most one key is added per i, and an i whose search finds none is skipped, so the loop
    // runs until count keys exist.
    for (int i = 0; static_cast<int>(keys.size()) < count; ++i) {
        const std::string prefix = "k" + std::to_string(i);
        if (!oneBucket) {
            keys.push_back(prefix);
            continue;
        }
        // The third character that brings the hash to 0 modulo 4096, if it is a letter or digit.
        for (const char first : kLettersAndDigits) {
            const std::string head = prefix + "_" + first;
            const std::uint32_t hash = djb2(head);
            bool found = false;
            for (const char second : kLettersAndDigits) {
                // Appending third makes the final hash before + third, so third must be -before
                // modulo 4096; it is accepted if those 12 bits are below 128 and are a letter or
                // digit.
                const std::uint32_t before = (hash * 33 + static_cast<std::uint32_t>(second)) * 33;
                const auto third = static_cast<char>((0u - before) & 0xFFF);
                if ((0u - before) % 4096 < 128 && kLettersAndDigits.find(third) != std::string_view::npos) {
                    keys.push_back(head + second + third);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    return keys;
}

std::string DictionaryXml(const std::vector<std::string>& keys) {
    std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    for (const std::string& key : keys) xml += "<key>" + key + "</key><true/>";
    return xml + "</dict></plist>";
}

std::string DictionaryBinary(const std::vector<std::string>& keys) {
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    offsets.push_back(static_cast<std::uint32_t>(b.size()));  // 0: the dictionary
    // keys.size() key references 2, 3, and so on, then as many value references, all to object 1.
    AppendMarker(b, 0xD, keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) AppendBigEndian(b, 2 + i, 4);
    for (std::size_t i = 0; i < keys.size(); ++i) AppendBigEndian(b, 1, 4);
    offsets.push_back(static_cast<std::uint32_t>(b.size()));  // 1: true
    // 0x09 is the boolean true.
    b += '\x09';
    for (const std::string& key : keys) {  // 2...: the keys
        offsets.push_back(static_cast<std::uint32_t>(b.size()));
        AppendMarker(b, 0x5, key.size());
        b += key;
    }
    return WithTrailer(std::move(b), offsets);
}

std::string SharedDictionaryBinary(int references, int keys, int keyBytes) {
    std::string b = "bplist00";
    std::vector<std::uint32_t> offsets;
    const auto next = [&] { offsets.push_back(static_cast<std::uint32_t>(b.size())); };
    next();  // 0: the top dictionary {"a": the array}
    AppendMarker(b, 0xD, 1);
    AppendBigEndian(b, 1, 4);
    AppendBigEndian(b, 2, 4);
    next();  // 1: its key
    b += "\x51"
         "a";
    next();  // 2: the array
    AppendMarker(b, 0xA, static_cast<std::uint64_t>(references));
    for (int i = 0; i < references; ++i) AppendBigEndian(b, 3, 4);
    next();  // 3: the shared dictionary
    AppendMarker(b, 0xD, static_cast<std::uint64_t>(keys));
    // Key i is object 5 + i and every value is object 4.
    for (int i = 0; i < keys; ++i) AppendBigEndian(b, 5 + static_cast<std::uint64_t>(i), 4);
    for (int i = 0; i < keys; ++i) AppendBigEndian(b, 4, 4);
    next();  // 4: true
    b += '\x09';
    for (int i = 0; i < keys; ++i) {  // 5...: the keys, alike but for their last characters
        next();
        // keyBytes copies of 'k' with the decimal number overwriting the tail: keyBytes 5, i 12
        // gives "kkk12"; a number longer than keyBytes replaces the whole key, making it longer.
        std::string key(static_cast<std::size_t>(keyBytes), 'k');
        const std::string number = std::to_string(i);
        key.replace(key.size() - std::min(key.size(), number.size()), number.size(), number);
        AppendMarker(b, 0x5, key.size());
        b += key;
    }
    return WithTrailer(std::move(b), offsets);
}

std::string ManyObjectsBinary(int objects) {
    std::string b = "bplist00";
    // The only real object; every offset table entry points at offset 8, right after the 8-byte
    // magic.
    b += '\xD0';  // the empty dictionary, at offset 8
    return WithTrailer(std::move(b), std::vector<std::uint32_t>(static_cast<std::size_t>(objects), 8));
}

std::string InstructionsXml(int quotedParts, int instructions) {
    // This instruction holds quotedParts empty quoted strings before its "?>".
    std::string xml = "<?xml version=\"1.0\"?><?torvane ";
    for (int i = 0; i < quotedParts; ++i) xml += "\"\" ";
    xml += "?><plist version=\"1.0\"><dict><key>a</key><true/></dict>";
    // The extra instructions follow the dictionary, inside the plist element.
    for (int i = 0; i < instructions; ++i) xml += "<?a?>";
    return xml + "</plist>";
}

}  // namespace testsupport
