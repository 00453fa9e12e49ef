#pragma once

#include "common/ColumnValue.h"
#include "common/Types.h"
#include "database/LiveTableReader.h"

#include <cstdint>
#include <string>

// The questions the contacts' carving asks the live address book (AddressBook.sqlitedb): whether
// a carved person, search-index row or detail row is one the file still holds. Absent texts are
// bound as NULL and compared with IS, so that a person without a last name finds one without.

// The live people of ABPerson with that first and last name (ROWID).
LiveStatement LivePersonWithNames(const OptString& first, const OptString& last);

// The live person of ABPerson with that guid (1).
LiveStatement LivePersonWithGuid(const std::string& guid);

// The live people of ABPerson with that first and last name and that creation time (as the table
// keeps it; NULL finds those without one) (1).
LiveStatement LivePersonLike(const OptString& first, const OptString& last, const ColumnValue& created);

// The live rows of the full-text search index (ABPersonFullTextSearch_content) with that first,
// last and middle name (c0First).
LiveStatement LiveSearchEntryWithNames(const OptString& first, const OptString& last,
                                       const OptString& middle);

// The live detail rows of ABMultiValue of that person, property, identifier and value
// (record_id).
LiveStatement LiveMultiValueLike(std::int64_t person, std::int64_t property,
                                 std::int64_t identifier, const OptString& value);
