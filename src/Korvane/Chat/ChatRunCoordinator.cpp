#include "Korvane/Chat/ChatRunCoordinator.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Chat/ChatTitleText.h"
#include "Korvane/Chat/MessageVersionArchive.h"
#include "Korvane/Chat/RunPolicy.h"

#include "ToolsFiles/FileChangeJournal.h"

#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Model/RemoteChatModel.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace Korvane {

using DesktopAgent::AgentEvent;
using DesktopAgent::AgentRunResult;
using DesktopAgent::RunStatus;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

std::string lowerUUID()
{
    auto id = DesktopAgent::newUUIDString();
    std::ranges::transform(id, id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

AnyValue stringsAny(const std::vector<std::string>& strings)
{
    AnyValue::Array array;
    for (const auto& value : strings) array.emplace_back(value);
    return AnyValue(std::move(array));
}

} // namespace

ChatRunCoordinator::ChatRunCoordinator(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
}

ChatRunCoordinator::~ChatRunCoordinator()
{
    for (auto& [chatId, live] : liveRuns_) live->cancellation.cancel();
}

std::string ChatRunCoordinator::text(std::string_view key) const
{
    return environment_.text ? environment_.text(key) : std::string(key);
}

void ChatRunCoordinator::reportError(std::string message)
{
    if (lastError_ == message) return;
    lastError_ = std::move(message);
    Q_EMIT lastErrorChanged();
}

void ChatRunCoordinator::setNotice(std::string notice)
{
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void ChatRunCoordinator::post(std::function<void(ChatRunCoordinator&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<ChatRunCoordinator>(this), work = std::move(work)] {
            if (self) work(*self);
        },
        Qt::QueuedConnection);
}

void ChatRunCoordinator::track(const std::string& chatId, const std::string& messageId, TrackedState state) const
{
    if (environment_.track) environment_.track(chatId, messageId, state);
}

// Message writes are best-effort and go through the write queue, so a later write never lands
// before an earlier one of the same run.
void ChatRunCoordinator::writeMessage(const Job& job, AnyValue::Map fields)
{
    fields.insert_or_assign("id", job.messageId);
    writes_.async([store = environment_.flamelink, id = job.messageId, fields = std::move(fields)] {
        if (store) (void)store->updateDocument("chatberichten", id, fields);
    });
}

bool ChatRunCoordinator::isBusy(const std::string& chatId) const
{
    if (preparing_.contains(chatId)) return true;
    const auto found = liveRuns_.find(chatId);
    return found != liveRuns_.end() && !found->second->finished;
}

const ChatRunCoordinator::LiveRun* ChatRunCoordinator::liveRun(const std::string& chatId) const
{
    const auto found = liveRuns_.find(chatId);
    return found == liveRuns_.end() ? nullptr : found->second.get();
}

const ChatCommandList* ChatRunCoordinator::commands(const std::string& chatId) const
{
    const auto found = commands_.find(chatId);
    return found == commands_.end() ? nullptr : &found->second;
}

std::shared_ptr<ChatRunCoordinator::LiveRun> ChatRunCoordinator::ownLiveRun(const std::string& chatId,
                                                                           std::uint64_t runId) const
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end() || found->second->runId != runId) return nullptr;
    return found->second;
}

bool ChatRunCoordinator::removeLiveRun(const std::string& chatId, std::uint64_t runId)
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end() || found->second->runId != runId) return false;
    liveRuns_.erase(found);
    Q_EMIT liveRunsChanged();
    return true;
}

AnyValue::Map ChatRunCoordinator::messageDocument(const Job& job) const
{
    AnyValue::Map fields{
        {"id", job.messageId},
        {"prompt", job.submission.text},
        {"type", "tekst"},
        {"label", job.model.label},
        {"modelIdentifier", job.model.identifier},
        {"assistentId", ""},
        {"response", ""},
        {"annotations", AnyValue::Array{}},
        {"beelden", AnyValue::Array{}},
        {"status", "streaming"},
        {"isFirstPrompt", false},
        {"geschiedenis", AnyValue::Array{}},
        {"systeemPrompt", ""},
        {"versies", AnyValue::Array{}},
        {"attachments", AnyValue(job.submission.attachments)},
        {"internetUrls", AnyValue::Array{}},
        {"currentTools", AnyValue::Array{}},
    };
    if (!job.submission.fileNames.empty()) fields.emplace("bestandsNamen", stringsAny(job.submission.fileNames));
    if (const auto workflow = workflowChats_.find(job.chatId); workflow != workflowChats_.end()) {
        fields.emplace("workflowId", workflow->second.id);
        if (workflow->second.version) fields.emplace("workflowVersion", *workflow->second.version);
    }
    return fields;
}

