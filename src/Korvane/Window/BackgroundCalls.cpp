// The window's backend calls and answer reports sent off the main thread, answered on it.

#include "Korvane/Window/BackgroundCalls.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"

#include <QCoreApplication>
#include <QPointer>

namespace Korvane {

// One report of an answer, sent off the main thread; the answer comes back on it.
ReportSender reportSender(std::shared_ptr<CloudBackend::Functions> functions)
{
    return [functions](const DesktopCore::AnyValue::Map& payload, std::function<void(std::optional<DesktopCore::AnyValue>)> done) {
        auto* app = QCoreApplication::instance();
        inBackground([functions, payload, done = std::move(done), guard = QPointer<QCoreApplication>(app)]() mutable {
            auto reply = BackendCallable(functions, "reportAiContent").call(DesktopCore::AnyValue(payload));
            std::optional<DesktopCore::AnyValue> answer;
            if (reply) answer = std::move(*reply);
            onMainThread(guard, [answer = std::move(answer), done = std::move(done)](QCoreApplication&) { done(answer); });
        });
    };
}

// A backend function off the main thread, its reply back on it.
void callInBackground(std::shared_ptr<CloudBackend::Functions> functions, std::string name, DesktopCore::AnyValue payload,
                      std::optional<double> timeout, std::function<void(NativeVoiceModel::Reply)> done)
{
    // A window without backend functions (some tests) answers at once that there is none.
    if (!functions) {
        done(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable,
                                                        "no backend functions")));
        return;
    }
    auto* app = QCoreApplication::instance();
    inBackground([functions, name = std::move(name), payload = std::move(payload), timeout, done = std::move(done),
                  guard = QPointer<QCoreApplication>(app)]() mutable {
        auto reply = BackendCallable(functions, name, timeout).call(std::move(payload));
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](QCoreApplication&) mutable { done(std::move(reply)); });
    });
}

} // namespace Korvane
