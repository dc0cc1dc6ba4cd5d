#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace tarvo {

class AppState;
class Prompts;

// The menu bar "MainMenu1": file, view, tools and help menus with their actions, and the places
// of the history and favorites menus.
class Menus : public QObject {
    Q_OBJECT

  public:
    explicit Menus(QMainWindow* window);

    QMenu* History() const { return MenuHistory; }
    QMenu* Favorites() const { return MenuFavorites; }
    QAction* Action(const char* objectName) const;
    QAction* MonitorAlways() const { return N13; }
    QAction* MonitorAutoHide() const { return N14; }
    QAction* WretchOriginals() const { return NWretchOrgPic; }
    QAction* MultiLineTabs() const { return NMultiLine; }
    QAction* SingleLineTabs() const { return NSingleLine; }
    // Marks the one of the two tab layouts that is in use.
    void MarkTabLayout(bool multiLine);

  private:
    QMainWindow* window_;
    QMenu* MenuHistory = nullptr;
    QMenu* MenuFavorites = nullptr;
    QAction* N13 = nullptr;
    QAction* N14 = nullptr;
    QAction* NWretchOrgPic = nullptr;
    QAction* NMultiLine = nullptr;
    QAction* NSingleLine = nullptr;
};

// The history menu "瀏覽記錄(&G)": a sub-menu per site section with its accounts, made from the
// program state's history menu; choosing an account asks for its album list.
class HistoryMenuView : public QObject {
    Q_OBJECT

  public:
    HistoryMenuView(QMenu* menu, AppState& state);

    // The sections anew from the state (their accounts are made when a section first opens).
    void Rebuild();
    void AddAccount(const std::string& account);
    void RemoveAccount(const std::string& account);

  signals:
    void accountChosen(const std::string& account);

  private:
    void FillSection(QMenu* sub, std::size_t section);

    QMenu* menu_;
    AppState& state_;
};

// The favorites menu "我的最愛(&B)": the account tabs, and a sub-menu per favorites folder with
// its entries; choosing an account asks for its album list.
class FavoritesMenuView : public QObject {
    Q_OBJECT

  public:
    FavoritesMenuView(QMenu* menu, AppState& state);

    // The menu anew from the state's tabs.
    void Rebuild();

  signals:
    void accountChosen(const std::string& account);
    // The menu is about to open: its owner prepares the favorites before they are shown.
    void opening();

  private:
    // The entries of the favorites folder of that tab serial, made at its first opening.
    void FillFolder(QMenu* sub, std::uint64_t serial);

    QMenu* menu_;
    AppState& state_;
};

// The tips box of the help menu, and the about box of the help and tray menus.
void ShowTips(Prompts& prompts, QWidget* parent);
void ShowAbout(Prompts& prompts, QWidget* parent, const char* version);

}  // namespace tarvo
