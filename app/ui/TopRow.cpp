/*
 * Lays out the two rows of input controls at the top of the window and converts between their Qt
 * text and the Big5 strings its callers use. What the user does leaves as signals: edits of the
 * account box through its two text connections, Enter through the event filter. Callers put values
 * back through the setters, and a changed account text then goes out as accountChanged as well.
 * The flag for an account taken from a pasted album address is shared by the edit handler and
 * several setters, so it has to be marked after any call that resets it.
 */
#include "app/ui/TopRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>

#include "app/Settings.h"
#include "app/ui/Controls.h"
#include "plugin/Placeholders.h"
#include "ui/ComboItems.h"
#include "ui/QtText.h"

namespace tarvo {

// The positions are fixed pixels. The page box and its label lie where the first two buttons go,
// so both are hidden from the start.
TopRow::TopRow(QWidget* central) : QObject(central) {
    Edit1 = Make<QLineEdit>(central, "Edit1", QRect(8, 4, 172, 22));
    Edit1->setPlaceholderText(QStringLiteral("輸入帳號，或貼上相簿網址"));
    Edit2 = Make<QLineEdit>(central, "Edit2", QRect(184, 4, 46, 22));
    Edit2->setText(QStringLiteral("1"));
    Edit3 = Make<QLineEdit>(central, "Edit3", QRect(234, 4, 30, 22));
    Edit3->hide();
    LabelPage = Make<QLabel>(central, "LabelPage", QRect(266, 8, 14, 16));
    LabelPage->setText(QStringLiteral("頁"));
    LabelPage->hide();

    // x is the left edge of the next button, so the order of the calls below is the order on
    // screen. Each button is 26 wide with a gap of 2: 234, 262, 290 and so on. After seven buttons
    // x is 430, which puts the check box at 434.
    int x = 234;
    auto next = [&x](int width) {
        QRect r(x, 2, width, 26);
        x += width + 2;
        return r;
    };
    SpeedButton1 = MakeButton(central, "SpeedButton1", next(26), QStringLiteral("開始下載"),
                              QStyle::SP_ArrowDown, false);
    SpeedButton3 = MakeButton(central, "SpeedButton3", next(26), QStringLiteral("取消下載"),
                              QStyle::SP_BrowserStop, false);
    SpeedButton4 = MakeButton(central, "SpeedButton4", next(26), QStringLiteral("讀取相簿列表"),
                              QStyle::SP_FileDialogDetailedView, false);
    SpeedButton2 = MakeButton(central, "SpeedButton2", next(26), QStringLiteral("加入我的最愛"),
                              QStyle::SP_DialogApplyButton, false);
    SpeedButton6 = MakeButton(central, "SpeedButton6", next(26), QStringLiteral("管理我的最愛"),
                              QStyle::SP_FileDialogContentsView, false);
    SpeedButton5 = MakeButton(central, "SpeedButton5", next(26), QStringLiteral("批踢踢今日我最帥"),
                              QStyle::SP_FileDialogInfoView, false);
    SpBtnFileSaveTo =
        MakeButton(central, "SpBtnFileSaveTo", next(26), QString(), QStyle::SP_DirOpenIcon, false);
    CheckBox1 = Make<QCheckBox>(central, "CheckBox1", QRect(x + 4, 6, 80, 18));
    CheckBox1->setText(QStringLiteral("下載圖檔"));
    CheckBox1->setChecked(true);

    // NoInsert keeps Enter from adding the typed text to the list; addresses get there through
    // RememberAddress and SetRememberedAddresses instead.
    ComboBox1 = Make<QComboBox>(central, "ComboBox1", QRect(8, 30, 330, 22));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxPlugSw = Make<QComboBox>(central, "ComboBoxPlugSw", QRect(342, 30, 171, 22));
    ComboBoxPlugSw->setEditable(false);

    ComboBox1->installEventFilter(this);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    // textEdited comes from the user's edits and not from setText, so filling the box from code
    // leaves the flag alone and emits no addressTyped.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        accountFromAlbumAddress_ = false;
        if (text.contains(QLatin1Char('/')))  // accounts hold no slash; only addresses count
            emit addressTyped(text);
    });
    // textChanged also follows setText and clear, so the setters below announce a new account too;
    // setting the text already shown emits nothing.
    connect(Edit1, &QLineEdit::textChanged, this,
            [this](const QString& text) { emit accountChanged(ToBig5(text)); });
}

namespace {

// The cast is unchecked, so callers must test for a key event first. Auto-repeat is ignored so
// that holding the key down gives one command. Key_Enter is the key on the number pad.
bool IsEnter(QEvent* event) {
    const auto* key = static_cast<QKeyEvent*>(event);
    return !key->isAutoRepeat() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
}

}  // namespace

// The filter only listens: the base class returns false, so the box still receives the key
// afterwards.
bool TopRow::eventFilter(QObject* watched, QEvent* event) {
    // Releases of Enter in the address box start a download.
    if (watched == ComboBox1 && event->type() == QEvent::KeyRelease && IsEnter(event))
        emit addressEntered();
    // Presses of Enter in the account and album boxes run their commands; the box's own
    // handling of Enter (none beyond its signals) is kept.
    if (event->type() == QEvent::KeyPress && IsEnter(event)) {
        if (watched == Edit1)
            emit accountEntered();
        else if (watched == Edit2)
            emit albumEntered();
    }
    return QObject::eventFilter(watched, event);
}

