/*
 * Checks that ChatExport::Write turns ChatThread values into self-contained HTML pages with their
 * attachments beside them, and that ExportChats builds such threads from the messages a scan put
 * into a BrimleyAppDelegate. Each test writes into a TempDir, reads the page back and parses it
 * with libxml2's HTML parser. Walk then turns the tree into a ParsedPage whose Bubble entries hold
 * each message's side, text, time, deleted markers and linked files, in page order. The converter
 * and PDF callbacks passed through ChatExport::Options are checked through the files they leave
 * and through the ExportEntry list that Write returns.
 */
#include "export/ChatExport.h"

#include "app/ChatSources.h"
#include "common/DateTexts.h"
#include "records/BrimleyAppDelegate.h"
#include "records/SMS.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"

#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using testsupport::BackupBuilder;
using testsupport::TempDir;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error, which the emptiness check on a page relies on.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An address of a file beside a page, as a path.
std::string Unescaped(const std::string& href) {
    // Decodes each %XX escape as two hex digits, so "a%20b" gives "a b" and "%3C" gives "<"; a '%'
    // in one of the last two positions is kept as it stands, and non-hex digits make std::stoi
    // throw.
    std::string path;
    for (std::size_t i = 0; i < href.size(); ++i) {
        if (href[i] == '%' && i + 2 < href.size()) {
            path += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            path += href[i];
        }
    }
    return path;
}

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What a page shows, read back with an HTML parser: its title, the day headers and, per
// bubble, its side, its words, its deleted mark and the files it links to.
struct Bubble {
    // Set from the bubble's own "right" class, the side the owner's messages are expected on.
    bool right = false;
    // Kept apart from deletedWords so a test can demand both the class and the visible mark.
    bool deletedClass = false;
    // True only if a "mark" div inside the bubble reads exactly ChatExport::kDeletedMark.
    bool deletedWords = false;
    std::string text;
    std::string time;
    // href of every a element inside the bubble, in page order, still percent-escaped.
    std::vector<std::string> links;
    std::vector<std::string> pictures;
};
struct ParsedPage {
    std::string title;
    // Text of every div with class "day", wherever it sits, in page order.
    std::vector<std::string> days;
    std::vector<Bubble> bubbles;
    bool script = false;
    // Set when any src or href anywhere holds "://", that is, names a resource with a scheme
    // rather than a file beside the page.
    bool remote = false;
};

// xmlGetProp hands back a copy that the caller must release with xmlFree, so the value is copied
// into a std::string first; a missing class reads as "".
std::string ClassOf(xmlNode* node) {
    xmlChar* value = xmlGetProp(node, BAD_CAST "class");
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// xmlNodeGetContent joins the text of the node and all its descendants, so markup inside a message
// comes back as plain text with entities decoded.
std::string TextOf(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

// Matches whole whitespace-separated class words: "msg right" has "right", "msg rightmost" has
// not.
bool HasClass(const std::string& classes, const std::string& name) {
    std::istringstream words(classes);
    for (std::string word; words >> word;)
        if (word == name) return true;
    return false;
}

// Walks node and its following siblings depth first. With a null bubble only page-wide facts are
// gathered. A "msg" div starts a fresh Bubble that collects everything beneath it and is appended
// once its subtree is done, so bubbles keep page order.
void Walk(xmlNode* node, ParsedPage& page, Bubble* bubble) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        const std::string name = reinterpret_cast<const char*>(node->name);
        const std::string classes = ClassOf(node);
        if (name == "script") page.script = true;
        // Both attributes are checked on every element, so a remote reference in a link, picture
        // or script is caught alike.
        for (const char* attribute : {"src", "href"}) {
            const std::string value = Attribute(node, attribute);
            if (value.find("://") != std::string::npos) page.remote = true;
        }
        if (name == "title") page.title = TextOf(node);
        if (name == "div" && HasClass(classes, "day")) page.days.push_back(TextOf(node));
        if (name == "div" && HasClass(classes, "msg")) {
            Bubble b;
            b.right = HasClass(classes, "right");
            b.deletedClass = HasClass(classes, "deleted");
            Walk(node->children, page, &b);
            page.bubbles.push_back(std::move(b));
            // The msg div's children were already walked with its own Bubble; falling through
            // would walk them a second time against the outer one.
            continue;
        }
        if (bubble) {
            if (name == "div" && HasClass(classes, "mark"))
                bubble->deletedWords = TextOf(node) == ChatExport::kDeletedMark;
            if (name == "div" && HasClass(classes, "text")) bubble->text = TextOf(node);
            if (name == "div" && HasClass(classes, "time")) bubble->time = TextOf(node);
            if (name == "a") bubble->links.push_back(Attribute(node, "href"));
            if (name == "img") bubble->pictures.push_back(Attribute(node, "src"));
        }
        // Children inherit the current bubble, so nested text and links reach it however deep they
        // sit.
        Walk(node->children, page, bubble);
    }
}

