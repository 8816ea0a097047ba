/*
 * Exercises the survey engine in layers: first the JSON request built from a definition and
 * answers, then the decoding of a script's JSON answer, then whole evaluations. Evaluations run
 * first against a small scripted runtime that can loop, throw or flood, and then against the
 * bundled runtime. The bundled-runtime tests share one engine through a fixture and are skipped
 * when its script is not found; the last one compares results with survey-core run under Node.
 * Failures are told apart throughout: a FileFailure such as tooLarge or unavailable, or a JSON
 * error that carries no FileFailure.
 */
#include "Korvane/Forms/NativeSurveyEngine.h"

#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "DesktopCore/JSONValue.h"

#include "Korvane/KorvaneTests.h"
#include "support/JSONParsing.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;
using TestSupport::parsedAnyValue;
using TestSupport::parsedJSON;
using Map = AnyValue::Map;

// The text must hold a JSON object, because the result is dereferenced unchecked. The map is
// returned by value, so it outlives the parsed temporary.
Map map(std::string_view json)
{
    return *parsedAnyValue(json).mapValue();
}

// Builds a request with one available file, "a.pdf", and parses it back so that tests can compare
// keys as JSON values. A failed build is recorded as a test failure and parsing goes on with an
// empty object.
JSONValue request(const Map& definition, const Map& answers = {}, std::optional<std::string> language = "nl")
{
    auto text = NativeSurveyEngine::requestJSON(definition, answers, {"a.pdf"}, language, {}, {});
    EXPECT_TRUE(text.has_value());
    return parsedJSON(text.value_or("{}"));
}

// Covers three definitions: an empty one, which must still give all eight keys; one with mistyped
// values, which must fall back to the same defaults; and a well-formed one, whose values must come
// through.
TEST(SurveyEngineRequest, CarriesItsEightKeys)
{
    const auto bare = request({});
    std::set<std::string> keys;
    for (const auto& [key, value] : *bare.objectValue())
        keys.insert(key);
    // Comparing whole sets catches an extra key as well as a missing one, so adding a key to the
    // request means changing this list too.
    EXPECT_EQ(keys, (std::set<std::string>{"surveyJson", "availableFiles", "schoolChoices", "knownSchoolChoiceValues", "fields",
                                           "data", "mode", "language"}));
    EXPECT_EQ(*bare["surveyJson"], JSONValue(JSONValue::Object{}));
    EXPECT_EQ(*bare["fields"], JSONValue(JSONValue::Array{}));
    EXPECT_EQ(*bare["mode"], JSONValue("template"));
    EXPECT_EQ(*bare["availableFiles"], JSONValue::array({"a.pdf"}));

    // A mode that is no string falls back to "template" and a surveyJson that is no object becomes
    // an empty one. One entry that is no object, the 2, empties the whole fields list, including
    // the good {"name":"a"}.
    const auto numbered = request(map(R"({"nativeSurveyMode":3,"surveyJson":[1],"fields":[{"name":"a"},2]})"));
    EXPECT_EQ(*numbered["mode"], JSONValue("template"));
    EXPECT_EQ(*numbered["surveyJson"], JSONValue(JSONValue::Object{}));
    EXPECT_EQ(*numbered["fields"], JSONValue(JSONValue::Array{}));

    const auto quiz = request(map(R"({"nativeSurveyMode":"quiz","surveyJson":{"pages":[]},"fields":[{"name":"a"}],"id":"x"})"),
                              map(R"({"q":1})"), "en-GB");
    // The mode and the full language tag "en-GB" are passed on unshortened, although languageCode
    // would reduce that tag to "en".
    EXPECT_EQ(*quiz["mode"], JSONValue("quiz"));
    EXPECT_EQ(*quiz["language"], JSONValue("en-GB"));
    EXPECT_EQ(*quiz["data"], parsedJSON(R"({"q":1})"));
    // The lookup gives a null pointer for an absent key: the definition's own "id" is not
    // forwarded.
    EXPECT_EQ(quiz["id"], nullptr);
}

