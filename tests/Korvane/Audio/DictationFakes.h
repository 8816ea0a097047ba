/*
 * Test doubles for a microphone and two kinds of speech recognition, in which the test plays the
 * part of the device or service. FakeCapture and ScriptedRecognizer work on a State shared with
 * the test, so it can preset answers beforehand and look inside afterwards; ScriptedEngine keeps
 * its settings and sessions in its own fields. Starting one stores the given handlers, and results
 * flow only when the test invokes them. There is no locking, so the test and the code under test
 * must not touch this state at the same time.
 */
#pragma once

#include "Korvane/Audio/AudioCapture.h"
#include "Korvane/Audio/SpeechRecognizer.h"
#include "Korvane/Dictation/RecognitionService.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DictationFakes {

using namespace Korvane;

// A microphone the test drives: it records whether it is open and hands samples on request.
class FakeCapture final : public AudioCapture {
public:
    struct State {
        bool open = false;
        // Counts successful starts only and is not lowered by stop: start, stop, start leaves 2.
        int opened = 0;
        // While set, every start fails with this value and leaves the other fields as they were.
        std::optional<Failure> refuse;
        Handlers handlers;
    };
    explicit FakeCapture(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::expected<void, Failure> start(Handlers handlers) override
    {
        if (state_->refuse) return std::unexpected(*state_->refuse);
        state_->open = true;
        ++state_->opened;
        state_->handlers = std::move(handlers);
        return {};
    }
    void stop() override
    {
        state_->open = false;
        state_->handlers = {};
    }

private:
    std::shared_ptr<State> state_;
};

// A recogniser of requests whose results the test sends by hand.
class ScriptedRecognizer final : public RecognitionService {
public:
    struct Request final : RecognitionService::Request {
        Handler handler;
        // Sum of the span lengths; the audio itself is dropped. Appends of 160 and 320 samples
        // give 480.
        std::size_t samples = 0;
        bool audioEnded = false;
        bool cancelled = false;
        void append(std::span<const std::int16_t> s) override { samples += s.size(); }
        void endAudio() override { audioEnded = true; }
        void cancel() override { cancelled = true; }
        // Runs the handler on the calling thread before returning. It does not look at cancelled,
        // so a test can also deliver a result that arrives after cancellation.
        void send(std::string text, bool isFinal, std::optional<double> start = std::nullopt)
        {
            handler(Result{std::move(text), start, isFinal}, std::nullopt);
        }
        void failWith(bool permanent = false) { handler(std::nullopt, Failure{permanent}); }
    };
    struct State {
        bool available = true;
        bool onDevice = false;
        std::vector<std::shared_ptr<Request>> requests;
        std::vector<std::string> locales;
    };
    explicit ScriptedRecognizer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool isAvailable() const override { return state_->available; }
    bool supportsOnDeviceRecognition() const override { return state_->onDevice; }
    std::shared_ptr<RecognitionService::Request> start(Handler handler) override
    {
        auto request = std::make_shared<Request>();
        request->handler = std::move(handler);
        // The shared copy lets the test reach a request, in start order, even after the caller has
        // let go of it.
        state_->requests.push_back(request);
        return request;
    }

private:
    std::shared_ptr<State> state_;
};

// An on-device engine with one locale whose session the test drives.
class ScriptedEngine final : public SpeechRecognizer {
public:
    struct Session final : SpeechRecognizer::Session {
        Handlers handlers;
        std::size_t samples = 0;
        bool inputEnded = false;
        bool cancelled = false;
        void append(std::span<const std::int16_t> s) override { samples += s.size(); }
        void endInput() override { inputEnded = true; }
        void cancel() override { cancelled = true; }
    };
    std::vector<std::string> locales{"en-US"};
    bool assets = true;
    int rate = 16000;
    std::vector<std::shared_ptr<Session>> sessions;
    std::vector<std::string> supportedLocales() const override { return locales; }
    int sampleRate() const override { return rate; }
    bool assetsInstalled(std::string_view) const override { return assets; }
    // Succeeds whatever the locale, without consulting locales or assets.
    std::expected<std::shared_ptr<SpeechRecognizer::Session>, std::string> start(std::string_view, Handlers handlers) override
    {
        auto session = std::make_shared<Session>();
        session->handlers = std::move(handlers);
        sessions.push_back(session);
        return session;
    }
};

} // namespace DictationFakes
