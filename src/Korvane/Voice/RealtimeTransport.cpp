// How the realtime voice transport connects over WebRTC, exchanges its offer and answer, and carries events.

#include "Korvane/Voice/RealtimeTransport.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/UnicodeText.h"

#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// Sets up one WebRTC peer for each connect, trades its offer for an answer by HTTP post or through
// liveExchange, then passes on events and microphone levels. Each connect takes a fresh number
// from lastOperation_, and callbacks compare theirs with operation_, which close() sets to 0, so
// notifications of an ended attempt are ignored. While the peer makes its offer or applies the
// answer, the caller's Done sits in a single slot, from which either the peer's completion or
// close() takes it. The ICE wait and the level samples run on timers_, and close() cancels what is
// still scheduled.
NativeRealtimeTransport::NativeRealtimeTransport(RtcPeerFactory peers, OfferPoster post, std::shared_ptr<VoiceTimers> timers,
                                                 OpenAIRealtimeEndpoint endpoint)
    : peers_(std::move(peers)), post_(std::move(post)), timers_(std::move(timers)), endpoint_(std::move(endpoint))
{
}

NativeRealtimeTransport::~NativeRealtimeTransport()
{
    *alive_ = false;
    // close() reads the flag cleared above: with it false, it sends no final zero level and drops
    // a Done still waiting on the peer without calling it.
    close();
}

std::optional<VoiceEvent> NativeRealtimeTransport::decodeEvent(const std::string& text)
{
    // Not JSON, or not an object: dropped without a word.
    const auto parsed = JSONValue::parse(text);
    if (!parsed || !parsed->objectValue()) return std::nullopt;
    auto value = parsed->anyValue();
    auto* map = value.mapValue();
    if (!map) return std::nullopt;
    return std::move(*map);
}

void NativeRealtimeTransport::connect(const std::string& secret, Done done)
{
    // Checked before close(), so a rejected base address leaves a call that is already running
    // untouched.
    const auto url = endpoint_.callsURL(baseURL);
    if (!url) {
        done(std::unexpected(TransportFailure::invalidEndpoint));
        return;
    }
    // Has to come before the new number is stored, because close() sets operation_ to 0. It also
    // empties the wait slot, which this attempt needs for itself.
    close();
    callID_.reset();
    const auto attempt = ++lastOperation_;
    operation_ = attempt;
    std::weak_ptr<bool> alive = alive_;
    RtcPeer::Callbacks callbacks;
    // Every notification names the attempt it belongs to: an older peer's is ignored.
    callbacks.onChannelStateChanged = [this, alive, attempt] {
        // The alive check must stay first: current() and peer_ read members, which are gone once
        // the transport is destroyed.
        if (alive.expired() || !current(attempt) || !peer_) return;
        // Read now, not when notified: a channel that opened and closed meanwhile is closed.
        const auto state = peer_->channelState();
        if (state == RtcPeer::ChannelState::open && onOpen) onOpen();
        if (state == RtcPeer::ChannelState::closed && onFailure) onFailure();
    };
    callbacks.decodeMessage = &NativeRealtimeTransport::decodeEvent;
    callbacks.onMessage = [this, alive, attempt](VoiceEvent event) {
        if (alive.expired() || !current(attempt)) return;
        if (onEvent) onEvent(std::move(event));
    };
    callbacks.onIceState = [this, alive, attempt](RtcPeer::IceState state) {
        if (alive.expired() || !current(attempt)) return;
        // "disconnected" fails at once, without waiting to see whether it comes back.
        if ((state == RtcPeer::IceState::failed || state == RtcPeer::IceState::disconnected) && onFailure) onFailure();
    };
    callbacks.onGatheringComplete = [this, alive, attempt] {
        if (alive.expired() || !current(attempt)) return;
        finishIceGatheringWait();
    };
    peer_ = peers_ ? peers_(std::move(callbacks)) : nullptr;
    if (!peer_) {
        done(std::unexpected(TransportFailure::connection));
        return;
    }
    // Done is stored before createOffer() is called, so a peer that completes at once already
    // finds it.
    awaitPeer(attempt, PeerWait::offer, std::move(done));
    peer_->createOffer([this, alive, attempt, secret, url = *url](std::expected<std::string, std::string> offer) mutable {
        if (alive.expired()) return;
        // Empty when close() has already ended this attempt, in which case the caller has had its
        // result and nothing more may be reported.
        Done done = takePeerWait(attempt);
        if (!done) return;
        if (!offer) {
            done(std::unexpected(TransportError(TransportFailure::peer, "RtcPeerError", 0, offer.error())));
            return;
        }
        if (offer->empty()) {
            done(std::unexpected(TransportFailure::connection));
            return;
        }
        if (!current(attempt)) {
            done(std::unexpected(TransportFailure::cancelled));
            return;
        }
        continueAfterOffer(attempt, secret, url, std::move(*offer), std::move(done));
    });
}

