// How the workspace model keeps the window's destination, chats and groups, inspector, offline mode, models and
// notice.

#include "Korvane/Workspace/WorkspaceModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Workspace/ModelChoice.h"
#include "Korvane/Workspace/WorkspaceAccess.h"
#include "Korvane/Session/NativeKnowledgeModel.h"

#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include "ToolsIntegrations/WebSearchSession.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

using TimePoint = ChatSummary::TimePoint;

// The fraction is kept, so 1.5 seconds past the epoch gives 1.5. hideGroup stores this number and
// storedHiddenGroups turns it back into a moment.
double secondsSince1970(TimePoint moment) { return std::chrono::duration<double>(moment.time_since_epoch()).count(); }

// Taken only when every value is a date (seconds since 1970); otherwise no group is hidden.
ChatGroup::Hidden storedHiddenGroups(const DesktopCore::UserDefaults* defaults)
{
    const auto stored = defaults ? defaults->value(WorkspaceModel::hiddenGroupsKey) : std::nullopt;
    // No defaults, no stored value and a value that is not an object all end here with an empty
    // map.
    if (!stored || !stored->objectValue()) return {};
    ChatGroup::Hidden hidden;
    for (const auto& [id, value] : *stored->objectValue()) {
        const auto seconds = value.doubleValue();
        // One bad value discards the entries gathered before it too: {"a": 10, "b": "x"} gives an
        // empty map, not just "a". The finite check must come before the cast below, because
        // converting NaN or infinity to an integer tick count is undefined.
        if (!seconds || !std::isfinite(*seconds)) return {};
        hidden.emplace(id, TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(*seconds))));
    }
    return hidden;
}

bool contains(const std::vector<std::string>& list, std::string_view value) { return std::ranges::find(list, value) != list.end(); }

// Takes the member by reference so that one body serves the three sheet flags. They share one
// signal, so a listener has to read the flags to learn which one changed; setting an equal value
// stays silent.
void setFlag(WorkspaceModel& model, bool& flag, bool value)
{
    if (flag == value) return;
    flag = value;
    Q_EMIT model.sheetsChanged();
}

} // namespace

// These words are what setInspector stores and inspectorPanel reads back. Renaming one makes
// panels stored earlier unreadable, and inspector() then falls back to its default.
std::string_view rawValue(InspectorPanel panel)
{
    switch (panel) {
    case InspectorPanel::changes: return "changes";
    case InspectorPanel::commands: return "commands";
    case InspectorPanel::progress: return "progress";
    case InspectorPanel::files: return "files";
    case InspectorPanel::browser: return "browser";
    }
    // Reached only by a number cast to the enum that matches no enumerator; it gets the default
    // panel's word.
    return "changes";
}

std::optional<InspectorPanel> inspectorPanel(std::string_view raw)
{
    // Tries rawValue on each listed panel, so reading and writing cannot drift apart. A panel
    // missing from allInspectorPanels would be written but never read back. The match is exact:
    // "Files" gives none.
    for (const auto panel : allInspectorPanels)
        if (rawValue(panel) == raw) return panel;
    return std::nullopt;
}

