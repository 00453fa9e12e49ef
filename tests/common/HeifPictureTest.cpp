#include "common/HeifPicture.h"
#include "common/ScanLimits.h"

#include "support/FixtureDatabase.h"
#include "support/HeicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The pixel at (x, y) of a decoded picture, as {r, g, b}.
std::vector<int> PixelAt(const HeifPicture& picture, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                            static_cast<std::size_t>(x)) * 4;
    return {picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]};
}

bool Near(const std::vector<int>& a, const std::vector<int>& b) {
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 12) return false;
    return true;
}

// Writes a big-endian 32-bit value at the offset.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Where the first box of that type starts its payload (after size and type); npos if none.
std::size_t BoxPayload(const Bytes& bytes, std::string_view type) {
    const auto found = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    return found == bytes.end() ? std::string::npos : static_cast<std::size_t>(found - bytes.begin()) + 4;
}

class HeifPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::CanEncodeHeic()) GTEST_SKIP() << "libheif has no HEVC encoder here";
    }
    testsupport::TempDir dir;
};

}  // namespace

// A camera photo is decoded and fitted into the square asked for, keeping its shape and its
// colour; with a thumbnail of its own large enough, that one is decoded instead, to the same
// result; a picture smaller than the square is not enlarged.
TEST_F(HeifPictureTest, DecodesAPhotoFittedIntoTheSquare) {
    const struct {
        const char* label;
        int width, height, thumbnail, fit;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {"primary image", 160, 120, 0, 64, 64, 48},
        {"its own thumbnail", 320, 240, 96, 64, 64, 48},
        {"a thumbnail too small for the square", 320, 240, 32, 64, 64, 48},
        {"never enlarged", 64, 48, 0, 128, 64, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes heic = testsupport::EncodeHeic(c.width, c.height, 200, 40, 40, c.thumbnail);
        ASSERT_FALSE(heic.empty());
        ASSERT_TRUE(HeifPicture::LooksLikeHeif(heic.data(), heic.size()));
        const auto path = dir.path() / "photo";
        Write(path, heic);
        const HeifPicture picture = HeifPicture::DecodeFile(path.string(), c.fit);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.width, c.expectedWidth);
        EXPECT_EQ(picture.height, c.expectedHeight);
        EXPECT_EQ(picture.rgba.size(), static_cast<std::size_t>(picture.width * picture.height * 4));
        EXPECT_TRUE(Near(PixelAt(picture, picture.width / 2, picture.height / 2), {200, 40, 40}));
    }
}

// Whatever a backup holds in place of a photo gives an empty picture, never a crash, a hang or
// an allocation for the size a file claims: cut short anywhere, an image size beyond any photo,
// bytes of another kind, a pipe, a folder, nothing.
TEST_F(HeifPictureTest, HostileFilesGiveAnEmptyPicture) {
    const Bytes heic = testsupport::EncodeHeic(64, 48, 10, 120, 200);
    ASSERT_FALSE(heic.empty());
    const std::size_t ispe = BoxPayload(heic, "ispe");
    ASSERT_NE(ispe, std::string::npos);
    const auto claiming = [&](std::uint32_t width, std::uint32_t height) {
        Bytes changed = heic;
        Put32(changed, ispe + 4, width);  // after the box's version and flags
        Put32(changed, ispe + 8, height);
        return changed;
    };
    const struct {
        const char* label;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"nothing", [](const auto& p) { Write(p, {}); }},
        {"a file type box alone", [](const auto& p) { Write(p, {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}); }},
        {"cut after a tenth", [&](const auto& p) { Write(p, Bytes(heic.begin(), heic.begin() + static_cast<long>(heic.size() / 10))); }},
        {"cut in half", [&](const auto& p) { Write(p, Bytes(heic.begin(), heic.begin() + static_cast<long>(heic.size() / 2))); }},
        {"cut before its last byte", [&](const auto& p) { Write(p, Bytes(heic.begin(), heic.end() - 1)); }},
        {"an image of 100000 x 100000 pixels", [&](const auto& p) { Write(p, claiming(100000, 100000)); }},
        {"an image of 20000 x 10 pixels", [&](const auto& p) { Write(p, claiming(20000, 10)); }},
        {"a JPEG", [](const auto& p) { Write(p, {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}); }},
        {"a pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"no file", [](const auto&) {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = dir.path() / ("hostile" + std::to_string(++index));
        c.make(path);
        EXPECT_TRUE(HeifPicture::DecodeFile(path.string(), 128).empty());
    }
    // Bytes given whole are bounded the same way.
    const Bytes huge = claiming(100000, 100000);
    EXPECT_TRUE(HeifPicture::Decode(huge.data(), huge.size(), 128).empty());
}

