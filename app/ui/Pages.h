#pragma once

#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeView;
class QWidget;

namespace tarvo {

class BatchQueue;
class LiveSettings;
class QueueModel;
struct JobProgress;

// The lower-right tab pages "PageControlMain": threads, queue, batch (range rows and speed) and
// proxy; the pages' contents are the parts below and the download panel.
class Pages : public QObject {
    Q_OBJECT

  public:
    explicit Pages(QWidget* central);

    QWidget* ThreadPage() const { return sheets_[0]; }
    QWidget* QueuePage() const { return sheets_[1]; }
    QWidget* BatchPage() const { return sheets_[2]; }
    QWidget* ProxyPage() const { return sheets_[3]; }
    void ShowQueuePage();

  private:
    QTabWidget* PageControlMain = nullptr;
    QWidget* sheets_[4] = {};
};

// The queue page "ListViewQueue" (a view of the batch queue) with its pop-up menu ("刪除",
// "刪除全部", "全部停止"), and the range rows of the batch page (account, first and last album
// number, "Add").
class QueuePage : public QObject {
    Q_OBJECT

  public:
    QueuePage(QWidget* queuePage, QWidget* batchPage, const BatchQueue& queue);

    void AddPopupMenu();
    // Every row of the batch queue anew.
    void Show();
    // The progress of the head row's album while it downloads; nullopt: none.
    void ShowHeadProgress(std::optional<JobProgress> progress);
    std::vector<std::size_t> SelectedRows() const;
    // The range boxes (Big5); empty texts when a box is empty.
    std::string RangeAccount() const;
    std::string RangeFirst() const;
    std::string RangeLast() const;

    QToolButton* AddRangeButton() const { return BitBtnBatGO; }
    QAction* RemoveAction() const { return N16; }
    QAction* RemoveAllAction() const { return N17; }
    QAction* StopAllAction() const { return NStopAll; }
    QFrame* RangeArea() const { return ShapeQueue; }
    QLineEdit* AccountBox() const { return EditQueueID; }
    QLineEdit* FirstBox() const { return EditQueueBeg; }
    QLineEdit* LastBox() const { return EditQueueEnd; }

  private:
    const BatchQueue& queue_;
    QueueModel* model_ = nullptr;
    QTreeView* ListViewQueue = nullptr;
    QFrame* ShapeQueue = nullptr;
    QLineEdit* EditQueueID = nullptr;
    QLineEdit* EditQueueBeg = nullptr;
    QLineEdit* EditQueueEnd = nullptr;
    QToolButton* BitBtnBatGO = nullptr;
    QAction* N16 = nullptr;
    QAction* N17 = nullptr;
    QAction* NStopAll = nullptr;
};

// The speed limit of the batch page: "EditLimitSpeed" in KBps with its arrows "UpDown1" (0 to
// 600; typing may go beyond); every change goes to the download threads at once.
class SpeedPage : public QObject {
    Q_OBJECT

  public:
    SpeedPage(QWidget* batchPage, LiveSettings& live);

    QLineEdit* LimitBox() const { return EditLimitSpeed; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* EditLimitSpeed = nullptr;
    QSpinBox* UpDown1 = nullptr;
};

// The proxy page: the proxy box "ComboBoxProxy" (its remembered proxies) and its four buttons.
class ProxyPage : public QObject {
    Q_OBJECT

  public:
    explicit ProxyPage(QWidget* proxyPage);

    QString Text() const;
    // The text joins the remembered proxies once; the box keeps showing it.
    void Remember(const QString& text);
    // The shown proxy leaves the remembered ones; the box is emptied.
    void ForgetShown();
    void ClearText();
    std::vector<std::string> Remembered() const;
    void SetRemembered(const std::vector<std::string>& lines);

    QComboBox* Box() const { return ComboBoxProxy; }
    QToolButton* ApplyButton() const { return BitBtnApply; }
    QToolButton* AddButton() const { return BitBtnAdd; }
    QToolButton* RemoveButton() const { return BitBtnDel; }
    QToolButton* ResetButton() const { return BitBtnRest; }

  private:
    QComboBox* ComboBoxProxy = nullptr;
    QToolButton* BitBtnApply = nullptr;
    QToolButton* BitBtnAdd = nullptr;
    QToolButton* BitBtnDel = nullptr;
    QToolButton* BitBtnRest = nullptr;
};

}  // namespace tarvo
