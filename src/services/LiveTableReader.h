#pragma once

// The recoverers' comparison of their carved records with the live rows of their database; the
// reader of the live tables is the query layer's (database/LiveTableReader.h).

#include "database/LiveTableReader.h"

#include <functional>
#include <optional>
#include <string>

class AbstractSqLiteRecovery;
class baseRecoveryObject;

// A recoverer's comparison with the live database at path: for each record of its
// RecoveredData, in order, the statement that statementOf makes of it (none: the record is
// passed over) is run, and the record is appended to its RecoveredFiltered when the statement
// finds no row (a statement SQLite cannot answer finds none). Nothing is done when the
// database does not open; a stop request of the recoverer ends the walk.
void KeepRecordsNotLive(
    AbstractSqLiteRecovery& recoverer, const std::string& path,
    const std::function<std::optional<LiveStatement>(const baseRecoveryObject&)>& statementOf);

// The record as the recoverer's record type, for statementOf: none for a record of another type.
template <class Record>
const Record* RecordOf(const baseRecoveryObject& record) {
    return dynamic_cast<const Record*>(&record);
}
