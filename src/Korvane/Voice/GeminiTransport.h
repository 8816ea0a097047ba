// The voice transport that holds a Gemini Live conversation, directly or through the platform's relay.

#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Audio/AudioPlayback.h"
#include "Korvane/Voice/CaptureGate.h"
#include "Korvane/Voice/FirebaseGeminiChannel.h"
#include "Korvane/Voice/GeminiChannel.h"
#include "Korvane/Voice/VoiceConfiguration.h"
#include "Korvane/Voice/VoiceTimers.h"
#include "Korvane/Voice/VoiceTransport.h"

#include "CloudBackend/Storage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// A live voice conversation with Gemini Live, directly or through the platform's relay. It speaks the realtime
// vocabulary to the session (user transcript, response created, transcript delta, response done,
// plus "native." events of its own), gives the model the chatbot's context files and the earlier
// turns, keeps the model's function calls until the session answers them, and runs the audio:
// echo-cancelled capture at 16 kHz through the capture gate, playback at 24 kHz. Main thread,
// except the capture handler.
class NativeGeminiTransport final : public NativeVoiceTransport {
public:
    struct Relay {
        std::string url;
        std::string origin;
    };
    using ContextDone = std::function<void(std::expected<DesktopCore::Bytes, GeminiFailure>)>;
    using ContextLoader = std::function<void(std::string name, bool image, ContextDone done)>;

    struct Environment {
        RelaySocketFactory sockets;
        // The direct route's endpoint; none: a conversation without a relay cannot open.
        std::optional<GeminiLiveService> live;
        AudioCaptureFactory capture;
        AudioPlaybackFactory playback;
        std::shared_ptr<VoiceTimers> timers;
        std::function<AudioClock::time_point()> now;
        // Runs work on the main thread (the capture handler's hand-over); none: the Qt event loop.
        std::function<void(std::function<void()>)> post;
        // Where context files come from when no loader is given: the default file storage, and a
        // way to run its blocking download off the main thread (none: in place).
        std::shared_ptr<CloudBackend::Storage> storage;
        std::function<void(std::function<void()> work, std::function<void()> then)> runWork;
    };

    static constexpr int captureRate = 16000;
    static constexpr int playbackRate = 24000;
    static constexpr std::size_t streamChunks = 64;
    // 40 ms at 16 kHz.
    static constexpr std::size_t chunkSamples = 640;
    static constexpr std::size_t contextFileLimit = 33'554'432;
    static constexpr std::string_view contextStoragePrefix = "flamelink/media/";
    static constexpr std::size_t contextCharacterCap = 4'000'000;

    NativeGeminiTransport(NativeVoiceConfiguration configuration, std::vector<DesktopCore::AnyValue::Map> history,
                          std::optional<Relay> relay, ContextLoader contextLoader, Environment environment);
    ~NativeGeminiTransport() override;

    std::function<void(double)> onLevel;

    void connect(const std::string& secret, Done done) override;
    bool send(const VoiceEvent& event) override;
    void setMicrophoneEnabled(bool enabled) override;
    void close() override;

    // Why the last connect failed (the session shows one text for every failure; this names the cause).
    std::optional<GeminiFailure> lastFailure() const { return lastFailure_; }
    // The usage so far of a direct connection; none when relayed and before any audio went either way.
    std::optional<DesktopCore::AnyValue::Map> usageRecord() const;
    const NativeVoiceAudioSession& audioSession() const { return *audioSession_; }

    // The capture path without a device (tests and benchmarks feed it as the device would).
    void captureBuffer(std::span<const std::int16_t> samples);
    void handleConfigurationChange(std::uint64_t operation);
    void handleEvent(const GeminiLiveEvent& event);
    NativeGeminiCaptureGate& captureGate() { return *gate_; }
    std::size_t sentAudioBytes() const { return sentAudioBytes_; }
    std::size_t contextCharacters() const { return contextCharacters_; }
    std::uint64_t operation() const { return operation_; }
    std::size_t droppedChunks() const { return dropped_.load(); }

private:
    struct Stream;
    void fail(Done& done, GeminiFailure failure);
    void loadContext(std::uint64_t operation, std::size_t index, std::vector<DesktopCore::JSONValue> parts, Done done);
    void finishConnect(std::uint64_t operation, Done done);
    void downloadContextFile(const std::string& name, ContextDone done);
    std::expected<void, GeminiFailure> startAudio(std::uint64_t operation);
    std::expected<void, GeminiFailure> startCapture(std::uint64_t operation);
    void streamMicrophone(std::uint64_t operation);
    void acceptChunk(NativeCapturedAudio chunk);
    void sendBlock(std::span<const std::int16_t> block, std::int64_t epoch);
    void play(const DesktopCore::Bytes& chunk);
    void endPlayback();
    void stopAudio();
    void beginResponse();
    void report(VoiceEvent event);
    bool current(std::uint64_t operation) const { return operation != 0 && operation == operation_; }
    AudioClock::time_point now() const { return environment_.now ? environment_.now() : AudioClock::now(); }

    NativeVoiceConfiguration configuration_;
    std::vector<DesktopCore::AnyValue::Map> history_;
    std::optional<Relay> relay_;
    ContextLoader contextLoader_;
    Environment environment_;
    std::unique_ptr<GeminiChannel> channel_;
    std::unique_ptr<AudioCapture> capture_;
    std::unique_ptr<AudioPlayback> playback_;
    bool inputTapInstalled_ = false;
    std::shared_ptr<NativeGeminiCaptureGate> gate_ = std::make_shared<NativeGeminiCaptureGate>();
    std::shared_ptr<Stream> stream_;
    NativeAudioRestartPolicy restarts_;
    MicPreRoll preRoll_;
    bool microphoneStarted_ = false;
    std::int64_t lastEpoch_ = 0;
    std::size_t acceptedChunks_ = 0;
    std::size_t sentChunks_ = 0;
    int peakSinceLog_ = 0;
    bool microphoneEnabled_ = false;
    std::shared_ptr<NativeVoiceAudioSession> audioSession_ = std::make_shared<NativeVoiceAudioSession>();
    std::optional<VoiceTimers::Id> playbackEnd_;
    AudioClock::time_point playbackUntil_ = AudioClock::time_point::min();
    // Read by the capture thread when it hands a chunk over.
    std::atomic<std::uint64_t> operation_ = 0;
    std::uint64_t lastOperation_ = 0;
    std::string userID_;
    std::string responseID_;
    std::string inputText_;
    std::string outputText_;
    bool turnComplete_ = true;
    std::int64_t inputTokens_ = 0;
    std::int64_t outputTokens_ = 0;
    std::size_t sentAudioBytes_ = 0;
    std::size_t receivedAudioBytes_ = 0;
    std::map<std::string, std::string> pendingFunctions_;
    std::size_t contextCharacters_ = 0;
    std::chrono::system_clock::time_point usageStartedAt_ = std::chrono::system_clock::now();
    std::optional<GeminiFailure> lastFailure_;
    std::atomic<std::size_t> dropped_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Korvane
