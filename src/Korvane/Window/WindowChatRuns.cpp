// How a window builds its run coordinator's environment, the model of a turn and its submissions.

#include "Korvane/Window/WindowChatRuns.h"

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Settings/SettingsIntegrations.h"
#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/RunUtilities.h"
#include "Korvane/Composer/ComposerPreferences.h"
#include "Korvane/Runs/RunLauncher.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/RunTracker.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsIntegrations/IntegrationTools.h"

#include <algorithm>
#include <set>

namespace Korvane {

// A local model gives its identifier twice, as name and as label, so {identifier "qwen3", label
// "qwen3 (no tools)", provider "Ollama"} becomes {"qwen3", "qwen3", "ollama", true, ...}. The
// input limit is passed for cloud models only; a local one keeps the field's default.
ChatRunCoordinator::Model WindowChatRuns::runModel(const DesktopModel& model)
{
    if (model.isLocal) return {model.identifier, model.identifier, "ollama", true, model.acceptsImages()};
    return {model.identifier, model.label, model.provider, false, model.acceptsImages(), model.maxInputTokens()};
}

// The order of steps matters: names are taken before remote tools are added, the full list is read
// from the selection before the selection moves into the selector, and the closing step copies the
// connections because the loader's result ends with this call.
ChatRunCoordinator::RunTools WindowChatRuns::completeTools(DesktopAgent::ToolList tools, RemoteToolLoader::Result remote)
{
    // A remote tool whose name an earlier tool already has is not offered: the first stays.
    const auto localNames = RunLauncher::toolNames(tools);
    std::set<std::string, std::less<>> names(localNames.begin(), localNames.end());
    // With local tools read and search, and remote tools search and mail, the run gets read,
    // search and mail. The local tools stay in front.
    for (const auto& tool : uniqueToolsByName(remote.tools, names)) tools.push_back(tool);
    // The list moves into the selection here, so from this point the tools are reached through the
    // selection and no longer through the parameter.
    auto selection = ToolsIntegrations::IntegrationTools::dynamicSelection(std::move(tools));
    ChatRunCoordinator::RunTools run;
    run.tools = selection.tools();
    // The run's prompt describes the task boards, the to-dos and a narrowed selection itself.
    if (selection.isActive()) {
        run.dynamicTools = true;
        // The closure owns the selection and picks the tools from the conversation it is handed.
        // While the selection is inactive no selector is set, and the run simply has the full
        // list.
        run.selector = [selection = std::move(selection)](const std::vector<DesktopAgent::AgentMessage>& conversation) {
            return selection.toolsFor(conversation);
        };
    }
    run.unavailable = std::move(remote.unavailable);
    // Without remote connections the finished callback stays empty, so whoever ends the run has to
    // test it before calling.
    if (remote.remote && !remote.remote->connections.empty())
        run.finished = [connections = remote.remote->connections] { ToolsIntegrations::RemoteMCPTools::close(connections); };
    return run;
}

// Filled in three layers: what the session alone gives, then what needs the runtime, then what
// needs the workspace. A missing runtime or workspace leaves its members at their defaults. The
// callbacks capture copies or pointers and never the inputs themselves, which are only a reference
// for the length of this call.
ChatRunCoordinator::Environment WindowChatRuns::environment(const Inputs& inputs)
{
    ChatRunCoordinator::Environment environment;
    environment.uid = inputs.context.uid;
    environment.tenant = inputs.context.tenant.tenant;
    environment.language = inputs.language;
    environment.edition = inputs.edition;
    environment.flamelink = std::make_shared<FlamelinkStore>(inputs.context.uid, inputs.context.tenant.tenant, inputs.databases);
    // A null service leaves this provider empty instead of making one that returns null, so a test
    // of the provider itself tells whether there are cloud functions. It and the router are set
    // before the transport, which is built from both.
    if (inputs.functions) environment.functions = [functions = inputs.functions] { return functions; };
    environment.router = &FunctionGroupRouter::shared();
    environment.transport = std::make_shared<CallableProviderTransport>(environment.functions, environment.router);
    // Answers with the context as it was when the environment was built; another session needs a
    // new environment.
    environment.signedIn = [context = inputs.context] { return std::optional<SignedInContext>(context); };
    // The personal prompt the user keeps in Settings closes every composed prompt.
    environment.accountSettings = [context = inputs.context] { return SettingsModel::shared(context).account(); };
    environment.schoolId = inputs.context.session.schoolID;
    // A chat started from a library item brings the item's prompt, tools and files to every turn.
    environment.assistantContext = [](const std::string& chatId) -> std::optional<ChatRunCoordinator::AssistantContext> {
        // Looked up anew on each call, by chat. No result means the chat was not started from a
        // library item, and the caller gets no assistant context at all.
        const auto carried = AssistantChatContext::lookup(chatId);
        if (!carried) return std::nullopt;
        ChatRunCoordinator::AssistantContext context;
        // Only an assistant names itself on the turn's message; a role, lesson or workflow does not.
        if (carried->kind == AssistantItem::Kind::assistant) context.assistentId = carried->recordID;
        // The item's prompt stands also when it is empty: the chat is the item's, not the user's.
        context.systemPrompt = carried->systemPrompt;
        context.imageModel = carried->imageModel;
        context.toolSettings = carried->toolSettings;
        // Holds its own copy of what was looked up, so it can be applied after this function has
        // returned.
        context.apply = [carried](ComposerSubmission submission) { return carried->apply(std::move(submission)); };
        if (carried->kind == AssistantItem::Kind::workflow) {
            context.workflowId = carried->recordID;
            context.workflowVersion = carried->workflowVersion;
        }
        return context;
    };
    // The closure dereferences the preferences without a test, so it is only installed when they
    // exist.
    if (inputs.defaults)
        environment.reasoningEffort = [defaults = inputs.defaults](const std::string& chatId) {
            return ComposerPreferences::reasoningEffort(*defaults, chatId);
        };
    environment.text = inputs.text;
    if (inputs.host) environment.host = inputs.host;
    // The user's files, where generated pictures are kept and earlier ones are found.
    environment.cloudFiles = [uid = environment.uid, tenant = environment.tenant, databases = inputs.databases,
                              functions = inputs.functions] {
        // Each call makes a new store object; the account and the services are captured once and
        // shared between those objects.
        return std::make_shared<CloudFileStore>(uid, tenant,
                                                CloudFileStore::Services{.storage = {}, .databases = databases,
                                                                         .functions = functions, .router = nullptr,
                                                                         .temporaryFolder = {}, .newIdentifier = {}});
    };
    if (inputs.cloudModels)
        environment.availableModels = [models = inputs.cloudModels] {
            std::vector<ChatRunCoordinator::Model> runModels;
            // The order of the list is kept, so the best model is still first after the
            // conversion. The list is asked for on each call, not stored here.
            for (const auto& model : models()) runModels.push_back(runModel(model));
            return runModels;
        };
    // The runtime is captured below as a plain pointer, without a guard, so it has to outlive the
    // environment and every copy of its callbacks. The workspace is held through guarded pointers
    // in its callbacks.
    if (auto* runtime = inputs.runtime) {
        environment.store = runtime->store();
        environment.runner = runtime->runner();
        environment.approvals = runtime->approvals();
        environment.ollama = runtime->ollama();
        environment.defaultRoot = [runtime] { return runtime->defaultRoot(); };
        environment.managedCommandPolicy = runtime->policy().commands;
        // Chats kept on this computer run under the offline permission and policy stored last.
        environment.offlineSession = [runtime, uid = environment.uid, tenant = environment.tenant] {
            // The same uid, tenant and "production" scope is used for reading, for storing and for
            // deciding commands. Changing it in one place would make a stored session impossible
            // to find again.
            return runtime->offlineSession(uid, tenant, "production");
        };
        environment.storeOfflineSession = [runtime, uid = environment.uid, tenant = environment.tenant,
                                           workspace = QPointer<WorkspaceModel>(inputs.workspace)](
                                              bool allowed, const DesktopCore::AnyValue::Map& policy) {
            // Stored first, then shown in the workspace. If the window has closed meanwhile, the
            // permission is still kept and only the workspace update is left out.
            runtime->storeOfflineSession(uid, tenant, "production", allowed, policy);
            if (workspace) workspace->setOfflineModeAllowed(allowed);
        };
        environment.retentionDays = runtime->policy().checkpointRetentionDays;
        // No builders yet: the workspace appends the runtime's tools (WorkspaceModel::installAgentTools).
        auto toolbox = std::make_shared<AgentToolbox::Toolbox>();
        // Has to come before the move below, which leaves the local pointer empty.
        toolbox->services.images = inputs.images;
        environment.toolbox = std::move(toolbox);
        // The user's switched-on connectors and tool servers, as the settings model holds them when
        // a run starts. Released on the main thread, where the copy follows the model.
        std::shared_ptr<IntegrationSettings> integrations(new SettingsIntegrations(SettingsModel::shared(inputs.context)),
                                                         [](SettingsIntegrations* settings) { settings->deleteLater(); });
        // One loader serves every run of this environment. The callback shares its ownership, so
        // it lives as long as any copy of that callback.
        auto remote = std::make_shared<const RemoteToolLoader>(environment.functions, std::move(integrations), nullptr, environment.router,
                                                             AssistantBackend::recordReader(environment.functions));
        environment.completeTools = [remote, uid = environment.uid, tenant = environment.tenant](
                                        const ChatRunCoordinator::Job& job, const AgentToolbox::ToolSelection& selection,
                                        const DesktopCore::AnyValue::Map& chat, DesktopAgent::ToolList tools) {
            // Built per run, so the chat record, the offline state and plan mode are those of the
            // run being started.
            RemoteToolLoader::Request request{uid, tenant, job.chatId, chat, job.offline, selection.planMode};
            return completeTools(std::move(tools), remote->loadRemoteServers(request));
        };
        // A command of the runtime's command manager is decided there only; anything else is a
        // built-in action of the approval centre.
        environment.decideCommand = [commands = runtime->commands(), uid = environment.uid, tenant = environment.tenant](
                                        const DesktopAgent::DesktopCommand& command, bool approved,
                                        std::optional<DesktopAgent::CommandRemember> remember) {
            // False means the command was not handled here and the caller may try the approval
            // centre; true ends the matter, also for a refused decision whose command is still
            // held. An unknown identifier gives false.
            if (!commands) return false;
            if (commands->decide(command.id, {{uid, tenant, "production"}, command.chatId}, approved, remember)) return true;
            // A decision the manager refused (a remembered choice it cannot carry out) leaves its command
            // waiting: through the approval centre it would reach the same waiting command and run it.
            return std::ranges::any_of(commands->commands(),
                                       [&](const DesktopAgent::DesktopCommand& held) { return held.id == command.id; });
        };
        environment.decideApproval = [approvals = runtime->approvals()](const std::string& id, bool approved, auto remember) {
            if (approvals) approvals->decide(id, {approved, remember});
        };
    }
    if (auto* workspace = inputs.workspace) {
        // Callbacks can outlive the window's workspace, so each tests the guard first. The tracker
        // is a plain pointer and needs the workspace alive.
        const QPointer<WorkspaceModel> guard(workspace);
        environment.tracker = &workspace->tracker();
        environment.offlineMode = [guard] { return guard && guard->offlineMode(); };
        environment.projectContext = [projects = QPointer<NativeProjectsModel>(&workspace->cloudProjects())](
                                         const std::string& chatId, const DesktopCore::AnyValue::Map& chat,
                                         const DesktopCore::CancellationToken& token) {
            return awaitCloudProjectChatContext(projects, chatId, chat, token);
        };
        environment.chatModel = [guard](const std::string& chatId) {
            return guard ? guard->chatModelIdentifier(chatId) : std::nullopt;
        };
        environment.rememberChatModel = [guard](const std::string& chatId, const std::string& identifier) {
            if (guard) guard->setChatModelIdentifier(chatId, identifier);
        };
        environment.fileUploadAllowed = [guard] { return !guard || guard->closedMode().isAllowed(ClosedModeAccess::Feature::fileUpload); };
        // Read at call time, so a change of the denied tools counts from the next call. The result
        // is a copy and does not depend on the workspace staying alive.
        environment.currentDeniedTools = [guard] {
            if (!guard) return std::vector<std::string>{};
            const auto& denied = guard->deniedTools();
            return std::vector<std::string>(denied.begin(), denied.end());
        };
    }
    return environment;
}

std::optional<DesktopCore::JSONValue> WindowChatRuns::modelConfiguration(const SignedInContext& context)
{
    // A missing key and a value that is not a map give the same empty result, so callers need only
    // one test.
    const auto found = context.session.tenant.find("aiModelConfig");
    if (found == context.session.tenant.end() || !found->second.mapValue()) return std::nullopt;
    return DesktopCore::JSONValue::fromAny(found->second);
}

// The chat and the folder of the request are not carried over; the submit action passes them to
// the coordinator as separate arguments.
ComposerSubmission WindowChatRuns::submission(const ChatSendRequest& request)
{
    ComposerSubmission submission;
    submission.text = request.text;
    submission.attachments = request.attachments;
    submission.fileNames = request.fileNames;
    submission.textAnnotations = request.annotations;
    submission.repeatDocuments = request.repeatDocuments;
    submission.images = request.images;
    submission.videoStills = request.videoStills;
    submission.toolSettings = request.toolSettings;
    submission.workflowResume = request.workflowResume;
    return submission;
}

ChatActions::Environment WindowChatRuns::actions(QPointer<ChatRunCoordinator> coordinator, WorkspaceModel* workspace,
                                                 std::function<std::string(std::string_view key)> text)
{
    const QPointer<WorkspaceModel> guard(workspace);
    ChatActions::Environment actions;
    actions.hasModel = [guard](const std::string& chatId) { return guard && guard->model(chatId).has_value(); };
    actions.submit = [coordinator, guard](const ChatSendRequest& request, std::function<void(bool)> answered) {
        // One empty result covers three cases: no coordinator, no workspace, or no model for the
        // chat. Each answers false at once, provided a callback was given, and nothing is
        // submitted.
        const auto model = coordinator && guard ? guard->model(request.chatId) : std::nullopt;
        if (!model) {
            if (answered) answered(false);
            return;
        }
        // Heard once the message is stored and the run started, or refused.
        (void)coordinator->submit(submission(request), request.chatId, runModel(*model), request.folder, {}, std::move(answered));
    };
    actions.enterPlanMode = [coordinator](const std::string& chatId) {
        if (coordinator) coordinator->setPlanMode(chatId, true);
    };
    actions.steer = [coordinator](const std::string& chatId, const std::string& instruction) {
        // False also when the coordinator is gone, so the chat page can tell that the instruction
        // was not taken.
        return coordinator && coordinator->steer(chatId, instruction);
    };
    actions.setNotice = [guard](std::string notice) {
        if (guard) guard->setNotice(std::move(notice));
    };
    // Copies the callback set just above, so it has to follow it; earlier it would copy an empty
    // function. Errors and notices share one place in the workspace, where the later one is set
    // over the earlier.
    actions.setLastError = actions.setNotice;
    actions.text = std::move(text);
    return actions;
}

} // namespace Korvane
