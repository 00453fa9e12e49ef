#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// An amount one scan may spend in all on work whose size a file of the backup chooses (bytes
// inflated, picture tiles decoded), taken by any thread as the work is done. Once a request is
// refused the budget counts as exhausted, and the report says what was left out.
class ScanBudget {
public:
    explicit ScanBudget(std::uint64_t total) : total_(total), left_(total) {}
    ScanBudget(const ScanBudget&) = delete;
    ScanBudget& operator=(const ScanBudget&) = delete;

    // Takes amount when that much is left; otherwise takes nothing and answers false.
    bool take(std::uint64_t amount);
    // Takes what is left, up to amount: work that was done although its result is refused
    // still counts.
    void spend(std::uint64_t amount);
    std::uint64_t left() const { return left_.load(std::memory_order_relaxed); }
    std::uint64_t total() const { return total_; }
    // Whether a request has been refused.
    bool exhausted() const { return exhausted_.load(std::memory_order_relaxed); }

private:
    const std::uint64_t total_;
    std::atomic<std::uint64_t> left_;
    std::atomic<bool> exhausted_{false};
};

// What one scan may spend on work a small file can multiply, and the lines of the scan report
// that name what was left out because of it. One object serves a whole scan (and what the
// window reads of that scan's files afterwards), from any thread.
class ScanLimits {
public:
    // Bytes that the note texts of one scan may inflate to in all: thousands of notes of
    // several kilobytes each take a few megabytes; 128 MB leaves room for far more.
    static constexpr std::uint64_t kNoteInflatedBytes = std::uint64_t{128} << 20;
    // Picture tiles that the thumbnails and copies of one scan's HEIF photos may decode: a
    // photo's own thumbnail is one tile, a 12-megapixel photo decoded whole 48 and a
    // 48-megapixel one 192, so this is some thousands of whole photos.
    static constexpr std::uint64_t kHeifTiles = 200'000;

    ScanLimits() = default;
    // Budgets of other sizes (for tests).
    ScanLimits(std::uint64_t noteBytes, std::uint64_t tiles) : noteInflatedBytes(noteBytes), heifTiles(tiles) {}

    ScanBudget noteInflatedBytes{kNoteInflatedBytes};
    ScanBudget heifTiles{kHeifTiles};

    // Counts one more thing left out under that key and sets the key's line to line(count):
    // the report keeps one line per key, in the order the keys first came.
    void leftOut(const std::string& key, const std::function<std::string(std::size_t count)>& line);
    // A number of bytes as the report's lines give it: whole megabytes from one on, else bytes.
    static std::string SizeText(std::uint64_t bytes);
    // The report's lines, in order.
    std::vector<std::string> lines() const;

private:
    struct Entry {
        std::string key;
        std::size_t count = 0;
        std::string line;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
