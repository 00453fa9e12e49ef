#include "common/KeychainBackup.h"

#include "common/PropertyList.h"
#include "common/StringUtils.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace KeychainBackup {

namespace {

constexpr std::uint32_t kFixedIvFlag = 0x80000000u;
constexpr std::size_t kTagBytes = 16;
// The fixed IV of items whose version has the top bit set.
constexpr std::array<std::uint8_t, 12> kFixedIv = {0x1e, 0xa0, 0x5c, 0xa9, 0x98, 0x2e,
                                                   0x87, 0xdc, 0xf1, 0x45, 0xe8, 0x24};

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// ---- AES-256-GCM ----

using Block = std::array<std::uint8_t, 16>;

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

bool EncryptBlock(std::span<const std::uint8_t> key, const Block& in, Block& out) {
    CipherContext c;
    int n = 0;
    return c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(c.ctx, 0) == 1 &&
           EVP_EncryptUpdate(c.ctx, out.data(), &n, in.data(), 16) == 1 && n == 16;
}

// Multiplication in GF(2^128) with GCM's bit order.
Block Multiply(const Block& x, const Block& y) {
    Block z{};
    Block v = y;
    for (int i = 0; i < 128; ++i) {
        if (x[static_cast<std::size_t>(i / 8)] & (0x80 >> (i % 8)))
            for (std::size_t k = 0; k < 16; ++k) z[k] ^= v[k];
        const bool low = v[15] & 1;
        for (std::size_t k = 15; k > 0; --k) v[k] = static_cast<std::uint8_t>((v[k] >> 1) | (v[k - 1] << 7));
        v[0] >>= 1;
        if (low) v[0] ^= 0xe1;
    }
    return z;
}

class Ghash {
public:
    explicit Ghash(const Block& h) : h_(h) {}
    void absorb(std::span<const std::uint8_t> bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += 16) {
            Block block{};
            std::memcpy(block.data(), bytes.data() + at, std::min<std::size_t>(16, bytes.size() - at));
            for (std::size_t k = 0; k < 16; ++k) y_[k] ^= block[k];
            y_ = Multiply(y_, h_);
        }
    }
    void lengths(std::uint64_t first, std::uint64_t second) {
        Block block{};
        for (int k = 0; k < 8; ++k) {
            block[static_cast<std::size_t>(7 - k)] = static_cast<std::uint8_t>((first * 8) >> (8 * k));
            block[static_cast<std::size_t>(15 - k)] = static_cast<std::uint8_t>((second * 8) >> (8 * k));
        }
        absorb(block);
    }
    const Block& value() const { return y_; }

private:
    Block h_;
    Block y_{};
};

}  // namespace

std::optional<Bytes> GcmDecrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                std::span<const std::uint8_t> aad, std::span<const std::uint8_t> cipher,
                                std::span<const std::uint8_t> tag) {
    if (key.size() != 32 || tag.size() != kTagBytes) return std::nullopt;
    Block h{};
    if (!EncryptBlock(key, Block{}, h)) return std::nullopt;
    // The first counter block: the IV and a one where it has 12 bytes, else its hash.
    Block j0{};
    if (iv.size() == 12) {
        std::memcpy(j0.data(), iv.data(), 12);
        j0[15] = 1;
    } else {
        Ghash g(h);
        g.absorb(iv);
        g.lengths(0, iv.size());
        j0 = g.value();
    }
    Ghash g(h);
    g.absorb(aad);
    g.absorb(cipher);
    g.lengths(aad.size(), cipher.size());
    Block mask{};
    if (!EncryptBlock(key, j0, mask)) return std::nullopt;
    Block expected = g.value();
    for (std::size_t k = 0; k < 16; ++k) expected[k] ^= mask[k];
    if (CRYPTO_memcmp(expected.data(), tag.data(), kTagBytes) != 0) return std::nullopt;
    // Counter mode from the block after the first, its last four bytes counting.
    Bytes plain(cipher.size());
    Block counter = j0;
    for (std::size_t at = 0; at < cipher.size(); at += 16) {
        std::uint32_t low = static_cast<std::uint32_t>(counter[12]) << 24 | static_cast<std::uint32_t>(counter[13]) << 16 |
                            static_cast<std::uint32_t>(counter[14]) << 8 | counter[15];
        ++low;
        for (int k = 0; k < 4; ++k) counter[static_cast<std::size_t>(15 - k)] = static_cast<std::uint8_t>(low >> (8 * k));
        Block stream{};
        if (!EncryptBlock(key, counter, stream)) return std::nullopt;
        const std::size_t n = std::min<std::size_t>(16, cipher.size() - at);
        for (std::size_t k = 0; k < n; ++k) plain[at + k] = cipher[at + k] ^ stream[k];
    }
    OPENSSL_cleanse(mask.data(), mask.size());
    return plain;
}

