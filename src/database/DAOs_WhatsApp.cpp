// WhatsApp queries (the chat database ChatStorage.sqlite) and Skype queries (a Skype main.db
// that the Skype screen opens on the state record's handle).

#include "common/DateUtils.h"
#include "database/DAOs.h"
#include "database/QueryDates.h"
#include "database/SkypeContacts.h"
#include "records/Skype.h"
#include "records/WhatsApp.h"

namespace {

// A group address "<number>-<number>@g.us" as the user address of its first number.
OptString UserAddressOfGroup(OptString address) {
    if (!address) return address;
    const auto dash = address->find('-');
    if (dash == std::string::npos) return address;
    return address->substr(0, dash) + WhatsAppUserSuffix;
}

// "+" and the number in front of the first "@"; absent for an address without "@" and for a
// linked id ("…@lid"), whose digits are no number.
OptString PhoneOfAddress(const OptString& address) {
    if (!address) return std::nullopt;
    const auto at = address->find('@');
    if (at == std::string::npos || address->compare(at, std::string::npos, "@lid") == 0) return std::nullopt;
    return "+" + address->substr(0, at);
}

std::string WithoutUserSuffix(std::string address) {
    const std::string suffix = WhatsAppUserSuffix;
    for (auto at = address.find(suffix); at != std::string::npos; at = address.find(suffix, at))
        address.erase(at, suffix.size());
    return address;
}

}  // namespace

OptString DAOs::WhatsAppPartnerPhone(const OptString& from, const OptString& to) {
    return PhoneOfAddress(UserAddressOfGroup(from && !from->empty() ? from : to));
}

namespace {

// The kinds of rows (ZMESSAGETYPE) that are no one's message but the chat's own notices: a
// group's events (created, members added or gone, subject changed) and the notices of a chat
// (its security code changed). The store keeps no words for them, only a token where a sender
// would stand; the list leaves them out.
constexpr std::int64_t kGroupEventType = 6;
constexpr std::int64_t kNoticeType = 10;

// What the statement of the live messages can read of the store.
struct LogColumns {
    bool sessions = false;   // the chat sessions, with their ids and names
    bool members = false;    // the group members who wrote group messages
    bool pushNames = false;  // the push names the store knows by address (later stores)
    bool types = false;      // the kinds of rows
    bool media = false;      // the media items' captions and files
};

LogColumns ColumnsOf(const SqliteConnection& connection) {
    LogColumns columns;
    if (!connection.isOpen()) return columns;
    columns.types = connection.hasColumn("ZWAMESSAGE", "ZMESSAGETYPE");
    columns.sessions = connection.hasColumn("ZWAMESSAGE", "ZCHATSESSION") &&
                       connection.hasColumn("ZWACHATSESSION", "ZPARTNERNAME") &&
                       connection.hasColumn("ZWACHATSESSION", "ZCONTACTJID");
    if (!columns.sessions) return columns;
    columns.members = connection.hasColumn("ZWAMESSAGE", "ZGROUPMEMBER") &&
                      connection.hasColumn("ZWAGROUPMEMBER", "ZMEMBERJID");
    columns.pushNames = columns.members && connection.hasColumn("ZWAPROFILEPUSHNAME", "ZJID") &&
                        connection.hasColumn("ZWAPROFILEPUSHNAME", "ZPUSHNAME");
    columns.media = connection.hasColumn("ZWAMESSAGE", "ZMEDIAITEM") &&
                    connection.hasColumn("ZWAMEDIAITEM", "ZTITLE") &&
                    connection.hasColumn("ZWAMEDIAITEM", "ZMEDIALOCALPATH");
    return columns;
}

// The statement of the live messages: with the name and id of the message's chat session where
// the store has sessions (a table, not a view), with the group member who wrote a group
// message (its address and the push name the store knows for it) where the store keeps
// members, and with its media item's caption and file where it has one. The chats' own notices
// are left out.
std::string WhatsAppLogStatement(const LogColumns& columns) {
    const std::string notices = columns.types ? " WHERE IFNULL(m.ZMESSAGETYPE, 0) NOT IN (" +
                                                    std::to_string(kGroupEventType) + ", " +
                                                    std::to_string(kNoticeType) + ")"
                                              : std::string();
    if (!columns.sessions) return "SELECT m.* FROM ZWAMESSAGE m" + notices + " ORDER BY m.ZMESSAGEDATE ASC";
    std::string sql = "SELECT m.*, s.ZPARTNERNAME AS SESSION_PARTNER_NAME, s.ZCONTACTJID AS SESSION_JID";
    if (columns.members) sql += ", g.ZMEMBERJID AS MEMBER_JID";
    if (columns.pushNames) sql += ", p.PUSH_NAME AS MEMBER_PUSH_NAME";
    if (columns.media) sql += ", i.ZTITLE AS MEDIA_TITLE, i.ZMEDIALOCALPATH AS MEDIA_PATH";
    sql += " FROM ZWAMESSAGE m LEFT JOIN ZWACHATSESSION s ON s.rowid = m.ZCHATSESSION";
    if (columns.members) sql += " LEFT JOIN ZWAGROUPMEMBER g ON g.rowid = m.ZGROUPMEMBER";
    // One push name per address, however many rows the table keeps for it.
    if (columns.pushNames)
        sql += " LEFT JOIN (SELECT ZJID AS JID, MAX(ZPUSHNAME) AS PUSH_NAME FROM ZWAPROFILEPUSHNAME "
               "WHERE ZPUSHNAME <> '' GROUP BY ZJID) p ON p.JID = g.ZMEMBERJID";
    if (columns.media) sql += " LEFT JOIN ZWAMEDIAITEM i ON i.rowid = m.ZMEDIAITEM";
    return sql + notices + " ORDER BY m.ZMESSAGEDATE ASC";
}

// The words of a message: its text, else its media's caption, else the name of its media's
// file in brackets (as a message's attachment shows).
std::string WordsOf(const SqliteResultSet& rows) {
    if (OptString text = rows.stringForColumn("ZTEXT"); text && !text->empty()) return *text;
    if (OptString caption = rows.stringForColumn("MEDIA_TITLE"); caption && !caption->empty()) return *caption;
    const std::string path = rows.stringForColumn("MEDIA_PATH").value_or("");
    const std::string file = path.substr(path.find_last_of('/') + 1);
    return file.empty() ? std::string() : "[" + file + "]";
}

// The phone's own or a member's message of a group chat: the chat is the group (named by its
// session), the sender the member who wrote it: the store's member, else the member's address
// the message carries in place of the group's.
void FillGroupMessage(const SqliteResultSet& rows, const LogColumns& columns, const OptString& memberAddress,
                      WhatsApp& message) {
    if (message.isSent()) return;
    OptString member = rows.stringForColumn("MEMBER_JID");
    if (!member || member->empty()) member = memberAddress;
    message.setPhoneNo(PhoneOfAddress(member));
    OptString sender = rows.stringForColumn("MEMBER_PUSH_NAME");
    // Older stores keep the sender's push name with the message itself; later ones (those with
    // a table of push names) keep a token there, no name.
    if ((!sender || sender->empty()) && !columns.pushNames) sender = rows.stringForColumn("ZPUSHNAME");
    if (!sender || sender->empty()) sender = message.PhoneNo();
    message.setSenderName(std::move(sender));
}

}  // namespace

