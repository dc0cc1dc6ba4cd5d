// The main window's start-up, shut-down, tray and termination.

#include "app/ui/MainForm.h"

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
#include <cstdlib>
#include <exception>

#include "app/ui/MainFormDownload.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "favorites/ui/FavPicSelForm.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "ui/ComboItems.h"
#include "ui/GuiPost.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

using namespace tarvo;

namespace {

// Row icon pictures, appended in this order when their files exist.
constexpr const char* kRowIconNames[] = {"hisA",     "hisB",     "tranA",
                                         "tranStop", "tranSign", "ptt_thread"};

QIcon KeyedIcon(const std::filesystem::path& file, QColor transparent) {
    QPixmap pixmap(PathToQString(file));
    if (pixmap.isNull())
        return {};
    pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return QIcon(pixmap);
}

}  // namespace

std::unique_ptr<WebReporter> MakeFormReporter(TTarvoForm* form);

TTarvoForm::TTarvoForm(const AppFolders& folders, QWidget* parent)
    : QMainWindow(parent),
      ownState_(std::make_unique<AppState>(folders)),
      state_(*ownState_),
      prompts_(UiPrompts()) {
    StartUp();
}

TTarvoForm::TTarvoForm(AppState& state, QWidget* parent)
    : QMainWindow(parent), state_(state), prompts_(UiPrompts()) {
    StartUp();
}

void TTarvoForm::StartUp() {
    quit_ = [] { QCoreApplication::quit(); };
    // A force close saves nothing and waits for nothing: requests still running (a list read, a
    // download's page phase) would otherwise keep an invisible process alive until they end.
    exitNow_ = [] { std::_Exit(0); };
    state_.Plugin().SetLogSink(
        [this](const std::string& line) { PostToGui(this, [this, line] { LogLine(line); }); });
    state_.Favorites().SetLogSink(
        [this](const std::string& line) { PostToGui(this, [this, line] { LogLine(line); }); });

    reporter_ = MakeFormReporter(this);
    BuildLayout();
    downloadEnv_ = std::make_unique<FormDownloadEnvironment>(
        this, state_.Live(),
        FormDownloadEnvironment::Widgets{Label1, Image2, SpeedButton1, ListViewThreadList,
                                         MemoThreadinfo});
    ConnectHandlers();
    qApp->installEventFilter(this);  // hover hints see every mouse move of the application

    Guarded([this] {
        ReadStyleAndApply();
        LoadRememberedLists();
        state_.CreateWorkingFolders();
        state_.RemoveLeftoverTemporaries();
        ReadSettingsAndApply();
        SetUpTray();
        SetInputHints();
        BuildIconLists();
        SetDigitsOnly();
        ShapeNoticeMemos();
        WriteBanner();
        state_.LoadCurrentSection();
        SetHint(ComboBox1, AddressHintText());
        ListSiteSections();
        BuildHistoryMenu();
        state_.LoadAlbumListCache();
    });
    state_.AttachDownloads(*downloadEnv_);
    // The favorites manager, created hidden after the main window, with the tabs of the saved
    // session.
    thumbForm_ = std::make_unique<TThumbListForm>(state_);
    // The two favorites dialogs, created hidden after the manager.
    favoriteAddDlg_ = std::make_unique<TFavoriteAddDlg>(state_, *thumbForm_);
    favPicSelDlg_ = std::make_unique<TFavPicSelDlg>(state_);
    WireFavoritesWindows();
    // The restored session's last tab sets the label (and an account tab the account box).
    thumbForm_->ShowRestoredTab();
}

TTarvoForm::~TTarvoForm() {
    qApp->removeEventFilter(this);
    favoriteAddDlg_.reset();
    favPicSelDlg_.reset();
    thumbForm_.reset();
    // Threads still running (after a force close) are stopped; nothing of theirs reaches the
    // window any more.
    downloadEnv_->Detach();
    state_.DetachDownloads();
    state_.Plugin().SetLogSink({});
    state_.Favorites().SetLogSink({});
}

void TTarvoForm::Guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        prompts_.Error(this, FromBig5(e.what()));
    }
}

std::filesystem::path TTarvoForm::ResPath(const std::string& name) const {
    const AppFolders& folders = state_.Folders();
    const auto inStart = folders.startFolder / "res" / name;
    std::error_code ec;
    if (std::filesystem::exists(inStart, ec))
        return inStart;
    return folders.programFolder / "res" / name;
}

// ---- start-up ----------------------------------------------------------------------------

void TTarvoForm::LoadRememberedLists() {
    const RememberedLists lists = state_.LoadRememberedLists();
    auto fill = [](QComboBox* box, const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            box->addItem(FromBig5(line));
        ClearComboText(box);
    };
    fill(ComboBox1, lists.addresses);
    fill(ComboBoxProxy, lists.proxies);
}

