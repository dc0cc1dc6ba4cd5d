// tarvo-get: the window's album list read, download and batch queue, unattended, from a command
// line. It runs on the same program state as the window (its start folder, settings, history,
// queue file and lock), so both can be used on one start folder, one after the other.

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/DownloadBatch.h"
#include "base/FileIO.h"
#include "base/FolderLock.h"
#include "base/RuntimeFolder.h"
#include "base/TextDecoding.h"
#include "download/DownThread.h"
#include "download/JobSetUp.h"
#include "download/Naming.h"
#include "plugin/Placeholders.h"
#include "plugin/ProfileFile.h"
#include "plugin/SectionAddress.h"
#include "tools/get/JsonLine.h"
#include "web/AlbumList.h"
#include "web/AlbumListReader.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "tarvo-get [options] ACCOUNT|ALBUM-ADDRESS...\n"
    "  -s, --section NAME   site section of plugin.ini (default: [MAIN] TYPE; an album address "
    "picks its\n"
    "                       section as pasting one into the window does)\n"
    "  -a, --albums LIST    album numbers or identifiers, comma-separated (default: every album "
    "of the account)\n"
    "  -n, --new            only albums not yet marked downloaded (history.kx)\n"
    "  -d, --folder DIR     save folder (default: Tarvo.ini's file_save_to; none set: error)\n"
    "  -t, --threads N      1 or 2\n"
    "  -l, --limit KBPS     speed limit\n"
    "  -p, --password PWD   album password\n"
    "      --skip-saved     skip pictures already saved\n"
    "      --retries N\n"
    "      --list           print the account's albums (number, picture count, title, "
    "downloaded mark) and end\n"
    "      --json           one JSON object per line instead of text: album start and end, "
    "picture saved,\n"
    "                       skipped or failed (with the reason), and a last summary line\n"
    "\n"
    "A password given with -p can be seen by the other users of this computer (in the process\n"
    "list); give it in the environment variable TARVO_PASSWORD instead. It is never written to\n"
    "disk: a run that goes on with a stopped batch needs it again.\n"
    "\n"
    "Exit status: 0 every picture saved or skipped; 1 some picture or album failed (or the run\n"
    "was stopped); 2 bad arguments, an unknown section or no save folder; 3 another Tarvo holds\n"
    "the start folder.\n";

// These numbers are promised to callers in the usage text above, so the two must be changed
// together. Success is a plain 0.
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitFolderHeld = 3;
// Set by SIGINT or SIGTERM: the run stops as the window's cancel does, keeping the queue file.
std::atomic<bool> g_stopAsked{false};

// What the window's album box holds at start, for the list read's "%book%".
constexpr const char* kAlbumBoxAtStart = "1";

// Not derived from std::exception, so the handlers for that type inside Run let it pass up to
// main, which prints the message and ends with status 2.
struct UsageError {
    std::string message;
};

// The optional fields keep "not given" apart from a given value: without retries the settings' own
// count holds, and an empty password given with -p still keeps the environment's one out.
struct Options {
    std::optional<std::string> section;
    std::vector<std::string> albums;
    bool onlyNew = false;
    std::optional<std::string> folder;
    int threads = 2;
    int limit = 0;
    std::optional<std::string> password;
    bool skipSaved = false;
    std::optional<int> retries;
    bool list = false;
    bool json = false;
    bool help = false;
    std::vector<std::string> targets;
};

// Takes the whole text or nothing: from_chars stops at the first character that does not fit, so
// "12x" leaves the end pointer short, and leading spaces or a plus sign are refused too. A number
// beyond int comes back as an error code.
int WholeNumber(const std::string& option, const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        throw UsageError{option + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\""};
    }
    return value;
}

// Cuts at commas and trims spaces alone: "3, 5" gives "3" and "5". An empty item is an error and
// not skipped, so "3,,5", "3," and an empty list all throw.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (item.empty())
            throw UsageError{"--albums has an empty item in \"" + text + "\""};
        items.push_back(std::move(item));
        if (comma == std::string::npos)
            return items;
        from = comma + 1;
    }
}

// Reads the arguments once from left to right. A repeated option replaces its earlier value,
// except --albums, whose lists add up. Nothing outside the options and the environment is looked
// at, so whether a section or album exists is settled later in Run.
Options Parse(int argc, char** argv) {
    Options o;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument and a lone "-" count as targets, as does everything after "--", which
        // lets an account start with a dash.
        if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
            o.targets.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only long options may carry their value after "=", and the first one cuts:
        // "--folder=a=b" gives the folder "a=b". Whether the option takes a value at all is found
        // out by value() or noValue().
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                inlineValue = arg.substr(eq + 1);
            }
        }
        const auto flag = [&](const char* shortName, const char* longName) {
            return (shortName && name == shortName) || name == longName;
        };
        // Takes the next argument whatever it looks like and moves the loop's index past it, so it
        // may be called just once per option. "--retries -1" therefore reaches WholeNumber, which
        // refuses it by the range.
        const auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError{name + " needs a value"};
            return argv[++i];
        };
        const auto noValue = [&] {
            if (inlineValue)
                throw UsageError{name + " takes no value"};
        };
        if (flag("-h", "--help")) {
            noValue();
            o.help = true;
        } else if (flag("-s", "--section")) {
            o.section = value();
            if (o.section->empty())
                throw UsageError{"--section needs a name"};
        } else if (flag("-a", "--albums")) {
            for (std::string& album : SplitList(value()))
                o.albums.push_back(std::move(album));
        } else if (flag("-n", "--new")) {
            noValue();
            o.onlyNew = true;
        } else if (flag("-d", "--folder")) {
            o.folder = value();
            if (o.folder->empty())
                throw UsageError{"--folder needs a folder"};
        } else if (flag("-t", "--threads")) {
            o.threads = WholeNumber("--threads", value(), 1, 2);
        } else if (flag("-l", "--limit")) {
            o.limit = WholeNumber("--limit", value(), 0, 1000000);
        } else if (flag("-p", "--password")) {
            o.password = value();
        } else if (flag(nullptr, "--skip-saved")) {
            noValue();
            o.skipSaved = true;
        } else if (flag(nullptr, "--retries")) {
            o.retries = WholeNumber("--retries", value(), 0, tarvo::AppSettings::kMostRetries);
        } else if (flag(nullptr, "--list")) {
            noValue();
            o.list = true;
        } else if (flag(nullptr, "--json")) {
            noValue();
            o.json = true;
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    // Help needs no target, so it returns before that check; a bad option elsewhere on the line
    // has already thrown by then.
    if (o.help)
        return o;
    if (o.targets.empty())
        throw UsageError{"give an account or an album address"};
    // The environment stands in only when -p is absent, so an explicit password wins.
    if (!o.password) {
        if (const char* env = std::getenv("TARVO_PASSWORD"))
            o.password = env;
    }
    return o;
}

