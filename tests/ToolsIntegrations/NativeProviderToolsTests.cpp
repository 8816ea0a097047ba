// The provider-native tool declarations per provider and setting, and the uploads and deletions of
// the chat's files for the code tools.
#include "ToolsIntegrations/NativeProviderTools.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ScriptedProviderTransport.h"

#include <gtest/gtest.h>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// A text that does not parse is recorded as a failure and replaced by a default value. The fatal
// ASSERT macros cannot be used here, since they need a function returning void.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// Puts the declarations into one array text, so a single comparison covers their number, order and
// members. Member names appear in alphabetical order in the expected texts.
std::string declared(const NativeProviderTools::Setup& setup)
{
    JSONValue::Array array(setup.native.begin(), setup.native.end());
    return JSONValue(std::move(array)).jsonString();
}

// Offers one context whose bridge leads to the scripted transport, and one without a bridge for
// setups that have no files to upload.
class NativeTools : public ::testing::Test {
protected:
    // Has to be declared before the context, because members are initialized in order of
    // declaration and the context's initializer uses this pointer.
    std::shared_ptr<KorvaneTest::ScriptedProviderTransport> transport = std::make_shared<KorvaneTest::ScriptedProviderTransport>();
    ToolContext context{ToolContext::Setup{.bridge = ProviderBridge{transport, ProviderTurn{}}}};
    ToolContext noBridge{ToolContext::Setup{}};
    DesktopCore::CancellationToken token;
};

// Both "auto" and "enabled" switch a tool on. Anthropic is recognized in several spellings, while
// "openai" and "Google Gemini" yield nothing, and a missing provider is treated as OpenAI.
TEST_F(NativeTools, DeclaresPerProviderWhatTheSettingsSayAutoOrEnabled)
{
    const auto all = parsed(R"({"anthropic_web_search": "auto", "anthropic_web_fetch": "enabled",
        "anthropic_code_execution": "enabled", "openai_web_search": "auto", "openai_code_interpreter": "enabled",
        "google_search": "enabled", "google_code_execution": "auto", "google_url_context": "enabled", "google_maps": "enabled"})");
    // A row with null declarations expects the same as the row before it, so the order of the rows
    // matters. The language selects the location: "en" gives London and "es" gives Amsterdam.
    const struct {
        std::optional<std::string> provider;
        const char* language;
        const char* declarations;
    } rows[] = {
        {"Claude Sonnet", "nl",
         R"([{"max_uses":10,"name":"web_search","type":"web_search_20250305"},{"max_uses":10,"name":"web_fetch","type":"web_fetch_20250910"},{"name":"code_execution","type":"code_execution_20250825"}])"},
        {"ANTHROPIC", "nl", nullptr},
        {"OpenAI", "en",
         R"([{"search_context_size":"high","type":"web_search","user_location":{"country":"GB","timezone":"Europe/London","type":"approximate"}},{"container":{"type":"auto"},"type":"code_interpreter"}])"},
        {std::nullopt, "es",
         R"([{"search_context_size":"high","type":"web_search","user_location":{"country":"NL","timezone":"Europe/Amsterdam","type":"approximate"}},{"container":{"type":"auto"},"type":"code_interpreter"}])"},
        {"Google", "nl", R"([{"googleSearch":{}},{"codeExecution":{}},{"urlContext":{}},{"googleMaps":{}}])"},
        {"openai", "nl", "[]"},
        {"Google Gemini", "nl", "[]"},
    };
    std::string previous;
    for (const auto& row : rows) {
        const auto setup = NativeProviderTools::setup(row.provider, all, row.language, {}, noBridge, token);
        ASSERT_TRUE(setup);
        const std::string expected = row.declarations ? row.declarations : previous;
        EXPECT_EQ(declared(*setup), expected) << row.provider.value_or("(none)");
        // Stores the resolved text instead of the row's pointer, so several null rows in a row
        // would also work.
        previous = expected;
    }
    // A setting counts only as text: an object saying enabled is true does not switch the tool on.
    const auto objects = parsed(R"({"openai_web_search": {"enabled": true}, "openai_code_interpreter": "disabled"})");
    EXPECT_EQ(declared(*NativeProviderTools::setup("OpenAI", objects, "nl", {}, noBridge, token)), "[]");
}

