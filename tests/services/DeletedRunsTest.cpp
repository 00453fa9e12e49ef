// Runs of rows deleted together, in every data type the signature engine carves: the freed
// cells merge into one freeblock, and each cell's first four bytes hold the head the block had
// when that cell was freed (its link and its size, which grows with every freed neighbour).
// Every row of such a block comes back, whatever its head reads.

#include "CalendarCallsNotesWhatsAppSupport.h"
#include "carving/AbstractSqLiteRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

using othertest::AppSignatures;
using othertest::DeletedRows;
using testsupport::FixtureDatabase;
using testsupport::Row;

// Every text of every record the engine carves with the patterns of one signature.
class TextsRecoverer : public AbstractSqLiteRecovery {
public:
    std::set<std::string> texts;

protected:
    void FillModel(std::int64_t, const ColumnValue& value, const TablePattern&) override {
        if (value.isText()) current_.push_back(*value.text());
    }
    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }
    void addRecoveredObject() override {
        texts.insert(current_.begin(), current_.end());
        current_.clear();
    }
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override {
        current_.clear();
        return AbstractSqLiteRecovery::GetNewRecoveryObject();
    }

private:
    std::vector<std::string> current_;
};

// 2016-01-15 08:30:00 UTC, in Unix seconds and in seconds since 2001.
constexpr std::int64_t kUnixTime = 1452846600;
constexpr double kAppleTime = 474539400.5;

// The text that names row n of a case; "typical" rows carry the values a phone usually fills.
using RowMaker = Row (*)(const std::string& marker, int n, bool typical);

Row OlderCall(const std::string& marker, int n, bool typical, bool answered) {
    Row row = {{"address", marker},       {"date", kUnixTime + 3600 * n},
               {"duration", 30 + n % 90}, {"flags", n % 2 == 0 ? 4 : 5},
               {"id", -1},                {"country_code", "262"},
               {"network_code", "01"},    {"read", 1},
               {"assisted", 0}};
    if (typical) row.emplace_back("originalAddress", marker);
    if (typical && n % 3 == 0) row.emplace_back("name", "Anna Schmidt");
    if (answered) row.emplace_back("answered", 1);
    return row;
}

