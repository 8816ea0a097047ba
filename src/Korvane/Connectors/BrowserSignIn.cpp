// How one sign-in in the user's browser is started, followed and finished through the backend.

#include "Korvane/Connectors/BrowserSignIn.h"

#include "Korvane/Connectors/ServerAddress.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace Korvane {

namespace {

using DesktopCore::AnyValue;

// What one attempt needs from its start to its end. The pending timer and backend callbacks share
// ownership of it, so it lives until the last of them is gone.
struct Attempt {
    BrowserSignIn steps;
    QPointer<QObject> owner;
    std::string id;
    BrowserSignIn::Fields server;
    std::chrono::system_clock::time_point deadline;
    std::function<void(BrowserSignIn::Outcome)> done;

    // The wall clock unless the steps bring their own, which lets the deadline be driven by a
    // supplied time.
    std::chrono::system_clock::time_point now() const { return steps.now ? steps.now() : std::chrono::system_clock::now(); }

    void end(BrowserSignIn::Outcome outcome)
    {
        if (steps.waiting) steps.waiting(std::nullopt);
        // Emptying the callback before calling it keeps it to a single run, even if an end is
        // reached twice.
        if (auto finished = std::exchange(done, {})) finished(std::move(outcome));
    }
};

// A missing key or a value that is not a boolean counts as false, so an incomplete status reply
// reads as still pending.
bool flag(const AnyValue& reply, std::string_view key)
{
    const AnyValue* value = reply[key];
    const auto boolean = value ? value->boolValue() : std::nullopt;
    return boolean && *boolean;
}

BrowserSignIn::Failure callFailed(CloudBackend::BackendError error) { return {BrowserSignIn::End::callFailed, std::move(error)}; }

// Plans one pass, which plans the next only when the status is neither failed nor completed. The
// deadline is checked here, between passes, so a backend call already under way is not cut short
// by it.
void schedulePass(const std::shared_ptr<Attempt>& attempt)
{
    if (!attempt->owner) return;
    if (attempt->now() >= attempt->deadline) return attempt->end(std::unexpected(BrowserSignIn::Failure{}));
    // With the owner as the timer's context, a pass still pending is dropped when the owner is
    // destroyed.
    QTimer::singleShot(attempt->steps.pass, attempt->owner.data(), [attempt] {
        const auto receipt = attempt->steps.takeReceipt ? attempt->steps.takeReceipt(attempt->id) : std::nullopt;
        // The finish reply is final: anything but "completed" ends the attempt as refused, with no
        // further pass.
        if (receipt) {
            // A receipt wins over a cancel seen in the same pass.
            attempt->steps.call(attempt->steps.finishFunction, {{"attemptId", attempt->id}, {"receipt", *receipt}},
                                [attempt](BrowserSignIn::CallResult reply) {
                                    if (!reply) return attempt->end(std::unexpected(callFailed(reply.error())));
                                    if (flag(*reply, "completed")) return attempt->end(attempt->server);
                                    attempt->end(std::unexpected(BrowserSignIn::Failure{}));
                                });
            return;
        }
        if (attempt->steps.cancelled && attempt->steps.cancelled())
            return attempt->end(std::unexpected(BrowserSignIn::Failure{BrowserSignIn::End::cancelled, std::nullopt}));
        attempt->steps.call(attempt->steps.statusFunction, {{"attemptId", attempt->id}}, [attempt](BrowserSignIn::CallResult reply) {
            if (!reply) return attempt->end(std::unexpected(callFailed(reply.error())));
            // Checked before "completed", so a reply that carries both flags counts as a failure.
            if (flag(*reply, "failed")) return attempt->end(std::unexpected(BrowserSignIn::Failure{}));
            if (flag(*reply, "completed")) return attempt->end(attempt->server);
            schedulePass(attempt);
        });
    });
}

} // namespace

void BrowserSignIn::run(QObject* owner, Fields payload, std::function<void(Outcome)> done) const
{
    auto attempt = std::make_shared<Attempt>();
    // A copy, because the passes go on after this call returns and the caller's object may be gone
    // by then.
    attempt->steps = *this;
    attempt->owner = owner;
    attempt->done = std::move(done);
    // Unlike the optional callbacks, which are checked before use, the backend call must be set.
    call(startFunction, std::move(payload), [attempt](CallResult reply) {
        if (!reply) {
            // Calls the callback directly instead of through end(), since nobody has been told of
            // a waiting page yet.
            if (auto finished = std::exchange(attempt->done, {})) finished(std::unexpected(callFailed(reply.error())));
            return;
        }
        const AnyValue* address = (*reply)["authorizationUrl"];
        // The page has to pass validation before it is shown or opened; a missing or non-text
        // address is refused the same way.
        const auto page = address && address->stringValue() ? validatedSignInPage(*address->stringValue()) : std::nullopt;
        const AnyValue* id = (*reply)["attemptId"];
        if (!page || !id || !id->stringValue() || id->stringValue()->empty()) {
            // Nothing opened yet, so nothing to take back.
            if (auto finished = std::exchange(attempt->done, {})) finished(std::unexpected(Failure{}));
            return;
        }
        // An attempt that stores the reply's record refuses a malformed one before the browser opens,
        // so the user does not sign in for nothing stored; any other attempt only ignores it.
        const AnyValue* server = (*reply)["server"];
        const auto* record = server ? server->mapValue() : nullptr;
        // With no record and none expected, the attempt goes on, and success then hands out an
        // empty map.
        if (!record && attempt->steps.expectsServer) {
            if (auto finished = std::exchange(attempt->done, {})) finished(std::unexpected(Failure{End::invalidServer, std::nullopt}));
            return;
        }
        attempt->id = *id->stringValue();
        if (record) attempt->server = *record;
        // The page is announced before the browser opens, so whoever shows the waiting state
        // already has it.
        if (attempt->steps.waiting) attempt->steps.waiting(*page);
        if (attempt->steps.open) attempt->steps.open(*page);
        // Counted from the opening of the page, so a slow start reply does not eat into the user's
        // 600 seconds.
        attempt->deadline = attempt->now() + BrowserSignIn::deadline;
        schedulePass(attempt);
    });
}

} // namespace Korvane
