#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppFolders.h"
#include "app/History.h"
#include "app/Settings.h"
#include "download/DownloadJob.h"
#include "plugin/Plugin.h"
#include "queue/BatchQueue.h"
#include "web/AlbumInfoReader.h"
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
class DownloadThreads;
class FormDownloadEnvironment;
class Prompts;
class ShapeFrame;
}  // namespace tarvo

// The main window: account and album boxes, the log, the album list, the lower-right tab pages
// (threads, queue, range and speed, proxy), the preview and the menus.
class TTarvoForm : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr const char* kVersion = "0.8.5.e";

    explicit TTarvoForm(const tarvo::AppFolders& folders, QWidget* parent = nullptr);
    ~TTarvoForm() override;

    // ---- state other parts of the program share
    const tarvo::AppFolders& Folders() const { return folders_; }
    tarvo::AppSettings& Settings() { return settings_; }
    tarvo::TPlugin& Plugin() { return *plugin_; }
    const std::string& CurrentSection() const { return currentSection_; }
    tarvo::HistoryList& History() { return history_; }
    tarvo::HistoryMenu& HistoryMenuModel() { return historyMenu_; }
    tarvo::AlbumListCache& AlbumCache() { return albumCache_; }
    bool Downloading() const { return job_.Downloading; }
    void SetDownloading(bool on) { job_.Downloading = on; }
    tarvo::DownloadJob& Job() { return job_; }
    int BatchCounter() const { return batchCounter_; }
    bool BoardReaderMode() const { return boardMode_; }
    void SetBoardReaderMode(bool on) { boardMode_ = on; }
    int SelectedThread() const { return selectedThread_; }

    // Asks the running download to stop and waits until its threads have ended (the window
    // keeps answering meanwhile). Replaceable for tests.
    void SetDownloadStopper(std::function<void()> stopAndWait) {
        stopDownload_ = std::move(stopAndWait);
    }
    void StopDownloadAndWait();

    // ---- web access
    tarvo::CurrentProxy& Proxy() { return proxy_; }
    // Proxy, reporting and cancel flag for a read started now.
    tarvo::WebContext WebContextForReads();
    bool ReadingAlbumList() const { return readInProgress_; }
    // The album of the account and album boxes: title and picture page count.
    tarvo::AlbumInfo ReadAlbumInfo(const std::string& password);

    // ---- log and message surfaces
    void Log(const QString& line);
    void LogBig5(const std::string& line);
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

    // ---- accounts and lists
    // Records the download of an album in the history list.
    void RecordDownload(const std::string& account, const std::string& album);
    // Adds the account to the current section's history menu.
    void AddAccountToHistoryMenu(const std::string& account);
    void RemoveAccountFromHistoryMenu(const std::string& account);
    // Loads an account chosen from the history or favorites menu: its cached album list.
    void LoadAccount(const std::string& account);
    // Fills the album list from the account's cache line; false when there is none.
    bool ShowCachedAlbumList(const std::string& account);
    // Replaces the account's cache line with the album list's rows.
    void SaveAlbumListCache(const std::string& account);
    // Fills the account and album boxes from a pasted album address.
    void ParseAlbumAddress(const QString& pasted);
    QString AddressHintText() const;
    std::vector<tarvo::AlbumEntry> AlbumRows() const;
    void SetAlbumRows(const std::vector<tarvo::AlbumEntry>& rows);
    void AppendAlbumRows(const std::vector<tarvo::AlbumEntry>& rows);

    // The normal close (refused while downloading); returns whether the window closed.
    bool RequestClose();
    // A termination request from the system: stop a running download, then the normal close.
    void TerminationRequested();
    // Ends the program at once without saving anything.
    void ForceClose();

    // Row icon list (album and thread rows) and status icon list (tray).
    const std::vector<QIcon>& RowIcons() const { return rowIcons_; }
    int RowIconIndex(const QString& name) const;  // -1 when that picture was missing
    const std::vector<QIcon>& StatusIcons() const { return statusIcons_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

    // Resolves a name of the res folder: the start folder's res, else the program folder's.
    std::filesystem::path ResPath(const std::string& name) const;
    std::filesystem::path DataFolder(const char* sub) const;
    std::filesystem::path SettingsWriteFile() const { return settingsFile_.writeTo; }

    // ---- handlers (named after control and event)
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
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
    void OpenSaveFolderClick();
    void WretchOrgPicClick();
    void MultiLineClick();
    void SingleLineClick();
    void SettingsClick();
    void BitBtnApplyClick();
    void BitBtnAddClick();
    void BitBtnDelClick();
    void BitBtnRestClick();
    // batch queue and album passwords
    void N15Click();
    void N18Click();
    void BitBtnBatGOClick();
    void N16Click();
    void N17Click();
    void N29Click();
    void NExportPwdClick();
    void NImportPwdClick();
    // downloads
    void JobSetUp();
    void JobCompletion();
    void ListViewThreadListSelectItem();
    void EditLimitSpeedKeyUp();
    std::vector<tarvo::QueueRow> QueueRows() const;
    void AppendQueueRows(const std::vector<tarvo::QueueRow>& rows);
    void RemoveQueueHead();
    void ClearQueue();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // start-up, in order
    void ReadStyleAndApply();
    void ApplyControlColours(const tarvo::StyleSettings& style);
    void LoadRememberedLists();
    void CreateWorkingFolders();
    void ReadSettingsAndApply();
    void SetUpTray();
    void SetInputHints();
    void BuildIconLists();
    void SetDigitsOnly();
    void ShapeNoticeMemos();
    void WriteBanner();
    void LoadCurrentSection();
    void ListSiteSections();
    void BuildHistoryMenu();
    void LoadAlbumListCache();

    // shut-down
    void SaveEverything();
    void SaveAlbumListCacheFile();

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
    void HoverHint(const QPoint& globalPos);
    void ShowHintIn(QPlainTextEdit* memo, const QString& hint);
    QString HintOf(const QWidget* w) const;
    void SetHint(QWidget* w, const QString& hint);

    void RebuildHistoryMenu();
    QAction* AddMenuAction(QMenu* menu, const QString& caption, const char* objectName);
    // Runs a handler body; an error it does not catch is shown in the standard error box.
    void Guarded(const std::function<void()>& body);
    std::string PathText(const std::filesystem::path& p) const;

    tarvo::AppFolders folders_;
    tarvo::Prompts& prompts_;
    std::unique_ptr<tarvo::TPlugin> plugin_;
    tarvo::SettingsFileLocation settingsFile_;
    tarvo::AppSettings settings_;
    tarvo::HistoryList history_;
    tarvo::HistoryMenu historyMenu_;
    tarvo::AlbumListCache albumCache_;
    std::vector<std::string> sectionNames_;
    std::string currentSection_;
    std::string plugSwRemembered_;
    bool boardMode_ = false;
    bool favoritesMenuBuilt_ = false;
    bool noticeShowing_ = false;
    bool autoHide_ = false;
    bool forceClosing_ = false;
    bool closingNow_ = false;
    int selectedThread_ = 1;
    int busyCounter_ = 0;
    std::function<void()> stopDownload_;
    std::function<void(const QString&)> popupPresenter_;
    tarvo::DownloadJob job_;
    int batchCounter_ = 0;
    bool terminating_ = false;
    std::unique_ptr<tarvo::FormDownloadEnvironment> downloadEnv_;
    std::unique_ptr<tarvo::DownloadThreads> threads_;
    tarvo::CurrentProxy proxy_;
    std::unique_ptr<tarvo::WebReporter> reporter_;
    std::atomic<bool> readCancel_{false};
    bool readInProgress_ = false;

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
