// How an on-device dictation session feeds a pocketsphinx decoder on a worker thread.

#include "Korvane/Media/SphinxSpeechRecognizer.h"

#include "Korvane/Media/SampleQueue.h"

#include "DesktopCore/Log.h"

#include "OfflineSpeech/SphinxDecoder.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <array>
#include <atomic>
#include <thread>

namespace Korvane {
namespace {

// Half a minute of audio is held without growing while the model loads or the decoder catches up.
constexpr std::size_t queueCapacity = 30 * OfflineSpeech::SphinxDecoder::sampleRate;

// One dictation: append fills the queue, a worker thread runs decode over it, and results go back
// through post. endInput lets the worker finish what is queued and report the end, while cancel
// makes it stop early and silences the handlers.
class SphinxSession final : public SpeechRecognizer::Session,
                            public std::enable_shared_from_this<SphinxSession> {
public:
    SphinxSession(OfflineSpeech::SpeechModel model, SpeechRecognizer::Handlers handlers)
        : model_(std::move(model)), handlers_(std::move(handlers)), queue_(queueCapacity)
    {
    }

    ~SphinxSession() override
    {
        queue_.close();
        if (worker_.joinable()) worker_.join();
    }

    void run()
    {
        // The worker holds the session, so a session dropped while decoding finishes first.
        worker_ = std::thread([self = shared_from_this()] { self->decode(); });
        // The worker's own reference may be the last one, in which case the destructor runs on the
        // worker; a thread still joinable there would have to join itself.
        worker_.detach();
    }

    void append(std::span<const std::int16_t> samples) override { queue_.push(samples); }
    // Samples already queued are still decoded, then ended(false) is posted.
    void endInput() override { queue_.close(); }
    void cancel() override
    {
        *live_ = false;
        // Wakes a worker waiting in pop, which then finds live_ false.
        queue_.close();
    }

private:
    // Posts to the main thread; nothing runs once the session was cancelled there.
    void post(std::function<void(const SpeechRecognizer::Handlers&)> call)
    {
        // The call carries its own copies of the flag and the handlers, so it does not need the
        // session to be alive when it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [live = live_, handlers = handlers_, call = std::move(call)] {
                // Checked on delivery and not when posting, so results already waiting when cancel
                // is called are dropped too.
                if (*live) call(handlers);
            },
            Qt::QueuedConnection);
    }

    void decode()
    {
        class Events final : public OfflineSpeech::SphinxDecoder::Events {
        public:
            explicit Events(SphinxSession& session) : session_(session) {}
            void partial(std::string_view text) override
            {
                // The view may not outlast this call, and the handler runs later, so the text is
                // copied.
                session_.post([text = std::string(text)](const auto& handlers) {
                    if (handlers.partial) handlers.partial(text);
                });
            }
            void utterance(const OfflineSpeech::RecognisedSegment& segment) override
            {
                session_.post([text = segment.text](const auto& handlers) {
                    if (handlers.final) handlers.final(text);
                });
            }

        private:
            SphinxSession& session_;
        };

        // Opened on the worker so that start returns without waiting for the model to load;
        // samples appended meanwhile collect in the queue.
        auto decoder = OfflineSpeech::SphinxDecoder::open(model_, {});
        if (!decoder) {
            DesktopCore::Logger("Korvane", "Media").error("no dictation decoder: {}", decoder.error());
            // A decoder that fails to open shows up here as ended(true), after start has already
            // returned a session.
            post([](const auto& handlers) {
                if (handlers.ended) handlers.ended(true);
            });
            return;
        }
        Events events(*this);
        std::array<std::int16_t, 4096> block{};
        // Takes at most 4096 samples a turn, so a cancel is noticed between blocks: 10000 queued
        // samples come as 4096, 4096 and 1808. A count of 0 means closed and drained, and ends the
        // loop.
        while (const auto count = queue_.pop(block)) {
            if (!*live_) return;
            (*decoder)->process(std::span(block).first(count), events);
        }
        if (!*live_) return;
        (*decoder)->finish(events);
        // Posted after finish, so whatever finish reports reaches the handlers before the end
        // does.
        post([](const auto& handlers) {
            if (handlers.ended) handlers.ended(false);
        });
    }

    OfflineSpeech::SpeechModel model_;
    SpeechRecognizer::Handlers handlers_;
    SampleQueue queue_;
    // Read on the worker to stop early; written and checked on the main thread.
    std::shared_ptr<std::atomic<bool>> live_ = std::make_shared<std::atomic<bool>>(true);
    std::thread worker_;
};

} // namespace

SphinxSpeechRecognizer::SphinxSpeechRecognizer(std::filesystem::path modelRoot) : modelRoot_(std::move(modelRoot)) {}

std::vector<std::string> SphinxSpeechRecognizer::supportedLocales() const
{
    std::vector<std::string> locales;
    // The models are looked up anew on each call, so nothing here goes stale when one is added or
    // removed.
    for (const auto& model : OfflineSpeech::installedModels(modelRoot_)) locales.push_back(model.locale);
    return locales;
}

int SphinxSpeechRecognizer::sampleRate() const
{
    return static_cast<int>(OfflineSpeech::SphinxDecoder::sampleRate);
}

bool SphinxSpeechRecognizer::assetsInstalled(std::string_view locale) const
{
    const auto model = OfflineSpeech::modelFor(locale, OfflineSpeech::installedModels(modelRoot_));
    // A model that is found but incomplete counts as not installed; start does not make this
    // check.
    return model && model->complete();
}

std::expected<std::shared_ptr<SpeechRecognizer::Session>, std::string>
SphinxSpeechRecognizer::start(std::string_view locale, Handlers handlers)
{
    auto model = OfflineSpeech::modelFor(locale, OfflineSpeech::installedModels(modelRoot_));
    if (!model) return std::unexpected("no speech model for " + std::string(locale));
    auto session = std::make_shared<SphinxSession>(std::move(*model), std::move(handlers));
    // Has to follow make_shared: run calls shared_from_this, which throws when no shared_ptr owns
    // the session.
    session->run();
    return session;
}

} // namespace Korvane
