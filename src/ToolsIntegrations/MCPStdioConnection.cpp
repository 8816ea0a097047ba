// How a local tool server's child program is started and spoken to over JSON-RPC lines.

#include "ToolsIntegrations/MCPStdioConnection.h"

#include "ToolsIntegrations/MCPToolListing.h"

#include "DesktopAgent/Processes/ChildProcess.h"

#include "DesktopCore/UnicodeText.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>

namespace ToolsIntegrations {

namespace {

using Clock = std::chrono::steady_clock;

// Runs one tool server as a child program and exchanges JSON-RPC messages with it, one per line. A
// caller's request registers a waiter under a fresh id, writes its line and sleeps on a condition
// variable; the output callback cuts the program's output into lines and settles the waiter whose
// id matches. A separate thread waits for the program's end and fails whatever is still pending.
// These threads meet in the shared State, whose one mutex is released before handlers are called
// or input is written. start() or initialize() has to succeed before requests can, and a
// connection launches one program at most.
OrderedJSON emptyObject()
{
    return OrderedJSON::object({});
}

// Without params the key is left out altogether, not sent as null.
OrderedJSON requestMessage(std::int64_t id, const std::string& method, const std::optional<OrderedJSON>& params)
{
    OrderedJSON::Object members = {{"jsonrpc", "2.0"}, {"id", OrderedJSON(id)}, {"method", OrderedJSON(method)}};
    if (params) members.emplace_back("params", *params);
    return OrderedJSON::object(std::move(members));
}

// Carries no id, which in JSON-RPC means that no answer will come, so no waiter is registered for
// it.
OrderedJSON notificationMessage(const std::string& method, const std::optional<OrderedJSON>& params)
{
    OrderedJSON::Object members = {{"jsonrpc", "2.0"}, {"method", OrderedJSON(method)}};
    if (params) members.emplace_back("params", *params);
    return OrderedJSON::object(std::move(members));
}

// A whole number that fits a 64-bit identifier.
std::optional<std::int64_t> wholeNumber(const OrderedJSON* value)
{
    // Anything but a number gives nothing, so an answer whose id is the text "7" matches no
    // request. Infinity and NaN are sorted out before the whole-number test, since trunc() leaves
    // infinity unchanged.
    const double* number = value ? value->numberValue() : nullptr;
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    // The lower bound, minus 2^63, fits and is allowed; the upper bound, 2^63, is one past the
    // largest 64-bit integer and is excluded. Casting a number outside this range would be
    // undefined behaviour.
    if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// Blank apart from line breaks: spaces, tabs and other space separators only.
bool isBlankLine(std::string_view line)
{
    // Steps over one space character at a time, by its length in bytes. An empty line never enters
    // the loop and counts as blank.
    std::size_t i = 0;
    while (i < line.size()) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte == ' ' || byte == '\t') {
            ++i;
            continue;
        }
        // U+00A0, U+1680, U+2000..U+200A, U+202F, U+205F, U+3000 in UTF-8.
        const auto rest = line.substr(i);
        if (rest.starts_with("\xC2\xA0")) {
            i += 2;
            continue;
        }
        if (rest.size() >= 3) {
            const auto b0 = static_cast<unsigned char>(rest[0]);
            const auto b1 = static_cast<unsigned char>(rest[1]);
            const auto b2 = static_cast<unsigned char>(rest[2]);
            // The caller has already checked the UTF-8, so the last byte is at least 0x80 and the
            // test up to 0x8A covers exactly U+2000 to U+200A.
            const bool space = (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) || (b0 == 0xE2 && b1 == 0x80 && b2 <= 0x8A)
                || (b0 == 0xE2 && b1 == 0x80 && b2 == 0xAF) || (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F)
                || (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);
            if (space) {
                i += 3;
                continue;
            }
        }
        return false;
    }
    return true;
}

} // namespace

// Held by shared pointer by the connection and the exit thread, while the output callback has only
// a weak one. `lock` guards the fields; methods ending in Locked expect the caller to hold it, and
// the others take it themselves, so calling those with the lock held would deadlock.
struct MCPStdioConnection::State {
    // Shared by the pending map and the waiting caller, so the outcome survives when its map entry
    // is erased.
    struct Waiter {
        bool done = false;
        Result<OrderedJSON> outcome = OrderedJSON();
    };

