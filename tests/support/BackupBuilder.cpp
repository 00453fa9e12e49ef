/*
 * Builds an iOS backup folder on disk for tests. Each device file is stored under the SHA-1 name
 * of its domain and relative path, either flat or in a two-digit sub-folder. pathFor records every
 * name it hands out in stored_ and storedNames_, and the two manifest writers list exactly those
 * records. Files must therefore be added before writeManifestMbdb or writeManifestDb is called.
 * Info.plist is written as XML and Manifest.plist as binary, both built with libplist from a
 * DeviceDetails.
 */
#include "support/BackupBuilder.h"

#include <openssl/evp.h>
#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Property lists count dates from 2001-01-01 00:00:00 UTC.
constexpr std::int64_t kAppleEpochInUnixSeconds = 978307200;

// Lets a unique_ptr free a whole plist tree; only roots are held this way, since items set into a
// dictionary belong to that dictionary afterwards.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// An absent value leaves the key out rather than writing an empty string.
void SetString(plist_t dict, const char* key, const OptString& value) {
    if (value) plist_dict_set_item(dict, key, plist_new_string(value->c_str()));
}

// Shifts Unix seconds to the property list epoch: the default backup date 1472724000 becomes
// 1472724000 - 978307200 = 494416800. Values outside the int32 range passed to plist_new_date
// throw instead of wrapping.
void SetDate(plist_t dict, const char* key,
             const std::optional<std::chrono::sys_seconds>& value) {
    if (!value) return;
    const std::int64_t appleSeconds =
        value->time_since_epoch().count() - kAppleEpochInUnixSeconds;
    if (appleSeconds < std::numeric_limits<std::int32_t>::min() ||
        appleSeconds > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error(std::string("date out of range for property list key ") + key);
    plist_dict_set_item(dict, key, plist_new_date(static_cast<std::int32_t>(appleSeconds), 0));
}

// Truncates any existing file. The stream is checked again after close so that a failed write or
// flush also throws.
void WriteFile(const fs::path& file, const char* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + file.string());
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The buffer is handed to its owner before the null check, so it is released on every path that
// got one; no buffer means encoding failed.
void WriteXml(plist_t root, const fs::path& file) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::unique_ptr<char, void (*)(char*)> owned(xml, plist_to_xml_free);
    if (!xml) throw std::runtime_error("cannot encode " + file.string());
    WriteFile(file, xml, length);
}

void WriteBinary(plist_t root, const fs::path& file) {
    char* binary = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    std::unique_ptr<char, void (*)(char*)> owned(binary, plist_to_bin_free);
    if (!binary) throw std::runtime_error("cannot encode " + file.string());
    WriteFile(file, binary, length);
}

}  // namespace

// Creates the folder and any missing parents up front so later writes can assume it exists.
BackupBuilder::BackupBuilder(fs::path folder, BackupLayout layout)
    : folder_(std::move(folder)), layout_(layout) {
    fs::create_directories(folder_);
}

// Hashes the text "domain-relativePath" with SHA-1 and spells the 20-byte digest as 40 lower-case
// hex digits, high nibble first; the same name is the file's name on disk and its fileID in
// Manifest.db.
std::string BackupBuilder::BackupName(std::string_view domain, std::string_view relativePath) {
    std::string input;
    input.reserve(domain.size() + 1 + relativePath.size());
    input.append(domain).append("-").append(relativePath);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");

    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    name.reserve(2 * digestLength);
    for (unsigned int i = 0; i < digestLength; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 0x0f];
    }
    return name;
}

// Although const, this records the file through the mutable members, so any path asked for is
// listed in the manifests even if nothing is written there. A repeated name is recorded once,
// keeping the first order. In Sharded layout a name beginning "ab" goes to folder/ab/name.
fs::path BackupBuilder::pathFor(std::string_view domain, std::string_view relativePath) const {
    const std::string name = BackupName(domain, relativePath);
    if (storedNames_.insert(name).second)
        stored_.emplace_back(std::string(domain), std::string(relativePath));
    const fs::path file =
        layout_ == BackupLayout::Sharded ? folder_ / name.substr(0, 2) / name : folder_ / name;
    fs::create_directories(file.parent_path());
    return file;
}

