/*
 * Gives an Appointment its equality test and its display texts; each display method reads the
 * record's own fields and turns an absent value into the empty text.
 */
#include "records/Appointment.h"

#include "common/DateUtils.h"
#include "common/StringUtils.h"

#include <unicode/unistr.h>

#include <utility>

bool Appointment::IsEqual(const Appointment& other) const {
    return SameText(Summary(), other.Summary()) && SameText(StartTimeZone(), other.StartTimeZone()) &&
           SameText(OriginalStartDate(), other.OriginalStartDate());
}

std::string Appointment::StartTimeZoneText() const {
    OptString zone = StartTimeZone();
    if (!zone || *zone == "_float") return {};
    return std::move(*zone);
}

std::string Appointment::UrlShort() const {
    if (StringUtils::IsNullOrEmpty(Url_)) return {};
    // The length counts UTF-16 units, not UTF-8 bytes. Where ClearUrl gives nothing, the result is
    // just "...".
    if (icu::UnicodeString::fromUTF8(*Url_).length() >= 16)
        return StringUtils::ClearUrl(Url_).value_or("") + "...";
    return *Url_;
}

std::string Appointment::StartDateText() const {
    // With no start time, or when DateTimeToString gives nothing, this yields the empty text.
    return DateUtils::DateTimeToString(StartTime_).value_or("");
}

std::string Appointment::EndDateText() const {
    return DateUtils::DateTimeToString(EndTime_).value_or("");
}
