// The key bag of encrypted backups and the decryption of their files.

#include "common/BackupDecryption.h"
#include "common/BackupKeyBag.h"
#include "support/EncryptedBackupBuilder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace {

SecretBytes Password(std::string text) {
    return SecretBytes::takeText(text);
}

}  // namespace

TEST(BackupKeyBagTest, UnlocksWithThePasswordOfEitherEra) {
    using Era = testsupport::EncryptionSettings::Era;
    // The bag of today, one of before iOS 10.2 (version 3), and iOS 4's (version 2, no key types).
    const struct {
        const char* name;
        Era era;
        bool older;
    } eras[] = {{"iOS 10.2 and later", Era::Today, false},
                {"before iOS 10.2", Era::Today, true},
                {"iOS 5 to 9", Era::IOS5To9, true},
                {"iOS 4", Era::IOS4, true}};
    for (const auto& [name, era, older] : eras) {
        SCOPED_TRACE(name);
        testsupport::EncryptionSettings settings;
        settings.era = era;
        settings.beforeIOS10_2 = older;
        const Bytes bytes = testsupport::TestKeyBag(settings);
        Status error;
        const auto bag = BackupKeyBag::parse(bytes, &error);
        ASSERT_TRUE(bag) << error.ToString();
        EXPECT_EQ(bag->hasPasscodeStep(), !older);
        EXPECT_EQ(bag->iterations(), settings.iterations);
        EXPECT_EQ(bag->classKeys().size(), 11u);
        const auto keys = UnlockedKeyBag::unlock(*bag, Password(settings.password));
        ASSERT_TRUE(keys.ok()) << keys.status.ToString();
        EXPECT_NE(keys.unlocked->classKey(3), nullptr);
        const auto wrong = UnlockedKeyBag::unlock(*bag, Password("wrong"));
        EXPECT_EQ(wrong.status.code(), Status::Code::WrongPassword);
        EXPECT_EQ(wrong.status.message(), "the password is wrong");
        EXPECT_EQ(wrong.unlocked, nullptr);
    }
}

namespace {

// The VmFlags of the mapping that holds the address, as /proc/self/smaps gives them ("rd wr mr
// mw me dd ..."); empty when no mapping holds it.
std::string MappingFlags(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line.substr(8) + " ";
        }
    }
    return {};
}

}  // namespace

// The class keys, a file's key and the password stay out of core dumps: the pages that hold them
// are marked "do not dump".
TEST(BackupKeyBagTest, SecretsAreLeftOutOfCoreDumps) {
    const testsupport::EncryptionSettings settings;
    const auto bag = BackupKeyBag::parse(testsupport::TestKeyBag(settings));
    ASSERT_TRUE(bag);
    const SecretBytes password = Password(settings.password);
    const auto unlocked = UnlockedKeyBag::unlock(*bag, password);
    ASSERT_TRUE(unlocked.ok()) << unlocked.status.ToString();
    const UnlockedKeyBag& keys = *unlocked.unlocked;
    std::vector<const SecretBytes*> secrets = {&password};
    for (const std::uint32_t protectionClass : {1u, 2u, 3u, 4u})
        if (const SecretBytes* key = keys.classKey(protectionClass)) secrets.push_back(key);
    ASSERT_GT(secrets.size(), 2u);
    const SecretBytes kek = BackupCrypto::DeriveKeyEncryptionKey(*bag, password);
    secrets.push_back(&kek);
    for (const SecretBytes* secret : secrets) {
        const std::string flags = MappingFlags(secret->data());
        ASSERT_FALSE(flags.empty());
        EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
    }
}

// Every cut of a key bag, and values of hostile sizes, are refused, never read past.
TEST(BackupKeyBagTest, RefusesDamagedBags) {
    const Bytes bag = testsupport::TestKeyBag();
    testsupport::EncryptionSettings ios4;
    ios4.era = testsupport::EncryptionSettings::Era::IOS4;
    // Today's bag and iOS 4's (version 2, no key types, no passcode step).
    for (const Bytes& whole : {bag, testsupport::TestKeyBag(ios4)}) {
        for (std::size_t size = 0; size < whole.size(); ++size) {
            // A cut at an entry's end leaves a whole bag only where classes remain whole.
            const auto parsed = BackupKeyBag::parse(std::span(whole.data(), size));
            if (parsed) {
                EXPECT_FALSE(parsed->classKeys().empty());
            }
        }
    }
    struct Case {
        const char* name;
        std::size_t offset;  // where four bytes are replaced
        Bytes bytes;
    };
    const Case cases[] = {
        {"a length past the end", 4, {0x7f, 0xff, 0xff, 0xff}},
        {"a number of five bytes", 4, {0, 0, 0, 5}},
        {"no tag", 0, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = bag;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + static_cast<std::ptrdiff_t>(c.offset));
        Status error;
        EXPECT_FALSE(BackupKeyBag::parse(damaged, &error));
        EXPECT_EQ(error.code(), Status::Code::Corruption);
        EXPECT_EQ(error.message().rfind("the key bag is damaged: ", 0), 0u) << error.ToString();
    }
    // Four billion rounds would hold the unlocking for hours: refused before any work.
    Bytes rounds = bag;
    const std::string tag = "ITER";
    const auto at = std::search(rounds.begin(), rounds.end(), tag.begin(), tag.end());
    ASSERT_NE(at, rounds.end());
    std::fill(at + 8, at + 12, std::uint8_t(0xff));
    EXPECT_FALSE(BackupKeyBag::parse(rounds));
}

