#include "app/ui/Tray.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/ui/Controls.h"

namespace tarvo {

Tray::Tray(QMainWindow* window, const IconLists& icons)
    : QObject(window), window_(window), icons_(icons) {
    tray_ = new QSystemTrayIcon(window);
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("PopupMenuTray"));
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
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                window_->showNormal();
                window_->activateWindow();
                tray_->hide();
            });
}

void Tray::SetIdleIcon() {
    if (!icons_.status.empty())
        tray_->setIcon(icons_.status[0]);
}

void Tray::SetDownloadingIcon() {
    if (icons_.status.size() > 1)
        tray_->setIcon(icons_.status[1]);
}

void Tray::SetToolTip(const QString& text) {
    tray_->setToolTip(text);
}

void Tray::Hide() {
    tray_->hide();
}

void Tray::WindowMinimised(bool toTray) {
    if (!toTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!tray_->isVisible())
        tray_->show();
    QMetaObject::invokeMethod(
        window_, [this] { window_->hide(); }, Qt::QueuedConnection);
}

}  // namespace tarvo