namespace {

// ---- DER: the attribute dictionary ----

// One value of the dictionary, as far as the item's fields need it.
struct DerValue {
    enum class Type { Text, Data, Integer, Date, Other } type = Type::Other;
    std::string bytes;
    std::int64_t integer = 0;
};

class DerReader {
public:
    DerReader(std::span<const std::uint8_t> bytes, const Limits& limits) : bytes_(bytes), limits_(limits) {}

    // The key-value pairs of the dictionary that fills the bytes; none, with error_ saying why.
    std::optional<std::map<std::string, DerValue>> dictionary() {
        std::size_t at = 0;
        Element top;
        if (!element(at, bytes_.size(), top)) return std::nullopt;
        if (top.tag != 0x31) return fail("the attributes are no DER set");
        if (at != bytes_.size()) return fail("bytes follow the attributes");
        std::map<std::string, DerValue> out;
        std::size_t inner = top.start;
        while (inner < top.end) {
            Element pair;
            if (!element(inner, top.end, pair)) return std::nullopt;
            if (pair.tag != 0x30) return fail("an attribute is no DER sequence");
            std::size_t p = pair.start;
            Element key, value;
            if (!element(p, pair.end, key) || !element(p, pair.end, value)) return std::nullopt;
            if (p != pair.end) return fail("an attribute holds more than a key and a value");
            if (key.tag != 0x0c) return fail("an attribute's key is no UTF8String");
            if (!walk(value, 1)) return std::nullopt;
            out[text(key)] = convert(value);
        }
        return out;
    }
    const std::string& error() const { return error_; }

private:
    struct Element {
        std::uint8_t tag = 0;
        std::size_t start = 0;  // of the contents
        std::size_t end = 0;
    };

    std::nullopt_t fail(const char* why) {
        if (error_.empty()) error_ = why;
        return std::nullopt;
    }

    // The element at `at` (within `limit`), `at` moved past it.
    bool element(std::size_t& at, std::size_t limit, Element& out) {
        if (++elements_ > limits_.maxElements) return fail("the attributes hold too many DER elements"), false;
        if (limit - at < 2) return fail("a DER element is cut short"), false;
        out.tag = bytes_[at];
        if ((out.tag & 0x1f) == 0x1f) return fail("a DER tag of several bytes"), false;
        std::size_t length = bytes_[at + 1];
        at += 2;
        if (length & 0x80) {
            const std::size_t count = length & 0x7f;
            if (count == 0) return fail("a DER length of no end"), false;
            if (count > 4) return fail("a DER length beyond four bytes"), false;
            if (limit - at < count) return fail("a DER length is cut short"), false;
            length = 0;
            for (std::size_t k = 0; k < count; ++k) length = length << 8 | bytes_[at + k];
            at += count;
        }
        if (length > limit - at) return fail("a DER length runs past its end"), false;
        out.start = at;
        out.end = at + length;
        at = out.end;
        return true;
    }

    // Checks what a constructed value holds, within the depth and count bounds.
    bool walk(const Element& value, std::size_t depth) {
        if (!(value.tag & 0x20)) return true;
        if (depth >= limits_.maxDepth) return fail("the attributes nest too deep"), false;
        std::size_t at = value.start;
        while (at < value.end) {
            Element inner;
            if (!element(at, value.end, inner) || !walk(inner, depth + 1)) return false;
        }
        return true;
    }

    std::string text(const Element& e) const {
        return std::string(reinterpret_cast<const char*>(bytes_.data() + e.start), e.end - e.start);
    }

    DerValue convert(const Element& e) const {
        DerValue v;
        switch (e.tag) {
            case 0x0c:
                v.type = DerValue::Type::Text;
                v.bytes = text(e);
                break;
            case 0x04:
                v.type = DerValue::Type::Data;
                v.bytes = text(e);
                break;
            case 0x18:
                v.type = DerValue::Type::Date;
                v.bytes = text(e);
                break;
            case 0x02: {
                // Two's complement, big-endian; more than eight bytes is no number of ours.
                const std::size_t n = e.end - e.start;
                if (n == 0 || n > 8) break;
                std::uint64_t value = (bytes_[e.start] & 0x80) ? ~std::uint64_t{0} : 0;
                for (std::size_t k = e.start; k < e.end; ++k) value = value << 8 | bytes_[k];
                v.type = DerValue::Type::Integer;
                v.integer = static_cast<std::int64_t>(value);
                break;
            }
            default:
                break;
        }
        return v;
    }

