#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Names under which a device backup keeps its files, and the SHA-1 digest they are made of.
class SHA1Util {
public:
    using Digest = std::array<std::uint8_t, 20>;

    // The SHA-1 of the text's bytes as 40 lower-case hexadecimal characters. Backups name each
    // device file by the hash of "domain-relativePath". The text is treated as a C string: the
    // bytes from the first zero byte on are not hashed.
    static std::string SHA1HashStringForUTF8String(std::string_view text);

    // The SHA-1 digest of all the bytes given, zero bytes included. A scan hashes a name per file
    // and a fingerprint per carved record: this goes straight to the crypto library's digest
    // function, without the provider machinery that its fetching API sets up on first use.
    static Digest Sha1(std::string_view bytes);
};
