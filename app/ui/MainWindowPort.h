#pragma once

#include <functional>
#include <string>

namespace tarvo {

// What the other windows (the favorites manager, its dialogs, the board reader) may ask of the
// main window. Texts are Big5. Called on the GUI thread only.
class MainWindowPort {
  public:
    using AccountListener = std::function<void(const std::string& account)>;

    virtual ~MainWindowPort() = default;

    // The account box.
    virtual std::string AccountText() const = 0;
    virtual void SetAccountText(const std::string& account) = 0;
    // The album box.
    virtual std::string AlbumText() const = 0;
    // Shows the account's cached album list, as a history-menu entry does.
    virtual void LoadAccount(const std::string& account) = 0;
    // A line in the log, a text in the status line (empty: cleared).
    virtual void LogLine(const std::string& line) = 0;
    virtual void SetStatus(const std::string& text) = 0;
    // The history menu of the current site section.
    virtual void AddAccountToHistoryMenu(const std::string& account) = 0;
    virtual void RemoveAccountFromHistoryMenu(const std::string& account) = 0;
    // The favorites menu is made anew from the favorites.
    virtual void RebuildFavoritesMenu() = 0;
    // Called with the new text whenever the account box changes; returns an id for removal.
    virtual int AddAccountListener(AccountListener listener) = 0;
    virtual void RemoveAccountListener(int id) = 0;
};

}  // namespace tarvo