// Sends the offer by one of two routes, both ending in applyAnswer(). With liveExchange set, the
// url, secret and offer arguments go unused: the description is read from the peer again after
// gathering, since only then does it hold the candidates.
void NativeRealtimeTransport::continueAfterOffer(std::uint64_t attempt, const std::string& secret, const std::string& url,
                                                 std::string offer, Done done)
{
    std::weak_ptr<bool> alive = alive_;
    if (liveExchange) {
        waitForIceGathering([this, alive, attempt, done = std::move(done)]() mutable {
            if (alive.expired()) return;
            // close() also runs this continuation, after setting operation_ to 0, so a connect
            // interrupted while gathering ends here as cancelled.
            if (!current(attempt) || !peer_ || peer_->localDescription().empty()) {
                done(std::unexpected(TransportFailure::cancelled));
                return;
            }
            liveExchange(peer_->localDescription(), [this, alive, attempt, done = std::move(done)](
                                                        std::expected<std::string, TransportError> answer) mutable {
                if (alive.expired()) return;
                if (!answer) {
                    done(std::unexpected(answer.error()));
                    return;
                }
                if (!current(attempt) || !answer->starts_with("v=0")) {
                    done(std::unexpected(TransportFailure::connection));
                    return;
                }
                applyAnswer(attempt, *answer, std::move(done));
            });
        });
        return;
    }
    post_(url, secret, std::move(offer), [this, alive, attempt, done = std::move(done)](
                                             std::expected<OfferReply, TransportError> reply) mutable {
        if (alive.expired()) return;
        if (!reply) {
            done(std::unexpected(reply.error()));
            return;
        }
        if (!current(attempt)) {
            done(std::unexpected(TransportFailure::cancelled));
            return;
        }
        // An SDP description begins with its version line "v=0", so a 200 reply holding an error
        // page fails here just as a 404 does.
        if (reply->status < 200 || reply->status > 299 || !DesktopCore::isValidUTF8(reply->body) || !reply->body.starts_with("v=0")) {
            done(std::unexpected(TransportFailure::connection));
            return;
        }
        // Only this route yields a call identifier. It is stored before the answer is applied, and
        // stays empty when the header is missing or does not end in one.
        callID_ = realtimeCallID(reply->location);
        applyAnswer(attempt, reply->body, std::move(done));
    });
}

void NativeRealtimeTransport::applyAnswer(std::uint64_t attempt, const std::string& answer, Done done)
{
    std::weak_ptr<bool> alive = alive_;
    awaitPeer(attempt, PeerWait::remoteDescription, std::move(done));
    peer_->setRemoteAnswer(answer, [this, alive, attempt](std::expected<void, std::string> set) mutable {
        if (alive.expired()) return;
        Done done = takePeerWait(attempt);
        if (!done) return;
        if (!set) {
            done(std::unexpected(TransportError(TransportFailure::peer, "RtcPeerError", 0, set.error())));
            return;
        }
        // A replaced attempt still returns normally; its sampler ends at its first check.
        startLevelSampling(attempt);
        done({});
    });
}

void NativeRealtimeTransport::awaitPeer(std::uint64_t attempt, PeerWait wait, Done done)
{
    peerWait_ = wait;
    peerWaitAttempt_ = attempt;
    peerWaitDone_ = std::move(done);
}

