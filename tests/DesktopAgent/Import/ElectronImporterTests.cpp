#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Commands/CommandSettingsStore.h"
#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Import/ImportFileGuards.h"
#include "DesktopAgent/Store/LocalProjects.h"

#include "DesktopAgent/Import/FormerProfile.h"
#include "DesktopAgent/StoreTestSupport.h"

#include "support/ManualClock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

namespace {

using namespace DesktopAgent;
using namespace ImportTestSupport;
using DesktopCore::JSONValue;
namespace fs = std::filesystem;

const AccountScope scope{"user-1", "tenant-a", "production"};

std::string checkpointJSON(const std::string& ts, const std::string& messages)
{
    return R"({"ts":")" + ts + R"(","channel_values":{"messages":[)" + messages +
           R"(],"todos":[{"title":"Plan","status":"done"},"Write",3],"files":{"/notes.md":{"content":["a","b",4]}}}})";
}

class ImporterTest : public StoreTestSupport::StoreTest {
protected:
    void SetUp() override
    {
        store = openStore();
        importer = std::make_shared<ElectronImporter>(store, folder.path() / "recordings-new", recordingKey,
                                                      folder.path() / "work");
    }

    // A former database with one of everything the import reads, for `scope`.
    void fillFormerData()
    {
        profile.createSchema();
        const std::string thread = scope.threadID("chat-1");
        profile.run(
            "INSERT INTO deep_agent_threads VALUES (?, 'chat-1', 'user-1', 'tenant-a', 'production', NULL, 1000)",
            {thread});
        const std::string human =
            R"({"lc":1,"type":"constructor","id":["langchain","schema","HumanMessage"],"kwargs":{"content":"Hallo","id":"h1"}})";
        const std::string chunk = R"({"lc":1,"type":"constructor","id":["langchain","schema","AIMessageChunk"],"kwargs":{"content":"Dag","id":"a1"}})";
        const std::string function = R"({"lc":1,"type":"constructor","id":["langchain","schema","FunctionMessage"],"kwargs":{"content":"x"}})";
        profile.run("INSERT INTO checkpoints(thread_id, checkpoint_ns, checkpoint_id, parent_checkpoint_id, type, checkpoint) "
                    "VALUES (?, '', 'cp-1', NULL, 'json', ?)",
                    {thread, checkpointJSON("2024-03-01T10:00:00.250Z", human)});
        profile.run("INSERT INTO checkpoints(thread_id, checkpoint_ns, checkpoint_id, parent_checkpoint_id, type, checkpoint) "
                    "VALUES (?, '', 'cp-2', 'cp-1', 'encrypted:json', ?)",
                    {thread, sealed(checkpointJSON("2024-03-01T10:00:01Z", human + "," + chunk + "," + function))});
        profile.run("INSERT INTO deep_agent_checkpoint_pins VALUES (?, 'cp-2', 'goal', NULL)", {thread});
        profile.run("INSERT INTO desktop_chat_images VALUES (?, 'img', ?, 5)", {thread, sealed("data:image/png;base64,AAAA")});
        profile.run("INSERT INTO desktop_file_changes VALUES ('fc-1', ?, 'm1', '/work/site', 'a.txt', 'edit', 'applied', 7, ?, ?, NULL, '[\"s\"]')",
                    {thread, sealed("before"), sealed("after")});

        profile.run("INSERT INTO local_chats VALUES ('offline-1', 'user-1', 'tenant-a', 'production', ?, ?, 100, 200)",
                    {sealed("Mijn chat"), sealed(R"({"id":"x","titel":"oud","model":"m","_fl_meta_":1})")});
        profile.run("INSERT INTO local_chat_messages VALUES ('msg-1', 'offline-1', 'user-1', 'tenant-a', 'production', ?, 110, 110)",
                    {sealed(R"({"chatId":"offline-1","response":"Antwoord"})")});

        profile.run("INSERT INTO desktop_projects VALUES ('proj-1', 'user-1', 'tenant-a', 'production', ?, ?, '/work/site', ?, 10, NULL)",
                    {sealed("  Site  "), R"(["/work/other","/work/site"])", sealed("Wees kort.")});
        profile.run("INSERT INTO desktop_project_chats VALUES ('proj-1', 'offline-1', 'user-1', 'tenant-a', 'production', 11)", {});

        profile.run("INSERT INTO desktop_chat_goals VALUES ('chat-1', 'user-1', 'tenant-a', 'production', ?, ?, 'active', NULL, 12)",
                    {sealed("Bouw de site"), sealed(R"(["Tests", {"text":"Snel","met":true}])")});
        profile.run("INSERT INTO desktop_created_files VALUES ('user-1', 'tenant-a', 'production', 'chat-1', 'hash-1', NULL)", {});

        const std::string workspace = CommandSettingsStore::workspaceKey(scope, "/work/site");
        profile.run("INSERT INTO desktop_command_workspace_settings VALUES (?, 'trusted', NULL, 2, 1, 1, 13)", {workspace});
        profile.run("INSERT INTO desktop_command_rules VALUES ('rule-1', ?, 'prefix', ?, 14)",
                    {workspace, sealed(R"(["npm","test"])")});

        const std::string manifest = R"({"id":"rec-00001","uid":"user-1","tenant":"tenant-a","projectId":"project-1",)"
                                     R"("env":"production","status":"uploading","version":2,"sampleRate":16000,"custom":"kept"})";
        const auto audio = wavFile(16000, 4000);
        profile.addRecording("rec-00001", manifest, audio);
    }

