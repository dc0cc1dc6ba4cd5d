#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <memory>

class QTranslator;

namespace tarvo {

// The application object: an error that escapes an event handler is shown in the standard
// error box and the program goes on with the next event.
class TarvoApplication : public QApplication {
  public:
    TarvoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Qt's own texts (dialog buttons, the folder chooser, input boxes) from the catalogues in the
// folder: in the locale's language when Qt has them, else in Traditional Chinese like the rest of
// the program. The translator stays installed while the returned object lives; nullptr when
// neither catalogue could be loaded.
std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale, const QString& folder);

// How the program was asked to start: "--user-data-folder" (the desktop menu's launcher) keeps the
// lists and the "data" tree in the per-user data folder instead of the current folder.
inline constexpr const char* kUserDataFolderOption = "--user-data-folder";

// The exit status of a start refused because another program holds the start folder.
inline constexpr int kAlreadyRunningStatus = 3;
// The exit status of a start refused because the start folder could not be locked at all.
inline constexpr int kCannotLockStatus = 4;

// The process entry: the main window in the executable's folder and the current folder,
// the message loop, and the normal close on a termination request. A second start in a start
// folder that a running program holds touches no file there and ends with kAlreadyRunningStatus;
// one in a folder that cannot be locked (not even through the user's run-time folder) ends the
// same way with kCannotLockStatus.
int RunTarvo(int argc, char** argv);

}  // namespace tarvo
