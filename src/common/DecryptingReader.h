#pragma once

#include "common/BackupDecryption.h"
#include "common/BackupKeyBag.h"
#include "common/RandomAccessReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The plain bytes of a file of an encrypted backup, decrypted where they are read. The file is
// AES-256-CBC with an all-zero IV: a block decrypts with the cipher block before it as its IV,
// so a read decrypts only the runs of blocks it touches, whatever lies before them. Runs are a
// database page long, so that a page read decrypts no more than the page. A scan reads the pages
// of a database many times over (each query walks its tables anew), so the runs decrypted are
// kept in memory, in one store that all readers share, bounded to kCachedBytes, the least
// recently used going first: each run is decrypted about once. A run's plain bytes are wiped when
// they leave the store and when their reader goes. Nothing is written anywhere.
//
// The plain size is what the backup's file list gives, where the file holds that much; the file
// is never read past its last whole block. Opening decrypts the last block, which tells the
// padding (and so the plain size where the list gives none), and says what is wrong with the
// file, as the streamed decryption does: cut short (a part block at its end, or empty), a wrong
// padding, a size other than the list's. What could be decrypted is read all the same.
class DecryptingReader : public RandomAccessReader {
public:
    struct Opened {
        std::shared_ptr<DecryptingReader> reader;  // null when the file cannot be read at all
        // Decrypted, or what is wrong: a Corruption (cut short, a wrong padding, another size than
        // the listed one) or an IOError (the file cannot be read).
        BackupDecryption::Result result;
    };
    // `key` is the file's 32-byte key, `listedSize` the file list's size of it, if any.
    static Opened open(const std::string& encryptedPath, SecretBytes key, std::optional<std::uint64_t> listedSize,
                       BackupDecryption::Padding padding = BackupDecryption::Padding::Checked);
    ~DecryptingReader() override;
    DecryptingReader(const DecryptingReader&) = delete;
    DecryptingReader& operator=(const DecryptingReader&) = delete;

    std::uint64_t size() const override { return size_; }
    std::int64_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const override;

    // Bytes decrypted per run, and the most bytes of runs kept in memory by all readers together.
    static constexpr std::size_t kRunBytes = 4 * 1024;
    static constexpr std::size_t kCachedBytes = 256 * 1024 * 1024;

    // The bytes of decrypted runs kept now, by all readers (for tests and benchmarks).
    static std::size_t CachedBytes();
    // The most bytes of runs kept, kCachedBytes unless set (for tests); runs past it go at once.
    static std::size_t CacheBound();
    static void SetCacheBound(std::size_t bytes);

private:
    DecryptingReader(std::string path, SecretBytes key, std::uint64_t cipherBytes, std::uint64_t size);
    // Decrypts the cipher bytes [begin, begin + length) (whole blocks, below cipherBytes_) into
    // out; false when they cannot be read.
    bool decrypt(std::uint64_t begin, std::size_t length, std::uint8_t* out) const;
    // Copies [within, within + take) of the run of that index into out, decrypting the run unless
    // it is kept; false when it cannot be read.
    bool copyRun(std::uint64_t index, std::size_t within, std::size_t take, std::uint8_t* out) const;

    // Opened for each read, so that a scan holding many such files open holds no descriptors.
    const std::string path_;
    const SecretBytes key_;
    // The file's whole blocks, in bytes.
    const std::uint64_t cipherBytes_;
    const std::uint64_t size_;
    // This reader's own number in the shared store of runs.
    const std::uint64_t id_;
};