    std::shared_ptr<RuntimeStore> store;
    Key recordingKey = formerKey(0x90);
    std::shared_ptr<ElectronImporter> importer;
    FormerProfile profile{folder.path()};
};

TEST_F(ImporterTest, ImportsEverythingOnceAndNeverOverwrites)
{
    fillFormerData();
    auto result = importer->run(profile.source(), scope, formerKey());
    ASSERT_TRUE(result.has_value()) << result.error().description();
    ElectronImportResult expected;
    expected.chats = 2; // chat-1 (thread) and offline-1
    expected.threads = 1;
    expected.checkpoints = 2;
    expected.offlineChats = 1;
    expected.offlineMessages = 1;
    expected.projects = 1;
    expected.goals = 1;
    expected.commandSettings = 1;
    expected.commandRules = 1;
    expected.fileChanges = 1;
    expected.recordings = 1;
    EXPECT_EQ(*result, expected);

    // Checkpoints: the chunk class became an ai message, the function message was dropped.
    const std::string thread = scope.threadID("chat-1");
    auto row =
        store->db().queryFirst("SELECT parent_id, created_at, state FROM checkpoints WHERE checkpoint_id = 'cp-2'");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->string("parent_id"), "cp-1");
    EXPECT_EQ((*row)->int64("created_at"), 1709287201000);
    auto stateJSON = StoreTestSupport::value(store->decodeRecord((*row)->dataView("state")));
    ASSERT_TRUE(stateJSON);
    auto state = ThreadState::fromJSON(std::move(*stateJSON));
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->messages.size(), 2u);
    EXPECT_EQ(state->messages[1].role, AgentMessage::Role::ai);
    EXPECT_EQ(state->messages[1].text(), "Dag");
    ASSERT_EQ(state->todos.size(), 2u);
    EXPECT_EQ(state->todos[0], (AgentTodo{"Plan", AgentTodo::Status::completed}));
    EXPECT_EQ(state->files.at("/notes.md"), "a\nb");
    auto first = store->db().queryFirst("SELECT created_at FROM checkpoints WHERE checkpoint_id = 'cp-1'");
    EXPECT_EQ((*first)->int64("created_at"), 1709287200250);

    // Sealed with the store's key, not copied as they were.
    auto image = store->db().queryFirst("SELECT data FROM chat_images WHERE thread_id = ?", {thread});
    EXPECT_EQ(StoreTestSupport::value(store->openText((*image)->dataView("data"))), "data:image/png;base64,AAAA");
    auto change = store->db().queryFirst("SELECT before_text, preview_unavailable, source_ids FROM file_changes WHERE id = 'fc-1'");
    EXPECT_EQ(StoreTestSupport::value(store->openText((*change)->dataView("before_text"))), "before");
    EXPECT_EQ((*change)->int64("preview_unavailable"), 0);
    EXPECT_EQ(count(*store, "checkpoint_pins"), 1);

    auto chat = store->db().queryFirst("SELECT data FROM local_chats WHERE id = 'offline-1'");
    auto chatJSON = StoreTestSupport::value(store->decodeRecord((*chat)->dataView("data")));
    EXPECT_EQ(chatJSON->jsonString(), R"({"model":"m","titel":"Mijn chat"})");

    auto projects = StoreTestSupport::value(LocalProjects(store).projects(scope));
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0].name, "Site");
    EXPECT_EQ(projects[0].folders, (std::vector<std::string>{"/work/site", "/work/other"}));
    EXPECT_EQ(projects[0].chatIds, std::vector<std::string>{"offline-1"});

    auto goal = ChatGoals::loadGoal(*store, {scope, "chat-1"});
    ASSERT_TRUE(goal && *goal);
    EXPECT_EQ((*goal)->criteria, (std::vector<DesktopGoalCriterion>{{"Tests", false}, {"Snel", true}}));
    EXPECT_EQ(count(*store, "created_files"), 1);

    auto settings = CommandSettingsStore(store).load(scope, "/work/site");
    ASSERT_TRUE(settings.has_value());
    EXPECT_EQ(settings->mode, CommandApprovalMode::trusted);
    ASSERT_EQ(settings->rules.size(), 1u);
    EXPECT_EQ(settings->rules[0].tokens, (std::vector<std::string>{"npm", "test"}));
    auto network = store->db().queryFirst("SELECT use_sandbox, allow_network FROM command_workspace_settings");
    EXPECT_EQ((*network)->int64("use_sandbox"), 1);
    EXPECT_EQ((*network)->int64("allow_network"), 2);

    // The recording: sealed again with the application's key, bound to its identifier.
    const fs::path published = folder.path() / "recordings-new" / "rec-00001";
    auto manifestText = ImportFileGuards::readRegularFile(published / "manifest.json", 65536);
    ASSERT_TRUE(manifestText.has_value());
    auto manifestPlain = ElectronImporter::openSealedValue(*manifestText, recordingKey, view("rec-00001"));
    ASSERT_TRUE(manifestPlain.has_value());
    auto manifest = JSONValue::parse(*manifestPlain);
    EXPECT_EQ(*(*manifest)["status"]->stringValue(), "stopped");
    EXPECT_EQ((*manifest)["byteCount"]->intValue(), 4000);
    EXPECT_EQ(*(*manifest)["custom"]->stringValue(), "kept");
    EXPECT_EQ(*(*manifest)["language"]->stringValue(), "nl");
    EXPECT_EQ((*manifest)["maxBytes"]->intValue(), 1072693204);
    EXPECT_FALSE(ElectronImporter::openSealedValue(*manifestText, recordingKey, view("rec-00002")).has_value());
    struct stat status{};
    ASSERT_EQ(::stat(published.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((published / "audio.wav").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The snapshot is gone, the source is complete, and a second run brings nothing twice.
    for (const auto& entry : fs::directory_iterator(importer->workDirectory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".electron-import-")) << entry.path();
    EXPECT_TRUE(importer->isComplete(profile.source(), scope));
    auto completion = store->setting("electron-import." + ElectronImporter::statusKey(profile.source(), scope));
    auto record = JSONValue::parse(completion->value());
    EXPECT_EQ((*record)["chats"]->intValue(), 2);
    EXPECT_EQ(record->objectValue()->size(), 4u);

    const auto states = [&] {
        std::vector<std::optional<DesktopCore::Bytes>> column;
        auto rows = store->db().query("SELECT state FROM checkpoints ORDER BY checkpoint_id");
        EXPECT_TRUE(rows.has_value());
        if (rows)
            for (const auto& row : *rows) column.push_back(row.data("state"));
        return column;
    };
    const auto stateBefore = states();
    const auto audioBefore = readFile(published / "audio.wav");
    auto again = importer->run(profile.source(), scope, formerKey());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, ElectronImportResult{});
    EXPECT_EQ(states(), stateBefore);
    EXPECT_EQ(readFile(published / "audio.wav"), audioBefore);
}

TEST_F(ImporterTest, AFailingFileChangeRollsBackItsWholeThread)
{
    fillFormerData();
    // The store refuses this one file change, after the thread's checkpoints, pin and image were written.
    ASSERT_TRUE(store->db().exec("CREATE TRIGGER refuse BEFORE INSERT ON file_changes WHEN NEW.path = 'a.txt' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END").has_value());
    auto result = importer->run(profile.source(), scope, formerKey());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->threads, 0);
    EXPECT_EQ(result->checkpoints, 0);
    EXPECT_EQ(result->fileChanges, 0);
    EXPECT_EQ(result->skipped, 1);
    EXPECT_EQ(result->chats, 1); // only the offline chat
    for (const char* table : {"threads", "checkpoints", "checkpoint_pins", "chat_images", "file_changes"})
        EXPECT_EQ(count(*store, table), 0) << table;
}

