/*
 * Builds, once per change of the message and contact lists, a flat index of every message
 * (existing ones first, then deleted ones), with each lower-cased text packed into one shared
 * string and a table of distinct addresses that holds the naming contact and its lower-case search
 * forms. Working lists are flag vectors parallel to that message order: search, rows and
 * conversation only read the flags and the prepared data, while the tick methods set each record's
 * isChecked through its shared pointer. Addresses are grouped three ways: by exact text for rows,
 * by standardised form for a conversation's messages, and by tick form for ticking. Callers use
 * describes to decide whether the index must be rebuilt before they use it.
 */
#include "export/Conversations.h"

#include "common/DateTexts.h"
#include "common/StringUtils.h"
#include "records/Contact.h"
#include "records/SMS.h"
#include "records/ShownText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

namespace NumberForms {

namespace {

// Scans left to right, trying the removed strings in the given order at each position; the first
// one that matches there is skipped whole, otherwise one byte is copied. A multi-byte entry such
// as the no-break space is matched as its UTF-8 bytes.
std::string Without(std::string_view text, std::initializer_list<std::string_view> removed) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool skipped = false;
        for (std::string_view r : removed)
            if (text.substr(i, r.size()) == r) {
                i += r.size();
                skipped = true;
                break;
            }
        if (!skipped) result += text[i++];
    }
    return result;
}

}  // namespace

std::string cleaned(std::string_view text) {
    std::string result = Without(text, {" ", "-", "+"});
    const bool ascii = std::all_of(result.begin(), result.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // For pure ASCII a byte is a character, so the cut is a plain suffix: "+44 7700 900123"
    // becomes "447700900123" (12 bytes) and then "7700900123". A result of exactly 10 bytes is
    // kept whole.
    if (ascii) return result.size() >= 10 ? result.substr(result.size() - 10) : result;
    // Otherwise the length is counted in UTF-16 units through ICU, so a non-ASCII result shorter
    // than 10 units comes back unchanged even when it has 10 or more bytes.
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(result);
    if (units.length() < 10) return result;
    std::string last;
    units.tempSubString(units.length() - 10).toUTF8String(last);
    return last;
}

std::string standardised(std::string_view text) {
    return Without(text, {" ", "-", "+", "\u00a0"});
}

// Keeps "+", so "+44 1234" and "44-1234" share a standardised group, and therefore a conversation,
// but fall into different tick groups.
std::string tickForm(std::string_view text) {
    return Without(text, {" ", "-"});
}

}  // namespace NumberForms

