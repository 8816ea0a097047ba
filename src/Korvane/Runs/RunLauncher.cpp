// How a chat's run is gathered: policy, folders, model, history, tools and instructions, then launched.

#include "Korvane/Runs/RunLauncher.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/ChatData/RunUtilities.h"
#include "Korvane/ChatData/WorkingContext.h"
#include "Korvane/Runs/PlainModelAnswer.h"

#include "ToolsDocuments/DocumentReader.h"
#include "ToolsDocuments/LocalVision.h"
#include "ToolsFiles/FileTools.h"
#include "ToolsIntegrations/NativeProviderTools.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"
#include "ToolsIntegrations/ToolSettings.h"

#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Model/ProviderBridge.h"
#include "DesktopAgent/Model/RemoteChatModel.h"
#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Prompt/DesktopPrompt.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "DesktopAgent/Run/ContextLimits.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Korvane {

using DesktopAgent::AgentEvent;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

const DesktopCore::Logger logger("Korvane", "Runs");

constexpr std::string_view folderNoLongerApproved = "De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw.";

std::string trimmedText(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(blanks) - start + 1));
}

bool hasTool(const DesktopAgent::ToolList& tools, std::string_view name)
{
    return std::ranges::any_of(tools, [&](const auto& tool) { return tool->definition().name == name; });
}

bool denied(const std::vector<std::string>& deniedTools, const DesktopAgent::ToolList::value_type& tool)
{
    return std::ranges::find(deniedTools, tool->definition().name) != deniedTools.end();
}

std::string catalogText(std::string_view key, std::string_view language)
{
    return DesktopAgent::RuntimeCatalog::shared().text(key, language);
}

const AnyValue* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The chat's standing instruction for the signed-in user, with their personal prompt.
std::string standingPrompt(const std::optional<SignedInContext>& signedIn, const AnyValue::Map& settings,
                           const std::string& edition, const AnyValue::Map& chat,
                           const std::optional<std::string>& assistantPrompt, bool trackedChanges,
                           const ChatSystemPrompt::Translate& translate)
{
    ChatSystemPrompt::Sources sources;
    if (signedIn) sources = ChatSystemPrompt::sources(*signedIn, edition);
    sources.personal = member(settings, "systeemPrompt");
    return ChatSystemPrompt::chatSystemPrompt(sources, chat, assistantPrompt, trackedChanges, translate);
}

} // namespace

// One run, on the pool: each step reads what the steps before it settled. A step that returns
// false has reported the run's failure.
class PreparedRun {
public:
    PreparedRun(const RunLauncher::Job& job, const RunLauncher::Inputs& inputs,
                const DesktopCore::CancellationToken& token, const RunLauncher::Reports& reports)
        : job_(job), inputs_(inputs), environment_(inputs.environment), token_(token),
          reports_(reports), scope_{{environment_.uid, environment_.tenant, "production"}, job.chatId},
          language_(RunPolicy::requestLanguage(environment_.language()))
    {
    }

    // True when the run goes on to its last stage.
    bool prepare()
    {
        if (!decidePolicy()) return false;
        if (token_.isCancelled()) return false;
        readChat();
        // A chat in a cloud project hears the project's instructions and sees its files.
        if (!job_.offline && environment_.projectContext) projectContext_ = environment_.projectContext(job_.chatId, chatData_, token_);
        fileNames_ = mergeProjectFileNames(job_.submission.fileNames, projectContext_);
        if (token_.isCancelled()) return false;
        // The run starts: the message shows it. A new attempt clears what an earlier one left; a
        // recovering run keeps the reasoning, to-dos, steps and plan the interrupted one stored.
        AnyValue::Map starting{{"id", job_.messageId},
                               {"status", "streaming"},
                               {"modelIdentifier", job_.model.identifier},
                               {"label", job_.model.label},
                               {"currentTools", AnyValue::Array{}},
                               {"statusMessage", ""}};
        if (!job_.recover) {
            starting.emplace("reasoningBlocks", AnyValue::Array{});
            starting.emplace("agentTodos", AnyValue::Array{});
            starting.emplace("agentSteps", AnyValue::Array{});
            starting.emplace("agentPlan", nullptr);
        }
        reports_.starting(std::move(starting));
        if (!openWorkspace()) return false;
        const AnyValue* interaction = policyMember("policyInteractionId");
        interactionId_ = interaction && interaction->stringValue() ? *interaction->stringValue() : job_.messageId;
        reports_.interaction(interactionId_);
        if (!chooseModel()) return false;
        chooseThread();
        return true;
    }

private:
    friend class ChatRunCoordinator;

