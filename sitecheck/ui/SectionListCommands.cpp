/*
 * Carries out the commands on plugin.ini's section list: choosing, adding, renaming and deleting a
 * section. Adding, renaming and deleting share one path: the guards (no fetch running, edits dealt
 * with), the prompts, RewriteSectionList to change the file, then SectionListWritten to bring the
 * state, the row and the window in line. That last step must not run when the rewrite failed, so
 * each command returns on false. Section names and file text are Big5 strings throughout; they
 * become QString only for display, and typed text is turned to Big5 before it is checked or
 * written.
 */
#include "sitecheck/ui/SectionListCommands.h"

#include <atomic>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "sitecheck/SectionCheck.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/SectionTemplate.h"
#include "sitecheck/ui/CheckText.h"
#include "sitecheck/ui/SectionRow.h"
#include "ui/BlockingCall.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "web/HttpClient.h"

namespace tarvo {

namespace {

QString Text(const std::string& big5) {
    return CheckText(big5);
}

}  // namespace

// By the time this runs the box already displays the user's choice, so each refusal refills the
// row to put the shown section back. HasEdits is true in the form only while there is a workbench,
// and therefore a shown section, which is why `*shown` may be read in the question.
void SectionListCommands::ChooseSection(const std::string& section) {
    const std::optional<std::string> shown = window_.ShownSection();
    if (shown && SameProfileName(*shown, section))
        return;
    // The section stays while a page is fetched for it (the choice is taken back).
    if (window_.FetchRunning()) {
        row_.SetSections(state_.SectionNames(), shown.value_or(std::string()));
        return;
    }
    if (window_.HasEdits() &&
        !prompts_.Ask(window_.Window(), QStringLiteral("提示"),
                      QStringLiteral("[%1] 的變更尚未儲存，要放棄這些變更並檢查 [%2] 嗎？")
                          .arg(Text(*shown), Text(section)))) {
        row_.SetSections(state_.SectionNames(), *shown);
        return;
    }
    // SetSection replaces the workbench, so edits the user agreed to give up are dropped here.
    window_.SetSection(section);
}

// Adding and renaming end in SetSection, which builds a new workbench and would lose the edits.
// Deleting does not use this check; it names the loss in its own question.
bool SectionListCommands::NoEditsLeft() {
    if (!window_.HasEdits())
        return true;
    prompts_.Message(window_.Window(), QStringLiteral("提示"),
                     QStringLiteral("[%1] 的變更尚未儲存：請先儲存或還原這些變更。")
                         .arg(Text(window_.ShownSection().value_or(std::string()))));
    return false;
}

QString SectionListCommands::NameRefusal(const std::string& name,
                                         const std::string& renaming) const {
    // The file is read anew for each check, so a name added meanwhile by another program is seen.
    // A file that cannot be read is checked as empty text and not reported here; Button6Click
    // reads it again and reports that itself.
    const std::optional<std::string> bytes = ReadFileBytes(state_.Plugin().PluginIniPath());
    switch (CheckSectionName(bytes.value_or(std::string()), name, renaming)) {
        case SectionNameFault::None:
            return {};
        case SectionNameFault::Empty:
            return QStringLiteral("請輸入站台的名稱。");
        case SectionNameFault::EdgeBlanks:
            return QStringLiteral("站台的名稱前後不能有空白。");
        case SectionNameFault::Main:
            return QStringLiteral("MAIN 是程式自己的段落，不能當作站台的名稱。");
        case SectionNameFault::Bracket:
            return QStringLiteral("站台的名稱不能含有「]」。");
        case SectionNameFault::LineEnd:
            return QStringLiteral("站台的名稱不能含有換行。");
        case SectionNameFault::FileNameChar:
            return QStringLiteral(
                "站台的名稱不能含有 \\ / : * ? \" < > | 或控制字元"
                "（它也是站台檔案的名稱）。");
        case SectionNameFault::Taken:
            return QStringLiteral("plugin.ini 已經有站台 [%1] 了（不分大小寫）。").arg(Text(name));
        case SectionNameFault::Utf8File:
            return QStringLiteral(
                "plugin.ini 是以 UTF-8 儲存的：中文的名稱會以 Big5 寫入。"
                "請先將檔案存成 Big5 (950)。");
    }
    return {};
}

// Only the two expected errors become a message here; another exception passes on to the caller.
// The edit is free to throw SectionEditError to refuse the change.
bool SectionListCommands::RewriteSectionList(
    const QString& failed, const std::function<std::string(std::string_view)>& edit) {
    try {
        RewritePluginFile(state_.Plugin().PluginIniPath(), edit);
        return true;
    } catch (const SectionEditError& e) {
        prompts_.Message(window_.Window(), QStringLiteral("警告"), failed + Text(e.what()));
    } catch (const FileError& e) {
        prompts_.Message(window_.Window(), QStringLiteral("警告"), failed + Text(e.what()));
    }
    return false;
}

// An empty `from` means a section was added, an empty `to` that one was deleted, and both filled
// that one was renamed. The state has to learn of the change first, since the notification,
// CurrentSection and SectionNames below depend on it.
void SectionListCommands::SectionListWritten(const std::string& from, const std::string& to,
                                             const std::string& shown, const QString& said) {
    const std::string activate = state_.SectionListChanged(from, to);
    window_.NotifySectionListChanged(Text(activate), said);
    // The window goes on to the section the change leaves, also when it did not follow the switch.
    const std::string next = shown.empty() ? state_.CurrentSection() : shown;
    // ShownSection is read after the notification, because a listener may already have moved the
    // window on. The comparison is exact on purpose: after renaming Blog to blog the workbench
    // still holds Blog, so SetSection builds one under the new spelling.
    if (window_.ShownSection() == next) {
        window_.ReloadSection();
        row_.SetSections(state_.SectionNames(), next);
        window_.Recheck();
    } else {
        window_.SetSection(next);
    }
    // Comes last because SetSection writes its own text to the same status label.
    window_.Tell(said);
}

// plugin.ini is written once, after the last prompt, so giving up at an earlier prompt leaves the
// file as it was.
void SectionListCommands::Button6Click() {
    if (window_.FetchRunning() || !NoEditsLeft())
        return;
    QWidget* const parent = window_.Window();
    const QString caption = QStringLiteral("新增站台");
    const std::optional<QString> typedName =
        prompts_.InputText(parent, caption, QStringLiteral("新站台的名稱："), QString());
    if (!typedName)
        return;
    const std::string name = ToBig5(typedName->trimmed());
    if (const QString refused = NameRefusal(name, {}); !refused.isEmpty()) {
        prompts_.Message(parent, QStringLiteral("警告"), refused);
        return;
    }
    const std::optional<QString> typedAddress = prompts_.InputText(
        parent, caption, QStringLiteral("站台的一個網址（帳號的頁面，或相簿的頁面）："), QString());
    if (!typedAddress)
        return;
    const std::string address = ToBig5(typedAddress->trimmed());
    if (address.empty()) {
        prompts_.Message(parent, QStringLiteral("警告"), QStringLiteral("請輸入網址。"));
        return;
    }

    // The address is fetched as the new section would fetch it (the section with nothing but
    // its name: the program's request options).
    const std::filesystem::path pluginIni = state_.Plugin().PluginIniPath();
    const std::optional<std::string> bytes = ReadFileBytes(pluginIni);
    if (!bytes) {
        prompts_.Message(parent, QStringLiteral("警告"),
                         QStringLiteral("無法讀取 ") + PathToQString(pluginIni));
        return;
    }
    SectionCheckInput input;
    input.pluginIni = pluginIni;
    // The section is added to a copy in memory only, so that the fetch has a section to read its
    // options from before anything is on disk.
    input.pluginBytes = AddSection(*bytes, name, {});
    input.section = name;
    WebContext context = state_.ReadContext(nullptr);
    // The context keeps the address of this local and the lambda below captures by reference, so
    // the fetch has to be over before this method returns.
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    std::optional<FetchedPage> page;
    QString failure;
    try {
        // Declared inside the try block so that it ends on success and on an exception alike,
        // before the handlers run and before the next prompt opens.
        const FetchScope running(window_, Text(address));
        page = RunWhileResponsive([&] { return FetchAddressForSection(input, address, context); });
        // A throw here comes after `page` was filled. The handlers therefore reset it, or a
        // refused page would count as fetched below.
        RequireTextPage(page->bytes);
    } catch (const HttpError& e) {
        page.reset();
        failure = Text(e.what());
    } catch (const SectionCheckError& e) {
        page.reset();
        failure = Text(e.what());
    }
    // A failed fetch does not stop the command; without a page the section is made with no Encode
    // taken from one. All three texts go into one arg call: with chained calls the %2 in an
    // escaped address part such as a%2Fb would be taken for a place marker.
    if (!page && !prompts_.Ask(parent, QStringLiteral("提示"),
                               QStringLiteral("無法讀取 %1：%2\n仍要新增站台 [%3] 嗎？")
                                   .arg(Text(address), failure, Text(name)))) {
        window_.Tell(QStringLiteral("讀取失敗：") + failure);
        return;
    }

    // The templates are made of the address without a user name and password: plugin.ini holds
    // no password (the fetch above used it).
    const std::string templated = WithoutUserInfo(address);
    const QString passwordLeft =
        templated != address ? QStringLiteral("（網址中的使用者名稱與密碼沒有寫入）") : QString();
    // Which parts of the address stand for the account, the album and the list page: the
    // guess, confirmed or corrected by the user.
    const std::optional<QString> typedMarks = prompts_.InputText(
        parent, caption,
        QStringLiteral("網址中的帳號寫成 %id%，相簿寫成 %book%，列表的頁數寫成 %page%"
                       "（沒有的就不寫）："),
        Text(MarkedAddress(templated, GuessTemplateChoice(templated))));
    if (!typedMarks)
        return;
    // The typed text is read against the address itself, so anything but that address with parts
    // replaced by the marks is refused.
    const std::optional<TemplateChoice> choice =
        ReadMarkedAddress(templated, ToBig5(typedMarks->trimmed()));
    if (!choice) {
        prompts_.Message(parent, QStringLiteral("警告"),
                         QStringLiteral("「%1」不是網址 %2 的寫法：只能把網址中的一段換成 "
                                        "%id%、%book% 或 %page%，各一次。")
                             .arg(typedMarks->trimmed(), Text(templated)));
        return;
    }
    const std::optional<SectionTemplates> made = MakeSectionTemplates(templated, *choice);
    if (!made) {
        prompts_.Message(parent, QStringLiteral("警告"),
                         QStringLiteral("網址中要有帳號 (%id%)：它是帳號的相簿列表的網址。"));
        return;
    }
    const std::vector<KeyEdit> keys = NewSectionKeys(
        *made, page ? std::optional<std::string>(EncodeOfPage(page->contentType, page->bytes))
                    : std::nullopt);
    // The edit works on the text handed to it at the time of writing, not on the bytes read before
    // the fetch, which may be outdated after the prompts.
    if (!RewriteSectionList(QStringLiteral("無法新增："), [&](std::string_view onDisk) {
            return AddSection(onDisk, name, keys);
        }))
        return;

    // The new section is checked against the page it was made from, for its account and album.
    if (page)
        window_.TakeFetchedPage(std::move(*page));
    // The page was handed over first, so the check made while the window moves to the new section
    // already runs on it.
    SectionListWritten(
        {}, name, name,
        QStringLiteral("已新增站台 [%1] 至 %2").arg(Text(name), PathToQString(pluginIni)) +
            passwordLeft);
    // Set after the move, since a listener that follows the switch may have filled in the
    // program's own account and album. The report made meanwhile used those, hence the second
    // check.
    window_.SetAccountAndAlbum(made->account, made->album);
    window_.Recheck();
}

void SectionListCommands::Button7Click() {
    const std::optional<std::string> shown = window_.ShownSection();
    if (!shown || window_.FetchRunning() || !NoEditsLeft())
        return;
    const std::string from = *shown;
    const std::optional<QString> typed =
        prompts_.InputText(window_.Window(), QStringLiteral("更名"),
                           QStringLiteral("站台 [%1] 的新名稱：").arg(Text(from)), Text(from));
    if (!typed)
        return;
    const std::string to = ToBig5(typed->trimmed());
    // Exact comparison: the same name again is no work, while a change of case alone goes on.
    // NameRefusal gets the old name as well, so the check can tell the section being renamed from
    // the others.
    if (to == from)
        return;
    if (const QString refused = NameRefusal(to, from); !refused.isEmpty()) {
        prompts_.Message(window_.Window(), QStringLiteral("警告"), refused);
        return;
    }
    if (!RewriteSectionList(QStringLiteral("無法更名："), [&](std::string_view onDisk) {
            return RenameSection(onDisk, from, to);
        }))
        return;
    SectionListWritten(from, to, to,
                       QStringLiteral("站台 [%1] 已更名為 [%2]").arg(Text(from), Text(to)));
}

// Unlike the other two commands this one goes ahead with unsaved edits, once the user has agreed
// to lose them.
void SectionListCommands::Button8Click() {
    const std::optional<std::string> shown = window_.ShownSection();
    if (!shown || window_.FetchRunning())
        return;
    const std::string name = *shown;
    std::string next;
    // Picks the first other section in list order: of A, B and C, deleting A gives B and deleting
    // C gives A. None left means the section is the only one.
    for (const std::string& s : state_.SectionNames()) {
        if (next.empty() && !SameProfileName(s, name))
            next = s;
    }
    if (next.empty()) {
        prompts_.Message(
            window_.Window(), QStringLiteral("警告"),
            QStringLiteral("[%1] 是 plugin.ini 唯一的站台，不能刪除。").arg(Text(name)));
        return;
    }
    const QString lost =
        window_.HasEdits() ? QStringLiteral("（尚未儲存的變更也會放棄）") : QString();
    if (!prompts_.Ask(window_.Window(), QStringLiteral("提示"),
                      QStringLiteral("要從 plugin.ini 刪除站台 [%1] 嗎？%2").arg(Text(name), lost)))
        return;
    if (!RewriteSectionList(QStringLiteral("無法刪除："), [&](std::string_view onDisk) {
            return DeleteSection(onDisk, name, next);
        }))
        return;
    // Must be read before SectionListWritten, which lets the state change its current section.
    const bool wasActive = SameProfileName(name, state_.CurrentSection());
    // Has to precede the notification: FollowCurrentSection does nothing while edits are held, and
    // a missing workbench makes SectionListWritten take the SetSection path.
    window_.DropWorkbench();  // its edits go with the section
    // With `shown` empty the window goes to the state's current section, not to `next`: with A
    // current, deleting C leads to A.
    SectionListWritten(
        name, {}, {},
        wasActive ? QStringLiteral("已刪除站台 [%1]，切換到站台 [%2]").arg(Text(name), Text(next))
                  : QStringLiteral("已刪除站台 [%1]").arg(Text(name)));
}

}  // namespace tarvo