ConversationIndex::ConversationIndex(std::vector<std::shared_ptr<SMS>> existing,
                                     std::vector<std::shared_ptr<SMS>> deleted,
                                     const std::vector<std::shared_ptr<Contact>>& contacts)
    : existing_(existing.size()), contactCount_(contacts.size()) {
    // The contact that names an address: the first in list order for which one of the
    // twelve comparisons holds. The forms of every contact go into two maps once, each form
    // keeping the first contact that has it.
    std::unordered_map<std::string, std::size_t> byCleaned, byStandardised;
    for (std::size_t k = 0; k < contacts.size(); ++k) {
        const Contact& c = *contacts[k];
        const OptString numbers[] = {c.ContactNo1(), c.ContactNo2(), c.ContactNo3(),
                                     c.ContactNo4(), c.ContactNo5(), c.ContactNo6()};
        // All six numbers give their cleaned form. Only the first three also give their
        // standardised form, and it goes into both maps, so an address's cleaned form can also
        // meet an uncut number.
        for (std::size_t n = 0; n < 6; ++n) {
            if (!numbers[n]) continue;
            const std::string& number = *numbers[n];
            byCleaned.emplace(NumberForms::cleaned(number), k);
            if (n < 3) {
                const std::string s = NumberForms::standardised(number);
                byCleaned.emplace(s, k);
                byStandardised.emplace(s, k);
            }
        }
    }
    // The two lookups may hit different contacts, and the lower index wins, so the result is the
    // earliest contact in list order. It is null when neither form is known.
    const auto nameContact = [&](const std::string& address) -> const Contact* {
        std::size_t best = contacts.size();
        if (auto it = byCleaned.find(NumberForms::cleaned(address)); it != byCleaned.end())
            best = std::min(best, it->second);
        if (auto it = byStandardised.find(NumberForms::standardised(address)); it != byStandardised.end())
            best = std::min(best, it->second);
        return best < contacts.size() ? contacts[best].get() : nullptr;
    };

    std::unordered_map<std::string, std::uint32_t> addressIds;
    // Gives a new key the next dense id (the map's size before insertion) and returns the stored
    // id for a repeated key, so ids run 0, 1, 2 in order of first appearance.
    const auto group = [](std::unordered_map<std::string, std::uint32_t>& groups, std::string key) {
        return groups.emplace(std::move(key), static_cast<std::uint32_t>(groups.size())).first->second;
    };
    messages_.reserve(existing.size() + deleted.size());
    // Existing records are appended before deleted ones. Null records are skipped, so an index
    // here can differ from the record's position in the caller's list.
    for (auto* list : {&existing, &deleted}) {
        for (auto& record : *list) {
            if (!record) continue;
            Entry entry;
            // A text that cannot be read back is searched as none.
            if (const OptString text = ShownText::ForSearch([&] { return record->Message(); })) {
                entry.hasText = true;
                // All lower-cased texts share one buffer instead of one string per message. The
                // length is taken after lower-casing because lower-casing can change the byte
                // count.
                entry.textStart = static_cast<std::uint32_t>(lowerTexts_.size());
                lowerTexts_ += LowerText(*text);
                entry.textLength = static_cast<std::uint32_t>(lowerTexts_.size() - entry.textStart);
            }
            // An unreadable or unparsable time leaves when at kUndated (INT64_MIN), which compares
            // below every dated message in rows().
            if (const auto when = LocalDateKey(ShownText::ForSorting([&] { return record->LocalTime(); })))
                entry.when = *when;
            const OptString address = record->Address();
            if (address) {
                // Addresses are deduplicated by their exact stored text. Only the first occurrence
                // pays for the contact lookup and the lower-case forms; later messages reuse its
                // index.
                auto [it, added] = addressIds.try_emplace(*address, static_cast<std::uint32_t>(addresses_.size()));
                if (added) {
                    Address a;
                    a.text = *address;
                    if (const Contact* c = nameContact(*address)) {
                        a.name = c->FirstName().value_or(std::string());
                        a.email = c->EmailAddress1();
                    }
                    a.lower = LowerText(*address);
                    a.lowerCleaned = LowerText(NumberForms::cleaned(*address));
                    a.lowerName = LowerText(a.name);
                    a.lowerEmail = LowerText(a.email.value_or(std::string()));
                    a.group = group(groups_, NumberForms::standardised(*address));
                    a.tickGroup = group(tickGroups_, NumberForms::tickForm(*address));
                    addresses_.push_back(std::move(a));
                }
                entry.address = it->second;
                entry.group = addresses_[it->second].group;
                entry.tickGroup = addresses_[it->second].tickGroup;
            }
            // An absent address leaves address, group and tickGroup at kNone, so that message
            // belongs to no conversation and no address tick.
            entry.emptyAddress = !address || address->empty();
            entry.record = std::move(record);
            messages_.push_back(std::move(entry));
        }
        // Set again here because skipped null records can make the count smaller than the list's
        // size. isDeleted and tickReaches rely on this boundary.
        if (list == &existing) existing_ = messages_.size();
    }
    // Members are pushed in index order, so a tick walks its group's messages in list order
    // without scanning every message.
    tickMembers_.resize(tickGroups_.size());
    for (std::size_t i = 0; i < messages_.size(); ++i)
        if (messages_[i].tickGroup != kNone)
            tickMembers_[messages_[i].tickGroup].push_back(static_cast<std::uint32_t>(i));
}

std::vector<char> ConversationIndex::workingList(bool showAll) const {
    // When showAll is false, this picks segment 2: the deleted messages only.
    return segmentList(showAll ? 0 : 2);
}

std::vector<char> ConversationIndex::segmentList(int segment) const {
    std::vector<char> working(messages_.size(), 0);
    for (std::size_t i = 0; i < messages_.size(); ++i) working[i] = tickReaches(i, segment) ? 1 : 0;
    return working;
}