TEST_F(ImporterTest, WithoutTheFormerKeySealedRecordsAreSkippedAndPlainOnesImported)
{
    profile.createSchema();
    profile.run("INSERT INTO local_chats VALUES ('offline-plain', 'user-1', 'tenant-a', 'production', NULL, '{\"titel\":\"x\"}', NULL, NULL)", {});
    profile.run("INSERT INTO local_chats VALUES ('offline-sealed', 'user-1', 'tenant-a', 'production', NULL, ?, 1, 2)",
                {sealed("{}")});
    profile.run("INSERT INTO desktop_chat_goals VALUES ('c', 'user-1', 'tenant-a', 'production', ?, '[]', 'active', NULL, 1)",
                {sealed("Doel")});
    auto result = importer->run(profile.source(), scope, std::nullopt);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->offlineChats, 1);
    EXPECT_EQ(result->goals, 0);
    EXPECT_EQ(result->skipped, 2);
    // A NULL title gives an empty "titel" even where the document had its own; NULL times give now.
    auto chat = store->db().queryFirst("SELECT data, created_at, updated_at FROM local_chats WHERE id = 'offline-plain'");
    EXPECT_EQ(StoreTestSupport::value(store->decodeRecord((*chat)->dataView("data")))->jsonString(), R"({"titel":""})");
    EXPECT_EQ((*chat)->int64("created_at"), store->nowMillis());
    EXPECT_EQ((*chat)->int64("updated_at"), store->nowMillis());
}

