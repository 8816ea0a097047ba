// Tools the backend carries out: which a run gets from its settings, what is sent through the
// provider bridge, how the answer and image events come back; and the assembly of a run's online
// and planning sets.
#include "ToolsIntegrations/IntegrationTools.h"
#include "ToolsIntegrations/ServerBridgedTools.h"
#include "ToolsIntegrations/ToolSettings.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/ScriptedProviderTransport.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// Stands in for a parse that must succeed. A bad text records a test failure that shows the text,
// then gives a default value. The check is an EXPECT because the ASSERT macros return nothing and
// so cannot be used in a function that returns a value.
JSONValue parsed(std::string_view text)
{
    auto value = JSONValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : JSONValue();
}

// Keeps the order of the list, so a comparison with its result checks the order of the tools as
// well as their presence. The list must not hold null: each pointer is dereferenced.
std::vector<std::string> names(const ToolList& tools)
{
    std::vector<std::string> result;
    for (const auto& tool : tools) result.push_back(tool->name());
    return result;
}

// Joins a scripted transport and a recorder of events to one context. The order of the members
// matters: the initialiser of the context copies the transport pointer, so the transport has to be
// declared, and so built, before it. Because that pointer is shared, a test can queue answers and
// read the sent calls after the context exists.
class Bridged : public ::testing::Test {
protected:
    std::shared_ptr<KorvaneTest::ScriptedProviderTransport> transport = std::make_shared<KorvaneTest::ScriptedProviderTransport>();
    std::vector<AgentEvent> events;
    // The emit callback captures this and appends to the events member, so the context may not be
    // used beyond the life of the fixture.
    ToolContext context{ToolContext::Setup{
        .bridge = ProviderBridge{transport, ProviderTurn{"chat", "m1", "i1", "nl", "production", "nl", false}},
        .emit = [this](AgentEvent event) { events.push_back(std::move(event)); }}};
    DesktopCore::CancellationToken token;

    ToolResult call(const std::shared_ptr<const AgentTool>& tool, const JSONValue& arguments)
    {
        return tool->call(arguments, context, token);
    }
};

TEST(ToolSettings, StatesAndSwitches)
{
    // The two expectations of a row differ on purpose. A value from which no state can be read,
    // such as 3, null or {"enabled": 1}, gives no state and still counts as switched on. The
    // comparison is case-sensitive: "Disabled" comes back as it was written and, not being
    // "disabled", is on. A string under "enabled" is itself taken as the state.
    const struct {
        const char* setting;
        std::optional<std::string> state;
        bool on;
    } rows[] = {
        {R"("enabled")", "enabled", true},       {R"("disabled")", "disabled", false}, {R"("hidden")", "hidden", false},
        {R"("Disabled")", "Disabled", true},     {R"({"enabled": true})", "enabled", true},
        {R"({"enabled": false})", "disabled", false}, {R"({"enabled": "hidden"})", "hidden", false},
        {R"({"enabled": 1})", std::nullopt, true}, {R"(3)", std::nullopt, true}, {R"(null)", std::nullopt, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ToolSettings::toolState(parsed(row.setting)), row.state) << row.setting;
        EXPECT_EQ(ToolSettings::isSwitchedOn(parsed(row.setting)), row.on) << row.setting;
    }
    // A mix of the plain and the object form counts, as does a mix of disabled and hidden. An
    // empty object is not all off, because nothing in it was switched off, and one value without a
    // readable state is enough to make the answer false.
    EXPECT_TRUE(ToolSettings::allOff(parsed(R"({"a": "disabled", "b": {"enabled": false}, "c": "hidden"})")));
    EXPECT_FALSE(ToolSettings::allOff(parsed(R"({})")));
    EXPECT_FALSE(ToolSettings::allOff(parsed(R"({"a": {"enabled": 1}})")));
}

