#include "export/ChatExport.h"

#include "common/DateTexts.h"
#include "common/FileName.h"
#include "common/FileUtils.h"
#include "common/HtmlText.h"
#include "common/Log.h"
#include "common/SafeFiles.h"
#include "export/MediaExporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace ChatExport {

namespace {

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string Lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string Extension(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : Lower(name.substr(dot + 1));
}

std::string WithoutExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

enum class Kind { Picture, Video, Audio, File };

Kind KindOf(const std::string& fileName, const std::string& mimeType) {
    const std::string type = Lower(mimeType);
    const std::string extension = Extension(fileName);
    if (StartsWith(type, "video/") || extension == "mov" || extension == "mp4" || extension == "m4v")
        return Kind::Video;
    if (StartsWith(type, "audio/") || extension == "caf" || extension == "m4a" || extension == "mp3" ||
        extension == "amr" || extension == "opus" || extension == "aac" || extension == "wav")
        return Kind::Audio;
    if (StartsWith(type, "image/") || extension == "jpg" || extension == "jpeg" || extension == "png" ||
        extension == "gif" || extension == "heic" || extension == "heif" || extension == "webp")
        return Kind::Picture;
    return Kind::File;
}

// An address of a file beside the page: each character that would end or change the address
// percent-encoded.
std::string Href(std::string_view relative) {
    return PercentEncodedPath(relative);
}

const char* const kStyle =
    "body{margin:0;padding:0;background:#ffffff;color:#1c1c1e;"
    "font-family:-apple-system,'Helvetica Neue',Arial,Helvetica,sans-serif;font-size:14px;}"
    ".chat{max-width:640px;margin:0 auto;padding:16px;}"
    "h1{font-size:20px;text-align:center;margin:8px 0 0 0;}"
    ".address{text-align:center;color:#6e6e73;font-size:12px;margin:2px 0 12px 0;}"
    ".day{text-align:center;color:#6e6e73;font-size:12px;font-weight:bold;margin:18px 0 8px 0;}"
    ".msg{margin:4px 0;}"
    ".bubble{padding:8px 12px;border-radius:16px;}"
    ".left .bubble{background-color:#e9e9eb;color:#1c1c1e;margin-right:160px;}"
    ".right .bubble{background-color:#1e6fd9;color:#ffffff;margin-left:160px;}"
    ".deleted .bubble{background-color:#fbe9e9;color:#7a1010;border:1px dashed #b92020;}"
    ".mark{color:#b92020;font-size:11px;font-weight:bold;}"
    ".sender{font-size:11px;font-weight:bold;color:#6e6e73;}"
    ".time{font-size:11px;color:#6e6e73;margin:1px 4px 0 4px;}"
    ".right .time{text-align:right;}"
    ".attachment{margin:4px 0;}"
    ".attachment img{max-width:100%;}"
    ".attachment a{color:inherit;}"
    ".right .attachment a{color:#ffffff;}"
    ".missing{font-style:italic;}";

std::string AttachmentHtml(const ChatAttachmentLink& link) {
    const std::string name = HtmlEscaped(link.fileName);
    if (link.href.empty())
        return "<div class='attachment missing'>" + name + " (not in the backup)</div>";
    const std::string href = Href(link.href);
    std::string html = "<div class='attachment'>";
    if (!link.picture.empty()) {
        html += "<a href='" + href + "'><img src='" + Href(link.picture) + "' width='240' alt='" + name +
                "' /></a><br/>";
    } else {
        switch (KindOf(link.fileName, link.mimeType)) {
            case Kind::Video:
                html += "<video controls='controls' preload='metadata' width='240' src='" + href + "'></video><br/>";
                break;
            case Kind::Audio:
                html += "<audio controls='controls' preload='metadata' src='" + href + "'></audio><br/>";
                break;
            default:
                break;
        }
    }
    html += "<a href='" + href + "'>" + name + "</a></div>";
    return html;
}

// A unique name among those taken (compared without case, as some file systems do).
std::string UniqueName(const std::string& wanted, std::set<std::string>& taken) {
    std::string name = FitFileName(wanted, kMaxFileNameBytes - 16);
    for (int n = 2; taken.count(Lower(name)); ++n) name = NumberedFileName(wanted, n, kMaxFileNameBytes - 16);
    taken.insert(Lower(name));
    return name;
}

// Runs `write` on a fresh temporary file beside the target and renames it into place.
bool WriteThroughTemporary(const std::string& target, const std::function<bool(const std::string&)>& write) {
    std::string pattern = TemporaryPatternBeside(target, "tmp");
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        Log::Line(Log::Level::Error)
            << "chat export: cannot write beside " << target << ": " << std::strerror(errno);
        return false;
    }
    SafeFiles::HoldTemporary(fd);
    const bool written = write(pattern);
    if (written) ::fchmod(fd, 0666 & ~SafeFiles::CurrentUmask());
    ::close(fd);
    if (!written || ::rename(pattern.c_str(), target.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

// "14:05" of a wall time.
std::string ClockText(std::int64_t when) {
    const LocalDateParts parts = LocalDatePartsOf(when);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.hour, parts.minute);
    return text;
}

}  // namespace

void InTimeOrder(ChatThread& chat) {
    std::stable_sort(chat.entries.begin(), chat.entries.end(), [](const ChatEntry& a, const ChatEntry& b) {
        constexpr std::int64_t kUndated = std::numeric_limits<std::int64_t>::max();
        return a.when.value_or(kUndated) < b.when.value_or(kUndated);
    });
}

std::string DayText(std::int64_t when) {
    const LocalDateParts parts = LocalDatePartsOf(when);
    return std::string(kWeekdays[parts.weekday]) + ", " + std::to_string(parts.day) + " " +
           kMonths[parts.month - 1] + " " + std::to_string(parts.year);
}

bool IsHeif(const ChatAttachment& attachment) {
    const std::string type = Lower(attachment.mimeType);
    const std::string extension = Extension(attachment.fileName);
    return type == "image/heic" || type == "image/heif" || extension == "heic" || extension == "heif";
}

bool IsPicture(const ChatAttachment& attachment) {
    return KindOf(attachment.fileName, attachment.mimeType) == Kind::Picture && !IsHeif(attachment);
}

std::string Page(const ChatThread& chat, const std::vector<std::vector<ChatAttachmentLink>>& links) {
    std::string page =
        "<!DOCTYPE html><html><head><meta http-equiv='Content-Type' content='text/html; charset=utf-8' />"
        "<title>";
    page += HtmlEscaped(chat.title);
    page += "</title><style>";
    page += kStyle;
    page += "</style></head><body><div class='chat'><h1>" + HtmlEscaped(chat.title) + "</h1>";
    if (!chat.address.empty() && chat.address != chat.title)
        page += "<div class='address'>" + HtmlEscaped(chat.address) + "</div>";
    std::optional<std::int64_t> day;
    bool undatedHeader = false;
    for (std::size_t i = 0; i < chat.entries.size(); ++i) {
        const ChatEntry& entry = chat.entries[i];
        if (entry.when) {
            const std::int64_t today = LocalDayOf(*entry.when);
            if (!day || *day != today) {
                page += "<div class='day'>" + HtmlEscaped(DayText(*entry.when)) + "</div>";
                day = today;
            }
        } else if (!undatedHeader) {
            page += "<div class='day'>Date not known</div>";
            undatedHeader = true;
        }
        const char* side = entry.fromOwner ? "right" : "left";
        page += std::string("<div class='msg ") + side + (entry.deleted ? " deleted" : "") + "'><div class='bubble'>";
        if (entry.deleted) page += std::string("<div class='mark'>") + kDeletedMark + "</div>";
        if (!entry.fromOwner && entry.sender && !entry.sender->empty())
            page += "<div class='sender'>" + HtmlEscaped(entry.sender) + "</div>";
        if (entry.text && !entry.text->empty()) page += "<div class='text'>" + HtmlEscaped(entry.text) + "</div>";
        for (std::size_t k = 0; k < entry.attachments.size(); ++k) {
            ChatAttachmentLink link;
            if (i < links.size() && k < links[i].size()) link = links[i][k];
            if (link.fileName.empty()) link.fileName = entry.attachments[k].fileName;
            if (link.mimeType.empty()) link.mimeType = entry.attachments[k].mimeType;
            page += AttachmentHtml(link);
        }
        // Under its day's header a message shows its time of day alone, as the phone does.
        page += "</div><div class='time'>" + HtmlEscaped(entry.when ? ClockText(*entry.when) : entry.timeText) +
                "</div></div>";
    }
    page += "</div></body></html>";
    return page;
}

std::vector<ExportEntry> Write(const std::string& folder, std::vector<ChatThread> chats, const Options& options,
                               std::stop_token stop) {
    std::vector<ExportEntry> entries;
    if (!FileUtils::directoryExistsAtPath(folder)) {
        const auto slash = folder.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (!FileUtils::createNewDirectoryAtPath(parent, name)) {
            entries.emplace_back(folder, ExportStatus::Failed, 0, false, "the folder cannot be made", errno);
            return entries;
        }
    }
    std::set<std::string> taken;
    std::size_t done = 0;
    for (ChatThread& chat : chats) {
        if (stop.stop_requested()) break;
        if (options.progress) options.progress(done++, chats.size(), chat.title);
        InTimeOrder(chat);
        const std::string base = UniqueName(MakeSafeFileName(chat.title.empty() ? "Chat" : chat.title), taken);
        const std::string filesName = base + "_files";
        const std::string filesFolder = folder + "/" + filesName;
        std::vector<std::vector<ChatAttachmentLink>> links(chat.entries.size());
        std::set<std::string> takenFiles;
        bool filesFolderMade = false;
        for (std::size_t i = 0; i < chat.entries.size() && !stop.stop_requested(); ++i) {
            for (const ChatAttachment& attachment : chat.entries[i].attachments) {
                ChatAttachmentLink link;
                link.fileName = attachment.fileName;
                link.mimeType = attachment.mimeType;
                const std::string name = UniqueName(
                    MakeSafeFileName(attachment.fileName.empty() ? "attachment" : attachment.fileName), takenFiles);
                const std::string target = filesFolder + "/" + name;
                if (!attachment.sourcePath) {
                    entries.emplace_back(target, ExportStatus::Failed, 1, true,
                                         "the backup does not hold " + attachment.fileName);
                    links[i].push_back(std::move(link));
                    continue;
                }
                if (!filesFolderMade) filesFolderMade = FileUtils::createNewDirectoryAtPath(folder, filesName);
                int error = 0;
                const ExportStatus status =
                    MediaExporter::CopyFileWithoutReplacing(*attachment.sourcePath, target, stop, &error);
                entries.emplace_back(target, status, 1, true,
                                     status == ExportStatus::Failed && error == 0
                                         ? "the backup's copy of " + attachment.fileName + " cannot be read"
                                         : std::string(),
                                     error);
                if (status == ExportStatus::Written || status == ExportStatus::AlreadyThere) {
                    link.href = filesName + "/" + name;
                    if (IsPicture(attachment)) link.picture = link.href;
                    if (IsHeif(attachment) && options.heifToJpeg) {
                        const std::string jpegName = UniqueName(WithoutExtension(name) + ".jpg", takenFiles);
                        const std::string jpeg = filesFolder + "/" + jpegName;
                        const bool converted = WriteThroughTemporary(jpeg, [&](const std::string& temporary) {
                            return options.heifToJpeg(target, temporary);
                        });
                        entries.emplace_back(jpeg, converted ? ExportStatus::Written : ExportStatus::Failed, 1, true,
                                             converted ? std::string() : "the picture cannot be decoded");
                        if (converted) link.picture = filesName + "/" + jpegName;
                    }
                }
                links[i].push_back(std::move(link));
            }
        }
        if (stop.stop_requested()) break;
        const std::string html = Page(chat, links);
        const std::string pagePath = folder + "/" + base + ".html";
        const bool written = FileUtils().CreateFile(Bytes(html.begin(), html.end()), pagePath);
        entries.emplace_back(pagePath, written ? ExportStatus::Written : ExportStatus::Failed, chat.entries.size(),
                             false, std::string(), written ? 0 : errno);
        if (options.pdf) {
            const std::string pdfPath = folder + "/" + base + ".pdf";
            const bool pdf = WriteThroughTemporary(pdfPath, [&](const std::string& temporary) {
                return options.pdf(html, folder, temporary);
            });
            entries.emplace_back(pdfPath, pdf ? ExportStatus::Written : ExportStatus::Failed, chat.entries.size(),
                                 false, pdf ? std::string() : "the PDF cannot be written");
        }
    }
    if (options.progress && !stop.stop_requested()) options.progress(chats.size(), chats.size(), std::string());
    return entries;
}

}  // namespace ChatExport
