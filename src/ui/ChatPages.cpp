/*
 * Builds the HTML pages that the chat, calendar and note views show. Each conversation builder
 * writes a head and a style sheet, then one bubble per message in order, with a day header above
 * the first message of each local day. BubbleRules carries the full bubble styling, and
 * BrowserRules, appended after it, the simpler rules the text browser can draw. Deleted marks and
 * file lists come in vectors parallel to the messages; an index past either vector counts as not
 * deleted and as without files. Shown text goes through Html.
 */
#include "ui/ChatPages.h"

#include "common/DateTexts.h"
#include "config/LanguageConfig.h"
#include "export/ChatExport.h"

#include "records/Calendar.h"
#include "records/Note.h"
#include "records/SMS.h"
#include "records/ShownText.h"
#include "records/Skype.h"
#include "records/WhatsApp.h"
#include "ui/DeletedMarks.h"
#include "ui/ScreenText.h"

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace ChatPages {

namespace {

using ScreenText::Html;

// One style rule: the selector, " {", each declaration after a tab, "}".
std::string Rule(const char* selector, std::initializer_list<const char*> declarations) {
    // For example, Rule(".a", {"x: 1", "y: 2"}) gives ".a {\tx: 1;\ty: 2;}", and an empty list
    // gives ".a {}".
    std::string rule = selector;
    rule += " {";
    for (const char* declaration : declarations) {
        rule += '\t';
        rule += declaration;
        rule += ';';
    }
    rule += '}';
    return rule;
}

// A bubble's gradient declarations for one colour, as the engines that know gradients read
// them. (The old filter form of one browser is left out: the text browser's style parser stops
// at it and would drop every rule after it.)
std::string Gradients(const std::string& colour) {
    // All three stops use the same colour, so each gradient draws a flat fill. For "#eee" the
    // stops read "#eee 0%, #eee 97%, #eee 100%".
    const std::string stops = colour + " 0%, " + colour + " 97%, " + colour + " 100%";
    return "\tbackground: -moz-linear-gradient(top, " + stops + ");" +
           "\tbackground: -webkit-linear-gradient(top, " + stops + ");" +
           "\tbackground: -o-linear-gradient(top, " + stops + ");" +
           "\tbackground: -ms-linear-gradient(top, " + stops + ");" +
           "\tbackground: linear-gradient(to bottom, " + stops + ");";
}

const char* const kShadow =
    "box-shadow: inset 0 5px 5px rgba(255, 255, 255, 0.4), 0 1px 3px rgba(0, 0, 0, 0.2)";

// The bubble rules of a chat page: `left` and `right` are the two bubble colours.
std::string BubbleRules(const std::string& left, const std::string& right, bool whiteRightText,
                        bool vendorComment) {
    // These set the tail colour. The :before and :after boxes are transparent except for their
    // bottom border, which matches the bubble.
    const std::string leftBorder = "border-bottom-color: " + left;
    const std::string rightBorder = "border-bottom-color: " + right;
    std::string css;
    css += Rule(".chatleft:before, .chatleft:after",
                {"border-radius: 20px / 10px", "content: ''", "display: block", "position: absolute"});
    css += Rule(".chatleft:before", {"border: 14px solid transparent", leftBorder.c_str(), "bottom: -1px",
                                     "left: -10px", "z-index: -2"});
    css += Rule(".chatleft:after",
                {"border: 14px solid transparent", leftBorder.c_str(), "bottom: 0px", "left: -8px"});
    // The plain background comes before the gradients, so an engine that ignores every gradient
    // keeps it. vendorComment only adds a CSS comment and changes no rule.
    css += ".chatleft {\tbackground: " + left + ";";
    if (vendorComment) css += "/* vendor rules */";
    css += Gradients(left);
    css += "\tborder: 1px solid " + left + ";\tborder-radius: 6px;\t" + kShadow +
           ";\tbox-sizing: border-box;\tclear: both;\tfloat: left;\tmargin-bottom: 20px;"
           "\tpadding: 8px 10px;\tposition: relative;\twidth: auto;\tmax-width: 100%;"
           "\tword-wrap: break-word;}";
    css += ".chatright {\ttext-align: right;\tborder: 1px solid " + right +
           ";\tborder-radius: 6px;\t" + kShadow +
           ";\tbox-sizing: border-box;\tclear: both;\tmargin-bottom: 20px;\tpadding: 8px 10px;"
           "\tposition: relative;\twidth: auto;\tmax-width: 100%;\tword-wrap: break-word;"
           "\tbackground: " + right + ";";
    if (vendorComment) css += "/* vendor rules */";
    css += Gradients(right);
    css += "\tfloat: right;";
    // Only the sent bubbles of the dark colour ask for white text.
    if (whiteRightText) css += "\tcolor: #fff;";
    css += "}";
    css += Rule(".chatright:before, .chatright:after",
                {"border-radius: 20px / 10px", "content: ''", "display: block", "position: absolute"});
    css += Rule(".chatright:before", {"border: 14px solid transparent", rightBorder.c_str(),
                                      "bottom: -1px", "right: -10px", "z-index: -2"});
    css += Rule(".chatright:after",
                {"border: 14px solid transparent", rightBorder.c_str(), "bottom: 0px", "right: -8px"});
    // This rule sets both times to the left. The next rule, coming later, turns the owner's time
    // to the right.
    css += Rule(".chatleft .time, .chatright .time", {"font-size: 12px", "display: block", "text-align: left",
                                                      "margin: 3px 0", "width: 100%"});
    css += Rule(".chatright .time", {"text-align: right"});
    css += Rule(".green", {"color: #30bb00"});
    return css;
}

// The same bubbles as the text browser that shows the page draws them: it knows block colours
// and margins but not floats, borders with radii or gradients, so these rules come last. Its
// bubbles span their side's width and have no inner padding: the owner's text is set from the
// bubble's left, as right-aligned text would put a line's last letter across the bubble's edge.
std::string BrowserRules(const std::string& left, const std::string& right, const char* rightText) {
    // The margins put each bubble on its own side: 80px are kept free on the side it does not
    // belong to, and 4px on its own side.
    return ".chatleft {\tbackground-color: " + left +
           ";\tmargin-right: 80px;\tmargin-left: 4px;\tmargin-bottom: 10px;}"
           ".chatright {\tbackground-color: " + right + ";\tcolor: " + rightText +
           ";\ttext-align: left;\tmargin-left: 80px;\tmargin-right: 4px;\tmargin-bottom: 10px;}"
           ".time {\tfont-size: 11px;}";
}

std::string Head(bool singleQuotedDoctype) {
    // The two heads differ only in the quote marks of the doctype.
    std::string head = singleQuotedDoctype
                           ? "<!DOCTYPE html PUBLIC '-//W3C//DTD XHTML 1.0 Transitional//EN' "
                             "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd'>"
                           : "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                             "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
    head += "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
    head += "<head>";
    head += "<meta http-equiv='Content-Type' content='text/html; charset=utf-8' />";
    head += "<title>Chat</title>";
    // The head is left open inside <style>. Each builder appends its own rules and closes the
    // style and the head.
    head += "<style>";
    return head;
}

// A deleted message's text and time are drawn in the colour of the deleted rows of the tables,
// on a pale bubble of their own so that they read on either side.
// The word, after its time, says so too, for whoever does not tell the colours apart.
std::string Bubble(bool left, const OptString& text, const OptString& time, bool deleted = false,
                   const std::string& files = {}) {
    // In a deleted bubble, the text and the time are wrapped in red spans separately. The files
    // between them stay outside those spans.
    const std::string open = deleted ? "<span class='deleted' style='color:#b92020'>" : "";
    const std::string close = deleted ? "</span>" : "";
    const std::string side = left ? "chatleft" : "chatright";
    const std::string div = deleted ? "<div class='" + side + "' style='background-color:#fbe9e9'>"
                                    : "<div class='" + side + "'>";
    const std::string word =
        deleted ? " <span class='deletedword' style='color:#b92020'><b>" +
                      Html(LanguageConfig::sharedObject().ScanReportDialogWindowTableHeaderDeleted().value_or("Deleted")) +
                      "</b></span>"
                : std::string();
    // Html escapes the text and the time. The files are already HTML, so they are put in
    // unescaped.
    return div + open + Html(text) + close + files + "<span class='time'> " + open + Html(time) + close + word +
           " <span class='green'></span></span> </div>";
}

// The header of a message's day, as the phone puts one above the first message of each day:
// empty when the message is of the day before it (`day` keeps the day met last) or undated.
std::string DayHeader(const OptString& time, std::optional<std::int64_t>& day) {
    // LocalDateKey gives nothing for an undated or unreadable time. Such a message gets no header
    // and leaves `day` unchanged.
    const std::optional<std::int64_t> when = LocalDateKey(time);
    if (!when) return {};
    const std::int64_t today = LocalDayOf(*when);
    // For example, messages at 9:00 and 18:00 on one local day, then one the next morning, give
    // two headers: above the first message and above the third.
    if (day && *day == today) return {};
    day = today;
    return "<div class='day' style='text-align:center; color:#6e6e73; font-size:12px; font-weight:bold; "
           "margin:12px 0 6px 0; clear:both;'>" +
           Html(ChatExport::DayText(*when)) + "</div>";
}

bool Flagged(const std::vector<char>& flags, std::size_t i) {
    // When the flag list is shorter than the messages, the rest count as not deleted.
    return i < flags.size() && flags[i];
}

// A file path as it stands in a "file://" address: characters that would end the address or
// the style declaration are percent-encoded.
std::string FileAddressPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : path) {
        // Control characters, space, quotes, brackets, percent, backslash, angle brackets, # and
        // ?, and every byte from 0x7f up are encoded, each UTF-8 byte on its own. For example, a
        // space becomes %20 and "(" becomes %28.
        if (c <= ' ' || c == '\'' || c == '"' || c == '(' || c == ')' || c == '%' || c == '\\' ||
            c == '<' || c == '>' || c == '#' || c == '?' || c >= 0x7f) {
            encoded += '%';
            // The high four bits give the first hex digit, and the low four bits the second.
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return encoded;
}

}  // namespace

namespace {

// The width a thumbnail takes in a bubble.
constexpr int kThumbnailWidth = 160;

// The files of a message in its bubble: each picture as its thumbnail, linked to its opening;
// other files by their names.
std::string Files(const std::vector<Attachment>& attachments) {
    std::string html;
    for (const Attachment& file : attachments) {
        // Each file starts on a line of its own. A closing break is added only when there is at
        // least one file, so a message without files gets no extra space.
        html += "<br/>";
        // A file with a thumbnail is drawn as a picture that links to its `link`. A file without
        // one is shown as its name in italics.
        if (!file.thumbnail.empty())
            html += "<a href='" + Html(OptString(file.link)) + "'><img src='" + Html(OptString(file.thumbnail)) +
                    "' width='" + std::to_string(kThumbnailWidth) + "' alt='" + Html(OptString(file.name)) +
                    "' title='" + Html(OptString(file.name)) + "'/></a>";
        else
            html += "<i>" + Html(OptString(file.name)) + "</i>";
    }
    if (!html.empty()) html += "<br/>";
    return html;
}

}  // namespace

std::string SmsConversation(const std::vector<std::shared_ptr<SMS>>& messages,
                            const std::vector<char>& deleted,
                            const std::vector<std::vector<Attachment>>& attachments) {
    std::string page = Head(false);
    page += Rule("body", {"margin: 0", "padding: 0", "font-family: Arial, Helvetica, sans-serif",
                          "background: #ffffff"});
    page += Rule(".chatarea", {"width: 400px", "margin: 20px auto", "font-size: 14px"});
    // Sent bubbles dark enough for their white text to read (a contrast above 4.5:1).
    page += BubbleRules("#eeeeee", "#1E7B1E", true, true);
    page += BrowserRules("#eeeeee", "#1E7B1E", "#ffffff");
    page += "</style></head><body><div class='chatarea'>";
    std::optional<std::int64_t> day;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        // A null message is skipped, but i still counts it, so the flags and attachments stay
        // aligned with `messages`.
        if (!message) continue;
        // The time is read once and used both for the day header and for the bubble.
        const OptString time = ShownText::ForDisplay([&] { return message->LocalTime(); });
        page += DayHeader(time, day);
        // Received messages go on the left. Any other Type, including none, goes on the right, as
        // sent.
        page += Bubble(message->Type() == OptString("Received from"),
                       ShownText::ForDisplay([&] { return message->Message(); }), time, Flagged(deleted, i),
                       i < attachments.size() ? Files(attachments[i]) : std::string());
    }
    page += "</div></body>";
    return page;
}

