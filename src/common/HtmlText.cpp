/*
 * Two text helpers for HTML: one drops opening tags while keeping the text around them, and the
 * other escapes text so it can be put into a page.
 */
#include "common/HtmlText.h"

#include <string>

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

OptString stringByStrippingHTML(const OptString& text) {
    if (!text) return std::nullopt;
    const std::string& in = *text;
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t open = in.find('<', pos);
        if (open == std::string::npos) break;
        // Only "<" followed by an ASCII letter starts a tag, so "a < b" and "</p>" are copied as
        // text.
        if (open + 1 < in.size() && IsAsciiLetter(in[open + 1])) {
            const std::size_t close = in.find('>', open + 2);
            // A tag that never closes ends the scan, and the rest, its "<" included, is appended
            // as it stands.
            if (close == std::string::npos) break;
            out.append(in, pos, open - pos);
            out += ' ';
            pos = close + 1;
        } else {
            // Copies up to and including the lone "<" and resumes after it.
            out.append(in, pos, open + 1 - pos);
            pos = open + 1;
        }
    }
    out.append(in, pos, std::string::npos);
    return out;
}

std::string HtmlEscaped(const OptString& text) {
    std::string html;
    if (!text) return html;
    html.reserve(text->size() + 16);
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        switch (c) {
            case '&': html += "&amp;"; break;
            case '<': html += "&lt;"; break;
            case '>': html += "&gt;"; break;
            case '"': html += "&quot;"; break;
            case '\'': html += "&#39;"; break;
            case '\r':
                // A "\r\n" pair gives a single "<br/>", not two.
                if (i + 1 < text->size() && (*text)[i + 1] == '\n') ++i;
                html += "<br/>";
                break;
            case '\n': html += "<br/>"; break;
            default: html += c;
        }
    }
    return html;
}