    std::string translate(std::string_view key) const
    {
        const auto found = inputs_.texts.find(key);
        return found == inputs_.texts.end() ? std::string(key) : found->second;
    }
    bool fail(std::string message, bool notifyUser = false)
    {
        reports_.failed(std::move(message), notifyUser);
        return false;
    }
    const AnyValue* policyMember(std::string_view key) const { return member(policy_->data, key); }
    const AnyValue* chatMember(std::string_view key) const { return member(chatData_, key); }
    std::optional<std::int64_t> limit(std::string_view key) const
    {
        const AnyValue* limits = policyMember("policyLimits");
        const AnyValue* value = limits && limits->mapValue() ? (*limits)[key] : nullptr;
        if (!value) return std::nullopt;
        if (const auto integer = value->intValue()) return *integer;
        if (const auto number = value->doubleValue()) return static_cast<std::int64_t>(*number);
        return std::nullopt;
    }
    // The output limit holds only as a whole number; a fraction or any other value sets none.
    std::optional<std::int64_t> integerLimit(std::string_view key) const
    {
        const AnyValue* limits = policyMember("policyLimits");
        const AnyValue* value = limits && limits->mapValue() ? (*limits)[key] : nullptr;
        if (!value) return std::nullopt;
        if (const auto integer = value->intValue()) return *integer;
        const auto number = value->doubleValue();
        if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || std::fabs(*number) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(*number);
    }
    bool hasContextLimit() const
    {
        return limit("contextLimit").value_or(0) > 0 || limit("contextTokenLimit").value_or(0) > 0;
    }

    // The organisation decides whether the run may take place; a local chat goes by the permission
    // and policy stored at the last reply.
    bool decidePolicy()
    {
        const std::string accessDenied = translate("CHAT.ACCESS_DENIED");
        if (job_.offline) {
            const auto& session = inputs_.offlineSession;
            if (!session || !session->offlineModeAllowed) return fail(translate("OFFLINE_MODE.NOT_ALLOWED"));
            policy_ = RunPolicy{session->policy, true};
            return true;
        }
        AnyValue::Map request{{"chatId", job_.chatId},
                              {"chatberichtId", job_.messageId},
                              {"locale", environment_.tenant},
                              {"env", "production"},
                              {"language", language_},
                              {"schoolId", environment_.schoolId.value_or("")},
                              {"action", job_.action},
                              {"toolSettings", inputs_.toolSettings}};
        if (job_.action != "send") {
            request.emplace("policyInteractionId", DesktopAgent::newUUIDString());
            request.emplace("regenerateFromChatberichtId", job_.regenerateFrom.value_or(job_.messageId));
        }
        const auto functions = environment_.functions ? environment_.functions() : nullptr;
        if (!functions) return fail(accessDenied);
        auto reply = BackendCallable(functions, "prepareLocalGenerationPolicy", std::nullopt, environment_.router)
                         .call(AnyValue(std::move(request)), token_);
        if (!reply) {
            auto description = reply.error().description();
            return fail(description.empty() ? accessDenied : description);
        }
        auto replied = RunPolicy::fromReply(*reply, accessDenied);
        if (!replied) return fail(replied.error());
        if (const auto allowed = replied->offlineModeAllowed; allowed && environment_.storeOfflineSession)
            reports_.offlinePermission(*allowed, replied->data);
        policy_ = std::move(*replied);
        return true;
    }

    // The chat's own record: its folder, memory and expiry. An offline chat has none in the cloud.
    void readChat()
    {
        if (job_.offline || !environment_.flamelink) return;
        if (auto database = environment_.flamelink->database("chats")) {
            auto chat = (*database)->document("chats/" + job_.chatId).get();
            if (chat && chat->exists()) chatData_ = chat->data();
        }
    }

