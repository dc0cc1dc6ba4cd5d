/*
 * Shows the album list in a tree view whose column headings are separate labels placed above it.
 * Rows come from a model over the shared album list, and the owner reports each change through
 * ShowAll, Append, Clear or ShowPasswords. Column widths come from the label positions until the
 * user drags a column or saved widths are set; from then on FitTitleColumn leaves them alone.
 * Selection changes and double clicks are passed on as signals.
 */
#include "app/ui/AlbumListView.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <utility>

#include "app/Settings.h"
#include "app/ui/Controls.h"
#include "app/ui/ListModels.h"
#include "ui/QtText.h"
#include "web/AlbumList.h"

namespace tarvo {

// The central widget becomes the parent and so deletes this object. The album list is held by
// reference and must outlive the view.
AlbumListView::AlbumListView(QWidget* central, const AlbumList& albums, const IconLists& icons)
    : QObject(central), albums_(albums) {
    LabelName = MakeColumnLabel(central, "LabelName", QRect(8, 197, 170, 16),
                                QStringLiteral("Name"), QColor(0x80, 0x80, 0x80), Qt::white);
    LabelPics = MakeColumnLabel(central, "LabelPics", QRect(178, 197, 36, 16),
                                QStringLiteral("Pics"), QColor(0x00, 0x00, 0x80), Qt::white);
    LabelPer = MakeColumnLabel(central, "LabelPer", QRect(214, 197, 34, 16), QStringLiteral("Per"),
                               QColor(0x80, 0x00, 0x00), Qt::white);

    model_ = new AlbumListModel(albums, icons, this);
    ListView1 = MakeListView(central, "ListView1", QRect(8, 213, 240, 200), model_);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The title and picture-count columns lie under their labels.
    const int listLeft = ListView1->x() + ListView1->frameWidth();
    // The label starts at x 178 and the list at 8, so with a frame of 1 pixel the title column is
    // 169 wide.
    SetWidth(0, LabelPics->x() - listLeft);
    SetWidth(1, LabelPics->width());
    ListView1->setColumnHidden(2, true);
    ListView1->setColumnHidden(3, true);
    // Qt builds the pop-up from the actions attached to the list, so no slot has to open it.
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AlbumListView::selectionChanged);
    connect(ListView1, &QTreeView::doubleClicked, this, &AlbumListView::rowDoubleClicked);
    // Qt emits sectionResized for widths set by code as well, so settingWidths_ filters those out
    // and the rest count as the user's.
    connect(ListView1->header(), &QHeaderView::sectionResized, this, [this] {
        if (settingWidths_)
            return;
        columnsChangedByUser_ = true;
        ownWidths_ = true;
    });
}

void AlbumListView::SetWidth(int column, int width) {
    // The signal arrives during setColumnWidth, so the flag must be up before the call. Putting
    // back the former value instead of false keeps an enclosing call marked.
    const bool before = std::exchange(settingWidths_, true);
    ListView1->setColumnWidth(column, width);
    settingWidths_ = before;
}

std::vector<int> AlbumListView::ColumnWidths() const {
    std::vector<int> widths;
    for (int c = 0; c < model_->columnCount(); ++c) {
        if (!ListView1->isColumnHidden(c))
            widths.push_back(ListView1->columnWidth(c));
    }
    return widths;
}

bool AlbumListView::SetColumnWidths(const std::vector<int>& widths) {
    // With two columns shown, {120, 48} is taken while {120, 48, 60} is refused before any width
    // changes.
    if (widths.size() != ColumnWidths().size())
        return false;
    std::size_t next = 0;
    for (int c = 0; c < model_->columnCount(); ++c) {
        // Hidden columns use up no entry, so next moves on for shown columns only, matching the
        // order ColumnWidths gives.
        if (!ListView1->isColumnHidden(c))
            SetWidth(c, widths[next++]);
    }
    // columnsChangedByUser_ stays as it is, so restoring saved widths is not reported as a change
    // by the user.
    ownWidths_ = true;
    return true;
}

// Until this has run, the action getters return null.
void AlbumListView::AddPopupMenu() {
    N15 = AddWidgetAction(ListView1, QStringLiteral("加入下載(&S)"), "N15");
    N18 = AddWidgetAction(ListView1, QStringLiteral("加入全部(&A)"), "N18");
    N29 = AddWidgetAction(ListView1, QStringLiteral("輸入密碼(&D)"), "N29");
    NExportPwd = AddWidgetAction(ListView1, QStringLiteral("匯出密碼(&E)"), "NExportPwd");
    NImportPwd = AddWidgetAction(ListView1, QStringLiteral("匯入密碼(&I)"), "NImportPwd");
}

void AlbumListView::ShowAll() {
    model_->Reset();
}

void AlbumListView::Append(std::size_t count) {
    model_->RowsAppended(count);
}

void AlbumListView::Clear() {
    model_->Clear();
}

std::vector<std::size_t> AlbumListView::SelectedRows() const {
    return SelectedRowsOf(ListView1, albums_.Size());
}

int AlbumListView::CurrentSelectedRow() const {
    const QModelIndex current = ListView1->currentIndex();
    // The current item can be unselected, for instance after a Ctrl+click on it. Column 0 stands
    // for the row, whichever cell is current.
    if (!current.isValid() || !ListView1->selectionModel()->isSelected(current.siblingAtColumn(0)))
        return -1;
    const int row = current.row();
    // The row is checked against the album list itself, which may have shrunk before the view was
    // told.
    if (static_cast<std::size_t>(row) >= albums_.Size())
        return -1;
    return row;
}

void AlbumListView::ShowPasswords() {
    model_->PasswordsChanged();
}

void AlbumListView::SetMultiSelect(bool on) {
    ListView1->setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
}

void AlbumListView::FitTitleColumn() {
    if (ownWidths_)
        return;
    SetWidth(0, LabelPics->x() - (ListView1->x() + ListView1->frameWidth()));
}

void AlbumListView::ApplyStyle(const StyleSettings& style) {
    if (!style.UseDrawColumn) {
        // The list takes over the labels' strip: with a height of 16 its top goes from 213 to 197
        // and its height from 200 to 216, so the bottom edge stays. Each further call would shift
        // it again.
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
        // A colour absent from the style file leaves the label's present one in place.
        if (bk)
            p.setColor(QPalette::Window, FromBgr(*bk));
        if (tx)
            p.setColor(QPalette::WindowText, FromBgr(*tx));
        label->setPalette(p);
    };
    colourLabel(LabelName, style.ColumnName_BK_color, style.ColumnName_TX_color);
    // The style has no colours for LabelPer, which keeps those given in the constructor.
    colourLabel(LabelPics, style.ColumnPics_BK_color, style.ColumnPics_TX_color);
}

}  // namespace tarvo
