#include "database/SaneHeaderVfs.h"

#include "carving/SQLiteHeader.h"
#include "common/RandomAccessReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

constexpr const char* kName = "torvane-sane-header";

// Header bytes as read through this VFS where the file's own say otherwise: offset and value.
struct HeaderPatch {
    bool encoding = false;
    std::uint32_t encodingValue = 0;
    bool pageCount = false;
    std::uint32_t versionValidFor = 0;
};

// The open file: the default VFS's file right behind it, or, for a file that exists only as a
// reader (ReaderFiles), that reader.
// How many bytes a read of a read-only database takes ahead of SQLite's, where SQLite reads on
// through the file: a walk over a b-tree meets its pages mostly in the order of the file, a few
// pages apart, and one read of the file then serves many of them.
constexpr int kReadAhead = 64 * 1024;

struct SaneFile {
    sqlite3_file base;
    HeaderPatch patch;
    std::shared_ptr<RandomAccessReader>* reader;
    // For a read-only database (none for any other file): room for kReadAhead bytes, and which
    // bytes of the file it holds (aheadHeld from aheadFrom, header patched); where SQLite's last
    // read began and ended (-1: none yet); the file's size, which does not change while it is
    // open.
    unsigned char* ahead;
    sqlite3_int64 aheadFrom;
    sqlite3_int64 aheadHeld;
    sqlite3_int64 lastStart;
    sqlite3_int64 lastEnd;
    sqlite3_int64 size;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* Default() {
    static sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    return vfs;
}

SaneFile* Of(sqlite3_file* file) { return reinterpret_cast<SaneFile*>(file); }

void PutBigEndian32(unsigned char* into, std::uint32_t value) {
    into[0] = static_cast<unsigned char>(value >> 24);
    into[1] = static_cast<unsigned char>(value >> 16);
    into[2] = static_cast<unsigned char>(value >> 8);
    into[3] = static_cast<unsigned char>(value);
}

// Writes the field of 4 bytes at `at` into the part of the header that buffer holds (the bytes
// from offset on).
void Patch(void* buffer, int amount, sqlite3_int64 offset, std::int64_t at, std::uint32_t value) {
    unsigned char field[4];
    PutBigEndian32(field, value);
    for (std::int64_t i = 0; i < 4; ++i) {
        const std::int64_t position = at + i - offset;
        if (position >= 0 && position < amount) static_cast<unsigned char*>(buffer)[position] = field[i];
    }
}

int Close(sqlite3_file* file) {
    delete[] Of(file)->ahead;
    Of(file)->ahead = nullptr;
    sqlite3_file* real = Of(file)->real();
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
void PatchHeader(const SaneFile* sane, void* buffer, int amount, sqlite3_int64 offset) {
    if (offset >= SQLiteHeader::kHeaderSize) return;
    if (sane->patch.encoding) Patch(buffer, amount, offset, 56, sane->patch.encodingValue);
    if (sane->patch.pageCount) Patch(buffer, amount, offset, 92, sane->patch.versionValidFor);
}

// Serves a read from the bytes read ahead, or reads ahead where the read goes on from the last
// one: forward (it begins within kReadAhead after the last one ended: the bytes from where it
// begins) or backward (it ends within kReadAhead before the last one began: the bytes up to
// where it ends; SQLite's structure check meets the children of a page last to first). False
// where the read is to be made as it is asked.
bool ReadAhead(SaneFile* sane, void* buffer, int amount, sqlite3_int64 offset) {
    if (!sane->ahead || amount <= 0 || amount > kReadAhead || offset < 0) return false;
    const sqlite3_int64 end = offset + amount;
    const sqlite3_int64 lastStart = sane->lastStart;
    const sqlite3_int64 lastEnd = sane->lastEnd;
    sane->lastStart = offset;
    sane->lastEnd = end;
    if (offset < sane->aheadFrom || end > sane->aheadFrom + sane->aheadHeld) {
        sqlite3_int64 from = 0;
        if (lastEnd >= 0 && offset >= lastEnd && offset - lastEnd < kReadAhead)
            from = offset;
        else if (lastEnd >= 0 && end <= lastStart && lastStart - end < kReadAhead)
            from = std::max<sqlite3_int64>(0, end - kReadAhead);
        else
            return false;
        const sqlite3_int64 held = std::min<sqlite3_int64>(kReadAhead, sane->size - from);
        if (held < end - from) return false;
        sane->aheadHeld = 0;
        if (sane->real()->pMethods->xRead(sane->real(), sane->ahead, static_cast<int>(held), from) !=
            SQLITE_OK)
            return false;
        PatchHeader(sane, sane->ahead, static_cast<int>(held), from);
        sane->aheadFrom = from;
        sane->aheadHeld = held;
    }
    std::memcpy(buffer, sane->ahead + (offset - sane->aheadFrom), static_cast<std::size_t>(amount));
    return true;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    SaneFile* sane = Of(file);
    if (ReadAhead(sane, buffer, amount, offset)) return SQLITE_OK;
    const int rc = sane->real()->pMethods->xRead(sane->real(), buffer, amount, offset);
    if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) PatchHeader(sane, buffer, amount, offset);
    return rc;
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    return Of(file)->real()->pMethods->xWrite(Of(file)->real(), buffer, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return Of(file)->real()->pMethods->xTruncate(Of(file)->real(), size);
}
int Sync(sqlite3_file* file, int flags) { return Of(file)->real()->pMethods->xSync(Of(file)->real(), flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Of(file)->real()->pMethods->xFileSize(Of(file)->real(), size);
}
int Lock(sqlite3_file* file, int level) { return Of(file)->real()->pMethods->xLock(Of(file)->real(), level); }
int Unlock(sqlite3_file* file, int level) { return Of(file)->real()->pMethods->xUnlock(Of(file)->real(), level); }
int CheckReservedLock(sqlite3_file* file, int* out) {
    return Of(file)->real()->pMethods->xCheckReservedLock(Of(file)->real(), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
    return Of(file)->real()->pMethods->xFileControl(Of(file)->real(), op, arg);
}
int SectorSize(sqlite3_file* file) { return Of(file)->real()->pMethods->xSectorSize(Of(file)->real()); }
int DeviceCharacteristics(sqlite3_file* file) {
    return Of(file)->real()->pMethods->xDeviceCharacteristics(Of(file)->real());
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    sqlite3_file* real = Of(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmMap) return SQLITE_IOERR_SHMMAP;
    return real->pMethods->xShmMap(real, region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = Of(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmLock) return SQLITE_IOERR_SHMLOCK;
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = Of(file)->real();
    if (real->pMethods->iVersion >= 2 && real->pMethods->xShmBarrier) real->pMethods->xShmBarrier(real);
}
int ShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = Of(file)->real();
    if (real->pMethods->iVersion < 2 || !real->pMethods->xShmUnmap) return SQLITE_OK;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
// No memory map: every byte, the header's included, comes through Read.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    3,         Close,       Read,  Write,    Truncate,    Sync,       FileSize,
    Lock,      Unlock,      CheckReservedLock, FileControl, SectorSize, DeviceCharacteristics,
    ShmMap,    ShmLock,     ShmBarrier,        ShmUnmap,    Fetch,      Unfetch,
};

// A file that is a reader: read-only, never locked by anyone else, never synced.
int ReaderClose(sqlite3_file* file) {
    delete Of(file)->reader;
    Of(file)->reader = nullptr;
    return SQLITE_OK;
}
int ReaderRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    SaneFile* sane = Of(file);
    if (amount < 0 || offset < 0) return SQLITE_IOERR_READ;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::int64_t got = (*sane->reader)->readAt(static_cast<std::uint64_t>(offset), bytes,
                                                     static_cast<std::size_t>(amount));
    if (got < 0) return SQLITE_IOERR_READ;
    PatchHeader(sane, buffer, static_cast<int>(got), offset);
    if (got < amount) {
        // SQLite wants the rest zeroed on a short read.
        std::memset(bytes + got, 0, static_cast<std::size_t>(amount - got));
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}
int ReaderWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int ReaderTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int ReaderSync(sqlite3_file*, int) { return SQLITE_OK; }
int ReaderFileSize(sqlite3_file* file, sqlite3_int64* size) {
    *size = static_cast<sqlite3_int64>((*Of(file)->reader)->size());
    return SQLITE_OK;
}
int ReaderLock(sqlite3_file*, int) { return SQLITE_OK; }
int ReaderCheckReservedLock(sqlite3_file*, int* out) {
    *out = 0;
    return SQLITE_OK;
}
int ReaderFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int ReaderSectorSize(sqlite3_file*) { return 4096; }
int ReaderDeviceCharacteristics(sqlite3_file*) { return SQLITE_IOCAP_IMMUTABLE; }

const sqlite3_io_methods kReaderMethods = {
    1,          ReaderClose, ReaderRead,  ReaderWrite,       ReaderTruncate,   ReaderSync,       ReaderFileSize,
    ReaderLock, ReaderLock,  ReaderCheckReservedLock, ReaderFileControl, ReaderSectorSize, ReaderDeviceCharacteristics,
    nullptr,    nullptr,     nullptr,     nullptr,           nullptr,          nullptr,
};

// What the pages of the file at path say against its header.
HeaderPatch PatchFor(const char* path) {
    HeaderPatch patch;
    SQLiteHeader header;
    // A header whose page size the pages contradict is refused by SQLite whatever else it says.
    if (!path || !header.ReadSQLiteDatabaseHeader(std::string(path)) || !header.isUsable() ||
        header.pageSizeFromPages())
        return patch;
    if (header.TextEncoding() != header.StoredTextEncoding()) {
        patch.encoding = true;
        patch.encodingValue = header.TextEncoding();
    }
    if (header.SQLiteTrustsPageCount() && header.NumberOfPages() < header.PageCountInFile()) {
        patch.pageCount = true;
        // Any value but the change counter: SQLite then takes the count for an old version's.
        patch.versionValidFor = header.FileChangeCounter() + 1;
    }
    return patch;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    SaneFile* sane = Of(file);
    sane->base.pMethods = nullptr;
    sane->patch = HeaderPatch{};
    sane->reader = nullptr;
    sane->ahead = nullptr;
    sane->aheadFrom = 0;
    sane->aheadHeld = 0;
    sane->lastStart = -1;
    sane->lastEnd = -1;
    sane->size = 0;
    if (name && ReaderFiles::any()) {
        if (std::shared_ptr<RandomAccessReader> reader = ReaderFiles::find(name)) {
            // Only ever read: no journal, log or temporary file is made beside it.
            if (!(flags & SQLITE_OPEN_MAIN_DB) || !(flags & SQLITE_OPEN_READONLY)) return SQLITE_CANTOPEN;
            sane->patch = PatchFor(name);
            sane->reader = new std::shared_ptr<RandomAccessReader>(std::move(reader));
            if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
            sane->base.pMethods = &kReaderMethods;
            return SQLITE_OK;
        }
    }
    sqlite3_file* real = sane->real();
    std::memset(real, 0, static_cast<std::size_t>(Default()->szOsFile));
    const int rc = Default()->xOpen(Default(), name, real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // The default VFS may still want its file closed.
        if (real->pMethods) real->pMethods->xClose(real);
        real->pMethods = nullptr;
        return rc;
    }
    if ((flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READONLY)) {
        sane->patch = PatchFor(name);
        // Nobody writes the file while it is read (it is opened immutable): what is read ahead
        // stays what the file holds.
        if (real->pMethods->xFileSize(real, &sane->size) == SQLITE_OK && sane->size > 0)
            sane->ahead = new (std::nothrow) unsigned char[kReadAhead];
    }
    sane->base.pMethods = &kMethods;
    return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) { return Default()->xDelete(Default(), name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
    if (name && ReaderFiles::any() && ReaderFiles::find(name)) {
        *out = flags == SQLITE_ACCESS_READWRITE ? 0 : 1;
        return SQLITE_OK;
    }
    return Default()->xAccess(Default(), name, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    // A reader's name is taken as it stands: it names no file on disk to resolve.
    if (name && ReaderFiles::any() && ReaderFiles::find(name)) {
        const std::size_t length = std::strlen(name);
        if (length + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
        std::memcpy(out, name, length + 1);
        return SQLITE_OK;
    }
    return Default()->xFullPathname(Default(), name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return Default()->xDlOpen(Default(), name); }
void DlError(sqlite3_vfs*, int size, char* out) { Default()->xDlError(Default(), size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return Default()->xDlSym(Default(), handle, symbol);
}
void DlClose(sqlite3_vfs*, void* handle) { Default()->xDlClose(Default(), handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return Default()->xRandomness(Default(), size, out); }
int Sleep(sqlite3_vfs*, int micros) { return Default()->xSleep(Default(), micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return Default()->xCurrentTime(Default(), out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
    return Default()->xGetLastError ? Default()->xGetLastError(Default(), size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    if (Default()->iVersion >= 2 && Default()->xCurrentTimeInt64)
        return Default()->xCurrentTimeInt64(Default(), out);
    double days = 0;
    const int rc = Default()->xCurrentTime(Default(), &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

}  // namespace

const char* SaneHeaderVfsName() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(SaneFile)) + Default()->szOsFile;
        vfs.mxPathname = Default()->mxPathname;
        vfs.zName = kName;
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return kName;
}
