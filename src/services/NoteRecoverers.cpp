#include "services/NoteRecoverers.h"

#include "carving/SqLiteTableSignatures.h"
#include "common/DateUtils.h"
#include "records/Note.h"
#include "records/RecordKey.h"
#include "carving/SchemaPattern.h"
#include "common/NoteStoreBody.h"
#include "database/NoteLookups.h"
#include "services/LiveTableReader.h"
#include "services/SignatureFit.h"

#include <array>
#include <optional>

namespace {

// The key of a (title, summary) pair.
std::string WordsKey(const std::string& title, const std::string& summary) {
    return RecordKey().add(OptString(title)).add(OptString(summary)).take();
}

constexpr const char* kDomain = "HomeDomain";
constexpr const char* kDatabase = "notes.sqlite";

std::optional<double> NumberOf(const ColumnValue& value) {
    if (!value.isNumber()) return std::nullopt;
    return value.asDouble();
}

// An integer column stored as a 32-bit value.
std::int64_t Int32Of(const ColumnValue& value) {
    return static_cast<std::int32_t>(value.asInteger());
}

// Two notes are one find when everything carved of them agrees.
OptString CarvedNoteKey(const Note& note) {
    return RecordKey()
        .add(note.noteBodyId())
        .add(note.OriginalCreationDate())
        .add(note.OriginalModificationDate())
        .add(note.Title())
        .add(note.Summary())
        .take();
}

}  // namespace

// ---- Notes ----

NotesSQLiteRecovery::NotesSQLiteRecovery(ScanContext context) : CoreDataRowRecoverer(std::move(context)) {}

void NotesSQLiteRecovery::setSignature(const std::string& path) {
    const LiveTableReader file(path);
    const auto catalogue = context().signatures;
    noteStore_ = false;
    noteEntity_.reset();
    // A file whose schema cannot be read at all is carved: carving needs no schema.
    if (file.mayHoldTable("ZNOTE") && catalogue) {
        setPatternsFromSignature(kDomain, kDatabase, "ZNOTE", catalogue.get());
    } else if (catalogue && file.hasTable(kNoteStoreTable)) {
        // The note store of iOS 10 and later: a note is a row of the object table, whose
        // layout changes with every model; it is carved by the file's own schema.
        noteStore_ = true;
        setTablePatterns(SchemaPattern::FromFile(path, kNoteStoreTable, SchemaPattern::SameName,
                                                 context().stop));
        noteEntity_ = NoteEntityNumber(file);
    } else {
        setTablePatterns(std::vector<TablePattern>{});
    }
}

void NotesSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setSignature(path);
    liveNotes_.clear();
    liveIdentifiers_.clear();
    const LiveTableReader file(path);
    for (const auto& row : file.rows("ZNOTE", {"ZCREATIONDATE", "ZBODY"}).rows)
        liveNotes_.emplace(row[0].asDouble(), row[1].asInteger());
    liveWords_.clear();
    listedWords_.clear();
    listedIdentifiers_.clear();
    if (noteStore_)
        file.forEachRow(kNoteStoreTable, {"ZIDENTIFIER", "ZTITLE1", "ZSNIPPET"}, nullptr,
                        [&](std::vector<ColumnValue>&& row) {
                            if (OptString identifier = row[0].toText()) liveIdentifiers_.insert(*identifier);
                            const OptString title = row[1].toText();
                            if (!title || title->empty()) return;
                            // The summary a carved copy of the row is given (fillNoteStoreColumn).
                            const OptString snippet = row[2].toText();
                            liveWords_.insert(
                                WordsKey(*title, snippet && !snippet->empty() ? *snippet : *title));
                        });
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    filterMessages(path);
    // What told live notes from carved ones is not needed once the walk has ended.
    liveIdentifiers_.clear();
    liveWords_.clear();
}