    std::span<const std::uint8_t> bytes_;
    const Limits& limits_;
    std::size_t elements_ = 0;
    std::string error_;
};

// Days from 1970-01-01 to the civil date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A GeneralizedTime ("20240102030405Z", "20240102030405.123Z") as Apple seconds; none for
// another text.
std::optional<double> AppleSecondsOf(const std::string& text) {
    if (text.size() < 15 || text.back() != 'Z') return std::nullopt;
    for (std::size_t k = 0; k < 14; ++k)
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t count) {
        return std::stoi(text.substr(from, count));
    };
    const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    double fraction = 0;
    if (text.size() > 15) {
        if (text[14] != '.' || text.size() < 17) return std::nullopt;
        double scale = 0.1;
        for (std::size_t k = 15; k + 1 < text.size(); ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            fraction += (text[k] - '0') * scale;
            scale /= 10;
        }
    }
    const std::int64_t unix = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                              hour * 3600 + minute * 60 + second;
    return static_cast<double>(unix - 978307200) + fraction;
}

// A protocol kept as a number holds its four letters ('htps').
std::string ProtocolText(std::int64_t code) {
    std::string letters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        if (c < 0x20 || c > 0x7e) return std::to_string(code);
        letters.push_back(c);
    }
    return letters;
}

// The item's texts, each read by its attribute's key, whichever encoding the attributes have.
template <class TextOf>
void FillTexts(Item& item, const TextOf& textOf) {
    item.account = textOf("acct");
    item.service = textOf("svce");
    item.server = textOf("srvr");
    item.path = textOf("path");
    item.label = textOf("labl");
    item.accessGroup = textOf("agrp");
}

void FillFromDer(Item& item, const std::map<std::string, DerValue>& values) {
    const auto textOf = [&](const char* key) -> OptString {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        const DerValue& v = found->second;
        if (v.type == DerValue::Type::Text || v.type == DerValue::Type::Data) return WellFormedUtf8(v.bytes);
        if (v.type == DerValue::Type::Integer) return std::to_string(v.integer);
        return std::nullopt;
    };
    FillTexts(item, textOf);
    if (const auto p = values.find("ptcl"); p != values.end()) {
        if (p->second.type == DerValue::Type::Integer)
            item.protocol = ProtocolText(p->second.integer);
        else
            item.protocol = textOf("ptcl");
    }
    if (const auto p = values.find("port"); p != values.end() && p->second.type == DerValue::Type::Integer)
        item.port = p->second.integer;
    for (auto [key, field] : {std::pair{"cdat", &item.created}, std::pair{"mdat", &item.modified}})
        if (const auto p = values.find(key); p != values.end() && p->second.type == DerValue::Type::Date)
            *field = AppleSecondsOf(p->second.bytes);
    if (const auto p = values.find("v_Data"); p != values.end() &&
                                              (p->second.type == DerValue::Type::Data || p->second.type == DerValue::Type::Text))
        item.secret = Bytes(p->second.bytes.begin(), p->second.bytes.end());
}

void FillAttributesFromPlist(Item& item, const PlistDictionary& values) {
    const auto textOf = [&](const char* key) -> OptString {
        if (OptString s = values.string(key)) return s;
        if (const auto d = values.data(key)) return WellFormedUtf8(std::string_view(reinterpret_cast<const char*>(d->data()), d->size()));
        if (const auto n = values.integer(key)) return std::to_string(*n);
        return std::nullopt;
    };
    FillTexts(item, textOf);
    if (const auto n = values.integer("ptcl"))
        item.protocol = ProtocolText(*n);
    else
        item.protocol = values.string("ptcl");
    item.port = values.integer("port");
    item.created = values.appleSeconds("cdat");
    item.modified = values.appleSeconds("mdat");
}

void FillFromPlist(Item& item, const PlistDictionary& values) {
    FillAttributesFromPlist(item, values);
    if (auto secret = values.data("v_Data"))
        item.secret = std::move(*secret);
    else if (const OptString s = values.string("v_Data"))
        item.secret = Bytes(s->begin(), s->end());
}

Item Damaged(Item item, std::string why) {
    item.state = State::Damaged;
    item.problem = std::move(why);
    return item;
}

