#pragma once

#include "common/Types.h"

#include <cstdint>
#include <optional>

// The moment a record's date text stands for, as a number that orders like time: the local
// wall time in seconds (counted from the civil day 0000-03-01). The texts the records carry come
// in a few forms ("yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd hh:mm a", "yyyy-MM-dd hh:mm:ss",
// "MM/dd/yyyy hh:mm a"); none for a text in no such form (a carved " ", an absent date).
std::optional<std::int64_t> LocalDateKey(const OptString& text);

// The wall time of such a key as its parts.
struct LocalDateParts {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;  // 0 Sunday ... 6 Saturday
};
LocalDateParts LocalDatePartsOf(std::int64_t key);
// The day of such a key: keys of one calendar day share it, the next day's is one more.
std::int64_t LocalDayOf(std::int64_t key);
