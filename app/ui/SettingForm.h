#pragma once

#include <QDialog>
#include <array>

#include "app/Settings.h"

class QCheckBox;
class QSpinBox;
class QRadioButton;
class QPushButton;

// The settings dialog: naming scheme, favorites manager options and other options. "確定"
// copies the controls into the settings record; nothing is written to disk here.
class TSettingDlg : public QDialog {
    Q_OBJECT

  public:
    TSettingDlg(tarvo::AppSettings& settings, QWidget* parent);

    void Button1Click();  // 確定
    void Button2Click();  // 取消

  private:
    tarvo::AppSettings& settings_;
    std::array<QRadioButton*, 7> radio_{};
    std::array<QCheckBox*, 8> check_{};  // CheckBox1 .. CheckBox8
    QCheckBox* skipSaved_ = nullptr;     // CheckBox9
    QSpinBox* retries_ = nullptr;        // SpinEdit1
};
