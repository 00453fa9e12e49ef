// Encrypted backups: unlocking a key bag with the round count of phones (10,000,000) against
// OpenSSL's PBKDF2 alone for the same rounds, and decrypting a 1 GB file (made in the temporary
// folder when the benchmark starts, removed at its end) into another file.

#include "common/BackupDecryption.h"
#include "common/BackupKeyBag.h"
#include "support/EncryptedBackupBuilder.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The passcode round count that the key bag is built with and that PBKDF2 is run for.
constexpr std::uint32_t kPhoneRounds = 10'000'000;
// 1 GiB, which is 1073741824 bytes.
constexpr std::uint64_t kFileBytes = 1ull << 30;

// Only the iteration count differs from the test support's default settings, so the password
// matches the one the key bag was made with.
testsupport::EncryptionSettings PhoneSettings() {
    testsupport::EncryptionSettings settings;
    settings.passcodeIterations = kPhoneRounds;
    return settings;
}

// The key bag is built once, outside the timed loop; each iteration parses it and unlocks it, so
// the timed work is the key derivation over all its rounds.
void BM_UnlockKeyBag(benchmark::State& state) {
    const Bytes bytes = testsupport::TestKeyBag(PhoneSettings());
    for (auto _ : state) {
        const auto bag = BackupKeyBag::parse(bytes);
        // takeText is handed a fresh copy of the password on every iteration.
        std::string password = PhoneSettings().password;
        if (!bag || !UnlockedKeyBag::unlock(*bag, SecretBytes::takeText(password)).ok())
            state.SkipWithError("the key bag did not unlock");
    }
}
// The three iterations are fixed because each one runs ten million rounds; UseRealTime reports
// wall time.
BENCHMARK(BM_UnlockKeyBag)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OpenSSLPbkdf2Alone(benchmark::State& state) {
    const std::string password = PhoneSettings().password;
    // 20 bytes, the first three set to 1, 2 and 3 and the rest zero.
    const std::uint8_t salt[20] = {1, 2, 3};
    std::uint8_t key[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                          static_cast<int>(kPhoneRounds), EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_OpenSSLPbkdf2Alone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A 1 GB file of AES-256-CBC with PKCS#7 padding, written once.
std::string EncryptedFile(const SecretBytes& key) {
    // The process id in the name keeps concurrent runs from sharing the file.
    const std::string path = (std::filesystem::temp_directory_path() / ("torvane-decrypt-bench-" + std::to_string(::getpid()))).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::uint8_t iv[16] = {};
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    // An 8 MiB plaintext chunk, so 1 GiB takes 128 updates. The cipher buffer has room for the up
    // to 16 extra bytes that CBC may emit.
    std::vector<std::uint8_t> plain(8u << 20), cipher(plain.size() + 16);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 31 + 7);
    for (std::uint64_t done = 0; done < kFileBytes; done += plain.size()) {
        int n = 0;
        EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size()));
        if (::write(fd, cipher.data(), static_cast<std::size_t>(n)) != n) throw std::runtime_error("write failed");
    }
    int n = 0;
    // Since 1 GiB is a multiple of 16, PKCS#7 adds a whole padding block, so the file holds 1 GiB
    // plus 16 bytes.
    EVP_EncryptFinal_ex(ctx, cipher.data(), &n);
    if (::write(fd, cipher.data(), static_cast<std::size_t>(n)) != n) throw std::runtime_error("write failed");
    EVP_CIPHER_CTX_free(ctx);
    ::close(fd);
    return path;
}

// Into a file beside it (as a scan does: state.range(0) == 1), or into /dev/null (the
// decryption and the reading alone: 0).
void BM_DecryptOneGigabyteFile(benchmark::State& state) {
    std::uint8_t keyBytes[32];
    for (int i = 0; i < 32; ++i) keyBytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const SecretBytes key(keyBytes, sizeof keyBytes);
    // Written before the timed loop, separately for each argument, and removed at the end of that
    // run.
    const std::string input = EncryptedFile(key);
    const std::string output = state.range(0) == 1 ? input + ".plain" : std::string("/dev/null");
    for (auto _ : state) {
        const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // kFileBytes is the plaintext length, the same figure the bytes-processed counter reports.
        const auto result = BackupDecryption::DecryptStream(in, out, key, kFileBytes);
        ::close(in);
        ::close(out);
        if (!result.status.ok()) state.SkipWithError("the file did not decrypt");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    std::filesystem::remove(input);
    if (state.range(0) == 1) std::filesystem::remove(output);
}
// Arg 1 writes beside the input and Arg 0 writes to /dev/null; three iterations each, in wall
// time.
BENCHMARK(BM_DecryptOneGigabyteFile)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