void ChatRunCoordinator::startNewChat(Submission submission, Model model, std::optional<std::string> folder,
                                      std::function<void(std::optional<std::string>)> done)
{
    submission = allowedSubmission(std::move(submission));
    Job job;
    job.chatId = lowerUUID();
    job.messageId = lowerUUID();
    job.prompt = promptOf(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    AnyValue::Map chat{
        {"id", job.chatId},          {"titel", text("CHAT.NEW_CHAT")}, {"modelIdentifier", job.model.identifier},
        {"assistentId", ""},         {"lesId", ""},                    {"rolId", ""},
        {"spraakId", ""},            {"systeemPrompt", ""},            {"heeftTitel", false},
        {"inputMode", "tekst"},
    };
    if (job.folder) chat.emplace("workingDirectory", *job.folder);
    auto message = messageDocument(job);
    preparing_.insert(job.chatId);
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, job, chat = std::move(chat),
                   message = std::move(message), done = std::move(done)]() mutable {
        std::optional<std::string> failure;
        if (auto created = store->createDocument("chats", job.chatId, chat); !created) {
            failure = created.error().description();
        } else if (auto database = store->database("chats"); !database) {
            failure = database.error().description();
        } else {
            message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
            if (auto written = store->createDocument("chatberichten", job.messageId, message); !written)
                failure = written.error().description();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job = std::move(job), failure = std::move(failure), done = std::move(done)]() mutable {
                if (!self) return;
                const bool stillWanted = self->preparing_.erase(job.chatId) > 0;
                if (failure) {
                    self->reportError(self->text("CHAT.CREATE_CHAT_ERROR") + ": " + *failure);
                    if (done) done(std::nullopt);
                    return;
                }
                const auto chatId = job.chatId;
                if (stillWanted) self->launch(std::move(job));
                if (done) done(chatId);
            },
            Qt::QueuedConnection);
    });
}

bool ChatRunCoordinator::submit(Submission submission, const std::string& chatId, Model model,
                                std::optional<std::string> folder)
{
    if (!RunPolicy::isDocumentID(chatId)) {
        reportError(text("CHAT.CREATE_MESSAGE_ERROR"));
        return false;
    }
    if (isBusy(chatId)) return false;
    submission = allowedSubmission(std::move(submission));
    Job job;
    job.chatId = chatId;
    job.messageId = lowerUUID();
    job.prompt = promptOf(submission);
    job.submission = std::move(submission);
    job.model = std::move(model);
    job.folder = std::move(folder);
    auto message = messageDocument(job);
    std::optional<Workflow> workflow;
    if (const auto found = workflowChats_.find(chatId); found != workflowChats_.end()) workflow = found->second;
    preparing_.insert(chatId);
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, job,
                   message = std::move(message), workflow]() mutable {
        std::optional<std::string> failure;
        auto database = store->database("chats");
        if (!database) {
            failure = database.error().description();
        } else {
            message.emplace("chat", (*database)->document("chats/" + job.chatId).value());
            if (auto written = store->createDocument("chatberichten", job.messageId, message); !written)
                failure = written.error().description();
            else
                (void)store->updateDocument("chats", job.chatId, {{"id", job.chatId}, {"modelIdentifier", job.model.identifier}});
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job = std::move(job), failure = std::move(failure), workflow]() mutable {
                if (!self) return;
                const bool stillWanted = self->preparing_.erase(job.chatId) > 0;
                if (failure) {
                    self->reportError(self->text("CHAT.CREATE_MESSAGE_ERROR") + ": " + *failure);
                    return;
                }
                if (!stillWanted) return;
                if (workflow) self->startWorkflow(std::move(job), *workflow);
                else self->launch(std::move(job));
            },
            Qt::QueuedConnection);
    });
    return true;
}

void ChatRunCoordinator::bindWorkflow(const std::string& chatId, std::string workflowId, std::optional<std::int64_t> version)
{
    workflowChats_.insert_or_assign(chatId, Workflow{std::move(workflowId), version});
}

void ChatRunCoordinator::launch(Job job)
{
    auto live = std::make_shared<LiveRun>();
    live->runId = nextRunId_++;
    live->chatId = job.chatId;
    live->chatberichtId = job.messageId;
    liveRuns_.insert_or_assign(job.chatId, live);
    Q_EMIT liveRunsChanged();
    track(job.chatId, job.messageId, TrackedState::running);
    execute(std::move(job), std::move(live));
}