// NOERROR and NOWARNING keep libxml2 quiet about loose HTML, and NONET stops it from fetching
// anything over the network while parsing.
ParsedPage Parse(const std::string& html) {
    ParsedPage page;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "utf-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    // A parse failure is reported but an empty page is returned, so the caller's assertions fail
    // instead of dereferencing a null document.
    EXPECT_NE(doc, nullptr);
    if (!doc) return page;
    Walk(xmlDocGetRootElement(doc), page, nullptr);
    xmlFreeDoc(doc);
    return page;
}

// The sort key comes from LocalDateKey applied to the same time text, so an entry's place on the
// page follows its text; the first test expects a time such as " " to land under the last day
// header.
ChatEntry Entry(const char* time, const char* text, bool owner, bool deleted = false) {
    ChatEntry entry;
    entry.timeText = time;
    entry.when = LocalDateKey(entry.timeText);
    entry.text = text;
    entry.fromOwner = owner;
    entry.deleted = deleted;
    return entry;
}

}  // namespace

// A page has every message once, in time order under its day's header, the owner's on the
// right, the deleted ones marked in words and by class, its texts escaped and nothing that
// runs or reaches out; the attachments are copied beside it and linked, a HEIF picture also as
// the JPEG the converter made.
TEST(ChatExportTest, PageHoldsEveryMessageInTimeOrderWithDeletedOnesMarkedAndAttachmentsBeside) {
    TempDir dir;
    const fs::path sources = dir.path() / "backup";
    fs::create_directories(sources);
    // Attachment sources whose bytes identify them when read back from the copies.
    std::ofstream(sources / "photo") << "HEIF bytes";
    std::ofstream(sources / "voice") << "audio bytes";

    ChatThread chat;
    // Angle brackets and an ampersand test escaping in the title, the page's file name and its
    // percent-escaped links alike.
    chat.title = "Anna <Berg> & Co";
    chat.address = "+49 170 1234567";
    // Entries are added newest first, so the page must sort them: the 18:00 message, then the
    // deleted 18:02:10 one, then the next day's 09:15 one.
    chat.entries.push_back(Entry("2025-11-27 09:15:00", "See you <b>tomorrow</b>", true));
    chat.entries.push_back(Entry("2025-11-26 18:02:10", "Deleted words", false, true));
    chat.entries.push_back(Entry("2025-11-26 18:00:00", "Hello", false));
    ChatEntry picture = Entry("2025-11-27 09:20:00", "", true);
    // A HEIC picture expected to be converted, an audio file copied as is, and one attachment with
    // no source path that cannot be copied.
    picture.attachments.push_back({"IMG_0042.HEIC", "image/heic", (sources / "photo").string()});
    picture.attachments.push_back({"Audio Message.caf", "audio/x-caf", (sources / "voice").string()});
    picture.attachments.push_back({"lost.jpg", "image/jpeg", std::nullopt});
    chat.entries.push_back(picture);
    // An unreadable time on a deleted message checks that such a message is kept and shown last.
    ChatEntry undated = Entry(" ", "Time lost", false, true);
    chat.entries.push_back(undated);

    ChatExport::Options options;
    int conversions = 0;
    // Counts its calls, checks that it is handed the copied HEIF bytes and writes the JPEG itself;
    // returning true reports success. It must run only for the HEIC attachment.
    options.heifToJpeg = [&](const std::string& source, const std::string& target) {
        ++conversions;
        EXPECT_EQ(Slurp(source), "HEIF bytes");
        std::ofstream(target) << "JPEG bytes";
        return true;
    };
    const fs::path out = dir.path() / "chats";
    const auto entries = ChatExport::Write(out.string(), {chat}, options);

    // The page's file name is the chat title with its <, > and & kept as they are.
    const std::string html = Slurp(out / "Anna <Berg> & Co.html");
    ASSERT_FALSE(html.empty());
    // The raw tag must not appear, which shows the text was escaped; the parsed text below must
    // still equal the original string.
    EXPECT_EQ(html.find("<b>tomorrow"), std::string::npos);
    const ParsedPage page = Parse(html);
    EXPECT_EQ(page.title, "Anna <Berg> & Co");
    EXPECT_FALSE(page.script);
    EXPECT_FALSE(page.remote);
    // Two dated headers in time order, then one for the entry whose time could not be read.
    EXPECT_EQ(page.days, (std::vector<std::string>{"Wednesday, 26 November 2025", "Thursday, 27 November 2025",
                                                   "Date not known"}));
    ASSERT_EQ(page.bubbles.size(), 5u);
    const std::vector<std::string> texts{"Hello", "Deleted words", "See you <b>tomorrow</b>", "", "Time lost"};
    const std::vector<bool> right{false, false, true, true, false};
    const std::vector<bool> deleted{false, true, false, false, true};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.bubbles[i].text, texts[i]);
        EXPECT_EQ(page.bubbles[i].right, right[i]);
        EXPECT_EQ(page.bubbles[i].deletedClass, deleted[i]);
        EXPECT_EQ(page.bubbles[i].deletedWords, deleted[i]);
    }
    EXPECT_EQ(page.bubbles[0].time, "18:00");
    EXPECT_EQ(page.bubbles[4].time, " ");  // a time that does not read as one, as it stands
    // Every link of the page leads to a file beside it.
    const Bubble& files = page.bubbles[3];
    // Only the converted JPEG is shown as a picture; its src is percent-escaped and relative to
    // the page, pointing into the "_files" folder named after the page.
    EXPECT_EQ(files.pictures, (std::vector<std::string>{"Anna%20%3CBerg%3E%20%26%20Co_files/IMG_0042.jpg"}));
    EXPECT_EQ(files.links.size(), 3u);  // the picture, its name, the audio's name
    EXPECT_EQ(conversions, 1);
    const fs::path beside = out / "Anna <Berg> & Co_files";
    EXPECT_EQ(Slurp(beside / "IMG_0042.HEIC"), "HEIF bytes");
    EXPECT_EQ(Slurp(beside / "IMG_0042.jpg"), "JPEG bytes");
    EXPECT_EQ(Slurp(beside / "Audio Message.caf"), "audio bytes");
    // The attachment without a source is named on the page instead of linked.
    EXPECT_NE(html.find("lost.jpg (not in the backup)"), std::string::npos);
    std::size_t failed = 0;
    for (const ExportEntry& entry : entries) failed += entry.status == ExportStatus::Failed;
    EXPECT_EQ(failed, 1u);  // the attachment the backup lacks, named among the entries
    // No temporary file is left.
    for (const auto& file : fs::directory_iterator(out))
        EXPECT_NE(file.path().filename().string().front(), '.') << file.path();
}

