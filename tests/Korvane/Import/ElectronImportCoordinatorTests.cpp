/*
 * Takes an import coordinator through its phases (idle, asking, working and failed) with an
 * in-memory importer and workspace. CoordinatorTest wires these into the coordinator's options,
 * and the tests set profiles, keys and flags on them before calling start. Results arrive through
 * the Qt event loop, so tests connect to startFinished or transferFinished and pump events until a
 * counter moves. Coordinators made in one test share the set of examined scopes, so a test changes
 * the user id or replaces the set when a profile must be looked at again.
 */
#include "Korvane/Import/ElectronImportCoordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace Korvane {
namespace {

using DesktopAgent::AccountScope;
using DesktopAgent::ElectronImportProbe;
using DesktopAgent::ElectronImportResult;
using DesktopAgent::ElectronImportSource;
using DesktopAgent::ElectronKeyError;
using Phase = ElectronImportCoordinator::Phase;

// Profiles by folder name, with what each probe finds and what its import gives.
class FakeImporter final : public ElectronImportService {
public:
    // In the probe the last member decides the path: with something to import, false lets the
    // import run silently and true leads to a question first. If the counts before it are all
    // zero, there is nothing to import and the profile is passed over.
    struct Profile {
        ElectronImportProbe probe;
        ElectronImportResult result;
        bool fails = false;
    };

    bool isImported(const ElectronImportSource& source, const AccountScope&) override
    {
        // Each call through the service interface takes this lock. Tests touch the same fields
        // without it, so they should do that while no start or transfer is under way.
        std::lock_guard lock(mutex);
        return imported.contains(source.profile.filename().string());
    }
    ElectronImportProbe probe(const ElectronImportSource& source, const AccountScope&) override
    {
        std::lock_guard lock(mutex);
        // operator[] adds a default Profile for an unknown name, so a folder that a test does not
        // describe probes as empty. That is how tests that set up "first" alone can run with both
        // default source names.
        return profiles[source.profile.filename().string()].probe;
    }
    DesktopAgent::ElectronImportOutcome<ElectronImportResult> importSource(const ElectronImportSource& source,
                                                                           const std::optional<Key>& key,
                                                                           const AccountScope&) override
    {
        std::lock_guard lock(mutex);
        const std::string name = source.profile.filename().string();
        // The attempt is recorded before the failure check, so a failed import appears in imports
        // but not in imported. The Boolean tells whether a key was passed, not which one.
        imports.push_back({name, key.has_value()});
        const Profile& profile = profiles[name];
        if (profile.fails) return std::unexpected(DesktopAgent::ElectronImportError::corrupt);
        imported.insert(name);
        return profile.result;
    }
    std::optional<std::string> rememberedChoice(const AccountScope& scope) override
    {
        std::lock_guard lock(mutex);
        auto found = choices.find(scope.uid);
        return found == choices.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    bool rememberChoice(const std::optional<std::string>& choice, const AccountScope& scope) override
    {
        std::lock_guard lock(mutex);
        if (choice)
            choices[scope.uid] = *choice;
        else
            choices.erase(scope.uid);
        return true;
    }

    std::mutex mutex;
    std::map<std::string, Profile> profiles;
    std::set<std::string> imported;
    std::vector<std::pair<std::string, bool>> imports; // name, with a key
    std::map<std::string, std::string> choices;        // by uid
};

class FakeWorkspace final : public ElectronImportWorkspace {
public:
    bool offlineMode() const override { return offline; }
    bool isVolatile() const override { return volatileStore; }
    std::optional<AccountScope> accountScope() const override { return scope; }
    bool showsCommandPalette() const override { return palette; }
    bool showsShortcuts() const override { return false; }
    // Both kinds of reload raise the same counter, so a test sees their total and not which list
    // was refreshed.
    void reloadOfflineChats() override { ++reloads; }
    void reloadProjects() override { ++reloads; }
    void setNotice(std::optional<std::string> text) override { notice = std::move(text); }