// Covers the reduction of a locale to its leading language letters, with "nl" for input that has
// none, and then the two ways in which building a request can fail.
TEST(SurveyEngineRequest, LanguageAndSizeLimit)
{
    EXPECT_EQ(NativeSurveyEngine::languageCode("en-GB"), "en");
    // The code ends at the first character that is no part of it, so the underscore cuts here as
    // the hyphen does in "en-GB".
    EXPECT_EQ(NativeSurveyEngine::languageCode("pt_BR.UTF-8"), "pt");
    EXPECT_EQ(NativeSurveyEngine::languageCode(""), "nl");
    EXPECT_EQ(NativeSurveyEngine::languageCode("12"), "nl");
    EXPECT_EQ(*request({}, {}, std::nullopt)["language"], JSONValue("nl"));

    // Exactly the limit passes; one byte more is too large.
    const auto size = [](std::size_t padding) {
        return NativeSurveyEngine::requestJSON({}, Map{{"p", AnyValue(std::string(padding, 'x'))}}, {}, "nl", {}, {});
    };
    // The size with an empty string is the cost of everything around the padding. An 'x' needs no
    // JSON escape, so each one adds exactly one byte, and limit minus base lands on the limit
    // itself.
    const std::size_t base = size(0)->size();
    const std::size_t padding = NativeSurveyEngine::requestLimit - base;
    // An assertion rather than an expectation: the one-byte-over check below means something only
    // if this size is exact.
    ASSERT_EQ(size(padding)->size(), NativeSurveyEngine::requestLimit);
    EXPECT_EQ(size(padding + 1).error(), FileFailure::tooLarge);
    // A value JSON cannot hold: the writer's own error.
    const auto unwritable = NativeSurveyEngine::requestJSON({}, Map{{"n", AnyValue(std::nan(""))}}, {}, "nl", {}, {});
    // NaN has no JSON form. The error has an empty failure, which is how callers can tell it from
    // tooLarge.
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_FALSE(unwritable.error().failure.has_value());
}

// Each case is a complete answer with "supported" true and a predicate over the decoded result. A
// mistyped optional key must not make decoding fail: it takes its default, and a list with a
// single wrong element counts as mistyped as a whole, so ["a",3] gives no file names rather than
// one.
TEST(SurveyEngineAnswer, MistypedKeysTakeTheirDefaults)
{
    // The definition is passed beside the answer because the result's definition is built from it.
    // The last case sends a different surveyJson and an empty fields list, and expects this
    // definition's own back, without the nativeSurveyMode key.
    const Map definition = map(R"({"surveyJson":{"pages":[]},"fields":[{"name":"outside"}],"nativeSurveyMode":"quiz"})");
    struct Case {
        std::string_view answer;
        std::function<bool(const NativeSurveyResult&)> holds;
    };
    const Case cases[] = {
        {R"({"supported":true})", [](const auto& r) { return !r.valid && r.fields.empty() && r.prompt.empty() && r.values.empty(); }},
        {R"({"supported":true,"valid":1})", [](const auto& r) { return r.valid; }},
        {R"({"supported":true,"valid":"true"})", [](const auto& r) { return !r.valid; }},
        {R"({"supported":true,"fileNames":[3]})", [](const auto& r) { return r.fileNames.empty(); }},
        {R"({"supported":true,"fileNames":["a",3]})", [](const auto& r) { return r.fileNames.empty(); }},
        {R"({"supported":true,"fileNames":["a","b"]})", [](const auto& r) { return r.fileNames.size() == 2; }},
        {R"({"supported":true,"fields":[{"name":"a"},"b"]})", [](const auto& r) { return r.fields.empty(); }},
        {R"({"supported":true,"fields":[{"name":"a"},{"name":"b","type":"date"}]})",
         [](const auto& r) { return r.fields.size() == 2 && r.fields[1].type == "date"; }},
        {R"({"supported":true,"data":[1],"submissionData":"x"})", [](const auto& r) { return r.values.empty() && r.submission.empty(); }},
        {R"({"supported":true,"data":{"a":1},"submissionData":{"a":2},"prompt":"p"})",
         [](const auto& r) { return r.values.at("a") == AnyValue(1) && r.submission.at("a") == AnyValue(2) && r.prompt == "p"; }},
        {R"({"supported":true,"surveyJson":{"x":1},"fields":[]})", [](const auto& r) {
             // Map equality covers absence too: a nativeSurveyMode left in the result would make
             // this fail.
             return r.definition == map(R"({"surveyJson":{"pages":[]},"fields":[{"name":"outside"}]})");
         }},
    };
    for (const auto& c : cases) {
        auto result = NativeSurveyEngine::decodeAnswer(c.answer, definition);
        // Stops before the dereference below, and prints the answer text to show which case
        // failed.
        ASSERT_TRUE(result.has_value()) << c.answer;
        EXPECT_TRUE(c.holds(*result)) << c.answer;
    }
    // 1 is true here as it is for "valid".
    EXPECT_TRUE(NativeSurveyEngine::decodeAnswer(R"({"supported":1})", definition).has_value());
    // Unlike the other keys, "supported" has no harmless default: the text "true", a zero, a
    // missing key and an array around a good answer are all refused.
    for (std::string_view refused : {R"({"supported":"true"})", R"({"supported":0})", R"({})", R"([{"supported":true}])"})
        EXPECT_EQ(NativeSurveyEngine::decodeAnswer(refused, definition).error(), FileFailure::unavailable) << refused;
    // No JSON at all: the JSON reader's own error, not a refusal of the engine's.
    for (std::string_view unreadable : {"not json", ""}) {
        const auto failed = NativeSurveyEngine::decodeAnswer(unreadable, definition);
        ASSERT_FALSE(failed.has_value()) << unreadable;
        // An empty failure with a description that is not empty marks the reader's error. The
        // empty string counts as unreadable as well, not as an empty answer.
        EXPECT_FALSE(failed.error().failure.has_value()) << unreadable;
        EXPECT_FALSE(failed.error().description.empty()) << unreadable;
    }

    // Fields nested past the limit are refused rather than walked.
    std::string deep = R"({"name":"leaf"})";
    // Each round wraps the previous field as the single child of a new object field, so the leaf
    // ends up under 20 parents. The answer is otherwise well formed, so depth is the one reason
    // left to refuse it.
    for (int level = 0; level < 20; ++level)
        deep = R"({"name":"n","type":"object","fields":[)" + deep + "]}";
    EXPECT_EQ(NativeSurveyEngine::decodeAnswer(R"({"supported":true,"fields":[)" + deep + "]}", definition).error(),
              FileFailure::unavailable);
}

