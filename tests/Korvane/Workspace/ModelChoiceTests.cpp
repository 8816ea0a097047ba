/*
 * Checks which model a chat runs on, and how the list of local models is kept up to date. The rule
 * tests call ModelChoice directly with plain inputs and need no server. The LocalModelsTest cases
 * put a WorkspaceModel in front of a fake Ollama server with scripted replies and ask it for the
 * model of a new chat. A refresh answers later, so those tests process events until the expected
 * state appears and only then check the rest.
 */
#include "Korvane/Workspace/ModelChoice.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"
#include "support/FakeOllamaServer.h"

#include <condition_variable>
#include <mutex>

namespace Korvane {
namespace {

using TestSupport::FakeOllamaReply;
using TestSupport::FakeOllamaRequest;
using TestSupport::FakeOllamaServer;

DesktopModel cloud(std::string identifier)
{
    DesktopModel model;
    // Copied before the next line moves the string away; the other way round the label could end
    // up empty.
    model.label = identifier;
    model.identifier = std::move(identifier);
    model.provider = "OpenAI";
    return model;
}

// Reduces a model to its identifier and keeps "no model" as nullopt, so both can be compared with
// one expected value.
std::optional<std::string> identifier(const std::optional<DesktopModel>& model)
{
    return model ? std::optional(model->identifier) : std::nullopt;
}

TEST(ModelChoiceRules, PicksStoredModelsOfflineDefaultsFavouriteAndFirst)
{
    const auto qwen = DesktopModel::local("qwen3-vl:4b-instruct");
    const auto llama = DesktopModel::local("llama3.2:3b");
    // The key "__new__" holds the pick for a chat that has no id yet, which the cases ask for with
    // nullopt.
    const std::map<std::string, DesktopModel, std::less<>> picks{{"picked", cloud("claude")}, {"__new__", cloud("mistral")}};
    const std::map<std::string, std::string, std::less<>> stored{
        {"local-chat", "llama3.2:3b"}, {"cloud-chat", "gpt-4o"}, {"gone-chat", "retired-model"}};
    struct Case {
        const char* name;
        std::optional<std::string> chat;
        bool offline;
        std::vector<DesktopModel> local;
        bool withPicks;
        std::optional<std::string> favourite;
        std::optional<std::string> expected;
    };
    // Read together, the cases give the order: a pick, then the stored model if it is still
    // offered, then the local models when offline, then the favourite for a new chat, then the
    // first one offered. For "plain" the favourite gpt-4o is passed over because the chat exists,
    // which leaves gpt-4o-mini.
    const std::vector<Case> cases{
        {"a pick wins", "picked", true, {qwen}, true, std::nullopt, "claude"},
        {"the new chat's pick", std::nullopt, false, {}, true, std::nullopt, "mistral"},
        {"offline prefers the default local model", std::nullopt, true, {llama, qwen}, false, std::nullopt, "qwen3-vl:4b-instruct"},
        {"offline takes another local model", std::nullopt, true, {llama}, false, std::nullopt, "llama3.2:3b"},
        {"offline without local models", std::nullopt, true, {}, false, "gpt-4o", std::nullopt},
        {"a local chat is offline too", "offline-1", false, {llama}, false, std::nullopt, "llama3.2:3b"},
        {"a stored local model also online", "local-chat", false, {llama, qwen}, false, std::nullopt, "llama3.2:3b"},
        {"a stored cloud model also offline", "cloud-chat", true, {qwen}, false, std::nullopt, "gpt-4o"},
        {"a stored model no longer offered falls through", "gone-chat", false, {}, false, std::nullopt, "gpt-4o-mini"},
        {"the favourite for a new chat", std::nullopt, false, {}, false, "gpt-4o", "gpt-4o"},
        {"not for an existing chat", "plain", false, {}, false, "gpt-4o", "gpt-4o-mini"},
        {"a favourite no longer allowed", std::nullopt, false, {}, false, "retired-model", "gpt-4o-mini"},
    };
    for (const auto& item : cases) {
        ModelChoice::Inputs inputs;
        // Left unset in the cases without picks, so the rules also have to work without that map.
        if (item.withPicks) inputs.picks = &picks;
        inputs.stored = &stored;
        inputs.offlineMode = item.offline;
        inputs.localModels = &item.local;
        // The favourite used in the cases stands second, so taking the favourite and falling
        // through to the first model give different answers.
        inputs.available = {cloud("gpt-4o-mini"), cloud("gpt-4o")};
        inputs.favourite = item.favourite;
        EXPECT_EQ(identifier(ModelChoice::model(item.chat, inputs)), item.expected) << item.name;
    }
    ModelChoice::Inputs nothing;
    EXPECT_EQ(ModelChoice::model(std::nullopt, nothing), std::nullopt) << "a tenant that allows nothing gives no model";
}

TEST(ModelChoiceRules, LocalModelsAreNamedAndBoundedAsTheServerReportsThem)
{
    const auto tokens = [](const DesktopModel& model) { return (*model.raw["profile"])["maxInputTokens"]->doubleValue(); };
    // Lengths above 32768 are cut to it: 131072 becomes 32768. A length of 1024 gets 8192, just
    // like a missing one, yet 4096 is kept, so 8192 is a fallback and not a lower limit. A model
    // without tools says so in its label.
    const std::vector<std::tuple<std::optional<std::int64_t>, bool, double, std::string>> cases{
        {131072, true, 32768, "m"}, {1024, true, 8192, "m"}, {4096, true, 4096, "m"}, {std::nullopt, false, 8192, "m (geen tools)"},
    };
    for (const auto& [length, tools, expected, label] : cases) {
        DesktopAgent::OllamaModelInfo info;
        info.name = "m";
        info.contextLength = length;
        info.supportsTools = tools;
        const auto model = ModelChoice::localModel(info);
        EXPECT_EQ(model.identifier, "m");
        EXPECT_EQ(model.label, label);
        EXPECT_EQ(model.provider, "Ollama");
        EXPECT_TRUE(model.isLocal);
        EXPECT_EQ(tokens(model), expected);
    }
}

class LocalModelsTest : public Testing::WorkspaceCommandsFixture {};

TEST_F(LocalModelsTest, OfflineANewChatRunsOnTheLocalServersModel)
{
    // Declared before the model and so destroyed after it, which keeps the server there for as
    // long as the client may call it.
    FakeOllamaServer server;
    server.script("api/version", FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    // The default local model comes second on purpose of the check below: choosing it cannot be
    // explained by taking the first in the list.
    server.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"llama3.2:3b"},{"name":"qwen3-vl:4b-instruct"}]})"));
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["completion","tools"],"model_info":{"llama.context_length":65536}})"));
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.defaults = defaults;
    environment.ollama = std::make_shared<DesktopAgent::OllamaClient>(server.baseURL());
    environment.availableModels = [] { return std::vector<DesktopModel>{cloud("gpt-4o-mini")}; };
    WorkspaceModel model(std::move(environment));
    EXPECT_EQ(identifier(model.model(std::nullopt)), "gpt-4o-mini") << "online: the first allowed cloud model";
    model.setOfflineMode(true);
    EXPECT_EQ(model.model(std::nullopt), std::nullopt) << "offline before the local server answered: no model";

    model.refreshLocalModels();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.localModels().size() == 2; }));
    EXPECT_TRUE(model.ollamaConnected());
    EXPECT_EQ(identifier(model.model(std::nullopt)), "qwen3-vl:4b-instruct");
    // The front of the list is llama3.2:3b, as the server's order is kept. Passing nullopt makes
    // it the pick for a new chat.
    model.setModelChoice(model.localModels().front(), std::nullopt);
    EXPECT_EQ(identifier(model.model(std::nullopt)), "llama3.2:3b") << "the user's pick wins";

    // A server that stops answering leaves no local models.
    server.script("api/version", FakeOllamaReply::json("", 500));
    // The list of models is still scripted with two entries, so the empty result comes from the
    // failed version check alone.
    model.refreshLocalModels();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.ollamaConnected(); }));
    EXPECT_TRUE(model.localModels().empty());
}

