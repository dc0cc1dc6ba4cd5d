#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarvo {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the GUI thread, so a termination request
// from the system runs the program's normal close.
class TerminationWatcher : public QObject {
    Q_OBJECT

  public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

  signals:
    void terminationRequested();

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tarvo