// A stand-in script that answers from its request, loops, throws or floods on demand.
constexpr std::string_view scriptedRuntime = R"(
var state = { calls: 0, fired: false };
var NativeSurvey = { evaluate: function (text) {
  var request = JSON.parse(text);
  state.calls++;
  if (request.data.loop) { while (true) {} }
  if (request.data.boom) { throw new Error("boom"); }
  if (request.data.flood) { var s = "x"; while (s.length < 5000000) s += s; return s; }
  if (request.data.timer) { setTimeout(function () { state.fired = true; }, 0); }
  return JSON.stringify({ supported: true, valid: true, prompt: String(state.fired) + ":" + state.calls,
                          fields: [{ name: "a" }], data: request.data, submissionData: { mode: request.mode } });
} };
)";

// The script counts its calls in a global, which makes a restart visible: "false:1" means a new
// script state, and a higher number means the old one was kept. The order of the calls below
// therefore matters, and a call added between them shifts the expected counts.
TEST(SurveyEngine, RunawayScriptsAreInterruptedAndTheNextCallSucceeds)
{
    KorvaneTests::coreApplication();
    auto engine = NativeSurveyEngine::fromSource(std::string(scriptedRuntime));
    ASSERT_TRUE(engine.has_value());
    auto evaluate = [&](std::string_view answers) {
        // The mode is fixed to "n8n", so the script's echo of it shows that the definition reaches
        // the script. The answers choose the behaviour: a key such as "loop" or "boom" switches on
        // that branch.
        return (*engine)->evaluate(map(R"({"nativeSurveyMode":"n8n"})"), map(answers), {}, "nl", {}, {});
    };
    auto first = evaluate(R"({"timer":true})");
    ASSERT_TRUE(first.has_value());
    // The prompt is composed in the same call that sets the timer, so "false" here says little by
    // itself. The later "false:3" reads the flag after an earlier call had set a timer in the same
    // state.
    EXPECT_EQ(first->prompt, "false:1");
    EXPECT_EQ(first->submission.at("mode"), AnyValue("n8n"));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(evaluate(R"({"loop":true})").error(), FileFailure::unavailable);
    // The runtime's budget is 2 s of real time, so this allows half a second for the interruption
    // and for starting again. Without an interruption the call would not return at all.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    // A fresh engine: the script's state starts again, and timers still never fired.
    auto after = evaluate(R"({"timer":true})");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->prompt, "false:1");

    EXPECT_EQ(evaluate(R"({"boom":true})").error(), FileFailure::unavailable);
    // An exception is no runaway: the script keeps its state and counts on.
    auto afterException = evaluate("{}");
    ASSERT_TRUE(afterException.has_value());
    // The script counts before it throws: the timer call was 1, the throwing call 2, and this one
    // is 3. A restart after the exception would give "false:1".
    EXPECT_EQ(afterException->prompt, "false:3");
    // Doubling "x" until it reaches 5,000,000 characters stops at 8,388,608, and that string is
    // returned as the answer. The call after it must work again; whether the script state was kept
    // is left open, since the count is not compared.
    EXPECT_EQ(evaluate(R"({"flood":true})").error(), FileFailure::unavailable);
    EXPECT_TRUE(evaluate("{}").has_value());
}

