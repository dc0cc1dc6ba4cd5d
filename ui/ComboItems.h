#pragma once

#include <QComboBox>
#include <QString>

namespace tarvo {

// Index of the item whose text equals `text` exactly (letter case counts), or -1.
inline int IndexOfExact(const QComboBox* box, const QString& text) {
    return box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

// Appends the text to the remembered items unless an equal one is there; the box keeps showing
// the text.
inline void AddItemOnce(QComboBox* box, const QString& text) {
    if (IndexOfExact(box, text) < 0)
        box->addItem(text);
    box->setEditText(text);
}

// No item chosen and an empty edit text.
inline void ClearComboText(QComboBox* box) {
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

}  // namespace tarvo
