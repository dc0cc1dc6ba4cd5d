/*
 * Runs the window that checks one section of plugin.ini against a page. Three things make up its
 * state: the workbench (bench_) with the section and its edits, pageInput_ with the page, and the
 * report made from both. Changes to the section, a key, the page or the account and album lead to
 * Recheck, which makes the report anew and has ShowReport hand it to the panes. The panes send
 * signals back, which become key edits, jumps to a finding or commands. Section list and page
 * commands live in classes of their own that reach the window through the interfaces it
 * implements.
 */
#include "sitecheck/ui/SiteCheckForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "sitecheck/PageView.h"
#include "sitecheck/ui/CheckText.h"
#include "sitecheck/ui/FetchRow.h"
#include "sitecheck/ui/FindingsList.h"
#include "sitecheck/ui/KeysPane.h"
#include "sitecheck/ui/PagePane.h"
#include "sitecheck/ui/PageReadCommands.h"
#include "sitecheck/ui/ProposerPane.h"
#include "sitecheck/ui/ReportTabs.h"
#include "sitecheck/ui/SectionListCommands.h"
#include "sitecheck/ui/SectionRow.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "ui/ScreenAreas.h"

using namespace tarvo;

namespace {

QString Text(const std::string& big5) {
    return CheckText(big5);
}

// The Encode the report read the page by (nullopt without a report).
std::optional<std::string> EncodeOf(const SectionReport* report) {
    if (!report)
        return std::nullopt;
    return EncodeOfReport(*report);
}

QString EncodeName(const std::string& encode) {
    return encode.empty() ? QStringLiteral("(未設定)") : Text(encode);
}

}  // namespace

// Qt::Window makes this a top-level window even with a parent. The default size stays when no
// place was saved or the saved text cannot be read.
TSiteCheckForm::TSiteCheckForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), prompts_(UiPrompts()) {
    setObjectName(QStringLiteral("SiteCheckForm"));
    setWindowTitle(QStringLiteral("站台設定檢查"));
    BuildLayout();
    resize(960, 680);
    // The place of the last opening, moved onto a screen.
    const std::optional<std::string>& saved = state_.Settings().SiteCheckWindow;
    if (const std::optional<DesktopRect> place = saved ? ParseWindowRect(*saved) : std::nullopt) {
        const DesktopRect fitted = FitOntoScreens(*place, AvailableScreenAreas());
        setGeometry(fitted.left, fitted.top, fitted.width, fitted.height);
        placeRead_ = true;
    }
}

// The place is taken from the event loop, not here, since the geometry may still change while the
// window is being shown.
void TSiteCheckForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once the window system has placed the window: a place other than that one is the user's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Only the first showing counts, and the window may have been hidden again before this
            // runs.
            if (!shownAt_ && isVisible())
                shownAt_ = geometry();
        },
        Qt::QueuedConnection);
}

void TSiteCheckForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    RememberPlace();
}

// Without a place read from the settings, an untouched window saves nothing: shown at 100,80 with
// 960x680 and hidden with the same geometry, it leaves the settings alone, and the next opening
// uses the default again. Once a place was read, each hiding saves the present one, moved or not.
void TSiteCheckForm::RememberPlace() {
    const QRect now = geometry();
    if (!shownAt_ || (!placeRead_ && now == *shownAt_))
        return;
    const std::string place = FormatWindowRect({now.x(), now.y(), now.width(), now.height()});
    state_.ChangeSettings([&place](AppSettings& s) { s.SiteCheckWindow = place; });
}

// Defined here because deleting what the unique_ptr members hold needs the complete types, which
// the includes above supply.
TSiteCheckForm::~TSiteCheckForm() = default;

// A plain QWidget does not close on Escape as a QDialog does. The key arrives here only when the
// focused child left it unhandled.
void TSiteCheckForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Last stop for exceptions the commands do not handle themselves: Qt does not support exceptions
// passing out of a slot. The text of the exception is taken as Big5.
void TSiteCheckForm::Guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        prompts_.Error(this, FromBig5(e.what()));
    }
}

