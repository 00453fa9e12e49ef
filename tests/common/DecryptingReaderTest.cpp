// Reading an encrypted backup's file where it is read: every range decrypts to the plain bytes,
// whatever lies before it, and a cut-short or lying file is read as far as it goes.

#include "common/DecryptingReader.h"
#include "common/RandomAccessReader.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

const std::uint8_t kKey[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 9, 10, 11, 12, 13, 14, 15, 16,
                               17,   18,   19,   20,   21,   22,   23,   24,   25, 26, 27, 28, 29, 30, 31, 32};

SecretBytes Key() { return SecretBytes(kKey, sizeof kKey); }

// AES-256-CBC with a zero IV and PKCS#7 padding, as a phone's backup stores a file.
Bytes Encrypt(const Bytes& plain) {
    const std::uint8_t iv[16] = {};
    Bytes out(plain.size() + 32);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    std::mt19937 random(7);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

fs::path Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

Bytes ReadRange(const RandomAccessReader& reader, std::uint64_t offset, std::size_t length) {
    return ReaderFiles::read(reader, offset, length).value_or(Bytes{0xEE});
}

}  // namespace

// Ranges at every kind of place: the first block (zero IV), across blocks and runs, whole runs,
// the last bytes before the padding, past the end.
TEST(DecryptingReaderTest, EveryRangeReadsThePlainBytes) {
    const testsupport::TempDir dir;
    const std::size_t size = 3 * DecryptingReader::kRunBytes + 1000;
    const Bytes plain = Pattern(size);
    const auto opened = DecryptingReader::open(Write(dir.path() / "f", Encrypt(plain)).string(), Key(), size);
    ASSERT_TRUE(opened.reader);
    EXPECT_TRUE(opened.result.status.ok()) << opened.result.status.ToString();
    const RandomAccessReader& reader = *opened.reader;
    ASSERT_EQ(reader.size(), size);
    const struct {
        std::uint64_t offset;
        std::size_t length;
    } ranges[] = {{0, 1},           {0, 16},          {5, 40},          {4096, 4096},
                  {4090, 20},       {8192, 4096},     {0, size},        {100, 2 * 4096},
                  {65530, 20},      {65536, 65536},   {0, size},        {100, 2 * 65536},
                  {size - 10, 10},  {size - 1, 100},  {size, 10},       {size + 100, 5}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(std::to_string(range.offset) + "+" + std::to_string(range.length));
        const std::uint64_t end = std::min<std::uint64_t>(range.offset + range.length, size);
        const Bytes expected = range.offset >= size ? Bytes()
                                                    : Bytes(plain.begin() + static_cast<std::ptrdiff_t>(range.offset),
                                                            plain.begin() + static_cast<std::ptrdiff_t>(end));
        EXPECT_TRUE(ReadRange(reader, range.offset, range.length) == expected);
    }
    // Random reads, in any order, through the kept runs and past them.
    std::mt19937 random(11);
    for (int i = 0; i < 500; ++i) {
        const std::uint64_t offset = random() % size;
        const std::size_t length = 1 + random() % 9000;
        const std::uint64_t end = std::min<std::uint64_t>(offset + length, size);
        ASSERT_TRUE(ReadRange(reader, offset, length) ==
                    Bytes(plain.begin() + static_cast<std::ptrdiff_t>(offset), plain.begin() + static_cast<std::ptrdiff_t>(end)))
            << offset << "+" << length;
    }
}

