#include "database/LiveMessageKeys.h"

#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <mutex>
#include <utility>

namespace {

bool Blank(const OptString& text) {
    return !text || text->find_first_not_of(' ') == std::string::npos;
}

// Which file a path named when the keys were kept: a file changed or replaced since (other
// bytes, another file under the name) is not the one the keys describe.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec};
}

// The one set of keys kept between the live list and the carving.
struct Kept {
    std::mutex mutex;
    FileIdentity file;
    std::shared_ptr<LiveMessageKeys> keys;
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

}  // namespace

void LiveMessageKeys::reserve(std::size_t rows) {
    rowIds.reserve(rows);
    guids.reserve(rows);
    copies.reserve(rows);
}

void LiveMessageKeys::add(const ColumnValue& rowId, const OptString& guid, const OptString& text,
                          const ColumnValue& date, const ColumnValue& handle) {
    if (rowId.isInteger()) rowIds.push_back(rowId.asInteger());
    if (guid) {
        guids.push_back(HashOf(*guid));
        // A live row whose own GUID lost a character: a copy that kept it sound is its copy.
        for (const std::string& repair : GuidRepairs(*guid)) guids.push_back(HashOf(repair));
    }
    if (CopyKeyInto(copyKey_, text, date.asDouble(), HandleOf(handle))) copies.push_back(HashOf(copyKey_));
}

std::uint64_t LiveMessageKeys::HashOf(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

std::optional<std::string> LiveMessageKeys::CopyKey(const OptString& text, double date,
                                                    std::int64_t handle) {
    std::string key;
    if (!CopyKeyInto(key, text, date, handle)) return std::nullopt;
    return key;
}

bool LiveMessageKeys::CopyKeyInto(std::string& key, const OptString& text, double date, std::int64_t handle) {
    if (Blank(text) || date == 0) return false;
    key.assign(*text);
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&date), sizeof date);
    key.append(reinterpret_cast<const char*>(&handle), sizeof handle);
    return true;
}

std::int64_t LiveMessageKeys::HandleOf(const ColumnValue& value) {
    return value.isNumber() ? value.asInteger() : 0;
}

std::vector<std::string> LiveMessageKeys::GuidRepairs(const std::string& guid) {
    constexpr std::size_t kLength = 36;
    const auto dashAt = [](std::size_t at) { return at == 8 || at == 13 || at == 18 || at == 23; };
    if (guid.size() != kLength) return {};
    std::size_t broken = kLength;
    for (std::size_t at = 0; at < kLength; ++at) {
        const bool fits =
            dashAt(at) ? guid[at] == '-' : std::isxdigit(static_cast<unsigned char>(guid[at])) != 0;
        if (fits) continue;
        if (broken != kLength) return {};
        broken = at;
    }
    if (broken == kLength) return {};
    std::vector<std::string> repairs;
    for (const char c :
         dashAt(broken) ? std::string_view("-") : std::string_view("0123456789ABCDEFabcdef")) {
        repairs.push_back(guid);
        repairs.back()[broken] = c;
    }
    return repairs;
}

void LiveMessageKeys::Hand(const std::string& path, std::shared_ptr<LiveMessageKeys> keys) {
    const auto identity = IdentityOf(path);
    Kept& kept = TheKept();
    std::shared_ptr<LiveMessageKeys> replaced;
    {
        std::lock_guard lock(kept.mutex);
        replaced = std::move(kept.keys);
        if (identity && keys) {
            kept.file = *identity;
            kept.keys = std::move(keys);
        }
    }
    // The keys replaced go outside the lock.
}

std::shared_ptr<LiveMessageKeys> LiveMessageKeys::Take(const std::string& path) {
    const auto identity = IdentityOf(path);
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    if (!identity || !kept.keys || !(kept.file == *identity)) return nullptr;
    return std::exchange(kept.keys, nullptr);
}

void LiveMessageKeys::Clear() {
    Hand({}, nullptr);
}
