#include "support/EncryptedBackupBuilder.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

using Key = std::array<std::uint8_t, 32>;

constexpr std::uint32_t kFileClass = 3;
constexpr std::uint32_t kManifestClass = 4;
constexpr std::uint32_t kClasses[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

Key FixedKey(const std::string& what) {
    Key key{};
    SHA256(reinterpret_cast<const unsigned char*>(what.data()), what.size(), key.data());
    return key;
}

Bytes FixedBytes(const std::string& what, std::size_t size) {
    const Key digest = FixedKey(what);
    return Bytes(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Ctx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// AES-256-CBC with a zero IV and PKCS#7 padding; with `badPadding`, the last block is padded
// with zeros in its place.
Bytes Encrypt(const Key& key, const Bytes& plain, bool badPadding = false) {
    Bytes input = plain;
    const std::size_t pad = 16 - plain.size() % 16;
    input.insert(input.end(), pad, badPadding ? std::uint8_t(0) : static_cast<std::uint8_t>(pad));
    Ctx c;
    const std::uint8_t iv[16] = {};
    Bytes out(input.size() + 16);
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(c.ctx, 0) != 1 ||
        EVP_EncryptUpdate(c.ctx, out.data(), &n, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + n, &tail) != 1)
        throw std::runtime_error("encryption failed");
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

void Entry(Bytes& bag, const char* tag, const Bytes& value) {
    bag.insert(bag.end(), tag, tag + 4);
    const auto length = static_cast<std::uint32_t>(value.size());
    for (int shift = 24; shift >= 0; shift -= 8) bag.push_back(static_cast<std::uint8_t>(length >> shift));
    bag.insert(bag.end(), value.begin(), value.end());
}

Bytes Number(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Key ClassKey(std::uint32_t protectionClass) {
    return FixedKey("class key " + std::to_string(protectionClass));
}

// Whether the key bag has the SHA-1 step alone.
bool Sha1Only(const EncryptionSettings& settings) {
    if (settings.passcodeStepAnyway) return false;
    return settings.beforeIOS10_2 || settings.era != EncryptionSettings::Era::Today;
}

Key KeyEncryptionKey(const EncryptionSettings& settings) {
    const Bytes salt = FixedBytes("SALT", 20);
    Key kek{};
    if (Sha1Only(settings)) {
        PKCS5_PBKDF2_HMAC(settings.password.data(), static_cast<int>(settings.password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(settings.iterations), EVP_sha1(), 32,
                          kek.data());
        return kek;
    }
    const Bytes passcodeSalt = FixedBytes("DPSL", 20);
    Key first{};
    PKCS5_PBKDF2_HMAC(settings.password.data(), static_cast<int>(settings.password.size()), passcodeSalt.data(),
                      static_cast<int>(passcodeSalt.size()), static_cast<int>(settings.passcodeIterations),
                      EVP_sha256(), 32, first.data());
    PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(first.data()), 32, salt.data(), static_cast<int>(salt.size()),
                      static_cast<int>(settings.iterations), EVP_sha1(), 32, kek.data());
    return kek;
}

// A stored key: the four-byte little-endian class and the wrapped key.
Bytes StoredKey(std::uint32_t protectionClass, const Bytes& wrapped) {
    Bytes stored = {static_cast<std::uint8_t>(protectionClass), static_cast<std::uint8_t>(protectionClass >> 8),
                    static_cast<std::uint8_t>(protectionClass >> 16), static_cast<std::uint8_t>(protectionClass >> 24)};
    stored.insert(stored.end(), wrapped.begin(), wrapped.end());
    return stored;
}

// The class whose key is a Curve25519 key pair, in the key bags of iOS 5 and later.
constexpr std::uint32_t kAgreementClass = 2;

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey PrivateX25519(const Key& key) {
    PKey made(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    if (!made) throw std::runtime_error("cannot make a Curve25519 key");
    return made;
}

Bytes PublicX25519(const Key& privateKey) {
    const PKey key = PrivateX25519(privateKey);
    Bytes out(32);
    std::size_t length = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != 32)
        throw std::runtime_error("cannot make a Curve25519 public key");
    return out;
}

// What a phone stores for a file of class 2: a fresh key pair's public half, then the file key
// wrapped with the key both sides agree on (the hash of the X25519 secret and both public keys).
Bytes AgreedWrappedKey(const std::string& name, const Key& fileKey) {
    const Key ephemeral = FixedKey("ephemeral key " + name);
    const Bytes ephemeralPublic = PublicX25519(ephemeral);
    const Bytes classPublic = PublicX25519(ClassKey(kAgreementClass));
    const PKey mine = PrivateX25519(ephemeral);
    const PKey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, classPublic.data(), classPublic.size()),
                      &EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(mine.get(), nullptr),
                                                                     &EVP_PKEY_CTX_free);
    Bytes shared(32);
    std::size_t length = shared.size();
    if (!theirs || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &length) != 1 || length != 32)
        throw std::runtime_error("the key agreement failed");
    Bytes hashed = {0, 0, 0, 1};
    hashed.insert(hashed.end(), shared.begin(), shared.end());
    hashed.insert(hashed.end(), ephemeralPublic.begin(), ephemeralPublic.end());
    hashed.insert(hashed.end(), classPublic.begin(), classPublic.end());
    Key kek{};
    SHA256(hashed.data(), hashed.size(), kek.data());
    Bytes out = ephemeralPublic;
    const Bytes wrapped = WrapKey(kek, fileKey);
    out.insert(out.end(), wrapped.begin(), wrapped.end());
    return out;
}

// The class and stored key of a file, as the settings ask.
std::pair<std::uint32_t, Bytes> FileKeyFor(const std::string& name, const Key& fileKey, const EncryptionSettings& settings,
                                           const Key& strangerKey) {
    const bool agreed = settings.agreedKey.contains(name) && settings.era != EncryptionSettings::Era::IOS4;
    if (agreed) return {kAgreementClass, StoredKey(kAgreementClass, AgreedWrappedKey(name, fileKey))};
    const Key& wrapping = settings.keyThatDoesNotUnwrap.contains(name) ? strangerKey : ClassKey(kFileClass);
    Bytes stored = StoredKey(kFileClass, WrapKey(wrapping, fileKey));
    return {kFileClass, stored};
}

plist_t ClassEntry(const char* name, const std::vector<const char*>& classes) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "$classname", plist_new_string(name));
    plist_t list = plist_new_array();
    for (const char* c : classes) plist_array_append_item(list, plist_new_string(c));
    plist_dict_set_item(entry, "$classes", list);
    return entry;
}

