#include "sitecheck/ui/SiteCheckForm.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>

#include "app/AppState.h"
#include "base/FileIO.h"
#include "base/TextDecoding.h"
#include "ui/BlockingCall.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"
#include "web/HttpClient.h"

using namespace tarvo;

namespace {

constexpr int kKeyName = 0;
constexpr int kKeyValue = 1;
constexpr int kKeyExpanded = 2;
constexpr int kKeyLine = 3;

// The section's own pages in ComboBox1, in this order.
constexpr SectionPage kOwnPages[] = {SectionPage::First, SectionPage::List, SectionPage::Album,
                                     SectionPage::Pictures};

// The report's texts are Big5; the text report alone is UTF-8.
QString Text(const std::string& big5) {
    return FromBig5(big5);
}

// A light colour of its own for each key's taken text.
QColor MarkColour(std::size_t index) {
    static const QColor colours[] = {
        QColor(255, 236, 140), QColor(170, 230, 255), QColor(190, 245, 180), QColor(255, 200, 220),
        QColor(220, 205, 255), QColor(255, 215, 170), QColor(200, 240, 235), QColor(235, 235, 180),
    };
    return colours[index % std::size(colours)];
}

QString Numbered(std::size_t number, int width, const QString& text) {
    return QStringLiteral("%1  ").arg(static_cast<qulonglong>(number), width) + text;
}

// Line `line` (from 1) of the memo chosen and in view.
void ShowLine(QPlainTextEdit* memo, std::size_t line, int prefix) {
    const QTextBlock block = memo->document()->findBlockByNumber(static_cast<int>(line) - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::min(prefix, block.length() - 1));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    memo->setTextCursor(cursor);
    memo->centerCursor();
}

int DigitsOf(std::size_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

// Marks the taken text of each page line as its block is laid out (no cursor walks the long
// lines of a page).
class TakenTextMarks : public QSyntaxHighlighter {
  public:
    struct Span {
        int begin = 0;
        int length = 0;
        QColor colour;
    };
    using QSyntaxHighlighter::QSyntaxHighlighter;
    std::vector<std::vector<Span>> spans;  // by line, from 0

  protected:
    void highlightBlock(const QString&) override {
        const int line = currentBlock().blockNumber();
        if (line < 0 || static_cast<std::size_t>(line) >= spans.size())
            return;
        for (const Span& span : spans[static_cast<std::size_t>(line)]) {
            QTextCharFormat format;
            format.setBackground(span.colour);
            setFormat(span.begin, span.length, format);
        }
    }
};

TSiteCheckForm::TSiteCheckForm(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), prompts_(UiPrompts()) {
    setObjectName(QStringLiteral("SiteCheckForm"));
    setWindowTitle(QStringLiteral("站台設定檢查"));
    BuildLayout();
    resize(960, 680);
}

TSiteCheckForm::~TSiteCheckForm() = default;

void TSiteCheckForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TSiteCheckForm::BuildLayout() {
    auto* layout = new QVBoxLayout(this);

    auto* inputs = new QHBoxLayout;
    auto label = [this](const QString& text, const char* name, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setBuddy(buddy);
        return l;
    };
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    SpinEdit1 = new QSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(1, 99999);
    inputs->addWidget(label(QStringLiteral("帳號"), "Label2", Edit1));
    inputs->addWidget(Edit1, 2);
    inputs->addWidget(label(QStringLiteral("相簿"), "Label3", Edit2));
    inputs->addWidget(Edit2, 1);
    inputs->addWidget(label(QStringLiteral("頁"), "Label4", SpinEdit1));
    inputs->addWidget(SpinEdit1);
    layout->addLayout(inputs);

    auto* pageRow = new QHBoxLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    Button1 = new QPushButton(QStringLiteral("讀取網址"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("開啟檔案..."), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    pageRow->addWidget(label(QStringLiteral("網址"), "Label5", ComboBox1));
    pageRow->addWidget(ComboBox1, 1);
    pageRow->addWidget(Button1);
    pageRow->addWidget(Button2);
    layout->addLayout(pageRow);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    ListView1 = new QTreeWidget(split);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHeaderLabels(
        {QStringLiteral("等級"), QStringLiteral("鍵"), QStringLiteral("說明")});
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnWidth(0, 60);
    ListView1->setColumnWidth(1, 170);

    auto* lower = new QSplitter(Qt::Horizontal, split);
    lower->setObjectName(QStringLiteral("Splitter2"));
    auto* keysPane = new QWidget(lower);
    keysPane->setObjectName(QStringLiteral("Panel1"));
    auto* keysLayout = new QVBoxLayout(keysPane);
    keysLayout->setContentsMargins(0, 0, 0, 0);
    ListView2 = new QTreeWidget(keysPane);
    ListView2->setObjectName(QStringLiteral("ListView2"));
    ListView2->setHeaderLabels({QStringLiteral("鍵"), QStringLiteral("值"),
                                QStringLiteral("展開後"), QStringLiteral("行")});
    ListView2->setRootIsDecorated(false);
    ListView2->setColumnWidth(kKeyName, 150);
    ListView2->setColumnWidth(kKeyValue, 160);
    ListView2->setColumnWidth(kKeyExpanded, 160);
    ListView2->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::SelectedClicked);
    keysLayout->addWidget(ListView2, 1);
    auto* keyButtons = new QHBoxLayout;
    Button3 = new QPushButton(QStringLiteral("還原"), keysPane);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = new QPushButton(QStringLiteral("預設值"), keysPane);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = new QPushButton(QStringLiteral("儲存"), keysPane);
    Button5->setObjectName(QStringLiteral("Button5"));
    keyButtons->addWidget(Button3);
    keyButtons->addWidget(Button4);
    keyButtons->addStretch();
    keyButtons->addWidget(Button5);
    keysLayout->addLayout(keyButtons);

    PageControl1 = new QTabWidget(lower);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto memo = [&](const char* name, QWidget* parent) {
        auto* m = new QPlainTextEdit(parent);
        m->setObjectName(QString::fromLatin1(name));
        m->setReadOnly(true);
        m->setLineWrapMode(QPlainTextEdit::NoWrap);
        m->setFont(fixed);
        return m;
    };
    auto* pageSheet = new QWidget(PageControl1);
    pageSheet->setObjectName(QStringLiteral("TabSheet1"));
    auto* pageLayout = new QVBoxLayout(pageSheet);
    ComboBox2 = new QComboBox(pageSheet);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    Memo1 = memo("Memo1", pageSheet);
    marks_ = new TakenTextMarks(Memo1->document());
    pageLayout->addWidget(ComboBox2);
    pageLayout->addWidget(Memo1, 1);
    PageControl1->addTab(pageSheet, QStringLiteral("頁面"));

    ListView3 = new QTreeWidget(PageControl1);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    ListView3->setHeaderLabels({QStringLiteral("項目"), QStringLiteral("編號 / 網址"),
                                QStringLiteral("標題"), QStringLiteral("張數 / 頁數"),
                                QStringLiteral("行")});
    ListView3->setRootIsDecorated(false);
    ListView3->setColumnWidth(0, 80);
    ListView3->setColumnWidth(1, 260);
    auto* resultSheet = new QWidget(PageControl1);
    resultSheet->setObjectName(QStringLiteral("TabSheet2"));
    auto* resultLayout = new QVBoxLayout(resultSheet);
    resultLayout->addWidget(ListView3);
    ListView3->setParent(resultSheet);
    PageControl1->addTab(resultSheet, QStringLiteral("結果"));

    auto* reportSheet = new QWidget(PageControl1);
    reportSheet->setObjectName(QStringLiteral("TabSheet3"));
    auto* reportLayout = new QVBoxLayout(reportSheet);
    Memo2 = memo("Memo2", reportSheet);
    reportLayout->addWidget(Memo2);
    PageControl1->addTab(reportSheet, QStringLiteral("報告"));

    auto* fileSheet = new QWidget(PageControl1);
    fileSheet->setObjectName(QStringLiteral("TabSheet4"));
    auto* fileLayout = new QVBoxLayout(fileSheet);
    Memo3 = memo("Memo3", fileSheet);
    fileLayout->addWidget(Memo3);
    PageControl1->addTab(fileSheet, QStringLiteral("設定檔"));

    lower->addWidget(keysPane);
    lower->addWidget(PageControl1);
    lower->setStretchFactor(0, 1);
    lower->setStretchFactor(1, 1);
    split->addWidget(ListView1);
    split->addWidget(lower);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Label1);

    auto guarded = [this](void (TSiteCheckForm::*command)()) {
        return [this, command] {
            try {
                (this->*command)();
            } catch (const std::exception& e) {
                prompts_.Error(this, FromBig5(e.what()));
            }
        };
    };
    connect(Button1, &QPushButton::clicked, this, guarded(&TSiteCheckForm::Button1Click));
    connect(Button2, &QPushButton::clicked, this, guarded(&TSiteCheckForm::Button2Click));
    connect(Button3, &QPushButton::clicked, this, guarded(&TSiteCheckForm::Button3Click));
    connect(Button4, &QPushButton::clicked, this, guarded(&TSiteCheckForm::Button4Click));
    connect(Button5, &QPushButton::clicked, this, guarded(&TSiteCheckForm::Button5Click));
    connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this,
            guarded(&TSiteCheckForm::Button1Click));
    // The account, album and page are part of the expansion: the report follows them too.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { Recheck(); });
    connect(Edit2, &QLineEdit::textEdited, this, [this] { Recheck(); });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { Recheck(); });
    connect(ListView2, &QTreeWidget::itemChanged, this, &TSiteCheckForm::KeyItemChanged);
    connect(ListView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowPlace(item); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { MarkTakenText(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ShowReportText(); });
}

// ---- the section --------------------------------------------------------------------------

std::string TSiteCheckForm::Section() const {
    return bench_ ? bench_->Section() : std::string();
}

bool TSiteCheckForm::HasEdits() const {
    return bench_ && bench_->HasEdits();
}

void TSiteCheckForm::OpenOn(const std::string& account, const std::string& album) {
    const std::string section = state_.CurrentSection();
    const bool same = bench_ && SameProfileName(bench_->Section(), section);
    if (!same && HasEdits() &&
        !prompts_.Ask(this, QStringLiteral("提示"),
                      QStringLiteral("[%1] 的變更尚未儲存，要放棄這些變更並檢查 [%2] 嗎？")
                          .arg(Text(bench_->Section()), Text(section)))) {
        show();
        raise();
        return;
    }
    if (!same || !bench_) {
        Edit1->setText(Text(account));
        Edit2->setText(Text(album));
        SetSection(section);
    } else {
        // The same section: the page and the edits stay; the file is read again for changes
        // made to it meanwhile.
        try {
            bench_->Reload();
        } catch (const SectionCheckError& e) {
            Tell(Text(e.what()));
        }
        Recheck();
    }
    show();
    raise();
    activateWindow();
}

void TSiteCheckForm::FollowCurrentSection(const std::string& account, const std::string& album) {
    if (!isVisible() || HasEdits())
        return;
    const std::string section = state_.CurrentSection();
    if (bench_ && SameProfileName(bench_->Section(), section))
        return;
    Edit1->setText(Text(account));
    Edit2->setText(Text(album));
    SetSection(section);
}

void TSiteCheckForm::SetSection(const std::string& section) {
    bench_.reset();
    report_.reset();
    setWindowTitle(QStringLiteral("站台設定檢查 - [%1]").arg(Text(section)));
    try {
        bench_ = std::make_unique<SectionWorkbench>(state_.Plugin().PluginIniPath(), section);
        Tell(QStringLiteral("檢查 [%1]：%2")
                 .arg(Text(section), PathToQString(state_.Plugin().PluginIniPath())));
    } catch (const SectionCheckError& e) {
        Tell(QStringLiteral("無法檢查：") + Text(e.what()));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Button1, Button2, Button3, Button4, Button5,
                                                      ListView2, ComboBox1})
        w->setEnabled(bench_ != nullptr);
    Recheck();
}