TEST(IntegrationTools, AssemblesThePlanningAndOnlineSets)
{
    const auto session = std::make_shared<const WebSearchSession>();
    // The options are taken by value so that the calls below can pass a braced list of just the
    // fields that matter; the other fields keep their defaults.
    const auto online = [&](IntegrationToolOptions options) { return names(IntegrationTools::onlineTools(options, session)); };
    const auto host = [&](IntegrationToolOptions options) { return names(IntegrationTools::hostOnlineTools(options, session)); };
    const auto planning = [](IntegrationToolOptions options) { return names(IntegrationTools::planningTools(options)); };

    // Plan mode wins over an active goal: with both set, propose_plan appears and update_goal does
    // not. The next check drops plan mode and gets update_goal from the same flag.
    EXPECT_EQ(planning({.planMode = true, .goalActive = true, .includeSubagentAndTodos = true}),
              (std::vector<std::string>{"propose_plan", "write_todos", "task"}));
    EXPECT_EQ(planning({.goalActive = true}), std::vector<std::string>{"update_goal"});
    EXPECT_TRUE(planning({}).empty());

    // Being offline outranks a setting that switches a tool on.
    EXPECT_TRUE(online({.offline = true, .toolSettings = parsed(R"({"internet_search": "enabled"})")}).empty());
    // Without settings two tools remain. The check after it shows that a setting under a name that
    // belongs to no tool adds nothing and, as its value reads as on, takes nothing away.
    EXPECT_EQ(online({}), (std::vector<std::string>{"app_help_search", "tasks"}));
    EXPECT_EQ(online({.toolSettings = parsed(R"({"a": {"enabled": 1}})")}), (std::vector<std::string>{"app_help_search", "tasks"}));
    const auto allOff = parsed(R"({"a": "disabled", "b": {"enabled": false}, "c": "hidden"})");
    // With every setting off, app_help_search and tasks go too, although no setting names them.
    // This is where allOff differs from an empty object, which leaves both in place.
    EXPECT_TRUE(online({.toolSettings = allOff}).empty());
    EXPECT_TRUE(host({.toolSettings = allOff}).empty());
    // The result has a fixed order, not that of the settings: generate_quiz is written last here
    // and comes before wikipedia_search. Its value 1 has no readable state and so counts as on,
    // while the hidden detect_ai stays out.
    EXPECT_EQ(online({.toolSettings = parsed(R"({"internet_search": "enabled", "slo_search": {"enabled": true},
                                                 "detect_ai": "hidden", "wikipedia_search": "enabled", "generate_quiz": 1})")}),
              (std::vector<std::string>{"app_help_search", "tasks", "internet_search", "slo_search", "generate_quiz",
                                        "wikipedia_search"}));
    // Plan mode: no task board; the host keeps only the tools that read.
    const IntegrationToolOptions plan{.planMode = true,
                                      .toolSettings = parsed(R"({"internet_search": "enabled", "generate_images": "enabled",
                                                                 "generate_quiz": "enabled", "wikiwijs_search": "enabled"})"),
                                      .cloudFileNames = {"verslag.pdf"}};
    // The cloud file name in the options brings in search_documents, at the front of the list. The
    // host's list below equals this one without generate_images and generate_quiz.
    EXPECT_EQ(online(plan), (std::vector<std::string>{"search_documents", "app_help_search", "internet_search", "generate_images",
                                                      "generate_quiz", "wikiwijs_search"}));
    EXPECT_EQ(host(plan), (std::vector<std::string>{"search_documents", "app_help_search", "internet_search", "wikiwijs_search"}));

    ToolList many;
    // Nineteen tools of one ordinary name: a long list does not by itself make the selection
    // active.
    for (int i = 0; i < 19; ++i) many.push_back(ServerBridgedTools::namedTool("internet_search"));
    EXPECT_FALSE(IntegrationTools::dynamicSelection(many).isActive()) << "no tool-server names among them";
}

TEST(IntegrationTools, LocalServersContributeOnlyWhileRunningAndNotAsWorkspacePresets)
{
    // Fills just the three fields the filter is tested on; the rest of the info keeps its
    // defaults.
    const auto server = [](std::string id, std::string preset, MCPServerInfo::Status status) {
        MCPServerInfo info;
        info.id = std::move(id);
        info.presetId = std::move(preset);
        info.status = status;
        return info;
    };
    // Of the seven servers, b and c are running but fall away by their preset, and d, e and f by
    // their status. That leaves a and g, in the order given.
    EXPECT_EQ(IntegrationTools::runningServerIDs({server("a", "memory", MCPServerInfo::Status::running),
                                                  server("b", "google-workspace", MCPServerInfo::Status::running),
                                                  server("c", "microsoft-365", MCPServerInfo::Status::running),
                                                  server("d", "filesystem", MCPServerInfo::Status::starting),
                                                  server("e", "memory", MCPServerInfo::Status::stopped),
                                                  server("f", "memory", MCPServerInfo::Status::error),
                                                  server("g", "fetch", MCPServerInfo::Status::running)}),
              (std::vector<std::string>{"a", "g"}));
}

