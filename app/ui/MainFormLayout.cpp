// The main window's parts placed as designed, and their wiring to the commands, to each other and
// to the favorites windows.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>

#include "app/ui/AlbumListView.h"
#include "app/ui/DownloadPanel.h"
#include "app/ui/LogView.h"
#include "app/ui/MainForm.h"
#include "app/ui/Menus.h"
#include "app/ui/Notices.h"
#include "app/ui/Pages.h"
#include "app/ui/SettingForm.h"
#include "app/ui/TopRow.h"
#include "app/ui/Tray.h"
#include "favorites/ui/FavPicSelForm.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "ui/QtText.h"

using namespace tarvo;

namespace {

// Puts the window's parts together on one central widget, stretches them when the window grows,
// and connects their signals to the command objects. BuildLayout comes first, because the other
// methods use the parts, menus and commands it makes. RecordDesignedPlaces then stores the
// geometry that FitToClientArea starts from whenever it fits the controls to a new size.
// ConnectHandlers sends clicks, menu entries and box signals to the commands, which share the
// parts through one MainParts. WireFavoritesWindows ties the favorites manager and the add dialog
// to the account and album boxes, and needs both windows to exist.
constexpr int kClientWidth = 519;
constexpr int kClientHeight = 436;
// Taken off the client height to get the central widget's designed height, 436 - 19 = 417.
// BuildLayout and FitToClientArea must use the same difference, or the extra height would not be 0
// at the designed size.
constexpr int kStatusHeight = 19;

}  // namespace

// Needs reporter_ and gui_ to be set already, as both are dereferenced for MainParts at the end.
// The order of the steps matters: a part that takes another part, a page or a menu in its
// constructor has to come after it.
void TTarvoForm::BuildLayout() {
    setWindowTitle(QStringLiteral("Tarvo"));
    // Qt hides a visible window when its flags change, so this belongs before the window is first
    // shown.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Tool tips also while another window is the active one, or no window manager gives focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    // This minimum feeds the window's sizeHint, which further down becomes both the smallest and
    // the starting size of the window.
    central->setMinimumSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(central);

    // The parts in the order their controls lie on each other, the notices last (on top).
    top_ = new TopRow(central);
    log_ = new LogView(central, prompts_);
    albums_ = new AlbumListView(central, state_.Albums(), icons_);
    // Has to exist before the download, queue, speed and proxy parts, which put their controls on
    // its pages.
    pages_ = new Pages(central);
    download_ = new DownloadPanel(pages_->ThreadPage(), central, state_.Live());
    queuePage_ = new QueuePage(pages_->QueuePage(), pages_->BatchPage(), state_.Queue());
    speedPage_ = new SpeedPage(pages_->BatchPage(), state_.Live());
    proxyPage_ = new ProxyPage(pages_->ProxyPage());
    notices_ = new Notices(this, central);
    // The monitor and the memos are built in steps of their own, after the constructors, because a
    // sibling widget created later lies above the earlier ones.
    download_->BuildMonitor(central);
    notices_->BuildMemosAndStatus(central);
    notices_->SetPageHintControls({queuePage_->AccountBox(), queuePage_->FirstBox(),
                                   queuePage_->LastBox(), speedPage_->LimitBox()},
                                  queuePage_->RangeArea(), proxyPage_->Box());

    // The designed look: the style defaults.
    log_->ApplyColours(StyleSettings{});
    top_->ApplyColours(StyleSettings{});

    menus_ = new Menus(this);
    albums_->AddPopupMenu();
    queuePage_->AddPopupMenu();
    historyMenu_ = new HistoryMenuView(menus_->History(), state_);
    favoritesMenu_ = new FavoritesMenuView(menus_->Favorites(), state_);
    tray_ = new Tray(this, icons_);
    // The fade is passed as a callback, so the download panel can use the notices' effect without
    // holding the notices part itself.
    download_->SetMonitorModes(menus_->MonitorAlways(), menus_->MonitorAutoHide(),
                               [this](QWidget* target) { notices_->Fade(target); });
    // The designed size is the smallest; the window may grow from it.
    setMinimumSize(sizeHint());
    resize(sizeHint());
    // From here on the window's eventFilter sees the client area's events before the area handles
    // them.
    central->installEventFilter(this);

    // Dereferences each part, so none may still be null here. The commands are built on this one
    // object and have to go before it does; the class declares parts_ ahead of them, and members
    // are destroyed in reverse order.
    parts_ = std::make_unique<MainParts>(MainParts{
        state_, prompts_, this, *reporter_, *gui_, icons_, *log_, *top_, *albums_, *download_,
        *pages_, *queuePage_, *proxyPage_, *notices_, *tray_, *historyMenu_, *favoritesMenu_});
    listRead_ = std::make_unique<ListReadCommands>(*parts_);
    downloads_ = std::make_unique<DownloadCommands>(*parts_);
    board_ = std::make_unique<BoardCommands>(*parts_);
    update_ = std::make_unique<UpdateCommand>(*parts_, kVersion);
    queue_ = std::make_unique<QueueCommands>(*parts_);
}