// The order matters: the rows and panes come first, since the command classes take references to
// the rows and the connections need every part to exist.
void TSiteCheckForm::BuildLayout() {
    auto* layout = new QVBoxLayout(this);
    sections_ = new SectionRow(this, layout);
    fetch_ = new FetchRow(this, layout);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    findings_ = new FindingsList(split);
    auto* lower = new QSplitter(Qt::Horizontal, split);
    lower->setObjectName(QStringLiteral("Splitter2"));
    keys_ = new KeysPane(lower);
    page_ = new PagePane(lower);
    // Takes the sheet of page_ as one of its tabs, so page_ has to be made before it.
    tabs_ = new ReportTabs(lower, page_->Sheet());
    // The place of a proposer's part: made here (a tab of tabs_, or a pane of `lower`) and wired
    // below to page_'s selectionChanged and to the report the window holds.
    lower->addWidget(keys_->Panel());
    lower->addWidget(tabs_->Tabs());
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);
    proposer_ = new ProposerPane(split);
    // `lower` joined the splitter already when it was made as its child. Adding the three in turn
    // moves them into the order findings, lower, proposer, which the stretch indexes below count
    // on.
    split->addWidget(findings_->View());
    split->addWidget(lower);
    split->addWidget(proposer_->Panel());
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setStretchFactor(2, 1);
    layout->addWidget(split, 1);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Label1);

    // The command classes: the section row's on plugin.ini's section list, and the fetch row's
    // that bring in the page.
    SectionListWindow& listWindow = *this;
    sectionList_ = std::make_unique<SectionListCommands>(state_, prompts_, *sections_, listWindow);
    PageReadWindow& pageWindow = *this;
    pageReads_ = std::make_unique<PageReadCommands>(state_, prompts_, *fetch_, pageWindow);
    // The parts' commands, each guarded.
    const auto command = [this](auto* part, auto signal, auto* commands, auto run) {
        // Arguments of the signal are dropped. The captured pointers stay valid because the form
        // owns the command objects and never replaces them.
        connect(part, signal, this,
                [this, commands, run] { Guarded([commands, run] { (commands->*run)(); }); });
    };
    SectionListCommands* const list = sectionList_.get();
    PageReadCommands* const reads = pageReads_.get();
    command(sections_, &SectionRow::addRequested, list, &SectionListCommands::Button6Click);
    command(sections_, &SectionRow::renameRequested, list, &SectionListCommands::Button7Click);
    command(sections_, &SectionRow::deleteRequested, list, &SectionListCommands::Button8Click);
    command(fetch_, &FetchRow::fetchRequested, reads, &PageReadCommands::Button1Click);
    command(fetch_, &FetchRow::openFileRequested, reads, &PageReadCommands::Button2Click);
    command(keys_, &KeysPane::revertRequested, this, &TSiteCheckForm::Button3Click);
    command(keys_, &KeysPane::defaultRequested, this, &TSiteCheckForm::Button4Click);
    command(keys_, &KeysPane::saveRequested, this, &TSiteCheckForm::Button5Click);
    connect(sections_, &SectionRow::sectionChosen, this,
            [this](const std::string& section) { sectionList_->ChooseSection(section); });
    // The account, album and page are part of the expansion: the report follows them too.
    connect(fetch_, &FetchRow::inputsEdited, this, [this] { Recheck(); });
    connect(keys_, &KeysPane::keyTyped, this,
            [this](const std::string& key, const std::string& value) { EditKey(key, value); });
    connect(findings_, &FindingsList::findingChosen, this,
            [this](std::size_t index) { ShowFinding(index); });
    // The proposer works on what is chosen in the page; a proposal chosen has its takes marked
    // there, and one applied is an edit like a typed one.
    connect(page_, &PagePane::selectionChanged, proposer_,
            [this](const PageSelection& selection) { proposer_->SetSelection(selection); });
    connect(proposer_, &ProposerPane::takesChosen, this,
            [this](const std::vector<TakenText>& takes) {
                // An empty list is passed on as well, so marks of an earlier proposal do not stay;
                // only the switch to the page tab is left out.
                page_->MarkOnly(takes);
                if (!takes.empty())
                    tabs_->ShowPageTab();
            });
    connect(proposer_, &ProposerPane::applyRequested, this,
            [this](const std::vector<KeyEdit>& edits) { ApplyEdits(edits); });
    connect(proposer_, &ProposerPane::told, this, [this](const QString& text) { Tell(text); });
}