    // The folder must still be one the user approved, and still be there. The project's other
    // folders are mounted beside it while they still exist and are still approved.
    bool openWorkspace()
    {
        std::optional<std::string> folder = job_.folder;
        if (!folder) {
            if (const AnyValue* stored = chatMember("workingDirectory"); stored && stored->stringValue())
                folder = *stored->stringValue();
            else
                folder = inputs_.defaultRoot;
        }
        if (environment_.store)
            if (auto linked = DesktopAgent::LocalProjects(environment_.store).projectForChat(job_.chatId, scope_.account);
                linked && *linked)
                project_ = std::move(**linked);
        if (!folder) return true;
        if (!environment_.store) return fail(std::string(folderNoLongerApproved), true);
        const DesktopAgent::ApprovedFolders approved(environment_.store);
        const auto root = approved.approvedRootContaining(*folder, scope_.account);
        const auto resolved = DesktopAgent::ApprovedFolders::canonicalFolder(*folder);
        if (!root || !*root || !resolved || !isInsideFolder(**root, *resolved))
            return fail(std::string(folderNoLongerApproved), true);
        // The project's folders as they now lie, each once; the working folder itself is not mounted
        // again. Compared once resolved, so a link or a trailing "/" cannot mount the root twice.
        const auto existing = project_ ? RunLauncher::existingFolders(project_->folders) : std::vector<std::string>{};
        std::set<std::string, std::less<>> seen;
        std::vector<std::string> mounted;
        for (auto& folder : uniqueStrings(removingText(existing, *resolved), seen))
            if (const auto still = approved.approvedRootContaining(folder, scope_.account); still && *still) mounted.push_back(std::move(folder));
        workspace_ = std::make_shared<const DesktopAgent::Workspace>(*resolved, DesktopAgent::Workspace::mountNames(mounted));
        return true;
    }

    bool chooseModel()
    {
        if (!job_.offline)
            bridge_ = DesktopAgent::ProviderBridge{environment_.transport,
                                                   {job_.chatId, job_.messageId, interactionId_, environment_.tenant,
                                                    "production", language_, false}};
        if (job_.model.isLocal) {
            if (!chooseLocalModel()) return false;
        } else if (environment_.transport && bridge_) {
            model_ = std::make_shared<DesktopAgent::RemoteChatModel>(job_.model.identifier, job_.model.provider,
                                                                     job_.model.maxInputTokens, *bridge_);
        }
        if (!model_ || !environment_.runner || !environment_.store) return fail(translate("CHAT.ACCESS_DENIED"));
        return true;
    }

    // A local model is what its server says of it: the pictures it sees, its context, whether it
    // can use tools. One without tools is not run for a prompt that asks to change files.
    bool chooseLocalModel()
    {
        if (!environment_.ollama) return true;
        const auto info = environment_.ollama->modelInfo(job_.model.identifier, token_);
        if (const auto refusal = PlainModelAnswer::refusal(info.supportsTools, job_.prompt, language_)) {
            reports_.answered(*refusal);
            return false;
        }
        plainModel_ = !info.supportsTools;
        model_ = std::make_shared<DesktopAgent::OllamaChatModel>(
            job_.model.identifier, environment_.ollama, DesktopAgent::OllamaChatModel::effectiveContextTokens(info.contextLength),
            info.supportsVision);
        return true;
    }

    // The documents a run reads are read for its model; a local model that sees pictures has them
    // transcribed on this computer.
    std::shared_ptr<ToolsDocuments::DocumentReader> documentReader() const
    {
        std::shared_ptr<ToolsDocuments::VisionTranscribing> vision;
        if (job_.model.isLocal && environment_.ollama)
            vision = std::make_shared<ToolsDocuments::OllamaVisionTranscriber>(environment_.ollama);
        return std::make_shared<ToolsDocuments::DocumentReader>(ToolsDocuments::LocalDocumentReadOptions::forModel(model_.get()),
                                                                std::move(vision));
    }

