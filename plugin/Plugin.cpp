#include "plugin/Plugin.h"

#include "app/FileIO.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"

#include <charconv>
#include <utility>

namespace tarvo {

const std::array<std::string plugin::*, 33> kSubstitutableMembers = {
    &plugin::Url,
    &plugin::Referer,
    &plugin::re_page,
    &plugin::Url_strPage_0,
    &plugin::Url_strPage,
    &plugin::re_book,
    &plugin::re_title,
    &plugin::re_pics,
    &plugin::Url_sub,
    &plugin::re_title_sub,
    &plugin::re_page_sub,
    &plugin::Url_imgDl_home,
    &plugin::Referer_imgDl,
    &plugin::Url_imgDl_page_0,
    &plugin::Url_imgDl_page_N,
    &plugin::Left_str_imgDl,
    &plugin::Right_str_imgDl,
    &plugin::re_imgDl_title,
    &plugin::Line_str_imgDl_filter,
    &plugin::Image_Url_filter,
    &plugin::Image_Url_replace_old,
    &plugin::Image_Url_replace_new,
    &plugin::Image_Url_replace_old_2,
    &plugin::Image_Url_replace_new_2,
    &plugin::re_Url_imgDl_home,
    &plugin::re_Url_imgDl_comb,
    &plugin::re_Url_imgDl_home_str_home,
    &plugin::re_Url_imgDl_home_str_end,
    &plugin::re_Thumb_Url_imgDl,
    &plugin::Referer_Thumb_imgDl,
    &plugin::Pwd_Url_post,
    &plugin::Pwd_Referer_post,
    &plugin::Pwd_Header_str,
};

plugin ReadProfileSection(const ProfileFile& ini, std::string_view section) {
    auto text = [&](std::string_view key) { return ini.ReadString(section, key, ""); };
    auto pattern = [&](std::string_view key) { return ini.ReadString(section, key, kNullPattern); };

    // Keys are read in the order of the file format's key table.
    plugin p;
    p.Url = text("Url");
    p.Referer = text("Referer");
    p.Encode = text("Encode");
    p.Cookie_method = ini.ReadInteger(section, "Cookie_method", 0);
    p.re_page = pattern("re_page");
    p.Url_strPage_0 = text("Url_strPage_0");
    p.Url_strPage = text("Url_strPage");
    p.re_book = pattern("re_book");
    p.re_title = pattern("re_title");
    p.re_pics = pattern("re_pics");
    p.Url_sub = text("Url_sub");
    p.re_title_sub = pattern("re_title_sub");
    p.re_page_sub = pattern("re_page_sub");
    p.Url_imgDl_home = text("Url_imgDl_home");
    p.Referer_imgDl = text("Referer_imgDl");
    p.Url_imgDl_page_0 = text("Url_imgDl_page_0");
    p.Url_imgDl_page_N = text("Url_imgDl_page_N");
    p.Left_str_imgDl = text("Left_str_imgDl");
    p.Right_str_imgDl = text("Right_str_imgDl");
    p.Line_str_imgDl_delete_while = text("Line_str_imgDl_delete_while");
    p.re_imgDl_title = pattern("re_imgDl_title");
    p.Line_str_imgDl_filter = text("Line_str_imgDl_filter");
    p.Image_Url_filter = text("Image_Url_filter");
    p.Image_Url_replace_old = text("Image_Url_replace_old");
    p.Image_Url_replace_new = text("Image_Url_replace_new");
    p.Image_Url_replace_old_2 = text("Image_Url_replace_old_2");
    p.Image_Url_replace_new_2 = text("Image_Url_replace_new_2");
    p.re_Url_imgDl_home = pattern("re_Url_imgDl_home");
    p.re_Url_imgDl_comb = pattern("re_Url_imgDl_comb");
    // The two joining texts share the pattern default.
    p.re_Url_imgDl_home_str_home = pattern("re_Url_imgDl_home_str_home");
    p.re_Url_imgDl_home_str_end = pattern("re_Url_imgDl_home_str_end");
    p.re_Thumb_Url_imgDl = pattern("re_Thumb_Url_imgDl");
    p.Referer_Thumb_imgDl = text("Referer_Thumb_imgDl");
    p.Pwd_Store_post = ini.ReadBool(section, "Pwd_Store_post", false);
    p.Pwd_Url_post = text("Pwd_Url_post");
    p.Pwd_Referer_post = text("Pwd_Referer_post");
    p.Pwd_Header_str = text("Pwd_Header_str");
    p.XuiteBaseAddress = text("XuiteBaseAddress");
    return p;
}

bool PostsAlbumPasswords(const plugin& profile) {
    return !profile.Pwd_Url_post.empty() && profile.Pwd_Url_post != kNullValue &&
           profile.Pwd_Url_post != kNullPattern;
}

bool HasMissingRequiredPattern(const plugin& profile) {
    return profile.re_page.empty() || profile.re_book.empty() || profile.re_title.empty() ||
           profile.re_pics.empty() || profile.re_title_sub.empty() || profile.re_page_sub.empty() ||
           profile.re_imgDl_title.empty();
}

// ---- RuntimeData -------------------------------------------------------------

RuntimeData::RuntimeData(RuntimeData&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), profile_(std::move(other.profile_)) {}

RuntimeData::~RuntimeData() {
    Close();
}

void RuntimeData::ReplaceInProfile(std::string_view placeholder, std::string_view value) {
    tarvo::ReplaceInProfile(profile_, placeholder, value);
}

void RuntimeData::ReplaceInMember(std::string plugin::*member, std::string_view placeholder,
                                  std::string_view value) {
    ReplaceAll(profile_.*member, placeholder, value);
}

void RuntimeData::Close() {
    if (TPlugin* owner = std::exchange(owner_, nullptr))
        owner->Release();
}

// ---- TPlugin -----------------------------------------------------------------

TPlugin::TPlugin(std::filesystem::path pluginIni) : pluginIni_(std::move(pluginIni)) {}

std::string TPlugin::LoadSection(std::string_view name) {
    ProfileFile ini = ProfileFile::Load(pluginIni_);
    std::string section = name == "ini" ? ini.ReadString("MAIN", "TYPE", "") : std::string(name);
    plugin profile = ReadProfileSection(ini, section);
    tarvo::ReplaceInProfile(profile, "%spc%", " ");
    std::lock_guard lock(mutex_);
    template_ = std::move(profile);
    return section;
}

std::vector<std::string> TPlugin::ListSections() {
    auto bytes = ReadFileBytes(pluginIni_);
    if (!bytes) {
        throw FileError("cannot open the plugin file \"" + pluginIni_.string() + "\"");
    }
    // The names as LoadSection's reader finds them, so every listed name loads its own section.
    // MAIN in any letter case is the reader's MAIN, never a site.
    std::vector<std::string> names;
    std::vector<std::string> entries;
    for (auto& name : ProfileFile::Parse(*bytes).SectionNames()) {
        if (SameProfileName(name, "MAIN"))
            continue;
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
        std::size_t close = entry.find(']');
        if (close == std::string::npos)
            continue;
        if (std::string_view(entry).substr(close + 1) != currentSection)
            continue;
        int n = -1;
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
        std::lock_guard lock(mutex_);
        profile = template_;
        otherOpen = openCount_ > 0;
        ++openCount_;
        log = log_;
        threadsStarted = threadsStarted_;
    }
    // The sink and the source are called without the lock held, so they may call back in.
    if (otherOpen && log) {
        int threads = threadsStarted ? threadsStarted() : 1;
        if (threads < 2)
            log(kDebugNotClosedLine);
    }
    RuntimeData rd(this, std::move(profile));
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

void TPlugin::SetLogSink(LogSink sink) {
    std::lock_guard lock(mutex_);
    log_ = std::move(sink);
}

void TPlugin::SetThreadsStartedSource(std::function<int()> source) {
    std::lock_guard lock(mutex_);
    threadsStarted_ = std::move(source);
}

void TPlugin::Release() {
    std::lock_guard lock(mutex_);
    if (openCount_ > 0)
        --openCount_;
}

}  // namespace tarvo
