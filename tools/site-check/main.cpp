// tarvo-site-check: shows what a site section of plugin.ini makes of one page, key by key,
// pattern by pattern and line by line, with the program's own readers.
//
// Exit status: 0 the report holds no error, 1 it holds errors (a pattern that does not compile, a
// required pattern left empty, a count that is not a number), 2 the input could not be checked.

#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "sitecheck/SectionCheck.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: tarvo-site-check PLUGIN_INI SECTION ACCOUNT [options] (--file PAGE | --url ADDRESS |\n"
    "                        --fetch first|list|album|pictures)\n"
    "\n"
    "Shows every key of the section as read and as expanded, every pattern with what it takes\n"
    "from each line of the page, and what the album list, album information and picture page\n"
    "readers make of the page. SECTION \"ini\" is the section that TYPE of [MAIN] names.\n"
    "\n"
    "  --album NUMBER     album number put in for %book%\n"
    "  --page N           list page (%page%) and picture page (@page@), from 1; default 1\n"
    "  --file PAGE        the page, saved as a file\n"
    "  --url ADDRESS      the page, fetched from ADDRESS with the section's Referer\n"
    "  --fetch WHICH      the page, fetched from the section's own address: first (Url),\n"
    "                     list (Url_strPage_0 or Url_strPage), album (Url_sub) or pictures\n"
    "                     (Url_imgDl_page_0 or Url_imgDl_page_N)\n"
    "                     With --url and --fetch the page's first three picture addresses\n"
    "                     are fetched too, to see that they give pictures.\n"
    "  --proxy HOST:PORT  fetch through this HTTP proxy\n"
    "  --json             the report as JSON\n"
    "\n"
    "Exit status: 0 no error found, 1 the report names errors, 2 the input could not be checked.\n";

constexpr int kExitErrors = 1;
// The picture addresses of a fetched page that are fetched.
constexpr std::size_t kPicturesFetched = 3;
constexpr int kExitBadInput = 2;

// Words as typed, before any conversion to Big5. Parse guarantees, unless help is set, three
// positional words and exactly one of file, url and fetch, and Run relies on that without checking
// again.
struct Arguments {
    std::vector<std::string> positional;
    std::string album;
    int page = 1;
    // An optional tells an option that was not given from one given empty: "--file=" holds an
    // empty string and still counts as a source.
    std::optional<std::string> file;
    std::optional<std::string> url;
    std::optional<std::string> fetch;
    std::optional<std::string> proxy;
    bool json = false;
    bool help = false;
};

// Not derived from std::exception, so main needs a handler of its own for it; that handler is the
// one that also prints the usage text.
struct UsageError {
    std::string message;
};

// The page --fetch names; nullopt for a word it does not take.
std::optional<tarvo::SectionPage> PageNamed(const std::string& which) {
    if (which == "first")
        return tarvo::SectionPage::First;
    if (which == "list")
        return tarvo::SectionPage::List;
    if (which == "album")
        return tarvo::SectionPage::Album;
    if (which == "pictures")
        return tarvo::SectionPage::Pictures;
    return std::nullopt;
}

// The number must fill the whole text: "3x" stops before the x and is refused, as are "", "0",
// "-1" and a number too large for int.
int ParsePage(const std::string& text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1)
        throw UsageError{"--page needs a whole number from 1, not \"" + text + "\""};
    return value;
}