SectionCheckInput TSiteCheckForm::Input() const {
    // The workbench puts in its own plugin file and section.
    SectionCheckInput input;
    input.account = ToBig5(Edit1->text());
    input.album = ToBig5(Edit2->text());
    input.page = SpinEdit1->value();
    input.pageBytes = pageBytes_;
    input.pageSource = pageSource_;
    input.pageFetched = pageFetched_;
    input.redirects = pageRedirects_;
    input.cookiesSent = pageCookies_;
    return input;
}

void TSiteCheckForm::Recheck() {
    if (!bench_) {
        report_.reset();
        ShowReport();
        return;
    }
    try {
        report_ = std::make_unique<SectionReport>(bench_->Check(Input()));
    } catch (const SectionCheckError& e) {
        report_.reset();
        Tell(QStringLiteral("無法檢查：") + Text(e.what()));
    }
    ShowReport();
}

void TSiteCheckForm::ShowReport() {
    filling_ = true;
    ShowFindings();
    ShowKeys();
    ShowResults();
    ShowPage();
    ShowSectionText();
    FillAddresses();
    // The whole text report runs to a line per pick: it is written when its tab is shown.
    reportShown_ = false;
    ShowReportText();
    Button5->setEnabled(HasEdits());
    filling_ = false;
}

