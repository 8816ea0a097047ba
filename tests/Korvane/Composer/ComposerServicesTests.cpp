// The follow-up queue, the model catalogue script, the cloud file picker's list and prompt-cache
// consent.
#include "Korvane/Composer/CloudFilePickerModel.h"
#include "Korvane/Workspace/FollowUpQueue.h"
#include "Korvane/Workspace/PromptCacheConsent.h"
#include "Korvane/FileRules/CloudFileName.h"
#include "Korvane/Workspace/ModelCatalog.h"

#include "Korvane/KorvaneTests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <unordered_set>

using namespace Korvane;
using namespace std::chrono_literals;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Holds scheduled work until the test runs it, recording each delay.
struct SteppedScheduler {
    // Work runs in the order it was scheduled, not by due time, so the delays are recorded but
    // have no say in what step() picks. That is enough while one piece of work schedules the next.
    std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    // Sum of the delays of the work already run. It reads as a clock only when each piece is
    // scheduled by the one before it; two pieces scheduled side by side would have both delays
    // added.
    std::chrono::milliseconds elapsed{0};

    // The returned function holds a pointer to this object, so the object has to stay in place and
    // outlive every queue that was given the scheduler. The tests declare it before the queue for
    // that reason.
    FollowUpQueue::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) { pending.emplace_back(delay, std::move(work)); };
    }
    // Runs the next piece of work; false when none waits.
    bool step()
    {
        if (pending.empty()) return false;
        // The entry is moved out and popped before it runs, because the work may schedule a retry
        // through the same deque. Popping afterwards would leave work that is still running listed
        // as pending.
        auto [delay, work] = std::move(pending.front());
        pending.pop_front();
        elapsed += delay;
        work();
        return true;
    }
};

} // namespace

// The limit counts waiting items per chat: the 21st item is refused for "c" while "d" still
// accepts one, and removing a single item from "c" makes room again. After that "c" holds p1 to
// p19 and "21st", twenty items.
TEST(FollowUpQueueTest, HoldsTwentyPerChatAndEditsInPlace)
{
    FollowUpQueue queue;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue.enqueue("p" + std::to_string(i), "c"));
    EXPECT_FALSE(queue.enqueue("21st", "c"));
    EXPECT_TRUE(queue.enqueue("other chat", "d"));
    const auto first = queue.items("c").front();
    queue.remove(first.id, "c");
    EXPECT_TRUE(queue.enqueue("21st", "c"));

    const auto second = queue.items("c").front();
    // The edit trims white space at both ends and keeps the item's place and id, which the moves
    // below rely on.
    queue.update(second.id, "  edited \n", "c");
    EXPECT_EQ(queue.items("c").front().text, "edited");
    // A move past either end changes nothing: the head cannot go up by one, nor the last item down
    // by one. Only the third move, the head down by one, swaps two neighbours and leaves the item
    // at index 1.
    queue.move(second.id, -1, "c");
    EXPECT_EQ(queue.items("c").front().id, second.id);
    queue.move(queue.items("c").back().id, 1, "c");
    EXPECT_EQ(queue.items("c").back().text, "21st");
    queue.move(second.id, 1, "c");
    EXPECT_EQ(queue.items("c")[1].id, second.id);
    // An edit that leaves only white space removes the item, so the count drops from 20 to 19
    // rather than keeping an empty message that would be sent later.
    queue.update(second.id, " \n ", "c");
    EXPECT_EQ(queue.items("c").size(), 19u);
}

// Of the flag pairs tried here, only true with false releases an item. False with false and true
// with true both pause a chat that has items waiting, and a later true with false lifts the pause
// and releases the head.
TEST(FollowUpQueueTest, RunEndsReleaseOneOrPause)
{
    SteppedScheduler time;
    std::vector<std::chrono::seconds> held;
    FollowUpQueue queue(time.scheduler(), [&](std::chrono::seconds s) { held.push_back(s); });
    std::vector<std::string> sent;
    queue.setSender([&](const std::string&, const std::string& text, std::function<void(bool)> done) {
        sent.push_back(text);
        done(true);
    });

    // With nothing queued, the end of a run releases nothing, so the second callback is not told
    // of any hold.
    queue.runEnded("c", true, false);
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(queue.enqueue("one", "c"));
    ASSERT_TRUE(queue.enqueue("two", "c"));
    queue.runEnded("c", false, false);
    EXPECT_TRUE(queue.isPaused("c"));
    queue.runEnded("c", true, true);
    EXPECT_TRUE(queue.isPaused("c"));
    // A paused chat must not leave a delivery scheduled either; otherwise "one" would go out as
    // soon as the scheduler ran.
    EXPECT_FALSE(time.step());

    queue.runEnded("c", true, false);
    EXPECT_FALSE(queue.isPaused("c"));
    // The hold is reported once, for the release alone. The two pauses before it added nothing to
    // the list.
    EXPECT_EQ(held, std::vector<std::chrono::seconds>{25s});
    // The released item leaves the queue when the run ends, not when it is delivered: one item
    // remains while nothing has been sent yet. The sender gets "one" only when the scheduled step
    // runs, 250ms later.
    EXPECT_EQ(queue.items("c").size(), 1u);
    ASSERT_TRUE(time.step());
    EXPECT_EQ(sent, std::vector<std::string>{"one"});
    EXPECT_EQ(time.elapsed, 250ms);
}

