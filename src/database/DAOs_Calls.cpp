// Call-history queries: the `call` table of iOS 7 and earlier, the ZCALLRECORD table of the
// call store from iOS 8 on.

#include "common/WorkPool.h"
#include "database/DAOs.h"
#include "database/PartnerNames.h"
#include "database/SqliteConnection.h"
#include "database/QueryDates.h"
#include "database/RowIdTexts.h"
#include "records/CallHistory.h"
#include "records/CallLog.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The text of a flags value of the older `call` table; none for a value outside the table
// (each reader has its own text for those).
std::optional<std::string> KnownCallType(std::int32_t flags) {
    switch (flags) {
        case 5:
            return "Outgoing Call";
        case 4:
        case 8:
        case 0x170004:
            return "Incoming Call";
        case 21:
        case 0x10001:
        case 0x10005:
        case 0x120005:
        case 0x170005:
        case 0x1B0005:
            return "Outgoing Cancelled";
        default:
            return std::nullopt;
    }
}

// How a call list counts its dates.
enum class CallDates { UnixSeconds, AppleSeconds };

// The layouts a call list has had, told apart by the table that holds the calls and the columns
// later releases added to it; the first layout the file has every column of is read. The call
// store (ZCALLRECORD, iOS 8 on) counts Apple seconds and lists FaceTime among the calls; the
// older `call` table counts Unix seconds and, from iOS 5 on, marks FaceTime calls by their
// `face_time_data`.
struct CallListLayout {
    const char* table;
    std::array<const char*, 3> columns;  // the columns a release added that this layout needs
    bool selectsColumns;                 // the statement reads those columns by name
    const char* select;
    const char* phoneCalls;     // the rest of the statement of the phone calls
    const char* faceTimeCalls;  // the rest of the FaceTime calls' statement; none where they
                                // are not kept apart
    const char* answered;       // the column of the answered mark
    CallDates dates;
};

constexpr const char* kCallStoreColumns =
    "SELECT rowid AS Z_PK, ZADDRESS as address, ZDATE as date, ZDURATION as duration, ZCALLTYPE as "
    "flags, ZISO_COUNTRY_CODE, ZORIGINATED";
constexpr const char* kCallStoreOrder = " FROM ZCALLRECORD order by ZDATE desc, rowid";

constexpr CallListLayout kCallListLayouts[] = {
    // From iOS 10 on the store names the service that carried the call, beside the name the
    // phone showed for it (a caller ID, a business, a FaceTime account) and the answered mark.
    {"ZCALLRECORD", {"ZANSWERED", "ZNAME", "ZSERVICE_PROVIDER"}, true, kCallStoreColumns, kCallStoreOrder,
     nullptr, "ZANSWERED", CallDates::AppleSeconds},
    {"ZCALLRECORD", {"ZANSWERED", "ZNAME", nullptr}, true, kCallStoreColumns, kCallStoreOrder, nullptr,
     "ZANSWERED", CallDates::AppleSeconds},
    {"ZCALLRECORD", {"ZANSWERED", nullptr, nullptr}, true, kCallStoreColumns, kCallStoreOrder, nullptr,
     "ZANSWERED", CallDates::AppleSeconds},
    {"ZCALLRECORD", {nullptr, nullptr, nullptr}, true, kCallStoreColumns, kCallStoreOrder, nullptr,
     "ZANSWERED", CallDates::AppleSeconds},
    {"call", {"face_time_data", nullptr, nullptr}, false, "SELECT * FROM call",
     " where face_time_data IS NULL", " where face_time_data IS NOT NULL", "answered",
     CallDates::UnixSeconds},
    // iOS 4: every row is a phone call.
    {"call", {nullptr, nullptr, nullptr}, false, "SELECT * FROM call", "", nullptr, "answered",
     CallDates::UnixSeconds},
};