// Checks run side by side: one begun before the server changed and answering after a newer one
// leaves the newer answer in place, and its caller still hears that it ended.
TEST_F(LocalModelsTest, AnOlderCheckThatAnswersLastDoesNotUndoANewerOne)
{
    FakeOllamaServer server;
    server.script("api/version", FakeOllamaReply::json(R"({"version":"0.9.0"})"));
    // The handler blocks while the test goes on processing events, so what they share is guarded
    // by this mutex.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int asked = 0;
    server.respond("api/tags", [&](const FakeOllamaRequest&) {
        std::unique_lock lock(mutex);
        // The first request is held back and later ones are answered at once. Waiting gives up the
        // lock, which lets the second request in meanwhile.
        if (++asked == 1) {
            released.wait(lock, [&] { return release; });
            return FakeOllamaReply::json(R"({"models":[]})");
        }
        return FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b"}]})");
    });
    WorkspaceModel::Environment environment;
    environment.context.uid = "u1";
    environment.context.tenant.tenant = "t1";
    environment.defaults = defaults;
    environment.ollama = std::make_shared<DesktopAgent::OllamaClient>(server.baseURL());
    WorkspaceModel model(std::move(environment));

    bool olderEnded = false;
    model.refreshLocalModels([&] { olderEnded = true; });
    // The older request must have reached the server before the newer one starts, or the newer
    // could be counted first and be the one held back.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return server.requests("api/tags").size() == 1; }));
    model.refreshLocalModels();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.localModels().size() == 1; }));
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the waiting handler cannot check the flag and then miss the
        // notification.
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return olderEnded; }));
    // Read after the older call reported its end, so its answer has already been handled and had
    // its chance to replace the list.
    EXPECT_EQ(model.localModels().size(), 1u) << "the older, empty answer is not applied";
    EXPECT_TRUE(model.ollamaConnected());
}

} // namespace
} // namespace Korvane
