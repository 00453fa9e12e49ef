#pragma once

// The SQLite VFS through which every read-only connection of the program reads a database file
// (SqliteConnection::ReadOnlyUri names it). It reads the file as the default VFS does, but for
// the header fields that SQLite would misread where the file's pages contradict them, which it
// reads as the pages show them (SQLiteHeader judges them):
// - the page count, where SQLite takes the header's and it is lower than the file's length: it
//   is read as not current, so that SQLite goes by the file's length and reaches every page;
// - the text encoding, where page 1 spells the schema's statements in another: it is read as
//   that one, so that the schema and every text are decoded as they were written.
// The file itself is never written. A name that stands for a reader (ReaderFiles: an encrypted
// backup's file, decrypted as it is read) is read through that reader: read-only, never locked,
// no journal or log beside it, its size the reader's, its header mended alike.
// Registered on first use; the name, for a "vfs=" parameter.
const char* SaneHeaderVfsName();