void TSiteCheckForm::ShowReportText() {
    if (reportShown_ || PageControl1->currentWidget() != Memo2->parentWidget())
        return;
    reportShown_ = true;
    Memo2->setPlainText(report_ ? QString::fromUtf8(RenderSectionReportText(*report_)) : QString());
}

void TSiteCheckForm::ShowFindings() {
    ListView1->clear();
    if (!report_)
        return;
    // Errors before warnings, each in the checker's order.
    std::vector<const Finding*> findings;
    for (const Finding& f : report_->findings)
        findings.push_back(&f);
    std::stable_sort(findings.begin(), findings.end(), [](const Finding* a, const Finding* b) {
        return a->level == Finding::Level::Error && b->level != Finding::Level::Error;
    });
    for (const Finding* f : findings) {
        const bool error = f->level == Finding::Level::Error;
        auto* item = new QTreeWidgetItem(
            ListView1,
            {error ? QStringLiteral("錯誤") : QStringLiteral("警告"), Text(f->key), Text(f->text)});
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(f - report_->findings.data()));
        item->setForeground(0, error ? QColor(190, 0, 0) : QColor(160, 110, 0));
    }
    if (findings.empty())
        new QTreeWidgetItem(ListView1, {QString(), QString(), QStringLiteral("(沒有發現問題)")});
}

