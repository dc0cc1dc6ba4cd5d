// Style, remembered lists, the history menu, accounts and the small main-window shortcuts,
// and the controls that change the settings.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include "app/ui/MainForm.h"
#include "app/ui/MainFormDownload.h"
#include "app/ui/SettingForm.h"
#include "base/FileIO.h"
#include "favorites/ui/FavoritAddForm.h"
#include "favorites/ui/ThumbForm.h"
#include "plugin/Placeholders.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "ui/ShapeFrame.h"

using namespace tarvo;

namespace {

// Connects the main window's controls to their handlers, colours them from the style file, and
// keeps the history and favourites menus, the account and album boxes and the settings in step
// with state_. The button and menu handlers connected here run through Guarded. The menus are
// rebuilt from the models in state_, so a change goes to the model first and to the widgets after.
// An account entry of either menu calls LoadAccount, which fills Edit1 and shows the cached album
// list; selecting a row there fills Edit2, and a double-click puts both boxes into an address.
void SetColours(QWidget* w, QColor background, QColor text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, background);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
}

// Menu captions show '&' literally.
QString MenuCaption(const std::string& big5) {
    return FromBig5(big5).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Releases of Enter in the address box start a download.
class EnterReleaseFilter : public QObject {
  public:
    EnterReleaseFilter(QObject* parent, std::function<void()> onEnter)
        : QObject(parent), onEnter_(std::move(onEnter)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                onEnter_();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onEnter_;
};

// Without tracking, Qt reports mouse moves only while a button is held, and the hover hints need
// the plain moves. Nested children are covered, but widgets added later are not.
void EnableMouseTracking(QWidget* root) {
    root->setMouseTracking(true);
    for (QWidget* w : root->findChildren<QWidget*>())
        w->setMouseTracking(true);
}

}  // namespace

void TTarvoForm::ApplyControlColours(const StyleSettings& style) {
    SetColours(Memo1, FromBgr(style.LogWindow_BK_color), FromBgr(style.LogWindow_TX_color));
    SetColours(ComboBox1, FromBgr(style.UrlBar_BK_color), FromBgr(style.UrlBar_TX_color));
    SetColours(ComboBoxPlugSw, FromBgr(style.PlugSw_BK_color), FromBgr(style.PlugSw_TX_color));
}

void TTarvoForm::ReadStyleAndApply() {
    const auto style = ReadStyleFile(state_.Folders().programFolder / kStyleFileName);
    if (!style)
        return;
    ApplyControlColours(*style);
    if (!style->UseDrawColumn) {
        // The list grows upwards into the space of the hidden labels and its lower edge stays put:
        // with y 120, height 300 and a label height of 20 it goes to y 100 and height 320, ending
        // at 420 both times. The shift starts from the current geometry, so another call would
        // move the list again.
        const int shift = LabelName->height();
        LabelName->hide();
        LabelPics->hide();
        LabelPer->hide();
        ListView1->setGeometry(ListView1->x(), ListView1->y() - shift, ListView1->width(),
                               ListView1->height() + shift);
        ListView1->setHeaderHidden(false);
    } else {
        auto colourLabel = [](QLabel* label, const std::optional<std::int32_t>& bk,
                              const std::optional<std::int32_t>& tx) {
            QPalette p = label->palette();
            if (bk)
                p.setColor(QPalette::Window, FromBgr(*bk));
            if (tx)
                p.setColor(QPalette::WindowText, FromBgr(*tx));
            label->setPalette(p);
        };
        colourLabel(LabelName, style->ColumnName_BK_color, style->ColumnName_TX_color);
        colourLabel(LabelPics, style->ColumnPics_BK_color, style->ColumnPics_TX_color);
    }
    ShapeImageView->SetPen(FromBgr(style->ImageViewShape_Color), style->ImageViewShape_Style);
    state_.ChangeSettings([&](AppSettings& s) { s.UseFlatThumbTab = style->UseFlatThumbTab; });
}

// The widgets and the named actions must exist before this runs. It is meant for one call: a
// second would connect the handlers again, and one click would run them twice.
void TTarvoForm::ConnectHandlers() {
    auto click = [this](QToolButton* b, void (TTarvoForm::*handler)()) {
        connect(b, &QToolButton::clicked, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    click(SpeedButton1, &TTarvoForm::SpeedButton1Click);
    click(SpeedButton2, &TTarvoForm::SpeedButton2Click);
    click(SpeedButton3, &TTarvoForm::SpeedButton3Click);
    click(SpeedButton4, &TTarvoForm::SpeedButton4Click);
    click(SpeedButton5, &TTarvoForm::SpeedButton5Click);
    click(SpeedButton6, &TTarvoForm::SpeedButton6Click);
    click(SpBtnFileSaveTo, &TTarvoForm::SpBtnFileSaveToClick);
    click(BitBtnApply, &TTarvoForm::BitBtnApplyClick);
    click(BitBtnAdd, &TTarvoForm::BitBtnAddClick);
    click(BitBtnDel, &TTarvoForm::BitBtnDelClick);
    click(BitBtnRest, &TTarvoForm::BitBtnRestClick);
    click(BitBtnBatGO, &TTarvoForm::BitBtnBatGOClick);
    auto action = [this](const char* name, void (TTarvoForm::*handler)()) {
        // The action is looked up by object name, so a name passed below must equal the one set on
        // the action.
        QAction* a = findChild<QAction*>(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { Guarded([&] { (this->*handler)(); }); });
    };
    action("N15", &TTarvoForm::N15Click);
    action("N18", &TTarvoForm::N18Click);
    action("N16", &TTarvoForm::N16Click);
    action("N17", &TTarvoForm::N17Click);
    action("N29", &TTarvoForm::N29Click);
    action("N19", &TTarvoForm::N19Click);
    action("NExportPwd", &TTarvoForm::NExportPwdClick);
    action("NImportPwd", &TTarvoForm::NImportPwdClick);
    action("NExportHtml", &TTarvoForm::NExportHtmlClick);
    action("NExportText", &TTarvoForm::NExportTextClick);
    action("NExportData", &TTarvoForm::NExportDataClick);
    action("NImportData", &TTarvoForm::NImportDataClick);
    // setChecked from code does not raise clicked, so showing a stored setting in the box does not
    // write it back.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(ComboBoxPlugSw, &QComboBox::activated, this,
            [this] { Guarded([this] { ComboBoxPlugSwChange(); }); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1SelectItem(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ListView1DblClick(); });
    ComboBox1->installEventFilter(
        new EnterReleaseFilter(this, [this] { Guarded([this] { SpeedButton1Click(); }); }));
    connect(&busyTimer_, &QTimer::timeout, this, [this] { BusyGaugeTick(); });
    busyTimer_.setInterval(1000);

    // The speed box and its arrows (0 to 600; typing may go beyond).
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int v) { EditLimitSpeed->setText(QString::number(v)); });
    connect(EditLimitSpeed, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Keeps the arrows from answering: typing 900 sets them to 600, and without the blocker
        // their valueChanged would write 600 over the typed text. The limit below still gets 900.
        const QSignalBlocker block(UpDown1);
        UpDown1->setValue(std::clamp(text.toInt(), UpDown1->minimum(), UpDown1->maximum()));
        // toInt gives 0 for an empty box or text that is no whole number, and that 0 is passed on
        // as the limit.
        state_.Live().SetSpeedLimit(text.toInt());
    });
    connect(ListViewThreadList, &QTreeWidget::itemSelectionChanged, this,
            [this] { ListViewThreadListSelectItem(); });
    // An album address pasted or typed into the account box is taken as if it had been pasted
    // into the address box: the account and album boxes get its parts.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!text.contains(QLatin1Char('/')))
            return;  // accounts hold no slash; only addresses are looked at
        try {
            // setText does not raise textEdited, so a box filled by code does not come back here.
            // The template is read at each edit and so is the one in force at that moment.
            const ParsedAlbumAddress parsed =
                ParseAlbumAddressText(state_.Plugin().TemplateCopy().Url_sub, ToBig5(text));
            if (parsed.matched && parsed.setsBoxes)
                ApplyAlbumAddress(text, parsed);
        } catch (const std::exception&) {
            // A section whose album address makes no pattern: the text stays as typed.
        }
    });

    EnableMouseTracking(centralWidget());
}

