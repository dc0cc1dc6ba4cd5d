#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/GuiQueue.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace tarvo {
class AppState;
class Prompts;
class ThumbPicture;
struct ThumbEntry;
struct ThumbTabContent;
struct StoreLoadResult;
enum class ThumbTabKind;
}  // namespace tarvo
class ThumbEntryList;
class ThumbIconCache;

// The favorites manager "管理我的最愛": tabs of account thumbnails and of favorites folders.
// A top-level window that lives as long as the main window; closing it only hides it. It shows
// the program state's tabs; what it reads of the main window its owner sets, what it asks of
// the main window it signals (Big5 texts, on the GUI thread, handled before the emit returns).
class TThumbListForm : public QWidget {
    Q_OBJECT

  public:
    // The tabs of the saved session are restored into the state; the switch to the last of
    // them waits for ShowRestoredTab.
    explicit TThumbListForm(tarvo::AppState& state, QWidget* parent = nullptr);
    ~TThumbListForm() override;

    // The main window's account box: read by the new-tab command and the tab switch, and shown
    // in the label under the tabs. The owner sets it whenever the box changes.
    void SetAccountBoxText(const std::string& big5);
    // The main window's album box, read by the thumbnail fetch.
    void SetAlbumBoxText(const std::string& big5) { albumBox_ = big5; }
    // The last tab of the restored session shown in the label; the main window's account box
    // is left alone. Run once the signals are connected.
    void ShowRestoredTab();

    // The main window's history and favorites menus, dropped down by ToolButton3 and 4.
    void SetMenus(QMenu* history, QMenu* favorites);
    // Opens the manager: shows it and runs the new-tab command.
    void OpenManager();
    // Tabs in several rows or in one.
    void SetMultiLine(bool on);
    // Appends a tab of that kind and name and makes it active (see ThumbTabs).
    void AddAccountTab(const std::string& name);
    void AddFavoritesTab(const std::string& name);
    // The pages made anew from the state's tabs.
    void ShowTabs();
    // The pages of the tabs restored at creation: made when the manager is first shown, or by
    // the first command that makes the pages anew; this makes them now.
    void EnsurePages();
    // The cover dialog: runs the choice for an account and says whether the cover changed.
    void SetCoverChooser(std::function<bool(const std::string& account)> choose) {
        coverChooser_ = std::move(choose);
    }
    // The first use: the favorites tabs (and with ThumbListAutoStart the account tabs) loaded.
    void LoadAtFirstUse();
    // The program ends: the window closes for good (a fetch still waiting ends with its next
    // tick), and from now on accepts every close, the application's quit included.
    void CloseWithProgram();

  signals:
    // The account goes into the main window's account box.
    void accountChosen(const std::string& account);
    // A line for the main window's log.
    void logLine(const std::string& line);
    // The account is added to, or removed from, the history menu of the current site section.
    void historyAccountAdded(const std::string& account);
    void historyAccountRemoved(const std::string& account);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLayout();
    void BuildTabMenu();
    // The label under the tabs.
    void SetIdText(const std::string& big5);
    // Every page made anew; quietSwitch: the switch to the active tab does not count as the
    // user's (it ran when the tabs were restored).
    void MakePages(bool quietSwitch);
    ThumbEntryList* MakePage(const tarvo::ThumbTabContent& tab);
    // The list of page `index`; nullptr when there is none.
    ThumbEntryList* Page(int index) const;
    // The page's rows shown anew from its tab.
    void ShowEntries(int index);
    QMenu* EntryMenu(bool favorites, QWidget* list);
    int SelectedEntry(int tab) const;

    // ---- handlers (named after control and event)
    void NnewtabClick();
    void NclosetabClick();
    void NrentabClick();
    void N2Click();
    void N3Click();
    void N8Click();
    void ToolButton5Click();
    void PageControl1Change(int index);
    void PageControl1TabMoved(int from, int to);
    void EntrySelected(int tab);
    void EntryMoved(int tab, int from, int to);

    // the store
    void RestoreSession();
    tarvo::ThumbTabContent& Tab(int index);
    void Report(const tarvo::StoreLoadResult& result);
    void SaveAndReloadFolder(int tab);
    void LoadTab(int tab);
    void SaveTab(int tab);
    void OverwriteTab(int tab);
    void FetchThumbs(int tab);
    // The thumbnail fetch ends at its next tick, keeping what arrived (ButtonStopFetch,
    // NstopFetch).
    void StopFetch();
    // The stop command and the progress bar while a fetch runs.
    void ShowFetching(bool on);
    // The position of the tab the running fetch fills; -1 when it is closed.
    int FetchedTab() const;
    void ClearFetchedTab();
    void AppendFetched(const tarvo::ThumbEntry& entry, const tarvo::ThumbPicture& picture);
    void DeleteEntry(int tab);
    void ChooseCover(int tab);
    void EachTab(tarvo::ThumbTabKind kind, const std::function<void(int)>& run);
    void N6Click();
    void N5Click();
    void NclearThumbCacheClick();
    // The account's page in the browser; false when no browser took it (the user was told).
    bool OpenAccountPage(const std::string& account);

    tarvo::AppState& state_;
    tarvo::Prompts& prompts_;
    std::string accountBox_;
    std::string albumBox_;
    bool showingTabs_ = false;
    bool pagesMade_ = false;
    bool fetching_ = false;
    // The serial of the tab the running fetch fills (0: none).
    std::uint64_t fetchedTab_ = 0;
    bool fetchListed_ = false;  // the fetch has read the list pages and emptied its tab
    bool closingWithProgram_ = false;
    // What the thumbnail fetch hands to the window (its progress, the emptied tab, each
    // thumbnail as it is drawn).
    tarvo::GuiQueue results_{{}};
    std::function<bool(const std::string&)> coverChooser_;
    // The icons of the entries last shown, over all pages.
    static constexpr int kShownIcons = 400;
    std::unique_ptr<ThumbIconCache> icons_;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* ButtonStopFetch = nullptr;
    QLabel* StaticTextID = nullptr;
    QMenu* TabPopupMenu = nullptr;
    QAction* NstopFetch = nullptr;
};
