#include "CarvingTestSupport.h"

#include "carving/AbstractSQLiteRecoveryFullSearch.h"
#include "carving/LivePages.h"
#include "carving/PagedFile.h"
#include "carving/SQLiteHeader.h"
#include "common/ScanLimits.h"
#include "support/StoredRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>

using carvingtest::MakePattern;
using carvingtest::TestRecoverer;

namespace {

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Every page of a hand-made file carries its number in its last 4 bytes.
int Marker(ByteView page) {
    if (page.size() < 4) return -1;
    return static_cast<int>(ReadBigEndian32(page.data() + page.size() - 4));
}

// A database file of whole pages: page 1 with the header fields, the others as b-tree leaf
// pages (type 13, no cells) unless changed.
struct FileBuilder {
    int pageSize = 1024;
    std::vector<Bytes> pages;
    std::uint32_t headerPageCount = 0;  // 0: the number of pages
    std::uint32_t firstTrunk = 0;
    std::uint32_t freePages = 0;
    std::uint32_t largestRoot = 0;
    std::optional<std::uint32_t> storedPageSize;  // instead of pageSize

    FileBuilder(int size, int count) : pageSize(size) {
        for (int n = 1; n <= count; ++n) {
            Bytes page(static_cast<std::size_t>(size), 0);
            page[0] = 13;
            Put16(page, 5, static_cast<std::uint32_t>(size - 4));
            Put32(page, page.size() - 4, static_cast<std::uint32_t>(n));
            pages.push_back(page);
        }
    }
    Bytes& page(int number) { return pages[static_cast<std::size_t>(number - 1)]; }

    std::filesystem::path write(const std::filesystem::path& path) {
        Bytes& h = pages[0];
        const char magic[] = "SQLite format 3";
        std::copy(magic, magic + 16, h.begin());
        Put16(h, 16,
              storedPageSize      ? *storedPageSize
              : pageSize == 65536 ? 1
                                  : static_cast<std::uint32_t>(pageSize));
        Put32(h, 24, 3);
        Put32(h, 28, headerPageCount ? headerPageCount : static_cast<std::uint32_t>(pages.size()));
        Put32(h, 32, firstTrunk);
        Put32(h, 36, freePages);
        Put32(h, 52, largestRoot);
        Put32(h, 92, 3);
        std::ofstream out(path, std::ios::binary);
        for (const auto& p : pages)
            out.write(reinterpret_cast<const char*>(p.data()),
                      static_cast<std::streamsize>(p.size()));
        return path;
    }
};

struct Search {
    int page;              // the marker of a whole page, or -1
    std::ptrdiff_t start;  // where the area begins in the page handed over, when known
    std::size_t size;
    std::int64_t offset;
    std::int32_t processOffset;
};

// Records what the walks hand over instead of carving it.
class WalkRecorder : public TestRecoverer {
public:
    std::vector<int> btreePages;
    std::vector<Search> searches;
    int pageSize = 1024;
    const std::uint8_t* pageStart = nullptr;

    // The engine's own page search, bypassing the recording.
    void searchPage(ByteView page) { AbstractSqLiteRecovery::ProcessSQLitePage(page); }

protected:
    void ProcessSQLitePage(ByteView page) override { btreePages.push_back(Marker(page)); }
    void ParseHeaderAndData(ByteView area, std::uint64_t start) override {
        // The engine searches no area of 15 bytes or less.
        if (area.size() <= 15) return;
        const bool whole = static_cast<int>(area.size()) == pageSize;
        searches.push_back({whole ? Marker(area) : -1, pageStart ? area.data() - pageStart : -1,
                            area.size(), static_cast<std::int64_t>(start),
                            static_cast<std::int32_t>(contentShift())});
    }
};

std::vector<int> WholePages(const WalkRecorder& r) {
    std::vector<int> pages;
    for (const auto& s : r.searches)
        if (s.page >= 0) pages.push_back(s.page);
    return pages;
}

// An auto-vacuum file of 8 pages whose pointer map (page 2) makes pages 3 and 4 roots and 5 to 8
// pages of the tree of page 3.
FileBuilder AutoVacuumFile() {
    FileBuilder file(1024, 8);
    Bytes& map = file.page(2);
    std::fill(map.begin(), map.end(), 0);
    for (int n = 0; n < 6; ++n) {
        map[static_cast<std::size_t>(n * 5)] = n < 2 ? 1 : 5;
        if (n >= 2) Put32(map, static_cast<std::size_t>(n * 5 + 1), 3);
    }
    Put32(map, map.size() - 4, 2);
    return file;
}

}  // namespace