void NotesSQLiteRecovery::filterMessages(const std::string& path) {
    // A note store of iOS 9 and later has no note table of this kind to compare with.
    if (!LiveTableReader(path).mayHoldTable("ZNOTE")) return;
    KeepRecordsNotLive(*this, path, [](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* note = RecordOf<Note>(record);
        if (!note) return std::nullopt;
        return LiveNoteWithWords(note->Title(), note->Summary());
    });
}

std::shared_ptr<baseRecoveryObject> NotesSQLiteRecovery::GetNewRecoveryObject() {
    currentHasCreationDate_ = false;
    currentDamaged_ = false;
    currentEntity_.reset();
    currentIdentifier_.reset();
    return std::make_shared<Note>();
}

void NotesSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                    const TablePattern& tablePattern) {
    if (object.isNull()) currentDamaged_ = true;
    const std::string* mapped = tablePattern.mappedName(column);
    auto* note = dynamic_cast<Note*>(currentRecord().get());
    if (!mapped || !note) return;
    const std::string& name = *mapped;
    if (noteStore_) {
        fillNoteStoreColumn(*note, name, object);
        return;
    }
    markCurrentMapped();
    if (name == "ZBODY") {
        note->setNoteBodyId(Int32Of(object));
    } else if (name == "ZCREATIONDATE") {
        note->setCreatedDate(DateUtils::doubleIOSDateTimeToString(NumberOf(object)));
        note->setOriginalCreationDate(object.asDouble());
        currentHasCreationDate_ = object.isNumber();
    } else if (name == "ZMODIFICATIONDATE") {
        note->setModificationDate(DateUtils::doubleIOSDateTimeToString(NumberOf(object)));
        note->setOriginalModificationDate(object.asDouble());
    } else if (name == "ZSUMMARY") {
        note->setSummary(getStringFromValue(object));
    } else if (name == "ZTITLE") {
        // A note without a summary is shown by its title.
        OptString title = getStringFromValue(object);
        if (!note->Summary()) note->setSummary(title);
        note->setTitle(std::move(title));
    }
}

void NotesSQLiteRecovery::fillNoteStoreColumn(Note& note, const std::string& name,
                                              const ColumnValue& object) {
    if (name == "Z_ENT") {
        if (object.isInteger()) currentEntity_ = object.asInteger();
    } else if (name == "ZTITLE1") {
        markCurrentMapped();
        OptString title = getStringFromValue(object);
        if (!note.Summary()) note.setSummary(title);
        note.setTitle(std::move(title));
    } else if (name == "ZSNIPPET") {
        if (OptString snippet = getStringFromValue(object); snippet && !snippet->empty())
            note.setSummary(std::move(snippet));
    } else if (name == "ZCREATIONDATE" || name == "ZCREATIONDATE1" || name == "ZCREATIONDATE3") {
        // Later models keep a note's creation in a column of a higher number; the other one
        // stays empty for notes.
        if (!object.isNumber()) return;
        note.setCreatedDate(DateUtils::doubleIOSDateTimeToString(NumberOf(object)));
        note.setOriginalCreationDate(object.asDouble());
        currentHasCreationDate_ = true;
    } else if (name == "ZMODIFICATIONDATE" || name == "ZMODIFICATIONDATE1") {
        note.setModificationDate(DateUtils::doubleIOSDateTimeToString(NumberOf(object)));
        note.setOriginalModificationDate(object.asDouble());
    } else if (name == "ZIDENTIFIER") {
        currentIdentifier_ = getStringFromValue(object);
    }
}

std::int32_t NotesSQLiteRecovery::verifyDataPosition(ByteView) {
    return kKeepPosition;
}

bool NotesSQLiteRecovery::currentHasWholeIdentifier() const {
    return currentIdentifier_ && currentIdentifier_->size() == 36 &&
           IsGuidAsciiValue(ByteView(reinterpret_cast<const std::uint8_t*>(currentIdentifier_->data()),
                                     currentIdentifier_->size()));
}

