// The window-scope state of a signed-in user's workspace, in the terms its places and controls speak.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/CloudFileStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Tasks/NativeTakenBadge.h"
#include "Korvane/Workspace/ChatGroup.h"
#include "Korvane/Workspace/ChatListStore.h"
#include "Korvane/Workspace/ClosedModeAccess.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/NativeProjectsModel.h"
#include "Korvane/Workspace/PlaceMenu.h"
#include "Korvane/Workspace/RunTracker.h"

#include "DesktopAgent/Commands/CommandAdminPolicy.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsGit/GitToolOptions.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopAgent {
class OllamaClient;
struct DesktopCommand;
}

namespace ToolsGit {
class GitHubDeviceFlow;
}

namespace AgentToolbox {
class Toolbox;
}

namespace Korvane {

class NativeKnowledgeModel;

class BrowserPanelController;
class ChatRunCoordinator;
class RuntimeHost;
class WorkspaceAccess;
class FollowUpQueue;
class DesktopAgentHost;

// A place of the main window; `chat` and the two optional places carry an identifier.
struct Destination {
    enum class Kind {
        start, chat, projects, history, transcription, assistants, files, knowledge, groups, groupChats, aiAlerts,
        weeklyReports, admin, news, account, support
    };
    Kind kind = Kind::start;
    std::optional<std::string> value;

    static Destination chat(std::string chatId) { return {Kind::chat, std::move(chatId)}; }
    friend bool operator==(const Destination&, const Destination&) = default;
};

// The chat's side column: which panel, and whether the column is shown.
enum class InspectorPanel { changes, commands, progress, files, browser };
inline constexpr std::array<InspectorPanel, 5> allInspectorPanels{InspectorPanel::changes, InspectorPanel::commands,
                                                                  InspectorPanel::progress, InspectorPanel::files,
                                                                  InspectorPanel::browser};
std::string_view rawValue(InspectorPanel panel);
std::optional<InspectorPanel> inspectorPanel(std::string_view raw);

// What a menu command asks of the focused window; the views it concerns carry it out and clear it.
struct WorkspaceCommand {
    enum class Kind { showPanel, focusComposer, toggleInspector, stopTask };
    Kind kind = Kind::focusComposer;
    // Only `showPanel` carries a panel.
    InspectorPanel panel = InspectorPanel::changes;

    static WorkspaceCommand showPanel(InspectorPanel panel) { return {Kind::showPanel, panel}; }
    static WorkspaceCommand focusComposer() { return {Kind::focusComposer, InspectorPanel::changes}; }
    static WorkspaceCommand toggleInspector() { return {Kind::toggleInspector, InspectorPanel::changes}; }
    static WorkspaceCommand stopTask() { return {Kind::stopTask, InspectorPanel::changes}; }
    friend bool operator==(const WorkspaceCommand& a, const WorkspaceCommand& b)
    {
        return a.kind == b.kind && (a.kind != Kind::showPanel || a.panel == b.panel);
    }
};

struct NavigationEntry {
    Destination destination;
    std::string titleKey;
    std::string systemImage;
    int badge = 0;