    // The chat's memory names the thread to continue; its ids come from the cloud and select local
    // rows, so only a thread of this chat's own scope is taken.
    void chooseThread()
    {
        if (!job_.offline) {
            const auto& threads = environment_.runner->threads();
            memory_ = AgentMemory::accepted(chatMember("deepAgentMemory"), [&](const std::string& threadId) {
                const auto owned = threads.threadIDs(scope_);
                return owned && std::ranges::find(*owned, threadId) != owned->end();
            });
        }
        threadId_ = scope_.account.threadID(job_.chatId);
        if (job_.resume && job_.threadId) {
            threadId_ = *job_.threadId;
        } else if (hasContextLimit()) {
            // Every turn gets a thread of its own; the history comes from the stored messages.
            threadId_ += ":policy:" + job_.messageId;
            if (job_.action != "send") threadId_ += ":" + interactionId_;
        } else if (memory_) {
            threadId_ = memory_->threadId;
        }
    }

    // A record read (or found missing) is remembered as the account's last known policy in the
    // agent store, so an offline run, or one whose read failed, keeps what the organisation allowed
    // last instead of losing its commands; with nothing known, commands stay locked down.
    std::shared_ptr<DesktopAgent::CommandAdminPolicy> commandPolicy() const
    {
        const auto limits = job_.offline || !environment_.flamelink ? DesktopAgent::TenantLimits::readFailed()
                                                                    : ChatRunCoordinator::loadTenantLimits(*environment_.flamelink);
        std::optional<DesktopAgent::CommandAdminPolicy> tenant;
        if (environment_.store) {
            auto remembered = DesktopAgent::CommandSettingsStore(environment_.store).tenantPolicy(scope_.account, limits);
            if (remembered) tenant = std::move(*remembered);
            else logger.error("the command policy could not be kept or read back: {}", remembered.error().description());
        }
        if (!tenant) tenant = DesktopAgent::CommandAdminPolicy::fromTenant(limits, environment_.lastCommandPolicy);
        auto policy =
            std::make_shared<DesktopAgent::CommandAdminPolicy>(tenant->effective(environment_.managedCommandPolicy));
        policy->offline = job_.offline;
        return policy;
    }

    DesktopAgent::ToolContext::Setup toolSetup(const std::shared_ptr<DesktopAgent::CommandAdminPolicy>& commandPolicy) const
    {
        DesktopAgent::ToolContext::Setup setup;
        setup.scope = scope_;
        setup.chatberichtId = job_.messageId;
        setup.language = language_;
        setup.offline = job_.offline;
        setup.workspace = workspace_;
        setup.store = environment_.store;
        setup.host = environment_.host;
        setup.bridge = bridge_;
        setup.commandPolicy = commandPolicy;
        setup.approvals = environment_.approvals;
        setup.emit = [events = reports_.events](DesktopAgent::AgentEvent event) {
            yieldAgentEvent(std::move(event), events);
        };
        return setup;
    }

    AgentToolbox::ToolSelection toolSelection(const DesktopAgent::CommandAdminPolicy& commandPolicy, bool goalActive) const
    {
        AgentToolbox::ToolSelection selection;
        selection.planMode = inputs_.planMode;
        selection.modelSeesImages = job_.model.acceptsImages;
        selection.goalActive = goalActive;
        selection.offline = job_.offline;
        selection.hasWorkspace = workspace_ != nullptr;
        selection.commandsEnabled = commandPolicy.enabled;
        if (const AnyValue* settingsValue = policyMember("toolSettings"))
            selection.toolSettings = JSONValue::fromAny(*settingsValue);
        selection.cloudFileNames = fileNames_;
        // An image-generation call may build on the turn's pictures and the chat's earlier ones.
        if (!job_.offline && !job_.model.isLocal && environment_.flamelink &&
            ToolsIntegrations::ToolSettings::isEnabled(selection.toolSettings, "generate_images")) {
            const auto files = environment_.cloudFiles ? environment_.cloudFiles() : nullptr;
            selection.imageSources = ChatRunCoordinator::imageGenerationSources(
                *environment_.flamelink, job_, inputs_.imageModel,
                [&](std::string_view reference) { return files ? files->storagePath(reference) : std::nullopt; });
        }
        selection.commandPolicy = commandPolicy;
        selection.threadID = threadId_;
        for (const auto& image : job_.submission.images) selection.turnImages.emplace_back(image.name, image.dataURI);
        return selection;
    }

