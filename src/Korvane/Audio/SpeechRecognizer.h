// The on-device speech engine that dictation streams to.

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The on-device speech engine (pocketsphinx in KorvaneMedia): the locales of its installed models
// and one streaming session per dictation.
class SpeechRecognizer {
public:
    class Session {
    public:
        virtual ~Session() = default;
        // Any thread (the capture's): copies the samples into the session's queue; never waits for
        // decoding, and keeps what the decoder has not read yet without limit.
        virtual void append(std::span<const std::int16_t> samples) = 0;
        // Main thread: no more input; what is queued is decoded and delivered, then `ended(false)`.
        virtual void endInput() = 0;
        // Main thread: stops at once; no handler runs afterwards.
        virtual void cancel() = 0;
    };

    // Each called on the main thread.
    struct Handlers {
        // The words of the utterance in progress (tentative, replaced by the next).
        std::function<void(const std::string&)> partial;
        // An utterance ended with these words.
        std::function<void(const std::string&)> final;
        // The results ended by themselves (false) or the engine failed (true).
        std::function<void(bool failed)> ended;
    };

    virtual ~SpeechRecognizer() = default;
    // The locales of the installed models ("en-US"), in the engine's order.
    virtual std::vector<std::string> supportedLocales() const = 0;
    // The rate of the mono samples its sessions take, in Hz.
    virtual int sampleRate() const { return 16000; }
    // Whether the model files of the locale are all there.
    virtual bool assetsInstalled(std::string_view locale) const = 0;
    // A session for the locale; the model loads in the background and buffers wait for it.
    virtual std::expected<std::shared_ptr<Session>, std::string> start(std::string_view locale, Handlers handlers) = 0;
};

} // namespace Korvane
