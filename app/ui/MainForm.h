#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/Settings.h"
#include "image/Image.h"
#include "queue/BatchQueue.h"
#include "web/AlbumListCache.h"
#include "web/RequestSetup.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarvo {
class FormDownloadEnvironment;
class FormJobSetUpPort;
class Prompts;
class ShapeFrame;
struct ParsedAlbumAddress;
}  // namespace tarvo

// The main window: account and album boxes, the log, the album list, the lower-right tab pages
// (threads, queue, range and speed, proxy), the preview and the menus. It holds the controls and
// their handlers; the program state, the lists as data and the use cases are the core's.
class TThumbListForm;
class TFavoriteAddDlg;
class TFavPicSelDlg;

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
    // The account box.
    std::string AccountText() const;
    void SetAccountText(const std::string& account);
    // The album box.
    std::string AlbumText() const;
    // Shows the account's cached album list, as a history-menu entry does.
    void LoadAccount(const std::string& account);
    // A line in the log, a text in the status line (empty: cleared).
    void LogLine(const std::string& line);
    // Adds the lines to the log at once (Big5 texts).
    void LogLines(const std::vector<std::string>& lines);
    void SetStatus(const std::string& text);
    // The history menu of the current site section.
    void AddAccountToHistoryMenu(const std::string& account);
    void RemoveAccountFromHistoryMenu(const std::string& account);
    // The favorites menu is made anew from the favorites.
    void RebuildFavoritesMenu();

    // ---- log and message surfaces
    void Log(const QString& line);
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Shows the notice in the hint memo with the colour fade; returns when it has ended.
    void ShowNotice(const QString& text);
    // Colour fade on a memo, from the log's green to a deeper green.
    void Fade(QWidget* target);
    void StartBusyGauge();
    void StopBusyGauge(bool keepVisible = false);
    // One tick of the busy gauge's timer (every second while it runs).
    void BusyGaugeTick();
    // The pop-up notice in the lower right of the desktop; returns when it has gone.
    void ShowPopupNotice(const QString& text, int displayMs, bool showCaption, QColor colour,
                         Qt::Alignment alignment);
    // Replaces the pop-up window (tests record the texts instead of waiting for the slides).
    void SetPopupNoticePresenter(std::function<void(const QString&)> present) {
        popupPresenter_ = std::move(present);
    }
    // Hides the thread monitor and leaves both monitor modes unmarked.
    void ThreadMonitorOff();

    // The favorites manager window (a top-level window of its own).
    TThumbListForm& ThumbListForm() { return *thumbForm_; }
    // The favorites manager's first-use preparation; runs once per program run.
    void LoadFavoritesOnce();

    // ---- lists shown from the state
    // The album list (model and rows) and the batch queue (model and rows).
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
    void SetPauseScale(double scale) { pauseScale_ = scale; }
    // Asks the running download to stop and waits until its threads have ended (the window
    // keeps answering meanwhile). Replaceable for tests.
    void SetDownloadStopper(std::function<void()> stopAndWait) {
        stopDownload_ = std::move(stopAndWait);
    }

    // Row icon list (album and thread rows) and status icon list (tray).
    const std::vector<QIcon>& RowIcons() const { return rowIcons_; }
    int RowIconIndex(const QString& name) const;  // -1 when that picture was missing
    const std::vector<QIcon>& StatusIcons() const { return statusIcons_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

    // Resolves a name of the res folder: the start folder's res, else the program folder's.
    std::filesystem::path ResPath(const std::string& name) const;

    // The size of the picture the board reader last put into the preview box (empty when none).
    QSize BoardPictureSize() const { return boardPictureSize_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // ms scaled by the pause scale (SetPauseScale).
    int Paced(int ms) const { return static_cast<int>(ms * pauseScale_); }
    friend class tarvo::FormJobSetUpPort;
    friend class tarvo::FormDownloadEnvironment;

    // start-up, in order
    void StartUp();
    void ReadStyleAndApply();
    void ApplyControlColours(const tarvo::StyleSettings& style);
    void LoadRememberedLists();
    void ReadSettingsAndApply();
    void SetUpTray();
    void SetInputHints();
    void BuildIconLists();
    void SetDigitsOnly();
    void ShapeNoticeMemos();
    void WriteBanner();
    void ListSiteSections();
    void BuildHistoryMenu();

    // shut-down
    void SaveEverything();
    void EndProgram();

    // layout (one builder per area)
    void BuildLayout();
    void BuildTopRow(QWidget* central);
    void BuildAlbumList(QWidget* central);
    void BuildTabPages(QWidget* central);
    void BuildPreview(QWidget* central);
    void BuildMenus();
    void BuildPopupMenus();
    void ConnectHandlers();

    // hints
    // The hinted control placed directly on the window under the point, or nullptr.
    QWidget* HoverHintControl(const QPoint& globalPos) const;
    // Shows the owner's hint in the memo, unless the owner's hint has had its time already.
    void ShowHintIn(QPlainTextEdit* memo, const QString& hint, QWidget* owner);
    // Hides both hint memos (the hover-hint memo not while it shows a transient notice).
    void HideHints();
    // A hint has been up for its time: it goes, and stays away while the pointer is on its control.
    void HintTimeUp();
    QString HintOf(const QWidget* w) const;
    void SetHint(QWidget* w, const QString& hint);

    // ---- handlers (named after control and event)
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void OpenBoardPost();
    void ReadSelectedBoardPost();
    void ShowBoardPicture(const std::shared_ptr<tarvo::DecodedImage>& image);
    void SpeedButton6Click();
    void SpBtnFileSaveToClick();
    void CheckBox1Click();
    void ComboBoxPlugSwChange();
    void ListView1SelectItem();
    void ListView1DblClick();
    void Memo1DblClick();
    void N13Click();
    void N14Click();
    void N39Click();
    // The about box of the help menu and of the tray menu.
    void AboutClick();
    void OpenSaveFolderClick();
    void WretchOrgPicClick();
    void MultiLineClick();
    void SingleLineClick();
    void SettingsClick();
    void BitBtnApplyClick();
    void BitBtnAddClick();
    void BitBtnDelClick();
    void BitBtnRestClick();
    void N15Click();
    void N18Click();
    void BitBtnBatGOClick();
    void N16Click();
    void N17Click();
    void N29Click();
    void N19Click();
    // Replaces the log's lines by the lines of a Big5 text, in the normal colour and style.
    void ReplaceLogWithText(const std::string& text);
    void NExportPwdClick();
    void NImportPwdClick();
    void NExportHtmlClick();
    void NExportTextClick();
    void NExportDataClick();
    void NImportDataClick();
    void ListViewThreadListSelectItem();
    void EditLimitSpeedKeyUp();

    // downloads
    void JobSetUp();
    void JobCompletion();
    void StopDownloadAndWait();
    // The title shown at the end of a job.
    QString JobCaption() const;

    // lists shown from the state
    void ShowAlbumList();
    void AppendAlbumItems(const std::vector<tarvo::AlbumEntry>& rows);
    void ShowQueue();
    std::vector<std::size_t> SelectedAlbumRows() const;
    void ShowCachedAlbumList(const std::string& account);
    void RememberAddress(const QString& address, bool matched);
    // The boxes and the address list after the pasted address was parsed.
    void ApplyAlbumAddress(const QString& pasted, const tarvo::ParsedAlbumAddress& parsed);
    void RebuildHistoryMenu();
    // The account entries of one section of the history menu, made when it is about to show.
    void FillHistorySection(QMenu* sub, std::size_t section);
    void PrepareListForRead();
    // The favorites exports: the first-use load, the folder chooser, then write into the folder.
    void ExportFavorites(const std::function<void(const std::filesystem::path& folder)>& write);
    // The favorites manager and its two dialogs get the boxes they read and their requests are
    // answered; all their connections are made here.
    void WireFavoritesWindows();

    QAction* AddMenuAction(QMenu* menu, const QString& caption, const char* objectName);
    // Runs a handler body; an error it does not catch is shown in the standard error box.
    void Guarded(const std::function<void()>& body);
    tarvo::WebContext ReadContext();

    std::unique_ptr<tarvo::AppState> ownState_;
    tarvo::AppState& state_;
    tarvo::Prompts& prompts_;
    std::string plugSwRemembered_;
    std::unique_ptr<TThumbListForm> thumbForm_;
    std::unique_ptr<TFavoriteAddDlg> favoriteAddDlg_;
    std::unique_ptr<TFavPicSelDlg> favPicSelDlg_;
    bool noticeShowing_ = false;
    double pauseScale_ = 1.0;
    QTimer* hintTimer_ = nullptr;
    QWidget* hintOwner_ = nullptr;      // the control whose hint is shown
    QWidget* hintDismissed_ = nullptr;  // the control whose hint has had its time
    bool autoHide_ = false;
    bool forceClosing_ = false;
    bool closingNow_ = false;
    int busyCounter_ = 0;
    bool terminating_ = false;
    std::function<void()> stopDownload_;
    std::function<void(const QString&)> popupPresenter_;
    std::function<void()> quit_;
    std::function<void()> exitNow_;
    std::unique_ptr<tarvo::FormDownloadEnvironment> downloadEnv_;
    std::unique_ptr<tarvo::WebReporter> reporter_;
    QSize boardPictureSize_;
    bool boardPostLoading_ = false;  // a post is being read
    bool boardPostPending_ = false;  // another was chosen meanwhile

    std::vector<QIcon> rowIcons_;
    std::vector<QString> rowIconNames_;
    std::vector<QIcon> statusIcons_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QTimer busyTimer_;

    // controls (object names are the designer names)
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* LabelPage = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBoxPlugSw = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpBtnFileSaveTo = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* MemoMessage = nullptr;
    QPlainTextEdit* MemoMessageChd = nullptr;
    QPlainTextEdit* MemoThreadinfo = nullptr;
    QLabel* LabelName = nullptr;
    QLabel* LabelPics = nullptr;
    QLabel* LabelPer = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QTabWidget* PageControlMain = nullptr;
    QTreeWidget* ListViewThreadList = nullptr;
    QTreeWidget* ListViewQueue = nullptr;
    QFrame* ShapeQueue = nullptr;
    QLineEdit* EditQueueID = nullptr;
    QLineEdit* EditQueueBeg = nullptr;
    QLineEdit* EditQueueEnd = nullptr;
    QToolButton* BitBtnBatGO = nullptr;
    QLineEdit* EditLimitSpeed = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QComboBox* ComboBoxProxy = nullptr;
    QToolButton* BitBtnApply = nullptr;
    QToolButton* BitBtnAdd = nullptr;
    QToolButton* BitBtnDel = nullptr;
    QToolButton* BitBtnRest = nullptr;
    QProgressBar* CGauge1 = nullptr;
    tarvo::ShapeFrame* ShapeImageView = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    QMenu* MenuHistory = nullptr;
    QMenu* MenuFavorites = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* N19 = nullptr;
    QAction* N39 = nullptr;
    QAction* NWretchOrgPic = nullptr;
    QAction* NMultiLine = nullptr;
    QAction* NSingleLine = nullptr;
};
