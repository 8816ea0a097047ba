/*
 * Drives the runtime store and the classes built on it through a SQLite database, then reads rows
 * back with plain SQL to check what those calls really left there. Tests that write rows belonging
 * to a thread first call touchThread, which ties the thread to a chat, and then save checkpoints,
 * pins, runs and images under the same thread ID. Time comes from a clock that the tests move by
 * hand, so expiries and idle periods are compared to the exact millisecond. Failures are provoked
 * by writing into the database or its columns directly, past the store, and then reading through
 * the store again.
 */
#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopAgent/Goals/DesktopGoal.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/ComposerDrafts.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RecoverableRuns.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/SQLiteDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

using namespace DesktopAgent;
using namespace StoreTestSupport;
using DesktopCore::JSONValue;

namespace {

using RuntimeStoreTest = StoreTest;

// Shared by the tests below: a thread ID derived from this account and the chat "c1" must match
// what deleteChats({"c1"}, account, ...) looks for.
const AccountScope account{"u1", "tenant", "production"};
const ChatScope chat{account, "c1"};

ThreadState stateWith(std::string text)
{
    ThreadState state;
    state.messages.push_back(AgentMessage::human(std::move(text), "h1"));
    state.todos.push_back(AgentTodo{"write", AgentTodo::Status::pending});
    state.files["/conversation_history/1.md"] = "earlier";
    state.summarizedCount = 1;
    return state;
}

// Returns text so that "none" can stand for a version that cannot be read: the query fails, as it
// does when the version table was never created, or it finds no row. A row whose version is not an
// integer gives "-1".
std::string schemaVersion(DesktopCore::SQLiteDatabase& db)
{
    auto row = db.queryFirst("SELECT version FROM desktop_schema_versions WHERE store = 'runtime'");
    if (!row || !*row) return "none";
    return std::to_string((*row)->int64("version").value_or(-1));
}

// A query that fails counts as an absent table, just like a query that finds no row.
bool hasTable(DesktopCore::SQLiteDatabase& db, const std::string& name)
{
    auto row = db.queryFirst("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name});
    return row && *row;
}

// Writes one row into every table that hangs off a thread, with every sealed column filled.
void fillThread(const std::shared_ptr<RuntimeStore>& store, const std::string& threadID)
{
    // The order matters: the checkpoint comes first because the pin and the run both name its ID,
    // and the instruction and the tool receipt then go under the same message "m1" as the run. The
    // thread itself has to be touched by the caller beforehand.
    const ThreadStore threads(store);
    const RecoverableRuns runs(store);
    auto checkpointID = value(threads.saveCheckpoint(threadID, std::nullopt, stateWith("hello")));
    // Passed in the third position, the checkpoint is pinned as an input. This gives
    // checkpoint_pins its row, and it keeps the checkpoint from being pruned by the very same
    // call.
    ok(threads.pinCheckpoints(threadID, {}, checkpointID, std::nullopt));
    value(runs.beginRecoverableRun(threadID, "m1", checkpointID, false, false, {}));
    value(runs.addRunInstruction(threadID, "m1", "steer"));
    ToolCall call{"call-1", "write_file", JSONValue::object({{"path", "/a.txt"}})};
    ok(runs.startToolReceipt(threadID, "m1", call, ToolKind::tracked));
    ok(runs.completeToolReceipt(threadID, "m1", call.id, ToolOutput::text("done")));
    value(threads.saveChatImage(threadID, "data:image/png;base64,AAAA"));
    // The file change is inserted with plain SQL, which seals nothing, so its text is sealed by
    // hand first. The row ID is "f-" followed by the thread ID, so filling two threads in one
    // database does not collide. A failing ASSERT here leaves this helper only; the calling test
    // goes on.
    auto before = value(store->sealData("before"));
    ASSERT_TRUE(store->db()
                    .execute("INSERT INTO file_changes(id, thread_id, message_id, workspace, path, operation, status, "
                             "created_at, before_text) VALUES ('f-' || ?1, ?1, 'm1', '/w', 'a.txt', 'write', 'done', 1, ?2)",
                             {threadID, before})
                    .has_value());
}

// One row is written into each table that has a sealed column, and then the raw bytes of those
// columns are inspected. The writes have to come before the inspection, because an empty table
// fails the test instead of passing unnoticed.
TEST_F(RuntimeStoreTest, FreshFileDatabaseIsAtVersionTwoWithEverySealedColumnSealed)
{
    auto store = openStore();
    const OfflineChats chats(store);
    const ComposerDrafts drafts(store);
    const ApprovedFolders folders(store);
    const LocalProjects projects(store);
    const ThreadStore threads(store);
    ASSERT_TRUE(store);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "desktop-runtime.sqlite"));
    EXPECT_EQ(schemaVersion(store->db()), "2");
    // With secure_delete on, SQLite overwrites deleted content with zeros. It is a setting of the
    // connection, not of the file, so it has to be asked of the store's own connection; a second
    // connection would report its own value.
    auto secureDelete = store->db().queryFirst("PRAGMA secure_delete");
    ASSERT_TRUE(secureDelete && *secureDelete);
    EXPECT_EQ((*secureDelete)->int64("secure_delete"), 1);

