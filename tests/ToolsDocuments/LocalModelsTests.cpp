#include "ToolsDocuments/LocalDocumentStore.h"
#include "ToolsDocuments/LocalVision.h"
#include "ToolsDocuments/OllamaEmbedder.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

using namespace ToolsDocuments;
using namespace TestSupport;

namespace {

std::string embeddingsFor(std::size_t count, std::size_t missing = 0)
{
    std::string body = "{\"embeddings\":[";
    for (std::size_t i = 0; i + missing < count; ++i) body += (i ? "," : "") + std::string("[1,") + std::to_string(i) + ",\"x\"]";
    return body + "]}";
}

std::size_t inputCount(const std::string& body)
{
    auto json = DesktopCore::JSONValue::parse(body);
    return json && (*json)["input"] && (*json)["input"]->arrayValue() ? (*json)["input"]->arrayValue()->size() : 0;
}

} // namespace

TEST(OllamaEmbedder, BatchesOf64AndOneVectorPerText)
{
    FakeOllamaServer server;
    server.respond("api/embed", [](const FakeOllamaRequest& request) { return FakeOllamaReply::json(embeddingsFor(inputCount(request.body))); });
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["embedding"]})"));
    OllamaEmbedder embedder(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()));
    auto vectors = embedder.embed("nomic-embed-text", std::vector<std::string>(130, "tekst"), {});
    ASSERT_TRUE(vectors) << vectors.error().description();
    EXPECT_EQ(vectors->size(), 130u);
    EXPECT_EQ(vectors->back(), (Vector{1, 1})); // the text member is skipped
    std::vector<std::size_t> batches;
    for (const auto& request : server.requests("api/embed")) batches.push_back(inputCount(request.body));
    EXPECT_EQ(batches, (std::vector<std::size_t>{64, 64, 2}));
    EXPECT_EQ(embedder.embed("m", {}, {})->size(), 0u);
    EXPECT_EQ(server.requests("api/embed").size(), 3u);

    server.respond("api/embed", [](const FakeOllamaRequest& request) { return FakeOllamaReply::json(embeddingsFor(inputCount(request.body), 1)); });
    EXPECT_EQ(embedder.embed("m", {"a", "b"}, {}).error().description(), "Ollama embed: unexpected answer");
}

TEST(OllamaEmbedder, PostsCompactJSONAndNamesTheFailedPathAndStatus)
{
    FakeOllamaServer server;
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["embedding"]})"));
    OllamaEmbedder embedder(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()));
    struct Case {
        const char* name;
        FakeOllamaReply reply;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"server error", FakeOllamaReply::json(R"({"error":"model 'm' not found"})", 500), "Ollama api/embed 500"},
        {"not found", FakeOllamaReply::json("", 404), "Ollama api/embed 404"},
        {"not JSON", FakeOllamaReply::json("<html>"), DesktopCore::JSONValue::parse("<html>").error().message},
    };
    for (const auto& c : cases) {
        server.script("api/embed", c.reply);
        const auto vectors = embedder.embed("m", {"a"}, {});
        ASSERT_FALSE(vectors) << c.name;
        EXPECT_EQ(vectors.error().description(), c.failure) << c.name;
    }
    const auto request = server.requests("api/embed").back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "application/json");
    EXPECT_EQ(request.body, R"({"input":["a"],"model":"m","truncate":true})");
}

TEST(OllamaEmbedder, RefusesEveryServerThatIsNotOnThisComputer)
{
    OllamaEmbedder remote(std::make_shared<DesktopAgent::OllamaClient>("http://ollama.example.com:11434"));
    EXPECT_EQ(remote.embed("m", {"a"}, {}).error().description(), "Embedding model is not local");
    EXPECT_EQ(remote.automaticModel({}), std::nullopt);
}

TEST(OllamaEmbedder, ChoosesTheFirstLocalEmbeddingModel)
{
    FakeOllamaServer server;
    server.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"llama3"},{"name":"mxbai-embed-large:cloud"},{"name":"Nomic-Embed-Text"}]})"));
    server.respond("api/show", [](const FakeOllamaRequest& request) {
        if (request.body.find("cloud") != std::string::npos) return FakeOllamaReply::json(R"({"capabilities":["embedding"],"remote_model":"x"})");
        return FakeOllamaReply::json(R"({"capabilities":["embedding"]})");
    });
    OllamaEmbedder embedder(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()));
    EXPECT_EQ(embedder.automaticModel({}), std::optional<std::string>("Nomic-Embed-Text"));
    const auto asked = server.requests().size();
    EXPECT_EQ(embedder.automaticModel({}), std::optional<std::string>("Nomic-Embed-Text"));
    EXPECT_EQ(server.requests().size(), asked); // kept for 300 seconds
}

