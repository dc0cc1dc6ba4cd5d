// The album list and batch queue models as their views see them: rows told of by reset and
// append, the password column, and the selection read back in row order.

#include <gtest/gtest.h>

#include <QPixmap>
#include <QTreeView>
#include <QWidget>
#include <utility>
#include <vector>

#include "app/ui/Controls.h"
#include "app/ui/ListModels.h"
#include "queue/BatchQueue.h"
#include "support/ListRows.h"
#include "web/AlbumList.h"

using tarvo::AlbumEntry;
using tarvo::AlbumList;
using tarvo::AlbumListModel;
using tarvo::test::CellData;
using tarvo::test::CellText;
using tarvo::test::RowCount;
using tarvo::test::RowIcon;
using tarvo::test::SelectRow;

namespace {

// Shows an album list and a batch queue in tree views through their models and checks the cells,
// icons, signals and selections. The models read the texts from the list or queue when asked, but
// a view learns of new or lost rows only when the model is told. A test therefore changes the data
// first and then calls Reset, RowsAppended, PasswordsChanged or Clear. The selection tests read
// the chosen rows back through SelectedRowsOf.
tarvo::IconLists TwoRowIcons() {
    tarvo::IconLists icons;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QPixmap pixmap(8, 8);
        pixmap.fill(colour);
        icons.rows.emplace_back(pixmap);
    }
    return icons;
}

// The order of the members matters: the model is built on the list and icons above it, and the
// view, being last, is destroyed before the model it shows.
struct AlbumListModelTest : ::testing::Test {
    AlbumList albums;
    // Index 0 is red and index 1 blue; a row with a higher icon index has no picture.
    tarvo::IconLists icons = TwoRowIcons();
    AlbumListModel model{albums, icons, nullptr};
    QTreeView view;

    void SetUp() override { view.setModel(&model); }
};

}  // namespace

TEST_F(AlbumListModelTest, RowsAppendedAfterAResetShowInOrderWithTheirIcons) {
    // The title "\xA4\xA4" is Big5 for U+4E2D; icon index 5 has no picture.
    albums.Set({{"\xA4\xA4", "3", "11", "", 1}});
    model.Reset();
    std::vector<std::pair<int, int>> inserted;
    QObject::connect(
        &model, &AlbumListModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
    // The list grows before the model is told, so the rows can be read as soon as the view asks.
    // One row was there, so two more are reported as a single insertion from 1 to 2, and the call
    // with 0 must report nothing.
    const std::vector<AlbumEntry> page2 = {{"B", "4", "12", "", 0}, {"C", "?", "13", "", 5}};
    albums.Append(page2);
    model.RowsAppended(page2.size());
    model.RowsAppended(0);

    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{1, 2}}));
    ASSERT_EQ(RowCount(&view), 3);
    const QString titles[] = {QString(QChar(0x4E2D)), QStringLiteral("B"), QStringLiteral("C")};
    const QString numbers[] = {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(CellText(&view, r, 0), titles[r]) << r;
        EXPECT_EQ(CellText(&view, r, 2), numbers[r]) << r;
        EXPECT_EQ(CellData(&view, r, 0, Qt::UserRole).toInt(),
                  albums.Row(static_cast<std::size_t>(r)).icon)
            << r;
    }
    EXPECT_EQ(CellText(&view, 2, 1), QStringLiteral("?"));
    // Row 0 has the icon index 1 and row 1 the index 0, so using the row number in place of the
    // index would fail. Equal keys mean the shared icon itself is given.
    EXPECT_EQ(RowIcon(&view, 0).cacheKey(), icons.rows[1].cacheKey());
    EXPECT_EQ(RowIcon(&view, 1).cacheKey(), icons.rows[0].cacheKey());
    EXPECT_TRUE(RowIcon(&view, 2).isNull());
    EXPECT_FALSE(CellData(&view, 0, 1, Qt::DecorationRole).isValid());

    // A cleared album list shows no rows once the model is told, and no stale texts before.
    albums.Clear();
    // Between the two Clear calls the view still counts three rows and may ask for them, so the
    // model must answer with an empty text instead of reading past the end of the list.
    EXPECT_TRUE(CellText(&view, 0, 0).isEmpty());
    model.Clear();
    EXPECT_EQ(RowCount(&view), 0);
}

