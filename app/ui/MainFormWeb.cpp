// Reading album lists and album information from the site, and the proxy buttons.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTreeWidget>

#include "ui/BlockingCall.h"
#include "ui/ComboItems.h"
#include "ui/GuiPost.h"
#include "app/ui/MainForm.h"
#include "ui/QtText.h"
#include "plugin/Pattern.h"
#include "base/TextDecoding.h"
#include "web/AlbumListReader.h"

using namespace tarvo;

namespace {

// Log lines and status texts of requests, applied on the GUI thread in the order they were made.
class FormReporter final : public WebReporter {
  public:
    explicit FormReporter(TTarvoForm* form) : form_(form) {}

    void Log(const std::string& line) override {
        PostToGui(form_, [form = form_, line] { form->LogLine(line); });
    }
    void Status(const std::string& text) override {
        PostToGui(form_, [form = form_, text] { form->SetStatus(text); });
    }

  private:
    TTarvoForm* form_;
};

}  // namespace

std::unique_ptr<WebReporter> MakeFormReporter(TTarvoForm* form) {
    return std::make_unique<FormReporter>(form);
}

WebContext TTarvoForm::ReadContext() {
    return state_.ReadContext(reporter_.get());
}

void TTarvoForm::SpeedButton4Click() {
    // A list read may run beside a download (its rows may be queued); only one at a time.
    if (state_.ListReadRunning()) {
        SetStatusText(QStringLiteral("相簿列表讀取中，請稍候...."));
        return;
    }
    if (state_.Plugin().MissingRequiredPattern()) {
        LogLine(Big5(kMissingPatternMessageUtf8));
        return;
    }
    PrepareListForRead();
    if (!ComboBox1->currentText().isEmpty())
        ParseAlbumAddress(ComboBox1->currentText());
    if (Edit1->text().isEmpty()) {
        ShowNotice(QStringLiteral("請先輸入相簿帳號."));
        return;
    }

    // The account and album are taken once, so typing during the read cannot mix accounts.
    const std::string account = ToBig5(Edit1->text());
    const std::string album = ToBig5(Edit2->text());
    const std::string historyLine = state_.History().AlbumLine(account);
    SetStatusText(QStringLiteral("相簿列表讀取中...."));
    StartBusyGauge();
    state_.SetListReadRunning(true);
    state_.ReadCancel() = false;
    struct EndOfRead {
        TTarvoForm* form;
        ~EndOfRead() {
            form->state_.SetListReadRunning(false);
            form->StopBusyGauge();
        }
    } endOfRead{this};

    const WebContext context = ReadContext();
    TPlugin& plugin = state_.Plugin();
    // Each page's rows are shown as they arrive; the window keeps answering meanwhile.
    const ListReadOutcome outcome = RunWhileResponsive([&] {
        return ReadAlbumList(plugin, account, album, historyLine, context,
                             [this](int, std::vector<AlbumEntry> rows) {
                                 PostToGui(this, [this, rows = std::move(rows)] {
                                     state_.Albums().Append(rows);
                                     AppendAlbumItems(rows);
                                 });
                             });
    });
    if (!outcome.completed)
        return;
    SetStatusText(QStringLiteral("相簿列表完成."));
    state_.StoreAlbumList(account);
    if (outcome.lastPageAlbums > 0)
        AddAccountToHistoryMenu(account);
}

void TTarvoForm::PrepareListForRead() {
    state_.Albums().SetBoardMode(false);
    state_.Albums().Clear();
    ListView1->clear();
    Memo1->clear();
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// ---- proxy buttons -----------------------------------------------------------------------

void TTarvoForm::BitBtnApplyClick() {
    const QString text = ComboBoxProxy->currentText();
    if (text.isEmpty())
        return;
    const auto parsed = ParseProxyText(ToBig5(text));
    if (!parsed)
        return;
    state_.Proxy().Set(*parsed);
    LogLine(ProxyAppliedLine(*parsed));
    AddItemOnce(ComboBoxProxy, text);
}

void TTarvoForm::BitBtnAddClick() {
    const QString text = ComboBoxProxy->currentText();
    if (text.isEmpty())
        return;
    AddItemOnce(ComboBoxProxy, text);
}

void TTarvoForm::BitBtnDelClick() {
    const int index = IndexOfExact(ComboBoxProxy, ComboBoxProxy->currentText());
    if (index >= 0)
        ComboBoxProxy->removeItem(index);
    ClearComboText(ComboBoxProxy);
}

void TTarvoForm::BitBtnRestClick() {
    state_.Proxy().Set(ProxyValue{});
    ClearComboText(ComboBoxProxy);
    LogLine(ProxyResetLine());
}