    const std::string threadID = account.threadID(chat.chatId);
    ok(threads.touchThread(threadID, chat, ThreadExpiry::keep(), std::nullopt));
    fillThread(store, threadID);
    ok(chats.saveLocalChat(account, "offline-1", {{"titel", "A"}}));
    ok(chats.saveLocalChatMessage(account, "offline-1", "msg-1", {{"tekst", "B"}}));
    ok(chats.saveOfflineSession("u1", std::nullopt, "production", JSONValue::object({{"tenant", "t"}})));
    ok(drafts.saveDraft(StoredDraft{"draft", {}, std::nullopt, 0, 1}, ComposerDrafts::draftKey(account, "c1")));
    // The approved root is needed by the next call, which names it both in the project's list of
    // roots and as its main root.
    auto root = value(folders.approveRoot(folder.folder("work").c_str(), account));
    value(projects.saveProject(account, std::nullopt, "Thesis", {root}, root, "be brief"));

    // Pairs of table and column. A newly sealed column is covered once it is added here and a row
    // that fills it is written above.
    const std::vector<std::pair<std::string, std::string>> sealedColumns{
        {"checkpoints", "state"},       {"run_instructions", "content"}, {"tool_receipts", "fingerprint"},
        {"tool_receipts", "result"},    {"chat_images", "data"},         {"file_changes", "before_text"},
        {"local_chats", "data"},        {"local_chat_messages", "data"}, {"offline_sessions", "data"},
        {"drafts", "data"},             {"projects", "name"},            {"projects", "instructions"}};
    for (const auto& [table, column] : sealedColumns) {
        // SQL parameters cannot stand for table or column names, so these are joined into the
        // text; they come from the fixed list above. The alias lets one reading line serve every
        // column.
        auto rows = store->db().query("SELECT " + column + " AS v FROM " + table);
        ASSERT_TRUE(rows.has_value()) << table;
        ASSERT_FALSE(rows->empty()) << table;
        for (const auto& row : *rows) {
            auto bytes = row.data("v");
            // The size check comes first because the next line reads four bytes, and it also
            // demands that something follows the four-byte mark. A NULL column fails here as well.
            ASSERT_TRUE(bytes && bytes->size() > 4) << table << "." << column;
            EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "VMR1") << table << "." << column;
        }
    }
}

// A default-constructed DataProtection carries no key. The store then opens all the same, but
// keeps its data out of the given folder, and sealing passes the bytes through unchanged.
TEST_F(RuntimeStoreTest, WithoutAKeyTheStoreStaysInMemoryAndKeepsPlainBytes)
{
    auto store = RuntimeStore::open(folder.path(), DesktopCore::DataProtection(), clock);
    ASSERT_TRUE(store.has_value());
    const ThreadStore threads(*store);
    // ":memory:" is SQLite's name for a database without a file, which is gone once its connection
    // closes. The schema is still migrated in full, so the same queries work against it.
    EXPECT_EQ((*store)->db().path(), ":memory:");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "desktop-runtime.sqlite"));
    EXPECT_EQ(schemaVersion((*store)->db()), "2");

    auto sealed = value((*store)->sealData("plain"));
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()), "plain");
    // The byte 0xff cannot occur in UTF-8. Without a key such bytes open as no text at all and not
    // as an error; under a key the same two bytes are reported as corrupt.
    const DesktopCore::Bytes notUTF8{0xff, 0xfe};
    EXPECT_EQ(value((*store)->openText(std::span<const std::uint8_t>(notUTF8))), std::nullopt);
    // A NULL column decodes to no record and is not an error.
    EXPECT_EQ(value((*store)->decodeRecord(std::nullopt)), std::nullopt);

    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    value(threads.saveCheckpoint("t", std::nullopt, stateWith("plain")));
    // No WHERE is needed, as only one checkpoint was saved. Its column parses directly as JSON,
    // which shows that the whole path through saveCheckpoint left the bytes plain.
    auto row = (*store)->db().queryFirst("SELECT state FROM checkpoints");
    ASSERT_TRUE(row && *row);
    auto json = JSONValue::parse(*(*row)->data("state"));
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(ThreadState::fromJSON(JSONValue(*json)), stateWith("plain"));
}

// Each record with its own sealing form is stored as its JSON, sealed under the key.
TEST_F(RuntimeStoreTest, TypedRecordsAreSealedAsTheirJSON)
{
    auto store = openStore();
    const ThreadState state = stateWith("secret state");
    const StoredToolResult result{JSONValue("secret result"), true, false};
    const DesktopGoal goal{"c1", "secret goal", {{"read", true}}, DesktopGoal::Status::paused, "waiting", 5};
    const StoredDraft draft{"secret draft", {}, "c2", 7, 1};
    const std::vector<std::string> tokens{"npm", "secret-token"};
    const struct {
        const char* record;
        StoreResult<DesktopCore::Bytes> sealed;
        JSONValue json;
        // A piece of the record's own text, which must not turn up anywhere in the sealed bytes.
        const char* secret;
    } cases[] = {
        {"thread state", store->sealThreadState(state), state.toJSON(), "secret state"},
        {"tool result", store->sealToolResult(result), result.toJSON(), "secret result"},
        {"goal", store->sealGoal(goal), goal.toJSON(), "secret goal"},
        {"draft", store->sealDraft(draft), draft.toJSON(), "secret draft"},
        {"string list", store->sealStringList(tokens), JSONValue::array({"npm", "secret-token"}), "secret-token"},
    };
    // Three things must hold together: the bytes carry the sealing mark, the plain text cannot be
    // found in them, and the general decodeRecord gives back exactly what toJSON produces. The
    // last one means a record written by its typed form can be read without knowing its type.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(c.sealed.has_value());
        const std::string bytes(c.sealed->begin(), c.sealed->end());
        EXPECT_TRUE(bytes.starts_with("VMR1"));
        EXPECT_EQ(bytes.find(c.secret), std::string::npos);
        EXPECT_EQ(value(store->decodeRecord(std::span<const std::uint8_t>(*c.sealed))), std::optional<JSONValue>(c.json));
    }
}