// ---- commands that later parts of the program fill in ------------------------------------

void TTarvoForm::SpeedButton2Click() {
    favoriteAddDlg_->Open();
}
void TTarvoForm::SpeedButton6Click() {
    thumbForm_->OpenManager();
    LoadFavoritesOnce();
}

void TTarvoForm::LoadFavoritesOnce() {
    if (state_.Thumbs().FavoritesLoaded())
        return;
    // Marked before the load starts, so a second request that arrives while LoadAtFirstUse is
    // running returns at once. The menu comes last because it is built from the loaded tabs.
    state_.Thumbs().SetFavoritesLoaded();
    thumbForm_->LoadAtFirstUse();
    RebuildFavoritesMenu();
}

// ---- history menu --------------------------------------------------------------------------

void TTarvoForm::BuildHistoryMenu() {
    state_.BuildHistoryMenu();
    RebuildHistoryMenu();
}

void TTarvoForm::RebuildHistoryMenu() {
    // clear() does not delete the submenus behind the entries, so they are released first, while
    // the actions still lead to them. deleteLater keeps a submenu alive until control is back in
    // the event loop, in case the rebuild starts from one of its own entries.
    for (QAction* a : MenuHistory->actions()) {
        if (QMenu* sub = a->menu())
            sub->deleteLater();
    }
    MenuHistory->clear();
    const QIcon sectionIcon(PathToQString(ResPath("mainmenu_history.bmp")));
    const auto& sections = state_.HistoryMenuModel().Sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto* sub = new QMenu(MenuCaption(sections[i].name), MenuHistory);
        sub->setIcon(sectionIcon);
        MenuHistory->addMenu(sub);
        // Thousands of accounts over all sections: each section's entries are made when it is
        // first opened (every change of the model rebuilds the sections).
        connect(sub, &QMenu::aboutToShow, this, [this, sub, i] { FillHistorySection(sub, i); });
    }
}