// Storing the same device file again overwrites it; the manifest still lists it once.
fs::path BackupBuilder::addFile(std::string_view domain, std::string_view relativePath,
                                const Bytes& contents) {
    const fs::path file = pathFor(domain, relativePath);
    WriteFile(file, reinterpret_cast<const char*>(contents.data()), contents.size());
    return file;
}

// Goes through pathFor, so the database is listed in the manifests like any other stored file.
FixtureDatabase BackupBuilder::addDatabase(std::string_view domain, std::string_view relativePath,
                                           std::string_view schemaFile, DatabaseOptions options) {
    return FixtureDatabase::FromSchema(pathFor(domain, relativePath), schemaFile, options);
}

// The uniqueIdentifier is written twice, as Target Identifier and Unique Identifier, and Target
// Type is always "Device".
void BackupBuilder::writeInfoPlist(const DeviceDetails& details) {
    Plist root(plist_new_dict());
    plist_t dict = root.get();
    SetString(dict, "Build Version", details.buildVersion);
    SetString(dict, "Device Name", details.deviceName);
    SetString(dict, "Display Name", details.displayName);
    SetString(dict, "GUID", details.guid);
    SetString(dict, "ICCID", details.iccid);
    SetDate(dict, "Last Backup Date", details.backupDate);
    SetString(dict, "Phone Number", details.phoneNumber);
    SetString(dict, "Product Type", details.productType);
    SetString(dict, "Product Version", details.productVersion);
    SetString(dict, "Serial Number", details.serialNumber);
    SetString(dict, "Target Identifier", details.uniqueIdentifier);
    plist_dict_set_item(dict, "Target Type", plist_new_string("Device"));
    SetString(dict, "Unique Identifier", details.uniqueIdentifier);
    // Both application keys appear only when there are applications. Every app goes into Installed
    // Applications, but only apps with a storeName get an Applications entry.
    if (!details.applications.empty()) {
        plist_t installed = plist_new_array();
        plist_t apps = plist_new_dict();
        for (const InstalledApp& app : details.applications) {
            plist_array_append_item(installed, plist_new_string(app.bundleIdentifier.c_str()));
            if (!app.storeName) continue;
            // The store record is a separate root, serialised to a binary plist and embedded as
            // data; it and its buffer are freed at the end of each iteration.
            Plist store(plist_new_dict());
            SetString(store.get(), "itemName", app.storeName);
            SetString(store.get(), "artistName", app.seller);
            SetString(store.get(), "bundleShortVersionString", app.shortVersion);
            SetString(store.get(), "softwareVersionBundleId", app.bundleIdentifier);
            SetDate(store.get(), "purchaseDate", app.purchaseDate);
            char* binary = nullptr;
            std::uint32_t length = 0;
            plist_to_bin(store.get(), &binary, &length);
            std::unique_ptr<char, void (*)(char*)> owned(binary, plist_to_bin_free);
            plist_t entry = plist_new_dict();
            plist_dict_set_item(entry, "iTunesMetadata", plist_new_data(binary, length));
            plist_dict_set_item(apps, app.bundleIdentifier.c_str(), entry);
        }
        plist_dict_set_item(dict, "Installed Applications", installed);
        plist_dict_set_item(dict, "Applications", apps);
    }
    // The root stays owned by root and is freed when this method returns.
    WriteXml(dict, folder_ / "Info.plist");
}

