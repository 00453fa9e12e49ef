// Message texts that the working folder's spill file can no longer give back: the lists draw
// them as a placeholder, sort them as empty texts and find nothing in them, the chat page draws
// the placeholder in their bubble, and the messages read back go on as before.
#include "UiTestSupport.h"
#include "records/BrimleyAppDelegate.h"
#include "records/SMS.h"
#include "records/ShownText.h"
#include "support/UnreadableSpill.h"
#include "ui/ChatScreens.h"
#include "ui/RecordScreens.h"

#include <QScopeGuard>
#include <QTest>

#include <map>

namespace {

const QString kPlaceholder = QString::fromUtf8(
    ShownText::kUnreadable.data(), static_cast<qsizetype>(ShownText::kUnreadable.size()));

}  // namespace

class UnreadableTextsTest : public QObject {
    Q_OBJECT
    BrimleyAppDelegate record;
    // Made before the spill file is cut short: these read back.
    std::shared_ptr<SMS> alpha = ReceivedSms("alpha", "2016-05-01 10:00:00");
    std::shared_ptr<SMS> charlie = ReceivedSms("charlie", "2016-05-01 12:00:00");
    testsupport::UnreadableSpill spill;
    std::shared_ptr<SMS> lost;

    ScreenHost host() {
        ScreenHost h;
        h.record = &record;
        h.clearSearchField = [] {};
        h.addressBook = [] { return AddressBookNames::FromRows({}); };
        return h;
    }

    // The shown rows by their messages' names.
    std::vector<std::string> Order(const iMessageViewController& screen) {
        const std::map<const SMS*, std::string> names = {
            {alpha.get(), "alpha"}, {charlie.get(), "charlie"}, {lost.get(), "lost"}};
        std::vector<std::string> order;
        for (const auto& row : screen.shown().rows) order.push_back(names.at(row.record.get()));
        return order;
    }

private slots:
    void initTestCase() {
        lost = ReceivedSms(std::string(4000, 'b').c_str(), "2016-05-01 11:00:00");
        spill.cutShort();
        QVERIFY_THROWS_EXCEPTION(SpillFile::Unreadable, lost->Message());
    }

    void aMessageListDrawsSortsAndSearchesPastAnUnreadableText() {
        record.DeletediMessage.replace({charlie, lost, alpha});
        iMessageViewController screen(host());
        screen.resize(900, 400);
        screen.show();
        // Hidden before it goes: a shown window's header would ask for its rows as it closes.
        const auto hide = qScopeGuard([&] { screen.hide(); });
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(!screen.m_table->viewport()->grab().isNull());
        QCOMPARE(Order(screen), (std::vector<std::string>{"charlie", "lost", "alpha"}));

        // Each text column: what its cells show, and the order an ascending sort gives.
        const struct {
            const char* column;
            QStringList cells;
            std::vector<std::string> ascending;
        } columns[] = {
            {"Message", {"charlie", kPlaceholder, "alpha"}, {"lost", "alpha", "charlie"}},
            {"LocalTime",
             {"2016-05-01 12:00:00", kPlaceholder, "2016-05-01 10:00:00"},
             {"lost", "alpha", "charlie"}},
        };
        for (const auto& c : columns) {
            screen.toggleBack();
            const auto column = screen.shown().columnOf(c.column);
            QVERIFY(column);
            const int section =
                static_cast<int>(*column) + (screen.model->tickColumn() == 0 ? 1 : 0);
            QStringList cells;
            for (int row = 0; row < screen.model->rowCount(); ++row)
                cells << screen.model->data(screen.model->index(row, section), Qt::DisplayRole)
                             .toString();
            QCOMPARE(cells, c.cells);
            QCOMPARE(
                screen.model->data(screen.model->index(1, section), Qt::ToolTipRole).toString(),
                kPlaceholder);
            screen.clickHeader(c.column);
            QCOMPARE(Order(screen), c.ascending);
            screen.clickHeader(c.column);
            QCOMPARE(Order(screen),
                     (std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend())));
            QVERIFY(!screen.m_table->viewport()->grab().isNull());
        }

        // The search finds nothing in the text it cannot read, nor in its placeholder: the
        // selection stays.
        for (const char* text : {"bbbb", "could not be read"}) {
            screen.selectRow(0);
            screen.find(QString::fromLatin1(text));
            QVERIFY2(screen.beeped(), text);
            QCOMPARE(screen.selectedRow(), std::optional<std::size_t>(0));
        }
        screen.find(QStringLiteral("alpha"));
        QCOMPARE(Order(screen)[screen.selectedRow().value_or(0)], std::string("alpha"));
    }

    void aChatDrawsThePlaceholderInTheBubbleOfAnUnreadableText() {
        record.SMSContent.replace({lost, alpha});
        record.DeletedSMS.replace({charlie});
        SMSViewController screen(host());
        screen.toggleChanged();
        QCOMPARE(screen.shown().rows.size(), std::size_t{1});
        screen.selectRow(0);
        // In time order: the message whose time cannot be read back comes after the dated ones.
        QCOMPARE(screen.conversationShown(),
                 (std::vector<std::shared_ptr<SMS>>{alpha, charlie, lost}));
        const std::string page = screen.webView->page();
        const std::string placeholder(ShownText::kUnreadable);
        const std::size_t drawnAlpha = page.find(">alpha<"), drawnCharlie = page.find(">charlie<");
        const std::size_t drawnLost = page.find(">" + placeholder + "<");
        QVERIFY(drawnAlpha < drawnCharlie);
        QVERIFY(drawnCharlie < drawnLost && drawnLost != std::string::npos);
        QVERIFY(page.find("2016-05-01 12:00:00") != std::string::npos);

        // The search finds the chat by the texts it can read, not by the one it cannot.
        screen.find(QStringLiteral("bbbb"));
        QVERIFY(screen.shown().rows.empty());
        screen.find(QStringLiteral("charlie"));
        QCOMPARE(screen.shown().rows.size(), std::size_t{1});
    }
};

TORVANE_UI_TEST(UnreadableTextsTest)
#include "UnreadableTextsTest.moc"