// A script is checked when the engine is made, not at its first evaluation. The three sources fail
// in different ways: one does not parse, one runs but defines no NativeSurvey, and one throws
// while loading.
TEST(SurveyEngine, BrokenScriptsAreUnavailable)
{
    KorvaneTests::coreApplication();
    for (std::string_view source : {"this is not javascript", "var Other = {};", "throw new Error('x');"})
        EXPECT_EQ(NativeSurveyEngine::fromSource(std::string(source)).error(), FileFailure::unavailable) << source;
    EXPECT_EQ(NativeSurveyEngine::create(std::filesystem::path("/nonexistent/NativeSurveyRuntime.js")).error(),
              FileFailure::unavailable);
}

// Base for the tests that need the bundled script. A skip or a failed assertion in SetUp keeps the
// test body from running, so the bodies use the engine pointer without a null check.
class SurveyRuntime : public testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        if (!NativeSurveyEngine::findScript())
            GTEST_SKIP() << "the survey runtime was not built (no Node.js)";
        // Made once, at the first test that gets this far, and reused by the later ones in the
        // same process. Tests must therefore not rely on a cold engine or on a particular script
        // state.
        static auto shared = NativeSurveyEngine::create();
        ASSERT_TRUE(shared.has_value());
        engine = shared->get();
    }
    // Borrowed from the static in SetUp, which outlives every fixture object; it must not be
    // deleted here.
    NativeSurveyEngine* engine = nullptr;
};

// Evaluates one form twice, unanswered and answered, to cover both the mapping of question types
// to field types and the way a typed choice travels out and back.
TEST_F(SurveyRuntime, MapsQuestionsToTypedFields)
{
    const Map definition = map(R"({"nativeSurveyMode":"quiz","surveyJson":{"pages":[{"elements":[
        {"type":"radiogroup","name":"sum","title":"Twee plus twee?","choices":[3,4,5],"isRequired":true,"correctAnswer":4},
        {"type":"text","name":"day","inputType":"date"},
        {"type":"signaturepad","name":"sign"},
        {"type":"slider","name":"pct","min":0,"max":10},
        {"type":"html","name":"note","html":"<p>Lees <b>goed</b></p>"}]}]}})");
    auto empty = engine->evaluate(definition, {}, {}, "nl", {}, {});
    ASSERT_TRUE(empty.has_value());
    // The required question has no answer, so the form is not valid, yet its field carries no
    // error text. A caller has to read valid, since empty errors do not mean that the form is
    // complete.
    EXPECT_FALSE(empty->valid);
    ASSERT_EQ(empty->fields.size(), 5u);
    EXPECT_EQ(empty->fields[0].type, "dropdown");
    // Index 1 is the number 4 of the choices 3, 4 and 5. A number is offered as prefixed text so
    // that it differs from a text choice "4", while its label stays the plain "4".
    EXPECT_EQ(empty->fields[0].choices.at(1), "__native_typed_choice__:4");
    EXPECT_EQ(empty->fields[0].labelOf("__native_typed_choice__:4"), "4");
    EXPECT_TRUE(empty->fields[0].errors.empty());
    EXPECT_EQ(empty->fields[1].type, "date");
    EXPECT_EQ(empty->fields[2].type, "signature");
    EXPECT_EQ(empty->fields[3].type, "slider");
    EXPECT_EQ(empty->fields[3].maximum, 10);
    EXPECT_EQ(empty->fields[4].type, "information");
    // The markup is dropped and the text joined: the paragraph with a bold word becomes "Lees
    // goed".
    EXPECT_EQ(empty->fields[4].displayText, "Lees goed");

    auto answered = engine->evaluate(definition, map(R"({"sum":"__native_typed_choice__:4","day":"2025-05-01"})"), {}, "nl", {}, {});
    ASSERT_TRUE(answered.has_value());
    EXPECT_TRUE(answered->valid);
    // The values keep the prefixed form in which the answer was given, so they can be matched
    // against the field's choices again.
    EXPECT_EQ(answered->values.at("sum"), AnyValue("__native_typed_choice__:4"));
    // What is submitted carries the choice as the number it is.
    EXPECT_EQ(answered->submission.at("sum"), AnyValue(4));
    EXPECT_EQ(answered->submission.at("day"), AnyValue("2025-05-01"));
}