void ChatRunCoordinator::execute(Job job, std::shared_ptr<LiveRun> live)
{
    const auto runId = live->runId;
    auto token = live->cancellation;
    auto environment = environment_;
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this), job = std::move(job), runId, token,
                                          environment = std::move(environment)]() mutable {
        const auto postBack = [&](std::function<void(ChatRunCoordinator&)> work) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, work = std::move(work)] {
                    if (self) work(*self);
                },
                Qt::QueuedConnection);
        };
        const auto fail = [&](std::string message) {
            postBack([job, runId, message = std::move(message)](ChatRunCoordinator& c) { c.failRun(job, runId, message); });
        };
        const std::string accessDenied = environment.text ? environment.text("CHAT.ACCESS_DENIED") : "CHAT.ACCESS_DENIED";

        // The organisation decides whether the run may take place.
        AnyValue::Map request{{"chatId", job.chatId},
                              {"chatberichtId", job.messageId},
                              {"locale", environment.tenant},
                              {"env", "production"},
                              {"language", RunPolicy::requestLanguage(environment.language)},
                              {"schoolId", ""},
                              {"action", job.action},
                              {"toolSettings", AnyValue::Map{}}};
        if (job.action != "send") {
            request.emplace("policyInteractionId", lowerUUID());
            request.emplace("regenerateFromChatberichtId", job.regenerateFrom.value_or(job.messageId));
        }
        const auto functions = environment.functions ? environment.functions() : nullptr;
        if (!functions) return fail(accessDenied);
        auto reply = BackendCallable(functions, "prepareLocalGenerationPolicy", std::nullopt, environment.router)
                         .call(AnyValue(std::move(request)), token);
        if (!reply) {
            auto description = reply.error().description();
            return fail(description.empty() ? accessDenied : description);
        }
        auto policy = RunPolicy::fromReply(*reply, accessDenied);
        if (!policy) return fail(policy.error());

        if (token.isCancelled()) return;
        // The run starts: the message shows it, clearing what an earlier attempt left.
        AnyValue::Map starting{{"id", job.messageId},        {"status", "streaming"},
                               {"modelIdentifier", job.model.identifier}, {"label", job.model.label},
                               {"currentTools", AnyValue::Array{}},       {"statusMessage", ""},
                               {"reasoningBlocks", AnyValue::Array{}},    {"agentTodos", AnyValue::Array{}},
                               {"agentSteps", AnyValue::Array{}},         {"agentPlan", nullptr}};
        postBack([job, starting = std::move(starting)](ChatRunCoordinator& c) { c.writeMessage(job, starting); });

        std::shared_ptr<DesktopAgent::ChatModel> model;
        const std::string interactionId = lowerUUID();
        if (job.model.isLocal) {
            if (environment.localModel) model = environment.localModel(job);
        } else if (environment.transport) {
            DesktopAgent::ProviderBridge bridge{environment.transport,
                                                {job.chatId, job.messageId, interactionId, environment.tenant,
                                                 "production", RunPolicy::requestLanguage(environment.language), false}};
            model = std::make_shared<DesktopAgent::RemoteChatModel>(job.model.identifier, job.model.provider,
                                                                    std::nullopt, std::move(bridge));
        }
        if (!model || !environment.runner || !environment.store) return fail(accessDenied);

        DesktopAgent::ToolList tools = environment.tools ? environment.tools(job) : DesktopAgent::ToolList{};
        std::erase_if(tools, [&](const auto& tool) {
            return std::ranges::find(environment.deniedTools, tool->definition().name) != environment.deniedTools.end();
        });
        const DesktopAgent::ChatScope scope{{environment.uid, environment.tenant, "production"}, job.chatId};
        DesktopAgent::AgentRunRequest run(scope, job.messageId, job.prompt, "", std::move(tools), lowerUUID());
        // The chat's memory names the thread to continue; its ids come from the cloud and select
        // local rows, so only a thread of this chat's own scope is taken.
        if (job.resume && job.threadId && job.checkpointId) {
            run.threadID = *job.threadId;
            run.checkpointID = job.checkpointId;
            run.resumeFromCheckpoint = true;
            if (job.recursionLimit) run.recursionLimit = DesktopAgent::AgentRunRequest::normalizedRecursionLimit(job.recursionLimit);
            run.recursionApprovalCount = static_cast<int>(job.recursionApprovalCount);
        } else if (!job.offline && environment.flamelink) {
            if (auto database = environment.flamelink->database("chats")) {
                auto chat = (*database)->document("chats/" + job.chatId).get();
                const DesktopCore::AnyValue* stored = chat && chat->exists() ? chat->get("deepAgentMemory") : nullptr;
                const auto& threads = environment.runner->threads();
                const auto memory = AgentMemory::accepted(stored, [&](const std::string& threadId) {
                    const auto owned = threads.threadIDs(scope);
                    return owned && std::ranges::find(*owned, threadId) != owned->end();
                });
                if (memory) {
                    run.threadID = memory->threadId;
                    run.checkpointID = memory->activeCheckpointId;
                }
            }
        }
        run.language = RunPolicy::requestLanguage(environment.language);
        if (const auto limit = policy->data.find("recursionLimit"); limit != policy->data.end())
            run.recursionLimit = DesktopAgent::AgentRunRequest::normalizedRecursionLimit(limit->second.intValue());

        DesktopAgent::ToolContext::Setup setup;
        setup.scope = scope;
        setup.chatberichtId = job.messageId;
        setup.language = run.language;
        setup.offline = job.offline;
        setup.store = environment.store;
        setup.host = environment.host;
        if (!job.offline) setup.bridge = DesktopAgent::ProviderBridge{environment.transport,
                                                                      {job.chatId, job.messageId, interactionId,
                                                                       environment.tenant, "production", run.language, false}};
        const std::string chatId = job.chatId;
        setup.emit = [self, runId, chatId](AgentEvent event) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, runId, chatId, event = std::move(event)] {
                    if (self) self->applyEvent(runId, chatId, event);
                },
                Qt::QueuedConnection);
        };
        DesktopAgent::ToolContext context(std::move(setup));
        // Every file change of a local run is journalled, so it can be reviewed and reverted.
        if (environment.store)
            context.setServices(DesktopAgent::ToolServices{
                context.services().documents,
                std::make_shared<ToolsFiles::FileChangeJournal>(
                    environment.store, run.threadID.empty() ? std::nullopt : std::optional(run.threadID))});
        auto result = environment.runner->run(run, *model, context, token);
        postBack([job, runId, result = std::move(result)](ChatRunCoordinator& c) { c.persistResult(job, runId, result); });
    });
}