TEST(OllamaEmbedder, ANegativeChoiceIsKeptForFiveMinutesToo)
{
    FakeOllamaServer server;
    server.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"bge-m3"},{"name":"llama3"}]})"));
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["completion"]})"));
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    OllamaEmbedder embedder(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()), clock);
    EXPECT_EQ(embedder.automaticModel({}), std::nullopt);
    const auto asked = server.requests().size();
    clock->advance(std::chrono::seconds(299));
    EXPECT_EQ(embedder.automaticModel({}), std::nullopt);
    EXPECT_EQ(server.requests().size(), asked);
    clock->advance(std::chrono::seconds(1));
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["embedding"]})"));
    EXPECT_EQ(embedder.automaticModel({}), std::optional<std::string>("bge-m3"));
}

// One embedder serves the whole process, over a client of its own at the default local address
// whatever server the runtime uses, and it is what a composition ranks with unless told otherwise:
// its five-minute automatic choice is then shared by every prompt instead of probed again for each.
TEST(OllamaEmbedder, OneSharedEmbedderOverTheDefaultLocalServerRanksEveryComposition)
{
    const auto shared = OllamaEmbedder::shared();
    ASSERT_TRUE(shared);
    EXPECT_EQ(OllamaEmbedder::shared(), shared);
    EXPECT_EQ(shared->client().baseURL(), DesktopAgent::OllamaClient::defaultBaseURL());
    EXPECT_EQ(ComposeOptions().embedder, shared);
    EXPECT_EQ(ComposeOptions().embedding, EmbeddingChoice::automatic());
    EXPECT_EQ(ComposeOptions().vectorCache, nullptr);
}

TEST(OllamaVisionTranscriber, SendsOneImageAndDropsThinking)
{
    FakeOllamaServer server;
    server.script("api/show", FakeOllamaReply::json(R"({"capabilities":["completion","vision"]})"));
    server.script("api/chat", FakeOllamaReply::stream({R"({"message":{"content":"<think>eerst"}})", R"({"message":{"content":" denken</think>\n\nTekst"}})",
                                                       R"({"message":{"content":" hier"},"done":true})"}));
    OllamaVisionTranscriber transcriber(std::make_shared<DesktopAgent::OllamaClient>(server.baseURL()));
    auto text = transcriber.transcribe("llava", "\xFF\xD8jpeg", {});
    ASSERT_TRUE(text) << text.error().description();
    EXPECT_EQ(*text, "Tekst hier");
    auto body = DesktopCore::JSONValue::parse(server.requests("api/chat").front().body).value();
    EXPECT_EQ(*(*(*body["messages"])[0])["images"], DesktopCore::JSONValue::array({"/9hqcGVn"}));
    EXPECT_EQ(*body["think"], DesktopCore::JSONValue(false));

    OllamaVisionTranscriber remote(std::make_shared<DesktopAgent::OllamaClient>("http://10.1.2.3:11434"));
    EXPECT_EQ(remote.transcribe("llava", "jpeg", {}).error().description(),
              "dit beeldmodel draait niet op deze computer (Ollama-cloudmodel of externe Ollama-server); de afbeelding is niet verstuurd");
}

TEST(OllamaVisionTranscriber, PassesTheStreamsFailureOnUnchanged)
{
    struct Case {
        std::string name;
        FakeOllamaReply reply;
    };
    const std::vector<Case> cases{
        {"failed status", FakeOllamaReply::json(R"({"error":"model 'llava' not found"})", 404)},
        {"error line", FakeOllamaReply::stream({R"({"message":{"content":"half"}})", R"({"error":"out of memory"})"})},
        {"connection broken",
         [] {
             auto broken = FakeOllamaReply::stream({R"({"message":{"content":"half"}})", R"({"done":true})"});
             broken.closeAfterLines = 1;
             return broken;
         }()},
    };
    for (const auto& c : cases) {
        FakeOllamaServer server;
        server.respond("api/show", [](const FakeOllamaRequest&) { return FakeOllamaReply::json(R"({"capabilities":["vision"]})"); });
        server.respond("api/chat", [&](const FakeOllamaRequest&) { return c.reply; });
        const auto client = std::make_shared<DesktopAgent::OllamaClient>(server.baseURL());
        const auto direct = client->chatStream(DesktopCore::JSONValue::object({{"model", "llava"}}), [](DesktopCore::JSONValue) {});
        ASSERT_FALSE(direct) << c.name;

        auto text = OllamaVisionTranscriber(client).transcribe("llava", "jpeg", {});
        ASSERT_FALSE(text) << c.name;
        EXPECT_EQ(text.error().kind, ExtractionError::Kind::model) << c.name;
        EXPECT_EQ(text.error().modelError, std::optional(direct.error())) << c.name;
        EXPECT_EQ(text.error().description(), direct.error().message()) << c.name;
        EXPECT_FALSE(text.error().isCancelled()) << c.name;
    }
}