TEST_F(SurveyRuntime, AFieldTheFormAsksForIsShownOnceAndOnlyTheOthersAreAdded)
{
    // A template lists every field it fills: here one its form asks (shown or hidden), one beside it.
    const Map definition = map(R"({"surveyJson":{"pages":[{"elements":[
        {"type":"text","name":"naam","title":"Naam"},
        {"type":"text","name":"later","title":"Later","visibleIf":"{naam} = 'x'"}]}]},
        "fields":[{"name":"naam","title":"Naam","type":"text"},{"name":"later","title":"Later","type":"text"},
                  {"name":"extra","title":"Extra","type":"text","required":true}]})");
    auto result = engine->evaluate(definition, map(R"({"extra":"ja"})"), {}, "nl", {}, {});
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> names;
    for (const auto& field : result->fields) names.push_back(field.name);
    // "naam" has no answer, so the condition of "later" fails and the question is hidden. It is
    // also in the fields list, but the form already asks it, so it is not added from there. Only
    // "extra" is unknown to the form, and it follows the form's own questions.
    EXPECT_EQ(names, (std::vector<std::string>{"naam", "extra"})) << "a hidden question is not shown beside the form either";
    EXPECT_EQ(result->submission.at("extra"), AnyValue("ja"));
}

// Uses the shared engine for two languages in a row, so the second call must not keep the language
// of the first. It then checks that an oversized request reaches the user as the too-large
// message.
TEST_F(SurveyRuntime, ErrorsInTheLanguageAndTooLargeRequests)
{
    const Map definition = map(R"({"surveyJson":{"elements":[{"type":"text","name":"mail","validators":[{"type":"email"}]}]}})");
    auto dutch = engine->evaluate(definition, map(R"({"mail":"zz"})"), {}, "nl", {}, {});
    auto english = engine->evaluate(definition, map(R"({"mail":"zz"})"), {}, "en", {}, {});
    ASSERT_TRUE(dutch && english);
    ASSERT_EQ(dutch->fields.at(0).errors.size(), 1u);
    // The test compares the two texts with each other rather than with fixed wording, so it
    // survives a change in the library's translations.
    EXPECT_NE(dutch->fields[0].errors[0], english->fields.at(0).errors.at(0));
    EXPECT_FALSE(dutch->valid);

    // The blob alone is as long as the limit, so the keys and quotes around it take the request
    // over.
    const Map huge{{"blob", AnyValue(std::string(NativeSurveyEngine::requestLimit, 'x'))}};
    auto refused = engine->evaluate(definition, huge, {}, "nl", {}, {});
    EXPECT_EQ(refused.error(), FileFailure::tooLarge);
    EXPECT_EQ(userMessage(refused.error()), chatText("FILE.TOO_LARGE"));
}

