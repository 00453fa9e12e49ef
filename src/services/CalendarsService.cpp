/*
 * Recovers deleted calendar events: doRecovery resolves the backup's calendar database path, notes
 * a layout it does not search, then carves the file with a new AppointmentsSQLiteRecovery. It
 * keeps that recoverer's filtered records for the caller.
 */
#include "services/CalendarsService.h"

#include "records/BrimleyAppDelegate.h"
#include "services/SignatureFit.h"
#include "services/CalendarRecoverers.h"

CalendarsService::CalendarsService() {
    _SqliteDbName = CalendarsSqliteDbName;
}

void CalendarsService::RecoverFromIOSBackup(const ScanContext& context) {
    initaliseForRecovery();
    doRecovery(context);
    processPostRecovery();
}

void CalendarsService::initaliseForRecovery() {
    retrieved = 0;
    recovered = 0;
}

void CalendarsService::doRecovery(const ScanContext& context) {
    const std::string path = ConnectionFileFullPath(context);
    NoteUnsearchedLayout(context, DatabaseRole::Calendar, _SqliteDbName.value_or(""), path,
                         {"HomeDomain", "Calendar.sqlite", "CalendarItem", "CalendarItem"});
    AppointmentsSQLiteRecovery recovery(context);
    recovery.DoRecoveryPath(path);
    // A copy is taken, because the recoverer is destroyed when this method returns.
    _recoveredFiltered = recovery.RecoveredFiltered();
}

void CalendarsService::releaseResults() {
    abstractServices::releaseResults();
    // shrink_to_fit releases the memory that clear keeps.
    _recoveredFiltered.clear();
    _recoveredFiltered.shrink_to_fit();
}
