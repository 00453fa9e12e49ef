#include "database/DAOs.h"

#include "common/HtmlText.h"
#include "common/Log.h"
#include "common/NoteStoreBody.h"
#include "database/NoteStoreEras.h"
#include "database/QueryDates.h"
#include "database/SqlText.h"
#include "records/Note.h"

#include <unicode/unistr.h>

#include <cstdio>

#include <string_view>

namespace {

// Every statement of this file reads a table's key as its row id (a Core Data table's Z_PK is
// its INTEGER PRIMARY KEY), which SQLite reads whatever the column is called. A note keeps its
// place in the list when a column that links or flags it is missing (read as NULL): the note
// store's notes are found by either half of their link to their data, their folders are a side
// table, and only a note flagged deleted is left out. The older notes database's bodies are found
// by their owners, or, where a body names no owner (the column missing), by the note's own link.
const char* const kNotesStatement =
    "SELECT ZNOTE.ZGUID as guid, ZNOTE.rowid AS Z_PK, ZNOTE.ZCREATIONDATE as creation_date, ZNOTE.ZTITLE as title, "
    "ZNOTE.ZSUMMARY as summary, ZNOTEBODY.ZCONTENT as content FROM ZNOTE INNER JOIN ZNOTEBODY ON "
    "ZNOTEBODY.ZOWNER = ZNOTE.rowid OR (ZNOTEBODY.ZOWNER IS NULL AND ZNOTEBODY.rowid = ZNOTE.ZBODY) "
    "WHERE ZNOTE.ZDELETEDFLAG IS NOT 1";

// A body belongs to the note that owns it (ZOWNER), as in the live list.
const char* const kDeletedNotesStatement =
    "SELECT ZNOTE.rowid AS Z_PK, ZNOTE.ZCREATIONDATE as creation_date, ZNOTE.ZTITLE as title, ZNOTE.ZSUMMARY as "
    "summary, ZNOTEBODY.ZCONTENT AS ZCONTENT FROM ZNOTE INNER JOIN ZNOTEBODY ON ZNOTEBODY.ZOWNER = ZNOTE.rowid OR "
    "(ZNOTEBODY.ZOWNER IS NULL AND ZNOTEBODY.rowid = ZNOTE.ZBODY) WHERE ZNOTE.ZDELETEDFLAG = 1";

// A note store row whose time of moving to "Recently Deleted" is set (beyond this) counts as
// deleted.
constexpr float kFolderModifiedThreshold = 0.01f;

// What the list shows of a locked (password-protected) note, whose text is encrypted.
constexpr std::string_view kLockedNoteText = "This note is locked.";

// "…" (U+2026), which ends a title the note store cut short.
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Removes every closing tag ("</" and a letter, up to the next ">").
void RemoveClosingTags(std::string& text) {
    std::size_t at = 0;
    while ((at = text.find("</", at)) != std::string::npos) {
        const bool letter = at + 2 < text.size() && ((text[at + 2] >= 'a' && text[at + 2] <= 'z') ||
                                                     (text[at + 2] >= 'A' && text[at + 2] <= 'Z'));
        const std::size_t close = letter ? text.find('>', at + 3) : std::string::npos;
        if (close == std::string::npos) {
            at += 2;
            continue;
        }
        text.erase(at, close + 1 - at);
    }
}

// The note body as plain text: tags out, block ends as blanks, non-breaking spaces as blanks.
OptString CleanSummary(const OptString& summary) {
    OptString text = stringByStrippingHTML(summary);
    if (!text || text->empty()) return text;
    ReplaceAll(*text, "</title>", "");
    ReplaceAll(*text, "</head>", "");
    ReplaceAll(*text, "</body>", "");
    ReplaceAll(*text, "</html>", "");
    ReplaceAll(*text, "</div>", " ");
    ReplaceAll(*text, "</object>", " ");
    ReplaceAll(*text, "&nbsp;", " ");
    // Other closing tags (of bold text, list items ...) are markup, not note text.
    RemoveClosingTags(*text);
    return text;
}

// The body without the summary that the notes database keeps as a copy of its beginning. Only a
// leading copy goes: the same words further inside the note are note text.
OptString BodyWithoutLeadingSummary(OptString body, const OptString& summary) {
    if (body && summary && !summary->empty() && body->starts_with(*summary))
        body->erase(0, summary->size());
    return body;
}

// The note store's summary: the title and the snippet; a title cut short with "…" loses the
// ellipsis and gets a blank instead. An empty title gives an empty summary.
OptString NoteStoreSummary(const OptString& title, const OptString& snippet) {
    if (title && title->empty()) return title;
    std::string prefix = title.value_or(std::string());
    if (prefix.ends_with(kEllipsis)) {
        prefix.erase(prefix.size() - kEllipsis.size());
        prefix += ' ';
    }
    return prefix + snippet.value_or(std::string());
}

}  // namespace

RecordList<Note> DAOs::GetNotes() {
    RecordList<Note> result;
    std::int32_t n = 1;
    if (auto connection = boundConnection()) {
        auto row = connection->executeQuery(kNotesStatement);
        while (row.next()) {
            auto note = std::make_shared<Note>();
            note->setGUID(row.stringForColumn("guid"));
            note->setCreatedDate(DisplayTextOfDate(AppleDateOfColumn(row, "creation_date")));
            note->setTitle(row.stringForColumn("title"));
            note->setSummary(CleanSummary(BodyWithoutLeadingSummary(
                row.stringForColumn("content"), row.stringForColumn("summary"))));
            note->setSlNo(n);
            note->setIsChecked(0);
            state().AllNotesContent.append(note);
            result.push_back(std::move(note));
            ++n;
        }
    }
    state().NoteCount += n - 1;
    return result;
}

