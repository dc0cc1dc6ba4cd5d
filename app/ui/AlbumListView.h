#pragma once

#include <QObject>
#include <cstddef>
#include <vector>

class QAction;
class QLabel;
class QTreeView;
class QWidget;

namespace tarvo {

class AlbumList;
struct AlbumEntry;
class AlbumListModel;
struct IconLists;
struct StyleSettings;

// The album list "ListView1" with its column labels and its pop-up menu: a view of the program
// state's album list (albums, or board posts in board mode) in its order, told of each change.
class AlbumListView : public QObject {
    Q_OBJECT

  public:
    AlbumListView(QWidget* central, const AlbumList& albums, const IconLists& icons);

    // The pop-up menu's actions (made after the main menus, as the window's other pop-ups).
    void AddPopupMenu();

    // Every row of the album list anew, or rows the album list gained after those shown.
    void ShowAll();
    void Append(std::size_t count);
    void Clear();
    // The positions of the selected rows, in the list's order.
    std::vector<std::size_t> SelectedRows() const;
    // The row of the current item when it is selected, or -1.
    int CurrentSelectedRow() const;
    // The password column of every row shown, from the album list.
    void ShowPasswords();
    // Several rows may be chosen (albums) or one (board posts).
    void SetMultiSelect(bool on);
    // The title column ends where the picture-count label begins (after the window grew), unless
    // the columns have widths of their own (saved, or set by the user).
    void FitTitleColumn();
    // The widths of the columns shown, in their order; SetColumnWidths takes them back (false,
    // and nothing changed, when their number is not that of the columns shown).
    std::vector<int> ColumnWidths() const;
    bool SetColumnWidths(const std::vector<int>& widths);
    // The user resized a column in this run.
    bool ColumnsChangedByUser() const { return columnsChangedByUser_; }
    // The column labels' colours, or no labels and the list's own header (style.ini).
    void ApplyStyle(const StyleSettings& style);

    QTreeView* List() const { return ListView1; }
    QAction* QueueSelectedAction() const { return N15; }
    QAction* QueueAllAction() const { return N18; }
    QAction* PasswordAction() const { return N29; }
    QAction* ExportPasswordsAction() const { return NExportPwd; }
    QAction* ImportPasswordsAction() const { return NImportPwd; }

  signals:
    void selectionChanged();
    void rowDoubleClicked();

  private:
    void SetWidth(int column, int width);

    const AlbumList& albums_;
    bool settingWidths_ = false;
    bool ownWidths_ = false;
    bool columnsChangedByUser_ = false;
    QLabel* LabelName = nullptr;
    QLabel* LabelPics = nullptr;
    QLabel* LabelPer = nullptr;
    AlbumListModel* model_ = nullptr;
    QTreeView* ListView1 = nullptr;
    QAction* N15 = nullptr;
    QAction* N18 = nullptr;
    QAction* N29 = nullptr;
    QAction* NExportPwd = nullptr;
    QAction* NImportPwd = nullptr;
};

}  // namespace tarvo
