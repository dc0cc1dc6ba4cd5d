/*
 * Builds the row with the section box and its three buttons, and turns their Qt signals into
 * signals of its own, so that users of the row never touch the widgets. Names come in and go out
 * as Big5; the box holds them as display text.
 */
#include "sitecheck/ui/SectionRow.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include "plugin/ProfileFile.h"
#include "sitecheck/ui/CheckText.h"
#include "ui/QtText.h"

namespace tarvo {

SectionRow::SectionRow(QWidget* window, QBoxLayout* into) : QObject(window) {
    auto* row = new QHBoxLayout;
    ComboBox3 = new QComboBox(window);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    auto* caption = new QLabel(QStringLiteral("站台"), window);
    caption->setObjectName(QStringLiteral("Label6"));
    caption->setBuddy(ComboBox3);
    Button6 = new QPushButton(QStringLiteral("新增站台(&N)"), window);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button7 = new QPushButton(QStringLiteral("更名(&R)"), window);
    Button7->setObjectName(QStringLiteral("Button7"));
    Button8 = new QPushButton(QStringLiteral("刪除(&D)"), window);
    Button8->setObjectName(QStringLiteral("Button8"));
    row->addWidget(caption);
    row->addWidget(ComboBox3, 1);
    row->addWidget(Button6);
    row->addWidget(Button7);
    row->addWidget(Button8);
    into->addLayout(row);

    // `activated` is sent for a choice by the user, not for an index set by code. The name is
    // recovered from the displayed text, so it must convert back to the Big5 name it came from.
    connect(ComboBox3, &QComboBox::activated, this,
            [this] { emit sectionChosen(ToBig5(ComboBox3->currentText())); });
    connect(Button6, &QPushButton::clicked, this, &SectionRow::addRequested);
    connect(Button7, &QPushButton::clicked, this, &SectionRow::renameRequested);
    connect(Button8, &QPushButton::clicked, this, &SectionRow::deleteRequested);
}

void SectionRow::SetSections(const std::vector<std::string>& names, const std::string& shown) {
    const QSignalBlocker quiet(ComboBox3);
    ComboBox3->clear();
    int chosen = -1;
    for (const std::string& name : names) {
        // count() before addItem is the index the new item will get. The first match wins.
        if (chosen < 0 && SameProfileName(name, shown))
            chosen = ComboBox3->count();
        ComboBox3->addItem(CheckText(name));
    }
    // Needed for -1 too: a box filled from empty selects its first item by itself.
    ComboBox3->setCurrentIndex(chosen);
}

void SectionRow::SetSectionUsable(bool usable) {
    Button7->setEnabled(usable);
    Button8->setEnabled(usable);
}

}  // namespace tarvo
