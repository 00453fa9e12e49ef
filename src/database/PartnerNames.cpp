/*
 * Builds in-memory name lookups from a backup's SQLite files, so naming many calls or messages
 * runs no query per item. AddressBookNames keeps address-book values reduced, reversed and sorted,
 * with a sparse table of row maxima: a suffix match becomes a binary-searched run plus a
 * constant-time maximum. ContactFullNames buckets number keys by their last seven digits and
 * confirms each candidate with SameNumberKey. WhatsAppPartnerNames maps chat ids to partner names
 * and linked ids to number ids. Its name() can then fall back from sender to receiver to a paired
 * phone number. Each opens its file read-only in its constructor and reads it only there.
 */
#include "database/PartnerNames.h"

#include "common/PhoneAndEmailUtils.h"
#include "database/SqliteConnection.h"
#include "records/WhatsApp.h"

#include <algorithm>
#include <numeric>

namespace {

// The number as the address-book query compares it: ")", "+", "-", blanks and "(" removed,
// ASCII letters in lower case.
std::string Reduced(std::string_view text) {
    std::string reduced;
    reduced.reserve(text.size());
    for (char c : text) {
        // These are the characters the address-book query strips, so a stored value and an address
        // reduce alike: "+1 (415) 555-0100" becomes "14155550100".
        if (c == '(' || c == ')' || c == '-' || c == ' ' || c == '+') continue;
        // Only ASCII letters are lowered, matching LIKE's case rule; every other byte passes
        // through unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        reduced += c;
    }
    return reduced;
}

// ContactFullNames looks only in the bucket of stored numbers sharing these last digits, then
// checks each one with SameNumberKey.
constexpr std::size_t kTailDigits = 7;
// A number shorter than this matches only a number of the same digits: a local number without
// its area code names nobody for sure.
constexpr std::size_t kSuffixDigits = 8;

std::string TailOf(const std::string& digits) {
    // "4155550100" keys as "5550100"; a number of seven digits or fewer keys as itself.
    return digits.size() <= kTailDigits ? digits : digits.substr(digits.size() - kTailDigits);
}

}  // namespace

AddressBookNames::AddressBookNames(const std::string& databasePath) {
    // An empty path, a file that will not open or a failed query returns before build, leaving
    // open_ false and every table empty.
    if (databasePath.empty()) return;
    auto connection = SqliteConnection::OpenReadOnly(databasePath);
    if (!connection->isOpen()) return;
    auto result = connection->executeQuery(
        "SELECT ABMultiValue.value AS value, ABPerson.First as Name FROM ABMultiValue INNER JOIN ABPerson ON "
        "ABMultiValue.record_id = ABPerson.ROWID");
    if (!result) return;
    std::vector<std::pair<OptString, OptString>> rows;
    while (result.next()) rows.emplace_back(result.stringForColumn("value"), result.stringForColumn("Name"));
    build(rows);
}

AddressBookNames AddressBookNames::FromRows(const std::vector<std::pair<OptString, OptString>>& rows) {
    AddressBookNames names;
    names.build(rows);
    return names;
}

