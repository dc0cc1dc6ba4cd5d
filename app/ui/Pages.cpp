#include "app/ui/Pages.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "app/ui/Controls.h"
#include "app/ui/ListModels.h"
#include "download/LiveSettings.h"
#include "queue/BatchQueue.h"
#include "ui/ComboItems.h"
#include "ui/QtText.h"

namespace tarvo {

Pages::Pages(QWidget* central) : QObject(central) {
    PageControlMain = Make<QTabWidget>(central, "PageControlMain", QRect(256, 197, 257, 108));
    PageControlMain->setDocumentMode(true);
    PageControlMain->setUsesScrollButtons(false);
    QFont tabFont = PageControlMain->font();
    tabFont.setPointSizeF(tabFont.pointSizeF() * 0.85);
    PageControlMain->tabBar()->setFont(tabFont);

    const char* names[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4"};
    const QString captions[] = {QStringLiteral("執行緒"), QStringLiteral("排程"),
                                QStringLiteral("批次"), QStringLiteral("代理伺服器設定")};
    // The order is fixed by index: the header's accessors return sheets_[0] to sheets_[3], and
    // ShowQueuePage counts on the queue being tab 1. The sheets start without a parent; addTab
    // hands them to the tab widget, which then owns them.
    for (int i = 0; i < 4; ++i) {
        sheets_[i] = new QWidget;
        sheets_[i]->setObjectName(QString::fromLatin1(names[i]));
        PageControlMain->addTab(sheets_[i], captions[i]);
    }
}

void Pages::ShowQueuePage() {
    PageControlMain->setCurrentIndex(1);
}

// ---- queue page --------------------------------------------------------------------------

QueuePage::QueuePage(QWidget* queuePage, QWidget* batchPage, const BatchQueue& queue)
    : QObject(queuePage), queue_(queue) {
    model_ = new QueueModel(queue, this);
    ListViewQueue = MakeListView(queuePage, "ListViewQueue", QRect(0, 0, 255, 80), model_);
    ListViewQueue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The number column holds a ten-digit album number; the title takes what the others leave,
    // so the columns always fit the page.
    const int textMargin = 2 * (ListViewQueue->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                    nullptr, ListViewQueue) +
                                1);
    const QFontMetrics queueFont(ListViewQueue->font());
    ListViewQueue->setColumnWidth(
        0, queueFont.horizontalAdvance(QStringLiteral("0000000000")) + textMargin + 2);
    ListViewQueue->setColumnWidth(1, 70);
    ListViewQueue->setColumnWidth(3, 24);
    ListViewQueue->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    ListViewQueue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewQueue->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The columns are named; a title too long for its column shows whole in its tool tip.
    ListViewQueue->setHeaderHidden(false);

    ShapeQueue = Make<QFrame>(batchPage, "ShapeQueue", QRect(0, 0, 255, 82));
    ShapeQueue->setFrameShape(QFrame::NoFrame);
    EditQueueID = Make<QLineEdit>(batchPage, "EditQueueID", QRect(4, 16, 80, 21));
    EditQueueID->setText(QStringLiteral("ID"));
    EditQueueBeg = Make<QLineEdit>(batchPage, "EditQueueBeg", QRect(88, 16, 44, 21));
    EditQueueEnd = Make<QLineEdit>(batchPage, "EditQueueEnd", QRect(136, 16, 44, 21));
    // Each box has its caption above it, in the tab captions' smaller type.
    const std::pair<QLineEdit*, QString> captions[] = {{EditQueueID, QStringLiteral("帳號")},
                                                       {EditQueueBeg, QStringLiteral("從")},
                                                       {EditQueueEnd, QStringLiteral("到")}};
    for (const auto& [box, caption] : captions) {
        auto* label =
            Make<QLabel>(batchPage, ("Label" + box->objectName().mid(4)).toLatin1().constData(),
                         QRect(box->x(), 1, box->width(), 14));
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setText(caption);
        label->setBuddy(box);
    }
    BitBtnBatGO = Make<QToolButton>(batchPage, "BitBtnBatGO", QRect(186, 15, 60, 23));
    BitBtnBatGO->setText(QStringLiteral("Add"));
}

void QueuePage::AddPopupMenu() {
    N16 = AddWidgetAction(ListViewQueue, QStringLiteral("刪除(&D)"), "N16");
    N17 = AddWidgetAction(ListViewQueue, QStringLiteral("刪除全部(&A)"), "N17");
    NStopAll = AddWidgetAction(ListViewQueue, QStringLiteral("全部停止(&S)"), "NStopAll");
}

void QueuePage::Show() {
    model_->Reset();
}

void QueuePage::ShowHeadProgress(std::optional<JobProgress> progress) {
    model_->SetHeadProgress(progress);
}

std::vector<std::size_t> QueuePage::SelectedRows() const {
    return SelectedRowsOf(ListViewQueue, queue_.Size());
}

std::string QueuePage::RangeAccount() const {
    return ToBig5(EditQueueID->text());
}

std::string QueuePage::RangeFirst() const {
    return ToBig5(EditQueueBeg->text());
}

std::string QueuePage::RangeLast() const {
    return ToBig5(EditQueueEnd->text());
}

// ---- speed limit -------------------------------------------------------------------------

SpeedPage::SpeedPage(QWidget* batchPage, LiveSettings& live) : QObject(batchPage) {
    auto* speedLabel = Make<QLabel>(batchPage, "LabelLimitSpeed", QRect(4, 42, 80, 16));
    speedLabel->setText(QStringLiteral("限制下載速度"));
    EditLimitSpeed = Make<QLineEdit>(batchPage, "EditLimitSpeed", QRect(88, 39, 44, 21));
    // Set before the connections below exist, so building the page does not touch the live limit.
    EditLimitSpeed->setText(QStringLiteral("0"));
    UpDown1 = Make<QSpinBox>(batchPage, "UpDown1", QRect(132, 39, 18, 21));
    UpDown1->setRange(0, 600);
    UpDown1->setSingleStep(1);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    auto* unitLabel = Make<QLabel>(batchPage, "LabelKBps", QRect(154, 42, 40, 16));
    unitLabel->setText(QStringLiteral("KBps"));

    // The arrows only write the text; the textChanged handler below then passes the number on, so
    // arrows and typing share one path to the limit.
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int v) { EditLimitSpeed->setText(QString::number(v)); });
    connect(EditLimitSpeed, &QLineEdit::textChanged, this, [this, &live](const QString& text) {
        // Without the blocker, typing 700 would set the spin box to 600, whose valueChanged would
        // overwrite the typed text with 600. As it is, the text stays 700, the arrows stand at 600
        // and the live limit gets 700. Text that is no number counts as 0.
        const QSignalBlocker block(UpDown1);
        UpDown1->setValue(std::clamp(text.toInt(), UpDown1->minimum(), UpDown1->maximum()));
        live.SetSpeedLimit(text.toInt());
    });
    EditLimitSpeed->installEventFilter(this);
}

