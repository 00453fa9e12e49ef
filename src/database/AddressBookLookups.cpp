/*
 * Builds LiveStatements, each an SQL text with its arguments listed in placeholder order, for
 * checking carved contacts against the live address book.
 */
#include "database/AddressBookLookups.h"

namespace {

constexpr const char* kPersonWithNames = "SELECT ROWID FROM ABPerson WHERE First IS ? AND Last IS ?";
// The guid is compared with "=", so a NULL guid column never matches.
constexpr const char* kPersonWithGuid = "SELECT 1 FROM ABPerson WHERE guid = ?";
constexpr const char* kPersonLike =
    "SELECT 1 FROM ABPerson WHERE First IS ? AND Last IS ? AND CreationDate IS ?";
constexpr const char* kSearchEntryWithNames =
    "SELECT c0First FROM ABPersonFullTextSearch_content WHERE c0First IS ? AND c1Last IS ? "
    "AND c2Middle IS ?";
// The three numbers are always given and compared with "="; only the optional value is compared
// with IS.
constexpr const char* kMultiValueLike =
    "SELECT record_id FROM ABMultiValue where record_id=? AND property=? AND identifier=? "
    "AND value IS ?";

// An absent text binds as NULL; with IS, NULL matches a NULL column, whereas "=" would match
// nothing.
ColumnValue Bind(const OptString& text) {
    return text ? ColumnValue(*text) : ColumnValue::Null();
}

}  // namespace

LiveStatement LivePersonWithNames(const OptString& first, const OptString& last) {
    return LiveStatement{kPersonWithNames, {Bind(first), Bind(last)}};
}

LiveStatement LivePersonWithGuid(const std::string& guid) {
    return LiveStatement{kPersonWithGuid, {ColumnValue(guid)}};
}

LiveStatement LivePersonLike(const OptString& first, const OptString& last, const ColumnValue& created) {
    return LiveStatement{kPersonLike, {Bind(first), Bind(last), created}};
}

LiveStatement LiveSearchEntryWithNames(const OptString& first, const OptString& last,
                                       const OptString& middle) {
    return LiveStatement{kSearchEntryWithNames, {Bind(first), Bind(last), Bind(middle)}};
}

LiveStatement LiveMultiValueLike(std::int64_t person, std::int64_t property,
                                 std::int64_t identifier, const OptString& value) {
    return LiveStatement{kMultiValueLike,
                         {ColumnValue(person), ColumnValue(property), ColumnValue(identifier), Bind(value)}};
}
