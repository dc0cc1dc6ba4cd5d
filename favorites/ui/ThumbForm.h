#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace tarvo {
class AppState;
class MainWindowPort;
class Prompts;
struct ThumbTabContent;
struct StoreLoadResult;
enum class ThumbTabKind;
}  // namespace tarvo

// The favorites manager "管理我的最愛": tabs of account thumbnails and of favorites folders.
// A top-level window that lives as long as the main window; closing it only hides it. It shows
// the program state's tabs and reaches the main window only through its narrow interface.
class TThumbListForm : public QWidget {
    Q_OBJECT

  public:
    TThumbListForm(tarvo::AppState& state, tarvo::MainWindowPort& main, QWidget* parent = nullptr);
    ~TThumbListForm() override;

    // The main window's history and favorites menus, dropped down by ToolButton3 and 4.
    void SetMenus(QMenu* history, QMenu* favorites);
    // Opens the manager: shows it and runs the new-tab command.
    void OpenManager();
    // The label under the tabs (the main window sets it whenever its account box changes).
    void SetIdText(const std::string& big5);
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

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLayout();
    void BuildTabMenu();
    // Every page made anew; quietSwitch: the switch to the active tab does not count as the
    // user's (it ran when the tabs were restored).
    void MakePages(bool quietSwitch);
    QListWidget* MakePage(const tarvo::ThumbTabContent& tab);
    void ShowEntries(int index);
    QMenu* EntryMenu(bool favorites, QListWidget* list);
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
    void DeleteEntry(int tab);
    void ChooseCover(int tab);
    void EachTab(tarvo::ThumbTabKind kind, const std::function<void(int)>& run);
    void N6Click();
    void N5Click();
    void NclearThumbCacheClick();
    void OpenAccountPage(const std::string& account);

    tarvo::AppState& state_;
    tarvo::MainWindowPort& main_;
    tarvo::Prompts& prompts_;
    bool showingTabs_ = false;
    bool pagesMade_ = false;
    bool fetching_ = false;
    std::function<bool(const std::string&)> coverChooser_;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton2 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StaticTextID = nullptr;
    QMenu* TabPopupMenu = nullptr;
};