const struct RunCase {
    const char* label;
    const char* schema;
    const char* table;
    // The signature whose patterns carve the table.
    const char* domain;
    const char* database;
    const char* signatureTable;
    RowMaker row;
} kCases[] = {
    {"calls of iOS 7", "call_history-ios7.sql", "call", "HomeDomain", "CallHistory.storedata",
     "zcallrecord",
     [](const std::string& marker, int n, bool typical) {
         return OlderCall(marker, n, typical, true);
     }},
    {"calls of iOS 4 to 6", "call_history-ios4.sql", "call", "HomeDomain",
     "CallHistory.storedata", "zcallrecord",
     [](const std::string& marker, int n, bool typical) {
         return OlderCall(marker, n, typical, false);
     }},
    {"call store of iOS 8", "callhistory-storedata-ios8.sql", "ZCALLRECORD", "HomeDomain",
     "CallHistory.storedata", "zcallrecord",
     [](const std::string& marker, int n, bool typical) {
         Row row = {{"Z_ENT", 2},
                    {"Z_OPT", 1},
                    {"ZANSWERED", 1},
                    {"ZCALLTYPE", 1},
                    {"ZFACE_TIME_DATA", 0},
                    {"ZNUMBER_AVAILABILITY", 0},
                    {"ZORIGINATED", n % 2},
                    {"ZREAD", 1},
                    {"ZDATE", kAppleTime + 3600.0 * n},
                    {"ZDURATION", 12.5 + n},
                    {"ZADDRESS", marker}};
         if (typical) {
             row.emplace_back("ZISO_COUNTRY_CODE", "de");
             row.emplace_back("ZLOCATION", "Deutschland");
             row.emplace_back("ZUNIQUE_ID",
                              "E621E1F8-C36C-495A-93FC-0C247A3E" + std::to_string(1000 + n));
         }
         return row;
     }},
    {"calendar events", "calendar.sql", "CalendarItem", "HomeDomain", "Calendar.sqlite",
     "CalendarItem",
     [](const std::string& marker, int n, bool typical) {
         const double start = kAppleTime + 86400.0 * n;
         Row row = {{"summary", marker},          {"start_date", start},
                    {"start_tz", "Europe/Berlin"}, {"end_date", start + 5400.0},
                    {"all_day", 0},               {"calendar_id", 1},
                    {"orig_item_id", 0},          {"orig_date", 0.0},
                    {"status", 0},                {"availability", 0},
                    {"privacy_level", 0},         {"last_modified", start - 1000.5},
                    {"sequence_num", 0},          {"birthday_id", -1},
                    {"hidden", 0},                {"has_recurrences", 0},
                    {"has_attendees", 0},         {"entity_type", 2}};
         if (typical) {
             const std::string id = "5F3A2C1B-7D4E-4A9B-8C6D-" + std::to_string(200000000000 + n);
             row.emplace_back("unique_identifier", id);
             row.emplace_back("UUID", id);
             row.emplace_back("description", "Bitte Unterlagen mitbringen");
         }
         return row;
     }},
    {"notes", "notes-ios7.sql", "ZNOTE", "HomeDomain", "notes.sqlite", "ZNOTE",
     [](const std::string& marker, int n, bool typical) {
         const double created = kAppleTime + 3600.0 * n;
         Row row = {{"Z_ENT", 2},
                    {"Z_OPT", 1},
                    {"ZCONTAINSCJK", 0},
                    {"ZCONTENTTYPE", 0},
                    {"ZDELETEDFLAG", 0},
                    {"ZEXTERNALFLAGS", 0},
                    {"ZEXTERNALSEQUENCENUMBER", 0},
                    {"ZEXTERNALSERVERINTID", -1},
                    {"ZINTEGERID", 1000 + n},
                    {"ZISBOOKKEEPINGENTRY", 0},
                    {"ZBODY", n},
                    {"ZSTORE", 1},
                    {"ZCREATIONDATE", created},
                    {"ZMODIFICATIONDATE", created + 60.5},
                    {"ZTITLE", marker}};
         if (typical) {
             row.emplace_back("ZGUID",
                              "6B1D3F5E-2C4A-4E8B-9D7F-" + std::to_string(100000000000 + n));
             row.emplace_back("ZSUMMARY", "Milch, Brot, Käse und Äpfel");
         }
         return row;
     }},
    {"WhatsApp messages", "whatsapp-chatstorage.sql", "ZWAMESSAGE", "net.whatsapp.WhatsApp",
     "ChatStorage.sqlite", "ZWAMESSAGE",
     [](const std::string& marker, int n, bool typical) {
         const double at = kAppleTime + 60.0 * n;
         Row row = {{"Z_ENT", 9},
                    {"Z_OPT", 2},
                    {"ZISFROMME", 1},
                    {"ZMESSAGESTATUS", 8},
                    {"ZMESSAGETYPE", 0},
                    {"ZSORT", n},
                    {"ZCHATSESSION", 1},
                    {"ZMESSAGEDATE", at},
                    {"ZSENTDATE", at},
                    {"ZSTANZAID", "3EB0" + std::to_string(7100000000 + n)},
                    {"ZTEXT", marker}};
         if (typical) row.emplace_back("ZTOJID", "4915123456789@s.whatsapp.net");
         return row;
     }},
    {"contacts", "addressbook.sql", "ABPerson", "HomeDomain", "AddressBook.sqlite", "ABPerson",
     [](const std::string& marker, int n, bool typical) {
         Row row = {{"First", marker},
                    {"Last", "Müller"},
                    {"Kind", 0},
                    {"CreationDate", std::int64_t{461635200} + n},
                    {"ModificationDate", std::int64_t{461635200} + n},
                    {"StoreID", 0},
                    {"guid", "2A4C6E80-1B3D-4F5A-8C7E-" + std::to_string(300000000000 + n)}};
         if (typical) {
             row.emplace_back("Organization", "Stadtwerke Köln");
             row.emplace_back("FirstSort", marker);
             row.emplace_back("LastSort", "Müller");
         }
         return row;
     }},
    {"messages of iOS 6 on", "sms-ios9.sql", "message", "HomeDomain", "sms.db", "MESSAGE",
     [](const std::string& marker, int n, bool typical) {
         Row row = {{"guid", "8D1C5B2A-3E4F-4A6B-9C7D-" + std::to_string(400000000000 + n)},
                    {"text", marker},
                    {"handle_id", 1},
                    {"service", "SMS"},
                    {"date", std::int64_t{474539400} + 60 * n},
                    {"is_from_me", n % 2}};
         if (typical) {
             row.emplace_back("account", "p:+4915112345678");
             row.emplace_back("account_guid", "9A759780-D257-4EE0-9605-17BC4EA58DDF");
             row.emplace_back("date_read", std::int64_t{474539460} + 60 * n);
             row.emplace_back("date_delivered", std::int64_t{474539402} + 60 * n);
         }
         return row;
     }},
    {"messages of iOS 4", "sms-ios4.sql", "message", "HomeDomain", "sms.db", "MESSAGE",
     [](const std::string& marker, int n, bool typical) {
         Row row = {{"address", "+4915112345678"},
                    {"date", kUnixTime + 60 * n},
                    {"text", marker},
                    {"flags", n % 2 == 0 ? 2 : 3},
                    {"replace", 0},
                    {"group_id", 1},
                    {"association_id", 0},
                    {"height", 0},
                    {"UIFlags", 0},
                    {"version", 0},
                    {"read", 1}};
         if (typical) row.emplace_back("country", "de");
         return row;
     }},
};

