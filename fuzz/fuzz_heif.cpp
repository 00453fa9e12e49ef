// The HEIC thumbnail decoder over fuzzed bytes: whatever it is given, it answers a picture that
// fits the square asked for with its pixels all there, or none.

#include "common/HeifPicture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kFit = 128;
    const HeifPicture picture = HeifPicture::Decode(data, size, kFit, "fuzzed bytes");
    if (picture.empty()) return 0;
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kFit || picture.height > kFit) std::abort();
    if (picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4)
        std::abort();
    return 0;
}
