// The embedded engine's callable functions: the registry of handlers and how calls and streams run them.

#include "CloudBackend/Local/LocalEngine.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace CloudBackend {

// Runs each callable handler on a thread of its own while the calling thread waits for messages, a
// result, a cancellation or the deadline. LocalFunctions gathers the caller's identity into a
// context and passes it to the registry's invoke, which looks up the handler, starts the thread
// and relays what it emits through a shared CallState. Started threads stay in running_ until a
// later invoke joins the finished ones or endRunningCalls cancels and joins the rest. mutex_
// guards the registry's tables and is released before a handler runs or a thread is joined.
BackendError functionsError(StatusCode code, std::string message)
{
    return BackendError(Service::functions, code, std::move(message));
}

// Unwraps "data" only if "action" is there too: {"action": "add", "data": {"x": 1}} gives {"x":
// 1}, while {"data": 5} alone is returned whole. The result can be a reference to the argument
// itself, so it must not outlive it.
const DesktopCore::AnyValue& callPayload(const DesktopCore::AnyValue& request)
{
    const DesktopCore::AnyValue* wrapped = request["data"];
    return request["action"] && wrapped ? *wrapped : request;
}

namespace {

using DesktopCore::AnyValue;
using DesktopCore::CancellationToken;

// What a running handler shares with its caller. The caller sleeps on `wake` (through the engine's
// clock, so a manual clock drives time-outs); every event cancels the current `wake` token and the
// caller makes a fresh one before it sleeps again.
struct CallState {
    std::mutex mutex;
    std::deque<AnyValue> messages;
    std::optional<std::expected<AnyValue, BackendError>> result;
    CancellationToken wake;

    void signal()
    {
        CancellationToken current;
        {
            // The lock covers only the copy of the token; cancelling happens after it is released,
            // so whoever wakes can take the mutex at once.
            std::lock_guard lock(mutex);
            current = wake;
        }
        current.cancel();
    }
};

} // namespace

FunctionRegistry::~FunctionRegistry() { endRunningCalls(); }

void FunctionRegistry::endRunningCalls()
{
    std::vector<Running> running;
    {
        std::lock_guard lock(mutex_);
        running = std::move(running_);
    }
    // All calls are cancelled before the first join, so the handlers wind down side by side and
    // not one after another.
    for (auto& call : running) call.cancellation.cancel();
    for (auto& call : running) {
        if (!call.thread.joinable()) continue;
        // A handler holding the last reference to the backend ends it from the call's own thread, which
        // then only lets go of its own captures: it cannot join itself, and ends alone.
        if (call.thread.get_id() == std::this_thread::get_id())
            call.thread.detach();
        else
            call.thread.join();
    }
}

void FunctionRegistry::registerFunction(std::string name, FunctionHandler handler, bool isPublic)
{
    std::lock_guard lock(mutex_);
    // The handler is shared, so a call already running keeps its own reference when the entry is
    // replaced or removed.
    Entry entry{std::make_shared<const FunctionHandler>(std::move(handler)), isPublic};
    if (!refuseRepeated_) {
        functions_.insert_or_assign(std::move(name), std::move(entry));
        return;
    }
    // The name is passed without moving it, because the message below still needs it when the
    // insertion is refused.
    if (functions_.try_emplace(name, std::move(entry)).second) return;
    // Which of two handlers answers would depend on the order of registration: stop at start-up instead.
    std::fprintf(stderr, "callable function \"%s\" is registered twice\n", name.c_str());
    std::fflush(stderr);
    std::abort();
}

// Affects later registrations only, but they are also checked against names registered before this
// call.
void FunctionRegistry::refuseRepeatedNames()
{
    std::lock_guard lock(mutex_);
    refuseRepeated_ = true;
}

// Overwrites an existing entry even after refuseRepeatedNames, which makes this the way to swap a
// handler on purpose.
void FunctionRegistry::replaceFunction(std::string name, FunctionHandler handler, bool isPublic)
{
    std::lock_guard lock(mutex_);
    functions_.insert_or_assign(std::move(name), Entry{std::make_shared<const FunctionHandler>(std::move(handler)), isPublic});
}

void FunctionRegistry::unregisterFunction(std::string_view name)
{
    std::lock_guard lock(mutex_);
    if (const auto found = functions_.find(name); found != functions_.end()) functions_.erase(found);
}

bool FunctionRegistry::contains(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    return functions_.find(name) != functions_.end();
}

bool FunctionRegistry::isPublic(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    const auto found = functions_.find(name);
    return found != functions_.end() && found->second.isPublic;
}

void FunctionRegistry::reapFinished()
{
    std::vector<Running> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = running_.begin(); it != running_.end();) {
            // The flag is set in the last statement of the thread's body, so the join below is
            // short. A handler that calls invoke itself still has a false flag and is not joined
            // from its own thread.
            if (it->finished->load()) {
                finished.push_back(std::move(*it));
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& call : finished) call.thread.join();
}