// A run is decrypted once and then read from memory: a file whose bytes change under its reader
// still reads as it did. Two readers keep their runs apart; the runs of a reader that goes are
// dropped; the runs kept never hold more than the bound, however large the file read.
TEST(DecryptingReaderTest, RunsAreDecryptedOnceKeptWithinTheBoundAndDroppedWithTheirReader) {
    const testsupport::TempDir dir;
    const std::size_t before = DecryptingReader::CachedBytes();
    const std::size_t size = 5 * DecryptingReader::kRunBytes + 300;
    const Bytes plain = Pattern(size);
    Bytes other = plain;
    std::reverse(other.begin(), other.end());
    const fs::path first = Write(dir.path() / "first", Encrypt(plain));
    {
        const auto a = DecryptingReader::open(first.string(), Key(), size);
        const auto b = DecryptingReader::open(Write(dir.path() / "second", Encrypt(other)).string(), Key(), size);
        ASSERT_TRUE(a.reader && b.reader);
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(ReadRange(*a.reader, 0, size) == plain);
            EXPECT_TRUE(ReadRange(*b.reader, 0, size) == other);
        }
        EXPECT_EQ(DecryptingReader::CachedBytes(), before + 2 * 6 * DecryptingReader::kRunBytes);
        // The file's blocks overwritten: the kept runs still give the plain bytes.
        Write(first, Bytes(Encrypt(plain).size(), 0x33));
        EXPECT_TRUE(ReadRange(*a.reader, 100, 3 * DecryptingReader::kRunBytes) ==
                    Bytes(plain.begin() + 100, plain.begin() + 100 + 3 * DecryptingReader::kRunBytes));
    }
    EXPECT_EQ(DecryptingReader::CachedBytes(), before);
    // A file larger than the bound (made small here), read twice from end to end.
    const std::size_t bound = DecryptingReader::CacheBound();
    DecryptingReader::SetCacheBound(before + 64 * DecryptingReader::kRunBytes);
    const std::size_t large = 100 * DecryptingReader::kRunBytes + 123;
    const Bytes largePlain = Pattern(large);
    const auto c = DecryptingReader::open(Write(dir.path() / "large", Encrypt(largePlain)).string(), Key(), large);
    ASSERT_TRUE(c.reader);
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(ReadRange(*c.reader, 0, large) == largePlain);
        EXPECT_LE(DecryptingReader::CachedBytes(), DecryptingReader::CacheBound());
    }
    // Random reads through a store that keeps fewer runs than the file has.
    std::mt19937 random(5);
    for (int i = 0; i < 300; ++i) {
        const std::uint64_t offset = random() % large;
        const std::size_t length = 1 + random() % 20000;
        const std::uint64_t end = std::min<std::uint64_t>(offset + length, large);
        ASSERT_TRUE(ReadRange(*c.reader, offset, length) ==
                    Bytes(largePlain.begin() + static_cast<std::ptrdiff_t>(offset),
                          largePlain.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    DecryptingReader::SetCacheBound(bound);
    EXPECT_EQ(DecryptingReader::CacheBound(), DecryptingReader::kCachedBytes);
}

// Damaged files: what could be decrypted is read, never past the file's whole blocks, and the
// list's size is kept where the file holds that much.
TEST(DecryptingReaderTest, CutAndLyingFilesAreReadAsFarAsTheyGo) {
    namespace Decryption = BackupDecryption;
    const testsupport::TempDir dir;
    const Bytes plain = Pattern(10000);
    const Bytes cipher = Encrypt(plain);  // 10000 bytes and 16 of padding: 10016
    Bytes cut(cipher.begin(), cipher.begin() + 5000 + 7);
    Bytes badPadding = cipher;
    badPadding.back() ^= 0x5a;
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::uint64_t> listed;
        Status status;
        std::uint64_t size;
    } cases[] = {
        {"whole, no size listed", cipher, std::nullopt, Status::OK(), 10000},
        {"cut short within a block", cut, 10000, Decryption::CutShort(), 4992},
        {"empty", Bytes(), 10000, Decryption::CutShort(), 0},
        {"a larger size listed", cipher, 1u << 30, Decryption::SizeNotListed(), 10000},
        {"a smaller size listed", cipher, 4000, Decryption::SizeNotListed(), 4000},
        {"a wrong padding", badPadding, std::nullopt, Decryption::WrongPadding(), 10016},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = DecryptingReader::open(Write(dir.path() / "f", c.file).string(), Key(), c.listed);
        ASSERT_TRUE(opened.reader);
        EXPECT_EQ(opened.result.status.code(), c.status.code());
        EXPECT_EQ(opened.result.status.message(), c.status.message());
        EXPECT_EQ(opened.reader->size(), c.size);
        const std::size_t good = static_cast<std::size_t>(std::min<std::uint64_t>(c.size, 10000 - 16));
        const Bytes read = ReadRange(*opened.reader, 0, 1u << 20);
        EXPECT_EQ(read.size(), c.size);
        // The blocks before the damaged last one are the plain bytes.
        if (c.file.size() > 32) {
            const auto same = static_cast<std::ptrdiff_t>(std::min(good, read.size() - 16));
            EXPECT_TRUE(Bytes(read.begin(), read.begin() + same) == Bytes(plain.begin(), plain.begin() + same));
        }
    }
    // A file that is gone gives no reader; one replaced by a shorter file after opening gives
    // an error, not bytes it does not hold.
    EXPECT_FALSE(DecryptingReader::open((dir.path() / "missing").string(), Key(), 10).reader);
    const auto opened = DecryptingReader::open(Write(dir.path() / "g", cipher).string(), Key(), 10000);
    ASSERT_TRUE(opened.reader);
    Write(dir.path() / "g", Bytes(cipher.begin(), cipher.begin() + 32));
    std::uint8_t buffer[100];
    EXPECT_EQ(opened.reader->readAt(9000, buffer, sizeof buffer), -1);
}

// A name stands for its reader until it is forgotten; nothing of that name is on disk.
TEST(DecryptingReaderTest, ANameStandsForItsReader) {
    const testsupport::TempDir dir;
    const Bytes plain = Pattern(300);
    const auto opened = DecryptingReader::open(Write(dir.path() / "f", Encrypt(plain)).string(), Key(), 300);
    const std::string name = (dir.path() / "plain-name").string();
    EXPECT_FALSE(ReaderFiles::find(name));
    ReaderFiles::add(name, opened.reader);
    ASSERT_TRUE(ReaderFiles::open(name));
    EXPECT_TRUE(ReadRange(*ReaderFiles::open(name), 0, 300) == plain);
    EXPECT_FALSE(fs::exists(name));
    ReaderFiles::remove(name);
    EXPECT_FALSE(ReaderFiles::open(name));
    // A plain file is read as it lies.
    const Bytes cipher = Encrypt(plain);
    EXPECT_TRUE(ReadRange(*ReaderFiles::open((dir.path() / "f").string()), 0, 16) == Bytes(cipher.begin(), cipher.begin() + 16));
}
