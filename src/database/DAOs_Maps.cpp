// The maps store: AppDomainGroup-group.com.apple.Maps Maps/MapsSync_0.0.1 (a Core Data store).

#include "database/DAOs.h"

#include "database/MapSearchLayout.h"
#include "database/QueryDates.h"
#include "records/MapHistory.h"

RecordList<MapHistory> DAOs::GetMapSearches() {
    RecordList<MapHistory> result;
    auto connection = boundConnection();
    if (!connection || !connection->hasTable(MapSearchLayout::kHistoryTable)) return result;
    auto rows = connection->executeQuery(MapSearchLayout::StatementFor(*connection));
    std::int32_t n = 0;
    while (rows.next()) {
        MapSearchLayout::Columns columns;
        columns.query = rows.stringForColumn("query");
        columns.place = rows.stringForColumn("place");
        columns.latitude = rows.valueForColumn("latitude");
        columns.longitude = rows.valueForColumn("longitude");
        columns.date = rows.valueForColumn("date");
        auto search = MapSearchLayout::RecordOf(columns);
        if (!search) continue;
        search->setSlNo(++n);
        result.push_back(std::move(search));
    }
    return result;
}