// The order of the members in the class matters here: environment_ comes first, so the chat list,
// the tracker and the closed-mode access are built from the member and not from the parameter that
// was just moved from. The body reads the stored state before it starts the chat list, which needs
// the offline mode.
WorkspaceModel::WorkspaceModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)), chats_(environment_.chats), tracker_(environment_.clock, environment_.isActive),
      closedMode_(new ClosedModeAccess(environment_.chats.functions, this))
{
    // The local runtime follows the signed-in account: its approved folders, commands and tool servers.
    if (environment_.runtime)
        environment_.runtime->switchAccount(
            {environment_.context.uid, environment_.context.tenant.tenant, "production"});
    // setDeniedTools signals only when the set of tools differs, but the restrictions also decide
    // which entries navigationEntries keeps. The signal is therefore sent here in any case, and a
    // change in both sends it twice.
    connect(closedMode_, &ClosedModeAccess::restrictionsChanged, this, [this] {
        setDeniedTools(closedMode_->restrictions().deniedTools);
        Q_EMIT navigationChanged();
    });
    commandPolicy_ = DesktopAgent::CommandAdminPolicy().effective(environment_.managedCommands);
    hiddenGroups_ = storedHiddenGroups(environment_.defaults.get());
    // An anonymous sign-in has no cloud projects: its model never sends a request.
    knowledge_ = std::make_shared<NativeKnowledgeModel>(environment_.context.tenant, environment_.context.identity, std::nullopt,
                                                        NativeKnowledgeModel::Backend{environment_.chats.functions, environment_.currentUser});
    cloudProjects_ = std::make_unique<NativeProjectsModel>(NativeProjectsModel::Transport{knowledge_}, !environment_.context.anonymous);
    // The badge asks through the knowledge model the cloud projects use, in the language stored at
    // the moment it asks: the person may change the interface language while the window is open.
    TakenServices badge;
    badge.knowledge = knowledge_;
    badge.clock = environment_.clock;
    badge.language = [defaults = environment_.defaults] { return TranslationLanguage::storedCodeOrDefault(defaults.get()); };
    taskBadge_ = new NativeTakenBadge(std::move(badge), this);
    // baseNavigationEntries copies the count into the knowledge entry, so a new count reaches the
    // sidebar only when the entries are read again.
    connect(taskBadge_, &NativeTakenBadge::countChanged, this, &WorkspaceModel::navigationChanged);
    // Set directly, because setOfflineMode would write the value back and signal a change. It has
    // to happen before startListening below, which takes the mode.
    if (environment_.defaults) offlineMode_ = environment_.defaults->boolean(offlineKey());
    if (environment_.loadProjects) projects_ = environment_.loadProjects();
    if (environment_.runtime) {
        const auto stored = environment_.runtime->offlineSession(environment_.context.uid, environment_.context.tenant.tenant,
                                                                 "production");
        // No stored session counts as no permission. An offline mode read as on above stays on
        // even then; it ends when setOfflineModeAllowed is called with false.
        offlineModeAllowed_ = stored && stored->offlineModeAllowed;
    }
    // chatGroups builds its result on each call from these lists, so passing the signals on is
    // enough and nothing is recomputed here. The connections come before startListening, so that a
    // change it causes at once is heard too.
    connect(&chats_, &ChatListStore::cloudChatsChanged, this, &WorkspaceModel::groupsChanged);
    connect(&chats_, &ChatListStore::offlineChatsChanged, this, &WorkspaceModel::groupsChanged);
    connect(&chats_, &ChatListStore::loadedChanged, this, &WorkspaceModel::groupsChanged);
    chats_.startListening(offlineMode_, ChatListStore::sidebarLimit);
    reloadOfflineChats();
}

std::expected<void, std::string> WorkspaceModel::moveChat(const std::string& chatId, const std::optional<std::string>& projectId)
{
    // Failure is the starting value, so a store that is gone needs no branch of its own; only a
    // successful link clears it.
    std::expected<void, std::string> moved = std::unexpected("the local store is closed");
    if (const auto store = environment_.chats.runtime.lock()) {
        const DesktopAgent::AccountScope scope{environment_.context.uid, environment_.context.tenant.tenant,
                                               "production"};
        if (auto linked = DesktopAgent::LocalProjects(store).setChatProject(scope, chatId, projectId); linked)
            moved = {};
        else
            moved = std::unexpected(linked.error().description());
    }
    // Read again whatever the link gave: a caller that ignores a failed link still lists what the store holds.
    reloadProjects();
    return moved;
}

std::optional<ChatSummary> WorkspaceModel::chatSummary(const std::string& chatId) const
{
    for (auto& chat : chats_.allChats())
        if (chat.id == chatId) return std::move(chat);
    return std::nullopt;
}

void WorkspaceModel::reloadOfflineChats()
{
    // A record without a string id is skipped on its own, so one malformed record does not cost
    // the others.
    std::vector<ChatSummary> chats;
    // A store that is gone or fails gives no local chats; nothing is shown to the user.
    if (const auto store = environment_.chats.runtime.lock()) {
        const DesktopAgent::AccountScope scope{environment_.context.uid, environment_.context.tenant.tenant, "production"};
        if (const auto records = DesktopAgent::OfflineChats(store).recentLocalChats(scope, 500))
            for (const auto& record : *records)
                if (const auto id = record.find("id"); id != record.end() && id->second.stringValue())
                    chats.push_back(ChatSummary::decode(*id->second.stringValue(), record, true));
    }
    // Reached with an empty list as well, so after a failed read the local chats of an earlier
    // read leave the list instead of staying on as old data.
    chats_.setOfflineChats(std::move(chats));
}

std::string WorkspaceModel::offlineKey() const
{
    // For account "u1" in tenant "t1" the key is "velmora.offlineMode.u1.t1", so accounts sharing
    // a computer keep their own choice. Another format would lose the choices already stored.
    return "velmora.offlineMode." + environment_.context.uid + "." + environment_.context.tenant.tenant;
}