    // The standing instruction: the chat's prompt for this user, the working context of earlier
    // steps, then the organisation's addition and the run's own rules.
    std::pair<std::string, std::optional<std::string>> systemPrompts(const DesktopAgent::ToolList& tools, bool dynamicTools,
                                                                     const DesktopAgent::CommandAdminPolicy& commandPolicy,
                                                                     const std::optional<DesktopAgent::DesktopGoal>& goal) const
    {
        std::string base = standingPrompt(inputs_.signedIn, inputs_.settings, environment_.edition, chatData_,
                                          inputs_.assistantPrompt, inputs_.trackedChanges,
                                          [this](std::string_view key) { return translate(key); });
        if (projectContext_ && !projectContext_->prompt.empty()) base += "\n\n" + projectContext_->prompt;
        if (!job_.offline && environment_.flamelink) {
            auto working = ChatRunCoordinator::workingContext(*environment_.flamelink, chatMember("contextMemory"), job_.chatId, environment_.uid);
            if (!working.empty()) base = trimmedText(base + "\n\n" + working);
        }
        const AnyValue* additional = policyMember("additionalSystemPrompt");
        DesktopAgent::DesktopPromptInput input;
        input.systemPrompt = base;
        input.additionalSystemPrompt = additional && additional->stringValue() ? *additional->stringValue() : "";
        input.language = language_;
        if (workspace_) input.workspacePath = workspace_->root();
        input.commandsEnabled = commandPolicy.enabled;
        input.officePython = RunLauncher::hasOfficePythonTool(tools);
        input.localModel = job_.model.isLocal;
        input.offline = job_.offline;
        input.fileNames = fileNames_;
        input.planMode = inputs_.planMode;
        input.goal = goal;
        input.project = project_;
        if (workspace_)
            for (const auto& [name, path] : workspace_->mounts()) input.projectMounts.emplace(name, path);
        input.dynamicTools = dynamicTools;
        input.now = environment_.clock->wallNow();
        const DesktopAgent::DesktopPromptSources sources{&DesktopAgent::RuntimeCatalog::shared(), std::nullopt};
        std::string systemPrompt = DesktopAgent::DesktopPrompt::systemPrompt(input, sources);
        std::optional<std::string> compactPrompt = DesktopAgent::DesktopPrompt::compactSystemPrompt(input, sources);
        // The task boards and the to-do list are explained to a run that has their tools.
        if (RunLauncher::hasTasksTool(tools))
            systemPrompt += "\n\n<app_tasks>\n" + ToolsIntegrations::SharedToolDefinitions::taskBoardsGuidance() + "\n</app_tasks>";
        if (RunLauncher::hasTodoTool(tools)) systemPrompt += "\n\n" + ToolsIntegrations::SharedToolDefinitions::writeTodosGuidance();
        return {std::move(systemPrompt), std::move(compactPrompt)};
    }

    DesktopAgent::AgentRunRequest request(const DesktopAgent::ToolList& tools, const ChatRunCoordinator::RunTools& completed,
                                          const DesktopAgent::CommandAdminPolicy& commandPolicy,
                                          const std::optional<DesktopAgent::DesktopGoal>& goal,
                                          DesktopAgent::ToolContext& context) const
    {
        auto [systemPrompt, compactPrompt] = systemPrompts(tools, completed.dynamicTools, commandPolicy, goal);
        if (!completed.promptAddition.empty()) {
            systemPrompt += "\n\n" + completed.promptAddition;
            if (compactPrompt) *compactPrompt += "\n\n" + completed.promptAddition;
        }
        DesktopAgent::AgentRunRequest run(scope_, job_.messageId, job_.prompt, systemPrompt, tools, threadId_);
        if (completed.selector) {
            // The selector offers only tools the run may use: denied ones stay out.
            run.toolSelector = [select = completed.selector, deniedTools = environment_.deniedTools](const auto& conversation) {
                auto offered = select(conversation);
                std::erase_if(offered, [&](const auto& tool) { return denied(deniedTools, tool); });
                return offered;
            };
        }
        run.compactSystemPrompt = std::move(compactPrompt);
        run.language = language_;
        run.images = job_.submission.images;
        run.images.insert(run.images.end(), job_.submission.videoStills.begin(), job_.submission.videoStills.end());
        run.planMode = inputs_.planMode;
        run.seedTodos = job_.seedTodos;
        run.reasoningEffort = inputs_.reasoningEffort;
        run.retentionDays = environment_.retentionDays;
        addHistory(run, context);
        run.recoverInterruptedRun = job_.recover;
        run.acceptUncertainCallIDs = {job_.acceptUncertain.begin(), job_.acceptUncertain.end()};
        run.recursionApprovalCount = static_cast<int>(job_.recursionApprovalCount.value_or(0));
        if (const AnyValue* expiry = chatMember("vervaltOp")) {
            if (const auto timestamp = expiry->timestampValue())
                run.expiresAtMillis = std::optional<std::int64_t>(RunLauncher::timestampMillis(*timestamp));
            else
                run.expiresAtMillis = std::optional<std::int64_t>();
        }
        if (environment_.flamelink)
            run.retainedCheckpointIDs = ChatRunCoordinator::retainedCheckpointIDs(*environment_.flamelink, job_.chatId, job_.offline);
        // A run takes the request's own 400 steps unless an approval granted it more.
        if (job_.recursionLimit) run.recursionLimit = DesktopAgent::AgentRunRequest::normalizedRecursionLimit(job_.recursionLimit);
        if (const auto output = integerLimit("outputLimit")) run.maxOutputTokens = *output;
        return run;
    }

