// The seed read from a folder of files, one per area: merged in name order, conflicts between
// files and faulty files refused with the file and the key named, before anything is written.

#include "CloudBackend/Server/BackendSeed.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;

std::shared_ptr<LocalBackend> freshBackend()
{
    LocalBackendOptions options;
    options.projectID = "demo";
    options.passwordIterations = 1000;
    return *LocalBackend::open(options);
}

void write(const std::filesystem::path& file, std::string_view text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// The titles of the public tenant list, in its order; none when the list was never registered.
std::optional<std::vector<std::string>> tenantTitles(LocalBackend& backend)
{
    const auto reply = backend.functionRegistry().invoke(publicTenantListFunction, AnyValue(), {}, std::chrono::seconds(5), {}, {});
    if (!reply) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& tenant : *(*reply)["tenants"]->arrayValue())
        titles.push_back(*tenant["titel"]->stringValue());
    return titles;
}

TEST(BackendSeedFolderTest, MergesTheFolderFilesInNameOrder)
{
    TestSupport::TemporaryFolder folder;
    // Written against their names' order: a folder lists its files in no set order.
    write(folder.path() / "20-chats.json", R"({
        "tenants": [{"tenant": "acme", "tenantId": "acme-tenant", "titel": "Acme"}],
        "users": [{"uid": "bob", "email": "bob@acme.example", "password": "pw-bob-123", "tenantId": "acme-tenant"}],
        "documents": [{"path": "chats/c1", "database": "acme", "data": {"titel": "Eerste"}},
                      {"path": "settings/general", "database": "acme", "data": {"n": 2}}]})");
    write(folder.path() / "10-tenants.json", R"({
        "tenants": [{"tenant": "default", "tenantId": "default", "titel": "Beheer"}],
        "users": [{"uid": "ann", "email": "ann@example.com", "password": "pw-ann-123"}],
        "documents": [{"path": "settings/general", "data": {"n": 1}}]})");
    write(folder.path() / "40-lessons.json", R"({"tenants": [{"tenant": "les", "tenantId": "les", "titel": "Lessen"}]})");
    write(folder.path() / "30-empty.json", "{}");
    write(folder.path() / "05-first.json", R"({"tenants": [{"tenant": "een", "tenantId": "een", "titel": "Een"}]})");
    // Neither is a seed file: another kind of file, and an editor's hidden copy.
    write(folder.path() / "README.md", "not JSON");
    write(folder.path() / ".10-tenants.json", "{ unfinished");

    const auto backend = freshBackend();
    const auto summary = applySeedFile(*backend, folder.path());
    ASSERT_TRUE(summary) << summary.error().description();
    EXPECT_EQ(summary->tenants, 4u);
    EXPECT_EQ(summary->users, 2u);
    EXPECT_EQ(summary->documents, 3u);
    EXPECT_EQ(tenantTitles(*backend), (std::vector<std::string>{"Een", "Beheer", "Acme", "Lessen"}));
    EXPECT_TRUE(backend->identity().signInWithPassword(std::nullopt, "ann@example.com", "pw-ann-123"));
    EXPECT_TRUE(backend->identity().signInWithPassword("acme-tenant", "bob@acme.example", "pw-bob-123"));
    // The same path in two databases is two documents.
    EXPECT_EQ(*backend->firestore()->document("settings/general").get()->get("n"), AnyValue(1));
    EXPECT_EQ(*backend->firestore("acme")->document("settings/general").get()->get("n"), AnyValue(2));

    // One file alone is still a seed.
    const auto single = freshBackend();
    const auto alone = applySeedFile(*single, folder.path() / "20-chats.json");
    ASSERT_TRUE(alone) << alone.error().description();
    EXPECT_EQ(tenantTitles(*single), (std::vector<std::string>{"Acme"}));
}

