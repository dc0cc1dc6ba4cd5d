/*
 * Lets the user pick one of an account's cached thumbnails with a slider and passes the chosen
 * position to the favorites store as the new cover. A run loads the cache into a scratch tab,
 * moves its pictures into the list the slider indexes, then blocks in the modal loop. Slider
 * changes decode and preview one picture. OK records the slider's position, which the run reads
 * once the loop has ended.
 */
#include "favorites/ui/FavPicSelForm.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "favorites/FavoritesStore.h"

using namespace tarvo;

TFavPicSelDlg::TFavPicSelDlg(AppState& state)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      state_(state),
      prompts_(UiPrompts()) {
    setObjectName(QStringLiteral("FavPicSelDlg"));
    setWindowTitle(QStringLiteral("更換我的最愛封面縮圖"));
    setModal(true);
    resize(313, 287);
    auto* layout = new QVBoxLayout(this);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(137, 137);
    Image1->setAlignment(Qt::AlignCenter);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    TrackBar1->setRange(0, 0);
    stMsg = new QLabel(this);
    stMsg->setObjectName(QStringLiteral("stMsg"));
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    layout->addWidget(Image1, 0, Qt::AlignHCenter);
    layout->addWidget(TrackBar1);
    layout->addWidget(stMsg);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(TrackBar1, &QSlider::valueChanged, this, [this](int v) { TrackBar1Change(v); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TFavPicSelDlg::ChooseCover(const std::string& account) {
    ImageList1.clear();
    // The picture list is emptied first, so a value change caused by shrinking the range finds no
    // picture and returns early.
    TrackBar1->setMaximum(0);
    stMsg->setText(QString());
    // A local tab receives the cache, so the tabs open in the manager are not touched by this
    // choice.
    ThumbTabContent cached;
    cached.kind = ThumbTabKind::Account;
    cached.name = account;
    const StoreLoadResult loaded = state_.Favorites().LoadThumbCache(cached);
    if (loaded.outcome == StoreLoad::Missing) {
        stMsg->setText(QStringLiteral("找不到這個帳號的縮圖檔案."));
        return false;
    }
    if (loaded.outcome == StoreLoad::Damaged) {
        prompts_.Error(this, FromBig5(loaded.message));
        return false;
    }
    Image1->clear();
    ImageList1 = std::move(cached.pictures);
    // Positions count from zero: 12 pictures give 0 to 11, and an empty cache gives 0 to 0 instead
    // of a maximum of -1.
    TrackBar1->setMaximum(std::max(0, static_cast<int>(ImageList1.size()) - 1));
    TrackBar1->setValue(0);
    Image1->clear();  // the preview starts empty, whatever the slider's signal showed
    if (exec() != QDialog::Accepted)
        return false;
    return state_.Favorites().SetCustomCover(account, chosen_);
}

void TFavPicSelDlg::TrackBar1Change(int position) {
    if (position < 0 || static_cast<std::size_t>(position) >= ImageList1.size())
        return;
    const DecodedImage p = ImageList1[static_cast<std::size_t>(position)].Decode();
    // The buffer must hold exactly three bytes per pixel: 120 x 90 needs 32400. Otherwise the
    // previous preview stays.
    if (p.width <= 0 || p.pixels.size() != std::size_t(p.width) * std::size_t(p.height) * 3)
        return;
    const QImage image(p.pixels.data(), p.width, p.height, p.width * 3, QImage::Format_RGB888);
    // The image only borrows the local picture's buffer, which goes at return; the copy owns its
    // pixels.
    Image1->setPixmap(QPixmap::fromImage(image.copy()));
}

void TFavPicSelDlg::ButtonOKClick() {
    // Taken from the slider, not the preview: OK without moving it means position 0, although
    // nothing is shown yet.
    chosen_ = TrackBar1->value();
    accept();
}
