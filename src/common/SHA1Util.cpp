#include "common/SHA1Util.h"

// The low-level digest functions compute SHA-1 in place, with the processor's SHA instructions
// where it has them, and never fetch an implementation from a provider: the first fetch sets up
// the provider tables, megabytes of every scan that decrypts nothing, and a per-thread error
// state on every thread that hashes. They are marked deprecated in favour of the fetching API.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

SHA1Util::Digest SHA1Util::Sha1(std::string_view bytes) {
    SHA_CTX context;
    SHA1_Init(&context);
    SHA1_Update(&context, bytes.data(), bytes.size());
    Digest digest;
    SHA1_Final(digest.data(), &context);
    return digest;
}

std::string SHA1Util::SHA1HashStringForUTF8String(std::string_view text) {
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    const Digest digest = Sha1(text);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        hex.push_back(hexDigits[byte >> 4]);
        hex.push_back(hexDigits[byte & 0x0F]);
    }
    return hex;
}
