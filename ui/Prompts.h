#pragma once

#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace tarvo {

// Everything the windows ask of the user or of the desktop, behind one interface so that the
// windows can be driven without modal boxes (tests put a recorder in its place).
class Prompts {
  public:
    virtual ~Prompts() = default;

    // Message box with an OK button.
    virtual void Message(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Yes/No question; true for Yes.
    virtual bool Ask(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Yes/No/Cancel question; a box closed without an answer is Cancel.
    enum class Answer { Yes, No, Cancel };
    virtual Answer AskOrCancel(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The standard error box for an error no handler dealt with.
    virtual void Error(QWidget* parent, const QString& text) = 0;
    // Folder chooser: the prompt as title, the initial folder selected (QtPrompts makes one that
    // does not exist for the dialog and removes it again unless it is chosen). nullopt when
    // cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& prompt,
                                                const QString& initialFolder) = 0;
    // Opens an address or a folder with the desktop's default handler; false when there is none
    // to take it (no web browser or file manager set up). Callers go through OpenWithDesktop,
    // which tells the user then.
    virtual bool OpenExternal(const QUrl& url) = 0;
    // A text-entry box whose typed characters are masked; nullopt when cancelled.
    virtual std::optional<QString> InputPassword(QWidget* parent, const QString& caption,
                                                 const QString& prompt) = 0;
    // The open-file dialog with one filter entry; nullopt when cancelled.
    virtual std::optional<QString> OpenFile(QWidget* parent, const QString& filter) = 0;
    // A text-entry box with a default text; nullopt when cancelled.
    virtual std::optional<QString> InputText(QWidget* parent, const QString& caption,
                                             const QString& prompt, const QString& text) = 0;
};

// The real dialogs and the desktop's handler.
class QtPrompts final : public Prompts {
  public:
    void Message(QWidget* parent, const QString& caption, const QString& text) override;
    bool Ask(QWidget* parent, const QString& caption, const QString& text) override;
    Answer AskOrCancel(QWidget* parent, const QString& caption, const QString& text) override;
    void Error(QWidget* parent, const QString& text) override;
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& prompt,
                                        const QString& initialFolder) override;
    bool OpenExternal(const QUrl& url) override;
    std::optional<QString> InputPassword(QWidget* parent, const QString& caption,
                                         const QString& prompt) override;
    std::optional<QString> OpenFile(QWidget* parent, const QString& filter) override;
    std::optional<QString> InputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& text) override;
};

}  // namespace tarvo

namespace tarvo {

// The boxes QtPrompts shows, made but not yet shown. A message captioned "警告" carries the
// warning icon, any other the information icon; a question carries the question icon and the
// buttons Yes and No (in Qt's texts of the installed translation).
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const QString& caption,
                                            const QString& text);
std::unique_ptr<QMessageBox> MakeQuestionBox(QWidget* parent, const QString& caption,
                                             const QString& text);
// The question of AskOrCancel: the buttons Yes, No and Cancel (also the Escape button).
std::unique_ptr<QMessageBox> MakeQuestionOrCancelBox(QWidget* parent, const QString& caption,
                                                     const QString& text);

// Opens the address or folder through prompts.OpenExternal. When nothing on the desktop takes it,
// a message box says so and shows the address (or the folder), and the result is false.
bool OpenWithDesktop(Prompts& prompts, QWidget* parent, const QUrl& url);

// The prompts every window uses; QtPrompts unless replaced (tests replace it before they build a
// window). The object must outlive the windows.
Prompts& UiPrompts();
void SetUiPrompts(Prompts* prompts);  // nullptr restores the real dialogs

}  // namespace tarvo