// ---- output ---------------------------------------------------------------------------------

std::string Utf8(std::string_view big5) {
    // Most texts (addresses, accounts, album numbers) are ASCII, the same in both.
    for (const char c : big5) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return tarvo::Big5ToUtf8(big5);
    }
    return std::string(big5);
}

std::string MegaBytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

// Hours appear only from 3600 seconds up: 125 gives "2:05", 3725 gives "1:02:05".
std::string Clock(int seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// A line as a terminal is given it: the control characters a site's texts may hold (titles,
// reasons, addresses) would move the cursor, clear the screen or retitle the window, so each C0
// control but the tab, DEL and each C1 control is shown as U+FFFD.
std::string Shown(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // In UTF-8 a C1 control is the byte C2 followed by 80 to 9F. Both bytes are replaced by
        // one U+FFFD, hence the extra step over the second; C2 with a higher byte, such as a
        // no-break space, is passed on.
        const bool c1 = b == 0xC2 && i + 1 < utf8.size() &&
                        static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
        if ((b < 0x20 && b != '\t') || b == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            if (c1)
                ++i;
            continue;
        }
        out += static_cast<char>(b);
    }
    return out;
}

// Everything the program says on standard output: text lines (with a progress line kept at the
// bottom on a terminal) or JSON lines. Called from the main thread and the download threads.
class Output {
  public:
    // The progress line needs a terminal and text mode; in JSON mode it would break the rule that
    // each line is one object.
    Output(bool json, bool terminal) : json_(json), bar_(terminal && !json) {}
    bool WritesJson() const { return json_; }

    // A text line (without its line end), ignored in JSON mode.
    void Say(const std::string& line) {
        if (json_)
            return;
        // The lock covers erasing, writing and redrawing together, so a download thread's line
        // cannot land inside the progress line or another text. DrawBar flushes at the end even
        // when there is no bar.
        std::lock_guard lock(mutex_);
        ClearBar();
        std::fputs(Shown(line).c_str(), stdout);
        std::fputc('\n', stdout);
        DrawBar();
    }
    // Written whole; the lines of the pictures reach the reader at the main thread's next look
    // (Flush), the others at once.
    void Json(const tarvo::get::JsonLine& line, bool flush = true) {
        if (!json_)
            return;
        std::lock_guard lock(mutex_);
        std::fputs(line.Line().c_str(), stdout);
        if (flush)
            std::fflush(stdout);
    }
    void Flush() {
        std::lock_guard lock(mutex_);
        std::fflush(stdout);
    }
    // The progress line of a terminal (empty: none).
    void Bar(const std::string& text) {
        if (!bar_)
            return;
        std::lock_guard lock(mutex_);
        // Must come before barText_ changes: ClearBar looks at the old text to know whether there
        // is a line to erase, and an empty new text would leave the old bar standing.
        ClearBar();
        barText_ = text;
        DrawBar();
    }

  private:
    // ClearBar and DrawBar expect the caller to hold mutex_. The sequence returns to the start of
    // the line and erases to its end, so a bar that wraps to a second line is not erased whole.
    void ClearBar() {
        if (bar_ && !barText_.empty())
            std::fputs("\r\033[K", stdout);
    }
    void DrawBar() {
        if (bar_ && !barText_.empty())
            std::fputs(barText_.c_str(), stdout);
        std::fflush(stdout);
    }

    const bool json_;
    const bool bar_;
    std::mutex mutex_;
    std::string barText_;
};

// Goes to standard error, which keeps messages out of the JSON lines on standard output.
void Warn(const std::string& utf8) {
    std::fprintf(stderr, "tarvo-get: %s\n", Shown(utf8).c_str());
    std::fflush(stderr);
}

// ---- the download threads' side -------------------------------------------------------------

// Totals of the whole run.
struct Totals {
    // PictureEnded adds to these from the download threads while the main thread reads them for
    // the progress line, hence the atomics. The four are separate, so one reading may catch a
    // picture's bytes before its count.
    std::atomic<int> saved{0};
    std::atomic<int> skipped{0};
    std::atomic<int> failed{0};
    std::atomic<long long> bytes{0};
};

// The settings the threads read and the reports they make: the pictures go to the output, the
// completion of a job is handed to the main thread, which runs it while the last thread waits.
class GetEnvironment final : public tarvo::WindowlessEnvironment {
  public:
    // Keeps references to the live settings, the output and the totals, so all three must outlive
    // it; Download makes it as a local and detaches the downloads before it goes.
    GetEnvironment(const tarvo::LiveSettings& live, Output& out, Totals& totals, int limit,
                   std::optional<int> retries, bool skipSaved)
        : live_(live),
          out_(out),
          totals_(totals),
          limit_(limit),
          retries_(retries),
          skipSaved_(skipSaved) {}

