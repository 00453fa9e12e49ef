#include "common/DecryptingReader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBlock = 16;

// Reads exactly length bytes at offset; false on a failure or a short read.
bool ReadExactly(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length, int* error = nullptr) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Decrypts whole blocks with the IV given; false when the cipher fails.
bool Decrypt(const SecretBytes& key, const std::uint8_t* iv, const std::uint8_t* cipher, std::size_t length,
             std::uint8_t* plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int produced = 0;
    return ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
           EVP_DecryptUpdate(ctx.get(), plain, &produced, cipher, static_cast<int>(length)) == 1 &&
           static_cast<std::size_t>(produced) == length;
}

}  // namespace

DecryptingReader::Opened DecryptingReader::open(const std::string& encryptedPath, SecretBytes key,
                                                std::optional<std::uint64_t> listedSize,
                                                BackupDecryption::Padding padding) {
    using BackupDecryption::Outcome;
    Opened opened;
    if (key.size() != BackupKeyBag::kKeyBytes) return opened;
    const int fd = ::open(encryptedPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.result.error = errno;
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        opened.result.error = errno != 0 ? errno : EINVAL;
        ::close(fd);
        return opened;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t whole = length / kBlock * kBlock;
    std::uint64_t plain = whole;
    Outcome outcome = Outcome::Decrypted;
    if (length == 0 || whole != length) {
        outcome = Outcome::Truncated;
    } else {
        // The last block, with the one before as its IV.
        std::uint8_t cipher[2 * kBlock] = {};
        const std::uint64_t from = whole >= 2 * kBlock ? whole - 2 * kBlock : 0;
        const std::size_t got = static_cast<std::size_t>(whole - from);
        std::uint8_t last[kBlock];
        const std::uint8_t zero[kBlock] = {};
        if (!ReadExactly(fd, from, cipher, got, &opened.result.error) ||
            !Decrypt(key, got == 2 * kBlock ? cipher : zero, cipher + got - kBlock, kBlock, last)) {
            ::close(fd);
            opened.result.outcome = Outcome::ReadFailed;
            return opened;
        }
        if (padding == BackupDecryption::Padding::WholeBlocks) {
            if (std::all_of(std::begin(last), std::end(last), [](std::uint8_t b) { return b == kBlock; }))
                plain = whole - kBlock;
        } else {
            const std::uint8_t pad = last[kBlock - 1];
            bool padded = pad >= 1 && pad <= kBlock;
            for (std::size_t i = kBlock - (padded ? pad : 0); padded && i < kBlock; ++i) padded = last[i] == pad;
            if (padded) plain = whole - pad;
            else outcome = Outcome::BadPadding;
        }
        OPENSSL_cleanse(last, sizeof last);
        if (outcome == Outcome::Decrypted && listedSize && *listedSize != plain) outcome = Outcome::WrongSize;
    }
    // The list's size where the file holds that much: bytes past it are none of the file's.
    const std::uint64_t size = listedSize ? std::min(*listedSize, plain) : plain;
    ::close(fd);
    opened.result.outcome = outcome;
    opened.result.written = size;
    opened.reader.reset(new DecryptingReader(encryptedPath, std::move(key), whole, size));
    return opened;
}

DecryptingReader::DecryptingReader(std::string path, SecretBytes key, std::uint64_t cipherBytes, std::uint64_t size)
    : path_(std::move(path)), key_(std::move(key)), cipherBytes_(cipherBytes), size_(size) {}

DecryptingReader::~DecryptingReader() {
    for (Run& run : runs_)
        if (run.plain) OPENSSL_cleanse(run.plain.get(), kRunBytes);
}

bool DecryptingReader::decrypt(std::uint64_t begin, std::size_t length, std::uint8_t* out) const {
    if (length == 0) return true;
    // The cipher block before the first one read is its IV (zeros before the file's first).
    std::vector<std::uint8_t> cipher(length + kBlock);
    const std::uint64_t from = begin >= kBlock ? begin - kBlock : 0;
    std::uint8_t* data = cipher.data() + (begin >= kBlock ? 0 : kBlock);
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadExactly(fd, from, data, static_cast<std::size_t>(begin + length - from));
    ::close(fd);
    return read && Decrypt(key_, cipher.data(), cipher.data() + kBlock, length, out);
}

const DecryptingReader::Run* DecryptingReader::run(std::uint64_t index) const {
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        if (it->index != index) continue;
        if (it != runs_.begin()) runs_.splice(runs_.begin(), runs_, it);
        return &runs_.front();
    }
    const std::uint64_t begin = index * kRunBytes;
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, cipherBytes_ - begin));
    Run fresh;
    if (runs_.size() >= kRunsKept) {
        // The least recently used run's memory is wiped and used again.
        fresh = std::move(runs_.back());
        runs_.pop_back();
        OPENSSL_cleanse(fresh.plain.get(), kRunBytes);
    } else {
        fresh.plain.reset(new std::uint8_t[kRunBytes]);
    }
    fresh.index = index;
    fresh.length = length;
    if (!decrypt(begin, length, fresh.plain.get())) {
        // Kept for its memory, but not as a run of the file.
        fresh.length = 0;
        fresh.index = UINT64_MAX;
        runs_.push_back(std::move(fresh));
        return nullptr;
    }
    runs_.push_front(std::move(fresh));
    return &runs_.front();
}

std::int64_t DecryptingReader::readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) const {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / kRunBytes;
        const std::uint64_t runBegin = index * kRunBytes;
        const std::size_t within = static_cast<std::size_t>(at - runBegin);
        const std::size_t runLength =
            static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, cipherBytes_ - runBegin));
        const std::size_t take = std::min(length - done, runLength - within);
        bool ok = false;
        if (within == 0 && take == runLength) {
            // A whole run: straight into the caller's buffer.
            ok = decrypt(runBegin, runLength, buffer + done);
        } else {
            std::lock_guard lock(mutex_);
            if (const Run* found = run(index)) {
                std::memcpy(buffer + done, found->plain.get() + within, take);
                ok = true;
            }
        }
        if (!ok) return done > 0 ? static_cast<std::int64_t>(done) : -1;
        done += take;
    }
    return static_cast<std::int64_t>(done);
}
