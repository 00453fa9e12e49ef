/*
 * Opens an encrypted backup by reading Manifest.plist, unlocking its key bag with the password,
 * choosing the era from which list files the folder holds, and setting up the file list: a
 * Manifest.db decrypted as it is read, a plain Manifest.db, or a list read by the caller's reader.
 * Afterwards each backup name is served through entry(), which makes one Copy per name under the
 * object's mutex and fills it once under the Copy's own mutex, via makeCopy, keyOf, the list's
 * entryOf, ReadArchivedFile, unwrapStoredKey and DecryptingReader. The resulting reader is
 * registered under plainFolder/name. locate and open hand out that name and reader, release drops
 * them, and readStart decrypts a file's start without keeping anything. Damage goes to the report
 * set by reportDamageTo.
 */
#include "database/EncryptedBackup.h"

#include "common/BackupDecryption.h"
#include "common/DecryptingReader.h"
#include "common/Log.h"
#include "common/PropertyListReader.h"
#include "database/EncryptedBackupEras.h"
#include "database/SqliteConnection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A Manifest.plist is a few kilobytes; anything near this is no manifest.
constexpr std::size_t kMaxManifestPlistBytes = 16u << 20;

// Deleter that lets PlistTree free the whole parsed tree when it goes out of scope; a null tree is
// skipped.
struct PlistFree {
    void operator()(plist_t node) const {
        if (node) plist_free(node);
    }
};
using PlistTree = std::unique_ptr<void, PlistFree>;

// The whole regular file, at most `limit` bytes; none when it cannot be read or is larger.
std::optional<Bytes> ReadSmallFile(const std::string& path, std::size_t limit) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the S_ISREG check below then
    // turns such a file away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<Bytes> bytes;
    // The size is checked before anything is allocated: with the 16 MiB limit (16 << 20 =
    // 16,777,216 bytes), a 20 MiB file gives none and never reaches the buffer.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
        Bytes data(static_cast<std::size_t>(info.st_size));
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // A read interrupted by a signal is retried; zero (the file ended early) or any other
            // error ends the loop.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Only a read that filled the buffer counts, so a file that shrank after fstat gives none.
        if (got == data.size()) bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

PlistTree ReadPlistFile(const std::string& path) {
    const std::optional<Bytes> bytes = ReadSmallFile(path, kMaxManifestPlistBytes);
    if (!bytes) return PlistTree(nullptr);
    PlistTree tree(PropertyListReader::Read(bytes->data(), bytes->size()));
    // A plist whose root is no dictionary is treated as unreadable, so callers only ever see a
    // dictionary or null.
    if (tree && plist_get_node_type(tree.get()) != PLIST_DICT) tree.reset();
    return tree;
}

// Gives the child only when `dict` is a dictionary and the child has the wanted type, so calls can
// be chained on a null or a missing item without further checks.
plist_t Item(plist_t dict, const char* key, plist_type type) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
    plist_t item = plist_dict_get_item(dict, key);
    return item && plist_get_node_type(item) == type ? item : nullptr;
}

// The span points into the node's own storage and is valid only while its tree lives; a null node,
// a node of another type or no data gives an empty span.
std::span<const std::uint8_t> DataOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATA) return {};
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    if (!bytes) return {};
    return {reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length)};
}