void WorkspaceModel::setLeaveGuard(QObject* owner, LeaveGuard guard)
{
    // Held as a QPointer, which turns null when the owner is destroyed. setDestination then
    // ignores the guard, so a closing screen need not take it away. A new guard replaces the one
    // before it.
    leaveGuardOwner_ = owner;
    leaveGuard_ = std::move(guard);
}

void WorkspaceModel::setDestination(Destination destination)
{
    // Compared first, because the destination is moved into the member below while the answer is
    // still needed at the end.
    const bool changed = destination != destination_;
    if (changed && leaveGuardOwner_ && leaveGuard_) {
        // What the guard lets go goes without asking it again; its screen sets it anew when it shows.
        const auto leave = [guard = QPointer(this), destination] {
            // The guard may keep this callback and call it much later, when the workspace can be
            // gone; the pointer is then null and nothing happens.
            if (!guard) return;
            guard->leaveGuard_ = nullptr;
            guard->setDestination(destination);
        };
        // True ends the call with the destination, the tracker and the listeners untouched. False
        // goes on as if there were no guard, and the guard stays set.
        if (leaveGuard_(leave)) return;
    }
    if (changed) {
        destination_ = std::move(destination);
        // Reads the member, since the parameter has been moved from. Any place other than a chat
        // passes none, so the tracker does not go on treating the chat that was left as visible.
        tracker_.setVisibleChat(destination_.kind == Destination::Kind::chat ? destination_.value : std::nullopt);
    }
    // The closed-mode guard checks again on every choice, also of the page already shown; it starts
    // before the page is shown, so a guarded page waits for the check instead of showing for a moment.
    guardClosedModeDestination();
    if (changed) Q_EMIT destinationChanged();
}

void WorkspaceModel::guardClosedModeDestination()
{
    if (access_) access_->guard();
}

void WorkspaceModel::setAccess(std::unique_ptr<WorkspaceAccess> access)
{
    delete access_;
    // release() ends the unique pointer's ownership and the parent set below takes over; with both
    // as owners the object would be deleted twice. An empty pointer just removes the checks
    // installed before.
    access_ = access.release();
    // Owned as a child: it goes with the workspace it checks for.
    if (access_) access_->setParent(this);
}

void WorkspaceModel::openChat(const std::string& chatId)
{
    setDestination(Destination::chat(chatId));
    // Runs also when the chat is already on screen and setDestination changes nothing, since the
    // finished run's mark has to go then too.
    tracker_.dismiss(chatId);
}

std::string WorkspaceModel::placeTitle(const ChatPlace& place) const
{
    // Projects are handled apart because their label is their name, which they have even without a
    // folder. folder() alone could not tell a project without a folder from an unknown one.
    if (place.kind == ChatPlace::Kind::project) {
        const auto found = std::ranges::find(projects_, place.value, &DesktopAgent::DesktopProject::id);
        return found == projects_.end() ? "…" : found->name;
    }
    const auto path = folder(place);
    return path ? PlaceMenu::shortName(*path) : L10n::shared().text("DESKTOP_SIDEBAR.NO_FOLDER");
}

std::optional<std::string> WorkspaceModel::folder(const ChatPlace& place) const
{
    switch (place.kind) {
    case ChatPlace::Kind::folder:
        return place.value;
    case ChatPlace::Kind::project:
        for (const auto& project : projects_)
            if (project.id == place.value) return project.primaryFolder;
        // An unknown project gives none instead of the default folder, so a caller never gets a
        // folder that the chosen project does not name.
        return std::nullopt;
    case ChatPlace::Kind::defaultFolder:
        // Asked on each call and not kept, so a changed default folder shows at the next read.
        return environment_.defaultRoot ? environment_.defaultRoot() : std::nullopt;
    }
    return std::nullopt;
}

void WorkspaceModel::runDidEnd(const std::string& chatId, bool completed)
{
    // The "offline-" prefix marks a local chat. The list is read again before the queue goes on,
    // because submitting the next prompt may take its folder from that list.
    if (chatId.starts_with("offline-")) reloadOfflineChats();
    // Memory only: a goal not read yet counts as not paused.
    const auto goal = goals_.find(chatId);
    const bool goalPaused = goal != goals_.end() && goal->second.status == DesktopAgent::DesktopGoal::Status::paused;
    if (auto* queue = followUps()) queue->runEnded(chatId, completed, goalPaused);
}

