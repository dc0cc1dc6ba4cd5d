#pragma once

// What the two screenshot programs share: the offscreen application as the program sets it up
// (zh_TW texts, no settings of the user's), prompts that show nothing, the program folder's
// run-time files and the grab into a PNG file.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStandardPaths>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/ui/Application.h"
#include "ui/Prompts.h"

namespace tarvo::shot {

// Dialogs are not shown: whatever the window would ask is printed and answered "no"; a file
// chooser gives fileAnswer.
class SilentPrompts : public Prompts {
  public:
    std::optional<QString> fileAnswer;

    void Message(QWidget*, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "message %s: %s\n", qPrintable(caption), qPrintable(text));
    }
    bool Ask(QWidget*, const QString& caption, const QString& text) override {
        Message(nullptr, caption, text);
        return false;
    }
    Answer AskOrCancel(QWidget*, const QString& caption, const QString& text) override {
        Message(nullptr, caption, text);
        return Answer::No;
    }
    void Error(QWidget*, const QString& text) override { Message(nullptr, "error", text); }
    std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    bool OpenExternal(const QUrl&) override { return true; }
    std::optional<QString> InputPassword(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> OpenFile(QWidget*, const QString&) override { return fileAnswer; }
    std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                     const QString&) override {
        return std::nullopt;
    }
};

// Before the application is made: the offscreen platform unless another one is asked for, and
// no settings of the user's read or written.
inline void PrepareProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}

// After it is made: its name and Qt's own texts in zh_TW, kept as long as the result lives.
inline std::unique_ptr<QTranslator> SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Tarvo"));
    return InstallQtTranslations(QLocale(QStringLiteral("zh_TW")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

// The picture's file named on the command line, against the current folder.
inline QString OutputFile(const char* argument) {
    return QDir::current().absoluteFilePath(QString::fromLocal8Bit(argument));
}

// "style.ini" and "res/" from the source tree into the program folder.
inline void CopyRunTimeFiles(const std::filesystem::path& source,
                             const std::filesystem::path& program) {
    std::filesystem::copy_file(source / "style.ini", program / "style.ini");
    std::filesystem::copy(source / "res", program / "res",
                          std::filesystem::copy_options::recursive);
}

// Grabs the window into the PNG file and says where; 1 when the file could not be written.
inline int SaveGrab(QWidget& window, const QString& output) {
    const QImage shot = window.grab().toImage();
    if (!shot.save(output, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s (%dx%d)\n", qPrintable(output), shot.width(), shot.height());
    return 0;
}

}  // namespace tarvo::shot