// The first try comes after 250ms and each later one 2000ms after the last. Accepted on the third
// call means 250 + 2 * 2000 = 4250ms. When all thirty tries are refused, one more wait follows the
// last, giving 250 + 30 * 2000 = 60250ms. A missing sender takes just as long, so a sender set in
// the meantime can still get the item.
TEST(FollowUpQueueTest, DeliveryTriesThirtyTimesThenPutsTheItemBack)
{
    struct Case {
        const char* name;
        bool sender;
        int acceptOnCall;  // 0: never
        int expectedCalls;
        std::chrono::milliseconds expectedElapsed;
        bool backInQueue;
    };
    const Case cases[] = {
        {"no sender", false, 0, 0, 250ms + 30 * 2000ms, true},
        {"always refused", true, 0, 30, 250ms + 30 * 2000ms, true},
        {"accepted on the third call", true, 3, 3, 250ms + 2 * 2000ms, false},
    };
    for (const auto& c : cases) {
        SteppedScheduler time;
        FollowUpQueue queue(time.scheduler());
        int calls = 0;
        if (c.sender) {
            queue.setSender([&](const std::string&, const std::string&, std::function<void(bool)> done) {
                ++calls;
                // The counter is raised first and is at least 1 here, so an acceptOnCall of 0
                // matches no call and refuses them all.
                done(calls == c.acceptOnCall);
            });
        }
        ASSERT_TRUE(queue.enqueue("later", "c"));
        ASSERT_TRUE(queue.enqueue("after", "c"));
        queue.runEnded("c", true, false);
        // This ends only because delivery gives up after its last try and schedules nothing more.
        // A retry without a limit would make the test hang here.
        while (time.step()) {}
        EXPECT_EQ(calls, c.expectedCalls) << c.name;
        EXPECT_EQ(time.elapsed, c.expectedElapsed) << c.name;
        // An item given back goes in front of "after", so the order of the messages survives a
        // failed delivery. The chat is not paused by it, which leaves the next run end free to try
        // again.
        EXPECT_EQ(queue.items("c").front().text, c.backInQueue ? "later" : "after") << c.name;
        EXPECT_FALSE(queue.isPaused("c")) << c.name;
    }
}

// Nothing is stepped here: sendNow has its outcome by the time it returns. Without a sender the
// item counts as refused and moves from second place to the head, ahead of "a". The copy taken
// before that still identifies it, so the second call sends it and leaves only "a".
TEST(FollowUpQueueTest, SendNowPutsARefusedItemBackAtTheHead)
{
    FollowUpQueue queue;
    ASSERT_TRUE(queue.enqueue("a", "c"));
    ASSERT_TRUE(queue.enqueue("b", "c"));
    const auto b = queue.items("c")[1];
    queue.sendNow(b, "c");
    EXPECT_EQ(queue.items("c").front().text, "b");
    queue.setSender([](const std::string&, const std::string&, std::function<void(bool)> done) { done(true); });
    queue.sendNow(b, "c");
    EXPECT_EQ(queue.items("c").size(), 1u);
}

namespace {

// The catalogue has to pass true as the fourth argument, or every list comes back empty. The
// entries mix good fields with wrong ones: a numeric identifier, a fractional, a textual and a
// huge token limit, a textual image flag, and an old identifier claimed by both "b" and "c". The
// "ttsm" kind answers with an object instead of an array. What the config and the claims hold
// changes the result, so a test can see that both arrive.
constexpr auto testScript = R"JS(
var AIModels = {
  configured: function (config, kind, claims, flag) {
    if (flag !== true) return [];
    var all = [
      {identifier: "a", titel: "Model A", bedrijf: "OpenAI", profile: {maxInputTokens: 128000.7, imageInputs: true}},
      {identifier: 42, titel: "Numbered"},
      {identifier: "b", label: "Label B", bedrijf: "MISTRAL", profile: {imageInputs: true, legacyIdentifiers: ["old-c"]}},
      {identifier: "c", bedrijf: "x", profile: {imageInputs: "no", maxInputTokens: "many", legacyIdentifiers: ["old-c", 3]}},
      {identifier: "d", profile: {imageInputs: false, maxInputTokens: 1e300}}
    ];
    if (kind === "ttim") return [{identifier: "img", label: "Only a label"}];
    if (kind === "ttsm") return {not: "an array"};
    if (claims && claims.hideA) all.shift();
    if (config && config.only) all = all.filter(function (e) { return e.identifier === config.only; });
    return all;
  },
  reasoningOptions: function (entry) {
    return entry.identifier === "a" ? ["low", 7, "high"] : (entry.identifier === "b" ? "low" : undefined);
  }
};
)JS";

} // namespace

