#include "sitecheck/ui/ProposerPane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "sitecheck/ui/CheckText.h"

namespace tarvo {

namespace {

constexpr int kValue = 0;
constexpr int kTakes = 1;
constexpr int kReason = 2;

// The key chooser's caption of a key: the markers are one choice of both keys.
QString KeyCaption(const std::string& key) {
    if (key == "Left_str_imgDl")
        return QStringLiteral("Left_str_imgDl + Right_str_imgDl");
    return QString::fromLatin1(key.c_str());
}

QString ValueText(const Proposal& p) {
    if (p.values.size() == 1)
        return CheckText(p.values.front().value);
    QStringList parts;
    for (const ProposedValue& v : p.values)
        parts << QString::fromLatin1(v.key.c_str()) + QLatin1Char('=') + CheckText(v.value);
    return parts.join(QStringLiteral("    "));
}

}  // namespace

ProposerPane::ProposerPane(QWidget* parent) : QObject(parent) {
    panel_ = new QWidget(parent);
    panel_->setObjectName(QStringLiteral("Panel2"));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("選取的文字是這個鍵的範例："), panel_);
    caption->setObjectName(QStringLiteral("Label8"));
    ComboBox4 = new QComboBox(panel_);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    for (const std::string& key : ProposableKeys())
        ComboBox4->addItem(KeyCaption(key), QString::fromLatin1(key.c_str()));
    caption->setBuddy(ComboBox4);
    Button9 = new QPushButton(QStringLiteral("提議"), panel_);
    Button9->setObjectName(QStringLiteral("Button9"));
    Button10 = new QPushButton(QStringLiteral("套用"), panel_);
    Button10->setObjectName(QStringLiteral("Button10"));
    Button10->setEnabled(false);
    row->addWidget(caption);
    row->addWidget(ComboBox4, 1);
    row->addWidget(Button9);
    row->addWidget(Button10);
    layout->addLayout(row);
    ListView4 = new QTreeWidget(panel_);
    ListView4->setObjectName(QStringLiteral("ListView4"));
    ListView4->setHeaderLabels(
        {QStringLiteral("提議的值"), QStringLiteral("取到"), QStringLiteral("說明")});
    ListView4->setRootIsDecorated(false);
    ListView4->setColumnWidth(kValue, 320);
    ListView4->setColumnWidth(kTakes, 110);
    layout->addWidget(ListView4, 1);

    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(ListView4, &QTreeWidget::currentItemChanged, this, [this] { ProposalChosen(); });
    connect(ListView4, &QTreeWidget::itemDoubleClicked, this, [this] { Button10Click(); });
}

void ProposerPane::Show(const SectionReport* report, const std::vector<std::string>& lines) {
    report_ = report;
    if (lines != lines_) {
        // Another page: what was proposed for the last one is of no use here.
        lines_ = lines;
        proposals_.clear();
        ShowProposals();
    }
}

void ProposerPane::SetSelection(const PageSelection& selection) {
    selection_ = selection;
}

bool ProposerPane::ChooseKey(const std::string& key) {
    const int index = ComboBox4->findData(QString::fromLatin1(key.c_str()));
    if (index < 0)
        return false;
    ComboBox4->setCurrentIndex(index);
    return true;
}

std::string ProposerPane::ChosenKey() const {
    return ComboBox4->currentData().toString().toStdString();
}

void ProposerPane::Button9Click() {
    if (!report_ || !selection_.valid) {
        emit told(QStringLiteral("請先在「頁面」選取一段文字，作為這個鍵的範例"));
        return;
    }
    const std::string key = ChosenKey();
    const ProposalSelection selection{selection_.line + 1, selection_.begin, selection_.end};
    const ProposalResult result =
        ProposeKey(lines_, selection, key, ProposalContextOf(*report_, key));
    proposals_ = result.proposals;
    proposedKey_ = key;
    ShowProposals();
    if (!result.refusal.empty()) {
        emit told(QStringLiteral("無法提議：") + CheckText(result.refusal));
        return;
    }
    emit told(QStringLiteral("%1：%2 個提議，最好的在最上面")
                  .arg(KeyCaption(key))
                  .arg(static_cast<qulonglong>(proposals_.size())));
    if (ListView4->topLevelItemCount() > 0)
        ListView4->setCurrentItem(ListView4->topLevelItem(0));
}

void ProposerPane::ShowProposals() {
    ListView4->clear();
    for (const Proposal& p : proposals_) {
        auto* item = new QTreeWidgetItem(ListView4);
        item->setText(kValue, ValueText(p));
        item->setText(kTakes, QStringLiteral("%1 個（%2）")
                                  .arg(static_cast<qulonglong>(p.takes.size()))
                                  .arg(CheckText(VerdictText(p))));
        item->setText(kReason, CheckText(p.reason));
        item->setToolTip(kValue, item->text(kValue));
        item->setToolTip(kReason, item->text(kReason));
        if (p.verdict == ProposalVerdict::TooMuch || p.verdict == ProposalVerdict::TooFew)
            item->setForeground(kTakes, QColor(160, 110, 0));
    }
    Button10->setEnabled(false);
    if (proposals_.empty())
        emit takesChosen({});
}

void ProposerPane::ProposalChosen() {
    const int index = ListView4->indexOfTopLevelItem(ListView4->currentItem());
    Button10->setEnabled(index >= 0);
    if (index < 0 || static_cast<std::size_t>(index) >= proposals_.size()) {
        emit takesChosen({});
        return;
    }
    std::vector<TakenText> marks;
    for (const ProposalTake& take : proposals_[static_cast<std::size_t>(index)].takes) {
        if (take.length > 0)
            marks.push_back(TakenText{take.line, take.begin, take.length, proposedKey_});
    }
    emit takesChosen(marks);
}

void ProposerPane::Button10Click() {
    const int index = ListView4->indexOfTopLevelItem(ListView4->currentItem());
    if (index < 0 || static_cast<std::size_t>(index) >= proposals_.size())
        return;
    std::vector<KeyEdit> edits;
    for (const ProposedValue& v : proposals_[static_cast<std::size_t>(index)].values)
        edits.push_back(KeyEdit{v.key, v.value});
    emit takesChosen({});
    emit applyRequested(edits);
}

}  // namespace tarvo
