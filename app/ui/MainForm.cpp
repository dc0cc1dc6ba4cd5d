// The main window's start-up, shut-down and the calls the tests and the other programs make.

#include "app/ui/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <exception>

#include "app/WindowFit.h"
#include "app/ui/AlbumListView.h"
#include "app/ui/DownloadPanel.h"
#include "app/ui/LogView.h"
#include "app/ui/Menus.h"
#include "app/ui/Notices.h"
#include "app/ui/Pages.h"
#include "app/ui/TopRow.h"
#include "app/ui/Tray.h"
#include "download/DownThread.h"
#include "favorites/ui/FavPicSelForm.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "ui/ScreenAreas.h"

using namespace tarvo;

namespace {

// Log lines and status texts of requests, applied on the GUI thread in the order they were made.
class FormReporter final : public WebReporter {
  public:
    // Holds a reference to the form's pointer, not a copy of it: the reporter is made before
    // BuildLayout, and the pointer is read only when a posted status runs.
    FormReporter(GuiQueue& gui, Notices*& notices) : gui_(gui), notices_(notices) {}

    void Log(const std::string& line) override { gui_.PostLog(line); }
    void Status(const std::string& text) override {
        // The text is captured by value, because the caller's string may be gone when the GUI
        // thread gets to the task.
        gui_.Post([this, text] { notices_->SetStatus(text); });
    }

  private:
    GuiQueue& gui_;
    Notices*& notices_;
};

}  // namespace

// state_ refers to the object ownState_ holds, so ownState_ has to be initialised first; the order
// of the member declarations decides that, not the order written here.
TTarvoForm::TTarvoForm(const AppFolders& folders, QWidget* parent)
    : QMainWindow(parent),
      ownState_(std::make_unique<AppState>(folders)),
      state_(*ownState_),
      prompts_(UiPrompts()) {
    StartUp();
}

// The caller keeps ownership of the state, which must outlive the form: the destructor still calls
// into it.
TTarvoForm::TTarvoForm(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), prompts_(UiPrompts()) {
    StartUp();
}

