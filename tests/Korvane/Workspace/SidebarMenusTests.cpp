/*
 * Drives the sidebar's menus, offline switch, school names, local chats, welcome, folder commands
 * and logbook, and compares the state they leave in the workspace. Most tests make a workspace
 * with the inherited workspace() helper, with or without a runtime host from runtime(), change one
 * condition per row and put the row's name in the failure message. Database data is written to an
 * embedded engine first and then arrives through the event loop, so those tests wait with
 * processEventsUntil() before they look. Defaults and stores outlive a single workspace within a
 * test, so rows that share an account have to undo what they stored.
 */
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/LogbookModel.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/SchoolNames.h"
#include "Korvane/Workspace/OfflineModeToggle.h"
#include "Korvane/Workspace/SidebarMenus.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"
#include "Korvane/Workspace/WorkspaceFolders.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "AgentToolbox/AgentToolbox.h"
#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include <QSignalSpy>
#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Entry = SidebarMenus::HelpEntry;
using Testing::WorkspaceCommandsFixture;

class SidebarMenusTest : public WorkspaceCommandsFixture {
protected:
    // The flag picks both the secret store and the directory, so a sealed and an open host can
    // exist side by side in one test. Two hosts made with the same flag would share a directory.
    std::unique_ptr<RuntimeHost> runtime(bool sealed)
    {
        RuntimeHost::Options options;
        // Without a secret store there is no data key: the store is kept in memory, unsealed.
        if (sealed) options.secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
        options.keychainService = "test.korvane.sidebar";
        options.dataDirectory = folder.path() / (sealed ? "sealed" : "open");
        options.clock = clock;
        // A fixed environment, together with not reading the login shell's path, keeps the host
        // independent of the machine's shell setup.
        options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        options.readLoginShellPath = false;
        return std::make_unique<RuntimeHost>(std::move(options));
    }
};

// Checks the entries in order, then what choosing one does: a panel, an address handed to the
// opener, or a destination in the workspace.
TEST_F(SidebarMenusTest, HelpMenuFollowsInterfaceModeAndSupport)
{
    struct Case {
        const char* mode;
        std::optional<bool> support;
        std::vector<Entry> expected;
    };
    // An unknown support permission gives the same list as a refused one, and the divider is there
    // even with nothing after it. The logbook is left out in basic mode.
    const std::vector<Case> cases{
        {"advanced", std::nullopt, {Entry::news, Entry::manual, Entry::logbook, Entry::shortcuts, Entry::divider}},
        {"advanced", false, {Entry::news, Entry::manual, Entry::logbook, Entry::shortcuts, Entry::divider}},
        {"basic", true, {Entry::news, Entry::manual, Entry::shortcuts, Entry::divider, Entry::support}},
    };
    for (const auto& item : cases) {
        auto model = workspace("t1", "velmora-app", nullptr, item.mode);
        model->setSupportAllowed(item.support);
        EXPECT_EQ(SidebarMenus::helpEntries(*model), item.expected) << item.mode;
    }

    auto model = workspace();
    std::vector<std::string> opened;
    // Records the address instead of opening it, so the test can count what would have been
    // opened.
    const auto open = [&opened](const std::string& address) { opened.push_back(address); };
    SidebarMenus::chooseHelp(Entry::logbook, *model, std::nullopt, open);
    SidebarMenus::chooseHelp(Entry::shortcuts, *model, std::nullopt, open);
    EXPECT_TRUE(model->showsLogbook());
    EXPECT_TRUE(model->showsShortcuts());
    // The manual without an address is chosen first and with one second; a single recorded address
    // shows that the first choice did nothing.
    SidebarMenus::chooseHelp(Entry::manual, *model, std::nullopt, open);
    SidebarMenus::chooseHelp(Entry::manual, *model, "https://hulp.example/docs/intro", open);
    EXPECT_EQ(opened, std::vector<std::string>{"https://hulp.example/docs/intro"}) << "no address, nothing opens";
    SidebarMenus::chooseHelp(Entry::support, *model, std::nullopt, open);
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::support, {}}));
}