// The two bytes are sealed properly, so unsealing succeeds and what is left to fail is the check
// that the opened bytes are text.
TEST_F(RuntimeStoreTest, OpenedBytesThatAreNotUTF8AreCorruptUnderAKey)
{
    auto store = openStore();
    const DesktopCore::Bytes notUTF8{0xff, 0xfe};
    auto sealed = testProtection().seal(notUTF8);
    ASSERT_TRUE(sealed.has_value());
    auto text = store->openText(std::span<const std::uint8_t>(*sealed));
    ASSERT_FALSE(text.has_value());
    // The type is asserted before as() is dereferenced below, so an error of another type ends the
    // test here.
    ASSERT_TRUE(text.error().is<DesktopCore::DataProtectionError>());
    EXPECT_EQ(text.error().as<DesktopCore::DataProtectionError>()->kind, DesktopCore::DataProtectionError::Kind::corrupt);
}

// Builds a file that has run only the first migration, puts rows in it, and then lets the store
// bring it up to date. The old rows have to survive the step to version 2.
TEST_F(RuntimeStoreTest, AVersionOneDatabaseGainsOnlyTheAccountRoots)
{
    const auto path = (folder.path() / "desktop-runtime.sqlite").string();
    {
        // The inner braces end this handle's life before the store opens the same file.
        auto db = DesktopCore::SQLiteDatabase::open(path);
        ASSERT_TRUE(db.has_value());
        auto scripts = RuntimeStore::migrations();
        // subspan(0, 1) hands over the first script alone, so the database stops at version 1 and
        // the opening below has the remaining work to do.
        ASSERT_TRUE((*db)->migrate("runtime", scripts.subspan(0, 1)).has_value());
        ASSERT_TRUE((*db)->execute("INSERT INTO allowed_roots(path, approved_at) VALUES ('/old', 5)").has_value());
        ASSERT_TRUE((*db)->execute("INSERT INTO settings(key, value) VALUES ('k', 'v')").has_value());
    }
    auto store = openStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(schemaVersion(store->db()), "2");
    EXPECT_TRUE(hasTable(store->db(), "account_roots"));
    EXPECT_EQ(count(*store, "allowed_roots"), 1);
    EXPECT_EQ(value(store->setting("k")), "v");
    // Lets go of the first store, so that the next opening starts from what is in the file.
    store.reset();

    // Opening again runs nothing: a second CREATE TABLE would fail.
    auto again = openStore();
    ASSERT_TRUE(again);
    EXPECT_EQ(count(*again, "allowed_roots"), 1);
}

// A table already in the way makes the first script fail partway through. The failed opening must
// undo the tables it had created up to then and record no version, so that a later attempt starts
// from the same point.
TEST_F(RuntimeStoreTest, AFailingMigrationLeavesNothingBehind)
{
    const auto path = (folder.path() / "desktop-runtime.sqlite").string();
    {
        auto db = DesktopCore::SQLiteDatabase::open(path);
        ASSERT_TRUE(db.has_value());
        // The first script creates "drafts" late, after most other tables.
        ASSERT_TRUE((*db)->exec("CREATE TABLE drafts (x TEXT)").has_value());
    }
    auto store = RuntimeStore::open(folder.path(), testProtection(), clock);
    ASSERT_FALSE(store.has_value());

    // Looks at the file through a plain connection, because the store refuses to open. The
    // "drafts" table is not checked, since the setup made it and it is expected to remain.
    auto db = DesktopCore::SQLiteDatabase::open(path);
    ASSERT_TRUE(db.has_value());
    EXPECT_FALSE(hasTable(**db, "threads"));
    EXPECT_FALSE(hasTable(**db, "account_roots"));
    EXPECT_EQ(schemaVersion(**db), "none");
}

// A second write to a key replaces the first, so "a" then "b" leaves one row holding "b". Writing
// no value makes the key read like one that was never set.
TEST_F(RuntimeStoreTest, SettingsKeepOneRowPerKey)
{
    auto store = openStore();
    EXPECT_EQ(value(store->setting("missing")), std::nullopt);
    ok(store->setSetting("k", "a"));
    ok(store->setSetting("k", "b"));
    EXPECT_EQ(value(store->setting("k")), "b");
    EXPECT_EQ(count(*store, "settings"), 1);
    ok(store->setSetting("k", std::nullopt));
    EXPECT_EQ(value(store->setting("k")), std::nullopt);
}