TEST_F(Bridged, NormalisesArgumentsAndSendsThePayloadOfEachKind)
{
    // An answer has to be queued before the call that is to receive it; the three successful calls
    // of this test take one each, in turn.
    transport->addAnswer(parsed(R"({"success": true, "data": {"text": "Zonnig"}})"));
    // The arguments hold a null and a member the schema does not declare. Both are gone from the
    // input checked below, which keeps just the location.
    const auto weather = call(ServerBridgedTools::namedTool("get_weather"),
                              parsed(R"({"location": "Utrecht", "days": null, "undeclared": 1})"));
    ASSERT_TRUE(weather);
    EXPECT_EQ(weather->content, JSONValue("Zonnig"));
    // Here the text is an object instead of a string. The content becomes a string holding its
    // JSON with the members sorted, so "b" before "a" in the answer comes out as "a" before "b".
    transport->addAnswer(parsed(R"({"success": true, "data": {"text": {"b": 1, "a": [true]}}})"));
    const auto documents = call(ServerBridgedTools::searchDocuments({"a.pdf"}), parsed(R"({"searchMode": "full_document"})"));
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->content, JSONValue(R"({"a":[true],"b":1})"));
    transport->addAnswer(parsed(R"({"success": true, "data": {}})"));
    // The arguments are a bare string, not an object; the body checked below has it wrapped as
    // {"input": "Domplein"}. An answer whose data has no text is still a success, with an empty
    // string as content.
    const auto places = call(ServerBridgedTools::namedTool("google_places"), JSONValue("Domplein"));
    ASSERT_TRUE(places);
    EXPECT_EQ(places->content, JSONValue(""));

    const auto calls = transport->calls();
    // An ASSERT, because the lines below index the calls and would read past the end if one were
    // lacking.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].mode, "retrieval");
    EXPECT_EQ(*calls[0].body["kind"], JSONValue("tool"));
    EXPECT_EQ(*calls[0].body["name"], JSONValue("get_weather"));
    EXPECT_EQ(*calls[0].body["input"], parsed(R"({"location": "Utrecht"})"));
    // A document search is told apart by its kind and carries its file names under sources. It has
    // no name member, and looking one up in the body gives a null pointer.
    EXPECT_EQ(*calls[1].body["kind"], JSONValue("documents"));
    EXPECT_EQ(*calls[1].body["sources"], parsed(R"({"bestandsNamen": ["a.pdf"]})"));
    EXPECT_EQ(calls[1].body["name"], nullptr);
    EXPECT_EQ(*calls[2].body["input"], parsed(R"({"input": "Domplein"})"));

    // Refused before anything is sent: a missing required argument (the first in schema order), no bridge.
    const auto missing = call(ServerBridgedTools::namedTool("google_routes"), parsed(R"({"origin": "A", "destination": null})"));
    // The destination was given as null, which counts as missing just as if it had been left out.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().description(), "Missing required argument 'destination'.");
    ToolContext local(ToolContext::Setup{});
    const auto offline = ServerBridgedTools::namedTool("internet_search")->call(parsed(R"({"query": "x"})"), local, token);
    ASSERT_FALSE(offline);
    EXPECT_EQ(offline.error().description(), ServerBridgedTools::noConnection);
    // Still the three calls from above: neither refused call reached the transport.
    EXPECT_EQ(transport->calls().size(), 3u);
    // A name that namedTool does not supply gives a null pointer, even one that the online set can
    // contain. Check the result before calling through it.
    EXPECT_EQ(ServerBridgedTools::namedTool("slo_search"), nullptr);
}