// The `file` column of a row: what NSKeyedArchiver makes of the file's MBFile object.
Bytes ArchivedFile(const std::string& relativePath, std::uint64_t size, const Bytes& storedKey,
                   std::optional<EncryptionSettings::UnusableKey> unusable = std::nullopt,
                   std::uint32_t protectionClass = kFileClass) {
    using Unusable = EncryptionSettings::UnusableKey;
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t file = plist_new_dict();
    plist_dict_set_item(file, "$class", plist_new_uid(4));
    plist_dict_set_item(file, "RelativePath", plist_new_uid(2));
    if (!unusable)
        plist_dict_set_item(file, "EncryptionKey", plist_new_uid(3));
    else if (*unusable == Unusable::Empty)
        plist_dict_set_item(file, "EncryptionKey", plist_new_data("", 0));
    else if (*unusable == Unusable::Text)
        plist_dict_set_item(file, "EncryptionKey", plist_new_string("0123456789abcdef0123456789abcdef01234567abcd"));
    else if (*unusable == Unusable::ReferenceOutOfRange)
        plist_dict_set_item(file, "EncryptionKey", plist_new_uid(4000));
    else if (*unusable == Unusable::Number)
        plist_dict_set_item(file, "EncryptionKey", plist_new_uint(44));
    plist_dict_set_item(file, "ProtectionClass", plist_new_uint(protectionClass));
    plist_dict_set_item(file, "Size", plist_new_uint(size));
    plist_dict_set_item(file, "Mode", plist_new_uint(0100644));
    plist_dict_set_item(file, "Flags", plist_new_uint(0));
    plist_array_append_item(objects, file);
    plist_array_append_item(objects, plist_new_string(relativePath.c_str()));
    plist_t data = plist_new_dict();
    plist_dict_set_item(data, "NS.data",
                        plist_new_data(reinterpret_cast<const char*>(storedKey.data()), storedKey.size()));
    plist_dict_set_item(data, "$class", plist_new_uid(5));
    plist_array_append_item(objects, data);
    plist_array_append_item(objects, ClassEntry("MBFile", {"MBFile", "NSObject"}));
    plist_array_append_item(objects, ClassEntry("NSMutableData", {"NSMutableData", "NSData", "NSObject"}));
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "$version", plist_new_uint(100000));
    plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root, "$top", top);
    plist_dict_set_item(root, "$objects", objects);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    Bytes out(bytes, bytes + length);
    std::free(bytes);
    plist_free(root);
    return out;
}

