/*
 * Filters carved records against the live database. The caller's statementOf turns each record
 * into a query, and an empty result is what keeps the record.
 */
#include "services/LiveTableReader.h"

#include "carving/AbstractSqLiteRecovery.h"

void KeepRecordsNotLive(
    AbstractSqLiteRecovery& recoverer, const std::string& path,
    const std::function<std::optional<LiveStatement>(const baseRecoveryObject&)>& statementOf) {
    // One read-only reader serves every record's statement. Only whether a first row exists is
    // looked at.
    const LiveTableReader live(path);
    if (!live.isOpen()) return;
    const auto records = recoverer.RecoveredData();
    for (const auto& record : records) {
        if (recoverer.isCancelled()) return;
        if (!record) continue;
        const auto statement = statementOf(*record);
        if (!statement) continue;
        auto rows = live.query(statement->sql, statement->args);
        if (!rows.next()) recoverer.RecoveredFiltered().push_back(record);
    }
}
