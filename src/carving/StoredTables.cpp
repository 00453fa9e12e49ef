/*
 * Reads a SQLite database file page by page, without the SQLite library, to list its tables and
 * indexes and to extract their rows. The constructor checks the header, then walks the schema
 * b-tree on page 1, parsing each CREATE TABLE statement into column names, declarations, REAL
 * affinity flags and the row id alias. forEachTreePage traverses one b-tree with a cycle and depth
 * guard. walk adds payload assembly over overflow chains, and decodeRecord turns each payload into
 * ColumnValues. The readers return true only when everything reachable was read. Another pass
 * through LivePages finds live leaf pages that no tree reaches.
 */
#include "carving/StoredTables.h"

#include "carving/BTreePage.h"
#include "carving/LivePages.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <unordered_set>

namespace {

using TreeCells = std::vector<BTreePage::Cell>;

// No b-tree of a real file is this deep; a deeper one loops.
constexpr int kMaxDepth = 40;

char Lower(char c) {
    // The byte is converted to unsigned char first, because passing a negative char to tolower is
    // undefined.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameName(std::string_view a, std::string_view b) {
    // Compares ASCII without regard to case, and only when the lengths match. For example,
    // "Message" equals "MESSAGE".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithWord(std::string_view text, std::string_view word) {
    // The word must be followed by the end of the text or by a character that cannot continue an
    // identifier. "INTEGER PRIMARY" starts with "integer", while "INTEGERS" does not.
    if (text.size() < word.size() || !SameName(text.substr(0, word.size()), word)) return false;
    if (text.size() == word.size()) return true;
    const char next = text[word.size()];
    return !(std::isalnum(static_cast<unsigned char>(next)) || next == '_');
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The first token of a column definition, unquoted, and the rest.
std::pair<std::string, std::string_view> FirstToken(std::string_view text) {
    // Empty input gives an empty name and an empty rest.
    if (text.empty()) return {};
    const char open = text.front();
    const char close = open == '[' ? ']' : open;
    // A quoted name ends at its closing quote, and a doubled quote inside it stands for one quote.
    // `"a""b" TEXT` gives the name a"b and the rest " TEXT". An unclosed quote takes the whole
    // remainder as the name and leaves the rest empty.
    if (open == '"' || open == '`' || open == '[' || open == '\'') {
        std::string name;
        std::size_t i = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == close) {
                // A doubled quote stands for one (not inside brackets).
                if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                break;
            }
            name += text[i];
        }
        return {name, i < text.size() ? text.substr(i + 1) : std::string_view()};
    }
    std::size_t i = 0;
    // A bare name ends at white space or '(', so "price(10)" gives "price" and "(10)".
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '(')
        ++i;
    return {std::string(text.substr(0, i)), text.substr(i)};
}

bool ContainsText(std::string_view text, std::string_view part) {
    // A case-insensitive substring search. It matches inside words too, so "FLOATING POINT"
    // contains "INT".
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (SameName(text.substr(i, part.size()), part)) return true;
    return false;
}

// SQLite's affinity rules, in their order: a declared type with "INT" is an integer, one with
// "CHAR", "CLOB" or "TEXT" a text, one with "BLOB" (or none) a blob, and only then one with
// "REAL", "FLOA" or "DOUB" a real number.
bool HasRealAffinity(std::string_view declaration) {
    // The declared type ends where the column's constraints begin.
    std::string_view type = declaration;
    // For each keyword in turn, the type is cut at the keyword's first occurrence at a word start.
    // "DOUBLE NOT NULL" becomes "DOUBLE ", which is real.
    for (const char* word : {"PRIMARY", "NOT", "NULL", "UNIQUE", "CHECK", "DEFAULT", "COLLATE",
                             "REFERENCES", "GENERATED", "AS", "CONSTRAINT"})
        for (std::size_t i = 0; i < type.size(); ++i)
            if ((i == 0 || std::isspace(static_cast<unsigned char>(type[i - 1]))) &&
                StartsWithWord(type.substr(i), word)) {
                type = type.substr(0, i);
                break;
            }
    // The earlier rules win. "FLOATING POINT" contains "INT" and so is not real, and an empty type
    // is not real either.
    if (ContainsText(type, "INT") || ContainsText(type, "CHAR") || ContainsText(type, "CLOB") ||
        ContainsText(type, "TEXT") || ContainsText(type, "BLOB"))
        return false;
    return ContainsText(type, "REAL") || ContainsText(type, "FLOA") || ContainsText(type, "DOUB");
}

