#pragma once

#include <QAbstractItemView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QString>
#include <QVariant>

namespace tarvo::test {

// The rows of a list view (a view of a model) as the tests read and choose them.

inline int RowCount(const QAbstractItemView* view) {
    return view->model()->rowCount();
}

inline QVariant CellData(const QAbstractItemView* view, int row, int column,
                         int role = Qt::DisplayRole) {
    return view->model()->index(row, column).data(role);
}

inline QString CellText(const QAbstractItemView* view, int row, int column) {
    return CellData(view, row, column).toString();
}

inline QIcon RowIcon(const QAbstractItemView* view, int row) {
    return CellData(view, row, 0, Qt::DecorationRole).value<QIcon>();
}

// Adds the whole row to the selection, as a click with Ctrl held does.
inline void SelectRow(QAbstractItemView* view, int row) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Makes the row the current one, alone selected, as a plain click does.
inline void ChooseRow(QAbstractItemView* view, int row) {
    view->setCurrentIndex(view->model()->index(row, 0));
}

}  // namespace tarvo::test