TEST_F(Bridged, ImageGenerationSendsTheSourcesAndShowsEachFinishedImage)
{
    ImageGenerationSources sources;
    sources.currentBeeldUrls = {"https://x/1.png"};
    sources.beeldModelIdentifier = "beeld-1";
    // The second argument holds the events that come in along with the answer. Of these four, the
    // progress message and the image with an empty file name lead to no emitted event; the two
    // images named a.png both do.
    transport->addAnswer(parsed(R"({"success": true, "data": {"text": "Twee afbeeldingen gemaakt."}})"),
                         {parsed(R"({"type": "progress"})"),
                          parsed(R"({"type": "image_result", "base64": "QQ==", "mimeType": "image/png", "fileName": "a.png",
                                     "beeldLabel": "eerste"})"),
                          parsed(R"({"type": "image_result", "base64": "Qg==", "mimeType": "image/png", "fileName": ""})"),
                          parsed(R"({"type": "image_result", "base64": "Qw==", "mimeType": "image/png", "fileName": "a.png",
                                     "beeldModelIdentifier": "beeld-1"})")});
    const auto result = call(ServerBridgedTools::generateImages(sources),
                             parsed(R"({"prompt": "Een kat", "mode": "generate", "orientation": "square"})"));
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->content, JSONValue("Twee afbeeldingen gemaakt."));
    const auto calls = transport->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, "image");
    // The model identifier travels beside the images as a member of its own, while the images
    // member equals the JSON form of the sources.
    EXPECT_EQ(*calls[0].body["beeldModelIdentifier"], JSONValue("beeld-1"));
    EXPECT_EQ(*calls[0].body["images"], sources.jsonValue());
    // The schema's defaults fill what the model left out.
    EXPECT_EQ(*(*calls[0].body["input"])["imageSource"], JSONValue("auto"));
    EXPECT_EQ(*(*calls[0].body["input"])["imageSelection"], JSONValue("both"));
    ASSERT_EQ(events.size(), 2u) << "the image without a file name is dropped";
    // The conversion gives a null pointer for an event of another kind, hence the ASSERT before
    // the members are read.
    const auto* second = events[1].as<AgentEvent::Image>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->modelIdentifier, "beeld-1");
    // Both images were emitted, but the context keeps one per name: "QQ==" was stored first and
    // "Qw==" took its place.
    EXPECT_EQ(context.generatedImage("a.png")->base64, "Qw==") << "the later image of a name wins";
    // Empty sources still write this list, as an empty array, so a reader of the JSON finds the
    // member in either case.
    EXPECT_EQ(ImageGenerationSources{}.jsonValue()["previouslyAttachedImages"]->arrayValue()->size(), 0u);
}

} // namespace
} // namespace ToolsIntegrations

// Equal sources fall together in a hashed set; the same address in another list, or an empty
// model identifier instead of none, is other sources.
TEST(ImageGenerationSourcesHash, EqualSourcesHashAlikeAndEachListCounts)
{
    using Sources = ToolsIntegrations::ImageGenerationSources;
    // The braces fill the fields by position: six lists, then the optional model identifier. Rows
    // one to six move the same "a" through the lists, and the two rows after them differ just in
    // the order of their elements. A new field in the struct needs a row here.
    const std::vector<Sources> distinct = {
        {},
        {{"a"}, {}, {}, {}, {}, {}, std::nullopt},
        {{}, {"a"}, {}, {}, {}, {}, std::nullopt},
        {{}, {}, {"a"}, {}, {}, {}, std::nullopt},
        {{}, {}, {}, {"a"}, {}, {}, std::nullopt},
        {{}, {}, {}, {}, {"a"}, {}, std::nullopt},
        {{}, {}, {}, {}, {}, {"a"}, std::nullopt},
        {{"a", "b"}, {}, {}, {}, {}, {}, std::nullopt},
        {{"b", "a"}, {}, {}, {}, {}, {}, std::nullopt},
        {{}, {}, {}, {}, {}, {}, ""},
        {{}, {}, {}, {}, {}, {}, "model-1"},
    };
    std::unordered_set<Sources> set(distinct.begin(), distinct.end());
    // Inserting a copy of each element must change nothing. That holds only if equality and hash
    // agree: a copy with another hash could land in another bucket and be added, which would push
    // the size above eleven.
    for (const Sources& sources : distinct) set.insert(Sources(sources));
    EXPECT_EQ(set.size(), distinct.size());
    // Index 8 is the row with "b" before "a". The right-hand side is built separately, so the hash
    // has to come from the contents and not from addresses.
    EXPECT_EQ(std::hash<Sources>{}(distinct[8]), std::hash<Sources>{}(Sources{{"b", "a"}, {}, {}, {}, {}, {}, std::nullopt}));
}
