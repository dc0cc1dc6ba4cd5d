/*
 * Reads a site section into a plain profile value, keeps it as a shared template and hands out
 * private copies with the placeholders filled in. Two constant tables drive reading, substitution
 * and checks, so a key's row decides how its member is treated. LoadSection replaces "%spc%" and
 * stores the template; ExpandRuntimeData copies it, fills in account, list page and album, and
 * counts the copy as open until its RuntimeData closes. One mutex guards the template, section
 * list, open count and callbacks, while the list page number is atomic.
 */
#include "plugin/Plugin.h"

#include "base/FileIO.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"

#include <charconv>
#include <utility>

namespace tarvo {

namespace {

using K = SiteKeyKind;

}  // namespace

// The file format's key table: reading order, kinds and defaults. The two joining texts share the
// pattern default.
constexpr std::array<SiteKey, 37> kSiteKeys = {{
    {"Url", K::Address, "", &plugin::Url, false},
    {"Referer", K::Text, "", &plugin::Referer, false},
    {"Encode", K::Literal, "", &plugin::Encode, false},
    {"Cookie_method", K::Integer, "0", nullptr, false},
    {"re_page", K::Pattern, kNullPattern, &plugin::re_page, true},
    {"Url_strPage_0", K::Address, "", &plugin::Url_strPage_0, false},
    {"Url_strPage", K::Address, "", &plugin::Url_strPage, false},
    {"re_book", K::Pattern, kNullPattern, &plugin::re_book, true},
    {"re_title", K::Pattern, kNullPattern, &plugin::re_title, true},
    {"re_pics", K::Pattern, kNullPattern, &plugin::re_pics, true},
    {"Url_sub", K::Address, "", &plugin::Url_sub, false},
    {"re_title_sub", K::Pattern, kNullPattern, &plugin::re_title_sub, true},
    {"re_page_sub", K::Pattern, kNullPattern, &plugin::re_page_sub, true},
    {"Url_imgDl_home", K::Text, "", &plugin::Url_imgDl_home, false},
    {"Referer_imgDl", K::Text, "", &plugin::Referer_imgDl, false},
    {"Url_imgDl_page_0", K::Address, "", &plugin::Url_imgDl_page_0, false},
    {"Url_imgDl_page_N", K::Address, "", &plugin::Url_imgDl_page_N, false},
    {"Left_str_imgDl", K::Text, "", &plugin::Left_str_imgDl, false},
    {"Right_str_imgDl", K::Text, "", &plugin::Right_str_imgDl, false},
    {"Line_str_imgDl_delete_while", K::Literal, "", &plugin::Line_str_imgDl_delete_while, false},
    {"re_imgDl_title", K::Pattern, kNullPattern, &plugin::re_imgDl_title, true},
    {"Line_str_imgDl_filter", K::Text, "", &plugin::Line_str_imgDl_filter, false},
    {"Image_Url_filter", K::Text, "", &plugin::Image_Url_filter, false},
    {"Image_Url_replace_old", K::Text, "", &plugin::Image_Url_replace_old, false},
    {"Image_Url_replace_new", K::Text, "", &plugin::Image_Url_replace_new, false},
    {"Image_Url_replace_old_2", K::Text, "", &plugin::Image_Url_replace_old_2, false},
    {"Image_Url_replace_new_2", K::Text, "", &plugin::Image_Url_replace_new_2, false},
    {"re_Url_imgDl_home", K::Pattern, kNullPattern, &plugin::re_Url_imgDl_home, false},
    {"re_Url_imgDl_comb", K::Pattern, kNullPattern, &plugin::re_Url_imgDl_comb, false},
    {"re_Url_imgDl_home_str_home", K::Text, kNullPattern, &plugin::re_Url_imgDl_home_str_home,
     false},
    {"re_Url_imgDl_home_str_end", K::Text, kNullPattern, &plugin::re_Url_imgDl_home_str_end, false},
    {"re_Thumb_Url_imgDl", K::Pattern, kNullPattern, &plugin::re_Thumb_Url_imgDl, false},
    {"Referer_Thumb_imgDl", K::Text, "", &plugin::Referer_Thumb_imgDl, false},
    {"Pwd_Store_post", K::Boolean, "0", nullptr, false},
    {"Pwd_Url_post", K::Address, "", &plugin::Pwd_Url_post, false},
    {"Pwd_Referer_post", K::Text, "", &plugin::Pwd_Referer_post, false},
    {"Pwd_Header_str", K::Text, "", &plugin::Pwd_Header_str, false},
}};

namespace {

// Literals stay out because they are compared with fixed words, and the two numbers because they
// have no text member to search.
constexpr bool Substituted(SiteKeyKind kind) {
    return kind == SiteKeyKind::Address || kind == SiteKeyKind::Text ||
           kind == SiteKeyKind::Pattern;
}

constexpr std::size_t kSubstitutedKeys = [] {
    std::size_t n = 0;
    for (const SiteKey& key : kSiteKeys)
        n += Substituted(key.kind) ? 1 : 0;
    return n;
}();
// Ties the size written in the header's declaration to the table: 37 keys less two literals, one
// integer and one boolean leave 33. With fewer substituted rows the array below would end in null
// member pointers, which ReplaceInProfile would then dereference.
static_assert(kSubstitutedKeys == 33);

}  // namespace

// The table's texts in its order: every key but the two literals and the two numbers.
constexpr std::array<std::string plugin::*, 33> kSubstitutableMembers = [] {
    std::array<std::string plugin::*, 33> members{};
    std::size_t n = 0;
    for (const SiteKey& key : kSiteKeys) {
        // A row of a substituted kind must have a non-null text, since the member goes into the
        // list unchecked.
        if (Substituted(key.kind))
            members[n++] = key.text;
    }
    return members;
}();

// Rows without a text member are told apart by kind alone: Integer means Cookie_method, and
// whatever remains is taken as Pwd_Store_post. A further numeric key would need its own branch
// here and in ReadProfileSection.
std::string SiteKeyValue(const plugin& profile, const SiteKey& key) {
    if (key.text != nullptr)
        return profile.*key.text;
    if (key.kind == SiteKeyKind::Integer)
        return std::to_string(profile.Cookie_method);
    return profile.Pwd_Store_post ? "1" : "0";
}

// Text and Pattern rows leave the word at nullptr. No literal's default equals its word, so each
// switch is off until the section sets it.
const std::array<ExtraKey, 15> kExtraKeys = {{
    {"User_agent", &SectionExtras::User_agent, "", SiteKeyKind::Text},
    {"Request_headers", &SectionExtras::Request_headers, "", SiteKeyKind::Text},
    {"Cookies_file", &SectionExtras::Cookies_file, "", SiteKeyKind::Text},
    {"Cookies_write_back", &SectionExtras::Cookies_write_back, "", SiteKeyKind::Literal, "true"},
    {"Follow_redirects", &SectionExtras::Follow_redirects, "", SiteKeyKind::Literal, "true"},
    {"Page_json", &SectionExtras::Page_json, "", SiteKeyKind::Literal, "true"},
    {"re_Page_json", &SectionExtras::re_Page_json, kNullPattern, SiteKeyKind::Pattern},
    {"Page_split_tags", &SectionExtras::Page_split_tags, "", SiteKeyKind::Literal, "true"},
    {"re_page_next", &SectionExtras::re_page_next, kNullPattern, SiteKeyKind::Pattern},
    {"re_imgDl_page_next", &SectionExtras::re_imgDl_page_next, kNullPattern, SiteKeyKind::Pattern},
    {"Page_count", &SectionExtras::Page_count, "", SiteKeyKind::Literal, "max"},
    {"Album_id", &SectionExtras::Album_id, "", SiteKeyKind::Literal, "slug"},
    {"Image_srcset", &SectionExtras::Image_srcset, "", SiteKeyKind::Literal, "widest"},
    {"Right_str_after_left", &SectionExtras::Right_str_after_left, "", SiteKeyKind::Literal,
     "true"},
    {"Image_Url_entities", &SectionExtras::Image_Url_entities, "", SiteKeyKind::Literal, "true"},
}};

// Finds the row by comparing member pointers, then compares the value with the row's word exactly:
// "slug" switches Album_id on, "Slug" or an empty value does not. A member whose row has no word
// gives false whatever it holds.
bool SwitchedOn(const SectionExtras& extras, std::string SectionExtras::*literal) {
    for (const ExtraKey& key : kExtraKeys) {
        if (key.member == literal)
            return key.word != nullptr && extras.*literal == key.word;
    }
    return false;
}

plugin ReadProfileSection(const ProfileFile& ini, std::string_view section) {
    plugin p;
    for (const SiteKey& key : kSiteKeys) {
        // The integer and boolean rows take their defaults from the literals 0 and false here; the
        // "0" in their table rows is not used for reading.
        if (key.text != nullptr)
            p.*key.text = ini.ReadString(section, key.name, key.defaultValue);
        else if (key.kind == SiteKeyKind::Integer)
            p.Cookie_method = ini.ReadInteger(section, key.name, 0);
        else
            p.Pwd_Store_post = ini.ReadBool(section, key.name, false);
    }
    // This key has no row in either table, so no loop over them reaches it and its "%spc%" is not
    // replaced on loading.
    p.XuiteBaseAddress = ini.ReadString(section, kXuiteBaseAddressKey, "");
    for (const ExtraKey& key : kExtraKeys)
        p.extras.*key.member = ini.ReadString(section, key.name, key.defaultValue);
    return p;
}

bool PostsAlbumPasswords(const plugin& profile) {
    return !profile.Pwd_Url_post.empty() && profile.Pwd_Url_post != kNullValue &&
           profile.Pwd_Url_post != kNullPattern;
}

// Empty text is what counts as missing. The default "@null@" is not empty, so a pattern left at it
// passes. A row marked required must have a text member, because it is dereferenced without a
// check.
bool HasMissingRequiredPattern(const plugin& profile) {
    for (const SiteKey& key : kSiteKeys) {
        if (key.required && (profile.*key.text).empty())
            return true;
    }
    return false;
}

// ---- RuntimeData -------------------------------------------------------------

RuntimeData::RuntimeData(RuntimeData&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), profile_(std::move(other.profile_)) {}

// An object that was moved from has a null owner, so only the one that took over the sequence
// gives back the open count.
RuntimeData::~RuntimeData() {
    Close();
}

void RuntimeData::ReplaceInProfile(std::string_view placeholder, std::string_view value) {
    // The qualification is needed: inside the class the member of the same name hides the free
    // function.
    tarvo::ReplaceInProfile(profile_, placeholder, value);
}

void RuntimeData::ReplaceInMember(std::string plugin::*member, std::string_view placeholder,
                                  std::string_view value) {
    ReplaceAll(profile_.*member, placeholder, value);
}

void RuntimeData::Close() {
    // The owner is cleared before the release, so a second Close, or the destructor after a Close,
    // does not lower the count again. The pointer is not owning: the TPlugin must outlive each
    // open copy.
    if (TPlugin* owner = std::exchange(owner_, nullptr))
        owner->Release();
}

// ---- TPlugin -----------------------------------------------------------------

TPlugin::TPlugin(std::filesystem::path pluginIni) : pluginIni_(std::move(pluginIni)) {}

std::string TPlugin::LoadSection(std::string_view name) {
    return LoadSection(name, ProfileFile::Load(pluginIni_));
}

std::string TPlugin::LoadSection(std::string_view name, const ProfileFile& ini) {
    std::string section = name == "ini" ? ini.ReadString("MAIN", "TYPE", "") : std::string(name);
    plugin profile = ReadProfileSection(ini, section);
    tarvo::ReplaceInProfile(profile, "%spc%", " ");
    // The extras need their own pass, as kSubstitutableMembers only points to members of plugin
    // itself.
    for (const ExtraKey& key : kExtraKeys)
        ReplaceAll(profile.extras.*key.member, "%spc%", " ");
    // Reading and replacing are finished before the lock is taken, so other threads see either the
    // old template or the complete new one. Copies already expanded keep their old values.
    std::lock_guard lock(mutex_);
    template_ = std::move(profile);
    return section;
}

std::vector<std::string> TPlugin::ListSections() {
    auto bytes = ReadFileBytes(pluginIni_);
    if (!bytes) {
        throw FileError("cannot open the plugin file \"" + pluginIni_.string() + "\"");
    }
    return ListSections(ProfileFile::Parse(*bytes));
}

std::vector<std::string> TPlugin::ListSections(const ProfileFile& ini) {
    // The names as LoadSection's reader finds them, so every listed name loads its own section.
    // MAIN in any letter case is the reader's MAIN, never a site.
    std::vector<std::string> names;
    std::vector<std::string> entries;
    for (auto& name : ini.SectionNames()) {
        if (SameProfileName(name, "MAIN"))
            continue;
        // The index is the number of entries so far, so a skipped MAIN leaves no gap: MAIN, A, B
        // gives "[0]A" and "[1]B". The name must be used here before the next line moves it away.
        entries.push_back("[" + std::to_string(entries.size()) + "]" + name);
        names.push_back(std::move(name));
    }
    std::lock_guard lock(mutex_);
    sectionList_ = std::move(entries);
    return names;
}

int TPlugin::IndexOfActiveSection(std::string_view currentSection) const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : sectionList_) {
        // The first bracket is the one that closes the index, because only digits precede it. In
        // "[3]a]b" it is found at 2, and the name compared is "a]b".
        std::size_t close = entry.find(']');
        if (close == std::string::npos)
            continue;
        if (std::string_view(entry).substr(close + 1) != currentSection)
            continue;
        int n = -1;
        // Parses the digits between the brackets: for "[12]x" the closing one is at 3, so
        // characters 1 and 2 give 12.
        std::from_chars(entry.data() + 1, entry.data() + close, n);
        return n;
    }
    return -1;
}

