#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class ProfileFile;

// The site profile: the 37 values of one site section of "plugin.ini", in key order, and the
// section's optional Xuite base address.
// How a site key's value is used: substituted texts (addresses, patterns, other texts), the two
// literals compared with fixed words, and the two numbers.
enum class SiteKeyKind { Address, Text, Pattern, Literal, Integer, Boolean };

// The optional keys that describe today's sites, beside the 37 and XuiteBaseAddress. A section
// without them reads, requests and downloads as the 37 alone say. Read as written (with "%spc%"
// replaced when the section loads, as in the 37); none takes part in placeholder substitution.
// The literals are compared with the word named.
struct SectionExtras {
    // ---- requests: every client of the section takes them (see web/RequestSetup) ----
    // The User-Agent of every request; empty: the program's own.
    std::string User_agent;
    // Header lines sent with every request, separated by "%crlf%" ("Accept: application/json").
    std::string Request_headers;
    // A cookies file in the Netscape "cookies.txt" format; a relative name is in the program
    // folder. Its cookies go with every request of the section.
    std::string Cookies_file;
    // Literal "true": cookies the site sets are written back into Cookies_file.
    std::string Cookies_write_back;
    // Literal "true": redirects are followed (at most 10 hops, http and https only).
    std::string Follow_redirects;
    // ---- pages as lines: what the patterns are applied to ----
    // Literal "true": the page is JSON, turned into one line per value ("albums[3].title=...").
    std::string Page_json;
    // Pattern: sub-expression 1 of its first match in the page (line by line) is JSON (a
    // script's state), turned into lines that take its line's place. "@null@": none.
    std::string re_Page_json = "@null@";
    // Literal "true": a line is split before each "<" (a page minified into one line).
    std::string Page_split_tags;
    // ---- paging without a total ----
    // Pattern: sub-expression 1 is the address of the next album-list page (relative addresses
    // against the page's); followed until there is none, it repeats, or a bound is reached.
    std::string re_page_next = "@null@";
    // Pattern: the same for the picture pages of an album.
    std::string re_imgDl_page_next = "@null@";
    // Literal "max": a page count is the largest of all matches of its pattern on the page
    // (re_page, re_page_sub) instead of the first.
    std::string Page_count;
    // ---- album identifiers ----
    // Literal "slug": "%book%" may be a slug (letters, digits, "-", "_", "."), and a pasted
    // address's album part runs up to the next literal text of Url_sub.
    std::string Album_id;
    // ---- picture choice ----
    // Literal "widest": the text between the markers is a srcset (or several candidates), and
    // the widest candidate is taken.
    std::string Image_srcset;
    // Literal "true": Right_str_imgDl is searched after the left marker, not from the line's start.
    std::string Right_str_after_left;
    // Literal "true": entities such as "&amp;" in a picked picture address are decoded.
    std::string Image_Url_entities;

    bool operator==(const SectionExtras&) const = default;
};

// The names of the SectionExtras keys, in their order, with their members and defaults.
struct ExtraKey {
    const char* name;
    std::string SectionExtras::*member;
    const char* defaultValue;
    SiteKeyKind kind;
    // A literal's word: the value that switches it on ("true", "max", ...); nullptr for the rest.
    const char* word = nullptr;
};

struct plugin {
    std::string Url;
    std::string Referer;
    std::string Encode;
    std::int32_t Cookie_method = 0;
    std::string re_page;
    std::string Url_strPage_0;
    std::string Url_strPage;
    std::string re_book;
    std::string re_title;
    std::string re_pics;
    std::string Url_sub;
    std::string re_title_sub;
    std::string re_page_sub;
    std::string Url_imgDl_home;
    std::string Referer_imgDl;
    std::string Url_imgDl_page_0;
    std::string Url_imgDl_page_N;
    std::string Left_str_imgDl;
    std::string Right_str_imgDl;
    std::string Line_str_imgDl_delete_while;
    std::string re_imgDl_title;
    std::string Line_str_imgDl_filter;
    std::string Image_Url_filter;
    std::string Image_Url_replace_old;
    std::string Image_Url_replace_new;
    std::string Image_Url_replace_old_2;
    std::string Image_Url_replace_new_2;
    std::string re_Url_imgDl_home;
    std::string re_Url_imgDl_comb;
    std::string re_Url_imgDl_home_str_home;
    std::string re_Url_imgDl_home_str_end;
    std::string re_Thumb_Url_imgDl;
    std::string Referer_Thumb_imgDl;
    bool Pwd_Store_post = false;
    std::string Pwd_Url_post;
    std::string Pwd_Referer_post;
    std::string Pwd_Header_str;
    // "XuiteBaseAddress": where this section's Xuite cookies are asked for (the account is
    // appended); empty: the setting of the same name. Not a placeholder text.
    std::string XuiteBaseAddress;
    // The keys of today's sites (all optional).
    SectionExtras extras;

    bool operator==(const plugin&) const = default;
};

// "@null@": the default of every pattern key; as a pattern it never matches a site page.
inline constexpr const char* kNullPattern = "@null@";
// "%null%": the marker value meaning "none" in a few keys; never substituted.
inline constexpr const char* kNullValue = "%null%";
inline constexpr const char* kMissingPatternMessageUtf8 = "錯誤：regex屬性值不得為空白!";
inline constexpr const char* kDebugNotClosedLine = "DEBUG:!Is_runtime_data_close";