void TSiteCheckForm::ShowKeys() {
    const QString chosen =
        ListView2->currentItem() ? ListView2->currentItem()->text(kKeyName) : QString();
    ListView2->clear();
    if (!bench_)
        return;
    // The keys of today's sites are listed only where the section (or an edit) sets them.
    std::vector<std::string> names = SectionWorkbench::KeyNames();
    for (const ExtraKey& extra : kExtraKeys) {
        const bool set =
            bench_->Value(extra.name) ||
            (report_ && std::any_of(report_->keys.begin(), report_->keys.end(),
                                    [&](const KeyCheck& k) { return k.name == extra.name; }));
        if (set)
            names.emplace_back(extra.name);
    }
    for (const std::string& name : names) {
        const std::optional<std::string> value = bench_->Value(name);
        const KeyCheck* check = nullptr;
        if (report_) {
            for (const KeyCheck& k : report_->keys) {
                if (k.name == name)
                    check = &k;
            }
        }
        auto* item = new QTreeWidgetItem(ListView2);
        item->setText(kKeyName, QString::fromLatin1(name.c_str()));
        item->setText(kKeyValue, value ? Text(*value) : QString());
        if (check) {
            item->setText(kKeyExpanded, Text(check->expanded));
            item->setText(kKeyLine,
                          check->isDefault ? QStringLiteral("預設") : QString::number(check->line));
        } else {
            item->setText(kKeyLine, QStringLiteral("預設"));
        }
        if (!value) {
            // Not written: the default stands, shown greyed until a value is typed.
            item->setForeground(kKeyValue, QColor(140, 140, 140));
            if (check)
                item->setToolTip(kKeyValue, QStringLiteral("預設值：") + Text(check->asRead));
        }
        if (bench_->IsEdited(name)) {
            QFont bold = item->font(kKeyName);
            bold.setBold(true);
            item->setFont(kKeyName, bold);
            item->setFont(kKeyValue, bold);
        }
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (item->text(kKeyName) == chosen)
            ListView2->setCurrentItem(item);
    }
}

