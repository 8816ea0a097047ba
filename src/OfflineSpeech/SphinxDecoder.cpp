// How the offline speech decoder is opened and splits a stream of samples into recognised utterances.

#include "OfflineSpeech/SphinxDecoder.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <mutex>

namespace OfflineSpeech {
namespace {

// pocketsphinx_continuous reads its input in blocks of this many samples and asks the detector
// after each; the same blocks keep the utterances where it puts them.
constexpr std::size_t blockSamples = 2048;

std::mutex& initialisation()
{
    // The configuration parser and the logger are process-wide in sphinxbase.
    static std::mutex mutex;
    return mutex;
}

std::string hypothesis(ps_decoder_t* decoder)
{
    const char* text = ps_get_hyp(decoder, nullptr);
    return text ? std::string(text) : std::string();
}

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
    if (!model.complete()) return std::unexpected("the speech model for " + model.locale + " is incomplete");
    const std::lock_guard lock(initialisation());
    const auto hmm = model.acousticModel.string();
    const auto lm = model.languageModel.string();
    const auto dict = model.dictionary.string();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) return std::unexpected("the speech model for " + model.locale + " has no usable configuration");
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder) return std::unexpected("the speech model for " + model.locale + " could not be loaded");
    if (ps_start_utt(decoder) < 0) {
        ps_free(decoder);
        return std::unexpected("the decoder for " + model.locale + " did not start");
    }
    return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder, options));
}

SphinxDecoder::SphinxDecoder(ps_decoder_s* decoder, Options options) : decoder_(decoder), options_(options) {}

SphinxDecoder::~SphinxDecoder()
{
    ps_end_utt(decoder_);
    ps_free(decoder_);
}

void SphinxDecoder::process(std::span<const std::int16_t> samples, Events& events)
{
    while (!samples.empty()) {
        const auto count = std::min(samples.size(), blockSamples);
        processChunk(samples.first(count), events);
        samples = samples.subspan(count);
    }
}

void SphinxDecoder::processChunk(std::span<const std::int16_t> samples, Events& events)
{
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
    const auto before = samples_;
    samples_ += samples.size();
    const bool speech = ps_get_in_speech(decoder_) != 0;
    if (speech && !inSpeech_) {
        inSpeech_ = true;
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
    if (sincePartial_ < options_.partialInterval) return;
    sincePartial_ = 0;
    auto text = hypothesis(decoder_);
    if (text == lastPartial_) return;
    lastPartial_ = std::move(text);
    events.partial(lastPartial_);
}

void SphinxDecoder::endUtterance(Events& events, bool restart)
{
    ps_end_utt(decoder_);
    const bool hadSpeech = inSpeech_;
    inSpeech_ = false;
    if (hadSpeech)
        events.utterance({hypothesis(decoder_), static_cast<double>(speechStart_) / sampleRate,
                          static_cast<double>(samples_) / sampleRate});
    lastPartial_.clear();
    if (restart) ps_start_utt(decoder_);
}

void SphinxDecoder::finish(Events& events)
{
    endUtterance(events, true);
    samples_ = 0;
}

std::vector<RecognisedSegment> transcribe(SphinxDecoder& decoder, std::span<const std::int16_t> samples)
{
    Collector collector;
    decoder.process(samples, collector);
    decoder.finish(collector);
    return std::move(collector.segments);
}

} // namespace OfflineSpeech