// One of the 37 site keys of a section, in the order they are read.
struct SiteKey {
    const char* name;
    SiteKeyKind kind;
    const char* defaultValue;   // the value an absent key gives, as text
    std::string plugin::*text;  // the member; nullptr for the integer and the boolean
    bool required;              // a required pattern (see HasMissingRequiredPattern)
};
extern const std::array<SiteKey, 37> kSiteKeys;
// The optional key beside the 37 (see plugin::XuiteBaseAddress).
inline constexpr const char* kXuiteBaseAddressKey = "XuiteBaseAddress";
// The keys of today's sites (SectionExtras), in order.
extern const std::array<ExtraKey, 15> kExtraKeys;
// Whether a literal key of today's sites is set to its word (ExtraKey::word).
bool SwitchedOn(const SectionExtras& extras, std::string SectionExtras::*literal);

// The member of a site key as text: Cookie_method in decimal, Pwd_Store_post as "1" or "0".
std::string SiteKeyValue(const plugin& profile, const SiteKey& key);

// The 33 text members that take part in placeholder substitution: the texts of kSiteKeys, in its
// order.
extern const std::array<std::string plugin::*, 33> kSubstitutableMembers;

// Reads the 37 keys of a section with their defaults ("%spc%" not yet replaced), the optional
// XuiteBaseAddress (empty when absent) and the keys of today's sites (kExtraKeys).
plugin ReadProfileSection(const ProfileFile& ini, std::string_view section);

// True when a required pattern (re_page, re_book, re_title, re_pics, re_title_sub, re_page_sub,
// re_imgDl_title) is the empty text.
bool HasMissingRequiredPattern(const plugin& profile);

// True when the section posts album passwords (Pwd_Url_post names an address).
bool PostsAlbumPasswords(const plugin& profile);

class TPlugin;

// A private expanded copy of the working profile. Each expand-use-close sequence owns one, so no
// sequence sees values another one substituted. Closing (or destroying) it returns the working
// copy to the closed state.
class RuntimeData {
  public:
    RuntimeData(RuntimeData&& other) noexcept;
    RuntimeData& operator=(RuntimeData&&) = delete;
    RuntimeData(const RuntimeData&) = delete;
    ~RuntimeData();

    const plugin& Profile() const { return profile_; }
    // ReplaceAll on every substitutable member of this copy.
    void ReplaceInProfile(std::string_view placeholder, std::string_view value);
    // ReplaceAll on one member of this copy ("%pwd%" in Pwd_Header_str, "@page@" in
    // Url_imgDl_page_N).
    void ReplaceInMember(std::string plugin::*member, std::string_view placeholder,
                         std::string_view value);
    // Ends the sequence. Safe to call more than once.
    void Close();
    bool IsOpen() const { return owner_ != nullptr; }

  private:
    friend class TPlugin;
    RuntimeData(TPlugin* owner, plugin profile) : owner_(owner), profile_(std::move(profile)) {}

    TPlugin* owner_;
    plugin profile_;
};

// The plugin registry: the template copy of the active site section, the list of site sections
// of "plugin.ini" and the state of the working copy.
class TPlugin {
  public:
    using LogSink = std::function<void(const std::string& big5Line)>;

    // pluginIni: the full path of "plugin.ini" in the program folder.
    explicit TPlugin(std::filesystem::path pluginIni);

    // Reads the section into the template copy ("%spc%" replaced by a blank) and returns its
    // name; "ini" stands for the section that TYPE of MAIN names. A missing file or section
    // gives every default.
    std::string LoadSection(std::string_view name);
    // The same from a reading of "plugin.ini" the caller already holds.
    std::string LoadSection(std::string_view name, const ProfileFile& ini);

    // Fills sectionList with the site sections of "plugin.ini" ("[" n "]" name, n from 0) and
    // returns the names. Names follow the profile reader (ProfileFile::SectionNames: trimmed,
    // one per section name), so LoadSection reads each listed name's own section; MAIN, in any
    // letter case, is skipped. Throws FileError when the file cannot be read.
    std::vector<std::string> ListSections();
    // The same from a reading of "plugin.ini" the caller already holds.
    std::vector<std::string> ListSections(const ProfileFile& ini);

    // n of the sectionList entry whose name equals currentSection exactly, or -1.
    int IndexOfActiveSection(std::string_view currentSection) const;
    int SectionCount() const;
    std::vector<std::string> sectionList() const;

    // Required-pattern check on the (closed) working copy.
    bool MissingRequiredPattern() const;

    // Substitutes account, the current list page number and album into a private copy of the
    // profile. When another sequence is still open and the most recent job has fewer than two
    // threads, the DEBUG line is logged first.
    RuntimeData ExpandRuntimeData(std::string_view account, std::string_view album);
    // Ends a sequence (same as rd.Close()).
    void CloseRuntimeData(RuntimeData& rd) { rd.Close(); }

    // True while no expanded copy is open.
    bool runtimeDataClosed() const;

    plugin TemplateCopy() const;

    // Current list page number (0 at start); set by the album list reader and thumbnail fetcher.
    void SetListPage(int page) { listPage_.store(page); }
    int ListPage() const { return listPage_.load(); }

    // Where the DEBUG line goes (must be safe to call from any thread).
    void SetLogSink(LogSink sink);
    // ThreadsStarted of the most recent download job (1 before the first job).
    void SetThreadsStartedSource(std::function<int()> source);

    const std::filesystem::path& PluginIniPath() const { return pluginIni_; }

  private:
    friend class RuntimeData;
    void Release();

    std::filesystem::path pluginIni_;
    mutable std::mutex mutex_;
    plugin template_;
    std::vector<std::string> sectionList_;
    int openCount_ = 0;
    std::atomic<int> listPage_{0};
    LogSink log_;
    std::function<int()> threadsStarted_;
};

}  // namespace tarvo
