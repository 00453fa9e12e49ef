#pragma once

#include "database/DatabaseCatalogue.h"
#include "services/abstractServices.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>
#include <stop_token>
#include <string>

// The browser history: read with SQL from the history database of iOS 8 and later, and from
// the History.plist property list of iOS 7 and earlier, one visit per record; then Safari's
// open tabs, on this device and on the owner's other devices, one record per tab, marked as a
// tab with its device. Nothing is carved and nothing is marked deleted: the report says that
// deleted history is not searched.
class InternetHistoryService : public abstractServices {
public:
    // The files that hold Safari's open tabs, each read by what it holds (its tables), not by
    // the release it came from.
    enum class TabStore {
        BrowserState,  // BrowserState.db: table tabs (iOS 12 to 14)
        SafariTabs,    // SafariTabs.db: tabs are leaves of bookmarks (iOS 15 and later)
        CloudTabs,     // CloudTabs.db: cloud_tabs of the other devices, cloud_tab_devices
    };
    struct TabFilePlace {
        const char* domain;
        const char* relativePath;
        const char* backupName;  // SHA-1 of "domain-relativePath"
    };
    // Where each release keeps them: the files of the tabs' catalogue row. Safari moved its
    // files from its application's domain to HomeDomain with iOS 14 (History.db too); a backup
    // holds each file in one place at most.
    static constexpr std::array<TabFilePlace, std::size(catalogue_data::kSafariTabFiles)> kTabFilePlaces = [] {
        std::array<TabFilePlace, std::size(catalogue_data::kSafariTabFiles)> places{};
        for (std::size_t i = 0; i < places.size(); ++i) {
            const CatalogueFile& file = CatalogueRowOf(CatalogueEntry::SafariTabs).files[i];
            places[i] = {file.domain, file.path, file.hashedName};
        }
        return places;
    }();
    // The tables by which each kind of tab file is known, in the order they are asked for.
    static constexpr std::array<std::pair<TabStore, const char*>, 3> kTabStoreTables = {{
        {TabStore::BrowserState, catalogue_data::kTabTables[0]},
        {TabStore::SafariTabs, catalogue_data::kTabTables[1]},
        {TabStore::CloudTabs, catalogue_data::kTabTables[2]},
    }};

    // The backup names tried, in this order: Safari's History.db of iOS 14 and later
    // (HomeDomain, Library/Safari/History.db) and of iOS 8 to 13 (the Safari application's
    // domain), then the History.plist names of iOS 7 and of iOS 6 and earlier (property lists,
    // no SQLite files). A backup holds one of them.
    static constexpr std::array<const char*, 4> kHistoryDatabaseNames = {
        CatalogueName(CatalogueEntry::SafariHistory, 0),
        CatalogueName(CatalogueEntry::SafariHistory, 1),
        CatalogueName(CatalogueEntry::SafariHistoryList, 0),
        CatalogueName(CatalogueEntry::SafariHistoryList, 1),
    };

    // Empties AllInternetContent and AllDeletedInternet, then reads every history database of
    // the backup, newest visit first, into InternetContent and AllInternetContent, and after
    // them every tab file's tabs, each file's newest first.
    void RecoverFromIOSBackup(const ScanContext& context) override;

    // Reads the open tabs of the tab file at the path (any of kTabFilePlaces), numbered on from
    // the shown list's size. A file that is missing, damaged or of another kind gives no tab;
    // the window is told once that the lists grew when the file is there.
    void queryTabs(const ScanContext& context, const std::string& path);

    // Reads the database or property list named by _SqliteDbName. A backup without that file
    // is skipped without a refresh; otherwise the window is told once that the lists grew,
    // rows or none.
    void queryDbForHistory(const ScanContext& context);
};
