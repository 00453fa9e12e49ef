#include "support/UnreadableSpill.h"

#include "common/SpillFile.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Appends a text to the process's current spill file, which stays current meanwhile (the
// process table holds it); where it starts.
std::uint64_t AppendToCurrent(std::string_view text) {
    const auto number = SpillFile::HoldCurrentProcessFile();
    if (!number) throw std::runtime_error("the process has no spill file");
    const auto at = SpillFile::ProcessFile(*number).append(text);
    SpillFile::ReleaseProcessFile(*number);
    if (!at) throw std::runtime_error("the spill file takes no more texts");
    return *at;
}

}  // namespace

UnreadableSpill::UnreadableSpill() {
    if (!SpillFile::UseForProcess(folder_.path().string()))
        throw std::runtime_error("no spill file in " + folder_.path().string());
    // A new generation starts only once the current file holds a text.
    AppendToCurrent("x");
    SpillFile::StartProcessGeneration();
}

UnreadableSpill::~UnreadableSpill() {
    try {
        AppendToCurrent("x");
        SpillFile::StartProcessGeneration();
    } catch (const std::runtime_error&) {
        // The file takes no more texts: they stay in memory.
    }
}

void UnreadableSpill::cutShort() {
    const std::uint64_t probe = AppendToCurrent("probe");
    // Longer than the file's buffer: the buffer is written out first.
    AppendToCurrent(std::string(512 * 1024, 'f'));
    // The files have no name; the process's descriptors still tell the folder they were made in.
    const std::string prefix = folder_.path().string() + "/";
    int cut = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || !target.starts_with(prefix)) continue;
        if (::ftruncate(std::stoi(entry.path().filename().string()), 0) != 0)
            throw std::system_error(errno, std::generic_category(), "ftruncate " + target);
        ++cut;
    }
    const auto number = SpillFile::HoldCurrentProcessFile();
    bool unreadable = false;
    try {
        SpillFile::ProcessFile(*number).read(probe, 5);
    } catch (const SpillFile::Unreadable&) {
        unreadable = true;
    }
    SpillFile::ReleaseProcessFile(*number);
    if (cut == 0 || !unreadable)
        throw std::runtime_error("the current spill file is not in " + folder_.path().string());
}

}  // namespace testsupport