TEST(PageWalk, GapOfLeafAndInteriorPages) {
    struct Case {
        std::uint8_t type;
        std::uint32_t cells, contentStart;
        std::ptrdiff_t gapStart;
        std::size_t gapSize;
    };
    const Case cases[] = {
        {13, 3, 200, 14, 186},  // leaf table: 8-byte header + 3 pointers
        {10, 3, 200, 14, 186},  // leaf index
        {5, 3, 200, 18, 182},   // interior table: 12-byte header
        {13, 3, 14, -1, 0},     // no gap: not searched at all, freeblocks included
        {2, 3, 200, -1, 0},     // interior index pages are not searched
        {13, 3, 2000, -1, 0},   // a content start past the page: no b-tree page
    };
    for (const auto& c : cases) {
        Bytes page(1024, 0);
        page[0] = c.type;
        Put16(page, 3, c.cells);
        Put16(page, 5, c.contentStart);
        Put16(page, 1, 600);  // a freeblock, searched only when the gap is
        Put16(page, 602, 40);
        WalkRecorder r;
        r.pageStart = page.data();
        r.searchPage(ByteView(page.data(), page.size()));
        if (c.gapStart < 0) {
            EXPECT_TRUE(r.searches.empty()) << int(c.type) << " " << c.contentStart;
            continue;
        }
        ASSERT_EQ(r.searches.size(), 2u);
        EXPECT_EQ(r.searches[0].start, c.gapStart);
        EXPECT_EQ(r.searches[0].size, c.gapSize);
        EXPECT_EQ(r.searches[0].offset, 0);
    }

    // The whole-page variant searches any page whole, type 2 included.
    class Whole : public AbstractSQLiteRecoveryFullSearch {
    public:
        std::vector<std::size_t> sizes;

    protected:
        void ParseHeaderAndData(ByteView area, std::uint64_t) override {
            sizes.push_back(area.size());
        }
        void addRecoveredObject() override {}
    };
    Bytes interiorIndex(1024, 0);
    interiorIndex[0] = 2;
    Whole whole;
    whole.carvePage(ByteView(interiorIndex.data(), interiorIndex.size()));
    EXPECT_EQ(whole.sizes, std::vector<std::size_t>{1024});
}

TEST(PageWalk, FreeblockChains) {
    auto page = [](std::uint32_t first, std::vector<std::array<std::uint32_t, 3>> blocks) {
        Bytes p(1024, 0);
        p[0] = 13;
        Put16(p, 3, 0);
        Put16(p, 5, 100);
        Put16(p, 1, first);
        for (const auto& [at, next, size] : blocks) {
            Put16(p, at, next);
            Put16(p, at + 2, size);
        }
        return p;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::ptrdiff_t> starts;
    };
    const Case cases[] = {
        {"chain 300 -> 500 -> 0", page(300, {{{300, 500, 40}}, {{500, 0, 60}}}), {300, 500}},
        {"chain that loops back", page(300, {{{300, 500, 40}}, {{500, 300, 60}}}), {300, 500}},
        {"chain that points at itself", page(300, {{{300, 300, 40}}}), {300}},
        {"offset equal to the page length", page(300, {{{300, 1024, 40}}}), {300}},
        {"block running past the page", page(300, {{{300, 900, 40}}, {{900, 0, 400}}}), {300}},
        {"block too small to search", page(300, {{{300, 500, 10}}, {{500, 0, 40}}}), {500}},
    };
    for (const auto& c : cases) {
        for (std::int32_t freeblockOffset : {0, 1}) {
            WalkRecorder r;
            r.setFreeblockStartOffset(freeblockOffset);
            r.pageStart = c.bytes.data();
            r.searchPage(ByteView(c.bytes.data(), c.bytes.size()));
            std::vector<std::ptrdiff_t> starts;
            for (std::size_t i = 1; i < r.searches.size(); ++i) {  // [0] is the gap
                starts.push_back(r.searches[i].start);
                EXPECT_EQ(r.searches[i].offset, 3) << c.what;
                EXPECT_EQ(r.searches[i].processOffset, freeblockOffset) << c.what;
            }
            EXPECT_EQ(starts, c.starts) << c.what;
            EXPECT_EQ(r.contentShift(), 0) << c.what;
        }
    }
}