// Two threads of the same account are filled alike, so each dependent table starts with one row
// for each. After the deletion a table must hold no row for the first thread and one row in total,
// which catches both rows left behind and a deletion that reaches too far.
TEST_F(RuntimeStoreTest, DeletingAThreadEmptiesEveryDependentTable)
{
    auto store = openStore();
    const ThreadStore threads(store);
    const std::string threadID = account.threadID(chat.chatId);
    const std::string otherID = account.threadID("c2");
    ok(threads.touchThread(threadID, chat, ThreadExpiry::keep(), std::nullopt));
    ok(threads.touchThread(otherID, ChatScope{account, "c2"}, ThreadExpiry::keep(), std::nullopt));
    fillThread(store, threadID);
    fillThread(store, otherID);

    // The last argument names the threads that are still running. It is empty here, so the thread
    // is deleted at once and none is merely marked for later.
    auto result = value(threads.deleteChats({"c1"}, account, {}));
    EXPECT_EQ(result.deleted, std::vector<std::string>{threadID});
    EXPECT_TRUE(result.marked.empty());
    for (const std::string table : {"checkpoints", "checkpoint_pins", "recoverable_runs", "run_instructions",
                                    "tool_receipts", "chat_images", "file_changes"}) {
        auto rows = store->db().queryFirst("SELECT COUNT(*) AS n FROM " + table + " WHERE thread_id = ?", {threadID});
        ASSERT_TRUE(rows && *rows);
        EXPECT_EQ((*rows)->int64("n"), 0) << table;
        EXPECT_EQ(count(*store, table), 1) << table << " of the other thread";
    }
}

// A thread ID reads desktop:environment:hash:chat, where the hash is the first 16 hex digits of
// the SHA-256 of tenant, a zero byte and user. An empty tenant counts as "default", an empty user
// as "anonymous" and an empty environment as "production". Stored threads are looked up by these
// strings, so changing any part of the form would cut existing threads off from their chats.
TEST(AccountScopeTest, ThreadIdentifiersAndFingerprintsFollowTheScope)
{
    const AccountScope bare{"u1", "", ""};
    // The zero byte is added as a character of its own, because a string literal converted without
    // a length ends at its first zero byte.
    const std::string hashInput = std::string("default") + '\0' + "u1";
    EXPECT_EQ(bare.threadID("c9"),
              "desktop:production:" + DesktopCore::sha256Hex(std::string_view(hashInput)).substr(0, 16) + ":c9");
    // The explicit length 17 is 7 for "default", 1 for the zero byte and 9 for "anonymous";
    // without it the text would end after "default". The slash in the chat ID goes into the thread
    // ID as it is.
    EXPECT_EQ((AccountScope{"", "", "staging"}).threadID("a/b"),
              "desktop:staging:" +
                  DesktopCore::sha256Hex(std::string_view(std::string("default\0anonymous", 17))).substr(0, 16) +
                  ":a/b");
    // The fingerprint hashes a compact JSON array in the order user, tenant, environment, with the
    // default environment already filled in. The thread ID above hashes the tenant before the
    // user, so the two hashes are not interchangeable.
    EXPECT_EQ((AccountScope{"u", "t", ""}).fingerprint(),
              DesktopCore::sha256Hex(std::string_view(R"(["u","t","production"])")));
    // Slashes stay unescaped in the hashed text.
    EXPECT_EQ((AccountScope{"a/b", "t", "e"}).fingerprint(),
              DesktopCore::sha256Hex(std::string_view(R"(["a/b","t","e"])")));
    // The same user and chat under two tenants must not share a thread.
    EXPECT_NE((AccountScope{"u1", "t1", ""}).threadID("c"), (AccountScope{"u1", "t2", ""}).threadID("c"));
}

TEST_F(RuntimeStoreTest, ThreadIDsOfAChatAreFoundOnlyUnderItsOwnScope)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t-1", chat, ThreadExpiry::keep(), std::nullopt));
    ok(threads.touchThread("t-2", chat, ThreadExpiry::keep(), std::nullopt));
    // This thread has the same chat ID "c1" but another user, so matching on the chat ID alone
    // would wrongly return it.
    ok(threads.touchThread("t-3", ChatScope{AccountScope{"u2", "tenant", "production"}, "c1"}, ThreadExpiry::keep(),
                          std::nullopt));
    auto ids = value(threads.threadIDs(chat));
    // Sorted because the test relies on which IDs come back, not on their order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"t-1", "t-2"}));
}

