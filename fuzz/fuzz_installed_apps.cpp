// The reader of the installed applications over fuzzed property lists: the first byte says which
// of the backup's two lists (Info.plist, Manifest.plist) the rest is, the other list being a small
// sound one, so that the fuzzed one is read beside what it names.

#include "app/InstalledApplications.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-apps-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

void Write(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(static_cast<const char*>(bytes),
                                                                   static_cast<std::streamsize>(size));
}

constexpr char kSoundList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
    "<key>Applications</key><dict><key>com.example.app</key><dict>"
    "<key>CFBundleIdentifier</key><string>com.example.app</string>"
    "<key>CFBundleVersion</key><string>1.0</string></dict></dict>"
    "<key>Installed Applications</key><array><string>com.example.app</string></array>"
    "</dict></plist>\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool info = data[0] & 1;
    Write(Folder() / (info ? "Info.plist" : "Manifest.plist"), data + 1, size - 1);
    Write(Folder() / (info ? "Manifest.plist" : "Info.plist"), kSoundList, sizeof kSoundList - 1);
    for (const auto& application : InstalledApplications::Read(Folder().string()))
        if (!application) std::abort();
    return 0;
}