class DeletedRuns : public ::testing::TestWithParam<RunCase> {};

// Runs of 1 to 16 rows, each deleted with one statement and kept apart from the next by a live
// row, in short rows (under 128 bytes, whose head covers the record's first serial type) and in
// rows of typical length.
TEST_P(DeletedRuns, EveryRowOfARunComesBack) {
    const RunCase& c = GetParam();
    for (const bool typical : {false, true}) {
        SCOPED_TRACE(typical ? "typical rows" : "short rows");
        testsupport::TempDir dir;
        auto db = FixtureDatabase::FromSchema(dir / "runs.db", c.schema);
        DeletedRows written;
        std::vector<std::pair<std::int64_t, std::int64_t>> runs;
        int n = 0;
        for (int length = 1; length <= 16; ++length) {
            std::int64_t first = 0, last = 0;
            for (int k = 0; k < length; ++k) {
                const std::string marker =
                    "Run " + std::to_string(length) + "." + std::to_string(k);
                last = db.insert(c.table, c.row(marker, ++n, typical));
                if (k == 0) first = last;
                written.remember(db.handle(), c.table, last);
            }
            runs.emplace_back(first, last);
            db.insert(c.table, c.row("Kept " + std::to_string(length), ++n, typical));
        }
        for (const auto& [first, last] : runs)
            db.deleteWhere(c.table, "ROWID BETWEEN " + std::to_string(first) + " AND " +
                                        std::to_string(last));
        db.close();

        // The rows the file still holds whole: pages left underfull are balanced with their
        // neighbours, and the free space of a page built anew is gone.
        const auto left = written.recoverable(db.path());
        ASSERT_GE(left.size() * 5, written.size() * 2);
        TextsRecoverer engine;
        ASSERT_TRUE(engine.setPatternsFromSignature(c.domain, c.database, c.signatureTable,
                                                    AppSignatures().get()));
        engine.DoRecoveryPath(db.path().string());
        std::vector<std::string> missed;
        for (const auto rowId : left) {
            // Row ids count the kept rows too: row n is the n-th inserted.
            const int run = [&] {
                for (std::size_t r = 0; r < runs.size(); ++r)
                    if (rowId >= runs[r].first && rowId <= runs[r].second) return static_cast<int>(r);
                return -1;
            }();
            ASSERT_GE(run, 0);
            const std::string marker = "Run " + std::to_string(run + 1) + "." +
                                       std::to_string(rowId - runs[static_cast<std::size_t>(run)].first);
            if (engine.texts.count(marker) == 0) missed.push_back(marker);
        }
        EXPECT_TRUE(missed.empty()) << missed.size() << " of " << left.size() << " missed, first "
                                    << (missed.empty() ? "" : missed.front());
    }
}

