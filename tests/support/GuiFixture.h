#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "app/ui/MainForm.h"
#include "favorites/ui/ThumbForm.h"
#include "support/TempDir.h"
#include "ui/Prompts.h"

namespace tarvo::test {

// Records what the windows ask instead of showing dialogs.
class RecordingPrompts : public Prompts {
  public:
    struct Shown {
        QString caption;
        QString text;
    };
    std::vector<Shown> messages;
    std::vector<QString> errors;
    std::vector<QUrl> opened;
    std::vector<QString> folderPrompts;
    std::vector<QString> folderInitials;  // the folder each chooser offered
    std::optional<QString> folderAnswer;  // nullopt: the user cancels
    bool askAnswer = true;
    Answer askOrCancelAnswer = Answer::Yes;
    std::vector<QString> passwordCaptions;
    std::optional<QString> passwordAnswer;  // nullopt: cancelled
    std::vector<QString> fileFilters;
    std::optional<QString> fileAnswer;  // nullopt: cancelled

    void Message(QWidget*, const QString& caption, const QString& text) override {
        messages.push_back({caption, text});
    }
    bool Ask(QWidget*, const QString& caption, const QString& text) override {
        messages.push_back({caption, text});
        return askAnswer;
    }
    Answer AskOrCancel(QWidget*, const QString& caption, const QString& text) override {
        messages.push_back({caption, text});
        return askOrCancelAnswer;
    }
    void Error(QWidget*, const QString& text) override { errors.push_back(text); }
    std::optional<QString> ChooseFolder(QWidget*, const QString& prompt,
                                        const QString& initial) override {
        folderPrompts.push_back(prompt);
        folderInitials.push_back(initial);
        return folderAnswer;
    }
    bool openSucceeds = true;  // false: no browser or file manager is set up
    bool OpenExternal(const QUrl& url) override {
        opened.push_back(url);
        return openSucceeds;
    }
    std::optional<QString> InputPassword(QWidget*, const QString& caption,
                                         const QString&) override {
        passwordCaptions.push_back(caption);
        return passwordAnswer;
    }
    std::optional<QString> OpenFile(QWidget*, const QString& filter) override {
        fileFilters.push_back(filter);
        return fileAnswer;
    }
    std::vector<Shown> inputs;           // caption and default text of each input box
    std::optional<QString> inputAnswer;  // nullopt: cancelled
    // Answers of the next input boxes in turn, before inputAnswer answers the rest.
    std::deque<QString> inputAnswers;
    std::optional<QString> InputText(QWidget*, const QString& caption, const QString&,
                                     const QString& text) override {
        inputs.push_back({caption, text});
        if (!inputAnswers.empty()) {
            QString answer = inputAnswers.front();
            inputAnswers.pop_front();
            return answer;
        }
        return inputAnswer;
    }
};

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Moves the pointer over the widget (at a point in its own coordinates), as a hover does.
inline void MoveMouseOver(QWidget* w, QPoint local = QPoint(3, 3)) {
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(w->mapToGlobal(local)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

// The application's top-level window of that object name (the favorites manager and its dialogs
// are windows of their own, not children of the main window); nullptr when there is none.
inline QWidget* TopLevelWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name)
            return w;
    }
    return nullptr;
}

// The entry of that caption among the pop-up menus under a widget; nullptr when there is none.
inline QAction* MenuEntry(QWidget* owner, const QString& caption) {
    for (QMenu* menu : owner->findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            if (a->text() == caption)
                return a;
        }
    }
    return nullptr;
}

// A pop-up menu as the user opens it: the entries it makes on opening are there.
inline QMenu* Opened(QMenu* menu) {
    if (menu != nullptr)
        emit menu->aboutToShow();
    return menu;
}

// A program folder with a plugin.ini and an empty start folder; the window is made on demand.
class GuiTest : public ::testing::Test {
  protected:
    static constexpr const char* kThreeSections =
        "[MAIN]\r\nTYPE=beta\r\n"
        "[alpha]\r\nUrl=http://a.example/%id%\r\nUrl_sub=http://a.example/%id%/album/%book%\r\n"
        "[beta]\r\nUrl=http://b.example/%id%\r\nUrl_sub=http://b.example/show?u=%id%&b=%book%\r\n"
        "[gamma]\r\nUrl=http://c.example/%id%\r\nUrl_sub=http://c.example/%book%\r\n";

    void SetUp() override {
        SetUiPrompts(&prompts);
        std::filesystem::create_directories(program());
        std::filesystem::create_directories(start());
        WriteFile(program() / "plugin.ini", kThreeSections);
    }
    void TearDown() override {
        form.reset();
        SetUiPrompts(nullptr);
    }

    std::filesystem::path program() const { return root.path() / "program"; }
    std::filesystem::path start() const { return root.path() / "start"; }

    TTarvoForm& Open() {
        form = std::make_unique<TTarvoForm>(AppFolders{program(), start()});
        // The program's end is recorded, not carried out: the test process goes on.
        form->SetProcessEnd([this] { ++quits; }, [this] { ++forcedExits; });
        // The notices' fade and pause take a twentieth of their time; a test that looks at
        // them sets the scale back to 1.
        form->SetPauseScale(0.05);
        return *form;
    }

    // The favorites manager, made hidden with the main window, and its controls by name.
    static TThumbListForm* Manager() {
        return static_cast<TThumbListForm*>(TopLevelWindow(QStringLiteral("ThumbListForm")));
    }
    template <typename T>
    static T* InManager(const char* name) {
        T* w = Manager()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    template <typename T>
    T* Find(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TempDir root;
    RecordingPrompts prompts;
    std::unique_ptr<TTarvoForm> form;
    int quits = 0;
    int forcedExits = 0;
};

}  // namespace tarvo::test
