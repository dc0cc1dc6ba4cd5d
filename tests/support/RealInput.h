#pragma once

// Real windows driven from outside the process: an X server of our own (Xvfb) with a window
// manager (openbox) and a system tray host (trayer), and the pointer and keyboard moved by
// xdotool, the windows closed through the window manager by wmctrl. Positions are read from the
// widgets themselves, so a change of layout does not break a test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace tarvo::test {

// Starts a program with its arguments (searched on PATH); its pid, or -1.
inline pid_t SpawnProgram(const std::vector<std::string>& args, int keepFd = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helpers' chatter stays out of the test's output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    (void)keepFd;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs the event loop until the condition holds; false when it still fails after the guard
// (the guard only ends a hang, it measures nothing).
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds guard = std::chrono::seconds(60)) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > guard.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents();
        ::usleep(2000);
    }
    return true;
}

// Runs a tool to its end while the windows keep answering (a drag's own event loop runs inside
// this wait); its exit status, or -1 when it could not be started or did not end.
inline int RunTool(const std::vector<std::string>& args) {
    const pid_t pid = SpawnProgram(args);
    if (pid < 0)
        return -1;
    int status = 0;
    bool ended = false;
    if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid && (ended = true); })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a tool from a thread other than the GUI thread (it waits without answering events);
// returns its exit status, or -1.
inline int RunToolDetached(const std::vector<std::string>& args) {
    const pid_t pid = SpawnProgram(args);
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a tool and returns what it printed (empty on failure); for short queries only.
inline std::string ToolOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        ::pclose(p);
    }
    return out;
}

// An X display of our own with a window manager and a tray host. Start() before the
// application object: it sets DISPLAY and QT_QPA_PLATFORM for this process.
class XSession {
  public:
    ~XSession() { Stop(); }

    // Empty when the display, the window manager and the tray host run; else what failed.
    std::string Start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return "no pipe";
        // The write end must reach Xvfb: it gets a copy without close-on-exec.
        const int displayFd = ::fcntl(fds[1], F_DUPFD, 10);
        xvfb_ = SpawnProgram({"Xvfb", "-displayfd", std::to_string(displayFd), "-screen", "0",
                              "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        ::close(displayFd);
        ::close(fds[1]);
        if (xvfb_ < 0) {
            ::close(fds[0]);
            return "Xvfb could not be started (Debian package xvfb)";
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 60000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty())
            return "Xvfb named no display";
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // No session bus: the tray icon is the X one the tray host embeds.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        wm_ = SpawnProgram({"openbox", "--sm-disable"});
        if (wm_ < 0)
            return "openbox could not be started (Debian package openbox)";
        if (!WaitFor([] { return std::system("wmctrl -m >/dev/null 2>&1") == 0; }))
            return "the window manager did not come up";
        tray_ = SpawnProgram({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                              "request", "--height", "32", "--SetDockType", "true", "--transparent",
                              "false", "--tint", "0xffffff"});
        if (tray_ < 0)
            return "trayer could not be started (Debian package trayer)";
        if (!WaitFor(
                [] { return std::system("xdotool search --class trayer >/dev/null 2>&1") == 0; }))
            return "the tray host did not come up";
        return {};
    }

    void Stop() {
        for (pid_t* pid : {&tray_, &wm_, &xvfb_}) {
            if (*pid <= 0)
                continue;
            ::kill(*pid, SIGTERM);
            ::waitpid(*pid, nullptr, 0);
            *pid = -1;
        }
    }

    const std::string& Display() const { return display_; }

  private:
    // Polls a condition outside any event loop (there is no application object yet).
    static bool WaitFor(const std::function<bool()>& condition) {
        for (int i = 0; i < 3000; ++i) {
            if (condition())
                return true;
            ::usleep(20000);
        }
        return false;
    }

    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    pid_t tray_ = -1;
    std::string display_;
};

// ---- the pointer and the window manager ----------------------------------------------------

// The X window of a widget's top-level window, as xdotool and wmctrl name it.
inline std::string WindowId(const QWidget* w) {
    return std::to_string(static_cast<unsigned long>(w->window()->winId()));
}

// A point of the widget (its own coordinates) on the screen.
inline QPoint OnScreen(const QWidget* w, QPoint local) {
    return w->mapToGlobal(local);
}

// The widget's window is shown, mapped by the window manager and has the keyboard focus, and
// its position as the toolkit knows it has settled.
inline bool Shown(QWidget* w) {
    QWidget* window = w->window();
    window->show();
    window->raise();
    window->activateWindow();
    return WaitUntil([window] {
        return window->isVisible() && window->windowHandle() != nullptr &&
               window->windowHandle()->isExposed();
    });
}

inline bool MoveTo(QPoint global) {
    return RunTool({"xdotool", "mousemove", "--sync", std::to_string(global.x()),
                    std::to_string(global.y())}) == 0;
}

// A left click at a point of the widget.
inline bool Click(const QWidget* w, QPoint local) {
    const QPoint at = OnScreen(w, local);
    return RunTool({"xdotool", "mousemove", "--sync", std::to_string(at.x()),
                    std::to_string(at.y()), "click", "1"}) == 0;
}
inline bool Click(const QWidget* w) {
    return Click(w, w->rect().center());
}

// Presses the left button at one point, moves in steps to the other and lets go there, as a
// hand does (the drag threshold is passed within the first steps).
inline bool Drag(QPoint from, QPoint to, int steps = 12) {
    std::vector<std::string> args{
        "xdotool",   "mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()),
        "mousedown", "1"};
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        for (const std::string& a :
             {std::string("sleep"), std::string("0.03"), std::string("mousemove"),
              std::string("--sync"), std::to_string(at.x()), std::to_string(at.y())})
            args.push_back(a);
    }
    // Once more at the end, so the last position is seen by whoever owns the drag by now.
    for (const std::string& a :
         {std::string("sleep"), std::string("0.1"), std::string("mousemove"), std::string("--sync"),
          std::to_string(to.x() + 1), std::to_string(to.y()), std::string("sleep"),
          std::string("0.1"), std::string("mousemove"), std::string("--sync"),
          std::to_string(to.x()), std::to_string(to.y()), std::string("sleep"), std::string("0.1"),
          std::string("mouseup"), std::string("1")})
        args.push_back(a);
    return RunTool(args) == 0;
}

// The window manager's close of the widget's window (what its title bar's close button does).
inline bool CloseThroughWindowManager(const QWidget* w) {
    return RunTool({"wmctrl", "-i", "-c", WindowId(w)}) == 0;
}

// The window manager's minimise of the widget's window.
inline bool MinimiseThroughWindowManager(const QWidget* w) {
    return RunTool({"xdotool", "windowminimize", WindowId(w)}) == 0;
}

}  // namespace tarvo::test
