#pragma once

#include <QObject>
#include <QString>

class QMainWindow;
class QMenu;
class QSystemTrayIcon;

namespace tarvo {

struct IconLists;

// The tray icon "TrayIcon1" and its menu "PopupMenuTray": shown while the window is minimised to
// the tray (a click or the menu's "還原" restores the window), with the download's state in its
// icon and tool tip.
class Tray : public QObject {
    Q_OBJECT

  public:
    Tray(QMainWindow* window, const IconLists& icons);

    void SetIdleIcon();
    void SetDownloadingIcon();
    void SetToolTip(const QString& text);
    void Hide();
    // The window comes back from the tray (the icon's click, the menu's "還原").
    void RestoreWindow();
    // The window was minimised: to the tray when that is asked for and a tray exists.
    void WindowMinimised(bool toTray);
    QSystemTrayIcon* Icon() const { return tray_; }

  signals:
    void openPicturesRequested();
    void aboutRequested();
    void exitRequested();

  private:
    QMainWindow* window_;
    const IconLists& icons_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace tarvo
