/*
 * Fills the signature catalogue from a signature document and looks signatures up in it.
 * loadSignatures tries the remote source only while connected() holds and otherwise falls back to
 * the resource file. LoadSignaturesFile reads the file through the parser, logs and records a
 * reason in problem_ on each failure, and clears it on success. LoadWholeDocument snapshots the
 * list first, so a parse that fails leaves it as it was.
 */
#include "carving/SqLiteTableSignatures.h"

#include "carving/SqLiteTableSignaturesParser.h"
#include "common/AppPaths.h"
#include "common/Log.h"
#include "common/Reachability.h"

#include <memory>

namespace {
// The parser fills a catalogue it shares; hand it this one without giving up ownership.
std::shared_ptr<SqLiteTableSignatures> Borrow(SqLiteTableSignatures& catalogue) {
    // The empty deleter means the parser's pointer never frees the catalogue, which must outlive
    // the parser; here the parser is a local of LoadWholeDocument.
    return std::shared_ptr<SqLiteTableSignatures>(&catalogue, [](SqLiteTableSignatures*) {});
}
}  // namespace

std::string SqLiteTableSignatures::ResourcePath() {
    return AppPaths::resourcesDirectory() + "/" + std::string(kResourceFileName);
}

void SqLiteTableSignatures::loadSignatures() {
    bool done = false;
    if (connected()) done = LoadRemoteSignaturesFile();
    if (!done) LoadLocalSignaturesFile();
    // Set whether or not loading succeeded, so loaded() alone does not mean signatures are
    // present.
    loaded_ = true;
}

bool SqLiteTableSignatures::connected() const {
    return !remoteSignaturesLocation_.empty() &&
           Reachability::IsReachable(remoteSignaturesLocation_);
}

void SqLiteTableSignatures::LoadLocalSignaturesFile() { LoadSignaturesFile(ResourcePath()); }

bool SqLiteTableSignatures::LoadSignaturesFile(const std::string& path) {
    const auto fail = [&](const std::string& why) {
        problem_ = path + " " + why;
        Log::Line(Log::Level::Warning) << "Recovery signatures: " << *problem_;
        return false;
    };
    Status read;
    const auto document = SqLiteTableSignaturesParser::ReadDocument(path, &read);
    if (!document) return fail(read.message());
    // The count taken before parsing lets a well-formed document that adds no signature be
    // refused.
    const std::size_t before = tableSignatures_.size();
    if (const Status parsed = LoadWholeDocument(*document); !parsed.ok())
        return fail("is not a well-formed signature file: " + parsed.message());
    if (tableSignatures_.size() == before) return fail("holds no recovery signatures");
    problem_.reset();
    return true;
}

bool SqLiteTableSignatures::LoadSignaturesDocument(std::string_view document) {
    // Unlike LoadSignaturesFile, this neither logs nor touches problem_.
    return LoadWholeDocument(document).ok();
}

Status SqLiteTableSignatures::LoadWholeDocument(std::string_view document) {
    // A document cut short (or broken part-way) would leave the signatures before the break:
    // carving would then search some data types and silently pass over the rest. It is taken
    // whole or not at all.
    std::vector<SQLiteSignature> before = tableSignatures_;
    SqLiteTableSignaturesParser parser(document);
    parser.setSqLiteTableSignatures(Borrow(*this));
    if (parser.parseTableSignatures()) return Status::OK();
    tableSignatures_ = std::move(before);
    return Status::Corruption(parser.errorMessage());
}

const SQLiteSignature* SqLiteTableSignatures::Find(std::string_view name, std::string_view db,
                                                   std::string_view table) const {
    for (const auto& signature : tableSignatures_) {
        // A signature missing any of the three fields never matches, even against empty arguments.
        if (signature.Name() && signature.Database() && signature.Table() && *signature.Name() == name &&
            *signature.Database() == db && *signature.Table() == table)
            return &signature;
    }
    return nullptr;
}