// Steps one thread through the expiry choices, each building on the value left by the previous
// step, so the order of the calls matters.
TEST_F(RuntimeStoreTest, TouchingAThreadSetsItsExpiry)
{
    auto store = openStore();
    const ThreadStore threads(store);
    // Read once and used throughout: the clock is not moved in this test, so the sums below must
    // match exactly.
    const std::int64_t now = store->nowMillis();
    // Three outcomes stay apart: a number, no value when the column is NULL and the thread never
    // expires, and -1 when the row is missing or the query fails. A lost row can therefore not
    // pass for a thread without an expiry.
    auto expiry = [&] {
        auto row = store->db().queryFirst("SELECT expires_at FROM threads WHERE thread_id = 't'");
        return row && *row ? (*row)->int64("expires_at") : std::optional<std::int64_t>(-1);
    };
    // The last argument is a limit in days: 30 * 86,400,000 ms = 2,592,000,000 ms from now. With
    // no expiry stored yet, the limit sets one even though the call asks to keep what is there.
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), 30));
    EXPECT_EQ(expiry(), now + 2'592'000'000);
    // Without a limit, keep() leaves the stored expiry as it was.
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    EXPECT_EQ(expiry(), now + 2'592'000'000);
    ok(threads.touchThread("t", chat, ThreadExpiry::never(), std::nullopt));
    EXPECT_EQ(expiry(), std::nullopt);
    // The requested moment lies 1,000,000,000,000 ms ahead, but the limit of one day is 86,400,000
    // ms, and the earlier of the two is stored.
    ok(threads.touchThread("t", chat, ThreadExpiry::at(now + 1'000'000'000'000), 1));
    EXPECT_EQ(expiry(), now + 86'400'000);

    // Another chat may not take the thread over.
    auto refused = threads.touchThread("t", ChatScope{account, "c2"}, ThreadExpiry::never(), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(refused.error().is<AgentError>());
    EXPECT_TRUE(refused.error().as<AgentError>()->is<AgentError::RecoveryUnavailable>());
    // The refused call asked for never(), so an unchanged expiry shows that it was turned down
    // before anything was written.
    EXPECT_EQ(expiry(), now + 86'400'000);
}

TEST_F(RuntimeStoreTest, CheckpointsRoundTripAndTheLatestIsTheLastInserted)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    // A thread without checkpoints gives no value, which is different from an error.
    EXPECT_EQ(value(threads.checkpoint("t")), std::nullopt);
    auto first = value(threads.saveCheckpoint("t", std::nullopt, stateWith("one")));
    // Both checkpoints are saved at the same clock reading, so their creation times are equal and
    // cannot decide which one is the latest; the order of insertion has to.
    auto second = value(threads.saveCheckpoint("t", first, stateWith("two")));
    // The fixed 7 is the UUID version, and [89ab] holds the two variant bits of the standard
    // layout.
    static const std::regex uuid7("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(first, uuid7)) << first;

    auto latest = value(threads.checkpoint("t"));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->id, second);
    EXPECT_EQ(latest->parentID, first);
    EXPECT_EQ(latest->createdAt, store->nowMillis());
    EXPECT_EQ(latest->state, stateWith("two"));
    auto named = value(threads.checkpoint("t", first));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->state, stateWith("one"));

    // A version 7 UUID begins with its millisecond timestamp, so IDs from different milliseconds
    // sort by time even as text. The first two share one clock reading, and the test claims
    // nothing about their order.
    clock->advance(std::chrono::milliseconds(1));
    auto third = value(threads.saveCheckpoint("t", second, stateWith("three")));
    EXPECT_LT(second, third);
}

// Large records are sealed beside their writing and opened in buffers the store keeps between reads:
// one after another, longer and shorter, they read back whole; damaged, they fail as small ones do.
TEST_F(RuntimeStoreTest, LargeCheckpointsRoundTripAndFailAsSmallOnesDo)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    std::vector<std::pair<std::string, ThreadState>> saved;
    // 307,200 bytes, then 1,048,583, then 204,800, then 100: a read into a kept buffer follows
    // both a shorter and a longer one, so bytes left over from an earlier record would show up as
    // a difference.
    for (std::size_t size : {std::size_t(300) << 10, (std::size_t(1) << 20) + 7, std::size_t(200) << 10, std::size_t(100)}) {
        // The quote, the two-byte letter and the line break at the very end need escaping or span
        // several bytes, so a text cut short or decoded wrongly at its tail does not compare
        // equal.
        ThreadState state = stateWith(std::string(size, 'q') + "\"é\n");
        // std::move only passes a reference here; the state is moved from inside emplace_back,
        // after saveCheckpoint has read it, whichever argument is evaluated first.
        saved.emplace_back(value(threads.saveCheckpoint("t", std::nullopt, state)), std::move(state));
    }
    for (const auto& [id, state] : saved) {
        auto read = value(threads.checkpoint("t", id));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->state, state);
    }

    // The same damage to a small and to a large record: the same error.
    const auto damaged = [&](const std::string& id, const std::function<void(DesktopCore::Bytes&)>& damage) {
        // Changes the stored bytes behind the store's back, reads the checkpoint through the store
        // and returns the error's text, so that two records can be compared by how they fail. It
        // uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
        auto row = store->db().queryFirst("SELECT state FROM checkpoints WHERE checkpoint_id = ?", {id});
        EXPECT_TRUE(row && *row);
        auto bytes = (*row)->data("state").value_or(DesktopCore::Bytes(40, 0));
        damage(bytes);
        EXPECT_TRUE(store->db().execute("UPDATE checkpoints SET state = ? WHERE checkpoint_id = ?", {bytes, id}).has_value());
        auto read = threads.checkpoint("t", id);
        EXPECT_FALSE(read.has_value());
        return read ? std::string("read") : read.error().description();
    };
    const std::string& large = saved[1].first;
    const std::string& small = saved[3].first;
    // Turns over a single bit halfway through, well past the mark at the start, so the record
    // still looks sealed and has to fail on its content.
    const auto flip = [](DesktopCore::Bytes& bytes) { bytes[bytes.size() / 2] ^= 0x20; };
    EXPECT_EQ(damaged(large, flip), damaged(small, flip));
    const auto truncate = [](DesktopCore::Bytes& bytes) { bytes.pop_back(); };
    // Uses the two records that the bit flip did not touch, of 300 KiB and 200 KiB; one missing
    // byte at the end must give both the same error.
    EXPECT_EQ(damaged(saved[0].first, truncate), damaged(saved[2].first, truncate));
    EXPECT_TRUE(threads.checkpoint("t", large).error().isUnreadableRecord());

    // Sealed right but not JSON: the reader's error, as for a small record.
    for (std::size_t size : {std::size_t(10), std::size_t(400) << 10}) {
        // A run of opening braces, sealed with the right key: unsealing succeeds, so the error has
        // to come from the JSON reader. The row it goes into was damaged above and is simply
        // overwritten.
        auto notJSON = value(store->sealData(std::string(size, '{')));
        ASSERT_TRUE(store->db().execute("UPDATE checkpoints SET state = ? WHERE checkpoint_id = ?", {notJSON, large}).has_value());
        auto read = threads.checkpoint("t", large);
        ASSERT_FALSE(read.has_value());
        EXPECT_TRUE(read.error().is<DesktopCore::JSONError>()) << read.error().description();
    }
    // And the kept buffers still read a good record afterwards.
    auto fresh = value(threads.saveCheckpoint("t", std::nullopt, saved[1].second));
    auto read = value(threads.checkpoint("t", fresh));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state, saved[1].second);
}