TEST_F(AlbumListModelTest, APasswordChangeShowsInThePasswordColumn) {
    albums.Set({{"A", "1", "1", "", 0}, {"B", "2", "2", "", 0}, {"C", "3", "3", "", 0}});
    model.Reset();
    std::vector<std::pair<QModelIndex, QModelIndex>> changed;
    QObject::connect(
        &model, &AlbumListModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from, to); });
    albums.SetPassword({0, 2}, "pw");
    model.PasswordsChanged();

    // One signal has to cover rows 0 to 2 in column 3. A wider range is accepted, and row 1 within
    // it keeps its empty password.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_LE(changed[0].first.row(), 0);
    EXPECT_GE(changed[0].second.row(), 2);
    EXPECT_LE(changed[0].first.column(), 3);
    EXPECT_GE(changed[0].second.column(), 3);
    EXPECT_EQ(CellText(&view, 0, 3), QStringLiteral("pw"));
    EXPECT_EQ(CellText(&view, 1, 3), QString());
    EXPECT_EQ(CellText(&view, 2, 3), QStringLiteral("pw"));
}

TEST_F(AlbumListModelTest, SelectedRowsComeInRowOrderWithinTheLimit) {
    std::vector<AlbumEntry> rows(6, AlbumEntry{"t", "1", "1", "", 0});
    albums.Set(rows);
    model.Reset();
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Row 4 is chosen before row 1 and then once more: neither the order of choosing nor a repeat
    // may show in the result.
    SelectRow(&view, 4);
    SelectRow(&view, 1);
    SelectRow(&view, 4);
    // A range, as a click with Shift held gives, overlapping a row chosen before.
    view.selectionModel()->select(QItemSelection(model.index(0, 0), model.index(1, 3)),
                                  QItemSelectionModel::Select);

    EXPECT_EQ(tarvo::SelectedRowsOf(&view, 6), (std::vector<std::size_t>{0, 1, 4}));
    // The limit is on the row number and not on how many are given: 4 drops row 4 and keeps 0 and
    // 1, while a limit on the count would have kept all three.
    EXPECT_EQ(tarvo::SelectedRowsOf(&view, 4), (std::vector<std::size_t>{0, 1}));
    view.clearSelection();
    EXPECT_TRUE(tarvo::SelectedRowsOf(&view, 6).empty());
}

// The list views choose all rows as one range: every row shown, rows appended later too, and
// none where only one row may be chosen.
TEST_F(AlbumListModelTest, SelectAllOfAListViewChoosesEveryRowShown) {
    QWidget parent;
    QTreeView* list = tarvo::MakeListView(&parent, "List", QRect(0, 0, 200, 100), &model);
    // With no rows in the model there is nothing to choose, and the call must cope with that.
    list->selectAll();
    EXPECT_TRUE(tarvo::SelectedRowsOf(list, 10).empty());

    albums.Set(std::vector<AlbumEntry>(3, AlbumEntry{"t", "1", "1", "", 0}));
    model.Reset();
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->selectAll();
    EXPECT_EQ(tarvo::SelectedRowsOf(list, 10), (std::vector<std::size_t>{0, 1, 2}));
    // The last row is selected in each of its columns, so whole rows are chosen and not just the
    // first cells.
    for (int column = 0; column < model.columnCount(); ++column)
        EXPECT_TRUE(list->selectionModel()->isSelected(model.index(2, column))) << column;

    albums.Append({{"u", "2", "2", "", 0}, {"v", "3", "3", "", 0}});
    model.RowsAppended(2);
    list->selectAll();
    EXPECT_EQ(tarvo::SelectedRowsOf(list, 10), (std::vector<std::size_t>{0, 1, 2, 3, 4}));

    // Cleared first, so an empty result can only mean that selectAll chose nothing in this mode.
    list->clearSelection();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->selectAll();
    EXPECT_TRUE(tarvo::SelectedRowsOf(list, 10).empty());
}

TEST(QueueModel, ShowsTheQueueRowsAfterEachReset) {
    tarvo::BatchQueue queue;
    tarvo::QueueModel model(queue, nullptr);
    QTreeView view;
    view.setModel(&model);
    queue.Append({{"100", "abc", "\xA4\xA4", "pw"}, {"7", "def", "", ""}});
    // The queue has two rows already, but the view shows none until the model is reset.
    EXPECT_EQ(RowCount(&view), 0);
    model.Reset();
    ASSERT_EQ(RowCount(&view), 2);
    EXPECT_EQ(CellText(&view, 0, 0), QStringLiteral("100"));
    EXPECT_EQ(CellText(&view, 0, 1), QStringLiteral("abc"));
    EXPECT_EQ(CellText(&view, 0, 2), QString(QChar(0x4E2D)));
    EXPECT_EQ(CellText(&view, 0, 3), QStringLiteral("pw"));
    EXPECT_EQ(CellText(&view, 1, 0), QStringLiteral("7"));
    // Removing the head moves the second entry up, so after the reset row 0 must show def.
    queue.RemoveHead();
    model.Reset();
    ASSERT_EQ(RowCount(&view), 1);
    EXPECT_EQ(CellText(&view, 0, 1), QStringLiteral("def"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("帳號"));
}