void ChatRunCoordinator::applyEvent(std::uint64_t runId, const std::string& chatId, const AgentEvent& event)
{
    if (const auto* command = event.as<AgentEvent::Command>()) {
        const auto& value = command->event.value;
        const std::string& id = std::holds_alternative<DesktopAgent::CommandEvent::State>(value)
                                    ? std::get<DesktopAgent::CommandEvent::State>(value).command.id
                                    : std::get<DesktopAgent::CommandEvent::Output>(value).id;
        if (!managedCommands_.contains(id)) applyCommandEvent(command->event, chatId);
        return;
    }
    const auto live = ownLiveRun(chatId, runId);
    if (!live) return;
    if (const auto* browser = event.as<AgentEvent::Browser>(); browser && environment_.showInBrowser)
        environment_.showInBrowser(chatId, browser->url);
    live->turn.apply(event);
    Q_EMIT liveRunChanged(QString::fromStdString(chatId));
    // Written through the same queue as the final answer, so a late one never overwrites it.
    Job job;
    job.chatId = chatId;
    job.messageId = live->chatberichtId;
    if (const auto* checkpoint = event.as<AgentEvent::Checkpoint>())
        writeMessage(job, {{"deepAgent", checkpoint->metadata.toJSON().anyValue()}});
    else if (const auto* plan = event.as<AgentEvent::Plan>())
        writeMessage(job, {{"agentPlan", plan->plan.toJSON().anyValue()}});
    Q_EMIT liveRunsChanged();
}

void ChatRunCoordinator::updateCommand(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    const auto& value = event.value;
    managedCommands_.insert(std::holds_alternative<DesktopAgent::CommandEvent::State>(value)
                                ? std::get<DesktopAgent::CommandEvent::State>(value).command.id
                                : std::get<DesktopAgent::CommandEvent::Output>(value).id);
    applyCommandEvent(event, chatId);
}

void ChatRunCoordinator::applyCommandEvent(const DesktopAgent::CommandEvent& event, const std::string& chatId)
{
    auto& list = commands_[chatId];
    const auto applied = list.apply(event);
    if (applied.stateEvent) {
        if (const auto live = liveRuns_.find(chatId); live != liveRuns_.end())
            track(chatId, live->second->chatberichtId, applied.waiting ? TrackedState::waiting : TrackedState::running);
    }
    Q_EMIT commandsChanged(QString::fromStdString(chatId));
}

bool ChatRunCoordinator::decideCommand(const DesktopAgent::DesktopCommand& command, bool approved,
                                       std::optional<DesktopAgent::CommandRemember> remember)
{
    const auto list = commands_.find(command.chatId);
    if (list == commands_.end() || !list->second.awaitsApproval(command.id)) return false;
    QThreadPool::globalInstance()->start([decideCommand = environment_.decideCommand,
                                          decideApproval = environment_.decideApproval, command, approved, remember] {
        if (decideCommand && decideCommand(command, approved, remember)) return;
        if (decideApproval) decideApproval(command.id, approved, remember);
    });
    return true;
}