TEST_F(ImporterTest, RulesStopAtTwoHundredPerFolder)
{
    profile.createSchema();
    const std::string folderPath = "/work/rules";
    profile.run("INSERT INTO local_file_allowed_roots VALUES (?)", {folderPath});
    const std::string workspace = CommandSettingsStore::workspaceKey(scope, folderPath);
    CommandSettingsStore settings(store);
    for (int i = 0; i < 198; ++i)
        ASSERT_TRUE(settings.addRule(scope, folderPath, CommandRuleKind::exact, {"tool", std::to_string(i)}).has_value());
    for (int i = 0; i < 5; ++i)
        profile.run("INSERT INTO desktop_command_rules VALUES (?, ?, 'exact', ?, ?)",
                    {"new-" + std::to_string(i), workspace, sealed(R"(["new",")" + std::to_string(i) + R"("])"), i});
    // Not importable, counted: an empty list, a number among the tokens, an unknown kind.
    profile.run("INSERT INTO desktop_command_rules VALUES ('bad-1', ?, 'exact', '[]', 100)", {workspace});
    profile.run("INSERT INTO desktop_command_rules VALUES ('bad-2', ?, 'exact', '[\"a\",1]', 101)", {workspace});
    profile.run("INSERT INTO desktop_command_rules VALUES ('bad-3', ?, 'glob', '[\"a\"]', 102)", {workspace});

    auto result = importer->run(profile.source(), scope, formerKey());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->commandRules, 2);
    EXPECT_EQ(result->skipped, 0); // the folder was full before the bad rows were reached
    EXPECT_EQ(count(*store, "command_rules"), 200);
    EXPECT_EQ(result->commandSettings, 0);
}

