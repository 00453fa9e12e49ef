#pragma once

#include "database/LiveTableReader.h"

#include <optional>
#include <string>

// The question for a live event of the calendar's event table (CalendarItem, or Event of iOS
// 4) with that title and start: a start in seconds from 2001 matches a stored one within a
// millisecond, no start one that is NULL.
LiveStatement LiveEventLike(const char* eventTable, const std::string& summary, std::optional<double> appleStart);
