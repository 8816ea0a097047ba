// A chat group's sidebar header: what it shows for each kind of group, and the place of the new
// chat it starts.

#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/GroupHeader.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"

#include <QSignalSpy>

namespace Korvane {
namespace {

using Control = GroupHeader::Control;
using Testing::WorkspaceCommandsFixture;

// Adds a runtime host to the workspace fixture. The host keeps its data in the test's folder and
// its secrets in memory, so the tests leave the machine's own keychain and settings alone.
class GroupHeaderTest : public WorkspaceCommandsFixture {
protected:
    std::unique_ptr<RuntimeHost> runtime()
    {
        RuntimeHost::Options options;
        options.secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
        options.keychainService = "test.korvane.groupheader";
        options.dataDirectory = folder.path() / "runtime";
        options.clock = clock;
        // A fixed environment, together with the login shell path switched off below, gives the
        // host the same PATH on each machine.
        options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        options.readLoginShellPath = false;
        // The caller owns the host and has to keep it for as long as a model holds the plain
        // pointer to it.
        return std::make_unique<RuntimeHost>(std::move(options));
    }
};

// The "none" group has no place to start a chat in, and a project is never removed from the list;
// the names of the controls carry the group's label, the "none" group's an empty one.
TEST_F(GroupHeaderTest, EachKindOfGroupShowsItsSymbolTitleHelpAndControls)
{
    // The header's help for a project is expected to be this primary folder, whereas a folder
    // group shows the path held in the group itself.
    DesktopAgent::DesktopProject project;
    project.id = "p1";
    project.primaryFolder = "/home/dirk/werkstuk";
    struct Case {
        const char* name;
        ChatGroup group;
        std::string symbol;
        std::string title;
        std::string help;
        std::vector<std::pair<Control, std::string>> controls;
        std::vector<std::string> menu;
    };
    // The last case is labelled "ignored" yet titled "No folder": the title comes from the
    // translations and not from the group. Its control's help ends in a space, "Actions for ",
    // because the label filled in there is empty.
    const std::vector<Case> cases{
        {"project",
         {"project:p1", "Werkstuk", project, {}},
         "shippingbox",
         "Werkstuk",
         "/home/dirk/werkstuk",
         {{Control::newChat, "New chat in Werkstuk"}},
         {}},
        {"folder",
         {"folder:/srv/rooster", "rooster", std::string("/srv/rooster"), {}},
         "folder",
         "rooster",
         "/srv/rooster",
         {{Control::newChat, "New chat in rooster"}, {Control::actions, "Actions for rooster"}},
         {"Remove from list"}},
        {"no folder",
         {"none", "ignored", ChatGroup::None{}, {}},
         "tray",
         "No folder",
         "",
         {{Control::actions, "Actions for "}},
         {"Remove from list"}},
    };
    auto model = workspace();
    for (const auto& item : cases) {
        const GroupHeader header(item.group, *model, *l10n);
        EXPECT_EQ(header.symbol(), item.symbol) << item.name;
        EXPECT_EQ(header.title().toStdString(), item.title) << item.name;
        EXPECT_EQ(header.help().toStdString(), item.help) << item.name;
        // Collected in the header's own order, so the comparison also fixes that the new chat
        // control stands before the actions control.
        std::vector<std::pair<Control, std::string>> controls;
        for (const auto control : header.controls())
            controls.emplace_back(control, header.help(control).toStdString());
        EXPECT_EQ(controls, item.controls) << item.name;
        std::vector<std::string> menu;
        for (const auto& entry : header.menuItems()) {
            menu.push_back(entry.title.toStdString());
            EXPECT_EQ(entry.symbol, "eye.slash") << item.name;
        }
        EXPECT_EQ(menu, item.menu) << item.name;
    }
}

// Each case starts a chat from a group's header and looks at where the workspace ends up. A place
// of nullopt in the table means that the call must leave place and destination as they were.
TEST_F(GroupHeaderTest, ANewChatInAGroupWorksInItsPlace)
{
    // Declared before the cases and models that hold its plain pointer, so it is destroyed after
    // them.
    const auto host = runtime();
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    // The default folder is stored per account scope, so the host is put on this account before a
    // folder is approved and made the default.
    host->switchAccount(scope);
    std::filesystem::create_directories(folder.path() / "work" / "site");
    std::filesystem::create_directories(folder.path() / "work" / "other");
    // The path that comes back is used from here on instead of the one built by hand, so the cases
    // compare against the form the host works with.
    const auto site = host->approveFolder(folder.path() / "work" / "site");
    ASSERT_TRUE(site);
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(host->store()).setDefaultRoot(*site, scope));
    // The default was written straight to the store, so the host has to read its roots again
    // before it can report it.
    host->reloadRoots();
    ASSERT_EQ(host->defaultRoot(), *site);
    // This folder exists but is not approved here, and its case still expects a chat place for it.
    const auto other = (folder.path() / "work" / "other").string();

    DesktopAgent::DesktopProject project;
    project.id = "p1";
    struct Case {
        const char* name;
        ChatGroup group;
        RuntimeHost* runtime;
        std::optional<ChatPlace> place;
    };
    // The default folder appears twice. With a runtime the place is the empty ChatPlace, since
    // that already means the default; without one nothing can tell that the folder is the default,
    // so it is named outright.
    const std::vector<Case> cases{
        {"project", {"project:p1", "P", project, {}}, host.get(), ChatPlace{ChatPlace::Kind::project, "p1"}},
        {"the default folder", {"folder:" + *site, "site", *site, {}}, host.get(), ChatPlace{}},
        {"another folder", {"folder:" + other, "other", other, {}}, host.get(), ChatPlace::folder(other)},
        {"a folder without a runtime", {"folder:" + *site, "site", *site, {}}, nullptr, ChatPlace::folder(*site)},
        {"no folder", {"none", "", ChatGroup::None{}, {}}, host.get(), std::nullopt},
    };
    for (const auto& item : cases) {
        // A new model for each case, so that one case's place or destination can't make the next
        // one pass.
        auto model = workspace("t1", "velmora-app", item.runtime);
        // The starting values differ from each outcome expected below: another folder, a cloud
        // project that has to go, and the history page. A step that newChatInGroup left out would
        // therefore show.
        model->setPlace(ChatPlace::folder("/before"));
        model->setCloudProject(Project::fromReply({{"id", "cp"}, {"name", "Leesweek"}}));
        model->setDestination({Destination::Kind::history, {}});
        // Set before the spy is made, so that the spy counts just what newChatInGroup does.
        model->setPendingCommand(WorkspaceCommand::focusComposer());
        QSignalSpy focus(model.get(), &WorkspaceModel::pendingCommandChanged);
        GroupHeader(item.group, *model, *l10n).newChatInGroup();
        if (!item.place) {
            EXPECT_EQ(model->place(), ChatPlace::folder("/before")) << item.name << ": nowhere to start";
            // The extra parentheses keep the macro from splitting its argument at the comma inside
            // the braces.
            EXPECT_EQ(model->destination(), (Destination{Destination::Kind::history, {}})) << item.name;
            continue;
        }
        EXPECT_EQ(model->place(), *item.place) << item.name;
        EXPECT_EQ(model->cloudProject(), std::nullopt) << item.name;
        EXPECT_EQ(model->destination(), (Destination{Destination::Kind::start, {}})) << item.name;
        EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer()) << item.name;
        EXPECT_EQ(focus.count(), 0) << item.name << ": a pending focus request stays as it is";
    }
}

} // namespace
} // namespace Korvane
