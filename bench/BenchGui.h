#pragma once

// What the benchmarks that run the real windows offscreen share: prompts that answer nothing,
// the offscreen platform's notes dropped, waiting until the event loop is idle, and a heartbeat
// that records the longest time the event loop did not answer.

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "ui/Prompts.h"

namespace tarvo::bench {

// Answers nothing and records what it was asked: the benchmarked paths ask nothing, so any call
// is a fault.
class SilentPrompts final : public tarvo::Prompts {
  public:
    void Message(QWidget*, const QString&, const QString& text) override { Note(text); }
    bool Ask(QWidget*, const QString&, const QString& text) override {
        Note(text);
        return false;
    }
    Answer AskOrCancel(QWidget*, const QString&, const QString& text) override {
        Note(text);
        return Answer::Cancel;
    }
    void Error(QWidget*, const QString& text) override { Note(text); }
    std::optional<QString> ChooseFolder(QWidget*, const QString& prompt, const QString&) override {
        Note(prompt);
        return std::nullopt;
    }
    bool OpenExternal(const QUrl&) override {
        Note("open");
        return true;
    }
    std::optional<QString> InputPassword(QWidget*, const QString& caption,
                                         const QString&) override {
        Note(caption);
        return std::nullopt;
    }
    std::optional<QString> OpenFile(QWidget*, const QString& filter) override {
        Note(filter);
        return std::nullopt;
    }
    std::optional<QString> InputText(QWidget*, const QString& caption, const QString&,
                                     const QString&) override {
        Note(caption);
        return std::nullopt;
    }
    std::vector<QString> asked;

  private:
    void Note(const QString& text) { asked.push_back(text); }
};

// The offscreen platform's notes on window calls it leaves out ("This plugin does not support
// raise()") are dropped; every other message passes.
inline QtMessageHandler& PreviousQtHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}
inline void DropPlatformNotes(QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
    if (!text.startsWith(QStringLiteral("This plugin does not support")) && PreviousQtHandler())
        PreviousQtHandler()(type, context, text);
}
inline void InstallPlatformNoteFilter() {
    PreviousQtHandler() = qInstallMessageHandler(DropPlatformNotes);
}

// The application of a window benchmark: the offscreen platform unless another is set, its notes
// dropped, nothing of the user's own configuration read or written, and prompts that answer
// nothing. Made first in main, before any window.
class WindowBenchApp {
  public:
    WindowBenchApp(int& argc, char** argv) : app_((Prepare(), argc), argv) {
        QApplication::setApplicationName(QStringLiteral("Tarvo"));
        tarvo::SetUiPrompts(&prompts);
    }
    SilentPrompts prompts;

  private:
    static void Prepare() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        InstallPlatformNoteFilter();
        QStandardPaths::setTestModeEnabled(true);
    }
    QApplication app_;
};

// A new folder name of the benchmark's own under the temporary folder (not made yet).
inline std::filesystem::path BenchWorkFolder(const std::string& name) {
    std::random_device rd;
    return std::filesystem::temp_directory_path() /
           ("tarvo-bench-" + name + "-" + std::to_string(rd()));
}

// Runs the event loop until nothing is left to do: a zero-time timer fires only once the events
// before it are handled, and the paints that handling asks for come with the next round.
inline void ProcessUntilIdle(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Runs the event loop until done() holds (checked every millisecond), then until idle.
inline void ProcessUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    if (!done())
        loop.exec();
    check.stop();
    ProcessUntilIdle();
}

// A timer ticking every few milliseconds on the GUI thread; the longest gap between two ticks is
// the longest time the window did not answer.
class Heartbeat {
  public:
    explicit Heartbeat(int periodMs = 5) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(periodMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, Seconds(last_, now));
            last_ = now;
        });
    }
    void Start() {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    // The longest gap so far, the time since the last tick included.
    double Stop() {
        timer_.stop();
        return std::max(longest_, Seconds(last_));
    }

  private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    double longest_ = 0;
};

}  // namespace tarvo::bench