struct Row {
    std::string fileID, relativePath;
};

}  // namespace

std::array<std::uint8_t, 32> TestClassKey(std::uint32_t protectionClass) {
    return ClassKey(protectionClass);
}

fs::path EncryptedFilePath(const fs::path& backup, const std::string& backupName) {
    // Directly in the folder up to iOS 9.
    if (fs::exists(backup / backupName)) return backup / backupName;
    return backup / backupName.substr(0, 2) / backupName;
}

Bytes TestKeyBag(const EncryptionSettings& settings) {
    Bytes bag;
    using Era = EncryptionSettings::Era;
    // Version 2 in iOS 4, 3 from iOS 5 on (with the key types), 4 with the passcode step.
    Entry(bag, "VERS", Number(settings.era == Era::IOS4 ? 2 : Sha1Only(settings) ? 3 : 4));
    Entry(bag, "TYPE", Number(1));
    Entry(bag, "UUID", FixedBytes("bag uuid", 16));
    Entry(bag, "HMCK", FixedBytes("hmck", 32));
    Entry(bag, "WRAP", Number(0));
    Entry(bag, "SALT", FixedBytes("SALT", 20));
    Entry(bag, "ITER", Number(settings.iterations));
    if (!Sha1Only(settings)) {
        Entry(bag, "DPWT", Number(1));
        Entry(bag, "DPIC", Number(settings.passcodeIterations));
        Entry(bag, "DPSL", FixedBytes("DPSL", 20));
    }
    const Key kek = KeyEncryptionKey(settings);
    for (const std::uint32_t protectionClass : kClasses) {
        Entry(bag, "UUID", FixedBytes("class uuid " + std::to_string(protectionClass), 16));
        Entry(bag, "CLAS", Number(protectionClass));
        Entry(bag, "WRAP", Number(2));
        // From iOS 5 on, class 2's key is the private half of a Curve25519 key pair.
        const bool pair = settings.era != Era::IOS4 && protectionClass == kAgreementClass;
        if (settings.era != Era::IOS4) Entry(bag, "KTYP", Number(pair ? 1 : 0));
        Entry(bag, "WPKY", WrapKey(kek, ClassKey(protectionClass)));
        if (pair) {
            Bytes publicKey = PublicX25519(ClassKey(protectionClass));
            if (settings.classTwoPublicKeyLength) publicKey.resize(*settings.classTwoPublicKeyLength, 0x5A);
            Entry(bag, "PBKY", publicKey);
        }
    }
    return bag;
}