bool ContainsWords(std::string_view text, std::string_view first, std::string_view second) {
    // "PRIMARY KEY" with any white space between the words, any case.
    for (std::size_t i = 0; i + first.size() <= text.size(); ++i) {
        // The first word must begin at a word boundary. "XPRIMARY KEY" is not a match, while
        // "primary   key" is.
        if (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))
            continue;
        if (!StartsWithWord(text.substr(i), first)) continue;
        std::string_view rest = Trim(text.substr(i + first.size()));
        if (StartsWithWord(rest, second)) return true;
    }
    return false;
}

}  // namespace

bool StoredTables::SameName(std::string_view a, std::string_view b) {
    return ::SameName(a, b);
}

// Takes the first '(' as the start of the column list. "CREATE TABLE t(a INTEGER PRIMARY KEY, b
// REAL, CHECK(b>0))" gives the names a and b, rowIdAlias 0, and real flags {false, true}. The
// CHECK clause is skipped as a table constraint.
std::optional<StoredTables::Columns> StoredTables::ParseCreateTable(std::string_view sql) {
    const std::size_t open = sql.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    Columns columns;
    // The definitions between the outer parentheses, split at commas outside nested ones and
    // outside quotes.
    int depth = 0;
    // Holds the closing character of an open quote, or 0 when none is open. Inside quotes, commas
    // and parentheses do not count. A doubled quote closes the quote and reopens it at once, so it
    // splits nothing.
    char quote = 0;
    std::size_t from = open + 1;
    bool closed = false;
    std::vector<std::string_view> parts;
    for (std::size_t i = open + 1; i < sql.size() && !closed; ++i) {
        const char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if ((c == ',' || c == ')') && depth == 0) {
            parts.push_back(Trim(sql.substr(from, i - from)));
            from = i + 1;
            closed = c == ')';
        }
    }
    // A statement without a balanced closing parenthesis yields no columns at all.
    if (!closed) return std::nullopt;
    // A table without row ids keeps its rows in an index b-tree: not read here.
    if (ContainsWords(sql.substr(from), "WITHOUT", "ROWID")) return std::nullopt;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        // Table-level constraints are not columns and are skipped. A column actually named
        // "unique" or "check" unquoted would be skipped too.
        if (StartsWithWord(part, "CONSTRAINT") || StartsWithWord(part, "PRIMARY") ||
            StartsWithWord(part, "UNIQUE") || StartsWithWord(part, "CHECK") ||
            StartsWithWord(part, "FOREIGN"))
            continue;
        auto [name, rest] = FirstToken(part);
        rest = Trim(rest);
        // Only a type of exactly "INTEGER" makes a primary key the row id's alias.
        if (StartsWithWord(rest, "INTEGER") && ContainsWords(rest, "PRIMARY", "KEY") &&
            columns.rowIdAlias < 0)
            columns.rowIdAlias = static_cast<int>(columns.names.size());
        // names, real and declarations are filled together, so one index refers to the same column
        // in all three.
        columns.names.push_back(std::move(name));
        columns.real.push_back(HasRealAffinity(rest));
        columns.declarations.emplace_back(rest);
    }
    if (columns.names.empty()) return std::nullopt;
    return columns;
}