TEST(ModelCatalogTest, ListsAndDerivedPropertiesFromTheScript)
{
    KorvaneTests::coreApplication();
    ModelCatalog catalog(testScript);
    ASSERT_TRUE(catalog.hasScript());
    const auto models = catalog.models(std::nullopt, JSONValue::object({}));
    // The script returns five entries. The one whose identifier is the number 42 is dropped, as an
    // identifier has to be a string.
    ASSERT_EQ(models.size(), 4u);

    struct Expected {
        const char* identifier;
        const char* label;
        const char* provider;
        bool images;
        std::optional<std::int64_t> maxInput;
        std::vector<std::string> reasoning;
    };
    // 128000.7 is cut to 128000, while "many" and 1e300 give no limit at all. The label is titel,
    // else label, else the identifier. The image flag "no" is not a boolean and does not switch
    // images off, as false does for "d"; "b" refuses images although its profile says true. Of the
    // reasoning options ["low", 7, "high"] the number is left out, and the bare string "low" that
    // "b" gives is no list, so it yields nothing.
    const Expected expected[] = {
        {"a", "Model A", "OpenAI", true, 128000, {"low", "high"}},
        {"b", "Label B", "MISTRAL", false, std::nullopt, {}},
        {"c", "c", "x", true, std::nullopt, {}},
        {"d", "d", "", false, std::nullopt, {}},
    };
    for (std::size_t i = 0; i < models.size(); ++i) {
        EXPECT_EQ(models[i].identifier, expected[i].identifier);
        EXPECT_EQ(models[i].label, expected[i].label) << expected[i].identifier;
        EXPECT_EQ(models[i].provider, expected[i].provider) << expected[i].identifier;
        EXPECT_EQ(models[i].acceptsImages(), expected[i].images) << expected[i].identifier;
        EXPECT_EQ(models[i].maxInputTokens(), expected[i].maxInput) << expected[i].identifier;
        EXPECT_EQ(models[i].reasoningOptions(catalog), expected[i].reasoning) << expected[i].identifier;
        EXPECT_FALSE(models[i].isLocal);
    }

    const auto image = catalog.imageModels(std::nullopt, JSONValue::object({}));
    ASSERT_EQ(image.size(), 1u);
    // In the image list the label field is not read: without a titel the identifier is shown,
    // unlike the label of "b" above.
    EXPECT_EQ(image[0].label, "img");
    EXPECT_TRUE(catalog.speechModels(std::nullopt, JSONValue::object({})).empty());

    // The config reaches the script as its first argument and the claims as its third. With hideA
    // the script shifts "a" off, and since the numbered entry behind it is dropped anyway, "b"
    // comes first.
    EXPECT_EQ(catalog.models(JSONValue::object({{"only", "c"}}), JSONValue::object({})).size(), 1u);
    EXPECT_EQ(catalog.models(std::nullopt, JSONValue::object({{"hideA", true}})).front().identifier, "b");

    // A local model with the same identifier is another entry and offers nothing of the entry's.
    auto local = DesktopModel::local("a");
    // The raw entry is that of "a", which accepts images and has two reasoning options. The empty
    // answers below therefore come from the model being local, not from missing data.
    local.raw = models[0].raw;
    EXPECT_EQ(local.id(), "ollama:a");
    EXPECT_FALSE(local.acceptsImages());
    EXPECT_TRUE(local.reasoningOptions(catalog).empty());

    // Both "b" and "c" list "old-c" as a former identifier, and the first in list order wins. A
    // current identifier is matched as itself, and an unknown one gives no model instead of a
    // default.
    EXPECT_EQ(ModelCatalog::model("old-c", models)->identifier, "b");
    EXPECT_EQ(ModelCatalog::model("c", models)->identifier, "c");
    EXPECT_EQ(ModelCatalog::model("zzz", models), std::nullopt);
}

// Nothing is kept between requests: each list asks the script again.
TEST(ModelCatalogTest, EveryListAsksTheScriptAgain)
{
    KorvaneTests::coreApplication();
    // Both functions raise the same counter, so each answer shows how many calls came before it. A
    // cached list would repeat m1, and cached reasoning options would repeat r3.
    ModelCatalog catalog("var asked = 0; var AIModels = {configured: function () { asked += 1; return [{identifier: 'm' + asked}]; },"
                         " reasoningOptions: function () { asked += 1; return ['r' + asked]; }};");
    const auto claims = JSONValue::object({});
    EXPECT_EQ(catalog.models(std::nullopt, claims).front().identifier, "m1");
    const auto second = catalog.models(std::nullopt, claims).front();
    EXPECT_EQ(second.identifier, "m2");
    EXPECT_EQ(second.reasoningOptions(catalog), std::vector<std::string>{"r3"});
    EXPECT_EQ(second.reasoningOptions(catalog), std::vector<std::string>{"r4"});
}

// Models hash over all five fields: equal models alike, a change of any one field apart.
TEST(DesktopModelHash, CoversAllFiveFields)
{
    DesktopModel model{"gpt", "GPT", "OpenAI", false, JSONValue::object({{"identifier", "gpt"}})};
    const std::hash<DesktopModel> hash;
    EXPECT_EQ(hash(model), hash(DesktopModel(model)));
    const std::unordered_set<DesktopModel> set{model};
    EXPECT_TRUE(set.contains(DesktopModel(model)));
    // Each variant starts from a fresh copy of the model and differs in exactly one field, so a
    // field left out of the hash shows up as the one failing line.
    const auto changed = [&](auto change) {
        DesktopModel copy = model;
        change(copy);
        return copy;
    };
    const DesktopModel others[] = {
        changed([](DesktopModel& m) { m.identifier = "gpt2"; }),
        changed([](DesktopModel& m) { m.label = "Gpt"; }),
        changed([](DesktopModel& m) { m.provider = ""; }),
        changed([](DesktopModel& m) { m.isLocal = true; }),
        changed([](DesktopModel& m) { m.raw = JSONValue::object({{"identifier", "gpt"}, {"vision", true}}); }),
    };
    for (const auto& other : others) {
        // This is stricter than the language asks of a hash, which may collide for unequal values.
        // It holds for these fixed samples and shows that each field takes part. The set lookup
        // below would also pass with colliding hashes, as long as equality tells the models apart.
        EXPECT_NE(hash(other), hash(model)) << other.identifier << " " << other.label;
        EXPECT_FALSE(set.contains(other));
    }
}

