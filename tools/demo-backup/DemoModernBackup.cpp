// The demo backup of an iPhone of today (iOS 18): the databases of their current schemas, the
// files in the two-digit sub-folders of the backup with Manifest.db as the file list.

#include "demo-backup/DemoBackup.h"

#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/AppleBlobs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>

namespace demo {
namespace {

using testsupport::BackupBuilder;
using testsupport::FixtureDatabase;
using testsupport::Row;

// 2024-11-01 00:00:00 UTC in seconds since 2001-01-01; the backup is from 2024-12-01.
constexpr double kNovemberFirst = 752112000.0;
constexpr double kDay = 86400.0;
// Messages count their times in nanoseconds since 2001-01-01 since iOS 11.
constexpr std::int64_t kNanoseconds = 1000000000;

// Twenty first names and ten last names, paired by index in NameOf, FirstOf and LastOf, so a
// person's index alone fixes the name written to every table.
constexpr std::array kFirstNames = {"Aiko", "Bruno", "Chiara", "Deniz", "Emil",  "Fatima", "Gustav",
                                    "Hana", "Ilias", "Jana",   "Kofi",  "Leila", "Mateo",  "Nina",
                                    "Omar", "Pia",   "Rafael", "Sofia", "Timo",  "Ula"};
constexpr std::array kLastNames = {"Tanaka", "Ferreira", "Ricci",  "Aydın",  "Lund",
                                   "Haddad", "Olsen",    "Dvořák", "Mensah", "Vogel"};

// Message bodies taken in turn; after the fifteen are used, later rounds carry " (2)", " (3)" and
// so on, so each loop message's key in the contents stays distinct.
constexpr std::array kMessageTexts = {"Are you coming to the climbing gym later?",
                                      "I sent you the tickets 🎟️",
                                      "Landed! Taxi queue is huge",
                                      "Can you share the playlist?",
                                      "Running late, start without me",
                                      "Happy birthday!! 🥳",
                                      "Which platform does the train leave from?",
                                      "Photos from Saturday are in the shared album",
                                      "Do we need anything for the barbecue?",
                                      "Thanks for dinner, it was lovely",
                                      "Meeting moved to 3 pm",
                                      "Did you feed the cat?",
                                      "Good night 🌙",
                                      "The package is at the neighbour's",
                                      "Let's book the cabin for March"};

// Note titles taken in turn; from the seventeenth note on a round number is appended, so note 16
// becomes "Groceries 2".
constexpr std::array kNoteTitles = {"Groceries",          "Packing list Kyoto",  "Gift ideas 2024",
                                    "Books to read",      "Recipe: miso soup",   "Apartment questions",
                                    "Half-marathon plan", "Balcony plants",      "Car insurance",
                                    "Team offsite notes", "Podcast list",        "Bike service",
                                    "Tax 2024",           "Movie night",         "Ski trip budget",
                                    "Japanese phrases"};

// Event titles taken in turn; from the thirteenth event on " 2", " 3" and so on is appended.
constexpr std::array kEventTitles = {"Dentist",       "Sprint review", "Climbing",      "Lunch with Aiko",
                                     "Flight to Kyoto", "Car service", "Parents' evening", "Football",
                                     "Concert",       "Haircut",       "Design review", "Yoga"};

// One generator is shared by every writer in the order WriteModernBackup calls them, so each value
// drawn here depends on every draw made before it.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
    // Gives a value in [0, n) as the 32-bit draw modulo n; each call consumes one draw.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    // Six draws fill the 36 characters of an upper-case UUID: the third group starts with 4 and
    // the fourth group's top bits are 10, as a version 4 UUID has; the 40-byte buffer holds them
    // with the terminator.
    std::string uuid() {
        char text[40];
        std::snprintf(text, sizeof text, "%08X-%04X-4%03X-%04X-%04X%08X", next(), next() & 0xFFFF,
                      next() & 0xFFF, (next() & 0x3FFF) | 0x8000, next() & 0xFFFF, next());
        return text;
    }

private:
    std::mt19937 engine_;
};

FixtureDatabase AddDatabase(BackupBuilder& backup, const char* domain, const char* path, const char* schema) {
    // With secure_delete off a removed row's bytes are not overwritten; synchronous off and an
    // in-memory journal only make writing faster.
    auto db = backup.addDatabase(domain, path, schema);
    // Deleted rows stay in the file's free space, as on a phone.
    db.exec("PRAGMA secure_delete = OFF; PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY");
    return db;
}

// The last name's index is i * 3 + i / 10 modulo 10, so the pairings shift after each ten people:
// person 1 is "Bruno Aydın", person 10 "Kofi Ferreira".
std::string NameOf(int i) {
    return std::string(kFirstNames[static_cast<std::size_t>(i) % kFirstNames.size()]) + " " +
           kLastNames[static_cast<std::size_t>(i * 3 + i / 10) % kLastNames.size()];
}
std::string FirstOf(int i) {
    return kFirstNames[static_cast<std::size_t>(i) % kFirstNames.size()];
}
std::string LastOf(int i) {
    return kLastNames[static_cast<std::size_t>(i * 3 + i / 10) % kLastNames.size()];
}
// Numbers step by 4099 from +491761000000, so person 0 has +491761000000 and person 1
// +491761004099.
std::string NumberOf(int i) {
    return "+4917" + std::to_string(61000000 + i * 4099);
}
// Splits after the country code and after the next three digits: "+491761000000" becomes "+49 176
// 1000000".
std::string DisplayNumberOf(int i) {
    const std::string n = NumberOf(i);
    return n.substr(0, 3) + " " + n.substr(3, 3) + " " + n.substr(6);
}

// ---- Address book ----

void WriteAddressBook(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                      DemoBackupContents& contents) {
    // The address book with its current schema in HomeDomain.
    auto db = AddDatabase(backup, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "addressbook-ios17.sql");
    // A third of the requested contacts, at least 12: the default 60 gives 20 people.
    const int count = std::max(options.contacts / 3, 12);
    std::vector<std::int64_t> rowIds;
    for (int i = 0; i < count; ++i) {
        // Creation dates lie 7.5 days apart, starting 500 days before November 1st; the columns
        // keep them in whole seconds.
        const double created = kNovemberFirst - 500 * kDay + i * 7.5 * kDay;
        const std::int64_t rowId = db.insert("ABPerson", {{"First", FirstOf(i)},
                                                          {"Last", LastOf(i)},
                                                          {"Kind", std::int64_t{0}},
                                                          {"FirstSort", NameOf(i)},
                                                          {"LastSort", LastOf(i) + " " + FirstOf(i)},
                                                          {"CreationDate", static_cast<std::int64_t>(created)},
                                                          {"ModificationDate", static_cast<std::int64_t>(created + kDay)},
                                                          {"StoreID", std::int64_t{0}},
                                                          {"guid", random.uuid() + ":ABPerson"}});
        rowIds.push_back(rowId);
        // Each person gets one phone entry in the spaced display form, tied to the person by
        // record_id.
        db.insert("ABMultiValue", {{"record_id", rowId},
                                   {"property", std::int64_t{3}},
                                   {"identifier", std::int64_t{0}},
                                   {"label", std::int64_t{1}},
                                   {"value", DisplayNumberOf(i)},
                                   {"guid", random.uuid()}});
        // The full-text row uses the person's row id as docid, so the deletion below removes it
        // with the same id.
        db.insert("ABPersonFullTextSearch_content",
                  {{"docid", rowId}, {"c0First", FirstOf(i)}, {"c1Last", LastOf(i)}, {"c15DisplayName", NameOf(i)}, {"c16Phone", DisplayNumberOf(i)}});
        // The contents entry sits at index i, the same index as rowIds, which the deletion loop
        // relies on.
        contents.contacts.push_back({NameOf(i), false});
    }
    // The message and call partners (the first eight) stay.
    for (int i = 8; i < count; ++i) {
        // Of the default 20 people, 10, 13, 16 and 19 are removed.
        if (i % 3 != 1) continue;
        const std::int64_t rowId = rowIds[static_cast<std::size_t>(i)];
        // The search row and the phone entry go before the person, so nothing is left naming a
        // person that is gone.
        db.deleteRow("ABPersonFullTextSearch_content", rowId);
        db.deleteWhere("ABMultiValue", "record_id = " + std::to_string(rowId));
        db.deleteRow("ABPerson", rowId);
        contents.contacts[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Messages ----

void WriteMessages(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                   DemoBackupContents& contents) {
    // The messages database with the iOS 18 schema.
    auto db = AddDatabase(backup, "HomeDomain", "Library/SMS/sms.db", "sms-ios18.sql");
    struct Partner {
        std::string address, service;
        std::int64_t handle = 0, chat = 0;
    };
    std::vector<Partner> partners;
    // Six phone partners alternating iMessage and SMS, whose numbers are those of contacts 0 to 5,
    // and a seventh reached by an email address.
    for (int i = 0; i < 6; ++i) partners.push_back({NumberOf(i), i % 2 == 0 ? "iMessage" : "SMS"});
    partners.push_back({"kofi.mensah@example.org", "iMessage"});
    for (Partner& p : partners) {
        p.handle = db.insert("handle", {{"id", p.address},
                                        {"country", "de"},
                                        {"service", p.service},
                                        {"uncanonicalized_id", p.address}});
        // Every partner gets a one-to-one chat of its own, joined to its handle, and the ids are
        // kept in the partner for the message rows.
        p.chat = db.insert("chat", {{"guid", "any;-;" + p.address},
                                    {"style", std::int64_t{45}},
                                    {"state", std::int64_t{3}},
                                    {"chat_identifier", p.address},
                                    {"service_name", p.service}});
        db.insert("chat_handle_join", {{"chat_id", p.chat}, {"handle_id", p.handle}});
    }
    // A quarter of the requested messages, at least 35: the default 160 gives 40.
    const int count = std::max(options.messages / 4, 35);
    const int pool = static_cast<int>(kMessageTexts.size());
    std::vector<std::int64_t> rowIds;
    std::vector<std::size_t> chats;
    for (int i = 0; i < count; ++i) {
        // (i * 5 + i / 7) modulo 7 spreads the messages over all partners: i = 0 goes to partner
        // 0, i = 1 to partner 5, i = 7 to partner 1.
        const std::size_t c = static_cast<std::size_t>((i * 5 + i / 7) % static_cast<int>(partners.size()));
        const Partner& p = partners[c];
        // Every message with i divisible by 3 is incoming; the others are sent by the owner.
        const bool fromMe = i % 3 != 0;
        std::string text = kMessageTexts[static_cast<std::size_t>(i % pool)];
        if (i >= pool) text += " (" + std::to_string(i / pool + 1) + ")";
        // Dates spread evenly over 25 days plus up to an hour, counted in whole seconds, scaled to
        // nanoseconds and given up to a second of microsecond-grained fraction.
        const std::int64_t date =
            static_cast<std::int64_t>(kNovemberFirst + i * 25.0 * kDay / count + random.below(3600)) * kNanoseconds +
            random.below(1000000) * 1000;
        // Since iOS 16 many messages keep their words only in attributedBody.
        const bool onlyAttributed = i % 3 == 1;
        // Incoming messages get a read time 60 seconds after the date; sent ones a delivery time 2
        // seconds after it.
        Row row = {{"guid", random.uuid()},
                   {"attributedBody", AppleBlobs::AttributedBody(text)},
                   {"handle_id", p.handle},
                   {"service", p.service},
                   {"account", "E:me@example.com"},
                   {"date", date},
                   {"date_read", fromMe ? std::int64_t{0} : date + 60 * kNanoseconds},
                   {"date_delivered", fromMe ? date + 2 * kNanoseconds : std::int64_t{0}},
                   {"is_from_me", std::int64_t{fromMe}},
                   {"is_delivered", std::int64_t{1}},
                   {"is_finished", std::int64_t{1}},
                   {"is_read", std::int64_t{!fromMe}},
                   {"is_sent", std::int64_t{fromMe}},
                   {"error", std::int64_t{0}}};
        // Every message has its attributedBody; only those with i % 3 other than 1, which are all
        // sent ones, also have the plain text column.
        if (!onlyAttributed) row.emplace_back("text", text);
        const std::int64_t rowId = db.insert("message", row);
        // In "Recently Deleted": the message keeps its row, leaves its chat and is listed in
        // chat_recoverable_message_join for thirty days.
        if (i % 7 == 5) {
            // The deletion is dated three days after the message was sent.
            const std::int64_t deleted = date + 3 * 86400 * kNanoseconds;
            db.insert("chat_recoverable_message_join",
                      {{"chat_id", p.chat}, {"message_id", rowId}, {"delete_date", deleted}});
            db.insert("recoverable_message_part", {{"chat_id", p.chat},
                                                   {"message_id", rowId},
                                                   {"part_index", std::int64_t{0}},
                                                   {"delete_date", deleted},
                                                   {"part_text", AppleBlobs::AttributedBody(text)}});
        } else {
            // Every message not in "Recently Deleted" is joined to its chat with the message's
            // date.
            db.insert("chat_message_join", {{"chat_id", p.chat}, {"message_id", rowId}, {"message_date", date}});
        }
        rowIds.push_back(rowId);
        chats.push_back(c);
        // An entry in "Recently Deleted" is marked both deleted and recentlyDeleted; the index
        // equals i, matching rowIds and chats.
        contents.messages.push_back({text, i % 7 == 5, i % 7 == 5});
    }
    // A photo sent in a chat: the message's text is the attachment's placeholder character
    // (U+FFFC), which stands for the file the attachment names.
    {
        const Partner& p = partners[0];
        // Day 26 falls after every loop message, whose dates end before day 25 and one hour.
        const std::int64_t date = static_cast<std::int64_t>(kNovemberFirst + 26 * kDay) * kNanoseconds;
        const std::string placeholder = "\xEF\xBF\xBC";
        // Both the text and the attributedBody hold the placeholder, and cache_has_attachments
        // marks the message as having a file.
        const std::int64_t rowId = db.insert("message", {{"guid", random.uuid()},
                                                         {"text", placeholder},
                                                         {"attributedBody", AppleBlobs::AttributedBody(placeholder)},
                                                         {"handle_id", p.handle},
                                                         {"service", p.service},
                                                         {"date", date},
                                                         {"is_from_me", std::int64_t{1}},
                                                         {"is_delivered", std::int64_t{1}},
                                                         {"is_finished", std::int64_t{1}},
                                                         {"is_sent", std::int64_t{1}},
                                                         {"cache_has_attachments", std::int64_t{1}},
                                                         {"error", std::int64_t{0}}});
        db.insert("chat_message_join", {{"chat_id", p.chat}, {"message_id", rowId}, {"message_date", date}});
        const std::string attachmentGuid = random.uuid();
        // The file lies in MediaDomain under the path the row names below "~/"; its own fixed
        // seed leaves the rest of the demo as it was.
        const std::string file = "Library/SMS/Attachments/4a/10/" + random.uuid() + "/IMG_0042.JPG";
        // Its seed is fixed, so the picture does not depend on the shared generator; the two uuid
        // calls around it still draw from it.
        const auto picture = DemoJpeg(160, 120, 42);
        backup.addFile("MediaDomain", file, Bytes(picture.begin(), picture.end()));
        // created_date is in whole seconds, the message date divided by a billion; total_bytes is
        // the size of the file written above.
        const std::int64_t attachment =
            db.insert("attachment", {{"guid", attachmentGuid},
                                     {"original_guid", attachmentGuid},
                                     {"created_date", date / kNanoseconds},
                                     {"filename", "~/" + file},
                                     {"uti", "public.jpeg"},
                                     {"mime_type", "image/jpeg"},
                                     {"transfer_state", std::int64_t{5}},
                                     {"is_outgoing", std::int64_t{1}},
                                     {"transfer_name", "IMG_0042.JPG"},
                                     {"total_bytes", static_cast<std::int64_t>(picture.size())}});
        db.insert("message_attachment_join", {{"message_id", rowId}, {"attachment_id", attachment}});
    }
    // An edited message shows its final words; an unsent one keeps no words at all.
    {
        // Partner 2 uses iMessage, the only service that edits and unsends.
        const Partner& p = partners[2];
        const std::int64_t date = static_cast<std::int64_t>(kNovemberFirst + 27 * kDay) * kNanoseconds;
        const std::string edited = "Let's meet at 7 instead";
        // The edited message keeps its words only in attributedBody, with an edit time 90 seconds
        // after sending.
        const std::int64_t editedRow = db.insert("message", {{"guid", random.uuid()},
                                                             {"attributedBody", AppleBlobs::AttributedBody(edited)},
                                                             {"handle_id", p.handle},
                                                             {"service", "iMessage"},
                                                             {"date", date},
                                                             {"date_edited", date + 90 * kNanoseconds},
                                                             {"is_from_me", std::int64_t{1}},
                                                             {"is_delivered", std::int64_t{1}},
                                                             {"is_finished", std::int64_t{1}},
                                                             {"is_sent", std::int64_t{1}},
                                                             {"error", std::int64_t{0}}});
        db.insert("chat_message_join", {{"chat_id", p.chat}, {"message_id", editedRow}, {"message_date", date}});
        // Only the edited message goes into the contents; the unsent one has no words to find it
        // by.
        contents.messages.push_back({edited, false});
        // Neither text nor attributedBody: the message was sent ten minutes after the edited one
        // and retracted a minute later.
        const std::int64_t unsentRow = db.insert("message", {{"guid", random.uuid()},
                                                             {"handle_id", p.handle},
                                                             {"service", "iMessage"},
                                                             {"date", date + 600 * kNanoseconds},
                                                             {"date_retracted", date + 660 * kNanoseconds},
                                                             {"is_from_me", std::int64_t{1}},
                                                             {"is_delivered", std::int64_t{1}},
                                                             {"is_finished", std::int64_t{1}},
                                                             {"is_sent", std::int64_t{1}},
                                                             {"error", std::int64_t{0}}});
        db.insert("chat_message_join",
                  {{"chat_id", p.chat}, {"message_id", unsentRow}, {"message_date", date + 600 * kNanoseconds}});
    }
    // Deleted for good: gone from the table, left in the file's free space.
    for (int i = 0; i < count; ++i) {
        // Removed for good: messages with i % 6 == 2, and the last message, unless they are in
        // "Recently Deleted". With 40 messages that is 2, 8, 14, 20, 32, 38 and 39, while 26 stays
        // in "Recently Deleted". This comes after every insert, so no later row reuses the space
        // the removed ones leave.
        if (i % 7 == 5 || (i % 6 != 2 && i != count - 1)) continue;
        const std::int64_t rowId = rowIds[static_cast<std::size_t>(i)];
        // The chat joins are removed before the message they name.
        db.deleteWhere("chat_message_join", "message_id = " + std::to_string(rowId));
        db.deleteRow("message", rowId);
        contents.messages[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Call history ----

void WriteCalls(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                DemoBackupContents& contents) {
    // The call history store with its iOS 17 schema.
    auto db = AddDatabase(backup, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                          "callhistory-storedata-ios17.sql");
    // A third of the requested calls, at least 30: the default 90 gives 30.
    const int count = std::max(options.calls / 3, 30);
    for (int i = 1; i <= count; ++i) {
        // Three calls in four use NumberOf(i % 8), the numbers of contacts 0 to 7, which the
        // address book never removes; every fourth call has a number the address book does not
        // hold.
        const bool known = i % 4 != 0;
        const std::string number = known ? NumberOf(i % 8) : "+4930" + std::to_string(77000000 + i * 6133);
        // Every fifth call goes unanswered; every sixth is a FaceTime call, typed 8 instead of 1.
        const bool answered = i % 5 != 0;
        const bool faceTime = i % 6 == 0;
        // Z_PK is the loop index, so the deletion loop can address a row by i.
        Row row = {{"Z_PK", i},
                   {"Z_ENT", 2},
                   {"Z_OPT", 1},
                   {"ZANSWERED", answered ? 1 : 0},
                   {"ZCALL_CATEGORY", 1},
                   {"ZCALLTYPE", faceTime ? 8 : 1},
                   {"ZDISCONNECTED_CAUSE", 0},
                   {"ZFACE_TIME_DATA", 0},
                   {"ZHANDLE_TYPE", 2},
                   {"ZNUMBER_AVAILABILITY", 0},
                   {"ZORIGINATED", i % 2},
                   {"ZREAD", 1},
                   {"ZDATE", kNovemberFirst + i * 28.0 * kDay / count + random.below(3600) + 0.5},
                   {"ZDURATION", answered ? 12.5 + random.below(1200) : 0.0},
                   {"ZADDRESS", number},
                   {"ZISO_COUNTRY_CODE", "de"},
                   {"ZSERVICE_PROVIDER", faceTime ? "com.apple.FaceTime" : "com.apple.Telephony"},
                   {"ZUNIQUE_ID", random.uuid()}};
        // A caller the address book does not know, named by the call itself.
        if (!known && i % 8 == 0) row.emplace_back("ZNAME", "Pharmacy Nord");
        // Dates spread over 28 days plus up to an hour, each with half a second; answered calls
        // last from 12.5 to 1211.5 seconds.
        db.insert("ZCALLRECORD", row);
        // Z_PK i is entry i - 1 in the contents.
        contents.calls.push_back({number, false});
    }
    for (int i = 1; i <= count; ++i) {
        // Calls 3, 8, 13, 18, 23 and 28 of the default 30 are removed.
        if (i % 5 != 3) continue;
        db.deleteRow("ZCALLRECORD", i);
        contents.calls[static_cast<std::size_t>(i - 1)].deleted = true;
    }
    db.close();
}

// ---- Notes ----

void WriteNotes(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                DemoBackupContents& contents) {
    // The Notes store with its iOS 17 model, in the Notes app group.
    auto db = AddDatabase(backup, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", "notestore-ios17.sql");
    // The entities of the iOS 17 model: 11 a note, 14 a folder, 13 an account; ZICNOTEDATA is 10.
    constexpr std::int64_t kNote = 11, kFolder = 14, kAccount = 13;
    // The account and both folders have fixed keys from 1 to 3; notes start at 10, so their keys
    // never meet these.
    constexpr std::int64_t kAccountPk = 1, kNotesFolder = 2, kTrashFolder = 3;
    // The local account that owns both folders.
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kAccountPk},
                                        {"Z_ENT", kAccount},
                                        {"Z_OPT", 5},
                                        {"ZIDENTIFIER", "LocalAccount"},
                                        {"ZNAME", "On My iPhone"}});
    // Folder type 0 is the ordinary "Notes" folder.
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kNotesFolder},
                                        {"Z_ENT", kFolder},
                                        {"Z_OPT", 3},
                                        {"ZFOLDERTYPE", 0},
                                        {"ZOWNER", kAccountPk},
                                        {"ZIDENTIFIER", "DefaultFolder-LocalAccount"},
                                        {"ZTITLE2", "Notes"}});
    // Folder type 1 is "Recently Deleted", where the notes marked for deletion are filed.
    db.insert("ZICCLOUDSYNCINGOBJECT", {{"Z_PK", kTrashFolder},
                                        {"Z_ENT", kFolder},
                                        {"Z_OPT", 3},
                                        {"ZFOLDERTYPE", 1},
                                        {"ZOWNER", kAccountPk},
                                        {"ZIDENTIFIER", "TrashFolder-LocalAccount"},
                                        {"ZTITLE2", "Recently Deleted"}});
    // Half the requested notes, at least 12: the default 24 gives 12.
    const int count = std::max(options.notes / 2, 12);
    const int pool = static_cast<int>(kNoteTitles.size());
    std::vector<std::int64_t> pks;
    for (int i = 0; i < count; ++i) {
        // The note and its data row share one key, and each names the other, through ZNOTEDATA and
        // ZNOTE.
        const std::int64_t pk = 10 + i;
        std::string title = kNoteTitles[static_cast<std::size_t>(i % pool)];
        if (i >= pool) title += " " + std::to_string(i / pool + 1);
        // The body starts with the title line: note 0 reads "Groceries", "- check twice" and "- 2
        // items" on three lines.
        const std::string text = title + "\n- check twice\n- " + std::to_string(2 + i % 6) + " items";
        const double created = kNovemberFirst - 90 * kDay + i * 6.5 * kDay;
        // Note 2 is locked; notes 4 and 9 of the default 12 lie in "Recently Deleted".
        const bool locked = i == 2;
        const bool recentlyDeleted = i % 5 == 4;
        // A locked note's body is encrypted: no gzip stream, no text to read without its password.
        Bytes encrypted(48);
        // The 48 bytes are drawn for every note, locked or not, so the later values of the
        // generator do not depend on which note is locked.
        for (auto& byte : encrypted) byte = static_cast<std::uint8_t>(random.next());
        db.insert("ZICNOTEDATA", {{"Z_PK", pk},
                                  {"Z_ENT", 10},
                                  {"Z_OPT", 2},
                                  {"ZNOTE", pk},
                                  {"ZDATA", locked ? encrypted : AppleBlobs::NoteStoreData(text)}});
        // A note in "Recently Deleted" is filed in the trash folder, marked for deletion and moved
        // there 20 days after its creation.
        Row note = {{"Z_PK", pk},
                    {"Z_ENT", kNote},
                    {"Z_OPT", 4},
                    {"ZNOTEDATA", pk},
                    {"ZFOLDER", recentlyDeleted ? kTrashFolder : kNotesFolder},
                    {"ZACCOUNT7", kAccountPk},
                    {"ZISPASSWORDPROTECTED", locked ? 1 : 0},
                    {"ZMARKEDFORDELETION", recentlyDeleted ? 1 : 0},
                    {"ZCREATIONDATE3", created},
                    {"ZMODIFICATIONDATE1", created + 5400.5},
                    {"ZFOLDERMODIFICATIONDATE", recentlyDeleted ? created + 20 * kDay : created},
                    {"ZIDENTIFIER", random.uuid()},
                    {"ZTITLE1", title}};
        // The snippet is the body after the title line, at most 40 characters: "- check twice", a
        // newline and "- 2 items" for note 0. The locked note gets none.
        if (!locked) note.emplace_back("ZSNIPPET", text.substr(title.size() + 1, 40));
        db.insert("ZICCLOUDSYNCINGOBJECT", note);
        pks.push_back(pk);
        // Notes in "Recently Deleted" count as deleted as well as recentlyDeleted in the contents.
        contents.notes.push_back({title, recentlyDeleted, recentlyDeleted});
    }
    // Emptied from "Recently Deleted" as well: only free space keeps them.
    for (int i = 0; i < count; ++i) {
        // Notes with i % 6 == 5, that is 5 and 11 of the default 12, lose both rows, the data
        // before the note.
        if (i % 6 != 5) continue;
        const std::int64_t pk = pks[static_cast<std::size_t>(i)];
        db.deleteRow("ZICNOTEDATA", pk);
        db.deleteRow("ZICCLOUDSYNCINGOBJECT", pk);
        contents.notes[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Calendar ----

void WriteCalendar(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                   DemoBackupContents& contents) {
    // The calendar database with its iOS 16 schema.
    auto db = AddDatabase(backup, "HomeDomain", "Library/Calendar/Calendar.sqlitedb", "calendar-ios16.sql");
    // A third of the requested events, at least 16: the default 48 gives 16.
    const int count = std::max(options.events / 3, 16);
    const int pool = static_cast<int>(kEventTitles.size());
    std::vector<std::int64_t> rowIds;
    for (int i = 0; i < count; ++i) {
        std::string title = kEventTitles[static_cast<std::size_t>(i % pool)];
        if (i >= pool) title += " " + std::to_string(i / pool + 1);
        // Start times spread over 30 days, each at a whole hour from 08:00 to 17:00 past the day's
        // offset.
        const double start = kNovemberFirst + i * 30.0 * kDay / count + 3600.0 * (8 + random.below(10));
        const std::string identifier = random.uuid();
        // Events last one or two hours in turn, were last changed three days before they start,
        // and use one identifier for both unique_identifier and UUID.
        rowIds.push_back(db.insert("CalendarItem", {{"summary", title},
                                                    {"start_date", start},
                                                    {"start_tz", "Europe/Berlin"},
                                                    {"end_date", start + 3600.0 * (1 + i % 2)},
                                                    {"end_tz", "Europe/Berlin"},
                                                    {"all_day", 0},
                                                    {"calendar_id", 1},
                                                    {"status", 0},
                                                    {"availability", 0},
                                                    {"privacy_level", 0},
                                                    {"last_modified", start - 3 * kDay},
                                                    {"unique_identifier", identifier},
                                                    {"UUID", identifier},
                                                    {"entity_type", 2},
                                                    {"hidden", 0},
                                                    {"has_recurrences", 0},
                                                    {"has_attendees", 0}}));
        contents.events.push_back({title, false});
    }
    for (int i = 0; i < count; ++i) {
        // Events 1, 5, 9 and 13 of the default 16 are removed.
        if (i % 4 != 1) continue;
        db.deleteRow("CalendarItem", rowIds[static_cast<std::size_t>(i)]);
        contents.events[static_cast<std::size_t>(i)].deleted = true;
    }
    db.close();
}

// ---- Safari ----

void WriteSafari(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                 DemoBackupContents& contents) {
    // Since iOS 14 Safari keeps its history in HomeDomain.
    auto db = AddDatabase(backup, "HomeDomain", "Library/Safari/History.db", "safari-history-ios14.sql");
    constexpr std::array kSites = {"https://www.tagesschau.de/", "https://en.wikipedia.org/wiki/",
                                   "https://www.booking.com/hotel/jp/", "https://github.com/"};
    // Each address is a site and a page joined, so the four sites and five pages give 20 distinct
    // addresses.
    constexpr std::array kPages = {"Kyoto", "Miso", "Half_marathon", "Balcony_garden", "Ferry"};
    // Half the requested visits, at least 12: the default 40 gives 20.
    const int count = std::max(options.visits / 2, 12);
    for (int i = 0; i < count; ++i) {
        // The page changes every four visits while the site cycles within each group: visits 0 to
        // 3 show "Kyoto" on each site, 4 to 7 "Miso".
        const std::string page = kPages[static_cast<std::size_t>(i / static_cast<int>(kSites.size())) % kPages.size()];
        std::string url = std::string(kSites[static_cast<std::size_t>(i) % kSites.size()]) + page;
        // After the 20 pairs are used, the query string keeps each later address distinct.
        if (i >= static_cast<int>(kSites.size() * kPages.size())) url += "?p=" + std::to_string(i);
        const std::int64_t item = db.insert("history_items", {{"url", url},
                                                              {"visit_count", std::int64_t{1}},
                                                              {"daily_visit_counts", Bytes{}},
                                                              {"should_recompute_derived_visit_counts", 0},
                                                              {"visit_count_score", 100},
                                                              {"status_code", 200}});
        db.insert("history_visits", {{"history_item", item},
                                     {"visit_time", kNovemberFirst + i * 28.0 * kDay / count + random.below(7200)},
                                     {"title", page + " – " + url.substr(8, url.find('/', 8) - 8)},
                                     {"load_successful", 1},
                                     {"http_non_get", 0},
                                     {"synthesized", 0},
                                     {"origin", 0},
                                     {"generation", 0},
                                     {"attributes", 0},
                                     {"score", 100}});
        // No visit is removed, so each entry stays undeleted.
        contents.visits.push_back({url, false});
    }
    db.close();
}

// ---- Accounts ----

// The accounts the phone is signed in to, in the accounts daemon's store of its current model
// (entities 2 Account, 4 AccountType); the two accounts removed from the phone still lie side by
// side in the file's free space.
void WriteAccounts(BackupBuilder& backup) {
    // The accounts store with the schema of iOS 13.
    auto db = AddDatabase(backup, "HomeDomain", "Library/Accounts/Accounts3.sqlite", "accounts3-ios13.sql");
    // The five account types get keys 1 to 5 in this order, and each account's type field names
    // one of them.
    const struct {
        const char* description;
        const char* identifier;
    } types[] = {{"iCloud", "com.apple.account.AppleAccount"},
                 {"Game Center", "com.apple.account.GameCenter"},
                 {"iTunes Store", "com.apple.account.iTunesStore"},
                 {"Gmail", "com.apple.account.Google"},
                 {"Exchange", "com.apple.account.Exchange"}};
    std::int64_t type = 0;
    for (const auto& t : types)
        db.insert("ZACCOUNTTYPE", {{"Z_PK", ++type},
                                   {"Z_ENT", 4},
                                   {"Z_OPT", 1},
                                   {"ZSUPPORTSAUTHENTICATION", 1},
                                   {"ZSUPPORTSMULTIPLEACCOUNTS", 1},
                                   {"ZVISIBILITY", 1},
                                   {"ZACCOUNTTYPEDESCRIPTION", t.description},
                                   {"ZIDENTIFIER", t.identifier}});
    const struct {
        std::int64_t type;
        const char* user;
        const char* description;
        const char* owner;
    } accounts[] = {{1, "demo.owner18@icloud.com", "iCloud", "com.apple.Preferences"},
                    {2, "demo.owner18@icloud.com", "Game Center", "com.apple.gamecenter"},
                    {3, "demo.owner18@icloud.com", "iTunes Store", "com.apple.AppStore"},
                    {4, "kyoto.trip.2024@gmail.com", "Gmail", "com.apple.Preferences"},
                    {5, "a.tanaka@example-work.de", "Work", "com.apple.Preferences"}};
    // Accounts get keys 1 to 5 in order, the same numbers the deletions below use.
    std::int64_t pk = 0;
    for (const auto& a : accounts) {
        ++pk;
        char identifier[40];
        // A fixed prefix and the key padded to twelve digits make 36 characters, within the
        // 40-byte buffer.
        std::snprintf(identifier, sizeof identifier, "9C4E2A71-18D0-4B6E-8F3A-%012lld", static_cast<long long>(pk));
        // Account 1 was added 170 days before November 1st, and each later one 30 days after the
        // one before, ending with account 5 at 50 days.
        db.insert("ZACCOUNT", {{"Z_PK", pk},
                               {"Z_ENT", 2},
                               {"Z_OPT", 3},
                               {"ZACTIVE", 1},
                               {"ZAUTHENTICATED", 1},
                               {"ZSUPPORTSAUTHENTICATION", 1},
                               {"ZVISIBLE", 1},
                               {"ZACCOUNTTYPE", a.type},
                               {"ZDATE", kNovemberFirst - kDay * static_cast<double>(200 - 30 * pk) + 0.25},
                               {"ZACCOUNTDESCRIPTION", a.description},
                               {"ZIDENTIFIER", identifier},
                               {"ZOWNINGBUNDLEID", a.owner},
                               {"ZUSERNAME", a.user}});
    }
    // The Gmail and Work accounts, keys 4 and 5, are removed, so their rows lie side by side.
    db.deleteRow("ZACCOUNT", 4);
    db.deleteRow("ZACCOUNT", 5);
    db.close();
}

// ---- Maps ----

// The Maps app's history in the maps store of today: searches with the place they were made
// at, and places looked at, named by their map item (the layout since iOS 15 keeps no place
// text in the history row). Two searches cleared from the history still lie side by side in
// the file's free space.
void WriteMapSearches(BackupBuilder& backup) {
    // The Maps history store in the Maps app group.
    auto db = AddDatabase(backup, "AppDomainGroup-group.com.apple.Maps", "Maps/MapsSync_0.0.1", "mapssync.sql");
    // The entity numbers of the store's history items: 18 HistoryPlace, 20 HistorySearch.
    constexpr std::int64_t kPlace = 18, kSearch = 20, kMapItem = 7;
    const struct {
        const char* name;
        double latitude;
        double longitude;
    } places[] = {{"Fushimi Inari Taisha", 34.967140, 135.772672}, {"Kiyomizu-dera", 34.994856, 135.785046}};
    // The two map items get keys 1 and 2, which the place rows below name in ZMAPITEM.
    std::int64_t item = 0;
    for (const auto& p : places)
        db.insert("ZMIXINMAPITEM", {{"Z_PK", ++item}, {"Z_ENT", kMapItem}, {"Z_OPT", 1}, {"ZNAME", p.name}});
    const struct {
        std::int64_t entity;
        const char* query;
        std::int64_t mapItem;
        double latitude;
        double longitude;
    } rows[] = {{kSearch, "climbing gym", 0, 52.520008, 13.404954},
                {kPlace, nullptr, 1, places[0].latitude, places[0].longitude},
                {kSearch, "ramen near Kyoto Station", 0, 34.985849, 135.758766},
                {kSearch, "bike repair", 0, 52.499912, 13.418512},
                {kSearch, "late night pharmacy", 0, 52.507141, 13.391331},
                {kPlace, nullptr, 2, places[1].latitude, places[1].longitude}};
    std::int64_t pk = 0;
    for (const auto& r : rows) {
        ++pk;
        // Row 1 is dated 3 days and 1 hour after November 1st, each later row 3 days and 1 hour
        // after the one before.
        const double created = kNovemberFirst + kDay * static_cast<double>(3 * pk) + 3600.0 * static_cast<double>(pk);
        Row row = {{"Z_PK", pk},
                   {"Z_ENT", r.entity},
                   {"Z_OPT", 1},
                   {"ZCREATETIME", created},
                   {"ZMODIFICATIONTIME", created + 12.5},
                   {"ZLATITUDE", r.latitude},
                   {"ZLONGITUDE", r.longitude}};
        // A search names no map item and a place has no query; the missing column is left out of
        // the row.
        if (r.mapItem > 0) row.emplace_back("ZMAPITEM", r.mapItem);
        if (r.query) row.emplace_back("ZQUERY", r.query);
        db.insert("ZHISTORYITEM", row);
    }
    // Rows 4 and 5, the searches "bike repair" and "late night pharmacy", are removed.
    db.deleteRow("ZHISTORYITEM", 4);
    db.deleteRow("ZHISTORYITEM", 5);
    db.close();
}

// ---- Keyboard ----

// The keyboard's text replacements in the store of the keyboard services. A replacement the
// user removed stays marked as removed (ZWASDELETED) until the removal reaches iCloud; one whose
// removal did is gone from the table and lies in the file's free space.
void WriteTextReplacements(BackupBuilder& backup) {
    // The text replacement store of the keyboard services in HomeDomain.
    auto db = AddDatabase(backup, "HomeDomain", "Library/KeyboardServices/TextReplacements.db", "textreplacements.sql");
    const struct {
        const char* shortcut;
        const char* phrase;
        bool removed;
    } replacements[] = {{"omw", "On my way!", false},
                        {"addr", "Schönhauser Allee 36, 10435 Berlin", false},
                        {"kyo", "Kyoto, 12–19 March 🇯🇵", false},
                        {"brb", "Be right back", true},
                        {"sig", "Best regards, Aiko", true},
                        {"wfh", "Working from home today", false}};
    std::int64_t pk = 0;
    for (const auto& r : replacements) {
        ++pk;
        char unique[40];
        // A fixed prefix and the key padded to twelve digits form each entry's unique name.
        std::snprintf(unique, sizeof unique, "5B0F6A2E-18C4-4D1B-9E7A-%012lld", static_cast<long long>(pk));
        // Removed entries are at Z_OPT 3 and still wait for iCloud; kept entries are at Z_OPT 2.
        // Entry 1 is dated 35 days before November 1st, each later one five days after the one
        // before.
        db.insert("ZTEXTREPLACEMENTENTRY", {{"Z_PK", pk},
                                            {"Z_ENT", 1},
                                            {"Z_OPT", r.removed ? 3 : 2},
                                            {"ZNEEDSSAVETOCLOUD", r.removed ? 1 : 0},
                                            {"ZWASDELETED", r.removed ? 1 : 0},
                                            {"ZTIMESTAMP", kNovemberFirst - kDay * static_cast<double>(40 - 5 * pk)},
                                            {"ZPHRASE", r.phrase},
                                            {"ZSHORTCUT", r.shortcut},
                                            {"ZUNIQUENAME", unique}});
    }
    // Entry 6, "wfh", is removed from the table; the entries for "brb" and "sig" stay, marked as
    // removed.
    db.deleteRow("ZTEXTREPLACEMENTENTRY", 6);
    db.close();
}

// ---- Photos and a film ----

void WritePhotos(BackupBuilder& backup, const DemoBackupOptions& options, Random& random,
                 DemoBackupContents& contents) {
    constexpr const char* kCameraRoll = "CameraRollDomain";
    // The photo library database, with the iOS 14 schema, in CameraRollDomain.
    auto db = AddDatabase(backup, kCameraRoll, "Media/PhotoData/Photos.sqlite", "photos-ios14.sql");
    struct Item {
        std::string name;
        std::vector<std::uint8_t> bytes;
        int kind;  // 0 photo, 1 video
        const char* type;
        bool trashed;
    };
    std::vector<Item> items;
    // Two fewer HEIC photos than requested, at least three: the default 6 gives four, and even 0
    // gives three.
    const int heics = std::max(options.photos - 2, 3);
    for (int i = 1; i <= heics; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.HEIC", i);
        // One photo lies in the library's "Recently Deleted".
        items.push_back({name, DemoHeic(64, 48, random.next()), 0, "public.heic", i == 2});
    }
    char jpeg[32];
    // The JPEG and the film are numbered right after the HEIC photos: IMG_0005.JPG and
    // IMG_0006.MP4 by default.
    std::snprintf(jpeg, sizeof jpeg, "IMG_%04d.JPG", heics + 1);
    items.push_back({jpeg, DemoJpeg(64, 48, random.next()), 0, "public.jpeg", false});
    char film[32];
    std::snprintf(film, sizeof film, "IMG_%04d.MP4", heics + 2);
    // The film file holds only the MP4 header.
    items.push_back({film, DemoMp4Header(), 1, "public.mpeg-4", false});

    std::int64_t pk = 0;
    for (const Item& item : items) {
        ++pk;
        // The file goes under Media/DCIM/100APPLE, the directory and name its library row gives.
        backup.addFile(kCameraRoll, "Media/DCIM/100APPLE/" + item.name, Bytes(item.bytes.begin(), item.bytes.end()));
        // Each item is dated three days after the one before, starting three days after November
        // 1st.
        const double created = kNovemberFirst + static_cast<double>(pk) * 3 * kDay;
        // Every asset, the film too, is listed at 64 by 48 and as entity 3.
        Row row = {{"Z_PK", pk},
                   {"Z_ENT", 3},
                   {"Z_OPT", 2},
                   {"ZKIND", item.kind},
                   {"ZKINDSUBTYPE", 0},
                   {"ZSAVEDASSETTYPE", 3},
                   {"ZTRASHEDSTATE", item.trashed ? 1 : 0},
                   {"ZWIDTH", 64},
                   {"ZHEIGHT", 48},
                   {"ZDATECREATED", created},
                   {"ZMODIFICATIONDATE", created + 30},
                   {"ZDIRECTORY", "DCIM/100APPLE"},
                   {"ZFILENAME", item.name},
                   {"ZUNIFORMTYPEIDENTIFIER", item.type},
                   {"ZUUID", random.uuid()}};
        // A trashed photo went to "Recently Deleted" ten days after it was taken.
        if (item.trashed) row.emplace_back("ZTRASHEDDATE", created + 10 * kDay);
        db.insert("ZASSET", row);
        // The additional attributes row shares the asset's key and names it in ZASSET.
        db.insert("ZADDITIONALASSETATTRIBUTES",
                  {{"Z_PK", pk}, {"Z_ENT", 1}, {"Z_OPT", 1}, {"ZASSET", pk}, {"ZORIGINALFILENAME", item.name}});
        // By default this counts 5 photos and 1 video, of which 4 are HEIC and 1 is trashed.
        if (item.kind == 1)
            ++contents.videos;
        else
            ++contents.photos;
        contents.trashedPhotos += item.trashed ? 1 : 0;
        contents.heicPhotos += std::string_view(item.type) == "public.heic" ? 1 : 0;
    }
    db.close();

    // Extra pictures are files only, not library rows, named from IMG_1000 in 101APPLE; they are
    // drawn after every other value, so their count changes nothing else in the backup.
    for (int i = 0; i < options.extraPhotos; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "Media/DCIM/101APPLE/IMG_%04d.JPG", 1000 + i);
        const auto bytes = DemoJpeg(16, 16, random.next());
        backup.addFile(kCameraRoll, name, Bytes(bytes.begin(), bytes.end()));
    }
}

}  // namespace

DemoBackupContents detail::WriteModernBackup(const std::filesystem::path& folder, const DemoBackupOptions& options) {
    // One generator for the whole backup, seeded with options.seed plus 18, so the same options
    // give the same backup.
    Random random(options.seed + 18);
    // The sharded layout puts each file in the two-digit sub-folders, as Manifest.db lists them.
    BackupBuilder backup(folder, testsupport::BackupLayout::Sharded);
    DemoBackupContents contents;
    contents.folder = folder;

    // The device, iOS version and phone data the backup's property lists carry.
    testsupport::DeviceDetails details;
    details.deviceName = "Demo iPhone 15";
    details.displayName = "Demo iPhone 15";
    details.serialNumber = "G7QDEMO18XYZ";
    details.productType = "iPhone15,4";
    details.uniqueIdentifier = "00008120-001A2B3C4D5E6F70";
    details.productVersion = "18.1";
    details.buildVersion = "22B83";
    details.phoneNumber = "+49 176 00018018";
    details.iccid = "8949020000018181818";
    details.backupDate = std::chrono::sys_seconds(std::chrono::seconds(1733047200));  // 2024-12-01 10:00 UTC
    // What the computer keeps of the installed applications.
    details.applications = {
        {"net.whatsapp.WhatsApp", "24.22.79", "WhatsApp Messenger", "WhatsApp Inc.", "24.22.79",
         std::chrono::sys_seconds(std::chrono::seconds(1420070400))},
        {"com.example.trailrunner", "3107", "Trail Runner", "Example Outdoor GmbH", "7.4.1",
         std::chrono::sys_seconds(std::chrono::seconds(1711965600))},
        {"com.example.kyotoguide", "88", "Kyoto Guide", "Example Travel KK", "2.3",
         std::chrono::sys_seconds(std::chrono::seconds(1730455200))},
        {"com.example.widgetnotes", "12", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    // The property lists are written before any database or file.
    backup.writePlists(details);
    // The device name was set just above, so it holds a value here.
    contents.deviceName = *details.deviceName;

    // These seven writers draw from the shared generator in this order: changing their order, or
    // the draws of one, changes every value written after it. Accounts, maps and text replacements
    // draw nothing.
    WriteAddressBook(backup, options, random, contents);
    WriteMessages(backup, options, random, contents);
    WriteCalls(backup, options, random, contents);
    WriteNotes(backup, options, random, contents);
    WriteCalendar(backup, options, random, contents);
    WriteSafari(backup, options, random, contents);
    WritePhotos(backup, options, random, contents);
    WriteAccounts(backup);
    WriteMapSearches(backup);
    WriteTextReplacements(backup);
    // The file list of iOS 10 and later.
    backup.writeManifestDb();
    return contents;
}

}  // namespace demo