namespace {

// Whether a note of the note store lies in "Recently Deleted" or waits to be removed.
bool IsDeletedStoreNote(const NoteStoreEra& era, const SqliteResultSet& row) {
    const bool moved = row.stringForColumn("MOVED").has_value() ||
                       row.doubleForColumn("MOVED") > static_cast<double>(kFolderModifiedThreshold);
    if (era.movedToTrashDate && moved) return true;
    if (era.markedForDeletion && row.intForColumn("MARKED") == 1) return true;
    const ColumnValue type = row.valueForColumn("FOLDER_TYPE");
    if (era.trashFolderType != 0 && type.isNumber() && type.asInteger() == era.trashFolderType) return true;
    const OptString identifier = row.stringForColumn("FOLDER_IDENTIFIER");
    return era.trashFolderIdentifier && identifier && identifier->starts_with(era.trashFolderIdentifier);
}

// The note's text from its body (ZICNOTEDATA.ZDATA); none when the body holds none that can be read.
OptString StoreNoteText(const SqliteResultSet& row, ScanLimits* limits) {
    const ColumnValue data = row.valueForColumn("DATA");
    const Bytes* bytes = data.blob();
    if (!bytes || bytes->empty()) return std::nullopt;
    return NoteStoreBody::TextOf(std::span<const std::uint8_t>(bytes->data(), bytes->size()), limits);
}

}  // namespace

RecordList<Note> DAOs::GetNotes91() {
    RecordList<Note> result;
    std::int32_t n = 1;
    std::int32_t existing = 0;
    if (auto connection = boundConnection()) {
        const NoteStoreEra& era = NoteStoreEraOf(*connection);
        // The folders are a side table of the older generations: the notes are listed without
        // their folders where the file lacks it.
        bool withFolders = true;
        if (era.folderJoinTable && connection->isOpen() && !connection->hasTable(era.folderJoinTable)) {
            Log::Printf(
                Log::Level::Warning,
                "torvane: the note store has no %s table; the notes' folders are left empty",
                era.folderJoinTable);
            withFolders = false;
        }
        auto row = connection->executeQuery(NoteStoreStatement(era, withFolders));
        while (row.next()) {
            auto note = std::make_shared<Note>();
            // The note's own identifier, which every copy of its row keeps.
            note->setGUID(row.stringForColumn("IDENTIFIER"));
            note->setCreatedDate(DisplayTextOfDate(AppleDateOfColumn(row, "CREATED")));
            note->setTitle(row.stringForColumn("TITLE"));
            note->setModificationDate(DisplayTextOfDate(AppleDateOfColumn(row, "MODIFIED")));
            // The body's own text where it can be read (it begins with the title, as the phone
            // shows the note); else the title and the snippet the store keeps for its list. A
            // locked note's body is encrypted: it is listed by its title and named as locked.
            if (row.intForColumn("LOCKED") == 1)
                note->setSummary(std::string(kLockedNoteText));
            else if (OptString text = StoreNoteText(row, context().limits.get()))
                note->setSummary(std::move(text));
            else
                note->setSummary(CleanSummary(NoteStoreSummary(note->Title(), row.stringForColumn("SNIPPET"))));
            note->setSlNo(n);
            note->setIsChecked(0);

            if (IsDeletedStoreNote(era, row)) {
                ++state().DeletedNoteCount;
                state().AllDeletedNotes.append(note);
                state().DeletedNotes.append(note);
            } else {
                state().AllNotesContent.append(note);
                result.push_back(note);
                ++existing;
            }
            ++n;
        }
    }
    state().NoteCount = existing;
    return result;
}

RecordList<Note> DAOs::GetDeletedNotes() {
    RecordList<Note> result;
    const auto& device = context().device;
    auto connection = boundConnection();
    // Only a release whose notes file keeps a deleted note's row flagged lists such rows.
    if (connection && device && DeletedNoteRowsOf(device->ProductVersion()) == DeletedNoteRows::Flagged) {
        auto row = connection->executeQuery(kDeletedNotesStatement);
        std::int32_t n = 1;
        while (row.next()) {
            auto note = std::make_shared<Note>();
            note->setCreatedDate(DisplayTextOfDate(AppleDateOfColumn(row, "creation_date")));
            note->setTitle(row.stringForColumn("title"));
            note->setSummary(BodyWithoutLeadingSummary(row.stringForColumn("ZCONTENT"),
                                                       row.stringForColumn("summary")));
            note->setSlNo(n++);
            note->setIsChecked(0);
            result.push_back(std::move(note));
        }
    }
    state().DeletedNoteCount = static_cast<std::int32_t>(result.size());
    return result;
}

bool DAOs::isDuplicateNote(const OptString& title) {
    if (!title) return false;
    // Counted in UTF-16 units, as the notes database counts characters.
    icu::UnicodeString t = icu::UnicodeString::fromUTF8(*title);
    if (t.length() > 6) t.remove(0, 2);
    if (t.length() > 20) t = icu::UnicodeString(t, 1, t.length() - 5);
    std::string middle;
    t.toUTF8String(middle);

    auto connection = openPrivate(DatabaseRole::Notes);
    auto row = connection->executeQuery(
        "SELECT * FROM ZNOTE  where ZNOTE.ZTITLE  Like '%' || ? || '%' ESCAPE '\\'",
        {ColumnValue(EscapeLikePattern(middle))});
    return row.next();
}

RowIdMap DAOs::GetAllNotesRowID() {
    RowIdMap map;
    auto connection = openPrivate(DatabaseRole::Notes);
    auto row = connection->executeQuery("SELECT rowid AS ROWID FROM ZNOTE");
    while (row.next()) {
        const std::string id = std::to_string(row.intForColumn("ROWID"));
        map[id] = id;
    }
    return map;
}
