#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sitecheck/ui/CheckWindow.h"

namespace tarvo {

class AppState;
class Prompts;
class SectionRow;

// What the section list commands need of the section check window beside what every command
// class does: the section it shows and its edits, going on to another section, the account and
// album, and the signal that tells the program of a changed list.
class SectionListWindow : public CheckWindow {
  public:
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
    // The account and album the section's addresses are expanded with.
    virtual void SetAccountAndAlbum(const std::string& account, const std::string& album) = 0;
    // The program is told of the changed list (the window's sectionListChanged).
    virtual void NotifySectionListChanged(const QString& activate, const QString& said) = 0;

  protected:
    ~SectionListWindow() = default;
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