// Rows deleted one statement each, oldest first: each freed cell lies just below the block freed
// before it and absorbs it, so every row of the run lies under a head, the block's own or a stale
// one; when the page's last row goes, the page is reset and its rows lie in its unallocated area
// under their stale heads. Every row deleted comes back.
TEST_P(DeletedRuns, RowsDeletedOneByOneOldestFirstComeBack) {
    const RunCase& c = GetParam();
    const struct {
        int first;
        int last;
    } kRuns[] = {{3, 6}, {1, 8}};
    for (const bool typical : {false, true})
        for (const auto& run : kRuns) {
            SCOPED_TRACE(std::string(typical ? "typical rows " : "short rows ") +
                         std::to_string(run.first) + " to " + std::to_string(run.last));
            testsupport::TempDir dir;
            auto db = FixtureDatabase::FromSchema(dir / "oldest.db", c.schema);
            std::vector<std::int64_t> ids;
            for (int n = 1; n <= 8; ++n)
                ids.push_back(db.insert(c.table, c.row("Row " + std::to_string(n), n, typical)));
            for (int n = run.first; n <= run.last; ++n)
                db.deleteRow(c.table, ids[static_cast<std::size_t>(n - 1)]);
            db.close();

            TextsRecoverer engine;
            ASSERT_TRUE(engine.setPatternsFromSignature(c.domain, c.database, c.signatureTable,
                                                        AppSignatures().get()));
            engine.DoRecoveryPath(db.path().string());
            std::vector<std::string> missed;
            for (int n = run.first; n <= run.last; ++n)
                if (engine.texts.count("Row " + std::to_string(n)) == 0)
                    missed.push_back("Row " + std::to_string(n));
            EXPECT_TRUE(missed.empty()) << missed.size() << " of " << run.last - run.first + 1
                                        << " missed, first " << (missed.empty() ? "" : missed.front());
        }
}

// A row longer than a page keeps the start of its payload on its leaf and the rest on a chain
// of overflow pages, which go to the freelist when the row is deleted. A freelist leaf keeps its
// bytes, so the deleted row comes back whole from its leaf part and its chain. The first page
// freed into an empty freelist becomes its trunk, whose first bytes the freelist takes over:
// the chain breaks there, and the row's text is cut where its own bytes end.
TEST_P(DeletedRuns, RowsThatSpillIntoOverflowPagesComeBack) {
    const RunCase& c = GetParam();
    const auto longText = [](int n, std::size_t length) {
        std::string text = "Long " + std::to_string(n) + ":";
        for (int k = 0; text.size() < length; ++k) text += " word" + std::to_string(k % 97);
        text.resize(length);
        return text;
    };
    for (const bool trunkBefore : {true, false}) {
        SCOPED_TRACE(trunkBefore ? "the freelist had a trunk" : "the freelist was empty");
        testsupport::TempDir dir;
        auto db = FixtureDatabase::FromSchema(dir / "long.db", c.schema);
        db.exec("CREATE TABLE spare (body TEXT)");
        db.exec("INSERT INTO spare VALUES (printf('%.*c', 9000, 'x'))");
        std::vector<std::int64_t> ids;
        std::vector<std::string> texts;
        for (int n = 1; n <= 5; ++n) {
            texts.push_back(n % 2 == 0 ? longText(n, n == 2 ? 1900 : 4000) : "Short " + std::to_string(n));
            ids.push_back(db.insert(c.table, c.row(texts.back(), n, true)));
        }
        if (trunkBefore) db.exec("DELETE FROM spare");
        db.deleteRow(c.table, ids[1]);
        db.deleteRow(c.table, ids[3]);
        db.close();

        TextsRecoverer engine;
        ASSERT_TRUE(engine.setPatternsFromSignature(c.domain, c.database, c.signatureTable,
                                                    AppSignatures().get()));
        engine.DoRecoveryPath(db.path().string());
        for (const std::size_t k : {1u, 3u}) {
            SCOPED_TRACE(texts[k].size());
            if (trunkBefore) {
                EXPECT_EQ(engine.texts.count(texts[k]), 1u);
                continue;
            }
            // The row freed first lost its chain to the trunk: a part of its text from its
            // start, no byte of another's.
            const auto found = std::find_if(engine.texts.begin(), engine.texts.end(),
                                            [&](const std::string& text) {
                                                return text.size() >= 200 &&
                                                       texts[k].compare(0, text.size(), text) == 0;
                                            });
            EXPECT_NE(found, engine.texts.end());
        }
    }
}

