/*
 * Compresses bytes into gzip form and decodes gzip data, possibly of several members, with a cap
 * on the decoded size, all through zlib. Each stream lives in an OwnedStream, so every return,
 * early or not, ends it. Both directions run the same loop: feedInput hands zlib the next slice of
 * input once the last one is used up, the output buffer grows by at least kGrowStep or half its
 * size when full, and written counts the bytes zlib produced. GZipUtil::GunzippedData answers none
 * for every input.
 */
#include "common/Gzip.h"

#include "common/Log.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// windowBits for deflateInit2/inflateInit2: 15 (32 KiB window) + 16 writes a gzip wrapper,
// + 32 detects a zlib or gzip wrapper when reading.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kDetectWindowBits = 15 + 32;
constexpr int kMemoryLevel = 8;
// Least growth of an output buffer, and least starting size of one.
constexpr std::size_t kGrowStep = 16384;

void logFailure(const std::string& what, const z_stream& stream) {
    Log::Warning("gzip: " + what + (stream.msg ? std::string(": ") + stream.msg : std::string()));
}

// zlib counts in uInt, so a larger piece goes over in several turns, the loops coming back for the
// rest.
uInt clampToUInt(std::size_t n) {
    return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
}

// Owns a deflate or inflate stream so that every exit ends it (with deflateEnd or inflateEnd).
template <int (*End)(z_streamp)>
class OwnedStream {
public:
    z_stream stream{};
    // Set only after a successful init, so the destructor never ends a stream that was never
    // started.
    bool initialised = false;
    ~OwnedStream() {
        if (initialised) End(&stream);
    }
};
using DeflateStream = OwnedStream<deflateEnd>;
using InflateStream = OwnedStream<inflateEnd>;

// Hands the stream the next piece of the input once it has taken all of the last one.
void feedInput(z_stream& stream, const Bytes& data, std::size_t& inPos) {
    // inPos counts bytes handed to zlib, not bytes it has consumed; the unconsumed part is still
    // in avail_in.
    if (stream.avail_in != 0 || inPos >= data.size()) return;
    const uInt chunk = clampToUInt(data.size() - inPos);
    stream.next_in = const_cast<Bytef*>(data.data() + inPos);
    stream.avail_in = chunk;
    inPos += chunk;
}

}  // namespace

namespace GZIP {

bool isGzippedData(const Bytes& data) {
    return data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B;
}

std::optional<Bytes> gzippedDataWithCompressionLevel(const Bytes& data, float level) {
    // Already gzipped input comes back unchanged, so compressing twice never wraps twice.
    if (data.empty() || isGzippedData(data)) return data;

    int zlibLevel = Z_DEFAULT_COMPRESSION;
    if (std::isnan(level)) {
        Log::Line(Log::Level::Warning) << "gzip: compression level is not a number";
        return std::nullopt;
    }
    // A level from 0 to 1 maps onto zlib's 0 to 9, and a negative one keeps zlib's default. For
    // example 0.5 gives round(4.5) = 5, 1.05 gives 9, and 1.06 gives 10, which is refused.
    if (level >= 0.0f) {
        const float scaled = std::round(9.0f * level);
        if (scaled > 9.0f) {
            Log::Line(Log::Level::Warning) << "gzip: compression level above the strongest";
            return std::nullopt;
        }
        zlibLevel = static_cast<int>(scaled);
    }

    DeflateStream z;
    if (deflateInit2(&z.stream, zlibLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        logFailure("cannot start compression", z.stream);
        return std::nullopt;
    }
    z.initialised = true;

    // deflateBound is the worst-case size for the whole input, so growing is rarely needed.
    Bytes out(std::max<std::size_t>(kGrowStep, deflateBound(&z.stream, data.size())));
    std::size_t inPos = 0;
    std::size_t written = 0;
    for (;;) {
        feedInput(z.stream, data, inPos);
        if (written == out.size()) out.resize(out.size() + std::max(kGrowStep, out.size() / 2));
        const uInt room = clampToUInt(out.size() - written);
        z.stream.next_out = out.data() + written;
        z.stream.avail_out = room;
        // Z_FINISH is asked for once all input is handed over; deflate then returns Z_OK while it
        // still needs room, and Z_STREAM_END once the trailer is out.
        const int rc = deflate(&z.stream, inPos == data.size() ? Z_FINISH : Z_NO_FLUSH);
        written += room - z.stream.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK) {
            logFailure("compression failed", z.stream);
            return std::nullopt;
        }
    }
    out.resize(written);
    return out;
}

std::optional<Bytes> gzippedData(const Bytes& data) {
    return gzippedDataWithCompressionLevel(data, -1.0f);
}

std::optional<Bytes> gunzippedData(const Bytes& data, std::size_t maxOutputBytes, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    // Data without the gzip magic is not decoded; it is returned as it came.
    if (!isGzippedData(data)) return data;

    InflateStream z;
    if (inflateInit2(&z.stream, kDetectWindowBits) != Z_OK) {
        logFailure("cannot start decompression", z.stream);
        return std::nullopt;
    }
    z.initialised = true;

    // One byte of room beyond the limit tells output of exactly the limit from output above it.
    const std::size_t bufferLimit = maxOutputBytes == SIZE_MAX ? SIZE_MAX : maxOutputBytes + 1;
    // With maxOutputBytes 1000, bufferLimit is 1001 and the buffer starts at min(1001, max(16384,
    // 2 × input)) = 1001 bytes.
    Bytes out(std::min(bufferLimit, std::max(kGrowStep, data.size() * 2)));
    std::size_t inPos = 0;
    std::size_t written = 0;
    for (;;) {
        feedInput(z.stream, data, inPos);
        if (written == out.size()) {
            // A full buffer at the limit ends decoding. written then exceeds maxOutputBytes, and
            // the check below refuses it.
            if (out.size() >= bufferLimit) break;
            out.resize(std::min(bufferLimit, out.size() + std::max(kGrowStep, out.size() / 2)));
        }
        const uInt room = clampToUInt(out.size() - written);
        z.stream.next_out = out.data() + written;
        z.stream.avail_out = room;
        const int rc = inflate(&z.stream, Z_NO_FLUSH);
        written += room - z.stream.avail_out;

        if (rc == Z_STREAM_END) {
            // A gzip file may hold several members one after the other; decode them all.
            const std::size_t next = inPos - z.stream.avail_in;
            // next is the first byte zlib has not consumed; another magic pair there starts a
            // further member.
            if (data.size() - next >= 2 && data[next] == 0x1F && data[next + 1] == 0x8B) {
                if (inflateReset(&z.stream) != Z_OK) {
                    logFailure("cannot restart decompression", z.stream);
                    return std::nullopt;
                }
                continue;
            }
            break;
        }
        if (rc == Z_OK) continue;
        // With room left, Z_BUF_ERROR means the input ran out before the stream ended.
        if (rc == Z_BUF_ERROR && z.stream.avail_out == 0) continue;  // output full: grow and go on
        logFailure(rc == Z_BUF_ERROR ? "truncated stream" : "damaged stream", z.stream);
        return std::nullopt;
    }
    // The refusal happens only after the loop, so *tooLarge is set solely for output that overran
    // the cap.
    if (written > maxOutputBytes) {
        if (tooLarge) *tooLarge = true;
        Log::Error("gzip: decompressed data larger than " + std::to_string(maxOutputBytes) +
                   " bytes, refused");
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

}  // namespace GZIP

std::optional<Bytes> GZipUtil::GunzippedData(const Bytes&) const {
    return std::nullopt;
}
