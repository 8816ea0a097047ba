// The local realtime voice stand-in's side of one WebRTC call.

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace CloudBackend {

// The answering peer of one call over GStreamer's webrtcbin (with libnice): it takes the caller's
// SDP offer and gives the answer with its gathered candidates; texts come and go on the data
// channel the caller opened; the caller's Opus audio arrives as 16 kHz mono samples; what the peer
// plays goes out as Opus, paced in 20 ms blocks with silence in between. The callbacks run on
// GStreamer's threads, never after close() returned.
class RealtimeCallPeer {
public:
    struct Callbacks {
        std::function<void(std::string)> onMessage;
        std::function<void(std::span<const std::int16_t>)> onAudio;
        // The data channel or the connection ended.
        std::function<void()> onClosed;
    };

    static constexpr int playbackRate = 24000;

    // The peer once its answer stands, or why there is none (GStreamer or an element missing, an
    // offer webrtcbin refused).
    static std::expected<std::unique_ptr<RealtimeCallPeer>, std::string> answer(const std::string& offer, Callbacks callbacks);
    ~RealtimeCallPeer();
    RealtimeCallPeer(const RealtimeCallPeer&) = delete;
    RealtimeCallPeer& operator=(const RealtimeCallPeer&) = delete;

    const std::string& answerDescription() const { return answer_; }
    // False until the caller's data channel is open, and after close().
    bool send(const std::string& text);
    // Queued behind what is still playing; 24 kHz mono.
    void play(std::vector<std::int16_t> samples);
    // Seconds still queued to play.
    double queuedSeconds() const;
    void close();

    struct State;

private:
    RealtimeCallPeer(std::shared_ptr<State> state, std::string answer);
    std::shared_ptr<State> state_;
    std::string answer_;
};

} // namespace CloudBackend
