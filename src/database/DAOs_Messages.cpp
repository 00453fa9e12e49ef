#include "database/DAOs.h"

#include "common/DateUtils.h"
#include "common/Log.h"
#include "common/OnceEvent.h"
#include "common/TypedStream.h"
#include "database/LiveMessageKeys.h"
#include "database/MessageLayout.h"
#include "database/MessageQueries.h"
#include "database/RowIdTexts.h"
#include "records/Chat.h"
#include "records/MessageTableRecords.h"
#include "records/SMS.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace {

// The flags of a row of the group layout that the phone marks as deleted.
constexpr std::int32_t kDeletedFlags = 129;

OptString OldSchemaType(std::int32_t flags) {
    switch (flags) {
        case 33:
        case 35:
            return "Message Send Failure";
        case 3:
            return "Sent to";
        case 22:
        case 2:
            return "Received from";
        case 129:
            return "Deleted";
        case 131:
            return "Unknown";
        default:
            return std::nullopt;
    }
}

// The display text of a message's date column, in the unit its generation counts (for the
// iMessage rows of the group layout: Apple seconds). A NULL date has no text.
std::string MessageDateText(const SqliteResultSet& row, const MessageLayoutEra& era) {
    if (row.valueForColumn(era.dateColumn).isNull()) return std::string();
    MessageDates unit = era.dates;
    if (era.appleSecondsMark && row.longLongIntForColumn(era.appleSecondsMark) == 1)
        unit = MessageDates::AppleSeconds;
    const double seconds = MessageDateSeconds(row.doubleForColumn(era.dateColumn), unit);
    if (unit != MessageDates::UnixSeconds)
        return BaseDAO::getStringFromDate(DateUtils::DoubleToIOSDateTime(seconds));
    return BaseDAO::getStringFromDate(DateFromUnixSeconds(std::trunc(seconds)));
}