StoredTables::StoredTables(const std::string& path) {
    // On any failure the constructor returns early. No tables or indexes are listed, and pages_
    // keeps its initial value, so readPage refuses every page.
    if (!header_.ReadSQLiteDatabaseHeader(path) || !header_.isUsable() || !file_.open(path)) return;
    pageSize_ = header_.PageSize();
    usable_ = pageSize_ - header_.reservedSpace();
    // When the reserved bytes leave fewer than 480 usable, the whole page size is used instead.
    // For example, a page of 512 with 64 reserved gives 448, so 512 is used.
    if (usable_ < 480) usable_ = pageSize_;
    // A truncated file is read only up to its last whole page. With a header count of 100 pages of
    // 4096 bytes and a file of 200000 bytes, only 48 pages are read.
    pages_ = std::min(header_.PageCountInFile(), file_.size() / pageSize_);
    // The encoding the schema's own text is spelled in, where the header's field says another.
    textEncoding_ = static_cast<int>(header_.TextEncoding());

    // The schema is the table b-tree of page 1: type, name, table name, root page, statement.
    const bool walked = walk(1, {}, [&](std::int64_t, ByteView payload) {
        // A schema record holds the type, the name, the table name, the root page and the
        // statement. An index is listed under the table in values[2], and only when its root page
        // is positive.
        const auto values = decodeRecord(payload);
        if (values.size() >= 4 && values[0].text() && *values[0].text() == "index" &&
            values[2].text() && values[3].isInteger() && values[3].asInteger() > 0) {
            indexes_.push_back({*values[2].text(), values[3].asInteger()});
            return;
        }
        // Tables whose statement ParseCreateTable rejects are left out, and that includes tables
        // without row ids.
        if (values.size() < 5 || !values[0].text() || *values[0].text() != "table" ||
            !values[1].text() || !values[3].isInteger() || !values[4].text())
            return;
        auto columns = ParseCreateTable(*values[4].text());
        if (!columns) return;
        tables_.push_back({*values[1].text(), values[3].asInteger(), std::move(*columns)});
    });
    // A partial schema walk still counts as readable, as long as it yielded at least one table.
    readable_ = walked || !tables_.empty();
}

StoredTables::~StoredTables() = default;

const StoredTables::Table* StoredTables::find(std::string_view name) const {
    // A linear search without regard to case. When names repeat, the first entry in schema order
    // wins.
    for (const Table& table : tables_)
        if (SameName(table.name, name)) return &table;
    return nullptr;
}

bool StoredTables::hasTable(std::string_view name) const {
    return find(name) != nullptr;
}

std::optional<std::vector<std::string>> StoredTables::columnsOf(std::string_view table) const {
    const Table* found = find(table);
    if (!found) return std::nullopt;
    return found->columns.names;
}

std::optional<StoredTables::Columns> StoredTables::declaredColumnsOf(std::string_view table) const {
    const Table* found = find(table);
    if (!found) return std::nullopt;
    return found->columns;
}

bool StoredTables::readPage(std::int64_t number, std::vector<std::uint8_t>& into) const {
    // Pages are numbered from 1. Page 3 of a 4096-byte file starts at byte 8192. A number out of
    // range or a short read gives false.
    if (number < 1 || number > pages_) return false;
    into.resize(static_cast<std::size_t>(pageSize_));
    return file_.readAt((number - 1) * pageSize_, into.data(), into.size()) == pageSize_;
}

template <class OnPage>
bool StoredTables::forEachTreePage(std::int64_t root, const std::stop_token& stop, bool index,
                                   OnPage&& onPage) const {
    // A depth-first traversal that keeps its own stack. The seen set visits each page at most
    // once, so a cycle ends instead of looping. A stop request or onPage returning false ends the
    // traversal with false. Otherwise the result is false only when some page was skipped.
    const BTreePage::Type interior =
        index ? BTreePage::Type::InteriorIndex : BTreePage::Type::InteriorTable;
    const BTreePage::Type leaf = index ? BTreePage::Type::LeafIndex : BTreePage::Type::LeafTable;
    bool whole = true;
    std::unordered_set<std::int64_t> seen;
    struct Step {
        std::int64_t page;
        int depth;
    };
    std::vector<Step> pending = {{root, 0}};
    std::vector<std::uint8_t> page;
    while (!pending.empty()) {
        if (stop.stop_requested()) return false;
        const Step step = pending.back();
        pending.pop_back();
        // A page that is too deep, already seen or unreadable is skipped. Its subtree is lost and
        // the result is marked partial.
        if (step.depth > kMaxDepth || !seen.insert(step.page).second ||
            !readPage(step.page, page)) {
            whole = false;
            continue;
        }
        const std::int64_t at = BTreePage::HeaderOffset(step.page);
        const ByteView bytes(page.data(), page.size());
        const auto type = BTreePage::TypeOf(bytes, at);
        // A page of the wrong kind is not descended into. An index page met in a table tree is one
        // example.
        if (type != interior && type != leaf) {
            whole = false;
            continue;
        }
        const auto cells = BTreePage::Cells(bytes, at, usable_);
        if (type == interior) {
            // Children are taken in key order: the right-most last, so pushed first.
            pending.push_back({BTreePage::RightChild(bytes, at), step.depth + 1});
            for (auto cell = cells.rbegin(); cell != cells.rend(); ++cell)
                pending.push_back({cell->leftChild, step.depth + 1});
        }
        // Each page is handed over before its children are taken off the stack, so interior pages
        // come before their subtrees.
        if (!onPage(step.page, bytes, *type == interior, cells)) return false;
    }
    return whole;
}

