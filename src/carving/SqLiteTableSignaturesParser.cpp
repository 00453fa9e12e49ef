/*
 * Reads a signature document through libxml2's push parser and builds SQLiteSignature entries in a
 * shared catalogue. parseTableSignatures stores the object in the parser context's _private field.
 * The free callbacks in the anonymous namespace use that field to turn libxml2 events into calls
 * to startElement, endElement and characters. Those handlers keep the signature, pattern, version
 * and attribute mapping being built in optional fields. Each is attached to its parent when its
 * closing tag arrives, and a finished signature is appended to the catalogue.
 */
#include "carving/SqLiteTableSignaturesParser.h"

#include "common/FileUtils.h"

#include "common/Log.h"
#include "common/Reachability.h"
#include "common/XmlSax.h"

#include <libxml/parser.h>
#include <libxml/globals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

namespace {

// A null libxml2 string becomes an empty view, so a missing name matches no element name.
std::string_view View(const xmlChar* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Recovers the parser object that parseTableSignatures stored in the context's _private field
// before parsing began.
SqLiteTableSignaturesParser& Parser(void* context) {
    return *static_cast<SqLiteTableSignaturesParser*>(
        static_cast<xmlParserCtxtPtr>(context)->_private);
}

void OnStartElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                    const xmlChar* /*uri*/, int /*namespaceCount*/, const xmlChar** /*namespaces*/,
                    int attributeCount, int /*defaultedCount*/, const xmlChar** attributes) {
    // A prefixed name is a different element from the one the file format names.
    const std::string_view name = prefix ? std::string_view() : View(localname);
    // Only unprefixed attributes are kept, so a namespaced "x:name" is never read as the "name"
    // attribute.
    std::vector<SqLiteTableSignaturesParser::Attribute> list;
    for (int i = 0; i < attributeCount; ++i) {
        // Each attribute takes five pointers in the array. The value is not terminated, so its
        // length is the distance from its start (a[3]) to its end (a[4]).
        const xmlChar** a = attributes + 5 * i;  // localname, prefix, URI, value, end
        if (a[1] != nullptr) continue;
        list.push_back({View(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]),
                                                     static_cast<std::size_t>(a[4] - a[3]))});
    }
    Parser(context).startElement(name, list);
}

void OnEndElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                  const xmlChar* /*uri*/) {
    // A prefixed closing tag passes an empty name, which matches none of the element names
    // endElement handles.
    Parser(context).endElement(prefix ? std::string_view() : View(localname));
}