void TSiteCheckForm::ShowResults() {
    ListView3->clear();
    if (!report_)
        return;
    const SectionReport& r = *report_;
    // Made apart and added at once: a page of thousands of albums fills the list in one go.
    QList<QTreeWidgetItem*> rows;
    auto row = [&rows](const QString& what, const QString& a, const QString& b, const QString& c,
                       std::size_t line) {
        rows << new QTreeWidgetItem(
            QStringList{what, a, b, c, line ? QString::number(line) : QString()});
    };
    row(QStringLiteral("列表頁數"), QString(), QString(),
        r.pageCount.error.empty() ? QString::number(r.pageCount.count) : Text(r.pageCount.error),
        0);
    for (const AlbumEntry& album : r.list.rows)
        row(QStringLiteral("相簿"), Text(album.number), Text(album.title), Text(album.pics), 0);
    if (!r.list.error.empty())
        row(QStringLiteral("相簿"), Text(r.list.error), QString(), QString(), 0);
    row(QStringLiteral("相簿資訊"), Text(r.info.address), Text(r.info.title),
        r.info.error.empty() ? QString::number(r.info.pageCount) : Text(r.info.error), 0);
    for (const PictureCheck& picture : r.pictures.pictures) {
        row(QStringLiteral("圖片"),
            picture.skipped ? Text(picture.found) + QStringLiteral("  (略過)")
                            : Text(picture.address),
            Text(picture.title), QString(), picture.line);
    }
    if (!r.pictures.error.empty())
        row(QStringLiteral("圖片"), Text(r.pictures.error), QString(), QString(), 0);
    ListView3->addTopLevelItems(rows);
}

void TSiteCheckForm::ShowPage() {
    patternLines_.clear();
    if (report_)
        patternLines_ = PatternLinesOfPage(*report_, pageBytes_);
    // The lines change with the page and with Encode only; a key edit leaves them (and where
    // the view stands) as they are.
    if (patternLines_ != shownLines_) {
        const int width = DigitsOf(patternLines_.size());
        QStringList lines;
        lines.reserve(static_cast<qsizetype>(patternLines_.size()));
        for (std::size_t i = 0; i < patternLines_.size(); ++i)
            lines << Numbered(i + 1, width, Text(patternLines_[i]));
        Memo1->setPlainText(lines.join(QLatin1Char('\n')));
        shownLines_ = patternLines_;
    }

    // The keys that took something, for the choice of what is marked.
    const QString chosen = ComboBox2->currentText();
    const QSignalBlocker quiet(ComboBox2);
    ComboBox2->clear();
    ComboBox2->addItem(QStringLiteral("全部樣式"));
    if (report_) {
        for (const PatternCheck& p : report_->patterns) {
            if (!p.lines.empty())
                ComboBox2->addItem(QString::fromLatin1(p.key.c_str()));
        }
        if (!report_->pictures.pictures.empty())
            ComboBox2->addItem(QStringLiteral("Left_str_imgDl"));
    }
    ComboBox2->setCurrentIndex(std::max(0, ComboBox2->findText(chosen)));
    MarkTakenText();
}

void TSiteCheckForm::MarkTakenText() {
    marks_->spans.assign(patternLines_.size(), {});
    if (report_ && !patternLines_.empty()) {
        const int prefix = DigitsOf(patternLines_.size()) + 2;
        const QString only = ComboBox2->currentIndex() > 0 ? ComboBox2->currentText() : QString();
        std::vector<std::string> keys;
        // Where the last mark of a line began, in bytes and in characters: a long line with many
        // marks is converted once, not once a mark.
        std::size_t atLine = 0;
        std::size_t atByte = 0;
        int atChar = 0;
        for (const TakenText& taken : TakenTexts(*report_, patternLines_)) {
            if (!only.isEmpty() && QString::fromLatin1(taken.key.c_str()) != only)
                continue;
            auto known = std::find(keys.begin(), keys.end(), taken.key);
            if (known == keys.end())
                known = keys.insert(keys.end(), taken.key);
            const std::string& line = patternLines_[taken.line - 1];
            if (taken.line != atLine || taken.begin < atByte) {
                atLine = taken.line;
                atByte = 0;
                atChar = 0;
            }
            atChar += static_cast<int>(Text(line.substr(atByte, taken.begin - atByte)).size());
            atByte = taken.begin;
            const int length =
                static_cast<int>(Text(line.substr(taken.begin, taken.length)).size());
            marks_->spans[taken.line - 1].push_back(
                {prefix + atChar, length,
                 MarkColour(static_cast<std::size_t>(known - keys.begin()))});
        }
    }
    marks_->rehighlight();
}