void ChatRunCoordinator::persistResult(const Job& job, std::uint64_t runId, const AgentRunResult& result)
{
    const auto live = ownLiveRun(job.chatId, runId);
    // A run stopped by the user has had its message marked by the stop; nothing here may overwrite it.
    if (!live) return;
    live->finished = true;
    const auto& turn = live->turn;
    AnyValue::Array todos;
    for (const auto& todo : turn.todos) todos.push_back(todo.toJSON().anyValue());
    AnyValue::Array steps;
    for (const auto& step : turn.steps) steps.push_back(step.toJSON().anyValue());
    AnyValue::Array reasoning;
    if (!turn.reasoningText.empty()) reasoning.emplace_back(turn.reasoningText);

    if (result.status == RunStatus::waitingForApproval && result.recursionApproval && result.checkpoint) {
        // Paused at the step limit: the message stays in progress until the user decides.
        AnyValue::Map fields{{"status", "streaming"},
                             {"agentTodos", AnyValue(std::move(todos))},
                             {"deepAgent", result.checkpoint->toJSON().anyValue()}};
        if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
        writeMessage(job, std::move(fields));
        recursionApprovals_.insert_or_assign(job.chatId, StepLimitPause{job.messageId, *result.recursionApproval, *result.checkpoint});
        track(job.chatId, job.messageId, TrackedState::waiting);
        removeLiveRun(job.chatId, runId);
        pendingJobs_.insert_or_assign(job.chatId, job);
        return;
    }

    if (result.success) {
        const bool stopped = result.status == RunStatus::gestopt;
        const std::string answer = result.response.empty() ? turn.answerText : result.response;
        AnyValue::Map fields{{"response", answer},
                             {"status", stopped ? "gestopt" : "afgerond"},
                             {"toolUse", stringsAny(result.toolUse)},
                             {"stopReason", nullptr},
                             {"reasoningBlocks", AnyValue(std::move(reasoning))},
                             {"agentTodos", AnyValue(std::move(todos))}};
        if (turn.quiz) {
            fields.emplace("quizData", *turn.quiz);
            fields.emplace("type", "quiz");
        }
        if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
        if (!result.nativeURLs.empty()) fields.emplace("internetUrls", stringsAny(result.nativeURLs));
        if (result.checkpoint) fields.emplace("deepAgent", result.checkpoint->toJSON().anyValue());
        if (result.plan) fields.emplace("agentPlan", result.plan->toJSON().anyValue());
        writeMessage(job, std::move(fields));
        if (result.checkpoint && result.checkpoint->outputCheckpointId && !job.offline) {
            const AgentMemory memory{result.checkpoint->threadId, *result.checkpoint->outputCheckpointId, job.messageId};
            writes_.async([store = environment_.flamelink, chatId = job.chatId, memory] {
                (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", AnyValue(memory.fields())}});
            });
        }
        removeLiveRun(job.chatId, runId);
        track(job.chatId, job.messageId, TrackedState::done);
        if (!stopped) updateChatTitle(job, result.response.empty() ? answer : result.response);
        Q_EMIT runEnded(QString::fromStdString(job.chatId), !stopped);
        return;
    }
    if (result.status == RunStatus::gestopt && !result.errorCode) {
        removeLiveRun(job.chatId, runId);
        track(job.chatId, job.messageId, TrackedState::removed);
        Q_EMIT runEnded(QString::fromStdString(job.chatId), false);
        return;
    }
    const std::string error = result.errorCode ? text("LOCAL." + *result.errorCode) : result.message;
    AnyValue::Map fields{{"response", error.empty() ? std::string("Fout bij generatie") : error},
                         {"status", "error"},
                         {"reasoningBlocks", AnyValue(std::move(reasoning))},
                         {"agentTodos", AnyValue(std::move(todos))}};
    if (!steps.empty()) fields.emplace("agentSteps", AnyValue(std::move(steps)));
    if (result.redactedPrompt && *result.redactedPrompt != job.prompt) fields.emplace("prompt", *result.redactedPrompt);
    writeMessage(job, std::move(fields));
    removeLiveRun(job.chatId, runId);
    track(job.chatId, job.messageId, TrackedState::error);
    Q_EMIT runEnded(QString::fromStdString(job.chatId), false);
    reportError(error.empty() ? std::string("Fout bij AI generatie") : error);
}

void ChatRunCoordinator::failRun(const Job& job, std::uint64_t runId, std::string message)
{
    if (!ownLiveRun(job.chatId, runId)) return;
    writeMessage(job, {{"status", "error"}, {"response", message}});
    removeLiveRun(job.chatId, runId);
    track(job.chatId, job.messageId, TrackedState::error);
    Q_EMIT runEnded(QString::fromStdString(job.chatId), false);
    reportError(std::move(message));
}

std::pair<std::string, bool> ChatRunCoordinator::titleFrom(const std::optional<std::string>& modelTitle,
                                                           std::string_view prompt)
{
    if (modelTitle) {
        auto title = ChatTitleText::truncatedTitle(ChatTitleText::cleanedChatTitle(*modelTitle), ChatTitleText::titleLimit);
        if (!title.empty()) return {std::move(title), true};
    }
    return {ChatTitleText::fallbackChatTitle(prompt), false};
}

void ChatRunCoordinator::updateChatTitle(const Job& job, std::string answer)
{
    // A continuation has no prompt of its own; the submission's text names the turn.
    const std::string prompt = job.prompt.empty() ? job.submission.text : job.prompt;
    writes_.async([store = environment_.flamelink, transport = environment_.transport, tenant = environment_.tenant,
                   language = RunPolicy::requestLanguage(environment_.language), job, prompt,
                   answer = std::move(answer)] {
        auto database = store->database("chats");
        if (!database) return;
        auto snapshot = (*database)->document("chats/" + job.chatId).get();
        if (!snapshot || !snapshot->exists() || snapshot->data().empty()) return;
        const auto& data = snapshot->data();
        const auto field = [&](std::string_view key) -> const AnyValue* {
            const auto found = data.find(std::string(key));
            return found == data.end() ? nullptr : &found->second;
        };
        AnyValue::Map fields{{"id", job.chatId}};
        std::string title;
        if (const AnyValue* has = field("heeftTitel"); has && has->boolValue() == true) {
            const AnyValue* stored = field("titel");
            title = stored && stored->stringValue() ? *stored->stringValue() : "";
        } else {
            std::optional<std::string> modelTitle;
            if (!job.model.isLocal && transport) {
                JSONValue::Object request{
                    {"mode", "chat-title"},
                    {"requestId", lowerUUID()},
                    {"locale", tenant},
                    {"env", "production"},
                    {"language", language},
                    {"turn", JSONValue::object({{"chatId", job.chatId}, {"chatberichtId", job.messageId},
                                                {"interactionId", job.messageId}})},
                    {"prompt", prompt},
                };
                if (auto reply = transport->request("chat-title", JSONValue(std::move(request)))) {
                    const JSONValue* data = (*reply)["data"];
                    const JSONValue* titel = data ? (*data)["titel"] : nullptr;
                    if (titel && titel->stringValue()) modelTitle = *titel->stringValue();
                }
            }
            auto [made, fromModel] = titleFrom(modelTitle, prompt);
            title = made;
            fields.emplace("titel", made);
            fields.emplace("heeftTitel", fromModel);
        }
        const AnyValue* search = field("zoekTekst");
        fields.emplace("zoekTekst",
                       ChatTitleText::chatSearchText(search && search->stringValue() ? std::optional(*search->stringValue())
                                                                                     : std::nullopt,
                                                     title, prompt, answer));
        (void)store->updateDocument("chats", job.chatId, fields);
    });
}

void ChatRunCoordinator::stop(const std::string& chatId, const std::string& reason)
{
    const auto found = liveRuns_.find(chatId);
    if (found == liveRuns_.end()) {
        preparing_.erase(chatId);
        return;
    }
    const auto live = found->second;
    live->cancellation.cancel();
    removeLiveRun(chatId, live->runId);
    track(chatId, live->chatberichtId, TrackedState::removed);
    Job job;
    job.chatId = chatId;
    job.messageId = live->chatberichtId;
    writeMessage(job, {{"status", "gestopt"}, {"stopReason", reason}, {"response", live->turn.answerText}});
    writes_.async([self = QPointer<ChatRunCoordinator>(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->setNotice(self->text("MESSAGE.GENERATION_STOPPED"));
            },
            Qt::QueuedConnection);
    });
}