std::optional<std::string_view> ConversationIndex::lowerText(std::size_t i) const {
    const Entry& e = messages_[i];
    if (!e.hasText) return std::nullopt;
    // The view points into lowerTexts_, so it stays valid only while this index object is left
    // unchanged.
    return std::string_view(lowerTexts_).substr(e.textStart, e.textLength);
}

bool ConversationIndex::matches(std::size_t i, std::string_view text) const {
    const Entry& e = messages_[i];
    if (e.hasText && lowerText(i)->find(text) != std::string_view::npos) return true;
    return e.address != kNone && addressHolds(addresses_[e.address], text);
}

bool ConversationIndex::addressHolds(const Address& a, std::string_view text) {
    for (const std::string* field : {&a.lower, &a.lowerCleaned, &a.lowerName, &a.lowerEmail})
        if (field->find(text) != std::string::npos) return true;
    return false;
}

std::vector<char> ConversationIndex::search(const std::vector<char>& working, std::string_view text) const {
    // Each address is tested once; each message then only by its text.
    std::vector<char> addressMatches(addresses_.size(), 0);
    // An empty search text matches every working message that has a text or an address, because
    // finding an empty string always succeeds at position 0.
    for (std::size_t a = 0; a < addresses_.size(); ++a) addressMatches[a] = addressHolds(addresses_[a], text);
    std::vector<char> found(messages_.size(), 0);
    const std::string_view all(lowerTexts_);
    // The loop stops at the shorter of the index and the working list, so messages past a shorter
    // working list keep the flag 0.
    for (std::size_t i = 0; i < messages_.size() && i < working.size(); ++i) {
        if (!working[i]) continue;
        const Entry& e = messages_[i];
        found[i] = (e.address != kNone && addressMatches[e.address]) ||
                   (e.hasText && all.substr(e.textStart, e.textLength).find(text) != std::string_view::npos);
    }
    return found;
}

std::vector<ConversationRow> ConversationIndex::rows(const std::vector<char>& working) const {
    std::vector<ConversationRow> rows;
    std::vector<std::uint32_t> rowOf(addresses_.size(), kNone);
    std::vector<std::size_t> newest;  // per row: its newest message
    std::vector<char> emptyRows;  // per empty row: whether its message is a deleted one
    std::vector<std::size_t> emptyMessages;
    for (std::size_t i = 0; i < messages_.size() && i < working.size(); ++i) {
        if (!working[i]) continue;
        const Entry& e = messages_[i];
        if (e.emptyAddress) {
            emptyRows.push_back(isDeleted(i));
            emptyMessages.push_back(i);
        }
        if (e.address == kNone) continue;
        if (rowOf[e.address] != kNone) {
            std::size_t& latest = newest[rowOf[e.address]];
            // Using >= lets a later message of equal time win, so among undated messages the last
            // listed is newest and any dated message beats an undated one: times 5, undated, 5 at
            // indices 0, 1, 2 give index 2.
            if (e.when >= messages_[latest].when) latest = i;
        }
        if (rowOf[e.address] == kNone) {
            newest.push_back(i);
            rowOf[e.address] = static_cast<std::uint32_t>(rows.size());
            const Address& a = addresses_[e.address];
            ConversationRow row;
            row.name = a.name;
            row.email = a.email;
            row.contact = a.text;
            // A row starts as deleted and is cleared by the first existing message of its address,
            // so it stays deleted only when every one of its working messages is deleted.
            row.deleted = true;
            rows.push_back(std::move(row));
        }
        if (!isDeleted(i)) rows[rowOf[e.address]].deleted = false;
    }
    // Empty rows follow all address rows, one per message, each with its own message as its
    // newest. Their email is present but empty, unlike an address row without a contact, whose
    // email is absent.
    for (std::size_t k = 0; k < emptyRows.size(); ++k) {
        ConversationRow row;
        row.email = std::string();
        row.deleted = emptyRows[k] != 0;
        newest.push_back(emptyMessages[k]);
        rows.push_back(std::move(row));
    }
    // newest holds one slot per row in row order, so rows[r] takes its last text and time from its
    // own newest message.
    for (std::size_t r = 0; r < rows.size() && r < newest.size(); ++r) {
        const auto& record = messages_[newest[r]].record;
        rows[r].lastText = ShownText::ForDisplay([&] { return record->Message(); });
        rows[r].lastTime = ShownText::ForDisplay([&] { return record->LocalTime(); });
    }
    return rows;
}

