/*
 * Holds the thread list, the picture box with its title and the thread monitor, and joins them to
 * the live settings and the view menu. Choosing a row passes its thread number to LiveSettings,
 * while pointer events on the list reach eventFilter, which shows or hides the monitor in
 * auto-hide mode. BuildMonitor and then SetMonitorModes must run before the monitor modes are
 * used, since their handlers use the memo and both actions without a test. ReportWidgets lends the
 * same widgets to the download reports.
 */
#include "app/ui/DownloadPanel.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "app/Settings.h"
#include "app/ui/Controls.h"
#include "download/LiveSettings.h"
#include "image/Image.h"
#include "ui/QtText.h"
#include "ui/ShapeFrame.h"

namespace tarvo {

namespace {

const QColor kSkyBlue(0xA6, 0xCA, 0xF0);

}  // namespace

DownloadPanel::DownloadPanel(QWidget* threadPage, QWidget* central, LiveSettings& live)
    : QObject(central), live_(live) {
    ListViewThreadList = MakeList(threadPage, "ListViewThreadList", QRect(0, 0, 255, 80),
                                  {QStringLiteral("速度"), QStringLiteral("執行緒")});
    // The hidden column carries the thread number that ThreadChosen reads back;
    // FormDownloadEnvironment writes it there when it adds a row.
    ListViewThreadList->setColumnHidden(1, true);
    ListViewThreadList->header()->setStretchLastSection(true);  // the one column fills the page
    ListViewThreadList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewThreadList->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewThreadList->installEventFilter(this);
    connect(ListViewThreadList, &QTreeWidget::itemSelectionChanged, this,
            [this] { ThreadChosen(); });

    ShapeImageView = new ShapeFrame(central);
    ShapeImageView->setObjectName(QStringLiteral("ShapeImageView"));
    // One pixel larger on each side than the 120 x 84 picture box at (257, 330), so the outline
    // stays visible around it. The two must be moved together.
    ShapeImageView->setGeometry(256, 329, 122, 86);
    Image2 = Make<QLabel>(central, "Image2", QRect(257, 330, 120, 84));
    Image2->setAlignment(Qt::AlignCenter);
    // ShowPicture scales the picture itself and keeps its proportions; scaled contents would
    // stretch it to the box.
    Image2->setScaledContents(false);
    Label1 = Make<QLabel>(central, "Label1", QRect(384, 330, 129, 84));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void DownloadPanel::BuildMonitor(QWidget* central) {
    MemoThreadinfo = MakeNoticeMemo(central, "MemoThreadinfo", QRect(352, 56, 161, 97), kSkyBlue);
    MemoThreadinfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoThreadinfo->setPlainText(QStringLiteral("Threadinfo"));
}

void DownloadPanel::SetMonitorModes(QAction* always, QAction* autoHide,
                                    std::function<void(QWidget*)> fade) {
    always_ = always;
    autoHide_ = autoHide;
    fade_ = std::move(fade);
    // triggered comes from the user's choice and not from setChecked, so each handler can change
    // the other action without setting off its handler.
    connect(always_, &QAction::triggered, this, [this] { AlwaysClicked(); });
    connect(autoHide_, &QAction::triggered, this, [this] { AutoHideClicked(); });
}

// The two modes shut each other out: while one is marked, the other is unmarked and greyed.
void DownloadPanel::AlwaysClicked() {
    if (always_->isChecked()) {
        // Sets the memo's own colour again, so it does not stay in a shade left by the fade.
        QPalette p = MemoThreadinfo->palette();
        p.setColor(QPalette::Base, kSkyBlue);
        MemoThreadinfo->setPalette(p);
        MemoThreadinfo->show();
        autoHide_->setChecked(false);
        autoHide_->setEnabled(false);
    } else {
        MemoThreadinfo->hide();
        autoHide_->setEnabled(true);
    }
}

void DownloadPanel::AutoHideClicked() {
    if (autoHide_->isChecked()) {
        // eventFilter acts on this flag rather than on the menu mark, so the two must change
        // together.
        hidesItself_ = true;
        MemoThreadinfo->hide();
        always_->setChecked(false);
        always_->setEnabled(false);
    } else {
        hidesItself_ = false;
        always_->setEnabled(true);
    }
}

void DownloadPanel::MonitorOff() {
    MemoThreadinfo->hide();
    autoHide_->setEnabled(true);
    // setChecked does not raise triggered, so AlwaysClicked does not run; its hiding and enabling
    // are done above.
    always_->setChecked(false);
}

bool DownloadPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListViewThreadList && hidesItself_) {
        if (event->type() == QEvent::Enter) {
            MemoThreadinfo->show();
            if (fade_)
                fade_(MemoThreadinfo);
        } else if (event->type() == QEvent::Leave) {
            MemoThreadinfo->hide();
        }
    }
    // The event is passed on and not used up, so the list still handles the pointer itself.
    return QObject::eventFilter(watched, event);
}

// With no current row, or a number that does not parse, the thread chosen before stays in force.
void DownloadPanel::ThreadChosen() {
    QTreeWidgetItem* item = ListViewThreadList->currentItem();
    if (item == nullptr || item->columnCount() < 2)
        return;
    const QString number = item->text(1);
    if (number.isEmpty())
        return;
    bool ok = false;
    const int value = number.toInt(&ok);
    if (ok)
        live_.SetSelectedThread(value);
}

void DownloadPanel::ShowPicture(const std::shared_ptr<DecodedImage>& image) {
    if (!image || image->width <= 0 || image->height <= 0) {
        Image2->setPixmap(QPixmap());
        pictureSize_ = QSize();
        return;
    }
    // The pixels are packed with three bytes each and no padding, so the line length is given: a
    // line of 121 pixels has 363 bytes, where QImage would otherwise expect 364. The image only
    // borrows the buffer; the pixmap made below holds its own copy.
    const QImage picture(image->pixels.data(), image->width, image->height, image->width * 3,
                         QImage::Format_RGB888);
    // An 800 x 600 picture becomes 112 x 84 in the 120 x 84 box, as the height is the tighter
    // side.
    Image2->setPixmap(QPixmap::fromImage(
        picture.scaled(Image2->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Keeps the size of the picture itself, not of the scaled copy.
    pictureSize_ = QSize(image->width, image->height);
}

void DownloadPanel::SetTitle(const QString& text) {
    Label1->setText(text);
}

void DownloadPanel::ApplyStyle(const StyleSettings& style) {
    ShapeImageView->SetPen(FromBgr(style.ImageViewShape_Color), style.ImageViewShape_Style);
}

FormDownloadEnvironment::Widgets DownloadPanel::ReportWidgets(QToolButton* startButton) const {
    // The values are matched by position, so their order must follow Widgets. The monitor is null
    // until BuildMonitor has run; ask for these after it.
    return {Label1, Image2, startButton, ListViewThreadList, MemoThreadinfo};
}

}  // namespace tarvo