TEST(ModelCatalogTest, AScriptThatNeverReturnsIsInterrupted)
{
    KorvaneTests::coreApplication();
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"a call that loops", "var AIModels = {configured: function () { for (;;) {} }, reasoningOptions: function () { while (true) {} }};"},
        {"a script that loops while loading", "var AIModels = {configured: function () { return [{identifier: 'x'}]; }}; for (;;) {}"},
    };
    for (const auto& c : cases) {
        // Loading and calling have separate time limits. The first script loads normally and runs
        // into the call limit; the second runs into the load limit.
        ModelCatalog catalog(c.script, {.load = 100ms, .call = 100ms});
        // The second script has already assigned AIModels when its loop starts, and its list is
        // still empty. A load that was interrupted thus leaves nothing to answer with, unlike a
        // load that ended in an exception.
        EXPECT_TRUE(catalog.models(std::nullopt, JSONValue::object({})).empty()) << c.name;
        EXPECT_GE(catalog.interruptions(), 1u) << c.name;
        // The engine works again after an interruption.
        EXPECT_TRUE(catalog.models(std::nullopt, JSONValue::object({})).empty()) << c.name;
    }
    // The same short limits with a script that returns normally, so the empty lists above are due
    // to the loops and not to limits too tight for any script.
    ModelCatalog healthy("var AIModels = {configured: function () { return [{identifier: 'x'}]; }};", {.load = 100ms, .call = 100ms});
    EXPECT_EQ(healthy.models(std::nullopt, JSONValue::object({})).size(), 1u);
}

// Without a readable script every list is empty and nothing is raised.
TEST(ModelCatalogTest, WithoutAReadableScriptEveryListIsEmpty)
{
    KorvaneTests::coreApplication();
    const struct {
        const char* name;
        // The second script would work but for one byte, \xe9, which is not valid UTF-8 at that
        // place. It sits in a trailing comment, so the text is refused as a whole and not repaired
        // or cut. The third is valid and runs, but defines its functions under another name.
        std::string script;
    } cases[] = {
        {"no script", ""},
        {"not UTF-8", "var AIModels = {configured: function () { return [{identifier: 'x'}]; },"
                      " reasoningOptions: function () { return ['low']; }}; // caf\xe9"},
        {"no AIModels", "var Models = {configured: function () { return [{identifier: 'x'}]; }};"},
    };
    for (const auto& c : cases) {
        ModelCatalog catalog(c.script);
        EXPECT_TRUE(catalog.models(std::nullopt, JSONValue::object({})).empty()) << c.name;
        EXPECT_TRUE(catalog.imageModels(std::nullopt, JSONValue::object({})).empty()) << c.name;
        EXPECT_TRUE(catalog.speechModels(std::nullopt, JSONValue::object({})).empty()) << c.name;
        DesktopModel model;
        model.identifier = "x";
        EXPECT_TRUE(model.reasoningOptions(catalog).empty()) << c.name;
    }
}

// A script that throws while it loads has its evaluation's result unused, but what it defined before
// the error still answers.
TEST(ModelCatalogTest, AScriptThatThrowsAfterDefiningItsModelsStillAnswers)
{
    KorvaneTests::coreApplication();
    ModelCatalog catalog("var AIModels = {configured: function () { return [{identifier: 'x'}]; },"
                         " reasoningOptions: function () { return ['low']; }}; throw new Error('x');");
    const auto models = catalog.models(std::nullopt, JSONValue::object({}));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models.front().identifier, "x");
    EXPECT_EQ(models.front().reasoningOptions(catalog), std::vector<std::string>{"low"});
    // One that throws before it defines anything has nothing to answer.
    ModelCatalog early("throw new Error('x'); var AIModels = {configured: function () { return [{identifier: 'x'}]; }};");
    // The var declaration is hoisted, so the name AIModels exists here but is still undefined when
    // the error stops the script. The catalogue has to take that as no models.
    EXPECT_TRUE(early.models(std::nullopt, JSONValue::object({})).empty());
}