// Waits for the key release, so the box may be empty while a key is down. Putting in the 0 runs
// the textChanged handler again. The event is passed on, not swallowed, so the edit box still
// handles its keys.
bool SpeedPage::eventFilter(QObject* watched, QEvent* event) {
    // An emptied box means no limit.
    if (watched == EditLimitSpeed && event->type() == QEvent::KeyRelease &&
        EditLimitSpeed->text().isEmpty())
        EditLimitSpeed->setText(QStringLiteral("0"));
    return QObject::eventFilter(watched, event);
}

// ---- proxy page --------------------------------------------------------------------------

ProxyPage::ProxyPage(QWidget* proxyPage) : QObject(proxyPage) {
    ComboBoxProxy = Make<QComboBox>(proxyPage, "ComboBoxProxy", QRect(4, 6, 245, 22));
    ComboBoxProxy->setEditable(true);
    // Pressing Enter in the box must not add an item by itself; the list grows only through
    // Remember and SetRemembered.
    ComboBoxProxy->setInsertPolicy(QComboBox::NoInsert);
    BitBtnApply = Make<QToolButton>(proxyPage, "BitBtnApply", QRect(4, 38, 58, 23));
    BitBtnApply->setText(QStringLiteral("套用"));
    BitBtnAdd = Make<QToolButton>(proxyPage, "BitBtnAdd", QRect(66, 38, 58, 23));
    BitBtnAdd->setText(QStringLiteral("加入"));
    BitBtnDel = Make<QToolButton>(proxyPage, "BitBtnDel", QRect(128, 38, 58, 23));
    BitBtnDel->setText(QStringLiteral("移除"));
    BitBtnRest = Make<QToolButton>(proxyPage, "BitBtnRest", QRect(190, 38, 58, 23));
    BitBtnRest->setText(QStringLiteral("重置"));
}

QString ProxyPage::Text() const {
    return ComboBoxProxy->currentText();
}

void ProxyPage::Remember(const QString& text) {
    AddItemOnce(ComboBoxProxy, text);
}

// A typed text that is not in the list gives a negative index, and then the box is just emptied.
// Clearing comes last because a combo box that loses its current item can move to a neighbour and
// show that one's text.
void ProxyPage::ForgetShown() {
    const int index = IndexOfExact(ComboBoxProxy, ComboBoxProxy->currentText());
    if (index >= 0)
        ComboBoxProxy->removeItem(index);
    ClearComboText(ComboBoxProxy);
}

void ProxyPage::ClearText() {
    ClearComboText(ComboBoxProxy);
}

std::vector<std::string> ProxyPage::Remembered() const {
    return ComboItemsBig5(ComboBoxProxy);
}

void ProxyPage::SetRemembered(const std::vector<std::string>& lines) {
    AddComboItemsBig5(ComboBoxProxy, lines);
}

}  // namespace tarvo
