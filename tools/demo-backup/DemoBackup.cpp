/*
 * Writes a demo iPhone backup with fixed content into a folder and returns a record of what it
 * placed there. In that record each contact, message, call, note, event and chat line is flagged
 * as kept or deleted. WriteDemoBackup checks the requested iOS version, prepares the folder,
 * writes the device plists, then runs one writer per app. Each writer opens a SQLite file through
 * BackupBuilder, inserts rows built from the constant pools by index arithmetic, deletes a chosen
 * subset again and closes the file. All writers share one DemoRandom seeded from the options, so a
 * seed gives the same identifiers and times only while the writers keep their order and their
 * number of draws. The file manifest is written last, after every file exists, in the flat or
 * sharded form the options pick.
 */
#include "demo-backup/DemoBackup.h"

#include "support/AppleBlobs.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace demo {
namespace {

using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::Row;

// Marks a folder as one this program wrote, so that writing it again may replace it.
constexpr const char* kMarkerFile = ".torvane-demo-backup";

// 2016-08-01 00:00:00 UTC in seconds since 2001-01-01; the backup is from 2016-09-01.
constexpr double kAugustFirst = 491702400.0;
// Most times below are kAugustFirst plus (i * 31 / count) days for item i of count, so the items
// spread over the 31 days after it. Calendar events spread over 45 days instead, and some offsets
// reach back before it.
constexpr double kDay = 86400.0;

// Thirty first names and twenty last names: PersonOf walks them so that indexes 0 to 599 all give
// different full names.
constexpr std::array kFirstNames = {
    "Anna",  "Ben",  "Clara", "David", "Elif",  "Felix", "Greta",   "Hannah", "Ivan", "Julia",
    "Karim", "Lena", "Max",   "Nora",  "Oskar", "Paula", "Quentin", "Rosa",   "Sven", "Tara",
    "Umut",  "Vera", "Wim",   "Yara",  "Zoe",   "Jonas", "Mia",     "Luca",   "Emma", "Noah"};
constexpr std::array kLastNames = {"Schmidt", "Becker",    "Müller", "Yılmaz", "Novak",
                                   "Rossi",   "Fischer",   "Weber",  "Jansen", "Kowalski",
                                   "Berg",    "Lindqvist", "Dubois", "Moreau", "Costa",
                                   "Wagner",  "Hoffmann",  "Schulz", "Keller", "Brandt"};
// Picked by i % 6 both for the address-book note and for the organisation, so contact 5, which
// gets both, names the same company twice.
constexpr std::array kCompanies = {
    "Stadtwerke München GmbH", "Nordlicht Design", "Café Krümel",
    "Praxis Dr. Weber",        "Bahnhofsapotheke", "Lindqvist & Berg AB"};

// Twenty phrases and twelve tails give Combined 240 texts before it starts numbering repeats.
constexpr std::array kSmsPhrases = {"Are we still on for tonight?",
                                    "Running 10 minutes late, sorry!",
                                    "Can you pick up milk on the way home?",
                                    "Happy birthday! 🎉",
                                    "Call me when you land",
                                    "The keys are under the mat",
                                    "Did you see the match yesterday?",
                                    "Dinner at 8 at the usual place?",
                                    "Thanks for the photos!",
                                    "I left my charger at your place",
                                    "Train is delayed again 🙄",
                                    "Can we move the meeting to Thursday?",
                                    "Good luck with the interview!",
                                    "Parcel arrived, thanks",
                                    "What's the wifi password again?",
                                    "See you at the station",
                                    "Don't forget the concert tickets",
                                    "Your table is booked for Saturday",
                                    "Can you send me the address?",
                                    "Miss you already ❤️"};
// The first tail is empty, so messages 0 to 19 carry a bare phrase, and message 20 gets the first
// phrase with the tail "x".
constexpr std::array kSmsTails = {"",        "x",  "Cheers",    "– M.", "See you!", "Thanks 🙂",
                                  "Best, A", "LG", "Bis dann!", "ok?",  "👍",        "Love you"};

// Sixteen phrases and eight tails give Combined 128 texts before numbering starts.
constexpr std::array kWhatsAppPhrases = {"Who brings the barbecue?",
                                         "Sending the slides now",
                                         "Look at this view 😍",
                                         "I'm at the entrance",
                                         "Voting for Saturday",
                                         "Where did we park?",
                                         "Can someone water my plants?",
                                         "Kick-off moved to 19:30",
                                         "Happy anniversary you two!",
                                         "Boarding now ✈️",
                                         "Did anyone find my sunglasses?",
                                         "Pizza or sushi tonight?",
                                         "Laptop repaired, all good",
                                         "New photos in the album",
                                         "The ferry leaves at 9",
                                         "Rent is transferred"};
constexpr std::array kWhatsAppTails = {"", "😂", "!!", "🙏", "– Jonas", "?", "👌", "🎉"};

// Twenty-four titles: Numbered adds " 2" from note 24 on and " 3" from note 48 on.
constexpr std::array kNoteTitles = {
    "Shopping list",           "Packing list Lisbon",  "Gift ideas",
    "Books to read",           "Wifi passwords",       "Recipe: lentil soup",
    "Flat viewing questions",  "Workout plan",         "Garden to-do",
    "Car service notes",       "Meeting notes Q3",     "Birthday party plan",
    "Podcast recommendations", "Bike repair",          "Tax documents",
    "Movie night list",        "Holiday budget",       "Running times",
    "Japanese phrases",        "Kitchen measurements", "Plants watering",
    "Wedding speech draft",    "Board game rules",     "Camping checklist"};

// Sixteen titles, which Numbered numbers the same way from event 16 on.
constexpr std::array kEventTitles = {"Dentist appointment", "Team meeting",      "Yoga class",
                                     "Lunch with Clara",    "Flight to Lisbon",  "Car service",
                                     "Parents' evening",    "Football training", "Concert",
                                     "Hairdresser",         "Project review",    "Flat viewing",
                                     "Birthday dinner",     "Language course",   "Book club",
                                     "Doctor's appointment"};
// Shared by the notes, whose bodies quote place i % 5, and by the calendar, which stores each
// place once as a Location row.
constexpr std::array kEventPlaces = {"Praxis Dr. Weber, Hauptstraße 5", "Office, Room 3.14",
                                     "Studio Lotus", "Café Krümel", "Airport Terminal 2"};

constexpr std::array kSites = {"https://www.spiegel.de/",        "https://de.wikipedia.org/wiki/",
                               "https://www.bahn.de/",           "https://www.chefkoch.de/rezepte/",
                               "https://www.booking.com/hotel/", "https://github.com/",
                               "https://www.weather.com/",       "https://www.imdb.com/title/"};
// Appended directly to a site, so site 1 with page 1 gives a URL ending in "/wiki/Berlin".
constexpr std::array kPages = {"Lissabon", "Berlin",    "Kaffee",    "Schach",
                               "Fahrrad",  "Sauerteig", "Nordlicht", "Zugspitze"};

// A numbered fallback keeps every key unique beyond the pools' combinations.
template <class Pool, class Tails>
std::string Combined(const Pool& pool, const Tails& tails, int i) {
    // Sizes are read into ints so the index arithmetic stays signed; both pools must be non-empty,
    // since their sizes are divisors.
    const int p = static_cast<int>(pool.size());
    const int t = static_cast<int>(tails.size());
    // The phrase advances with every index and the tail every p indexes: with 20 phrases and 12
    // tails, index 25 gives phrase 5 with tail 1.
    std::string text = pool[static_cast<std::size_t>(i % p)];
    const std::string tail = tails[static_cast<std::size_t>((i / p) % t)];
    // An empty tail adds nothing, not even the blank, so tail 0 leaves the phrase as it is.
    if (!tail.empty()) text += " " + tail;
    // Past p * t the pairs repeat, so a counter is added: with 240 pairs, index 245 gives phrase
    // 5, the empty tail and the suffix " (2)", which tells it apart from index 5.
    if (i >= p * t) text += " (" + std::to_string(i / (p * t) + 1) + ")";
    return text;
}

// A database of the backup, written without waiting for the disk after every row: the file is
// complete once it is closed, which is all a backup needs.
FixtureDatabase AddDatabase(BackupBuilder& backup, const char* domain, const char* path,
                            const char* schema) {
    auto db = backup.addDatabase(domain, path, schema);
    db.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    return db;
}

std::string Numbered(const char* base, int i, int poolSize) {
    // An index below the pool size keeps the plain title; from there on the pass number is
    // appended, so i = 30 in a pool of 24 gives title 6 followed by " 2".
    return i < poolSize ? std::string(base)
                        : std::string(base) + " " + std::to_string(i / poolSize + 1);
}

// One Mersenne Twister stream, passed by reference to every writer. next and below take one draw
// each, and uuid takes six.
class DemoRandom {
public:
    explicit DemoRandom(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
    // Reduces a draw modulo n, giving 0 to n - 1; n must be positive. For example, below(3600)
    // gives a jitter of 0 to 3599 seconds.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    std::string uuid() {
        char text[40];
        // Prints 8-4-4-4-12 uppercase hex digits into a 40-byte buffer that holds the 36
        // characters and the terminator. The third group starts with a literal 4 and the fourth is
        // masked into 0x8000 to 0xBFFF, the layout of a random version 4 UUID.
        std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%04X%08X", next(), next() & 0xFFFF,
                      next() & 0xFFF, (next() & 0x3FFF) | 0x8000, next() & 0xFFFF, next());
        return text;
    }

private:
    std::mt19937 engine_;
};

