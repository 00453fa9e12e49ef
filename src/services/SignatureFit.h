#pragma once

#include "carving/SchemaPattern.h"
#include "carving/TablePattern.h"
#include "records/ScanContext.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class SqLiteTableSignatures;

// Whether the signature engine has a pattern for the rows a table holds now, and where it has
// none, the note that says so. A file of a release the signatures do not know (a table with
// more or other columns) is carved only for rows of the older layouts it may still hold: the
// deleted records of its own layout are not searched, and the scan's report says so instead
// of reporting none found.
//
// The table a signature carves: the signature's triple, and the table's name in the file.
struct SignedTable {
    std::string_view domain, database, signature, table;
};

// The patterns to carve the table of the file at path with: the signature's where one of them
// fits the table as the file declares it (or where the file's schema cannot be read); else the
// patterns built from the file's own schema (SchemaPattern, columns mapped by attribute) ahead of
// the signature's, which still find the rows of older layouts the file may hold. None without
// the signature.
std::vector<TablePattern> PatternsForFile(
    const SqLiteTableSignatures* signatures, const std::string& path, const SignedTable& table,
    const SchemaPattern::AttributeName& attribute = SchemaPattern::LowerCaseName,
    std::stop_token stop = {});

// Whether PatternsForFile builds patterns of the file's own schema for the table: the signature
// is loaded, the file's schema declares the table, and no pattern of the signature fits it.
bool CarvedByOwnSchema(const SqLiteTableSignatures* signatures, const std::string& path,
                       const SignedTable& table);

// A pattern fits a table with as many columns as it has (or one more, the row id, for a pattern
// that starts one column later), most of them of its own names (compared as SQLite compares
// them): a renamed column leaves the layout known. Where no pattern of
// the signature fits the table in the file at path and none can be built from the file's schema
// either (PatternsForFile carves every other layout), or where the file's schema has no such
// table, the role's database (fileName in the backup) is named in the scan's results as not
// searched, with the reason (a sound file: not damage), and in the log. Nothing is said where
// nothing can be: the file is not there or its schema cannot be read (the damage check names
// it), or no such signature is loaded. Answers whether the table is searched (true where
// nothing can be said).
bool NoteUnsearchedLayout(const ScanContext& context, DatabaseRole role,
                          const std::string& fileName, const std::string& path,
                          const SignedTable& table);