namespace {

// The photo with an item reference box added to its metadata: a grid (item 0x7FFF) made of
// `tiles` tiles, all of them its one coded image, as a hostile file can list it thousands of
// times in a few kilobytes. The file's other offsets are not moved, so libheif may refuse it
// whatever its grid: what matters is what is refused before libheif sees it.
Bytes WithGridOf(Bytes heic, std::uint32_t tiles) {
    std::size_t at = 0;
    while (at + 8 <= heic.size()) {
        const std::uint32_t size = (std::uint32_t{heic[at]} << 24) | (std::uint32_t{heic[at + 1]} << 16) |
                                   (std::uint32_t{heic[at + 2]} << 8) | heic[at + 3];
        if (size < 8 || size > heic.size() - at) return {};
        if (std::string_view(reinterpret_cast<const char*>(heic.data() + at + 4), 4) == "meta") {
            Bytes dimg(8 + 2 + 2 + 2 * std::size_t{tiles});
            Put32(dimg, 0, static_cast<std::uint32_t>(dimg.size()));
            std::copy_n("dimg", 4, dimg.begin() + 4);
            dimg[8] = 0x7F, dimg[9] = 0xFF;  // from the grid
            dimg[10] = static_cast<std::uint8_t>(tiles >> 8), dimg[11] = static_cast<std::uint8_t>(tiles);
            for (std::size_t i = 0; i < tiles; ++i) dimg[13 + 2 * i] = 1;  // to item 1, again and again
            Bytes iref(12);
            Put32(iref, 0, static_cast<std::uint32_t>(12 + dimg.size()));
            std::copy_n("iref", 4, iref.begin() + 4);
            iref.insert(iref.end(), dimg.begin(), dimg.end());
            heic.insert(heic.begin() + static_cast<long>(at + size), iref.begin(), iref.end());
            Put32(heic, at, static_cast<std::uint32_t>(size + iref.size()));
            return heic;
        }
        at += size;
    }
    return {};
}

bool HasLine(const ScanLimits& limits, std::string_view start) {
    const auto lines = limits.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(start); });
}

}  // namespace

// A grid of more tiles than a phone's photo has is refused before a tile is decoded, and the
// scan's report says so; a grid up to the bound is not refused for its tiles.
TEST_F(HeifPictureTest, AGridOfMoreTilesThanAPhotoHasIsRefusedAndReported) {
    const Bytes heic = testsupport::EncodeHeic(64, 48, 10, 120, 200);
    ASSERT_FALSE(heic.empty());
    const Bytes hostile = WithGridOf(heic, 12100);
    ASSERT_FALSE(hostile.empty());
    ScanLimits limits;
    EXPECT_TRUE(HeifPicture::Decode(hostile.data(), hostile.size(), 128, "grid", &limits).empty());
    const Bytes justAbove = WithGridOf(heic, HeifPicture::kMaxTilesPerImage + 1);
    EXPECT_TRUE(HeifPicture::Decode(justAbove.data(), justAbove.size(), 128, "grid", &limits).empty());
    EXPECT_EQ(limits.lines(), std::vector<std::string>{"Photos: 2 pictures were not shown: made of more than 256 tiles "
                                                       "each, more than a phone's photo has"});
    EXPECT_EQ(limits.heifTiles.left(), ScanLimits::kHeifTiles);

    ScanLimits atBound;
    const Bytes bound = WithGridOf(heic, HeifPicture::kMaxTilesPerImage);
    (void)HeifPicture::Decode(bound.data(), bound.size(), 128, "grid", &atBound);
    EXPECT_FALSE(HasLine(atBound, "Photos: 1 picture was not shown: made of more than"));
}

// The tiles the pictures of one scan decode are taken from its budget: once it is spent, the
// next pictures are not decoded, and the report counts them.
TEST_F(HeifPictureTest, PicturesBeyondTheScansBudgetOfTilesAreNotDecoded) {
    const Bytes heic = testsupport::EncodeHeic(64, 48, 10, 120, 200);
    ASSERT_FALSE(heic.empty());
    ScanLimits limits(ScanLimits::kNoteInflatedBytes, 2);
    EXPECT_FALSE(HeifPicture::Decode(heic.data(), heic.size(), 32, "photo", &limits).empty());
    EXPECT_FALSE(HeifPicture::Decode(heic.data(), heic.size(), 32, "photo", &limits).empty());
    EXPECT_TRUE(HeifPicture::Decode(heic.data(), heic.size(), 32, "photo", &limits).empty());
    EXPECT_TRUE(HeifPicture::Decode(heic.data(), heic.size(), 32, "photo", &limits).empty());
    EXPECT_EQ(limits.lines(), std::vector<std::string>{"Photos: 2 pictures were not shown: the pictures of this scan had "
                                                       "decoded 2 tiles in all, more than a phone's photos need"});
    // Without a scan's budget, each picture has its own bounds only.
    EXPECT_FALSE(HeifPicture::Decode(heic.data(), heic.size(), 32).empty());
}