void AddressBookNames::build(const std::vector<std::pair<OptString, OptString>>& rows) {
    open_ = true;
    std::vector<std::pair<std::string, std::uint32_t>> entries;
    for (std::uint32_t row = 0; row < rows.size(); ++row) {
        // names_ gets an entry for every row, NULL values included, so names_[row] lines up with
        // the query's row number; a NULL first name becomes the empty text.
        names_.push_back(rows[row].second.value_or(std::string()));
        if (!rows[row].first) continue;  // a NULL value matches nothing
        std::string key = Reduced(*rows[row].first);
        // Reversed so that "ends with the address" becomes "begins with the reversed address",
        // which a sorted list answers as one contiguous run.
        std::reverse(key.begin(), key.end());
        entries.emplace_back(std::move(key), row);
    }
    std::sort(entries.begin(), entries.end());
    reversed_.reserve(entries.size());
    rowOf_.reserve(entries.size());
    for (auto& [key, row] : entries) {
        reversed_.push_back(std::move(key));
        rowOf_.push_back(row);
    }
    // A sparse table answers "the last row among these entries" in constant time.
    rangeMax_.push_back(rowOf_);
    // Level k holds windows of width 2^k. With 5 entries the levels have 5, 4 and 2 cells (widths
    // 1, 2, 4), and width 8 ends the loop.
    for (std::size_t width = 2; width <= rowOf_.size(); width *= 2) {
        const auto& previous = rangeMax_.back();
        std::vector<std::uint32_t> level(rowOf_.size() - width + 1);
        for (std::size_t i = 0; i < level.size(); ++i)
            level[i] = std::max(previous[i], previous[i + width / 2]);
        rangeMax_.push_back(std::move(level));
    }
}

std::string AddressBookNames::nameFor(const OptString& address) const {
    if (!address || address->empty()) return "Unknown";
    std::string key = Reduced(*address);
    // An address made only of stripped characters answers the empty text, not "Unknown".
    if (key.empty()) return std::string();
    std::reverse(key.begin(), key.end());
    // The entries that begin with the key form one run of the sorted list.
    const auto first = std::lower_bound(reversed_.begin(), reversed_.end(), key);
    // partition_point needs the predicate to be true and then false from first on. Entries
    // beginning with key sort together starting at lower_bound's position, so that holds.
    const auto last = std::partition_point(first, reversed_.end(), [&](const std::string& entry) {
        return entry.compare(0, key.size(), key) == 0;
    });
    if (first == last) return std::string();
    const std::size_t from = static_cast<std::size_t>(first - reversed_.begin());
    const std::size_t count = static_cast<std::size_t>(last - first);
    // Picks the largest level with 2^level <= count: two windows of that width, one at each end of
    // the run, overlap to cover it. For from 3 and count 6: level 2, width 4, windows 3..6 and
    // 5..8.
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= count) ++level;
    const std::size_t width = std::size_t{1} << level;
    const std::uint32_t row =
        std::max(rangeMax_[level][from], rangeMax_[level][from + count - width]);
    // The largest row number is the last matching address-book row in query order.
    return names_[row];
}

namespace {

constexpr std::string_view kLinkedIdDomain = "@lid";

// The user part of an id: "14155550100" of "14155550100@s.whatsapp.net" and of "+14155550100".
std::string UserPart(std::string_view id) {
    // Cuts at the first '@' (the whole id when there is none), then drops one leading '+'.
    id = id.substr(0, id.find('@'));
    if (!id.empty() && id.front() == '+') id.remove_prefix(1);
    return std::string(id);
}

}  // namespace

WhatsAppPartnerNames::IdPairs WhatsAppPartnerNames::IdPairsOf(const std::string& databasePath) {
    IdPairs pairs;
    if (databasePath.empty()) return pairs;
    auto connection = SqliteConnection::OpenReadOnly(databasePath);
    // A file without the pair table or either column gives no pairs rather than a failed query.
    if (!connection->isOpen() || !connection->hasColumn("ZWAPHONENUMBERLIDPAIR", "ZLID") ||
        !connection->hasColumn("ZWAPHONENUMBERLIDPAIR", "ZPHONENUMBER"))
        return pairs;
    auto result = connection->executeQuery("SELECT ZLID, ZPHONENUMBER FROM ZWAPHONENUMBERLIDPAIR");
    while (result.next()) {
        const std::string linked = UserPart(result.stringForColumn("ZLID").value_or(""));
        const std::string number = UserPart(result.stringForColumn("ZPHONENUMBER").value_or(""));
        // Rows with either part empty are skipped. The domains are appended afresh, so a row of
        // bare digits and a row with its domains give the same pair.
        if (!linked.empty() && !number.empty())
            pairs.emplace_back(linked + std::string(kLinkedIdDomain), number + WhatsAppUserSuffix);
    }
    return pairs;
}