void TSiteCheckForm::ApplyEdits(const std::vector<KeyEdit>& edits) {
    bool done = !edits.empty();
    // EditKey stands left of && so that one refused edit does not keep the later ones from being
    // tried. If the first of two is refused and the second taken, the second stays applied, but
    // `done` is false and the message of success is left out.
    for (const KeyEdit& edit : edits)
        done = EditKey(edit.key, edit.value) && done;
    if (!edits.empty())
        keys_->ChooseKey(Text(edits.front().key));
    if (done)
        Tell(QStringLiteral("已套用提議，尚未儲存"));
}

// ---- the section --------------------------------------------------------------------------

std::string TSiteCheckForm::Section() const {
    return bench_ ? bench_->Section() : std::string();
}

bool TSiteCheckForm::HasEdits() const {
    return bench_ && bench_->HasEdits();
}

std::optional<std::string> TSiteCheckForm::ShownSection() const {
    return bench_ ? std::optional<std::string>(bench_->Section()) : std::nullopt;
}

// Needs a workbench. SectionListWritten calls it only after ShownSection has returned a name,
// which implies one.
void TSiteCheckForm::ReloadSection() {
    bench_->Reload();
}

// The panes were last shown the old workbench, so a SetSection or Recheck has to follow to show
// them the change.
void TSiteCheckForm::DropWorkbench() {
    bench_.reset();
}

void TSiteCheckForm::SetAccountAndAlbum(const std::string& account, const std::string& album) {
    fetch_->SetAccountAndAlbum(account, album);
}

void TSiteCheckForm::NotifySectionListChanged(const QString& activate, const QString& said) {
    emit sectionListChanged(activate, said);
}

// On another section the account and album are taken over and the section is set; on the same one
// the fields keep what the user has there.
void TSiteCheckForm::OpenOn(const std::string& account, const std::string& album) {
    const std::string section = state_.CurrentSection();
    const bool same = bench_ && SameProfileName(bench_->Section(), section);
    if (!same && HasEdits() &&
        !prompts_.Ask(this, QStringLiteral("提示"),
                      QStringLiteral("[%1] 的變更尚未儲存，要放棄這些變更並檢查 [%2] 嗎？")
                          .arg(Text(bench_->Section()), Text(section)))) {
        // The user keeps the edits: the window comes forward with its old section, account and
        // album.
        show();
        raise();
        return;
    }
    if (!same || !bench_) {
        // Before SetSection, whose check already reads both from the fetch row.
        fetch_->SetAccountAndAlbum(account, album);
        SetSection(section);
    } else {
        // The same section: the page and the edits stay; the file is read again for changes
        // made to it meanwhile.
        try {
            bench_->Reload();
        } catch (const SectionCheckError& e) {
            Tell(Text(e.what()));
        }
        Recheck();
    }
    show();
    raise();
    activateWindow();
}

// A hidden window or one with unsaved edits does not follow, and no question is asked.
void TSiteCheckForm::FollowCurrentSection(const std::string& account, const std::string& album) {
    if (!isVisible() || HasEdits())
        return;
    if (fetching_) {
        // A later call replaces the pair, so only the latest account and album are kept. The
        // section is not stored: it is read from the state when FetchEnded leads back here.
        followAfterFetch_.emplace(account, album);
        return;
    }
    const std::string section = state_.CurrentSection();
    if (bench_ && SameProfileName(bench_->Section(), section))
        return;
    fetch_->SetAccountAndAlbum(account, album);
    SetSection(section);
}