std::string WithoutLineFeeds(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

constexpr const char* kSmsService = "SMS";
constexpr const char* kIMessageService = "iMessage";

// The service that carried a message: the generation's service column ("iMessage" or "SMS",
// later also "RCS"); in the group layout of iOS 5 "iMessage" (or what madrid_service names) for
// a row marked as an iMessage, else SMS; SMS where the file keeps nothing else.
OptString ServiceOfRow(const SqliteResultSet& row, const MessageLayoutEra& era) {
    if (!era.serviceColumn) return std::string(kSmsService);
    if (era.serviceMark) {
        if (row.longLongIntForColumn(era.serviceMark) != 1) return std::string(kSmsService);
        const OptString named = row.stringForColumn(era.serviceColumn);
        return named && !named->empty() ? named : OptString(kIMessageService);
    }
    return row.stringForColumn(era.serviceColumn);
}

// The character that stands for an attachment in a message's text (U+FFFC), in UTF-8.
constexpr std::string_view kAttachmentMark = "\xEF\xBF\xBC";

// What the list says of a message edited or unsent after it was sent (iOS 16 on).
constexpr std::string_view kEditedMark = "(Edited)";
constexpr std::string_view kUnsentMark = "(Unsent)";

// A moment column of the later releases that holds a moment: not NULL and not 0.
bool HoldsMoment(const SqliteResultSet& row, std::string_view column) {
    const ColumnValue value = row.valueForColumn(column);
    return value.isNumber() && value.asDouble() != 0;
}

// What a chats-layout file keeps beside the message rows themselves: the words of messages
// whose text is only in their attributed body, and the names of their attachments.
class LaterColumns {
public:
    LaterColumns(const SqliteConnection& connection, const MessageLayoutEra& era)
        : connection_(connection),
          era_(era),
          attachments_(connection.hasTable("message_attachment_join") &&
                       connection.hasTable("attachment")),
          parts_(connection.hasColumn("recoverable_message_part", "part_text")) {}
    ~LaterColumns() {
        if (undecoded_ > 0)
            Log::Line(Log::Level::Warning)
                << "messages: " << undecoded_
                << " attributed bodies held no readable text; those messages are listed without it";
    }
    LaterColumns(const LaterColumns&) = delete;
    LaterColumns& operator=(const LaterColumns&) = delete;

    // The message's words: its text, else the string of its attributed body; each attachment
    // mark in them replaced by the name of the attachment it stands for; marked as edited or
    // unsent where the row says so.
    OptString words(const SqliteResultSet& row) {
        OptString text = row.stringForColumn(era_.textColumn);
        if (!text || text->empty()) {
            const ColumnValue archived = row.valueForColumn(era_.attributedBodyColumn);
            if (const Bytes* body = archived.blob()) {
                if (auto decoded = TypedStream::AttributedBodyText(*body))
                    text = std::move(decoded);
                else
                    ++undecoded_;
            }
        }
        if (text && text->find(kAttachmentMark) != std::string::npos)
            text = withAttachmentNames(row.longLongIntForColumn("realRowId"), std::move(*text));
        const auto mark = [&text](std::string_view what) {
            std::string marked = text.value_or(std::string());
            if (!marked.empty()) marked += ' ';
            marked += what;
            text = std::move(marked);
        };
        if (HoldsMoment(row, "date_retracted"))
            mark(kUnsentMark);
        else if (HoldsMoment(row, "date_edited"))
            mark(kEditedMark);
        return text;
    }

    // The words Recently Deleted keeps of a message in its parts (recoverable_message_part,
    // each part's text an archived attributed string), in part order; none without any.
    OptString recoverableWords(std::int64_t messageRowId) {
        if (!parts_) return std::nullopt;
        auto rows = connection_.executeQuery(
            "SELECT recoverable_message_part.part_text AS part_text FROM recoverable_message_part "
            "WHERE recoverable_message_part.message_id = ? ORDER BY recoverable_message_part.part_index",
            {ColumnValue(messageRowId)});
        std::string words;
        while (rows.next()) {
            const ColumnValue part = rows.valueForColumn("part_text");
            OptString text;
            if (const Bytes* archived = part.blob()) {
                text = TypedStream::AttributedBodyText(*archived);
                if (!text) ++undecoded_;
            } else {
                text = part.toText();
            }
            if (!text || text->empty()) continue;
            if (!words.empty()) words += ' ';
            words += *text;
        }
        if (words.empty()) return std::nullopt;
        return words;
    }

private:
    // The attachments' names (transfer_name) in their order, the k-th for the k-th mark, each in
    // brackets and set apart from the words either side by a space; a mark without a named
    // attachment is left out.
    std::string withAttachmentNames(std::int64_t messageRowId, std::string text) const {
        std::vector<std::string> names;
        if (attachments_) {
            auto rows = connection_.executeQuery(
                "SELECT attachment.transfer_name AS transfer_name FROM message_attachment_join "
                "INNER JOIN attachment ON attachment.ROWID = message_attachment_join.attachment_id "
                "WHERE message_attachment_join.message_id = ? ORDER BY attachment.ROWID",
                {ColumnValue(messageRowId)});
            while (rows.next()) names.push_back(rows.stringForColumn("transfer_name").value_or(""));
        }
        const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
        std::string out;
        out.reserve(text.size());
        std::size_t next = 0, from = 0;
        bool spaceDue = false;  // a name was just written: the words after it start apart
        const auto appendWords = [&](std::size_t end) {
            if (end == from) return;
            if (spaceDue && !isSpace(text[from])) out += ' ';
            out.append(text, from, end - from);
            spaceDue = false;
        };
        for (auto at = text.find(kAttachmentMark); at != std::string::npos;
             at = text.find(kAttachmentMark, from)) {
            appendWords(at);
            if (next < names.size() && !names[next].empty()) {
                if (!out.empty() && !isSpace(out.back())) out += ' ';
                out += '[';
                out += names[next];
                out += ']';
                spaceDue = true;
            }
            ++next;
            from = at + kAttachmentMark.size();
        }
        appendWords(text.size());
        return out;
    }

    const SqliteConnection& connection_;
    const MessageLayoutEra& era_;
    const bool attachments_;
    const bool parts_;
    std::size_t undecoded_ = 0;
};

// Whether the phone keeps messages of the file in its Recently Deleted (a row of
// chat_recoverable_message_join); yes where the table cannot be read.
bool KeepsRecentlyDeleted(const SqliteConnection& connection) {
    if (!connection.hasTable("chat_recoverable_message_join")) return false;
    auto row = connection.executeQuery("SELECT 1 FROM chat_recoverable_message_join LIMIT 1");
    return !row || row.next() || row.failed();
}

}  // namespace

OptString DAOs::MessageTypeOfFlags(std::int32_t flags) {
    return OldSchemaType(flags);
}