// These checks are tied to the contents of the shipped script: adding, removing or reordering its
// models means changing the count and the first identifier here too.
TEST(ModelCatalogTest, TheShippedScriptOffersTheBackendsModels)
{
    KorvaneTests::coreApplication();
    auto& catalog = ModelCatalog::shared();
    ASSERT_TRUE(catalog.hasScript());
    const auto models = catalog.models(std::nullopt, JSONValue::object({}));
    ASSERT_EQ(models.size(), 11u);
    EXPECT_EQ(models[0].identifier, "gpt-4.1");
    // An identifier may resolve to a model with another one: a stored choice of gpt-4o is answered
    // with gpt-4.1, so older selections keep working.
    EXPECT_EQ(ModelCatalog::model("gpt-4o", models)->identifier, "gpt-4.1");
    const auto o3 = ModelCatalog::model("o3", models);
    // The extra parentheses are needed because the preprocessor does not see braces as grouping:
    // without them the commas in the list would split it into further macro arguments.
    EXPECT_EQ(o3->reasoningOptions(catalog), (std::vector<std::string>{"low", "medium", "high"}));
    EXPECT_FALSE(ModelCatalog::model("mistral-small-latest", models)->acceptsImages());
    // The config is nested, with the enabled identifiers in a list under "llm". Naming only o3
    // there brings the eleven models down to one.
    EXPECT_EQ(catalog.models(JSONValue::object({{"llm", JSONValue::object({{"enabled", JSONValue::array({"o3"})}})}}),
                             JSONValue::object({}))
                  .size(),
              1u);
}

namespace {

// Builds a stored document with only the file, the type and the generated flag. Name, folder and
// content type are absent, so a record made from it shows the fallbacks for those.
AnyValue::Map document(std::string file, std::string type = "files", bool generated = false)
{
    return {{"file", AnyValue(std::move(file))}, {"type", AnyValue(std::move(type))}, {"isGegenereerd", AnyValue(generated)}};
}

CloudFileRecord record(std::string id, std::string file, std::string name)
{
    CloudFileRecord made;
    made.id = std::move(id);
    made.file = std::move(file);
    made.name = std::move(name);
    made.folder = "files/";
    return made;
}

} // namespace

TEST(CloudFileRecordTest, DecodesLeniently)
{
    // The file field is the one a record cannot do without: when it is missing, not a string or
    // empty, there is no record. The other fields fall back instead.
    EXPECT_EQ(CloudFileRecord::fromDocument("x", {}), std::nullopt);
    EXPECT_EQ(CloudFileRecord::fromDocument("x", {{"file", AnyValue(std::int64_t(3))}}), std::nullopt);
    EXPECT_EQ(CloudFileRecord::fromDocument("x", {{"file", AnyValue(std::string())}}), std::nullopt);
    const auto uuidName = CloudFileRecord::fromDocument(
        "x", {{"file", AnyValue(std::string("0f8fad5b-d9cb-469f-a165-70867728950e_report.pdf"))},
              {"originalFileName", AnyValue(std::string())},
              {"storagePath", AnyValue(std::string("uploads/reports"))},
              {"type", AnyValue(std::string("Images"))},
              {"isGegenereerd", AnyValue(std::string("true"))}});
    ASSERT_TRUE(uuidName);
    // The original name is empty, so the name comes from the file with its UUID prefix taken off.
    // The storage path gains a closing slash. Neither the type "Images" nor the text "true" is
    // taken for the exact value "images" or a real boolean, so both flags stay false.
    EXPECT_EQ(uuidName->name, "report.pdf");
    EXPECT_EQ(uuidName->folder, "uploads/reports/");
    EXPECT_FALSE(uuidName->isImage);
    EXPECT_FALSE(uuidName->generated);
    EXPECT_EQ(uuidName->contentType, "application/octet-stream");
    // Only a lower-case UUID counts as a stored prefix. In capitals it is taken as part of the
    // name and stays visible.
    EXPECT_EQ(cloudFileDisplayName("0F8FAD5B-D9CB-469F-A165-70867728950E_report.pdf"), "0F8FAD5B-D9CB-469F-A165-70867728950E_report.pdf");
    // Without a storage path the folder is this default, not one derived from the type or the
    // file.
    EXPECT_EQ(CloudFileRecord::fromDocument("x", document("a.pdf"))->folder, "flamelink/media/");
    // The shown name follows the one rule of stored names, a trailing "/" included.
    EXPECT_EQ(CloudFileRecord::fromDocument("x", document("scans/0f8fad5b-d9cb-469f-a165-70867728950e_scan.pdf/"))->name, "scan.pdf");
}

