#pragma once

#include "common/ColumnValue.h"
#include "common/Types.h"

#include <memory>
#include <string>
#include <vector>

class MapHistory;
class SqliteConnection;

// Where the maps store keeps what a search shows, by release. The store is the Core Data file
// MapsSync_0.0.1 in the Maps app group (AppDomainGroup-group.com.apple.Maps, Maps/); its
// history table holds one row per search, place looked at and route, told apart by Z_ENT (the
// entity names in Z_PRIMARYKEY: HistorySearch, HistoryPlace, HistoryDirections):
//
//   releases        table          column              holds
//   iOS 14 on       ZHISTORYITEM   ZQUERY              the text searched for (searches)
//                   ZHISTORYITEM   ZLOCATIONDISPLAY    the place shown, as a text (not in the
//                                                      layout of iOS 15)
//                   ZHISTORYITEM   ZLATITUDE           decimal degrees (places and searches)
//                   ZHISTORYITEM   ZLONGITUDE          decimal degrees
//                   ZHISTORYITEM   ZCREATETIME         when the row was made, Apple seconds
//                   ZHISTORYITEM   ZMAPITEM            Z_PK of the place's row in ZMIXINMAPITEM
//                   ZMIXINMAPITEM  ZNAME               the place's name (layout of iOS 15)
//
// A route keeps its ends only in an archived request (ZROUTEREQUESTSTORAGE), which is not
// decoded: a row with neither a text nor coordinates is no search and is not listed. The
// releases before iOS 14 kept the history in files of the Maps app: that of iOS 5 and earlier
// (History.plist) is read by MapHistoryList; those of iOS 6 to 13 (History.mapsdata,
// GeoHistory.mapsdata) hold each search as a protobuf message whose field numbers and container
// are not known well enough to be read, and are not read.
namespace MapSearchLayout {

inline constexpr const char* kHistoryTable = "ZHISTORYITEM";

// The statement that reads the history of the file's own layout: columns query, place,
// latitude, longitude and date, NULL where the layout lacks one.
std::string StatementFor(const SqliteConnection& connection);

// The values of one history row, live or carved.
struct Columns {
    OptString query;
    OptString place;
    ColumnValue latitude;
    ColumnValue longitude;
    ColumnValue date;
};

// The search a row shows (its row number unset); null for a row that shows no search.
std::shared_ptr<MapHistory> RecordOf(const Columns& columns);

// The searches of the file's history table in its order, each row that shows one (row numbers
// unset); none where the file has no such table.
std::vector<std::shared_ptr<MapHistory>> ReadSearches(SqliteConnection& connection);

// A coordinate's text: decimal degrees with up to six places, no trailing zeros; absent for a
// value that is no number or lies outside -180 to 180.
OptString CoordinateText(const ColumnValue& value);

}  // namespace MapSearchLayout