// A chat whose messages are all deleted still has its page; chats of one name get numbered
// pages; a PDF is written beside each page through the writer given.
TEST(ChatExportTest, DeletedOnlyChatsAndSameNamesGetPagesOfTheirOwn) {
    TempDir dir;
    ChatThread first;
    first.title = "Unknown";
    // The chat holds one deleted message and nothing else; the page must still be written and show
    // it with the mark.
    first.entries.push_back(Entry("2024-03-31 01:30:00", "carved", false, true));
    // Same title, so the second page has to be numbered instead of replacing the first.
    ChatThread second = first;
    second.entries[0].text = "carved too";
    ChatExport::Options options;
    // Writes "%PDF " and the HTML's size to the target and reports success; the test only checks
    // that such a file appears beside each page.
    options.pdf = [](const std::string& html, const std::string&, const std::string& target) {
        std::ofstream(target) << "%PDF " << html.size();
        return true;
    };
    ChatExport::Write(dir.path().string(), {first, second}, options);
    EXPECT_EQ(Parse(Slurp(dir.path() / "Unknown.html")).bubbles.at(0).text, "carved");
    EXPECT_EQ(Parse(Slurp(dir.path() / "Unknown (2).html")).bubbles.at(0).text, "carved too");
    EXPECT_TRUE(Parse(Slurp(dir.path() / "Unknown.html")).bubbles.at(0).deletedWords);
    // rfind at position 0 tests whether the file begins with "%PDF".
    EXPECT_EQ(Slurp(dir.path() / "Unknown.pdf").rfind("%PDF", 0), 0u);
    EXPECT_TRUE(fs::exists(dir.path() / "Unknown (2).pdf"));
}

