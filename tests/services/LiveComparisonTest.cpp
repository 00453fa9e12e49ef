// Each recoverer's comparison of records with the live rows of its database: the records no live
// row matches are kept in RecoveredFiltered, in order; the others, and records without the
// values compared, are not.

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "common/DateUtils.h"
#include "records/Appointment.h"
#include "records/CallHistory.h"
#include "records/Contact.h"
#include "records/Note.h"
#include "records/WhatsAppMessage.h"
#include "services/CalendarRecoverers.h"
#include "services/CallHistoryRecoverers.h"
#include "services/LiveKeySet.h"
#include "services/ContactRecoverers.h"
#include "services/NoteRecoverers.h"
#include "services/WhatsAppRecoverer.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::ContextFor;
using testsupport::FixtureDatabase;
using testsupport::TempDir;

namespace {

// Builds a record of the given kind and lets the caller's lambda set its fields. It returns the
// record as a baseRecoveryObject pointer so that records of different kinds, such as a Note among
// contacts, can share one list.
template <class Record, class Fill>
std::shared_ptr<baseRecoveryObject> Make(Fill fill) {
    auto record = std::make_shared<Record>();
    fill(*record);
    return record;
}

// Which of the given records the recoverer kept, by their position in the list.
std::vector<int> KeptPositions(const AbstractSqLiteRecovery& recoverer,
                               const std::vector<std::shared_ptr<baseRecoveryObject>>& records) {
    // Maps each kept record back to its index by pointer identity, not by value. The indices
    // follow the order of RecoveredFiltered, so the expected vectors also check that kept records
    // stay in their given order.
    std::vector<int> kept;
    for (const auto& record : recoverer.RecoveredFiltered())
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i] == record) kept.push_back(static_cast<int>(i));
    return kept;
}

class LiveComparison : public othertest::RecoveryTest {
protected:
    TempDir dir;
    // Builds a fresh scan context from the fixture's record each time it is called, so each
    // recoverer gets its own.
    ScanContext context() { return ContextFor(record); }

    template <class Recoverer>
    std::vector<int> Compare(Recoverer& recoverer, const std::filesystem::path& path,
                             const std::vector<std::shared_ptr<baseRecoveryObject>>& records) {
        // The records must be handed over first: filterMessages compares exactly these records
        // with the live rows of the file at path, and the kept ones are then read back from
        // RecoveredFiltered.
        recoverer.setRecoveredData(records);
        recoverer.filterMessages(path.string());
        return KeptPositions(recoverer, records);
    }
};

}  // namespace

