#include "UiTestSupport.h"
#include "support/StartSignals.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

#ifndef TORVANE_WINDOW_BINARY
#error "TORVANE_WINDOW_BINARY names the desktop program"
#endif

namespace fs = std::filesystem;

// Ctrl-C from the first moment of the desktop program, before its window is up, ends it as a
// signal to the open window does: one as the close button, with status 0; two at once, with
// 128 + SIGINT. Never does the signal itself end it, and no working folder stays behind.
class StartSignalTest : public QObject {
    Q_OBJECT

private slots:
    void ctrlCAtTheStartEndsTheProgramItself_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("exitStatus");
        QTest::newRow("one Ctrl-C") << 1 << 0;
        QTest::newRow("two Ctrl-C") << 2 << 128 + SIGINT;
    }
    void ctrlCAtTheStartEndsTheProgramItself() {
        QFETCH(int, count);
        QFETCH(int, exitStatus);
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer takes a signal in its own handler and passes it on later, keeping one
        // pending signal per number: a second Ctrl-C that comes before the first was passed on
        // merges with it, and the sanitized program cannot tell two from one.
        if (count > 1) QSKIP("signals of one number merge under ThreadSanitizer");
#endif
        QTemporaryDir dir;
        const fs::path cache = fs::path(dir.path().toStdString()) / "cache";
        std::vector<std::string> env = {"XDG_CACHE_HOME=" + cache.string(),
                                        "XDG_CONFIG_HOME=" + (cache / "config").string(),
                                        "XDG_STATE_HOME=" + (cache / "state").string(),
                                        "USBMUXD_SOCKET_ADDRESS=UNIX:" + (cache / "no-usbmuxd").string(),
                                        "QT_QPA_PLATFORM=offscreen", "TORVANE_NO_ANALYTICS=1"};
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "XDG_CACHE_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_STATE_HOME" &&
                name != "USBMUXD_SOCKET_ADDRESS" && name != "QT_QPA_PLATFORM" && name != "TORVANE_NO_ANALYTICS")
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TORVANE_WINDOW_BINARY;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        QCOMPARE(spawned, 0);
        testsupport::SignalFromTheStart(pid, std::vector<int>(static_cast<std::size_t>(count), SIGINT));
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFEXITED(status), ("ended by signal " + std::to_string(WTERMSIG(status))).c_str());
        QCOMPARE(WEXITSTATUS(status), exitStatus);
        const fs::path work = cache / "torvane" / "work";
        QVERIFY(!fs::exists(work) || fs::is_empty(work));
    }
};

TORVANE_UI_TEST(StartSignalTest)
#include "StartSignalTest.moc"