    bool offline = false;
    bool volatileStore = false;
    bool palette = false;
    AccountScope scope{"user-1", "tenant-a", "production"};
    int reloads = 0;
    std::optional<std::string> notice;
};

std::string fakeText(std::string_view key, const TranslationParameters& parameters)
{
    std::string text(key);
    for (const auto& [name, value] : parameters) text += " " + name + "=" + value;
    return text;
}

class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest()
    {
        // The option callbacks capture the fixture and read its fields when they are called, so a
        // test can withdraw the importer, change the key or name other sources after the
        // coordinator has been made.
        options.makeImporter = [this](ElectronImportWorkspace&) { return importerAvailable ? importer : nullptr; };
        options.candidateSources = [this] {
            std::vector<ElectronImportSource> sources;
            // The profile name is the last part of the path, which FakeImporter recovers with
            // filename() to find its entry.
            for (const auto& name : sourceNames) sources.push_back({"/profiles/" + name, ElectronImportSource::Kind::brand, "p"});
            return sources;
        };
        options.loadKey = [this](const ElectronImportSource&) { return keyResult; };
        // Keeps the continuation instead of waiting, so a paused coordinator moves on when a test
        // takes the function out of pauses and calls it.
        options.pause = [this](std::function<void()> then) { pauses.push_back(std::move(then)); };
        options.text = fakeText;
        options.formerApplicationName = "Velmora Desktop";
        options.examined = std::make_shared<ElectronImportExaminedScopes>();
    }

    std::unique_ptr<ElectronImportCoordinator> make() { return std::make_unique<ElectronImportCoordinator>(options); }

