#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "sitecheck/Proposer.h"
#include "sitecheck/SectionEdit.h"
#include "sitecheck/ui/PagePane.h"

class QComboBox;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace tarvo {

// The section check window's proposer (Panel2): the text chosen in the page pane is an example
// of one key's value, and the pane proposes that key's pattern, markers or address template from
// it. ComboBox4 chooses the key, "提議" (Button9) proposes, ListView4 lists the proposals best
// first (the value, what it takes, why), choosing one has its takes marked in the page pane, and
// "套用" (Button10) hands the chosen proposal's values over as edits, made as typed ones are
// (shown, checked at once, written only by "儲存").
class ProposerPane : public QObject {
    Q_OBJECT

  public:
    explicit ProposerPane(QWidget* parent);

    QWidget* Panel() const { return panel_; }

    // The report of the page shown and the page's lines as the patterns see them (the page
    // pane's); the proposals made stay listed until the next proposal.
    void Show(const SectionReport* report, const std::vector<std::string>& lines);
    // What is chosen in the page pane.
    void SetSelection(const PageSelection& selection);
    // Chooses the key in ComboBox4 (false when it cannot be proposed).
    bool ChooseKey(const std::string& key);

    void Button9Click();  // 提議
    void Button10Click();  // 套用

    const std::vector<Proposal>& Proposals() const { return proposals_; }

  signals:
    // The chosen proposal's takes to be marked in the page; empty: the report's marks again.
    void takesChosen(const std::vector<tarvo::TakenText>& takes);
    // The values of the chosen proposal, as edits of their keys.
    void applyRequested(const std::vector<tarvo::KeyEdit>& edits);
    // What the pane did, or why it could not (for the window's status label).
    void told(const QString& text);

  private:
    void ShowProposals();
    void ProposalChosen();
    std::string ChosenKey() const;

    QWidget* panel_ = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QTreeWidget* ListView4 = nullptr;
    const SectionReport* report_ = nullptr;  // of the last Show
    std::vector<std::string> lines_;
    PageSelection selection_;
    std::vector<Proposal> proposals_;
    std::string proposedKey_;
};

}  // namespace tarvo