// AES-256-CBC with a zero IV and PKCS#7 padding, as the older items keep their secret; none when
// the padding is wrong.
std::optional<Bytes> CbcDecrypt(const SecretBytes& key, std::span<const std::uint8_t> cipher) {
    if (key.size() != 32 || cipher.empty() || cipher.size() % 16 != 0 ||
        cipher.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - 16))
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const std::uint8_t iv[16] = {};
    Bytes plain(cipher.size() + 16);
    int produced = 0, tail = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), plain.data(), &produced, cipher.data(), static_cast<int>(cipher.size())) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), plain.data() + produced, &tail) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(produced + tail));
    return plain;
}

// Versions 0 and 1: the class, (version 1: the wrapped key's length,) the item key wrapped with
// the class key, then the secret alone encrypted with AES-256-CBC; the attributes are kept in the
// clear beside the blob.
Item OpenCbcItem(std::span<const std::uint8_t> blob, Item item, const UnlockedKeyBag& keys) {
    std::size_t at = 8;
    std::uint32_t wrappedLength = static_cast<std::uint32_t>(BackupKeyBag::kWrappedKeyBytes);
    if (item.version == 1) {
        if (blob.size() < 12) return Damaged(std::move(item), "the item is cut short");
        wrappedLength = LittleEndian32(blob.data() + 8);
        at = 12;
    }
    const std::size_t rest = blob.size() - at;
    if (wrappedLength > rest) return Damaged(std::move(item), "the item's key length runs past its end");
    if (wrappedLength != BackupKeyBag::kWrappedKeyBytes)
        return Damaged(std::move(item), "the item's key has a length of " + std::to_string(wrappedLength));
    const std::size_t cipherLength = rest - wrappedLength;
    if (cipherLength == 0 || cipherLength % 16 != 0)
        return Damaged(std::move(item), "the item's secret is cut (not whole blocks)");
    const SecretBytes* classKey = keys.classKey(item.protectionClass);
    if (!classKey)
        return Damaged(std::move(item), "the backup has no key of class " + std::to_string(item.protectionClass));
    std::optional<SecretBytes> itemKey = BackupCrypto::UnwrapKey(*classKey, blob.subspan(at, wrappedLength));
    if (!itemKey) return Damaged(std::move(item), "the item's key does not unwrap");
    std::optional<Bytes> plain = CbcDecrypt(*itemKey, blob.subspan(at + wrappedLength));
    if (!plain) return Damaged(std::move(item), "the item's secret has a wrong padding (a wrong key or changed bytes)");
    item.secret = std::move(*plain);
    item.state = State::Opened;
    return item;
}

}  // namespace

bool IsThisDeviceOnly(std::uint32_t protectionClass) {
    return protectionClass >= 9 && protectionClass <= 12;
}

Item OpenItem(std::span<const std::uint8_t> blob, Kind kind, const UnlockedKeyBag& keys, const Limits& limits) {
    Item item;
    item.kind = kind;
    if (blob.size() > limits.maxItemBytes) return Damaged(std::move(item), "the item is too large");
    if (blob.size() < 8) return Damaged(std::move(item), "the item is cut short");
    const std::uint32_t rawVersion = LittleEndian32(blob.data());
    const bool fixedIv = rawVersion & kFixedIvFlag;
    item.version = rawVersion & ~kFixedIvFlag;
    // The class's low bits; the bits above them count generations of the class key.
    item.protectionClass = LittleEndian32(blob.data() + 4) & 0x1f;
    if (item.version > 3)
        return Damaged(std::move(item), "version " + std::to_string(item.version) + " of an item is not read");
    if (IsThisDeviceOnly(item.protectionClass)) {
        item.state = State::Locked;
        return item;
    }
    if (item.version < 2) return OpenCbcItem(blob, std::move(item), keys);
    if (blob.size() < 12) return Damaged(std::move(item), "the item is cut short");
    const std::uint32_t wrappedLength = LittleEndian32(blob.data() + 8);
    const std::size_t rest = blob.size() - 12;
    if (wrappedLength > rest || rest - wrappedLength < kTagBytes)
        return Damaged(std::move(item), "the item's key length runs past its end");
    if (wrappedLength != BackupKeyBag::kWrappedKeyBytes)
        return Damaged(std::move(item), "the item's key has a length of " + std::to_string(wrappedLength));
    const SecretBytes* classKey = keys.classKey(item.protectionClass);
    if (!classKey)
        return Damaged(std::move(item), "the backup has no key of class " + std::to_string(item.protectionClass));
    const auto wrapped = blob.subspan(12, wrappedLength);
    std::optional<SecretBytes> itemKey = BackupCrypto::UnwrapKey(*classKey, wrapped);
    if (!itemKey) return Damaged(std::move(item), "the item's key does not unwrap");
    const auto cipher = blob.subspan(12 + wrappedLength, rest - wrappedLength - kTagBytes);
    const auto tag = blob.subspan(blob.size() - kTagBytes);
    const std::span<const std::uint8_t> iv = fixedIv ? std::span<const std::uint8_t>(kFixedIv) : std::span<const std::uint8_t>();
    const std::span<const std::uint8_t> aad = fixedIv ? blob.first(12) : std::span<const std::uint8_t>();
    std::optional<Bytes> plain = GcmDecrypt({itemKey->data(), itemKey->size()}, iv, aad, cipher, tag);
    if (!plain) return Damaged(std::move(item), "the item fails its check (a wrong key or changed bytes)");
    std::string problem = ReadAttributes(*plain, item.version, item, limits);
    OPENSSL_cleanse(plain->data(), plain->size());
    if (!problem.empty()) return Damaged(std::move(item), std::move(problem));
    item.state = State::Opened;
    return item;
}