std::string DAOs::GetMessageType(std::int32_t error, std::int32_t isFromMe) {
    if (error == 4) return "Message Send Failure";
    if (isFromMe == 1) return "Sent to";
    return "Received from";
}

// One display record from a row of the generation's message statement, or nullptr for a row
// that its flags mark as deleted. The type comes from the flags where the generation keeps
// them, else from error and sender. The body is the text column's unless the caller sets it
// (withBody false).
std::shared_ptr<SMS> DAOs::MessageFromRow(const SqliteResultSet& row, const MessageLayoutEra& era,
                                          std::int32_t slNo, bool withBody,
                                          RecordBlocks<SMS>& blocks) {
    const std::int32_t flags = era.flagsColumn ? row.intForColumn(era.flagsColumn) : 0;
    if (flags == kDeletedFlags) return nullptr;
    auto sms = blocks.make();
    sms->setAddress(row.stringForColumn("address"));
    sms->setLocalTime(MessageDateText(row, era));
    if (withBody)
        if (auto text = row.stringForColumn(era.textColumn)) sms->setMessage(WithoutLineFeeds(*text));
    sms->setService(ServiceOfRow(row, era));
    sms->setSlNo(slNo);
    sms->setType(era.flagsColumn ? MessageTypeOfFlags(flags)
                                 : GetMessageType(row.intForColumn("error"), row.intForColumn("is_from_me")));
    sms->setIsChecked(0);
    return sms;
}

void DAOs::CompleteFromGroupLayout(const SqliteConnection& connection, const SqliteResultSet& row,
                                   SMS& sms) {
    if (!sms.Message() || sms.Message()->empty()) {
        if (connection.hasTable("msg_pieces")) {
            auto parts = connection.executeQuery(
                "SELECT data FROM msg_pieces WHERE message_id = ? AND content_type LIKE "
                "'text/plain%' ORDER BY part_id, ROWID",
                {ColumnValue(row.longLongIntForColumn("ROWID"))});
            std::string text;
            while (parts.next()) {
                const OptString part = parts.stringForColumn("data");
                if (!part || part->empty()) continue;
                if (!text.empty()) text += ' ';
                text += *part;
            }
            if (!text.empty()) sms.setMessage(WithoutLineFeeds(std::move(text)));
        }
    }
    if ((!sms.Address() || sms.Address()->empty()) && connection.hasTable("group_member") &&
        !row.valueForColumn("group_id").isNull()) {
        auto members = connection.executeQuery(
            "SELECT address FROM group_member WHERE group_id = ? ORDER BY ROWID",
            {ColumnValue(row.longLongIntForColumn("group_id"))});
        std::string partners;
        while (members.next()) {
            const OptString member = members.stringForColumn("address");
            if (!member || member->empty()) continue;
            if (!partners.empty()) partners += ", ";
            partners += *member;
        }
        if (!partners.empty()) sms.setAddress(std::move(partners));
    }
}

