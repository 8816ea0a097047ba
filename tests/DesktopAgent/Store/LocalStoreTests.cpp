// Offline chats and sessions, composer drafts, local projects and approved folders.
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/ComposerDrafts.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"

#include "DesktopAgent/StoreTestSupport.h"

#include "DesktopCore/Digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace DesktopAgent;
using namespace StoreTestSupport;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

const AccountScope account{"u1", "tenant", "production"};

// Appended piecewise: g++ 12 warns (wrongly, -Wrestrict) about literal-plus-string chains at -O3.
std::string numbered(std::string_view prefix, int number)
{
    std::string text;
    text.append(prefix);
    text.append(std::to_string(number));
    return text;
}

// Returns null for an absent key, so a check on a key that may be missing has to test the pointer
// first. The pointer leads into the document itself and is good only while that document lives.
const AnyValue* field(const OfflineChats::Document& document, const std::string& key)
{
    auto found = document.find(key);
    return found == document.end() ? nullptr : &found->second;
}

// Puts chats, drafts, projects and folders over one RuntimeStore, so a row saved through one of
// them can be counted or queried through store->db(). Members are built in the order they are
// declared, so store has to stay above the four objects that take it.
class LocalStoreTest : public StoreTest {
protected:
    std::shared_ptr<RuntimeStore> store = openStore();
    const OfflineChats chats{store};
    const ComposerDrafts drafts{store};
    const LocalProjects projects{store};
    const ApprovedFolders folders{store};

    // Turns a result into one string, so a table can hold success and failure alike: "ok" for a
    // value, the bare message for the three error types named here, and the general description
    // for anything else.
    template <class T> std::string errorOf(const StoreResult<T>& result)
    {
        if (result) return "ok";
        const RuntimeStoreError& error = result.error();
        if (const auto* e = error.as<LocalStoreError>()) return e->message;
        if (const auto* e = error.as<DraftError>()) return e->message;
        if (const auto* e = error.as<ProjectError>()) return e->message;
        return result.error().description();
    }
};

// The length limit is pinned from both sides: "offline-" plus 120 characters passes, 128 in all,
// and one more is refused. A non-ASCII letter (the bytes C3 A4 are ä in UTF-8), a space and a
// missing prefix are refused as well.
TEST_F(LocalStoreTest, ChatIdentifiersMustMatchThePattern)
{
    struct Case {
        std::string id;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"offline-abc_1", "ok"},
        {"offline-" + std::string(120, 'a'), "ok"},
        {"offline-" + std::string(121, 'a'), "invalid"},
        {"abc", "invalid"},
        {"offline-\xC3\xA4", "invalid"},
        {"offline-a b", "invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(chats.saveLocalChat(account, c.id, {{"titel", "A"}})), c.expected) << c.id;
    }
    EXPECT_EQ(errorOf(chats.saveLocalChatMessage(account, "offline-1", "message-1", {})), "ok");
    EXPECT_EQ(errorOf(chats.saveLocalChatMessage(account, "offline-1", "message.1", {})), "invalid");
    EXPECT_EQ(errorOf(chats.saveLocalChatMessage(account, "chat-1", "message-2", {})), "invalid");
}