// Options and positional words may come in any order, and a repeated option keeps its last value.
// Wrong input leaves as a UsageError.
Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            args.help = true;
            continue;
        }
        if (arg == "--json") {
            args.json = true;
            continue;
        }
        // Tests for a leading "--" only, so a word with a single dash other than -h is taken as
        // positional.
        if (arg.rfind("--", 0) != 0) {
            args.positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Splits at the first '=' only, so "--url=a?b=c" gives the name "--url" and the value
        // "a?b=c". Without '=' the next word is the value whatever it looks like: "--file --json"
        // reads a page file named "--json". The ++i keeps that word from being parsed again.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
            value = argv[++i];
        }
        // Checked before the value, so an unknown option at the end of the line is reported as
        // unknown and not as lacking a value. A new option needs its name here and a branch below,
        // where the last else takes whatever is left as --proxy.
        if (name != "--album" && name != "--page" && name != "--file" && name != "--url" &&
            name != "--fetch" && name != "--proxy") {
            throw UsageError{"unknown option " + name};
        }
        if (!value)
            throw UsageError{name + " needs a value"};
        if (name == "--album")
            args.album = *value;
        else if (name == "--page")
            args.page = ParsePage(*value);
        else if (name == "--file")
            args.file = *value;
        else if (name == "--url")
            args.url = *value;
        else if (name == "--fetch")
            args.fetch = *value;
        else
            args.proxy = *value;
    }
    // Help skips the completeness checks, so "--help" works alone; an unknown option or a bad
    // value on the same line has already thrown by now.
    if (args.help)
        return args;
    if (args.positional.size() != 3)
        throw UsageError{"give PLUGIN_INI, SECTION and ACCOUNT"};
    const int sources = (args.file ? 1 : 0) + (args.url ? 1 : 0) + (args.fetch ? 1 : 0);
    if (sources != 1)
        throw UsageError{"give the page with exactly one of --file, --url and --fetch"};
    // Refusing unknown words here is what lets Run dereference PageNamed(*args.fetch) without a
    // test.
    if (args.fetch && !PageNamed(*args.fetch)) {
        throw UsageError{"--fetch takes first, list, album or pictures, not \"" + *args.fetch +
                         "\""};
    }
    return args;
}

// Writes to stderr, so that stdout carries nothing but the report or the help text.
void Fail(const std::string& utf8Message) {
    std::cerr << "tarvo-site-check: " << utf8Message << "\n";
}

int Run(const Arguments& args) {
    using namespace tarvo;
    SectionCheckInput input;
    // Arguments come as UTF-8 from the terminal; the program's texts are Big5.
    input.pluginIni = args.positional[0];
    input.section = Utf8ToBig5Unbounded(args.positional[1]);
    input.account = Utf8ToBig5Unbounded(args.positional[2]);
    input.album = Utf8ToBig5Unbounded(args.album);
    input.page = args.page;

    CurrentProxy proxy;
    WebContext context;
    context.proxy = &proxy;
    if (args.proxy) {
        const std::optional<ProxyValue> value = ParseProxyText(*args.proxy);
        if (!value)
            throw UsageError{"--proxy takes HOST:PORT, not \"" + *args.proxy + "\""};
        proxy.Set(*value);
    }

    if (args.file) {
        const auto bytes = ReadFileBytes(*args.file);
        if (!bytes)
            throw SectionCheckError("cannot read the page file " + *args.file);
        input.pageBytes = *bytes;
        input.pageSource = Utf8ToBig5Unbounded(*args.file);
    } else {
        if (args.fetch) {
            const std::string note = MissingAlbumNote(input, *PageNamed(*args.fetch));
            if (!note.empty())
                std::cerr << "tarvo-site-check: " << Big5ToUtf8(note) << "\n";
        }
        FetchedPage page;
        try {
            page = args.url ? FetchAddressForSection(input, Utf8ToBig5Unbounded(*args.url), context)
                            : FetchSectionPage(input, *PageNamed(*args.fetch), context);
        } catch (const HttpError& e) {
            throw SectionCheckError("fetching the page failed: " + std::string(e.what()));
        }
        std::cerr << "tarvo-site-check: fetched " << Big5ToUtf8(page.address) << "\n";
        std::move(page).Into(input);
    }

    SectionReport report = CheckSection(input);
    // A fetched page's first picture addresses are fetched too: do they give pictures?
    if (input.pageFetched)
        AddPictureFetches(report, FetchPictures(report, input, context, kPicturesFetched));
    std::cout << (args.json ? RenderSectionReportJson(report) : RenderSectionReportText(report));
    std::cout.flush();
    return report.HasErrors() ? kExitErrors : 0;
}

}  // namespace

// Maps each outcome to an exit status. Only a UsageError repeats the usage text; other failures
// print just their message.
int main(int argc, char** argv) {
    try {
        const Arguments args = Parse(argc, argv);
        if (args.help) {
            std::cout << kUsage;
            return 0;
        }
        return Run(args);
    } catch (const UsageError& e) {
        // Passed on unconverted: these messages are built from the command line's own UTF-8 words.
        Fail(e.message);
        std::cerr << kUsage;
        return kExitBadInput;
    } catch (const tarvo::SectionCheckError& e) {
        Fail(tarvo::Big5ToUtf8(e.what()));
        return kExitBadInput;
    } catch (const std::exception& e) {
        Fail(tarvo::Big5ToUtf8(e.what()));
        return kExitBadInput;
    }
}