void TTarvoForm::FillHistorySection(QMenu* sub, std::size_t section) {
    const auto& sections = state_.HistoryMenuModel().Sections();
    // A filled submenu is not filled again, so reopening it adds no duplicates. The index test
    // covers a submenu that still waits for deleteLater after the number of sections has fallen.
    if (!sub->actions().isEmpty() || section >= sections.size())
        return;
    const QIcon accountIcon(PathToQString(ResPath("submenu_history.bmp")));
    for (const auto& account : sections[section].accounts) {
        QAction* a = sub->addAction(accountIcon, MenuCaption(account));
        // The lambda keeps its own copy of the unescaped name: the caption has each '&' doubled,
        // and the model may change before the click.
        connect(a, &QAction::triggered, this,
                [this, account] { Guarded([&] { LoadAccount(account); }); });
    }
}

// The menu is rebuilt only when the model reports a change, so filled submenus survive a request
// that alters nothing. RemoveAccountFromHistoryMenu follows the same rule.
void TTarvoForm::AddAccountToHistoryMenu(const std::string& account) {
    if (state_.AddAccountToHistoryMenu(account))
        RebuildHistoryMenu();
}

void TTarvoForm::RemoveAccountFromHistoryMenu(const std::string& account) {
    if (state_.RemoveAccountFromHistoryMenu(account))
        RebuildHistoryMenu();
}

// A tab of kind Account becomes a direct entry; any other becomes a submenu with one entry per
// account in it. Unlike the history, all entries are made at once.
void TTarvoForm::RebuildFavoritesMenu() {
    for (QAction* a : MenuFavorites->actions()) {
        if (QMenu* sub = a->menu())
            sub->deleteLater();
    }
    MenuFavorites->clear();
    const QIcon icon(PathToQString(ResPath("submenu_favorits.bmp")));
    for (const ThumbTabContent& tab : state_.Thumbs().Tabs()) {
        if (tab.kind == ThumbTabKind::Account) {
            const std::string account = tab.name;
            connect(MenuFavorites->addAction(icon, MenuCaption(tab.name)), &QAction::triggered,
                    this, [this, account] { Guarded([&] { LoadAccount(account); }); });
            continue;
        }
        auto* sub = new QMenu(MenuCaption(tab.name), MenuFavorites);
        sub->setIcon(icon);
        MenuFavorites->addMenu(sub);
        for (const ThumbEntry& e : tab.entries) {
            const std::string account = e.account;
            connect(sub->addAction(icon, MenuCaption(account)), &QAction::triggered, this,
                    [this, account] { Guarded([&] { LoadAccount(account); }); });
        }
    }
}

void TTarvoForm::LoadAccount(const std::string& account) {
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Board mode has to end before the list is filled, because ListView1SelectItem asks for it to
    // decide whether a row is a post or an album.
    state_.Albums().SetBoardMode(false);
    std::string plain = account;
    // Works on single bytes, which cannot split a Big5 character: '&' is 0x26, and the second byte
    // of a character is 0x40 or higher. The name "ab&c" becomes "abc".
    std::erase(plain, '&');
    Edit1->setText(FromBig5(plain));
    ComboBox1->setEditText(QString());
    ShowCachedAlbumList(plain);
}

std::string TTarvoForm::AccountText() const {
    return ToBig5(Edit1->text());
}

std::string TTarvoForm::AlbumText() const {
    return ToBig5(Edit2->text());
}

void TTarvoForm::SetAccountText(const std::string& account) {
    Edit1->setText(FromBig5(account));
}

// ---- album list shortcuts ----------------------------------------------------------------