// Hands out the stored Done at most once, and only to the attempt that stored it: with attempt 3
// waiting, a late completion of attempt 2 gets an empty function. The exchange leaves the member
// null, which a plain move of a std::function does not promise.
NativeVoiceTransport::Done NativeRealtimeTransport::takePeerWait(std::uint64_t attempt)
{
    if (peerWait_ == PeerWait::none || peerWaitAttempt_ != attempt) return {};
    peerWait_ = PeerWait::none;
    return std::exchange(peerWaitDone_, nullptr);
}

void NativeRealtimeTransport::startLevelSampling(std::uint64_t attempt)
{
    // Without this cancel, a second start would leave two chains of samples running, as each
    // sample schedules the next.
    if (levelTimer_) timers_->cancel(*levelTimer_);
    std::weak_ptr<bool> alive = alive_;
    levelTimer_ = timers_->schedule(levelPeriod, [this, alive, attempt] {
        if (!alive.expired()) sampleLevel(attempt);
    });
}

void NativeRealtimeTransport::sampleLevel(std::uint64_t attempt)
{
    // This timer has just fired, so its id is forgotten before anything could try to cancel it.
    levelTimer_.reset();
    if (!current(attempt) || !peer_) return;
    const double level = peer_->microphoneEnabled() ? peer_->audioLevel() : 0.0;
    if (onLevel) onLevel(level);
    std::weak_ptr<bool> alive = alive_;
    // Checked again because the onLevel handler may have called close(); the chain of samples then
    // stops here.
    if (current(attempt))
        levelTimer_ = timers_->schedule(levelPeriod, [this, alive, attempt] {
            if (!alive.expired()) sampleLevel(attempt);
        });
}

// Runs the continuation at once when there is nothing to wait for, otherwise when the peer reports
// completion or the time limit passes, whichever is first. Reaching the limit is no failure: the
// exchange goes on with the candidates found so far.
void NativeRealtimeTransport::waitForIceGathering(std::function<void()> then)
{
    if (!peer_ || peer_->iceGatheringComplete()) {
        then();
        return;
    }
    iceGatheringDone_ = std::move(then);
    std::weak_ptr<bool> alive = alive_;
    iceTimer_ = timers_->schedule(iceGatheringLimit, [this, alive] {
        if (alive.expired()) return;
        iceTimer_.reset();
        finishIceGatheringWait();
    });
}

void NativeRealtimeTransport::finishIceGatheringWait()
{
    if (iceTimer_) {
        timers_->cancel(*iceTimer_);
        iceTimer_.reset();
    }
    // Taken out of the member before it runs, so a second trigger, such as completion arriving
    // after the limit, finds nothing, and the continuation may itself start a new wait.
    auto waiting = std::move(iceGatheringDone_);
    iceGatheringDone_ = nullptr;
    if (waiting) waiting();
}

// Returns false without queuing the event when the channel is not open or the event cannot be
// written as JSON; otherwise the result is the peer's own.
bool NativeRealtimeTransport::send(const VoiceEvent& event)
{
    if (!peer_ || peer_->channelState() != RtcPeer::ChannelState::open) return false;
    const auto text = JSONValue::fromAny(AnyValue(event)).write();
    if (!text) return false;
    return peer_->send(*text);
}

void NativeRealtimeTransport::setMicrophoneEnabled(bool enabled)
{
    if (peer_) peer_->setMicrophoneEnabled(enabled);
}

void NativeRealtimeTransport::close()
{
    // Cleared before anything else, so whatever the steps below set off already sees its attempt
    // as ended.
    operation_ = 0;
    finishIceGatheringWait();
    if (peer_) {
        peer_->setMicrophoneEnabled(false);
        peer_->close();
        peer_.reset();
    }
    if (levelTimer_) {
        timers_->cancel(*levelTimer_);
        levelTimer_.reset();
    }
    if (onLevel && *alive_) onLevel(0.0);
    audioSession_->active = false;
    // A closed peer completes nothing more, so a connect waiting on it ends here as the peer's
    // completion would have ended it: cancelled at the offer, returned at the remote description.
    const PeerWait wait = peerWait_;
    const std::uint64_t attempt = peerWaitAttempt_;
    // The kind of wait was copied above because this call resets it to none.
    Done done = takePeerWait(attempt);
    if (!done || !*alive_) return;
    if (wait == PeerWait::offer) return done(std::unexpected(TransportFailure::cancelled));
    startLevelSampling(attempt);
    done({});
}

} // namespace Korvane
