// What the run view of an automation-service chat shows and sends.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/WorkflowRuns/WorkflowRunRecords.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// What the run view of an automation-service chat shows and sends: the run decoded from the chat
// document, the message that waits for an answer, and the recover and resume calls. It writes
// nothing itself; the run's new state arrives through the chat's documents.
class N8nRunModel : public QObject {
    Q_OBJECT

public:
    using Reply = std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>;
    using Call = std::function<void(std::string name, DesktopCore::AnyValue::Map payload, std::optional<double> timeout,
                                    std::function<void(Reply)> done)>;
    struct Environment {
        // The signed-in tenant key.
        std::string tenant;
        Call call;
        std::function<std::string(std::string_view key)> text;
    };

    N8nRunModel(std::string chatId, Environment environment, QObject* parent = nullptr);

    // The chat's documents as the store holds them.
    void update(const DesktopCore::AnyValue::Map& chat, const std::vector<ChatMessage>& messages, bool loaded);

    const std::string& chatId() const { return chatId_; }
    const std::optional<NativeN8nRun>& run() const { return run_; }
    bool loaded() const { return loaded_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    // The last message that asks this run for an answer with choices; shown only while the run waits.
    const ChatMessage* approvalMessage() const;
    bool showsApproval() const { return run_ && run_->status == "waiting_for_approval" && approvalMessage(); }
    // The header's message line: empty when there is nothing to add to the headline.
    std::string runMessage() const;

    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    // The line's own failure, such as an output that gave nothing to show; a new state of the run clears it.
    void setError(std::optional<std::string> error);
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft) { draft_ = std::move(draft); }

    // False when nothing was sent: a call runs, no run may be recovered, or the choice is not offered.
    bool recover();
    bool resume(const NativeWorkflowChoice& choice);

    // "[Report](/__private-file__/abc)" → "Report": the workflow's links to private files lead nowhere here.
    static std::string withoutPrivateLinks(std::string_view text);

Q_SIGNALS:
    void changed();

private:
    void finished(const Reply& reply);

    std::string chatId_;
    Environment environment_;
    std::optional<NativeN8nRun> run_;
    std::vector<ChatMessage> messages_;
    bool loaded_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::string draft_;
    std::optional<std::string> sentDraft_;
};

} // namespace Korvane
