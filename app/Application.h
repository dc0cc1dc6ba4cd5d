#pragma once

#include <QApplication>

namespace tarvo {

// The application object: an error that escapes an event handler is shown in the standard
// error box and the program goes on with the next event.
class TarvoApplication : public QApplication {
  public:
    TarvoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The process entry: the main window in the executable's folder and the current folder,
// the message loop, and the normal close on a termination request.
int RunTarvo(int argc, char** argv);

}  // namespace tarvo
