#include "download/DownThread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "base/TextDecoding.h"
#include "download/Naming.h"
#include "download/SpeedLimit.h"
#include "image/Picture.h"
#include "plugin/PageLines.h"
#include "plugin/Placeholders.h"
#include "plugin/Plugin.h"
#include "web/HttpClient.h"
#include "web/NextPage.h"
#include "web/Retry.h"

namespace tarvo {

namespace {

constexpr long kSendBufferSize = 8192;
constexpr const char* kConnectFailed = "... connect failed.";
constexpr const char* kFileNameError = "#file name error...";
constexpr const char* kJpegError = "#jpeg error...";
constexpr const char* kProcessOk = "process OK!";
constexpr const char* kTooLargeForPreview = "#picture too large for preview...";

// "#partial file kept: <name> (N bytes)".
std::string PartialLine(const std::string& name, std::size_t bytes) {
    return "#partial file kept: " + name + " (" + std::to_string(bytes) + " bytes)";
}

std::string ThreadLine(const char* format, int threadNo) {
    char text[64];
    std::snprintf(text, sizeof text, format, threadNo);
    return text;
}

}  // namespace

// ---- TDownThread --------------------------------------------------------------------------------

struct TDownThread::Walk {
    // The thread's client and the cookie requests it makes beside it pass their connections on
    // to each other. Each thread has a share of its own: libcurl does not support one connection
    // cache used by two threads at once.
    TransferShare share;
    HttpClient client{&share};
    // The thread's context with the share, for the cookie requests.
    WebContext context;
    // The section's request options, for the client and the cookie requests.
    RequestOptions options;
    // The Xuite case is decided on the section's own Url, before "%id%" is replaced.
    bool xuite = false;
    std::optional<RuntimeData> rd;  // expanded once the client is set up
    bool hasPassword = false;
    bool cookieKind = false;
    std::vector<std::string> postFields;
    // Picture phase.
    bool wretch = false;
    WebContext pictureContext;
    std::chrono::milliseconds previewInterval{0};
    std::chrono::steady_clock::time_point lastPreview{};
    // The last good picture that came too soon after a preview to be decoded: shown once the
    // pictures have ended, so the preview ends on the last good picture.
    std::string unshown;

    const plugin& p() const { return rd->Profile(); }
};

TDownThread::TDownThread(DownloadJob& job, TPlugin& plugin, DownloadEnvironment& env,
                         WebContext context, int firstPage, int lastPage, std::string albumId)
    : job_(job), plugin_(plugin), env_(env), context_(std::move(context)) {
    SpeedLimitAtStart = env_.SpeedLimit();
    Figures = std::make_shared<ThreadFigures>();
    FirstPage = firstPage;
    LastPage = lastPage;
    AlbumId = std::move(albumId);
    account_ = job.Account;
    password_ = job.Password;
    folder_ = job.TargetFolder;
    temporaries_ = job.Temporaries;
    pictures_ = job.Pictures;
    if (folder_.empty()) {
        std::error_code ec;
        folder_ = std::filesystem::current_path(ec);
    }
    run_ = job.Run ? job.Run : std::make_shared<JobRun>(1);
    // The reporting context: the proxy and the Xuite address only.
    context_.reporter = nullptr;
    context_.cancel = nullptr;
    // The walk makes its own share (see Walk).
    context_.share = nullptr;
    context_.xuiteBaseAddress = XuiteBaseAddressOf(plugin.TemplateCopy(), context_);
}

TDownThread::~TDownThread() = default;

void TDownThread::Execute() {
    if (FirstPage < 1 || LastPage < 1 || AlbumId.empty())
        return;
    RunWalk();
}

std::unique_lock<std::mutex> TDownThread::Locked() const {
    return std::unique_lock<std::mutex>(run_->DownloadLock);
}

bool TDownThread::StopsTransfer() const {
    return run_->StopRequested.load() && PicturesTotal > 0 && PicturePhase;
}

void TDownThread::OnBegin(std::int64_t expected) {
    const std::uint32_t now = TickCountMs();
    Measurement.Begin(static_cast<double>(expected), now);
    Speed.Begin(now);
}

void TDownThread::OnProgress(HttpClient& client, std::int64_t soFar) {
    bool disconnected = false;
    if (StopsTransfer()) {
        client.Disconnect();
        disconnected = true;
    }
    const double bytes = static_cast<double>(soFar);
    const std::uint32_t now = TickCountMs();
    const ProgressStep step = Measurement.Progress(
        bytes, now, env_.SpeedLimit(), run_->ThreadsStarted, run_->ThreadsFinished.load());
    // The limit holds the transfer by its own measurement; the row and the monitor show the
    // speed of about the last second.
    SpeedKBps = Speed.Progress(bytes, now);
    if (step.sleepSec > 0 && !disconnected) {
        // The transfer waits here. The wait is cut into short slices so that a stop in the
        // picture phase ends it at once instead of after the whole wait.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(step.sleepSec));
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
                break;
            if (StopsTransfer()) {
                client.Disconnect();
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(50)));
        }
    }
    ElapsedSec = step.elapsedSec;
    env_.ThreadRow(ThreadNo, SpeedText(SpeedKBps), 2);
    BytesNow = bytes;
    Figures->Active.store(true);
    if (env_.SelectedThread() == ThreadNo) {
        env_.Monitor(MonitorLines({ThreadNo, BytesNow, Measurement.TotalBytes(), ElapsedSec,
                                   SpeedKBps, PicturesDone, PicturesTotal}));
    }
}

