// The main window's start-up, shut-down, tray and termination.

#include "app/MainForm.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolButton>
#include <QWindow>
#include <exception>

#include "app/ComboItems.h"
#include "app/FileIO.h"
#include "app/MainFormDownload.h"
#include "app/Prompts.h"
#include "app/QtText.h"
#include "download/DownThread.h"
#include "plugin/TextDecoding.h"

using namespace tarvo;

namespace {

// Row icon pictures, appended in this order when their files exist.
constexpr const char* kRowIconNames[] = {"hisA",     "hisB",     "tranA",
                                         "tranStop", "tranSign", "ptt_thread"};

// Loads a picture and makes every pixel of the given colour transparent, which is how these
// pictures without an alpha channel get a see-through background. A file that is absent or
// unreadable gives a null icon, and callers test for that with isNull().
QIcon KeyedIcon(const std::filesystem::path& file, QColor transparent) {
    QPixmap pixmap(PathToQString(file));
    if (pixmap.isNull())
        return {};
    pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return QIcon(pixmap);
}

}  // namespace

std::unique_ptr<WebReporter> MakeFormReporter(TTarvoForm* form);

// The order matters here. BuildLayout comes before the download environment, which copies the
// widget pointers it is given. The start-up steps come before the DownloadThreads object, whose
// context takes its own copy of the Xuite address from settings_.
TTarvoForm::TTarvoForm(const AppFolders& folders, QWidget* parent)
    : QMainWindow(parent),
      folders_(folders),
      prompts_(UiPrompts()),
      plugin_(std::make_unique<TPlugin>(folders.programFolder / "plugin.ini")) {
    // The plug-in may log from a download thread, but widgets may be touched only on the window's
    // own thread. Lines from elsewhere are therefore queued, with the text captured by value
    // because the caller's string may be gone by the time the call runs.
    plugin_->SetLogSink([this](const std::string& line) {
        if (QThread::currentThread() == thread()) {
            LogBig5(line);
        } else {
            QMetaObject::invokeMethod(
                this, [this, line] { LogBig5(line); }, Qt::QueuedConnection);
        }
    });

    reporter_ = MakeFormReporter(this);
    BuildLayout();
    downloadEnv_ = std::make_unique<FormDownloadEnvironment>(
        this, FormDownloadEnvironment::Widgets{Label1, Image2, SpeedButton1, ListViewThreadList,
                                               MemoThreadinfo, EditLimitSpeed});
    plugin_->SetThreadsStartedSource([this] { return job_.ThreadsStarted.load(); });
    ConnectHandlers();
    qApp->installEventFilter(this);  // hover hints see every mouse move of the application

    // One guard covers the whole sequence: the first step that throws is reported and the steps
    // after it are skipped, yet construction continues and threads_ is still created. The steps
    // depend on each other: settings are read before the tray and the hints use them, and the tray
    // exists before BuildIconLists gives it an icon.
    Guarded([this] {
        ReadStyleAndApply();
        LoadRememberedLists();
        CreateWorkingFolders();
        ReadSettingsAndApply();
        SetUpTray();
        SetInputHints();
        BuildIconLists();
        SetDigitsOnly();
        ShapeNoticeMemos();
        WriteBanner();
        LoadCurrentSection();
        SetHint(ComboBox1, AddressHintText());
        ListSiteSections();
        BuildHistoryMenu();
        LoadAlbumListCache();
    });

    WebContext threadsContext;  // the proxy and the Xuite address, as read from the settings
    threadsContext.proxy = &proxy_;
    threadsContext.xuiteBaseAddress = settings_.XuiteBaseAddress;
    threads_ = std::make_unique<DownloadThreads>(*plugin_, *downloadEnv_, threadsContext);
    // Gives the environment its first copy of the settings; later changes reach it through further
    // SyncSettings calls.
    downloadEnv_->SyncSettings(*this);
}

TTarvoForm::~TTarvoForm() {
    qApp->removeEventFilter(this);
    // Threads still running (after a force close) stop at their next check; nothing of theirs
    // reaches the window any more.
    job_.RequestStop();
    // Detaching comes before the threads are destroyed. A CompleteJob call made after this returns
    // at once instead of blocking on a window thread that no longer runs its event loop.
    downloadEnv_->Detach();
    // Destroyed explicitly while the plug-in, the environment and the widgets still exist, since
    // the threads object was built on references to the first two.
    threads_.reset();
}

// The rest of the body is abandoned at the throw. Exceptions not derived from std::exception pass
// through to the caller, and the message text is taken to be Big5.
void TTarvoForm::Guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        prompts_.Error(this, FromBig5(e.what()));
    }
}

