// The user's one-time answer whether an OpenAI model may cache prompts.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <QObject>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The user's one-time answer whether an OpenAI model may cache prompts: read from the account
// document, asked when there is no valid answer, stored back. Submissions that need it wait and
// are all released by one answer, whatever it was and whether it could be stored. Main thread only.
class PromptCacheConsent : public QObject {
    Q_OBJECT

public:
    struct Services {
        // The account document's "openAiPromptCache" member (none when absent). Blocking; runs off
        // the main thread.
        std::function<std::expected<std::optional<DesktopCore::JSONValue>, std::string>()> read;
        // Merges the record into the account document. Blocking; runs off the main thread.
        std::function<bool(const DesktopCore::JSONValue& record)> write;
        std::function<std::chrono::system_clock::time_point()> now;
    };

    // The application that answered, stored with the record as the account's other clients read it.
    static constexpr std::string_view appName = "macos";

    explicit PromptCacheConsent(Services services, QObject* parent = nullptr);

    // Calls `proceed` on the main thread once the user has a valid answer (at once for a provider
    // that is not OpenAI's).
    void ensureChoice(const std::string& provider, std::function<void()> proceed);
    // Closes the question, stores the answer and releases every waiting submission.
    void resolve(bool approved);
    // The same operation under the name the coordinator's side uses.
    void answer(bool approved) { resolve(approved); }
    // The answer the settings window saved: it becomes the choice, read as loaded. An open question
    // stays open and waiting submissions keep waiting for it: only `resolve` closes it.
    void adopt(DesktopCore::JSONValue record);

    bool asking() const { return asking_; }
    const std::optional<DesktopCore::JSONValue>& choice() const { return choice_; }

    // A map with "status" "approved" or "declined" and a "version" that truncates to more than 0.
    static bool isValid(const std::optional<DesktopCore::JSONValue>& record);
    static DesktopCore::JSONValue record(bool approved, std::chrono::system_clock::time_point at);

Q_SIGNALS:
    void askingChanged();

private:
    void decide();

    Services services_;
    bool asking_ = false;
    bool loaded_ = false;
    bool reading_ = false;
    std::optional<DesktopCore::JSONValue> choice_;
    std::vector<std::function<void()>> waiting_;
};

} // namespace Korvane
