/*
 * Presents the album list and the batch queue to Qt's views as flat tables of four columns,
 * reading a cell from the list behind it when a view asks. Neither model watches its list: the
 * code that changes the list must afterwards call the matching notification, such as Reset or
 * RowsAppended. Those calls move shown_, the row count the views are given, between Qt's begin and
 * end calls. Because a list can change before its model is told, data checks a row against both
 * shown_ and the list's real size.
 */
#include "app/ui/ListModels.h"

#include <QIcon>

#include "app/ui/Controls.h"
#include "queue/BatchQueue.h"
#include "ui/QtText.h"
#include "web/AlbumList.h"

namespace tarvo {

namespace {

constexpr int kColumns = 4;
constexpr int kAlbumPasswordColumn = 3;

// Taking the labels as a reference to an array of exactly kColumns makes a table with another
// number of labels fail to compile. Sections 0 to 3 have a text; vertical headers and other roles
// get an empty value.
QVariant HeaderText(const QString (&labels)[kColumns], int section, Qt::Orientation orientation,
                    int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumns)
        return {};
    return labels[section];
}

}  // namespace

// ---- album list ----------------------------------------------------------------------------

AlbumListModel::AlbumListModel(const AlbumList& albums, const IconLists& icons, QObject* parent)
    : QAbstractTableModel(parent), albums_(albums), icons_(icons) {}

int AlbumListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a flat table have no children, so only the
    // invalid root index has rows.
    return parent.isValid() ? 0 : shown_;
}

int AlbumListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant AlbumListModel::data(const QModelIndex& index, int role) const {
    // Both limits are needed: with 20 rows shown and the album list just emptied, row 5 passes the
    // first check but not the second, and gives an empty value instead of a read past the end.
    if (!index.isValid() || index.row() >= shown_ ||
        static_cast<std::size_t>(index.row()) >= albums_.Size())
        return {};
    const AlbumEntry& e = albums_.Row(static_cast<std::size_t>(index.row()));
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case 0:
                return FromBig5(e.title);
            case 1:
                return FromBig5(e.pics);
            case 2:
                return FromBig5(e.number);
            case kAlbumPasswordColumn:
                return FromBig5(e.password);
            default:
                return {};
        }
    }
    if (index.column() != 0)
        return {};
    if (role == Qt::DecorationRole) {
        const QIcon icon = icons_.Row(e.icon);
        // A null icon is returned as an empty value, so the view takes the row as having no
        // decoration.
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    if (role == Qt::UserRole)
        return e.icon;
    return {};
}

QVariant AlbumListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QString labels[kColumns] = {QStringLiteral("標題"), QStringLiteral("張數"),
                                             QStringLiteral("編號"), QStringLiteral("密碼")};
    return HeaderText(labels, section, orientation, role);
}

void AlbumListModel::Reset() {
    beginResetModel();
    // shown_ changes only between the begin and end calls, so the views drop their old indexes
    // before they see the new count.
    shown_ = static_cast<int>(albums_.Size());
    endResetModel();
}

void AlbumListModel::Clear() {
    beginResetModel();
    shown_ = 0;
    endResetModel();
}

void AlbumListModel::RowsAppended(std::size_t count) {
    // With no new rows the last row would come before the first, a range beginInsertRows does not
    // accept.
    if (count == 0)
        return;
    // Both ends are inclusive: with 40 rows shown and 20 added, rows 40 to 59 are announced and
    // shown_ becomes 60. The album list must already hold the new rows, since the views may read
    // them as soon as the insertion ends.
    beginInsertRows(QModelIndex(), shown_, shown_ + static_cast<int>(count) - 1);
    shown_ += static_cast<int>(count);
    endInsertRows();
}

void AlbumListModel::PasswordsChanged() {
    // Without rows the lower end would be row -1, which gives no valid index for the signal.
    if (shown_ == 0)
        return;
    emit dataChanged(index(0, kAlbumPasswordColumn), index(shown_ - 1, kAlbumPasswordColumn),
                     {Qt::DisplayRole});
}

// ---- batch queue ---------------------------------------------------------------------------

QueueModel::QueueModel(const BatchQueue& queue, QObject* parent)
    : QAbstractTableModel(parent), queue_(queue) {}

int QueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int QueueModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const {
    // The display text and the tool tip share one path, so the tool tip of the head row's title
    // carries the progress as well.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole) ||
        index.row() >= shown_ || static_cast<std::size_t>(index.row()) >= queue_.Size())
        return {};
    // A cell's tool tip is its whole text.
    const QueueRow& row = queue_.Rows()[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return FromBig5(row.number);
        case 1:
            return FromBig5(row.account);
        case 2:
            // The progress belongs to row 0 and not to a certain album: when another album becomes
            // the head, it shows these figures until SetHeadProgress is called again. With 3 of 20
            // done and 1 failed, the title starts with "(3/20，失敗 1) ".
            if (index.row() == 0 && headProgress_) {
                const JobProgress& p = *headProgress_;
                const QString figures =
                    p.failed > 0
                        ? QStringLiteral("(%1/%2，失敗 %3) ").arg(p.done).arg(p.total).arg(p.failed)
                        : QStringLiteral("(%1/%2) ").arg(p.done).arg(p.total);
                return figures + FromBig5(row.title);
            }
            return FromBig5(row.title);
        case 3:
            return FromBig5(row.password);
        default:
            return {};
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QString labels[kColumns] = {QStringLiteral("編號"), QStringLiteral("帳號"),
                                             QStringLiteral("標題"), QStringLiteral("密碼")};
    return HeaderText(labels, section, orientation, role);
}

void QueueModel::Reset() {
    beginResetModel();
    // headProgress_ is left as it is, so a reset during a download keeps the figures on the head
    // row.
    shown_ = static_cast<int>(queue_.Size());
    endResetModel();
}

void QueueModel::SetHeadProgress(std::optional<JobProgress> progress) {
    // Equal figures cause no repaint. New ones are stored even when no row is shown, and appear
    // once a reset brings a head row.
    if (headProgress_ == progress)
        return;
    headProgress_ = progress;
    if (shown_ > 0)
        emit dataChanged(index(0, 2), index(0, 2), {Qt::DisplayRole});
}

}  // namespace tarvo
