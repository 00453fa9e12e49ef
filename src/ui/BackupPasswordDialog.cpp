/*
 * Builds the password dialog and runs its unlocking. startUnlocking hands the typed password to a
 * jthread that calls UnlockedBackup::unlock. The thread stores the outcome under outcomeMutex_ and
 * queues takeOutcome, which passes it to finishedWith on the main thread. finishedWith either
 * gives the unlocked backup to the caller's callback, asks again with a message, or, after a
 * cancel, only deletes the dialog. reject, finishedWith and the destructor share closedByCancel_
 * and finished_, so the dialog is deleted only once its thread has ended.
 */
#include "ui/BackupPasswordDialog.h"

#include "app/ApplicationCore.h"
#include "app/BackupUnlock.h"
#include "common/BackupFiles.h"
#include "config/LanguageConfig.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "ui/MainMenu.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <openssl/crypto.h>

namespace {

// When the language file has no entry, the built-in English text is used instead.
QString Text(const OptString& text, const char* fallback) {
    return QString::fromStdString(text.value_or(fallback));
}

}  // namespace

BackupPasswordDialog::BackupPasswordDialog(QWidget* parent, std::string backupFolder, std::string workingBase,
                                           BrimleyAppDelegate* record, Unlocked unlocked,
                                           std::function<void()> cancelled)
    : QDialog(parent),
      backupFolder_(std::move(backupFolder)),
      workingBase_(std::move(workingBase)),
      record_(record),
      unlocked_(std::move(unlocked)),
      cancelled_(std::move(cancelled)) {
    LanguageConfig& texts = LanguageConfig::sharedObject();
    setObjectName(QStringLiteral("BackupPasswordDialog"));
    setWindowTitle(Text(texts.BackupPasswordTitle(), "Encrypted backup"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    prompt_ = new QLabel(Text(texts.BackupPasswordPrompt(), "This backup is encrypted. Enter the password that protects it:"), this);
    prompt_->setWordWrap(true);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("backupPassword"));
    password_->setEchoMode(QLineEdit::Password);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("backupPasswordMessage"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #b00020;"));
    message_->hide();
    busy_ = new QLabel(Text(texts.BackupPasswordUnlocking(), "Unlocking the backup\u2026"), this);
    busy_->setObjectName(QStringLiteral("backupUnlocking"));
    busy_->hide();
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 0);  // no end known: it moves while the keys are derived
    progress_->setTextVisible(false);
    progress_->hide();
    unlock_ = new QPushButton(Text(texts.BackupPasswordUnlock(), "Unlock"), this);
    unlock_->setDefault(true);
    cancel_ = new QPushButton(Text(texts.CommonCancel(), "Cancel"), this);
    // Cancel never becomes the button that Enter presses, not even when the focus moves to it
    // because the field and Unlock are disabled while the keys are derived.
    cancel_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(unlock_);
    buttons->addWidget(cancel_);
    for (QWidget* part : {static_cast<QWidget*>(prompt_), static_cast<QWidget*>(password_),
                          static_cast<QWidget*>(message_), static_cast<QWidget*>(busy_),
                          static_cast<QWidget*>(progress_)})
        layout->addWidget(part);
    layout->addLayout(buttons);
    connect(unlock_, &QPushButton::clicked, this, [this] { startUnlocking(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Closing only hides the dialog. Its deletion is left to deleteLater in finishedWith and
    // reject, which wait for the unlocking thread.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(420, sizeHint().height());
}

BackupPasswordDialog::~BackupPasswordDialog() {
    // The derivation stops within milliseconds; its result is dropped.
    worker_.request_stop();
    // The join here makes sure the thread has ended before any member it touches is destroyed.
    if (worker_.joinable()) worker_.join();
}

bool BackupPasswordDialog::askIfLocked(MainMenu& window, QWidget* parent, std::function<void()> next,
                                       std::function<void()> cancelled) {
    BrimleyAppDelegate& record = window.record();
    const std::string folder = record.BACKUP_DIRECTORY.get();
    const auto details = record.deviceInfo.get();
    // A password is asked for only when the backup is known to be encrypted. An unknown encryption
    // state counts as not locked, and the scan goes on.
    if (!details || !details->knownIfEncrypted() || !details->isEncrypted()) return false;
    if (BackupFiles::sourceOf(folder)) return false;  // unlocked before
    auto* dialog = new BackupPasswordDialog(
        parent, folder, window.core().workingBase(), &record,
        [&window, next = std::move(next)](std::shared_ptr<UnlockedBackup> backup) {
            window.core().setUnlockedBackup(std::move(backup));
            if (next) next();
        },
        std::move(cancelled));
    // open() shows the dialog window-modal and returns at once. The caller therefore gets true
    // while the password is still being asked for.
    dialog->open();
    return true;
}

// The same dialog for a chosen folder, with no encryption check. `answered` gets true once the
// unlocked backup is handed to the core, and false after a cancel.
void MainMenu::unlockBackup(const std::string& folder, std::function<void(bool)> answered) {
    auto* dialog = new BackupPasswordDialog(
        this, folder, core().workingBase(), &record(),
        [this, answered](std::shared_ptr<UnlockedBackup> backup) {
            core().setUnlockedBackup(std::move(backup));
            answered(true);
        },
        [answered] { answered(false); });
    dialog->open();
}

// Puts the dialog back into asking: the field and Unlock become usable again, and `message` is
// shown only when it is not empty.
void BackupPasswordDialog::showAsking(const QString& message) {
    busy_->hide();
    progress_->hide();
    password_->show();
    password_->setEnabled(true);
    unlock_->setEnabled(true);
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    password_->setFocus();
}

void BackupPasswordDialog::startUnlocking() {
    // A second press while a thread is still deriving does nothing. A thread that has already
    // finished is joined below, before the new one starts.
    if (worker_.joinable() && !finished_) return;
    QByteArray typed = password_->text().toUtf8();
    // The field is cleared whatever happens next. An empty entry starts nothing.
    password_->clear();
    if (typed.isEmpty()) return;
    SecretBytes password(typed.constData(), static_cast<std::size_t>(typed.size()));
    // Once SecretBytes holds the bytes, the UTF-8 copy in the QByteArray is overwritten.
    OPENSSL_cleanse(typed.data(), static_cast<std::size_t>(typed.size()));
    if (worker_.joinable()) worker_.join();
    // finished_ is set to false before the thread starts, so unlocking() and reject treat the new
    // run as running.
    finished_ = false;
    message_->hide();
    password_->setEnabled(false);
    unlock_->setEnabled(false);
    busy_->show();
    progress_->show();
    // The lambda owns the password. Its stop token is the one that request_stop signals, both in
    // reject and in the destructor.
    worker_ = std::jthread([this, password = std::move(password)](std::stop_token stop) mutable {
        UnlockedBackup::Outcome outcome =
            UnlockedBackup::unlock(backupFolder_, std::move(password), workingBase_, record_, stop);
        {
            std::lock_guard lock(outcomeMutex_);
            outcome_ = std::move(outcome);
        }
        // Back on the main thread; a dialog that has gone (it waits for this thread) takes nothing.
        QMetaObject::invokeMethod(this, "takeOutcome", Qt::QueuedConnection);
    });
}

void BackupPasswordDialog::takeOutcome() {
    std::optional<UnlockResult<UnlockedBackup>> ended;
    {
        std::lock_guard lock(outcomeMutex_);
        // The swap leaves outcome_ empty, so a second queued call finds nothing and does nothing.
        ended.swap(outcome_);
    }
    if (ended) finishedWith(std::move(*ended));
}

void BackupPasswordDialog::finishedWith(UnlockResult<UnlockedBackup> outcome) {
    // This is set first. From here on, reject deletes the dialog itself instead of waiting for
    // this call.
    finished_ = true;
    if (closedByCancel_) {
        // Cancelled meanwhile: the unlocked files go with `outcome`.
        deleteLater();
        return;
    }
    if (outcome.ok()) {
        hide();
        // The dialog is hidden before the callback runs. It is then deleted later from the event
        // loop, not within the callback's own call.
        if (unlocked_) unlocked_(std::move(outcome.unlocked));
        deleteLater();
        return;
    }
    LanguageConfig& texts = LanguageConfig::sharedObject();
    switch (outcome.status.code()) {
        case Status::Code::WrongPassword:
            showAsking(Text(texts.BackupPasswordWrong(), "The password is wrong. Please enter it again."));
            return;
        case Status::Code::Cancelled:
            return;
        default:
            // Any other failure is shown together with the unlocking's own message in brackets, as
            // in "The encrypted backup cannot be opened. (…)". The password is then asked for
            // again.
            showAsking(Text(texts.BackupPasswordFailed(), "The encrypted backup cannot be opened.") + QStringLiteral(" (") +
                       QString::fromStdString(outcome.status.message()) + QStringLiteral(")"));
            return;
    }
}

void BackupPasswordDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Enter is taken in every case, so QDialog's default-button handling never sees it.
    event->accept();
    if (closedByCancel_ || !password_->isEnabled()) return;  // unlocking: Enter waits
    if (focusWidget() == cancel_)
        reject();  // the user moved to Cancel and pressed it
    else
        startUnlocking();
}

void BackupPasswordDialog::reject() {
    // This runs only once, whether it is reached through Cancel, Escape or closing the window.
    if (closedByCancel_) return;
    closedByCancel_ = true;
    // The stop comes first so that the derivation ends soon. Its outcome then reaches
    // finishedWith, which only deletes the dialog.
    worker_.request_stop();
    hide();
    if (cancelled_) cancelled_();
    // A running unlocking ends at the stop; the dialog goes after it.
    if (!worker_.joinable() || finished_) deleteLater();
}
