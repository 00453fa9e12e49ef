#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// An append-only file that takes texts out of the heap: the long texts records keep by the
// million for display and export only (a message's body and time text). A text is written once
// and read back from where it was put; nothing in the file is ever changed. The file has no
// name: it is made in a folder and unlinked at once (or made without a name where the file
// system can), so it goes with the process on every way out, a crash included. Texts are read
// with pread, not mapped, so they never count in the process's resident memory.
//
// Appends go through a small buffer that one write empties into the file; a text still in the
// buffer is read from there. Safe to use from any thread: appends take the file's lock, reads
// of what the file holds take none.
//
// When a write fails (the disk is full), the file takes no more texts: append answers none and
// its caller keeps the text in memory, and the texts already handed out that the write should
// have put in the file stay in the buffer, which is kept for good. A read that fails throws
// SpillFile::Unreadable: never a wrong or partial text.
class SpillFile {
public:
    class Unreadable : public std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Takes over an open descriptor (read and write) of an empty file.
    explicit SpillFile(int descriptor);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // A new file in the folder, without a name. None (stderr says why) when the folder cannot
    // take one.
    static std::unique_ptr<SpillFile> Create(const std::string& folder);

    // Appends the text; answers where it starts, or none when the file takes no more.
    std::optional<std::uint64_t> append(std::string_view text);
    // The size bytes at offset, as append put them there. Throws Unreadable when they cannot
    // be read.
    std::string read(std::uint64_t offset, std::size_t size) const;
    // How many bytes the texts appended take.
    std::uint64_t size() const;

    // The process's spill files, which records spill their texts into (see SpilledText), in
    // generations: new texts go to the current file, and a new generation (a new scan of the
    // application) starts a new file. Each file counts the texts that refer to it; a file no
    // longer current is closed, and its space given back, once the last of its texts goes. At
    // most kProcessFiles are open at once; while every place is taken, the current file stays.
    static constexpr unsigned kProcessFileBits = 5;
    static constexpr unsigned kProcessFiles = 1u << kProcessFileBits;

    // Opens the process's first file in the folder (the application's private working folder)
    // unless one is open already; false when none is open. Later generations' files go to the
    // folder given last.
    static bool UseForProcess(const std::string& folder);
    // Starts a new generation: later texts go to a new file of the folder. Nothing happens
    // without a process file, while the current file holds no text, or when no new file can be
    // had (the current one stays).
    static void StartProcessGeneration();
    // How many of the process's files are open, and how many bytes their texts take.
    static std::size_t ProcessFiles();
    static std::uint64_t ProcessBytes();

    // For the texts that refer to the process's files, by their number (below kProcessFiles).
    // The number of the current file, held once more for a text about to be put in it; none
    // without a process file.
    static std::optional<unsigned> HoldCurrentProcessFile();
    // Holds the file once more for a copy of a text that holds it.
    static void HoldProcessFile(unsigned number);
    // Lets go of the file once; the last holder of a file no longer current closes it.
    static void ReleaseProcessFile(unsigned number);
    // The file, which the caller holds. Safe from any thread without a lock.
    static SpillFile& ProcessFile(unsigned number);

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;

    // Under the lock: writes the buffer into the file; false when the write failed.
    bool flushLocked();
    bool writeAll(std::string_view bytes, std::uint64_t at);
    void stopLocked(int error);

    const int descriptor_;
    mutable std::mutex mutex_;
    // How far the file holds the texts appended: every byte below was written.
    std::atomic<std::uint64_t> written_{0};
    // The texts appended after written_, in order.
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
    bool stopped_ = false;
};
