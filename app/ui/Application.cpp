#include "app/ui/Application.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSessionManager>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "app/AppState.h"
#include "app/ui/MainForm.h"
#include "app/ui/Termination.h"
#include "base/FolderLock.h"
#include "base/RuntimeFolder.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

TarvoApplication::TarvoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarvo"));
    setApplicationDisplayName(QStringLiteral("Tarvo"));
    // Lets the desktop match the windows with the menu entry (and so with its icon).
    setDesktopFileName(QStringLiteral(TARVO_APP_ID));
    setQuitOnLastWindowClosed(true);
}

bool TarvoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        UiPrompts().Error(nullptr, FromBig5(e.what()));
    } catch (...) {
        UiPrompts().Error(nullptr, QStringLiteral("Unknown error"));
    }
    return false;
}

std::unique_ptr<QTranslator> InstallQtTranslations(const QLocale& locale, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        !translator->load(QStringLiteral("qtbase_zh_TW"), folder))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

namespace {

// The start folder: the current folder, or the per-user data folder (created when missing) when
// the program was started with the user-data option. Falls back to the program folder when the
// current folder cannot be had.
std::filesystem::path ChooseStartFolder(const AppFolders& folders) {
    std::error_code ec;
    if (QCoreApplication::arguments().contains(QLatin1String(kUserDataFolderOption))) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (!data.isEmpty()) {
            const std::filesystem::path folder = QStringToPath(data);
            std::filesystem::create_directories(folder, ec);
            if (std::filesystem::is_directory(folder, ec))
                return folder;
        }
    }
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? folders.programFolder : current;
}

// Brings the window forward (out of the tray too) whenever a second start of this user
// connects to the socket (in the user's run-time folder, which nobody else can enter; the peer's
// credentials are checked all the same). Called by the holder of the start folder's lock only,
// so a socket file there is a killed program's and is replaced.
void ListenForSecondStarts(QLocalServer& server, TTarvoForm& form,
                           const std::filesystem::path& socketPath) {
    if (socketPath.empty())
        return;  // no run-time folder: the window just stays where it is
    const QString name = PathToQString(socketPath);
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name))
        return;
    QObject::connect(&server, &QLocalServer::newConnection, &form, [&server, &form] {
        bool asked = false;
        while (QLocalSocket* connection = server.nextPendingConnection()) {
            asked = asked || PeerIsThisUser(static_cast<int>(connection->socketDescriptor()));
            connection->abort();
            connection->deleteLater();
        }
        if (!asked)
            return;
        form.showNormal();
        form.raise();
        form.activateWindow();
        if (QSystemTrayIcon* tray = form.TrayIcon())
            tray->hide();
    });
}

// Asks the running program to bring its window forward; nothing happens when it cannot.
void AskRunningWindowForward(const std::filesystem::path& socketPath) {
    if (socketPath.empty())
        return;
    QLocalSocket socket;
    socket.connectToServer(PathToQString(socketPath));
    if (socket.waitForConnected(1000))
        socket.disconnectFromServer();
}

void SayOnStandardError(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// The message box of a refused start, after the refusal was said on standard error; the program
// then ends without having read or written anything in the start folder. A termination request
// while the box is shown ends the process the same way.
int ShowRefusal(const QString& text, int status) {
    TerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested,
                     [status] { std::_Exit(status); });
    UiPrompts().Message(nullptr, QStringLiteral("警告"), text);
    return status;
}

// Another program holds the start folder: it is asked to bring its window forward.
int RefuseSecondStart(const std::filesystem::path& startFolder,
                      const std::filesystem::path& socketPath) {
    const QString folder = PathToQString(startFolder);
    SayOnStandardError(QStringLiteral("Tarvo is already running in %1").arg(folder));
    AskRunningWindowForward(socketPath);
    return ShowRefusal(QStringLiteral("Tarvo 已經在這個資料夾執行中：\n") + folder,
                       kAlreadyRunningStatus);
}

// No lock could be had, neither in the start folder nor in the user's run-time folder: running
// unlocked could let a second program work in the same folder.
int RefuseUnlockableStart(const std::filesystem::path& startFolder) {
    const QString folder = PathToQString(startFolder);
    SayOnStandardError(
        QStringLiteral("Tarvo cannot lock %1: the lock file can be made neither there nor in "
                       "the run-time folder of the user (XDG_RUNTIME_DIR)")
            .arg(folder));
    return ShowRefusal(QStringLiteral("Tarvo 無法鎖定這個資料夾（資料夾內與使用者的執行期資料夾都"
                                      "無法建立鎖定檔），所以不啟動：\n") +
                           folder,
                       kCannotLockStatus);
}

}  // namespace

int RunTarvo(int argc, char** argv) {
    TarvoApplication app(argc, argv);
    const auto qtTexts = InstallQtTranslations(QLocale::system(),
                                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    AppFolders folders;
    folders.programFolder = QStringToPath(QCoreApplication::applicationDirPath());
    folders.startFolder = ChooseStartFolder(folders);

    // One program per start folder, held for the whole run: a second one would remove the first
    // one's temporary files at start-up, overwrite its lists at exit and download into the same
    // folders. A folder where no lock file can be made (read-only) is locked through the user's
    // run-time folder; without either the program does not start.
    const std::optional<std::filesystem::path> runtime = UserRuntimeFolder();
    const std::filesystem::path socketPath =
        runtime ? ForwardSocketPath(*runtime, folders.startFolder) : std::filesystem::path();
    const FolderLock lock(folders.startFolder, runtime);
    if (lock.Refused())
        return RefuseSecondStart(folders.startFolder, socketPath);
    if (lock.GetState() != FolderLock::State::Held)
        return RefuseUnlockableStart(folders.startFolder);

    // Watch for termination requests before the window exists: one that comes during start-up
    // waits in the event queue and closes the window normally once the loop runs.
    TerminationWatcher watcher;
    AppState state(folders);
    TTarvoForm form(state);
    form.show();
    QLocalServer secondStarts;
    ListenForSecondStarts(secondStarts, form, socketPath);

    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &form,
                     [&form] { form.TerminationRequested(); });
    // The desktop session is ending: close as usual so nothing is lost.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.TerminationRequested(); });
    return app.exec();
}

}  // namespace tarvo