    mutable std::mutex lock;
    std::condition_variable changed; // a waiter settled, or the program ended
    DesktopAgent::ChildProcess* child = nullptr; // valid while the connection lives
    std::int32_t pid = 0;
    // Set once terminate() begins, so that later sends are refused instead of being written to a
    // closed input.
    bool inputClosed = false;
    // Output received after the last line break: the start of a line whose rest has yet to come.
    std::string buffer;
    std::string stderrData;
    // The last id given out. It is raised before use, so the first request has id 1.
    std::int64_t nextID = 0;
    // Holds exactly the requests whose waiter is not done; settling marks the waiter and erases
    // the entry in the same locked step.
    std::map<std::int64_t, std::shared_ptr<Waiter>> pending;
    // Empty until the program's end has been recorded; together with a positive pid, that means it
    // is running.
    std::optional<int> exitCode;
    // A lasting refusal, set by an output overflow or by terminate(), which each new request
    // returns at once.
    std::optional<MCPClientError> failure;
    NotificationHandler notificationHandler;
    ExitHandler exitHandler;

    Result<void> send(const OrderedJSON& message)
    {
        std::string bytes = message.serialized();
        bytes.push_back('\n');
        DesktopAgent::ChildProcess* process = nullptr;
        {
            std::lock_guard guard(lock);
            if (!child || inputClosed) return std::unexpected(MCPClientError{"Server not running"});
            process = child;
        }
        // Written without the lock: a write can block while the program is not reading, and the
        // output handlers need the lock to keep draining what it prints meanwhile.
        if (auto written = process->writeInput(bytes); !written)
            return std::unexpected(MCPClientError{"Could not write to the MCP server: " + written.error().message});
        return {};
    }

    // Under `lock`: settles a waiting request; false when it was already settled.
    bool settleLocked(std::int64_t id, Result<OrderedJSON> outcome)
    {
        // An id that is not pending is ignored. The first outcome wins, so an answer that arrives
        // after a timeout or a cancellation changes nothing.
        const auto found = pending.find(id);
        if (found == pending.end()) return false;
        found->second->outcome = std::move(outcome);
        found->second->done = true;
        pending.erase(found);
        changed.notify_all();
        return true;
    }

    // Wakes sleepers even when nothing is pending, because terminate() and waitForExit() wait on
    // the same condition for the exit code.
    void failAllLocked(const MCPClientError& error)
    {
        for (auto& [id, waiter] : pending) {
            waiter->outcome = std::unexpected(error);
            waiter->done = true;
        }
        pending.clear();
        changed.notify_all();
    }

    void handleStderr(std::span<const std::uint8_t> bytes)
    {
        std::lock_guard guard(lock);
        stderrData.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Keeps the newest bytes: with a limit of 10 and 13 bytes stored, the first 3 go. The cut
        // may fall inside a UTF-8 character, which stderrText() repairs when reading.
        if (stderrData.size() > stderrLimit) stderrData.erase(0, stderrData.size() - stderrLimit);
    }