    friend bool operator==(const NavigationEntry&, const NavigationEntry&) = default;
};

// What the workspace asks of the window's chat run coordinator.
class PromptCacheConsent;

class RunControl {
public:
    virtual ~RunControl() = default;
    virtual bool isBusy(const std::string& chatId) const = 0;
    virtual void stop(const std::string& chatId) = 0;
    // A stop for another reason than the user's own ("goal_paused").
    virtual void stopFor(const std::string& chatId, const std::string& reason)
    {
        (void)reason;
        stop(chatId);
    }
    // A plain prompt to the chat on the given model and folder; false when nothing was started.
    virtual bool submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                            const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos)
    {
        (void)chatId, (void)text, (void)model, (void)folder, (void)seedTodos;
        return false;
    }
    // As `submitText` (false: refused at once); `done` hears on the main thread whether a run was
    // started, false also when the prompt was taken but its message could not be stored.
    virtual bool submitTextReporting(const std::string& chatId, const std::string& text, const DesktopModel& model,
                                     const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos,
                                     std::function<void(bool started)> done)
    {
        const bool started = submitText(chatId, text, model, folder, seedTodos);
        if (done) done(started);
        return started;
    }
    // Calls `changed` (while `context` lives) whenever isBusy of some chat may have changed.
    virtual void observe(QObject* context, std::function<void()> changed)
    {
        (void)context, (void)changed;
    }
    // The coordinator's prompt-cache consent; none before the coordinator exists.
    virtual PromptCacheConsent* promptCache() const { return nullptr; }
    // Takes the chat out of the coordinator's plan mode.
    virtual void leavePlanMode(const std::string& chatId) { (void)chatId; }
    // The coordinator's notice line.
    virtual void setNotice(std::optional<std::string> notice) { (void)notice; }
};

// What the menus ask of the window's live voice controller.
class VoiceControl {
public:
    virtual ~VoiceControl() = default;
    virtual bool isActive() const = 0;
    virtual bool canStart() const = 0;
    virtual void stop() = 0;
    // None or a local chat: a new voice conversation.
    virtual void startForChat(std::optional<std::string> chatId) = 0;
    // The chat the conversation in progress belongs to; none outside chats or without one.
    virtual std::optional<std::string> conversationChat() const { return std::nullopt; }
    // The voice chatbots offered ("naam" their display name), in list order.
    virtual std::vector<DesktopCore::AnyValue::Map> voiceChatbots() const { return {}; }
    // A conversation with that chatbot, outside any chat.
    virtual void startWithChatbot(DesktopCore::AnyValue::Map chatbot) { (void)chatbot; }
    // A conversation with a library's voice chatbot (its record and identifier), in a voice chat of
    // its own: `done` gets that chat, or none with whether the controller shows a notice of why.
    virtual void startLibraryChatbot(DesktopCore::AnyValue::Map record, std::string id,
                                     std::function<void(std::optional<std::string> chat, bool explained)> done)
    {
        (void)record, (void)id;
        if (done) done(std::nullopt, false);
    }
    // Asks whether realtime voice is allowed, unless known and not forced; `done` runs after.
    virtual void refreshAccess(bool force, std::function<void()> done = {})
    {
        (void)force;
        if (done) done();
    }
    // Calls `changed` (while `context` lives) whenever isActive or canStart may have changed.
    virtual void observe(QObject* context, std::function<void()> changed)
    {
        (void)context, (void)changed;
    }
};