bool WorkspaceModel::submit(const std::string& text, const std::string& chatId, const std::vector<std::string>& seedTodos,
                            std::function<void(bool started)> done)
{
    auto* runs = environment_.runs.get();
    // A missing coordinator, a busy chat and a chat without a model all end as no model, so one
    // test below refuses all three. The model is not looked up for a busy chat.
    const auto chosen = runs && !runs->isBusy(chatId) ? model(chatId) : std::nullopt;
    if (!chosen) {
        if (done) done(false);
        return false;
    }
    // The folder is chosen in steps. A chat linked to a project at /p runs in /p even if its own
    // folder is /c; without the link it runs in /c, and with neither it gets the default folder.
    // If that is absent too, the run is started with no folder.
    auto folder = projectFolder(chatId);
    if (!folder)
        for (const auto& chat : chats_.allChats())
            if (chat.id == chatId) {
                folder = chat.workingDirectory;
                break;
            }
    if (!folder && environment_.defaultRoot) folder = environment_.defaultRoot();
    // Without a listener the plain call is enough. The reporting call takes over `done`, so `done`
    // must not be called here as well.
    if (!done) return runs->submitText(chatId, text, *chosen, folder, seedTodos);
    return runs->submitTextReporting(chatId, text, *chosen, folder, seedTodos, std::move(done));
}

std::optional<std::string> WorkspaceModel::projectFolder(const std::string& chatId) const
{
    const auto store = environment_.chats.runtime.lock();
    if (!store) return std::nullopt;
    const DesktopAgent::AccountScope scope{environment_.context.uid, environment_.context.tenant.tenant, "production"};
    // Two layers are tested: whether the read succeeded, and whether it found a project. A failed
    // read thus counts as no project, and submit goes on to the chat's own folder.
    if (const auto project = DesktopAgent::LocalProjects(store).projectForChat(chatId, scope); project && *project)
        return (*project)->primaryFolder;
    return std::nullopt;
}

std::optional<std::string> WorkspaceModel::chatTitle(const std::string& chatId) const
{
    // Cloud chats are searched first, so an id present in both lists gives the cloud title.
    for (const auto* list : {&chats_.cloudChats(), &chats_.offlineChats()})
        for (const auto& chat : *list)
            if (chat.id == chatId) return chat.titel;
    return std::nullopt;
}

void WorkspaceModel::setInterfaceMode(std::string mode)
{
    if (mode == environment_.interfaceMode) return;
    environment_.interfaceMode = std::move(mode);
    Q_EMIT navigationChanged();
}

std::vector<NavigationEntry> WorkspaceModel::baseNavigationEntries() const
{
    using Kind = Destination::Kind;
    const auto roles = environment_.context.roles();
    const bool school = environment_.edition == DesktopBrand::school;
    std::vector<NavigationEntry> entries;
    entries.push_back({{Kind::transcription, {}}, "SHARED.NAVIGATION.TRANSCRIPTIE", "waveform", 0});
    // Only the exact word "basic" hides the assistants; any other mode, also an unknown one, shows
    // them.
    if (environment_.interfaceMode != "basic")
        entries.push_back({{Kind::assistants, {}}, "SHARED.NAVIGATION.ASSISTENTEN", "sparkles.rectangle.stack", 0});
    entries.push_back({{Kind::files, {}}, "SHARED.NAVIGATION.BESTANDSBEHEER", "doc.on.doc", 0});
    // refreshTaskBadge asks nothing while offline, so the count held by the badge may be old; the
    // entry shows 0 until the workspace is online again.
    entries.push_back({{Kind::knowledge, {}}, "SHARED.NAVIGATION.KENNISBANK", "books.vertical", offlineMode_ ? 0 : taskBadge_->count()});
    // Needs both the role and isDocent(). The group chats below depend on another role and are
    // tested separately, so an account with both roles gets both entries.
    if (school && contains(roles, "medewerker") && environment_.context.isDocent())
        entries.push_back({{Kind::groups, {}}, "SHARED.NAVIGATION.GROEPEN", "person.3", 0});
    if (school && contains(roles, "leerling"))
        entries.push_back({{Kind::groupChats, {}}, "GROUP_CHAT.PANEL_TITLE", "bubble.left.and.bubble.right", 0});
    const bool administers = contains(roles, "admin") || contains(roles, "badmin") || contains(roles, "super");
    if (administers) entries.push_back({{Kind::admin, {}}, "SHARED.NAVIGATION.ADMIN", "gearshape.2", 0});
    // The value has three states: none before a check has answered, then true or false. Comparing
    // with true hides the entry for none as well as for false.
    if (supportAllowed_ == true) entries.push_back({{Kind::support, {}}, "SHARED.NAVIGATION.SUPPORT", "lifepreserver", 0});
    return entries;
}