// The statement of a layout's phone calls, or of its FaceTime calls kept apart; empty where the
// layout keeps none apart.
std::string CallStatement(const CallListLayout& layout, bool faceTime) {
    const char* rest = faceTime ? layout.faceTimeCalls : layout.phoneCalls;
    if (!rest) return {};
    std::string statement = layout.select;
    if (layout.selectsColumns)
        for (const char* column : layout.columns)
            if (column) statement.append(", ").append(column);
    return statement.append(rest);
}

bool NamesProvider(const CallListLayout& layout) {
    for (const char* column : layout.columns)
        if (column && std::string_view(column) == "ZSERVICE_PROVIDER") return true;
    return false;
}

// The layout of the file's call list; none for a file without one (missing, or not a call list).
const CallListLayout* CallListLayoutOf(const SqliteConnection& connection) {
    if (!connection.isOpen()) return nullptr;
    for (const CallListLayout& layout : kCallListLayouts) {
        if (!connection.hasTable(layout.table)) continue;
        bool complete = true;
        for (const char* column : layout.columns)
            if (column && !connection.hasColumn(layout.table, column)) complete = false;
        if (complete) return &layout;
    }
    return nullptr;
}

}  // namespace

RecordList<CallLog> DAOs::GetCallLogs() {
    return ReadCalls(false);
}

RecordList<CallLog> DAOs::GetFaceTimeCalls() {
    return ReadCalls(true);
}

RecordList<CallLog> DAOs::ReadCalls(bool faceTimeKeptApart) {
    if (!faceTimeKeptApart) state().CallLogRowIDs.set({});
    RecordList<CallLog> result;
    std::int32_t n = 1;
    // The address book is read beside the call rows, once the first row shows there is a call
    // to name; the calls are named, and listed, once both are read.
    std::optional<AddressBookNames> names;
    WorkPool::Job namesRead;
    std::vector<OptString> ownNames;
    auto connection = boundConnection();
    if (connection) {
        const CallListLayout* layout = CallListLayoutOf(*connection);
        const std::string statement = layout ? CallStatement(*layout, faceTimeKeptApart) : std::string();
        // The call store lists its FaceTime calls among the others, and the table of iOS 4 has
        // no FaceTime column: neither keeps any apart.
        if (statement.empty()) {
            if (!faceTimeKeptApart) state().CallLogCount = 0;
            return result;
        }
        const bool callStore = layout->dates == CallDates::AppleSeconds;
        const bool namesProvider = NamesProvider(*layout);
        auto rows = connection->executeQuery(statement);
        while (rows.next()) {
            if (!namesRead.valid() && !names)
                namesRead = WorkPool::Shared().start(
                    [&names, path = databasePath(DatabaseRole::AddressBook),
                     stop = SqliteStopScope::current()] {
                        const SqliteStopScope scope(stop);
                        names.emplace(path);
                    });
            auto log = std::make_shared<CallLog>();
            log->setAddress(rows.stringForColumn("address"));
            CallFacts facts;
            facts.callStore = callStore;
            facts.seconds = CallSeconds(rows.doubleForColumn("duration"));
            facts.flags = rows.intForColumn("flags");
            facts.faceTimeData = faceTimeKeptApart;
            if (const ColumnValue mark = rows.valueForColumn(layout->answered); mark.isNumber())
                facts.answered = mark.asInteger() != 0;
            if (callStore) {
                log->setLocalTime(DisplayTextOfDate(AppleDateOfColumn(rows, "date")));
                facts.originated = rows.intForColumn("ZORIGINATED") == 1;
                if (namesProvider) facts.serviceProvider = rows.stringForColumn("ZSERVICE_PROVIDER");
            } else {
                log->setLocalTime(DisplayTextOfDate(UnixDateOfInt32Column(rows, "date")));
            }
            // One table types the calls listed here and the calls carved.
            const CallKind kind = KindOfCall(facts);
            log->setCallType(kind.type);
            log->setCallMode(kind.mode);
            log->setCallDuration(static_cast<std::int32_t>(facts.seconds));
            log->setSlNo(n++);
            log->setIsChecked(0);
            ownNames.push_back(callStore ? rows.stringForColumn("ZNAME") : OptString());
            result.push_back(std::move(log));
        }
    }
    if (namesRead.valid()) namesRead.wait();
    for (std::size_t i = 0; i < result.size(); ++i) {
        // The name comes from the backup's address book, not from the bound database; a call
        // of no one in the book keeps the name its own row gives.
        std::string name = names ? names->nameFor(result[i]->Address()) : std::string();
        if (name.empty()) name = ownNames[i].value_or("");
        result[i]->setContactName(std::move(name));
        if (!faceTimeKeptApart) state().AllCallLogContent.append(result[i]);
    }
    if (!faceTimeKeptApart) state().CallLogCount = n - 1;
    return result;
}

