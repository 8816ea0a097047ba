// The intake of an automation-service workflow: when a start is allowed, how picked files become
// ids, which start replies are taken, and the model's describe, debounced evaluation and start
// against a stand-in survey script and a recorded backend.

#include "Korvane/WorkflowRuns/N8nIntakeModel.h"

#include "DesktopCore/JSONValue.h"

#include "Korvane/KorvaneTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <variant>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// The parse result is dereferenced unchecked, so the text must be well-formed JSON. Unlike an
// object-only helper it accepts a list at the top, which the reply tests use.
AnyValue json(std::string_view text) { return DesktopCore::JSONValue::parse(text)->anyValue(); }

NativeAttachment attachment(std::string id, std::string name)
{
    NativeAttachment a;
    a.fileId = std::move(id);
    a.fileName = std::move(name);
    return a;
}

// The result has no fields and no answers, which is enough for canStart: it looks at validity and
// at the file names the form refers to.
NativeSurveyResult survey(bool valid, std::vector<std::string> fileNames = {})
{
    NativeSurveyResult result;
    result.valid = valid;
    result.fileNames = std::move(fileNames);
    return result;
}

// A valid evaluation whose file field "verslag" holds `count` files.
NativeSurveyResult filesIn(std::size_t count)
{
    // The entries are called deel0.pdf, deel1.pdf and so on, but fileNames stays empty. canStart
    // therefore has no attachment to look for, and the cases that use this test the number of
    // files alone.
    auto result = survey(true);
    NativeTemplateField field;
    field.name = "verslag";
    field.title = "Verslag";
    field.type = "file";
    result.fields = {field};
    AnyValue::Array entries;
    for (std::size_t n = 0; n < count; ++n) entries.push_back(AnyValue::map({{"name", AnyValue("deel" + std::to_string(n) + ".pdf")}}));
    result.submission = {{"verslag", AnyValue(std::move(entries))}};
    return result;
}