bool NotesSQLiteRecovery::isLiveNote(const Note& note) const {
    if (noteStore_) {
        // Only rows of the note entity with a title are notes.
        if (noteEntity_ && currentEntity_ != noteEntity_) return true;
        if (!note.Title() || note.Title()->empty()) return true;
        // A note's identifier never changes: a whole one tells a live note from a deleted one,
        // whatever words they share (many notes keep the title the phone gave them).
        if (currentHasWholeIdentifier()) return liveIdentifiers_.contains(*currentIdentifier_);
        if (currentIdentifier_ && liveIdentifiers_.contains(*currentIdentifier_)) return true;
        // Without it, a copy with a live note's words is that note.
        return liveWords_.contains(WordsKey(*note.Title(), note.Summary().value_or(std::string())));
    }
    return currentHasCreationDate_ &&
           liveNotes_.count({note.OriginalCreationDate(), note.noteBodyId()}) != 0;
}

void NotesSQLiteRecovery::addRecoveredObject() {
    auto note = std::dynamic_pointer_cast<Note>(currentRecord());
    // A record cut short by the end of its area (its tail overwritten by a later cell), or with a
    // text that is no valid UTF-8 (overwritten in part), holds wrong values: no row that was
    // stored. A note store's row is the exception where what survives names it: a row of the
    // note entity whose title and whole identifier (no live note's) come before the cut is
    // that note, listed with what survives of it (its later values empty).
    if (!note || !currentWasMapped() || currentDamaged_ || isLiveNote(*note)) return;
    if (!currentRecordIsComplete() &&
        !(noteStore_ && noteEntity_ && currentEntity_ == noteEntity_ && currentHasWholeIdentifier()))
        return;
    // A note store's body names its note by the note's row id, where the cell kept it. A
    // deleted note found twice (a freed cell and a stale copy of it) is listed once: by its
    // identifier where that survived, else by its words.
    if (noteStore_) {
        const bool first = currentHasWholeIdentifier()
                               ? listedIdentifiers_.insert(*currentIdentifier_).second
                               : listedWords_.emplace(*note->Title(), note->Summary().value_or(std::string())).second;
        if (!first) return;
        note->setNoteBodyId(currentRecordRowId().value_or(-1));
    }
    if (beforeListing_) beforeListing_(*note);
    const bool isNew = results().AllDeletedNotes.appendUnlessKey(note, &CarvedNoteKey);
    if (!isNew) return;
    ++results().DeletedNoteCount;
    results().DeletedNotes.append(note);
}

std::int32_t NotesSQLiteRecovery::setRecoveryCount(std::int32_t count) {
    results().DeletedNoteCount = count;
    return count;
}

std::int32_t NotesSQLiteRecovery::incrementRecoveryCount() {
    return ++results().DeletedNoteCount;
}

// ---- Bodies ----

NoteBodiesSQLiteRecovery::NoteBodiesSQLiteRecovery(ScanContext context)
    : CoreDataRowRecoverer(std::move(context)) {}

bool NoteBodiesSQLiteRecovery::takePatternsOf(const std::string& path, const char* table) {
    const LiveTableReader file(path);
    const auto catalogue = context().signatures;
    if (!catalogue || !file.mayHoldTable(table)) return false;
    return setPatternsFromSignature(kDomain, kDatabase, table, catalogue.get());
}

void NoteBodiesSQLiteRecovery::setSignature(const std::string& path) {
    if (!takePatternsOf(path, "ZNOTEBODY")) setTablePatterns(std::vector<TablePattern>{});
}

void NoteBodiesSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setSignature(path);
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    filterMessages(path);
}

void NoteBodiesSQLiteRecovery::filterMessages(const std::string& path) {
    KeepRecordsNotLive(*this, path, [](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* body = RecordOf<NoteBody>(record);
        if (!body) return std::nullopt;
        return LiveNoteBodyWithContent(body->Content());
    });
}

std::vector<std::shared_ptr<NoteBody>> NoteBodiesSQLiteRecovery::bodies() const {
    std::vector<std::shared_ptr<NoteBody>> result;
    for (const auto& record : RecoveredFiltered())
        if (auto body = std::dynamic_pointer_cast<NoteBody>(record))
            result.push_back(std::move(body));
    return result;
}