void TSiteCheckForm::SetSection(const std::string& section) {
    // The page stays: under another Encode it reads as other lines, which is said.
    const std::optional<std::string> encodeBefore =
        pageInput_.pageBytes.empty() ? std::nullopt : EncodeOf(report_.get());
    encodeNote_.clear();
    // Both go before the new workbench is tried, so that a section that cannot be read leaves the
    // window empty and not with the former one's data.
    bench_.reset();
    report_.reset();
    setWindowTitle(QStringLiteral("站台設定檢查 - [%1]").arg(Text(section)));
    try {
        bench_ = std::make_unique<SectionWorkbench>(state_.Plugin().PluginIniPath(), section);
        Tell(QStringLiteral("檢查 [%1]：%2")
                 .arg(Text(section), PathToQString(state_.Plugin().PluginIniPath())));
    } catch (const SectionCheckError& e) {
        Tell(QStringLiteral("無法檢查：") + Text(e.what()));
    }
    // After a failed read the row still offers its sections, so another can be chosen, while
    // rename, delete, fetching and the keys are told there is nothing to work on.
    fetch_->SetUsable(bench_ != nullptr);
    keys_->SetUsable(bench_ != nullptr);
    sections_->SetSections(state_.SectionNames(), bench_ ? bench_->Section() : section);
    sections_->SetSectionUsable(bench_ != nullptr);
    Recheck();
    const std::optional<std::string> encodeNow = EncodeOf(report_.get());
    // Compared only when a page was loaded and both reports exist. A change from an empty Encode
    // to UTF-8 gives the note "(未設定) → UTF-8".
    if (encodeBefore && encodeNow && *encodeBefore != *encodeNow) {
        encodeNote_ = QStringLiteral("頁面依新的 Encode 重新解讀：%1 → %2")
                          .arg(EncodeName(*encodeBefore), EncodeName(*encodeNow));
        // Recheck has shown the findings already, before the note existed, so they are shown once
        // more with it. Later calls of ShowReport repeat the note until SetSection or TakePage
        // clears it.
        findings_->Show(report_.get(), {encodeNote_});
        Tell(encodeNote_);
    }
}

// Works on a copy, so the fields' present values go into each check while pageInput_ stays as the
// page was taken.
SectionCheckInput TSiteCheckForm::Input() const {
    // The workbench puts in its own plugin file and section.
    SectionCheckInput input = pageInput_;
    input.account = fetch_->Account();
    input.album = fetch_->Album();
    input.page = fetch_->Page();
    return input;
}

void TSiteCheckForm::Recheck() {
    if (!bench_) {
        report_.reset();
        ShowReport();
        return;
    }
    try {
        report_ = std::make_unique<SectionReport>(bench_->Check(Input()));
        // The report is new each time, so the picture results kept from the page have to be added
        // again or they would vanish with the next key edit.
        AddPictureFetches(*report_, pictureFetches_);
    } catch (const SectionCheckError& e) {
        // Otherwise the panes would go on showing the report of the former input as if it fitted
        // the new one.
        report_.reset();
        Tell(QStringLiteral("無法檢查：") + Text(e.what()));
    }
    ShowReport();
}

// The panes are shown here with a null report, a null workbench or both as well, so they must cope
// with that.
void TSiteCheckForm::ShowReport() {
    findings_->Show(report_.get(),
                    encodeNote_.isEmpty() ? QStringList() : QStringList{encodeNote_});
    keys_->Show(bench_.get(), report_.get());
    page_->Show(report_.get(), pageInput_.pageBytes);
    tabs_->Show(report_.get(), bench_.get());
    fetch_->FillAddresses(report_.get());
    // Reads the lines of page_, so page_ must have been shown the new report first.
    proposer_->Show(report_.get(), page_->Lines());
    keys_->SetSaveEnabled(HasEdits());
}

void TSiteCheckForm::ShowFinding(std::size_t index) {
    // The index comes from a list filled from an earlier report, so it is checked against the one
    // held now.
    if (!report_ || index >= report_->findings.size())
        return;
    const Finding& finding = report_->findings[index];
    const FindingPlace place = PlaceOfFinding(*report_, finding);
    keys_->ChooseKey(Text(finding.key));
    if (place.pageLine != 0 && !place.namesFileLine) {
        tabs_->ShowPageTab();
        page_->ShowLine(place.pageLine);
    } else if (place.fileLine != 0) {
        tabs_->ShowFileLine(place.fileLine);
    }
}