void OnCharacters(void* context, const xmlChar* text, int length) {
    // One element's text may arrive in several calls, and characters appends each piece. A
    // zero-length call is dropped, so foundCharacters_ stays false.
    if (length > 0)
        Parser(context).characters(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

// Errors are collected from the context after parsing; nothing is printed while it runs.
// A document type declaration ends the parse: the signature file has none, and one could
// declare entities of its own.
void OnInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// The first attribute with the name wins. Its value is copied so that what is stored does not
// point into the parser's attribute array.
std::optional<std::string> AttributeValue(
    const std::vector<SqLiteTableSignaturesParser::Attribute>& attributes, std::string_view name) {
    for (const auto& a : attributes)
        if (a.name == name) return std::string(a.value);
    return std::nullopt;
}

// Blanks are trimmed from the text of an element; tabs and line breaks are kept, as the format
// has always done.
std::string TrimSpaces(std::string_view text) {
    // Only the space character counts here. For example, "  a b \n" becomes "a b \n", because the
    // line break is the last character that is not a space.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

SqLiteTableSignaturesParser::SqLiteTableSignaturesParser(std::string_view document)
    : document_(document) {}

std::optional<std::string> SqLiteTableSignaturesParser::ReadDocument(const std::string& path, Status* status) {
    // A signature file is a few hundred kilobytes; anything far larger is not one. Only a
    // regular file is read, so a FIFO in its place cannot block the reader.
    constexpr std::size_t kMaxSignatureFileSize = 64 * 1024 * 1024;
    // Any failure from getDataFromPath, including the size cap, yields nullopt here, with the
    // reason left in *status.
    const auto bytes = FileUtils::getDataFromPath(path, kMaxSignatureFileSize, status);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::unique_ptr<SqLiteTableSignaturesParser> SqLiteTableSignaturesParser::initWithURL(
    std::string_view url) {
    // A URL that does not name a local file is refused before anything is read, so the parser
    // never fetches.
    const auto path = Reachability::LocalPathOf(url);
    if (!path) {
        Log::Line(Log::Level::Error)
            << "Recovery signatures: cannot read " << url << " (not a local file)";
        return nullptr;
    }
    auto document = ReadDocument(*path);
    if (!document) return nullptr;
    // The parser is built over an empty view first. The view is then pointed at ownDocument_, the
    // object's own copy, so it stays valid for as long as the object lives.
    auto parser = std::make_unique<SqLiteTableSignaturesParser>(std::string_view());
    parser->ownDocument_ = std::move(*document);
    parser->document_ = parser->ownDocument_;
    return parser;
}

SqLiteTableSignaturesParser::~SqLiteTableSignaturesParser() = default;

SqLiteTableSignatures& SqLiteTableSignaturesParser::catalogue() {
    // The catalogue is made on first use, unless setSqLiteTableSignatures supplied one earlier.
    if (!catalogue_) catalogue_ = std::make_shared<SqLiteTableSignatures>();
    return *catalogue_;
}

bool SqLiteTableSignaturesParser::parseTableSignatures() {
    const XmlSax::QuietErrors quiet;
    xmlSAXHandler handler = XmlSax::Handler(OnStartElement, OnEndElement, OnCharacters, OnInternalSubset);

    xmlParserCtxtPtr context = XmlSax::PushParser(handler, nullptr);
    if (!context) {
        error_ = "cannot create an XML parser";
        return false;
    }
    // This must be set before any chunk is parsed, because every callback finds the parser through
    // _private.
    context->_private = this;

    const bool ok = XmlSax::ParseInChunks(context, document_);
    if (!ok) {
        const xmlError* e = xmlCtxtGetLastError(context);
        error_ = e && e->message ? std::string(e->message) : std::string("not well-formed XML");
        while (!error_.empty() && (error_.back() == '\n' || error_.back() == '\r')) error_.pop_back();
        if (e) error_ = "line " + std::to_string(e->line) + ": " + error_;
    }
    // The context is freed on both success and failure. The error text is copied into error_
    // before this happens.
    XmlSax::FreeParser(context);
    return ok;
}

void SqLiteTableSignaturesParser::startElement(std::string_view name,
                                               const std::vector<Attribute>& attributes) {
    // Text collection restarts at every opening tag. As a result, the text of <columns> or
    // <header> counts only what follows its last child's opening tag.
    currentStringValue_.clear();
    foundCharacters_ = false;
    if (name == "signatures") {
        // A <signatures> element empties the catalogue, including one given through
        // setSqLiteTableSignatures, so each such element starts the list afresh.
        catalogue().tableSignatures().clear();
    } else if (name == "signature") {
        SQLiteSignature signature;
        signature.setName(AttributeValue(attributes, "name"));
        signature.setDatabase(AttributeValue(attributes, "database"));
        signature.setTable(AttributeValue(attributes, "table"));
        currentSignature_ = std::move(signature);
    } else if (name == "pattern") {
        currentPattern_ = TablePattern();
    } else if (name == "version") {
        currentVersion_ = AttributeValue(attributes, "value");
    } else if (name == "attributemapping") {
        // A missing or non-numeric column attribute gives column 0, by way of ParseColumnNumber.
        currentAttributemapping_ = AttributesMapping(
            AttributeValue(attributes, "name"), ParseColumnNumber(AttributeValue(attributes, "column")));
    }
}

void SqLiteTableSignaturesParser::endElement(std::string_view name) {
    if (name == "signature") {
        // A signature is stored when its closing tag arrives. Patterns closed outside any open
        // signature were dropped when they ended.
        if (currentSignature_) catalogue().tableSignatures().push_back(std::move(*currentSignature_));
        currentSignature_.reset();
    } else if (name == "pattern") {
        if (currentPattern_ && currentSignature_) currentSignature_->addTablePattern(std::move(*currentPattern_));
        currentPattern_.reset();
    } else if (name == "version") {
        if (currentPattern_ && currentVersion_) currentPattern_->addVersion(*currentVersion_);
    } else if (name == "columns") {
        // Text is cleared after it is used, so a later closing tag cannot reuse it.
        if (currentPattern_) currentPattern_->setColumns(elementText());
        currentStringValue_.clear();
    } else if (name == "header") {
        if (currentPattern_) currentPattern_->setHeaderPattern(elementText());
        currentStringValue_.clear();
    } else if (name == "attributemapping") {
        if (currentAttributemapping_ && currentPattern_)
            currentPattern_->addAttributesMapping(std::move(*currentAttributemapping_));
        currentAttributemapping_.reset();
    }
}

void SqLiteTableSignaturesParser::characters(std::string_view text) {
    currentStringValue_.append(text);
    foundCharacters_ = true;
}

std::string SqLiteTableSignaturesParser::elementText() const {
    // An element that received no character events yields an empty string, even if text was
    // collected before its last child.
    return foundCharacters_ ? TrimSpaces(currentStringValue_) : std::string();
}

std::int64_t SqLiteTableSignaturesParser::ParseColumnNumber(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view s = *text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A fraction is cut off only when all its characters are digits. "1,234.50" keeps "1,234",
    // while "7.5x" gives 0.
    if (const auto point = s.find('.'); point != std::string_view::npos) {
        const std::string_view fraction = s.substr(point + 1);
        if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        s = s.substr(0, point);
    }
    // Commas may only sit between digits. ",12", "12," and "1,,2" all give 0, and "1,234" gives
    // 1234.
    if (s.empty() || s.front() == ',' || s.back() == ',') return 0;
    std::int64_t value = 0;
    char previous = 0;
    for (char c : s) {
        if (c == ',') {
            if (previous == ',') return 0;
        } else if (c >= '0' && c <= '9') {
            // Any value that would exceed the int64 maximum gives 0 instead of wrapping.
            if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return 0;
            value = value * 10 + (c - '0');
        } else {
            return 0;
        }
        previous = c;
    }
    return negative ? -value : value;
}
