#include "common/BackupKeyBag.h"

#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

// ---- SecretBytes ----------------------------------------------------------------------------

SecretBytes::SecretBytes(std::size_t size) : size_(size) {
    if (size == 0) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page;
    void* pages = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    // Neither is needed for the bytes to be right: a system that refuses either still works.
    ::madvise(pages, mapped_, MADV_DONTDUMP);
    ::mlock(pages, mapped_);
    bytes_ = static_cast<std::uint8_t*>(pages);  // zero-filled
}

SecretBytes::SecretBytes(const void* bytes, std::size_t size) : SecretBytes(size) {
    if (size) std::memcpy(bytes_, bytes, size);
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void SecretBytes::wipe() {
    if (bytes_) {
        OPENSSL_cleanse(bytes_, mapped_);
        ::munlock(bytes_, mapped_);
        ::munmap(bytes_, mapped_);
    }
    bytes_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

SecretBytes SecretBytes::takeText(std::string& text) {
    SecretBytes secret(text.data(), text.size());
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
    return secret;
}

// ---- BackupKeyBag ---------------------------------------------------------------------------

namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[0]);
}

bool Refuse(Status* status, const std::string& why) {
    if (status) *status = Status::Corruption("the key bag is damaged: " + why);
    return false;
}

// The tags whose value is a number.
bool IsNumberTag(std::string_view tag) {
    for (const char* number : {"VERS", "TYPE", "WRAP", "ITER", "DPWT", "DPIC", "CLAS", "KTYP"})
        if (tag == number) return true;
    return false;
}

struct EvpContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~EvpContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

std::optional<BackupKeyBag> BackupKeyBag::parse(std::span<const std::uint8_t> bytes, Status* status) {
    BackupKeyBag bag;
    const auto fail = [&](const std::string& why) {
        Refuse(status, why);
        return std::nullopt;
    };
    if (bytes.empty()) return fail("it is empty");
    if (bytes.size() > kMaxBytes) return fail("it is larger than a key bag can be");
    bool inHeader = true;
    bool headerUuid = false;
    bool haveSalt = false, haveIterations = false, havePasscodeSalt = false, havePasscodeIterations = false;
    ClassKey* current = nullptr;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < 8) return fail("an entry is cut short");
        const std::string_view tag(reinterpret_cast<const char*>(bytes.data() + offset), 4);
        for (const char c : tag)
            if (c < 'A' || c > 'Z') return fail("an entry has no tag");
        const std::uint32_t length = BigEndian32(bytes.data() + offset + 4);
        offset += 8;
        if (length > bytes.size() - offset) return fail("the entry " + std::string(tag) + " runs past the end");
        const std::uint8_t* value = bytes.data() + offset;
        offset += length;
        std::uint32_t number = 0;
        if (IsNumberTag(tag)) {
            if (length != 4) return fail("the number " + std::string(tag) + " is not four bytes long");
            number = BigEndian32(value);
        }
        if (tag == "UUID") {
            if (inHeader && !headerUuid) {
                headerUuid = true;
                continue;
            }
            inHeader = false;
            bag.classKeys_.emplace_back();
            current = &bag.classKeys_.back();
            continue;
        }
        if (inHeader) {
            if (tag == "SALT") {
                if (length == 0 || length > 64) return fail("its salt has a wrong length");
                bag.salt_.assign(value, value + length);
                haveSalt = true;
            } else if (tag == "ITER") {
                bag.iterations_ = number;
                haveIterations = true;
            } else if (tag == "DPSL") {
                if (length == 0 || length > 64) return fail("its passcode salt has a wrong length");
                bag.passcodeSalt_.assign(value, value + length);
                havePasscodeSalt = true;
            } else if (tag == "DPIC") {
                bag.passcodeIterations_ = number;
                havePasscodeIterations = true;
            }
            continue;
        }
        if (tag == "CLAS") {
            current->protectionClass = number;
        } else if (tag == "WRAP") {
            current->wrap = number;
        } else if (tag == "KTYP") {
            current->keyType = number;
        } else if (tag == "WPKY") {
            if (length != kWrappedKeyBytes) return fail("a class key has a wrong length");
            current->wrappedKey.assign(value, value + length);
        } else if (tag == "PBKY") {
            if (length != kPublicKeyBytes) return fail("a class's public key has a wrong length");
            current->publicKey.assign(value, value + length);
        }
    }
    if (!haveSalt || !haveIterations) return fail("it has no salt or no round count");
    if (bag.iterations_ == 0 || bag.iterations_ > kMaxIterations) return fail("its round count is out of range");
    if (havePasscodeSalt != havePasscodeIterations) return fail("it has half of the passcode step");
    if (havePasscodeIterations && (bag.passcodeIterations_ == 0 || bag.passcodeIterations_ > kMaxIterations))
        return fail("its passcode round count is out of range");
    if (bag.classKeys_.empty()) return fail("it holds no class key");
    for (const ClassKey& key : bag.classKeys_) {
        if (key.wrappedKey.empty() || key.protectionClass == 0) return fail("a class has no key");
        if (key.keyType != kKeyTypeAes && key.keyType != kKeyTypeCurve25519)
            return fail("a class has a key of the unknown type " + std::to_string(key.keyType));
    }
    return bag;
}

