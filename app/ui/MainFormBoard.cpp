// The board reader: the board's posts in the album list, a post's text in the log and its
// single-picture pages' pictures in the preview box.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "ui/BlockingCall.h"
#include "ui/GuiPost.h"
#include "app/ui/MainForm.h"
#include "ui/QtText.h"
#include "extras/BoardReader.h"

using namespace tarvo;

namespace {

BoardAddresses BoardAddressesOf(const AppSettings& s) {
    BoardAddresses a;
    a.board = s.BoardBaseAddress;
    a.albumSite = s.BoardAlbumSiteAddress;
    return a;
}

}  // namespace

void TTarvoForm::SpeedButton5Click() {
    Memo1->clear();
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    Memo1->setPalette(p);
    QFont f = Memo1->font();
    f.setBold(false);
    f.setItalic(false);
    Memo1->setFont(f);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ThreadMonitorOff();
    Edit1->clear();
    Edit2->clear();
    ComboBox1->setEditText(QString());
    SetStatusText(QString());
    state_.Albums().SetBoardMode(true);
    state_.Albums().Clear();
    ListView1->clear();

    const BoardAddresses addresses = BoardAddressesOf(state_.Settings());
    const WebContext context = ReadContext();
    std::vector<AlbumEntry> rows =
        RunWhileResponsive([&] { return ReadBoardIndex(addresses, context); });
    // The list may have been read or loaded meanwhile: then the posts are not wanted.
    if (!state_.Albums().BoardMode())
        return;
    const int icon = RowIconIndex(QStringLiteral("ptt_thread"));
    for (AlbumEntry& e : rows)
        e.icon = icon;
    state_.Albums().Append(rows);
    AppendAlbumItems(rows);
}

void TTarvoForm::OpenBoardPost() {
    // A post chosen while another is being read opens when that read ends, so the log and the
    // picture box never mix two posts.
    if (boardPostLoading_) {
        boardPostPending_ = true;
        return;
    }
    boardPostLoading_ = true;
    do {
        boardPostPending_ = false;
        ReadSelectedBoardPost();
    } while (boardPostPending_);
    boardPostLoading_ = false;
}

void TTarvoForm::ReadSelectedBoardPost() {
    QTreeWidgetItem* item = ListView1->currentItem();
    if (item == nullptr || !item->isSelected() || !state_.Albums().BoardMode())
        return;
    const int row = ListView1->indexOfTopLevelItem(item);
    if (row < 0 || static_cast<std::size_t>(row) >= state_.Albums().Size())
        return;
    const std::string address = state_.Albums().Row(static_cast<std::size_t>(row)).number;
    Memo1->clear();

    const BoardAddresses addresses = BoardAddressesOf(state_.Settings());
    const WebContext context = ReadContext();
    RunWhileResponsive([&] {
        ReadBoardPost(address, addresses, context, [this](std::shared_ptr<DecodedImage> image) {
            PostToGui(this, [this, image] { ShowBoardPicture(image); });
        });
    });
}

void TTarvoForm::ShowBoardPicture(const std::shared_ptr<DecodedImage>& image) {
    if (!image || image->width <= 0 || image->height <= 0) {
        Image2->setPixmap(QPixmap());
        boardPictureSize_ = QSize();
        return;
    }
    const QImage picture(image->pixels.data(), image->width, image->height, image->width * 3,
                         QImage::Format_RGB888);
    Image2->setPixmap(QPixmap::fromImage(
        picture.scaled(Image2->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    boardPictureSize_ = QSize(image->width, image->height);
}
