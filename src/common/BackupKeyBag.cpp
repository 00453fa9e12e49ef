#include "common/BackupKeyBag.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

// ---- SecretBytes ----------------------------------------------------------------------------

SecretBytes::SecretBytes(std::size_t size) : bytes_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(const void* bytes, std::size_t size) : SecretBytes(size) {
    if (size) std::memcpy(bytes_.get(), bytes, size);
}

SecretBytes::~SecretBytes() { wipe(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

void SecretBytes::wipe() {
    if (bytes_ && size_) OPENSSL_cleanse(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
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

bool Refuse(std::string* error, const std::string& why) {
    if (error) *error = "the key bag is damaged: " + why;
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

std::optional<BackupKeyBag> BackupKeyBag::parse(std::span<const std::uint8_t> bytes, std::string* error) {
    BackupKeyBag bag;
    const auto fail = [&](const std::string& why) {
        Refuse(error, why);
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
        }
    }
    if (!haveSalt || !haveIterations) return fail("it has no salt or no round count");
    if (bag.iterations_ == 0 || bag.iterations_ > kMaxIterations) return fail("its round count is out of range");
    if (havePasscodeSalt != havePasscodeIterations) return fail("it has half of the passcode step");
    if (havePasscodeIterations && (bag.passcodeIterations_ == 0 || bag.passcodeIterations_ > kMaxIterations))
        return fail("its passcode round count is out of range");
    if (bag.classKeys_.empty()) return fail("it holds no class key");
    for (const ClassKey& key : bag.classKeys_)
        if (key.wrappedKey.empty() || key.protectionClass == 0) return fail("a class has no key");
    return bag;
}

// ---- Unlocking ------------------------------------------------------------------------------

SecretBytes BackupCrypto::DeriveKeyEncryptionKey(const BackupKeyBag& bag, const SecretBytes& password) {
    const char* text = reinterpret_cast<const char*>(password.data());
    const int textLength = static_cast<int>(password.size());
    SecretBytes kek(BackupKeyBag::kKeyBytes);
    if (bag.hasPasscodeStep()) {
        SecretBytes first(BackupKeyBag::kKeyBytes);
        if (PKCS5_PBKDF2_HMAC(text ? text : "", textLength, bag.passcodeSalt().data(),
                              static_cast<int>(bag.passcodeSalt().size()), static_cast<int>(bag.passcodeIterations()),
                              EVP_sha256(), static_cast<int>(first.size()), first.data()) != 1)
            return {};
        if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(first.data()), static_cast<int>(first.size()),
                              bag.salt().data(), static_cast<int>(bag.salt().size()),
                              static_cast<int>(bag.iterations()), EVP_sha1(), static_cast<int>(kek.size()),
                              kek.data()) != 1)
            return {};
        return kek;
    }
    if (PKCS5_PBKDF2_HMAC(text ? text : "", textLength, bag.salt().data(), static_cast<int>(bag.salt().size()),
                          static_cast<int>(bag.iterations()), EVP_sha1(), static_cast<int>(kek.size()),
                          kek.data()) != 1)
        return {};
    return kek;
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

UnlockedKeyBag::Result UnlockedKeyBag::unlock(const BackupKeyBag& bag, const SecretBytes& password,
                                              UnlockedKeyBag& out) {
    out.keys_.clear();
    const SecretBytes kek = BackupCrypto::DeriveKeyEncryptionKey(bag, password);
    if (kek.empty()) return Result::WrongPassword;
    for (const BackupKeyBag::ClassKey& key : bag.classKeys()) {
        // Keys wrapped with the device's own key (WRAP 1 alone) are not in a backup's bag.
        if ((key.wrap & 2u) == 0) continue;
        std::optional<SecretBytes> unwrapped = BackupCrypto::UnwrapKey(kek, key.wrappedKey);
        if (!unwrapped) {
            out.keys_.clear();
            return Result::WrongPassword;
        }
        out.keys_.emplace_back(key.protectionClass, std::move(*unwrapped));
    }
    if (out.keys_.empty()) return Result::WrongPassword;
    return Result::Unlocked;
}

const SecretBytes* UnlockedKeyBag::classKey(std::uint32_t protectionClass) const {
    for (const auto& [number, key] : keys_)
        if (number == protectionClass) return &key;
    return nullptr;
}

std::optional<SecretBytes> UnlockedKeyBag::unwrapStoredKey(std::span<const std::uint8_t> stored) const {
    if (stored.size() != 4 + BackupKeyBag::kWrappedKeyBytes) return std::nullopt;
    const SecretBytes* key = classKey(LittleEndian32(stored.data()));
    if (!key) return std::nullopt;
    return BackupCrypto::UnwrapKey(*key, stored.subspan(4));
}