// A large checkpoint is read straight into its state, a small one through its JSONValue. For texts
// of every kind, well-formed, odd and malformed, the direct reader reads what fromJSON of parse()
// reads, byte for byte, or gives up; and a large record reads as the same text in a small one does,
// value or error alike.
TEST_F(RuntimeStoreTest, ALargeCheckpointReadsStraightIntoItsStateAsItsJSONValueReads)
{
    // Built to bring out what the writer can produce: escapes and control characters, message
    // content as text, list and null, tool arguments as object and null, metadata of several JSON
    // kinds, and an empty file.
    ThreadState varied;
    varied.messages.push_back(AgentMessage::system("Je bent een assistent.\n\"Wees\" kort\\."));
    varied.messages.push_back(AgentMessage::human("é ✓ \x01 tab\there", "h1"));
    AgentMessage parts = AgentMessage::human("", "h2");
    parts.content = JSONValue::array({"los", JSONValue::object({{"type", "text"}, {"text", "Attached image: a.png"}}),
                                      JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", "desktop-image:ab"}})}})});
    parts.requestOnly = true;
    varied.messages.push_back(parts);
    varied.messages.push_back(AgentMessage::ai("", {ToolCall{"c1", "write_file", JSONValue::object({{"path", "/a"}, {"n", 1.5}})},
                                                    ToolCall{"c2", "noop", JSONValue()}}));
    AgentMessage extras = AgentMessage::tool("done", "c1", "write_file", true);
    extras.additionalKwargs = JSONValue::object({{"reasoning", "kort"}});
    extras.responseMetadata = JSONValue::array({1, false, JSONValue()});
    extras.usageMetadata = JSONValue(12);
    varied.messages.push_back(extras);
    AgentMessage nullContent = AgentMessage::ai("");
    nullContent.content = JSONValue();
    varied.messages.push_back(nullContent);
    varied.todos = {AgentTodo{"een", AgentTodo::Status::completed}, AgentTodo{"twee", AgentTodo::Status::in_progress}};
    varied.files["/a \"b\"/c.txt"] = "inhoud\n";
    varied.files["/é.md"] = "";
    // Ends in a backslash, so the written text closes with two backslashes and a quote. A reader
    // that takes the last backslash and the quote for an escape would run past the end of the
    // string.
    varied.summary = "eerder\\";
    varied.summarizedCount = 3;
    const std::string written = varied.toJSON().jsonString();

    const std::string message = R"({"content":"x","id":"m","requestOnly":false,"role":"ai","toolCalls":[]})";
    // Puts a member into an otherwise valid message, just before "toolCalls". The caller supplies
    // the trailing comma, and giving a name the message already has, such as "id", produces a
    // duplicate.
    const auto withMessage = [](std::string_view member) {
        return R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"role":"ai",)" + std::string(member) +
               R"("toolCalls":[]}],"summarizedCount":0,"todos":[]})";
    };
    const auto withRoot = [&](std::string_view members) {
        return R"({"files":{},"messages":[)" + message + "]," + std::string(members) + R"("summarizedCount":0,"todos":[]})";
    };
    // The brackets sit inside the root object, the messages array and the message object, which
    // add three levels. So nested(509) is 512 levels deep and is read, while nested(510) is 513
    // deep and is not.
    const auto nested = [](int depth) {
        return R"({"files":{},"messages":[{"content":)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"id":"m","requestOnly":false,"role":"ai","toolCalls":[]}],"summarizedCount":0,"todos":[]})";
    };
    struct Case {
        std::string text;
        // Whether the direct reader reads it; otherwise it gives up and the tree says what it is.
        bool direct;
    };
    const std::vector<Case> cases = {
        {written, true},
        {" \n\t" + written + " \r\n", true},
        // Members in another order, escaped keys and texts, unknown members of every kind, null optionals.
        {R"({"todos":["los",{"task":"t","status":"DONE"}],"summarizedCount":5.0,"summary":null,"mess\u0061ges":[{"toolCalls":[],)"
         R"("role":"human","requestOnly":true,"name":null,"status":null,"toolCallID":null,"additionalKwargs":null,"id":"\u00e9\/\n",)"
         R"("content":"a\"b\\c\ud83d\ude00","extra":{"z":[1,2e3,-0.5,true,null]}}],"files":{"\u002fa":"\t"},"later":[[{}]],"n":12345678901234567890123})",
         true},
        {withRoot(R"("summarizedCount2":-0,)"), true},
        {nested(509), true},
        // Not JSON, or no object at the top.
        {"", false},
        {"   ", false},
        {"{", false},
        {written + " x", false},
        {written + "}", false},
        {R"({"files":{},"messages":[}],"summarizedCount":0,"todos":[]})", false},
        {"[]", false},
        {R"("x")", false},
        {"null", false},
        {"12", false},
        {nested(510), false},
        {withMessage(R"("bad":"\x",)"), false},
        {withMessage("\"bad\":\"\x01\","), false},
        {withMessage("\"bad\":\"\xff\","), false},
        {withMessage(R"("bad":tru,)"), false},
        {withMessage(R"("bad":nul,)"), false},
        {withMessage(R"("bad":01,)"), false},
        {withMessage(R"("bad":1e400,)"), false},
        {withMessage(R"("bad":[1,],)"), false},
        {withMessage(R"("bad":{"a" 1},)"), false},
        {withRoot(R"("bad":falsee,)"), false},
        // JSON, but no thread state.
        {R"({"files":{},"messages":[],"summarizedCount":0})", false},
        {R"({"files":{},"messages":[],"todos":[]})", false},
        {R"({"messages":[],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":null,"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":{},"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":["x"],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":[],"messages":[],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{"/a":1},"messages":[],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":1.5,"todos":[]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":"1","todos":[]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":null,"todos":[]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":1e300,"todos":[]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":0,"todos":[1]})", false},
        {R"({"files":{},"messages":[],"summarizedCount":0,"todos":null})", false},
        {R"({"files":{},"messages":[],"summarizedCount":0,"summary":7,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","role":"ai","requestOnly":false,"toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"id":"m","role":"ai","requestOnly":false,"toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","role":"ai","toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"role":"ai"}],"summarizedCount":0,"todos":[]})", false},
        {withMessage(R"("id":7,)"), false},
        {withMessage(R"("name":7,)"), false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":"no","role":"ai","toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"role":"robot","toolCalls":[]}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"role":"ai","toolCalls":{}}],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[{"content":"x","id":"m","requestOnly":false,"role":"ai","toolCalls":[{"id":"c","name":"n"}]}],"summarizedCount":0,"todos":[]})", false},
        // A member given twice: the tree takes the last, the direct reader gives up.
        {withRoot(R"("summary":"a","summary":"b",)"), false},
        {withMessage(R"("status":"a","status":"b",)"), false},
        {R"({"files":{"/a":"1","/a":"2"},"messages":[],"summarizedCount":0,"todos":[]})", false},
        {R"({"files":{},"messages":[],"messages":[],"summarizedCount":0,"todos":[]})", false},
    };

    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    // Seals any text and inserts it directly, because saveCheckpoint takes a state and could not
    // store malformed JSON. An error, a missing checkpoint and a state that was read all come back
    // as one string, so two results can be compared whatever they are. A new ID for each call
    // keeps the rows apart.
    const auto stored = [&](const std::string& text) {
        const std::string id = threads.newCheckpointID();
        const auto sealed = value(store->sealData(text));
        EXPECT_TRUE(store->db()
                        .execute("INSERT INTO checkpoints(thread_id, checkpoint_id, created_at, state) VALUES ('t', ?, 1, ?)", {id, sealed})
                        .has_value());
        const auto read = threads.checkpoint("t", id);
        if (!read) return "error: " + read.error().description();
        return *read ? (*read)->state.toJSON().jsonString() : std::string("none");
    };
    // One parser serves all cases, so a text that fails must not disturb the reading of the next
    // one.
    DesktopCore::JSONParser parser;
    for (const auto& [text, direct] : cases) {
        SCOPED_TRACE(text.substr(0, 200));
        // The parser may look past the end of its input, so the buffer gets parsePadding extra
        // bytes while the view passed on still ends with the text itself.
        std::string padded = text;
        padded.append(JSONValue::parsePadding, '\0');
        const auto read = ThreadState::readJSON(parser, std::string_view(padded.data(), text.size()));
        EXPECT_EQ(read.has_value(), direct);
        auto tree = JSONValue::parse(text);
        // Text that does not parse is turned into a CodingError, so both ways of failing have the
        // same type here.
        auto fromTree = tree ? ThreadState::fromJSON(JSONValue(*tree)) : std::unexpected(CodingError{"not JSON"});
        // This holds in one direction: what the direct reader reads, the tree must read
        // identically. When it gives up, the tree may still succeed, as it does for a member given
        // twice.
        if (read) {
            ASSERT_TRUE(fromTree.has_value()) << fromTree.error().message;
            EXPECT_EQ(*read, *fromTree);
            // Comparing the written text as well catches differences that the states' own
            // comparison might pass over.
            EXPECT_EQ(read->toJSON().jsonString(), fromTree->toJSON().jsonString());
        }
        // Leading white space makes a large record of the same JSON.
        const std::string large = std::string(200 << 10, ' ') + text;
        // Checks the fallback too: for "summary":"a","summary":"b" the direct reader gives up, yet
        // the large record must give "b" as the small one does. Malformed texts must give the same
        // error description at both sizes.
        EXPECT_EQ(stored(large), stored(text));
    }
}