// The switch reports whether it is on, whether it can be used and a help text that gives the
// reason. A volatile store blocks turning on even when the policy allows it.
TEST_F(SidebarMenusTest, OfflineSwitchNeedsASealedStoreAndConsentToTurnOn)
{
    const auto sealed = runtime(true);
    const auto open = runtime(false);
    // Confirms that the two hosts really differ, since the rows below rest on that.
    ASSERT_FALSE(sealed->isVolatile());
    ASSERT_TRUE(open->isVolatile());
    const auto notEncrypted = l10n->text("OFFLINE_MODE.NOT_ENCRYPTED");
    const auto notAllowed = l10n->text("OFFLINE_MODE.NOT_ALLOWED");
    const auto hint = l10n->text("NATIVE.OFFLINE_TOGGLE_HINT");
    struct Case {
        const char* name;
        RuntimeHost* host;
        bool allowed;
        bool on;
        bool enabled;
        std::string help;
    };
    // In the third row the switch is on without permission: it stays enabled so that the user can
    // still turn it off, while the help text already says that it is not allowed.
    const std::vector<Case> cases{
        {"volatile, allowed", open.get(), true, false, false, notEncrypted},
        {"sealed, not allowed", sealed.get(), false, false, false, notAllowed},
        {"on, no longer allowed", sealed.get(), false, true, true, notAllowed},
        {"sealed and allowed", sealed.get(), true, false, true, hint},
    };
    for (const auto& item : cases) {
        auto model = workspace("t1", "velmora-app", item.host);
        // The permission has to be set before the switch. An explicit refusal turns offline mode
        // off, as the end of this test shows, so the reverse order would undo the third row's
        // "on".
        model->setOfflineModeAllowed(item.allowed);
        if (item.on) model->setOfflineMode(true);
        const auto state = OfflineModeToggle::state(*model, *l10n);
        EXPECT_EQ(state.on, item.on) << item.name;
        EXPECT_EQ(state.enabled, item.enabled) << item.name;
        EXPECT_EQ(state.help, item.help) << item.name;
        // The switch is stored per user and tenant, and each row uses the same account, so a
        // switch left on would carry over into the next row.
        model->setOfflineMode(false);
    }

    // Started offline with no stored permission: offline stays on until a fetched policy says no.
    {
        auto model = workspace("t9", "velmora-app", sealed.get());
        model->setOfflineMode(true);
    }
    // The first workspace is gone by now; this one takes its offline state from the stored switch
    // alone. No other part of the test uses tenant "t9", so no permission is stored for it.
    auto restarted = workspace("t9", "velmora-app", sealed.get());
    EXPECT_TRUE(restarted->offlineMode());
    EXPECT_FALSE(restarted->offlineModeAllowed());
    // A permission that is merely absent leaves offline mode on, but an explicit refusal ends it
    // at once and clears the stored switch too.
    restarted->setOfflineModeAllowed(false);
    EXPECT_FALSE(restarted->offlineMode());
    EXPECT_FALSE(defaults->boolean("velmora.offlineMode.u1.t9")) << "the stored switch follows";

    // The stored permission of the account is read when the window is made.
    sealed->setOfflineSessionStore(sealed->store());
    sealed->storeOfflineSession("u1", "t1", "production", true, {});
    // The permission was stored for "t1" alone, so the same user in "t2" does not get it.
    EXPECT_TRUE(workspace("t1", "velmora-app", sealed.get())->offlineModeAllowed());
    EXPECT_FALSE(workspace("t2", "velmora-app", sealed.get())->offlineModeAllowed());
}

// The title is the display name, or the translated word for a profile when the context has no
// name.
TEST_F(SidebarMenusTest, ProfileTitleAndGroupSelection)
{
    auto model = workspace();
    EXPECT_EQ(SidebarMenus::profileTitle(model->context(), *l10n), "Profile");
    SignedInContext named;
    named.displayName = "Dirk Docent";
    EXPECT_EQ(SidebarMenus::profileTitle(named, *l10n), "Dirk Docent");
    EXPECT_FALSE(SidebarMenus::showsGroupSelection(*model));
    // Marks the selection as pending and also moves to the groups page; both are needed for the
    // page to open in its selecting state.
    SidebarMenus::selectGroups(*model);
    EXPECT_TRUE(model->pendingGroupSelection());
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::groups, {}}));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the version number open.
    EXPECT_EQ(SidebarMenus::versionText(*l10n).rfind("Version ", 0), 0u);
}