TEST(PageWalk, PlainFileSearchesEveryBtreePageFromPage2) {
    testsupport::TempDir dir;
    FileBuilder five(1024, 5);
    WalkRecorder r;
    r.DoRecoveryPath(five.write(dir / "plain.db").string());
    EXPECT_EQ(r.btreePages, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_TRUE(r.searches.empty());

    // A page count beyond the file is clipped to the file; a missing one means the whole file.
    for (std::uint32_t count : {9u, 0u}) {
        FileBuilder clipped(1024, 5);
        clipped.headerPageCount = count;
        if (count == 0) Put32(clipped.page(1), 28, 0);
        WalkRecorder c;
        c.DoRecoveryPath(clipped.write(dir / "clipped.db").string());
        EXPECT_EQ(c.btreePages, (std::vector<int>{2, 3, 4, 5})) << count;
    }
    // A header count below the file's pages (a damaged one) hides none of them from the walk.
    FileBuilder fewer(1024, 5);
    fewer.headerPageCount = 3;
    WalkRecorder f;
    f.DoRecoveryPath(fewer.write(dir / "fewer.db").string());
    EXPECT_EQ(f.btreePages, (std::vector<int>{2, 3, 4, 5}));
}

// A run tells how far its walks over the pages have got, now and then and once at the end, for
// plain and auto-vacuum files alike. The sweeps count too: their pages come after the walk's,
// and only the run's end reports every page walked.
TEST(PageWalk, TheWalkReportsHowFarItHasGot) {
    testsupport::TempDir dir;
    struct Case {
        std::uint32_t largestRoot;
        std::uint32_t firstTrunk;
        std::int64_t pages;  // the walk's pages, then each sweep's
    };
    const Case cases[] = {
        {0, 0, 600},
        {600, 0, 600},
        {0, 301, 600 + 300},          // pages 301 to 600 searched whole again
        {200, 0, 200 + 400},          // pages 201 to 600 after the largest root
        {200, 401, 200 + 400 + 200},  // and 401 to 600 once more
    };
    for (const Case& c : cases) {
        FileBuilder file(1024, 600);
        file.largestRoot = c.largestRoot;
        file.firstTrunk = c.firstTrunk;
        WalkRecorder r;
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        r.setPageProgress([&](std::int64_t walked, std::int64_t pages) { reports.emplace_back(walked, pages); });
        r.DoRecoveryPath(file.write(dir / "walked.db").string());
        SCOPED_TRACE(testing::Message() << c.largestRoot << " " << c.firstTrunk);
        ASSERT_GE(reports.size(), 3u);
        EXPECT_EQ(reports.back(), (std::pair<std::int64_t, std::int64_t>{c.pages, c.pages}));
        for (std::size_t i = 1; i < reports.size(); ++i) {
            EXPECT_GT(reports[i].first, reports[i - 1].first);
            EXPECT_EQ(reports[i].second, c.pages);
        }
        // The sweeps are reported as they go, not only at the end.
        if (c.pages > 600) {
            EXPECT_GT(reports[reports.size() - 2].first, 600);
        }
    }
}

TEST(PageWalk, AutoVacuumFileAndFreelistSweeps) {
    testsupport::TempDir dir;
    FileBuilder file = AutoVacuumFile();
    file.largestRoot = 4;
    WalkRecorder r;
    r.DoRecoveryPath(file.write(dir / "av.db").string());
    EXPECT_EQ(r.pointerMapPageNumbers(), std::vector<std::int64_t>{2});
    EXPECT_EQ(r.btreePages, (std::vector<int>{3, 4}));
    EXPECT_EQ(WholePages(r), (std::vector<int>{5, 6, 7, 8}));

    // With a freelist whose first trunk is page 7, pages 7 and 8 are searched whole again.
    file.firstTrunk = 7;
    WalkRecorder again;
    again.DoRecoveryPath(file.write(dir / "av-free.db").string());
    EXPECT_EQ(WholePages(again), (std::vector<int>{5, 6, 7, 8, 7, 8}));
}

// A header field that the pages contradict walks the pages as they are: the highest root page
// and auto-vacuum as the pointer map on page 2 shows them (no map: no auto-vacuum), the freelist
// as the chain of trunk pages holds it where the header names no trunk but free pages.
TEST(PageWalk, HeaderFieldsThePagesContradictWalkThePagesAsTheyAre) {
    testsupport::TempDir dir;
    const auto autoVacuum = AutoVacuumFile;
    const auto withFreelist = [] {
        // Trunk 6 lists leaves 7 and 8 and ends the chain.
        FileBuilder file(1024, 8);
        Put32(file.page(6), 0, 0);
        Put32(file.page(6), 4, 2);
        Put32(file.page(6), 8, 7);
        Put32(file.page(6), 12, 8);
        file.freePages = 3;
        return file;
    };
    const struct Case {
        const char* name;
        FileBuilder file;
        std::uint32_t largestRoot;
        std::uint32_t firstTrunk;
        std::vector<int> btreePages;
        std::vector<int> wholePages;
    } cases[] = {
        {"auto-vacuum, highest root intact", autoVacuum(), 4, 0, {3, 4}, {5, 6, 7, 8}},
        {"auto-vacuum, highest root 0", autoVacuum(), 0, 0, {3, 4}, {5, 6, 7, 8}},
        {"auto-vacuum, highest root 3", autoVacuum(), 3, 0, {3, 4}, {5, 6, 7, 8}},
        {"auto-vacuum, highest root 7", autoVacuum(), 7, 0, {3, 4}, {5, 6, 7, 8}},
        {"no auto-vacuum, highest root 5", FileBuilder(1024, 8), 5, 0, {2, 3, 4, 5, 6, 7, 8}, {}},
        {"freelist intact", withFreelist(), 0, 6, {2, 3, 4, 5, 6, 7, 8}, {6, 7, 8}},
        {"freelist, first trunk 0", withFreelist(), 0, 0, {2, 3, 4, 5, 6, 7, 8}, {6, 7, 8}},
        {"freelist, first trunk beyond the file", withFreelist(), 0, 40, {2, 3, 4, 5, 6, 7, 8}, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBuilder file = c.file;
        file.largestRoot = c.largestRoot;
        file.firstTrunk = c.firstTrunk;
        WalkRecorder r;
        r.DoRecoveryPath(file.write(dir / "fields.db").string());
        EXPECT_EQ(r.btreePages, c.btreePages);
        EXPECT_EQ(WholePages(r), c.wholePages);
    }
}

TEST(PageWalk, FreelistPagesBeforeTheFirstTrunkAreSearchedWhole) {
    testsupport::TempDir dir;
    FileBuilder file(1024, 8);
    file.firstTrunk = 6;
    // Trunk 6 lists leaves 3 and 8 and leads on to trunk 4, which lists leaf 2 and leads back
    // to 6: a loop that must end.
    Bytes& trunk6 = file.page(6);
    Put32(trunk6, 0, 4);
    Put32(trunk6, 4, 2);
    Put32(trunk6, 8, 3);
    Put32(trunk6, 12, 8);
    Bytes& trunk4 = file.page(4);
    Put32(trunk4, 0, 6);
    Put32(trunk4, 4, 1);
    Put32(trunk4, 8, 2);
    WalkRecorder r;
    r.DoRecoveryPath(file.write(dir / "free.db").string());
    EXPECT_EQ(r.btreePages, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    // From the first trunk to the end, then the freelist pages before it, once round the loop.
    EXPECT_EQ(WholePages(r), (std::vector<int>{6, 7, 8, 3, 4, 2}));

    // A chain that loops without coming back to the first trunk ends too.
    Put32(trunk4, 0, 4);
    WalkRecorder loop;
    loop.DoRecoveryPath(file.write(dir / "loop.db").string());
    EXPECT_LE(WholePages(loop).size(), 3u + 1u + 2u * 8u);
}

// An engine that searches every page whole (as the whole-page variant does) and is asked to
// search each page once: the sweeps pass over the pages the walks searched whole.
TEST(PageWalk, PagesSearchedWholeAreSearchedOnceWhereAsked) {
    class WholeRecorder : public WalkRecorder {
    protected:
        void ProcessSQLitePage(ByteView page) override { ParseHeaderAndData(page, 0); }
    };
    const auto trunkAt6 = [] {
        // Trunk 6 lists leaves 7 and 8.
        FileBuilder file(1024, 8);
        Put32(file.page(6), 4, 2);
        Put32(file.page(6), 8, 7);
        Put32(file.page(6), 12, 8);
        file.firstTrunk = 6;
        file.freePages = 3;
        return file;
    };
    const auto trunkAt6WithLeavesBefore = [] {
        // Trunk 6 lists leaves 3 and 8 and leads on to trunk 4, which lists leaf 2.
        FileBuilder file(1024, 8);
        file.firstTrunk = 6;
        Put32(file.page(6), 0, 4);
        Put32(file.page(6), 4, 2);
        Put32(file.page(6), 8, 3);
        Put32(file.page(6), 12, 8);
        Put32(file.page(4), 4, 1);
        Put32(file.page(4), 8, 2);
        return file;
    };
    const auto autoVacuumTrunkAt7 = [] {
        FileBuilder file = AutoVacuumFile();
        file.largestRoot = 4;
        file.firstTrunk = 7;
        return file;
    };
    const struct Case {
        const char* name;
        FileBuilder file;
        std::vector<int> twice;  // as searched by default
        std::vector<int> once;   // as searched once
    } cases[] = {
        {"freelist", trunkAt6(), {2, 3, 4, 5, 6, 7, 8, 6, 7, 8}, {2, 3, 4, 5, 6, 7, 8}},
        {"freelist pages before the first trunk", trunkAt6WithLeavesBefore(),
         {2, 3, 4, 5, 6, 7, 8, 6, 7, 8, 3, 4, 2}, {2, 3, 4, 5, 6, 7, 8}},
        {"auto-vacuum", autoVacuumTrunkAt7(), {3, 4, 5, 6, 7, 8, 7, 8}, {3, 4, 5, 6, 7, 8}},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBuilder file = c.file;
        const auto path = file.write(dir / "once.db").string();
        for (const bool once : {false, true}) {
            WholeRecorder r;
            r.setSearchesWholePagesOnce(once);
            r.DoRecoveryPath(path);
            EXPECT_EQ(WholePages(r), once ? c.once : c.twice) << "once " << once;
        }
    }
}

TEST(PageWalk, FilesThatAreNotCarved) {
    testsupport::TempDir dir;
    auto write = [&](const char* name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    std::vector<std::string> paths = {"", (dir / "missing.db").string(), dir.path().string(),
                                      write("16.db", Bytes(16, 0x0D)),
                                      write("99.db", Bytes(99, 0x0D))};
    // Pages that fit no page size: no page of any size starts with a b-tree page's type.
    FileBuilder noPages(1024, 3);
    noPages.storedPageSize = 0;
    for (int n = 1; n <= 3; ++n) noPages.page(n)[n == 1 ? 100 : 0] = 0;
    paths.push_back(noPages.write(dir / "no-pages.db").string());
    for (const auto& path : paths) {
        WalkRecorder r;
        r.DoRecoveryPath(path);
        EXPECT_TRUE(r.btreePages.empty() && r.searches.empty()) << path;
    }

    // A page size the header gives that SQLite cannot use, or that the file does not have: the
    // pages are walked at the size they agree on, as those of the intact file.
    for (std::uint32_t badSize : {0u, 1u, 100u, 256u, 511u, 1000u, 2048u, 4097u, 65535u}) {
        FileBuilder file(1024, 3);
        file.storedPageSize = badSize;
        WalkRecorder r;
        r.DoRecoveryPath(file.write(dir / ("bad" + std::to_string(badSize) + ".db")).string());
        EXPECT_EQ(r.btreePages, (std::vector<int>{2, 3})) << badSize;
    }

    // A cancelled engine reads nothing.
    FileBuilder file(1024, 4);
    std::stop_source stop;
    stop.request_stop();
    WalkRecorder cancelled;
    cancelled.setStopToken(stop.get_token());
    cancelled.DoRecoveryPath(file.write(dir / "ok.db").string());
    EXPECT_TRUE(cancelled.btreePages.empty());
}

// Searches what the engine searches, keeping the bytes of each freeblock it is handed.
class FreeblockRecorder : public TestRecoverer {
public:
    using TestRecoverer::TestRecoverer;
    std::set<std::string> freeblocks;

protected:
    void ParseHeaderAndData(ByteView area, std::uint64_t start) override {
        // A freeblock is searched from behind its head.
        if (start == 3) freeblocks.emplace(area.begin(), area.end());
        TestRecoverer::ParseHeaderAndData(area, start);
    }
};

// The freeblocks of an index's pages hold the bytes of its own removed entries and nothing else:
// the walk leaves them unsearched. Those of a table's pages are searched, and so are those of a
// table without row ids, whose rows lie on pages of the kind an index has.
TEST(PageWalk, FreeblocksOfAnIndexAreLeftUnsearched) {
    testsupport::TempDir dir;
    const auto path = dir / "index.db";
    {
        testsupport::FixtureDatabase db(path, {1024, testsupport::AutoVacuum::None});
        db.exec("CREATE TABLE t (b TEXT, c INTEGER); CREATE INDEX tb ON t (b);"
                "CREATE TABLE w (b TEXT PRIMARY KEY, c INTEGER) WITHOUT ROWID");
        for (int i = 0; i < 300; ++i) {
            char b[32];
            std::snprintf(b, sizeof b, "name %04d of the list", i);
            for (const char* table : {"t", "w"})
                db.insert(table, {{"b", ColumnValue(std::string(table) + b)},
                                  {"c", ColumnValue(std::int64_t{1000 + i})}});
        }
        // Two of every three: neighbouring cells merge into freeblocks that keep a whole cell
        // behind the freeblock's head, and every page keeps cells.
        db.deleteWhere("t", "rowid % 3 != 0");
        db.deleteWhere("w", "c % 3 != 1");
        db.close();
    }
    // page -> the table or index it belongs to
    const std::map<std::int64_t, std::string> owners = testsupport::PageList(path, "name");
    SQLiteHeader header;
    ASSERT_TRUE(header.ReadSQLiteDatabaseHeader(path.string()));
    PagedFile file;
    ASSERT_TRUE(file.open(path.string()));
    LivePages live;
    ASSERT_TRUE(live.read(file, header));
    // Each owner's freeblocks, from the pages' own chains; pages that belong to none (freed
    // pages, searched whole or as b-tree pages still) keep copies of some, which are left out.
    std::map<std::string, std::vector<std::string>> freeblocks;
    std::set<std::string> copies;
    Bytes page(1024);
    for (std::int64_t number = 2; number <= header.PageCountInFile(); ++number) {
        const auto owner = owners.find(number);
        if (owner != owners.end()) {
            EXPECT_EQ(live.holdsIndexEntriesOnly(number), owner->second == "tb") << number;
        }
        ASSERT_EQ(file.readAt((number - 1) * 1024, page.data(), page.size()), 1024);
        if (page[0] != 10 && page[0] != 13) continue;
        for (std::size_t at = ReadBigEndian16(page.data() + 1); at != 0 && at + 4 <= page.size();
             at = ReadBigEndian16(page.data() + at)) {
            const std::size_t size = std::min<std::size_t>(ReadBigEndian16(page.data() + at + 2),
                                                           page.size() - at);
            std::string block(page.begin() + static_cast<std::ptrdiff_t>(at),
                              page.begin() + static_cast<std::ptrdiff_t>(at + size));
            if (owner == owners.end())
                copies.insert(std::move(block));
            else
                freeblocks[owner->second].push_back(std::move(block));
        }
    }
    for (auto& [owner, blocks] : freeblocks)
        std::erase_if(blocks, [&](const std::string& block) { return copies.count(block) > 0; });
    for (const char* owner : {"t", "tb", "w"}) EXPECT_GT(freeblocks[owner].size(), 3u) << owner;

    FreeblockRecorder recoverer(MakePattern("[0];[-1];[1,2]", {{"b", 1}, {"c", 2}}));
    recoverer.DoRecoveryPath(path.string());
    for (const auto& [owner, blocks] : freeblocks)
        for (const std::string& block : blocks)
            EXPECT_EQ(recoverer.freeblocks.count(block), owner == "tb" ? 0u : 1u) << owner;
    // The deleted rows of the table without row ids come back from its freeblocks.
    std::set<std::int64_t> found;
    for (const auto& row : recoverer.rows()) {
        const auto b = row->values.find("b");
        const auto c = row->values.find("c");
        if (b != row->values.end() && c != row->values.end() && b->second.text() &&
            b->second.text()->starts_with("wname") && c->second.isNumber())
            found.insert(static_cast<std::int64_t>(c->second.asDouble()));
    }
    EXPECT_GT(found.size(), 60u);
}

// A sparse file that claims far more than it stores is walked over what it stores: the pages
// before and after a hole of 128 MB are searched as in any file, no page of the hole is read
// (its zeros hold nothing), and the scan's report names the file and what it passed over.
TEST(PageWalk, TheHolesOfASparseFileAreNotRead) {
    testsupport::TempDir dir;
    // Whole blocks of the file system before and after the hole.
    FileBuilder file(1024, 8);
    file.firstTrunk = 4;
    const auto path = file.write(dir / "sparse.db");
    constexpr std::int64_t kHole = std::int64_t{128} << 20;
    const std::int64_t tailAt = 8 * 1024 + kHole;
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        for (int n = 0; n < 2; ++n) {
            Bytes page(1024, 0);
            page[0] = 13;
            Put16(page, 5, 1020);
            Put32(page, page.size() - 4, static_cast<std::uint32_t>(tailAt / 1024 + 1 + n));
            out.seekp(tailAt + n * 1024);
            out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
        }
    }
    PagedFile paged;
    ASSERT_TRUE(paged.open(path.string()));
    if (paged.storedBytes() >= paged.size() / 2) GTEST_SKIP() << "the file system here keeps no holes";

    const int first = static_cast<int>(tailAt / 1024 + 1);
    WalkRecorder r;
    auto limits = std::make_shared<ScanLimits>();
    r.setLimits(limits);
    r.DoRecoveryPath(path.string());
    EXPECT_EQ(r.btreePages, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, first, first + 1}));
    EXPECT_EQ(WholePages(r), (std::vector<int>{4, 5, 6, 7, 8, first, first + 1}));
    ASSERT_EQ(limits->lines().size(), 1u);
    EXPECT_TRUE(limits->lines()[0].starts_with("sparse.db: of its 128 MB only ")) << limits->lines()[0];
    EXPECT_TRUE(limits->lines()[0].ends_with(" are stored; the rest, holes of a sparse file that a phone's backup "
                                             "never has, was not read"))
        << limits->lines()[0];
}
