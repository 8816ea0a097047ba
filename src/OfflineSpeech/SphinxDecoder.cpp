// How the offline speech decoder is opened and splits a stream of samples into recognised utterances.

#include "OfflineSpeech/SphinxDecoder.h"

#include "OfflineSpeech/SphinxEngine.h"

#include <algorithm>

namespace OfflineSpeech {
namespace {

// pocketsphinx_continuous reads its input in blocks of this many samples and asks the detector
// after each; the same blocks keep the utterances where it puts them.
constexpr std::size_t blockSamples = 2048;

// Gathers the finished utterances for transcribe and drops those without text; partial hypotheses
// fall to the base class, which ignores them.
class Collector final : public SphinxDecoder::Events {
public:
    void utterance(const RecognisedSegment& segment) override
    {
        if (!segment.text.empty()) segments.push_back(segment);
    }
    std::vector<RecognisedSegment> segments;
};

} // namespace

std::expected<std::unique_ptr<SphinxDecoder>, std::string> SphinxDecoder::open(const SpeechModel& model, Options options)
{
    // Checked before the engine is asked for, so an incomplete model does not cause the module to
    // be opened.
    if (!model.complete()) return std::unexpected("the speech model for " + model.locale + " is incomplete");
    const auto engine = sphinxEngine();
    if (!engine) return std::unexpected(engine.error());
    auto stream = (*engine)->open(model);
    if (!stream) return std::unexpected(std::move(stream.error()));
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(std::move(*stream), options));
}

SphinxDecoder::SphinxDecoder(std::unique_ptr<SphinxStream> stream, Options options)
    : stream_(std::move(stream)), options_(options)
{
}

// An utterance is open in the stream for the object's whole life, because open hands over a
// started one and finish starts another. This closes it without reporting it, so finish must be
// called first to get the last words.
SphinxDecoder::~SphinxDecoder() { stream_->endUtterance(); }

void SphinxDecoder::process(std::span<const std::int16_t> samples, Events& events)
{
    while (!samples.empty()) {
        // 5000 samples go through as 2048, 2048 and 904. A short rest is processed at once, not
        // held for the next call.
        const auto count = std::min(samples.size(), blockSamples);
        processChunk(samples.first(count), events);
        samples = samples.subspan(count);
    }
}

void SphinxDecoder::processChunk(std::span<const std::int16_t> samples, Events& events)
{
    stream_->process(samples);
    const auto before = samples_;
    samples_ += samples.size();
    const bool speech = stream_->inSpeech();
    if (speech && !inSpeech_) {
        inSpeech_ = true;
        // Speech is dated from the start of the block that revealed it: found in the third full
        // block, it starts at sample 4096, or 0.256 s.
        speechStart_ = before;
        sincePartial_ = 0;
        lastPartial_.clear();
    }
    if (!speech && inSpeech_) {
        endUtterance(events, true);
        return;
    }
    if (!inSpeech_ || options_.partialInterval == 0) return;
    sincePartial_ += samples.size();
    // At the default interval of 4000 samples, two blocks of 2048 reach 4096, so a partial is
    // considered every second block. The count restarts at 0 and the 96 extra samples are not
    // carried over.
    if (sincePartial_ < options_.partialInterval) return;
    sincePartial_ = 0;
    auto text = stream_->hypothesis();
    // Because lastPartial_ is cleared when speech starts, a hypothesis that is still empty is not
    // reported either.
    if (text == lastPartial_) return;
    lastPartial_ = std::move(text);
    events.partial(lastPartial_);
}

void SphinxDecoder::endUtterance(Events& events, bool restart)
{
    // The order matters: the stream's utterance is ended first, its hypothesis is read next, and
    // only then may a new utterance start.
    stream_->endUtterance();
    const bool hadSpeech = inSpeech_;
    inSpeech_ = false;
    if (hadSpeech)
        events.utterance({stream_->hypothesis(), static_cast<double>(speechStart_) / sampleRate,
                          static_cast<double>(samples_) / sampleRate});
    lastPartial_.clear();
    if (restart) stream_->startUtterance();
}

void SphinxDecoder::finish(Events& events)
{
    endUtterance(events, true);
    // Reset only after endUtterance, which computes the segment's end time from this count.
    samples_ = 0;
}

std::vector<RecognisedSegment> transcribe(SphinxDecoder& decoder, std::span<const std::int16_t> samples)
{
    Collector collector;
    decoder.process(samples, collector);
    decoder.finish(collector);
    // A member of a local is not moved implicitly on return; without the move the segments would
    // be copied.
    return std::move(collector.segments);
}

} // namespace OfflineSpeech
