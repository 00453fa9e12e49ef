#pragma once

#include "common/Status.h"
#include "common/UnlockResult.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Bytes that must not outlive their use: a password, a key. Held in one allocation of a fixed
// size (never moved about by a growing container) and wiped with OPENSSL_cleanse when the object
// goes. Never printed. The allocation is pages of their own, left out of core dumps
// (MADV_DONTDUMP) and locked in memory where the system allows it (never written to swap).
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const void* bytes, std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // Takes the text and wipes the string it came in.
    static SecretBytes takeText(std::string& text);

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void wipe();
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    // The pages mapped for the bytes.
    std::size_t mapped_ = 0;
};

// The key bag of an encrypted iOS backup (Manifest.plist's BackupKeyBag): a flat list of
// entries, each a four-letter ASCII tag, a four-byte big-endian length and that many bytes of
// value (a four-byte value of a number tag is a big-endian integer). The header comes first
// (VERS, TYPE, UUID, HMCK, WRAP, SALT, ITER and, from iOS 10.2 on, DPWT, DPIC, DPSL); every later
// UUID starts the entry of one protection class (CLAS, WRAP, KTYP, WPKY: its wrapped key, and for
// a class of key type 1 PBKY: the public half of its Curve25519 key pair).
//
// The parser checks every length against the bytes it was given and refuses what a backup's
// key bag cannot be: a value running past the end, a number tag of another length, a missing
// salt or round count, round counts beyond kMaxIterations, a class without its wrapped key.
class BackupKeyBag {
public:
    // Larger than any real key bag (about a kilobyte) by far.
    static constexpr std::size_t kMaxBytes = 64 * 1024;
    // Rounds of either derivation step; real key bags use 10,000 and 10,000,000.
    static constexpr std::uint32_t kMaxIterations = 50'000'000;
    // The size of a wrapped class or file key (a 32-byte key with its 8-byte check).
    static constexpr std::size_t kWrappedKeyBytes = 40;
    static constexpr std::size_t kKeyBytes = 32;
    // A file key of a class of key type 1, as a file keeps it: the ephemeral public key and the
    // wrapped key.
    static constexpr std::size_t kPublicKeyBytes = 32;
    static constexpr std::size_t kAgreedWrappedKeyBytes = kPublicKeyBytes + kWrappedKeyBytes;

    // KTYP: an AES key, or the private half of a Curve25519 key pair (files of the class are
    // wrapped through a key agreement with it).
    static constexpr std::uint32_t kKeyTypeAes = 0;
    static constexpr std::uint32_t kKeyTypeCurve25519 = 1;

    struct ClassKey {
        std::uint32_t protectionClass = 0;
        std::uint32_t wrap = 0;
        std::uint32_t keyType = kKeyTypeAes;
        std::vector<std::uint8_t> wrappedKey;
        // PBKY; empty when the class has none.
        std::vector<std::uint8_t> publicKey;
    };

    // The key bag the bytes hold; none when they hold none, with `status` saying why (a
    // Corruption: "the key bag is damaged: …").
    static std::optional<BackupKeyBag> parse(std::span<const std::uint8_t> bytes, Status* status = nullptr);

    const std::vector<std::uint8_t>& salt() const { return salt_; }
    std::uint32_t iterations() const { return iterations_; }
    // The first (SHA-256) step of iOS 10.2 and later; absent in older key bags.
    bool hasPasscodeStep() const { return passcodeIterations_ != 0; }
    const std::vector<std::uint8_t>& passcodeSalt() const { return passcodeSalt_; }
    std::uint32_t passcodeIterations() const { return passcodeIterations_; }
    const std::vector<ClassKey>& classKeys() const { return classKeys_; }

private:
    std::vector<std::uint8_t> salt_;
    std::uint32_t iterations_ = 0;
    std::vector<std::uint8_t> passcodeSalt_;
    std::uint32_t passcodeIterations_ = 0;
    std::vector<ClassKey> classKeys_;
};

// The key bag opened with the backup's password: the key of each protection class.
class UnlockedKeyBag {
public:
    // Derives the key-encryption key from the password (PBKDF2-HMAC-SHA256 with DPSL and DPIC,
    // then PBKDF2-HMAC-SHA1 with SALT and ITER; the SHA-1 step alone before iOS 10.2) and
    // unwraps every class key wrapped with it. A key that fails its check means a wrong password.
    // The derivation looks at the stop token every few thousand rounds (a few milliseconds).
    // The keys, or WrongPassword ("the password is wrong") or Cancelled ("the unlocking was
    // stopped").
    static UnlockResult<UnlockedKeyBag> unlock(const BackupKeyBag& bag, const SecretBytes& password,
                                               const std::stop_token& stop = {});

    // The class's key; null when the bag has none for it.
    const SecretBytes* classKey(std::uint32_t protectionClass) const;

    // A wrapped key as Manifest.plist's ManifestKey and a file's EncryptionKey hold it: a
    // four-byte little-endian protection class, then the 40-byte wrapped key, or, for a class of
    // key type 1, the 32-byte ephemeral public key and the 40-byte wrapped key. The key, or none
    // when the bytes are of another size, the class has no key (or one of the other type) or the
    // check fails.
    std::optional<SecretBytes> unwrapStoredKey(std::span<const std::uint8_t> stored) const;

    // Whether the bytes have a size a stored key has (4 + 40 or 4 + 72).
    static bool IsStoredKeySize(std::size_t size);

private:
    struct Unwrapped {
        std::uint32_t protectionClass = 0;
        std::uint32_t keyType = BackupKeyBag::kKeyTypeAes;
        SecretBytes key;
        // Of a class of key type 1: the public key the bag gives, or the one its private key makes.
        std::vector<std::uint8_t> publicKey;
    };
    const Unwrapped* entry(std::uint32_t protectionClass) const;
    std::vector<Unwrapped> keys_;
};

namespace BackupCrypto {

// PBKDF2 with the password, as the key bag's header asks; empty when stopped.
SecretBytes DeriveKeyEncryptionKey(const BackupKeyBag& bag, const SecretBytes& password,
                                   const std::stop_token& stop = {});
// PBKDF2-HMAC (RFC 8018) with the digest ("SHA256", "SHA1"), computed in slices of rounds
// between which the stop token is looked at; empty when stopped or when the digest is unknown.
SecretBytes Pbkdf2(const SecretBytes& password, std::span<const std::uint8_t> salt, std::uint32_t rounds,
                   const char* digest, std::size_t length, const std::stop_token& stop = {});
// The RFC 3394 unwrap of a 40-byte wrapped key with a 32-byte key; none when the check fails.
std::optional<SecretBytes> UnwrapKey(const SecretBytes& kek, std::span<const std::uint8_t> wrapped);
// The public Curve25519 key of a 32-byte private one; empty when it cannot be made.
std::vector<std::uint8_t> Curve25519PublicKey(const SecretBytes& privateKey);
// A file key wrapped through a key agreement: the X25519 secret Z of the class's private key and
// the ephemeral public key, the key-encryption key SHA-256(00 00 00 01 || Z || ephemeral public
// || class public) (the one-step concatenation KDF of NIST SP 800-56A with a counter of 1), then
// the RFC 3394 unwrap of the 40-byte wrapped key. None when a length is wrong, the agreement
// fails (a public key of low order) or the check fails.
std::optional<SecretBytes> UnwrapAgreedKey(const SecretBytes& classPrivateKey,
                                           std::span<const std::uint8_t> classPublicKey,
                                           std::span<const std::uint8_t> ephemeralPublicKey,
                                           std::span<const std::uint8_t> wrapped);

}  // namespace BackupCrypto
