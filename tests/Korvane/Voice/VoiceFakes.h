#pragma once

// Stand-ins at the edges of a live voice session: a WebRTC peer driven by the test, a backend whose
// replies the test scripts (at once or later) and the document engine of CloudBackend's Local
// implementation, so the session's writes land in real documents.

#include "Korvane/Voice/NativeVoiceModel.h"
#include "Korvane/Voice/RealtimeTransport.h"
#include "Korvane/Voice/VoiceTimers.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VoiceTesting {

using DesktopCore::AnyValue;
using Korvane::RtcPeer;

class FakePeer final : public RtcPeer {
public:
    explicit FakePeer(Callbacks callbacks) : callbacks(std::move(callbacks)) {}

    void createOffer(std::function<void(std::expected<std::string, std::string>)> done) override
    {
        offered = true;
        if (holdOffer) {
            heldOffer = std::move(done);
            return;
        }
        if (offerError) return done(std::unexpected(*offerError));
        if (neitherOffer) return done(std::string());
        done(std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n"));
    }
    void setRemoteAnswer(const std::string& sdp, std::function<void(std::expected<void, std::string>)> done) override
    {
        answer = sdp;
        if (holdAnswer) {
            heldAnswer = std::move(done);
            return;
        }
        if (answerError) return done(std::unexpected(*answerError));
        done({});
    }
    bool iceGatheringComplete() const override { return gathered; }
    std::string localDescription() const override { return offered ? "v=0\r\na=candidate:1\r\n" : ""; }
    ChannelState channelState() const override { return state; }
    bool send(const std::string& text) override
    {
        if (state != ChannelState::open) return false;
        sent.push_back(text);
        return true;
    }
    void setMicrophoneEnabled(bool enabled) override { microphone = enabled; }
    bool microphoneEnabled() const override { return microphone; }
    double audioLevel() const override { return level; }
    void close() override
    {
        closed = true;
        state = ChannelState::closed;
        // A closed peer completes nothing more.
        heldOffer = nullptr;
        heldAnswer = nullptr;
    }

    // The test's side.
    void open() { changeChannelState(ChannelState::open); }
    // The ready state changes now; its notification reaches the main thread at once, or when the
    // test releases it while `holdNotifications` is set.
    void changeChannelState(ChannelState next)
    {
        state = next;
        if (holdNotifications) return heldNotifications.push_back(callbacks.onChannelStateChanged);
        callbacks.onChannelStateChanged();
    }
    void releaseNotifications()
    {
        auto held = std::exchange(heldNotifications, {});
        for (const auto& notify : held)
            notify();
    }
    // As the WebRTC implementation does: decoded on a thread of its own, then handed over.
    void deliver(const std::string& text)
    {
        std::optional<AnyValue::Map> decoded;
        std::thread([&] { decoded = callbacks.decodeMessage(text); }).join();
        if (decoded) callbacks.onMessage(std::move(*decoded));
    }
    void deliver(const AnyValue& event) { deliver(DesktopCore::JSONValue::fromAny(event).jsonString()); }
    // The sent events of a type, parsed.
    std::vector<AnyValue> sentOfType(const std::string& type) const
    {
        std::vector<AnyValue> found;
        for (const auto& text : sent) {
            const auto parsed = DesktopCore::JSONValue::parse(text);
            if (!parsed) continue;
            auto value = parsed->anyValue();
            if (const auto* member = value["type"]; member && member->stringValue() && *member->stringValue() == type)
                found.push_back(value);
        }
        return found;
    }

    Callbacks callbacks;
    ChannelState state = ChannelState::connecting;
    std::vector<std::string> sent;
    std::string answer;
    bool offered = false;
    bool gathered = true;
    bool microphone = false;
    bool closed = false;
    double level = 0;
    // Whether the offer and the remote description wait for the test to complete them.
    bool holdOffer = false;
    bool holdAnswer = false;
    std::function<void(std::expected<std::string, std::string>)> heldOffer;
    std::function<void(std::expected<void, std::string>)> heldAnswer;
    // What the peer reports instead of an offer or of setting the answer.
    std::optional<std::string> offerError;
    std::optional<std::string> answerError;
    bool neitherOffer = false;
    bool holdNotifications = false;
    std::vector<std::function<void()>> heldNotifications;
};

// What the transport owns: the fake itself outlives it, so a test can still poke an old peer.
class PeerHandle final : public RtcPeer {
public:
    explicit PeerHandle(std::shared_ptr<FakePeer> peer) : peer_(std::move(peer)) {}
    void createOffer(std::function<void(std::expected<std::string, std::string>)> done) override { peer_->createOffer(std::move(done)); }
    void setRemoteAnswer(const std::string& sdp, std::function<void(std::expected<void, std::string>)> done) override
    {
        peer_->setRemoteAnswer(sdp, std::move(done));
    }
    bool iceGatheringComplete() const override { return peer_->iceGatheringComplete(); }
    std::string localDescription() const override { return peer_->localDescription(); }
    ChannelState channelState() const override { return peer_->channelState(); }
    bool send(const std::string& text) override { return peer_->send(text); }
    void setMicrophoneEnabled(bool enabled) override { peer_->setMicrophoneEnabled(enabled); }
    bool microphoneEnabled() const override { return peer_->microphoneEnabled(); }
    double audioLevel() const override { return peer_->audioLevel(); }
    void close() override { peer_->close(); }

private:
    std::shared_ptr<FakePeer> peer_;
};

// Every peer made, the newest last.
struct Peers {
    std::vector<std::shared_ptr<FakePeer>> made;
    // Whether a new peer has its ICE candidates gathered from the start.
    bool gatherAtOnce = true;
    bool holdOffers = false;
    bool holdAnswers = false;
    Korvane::RtcPeerFactory factory()
    {
        return [this](RtcPeer::Callbacks callbacks) -> std::unique_ptr<RtcPeer> {
            made.push_back(std::make_shared<FakePeer>(std::move(callbacks)));
            made.back()->gathered = gatherAtOnce;
            made.back()->holdOffer = holdOffers;
            made.back()->holdAnswer = holdAnswers;
            return std::make_unique<PeerHandle>(made.back());
        };
    }
    FakePeer& last() { return *made.back(); }
};

// Backend functions by name. A handler answers at once; without one the call waits in `pending`
// until the test answers it.
struct FakeBackend {
    using Reply = Korvane::NativeVoiceModel::Reply;
    struct Call {
        std::string name;
        AnyValue payload;
        std::optional<double> timeout;
        std::function<void(Reply)> answer;
    };
    std::map<std::string, std::function<Reply(const AnyValue&)>> handlers;
    std::vector<Call> calls;
    std::deque<Call> pending;

    Korvane::NativeVoiceModel::BackendCall function()
    {
        return [this](std::string name, AnyValue payload, std::optional<double> timeout, std::function<void(Reply)> done) {
            calls.push_back({name, payload, timeout, {}});
            if (const auto handler = handlers.find(name); handler != handlers.end()) return done(handler->second(payload));
            pending.push_back({std::move(name), std::move(payload), timeout, std::move(done)});
        };
    }
    std::size_t count(const std::string& name) const
    {
        return static_cast<std::size_t>(std::ranges::count_if(calls, [&](const Call& call) { return call.name == name; }));
    }
    const Call* lastCall(const std::string& name) const
    {
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (call->name == name) return &*call;
        return nullptr;
    }
};

inline AnyValue event(std::initializer_list<std::pair<std::string, AnyValue>> members) { return AnyValue::map(members); }

} // namespace VoiceTesting