template <class Visit>
bool StoredTables::walk(std::int64_t root, const std::stop_token& stop, Visit&& visit,
                        bool index) const {
    // Becomes false when a cell's payload cannot be assembled or a page's cell count disagrees
    // with its header. The walk still goes on.
    bool whole = true;
    // Cells of a hostile file may share one long overflow chain: what is read in all is
    // bounded by the file's size, so memory stays bounded too.
    std::uint64_t budget = 2 * static_cast<std::uint64_t>(file_.size()) + (1u << 20);
    const bool walked = forEachTreePage(
        root, stop, index,
        [&](std::int64_t number, ByteView page, bool isInterior, const TreeCells& cells) {
            // Interior table cells hold only keys, but interior index cells hold entries too. In
            // index trees, every page's cells are visited.
            if (!isInterior || index) {
                for (const auto& cell : cells) {
                    const auto payload = payloadOf(page, cell.payloadStart, cell.localSize,
                                                   cell.payloadSize, cell.overflowPage);
                    if (!payload) {
                        whole = false;
                        continue;
                    }
                    if (payload->size() > budget) return false;
                    budget -= payload->size();
                    visit(cell.rowId, ByteView(payload->data(), payload->size()));
                }
            }
            // The header's cell count, read at offset 3 of the b-tree header. Fewer parsed cells
            // than listed mark the read as partial.
            const std::int64_t listed =
                ReadBigEndian16(page.data() + BTreePage::HeaderOffset(number) + 3);
            if (static_cast<std::int64_t>(cells.size()) != listed) whole = false;
            return true;
        });
    return walked && whole;
}

// Only each cell's local bytes are read, with no overflow pages. A record whose header does not
// fit in them is skipped. visit receives the serial types of each leaf cell in turn, and the
// vector is reused between calls.
bool StoredTables::forEachRecordHeader(
    std::string_view table, std::stop_token stop,
    const std::function<void(const std::vector<std::uint64_t>&)>& visit) const {
    const Table* found = find(table);
    // A table that is not in the schema has no rows, and that counts as a whole read.
    if (!found) return true;
    std::vector<std::uint64_t> types;
    return forEachTreePage(
        found->rootPage, stop, false,
        [&](std::int64_t, ByteView page, bool isInterior, const TreeCells& cells) {
            if (isInterior) return true;
            for (const auto& cell : cells) {
                if (cell.payloadStart < 0 || cell.localSize <= 0 ||
                    cell.payloadStart + cell.localSize > static_cast<std::int64_t>(page.size()))
                    continue;
                const std::uint8_t* p = page.data() + cell.payloadStart;
                const std::uint8_t* end = p + cell.localSize;
                std::uint64_t headerSize = 0;
                const int taken = ReadVarint(p, end, headerSize);
                // The header size covers its own varint, so it can be neither smaller than that
                // varint nor larger than the local bytes.
                if (taken == 0 || headerSize < static_cast<std::uint64_t>(taken) ||
                    headerSize > static_cast<std::uint64_t>(cell.localSize))
                    continue;
                types.clear();
                const std::uint8_t* typesEnd = p + headerSize;
                for (const std::uint8_t* q = p + taken; q < typesEnd;) {
                    std::uint64_t serial = 0;
                    const int n = ReadVarint(q, typesEnd, serial);
                    if (n == 0) break;
                    q += n;
                    types.push_back(serial);
                }
                visit(types);
            }
            return true;
        });
}

