/*
 * Runs one registered UI test case by name in a temporary folder of its own. UiTests maps case
 * names to factories. main points the XDG folders, PATH, socket address and settings file into
 * that folder, runs the named case with Qt Test and removes the folder afterwards. The helpers
 * answer modal message boxes by polling every 20 ms for the active modal widget; WaitFor polls a
 * condition while Qt keeps handling events.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

// A function-local static, so registrations made during static initialization of other files find
// the map built whatever order they run in.
std::map<std::string, UiTestFactory>& UiTests() {
    static std::map<std::string, UiTestFactory> tests;
    return tests;
}

// Runs `act` on the next modal message box once it shows.
void OnNextMessageBox(std::function<void(QMessageBox*)> act) {
    // The timer has no parent and keeps polling every 20 ms with no limit until a box shows; it
    // then deletes itself with deleteLater.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start(20);
}

void AnswerNextMessageBox(const QString& button, QString* seen) {
    OnNextMessageBox([button, seen](QMessageBox* box) {
        if (seen) *seen = box->text();
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (button.isEmpty() || b->text() == button) {
                chosen = b;
                break;
            }
        if (chosen) chosen->click();
    });
}

void AnswerNextMessageBoxKeeping(QStringList* said) {
    OnNextMessageBox([said](QMessageBox* box) {
        *said = QStringList{box->text(), box->informativeText()};
        for (QAbstractButton* b : box->buttons()) *said << b->text();
        if (!box->buttons().isEmpty()) box->buttons().front()->click();
    });
}

void KeyOnNextMessageBox(int key, QString* seen) {
    OnNextMessageBox([key, seen](QMessageBox* box) {
        // The text is taken before the key is sent, so it is kept even when the key closes the
        // box.
        if (seen) *seen = box->text();
        QTest::keyClick(box, static_cast<Qt::Key>(key));
    });
}

namespace {

std::string& RunFolder() {
    static std::string folder;
    return folder;
}

}  // namespace

void PointMultiplexerAt(const std::string& socketPath) {
    const std::filesystem::path link = std::filesystem::path(RunFolder()) / "usbmuxd";
    std::error_code error;
    // The old link is removed first because create_symlink fails on an existing path; an empty
    // socketPath leaves no link.
    std::filesystem::remove(link, error);
    if (!socketPath.empty()) std::filesystem::create_symlink(socketPath, link, error);
}

void SetStandIn(const std::string& name, const std::string& value) {
    static std::map<std::string, std::string> settings;
    // An empty value drops the name, so the file lists only names that are set, sorted by key.
    if (value.empty())
        settings.erase(name);
    else
        settings[name] = value;
    const std::filesystem::path file = std::filesystem::path(RunFolder()) / "stand-in-settings";
    const std::filesystem::path fresh = file.string() + ".new";
    {
        // The block closes the stream, flushing it before the rename.
        std::ofstream out(fresh, std::ios::trunc);
        for (const auto& [key, setting] : settings) out << key << '=' << setting << '\n';
    }
    std::error_code error;
    std::filesystem::rename(fresh, file, error);  // a tool that starts now reads all or nothing
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // A condition that already holds returns at once; qWait keeps Qt handling events between
    // checks.
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(20);
    }
    return true;
}

int main(int argc, char** argv) {
    // Each run keeps its settings, caches and data in a folder of its own.
    char base[] = "/tmp/torvane-ui-test-XXXXXX";
    if (!mkdtemp(base)) return 1;
    const std::string home = base;
    // Each variable points at a subfolder named after itself, for example XDG_CACHE_HOME becomes
    // <home>/XDG_CACHE_HOME.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        setenv(name, (home + "/" + name).c_str(), 1);
    setenv("TORVANE_NO_ANALYTICS", "1", 1);
    RunFolder() = home;
    // What the device cases use, set here once: threads read the environment from now on.
    const std::string bin = home + "/bin";
    std::filesystem::create_directories(bin);
    std::error_code linked;
    std::filesystem::create_symlink(TORVANE_STANDIN_BACKUP, bin + "/idevicebackup2", linked);
    const char* path = std::getenv("PATH");
    // bin comes first so its linked tool is found before any other; an unset or empty PATH leaves
    // bin alone.
    setenv("PATH", (bin + (path && *path ? std::string(":") + path : std::string())).c_str(), 1);
    setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + home + "/usbmuxd").c_str(), 1);
    setenv("TORVANE_STANDIN_SETTINGS", (home + "/stand-in-settings").c_str(), 1);
    setenv("TORVANE_CHILD_ENVIRONMENT", "TORVANE_STANDIN_SETTINGS", 1);
    int status = 0;
    {
        QApplication app(argc, argv);
        if (argc < 2 || !UiTests().count(argv[1])) {
            std::cerr << "Usage: test_ui CASE [Qt Test options]; cases:";
            for (const auto& [name, factory] : UiTests()) std::cerr << ' ' << name;
            std::cerr << '\n';
            return 2;
        }
        QObject* test = UiTests()[argv[1]]();
        // "test_ui WindowStatesTest -v2" becomes "test_ui -v2" for Qt Test, which reads its own
        // options after the program name.
        argv[1] = argv[0];
        status = QTest::qExec(test, argc - 1, argv + 1);
        delete test;
    }
    std::error_code error;
    // Runs after the application leaves scope; errors are ignored.
    std::filesystem::remove_all(home, error);
    return status;
}