std::string WhatsAppConversation(const std::vector<std::shared_ptr<WhatsApp>>& messages,
                                 const std::string& background, const std::vector<char>& deleted,
                                 const std::vector<std::vector<Attachment>>& attachments) {
    std::string page = Head(true);
    page += "body {\tmargin: 0;\tpadding: 0;\tfont-family: Arial, Helvetica, sans-serif;"
            "\tbackground-image: url('file://" + FileAddressPath(background) + "');}";
    page += Rule(".chatarea", {"width: 500px", "margin: 20px auto", "font-size: 14px"});
    page += BubbleRules("#eeeeee", "#D3F0BF", false, false);
    // In the text browser, received bubbles are drawn white here, while the full rules give them
    // #eeeeee.
    page += BrowserRules("#ffffff", "#D3F0BF", "#1f2a36");
    page += "</style></head><body><div class='chatarea'>";
    std::optional<std::int64_t> day;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        if (!message) continue;
        page += DayHeader(message->MessageDate(), day);
        // A message counts as received only when it has a non-empty sender id and is not marked as
        // sent. All others are drawn on the owner's side.
        const bool received = message->FromMsgID() && !message->FromMsgID()->empty() && !message->isSent();
        // In a group, a received message says who of its members wrote it.
        OptString text = message->zText();
        if (const OptString sender = message->SenderName(); received && sender && !sender->empty())
            text = *sender + ": " + text.value_or("");
        page += Bubble(received, text, message->MessageDate(), Flagged(deleted, i),
                       i < attachments.size() ? Files(attachments[i]) : std::string());
    }
    page += "</div></body>";
    return page;
}

