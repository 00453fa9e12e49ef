#pragma once

#include "common/BackupDecryption.h"
#include "common/BackupKeyBag.h"
#include "common/RandomAccessReader.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The plain bytes of a file of an encrypted backup, decrypted where they are read. The file is
// AES-256-CBC with an all-zero IV: a block decrypts with the cipher block before it as its IV,
// so a read decrypts only the runs of blocks it touches, whatever lies before them. A few runs
// recently decrypted are kept (wiped when they go); a read that covers whole runs decrypts
// straight into the caller's buffer. Nothing is written anywhere.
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
        // Decrypted, or what is wrong (Truncated, BadPadding, WrongSize, ReadFailed).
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

    // Bytes decrypted per run, and how many runs are kept.
    static constexpr std::size_t kRunBytes = 64 * 1024;
    static constexpr std::size_t kRunsKept = 8;

private:
    struct Run {
        std::uint64_t index = 0;
        std::size_t length = 0;
        std::unique_ptr<std::uint8_t[]> plain;
    };
    DecryptingReader(std::string path, SecretBytes key, std::uint64_t cipherBytes, std::uint64_t size);
    // Decrypts the cipher bytes [begin, begin + length) (whole blocks, below cipherBytes_) into
    // out; false when they cannot be read.
    bool decrypt(std::uint64_t begin, std::size_t length, std::uint8_t* out) const;
    // The run of that index, decrypted now unless kept; null when it cannot be read. Under mutex_.
    const Run* run(std::uint64_t index) const;

    // Opened for each read, so that a scan holding many such files open holds no descriptors.
    const std::string path_;
    const SecretBytes key_;
    // The file's whole blocks, in bytes.
    const std::uint64_t cipherBytes_;
    const std::uint64_t size_;
    mutable std::mutex mutex_;
    // Most recently used first.
    mutable std::list<Run> runs_;
};
