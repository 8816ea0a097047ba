// One sign-in in the user's browser that the backend runs.

#pragma once

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// One sign-in in the user's browser that the backend runs: the start function hands out the page
// and an attempt, the browser opens, and a pass every second takes the browser's return receipt
// (then the finish function decides) or asks the status function, until the attempt completes,
// fails, is cancelled or 600 s passed on the wall clock. Main thread only.
struct BrowserSignIn {
    using Fields = DesktopCore::AnyValue::Map;
    using CallResult = std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>;

    enum class End {
        // A refused page or attempt, a failed status, a finish that did not complete, the deadline.
        refused,
        cancelled,
        // A backend call failed; its error is kept.
        callFailed,
        // The start reply's "server" is not a map, or is missing where one is expected.
        invalidServer,
    };
    struct Failure {
        End end = End::refused;
        std::optional<CloudBackend::BackendError> error;
    };
    // The start reply's "server" map (empty without one) on success.
    using Outcome = std::expected<Fields, Failure>;

    static constexpr auto deadline = std::chrono::seconds(600);

    // The three functions of one kind of attempt.
    std::string startFunction;
    std::string statusFunction;
    std::string finishFunction;
    // Whether the start reply must carry the "server" record the attempt adds.
    bool expectsServer = false;
    // Calls a backend function; answers on the main thread.
    std::function<void(std::string name, Fields payload, std::function<void(CallResult)> done)> call;
    std::function<void(const QUrl&)> open;
    std::function<std::optional<std::string>(const std::string& attempt)> takeReceipt;
    // Read once a pass without a receipt.
    std::function<bool()> cancelled;
    // Told the page while the attempt waits, and none at every end after the page opened.
    std::function<void(std::optional<QUrl>)> waiting;
    std::function<std::chrono::system_clock::time_point()> now;
    std::chrono::milliseconds pass = std::chrono::seconds(1);

    // Runs one attempt with the start payload; `done` runs once on the main thread. `owner` bounds
    // the passes: when it goes, the attempt ends without calling `done`.
    void run(QObject* owner, Fields payload, std::function<void(Outcome)> done) const;
};

} // namespace Korvane