std::string SkypeConversation(const std::vector<std::shared_ptr<Skype>>& messages,
                              const std::string& ownAccount) {
    std::string page =
        "<html><head><meta http-equiv='Content-Type' content='text/html; charset=iso-8859-1' />"
        "<meta name='viewport' content='width=device-width, minimum-scale=0.5;initial-scale=1.0; "
        "maximum-scale=2.0; user-scalable=1'><meta name='apple-mobile-web-app-capable' content='YES'>"
        "<title>Service Report Format</title><style>";
    // Margins, padding, borders and fonts of the listed elements are reset, so the rules below
    // start from nothing.
    page +=
        "html, body, div, span, applet, object, iframe, h1, h2, h3, h4, h5, h6, p, blockquote, pre, a, "
        "abbr, acronym, address, big, cite, code, del, dfn, em, img, ins, kbd, q, s, samp, small, strike, "
        "strong, sub, sup, tt, var, b, u, i, center, dl, dt, dd, ol, ul, li, fieldset, form, label, "
        "legend, table, caption, tbody, tfoot, thead, tr, th, td, article, aside, canvas, details, embed, "
        "figure, figcaption, footer, header, hgroup, menu, nav, output, ruby, section, summary, time, mark, "
        "audio, video {\tmargin: 0;\tpadding: 0;\tborder: 0;\tfont-size: 100%;\tfont: inherit;}";
    page += "article, aside, details, figcaption, figure, footer, header, hgroup, menu, nav, section {"
            "\tdisplay: block;}";
    page += Rule("body", {"line-height: 1", "font-family:Arial, Helvetica, sans-serif", "font-size:12px",
                          "color:#414141", "margin:25px 0"});
    page += Rule("ol, ul", {"list-style: none"});
    page += Rule("blockquote, q", {"quotes: none"});
    page += Rule("blockquote:before, blockquote:after, q:before, q:after", {"content: ''", "content: none"});
    page += Rule("table", {"border-collapse: collapse", "border-spacing: 0"});
    page += Rule(".chatbox", {"margin:0 auto", "min-width:400px", "max-width:800px", "height:auto",
                              "border:0px solid #CCC"});
    page += Rule(".person1", {"background:#fefffe", "padding:10px 23px"});
    page += Rule(".person2", {"background:#f5f5f5", "padding:10px 23px"});
    page += Rule(".person1 .date, .person2 .date", {"font-size:14px", "padding:10px 0", "font-weight:bold"});
    page += Rule(".personset", {"width:100%", "padding:12px 0"});
    page += Rule(".photo", {"float:left", "width:8%", "border:0px solid #CCC", "margin-right:2%"});
    page += Rule(".photo img", {"padding:1px", "border:1px solid #00ff00", "display:inline-block"});
    page += Rule(".chatxt", {"float:right", "width:90%", "border:0px solid #CCC", "line-height:14px"});
    page += Rule(".chatperson",
                 {"float:left", "width:100%", "border:0px solid #CCC", "display:inline-block"});
    page += Rule(".chatperson strong", {"font-weight:bold", "padding-bottom:5px"});
    page += Rule(".txt", {"float:left", "width:75%", "border:0px solid #CCC", "padding:5px 0", "line-height:16px"});
    page += Rule(".time", {"float:right", "width:25%", "border:0px solid #CCC", "font-size:11px",
                           "text-align:right", "line-height:25px"});
    page += Rule(".clear", {"clear:both", "height:5px"});
    page += "</style></head><body><div class='chatbox1'>";
    // previous starts as an empty name. Each change of skypeName closes the four divs of the
    // previous block, when that block had a name, and opens a new one.
    OptString previous = std::string();
    for (const auto& message : messages) {
        if (!message) continue;
        const OptString& name = message->skypeName();
        const bool changed = previous != name;
        if (changed && previous && !previous->empty()) page += "</div></div></div></div>";
        if (changed) {
            page += "  <div class='";
            // Messages of the own account use the person1 background, and all others use person2.
            page += name == OptString(ownAccount) ? "person1" : "person2";
            page += "'>    <div class='personset'><div class='photo'><img src='img/photo.png'"
                    "width='28' height='28' /></div> <div class='chatxt'> <div class='chatperson'><strong>" +
                    Html(message->displayName()) + "</strong>";
        }
        page += "<div class='clear'>&nbsp;</div><div class='txt'>" + Html(message->body()) +
                "</div><div class='time'>Sep 20,2013 02:32 PM</div>";
        previous = name;
    }
    // Closes the four divs of the last block, then the chat box div.
    page += "</div></div></div></div></div></body></html>";
    return page;
}