// The window-scope state of a signed-in user's workspace: where the window is, the chat list and
// its groups, the tracked runs, offline mode and the notice. Main thread only.
class WorkspaceModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view hiddenGroupsKey = "velmora.desktopSidebarHidden";

    // The chat's side column: the panel chosen and whether the column is shown.
    struct InspectorState {
        InspectorPanel panel = InspectorPanel::changes;
        bool open = false;

        friend bool operator==(const InspectorState&, const InspectorState&) = default;
    };

    struct Environment {
        SignedInContext context;
        ChatListStore::Environment chats;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // Whether the application is frontmost: a finished run of the chat on screen leaves its tracker
        // only then; none counts as frontmost.
        std::function<bool()> isActive;
        DesktopBrand edition = DesktopBrand::current();
        // "basic" or "advanced".
        std::string interfaceMode = "advanced";
        // The account's local projects; none: no projects.
        std::function<std::vector<DesktopAgent::DesktopProject>()> loadProjects;
        std::function<std::optional<std::string>()> defaultRoot;
        std::function<std::optional<std::string>(const std::string&)> resolveFolder;
        std::shared_ptr<RunControl> runs;
        std::shared_ptr<VoiceControl> voice;
        // The account's local runtime; none in tests that need no folders.
        RuntimeHost* runtime = nullptr;
        // The edition's cloud project, part of the stored inspector keys.
        std::string projectID;
        // The cloud models the tenant allows now, and the account's favourite; none: no cloud models.
        std::function<std::vector<DesktopModel>()> availableModels;
        std::function<std::optional<std::string>()> favouriteModel;
        // The local model server; none: no local models.
        std::shared_ptr<DesktopAgent::OllamaClient> ollama;
        // The backend's signed-in user (identifier, authentication tenant or "default"); the
        // knowledge model binds the cloud projects and the task badge to the one signed in now.
        // None: nobody is signed in, and every such call fails.
        std::function<std::optional<std::pair<std::string, std::string>>()> currentUser;
        // The managed policy file's "commands" value; the command policy is narrowed by it from
        // the start, before the organisation's record is read.
        std::string managedCommands{DesktopAgent::CommandAdminPolicy::tenantManaged};
        // How the agent's git tools reach remotes and GitHub.
        ToolsGit::GitToolOptions git;
        // The text of a key in the interface language, and that language, in which a carried-out
        // plan's headings are written; none: the key itself.
        std::function<std::string(std::string_view key)> text;
        std::string language = "nl";
        // Tells the desktop that the chat's goal was reached (with the chat's title when listed).
        std::function<void(const std::string& chatId, const std::optional<std::string>& title)> goalReached;
    };

    explicit WorkspaceModel(Environment environment, QObject* parent = nullptr);

    const SignedInContext& context() const { return environment_.context; }
    DesktopBrand edition() const { return environment_.edition; }
    // The edition's web application ("https://", its cloud project, the hosting domain); empty
    // when the edition names no cloud project.
    std::string webAppURL() const;
    ChatListStore& chats() { return chats_; }
    const ChatListStore& chats() const { return chats_; }
    // The chat as the chat list knows it, cloud or local; none when it is not listed.
    std::optional<ChatSummary> chatSummary(const std::string& chatId) const;
    RunTracker& tracker() { return tracker_; }
    const RunTracker& tracker() const { return tracker_; }
    RunControl* runs() const { return environment_.runs.get(); }
    VoiceControl* voice() const { return environment_.voice.get(); }
    // The window makes its voice controller after the workspace, which the controller needs.
    void setVoice(std::shared_ptr<VoiceControl> voice) { environment_.voice = std::move(voice); }
    RuntimeHost* runtime() const { return environment_.runtime; }
    // The closed-mode, offline-policy and support checks, owned by the workspace; the window that
    // knows the backend installs them once. None in tests that need no checks.
    WorkspaceAccess* access() const { return access_; }
    void setAccess(std::unique_ptr<WorkspaceAccess> access);
    // The edition's cloud project; empty when unknown.
    const std::string& projectID() const { return environment_.projectID; }
    // What serves the agent and the chats of this workspace: the run coordinator, the browser panel,
    // the agent host and its toolbox and the queued follow-up prompts. The
    // window makes and keeps them, since they need its views and services, and hands them over
    // once; none before that and after it went.
    struct Collaborators {
        ChatRunCoordinator* coordinator = nullptr;
        // The window's one browser panel, made on first use (starting the web engine costs time and
        // memory); none where the engine cannot start.
        std::function<BrowserPanelController*()> browser;
        DesktopAgentHost* agentHost = nullptr;
        AgentToolbox::Toolbox* toolbox = nullptr;
        FollowUpQueue* followUps = nullptr;
    };
    void setCollaborators(Collaborators collaborators) { collaborators_ = std::move(collaborators); }
    ChatRunCoordinator* coordinator() const { return collaborators_.coordinator; }
    BrowserPanelController* browser() const { return collaborators_.browser ? collaborators_.browser() : nullptr; }
    DesktopAgentHost* agentHost() const { return collaborators_.agentHost; }
    AgentToolbox::Toolbox* toolbox() const { return collaborators_.toolbox; }
    FollowUpQueue* followUps() const { return collaborators_.followUps; }
    // The window's GitHub sign-in, which its agent host keeps; none without one.
    const std::shared_ptr<ToolsGit::GitHubDeviceFlow>& github() const { return github_; }
    void setGitHub(std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow) { github_ = std::move(flow); }

    const Destination& destination() const { return destination_; }
    void setDestination(Destination destination);
    // Sends the user back to the start when the page shown needs a closed-mode feature the tenant
    // turns out to forbid; nothing without installed checks.
    void guardClosedModeDestination();
    // Asked before the destination changes to another one while `owner` lives (one guard at a
    // time): true holds the change, which the guard carries out later through `leave`, or drops.
    using LeaveGuard = std::function<bool(std::function<void()> leave)>;
    void setLeaveGuard(QObject* owner, LeaveGuard guard);
    // A chat opened from a notification: shown, and its finished run's mark removed.
    void openChat(const std::string& chatId);
    // A run of the chat ended: a local chat's list is read again, and the chat's follow-up queue
    // sends its next prompt after a completed run whose goal is not paused, else holds.
    void runDidEnd(const std::string& chatId, bool completed);
    // A plain prompt for the chat outside the composer (review feedback, a queued prompt, a plan):
    // false, and nothing sent, while the chat is busy or without a model. The run works in the
    // chat's project folder, else its own folder, else the default folder.
    // `done`, when given, hears whether a run was started.
    bool submit(const std::string& text, const std::string& chatId, const std::vector<std::string>& seedTodos = {},
                std::function<void(bool started)> done = {});
    // The primary folder of the local project the chat belongs to for the signed-in account; none
    // without one. The chat page and `submit` both start from it, so their runs share a folder.
    std::optional<std::string> projectFolder(const std::string& chatId) const;
    // The title of the chat as the lists hold it (cloud and local); none for a chat not listed.
    std::optional<std::string> chatTitle(const std::string& chatId) const;

    // Each chat's goal as far as read: a cache of the local store's goals.
    const std::map<std::string, DesktopAgent::DesktopGoal, std::less<>>& goals() const { return goals_; }
    // From the cache, else from the store (a failed read: none).
    std::optional<DesktopAgent::DesktopGoal> goal(const std::string& chatId);
    // A run's or the editor's goal; only the step into achieved is told.
    void updateGoal(DesktopAgent::DesktopGoal goal);
    // Pausing stops the chat's run when it is busy; resuming starts nothing.
    void setGoalPaused(bool paused, const std::string& chatId);
    void clearGoal(const std::string& chatId);
    // Carries an approved plan out: the chat leaves plan mode, and a run starts on the next turn
    // with the plan as its prompt and its steps as the first to-dos (a busy chat: nothing happens).
    void executePlan(const DesktopAgent::AgentPlan& plan, const std::string& chatId);

    // The sidebar's feature entries, in order: the base entries less those closed mode shuts.
    std::vector<NavigationEntry> navigationEntries() const;
    // The entries by role, edition, interface mode and support, before closed mode.
    std::vector<NavigationEntry> baseNavigationEntries() const;
    // Grouped on every read; each folder's key is looked up once until the chats or the default
    // folder change.
    std::vector<ChatGroup> chatGroups();
    const ChatGroup::Hidden& hiddenGroups() const { return hiddenGroups_; }
    void hideGroup(const ChatGroup& group);

    const std::vector<DesktopAgent::DesktopProject>& projects() const { return projects_; }
    void reloadProjects();
    // The window's one cloud projects model, shared by the projects view and the history's menus.
    NativeProjectsModel& cloudProjects() { return *cloudProjects_; }
    // The tenant-function transport of the cloud projects and the task badge.
    const std::shared_ptr<NativeKnowledgeModel>& knowledge() const { return knowledge_; }
    // Links the chat to a local project, or to none, and lists it under its new group; the projects
    // are reloaded also when the link fails.
    std::expected<void, std::string> moveChat(const std::string& chatId, const std::optional<std::string>& projectId);
    // The account's 500 most recent local chats from the agent's store, as the list's offline chats.
    void reloadOfflineChats();
    // The default folder's key may have changed.
    void defaultRootChanged();

    const ChatPlace& place() const { return place_; }
    void setPlace(ChatPlace place);
    // The folder a place works in: the folder itself, a local project's primary folder (none for an
    // unknown project) or the runtime's default folder (which may be absent).
    std::optional<std::string> folder(const ChatPlace& place) const;
    // The label of a place for menus and headers: a project's name ("…" when unknown), else the last
    // piece of its folder's path, or "no folder" without one.
    std::string placeTitle(const ChatPlace& place) const;
    // The selected cloud project's id; none: no cloud project.
    const std::optional<Project>& cloudProject() const { return cloudProject_; }
    // Notifies only when the record differs, by every field.
    void setCloudProject(std::optional<Project> project);

    // The chat's side column, from memory, else as stored, else the changes panel closed.
    InspectorState inspector(const std::string& chatId) const;
    void setInspector(InspectorState state, const std::string& chatId);
    // Held in memory only, as an observed change, until the next setInspector of the chat: the
    // browser's own request to be seen is not a choice worth keeping across launches.
    void showInMemory(InspectorState state, const std::string& chatId);
    std::string inspectorKey(const std::string& chatId) const;
    // The browser panel asks to be seen: the chat on screen shows its browser tab, opened, in memory
    // only; nothing outside a chat.
    void showBrowserPanel();

    // The file each chat's files panel previews; notifies only on change.
    const std::map<std::string, std::string, std::less<>>& shownFile() const { return shownFile_; }
    std::optional<std::string> shownFile(const std::string& chatId) const;
    // None removes the chat's entry.
    void setShownFile(const std::string& chatId, std::optional<std::string> path);

    // The window's sheets; each setter notifies only on change.
    bool showsCommandPalette() const { return showsCommandPalette_; }
    void setShowsCommandPalette(bool shown);
    bool showsShortcuts() const { return showsShortcuts_; }
    void setShowsShortcuts(bool shown);
    bool showsLogbook() const { return showsLogbook_; }
    void setShowsLogbook(bool shown);
    // While it holds a workflow item the window shows that workflow's intake sheet.
    const std::optional<AssistantItem>& n8nIntake() const { return n8nIntake_; }
    void setN8nIntake(std::optional<AssistantItem> item);

    // The model a turn of the chat (none: the chat the start page will make) runs on now.
    std::optional<DesktopModel> model(const std::optional<std::string>& chatId) const;
    void setModelChoice(DesktopModel model, const std::optional<std::string>& chatId);
    void setChatModelIdentifier(const std::string& chatId, std::string identifier);
    std::optional<std::string> chatModelIdentifier(const std::string& chatId) const;
    // The composer's choice per chat key and the identifier stored with each chat.
    const std::map<std::string, DesktopModel, std::less<>>& modelChoice() const { return modelChoice_; }
    const std::map<std::string, std::string, std::less<>>& chatModelIdentifiers() const { return chatModelIdentifiers_; }
    const std::vector<DesktopModel>& localModels() const { return localModels_; }
    // The cloud models the tenant allows now, in the catalogue's order; empty without any.
    std::vector<DesktopModel> availableModels() const { return environment_.availableModels ? environment_.availableModels() : std::vector<DesktopModel>{}; }
    bool ollamaConnected() const { return ollamaConnected_; }
    // Asks the local server again, off the main thread; the answer lands on it, and `done` runs
    // there once it is stored.
    void refreshLocalModels(std::function<void()> done = {});

    // Whether the organisation lets this account work offline, as last stored on this computer.
    bool offlineModeAllowed() const { return offlineModeAllowed_; }
    void setOfflineModeAllowed(bool allowed);
    const std::string& interfaceMode() const { return environment_.interfaceMode; }
    // The account's mode as it changes; the navigation follows at once.
    void setInterfaceMode(std::string mode);
    // The profile menu asks the groups page to open its selection.
    bool pendingGroupSelection() const { return pendingGroupSelection_; }
    void setPendingGroupSelection(bool pending);

    bool offlineMode() const { return offlineMode_; }
    void setOfflineMode(bool offline);
    // The knowledge base's badge: unseen task assignments plus open proposals (0 offline).
    NativeTakenBadge& taskBadge() { return *taskBadge_; }
    // Asks the badge again unless the workspace is offline (the window's showing and activation).
    void refreshTaskBadge();

    // The organisation's rules for local commands, narrowed by this computer's managed setting;
    // an equal policy changes nothing.
    const DesktopAgent::CommandAdminPolicy& commandPolicy() const { return commandPolicy_; }
    void setCommandPolicy(DesktopAgent::CommandAdminPolicy policy);
    // Stops a local command through the stopper the command runner installed; without one it does nothing.
    using CommandStopper = std::function<void(const DesktopAgent::DesktopCommand&)>;
    const CommandStopper& commandStopper() const { return commandStopper_; }
    void setCommandStopper(CommandStopper stopper) { commandStopper_ = std::move(stopper); }
    // Appends the runtime's tool builders to the toolbox and installs the stopper over the runtime's
    // command manager for this account; nothing without a runtime.
    void installAgentTools();
    void stopCommand(const DesktopAgent::DesktopCommand& command) const;

    const std::optional<std::string>& notice() const { return notice_; }
    void setNotice(std::optional<std::string> notice);

    // The tenant's closed-mode restrictions: nothing allowed, no tools denied, until a check answers.
    ClosedModeAccess& closedMode() { return *closedMode_; }
    const ClosedModeAccess& closedMode() const { return *closedMode_; }
    // Tools the organisation's closed mode never lets a run use.
    const std::set<std::string>& deniedTools() const { return deniedTools_; }
    void setDeniedTools(std::set<std::string> tools);
    const std::optional<bool>& supportAllowed() const { return supportAllowed_; }
    void setSupportAllowed(std::optional<bool> allowed);
    // One support check against the backend: outside closed mode and allowed, or false when the
    // reply does not decode or the call fails. `done` hears on the main thread whether the call
    // succeeded.
    void refreshSupportAllowed(std::function<void(bool answered)> done = {});
    // Repeats the support check until one attempt answers, waiting 15 seconds after the first
    // failure and twice as long after each next one, at most 300.
    void refreshSupportAllowedWithRetry();

    // The start-up tasks over the installed checks: the organisation's command policy, the voice
    // controller's realtime access (not forced), and the closed-mode and offline policies retried
    // until each answered once.
    void loadCommandPolicy();
    void refreshVoiceAccess();
    void refreshAccessPolicies();

    // The last command a menu posted for this window; notifies only on change.
    const std::optional<WorkspaceCommand>& pendingCommand() const { return pendingCommand_; }
    void setPendingCommand(std::optional<WorkspaceCommand> command);

    // The goal a "/goal" command on the start page keeps until the chat it makes exists.
    const std::optional<std::string>& pendingGoalText() const { return pendingGoalText_; }
    void setPendingGoalText(std::optional<std::string> text);

    // The newest message of each chat as its message store publishes it; none for a chat without one.
    const std::map<std::string, ChatMessage, std::less<>>& lastMessage() const { return lastMessage_; }
    std::optional<ChatMessage> lastMessage(const std::string& chatId) const;
    // None removes the chat's entry; an equal message changes nothing.
    void setLastMessage(const std::string& chatId, std::optional<ChatMessage> message);

    // Stored files handed to the next new chat (with their shown names); the start page's composer
    // takes them.
    using PendingChatFiles = std::vector<std::pair<CloudFileStore::Uploaded, std::string>>;
    const PendingChatFiles& pendingChatFiles() const { return pendingChatFiles_; }
    void setPendingChatFiles(PendingChatFiles files)
    {
        pendingChatFiles_ = std::move(files);
        Q_EMIT pendingChatFilesChanged();
    }
    PendingChatFiles takePendingChatFiles() { return std::exchange(pendingChatFiles_, {}); }

