#include "ui/Prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace tarvo {

namespace {

// The caller owns the box, but a parent widget deletes its children too, so the box must be
// released before its parent is destroyed.
std::unique_ptr<QMessageBox> MakeBox(QWidget* parent, QMessageBox::Icon icon,
                                     const QString& caption, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    box->setDefaultButton(defaultButton);
    return box;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& caption,
                                            const QString& text) {
    const QMessageBox::Icon icon =
        caption == QStringLiteral("警告") ? QMessageBox::Warning : QMessageBox::Information;
    return MakeBox(parent, icon, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Yes is the default button, so pressing Enter agrees.
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption,
                                             const QString& text) {
    return MakeBox(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes);
}

void QtPrompts::Message(QWidget* parent, const QString& caption, const QString& text) {
    MakeMessageBox(parent, caption, text)->exec();
}

std::unique_ptr<QMessageBox> MakeQuestionOrCancelBox(QWidget* parent, const QString& caption,
                                                     const QString& text) {
    auto box = MakeBox(parent, QMessageBox::Question, caption, text,
                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

// Anything but Yes, closing the box included, counts as no.
bool QtPrompts::Ask(QWidget* parent, const QString& caption, const QString& text) {
    return MakeQuestionBox(parent, caption, text)->exec() == QMessageBox::Yes;
}

Prompts::Answer QtPrompts::AskOrCancel(QWidget* parent, const QString& caption,
                                       const QString& text) {
    switch (MakeQuestionOrCancelBox(parent, caption, text)->exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        default:
            return Answer::Cancel;
    }
}

void QtPrompts::Error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationName(), text, QMessageBox::Ok);
}

std::optional<QString> QtPrompts::ChooseFolder(QWidget* parent, const QString& prompt,
                                               const QString& initialFolder) {
    // The dialog can only select a folder that exists: one offered that does not yet is made for
    // the dialog, and what was made goes again unless it was chosen.
    QStringList made;
    if (!initialFolder.isEmpty()) {
        // Collects the missing levels, parent first. With only "/a" present, "/a/b/c" gives
        // "/a/b", "/a/b/c". The test on up ends the walk at a root that does not exist, whose
        // parent is itself.
        for (QString f = QDir::cleanPath(initialFolder); !f.isEmpty() && !QDir(f).exists();) {
            made.prepend(f);
            const QString up = QFileInfo(f).path();
            if (up == f)
                break;
            f = up;
        }
        // After a failed mkpath the list is emptied, so the loop below removes nothing.
        if (!made.isEmpty() && !QDir().mkpath(initialFolder))
            made.clear();
    }
    const QString start = QDir(initialFolder).exists() ? initialFolder : QString();
    const QString chosen = QFileDialog::getExistingDirectory(parent, prompt, start);
    const QString kept = QDir::cleanPath(chosen);
    // Goes deepest first, since rmdir takes only empty folders. If "/a/b" is chosen in the example
    // above, "/a/b/c" is removed and the loop stops at "/a/b". The added '/' keeps "/a/bc" from
    // passing as inside "/a/b". After a cancel kept is empty, so every level is tried.
    for (auto f = made.crbegin(); f != made.crend(); ++f) {
        if (kept == *f || kept.startsWith(*f + QLatin1Char('/')))
            break;
        QDir().rmdir(*f);  // only when still empty
    }
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

bool QtPrompts::OpenExternal(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

std::optional<QString> QtPrompts::InputPassword(QWidget* parent, const QString& caption,
                                                const QString& prompt) {
    // Tells a cancelled box from an empty text that was confirmed, which is returned as an empty
    // string.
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

// The path keeps Qt's forward slashes, unlike the result of ChooseFolder.
std::optional<QString> QtPrompts::OpenFile(QWidget* parent, const QString& filter) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

}  // namespace tarvo

namespace tarvo {

bool OpenWithDesktop(Prompts& prompts, QWidget* parent, const QUrl& url) {
    if (prompts.OpenExternal(url))
        return true;
    const QString text = url.isLocalFile()
                             ? QStringLiteral("找不到可以開啟資料夾的程式，請自行開啟：\n%1")
                                   .arg(QDir::toNativeSeparators(url.toLocalFile()))
                             : QStringLiteral("找不到可以開啟網址的瀏覽器，請自行開啟：\n%1")
                                   .arg(url.toString(QUrl::None));
    // This caption also makes MakeMessageBox choose the warning icon.
    prompts.Message(parent, QStringLiteral("警告"), text);
    return false;
}

namespace {
// Not owned: whoever sets it keeps the object alive and resets it with nullptr.
Prompts* g_prompts = nullptr;
}

// A reference obtained earlier still names the former object after SetUiPrompts.
Prompts& UiPrompts() {
    static QtPrompts real;
    return g_prompts ? *g_prompts : real;
}

void SetUiPrompts(Prompts* prompts) {
    g_prompts = prompts;
}

}  // namespace tarvo
