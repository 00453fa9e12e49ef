#pragma once

#include "records/MapHistory.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// The map searches removed from the maps history whose rows still lie in the free space of the
// maps store (MapsSync_0.0.1). The store's model changes with the releases and no signature of
// the catalogue knows it: its ZHISTORYITEM rows are carved with patterns taken from the file's
// own schema (MapSearchLayout names the columns read). A carved row that shows what a live row
// shows is an older copy of that row, not a removed search.
class MapSearchRecoverer {
public:
    // The removed searches of the file at path, numbered from 1 in carving order; none for a
    // missing or damaged file, or one without the history table.
    static std::vector<std::shared_ptr<MapHistory>> Carve(const std::string& path, std::stop_token stop = {});
};