std::shared_ptr<baseRecoveryObject> NoteBodiesSQLiteRecovery::GetNewRecoveryObject() {
    currentDamaged_ = false;
    return std::make_shared<NoteBody>();
}

void NoteBodiesSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                         const TablePattern& tablePattern) {
    if (object.isNull()) currentDamaged_ = true;
    const std::string* mapped = tablePattern.mappedName(column);
    auto* body = dynamic_cast<NoteBody*>(currentRecord().get());
    if (!mapped || !body) return;
    markCurrentMapped();
    const std::string& name = *mapped;
    if (name == "ZOWNER")
        body->setOwner(Int32Of(object));
    else if (name == "ZCONTENT")
        body->setContent(getStringFromValue(object));
}

std::int32_t NoteBodiesSQLiteRecovery::verifyDataPosition(ByteView) {
    return kKeepPosition;
}

void NoteBodiesSQLiteRecovery::addRecoveredObject() {
    // Only a body decoded whole is a body that was stored.
    if (currentWasMapped() && currentRecord() && currentRecordIsComplete() && !currentDamaged_)
        RecoveredFiltered().push_back(currentRecord());
}

void NoteBodiesIOS9SQLiteRecovery::setSignature(const std::string& path) {
    if (!takePatternsOf(path, "ZNOTEBODY") && !takePatternsOf(path, "ZICNOTEDATA"))
        setTablePatterns(std::vector<TablePattern>{});
}

void NoteBodiesIOS9SQLiteRecovery::DoRecoveryPath(const std::string& path) {
    // A body table of a layout the signature does not know (iOS 10 and later) is carved by the
    // file's own schema.
    if (LiveTableReader(path).hasTable("ZICNOTEDATA") && !LiveTableReader(path).hasTable("ZNOTEBODY"))
        setTablePatterns(PatternsForFile(signatures(), path,
                                         {kDomain, kDatabase, "ZICNOTEDATA", "ZICNOTEDATA"},
                                         SchemaPattern::SameName, context().stop));
    else
        setSignature(path);
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    filterMessages(path);
}

void NoteBodiesIOS9SQLiteRecovery::DoRecovery(const std::string& path) {
    if (HoldsNoteData(LiveTableReader(path))) {
        const auto catalogue = context().signatures;
        if (catalogue) setPatternsFromSignature(kDomain, kDatabase, "ZICNOTEDATA", catalogue.get());
    }
    AbstractSqLiteRecovery::DoRecoveryPath(path);
}

void NoteBodiesIOS9SQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                             const TablePattern& tablePattern) {
    if (object.isNull()) currentDamaged_ = true;
    const std::string* mapped = tablePattern.mappedName(column);
    auto* body = dynamic_cast<NoteBody*>(currentRecord().get());
    if (!mapped || !body) return;
    const std::string& name = *mapped;
    if (name == "ZNOTE") {
        markCurrentMapped();
        body->setOwner(Int32Of(object));
    } else if (name == "ZDATA") {
        markCurrentMapped();
        // A pattern built from the file's schema (no release names it) reads the note's text.
        if (const Bytes* data = object.blob(); data && tablePattern.SupportedVersions().empty())
            body->setContent(NoteStoreBody::TextOf(*data, context().limits.get()));
    } else {
        NoteBodiesSQLiteRecovery::FillModel(column, object, tablePattern);
    }
}

bool NoteBodiesIOS9SQLiteRecovery::IsGzipHeaderValue(ByteView bytes) {
    static constexpr std::array<std::uint8_t, 9> kHeader = {0x1F, 0x8B, 0x08, 0x00, 0x00,
                                                            0x00, 0x00, 0x00, 0x00};
    if (bytes.size() < kHeader.size()) return false;
    for (std::size_t i = 0; i < kHeader.size(); ++i)
        if (bytes[i] != kHeader[i]) return false;
    return true;
}
