// The realtime voice transport over one WebRTC peer, with the offer exchange it uses.

#pragma once

#include "Korvane/Audio/RtcPeer.h"
#include "Korvane/Voice/VoiceConfiguration.h"
#include "Korvane/Voice/VoiceTimers.h"
#include "Korvane/Voice/VoiceTransport.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// The answer to an SDP offer POSTed to the calls endpoint.
struct OfferReply {
    int status = 0;
    std::string body;
    std::optional<std::string> location;
};
// Sends the offer (url, bearer secret, SDP) off the main thread and answers on it; an error is the
// request's own (no connection, time-out), which fails the connect as it is.
using OfferPoster = std::function<void(std::string url, std::string secret, std::string sdp,
                                       std::function<void(std::expected<OfferReply, TransportError>)>)>;
// The exchange route: the offer with its gathered candidates in, the answer SDP out; its error
// fails the connect as it is.
using LiveExchange = std::function<void(std::string offer, std::function<void(std::expected<std::string, TransportError>)>)>;

// A live voice call with the realtime API over one WebRTC peer: the offer goes over HTTPS with the
// client secret (the "Location" of the answer names the call), or through `liveExchange` after ICE
// gathering (at most 10 s). JSON events travel on "oai-events"; the microphone level is sampled
// every 200 ms.
class NativeRealtimeTransport final : public NativeVoiceTransport {
public:
    static constexpr std::chrono::milliseconds iceGatheringLimit{10'000};
    static constexpr std::chrono::milliseconds levelPeriod{200};

    NativeRealtimeTransport(RtcPeerFactory peers, OfferPoster post, std::shared_ptr<VoiceTimers> timers,
                            OpenAIRealtimeEndpoint endpoint = {});
    ~NativeRealtimeTransport() override;

    std::optional<std::string> baseURL;
    LiveExchange liveExchange;
    std::function<void(double)> onLevel;
    const std::optional<std::string>& callID() const { return callID_; }
    const NativeVoiceAudioSession& audioSession() const { return *audioSession_; }

    // A data channel message as the event it holds; none unless it is a JSON object. Touches no
    // state, so the peer runs it on its own thread.
    static std::optional<VoiceEvent> decodeEvent(const std::string& text);

    void connect(const std::string& secret, Done done) override;
    bool send(const VoiceEvent& event) override;
    void setMicrophoneEnabled(bool enabled) override;
    void close() override;

private:
    void continueAfterOffer(std::uint64_t attempt, const std::string& secret, const std::string& url, std::string offer,
                            Done done);
    void waitForIceGathering(std::function<void()> then);
    void finishIceGatheringWait();
    void applyAnswer(std::uint64_t attempt, const std::string& answer, Done done);
    void sampleLevel(std::uint64_t attempt);
    void startLevelSampling(std::uint64_t attempt);
    // The connect waiting on the peer's offer or remote description, which close() ends.
    enum class PeerWait { none, offer, remoteDescription };
    void awaitPeer(std::uint64_t attempt, PeerWait wait, Done done);
    Done takePeerWait(std::uint64_t attempt);
    bool current(std::uint64_t attempt) const { return operation_ == attempt && attempt != 0; }

    RtcPeerFactory peers_;
    OfferPoster post_;
    std::shared_ptr<VoiceTimers> timers_;
    OpenAIRealtimeEndpoint endpoint_;
    std::unique_ptr<RtcPeer> peer_;
    std::optional<std::string> callID_;
    std::uint64_t operation_ = 0;
    std::uint64_t lastOperation_ = 0;
    std::function<void()> iceGatheringDone_;
    PeerWait peerWait_ = PeerWait::none;
    std::uint64_t peerWaitAttempt_ = 0;
    Done peerWaitDone_;
    std::optional<VoiceTimers::Id> iceTimer_;
    std::optional<VoiceTimers::Id> levelTimer_;
    std::shared_ptr<NativeVoiceAudioSession> audioSession_ = std::make_shared<NativeVoiceAudioSession>();
    // Callbacks of the peer and of posted work check it: a transport gone by then gets nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Korvane
