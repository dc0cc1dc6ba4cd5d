#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TThumbListForm;

namespace tarvo {
class AppState;
class MainWindowPort;
class Prompts;
}  // namespace tarvo

// "新增我的最愛": bookmarks the main window's account into a favorites folder. Modeless, a
// top-level window of its own, created hidden at start-up after the manager.
class TFavoriteAddDlg : public QDialog {
    Q_OBJECT

  public:
    // openManager: the main window's open-manager action.
    TFavoriteAddDlg(tarvo::AppState& state, tarvo::MainWindowPort& main, TThumbListForm& manager,
                    std::function<void()> openManager);

    // The main window's button: with an account, shows the dialog with "<account> 的相簿"
    // selected in the name box.
    void Open();

  private:
    void ButtonAddNewClick();
    void ButtonAddOKClick();

    tarvo::AppState& state_;
    tarvo::MainWindowPort& main_;
    TThumbListForm& manager_;
    std::function<void()> openManager_;
    tarvo::Prompts& prompts_;

    QLabel* StaticText1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* ButtonAddNew = nullptr;
    QPushButton* ButtonAddOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
};