namespace {

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

SecretBytes Secret(const Bytes& bytes) {
    return SecretBytes(bytes.data(), bytes.size());
}

}  // namespace

// Class 2's key is the private half of a Curve25519 key pair; a file's key is wrapped with the
// hash of the X25519 secret and both public keys. The agreement is checked against the test
// vectors of RFC 7748 (section 6.1): Bob's key pair as the class's, Alice's public key as the
// file's ephemeral one, their published shared secret hashed into the wrapping key.
TEST(BackupKeyBagTest, AClassOfCurve25519KeysUnwrapsThroughTheKeyAgreement) {
    const Bytes alicePublic = Hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const Bytes bobPrivate = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const Bytes bobPublic = Hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const Bytes shared = Hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_TRUE(BackupCrypto::Curve25519PublicKey(Secret(bobPrivate)) == bobPublic);

    Bytes hashed = {0, 0, 0, 1};
    for (const Bytes* part : {&shared, &alicePublic, &bobPublic}) hashed.insert(hashed.end(), part->begin(), part->end());
    std::array<std::uint8_t, 32> kek{}, fileKey{};
    unsigned int length = 0;
    EVP_Digest(hashed.data(), hashed.size(), kek.data(), &length, EVP_sha256(), nullptr);
    for (std::size_t i = 0; i < fileKey.size(); ++i) fileKey[i] = static_cast<std::uint8_t>(0xA0 + i);
    const Bytes wrapped = testsupport::WrapKey(kek, fileKey);

    const auto key = BackupCrypto::UnwrapAgreedKey(Secret(bobPrivate), bobPublic, alicePublic, wrapped);
    ASSERT_TRUE(key);
    EXPECT_TRUE(Bytes(key->data(), key->data() + key->size()) == Bytes(fileKey.begin(), fileKey.end()));

    // What does not fit gives no key: a changed or low-order ephemeral key (all zeros: no
    // secret), the public keys swapped, lengths cut or grown.
    Bytes changed = alicePublic;
    changed[3] ^= 1;
    const Bytes zeros(32, 0);
    const struct {
        const char* name;
        Bytes classPublic, ephemeral, wrapped;
    } cases[] = {
        {"a changed ephemeral key", bobPublic, changed, wrapped},
        {"a low-order ephemeral key", bobPublic, zeros, wrapped},
        {"the public keys swapped", alicePublic, bobPublic, wrapped},
        {"an ephemeral key cut", bobPublic, Bytes(alicePublic.begin(), alicePublic.end() - 1), wrapped},
        {"a class key too long", [&] { Bytes b = bobPublic; b.push_back(0); return b; }(), alicePublic, wrapped},
        {"a wrapped key cut", bobPublic, alicePublic, Bytes(wrapped.begin(), wrapped.end() - 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(BackupCrypto::UnwrapAgreedKey(Secret(bobPrivate), c.classPublic, c.ephemeral, c.wrapped));
    }
}

// The test key bag gives class 2 as such a pair from iOS 5 on; a public key of a wrong length, or
// a key type the bag cannot have, is a damaged bag.
TEST(BackupKeyBagTest, ClassTwoIsAKeyPairAndItsPublicKeyIsChecked) {
    testsupport::EncryptionSettings settings;
    const auto bag = BackupKeyBag::parse(testsupport::TestKeyBag(settings));
    ASSERT_TRUE(bag);
    for (const auto& key : bag->classKeys()) {
        SCOPED_TRACE(key.protectionClass);
        EXPECT_EQ(key.keyType, key.protectionClass == 2 ? BackupKeyBag::kKeyTypeCurve25519 : BackupKeyBag::kKeyTypeAes);
        EXPECT_EQ(key.publicKey.size(), key.protectionClass == 2 ? 32u : 0u);
    }
    const auto unlocked = UnlockedKeyBag::unlock(*bag, Password(settings.password));
    ASSERT_TRUE(unlocked.ok()) << unlocked.status.ToString();
    const UnlockedKeyBag& keys = *unlocked.unlocked;
    EXPECT_TRUE(BackupCrypto::Curve25519PublicKey(*keys.classKey(2)) == bag->classKeys()[1].publicKey);
    // A stored key of class 2 with an AES-sized wrapped key, and one of class 3 with an agreed one.
    EXPECT_FALSE(keys.unwrapStoredKey(Bytes(44, 0x02)));
    Bytes classThree(76, 0x11);
    classThree[0] = 3;
    classThree[1] = classThree[2] = classThree[3] = 0;
    EXPECT_FALSE(keys.unwrapStoredKey(classThree));
    for (const std::size_t length : {std::size_t{31}, std::size_t{33}, std::size_t{0}}) {
        SCOPED_TRACE(length);
        settings.classTwoPublicKeyLength = length;
        Status error;
        EXPECT_FALSE(BackupKeyBag::parse(testsupport::TestKeyBag(settings), &error));
        EXPECT_NE(error.message().find("public key has a wrong length"), std::string::npos) << error.ToString();
    }
    Bytes unknownType = testsupport::TestKeyBag();
    const std::string tag = "KTYP";
    const auto at = std::search(unknownType.begin(), unknownType.end(), tag.begin(), tag.end());
    ASSERT_NE(at, unknownType.end());
    *(at + 11) = 7;
    Status error;
    EXPECT_FALSE(BackupKeyBag::parse(unknownType, &error));
    EXPECT_NE(error.message().find("unknown type 7"), std::string::npos) << error.ToString();
}

namespace {

Bytes Encrypt(const std::uint8_t (&key)[32], const Bytes& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::uint8_t iv[16] = {};
    Bytes out(plain.size() + 32);
    int n = 0, tail = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// The bytes of a descriptor, from its start.
Bytes Contents(int fd) {
    Bytes bytes;
    ::lseek(fd, 0, SEEK_SET);
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

int Temporary(const Bytes& bytes) {
    FILE* file = std::tmpfile();
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    if (!bytes.empty()) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

TEST(BackupDecryptionTest, ChecksPaddingAndSize) {
    const std::uint8_t keyBytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const SecretBytes key(keyBytes, sizeof keyBytes);
    // Sizes around the block and the stream's chunk (4 MiB).
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(16), std::size_t(4u << 20),
                                   std::size_t((4u << 20) + 17)}) {
        SCOPED_TRACE(size);
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
        const Bytes cipher = Encrypt(keyBytes, plain);
        struct Case {
            const char* name;
            Bytes input;
            std::optional<std::uint64_t> plainSize;
            Status status;
        };
        // A changed byte of the block before the last changes the padding byte.
        Bytes badPadding = cipher;
        if (badPadding.size() >= 32) badPadding[badPadding.size() - 17] ^= 0x5a;
        const Case cases[] = {
            {"whole", cipher, plain.size(), Status::OK()},
            {"no size given", cipher, std::nullopt, Status::OK()},
            {"another size", cipher, plain.size() + 1,
             Status::Corruption("its size is not the one the backup's file list gives")},
            {"cut inside a block", Bytes(cipher.begin(), cipher.end() - 3), plain.size(),
             Status::Corruption("the encrypted file is cut short")},
            {"wrong padding", badPadding, plain.size(),
             Status::Corruption("its padding is wrong (changed bytes or a wrong key)")},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (std::string_view(c.name) == "wrong padding" && cipher.size() < 32) continue;
            const int in = Temporary(c.input);
            const int out = Temporary({});
            const auto result = BackupDecryption::DecryptStream(in, out, key, c.plainSize);
            EXPECT_EQ(result.status.code(), c.status.code());
            EXPECT_EQ(result.status.message(), c.status.message());
            if (c.status.ok()) {
                EXPECT_TRUE(Contents(out) == plain);
            }
            ::close(in);
            ::close(out);
        }
    }
}

// A file list of whole pages is read whatever its last block says: a last block of padding alone
// goes, any other is kept whole (a last byte of 1 is data here, not padding).
TEST(BackupDecryptionTest, WholeBlocksKeepALastBlockThatIsNoPadding) {
    const std::uint8_t keyBytes[32] = {9, 8, 7};
    const SecretBytes key(keyBytes, sizeof keyBytes);
    for (const std::uint8_t lastByte : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(16)}) {
        SCOPED_TRACE(static_cast<int>(lastByte));
        Bytes plain(8192, 0x41);
        plain.back() = lastByte;
        const Bytes padded = Encrypt(keyBytes, plain);
        const Bytes unpadded(padded.begin(), padded.end() - 16);
        for (const Bytes* cipher : {&padded, &unpadded}) {
            SCOPED_TRACE(cipher == &padded ? "padded" : "unpadded");
            const int in = Temporary(*cipher);
            const int out = Temporary({});
            const auto result = BackupDecryption::DecryptStream(in, out, key, std::nullopt, {},
                                                                BackupDecryption::Padding::WholeBlocks);
            EXPECT_TRUE(result.status.ok()) << result.status.ToString();
            EXPECT_TRUE(Contents(out) == plain);
            ::close(in);
            ::close(out);
        }
    }
}

// A stop is obeyed between runs of blocks: a file of several runs stops after the run that was
// being decrypted when it came.
TEST(BackupDecryptionTest, AStopEndsTheDecryptionBetweenRuns) {
    const std::uint8_t keyBytes[32] = {4, 4, 4};
    const SecretBytes key(keyBytes, sizeof keyBytes);
    const Bytes plain(12u << 20, 0x33);
    const int in = Temporary(Encrypt(keyBytes, plain));
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::stop_source stop;
    BackupDecryption::Result result;
    std::thread worker([&] {
        result = BackupDecryption::DecryptStream(in, pipe[1], key, plain.size(), stop.get_token());
        ::close(pipe[1]);
    });
    std::uint64_t received = 0;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        received += static_cast<std::uint64_t>(n);
        stop.request_stop();
    }
    worker.join();
    ::close(pipe[0]);
    ::close(in);
    EXPECT_EQ(result.status.code(), Status::Code::Cancelled);
    EXPECT_EQ(result.status.message(), "the decryption was stopped");
    EXPECT_EQ(received, result.written);
    EXPECT_LT(received, plain.size() / 2);
}

// The derivation in slices gives what OpenSSL's PBKDF2 gives, for either digest, a password of
// any length and a key longer than one digest.
TEST(BackupKeyBagTest, TheSlicedDerivationIsPbkdf2) {
    const Bytes salt = {0x73, 0x61, 0x6c, 0x74, 0x00, 0xff, 0x10};
    struct Case {
        const char* digest;
        const EVP_MD* md;
        std::string password;
        std::uint32_t rounds;
        std::size_t length;
    };
    const Case cases[] = {
        {"SHA256", EVP_sha256(), "Tr0ub4dor&3", 1, 32},
        {"SHA256", EVP_sha256(), "", 5000, 32},
        {"SHA1", EVP_sha1(), std::string(200, 'p'), 4097, 32},
        {"SHA1", EVP_sha1(), "x", 10000, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.digest) + " " + std::to_string(c.rounds));
        Bytes expected(c.length);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()), salt.data(),
                                    static_cast<int>(salt.size()), static_cast<int>(c.rounds), c.md,
                                    static_cast<int>(c.length), expected.data()),
                  1);
        const SecretBytes derived = BackupCrypto::Pbkdf2(Password(c.password), salt, c.rounds, c.digest, c.length);
        ASSERT_EQ(derived.size(), c.length);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), derived.data()));
    }
}