RecordList<WhatsApp> DAOs::GetWhatsAppLog() {
    RecordList<WhatsApp> result;
    if (auto connection = boundConnection()) {
        const LogColumns columns = ColumnsOf(*connection);
        auto rows = connection->executeQuery(WhatsAppLogStatement(columns));
        while (rows.next()) {
            auto message = std::make_shared<WhatsApp>();
            OptString from = rows.stringForColumn("ZFROMJID");
            if (!from) {
                // Sent from the phone: the receiver stands in the sender's place.
                message->setIsSent(true);
                from = rows.stringForColumn("ZTOJID");
            }
            message->setMessageDate(DisplayTextOfDate(AppleDateOfColumn(rows, "ZMESSAGEDATE")));
            message->setZText(WordsOf(rows));
            // A message of a group's session is the group's, whatever address it carries (a
            // member's, or none for some of the phone's own).
            OptString memberAddress;
            if (OptString session = rows.stringForColumn("SESSION_JID");
                WhatsApp::IsGroupAddress(session) && !WhatsApp::IsGroupAddress(from)) {
                memberAddress = std::move(from);
                from = std::move(session);
            }
            if (WhatsApp::IsGroupAddress(from)) {
                // A group's chat is the group itself, named by its session, not the member who
                // made it.
                message->setContactName(rows.stringForColumn("SESSION_PARTNER_NAME"));
                message->setFromMsgID(std::move(from));
                FillGroupMessage(rows, columns, memberAddress, *message);
                result.push_back(std::move(message));
                continue;
            }
            from = UserAddressOfGroup(std::move(from));
            // Some stores keep the partner's name with the message; where the row has none,
            // its chat session's name is the partner's.
            OptString name = rows.stringForColumn("ZPARTNERNAME");
            if (!name || name->empty()) {
                if (OptString partner = rows.stringForColumn("SESSION_PARTNER_NAME"))
                    name = std::move(partner);
            }
            message->setContactName(std::move(name));
            message->setPhoneNo(PhoneOfAddress(from));
            message->setFromMsgID(std::move(from));
            result.push_back(std::move(message));
        }
    }
    state().WhatsAppCount = static_cast<std::int32_t>(result.size());
    return result;
}