// Saves the chain a, b, c and pins a and c. The unpinned b is removed, and c, whose parent was b,
// must end up without a parent instead of pointing at a missing checkpoint.
TEST_F(RuntimeStoreTest, PinningKeepsPinnedCheckpointsAndClearsMissingParents)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    auto a = value(threads.saveCheckpoint("t", std::nullopt, stateWith("a")));
    auto b = value(threads.saveCheckpoint("t", a, stateWith("b")));
    auto c = value(threads.saveCheckpoint("t", b, stateWith("c")));
    ok(threads.pinCheckpoints("t", {a, ""}, std::nullopt, c));

    EXPECT_TRUE(value(threads.checkpoint("t", a)));
    EXPECT_FALSE(value(threads.checkpoint("t", b)));
    auto kept = value(threads.checkpoint("t", c));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parentID, std::nullopt);
    // Two pins, for a and c: the empty ID in the list was passed over and got no row.
    EXPECT_EQ(count(*store, "checkpoint_pins"), 2);
}

// The list argument, the input and the output each give a pin a kind of their own. An output
// replaces the kind already stored for "x", while a later list pin leaves "y" an input. Neither ID
// belongs to a saved checkpoint, so a pin can be recorded without one.
TEST_F(RuntimeStoreTest, AnOutputPinWinsOverEarlierKinds)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    auto kind = [&](const std::string& id) {
        auto row = store->db().queryFirst("SELECT kind FROM checkpoint_pins WHERE checkpoint_id = ?", {id});
        return row && *row ? (*row)->string("kind").value_or("") : "";
    };
    ok(threads.pinCheckpoints("t", {"x"}, std::nullopt, std::nullopt));
    ok(threads.pinCheckpoints("t", {}, std::nullopt, "x"));
    EXPECT_EQ(kind("x"), "output");
    ok(threads.pinCheckpoints("t", {}, "y", std::nullopt));
    ok(threads.pinCheckpoints("t", {"y"}, std::nullopt, std::nullopt));
    EXPECT_EQ(kind("y"), "input");
}

