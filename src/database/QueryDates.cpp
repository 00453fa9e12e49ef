/*
 * Turns date columns of result rows into optional dates and dates into text. The two readers test
 * the column for NULL first and otherwise convert its number: seconds from 2001 read as a double,
 * or Unix seconds read as an int. DisplayTextOfDate uses the standard text, and
 * FormatDateWithPattern uses any ICU pattern in the standard texts' zone; both give empty text for
 * no date.
 */
#include "database/QueryDates.h"

#include "common/DateUtils.h"
#include "common/IcuDateCache.h"
#include "common/Log.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <cstdio>

namespace {

bool IsNull(const SqliteResultSet& row, std::string_view column) {
    return row.valueForColumn(column).isNull();
}

}  // namespace

OptDate AppleDateOfColumn(const SqliteResultSet& row, std::string_view column) {
    // NULL is tested first, so an absent value gives no date instead of being read as a number.
    if (IsNull(row, column)) return std::nullopt;
    return DateUtils::DoubleToIOSDateTime(row.doubleForColumn(column));
}

OptDate UnixDateOfInt32Column(const SqliteResultSet& row, std::string_view column) {
    if (IsNull(row, column)) return std::nullopt;
    return DateFromUnixSeconds(row.intForColumn(column));
}

std::string DisplayTextOfDate(const OptDate& date) {
    return DateUtils::DateTimeToString(date).value_or("");
}

std::string FormatDateWithPattern(const OptDate& date, std::string_view pattern) {
    if (!date) return {};
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX keeps digits and month names fixed, whatever the user's locale.
    icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                        pattern.data(), static_cast<int32_t>(pattern.size()))),
                                    icu::Locale("en_US_POSIX"), status);
    // A pattern ICU refuses is logged and gives empty text, like a missing date.
    if (U_FAILURE(status)) {
        Log::Printf(Log::Level::Error, "torvane: cannot format dates as \"%.*s\": %s",
                    static_cast<int>(pattern.size()), pattern.data(), u_errorName(status));
        return {};
    }
    // The zone the standard texts are made in.
    formatter.setTimeZone(IcuDateCache::Formatter(DatePattern::DateTime24).getTimeZone());
    icu::UnicodeString text;
    formatter.format(IcuDateCache::ToUDate(*date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}