RecordList<WhatsApp> DAOs::GetWhatsAppContacts() {
    RecordList<WhatsApp> result;
    if (auto connection = boundConnection()) {
        auto rows = connection->executeQuery(
            "SELECT ZFROMJID, ZPUSHNAME FROM ZWAMESSAGE WHERE ZFROMJID <>'' GROUP BY ZFROMJID");
        while (rows.next()) {
            auto contact = std::make_shared<WhatsApp>();
            OptString name = rows.stringForColumn("ZPUSHNAME");
            if (!name || name->empty())
                name = WithoutUserSuffix(rows.stringForColumn("ZFROMJID").value_or(""));
            contact->setFromMsgID(std::move(name));
            result.push_back(std::move(contact));
        }
    }
    state().WhatsAppCount = static_cast<std::int32_t>(result.size());
    return result;
}

OptString DAOs::GetWhatsAppContactName(const OptString& jid) {
    auto connection = whatsApp_.get(databasePath(DatabaseRole::WhatsApp));
    auto rows = connection->executeQuery(
        "SELECT ZPARTNERNAME as CONTACTNAME FROM ZWACHATSESSION WHERE ZCONTACTJID = ?",
        {jid ? ColumnValue(*jid) : ColumnValue::Null()});
    if (rows.next()) return rows.stringForColumn("CONTACTNAME");
    return std::string();
}

RecordList<WhatsApp> DAOs::GetWhatsApp(const OptString& idOrPushName) {
    RecordList<WhatsApp> result;
    if (auto connection = boundConnection()) {
        const ColumnValue key = idOrPushName ? ColumnValue(*idOrPushName) : ColumnValue::Null();
        auto rows = connection->executeQuery(
            "SELECT ZMESSAGEDATE,ZFROMJID,ZTOJID,ZTEXT FROM ZWAMESSAGE WHERE ZTEXT <>'' AND "
            "(ZFROMJID = ? OR ZPUSHNAME = ?)",
            {key, key});
        while (rows.next()) {
            auto message = std::make_shared<WhatsApp>();
            message->setFromMsgID(rows.stringForColumn("ZFROMJID"));
            message->setToMsgID(rows.stringForColumn("ZTOJID"));
            message->setZText(rows.stringForColumn("ZTEXT"));
            message->setMessageDate(DisplayTextOfDate(AppleDateOfColumn(rows, "ZMESSAGEDATE")));
            message->setIsSent(!message->FromMsgID());
            message->setIsChecked(0);
            state().AllWhatsAppContent.append(message);
            result.push_back(std::move(message));
        }
    }
    state().WhatsAppCount = static_cast<std::int32_t>(result.size());
    return result;
}

RowIdMap DAOs::GetAllWhatsAppRowID() {
    RowIdMap map;
    auto rows =
        openPrivate(DatabaseRole::WhatsApp)->executeQuery("SELECT Z_PK as ROWID  FROM ZWAMESSAGE");
    while (rows.next())
        if (auto rowId = rows.stringForColumn("ROWID")) map[*rowId] = *rowId;
    return map;
}

namespace {

// The connection of the state record's handle as it is now: the Skype screen opens the chosen
// Skype database there.
std::shared_ptr<SqliteConnection> SharedConnection(const BrimleyAppDelegate& state) {
    auto handle = state.dbUtils.get();
    return handle ? handle->sharedDB() : nullptr;
}

}  // namespace

RecordList<Skype> DAOs::getSkypeContacts() {
    auto connection = SharedConnection(state());
    if (!connection) return {};
    return SkypeContactsIn(*connection).value_or(RecordList<Skype>{});
}

RecordList<Skype> DAOs::getDialogsPartner(const OptString& dialogPartner) {
    RecordList<Skype> result;
    auto connection = SharedConnection(state());
    if (!connection) return result;
    // The message's moment is read as its Unix seconds and shown in local time, like every
    // other date text.
    auto rows = connection->executeQuery(
        "SELECT Contacts.id AS id, Contacts.fullname AS fullname, messages.author as skypename, "
        "messages.timestamp as timestamp, messages.body_xml AS body_xml "
        "FROM messages INNER JOIN Contacts ON Contacts.skypename = messages.author WHERE messages.body_xml is not "
        "null AND messages.dialog_partner = ? ORDER BY messages.timestamp",
        {dialogPartner ? ColumnValue(*dialogPartner) : ColumnValue::Null()});
    while (rows.next()) {
        auto message = std::make_shared<Skype>();
        message->setDisplayName(rows.stringForColumn("fullname"));
        message->setBody(rows.stringForColumn("body_xml"));
        message->setSkypeName(rows.stringForColumn("skypename"));
        if (!rows.valueForColumn("timestamp").isNull())
            message->setTime(
                DateUtils::ConvertFromUnixTimestampToString(rows.doubleForColumn("timestamp")));
        result.push_back(std::move(message));
    }
    return result;
}
