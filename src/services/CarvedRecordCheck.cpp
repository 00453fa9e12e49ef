/*
 * Judges whether a carved SQLite record's bytes look like stored data. looksWritten walks the
 * record's serial types alongside its content: it rejects a blob in a column whose pattern allows
 * only text, and a text holding bytes that IsWrittenByte refuses. positionsOf caches, for each
 * pattern address, which columns are text-only and which are judged. A column is judged when it is
 * mapped or text-only and is not a key column. WithoutBlobTypes narrows the negative classes of
 * text-only columns to one-byte text types. HoldsCoreDataRowKeys refuses a record whose Z_ENT or
 * Z_OPT column is stored as NULL.
 */
#include "services/CarvedRecordCheck.h"

#include "carving/StoredTables.h"
#include "carving/TablePattern.h"

#include <algorithm>
#include <string>

namespace {

// Bytes from 0x20 up count as written, and so do tab, newline, carriage return, 0x1E and 0x1F.
// Every other control byte, 0 included, counts as unwritten.
bool IsWrittenByte(std::uint8_t byte) {
    return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r' || byte == 0x1E ||
           byte == 0x1F;
}

}  // namespace

bool HoldsCoreDataRowKeys(const SQLiteTableHeaderInfo& info) {
    // A record that has no pattern cannot show its keys, so it is refused.
    if (!info.tablePattern) return false;
    for (std::size_t column = 0; column < info.Header.size(); ++column) {
        const std::string* name = info.tablePattern->mappedName(static_cast<std::int64_t>(column));
        // Serial type 0 is SQLite's NULL, so a Z_ENT or Z_OPT column stored as NULL refuses the
        // record.
        if (name && (*name == "Z_ENT" || *name == "Z_OPT") && info.Header[column].first == 0)
            return false;
    }
    return true;
}

bool CarvedRecordCheck::TextOnly(const std::vector<std::int32_t>& allowed) {
    const auto has = [&](std::int32_t value) {
        return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
    };
    // An empty text (13) allowed, and neither an empty blob (12), a short one (14) nor the
    // class of every text and blob (-1).
    return has(13) && !has(12) && !has(14) && !has(-1);
}

// The vector is taken by value, and only the patterns whose header changed get their header text
// rewritten.
std::vector<TablePattern> CarvedRecordCheck::WithoutBlobTypes(std::vector<TablePattern> patterns) {
    // The one-byte serial types that a class -N (any type above N) stands for: N + 1 to 127.
    constexpr std::int32_t kLastOneByte = 127;
    for (TablePattern& pattern : patterns) {
        auto header = pattern.Header();
        bool changed = false;
        for (auto& allowed : header) {
            if (!TextOnly(allowed)) continue;
            std::vector<std::int32_t> kept;
            bool opened = false;
            for (const std::int32_t value : allowed) {
                // Plain types are kept as they are, and so are classes from -127 down, which cover
                // only wider serial types.
                if (value >= 0 || value <= -kLastOneByte) {
                    kept.push_back(value);
                    continue;
                }
                // -1 stands for the types above 11, -2 for those above 12, -N for those above N.
                const std::int32_t above = value == -1 ? 11 : value == -2 ? 12 : -value;
                // Keeps the one-byte types that are not blobs. For example, -13 becomes 15, 17, …,
                // 127, and -5 becomes 6 to 11, then 13, 15, …, 127.
                for (std::int32_t type = above + 1; type <= kLastOneByte; ++type)
                    if (type < 12 || type % 2 == 1) kept.push_back(type);
                opened = true;
            }
            if (!opened) continue;
            // The types of two bytes or more that the class allowed stay allowed.
            kept.push_back(-kLastOneByte);
            std::sort(kept.begin(), kept.end(), [](std::int32_t a, std::int32_t b) {
                // Sorts the non-negative types first in ascending order, then the negative classes
                // in ascending order, so that unique can drop the repeats.
                return (a < 0) != (b < 0) ? a >= 0 : a < b;
            });
            kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
            allowed = std::move(kept);
            changed = true;
        }
        if (!changed) continue;
        // Rebuilds the header text in the form "[a,b];[c]", one bracket per column.
        std::string text;
        for (std::size_t i = 0; i < header.size(); ++i) {
            text += i ? ";[" : "[";
            for (std::size_t j = 0; j < header[i].size(); ++j) {
                if (j) text += ',';
                text += std::to_string(header[i][j]);
            }
            text += "]";
        }
        pattern.setHeaderPattern(std::move(text));
    }
    return patterns;
}