    // Where the run's conversation comes from: the stored turns (a context-limited run, or one whose
    // thread could not be read), else the thread's checkpoint.
    void addHistory(DesktopAgent::AgentRunRequest& run, DesktopAgent::ToolContext& context) const
    {
        const bool fresh = !job_.resume && !job_.recover;
        const bool limited = hasContextLimit();
        bool reset = false;
        if (fresh) {
            reset = environment_.runner->threads().deleteUnreadableThread(threadId_);
            if (reset) context.emit(AgentEvent::policyNotice(catalogText("LOCAL_HISTORY_RESET", language_)));
        }
        if (fresh && !job_.offline && environment_.flamelink && (limited || reset)) {
            auto history = ChatRunCoordinator::loadHistory(*environment_.flamelink, job_);
            if (limited) {
                auto trimmed = DesktopAgent::ContextLimits::trim(history, limit("contextLimit"), limit("contextTokenLimit"));
                history = std::move(trimmed.messages);
                if (trimmed.truncated)
                    context.emit(AgentEvent::policyNotice(catalogText("POLICY_CONTEXT_TRUNCATED", language_)));
            }
            run.history = std::move(history);
        }
        if (auto checkpoint = RunLauncher::checkpointToContinue(job_, memory_, threadId_, reset, limited))
            run.checkpointID = std::move(checkpoint);
        run.resumeFromCheckpoint = !fresh;
    }

    const RunLauncher::Job& job_;
    const RunLauncher::Inputs& inputs_;
    const RunLauncher::Environment& environment_;
    const DesktopCore::CancellationToken& token_;
    const RunLauncher::Reports& reports_;
    const DesktopAgent::ChatScope scope_;
    const std::string language_;
    std::optional<RunPolicy> policy_;
    AnyValue::Map chatData_;
    bool plainModel_ = false;
    std::optional<ProjectChatContext> projectContext_;
    // The submission's file names, then those of the project that it does not name.
    std::vector<std::string> fileNames_;
    std::optional<DesktopAgent::DesktopProject> project_;
    std::shared_ptr<const DesktopAgent::Workspace> workspace_;
    std::string interactionId_;
    std::optional<DesktopAgent::ProviderBridge> bridge_;
    std::shared_ptr<DesktopAgent::ChatModel> model_;
    std::optional<AgentMemory> memory_;
    std::string threadId_;
};

