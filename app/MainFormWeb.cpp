// Reading album lists and album information from the site, and the proxy buttons.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTreeWidget>

#include "app/BlockingCall.h"
#include "app/ComboItems.h"
#include "app/MainForm.h"
#include "app/QtText.h"
#include "plugin/Pattern.h"
#include "plugin/TextDecoding.h"
#include "web/AlbumListReader.h"

using namespace tarvo;

namespace {

// Log lines and status texts of requests, applied on the GUI thread in the order they were made.
class FormReporter final : public WebReporter {
  public:
    explicit FormReporter(TTarvoForm* form) : form_(form) {}

    void Log(const std::string& line) override {
        // The line is captured by value because a queued call runs after this method has returned,
        // when the caller's string may be gone.
        Post([form = form_, line] { form->LogBig5(line); });
    }
    void Status(const std::string& text) override {
        Post([form = form_, text] { form->SetStatusText(FromBig5(text)); });
    }

  private:
    // Runs the call at once when already on the form's thread and queues it to that thread
    // otherwise. With form_ as the context object, Qt drops calls still waiting when the form is
    // destroyed.
    template <typename F>
    void Post(F&& apply) {
        if (QThread::currentThread() == form_->thread()) {
            apply();
        } else {
            QMetaObject::invokeMethod(form_, std::forward<F>(apply), Qt::QueuedConnection);
        }
    }

    TTarvoForm* form_;
};

}  // namespace

// The reporter keeps a plain pointer to the form, so it must not be used after the form is gone.
std::unique_ptr<WebReporter> MakeFormReporter(TTarvoForm* form) {
    return std::make_unique<FormReporter>(form);
}

// The context points at the form's own proxy, reporter and cancel flag, so it must not outlive the
// form. Setting readCancel_ during a read is seen through that pointer.
WebContext TTarvoForm::WebContextForReads() {
    WebContext context;
    context.proxy = &proxy_;
    context.reporter = reporter_.get();
    context.cancel = &readCancel_;
    context.xuiteBaseAddress = settings_.XuiteBaseAddress;
    return context;
}

// Reads the album list of the account page by page and appends each page to the list as it
// arrives. The refusals at the top come before anything is cleared, so a refused click leaves the
// shown list and the mode untouched.
void TTarvoForm::SpeedButton4Click() {
    if (readInProgress_ || job_.Downloading) {
        SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    if (plugin_->MissingRequiredPattern()) {
        LogBig5(Big5(kMissingPatternMessageUtf8));
        return;
    }
    boardMode_ = false;
    ListView1->clear();
    Memo1->clear();
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Has to run before the account check, since a pasted address may be what fills the account
    // box.
    if (!ComboBox1->currentText().isEmpty())
        ParseAlbumAddress(ComboBox1->currentText());
    if (Edit1->text().isEmpty()) {
        ShowNotice(QStringLiteral("請先輸入相簿帳號."));
        return;
    }

    // The account and album are taken once, so typing during the read cannot mix accounts.
    const std::string account = ToBig5(Edit1->text());
    const std::string album = ToBig5(Edit2->text());
    SetStatusText(QStringLiteral("相簿列表讀取中...."));
    StartBusyGauge();
    // Set before the first blocking call: the window keeps handling events during the read, and a
    // second click must find the flag raised.
    readInProgress_ = true;
    readCancel_ = false;
    // Lowers the flag and stops the gauge on every way out, including an exception from a read;
    // otherwise each later click would be refused.
    struct EndOfRead {
        TTarvoForm* form;
        ~EndOfRead() {
            form->readInProgress_ = false;
            form->StopBusyGauge();
        }
    } endOfRead{this};

    const WebContext context = WebContextForReads();
    const int pages =
        RunWhileResponsive([&] { return ReadPageCount(*plugin_, account, album, context); });
    std::string historyLine;
    PatternSet patterns;
    // A page count of zero skips the loop, so nothing is cached and the completion text is not
    // shown. Cancelling ends the loop before the next page.
    for (int page = 1; page <= pages && !readCancel_; ++page) {
        plugin_->SetListPage(page);
        // The history line is looked up once, on the first page, and passed unchanged to the later
        // ones, as is the same PatternSet.
        if (page == 1)
            historyLine = history_.AlbumLine(account);
        const ListPageResult result = RunWhileResponsive([&] {
            return ReadListPage(*plugin_, account, album, page, historyLine, context, patterns);
        });
        AppendAlbumRows(result.rows);
        // Cancelling may also happen while the last page is being read, so the flag is tested
        // again. A cancelled list is never cached as complete, though its rows stay visible. The
        // rows must already be appended here, because the cache is filled from the widget.
        if (page == pages && !readCancel_) {
            SetStatusText(QStringLiteral("相簿列表完成."));
            SaveAlbumListCache(account);
            if (result.albumNumbers > 0)
                AddAccountToHistoryMenu(account);
        }
    }
}

// Takes the boxes and the setting before the call, so the work does not touch widgets. The tarvo::
// prefix is needed: without it the name would find this member and not the free function.
AlbumInfo TTarvoForm::ReadAlbumInfo(const std::string& password) {
    const std::string account = ToBig5(Edit1->text());
    const std::string album = ToBig5(Edit2->text());
    const bool wide = settings_.CreateDirWithWCSTR;
    const WebContext context = WebContextForReads();
    return RunWhileResponsive(
        [&] { return tarvo::ReadAlbumInfo(*plugin_, account, album, password, wide, context); });
}

// ---- proxy buttons -----------------------------------------------------------------------

void TTarvoForm::BitBtnApplyClick() {
    const QString text = ComboBoxProxy->currentText();
    if (text.isEmpty())
        return;
    const auto parsed = ParseProxyText(ToBig5(text));
    if (!parsed)
        return;
    // Reached only for text that parsed, so bad input leaves the current proxy in force and is not
    // added to the list.
    proxy_.Set(*parsed);
    LogBig5(ProxyAppliedLine(*parsed));
    AddItemOnce(ComboBoxProxy, text);
}

void TTarvoForm::BitBtnAddClick() {
    const QString text = ComboBoxProxy->currentText();
    if (text.isEmpty())
        return;
    // Only remembers the text; the proxy in use changes through BitBtnApplyClick.
    AddItemOnce(ComboBoxProxy, text);
}

void TTarvoForm::BitBtnDelClick() {
    const int index = IndexOfExact(ComboBoxProxy, ComboBoxProxy->currentText());
    if (index >= 0)
        ComboBoxProxy->removeItem(index);
    ClearComboText(ComboBoxProxy);
}

void TTarvoForm::BitBtnRestClick() {
    // A default ProxyValue replaces the current one. The remembered entries of the combo box are
    // kept.
    proxy_.Set(ProxyValue{});
    ClearComboText(ComboBoxProxy);
    LogBig5(ProxyResetLine());
}
