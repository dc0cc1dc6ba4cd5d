#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "sitecheck/SectionCheck.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tarvo {

// The section check window's fetch rows: the account (Edit1), album (Edit2) and page
// (SpinEdit1) put into the section's addresses, with their captions Label2 to Label4; the
// address to fetch (ComboBox1, caption Label5), whose items are the section's own pages;
// "讀取網址" (Button1) and "開啟檔案..." (Button2).
class FetchRow : public QObject {
    Q_OBJECT

  public:
    // Adds the two rows to `into`; the controls are the window's children.
    FetchRow(QWidget* window, QBoxLayout* into);

    std::string Account() const;  // Big5
    std::string Album() const;
    int Page() const;
    void SetAccountAndAlbum(const std::string& account, const std::string& album);

    // The address typed or chosen, trimmed.
    QString Address() const;
    // Which of the section's own pages the address is, when it is one of the items.
    std::optional<SectionPage> OwnPage(const QString& address) const;
    // The section's own pages of the report as the items; what is typed stays.
    void FillAddresses(const SectionReport* report);

    // While a fetch runs "讀取網址" is off.
    void SetFetching(bool fetching);
    // Off while the window has no section to check.
    void SetUsable(bool usable);

  signals:
    // The account, album or page was changed by the user.
    void inputsEdited();
    void fetchRequested();     // Button1, or Enter in the address box
    void openFileRequested();  // Button2

  private:
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    bool usable_ = true;
};

}  // namespace tarvo