WhatsAppPartnerNames::WhatsAppPartnerNames(const std::string& databasePath, const std::string& idPairsPath) {
    if (databasePath.empty()) return;
    auto connection = SqliteConnection::OpenReadOnly(databasePath);
    if (!connection->isOpen()) return;
    // Older chat tables lack ZCONTACTIDENTIFIER, so the query names that column only where the
    // table has it.
    const bool identifiers = connection->hasColumn("ZWACHATSESSION", "ZCONTACTIDENTIFIER");
    auto result = connection->executeQuery(
        identifiers ? "SELECT ZCONTACTJID, ZPARTNERNAME, ZCONTACTIDENTIFIER FROM ZWACHATSESSION"
                    : "SELECT ZCONTACTJID, ZPARTNERNAME FROM ZWACHATSESSION");
    std::vector<std::pair<OptString, OptString>> rows;
    IdPairs pairs;
    while (result.next()) {
        const OptString id = result.stringForColumn("ZCONTACTJID");
        rows.emplace_back(id, result.stringForColumn("ZPARTNERNAME"));
        // The session's other id, where it keeps one (other stores keep a number there).
        const OptString other = identifiers ? result.stringForColumn("ZCONTACTIDENTIFIER") : std::nullopt;
        // Only an identifier holding '@' and differing from the session id makes a pair, stored as
        // (session id, other id); FromRows takes either order.
        if (id && other && other->find('@') != std::string::npos && *other != *id)
            pairs.emplace_back(*id, *other);
    }
    // Adds the chat database's own pair table, then the separate file's; IdPairsOf answers none
    // for an empty path.
    for (const std::string& path : {databasePath, idPairsPath}) {
        IdPairs stored = IdPairsOf(path);
        pairs.insert(pairs.end(), stored.begin(), stored.end());
    }
    *this = FromRows(rows, pairs);
}

WhatsAppPartnerNames WhatsAppPartnerNames::FromRows(
    const std::vector<std::pair<OptString, OptString>>& rows, const IdPairs& pairs) {
    WhatsAppPartnerNames names;
    for (const auto& [id, name] : rows)
        if (id) names.names_.emplace(*id, name);  // the first session of an id answers
    // A session of either id of a pair answers for the other, where no session has that one.
    for (const auto& [a, b] : pairs) {
        // Both ids' chats are one, under the id that is no linked one.
        const bool aLinked = a.ends_with(kLinkedIdDomain), bLinked = b.ends_with(kLinkedIdDomain);
        // A pair of two linked ids, or of two number ids, records no chat id; emplace keeps a
        // linked id's first pairing.
        if (aLinked != bLinked) names.numberIds_.emplace(aLinked ? a : b, aLinked ? b : a);
        // Pairs apply in order, so a name copied by an earlier pair can be carried on by a later
        // one.
        if (const auto found = names.names_.find(a); found != names.names_.end()) {
            OptString name = found->second;
            names.names_.emplace(b, std::move(name));
        } else if (const auto other = names.names_.find(b); other != names.names_.end()) {
            OptString name = other->second;
            names.names_.emplace(a, std::move(name));
        }
    }
    return names;
}

OptString WhatsAppPartnerNames::nameFor(const OptString& userId) const {
    // An absent id and an unknown id both answer the empty text; a session with a NULL name
    // answers absent.
    if (!userId) return std::string();
    const auto found = names_.find(*userId);
    return found == names_.end() ? OptString(std::string()) : found->second;
}

std::string WhatsAppPartnerNames::chatIdOf(const std::string& id) const {
    const auto found = numberIds_.find(id);
    // An id with no pairing comes back unchanged, including every number id.
    return found == numberIds_.end() ? id : found->second;
}

