#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ScanLimits;

// A picture of a HEIF file (the HEIC photos of iOS 11 and later) decoded for a thumbnail with
// libheif: the file's own thumbnail where it is large enough, else its primary image, scaled to
// fit a square of the size asked for, as 8-bit RGBA rows without gaps. No toolkit is involved:
// the window wraps the pixels in its own image type.
//
// The input is the backup's, so nothing in it is trusted: a file larger than kMaxFileBytes, an
// image wider or taller than kMaxSide or of more than kMaxPixels pixels, a grid of more than
// kMaxTilesPerImage coded tiles is not decoded, and neither is anything libheif refuses. Such a
// file gives an empty picture and one line on stderr, never a crash, a hang or an allocation
// beyond those bounds. Each tile is decoded on its own, so the tiles are what a small file can
// multiply: with the scan's limits, the tiles decoded are also taken from its budget, and what
// is refused for either is named in the scan report.
struct HeifPicture {
    static constexpr std::size_t kMaxFileBytes = 256u << 20;
    static constexpr int kMaxSide = 16384;
    // Large enough for the 48-megapixel photos of recent iPhones.
    static constexpr std::int64_t kMaxPixels = 50'000'000;
    // A phone cuts its photos into tiles of 512 x 512 pixels: 48 for 12 megapixels, 192 for the
    // 48 megapixels of 8064 x 6048. Room beyond that, but no grid of thousands of tiny tiles.
    static constexpr std::uint64_t kMaxTilesPerImage = 256;

    int width = 0;
    int height = 0;
    // width * height * 4 bytes; empty when nothing was decoded.
    std::vector<std::uint8_t> rgba;

    bool empty() const { return rgba.empty(); }

    // Whether the bytes start as a HEIF file does: an ISO base media file type box whose major
    // or compatible brands name a HEIF image or image sequence.
    static bool LooksLikeHeif(const std::uint8_t* bytes, std::size_t size);

    // Decodes the file (a regular file only; a pipe cannot block the reading), fitted into
    // fit x fit pixels (never enlarged). `what` names it in the log line of a failure.
    static HeifPicture DecodeFile(const std::string& path, int fit, ScanLimits* limits = nullptr);
    // The same for a file already in memory.
    static HeifPicture Decode(const std::uint8_t* bytes, std::size_t size, int fit,
                              const std::string& what = "a HEIF picture", ScanLimits* limits = nullptr);
};
