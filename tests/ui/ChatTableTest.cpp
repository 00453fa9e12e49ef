// The messages screen's listing by the chats of the messages database: the chats read from a
// backup's database, their joined messages, and the rows and pages they give.
#include "UiTestSupport.h"
#include "records/BrimleyAppDelegate.h"
#include "records/MessageTableRecords.h"
#include "records/SMS.h"
#include "support/BackupBuilder.h"
#include "support/FixtureDatabase.h"
#include "support/ScanContexts.h"
#include "ui/ChatScreens.h"
#include "app/ChatTable.h"

#include <QTest>

namespace {



// Builds a working-list message whose text is "message <rowId>"; theMessagesScreenListsByChat
// looks for that text in the web view.
std::shared_ptr<SMS> Message(std::int32_t rowId, OptString address, bool carved = false) {
    auto sms = std::make_shared<SMS>();
    sms->setRowID(rowId);
    sms->setAddress(std::move(address));
    sms->setMessage("message " + std::to_string(rowId));
    sms->setIsRecovered(carved);
    return sms;
}

// Row ids in the list's own order, so comparisons also check the order in which the table returned
// messages.
std::vector<std::int32_t> RowIds(const std::vector<std::shared_ptr<SMS>>& messages) {
    std::vector<std::int32_t> ids;
    for (const auto& m : messages) ids.push_back(m->RowID());
    return ids;
}

}  // namespace

class ChatTableTest : public QObject {
    Q_OBJECT
    testsupport::TempDir dir;
    BrimleyAppDelegate record;

private slots:
    void initTestCase() {
        testsupport::BackupBuilder backup(dir / "backup");
        {
            // Chat 3 is inserted with a NULL identifier, so its row must come back with an empty
            // contact rather than fail the read.
            auto db = backup.addDatabase("HomeDomain", "Library/SMS/sms.db", "sms-ios9.sql");
            db.insert("chat", {{"ROWID", ColumnValue(1)}, {"guid", ColumnValue("SMS;-;1")}, {"chat_identifier", ColumnValue("+49 151 1111")}});
            db.insert("chat", {{"ROWID", ColumnValue(2)}, {"guid", ColumnValue("SMS;-;2")}, {"chat_identifier", ColumnValue("anna@example.com")}});
            db.insert("chat", {{"ROWID", ColumnValue(3)}, {"guid", ColumnValue("SMS;-;3")}, {"chat_identifier", ColumnValue::Null()}});
            // Chat 1 gets messages 10 and 12, and chat 2 gets 11. Chat 3 gets none, which is why
            // it later appears as a pair with an empty list.
            for (auto [chat, message] : {std::pair{1, 10}, std::pair{2, 11}, std::pair{1, 12}})
                db.insert("chat_message_join", {{"chat_id", ColumnValue(chat)}, {"message_id", ColumnValue(message)}});
            db.close();
        }
        // The table finds the database through these two settings: the backup folder and the
        // file's name inside the backup, as BackupName forms it.
        record.BACKUP_DIRECTORY.set((dir / "backup").string());
        record.SMS_DATABASE.set(testsupport::BackupBuilder::BackupName("HomeDomain", "Library/SMS/sms.db"));
    }

    // Runs on the record that initTestCase filled, and leaves one carved message joined to chat 0
    // in AllChatMessageJoinContent, which the next slot clears before it reads the same database.
    void chatsTheirMessagesAndTheirPages() {
        ChatTable table(record);
        const auto read = table.myDisplay();
        QVERIFY(read);
        const auto& rows = *read;
        QCOMPARE(rows.size(), std::size_t{3});
        QCOMPARE(rows[0].contact, std::string("+49 151 1111"));
        QCOMPARE(rows[1].contact, std::string("anna@example.com"));
        QCOMPARE(rows[2].contact, std::string());  // a chat without identifier
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // chatRow counts 1, 2, 3 with i = 0, 1, 2, following the chat ROWIDs in the order the
            // rows are read.
            QCOMPARE(rows[i].chatRow, std::optional<std::int64_t>(static_cast<std::int64_t>(i) + 1));
            QCOMPARE(rows[i].name, std::string());
            // The email is an empty string that is present, not an absent optional.
            QCOMPARE(rows[i].email, OptString(""));
            QVERIFY(!rows[i].check);
        }

        table.processChatMessageJoin();
        using Pairs = std::vector<ChatTable::ChatMessages>;
        QCOMPARE(table._IdsChattoMessage, (Pairs{{1, {10, 12}}, {2, {11}}, {3, {}}}));
        QCOMPARE(table.getMessagesfromChatId(1), (std::vector<std::int64_t>{10, 12}));
        QCOMPARE(table.getChatIdfromMessageId(11), std::int64_t{2});
        // A message id that no join names gives chat id 0, not an error.
        QCOMPARE(table.getChatIdfromMessageId(99), std::int64_t{0});