std::vector<NavigationEntry> WorkspaceModel::navigationEntries() const
{
    using Kind = Destination::Kind;
    using Feature = ClosedModeAccess::Feature;
    auto entries = baseNavigationEntries();
    // Works on a copy, so the base entries stay as they are. True means remove, hence the
    // negations. Only three places depend on a closed-mode feature here, and a new one that does
    // needs its own case, or it passes through the default.
    std::erase_if(entries, [&](const NavigationEntry& entry) {
        switch (entry.destination.kind) {
        case Kind::transcription: return !closedMode_->isAllowed(Feature::transcription);
        case Kind::assistants: return !closedMode_->isAllowed(Feature::assistants);
        case Kind::files: return !closedMode_->isAllowed(Feature::fileUpload);
        default: return false;
        }
    });
    return entries;
}

std::vector<ChatGroup> WorkspaceModel::chatGroups()
{
    const auto defaultRoot = environment_.defaultRoot ? environment_.defaultRoot() : std::nullopt;
    return ChatGroup::build(chats_.allChats(), projects_, defaultRoot, hiddenGroups_, environment_.resolveFolder);
}

void WorkspaceModel::hideGroup(const ChatGroup& group)
{
    // Starting from the distant past lets a group without chats work: the maximum below is then
    // simply the current time.
    auto latest = ChatSummary::distantPast();
    for (const auto& chat : group.chats) latest = std::max(latest, chat.lastModified);
    // The mark is never older than the group's newest chat. At time 100, a newest chat of 80 gives
    // 100, but one dated 120 by a clock running ahead gives 120. Hiding a group again moves its
    // mark forward instead of adding a second one.
    hiddenGroups_.insert_or_assign(group.id, std::max(latest, environment_.clock->wallNow()));
    if (environment_.defaults) {
        JSONValue::Object stored;
        // The whole map is written each time, as plain numbers, because storedHiddenGroups rejects
        // the lot if one value is anything else.
        for (const auto& [id, since] : hiddenGroups_) stored.insertOrAssign(id, JSONValue(secondsSince1970(since)));
        (void)environment_.defaults->set(hiddenGroupsKey, JSONValue(std::move(stored)));
    }
    Q_EMIT groupsChanged();
}

void WorkspaceModel::reloadProjects()
{
    auto loaded = environment_.loadProjects ? environment_.loadProjects() : std::vector<DesktopAgent::DesktopProject>{};
    const bool changed = loaded != projects_;
    // Replaced before any signal goes out, so a listener to placeChanged that asks folder or
    // placeTitle already gets the new projects.
    projects_ = std::move(loaded);
    // A new chat may not work in a project that is gone.
    if (place_.kind == ChatPlace::Kind::project &&
        std::ranges::none_of(projects_, [&](const DesktopAgent::DesktopProject& project) { return project.id == place_.value; }))
        setPlace(ChatPlace::defaultFolder());
    // The place is checked above even when the list is equal, since setPlace accepts a project
    // without looking it up.
    if (!changed) return;
    Q_EMIT projectsChanged();
    Q_EMIT groupsChanged();
}

void WorkspaceModel::defaultRootChanged()
{
    // Nothing is stored: chatGroups asks for the default folder on each read, so the signal alone
    // brings the list up to date.
    Q_EMIT groupsChanged();
}

std::string WorkspaceModel::webAppURL() const
{
    // The cast carries the number over unchecked, so both enumerations must give an edition the
    // same number.
    return NativeBrand(static_cast<NativeBrand::Case>(environment_.edition.value())).webAppURL();
}

void WorkspaceModel::refreshTaskBadge()
{
    if (!offlineMode_) taskBadge_->refresh();
}

void WorkspaceModel::setOfflineMode(bool offline)
{
    const bool changed = offline != offlineMode_;
    offlineMode_ = offline;
    if (changed) Q_EMIT offlineModeChanged();
    // This and the steps below run for an equal value too. Listeners to offlineModeChanged have
    // been called by now, before the chat list is told of the new mode.
    if (environment_.defaults) (void)environment_.defaults->set(offlineKey(), JSONValue(offline));
    chats_.startListening(offline, ChatListStore::sidebarLimit);
    // The knowledge entry's badge depends on the offline mode, so the entries must be read again.
    Q_EMIT navigationChanged();
}

