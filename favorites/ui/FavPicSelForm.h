#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "favorites/ThumbPicture.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tarvo {
class AppState;
class Prompts;
}  // namespace tarvo

// "更換我的最愛封面縮圖": picks among an account's cached thumbnails the one that becomes the
// favorites entry's cover. Modal; a top-level window of its own created hidden at start-up.
class TFavPicSelDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TFavPicSelDlg(tarvo::AppState& state);

    // Runs the choice for the account; true when a new cover was copied (or its copy was tried).
    bool ChooseCover(const std::string& account);

  private:
    void TrackBar1Change(int position);
    void ButtonOKClick();

    tarvo::AppState& state_;
    tarvo::Prompts& prompts_;
    int chosen_ = 0;
    std::vector<tarvo::ThumbPicture> ImageList1;  // decoded when shown

    QLabel* Image1 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* stMsg = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
};