std::filesystem::path TTarvoForm::ResPath(const std::string& name) const {
    const auto inStart = folders_.startFolder / "res" / name;
    // The error_code overload does not throw, so a start folder that cannot be examined counts as
    // not having the file. The fallback path is returned unchecked and may not exist.
    std::error_code ec;
    if (std::filesystem::exists(inStart, ec))
        return inStart;
    return folders_.programFolder / "res" / name;
}

// A null argument gives the data folder itself. The path is only composed; CreateWorkingFolders
// does the creating.
std::filesystem::path TTarvoForm::DataFolder(const char* sub) const {
    auto data = folders_.startFolder / "data";
    return sub ? data / sub : data;
}

std::string TTarvoForm::PathText(const std::filesystem::path& p) const {
    return ToBig5(PathToQString(p));
}

// ---- start-up ----------------------------------------------------------------------------

void TTarvoForm::LoadRememberedLists() {
    // No value means the file gave no list, and the box is then left as it is.
    auto fill = [](QComboBox* box, const std::optional<std::vector<std::string>>& lines) {
        if (!lines)
            return;
        for (const auto& line : *lines)
            box->addItem(FromBig5(line));
        // Adding to an empty QComboBox selects the first entry. Its text is cleared again because
        // JobSetUp treats any text in ComboBox1 as an album address to download.
        ClearComboText(box);
    };
    fill(ComboBox1, LoadLines(folders_.startFolder / kUrlListFile));
    fill(ComboBoxProxy, LoadLines(folders_.startFolder / kProxyListFile));
    if (auto lines = LoadLines(folders_.startFolder / kHistoryFile)) {
        history_ = HistoryList(std::move(*lines));
    }
}

void TTarvoForm::CreateWorkingFolders() {
    // Without the data folder its subfolders are not attempted, and start-up carries on.
    if (!EnsureFolder(DataFolder(nullptr)))
        return;
    for (const char* sub : {"albumList", "UI", "thumbCache", "favorites"}) {
        EnsureFolder(DataFolder(sub));
    }
}

void TTarvoForm::ReadSettingsAndApply() {
    QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Qt returns an empty path when it cannot determine a configuration location.
    if (configFolder.isEmpty())
        configFolder = PathToQString(folders_.programFolder);
    // The result holds separate read and write paths, which may differ. SaveEverything loads from
    // the first and saves to the second.
    settingsFile_ = ChooseSettingsFile(folders_.programFolder, QStringToPath(configFolder),
                                       IsFolderWritable(folders_.programFolder));
    // The next assignment replaces the whole settings object, so this value is carried across it.
    // ReadStyleAndApply must therefore run before this method.
    const bool flatTabs = settings_.UseFlatThumbTab;  // from "style.ini", read before
    settings_ = ReadAppSettings(ProfileFile::Load(settingsFile_.readFrom));
    settings_.UseFlatThumbTab = flatTabs;

    move(settings_.Left, settings_.top);
    CheckBox1->setChecked(settings_.useSaveImg);
    NWretchOrgPic->setChecked(settings_.UseGetWretchOrgPic);
    NMultiLine->setChecked(settings_.MultiLine);
    // The two menu marks are set as opposites; on closing, only NMultiLine is read back.
    NSingleLine->setChecked(!settings_.MultiLine);
}

// Builds the tray icon and its menu without showing the icon; changeEvent does that when the
// window is minimised. The icon picture is set later by BuildIconLists.
void TTarvoForm::SetUpTray() {
    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName(QStringLiteral("TrayIcon1"));
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("PopupMenuTray"));
    connect(AddMenuAction(trayMenu_, QStringLiteral("開啟圖片目錄(&I)"), "NTrayOpenPictures"),
            &QAction::triggered, this, [this] { OpenSaveFolderClick(); });
    QAction* files = AddMenuAction(trayMenu_, QStringLiteral("開啟檔案目錄(&F)"), "NTrayOpenFiles");
    files->setVisible(false);
    connect(files, &QAction::triggered, this, [this] { OpenSaveFolderClick(); });
    connect(AddMenuAction(trayMenu_, QStringLiteral("關於.....   (&A)"), "NTrayAbout"),
            &QAction::triggered, this, [this] {
                prompts_.Message(this, QStringLiteral("Tarvo"),
                                 QStringLiteral("Tarvo ver.%1").arg(QLatin1String(kVersion)));
            });
    // Leaving from the tray takes the normal close, so it is refused during a download just like
    // closing the window.
    connect(AddMenuAction(trayMenu_, QStringLiteral("結束程式(&Z)"), "NTrayExit"),
            &QAction::triggered, this, [this] { RequestClose(); });
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Trigger is a plain click. Other reasons, such as opening the context menu, must
                // not bring the window back.
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                showNormal();
                activateWindow();
                // The counterpart of changeEvent: the icon is there while the window is hidden and
                // goes when it returns.
                tray_->hide();
            });
    if (settings_.minimize_to_tray)
        tray_->setToolTip(QStringLiteral("已就緒"));
}

