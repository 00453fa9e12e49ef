#pragma once

#include "services/abstractServices.h"

#include <array>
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
        const char* releases;
    };
    // Where each release keeps them. Safari moved its files from its application's domain to
    // HomeDomain with iOS 14 (History.db too); a backup holds each file in one place at most.
    static constexpr std::array<TabFilePlace, 5> kTabFilePlaces = {{
        {"HomeDomain", "Library/Safari/BrowserState.db", "3a47b0981ed7c10f3e2800aa66bac96a3b5db28e", "iOS 14"},
        {"AppDomain-com.apple.mobilesafari", "Library/Safari/BrowserState.db",
         "c7f38a522ee49ab7709dc4cfb74544972c3bb79a", "iOS 12 to 13"},
        {"HomeDomain", "Library/Safari/SafariTabs.db", "fabb74fda426bd56f8a84727e0bf1df966f4ac00",
         "iOS 15 and later"},
        {"HomeDomain", "Library/Safari/CloudTabs.db", "febebe1b1bdd8cde4108d7035d3a3f9ec33e249f",
         "iOS 14 and later"},
        {"AppDomain-com.apple.mobilesafari", "Library/Safari/CloudTabs.db",
         "1488ab3bb4c806a64e357f6dcffd080078d59549", "iOS 12 to 13"},
    }};
    // The tables by which each kind of tab file is known, in the order they are asked for.
    static constexpr std::array<std::pair<TabStore, const char*>, 3> kTabStoreTables = {{
        {TabStore::BrowserState, "tabs"},
        {TabStore::SafariTabs, "bookmarks"},
        {TabStore::CloudTabs, "cloud_tabs"},
    }};

    // The backup names tried, in this order: Safari's History.db of iOS 14 and later
    // (HomeDomain, Library/Safari/History.db) and of iOS 8 to 13 (the Safari application's
    // domain), then the History.plist names of iOS 7 and of iOS 6 and earlier (property lists,
    // no SQLite files). A backup holds one of them.
    static constexpr std::array<const char*, 4> kHistoryDatabaseNames = {
        "1a0e7afc19d307da602ccdcece51af33afe92c53",
        "e74113c185fd8297e140cfcf9c99436c5cc06b57",
        "ed50eadf14505ef0b433e0c4a380526ad6656d3a",
        "1d6740792a2b845f4c1e6220c43906d7f0afe8ab",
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