TEST(CloudFilePicker, ListsPagesSearchesAndKeepsPreselectedDocuments)
{
    KorvaneTests::coreApplication();
    std::vector<std::pair<std::string, int>> queries;
    const auto query = [&](const std::string& type, int limit)
        -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        queries.emplace_back(type, limit);
        std::vector<CloudFilePickerModel::Document> documents;
        // The query returns as many documents as the limit asks for, so a page looks full and a
        // larger one is worth asking for. Three extra documents follow; the hidden one and the
        // transcription part are not listed, which makes 60 + 3 - 2 = 61.
        for (int i = 0; i < limit; ++i) documents.emplace_back("f" + std::to_string(i), document("file " + std::to_string(i) + ".pdf", type, i % 2 == 0));
        auto hidden = document("hidden.pdf");
        hidden.emplace("hiddenInFileManager", AnyValue(true));
        documents.emplace_back("hidden", hidden);
        documents.emplace_back("part", document("Transcription_meeting_part3.mp3"));
        documents.emplace_back("annual", document("annual report.pdf"));
        return documents;
    };
    // A preselected document older than the loaded page still comes back.
    const auto older = record("old", "old.pdf", "Oud verslag");
    const auto loadedPreselection = record("f3", "stale.pdf", "stale");
    CloudFilePickerModel picker(query, true, {older, loadedPreselection});
    picker.load();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
    EXPECT_EQ(queries, (std::vector<std::pair<std::string, int>>{{"files", 60}}));
    EXPECT_EQ(picker.files().size(), 61u);

    // The search ignores case and the space around the text, and text of only white space means no
    // search. It narrows what is visible, not what is loaded.
    picker.setSearch("  ANNUAL ");
    ASSERT_EQ(picker.visibleFiles().size(), 1u);
    picker.setSearch("   ");
    EXPECT_EQ(picker.visibleFiles().size(), 61u);
    picker.setSearch("nothing like it");
    EXPECT_TRUE(picker.visibleFiles().empty());
    picker.setSearch("");

    // The result holds both preselected documents although "old" was in no loaded page. Confirming
    // does not use up the picker, which goes on loading below.
    const auto result = picker.confirm();
    ASSERT_EQ(result.size(), 2u);
    // The loaded record refreshes the preselected one; names sort as a file browser sorts them.
    EXPECT_EQ(result[0].name, "file 3.pdf");
    EXPECT_EQ(result[1].id, "old");

    // Only reaching the end of the visible list asks for more; the first row leaves the limit
    // alone. The limit goes up at once, before the new load is done.
    picker.loadMoreIfNeeded(picker.visibleFiles().front().id);
    EXPECT_EQ(picker.limit(), 60);
    picker.loadMoreIfNeeded(picker.visibleFiles().back().id);
    EXPECT_EQ(picker.limit(), 120);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
    // A larger page is asked for from the start with the higher limit, not as a second part, so
    // its result replaces the first: 120 + 3 - 2 = 121 files, not 61 more.
    EXPECT_EQ(queries, (std::vector<std::pair<std::string, int>>{{"files", 60}, {"files", 120}}));
    EXPECT_EQ(picker.files().size(), 121u);
}

// A category is its raw value; a load is keyed by that value and the limit.
TEST(CloudFilePicker, CategoriesAreTheirRawValuesAndKeyTheLoad)
{
    KorvaneTests::coreApplication();
    const struct {
        const char* raw;
        std::optional<CloudFilePickerModel::Category> category;
    } cases[] = {
        {"documents", CloudFilePickerModel::Category::documents},
        {"generated", CloudFilePickerModel::Category::generated},
        {"uploaded", CloudFilePickerModel::Category::uploaded},
        {"Documents", std::nullopt},
        {"documents ", std::nullopt},
        {"", std::nullopt},
        {"images", std::nullopt},
    };
    // Raw values are matched exactly, including case and trailing spaces, and a known category
    // must turn back into the same text. "images" is a stored type, not a category.
    for (const auto& test : cases) {
        EXPECT_EQ(CloudFilePickerModel::categoryFromRawValue(test.raw), test.category) << test.raw;
        if (test.category) {
            EXPECT_EQ(CloudFilePickerModel::rawValue(*test.category), test.raw);
        }
    }
    const auto full = [](const std::string& type,
                         int limit) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        std::vector<CloudFilePickerModel::Document> documents;
        for (int i = 0; i < limit; ++i)
            documents.emplace_back("f" + std::to_string(i), document("file " + std::to_string(i) + ".png", type, true));
        return documents;
    };
    CloudFilePickerModel picker(full, false, {});
    EXPECT_EQ(picker.loadKey(), "documents-60");
    // Changing the category starts its own load; load() is not called in this test. Waiting for it
    // matters, since back() below needs a list that is not empty.
    picker.setCategory(CloudFilePickerModel::Category::generated);
    EXPECT_EQ(picker.loadKey(), "generated-60");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
    picker.loadMoreIfNeeded(picker.visibleFiles().back().id);
    EXPECT_EQ(picker.loadKey(), "generated-120");
}

TEST(CloudFilePicker, SortsNamesNumericallyAndFiltersImageCategories)
{
    KorvaneTests::coreApplication();
    const auto query = [](const std::string& type, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        // The documents category asks for "files" and fails here; the generated and uploaded ones
        // ask for another type and succeed. One picker can so be followed from a failed load to a
        // good one.
        if (type == "files") return std::unexpected(std::string("offline"));
        return std::vector<CloudFilePickerModel::Document>{{"1", document("file 10.png", type, true)},
                                                           {"2", document("File 2.png", type, false)},
                                                           {"3", document("file 1.png", type, true)}};
    };
    CloudFilePickerModel picker(query, false, {});
    picker.load();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
    EXPECT_EQ(picker.failed(), std::optional<std::string>("offline"));
    picker.setCategory(CloudFilePickerModel::Category::generated);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
    EXPECT_EQ(picker.visibleFiles().size(), 2u);
    picker.setCategory(CloudFilePickerModel::Category::uploaded);
    EXPECT_EQ(picker.visibleFiles().size(), 1u);
    // Records 1 and 3 are not visible under the uploaded category, yet confirm() returns them: a
    // selection covers all loaded records, not just those the category shows.
    picker.setSelection({"1", "2", "3"});
    const auto result = picker.confirm();
    ASSERT_EQ(result.size(), 3u);
    // Names are compared without regard to case and with digits as numbers. Plain character order
    // would put "File 2.png" first, for its capital, and "file 10.png" ahead of any "file 2.png".
    EXPECT_EQ(result[0].name, "file 1.png");
    EXPECT_EQ(result[1].name, "File 2.png");
    EXPECT_EQ(result[2].name, "file 10.png");
}