void WorkspaceModel::setPlace(ChatPlace place)
{
    if (place == place_) return;
    place_ = std::move(place);
    Q_EMIT placeChanged();
}

void WorkspaceModel::setCloudProject(std::optional<Project> project)
{
    if (project == cloudProject_) return;
    cloudProject_ = std::move(project);
    Q_EMIT cloudProjectChanged();
}

std::string WorkspaceModel::inspectorKey(const std::string& chatId) const
{
    // For project "p", account "u", tenant "t" and chat "c" this gives
    // "desktop-panel-v1:p|production|u|t|c". Reading and writing both build the key here, so they
    // cannot disagree.
    return "desktop-panel-v1:" + environment_.projectID + "|production|" + environment_.context.uid + "|" +
           environment_.context.tenant.tenant + "|" + chatId;
}

InspectorState WorkspaceModel::inspector(const std::string& chatId) const
{
    // Memory comes first, so a state set by showInMemory wins over the stored choice for as long
    // as this model lives.
    if (const auto found = inspector_.find(chatId); found != inspector_.end()) return found->second;
    // A stored value of the wrong shape is passed over, not repaired: the next choice replaces it.
    const auto stored = environment_.defaults ? environment_.defaults->value(inspectorKey(chatId)) : std::nullopt;
    const auto* object = stored ? stored->objectValue() : nullptr;
    if (!object) return {};
    const auto* panel = object->find("panel");
    const auto* open = object->find("open");
    const auto* raw = panel ? panel->stringValue() : nullptr;
    const auto decoded = raw ? inspectorPanel(*raw) : std::nullopt;
    const auto shown = open ? open->boolValue() : std::nullopt;
    // Both parts must be usable: a stored object with panel "files" but no "open" gives the
    // changes panel closed, not the files panel.
    if (!decoded || !shown) return {};
    return {*decoded, *shown};
}

void WorkspaceModel::setInspector(InspectorState state, const std::string& chatId)
{
    // An equal state is not passed over, because showInMemory may hold it in memory only and it
    // still has to be stored. Memory is updated before the signal, so a listener that asks
    // inspector() gets the new state.
    inspector_.insert_or_assign(chatId, state);
    Q_EMIT inspectorChanged(chatId);
    if (!environment_.defaults) return;
    JSONValue::Object stored;
    stored.insertOrAssign("panel", JSONValue(std::string(rawValue(state.panel))));
    stored.insertOrAssign("open", JSONValue(state.open));
    (void)environment_.defaults->set(inspectorKey(chatId), JSONValue(std::move(stored)));
}

void WorkspaceModel::showInMemory(InspectorState state, const std::string& chatId)
{
    inspector_.insert_or_assign(chatId, state);
    Q_EMIT inspectorChanged(chatId);
}

void WorkspaceModel::showBrowserPanel()
{
    // A destination can be of the chat kind and still carry no identifier, so both are tested
    // before the value is used below.
    if (destination_.kind != Destination::Kind::chat || !destination_.value) return;
    showInMemory({InspectorPanel::browser, true}, *destination_.value);
}

std::optional<std::string> WorkspaceModel::shownFile(const std::string& chatId) const
{
    const auto found = shownFile_.find(chatId);
    if (found == shownFile_.end()) return std::nullopt;
    return found->second;
}

void WorkspaceModel::setShownFile(const std::string& chatId, std::optional<std::string> path)
{
    // A chat without an entry reads as none, so clearing it again counts as no change and sends no
    // signal.
    if (shownFile(chatId) == path) return;
    if (path)
        shownFile_.insert_or_assign(chatId, std::move(*path));
    else
        shownFile_.erase(chatId);
    Q_EMIT shownFileChanged(chatId);
}

void WorkspaceModel::setCommandPolicy(DesktopAgent::CommandAdminPolicy policy)
{
    if (policy == commandPolicy_) return;
    commandPolicy_ = std::move(policy);
    Q_EMIT commandPolicyChanged();
}

void WorkspaceModel::installAgentTools()
{
    const auto* runtime = environment_.runtime;
    if (!runtime) return;
    // The toolbox arrives through setCollaborators, so that call has to come first for the tools
    // to be installed. The command stopper below does not depend on it.
    if (auto* tools = toolbox())
        runtime->installRuntimeTools(*tools, std::make_shared<const ToolsIntegrations::WebSearchSession>(),
                                     environment_.git);
    if (!runtime->commands()) return;
    // Captures the command manager and the account but not the workspace. The chat is taken from
    // each command when it is stopped, so one stopper serves the commands of different chats.
    commandStopper_ = [commands = runtime->commands(),
                       account = DesktopAgent::AccountScope{environment_.context.uid, environment_.context.tenant.tenant, "production"}](
                          const DesktopAgent::DesktopCommand& command) { commands->stop(command.id, {account, command.chatId}); };
}