void TSiteCheckForm::ShowSectionText() {
    if (!bench_) {
        Memo3->clear();
        return;
    }
    const std::vector<NumberedLine> lines =
        SectionTextLines(bench_->EditedBytes(), bench_->Section());
    const int width = DigitsOf(lines.empty() ? 1 : lines.back().line);
    QStringList text;
    for (const NumberedLine& line : lines)
        text << Numbered(line.line, width, Text(line.text));
    Memo3->setPlainText(text.join(QLatin1Char('\n')));
}

void TSiteCheckForm::FillAddresses() {
    const QString typed = ComboBox1->currentText();
    ComboBox1->clear();
    if (report_) {
        const QString pictures = Text(report_->pictures.address);
        const QString addresses[] = {
            Text(report_->keys.empty() ? std::string() : report_->keys.front().expanded),
            Text(report_->list.address), Text(report_->info.address), pictures};
        for (std::size_t i = 0; i < std::size(kOwnPages); ++i) {
            if (!addresses[i].isEmpty())
                ComboBox1->addItem(addresses[i], static_cast<int>(i));
        }
    }
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(typed);
}

void TSiteCheckForm::ShowPlace(QTreeWidgetItem* item) {
    if (!item || !report_ || !item->data(0, Qt::UserRole).isValid())
        return;
    const auto index = item->data(0, Qt::UserRole).toULongLong();
    if (index >= report_->findings.size())
        return;
    const Finding& finding = report_->findings[index];
    const FindingPlace place = PlaceOfFinding(*report_, finding);
    const QString key = Text(finding.key);
    for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView2->topLevelItem(i);
        if (row->text(kKeyName).compare(key, Qt::CaseInsensitive) == 0) {
            ListView2->setCurrentItem(row);
            ListView2->scrollToItem(row);
        }
    }
    if (place.pageLine != 0 && !place.namesFileLine) {
        PageControl1->setCurrentIndex(0);
        ShowLine(Memo1, place.pageLine, DigitsOf(patternLines_.size()) + 2);
    } else if (place.fileLine != 0 && bench_) {
        const std::vector<NumberedLine> lines =
            SectionTextLines(bench_->EditedBytes(), bench_->Section());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].line == place.fileLine) {
                PageControl1->setCurrentIndex(3);
                ShowLine(Memo3, i + 1, DigitsOf(lines.back().line) + 2);
            }
        }
    }
}

// ---- key edits ----------------------------------------------------------------------------

std::string TSiteCheckForm::ChosenKey() const {
    QTreeWidgetItem* item = ListView2->currentItem();
    return item ? item->text(kKeyName).toStdString() : std::string();
}

bool TSiteCheckForm::EditKey(const std::string& key, const std::optional<std::string>& value) {
    if (!bench_)
        return false;
    bool done = true;
    try {
        bench_->Edit(key, value);
    } catch (const SectionEditError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         Text(key) + QStringLiteral("：") + Text(e.what()));
        done = false;
    }
    Recheck();
    if (done && bench_->HasEdits())
        Tell(QStringLiteral("已修改，尚未儲存"));
    return done;
}

void TSiteCheckForm::KeyItemChanged(QTreeWidgetItem* item, int column) {
    if (filling_ || column != kKeyValue || !item)
        return;
    const std::string key = item->text(kKeyName).toStdString();
    const std::string typed = ToBig5(item->text(kKeyValue));
    // Typing into a key that is not written writes it; an empty cell of such a key stays the
    // default (Button4 removes a written one).
    if (!bench_->Value(key) && typed.empty())
        return;
    // The rows are made anew: the item goes once the edit has been taken.
    QMetaObject::invokeMethod(
        this, [this, key, typed] { EditKey(key, typed); }, Qt::QueuedConnection);
}

void TSiteCheckForm::Button3Click() {
    const std::string key = ChosenKey();
    if (!bench_ || key.empty())
        return;
    bench_->Revert(key);
    Recheck();
}

void TSiteCheckForm::Button4Click() {
    const std::string key = ChosenKey();
    if (!key.empty())
        EditKey(key, std::nullopt);
}

