#pragma once

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

// The links of one kind that the message attribution follows, as number pairs: for a key, the
// values of its links in the order they were added. The link recoverers find a link for every
// live message too, so a large database gives millions of them, each kept in as few bytes as
// the numbers of the whole set need: eight where key and value are both below 2^32 (row ids, as
// every phone's are), twelve where only the value is (a 64-bit hash as the key), sixteen else.
class MessageLinks {
public:
    // Add the links in order, then seal once; find() answers after the seal.
    void add(std::uint64_t key, std::int64_t value) {
        if (!std::visit([&](auto& entries) { return Append(entries, key, value); }, entries_)) {
            widen(value);
            std::visit([&](auto& entries) { Append(entries, key, value); }, entries_);
        }
    }

    // Orders the links by key, those of one key kept in the order they were added.
    void seal() {
        std::visit(
            [](auto& entries) {
                using Entry = typename std::decay_t<decltype(entries)>::value_type;
                std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                    return KeyOf(a) < KeyOf(b);
                });
                entries.shrink_to_fit();
            },
            entries_);
    }

    // Calls visit(value) for each link of the key, in the order they were added, until it
    // answers false.
    template <class Visit>
    void find(std::uint64_t key, Visit&& visit) const {
        std::visit(
            [&](const auto& entries) {
                auto at = std::partition_point(entries.begin(), entries.end(),
                                               [key](const auto& e) { return KeyOf(e) < key; });
                for (; at != entries.end() && KeyOf(*at) == key; ++at)
                    if (!visit(ValueOf(*at))) return;
            },
            entries_);
    }

    std::size_t size() const {
        return std::visit([](const auto& entries) { return entries.size(); }, entries_);
    }
    // The bytes one link takes now.
    std::size_t bytesPerLink() const {
        return std::visit(
            [](const auto& entries) {
                return sizeof(typename std::decay_t<decltype(entries)>::value_type);
            },
            entries_);
    }

private:
    static constexpr std::uint64_t kLow = 0xffffffffu;
    // Key in the high half, value in the low.
    using Narrow = std::uint64_t;
    struct Middle {
        std::uint32_t keyLow, keyHigh, value;
    };
    struct Wide {
        std::uint64_t key;
        std::int64_t value;
    };

    static bool ValueFits(std::int64_t value) {
        return value >= 0 && static_cast<std::uint64_t>(value) <= kLow;
    }
    static bool Append(std::vector<Narrow>& entries, std::uint64_t key, std::int64_t value) {
        if (key > kLow || !ValueFits(value)) return false;
        entries.push_back(key << 32 | static_cast<std::uint64_t>(value));
        return true;
    }
    static bool Append(std::vector<Middle>& entries, std::uint64_t key, std::int64_t value) {
        if (!ValueFits(value)) return false;
        entries.push_back({static_cast<std::uint32_t>(key & kLow),
                           static_cast<std::uint32_t>(key >> 32),
                           static_cast<std::uint32_t>(value)});
        return true;
    }
    static bool Append(std::vector<Wide>& entries, std::uint64_t key, std::int64_t value) {
        entries.push_back({key, value});
        return true;
    }
    static std::uint64_t KeyOf(Narrow e) { return e >> 32; }
    static std::int64_t ValueOf(Narrow e) { return static_cast<std::int64_t>(e & kLow); }
    static std::uint64_t KeyOf(const Middle& e) {
        return static_cast<std::uint64_t>(e.keyHigh) << 32 | e.keyLow;
    }
    static std::int64_t ValueOf(const Middle& e) { return e.value; }
    static std::uint64_t KeyOf(const Wide& e) { return e.key; }
    static std::int64_t ValueOf(const Wide& e) { return e.value; }

    // Moves the links so far to the narrowest form that also takes this one.
    void widen(std::int64_t value) {
        auto moveTo = [this](auto into) {
            std::visit(
                [&](const auto& entries) {
                    into.reserve(entries.size() + entries.size() / 2 + 1);
                    for (const auto& e : entries) Append(into, KeyOf(e), ValueOf(e));
                },
                entries_);
            entries_ = std::move(into);
        };
        if (ValueFits(value) && entries_.index() == 0)
            moveTo(std::vector<Middle>());
        else
            moveTo(std::vector<Wide>());
    }

    std::variant<std::vector<Narrow>, std::vector<Middle>, std::vector<Wide>> entries_;
};
