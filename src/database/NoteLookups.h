#pragma once

#include "common/Types.h"
#include "database/LiveTableReader.h"

#include <cstdint>
#include <optional>

// The questions the notes' carving asks the live notes databases: the notes database of iOS 4
// to 8 (ZNOTE, ZNOTEBODY) and the note store of iOS 9 and later (Z_PRIMARYKEY, ZICNOTEDATA).

// The entity number the note store's model gives its notes (Z_PRIMARYKEY's row of ICNote); none
// where the file does not say.
std::optional<std::int64_t> NoteEntityNumber(const LiveTableReader& file);

// Whether the note store's note data table holds a row.
bool HoldsNoteData(const LiveTableReader& file);

// The live note of ZNOTE with that title and summary (no summary: one with a NULL or empty one).
LiveStatement LiveNoteWithWords(const OptString& title, const OptString& summary);

// The live body of ZNOTEBODY with that content.
LiveStatement LiveNoteBodyWithContent(const OptString& content);
