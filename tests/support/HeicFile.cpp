/*
 * Builds a HEIC file in memory with libheif. EncodeHeic checks for an HEVC encoder, fills an
 * interleaved RGB image with one colour, encodes it and optionally a thumbnail into a context,
 * then streams the context through a writer callback that appends to a byte vector. Any failed
 * step yields an empty vector, and every libheif object obtained is released before returning.
 */
#include "support/HeicFile.h"

#include <libheif/heif.h>

#include <cstring>

namespace testsupport {

namespace {

struct Writer {
    // libheif calls this for each chunk of the written file, with userdata set to the output
    // vector passed to heif_context_write, so chunks are appended in order; it always reports
    // success.
    static heif_error write(heif_context*, const void* data, size_t size, void* userdata) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(userdata);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    }
};

}  // namespace

bool CanEncodeHeic() {
    // Called before the encoder query so that libheif is initialised before its encoders are
    // looked up.
    heif_init(nullptr);
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

std::vector<std::uint8_t> EncodeHeic(int width, int height, std::uint8_t red, std::uint8_t green,
                                     std::uint8_t blue, int thumbnailSide) {
    std::vector<std::uint8_t> out;
    if (!CanEncodeHeic()) return out;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image_handle* thumbnail = nullptr;
    // The three steps run in order and && stops at the first failure, leaving later pointers null
    // for the release code below.
    bool ok = heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
              heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
                  heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code == heif_error_Ok;
    if (ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows are stride bytes apart, which may exceed width * 3, so the row offset uses
                // stride; each pixel is three bytes in R, G, B order, and y is widened before
                // multiplying.
                std::uint8_t* pixel = plane + static_cast<std::ptrdiff_t>(y) * stride + x * 3;
                pixel[0] = red;
                pixel[1] = green;
                pixel[2] = blue;
            }
        heif_encoder_set_lossy_quality(encoder, 90);
        ok = heif_context_encode_image(context, image, encoder, nullptr, &handle).code == heif_error_Ok;
    }
    // The thumbnail is encoded from the same image and attached to the main image's handle, so it
    // needs the handle from the step above.
    if (ok && thumbnailSide > 0)
        ok = heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, thumbnailSide, &thumbnail).code ==
             heif_error_Ok;
    if (ok) {
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = &Writer::write;
        ok = heif_context_write(context, &writer, &out).code == heif_error_Ok;
    }
    // A failed write may already have appended bytes, so the vector is cleared to keep the result
    // all or nothing.
    if (!ok) out.clear();
    // Each pointer is non-null only if its step produced it, so these releases are correct on
    // every path.
    if (thumbnail) heif_image_handle_release(thumbnail);
    if (handle) heif_image_handle_release(handle);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

}  // namespace testsupport

// The HEVC encoder keeps a few small allocations of its own for the life of the process; they
// are not the program's and are not reported as leaks of the tests that make HEIC files.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}
