// The user's one-time answer whether an OpenAI model may cache prompts: read, asked for and stored.

#include "Korvane/Workspace/PromptCacheConsent.h"

#include "Korvane/Backend/ModelThreads.h"

#include "DesktopCore/OpenAIPromptCacheChoice.h"

#include <QPointer>

namespace Korvane {

using DesktopCore::JSONValue;

// Holds back callers with an OpenAI provider until the user's choice is known and lets others pass
// at once. ensureChoice() queues the caller and has the stored record read in the background;
// decide() then releases the queue or raises the question, and resolve() stores the answer and
// releases the queue. Results return to the main thread, where the queued callers run in order of
// arrival.
PromptCacheConsent::PromptCacheConsent(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
}

bool PromptCacheConsent::isValid(const std::optional<JSONValue>& record)
{
    return record && !DesktopCore::OpenAIPromptCacheChoice::needsChoice(record->anyValue());
}

JSONValue PromptCacheConsent::record(bool approved, std::chrono::system_clock::time_point at)
{
    return JSONValue::fromAny(DesktopCore::OpenAIPromptCacheChoice::record(approved, at, std::string(appName)));
}

void PromptCacheConsent::ensureChoice(const std::string& provider, std::function<void()> proceed)
{
    if (!DesktopCore::OpenAIPromptCacheChoice::isOpenAIProvider(provider)) return proceed();
    // A known answer lets only this caller through: those waiting for an open question wait for its answer.
    if (loaded_ && isValid(choice_)) return proceed();
    waiting_.push_back(std::move(proceed));
    if (loaded_) return decide();
    // A caller arriving during the read only joins the queue; decide() serves it when the read
    // ends.
    if (reading_) return;
    reading_ = true;
    QPointer<PromptCacheConsent> guard(this);
    inBackground([guard, read = services_.read] {
        auto stored = read ? read() : std::expected<std::optional<JSONValue>, std::string>(std::nullopt);
        onMainThread(guard, [stored = std::move(stored)](PromptCacheConsent& consent) mutable {
            // A failed read counts as no answer: the user is asked.
            consent.choice_ = stored ? std::move(*stored) : std::nullopt;
            consent.loaded_ = true;
            consent.reading_ = false;
            consent.decide();
        });
    });
}

void PromptCacheConsent::decide()
{
    if (isValid(choice_)) {
        // Moved out first, since a released caller may call ensureChoice() again and would
        // otherwise change the vector under the loop.
        auto released = std::move(waiting_);
        waiting_.clear();
        for (auto& proceed : released) proceed();
        return;
    }
    // One open question serves all who wait: with asking_ set, a further caller joins the queue
    // without a second signal.
    if (!asking_ && !waiting_.empty()) {
        asking_ = true;
        Q_EMIT askingChanged();
    }
}

void PromptCacheConsent::adopt(JSONValue record)
{
    choice_ = std::move(record);
    // Lets the next ensureChoice() judge the adopted record without reading the store.
    loaded_ = true;
}

void PromptCacheConsent::resolve(bool approved)
{
    if (asking_) {
        asking_ = false;
        Q_EMIT askingChanged();
    }
    auto made = record(approved, services_.now());
    QPointer<PromptCacheConsent> guard(this);
    inBackground([guard, made, write = services_.write] {
        const auto written = write && write(made);
        onMainThread(guard, [written, made](PromptCacheConsent& consent) {
            // Waiting callers go on whether the answer was yes or no, stored or not. An answer
            // that was not stored leaves choice_ as it was, so a later ensureChoice() can ask
            // again.
            if (written) consent.choice_ = made;
            auto released = std::move(consent.waiting_);
            consent.waiting_.clear();
            for (auto& proceed : released) proceed();
        });
    });
}

} // namespace Korvane