// ---- key edits ----------------------------------------------------------------------------

bool TSiteCheckForm::EditKey(const std::string& key, const std::optional<std::string>& value) {
    if (!bench_)
        return false;
    bool done = true;
    try {
        bench_->Edit(key, value);
    } catch (const SectionEditError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         Text(key) + QStringLiteral("：") + Text(e.what()));
        done = false;
    }
    // Runs after a refused edit too, so that the keys pane is shown from the workbench again and
    // not left with the refused text.
    Recheck();
    if (done)
        TellEditState();
    return done;
}

// The label's own text serves as the memory here: the message that all is restored appears only in
// place of the one about unsaved changes, so another message, such as that of a save, is not
// overwritten.
void TSiteCheckForm::TellEditState() {
    const QString edited = QStringLiteral("已修改，尚未儲存");
    if (HasEdits())
        Tell(edited);
    else if (Label1->text() == edited)
        Tell(QStringLiteral("已還原：沒有尚未儲存的變更"));
}

void TSiteCheckForm::Button3Click() {
    const std::string key = keys_->ChosenKey();
    if (!bench_ || key.empty())
        return;
    bench_->Revert(key);
    Recheck();
    TellEditState();
}

void TSiteCheckForm::Button4Click() {
    const std::string key = keys_->ChosenKey();
    // nullopt in place of a value asks the workbench for the key's default; an empty string would
    // be a value.
    if (!key.empty())
        EditKey(key, std::nullopt);
}

// A failed save returns before the recheck and the signal, so the workbench is kept and the user
// can try again.
void TSiteCheckForm::Button5Click() {
    if (!bench_ || !bench_->HasEdits())
        return;
    try {
        bench_->Save();
    } catch (const SectionEditError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         QStringLiteral("無法儲存：") + Text(e.what()));
        return;
    } catch (const FileError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         QStringLiteral("無法儲存：") + Text(e.what()));
        return;
    }
    // Also renews the state of the save button, which ShowReport sets from HasEdits. The signal
    // goes out last, when the window is already up to date.
    Recheck();
    const QString section = Text(bench_->Section());
    Tell(QStringLiteral("已儲存 [%1] 至 %2").arg(section, PathToQString(bench_->PluginIni())));
    emit sectionSaved(section);
}

// ---- the page ----------------------------------------------------------------------------

void TSiteCheckForm::LoadPageFile(const QString& file) {
    pageReads_->LoadPageFile(file);
}

void TSiteCheckForm::FetchStarted(const QString& address) {
    fetching_ = true;
    fetch_->SetFetching(true);
    Tell(QStringLiteral("讀取中：") + address);
}

void TSiteCheckForm::FetchEnded() {
    fetching_ = false;
    fetch_->SetFetching(false);
    // A switch of section put off during the fetch is made up for now. It is queued, so FetchEnded
    // returns before the section changes.
    if (followAfterFetch_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Another fetch may have begun before this runs; the pair then stays for that
                // fetch's end. If two calls were queued, the second finds nothing left.
                if (!followAfterFetch_ || fetching_)
                    return;
                // Emptied before the call, so that a pair FollowCurrentSection might store again
                // is not wiped afterwards.
                const auto [account, album] = *std::exchange(followAfterFetch_, std::nullopt);
                FollowCurrentSection(account, album);
            },
            Qt::QueuedConnection);
    }
}

// The note and the picture results belong to the former page and go with it. No check is made
// here; the caller has to start one for the new page to show.
void TSiteCheckForm::TakePage(SectionCheckInput&& page) {
    encodeNote_.clear();
    pageInput_ = std::move(page);
    pictureFetches_.clear();
}

// Shown only from the next Recheck on, which adds them to the report. Since TakePage clears them,
// they must be set after the page.
void TSiteCheckForm::SetPictureFetches(std::vector<PictureFetch>&& fetches) {
    pictureFetches_ = std::move(fetches);
}

// There is one label and the latest text wins, so a message meant to last has to be told after the
// calls that tell their own.
void TSiteCheckForm::Tell(const QString& text) {
    Label1->setText(text);
}
