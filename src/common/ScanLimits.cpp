/*
 * Implements the scan budgets and the report of what was left out. take and spend lower an atomic
 * remaining count through compare-and-swap loops, so threads racing on one budget never push it
 * below zero, and a refused take marks the budget exhausted. leftOut keeps one entry per key under
 * the mutex, rewriting its line with the new count, and lines copies those lines out in first-seen
 * order.
 */
#include "common/ScanLimits.h"

#include "common/Log.h"

#include <algorithm>

bool ScanBudget::take(std::uint64_t amount) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    // A failed compare_exchange_weak reloads left, so the loop retries with the fresh value until
    // the take succeeds or no longer fits.
    while (left >= amount)
        if (left_.compare_exchange_weak(left, left - amount, std::memory_order_relaxed)) return true;
    exhausted_.store(true, std::memory_order_relaxed);
    return false;
}

void ScanBudget::spend(std::uint64_t amount) {
    std::uint64_t left = left_.load(std::memory_order_relaxed);
    // Subtracting min(left, amount) stops at zero: with 5 left, spend(8) leaves 0 rather than
    // wrapping around.
    while (!left_.compare_exchange_weak(left, left - std::min(left, amount), std::memory_order_relaxed)) {
    }
}

void ScanLimits::leftOut(const std::string& key, const std::function<std::string(std::size_t)>& line) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
        if (entry == entries_.end()) entry = entries_.insert(entries_.end(), Entry{key, 0, {}});
        entry->line = line(++entry->count);
        if (entry->count == 1) text = entry->line;
    }
    // The first of each kind goes to the log at once; the report counts them all.
    if (!text.empty()) Log::Warning("torvane: left out: " + text);
}

std::vector<std::string> ScanLimits::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) out.push_back(entry.line);
    return out;
}

std::string ScanLimits::SizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