RecordList<CallLog> DAOs::GetCallLogGroup() {
    RecordList<CallLog> result;
    LazyAddressBookNames names(databasePath(DatabaseRole::AddressBook));
    auto connection = boundConnection();
    if (!connection) return result;
    auto rows = connection->executeQuery(
        "SELECT address,date FROM call GROUP BY address ORDER BY date desc");
    while (rows.next()) {
        auto log = std::make_shared<CallLog>();
        log->setAddress(rows.stringForColumn("address"));
        log->setLocalTime(DisplayTextOfDate(UnixDateOfInt32Column(rows, "date")));
        std::string name = names.nameFor(log->Address());
        // A number without a name in the address book is shown as the number.
        log->setContactName(name.empty() ? log->Address() : OptString(std::move(name)));
        log->setIsChecked(0);
        result.push_back(std::move(log));
    }
    return result;
}

RecordList<CallLog> DAOs::GetFaceTimeLogs() {
    state().CallLogRowIDs.set({});
    RecordList<CallLog> result;
    std::int32_t n = 1;
    LazyAddressBookNames names(databasePath(DatabaseRole::AddressBook));
    if (auto connection = boundConnection()) {
        // Only the older table keeps FaceTime calls apart, from iOS 5 on.
        const CallListLayout* layout = CallListLayoutOf(*connection);
        const std::string statement = layout ? CallStatement(*layout, true) : std::string();
        auto rows = statement.empty() ? SqliteResultSet() : connection->executeQuery(statement);
        while (rows.next()) {
            auto log = std::make_shared<CallLog>();
            log->setAddress(rows.stringForColumn("address"));
            log->setLocalTime(
                FormatDateWithPattern(UnixDateOfInt32Column(rows, "date"), "MM/dd/yyyy hh:mm a"));
            log->setCallDuration(rows.intForColumn("duration"));
            log->setSlNo(n++);
            log->setContactName(names.nameFor(log->Address()));
            log->setIsChecked(0);
            if (auto type = KnownCallType(rows.intForColumn("flags"))) log->setCallType(*type);
            result.push_back(std::move(log));
        }
    }
    state().FaceTimeCount = n - 1;
    return result;
}

std::string DAOs::GetCallType(std::int32_t flags) {
    return KnownCallType(flags).value_or("Outgoing Cancelled");
}

RowIdMap DAOs::GetAllCallHistroyRowID() {
    return TextsByRowId(openPrivate(DatabaseRole::CallHistory)->executeQuery("SELECT ROWID,address FROM call"),
                        "address", false);
}

std::string DAOs::dateForRowID(std::int32_t rowId) {
    auto rows = openPrivate(DatabaseRole::CallHistory)
                    ->executeQuery("SELECT date FROM call where ROWID = ?", {ColumnValue(rowId)});
    while (rows.next()) {
        if (!rows.stringForColumn("date")) continue;
        return FormatDateWithPattern(
            DateFromUnixSeconds(static_cast<double>(rows.longLongIntForColumn("date"))),
            "yyyy-MM-dd hh:mm a");
    }
    return {};
}

bool DAOs::isDeletedZCALLRECORD(std::int32_t key) {
    auto connection = openPrivate(DatabaseRole::CallHistory);
    if (!connection->isOpen()) return false;
    auto rows =
        connection->executeQuery("SELECT 1 FROM ZCALLRECORD WHERE rowid = ?", {ColumnValue(key)});
    return rows.next();
}
