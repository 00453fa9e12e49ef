/*
 * Recovers deleted notes for one backup at a time: it picks the notes file and the body recoverer
 * that fit the backup, carves the bodies first, then carves the notes, matching each note to a
 * body through the hook the notes recoverer runs before listing it. bodies_ holds the current
 * run's carved bodies and is read by every matching method. AdditionalFiltering later hands bodies
 * to kept notes, drops each one it hands out, and counts the kept notes that the model does not
 * already show.
 */
#include "services/NotesServices.h"

#include "records/BrimleyAppDelegate.h"
#include "services/SignatureFit.h"
#include "records/DeviceInfo.h"
#include "records/Note.h"

#include <algorithm>
#include <string_view>

NotesServices::NotesServices()
    : recoveryNotes_(std::make_unique<NotesSQLiteRecovery>(ScanContext{})) {
    _SqliteDbName = NotesIOS641SqliteDbName;
}

NotesServices::~NotesServices() = default;

void NotesServices::RecoverFromDevice(const ScanContext& context) {
    RecoverFromIOSBackup(context);
}

void NotesServices::RecoverFromIOSBackup(const ScanContext& context) {
    // The service serves one backup after another, of any iOS version.
    const CatalogueFile* file =
        CatalogueFileHeld(CatalogueRowOf(CatalogueEntry::Notes), context.iOSMajorVersion(), context.backupFolder);
    // The note store is chosen only when the catalogue yields a file whose hashed name is the iOS
    // 9 one; a missing file falls back to the older database.
    const bool noteStore = file && std::string_view(file->hashedName) == NotesIOS9SqliteDbName;
    _SqliteDbName = noteStore ? NotesIOS9SqliteDbName : NotesIOS641SqliteDbName;
    if (noteStore)
        recoveryNoteBodies_ = std::make_unique<NoteBodiesIOS9SQLiteRecovery>(context);
    else
        recoveryNoteBodies_ = std::make_unique<NoteBodiesSQLiteRecovery>(context);
    const std::string path = ConnectionFileFullPath(context);
    // The note store's notes are rows of its object table, carved by the file's own schema.
    if (noteStore)
        NoteUnsearchedLayout(context, DatabaseRole::Notes, _SqliteDbName.value_or(""), path,
                             {"HomeDomain", "notes.sqlite", "ZICNOTEDATA", "ZICCLOUDSYNCINGOBJECT"});
    else
        NoteUnsearchedLayout(context, DatabaseRole::Notes, _SqliteDbName.value_or(""), path,
                             {"HomeDomain", "notes.sqlite", "ZNOTE", "ZNOTE"});
    // The bodies must be carved before the notes, because the listing hook searches bodies_; each
    // run replaces the previous run's bodies.
    recoveryNoteBodies_->DoRecoveryPath(path);
    bodies_ = recoveryNoteBodies_->bodies();
    if (context.cancelled()) return;
    const auto listed = context.sink().DeletedNotes.snapshot();
    // The note recoverer serves every run; each gives it the scan it serves.
    recoveryNotes_->setContext(context);
    // The notes the scan has listed so far seed RecoveredData, so the recoverer sees them when it
    // compares what it carves.
    recoveryNotes_->setRecoveredData({listed.begin(), listed.end()});
    // A note of this run is listed with its body; the notes listed before it get theirs after.
    recoveryNotes_->setBeforeListing([this](Note& note) { matchNotebodyToNote(note); });
    recoveryNotes_->DoRecoveryPath(path);
    if (context.cancelled()) return;
    // This reaches notes the hook never saw, such as those listed by earlier runs.
    matchNotebodiesToNotes(context);
}

void NotesServices::matchNotebodiesToNotes(const ScanContext& context) const {
    for (const auto& note : context.sink().DeletedNotes.snapshot())
        if (note) matchNotebodyToNote(*note);
}

void NotesServices::matchNotebodyToNote(Note& note) const {
    // A body already set is never replaced.
    if (note.noteBody()) return;
    if (auto body = FindNoteBodyFromOwner(note.noteBodyId())) {
        note.setNoteBody(std::move(body));
        return;
    }
    // A note store's carved note and body have mostly lost their row ids: the body's text
    // begins with the note's title, its first line.
    if (!note.Title() || note.Title()->empty()) return;
    for (const auto& body : bodies_) {
        const OptString& text = body->Content();
        // The title must be a prefix of the text, followed by a newline or by the text's end:
        // title "Shopping" takes "Shopping\nmilk" and "Shopping", but not "Shoppinglist".
        if (!text || text->compare(0, note.Title()->size(), *note.Title()) != 0) continue;
        if (text->size() > note.Title()->size() && (*text)[note.Title()->size()] != '\n') continue;
        note.setNoteBody(body);
        return;
    }
}

std::shared_ptr<NoteBody> NotesServices::FindNoteBodyFromOwner(std::int64_t owner) const {
    for (const auto& body : bodies_)
        if (body->Owner() == owner) return body;
    return nullptr;
}

void NotesServices::AdditionalFiltering() {
    std::vector<std::shared_ptr<Note>> kept;
    for (const auto& record : recoveryNotes_->RecoveredFiltered())
        if (auto note = std::dynamic_pointer_cast<Note>(record)) kept.push_back(std::move(note));
    for (const auto& note : kept) {
        if (note->noteBody()) continue;
        auto body = FindNoteBodyFromOwner(note->noteBodyId());
        if (!body) continue;
        note->setNoteBody(body);
        // The body came from bodies_, so find locates it; erasing it keeps any later note from
        // receiving the same body.
        bodies_.erase(std::find(bodies_.begin(), bodies_.end(), body));
        // A body given to a note is also dropped from the body recoverer's results.
        if (recoveryNoteBodies_) std::erase(recoveryNoteBodies_->RecoveredFiltered(), body);
    }
    const auto shows = [](const Note& a, const Note& b) {
        return a.Title() == b.Title() && a.Summary() == b.Summary() &&
               a.CreatedDate() == b.CreatedDate();
    };
    for (const auto& note : kept) {
        // A kept note counts as recovered only when no Note in the model matches it on title,
        // summary and creation date.
        const bool existing = std::any_of(model.begin(), model.end(), [&](const auto& record) {
            const auto* other = dynamic_cast<const Note*>(record.get());
            return other && shows(*note, *other);
        });
        if (!existing) ++recovered;
    }
}

void NotesServices::releaseResults() {
    abstractServices::releaseResults();
    bodies_.clear();
    // shrink_to_fit also gives back the vector's capacity, not just its elements.
    bodies_.shrink_to_fit();
}
