/*
 * Decodes a HEIF picture for a thumbnail with libheif, which is opened at run time on the first
 * decode and reached through a table of function pointers. DecodeFile gets the bytes, either from
 * a reader registered for the path or from a regular file, and hands them to Decode. Decode checks
 * the size and brand, and walks the file's boxes itself to count grid tiles before libheif sees
 * them. It then lets libheif open the primary image or a thumbnail that fits, decodes it to RGBA,
 * scales it down and copies its rows. Every refusal logs one line through NotShown and gives an
 * empty picture.
 */
#include "common/HeifPicture.h"

#include "common/Log.h"
#include "common/RandomAccessReader.h"
#include "common/ScanLimits.h"

#include <openssl/crypto.h>

#include <libheif/heif.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace {

// The brands of a HEIF image or image sequence (ISO/IEC 23008-12) as a file type box names them.
constexpr std::array<std::string_view, 10> kHeifBrands = {"heic", "heix", "heim", "heis", "hevc",
                                                          "hevx", "hevm", "hevs", "mif1", "msf1"};

// Reads exactly four bytes at `at`; the caller keeps them within the buffer.
bool IsHeifBrand(const std::uint8_t* at) {
    const std::string_view brand(reinterpret_cast<const char*>(at), 4);
    return std::find(kHeifBrands.begin(), kHeifBrands.end(), brand) != kHeifBrands.end();
}

// libheif's functions, from the library opened on the first picture decoded rather than when the
// program starts: a scan without pictures never maps it and the codecs it brings (megabytes of
// the process's memory).
#define TORVANE_HEIF_FUNCTIONS(X) \
    X(context_alloc) \
    X(context_free) \
    X(context_get_primary_image_handle) \
    X(context_read_from_memory_without_copy) \
    X(context_set_maximum_image_size_limit) \
    X(decode_image) \
    X(decoding_options_alloc) \
    X(decoding_options_free) \
    X(image_get_height) \
    X(image_get_plane_readonly) \
    X(image_get_width) \
    X(image_handle_get_height) \
    X(image_handle_get_list_of_thumbnail_IDs) \
    X(image_handle_get_number_of_thumbnails) \
    X(image_handle_get_thumbnail) \
    X(image_handle_get_width) \
    X(image_handle_release) \
    X(image_release) \
    X(image_scale_image) \
    X(init)

// One pointer per listed function, typed from libheif's own declaration, so every call through it
// is checked as a direct call would be.
struct Libheif {
#define TORVANE_HEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
    TORVANE_HEIF_FUNCTIONS(TORVANE_HEIF_POINTER)
#undef TORVANE_HEIF_POINTER
};

// Stays all null unless LoadHeif found every function; the deleters and Heif() read it.
Libheif loadedHeif;

// Opens libheif and registers its codecs, once for the process; false where it cannot be
// opened (logged once).
bool LoadHeif() {
    // A function-local static is initialised once, even with several threads, so a failed load is
    // remembered and never tried again.
    static const bool loaded = [] {
        // The library's name of every release since its first (its major version, 1).
        void* library = ::dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = ::dlerror();
            Log::Warning(std::string("thumbnail: libheif cannot be opened: ") + (reason ? reason : "?"));
            return false;
        }
        // The lookups fill a local copy, so loadedHeif only ever holds a complete set.
        Libheif functions;
        bool complete = true;
#define TORVANE_HEIF_LOOK_UP(name)                                                                   \
    functions.name = reinterpret_cast<decltype(&::heif_##name)>(::dlsym(library, "heif_" #name)); \
    complete = complete && functions.name != nullptr;
        TORVANE_HEIF_FUNCTIONS(TORVANE_HEIF_LOOK_UP)
#undef TORVANE_HEIF_LOOK_UP
        if (!complete) {
            Log::Warning("thumbnail: libheif lacks functions the decoder needs");
            return false;
        }
        loadedHeif = functions;
        // libheif is initialised once, before any context is made.
        loadedHeif.init(nullptr);
        return true;
    }();
    return loaded;
}

