// One dictation on the on-device speech engine.

#include "Korvane/Dictation/NativeSpeechAnalyzerDictation.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Edition/NativeBrand.h"

#include "DesktopCore/Log.h"

#include <mutex>

namespace Korvane {
namespace {

// The installed application's identifier, as the session logs under; an installation without
// one logs under its edition's default, so each edition's dictation lines can still be told apart.
std::string logSubsystem()
{
    if (auto identifier = NativeBrand::current().bundleIdentifier(); !identifier.empty()) return identifier;
    switch (NativeBrand::current().value()) {
    case NativeBrand::school: return "app.velmora.desktop";
    case NativeBrand::corporate: return "app.tessvane.desktop";
    case NativeBrand::publicEdition: return "app.quillby.desktop";
    }
    return "app.velmora.desktop";
}

} // namespace

// The input of the running engine session. The sink holds it, so it may outlive the dictation;
// `lock` orders every append against the end of the input, after which buffers are ignored.
class NativeSpeechAnalyzerDictation::AnalyzerFeed final {
public:
    explicit AnalyzerFeed(std::shared_ptr<SpeechRecognizer::Session> session) : session_(std::move(session)) {}

    void append(std::span<const std::int16_t> samples)
    {
        const std::lock_guard guard(lock);
        if (!finished) session_->append(samples);
    }
    // Main thread: the engine sees the end of its input.
    void end()
    {
        const std::lock_guard guard(lock);
        if (finished) return;
        finished = true;
        session_->endInput();
    }

    std::mutex lock;
    bool finished = false;

private:
    const std::shared_ptr<SpeechRecognizer::Session> session_;
};

DictationEngine NativeSpeechAnalyzerDictation::chooseEngine(std::string_view language, const SpeechRecognizer* engine)
{
    std::optional<std::vector<std::string>> locales;
    if (engine) locales = engine->supportedLocales();
    // The platform has one on-device engine; the second list stands for the absent dictation model.
    auto chosen = chosenDictationEngine(language, locales, std::nullopt);
    DesktopCore::Logger(logSubsystem(), "Dictation").info("Dictation engine {}(\"{}\")", chosen.name(), chosen.locale);
    return chosen;
}

std::unique_ptr<NativeSpeechAnalyzerDictation> NativeSpeechAnalyzerDictation::make(const DictationEngine& engine,
                                                           std::shared_ptr<SpeechRecognizer> recognizer)
{
    if (engine.kind == DictationEngine::Kind::legacy || !recognizer) return nullptr;
    return std::unique_ptr<NativeSpeechAnalyzerDictation>(new NativeSpeechAnalyzerDictation(engine.locale, std::move(recognizer)));
}

NativeSpeechAnalyzerDictation::NativeSpeechAnalyzerDictation(std::string locale, std::shared_ptr<SpeechRecognizer> recognizer)
    : locale_(std::move(locale)), recognizer_(std::move(recognizer))
{
    watchdog_.setSingleShot(true);
    watchdog_.setInterval(finishLimit);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        if (session_) session_->cancel();
        session_.reset();
        if (auto done = std::exchange(finished_, {})) done();
    });
}

NativeSpeechAnalyzerDictation::~NativeSpeechAnalyzerDictation()
{
    if (session_) session_->cancel();
}

std::expected<void, AnalyzerFailure> NativeSpeechAnalyzerDictation::ensureAssets() const
{
    if (!recognizer_->assetsInstalled(locale_)) return std::unexpected(AnalyzerFailure::assets);
    return {};
}

std::expected<NativeSpeechAnalyzerDictation::Sink, NativeSpeechAnalyzerDictation::StartFailure>
NativeSpeechAnalyzerDictation::start(int sampleRate, std::function<void(const std::string&)> onText,
                                     std::function<void(bool failed)> onEnd)
{
    if (sampleRate != recognizer_->sampleRate()) return std::unexpected(StartFailure(AnalyzerFailure::format));
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
    transcript_ = {};
    const QPointer<NativeSpeechAnalyzerDictation> self(this);
    SpeechRecognizer::Handlers handlers{
        [self](const std::string& text) {
            if (!self) return;
            self->transcript_.revise(text);
            self->deliver();
        },
        [self](const std::string& text) {
            if (!self) return;
            self->transcript_.confirm(text);
            self->deliver();
        },
        [self](bool failed) {
            if (self) self->ended(failed);
        },
    };
    auto session = recognizer_->start(locale_, std::move(handlers));
    if (!session) {
        DesktopCore::Logger(logSubsystem(), "Dictation").notice("on-device engine did not start: {}", session.error());
        return std::unexpected(StartFailure(session.error()));
    }
    session_ = *session;
    feed_ = std::make_shared<AnalyzerFeed>(*session);
    // The sink holds the feed, not this object, so a late buffer after finish or cancel is ignored.
    return Sink([feed = feed_](std::span<const std::int16_t> samples) { feed->append(samples); });
}

void NativeSpeechAnalyzerDictation::deliver()
{
    if (!onText_) return;
    const auto text = joinedDictationText(transcript_.finished, transcript_.volatileText);
    onText_(std::string(trimmedText(text)));
}

void NativeSpeechAnalyzerDictation::ended(bool failed)
{
    if (finishing_) {
        // The results ran out after finish: the last text is delivered.
        watchdog_.stop();
        session_.reset();
        if (auto done = std::exchange(finished_, {})) done();
        return;
    }
    session_.reset();
    if (auto onEnd = std::exchange(onEnd_, {})) onEnd(failed);
}

void NativeSpeechAnalyzerDictation::finish(std::function<void()> done)
{
    finishing_ = true;
    if (!session_) {
        if (done) done();
        return;
    }
    finished_ = std::move(done);
    if (auto feed = std::exchange(feed_, {})) feed->end();
    watchdog_.start();
}

void NativeSpeechAnalyzerDictation::cancel()
{
    finishing_ = true;
    watchdog_.stop();
    if (auto feed = std::exchange(feed_, {})) feed->end();
    if (session_) session_->cancel();
    session_.reset();
    finished_ = {};
    onText_ = {};
}

} // namespace Korvane