// Every condition has to hold at the same time, so each row departs from the valid form in one
// respect. The check is static and takes its whole state as arguments, which is why no model or
// engine is needed.
TEST(IntakeStart, StartsOnlyWithAValidCurrentEvaluationAndEveryNamedFileAttached)
{
    using Files = N8nIntakeModel::Files;
    const Files none;
    // The first list holds the selected attachments and the second one flag per upload, true once
    // the upload has its attachment. The two booleans used in the cases below stand for photos in
    // preparation and files being imported.
    const Files report{{attachment("f1", "verslag.pdf")}, {true}};
    struct Case {
        const char* what;
        std::optional<NativeSurveyResult> survey;
        bool loading = false, starting = false, evaluated = true;
        Files files;
        bool starts;
    };
    // The files named by the form must be among the selected ones, but not the other way round: an
    // extra selected file does not block the start. Six files in one field pass here, as that
    // limit is enforced by withFileIds when the ids are made.
    const std::vector<Case> cases{
        {"a valid form", survey(true), false, false, true, none, true},
        {"no evaluation yet", std::nullopt, false, false, true, none, false},
        {"answers that do not satisfy the form", survey(false), false, false, true, none, false},
        {"while loading", survey(true), true, false, true, none, false},
        {"while starting", survey(true), false, true, true, none, false},
        {"answers changed since the evaluation", survey(true), false, false, false, none, false},
        {"photos being prepared", survey(true), false, false, true, Files{{}, {}, true, false}, false},
        {"files being imported", survey(true), false, false, true, Files{{}, {}, false, true}, false},
        {"an upload without its attachment", survey(true), false, false, true, Files{{}, {true, false}}, false},
        {"a named file that is selected", survey(true, {"verslag.pdf"}), false, false, true, report, true},
        {"a named file that is not selected", survey(true, {"bijlage.pdf"}), false, false, true, report, false},
        {"a selected file the form does not name", survey(true), false, false, true, report, true},
        {"five files in a field", filesIn(5), false, false, true, none, true},
        {"six files in a field: refused only when starting", filesIn(6), false, false, true, none, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(N8nIntakeModel::canStart(c.survey, c.loading, c.starting, c.evaluated, c.files), c.starts) << c.what;
}

// The form's answers refer to files by name, while the backend needs ids. withFileIds replaces the
// value of each file field by a list of ids in the order of the entries and leaves fields of other
// types as they are. One entry that cannot be resolved fails the whole conversion.
TEST(IntakeStart, FileEntriesBecomeTheIdsOfTheirOneSelectedAttachment)
{
    NativeTemplateField file;
    file.name = "bijlagen";
    file.type = "file";
    NativeTemplateField other;
    other.name = "onderwerp";
    other.type = "text";
    const std::vector<NativeTemplateField> fields{other, file};
    std::vector<NativeAttachment> selected;
    // Beside six ordinary files the selection has two attachments that share the name "twee.pdf"
    // and one whose id contains a space. A name must lead to exactly one attachment with a
    // well-formed id, so these entries give "unavailable".
    for (int i = 1; i <= 6; ++i) selected.push_back(attachment("f" + std::to_string(i), std::to_string(i) + ".pdf"));
    selected.push_back(attachment("dup-a", "twee.pdf"));
    selected.push_back(attachment("dup-b", "twee.pdf"));
    selected.push_back(attachment("bad id", "kapot.pdf"));
    const auto entries = [](int count) {
        AnyValue::Array list;
        for (int i = 1; i <= count; ++i) list.push_back(AnyValue::map({{"name", std::to_string(i) + ".pdf"}}));
        return AnyValue(list);
    };
    struct Case {
        const char* what;
        std::optional<AnyValue> given; // none: the field is missing
        std::variant<std::string, FileFailure> expected;
    };
    // The order of the checks shows in the results. A value that is not a list of maps becomes an
    // empty list before the entries are counted, so six entries with a bare text among them give
    // [] and not "tooLarge". One bare name empties the whole list, even when the other entries are
    // fine.
    const std::vector<Case> cases{
        {"five files", entries(5), R"(["f1","f2","f3","f4","f5"])"},
        {"six files", entries(6), FileFailure::tooLarge},
        {"no field in the answers", std::nullopt, "[]"},
        {"not a list", AnyValue("1.pdf"), "[]"},
        {"a list holding a bare file name", json(R"([{"name":"1.pdf"},"2.pdf"])"), "[]"},
        {"six entries, one not a map", json(R"([{},{},{},{},{},"6.pdf"])"), "[]"},
        {"a name of two attachments", json(R"([{"name":"twee.pdf"}])"), FileFailure::unavailable},
        {"a name of none", json(R"([{"name":"weg.pdf"}])"), FileFailure::unavailable},
        {"an entry without a name", json(R"([{"content":"1.pdf"}])"), FileFailure::unavailable},
        {"an attachment with a malformed id", json(R"([{"name":"kapot.pdf"}])"), FileFailure::unavailable},
        {"in the entries' order", json(R"([{"name":"3.pdf"},{"name":"1.pdf"}])"), R"(["f3","f1"])"},
    };
    for (const auto& c : cases) {
        Map data{{"onderwerp", AnyValue("Zee")}};
        // For the row without a value the key stays out of the answers. The conversion still adds
        // it, as an empty list.
        if (c.given) data["bijlagen"] = *c.given;
        const auto converted = N8nIntakeModel::withFileIds(data, fields, selected);
        // The variant holds either the JSON of the expected ids or the expected failure, so get_if
        // picks the kind of check for the row.
        if (const auto* failure = std::get_if<FileFailure>(&c.expected)) {
            ASSERT_FALSE(converted.has_value()) << c.what;
            EXPECT_EQ(converted.error(), *failure) << c.what;
            continue;
        }
        ASSERT_TRUE(converted.has_value()) << c.what;
        EXPECT_EQ(DesktopCore::JSONValue::fromAny(converted->at("bijlagen")).jsonString(), std::get<std::string>(c.expected)) << c.what;
        EXPECT_EQ(converted->at("onderwerp"), AnyValue("Zee")) << c.what << ": other answers stay";
    }
}

// A reply counts only if its tenant matches, its chat id is well formed and the user who is signed
// in now is still the one who started. The last condition covers a change of user while the
// request was under way.
TEST(IntakeStart, OnlyAReplyForThisUserAndTenantWithAValidChatIdStartsTheRun)
{
    struct Case {
        const char* what;
        const char* reply;
        std::optional<std::string> current;
        bool started;
    };
    const std::string longId(129, 'a');
    const std::vector<Case> cases{
        {"the expected reply", R"({"tenant":"demoschool","chatId":"run-1"})", "ann", true},
        {"another tenant", R"({"tenant":"andereschool","chatId":"run-1"})", "ann", false},
        {"no tenant", R"({"chatId":"run-1"})", "ann", false},
        {"a chat id with a slash", R"({"tenant":"demoschool","chatId":"run/1"})", "ann", false},
        {"a chat id that is no text", R"({"tenant":"demoschool","chatId":7})", "ann", false},
        {"another signed-in user", R"({"tenant":"demoschool","chatId":"run-1"})", "bob", false},
        {"nobody signed in", R"({"tenant":"demoschool","chatId":"run-1"})", std::nullopt, false},
        {"not a map", R"(["run-1"])", "ann", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(N8nIntakeModel::startedChat(json(c.reply), "demoschool", c.current, "ann").has_value(), c.started) << c.what;
    // The longest chat id accepted has 128 characters. The next check uses 129 to pin the limit
    // from the other side.
    EXPECT_TRUE(N8nIntakeModel::startedChat(AnyValue::map({{"tenant", "demoschool"}, {"chatId", std::string(128, 'a')}}), "demoschool", "ann", "ann"));
    EXPECT_FALSE(N8nIntakeModel::startedChat(AnyValue::map({{"tenant", "demoschool"}, {"chatId", longId}}), "demoschool", "ann", "ann"));
}

// Answers from its request: a trailing blank of "naam" is trimmed (as survey-core normalises), the
// fields are the form's "elements", "leeg" makes the form invalid; it counts its evaluations.
constexpr std::string_view standInRuntime = R"(
var calls = 0;
var NativeSurvey = { evaluate: function (text) {
  var request = JSON.parse(text);
  calls++;
  var data = JSON.parse(JSON.stringify(request.data));
  if (typeof data.naam === "string") data.naam = data.naam.replace(/\s+$/, "");
  var names = [];
  (request.surveyJson.elements || []).forEach(function (e) {
    if (e.type === "file" && Array.isArray(data[e.name])) data[e.name].forEach(function (f) {
      if (request.availableFiles.indexOf(f.name) >= 0) names.push(f.name);
    });
  });
  return JSON.stringify({ supported: true, valid: !data.leeg, prompt: String(calls), fileNames: names,
                          fields: request.surveyJson.elements || [], data: data, submissionData: data });
} };
)";

// The fixture replaces the backend, the clock and the survey engine. Calls are recorded together
// with their reply function, so a test decides when and what to answer, and timers run only when
// advance() moves the simulated time.
class IntakeModel : public ::testing::Test {
protected:
    struct Sent {
        std::string name;
        Map payload;
        std::function<void(N8nRunModel::Reply)> done;
    };
    // The entry is shared between the timer list and the cancel function given to the model, so
    // that a cancellation is seen by both. The flag is also set when a task runs, which makes it
    // mean "no longer pending".
    struct Pending {
        std::chrono::milliseconds due;
        std::function<void()> task;
        bool cancelled = false;
    };

    void SetUp() override { KorvaneTests::coreApplication(); }

    std::unique_ptr<N8nIntakeModel> make(NativeFileService* files = nullptr)
    {
        // The functions set below capture the fixture, so a model must not outlive the test that
        // made it.
        N8nIntakeModel::Environment environment;
        environment.workflowId = "wf-1";
        environment.name = "Verslag";
        environment.tenant = "demoschool";
        environment.uid = "ann";
        environment.currentUid = [] { return std::optional<std::string>("ann"); };
        environment.language = "nl";
        environment.call = [this](std::string name, Map payload, std::optional<double>, std::function<void(N8nRunModel::Reply)> done) {
            sent.push_back({std::move(name), std::move(payload), std::move(done)});
        };
        // The key comes back between guillemets instead of a translated text. An expectation then
        // shows which message was chosen, independent of any language file.
        environment.text = [](std::string_view key) { return "«" + std::string(key) + "»"; };
        environment.schedule = [this](std::chrono::milliseconds delay, std::function<void()> task) -> std::function<void()> {
            auto pending = std::make_shared<Pending>(Pending{now + delay, std::move(task)});
            timers.push_back(pending);
            return [pending] { pending->cancelled = true; };
        };
        // The count lets a test check that one engine is made and reused across evaluations.
        environment.makeEngine = [this] {
            ++enginesMade;
            return NativeSurveyEngine::fromSource(std::string(standInRuntime));
        };
        return std::make_unique<N8nIntakeModel>(std::move(environment), files);
    }

    // Moves the clock on, running what falls due.
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        // A task may schedule another one that is already due, so the list is walked again until a
        // pass runs nothing. Something scheduled 150 ms ahead waits for a later call.
        for (bool ran = true; ran;) {
            ran = false;
            // The loop goes over a copy, because a task that schedules a follow-up adds to the
            // list and could invalidate the iterators. The copy holds the same shared entries, so
            // a cancellation made by an earlier task in the pass still takes effect.
            for (auto& pending : std::vector(timers))
                if (!pending->cancelled && pending->due <= now) {
                    // The entry is marked before its task runs, so it cannot be picked again, even
                    // if the task itself leads to another look at the timers.
                    pending->cancelled = true;
                    pending->task();
                    ran = true;
                }
        }
    }
    int pendingTimers() const { return static_cast<int>(std::ranges::count_if(timers, [](const auto& p) { return !p->cancelled; })); }

    // The list of sent calls must be empty beforehand, since exactly one call is expected after
    // load(). A failing ASSERT leaves only this helper, not the test that called it.
    void describe(N8nIntakeModel& model, std::string_view reply)
    {
        model.load();
        ASSERT_EQ(sent.size(), 1u);
        sent.back().done(json(reply));
    }
    static std::string evaluations(const N8nIntakeModel& model) { return model.survey() ? model.survey()->prompt : "none"; }

    std::vector<Sent> sent;
    std::vector<std::shared_ptr<Pending>> timers;
    std::chrono::milliseconds now{0};
    int enginesMade = 0;
};

constexpr std::string_view form = R"({"revision":"3","surveyJson":{"title":"Verslag nakijken","elements":[{"name":"naam","type":"text"}]}})";

TEST_F(IntakeModel, DescribeSendsTheEnvelopeAndABadReplyLeavesNoForm)
{
    struct Case {
        const char* reply;
        bool described;
    };
    // A description needs the revision as a text and the survey as an object. The number 3 is
    // refused as a revision, as is a reply without one.
    const std::vector<Case> cases{{form.data(), true},
                                  {R"({"revision":"3","surveyJson":"kapot"})", false},
                                  {R"({"surveyJson":{}})", false},
                                  {R"({"revision":3,"surveyJson":{}})", false}};
    for (const auto& c : cases) {
        // Calls from the previous round are cleared, because describe() insists on a single one.
        sent.clear();
        auto model = make();
        EXPECT_TRUE(model->loading());
        describe(*model, c.reply);
        EXPECT_EQ(DesktopCore::JSONValue::fromAny(AnyValue(sent.front().payload)).jsonString(),
                  R"({"action":"describe","language":"nl","locale":"demoschool","workflowId":"wf-1"})");
        EXPECT_FALSE(model->loading()) << c.reply;
        EXPECT_EQ(model->form().has_value(), c.described) << c.reply;
        EXPECT_EQ(model->error().has_value(), !c.described) << c.reply;
        // The title comes from the form once it is known. Until then, and after a refused reply,
        // it is the name from the environment.
        EXPECT_EQ(model->title(), c.described ? "Verslag nakijken" : "Verslag") << c.reply;
        EXPECT_EQ(evaluations(*model), c.described ? "1" : "none") << "describe evaluates at once";
    }
    auto failed = make();
    failed->load();
    sent.back().done(std::unexpected(CloudBackend::BackendError::connectionFailed(CloudBackend::Service::functions, CloudBackend::ConnectionFailure::refused, "down")));
    EXPECT_EQ(failed->error(), "«ERRORS.FRIENDLY.OFFLINE»");
    EXPECT_FALSE(failed->loading());
}

// The delay starts again with each edit. The edits come at 0, 100 and 200 ms and the clock then
// stands at 300, so the evaluation is due at 350: nothing happens at 349, and one more millisecond
// triggers it. Starting is blocked in between, as the last result no longer belongs to the answers
// on screen.
TEST_F(IntakeModel, EditsAreEvaluatedOnceByOneEngine150msAfterTheLast)
{
    auto model = make();
    describe(*model, form);
    ASSERT_TRUE(model->canStart());
    for (const char* typed : {"A", "An", "Ann"}) {
        model->setValues({{"naam", AnyValue(typed)}});
        EXPECT_FALSE(model->canStart()) << "not before the edit is evaluated";
        advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(evaluations(*model), "1") << "no evaluation while typing";
    advance(std::chrono::milliseconds(49));
    EXPECT_EQ(evaluations(*model), "1");
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(evaluations(*model), "2") << "one evaluation, 150 ms after the last edit";
    EXPECT_TRUE(model->canStart());
    EXPECT_EQ(enginesMade, 1);

    // The engine's normalised answers replace the typed ones; the evaluation that follows changes nothing.
    model->setValues({{"naam", AnyValue("Ann  ")}});
    advance(std::chrono::milliseconds(150));
    EXPECT_EQ(model->values().at("naam"), AnyValue("Ann"));
    EXPECT_EQ(pendingTimers(), 1);
    advance(std::chrono::milliseconds(150));
    EXPECT_EQ(evaluations(*model), "4");
    EXPECT_EQ(pendingTimers(), 0);
    EXPECT_TRUE(model->canStart());

    // The extra answer "leeg" makes the script report the form as invalid, so the evaluation is
    // current but starting stays blocked.
    model->setValues({{"naam", AnyValue("Ann")}, {"leeg", AnyValue(true)}});
    advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(model->canStart()) << "answers that do not satisfy the form";

    // A model gone before its evaluation is due leaves the task nothing to do.
    model->setValues({});
    model.reset();
    advance(std::chrono::milliseconds(150));
    EXPECT_EQ(enginesMade, 1);
}

// The text from valuesJSON is what decides whether answers are equal, so the order in which keys
// were entered must not matter at any depth. No form is loaded here: the text depends on the
// answers alone.
TEST_F(IntakeModel, AnswersAreComparedAsSortedJSONAndAnUnwritableAnswerGivesNoText)
{
    struct Case {
        const char* what;
        Map values;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"no answers", {}, "{}"},
        {"keys sorted at every level",
         {{"naam", AnyValue("Ann")}, {"adres", AnyValue::map({{"stad", "Gent"}, {"huis", AnyValue(std::int64_t{7})}})}},
         R"({"adres":{"huis":7,"stad":"Gent"},"naam":"Ann"})"},
        {"a number that JSON cannot hold", {{"cijfer", AnyValue(std::numeric_limits<double>::quiet_NaN())}}, ""},
    };
    for (const auto& c : cases) {
        auto model = make();
        model->setValues(c.values);
        EXPECT_EQ(model->valuesJSON(), c.expected) << c.what;
    }
}

// Whether answers are current is decided by comparing them with the evaluated ones, not by
// remembering that an edit took place or that a timer is running.
TEST_F(IntakeModel, AnswersEqualToTheLastEvaluatedOnesMayStartWhileAnEvaluationIsDue)
{
    auto* files = new NativeFileService(LoginTenant{}, std::nullopt, false, {});
    auto model = make(files);
    describe(*model, form);
    model->setValues({{"naam", AnyValue("Ann")}});
    advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(model->canStart());

    // The id was not selected, but the removal still counts as a change of the selection and
    // schedules an evaluation. The answers themselves are untouched.
    files->removeAttachment("niet-gekozen");
    ASSERT_EQ(pendingTimers(), 1) << "a change of the selection schedules an evaluation";
    EXPECT_TRUE(model->canStart()) << "the answers are still those the engine returned";

    model->setValues({{"naam", AnyValue("Bob")}});
    EXPECT_FALSE(model->canStart());
    model->setValues({{"naam", AnyValue("Ann")}});
    // The timer of the removal and those of both edits have replaced one another, so one
    // evaluation is due and not three.
    ASSERT_EQ(pendingTimers(), 1);
    EXPECT_TRUE(model->canStart()) << "typed back to the evaluated answers";
    advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(model->canStart());
}

// The request id stays the same over all attempts, so a retry after a lost reply can be recognised
// as the same start. The callback runs after a failure too, then without a chat id, so a caller
// has to check for one.
TEST_F(IntakeModel, RetriedStartsSendTheSameRequestIdAndOnlyAFittingReplyOpensTheChat)
{
    auto model = make();
    describe(*model, form);
    model->setValues({{"naam", AnyValue("Ann")}});
    advance(std::chrono::milliseconds(150));
    std::vector<std::optional<std::string>> opened;
    const auto open = [&](std::optional<std::string> chatId) { opened.push_back(std::move(chatId)); };

    ASSERT_TRUE(model->start(open));
    EXPECT_TRUE(model->starting());
    EXPECT_FALSE(model->canStart()) << "one start at a time";
    // The second call returns false and sends nothing, which the total at the end of the test
    // confirms.
    EXPECT_FALSE(model->start(open));
    const auto payload = DesktopCore::JSONValue::fromAny(AnyValue(sent.back().payload)).jsonString();
    EXPECT_EQ(payload, R"({"data":{"naam":"Ann"},"language":"nl","locale":"demoschool","nativeRequestId":")" + model->requestId() +
                           R"(","nativeRevision":"3","workflowId":"wf-1"})");
    // The reply is well formed but names another tenant, so it is treated as a failed start: the
    // model is ready for another attempt and shows the ownership message.
    sent.back().done(json(R"({"tenant":"andereschool","chatId":"run-1"})"));
    EXPECT_FALSE(model->starting());
    EXPECT_EQ(model->error(), "«ASSISTANTS.OWNERSHIP.ERROR»");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), std::nullopt);

    ASSERT_TRUE(model->start(open));
    // A new attempt clears the error of the previous one at once, before any reply.
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(sent.back().payload.at("nativeRequestId"), AnyValue(model->requestId())) << "a retry is the same request";
    sent.back().done(std::unexpected(CloudBackend::BackendError::connectionFailed(CloudBackend::Service::functions, CloudBackend::ConnectionFailure::refused, "down")));
    EXPECT_EQ(model->error(), "«ERRORS.FRIENDLY.OFFLINE»");

    ASSERT_TRUE(model->start(open));
    // The sheet may be closed meanwhile: its start still opens the chat.
    auto done = sent.back().done;
    model.reset();
    done(json(R"({"tenant":"demoschool","chatId":"run-1"})"));
    EXPECT_EQ(opened.back(), "run-1");
    // Describing and starting use the same function name: one describe and three accepted starts
    // make four calls.
    EXPECT_EQ(std::ranges::count(sent, std::string("triggerCustomN8nWorkflow"), &Sent::name), 4);
}

} // namespace
} // namespace Korvane
