// The pocketsphinx module: a decoder over an installed model, and the entry point, the one symbol the
// programs look up in it.

#include "OfflineSpeech/SphinxEngine.h"

#include <pocketsphinx.h>

#include <mutex>
#include <new>

namespace {

std::mutex& initialisation()
{
    // The configuration parser and the logger are process-wide in sphinxbase.
    static std::mutex mutex;
    return mutex;
}

class PocketsphinxStream final : public OfflineSpeech::SphinxStream {
public:
    explicit PocketsphinxStream(ps_decoder_t* decoder) : decoder_(decoder) {}
    ~PocketsphinxStream() override { ps_free(decoder_); }
    PocketsphinxStream(const PocketsphinxStream&) = delete;
    PocketsphinxStream& operator=(const PocketsphinxStream&) = delete;

    void process(std::span<const std::int16_t> samples) override
    {
        ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
    }
    bool inSpeech() const override { return ps_get_in_speech(decoder_) != 0; }
    std::string hypothesis() const override
    {
        const char* text = ps_get_hyp(decoder_, nullptr);
        return text ? std::string(text) : std::string();
    }
    void startUtterance() override { ps_start_utt(decoder_); }
    void endUtterance() override { ps_end_utt(decoder_); }

private:
    ps_decoder_t* decoder_;
};

class PocketsphinxEngine final : public OfflineSpeech::SphinxEngine {
public:
    std::expected<std::unique_ptr<OfflineSpeech::SphinxStream>, std::string>
    open(const OfflineSpeech::SpeechModel& model) const override
    {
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
        return std::make_unique<PocketsphinxStream>(decoder);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvanePocketsphinx()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(PocketsphinxEngine) static unsigned char storage[sizeof(PocketsphinxEngine)];
    static auto* const engine = new (storage) PocketsphinxEngine;
    return static_cast<OfflineSpeech::SphinxEngine*>(engine);
}
