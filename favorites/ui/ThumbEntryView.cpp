// The favorites manager's entry lists: a model over one tab's entries and its icon view.

#include "favorites/ui/ThumbEntryView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QStyledItemDelegate>

#include "favorites/ThumbTabContent.h"
#include "ui/QtText.h"

using namespace tarvo;

namespace {

// Gives an empty icon unless the buffer holds exactly width x height x 3 bytes, 43200 for 120 x
// 120. QImage reads by the sizes it is told, so a shorter buffer would be read past its end.
QIcon PictureIcon(const DecodedImage& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 3)
        return {};
    const QImage image(picture.pixels.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    // Converted into a picture of its own that the pixmap then takes over (the wrapped pixels
    // are the decoded picture's, which goes when this returns).
    return QIcon(QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB32)));
}

// Every cell the same size, told without looking at any row: the picture and two lines of
// caption under it.
class CellDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Two caption lines are reserved even for a short caption. With a picture side of 120 and a
    // line spacing of 15 the cell is 136 x 160.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int line = option.fontMetrics.lineSpacing();
        return {kThumbPictureSide + 16, kThumbPictureSide + 2 * line + 10};
    }
};

}  // namespace

QIcon ThumbIconCache::Icon(const ThumbPicture& picture) {
    const quint64 key = picture.Id();
    if (const QIcon* cached = icons_.object(key))
        return *cached;
    auto* icon = new QIcon(PictureIcon(picture.Decode()));
    // The cache owns the icon from the insert on and may delete it at once when it does not fit,
    // so the copy to return is made before.
    const QIcon shown = *icon;
    icons_.insert(key, icon);
    return shown;
}

ThumbEntryModel::ThumbEntryModel(std::function<const ThumbTabContent*()> tab,
                                 ThumbIconCache& icons, bool draggable, QObject* parent)
    : QAbstractListModel(parent), tab_(std::move(tab)), icons_(icons), draggable_(draggable) {
    // Counted at construction, so a model over a filled tab has its rows before the first Reset.
    rows_ = Entries();
}

// The tab's real entry count at this moment, 0 when the tab is not found. rows_ is the count the
// view has been told; the two differ until Reset or Appended runs.
int ThumbEntryModel::Entries() const {
    const ThumbTabContent* tab = tab_ ? tab_() : nullptr;
    return tab ? static_cast<int>(tab->entries.size()) : 0;
}

int ThumbEntryModel::rowCount(const QModelIndex& parent) const {
    // A flat list, so a valid parent has no rows. The announced count is returned because Qt
    // expects it to change only between the begin and end calls.
    return parent.isValid() ? 0 : rows_;
}

QVariant ThumbEntryModel::data(const QModelIndex& index, int role) const {
    const ThumbTabContent* tab = tab_ ? tab_() : nullptr;
    // Checked against the live entries, not rows_, since the tab can shrink or vanish before the
    // view hears of it.
    if (tab == nullptr || !index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= tab->entries.size())
        return {};
    const ThumbEntry& entry = tab->entries[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return FromBig5(entry.caption);
        case Qt::DecorationRole:
            // The picture is an index into the tab's own pictures; a negative or too large one
            // still leaves the entry its caption, with an empty icon.
            if (entry.picture < 0 || static_cast<std::size_t>(entry.picture) >= tab->pictures.size())
                return QIcon();
            return icons_.Icon(tab->pictures[static_cast<std::size_t>(entry.picture)]);
        default:
            return {};
    }
}

Qt::ItemFlags ThumbEntryModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (draggable_)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList ThumbEntryModel::mimeTypes() const {
    return {QString::fromLatin1(kMime)};
}

QMimeData* ThumbEntryModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty() || !draggable_)
        return nullptr;
    auto* data = new QMimeData;
    // The payload is the list's mark and the row, as in "94112:3" for the fourth entry; SourceRow
    // takes it apart again.
    data->setData(QString::fromLatin1(kMime),
                  origin_ + ':' + QByteArray::number(indexes.front().row()));
    return data;
}

Qt::DropActions ThumbEntryModel::supportedDragActions() const {
    // Copy is offered beside move because dropEvent ends the drag as a copy.
    return Qt::MoveAction | Qt::CopyAction;
}

void ThumbEntryModel::Reset() {
    beginResetModel();
    rows_ = Entries();
    endResetModel();
}

void ThumbEntryModel::Appended() {
    const int now = Entries();
    // Fewer entries than announced cannot be an append, so the whole list is shown anew.
    if (now < rows_) {
        Reset();
        return;
    }
    if (now == rows_)
        return;
    // First and last new row, both inclusive: growing from 5 to 8 entries announces 5 to 7. Unlike
    // a reset, an insertion keeps the selection.
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
}

// ---- the view --------------------------------------------------------------------------------

ThumbEntryList::ThumbEntryList(std::function<const ThumbTabContent*()> tab, ThumbIconCache& icons,
                               std::function<void(int, int)> moved)
    : model_(new ThumbEntryModel(std::move(tab), icons, static_cast<bool>(moved), this)),
      moved_(std::move(moved)) {
    // Drags made by the model carry this mark, and SourceRow accepts no other.
    model_->SetDragOrigin(Origin());
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    setViewMode(QListView::IconMode);
    setIconSize(QSize(kThumbPictureSide, kThumbPictureSide));
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(true);
    setMovement(moved_ ? QListView::Snap : QListView::Static);
    // Without a move callback the list cannot be rearranged, and dragging and dropping are not set
    // up.
    if (!moved_)
        return;
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

int ThumbEntryList::SelectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

QByteArray ThumbEntryList::Origin() const {
    // The address serves as the mark because two lists alive at the same time cannot share one.
    return QByteArray::number(reinterpret_cast<quintptr>(this));
}

// A drag of this list's own entry is taken in wherever it enters (it starts over the dragged
// entry itself); each position then says whether a drop there moves anything.
void ThumbEntryList::dragEnterEvent(QDragEnterEvent* event) {
    if (SourceRow(event->mimeData()) >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbEntryList::dragMoveEvent(QDragMoveEvent* event) {
    const int from = SourceRow(event->mimeData());
    const int to = TargetRow(event->position().toPoint());
    // The entry's own place is refused: dropping entry 2 on itself would move nothing.
    if (from >= 0 && from != to)
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbEntryList::dropEvent(QDropEvent* event) {
    const int from = SourceRow(event->mimeData());
    const int to = TargetRow(event->position().toPoint());
    if (from < 0 || to < 0 || from == to) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);  // the manager moves the entry, not the view
    event->accept();
    // The list is shown anew once the drag has ended.
    QMetaObject::invokeMethod(
        this, [this, from, to] { moved_(from, to); }, Qt::QueuedConnection);
}

int ThumbEntryList::SourceRow(const QMimeData* data) const {
    if (data == nullptr || !moved_ || !data->hasFormat(QString::fromLatin1(ThumbEntryModel::kMime)))
        return -1;
    const QList<QByteArray> parts =
        data->data(QString::fromLatin1(ThumbEntryModel::kMime)).split(':');
    // The mark is all digits, so a payload from this list splits into exactly two parts.
    if (parts.size() != 2 || parts[0] != Origin())
        return -1;
    bool ok = false;
    const int r = parts[1].toInt(&ok);
    // The row is checked again because the tab may have lost entries since the drag began.
    return ok && r >= 0 && r < model_->rowCount() ? r : -1;
}

int ThumbEntryList::TargetRow(const QPoint& at) const {
    const QModelIndex under = indexAt(at);
    return under.isValid() ? under.row() : 0;
}
