#pragma once

#include "records/RecordFields.h"

#include <cstdint>

// One search of the maps application: what was searched (Query), the place the search found
// or showed (Location), its coordinates in decimal degrees, and when (Date, the display text).
class MapHistory {
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_TEXT_FIELD_OF_RECORD(Query, setQuery)
    TORVANE_TEXT_FIELD_OF_RECORD(Location, setLocation)
    TORVANE_TEXT_FIELD_OF_RECORD(Latitude, setLatitude)
    TORVANE_TEXT_FIELD_OF_RECORD(Longitude, setLongitude)
    TORVANE_TEXT_FIELD_OF_RECORD(Date, setDate)
};
