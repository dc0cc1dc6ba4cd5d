/*
 * Builds the window's controls with a common look and gives the handlers around them shared
 * helpers. The builders create a widget through Make, dress it and return a plain pointer; the
 * parent widget owns the result. Both list builders pass through GiveListLook, so a change there
 * reaches the tree widget and the model view alike. IconLists finds its pictures through ResPath
 * and KeyedIcon, and its lookups find nothing until Load has filled the lists.
 */
#include "app/ui/Controls.h"

#include <QAction>
#include <QBitmap>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "app/AppFolders.h"
#include "ui/ComboItems.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

// Row icon pictures, appended in this order when their files exist.
constexpr const char* kRowIconNames[] = {"hisA",     "hisB",     "tranA",
                                         "tranStop", "tranSign", "ptt_thread"};

// Pixels of exactly the given colour become transparent; a shade one step off stays visible. A
// picture that cannot be loaded gives a null icon, which Load tests for.
QIcon KeyedIcon(const std::filesystem::path& file, QColor transparent) {
    QPixmap pixmap(PathToQString(file));
    if (pixmap.isNull())
        return {};
    pixmap.setMask(pixmap.createMaskFromColor(transparent, Qt::MaskInColor));
    return QIcon(pixmap);
}

}  // namespace

namespace {

// Rows without a tree and without a header, whole rows selected.
void GiveListLook(QTreeView* l) {
    l->setRootIsDecorated(false);
    l->setHeaderHidden(true);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The view may then measure one row and use that height for the rest, so every row must really
    // be equally high.
    l->setUniformRowHeights(true);
    l->setIndentation(0);
    // Columns keep their own widths. DownloadPanel turns the stretching on again for its list with
    // one visible column.
    l->header()->setStretchLastSection(false);
}

}  // namespace

QToolButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                        QStyle::StandardPixmap icon, bool showText) {
    auto* b = Make<QToolButton>(parent, name, geometry);
    b->setAutoRaise(true);
    b->setToolTip(caption);
    if (showText) {
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        // The caption is set in this mode too: it is not drawn, but text() still returns it. The
        // icon argument counts only here.
        b->setText(caption);
        b->setIcon(parent->style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return b;
}

QPlainTextEdit* MakeNoticeMemo(QWidget* parent, const char* name, QRect geometry, QColor colour) {
    auto* m = Make<QPlainTextEdit>(parent, name, geometry);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setFocusPolicy(Qt::NoFocus);
    // The palette is copied, changed and set back, so the colours not named here stay as they
    // were. The round corners are not made here: they need a call of ShapeMemo.
    QPalette p = m->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Text, Qt::white);
    m->setPalette(p);
    QFont f = m->font();
    f.setBold(true);
    m->setFont(f);
    return m;
}

QTreeWidget* MakeList(QWidget* parent, const char* name, QRect geometry,
                      const QStringList& columns) {
    auto* l = Make<QTreeWidget>(parent, name, geometry);
    l->setColumnCount(static_cast<int>(columns.size()));
    l->setHeaderLabels(columns);
    GiveListLook(l);
    return l;
}

namespace {

// A tree view of a flat list (no row has children). Select all chooses every row as one range;
// the tree view's own select all walks every row, a long turn at a million rows.
class FlatListView final : public QTreeView {
  public:
    using QTreeView::QTreeView;

    // Chooses one rectangle from the first cell to the last: 1,000,000 rows of 3 columns become
    // the single range (0,0) to (999999,2). SelectedRowsOf reads ranges too, so the choice stays
    // cheap until its rows are listed.
    void selectAll() override {
        QAbstractItemModel* m = model();
        QItemSelectionModel* selection = selectionModel();
        if (m == nullptr || selection == nullptr || selectionMode() == SingleSelection ||
            selectionMode() == NoSelection)
            return;
        const int rows = m->rowCount(rootIndex());
        const int columns = m->columnCount(rootIndex());
        // An empty model has no last cell: rows - 1 or columns - 1 would be -1 and give an invalid
        // index.
        if (rows == 0 || columns == 0)
            return;
        selection->select(QItemSelection(m->index(0, 0, rootIndex()),
                                         m->index(rows - 1, columns - 1, rootIndex())),
                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

}  // namespace

QTreeView* MakeListView(QWidget* parent, const char* name, QRect geometry,
                        QAbstractItemModel* model) {
    auto* l = Make<FlatListView>(parent, name, geometry);
    // The view does not take ownership of the model, so the caller keeps it alive.
    l->setModel(model);
    GiveListLook(l);
    return l;
}

std::vector<std::string> ComboItemsBig5(const QComboBox* box) {
    std::vector<std::string> lines;
    for (int i = 0; i < box->count(); ++i)
        lines.push_back(ToBig5(box->itemText(i)));
    return lines;
}

void AddComboItemsBig5(QComboBox* box, const std::vector<std::string>& lines) {
    for (const auto& line : lines)
        box->addItem(FromBig5(line));
    // Qt makes the first item added to an empty box the current one, so the choice is cleared
    // after the items are in, not before.
    ClearComboText(box);
}

// Marks the chosen rows in a bit list and then reads it from the top, so the result is ascending
// and without duplicates whatever the order of the ranges. With limit 10 and the ranges 7-12 and
// 2-3, end is 10 and then 4, and the result is 2, 3, 7, 8, 9. The view needs its selection model,
// which it gets with a model.
std::vector<std::size_t> SelectedRowsOf(const QAbstractItemView* view, std::size_t limit) {
    // Walks the selection's ranges rather than its indexes: a whole large list may be chosen.
    std::vector<bool> chosen;
    for (const QItemSelectionRange& range : view->selectionModel()->selection()) {
        // Row numbers below a parent count from 0 again and would be mistaken for top rows.
        if (range.parent().isValid())
            continue;
        const std::size_t top = static_cast<std::size_t>(std::max(range.top(), 0));
        // One past the last row, cut to the limit. A bottom of -1 wraps round to 0 here, so an
        // empty range marks nothing.
        const std::size_t end = std::min(static_cast<std::size_t>(range.bottom()) + 1, limit);
        if (end > chosen.size())
            chosen.resize(end, false);
        for (std::size_t r = top; r < end; ++r)
            chosen[r] = true;
    }
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < chosen.size(); ++r) {
        if (chosen[r])
            rows.push_back(r);
    }
    return rows;
}

QLabel* MakeColumnLabel(QWidget* parent, const char* name, QRect geometry, const QString& text,
                        QColor background, QColor foreground) {
    auto* l = Make<QLabel>(parent, name, geometry);
    l->setText(text);
    // A label does not paint its Window colour by itself; without this the background set below
    // would not show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    l->setPalette(p);
    return l;
}

QAction* AddMenuAction(QMenu* menu, const QString& caption, const char* objectName) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(objectName));
    return a;
}

QAction* AddWidgetAction(QWidget* owner, const QString& caption, const char* objectName) {
    // The widget is the action's parent and deletes it. addAction alone only attaches it: it shows
    // as a menu when the widget's context menu policy is ActionsContextMenu.
    auto* a = new QAction(caption, owner);
    a->setObjectName(QString::fromLatin1(objectName));
    owner->addAction(a);
    return a;
}

// Sets three pairs of colours because controls draw with different ones: text fields and lists use
// Base and Text, buttons Button and ButtonText, labels and plain widgets Window and WindowText.
void SetColours(QWidget* w, QColor background, QColor text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, background);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    w->setPalette(p);
}

