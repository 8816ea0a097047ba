// The offline speech decoder over a stream of 16 kHz mono samples, and the utterances it recognises.

#pragma once

#include "OfflineSpeech/SpeechModels.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace OfflineSpeech {

class SphinxStream;

// One recognised utterance, in seconds from the start of the stream.
struct RecognisedSegment {
    std::string text;
    double start = 0;
    double end = 0;
    friend bool operator==(const RecognisedSegment&, const RecognisedSegment&) = default;
};

// A pocketsphinx decoder over a stream of 16 kHz mono samples, split into utterances by the
// decoder's own voice activity detection the way pocketsphinx_continuous splits a file: an
// utterance ends when the detector leaves speech. One thread at a time.
class SphinxDecoder {
public:
    static constexpr int sampleRate = 16000;

    class Events {
    public:
        virtual ~Events() = default;
        // The hypothesis of the utterance in progress, when it changed.
        virtual void partial(std::string_view) {}
        // An utterance ended; its text may be empty (noise the detector took for speech).
        virtual void utterance(const RecognisedSegment&) {}
    };

    struct Options {
        // Partial hypotheses at most this often (in samples); 0 asks for none.
        std::size_t partialInterval = sampleRate / 4;
    };

    // The model's files are read here, by pocketsphinx's module (SphinxEngine.h); the error names what
    // failed, or why the module did not open.
    static std::expected<std::unique_ptr<SphinxDecoder>, std::string> open(const SpeechModel& model, Options options);
    ~SphinxDecoder();
    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    void process(std::span<const std::int16_t> samples, Events& events);
    // Ends the stream: an utterance in progress ends, and the next sample starts a new stream at 0 s.
    void finish(Events& events);

private:
    SphinxDecoder(std::unique_ptr<SphinxStream> stream, Options options);
    void processChunk(std::span<const std::int16_t> samples, Events& events);
    void endUtterance(Events& events, bool restart);

    std::unique_ptr<SphinxStream> stream_;
    Options options_;
    bool inSpeech_ = false;
    std::uint64_t samples_ = 0;
    std::uint64_t speechStart_ = 0;
    std::size_t sincePartial_ = 0;
    std::string lastPartial_;
};

// The utterances of a whole recording.
std::vector<RecognisedSegment> transcribe(SphinxDecoder& decoder, std::span<const std::int16_t> samples);

} // namespace OfflineSpeech