TEST_F(LiveComparison, ContactsByNames) {
    const auto path = dir / "AddressBook.sqlitedb";
    auto db = FixtureDatabase::FromSchema(path, "addressbook.sql");
    // Carl is live only in ABPerson, with a NULL last name. The full-text search table holds only
    // Anna Berg, with middle name 'M'.
    db.exec("INSERT INTO ABPerson (ROWID, First, Last, guid) VALUES (1, 'Anna', 'Berg', 'g1');"
            "INSERT INTO ABPerson (ROWID, First, Last, guid) VALUES (2, 'Carl', NULL, 'g2');"
            "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c2Middle) "
            "VALUES (1, 'Anna', 'Berg', 'M');");
    db.close();
    const auto person = [](OptString first, OptString last, OptString middle = std::nullopt) {
        return Make<Contact>([&](Contact& c) {
            c.setFirstName(first);
            c.setLastName(last);
            c.setMiddleName(middle);
        });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> records = {
        person("Anna", "Berg", "M"),                     // 0: live in both tables
        person("Carl", std::nullopt),                    // 1: a live person without last name
        person("Dora", "Ernst"),                         // 2: not live
        person(std::nullopt, std::nullopt, "Middle"),    // 3: no first or last name
        person("Anna", "Berg"),                          // 4: the search row has a middle name
        Make<Note>([](Note&) {}),                        // 5: not a contact
    };
    ContactsSQLiteRecovery persons(context());
    // Matching on first and last name against ABPerson drops records 0 and 4, whose names are
    // live, and record 1, where an absent last name matches the NULL one. Record 3 has no names
    // and record 5 is no contact, so neither is kept. Only 2 remains.
    EXPECT_EQ(Compare(persons, path, records), (std::vector<int>{2}));
    ContactSearchsSQLiteRecovery search(context());
    // The search table also compares the middle name. So 4, with no middle name, fails to match
    // 'M' and is kept, and 1 is kept because Carl has no search row.
    EXPECT_EQ(Compare(search, path, records), (std::vector<int>{1, 2, 4}));
    ContactSearchsSQLiteRecovery missing(context());
    // A database file that does not exist keeps none of the records; it does not keep all of them.
    EXPECT_TRUE(Compare(missing, dir / "none.sqlitedb", records).empty());
}

TEST_F(LiveComparison, NotesBySummaryAndTitleAndBodiesByContent) {
    const auto path = dir / "notes.sqlite";
    auto db = FixtureDatabase::FromSchema(path, "notes-ios7.sql");
    db.exec("INSERT INTO ZNOTEBODY (Z_PK, ZOWNER, ZCONTENT) VALUES (1, 1, '<p>live</p>');"
            "INSERT INTO ZNOTE (Z_PK, ZBODY, ZSUMMARY, ZTITLE) VALUES (1, 1, 'Sum', 'Title');"
            "INSERT INTO ZNOTE (Z_PK, ZBODY, ZSUMMARY, ZTITLE) VALUES (2, 1, '', 'Bare');");
    db.close();
    const auto note = [](OptString summary, OptString title) {
        return Make<Note>([&](Note& n) {
            n.setSummary(summary);
            n.setTitle(title);
        });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> notes = {
        note("Sum", "Title"),             // 0: live
        note(std::nullopt, "Bare"),       // 1: live with an empty summary
        note("Sum", std::nullopt),        // 2: no live note without a title
        note("Other", "Title"),           // 3: not live
    };
    NotesSQLiteRecovery notesRecovery(context());
    // Record 1's absent summary matches the live empty string, so it is dropped. Record 2 is kept
    // because no live note lacks a title, and record 3 because its summary differs.
    EXPECT_EQ(Compare(notesRecovery, path, notes), (std::vector<int>{2, 3}));

    const auto body = [](OptString content) {
        return Make<NoteBody>([&](NoteBody& b) { b.setContent(content); });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> bodies = {
        body("<p>live</p>"), body("<p>gone</p>"), body(std::nullopt)};
    NoteBodiesSQLiteRecovery older(context());
    // Both body recoverers compare content and keep the same positions: the gone body and the one
    // without content.
    EXPECT_EQ(Compare(older, path, bodies), (std::vector<int>{1, 2}));
    NoteBodiesIOS9SQLiteRecovery newer(context());
    EXPECT_EQ(Compare(newer, path, bodies), (std::vector<int>{1, 2}));
}

TEST_F(LiveComparison, CallsByPartyTimeAndDuration) {
    const auto older = dir / "call_history.db";
    auto db = FixtureDatabase::FromSchema(older, "call_history-ios4.sql");
    db.exec("INSERT INTO call (ROWID, address, date, duration, flags, id) "
            "VALUES (1, '+4930123', 1400000000, 65, 4, -1);");
    db.close();
    const auto call = [](const char* address, double date, std::int64_t duration) {
        return Make<CallHistory>([&](CallHistory& c) {
            c.setAddress(std::string(address));
            c.setOriginalDate(date);
            c.setDuration(duration);
        });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> olderCalls = {
        call("+4930123", 1400000000, 65),  // 0: live
        call("+4930123", 1400000000, 66),  // 1: another duration
        call("+4930999", 1400000000, 65),  // 2: another party
    };
    CallHistorySQLiteRecovery olderRecovery(context());
    // Older calls match on address, date and duration together, so changing either the duration or
    // the party is enough to keep a record.
    EXPECT_EQ(Compare(olderRecovery, older, olderCalls), (std::vector<int>{1, 2}));

    const auto newer = dir / "CallHistory.storedata";
    auto store = FixtureDatabase::FromSchema(newer, "callhistory-storedata-ios8.sql");
    store.exec("INSERT INTO ZCALLRECORD (Z_PK, ZADDRESS, ZDATE, ZDURATION) "
               "VALUES (1, '+4930123', 450000000.5, 12.0);");
    store.close();
    const std::vector<std::shared_ptr<baseRecoveryObject>> newerCalls = {
        call("+4930123", 450000000.5, 12),  // 0: live
        call("+4930123", 450000001.5, 12),  // 1: another time
    };
    CallHistoryIos8Recovery newerRecovery(context());
    // The live date 450000000.5 must match exactly, so a record one second later is kept. The
    // stored REAL duration 12.0 matches the integer 12.
    EXPECT_EQ(Compare(newerRecovery, newer, newerCalls), (std::vector<int>{1}));
    // The older table's statement does not fit the newer store: nothing there is live.
    CallHistorySQLiteRecovery wrongStore(context());
    // Run on the newer store, the older recoverer finds no live rows. Every record is therefore
    // kept.
    EXPECT_EQ(Compare(wrongStore, newer, newerCalls), (std::vector<int>{0, 1}));
}

TEST_F(LiveComparison, EventsByTitleAndStart) {
    const auto path = dir / "Calendar.sqlitedb";
    auto db = FixtureDatabase::FromSchema(path, "calendar.sql");
    db.exec("INSERT INTO CalendarItem (ROWID, summary, start_date) VALUES (1, 'Dentist', 500000000);"
            "INSERT INTO CalendarItem (ROWID, summary, start_date) VALUES (2, 'Open', NULL);");
    db.close();
    const auto event = [](OptString summary, std::optional<double> start) {
        return Make<Appointment>([&](Appointment& a) {
            a.setSummary(summary);
            // Start times go through DateUtils::DoubleToIOSDateTime, so an absent start is
            // compared as the result of converting nullopt.
            a.setStartTime(DateUtils::DoubleToIOSDateTime(start));
        });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> events = {
        event("Dentist", 500000000.0),   // 0: live
        event("Dentist", 500003600.0),   // 1: another start
        event("Open", std::nullopt),     // 2: live without a start
        event("", 500000000.0),          // 3: no title
        event("Lunch", std::nullopt),    // 4: not live
    };
    AppointmentsSQLiteRecovery recovery(context());
    // Record 2 has no start and matches the live row whose start_date is NULL, so it is dropped.
    // Record 3 has an empty title and is not kept either.
    EXPECT_EQ(Compare(recovery, path, events), (std::vector<int>{1, 4}));
}

TEST_F(LiveComparison, WhatsAppMessagesByPartnerTextTimeAndStanza) {
    const auto path = dir / "ChatStorage.sqlite";
    auto db = FixtureDatabase::FromSchema(path, "whatsapp-chatstorage.sql");
    db.exec("INSERT INTO ZWAMESSAGE (Z_PK, ZFROMJID, ZTOJID, ZTEXT, ZMESSAGEDATE, ZSTANZAID) "
            "VALUES (1, '4915@s.whatsapp.net', NULL, 'Hallo', 500000000.25, 'ABC-1');");
    db.close();
    const auto message = [](OptString from, OptString to, OptString text, double date,
                            OptString stanza) {
        return Make<WhatsAppMessage>([&](WhatsAppMessage& m) {
            m.setZFromJid(from);
            m.setZToJid(to);
            m.setZText(text);
            m.setOriginalDate(date);
            m.setZStandZAid(stanza);
        });
    };
    const std::vector<std::shared_ptr<baseRecoveryObject>> messages = {
        message("4915@s.whatsapp.net", std::nullopt, "Hallo", 500000000.25, "ABC-1"),  // live
        message("4915@s.whatsapp.net", "me", "Hallo", 500000000.25, "ABC-1"),  // live sender
        message("me", "4915@s.whatsapp.net", "Hallo", 500000000.25, "ABC-1"),  // kept: sent
        message("4915@s.whatsapp.net", std::nullopt, "Hallo", 500000000.25, "ABC-2"),  // kept
        message("4915@s.whatsapp.net", std::nullopt, "", 500000000.25, "ABC-1"),  // no text
    };
    WhatsAppMessagesSQLiteRecovery recovery(context());
    // Records 0 and 1 share sender, text, time and stanza with the live row and are dropped,
    // although record 1 names a recipient that the live row lacks. Record 2 is kept because its
    // sender differs, and record 3 because its stanza does. Record 4 has empty text and is not
    // kept.
    EXPECT_EQ(Compare(recovery, path, messages), (std::vector<int>{2, 3}));
}

// The position a stanza id's last "-" gives, for the record being decoded.
TEST(WhatsAppVerifyData, LastHyphenOfTheStanzaIdLessEleven) {
    WhatsAppMessage message;
    message.setZStandZAid(std::string("3EB0-C431-1234567890AB-FF"));
    // In "3EB0-C431-1234567890AB-FF" the hyphens sit at indices 4, 9 and 22. The last one gives 22
    // - 11 = 11.
    EXPECT_EQ(WhatsAppMessagesSQLiteRecovery::verifyData("ZStandZAid", &message), 22 - 11);
    EXPECT_EQ(WhatsAppMessagesSQLiteRecovery::verifyData("ZText", &message), 0);
    message.setZStandZAid(std::string("3EB0C4311234"));
    // An id without a hyphen, an absent id, another field name and a null record all yield 0.
    EXPECT_EQ(WhatsAppMessagesSQLiteRecovery::verifyData("ZStandZAid", &message), 0);
    message.setZStandZAid(std::nullopt);
    EXPECT_EQ(WhatsAppMessagesSQLiteRecovery::verifyData("ZStandZAid", &message), 0);
    EXPECT_EQ(WhatsAppMessagesSQLiteRecovery::verifyData("ZStandZAid", nullptr), 0);
}

// The compact set of live keys finds exactly the texts put in: empty, binary, long ones (beyond a
// block) and near misses told apart, across the table's growth, and nothing once cleared.
TEST(LiveKeySet, FindsExactlyTheTextsPutIn) {
    LiveKeySet set;
    // The empty string and a single NUL byte must be different keys, so keys are compared by
    // length and bytes, not as C strings. The two long keys share a prefix of 'k's.
    std::vector<std::string> keys = {std::string(), std::string("\0", 1), "a", "ab",
                                     std::string(40000, 'k'), std::string(70000, 'k')};
    for (int i = 0; i < 5000; ++i) keys.push_back("key-" + std::to_string(i));
    // insert reports true for a new key and false for a duplicate. After these two loops, size
    // therefore counts each distinct key once.
    for (const std::string& key : keys) EXPECT_TRUE(set.insert(key));
    for (const std::string& key : keys) EXPECT_FALSE(set.insert(key));
    EXPECT_EQ(set.size(), keys.size());
    for (const std::string& key : keys) EXPECT_TRUE(set.contains(key)) << key.substr(0, 10);
    // Each near miss is a prefix, an extension or a neighbour of a key that was put in: "key-5000"
    // lies just past the inserted range, and the run of 39999 'k's is shorter than both long keys.
    for (const std::string& miss : {std::string("b"), std::string("ab "), std::string(39999, 'k'),
                                    std::string("key-5000"), std::string("key-00")})
        EXPECT_FALSE(set.contains(miss));
    // A moved set takes the keys along.
    LiveKeySet moved(std::move(set));
    EXPECT_TRUE(moved.contains("key-4999"));
    // Move-assigning back into the set that was moved from must bring all the keys back with it.
    set = std::move(moved);
    EXPECT_TRUE(set.contains(std::string(70000, 'k')));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains("a"));
    // After clear, a key that was present before counts as new again.
    EXPECT_TRUE(set.insert("a"));
    EXPECT_TRUE(set.contains("a"));
}