// The messages of a scan become chats by partner; an attachment is read from the backup's file
// that the messages database names (MediaDomain, Library/SMS/Attachments), and a deleted message
// stands in its place among the live ones.
TEST(ChatExportTest, MessagesOfAScanBecomeChatsWithTheirAttachmentsFromTheBackup) {
    TempDir dir;
    const fs::path backupFolder = dir.path() / "backup";
    BackupBuilder backup(backupFolder);
    backup.writePlists();
    {
        // The messages database, created from the schema fixture and stored in the backup under
        // HomeDomain.
        auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios16.sql");
        // The guid matches the scanned GUID-PHOTO message below, tying this database row to it;
        // is_from_me marks it as sent.
        const std::int64_t message = db.insert("message", {{"guid", ColumnValue(std::string("GUID-PHOTO"))},
                                                           {"text", ColumnValue(std::string("\xEF\xBF\xBC"))},
                                                           {"is_from_me", ColumnValue(std::int64_t{1})}});
        // The filename lies under ~/Library/SMS/Attachments; the export is expected to read the
        // MediaDomain file at that path without "~/".
        const std::int64_t attachment = db.insert(
            "attachment", {{"guid", ColumnValue(std::string("A1"))},
                           {"original_guid", ColumnValue(std::string("A1"))},
                           {"filename", ColumnValue(std::string("~/Library/SMS/Attachments/4a/10/X/IMG_0042.JPG"))},
                           {"mime_type", ColumnValue(std::string("image/jpeg"))},
                           {"transfer_name", ColumnValue(std::string("IMG_0042.JPG"))}});
        db.insert("message_attachment_join",
                  {{"message_id", ColumnValue(message)}, {"attachment_id", ColumnValue(attachment)}});
        // Closed so the rows are written before the export opens the database.
        db.close();
    }
    // Bytes of the backed-up attachment, checked later through the copy the page links to.
    backup.addFile("MediaDomain", "Library/SMS/Attachments/4a/10/X/IMG_0042.JPG", BytesOf("jpeg of the chat"));

    BrimleyAppDelegate state;
    state.BACKUP_DIRECTORY.set(backupFolder.string());
    state.SMS_DATABASE.set(BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db"));
    // Builds a scanned message; the type "Sent to" marks the owner's messages and "Received from"
    // the partner's.
    const auto sms = [](const char* guid, const char* address, const char* time, const char* text, bool received) {
        auto message = std::make_shared<SMS>();
        message->setGUID(std::string(guid));
        message->setAddress(std::string(address));
        message->setLocalTime(std::string(time));
        message->setMessage(std::string(text));
        message->setType(std::string(received ? "Received from" : "Sent to"));
        return message;
    };
    // The first two addresses differ only in spaces, and both are expected on one page.
    state.SMSContent.append(sms("GUID-1", "+491701234567", "2025-11-26 18:00:00", "Hi", true));
    state.SMSContent.append(sms("GUID-PHOTO", "+49 170 1234567", "2025-11-26 18:05:00", "IMG_0042.JPG", false));
    state.SMSContent.append(sms("GUID-2", "bob@example.org", "2025-11-26 19:00:00", "Other chat", true));
    // A deleted message whose time falls between the two live ones is expected to sit between
    // them.
    state.DeletedSMS.append(sms("GUID-3", "+491701234567", "2025-11-26 18:01:00", "recovered words", true));

    const fs::path out = dir.path() / "out";
    // Only the Messages source, with a ChatChoice naming one address; the other partner's chat
    // must not be written.
    const auto entries = ExportChats(state, out.string(), {ChatSource::Messages}, ChatChoice{false, "+491701234567"}, {});
    const ParsedPage page = Parse(Slurp(out / "+491701234567.html"));
    ASSERT_EQ(page.bubbles.size(), 3u);
    EXPECT_EQ(page.bubbles[0].text, "Hi");
    EXPECT_EQ(page.bubbles[1].text, "recovered words");
    EXPECT_TRUE(page.bubbles[1].deletedWords);
    EXPECT_TRUE(page.bubbles[2].right);
    ASSERT_EQ(page.bubbles[2].pictures.size(), 1u);
    // The picture's src is decoded back into a path relative to the output folder, and the file
    // there must hold the backup's bytes.
    EXPECT_EQ(Slurp(out / Unescaped(page.bubbles[2].pictures[0])), "jpeg of the chat");
    EXPECT_FALSE(fs::exists(out / "bob@example.org.html"));
    for (const ExportEntry& entry : entries) EXPECT_NE(entry.status, ExportStatus::Failed) << entry.path;
}