    int SpeedLimit() override { return limit_; }
    int SelectedThread() override { return 1; }
    bool UseSaveImg() override { return true; }
    int FileNameFormat() override { return live_.FileNameFormat(); }
    bool UseGetWretchOrgPic() override { return live_.UseGetWretchOrgPic(); }
    // A --retries given replaces the settings' count, while --skip-saved can only switch skipping
    // on: without it the settings still decide.
    int RetryCount() override { return retries_.value_or(live_.RetryCount()); }
    bool SkipSavedPictures() override { return skipSaved_ || live_.SkipSavedPictures(); }

    void Progress(tarvo::JobProgress progress) override {
        std::lock_guard lock(mutex_);
        progress_ = progress;
    }

    void PictureEnded(const tarvo::PictureEnd& end) override {
        using Kind = tarvo::PictureEnd::Kind;
        std::string account, album;
        {
            // The album's names are copied under the lock and the lines written after it is
            // released, so slow output does not hold up the progress reports or the main thread's
            // WaitEvent.
            std::lock_guard lock(mutex_);
            account = account_;
            album = album_;
            albumBytes_ += static_cast<long long>(end.bytes);
        }
        totals_.bytes += static_cast<long long>(end.bytes);
        const char* status = end.kind == Kind::Saved     ? "saved"
                             : end.kind == Kind::Skipped ? "skipped"
                                                         : "failed";
        (end.kind == Kind::Saved     ? totals_.saved
         : end.kind == Kind::Skipped ? totals_.skipped
                                     : totals_.failed) += 1;
        // In text mode just the failures get a line of their own; saved and skipped pictures show
        // in the progress line and in the album's end line.
        if (!out_.WritesJson()) {
            if (end.kind == Kind::Failed)
                out_.Say("  failed: " + Utf8(end.address) + ": " + Utf8(end.reason));
            return;
        }
        tarvo::get::JsonLine line("picture");
        line.Text("status", status)
            .Text("account", Utf8(account))
            .Text("album", Utf8(album))
            .Number("thread", end.threadNo)
            .Number("number", end.number)
            .Text("address", Utf8(end.address));
        if (!end.file.empty())
            line.Text("file", Utf8(end.file));
        if (end.kind != Kind::Skipped)
            line.Number("bytes", static_cast<std::int64_t>(end.bytes));
        if (end.kind == Kind::Failed)
            line.Text("reason", Utf8(end.reason));
        // Not flushed here, which saves a system call per picture; the main loop flushes at its
        // next look, at most about 250 ms later while it waits.
        out_.Json(line, false);
    }

    // The album the next job downloads (main thread, before its threads start).
    void BeginAlbum(const std::string& account, const std::string& album) {
        std::lock_guard lock(mutex_);
        account_ = account;
        album_ = album;
        albumBytes_ = 0;
        progress_ = {};
    }
    tarvo::JobProgress AlbumProgress() {
        std::lock_guard lock(mutex_);
        return progress_;
    }
    long long AlbumBytes() {
        std::lock_guard lock(mutex_);
        return albumBytes_;
    }

    // ---- the completion hand-over ----
    void CompleteJob() override {
        // The hand-over has two flags. The last download thread sets completionAsked_ and sleeps,
        // WaitEvent clears it and returns Completion, the main thread does its work and calls
        // CompletionDone, and this thread wakes and clears completionDone_ for the next album.
        // Each Completion must be answered by CompletionDone, or this thread sleeps for good and
        // the job cannot end.
        std::unique_lock lock(mutex_);
        completionAsked_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return completionDone_; });
        completionDone_ = false;
    }
    enum class Event { None, Stop, Completion };
    // Waits up to `wait` for a stop asked for (reported once) or a completion to run.
    Event WaitEvent(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        // The signal watcher sets g_stopAsked without notifying wake_, so a stop may be seen only
        // when the wait runs out; the caller's interval bounds that delay. A completion does
        // notify and ends the wait at once.
        wake_.wait_for(lock, wait, [this] {
            return completionAsked_ || (g_stopAsked.load() && !stopReported_);
        });
        // A stop goes before a completion when both are there; completionAsked_ stays set and the
        // next call returns it. Without stopReported_ every later call would return Stop at once,
        // and the completion would never be reached.
        if (g_stopAsked.load() && !stopReported_) {
            stopReported_ = true;
            return Event::Stop;
        }
        if (completionAsked_) {
            completionAsked_ = false;
            return Event::Completion;
        }
        return Event::None;
    }
    // The completion has run: the last thread goes on.
    void CompletionDone() {
        std::lock_guard lock(mutex_);
        completionDone_ = true;
        wake_.notify_all();
    }

  private:
    const tarvo::LiveSettings& live_;
    Output& out_;
    Totals& totals_;
    const int limit_;
    const std::optional<int> retries_;
    const bool skipSaved_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string account_;
    std::string album_;
    long long albumBytes_ = 0;
    tarvo::JobProgress progress_;
    bool completionAsked_ = false;
    bool completionDone_ = false;
    bool stopReported_ = false;
};

