#include "sitecheck/ui/PageReadCommands.h"

#include <QStringList>
#include <atomic>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/CheckText.h"
#include "sitecheck/ui/FetchRow.h"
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

void PageReadCommands::Button1Click() {
    if (!window_.Workbench() || window_.FetchRunning())
        return;
    const QString typed = row_.Address();
    if (typed.isEmpty()) {
        window_.Tell(QStringLiteral("請輸入網址"));
        return;
    }
    // One of the section's own pages is fetched as the program fetches it (its Referer); any
    // other address with the section's Referer.
    const std::optional<SectionPage> own = row_.OwnPage(typed);
    const SectionCheckInput input = window_.Input();
    const std::string address = ToBig5(typed);
    WebContext context = state_.ReadContext(nullptr);
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    const FetchScope running(window_, typed);
    const SectionWorkbench bench = *window_.Workbench();  // the worker reads its own copy
    FetchedPage page;
    try {
        page = RunWhileResponsive([&] {
            return own ? bench.Fetch(input, *own, context)
                       : bench.FetchAddress(input, address, context);
        });
        RequireTextPage(page.bytes);
    } catch (const HttpError& e) {
        window_.Tell(QStringLiteral("讀取失敗：") + Text(e.what()));
        return;
    } catch (const SectionCheckError& e) {
        window_.Tell(QStringLiteral("讀取失敗：") + Text(e.what()));
        return;
    }
    const QString fetched = Text(page.address);
    window_.TakeFetchedPage(std::move(page));
    // The page's first picture addresses are fetched too: do they give pictures?
    const SectionCheckInput checked = window_.Input();
    try {
        window_.SetPictureFetches(RunWhileResponsive(
            [&] { return bench.FetchPictures(bench.Check(checked), checked, context); }));
    } catch (const SectionCheckError&) {
        // The page is checked below and says what is wrong.
    }
    window_.Recheck();
    // The page as the window holds it now (another may have come while the pictures were fetched).
    const SectionCheckInput now = window_.Input();
    QString told = QStringLiteral("已讀取 %1 (%2 bytes)")
                       .arg(fetched)
                       .arg(static_cast<qulonglong>(now.pageBytes.size()));
    // The redirects followed and the cookies sent, values masked.
    for (const std::string& hop : now.redirects)
        told += QStringLiteral("；") + Text(hop);
    if (!now.cookiesSent.empty()) {
        QStringList cookies;
        for (const std::string& cookie : now.cookiesSent)
            cookies << Text(cookie);
        told += QStringLiteral("；送出 cookie：") + cookies.join(QStringLiteral(", "));
    }
    window_.Tell(told);
}

void PageReadCommands::Button2Click() {
    if (!window_.Workbench() || window_.FetchRunning())
        return;
    const std::optional<QString> file =
        prompts_.OpenFile(window_.Window(), QStringLiteral("網頁 (*.htm *.html *.txt *)"));
    if (file)
        LoadPageFile(*file);
}

void PageReadCommands::LoadPageFile(const QString& file) {
    const std::optional<std::string> bytes = ReadFileBytes(QStringToPath(file));
    if (!bytes) {
        window_.Tell(QStringLiteral("無法讀取檔案：") + file);
        return;
    }
    try {
        RequireTextPage(*bytes);
    } catch (const SectionCheckError& e) {
        window_.Tell(file + QStringLiteral("：") + Text(e.what()));
        return;
    }
    SectionCheckInput page;
    page.pageBytes = *bytes;
    page.pageSource = ToBig5(file);
    window_.TakePage(std::move(page));
    window_.Recheck();
    window_.Tell(QStringLiteral("已開啟 %1 (%2 bytes)")
                     .arg(file)
                     .arg(static_cast<qulonglong>(bytes->size())));
}

}  // namespace tarvo
