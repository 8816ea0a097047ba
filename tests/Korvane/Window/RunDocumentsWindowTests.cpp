// What a local model hears of a prompt in the signed-in window: the person's text as typed, also
// when a file is attached in the composer and the text names a document of the approved folder
// (a fake Ollama server).

#include "Korvane/Backend/BackendBootstrap.h"
#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/ChatData/ChatMessagesStore.h"
#include "Korvane/Composer/ComposerAttachment.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerTextView.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/FakeOllamaServer.h"
#include "support/JSONParsing.h"
#include "support/LocalModelWindowTest.h"
#include "support/SignedInWindow.h"

#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>

namespace Korvane {
namespace {

using namespace SessionTesting;
using namespace std::chrono_literals;
using TestSupport::answer;

// Types prompts into a signed-in window and then reads the requests that fake Ollama servers
// recorded, to prove what a local model was sent. Replies are scripted before the window opens,
// because the checks rest on them. Each test then picks a local model, types, presses Return and
// waits for a chat screen whose last message has the status "afgerond"; only after that are the
// recorded requests complete enough to judge. The first test looks at the text inside the chat
// request, the second at which paths were asked on which of two servers.
class RunDocumentsWindow : public TestSupport::LocalModelWindowTest {};

TEST_F(RunDocumentsWindow, ALocalModelHearsThePromptAsTypedBesideAnAttachedFileAndANamedDocument)
{
    // verslag.txt lies in the folder that gets approved and is named in the prompt; notities.txt
    // lies in a folder beside it that is not approved, and takes part only as an attachment. Each
    // holds a sentence of its own, so a hit in the request body would tell which of the two was
    // read in.
    const auto work = folder.path() / "lessen";
    std::filesystem::create_directories(work);
    std::ofstream(work / "verslag.txt") << "Fotosynthese maakt suiker uit licht.";
    std::filesystem::create_directories(folder.path() / "elders");
    const auto notes = folder.path() / "elders" / "notities.txt";
    std::ofstream(notes) << "Mitochondrien leveren de cel energie.";
    ASSERT_TRUE(runtime->approveFolder(work));

    // The reply handler captures both by reference, so it and the checks at the end reach bodies
    // through the same mutex.
    std::mutex lock;
    std::vector<std::string> bodies;
    ollama().respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        // A request for a chat title comes in on the same path. It gets its own answer and stays
        // out of bodies, so bodies[0] is the prompt's request whichever of the two arrives first.
        if (request.body.find("Give a short title") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({answer("Biologie")});
        std::lock_guard guard(lock);
        bodies.push_back(request.body);
        return TestSupport::FakeOllamaReply::stream({answer("Beide gelezen.")});
    });
    auto& shown = openWindow();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);

    // The file goes into the composer as a person adds it and is uploaded to the served backend's
    // storage, as under `make run`.
    configureBackend(BackendConfiguration{rest, backend().server->address(), "127.0.0.1"});
    auto& composer = shown.composer()->model();
    ASSERT_FALSE(composer.addFiles({QUrl::fromLocalFile(QString::fromStdString(notes.string()))}, false));
    // No unfinished attachment means only that the upload has ended, not that it worked, so
    // uploaded() is asserted separately and prints the attachment's error when it did not.
    ASSERT_TRUE(spinUntil([&] { return !composer.hasUnfinishedAttachment(); }));
    ASSERT_EQ(composer.attachments().size(), 1u);
    ASSERT_TRUE(composer.attachments().front()->uploaded()) << composer.attachments().front()->error().value_or("");

    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Vergelijk verslag.txt met mijn notities");
    QTest::keyClick(editor, Qt::Key_Return);
    // Sending goes through the event loop, so first the screen and then the finished answer are
    // waited for. A timeout prints the workspace's notice in the first case and the coordinator's
    // last error in the second.
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.coordinator()->lastError().value_or("");

    std::lock_guard guard(lock);
    ASSERT_FALSE(bodies.empty());
    const auto body = TestSupport::parsedJSON(bodies[0]);
    // Indexing gives a null pointer for a missing key, so each level is checked before it is
    // dereferenced.
    const auto* messages = body["messages"];
    ASSERT_TRUE(messages && messages->arrayValue() && !messages->arrayValue()->empty());
    // Only the last entry is compared; whatever the conversation holds before it does not matter
    // to this check.
    const auto& last = messages->arrayValue()->back();
    const auto* role = last["role"];
    const auto* content = last["content"];
    ASSERT_TRUE(role && role->stringValue() && content && content->stringValue());
    EXPECT_EQ(*role->stringValue(), "user");
    EXPECT_EQ(*content->stringValue(), "Vergelijk verslag.txt met mijn notities")
        << "the model hears the person's text as typed";
    // This search and the next go over the whole raw body, so file text placed in an earlier
    // message would be caught too.
    EXPECT_EQ(bodies[0].find("Mitochondrien leveren de cel energie."), std::string::npos)
        << "the attached file is not read in";
    EXPECT_EQ(bodies[0].find("Fotosynthese maakt suiker uit licht."), std::string::npos)
        << "the named document is not read in";
    // One stored message carries both prompt and response, so back() is the same entry whose
    // status ended the wait.
    EXPECT_EQ(screen->store().messages().back().prompt, "Vergelijk verslag.txt met mijn notities")
        << "the stored prompt is the person's own text";
    TestSupport::grab(shown, "korvane-run-prompt-as-typed.png", 100ms);
}