// A stop that comes while the keys are derived (the most rounds a key bag may ask for, which
// take many seconds) ends the unlocking as stopped, with no key.
TEST(BackupKeyBagTest, AStopEndsTheUnlockingWhileTheKeysAreDerived) {
    testsupport::EncryptionSettings settings;
    const Bytes bytes = testsupport::TestKeyBag(settings);
    // The rounds of either step raised to the most allowed (the class keys then do not unwrap,
    // which a stopped unlocking never comes to).
    Bytes slow = bytes;
    for (const char* tag : {"ITER", "DPIC"}) {
        const auto at = std::search(slow.begin(), slow.end(), tag, tag + 4);
        ASSERT_NE(at, slow.end());
        const std::uint32_t most = BackupKeyBag::kMaxIterations;
        for (int i = 0; i < 4; ++i) at[8 + i] = static_cast<std::uint8_t>(most >> (24 - 8 * i));
    }
    const auto bag = BackupKeyBag::parse(slow);
    ASSERT_TRUE(bag);
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stopped before" : "stopped while deriving");
        std::stop_source stop;
        if (before) stop.request_stop();
        std::thread stopper([&] {
            if (!before) stop.request_stop();
        });
        const auto keys = UnlockedKeyBag::unlock(*bag, Password(settings.password), stop.get_token());
        stopper.join();
        EXPECT_EQ(keys.status.code(), Status::Code::Cancelled);
        EXPECT_EQ(keys.status.message(), "the unlocking was stopped");
        EXPECT_EQ(keys.unlocked, nullptr);
        EXPECT_TRUE(BackupCrypto::Pbkdf2(Password("p"), bag->salt(), 100000, "SHA1", 32, stop.get_token()).empty());
    }
}
