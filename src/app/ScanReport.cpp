/*
 * Builds the scan report from the record's state and renders it as a plain-text table. fromRecord
 * picks the rows, reads each row's counts through the descriptor's member pointers and flags, and
 * sorts the database problems into damaged and not-searched lines. text() reads only these fields.
 * It writes fixed-width cells under the title, followed by any problem, left-out and carving
 * notes.
 */
#include "app/ScanReport.h"

#include "app/DataTypes.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"

#include <algorithm>
#include <sstream>

ScanReport ScanReport::fromRecord(const BrimleyAppDelegate& record, Rows which) {
    ScanReport report;
    const auto device = record.deviceInfo.get();
    report.title = "Scan report - " + (device ? device->DeviceName().value_or("") : std::string());
    report.stopped = record.IsCancelFlag.load();
    // A scan of one data type reads that type only (photos and videos: both rows).
    const std::optional<DataType> scanned = record.scannedDataType.get();
    // With no scanned type recorded, every row counts as scanned. Otherwise RunsStep decides, and
    // a descriptor without a dataType is not scanned.
    const auto wasScanned = [&](const DataTypeDescriptor& d) {
        return !scanned || (d.dataType && RunsStep(*scanned, *d.dataType));
    };
    std::vector<const DataTypeDescriptor*> rows;
    for (const auto& d : DataTypes())
        if (d.reportRow >= 0 && (which == Rows::All || wasScanned(d))) rows.push_back(&d);
    // The rows follow reportRow, whatever order DataTypes() lists them in.
    std::sort(rows.begin(), rows.end(),
              [](const auto* a, const auto* b) { return a->reportRow < b->reportRow; });
    const std::int32_t mode = record._RecoverMode.load();
    const auto problems = record.DatabaseProblems.snapshot();
    for (const auto* d : rows) {
        Row row{d->reportCaption, 0, 0, d->reportRow};
        row.deletedSearched = !d->deletedNotSearched;
        // A row also needs RunsInMode for the recover mode, unless no type was recorded or the
        // descriptor has none. Its counts are still read below.
        row.scanned = wasScanned(*d) && (!scanned || !d->dataType || RunsInMode(mode, *d->dataType));
        // Rows that Rows::All adds for types the scan did not read keep deleted and existing at 0.
        if (wasScanned(*d)) {
            // deletedCount may be null, and then the count is 0. Both counts are pointers to
            // BrimleyAppDelegate members that are read atomically.
            row.deleted = d->deletedCount ? (record.*(d->deletedCount)).load() : 0;
            row.existing = (record.*(d->existingCount)).load();
        }
        // A type none of whose deleted records were found, in a database the carving did not
        // search, has not been searched: "0" would say that none are left. The types read from
        // the same file (the iMessages of the messages database) were not searched either.
        if (row.deleted == 0 && d->dataType &&
            std::any_of(problems.begin(), problems.end(), [&](const auto& problem) {
                return problem && problem->noOlderRoutine && problem->dataType &&
                       ScannedWith(*problem->dataType) == ScannedWith(*d->dataType);
            }))
            row.deletedSearched = false;
        report.rows.push_back(row);
    }
    // Each non-null problem goes into exactly one list, chosen by noOlderRoutine.
    for (const auto& problem : problems)
        if (problem)
            (problem->noOlderRoutine ? report.notSearchedDatabases : report.damagedDatabases)
                .push_back(problem->database + " (" + problem->fileName + "): " + problem->what);
    report.carvingProblem = record.carvingProblem.get();
    if (const auto limits = record.scanLimits.get()) report.leftOut = limits->lines();
    return report;
}

std::string ScanReport::text() const {
    std::ostringstream out;
    const auto cell = [&](const std::string& text, std::size_t width, bool right) {
        // The pad is width minus length, or zero when the text is longer. Text is never cut, so a
        // long caption shifts the columns. For example, "Deleted" (7 characters) at width 10,
        // right-aligned, becomes "   Deleted".
        const std::string pad(width > text.size() ? width - text.size() : 0, ' ');
        out << (right ? pad + text : text + pad);
    };
    out << title << '\n';
    cell("Data found", 12, false);
    cell("Deleted", 10, true);
    cell("Existing", 10, true);
    out << '\n';
    for (const Row& row : rows) {
        cell(row.caption, 12, false);
        if (row.scanned) {
            cell(row.deletedSearched ? std::to_string(row.deleted) : "not searched", 10, true);
            cell(std::to_string(row.existing), 10, true);
        } else {
            // Photos and videos in a fast scan: the scan did not look for them, so no counts.
            cell("not scanned", 20, true);
        }
        out << '\n';
    }
    if (!damagedDatabases.empty()) {
        out << "Damaged databases (what they hold is listed as far as it could be read):\n";
        for (const std::string& line : damagedDatabases) out << "  " << line << '\n';
    }
    if (!notSearchedDatabases.empty()) {
        out << "Deleted records not searched (the databases are sound):\n";
        for (const std::string& line : notSearchedDatabases) out << "  " << line << '\n';
    }
    if (!leftOut.empty()) {
        out << "Left out (more than a phone's data can need):\n";
        for (const std::string& line : leftOut) out << "  " << line << '\n';
    }
    if (carvingProblem)
        out << "Deleted records were not searched: " << *carvingProblem << '\n';
    return out.str();
}