// A name comes from "naam", else from "titel", else the id itself stands in. Whatever the outcome,
// the id gets an entry.
TEST_F(SidebarMenusTest, SchoolNamesAreReadOnceEachAndOnlyForSafeIds)
{
    auto opened = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(opened);
    auto local = *opened;
    // Picks the engine's database by name, with the default one when no name is given.
    const auto databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    auto school = databases("t1");
    ASSERT_TRUE(school->document("scholen/s1").set({{"naam", AnyValue("Het Lyceum")}, {"titel", AnyValue("HL")}}));
    ASSERT_TRUE(school->document("scholen/s2").set({{"titel", AnyValue("De Brug")}}));
    // A "naam" that is not text counts as no name, so this school is shown by its id.
    ASSERT_TRUE(school->document("scholen/s3").set({{"naam", AnyValue(3)}}));
    // A path-like id must not reach another document.
    ASSERT_TRUE(school->document("scholen/s1/klassen/x").set({{"naam", AnyValue("elsewhere")}}));

    SchoolNames names(databases, "t1");
    // With a single school the map stays empty, so this call leaves nothing behind that could
    // disturb the count awaited below.
    names.load({"only"});
    EXPECT_TRUE(names.names().empty()) << "one school: nothing is read";
    const std::vector<std::string> ids{"s1", "s2", "s3", "missing", "s1/klassen/x"};
    names.load(ids);
    // Missing, unusable and refused ids get an entry as well, so a map as large as the list means
    // that loading has finished.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return names.names().size() == ids.size(); }));
    EXPECT_EQ(names.name("s1"), "Het Lyceum");
    EXPECT_EQ(names.name("s2"), "De Brug");
    EXPECT_EQ(names.name("s3"), "s3");
    EXPECT_EQ(names.name("missing"), "missing");
    // A document with a usable name does exist at this path, so getting the id back shows that it
    // was not read.
    EXPECT_EQ(names.name("s1/klassen/x"), "s1/klassen/x");

    // The rows fix the edges: the empty id fails, 128 characters pass and 129 do not, and a slash,
    // dots or an accented letter make an id unsafe.
    const std::vector<std::pair<std::string, bool>> safe{{"abc_DEF-123", true}, {"", false}, {"a/b", false}, {"..", false},
                                                         {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
                                                         {"école", false}};
    for (const auto& [id, expected] : safe) EXPECT_EQ(SchoolNames::isSafeId(id), expected) << id;
}

// Chats are written straight to the host's store and read back through a workspace model that was
// given the same store.
TEST_F(SidebarMenusTest, LocalChatsComeFromTheAccountsStore)
{
    const auto host = runtime(true);
    const DesktopAgent::OfflineChats local(host->store());
    const DesktopAgent::AccountScope mine{"u1", "t1", "production"};
    // Saved before the newer chat, so the expected order has to come from "updatedAt" (2,000,000
    // before 1,000,000) and not from the order of saving.
    ASSERT_TRUE(local.saveLocalChat(mine, "offline-a", {{"titel", AnyValue("Eerste")}, {"updatedAt", AnyValue(1'000'000LL)}}));
    ASSERT_TRUE(local.saveLocalChat(mine, "offline-b", {{"titel", AnyValue("Tweede")}, {"updatedAt", AnyValue(2'000'000LL)}}));
    // Same user, other tenant: it must stay out of the list, because a chat belongs to the whole
    // account scope.
    ASSERT_TRUE(local.saveLocalChat({"u1", "t2", "production"}, "offline-c", {{"titel", AnyValue("Elders")}}));

    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.chats = {"u1", "t1", {}, host->store(), {}, {}};
    environment.clock = clock;
    // Made after the chats were saved; the list is already filled without a call to
    // reloadOfflineChats().
    WorkspaceModel model(std::move(environment));
    std::vector<std::string> titles;
    for (const auto& chat : model.chats().offlineChats()) {
        titles.push_back(chat.titel);
        EXPECT_TRUE(chat.offline);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Tweede", "Eerste"})) << "this account's chats, newest first";

    // The delete goes to the store behind the model's back, so the model has to be told to read
    // again.
    ASSERT_TRUE(local.deleteLocalChat(mine, "offline-b", {}));
    model.reloadOfflineChats();
    ASSERT_EQ(model.chats().offlineChats().size(), 1u);
    EXPECT_EQ(model.chats().offlineChats().front().id, "offline-a");
}

// A new workspace points the runtime at its account, so its folders, commands and tool servers
// are the signed-in user's from the start, and its agent tools (the runtime's tool families in the
// window's toolbox) stop commands through that runtime; without a runtime nothing is activated,
// appended or installed.
TEST_F(SidebarMenusTest, CreatingAWorkspaceActivatesTheRuntimesAccountAndItsCommandStopper)
{
    const auto host = runtime(false);
    // Starts from a foreign account, so the account found later can only have been set by making
    // the workspace.
    host->switchAccount({"someone-else", "t0", "production"});
    struct Case {
        const char* name;
        RuntimeHost* host;
        std::string tenant;
    };
    // The first two rows share one host: the second shows that a new workspace replaces the
    // account the first one activated.
    for (const auto& item : std::vector<Case>{{"first tenant", host.get(), "t1"}, {"another tenant", host.get(), "t2"}, {"no runtime", nullptr, "t1"}}) {
        auto model = workspace(item.tenant, "velmora-app", item.host);
        if (item.host) {
            EXPECT_EQ(item.host->account(), (DesktopAgent::AccountScope{"u1", item.tenant, "production"})) << item.name;
        }
        AgentToolbox::Toolbox toolbox;
        WorkspaceModel::Collaborators collaborators;
        // The toolbox must be known before installAgentTools() runs, since that is where the tools
        // are put.
        collaborators.toolbox = &toolbox;
        model->setCollaborators(collaborators);
        model->installAgentTools();
        EXPECT_EQ(static_cast<bool>(model->commandStopper()), item.host != nullptr) << item.name;
        DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{
            .scope = {{"u1", item.tenant, "production"}, "c1"},
            .workspace = std::make_shared<const DesktopAgent::Workspace>(folder.path().string())});
        AgentToolbox::ToolSelection selection;
        selection.hasWorkspace = true;
        const auto tools = toolbox.tools(context, selection);
        // "read_file" stands for the runtime's tools: it is offered when there is a host and
        // absent when there is none.
        EXPECT_EQ(std::ranges::any_of(tools, [](const auto& tool) { return tool->definition().name == "read_file"; }),
                  item.host != nullptr)
            << item.name;
    }
}

// First the marker files alone, then the whole decision, which also looks at the stored setting.
TEST_F(SidebarMenusTest, TheWelcomeIsDueOnlyWithoutMarkerSettingOrWorkFolder)
{
    const auto home = folder.path() / "share";
    const auto edition = home / "velmora-desktop" / "desktop-onboarding.json";
    const auto shared = home / "velmora" / "desktop-onboarding.json";
    struct Case {
        const char* name;
        std::optional<std::string> editionMarker;
        std::optional<std::string> sharedMarker;
        bool found;
    };
    // The edition's marker is looked at first, and the shared one can still answer when the first
    // says false. Only a JSON object whose "completed" is a real Boolean true counts. The marker
    // text is 19 characters long, so 4096 - 19 = 4077 spaces fill it exactly to the limit and 4078
    // go one over; trailing spaces are valid JSON, so size alone separates those two rows.
    const std::vector<Case> cases{
        {"no marker", std::nullopt, std::nullopt, false},
        {"edition's marker", R"({"completed": true})", std::nullopt, true},
        {"false, then the shared one", R"({"completed": false})", R"({"completed": true})", true},
        {"not a Boolean", R"({"completed": "true"})", std::nullopt, false},
        {"not an object", "[true]", std::nullopt, false},
        {"not JSON", "completed", std::nullopt, false},
        {"exactly the limit", R"({"completed": true})" + std::string(4096 - 19, ' '), std::nullopt, true},
        {"over the limit", R"({"completed": true})" + std::string(4097 - 19, ' '), std::nullopt, false},
    };
    for (const auto& item : cases) {
        // Clears both locations, so a marker from an earlier row cannot answer for this one.
        std::filesystem::remove_all(home);
        if (item.editionMarker) KorvaneTests::writeFile(edition, *item.editionMarker);
        if (item.sharedMarker) KorvaneTests::writeFile(shared, *item.sharedMarker);
        EXPECT_EQ(Onboarding::completedMarkerFound(home, DesktopBrand::school), item.found) << item.name;
    }
    // A link is not followed, even to a good marker.
    std::filesystem::remove_all(home);
    // The target holds a good marker, so the refusal below is due to the link and not to the
    // content.
    KorvaneTests::writeFile(folder.path() / "elsewhere.json", R"({"completed": true})");
    std::filesystem::create_directories(edition.parent_path());
    std::filesystem::create_symlink(folder.path() / "elsewhere.json", edition);
    EXPECT_FALSE(Onboarding::completedMarkerFound(home, DesktopBrand::school));
    EXPECT_FALSE(Onboarding::completedMarkerFound(std::nullopt, DesktopBrand::school));

    auto model = workspace();
    EXPECT_TRUE(Onboarding::shouldShow(*model, *defaults, home, DesktopBrand::school));
    // The refused link still sits in the edition's place, so the answer now comes from the shared
    // marker.
    KorvaneTests::writeFile(shared, R"({"completed": true})");
    EXPECT_FALSE(Onboarding::shouldShow(*model, *defaults, home, DesktopBrand::school));
    EXPECT_TRUE(defaults->boolean(Onboarding::completedKey)) << "the marker is read once, then the setting answers";
    // With all marker files gone, only the setting stored by the previous call can keep the
    // welcome away.
    std::filesystem::remove_all(home);
    EXPECT_FALSE(Onboarding::shouldShow(*model, *defaults, home, DesktopBrand::school));
}

// One workspace passes through cancelling, refusal and approval in turn; each step relies on the
// place and account the one before it left.
TEST_F(SidebarMenusTest, FolderCommandsApproveTheChosenFolderOrSayWhyNot)
{
    const auto host = runtime(true);
    std::filesystem::create_directories(folder.path() / "work" / "site");
    // Paths are compared as text below, so links in the folder's own path are resolved first.
    const auto site = std::filesystem::canonical(folder.path() / "work" / "site").string();
    const auto choose = [](std::optional<std::filesystem::path> answer, std::vector<std::optional<std::string>>* starts = nullptr) {
        return [answer, starts](const std::optional<std::string>& start) {
            if (starts) starts->push_back(start);
            return answer;
        };
    };
    auto model = workspace("t1", "velmora-app", host.get());
    // A place that no command here would set itself, so it shows whether a failed choice left the
    // place alone.
    model->setPlace(ChatPlace::folder("/before"));

    // Cancelled: nothing changes, nothing is said.
    WorkspaceFolders::chooseWorkspaceFolder(*model, *host, choose(std::nullopt), *l10n);
    EXPECT_EQ(model->notice(), std::nullopt);
    // No account (the workspace made activates one; a sign-out clears it): the approval is
    // refused; the fixed text, the place kept.
    host->clearAccount();
    WorkspaceFolders::chooseWorkspaceFolder(*model, *host, choose(site), *l10n);
    EXPECT_EQ(model->notice(), l10n->text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR"));
    EXPECT_EQ(model->place(), ChatPlace::folder("/before"));

    // Restores the account, without which the same choice was just refused.
    host->switchAccount({"u1", "t1", "production"});
    std::vector<std::optional<std::string>> starts;
    WorkspaceFolders::chooseWorkspaceFolder(*model, *host, choose(site, &starts), *l10n);
    EXPECT_EQ(model->notice(), l10n->text("DESKTOP_COMMAND_PALETTE.WORKSPACE_SET", {{"folder", "site"}}));
    // The chosen folder is now the work folder, so the chat needs no place of its own and falls
    // back to the default one.
    EXPECT_EQ(model->place(), ChatPlace{});
    EXPECT_EQ(host->defaultRoot(), site);
    WorkspaceFolders::chooseWorkspaceFolder(*model, *host, choose(std::nullopt, &starts), *l10n);
    EXPECT_EQ(starts, (std::vector<std::optional<std::string>>{std::nullopt, site})) << "the chooser opens in the work folder";

    // A new chat in the folder that already is the work folder works in the default folder.
    model->setPlace(ChatPlace::folder("/before"));
    // Moves away from the start page, so that the return to it can be seen.
    model->setDestination({Destination::Kind::history, {}});
    WorkspaceFolders::newChatInFolder(*model, *host, choose(site), *l10n);
    EXPECT_EQ(model->place(), ChatPlace{});
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::start, {}}));
    std::filesystem::create_directories(folder.path() / "work" / "other");
    const auto other = std::filesystem::canonical(folder.path() / "work" / "other").string();
    // This folder is not the work folder, so the new chat keeps it as its own place.
    WorkspaceFolders::newChatInFolder(*model, *host, choose(other), *l10n);
    EXPECT_EQ(model->place(), ChatPlace::folder(other));
}

