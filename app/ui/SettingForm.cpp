/*
 * Shows the program's settings in a modal dialog and stores the user's choices. The constructor
 * builds three groups of controls and fills them from settings_; from then on the changes live
 * only in the controls. Button1Click copies them back into settings_ and accepts, while
 * Button2Click rejects and leaves settings_ alone. Two tables drive the naming buttons and most of
 * the check boxes, so their positions tie caption, control and stored value together. Nothing here
 * writes a settings file.
 */
#include "app/ui/SettingForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "download/Naming.h"

namespace {

// The position is the value stored in FileNameFormat, so reordering the captions would change what
// an already stored number means.
const char* const kRadioCaptions[7] = {
    "帳號- 相簿代碼 - 流水號 (相片描述)",
    "帳號- 相簿代碼 - 流水號",
    "[帳號] / [相簿標題] / 原始檔名 (相片描述)",
    "[帳號] / [相簿標題] / 原始檔名",
    "[帳號] / [相簿標題] / 流水號  (相片描述)",
    "[帳號] / [相簿標題] / 流水號",
    "[帳號] / [相簿標題] / 相片描述",
};

// Check boxes and the settings field each one shows, CheckBox1 to CheckBox8.
struct CheckField {
    const char* caption;
    // A pointer to member lets one loop load or store any of the flags through settings_.*field.
    bool tarvo::AppSettings::*field;
};
// The constructor places entries 1 to 6 in the favourites group and 0 and 7 in the last one. Each
// entry needs its addCheck call, because Button1Click reads all eight boxes.
const CheckField kChecks[8] = {
    {"下載完成時彈出提示視窗", &tarvo::AppSettings::show_OK_Message},
    {"啟動時載入上次分頁瀏覽歷程", &tarvo::AppSettings::ThumbSessionSaver},
    {"啟動分頁歷程時自動讀入圖檔", &tarvo::AppSettings::ThumbListAutoStart},
    {"結束程式時儲存分頁所有圖檔", &tarvo::AppSettings::ThumbSaveImgOnClose},
    {"關閉所有分頁時刪除瀏覽歷程", &tarvo::AppSettings::SessionRemoveOnCloseAll},
    {"關閉所有分頁時提示我", &tarvo::AppSettings::TellMeOnClossAllTab},
    {"下載縮圖後自動儲存至本地硬碟", &tarvo::AppSettings::ThumbCacheAutoSave},
    {"以UNICODE字串建立資料夾(Win NT only)", &tarvo::AppSettings::CreateDirWithWCSTR},
};

}  // namespace