// A long form answered in full: its first evaluation builds the model and sets every answer, which
// must fit the budgets from a cold engine, as must the next change.
TEST_F(SurveyRuntime, ALongAnsweredFormEvaluatesFromItsFirstCall)
{
#ifdef __SANITIZE_ADDRESS__
    // The budget is the runtime's own, in real time; the sanitizer's allocator, which the script engine's
    // allocations go through too, makes this long first evaluation run past it under a loaded run.
    GTEST_SKIP() << "the runtime's 2 s budget is real time, which the sanitizer build does not keep";
#endif
    std::string elements;
    Map answers;
    // Builds 100 groups of three: a required number, a choice shown when that number is above 2,
    // and a comment. The numbers and comments are answered, 200 in all, and the choices are left
    // open. With i % 7, q0 is 0 and hides q1, while q3 is 3 and shows q4.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "q" + std::to_string(i);
        elements += i ? "," : "";
        if (i % 3 == 0) {
            elements += R"({"type":"text","name":")" + name + R"(","inputType":"number","isRequired":true})";
            answers[name] = AnyValue(i % 7);
        } else if (i % 3 == 1) {
            elements += R"({"type":"radiogroup","name":")" + name + R"(","choices":["a","b"],"visibleIf":"{q)" + std::to_string(i - 1) + R"(} > 2"})";
        } else {
            elements += R"({"type":"comment","name":")" + name + R"("})";
            answers[name] = AnyValue("Een antwoord");
        }
    }
    const Map definition{{"surveyJson", parsedAnyValue(R"({"pages":[{"elements":[)" + elements + "]}]}")}};
    // An engine of its own, because the shared one may already have been warmed by other tests.
    auto cold = NativeSurveyEngine::create();
    ASSERT_TRUE(cold.has_value());
    auto first = (*cold)->evaluate(definition, answers, {}, "nl", {}, {});
    ASSERT_TRUE(first.has_value());
    // Visible choices without an answer do not spoil validity, since they are not required. A
    // required number answered with 0, such as q0, must count as answered.
    EXPECT_TRUE(first->valid);
    EXPECT_EQ(first->submission.size(), answers.size());
    // Raising q0 from 0 to 5 meets the condition of q1, so the second evaluation changes
    // visibility as well as a value.
    answers["q0"] = AnyValue(5);
    auto next = (*cold)->evaluate(definition, answers, {}, "nl", {}, {});
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->submission.at("q0"), AnyValue(5));
}

// Quizzes the save check accepts run in the bundled runtime as written: every question shows
// under its own name, in order, with every choice; a number keeps its type apart from its text.
TEST_F(SurveyRuntime, EveryQuizTheSaveCheckAcceptsRunsWithItsNamesAndChoices)
{
    const char* quizzes[] = {
        R"({"pages":[{"elements":[{"type":"radiogroup","name":"kleur","title":{"nl":"Kleur?","default":"Kleur?","en":"Colour?"},
            "choices":[{"value":"rood","text":{"nl":"Rood","default":"Rood"}},{"value":"blauw","text":"Blauw"}]}]},
            {"elements":[{"type":"checkbox","name":"getallen","title":"Getallen","choices":[1,2,3]},
            {"type":"boolean","name":"zout","title":"Zout?"}]}]})",
        R"({"pages":[{"elements":[{"type":"dropdown","name":"een","title":"Een","choices":[1,"1"]},
            {"type":"rating","name":"cijfer","title":"Cijfer"},{"type":"comment","name":"uitleg","title":"Uitleg"},
            {"type":"text","name":"naam","title":"Naam"}]}]})",
        R"({"pages":[{"elements":[{"type":"radiogroup","name":"spaties","title":"  Met spaties  ","choices":[" a ",2.5,"b"]}]}]})",
    };
    for (const char* quiz : quizzes) {
        const Map schema = map(quiz);
        // Ties the two sides together: a quiz the schema check refuses would prove nothing about
        // the runtime, so the test stops there.
        ASSERT_TRUE(isValidSurveySchema(schema)) << quiz;
        auto result = engine->evaluate(Map{{"nativeSurveyMode", AnyValue("quiz")}, {"surveyJson", AnyValue(schema)}}, {}, {}, "nl", {}, {});
        ASSERT_TRUE(result.has_value()) << quiz;
        // Counts through the fields across all pages, because the result is one flat list while
        // the schema nests questions in pages.
        std::size_t at = 0;
        for (const auto& page : *schema.at("pages").arrayValue()) {
            for (const auto& question : *page["elements"]->arrayValue()) {
                ASSERT_LT(at, result->fields.size()) << quiz;
                const auto& field = result->fields[at++];
                EXPECT_EQ(field.name, *question["name"]->stringValue());
                const auto* choices = question["choices"];
                // Questions such as the boolean, rating and comment list no choices of their own,
                // so just their name and position are compared.
                if (!choices) continue;
                ASSERT_EQ(field.choices.size(), choices->arrayValue()->size()) << field.name;
                std::set<std::string> distinct(field.choices.begin(), field.choices.end());
                // The choices 1 and "1" are the case in point: without the prefix on the number
                // both would read "1", and the set would hold one entry instead of two.
                EXPECT_EQ(distinct.size(), field.choices.size()) << field.name << ": choices run together";
                for (std::size_t i = 0; i < field.choices.size(); ++i) {
                    const auto value = choiceValue((*choices->arrayValue())[i]);
                    // Text must come back unchanged, spaces included, as with " a ". A value that
                    // is no text, such as 2.5, must carry the prefix.
                    if (const auto* text = value.stringValue())
                        EXPECT_EQ(field.choices[i], *text) << field.name;
                    else
                        EXPECT_TRUE(field.choices[i].starts_with("__native_typed_choice__:")) << field.name << " " << field.choices[i];
                }
            }
        }
        // Catches fields the runtime adds beyond the quiz's questions; the assertion inside the
        // loop catches too few.
        EXPECT_EQ(at, result->fields.size()) << quiz;
    }
}

