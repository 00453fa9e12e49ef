#include "app/KeyboardWords.h"

#include "common/BackupFiles.h"
#include "common/FileUtils.h"
#include "common/Log.h"
#include "common/SHA1Util.h"
#include "database/ManifestFiles.h"
#include "database/SqliteConnection.h"
#include "legacy/ParseMbdb.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <string_view>

namespace {

constexpr std::string_view kHeader = "DynamicDictionary-";
constexpr std::string_view kFolder = "Library/Keyboard/";
// A word is never longer; the bytes before a longer run are not searched.
constexpr std::size_t kMaxWordBytes = 96;

bool IsListPath(std::string_view path) {
    if (path.rfind(kFolder, 0) != 0) return false;
    const auto endsWith = [&](std::string_view tail) {
        return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
    };
    return endsWith("dynamic-text.dat") || endsWith("-dynamic.lm/dynamic-lexicon.dat");
}

bool IsListDomain(std::string_view domain) {
    return domain == "KeyboardDomain" || domain == "HomeDomain";
}

bool IsWordCharacter(UChar32 c) {
    return u_isalnum(c) || c == '\'' || c == 0x2019;
}

// The word that ends at `end` (a zero byte): the longest run of word characters before it that
// is whole UTF-8; empty when there is none worth listing.
std::string WordBefore(std::span<const std::uint8_t> bytes, std::size_t end) {
    const std::size_t from = end > kMaxWordBytes ? end - kMaxWordBytes : 0;
    // Step back one character at a time while the bytes stay whole word characters.
    std::size_t start = end;
    std::int32_t characters = 0;
    bool letter = false;
    while (start > from) {
        std::int32_t i = static_cast<std::int32_t>(start - from);
        UChar32 c = 0;
        U8_PREV_OR_FFFD(bytes.data() + from, 0, i, c);
        if (c == 0xFFFD || !IsWordCharacter(c)) break;
        start = from + static_cast<std::size_t>(i);
        ++characters;
        letter = letter || u_isalpha(c);
    }
    // A word does not begin with an apostrophe (nor is it one).
    while (start < end && bytes[start] == '\'') ++start, --characters;
    // Shorter runs are as often two bytes of the counts beside a word ("c0 00 55 48 00" reads
    // "UH") as a word: only runs of three characters or more are taken.
    if (characters < 3 || !letter || start >= end) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data() + start), end - start);
}

// The backup's file list, handed over row by row: domain, relative path, backup name.
template <class Take>
bool VisitFileList(const std::string& backupFolder, Take take) {
    const std::string database = BackupFiles::sourceOf(backupFolder)
                                     ? BackupFiles::locate(backupFolder, "Manifest.db").value_or(std::string())
                                     : backupFolder + "/Manifest.db";
    if (!database.empty() && FileUtils::fileExistsAtPath(database)) {
        const auto manifest = SqliteConnection::OpenReadOnly(database);
        if (!manifest || !manifest->isOpen() || !manifest->hasTable("Files") || manifest->hasView("Files"))
            return false;
        auto rows = ManifestKeyboardFiles(*manifest);
        while (rows.next()) {
            const OptString id = rows.stringForColumn("fileID");
            const OptString domain = rows.stringForColumn("domain");
            const OptString path = rows.stringForColumn("relativePath");
            if (id && domain && path) take(*domain, *path, *id);
        }
        return true;
    }
    const std::string list = backupFolder + "/Manifest.mbdb";
    if (!FileUtils::fileExistsAtPath(list)) return false;
    return ParseMbdb::VisitMbdbFile(list, [&](const std::shared_ptr<MDFileInfo>& record) {
        if (record) take(record->Domain, record->FileName, record->strHash);
    });
}

}  // namespace

std::vector<std::string> KeyboardWords::WordsOf(std::span<const std::uint8_t> bytes) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::size_t begin = 0;
    if (bytes.size() >= kHeader.size() &&
        std::equal(kHeader.begin(), kHeader.end(), reinterpret_cast<const char*>(bytes.data()))) {
        // Past the header and its ending zero byte.
        const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
        begin = static_cast<std::size_t>(zero - bytes.begin()) + 1;
    }
    for (std::size_t i = begin; i < bytes.size(); ++i) {
        if (bytes[i] != 0) continue;
        std::string word = WordBefore(bytes.subspan(begin), i - begin);
        if (!word.empty() && seen.insert(word).second) words.push_back(std::move(word));
    }
    return words;
}

std::vector<std::string> KeyboardWords::ListFiles(const std::string& backupFolder) {
    std::vector<std::string> names;
    VisitFileList(backupFolder, [&](const std::string& domain, const std::string& path, const std::string& id) {
        if (IsListDomain(domain) && IsListPath(path) && id.size() == 40) names.push_back(id);
    });
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::shared_ptr<DynamicDictionary>> KeyboardWords::Read(const ScanContext& context) {
    std::vector<std::string> names = ListFiles(context.backupFolder);
    if (names.empty()) {
        // No file list to go by: the lists of English under their known names.
        for (const char* domain : {"KeyboardDomain-", "HomeDomain-"})
            for (const char* path : {"Library/Keyboard/dynamic-text.dat", "Library/Keyboard/en_US-dynamic-text.dat",
                                     "Library/Keyboard/en-dynamic.lm/dynamic-lexicon.dat"})
                names.push_back(SHA1Util::SHA1HashStringForUTF8String(std::string(domain) + path));
    }
    std::vector<std::shared_ptr<DynamicDictionary>> entries;
    std::set<std::string> listed;
    for (const std::string& name : names) {
        if (context.cancelled()) break;
        const OptString path = context.locate(name);
        if (!path) continue;
        const auto bytes = FileUtils::readStartofFile(*path, kMaxFileBytes);
        if (!bytes) {
            Log::Line(Log::Level::Error)
                << "torvane: the keyboard's learned-word list " << name << " cannot be read";
            continue;
        }
        for (std::string& word : WordsOf(*bytes)) {
            if (!listed.insert(word).second) continue;
            auto entry = std::make_shared<DynamicDictionary>();
            entry->setSlNo(static_cast<std::int32_t>(entries.size() + 1));
            entry->setUserKey(std::move(word));
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}
