#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

namespace tarvo {

struct ParsedAlbumAddress;
struct StyleSettings;

// The two top rows: the account, album and page boxes, the command buttons, the save switch
// "CheckBox1", the address box "ComboBox1" and the site switch "ComboBoxPlugSw". Texts in and
// out are Big5.
class TopRow : public QObject {
    Q_OBJECT

  public:
    explicit TopRow(QWidget* central);

    std::string Account() const;
    std::string Album() const;
    std::string AddressText() const;
    // The section chosen in the site switch (empty while none is chosen).
    std::string SiteSwitchText() const;
    void SetAccount(const std::string& account);
    void SetAlbum(const std::string& album);
    // The album box first, then the account box (the account's change follows the album).
    void ShowAlbum(const std::string& account, const std::string& album);
    void ClearAccountAndAlbum();
    // The account box's account and the album box's album came from an album address pasted
    // into the account box; the next edit of the account box (or a set account) ends that.
    void MarkAccountFromAlbumAddress() { accountFromAlbumAddress_ = true; }
    bool AccountFromAlbumAddress() const { return accountFromAlbumAddress_; }
    void ClearAddress();
    // The boxes after a pasted address was parsed, and the address among the remembered ones.
    void ApplyAlbumAddress(const QString& pasted, const ParsedAlbumAddress& parsed);
    // A matched address joins the remembered addresses; the address box is emptied.
    void RememberAddress(const QString& address, bool matched);
    std::vector<std::string> RememberedAddresses() const;
    void SetRememberedAddresses(const std::vector<std::string>& lines);
    // The site sections offered by the switch; the active one shows while none is chosen.
    void SetSections(const std::vector<std::string>& names, const std::string& active);
    // The site switch shows the section as chosen (no choice event follows).
    void ShowSection(const std::string& name);
    // The sections anew, after plugin.ini's list changed: a box that showed a choice shows the
    // active section chosen, one that did not shows it as its placeholder still.
    void RelistSections(const std::vector<std::string>& names, const std::string& active);
    void ApplyColours(const StyleSettings& style);
    // What the album box takes from now on: a pattern of its whole text
    // (AppState::AlbumBoxPattern).
    void SetAlbumBoxPattern(const std::string& pattern);

    QLineEdit* AccountBox() const { return Edit1; }
    QLineEdit* AlbumBox() const { return Edit2; }
    QLineEdit* PageBox() const { return Edit3; }
    QComboBox* AddressBox() const { return ComboBox1; }
    QComboBox* SiteSwitch() const { return ComboBoxPlugSw; }
    QCheckBox* SaveSwitch() const { return CheckBox1; }
    QToolButton* StartButton() const { return SpeedButton1; }
    QToolButton* AddFavoriteButton() const { return SpeedButton2; }
    QToolButton* CancelButton() const { return SpeedButton3; }
    QToolButton* ReadListButton() const { return SpeedButton4; }
    QToolButton* BoardButton() const { return SpeedButton5; }
    QToolButton* FavoritesButton() const { return SpeedButton6; }
    QToolButton* SaveFolderButton() const { return SpBtnFileSaveTo; }

  signals:
    // The account box changed (typed or set), Big5.
    void accountChanged(const std::string& account);
    // Text with a slash was typed or pasted into the account box.
    void addressTyped(const QString& text);
    // Enter was released in the address box.
    void addressEntered();
    // Enter was pressed in the account box or in the album box.
    void accountEntered();
    void albumEntered();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* LabelPage = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QToolButton* SpBtnFileSaveTo = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBoxPlugSw = nullptr;
    bool accountFromAlbumAddress_ = false;
};

}  // namespace tarvo