// Both constructors end here. The order matters: the queue and the sinks come first, then the
// layout, then the objects that use its widgets, then the settings and lists, and last the
// favorites windows.
void TTarvoForm::StartUp() {
    quit_ = [] { QCoreApplication::quit(); };
    // A force close saves nothing and waits for nothing: requests still running (a list read, a
    // download's page phase) would otherwise keep an invisible process alive until they end.
    exitNow_ = [] { std::_Exit(0); };
    // Made before the sinks, the reporter and the download environment, which all send their
    // reports through it. log_ is looked up when lines are delivered, so the queue can exist
    // before the log does.
    gui_ = std::make_unique<GuiQueue>(
        [this](const std::vector<std::string>& lines) { log_->LogLines(lines); });
    // These three sinks capture the form, so the destructor has to take them back before the form
    // is gone.
    state_.Plugin().SetLogSink([this](const std::string& line) { gui_->PostLog(line); });
    state_.Favorites().SetLogSink([this](const std::string& line) { gui_->PostLog(line); });
    state_.SetSaveLogSink([this](const std::string& line) { gui_->PostLog(line); });

    reporter_ = std::make_unique<FormReporter>(*gui_, notices_);
    BuildLayout();
    // Must follow BuildLayout, because the widgets of the download panel and the top row are
    // handed over here.
    downloadEnv_ = std::make_unique<FormDownloadEnvironment>(
        this, state_.Live(), download_->ReportWidgets(top_->StartButton()), icons_,
        DownloadOutlets());
    // The rows belong to the download environment, so the download commands get a function to
    // clear them rather than the rows themselves.
    downloads_->SetClearRows([this] { downloadEnv_->ClearRows(); });
    downloads_->SetAddressSectionSwitch(
        [this](const std::string& address) { listRead_->SwitchToSectionOf(address, true); });
    ConnectHandlers();
    notices_->WatchPointer();  // hover hints see every mouse move of the application

    // The steps share one guard: an exception that leaves one of them skips the rest of this
    // block, and start-up continues with RecordDesignedPlaces.
    Guarded([this] {
        ReadStyleAndApply();
        LoadRememberedLists();
        state_.CreateWorkingFolders();
        state_.RemoveLeftoverTemporaries();
        // Comes before SetUpTray and SetInputHints, which read minimize_to_tray and file_save_to
        // from the settings.
        ReadSettingsAndApply();
        SetUpTray();
        SetInputHints();
        BuildIconLists();
        SetDigitsOnly();
        ShapeNoticeMemos();
        WriteBanner();
        // The album box pattern and the address hint below are taken from the current section, so
        // it has to be loaded before them.
        state_.LoadCurrentSection();
        top_->SetAlbumBoxPattern(state_.AlbumBoxPattern());
        if (state_.PluginIniSavedAsUtf8())
            Log(
                QStringLiteral("plugin.ini 是以 UTF-8 存檔的，不是 Big5 (950 字碼頁)："
                               "其中的中文讀來會是別的字，請以 Big5 另存。"));
        notices_->SetHint(top_->AddressBox(), AddressHintText());
        ListSiteSections();
        BuildHistoryMenu();
        state_.LoadAlbumListCache();
        ReadSavedQueue();
    });
    // Called while the window still has its size from the layout, before ApplySavedSize changes
    // it.
    RecordDesignedPlaces();
    Guarded([this] { ApplySavedSize(); });
    // Set after ApplySavedSize, since CurrentPlace compares the window with the sizeAtStart_
    // recorded there.
    state_.SetWindowSizeSource([this] { return CurrentPlace(); });
    // The state gets a reference to the environment, which therefore has to live until
    // DetachDownloads in the destructor.
    state_.AttachDownloads(*downloadEnv_);
    // The favorites manager, created hidden after the main window, with the tabs of the saved
    // session.
    thumbForm_ = std::make_unique<TThumbListForm>(state_);
    // The two favorites dialogs, created hidden after the manager.
    favoriteAddDlg_ = std::make_unique<TFavoriteAddDlg>(state_, *thumbForm_);
    favPicSelDlg_ = std::make_unique<TFavPicSelDlg>(state_);
    // Works on the manager and the add dialog made above, so it is created after them and
    // destroyed before them.
    favorites_ = std::make_unique<FavoritesCommands>(*parts_, *thumbForm_, *favoriteAddDlg_);
    WireFavoritesWindows();
    // The restored session's last tab names the label; the account box stays as it is.
    thumbForm_->ShowRestoredTab();
}

TTarvoForm::~TTarvoForm() {
    // The size source calls CurrentPlace on this form, so it is withdrawn before anything it reads
    // is taken down.
    state_.SetWindowSizeSource(nullptr);
    siteCheckForm_.reset();
    // The windows go in an order their users allow: first the commands, then the dialogs, then the
    // manager that the add dialog was built with.
    favorites_.reset();
    favoriteAddDlg_.reset();
    favPicSelDlg_.reset();
    thumbForm_.reset();
    // Threads still running (after a force close) are stopped; nothing of theirs reaches the
    // window any more.
    downloadEnv_->Detach();
    // By now the reports are cut off, so the state lets go of the downloads while nothing more is
    // handed to the window.
    state_.DetachDownloads();
    // A state passed in by the caller lives on after the form, and its sinks would otherwise still
    // call the destroyed window.
    state_.Plugin().SetLogSink({});
    state_.Favorites().SetLogSink({});
    state_.SetSaveLogSink({});
}

void TTarvoForm::Guarded(const std::function<void()>& body) {
    tarvo::Guarded(prompts_, this, body);
}

std::filesystem::path TTarvoForm::ResPath(const std::string& name) const {
    return tarvo::ResPath(state_.Folders(), name);
}

// ---- start-up ----------------------------------------------------------------------------

