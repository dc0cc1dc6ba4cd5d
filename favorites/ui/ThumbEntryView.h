#pragma once

#include <QAbstractListModel>
#include <QCache>
#include <QIcon>
#include <QListView>
#include <functional>

namespace tarvo {
class ThumbPicture;
struct ThumbTabContent;
}  // namespace tarvo

// The icons of the entries on show, made from their pictures when a view first asks and kept
// for the most recent few hundred (one icon is a 120 x 120 pixmap): a tab of thousands of
// entries decodes only what is scrolled to.
class ThumbIconCache {
  public:
    explicit ThumbIconCache(int icons) : icons_(icons) {}
    QIcon Icon(const tarvo::ThumbPicture& picture);

  private:
    QCache<quint64, QIcon> icons_;
};

// The entries of one favorites-manager tab as rows: the caption as the text and the entry's
// picture as the icon (decoded on demand through the icon cache). The tab is looked up on every
// call, so the model follows the tab wherever it moves; the tab's changes are announced with
// Reset and Appended.
class ThumbEntryModel final : public QAbstractListModel {
  public:
    static constexpr const char* kMime = "application/x-tarvo-favorites-entry";

    ThumbEntryModel(std::function<const tarvo::ThumbTabContent*()> tab, ThumbIconCache& icons,
                    bool draggable, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    // The tab's entries shown anew (the selection goes).
    void Reset();
    // Entries appended at the tab's end since the rows were last counted.
    void Appended();
    // What the drag of a row names as its origin (the view's own mark).
    void SetDragOrigin(QByteArray origin) { origin_ = std::move(origin); }

  private:
    int Entries() const;

    std::function<const tarvo::ThumbTabContent*()> tab_;
    ThumbIconCache& icons_;
    bool draggable_;
    int rows_ = 0;
    QByteArray origin_;
};

// The list of a tab: large icons with their captions under them, every cell of one size (no row
// is measured or decoded to lay the list out). In a favorites tab an entry may be dragged onto
// another entry of the same list (or onto empty space, which means the first place); drags from
// anywhere else are refused.
class ThumbEntryList final : public QListView {
  public:
    ThumbEntryList(std::function<const tarvo::ThumbTabContent*()> tab, ThumbIconCache& icons,
                   std::function<void(int from, int to)> moved);
    ThumbEntryModel* EntryModel() const { return model_; }
    // The row of the first selected entry, -1 for none.
    int SelectedRow() const;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    QByteArray Origin() const;
    // The dragged entry's row when the drag comes from this very list, else -1.
    int SourceRow(const QMimeData* data) const;
    int TargetRow(const QPoint& at) const;

    ThumbEntryModel* model_;
    std::function<void(int, int)> moved_;
};
