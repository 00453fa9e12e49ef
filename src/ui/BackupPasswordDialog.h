#pragma once

#include "common/UnlockResult.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

class BrimleyAppDelegate;
class MainMenu;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class UnlockedBackup;

// Asks for the password of an encrypted backup, in a small dialog with a masked field, and
// unlocks the backup on a thread of its own ("Unlocking the backup…" with a Cancel, the window
// responsive meanwhile). Enter unlocks; a wrong password is said in plain words and asked for
// again; Cancel (or Escape) closes the dialog at once and stops the unlocking, whose result is
// dropped. The dialog deletes itself once closed and its thread has ended.
class BackupPasswordDialog : public QDialog {
    Q_OBJECT

public:
    using Unlocked = std::function<void(std::shared_ptr<UnlockedBackup>)>;

    BackupPasswordDialog(QWidget* parent, std::string backupFolder, std::string workingBase,
                         BrimleyAppDelegate* record, Unlocked unlocked, std::function<void()> cancelled);
    ~BackupPasswordDialog() override;

    // The window's hook before a scan of the chosen backup folder: when it is encrypted and not
    // yet unlocked, opens the dialog and answers true; `next` runs once it is unlocked (the
    // unlocked backup kept by the core), `cancelled` after a Cancel. False: nothing to ask.
    static bool askIfLocked(MainMenu& window, QWidget* parent, std::function<void()> next,
                            std::function<void()> cancelled);

    // For tests: the parts of the dialog.
    QLineEdit* passwordField() const { return password_; }
    QPushButton* unlockButton() const { return unlock_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* messageLabel() const { return message_; }
    bool unlocking() const { return worker_.joinable() && !finished_; }

protected:
    void reject() override;
    // Enter unlocks: while the keys are derived it does nothing, and it never presses Cancel
    // (only Cancel itself or Escape cancel).
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Main thread: what the unlocking thread ended with.
    void takeOutcome();

private:
    void startUnlocking();
    void showAsking(const QString& message);
    void finishedWith(UnlockResult<UnlockedBackup> outcome);

    const std::string backupFolder_;
    const std::string workingBase_;
    BrimleyAppDelegate* record_;
    Unlocked unlocked_;
    std::function<void()> cancelled_;

    QLabel* prompt_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* busy_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* unlock_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool closedByCancel_ = false;
    bool finished_ = false;
    // What the unlocking thread ended with, handed to the main thread under the lock (the
    // queued call that tells the main thread carries nothing itself).
    std::mutex outcomeMutex_;
    std::optional<UnlockResult<UnlockedBackup>> outcome_;
    std::jthread worker_;
};
