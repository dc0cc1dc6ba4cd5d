#include "app/ui/Application.h"

#include <unistd.h>
#include <QCryptographicHash>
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

#include "app/AppState.h"
#include "app/ui/MainForm.h"
#include "app/ui/Termination.h"
#include "base/FolderLock.h"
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

// The local socket through which a second start asks the running program of its start folder to
// bring its window forward: named after the user and the folder, in the abstract namespace (no
// socket file anywhere), and carrying no data.
QString ForwardSocketName(const std::filesystem::path& startFolder) {
    const QByteArray folder(startFolder.native().data(),
                            static_cast<qsizetype>(startFolder.native().size()));
    const QByteArray hash =
        QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("tarvo-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

// Brings the window forward (out of the tray too) whenever a second start connects.
void ListenForSecondStarts(QLocalServer& server, TTarvoForm& form,
                           const std::filesystem::path& startFolder) {
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server.listen(ForwardSocketName(startFolder)))
        return;  // the window just stays where it is
    QObject::connect(&server, &QLocalServer::newConnection, &form, [&server, &form] {
        while (QLocalSocket* connection = server.nextPendingConnection()) {
            connection->disconnectFromServer();
            connection->deleteLater();
        }
        form.showNormal();
        form.raise();
        form.activateWindow();
        if (QSystemTrayIcon* tray = form.TrayIcon())
            tray->hide();
    });
}

// Asks the running program to bring its window forward; nothing happens when it cannot.
void AskRunningWindowForward(const std::filesystem::path& startFolder) {
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(ForwardSocketName(startFolder));
    if (socket.waitForConnected(1000))
        socket.disconnectFromServer();
}

// Another program holds the start folder: says so on standard error and in a message box, and
// ends without having read or written anything there. A termination request while the box is
// shown ends the process the same way.
int RefuseSecondStart(const std::filesystem::path& startFolder) {
    const QString folder = PathToQString(startFolder);
    std::fprintf(stderr, "Tarvo is already running in %s\n", folder.toUtf8().constData());
    std::fflush(stderr);
    AskRunningWindowForward(startFolder);
    TerminationWatcher watcher;
    QObject::connect(&watcher, &TerminationWatcher::terminationRequested,
                     [] { std::_Exit(kAlreadyRunningStatus); });
    UiPrompts().Message(nullptr, QStringLiteral("警告"),
                        QStringLiteral("Tarvo 已經在這個資料夾執行中：\n") + folder);
    return kAlreadyRunningStatus;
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
    // one's temporary files at start-up and overwrite its lists at exit. A folder where no lock
    // file can be made (read-only) is started without one.
    const FolderLock lock(folders.startFolder);
    if (lock.Refused())
        return RefuseSecondStart(folders.startFolder);

    // Watch for termination requests before the window exists: one that comes during start-up
    // waits in the event queue and closes the window normally once the loop runs.
    TerminationWatcher watcher;
    AppState state(folders);
    TTarvoForm form(state);
    form.show();
    QLocalServer secondStarts;
    ListenForSecondStarts(secondStarts, form, folders.startFolder);

    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &form,
                     [&form] { form.TerminationRequested(); });
    // The desktop session is ending: close as usual so nothing is lost.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.TerminationRequested(); });
    return app.exec();
}

}  // namespace tarvo