TEST_F(ImporterTest, RulesThatCannotBeReadAreCountedAndDuplicatesCountOnce)
{
    profile.createSchema();
    const std::string folderPath = "/work/rules";
    profile.run("INSERT INTO local_file_allowed_roots VALUES (?)", {folderPath});
    const std::string workspace = CommandSettingsStore::workspaceKey(scope, folderPath);
    profile.run("INSERT INTO desktop_command_rules VALUES ('bad-1', ?, 'exact', '[]', 1)", {workspace});
    profile.run("INSERT INTO desktop_command_rules VALUES ('bad-2', ?, 'exact', '[\"a\",1]', 2)", {workspace});
    profile.run("INSERT INTO desktop_command_rules VALUES ('same-1', ?, 'exact', '[\"ls\"]', 3)", {workspace});
    profile.run("INSERT INTO desktop_command_rules VALUES ('same-2', ?, 'exact', '[\"ls\"]', 4)", {workspace});
    auto result = importer->run(profile.source(), scope, formerKey());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->skipped, 2);
    EXPECT_EQ(result->commandRules, 1);
}

TEST_F(ImporterTest, RefusesAVolatileStoreAndAnInvalidScopeBeforeTouchingAnything)
{
    auto volatileStore = openStore(false);
    ElectronImporter withoutKey(volatileStore, folder.path() / "r", recordingKey, folder.path() / "work");
    auto refused = withoutKey.run(profile.source(), scope, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(ElectronImportError::volatileStore));
    EXPECT_FALSE(withoutKey.isComplete(profile.source(), scope));

    const struct {
        AccountScope scope;
        bool valid;
    } cases[] = {
        {{"   ", "t", "production"}, false},
        {{"u", "\t", "production"}, false},
        {{"u", "t", std::string(513, 'e')}, false},
        {{"u", "t", std::string(512, 'e')}, true},
        {{"u", "", "production"}, false},
    };
    for (const auto& c : cases) {
        auto outcome = importer->run(profile.source(), c.scope, std::nullopt);
        EXPECT_EQ(outcome.has_value(), c.valid) << c.scope.env.size();
        if (!outcome) {
            EXPECT_TRUE(outcome.error().is(ElectronImportError::invalidScope));
        }
    }
}

TEST_F(ImporterTest, ThreadsOfOtherScopesExpiredOnesAndLongChatIdsAreLeftOut)
{
    profile.createSchema();
    const std::int64_t now = store->nowMillis();
    const auto add = [&](const std::string& threadID, const std::string& chatID, DesktopCore::SQLValue expires) {
        profile.run("INSERT INTO deep_agent_threads VALUES (?, ?, 'user-1', 'tenant-a', 'production', ?, NULL)",
                    {threadID, chatID, expires});
    };
    add(scope.threadID("kept"), "kept", DesktopCore::SQLValue());
    add(scope.threadID("later"), "later", now + 1);
    add(scope.threadID("expired"), "expired", now);
    add(scope.threadID(std::string(513, 'c')), std::string(513, 'c'), DesktopCore::SQLValue());
    add(AccountScope{"other", "tenant-a", "production"}.threadID("x"), "x", DesktopCore::SQLValue());
    profile.close();
    auto snapshot = ElectronSnapshot::make(profile.source().databaseURL(), folder.path() / "work");
    ASSERT_TRUE(snapshot && *snapshot);
    const auto threads = importer->sourceThreads(**snapshot, scope);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0].chatID, "kept");
    EXPECT_EQ(threads[0].expiresAt, std::nullopt);
    EXPECT_EQ(threads[0].lastAccessedAt, now);
    EXPECT_EQ(threads[1].expiresAt, now + 1);
}