    // Runs the event loop until the signal's count reaches `count`; only a fault lets the guard run out.
    static bool waitFor(const int& counter, int count)
    {
        QElapsedTimer wall;
        wall.start();
        while (counter < count && wall.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return counter >= count;
    }

    void startAndWait(ElectronImportCoordinator& coordinator, std::function<bool()> busy = [] { return false; })
    {
        int finished = 0;
        // Connected before start, so a signal sent during the call itself is counted too.
        auto connection = QObject::connect(&coordinator, &ElectronImportCoordinator::startFinished, [&] { ++finished; });
        coordinator.start(workspace, std::move(busy));
        EXPECT_TRUE(waitFor(finished, 1));
        // The slot refers to a local counter, and some tests start the same coordinator twice. If
        // it stayed connected, a later startFinished would write to a variable that no longer
        // exists.
        QObject::disconnect(connection);
    }

    std::shared_ptr<FakeImporter> importer = std::make_shared<FakeImporter>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::vector<std::string> sourceNames{"first", "second"};
    std::expected<ElectronImportService::Key, ElectronKeyError> keyResult = ElectronImportService::Key{};
    std::vector<std::function<void()>> pauses;
    bool importerAvailable = true;
    ElectronImportCoordinator::Options options;
};

TEST_F(CoordinatorTest, OfflineOrVolatileExaminesNothing)
{
    // This profile has content and needs no key, so it would be imported without a question. An
    // empty imports list therefore shows that start stopped before any import.
    importer->profiles["first"] = {{1, 0, 0, 0, false}, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (auto [offline, isVolatile] : {std::pair{true, false}, std::pair{false, true}}) {
        workspace->offline = offline;
        workspace->volatileStore = isVolatile;
        auto coordinator = make();
        coordinator->start(workspace, [] { return false; });
        QCoreApplication::processEvents();
        EXPECT_TRUE(options.examined->scopes.empty());
        EXPECT_TRUE(importer->imports.empty());
        EXPECT_EQ(coordinator->phase(), Phase::idle);
    }
}

TEST_F(CoordinatorTest, KeylessProfilesImportSilentlyWithANoticeOnlyWhenChatsOrRecordingsCame)
{
    ElectronImportResult projectsOnly;
    projectsOnly.projects = 3;
    ElectronImportResult chats;
    chats.chats = 2;
    chats.recordings = 1;
    // The first profile gives projects alone, the second gives chats and a recording. Both are
    // imported without a key, but the notice counts the 2 chats and 1 recording and leaves out the
    // 3 projects.
    importer->profiles["first"] = {{0, 0, 3, 0, false}, projectsOnly};
    importer->profiles["second"] = {{0, 0, 0, 1, false}, chats};
    auto coordinator = make();
    startAndWait(*coordinator);
    EXPECT_EQ(importer->imports, (std::vector<std::pair<std::string, bool>>{{"first", false}, {"second", false}}));
    EXPECT_EQ(workspace->reloads, 4);
    EXPECT_EQ(workspace->notice, "DESKTOP_PREMIUM.LEGACY_IMPORTED chats=2 recordings=1");
    EXPECT_EQ(coordinator->phase(), Phase::idle);

    // Only the second gave chats or recordings: without it, no notice at all.
    workspace->notice.reset();
    // Emptying imported opens "first" again, erasing "second" makes it probe as empty, and the new
    // uid below gives a scope that has not been examined yet.
    importer->imported.clear();
    importer->profiles.erase("second");
    workspace->scope.uid = "user-2";
    startAndWait(*coordinator);
    EXPECT_EQ(workspace->notice, std::nullopt);
}

TEST_F(CoordinatorTest, ProfilesWithoutContentOrAlreadyImportedAreNotTouched)
{
    // Two separate reasons to pass a profile over: "first" has the key flag but nothing to import,
    // while "second" has content but is already marked as imported.
    importer->profiles["first"] = {{0, 0, 0, 0, true}, {}};
    importer->profiles["second"] = {{5, 0, 0, 0, false}, {}};
    importer->imported.insert("second");
    auto coordinator = make();
    startAndWait(*coordinator);
    EXPECT_TRUE(importer->imports.empty());
    EXPECT_EQ(coordinator->phase(), Phase::idle);
}

TEST_F(CoordinatorTest, TwoProfilesWithKeysGiveOneQuestionAndTransferUsesTheKey)
{
    importer->profiles["first"] = {{1, 0, 0, 0, true}, {}};
    importer->profiles["second"] = {{1, 0, 0, 0, true}, {}};
    auto coordinator = make();
    startAndWait(*coordinator);
    ASSERT_EQ(coordinator->phase(), Phase::asking);
    EXPECT_EQ(coordinator->pending()->profile.filename(), "first");
    EXPECT_TRUE(importer->imports.empty());

    // The same scope is not examined twice in a run, even by another window.
    auto secondWindow = make();
    secondWindow->start(workspace, [] { return false; });
    QCoreApplication::processEvents();
    EXPECT_EQ(secondWindow->phase(), Phase::idle);

    int transferred = 0;
    QObject::connect(coordinator.get(), &ElectronImportCoordinator::transferFinished, [&] { ++transferred; });
    coordinator->transfer(workspace);
    EXPECT_EQ(coordinator->phase(), Phase::working);
    ASSERT_TRUE(waitFor(transferred, 1));
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    // One question covers one profile: the coordinator is idle again although "second" also has
    // content behind a key and was not imported.
    EXPECT_EQ(importer->imports, (std::vector<std::pair<std::string, bool>>{{"first", true}}));
}

TEST_F(CoordinatorTest, KeyFailuresAndImportFailuresEndInTheirMessages)
{
    // The first three rows fail at the key and do not reach the importer; a denied key has its own
    // message and the other two share the general one. A missing key file is no failure: the
    // import runs without a key. In the last row the key loads but the import fails, so the
    // attempt is listed with true.
    const struct {
        std::expected<ElectronImportService::Key, ElectronKeyError> key;
        bool importFails;
        const char* message;
        std::vector<std::pair<std::string, bool>> imports;
    } cases[] = {
        {std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::denied)), false, "NATIVE.IMPORT.DENIED", {}},
        {std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::invalidKeyFile)), false, "NATIVE.IMPORT.FAILED", {}},
        {std::unexpected(ElectronKeyError{ElectronKeyError::Kind::keychain, -25291}), false, "NATIVE.IMPORT.FAILED", {}},
        {std::unexpected(ElectronKeyError::of(ElectronKeyError::Kind::noKeyFile)), false, nullptr, {{"first", false}}},
        {ElectronImportService::Key{}, true, "NATIVE.IMPORT.FAILED", {{"first", true}}},
    };
    int user = 0;
    for (const auto& c : cases) {
        importer->imports.clear();
        // The fourth row imports "first" successfully. Without this reset and the new uid below,
        // the fifth row would meet an imported profile or an examined scope and no question would
        // come.
        importer->imported.clear();
        importer->profiles["first"] = {{1, 0, 0, 0, true}, {}, c.importFails};
        keyResult = c.key;
        workspace->scope.uid = "user-" + std::to_string(++user);
        auto coordinator = make();
        startAndWait(*coordinator);
        ASSERT_EQ(coordinator->phase(), Phase::asking);
        int transferred = 0;
        QObject::connect(coordinator.get(), &ElectronImportCoordinator::transferFinished, [&] { ++transferred; });
        coordinator->transfer(workspace);
        ASSERT_TRUE(waitFor(transferred, 1));
        EXPECT_EQ(coordinator->phase(), c.message ? Phase::failed : Phase::idle) << user;
        EXPECT_EQ(coordinator->failureMessage(), c.message ? c.message : "") << user;
        EXPECT_EQ(importer->imports, c.imports) << user;
        coordinator->decline(workspace, std::nullopt);
        EXPECT_EQ(coordinator->phase(), Phase::idle);
    }
}

