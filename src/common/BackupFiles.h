#pragma once

#include "common/RandomAccessReader.h"
#include "common/Types.h"

#include <memory>
#include <string>

// Where the plain bytes of an encrypted backup's files are: readers that decrypt a file where it
// is read (see BackupFiles::attach), nothing decrypted on disk. Any thread.
class BackupFileSource {
public:
    virtual ~BackupFileSource() = default;
    // The name of the reader of the backup file of that name ("Manifest.db" included): a path
    // that no file on disk has, which ReaderFiles knows (SQLite's connections, the carver's
    // pages and the file helpers read it); made on first use; none when the backup lacks the
    // file or it cannot be decrypted.
    virtual OptString locate(const std::string& fileName) = 0;
    // The reader of the backup file of that name, as locate; null where locate gives none.
    virtual std::shared_ptr<RandomAccessReader> open(const std::string& fileName) = 0;
    // The reader is no longer needed (it is made again when asked for).
    virtual void release(const std::string& fileName) = 0;
    // The first `size` plain bytes of the file (fewer for a shorter file), without making a copy
    // of the whole; none when the backup lacks the file or it cannot be decrypted.
    virtual std::optional<Bytes> readStart(const std::string& fileName, std::size_t size) = 0;
};

// Where a backup keeps a device file of a given backup name (the 40-digit SHA-1): directly in
// the backup folder, or (iOS 10 on) in the sub-folder named by the name's first two digits.
// Only regular files count. An empty backup folder path finds nothing.
//
// Reading a backup never leaves it: a file reached through a symbolic link (the file itself or
// its sub-folder) that points outside the backup folder does not count as the backup's.
//
// An encrypted backup that has been unlocked has a source attached: every lookup of its files
// then answers the decrypted copy, so the scan reads plain bytes wherever it looks them up.
class BackupFiles {
public:
    // From now on, files of the backup folder are located through the source; until detach.
    static void attach(const std::string& backupDirectory, std::shared_ptr<BackupFileSource> source);
    // Ends what attach began (only when that source is still the one attached).
    static void detach(const std::string& backupDirectory, const BackupFileSource* source);
    // The source attached to the backup folder; null for a backup read as it lies.
    static std::shared_ptr<BackupFileSource> sourceOf(const std::string& backupDirectory);

    // The path of the file, the flat place tried first; none when neither place holds it.
    static OptString locate(const std::string& backupDirectory, const std::string& fileName);
    // As locate, but the file as the backup folder stores it, whatever source is attached.
    static OptString locateAsStored(const std::string& backupDirectory, const std::string& fileName);
    // Whether the backup holds the file with at least one byte in it.
    static bool holdsNonEmpty(const std::string& backupDirectory, const std::string& fileName);
    // Whether a path below the backup folder ("<folder>/<name>" or "<folder>/<sub>/<name>")
    // stays inside it: true when no part of it below the folder is a link, or when it still
    // lies inside the folder with every link resolved. False for a path that is not below the
    // folder, or that does not exist. A link that leads out is logged.
    static bool staysInside(const std::string& backupDirectory, const std::string& path);
};
