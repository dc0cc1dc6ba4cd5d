// The update check: asks the update site for the newest version, shows its news and offers to
// save the new version's archive in the start folder (it is only saved, never unpacked or run).

#include <QProgressBar>
#include <filesystem>
#include <optional>

#include "app/AppState.h"
#include "app/ui/Commands.h"
#include "app/ui/DownloadPanel.h"
#include "app/ui/LogView.h"
#include "app/ui/Notices.h"
#include "base/FileIO.h"
#include "extras/UpdateCheck.h"
#include "ui/GuiQueue.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "web/HttpClient.h"

namespace tarvo {

namespace {

// An address missing from the settings becomes an empty string.
UpdateAddresses UpdateAddressesOf(const AppSettings& s) {
    UpdateAddresses a;
    a.version = s.UpdateVersionUrl.value_or("");
    a.news = s.UpdateInfoUrl.value_or("");
    a.fallback = s.UpdateBackupUrl.value_or("");
    a.archiveFolder = s.UpdateArchiveUrl.value_or("");
    return a;
}

}  // namespace

void UpdateCommand::Run() {
    // The window stays usable during the check, so the command can be called again before the
    // first run ends; such a call returns at once.
    if (running_)
        return;
    running_ = true;
    // Clears the flag on every way out, including an exception from Check, since a flag left set
    // would block later checks.
    struct EndOfCheck {
        bool& running;
        ~EndOfCheck() { running = false; }
    } endOfCheck{running_};
    Check();
}

// Fetches the version, compares it with the running one and, if it is newer, shows the news and
// offers the archive. An HttpError from the version or news request is not caught here and leaves
// through Run; only the archive and fallback requests handle their own failures.
void UpdateCommand::Check() {
    Notices& notices = p_.notices;
    const UpdateAddresses addresses = UpdateAddressesOf(p_.state.Settings());
    if (!addresses.IsSet()) {
        notices.SetStatusText(QStringLiteral("未設定版本更新網址。"));
        return;
    }
    const WebContext context = p_.ReadContext();
    QProgressBar* progress = notices.Progress();
    // Progress of the archive: the expected byte count of the running request.
    auto expected = std::make_shared<std::int64_t>(0);
    // The callbacks touch neither the widgets nor the count directly but post that work to the GUI
    // queue, which keeps both in one place and in order. The shared pointer keeps the count alive
    // for work that is still queued when Check returns.
    TransferEvents events;
    GuiQueue& gui = p_.gui;
    events.begin = [&gui, &notices, expected](std::int64_t count) {
        gui.Post([&notices, expected, count] {
            *expected = count;
            notices.RestartGaugeCount();
        });
    };
    events.progress = [&gui, progress, expected](std::int64_t soFar) {
        gui.Post([progress, expected, soFar] {
            progress->setValue(ProgressPercent(soFar, *expected, progress->value()));
        });
    };
    // Captures by reference, so it must not outlive this call. The default kind suits the version,
    // news and fallback texts; the archive names its own.
    const auto fetch = [&](const std::string& address, UpdateFileKind kind = UpdateFileKind::Text) {
        return RunWhileResponsive(p_.gui,
                                  [&] { return FetchUpdateFile(address, context, events, kind); });
    };

    const int own = VersionNumber(version_);
    p_.download.MonitorOff();

    notices.StartBusyGauge();
    const std::string newest = VersionTextOf(fetch(addresses.version));
    notices.StopBusyGauge();
    notices.SetStatusText(QStringLiteral("最新版本:") + FromBig5(newest));
    const int newestNumber = VersionNumber(newest);

    if (newestNumber > own) {
        p_.prompts.Message(p_.window, QStringLiteral("提示"), QStringLiteral("找到新版本！！  "));
        p_.download.SetTitle(QStringLiteral("找到新版本."));
        notices.StartBusyGauge();
        const std::string news = fetch(addresses.news);
        p_.log.ReplaceWithText(news);
        notices.StopBusyGauge();
        if (p_.prompts.Ask(p_.window, QStringLiteral("版本更新"),
                           QStringLiteral("是否要下載最新版本？"))) {
            notices.SetStatusText(QStringLiteral("正在下載新版本..."));
            // The version and news requests moved the same bar through the shared events. Without
            // this reset, a 100 left by them could pass for a complete archive below.
            progress->setValue(0);
            progress->show();
            const auto archiveAddress = ArchiveAddress(addresses, newest);
            // An archive that cannot be fetched or cannot be written is a failed download alike.
            std::optional<std::filesystem::path> saved;
            bool failed = false;
            try {
                // Throwing here sends a missing address down the same path as a failed request,
                // including the fallback page.
                if (!archiveAddress)
                    throw HttpError("no archive address", 0);
                const std::string archive = fetch(*archiveAddress, UpdateFileKind::Archive);
                // The archive is written only when the bar shows 100. Below that, saved stays
                // empty and failed stays false, so neither closing message appears.
                if (progress->value() == 100)
                    saved = SaveArchive(p_.state.Folders().startFolder, newest, archive);
            } catch (const HttpError&) {
                failed = true;
            } catch (const FileError&) {
                failed = true;
            }
            if (failed) {
                notices.SetStatusText(QStringLiteral("下載失敗。"));
                if (!addresses.fallback.empty()) {
                    // The fallback page is optional: if it fails too, the log keeps its text and
                    // the failure status stays.
                    try {
                        p_.log.ReplaceWithText(fetch(addresses.fallback));
                    } catch (const HttpError&) {
                    }
                }
            } else if (saved) {
                notices.SetStatusText(QStringLiteral("下載完成。"));
                p_.log.Log(QStringLiteral("新版本已存到：") + PathToQString(*saved));
            }
        }
        // Leaves the last status and the bar visible for a moment before the bar is hidden; this
        // also runs when the offer was declined.
        PauseKeepingPaint(notices.Paced(1000));
        progress->hide();
    } else if (newestNumber == own) {
        p_.prompts.Message(p_.window, QStringLiteral("提示"), QStringLiteral("已是最新版本。  "));
    } else {
        // Reached when the site's version number is lower than the running one.
        p_.prompts.Message(p_.window, QStringLiteral("提示"), QStringLiteral("。。。。"));
    }
}

}  // namespace tarvo