void TTarvoForm::ListView1SelectItem() {
    if (state_.Albums().BoardMode()) {
        OpenBoardPost();
        return;
    }
    QTreeWidgetItem* item = ListView1->currentItem();
    // The signal also comes when a row is deselected, and the current item can then be an
    // unselected one; Edit2 keeps its number in that case.
    if (item == nullptr || !item->isSelected())
        return;
    const int row = ListView1->indexOfTopLevelItem(item);
    // Rows of the widget and the model share their index, and the bound keeps the lookup inside
    // the model. With several rows selected, Edit2 gets the number of the current one.
    if (row >= 0 && static_cast<std::size_t>(row) < state_.Albums().Size())
        Edit2->setText(FromBig5(state_.Albums().Row(static_cast<std::size_t>(row)).number));
}

void TTarvoForm::ListView1DblClick() {
    if (state_.Albums().BoardMode())
        return;
    if (Edit1->text().isEmpty() && Edit2->text().isEmpty())
        return;
    std::string address = state_.Plugin().TemplateCopy().Url_sub;
    // A template "x/%id%/%book%" with the boxes "abc" and "7" gives "x/abc/7". If one box is
    // empty, its placeholder is replaced by nothing.
    ReplaceAll(address, "%id%", ToBig5(Edit1->text()));
    ReplaceAll(address, "%book%", ToBig5(Edit2->text()));
    prompts_.OpenExternal(QUrl(FromBig5(address)));
}

void TTarvoForm::Memo1DblClick() {
    const QString selected = Memo1->textCursor().selectedText();
    // A double-click selects one word; an address counts as one word up to the next blank.
    QTextCursor cursor = Memo1->textCursor();
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock();
    int from = column;
    int to = column;
    // Widens the caret to the blanks around it: in "ab cdef gh" at column 5, from stops at 3 and
    // to at 7, so the word is "cdef". The bounds are tested first because at() needs a valid
    // index.
    while (from > 0 && !line.at(from - 1).isSpace())
        --from;
    while (to < line.size() && !line.at(to).isSpace())
        ++to;
    const QString word = line.mid(from, to - from);
    const QString scheme = QStringLiteral("http://");
    if (!selected.contains(scheme) && !word.contains(scheme))
        return;
    // A selection can span several lines, so it may contain an address while the caret's own line
    // has none.
    const int at = line.indexOf(scheme);
    if (at < 0)
        return;
    prompts_.OpenExternal(QUrl(line.mid(at)));
}

void TTarvoForm::OpenSaveFolderClick() {
    prompts_.OpenExternal(
        QUrl::fromLocalFile(PathToQString(PathFromBig5(state_.Settings().file_save_to))));
}

// ---- settings controls -------------------------------------------------------------------

void TTarvoForm::CheckBox1Click() {
    const bool on = CheckBox1->isChecked();
    state_.ChangeSettings([on](AppSettings& s) { s.useSaveImg = on; });
}

void TTarvoForm::SpBtnFileSaveToClick() {
    // Cancelling changes nothing. The setting and the button's hint are updated together at the
    // end, once the name has survived the way to Big5 and back.
    const auto chosen = prompts_.ChooseFolder(this, QStringLiteral("請選擇預設的存檔資料夾:"),
                                              FromBig5(state_.Settings().file_save_to));
    if (!chosen)
        return;
    const std::string folder = ToBig5(*chosen);
    if (FromBig5(folder) != *chosen) {
        // "Tarvo.ini" is Big5: a name it cannot hold would come back as another folder.
        prompts_.Message(this, QStringLiteral("警告"),
                         QStringLiteral("資料夾名稱含有Big5無法表示的字元，無法儲存此設定：\n%1\n"
                                        "請選擇其他資料夾。")
                             .arg(*chosen));
        return;
    }
    state_.ChangeSettings([&folder](AppSettings& s) { s.file_save_to = folder; });
    SetHint(SpBtnFileSaveTo, *chosen);
}

void TTarvoForm::WretchOrgPicClick() {
    const bool on = NWretchOrgPic->isChecked();
    state_.ChangeSettings([on](AppSettings& s) { s.UseGetWretchOrgPic = on; });
}

void TTarvoForm::MultiLineClick() {
    // The two items act as a pair. A click toggles a checkable item, so its own mark is set again
    // here; otherwise choosing the active mode twice would leave neither marked.
    NMultiLine->setChecked(true);
    NSingleLine->setChecked(false);
    thumbForm_->SetMultiLine(true);
}

void TTarvoForm::SingleLineClick() {
    NSingleLine->setChecked(true);
    NMultiLine->setChecked(false);
    thumbForm_->SetMultiLine(false);
}

void TTarvoForm::SettingsClick() {
    state_.ChangeSettings([this](AppSettings& s) {
        // The modal dialog runs inside the change, so the callback does not return to
        // ChangeSettings until the dialog has closed.
        TSettingDlg dialog(s, this);
        dialog.exec();
    });
}
