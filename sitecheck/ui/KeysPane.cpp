/*
 * Shows a section's keys as editable rows and reports the user's edits and button presses as
 * signals, without changing the section itself. Show rebuilds the rows from the bench, which knows
 * what is written and edited, and from the report, which knows the expanded value and the line. A
 * typed value goes from ItemChanged to keyTyped; the receiver is expected to take the edit and
 * call Show again. The bench is only borrowed, so it has to stay alive until another Show replaces
 * it.
 */
#include "sitecheck/ui/KeysPane.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <vector>

#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/CheckText.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

// Column numbers, in the order of the header labels set in the constructor.
constexpr int kKeyName = 0;
constexpr int kKeyValue = 1;
constexpr int kKeyExpanded = 2;
constexpr int kKeyLine = 3;

}  // namespace

KeysPane::KeysPane(QWidget* parent) : QObject(parent) {
    panel_ = new QWidget(parent);
    panel_->setObjectName(QStringLiteral("Panel1"));
    auto* keysLayout = new QVBoxLayout(panel_);
    keysLayout->setContentsMargins(0, 0, 0, 0);
    ListView2 = new QTreeWidget(panel_);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setHeaderLabels({QStringLiteral("鍵"), QStringLiteral("值"),
                                QStringLiteral("展開後"), QStringLiteral("行")});
    ListView2->setRootIsDecorated(false);
    ListView2->setColumnWidth(kKeyName, 150);
    ListView2->setColumnWidth(kKeyValue, 160);
    ListView2->setColumnWidth(kKeyExpanded, 160);
    ListView2->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    keysLayout->addWidget(ListView2, 1);
    auto* keyButtons = new QHBoxLayout;
    Button3 = new QPushButton(QStringLiteral("還原"), panel_);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = new QPushButton(QStringLiteral("預設值"), panel_);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = new QPushButton(QStringLiteral("儲存"), panel_);
    Button5->setObjectName(QStringLiteral("Button5"));
    keyButtons->addWidget(Button3);
    keyButtons->addWidget(Button4);
    keyButtons->addStretch();
    keyButtons->addWidget(Button5);
    keysLayout->addLayout(keyButtons);

    connect(Button3, &QPushButton::clicked, this, &KeysPane::revertRequested);
    connect(Button4, &QPushButton::clicked, this, &KeysPane::defaultRequested);
    connect(Button5, &QPushButton::clicked, this, &KeysPane::saveRequested);
    // itemChanged also fires for changes made by the program, such as setText, setFont or
    // setForeground on a row, which is why Show raises filling_ while it works.
    connect(ListView2, &QTreeWidget::itemChanged, this, &KeysPane::ItemChanged);
}

void KeysPane::Show(const SectionWorkbench* bench, const SectionReport* report) {
    bench_ = bench;
    filling_ = true;
    // The name is copied before clear() deletes the items. If that key is not listed afterwards,
    // no row is chosen again.
    const QString chosen =
        ListView2->currentItem() ? ListView2->currentItem()->text(kKeyName) : QString();
    ListView2->clear();
    if (!bench) {
        filling_ = false;
        return;
    }
    // The keys of today's sites are listed only where the section (or an edit) sets them.
    std::vector<std::string> names = SectionWorkbench::KeyNames();
    // An extra key is added when the bench has a value for it or the report lists it, and such
    // rows follow the regular ones.
    for (const ExtraKey& extra : kExtraKeys) {
        const bool set =
            bench->Value(extra.name) ||
            (report && std::any_of(report->keys.begin(), report->keys.end(),
                                   [&](const KeyCheck& k) { return k.name == extra.name; }));
        if (set)
            names.emplace_back(extra.name);
    }
    for (const std::string& name : names) {
        const std::optional<std::string> value = bench->Value(name);
        // Stays null without a report or when the report has no entry for the key; the row then
        // has no expanded text and its line column says default.
        const KeyCheck* check = nullptr;
        if (report) {
            for (const KeyCheck& k : report->keys) {
                if (k.name == name)
                    check = &k;
            }
        }
        auto* item = new QTreeWidgetItem(ListView2);
        item->setText(kKeyName, QString::fromLatin1(name.c_str()));
        item->setText(kKeyValue, value ? CheckText(*value) : QString());
        if (check) {
            item->setText(kKeyExpanded, CheckText(check->expanded));
            item->setText(kKeyLine,
                          check->isDefault ? QStringLiteral("預設") : QString::number(check->line));
        } else {
            item->setText(kKeyLine, QStringLiteral("預設"));
        }
        if (!value) {
            // Not written: the default stands, shown greyed until a value is typed.
            item->setForeground(kKeyValue, QColor(140, 140, 140));
            if (check)
                item->setToolTip(kKeyValue, QStringLiteral("預設值：") + CheckText(check->asRead));
        }
        // Bold name and value mark a key the bench counts as edited.
        if (bench->IsEdited(name)) {
            QFont bold = item->font(kKeyName);
            bold.setBold(true);
            item->setFont(kKeyName, bold);
            item->setFont(kKeyValue, bold);
        }
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (item->text(kKeyName) == chosen)
            ListView2->setCurrentItem(item);
    }
    // Lowered only after the last row is finished; both ways out of Show must reset it, or
    // ItemChanged would drop the user's later edits.
    filling_ = false;
}

std::string KeysPane::ChosenKey() const {
    QTreeWidgetItem* item = ListView2->currentItem();
    return item ? item->text(kKeyName).toStdString() : std::string();
}

// Leaves the current row as it is when no name matches.
void KeysPane::ChooseKey(const QString& key) {
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView2->topLevelItem(i);
        if (row->text(kKeyName).compare(key, Qt::CaseInsensitive) == 0) {
            ListView2->setCurrentItem(row);
            ListView2->scrollToItem(row);
        }
    }
}

void KeysPane::SetSaveEnabled(bool enabled) {
    Button5->setEnabled(enabled);
}

void KeysPane::SetUsable(bool usable) {
    // Button5 is switched here as well, whatever SetSaveEnabled last set, so a caller that wants
    // saving off has to call SetSaveEnabled after SetUsable(true).
    for (QWidget* w : std::initializer_list<QWidget*>{Button3, Button4, Button5, ListView2})
        w->setEnabled(usable);
}

void KeysPane::ItemChanged(QTreeWidgetItem* item, int column) {
    // Takes only the user's edits of the value column; with no bench there is nothing to compare
    // them with.
    if (filling_ || column != kKeyValue || !item || !bench_)
        return;
    // Key and text are copied out because the queued call runs later, when a new Show may already
    // have deleted the item. An emptied cell of a written key is still emitted, with "" as its
    // value.
    const std::string key = item->text(kKeyName).toStdString();
    const std::string typed = ToBig5(item->text(kKeyValue));
    // Typing into a key that is not written writes it; an empty cell of such a key stays the
    // default (Button4 removes a written one).
    if (!bench_->Value(key) && typed.empty())
        return;
    // The rows are made anew: the item goes once the edit has been taken.
    QMetaObject::invokeMethod(
        this, [this, key, typed] { emit keyTyped(key, typed); }, Qt::QueuedConnection);
}

}  // namespace tarvo
