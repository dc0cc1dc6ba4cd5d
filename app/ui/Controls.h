#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QAbstractItemModel;
class QAbstractItemView;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QWidget;

namespace tarvo {

struct AppFolders;
class Prompts;

// What the main window's parts share to make and run their controls.

// A control of that kind and object name at its place on the parent.
template <typename W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

// A flat tool button with the caption as its tool tip, as text or as a standard icon.
QToolButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                        QStyle::StandardPixmap icon, bool showText);
// A rounded, borderless memo in bold white on the colour, for notices and the thread monitor.
QPlainTextEdit* MakeNoticeMemo(QWidget* parent, const char* name, QRect geometry, QColor colour);
// A list of rows without a tree and without a header, whole rows selected.
QTreeWidget* MakeList(QWidget* parent, const char* name, QRect geometry,
                      const QStringList& columns);
// The same look for a view of a flat model's rows (uniform row heights keep large models cheap,
// and select all chooses the rows as one range).
QTreeView* MakeListView(QWidget* parent, const char* name, QRect geometry,
                        QAbstractItemModel* model);
// The rows of the view's selection below the limit, in the model's order.
std::vector<std::size_t> SelectedRowsOf(const QAbstractItemView* view, std::size_t limit);
QLabel* MakeColumnLabel(QWidget* parent, const char* name, QRect geometry, const QString& text,
                        QColor background, QColor foreground);
// The items of a combo box as Big5 lines, and Big5 lines added as items (the box is left with no
// choice and an empty text).
std::vector<std::string> ComboItemsBig5(const QComboBox* box);
void AddComboItemsBig5(QComboBox* box, const std::vector<std::string>& lines);
QAction* AddMenuAction(QMenu* menu, const QString& caption, const char* objectName);
// An action in the widget's own (context) menu.
QAction* AddWidgetAction(QWidget* owner, const QString& caption, const char* objectName);
// Background and text colours of a control.
void SetColours(QWidget* w, QColor background, QColor text);
// The memo's round corners (its mask follows its size).
void ShapeMemo(QPlainTextEdit* memo);
// Turns on mouse tracking for the widget and all widgets inside it.
void EnableMouseTracking(QWidget* root);

// Runs a handler body; an error it does not catch is shown in the standard error box.
void Guarded(Prompts& prompts, QWidget* parent, const std::function<void()>& body);

// A name of the res folder: the start folder's res, else the program folder's.
std::filesystem::path ResPath(const AppFolders& folders, const std::string& name);

// The row icon list (album and thread rows) and the status icon list (tray and window).
struct IconLists {
    std::vector<QIcon> rows;
    std::vector<QString> rowNames;
    std::vector<QIcon> status;

    // The row icon of that picture name; -1 when its picture was missing.
    int RowIndex(const QString& name) const;
    // The row icon at the index, or a null icon.
    QIcon Row(int index) const;
    // Fills both lists from the res folder.
    void Load(const AppFolders& folders);
};

}  // namespace tarvo
