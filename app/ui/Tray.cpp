/*
 * Keeps the tray icon with its menu and moves the window between screen and tray. WindowMinimised
 * shows the icon and hides the window, RestoreWindow does the reverse, and the other menu entries
 * are only passed on as signals. The constructor sets no picture, so SetIdleIcon or
 * SetDownloadingIcon has to run before the icon is shown.
 */
#include "app/ui/Tray.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/ui/Controls.h"

// The program's pictures are compiled into the GUI library, which is linked statically: nothing
// else refers to them, so they are registered here by name or the linker leaves them out.
static void RegisterProgramPictures() {
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // namespace tarvo.
    Q_INIT_RESOURCE(tarvo);
}

namespace tarvo {

namespace {

// The program's icon at every size a tray host may ask for, drawn for that size.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/tarvo/icons/tarvo-%1.png").arg(side), QSize(side, side));
    return icon;
}

}  // namespace

// The icon lists are kept by reference and must outlive this object.
Tray::Tray(QMainWindow* window, const IconLists& icons)
    : QObject(window), window_(window), icons_(icons) {
    RegisterProgramPictures();
    tray_ = new QSystemTrayIcon(window);
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("PopupMenuTray"));
    connect(AddMenuAction(menu_, QStringLiteral("還原(&R)"), "NTrayRestore"), &QAction::triggered,
            this, &Tray::RestoreWindow);
    menu_->addSeparator();
    connect(AddMenuAction(menu_, QStringLiteral("開啟圖片目錄(&I)"), "NTrayOpenPictures"),
            &QAction::triggered, this, &Tray::openPicturesRequested);
    QAction* files = AddMenuAction(menu_, QStringLiteral("開啟檔案目錄(&F)"), "NTrayOpenFiles");
    files->setVisible(false);
    connect(files, &QAction::triggered, this, &Tray::openPicturesRequested);
    connect(AddMenuAction(menu_, QStringLiteral("關於.....   (&A)"), "NTrayAbout"),
            &QAction::triggered, this, &Tray::aboutRequested);
    connect(AddMenuAction(menu_, QStringLiteral("結束程式(&Z)"), "NTrayExit"), &QAction::triggered,
            this, &Tray::exitRequested);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is the plain click; other reasons, such as the request for the context
                // menu, must not bring the window back.
                if (reason == QSystemTrayIcon::Trigger)
                    RestoreWindow();
            });
}

void Tray::SetIdleIcon() {
    tray_->setIcon(ProgramIcon());
}

void Tray::SetDownloadingIcon() {
    // With fewer than two status pictures the icon stays as it was.
    if (icons_.status.size() > 1)
        tray_->setIcon(icons_.status[1]);
}

void Tray::SetToolTip(const QString& text) {
    tray_->setToolTip(text);
}

void Tray::RestoreWindow() {
    window_->showNormal();
    window_->activateWindow();
    tray_->hide();
}

void Tray::Hide() {
    tray_->hide();
}

void Tray::WindowMinimised(bool toTray) {
    // Without a tray the window stays minimised in the usual way; hidden, it would have no icon to
    // bring it back.
    if (!toTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!tray_->isVisible())
        tray_->show();
    // Queued, so that the window is hidden only after the handling of the current event has
    // returned, not in the middle of its change of state.
    QMetaObject::invokeMethod(
        window_, [this] { window_->hide(); }, Qt::QueuedConnection);
}

}  // namespace tarvo