TEST_F(RuntimeStoreTest, ARunningThreadOfADeletedChatGoesAtTheFirstPurgeAfterItStops)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    auto result = value(threads.deleteChats({"c1"}, account, {"t"}));
    EXPECT_EQ(result.marked, std::vector<std::string>{"t"});
    // While the thread is still named as running, the purge passes it over despite its mark. Once
    // it is no longer named, the purge below removes it without any time having passed.
    EXPECT_EQ(value(threads.purgeExpiredThreads({"t"})), 0);
    EXPECT_EQ(count(*store, "threads"), 1);
    EXPECT_EQ(value(threads.purgeExpiredThreads({})), 1);
    EXPECT_EQ(count(*store, "threads"), 0);
}

TEST_F(RuntimeStoreTest, PurgingRemovesExpiredAndIdleThreadsButNotActiveOnes)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("expiring", chat, ThreadExpiry::at(store->nowMillis() + 1000), std::nullopt));
    ok(threads.touchThread("idle", ChatScope{account, "c2"}, ThreadExpiry::never(), std::nullopt));
    // Three days later the first thread is long past its expiry and the second has been idle for
    // exactly three days. The thread touched next has been idle for no time at all.
    clock->advance(std::chrono::hours(24 * 3));
    ok(threads.touchThread("fresh", ChatScope{account, "c3"}, ThreadExpiry::never(), std::nullopt));
    // Without an idle limit only a passed expiry counts, so just "expiring" goes.
    EXPECT_EQ(value(threads.purgeExpiredThreads({}, std::nullopt)), 1);
    // Three idle days exceed the limit of two, but being listed as active protects the thread.
    EXPECT_EQ(value(threads.purgeExpiredThreads({"idle"}, 2)), 0);
    // No longer listed, the thread goes at a limit of three days: reaching the limit exactly is
    // enough.
    EXPECT_EQ(value(threads.purgeExpiredThreads({}, 3)), 1);
    EXPECT_EQ(value(threads.threadIDs(ChatScope{account, "c3"})), std::vector<std::string>{"fresh"});
    EXPECT_EQ(count(*store, "threads"), 1);
}

TEST_F(RuntimeStoreTest, AThreadSealedUnderAnotherKeyIsDeletedAsUnreadable)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    // Neither a thread without checkpoints nor, below, one whose checkpoint can be read counts as
    // unreadable; both calls must return false and leave the thread in place.
    EXPECT_FALSE(threads.deleteUnreadableThread("t"));
    value(threads.saveCheckpoint("t", std::nullopt, stateWith("a")));
    EXPECT_FALSE(threads.deleteUnreadableThread("t"));
    // The content is a valid state, sealed properly but under a different key, so the key is the
    // one thing that keeps it from being read.
    auto foreign = testProtection(99).sealString(stateWith("b").toJSON().jsonString());
    ASSERT_TRUE(store->db()
                    .execute("UPDATE checkpoints SET state = ? WHERE thread_id = 't'", {*foreign})
                    .has_value());
    EXPECT_TRUE(threads.deleteUnreadableThread("t"));
    EXPECT_EQ(count(*store, "threads"), 0);
}

TEST_F(RuntimeStoreTest, RestoredImagesPairNamesWithStoredDataURIs)
{
    auto store = openStore();
    const ThreadStore threads(store);
    ok(threads.touchThread("t", chat, ThreadExpiry::keep(), std::nullopt));
    auto hash = value(threads.saveChatImage("t", "data:image/png;base64,QUJD"));
    ThreadState state;
    state.messages.push_back(AgentMessage::human("x", "h2"));
    // Both image parts refer to the same stored image, but only the second directly follows a text
    // of the form "Attached image: name". The result must be a single entry that carries that
    // name, with the desktop-image reference turned back into the stored data URI.
    state.messages.back().content = JSONValue::array({
        JSONValue::object({{"type", "text"}, {"text", "look"}}),
        JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", "desktop-image:" + hash}})}}),
        JSONValue::object({{"type", "text"}, {"text", "Attached image: a.png"}}),
        JSONValue::object({{"type", "image_url"}, {"image_url", JSONValue::object({{"url", "desktop-image:" + hash}})}}),
    });
    value(threads.saveCheckpoint("t", std::nullopt, state));
    auto images = value(threads.restoredImages("t"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "a.png");
    EXPECT_EQ(images[0].dataURI, "data:image/png;base64,QUJD");
}

} // namespace