TEST(FileLibraryFilters, WordsChooseKindsAndTheStoredTypeToAskFor)
{
    using Kind = NativeFileKind;
    struct Case {
        const char* word;
        bool document, image, audio;
        std::optional<std::string> stored;
    };
    // Each word is tried against all three kinds and then for the stored type to ask for. The two
    // functions come in as parameters, and the text names the rule set in a failure.
    const auto check = [](const std::vector<Case>& cases, auto keeps, auto storedType, const char* rules) {
        for (const auto& c : cases) {
            EXPECT_EQ(keeps(c.word, Kind::document), c.document) << rules << ": " << c.word;
            EXPECT_EQ(keeps(c.word, Kind::image), c.image) << rules << ": " << c.word;
            EXPECT_EQ(keeps(c.word, Kind::audio), c.audio) << rules << ": " << c.word;
            EXPECT_EQ(storedType(c.word), c.stored) << rules << ": " << c.word;
        }
    };
    // Audio and documents are both stored as "files", so the stored type alone cannot tell them
    // apart and the kind has to narrow the result afterwards. A word that is no filter, "Images"
    // and the empty one included, keeps every kind and asks for no type.
    check({
              {"images", false, true, false, "images"},
              {"audio", false, false, true, "files"},
              {"documents", true, false, false, "files"},
              {"document", true, true, true, std::nullopt}, // not a filter word
              {"files", true, false, true, "files"},
              {"all", true, true, true, std::nullopt},
              {"Images", true, true, true, std::nullopt}, // compared exactly
              {"", true, true, true, std::nullopt},
          },
          fileKindMatchesFilter, storedFileTypeForFilter, "filter words");
}

// The picker's documents list keeps documents and audio; an image record among them stays out.
// Each category lists what its query loaded, narrowed by the generated flag only: a record the
// backend types otherwise than its kind still shows where the query found it.
TEST(CloudFilePicker, CategoriesNarrowTheLoadedRecordsByTheGeneratedFlagOnly)
{
    KorvaneTests::coreApplication();
    const auto query = [](const std::string& type, int) -> std::expected<std::vector<CloudFilePickerModel::Document>, std::string> {
        auto audio = document("les.mp3", type);
        // The helper sets no content type, so it is added here to make this record audio by its
        // own data too.
        audio.insert_or_assign("contentType", AnyValue(std::string("audio/mpeg")));
        return std::vector<CloudFilePickerModel::Document>{{"1", document("verslag.pdf", type)},
                                                           {"2", audio},
                                                           {"3", document("foto.png", "images", true)},
                                                           {"4", document("scan.png", "files", false)}};
    };
    using Category = CloudFilePickerModel::Category;
    // The visible names keep the order in which the query returned them; sorting by name belongs
    // to confirm(). The documents category shows all four, and the other two split them by flag:
    // only foto.png is marked as generated.
    const std::vector<std::pair<Category, std::vector<std::string>>> cases{
        {Category::documents, {"verslag.pdf", "les.mp3", "foto.png", "scan.png"}},
        {Category::generated, {"foto.png"}},
        {Category::uploaded, {"verslag.pdf", "les.mp3", "scan.png"}},
    };
    CloudFilePickerModel picker(query, false, {});
    picker.load();
    for (const auto& [category, expected] : cases) {
        picker.setCategory(category);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !picker.loading(); }));
        std::vector<std::string> names;
        for (const auto& record : picker.visibleFiles()) names.push_back(record.name);
        EXPECT_EQ(names, expected) << static_cast<int>(category);
    }
}

// A stored file's symbol follows its extension in any case; names without one or with an unknown one are "doc".
TEST(CloudFilePicker, TheSymbolOfAStoredFileFollowsItsExtension)
{
    // Only the part after the last slash is searched for an extension, so the dot in
    // "map.pdf/bestand" does not make it a PDF. A name ending in a dot has an empty extension and
    // gets the plain symbol.
    const std::pair<const char*, const char*> cases[] = {
        {"Verslag.PDF", "doc.richtext"}, {"notes.md", "doc.text"},   {"cijfers.Xlsx", "tablecells"},
        {"les.key", "rectangle.on.rectangle"}, {"foto.HEIC", "photo"}, {"les.m4a", "waveform"},
        {"film.webm", "film"},           {"README", "doc"},          {"archief.zip", "doc"},
        {"map.pdf/bestand", "doc"},      {"verslag.", "doc"},
    };
    for (const auto& [file, symbol] : cases) EXPECT_EQ(fileKindSymbol(file), symbol) << file;
}

