/*
 * Builds the keychain-backup.plist of an encrypted test backup and each item's v_Data blob.
 * KeychainBackupPlist walks the four tables and calls KeychainItemBlob for every item of that
 * table. It stores each blob with a per-table persistent reference. KeychainItemBlob first encodes
 * the plain text: a binary plist for version 2, DER through KeychainDer for version 3, or the bare
 * secret for versions 0 and 1. It then picks a class key, wraps a derived item key with it and
 * encrypts with AES-256-CBC or AES-256-GCM. Faults are applied last, to the header length,
 * padding, tag or size of the finished blob.
 */
#include "support/KeychainBackupBuilder.h"

#include "support/EncryptedBackupBuilder.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <plist/plist.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <map>
#include <stdexcept>

namespace testsupport {

namespace {

using Key = std::array<std::uint8_t, 32>;

// Fixed keys come from hashing a label, so every run builds the same bytes, and two calls with one
// label give one key.
Key Digest(const std::string& what) {
    Key key{};
    SHA256(reinterpret_cast<const unsigned char*>(what.data()), what.size(), key.data());
    return key;
}

// Owns an OpenSSL cipher context for one operation and frees it when the scope ends, also when a
// failed step throws.
struct Ctx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CTR from a 16-byte counter block.
Bytes Ctr(const Key& key, std::array<std::uint8_t, 16> counter, const Bytes& in) {
    Ctx c;
    // The output is sized one block past the input as slack for the final call. CTR adds no
    // padding, so the result is trimmed back to the input's length.
    Bytes out(in.size() + 16);
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_ctr(), nullptr, key.data(), counter.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + n, &tail) != 1)
        throw std::runtime_error("CTR failed");
    out.resize(in.size());
    return out;
}

// One AES block: the key stream of a counter at `in` over zeros.
std::array<std::uint8_t, 16> Block(const Key& key, std::array<std::uint8_t, 16> in) {
    // CTR over zeros yields the raw key stream, which for one block is the AES encryption of the
    // counter block itself.
    const Bytes stream = Ctr(key, in, Bytes(16, 0));
    std::array<std::uint8_t, 16> r{};
    std::copy(stream.begin(), stream.end(), r.begin());
    return r;
}

// OpenSSL's GCM with a 12-byte IV: cipher text and tag.
std::pair<Bytes, Bytes> Gcm12(const Key& key, const Bytes& iv, const Bytes& aad, const Bytes& plain) {
    Ctx c;
    Bytes out(plain.size() + 16), tag(16);
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), iv.data()) != 1 ||
        (!aad.empty() && EVP_EncryptUpdate(c.ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size())) != 1) ||
        EVP_EncryptUpdate(c.ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1)
        throw std::runtime_error("GCM failed");
    out.resize(plain.size());
    return {out, tag};
}

// GCM with an empty IV, whose first counter block is zero: the cipher text is the plain text
// under the counter from 1; the tag is GHASH(aad, cipher) xor E(0). OpenSSL's GCM of the zero
// 12-byte IV has the same GHASH, masked with E(0...01) and with the counter from 2: its plain text
// is chosen so that its cipher text is ours, and its mask swapped for ours.
std::pair<Bytes, Bytes> GcmEmptyIv(const Key& key, const Bytes& aad, const Bytes& plain) {
    std::array<std::uint8_t, 16> one{}, two{};
    one[15] = 1;
    two[15] = 2;
    const Bytes cipher = Ctr(key, one, plain);
    // Encrypting the cipher text again from counter 2 gives the plain text that OpenSSL's GCM,
    // whose stream also starts at counter 2, turns into exactly our cipher text, since both are
    // XORs with the same stream.
    const Bytes chosen = Ctr(key, two, cipher);
    auto [same, tag] = Gcm12(key, Bytes(12, 0), aad, chosen);
    if (same != cipher) throw std::runtime_error("GCM construction failed");
    const auto maskOne = Block(key, one);
    const auto maskZero = Block(key, {});
    // OpenSSL masked the GHASH with E(counter 1). XORing in E(1) and E(0) leaves it masked with
    // E(0), the tag of the empty-IV form.
    for (std::size_t k = 0; k < 16; ++k) tag[k] ^= static_cast<std::uint8_t>(maskOne[k] ^ maskZero[k]);
    return {cipher, tag};
}