void TDownThread::OnEnd() {
    Measurement.End(TickCountMs());
    env_.ThreadRow(ThreadNo, kIdleSpeedText, 3);
}

void TDownThread::OnTick(HttpClient& client) {
    // The page phase is never cut short; in the picture phase a stalled transfer sees the stop
    // within about a second.
    if (StopsTransfer())
        client.Disconnect();
}

void TDownThread::RunWalk() {
    ThreadNo = FirstPage == 1 ? 1 : 2;
    Figures->threadNo = ThreadNo;
    bool stopped = false;
    try {
        Walk walk;
        walk.context = context_;
        walk.context.share = &walk.share;
        SetUpClient(walk);
        walk.xuite = plugin_.TemplateCopy().Url.find("xuite") != std::string::npos;
        walk.rd.emplace(plugin_.ExpandRuntimeData(account_, AlbumId));
        PostPassword(walk);
        const std::vector<std::string> pages = FetchPages(walk);
        const PageFinds finds = ExtractPictures(walk, pages);
        stopped = !FetchPictures(walk, finds);
        if (!stopped && !walk.unshown.empty()) {
            auto image = DecodePicture(walk.unshown);
            const auto guard = Locked();
            if (image && !run_->StopRequested.load())
                env_.Preview(std::move(image));
        }
    } catch (const std::exception& e) {
        env_.Log(e.what());
    }
    // The client and the expanded profile copy are gone by now.
    EndWalk(stopped);
}

void TDownThread::SetUpClient(Walk& walk) {
    HttpClient& client = walk.client;
    client.SetSendBufferSize(kSendBufferSize);
    client.SetConnectTimeoutMs(kRequestTimeoutMs);
    client.SetReadTimeoutMs(kRequestTimeoutMs);
    client.SetDeadlineMs(context_.requestDeadlineMs);
    client.SetUserAgent(HttpClient::kUserAgent);
    client.SetMaxBodyBytes(context_.pageBodyLimit);
    TransferEvents events;
    events.begin = [this](std::int64_t expected) { OnBegin(expected); };
    events.progress = [this, &client](std::int64_t soFar) { OnProgress(client, soFar); };
    events.end = [this] { OnEnd(); };
    events.tick = [this, &client] { OnTick(client); };
    client.SetEvents(std::move(events));
    walk.options = RequestOptionsOf(plugin_);
    client.Apply(walk.options, [this](const std::string& line) { env_.Log(line); });

    if (ApplyProxy(client, context_, false))
        env_.Status(Big5("使用者透過代理伺服器連線。"));
    env_.Log(ThreadLine("thread %d... start.", ThreadNo));
    env_.ThreadRowAdded(ThreadNo, Figures);
    if (const auto size = StartReceiveBuffer(SpeedLimitAtStart, env_.SpeedLimit(),
                                             run_->ThreadsStarted, run_->ThreadsFinished.load()))
        client.SetReceiveBufferSize(*size);
}

