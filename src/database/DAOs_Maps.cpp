// The maps store: AppDomainGroup-group.com.apple.Maps Maps/MapsSync_0.0.1 (a Core Data store).

#include "database/DAOs.h"

#include "database/MapSearchLayout.h"
#include "database/QueryDates.h"
#include "records/MapHistory.h"

// Numbers the searches from 1, in the order MapSearchLayout returns them; without a bound
// connection the list is empty.
RecordList<MapHistory> DAOs::GetMapSearches() {
    RecordList<MapHistory> result;
    auto connection = boundConnection();
    if (!connection) return result;
    std::int32_t n = 0;
    for (auto& search : MapSearchLayout::ReadSearches(*connection)) {
        search->setSlNo(++n);
        result.push_back(std::move(search));
    }
    return result;
}
