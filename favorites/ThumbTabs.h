#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "favorites/ThumbTabContent.h"

namespace tarvo {

// True when the Big5 text holds one of \ / : * ? < > | as a character of its own (the second
// byte of a two-byte character never counts).
bool HasForbiddenFolderCharacter(std::string_view big5);

// The favorites manager's tabs as data, in the order of the window's pages, with the active one,
// the folder list the add dialog offers, and whether the first-use load has run.
class ThumbTabs {
  public:
    std::vector<ThumbTabContent>& Tabs() { return tabs_; }
    const std::vector<ThumbTabContent>& Tabs() const { return tabs_; }
    std::size_t Size() const { return tabs_.size(); }
    bool Empty() const { return tabs_.empty(); }
    // The active tab's position, -1 when there is no tab.
    int Active() const { return active_; }
    void SetActive(int index);
    ThumbTabContent* ActiveTab();

    // An account tab of that name, appended and made active (a tab of the same name may exist).
    int AddAccountTab(const std::string& name);
    // A favorites tab of that name, appended and made active; an empty name creates nothing (-1).
    int AddFavoritesTab(const std::string& name);
    // Closes the tab; when it was the last one and tabs are left, the new last one is active.
    void Close(std::size_t index);
    void CloseAll();
    // What closing all loses: the favorites tabs and the entries they hold (account tabs are
    // only closed; they are read again from the site).
    struct FavoritesHeld {
        std::size_t tabs = 0;
        std::size_t entries = 0;
    };
    FavoritesHeld HeldInFavorites() const;
    // The name a rename answer gives: trimmed of blanks and control characters; empty when the
    // rename changes nothing (an empty answer, or the name of any tab, the tab's own included).
    std::string RenameTarget(std::string_view answer) const;
    // Moves the tab to the page index `to`; false (nothing moved) when either index is outside
    // the tabs or both are equal. The moved tab stays active.
    bool MoveTab(std::size_t from, std::size_t to);
    // The first tab of either kind whose name is exactly `name`, or -1.
    int FindTab(std::string_view name) const;
    // The position of the tab of that serial, or -1 when it is closed (or the serial is 0).
    int FindSerial(std::uint64_t serial) const;
    // Moves entry `from` of the tab to position `to` (remove, then insert at `to`); false when
    // either index is outside the entries or both are equal.
    bool MoveEntry(std::size_t tab, std::size_t from, std::size_t to);

    std::vector<std::string>& FolderList() { return folderList_; }
    bool FavoritesLoaded() const { return favoritesLoaded_; }
    void SetFavoritesLoaded() { favoritesLoaded_ = true; }

  private:
    std::vector<ThumbTabContent> tabs_;
    int active_ = -1;
    std::uint64_t lastSerial_ = 0;
    std::vector<std::string> folderList_;
    bool favoritesLoaded_ = false;
};

}  // namespace tarvo
