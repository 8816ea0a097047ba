// How an automation-service chat's run is read from its documents, recovered and resumed.

#include "Korvane/WorkflowRuns/N8nRunModel.h"

#include "Korvane/Runs/WorkflowRuns.h"

#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Holds the state behind an automation-service chat's run view and sends its two backend calls.
// update() takes over the run, the messages and the loaded flag together from the chat's
// documents. recover() and resume() share one busy flag, so a single call runs at a time, and both
// replies end in finished(). Listeners read the state again at each changed().
constexpr std::string_view unconfirmed = "NATIVE.N8N.START_UNCONFIRMED";

std::string trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

} // namespace

N8nRunModel::N8nRunModel(std::string chatId, Environment environment, QObject* parent)
    : QObject(parent), chatId_(std::move(chatId)), environment_(std::move(environment))
{
}

void N8nRunModel::update(const AnyValue::Map& chat, const std::vector<ChatMessage>& messages, bool loaded)
{
    const auto found = chat.find("n8nRun");
    auto run = found != chat.end() && found->second.mapValue() ? NativeN8nRun::decode(found->second) : std::nullopt;
    // Both statuses are taken before `run` is moved away. Having no run counts as a state, so a
    // run that appears or vanishes clears the error too. loaded_ still holds the previous value
    // here, so the first load clears nothing.
    const auto oldStatus = run_ ? std::optional(run_->status) : std::nullopt;
    const auto newStatus = run ? std::optional(run->status) : std::nullopt;
    // A new state of the run makes an earlier failure old news.
    if (loaded_ && oldStatus != newStatus) error_.reset();
    run_ = std::move(run);
    messages_ = messages;
    loaded_ = loaded;
    Q_EMIT changed();
}

void N8nRunModel::setError(std::optional<std::string> error)
{
    error_ = std::move(error);
    Q_EMIT changed();
}

const ChatMessage* N8nRunModel::approvalMessage() const
{
    // Searched from the newest message back. The returned pointer leads into messages_ and is good
    // only until the next update().
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
        if ((it->awaitingApproval || it->awaitingWorkflowInput) && it->n8nResumeID() == chatId_ && !it->n8nChoices().empty())
            return &*it;
    return nullptr;
}

std::string N8nRunModel::runMessage() const
{
    if (!run_) return {};
    // The view's headline already shows the text of statusKey(), so the same notice is not
    // repeated below it.
    if (run_->message == unconfirmed)
        return run_->statusKey() == unconfirmed ? std::string()
                                                : (environment_.text ? environment_.text(unconfirmed) : std::string(unconfirmed));
    return withoutPrivateLinks(run_->message);
}

bool N8nRunModel::recover()
{
    if (busy_ || !run_ || !run_->canRecover() || !environment_.call) return false;
    busy_ = true;
    error_.reset();
    Q_EMIT changed();
    environment_.call("triggerCustomN8nWorkflow",
                      {{"action", "recover-run"}, {"workflowId", run_->workflowID}, {"runId", chatId_}, {"locale", environment_.tenant}},
                      120.0, [guard = QPointer<N8nRunModel>(this)](Reply reply) {
                          if (guard) guard->finished(reply);
                      });
    return true;
}

bool N8nRunModel::resume(const NativeWorkflowChoice& choice)
{
    const ChatMessage* message = approvalMessage();
    if (busy_ || !message || !environment_.call ||
        std::ranges::find(message->n8nChoices(), choice) == message->n8nChoices().end())
        return false;
    busy_ = true;
    error_.reset();
    sentDraft_ = trimmed(draft_);
    // A blank draft sends the choice's label instead: "  " with the label "Approve" sends
    // "Approve".
    const std::string text = sentDraft_->empty() ? choice.label : *sentDraft_;
    Q_EMIT changed();
    environment_.call("resumeN8nWorkflow",
                      {{"runId", chatId_}, {"decision", choice.value}, {"text", text}, {"locale", environment_.tenant},
                       {"nativeOnlyOwner", true}},
                      std::nullopt, [guard = QPointer<N8nRunModel>(this)](Reply reply) {
                          if (guard) guard->finished(reply);
                      });
    return true;
}

void N8nRunModel::finished(const Reply& reply)
{
    // A failure keeps the draft for another try. After recover() sentDraft_ is unset, so the draft
    // is not touched. If "ok" was sent, a draft of " ok " is cleared while "ok, but later" stays.
    if (!reply) {
        error_ = WorkflowRuns::friendlyError(reply.error(), environment_.text);
    } else if (sentDraft_ && trimmed(draft_) == *sentDraft_) {
        // A text the user changed while the call ran stays.
        draft_.clear();
    }
    sentDraft_.reset();
    busy_ = false;
    Q_EMIT changed();
}

std::string N8nRunModel::withoutPrivateLinks(std::string_view text)
{
    // The label must not be empty and the id may hold only letters, digits, "_" and "-"; other
    // links stay as they are.
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]]+)\]\(/__private-file__/[A-Za-z0-9_-]+\))"));
    QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    value.replace(link, QStringLiteral("\\1"));
    return value.toStdString();
}

} // namespace Korvane