// Writes a little-endian 32-bit word, as the blob headers are written: 7 becomes 07 00 00 00.
void Le32(Bytes& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// ---- DER ----

Bytes Tlv(std::uint8_t tag, const Bytes& contents) {
    Bytes out{tag};
    const std::size_t n = contents.size();
    // Uses the short form for lengths under 128. Longer ones use 0x80 plus the count of big-endian
    // length bytes, so 300 gives 82 01 2C.
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        Bytes length;
        for (std::size_t v = n; v; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

// Shifts Apple seconds by a fixed offset to a time_t and formats the whole seconds in UTC. Only a
// positive fraction is appended, as rounded milliseconds, so 0.25 past a second gives .250 before
// the Z.
std::string GeneralizedTime(double appleSeconds) {
    const auto whole = static_cast<std::time_t>(appleSeconds) + 978307200;
    std::tm tm{};
    gmtime_r(&whole, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    std::string out = text;
    const double fraction = appleSeconds - static_cast<double>(static_cast<std::int64_t>(appleSeconds));
    if (fraction > 0) out += "." + std::to_string(static_cast<int>(fraction * 1000 + 0.5));
    return out + "Z";
}

// Maps each alternative to its DER tag: UTF8String 0x0c, OCTET STRING 0x04, INTEGER 0x02,
// GeneralizedTime 0x18. A date is the only alternative left at the end.
Bytes DerValue(const KeychainValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return Tlv(0x0c, Bytes(text->begin(), text->end()));
    if (const auto* data = std::get_if<Bytes>(&value)) return Tlv(0x04, *data);
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        Bytes b;
        std::int64_t v = *number;
        // Emits bytes from the least significant upward until what remains is only sign extension
        // of the top byte, giving minimal two's complement: 128 needs 00 80, -1 stays FF and 0
        // stays 00.
        do {
            b.insert(b.begin(), static_cast<std::uint8_t>(v & 0xff));
            v >>= 8;
        } while (!((v == 0 && !(b.front() & 0x80)) || (v == -1 && (b.front() & 0x80))));
        return Tlv(0x02, b);
    }
    const std::string time = GeneralizedTime(std::get<KeychainDate>(value).appleSeconds);
    return Tlv(0x18, Bytes(time.begin(), time.end()));
}

plist_t PlistValue(const KeychainValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return plist_new_string(text->c_str());
    if (const auto* data = std::get_if<Bytes>(&value))
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    if (const auto* number = std::get_if<std::int64_t>(&value)) return plist_new_uint(static_cast<std::uint64_t>(*number));
    const double seconds = std::get<KeychainDate>(value).appleSeconds;
    return plist_new_date(static_cast<int32_t>(seconds), 0);
}

// Copies the binary serialization out and frees libplist's buffer. The caller still owns and frees
// root.
Bytes PlistBytes(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

}  // namespace

Bytes KeychainDer(const std::vector<std::pair<std::string, KeychainValue>>& attributes) {
    std::vector<Bytes> pairs;
    for (const auto& [key, value] : attributes) {
        Bytes pair = Tlv(0x0c, Bytes(key.begin(), key.end()));
        const Bytes v = DerValue(value);
        pair.insert(pair.end(), v.begin(), v.end());
        pairs.push_back(Tlv(0x30, pair));
    }
    // Sorting the encoded pairs byte by byte gives the order DER needs for a SET OF, whatever
    // order the attributes were given in.
    std::sort(pairs.begin(), pairs.end());
    Bytes set;
    for (const Bytes& p : pairs) set.insert(set.end(), p.begin(), p.end());
    return Tlv(0x31, set);
}

namespace {

// The secret of an item: its v_Data attribute.
Bytes SecretOf(const KeychainTestItem& item) {
    // Takes the first v_Data that holds data or text. A v_Data of another type is skipped, and no
    // match yields an empty secret.
    for (const auto& [key, value] : item.attributes) {
        if (key != "v_Data") continue;
        if (const auto* data = std::get_if<Bytes>(&value)) return *data;
        if (const auto* text = std::get_if<std::string>(&value)) return Bytes(text->begin(), text->end());
    }
    return {};
}

// Versions 0 and 1: the secret alone, AES-256-CBC with a zero IV.
Bytes CbcItemBlob(const KeychainTestItem& item, const Key& classKey) {
    const Bytes secret = item.plainText ? *item.plainText : SecretOf(item);
    // The item key depends only on the class and the secret's length, so equal inputs give equal
    // blobs.
    const Key itemKey = Digest("old item key " + std::to_string(item.protectionClass) + std::to_string(secret.size()));
    const Bytes wrapped = WrapKey(classKey, itemKey);
    Bytes padded = secret;
    // The pad is always 1 to 16 bytes: a 5-byte secret gets 11 bytes of 0x0b, and a 16-byte one
    // gets a whole block of 0x10. BadPadding writes zeros instead.
    const std::size_t pad = 16 - secret.size() % 16;
    const bool badPadding = item.fault == KeychainTestItem::Fault::BadPadding;
    padded.insert(padded.end(), pad, badPadding ? std::uint8_t(0) : static_cast<std::uint8_t>(pad));
    Ctx c;
    const std::uint8_t iv[16] = {};
    Bytes cipher(padded.size() + 16);
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, itemKey.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1 ||
        EVP_EncryptUpdate(c.ctx, cipher.data(), &n, padded.data(), static_cast<int>(padded.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, cipher.data() + n, &tail) != 1)
        throw std::runtime_error("CBC failed");
    cipher.resize(static_cast<std::size_t>(n + tail));
    Bytes blob;
    Le32(blob, item.version);
    Le32(blob, item.protectionClass);
    // Only version 1 stores the wrapped key's length. Version 0 goes straight from the class to
    // the wrapped key.
    if (item.version == 1)
        Le32(blob, static_cast<std::uint32_t>(wrapped.size()) +
                       (item.fault == KeychainTestItem::Fault::LyingKeyLength ? 4096u : 0u));
    const std::size_t header = blob.size();
    blob.insert(blob.end(), wrapped.begin(), wrapped.end());
    blob.insert(blob.end(), cipher.begin(), cipher.end());
    // CutShort keeps the header (8 or 12 bytes) and 20 bytes after it. PartBlock instead drops 5
    // bytes, so the cipher text no longer fills whole blocks.
    if (item.fault == KeychainTestItem::Fault::CutShort) blob.resize(header + 20);
    if (item.fault == KeychainTestItem::Fault::PartBlock) blob.resize(blob.size() - 5);
    return blob;
}

}  // namespace

Bytes KeychainItemBlob(const KeychainTestItem& item) {
    Bytes plain;
    if (item.plainText) {
        plain = *item.plainText;
    } else if (item.version == 2) {
        plist_t dict = plist_new_dict();
        for (const auto& [key, value] : item.attributes) plist_dict_set_item(dict, key.c_str(), PlistValue(value));
        plain = PlistBytes(dict);
        plist_free(dict);
    } else {
        plain = KeychainDer(item.attributes);
    }
    // Classes 9 to 12 are wrapped with a key outside the test key bag. StrangerKey overrides this
    // for every class.
    const bool deviceOnly = item.protectionClass >= 9 && item.protectionClass <= 12;
    const Key classKey = item.fault == KeychainTestItem::Fault::StrangerKey ? Digest("no class of the key bag")
                         : deviceOnly ? Digest("the phone's own key")
                                      : TestClassKey(item.protectionClass);
    if (item.version < 2) return CbcItemBlob(item, classKey);
    const Key itemKey = Digest("item key " + std::to_string(item.protectionClass) + std::to_string(plain.size()));
    const Bytes wrapped = WrapKey(classKey, itemKey);

    Bytes blob;
    Le32(blob, item.version | (item.fixedIv ? 0x80000000u : 0u));
    Le32(blob, item.protectionClass);
    // LyingKeyLength adds 4096 to the stored length only; the wrapped key itself is written at its
    // true size.
    Le32(blob, static_cast<std::uint32_t>(wrapped.size()) +
                   (item.fault == KeychainTestItem::Fault::LyingKeyLength ? 4096u : 0u));
    // The header is copied before the wrapped key is appended, so the AAD of the fixed-IV form is
    // just the 12-byte header.
    const Bytes header = blob;
    blob.insert(blob.end(), wrapped.begin(), wrapped.end());
    static const Bytes kFixedIv = {0x1e, 0xa0, 0x5c, 0xa9, 0x98, 0x2e, 0x87, 0xdc, 0xf1, 0x45, 0xe8, 0x24};
    auto [cipher, tag] = item.fixedIv ? Gcm12(itemKey, kFixedIv, header, plain) : GcmEmptyIv(itemKey, {}, plain);
    // Flips one bit of the finished tag, so authentication must fail on decryption.
    if (item.fault == KeychainTestItem::Fault::WrongTag) tag[5] ^= 0x40;
    blob.insert(blob.end(), cipher.begin(), cipher.end());
    blob.insert(blob.end(), tag.begin(), tag.end());
    // Keeps the 12-byte header and the first 20 bytes after it, dropping the rest of the wrapped
    // key and everything that follows.
    if (item.fault == KeychainTestItem::Fault::CutShort) blob.resize(12 + 20);
    return blob;
}

Bytes KeychainBackupPlist(const std::vector<KeychainTestItem>& items) {
    plist_t root = plist_new_dict();
    // Each of the four table arrays is written, even when empty. An item whose table is none of
    // these four never appears.
    for (const char* table : {"genp", "inet", "cert", "keys"}) {
        plist_t array = plist_new_array();
        int n = 0;
        for (const KeychainTestItem& item : items) {
            if (item.table != table) continue;
            const Bytes blob = KeychainItemBlob(item);
            plist_t entry = plist_new_dict();
            // Only versions 0 and 1 carry their other attributes in the clear beside v_Data. Later
            // versions keep them inside the blob.
            if (item.version < 2)
                for (const auto& [key, value] : item.attributes)
                    if (key != "v_Data") plist_dict_set_item(entry, key.c_str(), PlistValue(value));
            plist_dict_set_item(entry, "v_Data", plist_new_data(reinterpret_cast<const char*>(blob.data()), blob.size()));
            // References count per table from 1, such as genp1, genp2 and inet1, so no two in the
            // file are equal.
            const std::string ref = std::string(table) + std::to_string(++n);
            plist_dict_set_item(entry, "v_PersistentRef", plist_new_data(ref.data(), ref.size()));
            plist_array_append_item(array, entry);
        }
        plist_dict_set_item(root, table, array);
    }
    Bytes out = PlistBytes(root);
    plist_free(root);
    return out;
}

}  // namespace testsupport