namespace {

// One record of a Manifest.mbdb: its strings (absent ones as none) and its fixed part.
struct MbdbRecord {
    std::optional<std::string> domain, path, target, dataHash, key;
    std::array<std::uint8_t, 40> fixed{};  // mode, inode, ids, times, size, flag, property count
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> properties;
};

class MbdbCursor {
public:
    explicit MbdbCursor(const Bytes& bytes) : bytes_(bytes) {}
    bool atEnd() const { return at_ >= bytes_.size(); }
    void need(std::size_t n) const {
        if (bytes_.size() - at_ < n || at_ > bytes_.size()) throw std::runtime_error("Manifest.mbdb is cut short");
    }
    std::optional<std::string> text() {
        need(2);
        const std::size_t length = (std::size_t(bytes_[at_]) << 8) | bytes_[at_ + 1];
        at_ += 2;
        if (length == 0xFFFF) return std::nullopt;
        need(length);
        std::string value(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                          bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + length));
        at_ += length;
        return value;
    }
    template <std::size_t N>
    void take(std::array<std::uint8_t, N>& out) {
        need(N);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), N, out.begin());
        at_ += N;
    }

private:
    const Bytes& bytes_;
    std::size_t at_ = 6;
};

std::vector<MbdbRecord> ReadMbdb(const Bytes& bytes) {
    if (bytes.size() < 6 || !std::equal(bytes.begin(), bytes.begin() + 4, "mbdb"))
        throw std::runtime_error("the plain backup has no Manifest.mbdb");
    MbdbCursor cursor(bytes);
    std::vector<MbdbRecord> records;
    while (!cursor.atEnd()) {
        MbdbRecord record;
        record.domain = cursor.text();
        record.path = cursor.text();
        record.target = cursor.text();
        record.dataHash = cursor.text();
        record.key = cursor.text();
        cursor.take(record.fixed);
        for (std::uint8_t i = 0; i < record.fixed[39]; ++i) {
            auto name = cursor.text();
            auto value = cursor.text();
            record.properties.emplace_back(std::move(name), std::move(value));
        }
        records.push_back(std::move(record));
    }
    return records;
}

