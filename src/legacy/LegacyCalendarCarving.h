#pragma once

#include "common/Types.h"
#include "database/DAOs.h"

#include <cstdint>
#include <memory>
#include <optional>

class LegacyRecovery;
class Calendar;

// The calendar routines, one per iOS version.
// Each replaces its type's deleted list and fills it from the whole file; see LegacyRecovery.
//
// RecoverDeletedCalendar_iOS7_0_2 (iOS 6 on, table CalendarItem), RecoverDeletedCalendarInfo
// (before iOS 5, table Event) and, where the file's schema can be read,
// RecoverDeletedNewIOS5CalendarInfo (CalendarItem) read the record header of an event row and
// cut its columns from the values; a row that spills into overflow pages is read on along its
// chain of pages where they are free, and cut where the chain breaks off. Records inside live
// cells are never read. Over bytes alone the iOS 5 routine, and always its two iOS 6 variants,
// find a byte pattern of the event row's header and take the summary (and description) from the
// run of printable text that follows. Every routine drops events whose row is live or that are
// listed already: by their summary, or where the header gives the times, by summary and times.
// Every position is tested at most once as a match, so the scans always move on. Texts are read
// in the file's encoding (UTF-8, or UTF-16 in either byte order, as its header names it); the
// letter search counts the file's code units.
class LegacyCalendarCarving {
public:
    explicit LegacyCalendarCarving(LegacyRecovery& run) : run_(run) {}

    // All answer false (the caller reads the list).
    bool RecoverDeletedCalendar_iOS7_0_2();
    bool RecoverDeletedNewIOS5CalendarInfo();
    bool RecoverDeletedNewIOS6CalendarInfo();
    bool RecoverDeletedNewIOS6CalendarInfo1();
    bool RecoverDeletedCalendarInfo();

    // The three routines of the letter search.
    enum class PatternVariant { IOS5, IOS6, IOS6Simple };
    // An event table as the record-header parse reads it.
    struct EventLayout;

private:
    bool RecoverByHeader(const EventLayout& layout);
    bool RecoverByPattern(PatternVariant variant);
    // Appends the event and counts it unless its row id (when the cell confirms it) is a live
    // one or the event is listed already.
    void keep(const std::shared_ptr<Calendar>& event, std::optional<std::int64_t> rowId, const RowIdMap& live);
    void append(const std::shared_ptr<Calendar>& event);

    LegacyRecovery& run_;
};
