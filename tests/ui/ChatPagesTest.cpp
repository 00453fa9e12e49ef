// The chat pages of the messages and WhatsApp screens: every page runs in time order, deleted
// messages among the others and marked as deleted; the WhatsApp count line counts messages.
#include "UiTestSupport.h"
#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "records/Calendar.h"
#include "records/SMS.h"
#include "records/WhatsApp.h"
#include "export/ChatExport.h"
#include "ui/ChatPages.h"
#include "ui/ChatPrint.h"
#include "ui/ChatScreens.h"
#include "support/BackupBuilder.h"
#include "ui/PhotoViewer.h"

#include <QAction>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

namespace {

std::shared_ptr<WhatsApp> Wa(const char* from, const char* text, const char* date) {
    auto m = std::make_shared<WhatsApp>();
    m->setFromMsgID(std::string(from));
    m->setZText(std::string(text));
    m->setMessageDate(std::string(date));
    return m;
}

template <class T, class Text>
std::vector<std::string> Texts(const std::vector<std::shared_ptr<T>>& messages, Text text) {
    std::vector<std::string> texts;
    for (const auto& m : messages) texts.push_back(text(*m).value_or(""));
    return texts;
}

// The message texts the page draws as deleted, in page order: a bubble whose text begins in
// the deleted rows' colour.
std::vector<std::string> MarkedDeleted(const std::string& page) {
    std::vector<std::string> marked;
    const std::string open = "<span class='deleted' style='color:#b92020'>";
    for (std::size_t at = page.find("<div class='chat"); at != std::string::npos;
         at = page.find("<div class='chat", at + 1)) {
        const std::size_t start = page.find('>', at) + 1;
        if (page.compare(start, open.size(), open) != 0) continue;
        const std::size_t text = start + open.size();
        marked.push_back(page.substr(text, page.find("</span>", text) - text));
    }
    return marked;
}

// The messages the page draws, by the texts "m<number>" they hold, in page order.
std::vector<int> Drawn(const std::string& page, int count) {
    std::vector<std::pair<std::size_t, int>> at;
    for (int i = 0; i < count; ++i)
        if (const std::size_t found = page.find(">m" + std::to_string(i) + "<"); found != std::string::npos)
            at.emplace_back(found, i);
    std::sort(at.begin(), at.end());
    std::vector<int> drawn;
    for (const auto& [position, i] : at) drawn.push_back(i);
    return drawn;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> range;
    for (int i = from; i <= to; ++i) range.push_back(i);
    return range;
}

}  // namespace

class ChatPagesTest : public QObject {
    Q_OBJECT
    BrimleyAppDelegate record;

    ScreenHost host() {
        ScreenHost h;
        h.record = &record;
        h.clearSearchField = [] {};
        h.addressBook = [] { return AddressBookNames::FromRows({}); };
        h.whatsAppNames = [] { return WhatsAppPartnerNames::FromRows({{std::string("anna@s"), std::string("Anna")}}); };
        return h;
    }

private slots:
    // A chat page reads like the phone's: a header above the first message of each day, and
    // the word "Deleted" beside a deleted message's time as well as its colour.
    void chatPageHasDayHeadersAndSaysDeleted() {
        const auto first = ReceivedSms("morning", "2016-01-01 09:00:00");
        const auto second = ReceivedSms("later", "2016-01-01 18:00:00");
        const auto third = ReceivedSms("next day", "2016-01-02 08:00:00");
        const std::string page = ChatPages::SmsConversation({first, second, third}, {0, 0, 1});
        const std::size_t friday = page.find(">Friday, 1 January 2016<");
        const std::size_t saturday = page.find(">Saturday, 2 January 2016<");
        QVERIFY(friday != std::string::npos && saturday != std::string::npos);
        QVERIFY(friday < page.find(">morning<") && page.find(">later<") < saturday && saturday < page.find("next day"));
        QCOMPARE(page.find(">Friday", friday + 1), std::string::npos);
        const std::size_t word = page.find("<b>Deleted</b>");
        QVERIFY(word != std::string::npos && word > page.find("next day"));
        QCOMPARE(page.find("<b>Deleted</b>", word + 1), std::string::npos);
        const std::string whatsApp = ChatPages::WhatsAppConversation(
            {Wa("anna@s", "hi", "2016-01-01 10:00:00"), Wa("anna@s", "bye", "2016-01-03 10:00:00")}, "", {1, 0});
        QVERIFY(whatsApp.find(">Sunday, 3 January 2016<") != std::string::npos);
        QVERIFY(whatsApp.find("<b>Deleted</b>") < whatsApp.find(">bye<"));
    }