void TTarvoForm::ReadSettingsAndApply() {
    QString configFolder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (configFolder.isEmpty())
        configFolder = PathToQString(state_.Folders().programFolder);
    state_.ReadSettings(QStringToPath(configFolder));
    const AppSettings& s = state_.Settings();
    move(s.Left, s.top);
    CheckBox1->setChecked(s.useSaveImg);
    NWretchOrgPic->setChecked(s.UseGetWretchOrgPic);
    NMultiLine->setChecked(s.MultiLine);
    NSingleLine->setChecked(!s.MultiLine);
}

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
            &QAction::triggered, this, [this] { AboutClick(); });
    connect(AddMenuAction(trayMenu_, QStringLiteral("結束程式(&Z)"), "NTrayExit"),
            &QAction::triggered, this, [this] { RequestClose(); });
    tray_->setContextMenu(trayMenu_);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                showNormal();
                activateWindow();
                tray_->hide();
            });
    if (state_.Settings().minimize_to_tray)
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
    SetHint(SpBtnFileSaveTo, FromBig5(state_.Settings().file_save_to));
}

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
    statusIcons_.push_back(QIcon(QStringLiteral(":/tarvo/tarvo.png")));
    QIcon down = KeyedIcon(ResPath("tray_down.bmp"), QColor(0xC7, 0xC1, 0xBD));
    if (!down.isNull())
        statusIcons_.push_back(down);
    setWindowIcon(statusIcons_[0]);
    tray_->setIcon(statusIcons_[0]);
}

int TTarvoForm::RowIconIndex(const QString& name) const {
    for (std::size_t i = 0; i < rowIconNames_.size(); ++i) {
        if (rowIconNames_[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

void TTarvoForm::SetDigitsOnly() {
    const QRegularExpression digits(QStringLiteral("[0-9]*"));
    for (QLineEdit* edit : {Edit2, Edit3, EditLimitSpeed, EditQueueBeg, EditQueueEnd}) {
        edit->setValidator(new QRegularExpressionValidator(digits, edit));
    }
}

void TTarvoForm::ShapeNoticeMemos() {
    for (QPlainTextEdit* memo : {MemoMessage, MemoMessageChd, MemoThreadinfo}) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, memo->width() + 1, memo->height() + 1), 8, 8);
        memo->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void TTarvoForm::WriteBanner() {
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, Qt::white);
    Memo1->setPalette(p);
    QFont f = Memo1->font();
    f.setBold(true);
    Memo1->setFont(f);
    Log(QStringLiteral("Tarvo ver.%1").arg(QLatin1String(kVersion)));
}

void TTarvoForm::ListSiteSections() {
    try {
        state_.ListSections();
    } catch (const std::exception& e) {
        // Without a listing there are no sections to switch to; the rest of start-up goes on.
        prompts_.Error(this, FromBig5(e.what()));
    }
    for (const auto& name : state_.SectionNames())
        ComboBoxPlugSw->addItem(FromBig5(name));
    ComboBoxPlugSw->setCurrentIndex(-1);
    // The box holds no choice yet; it shows which section is active meanwhile.
    ComboBoxPlugSw->setPlaceholderText(FromBig5(state_.CurrentSection()));
}

// ---- shut-down ---------------------------------------------------------------------------

bool TTarvoForm::RequestClose() {
    if (!close())
        return false;
    // A window hidden in the tray closes without the last-window rule ending the program.
    EndProgram();
    return true;
}

void TTarvoForm::EndProgram() {
    if (quit_)
        quit_();
}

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
    state_.ReadCancel() = true;  // a list read still waiting ends with its next tick
    if (!closingNow_) {
        closingNow_ = true;
        SaveEverything();
    }
    tray_->hide();
    event->accept();
}

void TTarvoForm::SaveEverything() {
    auto items = [](QComboBox* box) {
        std::vector<std::string> lines;
        for (int i = 0; i < box->count(); ++i)
            lines.push_back(ToBig5(box->itemText(i)));
        return lines;
    };
    const QPoint at = pos();
    const std::vector<std::string> errors = state_.SaveAll(
        {items(ComboBox1), items(ComboBoxProxy)}, {at.y(), at.x(), NMultiLine->isChecked()});
    if (errors.empty())
        return;
    QStringList texts;
    for (const auto& e : errors)
        texts << FromBig5(e);
    prompts_.Error(this, texts.join(QLatin1Char('\n')));
}

void TTarvoForm::ForceClose() {
    forceClosing_ = true;
    // Whatever still runs is told to end; the process does not wait for it.
    state_.ReadCancel() = true;
    state_.Job().RequestStop();
    state_.Job().Downloading = false;
    hide();
    tray_->hide();
    if (exitNow_)
        exitNow_();
}

void TTarvoForm::TerminationRequested() {
    terminating_ = true;  // a finishing job starts no next queued album
    if (state_.Downloading()) {
        if (stopDownload_) {
            stopDownload_();
        } else {
            StopDownloadAndWait();
        }
    }
    state_.Job().Downloading = false;
    RequestClose();
}

// ---- tray --------------------------------------------------------------------------------

void TTarvoForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized() || !state_.Settings().minimize_to_tray)
        return;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!tray_->isVisible())
        tray_->show();
    QMetaObject::invokeMethod(
        this, [this] { hide(); }, Qt::QueuedConnection);
}

// ---- log and status ----------------------------------------------------------------------

void TTarvoForm::Log(const QString& line) {
    Memo1->appendPlainText(line);
}

void TTarvoForm::LogLine(const std::string& line) {
    Log(FromBig5(line));
}

void TTarvoForm::LogLines(const std::vector<std::string>& lines) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(lines.size()));
    for (const auto& line : lines)
        texts << FromBig5(line);
    // One paragraph per line, as one line at a time would give.
    Memo1->appendPlainText(texts.join(QLatin1Char('\n')));
}

void TTarvoForm::SetStatus(const std::string& text) {
    SetStatusText(FromBig5(text));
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