// Must run while the window still has its designed size. If it ran on a grown window, the
// stretched geometry would count as designed and the extra room would be added a second time.
void TTarvoForm::RecordDesignedPlaces() {
    designed_.clear();
    // Only direct children are recorded. Controls deeper down, such as those on a tab page, keep
    // their place relative to their parent and move along with it.
    for (QObject* child : centralWidget()->children()) {
        if (auto* w = qobject_cast<QWidget*>(child))
            designed_.push_back({w, w->geometry()});
    }
    FitToClientArea();
}

// Works from the recorded rectangles and not from the current geometry, so repeated calls do not
// add up and shrinking the window brings the controls back. For a client area of 619 x 477, dw is
// 100 and dh is 60; the log gets 20 of that height and the album list 40.
void TTarvoForm::FitToClientArea() {
    // Nothing has been recorded yet when the area is resized during start-up, and the places from
    // the constructors then stay as they are.
    if (designed_.empty())
        return;
    const QSize area = centralWidget()->size();
    // Clamped at 0, so an area below the designed size leaves the controls at their designed
    // places and does not squeeze them.
    const int dw = std::max(0, area.width() - kClientWidth);
    const int dh = std::max(0, area.height() - (kClientHeight - kStatusHeight));
    // The log takes a third of the extra height, the album list the rest; the log, the address
    // box and the album list take the extra width. The site switch, the notices over the log and
    // the column beside the album list (tab pages, busy gauge, picture box) keep their places at
    // the right; the lower half moves down under the taller log.
    const int logDh = dh / 3;
    // Takes the remainder instead of computing two thirds, so no pixel is lost to rounding: a dh
    // of 61 gives 20 and 41.
    const int listDh = dh - logDh;
    // The names are the widgets' object names. A control in neither set keeps its left edge and
    // width, so a new control in the right-hand column has to be added to kRight, and a renamed
    // one changed here too.
    static const QSet<QString> kWider = {QStringLiteral("Memo1"), QStringLiteral("ComboBox1"),
                                         QStringLiteral("ListView1"), QStringLiteral("LabelName")};
    static const QSet<QString> kRight = {
        QStringLiteral("ComboBoxPlugSw"), QStringLiteral("LabelPics"),
        QStringLiteral("LabelPer"),       QStringLiteral("PageControlMain"),
        QStringLiteral("CGauge1"),        QStringLiteral("ShapeImageView"),
        QStringLiteral("Image2"),         QStringLiteral("Label1"),
        QStringLiteral("MemoThreadinfo"), QStringLiteral("MemoMessage"),
        QStringLiteral("MemoMessageChd")};
    // Found in a pass of its own, since the log may come after lower controls in the list. QRect's
    // bottom() is the last row inside the rectangle, so a log with top 50 and height 100 has
    // bottom 149 and lowerTop 150.
    int lowerTop = 0;  // below the designed log
    for (const DesignedPlace& place : designed_) {
        if (place.widget == static_cast<QWidget*>(log_->Memo()))
            lowerTop = place.rect.bottom() + 1;
    }
    for (const DesignedPlace& place : designed_) {
        const QString name = place.widget->objectName();
        QRect r = place.rect;
        if (kWider.contains(name))
            r.setWidth(r.width() + dw);
        if (kRight.contains(name))
            r.translate(dw, 0);
        // The log grows downwards and everything that starts below it moves by the same amount,
        // which keeps the gap between them. Controls beside or above the log stay at their height.
        if (name == QLatin1String("Memo1"))
            r.setHeight(r.height() + logDh);
        else if (r.top() >= lowerTop)
            r.translate(0, logDh);
        // The list has already moved down by logDh if it starts below the log; with listDh added,
        // its bottom edge moves by the whole dh and keeps its distance from the lower edge.
        if (name == QLatin1String("ListView1"))
            r.setHeight(r.height() + listDh);
        // Controls whose place is unchanged are left alone, so a call at the same size moves
        // nothing.
        if (r != place.widget->geometry())
            place.widget->setGeometry(r);
    }
    // Comes last because it depends on the list's new width.
    albums_->FitTitleColumn();
}

