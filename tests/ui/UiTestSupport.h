#pragma once

#include "records/SMS.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

// The window's test cases register here; main runs the one named on its command line.
using UiTestFactory = std::function<QObject*()>;
std::map<std::string, UiTestFactory>& UiTests();

struct UiTestRegistration {
    UiTestRegistration(const char* name, UiTestFactory factory) { UiTests()[name] = std::move(factory); }
};
#define TORVANE_UI_TEST(Class) \
    static UiTestRegistration registration##Class(#Class, [] { return new Class; });

// Runs `act` on the next modal message box once it shows.
void OnNextMessageBox(std::function<void(QMessageBox*)> act);
// Answers the next modal message box with the button whose text is `button` (the first button
// when empty) and keeps its text in `seen`.
void AnswerNextMessageBox(const QString& button, QString* seen = nullptr);
// Answers the next modal message box with its first button and keeps what it said: its text,
// its informative text and the texts of its buttons.
void AnswerNextMessageBoxKeeping(QStringList* said);
// Presses the key on the next modal message box and keeps its text in `seen`.
void KeyOnNextMessageBox(int key, QString* seen = nullptr);
// The test program's environment is set once, before any thread starts, and never changed
// after: a variable set while another thread reads the environment can crash that thread. The
// device multiplexer is looked for at one place of the run's own folder, and the stand-in
// backup tool (first on the PATH under the real tool's name) takes its settings from a file.
//
// Puts the simulated multiplexer listening at `socketPath` where the program looks for it
// (empty: nothing listens there).
void PointMultiplexerAt(const std::string& socketPath);
// Sets one of the stand-in backup tool's settings (SOURCE, STATUSES, LOG, HANG, ENVIRONMENT)
// for its next runs; an empty value drops it.
void SetStandIn(const std::string& name, const std::string& value);

// Runs the event loop until the condition holds or the time is up; whether it holds.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 60000);

// A received message from one sender with the given text and local time, as the chat pages and
// message lists show it.
inline std::shared_ptr<SMS> ReceivedSms(const char* text, const char* time) {
    auto m = std::make_shared<SMS>();
    m->setAddress(std::string("+49 170 111"));
    m->setMessage(std::string(text));
    m->setLocalTime(std::string(time));
    m->setType(std::string("Received from"));
    return m;
}