// SIGINT and SIGTERM, taken by a thread of their own (blocked in every other thread).
class SignalWatcher {
  public:
    // Waits with sigtimedwait, which needs the signals blocked in every thread; main does that
    // before the first thread starts. The callback therefore runs on an ordinary thread, not in a
    // signal handler, and may run again for each further signal. The tick of 200 ms makes the loop
    // look at done_ even when no signal comes.
    explicit SignalWatcher(const sigset_t& signals, std::function<void()> onSignal)
        : signals_(signals), thread_([this, onSignal = std::move(onSignal)] {
              const timespec tick{0, 200'000'000};
              while (!done_.load()) {
                  if (sigtimedwait(&signals_, nullptr, &tick) > 0 && !done_.load())
                      onSignal();
              }
          }) {}
    // The watcher is woken by a signal of its own, which it then takes for its end.
    ~SignalWatcher() {
        // The order counts: with done_ set first, the woken thread sees it and does not take this
        // signal for a user's stop. The signal goes to the watcher thread alone, and the join
        // keeps the members alive until it has left.
        done_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

  private:
    // thread_ has to stay the last member: members are built in this order, and the thread uses
    // signals_ and done_ as soon as it starts.
    sigset_t signals_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// ---- the run --------------------------------------------------------------------------------

bool IsAddress(const std::string& target) {
    return target.find("://") != std::string::npos;
}

// An account as the engine may use it in addresses and folder names.
bool UsableAccount(const std::string& account) {
    // The names "." and ".." and both kinds of slash would lead out of the account's own folder.
    if (account.empty() || account == "." || account == "..")
        return false;
    // Read as unsigned, because bytes from 0x80 up would be negative as plain char and be refused
    // as control characters.
    for (const unsigned char c : account) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

// An album as the window's album box takes it: digits, or a slug for a section of slugs.
bool UsableAlbum(const std::string& album, bool slugs) {
    // Digits always pass; letters, "_", "." and "-" pass only with slugs, so "kyoto_autumn" is an
    // album in one section and an error in another.
    if (album.empty())
        return false;
    for (const char c : album) {
        const bool digit = c >= '0' && c <= '9';
        const bool slug =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '-';
        if (!digit && !(slugs && slug))
            return false;
    }
    return true;
}

// Carries one command through: Main picks the section, then either prints the lists or gathers the
// wanted albums and downloads them, and at the end saves the lists that were read. It works on the
// main thread and holds references to options, state and output that main owns. Wrong use is
// thrown as UsageError; failures of a site or an album are noted and end in status 1.
class Run {
  public:
    Run(const Options& o, tarvo::AppState& state, Output& out) : o_(o), state_(state), out_(out) {}

    int Main();

  private:
    void ChooseSection();
    void SwitchSection(const std::string& name);
    std::vector<tarvo::QueueRow> WantedAlbums();
    // The account's albums from the site (also into the album list cache); nullopt when the
    // read failed.
    std::optional<std::vector<tarvo::AlbumEntry>> ReadList(const std::string& account);
    int List();
    int Download(std::vector<tarvo::QueueRow> wanted);
    void AlbumEndLines(int position, int size, const tarvo::AlbumEndReport& report, double seconds,
                       long long bytes);
    // The progress line of a terminal while an album downloads: its pictures so far, its rate and
    // time left, and the run's totals.
    std::string BarText(int position, int size, const tarvo::JobProgress& p, long long ms,
                        double bytes) const;
    void Summary(int albums, int albumsFailed, bool stopped, int status);
    void SaveLists();
    // A --retries given stands for the settings' RetryCount in the run's page reads.
    void OwnRetries(tarvo::WebContext& context) const {
        if (o_.retries)
            context.retryCount = *o_.retries;
    }
    tarvo::WebContext ReadContext() {
        tarvo::WebContext context = state_.ReadContext(nullptr);
        OwnRetries(context);
        return context;
    }

    const Options& o_;
    tarvo::AppState& state_;
    Output& out_;
    // Set once a list was read to its end; SaveLists writes nothing without it.
    bool listsChanged_ = false;
    // Remembers an account whose list could not be read, so that the run ends with status 1 even
    // if the other accounts' albums all succeed.
    bool listFailed_ = false;
    Totals totals_;
};

void Run::SwitchSection(const std::string& name) {
    if (tarvo::SameProfileName(name, state_.CurrentSection()))
        return;
    state_.SwitchSection(name);
}

void Run::ChooseSection() {
    const std::vector<std::string>& names = state_.SectionNames();
    // Gives back the spelling plugin.ini uses, which may differ from what was typed and still be
    // the same name by SameProfileName.
    const auto listed = [&names](const std::string& name) -> std::optional<std::string> {
        for (const std::string& n : names) {
            if (tarvo::SameProfileName(n, name))
                return n;
        }
        return std::nullopt;
    };
    // A section given by name settles the matter: the addresses are not looked at here, and one
    // that does not fit it is refused later in WantedAlbums.
    if (o_.section) {
        const std::optional<std::string> name = listed(tarvo::Utf8ToBig5Unbounded(*o_.section));
        if (!name)
            throw UsageError{"plugin.ini has no section " + *o_.section};
        SwitchSection(*name);
        return;
    }
    if (!listed(state_.CurrentSection()))
        throw UsageError{"plugin.ini names no section of its own in [MAIN] TYPE"};
    // An album address picks the section that knows it, as a pasted one does in the window.
    std::optional<std::string> picked;
    // Each address is tried against the section current at that moment, so after a switch the
    // later ones meet the new section first. An address known before the switch is not tried again
    // here; WantedAlbums parses them all once more under the final section and refuses what no
    // longer matches.
    for (const std::string& target : o_.targets) {
        if (!IsAddress(target))
            continue;
        const std::string address = tarvo::Utf8ToBig5Unbounded(target);
        bool known = false;
        try {
            // An exception from the parse counts as "not known", so the search through the other
            // sections still gets its turn.
            known = tarvo::ParseAlbumAddressText(state_.Plugin().TemplateCopy(), address).matched;
        } catch (const std::exception&) {
        }
        if (known)
            continue;
        const tarvo::ProfileFile ini = tarvo::ProfileFile::Load(state_.Plugin().PluginIniPath());
        const std::optional<tarvo::AddressSection> found =
            tarvo::FindAddressSection(ini, names, address, state_.CurrentSection());
        if (!found || found->key != "Url_sub")
            throw UsageError{"no section of plugin.ini knows the album address " + target};
        // All albums of a run go through one section, so a second address that would need another
        // one ends the run before anything is read.
        if (picked && !tarvo::SameProfileName(*picked, found->section))
            throw UsageError{"the album addresses belong to more than one section"};
        picked = found->section;
        SwitchSection(found->section);
    }
}

std::optional<std::vector<tarvo::AlbumEntry>> Run::ReadList(const std::string& account) {
    // Emptied first, since the callback appends the rows as they come in: what is returned at the
    // end must be this account's albums alone, without those of the account before it.
    state_.Albums().Clear();
    const std::string historyLine = state_.History().AlbumLine(account);
    tarvo::ListReadOutcome outcome;
    try {
        outcome =
            tarvo::ReadAlbumList(state_.Plugin(), account, kAlbumBoxAtStart, historyLine,
                                 ReadContext(), [this](int, std::vector<tarvo::AlbumEntry> rows) {
                                     state_.Albums().Append(std::move(rows));
                                 });
    } catch (const std::exception& e) {
        Warn("the album list of " + Utf8(account) + " could not be read: " + Utf8(e.what()));
        return std::nullopt;
    }
    // A read that did not complete gives nullopt without a message of its own; the callers then
    // count the account as failed.
    if (!outcome.completed)
        return std::nullopt;
    const tarvo::ListReadEnd end = tarvo::EndListRead(state_, account, outcome);
    if (end.failed) {
        Warn(Utf8(account) + ": " + Utf8(end.line));
        return std::nullopt;
    }
    // Reached only after a read that ended well, so a failed one does not by itself cause the list
    // files to be written.
    listsChanged_ = true;
    if (end.addToHistoryMenu)
        state_.AddAccountToHistoryMenu(account);
    return state_.Albums().Rows();
}

int Run::List() {
    int status = 0;
    int albums = 0;
    for (const std::string& target : o_.targets) {
        if (IsAddress(target))
            throw UsageError{"--list takes accounts, not album addresses"};
        const std::string account = tarvo::Utf8ToBig5Unbounded(target);
        const std::optional<std::vector<tarvo::AlbumEntry>> rows = ReadList(account);
        // One unreadable account does not end the listing: the others are still printed, and the
        // status stays 1.
        if (!rows) {
            status = kExitFailed;
            continue;
        }
        const std::string history = state_.History().AlbumLine(account);
        for (const tarvo::AlbumEntry& row : *rows) {
            const bool downloaded = tarvo::AlbumLineHasAlbum(history, row.number);
            ++albums;
            // Both forms are always built, and Output drops the one that does not belong to its
            // mode.
            out_.Json(tarvo::get::JsonLine("album")
                          .Text("account", target)
                          .Text("number", Utf8(row.number))
                          .Text("pictures", Utf8(row.pics))
                          .Text("title", Utf8(row.title))
                          .Bool("downloaded", downloaded));
            char count[16];
            // Aligns the count to the right in five columns; the buffer holds 15 characters, and
            // snprintf cuts a longer text from the site instead of writing past it.
            std::snprintf(count, sizeof count, "%5s", Utf8(row.pics).c_str());
            out_.Say(Utf8(row.number) + "\t" + count + "\t" + (downloaded ? "[x] " : "[ ] ") +
                     Utf8(row.title));
        }
    }
    out_.Json(tarvo::get::JsonLine("summary").Number("albums", albums).Number("exit", status));
    return status;
}

// Turns the targets into queue rows in the order given. An address gives one album, an account
// gives the albums of --albums or else its whole list. Duplicates are not dropped here, and each
// row carries the password of the run.
std::vector<tarvo::QueueRow> Run::WantedAlbums() {
    const bool slugs = tarvo::HasSlugAlbums(state_.Plugin().TemplateCopy());
    const std::string password =
        o_.password ? tarvo::Utf8ToBig5Unbounded(*o_.password) : std::string();
    std::vector<tarvo::QueueRow> rows;
    // The account's line of the history, looked up once for all its albums (--new).
    const auto historyOf = [&](const std::string& account) {
        // Without --new the history is not needed, so the lookup is spared and the empty text is
        // never read by add.
        return o_.onlyNew ? state_.History().AlbumLine(account) : std::string();
    };
    const auto add = [&](const std::string& account, const std::string& history,
                         const std::string& album, const std::string& title) {
        // Throws for the whole run, not for one row, and that comes before the first download
        // since the rows are gathered first. It also guards the identifiers that come from a
        // site's list.
        if (!UsableAlbum(album, slugs))
            throw UsageError{"\"" + Utf8(album) + "\" is no album of this section"};
        if (o_.onlyNew && tarvo::AlbumLineHasAlbum(history, album))
            return;
        rows.push_back({album, account, title, password});
    };
    for (const std::string& target : o_.targets) {
        if (IsAddress(target)) {
            const tarvo::ParsedAlbumAddress parsed = tarvo::ParseAlbumAddressText(
                state_.Plugin().TemplateCopy(), tarvo::Utf8ToBig5Unbounded(target));
            if (!parsed.matched || !parsed.setsBoxes || !UsableAccount(parsed.account))
                throw UsageError{"not an album address of this section: " + target};
            add(parsed.account, historyOf(parsed.account), parsed.album, {});
            continue;
        }
        const std::string account = tarvo::Utf8ToBig5Unbounded(target);
        if (!UsableAccount(account))
            throw UsageError{"not an account: \"" + target + "\""};
        // Named albums spare the list read, so their rows have no title here, and whether the site
        // has them shows only at the download. With several accounts the same list applies to
        // each.
        if (!o_.albums.empty()) {
            const std::string history = historyOf(account);
            for (const std::string& album : o_.albums)
                add(account, history, tarvo::Utf8ToBig5Unbounded(album), {});
            continue;
        }
        const std::optional<std::vector<tarvo::AlbumEntry>> list = ReadList(account);
        if (!list) {
            listFailed_ = true;
            continue;
        }
        const std::string history = historyOf(account);
        for (const tarvo::AlbumEntry& row : *list)
            add(account, history, row.number, row.title);
    }
    return rows;
}

// Writes the result of one finished album in the form of the current mode. The words of the result
// are part of the JSON output, so programs that read it depend on them staying the same.
void Run::AlbumEndLines(int position, int size, const tarvo::AlbumEndReport& report, double seconds,
                        long long bytes) {
    const tarvo::DownloadJob& job = state_.Job();
    const char* result = "done";
    switch (report.end.kind) {
        case tarvo::JobEndKind::Done:
            result = "done";
            break;
        case tarvo::JobEndKind::Cancelled:
            result = "stopped";
            break;
        case tarvo::JobEndKind::SomeFailed:
            result = "some-failed";
            break;
        case tarvo::JobEndKind::AllFailed:
            result = "all-failed";
            break;
        case tarvo::JobEndKind::NoPictures:
            result = "no-pictures";
            break;
    }
    const tarvo::JobEnd& e = report.end;
    // Worked out from the other figures: 12 found, 1 failed and 3 skipped give 8 saved. The floor
    // at 0 keeps a negative number out of the output.
    const int saved = std::max(0, e.found - e.failed - e.skipped);
    out_.Json(tarvo::get::JsonLine("album-end")
                  .Text("account", Utf8(job.Account))
                  .Text("album", Utf8(job.AlbumNumber))
                  .Text("result", result)
                  .Number("found", e.found)
                  .Number("saved", saved)
                  .Number("skipped", e.skipped)
                  .Number("failed", e.failed)
                  .Number("bytes", bytes)
                  .Number("milliseconds", static_cast<std::int64_t>(seconds * 1000.0 + 0.5))
                  .Text("text", Utf8(report.text)));
    char figures[200];
    std::snprintf(figures, sizeof figures,
                  "album %d/%d %s: %d found, %d saved, %d skipped, %d failed (%s in %.1f s)",
                  position, size, result, e.found, saved, e.skipped, e.failed,
                  MegaBytes(static_cast<double>(bytes)).c_str(), seconds);
    out_.Say(figures);
}

std::string Run::BarText(int position, int size, const tarvo::JobProgress& p, long long ms,
                         double bytes) const {
    const int width = 20;
    // Whole-number share of the 20 places: 7 of 30 pictures give 140 / 30 = 4 marks and 16 dots. A
    // total of 0 is kept from the division. The sum needs done to lie between 0 and total, since
    // the dots are counted as 20 minus the marks.
    const int filled = p.total > 0 ? p.done * width / p.total : 0;
    const std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    char text[240];
    const std::optional<int> left = tarvo::SecondsLeft(p, ms);
    // The rate is the mean since the album's start: 10 MB in 4000 ms show as 2.5 MB/s, and 0 ms
    // shows 0.0 instead of dividing by zero. With no estimate of the time left a "-" is shown.
    std::snprintf(text, sizeof text,
                  "album %d/%d %s %d/%d pictures %s %.1f MB/s %s left | total %d saved, "
                  "%d skipped, %d failed",
                  position, size, bar.c_str(), p.done, p.total, MegaBytes(bytes).c_str(),
                  ms > 0 ? bytes / (1024.0 * 1024.0) / (static_cast<double>(ms) / 1000) : 0.0,
                  left ? Clock(*left).c_str() : "-", totals_.saved.load(), totals_.skipped.load(),
                  totals_.failed.load());
    return text;
}

// Download calls this on each of its normal ways out, so a reader of the JSON lines can take the
// summary for the end of the run; a UsageError ends without one. The number of albums is that of
// the albums tried, not of those planned.
void Run::Summary(int albums, int albumsFailed, bool stopped, int status) {
    out_.Json(tarvo::get::JsonLine("summary")
                  .Number("albums", albums)
                  .Number("albumsFailed", albumsFailed)
                  .Number("saved", totals_.saved.load())
                  .Number("skipped", totals_.skipped.load())
                  .Number("failed", totals_.failed.load())
                  .Number("bytes", totals_.bytes.load())
                  .Bool("stopped", stopped)
                  .Number("exit", status));
    char line[240];
    std::snprintf(
        line, sizeof line, "%d album%s, %d failed: %d pictures saved, %d skipped, %d failed (%s)%s",
        albums, albums == 1 ? "" : "s", albumsFailed, totals_.saved.load(), totals_.skipped.load(),
        totals_.failed.load(), MegaBytes(static_cast<double>(totals_.bytes.load())).c_str(),
        stopped ? "; stopped, a run with the same arguments goes on" : "");
    out_.Say(line);
}

// Settles the save folder, merges the wanted albums with what an earlier run left, then works
// through the queue one album at a time. The main thread sets up a job, waits for its threads'
// events and runs the completion while the last thread sleeps. The result is the exit status.
int Run::Download(std::vector<tarvo::QueueRow> wanted) {
    // The save folder: the one given, else the settings' own.
    fs::path folder;
    if (o_.folder) {
        std::error_code ec;
        // Made absolute, because the folder goes into the job's settings as text and must not
        // depend on the folder the program was started in.
        folder = fs::absolute(*o_.folder, ec).lexically_normal();
        if (ec)
            throw UsageError{"cannot use the folder " + *o_.folder};
    } else {
        folder = tarvo::PathFromBig5(state_.Settings().file_save_to);
    }
    // A stop during the list reads ends here, before a folder is made or the queue is touched, so
    // an unfinished batch from an earlier run stays as it was.
    if (g_stopAsked.load()) {
        Summary(0, 0, true, kExitFailed);
        return kExitFailed;
    }
    // The settings and the queue file hold the folder in Big5.
    const std::string folderBig5 = tarvo::Utf8ToBig5Unbounded(folder.string());
    // Converts the name back and compares: a character Big5 lacks would come back changed, and the
    // pictures would be saved in a folder of another name.
    if (tarvo::PathFromBig5(folderBig5) != folder)
        throw UsageError{"the folder name has characters Big5 cannot hold: " + folder.string()};
    if (!tarvo::EnsureFolder(folder))
        throw UsageError{"cannot make the folder " + folder.string()};

    // The queue file the last run left: its unfinished albums go first (and alone, when they are
    // the rest of this same batch, whose pictures saved before are then skipped; with --new the
    // albums asked for are all unfinished, and all follow).
    const tarvo::SavedQueueRead read = state_.ReadSavedQueue();
    // Damage is only a warning; the plan is then made from whatever part was read.
    if (read.damaged)
        Warn("the queue file is damaged; it is written anew: " + state_.QueueFilePath().string());
    const tarvo::BatchPlan plan = tarvo::PlanBatch(read.saved, wanted, o_.onlyNew);
    if (plan.goesOn) {
        const std::size_t left = tarvo::AlbumsToGoOn(read.saved).size();
        out_.Say("going on with " + std::to_string(left) + (left == 1 ? " album" : " albums") +
                 " the last run left unfinished");
    }
    // Comes before Append, since the rows carry the password: the state has to know what to hold
    // back before they enter the queue.
    if (o_.password)
        state_.WithholdPasswordFromQueueFile(tarvo::Utf8ToBig5Unbounded(*o_.password));
    state_.Queue().Clear();
    state_.Queue().Append(plan.rows);
    // Happens for instance with --new when every album is already marked. That is a success,
    // unless a list could not be read.
    if (plan.rows.empty()) {
        const int status = listFailed_ ? kExitFailed : 0;
        Summary(0, 0, false, status);
        return status;
    }

    // When the run goes on with an unfinished batch, skipping is switched on even without
    // --skip-saved, so that the pictures saved before are not fetched again.
    GetEnvironment env(state_.Live(), out_, totals_, o_.limit, o_.retries,
                       o_.skipSaved || plan.goesOn);
    state_.AttachDownloads(env, [this](tarvo::WebContext& context) { OwnRetries(context); });
    state_.Job().MostThreads = o_.threads;

    tarvo::JobSetUpContext context = state_.SetUpContext();
    // The original callback is copied first and the new one wraps it: calling context.saveSettings
    // from inside would call itself. The wrapper changes two fields in its own copy of the
    // settings, so the folder of this run does not become the stored one.
    const auto settingsOf = context.saveSettings;
    context.saveSettings = [settingsOf, folderBig5] {
        tarvo::JobSaveSettings s = settingsOf();
        s.savePictures = true;
        s.saveFolder = folderBig5;
        return s;
    };

    const int size = static_cast<int>(plan.rows.size());
    int position = 0;
    int albumsFailed = 0;
    bool stopped = false;
    // One pass for each album at the head of the queue. The loop ends on a stop, on an empty queue
    // or when the completion says that no next album is to start.
    for (;;) {
        if (g_stopAsked.load() || state_.Queue().Empty())
            break;
        ++position;
        const tarvo::QueueRow head = state_.Queue().Head();
        env.BeginAlbum(head.account, head.number);
        tarvo::UnattendedSetUpPort port(state_.Plugin(), ReadContext());
        const tarvo::JobSetUpOutcome outcome = tarvo::SetUpJob(context, port, {});
        if (outcome != tarvo::JobSetUpOutcome::Started) {
            // A stop can also be why the set-up did not start; the album then stays in the queue
            // and is not counted as failed.
            if (g_stopAsked.load()) {
                stopped = true;
                break;
            }
            ++albumsFailed;
            std::string said;
            for (const std::string& line : port.Said()) {
                if (line.rfind("----- ", 0) == 0)
                    continue;  // the batch's own line (BatchLine)
                said += (said.empty() ? "" : " ") + Utf8(line);
            }
            out_.Json(tarvo::get::JsonLine("album-end")
                          .Text("account", Utf8(head.account))
                          .Text("album", Utf8(head.number))
                          .Text("result", "not-started")
                          .Text("text", said));
            out_.Say("album " + std::to_string(position) + "/" + std::to_string(size) + " " +
                     Utf8(head.account) + " " + Utf8(head.number) + " not started: " + said);
            // The batch goes on with the next album; a later run tries this one again.
            state_.Queue().RemoveHead();
            continue;
        }
        // The album's time runs from its threads' start, as the engine's own figures do.
        const auto albumStart = std::chrono::steady_clock::now();
        const tarvo::DownloadJob& job = state_.Job();
        out_.Json(tarvo::get::JsonLine("album-start")
                      .Number("batch", position)
                      .Number("of", size)
                      .Text("account", Utf8(job.Account))
                      .Text("album", Utf8(job.AlbumNumber))
                      .Text("title", Utf8(job.AlbumTitle))
                      .Text("folder", job.TargetFolder.string()));
        out_.Say("album " + std::to_string(position) + "/" + std::to_string(size) + ": " +
                 Utf8(job.Account) + " " + Utf8(job.AlbumNumber) + " \"" + Utf8(job.AlbumTitle) +
                 "\" -> " + job.TargetFolder.string());

        bool terminating = false;
        tarvo::QueueAdvance advance;
        for (;;) {
            const GetEnvironment::Event event = env.WaitEvent(std::chrono::milliseconds(250));
            if (event == GetEnvironment::Event::Stop) {
                terminating = true;
                // This only asks. The wait goes on, since the threads have yet to finish and the
                // last one will still come to CompleteJob; leaving now would let it sleep there
                // with nobody to answer.
                state_.Job().RequestStop();
                continue;
            }
            if (event == GetEnvironment::Event::Completion) {
                // Report and queue step both run while the last download thread waits in
                // CompleteJob; CompletionDone lets it go on only afterwards.
                const tarvo::AlbumEndReport report = tarvo::ReportAlbumEnd(state_);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - albumStart)
                        .count();
                // The flag is read again here, because a signal may have come after the last
                // WaitEvent.
                advance = state_.CompleteQueuedJob(terminating || g_stopAsked.load());
                env.CompletionDone();
                // Takes the progress line away first, or Say would draw it again under the album's
                // end line.
                out_.Bar({});
                AlbumEndLines(position, size, report, seconds, env.AlbumBytes());
                // A cancelled album marks the run as stopped and is not counted as failed; each
                // other end but Done counts, even if some of the pictures were saved.
                if (report.end.kind == tarvo::JobEndKind::Cancelled)
                    stopped = true;
                else if (report.end.kind != tarvo::JobEndKind::Done)
                    ++albumsFailed;
                break;
            }
            // The pictures' JSON lines were written without a flush; this brings them to the
            // reader while the album is still running.
            out_.Flush();
            // The progress line of a terminal.
            const tarvo::JobProgress p = env.AlbumProgress();
            const auto elapsed = std::chrono::steady_clock::now() - albumStart;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
            out_.Bar(BarText(position, size, p, ms, static_cast<double>(env.AlbumBytes())));
        }
        if (stopped || !advance.startNext)
            break;
    }
    // Must come before the function returns, since the attached environment is a local here. After
    // it the flag is read once more for a stop that came between two albums.
    state_.DetachDownloads();
    stopped = stopped || g_stopAsked.load();
    // Status 0 needs all four to hold: no stop, no failed album, no failed picture and no
    // unreadable list.
    const int status =
        stopped || albumsFailed > 0 || totals_.failed.load() > 0 || listFailed_ ? kExitFailed : 0;
    Summary(position, albumsFailed, stopped, status);
    return status;
}

void Run::SaveLists() {
    if (!listsChanged_)
        return;
    // A failure to write is reported but leaves the exit status alone, since the pictures are
    // already saved at this point.
    try {
        state_.SaveAlbumListCacheFile();
        state_.HistoryMenuModel().Save(state_.DataFolder("UI"));
    } catch (const std::exception& e) {
        Warn(Utf8(e.what()));
    }
}

// The section comes first, because the check for required patterns and all later reads depend on
// it. SaveLists runs after a listing and after a download, but not when a UsageError passes
// through.
int Run::Main() {
    ChooseSection();
    if (state_.Plugin().MissingRequiredPattern())
        throw UsageError{"the section " + Utf8(state_.CurrentSection()) +
                         " leaves a required pattern empty"};
    int status = 0;
    if (o_.list) {
        status = List();
    } else {
        // Tested before WantedAlbums, so a missing folder is reported without first reading lists
        // from the site.
        if (!o_.folder && state_.Settings().file_save_to.empty())
            throw UsageError{"no save folder: give one with --folder, or choose one in the window"};
        status = Download(WantedAlbums());
    }
    SaveLists();
    return status;
}

// Asks the kernel's link for the running program, which holds even when argv[0] is a bare name
// found through PATH. Only if that fails is argv[0] taken, relative to the current folder; links
// in the path are resolved at the end.
fs::path ProgramFolder(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        self = fs::absolute(argv0, ec);
    return fs::weakly_canonical(self, ec).parent_path();
}

}  // namespace

// Arguments are read first, so help and usage errors work even while another program holds the
// start folder. Then come the signal mask, the lock, the program state and the watcher, each
// needed by what follows it.
int main(int argc, char** argv) {
    // The pictures pass through buffers of their size, freed and made again for every one: kept
    // by the allocator instead of given back to the system and faulted in anew each time.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    // Buffers below 32 MB now come from the heap and not from a mapping of their own, and the
    // heap's free end is given back only once it exceeds 64 MB.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    Options options;
    try {
        options = Parse(argc, argv);
    } catch (const UsageError& e) {
        // Just the errors of the command line itself print the whole usage text; those thrown
        // later by Run give one line.
        Warn(e.message);
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Blocked before any thread starts, so that only the watcher takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);

    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tarvo::AppFolders folders;
    folders.programFolder = ProgramFolder(argv[0]);
    std::error_code ec;
    folders.startFolder = fs::current_path(ec);
    if (ec) {
        Warn("the current folder cannot be had");
        return kExitFailed;
    }
    // One program per start folder, as the window holds it.
    const tarvo::FolderLock lock(folders.startFolder, tarvo::UserRuntimeFolder());
    if (lock.Refused()) {
        Warn("another Tarvo is running in " + folders.startFolder.string());
        return kExitFolderHeld;
    }
    // Not refused and still not held means that no lock file could be made. The run ends instead
    // of going on without a lock, because the queue file and the history are shared with the
    // window.
    if (lock.GetState() != tarvo::FolderLock::State::Held) {
        Warn("cannot lock " + folders.startFolder.string() +
             ": the lock file can be made neither there nor in the run-time folder of the user");
        return kExitFailed;
    }

    Output out(options.json, isatty(STDOUT_FILENO) == 1);
    try {
        tarvo::AppState state(folders);
        // The sinks are set before anything is loaded, so that messages from the loading steps
        // already reach standard error.
        state.SetSaveLogSink([](const std::string& line) { Warn(Utf8(line)); });
        state.Plugin().SetLogSink([](const std::string& line) { Warn(Utf8(line)); });
        // The window's start-up steps that concern the program state, in its order.
        state.LoadRememberedLists();
        state.CreateWorkingFolders();
        state.RemoveLeftoverTemporaries();
        state.ReadSettings(
            tarvo::UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
        state.LoadCurrentSection();
        state.ListSections();
        state.BuildHistoryMenu();
        state.LoadAlbumListCache();
        // A stop ends a list read or an album page read at its next tick, and the download at
        // the main thread's next look.
        const SignalWatcher watcher(signals, [&state] {
            // The two flags serve different waits: the first ends a page or list read, the second
            // the download loop and its WaitEvent. The watcher is declared after state and so is
            // destroyed and joined before it, which keeps this reference valid.
            state.ReadCancel() = true;
            g_stopAsked = true;
        });
        Run run(options, state, out);
        return run.Main();
    } catch (const UsageError& e) {
        // Reached for errors found after the start, such as an unknown section; by then Run, the
        // watcher and the state have been torn down in that order.
        Warn(e.message);
        return kExitBadArguments;
    } catch (const std::exception& e) {
        Warn(Utf8(e.what()));
        return kExitFailed;
    }
}
