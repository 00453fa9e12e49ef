#include "common/HeifPicture.h"

#include "common/RandomAccessReader.h"

#include <openssl/crypto.h>

#include <libheif/heif.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

namespace {

// The brands of a HEIF image or image sequence (ISO/IEC 23008-12) as a file type box names them.
constexpr std::array<std::string_view, 10> kHeifBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                          "hevx", "hevm", "hevs", "mif1", "msf1"};

bool IsHeifBrand(const std::uint8_t* at) {
    const std::string_view brand(reinterpret_cast<const char*>(at), 4);
    return std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end();
}

void Log(const std::string& what, const std::string& why) {
    std::cerr << ("thumbnail: " + what + " is not shown: " + why + "\n");
}

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// libheif's own registration of its codecs, once for the process.
void InitialiseOnce() {
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

// Whether an image of that size may be decoded; why not otherwise.
std::string Oversized(int width, int height) {
    if (width <= 0 || height <= 0) return "it names no image size";
    if (width > HeifPicture::kMaxSide || height > HeifPicture::kMaxSide)
        return "its image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than a photo is";
    if (static_cast<std::int64_t>(width) * height > HeifPicture::kMaxPixels)
        return "its image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels has more pixels than a photo has";
    return {};
}

// The image to decode: the smallest of the file's thumbnails that still fills the square, else
// the primary image.
Handle ChooseImage(heif_image_handle* primary, int fit) {
    const int count = std::clamp(heif_image_handle_get_number_of_thumbnails(primary), 0, 16);
    std::array<heif_item_id, 16> ids{};
    const int listed = count > 0 ? heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count) : 0;
    Handle best;
    for (int i = 0; i < std::min(listed, count); ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[static_cast<std::size_t>(i)], &thumbnail).code !=
            heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const int side = std::max(heif_image_handle_get_width(thumbnail), heif_image_handle_get_height(thumbnail));
        if (side < fit || !Oversized(heif_image_handle_get_width(thumbnail),
                                      heif_image_handle_get_height(thumbnail)).empty())
            continue;
        if (!best || side < std::max(heif_image_handle_get_width(best.get()), heif_image_handle_get_height(best.get())))
            best = std::move(candidate);
    }
    return best;
}

}  // namespace

bool HeifPicture::LooksLikeHeif(const std::uint8_t* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
    const std::size_t box = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                            (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
    if (box < 12) return false;
    if (IsHeifBrand(bytes + 8)) return true;
    const std::size_t end = std::min(box, size);
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (IsHeifBrand(bytes + at)) return true;
    return false;
}

HeifPicture HeifPicture::DecodeFile(const std::string& path, int fit) {
    // An encrypted backup's picture: decrypted into memory, never onto the disk.
    if (const std::shared_ptr<RandomAccessReader> reader = ReaderFiles::find(path)) {
        if (reader->size() > kMaxFileBytes) {
            Log(path, "it is larger than a photo is (" + std::to_string(reader->size()) + " bytes)");
            return {};
        }
        std::optional<Bytes> bytes = ReaderFiles::read(*reader, 0, static_cast<std::size_t>(reader->size()));
        if (!bytes) {
            Log(path, "it cannot be read");
            return {};
        }
        HeifPicture picture = Decode(bytes->data(), bytes->size(), fit, path);
        OPENSSL_cleanse(bytes->data(), bytes->size());
        return picture;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Log(path, std::string("it cannot be opened: ") + std::strerror(errno));
        return {};
    }
    struct stat info {};
    std::vector<std::uint8_t> bytes;
    std::string problem;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "it is no regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        problem = "it is larger than a photo is (" + std::to_string(info.st_size) + " bytes)";
    } else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    if (!problem.empty()) {
        Log(path, problem);
        return {};
    }
    return Decode(bytes.data(), bytes.size(), fit, path);
}

HeifPicture HeifPicture::Decode(const std::uint8_t* bytes, std::size_t size, int fit, const std::string& what) {
    if (fit <= 0) return {};
    if (size > kMaxFileBytes) {
        Log(what, "it is larger than a photo is");
        return {};
    }
    if (!LooksLikeHeif(bytes, size)) {
        Log(what, "it is no HEIF file");
        return {};
    }
    InitialiseOnce();
    Context context(heif_context_alloc());
    if (!context) return {};
    // libheif refuses images beyond this on its own too, before it allocates for them.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr);
    if (error.code != heif_error_Ok) {
        Log(what, std::string("libheif cannot read it: ") + (error.message ? error.message : "?"));
        return {};
    }
    heif_image_handle* primaryHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primaryHandle);
    if (error.code != heif_error_Ok || !primaryHandle) {
        Log(what, std::string("it has no primary image: ") + (error.message ? error.message : "?"));
        return {};
    }
    Handle primary(primaryHandle);
    Handle chosen = ChooseImage(primary.get(), fit);
    heif_image_handle* source = chosen ? chosen.get() : primary.get();
    if (const std::string why = Oversized(heif_image_handle_get_width(source), heif_image_handle_get_height(source));
        !why.empty()) {
        Log(what, why);
        return {};
    }

    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    heif_image* decodedImage = nullptr;
    error = heif_decode_image(source, &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              options.get());
    Image decoded(decodedImage);
    if (error.code != heif_error_Ok || !decoded) {
        Log(what, std::string("libheif cannot decode it: ") + (error.message ? error.message : "?"));
        return {};
    }
    int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!Oversized(width, height).empty()) {
        Log(what, "its decoded image has no usable size");
        return {};
    }
    if (width > fit || height > fit) {
        const double scale = std::min(static_cast<double>(fit) / width, static_cast<double>(fit) / height);
        const int scaledWidth = std::max(1, static_cast<int>(width * scale));
        const int scaledHeight = std::max(1, static_cast<int>(height * scale));
        heif_image* scaledImage = nullptr;
        error = heif_image_scale_image(decoded.get(), &scaledImage, scaledWidth, scaledHeight, nullptr);
        if (error.code != heif_error_Ok || !scaledImage) {
            Log(what, std::string("libheif cannot scale it: ") + (error.message ? error.message : "?"));
            return {};
        }
        decoded.reset(scaledImage);
        width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
        height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
        if (width <= 0 || height <= 0 || width > fit || height > fit) return {};
    }
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    if (!plane || stride < 0 || static_cast<std::size_t>(stride) < row) {
        Log(what, "libheif gave no pixels");
        return {};
    }
    HeifPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(row * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.rgba.data() + row * static_cast<std::size_t>(y),
                    plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
    return picture;
}