TEST_F(CoordinatorTest, NeverIsRememberedPerScopeAndNotNowIsNot)
{
    importer->profiles["first"] = {{1, 0, 0, 0, true}, {}};
    auto coordinator = make();
    startAndWait(*coordinator);
    ASSERT_EQ(coordinator->phase(), Phase::asking);
    coordinator->decline(workspace, "never");
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    EXPECT_EQ(importer->choices["user-1"], "never");

    // A later run of the application: the stored "never" keeps the question away for this account.
    options.examined = std::make_shared<ElectronImportExaminedScopes>();
    auto nextRun = make();
    startAndWait(*nextRun);
    EXPECT_EQ(nextRun->phase(), Phase::idle);

    // Another account on the same computer is still asked; "not now" stores nothing.
    workspace->scope.uid = "user-2";
    startAndWait(*nextRun);
    ASSERT_EQ(nextRun->phase(), Phase::asking);
    nextRun->decline(workspace, std::nullopt);
    EXPECT_FALSE(importer->choices.contains("user-2"));
}

TEST_F(CoordinatorTest, TheQuestionWaitsWhileTheWindowIsBusyAndAtMostTwelveHundredChecks)
{
    importer->profiles["first"] = {{1, 0, 0, 0, true}, {}};
    auto coordinator = make();
    workspace->palette = true;
    int finished = 0;
    QObject::connect(coordinator.get(), &ElectronImportCoordinator::startFinished, [&] { ++finished; });
    coordinator->start(workspace, [] { return false; });
    QElapsedTimer wall;
    wall.start();
    while (pauses.empty() && wall.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    // The palette closes: the next check asks.
    workspace->palette = false;
    // The continuation is moved out and the list emptied before it runs, because it may add
    // another pause to the same vector.
    auto next = std::move(pauses.back());
    pauses.clear();
    next();
    EXPECT_EQ(coordinator->phase(), Phase::asking);

    // A window that stays busy: asked after the last of 1,200 checks anyway.
    workspace->scope.uid = "user-2";
    auto busyWindow = make();
    int busyFinished = 0;
    QObject::connect(busyWindow.get(), &ElectronImportCoordinator::startFinished, [&] { ++busyFinished; });
    busyWindow->start(workspace, [] { return true; });
    wall.restart();
    while (pauses.empty() && wall.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    int waited = 0;
    // A check that finds the window busy adds one new continuation. Since the current one is
    // removed first, the list stays empty once the coordinator asks instead of pausing, and the
    // loop ends with waited holding the number of checks.
    while (!pauses.empty()) {
        auto step = std::move(pauses.back());
        pauses.pop_back();
        ++waited;
        step();
    }
    EXPECT_EQ(waited, ElectronImportCoordinator::maxBusyChecks);
    EXPECT_EQ(busyWindow->phase(), Phase::asking);
}

TEST_F(CoordinatorTest, WithoutAnImporterTheScopeStaysOpenAndTransferCloses)
{
    importer->profiles["first"] = {{1, 0, 0, 0, true}, {}};
    importerAvailable = false;
    auto coordinator = make();
    coordinator->start(workspace, [] { return false; });
    // With no importer, start gives up without marking the scope as examined, so the second start
    // on the same coordinator can still find the profile and ask.
    EXPECT_TRUE(options.examined->scopes.empty());
    importerAvailable = true;
    startAndWait(*coordinator);
    ASSERT_EQ(coordinator->phase(), Phase::asking);
    importerAvailable = false;
    // The importer can also disappear between the question and the answer. transfer then goes back
    // to idle within the call, and dismissing the sheet afterwards leaves it there.
    coordinator->transfer(workspace);
    EXPECT_EQ(coordinator->phase(), Phase::idle);
    coordinator->sheetDismissed();
    EXPECT_EQ(coordinator->phase(), Phase::idle);
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