// The queued answers are used up in order, so each one has to be added before the call that
// consumes it.
TEST_F(NativeTools, UploadsFilesForTheCodeToolsAndDeletesTheCopiesAfterwards)
{
    const auto settings = parsed(R"({"openai_code_interpreter": "enabled", "anthropic_code_execution": "enabled"})");
    transport->addAnswer(parsed(R"({"success": true, "data": {"fileIds": ["f1", 7, "f2"]}})"));
    const auto openAI = NativeProviderTools::setup("OpenAI", settings, "nl", {"a.csv", "b.xlsx"}, context, token);
    ASSERT_TRUE(openAI);
    // The number 7 among the identifiers is skipped. Having files also adds the memory limit,
    // which the plain container lacks.
    EXPECT_EQ(declared(*openAI),
              R"([{"container":{"file_ids":["f1","f2"],"memory_limit":"4g","type":"auto"},"type":"code_interpreter"}])");
    EXPECT_EQ(openAI->temporaryOpenAIFileIDs, (std::vector<std::string>{"f1", "f2"}));
    // An answer without identifiers leaves the plain container.
    transport->addAnswer(parsed(R"({"success": true, "data": {}})"));
    const auto plain = NativeProviderTools::setup("OpenAI", settings, "nl", {"a.csv"}, context, token);
    ASSERT_TRUE(plain);
    EXPECT_EQ(declared(*plain), R"([{"container":{"type":"auto"},"type":"code_interpreter"}])");
    EXPECT_TRUE(plain->temporaryOpenAIFileIDs.empty());
    transport->addAnswer(parsed(R"({"success": true, "data": {"fileIds": ["a1"]}})"));
    const auto anthropic = NativeProviderTools::setup("claude", settings, "nl", {"a.csv"}, context, token);
    ASSERT_TRUE(anthropic);
    EXPECT_EQ(anthropic->temporaryAnthropicFileIDs, std::vector<std::string>{"a1"});
    // A failed upload fails the setup.
    transport->addFailure(AgentError::provider("permission-denied", "nee"));
    EXPECT_FALSE(NativeProviderTools::setup("OpenAI", settings, "nl", {"a.csv"}, context, token));

    // The first deletion fails and the second succeeds: cleanup has to go on to the Anthropic
    // files after OpenAI's deletion was refused.
    transport->addFailure(AgentError::provider("not-found", "weg"));
    transport->addAnswer(parsed(R"({"success": true})"));
    NativeProviderTools::Setup both = *openAI;
    both.temporaryAnthropicFileIDs = {"a1"};
    NativeProviderTools::cleanup(both, context, token);
    // A setup without uploaded files sends nothing. Otherwise the last two calls examined below
    // would not be the deletions.
    NativeProviderTools::cleanup(NativeProviderTools::Setup{}, context, token);
    const auto calls = transport->calls();
    // Four uploads, one of them failed, and two deletions make six calls. Stopping here when there
    // are fewer keeps the indexes below within range.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].mode, "provider-files");
    EXPECT_EQ(calls[0].body["bestandsNamen"]->jsonString(), R"(["a.csv","b.xlsx"])");
    EXPECT_EQ(*calls[0].body["provider"], JSONValue("openai"));
    // OpenAI's deletion comes first, so it is the last call but one, and Anthropic's is the last.
    const auto& deletion = calls[calls.size() - 2];
    EXPECT_EQ(*deletion.body["action"], JSONValue("delete"));
    EXPECT_EQ(deletion.body["fileIds"]->jsonString(), R"(["f1","f2"])");
    EXPECT_EQ(*calls.back().body["provider"], JSONValue("anthropic"));
}

} // namespace
} // namespace ToolsIntegrations
