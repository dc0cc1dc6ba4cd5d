// The site switch, pasted album addresses, the address hint and the album list cache.

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include "app/ComboItems.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "plugin/Placeholders.h"

using namespace tarvo;

// Switches to the section chosen in the combo box: saves the album cache of the old section, loads
// the new section and its cache, then renews the address hint. Choosing the remembered text again
// does nothing.
void TTarvoForm::ComboBoxPlugSwChange() {
    const std::string text = ToBig5(ComboBoxPlugSw->currentText());
    if (text == plugSwRemembered_)
        return;
    // An empty text is remembered too, though no section is loaded for it. Going from A to empty
    // and back to A therefore loads A again.
    plugSwRemembered_ = text;
    SetStatusText(FromBig5(text));
    if (text.empty())
        return;
    // Must come before currentSection_ changes, because the cache is saved under that name; later,
    // the old section's albums would be saved under the new one.
    SaveAlbumListCacheFile();
    currentSection_ = plugin_->LoadSection(text);
    LoadAlbumListCache();
    // The hint is taken from the plugin's template, so it can only be renewed after LoadSection.
    SetHint(ComboBox1, AddressHintText());
}

QString TTarvoForm::AddressHintText() const {
    return FromBig5(AlbumAddressHint(plugin_->TemplateCopy().Url_sub));
}

// Splits a pasted address into account and album using the current section's address template. The
// two boxes are filled only if the parser says so, and the combo box text is cleared in every
// case, so the same address is not parsed again on the next read.
void TTarvoForm::ParseAlbumAddress(const QString& pasted) {
    const ParsedAlbumAddress parsed =
        ParseAlbumAddressText(plugin_->TemplateCopy().Url_sub, ToBig5(pasted));
    if (parsed.setsBoxes) {
        Edit1->setText(FromBig5(parsed.account));
        Edit2->setText(FromBig5(parsed.album));
    }
    // Only an address that matched joins the drop-down list, and only once.
    if (parsed.matched && IndexOfExact(ComboBox1, pasted) < 0)
        ComboBox1->addItem(pasted);
    ClearComboText(ComboBox1);
}

void TTarvoForm::LoadAlbumListCache() {
    albumCache_.Load(DataFolder("albumList"), currentSection_);
}

void TTarvoForm::SaveAlbumListCacheFile() {
    albumCache_.Save(DataFolder("albumList"), currentSection_);
}

// Stores what the list widget shows now, so call it after the rows have been added. Writing the
// cache to disk is left to SaveAlbumListCacheFile.
void TTarvoForm::SaveAlbumListCache(const std::string& account) {
    albumCache_.Store(account, AlbumRows());
}

// Returns whether the account had a cached list. The old rows are cleared before the lookup, so a
// miss leaves an empty list and not another account's albums.
bool TTarvoForm::ShowCachedAlbumList(const std::string& account) {
    ListView1->clear();
    const auto rows = albumCache_.Find(account);
    if (!rows)
        return false;
    SetAlbumRows(*rows);
    return true;
}

// Rebuilds the entries from the widget, in list order. It is the reverse of AppendAlbumRows: text
// columns 0 to 3 and the icon number in the user data of column 0 have to agree between the two.
std::vector<AlbumEntry> TTarvoForm::AlbumRows() const {
    std::vector<AlbumEntry> rows;
    rows.reserve(static_cast<std::size_t>(ListView1->topLevelItemCount()));
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        AlbumEntry e;
        e.title = ToBig5(item->text(0));
        e.pics = ToBig5(item->text(1));
        e.number = ToBig5(item->text(2));
        e.password = ToBig5(item->text(3));
        e.icon = item->data(0, Qt::UserRole).toInt();
        rows.push_back(std::move(e));
    }
    return rows;
}

void TTarvoForm::SetAlbumRows(const std::vector<AlbumEntry>& rows) {
    ListView1->clear();
    AppendAlbumRows(rows);
}

void TTarvoForm::AppendAlbumRows(const std::vector<AlbumEntry>& rows) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& e : rows) {
        auto* item = new QTreeWidgetItem(QStringList{FromBig5(e.title), FromBig5(e.pics),
                                                     FromBig5(e.number), FromBig5(e.password)});
        // The number is stored even when no picture exists for it, so AlbumRows and the cache get
        // back the same value.
        item->setData(0, Qt::UserRole, e.icon);
        // With three row icons, 0 to 2 get a picture, while -1 or 3 leaves the row without one.
        // Testing the sign first keeps a negative number from turning into a huge index in the
        // cast.
        if (e.icon >= 0 && static_cast<std::size_t>(e.icon) < rowIcons_.size()) {
            item->setIcon(0, rowIcons_[static_cast<std::size_t>(e.icon)]);
        }
        items.push_back(item);
    }
    ListView1->addTopLevelItems(items);
}