void TDownThread::PostPassword(Walk& walk) {
    const plugin& p = walk.p();
    walk.hasPassword = !password_.empty();
    walk.cookieKind = p.Cookie_method == 0 || p.Cookie_method == 1;
    if (!walk.hasPassword)
        return;
    HttpClient& client = walk.client;
    if (walk.xuite) {
        client.ClearExtraHeaders();
        if (walk.cookieKind) {
            const std::string address = context_.xuiteBaseAddress + account_;
            try {
                client.AddExtraHeader(CaptureCookies(address, address, p.Cookie_method,
                                                     kCookiePattern, walk.context, walk.options));
            } catch (const std::exception& e) {
                env_.Log(e.what());
            }
        }
    }
    client.SetReferer(p.Pwd_Referer_post);
    walk.rd->ReplaceInMember(&plugin::Pwd_Header_str, "%pwd%", password_);
    walk.postFields.push_back(p.Pwd_Header_str);
    try {
        client.Post(p.Pwd_Url_post, walk.postFields);
    } catch (const HttpError& e) {
        env_.Log(e.what());
    }
    if (!p.Pwd_Store_post)
        client.SetReferer(std::string());
}

void TDownThread::PostPage(Walk& walk, const std::string& address, std::string& body) {
    try {
        RunWithRetries(RetryPolicyOf(), [&] {
            body.clear();
            walk.client.Post(address, walk.postFields, body);
        });
    } catch (const HttpError& e) {
        PageFailed(e);
    }
}

void TDownThread::PageFailed(const HttpError& e) {
    env_.Log(e.what());
    ++run_->PagesFailed;
}

std::vector<std::string> TDownThread::FollowPages(Walk& walk) {
    const plugin& p = walk.p();
    std::optional<Pattern> next;
    try {
        next.emplace(p.extras.re_imgDl_page_next);
    } catch (const PatternError& e) {
        // The first page is read all the same.
        env_.Log(e.what());
    }
    // One page after the other: each page's text names the next one.
    std::vector<std::string> bodies;
    PageFollow follow(PicturePageAddress(p, 1));
    for (;;) {
        const std::string address = follow.Address();
        if (follow.Visited() == 1)
            env_.StartButton(false);
        env_.Status(address);
        std::string body;
        if (p.Pwd_Store_post && walk.hasPassword) {
            PostPage(walk, address, body);
        } else {
            ResumingGet get(RetryPolicyOf());
            try {
                while (get.Run(walk.client, address) == ResumingGet::Step::Pause) {
                    if (!WaitUntil(PauseUntil(get)))
                        get.RethrowLast();
                }
            } catch (const HttpError& e) {
                PageFailed(e);
            }
            body = std::move(get.Body());
        }
        bodies.push_back(std::move(body));
        if (!next || run_->StopRequested.load())
            break;
        // The next address is looked for in the lines the patterns see (JSON lines too).
        std::vector<std::string> lines;
        try {
            lines = PageLines(bodies.back(), p, {}, ZeroByte::EndsText);
        } catch (const PatternError&) {
            lines = PageBufferLines(bodies.back());
        }
        const std::string found = NextPageAddress(lines, *next, p.Encode, address);
        if (!follow.Advance(found))
            break;
    }
    if (follow.BoundReached())
        env_.Log(FollowBoundLine());
    return bodies;
}

std::vector<std::string> TDownThread::FetchPages(Walk& walk) {
    PicturePhase = false;
    const bool follow = FollowsNextPages(walk.p().extras.re_imgDl_page_next) && FirstPage == 1;
    std::vector<std::string> bodies = follow ? FollowPages(walk) : FetchPageRange(walk);
    walk.postFields.clear();
    PicturePhase = true;
    env_.Status(std::string());
    return bodies;
}