std::optional<RecordList<SMS>> DAOs::ReadMessages(std::atomic<std::int32_t>& count, bool listAsExisting) {
    count = 0;
    auto connection = boundConnection();
    if (!connection) return std::nullopt;
    // The file's own generation decides when the backup's version is missing or says another one.
    const MessageLayoutEra& era = MessageLayoutOf(connection.get(), iOSMajorVersion());
    // A database of another shape (a table or column of the messages missing) is read as far
    // as it goes: the messages keep what the file still has. The scan's database check names
    // what is missing.
    auto row = connection->executeQuery(MessageStatement(era, *connection, !listAsExisting));
    if (!row) return std::nullopt;
    RecordList<SMS> result;
    std::int32_t n = 1;
    std::optional<LaterColumns> later;
    // Where the generation keeps words in the attributed body, they may be elsewhere than in
    // the text column.
    if (era.attributedBodyColumn) later.emplace(*connection, era);
    // How far the read has got: the table's largest row id is at least as many rows as it
    // holds, and is found without reading them.
    std::int64_t expected = 0;
    if (context().rowProgress) {
        auto largest = connection->executeQuery("SELECT max(ROWID) AS largest FROM message");
        if (largest.next()) expected = largest.longLongIntForColumn("largest");
    }
    // The lists take about as many messages as the table has rows: room for them at once
    // rather than by doubling, which keeps the old and the new room alive together.
    // The keys that the carving of the same file tells copies of live rows by are read here, so
    // that it need not read the rows again (LiveMessageKeys).
    std::shared_ptr<LiveMessageKeys> keys;
    if (listAsExisting && era.layout == MessageLayout::Chats) keys = std::make_shared<LiveMessageKeys>();
    const auto handKeys = [&] {
        LiveMessageKeys::Hand(connection->path(), std::move(keys));
        keys.reset();
        if (context().liveMessageKeys) context().liveMessageKeys->set();
    };
    {
        auto rows = connection->executeQuery("SELECT count(*) AS rows FROM message");
        if (rows.next()) {
            const auto many = static_cast<std::size_t>(std::max<std::int64_t>(0, rows.longLongIntForColumn("rows")));
            result.reserve(many);
            if (listAsExisting) state().AllSMSContent.reserve(state().AllSMSContent.size() + many);
            if (keys) keys->reserve(many);
        }
    }
    // The carving, which may run beside this read, lists nothing before it has the keys: they
    // are read first, in a pass over the table's keys alone (a fraction of the read), and handed
    // over before the rows are listed; where the phone keeps messages in Recently Deleted,
    // which are listed with the rows and before any carved message, once the rows are listed.
    if (keys) {
        auto rows = connection->executeQuery(ChatsLayoutMessageKeysStatement(era));
        while (rows.next())
            keys->add(rows.valueForColumn("realRowId"), rows.stringForColumn("guid"),
                      rows.stringForColumn(era.textColumn), rows.valueForColumn(era.dateColumn),
                      rows.valueForColumn(era.handleColumn));
        keys->whole = rows && !rows.failed() && !context().cancelled();
        if (!later || !KeepsRecentlyDeleted(*connection)) handKeys();
    }
    constexpr std::int32_t kRowsPerReport = 4096;
    RecordBlocks<SMS> blocks;
    while (row.next()) {
        if (expected > 0 && n % kRowsPerReport == 0) context().rowProgress(n, expected);
        // With the later columns the body is found below, and written once.
        auto sms = MessageFromRow(row, era, n, !later, blocks);
        if (!sms) continue;
        if (era.groupParts) CompleteFromGroupLayout(*connection, row, *sms);
        if (era.handleColumn) sms->setHandleID(row.intForColumn(era.handleColumn));
        if (later) {
            OptString words = later->words(row);
            if (!words) words = row.stringForColumn(era.textColumn);
            if (words) words = WithoutLineFeeds(std::move(*words));
            // A message of the phone's Recently Deleted is a deleted one, whole, never an
            // existing one; a carved copy of it is not listed again (its GUID is listed).
            if (row.longLongIntForColumn("recently_deleted") != 0) {
                if (!listAsExisting) continue;
                // The phone may keep its words only with Recently Deleted's parts.
                if (!words || words->empty())
                    if (OptString kept = later->recoverableWords(row.longLongIntForColumn("realRowId")))
                        words = WithoutLineFeeds(std::move(*kept));
                if (words) sms->setMessage(words);
                listRecentlyDeleted(row, std::move(sms));
                continue;
            }
            if (words) sms->setMessage(words);
        }
        if (listAsExisting) {
            sms->setGUID(row.stringForColumn("guid"));
            sms->setRowID(row.intForColumn("realRowId"));
            sms->setIsRecovered(false);
            state().AllSMSContent.append(sms);
        }
        result.push_back(std::move(sms));
        ++n;
    }
    count = n - 1;
    if (keys) handKeys();
    return result;
}

void DAOs::listRecentlyDeleted(const SqliteResultSet& row, std::shared_ptr<SMS> sms) {
    sms->setSlNo(0);
    sms->setGUID(row.stringForColumn("guid"));
    sms->setRowID(row.intForColumn("realRowId"));
    sms->setIsRecovered(true);
    if (!state().AllDeletedSMS.appendUnlessKey(sms, &SMS::GuidKey)) return;
    state().DeletedSMS.append(std::move(sms));
    ++state().DeletedSMSCount;
}

std::optional<RecordList<SMS>> DAOs::GetSMS() {
    return ReadMessages(state().SMSCount, true);
}

std::optional<RecordList<SMS>> DAOs::GetiMessage() {
    return ReadMessages(state().iMessageCount, false);
}

