// The site switch, pasted album addresses, the address hint and the album list cache.

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>

#include "ui/ComboItems.h"
#include "app/ui/MainForm.h"
#include "ui/QtText.h"
#include "plugin/Placeholders.h"

using namespace tarvo;

void TTarvoForm::ComboBoxPlugSwChange() {
    const std::string text = ToBig5(ComboBoxPlugSw->currentText());
    if (text == plugSwRemembered_)
        return;
    plugSwRemembered_ = text;
    SetStatusText(FromBig5(text));
    if (text.empty())
        return;
    state_.SwitchSection(text);
    SetHint(ComboBox1, AddressHintText());
}

QString TTarvoForm::AddressHintText() const {
    return FromBig5(AlbumAddressHint(state_.Plugin().TemplateCopy().Url_sub));
}

void TTarvoForm::ParseAlbumAddress(const QString& pasted) {
    ApplyAlbumAddress(
        pasted, ParseAlbumAddressText(state_.Plugin().TemplateCopy().Url_sub, ToBig5(pasted)));
}

void TTarvoForm::ApplyAlbumAddress(const QString& pasted, const ParsedAlbumAddress& parsed) {
    if (parsed.setsBoxes) {
        Edit1->setText(FromBig5(parsed.account));
        Edit2->setText(FromBig5(parsed.album));
    }
    RememberAddress(pasted, parsed.matched);
}

void TTarvoForm::RememberAddress(const QString& address, bool matched) {
    if (matched && IndexOfExact(ComboBox1, address) < 0)
        ComboBox1->addItem(address);
    ClearComboText(ComboBox1);
}

void TTarvoForm::ShowCachedAlbumList(const std::string& account) {
    state_.LoadCachedAlbumList(account);
    ShowAlbumList();
}

void TTarvoForm::SetAlbumRows(const std::vector<AlbumEntry>& rows) {
    state_.Albums().Set(rows);
    ShowAlbumList();
}

void TTarvoForm::ShowAlbumList() {
    ListView1->clear();
    AppendAlbumItems(state_.Albums().Rows());
}

void TTarvoForm::AppendAlbumItems(const std::vector<AlbumEntry>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& e : rows) {
        auto* item = new QTreeWidgetItem(QStringList{FromBig5(e.title), FromBig5(e.pics),
                                                     FromBig5(e.number), FromBig5(e.password)});
        item->setData(0, Qt::UserRole, e.icon);
        if (e.icon >= 0 && static_cast<std::size_t>(e.icon) < rowIcons_.size()) {
            item->setIcon(0, rowIcons_[static_cast<std::size_t>(e.icon)]);
        }
        items.push_back(item);
    }
    ListView1->addTopLevelItems(items);
}

std::vector<std::size_t> TTarvoForm::SelectedAlbumRows() const {
    // The rows stand in the list in the order of the album list's data.
    std::vector<std::size_t> selected;
    const int count =
        std::min(ListView1->topLevelItemCount(), static_cast<int>(state_.Albums().Size()));
    for (int i = 0; i < count; ++i) {
        if (ListView1->topLevelItem(i)->isSelected())
            selected.push_back(static_cast<std::size_t>(i));
    }
    return selected;
}