Q_SIGNALS:
    void destinationChanged();
    // Files were handed to the next new chat: a start screen on show takes them at once.
    void pendingChatFilesChanged();
    void groupsChanged();
    void navigationChanged();
    void offlineModeChanged();
    void noticeChanged();
    void pendingCommandChanged();
    void pendingGoalTextChanged();
    void lastMessageChanged(const std::string& chatId);
    void placeChanged();
    void cloudProjectChanged();
    void projectsChanged();
    void inspectorChanged(const std::string& chatId);
    void shownFileChanged(const std::string& chatId);
    void sheetsChanged();
    void offlineModeAllowedChanged();
    void modelsChanged();
    void pendingGroupSelectionChanged();
    void commandPolicyChanged();
    void goalChanged(const QString& chatId);

private:
    std::string offlineKey() const;
    std::string text(std::string_view key) const
    {
        return environment_.text ? environment_.text(key) : std::string(key);
    }

    Environment environment_;
    ChatListStore chats_;
    RunTracker tracker_;
    Destination destination_;
    QPointer<QObject> leaveGuardOwner_;
    LeaveGuard leaveGuard_;
    ChatGroup::Hidden hiddenGroups_;
    std::vector<DesktopAgent::DesktopProject> projects_;
    std::shared_ptr<NativeKnowledgeModel> knowledge_;
    std::unique_ptr<NativeProjectsModel> cloudProjects_;
    bool offlineMode_ = false;
    DesktopAgent::CommandAdminPolicy commandPolicy_;
    CommandStopper commandStopper_;
    std::optional<std::string> notice_;
    ClosedModeAccess* closedMode_ = nullptr;
    std::optional<bool> supportAllowed_;
    std::optional<WorkspaceCommand> pendingCommand_;
    std::optional<std::string> pendingGoalText_;
    std::map<std::string, ChatMessage, std::less<>> lastMessage_;
    PendingChatFiles pendingChatFiles_;
    ChatPlace place_;
    std::optional<Project> cloudProject_;
    std::map<std::string, InspectorState, std::less<>> inspector_;
    std::map<std::string, std::string, std::less<>> shownFile_;
    bool showsCommandPalette_ = false;
    bool showsShortcuts_ = false;
    bool showsLogbook_ = false;
    std::optional<AssistantItem> n8nIntake_;
    bool offlineModeAllowed_ = false;
    std::map<std::string, DesktopModel, std::less<>> modelChoice_;
    std::map<std::string, std::string, std::less<>> chatModelIdentifiers_;
    std::map<std::string, DesktopAgent::DesktopGoal, std::less<>> goals_;
    std::set<std::string> deniedTools_;
    std::vector<DesktopModel> localModels_;
    bool ollamaConnected_ = false;
    // The latest local-model check begun; an earlier one that answers after it is not applied.
    std::uint64_t localModelsCheck_ = 0;
    bool pendingGroupSelection_ = false;
    std::shared_ptr<ToolsGit::GitHubDeviceFlow> github_;
    NativeTakenBadge* taskBadge_ = nullptr;
    WorkspaceAccess* access_ = nullptr;
    Collaborators collaborators_;
};

// The inspector and toolbar code spell the column's state without the class name.
using InspectorState = WorkspaceModel::InspectorState;

} // namespace Korvane

// Destinations hash by place and payload, as they compare.
template <> struct std::hash<Korvane::Destination> {
    std::size_t operator()(const Korvane::Destination& destination) const noexcept
    {
        const auto kind = std::hash<int>()(static_cast<int>(destination.kind));
        const auto value = destination.value ? std::hash<std::string>()(*destination.value) : std::size_t{0x9e3779b9};
        return kind ^ (value + 0x9e3779b97f4a7c15ULL + (kind << 6) + (kind >> 2));
    }
};
