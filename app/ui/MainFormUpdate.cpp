// The update check: asks the update site for the newest version, shows its news and offers to
// save the new version's archive in the start folder (it is only saved, never unpacked or run).

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>

#include "ui/BlockingCall.h"
#include "base/FileIO.h"
#include "ui/GuiPost.h"
#include "app/ui/MainForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "extras/UpdateCheck.h"
#include "web/RequestSetup.h"

using namespace tarvo;

namespace {

UpdateAddresses UpdateAddressesOf(const AppSettings& s) {
    UpdateAddresses a;
    a.version = s.UpdateVersionUrl.value_or("");
    a.news = s.UpdateInfoUrl.value_or("");
    a.fallback = s.UpdateBackupUrl.value_or("");
    a.archiveFolder = s.UpdateArchiveUrl.value_or("");
    return a;
}

}  // namespace

void TTarvoForm::ReplaceLogWithText(const std::string& text) {
    QPalette p = Memo1->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    Memo1->setPalette(p);
    QFont f = Memo1->font();
    f.setBold(false);
    f.setItalic(false);
    Memo1->setFont(f);
    Memo1->clear();
    for (const std::string& line : SplitLines(text))
        LogLine(line);
}

void TTarvoForm::N19Click() {
    const UpdateAddresses addresses = UpdateAddressesOf(state_.Settings());
    if (!addresses.IsSet()) {
        SetStatusText(QStringLiteral("未設定版本更新網址。"));
        return;
    }
    const WebContext context = ReadContext();
    // Progress of the archive: the expected byte count of the running request.
    auto expected = std::make_shared<std::int64_t>(0);
    TransferEvents events;
    events.begin = [this, expected](std::int64_t count) {
        PostToGui(this, [this, expected, count] {
            *expected = count;
            busyCounter_ = 0;
        });
    };
    events.progress = [this, expected](std::int64_t soFar) {
        PostToGui(this, [this, expected, soFar] {
            ProgressBar1->setValue(ProgressPercent(soFar, *expected, ProgressBar1->value()));
        });
    };
    const auto fetch = [&](const std::string& address, UpdateFileKind kind = UpdateFileKind::Text) {
        return RunWhileResponsive([&] { return FetchUpdateFile(address, context, events, kind); });
    };

    const int own = VersionNumber(kVersion);
    ThreadMonitorOff();

    StartBusyGauge();
    const std::string newest = VersionTextOf(fetch(addresses.version));
    StopBusyGauge();
    SetStatusText(QStringLiteral("最新版本:") + FromBig5(newest));
    const int newestNumber = VersionNumber(newest);

    if (newestNumber > own) {
        prompts_.Message(this, QStringLiteral("提示"), QStringLiteral("找到新版本！！  "));
        Label1->setText(QStringLiteral("找到新版本."));
        StartBusyGauge();
        const std::string news = fetch(addresses.news);
        ReplaceLogWithText(news);
        StopBusyGauge();
        if (prompts_.Ask(this, QStringLiteral("版本更新"),
                         QStringLiteral("是否要下載最新版本？"))) {
            SetStatusText(QStringLiteral("正在下載新版本..."));
            ProgressBar1->setValue(0);
            ProgressBar1->show();
            const auto archiveAddress = ArchiveAddress(addresses, newest);
            std::optional<std::string> archive;
            try {
                if (!archiveAddress)
                    throw HttpError("no archive address", 0);
                archive = fetch(*archiveAddress, UpdateFileKind::Archive);
            } catch (const HttpError&) {
                SetStatusText(QStringLiteral("下載失敗。"));
                if (!addresses.fallback.empty()) {
                    try {
                        ReplaceLogWithText(fetch(addresses.fallback));
                    } catch (const HttpError&) {
                    }
                }
            }
            if (archive && ProgressBar1->value() == 100) {
                SetStatusText(QStringLiteral("下載完成。"));
                SaveArchive(state_.Folders().startFolder, newest, *archive);
            }
        }
        PauseKeepingPaint(Paced(1000));
        ProgressBar1->hide();
    } else if (newestNumber == own) {
        prompts_.Message(this, QStringLiteral("提示"), QStringLiteral("已是最新版本。  "));
    } else {
        prompts_.Message(this, QStringLiteral("提示"), QStringLiteral("。。。。"));
    }
}
