// How the Gemini relay channel shakes hands with the platform's relay and carries the conversation's messages.

#include "Korvane/Voice/GeminiRelayChannel.h"

#include "DesktopCore/Log.h"

namespace Korvane {

namespace {

// Opens a socket to the relay, sends the ticket and, once the relay answers "ready", hands the
// same socket to a new channel. The socket's callbacks are set once and go through a shared route,
// whose handlers first serve the handshake and are then replaced by the channel's. A single finish
// step settles the handshake, whether by answer, closure or time-out. From then on incoming text
// is decoded into the inbox, while the send methods write to the socket. Closing empties the
// route, so a late callback finds no handler and reaches no destroyed channel.
const DesktopCore::Logger relayLog("Korvane", "Voice");

constexpr int normalClosure = 1000;
constexpr int goingAway = 1001;
constexpr int policyViolation = 1008;

} // namespace

// The socket's callbacks go through this, so they can move from the handshake to the channel.
struct GeminiRelayChannel::Handshake {
    // An empty handler means that what arrives is dropped; the socket's callbacks test for it.
    std::function<void(std::string)> text;
    std::function<void(DesktopCore::Bytes)> binary;
    std::function<void(int)> closed;
};

// Calls done at most once, and before returning when there is no factory or it gives no socket.
// The timers must not be null.
void GeminiRelayChannel::connect(const RelaySocketFactory& sockets, std::shared_ptr<VoiceTimers> timers, const std::string& url,
                                 const std::string& origin, const std::string& ticket, Connected done)
{
    auto socket = sockets ? sockets() : nullptr;
    if (!socket) return done(std::unexpected(GeminiFailure::relay));
    struct State {
        std::unique_ptr<RelaySocket> socket;
        std::shared_ptr<VoiceTimers> timers;
        // Emptied when the timer fires, so that finish cancels only a timer still running.
        std::optional<VoiceTimers::Id> watchdog;
        Connected done;
        bool finished = false;
        // Keeps the handshake alive until its outcome.
        std::shared_ptr<State> self;
    };
    auto state = std::make_shared<State>(State{std::move(socket), timers, std::nullopt, std::move(done), false, nullptr});
    auto route = std::make_shared<Handshake>();
    std::weak_ptr<State> weak = state;
    // The outcome, once: the watchdog is gone on every way out.
    auto finish = [weak, route](std::expected<void, GeminiFailure> outcome, std::optional<int> closeCode) {
        const auto state = weak.lock();
        if (!state || state->finished) return;
        state->finished = true;
        const auto keep = std::move(state->self);
        if (state->watchdog) state->timers->cancel(*state->watchdog);
        auto done = std::move(state->done);
        auto socket = std::move(state->socket);
        // The handlers hold finish and finish holds the route, a cycle that would keep the route
        // alive for good if they were not cleared. Clearing them before the socket is closed also
        // keeps that closure from being reported.
        route->text = nullptr;
        route->binary = nullptr;
        route->closed = nullptr;
        if (!outcome) {
            // No code is given when the socket has already closed by itself.
            if (closeCode && socket) socket->close(*closeCode);
            done(std::unexpected(outcome.error()));
            return;
        }
        auto channel = std::unique_ptr<GeminiRelayChannel>(new GeminiRelayChannel(std::move(socket)));
        auto* raw = channel.get();
        // The bare pointer holds because the channel's destructor calls close, which empties these
        // handlers first.
        route->text = [raw](std::string text) { raw->receive(std::move(text)); };
        route->binary = [](DesktopCore::Bytes) {};
        // Once the channel is open, a closure from the other side counts as a relay failure
        // whatever its code, 1000 included.
        route->closed = [raw](int) { raw->end(GeminiFailure::relay); };
        // Set before done runs, since done may close or drop the channel at once and close needs
        // the route to silence it.
        channel->route_ = route;
        done(std::move(channel));
    };
    route->text = [finish](std::string text) {
        const auto message = GeminiRelayProtocol::decode(text);
        // Anything but "ready" refuses the ticket here, even a kind that receive would ignore
        // later.
        if (message.kind != GeminiRelayProtocol::Message::Kind::ready) {
            relayLog.error("Gemini relay refused the ticket");
            return finish(std::unexpected(GeminiFailure::relay), policyViolation);
        }
        relayLog.info("Gemini relay ready ({})", message.model.value_or("unknown"));
        finish({}, std::nullopt);
    };
    route->binary = [finish](DesktopCore::Bytes) { finish(std::unexpected(GeminiFailure::relay), policyViolation); };
    route->closed = [finish](int code) {
        relayLog.error("Gemini relay closed during the handshake ({})", code);
        finish(std::unexpected(GeminiFailure::relay), std::nullopt);
    };
    // Started before the socket opens, so the limit covers connecting and the relay's answer
    // together.
    state->watchdog = timers->schedule(handshakeLimit, [weak, finish] {
        if (const auto state = weak.lock()) state->watchdog.reset();
        relayLog.error("Gemini relay did not answer the ticket");
        finish(std::unexpected(GeminiFailure::relay), goingAway);
    });
    RelaySocket::Callbacks callbacks;
    callbacks.onOpen = [weak, ticket] {
        if (const auto state = weak.lock(); state && !state->finished && state->socket)
            state->socket->sendText(GeminiRelayProtocol::ticketMessage(ticket));
    };
    callbacks.onText = [route](std::string text) {
        // The handler is copied before the call because finish, end and close clear the stored
        // one, which would otherwise destroy the function while it runs.
        if (auto handler = route->text) handler(std::move(text));
    };
    callbacks.onBinary = [route](DesktopCore::Bytes bytes) {
        if (auto handler = route->binary) handler(std::move(bytes));
    };
    callbacks.onClosed = [route](int code) {
        if (auto handler = route->closed) handler(code);
    };
    // The state owns the socket until the outcome; the socket's callbacks hold the state weakly.
    auto* opening = state->socket.get();
    // Set before open: a callback that settled the handshake inside open could not release a
    // reference stored afterwards, and the state would keep itself alive.
    state->self = state;
    opening->open(url, origin, GeminiRelayProtocol::largestMessage, handshakeLimit, std::move(callbacks));
}

GeminiRelayChannel::GeminiRelayChannel(std::unique_ptr<RelaySocket> socket) : socket_(std::move(socket)) {}

GeminiRelayChannel::~GeminiRelayChannel()
{
    close();
}

void GeminiRelayChannel::setHandlers(Handlers handlers)
{
    inbox_.setHandlers(std::move(handlers));
}

void GeminiRelayChannel::receive(std::string text)
{
    if (inbox_.over()) return;
    auto message = GeminiRelayProtocol::decode(text);
    switch (message.kind) {
    case GeminiRelayProtocol::Message::Kind::ready:
    case GeminiRelayProtocol::Message::Kind::ignored:
        return;
    case GeminiRelayProtocol::Message::Kind::failure:
        relayLog.error("Gemini relay reported a failure");
        return end(GeminiFailure::relay);
    case GeminiRelayProtocol::Message::Kind::event:
        return inbox_.deliver(std::move(message.event));
    }
}

// Leaves the socket open; close still works after an end, because it asks only whether the inbox
// is closed.
void GeminiRelayChannel::end(GeminiFailure failure)
{
    if (inbox_.over()) return;
    if (route_) {
        route_->text = nullptr;
        route_->closed = nullptr;
    }
    inbox_.end(failure);
}

void GeminiRelayChannel::sendAudio(std::span<const std::uint8_t> pcm)
{
    if (inbox_.closed() || !socket_) return;
    for (const auto& [first, size] : GeminiRelayProtocol::audioFrames(pcm.size())) socket_->sendBinary(pcm.subspan(first, size));
}

void GeminiRelayChannel::sendTurns(const std::vector<GeminiTurn>& turns, bool turnComplete)
{
    if (inbox_.closed() || !socket_) return;
    for (const auto& message : GeminiRelayProtocol::contentMessages(turns, turnComplete)) socket_->sendText(message);
}

void GeminiRelayChannel::sendToolResponse(const std::string& name, const std::string& id, const std::string& output)
{
    if (inbox_.closed() || !socket_) return;
    // The relay's function takes the id first, so the two are swapped here; an answer that cannot
    // be written is not sent.
    if (const auto message = GeminiRelayProtocol::toolResponseMessage(id, name, output)) socket_->sendText(*message);
}

void GeminiRelayChannel::close()
{
    if (inbox_.closed()) return;
    // The inbox and the route are shut before the socket, so our own closure does not come back as
    // a relay failure. A second call does nothing.
    inbox_.close();
    if (route_) {
        route_->text = nullptr;
        route_->binary = nullptr;
        route_->closed = nullptr;
    }
    if (socket_) socket_->close(normalClosure);
}

} // namespace Korvane
