#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace tarvo {

// Runs work on a worker thread while the calling (GUI) thread keeps painting and answering in a
// local event loop; returns the work's result or rethrows its error. Whatever the work posts to
// the GUI thread before it ends is handled before this returns.
template <typename Work>
auto RunWhileResponsive(Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    QEventLoop loop;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::thread worker([&] {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
            } else {
                result = work();
            }
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

// Waits the given time with the window painting; input that arrives meanwhile is handled after.
inline void PauseKeepingPaint(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::processEvents();
}

}  // namespace tarvo
