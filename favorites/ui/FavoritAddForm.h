#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TThumbListForm;

namespace tarvo {
class AppState;
class Prompts;
}  // namespace tarvo

// "新增我的最愛": bookmarks the main window's account into a favorites folder. Modeless, a
// top-level window of its own, created hidden at start-up after the manager. What it reads of
// the main window its owner sets; what it asks of it, it signals (handled before the emit
// returns).
class TFavoriteAddDlg : public QDialog {
    Q_OBJECT

  public:
    TFavoriteAddDlg(tarvo::AppState& state, TThumbListForm& manager);

    // The main window's account box (Big5); the owner sets it whenever the box changes.
    void SetAccountBoxText(const std::string& big5) { accountBox_ = big5; }
    // The main window's button: with an account, shows the dialog with "<account> 的相簿"
    // selected in the name box and a folder offered (see OfferedFolder).
    void Open();

  signals:
    // The manager is to be shown and prepared for its first use, without a tab for the account
    // (the main window's account box stays as it is).
    void managerRequested();

  private:
    // The folder the box starts with: the first favorites tab in tab order, else the first of
    // the drop-down list, else the default folder, made by the first Add into it.
    QString OfferedFolder() const;
    // Says in a message why nothing was done; false when the folder box is empty.
    bool FolderGiven(const QString& text);
    // Makes a favorites tab of that name and puts it into both folder lists.
    void MakeFolder(const QString& text);
    void ButtonAddNewClick();
    void ButtonAddOKClick();

    tarvo::AppState& state_;
    TThumbListForm& manager_;
    tarvo::Prompts& prompts_;
    std::string accountBox_;

    QLabel* StaticText1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* ButtonAddNew = nullptr;
    QPushButton* ButtonAddOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
};