    // An event's page names its place only when it has one: no "Location:" with nothing after it.
    void calendarPageLeavesOutAnEmptyPlace() {
        for (const OptString& place : {OptString(), OptString(std::string()), OptString(std::string("Town hall"))}) {
            Calendar event;
            event.setSummary(std::string("Council"));
            event.setLocation(place);
            const std::string page = ChatPages::CalendarPage(event);
            QCOMPARE(page.find("Location") != std::string::npos, place && !place->empty());
        }
    }

    // Text on a bubble reads: every bubble rule that sets a text colour has a contrast of at
    // least 4.5:1 with its background, on the messages and the WhatsApp pages.
    void bubbleTextHasEnoughContrast() {
        const auto luminance = [](const QString& hex) {
            const QColor colour(hex.size() == 4 ? QStringLiteral("#%1%1%2%2%3%3").arg(hex[1]).arg(hex[2]).arg(hex[3]) : hex);
            const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
        };
        auto sent = ReceivedSms("sent", "2016-01-01 10:00:00");
        sent->setType(std::string("Sent to"));
        const std::string pages[] = {ChatPages::SmsConversation({ReceivedSms("received", "2016-01-01 09:00:00"), sent}),
                                     ChatPages::WhatsAppConversation({Wa("me", "hi", "2016-01-01 10:00:00")}, "")};
        int checked = 0;
        for (const std::string& page : pages) {
            const QString text = QString::fromStdString(page);
            QRegularExpressionMatchIterator rules = QRegularExpression(QStringLiteral("\\.chat(left|right) \\{([^}]*)\\}")).globalMatch(text);
            while (rules.hasNext()) {
                const QString body = rules.next().captured(2);
                const QRegularExpressionMatch colour =
                    QRegularExpression(QStringLiteral("(?:^|[;\\s])color:\\s*(#[0-9a-fA-F]{3,6})")).match(body);
                const QRegularExpressionMatch background =
                    QRegularExpression(QStringLiteral("background(?:-color)?:\\s*(#[0-9a-fA-F]{3,6})")).match(body);
                if (!colour.hasMatch() || !background.hasMatch()) continue;
                const double a = luminance(colour.captured(1)), b = luminance(background.captured(1));
                const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
                QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(colour.captured(1), background.captured(1)).arg(contrast)));
                ++checked;
            }
        }
        QVERIFY(checked >= 2);
    }

    void initTestCase() {
        LanguageConfig::sharedObject().setText(LanguageKey::PhotosListViewShowingXYDeletedItemsAndXYExistingItemsWhatsapp,
                                               std::string("{0} of {1} deleted, {2} of {3} existing messages"));
    }

    void messagesRunInTimeOrderWithTheDeletedMarked() {
        // The carver lists deleted messages after the existing ones, newest first.
        record.SMSContent.replace({ReceivedSms("ten", "2016-05-01 10:00:00"), ReceivedSms("twelve", "2016-05-01 12:00:00")});
        record.DeletedSMS.replace({ReceivedSms("eleven", "2016-05-01 11:00:00"), ReceivedSms("nine", "2016-05-01 09:00:00"),
                                   ReceivedSms("undated", " ")});
        SMSViewController screen(host());
        screen.toggleChanged();
        QCOMPARE(screen.shown().rows.size(), std::size_t{1});
        screen.selectRow(0);
        const auto text = [](const SMS& m) { return m.Message(); };
        QCOMPARE(Texts(screen.conversationShown(), text),
                 (std::vector<std::string>{"nine", "ten", "eleven", "twelve", "undated"}));
        QCOMPARE(MarkedDeleted(screen.webView->page()), (std::vector<std::string>{"nine", "eleven", "undated"}));
        // Deleted records only: still in time order, all marked.
        screen.toggleBack();
        screen.selectRow(0);
        QCOMPARE(Texts(screen.conversationShown(), text), (std::vector<std::string>{"nine", "eleven", "undated"}));
        QCOMPARE(MarkedDeleted(screen.webView->page()), (std::vector<std::string>{"nine", "eleven", "undated"}));
    }

    // "Export chats" keeps the chat shown as a page with a PDF beside it: the page holds every
    // message once, the deleted ones marked; the PDF has as many pages as the page takes on A4
    // and its text; the result says where it went, with a button that opens the folder.
    void exportChatsWritesThePageAndItsPdf() {
        std::vector<std::shared_ptr<SMS>> existing, deleted;
        for (int i = 0; i < 80; ++i) {
            const std::string time = "2016-05-" + std::string(i / 24 < 9 ? "0" : "") + std::to_string(1 + i / 24) + " " +
                                     std::string(i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":00:00";
            const std::string text = "message " + std::to_string(i);
            (i % 7 == 3 ? deleted : existing).push_back(ReceivedSms(text.c_str(), time.c_str()));
        }
        record.SMSContent.replace(existing);
        record.DeletedSMS.replace(deleted);
        QTemporaryDir out;
        ScreenHost h = host();
        h.chooseChatFolder = [&] { return out.path(); };
        SMSViewController screen(h);
        screen.toggleChanged();
        screen.selectRow(0);
        QVERIFY(screen.chatExport.button->isVisible() || !screen.isVisible());
        screen.chatExport.pdf->setChecked(true);
        screen.chatExport.button->menu()->findChild<QAction*>(QStringLiteral("exportShownChat"))->trigger();
        // It runs off the main thread: the result comes once it has ended.
        QVERIFY(WaitFor([&] { return screen.chatExport.result != nullptr; }, 120000));
        const QString page = QDir(out.path()).filePath(QStringLiteral("+49 170 111.html"));
        QFile html(page);
        QVERIFY2(html.open(QIODevice::ReadOnly), qPrintable(page));
        const std::string text = html.readAll().toStdString();
        for (int i = 0; i < 80; ++i) {
            const std::string bubble = ">message " + std::to_string(i) + "<";
            QVERIFY2(text.find(bubble) != std::string::npos && text.find(bubble, text.find(bubble) + 1) == std::string::npos,
                     bubble.c_str());
        }
        std::size_t marks = 0;
        for (std::size_t at = text.find(ChatExport::kDeletedMark); at != std::string::npos;
             at = text.find(ChatExport::kDeletedMark, at + 1))
            ++marks;
        QCOMPARE(marks, deleted.size());
        // The PDF: its pages, as many as the page takes on A4, and its text.
        QFile pdf(QDir(out.path()).filePath(QStringLiteral("+49 170 111.pdf")));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        const qsizetype pages = bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page ") +
                                bytes.count("/Type /Page/") + bytes.count("/Type /Page>");
        const int laidOut = ChatPrint::PageCount(text, out.path().toStdString());
        QVERIFY2(laidOut > 1, qPrintable(QString::number(laidOut)));
        QCOMPARE(pages, qsizetype(laidOut));
        // Its text: what the layout that printed it holds.
        QTextDocument document;
        document.setHtml(QString::fromStdString(text));
        QVERIFY(document.toPlainText().contains(QString::fromUtf8(ChatExport::kDeletedMark)));
        QVERIFY(document.toPlainText().contains(QStringLiteral("message 79")));
        // The result, with the folder one click away.
        QVERIFY(WaitFor([&] { return screen.chatExport.result && screen.chatExport.result->isVisible(); }, 5000));
        auto* open = screen.chatExport.result->findChild<QPushButton*>(QStringLiteral("openFolderButton"));
        QVERIFY(open);
        QCOMPARE(screen.chatExport.result->text(), QStringLiteral("1 chat(s) exported"));
        screen.chatExport.result->close();
    }

    // A chat export leaves the window free: the progress window shows while the chats are
    // written on another thread, the button waits meanwhile, and Stop ends the export before the
    // next chat, the result saying that it was stopped and how many chats were written.
    void exportChatsRunsOffTheMainThreadAndStops() {
        std::vector<std::shared_ptr<SMS>> existing;
        for (int i = 0; i < 3; ++i) {
            auto m = ReceivedSms("hello", "2016-05-01 10:00:00");
            m->setAddress(std::string("+49 170 00") + std::to_string(i));
            existing.push_back(m);
        }
        record.SMSContent.replace(existing);
        record.DeletedSMS.replace({});
        QTemporaryDir out;
        ScreenHost h = host();
        h.chooseChatFolder = [&] { return out.path(); };
        // The window's part, held back: the work runs when the test says so.
        ScreenHost::Work held;
        std::function<void()> heldDone;
        std::stop_source stop;
        h.runExport = [&](ScreenHost::Work work, std::function<void()> done) {
            held = std::move(work);
            heldDone = std::move(done);
            return stop;
        };
        SMSViewController screen(h);
        screen.toggleChanged();
        screen.chatExport.button->menu()->findChild<QAction*>(QStringLiteral("exportAllChats"))->trigger();
        // Nothing written yet, and the window answers: the progress shows, the button waits.
        QVERIFY(held);
        QVERIFY(screen.chatExport.running());
        auto* progress = screen.findChild<QProgressDialog*>(QStringLiteral("chatExportProgress"));
        QVERIFY(progress);
        QVERIFY(!screen.chatExport.button->isEnabled());
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
        // The work runs on another thread and writes every chat; its end is said on this one.
        std::thread([&] { held(stop.get_token()); }).join();
        QCOMPARE(QDir(out.path()).entryList({QStringLiteral("*.html")}, QDir::Files).size(), 3);
        heldDone();
        QVERIFY(screen.chatExport.result);
        QCOMPARE(screen.chatExport.result->text(), QStringLiteral("3 chat(s) exported"));
        QVERIFY(screen.chatExport.button->isEnabled());
        QVERIFY(!screen.chatExport.running());
        screen.chatExport.result->close();

        // Stopped before it began: nothing written, and the result says it was stopped.
        QTemporaryDir second;
        h.chooseChatFolder = [&] { return second.path(); };
        SMSViewController stopped(h);
        stopped.toggleChanged();
        stopped.chatExport.button->menu()->findChild<QAction*>(QStringLiteral("exportAllChats"))->trigger();
        auto* window = stopped.findChild<QProgressDialog*>(QStringLiteral("chatExportProgress"));
        QVERIFY(window);
        // Its Stop button, as the user presses it.
        auto* stopButton = window->findChild<QPushButton*>();
        QVERIFY(stopButton);
        QCOMPARE(stopButton->text(), QStringLiteral("Stop"));
        stopButton->click();
        QVERIFY(stop.stop_requested());
        std::thread([&] { held(stop.get_token()); }).join();
        heldDone();
        QVERIFY(QDir(second.path()).entryList({QStringLiteral("*.html")}, QDir::Files).isEmpty());
        QCOMPARE(stopped.chatExport.result->text(), QStringLiteral("The export was stopped. No chat was exported"));
        stopped.chatExport.result->close();
    }

    // A message's picture shows in its bubble as a thumbnail, made off the main thread, and a
    // click on it opens the photo viewer at that picture; a file that is no picture is named,
    // and one the backup lacks gives no thumbnail. The deleted message keeps its mark. The
    // messages screen finds a message's files by its GUID, the WhatsApp screen by its time and
    // partner, as the chat database keeps its media.
    void chatShowsThumbnailsThatOpenThePhotoViewer() {
        QTemporaryDir files;
        const QString photo = QDir(files.path()).filePath(QStringLiteral("IMG_0001.JPG"));
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        QVERIFY(picture.save(photo, "JPEG"));
        const auto filesOf = [photo](const std::string& pictureKey, const std::string& otherKey) {
            return [=] {
                std::unordered_map<std::string, std::vector<AttachmentFile>> map;
                map[pictureKey] = {AttachmentFile{"IMG_0001.JPG", "image/jpeg", photo.toStdString()}};
                map[otherKey] = {AttachmentFile{"notes.pdf", "application/pdf", photo.toStdString()},
                                 AttachmentFile{"IMG_0002.HEIC", "image/heic", std::nullopt}};
                return map;
            };
        };
        const auto checkPage = [](auto& screen) {
            QVERIFY(WaitFor([&] { return screen.attachmentsRead(); }, 20000));
            const std::string page = screen.webView->page();
            QVERIFY(page.find("<img src='torvane-thumbnail:0'") != std::string::npos);
            QCOMPARE(page.find("torvane-thumbnail:1"), std::string::npos);
            QVERIFY(page.find("<i>notes.pdf</i>") != std::string::npos);
            QVERIFY(page.find("<i>IMG_0002.HEIC</i>") != std::string::npos);
            QVERIFY(page.find("look") < page.find("torvane-thumbnail:0"));
            QCOMPARE(MarkedDeleted(page), (std::vector<std::string>{"recovered one"}));
            QCOMPARE(screen.chatPictures().size(), std::size_t{1});
            // The thumbnail arrives from the loader's thread and takes its place on the page.
            QVERIFY(WaitFor([&] {
                const QVariant shown = screen.webView->document()->resource(
                    QTextDocument::ImageResource, QUrl(QStringLiteral("torvane-thumbnail:0")));
                const QImage image = shown.value<QImage>();
                return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 2).blue() > 150;
            }, 20000));
            // A click on it opens the viewer at the picture.
            emit screen.webView->anchorClicked(QUrl(QStringLiteral("torvane-photo:0")));
            QVERIFY(screen.photoViewer());
            QCOMPARE(screen.photoViewer()->current(), 0);
            QVERIFY(WaitFor([&] { return screen.photoViewer()->pictureShown(); }, 20000));
            screen.photoViewer()->close();
        };
        {
            auto withPhoto = ReceivedSms("look", "2016-05-01 10:00:00");
            withPhoto->setGUID(std::string("G-PHOTO"));
            auto recovered = ReceivedSms("recovered one", "2016-05-01 11:00:00");
            recovered->setGUID(std::string("G-FILES"));
            record.SMSContent.replace({withPhoto});
            record.DeletedSMS.replace({recovered});
            ScreenHost h = host();
            h.messageFiles = filesOf("G-PHOTO", "G-FILES");
            SMSViewController screen(h);
            screen.resize(900, 600);
            screen.show();
            screen.toggleChanged();
            screen.selectRow(0);
            checkPage(screen);
        }
        {
            record.WhatsAppContent.replace({Wa("anna@s", "look", "2016-05-01 10:00:00")});
            record.DeletedWhatsApp.replace({Wa("anna@s", "recovered one", "2016-05-01 11:00:00")});
            ScreenHost h = host();
            h.whatsAppFiles = filesOf(ChatAttachments::WhatsAppKey(std::string("2016-05-01 10:00:00"), std::string("anna@s")),
                                      ChatAttachments::WhatsAppKey(std::string("2016-05-01 11:00:00"), std::string("anna@s")));
            WhatsAppViewController screen(h);
            screen.resize(900, 600);
            static_cast<QWidget&>(screen).show();
            screen.toggleChanged();
            screen.selectRow(0);
            checkPage(screen);
        }
    }

    // A chat longer than a block opens on its newest block; the control above the page loads
    // the next older block and names how many older messages there are, the other one the
    // newer block back: every message of the chat is reached, the deleted ones marked.
    void everyMessageOfALongChatIsReached() {
        LanguageConfig::sharedObject().setText(LanguageKey::ChatPageOlderMessages, std::string("{0} older"));
        LanguageConfig::sharedObject().setText(LanguageKey::ChatPageNewerMessages, std::string("{0} newer"));
        constexpr int kCount = 11;
        std::vector<std::shared_ptr<SMS>> sms[2];
        std::vector<std::shared_ptr<WhatsApp>> whatsApp[2];
        for (int i = 0; i < kCount; ++i) {
            const std::string text = "m" + std::to_string(i);
            const std::string time = "2016-05-01 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
            // Every third message was deleted.
            sms[i % 3 == 0].push_back(ReceivedSms(text.c_str(), time.c_str()));
            whatsApp[i % 3 == 0].push_back(Wa("anna@s", text.c_str(), time.c_str()));
        }
        record.SMSContent.replace(sms[0]);
        record.DeletedSMS.replace(sms[1]);
        record.WhatsAppContent.replace(whatsApp[0]);
        record.DeletedWhatsApp.replace(whatsApp[1]);
        SMSViewController messages(host());
        WhatsAppViewController chats(host());
        const struct {
            ChatView* view;
            std::function<void()> open;
        } screens[] = {
            {messages.chatView, [&] { messages.toggleChanged(); messages.selectRow(0); }},
            {chats.chatView, [&] { chats.toggleChanged(); chats.selectRow(0); }},
        };
        const struct {
            void (ChatView::*step)();
            std::vector<int> drawn;
            int older;
            int newer;
        } walk[] = {
            {nullptr, Range(7, 10), 7, 0},       {&ChatView::older, Range(3, 6), 3, 4},
            {&ChatView::older, Range(0, 2), 0, 8}, {&ChatView::older, Range(0, 2), 0, 8},
            {&ChatView::newer, Range(3, 6), 3, 4}, {&ChatView::newer, Range(7, 10), 7, 0},
        };
        for (const auto& screen : screens) {
            screen.view->blockSize = 4;
            screen.open();
            for (const auto& at : walk) {
                if (at.step == &ChatView::older) screen.view->olderButton->click();
                if (at.step == &ChatView::newer) screen.view->newerButton->click();
                const std::string page = screen.view->page->page();
                QCOMPARE(Drawn(page, kCount), at.drawn);
                std::vector<std::string> deleted;
                for (int i : at.drawn)
                    if (i % 3 == 0) deleted.push_back("m" + std::to_string(i));
                QCOMPARE(MarkedDeleted(page), deleted);
                QCOMPARE(screen.view->olderButton->isVisibleTo(screen.view), at.older > 0);
                QCOMPARE(screen.view->newerButton->isVisibleTo(screen.view), at.newer > 0);
                if (at.older) QCOMPARE(screen.view->olderButton->text(), QStringLiteral("%1 older").arg(at.older));
                if (at.newer) QCOMPARE(screen.view->newerButton->text(), QStringLiteral("%1 newer").arg(at.newer));
            }
        }
    }

    void aDeletedWhatsAppChatRunsInTimeOrder() {
        record.WhatsAppContent.replace({Wa("anna@s", "hello", "2016-05-01 09:00:00"),
                                        Wa("anna@s", "later", "2016-05-01 11:00:00")});
        record.DeletedWhatsApp.replace({Wa("anna@s", "third", "2016-05-01 10:02:00"),
                                        Wa("anna@s", "first", "2016-05-01 10:00:00"),
                                        Wa("anna@s", "second", "2016-05-01 10:01:00")});
        WhatsAppViewController screen(host());
        const auto text = [](const WhatsApp& m) { return m.zText(); };
        screen.toggleBack();
        QCOMPARE(screen.shown().rows.size(), std::size_t{1});
        screen.selectRow(0);
        QCOMPARE(Texts(screen.conversationShown(), text), (std::vector<std::string>{"first", "second", "third"}));
        QCOMPARE(MarkedDeleted(screen.webView->page()), (std::vector<std::string>{"first", "second", "third"}));
        // With the existing messages: one chat, in time order, the deleted ones marked.
        screen.toggleChanged();
        screen.selectRow(0);
        QCOMPARE(Texts(screen.conversationShown(), text),
                 (std::vector<std::string>{"hello", "first", "second", "third", "later"}));
        QCOMPARE(MarkedDeleted(screen.webView->page()), (std::vector<std::string>{"first", "second", "third"}));
        // The count line counts messages: 3 of 3 deleted and 2 of 2 existing, in one chat.
        QCOMPARE(screen.caption->text(), QStringLiteral("3 of 3 deleted, 2 of 2 existing messages"));
    }

    // Today's stores know a contact by a linked id ("…@lid") beside its number's id: the chat
    // screen shows one chat per contact whichever id its messages carry, named as the session
    // of either id names it (through the app group's LID.sqlite), or by the number the linked
    // id is paired with where the session has no name; its page holds all of its messages.
    void aContactsTwoIdsMakeOneChatWithItsName() {
        constexpr const char* kShared = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
        testsupport::TempDir dir;
        testsupport::BackupBuilder backup(dir.path(), testsupport::BackupLayout::Sharded);
        {
            auto chats = backup.addDatabase(kShared, "ChatStorage.sqlite", "whatsapp-chatstorage.sql");
            const auto session = [&](const char* id, ColumnValue name) {
                chats.insert("ZWACHATSESSION", {{"ZCONTACTJID", ColumnValue(id)}, {"ZPARTNERNAME", std::move(name)},
                                                {"ZSESSIONTYPE", ColumnValue(0)}});
            };
            session("100000000000001@lid", ColumnValue("Alice Example"));
            session("491609876543@s.whatsapp.net", ColumnValue("Bob"));
            session("400000000000004@lid", ColumnValue::Null());
            chats.close();
            testsupport::FixtureDatabase pairs(backup.pathFor(kShared, "LID.sqlite"));
            pairs.exec("CREATE TABLE ZWAPHONENUMBERLIDPAIR (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
                       "ZTIMESTAMP TIMESTAMP, ZLID VARCHAR, ZPHONENUMBER VARCHAR)");
            pairs.insert("ZWAPHONENUMBERLIDPAIR", {{"ZLID", ColumnValue("100000000000001")},
                                                   {"ZPHONENUMBER", ColumnValue("14155550100")}});
            pairs.insert("ZWAPHONENUMBERLIDPAIR", {{"ZLID", ColumnValue("400000000000004")},
                                                   {"ZPHONENUMBER", ColumnValue("4917055500004")}});
            pairs.close();
        }
        BrimleyAppDelegate state;
        state.BACKUP_DIRECTORY.set(dir.path().string());
        state.WHATSAPP_DATABASE.set(testsupport::BackupBuilder::BackupName(kShared, "ChatStorage.sqlite"));
        const auto sent = [](const char* to, const char* text, const char* date) {
            auto m = std::make_shared<WhatsApp>();
            m->setToMsgID(std::string(to));
            m->setZText(std::string(text));
            m->setMessageDate(std::string(date));
            m->setIsSent(true);
            return m;
        };
        state.WhatsAppContent.replace({Wa("14155550100@s.whatsapp.net", "Hi", "2024-05-01 10:00:00"),
                                       sent("14155550100@s.whatsapp.net", "Hi Alice", "2024-05-01 10:01:00"),
                                       Wa("100000000000001@lid", "by her linked id", "2024-05-01 10:02:00"),
                                       Wa("491609876543@s.whatsapp.net", "from Bob", "2024-05-01 10:03:00"),
                                       Wa("400000000000004@lid", "from Carl", "2024-05-01 10:04:00"),
                                       Wa("4917055500004@s.whatsapp.net", "Carl again", "2024-05-01 10:05:00")});
        state.DeletedWhatsApp.replace({Wa("100000000000001@lid", "deleted one", "2024-05-01 10:06:00")});
        ScreenHost h;
        h.record = &state;
        h.clearSearchField = [] {};
        WhatsAppViewController screen(h);
        screen.toggleChanged();
        const auto text = [](const WhatsApp& m) { return m.zText(); };
        std::map<std::string, std::vector<std::string>> chats;
        for (std::size_t row = 0; row < screen.shown().rows.size(); ++row) {
            screen.selectRow(row);
            chats[screen.shown().rows[row].record->ContactName().value_or("")] = Texts(screen.conversationShown(), text);
        }
        const std::map<std::string, std::vector<std::string>> expected = {
            {"Alice Example", {"Hi", "Hi Alice", "by her linked id", "deleted one"}},
            {"Bob", {"from Bob"}},
            {"+4917055500004", {"from Carl", "Carl again"}},
        };
        QCOMPARE(chats, expected);
    }

    // A group chat's page: each received message says which member wrote it.
    void receivedGroupMessagesNameTheirMember() {
        const auto message = [](const char* from, const char* text, const char* sender, bool sent) {
            auto m = std::make_shared<WhatsApp>();
            m->setFromMsgID(std::string(from));
            m->setZText(std::string(text));
            m->setMessageDate(std::string("2024-05-01 14:01:00"));
            m->setIsSent(sent);
            if (sender) m->setSenderName(std::string(sender));
            return m;
        };
        const char* group = "491701234567-1700000000@g.us";
        const std::string page = ChatPages::WhatsAppConversation(
            {message(group, "from Ben", "Benny <b>", false), message(group, "from me", nullptr, true),
             message("491701234567@s.whatsapp.net", "just us", nullptr, false)},
            "/nowhere/bg.jpg", {0, 0, 0});
        QVERIFY(page.find("<div class='chatleft'>Benny &lt;b&gt;: from Ben") != std::string::npos);
        QVERIFY(page.find("<div class='chatright'>from me") != std::string::npos);
        QVERIFY(page.find("<div class='chatleft'>just us") != std::string::npos);
    }
};

TORVANE_UI_TEST(ChatPagesTest)
#include "ChatPagesTest.moc"