std::optional<std::uint64_t> UnsignedOf(plist_t node) {
    // None unless the node is an unsigned integer, so a missing Size or ProtectionClass stays
    // unset.
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

// An object of an archive's $objects, by a UID that refers to it; null when out of range.
plist_t Referenced(plist_t objects, plist_t reference) {
    if (!reference || plist_get_node_type(reference) != PLIST_UID) return nullptr;
    uint64_t index = 0;
    plist_get_uid_val(reference, &index);
    // The index is bounds-checked: UID 7 in an array of 5 objects gives null.
    if (index >= plist_array_get_size(objects)) return nullptr;
    return plist_array_get_item(objects, static_cast<uint32_t>(index));
}

// The list of Manifest.db: a row of table Files per file, its `file` column an NSKeyedArchiver
// list of what the backup knows of the file.
class ManifestDbList : public EncryptedFileList {
public:
    explicit ManifestDbList(std::shared_ptr<SqliteConnection> database) : database_(std::move(database)) {}

    // The query runs under `mutex_` because callers may come from any thread while sharing one
    // connection. A row whose `file` column is not a blob becomes empty bytes: ReadArchivedFile
    // rejects those, so the file counts as listed but unreadable rather than unlisted.
    std::optional<EncryptedFileEntry> entryOf(const std::string& fileName, std::string& problem) override {
        std::optional<Bytes> entry;
        {
            std::lock_guard lock(mutex_);
            auto rows = database_->executeQuery("SELECT Files.file AS file FROM Files WHERE Files.fileID = ?",
                                                {ColumnValue(fileName)});
            if (rows.next()) {
                const ColumnValue value = rows.valueForColumn("file");
                if (const Bytes* blob = value.blob()) entry = *blob;
                else entry = Bytes();
            }
        }
        // A file the list does not name is no file of the backup.
        if (!entry) return std::nullopt;
        // A listed file whose archive cannot be read gets a problem; an unlisted one returned
        // above with `problem` untouched.
        std::optional<EncryptedFileEntry> file = EncryptedBackup::ReadArchivedFile(*entry);
        if (!file) problem = "its entry in the backup's file list cannot be read, so it cannot be decrypted";
        return file;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<SqliteConnection> database_;
};

// Why the Manifest.db open in `database` cannot serve as the file list; empty when it can.
// `as` says how it was had ("once decrypted, " or nothing).
std::string ManifestDbProblem(const std::shared_ptr<SqliteConnection>& database, const std::string& as) {
    // `as` is spliced into every message, e.g. "its Manifest.db is damaged: once decrypted, it
    // cannot be opened".
    if (!database || !database->isOpen()) return "its Manifest.db is damaged: " + as + "it cannot be opened";
    if (const std::string problem = database->schemaProblem(); !problem.empty())
        return "its Manifest.db is damaged: " + as + "it is no database that can be read (" + problem + ")";
    if (!database->hasTable("Files")) return "its Manifest.db is damaged: " + as + "it holds no list of files";
    return {};
}

}  // namespace

// A missing or unreadable manifest, a missing flag, or a flag of another type all give false.
bool EncryptedBackup::isEncrypted(const std::string& backupFolder) {
    const PlistTree manifest = ReadPlistFile(backupFolder + "/Manifest.plist");
    plist_t flag = Item(manifest.get(), "IsEncrypted", PLIST_BOOLEAN);
    uint8_t value = 0;
    if (flag) plist_get_bool_val(flag, &value);
    return value != 0;
}

// Walks the keyed archive: $top's `root` UID selects a dictionary in $objects, which holds
// ProtectionClass, Size and EncryptionKey.
std::optional<EncryptedBackup::ArchivedFile> EncryptedBackup::ReadArchivedFile(std::span<const std::uint8_t> bytes) {
    const PlistTree tree(PropertyListReader::Read(bytes.data(), bytes.size()));
    if (!tree || plist_get_node_type(tree.get()) != PLIST_DICT) return std::nullopt;
    plist_t objects = Item(tree.get(), "$objects", PLIST_ARRAY);
    plist_t top = Item(tree.get(), "$top", PLIST_DICT);
    if (!objects || !top) return std::nullopt;
    plist_t root = Referenced(objects, plist_dict_get_item(top, "root"));
    if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
    ArchivedFile file;
    // A protection class beyond 32 bits is left unset rather than cut short.
    if (const auto value = UnsignedOf(plist_dict_get_item(root, "ProtectionClass")); value && *value <= UINT32_MAX)
        file.protectionClass = static_cast<std::uint32_t>(*value);
    file.size = UnsignedOf(plist_dict_get_item(root, "Size"));
    // The key is an NSData of its own (a dictionary with NS.data), or the data itself.
    plist_t key = plist_dict_get_item(root, "EncryptionKey");
    // With no EncryptionKey the entry keeps its default Key::Absent, which keyOf accepts only for
    // an empty file.
    if (!key) return file;
    // A UID is followed into $objects, and an NSData dictionary is unwrapped to its NS.data. A UID
    // out of range or any other object leaves null, which gives NoData.
    if (plist_get_node_type(key) == PLIST_UID) key = Referenced(objects, key);
    if (key && plist_get_node_type(key) == PLIST_DICT) key = Item(key, "NS.data", PLIST_DATA);
    if (!key || plist_get_node_type(key) != PLIST_DATA) {
        file.key = ArchivedFile::Key::NoData;
        return file;
    }
    const std::span<const std::uint8_t> data = DataOf(key);
    file.encryptionKey.assign(data.begin(), data.end());
    // Data that is present but zero bytes long is Empty, which keyOf reports separately from a
    // missing key.
    file.key = data.empty() ? ArchivedFile::Key::Empty : ArchivedFile::Key::Given;
    return file;
}

EncryptedBackup::EncryptedBackup(std::string backupFolder, std::string plainFolder)
    : backupFolder_(std::move(backupFolder)), plainFolder_(std::move(plainFolder)) {}

// Drops the list's hold on its database, then removes every reader name this object registered.
// The backup's own plain Manifest.db is kept, because ownsManifest_ is false for it.
EncryptedBackup::~EncryptedBackup() {
    BackupFiles::detach(backupFolder_, this);
    std::lock_guard lock(mutex_);
    fileList_.reset();
    for (const auto& [name, copy] : copies_)
        if (!copy->path.empty()) ReaderFiles::remove(copy->path);
    if (ownsManifest_ && !manifestPath_.empty()) ReaderFiles::remove(manifestPath_);
}

EncryptedBackup::Opened EncryptedBackup::open(const std::string& backupFolder, SecretBytes password,
                                              const std::string& plainFolder, const std::stop_token& stop,
                                              const FileListReader& readOtherList) {
    const auto fail = [](Status why) { return Opened::Failed(std::move(why)); };
    const PlistTree manifest = ReadPlistFile(backupFolder + "/Manifest.plist");
    if (!manifest) return fail(Status::Corruption("its Manifest.plist cannot be read"));
    // A missing BackupKeyBag and an empty one both give an empty span and the same corruption.
    const std::span<const std::uint8_t> bagBytes = DataOf(Item(manifest.get(), "BackupKeyBag", PLIST_DATA));
    if (bagBytes.empty()) return fail(Status::Corruption("its Manifest.plist holds no key bag"));
    Status why;
    const std::optional<BackupKeyBag> bag = BackupKeyBag::parse(bagBytes, &why);
    if (!bag) return fail(std::move(why));
    const std::span<const std::uint8_t> manifestKey = DataOf(Item(manifest.get(), "ManifestKey", PLIST_DATA));
    const bool hasManifestKey = Item(manifest.get(), "ManifestKey", PLIST_DATA) != nullptr;
    // The era follows from whether the manifest has a ManifestKey and which list files exist as
    // stored in the folder.
    const EncryptedBackupEra* era = EncryptedBackupEraOf(hasManifestKey, [&](const char* name) {
        return BackupFiles::locateAsStored(backupFolder, name).has_value();
    });
    if (!era)
        return fail(Status::Corruption(hasManifestKey ? "it has the key of a Manifest.db but no Manifest.db"
                                                      : "it holds no file list (Manifest.db or Manifest.mbdb)"));
    using KeyDerivation = EncryptedBackupEra::KeyDerivation;
    // The era's key derivation and the bag's passcode step (DPSL, DPIC) must agree. For example,
    // an iOS 10.2 era (Sha256ThenSha1) with a bag lacking DPSL/DPIC is called damaged before any
    // slow derivation starts.
    if ((era->keyDerivation == KeyDerivation::Sha256ThenSha1) != bag->hasPasscodeStep())
        return fail(Status::Corruption(std::string("the key bag is damaged: it does not fit a backup of ") +
                                       era->name +
                                       (bag->hasPasscodeStep() ? ", which has no passcode step (DPSL, DPIC)"
                                                               : ", which has a passcode step (DPSL, DPIC)")));
    // The Manifest.mbdb eras can only be read through the caller's reader; without one they are
    // reported as not supported rather than damaged.
    const bool otherList = era->fileList == EncryptedBackupEra::FileList::Mbdb ||
                           era->fileList == EncryptedBackupEra::FileList::MbdbWithIndex;
    if (otherList && !readOtherList)
        return fail(Status::NotSupported(std::string("its file list (") + era->listFile + ") is not read here"));
    // Checked before the costly key derivation so an early stop costs nothing.
    if (stop.stop_requested()) return fail(Status::Cancelled("the unlocking was stopped"));

    // The constructor is private, so `new` is used here rather than make_shared.
    std::shared_ptr<EncryptedBackup> backup(new EncryptedBackup(backupFolder, plainFolder));
    backup->era_ = era;
    UnlockResult<UnlockedKeyBag> unlocked = UnlockedKeyBag::unlock(*bag, password, stop);
    // The password was taken by value; overwriting it right after unlocking keeps the secret no
    // longer than needed.
    password = SecretBytes();
    // A stop that came in after a successful unlock still counts as cancelled.
    if (unlocked.status.code() == Status::Code::Cancelled || stop.stop_requested())
        return fail(Status::Cancelled("the unlocking was stopped"));
    // Any other unlock failure is reported as a wrong password.
    if (!unlocked.ok()) return fail(Status::WrongPassword("the password is wrong"));
    backup->keys_ = std::move(*unlocked.unlocked);

    switch (era->fileList) {
        case EncryptedBackupEra::FileList::EncryptedManifestDb: {
            const std::optional<std::string> database = BackupFiles::locateAsStored(backupFolder, era->listFile);
            if (!database) return fail(Status::Corruption("its Manifest.db cannot be found"));
            // The manifest's stored key is unwrapped with the unlocked bag's class keys, like any
            // file's key.
            std::optional<SecretBytes> key = backup->keys_.unwrapStoredKey(manifestKey);
            if (!key) return fail(Status::Corruption("the key of its Manifest.db does not unwrap"));
            const std::string target = plainFolder + "/Manifest.db";
            // Whatever its last block says: some devices write the list without padding, and whether it
            // is whole is told by opening it.
            DecryptingReader::Opened decrypted = DecryptingReader::open(*database, std::move(*key), std::nullopt,
                                                                        BackupDecryption::Padding::WholeBlocks);
            if (!decrypted.reader || !decrypted.result.status.ok())
                return fail(Status::Corruption("its Manifest.db cannot be decrypted: " +
                                               BackupDecryption::Describe(decrypted.result)));
            // The reader is registered under `target` before the database is opened at that name.
            ReaderFiles::add(target, decrypted.reader);
            backup->manifestPath_ = target;
            // Kept so that open("Manifest.db") hands out this same reader.
            backup->manifestReader_ = decrypted.reader;
            const std::shared_ptr<SqliteConnection> list = SqliteConnection::OpenReadOnly(target);
            if (const std::string problem = ManifestDbProblem(list, "once decrypted, "); !problem.empty())
                return fail(Status::Corruption(problem));
            backup->fileList_ = std::make_unique<ManifestDbList>(list);
            break;
        }
        case EncryptedBackupEra::FileList::ManifestDb: {
            // Kept plain: read where it lies (read-only, immutable), never removed.
            const std::optional<std::string> database = BackupFiles::locateAsStored(backupFolder, era->listFile);
            if (!database) return fail(Status::Corruption("its Manifest.db cannot be found"));
            // Not owned, so the destructor never removes the backup's own file. manifestReader_
            // stays null in this era, so open("Manifest.db") gives null.
            backup->ownsManifest_ = false;
            backup->manifestPath_ = *database;
            const std::shared_ptr<SqliteConnection> list = SqliteConnection::OpenReadOnly(*database);
            if (const std::string problem = ManifestDbProblem(list, ""); !problem.empty())
                return fail(Status::Corruption(problem));
            backup->fileList_ = std::make_unique<ManifestDbList>(list);
            break;
        }
        case EncryptedBackupEra::FileList::Mbdb:
        case EncryptedBackupEra::FileList::MbdbWithIndex: {
            std::string problem;
            // On failure the caller's `problem` is used, or a general message when it left that
            // empty.
            backup->fileList_ = readOtherList(backupFolder, *era, problem);
            if (!backup->fileList_)
                return fail(Status::Corruption(problem.empty() ? std::string("its file list cannot be read") : problem));
            break;
        }
    }
    return Opened::Of(std::move(backup));
}

void EncryptedBackup::reportDamageTo(DamageReport report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

// The callback is copied under the lock and called outside it, so it may call back into this
// object without deadlocking on the non-recursive mutex.
void EncryptedBackup::tellDamage(const std::string& fileName, const std::string& what) {
    DamageReport report;
    {
        std::lock_guard lock(mutex_);
        report = report_;
    }
    if (report) report(fileName, what);
}

std::shared_ptr<EncryptedBackup::Copy> EncryptedBackup::entry(const std::string& fileName) {
    // Only backup names: never a name that could reach out of the folder, nor the manifest's
    // own plists, which are not encrypted and not kept under a backup name.
    if (fileName.size() < 3 || fileName.find('/') != std::string::npos || fileName.front() == '.') return nullptr;
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard lock(mutex_);
        // The slot is created under `mutex_`, so each name has one Copy. The making happens under
        // the Copy's own lock, so different names decrypt in parallel while callers of the same
        // name wait for the first.
        auto& slot = copies_[fileName];
        if (!slot) slot = std::make_shared<Copy>();
        copy = slot;
    }
    std::lock_guard lock(copy->mutex);
    if (!copy->made) {
        makeCopy(fileName, *copy);
        copy->made = true;
        // Reset on each making, then counted below, so the first ask leaves `asked` at 1, which
        // release relies on.
        copy->asked = 0;
    }
    ++copy->asked;
    // Damage is reported on every ask, not only the first. tellDamage takes `mutex_` while the
    // Copy's lock is held; `mutex_` is never held while taking a Copy's lock, so the two orders
    // never cross.
    if (!copy->problem.empty()) tellDamage(fileName, copy->problem);
    // Nothing made and nothing wrong (not listed): asked again next time.
    if (copy->path.empty() && copy->problem.empty()) copy->made = false;
    return copy;
}

OptString EncryptedBackup::locate(const std::string& fileName) {
    // Answered directly: "Manifest.db" passes entry's name filter and would otherwise be decrypted
    // as a backup file.
    if (fileName == "Manifest.db") return manifestPath_.empty() ? OptString() : OptString(manifestPath_);
    const std::shared_ptr<Copy> copy = entry(fileName);
    if (!copy) return std::nullopt;
    std::lock_guard lock(copy->mutex);
    if (copy->path.empty()) return std::nullopt;
    return copy->path;
}

std::shared_ptr<RandomAccessReader> EncryptedBackup::open(const std::string& fileName) {
    if (fileName == "Manifest.db") return manifestReader_;
    const std::shared_ptr<Copy> copy = entry(fileName);
    if (!copy) return nullptr;
    std::lock_guard lock(copy->mutex);
    return copy->reader;
}

void EncryptedBackup::release(const std::string& fileName) {
    std::shared_ptr<Copy> copy;
    {
        std::lock_guard lock(mutex_);
        const auto found = copies_.find(fileName);
        if (found == copies_.end()) return;
        copy = found->second;
    }
    std::lock_guard lock(copy->mutex);
    // A reader asked for more than once is left alone, since another user may still read it.
    if (copy->asked > 1) return;
    if (!copy->path.empty()) ReaderFiles::remove(copy->path);
    // Resetting every field lets the next entry() make the reader afresh.
    copy->made = false;
    copy->asked = 0;
    copy->path.clear();
    copy->reader.reset();
    copy->problem.clear();
}

std::optional<SecretBytes> EncryptedBackup::keyOf(const std::string& fileName, std::string& problem,
                                                  std::optional<std::uint64_t>& size) {
    // Without a file list this gives none with `problem` left empty.
    const std::optional<ArchivedFile> file = fileList_ ? fileList_->entryOf(fileName, problem) : std::nullopt;
    if (!file) return std::nullopt;
    // The size is passed out before the key checks, so callers have it whatever the outcome.
    size = file->size;
    switch (file->key) {
        case ArchivedFile::Key::Given:
            break;
        case ArchivedFile::Key::Absent:
            // A folder or a link has no key; but the backup holds a file under this name, and only
            // an empty one can do without.
            if (file->size.value_or(1) != 0)
                problem = "the backup's file list gives no key for it, so it cannot be decrypted";
            return std::nullopt;
        case ArchivedFile::Key::Empty:
            problem = "its key in the backup's file list is empty, so it cannot be decrypted";
            return std::nullopt;
        case ArchivedFile::Key::NoData:
            problem = "its key in the backup's file list is no key, so it cannot be decrypted";
            return std::nullopt;
    }
    // Only the two stored lengths are accepted, each four bytes of class plus a wrapped key of the
    // bag's sizes; anything else is reported with its actual length.
    if (!UnlockedKeyBag::IsStoredKeySize(file->encryptionKey.size())) {
        problem = "its key in the backup's file list is " + std::to_string(file->encryptionKey.size()) +
                  " bytes long, not " + std::to_string(4 + BackupKeyBag::kWrappedKeyBytes) + " or " +
                  std::to_string(4 + BackupKeyBag::kAgreedWrappedKeyBytes) + ", so it cannot be decrypted";
        return std::nullopt;
    }
    std::optional<SecretBytes> key = keys_.unwrapStoredKey(file->encryptionKey);
    if (!key) problem = "its key does not unwrap, so it cannot be decrypted";
    return key;
}

std::optional<Bytes> EncryptedBackup::readStart(const std::string& fileName, std::size_t size) {
    // The same name filter as entry(), so readStart reaches no further than locate.
    if (fileName.size() < 3 || fileName.find('/') != std::string::npos || fileName.front() == '.') return std::nullopt;
    const OptString stored = BackupFiles::locateAsStored(backupFolder_, fileName);
    if (!stored) return std::nullopt;
    std::string problem;
    std::optional<std::uint64_t> plainSize;
    // A keyless file with no problem (a folder, a link, an empty file) gives none without a
    // report.
    std::optional<SecretBytes> key = keyOf(fileName, problem, plainSize);
    if (!key) {
        if (!problem.empty()) tellDamage(fileName, problem);
        return std::nullopt;
    }
    // A reader of its own, not kept: the photo step looks at the start of every file.
    const DecryptingReader::Opened decrypted = DecryptingReader::open(*stored, std::move(*key), plainSize);
    if (!decrypted.reader) return std::nullopt;
    // Reads up to `size` bytes from offset 0. The reader is dropped on return and never
    // registered.
    return ReaderFiles::read(*decrypted.reader, 0, size);
}

void EncryptedBackup::makeCopy(const std::string& fileName, Copy& copy) {
    // Earlier state is cleared first, so a failed remake leaves no stale name or reader behind.
    if (!copy.path.empty()) ReaderFiles::remove(copy.path);
    copy.path.clear();
    copy.reader.reset();
    copy.problem.clear();
    const OptString stored = BackupFiles::locateAsStored(backupFolder_, fileName);
    // A name not stored leaves no path and no problem, so entry() lets it be tried again.
    if (!stored) return;
    std::optional<std::uint64_t> plainSize;
    std::optional<SecretBytes> key = keyOf(fileName, copy.problem, plainSize);
    if (!key) return;
    const DecryptingReader::Opened decrypted = DecryptingReader::open(*stored, std::move(*key), plainSize);
    // Corruption keeps the reader and records why; any other failure is logged, recorded and
    // leaves no reader.
    switch (decrypted.result.status.code()) {
        case Status::Code::Ok:
            break;
        case Status::Code::Corruption:
            // What could be decrypted is read; the report names the file.
            copy.problem = BackupDecryption::Describe(decrypted.result);
            break;
        default:
            Log::Printf(Log::Level::Error, "torvane: cannot decrypt %s: %s", stored->c_str(),
                        BackupDecryption::Describe(decrypted.result).c_str());
            copy.problem = BackupDecryption::Describe(decrypted.result);
            return;
    }
    if (!decrypted.reader) return;
    copy.reader = decrypted.reader;
    // The reader's name lies under plainFolder, keyed by the backup name that entry() already
    // filtered.
    copy.path = plainFolder_ + "/" + fileName;
    ReaderFiles::add(copy.path, copy.reader);
}