void ChatRunCoordinator::runLocalAgent(PreparedRun& prepared)
{
    const auto& job = prepared.job_;
    const auto& environment = prepared.environment_;
    const auto commandPolicy = prepared.commandPolicy();
    DesktopAgent::ToolContext context(prepared.toolSetup(commandPolicy));
    context.setModel(prepared.model_);

    // A paused or achieved goal no longer steers the run.
    std::optional<DesktopAgent::DesktopGoal> goal;
    if (auto loaded = DesktopAgent::ChatGoals::loadGoal(*environment.store, prepared.scope_); loaded && *loaded)
        goal = std::move(**loaded);
    const bool goalActive = goal && goal->status == DesktopAgent::DesktopGoal::Status::active;

    const auto selection = prepared.toolSelection(*commandPolicy, goalActive);
    DesktopAgent::ToolList tools =
        environment.toolbox ? environment.toolbox->tools(context, selection) : DesktopAgent::ToolList{};
    RunTools completed;
    if (environment.completeTools) {
        completed = environment.completeTools(job, selection, prepared.chatData_, std::move(tools));
        tools = std::move(completed.tools);
    }
    if (!completed.unavailable.empty()) {
        std::string names;
        for (const auto& name : completed.unavailable)
            names += (names.empty() ? "" : ", ") + name;
        prepared.reports_.notice("LOCAL.MCP_UNAVAILABLE", {{"names", std::move(names)}});
    }
    // Remote connections end with the run, whichever way it leaves.
    std::unique_ptr<RunTools, void (*)(RunTools*)> closeTools(&completed, [](RunTools* run) {
        if (run->finished) run->finished();
    });
    std::erase_if(tools, [&](const auto& tool) { return denied(environment.deniedTools, tool); });
    // A model without tool support is given none at all.
    if (prepared.plainModel_) {
        tools.clear();
        completed.selector = nullptr;
        completed.dynamicTools = false;
        completed.promptAddition.clear();
    }
    context.setTools(tools);
    auto services = environment.toolbox ? environment.toolbox->services : DesktopAgent::ToolServices{};
    // The run's documents are read for its model: a local model reads pictures as text.
    services.documents = prepared.documentReader();
    context.setServices(services);
    // A cloud model online may carry out its provider's own tools inside the model call; when
    // they cannot be prepared the run goes on without them.
    std::optional<ToolsIntegrations::NativeProviderTools::Setup> native;
    if (!job.model.isLocal && !job.offline) {
        if (auto setup = ToolsIntegrations::NativeProviderTools::setup(job.model.provider, selection.toolSettings,
                                                                       prepared.language_, prepared.fileNames_, context,
                                                                       prepared.token_)) {
            context.setNativeTools(setup->native);
            native = std::move(*setup);
        }
    }

    auto run = prepared.request(tools, completed, *commandPolicy, goal, context);
    run.nativeTools = context.nativeTools();
    // Every file change of a local run is journalled, so it can be reviewed and reverted.
    if (environment.store) {
        services.journal = ToolsFiles::FileTools::journal(
            environment.store, run.threadID.empty() ? std::nullopt : std::optional(run.threadID));
        context.setServices(services);
    }
    auto result = runAgent(*environment.runner, run, *prepared.model_, context, prepared.token_);
    // The provider's copies of the chat's files go once the run is done, also when it was stopped.
    if (native) ToolsIntegrations::NativeProviderTools::cleanup(*native, context, {});
    // The tool servers are let go before the result is stored, so its end finds them closed.
    closeTools.reset();
    prepared.reports_.finished(std::move(result));
}

RunLauncher::Inputs RunLauncher::gather(const Environment& environment, const Job& job, bool trackedChanges, bool planMode,
                                        const ChatSystemPrompt::Translate& text)
{
    Inputs inputs;
    inputs.environment = environment;
    if (environment.currentDeniedTools)
        for (auto& name : environment.currentDeniedTools()) inputs.environment.deniedTools.push_back(std::move(name));
    inputs.signedIn = environment.signedIn ? environment.signedIn() : std::nullopt;
    inputs.settings = environment.accountSettings ? environment.accountSettings() : AnyValue::Map{};
    inputs.defaultRoot = environment.defaultRoot ? environment.defaultRoot() : std::nullopt;
    const auto assistant = environment.assistantContext ? environment.assistantContext(job.chatId) : std::nullopt;
    inputs.assistantPrompt = assistant ? assistant->systemPrompt : std::nullopt;
    inputs.imageModel = assistant ? assistant->imageModel : std::nullopt;
    inputs.trackedChanges = trackedChanges;
    inputs.offlineSession = job.offline && environment.offlineSession ? environment.offlineSession() : std::nullopt;
    inputs.planMode = planMode;
    // A local model has no reasoning switch.
    inputs.reasoningEffort =
        !job.model.isLocal && environment.reasoningEffort ? environment.reasoningEffort(job.chatId) : std::nullopt;
    // A local model's provider has its tool family too: its switches and the user's reach the policy.
    inputs.toolSettings = effectiveToolSettings(
        environment.providerToolSettings ? environment.providerToolSettings(job.model.provider) : AnyValue::Map{},
        job.submission.toolSettings, assistant ? assistant->toolSettings : AnyValue::Map{});
    std::string employeeKey = "DEFAULT_SYSTEM_PROMPTS.EMPLOYEE_";
    for (const char c : environment.edition) employeeKey += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& key : {std::string("CHAT.ACCESS_DENIED"), std::string("OFFLINE_MODE.NOT_ALLOWED"),
                                   std::string("DEFAULT_SYSTEM_PROMPTS.STUDENT"), employeeKey,
                                   std::string("TOURS.WIJZIGINGEN_BIJHOUDEN.EDIT_MODE_SYSTEM_PROMPT")})
        inputs.texts.emplace(key, text(key));
    return inputs;
}

