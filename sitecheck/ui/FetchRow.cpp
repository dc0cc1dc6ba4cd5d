/*
 * Builds two rows of input controls in the window and turns their clicks, Enter and edits into
 * signals, leaving the fetch itself to whoever receives them. FillAddresses offers the addresses
 * expanded in the latest report as items, and OwnPage later maps an address back to the kind of
 * page it was filled in for. Texts pass through ToBig5 on the way out and CheckText on the way in,
 * so callers deal in Big5 apart from the address.
 */
#include "sitecheck/ui/FetchRow.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <iterator>

#include "sitecheck/ui/CheckText.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

// The section's own pages in ComboBox1, in this order.
constexpr SectionPage kOwnPages[] = {SectionPage::First, SectionPage::List, SectionPage::Album,
                                     SectionPage::Pictures};

}  // namespace

FetchRow::FetchRow(QWidget* window, QBoxLayout* into) : QObject(window) {
    auto label = [window](const QString& text, const char* name, QWidget* buddy) {
        auto* l = new QLabel(text, window);
        l->setObjectName(QString::fromLatin1(name));
        l->setBuddy(buddy);
        return l;
    };
    auto* inputs = new QHBoxLayout;
    Edit1 = new QLineEdit(window);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(window);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    SpinEdit1 = new QSpinBox(window);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, 99999);
    inputs->addWidget(label(QStringLiteral("帳號"), "Label2", Edit1));
    inputs->addWidget(Edit1, 2);
    inputs->addWidget(label(QStringLiteral("相簿"), "Label3", Edit2));
    inputs->addWidget(Edit2, 1);
    inputs->addWidget(label(QStringLiteral("頁"), "Label4", SpinEdit1));
    inputs->addWidget(SpinEdit1);
    into->addLayout(inputs);

    auto* pageRow = new QHBoxLayout;
    ComboBox1 = new QComboBox(window);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Button1 = new QPushButton(QStringLiteral("讀取網址"), window);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("開啟檔案..."), window);
    Button2->setObjectName(QStringLiteral("Button2"));
    pageRow->addWidget(label(QStringLiteral("網址"), "Label5", ComboBox1));
    pageRow->addWidget(ComboBox1, 1);
    pageRow->addWidget(Button1);
    pageRow->addWidget(Button2);
    into->addLayout(pageRow);

    connect(Button1, &QPushButton::clicked, this, &FetchRow::fetchRequested);
    connect(Button2, &QPushButton::clicked, this, &FetchRow::openFileRequested);
    // SetFetching turns off Button1 alone, so Enter still emits fetchRequested during a fetch and
    // the receiver has to check whether one is running.
    connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, &FetchRow::fetchRequested);
    // textEdited fires for the user's typing but not for setText, so SetAccountAndAlbum changes
    // both boxes without emitting inputsEdited.
    connect(Edit1, &QLineEdit::textEdited, this, &FetchRow::inputsEdited);
    connect(Edit2, &QLineEdit::textEdited, this, &FetchRow::inputsEdited);
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &FetchRow::inputsEdited);
}

std::string FetchRow::Account() const {
    return ToBig5(Edit1->text());
}

std::string FetchRow::Album() const {
    return ToBig5(Edit2->text());
}

int FetchRow::Page() const {
    return SpinEdit1->value();
}

void FetchRow::SetAccountAndAlbum(const std::string& account, const std::string& album) {
    Edit1->setText(CheckText(account));
    Edit2->setText(CheckText(album));
}

QString FetchRow::Address() const {
    return ComboBox1->currentText().trimmed();
}

std::optional<SectionPage> FetchRow::OwnPage(const QString& address) const {
    const int item = ComboBox1->findText(address, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item < 0)
        return std::nullopt;
    // The item's data, not its row, is the index into kOwnPages, as pages without an address get
    // no item: if the list address is empty, the album's item is row 1 but carries 2. When two
    // pages share an address, the first item found decides.
    return kOwnPages[ComboBox1->itemData(item).toInt()];
}

void FetchRow::FillAddresses(const SectionReport* report) {
    // clear() also empties the edit field, so the text is saved first and put back last.
    const QString typed = ComboBox1->currentText();
    ComboBox1->clear();
    if (report) {
        const QString addresses[] = {
            CheckText(report->keys.empty() ? std::string() : report->keys.front().expanded),
            CheckText(report->list.address), CheckText(report->info.address),
            CheckText(report->pictures.address)};
        for (std::size_t i = 0; i < std::size(kOwnPages); ++i) {
            if (!addresses[i].isEmpty())
                ComboBox1->addItem(addresses[i], static_cast<int>(i));
        }
    }
    // Adding to an empty combo box makes the first item current and copies its address into the
    // edit field. Dropping the current item empties the field again, so this must come before
    // setEditText.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(typed);
}

void FetchRow::SetFetching(bool fetching) {
    Button1->setEnabled(!fetching && usable_);
}

void FetchRow::SetUsable(bool usable) {
    // Remembered so that SetFetching(false) at the end of a fetch doesn't turn Button1 back on
    // while the row is off.
    usable_ = usable;
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, ComboBox1})
        w->setEnabled(usable);
}

}  // namespace tarvo
