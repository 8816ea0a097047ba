// How texts are synthesised with espeak-ng on a worker thread and played as they are made.

#include "Korvane/Media/EspeakSpeechSynthesizer.h"

#include "DesktopCore/Log.h"

#include <espeak-ng/speak_lib.h>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

// espeak-ng is one engine per process, not safe for two threads.
std::mutex& engine()
{
    static std::mutex mutex;
    return mutex;
}

// The engine's sample rate; 0 when it did not start. Call with engine() held.
int startedEngine()
{
    static int rate = -1;
    if (rate < 0) {
        // Audio comes back to us in pieces of 50 ms, which playback takes as they come.
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, 0);
        if (rate <= 0) {
            DesktopCore::Logger("Korvane", "Media").error("espeak-ng did not start");
            rate = 0;
        }
    }
    return rate;
}

struct WordMark {
    std::int64_t sample;
    std::size_t first; // 0-based code point
    std::size_t length;
};

// What the synthesis thread shares with the utterance.
struct Synthesis {
    std::string text;
    std::optional<std::string> voice;
    AudioPlayback* playback = nullptr;
    std::atomic<bool> cancelled = false;
    std::mutex mutex;
    std::vector<WordMark> words;
    std::int64_t samples = 0;
    bool done = false;
};

int synthesised(short* wave, int count, espeak_EVENT* events)
{
    auto* synthesis = static_cast<Synthesis*>(events->user_data);
    if (!synthesis || synthesis->cancelled) return 1;
    {
        const std::lock_guard lock(synthesis->mutex);
        for (auto* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event)
            if (event->type == espeakEVENT_WORD && event->text_position > 0 && event->length > 0)
                synthesis->words.push_back({event->sample, static_cast<std::size_t>(event->text_position - 1),
                                            static_cast<std::size_t>(event->length)});
        synthesis->samples += count > 0 ? count : 0;
    }
    if (wave && count > 0) synthesis->playback->write(std::span<const std::int16_t>(wave, static_cast<std::size_t>(count)));
    return 0;
}

void synthesise(Synthesis& synthesis)
{
    {
        const std::lock_guard lock(engine());
        if (startedEngine() > 0 && !synthesis.cancelled) {
            espeak_SetSynthCallback(synthesised);
            if (!synthesis.voice || espeak_SetVoiceByName(synthesis.voice->c_str()) != EE_OK)
                espeak_SetVoiceByName("en");
            espeak_Synth(synthesis.text.c_str(), synthesis.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                         &synthesis);
        }
    }
    {
        const std::lock_guard lock(synthesis.mutex);
        synthesis.done = true;
    }
    if (!synthesis.cancelled) synthesis.playback->endOfStream();
}

class EspeakUtterance final : public QObject, public SpeechSynthesizer::Utterance {
public:
    EspeakUtterance(std::unique_ptr<AudioPlayback> playback, SpeechSynthesizer::Handlers handlers)
        : playback_(std::move(playback)), handlers_(std::move(handlers))
    {
        synthesis_.playback = playback_.get();
        // The highlight follows what has been heard.
        timer_.setInterval(15);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { follow(); });
    }

    ~EspeakUtterance() override { stop(); }

    bool start(const std::string& text, const std::optional<std::string>& voice, int rate)
    {
        if (!playback_->open(rate, [this] { drained(); })) return false;
        rate_ = rate;
        synthesis_.text = text;
        synthesis_.voice = voice;
        worker_ = std::thread([this] { synthesise(synthesis_); });
        timer_.start();
        return true;
    }

    void pauseAtWordEnd() override
    {
        pauseRequested_ = true;
        pauseTarget_.reset();
        follow();
    }

    void resume() override
    {
        pauseRequested_ = false;
        pauseTarget_.reset();
        if (!pausedNow_) return;
        pausedNow_ = false;
        lastChange_ = std::chrono::steady_clock::now();
        playback_->resume();
        timer_.start();
    }

    void stop() override
    {
        stopped_ = true;
        timer_.stop();
        synthesis_.cancelled = true;
        if (worker_.joinable()) worker_.join();
        playback_->close();
        handlers_ = {};
    }

