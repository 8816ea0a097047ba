/*
 * Holds back work for OpenAI providers until the user has answered whether prompts may be cached.
 * Callers hand in a continuation, which runs at once for other providers and otherwise queues
 * until a stored answer is read, another is adopted or the user gives one. The stored record is
 * read and written in the background, while the queue, the flags and the choice change in
 * callbacks on the main thread. Approval and refusal both release the queue, so the answer decides
 * what is recorded and not whether the work goes on.
 */
#include "Korvane/Composer/PromptCacheConsent.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QDateTime>
#include <QPointer>
#include <QString>

#include <cmath>

namespace Korvane {

using DesktopCore::JSONValue;

PromptCacheConsent::PromptCacheConsent(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    // answer() calls the clock without checking it, so a missing one is filled in here.
    if (!services_.now) services_.now = [] { return std::chrono::system_clock::now(); };
}

bool PromptCacheConsent::isValid(const std::optional<JSONValue>& record)
{
    if (!record || !record->objectValue()) return false;
    const auto* status = (*record)["status"];
    const auto* version = (*record)["version"];
    if (!status || !status->stringValue() || (*status->stringValue() != "approved" && *status->stringValue() != "declined"))
        return false;
    const auto number = version ? version->doubleValue() : std::nullopt;
    // Requires a finite version whose whole part is at least 1: 1.7 passes, while 0.5 truncates to
    // 0 and fails.
    return number && std::isfinite(*number) && std::trunc(*number) > 0;
}

JSONValue PromptCacheConsent::record(bool approved, std::chrono::system_clock::time_point at)
{
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    // The ISO format without milliseconds drops the fraction: 1999 ms after the epoch becomes
    // 1970-01-01T00:00:01Z.
    const auto iso = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toString(Qt::ISODate).toStdString();
    return JSONValue::object({{"status", approved ? "approved" : "declined"},
                              {"version", 1},
                              {"at", iso},
                              {"app", std::string(appName)}});
}

void PromptCacheConsent::ensureChoice(const std::string& provider, std::function<void()> proceed)
{
    // Matches anywhere in the name and in any letter case, so "My-OpenAI" waits for the choice
    // too.
    if (QString::fromStdString(provider).toLower().indexOf(QStringLiteral("openai")) < 0) return proceed();
    waiting_.push_back(std::move(proceed));
    if (loaded_) return decide();
    // Callers arriving during the read have just been queued, and the one read serves them all.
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
        // The queue is emptied before anything runs, because a continuation may call
        // ensureChoice() again and add to it.
        auto released = std::move(waiting_);
        waiting_.clear();
        for (auto& proceed : released) proceed();
        return;
    }
    // One question covers the whole queue: the signal is not repeated while it is already being
    // asked.
    if (!asking_ && !waiting_.empty()) {
        asking_ = true;
        Q_EMIT askingChanged();
    }
}

void PromptCacheConsent::adopt(JSONValue record)
{
    choice_ = std::move(record);
    loaded_ = true;
    // A valid record from elsewhere withdraws the open question before decide() releases the
    // queue.
    if (asking_ && isValid(choice_)) {
        asking_ = false;
        Q_EMIT askingChanged();
    }
    decide();
}

void PromptCacheConsent::answer(bool approved)
{
    asking_ = false;
    Q_EMIT askingChanged();
    auto made = record(approved, services_.now());
    QPointer<PromptCacheConsent> guard(this);
    inBackground([guard, made, write = services_.write] {
        const auto written = write && write(made);
        onMainThread(guard, [written, made](PromptCacheConsent& consent) {
            // A failed write leaves the choice as it was, yet the queue is still released. With no
            // valid choice held, the next OpenAI request asks again.
            if (written) consent.choice_ = made;
            auto released = std::move(consent.waiting_);
            consent.waiting_.clear();
            for (auto& proceed : released) proceed();
        });
    });
}

} // namespace Korvane
