#include "app/Application.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <exception>
#include <filesystem>

#include "app/AppState.h"
#include "app/MainForm.h"
#include "app/Prompts.h"
#include "app/QtText.h"
#include "app/Termination.h"

namespace tarvo {

TarvoApplication::TarvoApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Tarvo"));
    setApplicationDisplayName(QStringLiteral("Tarvo"));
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

int RunTarvo(int argc, char** argv) {
    TarvoApplication app(argc, argv);
    AppFolders folders;
    folders.programFolder = QStringToPath(QCoreApplication::applicationDirPath());
    std::error_code ec;
    folders.startFolder = std::filesystem::current_path(ec);
    if (ec)
        folders.startFolder = folders.programFolder;

    // Watch for termination requests before the window exists: one that comes during start-up
    // waits in the event queue and closes the window normally once the loop runs.
    TerminationWatcher watcher;
    AppState state(folders);
    TTarvoForm form(state);
    form.show();

    QObject::connect(&watcher, &TerminationWatcher::terminationRequested, &form,
                     [&form] { form.TerminationRequested(); });
    // The desktop session is ending: close as usual so nothing is lost.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.TerminationRequested(); });
    return app.exec();
}

}  // namespace tarvo
