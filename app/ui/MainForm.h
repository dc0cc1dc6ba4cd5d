#pragma once

#include <QColor>
#include <QIcon>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/ui/Commands.h"
#include "app/ui/Controls.h"
#include "app/ui/DownloadReports.h"
#include "ui/GuiQueue.h"
#include "web/RequestSetup.h"

class QSystemTrayIcon;
class TThumbListForm;
class TFavoriteAddDlg;
class TFavPicSelDlg;
class TSiteCheckForm;

namespace tarvo {
class AlbumListView;
class DownloadPanel;
class FavoritesMenuView;
class FormDownloadEnvironment;
class HistoryMenuView;
class LogView;
class Menus;
class Notices;
class Pages;
class Prompts;
class ProxyPage;
class QueuePage;
class SpeedPage;
class TopRow;
class Tray;
}  // namespace tarvo

// The main window: composed of its parts (the top rows, the log, the album list, the tab pages,
// the download panel, the notices, the tray and the menus) and the commands that work on them;
// it keeps the start-up and shut-down order and wires the parts, the commands and the favorites
// windows to each other.
class TTarvoForm : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kVersion = "0.8.5.e";

    // A window with a program state of its own, made from the folders.
    explicit TTarvoForm(const tarvo::AppFolders& folders, QWidget* parent = nullptr);
    // A window on a program state that outlives it.
    explicit TTarvoForm(tarvo::AppState& state, QWidget* parent = nullptr);
    ~TTarvoForm() override;

    tarvo::AppState& State() { return state_; }

    // ---- the boxes, the log and the menus (Big5 texts)
    std::string AccountText() const;
    void SetAccountText(const std::string& account);
    std::string AlbumText() const;
    // Shows the account's cached album list, as a history-menu entry does.
    void LoadAccount(const std::string& account);
    void LogLine(const std::string& line);
    void LogLines(const std::vector<std::string>& lines);
    void SetStatus(const std::string& text);
    void AddAccountToHistoryMenu(const std::string& account);
    void RemoveAccountFromHistoryMenu(const std::string& account);
    void RebuildFavoritesMenu();

    // ---- log and message surfaces
    void Log(const QString& line);
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Shows the notice in the hint memo with the colour fade; returns when it has ended.
    void ShowNotice(const QString& text);
    void Fade(QWidget* target);
    void StartBusyGauge();
    void StopBusyGauge(bool keepVisible = false);
    void BusyGaugeTick();
    void ShowPopupNotice(const QString& text, int displayMs, bool showCaption, QColor colour,
                         Qt::Alignment alignment);
    // Replaces the pop-up window (tests record the texts instead of waiting for the slides).
    void SetPopupNoticePresenter(std::function<void(const QString&)> present);
    // Hides the thread monitor and leaves both monitor modes unmarked.
    void ThreadMonitorOff();

    // The favorites manager window (a top-level window of its own).
    TThumbListForm& ThumbListForm() { return *thumbForm_; }
    // The favorites manager's first-use preparation; runs once per program run.
    void LoadFavoritesOnce();
    // The section check window on the current section ("站台設定檢查"), made when first asked
    // for; it lives as long as the main window and closing it only hides it.
    TSiteCheckForm& SiteCheckForm();
    void OpenSiteCheck();

    // ---- lists shown from the state
    void SetAlbumRows(const std::vector<tarvo::AlbumEntry>& rows);
    void AppendQueueRows(const std::vector<tarvo::QueueRow>& rows);
    // The address box's hint.
    QString AddressHintText() const;
    // Fills the account and album boxes from a pasted album address.
    void ParseAlbumAddress(const QString& pasted);

    // ---- closing
    // The normal close (refused while downloading); returns whether the window closed. The
    // program ends with it.
    bool RequestClose();
    // A termination request from the system: stop a running download, then the normal close.
    void TerminationRequested();
    // Ends the program at once without saving anything.
    void ForceClose();
    // How the program ends: quit leaves the event loop after a normal close, exitNow ends the
    // process at once (a force close). Replaceable for tests.
    void SetProcessEnd(std::function<void()> quit, std::function<void()> exitNow) {
        quit_ = std::move(quit);
        exitNow_ = std::move(exitNow);
    }
    // Scales the waits the window makes on purpose (the notice's fade and pause, the update
    // check's last pause); 1 is as designed. Tests that do not look at those waits shorten them.
    void SetPauseScale(double scale);
    // Asks the running download to stop and waits until its threads have ended (the window
    // keeps answering meanwhile). Replaceable for tests.
    void SetDownloadStopper(std::function<void()> stopAndWait) {
        stopDownload_ = std::move(stopAndWait);
    }

    // Row icon list (album and thread rows) and status icon list (tray).
    const std::vector<QIcon>& RowIcons() const { return icons_.rows; }
    int RowIconIndex(const QString& name) const { return icons_.RowIndex(name); }
    const std::vector<QIcon>& StatusIcons() const { return icons_.status; }
    const tarvo::IconLists& Icons() const { return icons_; }
    QSystemTrayIcon* TrayIcon() const;
    // Where the download threads' reports go besides the download panel.
    tarvo::FormDownloadEnvironment::Outlets DownloadOutlets();

    // Resolves a name of the res folder: the start folder's res, else the program folder's.
    std::filesystem::path ResPath(const std::string& name) const;

    // The size of the picture the board reader last put into the preview box (empty when none).
    QSize BoardPictureSize() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // start-up, in order
    void StartUp();
    void ReadStyleAndApply();
    void LoadRememberedLists();
    void ReadSettingsAndApply();
    // After the designed places are taken: the saved size and column widths, with the saved
    // place moved onto a screen.
    void ApplySavedSize();
    void SetUpTray();
    void SetInputHints();
    void BuildIconLists();
    void SetDigitsOnly();
    void ShapeNoticeMemos();
    void WriteBanner();
    void ListSiteSections();
    void BuildHistoryMenu();
    // The queue the last run left: a damaged file is logged; unfinished albums are offered.
    void ReadSavedQueue();

    // shut-down
    void SaveEverything();
    // The place to save: the size only when it was read or the window was resized, the column
    // widths only when they were read or the user resized a column.
    tarvo::WindowPlace CurrentPlace() const;
    // Edits of the section check window not yet saved: asks whether to save them first (yes, no,
    // or cancel the close); false when the close was cancelled or the edits were to be saved and
    // could not be (the window is shown again).
    bool OfferToSaveSectionEdits();
    void EndProgram();

    // the parts, placed as designed, and their wiring
    void BuildLayout();
    void ConnectHandlers();
    // The controls' designed places, taken once the style has placed them; the window may grow
    // from there: the log and the album list take the extra room, the rest keeps its place.
    void RecordDesignedPlaces();
    void FitToClientArea();
    // The favorites manager and its two dialogs get the boxes they read and their requests are
    // answered; all their connections are made here.
    void WireFavoritesWindows();
    void Guarded(const std::function<void()>& body);

    std::unique_ptr<tarvo::AppState> ownState_;
    tarvo::AppState& state_;
    tarvo::Prompts& prompts_;
    bool forceClosing_ = false;
    QSize sizeAtStart_;
    bool closingNow_ = false;
    bool requestingClose_ = false;  // the close under way is RequestClose's
    // The system asked the program to end: the close asks nothing.
    bool terminationRequested_ = false;
    std::function<void()> stopDownload_;
    std::function<void()> quit_;
    std::function<void()> exitNow_;
    // Every piece of work other threads hand to the window goes through it (the download
    // threads' reports through their own, in FormDownloadEnvironment).
    std::unique_ptr<tarvo::GuiQueue> gui_;
    std::unique_ptr<tarvo::WebReporter> reporter_;
    tarvo::IconLists icons_;
    struct DesignedPlace {
        QWidget* widget;
        QRect rect;
    };
    std::vector<DesignedPlace> designed_;

    // parts (each owns its controls; the controls' parents are the window's)
    tarvo::TopRow* top_ = nullptr;
    tarvo::LogView* log_ = nullptr;
    tarvo::AlbumListView* albums_ = nullptr;
    tarvo::Pages* pages_ = nullptr;
    tarvo::DownloadPanel* download_ = nullptr;
    tarvo::QueuePage* queuePage_ = nullptr;
    tarvo::SpeedPage* speedPage_ = nullptr;
    tarvo::ProxyPage* proxyPage_ = nullptr;
    tarvo::Notices* notices_ = nullptr;
    tarvo::Tray* tray_ = nullptr;
    tarvo::Menus* menus_ = nullptr;
    tarvo::HistoryMenuView* historyMenu_ = nullptr;
    tarvo::FavoritesMenuView* favoritesMenu_ = nullptr;
    std::unique_ptr<tarvo::FormDownloadEnvironment> downloadEnv_;

    // commands
    std::unique_ptr<tarvo::MainParts> parts_;
    std::unique_ptr<tarvo::ListReadCommands> listRead_;
    std::unique_ptr<tarvo::DownloadCommands> downloads_;
    std::unique_ptr<tarvo::BoardCommands> board_;
    std::unique_ptr<tarvo::UpdateCommand> update_;
    std::unique_ptr<tarvo::QueueCommands> queue_;
    std::unique_ptr<tarvo::FavoritesCommands> favorites_;

    // the favorites windows
    std::unique_ptr<TThumbListForm> thumbForm_;
    std::unique_ptr<TFavoriteAddDlg> favoriteAddDlg_;
    std::unique_ptr<TFavPicSelDlg> favPicSelDlg_;
    std::unique_ptr<TSiteCheckForm> siteCheckForm_;
};
