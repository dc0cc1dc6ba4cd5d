/*
 * Carries a termination request out of signal context and into the Qt event loop. The handler
 * writes one byte to a socket pair shared by the whole process, and a notifier on the other end
 * reads it and emits terminationRequested. The watcher installs the handlers and its destructor
 * puts the default actions back, while the pair stays open for a later watcher. On Windows the
 * watcher does nothing.
 */
#include "app/ui/Termination.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tarvo {

#ifndef _WIN32
namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int signo) {
    const char byte = static_cast<char>(signo);
    // Only async-signal-safe work here: one byte into the pipe.
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace
#endif

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
#ifndef _WIN32
    // When the pair cannot be created, no handler is installed and the signals keep their present
    // action.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Takes up to 16 waiting bytes at once, so signals arriving close together may give a
        // single emission.
        char buffer[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        emit terminationRequested();
    });
    // Handlers go in last, once the pair they write to exists.
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
#endif
}

TerminationWatcher::~TerminationWatcher() {
#ifndef _WIN32
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
#endif
}

}  // namespace tarvo