// ---- Unlocking ------------------------------------------------------------------------------

SecretBytes BackupCrypto::Pbkdf2(const SecretBytes& password, std::span<const std::uint8_t> salt,
                                 std::uint32_t rounds, const char* digest, std::size_t length,
                                 const std::stop_token& stop) {
    // Rounds between two looks at the stop token: a few milliseconds.
    constexpr std::uint32_t kSlice = 4096;
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), &EVP_MAC_free);
    if (!mac || rounds == 0 || length == 0) return {};
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), &EVP_MAC_CTX_free);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is one byte of room that is not read.
    static const std::uint8_t kNoKey = 0;
    if (!ctx || EVP_MAC_init(ctx.get(), password.empty() ? &kNoKey : password.data(), password.size(), params) != 1)
        return {};
    const std::size_t digestSize = EVP_MAC_CTX_get_mac_size(ctx.get());
    if (digestSize == 0 || digestSize > EVP_MAX_MD_SIZE) return {};
    SecretBytes out(length);
    // The running block U and the sum T of the rounds, secrets as much as the key.
    SecretBytes block(EVP_MAX_MD_SIZE), sum(EVP_MAX_MD_SIZE);
    for (std::uint32_t index = 1, done = 0; done < length; ++index) {
        const std::uint8_t counter[4] = {static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
                                         static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
        std::size_t produced = 0;
        if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx.get(), salt.data(), salt.size()) != 1 ||
            EVP_MAC_update(ctx.get(), counter, sizeof counter) != 1 ||
            EVP_MAC_final(ctx.get(), block.data(), &produced, block.size()) != 1 || produced != digestSize)
            return {};
        std::memcpy(sum.data(), block.data(), digestSize);
        for (std::uint32_t round = 1; round < rounds; ++round) {
            if (round % kSlice == 0 && stop.stop_requested()) return {};
            if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1 ||
                EVP_MAC_update(ctx.get(), block.data(), digestSize) != 1 ||
                EVP_MAC_final(ctx.get(), block.data(), &produced, block.size()) != 1)
                return {};
            for (std::size_t i = 0; i < digestSize; ++i) sum.data()[i] ^= block.data()[i];
        }
        const std::size_t take = std::min(digestSize, length - done);
        std::memcpy(out.data() + done, sum.data(), take);
        done += take;
    }
    if (stop.stop_requested()) return {};
    return out;
}

SecretBytes BackupCrypto::DeriveKeyEncryptionKey(const BackupKeyBag& bag, const SecretBytes& password,
                                                 const std::stop_token& stop) {
    if (!bag.hasPasscodeStep())
        return Pbkdf2(password, bag.salt(), bag.iterations(), "SHA1", BackupKeyBag::kKeyBytes, stop);
    const SecretBytes first =
        Pbkdf2(password, bag.passcodeSalt(), bag.passcodeIterations(), "SHA256", BackupKeyBag::kKeyBytes, stop);
    if (first.empty()) return {};
    return Pbkdf2(first, bag.salt(), bag.iterations(), "SHA1", BackupKeyBag::kKeyBytes, stop);
}

std::optional<SecretBytes> BackupCrypto::UnwrapKey(const SecretBytes& kek, std::span<const std::uint8_t> wrapped) {
    if (kek.size() != BackupKeyBag::kKeyBytes || wrapped.size() != BackupKeyBag::kWrappedKeyBytes) return std::nullopt;
    EvpContext context;
    if (!context.ctx) return std::nullopt;
    EVP_CIPHER_CTX_set_flags(context.ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_DecryptInit_ex(context.ctx, EVP_aes_256_wrap(), nullptr, kek.data(), nullptr) != 1) return std::nullopt;
    // The unwrap writes the key and its check block's worth of room.
    SecretBytes out(BackupKeyBag::kWrappedKeyBytes);
    int written = 0;
    if (EVP_DecryptUpdate(context.ctx, out.data(), &written, wrapped.data(), static_cast<int>(wrapped.size())) != 1 ||
        written != static_cast<int>(BackupKeyBag::kKeyBytes))
        return std::nullopt;
    int tail = 0;
    if (EVP_DecryptFinal_ex(context.ctx, out.data() + written, &tail) != 1 || tail != 0) return std::nullopt;
    return SecretBytes(out.data(), BackupKeyBag::kKeyBytes);
}

std::vector<std::uint8_t> BackupCrypto::Curve25519PublicKey(const SecretBytes& privateKey) {
    if (privateKey.size() != BackupKeyBag::kKeyBytes) return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey.data(), privateKey.size()), &EVP_PKEY_free);
    std::vector<std::uint8_t> out(BackupKeyBag::kPublicKeyBytes);
    std::size_t length = out.size();
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size()) return {};
    return out;
}

