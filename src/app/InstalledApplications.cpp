/*
 * Builds the list of installed applications from a backup's Info.plist and Manifest.plist. Read
 * loads each file once, then walks kSources in order, and every source feeds one Listing keyed by
 * bundle identifier. A source either adds new entries at the end of the list or fills in fields of
 * entries already met. Store records arrive as embedded property-list bytes, which addStoreRecord
 * parses for the name, seller, purchase date and version. finish() numbers the entries and must
 * come last, since it moves the list out.
 */
#include "app/InstalledApplications.h"

#include "app/DeviceDetails.h"
#include "common/DateUtils.h"
#include "common/FileUtils.h"
#include "common/Log.h"
#include "common/PropertyList.h"
#include "database/QueryDates.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// How the value under a source's key is read: an array of identifier strings, or a dictionary from
// each identifier to its own entry.
enum class Holds { BundleIdentifiers, ManifestEntries, StoreRecords };

// Where the backup keeps its list of applications (see InstalledApplications.h).
struct ApplicationSource {
    bool infoPlist;  // Info.plist, else Manifest.plist
    const char* key;
    Holds holds;
};
// The order matters: the identifier array comes first so that its order sets the listing order.
// The manifest comes before the store records so that its CFBundleVersion wins, because
// addStoreRecord only sets a version when none is there yet.
constexpr ApplicationSource kSources[] = {
    {true, "Installed Applications", Holds::BundleIdentifiers},
    {false, "Applications", Holds::ManifestEntries},
    {true, "Applications", Holds::StoreRecords},
};

// The store's record of one app: its own keys.
constexpr const char* kStoreName = "itemName";
constexpr const char* kStoreDisplayName = "bundleDisplayName";
constexpr const char* kStoreSeller = "artistName";
constexpr const char* kStorePurchaseDate = "purchaseDate";
constexpr const char* kStoreShortVersion = "bundleShortVersionString";
constexpr const char* kStoreVersion = "bundleVersion";
// Older records keep the purchase date as an ISO 8601 text in this dictionary.
constexpr const char* kStoreDownloadInfo = "com.apple.iTunesStore.downloadInfo";

// Treats an absent value and an empty string alike, so an empty name or version falls through to
// the next choice.
bool Empty(const OptString& text) {
    return !text || text->empty();
}

// "2013-07-07T07:07:07Z" as a date.
OptDate DateOfIsoText(const OptString& text) {
    if (!text) return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char zone = 0;
    // sscanf answers 7 only when every field, up to the character after the seconds, was read.
    // That character must be 'Z', and anything after it is not looked at.
    if (std::sscanf(text->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second,
                    &zone) != 7 ||
        zone != 'Z')
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // ok() rejects impossible days such as 2013-02-30. A second of 60 is let through.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return Date(std::chrono::sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                std::chrono::seconds(second));
}

class Listing {
public:
    // Gives the single entry for an identifier, making it on first sight and appending it to
    // ordered_. Repeats across sources therefore share one object and keep the first-met position.
    Application& entry(const std::string& bundleIdentifier) {
        auto [at, added] = byIdentifier_.try_emplace(bundleIdentifier, nullptr);
        if (added) {
            at->second = std::make_shared<Application>();
            at->second->setBundleIdentifer(bundleIdentifier);
            ordered_.push_back(at->second);
        }
        return *at->second;
    }

    // Bytes that do not parse change nothing. The purchase date is tried as Apple seconds, then as
    // ISO text under the same key, then as ISO text inside the download-info dictionary.
    void addStoreRecord(Application& app, const Bytes& metadata) {
        const auto record = PropertyListFile::fromBytes(metadata, "iTunesMetadata of " + app.BundleIdentifer().value_or(""));
        if (!record) return;
        const PlistDictionary store = record->root();
        OptString name = store.string(kStoreName);
        if (Empty(name)) name = store.string(kStoreDisplayName);
        if (!Empty(name)) app.setApplicationName(name);
        app.setSeller(store.string(kStoreSeller));
        OptDate bought = DateUtils::DoubleToIOSDateTime(store.appleSeconds(kStorePurchaseDate));
        if (!bought) bought = DateOfIsoText(store.string(kStorePurchaseDate));
        if (!bought)
            if (const auto download = store.dictionary(kStoreDownloadInfo))
                bought = DateOfIsoText(download->string(kStorePurchaseDate));
        if (bought) app.setPurchaseDate(DisplayTextOfDate(bought));
        // The store's versions only fill a version the manifest left empty.
        if (Empty(app.BundleVersion())) {
            OptString version = store.string(kStoreShortVersion);
            if (Empty(version)) version = store.string(kStoreVersion);
            if (!Empty(version)) app.setBundleVersion(version);
        }
    }

    // Entries without a name take their bundle identifier as the name. Numbering starts at 1 in
    // listing order, so the third entry met gets 3.
    std::vector<std::shared_ptr<Application>> finish() {
        std::int32_t number = 0;
        for (const auto& app : ordered_) {
            if (Empty(app->ApplicationName())) app->setApplicationName(app->BundleIdentifer());
            app->setSlNo(++number);
        }
        return std::move(ordered_);
    }

private:
    std::map<std::string, std::shared_ptr<Application>> byIdentifier_;
    std::vector<std::shared_ptr<Application>> ordered_;
};

// Each application of the dictionary under the key (bundle identifier to its entry), listed.
template <class Take>
void ForEachEntry(const PlistDictionary& root, const char* key, Listing& listing, Take take) {
    const auto apps = root.dictionary(key);
    if (!apps) return;
    for (const std::string& identifier : apps->keys()) {
        // Empty keys are skipped. An identifier whose value is not a dictionary still gets an
        // entry, but nothing is taken from it.
        if (identifier.empty()) continue;
        Application& app = listing.entry(identifier);
        if (const auto entry = apps->dictionary(identifier.c_str())) take(listing, app, *entry);
    }
}

// A missing file gives a warning and no list; a file that exists but cannot be parsed is left to
// PropertyListFile::read.
std::optional<PropertyListFile> ReadList(const std::string& path) {
    if (!FileUtils::fileExistsAtPath(path)) {
        Log::Warning("applications: the backup has no " + path);
        return std::nullopt;
    }
    return PropertyListFile::read(path);  // says why where it cannot
}

}  // namespace

std::vector<std::shared_ptr<Application>> InstalledApplications::Read(const std::string& backupFolder) {
    const auto info = ReadList(DeviceDetailsReader::infoPlistPath(backupFolder));
    const auto manifest = ReadList(backupFolder + "/Manifest.plist");
    Listing listing;
    for (const ApplicationSource& source : kSources) {
        // When a file is absent, only its own sources are skipped, and the other file's sources
        // still run.
        const auto& file = source.infoPlist ? info : manifest;
        if (!file) continue;
        const PlistDictionary root = file->root();
        switch (source.holds) {
            case Holds::BundleIdentifiers:
                for (const std::string& identifier : root.strings(source.key))
                    if (!identifier.empty()) listing.entry(identifier);
                break;
            case Holds::ManifestEntries:
                ForEachEntry(root, source.key, listing, [](Listing&, Application& app, const PlistDictionary& entry) {
                    if (const OptString version = entry.string("CFBundleVersion"); !Empty(version))
                        app.setBundleVersion(version);
                });
                break;
            case Holds::StoreRecords:
                ForEachEntry(root, source.key, listing,
                             [](Listing& all, Application& app, const PlistDictionary& entry) {
                                 if (const auto metadata = entry.data("iTunesMetadata"))
                                     all.addStoreRecord(app, *metadata);
                             });
                break;
        }
    }
    return listing.finish();
}