void WorkspaceModel::stopCommand(const DesktopAgent::DesktopCommand& command) const
{
    if (commandStopper_) commandStopper_(command);
}

std::optional<DesktopModel> WorkspaceModel::model(const std::optional<std::string>& chatId) const
{
    ModelChoice::Inputs inputs;
    // Pointers to the members spare copying the maps; they are used only during this call. The
    // allowed cloud models and the favourite are asked for anew each time, so a change in them
    // needs no update here.
    inputs.picks = &modelChoice_;
    inputs.stored = &chatModelIdentifiers_;
    inputs.offlineMode = offlineMode_;
    inputs.localModels = &localModels_;
    if (environment_.availableModels) inputs.available = environment_.availableModels();
    if (environment_.favouriteModel) inputs.favourite = environment_.favouriteModel();
    return ModelChoice::model(chatId, inputs);
}

void WorkspaceModel::setModelChoice(DesktopModel model, const std::optional<std::string>& chatId)
{
    // A choice made before a chat exists is kept under a fixed key in the same map, so a chat must
    // never have that key as its id.
    modelChoice_.insert_or_assign(chatId.value_or(std::string(ModelChoice::newChatKey)), std::move(model));
    Q_EMIT modelsChanged();
}

void WorkspaceModel::setChatModelIdentifier(const std::string& chatId, std::string identifier)
{
    const auto found = chatModelIdentifiers_.find(chatId);
    if (found != chatModelIdentifiers_.end() && found->second == identifier) return;
    chatModelIdentifiers_.insert_or_assign(chatId, std::move(identifier));
    Q_EMIT modelsChanged();
}

std::optional<std::string> WorkspaceModel::chatModelIdentifier(const std::string& chatId) const
{
    const auto found = chatModelIdentifiers_.find(chatId);
    if (found == chatModelIdentifiers_.end()) return std::nullopt;
    return found->second;
}

void WorkspaceModel::refreshLocalModels(std::function<void()> done)
{
    // Two calls get numbers 1 and 2. If 2 answers first it is applied, since 2 is the latest; when
    // 1 answers afterwards it no longer matches and its result is dropped.
    const auto check = ++localModelsCheck_;
    inBackground([client = environment_.ollama, guard = QPointer<WorkspaceModel>(this), check,
                  done = std::move(done)]() mutable {
        // Runs off the main thread and uses only the captured client, never the workspace. Without
        // a client it counts as not connected, which empties the list of local models.
        const bool connected = client && client->status().connected;
        std::vector<DesktopModel> models;
        // If the listing fails on a connected server, the list stays empty while the connection
        // still counts as present.
        if (connected)
            if (const auto listed = client->models())
                for (const auto& info : *listed)
                    models.push_back(ModelChoice::localModel(info));
        onMainThread(guard, [connected, models = std::move(models), check,
                             done = std::move(done)](WorkspaceModel& workspace) mutable {
            // Checks run side by side: one begun before a newer one may answer last, with what the
            // server had before, and must not undo the newer answer.
            const bool latest = check == workspace.localModelsCheck_;
            if (latest && (connected != workspace.ollamaConnected_ || models != workspace.localModels_)) {
                workspace.ollamaConnected_ = connected;
                workspace.localModels_ = std::move(models);
                Q_EMIT workspace.modelsChanged();
            }
            // Also called for an outdated or unchanged answer, so a caller waiting for its own
            // check is not left hanging.
            if (done) done();
        });
    });
}

void WorkspaceModel::setOfflineModeAllowed(bool allowed)
{
    if (allowed != offlineModeAllowed_) {
        // Stored before offline mode is switched off below, so listeners to that change already
        // read the new permission.
        offlineModeAllowed_ = allowed;
        Q_EMIT offlineModeAllowedChanged();
    }
    // A policy without consent ends offline work, also one that was on from an earlier start.
    if (!allowed && offlineMode_) setOfflineMode(false);
}

void WorkspaceModel::setPendingGroupSelection(bool pending)
{
    if (pending == pendingGroupSelection_) return;
    pendingGroupSelection_ = pending;
    Q_EMIT pendingGroupSelectionChanged();
}

