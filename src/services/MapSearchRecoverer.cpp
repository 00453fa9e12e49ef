/*
 * Carves removed map-history rows from a maps store. Carve first builds patterns from the file's
 * own ZHISTORYITEM schema, then reads what the live history shows, then walks the file. FillModel
 * fills a CarvedSearch's columns, and addRecoveredObject turns each whole, undamaged record into a
 * MapHistory. It drops records that match a live row or one already listed.
 */
#include "services/MapSearchRecoverer.h"

#include "carving/AbstractSqLiteRecovery.h"
#include "carving/SchemaPattern.h"
#include "database/MapSearchLayout.h"
#include "database/SqliteConnection.h"
#include "records/BaseRecoveryObject.h"
#include "services/CarvedRecordCheck.h"

#include <set>
#include <tuple>
#include <utility>

namespace {

using Shown = std::tuple<std::string, std::string, std::string, std::string, std::string>;

// Missing values become empty text, so an absent column and an empty one compare equal, in live
// and carved rows alike.
Shown ShownOf(const MapHistory& search) {
    return {search.Query().value_or(""), search.Location().value_or(""), search.Latitude().value_or(""),
            search.Longitude().value_or(""), search.Date().value_or("")};
}

// One carved ZHISTORYITEM row: the columns a search shows.
class CarvedSearch : public baseRecoveryObject {
public:
    MapSearchLayout::Columns columns;
};

// What the live history shows, row by row.
std::set<Shown> LiveSearches(const std::string& path) {
    std::set<Shown> shown;
    const auto file = SqliteConnection::OpenReadOnly(path);
    // An unreadable file, or one without the history table, gives an empty set. In that case no
    // carved row is dropped as live.
    if (!file || !file->isOpen() || !file->hasTable(MapSearchLayout::kHistoryTable)) return shown;
    for (const auto& search : MapSearchLayout::ReadSearches(*file)) shown.insert(ShownOf(*search));
    return shown;
}

class MapSearchSQLiteRecovery : public CoreDataRowRecoverer<AbstractSqLiteRecovery> {
public:
    explicit MapSearchSQLiteRecovery(std::set<Shown> live) : live_(std::move(live)) {}

    std::vector<std::shared_ptr<MapHistory>> takeSearches() { return std::move(searches_); }

protected:
    std::shared_ptr<baseRecoveryObject> GetNewRecoveryObject() override {
        // Each record starts undamaged. One cut value in any column, seen in FillModel, keeps it
        // out of the list.
        damaged_ = false;
        return std::make_shared<CarvedSearch>();
    }

    void FillModel(std::int64_t column, const ColumnValue& object, const TablePattern& pattern) override {
        if (!currentValueIsWhole()) damaged_ = true;
        const std::string* name = pattern.mappedName(column);
        auto* search = dynamic_cast<CarvedSearch*>(currentRecord().get());
        if (!name || !search) return;
        if (*name == "ZQUERY") {
            search->columns.query = getStringFromValue(object);
        } else if (*name == "ZLOCATIONDISPLAY") {
            search->columns.place = getStringFromValue(object);
        } else if (*name == "ZLATITUDE") {
            search->columns.latitude = object;
        } else if (*name == "ZLONGITUDE") {
            search->columns.longitude = object;
        } else if (*name == "ZCREATETIME") {
            search->columns.date = object;
        } else {
            return;
        }
        // Only the five columns read mark the record mapped. A record whose values all fell on
        // other columns is never listed.
        markCurrentMapped();
    }

    std::int32_t verifyDataPosition(ByteView) override { return kKeepPosition; }

    void addRecoveredObject() override {
        auto carved = std::dynamic_pointer_cast<CarvedSearch>(currentRecord());
        if (!carved || !currentWasMapped() || !currentRecordIsComplete() || damaged_) return;
        // A record that MapSearchLayout cannot build into a search is dropped.
        auto search = MapSearchLayout::RecordOf(carved->columns);
        if (!search) return;
        const Shown shown = ShownOf(*search);
        // A copy of a live row, or of a removed one already listed, is not listed again.
        if (live_.count(shown) != 0 || !listed_.insert(shown).second) return;
        // Numbers follow the list after duplicates are removed. The third distinct removed search
        // gets 3, however many copies were carved before it.
        search->setSlNo(static_cast<std::int32_t>(searches_.size() + 1));
        searches_.push_back(std::move(search));
    }

private:
    std::set<Shown> live_;
    bool damaged_ = false;
    std::set<Shown> listed_;
    std::vector<std::shared_ptr<MapHistory>> searches_;
};

}  // namespace

std::vector<std::shared_ptr<MapHistory>> MapSearchRecoverer::Carve(const std::string& path, std::stop_token stop) {
    std::vector<TablePattern> patterns =
        SchemaPattern::FromFile(path, MapSearchLayout::kHistoryTable, SchemaPattern::SameName, stop);
    // Without a pattern nothing is carved and the live history is not read.
    if (patterns.empty()) return {};
    MapSearchSQLiteRecovery recovery(LiveSearches(path));
    recovery.setStopToken(stop);
    recovery.setTablePatterns(std::move(patterns));
    recovery.DoRecoveryPath(path);
    return recovery.takeSearches();
}