// On cancellation or time-out this returns without waiting for the handler, whose thread stays in
// running_ until it ends. Messages reach onMessage on the calling thread, not on the handler's.
std::expected<AnyValue, BackendError> FunctionRegistry::invoke(std::string_view name, const AnyValue& payload,
                                                               CallContext context, std::chrono::milliseconds timeout,
                                                               const StreamMessageHandler& onMessage,
                                                               const CancellationToken& token)
{
    reapFinished();
    if (token.isCancelled()) return std::unexpected(functionsError(StatusCode::cancelled, "the call was cancelled"));

    Entry entry;
    {
        std::lock_guard lock(mutex_);
        const auto found = functions_.find(name);
        if (found == functions_.end())
            return std::unexpected(functionsError(StatusCode::notFound, "no function named " + std::string(name)));
        entry = found->second;
    }
    if (!entry.isPublic && !context.uid)
        return std::unexpected(functionsError(StatusCode::unauthenticated, "the function needs a signed-in caller"));

    // A token separate from the caller's, so that a time-out or endRunningCalls can stop the
    // handler without cancelling the caller's own token.
    const CancellationToken handlerCancellation;
    context.cancellation = handlerCancellation;
    auto state = std::make_shared<CallState>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto deadline = clock_->monotonicNow() + timeout;

    // Everything is captured by value or shared pointer, since the handler may still be running
    // after invoke has returned.
    std::thread thread([handler = entry.handler, payload, context = std::move(context), state, finished] {
        const StreamMessageHandler emit = [state](const AnyValue& message) {
            {
                std::lock_guard lock(state->mutex);
                state->messages.push_back(message);
            }
            state->signal();
        };
        auto result = (*handler)(payload, context, emit);
        {
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
        }
        state->signal();
        finished->store(true);
    });
    {
        std::lock_guard lock(mutex_);
        running_.push_back(Running{std::move(thread), finished, handlerCancellation});
    }
    // The sleep below watches only `wake`, so a cancellation by the caller has to be turned into a
    // signal.
    const auto wakeOnCancel = token.onCancel([state] { state->signal(); });

    while (true) {
        std::deque<AnyValue> messages;
        std::optional<std::expected<AnyValue, BackendError>> result;
        CancellationToken wake;
        {
            std::lock_guard lock(state->mutex);
            messages.swap(state->messages);
            if (state->result) result = std::move(state->result);
            // The fresh token is made under the same lock that found nothing to do, so an event
            // arriving before the sleep cancels this very token and is not missed.
            if (messages.empty() && !result) {
                state->wake = CancellationToken();
                wake = state->wake;
            }
        }
        if (onMessage)
            for (const auto& message : messages) onMessage(message);
        // Looked at before cancellation and deadline, so a result that has arrived is returned
        // even if it came late. Messages taken with it were delivered first.
        if (result) {
            if (*result) return std::move(**result);
            auto error = std::move(*result).error();
            error.service = Service::functions;
            // A failure carrying the code ok would read as success to the caller.
            if (error.code == StatusCode::ok) error.code = StatusCode::unknown;
            return std::unexpected(std::move(error));
        }
        if (token.isCancelled()) {
            handlerCancellation.cancel();
            return std::unexpected(functionsError(StatusCode::cancelled, "the call was cancelled"));
        }
        if (clock_->monotonicNow() >= deadline) {
            handlerCancellation.cancel();
            return std::unexpected(functionsError(StatusCode::deadlineExceeded, "the call timed out"));
        }
        // No new `wake` was tied to the state in this round, so sleeping on it would miss events;
        // look again first.
        if (!messages.empty()) continue;
        clock_->sleepUntil(deadline, wake);
    }
}

CallContext LocalFunctions::callerContext(const CancellationToken& token)
{
    CallContext context;
    if (auth_->currentUser()) {
        // A caller whose token cannot be had (disabled meanwhile) calls as nobody, as the wire
        // protocol would send no token.
        if (const auto idToken = auth_->idToken(false, token)) {
            // A missing or non-string "sub" leaves uid empty, and invoke then refuses functions
            // that are not public.
            if (const auto found = idToken->claims.find("sub"); found != idToken->claims.end() && found->second.stringValue())
                context.uid = *found->second.stringValue();
            context.claims = idToken->claims;
        }
    }
    // A failed or empty app check token is just left out, and the call goes ahead.
    if (appCheck_)
        if (const auto appCheckToken = appCheck_->token(false); appCheckToken && *appCheckToken)
            context.appCheckToken = (*appCheckToken)->token;
    return context;
}

std::expected<AnyValue, BackendError> LocalFunctions::call(std::string_view name, const AnyValue& payload,
                                                           std::chrono::milliseconds timeout,
                                                           const CancellationToken& token)
{
    return registry_->invoke(name, payload, callerContext(token), timeout, {}, token);
}

std::expected<AnyValue, BackendError> LocalFunctions::stream(std::string_view name, const AnyValue& payload,
                                                             std::chrono::milliseconds timeout,
                                                             const StreamMessageHandler& onMessage,
                                                             const CancellationToken& token)
{
    return registry_->invoke(name, payload, callerContext(token), timeout, onMessage, token);
}

} // namespace CloudBackend