void WorkspaceModel::setShowsCommandPalette(bool shown) { setFlag(*this, showsCommandPalette_, shown); }
void WorkspaceModel::setShowsShortcuts(bool shown) { setFlag(*this, showsShortcuts_, shown); }
void WorkspaceModel::setShowsLogbook(bool shown) { setFlag(*this, showsLogbook_, shown); }

void WorkspaceModel::setN8nIntake(std::optional<AssistantItem> item)
{
    // Items are compared by record identifier alone. The same record with other fields is no
    // change: the item already held stays and the sheet on show is not disturbed.
    const auto key = [](const std::optional<AssistantItem>& i) { return i ? std::optional(i->recordID) : std::nullopt; };
    if (key(n8nIntake_) == key(item)) return;
    n8nIntake_ = std::move(item);
    Q_EMIT sheetsChanged();
}

void WorkspaceModel::setNotice(std::optional<std::string> notice)
{
    if (notice == notice_) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
}

void WorkspaceModel::setDeniedTools(std::set<std::string> tools)
{
    if (tools == deniedTools_) return;
    deniedTools_ = std::move(tools);
    Q_EMIT navigationChanged();
}

void WorkspaceModel::setSupportAllowed(std::optional<bool> allowed)
{
    // None and false are different values here, so a first check that answers false does signal,
    // although the support entry is hidden in both cases.
    if (allowed == supportAllowed_) return;
    supportAllowed_ = allowed;
    Q_EMIT navigationChanged();
}

void WorkspaceModel::setPendingCommand(std::optional<WorkspaceCommand> command)
{
    // An equal command is dropped, so whoever carries one out must clear it; otherwise the same
    // menu choice made again would send no signal.
    if (command == pendingCommand_) return;
    pendingCommand_ = command;
    Q_EMIT pendingCommandChanged();
}

void WorkspaceModel::refreshSupportAllowed(std::function<void(bool answered)> done)
{
    inBackground([functions = environment_.chats.functions, tenant = environment_.context.tenant.tenant,
                  guard = QPointer<WorkspaceModel>(this), done = std::move(done)]() mutable {
        // Starts as a failure, so without a functions client the rest treats it like a call that
        // did not get through.
        std::expected<DesktopCore::AnyValue, CloudBackend::BackendError> reply = std::unexpected(CloudBackend::BackendError{});
        if (functions)
            reply = BackendCallable(functions, "checkClosedModeRestrictions").call(DesktopCore::AnyValue::map({{"locale", DesktopCore::AnyValue(tenant)}}));
        const bool answered = reply.has_value();
        // A failed call and a refusal both become false. They differ only in what `done` hears,
        // which lets a caller decide whether to try again.
        const bool allowed = answered && WorkspaceAccess::decodeSupportAllowed(*reply);
        onMainThread(guard, [answered, allowed, done = std::move(done)](WorkspaceModel& workspace) {
            // Stored before `done` runs, so the callback can already read supportAllowed().
            workspace.setSupportAllowed(allowed);
            if (done) done(answered);
        });
    });
}

void WorkspaceModel::refreshSupportAllowedWithRetry()
{
    if (access_) access_->watchSupportAccess();
}

void WorkspaceModel::loadCommandPolicy()
{
    if (access_) access_->loadCommandPolicy();
}

void WorkspaceModel::refreshVoiceAccess()
{
    if (auto* controller = voice()) controller->refreshAccess(false);
}

void WorkspaceModel::refreshAccessPolicies()
{
    if (access_) access_->refreshAccessPolicies();
}

void WorkspaceModel::setPendingGoalText(std::optional<std::string> text)
{
    if (text == pendingGoalText_) return;
    pendingGoalText_ = std::move(text);
    Q_EMIT pendingGoalTextChanged();
}

std::optional<ChatMessage> WorkspaceModel::lastMessage(const std::string& chatId) const
{
    const auto found = lastMessage_.find(chatId);
    if (found == lastMessage_.end()) return std::nullopt;
    return found->second;
}

void WorkspaceModel::setLastMessage(const std::string& chatId, std::optional<ChatMessage> message)
{
    const auto found = lastMessage_.find(chatId);
    if (!message) {
        // Removing a message that was never there is no change, so the signal at the end is
        // skipped.
        if (found == lastMessage_.end()) return;
        lastMessage_.erase(found);
    } else {
        if (found != lastMessage_.end() && found->second == *message) return;
        lastMessage_.insert_or_assign(chatId, std::move(*message));
    }
    Q_EMIT lastMessageChanged(chatId);
}

} // namespace Korvane