std::optional<SecretBytes> BackupCrypto::UnwrapAgreedKey(const SecretBytes& classPrivateKey,
                                                         std::span<const std::uint8_t> classPublicKey,
                                                         std::span<const std::uint8_t> ephemeralPublicKey,
                                                         std::span<const std::uint8_t> wrapped) {
    if (classPrivateKey.size() != BackupKeyBag::kKeyBytes || classPublicKey.size() != BackupKeyBag::kPublicKeyBytes ||
        ephemeralPublicKey.size() != BackupKeyBag::kPublicKeyBytes || wrapped.size() != BackupKeyBag::kWrappedKeyBytes)
        return std::nullopt;
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    const Key mine(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, classPrivateKey.data(), classPrivateKey.size()),
                   &EVP_PKEY_free);
    const Key theirs(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ephemeralPublicKey.data(), ephemeralPublicKey.size()),
        &EVP_PKEY_free);
    if (!mine || !theirs) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(mine.get(), nullptr),
                                                                     &EVP_PKEY_CTX_free);
    SecretBytes shared(BackupKeyBag::kKeyBytes);
    std::size_t sharedLength = shared.size();
    // OpenSSL refuses a secret of all zeros (a public key of low order).
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &sharedLength) != 1 || sharedLength != shared.size())
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    static const std::uint8_t kCounter[4] = {0, 0, 0, 1};
    SecretBytes kek(BackupKeyBag::kKeyBytes);
    unsigned int kekLength = 0;
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(md.get(), kCounter, sizeof kCounter) != 1 ||
        EVP_DigestUpdate(md.get(), shared.data(), shared.size()) != 1 ||
        EVP_DigestUpdate(md.get(), ephemeralPublicKey.data(), ephemeralPublicKey.size()) != 1 ||
        EVP_DigestUpdate(md.get(), classPublicKey.data(), classPublicKey.size()) != 1 ||
        EVP_DigestFinal_ex(md.get(), kek.data(), &kekLength) != 1 || kekLength != kek.size())
        return std::nullopt;
    return UnwrapKey(kek, wrapped);
}

UnlockResult<UnlockedKeyBag> UnlockedKeyBag::unlock(const BackupKeyBag& bag, const SecretBytes& password,
                                                    const std::stop_token& stop) {
    using Result = UnlockResult<UnlockedKeyBag>;
    const auto wrong = [] { return Result::Failed(Status::WrongPassword("the password is wrong")); };
    const SecretBytes kek = BackupCrypto::DeriveKeyEncryptionKey(bag, password, stop);
    if (stop.stop_requested()) return Result::Failed(Status::Cancelled("the unlocking was stopped"));
    if (kek.empty()) return wrong();
    auto out = std::make_shared<UnlockedKeyBag>();
    for (const BackupKeyBag::ClassKey& key : bag.classKeys()) {
        // Keys wrapped with the device's own key (WRAP 1 alone) are not in a backup's bag.
        if ((key.wrap & 2u) == 0) continue;
        std::optional<SecretBytes> unwrapped = BackupCrypto::UnwrapKey(kek, key.wrappedKey);
        if (!unwrapped) return wrong();
        Unwrapped entry{key.protectionClass, key.keyType, std::move(*unwrapped), {}};
        if (key.keyType == BackupKeyBag::kKeyTypeCurve25519)
            entry.publicKey = key.publicKey.empty() ? BackupCrypto::Curve25519PublicKey(entry.key) : key.publicKey;
        out->keys_.push_back(std::move(entry));
    }
    if (out->keys_.empty()) return wrong();
    return Result::Of(std::move(out));
}

const UnlockedKeyBag::Unwrapped* UnlockedKeyBag::entry(std::uint32_t protectionClass) const {
    for (const Unwrapped& key : keys_)
        if (key.protectionClass == protectionClass) return &key;
    return nullptr;
}

const SecretBytes* UnlockedKeyBag::classKey(std::uint32_t protectionClass) const {
    const Unwrapped* found = entry(protectionClass);
    return found ? &found->key : nullptr;
}

bool UnlockedKeyBag::IsStoredKeySize(std::size_t size) {
    return size == 4 + BackupKeyBag::kWrappedKeyBytes || size == 4 + BackupKeyBag::kAgreedWrappedKeyBytes;
}

std::optional<SecretBytes> UnlockedKeyBag::unwrapStoredKey(std::span<const std::uint8_t> stored) const {
    if (!IsStoredKeySize(stored.size())) return std::nullopt;
    const Unwrapped* key = entry(LittleEndian32(stored.data()));
    if (!key) return std::nullopt;
    const auto wrapped = stored.subspan(4);
    if (key->keyType == BackupKeyBag::kKeyTypeCurve25519) {
        if (wrapped.size() != BackupKeyBag::kAgreedWrappedKeyBytes) return std::nullopt;
        return BackupCrypto::UnwrapAgreedKey(key->key, key->publicKey, wrapped.first(BackupKeyBag::kPublicKeyBytes),
                                             wrapped.subspan(BackupKeyBag::kPublicKeyBytes));
    }
    if (wrapped.size() != BackupKeyBag::kWrappedKeyBytes) return std::nullopt;
    return BackupCrypto::UnwrapKey(key->key, wrapped);
}
