// read_file on a recording against korvane-backend over its REST protocol: the sound's parts are
// transcribed by the server's offline recogniser.
#include "ToolsFiles/FileTools.h"

#include "DesktopAgent/Approvals/Workspace.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace DesktopAgent;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// "generateAIResponse" as the application streams it over the REST client.
class RestTransport final : public ProviderTransport {
public:
    explicit RestTransport(std::shared_ptr<CloudBackend::Functions> functions) : functions_(std::move(functions)) {}

    // The mode is not passed on; the function name is fixed and the body carries the request.
    // Chunks are turned back into JSON on their way to onChunk, and the final answer is the return
    // value.
    std::expected<JSONValue, AgentError> stream(std::string_view, const JSONValue& body, const ChunkHandler& onChunk,
                                                const DesktopCore::CancellationToken& token) override
    {
        auto answer = functions_->stream(
            "generateAIResponse", body.anyValue(), std::chrono::seconds(60),
            [&](const AnyValue& message) { onChunk(JSONValue::fromAny(message)); }, token);
        // The status code travels as its name, so callers see the same kind of provider error as
        // from another transport.
        if (!answer)
            return std::unexpected(
                AgentError::provider(std::string(CloudBackend::statusName(answer.error().code)), answer.error().message));
        return JSONValue::fromAny(*answer);
    }

private:
    std::shared_ptr<CloudBackend::Functions> functions_;
};

// Bare samples without a header, so the ffmpeg command has to state the format itself: signed
// 16-bit little-endian, 16000 Hz, one channel.
const std::filesystem::path spoken = "/usr/share/pocketsphinx/test/data/goforward.raw";

TEST(MediaReadBackend, RecordingIsTranscribedByTheServer)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || !std::filesystem::exists(spoken))
        GTEST_SKIP() << "ffmpeg or pocketsphinx-testdata is not installed";
    TestSupport::TemporaryFolder temporary;
    // The filter adds two seconds of silence and then plays the result once more. Its loop buffer
    // of 200000 samples is 12.5 seconds at 16000 Hz, and phrase and pause have to fit in that.
    const std::string work = temporary.folder("work");
    // "go forward ten meters", twice with a pause, as a compressed recording.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f s16le -ar 16000 -ac 1 -i '" + spoken.string() +
                           "' -af 'apad=pad_dur=2,aloop=loop=1:size=200000' -c:a aac '" + work + "/opname.m4a' >/dev/null 2>&1")
                              .c_str()),
              0);

    // The order matters: the chat functions are registered on the backend before it is served, and
    // the client needs the address of the started server.
    auto opened = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(opened);
    auto local = *opened;
    // No model server answers here: transcription does not need one.
    CloudBackend::registerChatFunctions(*local, {"http://127.0.0.1:9"});
    auto started = CloudBackend::BackendServer::start(local);
    ASSERT_TRUE(started);
    auto rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
        (*started)->address(), local->options().projectID, local->options().storageBucket));
    // The user is created directly in the backend that the server serves, so the sign-in over REST
    // finds the account.
    CloudBackend::NewUser user;
    user.uid = "alice";
    user.email = "alice@example.org";
    user.password = "correct horse";
    ASSERT_TRUE(local->identity().createUser(user));
    ASSERT_TRUE(rest->auth()->signInWithPassword("alice@example.org", "correct horse"));

    // The closing false in the turn means online; with true the sound would not be sent for
    // transcription.
    auto context = std::make_shared<ToolContext>(ToolContext::Setup{
        .scope = ChatScope{AccountScope{"alice", "tenant", "production"}, "chat"},
        .workspace = std::make_shared<const Workspace>(work),
        .bridge = ProviderBridge{std::make_shared<RestTransport>(rest->functions()),
                                 ProviderTurn{"chat", "m1", "i1", "nl", "production", "nl", false}}});
    for (const auto& tool : ToolsFiles::FileTools::tools(true, false, false))
        if (tool->name() == "read_file") {
            auto result = tool->call(JSONValue::object({{"file_path", "/opname.m4a"}}), *context, {});
            ASSERT_TRUE(result.has_value()) << result.error().description();
            ASSERT_TRUE(result->content.arrayValue());
            const std::string text = *(*result->content.arrayValue())[0]["text"]->stringValue();
            // The seconds are left open, since they depend on the length of the recording.
            EXPECT_TRUE(text.starts_with("Audio opname.m4a: 0:")) << text;
            // A failed request does not fail the tool; it leaves this note in the text, so it is
            // checked separately.
            EXPECT_EQ(text.find("could not be transcribed"), std::string::npos) << text;
            // Stopping at "[0:0" accepts a first segment that starts anywhere in the first ten
            // seconds.
            EXPECT_NE(text.find("\n\nTranscript of the sound (automatic, may contain errors):\n[0:0"), std::string::npos) << text;
            EXPECT_NE(text.find("SPEAKER_00: go forward ten meters"), std::string::npos) << text;
        }
}

} // namespace