bool ChatRunCoordinator::steer(const std::string& chatId, std::string_view instruction)
{
    const auto live = liveRun(chatId);
    if (!live || !environment_.runner) return false;
    if (!environment_.runner->injectInstruction(live->chatberichtId, instruction)) {
        setNotice(text("LOCAL.STEERING_FAILED"));
        return false;
    }
    setNotice(text("LOCAL.STEERING_QUEUED"));
    return true;
}

void ChatRunCoordinator::startWorkflow(Job job, Workflow workflow)
{
    auto live = std::make_shared<LiveRun>();
    live->runId = nextRunId_++;
    live->chatId = job.chatId;
    live->chatberichtId = job.messageId;
    live->workflow = true;
    liveRuns_.insert_or_assign(job.chatId, live);
    Q_EMIT liveRunsChanged();
    AnyValue::Map request{{"workflowId", workflow.id},
                          {"chatId", job.chatId},
                          {"chatberichtId", job.messageId},
                          {"prompt", job.submission.text},
                          {"modelIdentifier", job.model.identifier},
                          {"language", RunPolicy::requestLanguage(environment_.language)},
                          {"locale", environment_.tenant},
                          {"env", "production"},
                          {"attachments", AnyValue(job.submission.attachments)},
                          {"bestandsNamen", stringsAny(job.submission.fileNames)},
                          {"persistNativeChat", true}};
    if (workflow.version) request.emplace("workflowVersion", *workflow.version);
    QThreadPool::globalInstance()->start([self = QPointer<ChatRunCoordinator>(this), functions = environment_.functions,
                                          router = environment_.router, store = environment_.flamelink,
                                          request = std::move(request), job, runId = live->runId,
                                          token = live->cancellation]() mutable {
        const auto backend = functions ? functions() : nullptr;
        std::optional<std::string> failure;
        if (!backend) failure = "unavailable";
        else if (auto reply = BackendCallable(backend, "executeWorkflow", 900.0, router).call(AnyValue(std::move(request)), token);
                 !reply)
            failure = reply.error().description();
        if (failure) {
            // The workflow may have stored its answer before failing: only a message still in
            // progress takes the error.
            if (auto database = store->database("chatberichten")) {
                auto snapshot = (*database)->document("chatberichten/" + job.messageId).get();
                const AnyValue* status = snapshot && snapshot->exists() ? snapshot->get("status") : nullptr;
                if (status && status->stringValue() && *status->stringValue() == "streaming")
                    (void)store->updateDocument("chatberichten", job.messageId,
                                                {{"id", job.messageId}, {"status", "error"}, {"response", *failure}});
            }
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, job, runId, failure] {
                if (!self) return;
                if (const auto live = self->ownLiveRun(job.chatId, runId)) live->finished = true;
                if (failure) self->reportError(*failure);
                self->removeLiveRun(job.chatId, runId);
            },
            Qt::QueuedConnection);
    });
}

const ChatRunCoordinator::StepLimitPause* ChatRunCoordinator::stepLimitPause(const std::string& chatId) const
{
    const auto found = recursionApprovals_.find(chatId);
    return found == recursionApprovals_.end() ? nullptr : &found->second;
}

