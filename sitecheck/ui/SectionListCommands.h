#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tarvo {

class AppState;
class Prompts;
class SectionRow;
struct FetchedPage;

// What the section list commands need of the section check window: the section it shows and
// its edits, going on to another section, its fetch state, the page it checks, the report and
// its status line, and the signal that tells the program of a changed list.
class SectionListWindow {
  public:
    // The window, the parent of the commands' prompts.
    virtual QWidget* Window() = 0;
    // The section the workbench holds; nullopt when none could be read (no workbench).
    virtual std::optional<std::string> ShownSection() const = 0;
    // The workbench holds edits not saved.
    virtual bool HasEdits() const = 0;
    // Goes on to the section: a workbench of its own, the page kept.
    virtual void SetSection(const std::string& section) = 0;
    // The workbench reads its section from plugin.ini again (its edits stay).
    virtual void ReloadSection() = 0;
    // The workbench goes, with its edits (its section is gone from plugin.ini).
    virtual void DropWorkbench() = 0;
    // A fetch runs: another one does nothing. FetchStarted and FetchEnded bracket one
    // (FetchScope), the address named in the status line meanwhile.
    virtual bool FetchRunning() const = 0;
    virtual void FetchStarted(const QString& address) = 0;
    virtual void FetchEnded() = 0;
    // The page becomes the one checked, in place of the page and all that was known of it.
    virtual void TakePage(FetchedPage&& page) = 0;
    // The account and album the section's addresses are expanded with.
    virtual void SetAccountAndAlbum(const std::string& account, const std::string& album) = 0;
    // The report made anew and shown.
    virtual void Recheck() = 0;
    // The status line (Label1).
    virtual void Tell(const QString& text) = 0;
    // The program is told of the changed list (the window's sectionListChanged).
    virtual void NotifySectionListChanged(const QString& activate, const QString& said) = 0;

  protected:
    ~SectionListWindow() = default;
};

// A fetch run by a command, for the length of its scope.
class FetchScope {
  public:
    FetchScope(SectionListWindow& window, const QString& address) : window_(window) {
        window_.FetchStarted(address);
    }
    ~FetchScope() { window_.FetchEnded(); }
    FetchScope(const FetchScope&) = delete;
    FetchScope& operator=(const FetchScope&) = delete;

  private:
    SectionListWindow& window_;
};

// The commands on plugin.ini's section list of the section check window's section row: the
// section chosen in its box, a new section made from an address of its site ("新增站台"), the
// section shown renamed ("更名") or deleted ("刪除"). After a change the program lists the
// sections anew at once and the window goes on to the section the change leaves.
class SectionListCommands {
  public:
    SectionListCommands(AppState& state, Prompts& prompts, SectionRow& row,
                        SectionListWindow& window)
        : state_(state), prompts_(prompts), row_(row), window_(window) {}

    // The section chosen in the row's box; unsaved edits are given up only when the user agrees.
    void ChooseSection(const std::string& section);
    void Button6Click();  // 新增站台
    void Button7Click();  // 更名
    void Button8Click();  // 刪除

  private:
    // Unsaved edits stop a change of the section list: says so and returns false.
    bool NoEditsLeft();
    // The message for a name refused as a section's name; empty for a name that is fine.
    QString NameRefusal(const std::string& name, const std::string& renaming) const;
    // plugin.ini made over by the edit; false (and a message beginning with `failed`) when it
    // cannot be.
    bool RewriteSectionList(const QString& failed,
                            const std::function<std::string(std::string_view)>& edit);
    // The state lists the sections anew after the change; the window goes on to `shown` (the
    // state's current section when empty).
    void SectionListWritten(const std::string& from, const std::string& to,
                            const std::string& shown, const QString& said);

    AppState& state_;
    Prompts& prompts_;
    SectionRow& row_;
    SectionListWindow& window_;
};

}  // namespace tarvo
