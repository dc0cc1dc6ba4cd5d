#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <utility>

namespace tarvo {

// Runs work on the GUI thread of context: at once when called there, else queued behind what
// was posted before (so the posts of one thread keep their order). Dropped when context is gone.
template <typename F>
void PostToGui(QObject* context, F&& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
    }
}

}  // namespace tarvo