std::vector<std::string> TDownThread::FetchPageRange(Walk& walk) {
    const plugin& p = walk.p();
    // Every page of the range, whatever happens, into its own body, in page order. A page that must
    // wait out a pause before its next try is put aside while the pages after it are fetched.
    struct Pending {
        std::size_t slot;
        std::string address;
        ResumingGet get;
        std::chrono::steady_clock::time_point due;
    };
    const int count = std::max(0, LastPage - FirstPage + 1);
    std::vector<std::string> bodies(static_cast<std::size_t>(count));
    std::list<Pending> aside;
    // One try of a page put aside or new; false when it waits again.
    const auto tryPage = [&](Pending& page) {
        try {
            if (page.get.Run(walk.client, page.address) == ResumingGet::Step::Done) {
                bodies[page.slot] = std::move(page.get.Body());
                return true;
            }
        } catch (const HttpError& e) {
            bodies[page.slot] = std::move(page.get.Body());
            PageFailed(e);
            return true;
        }
        page.due = PauseUntil(page.get);
        return false;
    };
    // The pages put aside whose pause is over; with `wait`, every one, waiting for each.
    const auto takeUpAside = [&](bool wait) {
        while (!aside.empty()) {
            const auto next =
                std::min_element(aside.begin(), aside.end(),
                                 [](const Pending& x, const Pending& y) { return x.due < y.due; });
            if (next->due > std::chrono::steady_clock::now()) {
                if (!wait)
                    return;
                if (!WaitUntil(next->due)) {
                    // A stop ends the pauses: each page put aside fails with its last failure.
                    for (Pending& page : aside) {
                        bodies[page.slot] = std::move(page.get.Body());
                        try {
                            page.get.RethrowLast();
                        } catch (const HttpError& e) {
                            PageFailed(e);
                        }
                    }
                    aside.clear();
                    return;
                }
            }
            env_.Status(next->address);
            if (tryPage(*next))
                aside.erase(next);
        }
    };
    for (int page = FirstPage; page <= LastPage; ++page) {
        takeUpAside(false);
        const std::string address = PicturePageAddress(p, page);
        if (page == 1)
            env_.StartButton(false);
        env_.Status(address);
        const auto slot = static_cast<std::size_t>(page - FirstPage);
        if (p.Pwd_Store_post && walk.hasPassword) {
            PostPage(walk, address, bodies[slot]);
            continue;
        }
        // A page cut off is taken up where it broke off.
        Pending pending{slot, address, ResumingGet(RetryPolicyOf()), {}};
        if (!tryPage(pending))
            aside.push_back(std::move(pending));
    }
    takeUpAside(true);
    return bodies;
}

PageFinds TDownThread::ExtractPictures(Walk& walk, const std::vector<std::string>& pages) {
    // Over the pages as one text (each page's own lines when the section shapes them).
    PageFinds finds;
    try {
        const std::vector<std::string> lines = PagesLines(
            pages, walk.p(), [this](const std::string& line) { env_.Log(line); },
            ZeroByte::EndsText);
        walk.client.SetReferer(walk.p().Referer_imgDl);
        const PageExtractor extractor(walk.p(), walk.xuite);
        for (const std::string& line : lines)
            extractor.Line(line, finds);
    } catch (const PatternError& e) {
        // A pattern of the section that does not compile: the pictures found so far stay.
        env_.Log(e.what());
    }
    return finds;
}

// A picture between its first request and its end. One that must wait out a pause before its
// next try is put aside, and the thread goes on with the pictures after it meanwhile.
struct TDownThread::Picture {
    Picture(std::size_t index, ResumingGet fetch) : k(index), get(std::move(fetch)) {}
    std::size_t k = 0;
    std::string address;
    std::string title;
    std::string photoId;
    ResumingGet get;
    // Its address is in the log (its first request was made).
    bool asked = false;
    std::chrono::steady_clock::time_point due{};
};