std::string ReadAttributes(std::span<const std::uint8_t> plain, std::uint32_t version, Item& item,
                           const Limits& limits) {
    if (version == 3) {
        DerReader reader(plain, limits);
        const auto values = reader.dictionary();
        if (!values) return "the item's attributes cannot be read: " + reader.error();
        FillFromDer(item, *values);
        return {};
    }
    const auto list = PropertyListFile::fromBytes(Bytes(plain.begin(), plain.end()), "a keychain item");
    if (!list) return "the item's attributes are no property list";
    FillFromPlist(item, list->root());
    return {};
}

Result Read(std::span<const std::uint8_t> plist, const UnlockedKeyBag& keys, const Limits& limits) {
    Result result;
    std::optional<PropertyListFile> list = PropertyListFile::fromBytes(Bytes(plist.begin(), plist.end()), "the keychain");
    // A file whose plain size is unknown may still end in its padding.
    if (!list && !plist.empty()) {
        const std::size_t pad = plist.back();
        if (pad >= 1 && pad <= 16 && pad <= plist.size() &&
            std::all_of(plist.end() - static_cast<std::ptrdiff_t>(pad), plist.end(), [&](std::uint8_t b) { return b == pad; }))
            list = PropertyListFile::fromBytes(Bytes(plist.begin(), plist.end() - static_cast<std::ptrdiff_t>(pad)), "the keychain");
    }
    if (!list) {
        result.error = "the keychain is no readable property list";
        return result;
    }
    const PlistDictionary root = list->root();
    const std::pair<const char*, Kind> tables[] = {
        {"genp", Kind::Password}, {"inet", Kind::InternetPassword}, {"cert", Kind::Certificate}, {"keys", Kind::Key}};
    std::size_t count = 0;
    std::vector<std::pair<std::vector<PlistDictionary>, Kind>> entries;
    for (const auto& [table, kind] : tables) {
        entries.emplace_back(root.dictionaries(table), kind);
        count += entries.back().first.size();
    }
    if (count > limits.maxItems) {
        result.error = "the keychain lists " + std::to_string(count) + " items, more than the " +
                       std::to_string(limits.maxItems) + " read";
        return result;
    }
    result.items.reserve(count);
    for (const auto& [dictionaries, kind] : entries)
        for (const PlistDictionary& entry : dictionaries) {
            const std::optional<Bytes> blob = entry.data("v_Data");
            Item item;
            if (blob) {
                item = OpenItem(*blob, kind, keys, limits);
                // The older items keep their attributes in the clear, beside the blob.
                if (blob->size() >= 8 && item.version < 2) FillAttributesFromPlist(item, entry);
            } else {
                item.kind = kind;
                item = Damaged(std::move(item), "the item has no v_Data");
            }
            // Wi-Fi networks are passwords of the "AirPort" service, named by their account.
            if (item.kind == Kind::Password && item.service == "AirPort") item.kind = Kind::WiFi;
            result.items.push_back(std::move(item));
        }
    return result;
}

std::string SecretText(const Bytes& secret) {
    const std::string_view view(reinterpret_cast<const char*>(secret.data()), secret.size());
    const bool printable = std::all_of(view.begin(), view.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 ? b != 0x7f : (b == '\t' || b == '\n' || b == '\r');
    });
    if (printable && WellFormedUtf8(view) == view) return std::string(view);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(secret.size() * 2);
    for (std::uint8_t b : secret) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Password:
            return "password";
        case Kind::InternetPassword:
            return "internet password";
        case Kind::WiFi:
            return "Wi-Fi";
        case Kind::Certificate:
            return "certificate";
        case Kind::Key:
            return "key";
    }
    return "item";
}

}  // namespace KeychainBackup