TEST_F(ImporterTest, ProbeCountsWhatTheScopeWouldImportAndLeavesNoSnapshot)
{
    fillFormerData();
    profile.exec("INSERT INTO local_chats VALUES ('offline-9', 'user-2', 'tenant-a', 'production', NULL, '{}', 1, 1)");
    profile.exec("ALTER TABLE desktop_projects DROP COLUMN environment");
    profile.exec("INSERT INTO desktop_projects VALUES ('proj-2', 'user-1', 'tenant-a', NULL, '[\"/a\"]', NULL, NULL, 1, 1)");
    for (const std::string& name : std::vector<std::string>{"1234567", "-bad-name", "bad_name1", "12345678", std::string(64, 'a')})
        fs::create_directories(profile.path() / "recordings" / name);
    fs::create_directories(profile.path() / "recordings" / std::string(65, 'b'));
    writeFile(profile.path() / "desktop-data-key", "v10xxxx");

    const auto probe = importer->probe(profile.source(), scope);
    EXPECT_EQ(probe, (ElectronImportProbe{1, 1, 2, 3, true}));
    EXPECT_TRUE(probe.hasContent());
    for (const auto& entry : fs::directory_iterator(importer->workDirectory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".electron-import-"));

    fs::remove(profile.path() / "desktop-data-key");
    fs::create_symlink(profile.path() / "elsewhere", profile.path() / "desktop-data-key");
    writeFile(profile.path() / "elsewhere", "v10xxxx");
    EXPECT_FALSE(importer->probe(profile.source(), scope).needsKey);
}