int TPlugin::SectionCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sectionList_.size());
}

std::vector<std::string> TPlugin::sectionList() const {
    std::lock_guard lock(mutex_);
    return sectionList_;
}

bool TPlugin::MissingRequiredPattern() const {
    std::lock_guard lock(mutex_);
    return HasMissingRequiredPattern(template_);
}

RuntimeData TPlugin::ExpandRuntimeData(std::string_view account, std::string_view album) {
    plugin profile;
    bool otherOpen = false;
    LogSink log;
    std::function<int()> threadsStarted;
    {
        // Testing and raising the count under one lock means that of two simultaneous callers, the
        // second sees the first as open. The callbacks are copied so they can be called after
        // unlocking.
        std::lock_guard lock(mutex_);
        profile = template_;
        otherOpen = openCount_ > 0;
        ++openCount_;
        log = log_;
        threadsStarted = threadsStarted_;
    }
    // The sink and the source are called without the lock held, so they may call back in.
    if (otherOpen && log) {
        // Without a source the count is taken as 1, so the line is logged.
        int threads = threadsStarted ? threadsStarted() : 1;
        if (threads < 2)
            log(kDebugNotClosedLine);
    }
    RuntimeData rd(this, std::move(profile));
    // Each pass searches the text the previous one left: a "%book%" inside the account would be
    // replaced by the album, but an "%id%" inside the album stays.
    rd.ReplaceInProfile("%id%", account);
    rd.ReplaceInProfile("%page%", std::to_string(ListPage()));
    rd.ReplaceInProfile("%book%", album);
    return rd;
}

bool TPlugin::runtimeDataClosed() const {
    std::lock_guard lock(mutex_);
    return openCount_ == 0;
}

plugin TPlugin::TemplateCopy() const {
    std::lock_guard lock(mutex_);
    return template_;
}

// An expansion already under way holds its own copy, so the former sink may still be called once
// after this returns.
void TPlugin::SetLogSink(LogSink sink) {
    std::lock_guard lock(mutex_);
    log_ = std::move(sink);
}

void TPlugin::SetThreadsStartedSource(std::function<int()> source) {
    std::lock_guard lock(mutex_);
    threadsStarted_ = std::move(source);
}

void TPlugin::Release() {
    // The mutex is not recursive, so a RuntimeData must not be closed or destroyed while this lock
    // is held.
    std::lock_guard lock(mutex_);
    if (openCount_ > 0)
        --openCount_;
}

}  // namespace tarvo
