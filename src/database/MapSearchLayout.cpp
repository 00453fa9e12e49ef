/*
 * Reads map searches from a maps store's history table and shapes each row into a MapHistory.
 * StatementFor builds a SELECT from the columns this file's layout really has. ReadSearches runs
 * it and fills a Columns per row. RecordOf, which also serves rows from elsewhere, checks
 * coordinates through CoordinateText and drops rows that show nothing.
 */
#include "database/MapSearchLayout.h"

#include "common/DateUtils.h"
#include "database/QueryDates.h"
#include "database/SqliteConnection.h"
#include "records/MapHistory.h"

#include <cmath>
#include <cstdio>

namespace MapSearchLayout {

std::string StatementFor(const SqliteConnection& connection) {
    const auto column = [&](const char* name) {
        // hasColumn is asked per name, so a column the layout lacks becomes the literal NULL and
        // the statement still prepares.
        return connection.hasColumn(kHistoryTable, name) ? std::string("h.") + name : std::string("NULL");
    };
    // The place's text: the history row's own where the layout has it, else the name of its map
    // item where the layout joins one.
    std::string place = column("ZLOCATIONDISPLAY");
    std::string join;
    if (connection.hasColumn(kHistoryTable, "ZMAPITEM") && connection.hasColumn("ZMIXINMAPITEM", "ZNAME")) {
        // With ZLOCATIONDISPLAY missing, place is m.ZNAME alone; with both present, the row's own
        // text wins and the map item's name fills only its NULLs.
        place = place == "NULL" ? "m.ZNAME" : "COALESCE(" + place + ", m.ZNAME)";
        join = " LEFT JOIN ZMIXINMAPITEM m ON m.Z_PK = h.ZMAPITEM";
    }
    return "SELECT " + column("ZQUERY") + " AS query, " + place + " AS place, " + column("ZLATITUDE") +
           " AS latitude, " + column("ZLONGITUDE") + " AS longitude, " + column("ZCREATETIME") +
           " AS date FROM ZHISTORYITEM h" + join + " ORDER BY h.rowid";
}

OptString CoordinateText(const ColumnValue& value) {
    if (!value.isNumber()) return std::nullopt;
    const double degrees = value.asDouble();
    // Latitude and longitude share the ±180 bound, so an infinite or out-of-range value yields no
    // text.
    if (!std::isfinite(degrees) || degrees < -180.0 || degrees > 180.0) return std::nullopt;
    char text[32];
    // Six places, then trimmed: 12.500000 becomes 12.5, 3.000000 becomes 3, and -0.0000001 prints
    // -0.000000, trims to -0 and is shown as 0.
    std::snprintf(text, sizeof text, "%.6f", degrees);
    std::string shown(text);
    while (!shown.empty() && shown.back() == '0') shown.pop_back();
    if (!shown.empty() && shown.back() == '.') shown.pop_back();
    if (shown == "-0") shown = "0";
    return shown;
}

std::shared_ptr<MapHistory> RecordOf(const Columns& columns) {
    const auto shown = [](const OptString& text) { return text && !text->empty(); };
    OptString latitude = CoordinateText(columns.latitude);
    OptString longitude = CoordinateText(columns.longitude);
    // Coordinates are kept as a pair or not at all: one valid value without the other is dropped.
    if (!latitude || !longitude) latitude = longitude = std::nullopt;
    // A row survives with a non-empty query, a non-empty place, or both coordinates.
    if (!shown(columns.query) && !shown(columns.place) && !latitude) return nullptr;
    auto search = std::make_shared<MapHistory>();
    search->setQuery(shown(columns.query) ? columns.query : std::nullopt);
    search->setLocation(shown(columns.place) ? columns.place : std::nullopt);
    search->setLatitude(latitude);
    search->setLongitude(longitude);
    std::optional<double> seconds;
    if (columns.date.isNumber()) seconds = columns.date.asDouble();
    search->setDate(DisplayTextOfDate(DateUtils::DoubleToIOSDateTime(seconds)));
    return search;
}

std::vector<std::shared_ptr<MapHistory>> ReadSearches(SqliteConnection& connection) {
    std::vector<std::shared_ptr<MapHistory>> searches;
    if (!connection.hasTable(kHistoryTable)) return searches;
    auto rows = connection.executeQuery(StatementFor(connection));
    while (rows.next()) {
        Columns columns;
        columns.query = rows.stringForColumn("query");
        columns.place = rows.stringForColumn("place");
        columns.latitude = rows.valueForColumn("latitude");
        columns.longitude = rows.valueForColumn("longitude");
        columns.date = rows.valueForColumn("date");
        if (auto search = RecordOf(columns)) searches.push_back(std::move(search));
    }
    return searches;
}

}  // namespace MapSearchLayout