// An entry is listed when its creator, environment and schema match the context and it falls
// within the chosen hours.
TEST_F(SidebarMenusTest, TheLogbookListsTheUsersOwnRecentEntriesNewestFirst)
{
    auto opened = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(opened);
    auto local = *opened;
    const auto databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Taken once from the clock that the model also uses, so the ages below are exact.
    const auto now = clock->wallNow();
    // Writes one log document whose defaults all match; a call that must be filtered out changes
    // just one of them.
    const auto entry = [&](const std::string& id, std::chrono::minutes ago, AnyValue::Map fields, std::string creator = "u1",
                           std::string env = "production", std::string schema = "logboeken") {
        fields.emplace("_fl_meta_", AnyValue::map({{"env", AnyValue(env)}, {"locale", AnyValue("t1")}, {"schema", AnyValue(schema)},
                                                   {"createdBy", AnyValue(creator)},
                                                   {"createdDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(now - ago))}}));
        ASSERT_TRUE(databases("t1")->document("logboeken/" + id).set(fields));
    };
    entry("old", std::chrono::minutes(30), {{"bericht", AnyValue("Samenvatting")}, {"functieNaam", AnyValue("tekstExtractieEnSamenvattingUitDocument")}});
    entry("new", std::chrono::minutes(5), {{"bericht", AnyValue("Antwoord")}, {"functieNaam", AnyValue("generateAIResponse")},
                                           {"error", AnyValue::map({{"code", AnyValue(429)}})}});
    entry("blank-error", std::chrono::minutes(10), {{"error", AnyValue("")}});
    // These three are the youngest at one minute old, so any that slipped through the filter would
    // come first in the list.
    entry("someone-else", std::chrono::minutes(1), {}, "u2");
    entry("staging", std::chrono::minutes(1), {}, "u1", "staging");
    entry("other-schema", std::chrono::minutes(1), {}, "u1", "production", "berichten");
    // 26 hours old: outside the window the model starts with, but within the 168 hours set later.
    entry("yesterday", std::chrono::minutes(26 * 60), {{"bericht", AnyValue("Gisteren")}});

    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "t1";
    LogbookModel model(databases, context, clock);
    model.reload();
    const auto ids = [&model] {
        std::vector<std::string> out;
        for (const auto& item : model.items()) out.push_back(item.id);
        return out;
    };
    // Seven entries were written; another user's, another environment's, another schema's and
    // yesterday's drop out, which leaves three.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.items().size() == 3; }));
    EXPECT_EQ(ids(), (std::vector<std::string>{"new", "blank-error", "old"}));
    const auto& newest = model.items().front();
    EXPECT_EQ(newest.error, std::optional<std::string>("{code: 429}")) << "an error of any type shows its text";
    EXPECT_EQ(model.items()[1].error, std::nullopt) << "an empty error is no error";
    // The symbol follows the function named in the entry: an AI response gets sparkles, a document
    // extraction the picture.
    EXPECT_EQ(LogbookModel::symbolName(newest), "sparkles");
    EXPECT_EQ(LogbookModel::symbolName(model.items()[2]), "photo.on.rectangle");
    EXPECT_EQ(newest.created, now - std::chrono::minutes(5));

    // 168 hours are seven days. Changing the window fetches the list again without a separate
    // reload().
    model.setHours(168);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.items().size() == 4; }));
    EXPECT_EQ(ids().back(), "yesterday");
    // A new entry reaches the open list.
    entry("latest", std::chrono::minutes(0), {{"bericht", AnyValue("Nu")}});
    // No reload() is called here: the model keeps listening to the database after its first load.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.items().size() == 5; }));
    EXPECT_EQ(ids().front(), "latest");
}

} // namespace
} // namespace Korvane