std::string TopRow::Account() const {
    return ToBig5(Edit1->text());
}

std::string TopRow::Album() const {
    return ToBig5(Edit2->text());
}

std::string TopRow::AddressText() const {
    return ToBig5(ComboBox1->currentText());
}

std::string TopRow::SiteSwitchText() const {
    return ToBig5(ComboBoxPlugSw->currentText());
}

// setText does not run the textEdited handler, so the flag is reset by hand. It is reset before
// the text changes, so that listeners of accountChanged already see it cleared.
void TopRow::SetAccount(const std::string& account) {
    accountFromAlbumAddress_ = false;
    Edit1->setText(FromBig5(account));
}

void TopRow::SetAlbum(const std::string& album) {
    Edit2->setText(FromBig5(album));
}

void TopRow::ShowAlbum(const std::string& account, const std::string& album) {
    accountFromAlbumAddress_ = false;
    // With a direct connection, listeners of accountChanged run inside the setText of the account
    // box, so a call to Album() from there already gets the new album.
    Edit2->setText(FromBig5(album));
    Edit1->setText(FromBig5(account));
}

// Here the account goes first, so accountChanged with the empty text goes out while the album box
// still holds its old text.
void TopRow::ClearAccountAndAlbum() {
    accountFromAlbumAddress_ = false;
    Edit1->clear();
    Edit2->clear();
}

void TopRow::ClearAddress() {
    ComboBox1->setEditText(QString());
}

// Filling the boxes and remembering the address depend on separate results of the parse. The flag
// is left as it is, because setText does not count as an edit; the caller decides about marking
// it.
void TopRow::ApplyAlbumAddress(const QString& pasted, const ParsedAlbumAddress& parsed) {
    if (parsed.setsBoxes) {
        Edit1->setText(FromBig5(parsed.account));
        Edit2->setText(FromBig5(parsed.album));
    }
    RememberAddress(pasted, parsed.matched);
}

void TopRow::RememberAddress(const QString& address, bool matched) {
    // An address already in the list is not added a second time. The box is emptied even when the
    // address did not match.
    if (matched && IndexOfExact(ComboBox1, address) < 0)
        ComboBox1->addItem(address);
    ClearComboText(ComboBox1);
}

std::vector<std::string> TopRow::RememberedAddresses() const {
    return ComboItemsBig5(ComboBox1);
}

void TopRow::SetRememberedAddresses(const std::vector<std::string>& lines) {
    AddComboItemsBig5(ComboBox1, lines);
}

// Appends without clearing, so it suits the first filling of the list; RelistSections is the one
// that replaces the entries.
void TopRow::SetSections(const std::vector<std::string>& names, const std::string& active) {
    for (const auto& name : names)
        ComboBoxPlugSw->addItem(FromBig5(name));
    // Qt makes the first item added to an empty box the current one, so the choice has to be taken
    // back for the placeholder to show and SiteSwitchText to be empty.
    ComboBoxPlugSw->setCurrentIndex(-1);
    // The box holds no choice yet; it shows which section is active meanwhile.
    ComboBoxPlugSw->setPlaceholderText(FromBig5(active));
}

// A name that is not in the list gives a negative index, which leaves the box without a choice.
void TopRow::ShowSection(const std::string& name) {
    ComboBoxPlugSw->setCurrentIndex(IndexOfExact(ComboBoxPlugSw, FromBig5(name)));
}

void TopRow::RelistSections(const std::vector<std::string>& names, const std::string& active) {
    // Has to be read before clear(), which drops the current index. Refilling then makes the first
    // item current by itself, so the last line sets the index in both cases: to the active section
    // if there was a choice, to -1 if not.
    const bool chosen = ComboBoxPlugSw->currentIndex() >= 0;
    ComboBoxPlugSw->clear();
    for (const auto& name : names)
        ComboBoxPlugSw->addItem(FromBig5(name));
    ComboBoxPlugSw->setPlaceholderText(FromBig5(active));
    ComboBoxPlugSw->setCurrentIndex(chosen ? IndexOfExact(ComboBoxPlugSw, FromBig5(active)) : -1);
}

void TopRow::ApplyColours(const StyleSettings& style) {
    SetColours(ComboBox1, FromBgr(style.UrlBar_BK_color), FromBgr(style.UrlBar_TX_color));
    SetColours(ComboBoxPlugSw, FromBgr(style.PlugSw_BK_color), FromBgr(style.PlugSw_TX_color));
}

// The pattern restricts what the user types; setText is not validated, so albums set from code
// pass regardless.
void TopRow::SetAlbumBoxPattern(const std::string& pattern) {
    const QRegularExpression expression(QString::fromLatin1(pattern));
    // An existing validator is reused because the box is the parent of each one: a new one per
    // call would pile up until the box is destroyed. On the first call validator() is null, the
    // cast gives null and a validator is created below.
    if (auto* validator = qobject_cast<QRegularExpressionValidator*>(
            const_cast<QValidator*>(Edit2->validator()))) {
        validator->setRegularExpression(expression);
        return;
    }
    Edit2->setValidator(new QRegularExpressionValidator(expression, Edit2));
}

}  // namespace tarvo
