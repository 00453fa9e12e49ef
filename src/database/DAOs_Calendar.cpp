// Calendar queries: the Event table before iOS 5, the CalendarItem table with its Location table
// from iOS 5 on.

#include "common/DateUtils.h"
#include "common/Log.h"
#include "database/DAOs.h"
#include "database/GenerateCalendarObject.h"
#include "database/QueryDates.h"
#include "records/Calendar.h"

#include <cstdio>

namespace {

constexpr const char* kCalendarItemsWithPlace =
    "select c.ROWID AS ROWID, c.summary AS summary, loc.title as location, c.description AS description, "
    "c.unique_identifier AS unique_identifier, c.start_date AS start_date, c.start_tz AS start_tz, c.end_date "
    "AS end_date, c.all_day AS all_day, c.calendar_id AS calendar_id, c.orig_date AS orig_date, c.status AS "
    "status, c.privacy_level AS privacy_level from CalendarItem c left join Location loc on loc.rowid = "
    "c.location_id";
// The same without the places, for a calendar that lacks the Location table.
constexpr const char* kCalendarItemsWithoutPlace =
    "select c.ROWID AS ROWID, c.summary AS summary, NULL as location, c.description AS description, "
    "c.unique_identifier AS unique_identifier, c.start_date AS start_date, c.start_tz AS start_tz, c.end_date "
    "AS end_date, c.all_day AS all_day, c.calendar_id AS calendar_id, c.orig_date AS orig_date, c.status AS "
    "status, c.privacy_level AS privacy_level from CalendarItem c";
constexpr const char* kEvents =
    "select ROWID, summary, location, description, start_date, start_tz,end_date, all_day, "
    "calendar_id, orig_start_date, status, privacy_level from Event";

// The layouts a calendar has had, told apart by the table that keeps its events: `Event`
// before iOS 5 (its places in a column of its own), `CalendarItem` from iOS 5 on (its places in
// the side table `Location`).
struct CalendarLayout {
    const char* table;
    const char* withPlaces;  // the events with their places
    const char* events;      // the events alone, for a calendar without its side table of places
};

constexpr CalendarLayout kCalendarLayouts[] = {
    {"CalendarItem", kCalendarItemsWithPlace, kCalendarItemsWithoutPlace},
    {"Event", kEvents, kEvents},
};

// The layout of the file's calendar; none for a file without one (missing, or not a calendar).
const CalendarLayout* CalendarLayoutOf(const SqliteConnection& connection) {
    if (!connection.isOpen()) return nullptr;
    for (const CalendarLayout& layout : kCalendarLayouts)
        if (connection.hasTable(layout.table)) return &layout;
    return nullptr;
}

// The date of a column of Apple seconds read as a 64-bit integer; no date for NULL.
OptDate AppleDateOfInt64Column(const SqliteResultSet& row, std::string_view column) {
    if (row.valueForColumn(column).isNull()) return std::nullopt;
    return DateUtils::DoubleToIOSDateTime(static_cast<double>(row.longLongIntForColumn(column)));
}

}  // namespace

RecordList<Calendar> DAOs::GetCalendar() {
    return ReadCalendar(CalendarListing::Listed);
}

RecordList<Calendar> DAOs::GetCalendarForIOSFive() {
    return ReadCalendar(CalendarListing::Second);
}

RecordList<Calendar> DAOs::ReadCalendar(CalendarListing listing) {
    const bool listed = listing == CalendarListing::Listed;
    RecordList<Calendar> result;
    std::int32_t n = 1;
    auto connection = boundConnection();
    const CalendarLayout* layout = connection ? CalendarLayoutOf(*connection) : nullptr;
    if (layout) {
        // The places are a side table: a calendar without it still lists its events. The second
        // list never reads them.
        const bool places = listed && connection->hasTable("Location");
        if (listed && !places && layout->withPlaces != layout->events)
            Log::Printf(Log::Level::Warning,
                        "torvane: the calendar has no Location table; the events' places "
                        "are left empty");
        auto rows = connection->executeQuery(places ? layout->withPlaces : layout->events);
        while (rows.next()) {
            auto event = std::make_shared<Calendar>();
            event->setSlNo(n++);
            OptString title = rows.stringForColumn("summary");
            // The second list has always shown a missing title as "(null)", and its dates as
            // whole seconds.
            if (!listed && !title) title = "(null)";
            event->setSummary(std::move(title));
            event->setLocation(rows.stringForColumn("location"));
            event->setDescription(rows.stringForColumn("description"));
            const auto dateOf = [&](std::string_view column) {
                return listed ? AppleDateOfColumn(rows, column) : AppleDateOfInt64Column(rows, column);
            };
            event->setStartDate(DisplayTextOfDate(dateOf("start_date")));
            event->setEndDate(DisplayTextOfDate(dateOf("end_date")));
            event->setStart_TimeZone(ShownCalendarTimeZone(rows.stringForColumn("start_tz")));
            event->setAllDay(rows.stringForColumn("all_day"));
            // Only the Event table has this column; later items leave it absent.
            event->setOrginalDate(rows.stringForColumn("orig_start_date"));
            event->setPriority(rows.stringForColumn("privacy_level"));
            event->setIsChecked(0);
            if (listed) {
                event->setUniqueIdentifier(rows.stringForColumn("unique_identifier"));
                state().AllCalendarContent.append(event);
            }
            result.push_back(std::move(event));
        }
    }
    if (listed) state().CalendarCount = n - 1;
    return result;
}

std::string DAOs::getLocationFromLocationID(std::int64_t locationId) {
    std::string location;
    auto connection = boundConnection();
    // The calendars of iOS 4 keep no Location table: the place stays empty, for every item.
    if (!connection || !connection->hasTable("Location")) return location;
    auto rows = connection->executeQuery("SELECT title AS location FROM Location WHERE ROWID = ?",
                                         {ColumnValue(locationId)});
    while (rows.next()) location = rows.stringForColumn("location").value_or("");
    return location;
}

RowIdMap DAOs::GetAllCalenderRowID() {
    RowIdMap map;
    auto rows = openPrivate(DatabaseRole::Calendar)->executeQuery("SELECT ROWID FROM CalendarItem");
    while (rows.next())
        if (auto rowId = rows.stringForColumn("ROWID")) map[*rowId] = *rowId;
    return map;
}