// A deleted row's overflow page that a later row took for its own (the freed page was the
// freelist's only page, so the next page asked for is that one) holds the live row's bytes now:
// the deleted row keeps at most its own bytes, and no carved text holds a byte of the live row.
TEST_P(DeletedRuns, AnOverflowPageALiveRowTookOverGivesNoneOfItsBytes) {
    const RunCase& c = GetParam();
    const auto longText = [](const std::string& word, int n) {
        std::string text = word + " " + std::to_string(n) + ":";
        for (int k = 0; text.size() < 4450; ++k) text += " " + word + std::to_string(k % 89);
        return text;
    };
    testsupport::TempDir dir;
    auto db = FixtureDatabase::FromSchema(dir / "taken.db", c.schema);
    db.exec("PRAGMA secure_delete=OFF");
    std::vector<std::int64_t> ids;
    for (int n = 1; n <= 8; ++n) ids.push_back(db.insert(c.table, c.row(longText("Alt", n), n, true)));
    db.deleteRow(c.table, ids[2]);
    const std::string live = longText("Neu", 9);
    db.insert(c.table, c.row(live, 9, true));
    db.close();

    TextsRecoverer engine;
    ASSERT_TRUE(engine.setPatternsFromSignature(c.domain, c.database, c.signatureTable,
                                                AppSignatures().get()));
    engine.DoRecoveryPath(db.path().string());
    const std::string deleted = longText("Alt", 3);
    for (const auto& text : engine.texts) {
        EXPECT_EQ(text.find("Neu"), std::string::npos) << text.size() << " bytes: " << text.substr(0, 40);
        if (text.rfind("Alt 3:", 0) == 0) {
            EXPECT_EQ(deleted.compare(0, text.size(), text), 0) << text.size() << " bytes";
        }
    }
}

// A file that keeps its texts in UTF-16 (its header says which byte order): runs of rows
// deleted side by side come back with their texts as the texts they are, never as the raw
// bytes of their code units. A row is owed when its marker's UTF-16 bytes still lie in the file.
TEST_P(DeletedRuns, TextsOfAUtf16FileComeBackAsText) {
    const RunCase& c = GetParam();
    for (const char* encoding : {"UTF-16le", "UTF-16be"}) {
        SCOPED_TRACE(encoding);
        const bool littleEndian = encoding == std::string("UTF-16le");
        testsupport::TempDir dir;
        testsupport::DatabaseOptions options;
        options.textEncoding = encoding;
        auto db = FixtureDatabase::FromSchema(dir / "wide.db", c.schema, options);
        db.exec("PRAGMA secure_delete=OFF");
        std::vector<std::string> markers;
        for (int n = 1; n <= 12; ++n) {
            markers.push_back("Zeile " + std::to_string(n) + " grün");
            db.insert(c.table, c.row(markers.back(), n, true));
        }
        db.deleteWhere(c.table, "ROWID BETWEEN 3 AND 7");
        db.deleteWhere(c.table, "ROWID BETWEEN 10 AND 11");
        db.close();

        const Bytes file = testsupport::FileBytes(db.path());
        const auto wide = [&](const std::string& text) {
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i) {
                std::uint32_t code = static_cast<unsigned char>(text[i]);
                if (code >= 0xC0) {  // the two-byte letters of the markers
                    code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
                }
                const char high = static_cast<char>(code >> 8), low = static_cast<char>(code);
                out += littleEndian ? std::string{low, high} : std::string{high, low};
            }
            return out;
        };
        TextsRecoverer engine;
        ASSERT_TRUE(engine.setPatternsFromSignature(c.domain, c.database, c.signatureTable,
                                                    AppSignatures().get()));
        engine.DoRecoveryPath(db.path().string());
        int owed = 0;
        for (int n : {3, 4, 5, 6, 7, 10, 11}) {
            const std::string& marker = markers[static_cast<std::size_t>(n - 1)];
            const std::string text = wide(marker);
            const Bytes bytes(text.begin(), text.end());
            if (std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) == file.end())
                continue;
            ++owed;
            EXPECT_EQ(engine.texts.count(marker), 1u) << marker;
        }
        EXPECT_GE(owed, 5);
        // No text is handed over as the bytes of its code units.
        for (const auto& text : engine.texts)
            EXPECT_EQ(text.find('\0'), std::string::npos) << text.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDataType, DeletedRuns, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase>& param) {
                             std::string name;
                             for (const char* p = param.param.label; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
