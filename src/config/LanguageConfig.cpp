/*
 * Holds the interface texts, one optional string per LanguageKey, in a process-wide object guarded
 * by mutex_. The no-argument loadConfig copies the shared ApplicationConfig and passes it to the
 * two-argument loadConfig. That one finds the language file under the resources directory, falling
 * back to English, reads it and hands its contents to loadTexts. Only the language fields are then
 * written back. loadTexts parses the XML and merges each ResourceDictionary block's elements into
 * texts_ by key name. FillPlaceholders substitutes numbered {n} markers in a text.
 */
#include "config/LanguageConfig.h"

#include "common/AppPaths.h"
#include "common/FileUtils.h"
#include "common/Log.h"
#include "config/XmlTree.h"

#include <bitset>
#include <unordered_map>
#include <utility>
#include <vector>

const std::array<std::string_view, LanguageConfig::kKeyCount>& LanguageConfig::keyNames() {
    // Expanded from the key list in declaration order, so names[i] is the element name of the key
    // whose value is i.
    static const std::array<std::string_view, kKeyCount> names = {
#define TORVANE_LANGUAGE_KEY_NAME(key, Key) #key,
        TORVANE_LANGUAGE_KEYS(TORVANE_LANGUAGE_KEY_NAME)
#undef TORVANE_LANGUAGE_KEY_NAME
    };
    return names;
}

LanguageConfig& LanguageConfig::sharedObject() {
    static LanguageConfig instance;
    return instance;
}

OptString LanguageConfig::text(LanguageKey key) const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock; it is empty when the key was never loaded or set.
    return texts_[static_cast<std::size_t>(key)];
}

void LanguageConfig::setText(LanguageKey key, OptString value) {
    std::lock_guard lock(mutex_);
    texts_[static_cast<std::size_t>(key)] = std::move(value);
}

void LanguageConfig::loadConfig() {
    ApplicationConfig config = ApplicationConfig::sharedObject();
    const OptString before = config.selectedLanguage;
    const OptString fileBefore = config.languageFileName;
    loadConfig(config, AppPaths::resourcesDirectory());
    // Only the fallback to English changes the configuration; keep whatever else changed in
    // the meantime.
    if (config.selectedLanguage != before || config.languageFileName != fileBefore)
        ApplicationConfig::updateSharedObject([&](ApplicationConfig& shared) {
            shared.selectedLanguage = config.selectedLanguage;
            shared.languageFileName = config.languageFileName;
        });
}

OptString LanguageConfig::languageFilePath(const OptString& languageFileName,
                                           const std::string& resourcesDirectory) {
    // Refuses an empty name, . and .., any slash and any NUL, so the path cannot leave
    // resourcesDirectory: German gives resourcesDirectory/German.xml.
    if (!languageFileName || languageFileName->empty() || *languageFileName == "." ||
        *languageFileName == ".." || languageFileName->find('/') != std::string::npos ||
        languageFileName->find('\0') != std::string::npos)
        return std::nullopt;
    return resourcesDirectory + "/" + *languageFileName + ".xml";
}

bool LanguageConfig::loadConfig(ApplicationConfig& config, const std::string& resourcesDirectory) {
    OptString path = languageFilePath(config.languageFileName, resourcesDirectory);
    // A missing or refused name and a missing file are handled alike.
    if (!path || !FileUtils::fileExistsAtPath(*path)) {
        // Not stored: the next start tries the chosen language again.
        config.selectedLanguage = "English";
        config.setlanguageFile();
        path = languageFilePath(config.languageFileName, resourcesDirectory);
        // If the English file is missing too, texts_ is left unchanged and false is returned.
        if (!path || !FileUtils::fileExistsAtPath(*path)) {
            Log::Line(Log::Level::Warning)
                << "language texts: no language file among " << resourcesDirectory;
            return false;
        }
    }
    Status why;
    // The read is capped at kMaxLanguageFileBytes. When it yields nothing, why holds the reason
    // and the texts stay as they were.
    const auto bytes = FileUtils::getDataFromPath(*path, kMaxLanguageFileBytes, &why);
    if (!bytes) {
        Log::Line(Log::Level::Warning) << "language texts: " << *path << " " << why.message();
        return false;
    }
    if (!loadTexts(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
        Log::Line(Log::Level::Error) << "language texts: " << *path << " cannot be read as XML";
        return false;
    }
    return true;
}

bool LanguageConfig::loadTexts(std::string_view document) {
    const std::optional<XmlNode> root = XmlNode::parse(document);
    // A document that does not parse changes no text.
    if (!root) return false;
    // Every key by its element name, built once: each child of a block is looked up once,
    // however many keys and children there are.
    static const std::unordered_map<std::string_view, std::size_t> indexByName = [] {
        std::unordered_map<std::string_view, std::size_t> index;
        const auto& names = keyNames();
        for (std::size_t i = 0; i < kKeyCount; ++i) index.emplace(names[i], i);
        return index;
    }();
    // Read first, then replace under the lock in one step. Within a block the first element
    // of a name counts; a later block's text replaces an earlier one's.
    std::array<OptString, kKeyCount> found;
    for (const XmlNode* block : root->descendants("ResourceDictionary")) {
        std::bitset<kKeyCount> seen;
        for (const XmlNode& child : block->children()) {
            if (child.isText()) continue;
            const auto key = indexByName.find(child.name());
            // Element names outside the key list are ignored.
            if (key == indexByName.end() || seen.test(key->second)) continue;
            seen.set(key->second);
            // With two blocks that each hold title, found ends with the second block's title; a
            // second title inside one block is skipped.
            found[key->second] = child.textContent();
        }
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kKeyCount; ++i)
        if (found[i]) texts_[i] = std::move(found[i]);
    return true;
}

// Each value replaces every {index} marker in turn: {0} of {1} with 3 and 5 gives 3 of 5. Markers
// without a value stay as written. Since the passes run in order, a {1} inside the first value is
// itself replaced by the second.
std::string FillPlaceholders(const std::string& text, std::initializer_list<std::string> values) {
    std::string out = text;
    std::size_t index = 0;
    for (const std::string& value : values) {
        const std::string placeholder = "{" + std::to_string(index++) + "}";
        std::string next;
        std::size_t at = 0;
        for (std::size_t found; (found = out.find(placeholder, at)) != std::string::npos;
             at = found + placeholder.size()) {
            next.append(out, at, found - at);
            next += value;
        }
        next.append(out, at, std::string::npos);
        out = std::move(next);
    }
    return out;
}