bool DAOs::GetPhoneNumberForID(std::int32_t hid, OptString& phno) {
    auto connection = numberUTILS_.get(databasePath(DatabaseRole::Messages));
    const auto answer = [&phno](const std::optional<OptString>& address) {
        if (address) phno = *address;
        return address.has_value();
    };
    {
        std::lock_guard lock(handleAnswersMutex_);
        if (handleAnswersOf_ != connection) {
            handleAnswers_.clear();
            handleAnswersOf_ = connection;
        }
        if (const auto found = handleAnswers_.find(hid); found != handleAnswers_.end())
            return answer(found->second);
    }
    std::optional<OptString> address;
    // The group layout before iOS 6 keeps no handles.
    if (connection->hasTable("handle")) {
        auto row = HandleAddress(*connection, hid);
        if (row.next()) address = row.stringForColumn("id");
    }
    std::lock_guard lock(handleAnswersMutex_);
    if (handleAnswersOf_ == connection && handleAnswers_.size() < kMostHandleAnswers)
        handleAnswers_.emplace(hid, address);
    return answer(address);
}

OptString DAOs::GetPhoneNumberForHID(std::int32_t hid, OptString phno) {
    GetPhoneNumberForID(hid, phno);
    return phno;
}

void DAOs::GetChatMessageJoin() {
    auto connection = openPrivate(DatabaseRole::Messages);
    // The join table has a rowid of its own, which "*" does not list.
    auto row = connection->executeQuery("SELECT rowid, * from chat_message_join");
    RecordList<ChatMessageJoin> joins;
    while (row.next()) {
        auto join = std::make_shared<ChatMessageJoin>();
        join->setRowId(row.longLongIntForColumn("rowid"));
        join->setChatId(row.longLongIntForColumn("chat_id"));
        join->setMessageId(row.longLongIntForColumn("message_id"));
        joins.push_back(std::move(join));
    }
    state().AllChatMessageJoinContent.replace(std::move(joins));
}

void DAOs::GetAllChats() {
    auto connection = openPrivate(DatabaseRole::Messages);
    auto row = connection->executeQuery("SELECT ROWID,chat_identifier,service_name from chat");
    RecordList<Chat> chats;
    while (row.next()) {
        auto chat = std::make_shared<Chat>();
        chat->setRowId(row.longLongIntForColumn("ROWID"));
        chat->setChat_identifier(row.stringForColumn("chat_identifier"));
        chat->setServicType(row.stringForColumn("service_name"));
        chats.push_back(std::move(chat));
    }
    state().AllChatsContent.replace(std::move(chats));
}

RecordList<Chat> DAOs::GetChatsOf(const OptString& chatIdentifier) {
    RecordList<Chat> lines;
    if (!chatIdentifier) return lines;
    auto connection = openPrivate(DatabaseRole::Messages);
    const MessageLayoutEra& era = MessageLayoutOf(connection.get(), iOSMajorVersion());
    auto row = connection->executeQuery(
        "SELECT chat.chat_identifier AS chat_identifier, message.is_from_me AS is_from_me, message." +
            std::string(era.dateColumn) + " AS " + era.dateColumn + ", message." + era.textColumn + " AS " +
            era.textColumn +
            " from chat INNER JOIN chat_message_join ON "
            "chat.ROWID = chat_message_join.chat_id INNER JOIN message ON message.ROWID = "
            "chat_message_join.message_id WHERE chat_identifier = ?",
        {ColumnValue(*chatIdentifier)});
    while (row.next()) {
        auto chat = std::make_shared<Chat>();
        chat->setChat_identifier(row.stringForColumn("chat_identifier"));
        chat->setIs_from_me(std::to_string(row.intForColumn("is_from_me")));
        chat->setText(row.stringForColumn(era.textColumn));
        chat->setDate(MessageDateText(row, era));
        lines.push_back(std::move(chat));
    }
    return lines;
}

RowIdMap DAOs::GetAllMessageRowID() {
    auto connection = openPrivate(DatabaseRole::Messages);
    return TextsByRowId(connection->executeQuery("SELECT ROWID,text FROM message"), "text", true);
}

RowIdMap DAOs::GetAllMessageGUID() {
    RowIdMap map;
    auto connection = openPrivate(DatabaseRole::Messages);
    auto row = connection->executeQuery("SELECT guid,ROWID FROM message");
    while (row.next()) {
        auto rowId = row.stringForColumn("ROWID");
        auto guid = row.stringForColumn("guid");
        if (rowId && !rowId->empty() && guid && !guid->empty()) map[*guid] = *guid;
    }
    return map;
}