TEST_F(LocalStoreTest, SavesMergeKeysAndTheStoreOwnsIdentifiersAndTimes)
{
    // The passed "id" has to lose to the chat id given as an argument, and "_fl_meta_" must not
    // come back when the chat is read.
    ok(chats.saveLocalChat(account, "offline-1", {{"titel", "A"}, {"id", "other"}, {"_fl_meta_", "x"}}));
    // The next save does not mention "pinned", so finding it afterwards shows that a save merges
    // into the stored document instead of replacing it, while "titel" takes the later value.
    ok(chats.saveLocalChat(account, "offline-1", {{"pinned", true}}));
    ok(chats.saveLocalChat(account, "offline-1", {{"titel", "B"}}));
    auto chat = value(chats.localChatData(account, "offline-1"));
    ASSERT_TRUE(chat);
    EXPECT_EQ(*field(*chat, "titel")->stringValue(), "B");
    EXPECT_EQ(field(*chat, "pinned")->boolValue(), true);
    EXPECT_EQ(*field(*chat, "id")->stringValue(), "offline-1");
    EXPECT_EQ(chat->count("_fl_meta_"), 0u);
    EXPECT_EQ(field(*chat, "createdAt")->intValue(), store->nowMillis());

    // Dates at any depth read back as {"__ts": milliseconds}.
    const auto moment = DesktopCore::Timestamp{1'700'000'000, 500'000'000};
    ok(chats.saveLocalChat(account, "offline-1", {{"when", moment}, {"list", AnyValue::array({moment})}}));
    chat = value(chats.localChatData(account, "offline-1"));
    const AnyValue expected = AnyValue::map({{"__ts", 1'700'000'000'500}});
    EXPECT_EQ(field(*chat, "when") ? *field(*chat, "when") : AnyValue(), expected);
    EXPECT_EQ(*(*field(*chat, "list"))[std::ptrdiff_t{0}], expected);
}

TEST_F(LocalStoreTest, ADocumentOfFourMebibytesIsKeptAndOneByteMoreRefused)
{
    // {"pad":"…"} adds ten bytes around the padding.
    const std::string exact(OfflineChats::maximumDocumentBytes - 10, 'x');
    // The padding plus those ten bytes lands exactly on maximumDocumentBytes, and the extra "y" in
    // the next save goes one byte over. A refused save has to leave the stored chat as it was,
    // which is why the chat is read again afterwards.
    ok(chats.saveLocalChat(account, "offline-1", {{"pad", exact}}, false));
    EXPECT_EQ(errorOf(chats.saveLocalChat(account, "offline-1", {{"pad", exact + "y"}}, false)), "too large");
    auto chat = value(chats.localChatData(account, "offline-1"));
    ASSERT_TRUE(chat);
    EXPECT_EQ(*field(*chat, "pad")->stringValue(), exact);

    EXPECT_EQ(errorOf(chats.saveLocalChatMessage(account, "offline-1", "m1", {{"pad", exact + "y"}}, false)), "too large");
    EXPECT_EQ(count(*store, "local_chat_messages"), 0);
}

TEST_F(LocalStoreTest, MessagesStayInTheirFirstChatAndTouchIt)
{
    ok(chats.saveLocalChat(account, "offline-a", {{"titel", "A"}}));
    // The clock moves between saves so that the order of recentLocalChats does not hang on a tie.
    // Chat offline-a is saved at 0 s and offline-b at 1 s; the message at 2 s then lifts offline-a
    // back to the front.
    clock->advance(std::chrono::seconds(1));
    ok(chats.saveLocalChat(account, "offline-b", {{"titel", "B"}}));
    clock->advance(std::chrono::seconds(1));
    ok(chats.saveLocalChatMessage(account, "offline-a", "m1", {{"tekst", "hallo"}}));
    auto recent = value(chats.recentLocalChats(account, 10));
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(*field(recent[0], "id")->stringValue(), "offline-a");

    clock->advance(std::chrono::seconds(1));
    // The id m1 already belongs to offline-a, so the chat id given here does not move the message.
    // The new key is merged into it and offline-a is touched; had offline-b been touched at 3 s
    // instead, it would now lead the recent list.
    ok(chats.saveLocalChatMessage(account, "offline-b", "m1", {{"extra", 1}}));
    EXPECT_TRUE(value(chats.localChatMessages(account, "offline-b")).empty());
    auto messages = value(chats.localChatMessages(account, "offline-a"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(*field(messages[0], "tekst")->stringValue(), "hallo");
    EXPECT_EQ(field(messages[0], "extra")->intValue(), 1);
    EXPECT_EQ(*field(messages[0], "chatId")->stringValue(), "offline-a");
    EXPECT_EQ(messages[0].count("updatedAt"), 0u);
    EXPECT_EQ(*field(value(chats.recentLocalChats(account, 10))[0], "id")->stringValue(), "offline-a");

    // Messages of a chat without a row are kept; no chat appears.
    ok(chats.saveLocalChatMessage(account, "offline-c", "m2", {}));
    EXPECT_EQ(count(*store, "local_chats"), 2);

    ok(chats.deleteLocalChatMessage(account, "m1"));
    EXPECT_EQ(errorOf(chats.updateLocalChatMessage(account, "m1", {{"x", 1}})), "not_found");
    EXPECT_TRUE(value(chats.deleteLocalChat(account, "offline-a", {})));
    EXPECT_FALSE(value(chats.deleteLocalChat(account, "offline-a", {})));
}

// The age counts from the wall time of the save: the session is found at 30 days less a second and
// not a second past 30 days. A clock that was set back by a minute is tolerated, but at two
// minutes the session is refused.
TEST_F(LocalStoreTest, AnOfflineSessionLastsThirtyDays)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds sinceSave;
        bool found;
    };
    const std::vector<Case> cases{
        {"30 days less a second", std::chrono::hours(24 * 30) - std::chrono::seconds(1), true},
        {"30 days and a second", std::chrono::hours(24 * 30) + std::chrono::seconds(1), false},
        {"two minutes in the future", -std::chrono::minutes(2), false},
        {"a minute in the future", -std::chrono::minutes(1), true},
    };
    const auto saved = clock->wallNow();
    for (const auto& c : cases) {
        // Each case saves again from the same starting time, so the age at the read is exactly
        // sinceSave and does not build up from the case before. A negative value puts the read
        // before the save.
        clock->setWall(saved);
        ok(chats.saveOfflineSession("u1", std::nullopt, "production", JSONValue::object({{"tenant", "t"}})));
        clock->setWall(saved + c.sinceSave);
        auto session = value(chats.offlineSession("u1", std::nullopt, "production"));
        EXPECT_EQ(session.has_value(), c.found) << c.name;
    }
    clock->setWall(saved);
    // An empty tenant and no tenant name the same session, while another tenant finds nothing.
    EXPECT_TRUE(value(chats.offlineSession("u1", "", "production")));
    EXPECT_FALSE(value(chats.offlineSession("u1", "other", "production")));
    auto session = value(chats.offlineSession("u1", std::nullopt, "production"));
    EXPECT_EQ((*session)["verifiedAt"]->intValue(), store->nowMillis());
}

// Deleting an account's sessions takes every auth tenant of that uid and environment, and no other.
TEST_F(LocalStoreTest, DeletingOfflineSessionsTakesEveryTenantOfTheAccountOnly)
{
    struct Stored {
        const char* uid;
        std::optional<std::string> tenant;
        const char* environment;
        bool remains;
    };
    // Each row that remains differs from the second row in one part, the fourth in the environment
    // and the fifth in the uid, so a deletion that ignored either would show. The first row has no
    // tenant and still has to go.
    const std::vector<Stored> stored{
        {"u1", std::nullopt, "production", false},
        {"u1", "t1", "production", false},
        {"u1", "t2", "production", false},
        {"u1", "t1", "staging", true},
        {"u2", "t1", "production", true},
    };
    for (const auto& s : stored)
        ok(chats.saveOfflineSession(s.uid, s.tenant, s.environment, JSONValue::object({{"tenant", "t"}})));
    ok(chats.deleteOfflineSessions("u1", "production"));
    for (const auto& s : stored) {
        EXPECT_EQ(value(chats.offlineSession(s.uid, s.tenant, s.environment)).has_value(), s.remains)
            << s.uid << " " << s.tenant.value_or("(none)") << " " << s.environment;
    }
    ok(chats.deleteOfflineSessions("u3", "production"));
}

TEST_F(LocalStoreTest, DraftKeysHashTheScopeWithEscapedSlashes)
{
    const AccountScope scope{"u/1", "t", ""};
    // The key is the SHA-256 in hex of a compact JSON array of uid, tenant, environment and chat
    // id, with "/" written as "\/". An empty environment keeps its place in the array. Other
    // spacing, order or escaping would give other keys, and drafts stored under the earlier ones
    // would no longer be found.
    EXPECT_EQ(ComposerDrafts::draftKey(scope, "c1"), DesktopCore::sha256Hex(std::string_view(R"(["u\/1","t","","c1"])")));
    EXPECT_EQ(ComposerDrafts::draftKey(scope, std::nullopt), ComposerDrafts::draftKey(scope, "new-chat"));
    EXPECT_NE(ComposerDrafts::draftKey(account, "c1"), ComposerDrafts::draftKey(AccountScope{"u2", "tenant", "production"}, "c1"));
}

TEST_F(LocalStoreTest, DraftsAreCutToTheirLimits)
{
    const std::string key = ComposerDrafts::draftKey(account, "c1");
    // Text and attachments each go one over their limit: 200,001 characters are cut to 200,000 and
    // 51 attachments to 50, without an error. The time read back comes from the store's clock,
    // whatever the draft carries.
    StoredDraft draft{std::string(200'001, 'a'), {}, "pending", 0, 1};
    for (int i = 0; i < 51; ++i) draft.attachments.push_back(JSONValue::object({{"n", i}}));
    ok(drafts.saveDraft(draft, key));
    auto loaded = value(drafts.loadDraft(key));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->text.size(), 200'000u);
    EXPECT_EQ(loaded->attachments.size(), 50u);
    EXPECT_EQ(loaded->pendingChatId, "pending");
    EXPECT_EQ(loaded->updatedAt, store->nowMillis());

    // Inline data goes first when the sealed draft grows past a million bytes.
    StoredDraft images{"see", {JSONValue::object({{"name", "a.png"}, {"dataURI", std::string(1'100'000, 'x')}}),
                               JSONValue("plain")},
                       std::nullopt, 0, 1};
    ok(drafts.saveDraft(images, key));
    loaded = value(drafts.loadDraft(key));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->attachments, (JSONValue::Array{JSONValue::object({{"name", "a.png"}}), JSONValue("plain")}));

    // No inline data to drop: still over the limit, and the stored draft stays.
    StoredDraft huge{std::string(100'000, 'a'), {}, std::nullopt, 0, 1};
    for (int i = 0; i < 50; ++i) huge.attachments.push_back(JSONValue(std::string(20'000, 'b')));
    EXPECT_EQ(errorOf(drafts.saveDraft(huge, key)), "too large");
    EXPECT_EQ(value(drafts.loadDraft(key))->text, "see");

    ok(drafts.saveDraft(StoredDraft{" \n\t", {}, std::nullopt, 0, 1}, key));
    EXPECT_EQ(value(drafts.loadDraft(key)), std::nullopt);
}

TEST_F(LocalStoreTest, DraftsNeedAKeyAndArePruned)
{
    auto volatileStore = openStore(false);
    // A store opened without a key cannot seal a draft and refuses to keep it. Blank text leaves
    // nothing to seal, so that save still succeeds.
    EXPECT_EQ(errorOf(ComposerDrafts(volatileStore).saveDraft(StoredDraft{"x", {}, std::nullopt, 0, 1}, "k")), "unavailable");
    EXPECT_EQ(errorOf(ComposerDrafts(volatileStore).saveDraft(StoredDraft{"  ", {}, std::nullopt, 0, 1}, "k")), "ok");

    ok(drafts.saveDraft(StoredDraft{"old", {}, std::nullopt, 0, 1}, "old"));
    // This puts "old" just over a week back. The 101 drafts that follow are one more than the 100
    // kept, so the oldest of them, k0, has to go and k1 is the first survivor. The millisecond
    // between them settles which one is oldest.
    clock->advance(std::chrono::hours(24 * 7) + std::chrono::milliseconds(1));
    for (int i = 0; i < 101; ++i) {
        ok(drafts.saveDraft(StoredDraft{"d", {}, std::nullopt, 0, 1}, numbered("k", i)));
        clock->advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(count(*store, "drafts"), 100);
    EXPECT_EQ(value(drafts.loadDraft("old")), std::nullopt);
    EXPECT_EQ(value(drafts.loadDraft("k0")), std::nullopt);
    EXPECT_TRUE(value(drafts.loadDraft("k1")));
}

TEST_F(LocalStoreTest, ProjectsAreValidatedInOrder)
{
    // Folders have to be approved before a project may use them. The names matter: a/site lies
    // inside a, while ab only begins with the same letter.
    const std::string a = value(folders.approveRoot(folder.folder("a").c_str(), account));
    const std::string b = value(folders.approveRoot(folder.folder("b").c_str(), account));
    const std::string nested = value(folders.approveRoot(folder.folder("a/site").c_str(), account));
    const std::string workshop = value(folders.approveRoot(folder.folder("ab").c_str(), account));
    std::vector<std::string> many;
    for (int i = 0; i < 21; ++i) many.push_back(value(folders.approveRoot(folder.folder(numbered("m", i)).c_str(), account)));

    // One row holds the arguments of one saveProject call and the message it must give. No id
    // stands for a new project; a given id has to be well formed and belong to an existing
    // project.
    struct Case {
        const char* name;
        std::optional<std::string> id;
        std::string projectName;
        std::vector<std::string> folders;
        std::string primary;
        std::string instructions;
        std::string expected;
    };
    // The "no folders" row also has a primary folder outside its list, yet the count is reported,
    // so the count is checked first. "unknown id" is well formed and gets as far as the lookup.
    // The last row sits on the permitted side of several rules at once: instructions of exactly
    // 20,000 characters, one folder listed twice, and ab beside a, which a plain text prefix test
    // would take for nesting.
    const std::vector<Case> cases{
        {"121 characters", std::nullopt, std::string(121, 'n'), {a}, a, "", "Geef het project een naam van 1 tot 120 tekens."},
        {"blank name", std::nullopt, " \n ", {a}, a, "", "Geef het project een naam van 1 tot 120 tekens."},
        {"long instructions", std::nullopt, "P", {a}, a, std::string(20'001, 'i'),
         "De instructies zijn te lang (maximaal 20.000 tekens)."},
        {"21 folders", std::nullopt, "P", many, many[0], "", "Kies 1 tot 20 mappen."},
        {"no folders", std::nullopt, "P", {}, a, "", "Kies 1 tot 20 mappen."},
        {"unapproved", std::nullopt, "P", {a, "/nope"}, a, "", "De map /nope is niet goedgekeurd."},
        {"nested", std::nullopt, "P", {a, nested}, a, "", "Een projectmap mag niet in een andere projectmap liggen."},
        {"primary outside", std::nullopt, "P", {a}, b, "", "De hoofdmap moet een van de projectmappen zijn."},
        {"underscore id", "a_b", "P", {a}, a, "", "Ongeldig project."},
        {"long id", std::string(65, 'a'), "P", {a}, a, "", "Ongeldig project."},
        {"unknown id", "abc", "P", {a}, a, "", "Het project bestaat niet meer."},
        {"prefix is not nesting", std::nullopt, "P", {a, workshop, a}, a, std::string(20'000, 'i'), "ok"},
    };
    for (const auto& c : cases) {
        auto saved = projects.saveProject(account, c.id, c.projectName, c.folders, c.primary, c.instructions);
        EXPECT_EQ(errorOf(saved), c.expected) << c.name;
    }
}

TEST_F(LocalStoreTest, ProjectsKeepTheirFoldersChatsAndOrder)
{
    const std::string a = value(folders.approveRoot(folder.folder("a").c_str(), account));
    const std::string b = value(folders.approveRoot(folder.folder("b").c_str(), account));
    // The name is trimmed and the primary folder moves to the front: {a, b} with primary b comes
    // back as {b, a}.
    auto project = value(projects.saveProject(account, std::nullopt, "  Thesis\n", {a, b}, b, "kort"));
    EXPECT_EQ(project.name, "Thesis");
    EXPECT_EQ(project.folders, (std::vector<std::string>{b, a}));
    auto stored = store->db().queryFirst("SELECT folders FROM projects");
    ASSERT_TRUE(stored && *stored);
    EXPECT_NE((*stored)->string("folders")->find("\\/"), std::string::npos);

    clock->advance(std::chrono::seconds(5));
    // The chat is linked before the update, so the update has a link it could lose. Saving under
    // an existing id keeps createdAt and the chats, while updatedAt moves by the 5,000 ms the
    // clock advanced.
    ok(projects.setChatProject(account, "chat-1", project.id));
    auto updated = value(projects.saveProject(account, project.id, "Thesis 2", {a}, a, ""));
    EXPECT_EQ(updated.createdAt, project.createdAt);
    EXPECT_EQ(updated.updatedAt, project.createdAt + 5000);
    EXPECT_EQ(updated.chatIds, std::vector<std::string>{"chat-1"});
    EXPECT_EQ(value(projects.projectForChat("chat-1", account))->id, project.id);

    // Other scopes see nothing of it.
    const AccountScope other{"u2", "tenant", "production"};
    // Approval belongs to one account, so the second user is stopped at the folder. The message
    // also shows the order of the checks: the project id is not theirs either, but the folder is
    // reported.
    EXPECT_EQ(errorOf(projects.saveProject(other, project.id, "X", {a}, a, "")),
              "De map " + a + " is niet goedgekeurd.");
    EXPECT_TRUE(value(projects.projects(other)).empty());

    // Moving to a project removed meanwhile fails and leaves the chat in no project.
    auto second = value(projects.saveProject(account, std::nullopt, "Tweede", {a}, a, ""));
    // The chat now belongs to the second project, so deleting the first one does not touch its
    // link. What clears the link is the failed move back to the deleted project.
    ok(projects.setChatProject(account, "chat-1", second.id));
    EXPECT_TRUE(value(projects.deleteProject(project.id, account)));
    EXPECT_EQ(errorOf(projects.setChatProject(account, "chat-1", project.id)), "Het project bestaat niet meer.");
    EXPECT_EQ(value(projects.projectForChat("chat-1", account)), std::nullopt);
    EXPECT_TRUE(value(projects.projects(account)).front().chatIds.empty()) << "the second project lost the chat";
    // Deleting a project removes its links.
    ok(projects.setChatProject(account, "chat-1", second.id));
    EXPECT_TRUE(value(projects.deleteProject(second.id, account)));
    EXPECT_EQ(value(projects.projectForChat("chat-1", account)), std::nullopt);
}

TEST(DesktopProjectRecord, CodesEveryFieldAndHashesOverAllOfThem)
{
    const DesktopProject project{"p-1", "Thesis", {"/b", "/a"}, "/b", "kort", 1000, 2000, {"c2", "c1"}};
    auto decoded = DesktopProject::fromJSON(project.toJSON());
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, project);

    // Every member is required.
    for (const char* member :
         {"id", "name", "folders", "primaryFolder", "instructions", "createdAt", "updatedAt", "chatIds"}) {
        JSONValue::Object object = *project.toJSON().objectValue();
        object.erase(member);
        EXPECT_FALSE(DesktopProject::fromJSON(JSONValue(std::move(object)))) << member;
    }
    EXPECT_FALSE(DesktopProject::fromJSON(JSONValue("p-1")));

    // Equal projects hash alike and a change of any field tells them apart.
    const std::hash<DesktopProject> hash;
    EXPECT_EQ(hash(project), hash(DesktopProject(project)));
    const std::unordered_set<DesktopProject> set{project};
    // One change for each of the eight fields; the last only swaps two chats, so their order
    // counts too. A new field in DesktopProject needs an entry here and in the member list above,
    // or its absence from the hash or the JSON goes unnoticed.
    const std::vector<void (*)(DesktopProject&)> changes{
        [](DesktopProject& p) { p.id = "p-2"; },
        [](DesktopProject& p) { p.name = "Thesis 2"; },
        [](DesktopProject& p) { p.folders = {"/b"}; },
        [](DesktopProject& p) { p.primaryFolder = "/a"; },
        [](DesktopProject& p) { p.instructions = ""; },
        [](DesktopProject& p) { p.createdAt = 1001; },
        [](DesktopProject& p) { p.updatedAt = 2001; },
        [](DesktopProject& p) { p.chatIds = {"c1", "c2"}; },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        DesktopProject changed = project;
        changes[index](changed);
        EXPECT_NE(hash(changed), hash(project)) << index;
        EXPECT_FALSE(set.contains(changed)) << index;
    }
}

TEST_F(LocalStoreTest, ProjectsSortByNameAsAFileBrowserDoes)
{
    const std::string a = value(folders.approveRoot(folder.folder("a").c_str(), account));
    // The names are saved out of order. Runs of digits compare as numbers and case does not
    // separate the names; comparing bytes would put "Project 10" before "project 2".
    for (const char* name : {"Project 10", "project 2", "Project 1"}) {
        value(projects.saveProject(account, std::nullopt, name, {a}, a, ""));
    }
    std::vector<std::string> names;
    for (const auto& project : value(projects.projects(account))) names.push_back(project.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Project 1", "project 2", "Project 10"}));
}

TEST_F(LocalStoreTest, ProjectsSortByTheUsersLanguage)
{
    const std::string a = value(folders.approveRoot(folder.folder("a").c_str(), account));
    for (const char* name : {"Zebra", "\u00D6l", "Ost"}) value(projects.saveProject(account, std::nullopt, name, {a}, a, ""));
    struct Case {
        const char* language;
        std::vector<std::string> expected;
    };
    // Swedish puts Ö after Z; English sorts it with O.
    const std::vector<Case> cases{
        {"sv", {"Ost", "Zebra", "\u00D6l"}},
        {"en", {"\u00D6l", "Ost", "Zebra"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // The order is made when projects are read, as the same rows come back differently for
        // each language. In English Ö counts as O, so "Öl" against "Ost" is settled by l coming
        // before s.
        for (const auto& project : value(LocalProjects(store, c.language).projects(account))) names.push_back(project.name);
        EXPECT_EQ(names, c.expected) << c.language;
    }
}

TEST_F(LocalStoreTest, NamesAndDraftsAreTrimmedOfUnicodeWhiteSpaceAndLineBreaks)
{
    const std::string a = value(folders.approveRoot(folder.folder("a").c_str(), account));
    struct Case {
        const char* name;
        std::string text;
        // The stored project name; empty: refused as blank.
        std::string trimmed;
    };
    const std::vector<Case> cases{
        {"ideographic space and paragraph separator", "\u3000Thesis\u2029", "Thesis"},
        {"no-break space and next line", "\u00A0Thesis\u0085", "Thesis"},
        {"line separators", "\u2028Thesis\u2028", "Thesis"},
        {"inner space kept", "\u2003My Thesis\u2003", "My Thesis"},
        {"only Unicode blanks", "\u00A0\u2028\u3000\u2029", ""},
    };
    const std::string key = ComposerDrafts::draftKey(account, "c1");
    for (const auto& c : cases) {
        auto saved = projects.saveProject(account, std::nullopt, c.text, {a}, a, "");
        if (c.trimmed.empty()) {
            EXPECT_EQ(errorOf(saved), "Geef het project een naam van 1 tot 120 tekens.") << c.name;
        } else {
            ASSERT_TRUE(saved) << c.name;
            EXPECT_EQ(saved->name, c.trimmed) << c.name;
        }
        // A draft of the same text is kept unless it is blank, which deletes the stored draft.
        ok(drafts.saveDraft(StoredDraft{"earlier", {}, std::nullopt, 0, 1}, key));
        ok(drafts.saveDraft(StoredDraft{c.text, {}, std::nullopt, 0, 1}, key));
        const auto loaded = value(drafts.loadDraft(key));
        EXPECT_EQ(loaded.has_value(), !c.trimmed.empty()) << c.name;
        if (loaded) {
            EXPECT_EQ(loaded->text, c.text) << c.name;
        }
    }
}

TEST_F(LocalStoreTest, ApprovedFoldersAndTheDefaultFolder)
{
    const std::string a = folder.folder("a");
    const std::string b = folder.folder("b");
    const std::string c = folder.folder("c");
    EXPECT_EQ(errorOf(folders.approveRoot("/", account)), "Kies een map, niet de hele schijf.");
    // At the root ".." leads back to the root, so climbing further than the path is deep ends
    // there. The path has to be resolved before it is judged, since its text is not "/".
    EXPECT_EQ(errorOf(folders.approveRoot((folder.path() / "a/../../../../../../../..").string(), account)
                          ),
              "Kies een map, niet de hele schijf.");
    EXPECT_EQ(errorOf(folders.approveRoot((folder.path() / "missing").string(), account)),
              "De map bestaat niet.");
    std::filesystem::create_directory_symlink(b, folder.path() / "link");
    // Approval records the resolved path: the link yields b, and the trailing slash of a + "/"
    // falls away. Approving a more than once leaves a single entry.
    EXPECT_EQ(value(folders.approveRoot((folder.path() / "a").string(), account)), a);
    EXPECT_EQ(value(folders.approveRoot((folder.path() / "link").string(), account)), b);
    EXPECT_EQ(value(folders.approveRoot(c, account)), c);
    EXPECT_EQ(value(folders.approveRoot(a + "/", account)), a);
    EXPECT_EQ(value(folders.approvedRoots(account)), (std::vector<std::string>{a, b, c}));

    EXPECT_EQ(value(folders.defaultRoot(account)), a);
    // Here the path is not resolved first, so the trailing slash that approveRoot accepts leads to
    // a refusal.
    EXPECT_EQ(errorOf(folders.setDefaultRoot(a + "/", account)), "De map is niet goedgekeurd.");
    ok(folders.setDefaultRoot(b, account));
    EXPECT_EQ(value(folders.defaultRoot(account)), b);
    // The setting must not go on naming a removed folder: the default falls back to a, and the
    // stored setting read after that says a as well.
    ok(folders.removeRoot(b, account));
    EXPECT_EQ(value(folders.defaultRoot(account)), a);
    EXPECT_EQ(value(store->setting(RuntimeStore::accountSettingKey("default_root", account))), a);

    std::filesystem::create_directories(folder.path() / "a/site/src");
    std::filesystem::create_directories(folder.path() / "ab");
    // Containment goes by whole path components: a/site/src lies in a, while ab merely starts with
    // the same text.
    EXPECT_EQ(value(folders.approvedRootContaining((folder.path() / "a/site/src").string(), account)), a);
    EXPECT_EQ(value(folders.approvedRootContaining((folder.path() / "ab").string(), account)), std::nullopt);

    // A folder gone from disk loses its approval for good: its row goes, and a folder made again
    // at that path is not approved.
    std::filesystem::remove(c);
    EXPECT_EQ(value(folders.approvedRoots(account)), std::vector<std::string>{a});
    EXPECT_EQ(count(*store, "account_roots"), 1);
    std::filesystem::create_directory(c);
    EXPECT_EQ(value(folders.approvedRoots(account)), std::vector<std::string>{a});
    EXPECT_EQ(value(folders.approvedRootContaining(c, account)), std::nullopt);

    // With the last folder gone there is nothing to fall back to, so the stored setting disappears
    // as well.
    ok(folders.removeRoot(a, account));
    EXPECT_EQ(value(folders.defaultRoot(account)), std::nullopt);
    EXPECT_EQ(value(store->setting(RuntimeStore::accountSettingKey("default_root", account))), std::nullopt);
}

TEST_F(LocalStoreTest, LegacyApprovalsGoToTheFirstAccount)
{
    const std::string a = folder.folder("a");
    // This table and the plain "default_root" setting name no account. The folder has to exist on
    // disk, because approvedRoots drops paths that are gone.
    ASSERT_TRUE(store->db().execute("INSERT INTO allowed_roots(path, approved_at) VALUES (?, 5)", {a}).has_value());
    ok(store->setSetting("default_root", a));
    ok(folders.adoptLegacyRoots(account));
    EXPECT_EQ(value(folders.approvedRoots(account)), std::vector<std::string>{a});
    EXPECT_EQ(value(folders.defaultRoot(account)), a);
    EXPECT_EQ(value(store->setting("default_root")), std::nullopt);
    const AccountScope other{"u2", "tenant", "production"};
    // The first adoption used up the old entries, so a second account finds nothing left to take.
    ok(folders.adoptLegacyRoots(other));
    EXPECT_TRUE(value(folders.approvedRoots(other)).empty());
}

} // namespace
