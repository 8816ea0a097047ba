// A recogniser of requests, which dictation hands audio to.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Korvane {

// A recogniser of requests: each request takes audio until it ends by itself (or `endAudio`) and
// reports results, the last one final. The platform's cloud transcription is one; tests inject
// their own.
class RecognitionService {
public:
    struct Result {
        std::string text;
        // The first segment's offset in seconds, when known.
        std::optional<double> start;
        bool isFinal = false;
    };
    struct Failure {
        // The service cannot serve this language or account at all: trying again will not help.
        bool permanent = false;
    };
    // On the main thread: a result, a failure, or both.
    using Handler = std::function<void(const std::optional<Result>&, const std::optional<Failure>&)>;

    class Request {
    public:
        virtual ~Request() = default;
        // Any thread (the capture's): never waits and never allocates.
        virtual void append(std::span<const std::int16_t> samples) = 0;
        // Main thread: no more audio for this request.
        virtual void endAudio() = 0;
        // Main thread: the handler is not called again.
        virtual void cancel() = 0;
    };

    virtual ~RecognitionService() = default;
    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual std::shared_ptr<Request> start(Handler handler) = 0;
};

// The recogniser for a locale ("en-US"), or none when there is none for it.
using RecognitionServiceFactory = std::function<std::unique_ptr<RecognitionService>(const std::string& locale)>;

} // namespace Korvane
