#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/RequestSetup.h"

class QWidget;
class TFavoriteAddDlg;
class TThumbListForm;

namespace tarvo {

class AlbumListView;
class AppState;
class DownloadPanel;
class FavoritesMenuView;
class GuiQueue;
class HistoryMenuView;
class LogView;
class Notices;
class Pages;
class Prompts;
class ProxyPage;
class QueuePage;
class SpeedPage;
class TopRow;
class Tray;
struct AlbumEntry;
struct IconLists;
struct ParsedAlbumAddress;
struct JobProgress;
struct QueueRow;

// What the main window's commands work on: the program state, the prompts, the window as the
// parent of their dialogs, the reporter of requests, and the window's parts.
struct MainParts {
    AppState& state;
    Prompts& prompts;
    QWidget* window;
    WebReporter& reporter;
    // Where the work of the commands' worker threads is handed to the GUI thread.
    GuiQueue& gui;
    const IconLists& icons;
    LogView& log;
    TopRow& top;
    AlbumListView& albums;
    DownloadPanel& download;
    Pages& pages;
    QueuePage& queue;
    ProxyPage& proxy;
    Notices& notices;
    Tray& tray;
    HistoryMenuView& history;
    FavoritesMenuView& favorites;

    // The context of a read on the GUI's behalf (proxy, reporter, cancel, limits).
    WebContext ReadContext() const;
    // Runs a handler body; an error it does not catch is shown in the standard error box.
    void Guarded(const std::function<void()>& body) const;
};

// The album list commands: reading an account's list page by page, the cached list of an
// account, the site switch, pasted album addresses and the album page in the browser.
class ListReadCommands {
  public:
    explicit ListReadCommands(const MainParts& parts) : p_(parts) {}

    // "讀取相簿列表": the account's whole list from the site, its rows shown as they arrive.
    void ReadList();
    // The account's cached list (a history or favorites menu entry).
    void LoadAccount(const std::string& account);
    void SetRows(const std::vector<AlbumEntry>& rows);
    // The site switch chose a section.
    void SwitchSite();
    // Called after every switch of the active section, by the site switch or by an address.
    void SetSectionSwitched(std::function<void()> switched) {
        sectionSwitched_ = std::move(switched);
    }
    // plugin.ini's section list changed: the site switch lists it anew, and the section named
    // (when one is) is made active as choosing it in the switch does, said in the status line.
    void SectionListChanged(const std::string& activate);
    QString AddressHint() const;
    // Fills the account and album boxes from a pasted album address.
    void ParseAlbumAddress(const QString& pasted);
    // Text with a slash typed into the account box: an album address fills both boxes.
    void AccountBoxAddress(const QString& text);
    // An address that the active section does not recognise but another section does (its album,
    // picture-page or, unless albumsOnly, list address): switches to that section, fills the
    // account and album boxes from the address and says so in the status line. Not while a
    // download, its set-up, a list read or a batch is under way. Returns whether it switched.
    bool SwitchToSectionOf(const std::string& address, bool albumsOnly);
    // A row was chosen: its album number goes into the album box.
    void RowChosen();
    // A double-click on a row opens the album's page in the browser.
    void OpenAlbumPage();

  private:
    void PrepareListForRead();
    // Whether the active section's album address recognises the address.
    bool ActiveSectionRecognises(const std::string& address) const;
    // Makes the section the active one, remembered as the site switch's, with its address hint.
    void ActivateSection(const std::string& section);

    const MainParts& p_;
    std::string siteRemembered_;
    std::function<void()> sectionSwitched_;
};

// The save folder the chooser offers while none is set: "Tarvo" in the user's pictures folder.
QString DefaultSaveFolder();

// The download commands: start and cancel, the job set-up and its completion (the next queued
// album), the stop-and-wait of a shut-down, the save folder and its chooser.
class DownloadCommands {
  public:
    explicit DownloadCommands(const MainParts& parts) : p_(parts) {}