void ChatRunCoordinator::approveMoreSteps(const std::string& chatId)
{
    const auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return;
    Q_EMIT liveRunsChanged();
    auto pending = pendingJobs_.extract(chatId);
    if (pending.empty()) return;
    Job job = std::move(pending.mapped());
    // A continuation has no prompt of its own; the turn keeps its submission.
    job.prompt.clear();
    job.resume = true;
    job.threadId = pause.mapped().metadata.threadId;
    job.checkpointId = pause.mapped().approval.checkpointId;
    job.recursionLimit = pause.mapped().approval.additionalSteps;
    job.recursionApprovalCount = pause.mapped().approval.approvalCount + 1;
    launch(std::move(job));
}

void ChatRunCoordinator::declineMoreSteps(const std::string& chatId)
{
    auto pause = recursionApprovals_.extract(chatId);
    if (pause.empty()) return;
    Q_EMIT liveRunsChanged();
    auto pending = pendingJobs_.extract(chatId);
    if (pending.empty()) return;
    track(chatId, pause.mapped().messageId, TrackedState::removed);
    auto metadata = pause.mapped().metadata;
    metadata.status = "gestopt";
    Job job = std::move(pending.mapped());
    job.messageId = pause.mapped().messageId;
    writeMessage(job, {{"response", text("AGENT_PROGRESS.STOPPED_BEFORE_COMPLETION")},
                       {"status", "gestopt"},
                       {"deepAgent", metadata.toJSON().anyValue()}});
}

ChatRunCoordinator::Submission ChatRunCoordinator::allowedSubmission(Submission submission) const
{
    if (!environment_.fileUploadAllowed || environment_.fileUploadAllowed()) return submission;
    submission.attachments.clear();
    submission.fileNames.clear();
    return submission;
}

void ChatRunCoordinator::regenerate(const ChatMessage& message, const std::string& chatId, Model model,
                                    std::optional<std::string> folder)
{
    if (!RunPolicy::isDocumentID(chatId) || !RunPolicy::isDocumentID(message.id) || isBusy(chatId)) return;
    preparing_.insert(chatId);
    auto proceed = [self = QPointer<ChatRunCoordinator>(this), message, chatId, model, folder]() mutable {
        if (!self) return;
        if (!self->preparing_.contains(chatId)) return;
        auto& environment = self->environment_;
        // The stored submission passes the same upload check as a new one.
        Submission submission{message.prompt, {}, message.fileNames};
        for (const auto& attachment : message.attachments)
            if (attachment.objectValue()) submission.attachments.push_back(attachment.anyValue());
        submission = self->allowedSubmission(std::move(submission));
        const std::string action = model.identifier == message.modelIdentifier ? "regenerate" : "regenerate_with_model";
        const auto nowMillis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   environment.clock->wallNow().time_since_epoch())
                                   .count();
        self->writes_.async([self, store = environment.flamelink, functions = environment.functions,
                             router = environment.router, tenant = environment.tenant,
                             language = RunPolicy::requestLanguage(environment.language), message, chatId, model,
                             folder, submission = std::move(submission), action, nowMillis]() mutable {
            const auto finish = [&](std::optional<std::string> error, std::optional<std::string> notice,
                                    std::optional<Job> job) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, chatId, error = std::move(error), notice = std::move(notice), job = std::move(job)]() mutable {
                        if (!self) return;
                        const bool stillWanted = self->preparing_.erase(chatId) > 0;
                        // Keys of this flow are translated here; a backend's refusal is shown as received.
                        if (error) return self->reportError(error->starts_with("CHAT.") ? self->text(*error) : *error);
                        if (notice) self->setNotice(self->text(*notice));
                        if (!job) return;
                        if (!stillWanted) {
                            self->writeMessage(*job, {{"status", "gestopt"}, {"stopReason", "user"}});
                            return;
                        }
                        self->launch(std::move(*job));
                    },
                    Qt::QueuedConnection);
            };
            const auto text = [](std::string_view key) { return std::string(key); };
            (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"modelIdentifier", model.identifier}});
            const auto backend = functions ? functions() : nullptr;
            if (!backend) return finish(text("CHAT.CANNOT_REGENERATE"), std::nullopt, std::nullopt);
            AnyValue::Map preview{{"chatId", chatId},         {"chatberichtId", message.id}, {"locale", tenant},
                                  {"env", "production"},      {"language", language},       {"schoolId", ""},
                                  {"toolSettings", AnyValue::Map{}}, {"policyPreviewOnly", true}};
            auto reply = BackendCallable(backend, "prepareLocalGenerationPolicy", std::nullopt, router).call(AnyValue(std::move(preview)));
            if (!reply) return finish(text("CHAT.CANNOT_REGENERATE"), std::nullopt, std::nullopt);
            if (const AnyValue* success = (*reply)["success"]; success && success->boolValue() == false) {
                const AnyValue* refusal = (*reply)["message"];
                return finish(refusal && refusal->stringValue() ? *refusal->stringValue() : text("CHAT.CANNOT_REGENERATE"),
                              std::nullopt, std::nullopt);
            }
            const AnyValue* data = (*reply)["data"];
            const AnyValue* immutable = data && data->mapValue() ? (*data)["immutableChatberichten"] : nullptr;
            AnyValue::Map reset{{"status", "streaming"},           {"response", ""},
                                {"documentExports", AnyValue::Map{}}, {"reasoningBlocks", AnyValue::Array{}},
                                {"agentTodos", AnyValue::Array{}},  {"agentSteps", AnyValue::Array{}},
                                {"currentTools", AnyValue::Array{}}, {"statusMessage", ""},
                                {"beelden", AnyValue::Array{}},     {"modelIdentifier", model.identifier},
                                {"label", model.label}};
            Job job;
            job.chatId = chatId;
            job.messageId = message.id;
            job.prompt = promptOf(submission);
            job.submission = submission;
            job.model = model;
            job.folder = folder;
            job.action = action;
            job.regenerateFrom = message.id;
            auto database = store->database("chatberichten");
            if (!database) return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            auto snapshot = (*database)->document("chatberichten/" + message.id).get();
            if (!snapshot) return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            const AnyValue::Map stored = snapshot->exists() ? snapshot->data() : AnyValue::Map{};
            if (immutable && immutable->boolValue() == true) {
                // Answered messages stay as they are: the new answer goes to a copy.
                AnyValue::Map copy = stored;
                for (const char* key : {"_fl_meta_", "id", "versies", "internetUrls", "immutableInClosedMode",
                                        "regeneratedFromChatberichtId", "regenerationAction", "bronGebruik",
                                        "bronWaarschuwing", "deepAgent", "agentPlan", "stopReason", "vervaltOp"})
                    copy.erase(key);
                for (auto& [key, value] : reset) copy.insert_or_assign(key, value);
                job.messageId = lowerUUID();
                copy.insert_or_assign("id", job.messageId);
                copy.insert_or_assign("versies", AnyValue::Array{});
                copy.insert_or_assign("internetUrls", AnyValue::Array{});
                copy.insert_or_assign("immutableInClosedMode", true);
                copy.insert_or_assign("regeneratedFromChatberichtId", message.id);
                copy.insert_or_assign("regenerationAction", action);
                if (!store->createDocument("chatberichten", job.messageId, copy))
                    return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
                return finish(std::nullopt, text("CHAT.CLOSED_MODE_NEW_VERSION"), std::move(job));
            }
            if (auto entry = MessageVersionArchive::entry(message, nowMillis)) {
                const auto found = stored.find("versies");
                (void)store->updateDocument(
                    "chatberichten", message.id,
                    {{"id", message.id},
                     {"versies", AnyValue(MessageVersionArchive::appended(found == stored.end() ? nullptr : &found->second,
                                                                          std::move(*entry)))}});
            }
            if (!store->updateFields("chatberichten", message.id, reset))
                return finish(text("CHAT.REGENERATE_ERROR"), std::nullopt, std::nullopt);
            finish(std::nullopt, std::nullopt, std::move(job));
        });
    };
    if (!model.isLocal && environment_.ensurePromptCacheChoice)
        environment_.ensurePromptCacheChoice(model.provider, std::move(proceed));
    else
        proceed();
}