// Joins the local part to as many overflow pages as the size needs. Each overflow page starts with
// the next page's number, followed by usable_ - 4 bytes of content. With a local part of 1000, a
// size of 5000 and usable_ at 4096, one page supplies the remaining 4000. A chain that ends early,
// repeats a page, or reaches an unreadable page gives nullopt.
std::optional<Bytes> StoredTables::payloadOf(ByteView page, std::int64_t start, std::int64_t local,
                                             std::uint64_t size, std::int64_t overflow) const {
    if (start < 0 || start + local > static_cast<std::int64_t>(page.size())) return std::nullopt;
    // A payload cannot be larger than the file that holds it.
    if (size > static_cast<std::uint64_t>(file_.size())) return std::nullopt;
    Bytes payload(page.begin() + start, page.begin() + start + local);
    std::unordered_set<std::int64_t> seen;
    std::vector<std::uint8_t> next;
    while (payload.size() < size) {
        if (overflow == 0 || !seen.insert(overflow).second || !readPage(overflow, next))
            return std::nullopt;
        const std::size_t take = std::min<std::size_t>(
            static_cast<std::size_t>(usable_ - 4), static_cast<std::size_t>(size) - payload.size());
        payload.insert(payload.end(), next.begin() + 4,
                       next.begin() + 4 + static_cast<std::ptrdiff_t>(take));
        overflow = ReadBigEndian32(next.data());
    }
    return payload;
}