std::string WhatsAppPartnerNames::name(WhatsApp& message) const {
    OptString name = nameFor(message.FromMsgID());
    // value_or turns an absent receiver name into the empty text, so name holds a value from here
    // on.
    if (!name || name->empty()) name = nameFor(message.ToMsgID()).value_or(std::string());
    if (name->empty()) {
        // A linked id carries no number; the number's id the store pairs it with does.
        OptString paired;
        for (const OptString& id : {message.FromMsgID(), message.ToMsgID()})
            if (const auto found = id ? numberIds_.find(*id) : numberIds_.end(); !paired && found != numberIds_.end())
                paired = "+" + found->second.substr(0, found->second.find('@'));
        // The callback fills an absent or empty PhoneNo with the paired number, else an absent one
        // with the empty text; name takes updatePhoneNo's result.
        name = message.updatePhoneNo([&paired](OptString& phone) {
            if ((!phone || phone->empty()) && paired) phone = paired;
            if (!phone) phone = std::string();
        });
    }
    // Every path that leaves the name empty ends as "Unknown", which is written to the record too.
    if (name->empty()) name = "Unknown";
    message.setContactName(name);
    return *name;
}

ContactFullNames::ContactFullNames(const std::string& databasePath) {
    if (databasePath.empty()) return;
    auto connection = SqliteConnection::OpenReadOnly(databasePath);
    if (!connection->isOpen()) return;
    // Property 3: the phone numbers.
    auto result = connection->executeQuery(
        "SELECT m.value AS number, p.First AS First, p.Middle AS Middle, p.Last AS Last, p.Organization AS "
        "Organization, p.Nickname AS Nickname FROM "
        "ABMultiValue m INNER JOIN ABPerson p ON m.record_id = p.ROWID WHERE m.property = 3 "
        "ORDER BY p.ROWID, m.UID");
    // Rows come in person order, then value order, so the first holder of a number gets the
    // smallest index in numbers_.
    while (result.next())
        add({result.stringForColumn("number"), result.stringForColumn("First"),
             result.stringForColumn("Middle"), result.stringForColumn("Last"),
             result.stringForColumn("Organization"), result.stringForColumn("Nickname")});
}

ContactFullNames ContactFullNames::FromRows(const std::vector<Row>& rows) {
    ContactFullNames names;
    for (const Row& row : rows) names.add(row);
    return names;
}

void ContactFullNames::add(const Row& row) {
    if (!row.number) return;
    std::string digits = iPhoneNumberUtils::NumberKey(*row.number);
    // A number yielding no key is dropped and can never be matched.
    if (digits.empty()) return;
    std::string name;
    for (const OptString& part : {row.first, row.middle, row.last})
        if (part && !part->empty()) name += (name.empty() ? "" : " ") + *part;
    // Tried only when the personal name is empty; an empty organisation leaves name empty, so the
    // nickname is tried next.
    for (const OptString& other : {row.organization, row.nickname})
        if (name.empty() && other) name = *other;
    if (name.empty()) return;
    // Taken before the push, so it is the position the new entry gets.
    byTail_.emplace(TailOf(digits), numbers_.size());
    numbers_.emplace_back(std::move(digits), std::move(name));
}

std::string ContactFullNames::nameFor(const OptString& number) const {
    if (!number) return {};
    const std::string digits = iPhoneNumberUtils::NumberKey(*number);
    if (digits.empty()) return {};
    // numbers_.size() stands for no match yet.
    std::size_t best = numbers_.size();
    const auto [from, to] = byTail_.equal_range(TailOf(digits));
    for (auto it = from; it != to; ++it) {
        const bool same =
            iPhoneNumberUtils::SameNumberKey(numbers_[it->second].first, digits, kSuffixDigits);
        // Keeping the smallest index lets the earliest row win whatever order the bucket lists
        // entries in.
        if (same) best = std::min(best, it->second);
    }
    return best < numbers_.size() ? numbers_[best].second : std::string();
}
