#include "common/BackupDecryption.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <memory>

namespace BackupDecryption {

namespace {

constexpr std::size_t kBlock = 16;
// Large enough for the cipher to run at full speed, small enough to be no matter.
constexpr std::size_t kChunk = 4u << 20;

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the buffer is full or the file ends; -1 on a failure.
ssize_t ReadFull(int fd, std::uint8_t* buffer, std::size_t size, int& error) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

struct Buffers {
    // Plain text is wiped before the memory is given back.
    std::unique_ptr<std::uint8_t[]> in{new std::uint8_t[kChunk + kBlock]};
    ~Buffers() { OPENSSL_cleanse(in.get(), kChunk + kBlock); }
};

}  // namespace

Status CutShort() {
    return Status::Corruption("the encrypted file is cut short");
}

Status WrongPadding() {
    return Status::Corruption("its padding is wrong (changed bytes or a wrong key)");
}

Status SizeNotListed() {
    return Status::Corruption("its size is not the one the backup's file list gives");
}

Status ReadFailure(int error) {
    return Status::IOError(std::string("it cannot be read: ") + std::strerror(error));
}

Status WriteFailure(int error) {
    return Status::IOError(std::string("its decrypted copy cannot be written: ") + std::strerror(error));
}

Status Stopped() {
    return Status::Cancelled("the decryption was stopped");
}

std::string Describe(const Result& result) {
    return result.status.ok() ? std::string("decrypted") : result.status.message();
}

Result DecryptStream(int input, int output, const SecretBytes& key, std::optional<std::uint64_t> plainSize,
                     const std::stop_token& stop, Padding padding) {
    Result result{ReadFailure(0)};
    int error = 0;
    if (key.size() != BackupKeyBag::kKeyBytes) return result;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const std::uint8_t iv[kBlock] = {};
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv) != 1) return result;
    // The padding is checked here, so a damaged file still gives every block it has.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);

    Buffers buffers;
    // The last decrypted block is held back until the file has ended: it carries the padding.
    std::uint8_t last[kBlock];
    bool haveLast = false;
    std::size_t carry = 0;  // bytes of an incomplete block at the start of `in`
    std::uint64_t read = 0;
    for (;;) {
        if (stop.stop_requested()) {
            OPENSSL_cleanse(last, sizeof last);
            result.status = Stopped();
            return result;
        }
        const ssize_t n = ReadFull(input, buffers.in.get() + carry, kChunk, error);
        if (n < 0) {
            OPENSSL_cleanse(last, sizeof last);
            result.status = ReadFailure(error);
            return result;
        }
        read += static_cast<std::uint64_t>(n);
        const std::size_t available = carry + static_cast<std::size_t>(n);
        const std::size_t whole = available / kBlock * kBlock;
        if (whole > 0) {
            // Decrypted in place (OpenSSL allows it), so the bytes are touched once.
            std::uint8_t* plain = buffers.in.get();
            int produced = 0;
            if (EVP_DecryptUpdate(ctx.get(), plain, &produced, plain, static_cast<int>(whole)) != 1 ||
                static_cast<std::size_t>(produced) != whole) {
                OPENSSL_cleanse(last, sizeof last);
                result.status = ReadFailure(error);
                return result;
            }
            // The block held back from the chunk before, then all but the newest block.
            if (haveLast && !WriteAll(output, last, kBlock, error)) {
                OPENSSL_cleanse(last, sizeof last);
                result.status = WriteFailure(error);
                return result;
            }
            if (haveLast) result.written += kBlock;
            if (whole > kBlock && !WriteAll(output, plain, whole - kBlock, error)) {
                OPENSSL_cleanse(last, sizeof last);
                result.status = WriteFailure(error);
                return result;
            }
            result.written += whole - kBlock;
            std::memcpy(last, plain + whole - kBlock, kBlock);
            haveLast = true;
        }
        carry = available - whole;
        if (carry > 0) std::memmove(buffers.in.get(), buffers.in.get() + whole, carry);
        if (static_cast<std::size_t>(n) < kChunk) break;  // the end of the file
    }

    const auto finish = [&](Status status, std::size_t keep) {
        if (haveLast && keep > 0 && !WriteAll(output, last, keep, error)) status = WriteFailure(error);
        else if (haveLast) result.written += keep;
        OPENSSL_cleanse(last, sizeof last);
        result.status = std::move(status);
        return result;
    };
    if (carry != 0 || read == 0) return finish(CutShort(), haveLast ? kBlock : 0);
    if (padding == Padding::WholeBlocks) {
        const bool paddingAlone =
            std::all_of(std::begin(last), std::end(last), [](std::uint8_t byte) { return byte == kBlock; });
        const std::size_t keep = paddingAlone ? 0 : kBlock;
        if (plainSize && *plainSize != result.written + keep) return finish(SizeNotListed(), keep);
        return finish(Status::OK(), keep);
    }
    const std::uint8_t pad = last[kBlock - 1];
    bool padded = pad >= 1 && pad <= kBlock;
    for (std::size_t i = kBlock - (padded ? pad : 0); padded && i < kBlock; ++i) padded = last[i] == pad;
    if (!padded) return finish(WrongPadding(), kBlock);
    const std::size_t keep = kBlock - pad;
    if (plainSize && *plainSize != result.written + keep) return finish(SizeNotListed(), keep);
    return finish(Status::OK(), keep);
}

}  // namespace BackupDecryption
