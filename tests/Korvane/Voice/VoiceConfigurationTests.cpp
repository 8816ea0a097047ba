/*
 * Checks the rules of a live voice session that need no network or window: endpoint choice,
 * decoding of the configuration, pairing of transcript text, lookup of context files, reading of
 * protocol events and the panel's display keys. Inputs are built in memory and passed straight to
 * the functions under test, mostly as tables of cases with the expected result beside the input.
 * Time is passed in as an argument, so nothing waits on a real clock. The tests share no state
 * except the `record` helper and can run in any order.
 */
#include "Korvane/Voice/LiveVoicePanelState.h"
#include "Korvane/Voice/VoiceConfiguration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

TEST(OpenAIRealtimeEndpoint, AcceptsExactlyTheTwoConfiguredBases)
{
    // The first base is the default, used when the caller names none; the second is reachable only
    // by naming it.
    const OpenAIRealtimeEndpoint endpoint{"https://rt.test/v1", "https://eu.rt.test/v1"};
    struct Case {
        std::optional<std::string> base;
        std::optional<std::string> url;
    };
    // A missing base and an empty one differ: `nullopt` selects the default, while "" is compared
    // like other text and refused. An accepted base gets "/realtime/calls" appended.
    const std::vector<Case> cases{
        {std::nullopt, "https://rt.test/v1/realtime/calls"},
        {"https://rt.test/v1", "https://rt.test/v1/realtime/calls"},
        {"https://eu.rt.test/v1", "https://eu.rt.test/v1/realtime/calls"},
        // Exact text: a trailing slash, another scheme, path or letter case is refused.
        {"https://rt.test/v1/", std::nullopt},
        {"http://rt.test/v1", std::nullopt},
        {"https://rt.test/v2", std::nullopt},
        {"https://RT.test/v1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [base, url] : cases) {
        const auto built = endpoint.callsURL(base);
        EXPECT_EQ(built ? std::optional(*built) : std::nullopt, url) << base.value_or("<none>");
    }
}

TEST(OpenAIRealtimeEndpoint, CallIdentifierIsTheLastPieceOfTheLocation)
{
    // The longest identifier accepted: the prefix "rtc_" plus a tail of 200, so 204 characters in
    // all.
    const std::string longest = "rtc_" + std::string(200, 'a');
    struct Case {
        std::optional<std::string> location;
        std::optional<std::string> id;
    };
    // A location may be a path, a full URL or the bare identifier. A closing slash is skipped, so
    // ".../rtc_x/" still gives "rtc_x", while "///" has no piece to give. The tail needs at least
    // one character and accepts letters, digits, hyphen and underscore, but no dot.
    const std::vector<Case> cases{
        {"/v1/realtime/calls/rtc_abc-DEF_123", "rtc_abc-DEF_123"},
        {"https://rt.test/v1/realtime/calls/rtc_x/", "rtc_x"},
        {longest, longest},
        // 205 characters: a tail of 201.
        {"rtc_" + std::string(201, 'a'), std::nullopt},
        {"rtc_", std::nullopt},
        {"/calls/call_123", std::nullopt},
        {"/calls/rtc_a.b", std::nullopt},
        {"///", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [location, id] : cases) EXPECT_EQ(realtimeCallID(location), id) << location.value_or("<none>");
}

// Returns the map by value: the `AnyValue` it is read from is a temporary that ends with this
// statement, so a reference into it would dangle.
AnyValue::Map record(std::initializer_list<std::pair<std::string, AnyValue>> members) { return *AnyValue::map(members).mapValue(); }

TEST(NativeVoiceConfiguration, DecodesTheRecordOverTheCatalogue)
{
    // Of the three tools, one is disabled by default, one is on and "personal_knowledge" has no
    // default at all. The last counts as enabled, which is why cases without tool settings expect
    // "get_weather" and "personal_knowledge". The two model keys hold different names so that a
    // case shows which of them was used.
    const auto catalog = record({{"model", "cat-model"},
                                 {"defaultVoiceModel", "cat-voice-model"},
                                 {"legacyModels", AnyValue::array({"old-model"})},
                                 {"defaults", AnyValue::map({{"search_documents", "disabled"}, {"get_weather", "on"}})},
                                 {"tools", AnyValue::array({AnyValue::map({{"name", "search_documents"}}),
                                                            AnyValue::map({{"name", "get_weather"}}),
                                                            AnyValue::map({{"name", "personal_knowledge"}})})},
                                 {"transcriptionModel", "tx-1"}});
    // `providers` is optional because a missing list and an empty one are separate inputs, though
    // both leave the model as it was.
    struct Case {
        const char* name;
        AnyValue::Map record;
        AnyValue::Map catalog;
        std::optional<std::vector<std::string>> providers;
        std::string model;
        std::string voice;
        std::string language;
        std::vector<std::string> tools;
    };
    // The model is settled in steps: a non-empty `voiceModel`, then `model`, then the catalogue's
    // default voice model, then the built-in one. A legacy name is replaced by the catalogue's
    // `model`, so "old-model" gives "cat-model" and not "cat-voice-model". A list with a single
    // provider can then switch the result to that provider's model. Voices match by exact letter
    // case, so "Coral" falls back to "marin". A tool setting that is not text, such as 3, does not
    // disable the tool.
    const std::vector<Case> cases{
        {"empty voiceModel falls to model", record({{"voiceModel", ""}, {"model", "own-model"}}), catalog, std::nullopt,
         "own-model", "marin", "nl", {"get_weather", "personal_knowledge"}},
        {"neither key: catalogue default voice model", record({}), catalog, std::nullopt, "cat-voice-model", "marin", "nl",
         {"get_weather", "personal_knowledge"}},
        {"empty catalogue", record({}), {}, std::nullopt, "gpt-realtime-2.1", "marin", "nl", {}},
        {"legacy model becomes the default model", record({{"voiceModel", "old-model"}}), catalog, std::nullopt, "cat-model",
         "marin", "nl", {"get_weather", "personal_knowledge"}},
        {"google only turns realtime into gemini", record({}), {}, std::vector<std::string>{"google"}, "gemini-live", "marin",
         "nl", {}},
        {"openai only turns gemini into the default", record({{"voiceModel", "gemini-live"}}), {},
         std::vector<std::string>{"openai"}, "gpt-realtime-2.1", "marin", "nl", {}},
        {"both providers change nothing", record({{"voiceModel", "gemini-live"}}), {},
         std::vector<std::string>{"google", "openai"}, "gemini-live", "marin", "nl", {}},
        {"empty providers change nothing", record({}), {}, std::vector<std::string>{}, "gpt-realtime-2.1", "marin", "nl", {}},
        {"voice in other letter case", record({{"voice", "Coral"}}), {}, std::nullopt, "gpt-realtime-2.1", "marin", "nl", {}},
        {"listed voice kept", record({{"voice", "cedar"}}), {}, std::nullopt, "gpt-realtime-2.1", "cedar", "nl", {}},
        {"gemini takes its language code", record({{"voiceModel", "gemini-live"}, {"geminiLanguageCode", "de"}, {"language", "nl"}}),
         {}, std::nullopt, "gemini-live", "marin", "de", {}},
        {"other models ignore it", record({{"geminiLanguageCode", "de"}, {"language", "fr"}}), {}, std::nullopt,
         "gpt-realtime-2.1", "marin", "fr", {}},
        {"record's setting wins over the default", record({{"toolSettings", AnyValue::map({{"search_documents", "on"}, {"get_weather", 3}})}}),
         catalog, std::nullopt, "cat-voice-model", "marin", "nl", {"search_documents", "get_weather", "personal_knowledge"}},
        {"record disables a tool", record({{"toolSettings", AnyValue::map({{"get_weather", "disabled"}})}}), catalog,
         std::nullopt, "cat-voice-model", "marin", "nl", {"personal_knowledge"}},
    };
    for (const auto& test : cases) {
        // The "nl" here is the fallback language, expected wherever the record names none that
        // applies.
        const NativeVoiceConfiguration configuration(test.record, "Be kind.", {"a.pdf"}, "nl", test.catalog, test.providers);
        EXPECT_EQ(configuration.model, test.model) << test.name;
        EXPECT_EQ(configuration.voice, test.voice) << test.name;
        EXPECT_EQ(configuration.language, test.language) << test.name;
        // Compared as a list, so the tools must also keep the catalogue's order.
        std::vector<std::string> tools;
        for (const auto& tool : configuration.tools) tools.push_back(*tool.at("name").stringValue());
        EXPECT_EQ(tools, test.tools) << test.name;
        EXPECT_EQ(configuration.prompt, "Be kind.");
        EXPECT_EQ(configuration.files, std::vector<std::string>{"a.pdf"});
    }
}

TEST(NativeVoiceConfiguration, SessionUpdateHasExactlyTheProtocolKeys)
{
    // Not const, because the tools are replaced further down to see the update change with them.
    NativeVoiceConfiguration configuration(record({{"voice", "sage"}}), "secret prompt", {}, "nl", {}, std::nullopt);
    auto update = AnyValue(configuration.sessionUpdate());
    EXPECT_EQ(*update["type"]->stringValue(), "session.update");
    const auto& session = *update["session"]->mapValue();
    std::vector<std::string> keys;
    for (const auto& [key, value] : session) keys.push_back(key);
    // The whole key list is compared, so an added key fails the test as surely as a missing one.
    // The expected names are in alphabetical order, the order in which the map must yield them.
    EXPECT_EQ(keys, (std::vector<std::string>{"audio", "model", "output_modalities", "tool_choice", "tools", "type"}));
    EXPECT_EQ(*session.at("tool_choice").stringValue(), "none");
    // Without tools the key is still sent, holding an empty array.
    EXPECT_EQ(session.at("tools"), AnyValue(AnyValue::Array{}));
    EXPECT_EQ(session.at("output_modalities"), AnyValue::array({"audio"}));
    const auto& audio = session.at("audio");
    EXPECT_EQ(*(*(*audio["output"])["voice"]).stringValue(), "sage");
    EXPECT_EQ(*(*(*audio["input"])["turn_detection"])["type"]->stringValue(), "semantic_vad");
    // The catalogue passed in is empty, so this is the transcription model used when none is
    // configured.
    EXPECT_EQ(*(*(*audio["input"])["transcription"])["model"]->stringValue(), "gpt-4o-transcribe");
    // The prompt goes to the backend with the secret request, never on the data channel.
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(update).jsonString().find("secret prompt"), std::string::npos);

    // The update is built from the fields as they stand at the call: one tool is enough to turn
    // `tool_choice` from "none" into "auto".
    configuration.tools = {record({{"name", "search_documents"}})};
    EXPECT_EQ(*AnyValue(configuration.sessionUpdate())["session"]->mapValue()->at("tool_choice").stringValue(), "auto");
}

TEST(NativeVoiceConfiguration, InstructionsNameTheLanguageInEnglish)
{
    // A default-made configuration has an empty prompt, so the text ends at the blank line that
    // would separate it from the prompt.
    NativeVoiceConfiguration configuration;
    configuration.language = "de";
    EXPECT_TRUE(configuration.instructions().starts_with("Conversation language: German. Assume the user speaks German"));
    EXPECT_TRUE(configuration.instructions().ends_with("\n\n"));
    // An unknown language code falls back to Dutch instead of showing the raw code to the model.
    configuration.language = "qq";
    EXPECT_TRUE(configuration.instructions().starts_with("Conversation language: Dutch."));
    configuration.prompt = "Hallo";
    EXPECT_TRUE(configuration.instructions().ends_with("\n\nHallo"));
}

TEST(LiveTranscriptTurns, AnswerClosesAfterOneAndAHalfSecondsOfQuiet)
{
    using namespace std::chrono_literals;
    // A fixed point on the clock; later moments are offsets from it, so the pauses below take no
    // real time.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    LiveTranscriptTurns turns;
    turns.appendUserText("Hoi ", std::nullopt, start);
    turns.appendAssistantText("Hallo!", std::nullopt, start + 1s);
    // Only 1400 ms after the answer's last text, so "nog " still joins the running user text.
    EXPECT_EQ(turns.appendUserText("nog ", std::nullopt, start + 1s + 1400ms), std::nullopt);
    // Exactly 1500 ms is enough. The quiet is counted from the last assistant text, at `start +
    // 1s`; the user text that came in between did not restart it.
    const auto taken = turns.appendUserText("iets", std::nullopt, start + 1s + 1500ms);
    ASSERT_TRUE(taken);
    // The two user pieces are joined as they came, "Hoi " and "nog ", and the outer blanks are
    // trimmed when the pair is made.
    EXPECT_EQ(*taken, (LiveTranscriptTurns::Pair{"Hoi nog", "Hallo!"}));
    // The text that closed the exchange starts the next one.
    EXPECT_EQ(turns.userText, "iets");

    // A user delta from before the answer started never closes it (unless the start is unknown).
    LiveTranscriptTurns timed;
    timed.appendAssistantText("Antwoord", 5000.0, start);
    // Three seconds of quiet would close the answer, but the delta starts at 4000 ms, before the
    // answer's 5000 ms. The next one, at 6000 ms, does close it.
    EXPECT_EQ(timed.appendUserText("eerder", 4000.0, start + 3s), std::nullopt);
    EXPECT_TRUE(timed.appendUserText("later", 6000.0, start + 3s));

    // Blank is any Unicode white space or line break, not only the ASCII ones.
    for (const std::string space : {"  \n", "\u00A0", "\u2028 ", "\u3000\t"}) {
        LiveTranscriptTurns blank;
        blank.userText = space;
        blank.assistantText = space;
        // Blank text on both sides makes no pair, yet the user text is cleared, so it cannot leak
        // into the next exchange.
        EXPECT_EQ(blank.takePending(), std::nullopt) << space;
        EXPECT_TRUE(blank.userText.empty());
        blank.assistantText = space;
        // Setting the time by hand makes the two seconds of quiet long enough, leaving the blank
        // answer as the only reason not to close.
        blank.lastOutputAt = start;
        EXPECT_EQ(blank.appendUserText("ja", std::nullopt, start + 2s), std::nullopt) << "a blank answer closes nothing";
    }
    // The same wide set of blanks is trimmed from the ends of real text: no-break space, paragraph
    // separator and ideographic space.
    LiveTranscriptTurns padded;
    padded.userText = "\u00A0Hoi\u2029";
    padded.assistantText = "\u3000Dag\u00A0";
    EXPECT_EQ(padded.takePending(), (std::optional<LiveTranscriptTurns::Pair>{{"Hoi", "Dag"}}));

    LiveTranscriptTurns counted;
    // Named strings, because `noteResponseEvent` takes a pointer to the type.
    const std::string created = "response.created", done = "response.done";
    for (int index = 0; index < 3; ++index) counted.noteResponseEvent(&created);
    // One "done" more than "created": the count stops at 0 where plain subtraction would give -1,
    // which would hide the next task begun.
    for (int index = 0; index < 4; ++index) counted.noteResponseEvent(&done);
    EXPECT_EQ(counted.pendingTasks, 0);
}

TEST(VoiceRecords, ContextFilesResolveToOneOwnCompletedRecord)
{
    // By default a record is finished ("afgerond"), so a case spells out only what makes it
    // differ.
    const auto file = [](const std::string& name, const std::string& owner, const char* status = "afgerond") {
        return AnyValue::map({{"file", name},
                              {"status", status},
                              {"_fl_meta_", AnyValue::map({{"createdBy", owner}, {"locale", "demoschool"}})}});
    };
    std::vector<std::pair<std::string, AnyValue>> records;
    std::vector<std::string> names;
    // 25 names, five beyond the limit, each with one usable record at first. The records added
    // after the loop then spoil or merely imitate some of them.
    for (int index = 0; index < 25; ++index) {
        names.push_back("f" + std::to_string(index));
        records.emplace_back("id" + std::to_string(index), file("f" + std::to_string(index), "me"));
    }
    records.emplace_back("twin", file("f3", "me"));
    records.emplace_back("other", file("f4", "someone"));
    records.emplace_back("busy", file("f5", "me", "verwerken"));
    // The space and the exclamation mark make this id unusable, but the record still counts as a
    // second match for f6, so neither id is returned.
    records.emplace_back("bad id!", file("f6", "me"));
    const auto ids = resolveContextFileIDs(names, "me", "demoschool", records);
    // f3 matches twice and f6 also under an unusable id: both left out. Another owner's or an
    // unfinished record is no match, so f4 and f5 keep their own. Only the first 20 names count.
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(std::ranges::count(ids, "id4"), 1);
    EXPECT_EQ(std::ranges::count(ids, "id5"), 1);
    EXPECT_EQ(std::ranges::count(ids, "id3"), 0);
    EXPECT_EQ(std::ranges::count(ids, "id6"), 0);
    // The limit falls between these two: f19 is the twentieth name, f20 the twenty-first.
    EXPECT_EQ(std::ranges::count(ids, "id19"), 1);
    EXPECT_EQ(std::ranges::count(ids, "id20"), 0);
    EXPECT_TRUE(resolveContextFileIDs(names, "", "demoschool", records).empty());
}

TEST(VoiceRecords, LiveProtocolReaders)
{
    const auto event = [](std::initializer_list<std::pair<std::string, AnyValue>> members) { return *AnyValue::map(members).mapValue(); };
    // The inner type is returned only when the outer type is "response.event" and `event` is a
    // map; a bare "response.done" is not unwrapped.
    EXPECT_EQ(wrappedEventType(event({{"type", "response.event"}, {"event", AnyValue::map({{"type", "response.done"}})}})), "response.done");
    EXPECT_EQ(wrappedEventType(event({{"type", "response.done"}})), std::nullopt);
    EXPECT_EQ(wrappedEventType(event({{"type", "response.event"}, {"event", "x"}})), std::nullopt);
    const auto wrapped = [&](AnyValue item) {
        return event({{"type", "response.event"}, {"event", AnyValue::map({{"type", "response.output_item.done"}, {"item", item}})}});
    };
    // The wrapper and the inner event type are the same in both cases, so the item's own type
    // decides.
    EXPECT_TRUE(functionCallItem(wrapped(AnyValue::map({{"type", "function_call"}}))));
    EXPECT_FALSE(functionCallItem(wrapped(AnyValue::map({{"type", "message"}}))));
    // A whole number is accepted and widened to a double; digits held as text are not converted.
    EXPECT_EQ(startMilliseconds(event({{"start_ms", 1250}})), 1250.0);
    EXPECT_EQ(startMilliseconds(event({{"start_ms", "1250"}})), std::nullopt);
    // A part gives its `transcript`, or else its `text`. In the last part the transcript is a
    // number, so "c" is used; the third has neither and is skipped, leaving three texts from four
    // parts.
    const std::vector<AnyValue::Map> parts{event({{"transcript", "a"}}), event({{"text", "b"}}), event({{"type", "audio"}}),
                                           event({{"transcript", 3}, {"text", "c"}})};
    EXPECT_EQ(contentTexts(parts), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(contentParts({AnyValue::map({{"type", "message"}})}).empty());
}

TEST(VoiceRecords, UsageRetryPausesDoubleUpToFiveMinutes)
{
    std::vector<long> pauses;
    // Passes count from 0, so the first pause is 5 seconds. Pass 6 would double to 320 and is held
    // at 300, as are the later ones.
    for (int pass = 0; pass < 9; ++pass) pauses.push_back(static_cast<long>(usageRetryPause(pass).count()));
    EXPECT_EQ(pauses, (std::vector<long>{5, 10, 20, 40, 80, 160, 300, 300, 300}));
}

TEST(LiveVoicePanelRules, StatusToolAndMeter)
{
    struct Status {
        bool connecting, connected, speaking, muted, processing;
        const char* key;
    };
    // Several flags are set together to fix their order: speaking wins over muted, and muted over
    // processing. The last case shows that speaking counts for nothing without a connection.
    for (const auto& [connecting, connected, speaking, muted, processing, key] : std::vector<Status>{
             {true, false, false, false, false, "FEATURES.TRANSCRIPTIE.CONNECTING"},
             {false, true, true, true, false, "FEATURES.TRANSCRIPTIE.AI_SPEAKING"},
             {false, true, false, true, true, "NATIVE.VOICE.MUTED"},
             {false, true, false, false, true, "NATIVE.VOICE.THINKING"},
             {false, true, false, false, false, "FEATURES.TRANSCRIPTIE.ACTIVE_RECORDING"},
             {false, false, true, false, false, "FEATURES.TRANSCRIPTIE.CLICK_TO_START"}})
        EXPECT_EQ(LiveVoicePanelState::statusKeyOf(connecting, connected, speaking, muted, processing), key);
    EXPECT_EQ(LiveVoicePanelState::toolKey("get_weather"), "CHAT.TRACKED_CHANGES.TOOL_GET_WEATHER");
    // The tool name is matched by exact letter case; other names share one general text.
    EXPECT_EQ(LiveVoicePanelState::toolKey("Get_Weather"), "PENDING_MESSAGE.USING_TOOLS");
    EXPECT_EQ(LiveVoicePanelState::toolKey("search_documents"), "PENDING_MESSAGE.USING_TOOLS");
    EXPECT_EQ(LiveVoicePanelState::meterPercent(0, false), "0%");
    EXPECT_EQ(LiveVoicePanelState::meterPercent(0.25, false), "50%");
    // The values follow a square root, which lifts quiet sound: 0.25 gives 0.5, so 50%. For 0.5
    // the root is about 0.707, and the fraction of a percent is dropped rather than rounded up to
    // 71. A level of 4 would give 200% and is capped at 100%.
    EXPECT_EQ(LiveVoicePanelState::meterPercent(0.5, false), "70%");
    EXPECT_EQ(LiveVoicePanelState::meterPercent(4, false), "100%");
    // With the second argument true there is no percentage at all, which differs from "0%".
    EXPECT_EQ(LiveVoicePanelState::meterPercent(0.5, true), std::nullopt);
    EXPECT_EQ(LiveVoicePanelState::meterFractionOf(0.25, false), 0.5);
}

} // namespace
} // namespace Korvane
