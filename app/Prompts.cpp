/*
 * Puts the program's questions to the user through the standard Qt dialogs and hands the answers
 * back as plain values. Dialogs that can be cancelled return an optional, which is empty on
 * cancel, so callers can tell that from an answer. UiPrompts gives out the shared instance, which
 * SetUiPrompts can replace with another implementation.
 */
#include "app/Prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace tarvo {

void QtPrompts::Message(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

bool QtPrompts::Ask(QWidget* parent, const QString& caption, const QString& text) {
    // Any result other than Yes counts as a refusal.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void QtPrompts::Error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

std::optional<QString> QtPrompts::ChooseFolder(QWidget* parent, const QString& prompt,
                                               const QString& initialFolder) {
    // A remembered folder may have been deleted or unplugged; an empty start path then leaves the
    // starting place to Qt.
    const QString start = QDir(initialFolder).exists() ? initialFolder : QString();
    const QString chosen = QFileDialog::getExistingDirectory(parent, prompt, start);
    if (chosen.isEmpty())
        return std::nullopt;
    // Qt returns forward slashes; on Windows C:/a/b becomes C:\a\b here.
    return QDir::toNativeSeparators(chosen);
}

void QtPrompts::OpenExternal(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

std::optional<QString> QtPrompts::InputPassword(QWidget* parent, const QString& caption,
                                                const QString& prompt) {
    // The text alone cannot show a cancel, since getText returns an empty string then. With ok,
    // accepting an empty password gives an empty string, and cancelling gives nullopt.
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QString> QtPrompts::InputText(QWidget* parent, const QString& caption,
                                            const QString& prompt, const QString& text) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

std::optional<QString> QtPrompts::OpenFile(QWidget* parent, const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

}  // namespace tarvo

namespace tarvo {

namespace {
Prompts* g_prompts = nullptr;
}

// The Qt implementation is created on the first call and lives until the program ends, so the
// reference stays valid. A replacement is looked up on each call.
Prompts& UiPrompts() {
    static QtPrompts real;
    return g_prompts ? *g_prompts : real;
}

// The pointer is borrowed, not owned: the object must live until another is set. Null brings the
// Qt dialogs back.
void SetUiPrompts(Prompts* prompts) {
    g_prompts = prompts;
}

}  // namespace tarvo