// Each would otherwise lose silently: the engine keeps the first user and the last document, and
// the application picks one of two tenants with the same key.
TEST(BackendSeedFolderTest, RefusesWhatTwoFilesBothDefine)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        const char* key;
    };
    const Case cases[] = {
        {"identity tenant", R"({"tenants": [{"tenant": "a", "tenantId": "school", "titel": "A"}]})",
         R"({"tenants": [{"tenant": "b", "tenantId": "school", "titel": "B"}]})", R"(tenants: tenantId "school")"},
        {"tenant database", R"({"tenants": [{"tenant": "school", "tenantId": "a", "titel": "A"}]})",
         R"({"tenants": [{"tenant": "school", "tenantId": "b", "titel": "B"}]})", R"(tenants: tenant "school")"},
        {"user id", R"({"users": [{"uid": "u1", "email": "a@example.com", "password": "pw-123456"}]})",
         R"({"users": [{"uid": "u1", "email": "b@example.com", "password": "pw-123456"}]})", R"(users: uid "u1")"},
        {"address in any letter case",
         R"({"users": [{"email": "Ann@Example.com", "password": "pw-123456", "tenantId": "t"}]})",
         R"({"users": [{"email": "ann@example.com", "password": "pw-123456", "tenantId": "t"}]})",
         R"(users: email "ann@example.com" of tenant "t")"},
        {"document of the default database", R"({"documents": [{"path": "a/b", "data": {"n": 1}}]})",
         R"key({"documents": [{"path": "a/b", "database": "(default)", "data": {"n": 2}}]})key",
         R"key(documents: "a/b" in database "(default)")key"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestSupport::TemporaryFolder folder;
        write(folder.path() / "10-first.json", test.first);
        write(folder.path() / "20-second.json", test.second);
        const auto backend = freshBackend();
        const auto refused = applySeedFile(*backend, folder.path());
        ASSERT_FALSE(refused);
        const auto& message = refused.error().message;
        EXPECT_NE(message.find(test.key), std::string::npos) << message;
        EXPECT_NE(message.find((folder.path() / "10-first.json").string()), std::string::npos) << message;
        EXPECT_NE(message.find((folder.path() / "20-second.json").string()), std::string::npos) << message;
        EXPECT_EQ(tenantTitles(*backend), std::nullopt) << "nothing is seeded";
        EXPECT_FALSE(backend->firestore()->document("a/b").get()->exists());
    }

    // The same uid and address in two identity tenants are two users.
    TestSupport::TemporaryFolder folder;
    write(folder.path() / "10-first.json", R"({"users": [{"uid": "u1", "email": "a@example.com", "password": "pw-123456", "tenantId": "t1"}]})");
    write(folder.path() / "20-second.json", R"({"users": [{"uid": "u1", "email": "a@example.com", "password": "pw-123456", "tenantId": "t2"}]})");
    const auto separate = applySeedFile(*freshBackend(), folder.path());
    ASSERT_TRUE(separate) << separate.error().description();
    EXPECT_EQ(separate->users, 2u);
}

TEST(BackendSeedFolderTest, NamesTheFaultyFile)
{
    const std::pair<const char*, const char*> cases[] = {
        {"{ \"tenants\": [", "is not JSON"},
        {"[]", "expected an object"},
        {R"({"tenant": []})", R"(unknown member "tenant")"},
        {R"({"users": {}})", "users: expected an array"},
        {R"({"tenants": ["acme"]})", "tenants[0]: expected an object"},
        {R"({"users": [{"email": 7}]})", "users[0].email: expected a string"},
        {R"({"documents": [{"path": "a", "data": {}}]})", "documents[0]"},
    };
    for (const auto& [text, fault] : cases) {
        SCOPED_TRACE(text);
        TestSupport::TemporaryFolder folder;
        write(folder.path() / "10-good.json", R"({"tenants": [{"tenant": "a", "tenantId": "a", "titel": "A"}]})");
        write(folder.path() / "20-faulty.json", text);
        const auto backend = freshBackend();
        const auto refused = applySeedFile(*backend, folder.path());
        ASSERT_FALSE(refused);
        const auto& message = refused.error().message;
        EXPECT_TRUE(message.starts_with("seed: ")) << message;
        EXPECT_NE(message.find((folder.path() / "20-faulty.json").string()), std::string::npos) << message;
        EXPECT_NE(message.find(fault), std::string::npos) << message;
    }

    TestSupport::TemporaryFolder empty;
    write(empty.path() / "notes.txt", "{}");
    const auto none = applySeedFile(*freshBackend(), empty.path());
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().message.find("no seed files"), std::string::npos) << none.error().message;
    const auto missing = applySeedFile(*freshBackend(), empty.path() / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("absent.json"), std::string::npos) << missing.error().message;
}

} // namespace
} // namespace CloudBackend