    void handleStdout(std::span<const std::uint8_t> bytes)
    {
        std::vector<std::string> lines;
        DesktopAgent::ChildProcess* overflowed = nullptr;
        {
            std::lock_guard guard(lock);
            buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            // Measured before lines are taken out, so complete lines in this chunk count towards
            // the limit too.
            if (buffer.size() > outputLimit) {
                // A server that never ends a line would otherwise grow this without bound.
                buffer.clear();
                buffer.shrink_to_fit();
                const MCPClientError error{"MCP stdio output exceeded the safety limit"};
                failure = error;
                failAllLocked(error);
                if (!exitCode) overflowed = child;
            }
            std::size_t start = 0;
            // Takes out each complete line without its line break. From `{"a":1}`, a break and
            // `{"b"`, the first part becomes a line and `{"b"` stays in the buffer for the next
            // chunk.
            for (std::size_t end; !overflowed &&  (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(buffer.substr(start, end - start));
            if (!overflowed) buffer.erase(0, start);
        }
        if (overflowed) {
            // Killed only after the lock is released. The waiting requests have already failed
            // with the overflow error, so the exit that follows cannot replace it with its own
            // message.
            overflowed->signalGroup(SIGKILL);
            return;
        }
        for (const auto& line : lines) {
            if (!DesktopCore::isValidUTF8(line) || isBlankLine(line)) continue;
            auto value = OrderedJSON::parse(line);
            if (!value) continue; // log text on standard output is not ours to report
            handleMessage(*value);
        }
    }

    // Sorts by shape: a method with a non-null id is a request from the server, a method alone is
    // a notification, and anything else is treated as an answer. It is called without the lock,
    // since answering and settling both take it.
    void handleMessage(const OrderedJSON& message)
    {
        if (!message.objectValue()) return;
        const OrderedJSON* methodMember = message["method"];
        const std::string* method = methodMember ? methodMember->stringValue() : nullptr;
        const OrderedJSON* id = message["id"];
        if (method && id && !id->isNull()) {
            // Requests from the server: only "ping" is served.
            OrderedJSON answer = *method == "ping"
                ? OrderedJSON::object({{"jsonrpc", "2.0"}, {"id", *id}, {"result", emptyObject()}})
                : OrderedJSON::object({{"jsonrpc", "2.0"},
                                       {"id", *id},
                                       {"error", OrderedJSON::object({{"code", OrderedJSON(-32601)},
                                                                      {"message", "Method not found"}})}});
            (void)send(answer);
            return;
        }
        if (method) {
            NotificationHandler handler;
            {
                std::lock_guard guard(lock);
                // Copied under the lock and called after it is released, so the handler may itself
                // call the connection. It runs inside the output callback, so the remaining lines
                // of the chunk wait until it returns.
                handler = notificationHandler;
            }
            if (handler) {
                const OrderedJSON* params = message["params"];
                handler(*method, params ? std::optional(*params) : std::nullopt);
            }
            return;
        }
        const auto requestID = wholeNumber(id);
        if (!requestID) return;
        Result<OrderedJSON> outcome = OrderedJSON();
        // A null error counts as no error. An answer with neither an error nor a result still
        // settles its request, with a default value, so the caller does not wait for the timeout.
        if (const OrderedJSON* error = message["error"]; error && !error->isNull()) {
            const OrderedJSON* text = (*error)["message"];
            MCPClientError failed{text && text->stringValue() ? *text->stringValue() : "MCP request failed"};
            failed.code = wholeNumber((*error)["code"]);
            outcome = std::unexpected(std::move(failed));
        } else if (const OrderedJSON* result = message["result"]) {
            outcome = *result;
        }
        std::lock_guard guard(lock);
        settleLocked(*requestID, std::move(outcome));
    }

    void handleExit(int code)
    {
        ExitHandler handler;
        {
            std::lock_guard guard(lock);
            // Recorded in the same locked step that fails the pending requests. A request
            // registered earlier is therefore failed here, and a later one sees the exit code and
            // is refused; none is left waiting between the two.
            exitCode = code;
            handler = exitHandler;
            failAllLocked(MCPClientError{"MCP server stopped with code " + std::to_string(code)});
        }
        if (handler) handler(code);
    }
};

MCPStdioConnection::MCPStdioConnection(Launch launch) : launch_(std::move(launch)), state_(std::make_shared<State>()) {}

MCPStdioConnection::~MCPStdioConnection()
{
    {
        // The owner is going away: nothing of it may be called from the ending program's threads.
        std::lock_guard guard(state_->lock);
        state_->notificationHandler = nullptr;
        state_->exitHandler = nullptr;
    }
    if (child_) {
        // The handlers are cleared first, so the exit this kill brings about finds none to call.
        child_->signalGroup(SIGKILL);
        child_->closeInput();
    }
    if (exitThread_.joinable()) {
        // An exit handler that lets go of the last reference runs this on the exit thread itself.
        if (exitThread_.get_id() == std::this_thread::get_id())
            exitThread_.detach();
        else
            exitThread_.join();
    }
    {
        std::lock_guard guard(state_->lock);
        state_->child = nullptr;
    }
}

void MCPStdioConnection::setNotificationHandler(NotificationHandler handler)
{
    std::lock_guard guard(state_->lock);
    state_->notificationHandler = std::move(handler);
}

void MCPStdioConnection::setExitHandler(ExitHandler handler)
{
    std::lock_guard guard(state_->lock);
    state_->exitHandler = std::move(handler);
}

MCPStdioConnection::Result<void> MCPStdioConnection::start()
{
    std::unique_lock guard(state_->lock);
    // The pid is kept after the program ends, so a second start is refused even then; a restart
    // needs a new connection.
    if (state_->pid != 0) return std::unexpected(MCPClientError{"Server already running"});
    // Released for the launch, because output may arrive as soon as the program runs and its
    // handlers take this lock.
    guard.unlock();

    // The callback does not keep State alive; output that arrives after State is gone is dropped.
    std::weak_ptr<State> weak = state_;
    auto started = DesktopAgent::ChildProcess::startWithOpenInput(
        launch_.executable, launch_.arguments, launch_.environment, launch_.workingDirectory,
        [weak](DesktopAgent::ChildProcess::Stream stream, std::span<const std::uint8_t> bytes) {
            const auto state = weak.lock();
            if (!state) return;
            if (stream == DesktopAgent::ChildProcess::Stream::standardError)
                state->handleStderr(bytes);
            else
                state->handleStdout(bytes);
        });
    if (!started) {
        // The child's own words end with the system's text for the error, as in "...: No such file".
        const std::string& detail = started.error().message;
        const auto colon = detail.rfind(": ");
        // Keeps what follows the last ": ". With "spawn: node: No such file" for /usr/bin/node,
        // the user reads "Could not start node: No such file".
        const std::string reason = colon == std::string::npos ? detail : detail.substr(colon + 2);
        return std::unexpected(MCPClientError{"Could not start "
                                              + std::filesystem::path(launch_.executable).filename().string() + ": "
                                              + reason});
    }
    child_ = std::move(*started);
    guard.lock();
    state_->child = child_.get();
    state_->pid = child_->pid();
    guard.unlock();

    DesktopAgent::ChildProcess* process = child_.get();
    std::shared_ptr<State> state = state_;
    exitThread_ = std::thread([process, state] {
        // The program's last output is read (for at most half a second) before its end is told,
        // so an answer it wrote just before exiting still reaches its caller.
        const auto ended = process->waitForExit(0.5);
        // Signals are reported as 128 plus their number: SIGTERM, 15, gives 143. The starting
        // value, 137 for SIGKILL, stands when neither an exit code nor a signal is known.
        int code = 128 + SIGKILL;
        if (ended && ended->has_value()) code = **ended;
        else if (process->terminatingSignal()) code = 128 + *process->terminatingSignal();
        state->handleExit(code);
    });
    return {};
}

MCPStdioConnection::Result<void> MCPStdioConnection::send(const OrderedJSON& message)
{
    return state_->send(message);
}

// Blocks until the answer, a failure, the timeout or a cancellation, whichever settles the waiter
// first. Many threads may wait at once, each on its own waiter.
MCPStdioConnection::Result<OrderedJSON>
MCPStdioConnection::request(const std::string& method, const std::optional<OrderedJSON>& params, double timeoutSeconds,
                            const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(MCPClientError::cancellation());
    auto waiter = std::make_shared<State::Waiter>();
    std::int64_t id = 0;
    {
        std::lock_guard guard(state_->lock);
        if (state_->failure) return std::unexpected(*state_->failure);
        if (state_->pid <= 0 || state_->exitCode) return std::unexpected(MCPClientError{"Server not running"});
        id = ++state_->nextID;
        // Registered before the message is written, since the answer may arrive before send()
        // returns.
        state_->pending.emplace(id, waiter);
    }

    if (auto sent = send(requestMessage(id, method, params)); !sent) {
        std::lock_guard guard(state_->lock);
        // Has no effect if the program's end settled the request first. Either way the waiter is
        // done and the loop below is skipped.
        state_->settleLocked(id, std::unexpected(sent.error()));
    }

    // A zero or negative timeout still waits a hundredth of a second.
    const double limit = std::max(timeoutSeconds, 0.01);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    bool cancelled = false;
    // Only wakes the sleeper, which then checks the token itself. The callback takes the lock, so
    // it is registered before this thread locks and dropped after it unlocks.
    auto registration = token.onCancel([this] {
        std::lock_guard guard(state_->lock);
        state_->changed.notify_all();
    });

    std::unique_lock guard(state_->lock);
    while (!waiter->done) {
        if (token.isCancelled()) {
            // True here, because the loop has just seen under the same lock that the waiter is not
            // done. It leads to the cancellation notice sent below, once the lock is free.
            cancelled = state_->settleLocked(id, std::unexpected(MCPClientError::cancellation()));
            break;
        }
        if (state_->changed.wait_until(guard, deadline) == std::cv_status::timeout && !waiter->done) {
            const long long seconds = std::llround(timeoutSeconds);
            state_->settleLocked(id, std::unexpected(MCPClientError{"MCP request \"" + method + "\" timed out after "
                                                                    + std::to_string(seconds) + " seconds"}));
        }
    }
    Result<OrderedJSON> outcome = std::move(waiter->outcome);
    guard.unlock();
    registration.reset();

    if (cancelled) {
        (void)send(notificationMessage("notifications/cancelled",
                                       OrderedJSON::object({{"requestId", OrderedJSON(id)}, {"reason", "Task stopped"}})));
    }
    return outcome;
}

MCPStdioConnection::Result<void> MCPStdioConnection::notify(const std::string& method,
                                                            const std::optional<OrderedJSON>& params)
{
    return send(notificationMessage(method, params));
}

MCPStdioConnection::Result<OrderedJSON> MCPStdioConnection::initialize(double timeoutSeconds,
                                                                       const DesktopCore::CancellationToken& token)
{
    // Starts the program itself, so it works once per connection and must not follow a separate
    // start(). If the handshake fails afterwards, the program is not stopped here.
    if (auto started = start(); !started) return std::unexpected(started.error());
    const OrderedJSON params = OrderedJSON::object({
        {"protocolVersion", "2024-11-05"},
        {"capabilities", OrderedJSON::object({{"tools", emptyObject()}})},
        {"clientInfo", OrderedJSON::object({{"name", "velmora-desktop"}, {"version", "1.0.0"}})},
    });
    auto result = request("initialize", params, timeoutSeconds, token);
    if (!result) return result;
    // Sent only after the server has answered, which is the order the protocol's handshake asks
    // for.
    if (auto sent = notify("notifications/initialized", std::nullopt); !sent) return std::unexpected(sent.error());
    return result;
}

MCPStdioConnection::Result<std::vector<MCPToolInfo>>
MCPStdioConnection::listTools(double timeoutSeconds, const DesktopCore::CancellationToken& token)
{
    // Each page is a request of its own with the full timeout, so a listing of several pages may
    // take several times timeoutSeconds.
    return listToolPages([&](const OrderedJSON& params) { return request("tools/list", params, timeoutSeconds, token); },
                         maximumToolPages);
}

MCPStdioConnection::Result<OrderedJSON> MCPStdioConnection::callTool(const std::string& name,
                                                                     const DesktopCore::JSONValue& arguments,
                                                                     double timeoutSeconds,
                                                                     const DesktopCore::CancellationToken& token)
{
    // Null arguments are sent as an empty object, so the "arguments" member is there in either
    // case.
    const OrderedJSON converted = arguments.isNull() ? emptyObject() : OrderedJSON::fromJSONValue(arguments);
    if (converted.serialized().size() > argumentsLimit)
        return std::unexpected(MCPClientError{"MCP tool arguments exceeded the safety limit"});
    auto result = request("tools/call", OrderedJSON::object({{"name", OrderedJSON(name)}, {"arguments", converted}}),
                          timeoutSeconds, token);
    // Checked once the answer has arrived: the tool has already run, and the error only withholds
    // its result.
    if (result && result->serialized().size() > resultLimit)
        return std::unexpected(MCPClientError{"MCP tool result exceeded the safety limit"});
    return result;
}

// Asks first and forces later: input closed, SIGTERM, the grace period, then SIGKILL. Returns at
// once if the program never started or has already ended, and otherwise only when its end is
// recorded.
void MCPStdioConnection::terminate(double graceSeconds)
{
    {
        std::lock_guard guard(state_->lock);
        if (state_->pid < 1 || state_->exitCode) return;
        state_->inputClosed = true;
    }
    // A server that waits for the end of its input can finish on its own.
    child_->closeInput();
    child_->signalGroup(SIGTERM);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(graceSeconds, 0.0)));
    {
        std::unique_lock guard(state_->lock);
        // Wakes as soon as the exit code is recorded, so a program that ends quickly does not use
        // up the grace period. A negative grace counts as zero.
        state_->changed.wait_until(guard, deadline, [&] { return state_->exitCode.has_value(); });
    }
    bool ended = false;
    {
        std::lock_guard guard(state_->lock);
        ended = state_->exitCode.has_value();
    }
    if (!ended) child_->signalGroup(SIGKILL);
    waitForExit();
    std::lock_guard guard(state_->lock);
    // An earlier overflow error is kept, as it tells later callers more than the general text.
    if (!state_->failure) state_->failure = MCPClientError{"Server not running"};
}

void MCPStdioConnection::waitForExit()
{
    std::unique_lock guard(state_->lock);
    if (state_->pid < 1) return; // never started: there is no end to wait for
    // Returns when the exit code is recorded, which may be before the exit handler has finished,
    // as that is called afterwards.
    state_->changed.wait(guard, [&] { return state_->exitCode.has_value(); });
}

bool MCPStdioConnection::isRunning() const
{
    std::lock_guard guard(state_->lock);
    return state_->pid > 0 && !state_->exitCode;
}

std::optional<std::int32_t> MCPStdioConnection::runningProcessID() const
{
    std::lock_guard guard(state_->lock);
    // Nothing is returned after the end, because the system may give the same number to another
    // process.
    if (state_->pid > 0 && !state_->exitCode) return state_->pid;
    return std::nullopt;
}

std::string MCPStdioConnection::stderrText() const
{
    std::lock_guard guard(state_->lock);
    return DesktopCore::repairedUTF8(state_->stderrData);
}

std::int64_t MCPStdioConnection::lastRequestID() const
{
    std::lock_guard guard(state_->lock);
    return state_->nextID;
}

} // namespace ToolsIntegrations