void PutText(Bytes& out, const std::optional<std::string>& text) {
    if (!text) {
        out.push_back(0xFF);
        out.push_back(0xFF);
        return;
    }
    out.push_back(static_cast<std::uint8_t>(text->size() >> 8));
    out.push_back(static_cast<std::uint8_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
}

void PutBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::array<std::uint8_t, 20> Sha1(const std::string& text) {
    std::array<std::uint8_t, 20> digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

std::string Hex(const std::array<std::uint8_t, 20>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

// The iOS 4 to 9 backup: Manifest.mbdb (and Manifest.mbdx) and the files beside them.
void EncryptMbdbBackup(const fs::path& plain, const fs::path& encrypted, const EncryptionSettings& settings) {
    std::vector<MbdbRecord> records = ReadMbdb(ReadAll(plain / "Manifest.mbdb"));
    // A folder's record, as phones list every folder: no key, no size.
    MbdbRecord folder;
    folder.domain = "HomeDomain";
    folder.path = "Library";
    folder.fixed[0] = 0x41;
    folder.fixed[1] = 0xED;
    records.insert(records.begin(), folder);
    const Key strangerKey = FixedKey("no class of the key bag");
    Bytes list = {'m', 'b', 'd', 'b', 5, 0};
    Bytes index;
    std::uint32_t indexed = 0;
    for (MbdbRecord& record : records) {
        const std::string name = Hex(Sha1(record.domain.value_or("") + "-" + record.path.value_or("")));
        const bool regular = (record.fixed[0] & 0xF0) == 0x80;
        fs::path source = plain / name;
        if (!fs::exists(source)) source = plain / name.substr(0, 2) / name;
        if (regular && fs::is_regular_file(source)) {
            const Bytes contents = ReadAll(source);
            const Key fileKey = FixedKey("file key " + name);
            WriteAll(encrypted / name, Encrypt(fileKey, contents, settings.wrongPadding.contains(name)));
            auto [protectionClass, stored] = FileKeyFor(name, fileKey, settings, strangerKey);
            if (const auto length = settings.keyLength.find(name); length != settings.keyLength.end())
                stored.resize(length->second, 0x5A);
            record.key = std::string(stored.begin(), stored.end());
            if (const auto unusable = settings.unusableKey.find(name); unusable != settings.unusableKey.end())
                record.key = unusable->second == EncryptionSettings::UnusableKey::Absent
                                 ? std::nullopt
                                 : std::optional<std::string>(std::string());
            std::uint64_t size = contents.size();
            if (const auto lie = settings.sizeLie.find(name); lie != settings.sizeLie.end()) size += lie->second;
            for (int i = 0; i < 8; ++i) record.fixed[30 + i] = static_cast<std::uint8_t>(size >> (8 * (7 - i)));
            record.fixed[38] = static_cast<std::uint8_t>(protectionClass);
        }
        const std::size_t offset = list.size();
        PutText(list, record.domain);
        PutText(list, record.path);
        PutText(list, record.target);
        PutText(list, record.dataHash);
        PutText(list, record.key);
        list.insert(list.end(), record.fixed.begin(), record.fixed.end());
        for (const auto& [key, value] : record.properties) {
            PutText(list, key);
            PutText(list, value);
        }
        const auto digest = Sha1(record.domain.value_or("") + "-" + record.path.value_or(""));
        index.insert(index.end(), digest.begin(), digest.end());
        PutBigEndian(index, offset - 6, 4);
        index.push_back(record.fixed[0]);
        index.push_back(record.fixed[1]);
        ++indexed;
    }
    list.resize(list.size() - std::min(settings.cutMbdb, list.size()));
    WriteAll(encrypted / "Manifest.mbdb", list);
    if (settings.era == EncryptionSettings::Era::IOS4) {
        Bytes header = {'m', 'b', 'd', 'x', 2, 0};
        PutBigEndian(header, indexed, 4);
        header.insert(header.end(), index.begin(), index.end());
        WriteAll(encrypted / "Manifest.mbdx", header);
    }
}

}  // namespace

namespace {

void EncryptManifestDbBackup(const fs::path& plain, const fs::path& encrypted, const EncryptionSettings& settings) {

    // The file list, with each row's `file` column filled in, in a copy that is then encrypted.
    const fs::path list = encrypted / "Manifest.db.plain";
    fs::copy_file(plain / "Manifest.db", list);
    sqlite3* db = nullptr;
    if (sqlite3_open(list.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the file list");
    std::vector<Row> rows;
    {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT fileID, relativePath FROM Files", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const auto text = [&](int column) {
                const unsigned char* value = sqlite3_column_text(select, column);
                return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
            };
            rows.push_back({text(0), text(1)});
        }
        sqlite3_finalize(select);
    }
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db, "UPDATE Files SET file = ? WHERE fileID = ?", -1, &update, nullptr);
    const Key strangerKey = FixedKey("no class of the key bag");
    for (const Row& row : rows) {
        fs::path source = plain / row.fileID;
        if (!fs::exists(source)) source = plain / row.fileID.substr(0, 2) / row.fileID;
        if (!fs::exists(source)) continue;
        const Bytes contents = ReadAll(source);
        const Key fileKey = FixedKey("file key " + row.fileID);
        WriteAll(EncryptedFilePath(encrypted, row.fileID),
                 Encrypt(fileKey, contents, settings.wrongPadding.contains(row.fileID)));
        auto [protectionClass, stored] = FileKeyFor(row.fileID, fileKey, settings, strangerKey);
        if (const auto length = settings.keyLength.find(row.fileID); length != settings.keyLength.end())
            stored.resize(length->second, 0x5A);
        const auto unusable = settings.unusableKey.find(row.fileID);
        const Bytes archived =
            ArchivedFile(row.relativePath, contents.size(), stored,
                         unusable == settings.unusableKey.end() ? std::nullopt : std::optional(unusable->second),
                         protectionClass);
        sqlite3_reset(update);
        sqlite3_bind_blob(update, 1, archived.data(), static_cast<int>(archived.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, row.fileID.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(update) != SQLITE_DONE) throw std::runtime_error("cannot update the file list");
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
    const Key manifestKey = FixedKey("manifest key");
    const Bytes listBytes = settings.manifestPlainText ? *settings.manifestPlainText : ReadAll(list);
    if (settings.era == EncryptionSettings::Era::IOS10_0) {
        // Kept as it is.
        WriteAll(encrypted / "Manifest.db", listBytes);
    } else {
        Bytes encryptedList = Encrypt(manifestKey, listBytes);
        // Whole blocks of plain text: the last block is all padding.
        if (settings.unpaddedManifest && listBytes.size() % 16 == 0) encryptedList.resize(encryptedList.size() - 16);
        WriteAll(encrypted / "Manifest.db", encryptedList);
    }
    fs::remove(list);
}

void WriteManifestPlist(const fs::path& plain, const fs::path& encrypted, const EncryptionSettings& settings) {
    const Key manifestKey = FixedKey("manifest key");

    // Manifest.plist: the plain one with the encryption's entries.
    const Bytes manifestBytes = ReadAll(plain / "Manifest.plist");
    plist_t manifest = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(manifestBytes.data()), static_cast<uint32_t>(manifestBytes.size()), &manifest);
    if (!manifest) throw std::runtime_error("cannot read the plain Manifest.plist");
    Bytes bag = TestKeyBag(settings);
    bag.resize(bag.size() - std::min(settings.cutKeyBag, bag.size()));
    const Bytes storedManifestKey = StoredKey(kManifestClass, WrapKey(ClassKey(kManifestClass), manifestKey));
    plist_dict_set_item(manifest, "IsEncrypted", plist_new_bool(1));
    plist_dict_set_item(manifest, "BackupKeyBag", plist_new_data(reinterpret_cast<const char*>(bag.data()), bag.size()));
    if (settings.era == EncryptionSettings::Era::Today)
        plist_dict_set_item(manifest, "ManifestKey",
                            plist_new_data(reinterpret_cast<const char*>(storedManifestKey.data()),
                                           storedManifestKey.size()));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(manifest, &bytes, &length);
    WriteAll(encrypted / "Manifest.plist", Bytes(bytes, bytes + length));
    std::free(bytes);
    plist_free(manifest);
}

}  // namespace

void EncryptBackup(const fs::path& plain, const fs::path& encrypted, const EncryptionSettings& settings) {
    using Era = EncryptionSettings::Era;
    fs::remove_all(encrypted);
    fs::create_directories(encrypted);
    if (settings.era == Era::IOS5To9 || settings.era == Era::IOS4) {
        EncryptMbdbBackup(plain, encrypted, settings);
    } else {
        EncryptManifestDbBackup(plain, encrypted, settings);
    }
    WriteManifestPlist(plain, encrypted, settings);
    for (const char* copied : {"Info.plist", "Status.plist"})
        if (fs::exists(plain / copied)) fs::copy_file(plain / copied, encrypted / copied);
}

Bytes WrapKey(const std::array<std::uint8_t, 32>& kek, const std::array<std::uint8_t, 32>& key) {
    Ctx c;
    EVP_CIPHER_CTX_set_flags(c.ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    Bytes out(40 + 16);
    int n = 0, tail = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_wrap(), nullptr, kek.data(), nullptr) != 1 ||
        EVP_EncryptUpdate(c.ctx, out.data(), &n, key.data(), static_cast<int>(key.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, out.data() + n, &tail) != 1)
        throw std::runtime_error("key wrap failed");
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

}  // namespace testsupport
