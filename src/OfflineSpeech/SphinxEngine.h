// The interface to pocketsphinx, which lives in a module opened by the first recognition.

#pragma once

#include "OfflineSpeech/SpeechModels.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace OfflineSpeech {

// pocketsphinx and sphinxbase, with the LAPACK, BLAS and Fortran runtimes sphinxbase links, were
// loaded and relocated at every start of both programs for a dictation or a transcription most runs
// never make; they stay in the module below, which the first SphinxDecoder::open opens.

// One pocketsphinx decoder, driven by SphinxDecoder (which splits the stream into utterances). One
// thread at a time.
class SphinxStream {
public:
    virtual ~SphinxStream() = default;
    virtual void process(std::span<const std::int16_t> samples) = 0;
    virtual bool inSpeech() const = 0;
    // The hypothesis of the utterance in progress or just ended; empty when there is none.
    virtual std::string hypothesis() const = 0;
    virtual void startUtterance() = 0;
    virtual void endUtterance() = 0;
};

class SphinxEngine {
public:
    virtual ~SphinxEngine() = default;
    // A decoder over the model's files, its first utterance started; the error names what failed.
    virtual std::expected<std::unique_ptr<SphinxStream>, std::string> open(const SpeechModel& model) const = 0;
};

// The module's engine, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const SphinxEngine*, std::string> sphinxEngine();

} // namespace OfflineSpeech