void TTarvoForm::ReadSavedQueue() {
    // A damaged file is only logged; the albums the read still returned go through the same
    // selection as those of an intact file.
    const SavedQueueRead read = state_.ReadSavedQueue();
    if (read.damaged) {
        log_->Log(QStringLiteral("Queue file damaged, the queue starts empty: ") +
                  PathToQString(state_.QueueFilePath()));
    }
    std::vector<QueueRow> albums = AlbumsToGoOn(read.saved);
    if (albums.empty())
        return;
    // Asked once the window is up (the event loop runs the shown window first).
    QTimer::singleShot(0, this, [this, albums = std::move(albums)] {
        // This runs from the event loop, after StartUp's guard has been left, so it needs its own.
        // The timer is tied to the form and does not fire once the form is destroyed.
        Guarded([&] { downloads_->OfferToGoOn(albums); });
    });
}

void TTarvoForm::ReadStyleAndApply() {
    const auto style = ReadStyleFile(state_.Folders().programFolder / kStyleFileName);
    // Without a readable style the widgets keep the look they were built with, and the flat tab
    // setting is not touched.
    if (!style)
        return;
    log_->ApplyColours(*style);
    top_->ApplyColours(*style);
    albums_->ApplyStyle(*style);
    download_->ApplyStyle(*style);
    state_.ChangeSettings([&](AppSettings& s) { s.UseFlatThumbTab = style->UseFlatThumbTab; });
}

void TTarvoForm::LoadRememberedLists() {
    const RememberedLists lists = state_.LoadRememberedLists();
    top_->SetRememberedAddresses(lists.addresses);
    proxyPage_->SetRemembered(lists.proxies);
}

void TTarvoForm::ReadSettingsAndApply() {
    QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // When the platform names no configuration folder, the settings are read from the program
    // folder instead.
    if (configFolder.isEmpty())
        configFolder = PathToQString(state_.Folders().programFolder);
    state_.ReadSettings(QStringToPath(configFolder));
    const AppSettings& s = state_.Settings();
    // Only a first placement: ApplySavedSize moves the window again after fitting it to the
    // screens.
    move(s.Left, s.top);
    top_->SaveSwitch()->setChecked(s.useSaveImg);
    menus_->WretchOriginals()->setChecked(s.UseGetWretchOrgPic);
    menus_->MarkTabLayout(s.MultiLine);
}

// Restores size, place and column widths. A width or height that is not saved or not usable keeps
// its current value, and a usable one is raised to the window's minimum.
void TTarvoForm::ApplySavedSize() {
    const AppSettings& s = state_.Settings();
    QSize size = this->size();
    if (s.Width && IsUsableWindowExtent(*s.Width))
        size.setWidth(std::max(*s.Width, minimumWidth()));
    if (s.Height && IsUsableWindowExtent(*s.Height))
        size.setHeight(std::max(*s.Height, minimumHeight()));
    // Fitted with the final size rather than the saved one, so the place suits the window as it
    // will really be.
    const DesktopRect fitted =
        FitOntoScreens({s.Left, s.top, size.width(), size.height()}, AvailableScreenAreas());
    // The minimum wins over the fit: with a minimum width of 800 and a fitted width of 700, the
    // window becomes 800 wide.
    resize(std::max(fitted.width, minimumWidth()), std::max(fitted.height, minimumHeight()));
    move(fitted.left, fitted.top);
    if (s.AlbumColumns) {
        if (const auto widths = ParseColumnWidths(*s.AlbumColumns))
            albums_->SetColumnWidths(*widths);
    }
    // Recorded last, so that CurrentPlace can tell a later resize from the size given here.
    sizeAtStart_ = this->size();
}