// For a corpus of definitions, the engine's visible fields, validity and submitted values equal
// survey-core's own run under Node.
TEST_F(SurveyRuntime, AgreesWithSurveyCoreUnderNode)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "no Node.js";
    QProcess reference;
    // Setting a process environment replaces the inherited one entirely, so it starts from the
    // system's and adds NODE_PATH, through which the reference script can find its modules.
    reference.setProcessEnvironment([] {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NODE_PATH"), QStringLiteral(KORVANE_SURVEY_NODE_MODULES));
        return environment;
    }());
    reference.start(node, {QStringLiteral(KORVANE_SURVEY_REFERENCE), QStringLiteral(KORVANE_SURVEY_CORPUS)});
    // Waits up to 60 seconds. It also fails when the process could not start, so the exit code and
    // the output below belong to a finished run.
    ASSERT_TRUE(reference.waitForFinished(60000));
    ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();
    const JSONValue expected = parsedJSON(reference.readAllStandardOutput().toStdString());

    std::ifstream file(KORVANE_SURVEY_CORPUS);
    const JSONValue corpus = parsedJSON(std::string(std::istreambuf_iterator<char>(file), {}));
    // The reference prints one result per corpus entry, in the same order, and the two are paired
    // by index. Equal sizes keep that index in range for both.
    ASSERT_EQ(corpus.arrayValue()->size(), expected.arrayValue()->size());
    for (std::size_t i = 0; i < corpus.arrayValue()->size(); ++i) {
        const auto& entry = (*corpus.arrayValue())[i];
        const auto& want = (*expected.arrayValue())[i];
        const Map definition{{"surveyJson", (*entry["surveyJson"]).anyValue()}};
        auto result = engine->evaluate(definition, *(*entry["data"]).anyValue().mapValue(), {}, "en", {}, {});
        ASSERT_TRUE(result.has_value()) << i;
        JSONValue::Array names;
        for (const auto& field : result->fields)
            names.emplace_back(field.name);
        // Compared as arrays, so the order of the visible fields counts as well as their names.
        EXPECT_EQ(JSONValue(names), *want["names"]) << i;
        EXPECT_EQ(result->valid, want["valid"]->boolValue().value()) << i;
        // The submission is compared with the reference's data, while the loop below looks at
        // values: an answer to a hidden question may be missing from the first but not from the
        // second.
        EXPECT_EQ(JSONValue::fromAny(AnyValue(result->submission)), *want["data"]) << i;
        // The form's answers hold every given answer, hidden ones included.
        for (const auto& [key, value] : *(*entry["data"]).objectValue())
            EXPECT_TRUE(result->values.contains(key)) << i << " " << key;
    }
}

} // namespace
} // namespace Korvane
