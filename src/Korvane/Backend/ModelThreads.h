// Where a model's work runs: blocking work on the pool, results back on the main thread.

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <utility>

namespace Korvane {

// Runs `work(model)` on the main thread, after the current turn, while the model still lives; a
// model gone by then gets nothing, so a late result never reaches a destroyed object.
template <typename Model, typename Work> void onMainThread(QPointer<Model> guard, Work work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), work = std::move(work)]() mutable {
            if (guard) work(*guard);
        },
        Qt::QueuedConnection);
}

// Runs blocking work on the shared thread pool, never on the main thread.
template <typename Work> void inBackground(Work work)
{
    QThreadPool::globalInstance()->start(std::function<void()>(std::move(work)));
}

} // namespace Korvane