        // The working list: live messages, a carved one with a row id and one without.
        table.arrSMSRecords = {Message(10, std::string("+491511111")), Message(11, std::string("anna@example.com")),
                               Message(12, std::string("+491511111")), Message(13, std::string("x"), true),
                               Message(-1, std::string("y"), true)};
        // The result follows the order of the requested ids (12 before 10), and 77, absent from
        // the working list, is dropped.
        QCOMPARE(RowIds(table.getSMSArrayfromIDs({12, 10, 77})), (std::vector<std::int32_t>{12, 10}));
        QVERIFY(!table.chatIdsContainDeleted());

        // A selected chat row shows the messages joined to its chat, in join order.
        const auto shown = table.myRowChange(rows[0]);
        QVERIFY(shown);
        QCOMPARE(RowIds(*shown), (std::vector<std::int32_t>{10, 12}));
        // A row without a chatRow, and a chatRow no chat has (99), both give an empty optional.
        QVERIFY(!table.myRowChange(ConversationRow{}));
        ConversationRow unknown;
        unknown.chatRow = 99;
        QVERIFY(!table.myRowChange(unknown));
        // ...after joining the carved message that has a row id (to no chat yet: 0).
        bool joined13 = false, joinedNone = false;
        for (const auto& join : record.AllChatMessageJoinContent.snapshot()) {
            joined13 = joined13 || (join->MessageId() == 13 && join->ChatId() == 0);
            joinedNone = joinedNone || join->MessageId() == -1;
        }
        QVERIFY(joined13);
        QVERIFY(!joinedNone);
        QVERIFY(table.getAllChatIdsFromMessages().empty());

        // A message is matched to the chats of its address, compared in standardised form.
        const auto carved = Message(13, std::string("+49 151 1111"), true);
        // The test expects the first pair to gain 13, and the last pair to still hold chat 1 with
        // only 10 and 12.
        table.matchSMStoChat(*carved);
        QCOMPARE(table._IdsChattoMessage[0], (ChatTable::ChatMessages{1, {10, 12, 13}}));
        QCOMPARE(table._IdsChattoMessage.back(), (ChatTable::ChatMessages{1, {10, 12}}));
        QVERIFY(table.matchChatId(1, *carved));
        QVERIFY(!table.matchChatId(2, *carved));
        QVERIFY(table.chatIdsContainDeleted());
        const std::size_t pairs = table._IdsChattoMessage.size();
        // A message without an address, and one whose address names no chat, must leave the number
        // of pairs unchanged.
        table.matchSMStoChat(*Message(14, std::nullopt));
        table.matchSMStoChat(*Message(15, std::string("nobody")));
        QCOMPARE(table._IdsChattoMessage.size(), pairs);
    }

    void theMessagesScreenListsByChat() {
        // Removes the join for message 13 with chat 0 that chatsTheirMessagesAndTheirPages left,
        // so the screen sees only the database's joins.
        record.AllChatMessageJoinContent.clear();
        record.SMSContent.replace({Message(10, std::string("+491511111")), Message(11, std::string("anna@example.com")),
                                   Message(12, std::string("+491511111"))});
        ScreenHost host;
        host.record = &record;
        host.clearSearchField = [] {};
        host.openAddress = [](const QString&) {};
        SMSViewController screen(host);
        // Lists by address first: messages 10 and 12 share one address, so three messages give two
        // rows.
        screen.toggleChanged();
        QCOMPARE(screen.shown().rows.size(), std::size_t{2});  // by address
        screen.processChatMessageJoin();
        screen.myDisplay();
        QCOMPARE(screen.shown().rows.size(), std::size_t{3});  // by chat
        // Row 0 is chat 1, so its conversation is 10 and 12 in join order.
        screen.selectRow(0);
        QCOMPARE(RowIds(screen.conversationShown()), (std::vector<std::int32_t>{10, 12}));
        screen.selectRow(1);
        QCOMPARE(RowIds(screen.conversationShown()), (std::vector<std::int32_t>{11}));
        QVERIFY(screen.webView->page().find("message 11") != std::string::npos);
    }

    void withoutTheDatabaseNothingIsRead() {
        BrimleyAppDelegate empty;
        // The folder was never created, so every read below finds no database.
        empty.BACKUP_DIRECTORY.set((dir / "none").string());
        empty.SMS_DATABASE.set("0000000000000000000000000000000000000000");
        ChatTable table(empty);
        QVERIFY(!table.myDisplay());
        table.processChatMessageJoin();
        QVERIFY(table._IdsChattoMessage.empty());
        QVERIFY(!table.myRowChange(ConversationRow{}));
    }

    void aConversationRowMatchesByNameAddressOrEmail() {
        ConversationRow row;
        row.name = "Anna";
        row.contact = "+49 151 1111";
        row.email = std::string("Anna@Example.com");
        // Each text is a case-insensitive part of the name, the contact or the email. "@example"
        // only matches the email, whose letters are capitalised differently.
        for (const char* text : {"ann", "151 1", "@example", "anna"}) QVERIFY2(SMSViewController::matchName(text, row), text);
        QVERIFY(!SMSViewController::matchName("berg", row));
        row.email.reset();
        // With the email gone, no field contains "example", so the email was the field that
        // matched.
        QVERIFY(!SMSViewController::matchName("example", row));
    }
};

TORVANE_UI_TEST(ChatTableTest)
#include "ChatTableTest.moc"