// Run it once, after BuildLayout: a second run would connect each signal again, so one click would
// run its command twice, and would append the keys to the tool tips again.
void TTarvoForm::ConnectHandlers() {
    // Every command runs guarded: an error it does not catch is shown in the standard error box.
    auto click = [this](QToolButton* b, std::function<void()> command) {
        // Guarded sits inside the connected function because Qt does not support exceptions that
        // leave a slot. With the window as context object, the connection ends when the window is
        // destroyed.
        connect(b, &QToolButton::clicked, this,
                [this, command = std::move(command)] { Guarded(command); });
    };
    auto action = [this](QAction* a, std::function<void()> command) {
        connect(a, &QAction::triggered, this,
                [this, command = std::move(command)] { Guarded(command); });
    };
    // The result is used without a null check, so a name passed here must be one that menus_
    // knows.
    auto menu = [this](const char* name) { return menus_->Action(name); };

    // top rows
    click(top_->StartButton(), [this] { downloads_->Start(); });
    // The handlers read the command pointers when they run, not when they are connected. That is
    // why favorites_, which BuildLayout does not make, may be set later, as long as it is there
    // before the first click.
    click(top_->AddFavoriteButton(), [this] { favorites_->AddFavorite(); });
    click(top_->CancelButton(), [this] { downloads_->Cancel(); });
    click(top_->ReadListButton(), [this] { listRead_->ReadList(); });
    click(top_->BoardButton(), [this] { board_->ReadIndex(); });
    click(top_->FavoritesButton(), [this] { favorites_->OpenManager(); });
    click(top_->SaveFolderButton(), [this] { downloads_->ChooseSaveFolder(); });
    // clicked comes from the user's click and not from setChecked, so showing a stored setting in
    // the box does not write it back. The box has already changed state when the signal arrives.
    connect(top_->SaveSwitch(), &QCheckBox::clicked, this, [this] {
        const bool on = top_->SaveSwitch()->isChecked();
        state_.ChangeSettings([on](AppSettings& s) { s.useSaveImg = on; });
    });
    // activated reports a choice made by the user, even of the entry already shown, and stays
    // silent when code sets the index.
    connect(top_->SiteSwitch(), &QComboBox::activated, this,
            [this] { Guarded([this] { listRead_->SwitchSite(); }); });
    // The section check window, while shown, follows every switch of the active section.
    listRead_->SetSectionSwitched([this] {
        // The pointer is null until the window is first asked for, and the switch then needs no
        // follower. Closing only hides the window, so a hidden one is told as well.
        if (siteCheckForm_)
            siteCheckForm_->FollowCurrentSection(AccountText(), AlbumText());
    });
    connect(top_, &TopRow::addressEntered, this,
            [this] { Guarded([this] { downloads_->Start(); }); });
    // Enter in the account box reads the account's list; an account taken from a pasted album
    // address goes on to download that album, as Enter in the album box does.
    connect(top_, &TopRow::accountEntered, this, [this] {
        Guarded([this] {
            if (top_->AccountFromAlbumAddress())
                downloads_->Start();
            else
                listRead_->ReadList();
        });
    });
    connect(top_, &TopRow::albumEntered, this,
            [this] { Guarded([this] { downloads_->Start(); }); });
    connect(top_, &TopRow::addressTyped, this,
            [this](const QString& text) { listRead_->AccountBoxAddress(text); });

    // album list
    connect(albums_, &AlbumListView::selectionChanged, this, [this] {
        // The same list shows either board posts or albums, and the mode in the state decides what
        // a selected row means.
        if (state_.Albums().BoardMode()) {
            board_->OpenPost();
        } else {
            listRead_->RowChosen();
        }
    });
    connect(albums_, &AlbumListView::rowDoubleClicked, this,
            [this] { listRead_->OpenAlbumPage(); });
    action(albums_->QueueSelectedAction(), [this] { queue_->QueueSelected(); });
    action(albums_->QueueAllAction(), [this] { queue_->QueueAll(); });
    action(albums_->PasswordAction(), [this] { queue_->EnterPassword(); });
    action(albums_->ExportPasswordsAction(), [this] { queue_->ExportPasswords(); });
    action(albums_->ImportPasswordsAction(), [this] { queue_->ImportPasswords(); });

    // pages
    action(queuePage_->RemoveAction(), [this] { queue_->RemoveSelected(); });
    action(queuePage_->RemoveAllAction(), [this] { queue_->RemoveAll(); });
    action(queuePage_->StopAllAction(), [this] { downloads_->StopAll(); });
    click(queuePage_->AddRangeButton(), [this] { queue_->QueueRange(); });
    // Empty text or text that does not parse leaves the proxy in use unchanged and logs nothing.
    // Only a parsed value is set, logged and then remembered.
    click(proxyPage_->ApplyButton(), [this] {
        const QString text = proxyPage_->Text();
        if (text.isEmpty())
            return;
        const auto parsed = ParseProxyText(ToBig5(text));
        if (!parsed)
            return;
        state_.Proxy().Set(*parsed);
        log_->LogLine(ProxyAppliedLine(*parsed));
        proxyPage_->Remember(text);
    });
    // Remembers the text without parsing it or putting it to use; that takes the apply button.
    click(proxyPage_->AddButton(), [this] {
        const QString text = proxyPage_->Text();
        if (!text.isEmpty())
            proxyPage_->Remember(text);
    });
    click(proxyPage_->RemoveButton(), [this] { proxyPage_->ForgetShown(); });
    click(proxyPage_->ResetButton(), [this] {
        state_.Proxy().Set(ProxyValue{});
        proxyPage_->ClearText();
        log_->LogLine(ProxyResetLine());
    });

    // menus
    connect(menu("NOpenPictureFolder"), &QAction::triggered, this,
            [this] { downloads_->OpenSaveFolder(); });
    connect(menu("NOpenFileFolder"), &QAction::triggered, this,
            [this] { downloads_->OpenSaveFolder(); });
    connect(menu("NExit"), &QAction::triggered, this, [this] { RequestClose(); });
    connect(menu("NForceClose"), &QAction::triggered, this, [this] { ForceClose(); });
    // The menu mark and the favorites manager's tabs are changed together here and in the next
    // handler, so that the mark matches the layout.
    connect(menus_->MultiLineTabs(), &QAction::triggered, this, [this] {
        menus_->MarkTabLayout(true);
        thumbForm_->SetMultiLine(true);
    });
    connect(menus_->SingleLineTabs(), &QAction::triggered, this, [this] {
        menus_->MarkTabLayout(false);
        thumbForm_->SetMultiLine(false);
    });
    // The dialog edits the settings through the reference it is given. exec returns only once the
    // dialog is closed, so ChangeSettings does not finish before that.
    connect(menu("NSettings"), &QAction::triggered, this, [this] {
        state_.ChangeSettings([this](AppSettings& s) {
            TSettingDlg dialog(s, this);
            dialog.exec();
        });
    });
    action(menu("NReadList"), [this] { listRead_->ReadList(); });
    action(menu("NStartDownload"), [this] { downloads_->Start(); });
    action(menu("NCancelDownload"), [this] { downloads_->Cancel(); });
    action(menu("NAddFavorite"), [this] { favorites_->AddFavorite(); });
    action(menu("NFavManager"), [this] { favorites_->OpenManager(); });
    // The buttons' tool tips name the keys of their menu entries.
    const std::pair<QToolButton*, const char*> keyed[] = {
        {top_->ReadListButton(), "NReadList"},
        {top_->StartButton(), "NStartDownload"},
        {top_->CancelButton(), "NCancelDownload"},
        {top_->AddFavoriteButton(), "NAddFavorite"},
        {top_->FavoritesButton(), "NFavManager"}};
    for (const auto& [button, name] : keyed) {
        // An entry may have several shortcuts, and all are listed: a tip "Read" with the keys F5
        // and Ctrl+R becomes "Read (F5, Ctrl+R)". Passing both values to a single arg call keeps a
        // percent sign in the tip from being taken as a placeholder.
        QStringList keys;
        for (const QKeySequence& key : menu(name)->shortcuts())
            keys << key.toString(QKeySequence::NativeText);
        button->setToolTip(
            QStringLiteral("%1 (%2)").arg(button->toolTip(), keys.join(QStringLiteral(", "))));
    }
    action(menu("N19"), [this] { update_->Run(); });
    action(menu("NSiteCheck"), [this] { OpenSiteCheck(); });
    action(menu("NExportHtml"), [this] { favorites_->ExportHtml(); });
    action(menu("NExportText"), [this] { favorites_->ExportText(); });
    action(menu("NExportData"), [this] { favorites_->ExportData(); });
    action(menu("NImportData"), [this] { favorites_->ImportData(); });
    // triggered arrives after a checkable entry has flipped, so isChecked gives the new choice.
    connect(menus_->WretchOriginals(), &QAction::triggered, this, [this] {
        const bool on = menus_->WretchOriginals()->isChecked();
        state_.ChangeSettings([on](AppSettings& s) { s.UseGetWretchOrgPic = on; });
    });
    connect(menu("N39"), &QAction::triggered, this, [this] { ShowTips(prompts_, this); });
    connect(menu("NAbout"), &QAction::triggered, this,
            [this] { ShowAbout(prompts_, this, kVersion); });
    connect(historyMenu_, &HistoryMenuView::accountChosen, this,
            [this](const std::string& account) { Guarded([&] { LoadAccount(account); }); });
    connect(favoritesMenu_, &FavoritesMenuView::accountChosen, this,
            [this](const std::string& account) { Guarded([&] { LoadAccount(account); }); });
    // The direct connection makes the favorites load inside the emit, before the code that
    // announced the opening goes on.
    connect(
        favoritesMenu_, &FavoritesMenuView::opening, this,
        [this] { Guarded([this] { favorites_->LoadOnce(); }); }, Qt::DirectConnection);

    // tray
    connect(tray_, &Tray::openPicturesRequested, this, [this] { downloads_->OpenSaveFolder(); });
    connect(tray_, &Tray::aboutRequested, this, [this] { ShowAbout(prompts_, this, kVersion); });
    // Leaves by the same normal close as the menu's NExit, so a running download refuses it here
    // too.
    connect(tray_, &Tray::exitRequested, this, [this] { RequestClose(); });

    EnableMouseTracking(centralWidget());
}