namespace {

// A record's values in column order, as their serial types and bytes, up to the first whose
// bytes the payload does not hold: onValue(serialType, bytes) for each.
template <class OnValue>
void ForEachStoredValue(ByteView payload, OnValue&& onValue) {
    // The header begins with its own size as a varint, followed by the serial types. The values
    // start right after the header. A value cut short stops the walk, so trailing columns are
    // simply absent.
    const std::uint8_t* p = payload.data();
    const std::uint8_t* end = p + payload.size();
    std::uint64_t headerSize = 0;
    const int taken = ReadVarint(p, end, headerSize);
    if (taken == 0 || headerSize < static_cast<std::uint64_t>(taken) || headerSize > payload.size())
        return;
    const std::uint8_t* types = p + taken;
    const std::uint8_t* typesEnd = p + headerSize;
    const std::uint8_t* data = typesEnd;
    while (types < typesEnd) {
        std::uint64_t serial = 0;
        const int n = ReadVarint(types, typesEnd, serial);
        if (n == 0) break;
        types += n;
        static constexpr int kWidths[] = {0, 1, 2, 3, 4, 6, 8, 8};
        // NULL, the constants 0 and 1 and the reserved types 10 and 11 take no bytes.
        const std::uint64_t width = serial <= 7 ? static_cast<std::uint64_t>(kWidths[serial])
                                    : serial >= 12 ? (serial - 12) / 2
                                                   : 0;
        // This stops at the first value whose bytes run past the payload, rather than reading
        // beyond it.
        if (static_cast<std::uint64_t>(end - data) < width) break;
        onValue(serial, ByteView(data, static_cast<std::size_t>(width)));
        data += width;
    }
}

bool IsIntegerSerial(std::uint64_t serial) {
    // Serials 1 to 6 store integers of growing width. Serials 8 and 9 are the constants 0 and 1
    // and store no bytes.
    return (serial >= 1 && serial <= 6) || serial == 8 || serial == 9;
}

std::int64_t IntegerOf(std::uint64_t serial, ByteView bytes) {
    if (serial == 8 || serial == 9) return serial == 9 ? 1 : 0;
    return ReadBigEndianSigned(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

// Even serials from 12 up are blobs and odd ones are texts. Texts are decoded from UTF-16 when the
// encoding is 2 or 3, and kept as raw bytes otherwise.
std::vector<ColumnValue> StoredTables::decodeRecord(ByteView payload) const {
    std::vector<ColumnValue> values;
    ForEachStoredValue(payload, [&](std::uint64_t serial, ByteView bytes) {
        if (IsIntegerSerial(serial)) {
            values.emplace_back(IntegerOf(serial, bytes));
        } else if (serial == 7) {
            // The 8 stored bytes are read as an integer and reinterpreted bit for bit as a double.
            values.emplace_back(std::bit_cast<double>(
                static_cast<std::uint64_t>(ReadBigEndianSigned(bytes.data(), 8))));
        } else if (serial >= 12 && serial % 2 == 0) {
            values.emplace_back(Bytes(bytes.begin(), bytes.end()));
        } else if (serial >= 12 && (textEncoding_ == 2 || textEncoding_ == 3)) {
            std::string text;
            DecodeUtf16Text(bytes, textEncoding_ == 2, text);
            values.emplace_back(std::move(text));
        } else if (serial >= 12) {
            values.emplace_back(std::string(bytes.begin(), bytes.end()));
        } else {
            values.emplace_back();  // NULL, and the reserved types 10 and 11
        }
    });
    return values;
}

// Only the last value the payload fully holds is checked. A record cut short therefore reports its
// last complete value, and a non-integer there gives nullopt.
std::optional<std::int64_t> StoredTables::LastIntegerOf(ByteView payload) {
    std::uint64_t lastSerial = 0;
    ByteView lastBytes;
    bool any = false;
    ForEachStoredValue(payload, [&](std::uint64_t serial, ByteView bytes) {
        lastSerial = serial;
        lastBytes = bytes;
        any = true;
    });
    if (!any || !IsIntegerSerial(lastSerial)) return std::nullopt;
    return IntegerOf(lastSerial, lastBytes);
}

StoredTables::Rows StoredTables::rows(std::string_view table, std::stop_token stop) const {
    Rows result;
    // damaged is set whenever forEachRow reports anything less than a whole read, including a stop
    // request or orphaned rows.
    result.damaged =
        !forEachRow(table, stop, [&](Row&& row) { result.rows.push_back(std::move(row)); });
    return result;
}

bool StoredTables::forEachRow(std::string_view table, std::stop_token stop,
                              const std::function<void(Row&&)>& visit) const {
    return readRows(table, stop, true, visit);
}

bool StoredTables::forEachUnreachedRow(std::string_view table, std::stop_token stop,
                                       const std::function<void(Row&&)>& visit) const {
    return readRows(table, stop, false, visit);
}

// With tree false, no b-tree is walked and only the rows of unreached leaves are delivered. A
// table that is not in the schema delivers nothing and gives true.
bool StoredTables::readRows(std::string_view table, const std::stop_token& stop, bool tree,
                            const std::function<void(Row&&)>& visit) const {
    const Table* found = find(table);
    if (!found) return true;
    const std::size_t columns = found->columns.names.size();
    const int alias = found->columns.rowIdAlias;
    // The row as the table declares it: the row id in its alias, REAL columns as doubles.
    const auto take = [&](std::int64_t rowId, std::vector<ColumnValue>&& values) {
        Row row{rowId, std::move(values)};
        // A record with fewer values than declared columns is padded with NULL values, and extra
        // values are kept.
        row.values.resize(std::max(columns, row.values.size()));
        // A NULL stored in the alias column is replaced by the row id. Row id 42 with column 0 as
        // the alias gives 42 in column 0.
        if (alias >= 0 && row.values[static_cast<std::size_t>(alias)].isNull())
            row.values[static_cast<std::size_t>(alias)] = ColumnValue(rowId);
        // REAL columns turn stored integers into doubles, so 3 becomes 3.0.
        for (std::size_t i = 0; i < found->columns.real.size() && i < row.values.size(); ++i)
            if (found->columns.real[i] && row.values[i].isInteger())
                row.values[i] = ColumnValue(static_cast<double>(row.values[i].asInteger()));
        visit(std::move(row));
    };
    const bool whole = !tree || walk(found->rootPage, stop, [&](std::int64_t rowId, ByteView payload) {
        take(rowId, decodeRecord(payload));
    });
    // When stopped, the tree mode reports the walk's own result, which is already false if the
    // walk was cut short. The orphan-only mode reports false.
    if (stop.stop_requested()) return tree ? whole : false;

    // Leaves that no b-tree reaches, although no freelist names them either: a damaged
    // interior page (a child pointer changed, even to another valid page) cuts them off while
    // their cells are still live. Rows of about this table's width are taken as its rows. A
    // sound file has no such page, so this costs one pass over the interior pages.
    bool orphans = false;
    // Rows from unreached leaves count as this table's when their value count lies between two
    // thirds of the column count and the column count. Nine columns accept 6 to 9 values, and a
    // single column accepts only 1.
    const bool read = leafRows(
        [](const LivePages& live, std::int64_t number) { return live.isUnreached(number); },
        std::max<std::size_t>(1, columns * 2 / 3), columns, stop,
        [&](std::int64_t rowId, std::vector<ColumnValue>&& values) {
            orphans = true;
            take(rowId, std::move(values));
        });
    // Finding any orphaned row makes the result false, which rows() reports as damaged.
    return read && whole && !orphans;
}

// Every index of the table is walked, and each row id found in an entry is passed on. Duplicates
// across indexes are not merged. A partial index still lets the other indexes be read, but the
// result becomes false.
bool StoredTables::forEachIndexedRowId(std::string_view table, std::stop_token stop,
                                       const std::function<void(std::int64_t)>& visit) const {
    bool whole = true;
    // A hostile schema may name one root many times: each b-tree is read once.
    std::unordered_set<std::int64_t> walked;
    for (const Index& index : indexes_) {
        if (!SameName(index.table, table) || !walked.insert(index.rootPage).second) continue;
        // An entry holds the indexed values, then the row id.
        whole = walk(index.rootPage, stop, [&](std::int64_t, ByteView payload) {
            // Only the last value is decoded: the entries are many, their texts of no use here.
            if (const auto rowId = LastIntegerOf(payload)) visit(*rowId);
        }, true) && whole;
        if (stop.stop_requested()) return false;
    }
    return whole;
}

// Visits every page of each index b-tree of the table, interior and leaf alike, without decoding
// the entries.
bool StoredTables::forEachIndexPage(std::string_view table, std::stop_token stop,
                                    const std::function<void(std::int64_t, ByteView)>& visit) const {
    bool whole = true;
    // A hostile schema may name one root many times: each b-tree is read once.
    std::unordered_set<std::int64_t> walked;
    for (const Index& index : indexes_) {
        if (!SameName(index.table, table) || !walked.insert(index.rootPage).second) continue;
        const auto each = [&](std::int64_t number, ByteView page, bool, const TreeCells&) {
            visit(number, page);
            return true;
        };
        whole = forEachTreePage(index.rootPage, stop, true, each) && whole;
        if (stop.stop_requested()) return false;
    }
    return whole;
}

// Considers every live table leaf, whichever table owns it. Rows are passed on with their stored
// values only: no alias is filled and no REAL conversion is applied.
bool StoredTables::forEachRowOfWidth(std::size_t fewest, std::size_t most, std::stop_token stop,
                                     const std::function<void(Row&&)>& visit) const {
    return leafRows([](const LivePages& live, std::int64_t number) { return live.isLive(number); },
                    fewest, most, stop,
                    [&](std::int64_t rowId, std::vector<ColumnValue>&& values) {
                        visit(Row{rowId, std::move(values)});
                    });
}

template <class Pick, class Visit>
bool StoredTables::leafRows(Pick&& pick, std::size_t fewest, std::size_t most,
                            const std::stop_token& stop, Visit&& visit) const {
    // If LivePages cannot be read, nothing is visited and the result is true, unless a stop was
    // requested.
    LivePages live;
    if (!live.read(file_, header_, stop)) return !stop.stop_requested();
    std::vector<std::uint8_t> page;
    std::uint64_t budget = 2 * static_cast<std::uint64_t>(file_.size()) + (1u << 20);
    // Page 1 holds the file header and the schema, so scanning starts at page 2, where the b-tree
    // header sits at offset 0.
    for (std::int64_t number = 2; number <= live.pageCount(); ++number) {
        if (stop.stop_requested()) return false;
        if (!pick(live, number) || !readPage(number, page)) continue;
        const ByteView bytes(page.data(), page.size());
        if (BTreePage::TypeOf(bytes, 0) != BTreePage::Type::LeafTable) continue;
        for (const auto& cell : BTreePage::Cells(bytes, 0, usable_)) {
            const auto payload = payloadOf(bytes, cell.payloadStart, cell.localSize,
                                           cell.payloadSize, cell.overflowPage);
            // A cell whose payload cannot be assembled is skipped without any effect on the
            // result. Only a stop request or an exhausted budget gives false.
            if (!payload) continue;
            if (payload->size() > budget) return false;
            budget -= payload->size();
            auto values = decodeRecord(ByteView(payload->data(), payload->size()));
            if (values.size() < fewest || values.size() > most) continue;
            visit(cell.rowId, std::move(values));
        }
    }
    return true;
}