std::uint32_t ConversationIndex::groupOf(const std::string& contact) const {
    const auto it = groups_.find(NumberForms::standardised(contact));
    return it == groups_.end() ? kNone : it->second;
}

std::uint32_t ConversationIndex::tickGroupOf(const std::string& contact) const {
    const auto it = tickGroups_.find(NumberForms::tickForm(contact));
    return it == tickGroups_.end() ? kNone : it->second;
}

std::vector<std::shared_ptr<SMS>> ConversationIndex::conversation(const ConversationRow& row,
                                                                  const std::vector<char>& working,
                                                                  std::vector<char>* deleted) const {
    std::vector<std::shared_ptr<SMS>> messages;
    if (deleted) deleted->clear();
    // Messages are matched by standardised address, not exact text, so addresses that differ only
    // in spaces, hyphens, plus signs or no-break spaces form one conversation. An unknown address
    // gives no messages and leaves the deleted list empty.
    const std::uint32_t group = groupOf(row.contact);
    if (group == kNone) return messages;
    for (std::size_t i = 0; i < messages_.size() && i < working.size(); ++i)
        if (working[i] && messages_[i].group == group) {
            messages.push_back(messages_[i].record);
            if (deleted) deleted->push_back(isDeleted(i) ? 1 : 0);
        }
    return messages;
}

bool ConversationIndex::tickReaches(std::size_t i, int segment) const {
    switch (segment) {
        case 0: return true;
        // Existing messages occupy the indices below existing_ and deleted ones the rest, so each
        // segment is a plain index comparison.
        case 1: return i < existing_;
        case 2: return i >= existing_;
        default: return false;
    }
}

// The method is const, yet it changes isChecked on the records through their shared pointers, so
// every holder of those records sees the tick. An address unknown in tick form ticks nothing.
void ConversationIndex::tickAddress(const std::string& contact, int segment, bool ticked) const {
    const std::uint32_t group = tickGroupOf(contact);
    if (group == kNone) return;
    for (std::uint32_t i : tickMembers_[group])
        if (tickReaches(i, segment)) messages_[i].record->setIsChecked(ticked ? 1 : 0);
}

void ConversationIndex::tickAll(int segment, bool ticked) const {
    for (std::size_t i = 0; i < messages_.size(); ++i)
        if (tickReaches(i, segment)) messages_[i].record->setIsChecked(ticked ? 1 : 0);
}

bool ConversationIndex::addressTicked(const std::string& contact, int segment) const {
    const std::uint32_t group = tickGroupOf(contact);
    if (group == kNone) return false;
    bool any = false;
    for (std::uint32_t i : tickMembers_[group]) {
        if (!tickReaches(i, segment)) continue;
        // Returns false at the first reached message that is not ticked (isChecked other than 1).
        // A segment that reaches no message also gives false.
        if (messages_[i].record->isChecked() != 1) return false;
        any = true;
    }
    return any;
}

bool ConversationIndex::describes(const std::vector<std::shared_ptr<SMS>>& existing,
                                  const std::vector<std::shared_ptr<SMS>>& deleted,
                                  std::size_t contacts) const {
    // Compares the counts first, then only the records at each list's ends, by pointer identity.
    // Lists that hold null records never match, because the constructor skipped those records.
    if (existing.size() != existing_ || existing.size() + deleted.size() != messages_.size() ||
        contacts != contactCount_)
        return false;
    const auto same = [&](std::size_t i, const std::shared_ptr<SMS>& record) {
        return messages_[i].record == record;
    };
    if (!existing.empty() && (!same(0, existing.front()) || !same(existing_ - 1, existing.back())))
        return false;
    if (!deleted.empty() && (!same(existing_, deleted.front()) || !same(messages_.size() - 1, deleted.back())))
        return false;
    return true;
}