// The functions, once LoadHeif has answered true.
const Libheif& Heif() { return loadedHeif; }

void NotShown(const std::string& what, const std::string& why) {
    Log::Warning("thumbnail: " + what + " is not shown: " + why);
}

// These deleters call through Heif(), so a non-null Context, Handle or Image may only exist after
// LoadHeif has answered true; a null unique_ptr never calls its deleter.
struct ContextFree {
    void operator()(heif_context* context) const { Heif().context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { Heif().image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { Heif().image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { Heif().decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// The boxes of an ISO base media file, walked within the bytes given: every size is checked
// against what is left, so a damaged file ends the walk.
struct Box {
    std::string_view type;
    const std::uint8_t* body = nullptr;
    std::size_t size = 0;
};

// Big-endian; bytes 00 00 01 00 give 256.
std::uint32_t Be32(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Returns false when a header or a box length runs past the bytes, and true when the end is
// reached or the visitor stops the walk by answering false. A length of 1 means a 64-bit length
// follows, and 0 means the box runs to the end of the bytes.
template <class Visit>
bool ForEachBox(const std::uint8_t* bytes, std::size_t size, Visit&& visit) {
    std::size_t at = 0;
    while (at < size) {
        if (size - at < 8) return false;
        std::uint64_t length = Be32(bytes + at);
        std::size_t header = 8;
        if (length == 1) {
            if (size - at < 16) return false;
            length = (std::uint64_t{Be32(bytes + at + 8)} << 32) | Be32(bytes + at + 12);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // Also rejects a length smaller than its own header, such as 4, which would otherwise
        // never advance the walk or would underflow the body size.
        if (length < header || length > size - at) return false;
        const Box box{std::string_view(reinterpret_cast<const char*>(bytes + at + 4), 4), bytes + at + header,
                      static_cast<std::size_t>(length) - header};
        if (!visit(box)) return true;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

// What the file's item references say of its derived images: how many coded images each grid
// (or overlay) is made of, which item is the primary and which are thumbnails.
struct ItemReferences {
    // Grid item id to the sum of its dimg reference counts.
    std::map<std::uint32_t, std::uint64_t> tilesOf;
    std::set<std::uint32_t> thumbnails;
    std::optional<std::uint32_t> primary;
    bool readable = true;

    // An item with no dimg reference, or a count of 0, counts as one tile.
    std::uint64_t tiles(std::uint32_t item) const {
        const auto found = tilesOf.find(item);
        return found == tilesOf.end() ? 1 : std::max<std::uint64_t>(found->second, 1);
    }
    // 0 when the file names no grid.
    std::uint64_t most() const {
        std::uint64_t most = 0;
        for (const auto& [item, count] : tilesOf) most = std::max(most, count);
        return most;
    }
};

// Looks only at the first top-level meta box. meta is a full box, so its 4 bytes of version and
// flags are skipped before its children.
ItemReferences ReadItemReferences(const std::uint8_t* bytes, std::size_t size) {
    ItemReferences references;
    const auto readMeta = [&](const Box& meta) {
        // Marks the references unreadable and stops the top-level walk.
        if (meta.size < 4) return (references.readable = false);
        references.readable &= ForEachBox(meta.body + 4, meta.size - 4, [&](const Box& child) {
            if (child.size < 4) return true;
            const std::uint8_t version = child.body[0];
            // pitm holds a 16-bit item id in version 0 and a 32-bit one otherwise, after its 4
            // bytes of version and flags.
            if (child.type == "pitm") {
                if (version == 0 && child.size >= 6)
                    references.primary = (std::uint32_t{child.body[4]} << 8) | child.body[5];
                else if (version != 0 && child.size >= 8)
                    references.primary = Be32(child.body + 4);
            } else if (child.type == "iref") {
                // The version of iref decides whether its item ids are 2 or 4 bytes wide.
                const std::size_t idBytes = version == 0 ? 2 : 4;
                const auto id = [&](const std::uint8_t* at) {
                    return idBytes == 2 ? (std::uint32_t{at[0]} << 8) | at[1] : Be32(at);
                };
                references.readable &= ForEachBox(child.body + 4, child.size - 4, [&](const Box& reference) {
                    // Each reference is a from id and a 16-bit count, followed by the ids it
                    // points to, which are not read.
                    if (reference.size < idBytes + 2) return true;
                    const std::uint32_t from = id(reference.body);
                    const std::uint32_t count =
                        (std::uint32_t{reference.body[idBytes]} << 8) | reference.body[idBytes + 1];
                    // += so that repeated dimg references from one item add up.
                    if (reference.type == "dimg") references.tilesOf[from] += count;
                    else if (reference.type == "thmb") references.thumbnails.insert(from);
                    return true;
                });
            }
            return true;
        });
        // Answering false stops the top-level walk after the first meta.
        return false;
    };
    references.readable &= ForEachBox(bytes, size, [&](const Box& box) { return box.type == "meta" ? readMeta(box) : true; });
    return references;
}

// Whether an image of that size may be decoded; why not otherwise.
std::string Oversized(int width, int height) {
    // An empty string means the size may be decoded. For example, 8064 x 6048 is 48,771,072 pixels
    // and passes, while 16384 x 16384 is within kMaxSide but is refused for its 268 million
    // pixels.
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
    // Clamped to the 16 slots of ids; a negative count becomes 0.
    const int count = std::clamp(Heif().image_handle_get_number_of_thumbnails(primary), 0, 16);
    std::array<heif_item_id, 16> ids{};
    const int listed = count > 0 ? Heif().image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count) : 0;
    Handle best;
    for (int i = 0; i < std::min(listed, count); ++i) {
        heif_image_handle* thumbnail = nullptr;
        if (Heif().image_handle_get_thumbnail(primary, ids[static_cast<std::size_t>(i)], &thumbnail).code !=
            heif_error_Ok)
            continue;
        Handle candidate(thumbnail);
        const int side = std::max(Heif().image_handle_get_width(thumbnail), Heif().image_handle_get_height(thumbnail));
        // Skips a thumbnail whose longer side is below fit, since it would have to be enlarged,
        // and one that breaks the size limits.
        if (side < fit || !Oversized(Heif().image_handle_get_width(thumbnail),
                                      Heif().image_handle_get_height(thumbnail)).empty())
            continue;
        // Keeps the smallest qualifying one. With fit 256, thumbnails of 320 x 240 and 512 x 384
        // give the 320 x 240 one; with none qualifying, best stays null.
        if (!best || side < std::max(Heif().image_handle_get_width(best.get()), Heif().image_handle_get_height(best.get())))
            best = std::move(candidate);
    }
    return best;
}

}  // namespace

// The first box's 32-bit size is at 0, "ftyp" at 4 and the major brand at 8. The minor version at
// 12 is skipped, and the compatible brands run from 16 to the box's end, clipped to the bytes
// given.
bool HeifPicture::LooksLikeHeif(const std::uint8_t* bytes, std::size_t size) {
    if (size < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
    const std::size_t box = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                            (std::size_t{bytes[2]} << 8) | std::size_t{bytes[3]};
    // A box smaller than 12 bytes cannot hold a major brand.
    if (box < 12) return false;
    if (IsHeifBrand(bytes + 8)) return true;
    const std::size_t end = std::min(box, size);
    for (std::size_t at = 16; at + 4 <= end; at += 4)
        if (IsHeifBrand(bytes + at)) return true;
    return false;
}

HeifPicture HeifPicture::DecodeFile(const std::string& path, int fit, ScanLimits* limits) {
    // An encrypted backup's picture: decrypted into memory, never onto the disk.
    if (const std::shared_ptr<RandomAccessReader> reader = ReaderFiles::find(path)) {
        if (reader->size() > kMaxFileBytes) {
            NotShown(path,
                     "it is larger than a photo is (" + std::to_string(reader->size()) + " bytes)");
            return {};
        }
        std::optional<Bytes> bytes = ReaderFiles::read(*reader, 0, static_cast<std::size_t>(reader->size()));
        if (!bytes) {
            NotShown(path, "it cannot be read");
            return {};
        }
        HeifPicture picture = Decode(bytes->data(), bytes->size(), fit, path, limits);
        // Wipes the decrypted bytes once Decode has returned; the picture holds its own copy of
        // the pixels.
        OPENSSL_cleanse(bytes->data(), bytes->size());
        return picture;
    }
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; the regular-file check below then
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NotShown(path, std::string("it cannot be opened: ") + std::strerror(errno));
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
        // Short reads continue and EINTR is retried, while an error or end of file stops the loop.
        // The buffer is cut to what was read, so a file that shrinks after fstat gives fewer
        // bytes.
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
        NotShown(path, problem);
        return {};
    }
    return Decode(bytes.data(), bytes.size(), fit, path, limits);
}

HeifPicture HeifPicture::Decode(const std::uint8_t* bytes, std::size_t size, int fit, const std::string& what,
                                ScanLimits* limits) {
    // A square of no size gives an empty picture without a log line.
    if (fit <= 0) return {};
    if (size > kMaxFileBytes) {
        NotShown(what, "it is larger than a photo is");
        return {};
    }
    if (!LooksLikeHeif(bytes, size)) {
        NotShown(what, "it is no HEIF file");
        return {};
    }
    // Read from the raw bytes before libheif is loaded, so a file with too many tiles is refused
    // without mapping the library or allocating for it.
    const ItemReferences references = ReadItemReferences(bytes, size);
    if (const std::uint64_t tiles = references.most(); tiles > kMaxTilesPerImage) {
        NotShown(what, "its grid of " + std::to_string(tiles) + " tiles has more than a photo has");
        if (limits)
            limits->leftOut("heif-tiles", [](std::size_t count) {
                return "Photos: " + std::to_string(count) + (count == 1 ? " picture was" : " pictures were") +
                       " not shown: made of more than " + std::to_string(kMaxTilesPerImage) +
                       " tiles each, more than a phone's photo has";
            });
        return {};
    }
    if (!LoadHeif()) {
        NotShown(what, "libheif cannot be opened");
        return {};
    }
    Context context(Heif().context_alloc());
    if (!context) return {};
    // libheif refuses images beyond this on its own too, before it allocates for them.
    Heif().context_set_maximum_image_size_limit(context.get(), kMaxSide);
    // libheif reads the caller's bytes in place, so they must outlive the context, which is
    // destroyed before Decode returns.
    heif_error error = Heif().context_read_from_memory_without_copy(context.get(), bytes, size, nullptr);
    if (error.code != heif_error_Ok) {
        NotShown(what,
                 std::string("libheif cannot read it: ") + (error.message ? error.message : "?"));
        return {};
    }
    heif_image_handle* primaryHandle = nullptr;
    error = Heif().context_get_primary_image_handle(context.get(), &primaryHandle);
    if (error.code != heif_error_Ok || !primaryHandle) {
        NotShown(what,
                 std::string("it has no primary image: ") + (error.message ? error.message : "?"));
        return {};
    }
    Handle primary(primaryHandle);
    Handle chosen = ChooseImage(primary.get(), fit);
    // Without a fitting thumbnail, the primary image is decoded.
    heif_image_handle* source = chosen ? chosen.get() : primary.get();
    if (const std::string why = Oversized(Heif().image_handle_get_width(source), Heif().image_handle_get_height(source));
        !why.empty()) {
        NotShown(what, why);
        return {};
    }

    if (limits) {
        // The tiles this decoding takes: the chosen thumbnail's (one, unless it is a grid too)
        // or the primary image's.
        std::uint64_t tiles = 1;
        // A chosen thumbnail counts as the largest tile count among the items marked as
        // thumbnails. Otherwise the primary's own count is used, or the largest grid when pitm was
        // not read, and never less than 1.
        if (chosen)
            for (const std::uint32_t item : references.thumbnails) tiles = std::max(tiles, references.tiles(item));
        else
            tiles = references.primary ? references.tiles(*references.primary) : std::max<std::uint64_t>(references.most(), 1);
        // When the budget refuses, nothing is decoded and the scan report gets a line with the
        // total already decoded.
        if (!limits->heifTiles.take(tiles)) {
            NotShown(what, "the pictures of this scan have used up their budget of tiles");
            const std::uint64_t total = limits->heifTiles.total();
            limits->leftOut("heif-budget", [total](std::size_t count) {
                return "Photos: " + std::to_string(count) + (count == 1 ? " picture was" : " pictures were") +
                       " not shown: the pictures of this scan had decoded " + std::to_string(total) +
                       " tiles in all, more than a phone's photos need";
            });
            return {};
        }
    }
    std::unique_ptr<heif_decoding_options, OptionsFree> options(Heif().decoding_options_alloc());
    heif_image* decodedImage = nullptr;
    error = Heif().decode_image(source, &decodedImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              options.get());
    // Wrapped before the error check, so an image returned with an error is still released.
    Image decoded(decodedImage);
    if (error.code != heif_error_Ok || !decoded) {
        NotShown(what,
                 std::string("libheif cannot decode it: ") + (error.message ? error.message : "?"));
        return {};
    }
    int width = Heif().image_get_width(decoded.get(), heif_channel_interleaved);
    int height = Heif().image_get_height(decoded.get(), heif_channel_interleaved);
    // Checked again because the decoded image's size is what the copy below relies on, not the
    // handle's.
    if (!Oversized(width, height).empty()) {
        NotShown(what, "its decoded image has no usable size");
        return {};
    }
    if (width > fit || height > fit) {
        // The image is fitted by its longer side, keeping its proportions. For example, 4096 x
        // 3072 with fit 256 gives a scale of min(1/16, 1/12) = 0.0625, so the result is 256 x 192.
        const double scale = std::min(static_cast<double>(fit) / width, static_cast<double>(fit) / height);
        // Truncation could give 0 for a very thin image; at least one pixel is kept.
        const int scaledWidth = std::max(1, static_cast<int>(width * scale));
        const int scaledHeight = std::max(1, static_cast<int>(height * scale));
        heif_image* scaledImage = nullptr;
        error = Heif().image_scale_image(decoded.get(), &scaledImage, scaledWidth, scaledHeight, nullptr);
        if (error.code != heif_error_Ok || !scaledImage) {
            NotShown(what, std::string("libheif cannot scale it: ") +
                               (error.message ? error.message : "?"));
            return {};
        }
        // Releases the full-size image and keeps the scaled one.
        decoded.reset(scaledImage);
        width = Heif().image_get_width(decoded.get(), heif_channel_interleaved);
        height = Heif().image_get_height(decoded.get(), heif_channel_interleaved);
        if (width <= 0 || height <= 0 || width > fit || height > fit) return {};
    }
    int stride = 0;
    const std::uint8_t* plane = Heif().image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    // Four bytes per pixel. The stride may be longer because of padding, and a shorter one could
    // not hold a row.
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    if (!plane || stride < 0 || static_cast<std::size_t>(stride) < row) {
        NotShown(what, "libheif gave no pixels");
        return {};
    }
    HeifPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.resize(row * static_cast<std::size_t>(height));
    // Copied row by row to drop the stride's padding, so the rows in rgba follow each other
    // without gaps.
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.rgba.data() + row * static_cast<std::size_t>(y),
                    plane + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y), row);
    return picture;
}