// The mask is worked out from the size at the time of the call, so call this again after each
// resize; otherwise the old outline cuts the memo.
void ShapeMemo(QPlainTextEdit* memo) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, memo->width() + 1, memo->height() + 1), 8, 8);
    memo->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Qt does not hand mouse tracking down to children, so each is set by itself. Widgets added later
// need another call.
void EnableMouseTracking(QWidget* root) {
    root->setMouseTracking(true);
    for (QWidget* w : root->findChildren<QWidget*>())
        w->setMouseTracking(true);
}

// Stops only exceptions derived from std::exception; others pass on to the caller. What the body
// did before it threw stays done. The exception's text is read as Big5.
void Guarded(Prompts& prompts, QWidget* parent, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        prompts.Error(parent, FromBig5(e.what()));
    }
}

// The error code form of exists does not throw: a folder that cannot be read counts as not found.
// The second path is returned without a test, so the caller must cope with a missing file, as
// KeyedIcon does.
std::filesystem::path ResPath(const AppFolders& folders, const std::string& name) {
    const auto inStart = folders.startFolder / "res" / name;
    std::error_code ec;
    if (std::filesystem::exists(inStart, ec))
        return inStart;
    return folders.programFolder / "res" / name;
}

// rows and rowNames are filled in step, so a place in one is the same place in the other.
int IconLists::RowIndex(const QString& name) const {
    for (std::size_t i = 0; i < rowNames.size(); ++i) {
        if (rowNames[i] == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Takes the -1 of RowIndex as it is and answers with a null icon, so the two can be chained
// without a test.
QIcon IconLists::Row(int index) const {
    if (index >= 0 && static_cast<std::size_t>(index) < rows.size())
        return rows[static_cast<std::size_t>(index)];
    return {};
}

void IconLists::Load(const AppFolders& folders) {
    rows.clear();
    rowNames.clear();
    for (const char* name : kRowIconNames) {
        QIcon icon = KeyedIcon(ResPath(folders, std::string(name) + ".bmp"), QColor(200, 200, 200));
        // A missing picture leaves no gap, and the later ones move up: without tranA, tranStop
        // gets index 2 instead of 3. The name must be skipped together with the icon.
        if (icon.isNull())
            continue;
        rows.push_back(icon);
        rowNames.push_back(QString::fromLatin1(name));
    }
    status.clear();
    // Index 0 is the built-in icon. The download icon follows at index 1 only when its file could
    // be read, so check the size before using it.
    status.push_back(QIcon(QStringLiteral(":/tarvo/tarvo.png")));
    QIcon down = KeyedIcon(ResPath(folders, "tray_down.bmp"), QColor(0xC7, 0xC1, 0xBD));
    if (!down.isNull())
        status.push_back(down);
}

}  // namespace tarvo