// Expects the manager and the add dialog to have been created, and BuildLayout to have run. The
// connections that update the two windows use the window itself as context, so they end with it
// and the captured raw pointers are not used afterwards.
void TTarvoForm::WireFavoritesWindows() {
    TThumbListForm* manager = thumbForm_.get();
    TFavoriteAddDlg* addDlg = favoriteAddDlg_.get();
    manager->SetMenus(menus_->History(), menus_->Favorites());
    // favPicSelDlg_ is looked up only when a cover is to be chosen, and its answer goes straight
    // back to the manager.
    manager->SetCoverChooser(
        [this](const std::string& account) { return favPicSelDlg_->ChooseCover(account); });

    // The boxes they read: as they are now, then on every change.
    manager->SetAccountBoxText(AccountText());
    addDlg->SetAccountBoxText(AccountText());
    manager->SetAlbumBoxText(AlbumText());
    connect(top_, &TopRow::accountChanged, manager,
            [manager](const std::string& account) { manager->SetAccountBoxText(account); });
    connect(top_, &TopRow::accountChanged, addDlg,
            [addDlg](const std::string& account) { addDlg->SetAccountBoxText(account); });
    // textChanged also fires when code sets the text, so the manager's copy follows an album
    // filled in from a pasted address as well as one typed by hand.
    connect(top_->AlbumBox(), &QLineEdit::textChanged, manager,
            [manager](const QString& text) { manager->SetAlbumBoxText(ToBig5(text)); });

    // Their requests, answered before the emit returns: a window that puts an account into the
    // box goes on with the box (and its own copy of it) already changed.
    connect(manager, &TThumbListForm::accountChosen, this, &TTarvoForm::SetAccountText,
            Qt::DirectConnection);
    // A direct connection runs the slot in the thread that emits, so the manager must emit these
    // signals from the GUI thread.
    connect(manager, &TThumbListForm::logLine, this, &TTarvoForm::LogLine, Qt::DirectConnection);
    connect(manager, &TThumbListForm::historyAccountAdded, this,
            &TTarvoForm::AddAccountToHistoryMenu, Qt::DirectConnection);
    connect(manager, &TThumbListForm::historyAccountRemoved, this,
            &TTarvoForm::RemoveAccountFromHistoryMenu, Qt::DirectConnection);
    connect(
        addDlg, &TFavoriteAddDlg::managerRequested, this,
        [this] { Guarded([this] { favorites_->ShowManager(); }); }, Qt::DirectConnection);
}
