#include "common/HeifPicture.h"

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
