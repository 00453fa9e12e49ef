#pragma once

#include <string>
#include <vector>

// Property lists built to exhaust a parser (deep nesting in XML and in the binary format, one
// value shared a million times), and a sound one that a count of '<' took for deep.
namespace testsupport {

// An XML list whose dictionary holds `levels` arrays, each inside the one before. With
// `commentedCloses`, every array's closing tag sits in a comment and the real ones come at the
// end, so a count of tags that ignored comments would see no nesting at all.
std::string NestedXml(int levels, bool commentedCloses = false);

// A binary list of `objects` objects: a dictionary {"a": array 2} on top, and array i holding
// `fanOut` references to array i + 1. With fanOut 2 the tree doubles at every level while the
// file stays a few hundred bytes.
std::string ChainedBinary(int objects, int fanOut = 1);

// An XML list nested `levels` deep in which every 250 levels a document type declaration
// "<!DOCTYPE x [ ] >" is followed by 250 closing tags and then "]>": a reader that ends the
// declaration at its first '>' sees those tags close the levels, one that ends it at "]>" does
// not and nests the whole list.
std::string DoctypeNestedXml(int levels);

// A binary list {key: array of `fanOut` references to one array of `fanOut` references to one
// data value of `dataBytes` bytes}: the value is referenced fanOut² times from a few kilobytes.
std::string SharedDataBinary(int fanOut, int dataBytes, const std::string& key = "a");

// A sound XML Info.plist ("Device Name" "Anna's iPhone", "Product Version" "9.3.2") whose
// "Items" array holds `items` strings, each with a '<' in character data, in a comment or
// beside a processing instruction, or written as <string id="1"/>.
std::string MarkupInTextXml(int items);

// `count` distinct dictionary keys. With `oneBucket`, each is "k<i>_" and three letters or
// digits chosen so that its djb2 hash (by which libplist puts a key into one of 4096 buckets)
// is 0 modulo 4096: libplist compares each new key with every one before it. Without, "k<i>".
std::vector<std::string> DictionaryKeys(int count, bool oneBucket);

// A dictionary of those keys, each with the value true, as an XML list and as a binary one
// (the one value shared by every key).
std::string DictionaryXml(const std::vector<std::string>& keys);
std::string DictionaryBinary(const std::vector<std::string>& keys);

// A binary list {"a": array of `references` references to one dictionary of `keys`
// distinct keys of `keyBytes` bytes each, the one value true shared by every key}: every
// reference is a copy of the dictionary for libplist to build, its keys compared again.
std::string SharedDictionaryBinary(int references, int keys, int keyBytes);

// A binary list whose offset table names `objects` objects, all of them the empty dictionary
// on top: a few bytes each, and a sound list holds no object it does not use.
std::string ManyObjectsBinary(int objects);

// A dictionary {"a": true} after a processing instruction of `quotedParts` parts "" (whose end
// comes only after all of them), and then `instructions` instructions "<?a?>" in a document
// that holds no quote after them.
std::string InstructionsXml(int quotedParts, int instructions);

}  // namespace testsupport
