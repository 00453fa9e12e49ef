/*
 * Turns a Maps history property list, read from a path or from bytes, into numbered MapHistory
 * records. Both entry points hand the parsed list to SearchesOf. SearchesOf walks the dictionaries
 * under HistoryItems and copies Query, Latitude and Longitude into MapSearchLayout's Columns.
 * RecordOf then decides whether each item shows a search.
 */
#include "database/MapHistoryList.h"

#include "common/PropertyList.h"
#include "database/MapSearchLayout.h"

#include <cstdint>
#include <iostream>
#include <optional>

namespace {

ColumnValue NumberOf(const std::optional<double>& number) {
    return number ? ColumnValue(*number) : ColumnValue::Null();
}

std::vector<std::shared_ptr<MapHistory>> SearchesOf(const std::optional<PropertyListFile>& list) {
    std::vector<std::shared_ptr<MapHistory>> searches;
    if (!list) return searches;
    for (const PlistDictionary& item : list->root().dictionaries(MapHistoryList::kItemsKey)) {
        MapSearchLayout::Columns columns;
        columns.query = item.string("Query");
        columns.latitude = NumberOf(item.real("Latitude"));
        columns.longitude = NumberOf(item.real("Longitude"));
        auto search = MapSearchLayout::RecordOf(columns);
        if (!search) continue;
        // Numbers count kept searches, not items: if the second of three items is dropped, the
        // third is numbered 2.
        search->setSlNo(static_cast<std::int32_t>(searches.size() + 1));
        searches.push_back(std::move(search));
    }
    return searches;
}

}  // namespace

namespace MapHistoryList {

std::vector<std::shared_ptr<MapHistory>> Read(const std::string& path) {
    return SearchesOf(PropertyListFile::read(path));
}

std::vector<std::shared_ptr<MapHistory>> FromBytes(const Bytes& bytes) {
    return SearchesOf(PropertyListFile::fromBytes(bytes, "maps history"));
}

}  // namespace MapHistoryList
