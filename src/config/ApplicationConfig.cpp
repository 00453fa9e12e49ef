/*
 * Keeps the application's one configuration in a mutex-guarded static built on first use. It maps
 * edition numbers to resource names, language prefixes and build labels. It stores the chosen
 * language in a small file under the settings folder and turns configured addresses into links the
 * browser can open. The shared configuration is read as a whole copy and changed either by
 * replacing it or by running a change under the lock. setSelectedLanguageFromFile reads or creates
 * the language file and then derives languageFileName through setlanguageFile.
 */
#include "config/ApplicationConfig.h"

#include "common/AppPaths.h"
#include "common/FileUtils.h"
#include "common/Log.h"

#include <mutex>
#include <utility>

namespace {

constexpr std::int32_t kMaxLanguageChoiceBytes = 4096;

struct Shared {
    std::mutex mutex;
    ApplicationConfig config;
};

Shared& shared() {
    // A function-local static is built on the first call from whichever thread, so the lock and
    // the configuration exist before any use.
    static Shared instance;
    return instance;
}

// Characters that stand in a file address as they are; every other byte is percent-encoded.
bool PlainInAddress(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

std::string FileAddress(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (PlainInAddress(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

ApplicationConfig ApplicationConfig::sharedObject() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    // The copy is taken under the lock; changing it does not reach the shared configuration, which
    // only setSharedObject and updateSharedObject change.
    return s.config;
}

void ApplicationConfig::setSharedObject(ApplicationConfig config) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.config = std::move(config);
}

void ApplicationConfig::updateSharedObject(const std::function<void(ApplicationConfig&)>& change) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    // If the change throws, the lock is still released and whatever it altered before throwing
    // stays.
    change(s.config);
}

OptString ApplicationConfig::configurationResourceName(std::int64_t edition) {
    switch (edition) {
        case 0:
            return "TM640RetailApplicationConfiguration";
        case 2:
            return "PB740RetailApplicationConfiguration";
        default:
            return std::nullopt;
    }
}

OptString ApplicationConfig::languageFilePrefix(std::int64_t edition) {
    switch (edition) {
        case 0:
            return "TM640R";
        case 2:
            return "PB740R";
        default:
            return std::nullopt;
    }
}

std::string ApplicationConfig::getBuildTypeFull() const {
    // Both known editions are retail builds; every other number gives "unknown".
    return buildVersion == 0 || buildVersion == 2 ? "Retail" : "unknown";
}

std::string ApplicationConfig::getBuildType() const {
    return buildVersion == 0 || buildVersion == 2 ? "0" : "";
}

OptString ApplicationConfig::getProductTypeAsString(std::int32_t productType) {
    switch (productType) {
        case 0:
            return "Torvane";
        case 1:
            return "Pellhurst";
        case 2:
            return "TorvaneExternal";
        case 3:
            return "TorvaneAdWords";
        default:
            return std::nullopt;
    }
}

void ApplicationConfig::setlanguageFile() {
    const OptString prefix = languageFilePrefix(buildVersion);
    // Returning early keeps any previous languageFileName as it was.
    if (!prefix || !selectedLanguage) return;
    languageFileName = *prefix + "-" + *selectedLanguage;
}

std::string ApplicationConfig::languageChoicePath() {
    return AppPaths::configDirectory() + "/lan.txt";
}

void ApplicationConfig::writeSelectedLanguageInFile(const std::string& language) {
    const std::string folder = AppPaths::configDirectory();
    // A folder that cannot be made ends the call with nothing logged.
    if (!AppPaths::ensurePrivateDirectory(folder)) return;
    if (!FileUtils().CreateFile(Bytes(language.begin(), language.end()), languageChoicePath()))
        Log::Line(Log::Level::Error) << "configuration: the language choice could not be stored";
}

void ApplicationConfig::setSelectedLanguageFromFile() {
    const std::string path = languageChoicePath();
    OptString chosen;
    // A language name is short; a larger file is not read beyond what a name could need.
    if (FileUtils::fileExistsAtPath(path)) {
        // A file that exists but cannot be read leaves chosen empty, so it falls back to English
        // like a missing file.
        if (const auto bytes = FileUtils::readStartofFile(path, kMaxLanguageChoiceBytes))
            chosen = std::string(bytes->begin(), bytes->end());
    }
    if (!chosen || chosen->empty()) {
        selectedLanguage = "English";
        // Storing the default lets the next start find a choice in the file.
        writeSelectedLanguageInFile("English");
    } else {
        selectedLanguage = std::move(chosen);
    }
    setlanguageFile();
}

OptString ApplicationConfig::resolvedAddress(const OptString& configured) {
    if (!configured || configured->empty()) return std::nullopt;
    // Any "://" counts as a scheme wherever it stands, while "mailto:" counts only as a prefix,
    // since rfind from 0 can match only at the start.
    if (configured->find("://") != std::string::npos || configured->rfind("mailto:", 0) == 0)
        return configured;
    if (configured->front() == '/') return FileAddress(*configured);
    return FileAddress(AppPaths::resourcesDirectory() + "/" + *configured);
}