// The model's capabilities and its answer come from the configured model server, never from one at
// the default local address (here a second server on the usual port, where it is free). A long
// document the text names is not read in, so neither server is asked to embed its passages. The
// model cannot use tools, so no request carries them.
TEST_F(RunDocumentsWindow, ALocalRunAsksOnlyTheConfiguredServerAndEmbedsNoNamedDocument)
{
    // Both servers list an embedding model, so the absence of an embed request cannot be put down
    // to there being no model for it.
    const auto tags = TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"qwen3:8b"},{"name":"nomic-embed-text"}]})");
    // The reply depends on the model named in the request: embedding for nomic-embed-text,
    // completion alone for any other. The check on "tools" below rests on that second list.
    const auto show = [](const TestSupport::FakeOllamaRequest& request) {
        return TestSupport::FakeOllamaReply::json(request.body.find("nomic-embed-text") != std::string::npos
                                                      ? R"({"capabilities":["embedding"]})"
                                                      : R"({"capabilities":["completion"]})");
    };
    // Gives one vector per passage, as a caller would expect: three inputs yield
    // [0,1],[1,1],[2,1], and the eighth starts again at [0,1]. A missing input, or one that is no
    // array, yields an empty list.
    const auto embed = [](const TestSupport::FakeOllamaRequest& request) {
        const auto body = TestSupport::parsedJSON(request.body);
        std::string vectors;
        const auto* input = body["input"];
        const std::size_t count = input && input->arrayValue() ? input->arrayValue()->size() : 0;
        for (std::size_t n = 0; n < count; ++n) vectors += std::string(n ? "," : "") + "[" + std::to_string(n % 7) + ",1]";
        return TestSupport::FakeOllamaReply::json(R"({"embeddings":[)" + vectors + "]}");
    };
    // Scripted as fully as the configured server but with another chat answer, so a request that
    // went astray would show in this server's list and as the response "Verkeerd.".
    TestSupport::FakeOllamaServer usual(11434);
    usual.respond("api/chat", [](const TestSupport::FakeOllamaRequest&) { return TestSupport::FakeOllamaReply::stream({answer("Verkeerd.")}); });
    usual.script("api/tags", tags);
    usual.respond("api/show", show);
    usual.respond("api/embed", embed);

    const auto work = folder.path() / "lessen";
    std::filesystem::create_directories(work);
    {
        // Longer than the model's context holds: read in, its passages would be ranked.
        std::ofstream document(work / "handboek.txt");
        // Writes about 34,000 characters. The inner scope closes the stream before the folder is
        // approved, so the file is complete on disk by then.
        for (int paragraph = 0; paragraph < 400; ++paragraph)
            document << "Alinea " << paragraph << " gaat over de bladgroenkorrels in de cellen van een plant en wat ze doen.\n\n";
    }
    ASSERT_TRUE(runtime->approveFolder(work));

    // The configured server could embed too; it is not the one asked.
    ollama().script("api/tags", tags);
    ollama().respond("api/show", show);
    ollama().respond("api/embed", embed);
    ollama().respond("api/chat", [](const TestSupport::FakeOllamaRequest&) { return TestSupport::FakeOllamaReply::stream({answer("Gelezen.")}); });
    // Requests made before the window opens are not part of this run; the loop below starts at
    // this offset to skip them.
    const auto before = ollama().requests().size();
    auto& shown = openWindow();
    shown.workspace().setModelChoice(DesktopModel::local("qwen3:8b"), std::nullopt);
    auto* editor = shown.composer()->view().editor();
    editor->setFocus();
    QTest::keyClicks(editor, "Wat zegt handboek.txt over bladgroenkorrels?");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shown.chatScreen() != nullptr; })) << shown.workspace().notice().value_or("");
    auto* screen = shown.chatScreen();
    ASSERT_TRUE(spinUntil([&] {
        const auto& messages = screen->store().messages();
        return !messages.empty() && messages.back().status == "afgerond";
    })) << shown.coordinator()->lastError().value_or("");
    EXPECT_EQ(screen->store().messages().back().response, "Gelezen.");

    // This is a copy, so begin and end belong to one list even if the server records another
    // request meanwhile.
    const auto requests = ollama().requests();
    std::set<std::string> paths;
    bool answered = false;
    for (auto request = requests.begin() + static_cast<std::ptrdiff_t>(before); request != requests.end(); ++request) {
        paths.insert(request->path);
        if (request->path != "api/chat") continue;
        EXPECT_EQ(TestSupport::parsedJSON(request->body)["tools"], nullptr) << "a model without tools is never sent them";
        // Without this flag a run that sent no chat request at all would pass the check on tools
        // unnoticed.
        answered = true;
    }
    EXPECT_TRUE(paths.contains("api/show")) << "the capabilities";
    EXPECT_TRUE(answered) << "the answer";
    EXPECT_FALSE(paths.contains("api/embed")) << "the named document is not embedded";
    // If the port was taken, this server heard nothing and its empty list would prove nothing, so
    // the checks are skipped.
    if (usual.listening()) {
        std::set<std::string> heard;
        for (const auto& request : usual.requests()) heard.insert(request.path);
        EXPECT_FALSE(heard.contains("api/embed")) << "nor at the default address";
        EXPECT_FALSE(heard.contains("api/chat")) << "the answer never comes from there";
    }
}

} // namespace
} // namespace Korvane
