/*
 * Serializes a libplist tree to binary or XML bytes, and writes byte buffers to files for the
 * plist reader tests.
 */
#include "support/PlistFiles.h"

#include <cstdlib>
#include <fstream>
#include <memory>

namespace testsupport {

Bytes EncodedPlist(plist_t root, bool binary) {
    char* out = nullptr;
    std::uint32_t length = 0;
    if (binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    // Frees libplist's buffer on every path. A null buffer gives empty bytes.
    const std::unique_ptr<char, void (*)(void*)> owned(out, std::free);
    return out ? Bytes(out, out + length) : Bytes{};
}

std::string WriteBytes(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path path = folder / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace testsupport
