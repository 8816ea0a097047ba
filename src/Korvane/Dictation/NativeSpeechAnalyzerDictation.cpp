#include "Korvane/Dictation/OnDeviceDictation.h"

#include "Korvane/Backend/RecordFields.h"

#include "DesktopCore/Log.h"

namespace Korvane {

DictationEngine OnDeviceDictation::chooseEngine(std::string_view language, const SpeechRecognizer* engine)
{
    std::optional<std::vector<std::string>> locales;
    if (engine) locales = engine->supportedLocales();
    // The platform has one on-device engine; the second list stands for the absent dictation model.
    auto chosen = chosenDictationEngine(language, locales, std::nullopt);
    DesktopCore::Logger("Korvane", "Dictation").info("Dictation engine {}(\"{}\")", chosen.name(), chosen.locale);
    return chosen;
}

std::unique_ptr<OnDeviceDictation> OnDeviceDictation::make(const DictationEngine& engine,
                                                           std::shared_ptr<SpeechRecognizer> recognizer)
{
    if (engine.kind == DictationEngine::Kind::legacy || !recognizer) return nullptr;
    return std::unique_ptr<OnDeviceDictation>(new OnDeviceDictation(engine.locale, std::move(recognizer)));
}

OnDeviceDictation::OnDeviceDictation(std::string locale, std::shared_ptr<SpeechRecognizer> recognizer)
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

OnDeviceDictation::~OnDeviceDictation()
{
    if (session_) session_->cancel();
}

bool OnDeviceDictation::ensureAssets() const { return recognizer_->assetsInstalled(locale_); }

std::optional<OnDeviceDictation::Sink> OnDeviceDictation::start(std::function<void(const std::string&)> onText,
                                                                std::function<void(bool failed)> onEnd)
{
    onText_ = std::move(onText);
    onEnd_ = std::move(onEnd);
    transcript_ = {};
    const QPointer<OnDeviceDictation> self(this);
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
        DesktopCore::Logger("Korvane", "Dictation").notice("on-device engine did not start: {}", session.error());
        return std::nullopt;
    }
    session_ = *session;
    // The sink holds the session, not this object, so a late buffer after cancel finds it ended.
    return Sink([session = *session](std::span<const std::int16_t> samples) { session->append(samples); });
}

void OnDeviceDictation::deliver()
{
    if (!onText_) return;
    const auto text = joinedDictationText(transcript_.finished, transcript_.volatileText);
    onText_(std::string(trimmedText(text)));
}

void OnDeviceDictation::ended(bool failed)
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

void OnDeviceDictation::finish(std::function<void()> done)
{
    finishing_ = true;
    if (!session_) {
        if (done) done();
        return;
    }
    finished_ = std::move(done);
    session_->endInput();
    watchdog_.start();
}

void OnDeviceDictation::cancel()
{
    finishing_ = true;
    watchdog_.stop();
    if (session_) session_->cancel();
    session_.reset();
    finished_ = {};
    onText_ = {};
}

} // namespace Korvane
