// The voice controller's start of a new voice chat when the conversation is stopped while the chat's
// record is still being made, over the local backend with the record writes held by the test.

#include "Korvane/Voice/LiveVoiceController.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <deque>
#include <utility>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

class LiveVoiceStart : public Testing::WorkspaceCommandsFixture {
protected:
    void SetUp() override
    {
        WorkspaceCommandsFixture::SetUp();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        model = workspace();
        LiveVoiceController::Environment environment;
        environment.call = [](std::string, AnyValue, std::function<void(NativeVoiceModel::Reply)> done) {
            done(AnyValue::map({{"allowed", AnyValue(true)}}));
        };
        environment.databases = [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        // Each write waits until the test runs it.
        environment.runWork = [this](std::function<void()> work, std::function<void()> then) {
            held.emplace_back(std::move(work), std::move(then));
        };
        environment.microphone = [] { return LiveVoiceController::Microphone::allowed; };
        voice = std::make_unique<LiveVoiceController>(*model, std::move(environment));
    }

    // Runs the oldest held write and what follows it on the main thread.
    void runHeld()
    {
        ASSERT_FALSE(held.empty());
        auto [work, then] = std::move(held.front());
        held.pop_front();
        work();
        then();
    }

    static AnyValue::Map chatbot(const char* name, const char* prompt)
    {
        return {{"naam", AnyValue(name)}, {"systeemPrompt", AnyValue(prompt)}};
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<WorkspaceModel> model;
    std::unique_ptr<LiveVoiceController> voice;
    std::deque<std::pair<std::function<void()>, std::function<void()>>> held;
};

// A start stopped while its record is made goes on with its own identifiers and configuration: it
// shows its chat, and its launch finds no conversation to start or hands on its own configuration,
// never the one of a start made meanwhile.
TEST_F(LiveVoiceStart, AStartStoppedWhileItsRecordIsMadeLaunchesWithItsOwnConfiguration)
{
    const struct {
        const char* name;
        bool startedAgain;
        std::optional<std::string> launchedPrompt;
    } cases[] = {
        {"stopped", false, std::nullopt},
        {"stopped, then another chatbot started", true, "Speak English."},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        held.clear();
        std::optional<std::optional<std::string>> first;
        voice->start(chatbot("Engels", "Speak English."), std::nullopt,
                     [&](std::optional<std::string> chat) { first = chat; });
        ASSERT_EQ(held.size(), 1u) << "the record is being made";
        const auto firstChat = voice->chatId();
        ASSERT_TRUE(firstChat);
        ASSERT_EQ(voice->configuration()->prompt, "Speak English.");
        voice->stop();
        EXPECT_FALSE(voice->configuration());
        std::optional<std::string> secondChat;
        if (item.startedAgain) {
            voice->start(chatbot("Frans", "Parle français."), std::nullopt);
            secondChat = voice->chatId();
            ASSERT_EQ(held.size(), 2u);
        }

        runHeld();
        EXPECT_EQ(model->destination(), Destination::chat(*firstChat));
        EXPECT_EQ(voice->chatId(), secondChat);
        EXPECT_EQ(voice->session(), nullptr);
        const auto launched = voice->configuration();
        EXPECT_EQ(launched ? std::optional(launched->prompt) : std::nullopt, item.launchedPrompt);

        // The second start then launches its own.
        while (!held.empty())
            runHeld();
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, firstChat) << "the record is made and its chat returned";
        if (item.startedAgain) {
            ASSERT_TRUE(voice->configuration());
            EXPECT_EQ(voice->configuration()->prompt, "Parle français.");
            voice->stop();
        }
        EXPECT_FALSE(voice->preparing());
    }
}

} // namespace
} // namespace Korvane
