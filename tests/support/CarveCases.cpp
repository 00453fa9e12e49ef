/*
 * Builds and inspects the database files that carving tests run against. CarveCaseFile sets up a
 * one-database backup in a temporary folder, has a callback fill the database with secure delete
 * off, closes it and keeps its bytes. BytesHold, FreeLeaves and Utf16 look into those bytes, and
 * LeaveCarveCase copies a case out for inspection when an environment variable names a folder.
 */
#include "support/CarveCases.h"

#include "support/StoredRecords.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace testsupport {

CarveCaseFile::CarveCaseFile(std::string_view domain, std::string_view relativePath, const char* schema,
                             const std::function<void(FixtureDatabase&)>& write)
    : backup(dir.path()) {
    auto db = backup.addDatabase(domain, relativePath, schema);
    db.exec("PRAGMA secure_delete=OFF");
    write(db);
    // The database is closed before the file is read, so bytes is the file as it stands after
    // writing and closing.
    db.close();
    path = backup.pathFor(domain, relativePath);
    bytes = FileBytes(path);
}

bool BytesHold(const Bytes& bytes, std::string_view text) {
    // Compared as bytes: a text's bytes from 0x80 on are negative chars.
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    // An empty text counts as held by any non-empty bytes, since search finds an empty range at
    // the start; empty bytes hold nothing.
    return std::search(bytes.begin(), bytes.end(), begin, begin + text.size()) != bytes.end();
}

void LeaveCarveCase(const std::string& name, const std::filesystem::path& database, std::size_t found,
                    const std::vector<std::string>& keys) {
    // With the variable unset this returns at once and writes nothing.
    const char* leaveIn = std::getenv("TORVANE_CARVE_CASES");
    if (!leaveIn) return;
    const std::filesystem::path out(leaveIn);
    std::filesystem::create_directories(out);
    std::filesystem::copy_file(database, out / (name + ".db"), std::filesystem::copy_options::overwrite_existing);
    std::ofstream list(out / (name + ".keys"));
    list << "found " << found << "\n";
    for (const std::string& key : keys) list << key << "\n";
}

std::set<std::int64_t> FreeLeaves(const Bytes& file) {
    std::set<std::int64_t> leaves;
    // A database header is 100 bytes; a shorter file yields an empty set instead of reading past
    // its end.
    if (file.size() < 100) return leaves;
    // Reads a big-endian 32-bit number, or 0 past the end of the file; a 0 trunk also ends the
    // walk.
    const auto at32 = [&](std::size_t at) {
        return at + 4 <= file.size()
                   ? (std::int64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3]
                   : 0;
    };
    // Page size, big-endian at offset 16: bytes 0x10 0x00 give 4096.
    const std::int64_t pageSize = (file[16] << 8) | file[17];
    // Offset 32 holds the first freelist trunk page number, 1-based, and 0 when the freelist is
    // empty.
    std::int64_t trunk = at32(32);
    // The 1000-step cap bounds the walk if a trunk chain loops.
    for (int steps = 0; trunk > 0 && steps < 1000; ++steps) {
        // Page n starts at (n-1) * pageSize: trunk 3 with 4096-byte pages starts at 8192.
        const auto base = static_cast<std::size_t>((trunk - 1) * pageSize);
        // A trunk holds the next trunk at +0, a leaf count at +4 and leaf numbers from +8. The
        // count is capped at pageSize/4 - 2 (1022 for 4096), so it never reads past the page.
        for (std::int64_t i = 0; i < at32(base + 4) && i < pageSize / 4 - 2; ++i)
            leaves.insert(at32(base + 8 + 4 * static_cast<std::size_t>(i)));
        trunk = at32(base);
    }
    return leaves;
}

std::string Utf16(const std::string& text, bool littleEndian) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::uint32_t code = byte;
        int extra = 0;
        // Decodes sequences of up to three bytes: "é" as C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
        // written E9 00 when littleEndian.
        if (byte >= 0xE0) {
            code = byte & 0x0F;
            extra = 2;
        } else if (byte >= 0xC0) {
            code = byte & 0x1F;
            extra = 1;
        }
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        // Only the low 16 bits of the code point are kept, which covers the basic plane.
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

}  // namespace testsupport
