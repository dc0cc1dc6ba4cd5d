#pragma once

#include <QAbstractTableModel>
#include <cstddef>
#include <optional>

#include "download/DownloadJob.h"

namespace tarvo {

class AlbumList;
class BatchQueue;
struct IconLists;

// The album list's rows as the list view shows them: title, picture count, album number and
// password (the last two hidden by the view); the title carries the row's icon, and its user
// data is the icon's index. Texts are converted from Big5 when the view asks for them. The model
// shows the rows it was told of (reset, appended); a row the album list no longer holds shows
// empty until the next reset.
class AlbumListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    AlbumListModel(const AlbumList& albums, const IconLists& icons, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Every row of the album list anew, or none.
    void Reset();
    void Clear();
    // The album list gained that many rows after those shown.
    void RowsAppended(std::size_t count);
    // The passwords of the rows shown changed.
    void PasswordsChanged();

  private:
    const AlbumList& albums_;
    const IconLists& icons_;
    int shown_ = 0;
};

// The batch queue's rows: album number, account, title and password. While the head row's album
// downloads, its title starts with its progress: "(done/total) " or, with failed pictures,
// "(done/total，失敗 n) ".
class QueueModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    QueueModel(const BatchQueue& queue, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Every row of the batch queue anew.
    void Reset();
    // The head row's progress; nullopt: none shown.
    void SetHeadProgress(std::optional<JobProgress> progress);

  private:
    const BatchQueue& queue_;
    int shown_ = 0;
    std::optional<JobProgress> headProgress_;
};

}  // namespace tarvo
