// How the direct Gemini route opens its live session over a WebSocket of its own and carries its messages.

#include "Korvane/Voice/FirebaseGeminiChannel.h"

#include "DesktopCore/Log.h"

namespace Korvane {

namespace {

// Opens a session in two phases over one socket. During the setup, a shared state owns the socket,
// and the first outcome, whether an answer, a close, missing credentials or the time-out, settles
// it. On success the socket moves into a new channel and the route's handlers are swapped, so the
// same socket callbacks now feed that channel. From then on, incoming messages go through the
// inbox, whose state also decides whether anything may still be sent. Ending or closing the
// channel empties the route, so late callbacks find no handler.
const DesktopCore::Logger liveLog("Korvane", "Voice");

constexpr int normalClosure = 1000;
constexpr int goingAway = 1001;
constexpr int policyViolation = 1008;

} // namespace

// The socket's callbacks go through this, so they can move from the setup to the channel.
struct FirebaseGeminiChannel::Route {
    // Either handler may be empty, which means the event is dropped.
    std::function<void(std::string_view)> message;
    std::function<void(int)> closed;
};

// The outcome arrives through done, which can run before this returns, as it does when the socket,
// address or header source is missing.
void FirebaseGeminiChannel::connect(const RelaySocketFactory& sockets, std::shared_ptr<VoiceTimers> timers,
                                    const GeminiLiveService& service, const NativeVoiceConfiguration& configuration, Connected done)
{
    auto socket = sockets ? sockets() : nullptr;
    if (!socket || service.url.empty() || !service.headers) {
        liveLog.error("Gemini live endpoint not configured");
        return done(std::unexpected(GeminiFailure::session));
    }
    struct State {
        std::unique_ptr<RelaySocket> socket;
        std::shared_ptr<VoiceTimers> timers;
        std::optional<VoiceTimers::Id> watchdog;
        Connected done;
        std::string setup;
        bool finished = false;
        // Keeps the setup alive until its outcome.
        std::shared_ptr<State> self;
    };
    auto state = std::make_shared<State>(State{std::move(socket), std::move(timers), std::nullopt, std::move(done),
                                               GeminiLiveProtocol::setupMessage(configuration, service.model), false, nullptr});
    // This deliberate cycle is what keeps the state alive, because the callbacks hold it only
    // weakly. The finish step breaks it.
    state->self = state;
    auto route = std::make_shared<Route>();
    std::weak_ptr<State> weak = state;
    // Several events can race to settle the setup; the first one wins and later calls return at
    // the flag.
    auto finish = [weak, route](std::expected<void, GeminiFailure> outcome, std::optional<int> closeCode) {
        const auto state = weak.lock();
        if (!state || state->finished) return;
        state->finished = true;
        // Taking the self reference out ends the cycle, and the state is freed once this call is
        // over.
        const auto keep = std::move(state->self);
        if (state->watchdog) state->timers->cancel(*state->watchdog);
        auto done = std::move(state->done);
        auto socket = std::move(state->socket);
        // The setup handlers hold finish, which holds the route, so emptying them also breaks that
        // cycle.
        route->message = nullptr;
        route->closed = nullptr;
        if (!outcome) {
            // A code is passed only when this side ends the connection. After a close by the
            // service or missing credentials there is none to send.
            if (closeCode && socket) socket->close(*closeCode);
            done(std::unexpected(outcome.error()));
            return;
        }
        auto channel = std::unique_ptr<FirebaseGeminiChannel>(new FirebaseGeminiChannel(std::move(socket)));
        // The handlers keep a plain pointer because the channel holds the route and must not be
        // kept alive by it. The pointer does not outlive its use, since the destructor closes the
        // channel and closing empties the route.
        auto* raw = channel.get();
        route->message = [raw](std::string_view text) { raw->receive(text); };
        // The service ending the session normally finishes the events; any other close fails them.
        route->closed = [raw](int code) {
            if (code != normalClosure) liveLog.error("Gemini live session closed ({})", code);
            raw->end(code == normalClosure ? std::nullopt : std::optional(GeminiFailure::session));
        };
        // The channel gets the route before it is handed over, so it can detach its handlers even
        // if the receiver drops it at once.
        channel->route_ = route;
        done(std::move(channel));
    };
    // The first message has to confirm the setup; anything else, even a valid event, counts as a
    // refusal.
    route->message = [finish](std::string_view text) {
        if (GeminiLiveProtocol::decode(text).kind != GeminiLiveProtocol::Message::Kind::setupComplete) {
            liveLog.error("Gemini live session refused the setup");
            return finish(std::unexpected(GeminiFailure::session), policyViolation);
        }
        finish({}, std::nullopt);
    };
    route->closed = [finish](int code) {
        liveLog.error("Gemini live session closed during the setup ({})", code);
        finish(std::unexpected(GeminiFailure::session), std::nullopt);
    };
    // The request time-out covers the whole opening: the headers, the socket and the setup.
    state->watchdog = state->timers->schedule(GeminiLiveProtocol::requestTimeout, [weak, finish] {
        // The timer has already fired, so its id is cleared and finish does not try to cancel it.
        if (const auto state = weak.lock()) state->watchdog.reset();
        liveLog.error("Gemini live session did not answer the setup");
        finish(std::unexpected(GeminiFailure::session), goingAway);
    });
    service.headers([weak, route, finish, url = service.url](std::optional<GeminiLiveService::Headers> headers) {
        // The headers may arrive after the time-out has settled the attempt; the socket is then
        // gone and must not be opened.
        const auto state = weak.lock();
        if (!state || state->finished) return;
        if (!headers) {
            liveLog.error("Gemini live session without credentials");
            return finish(std::unexpected(GeminiFailure::session), std::nullopt);
        }
        RelaySocket::Callbacks callbacks;
        callbacks.onOpen = [weak] {
            // The setup goes out as soon as the socket opens, ahead of any audio or turns, since
            // no channel exists until it is confirmed.
            if (const auto state = weak.lock(); state && !state->finished && state->socket) state->socket->sendText(state->setup);
        };
        callbacks.onText = [route](std::string text) {
            // The handler is copied before the call because it may empty or replace the route's
            // own one while it is still running.
            if (auto handler = route->message) handler(text);
        };
        // The service writes its JSON in binary frames as well.
        callbacks.onBinary = [route](DesktopCore::Bytes bytes) {
            if (auto handler = route->message)
                handler(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        };
        callbacks.onClosed = [route](int code) {
            if (auto handler = route->closed) handler(code);
        };
        // The headers are set before opening because they belong to the opening request.
        state->socket->setHeaders(std::move(*headers));
        state->socket->open(url, {}, GeminiLiveProtocol::largestMessage, GeminiLiveProtocol::requestTimeout, std::move(callbacks));
    });
}

FirebaseGeminiChannel::FirebaseGeminiChannel(std::unique_ptr<RelaySocket> socket) : socket_(std::move(socket)) {}

FirebaseGeminiChannel::~FirebaseGeminiChannel()
{
    close();
}

void FirebaseGeminiChannel::setHandlers(Handlers handlers)
{
    inbox_.setHandlers(std::move(handlers));
}

void FirebaseGeminiChannel::receive(std::string_view text)
{
    if (inbox_.over()) return;
    auto message = GeminiLiveProtocol::decode(text);
    switch (message.kind) {
    case GeminiLiveProtocol::Message::Kind::setupComplete:
        // The confirmation was already used up during the setup, so a repeated one changes
        // nothing.
        return;
    case GeminiLiveProtocol::Message::Kind::ignored:
        liveLog.info("Gemini message {}", message.name);
        return;
    case GeminiLiveProtocol::Message::Kind::failure:
        liveLog.error("Gemini live session sent an unreadable message");
        if (socket_) socket_->close(policyViolation);
        // One unreadable message ends the whole session with a failure; it is not skipped as an
        // ignored kind is.
        return end(GeminiFailure::session);
    case GeminiLiveProtocol::Message::Kind::event:
        return inbox_.deliver(std::move(message.event));
    }
}

// No failure means a normal end. Only the first end reaches the inbox, and the route is emptied
// before that, so the socket can report nothing further to this channel.
void FirebaseGeminiChannel::end(std::optional<GeminiFailure> failure)
{
    if (inbox_.over()) return;
    if (route_) {
        route_->message = nullptr;
        route_->closed = nullptr;
    }
    inbox_.end(failure);
}

void FirebaseGeminiChannel::sendAudio(std::span<const std::uint8_t> pcm)
{
    // Audio that comes after the end is dropped without an error, and turns and tool responses are
    // treated the same way.
    if (inbox_.over() || !socket_) return;
    socket_->sendText(GeminiLiveProtocol::audioMessage(pcm));
}

void FirebaseGeminiChannel::sendTurns(const std::vector<GeminiTurn>& turns, bool turnComplete)
{
    if (inbox_.over() || !socket_) return;
    socket_->sendText(GeminiLiveProtocol::contentMessage(turns, turnComplete));
}

void FirebaseGeminiChannel::sendToolResponse(const std::string& name, const std::string& id, const std::string& output)
{
    if (inbox_.over() || !socket_) return;
    socket_->sendText(GeminiLiveProtocol::toolResponseMessage(name, id, output));
}

// Repeated calls do nothing, so the destructor may follow an explicit close. The route is emptied
// before the socket closes, so the resulting close event is not taken for the service ending the
// session.
void FirebaseGeminiChannel::close()
{
    if (inbox_.closed()) return;
    inbox_.close();
    if (route_) {
        route_->message = nullptr;
        route_->closed = nullptr;
    }
    if (socket_) socket_->close(normalClosure);
}

} // namespace Korvane