void TSiteCheckForm::Button5Click() {
    if (!bench_ || !bench_->HasEdits())
        return;
    try {
        bench_->Save();
    } catch (const SectionEditError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         QStringLiteral("無法儲存：") + Text(e.what()));
        return;
    } catch (const FileError& e) {
        prompts_.Message(this, QStringLiteral("警告"),
                         QStringLiteral("無法儲存：") + Text(e.what()));
        return;
    }
    Recheck();
    const QString section = Text(bench_->Section());
    Tell(QStringLiteral("已儲存 [%1] 至 %2").arg(section, PathToQString(bench_->PluginIni())));
    emit sectionSaved(section);
}

// ---- the page -----------------------------------------------------------------------------

void TSiteCheckForm::Button1Click() {
    if (!bench_ || fetching_)
        return;
    const QString typed = ComboBox1->currentText().trimmed();
    if (typed.isEmpty()) {
        Tell(QStringLiteral("請輸入網址"));
        return;
    }
    // One of the section's own pages is fetched as the program fetches it (its Referer); any
    // other address with the section's Referer.
    std::optional<SectionPage> own;
    const int item = ComboBox1->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        own = kOwnPages[ComboBox1->itemData(item).toInt()];
    const SectionCheckInput input = Input();
    const std::string address = ToBig5(typed);
    WebContext context = state_.ReadContext(nullptr);
    std::atomic<bool> cancel{false};
    context.cancel = &cancel;
    fetching_ = true;
    Button1->setEnabled(false);
    Tell(QStringLiteral("讀取中：") + typed);
    struct EndOfFetch {
        TSiteCheckForm* form;
        ~EndOfFetch() {
            form->fetching_ = false;
            form->Button1->setEnabled(form->bench_ != nullptr);
        }
    } end{this};
    const SectionWorkbench bench = *bench_;  // the worker reads its own copy
    FetchedPage page;
    try {
        page = RunWhileResponsive([&] {
            return own ? bench.Fetch(input, *own, context)
                       : bench.FetchAddress(input, address, context);
        });
        RequireTextPage(page.bytes);
    } catch (const HttpError& e) {
        Tell(QStringLiteral("讀取失敗：") + Text(e.what()));
        return;
    } catch (const SectionCheckError& e) {
        Tell(QStringLiteral("讀取失敗：") + Text(e.what()));
        return;
    }
    pageBytes_ = std::move(page.bytes);
    pageSource_ = page.address;
    pageFetched_ = true;
    pageRedirects_ = std::move(page.redirects);
    pageCookies_ = std::move(page.cookiesSent);
    Recheck();
    QString told = QStringLiteral("已讀取 %1 (%2 bytes)")
                       .arg(Text(page.address))
                       .arg(static_cast<qulonglong>(pageBytes_.size()));
    // The redirects followed and the cookies sent, values masked.
    for (const std::string& hop : pageRedirects_)
        told += QStringLiteral("；") + Text(hop);
    if (!pageCookies_.empty()) {
        QStringList cookies;
        for (const std::string& cookie : pageCookies_)
            cookies << Text(cookie);
        told += QStringLiteral("；送出 cookie：") + cookies.join(QStringLiteral(", "));
    }
    Tell(told);
}

void TSiteCheckForm::Button2Click() {
    if (!bench_)
        return;
    const std::optional<QString> file =
        prompts_.OpenFile(this, QStringLiteral("網頁 (*.htm *.html *.txt *)"));
    if (file)
        LoadPageFile(*file);
}

void TSiteCheckForm::LoadPageFile(const QString& file) {
    const std::optional<std::string> bytes = ReadFileBytes(QStringToPath(file));
    if (!bytes) {
        Tell(QStringLiteral("無法讀取檔案：") + file);
        return;
    }
    try {
        RequireTextPage(*bytes);
    } catch (const SectionCheckError& e) {
        Tell(file + QStringLiteral("：") + Text(e.what()));
        return;
    }
    pageBytes_ = *bytes;
    pageSource_ = ToBig5(file);
    pageFetched_ = false;
    pageRedirects_.clear();
    pageCookies_.clear();
    Recheck();
    Tell(QStringLiteral("已開啟 %1 (%2 bytes)")
             .arg(file)
             .arg(static_cast<qulonglong>(bytes->size())));
}

void TSiteCheckForm::Tell(const QString& text) {
    Label1->setText(text);
}
