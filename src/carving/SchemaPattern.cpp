#include "carving/SchemaPattern.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

namespace {

enum class Affinity { Integer, Text, Blob, Real, Numeric };

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The declared type of a column definition: the words before its first constraint.
std::string DeclaredType(std::string_view declaration) {
    const std::string upper = Upper(declaration);
    std::size_t end = upper.size();
    for (const char* word : {"PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE",
                             "REFERENCES", "GENERATED", "AS", "CONSTRAINT"}) {
        const std::string_view w(word);
        for (std::size_t at = upper.find(w); at != std::string::npos; at = upper.find(w, at + 1)) {
            const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(upper[at - 1]));
            const std::size_t after = at + w.size();
            const bool ends = after == upper.size() ||
                              !std::isalnum(static_cast<unsigned char>(upper[after]));
            if (starts && ends) {
                end = std::min(end, at);
                break;
            }
        }
    }
    return upper.substr(0, end);
}

// SQLite's rules for a column's affinity, in their order.
Affinity AffinityOf(std::string_view declaration) {
    const std::string type = DeclaredType(declaration);
    const auto has = [&](std::string_view part) { return type.find(part) != std::string::npos; };
    if (has("INT")) return Affinity::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return Affinity::Text;
    if (has("BLOB") || type.find_first_not_of(" \t\r\n") == std::string::npos) return Affinity::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return Affinity::Real;
    return Affinity::Numeric;
}

// Serial types in TablePattern's notation: 0 NULL, 1-6 integers, 7 a real, 8 and 9 the
// integers 0 and 1, -1 any text or blob.
constexpr std::int32_t kAnyTextOrBlob = -1;
// 13, 15 and every type above 15: what a column of text affinity holds is texts (a blob gets
// there only where a program binds one); a blob read there is bytes read from the wrong place.
const std::vector<std::int32_t> kTexts = {13, 15, -15};
const std::vector<std::int32_t> kIntegers = {1, 2, 3, 4, 5, 6, 8, 9};

void Add(std::vector<std::int32_t>& into, const std::vector<std::int32_t>& types) {
    for (std::int32_t type : types)
        if (std::find(into.begin(), into.end(), type) == into.end()) into.push_back(type);
}

std::string HeaderField(std::vector<std::int32_t> types) {
    std::sort(types.begin(), types.end(), [](std::int32_t a, std::int32_t b) {
        // Exact types first, then the open-ended classes.
        if ((a < 0) != (b < 0)) return a >= 0;
        return a < b;
    });
    std::string field = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i) field += ',';
        field += std::to_string(types[i]);
    }
    return field + "]";
}

// Whether the column's definition declares it NOT NULL: no record of the table holds a NULL
// there, whatever its live rows show. The words may stand apart by any white space.
bool DeclaredNotNull(std::string_view declaration) {
    std::string upper(declaration);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (std::size_t at = upper.find("NOT"); at != std::string::npos; at = upper.find("NOT", at + 3)) {
        if (at > 0 && isWordChar(upper[at - 1])) continue;
        std::size_t next = at + 3;
        if (next >= upper.size() || !isSpace(upper[next])) continue;
        while (next < upper.size() && isSpace(upper[next])) ++next;
        if (upper.compare(next, 4, "NULL") == 0 && (next + 4 == upper.size() || !isWordChar(upper[next + 4])))
            return true;
    }
    return false;
}

std::vector<std::int32_t> WithoutNull(std::vector<std::int32_t> types, std::string_view declaration) {
    if (DeclaredNotNull(declaration)) types.erase(std::remove(types.begin(), types.end(), 0), types.end());
    return types;
}

}  // namespace

