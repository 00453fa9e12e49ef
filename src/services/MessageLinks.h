#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_set>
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
        if (!std::visit([&](auto& form) { return form.add(key, value); }, forms_)) {
            widen(value);
            std::visit([&](auto& form) { form.add(key, value); }, forms_);
        }
    }

    // Orders the links by key, those of one key kept in the order they were added; a link
    // added again (the same key and value) is kept once, where it was first added.
    void seal() {
        std::visit([](auto& form) { form.seal(); }, forms_);
    }

    // Calls visit(value) for each link of the key, in the order they were added, until it
    // answers false.
    template <class Visit>
    void find(std::uint64_t key, Visit&& visit) const {
        std::visit(
            [&](const auto& form) {
                const auto& entries = form.sealed;
                auto at = std::partition_point(entries.begin(), entries.end(),
                                               [key](const auto& e) { return KeyOf(e) < key; });
                for (; at != entries.end() && KeyOf(*at) == key; ++at)
                    if (!visit(ValueOf(*at))) return;
            },
            forms_);
    }

    std::size_t size() const {
        return std::visit([](const auto& form) { return form.size(); }, forms_);
    }
    // The bytes one link takes now.
    std::size_t bytesPerLink() const {
        return std::visit([](const auto& form) { return form.bytesPerLink(); }, forms_);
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
    static bool Fits(Narrow*, std::uint64_t key, std::int64_t value) {
        return key <= kLow && ValueFits(value);
    }
    static bool Fits(Middle*, std::uint64_t, std::int64_t value) { return ValueFits(value); }
    static bool Fits(Wide*, std::uint64_t, std::int64_t) { return true; }
    static Narrow Make(Narrow*, std::uint64_t key, std::int64_t value) {
        return key << 32 | static_cast<std::uint64_t>(value);
    }
    static Middle Make(Middle*, std::uint64_t key, std::int64_t value) {
        return {static_cast<std::uint32_t>(key & kLow), static_cast<std::uint32_t>(key >> 32),
                static_cast<std::uint32_t>(value)};
    }
    static Wide Make(Wide*, std::uint64_t key, std::int64_t value) { return {key, value}; }
    static std::uint64_t KeyOf(Narrow e) { return e >> 32; }
    static std::int64_t ValueOf(Narrow e) { return static_cast<std::int64_t>(e & kLow); }
    static std::uint64_t KeyOf(const Middle& e) {
        return static_cast<std::uint64_t>(e.keyHigh) << 32 | e.keyLow;
    }
    static std::int64_t ValueOf(const Middle& e) { return e.value; }
    static std::uint64_t KeyOf(const Wide& e) { return e.key; }
    static std::int64_t ValueOf(const Wide& e) { return e.value; }

    // The links in one form: gathered in chunks while they are added (a chunk full, the next
    // one begins: no large array is copied to grow, nor kept half empty), then in one array of
    // just their number, ordered by key.
    template <class Entry>
    struct Form {
        static constexpr std::size_t kLargestChunk = std::size_t{1} << 16;
        // Without member initialisers: the form is made inside its enclosing class.
        Form() : added(0) {}
        std::vector<std::vector<Entry>> chunks;
        std::size_t added;
        std::vector<Entry> sealed;

        bool add(std::uint64_t key, std::int64_t value) {
            if (!Fits(static_cast<Entry*>(nullptr), key, value)) return false;
            if (chunks.empty() || chunks.back().size() == chunks.back().capacity()) {
                chunks.emplace_back();
                chunks.back().reserve(std::clamp<std::size_t>(added, 64, kLargestChunk));
            }
            chunks.back().push_back(Make(static_cast<Entry*>(nullptr), key, value));
            ++added;
            return true;
        }
        void seal() {
            sealed.reserve(added);
            for (auto& chunk : chunks) {
                sealed.insert(sealed.end(), chunk.begin(), chunk.end());
                std::vector<Entry>().swap(chunk);
            }
            chunks.clear();
            added = 0;
            std::stable_sort(sealed.begin(), sealed.end(), [](const Entry& a, const Entry& b) {
                return KeyOf(a) < KeyOf(b);
            });
            // A key has few links as a rule: each is compared with those kept before it; a key
            // of many (a damaged or hostile file) looks its values up in a set.
            constexpr std::ptrdiff_t kFew = 32;
            auto kept = sealed.begin();
            for (auto run = sealed.begin(); run != sealed.end();) {
                const std::uint64_t key = KeyOf(*run);
                auto end = run;
                while (end != sealed.end() && KeyOf(*end) == key) ++end;
                const auto firstKept = kept;
                if (end - run <= kFew) {
                    for (; run != end; ++run) {
                        const std::int64_t value = ValueOf(*run);
                        if (std::none_of(firstKept, kept,
                                         [value](const Entry& e) { return ValueOf(e) == value; }))
                            *kept++ = *run;
                    }
                } else {
                    std::unordered_set<std::int64_t> values;
                    for (; run != end; ++run)
                        if (values.insert(ValueOf(*run)).second) *kept++ = *run;
                }
            }
            sealed.erase(kept, sealed.end());
            sealed.shrink_to_fit();
        }
        std::size_t size() const { return sealed.size() + added; }
        static constexpr std::size_t bytesPerLink() { return sizeof(Entry); }
        // The links added so far (a form widens before its seal).
        template <class Visit>
        void forEach(Visit&& visit) const {
            for (const auto& chunk : chunks)
                for (const Entry& e : chunk) visit(KeyOf(e), ValueOf(e));
        }
    };

    // Moves the links so far to the narrowest form that also takes a link of this value.
    void widen(std::int64_t value) {
        auto moveTo = [this](auto into) {
            std::visit([&](const auto& form) { form.forEach([&](std::uint64_t k, std::int64_t v) { into.add(k, v); }); },
                       forms_);
            forms_ = std::move(into);
        };
        if (ValueFits(value) && forms_.index() == 0)
            moveTo(Form<Middle>());
        else
            moveTo(Form<Wide>());
    }

    std::variant<Form<Narrow>, Form<Middle>, Form<Wide>> forms_;
};
