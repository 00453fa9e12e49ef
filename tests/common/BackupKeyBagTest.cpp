// The key bag of encrypted backups and the decryption of their files.

#include "common/BackupDecryption.h"
#include "common/BackupKeyBag.h"
#include "support/EncryptedBackupBuilder.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

SecretBytes Password(std::string text) {
    return SecretBytes::takeText(text);
}

}  // namespace

TEST(BackupKeyBagTest, UnlocksWithThePasswordOfEitherEra) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "before iOS 10.2" : "iOS 10.2 and later");
        testsupport::EncryptionSettings settings;
        settings.beforeIOS10_2 = older;
        const Bytes bytes = testsupport::TestKeyBag(settings);
        std::string error;
        const auto bag = BackupKeyBag::parse(bytes, &error);
        ASSERT_TRUE(bag) << error;
        EXPECT_EQ(bag->hasPasscodeStep(), !older);
        EXPECT_EQ(bag->iterations(), settings.iterations);
        EXPECT_EQ(bag->classKeys().size(), 11u);
        UnlockedKeyBag keys;
        EXPECT_EQ(UnlockedKeyBag::unlock(*bag, Password(settings.password), keys), UnlockedKeyBag::Result::Unlocked);
        EXPECT_NE(keys.classKey(3), nullptr);
        UnlockedKeyBag wrong;
        EXPECT_EQ(UnlockedKeyBag::unlock(*bag, Password("wrong"), wrong), UnlockedKeyBag::Result::WrongPassword);
        EXPECT_EQ(wrong.classKey(3), nullptr);
    }
}

// Every cut of a key bag, and values of hostile sizes, are refused, never read past.
TEST(BackupKeyBagTest, RefusesDamagedBags) {
    const Bytes bag = testsupport::TestKeyBag();
    for (std::size_t size = 0; size < bag.size(); ++size) {
        // A cut at an entry's end leaves a whole bag only where classes remain whole.
        const auto parsed = BackupKeyBag::parse(std::span(bag.data(), size));
        if (parsed) {
            EXPECT_FALSE(parsed->classKeys().empty());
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
        std::string error;
        EXPECT_FALSE(BackupKeyBag::parse(damaged, &error));
        EXPECT_NE(error.find("damaged"), std::string::npos);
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
            BackupDecryption::Outcome outcome;
        };
        // A changed byte of the block before the last changes the padding byte.
        Bytes badPadding = cipher;
        if (badPadding.size() >= 32) badPadding[badPadding.size() - 17] ^= 0x5a;
        const Case cases[] = {
            {"whole", cipher, plain.size(), BackupDecryption::Outcome::Decrypted},
            {"no size given", cipher, std::nullopt, BackupDecryption::Outcome::Decrypted},
            {"another size", cipher, plain.size() + 1, BackupDecryption::Outcome::WrongSize},
            {"cut inside a block", Bytes(cipher.begin(), cipher.end() - 3), plain.size(),
             BackupDecryption::Outcome::Truncated},
            {"wrong padding", badPadding, plain.size(), BackupDecryption::Outcome::BadPadding},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.outcome == BackupDecryption::Outcome::BadPadding && cipher.size() < 32) continue;
            const int in = Temporary(c.input);
            const int out = Temporary({});
            const auto result = BackupDecryption::DecryptStream(in, out, key, c.plainSize);
            EXPECT_EQ(result.outcome, c.outcome);
            if (c.outcome == BackupDecryption::Outcome::Decrypted) {
                EXPECT_TRUE(Contents(out) == plain);
            }
            ::close(in);
            ::close(out);
        }
    }
}