const CarvedRecordCheck::Positions& CarvedRecordCheck::positionsOf(const TablePattern& pattern) {
    // A linear search by pattern address; the first call for a pattern builds its entry and stores
    // it.
    for (const auto& [known, positions] : positions_)
        if (known == &pattern) return positions;
    Positions positions;
    const std::vector<std::string> names =
        keyColumns_.empty() ? std::vector<std::string>{} : pattern.columnNames();
    // Position 0 is the header-length byte; position k is the k-th column named.
    const auto isKey = [&](std::int64_t position) {
        if (position < 1 || static_cast<std::size_t>(position) > names.size()) return false;
        const std::string& name = names[static_cast<std::size_t>(position) - 1];
        return std::any_of(keyColumns_.begin(), keyColumns_.end(), [&](const std::string& key) {
            return StoredTables::SameName(name, key);
        });
    };
    std::int64_t column = 0;
    for (const auto& allowed : pattern.Header()) {
        const bool textOnly = TextOnly(allowed);
        positions.textOnly.push_back(textOnly);
        // Both vectors are indexed as the header is, so position 0 (the header-length byte) sits
        // at index 0.
        positions.judged.push_back((textOnly || pattern.mappedName(column) != nullptr) &&
                                   !isKey(column));
        ++column;
    }
    return positions_.emplace_back(&pattern, std::move(positions)).second;
}

bool CarvedRecordCheck::looksWritten(ByteView area, const SQLiteTableHeaderInfo& info,
                                     std::int64_t contentShift, std::uint32_t textEncoding) {
    // SQLite text encoding 2 is UTF-16LE and 3 is UTF-16BE; every other value is judged byte by
    // byte.
    const bool wide = textEncoding == 2 || textEncoding == 3;
    // A UTF-16 text's units below 0x100 are judged as the bytes they stand for; its units from
    // 0x100 on are written characters.
    const auto unitsWritten = [&](std::int64_t from, std::int64_t end) {
        const int high = textEncoding == 2 ? 1 : 0;
        for (std::int64_t p = from; p + 1 < end; p += 2)
            if (area[p + high] == 0 && !IsWrittenByte(area[p + 1 - high])) return false;
        return true;
    };
    const Positions* positions = info.tablePattern ? &positionsOf(*info.tablePattern) : nullptr;
    const auto is = [&](const std::vector<bool> Positions::*which, std::size_t i) {
        // Without a pattern, every column counts as text-only and judged. The blob test below
        // still needs a pattern.
        return !positions || (i < (positions->*which).size() && (positions->*which)[i]);
    };
    const auto size = static_cast<std::int64_t>(area.size());
    std::int64_t at = info.DataStartIndex() + contentShift;
    for (std::size_t i = 1; i < info.Header.size(); ++i) {
        const std::int64_t type = info.Header[i].first;
        // An even serial type from 12 up is a blob of (type-12)/2 bytes; for example, type 20
        // holds 4 bytes.
        if (type >= 12 && type % 2 == 0 && positions && is(&Positions::textOnly, i))
            return false;
        const std::int64_t width = ContentWidth(type);
        // An odd serial type from 13 up is a text of (type-13)/2 bytes; for example, type 19 holds
        // 3. A text that runs past the area is judged only on its bytes inside it.
        if (type >= 13 && type % 2 == 1 && is(&Positions::judged, i) && at >= 0 && at < size) {
            const std::int64_t end = std::min(size, at + width);
            if (wide ? !unitsWritten(at, end)
                     : !std::all_of(area.begin() + at, area.begin() + end, IsWrittenByte))
                return false;
        }
        // The offset advances for every column, judged or not, so that later columns stay aligned
        // with their bytes.
        at += width;
    }
    return true;
}