void ChatRunCoordinator::restoreCheckpoint(int index, std::vector<ChatMessage> messages, const std::string& chatId,
                                           std::function<void(std::optional<std::string>)> done)
{
    if (index < 0 || static_cast<std::size_t>(index) >= messages.size() || isBusy(chatId) ||
        !RunPolicy::isDocumentID(chatId)) {
        if (done) done(std::nullopt);
        return;
    }
    writes_.async([self = QPointer<ChatRunCoordinator>(this), store = environment_.flamelink, index,
                   messages = std::move(messages), chatId, done = std::move(done)]() mutable {
        std::optional<std::string> failure;
        auto database = store->database("chatberichten");
        if (!database) failure = database.error().description();
        for (std::size_t at = static_cast<std::size_t>(index); !failure && at < messages.size(); ++at) {
            if (!RunPolicy::isDocumentID(messages[at].id)) {
                failure = "invalid message id";
                break;
            }
            if (auto removed = (*database)->document("chatberichten/" + messages[at].id).remove(); !removed)
                failure = removed.error().description();
        }
        if (!failure) {
            std::optional<AnyValue> memory;
            if (index == 0) {
                memory = AnyValue(nullptr);
            } else if (const auto& before = messages[static_cast<std::size_t>(index) - 1].deepAgent;
                       before && before->outputCheckpointId) {
                memory = AnyValue(AgentMemory{before->threadId, *before->outputCheckpointId,
                                              messages[static_cast<std::size_t>(index) - 1].id}
                                      .fields());
            }
            if (memory) (void)store->updateDocument("chats", chatId, {{"id", chatId}, {"deepAgentMemory", *memory}});
        }
        const auto count = messages.size() - static_cast<std::size_t>(index);
        auto prompt = messages[static_cast<std::size_t>(index)].prompt;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, failure = std::move(failure), count, prompt = std::move(prompt), done = std::move(done)] {
                if (!self) return;
                if (failure) {
                    self->reportError(self->text("MESSAGE.RESTORE_ERROR") + ": " + *failure);
                    if (done) done(std::nullopt);
                    return;
                }
                self->setNotice(self->text("MESSAGE.RESTORE_SUCCESS") + " (" + std::to_string(count) + ")");
                if (done) done(prompt);
            },
            Qt::QueuedConnection);
    });
}

} // namespace Korvane
