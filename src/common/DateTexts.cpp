/*
 * Turns local date-time texts, "yyyy-MM-dd" or "MM/dd/yyyy" followed by a clock, into one sortable
 * count of seconds, and turns such counts back into calendar parts. LocalDateKey picks the form by
 * its separators, Clock reads the time with an optional AM/PM marker, and Key counts days from
 * 0000-03-01, then adds the time. LocalDayOf floors a key to its day, and LocalDatePartsOf inverts
 * that day count.
 */
#include "common/DateTexts.h"

#include <string>
#include <string_view>

namespace {

// Reads `count` digits at `at`; none when any is not a digit.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    // A text too short yields none before any index is read.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool At(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

std::optional<std::int64_t> Key(int year, int month, int day, int hour, int minute, int second) {
    // Second 60 admits a leap second; digits are never negative, so only the upper bounds need
    // checks.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // Days by a civil calendar, so that the keys of different months order as time does.
    const int y = month <= 2 ? year - 1 : year;
    // Floors the division for negative years so yoe stays in 0..399: y = -1 gives era -1, yoe 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Months count from March (March 0, February 11), so a leap day falls at the end of the year;
    // April gives 31 days before it.
    const int mp = (month + 9) % 12;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe;
    // 2000-03-01 00:00:00 gives era 5, doe 0, days 730485, key 63113904000.
    return ((days * 24 + hour) * 60 + minute) * 60 + second;
}

// "hh:mm a" or "hh:mm:ss a" (with the marker) or "HH:mm:ss" at `at`, to the end of the text.
bool Clock(std::string_view text, std::size_t at, int& hour, int& minute, int& second) {
    auto h = Digits(text, at, 2);
    auto m = Digits(text, at + 3, 2);
    if (!h || !m || !At(text, at + 2, ':')) return false;
    hour = *h;
    minute = *m;
    second = 0;
    std::size_t rest = at + 5;
    if (At(text, rest, ':')) {
        auto s = Digits(text, rest + 1, 2);
        if (!s) return false;
        second = *s;
        rest += 3;
    }
    // Without a marker the hour is read on a 24-hour clock.
    if (rest == text.size()) return hour <= 23;
    if (!At(text, rest, ' ')) return false;
    std::string marker(text.substr(rest + 1));
    for (char& c : marker)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // With a marker, "12:30 AM" becomes 0:30 and "01:05 PM" becomes 13:05.
    if (hour < 1 || hour > 12) return false;
    if (marker == "AM") {
        if (hour == 12) hour = 0;
        return true;
    }
    if (marker == "PM") {
        if (hour != 12) hour += 12;
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::int64_t> LocalDateKey(const OptString& text) {
    if (!text) return std::nullopt;
    const std::string_view t = *text;
    int hour = 0, minute = 0, second = 0;
    // yyyy-MM-dd ...
    if (auto year = Digits(t, 0, 4); year && At(t, 4, '-') && At(t, 7, '-') && At(t, 10, ' ')) {
        auto month = Digits(t, 5, 2);
        auto day = Digits(t, 8, 2);
        if (month && day && Clock(t, 11, hour, minute, second))
            return Key(*year, *month, *day, hour, minute, second);
        // A text with the dash separators is never retried as the slash form.
        return std::nullopt;
    }
    // MM/dd/yyyy ...
    if (auto month = Digits(t, 0, 2); month && At(t, 2, '/') && At(t, 5, '/') && At(t, 10, ' ')) {
        auto day = Digits(t, 3, 2);
        auto year = Digits(t, 6, 4);
        if (day && year && Clock(t, 11, hour, minute, second))
            return Key(*year, *month, *day, hour, minute, second);
    }
    return std::nullopt;
}

std::int64_t LocalDayOf(std::int64_t key) {
    // Floors negative keys: -1 gives day -1, not 0, so the seconds of the day stay in 0..86399.
    return key >= 0 ? key / 86400 : -((-key + 86399) / 86400);
}

LocalDateParts LocalDatePartsOf(std::int64_t key) {
    LocalDateParts parts;
    const std::int64_t days = LocalDayOf(key);
    std::int64_t seconds = key - days * 86400;
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    // 0000-03-01 was a Wednesday.
    parts.weekday = static_cast<int>(((days % 7) + 7 + 3) % 7);
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Corrects for leap days so the last day of an era, doe 146096, still gives yoe 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a March-based year, so they belong to the next calendar year.
    parts.year = static_cast<int>(yoe + era * 400 + (parts.month <= 2 ? 1 : 0));
    return parts;
}
