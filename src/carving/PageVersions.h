#pragma once

#include "carving/WriteAheadLog.h"
#include "common/RandomAccessReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The older images of a database's pages that its write-ahead log supersedes: until the phone
// checkpoints, a page that a committed transaction of the log changed keeps its former image in
// the database file, and every committed frame of it but the newest keeps an image of its own.
// Those images hold the rows as they were before the later transactions, deleted rows whole
// among them. The newest committed state (each page's newest committed image, or the file's
// page where the log has none) is what the scan reads as the database; the images listed here
// are the others, each one page on its own:
//  - the database file's page for each page a committed frame holds, and the file's pages past
//    the size the last commit gives the database;
//  - each committed frame that a later committed frame of the same page supersedes, and every
//    committed frame of a page past that size.
// Frames after the last commit belong to no committed transaction and are not listed.
//
// A name (the path the scan reads a database under) can stand for the versions of that
// database, so that a carving run of that path finds them; the name's owner forgets it when done.
class PageVersions {
public:
    struct Version {
        std::uint32_t page = 0;
        // Whether the image lies in the log (else in the database file).
        bool inLog = false;
        std::uint64_t offset = 0;
    };

    // The superseded images of the database whose log is given; none when the log is no log,
    // commits nothing, or its page size is not the database's.
    static std::shared_ptr<const PageVersions> Read(std::shared_ptr<RandomAccessReader> database,
                                                    std::shared_ptr<RandomAccessReader> log);

    std::uint32_t pageSize() const { return pageSize_; }
    const std::vector<Version>& versions() const { return versions_; }
    // Reads the version's image into buffer (pageSize() bytes); false when it cannot be read
    // whole.
    bool read(const Version& version, std::uint8_t* buffer) const;

    // From now on `path` stands for these versions (replacing any it stood for).
    static void Register(const std::string& path, std::shared_ptr<const PageVersions> versions);
    static void Forget(const std::string& path);
    // The versions `path` stands for; null for any other path.
    static std::shared_ptr<const PageVersions> Of(const std::string& path);

private:
    std::shared_ptr<RandomAccessReader> database_;
    std::shared_ptr<RandomAccessReader> log_;
    std::uint32_t pageSize_ = 0;
    std::vector<Version> versions_;
};