// "Title:" and "Note:" in the chosen language, escaped.
std::string TitleCaption() {
    return Html(LanguageConfig::sharedObject().DetailPageTitle().value_or("Title:"));
}
std::string NoteCaption() {
    return Html(LanguageConfig::sharedObject().DetailPageNote().value_or("Note:"));
}

// A first row that shows the localized word for deleted, in the colour that DeletedMarks gives to
// deleted text.
std::string DeletedMarkRow() {
    const QColor red = DeletedMarks::text();
    return "<tr><td style='color:" + red.name().toStdString() + ";'><strong>" +
           Html(LanguageConfig::sharedObject().ScanReportDialogWindowTableHeaderDeleted().value_or("Deleted")) +
           "</strong></td></tr>";
}

std::string CalendarPage(const Calendar& event, bool deleted) {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    // Each field is one table row: its caption in bold, then the escaped value.
    const auto field = [](const std::string& caption, const OptString& value) {
        return "<tr><td><strong>" + caption + " </strong> " + Html(value) + "</td></tr>";
    };
    const auto column = [](const OptString& title, const char* fallback) {
        // Table column titles are reused as captions, with a colon after them, such as "Start:".
        return Html(title.value_or(fallback)) + ":";
    };
    // A deleted event starts with the Deleted row. The note comes after a blank row.
    return "<table style='font-family:arial; font-size:14px;'>" + (deleted ? DeletedMarkRow() : std::string()) +
           field(TitleCaption(), event.Summary()) +
           // An event without a place has no line for it.
           (event.Location() && !event.Location()->empty() ? field(column(texts.colLocation(), "Location"), event.Location())
                                                            : std::string()) +
           field(column(texts.colstart(), "Start"), event.StartDate()) +
           field(column(texts.colEnd(), "End"), event.EndDate()) + "<tr><td><br/></td></tr>" +
           field(NoteCaption(), event.Description()) + "</table>";
}