bool TDownThread::FetchPictures(Walk& walk, const PageFinds& finds) {
    walk.wretch = walk.p().Url.find("wretch") != std::string::npos;
    walk.pictureContext = walk.context;
    walk.pictureContext.cancel = &run_->StopRequested;
    walk.previewInterval = std::chrono::milliseconds(env_.PreviewIntervalMs());
    run_->PicturesListed += static_cast<std::int32_t>(finds.addresses.size());
    const std::size_t count = finds.addresses.size();
    const auto ended = [this] {
        ++run_->PicturesEnded;
        env_.Progress(ProgressOf(*run_));
    };
    // In the pictures' order (each keeps its place until it ends). The files are written in the
    // pictures' order: a picture whose name is that of a picture put aside before it waits behind
    // that one (two pictures of one name leave the later one's bytes, as when they come one after
    // the other).
    std::list<Picture> aside;
    const auto nameOf = [this](const Picture& picture) {
        return PictureFileName(env_.FileNameFormat(), account_, AlbumId,
                               static_cast<int>(picture.k), ThreadNo, picture.title,
                               picture.address);
    };
    // The picture aside whose turn comes first: the earliest due of those that wait behind no
    // other picture of their name.
    const auto nextAside = [&] {
        const bool saving = env_.UseSaveImg();
        std::vector<std::string> names;
        auto best = aside.end();
        for (auto it = aside.begin(); it != aside.end(); ++it) {
            std::string name = saving ? nameOf(*it) : std::string();
            const bool behind =
                saving && std::find(names.begin(), names.end(), name) != names.end();
            names.push_back(std::move(name));
            if (!behind && (best == aside.end() || it->due < best->due))
                best = it;
        }
        return best;
    };
    const auto nameWaiting = [&](const Picture& picture) {
        if (!env_.UseSaveImg() || aside.empty())
            return false;
        const std::string name = nameOf(picture);
        return std::any_of(aside.begin(), aside.end(),
                           [&](const Picture& other) { return nameOf(other) == name; });
    };
    std::size_t k = 0;
    for (;;) {
        if (run_->StopRequested.load()) {
            walk.client.Disconnect();
            // The pictures put aside end as failed, as a picture whose pause a stop ends.
            for (Picture& picture : aside) {
                if (!picture.asked)
                    continue;
                PictureFailed(false);
                FinishPicture(walk, picture, picture.get.Body(), true, false);
                ended();
            }
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto waiting = nextAside();
        if (waiting != aside.end() && (waiting->due <= now || k >= count)) {
            if (waiting->due > now && !WaitUntil(waiting->due))
                continue;
            // Tried where it stands: a picture that must wait again keeps its place before the
            // pictures of its name behind it.
            const bool last = k >= count && aside.size() == 1;
            if (TryPicture(walk, *waiting, last)) {
                aside.erase(waiting);
                ended();
            }
            continue;
        }
        if (k >= count)
            return true;
        PicturesTotal = static_cast<std::int32_t>(count);
        std::optional<Picture> picture = BeginPicture(walk, finds, k++);
        if (!picture) {
            ended();
            continue;
        }
        if (nameWaiting(*picture)) {
            picture->due = now;
            aside.push_back(std::move(*picture));
            continue;
        }
        if (TryPicture(walk, *picture, k >= count && aside.empty()))
            ended();
        else
            aside.push_back(std::move(*picture));
    }
}

std::optional<TDownThread::Picture> TDownThread::BeginPicture(Walk& walk, const PageFinds& finds,
                                                              std::size_t k) {
    const plugin& p = walk.p();
    HttpClient& client = walk.client;
    Picture picture(k, ResumingGet(RetryPolicyOf()));
    picture.photoId = finds.addresses.size() >= finds.photoIds.size() && k < finds.photoIds.size()
                          ? finds.photoIds[k]
                          : std::string();
    const std::optional<std::string> address = PictureAddress(p, finds.addresses[k]);
    if (!address)
        return std::nullopt;
    ++run_->PicturesFound;
    picture.address = *address;
    picture.title = k < finds.titles.size() ? finds.titles[k] : std::string();
    if (env_.UseSaveImg() && env_.SkipSavedPictures() && SavedBefore(picture)) {
        // Saved before: done without a request.
        ++run_->PicturesSkipped;
        ++PicturesDone;
        ReportPictureEnd(PictureEnd::Kind::Skipped, picture, {}, {}, 0);
        return std::nullopt;
    }
    if (walk.wretch && env_.UseGetWretchOrgPic()) {
        SetPictureLimits(client);
        const std::string full = FullSizeAddress(*address);
        std::string bytes;
        bool fullSize = false;
        try {
            client.Get(full, bytes);
            fullSize = client.StatusCode() == 200;
        } catch (const std::exception&) {
            // Any failure: the normal address is fetched instead.
        }
        if (fullSize) {
            {
                const auto guard = Locked();
                env_.Log(full);
            }
            FinishPicture(walk, picture, bytes, false, k + 1 >= finds.addresses.size());
            return std::nullopt;
        }
    }
    return picture;
}

bool TDownThread::SavedBefore(const Picture& picture) {
    const int scheme = env_.FileNameFormat();
    const int n = static_cast<int>(picture.k);
    // The picture's format is known only once it is fetched: a file of any format's extension
    // that holds a whole picture counts.
    static const std::vector<std::string_view> jpegOnly{".jpg"};
    for (const std::string_view extension :
         SchemeNamesTheExtension(scheme) ? PictureExtensions() : jpegOnly) {
        if (PictureSaved(folder_,
                         PictureFileName(scheme, account_, AlbumId, n, ThreadNo, picture.title,
                                         picture.address, extension),
                         FallbackFileName(account_, AlbumId, n, ThreadNo, extension), pictures_))
            return true;
    }
    return false;
}

void TDownThread::SetPictureLimits(HttpClient& client) {
    if (const auto size = PictureReceiveBuffer(env_.SpeedLimit(), run_->ThreadsStarted,
                                               run_->ThreadsFinished.load()))
        client.SetReceiveBufferSize(*size);
    client.SetMaxBodyBytes(context_.pictureBodyLimit);
}

bool TDownThread::TryPicture(Walk& walk, Picture& picture, bool last) {
    const plugin& p = walk.p();
    HttpClient& client = walk.client;
    SetPictureLimits(client);
    if (!picture.asked) {
        picture.asked = true;
        const auto guard = Locked();
        env_.Log(picture.address);
    }
    bool failed = false;
    try {
        // The Xuite cookie is asked for again with each request.
        const auto step = picture.get.Run(client, picture.address, [&] {
            if (!walk.xuite)
                return;
            client.ClearExtraHeaders();
            if (walk.cookieKind) {
                const std::string photo = context_.xuiteBaseAddress + account_ + "/" + AlbumId +
                                          "/" + picture.photoId + ".jpg";
                client.AddExtraHeader(CaptureCookies(photo, photo, p.Cookie_method,
                                                     kPictureCookiePattern, walk.pictureContext,
                                                     walk.options));
            }
        });
        if (step == ResumingGet::Step::Pause) {
            picture.due = PauseUntil(picture.get);
            return false;
        }
    } catch (const HttpError& e) {
        // A picture too large to hold, or at an address of a scheme other than http and https,
        // fails like any other and says why.
        const bool sayWhy = dynamic_cast<const BodyLimitError*>(&e) != nullptr ||
                            dynamic_cast<const AddressRefusedError*>(&e) != nullptr;
        PictureFailed(sayWhy, e.what());
        failed = true;
    } catch (const std::exception&) {
        PictureFailed(false);
        failed = true;
    }
    FinishPicture(walk, picture, picture.get.Body(), failed, last);
    return true;
}

void TDownThread::PictureFailed(bool sayWhy, const std::string& why) {
    failure_ = why.empty() ? std::string("connect failed") : why;
    const auto guard = Locked();
    env_.Log(kConnectFailed);
    if (sayWhy)
        env_.Log(why);
    ++run_->PicturesFailed;
}

void TDownThread::FinishPicture(Walk& walk, const Picture& picture, const std::string& buffer,
                                bool failed, bool lastPicture) {
    {
        const auto guard = Locked();
        env_.PictureTitle(picture.title);
    }
    const bool incomplete = failed || run_->StopRequested.load();
    // The picture check (its structure read to its end, nothing decoded) also tells the format,
    // which names the file; what is no whole picture is named by what its first bytes announce.
    const std::optional<PictureInfo> info = incomplete ? std::nullopt : CheckPicture(buffer);
    const std::string_view extension =
        PictureExtension(info ? info->format : SniffPictureFormat(buffer));
    std::string written;
    bool notSaved = false;
    if (env_.UseSaveImg()) {
        // The naming scheme is read when the name is needed (it may change during the job).
        const int n = static_cast<int>(picture.k);
        const std::string name =
            PictureFileName(env_.FileNameFormat(), account_, AlbumId, n, ThreadNo, picture.title,
                            picture.address, extension);
        const std::string fallback = FallbackFileName(account_, AlbumId, n, ThreadNo, extension);
        const SaveResult saved =
            SavePicture(folder_, name, fallback, buffer,
                        // A stop cuts the transfer off, so it is never taken as whole.
                        incomplete ? PictureTransfer::Incomplete
                        : info     ? PictureTransfer::Whole
                                   : PictureTransfer::NoPicture,
                        temporaries_, pictures_);
        notSaved = saved.outcome == SaveOutcome::NotSaved;
        if (saved.outcome == SaveOutcome::Saved)
            written = name;
        else if (saved.outcome == SaveOutcome::SavedAsFallback)
            written = fallback;
        // An empty file is never taken for a picture; one with bytes is named as partial.
        const bool partial = !saved.partialName.empty() && !buffer.empty();
        if (saved.outcome != SaveOutcome::Saved || partial) {
            const auto guard = Locked();
            if (saved.outcome != SaveOutcome::Saved)
                env_.Log(kFileNameError);
            // Neither name could be written: said once more, and the walk goes on.
            if (saved.outcome == SaveOutcome::NotSaved) {
                env_.Log(kFileNameError);
                ++run_->PicturesNotSaved;
            }
            if (partial) {
                ++run_->PicturesPartial;
                env_.Log(PartialLine(saved.partialName, buffer.size()));
            }
        }
    }
    if (!run_->StopRequested.load() && !failed) {
        // Decoded outside the lock (the bytes and the result are this thread's own); the check's
        // report and the preview are made under it. Pictures that come faster than the preview
        // interval are checked but not decoded. A picture that claims more pixels than the
        // decoders take keeps its place as a good picture but gets no preview.
        const bool valid = info.has_value();
        const bool tooLarge = valid && !info->Decodable();
        std::shared_ptr<const DecodedImage> image;
        const auto now = std::chrono::steady_clock::now();
        // A negative interval: no preview is shown, none is decoded.
        if (valid && !tooLarge && walk.previewInterval.count() >= 0) {
            if (lastPicture || now - walk.lastPreview >= walk.previewInterval) {
                image = DecodePicture(buffer);
                if (image)
                    walk.lastPreview = now;
                walk.unshown.clear();
            } else {
                walk.unshown = buffer;
            }
        }
        const auto guard = Locked();
        if (!valid)
            ++run_->PicturesFailed;
        if (!run_->StopRequested.load()) {
            if (!valid)
                env_.Log(kJpegError);
            else if (tooLarge)
                env_.Log(kTooLargeForPreview);
            else if (image)
                env_.Preview(std::move(image));
        }
    }
    ++PicturesDone;
    std::string reason;
    if (run_->StopRequested.load())
        reason = "stopped";
    else if (failed)
        reason = failure_;
    else if (!info)
        reason = "not a picture";
    else if (notSaved)
        reason = "written under neither name";
    const PictureEnd::Kind kind =
        reason.empty() ? PictureEnd::Kind::Saved : PictureEnd::Kind::Failed;
    ReportPictureEnd(kind, picture, std::move(written), std::move(reason), buffer.size());
}

void TDownThread::ReportPictureEnd(PictureEnd::Kind kind, const Picture& picture, std::string file,
                                   std::string reason, std::size_t bytes) {
    PictureEnd end;
    end.kind = kind;
    end.threadNo = ThreadNo;
    end.number = static_cast<int>(picture.k);
    end.address = picture.address;
    end.file = std::move(file);
    end.reason = std::move(reason);
    end.bytes = bytes;
    env_.PictureEnded(end);
}

RetryPolicy TDownThread::RetryPolicyOf() {
    RetryPolicy policy;
    policy.retries = std::max(0, env_.RetryCount());
    policy.stops.push_back(&run_->StopRequested);
    policy.log = [this](const std::string& line) {
        const auto guard = Locked();
        env_.Log(line);
    };
    return policy;
}

std::chrono::steady_clock::time_point TDownThread::PauseUntil(const ResumingGet& get) {
    {
        const auto guard = Locked();
        env_.Log(get.PauseLine());
    }
    return std::chrono::steady_clock::now() + std::chrono::seconds(get.PauseSeconds());
}

bool TDownThread::WaitUntil(std::chrono::steady_clock::time_point due) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = due > now ? std::chrono::duration_cast<std::chrono::milliseconds>(due - now)
                                : std::chrono::milliseconds(0);
    return PauseUnlessStopped(left + std::chrono::milliseconds(1), {&run_->StopRequested});
}