private:
    // The sink reports its position in steps of its buffers; between steps the position moves on
    // with the clock, at most one step.
    std::int64_t heard()
    {
        const auto reported = playback_->playedSamples();
        const auto now = std::chrono::steady_clock::now();
        if (reported != lastReported_) {
            lastReported_ = reported;
            lastChange_ = now;
            return reported;
        }
        const auto since = std::min(now - lastChange_, std::chrono::steady_clock::duration(std::chrono::milliseconds(100)));
        return reported + rate_ * std::chrono::duration_cast<std::chrono::microseconds>(since).count() / 1'000'000;
    }

    void follow()
    {
        if (stopped_ || pausedNow_) return;
        const auto played = heard();
        std::optional<WordMark> reached;
        {
            const std::lock_guard lock(synthesis_.mutex);
            // The word being heard ends where the next begins: the pause lands there.
            if (pauseRequested_ && !pauseTarget_) {
                if (nextWord_ < synthesis_.words.size())
                    pauseTarget_ = synthesis_.words[nextWord_].sample;
                else if (synthesis_.done)
                    pauseTarget_ = synthesis_.samples;
            }
            while (nextWord_ < synthesis_.words.size() && synthesis_.words[nextWord_].sample <= played &&
                   !(pauseTarget_ && synthesis_.words[nextWord_].sample >= *pauseTarget_))
                reached = synthesis_.words[nextWord_++];
        }
        if (reached && handlers_.word) handlers_.word(reached->first, reached->length);
        if (pauseTarget_ && played + pauseLead >= *pauseTarget_) {
            pauseRequested_ = false;
            pauseTarget_.reset();
            pausedNow_ = true;
            playback_->pause();
        }
    }

    void drained()
    {
        if (stopped_) return;
        timer_.stop();
        // Everything was heard: the synthesis has ended too.
        stopped_ = true;
        if (worker_.joinable()) worker_.join();
        auto finished = std::move(handlers_.finished);
        handlers_ = {};
        if (finished) finished();
    }

    // Half a timer period ahead: the pause lands at the word's end rather than just after it.
    static constexpr std::int64_t pauseLead = 22050 * 8 / 1000;

    std::unique_ptr<AudioPlayback> playback_;
    SpeechSynthesizer::Handlers handlers_;
    Synthesis synthesis_;
    std::thread worker_;
    QTimer timer_;
    std::size_t nextWord_ = 0;
    int rate_ = 0;
    std::int64_t lastReported_ = -1;
    std::chrono::steady_clock::time_point lastChange_;
    std::optional<std::int64_t> pauseTarget_;
    bool pauseRequested_ = false;
    bool pausedNow_ = false;
    bool stopped_ = false;
};

} // namespace

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(AudioPlaybackFactory playback) : playback_(std::move(playback)) {}

std::vector<SpeechVoice> EspeakSpeechSynthesizer::voices() const
{
    // Listed once: the engine is busy for as long as a text is synthesised.
    static const std::vector<SpeechVoice> listed = [] {
        const std::lock_guard lock(engine());
        std::vector<SpeechVoice> voices;
        if (startedEngine() <= 0) return voices;
        for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
            // "languages" is a list of (priority byte, name, NUL), ending with an empty name.
            const char* languages = (*voice)->languages;
            if (!languages || !languages[0] || !(*voice)->identifier) continue;
            voices.push_back({(*voice)->identifier, languages + 1, (*voice)->name ? (*voice)->name : ""});
        }
        return voices;
    }();
    return listed;
}

std::unique_ptr<SpeechSynthesizer::Utterance> EspeakSpeechSynthesizer::speak(const std::string& text,
                                                                             const std::optional<std::string>& voice,
                                                                             Handlers handlers)
{
    int rate = 0;
    {
        const std::lock_guard lock(engine());
        rate = startedEngine();
    }
    auto playback = playback_ ? playback_() : nullptr;
    if (rate <= 0 || !playback) return nullptr;
    auto utterance = std::make_unique<EspeakUtterance>(std::move(playback), std::move(handlers));
    if (!utterance->start(text, voice, rate)) return nullptr;
    return utterance;
}

} // namespace Korvane