// A store in memory has no folder of its own; the snapshot makes its work folder private and sweeps it,
// which the shared temporary folder must never undergo (it locked every other user out of it).
TEST_F(ImporterTest, WithoutAFolderOfItsOwnTheSnapshotWorksInAUsersSubfolderOfTheTemporaryOne)
{
    fillFormerData();
    const auto shared = fs::temp_directory_path();
    const auto before = fs::status(shared).permissions();
    ElectronImporter inMemory(openStore(false), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(inMemory.workDirectory().parent_path(), shared);
    EXPECT_NE(inMemory.workDirectory(), shared);
    EXPECT_TRUE(inMemory.probe(profile.source(), scope).hasContent());
    EXPECT_EQ(fs::status(shared).permissions(), before) << "the shared temporary folder keeps its mode";
    EXPECT_EQ(fs::status(inMemory.workDirectory()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A source is one value over its three fields, and its kind comes back from its text alone.
TEST(ElectronImportSourceValue, HashesOverItsFieldsAndReadsItsKindBack)
{
    using Kind = ElectronImportSource::Kind;
    const ElectronImportSource source{"/home/a/.config/velmora-desktop", Kind::brand, "p"};
    const std::hash<ElectronImportSource> hash;
    EXPECT_EQ(hash(source), hash(ElectronImportSource(source)));
    const std::unordered_set<ElectronImportSource> set{source};
    EXPECT_TRUE(set.contains(ElectronImportSource(source)));
    const ElectronImportSource others[] = {
        {"/home/a/.config/velmora", Kind::brand, "p"},
        {"/home/a/.config/velmora-desktop", Kind::shared385, "p"},
        {"/home/a/.config/velmora-desktop", Kind::brand, "q"},
    };
    for (const auto& other : others) {
        EXPECT_NE(hash(other), hash(source)) << other.profile << " " << ElectronImportSource::rawValue(other.kind);
        EXPECT_FALSE(set.contains(other));
    }
    for (const auto kind : {Kind::brand, Kind::shared385})
        EXPECT_EQ(ElectronImportSource::kindFromRawValue(ElectronImportSource::rawValue(kind)), kind);
    for (const std::string_view text : {"", "Brand", "shared", "shared385 ", "velmora"})
        EXPECT_EQ(ElectronImportSource::kindFromRawValue(text), std::nullopt) << text;
}

TEST_F(ImporterTest, SourcesAreTheEditionFolderThenTheSharedOneWithoutLinks)
{
    const fs::path base = folder.path() / "config";
    fs::create_directories(base / "velmora-desktop" / "local-runtime");
    fs::create_directories(base / "velmora" / "recordings");
    auto found = ElectronImporter::sources(base, "velmora-desktop", "p");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, ElectronImportSource::Kind::brand);
    EXPECT_EQ(found[1].kind, ElectronImportSource::Kind::shared385);
    EXPECT_EQ(found[1].projectId, "p");

    // A linked edition folder, a folder below a link, and a folder whose contents are links give nothing.
    const fs::path real = folder.path() / "real";
    fs::create_directories(real / "tessvane-desktop" / "local-runtime");
    fs::create_symlink(real / "tessvane-desktop", base / "tessvane-desktop");
    EXPECT_TRUE(ElectronImporter::sources(base, "tessvane-desktop", "p").size() == 1u);
    fs::create_symlink(real, folder.path() / "linked-base");
    EXPECT_TRUE(ElectronImporter::sources(folder.path() / "linked-base", "tessvane-desktop", "p").empty());
    fs::create_directories(base / "quillby-desktop");
    fs::create_symlink(real / "tessvane-desktop" / "local-runtime", base / "quillby-desktop" / "local-runtime");
    EXPECT_EQ(ElectronImporter::sources(base, "quillby-desktop", "p").size(), 1u); // only the shared one

    // The completion key follows the folder, not the spelling of its path, and differs per kind.
    ElectronImportSource dotted{base / "velmora" / ".." / "velmora-desktop" / ".", ElectronImportSource::Kind::brand, "p"};
    EXPECT_EQ(ElectronImporter::statusKey(dotted, scope), ElectronImporter::statusKey(found[0], scope));
    ElectronImportSource otherKind = found[0];
    otherKind.kind = ElectronImportSource::Kind::shared385;
    EXPECT_NE(ElectronImporter::statusKey(otherKind, scope), ElectronImporter::statusKey(found[0], scope));
}

TEST_F(ImporterTest, RememberedChoiceBelongsToTheScope)
{
    EXPECT_EQ(importer->rememberedChoice(scope), std::nullopt);
    StoreTestSupport::ok(importer->setRememberedChoice("never", scope));
    EXPECT_EQ(importer->rememberedChoice(scope), "never");
    EXPECT_EQ(importer->rememberedChoice({"user-2", "tenant-a", "production"}), std::nullopt);
    StoreTestSupport::ok(importer->setRememberedChoice(std::nullopt, scope));
    EXPECT_EQ(importer->rememberedChoice(scope), std::nullopt);
}

TEST_F(ImporterTest, SnapshotRefusesLinksHardLinksAndOversizedDatabases)
{
    profile.createSchema();
    profile.close();
    const fs::path database = profile.source().databaseURL();
    const fs::path work = folder.path() / "work";
    const auto refused = [&](ElectronImportError error, std::uint64_t limit = ElectronSnapshot::defaultByteLimit) {
        auto snapshot = ElectronSnapshot::make(database, work, limit);
        EXPECT_FALSE(snapshot.has_value());
        if (!snapshot) {
            EXPECT_TRUE(snapshot.error().is(error)) << snapshot.error().description();
        }
        if (fs::exists(work))
            for (const auto& entry : fs::directory_iterator(work)) ADD_FAILURE() << "left behind: " << entry.path();
    };
    refused(ElectronImportError::tooLarge, 1024);

    ASSERT_EQ(::link(database.c_str(), (folder.path() / "second-link").c_str()), 0);
    refused(ElectronImportError::corrupt);
    fs::remove(folder.path() / "second-link");

    fs::rename(database, folder.path() / "moved.sqlite");
    fs::create_symlink(folder.path() / "moved.sqlite", database);
    refused(ElectronImportError::corrupt);
    fs::remove(database);
    fs::rename(folder.path() / "moved.sqlite", database);

    // A linked "local-runtime" ends the run before any table is read.
    fs::rename(profile.path() / "local-runtime", folder.path() / "runtime-elsewhere");
    fs::create_symlink(folder.path() / "runtime-elsewhere", profile.path() / "local-runtime");
    refused(ElectronImportError::corrupt);
    auto run = importer->run(profile.source(), scope, std::nullopt);
    ASSERT_FALSE(run.has_value());
    EXPECT_TRUE(run.error().is(ElectronImportError::corrupt));
}

TEST_F(ImporterTest, WriteAheadLogIsFoldedIntoTheReadOnlyCopy)
{
    profile.createSchema();
    profile.exec("INSERT INTO local_file_allowed_roots VALUES ('/a')");
    // The writing connection stays open: the rows live only in the "-wal" file.
    ASSERT_TRUE(fs::exists(profile.source().databaseURL().string() + "-wal"));
    auto snapshot = ElectronSnapshot::make(profile.source().databaseURL(), folder.path() / "work");
    ASSERT_TRUE(snapshot && *snapshot) << (snapshot ? "" : snapshot.error().description());
    auto rows = (*snapshot)->rows("SELECT path FROM local_file_allowed_roots");
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_TRUE((*snapshot)->columns("Local_file").empty());
    EXPECT_TRUE((*snapshot)->columns("x;drop").empty());
    EXPECT_EQ((*snapshot)->columns("local_file_allowed_roots"), std::set<std::string>{"path"});
    const fs::path copy = (*snapshot)->folder();
    (*snapshot)->close();
    EXPECT_FALSE(fs::exists(copy));
}

} // namespace

namespace {

using namespace DesktopAgent;

TEST(CheckpointConversionTest, TypesDocumentsAndMessages)
{
    auto store = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection(),
                                                  std::make_shared<DesktopCore::ManualClock>());
    ASSERT_TRUE(store.has_value());
    ElectronImporter importer(*store, std::nullopt, std::nullopt, std::nullopt);
    const auto convert = [&](std::optional<std::string> type, std::string_view body) {
        return importer.convertCheckpoint(type, ImportTestSupport::view(body), ImportTestSupport::formerKey());
    };
    const std::string empty = R"({"channel_values":{}})";
    const struct {
        std::optional<std::string> type;
        std::string body;
        bool converts;
    } cases[] = {
        {std::nullopt, empty, true},
        {"json", empty, true},
        {"encrypted:json", empty, true}, // unsealed bytes pass the opening unchanged
        {"encrypted:json", ImportTestSupport::sealed(empty), true},
        {"msgpack", empty, false},
        {"JSON", empty, false},
        {"json", R"({"channel_values":[]})", false},
        {"json", R"({"ts":"x"})", false},
        {"json", "not json", false},
        {"json", ImportTestSupport::sealed(empty), false}, // still sealed: not JSON
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.type, c.body).has_value(), c.converts) << c.type.value_or("none") << c.body;

    const std::string messages = R"({"channel_values":{"messages":[
        {"lc":1,"type":"constructor","id":["x","AIMessageChunk"],"kwargs":{"content":"a"}},
        {"lc":1,"type":"constructor","id":["x","FunctionMessage"],"kwargs":{"content":"b"}},
        {"lc":1,"type":"constructor","id":["x","HumanMessage"]},
        {"lc":1,"type":"constructor","id":["x",7],"kwargs":{}},
        {"type":"human","data":{"content":"c","id":"h"}},
        {"type":"tool","data":{"content":"d","tool_call_id":"t"}}]}})";
    auto converted = convert("json", messages);
    ASSERT_TRUE(converted.has_value());
    ASSERT_EQ(converted->state.messages.size(), 3u);
    EXPECT_EQ(converted->state.messages[0].role, AgentMessage::Role::ai);
    EXPECT_EQ(converted->state.messages[1].role, AgentMessage::Role::human);
    EXPECT_EQ(converted->state.messages[2].role, AgentMessage::Role::tool);
    EXPECT_EQ(converted->createdAt, (*store)->nowMillis()); // no "ts"
}

TEST(CheckpointConversionTest, InternetDateTimes)
{
    const struct {
        const char* text;
        std::optional<std::int64_t> millis;
    } cases[] = {
        {"2024-03-01T10:00:00Z", 1709287200000},
        {"2024-03-01T10:00:00.999Z", 1709287200999},
        {"2024-03-01T10:00:00.1234Z", 1709287200123},
        {"2024-03-01T12:00:00+02:00", 1709287200000},
        {"2024-03-01 10:00:00Z", std::nullopt},
        {"2024-03-01T10:00:00", std::nullopt},
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-03-01T10:00:00.Z", std::nullopt},
        {"1709287200", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ElectronImporter::timestampMillis(c.text), c.millis) << c.text;
}

} // namespace