void TTarvoForm::SetInputHints() {
    const QString ten(10, QLatin1Char(' '));
    SetHint(Edit1, QStringLiteral("請輸入要下載的相簿帳號"));
    SetHint(Edit2, QStringLiteral("請輸入要下載的相簿代號"));
    SetHint(Edit3, QStringLiteral("當相簿分頁總數無法自動偵測時，需在自行在此設定"));
    SetHint(EditLimitSpeed,
            QStringLiteral("限制全局下載速度") + ten + QStringLiteral("    (KBps. 無限制=0)"));
    SetHint(EditQueueID,
            QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿持有者ID"));
    SetHint(EditQueueBeg,
            QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿起始編號"));
    SetHint(EditQueueEnd,
            QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿結束編號"));
    SetHint(ComboBoxProxy,
            QStringLiteral("全局代理伺服器設定") + ten + QStringLiteral("   (格式：127.0.0.1:80)"));
    SetHint(ComboBoxPlugSw, QStringLiteral("切換相簿plugin描述檔"));
    SetHint(CheckBox1, QStringLiteral("儲存檔案至本地硬碟"));
    // This hint is the save folder itself, so the settings must have been read by now.
    SetHint(SpBtnFileSaveTo, FromBig5(settings_.file_save_to));
}

// Fills rowIcons_ and rowIconNames_ in step, so that one index serves both. A picture that cannot
// be loaded is left out of both, and the later ones move up.
void TTarvoForm::BuildIconLists() {
    rowIcons_.clear();
    rowIconNames_.clear();
    for (const char* name : kRowIconNames) {
        QIcon icon = KeyedIcon(ResPath(std::string(name) + ".bmp"), QColor(200, 200, 200));
        if (icon.isNull())
            continue;
        rowIcons_.push_back(icon);
        rowIconNames_.push_back(QString::fromLatin1(name));
    }
    statusIcons_.clear();
    // Index 0 is present whether or not the res folder has pictures. Index 1 exists only if the
    // download picture loaded, which is why JobSetUp checks the size before using it.
    statusIcons_.push_back(QIcon(QStringLiteral(":/tarvo/tarvo.png")));
    QIcon down = KeyedIcon(ResPath("tray_down.bmp"), QColor(0xC7, 0xC1, 0xBD));
    if (!down.isNull())
        statusIcons_.push_back(down);
    setWindowIcon(statusIcons_[0]);
    tray_->setIcon(statusIcons_[0]);
}

// Looks the position up by name because it depends on which files were found: "tranA" is at 2 when
// all pictures exist, but at 1 when "hisB" is absent.
int TTarvoForm::RowIconIndex(const QString& name) const {
    for (std::size_t i = 0; i < rowIconNames_.size(); ++i) {
        if (rowIconNames_[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The pattern also accepts empty text, so a box can be cleared while typing. Each validator is
// owned by its edit box and deleted with it.
void TTarvoForm::SetDigitsOnly() {
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* edit : {Edit2, Edit3, EditLimitSpeed, EditQueueBeg, EditQueueEnd}) {
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
}

// Clips the memos to rounded corners of radius 8. The mask is computed from the size at this
// moment and does not follow a later resize, so the layout must already have given the memos their
// size.
void TTarvoForm::ShapeNoticeMemos() {
    for (QPlainTextEdit* memo : {MemoMessage, MemoMessageChd, MemoThreadinfo}) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, memo->width() + 1, memo->height() + 1), 8, 8);
        memo->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

// The bold white text lasts until SpeedButton1Click clears the memo and restores the normal colour
// and weight.
void TTarvoForm::WriteBanner() {
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, Qt::white);
    Memo1->setPalette(p);
    QFont f = Memo1->font();
    f.setBold(true);
    Memo1->setFont(f);
    Log(QStringLiteral("Tarvo ver.%1").arg(QLatin1String(kVersion)));
}

void TTarvoForm::LoadCurrentSection() {
    currentSection_ = plugin_->LoadSection("ini");
}

void TTarvoForm::ListSiteSections() {
    // Caught here rather than by the constructor's guard, which would skip the history menu and
    // the album list cache as well.
    try {
        sectionNames_ = plugin_->ListSections();
    } catch (const std::exception& e) {
        // Without a listing there are no sections to switch to; the rest of start-up goes on.
        sectionNames_.clear();
        prompts_.Error(this, FromBig5(e.what()));
    }
    for (const auto& name : sectionNames_)
        ComboBoxPlugSw->addItem(FromBig5(name));
    // Undoes the selection QComboBox makes when its first item is added, so no site appears
    // chosen.
    ComboBoxPlugSw->setCurrentIndex(-1);
}

// ---- shut-down ---------------------------------------------------------------------------

bool TTarvoForm::RequestClose() {
    return close();
}

// A forced close is accepted without saving, a close during a download is refused, and any other
// close saves and is accepted.
void TTarvoForm::closeEvent(QCloseEvent* event) {
    if (forceClosing_) {
        event->accept();
        return;
    }
    if (job_.Downloading) {
        prompts_.Message(this, QStringLiteral("警告"), QStringLiteral("請先取消下載！"));
        event->ignore();
        return;
    }
    readCancel_ = true;  // a list read still waiting ends with its next tick
    // Set before saving, so that a further close event, even one arriving while an error box is
    // open, does not save again.
    if (!closingNow_) {
        closingNow_ = true;
        SaveEverything();
    }
    tray_->hide();
    event->accept();
}

// Each file is written in its own step, so a failure in one does not cost the user the others. The
// messages are gathered and shown in a single box at the end.
void TTarvoForm::SaveEverything() {
    QStringList errors;
    auto step = [&errors](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            errors << FromBig5(e.what());
        }
    };
    auto items = [](QComboBox* box) {
        std::vector<std::string> lines;
        for (int i = 0; i < box->count(); ++i)
            lines.push_back(ToBig5(box->itemText(i)));
        return lines;
    };
    step([&] { SaveLines(folders_.startFolder / kUrlListFile, items(ComboBox1)); });
    step([&] { SaveLines(folders_.startFolder / kProxyListFile, items(ComboBoxProxy)); });
    step([&] { SaveLines(folders_.startFolder / kHistoryFile, history_.Lines()); });
    step([&] { SaveAlbumListCacheFile(); });
    step([&] { historyMenu_.Save(DataFolder("UI")); });
    step([&] {
        // The existing profile is loaded and updated instead of starting from an empty one, so
        // entries that WriteAppSettings does not touch can carry over.
        ProfileFile ini = ProfileFile::Load(settingsFile_.readFrom);
        const QPoint at = pos();
        // The vertical position goes first: a window at x 120, y 80 passes 80, then 120.
        WriteAppSettings(ini, settings_, at.y(), at.x(), NMultiLine->isChecked());
        // The write location can differ from the read location, so its folder may not exist yet.
        EnsureFolder(settingsFile_.writeTo.parent_path());
        ini.Save(settingsFile_.writeTo);
    });
    if (!errors.isEmpty())
        prompts_.Error(this, errors.join(QLatin1Char('\n')));
}

void TTarvoForm::ForceClose() {
    job_.Downloading = false;
    // Must be set before close(), because closeEvent checks it first and then skips both the
    // download check and the saving.
    forceClosing_ = true;
    close();
    QCoreApplication::exit(0);
}

// The flag is set before the wait because JobCompletion can run during that wait and would
// otherwise schedule the next album in the queue.
void TTarvoForm::TerminationRequested() {
    terminating_ = true;  // a finishing job starts no next queued album
    if (job_.Downloading) {
        if (stopDownload_) {
            stopDownload_();
        } else {
            StopDownloadAndWait();
        }
    }
    // Cleared so that closeEvent does not refuse the close that follows.
    job_.Downloading = false;
    if (close())
        QCoreApplication::quit();
}

// ---- tray --------------------------------------------------------------------------------

void TTarvoForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized() || !settings_.minimize_to_tray)
        return;
    // Without a tray there would be no icon to bring a hidden window back, so it stays minimised
    // in the ordinary way.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!tray_->isVisible())
        tray_->show();
    // Hiding is queued so that it happens after Qt has finished handling the current state change.
    QMetaObject::invokeMethod(
        this, [this] { hide(); }, Qt::QueuedConnection);
}

// ---- log and status ----------------------------------------------------------------------

void TTarvoForm::Log(const QString& line) {
    // Must run on the window's thread; the plug-in's log sink and the download environment both
    // queue their lines to get here.
    Memo1->appendPlainText(line);
}

void TTarvoForm::LogBig5(const std::string& line) {
    Log(FromBig5(line));
}

void TTarvoForm::SetStatusText(const QString& text) {
    if (text.isEmpty()) {
        statusBar()->clearMessage();
    } else {
        statusBar()->showMessage(text);
    }
}

QString TTarvoForm::StatusText() const {
    return statusBar()->currentMessage();
}