// The national digits of a contact's mobile number ("151 2345 6789" without blanks).
std::string MobileDigits(int i) {
    // The prefix is 151, 152 or 153 by i % 3, followed by an eight-digit number that grows by 3761
    // per index. For example, i = 2 gives "153" and "21007522", so "15321007522"; the number keeps
    // eight digits up to i = 21005.
    return "15" + std::to_string(1 + i % 3) + std::to_string(21000000 + i * 3761);
}
std::string MobileDisplay(int i) {
    const std::string d = MobileDigits(i);
    // Splits the eleven digits into groups of 3, 4 and 4, so i = 2 displays as "+49 153 2100
    // 7522".
    return "+49 " + d.substr(0, 3) + " " + d.substr(3, 4) + " " + d.substr(7);
}
std::string MobileCanonical(int i) {
    // The same digits without blanks, "+4915321007522" for i = 2; messages, calls and chats use
    // this form to refer back to contact i.
    return "+49" + MobileDigits(i);
}
// A number that is in nobody's address book.
std::string StrangerNumber(int i) {
    // Starts with "+4930" rather than "+4915", so it can never equal a MobileCanonical value; i =
    // 1 gives "+493055007919".
    return "+4930" + std::to_string(55000000 + i * 7919);
}

struct Person {
    std::string first, last;
};

Person PersonOf(int i) {
    const int f = static_cast<int>(kFirstNames.size());
    const int l = static_cast<int>(kLastNames.size());
    // The last name shifts by three places per first name and by one per full pass over the thirty
    // first names. So i = 1 pairs first name 1 with last name 3, and i = 31 pairs first name 1
    // with last name 4.
    return {kFirstNames[static_cast<std::size_t>(i % f)],
            kLastNames[static_cast<std::size_t>((i / f + 3 * (i % f)) % l)]};
}

// ---- Address book ----