std::optional<std::string> SchemaPattern::LowerCaseName(std::string_view column) {
    std::string name(column);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::optional<std::string> SchemaPattern::SameName(std::string_view column) {
    return std::string(column);
}

std::vector<std::int32_t> SchemaPattern::AffinityTypes(std::string_view declaration) {
    std::vector<std::int32_t> types = {0};
    switch (AffinityOf(declaration)) {
        case Affinity::Text:
            // Texts: the empty one, one of a byte, and every longer one (the check of carved
            // records turns away a blob there, of whatever length).
            Add(types, kTexts);
            break;
        case Affinity::Integer:
        case Affinity::Real:
            // A real without a fraction is stored as an integer, one with a fraction as a real.
            Add(types, kIntegers);
            types.push_back(7);
            break;
        case Affinity::Numeric:
            Add(types, kIntegers);
            types.push_back(7);
            // SQLite keeps a text that reads as no number as the text it is: a column whose
            // declared type names strings holds texts, as the message table's GUID, bundle and
            // effect columns (declared STRING) do from iOS 10 on.
            if (DeclaredType(declaration).find("STRING") != std::string::npos) Add(types, kTexts);
            break;
        case Affinity::Blob:
            Add(types, kIntegers);
            types.push_back(7);
            types.push_back(kAnyTextOrBlob);
            break;
    }
    return WithoutNull(std::move(types), declaration);
}

std::vector<TablePattern> SchemaPattern::FromColumns(const StoredTables::Columns& columns,
                                                     const std::vector<std::size_t>& widths,
                                                     const AttributeName& attribute,
                                                     bool fullWidthLast) {
    std::vector<TablePattern> patterns;
    const std::size_t count = columns.names.size();
    if (count == 0) return patterns;
    std::vector<std::string> fields;
    fields.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (static_cast<int>(i) == columns.rowIdAlias) {
            fields.emplace_back("[0]");
            continue;
        }
        const std::string_view declaration =
            i < columns.declarations.size() ? std::string_view(columns.declarations[i]) : "";
        fields.push_back(HeaderField(AffinityTypes(declaration)));
    }
    std::vector<std::size_t> lengths = {count};
    for (std::size_t width : widths)
        if (width >= 2 && width < count && std::find(lengths.begin(), lengths.end(), width) == lengths.end())
            lengths.push_back(width);
    // A longer layout comes before the shorter ones it begins with; the full width after them
    // where no live row has it.
    std::sort(lengths.rbegin(), lengths.rend());
    if (fullWidthLast && lengths.size() > 1) std::rotate(lengths.begin(), lengths.begin() + 1, lengths.end());
    // A freed cell of fewer than 128 bytes loses to the freeblock's head its header-length
    // byte and the row id alias's NULL too: such a record is found by the patterns that begin
    // one column later (their unexamined first byte stands for that column), listed last.
    const std::size_t firstColumns[] = {0, columns.rowIdAlias == 0 ? std::size_t{1} : count};
    for (std::size_t first : firstColumns) {
        for (std::size_t length : lengths) {
            if (first >= length) continue;
            TablePattern pattern;
            std::string names, header = "[0]";
            for (std::size_t i = first; i < length; ++i) {
                if (i > first) names += ' ';
                names += columns.names[i];
                header += ';';
                header += fields[i];
                if (auto name = attribute ? attribute(columns.names[i]) : std::nullopt)
                    pattern.addAttributesMapping(AttributesMapping(
                        std::move(*name), static_cast<std::int64_t>(i - first) + 1));
            }
            pattern.setColumns(std::move(names));
            pattern.setHeaderPattern(std::move(header));
            patterns.push_back(std::move(pattern));
        }
    }
    return patterns;
}

std::vector<TablePattern> SchemaPattern::FromTables(const StoredTables& file, std::string_view table,
                                                    const AttributeName& attribute,
                                                    std::stop_token stop) {
    const auto columns = file.declaredColumnsOf(table);
    if (!columns || columns->names.empty()) return {};
    const std::size_t count = columns->names.size();
    std::map<std::size_t, std::size_t> widths;
    std::size_t fullWidth = 0;
    // Only the records' headers are read: how many values each holds.
    file.forEachRecordHeader(table, stop, [&](const std::vector<std::uint64_t>& types) {
        const std::size_t held = std::min(types.size(), count);
        if (held < count) ++widths[held];
        else ++fullWidth;
    });
    // The most common older widths.
    std::vector<std::pair<std::size_t, std::size_t>> byCount(widths.begin(), widths.end());
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::size_t> older;
    for (std::size_t i = 0; i < byCount.size() && i < kMostWidths; ++i) older.push_back(byCount[i].first);
    return FromColumns(*columns, older, attribute, fullWidth == 0 && !older.empty());
}

std::vector<TablePattern> SchemaPattern::FromFile(const std::string& path, std::string_view table,
                                                  const AttributeName& attribute,
                                                  std::stop_token stop) {
    const StoredTables file(path);
    if (!file.readable()) return {};
    return FromTables(file, table, attribute, std::move(stop));
}
