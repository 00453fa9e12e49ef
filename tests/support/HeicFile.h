#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A HEIC photo as an iPhone writes one (a HEIF file whose image is HEVC-coded), made at test
// time with libheif's HEVC encoder: width x height pixels of one colour. With a thumbnail, the
// file also carries a smaller image of its own, as a camera's photos do. Empty when the
// library has no HEVC encoder.
std::vector<std::uint8_t> EncodeHeic(int width, int height, std::uint8_t red, std::uint8_t green,
                                     std::uint8_t blue, int thumbnailSide = 0);

// Whether libheif can write HEIC here (its HEVC encoder is present).
bool CanEncodeHeic();

}  // namespace testsupport