void TDownThread::EndWalk(bool stopped) {
    if (!stopped) {
        const auto guard = Locked();
        env_.Log(ThreadLine("thread %d... process completed.", ThreadNo));
        env_.ThreadRow(ThreadNo, std::string(), 4);
    } else {
        env_.Log(ThreadLine("thread %d... terminated.", ThreadNo));
    }
    bool last = false;
    {
        const auto guard = Locked();
        const int finished = run_->ThreadsFinished.fetch_add(1) + 1;
        env_.IdleTimerOff(ThreadNo);
        last = finished == run_->ThreadsStarted;
    }
    if (!last)
        return;
    env_.Log(kProcessOk);
    env_.StartButton(true);
    // After this the job record belongs to the window again, and to the next job; this thread
    // keeps only its own run.
    job_.Downloading.store(false);
    env_.CompleteJob();
    env_.Monitor(MonitorEndLines());
}

// ---- DownloadThreads ----------------------------------------------------------------------------

DownloadThreads::DownloadThreads(TPlugin& plugin, DownloadEnvironment& env, WebContext context)
    : plugin_(plugin), env_(env), context_(std::move(context)) {}

DownloadThreads::~DownloadThreads() {
    Wait();
}

void DownloadThreads::ReapFinished() {
    std::list<Slot> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = slots_.begin(); it != slots_.end();) {
            const auto next = std::next(it);
            if (it->done.load())
                finished.splice(finished.end(), slots_, it);
            it = next;
        }
    }
    for (Slot& slot : finished)
        slot.runner.join();
}

