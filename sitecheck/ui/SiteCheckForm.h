#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/PageReadCommands.h"
#include "sitecheck/ui/SectionListCommands.h"

class QLabel;

namespace tarvo {
class AppState;
class FetchRow;
class FindingsList;
class KeysPane;
class PagePane;
class Prompts;
class ProposerPane;
class ReportTabs;
class SectionRow;
}  // namespace tarvo

// The section check window "站台設定檢查": the active site section against one page, fetched
// from an address or read from a saved file. It shows the checker's findings first, every key as
// read and as expanded (the values can be edited here; the report follows each edit at once and
// nothing is written), what the readers make of the page, the page's lines with the text each
// pattern takes marked, the full report, and the section's lines as they would be written.
// "儲存" writes the edited keys into "plugin.ini" (nothing else of the file changes) and has the
// program load the section again. Closing the window only hides it: its page and its edits are
// there when it opens again.
//
// Controls (object names):
//   ComboBox3   the section checked (caption Label6); Button6 "新增站台", Button7 "更名",
//               Button8 "刪除": plugin.ini's section list
//   Edit1       account put in for "%id%"          Edit2   album number for "%book%"
//   SpinEdit1   list and picture page, from 1       ComboBox1 the address to fetch (the
//               section's own pages are its items, each fetched as the program fetches it)
//   Button1     "讀取網址"  fetch ComboBox1's address       Button2 "開啟檔案..." a saved page
//   Button3     "還原"      the chosen key as the file has it
//   Button4     "預設值"    the chosen key removed from the section (its default is read)
//   Button5     "儲存"      write the section into plugin.ini and load it again
//   ListView1   findings: level, key, text; choosing one shows its line
//   ListView2   keys: name, value (editable), as expanded, line in plugin.ini
//   PageControl1 the tabs TabSheet1 "頁面" (Memo1: the page's lines, taken text marked; ComboBox2
//               chooses the pattern whose text is marked), TabSheet2 "結果" (ListView3: page
//               count, album rows, album information, picture addresses), TabSheet3 "報告" (Memo2:
//               the checker's text report), TabSheet4 "設定檔" (Memo3: the section's lines of
//               plugin.ini as they would be written)
//   Label1      what the window did last (read, fetched, saved, refused); Label2 to Label5 the
//               captions of Edit1, Edit2, SpinEdit1 and ComboBox1; Splitter1 (findings above the
//               rest) and Splitter2 (Panel1, the keys and their buttons, beside the tabs)
//   Panel2      the proposer below them: ComboBox4 the key the text chosen in Memo1 is an example
//               of, Button9 "提議" proposes its value from it, ListView4 the proposals (value,
//               what it takes, why; the chosen one's takes are marked in Memo1), Button10 "套用"
//               makes the chosen one an edit
//
// The window is made of parts, each owning its controls: the section row (SectionRow), the fetch
// rows (FetchRow), the findings (FindingsList), the keys (KeysPane), the page (PagePane), the tabs
// around it (ReportTabs) and the proposer (ProposerPane). The commands on plugin.ini's section
// list (SectionListCommands) and those that bring in the page, fetched or read from a file
// (PageReadCommands), are classes of their own that work on their row, the program state, the
// prompts and what the window gives them (SectionListWindow, PageReadWindow).
// This class builds them, holds the section's workbench, the page and the report, and wires
// the parts' signals to the commands; no part reaches into another's controls.
class TSiteCheckForm : public QWidget,
                       private tarvo::SectionListWindow,
                       private tarvo::PageReadWindow {
    Q_OBJECT

  public:
    explicit TSiteCheckForm(tarvo::AppState& state, QWidget* parent = nullptr);
    ~TSiteCheckForm() override;

    // Shows the window on the state's current section with the account and album given. A window
    // already on that section keeps its page and its edits; one on another section with edits not
    // saved asks before it leaves them.
    void OpenOn(const std::string& account, const std::string& album);
    // The site was switched: a window that is shown and holds no unsaved edits goes on to the
    // state's current section (it is not brought forward); one with edits stays on its own.
    void FollowCurrentSection(const std::string& account, const std::string& album);

    // The section shown ("" when none could be read) and its workbench.
    std::string Section() const;
    bool HasEdits() const override;
    const tarvo::SectionReport* Report() const { return report_.get(); }

    // The commands of the key buttons, and the key edits the value column makes.
    void Button3Click();  // 還原
    void Button4Click();  // 預設值
    void Button5Click();  // 儲存
    // Sets a key's value as a typed edit does; false (and a message) when it cannot be written.
    bool EditKey(const std::string& key, const std::optional<std::string>& value);
    // Reads a saved page as "開啟檔案..." (Button2) does with the file chosen.
    void LoadPageFile(const QString& file);
    // Edits made as typed ones, one after the other (a proposal applied: its values).
    void ApplyEdits(const std::vector<tarvo::KeyEdit>& edits);

    // The page pane, for the parts that work on what is chosen in it.
    tarvo::PagePane& Page() const { return *page_; }

    // The window's place and size go into the settings (SiteCheckWindow) when they were read
    // from there or the window was moved or resized since it was first shown; hiding the window
    // does this, and the program's end for a window still shown.
    void RememberPlace();

  protected:
    // Escape that no control of the window took hides the window, as closing it does.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  signals:
    // The section was written to plugin.ini and should be loaded again.
    void sectionSaved(const QString& section);
    // A section was added, renamed or deleted in plugin.ini and the state has listed them anew:
    // the section to make active ("" for none: the active one stays) and a line for the log.
    void sectionListChanged(const QString& activate, const QString& said);

  private:
    void BuildLayout();
    void SetSection(const std::string& section) override;
    void Recheck() override;
    void ShowReport();
    void ShowFinding(std::size_t index);
    tarvo::SectionCheckInput Input() const override;
    void Tell(const QString& text) override;
    // Label1 says whether edits are left unsaved (once the last one is undone, that none is).
    void TellEditState();
    // What the command classes work through (CheckWindow, SectionListWindow, PageReadWindow).
    // A fetch runs from FetchStarted to FetchEnded (FetchScope): another press does nothing,
    // "讀取網址" is off and Label1 names the address.
    QWidget* Window() override { return this; }
    bool FetchRunning() const override { return fetching_; }
    void FetchStarted(const QString& address) override;
    void FetchEnded() override;
    void TakePage(tarvo::SectionCheckInput&& page) override;
    std::optional<std::string> ShownSection() const override;
    void ReloadSection() override;
    void DropWorkbench() override;
    void SetAccountAndAlbum(const std::string& account, const std::string& album) override;
    void NotifySectionListChanged(const QString& activate, const QString& said) override;
    const tarvo::SectionWorkbench* Workbench() const override { return bench_.get(); }
    void SetPictureFetches(std::vector<tarvo::PictureFetch>&& fetches) override;
    // The command run so that an error no handler took goes to the standard error box.
    void Guarded(const std::function<void()>& command);

    tarvo::AppState& state_;
    tarvo::Prompts& prompts_;
    std::unique_ptr<tarvo::SectionWorkbench> bench_;
    std::unique_ptr<tarvo::SectionReport> report_;
    // The page and what is known of it (its account, album and page number are the fetch row's).
    tarvo::SectionCheckInput pageInput_;
    // A fetched page's first picture addresses as they were fetched with it.
    std::vector<tarvo::PictureFetch> pictureFetches_;
    bool fetching_ = false;  // a fetch runs: another press does nothing
    // A site switch came during a fetch: followed once the command that fetched has ended.
    std::optional<std::pair<std::string, std::string>> followAfterFetch_;
    // The page was read anew under another section's Encode: said among the findings until
    // another page or section comes.
    QString encodeNote_;
    bool placeRead_ = false;        // the settings held a usable place: it is written back
    std::optional<QRect> shownAt_;  // where the window system first placed it

    // The parts. The proposer takes the page pane's selection (PagePane::selectionChanged) and
    // the report, and hands its proposals over as edits (ApplyEdits).
    tarvo::SectionRow* sections_ = nullptr;
    tarvo::FetchRow* fetch_ = nullptr;
    tarvo::FindingsList* findings_ = nullptr;
    tarvo::KeysPane* keys_ = nullptr;
    tarvo::PagePane* page_ = nullptr;
    tarvo::ReportTabs* tabs_ = nullptr;
    tarvo::ProposerPane* proposer_ = nullptr;
    // The section row's commands and the fetch row's.
    std::unique_ptr<tarvo::SectionListCommands> sectionList_;
    std::unique_ptr<tarvo::PageReadCommands> pageReads_;
    QLabel* Label1 = nullptr;
};