OptString NoteText(const Note& note) {
    const OptString title = note.Title();
    OptString body = note.Summary();
    // When the summary begins with the title, that copy of the title is cut off together with the
    // blanks and line breaks after it. For example, the title "Shopping" with the summary
    // "Shopping\nMilk" gives "Milk".
    if (body && title && !title->empty() && body->starts_with(*title)) {
        body->erase(0, title->size());
        // A summary that holds only the title, with or without trailing blanks, ends up empty.
        // find_first_not_of then returns npos, and the whole rest is erased.
        body->erase(0, body->find_first_not_of(" \t\r\n"));
    }
    return body;
}

std::string NotePage(const Note& note, bool deleted) {
    const OptString title = note.Title();
    const OptString body = NoteText(note);
    // The page is 300px wide. The title and the note text each get rows of their own, with a blank
    // row between them.
    return "<html><body style='width:300px;'><table style='font-family:arial; font-size:14px;'>" +
           (deleted ? DeletedMarkRow() : std::string()) + "<tr><td><strong>" + TitleCaption() + " </strong> " +
           Html(title) + "</td></tr><tr><td><br/></td></tr><tr><td><strong>" + NoteCaption() + "</strong></td></tr>"
           "<tr><td>" + Html(body) + "</td></tr></table></body></html>";
}

}  // namespace ChatPages