bool DownloadThreads::StartJob(DownloadJob& job) {
    if (job.PageCount < 1)
        return false;
    ReapFinished();
    const std::vector<PageRange> ranges = job.MostThreads < 2
                                              ? std::vector<PageRange>{{1, job.PageCount}}
                                              : SplitPages(job.PageCount);
    const auto threads = static_cast<std::int32_t>(ranges.size());
    job.Run = std::make_shared<JobRun>(threads);
    job.ThreadsStarted = threads;
    job.Downloading = true;
    for (const PageRange& range : ranges) {
        auto thread = std::make_unique<TDownThread>(job, plugin_, env_, context_, range.firstPage,
                                                    range.lastPage, job.AlbumNumber);
        std::lock_guard lock(mutex_);
        Slot& slot = slots_.emplace_back();
        slot.thread = std::move(thread);
        slot.runner = std::thread([&slot] {
            try {
                slot.thread->Execute();
            } catch (...) {
                // Execute reports its own failures; nothing may end the process from here.
            }
            slot.done.store(true);
        });
    }
    return true;
}

void DownloadThreads::Wait() {
    for (;;) {
        std::list<Slot> taken;
        {
            std::lock_guard lock(mutex_);
            taken.splice(taken.end(), slots_);
        }
        if (taken.empty())
            return;
        for (Slot& slot : taken)
            slot.runner.join();
    }
}

bool DownloadThreads::Idle() const {
    std::lock_guard lock(mutex_);
    return std::all_of(slots_.begin(), slots_.end(),
                       [](const Slot& slot) { return slot.done.load(); });
}

}  // namespace tarvo
