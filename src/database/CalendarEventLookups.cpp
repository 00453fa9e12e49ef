/*
 * Builds the query that checks whether the given event table still holds an event with a carved
 * summary and start date.
 */
#include "database/CalendarEventLookups.h"

LiveStatement LiveEventLike(const char* eventTable, const std::string& summary, std::optional<double> appleStart) {
    LiveStatement statement{std::string("SELECT summary FROM ") + eventTable + " WHERE summary = ? AND ", {ColumnValue(summary)}};
    if (appleStart) {
        // The start date matches within 0.001 either side rather than by exact equality; with no
        // start given, only events without one match.
        statement.sql += "ABS(start_date - ?) < 0.001";
        statement.args.emplace_back(*appleStart);
    } else {
        statement.sql += "start_date IS NULL";
    }
    return statement;
}
