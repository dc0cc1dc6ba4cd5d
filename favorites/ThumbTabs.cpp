/*
 * Keeps the tab list and the active index in step: the methods that add, close or move a tab also
 * adjust active_, which is -1 when there is none. Tabs are found by name, which may repeat, or by
 * serial, which is counted up and not reused after a close. Adding, closing or moving can shift
 * positions and invalidate pointers into tabs_, such as the one from ActiveTab, so the serial is
 * the handle to keep for longer.
 */
#include "favorites/ThumbTabs.h"

namespace tarvo {

bool HasForbiddenFolderCharacter(std::string_view big5) {
    for (std::size_t i = 0; i < big5.size(); ++i) {
        const auto c = static_cast<unsigned char>(big5[i]);
        // In Big5 a second byte can equal a forbidden character: A5 5C is one character, and its
        // 5C must not count as a backslash. A lead byte at the very end is tested alone and
        // matches nothing.
        if (c >= 0x81 && c <= 0xFE && i + 1 < big5.size()) {
            ++i;  // a two-byte character: its second byte is no character of its own
            continue;
        }
        if (std::string_view("\\/:*?<>|").find(static_cast<char>(c)) != std::string_view::npos)
            return true;
    }
    return false;
}

int ThumbTabs::FindTab(std::string_view name) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// An index outside the tabs leaves the active tab as it was: with three tabs and tab 1 active, 5
// keeps 1.
void ThumbTabs::SetActive(int index) {
    active_ = index >= 0 && static_cast<std::size_t>(index) < tabs_.size() ? index
              : tabs_.empty()                                              ? -1
                                                                           : active_;
}

int ThumbTabs::FindSerial(std::uint64_t serial) const {
    if (serial == 0)
        return -1;
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].serial == serial)
            return static_cast<int>(i);
    }
    return -1;
}

ThumbTabContent* ThumbTabs::ActiveTab() {
    return active_ >= 0 && static_cast<std::size_t>(active_) < tabs_.size() ? &tabs_[active_]
                                                                            : nullptr;
}

int ThumbTabs::AddAccountTab(const std::string& name) {
    ThumbTabContent tab;
    tab.kind = ThumbTabKind::Account;
    tab.name = name;
    tab.serial = ++lastSerial_;
    tabs_.push_back(std::move(tab));
    active_ = static_cast<int>(tabs_.size()) - 1;
    return active_;
}

int ThumbTabs::AddFavoritesTab(const std::string& name) {
    if (name.empty())
        return -1;
    ThumbTabContent tab;
    tab.kind = ThumbTabKind::Favorites;
    tab.name = name;
    tab.serial = ++lastSerial_;
    tabs_.push_back(std::move(tab));
    active_ = static_cast<int>(tabs_.size()) - 1;
    return active_;
}

void ThumbTabs::Close(std::size_t index) {
    if (index >= tabs_.size())
        return;
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    // With A B C D and C active (2), closing A gives 1, still C; closing C leaves 2, now D. With D
    // active (3), closing A or D gives 2 through the middle branch.
    if (tabs_.empty()) {
        active_ = -1;
    } else if (active_ >= static_cast<int>(tabs_.size())) {
        active_ = static_cast<int>(tabs_.size()) - 1;
    } else if (static_cast<int>(index) < active_) {
        --active_;
    }
}

void ThumbTabs::CloseAll() {
    tabs_.clear();
    active_ = -1;
}

ThumbTabs::FavoritesHeld ThumbTabs::HeldInFavorites() const {
    FavoritesHeld held;
    for (const ThumbTabContent& tab : tabs_) {
        if (tab.kind != ThumbTabKind::Favorites)
            continue;
        ++held.tabs;
        held.entries += tab.entries.size();
    }
    return held;
}

std::string ThumbTabs::RenameTarget(std::string_view answer) const {
    const auto trimmed = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
    // Trimming single bytes cannot cut a Big5 character in half, as second bytes start at hex 40
    // and leave out 7F.
    while (!answer.empty() && trimmed(static_cast<unsigned char>(answer.front())))
        answer.remove_prefix(1);
    while (!answer.empty() && trimmed(static_cast<unsigned char>(answer.back())))
        answer.remove_suffix(1);
    for (const ThumbTabContent& tab : tabs_) {
        if (tab.name == answer)
            return {};
    }
    return std::string(answer);
}

bool ThumbTabs::MoveTab(std::size_t from, std::size_t to) {
    if (from >= tabs_.size() || to >= tabs_.size() || from == to)
        return false;
    ThumbTabContent moved = std::move(tabs_[from]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` is the final position: moving A to 2 in A B C D gives B C A D. It is still a valid
    // insertion point after the erase because it was below the old size.
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    active_ = static_cast<int>(to);
    return true;
}

bool ThumbTabs::MoveEntry(std::size_t tab, std::size_t from, std::size_t to) {
    if (tab >= tabs_.size())
        return false;
    auto& entries = tabs_[tab].entries;
    if (from >= entries.size() || to >= entries.size() || from == to)
        return false;
    ThumbEntry moved = entries[from];
    // Only the entry moves; `pictures` keeps its order and the entry's index still names the same
    // picture.
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    return true;
}

}  // namespace tarvo
