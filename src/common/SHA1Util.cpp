#include "common/SHA1Util.h"

#include <cstring>

namespace {

constexpr std::uint32_t RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// One step: the five words turn by one place, which the caller does by naming them in turn.
template <class Mix>
inline void Step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t& e, std::uint32_t k, std::uint32_t word, Mix mix) {
    e += RotateLeft(a, 5) + mix(b, c, d) + k + word;
    b = RotateLeft(b, 30);
}

// Twenty steps of one round, five at a time so that no word is moved.
template <class Mix>
inline void Round(std::uint32_t (&v)[5], const std::uint32_t* w, std::uint32_t k, Mix mix) {
    std::uint32_t &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4];
    for (int i = 0; i < 20; i += 5) {
        Step(a, b, c, d, e, k, w[i], mix);
        Step(e, a, b, c, d, k, w[i + 1], mix);
        Step(d, e, a, b, c, k, w[i + 2], mix);
        Step(c, d, e, a, b, k, w[i + 3], mix);
        Step(b, c, d, e, a, k, w[i + 4], mix);
    }
}

// Runs the compression function over one 64-byte block: four rounds of twenty steps, each
// round with its own function and constant.
void Compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
    Round(v, w, 0x5A827999, [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return d ^ (b & (c ^ d)); });
    Round(v, w + 20, 0x6ED9EBA1, [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; });
    Round(v, w + 40, 0x8F1BBCDC,
          [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return (b & c) | (d & (b | c)); });
    Round(v, w + 60, 0xCA62C1D6, [](std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; });
    for (int i = 0; i < 5; ++i) state[i] += v[i];
}

}  // namespace

SHA1Util::Digest SHA1Util::Sha1(std::string_view bytes) {
    std::array<std::uint32_t, 5> state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t left = bytes.size();
    for (; left >= 64; left -= 64, data += 64) Compress(state, data);
    // The last bytes, the 0x80 mark and the message's length in bits, big-endian, in one block
    // or, where they do not fit, two.
    std::uint8_t tail[128] = {};
    if (left > 0) std::memcpy(tail, data, left);
    tail[left] = 0x80;
    const std::size_t tailSize = left < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) Compress(state, tail + at);
    Digest digest;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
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
