/*
 * Runs saveVersionEdit against an in-process cloud backend and a runtime store, and checks which
 * of the two an edit reaches. The chat identifier decides: offline-c1 is answered from the agent's
 * store, c1 from the database. The cloud backend is shared by all cases, while the runtime store
 * is opened and filled anew for each. The environment's database callback counts its calls, which
 * is how a wrong route shows up.
 */
#include "Korvane/Messages/VersionEdit.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RuntimeStore.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// A local chat's edit goes to the agent's store and never asks for a database; a cloud chat's
// goes to the database and never touches the local store.
TEST(VersionEditTest, EachChatKeepsItsEditsInItsOwnStore)
{
    // User and tenant match the u1 and t1 given to the environment below, so the seeded message
    // and the edit meet in the same account.
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    const struct {
        const char* name;
        std::string chatId;
        std::string messageId;
        bool saved;
        int databaseRequests;
        std::string localResponse;
    } cases[] = {
        {"a local chat's message", "offline-c1", "m1", true, 0, "Nieuw"},
        {"a local message the store no longer has", "offline-c1", "weg", false, 0, "Oud"},
        {"a cloud chat's message", "c1", "m1", true, 1, "Oud"},
        {"a cloud message that is gone", "c1", "weg", false, 1, "Oud"},
    };
    auto cloud = CloudBackend::LocalBackend::open({});
    ASSERT_TRUE(cloud);
    // Seeded in the database named t1, so the cloud case succeeds only if the edit asks for that
    // name and not the default one.
    ASSERT_TRUE((*cloud)->firestore("t1")->collection("chatberichten").document("m1").set({{"response", AnyValue("Oud")}}));
    for (const auto& test : cases) {
        // A new store per case, so the "Nieuw" written by the first case cannot show up in the
        // later ones, which expect "Oud".
        auto runtime = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(runtime);
        const DesktopAgent::OfflineChats offline(*runtime);
        ASSERT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", AnyValue("Lokaal")}}));
        ASSERT_TRUE(offline.saveLocalChatMessage(scope, "offline-c1", "m1", {{"response", AnyValue("Oud")}}));
        int requests = 0;
        ChatMessagesStore::Environment environment{"u1", "t1",
                                                   [&](std::optional<std::string_view> name) {
                                                       ++requests;
                                                       return (*cloud)->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                                                   },
                                                   *runtime, {}, {}, {}};
        const auto saved = saveVersionEdit(test.chatId, test.messageId, "Nieuw", environment);
        EXPECT_EQ(saved.has_value(), test.saved) << test.name;
        // A failed edit has to come with a message, not just the absence of a result.
        if (!saved) {
            EXPECT_FALSE(saved.error().empty()) << test.name;
        }
        // Only zero against more than zero is compared; the number of requests is left open.
        EXPECT_EQ(requests > 0, test.databaseRequests > 0) << test.name;
        if (test.chatId == "c1" && test.saved) {
            auto stored = (*cloud)->firestore("t1")->collection("chatberichten").document("m1").get();
            ASSERT_TRUE(stored && stored->exists());
            EXPECT_EQ(*stored->get("response")->stringValue(), "Nieuw") << test.name;
        }
        const auto messages = offline.localChatMessages(scope, "offline-c1");
        // Exactly one message also after a failed edit: saving to the unknown identifier "weg"
        // must not create a record.
        ASSERT_TRUE(messages && messages->size() == 1) << test.name;
        EXPECT_EQ(*messages->front().at("response").stringValue(), test.localResponse) << test.name;
    }
}

} // namespace
} // namespace Korvane