TSettingDlg::TSettingDlg(tarvo::AppSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setObjectName(QStringLiteral("SettingDlg"));
    setWindowTitle(QStringLiteral("SettingDlg"));
    setModal(true);
    // Closing must not delete the dialog; its lifetime stays with whoever created it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);

    auto* naming = new QGroupBox(QStringLiteral("檔名格式命名設定"), this);
    naming->setObjectName(QStringLiteral("GroupBox1"));
    auto* namingLayout = new QVBoxLayout(naming);
    auto* group = new QButtonGroup(this);
    group->setExclusive(false);  // so that no button at all can be checked
    for (int i = 0; i < 7; ++i) {
        radio_[i] = new QRadioButton(QString::fromUtf8(kRadioCaptions[i]), naming);
        radio_[i]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        // Radio buttons with the same parent exclude each other by default, and then the checked
        // one could not be cleared. The handler below does the excluding instead.
        radio_[i]->setAutoExclusive(false);
        namingLayout->addWidget(radio_[i]);
        // With button 2 checked, a click on button 5 sends toggled(true) for 5, which unchecks 2;
        // the toggled(false) from 2 returns at once, so the handlers do not chase each other.
        // Clicking the checked button again clears it and leaves none.
        connect(radio_[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (!on)
                return;
            for (int j = 0; j < 7; ++j) {
                if (j != i)
                    radio_[j]->setChecked(false);
            }
        });
    }
    layout->addWidget(naming);

    // The index picks caption, field and object name at once: index 1 becomes CheckBox2 and shows
    // ThumbSessionSaver.
    auto addCheck = [this](QWidget* box, QVBoxLayout* boxLayout, int index) {
        check_[index] = new QCheckBox(QString::fromUtf8(kChecks[index].caption), box);
        check_[index]->setObjectName(QStringLiteral("CheckBox%1").arg(index + 1));
        check_[index]->setChecked(settings_.*kChecks[index].field);
        boxLayout->addWidget(check_[index]);
    };
    auto* favorites = new QGroupBox(QStringLiteral("我的最愛管理器設定"), this);
    favorites->setObjectName(QStringLiteral("GroupBox2"));
    auto* favLayout = new QVBoxLayout(favorites);
    for (int i = 1; i <= 6; ++i)
        addCheck(favorites, favLayout, i);
    // OK still stores this box, but since the user cannot change it, the value loaded above goes
    // back unchanged.
    check_[1]->setEnabled(false);  // shown, not changeable
    layout->addWidget(favorites);

    auto* other = new QGroupBox(QStringLiteral("其它設定"), this);
    other->setObjectName(QStringLiteral("GroupBox3"));
    auto* otherLayout = new QVBoxLayout(other);
    addCheck(other, otherLayout, 0);
    addCheck(other, otherLayout, 7);
    skipSaved_ = new QCheckBox(QStringLiteral("略過已下載的圖片"), other);
    skipSaved_->setObjectName(QStringLiteral("CheckBox9"));
    skipSaved_->setChecked(settings_.SkipsSavedPictures());
    otherLayout->addWidget(skipSaved_);
    auto* retryRow = new QHBoxLayout;
    auto* retryLabel = new QLabel(QStringLiteral("傳輸失敗時重試次數"), other);
    retryLabel->setObjectName(QStringLiteral("Label1"));
    retries_ = new QSpinBox(other);
    retries_->setObjectName(QStringLiteral("SpinEdit1"));
    retries_->setRange(0, tarvo::AppSettings::kMostRetries);
    retries_->setValue(settings_.Retries());
    retryLabel->setBuddy(retries_);
    retryRow->addWidget(retryLabel);
    retryRow->addWidget(retries_);
    retryRow->addStretch();
    otherLayout->addLayout(retryRow);
    layout->addWidget(other);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("確定"), this);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Button2"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Button2Click(); });

    // A stored number outside the valid formats leaves all the buttons clear instead of indexing
    // past the array.
    if (tarvo::IsValidFileNameFormat(settings_.FileNameFormat)) {
        radio_[static_cast<std::size_t>(settings_.FileNameFormat)]->setChecked(true);
    }
    if (parent) {
        // The size must be settled before centring. With the parent's centre at (500, 400) and a
        // dialog of 300 by 200, whose own centre is (149, 99), it moves to (351, 301).
        adjustSize();
        move(parent->geometry().center() - rect().center());
    }
}

void TSettingDlg::Button1Click() {
    // At most one button is checked. If none is, FileNameFormat keeps its old value, even one that
    // no button stands for.
    for (int i = 0; i < 7; ++i) {
        if (radio_[i]->isChecked())
            settings_.FileNameFormat = i;
    }
    for (int i = 0; i < 8; ++i)
        settings_.*kChecks[i].field = check_[i]->isChecked();
    // Both keys are written from now on once they differ from what the file said.
    if (skipSaved_->isChecked() != settings_.SkipsSavedPictures())
        settings_.SkipSavedPictures = skipSaved_->isChecked();
    if (retries_->value() != settings_.Retries())
        settings_.RetryCount = retries_->value();
    // Comes last, so that a caller who sees the dialog accepted finds all the settings already
    // stored.
    accept();
}

void TSettingDlg::Button2Click() {
    reject();
}
