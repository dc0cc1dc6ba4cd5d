#include "app/ui/AlbumListView.h"

#include <QAction>
#include <QLabel>
#include <QTreeWidget>
#include <algorithm>

#include "app/Settings.h"
#include "app/ui/Controls.h"
#include "ui/QtText.h"
#include "web/AlbumList.h"

namespace tarvo {

namespace {

constexpr int kPasswordColumn = 3;

}  // namespace

AlbumListView::AlbumListView(QWidget* central, const AlbumList& albums, const IconLists& icons)
    : QObject(central), albums_(albums), icons_(icons) {
    LabelName = MakeColumnLabel(central, "LabelName", QRect(8, 197, 170, 16),
                                QStringLiteral("Name"), QColor(0x80, 0x80, 0x80), Qt::white);
    LabelPics = MakeColumnLabel(central, "LabelPics", QRect(178, 197, 36, 16),
                                QStringLiteral("Pics"), QColor(0x00, 0x00, 0x80), Qt::white);
    LabelPer = MakeColumnLabel(central, "LabelPer", QRect(214, 197, 34, 16), QStringLiteral("Per"),
                               QColor(0x80, 0x00, 0x00), Qt::white);

    ListView1 = MakeList(central, "ListView1", QRect(8, 213, 240, 200),
                         {QStringLiteral("標題"), QStringLiteral("張數"), QStringLiteral("編號"),
                          QStringLiteral("密碼")});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The title and picture-count columns lie under their labels.
    const int listLeft = ListView1->x() + ListView1->frameWidth();
    ListView1->setColumnWidth(0, LabelPics->x() - listLeft);
    ListView1->setColumnWidth(1, LabelPics->width());
    ListView1->setColumnHidden(2, true);
    ListView1->setColumnHidden(3, true);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &AlbumListView::selectionChanged);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &AlbumListView::rowDoubleClicked);
}

void AlbumListView::AddPopupMenu() {
    N15 = AddWidgetAction(ListView1, QStringLiteral("加入下載(&S)"), "N15");
    N18 = AddWidgetAction(ListView1, QStringLiteral("加入全部(&A)"), "N18");
    N29 = AddWidgetAction(ListView1, QStringLiteral("輸入密碼(&D)"), "N29");
    NExportPwd = AddWidgetAction(ListView1, QStringLiteral("匯出密碼(&E)"), "NExportPwd");
    NImportPwd = AddWidgetAction(ListView1, QStringLiteral("匯入密碼(&I)"), "NImportPwd");
}

void AlbumListView::ShowAll() {
    ListView1->clear();
    Append(albums_.Rows());
}

void AlbumListView::Append(const std::vector<AlbumEntry>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& e : rows) {
        auto* item = new QTreeWidgetItem(QStringList{FromBig5(e.title), FromBig5(e.pics),
                                                     FromBig5(e.number), FromBig5(e.password)});
        item->setData(0, Qt::UserRole, e.icon);
        if (e.icon >= 0 && static_cast<std::size_t>(e.icon) < icons_.rows.size())
            item->setIcon(0, icons_.rows[static_cast<std::size_t>(e.icon)]);
        items.push_back(item);
    }
    ListView1->addTopLevelItems(items);
}

void AlbumListView::Clear() {
    ListView1->clear();
}

std::vector<std::size_t> AlbumListView::SelectedRows() const {
    // The rows stand in the list in the order of the album list's data.
    std::vector<std::size_t> selected;
    const int count = std::min(ListView1->topLevelItemCount(), static_cast<int>(albums_.Size()));
    for (int i = 0; i < count; ++i) {
        if (ListView1->topLevelItem(i)->isSelected())
            selected.push_back(static_cast<std::size_t>(i));
    }
    return selected;
}

int AlbumListView::CurrentSelectedRow() const {
    QTreeWidgetItem* item = ListView1->currentItem();
    if (item == nullptr || !item->isSelected())
        return -1;
    const int row = ListView1->indexOfTopLevelItem(item);
    if (row < 0 || static_cast<std::size_t>(row) >= albums_.Size())
        return -1;
    return row;
}

void AlbumListView::ShowPasswords() {
    const int count = std::min(ListView1->topLevelItemCount(), static_cast<int>(albums_.Size()));
    for (int i = 0; i < count; ++i) {
        ListView1->topLevelItem(i)->setText(
            kPasswordColumn, FromBig5(albums_.Row(static_cast<std::size_t>(i)).password));
    }
}

void AlbumListView::SetMultiSelect(bool on) {
    ListView1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

void AlbumListView::ApplyStyle(const StyleSettings& style) {
    if (!style.UseDrawColumn) {
        const int shift = LabelName->height();
        LabelName->hide();
        LabelPics->hide();
        LabelPer->hide();
        ListView1->setGeometry(ListView1->x(), ListView1->y() - shift, ListView1->width(),
                               ListView1->height() + shift);
        ListView1->setHeaderHidden(false);
        return;
    }
    auto colourLabel = [](QLabel* label, const std::optional<std::int32_t>& bk,
                          const std::optional<std::int32_t>& tx) {
        QPalette p = label->palette();
        if (bk)
            p.setColor(QPalette::Window, FromBgr(*bk));
        if (tx)
            p.setColor(QPalette::WindowText, FromBgr(*tx));
        label->setPalette(p);
    };
    colourLabel(LabelName, style.ColumnName_BK_color, style.ColumnName_TX_color);
    colourLabel(LabelPics, style.ColumnPics_BK_color, style.ColumnPics_TX_color);
}

}  // namespace tarvo