void BackupBuilder::writeManifestPlist(const DeviceDetails& details) {
    Plist root(plist_new_dict());
    plist_t dict = root.get();
    // An absent isEncrypted leaves the key out, while false writes the key with false.
    if (details.isEncrypted)
        plist_dict_set_item(dict, "IsEncrypted", plist_new_bool(*details.isEncrypted ? 1 : 0));
    // The manifest format version follows the era of the layout.
    plist_dict_set_item(dict, "Version",
                        plist_new_string(layout_ == BackupLayout::Sharded ? "10.0" : "9.1"));
    SetDate(dict, "Date", details.backupDate);
    plist_dict_set_item(dict, "WasPasscodeSet", plist_new_bool(0));
    SetString(dict, "ProductVersion", details.manifestProductVersion);
    // apps is attached only if some app has a version; otherwise nothing owns it, so it is freed
    // here.
    plist_t apps = plist_new_dict();
    for (const InstalledApp& app : details.applications) {
        if (!app.version) continue;
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "CFBundleIdentifier", plist_new_string(app.bundleIdentifier.c_str()));
        SetString(entry, "CFBundleVersion", app.version);
        plist_dict_set_item(entry, "ContainerContentClass", plist_new_string("Data/Application"));
        plist_dict_set_item(entry, "Path",
                            plist_new_string(("/var/containers/Bundle/Application/" + app.bundleIdentifier + ".app").c_str()));
        plist_dict_set_item(apps, app.bundleIdentifier.c_str(), entry);
    }
    if (plist_dict_get_size(apps) > 0)
        plist_dict_set_item(dict, "Applications", apps);
    else
        plist_free(apps);
    // When Lockdown is written, it repeats the Info.plist device values under its own key names.
    if (details.withLockdown) {
        plist_t lockdown = plist_new_dict();
        SetString(lockdown, "ProductVersion", details.productVersion);
        SetString(lockdown, "DeviceName", details.deviceName);
        SetString(lockdown, "ProductType", details.productType);
        SetString(lockdown, "UniqueDeviceID", details.uniqueIdentifier);
        SetString(lockdown, "SerialNumber", details.serialNumber);
        SetString(lockdown, "IntegratedCircuitCardIdentity", details.iccid);
        SetString(lockdown, "BuildVersion", details.buildVersion);
        plist_dict_set_item(dict, "Lockdown", lockdown);  // the root now owns it
    }
    WriteBinary(dict, folder_ / "Manifest.plist");
}

// Exclusion matches the relative path alone, so one entry in except drops that path from every
// domain.
std::vector<std::pair<std::string, std::string>> BackupBuilder::listedFiles(
    const std::vector<std::string>& except) const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : stored_)
        if (std::find(except.begin(), except.end(), file.second) == except.end())
            files.push_back(file);
    return files;
}

// Header "mbdb" followed by the bytes 5 and 0, then one record per listed file, in the order the
// files were first stored.
void BackupBuilder::writeManifestMbdb(const std::vector<std::string>& except) {
    std::string list = "mbdb";
    list += '\x05';
    list += '\x00';
    // Each string is a two-byte big-endian length and its bytes; for example "HomeDomain" becomes
    // 00 0A followed by its 10 letters. An absent string is the length 0xFFFF with no bytes.
    const auto string = [&](const std::string* text) {
        if (!text) {
            list += "\xFF\xFF";
            return;
        }
        list += static_cast<char>((text->size() >> 8) & 0xFF);
        list += static_cast<char>(text->size() & 0xFF);
        list += *text;
    };
    for (const auto& [domain, path] : listedFiles(except)) {
        string(&domain);
        string(&path);
        for (int i = 0; i < 3; ++i) string(nullptr);  // link target, data hash, encryption key
        // 0x81A4 is octal 100644.
        list += "\x81\xA4";                            // mode: a regular file
        list.append(8 + 4 * 5 + 8, '\0');              // inode, ids, times, size
        list.append(2, '\0');                          // flag, no properties
    }
    WriteFile(folder_ / "Manifest.mbdb", list.data(), list.size());
}

// Creates a new database with only the Files table. Each listed file gets its SHA-1 name as fileID
// and flags 1; the file column stays null.
void BackupBuilder::writeManifestDb(const std::vector<std::string>& except) {
    FixtureDatabase db(folder_ / "Manifest.db");
    db.exec("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, "
            "flags INTEGER, file BLOB)");
    for (const auto& [domain, path] : listedFiles(except))
        db.insert("Files", {{"fileID", BackupName(domain, path)},
                            {"domain", domain},
                            {"relativePath", path},
                            {"flags", 1}});
    // Closes the database so its contents are complete on disk before the test reads it.
    db.close();
}

}  // namespace testsupport