std::optional<std::string> RunLauncher::checkpointToContinue(const Job& job, const std::optional<AgentMemory>& memory,
                                                             const std::string& threadId, bool reset, bool limited)
{
    const bool fresh = !job.resume && !job.recover;
    if (reset || (fresh && limited)) return std::nullopt;
    if (job.checkpointId) return job.checkpointId;
    if (job.inputCheckpointId) return job.inputCheckpointId;
    // The memory's checkpoint lies in the thread it names; on another thread the run would look for
    // a checkpoint that thread does not hold.
    if (memory && memory->threadId == threadId) return memory->activeCheckpointId;
    return std::nullopt;
}

std::shared_ptr<PreparedRun> RunLauncher::prepare(const Job& job, const Inputs& inputs,
                                                  const DesktopCore::CancellationToken& token, const Reports& reports)
{
    auto run = std::make_shared<PreparedRun>(job, inputs, token, reports);
    if (!run->prepare()) return nullptr;
    return run;
}

std::string RunLauncher::messagePrompt(const Environment& environment, const std::string& chatId,
                                       const ChatSystemPrompt::Translate& translate)
{
    if (environment.assistantContext)
        if (auto assistant = environment.assistantContext(chatId); assistant && assistant->systemPrompt)
            return *assistant->systemPrompt;
    return standingPrompt(environment.signedIn ? environment.signedIn() : std::nullopt,
                          environment.accountSettings ? environment.accountSettings() : AnyValue::Map{}, environment.edition,
                          {}, std::nullopt, false, translate);
}

AnyValue::Map RunLauncher::effectiveToolSettings(const AnyValue::Map& provider, const AnyValue::Map& submission,
                                                 const AnyValue::Map& assistant)
{
    auto merged = stringValues(provider);
    for (auto& [key, value] : stringValues(submission.empty() ? assistant : submission)) {
        const auto kept = merged.find(key);
        if (kept != merged.end() && kept->second == "hidden") continue;
        merged.insert_or_assign(key, std::move(value));
    }
    AnyValue::Map texts;
    for (auto& [key, value] : merged) texts.emplace(key, std::move(value));
    return texts;
}

std::vector<std::string> RunLauncher::toolNames(const DesktopAgent::ToolList& tools)
{
    std::vector<std::string> names;
    names.reserve(tools.size());
    for (const auto& tool : tools) names.push_back(tool->definition().name);
    return names;
}

std::vector<std::string> RunLauncher::existingFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> folders;
    for (const auto& path : paths)
        if (auto folder = DesktopAgent::ApprovedFolders::canonicalFolder(path)) folders.push_back(std::move(*folder));
    return folders;
}

std::int64_t RunLauncher::timestampMillis(const DesktopCore::Timestamp& timestamp)
{
    return timestamp.seconds * 1000 + timestamp.nanoseconds / 1'000'000;
}

bool RunLauncher::hasOfficePythonTool(const DesktopAgent::ToolList& tools)
{
    return hasTool(tools, "run_office_python");
}

bool RunLauncher::hasTodoTool(const DesktopAgent::ToolList& tools)
{
    return hasTool(tools, "write_todos");
}

bool RunLauncher::hasTasksTool(const DesktopAgent::ToolList& tools)
{
    return hasTool(tools, "tasks");
}

} // namespace Korvane