TEST(PromptCacheConsentTest, AsksOnceAndReleasesEveryWaitingSubmission)
{
    KorvaneTests::coreApplication();
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        bool asks;
    };
    // A stored refusal is a choice as much as an approval, so neither asks again. Version 1.9 is
    // accepted and 0.5 is not, and a status other than the two known ones counts as no answer.
    const Case cases[] = {
        {"approved", JSONValue::object({{"status", "approved"}, {"version", 1}}), false},
        {"declined", JSONValue::object({{"status", "declined"}, {"version", 1.9}}), false},
        {"version 0", JSONValue::object({{"status", "approved"}, {"version", 0.5}}), true},
        {"other status", JSONValue::object({{"status", "maybe"}, {"version", 1}}), true},
        {"nothing stored", std::nullopt, true},
    };
    for (const auto& c : cases) {
        int reads = 0;
        std::vector<JSONValue> written;
        // The write hook reads this variable by reference, so the test can let the first write
        // fail and later ones succeed on the same object.
        bool writeSucceeds = false;
        PromptCacheConsent consent({.read = [&]() -> std::expected<std::optional<JSONValue>, std::string> { ++reads; return c.stored; },
                                    .write = [&](const JSONValue& record) { written.push_back(record); return writeSucceeds; },
                                    .now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); }});
        int proceeded = 0;
        // Another provider's submission goes ahead within the call itself, before anything stored
        // has been read.
        consent.ensureChoice("Anthropic", [&] { ++proceeded; });
        EXPECT_EQ(proceeded, 1) << c.name;
        // Both spellings, "OpenAI" and "azure-openai", need the choice. They wait on one shared
        // read, which is why the read count stays at 1.
        consent.ensureChoice("OpenAI", [&] { ++proceeded; });
        consent.ensureChoice("azure-openai", [&] { ++proceeded; });
        // The wait ends either with the question open or with both submissions released, 1 + 2 =
        // 3, so one condition serves the cases that ask and those that do not.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return consent.asking() || proceeded == 3; })) << c.name;
        EXPECT_EQ(consent.asking(), c.asks) << c.name;
        EXPECT_EQ(reads, 1) << c.name;
        if (!c.asks) continue;
        int askingChanges = 0;
        QObject::connect(&consent, &PromptCacheConsent::askingChanged, [&] { ++askingChanges; });
        // The question closes within the call, but the waiting submissions are released later,
        // from the event loop. They go ahead even though the answer is no and the write fails.
        consent.resolve(false);
        EXPECT_EQ(askingChanges, 1) << c.name;
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return proceeded == 3; })) << c.name;
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0], JSONValue::object({{"status", "declined"}, {"version", 1}, {"at", "2023-11-14T22:13:20Z"},
                                                 {"app", "macos"}}));
        // The answer could not be stored: the next OpenAI submission asks again.
        consent.ensureChoice("openai", [&] { ++proceeded; });
        // The question opens within the call this time, without waiting for events. Had the failed
        // answer been kept as the choice, the submission would have gone straight through.
        EXPECT_TRUE(consent.asking()) << c.name;
        writeSucceeds = true;
        consent.answer(true);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return proceeded == 4; })) << c.name;
        consent.ensureChoice("openai", [&] { ++proceeded; });
        // With the approval stored, a submission proceeds inside the call again, so no events are
        // processed before this check.
        EXPECT_EQ(proceeded, 5) << c.name;
        // Nothing open: the question's observers hear nothing.
        askingChanges = 0;
        // Without an open question the answer is still written, as the third record after the
        // failed and the successful one, but askingChanged is not emitted.
        consent.resolve(true);
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return written.size() == 3; })) << c.name;
        EXPECT_EQ(askingChanges, 0) << c.name;
    }
}

// A saved answer handed over by the settings becomes the choice, but an open question stays open and
// its waiting submissions wait for the answer to it.
TEST(PromptCacheConsentTest, AHandedOverAnswerLeavesAnOpenQuestionToItsOwnAnswer)
{
    KorvaneTests::coreApplication();
    std::vector<JSONValue> written;
    PromptCacheConsent consent({.read = []() -> std::expected<std::optional<JSONValue>, std::string> { return std::nullopt; },
                                .write = [&](const JSONValue& record) { written.push_back(record); return true; },
                                .now = {}});
    int proceeded = 0;
    consent.ensureChoice("openai", [&] { ++proceeded; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return consent.asking(); }));
    const auto saved = JSONValue::object({{"status", "approved"}, {"version", 1}});
    consent.adopt(saved);
    // That nothing happens cannot be waited for, so a few rounds of events give a wrongly queued
    // release the chance to run before the checks.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(consent.asking()) << "only the question's own answer closes it";
    EXPECT_EQ(proceeded, 0);
    EXPECT_EQ(consent.choice(), std::optional(saved));
    int later = 0;
    consent.ensureChoice("openai", [&] { ++later; });
    // The handed-over choice counts at once for new submissions, even while the question is open.
    // Only the one already waiting stays tied to the question.
    EXPECT_EQ(later, 1) << "a submission after the handed-over answer goes at once";
    EXPECT_EQ(proceeded, 0) << "the one waiting for the question still waits";
    EXPECT_TRUE(consent.asking());
    consent.answer(false);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return proceeded == 1; }));
    EXPECT_EQ(later, 1);
    // The single write is the answer to the question. Adopting the saved choice wrote nothing, as
    // it was already stored by whoever handed it over.
    ASSERT_EQ(written.size(), 1u);

    // Without a question open, a handed-over answer is the loaded choice: no read, no question.
    int reads = 0;
    // The read would report that nothing is stored, so a submission that got this far would open
    // the question. A count of zero shows that the adopted choice stands in for the read.
    PromptCacheConsent fresh({.read = [&]() -> std::expected<std::optional<JSONValue>, std::string> { ++reads; return std::nullopt; },
                              .write = {}, .now = {}});
    fresh.adopt(saved);
    fresh.ensureChoice("openai", [&] { ++proceeded; });
    EXPECT_EQ(proceeded, 2);
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(fresh.asking());
}
