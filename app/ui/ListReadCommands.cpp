// The album list commands: the list read, cached lists, the site switch and pasted addresses.

#include <QComboBox>
#include <QUrl>

#include "app/AppState.h"
#include "app/DownloadBatch.h"
#include "app/ui/AlbumListView.h"
#include "app/ui/Commands.h"
#include "app/ui/Controls.h"
#include "app/ui/LogView.h"
#include "app/ui/Menus.h"
#include "app/ui/Notices.h"
#include "app/ui/TopRow.h"
#include "base/TextDecoding.h"
#include "plugin/Pattern.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"
#include "plugin/SectionAddress.h"
#include "ui/GuiQueue.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "web/AlbumListReader.h"

namespace tarvo {

WebContext MainParts::ReadContext() const {
    return state.ReadContext(&reporter);
}

void MainParts::Guarded(const std::function<void()>& body) const {
    tarvo::Guarded(prompts, window, body);
}

void ListReadCommands::ReadList() {
    AppState& state = p_.state;
    // A list read may run beside a download (its rows may be queued); only one at a time.
    if (state.ListReadRunning()) {
        p_.notices.SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    if (state.Plugin().MissingRequiredPattern()) {
        p_.log.LogLine(Big5(kMissingPatternMessageUtf8));
        return;
    }
    PrepareListForRead();
    const QString pasted = FromBig5(p_.top.AddressText());
    if (!pasted.isEmpty())
        ParseAlbumAddress(pasted);
    if (p_.top.Account().empty()) {
        p_.notices.ShowNotice(QStringLiteral("請先輸入相簿帳號."));
        return;
    }

    // The account and album are taken once, so typing during the read cannot mix accounts.
    const std::string account = p_.top.Account();
    const std::string album = p_.top.Album();
    const std::string historyLine = state.History().AlbumLine(account);
    p_.notices.SetStatusText(QStringLiteral("相簿列表讀取中...."));
    p_.notices.StartBusyGauge();
    state.SetListReadRunning(true);
    state.ReadCancel() = false;
    struct EndOfRead {
        const MainParts& p;
        ~EndOfRead() {
            p.state.SetListReadRunning(false);
            p.notices.StopBusyGauge();
        }
    } endOfRead{p_};

    const WebContext context = p_.ReadContext();
    TPlugin& plugin = state.Plugin();
    // Each page's rows are shown as they arrive; the window keeps answering meanwhile.
    const ListReadOutcome outcome = RunWhileResponsive(p_.gui, [&] {
        // Set on the reading thread before its first page.
        int pages = 0;
        return ReadAlbumList(
            plugin, account, album, historyLine, context,
            [this, &pages](int page, std::vector<AlbumEntry> rows) {
                // The first page's size times the page count is room for the whole list, made
                // at once instead of by doubling copies of a list of a million rows.
                const std::size_t expected =
                    page == 1 && pages > 1 ? rows.size() * static_cast<std::size_t>(pages) : 0;
                // Moved in: a page of many rows is one short turn.
                p_.gui.Post([this, expected, rows = std::move(rows)]() mutable {
                    const std::size_t count = rows.size();
                    if (expected > 0)
                        p_.state.Albums().Reserve(expected);
                    p_.state.Albums().Append(std::move(rows));
                    p_.albums.Append(count);
                });
            },
            [&pages](int count) { pages = count; });
    });
    if (!outcome.completed)
        return;
    const ListReadEnd end = EndListRead(state, account, outcome);
    p_.notices.SetStatusText(FromBig5(end.line));
    if (end.failed) {
        p_.log.LogLine(end.line);
        return;
    }
    if (end.addToHistoryMenu)
        p_.history.AddAccount(account);
}

void ListReadCommands::PrepareListForRead() {
    p_.state.Albums().SetBoardMode(false);
    p_.state.Albums().Clear();
    p_.albums.Clear();
    p_.log.Clear();
    p_.log.ScrollBarsOff();
    p_.albums.SetMultiSelect(true);
}

void ListReadCommands::LoadAccount(const std::string& account) {
    p_.log.ScrollBarsOff();
    p_.albums.SetMultiSelect(true);
    p_.state.Albums().SetBoardMode(false);
    std::string plain = account;
    std::erase(plain, '&');
    p_.top.SetAccount(plain);
    p_.top.ClearAddress();
    p_.state.LoadCachedAlbumList(plain);
    p_.albums.ShowAll();
}

void ListReadCommands::SetRows(const std::vector<AlbumEntry>& rows) {
    p_.state.Albums().Set(rows);
    p_.albums.ShowAll();
}

void ListReadCommands::SwitchSite() {
    const std::string text = p_.top.SiteSwitchText();
    if (text == siteRemembered_)
        return;
    siteRemembered_ = text;
    p_.notices.SetStatusText(FromBig5(text));
    if (text.empty())
        return;
    ActivateSection(text);
    if (sectionSwitched_)
        sectionSwitched_();
}

void ListReadCommands::SectionListChanged(const std::string& activate) {
    if (!activate.empty())
        ActivateSection(activate);
    p_.top.RelistSections(p_.state.SectionNames(), p_.state.CurrentSection());
    if (activate.empty())
        return;
    p_.top.ShowSection(activate);
    p_.notices.SetStatusText(FromBig5(activate));
    if (sectionSwitched_)
        sectionSwitched_();
}

void ListReadCommands::ActivateSection(const std::string& section) {
    p_.state.SwitchSection(section);
    siteRemembered_ = section;
    p_.top.SetAlbumBoxPattern(p_.state.AlbumBoxPattern());
    p_.notices.SetHint(p_.top.AddressBox(), AddressHint());
}

QString ListReadCommands::AddressHint() const {
    return FromBig5(AlbumAddressHint(p_.state.Plugin().TemplateCopy().Url_sub));
}

void ListReadCommands::ParseAlbumAddress(const QString& pasted) {
    // The whole address is there: the list address of another section counts too.
    if (SwitchToSectionOf(ToBig5(pasted), false)) {
        p_.top.RememberAddress(pasted, ActiveSectionRecognises(ToBig5(pasted)));
        return;
    }
    p_.top.ApplyAlbumAddress(
        pasted, ParseAlbumAddressText(p_.state.Plugin().TemplateCopy(), ToBig5(pasted)));
}

void ListReadCommands::AccountBoxAddress(const QString& text) {
    // An album address pasted or typed into the account box is taken as if it had been pasted
    // into the address box: the account and album boxes get its parts.
    try {
        const ParsedAlbumAddress parsed =
            ParseAlbumAddressText(p_.state.Plugin().TemplateCopy(), ToBig5(text));
        if (parsed.matched && parsed.setsBoxes) {
            p_.top.ApplyAlbumAddress(text, parsed);
            p_.top.MarkAccountFromAlbumAddress();
            return;
        }
    } catch (const std::exception&) {
        // A section whose album address makes no pattern: another section may know the address.
    }
    // A list address could be the start of an album address still being typed: album addresses
    // only.
    p_.Guarded([&] {
        if (!SwitchToSectionOf(ToBig5(text), true))
            return;
        p_.top.MarkAccountFromAlbumAddress();
        // Remembered as the address box remembers the album addresses of the active section.
        if (ActiveSectionRecognises(ToBig5(text)))
            p_.top.RememberAddress(text, true);
    });
}

bool ListReadCommands::ActiveSectionRecognises(const std::string& address) const {
    try {
        return ParseAlbumAddressText(p_.state.Plugin().TemplateCopy(), address).matched;
    } catch (const PatternError&) {
        return false;
    }
}

bool ListReadCommands::SwitchToSectionOf(const std::string& address, bool albumsOnly) {
    AppState& state = p_.state;
    if (address.empty() || state.Downloading() || state.JobSetUpRunning() ||
        state.ListReadRunning() || !state.Queue().Empty() || ActiveSectionRecognises(address)) {
        return false;
    }
    const ProfileFile ini = ProfileFile::Load(state.Plugin().PluginIniPath());
    const std::optional<AddressSection> found =
        FindAddressSection(ini, state.SectionNames(), address, state.CurrentSection());
    if (!found || SameProfileName(found->section, state.CurrentSection()) ||
        (albumsOnly && found->key == "Url")) {
        return false;
    }
    ActivateSection(found->section);
    p_.top.ShowSection(found->section);
    // The boxes as the new section reads the address: its album address when it recognises it,
    // otherwise the parts the matching template gave (also when its album address makes no
    // pattern: the section was found by another template).
    ParsedAlbumAddress parsed;
    try {
        parsed = ParseAlbumAddressText(state.Plugin().TemplateCopy(), address);
    } catch (const PatternError&) {
    }
    if (parsed.matched && parsed.setsBoxes) {
        p_.top.ShowAlbum(parsed.account, parsed.album);
    } else {
        if (!found->album.empty())
            p_.top.SetAlbum(found->album);
        if (!found->account.empty())
            p_.top.SetAccount(found->account);
    }
    // Also in the log: a list read or a download that follows puts its own states in the status
    // line at once.
    const QString said =
        QStringLiteral("貼上的網址屬於站台 %1，已切換到這個站台.").arg(FromBig5(found->section));
    p_.notices.SetStatusText(said);
    p_.log.Log(said);
    if (sectionSwitched_)
        sectionSwitched_();
    return true;
}

void ListReadCommands::RowChosen() {
    const int row = p_.albums.CurrentSelectedRow();
    if (row >= 0)
        p_.top.SetAlbum(p_.state.Albums().Row(static_cast<std::size_t>(row)).number);
}

void ListReadCommands::OpenAlbumPage() {
    if (p_.state.Albums().BoardMode())
        return;
    if (p_.top.Account().empty() && p_.top.Album().empty())
        return;
    std::string address = p_.state.Plugin().TemplateCopy().Url_sub;
    ReplaceAll(address, "%id%", p_.top.Account());
    ReplaceAll(address, "%book%", p_.top.Album());
    OpenWithDesktop(p_.prompts, p_.window, QUrl(FromBig5(address)));
}

}  // namespace tarvo
