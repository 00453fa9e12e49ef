#pragma once

#include "carving/SQLiteUtils.h"

#include <cstdint>
#include <optional>
#include <string>

class PagedFile;

// The fields of a SQLite database file header that the carver walks by. The first 100 bytes of
// the file are read, and a few pages to check the page size against, so a header costs the same
// for any file size.
//
// The page size is the one every reader of a file's pages takes from here. It is the header's
// when the file's b-tree pages agree with it. Where they do not (the header zeroed, or its page
// size field changed), it is the size at which they do: a power of two from 512 to 65536 at which
// the sampled pages' headers are b-tree page headers of that size (cell count, content start,
// first freeblock and cell pointers inside the page, the cells and freeblocks reaching its end).
// The bytes reserved at the end of each page are then what the pages show (0 unless every page
// sampled ends that much short). Where no size fits, the header is unusable.
class SQLiteHeader {
public:
    // The smallest file that holds a whole header; shorter files are not carved.
    static constexpr std::int64_t kHeaderSize = 100;

    SQLiteHeader() = default;
    // Reads the header of the file at path; the object is returned even when that failed.
    explicit SQLiteHeader(const std::string& path) { ReadSQLiteDatabaseHeader(path); }

    // Reads the header of the file at path, its page size checked against the pages. False,
    // with every field zero, when the file is missing, unreadable or shorter than a header.
    bool ReadSQLiteDatabaseHeader(const std::string& path);
    // The same for a file already open.
    bool ReadSQLiteDatabaseHeader(const PagedFile& file, const std::string& path = {});
    // The same for the bytes of a whole file.
    bool ReadSQLiteDatabaseHeader(ByteView wholeFile, const std::string& path = {});
    // Takes the fields from the first bytes of a file of fileSize bytes as they stand, the page
    // size unchecked.
    bool ReadFromBytes(ByteView firstBytes, std::int64_t fileSize, const std::string& path = {});

    // Whether a header was read and its page size is one SQLite can write (a power of two from
    // 512 to 65536). A file without a usable header is not carved.
    bool isUsable() const;
    // Whether the page size (and the reserved bytes) came from the pages, the header's own being
    // damaged. Where the header lost its "SQLite format 3" text too, its other fields are lost
    // with it and taken from the pages where they show them: auto-vacuum and the highest root
    // page from a pointer map on page 2, the freelist from the chain of trunk pages that the
    // pages hold (LostFieldsFromPages); the page count is the file's.
    bool pageSizeFromPages() const { return pageSizeFromPages_; }
    // Pages that the file really holds: its length in whole pages, whatever the header's page
    // count says.
    std::int64_t PageCountInFile() const;
    // Whether SQLite takes the header's page count as the file's (non-zero, and written by a
    // version that keeps it current) rather than the file's length.
    bool SQLiteTrustsPageCount() const;
    // Whether a field besides the page size was taken from the pages, the header's contradicting
    // them: auto-vacuum and the highest root page (from the pointer map on page 2, or its
    // absence), the freelist (from the chain of trunk pages, where the header's first trunk and
    // count contradict each other or the file), the text encoding (the one page 1 spells the
    // schema's statements in).
    bool fieldsFromPages() const { return fieldsFromPages_; }
    // The text encoding of the file's texts: 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    std::uint32_t TextEncoding() const { return TextEncoding_; }
    // The header's file change counter.
    std::uint32_t FileChangeCounter() const { return fileChangeCounter_; }
    // The header's own text encoding field.
    std::uint32_t StoredTextEncoding() const { return storedTextEncoding_; }

    // NumberOfPages x PageSize.
    std::int64_t SQLiteDatabaseSizeInBytes() const { return NumberOfPages_ * PageSize_; }

    std::int64_t PageSize() const { return PageSize_; }
    std::int64_t NumberOfPages() const { return NumberOfPages_; }
    std::int64_t PageNumberOfFirstListTrunkPage() const { return PageNumberOfFirstListTrunkPage_; }
    std::int64_t TotalNumberOfFreeListPages() const { return TotalNumberOfFreeListPages_; }
    std::int32_t HighestNUmberedRootPageNumber() const { return HighestNUmberedRootPageNumber_; }
    // The schema format number (1 to 4) of the file.
    std::uint32_t SchemaFormat() const { return SchemaFormat_; }
    // Whether SQLite writes the integers 0 and 1 into this file as one-byte integers (serial
    // type 1): the serial types 8 and 9 for them came with schema format 4, and a file first
    // made with an older format keeps it.
    bool WritesSmallIntegersAsOneByte() const;
    bool IsAutoVacuum() const { return IsAutoVacuum_; }
    std::uint8_t reservedSpace() const { return reservedSpace_; }
    // The header bytes as ASCII text.
    const std::string& Signature() const { return Signature_; }
    const std::string& SQLiteDatabaseFileFullPath() const { return SQLiteDatabaseFileFullPath_; }
    std::int64_t fileSizeInBytes() const { return fileSizeInBytes_; }

private:
    template <class ReadAt>
    void checkPageSize(ReadAt&& readAt);
    template <class ReadAt>
    void LostFieldsFromPages(ReadAt& readAt);
    template <class ReadAt>
    void checkFields(ReadAt&& readAt);
    template <class ReadAt>
    std::optional<std::int64_t> HighestRootFromPointerMap(ReadAt& readAt) const;
    // The freelist from the chain of trunk pages; `expectedFree`, where the header still counts
    // the free pages, lets a freelist of one leafless trunk be found.
    template <class ReadAt>
    void FreelistFromPages(ReadAt& readAt, std::int64_t expectedFree = 0);

    std::int64_t PageSize_ = 0;
    std::int64_t NumberOfPages_ = 0;
    std::int64_t PageNumberOfFirstListTrunkPage_ = 0;
    std::int64_t TotalNumberOfFreeListPages_ = 0;
    std::uint32_t SchemaFormat_ = 0;
    std::int32_t HighestNUmberedRootPageNumber_ = 0;
    bool IsAutoVacuum_ = false;
    std::uint8_t reservedSpace_ = 0;
    bool pageSizeFromPages_ = false;
    bool fieldsFromPages_ = false;
    std::uint32_t TextEncoding_ = 1;
    std::uint32_t storedTextEncoding_ = 0;
    // The in-header page count is current only when these two agree (SQLite 3.7.0 and later).
    std::uint32_t fileChangeCounter_ = 0;
    std::uint32_t versionValidFor_ = 0;
    std::string Signature_;
    std::string SQLiteDatabaseFileFullPath_;
    std::int64_t fileSizeInBytes_ = 0;
};
