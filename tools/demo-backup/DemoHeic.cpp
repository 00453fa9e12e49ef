// HEIC photos of the demo backup of an iPhone of today, encoded with libheif (HEVC through its
// x265 encoder) when the backup is written, and the head of an MP4 film.

#include "demo-backup/DemoBackup.h"

#include <libheif/heif.h>

#include <memory>
#include <stdexcept>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// Set when GCC builds with AddressSanitizer, which defines __SANITIZE_ADDRESS__ and brings the
// leak checker with it.
#define TORVANE_DEMO_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
// Clang reports its sanitizers through __has_feature instead; a build with only the leak sanitizer
// counts as well.
#define TORVANE_DEMO_LEAK_CHECKED 1
#endif
#endif
#if defined(TORVANE_DEMO_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace demo {
namespace {

// The x265 encoder behind libheif keeps a few blocks of its own for good: a build with the
// leak checker does not count them against the program.
class EncoderAllocations {
public:
#if defined(TORVANE_DEMO_LEAK_CHECKED)
    // While an object lives, allocations are not reported as leaks; the destructor turns reporting
    // back on, so the guard covers exactly the scope it is declared in.
    EncoderAllocations() { __lsan_disable(); }
    ~EncoderAllocations() { __lsan_enable(); }
#else
    EncoderAllocations() {}
#endif
    // Not copyable, so each guard pairs one disable with one enable.
    EncoderAllocations(const EncoderAllocations&) = delete;
    EncoderAllocations& operator=(const EncoderAllocations&) = delete;
};

// Turns any libheif failure into std::runtime_error naming the step that failed; a null message
// from libheif is reported as "unknown error".
void Check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string("cannot encode a HEIC photo (") + what + "): " +
                                 (error.message ? error.message : "unknown error"));
}

// The write callback of heif_context_write: userdata is the output vector handed to that call, and
// each chunk libheif produces is appended in the order it arrives. It always reports success.
heif_error Append(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

std::vector<std::uint8_t> DemoHeic(int width, int height, std::uint32_t seed) {
    // Declared first, so it is destroyed last: the image, encoder and context below are all
    // released while leak reporting is still off.
    const EncoderAllocations encoderAllocations;
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                            &heif_context_free);
    if (!context) throw std::runtime_error("cannot encode a HEIC photo: out of memory");
    heif_encoder* encoderHandle = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoderHandle),
          "no HEVC encoder");
    const std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(encoderHandle,
                                                                              &heif_encoder_release);
    // Quality on libheif's 0 to 100 scale.
    Check(heif_encoder_set_lossy_quality(encoder.get(), 70), "quality");

    heif_image* imageHandle = nullptr;
    Check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &imageHandle),
          "image");
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(imageHandle, &heif_image_release);
    Check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8), "plane");
    int stride = 0;
    std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!pixels) throw std::runtime_error("cannot encode a HEIC photo: no pixel plane");
    // A sunset: a sky from orange to violet over a sea, the sun where the seed puts it.
    const int sunX = width * (2 + static_cast<int>(seed % 5)) / 8;
    const int horizon = height * 3 / 5;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are addressed through the plane's stride, which may be wider than width * 3
            // bytes.
            std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
            const int dx = x - sunX, dy = y - horizon + height / 8;
            // The sun is a disc of radius height/7 centred height/8 above the horizon: at height
            // 48 the horizon is row 28, the radius 6 and the centre row 22.
            if (dx * dx + dy * dy < (height / 7) * (height / 7)) {
                p[0] = 255, p[1] = 220, p[2] = 120;
            } else if (y < horizon) {
                // t climbs from 0 at the top towards 255 at the horizon, so red goes from 120 to
                // 247, green from 60 to 144 and blue from 160 to 76.
                const int t = 255 * y / horizon;
                p[0] = static_cast<std::uint8_t>(120 + t / 2), p[1] = static_cast<std::uint8_t>(60 + t / 3),
                p[2] = static_cast<std::uint8_t>(160 - t / 3);
            } else {
                const int t = 80 * (y - horizon) / (height - horizon);
                p[0] = static_cast<std::uint8_t>(30 + (seed % 30)), p[1] = static_cast<std::uint8_t>(70 + t),
                p[2] = static_cast<std::uint8_t>(140 - t);
            }
        }
    heif_image_handle* encoded = nullptr;
    // Encoding stores the image in the context; the returned handle is not needed afterwards, so
    // it is released at once.
    Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &encoded), "encoding");
    heif_image_handle_release(encoded);

    std::vector<std::uint8_t> out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &Append;
    Check(heif_context_write(context.get(), &writer, &out), "writing");
    return out;
}

// Each box is a four-byte big-endian size and a four-letter type. ftyp's 24 bytes are its 8-byte
// header, the major brand mp42, a zero minor version and the compatible brands isom and mp42; moov
// and mdat are bare 8-byte headers, 40 bytes in all.
std::vector<std::uint8_t> DemoMp4Header() {
    std::vector<std::uint8_t> out;
    const auto box = [&](std::uint32_t size, const char* type) {
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(size >> shift));
        out.insert(out.end(), type, type + 4);
    };
    box(24, "ftyp");
    out.insert(out.end(), {'m', 'p', '4', '2', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '2'});
    box(8, "moov");
    box(8, "mdat");
    return out;
}

}  // namespace demo