void WriteAddressBook(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                      DemoBackupContents& contents) {
    // Writes one ABPerson row per requested contact, with its phone and e-mail values and a
    // full-text row, and records each contact in contents.contacts. Then it deletes some contacts
    // together with all three kinds of rows.
    auto db = AddDatabase(backup, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                          "addressbook.sql");
    // Holds the row id of contact i at index i; the deletion loop depends on this alignment, as
    // does the indexing of contents.contacts.
    std::vector<std::int64_t> rowIds;
    for (int i = 0; i < options.contacts; ++i) {
        const Person person = PersonOf(i);
        // Creation times start 400 days before kAugustFirst and step by 3.5 days, so contact 2 was
        // created 393 days before it; 3.5 days is a whole number of seconds, so the later cast
        // loses nothing.
        const double created = kAugustFirst - 400 * kDay + i * 3.5 * kDay;
        std::string note;
        // Longer rows, as real cards with notes are.
        if (i % 4 == 1)
            note = "Met at " +
                   std::string(kCompanies[static_cast<std::size_t>(i % kCompanies.size())]) +
                   "; prefers calls in the evening, speaks German and English. Birthday in spring.";
        // Every fifth contact (0, 5, 10, ...) has an organisation; the others store a default
        // ColumnValue in Organization and c6Organization rather than the empty string.
        const bool organisation = i % 5 == 0;
        const std::string organization =
            organisation ? kCompanies[static_cast<std::size_t>(i % kCompanies.size())] : "";
        // The returned row id ties the contact's ABMultiValue rows to it through record_id, and
        // its full-text row through docid.
        const std::int64_t rowId = db.insert(
            "ABPerson", {{"First", person.first},
                         {"Last", person.last},
                         {"Organization", organisation ? ColumnValue(organization) : ColumnValue()},
                         {"Note", note.empty() ? ColumnValue() : ColumnValue(note)},
                         {"Kind", std::int64_t{0}},
                         {"FirstSort", person.first + " " + person.last},
                         {"LastSort", person.last + " " + person.first},
                         {"CreationDate", static_cast<std::int64_t>(created)},
                         {"ModificationDate", static_cast<std::int64_t>(created + 3 * kDay)},
                         {"StoreID", std::int64_t{0}},
                         {"guid", random.uuid() + ":ABPerson"}});
        rowIds.push_back(rowId);
        // The displayed form with blanks is stored here, not the canonical form that messages and
        // calls use.
        std::vector<std::string> phones = {MobileDisplay(i)};
        // Contacts 0, 3, 6, ... get a second, landline number; contact 3 gets "030 4400051".
        if (i % 3 == 0) phones.push_back("030 " + std::to_string(4400000 + i * 17));
        std::string email = person.first + "." + person.last + "@example.com";
        // Lower-cases first.last byte by byte; the cast to unsigned char keeps std::tolower's
        // argument in range for the bytes of non-ASCII names.
        std::transform(email.begin(), email.end(), email.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Numbers the contact's values from 0, phones first and the e-mail last, so a contact with
        // two phones gets identifiers 0, 1 and 2.
        std::int64_t identifier = 0;
        for (const auto& phone : phones)
            db.insert("ABMultiValue", {{"record_id", rowId},
                                       {"property", std::int64_t{3}},
                                       {"identifier", identifier++},
                                       {"label", std::int64_t{1}},
                                       {"value", phone},
                                       {"guid", random.uuid()}});
        db.insert("ABMultiValue", {{"record_id", rowId},
                                   {"property", std::int64_t{4}},
                                   {"identifier", identifier++},
                                   {"label", std::int64_t{2}},
                                   {"value", email},
                                   {"guid", random.uuid()}});
        std::string phoneText;
        // Joins the numbers with single blanks and no leading blank, for the full-text phone
        // column.
        for (const auto& phone : phones) phoneText += (phoneText.empty() ? "" : " ") + phone;
        db.insert("ABPersonFullTextSearch_content",
                  {{"docid", rowId},
                   {"c0First", person.first},
                   {"c1Last", person.last},
                   {"c6Organization", organisation ? ColumnValue(organization) : ColumnValue()},
                   {"c15Phone", phoneText},
                   {"c16Email", email}});
        // Stored under the same index as rowIds; the loop below sets the deleted flag.
        contents.contacts.push_back({person.first + " " + person.last, false});
    }
    // The message partners (the first twelve) stay; some others were deleted, a run of them at
    // once, as when a phone's old contacts are cleaned up.
    for (int i = 12; i < options.contacts; ++i) {
        // With 40 contacts this deletes 12, 17, 22, 27, 30 to 36 and 37, twelve in all.
        if (i % 5 != 2 && !(i >= 30 && i < 37)) continue;
        const std::int64_t rowId = rowIds[static_cast<std::size_t>(i)];
        // The full-text row and the values are removed before the person row, each found by the
        // person's row id.
        db.deleteRow("ABPersonFullTextSearch_content", rowId);
        db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(rowId));
        db.deleteRow("ABPerson", rowId);
        contents.contacts[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Messages ----

void WriteMessages(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                   DemoBackupContents& contents) {
    // Builds the message database in three steps. First it writes one handle and one one-to-one
    // chat per partner, then messages spread over those chats, then it deletes some messages
    // together with their chat links.
    auto db = AddDatabase(backup, "HomeDomain", "Library/SMS/sms.db", "sms-ios9.sql");
    // handle and chat stay 0 until the partner's rows are inserted below; after that every message
    // to the partner reads them.
    struct Partner {
        std::string address, service;
        std::int64_t handle = 0, chat = 0;
    };
    std::vector<Partner> partners;
    // The first twelve contacts, or all of them if there are fewer, become partners; contacts 1,
    // 4, 7 and 10 use iMessage and the others SMS.
    for (int i = 0; i < std::min(options.contacts, 12); ++i)
        partners.push_back({MobileCanonical(i), i % 3 == 1 ? "iMessage" : "SMS"});
    // These two partners are always added, so the list is never empty and the modulo in the
    // message loop never divides by zero.
    partners.push_back({StrangerNumber(1), "SMS"});
    partners.push_back({"sam.taylor@example.org", "iMessage"});
    // One fixed account identifier shared by all chats and messages.
    const std::string account = "5D1E0B2C-0000-4000-8000-00000000A1B2";
    for (Partner& p : partners) {
        // Only SMS handles get a country; iMessage handles store a default ColumnValue.
        p.handle = db.insert("handle",
                             {{"id", p.address},
                              {"country", p.service == "SMS" ? ColumnValue("de") : ColumnValue()},
                              {"service", p.service},
                              {"uncanonicalized_id", p.address}});
        // The chat guid joins service and address, as in "SMS;-;+4915321007522" for contact 2,
        // which uses SMS because 2 % 3 is not 1.
        p.chat = db.insert("chat", {{"guid", p.service + ";-;" + p.address},
                                    {"style", std::int64_t{45}},
                                    {"state", std::int64_t{3}},
                                    {"account_id", account},
                                    {"chat_identifier", p.address},
                                    {"service_name", p.service}});
        db.insert("chat_handle_join", {{"chat_id", p.chat}, {"handle_id", p.handle}});
    }

    std::vector<std::int64_t> rowIds;
    for (int i = 0; i < options.messages; ++i) {
        // The partner index is (i * 7 + i / 5) modulo the partner count. With fourteen partners,
        // message 1 goes to partner 7 and message 5 to partner 8.
        const Partner& p = partners[static_cast<std::size_t>((i * 7 + i / 5) % partners.size())];
        // Messages 0, 3, 6, ... are received and all the others are sent.
        const bool fromMe = i % 3 != 0;
        // Integer seconds: message i of n lands i * 31 / n days after kAugustFirst, plus up to
        // 3599 seconds. The cast drops the fraction of the day offset before the jitter is added.
        const std::int64_t date =
            static_cast<std::int64_t>(kAugustFirst +
                                      (i * 31.0 / std::max(1, options.messages)) * kDay) +
            random.below(3600);
        // Texts come from Combined over the SMS pools, so message i gets the same words whatever
        // the seed.
        const std::string text = Combined(kSmsPhrases, kSmsTails, i);
        // A sent message is delivered 5 seconds after its date and a received one is read 60
        // seconds after it; the field that does not apply stays 0.
        const std::int64_t rowId =
            db.insert("message", {{"guid", random.uuid()},
                                  {"text", text},
                                  {"handle_id", p.handle},
                                  {"service", p.service},
                                  {"account", "e:me@example.com"},
                                  {"account_guid", account},
                                  {"date", date},
                                  {"date_read", fromMe ? std::int64_t{0} : date + 60},
                                  {"date_delivered", fromMe ? date + 5 : std::int64_t{0}},
                                  {"is_from_me", std::int64_t{fromMe}},
                                  {"is_delivered", std::int64_t{1}},
                                  {"is_finished", std::int64_t{1}},
                                  {"is_read", std::int64_t{!fromMe}},
                                  {"is_sent", std::int64_t{fromMe}},
                                  {"error", std::int64_t{0}}});
        // Links each message to its partner's chat; the deletion loop removes this link together
        // with the message.
        db.insert("chat_message_join", {{"chat_id", p.chat}, {"message_id", rowId}});
        rowIds.push_back(rowId);
        contents.messages.push_back({text, false});
    }
    for (int i = 0; i < options.messages; ++i) {
        // Deletes messages 3, 8, 13, ... and all of 100 to 111, so 50 messages lose ten.
        if (i % 5 != 3 && !(i >= 100 && i < 112)) continue;
        const std::int64_t rowId = rowIds[static_cast<std::size_t>(i)];
        // As on the phone: the message goes with its link to the chat.
        db.deleteWhere("chat_message_join", "message_id = " + std::to_string(rowId));
        db.deleteRow("message", rowId);
        contents.messages[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Call history ----

void WriteCalls(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                DemoBackupContents& contents) {
    // Writes calls with Z_PK 1 to calls, each to its own number, then deletes every fourth call
    // from call 2 on, plus the last one.
    auto db = AddDatabase(backup, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                          "callhistory-storedata-ios8.sql");
    // Z_PK counts from 1, so call i sits at index i - 1 of contents.calls.
    for (int i = 1; i <= options.calls; ++i) {
        // Each call with a number of its own: the first ones with people in the address book.
        const std::string number =
            i <= options.contacts ? MobileCanonical(i - 1) : StrangerNumber(100 + i);
        // Calls 6, 12, 18, ... are unanswered and get a duration of 0; answered calls last 15.5 to
        // 914.5 seconds.
        const bool answered = i % 6 != 0;
        // The elements of this braced list are evaluated in order, so the date jitter, the
        // duration and the UUID draw from the shared random in that order. An unanswered call
        // draws one value fewer.
        db.insert("ZCALLRECORD",
                  {{"Z_PK", i},
                   {"Z_ENT", 2},
                   {"Z_OPT", 1},
                   {"ZANSWERED", answered ? 1 : 0},
                   {"ZCALLTYPE", i % 9 == 0 ? 8 : 1},
                   {"ZFACE_TIME_DATA", 0},
                   {"ZNUMBER_AVAILABILITY", 0},
                   {"ZORIGINATED", i % 2},
                   {"ZREAD", 1},
                   {"ZDATE", kAugustFirst + (i * 31.0 / std::max(1, options.calls)) * kDay +
                                 random.below(3600) + 0.25},
                   {"ZDURATION", answered ? 15.5 + random.below(900) : 0.0},
                   {"ZISO_COUNTRY_CODE", "de"},
                   {"ZLOCATION", "Deutschland"},
                   {"ZUNIQUE_ID", random.uuid()},
                   {"ZADDRESS", number}});
        // contents reports the call by the same number stored in ZADDRESS, canonical for contacts
        // and a stranger's number after them.
        contents.calls.push_back({number, false});
    }
    for (int i = 1; i <= options.calls; ++i) {
        // Each call is deleted by the same Z_PK it was inserted with; with 20 calls this removes
        // 2, 6, 10, 14, 18 and 20.
        if (i % 4 != 2 && i != options.calls) continue;
        db.deleteRow("ZCALLRECORD", i);
        contents.calls[static_cast<std::size_t>(i - 1)].deleted = true;
    }
    db.close();
}

// ---- Accounts ----

// The accounts the phone signed in to, as the accounts daemon keeps them; the one removed from
// the phone still lies in the file's free space.
void WriteAccounts(BackupBuilder& backup) {
    // Writes three account types and one account of each, then deletes the third account; none of
    // this goes into the returned contents, and nothing here draws from the shared random.
    auto db = AddDatabase(backup, "HomeDomain", "Library/Accounts/Accounts3.sqlite", "accounts3.sql");
    const struct {
        const char* description;
        const char* identifier;
    } types[] = {{"iCloud", "com.apple.account.AppleAccount"},
                 {"Gmail", "com.apple.account.Google"},
                 {"Twitter", "com.apple.twitter"}};
    // Types get Z_PK 1 to 3 in list order, and the accounts below name them by these numbers in
    // ZACCOUNTTYPE.
    std::int64_t type = 0;
    for (const auto& t : types)
        db.insert("ZACCOUNTTYPE", {{"Z_PK", ++type},
                                   {"Z_ENT", 4},
                                   {"Z_OPT", 1},
                                   {"ZACCOUNTTYPEDESCRIPTION", t.description},
                                   {"ZIDENTIFIER", t.identifier}});
    const struct {
        std::int64_t type;
        const char* user;
        const char* description;
    } accounts[] = {{1, "demo.owner@icloud.com", "iCloud"},
                    {2, "demo.owner@gmail.com", "Gmail"},
                    {3, "@demo_owner", "Twitter"}};
    std::int64_t pk = 0;
    for (const auto& a : accounts) {
        ++pk;
        // Each account's date lies (40 - pk) days before kAugustFirst: 39 days for the first
        // account, 37 for the third. Its identifier ends in 11, 12 or 13, which fills the last
        // group to twelve digits.
        db.insert("ZACCOUNT", {{"Z_PK", pk},
                               {"Z_ENT", 2},
                               {"Z_OPT", 2},
                               {"ZACTIVE", 1},
                               {"ZAUTHENTICATED", 1},
                               {"ZVISIBLE", 1},
                               {"ZACCOUNTTYPE", a.type},
                               {"ZDATE", kAugustFirst - 86400.0 * static_cast<double>(40 - pk)},
                               {"ZACCOUNTDESCRIPTION", a.description},
                               {"ZIDENTIFIER", "5D1E0B2C-0000-4000-8000-0000000000" + std::to_string(10 + pk)},
                               {"ZOWNINGBUNDLEID", "com.apple.Preferences"},
                               {"ZUSERNAME", a.user}});
    }
    // Removes the account inserted with Z_PK 3, the one of type 3.
    db.deleteRow("ZACCOUNT", 3);
    db.close();
}

// ---- Keyboard ----

// No maps file: a phone of iOS 9 keeps its map searches in Library/Maps/History.mapsdata and
// GeoHistory.mapsdata, whose layout is not known well enough to be read (the maps store is that
// of iOS 14 on).

// The keyboard's text replacements and a learned-word list laid out as the keyboard writes it:
// a header, then each word after twelve bytes of counts and a time, ended by a zero byte.
void WriteKeyboard(BackupBuilder& backup) {
    // Writes two text replacements into a SQLite file and closes it, then adds the learned-word
    // list as a plain file; nothing here draws from the shared random or reaches the returned
    // contents.
    auto db = AddDatabase(backup, "KeyboardDomain", "Library/Keyboard/CloudUserDictionary.sqlite", "userdictionary.sql");
    const struct {
        const char* shortcut;
        const char* phrase;
    } replacements[] = {{"omw", "On my way!"}, {"addr", "Unter den Linden 1, 10117 Berlin"}};
    std::int64_t pk = 0;
    for (const auto& r : replacements)
        db.insert("ZUSERDICTIONARYENTRY", {{"Z_PK", ++pk},
                                           {"Z_ENT", 1},
                                           {"Z_OPT", 1},
                                           {"ZTIMESTAMP", kAugustFirst},
                                           {"ZPHRASE", r.phrase},
                                           {"ZSHORTCUT", r.shortcut}});
    db.close();
    // The header name is followed by a zero byte, which is pushed separately because appending
    // "\0" with += would add nothing.
    std::string list("DynamicDictionary-9");
    list.push_back('\0');
    for (const char* word : {"Cannondale", "Tempelhof", "Spreewald", "ciao"}) {
        // The length argument is needed because these twelve bytes contain zero bytes; built from
        // the pointer alone, the string would end after its second byte.
        list += std::string("\xC0\xC0\x00\x01\x01\x00\x00\x01\x4E\x2B\x87\x3F", 12);
        list += word;
        list.push_back('\0');
    }
    // Bytes is built from the string's iterators, so the embedded zero bytes are kept.
    backup.addFile("KeyboardDomain", "Library/Keyboard/en-dynamic.lm/dynamic-lexicon.dat",
                   Bytes(list.begin(), list.end()));
}

// ---- Notes ----

void WriteNotes(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                DemoBackupContents& contents) {
    // Builds the iOS 9 notes store: two folders, notes each linked to one of them, and blobs
    // holding their bodies. It then purges some notes and finally writes the older notes file,
    // whose notes are appended to contents.notes.
    auto db = AddDatabase(backup, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
                          "notestore-ios9.sql");
    // The two folders: the notes, and what the user deleted on the phone.
    constexpr std::int64_t kNotesFolder = 1;
    constexpr std::int64_t kDeletedFolder = 2;
    // The notes folder gets a random identifier, while the trash folder's identifier is fixed
    // text.
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kNotesFolder},
                                        {"Z_ENT", 12},
                                        {"Z_OPT", 3},
                                        {"ZIDENTIFIER", random.uuid()},
                                        {"ZTITLE2", "Notes"}});
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kDeletedFolder},
                                        {"Z_ENT", 12},
                                        {"Z_OPT", 3},
                                        {"ZIDENTIFIER", "TrashFolder-CloudKit"},
                                        {"ZTITLE2", "Recently Deleted"}});
    const int pool = static_cast<int>(kNoteTitles.size());
    std::vector<std::int64_t> notes;
    for (int i = 0; i < options.notes; ++i) {
        // Notes start at Z_PK 10 so they never collide with the folders' 1 and 2, which live in
        // the same ZICCLOUDSYNCINGOBJECT table.
        const std::int64_t pk = 10 + i;
        const std::string title =
            Numbered(kNoteTitles[static_cast<std::size_t>(i % pool)], i, pool);
        // A title, then three dash lines; note 1 reads "Packing list Lisbon", "- Office, Room
        // 3.14", "- remember to check twice" and "- 4 items".
        const std::string body =
            title + "\n" + "- " + kEventPlaces[static_cast<std::size_t>(i % kEventPlaces.size())] +
            "\n- remember to check twice\n- " + std::to_string(3 + i % 7) + " items";
        // Notes are created from 60 days before kAugustFirst, 2.5 days apart, so note 4 was
        // created 50 days before it.
        const double created = kAugustFirst - 60 * kDay + i * 2.5 * kDay;
        // Deleted on the phone: kept in "Recently Deleted", with the time it was moved there.
        const bool recentlyDeleted = i % 6 == 4;
        // The data row shares the note's Z_PK and points back to the note through ZNOTE, while the
        // note points to it through ZNOTEDATA.
        db.insert(
            "ZICNOTEDATA",
            {{"Z_PK", pk}, {"Z_ENT", 7}, {"Z_OPT", 2}, {"ZNOTE", pk}, {"ZDATA", AppleBlobs::NoteStoreData(body)}});
        // The snippet skips the title and its newline and keeps at most 60 characters of the rest;
        // substr returns less when the body is shorter.
        Row note = {{"Z_PK", pk},
                    {"Z_ENT", 9},
                    {"Z_OPT", 4},
                    {"ZNOTEDATA", pk},
                    {"ZCREATIONDATE", created},
                    {"ZMODIFICATIONDATE", created + 3600.5},
                    {"ZIDENTIFIER", random.uuid()},
                    {"ZSNIPPET", body.substr(title.size() + 1, 60)},
                    {"ZTITLE1", title}};
        // Only notes 4, 10, 16, ... get the time they were moved, 20 days after creation.
        if (recentlyDeleted) note.emplace_back("ZFOLDERSMODIFICATIONDATE", created + 20 * kDay);
        db.insert("ZICCLOUDSYNCINGOBJECT", note);
        // Z_12FOLDERS files each note under one of the two folders, the trash folder for exactly
        // the notes marked above.
        db.insert("Z_12NOTES", {{"Z_12FOLDERS", recentlyDeleted ? kDeletedFolder : kNotesFolder},
                                {"Z_9NOTES", pk}});
        notes.push_back(pk);
        // Notes in the trash are already reported as deleted; the loop below marks the purged
        // ones.
        contents.notes.push_back({title, recentlyDeleted});
    }
    // Emptied from "Recently Deleted" as well: only their bodies are left in free space.
    for (int i = 0; i < options.notes; ++i) {
        // Purges notes 7, 15, 23, ...; these are odd while the trashed notes are even, so no note
        // is both trashed and purged.
        if (i % 8 != 7) continue;
        const std::int64_t pk = notes[static_cast<std::size_t>(i)];
        // The folder link, the body data and then the note row are removed, each found by the
        // note's Z_PK.
        db.deleteWhere("Z_12NOTES", "Z_9NOTES = " + std::to_string(pk));
        db.deleteRow("ZICNOTEDATA", pk);
        db.deleteRow("ZICCLOUDSYNCINGOBJECT", pk);
        contents.notes[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();

    // The notes file of iOS 8, which a phone upgraded to iOS 9 still keeps.
    auto legacy = AddDatabase(backup, "HomeDomain", "Library/Notes/notes.sqlite", "notes-ios7.sql");
    // Three notes with Z_PK 1 to 3, each with a body row under the same Z_PK; this file has no
    // deletions.
    const std::array legacyTitles = {"Old phone PIN ideas", "Moving boxes", "Zugspitze hike 2014"};
    for (std::size_t i = 0; i < legacyTitles.size(); ++i) {
        const std::int64_t pk = static_cast<std::int64_t>(i) + 1;
        // Created 700, 660 and 620 days before kAugustFirst.
        const double created = kAugustFirst - 700 * kDay + static_cast<double>(i) * 40 * kDay;
        legacy.insert("ZNOTE", {{"Z_PK", pk},
                                {"Z_ENT", 2},
                                {"Z_OPT", 1},
                                {"ZCONTAINSCJK", 0},
                                {"ZCONTENTTYPE", 0},
                                {"ZDELETEDFLAG", 0},
                                {"ZEXTERNALFLAGS", 0},
                                {"ZEXTERNALSERVERINTID", -1},
                                {"ZINTEGERID", 1000 + pk},
                                {"ZISBOOKKEEPINGENTRY", 0},
                                {"ZBODY", pk},
                                {"ZSTORE", 1},
                                {"ZCREATIONDATE", created},
                                {"ZMODIFICATIONDATE", created + 60.5},
                                {"ZTITLE", legacyTitles[i]},
                                {"ZEXTERNALSEQUENCENUMBER", 0},
                                {"ZGUID", random.uuid()},
                                {"ZSUMMARY", std::string(legacyTitles[i]) + " – see list"}});
        // The body row's ZOWNER names its note, just as the note's ZBODY names the body.
        legacy.insert("ZNOTEBODY", {{"Z_PK", pk},
                                    {"Z_ENT", 3},
                                    {"Z_OPT", 1},
                                    {"ZOWNER", pk},
                                    {"ZCONTENT", "<div>" + std::string(legacyTitles[i]) +
                                                     "</div><div>see list</div>"}});
        // These follow the iOS 9 notes in contents.notes, at indexes from options.notes on, and
        // are always kept.
        contents.notes.push_back({legacyTitles[i], false});
    }
    legacy.close();
}

// ---- Calendar ----

void WriteCalendar(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                   DemoBackupContents& contents) {
    // Writes the places, then events spread over 45 days that point to some of the places, then
    // deletes every fourth event from event 2 on, plus the last one.
    auto db = AddDatabase(backup, "HomeDomain", "Library/Calendar/Calendar.sqlitedb",
                          "calendar-ios9.sql");
    // Keeps each Location row id in kEventPlaces order, for the events' location_id.
    std::vector<std::int64_t> places;
    for (const char* place : kEventPlaces)
        places.push_back(db.insert("Location", {{"title", place}}));
    const int pool = static_cast<int>(kEventTitles.size());
    std::vector<std::int64_t> rowIds;
    for (int i = 0; i < options.events; ++i) {
        const std::string title =
            Numbered(kEventTitles[static_cast<std::size_t>(i % pool)], i, pool);
        // Event i of n starts i * 45 / n days after kAugustFirst plus 8 to 17 whole hours, and
        // ends 1, 2 or 3 hours later, chosen by i % 3.
        const double start = kAugustFirst + (i * 45.0 / std::max(1, options.events)) * kDay +
                             3600.0 * (8 + random.below(10));
        const std::string identifier = random.uuid();
        // unique_identifier and UUID carry the same random value. Every eleventh event from event
        // 0 is all-day, and events alternate between calendars 1 and 2.
        Row row = {{"summary", title},
                   {"start_date", start},
                   {"start_tz", "Europe/Berlin"},
                   {"end_date", start + 3600.0 * (1 + i % 3)},
                   {"all_day", i % 11 == 0 ? 1 : 0},
                   {"calendar_id", 1 + i % 2},
                   {"orig_item_id", 0},
                   {"orig_date", 0.0},
                   {"status", 0},
                   {"availability", 0},
                   {"privacy_level", 0},
                   {"last_modified", start - 5 * kDay + 0.5},
                   {"sequence_num", 0},
                   {"birthday_id", -1},
                   {"unique_identifier", identifier},
                   {"hidden", 0},
                   {"has_recurrences", 0},
                   {"has_attendees", 0},
                   {"UUID", identifier},
                   {"entity_type", 2},
                   {"end_tz", "Europe/Berlin"}};
        // Events 0, 3, 6, ... get place i % 5, so event 3 gets the fourth place and event 6 the
        // second.
        if (i % 3 == 0)
            row.emplace_back("location_id", places[static_cast<std::size_t>(i % places.size())]);
        // Even events carry the description, so events 0 and 6 have both a place and a
        // description.
        if (i % 2 == 0)
            row.emplace_back("description", "Bring the documents, confirm a day before.");
        rowIds.push_back(db.insert("CalendarItem", row));
        contents.events.push_back({title, false});
    }
    for (int i = 0; i < options.events; ++i) {
        // With 30 events this deletes 2, 6, 10, 14, 18, 22, 26 and 29.
        if (i % 4 != 2 && i != options.events - 1) continue;
        db.deleteRow("CalendarItem", rowIds[static_cast<std::size_t>(i)]);
        contents.events[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- WhatsApp ----

void WriteWhatsApp(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                   DemoBackupContents& contents) {
    // Writes four chat sessions with contacts 2 to 5 and deals messages to them in turn, with a
    // photo on message 1 when photos are requested, then deletes some messages.
    auto db = AddDatabase(backup, "AppDomain-net.whatsapp.WhatsApp", "Documents/ChatStorage.sqlite",
                          "whatsapp-chatstorage.sql");
    struct Chat {
        std::string jid, name;
    };
    std::vector<Chat> chats;
    for (int i = 0; i < 4; ++i) {
        const Person person = PersonOf(i + 2);
        chats.push_back({MobileDigits(i + 2).insert(0, "49") + "@s.whatsapp.net",
                         person.first + " " + person.last});
    }
    // Sessions take Z_PK 1 to 4, and each message names its session in ZCHATSESSION as c + 1.
    for (std::size_t c = 0; c < chats.size(); ++c)
        db.insert("ZWACHATSESSION", {{"Z_PK", static_cast<std::int64_t>(c) + 1},
                                     {"Z_ENT", 6},
                                     {"Z_OPT", 1},
                                     {"ZCONTACTJID", chats[c].jid},
                                     {"ZPARTNERNAME", chats[c].name}});
    // Z_PK and ZSORT both equal i, counted from 1, and message i sits at index i - 1 of
    // contents.whatsAppMessages.
    for (int i = 1; i <= options.whatsAppMessages; ++i) {
        // Messages are dealt round the four chats: message 1 goes to chat 1, message 4 to chat 0.
        const std::size_t c = static_cast<std::size_t>(i % 4);
        // Each chat goes back and forth: a chat's messages are the owner's and the partner's
        // by turns.
        const bool fromMe = (i / 4) % 2 == 1;
        // Spread over 31 days with up to 3599 seconds of jitter; the added half second keeps the
        // stored time fractional.
        const double at = kAugustFirst + (i * 31.0 / std::max(1, options.whatsAppMessages)) * kDay +
                          random.below(3600) + 0.5;
        // Combined is indexed from 0 here because i starts at 1.
        const std::string text = Combined(kWhatsAppPhrases, kWhatsAppTails, i - 1);
        // By (i / 4) % 2, messages 1 to 3 are received, 4 to 7 sent and 8 to 11 received again, so
        // chat 0 gets message 4 sent, 8 received and 12 sent.
        Row row = {{"Z_PK", i},
                   {"Z_ENT", 9},
                   {"Z_OPT", 2},
                   {"ZISFROMME", fromMe ? 1 : 0},
                   {"ZMESSAGESTATUS", fromMe ? 8 : 6},
                   // 1: an image message.
                   {"ZMESSAGETYPE", i == 1 && options.photos > 0 ? 1 : 0},
                   {"ZSORT", i},
                   {"ZCHATSESSION", static_cast<std::int64_t>(c) + 1},
                   {"ZMESSAGEDATE", at},
                   {"ZSENTDATE", at},
                   {"ZSTANZAID", "3EB0" + std::to_string(7100000000 + i) + "A1F2"},
                   {"ZTEXT", text}};
        // A sent message names the partner as recipient, a received one as sender.
        row.emplace_back(fromMe ? "ZTOJID" : "ZFROMJID", chats[c].jid);
        // A received message carries the partner's first name, the text before the first blank;
        // with no blank, find yields npos and the whole name is kept.
        if (!fromMe)
            row.emplace_back("ZPUSHNAME", chats[c].name.substr(0, chats[c].name.find(' ')));
        // The first message carries a photo with its words as the caption: the media item
        // names the file below the app group's Message folder, where the backup keeps it (a
        // backup without photos has none).
        const bool withPhoto = i == 1 && options.photos > 0;
        if (withPhoto) {
            // The database keeps the path relative to the Message folder, while the file is added
            // to the shared group domain with "Message/" in front.
            const std::string local = "Media/" + chats[c].jid + "/4/2/9b1f2c6e-0d3a-4c57-8e21-5a7d0c3b4f11.jpg";
            // The fixed seed 7 makes the picture identical on every run, and it takes nothing from
            // the shared random.
            const auto picture = DemoJpeg(160, 120, 7);
            backup.addFile("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/" + local,
                           Bytes(picture.begin(), picture.end()));
            // The single media item has Z_PK 1 and names message 1 in ZMESSAGE; the message names
            // it back through ZMEDIAITEM.
            db.insert("ZWAMEDIAITEM", {{"Z_PK", 1},
                                       {"Z_ENT", 8},
                                       {"Z_OPT", 1},
                                       {"ZFILESIZE", static_cast<std::int64_t>(picture.size())},
                                       {"ZMESSAGE", i},
                                       {"ZMEDIALOCALPATH", local}});
            row.emplace_back("ZMEDIAITEM", 1);
        }
        db.insert("ZWAMESSAGE", row);
        contents.whatsAppMessages.push_back({text, false});
    }
    for (int i = 1; i <= options.whatsAppMessages; ++i) {
        // The rule i % 4 == 2 picks 2, 6, 10, ..., which all belong to chat 2, plus the last
        // message. With a single message, message 1 is the last and is deleted, while its media
        // row and file stay.
        if (i % 4 != 2 && i != options.whatsAppMessages) continue;
        db.deleteRow("ZWAMESSAGE", i);
        contents.whatsAppMessages[static_cast<std::size_t>(i - 1)].deleted = true;
    }
    db.close();
}

// ---- Safari ----

void WriteSafari(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                 DemoBackupContents& contents) {
    // Writes one history item and one visit for each requested visit; nothing is deleted, so every
    // entry in contents.visits stays kept.
    auto db = AddDatabase(backup, "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
                          "safari-history.sql");
    const int sites = static_cast<int>(kSites.size());
    const int pages = static_cast<int>(kPages.size());
    for (int i = 0; i < options.visits; ++i) {
        std::string url = std::string(kSites[static_cast<std::size_t>(i % sites)]) +
                          kPages[static_cast<std::size_t>((i / sites) % pages)];
        // After 64 visits the pairs repeat, so visit 64 gets the URL of visit 0 plus "?p=64".
        if (i >= sites * pages) url += "?p=" + std::to_string(i);
        // visit_count is random, from 1 to 4.
        const std::int64_t visits = 1 + random.below(4);
        const std::int64_t item =
            db.insert("history_items", {{"url", url},
                                        {"visit_count", visits},
                                        {"daily_visit_counts", Bytes{}},
                                        {"should_recompute_derived_visit_counts", 0}});
        // Visit times spread over 31 days with up to 7199 seconds of jitter.
        const double at =
            kAugustFirst + (i * 31.0 / std::max(1, options.visits)) * kDay + random.below(7200);
        db.insert("history_visits",
                  {{"history_item", item},
                   {"visit_time", at},
                   {"title", std::string(kPages[static_cast<std::size_t>((i / sites) % pages)]) +
                                 " – " + url.substr(8, url.find('/', 8) - 8)}});
        contents.visits.push_back({url, false});
    }
    db.close();
}

// ---- Photos and a video ----

void WritePhotos(BackupBuilder& backup, const DemoBackupOptions& options, DemoRandom& random,
                 DemoBackupContents& contents) {
    // Writes camera-roll pictures, every fifth one a PNG, then one QuickTime file, each with an
    // asset row in Photos.sqlite. Finally it adds extra JPEGs that get files only.
    constexpr const char* kCameraRoll = "CameraRollDomain";
    FixtureDatabase db(backup.pathFor(kCameraRoll, "Media/PhotoData/Photos.sqlite"));
    db.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    db.exec(testsupport::LoadSchema("photos.sql"));
    // Adds an asset created pk * 2 days after kAugustFirst and modified a minute later, and links
    // it to album 1; trashed is 1 only for the trashed picture.
    const auto asset = [&](std::int64_t pk, const std::string& file, std::int64_t trashed) {
        db.insert("ZGENERICASSET",
                  {{"Z_PK", pk},
                   {"ZDIRECTORY", "DCIM/100APPLE"},
                   {"ZFILENAME", file},
                   {"ZDATECREATED", kAugustFirst + static_cast<double>(pk) * 2 * kDay},
                   {"ZMODIFICATIONDATE", kAugustFirst + static_cast<double>(pk) * 2 * kDay + 60},
                   {"ZTRASHEDSTATE", trashed}});
        db.insert("Z_15ASSETS", {{"Z_15ALBUMS", 1}, {"Z_22ASSETS", pk}});
    };
    // Photos are numbered from 1 so the file number and Z_PK match: IMG_0001.JPG is asset 1.
    for (int i = 1; i <= options.photos; ++i) {
        char name[32];
        const bool screenshot = i % 5 == 0;
        // Four digits with leading zeros, and PNG for screenshots, so photo 5 is IMG_0005.PNG.
        std::snprintf(name, sizeof name, "IMG_%04d.%s", i, screenshot ? "PNG" : "JPG");
        // Only one of the two calls runs, so each photo takes exactly one draw for its image seed.
        const auto bytes =
            screenshot ? DemoPng(48, 32, random.next()) : DemoJpeg(64, 48, random.next());
        backup.addFile(kCameraRoll, std::string("Media/DCIM/100APPLE/") + name,
                       Bytes(bytes.begin(), bytes.end()));
        // One picture lies in the library's trash.
        asset(i, name, i == 3 ? 1 : 0);
        // contents counts photos and videos without names or deleted flags; the trashed picture is
        // counted too.
        ++contents.photos;
    }
    char video[32];
    // The video takes the next number after the photos: with ten photos it is IMG_0011.MOV and
    // asset 11, with none IMG_0001.MOV and asset 1.
    std::snprintf(video, sizeof video, "IMG_%04d.MOV", options.photos + 1);
    const auto film = DemoQuickTimeHeader();
    backup.addFile(kCameraRoll, std::string("Media/DCIM/100APPLE/") + video,
                   Bytes(film.begin(), film.end()));
    asset(options.photos + 1, video, 0);
    ++contents.videos;
    db.close();

    // Extra pictures go to 101APPLE as IMG_1000.JPG onwards, after the database is closed. So they
    // have no asset row, and contents does not count them.
    for (int i = 0; i < options.extraPhotos; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Media/DCIM/101APPLE/IMG_%04d.JPG", 1000 + i);
        // Each 16x16 picture still takes one draw from the shared random.
        const auto bytes = DemoJpeg(16, 16, random.next());
        backup.addFile(kCameraRoll, name, Bytes(bytes.begin(), bytes.end()));
    }
}

}  // namespace

// Removes a folder this program wrote earlier, or an empty one, and refuses a non-empty folder
// without the marker. It then creates the folder anew and leaves the marker in it.
void detail::PrepareFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // Errors from the checks are not thrown: a failed exists goes straight to creation, and a
    // failed is_empty returns false, so the marker must then be present.
    if (std::filesystem::exists(folder, error)) {
        const bool empty = std::filesystem::is_empty(folder, error);
        if (!empty && !std::filesystem::exists(folder / kMarkerFile, error))
            throw std::runtime_error(
                folder.string() + " is not empty and holds no demo backup; choose another folder");
        // Removes the folder itself, even an empty one, so it is always recreated below.
        std::filesystem::remove_all(folder, error);
        if (error)
            throw std::runtime_error("cannot replace " + folder.string() + ": " + error.message());
    }
    // Also creates any missing parent folders.
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
    // Written only after creation has succeeded; the unnamed stream is closed at the end of this
    // statement.
    std::ofstream(folder / kMarkerFile)
        << "Made by torvane-demo-backup; replaced when it runs again.\n";
}

DemoBackupContents WriteDemoBackup(const std::filesystem::path& folder,
                                   const DemoBackupOptions& options) {
    // Versions that IsDemoIOSVersion rejects stop here, before the folder is touched.
    if (!IsDemoIOSVersion(options.iOSVersion))
        throw std::runtime_error("no demo backup of iOS " + std::to_string(options.iOSVersion));
    // Preparation comes before the version split, so the iOS 18 path also gets a fresh folder with
    // the marker.
    detail::PrepareFolder(folder);
    // This path returns its own contents and uses neither the DemoRandom nor the BackupBuilder set
    // up below.
    if (options.iOSVersion == 18) return detail::WriteModernBackup(folder, options);
    DemoRandom random(options.seed);
    // The same option picks Manifest.db over the mbdb manifest at the end, so the file layout and
    // the manifest kind always match.
    BackupBuilder backup(folder, options.iOS10Layout ? testsupport::BackupLayout::Sharded : testsupport::BackupLayout::Flat);
    DemoBackupContents contents;
    contents.folder = folder;

    // Fixed device details, written into the backup's plists before any data file.
    testsupport::DeviceDetails details;
    details.deviceName = "Demo iPhone";
    details.displayName = "Demo iPhone";
    details.serialNumber = "F2LDEMO0HG7F";
    details.productType = "iPhone8,1";
    details.uniqueIdentifier = "D3E0B4C4F00D5EED0000DE5000000000000A1B2C";
    details.productVersion = "9.3.5";
    details.phoneNumber = "+49 151 00012345";
    details.iccid = "8949020000099999999";
    // What iTunes keeps of the installed applications.
    details.applications = {
        {"com.example.citymaps", "412", "City Maps", "Example Maps GmbH", "4.1.2",
         std::chrono::sys_seconds(std::chrono::seconds(1462104000))},
        {"net.whatsapp.WhatsApp", "2.16.8", "WhatsApp Messenger", "WhatsApp Inc.", "2.16.8",
         std::chrono::sys_seconds(std::chrono::seconds(1420070400))},
        {"com.example.pocketnotes", "31", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    backup.writePlists(details);
    // Read back from the details just set, so contents names the device as the plists do.
    contents.deviceName = *details.deviceName;

    // The writers run in this fixed order on the one DemoRandom. Moving a writer, or changing how
    // many draws one takes, shifts the identifiers and times of every later writer for the same
    // seed; WriteAccounts and WriteKeyboard take no draws.
    WriteAddressBook(backup, options, random, contents);
    WriteMessages(backup, options, random, contents);
    WriteCalls(backup, options, random, contents);
    WriteAccounts(backup);
    WriteKeyboard(backup);
    WriteNotes(backup, options, random, contents);
    WriteCalendar(backup, options, random, contents);
    WriteWhatsApp(backup, options, random, contents);
    WriteSafari(backup, options, random, contents);
    WritePhotos(backup, options, random, contents);
    // The file list an iOS 9 backup has, or that of iOS 10 and later.
    if (options.iOS10Layout)
        backup.writeManifestDb();
    else
        backup.writeManifestMbdb();
    return contents;
}

}  // namespace demo
