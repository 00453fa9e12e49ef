#pragma once

#include "common/Status.h"

#include <plist/plist.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The one reader of property lists that come from outside: a backup's files, the device
// multiplexer, a device's services and what libimobiledevice parses for us. It reads XML and
// binary ("bplist00") lists itself (recursing at most kMaxDepth levels), checks every offset
// and length against the bytes it was given, and builds the tree with libplist's constructors,
// so the rest of the program gets the same `plist_t` it always did. libplist's own parsers never
// see these bytes: they recurse once per level and copy a shared binary object at every
// reference, so a few kilobytes could exhaust the stack or the memory.
//
// Bounds: containers nested at most kMaxDepth deep, at most kMaxObjects values (dictionary keys
// included) and at most kMaxBytes of strings, keys and data, a binary object that is referenced
// several times counted at every reference; at most kMaxKeyComparisons comparisons of keys for
// libplist to build the dictionaries (it looks every key up among the keys before it in a small
// dictionary and among those of its hash bucket in a large one, so keys made to share one cost
// the square of their number; a dictionary of some 130,000 keys of any kind costs more), every
// key counted however short and a shared binary dictionary at every copy. A list beyond any of
// them is no list.
//
// XML: the plist elements (plist, dict, key, array, string, integer, real, true, false, date,
// data), comments, processing instructions, character data in strings and keys, the five
// predefined entities and character references. A document type may name its DTD but declares
// nothing ("<!DOCTYPE x [ ... ]>" is refused), and comes before the first element. Values mean
// what libplist made of them: integers in C notation ("0x1F", "010", a sign), reals as strtod
// reads them, dates "YYYY-MM-DDTHH:MM:SSZ" (UTC), base64 data with whitespace. What libplist read
// with a guess (text in a dictionary, a key outside one, an entity in a number, garbage after
// the root) is refused.
// Binary: the trailer, the offset table, every object's marker, length and references; cycles,
// references out of range, null objects, dictionaries with a key twice and offset tables of
// more than kMaxObjects objects are refused. The
// object graph is measured (each object once) before anything is built, so a list beyond the
// bounds costs no copy.
namespace PropertyListReader {

inline constexpr std::size_t kMaxDepth = 256;
inline constexpr std::uint64_t kMaxObjects = 1u << 20;
inline constexpr std::uint64_t kMaxBytes = 64u << 20;
inline constexpr std::uint64_t kMaxKeyComparisons = 1u << 22;

// Which form the bytes must have; Any takes those that begin with "bplist00" as binary, the rest
// as XML (as libplist's plist_from_memory does).
enum class Format { Any, Xml, Binary };

// The tree the bytes hold (the caller frees it with plist_free); null when they hold none or
// go beyond a bound, with `status` (when given) a Corruption saying why, in words for a log line.
plist_t Read(const void* bytes, std::size_t size, Status* status = nullptr,
             Format format = Format::Any);

}  // namespace PropertyListReader