// Collects what is saved about the window. Size and column widths are filled in only when they
// were saved before or have changed since, so an untouched default is not written as if it were a
// choice.
WindowPlace TTarvoForm::CurrentPlace() const {
    const QPoint at = pos();
    // The fields are set by position, with the top coordinate before the left one.
    WindowPlace place{at.y(), at.x(), menus_->MultiLineTabs()->isChecked()};
    const AppSettings& s = state_.Settings();
    // With nothing saved and a start size of 900 by 600, a window still of that size gets neither
    // value; at 900 by 650 it gets both, the unchanged width too.
    if (s.Width || s.Height || size() != sizeAtStart_) {
        place.width = width();
        place.height = height();
    }
    if (s.AlbumColumns || albums_->ColumnsChangedByUser())
        place.albumColumns = FormatColumnWidths(albums_->ColumnWidths());
    return place;
}

void TTarvoForm::SetUpTray() {
    if (state_.Settings().minimize_to_tray)
        tray_->SetToolTip(QStringLiteral("已就緒"));
}

void TTarvoForm::SetInputHints() {
    const QString ten(10, QLatin1Char(' '));
    Notices& n = *notices_;
    n.SetHint(top_->AccountBox(), QStringLiteral("請輸入要下載的相簿帳號"));
    n.SetHint(top_->AlbumBox(), QStringLiteral("請輸入要下載的相簿代號"));
    n.SetHint(top_->PageBox(), QStringLiteral("當相簿分頁總數無法自動偵測時，需在自行在此設定"));
    n.SetHint(speedPage_->LimitBox(),
              QStringLiteral("限制全局下載速度") + ten + QStringLiteral("    (KBps. 無限制=0)"));
    n.SetHint(queuePage_->AccountBox(),
              QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿持有者ID"));
    n.SetHint(queuePage_->FirstBox(),
              QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿起始編號"));
    n.SetHint(queuePage_->LastBox(),
              QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿結束編號"));
    n.SetHint(proxyPage_->Box(), QStringLiteral("全局代理伺服器設定") + ten +
                                     QStringLiteral("   (格式：127.0.0.1:80)"));
    n.SetHint(top_->SiteSwitch(), QStringLiteral("切換相簿plugin描述檔"));
    n.SetHint(top_->SaveSwitch(), QStringLiteral("儲存檔案至本地硬碟"));
    // This hint is the save folder itself, a copy of the setting as it is now; a folder chosen
    // later needs the hint set again.
    n.SetHint(top_->SaveFolderButton(), FromBig5(state_.Settings().file_save_to));
}

void TTarvoForm::BuildIconLists() {
    // Loaded first, because the window icon and the tray's idle icon are both set from these
    // lists.
    icons_.Load(state_.Folders());
    setWindowIcon(icons_.status[0]);
    tray_->SetIdleIcon();
}

void TTarvoForm::SetDigitsOnly() {
    // The star also accepts an empty box, so its content can be deleted entirely.
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* edit : {top_->AlbumBox(), top_->PageBox(), speedPage_->LimitBox(),
                            queuePage_->FirstBox(), queuePage_->LastBox()}) {
        // The edit is the validator's parent and deletes it, so each box gets one of its own.
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
}

void TTarvoForm::ShapeNoticeMemos() {
    for (QPlainTextEdit* memo :
         {notices_->HintMemo(), notices_->ChildHintMemo(), download_->Monitor()})
        ShapeMemo(memo);
}

void TTarvoForm::WriteBanner() {
    log_->BannerLook();
    Log(QStringLiteral("Tarvo ver.%1").arg(QLatin1String(kVersion)));
}

void TTarvoForm::ListSiteSections() {
    try {
        // Caught here and not left to StartUp's guard, which would skip the history menu, the
        // cached lists and the saved queue.
        state_.ListSections();
    } catch (const std::exception& e) {
        // Without a listing there are no sections to switch to; the rest of start-up goes on.
        prompts_.Error(this, FromBig5(e.what()));
    }
    top_->SetSections(state_.SectionNames(), state_.CurrentSection());
}

void TTarvoForm::BuildHistoryMenu() {
    state_.BuildHistoryMenu();
    historyMenu_->Rebuild();
}

// ---- shut-down ---------------------------------------------------------------------------

bool TTarvoForm::RequestClose() {
    // Tells closeEvent that this function ends the program itself, so that it does not queue a
    // second EndProgram. The flag is cleared again even when the close was refused.
    requestingClose_ = true;
    const bool closed = close();
    requestingClose_ = false;
    if (!closed)
        return false;
    // A window hidden in the tray closes without the last-window rule ending the program.
    EndProgram();
    return true;
}

void TTarvoForm::EndProgram() {
    // quit_ is a replaceable function, set to the application's quit in StartUp; an empty one
    // leaves the program running.
    if (quit_)
        quit_();
}

// Decides in order: a forced close is accepted at once, a running download refuses it, then
// unsaved section edits may stop it. Only after that are the read cancelled, the data saved and
// the windows hidden.
void TTarvoForm::closeEvent(QCloseEvent* event) {
    if (forceClosing_) {
        event->accept();
        return;
    }
    if (state_.Downloading()) {
        prompts_.Message(this, QStringLiteral("警告"), QStringLiteral("請先取消下載！"));
        event->ignore();
        return;
    }
    // A close event can come again, for example while the application quits. The question, the
    // saving and the queued EndProgram belong to the first accepted close only.
    const bool first = !closingNow_;
    if (first) {
        // The window stays, and a list read goes on, when the close was cancelled or the edits
        // were to be saved and could not be.
        if (!OfferToSaveSectionEdits()) {
            event->ignore();
            return;
        }
        // Set only after the question was passed, so a cancelled close leaves the next attempt to
        // ask and save as usual.
        closingNow_ = true;
    }
    state_.ReadCancel() = true;  // a list read still waiting ends with its next tick
    if (first)
        SaveEverything();
    tray_->Hide();
    event->accept();
    // The favorites windows close with the main window: none of them keeps the program alive
    // or refuses the application's quit.
    favoriteAddDlg_->hide();
    favPicSelDlg_->hide();
    if (siteCheckForm_)
        siteCheckForm_->hide();
    thumbForm_->CloseWithProgram();
    // Closed by the window manager (or any close other than RequestClose): the program ends as
    // well, once this close has finished.
    if (first && !requestingClose_)
        QMetaObject::invokeMethod(
            this, [this] { EndProgram(); }, Qt::QueuedConnection);
}

void TTarvoForm::SaveEverything() {
    // Done before SaveAll, so that the place of a site check window still open is there to be
    // saved.
    if (siteCheckForm_ && siteCheckForm_->isVisible())
        siteCheckForm_->RememberPlace();
    // The errors are gathered into one message, one a line. They do not stop the close: closeEvent
    // goes on to accept it.
    const std::vector<std::string> errors =
        state_.SaveAll({top_->RememberedAddresses(), proxyPage_->Remembered()}, CurrentPlace());
    if (errors.empty())
        return;
    QStringList texts;
    for (const auto& e : errors)
        texts << FromBig5(e);
    prompts_.Error(this, texts.join(QLatin1Char('\n')));
}

bool TTarvoForm::OfferToSaveSectionEdits() {
    // A requested termination does not wait for an answer: the close goes on and unsaved edits are
    // not kept.
    if (terminationRequested_ || !siteCheckForm_ || !siteCheckForm_->HasEdits())
        return true;
    // Yes saves and closes, No closes without saving, Cancel keeps the program and the edits.
    const Prompts::Answer answer =
        prompts_.AskOrCancel(this, QStringLiteral("提示"),
                             QStringLiteral("站台設定檢查中 [%1] 的變更尚未儲存，要先儲存嗎？")
                                 .arg(FromBig5(siteCheckForm_->Section())));
    if (answer == Prompts::Answer::No)
        return true;
    // Saves through the same handler as the window's own button. A failure is judged not by a
    // result but by the edits that remain afterwards.
    if (answer == Prompts::Answer::Yes)
        Guarded([this] { siteCheckForm_->Button5Click(); });
    // After a successful save no edits are left and the close goes on. After Cancel or a failed
    // save they are still there, so the window is shown and the close refused.
    if (!siteCheckForm_->HasEdits())
        return true;
    siteCheckForm_->show();
    return false;
}

void TTarvoForm::ForceClose() {
    // Makes closeEvent accept without questions or saving, should a close event still arrive.
    forceClosing_ = true;
    // Whatever still runs is told to end; the process does not wait for it.
    state_.ReadCancel() = true;
    state_.Job().RequestStop();
    state_.Job().Downloading = false;
    hide();
    tray_->Hide();
    // The function set in StartUp, std::_Exit, does not return and runs no destructors. With
    // another function in its place control comes back here, with the window already hidden.
    if (exitNow_)
        exitNow_();
}

// Ends the program on an outside request: the flag silences the question about section edits, a
// running download is stopped, and the normal close then still saves everything.
void TTarvoForm::TerminationRequested() {
    terminationRequested_ = true;
    downloads_->SetTerminating();  // a finishing job starts no next queued album
    if (state_.Downloading()) {
        // A replacement for the stop, when one is set, takes the place of StopAndWait; the two do
        // not both run.
        if (stopDownload_) {
            stopDownload_();
        } else {
            downloads_->StopAndWait();
        }
    }
    // closeEvent refuses to close while this is set, so it is cleared before RequestClose even if
    // the stop left it on.
    state_.Job().Downloading = false;
    RequestClose();
}

bool TTarvoForm::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the layout is fitted to the central widget's new size, and the event is passed
    // on so the widget handles it too.
    if (watched == centralWidget() && event->type() == QEvent::Resize) {
        FitToClientArea();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TTarvoForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only the change to minimised reaches the tray, together with the setting that says whether
    // minimising goes there; restoring the window does nothing here.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        tray_->WindowMinimised(state_.Settings().minimize_to_tray);
}

// ---- what tests and the other programs call ----------------------------------------------

std::string TTarvoForm::AccountText() const {
    return top_->Account();
}
void TTarvoForm::SetAccountText(const std::string& account) {
    top_->SetAccount(account);
}
std::string TTarvoForm::AlbumText() const {
    return top_->Album();
}
void TTarvoForm::LoadAccount(const std::string& account) {
    // Besides filling the account box this shows the account's cached list without reading the
    // site, and removes "&" from the name, so "ab&c" is loaded as "abc".
    listRead_->LoadAccount(account);
}
void TTarvoForm::LogLine(const std::string& line) {
    log_->LogLine(line);
}
void TTarvoForm::LogLines(const std::vector<std::string>& lines) {
    log_->LogLines(lines);
}
void TTarvoForm::SetStatus(const std::string& text) {
    notices_->SetStatus(text);
}
void TTarvoForm::AddAccountToHistoryMenu(const std::string& account) {
    historyMenu_->AddAccount(account);
}
void TTarvoForm::RemoveAccountFromHistoryMenu(const std::string& account) {
    historyMenu_->RemoveAccount(account);
}
void TTarvoForm::RebuildFavoritesMenu() {
    favoritesMenu_->Rebuild();
}
void TTarvoForm::Log(const QString& line) {
    log_->Log(line);
}
void TTarvoForm::SetStatusText(const QString& text) {
    notices_->SetStatusText(text);
}
QString TTarvoForm::StatusText() const {
    return notices_->StatusText();
}
void TTarvoForm::ShowNotice(const QString& text) {
    notices_->ShowNotice(text);
}
void TTarvoForm::Fade(QWidget* target) {
    notices_->Fade(target);
}
void TTarvoForm::StartBusyGauge() {
    notices_->StartBusyGauge();
}
void TTarvoForm::StopBusyGauge(bool keepVisible) {
    notices_->StopBusyGauge(keepVisible);
}
void TTarvoForm::BusyGaugeTick() {
    notices_->BusyGaugeTick();
}
void TTarvoForm::ShowPopupNotice(const QString& text, int displayMs, bool showCaption,
                                 QColor colour, Qt::Alignment alignment) {
    notices_->ShowPopupNotice(text, displayMs, showCaption, colour, alignment);
}
void TTarvoForm::SetPopupNoticePresenter(std::function<void(const QString&)> present) {
    notices_->SetPopupNoticePresenter(std::move(present));
}
void TTarvoForm::SetPauseScale(double scale) {
    notices_->SetPauseScale(scale);
}
void TTarvoForm::ThreadMonitorOff() {
    download_->MonitorOff();
}
void TTarvoForm::LoadFavoritesOnce() {
    favorites_->LoadOnce();
}
// Creates the window at its first use. The signals are connected in the same step, so later calls
// cannot connect them twice and have each change handled repeatedly.
TSiteCheckForm& TTarvoForm::SiteCheckForm() {
    if (!siteCheckForm_) {
        siteCheckForm_ = std::make_unique<TSiteCheckForm>(state_);
        // A saved section is the program's section from now on: it is loaded again, and the
        // address box's hint follows it.
        connect(siteCheckForm_.get(), &TSiteCheckForm::sectionSaved, this,
                [this](const QString& section) {
                    // Called from a signal, outside any guard of the caller, so errors of the
                    // reload are handled here.
                    Guarded([&] {
                        // On false the album box pattern, the hint and the status line stay as
                        // they were.
                        if (!state_.ReloadSection(ToBig5(section)))
                            return;
                        top_->SetAlbumBoxPattern(state_.AlbumBoxPattern());
                        notices_->SetHint(top_->AddressBox(), AddressHintText());
                        SetStatusText(QStringLiteral("已重新載入 ") + section);
                    });
                });
        // A section added, renamed or deleted from the window: the site switch and the history
        // menu list the sections anew, and the section the change leaves active is switched to.
        connect(siteCheckForm_.get(), &TSiteCheckForm::sectionListChanged, this,
                [this](const QString& activate, const QString& said) {
                    Guarded([&] {
                        historyMenu_->Rebuild();
                        // An empty section name only lists the sections anew; otherwise the named
                        // section is activated first and then shown in the site switch.
                        listRead_->SectionListChanged(ToBig5(activate));
                        if (!said.isEmpty())
                            Log(said);
                    });
                });
    }
    return *siteCheckForm_;
}

void TTarvoForm::OpenSiteCheck() {
    SiteCheckForm().OpenOn(AccountText(), AlbumText());
}

void TTarvoForm::SetAlbumRows(const std::vector<AlbumEntry>& rows) {
    // Replaces the rows of the album list and then shows them all; nothing is read from the site.
    listRead_->SetRows(rows);
}
void TTarvoForm::AppendQueueRows(const std::vector<QueueRow>& rows) {
    queue_->AppendRows(rows);
}
QString TTarvoForm::AddressHintText() const {
    // Built from the active section's album address template, so the hint has to be fetched again
    // after each switch or reload of a section.
    return listRead_->AddressHint();
}
void TTarvoForm::ParseAlbumAddress(const QString& pasted) {
    // An address the active section does not know may switch the program to another section, but
    // not during a download or a list read, nor while albums are queued.
    listRead_->ParseAlbumAddress(pasted);
}
QSystemTrayIcon* TTarvoForm::TrayIcon() const {
    return tray_->Icon();
}
QSize TTarvoForm::BoardPictureSize() const {
    return download_->PictureSize();
}

FormDownloadEnvironment::Outlets TTarvoForm::DownloadOutlets() {
    // The functions are matched by position to logLines, status, completeJob and progress. Each
    // looks up its target when it is called, and Detach in the destructor ends the reports before
    // the form is gone.
    return {[this](const std::vector<std::string>& lines) { log_->LogLines(lines); },
            [this](const std::string& text) { notices_->SetStatus(text); },
            [this] { downloads_->JobCompletion(); },
            [this](const JobProgress& progress) { downloads_->ShowProgress(progress); }};
}
