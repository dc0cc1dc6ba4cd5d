/*
 * Runs the dialog that files an account under a favorites folder. Open takes the account from
 * accountBox_ and proposes a caption and a folder; New makes a folder through MakeFolder, and Add
 * looks the folder's tab up by name and has the entry added to it. Names are typed as QString but
 * tabs hold Big5, so they pass through ToBig5 before a lookup. The dialog stays open after New and
 * closes after an Add that found its tab.
 */
#include "favorites/ui/FavoritAddForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/AppState.h"
#include "favorites/ui/ThumbForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

using namespace tarvo;

namespace {

// The folder offered when there is no favorites folder yet: the program's own word for its
// favorites, as in the menu "我的最愛(&B)"; it holds none of the characters a folder name may not.
const QString kDefaultFolder = QStringLiteral("我的最愛");

}  // namespace

TFavoriteAddDlg::TFavoriteAddDlg(AppState& state, TThumbListForm& manager)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      manager_(manager),
      prompts_(UiPrompts()) {
    setObjectName(QStringLiteral("FavoriteAddDlg"));
    setWindowTitle(QStringLiteral("新增我的最愛"));
    // The other windows stay usable, so tabs may change while this one is open; Add therefore
    // looks the folder up at the click.
    setModal(false);
    resize(313, 214);
    auto* grid = new QGridLayout(this);
    StaticText1 = new QLabel(QStringLiteral("名稱:"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    StaticText2 = new QLabel(QStringLiteral("建立於:"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Without this, Enter in the edit field would add the typed text to the list although no
    // folder was made.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ButtonAddNew = new QPushButton(QStringLiteral("New"), this);
    ButtonAddNew->setObjectName(QStringLiteral("ButtonAddNew"));
    ButtonAddOK = new QPushButton(QStringLiteral("Add"), this);
    ButtonAddOK->setObjectName(QStringLiteral("ButtonAddOK"));
    BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    grid->addWidget(StaticText1, 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(StaticText2, 1, 0);
    grid->addWidget(ComboBox1, 1, 1);
    grid->addWidget(ButtonAddNew, 1, 2);
    grid->addWidget(ButtonAddOK, 2, 1);
    grid->addWidget(BitBtnCancel, 2, 2);
    connect(ButtonAddNew, &QPushButton::clicked, this, [this] { ButtonAddNewClick(); });
    connect(ButtonAddOK, &QPushButton::clicked, this, [this] { ButtonAddOKClick(); });
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Filled once, from the folders of the tabs the session restored.
    for (const std::string& folder : state_.Thumbs().FolderList())
        ComboBox1->addItem(FromBig5(folder));
    // Adding the first item to an empty combo box selects it; the text is cleared so that Open
    // chooses the folder to offer.
    ComboBox1->setEditText(QString());
}

void TFavoriteAddDlg::Open() {
    const std::string account = accountBox_;
    if (account.empty())
        return;
    Edit1->setText(FromBig5(account) + QStringLiteral(" 的相簿"));
    const QString typed = ComboBox1->currentText();
    const int at = typed.isEmpty() ? -1 : state_.Thumbs().FindTab(ToBig5(typed));
    // Text left from last time is kept only while a favorites tab has that name. FindTab searches
    // both kinds of tab, hence the test of the kind.
    if (at < 0 ||
        state_.Thumbs().Tabs()[static_cast<std::size_t>(at)].kind != ThumbTabKind::Favorites)
        ComboBox1->setEditText(OfferedFolder());
    show();
    raise();
    Edit1->setFocus();
    Edit1->selectAll();
}

// Prefers a folder that has a tab, then the first name in the list, then the default.
QString TFavoriteAddDlg::OfferedFolder() const {
    for (const ThumbTabContent& tab : state_.Thumbs().Tabs()) {
        if (tab.kind == ThumbTabKind::Favorites)
            return FromBig5(tab.name);
    }
    if (ComboBox1->count() > 0)
        return ComboBox1->itemText(0);
    return kDefaultFolder;
}

bool TFavoriteAddDlg::FolderGiven(const QString& text) {
    if (!text.isEmpty())
        return true;
    prompts_.Message(this, QStringLiteral("提示"),
                     QStringLiteral("請在「建立於:」選擇或輸入一個資料夾名稱。"));
    return false;
}

// Records the folder in three places that have to agree: the manager's tabs, the combo box, which
// is not refilled later, and FolderList. Checking the name is up to the caller.
void TFavoriteAddDlg::MakeFolder(const QString& text) {
    const std::string folder = ToBig5(text);
    manager_.AddFavoritesTab(folder);
    ComboBox1->addItem(text);
    ComboBox1->setEditText(text);
    state_.Thumbs().FolderList().push_back(folder);
}

void TFavoriteAddDlg::ButtonAddNewClick() {
    const QString text = ComboBox1->currentText();
    if (!FolderGiven(text))
        return;
    const std::string folder = ToBig5(text);
    if (HasForbiddenFolderCharacter(folder)) {
        prompts_.Message(this, QStringLiteral("提示"),
                         QStringLiteral("資料夾名稱包含不合法字元。\n\n\\/:*?<>|"));
        return;
    }
    // The match is case-sensitive, so Abc and abc are two folders. A name already listed is left
    // alone without a message.
    if (ComboBox1->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    MakeFolder(text);
}

void TFavoriteAddDlg::ButtonAddOKClick() {
    const QString text = ComboBox1->currentText();
    if (!FolderGiven(text))
        return;
    int tab = state_.Thumbs().FindTab(ToBig5(text));
    if (tab < 0 && text == kDefaultFolder) {
        // The offered default folder is made by the first Add into it.
        MakeFolder(text);
        tab = state_.Thumbs().FindTab(ToBig5(text));
    }
    if (tab < 0) {
        prompts_.Message(this, QStringLiteral("提示"), QStringLiteral("請先建立一個新資料夾。  "));
        return;
    }
    const std::string account = accountBox_;
    emit managerRequested();
    // Taken after the signal, since a connected slot that adds a tab could make the vector
    // reallocate and leave an earlier reference dangling.
    ThumbTabContent& content = state_.Thumbs().Tabs()[static_cast<std::size_t>(tab)];
    state_.Favorites().AddFavoriteEntry(content, ToBig5(Edit1->text()), account);
    manager_.ShowTabs();
    accept();
}