    // "開始下載".
    void Start();
    // "取消下載": the running album only; a batch goes on with its next album.
    void Cancel();
    // "全部停止": the running album and the rest of the batch (the queue is emptied).
    void StopAll();
    // The download threads' progress of the running album, shown on its queue row.
    void ShowProgress(const JobProgress& progress);
    // At start-up: the albums the last run left unfinished (the running one and the queue, in
    // order). Asks whether to go on; yes queues them and starts the first, no forgets them.
    void OfferToGoOn(const std::vector<QueueRow>& albums);
    // Runs on the GUI thread when the job's last thread has ended.
    void JobCompletion();
    // Asks the running download to stop and waits until its threads have ended (the window
    // keeps answering meanwhile).
    void StopAndWait();
    // A finishing job starts no next queued album from now on.
    void SetTerminating() { terminating_ = true; }
    // The save folder chooser; the choice goes into the settings.
    void ChooseSaveFolder();
    void OpenSaveFolder();
    // Called before a start to clear the thread rows of the last job.
    void SetClearRows(std::function<void()> clearRows) { clearRows_ = std::move(clearRows); }
    // Called before a start with the text of the address box (Big5): switches to the section of
    // an album address the active section does not recognise.
    void SetAddressSectionSwitch(std::function<void(const std::string&)> switchTo) {
        switchTo_ = std::move(switchTo);
    }

  private:
    void SetUp();
    QString JobCaption() const;
    // "下載中：account:title（12/40）", the figures once the pictures are counted.
    QString RunningToolTip(const JobProgress& progress) const;

    const MainParts& p_;
    bool terminating_ = false;
    // Since the running album's start: its rate so far gives the time left.
    QElapsedTimer albumClock_;
    std::function<void()> clearRows_;
    std::function<void(const std::string&)> switchTo_;
};

// The board reader "批踢踢今日我最帥": the board's posts in the album list, a chosen post's text in
// the log and its pictures in the picture box.
class BoardCommands {
  public:
    explicit BoardCommands(const MainParts& parts) : p_(parts) {}

    // The board's index in the album list; a press while it is being read does nothing.
    void ReadIndex();
    // A post was chosen; one chosen while another is being read opens when that read ends.
    void OpenPost();

  private:
    void ReadSelectedPost();

    const MainParts& p_;
    bool indexLoading_ = false;
    bool postLoading_ = false;  // a post is being read
    bool postPending_ = false;  // another was chosen meanwhile
};

// The update check "版本更新(&U)": the newest version, its news and the archive saved in the start
// folder (never unpacked or run).
class UpdateCommand {
  public:
    UpdateCommand(const MainParts& parts, const char* version) : p_(parts), version_(version) {}

    // A second start while the check runs (it waits for the site and for answers) does nothing.
    void Run();

  private:
    void Check();

    const MainParts& p_;
    const char* version_;
    bool running_ = false;
};

// The batch queue and album password commands: queueing rows of the album list or a range,
// removing queue rows, and the passwords of album rows (typed, exported, imported).
class QueueCommands {
  public:
    explicit QueueCommands(const MainParts& parts) : p_(parts) {}

    void AppendRows(const std::vector<QueueRow>& rows);
    void QueueSelected();
    void QueueAll();
    void QueueRange();
    void RemoveSelected();
    void RemoveAll();
    void EnterPassword();
    void ExportPasswords();
    void ImportPasswords();

  private:
    const MainParts& p_;
};

// The favorites commands: the add-favorite dialog, the manager and its first use, the exports
// ("favlist.html", "favlist.txt", "favlist.data") and the import of a data file.
class FavoritesCommands {
  public:
    FavoritesCommands(const MainParts& parts, TThumbListForm& manager, TFavoriteAddDlg& addDialog)
        : p_(parts), manager_(manager), addDialog_(addDialog) {}

    void AddFavorite();
    void OpenManager();
    // The manager shown and prepared without the new-tab command (the add dialog's Add).
    void ShowManager();
    // The manager's first-use preparation; runs once per program run.
    void LoadOnce();
    void ExportHtml();
    void ExportText();
    void ExportData();
    void ImportData();

  private:
    // The first-use load, the folder chooser, then the writing into the chosen folder.
    // Asks for the folder, writes `fileName` there by `write` (false: nothing to export) and
    // says in the status line which file was written.
    void Export(const char* fileName,
                const std::function<bool(const std::filesystem::path& folder)>& write);

    const MainParts& p_;
    TThumbListForm& manager_;
    TFavoriteAddDlg& addDialog_;
};

}  // namespace tarvo
