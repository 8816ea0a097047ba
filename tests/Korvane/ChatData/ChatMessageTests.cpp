/*
 * Checks how loosely typed document maps become chat messages and their nested records, and how
 * those records turn into display text. Most tests pass a map through the decode helper, which
 * fixes the message id, the decoding time and the translator, so results can be compared exactly.
 * The recurring question is what a missing or wrongly typed value does: fall back to a default,
 * drop one element or empty a whole list. The last tests cover objects that keep state between
 * calls: the page state, which counts its signals, and the snapshot decoder, whose outcome depends
 * on the snapshots it was given before.
 */
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/ChatPageState.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"
#include "Korvane/ChatData/MessageSnapshotDecoder.h"
#include "Korvane/ChatData/MessageVersion.h"
#include "Korvane/ChatData/SourceUsage.h"
#include "Korvane/ChatData/WorkflowStepInfo.h"
#include "Korvane/Localisation/L10n.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>

namespace Korvane {
namespace {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;
using namespace std::chrono_literals;

// A fixed moment passed in as the time of decoding. A message without a readable creation date
// takes it as its createdAt, so the tests can compare that field exactly.
const auto decodedAt = std::chrono::system_clock::time_point(1'700'000'000s);

// Keys echoed with their parameters, so a test sees which text was asked for.
std::string echo(std::string_view key, const TextParameters& parameters)
{
    // For example, a key with gelezen 2 and totaal 5 becomes "KEY|gelezen=2|totaal=5", in the
    // order in which the parameters are iterated.
    std::string text(key);
    for (const auto& [name, value] : parameters) text += "|" + name + "=" + value;
    return text;
}

// Every message made here has the id "m1", so two of them can differ in content and still count as
// the same message where only the id matters.
ChatMessage decode(Map fields) { return ChatMessage::fromDocument("m1", fields, decodedAt, echo); }

TEST(ChatMessageRecord, AnEmptyDocumentGivesEveryDefault)
{
    const auto message = decode({});
    // Comparing against a default-built record covers all the members that equality looks at, so a
    // decoder default that drifts from the member's own default fails here.
    ChatMessage expected;
    expected.id = "m1";
    expected.createdAt = decodedAt;
    EXPECT_EQ(message, expected);
    // The type is the one text default that is not empty.
    EXPECT_EQ(message.type, "tekst");
}

TEST(ChatMessageRecord, FieldsOfTheWrongKindFallBackToTheirDefaults)
{
    // Each field holds a value of a kind its reader does not expect. Decoding must neither fail
    // nor convert: the number 5 does not become the text "5".
    const auto message = decode({
        {"prompt", 5},
        {"status", nullptr},
        {"label", AnyValue::array({"x"})},
        {"type", true},
        {"stopReason", 3},
        {"awaitingApproval", "true"},
        {"internetUrls", AnyValue::array({"a", 1})},
        {"reasoningBlocks", "one"},
        {"agentPlan", AnyValue::array({})},
        {"deepAgent", "thread"},
        {"versies", AnyValue::map({{"modelIdentifier", "m"}})},
        {"_fl_meta_", AnyValue::map({{"createdDate", "2024-01-01"}})},
        {"quizResultaat", AnyValue::map({{"antwoorden", "not json"}})},
    });
    EXPECT_EQ(message.prompt, "");
    EXPECT_EQ(message.status, "");
    EXPECT_EQ(message.label, "");
    EXPECT_EQ(message.type, "tekst");
    EXPECT_FALSE(message.stopReason());
    // The text "true" is not read as a flag, so approval is not assumed from a loosely typed
    // value.
    EXPECT_FALSE(message.awaitingApproval);
    EXPECT_TRUE(message.internetURLs().empty()) << "one non-text element empties the list";
    EXPECT_EQ(message.reasoning(), "");
    EXPECT_FALSE(message.plan());
    EXPECT_FALSE(message.deepAgent());
    EXPECT_TRUE(message.versions().empty());
    EXPECT_EQ(message.createdAt, decodedAt) << "a text is no timestamp";
    EXPECT_FALSE(message.quizAnswers());
}

TEST(ChatMessageRecord, ResponseFormsGiveTextAndParts)
{
    struct Case {
        const char* what;
        AnyValue response;
        std::string text;
        std::vector<std::string> parts;
    };
    // Texts in a list are joined by a blank line. One element that is no text empties the joined
    // answer, while the parts keep an empty string in its place, so the positions of the others do
    // not shift.
    const std::vector<Case> cases{
        {"a text", "A", "A", {}},
        {"two texts", AnyValue::array({"A", "B"}), "A\n\nB", {"A", "B"}},
        {"a text and a number", AnyValue::array({"A", 1}), "", {"A", ""}},
        {"null", nullptr, "", {}},
    };
    for (const auto& c : cases) {
        const auto message = decode({{"response", c.response}});
        EXPECT_EQ(message.response, c.text) << c.what;
        EXPECT_EQ(message.responseParts(), c.parts) << c.what;
    }
}

TEST(ChatMessageRecord, OptionalTextsKeepOrDropTheEmptyString)
{
    // The fields fall into two groups. For the regeneration link and the workflow id an empty
    // string means no value; for the stop reason and the resume id it is kept as a value of its
    // own.
    const auto message = decode({{"regeneratedFromChatberichtId", ""},
                                 {"workflowId", ""},
                                 {"stopReason", ""},
                                 {"n8nResumeId", ""},
                                 {"n8nStepLabel", ""},
                                 {"n8nStepId", "step"}});
    EXPECT_FALSE(message.regeneratedFromChatberichtId());
    EXPECT_FALSE(message.workflowId());
    EXPECT_EQ(message.stopReason(), "");
    EXPECT_EQ(message.n8nResumeID(), "");
    EXPECT_FALSE(message.n8nStepLabel()) << "an empty label does not fall back to the step id";
    // The step id stands in for the label only when the label field is absent.
    EXPECT_EQ(decode({{"n8nStepId", "step"}}).n8nStepLabel(), "step");
}

TEST(ChatMessageRecord, AgentRecordsDecodeWholeOrNotAtAll)
{
    // A complete step apart from its status, which the cases below vary.
    const auto step = [](const char* status) {
        return AnyValue::map({{"id", "s"}, {"label", "L"}, {"status", status}, {"kind", "tool"}});
    };
    EXPECT_EQ(decode({{"agentSteps", AnyValue::array({step("running"), step("completed")})}}).steps().size(), 2u);
    // An older writer's step, with an unknown status or without its kind, keeps the work log.
    EXPECT_EQ(decode({{"agentSteps", AnyValue::array({step("running"), step("pending"), step("completed")})}})
                  .steps().size(),
              3u);
    // The second step lacks its kind and is read as a tool step, so an incomplete but identifiable
    // step does not cost the list its other entries.
    const auto kindless = decode({{"agentSteps", AnyValue::array({step("running"), AnyValue::map({{"id", "s2"}, {"label", "L"},
                                                                                                   {"status", "error"}})})}})
                              .steps();
    ASSERT_EQ(kindless.size(), 2u);
    EXPECT_EQ(kindless[1].kind, AgentTimelineStep::Kind::tool);
    // The list is decoded as a whole: a step that cannot be read empties it.
    EXPECT_TRUE(decode({{"agentSteps", AnyValue::array({step("running"), AnyValue::map({{"id", "s2"}, {"label", 7}})})}})
                    .steps().empty())
        << "a label that is no text empties the list";
    EXPECT_TRUE(
        decode({{"agentSteps", AnyValue::array({step("running"), AnyValue::map({{"label", "L"}})})}}).steps().empty())
        << "a step without an id empties the list";
    // The input checkpoint is left out on purpose: the record must still decode, with that member
    // empty.
    const auto checkpoint = decode({{"deepAgent", AnyValue::map({{"threadId", "t"},
                                                                 {"runId", "r"},
                                                                 {"modelIdentifier", "m"},
                                                                 {"agentRuntime", "deep-agent"},
                                                                 {"status", "streaming"},
                                                                 {"outputCheckpointId", "c2"}})}});
    // Stops the test before the record is dereferenced.
    ASSERT_TRUE(checkpoint.deepAgent());
    EXPECT_EQ(checkpoint.deepAgent()->outputCheckpointId, "c2");
    EXPECT_FALSE(checkpoint.deepAgent()->inputCheckpointId);
}

TEST(ChatMessageRecord, TodosReadLeniently)
{
    using Status = AgentTodo::Status;
    const auto todo = [](const char* content, const char* status) {
        return AnyValue::map({{"content", content}, {"status", status}});
    };
    // Leniency applies to the status and to a bare text, not to the shape of the list. An element
    // that is neither a map nor a text empties everything, even when a good to-do stands beside
    // it, so a list is never shown with silent gaps.
    const struct {
        const char* name;
        AnyValue stored;
        std::vector<AgentTodo> expected;
    } cases[] = {
        {"written form",
         AnyValue::array({todo("a", "pending"), todo("b", "in_progress"), todo("c", "completed")}),
         {{"a", Status::pending}, {"b", Status::in_progress}, {"c", Status::completed}}},
        {"done is completed", AnyValue::array({todo("x", "done")}), {{"x", Status::completed}}},
        {"active and doing are in progress",
         AnyValue::array({todo("a", "active"), todo("d", "doing")}),
         {{"a", Status::in_progress}, {"d", Status::in_progress}}},
        {"unknown or no status is pending",
         AnyValue::array({todo("u", "blocked"), AnyValue::map({{"content", "n"}})}),
         {{"u", Status::pending}, {"n", Status::pending}}},
        {"a bare text is a pending to-do", AnyValue::array({"write tests"}), {{"write tests", Status::pending}}},
        {"a number among to-dos empties the list", AnyValue::array({todo("a", "done"), 3}), {}},
        {"a null among to-dos empties the list", AnyValue::array({AnyValue(), todo("a", "done")}), {}},
        {"a map instead of a list", todo("a", "done"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode({{"agentTodos", c.stored}}).todos(), c.expected);
    }
}

TEST(ChatMessageRecord, ImagesTakeTextsAndReferencePaths)
{
    // The number is skipped and the other two stay, unlike internetUrls, where one wrong element
    // empties the list. Of a reference only the path is used.
    const auto message = decode({{"beelden", AnyValue::array({"a.png", DesktopCore::DocumentReference{"(default)", "bestanden/f1"}, 3})}});
    EXPECT_EQ(message.images(), (std::vector<std::string>{"a.png", "bestanden/f1"}));
}

TEST(ChatMessageRecord, QuizComesFromQuizDataOrAQuizResponse)
{
    const std::string quiz = R"({"pages":[]})";
    EXPECT_EQ(decode({{"type", "quiz"}, {"response", quiz}}).quizJSON(), quiz);
    EXPECT_TRUE(decode({{"type", "quiz"}, {"response", quiz}}).quiz());
    // The stored text is kept even when it does not parse, so quizJSON has a value while quiz is
    // empty. Callers must check quiz before they use its pages.
    const auto broken = decode({{"type", "quiz"}, {"response", "{"}});
    EXPECT_EQ(broken.quizJSON(), "{");
    EXPECT_FALSE(broken.quiz());
    EXPECT_FALSE(decode({{"response", quiz}}).quizJSON()) << "only a quiz answer is a quiz";
}

TEST(ChatMessageRecord, SourcesComeFromTheFinishedVersionOfTheMessagesModel)
{
    const auto usage = [](const char* name) {
        return AnyValue::map({{name, AnyValue::map({{"soort", "volledig"}, {"naam", name}})}});
    };
    // Sources are present on the document and on the streaming version, but the finished version
    // of the same model has none. That version decides, so neither of the other two may be used as
    // a fallback.
    const auto message = decode({
        {"modelIdentifier", "m"},
        {"bronGebruik", usage("document")},
        {"versies", AnyValue::array({
                        AnyValue::map({{"modelIdentifier", "m"}, {"status", "streaming"}, {"bronGebruik", usage("first")}}),
                        AnyValue::map({{"modelIdentifier", "m"}, {"status", "afgerond"}}),
                    })},
    });
    EXPECT_TRUE(message.sourceUsage().empty()) << "the finished version holds the sources, even when it has none";
    // With no versions stored, the document's own sources are read.
    EXPECT_EQ(decode({{"bronGebruik", usage("document")}}).sourceUsage().size(), 1u);
}

TEST(ChatMessageRecord, SourcesSortNumericallyIgnoringCase)
{
    Map sources;
    // Plain text order would put "bron 10" before "Bron 2", and capitals before small letters. The
    // expected order needs both the number comparison and the disregard for case.
    for (const auto* name : {"bron 10", "Bron 2", "bron 1"})
        sources.emplace(std::string("k") + name, AnyValue::map({{"soort", "selectie"}, {"naam", name}}));
    // This entry has no naam, and its soort differs in case from the "volledig" used elsewhere. It
    // is left out without affecting the other three.
    sources.emplace("skipped", AnyValue::map({{"soort", "Volledig"}}));
    const auto message = decode({{"bronGebruik", AnyValue(sources)}});
    std::vector<std::string> names;
    for (const auto& source : message.sourceUsage()) names.push_back(source.name);
    EXPECT_EQ(names, (std::vector<std::string>{"bron 1", "Bron 2", "bron 10"}));
}

TEST(ChatMessageRecord, EqualityComparesCreationTimeAndVersionOrder)
{
    Map fields{{"versies", AnyValue::array({AnyValue::map({{"modelIdentifier", "a"}}), AnyValue::map({{"modelIdentifier", "b"}})})}};
    auto first = ChatMessage::fromDocument("m", fields, decodedAt);
    // One millisecond is enough to make two messages differ, so equality does not round the
    // creation time.
    EXPECT_NE(first, ChatMessage::fromDocument("m", fields, decodedAt + 1ms));
    auto swapped = first;
    // The same two versions in another order count as a change.
    std::swap(swapped.editVersions()[0], swapped.editVersions()[1]);
    EXPECT_NE(first, swapped);
    EXPECT_TRUE(ChatMessage::inProgressStatuses().contains("processing_tools"));
    // A turn that waits for approval is not counted as in progress, although it is not finished
    // either.
    EXPECT_FALSE(ChatMessage::inProgressStatuses().contains("wacht_op_goedkeuring"));
}

// A plain text turn carries no block of the rare members; a copy shares the block of the turn it
// was copied from until one of the two edits it.
TEST(ChatMessageRecord, RareMembersAreSharedUntilEdited)
{
    // All four fields set here live in the message itself, so no block needs to be allocated for
    // an ordinary turn.
    EXPECT_FALSE(decode({{"prompt", "Vraag"}, {"response", "Antwoord"}, {"status", "afgerond"}, {"label", "L"}}).hasDetails());
    const auto agent = decode({{"stopReason", "goal_paused"}, {"bestandsNamen", AnyValue::array({"a.pdf"})}});
    ASSERT_TRUE(agent.hasDetails());
    struct Case {
        const char* name;
        std::function<void(ChatMessage&)> edit;
    };
    // The edits cover the ways a shared block can be touched: growing a list, clearing a value and
    // setting one that was empty. Each edit accessor has to separate the copy from the original
    // before it hands out a reference, otherwise the write would show up in both.
    const std::vector<Case> cases{
        {"a list", [](ChatMessage& m) { m.editFileNames().push_back("b.pdf"); }},
        {"an optional", [](ChatMessage& m) { m.editStopReason().reset(); }},
        {"a member the turn did not have", [](ChatMessage& m) { m.editWorkflowId() = "w1"; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so an edit cannot carry over into the next one.
        auto copy = agent;
        c.edit(copy);
        EXPECT_NE(copy, agent) << c.name;
        EXPECT_EQ(agent.fileNames(), std::vector<std::string>{"a.pdf"}) << c.name << ": the original keeps its block";
        EXPECT_EQ(agent.stopReason(), "goal_paused") << c.name;
        EXPECT_FALSE(agent.workflowId()) << c.name;
    }
    // A turn whose block was edited back to empty equals one that never had one.
    const auto plain = decode({});
    // Takes a turn without a block, gives it one by adding an image and then clears the list.
    // Equality must therefore look at the content of the block and not at whether one exists.
    auto emptied = plain;
    emptied.editImages().push_back("x");
    EXPECT_NE(emptied, plain);
    emptied.editImages().clear();
    EXPECT_EQ(emptied, plain);
}

TEST(ChatNestedRecords, VersionIdentifiersGiveTheirCreationTime)
{
    struct Case {
        const char* id;
        std::optional<std::chrono::milliseconds> at;
    };
    // An id gives a time only when it is a "v" followed by at least one digit and nothing else;
    // the digits are milliseconds since the epoch. So "v1700000000123" is 1,700,000,000.123
    // seconds, while "v12x" is refused as a whole instead of being read as 12.
    const std::vector<Case> cases{
        {"v1700000000123", 1'700'000'000'123ms}, {"vabc", std::nullopt}, {"1700000000123", std::nullopt},
        {"v", std::nullopt},                     {"v12x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = MessageVersion::fromMap(AnyValue::map({{"modelIdentifier", "m"}, {"id", c.id}}));
        ASSERT_TRUE(version) << c.id;
        EXPECT_EQ(version->createdAt, c.at ? std::optional(std::chrono::system_clock::time_point(*c.at)) : std::nullopt)
            << c.id;
    }
    // With only a model identifier, both the id and the label fall back to it.
    const auto bare = MessageVersion::fromMap(AnyValue::map({{"modelIdentifier", "m"}}));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "m");
    EXPECT_EQ(bare->label, "m");
    EXPECT_FALSE(bare->rawResponse);
    // The model identifier is the one field a version cannot do without: a number in its place
    // gives no version.
    EXPECT_FALSE(MessageVersion::fromMap(AnyValue::map({{"modelIdentifier", 1}})));
}

TEST(ChatNestedRecords, BlockRangesJoinRunsInTheGivenOrder)
{
    struct Case {
        std::vector<std::int64_t> blocks;
        std::string text;
    };
    // A block joins the current run only when it is exactly one higher than the block before it.
    // The input is not sorted, so 3, 1, 2 gives "3, 1–2". The last case guards the comparison
    // itself: adding one to the largest integer overflows, and a wrapped result would make the
    // smallest integer look like its successor.
    const std::vector<Case> cases{
        {{1, 2, 3, 5}, "1\u20133, 5"},       {{1, 2, 3, 5, 7, 8}, "1\u20133, 5, 7\u20138"},
        {{3, 1, 2}, "3, 1\u20132"},          {{4}, "4"},
        {{}, ""},                            {{INT64_MAX, INT64_MIN}, "9223372036854775807, -9223372036854775808"},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceUsage::blockRanges(c.blocks), c.text);
}

TEST(ChatNestedRecords, MemoryValuesReadAsText)
{
    struct Case {
        const char* what;
        std::optional<AnyValue> value;
        std::string text;
    };
    // Values that carry nothing to show become a dash. The integers beyond 2^53 check that whole
    // numbers do not pass through a double, which would turn 9007199254740993 into
    // 9007199254740992. A map is written as JSON with sorted keys and an escaped slash, so its
    // text does not depend on the order in which the fields were given.
    const std::vector<Case> cases{
        {"missing", std::nullopt, "\u2014"},
        {"null", AnyValue(nullptr), "\u2014"},
        {"empty text", AnyValue(""), "\u2014"},
        {"empty list", AnyValue::array({}), "\u2014"},
        {"true", AnyValue(true), "COMMON.YES"},
        {"whole double", AnyValue(2.0), "2"},
        {"fraction", AnyValue(-2.5), "-2.5"},
        {"integer past 2^53", AnyValue(std::int64_t{9007199254740993}), "9007199254740993"},
        {"largest integer", AnyValue(INT64_MAX), "9223372036854775807"},
        {"large negative integer", AnyValue(std::int64_t{-9007199254740993}), "-9007199254740993"},
        {"smallest integer", AnyValue(INT64_MIN), "-9223372036854775808"},
        {"list", AnyValue::array({1, "x", false}), "1, x, COMMON.NO"},
        {"map", AnyValue::map({{"b", "a/b"}, {"a", 1}}), R"({"a":1,"b":"a\/b"})"},
    };
    // A missing value is passed as a null pointer, which is distinct from a pointer to a stored
    // null, though both give the dash.
    for (const auto& c : cases)
        EXPECT_EQ(WorkflowStepInfo::memoryValueText(c.value ? &*c.value : nullptr, echo), c.text) << c.what;

    // Underscores, hyphens and inner capitals separate words, leading separators vanish and the
    // first letter becomes a capital. The accented and sharp-s keys check that this works on
    // Unicode characters and not on single bytes: "ß" grows into "SS".
    for (const auto& [key, shown] : std::vector<std::pair<std::string, std::string>>{
             {"user_name", "User name"}, {"stepLabel", "Step Label"}, {"__x-y", "X y"},
             {"\u00e9tape_suivante", "\u00c9tape suivante"}, {"\u00dfe", "SSe"}, {"", ""}}) {
        EXPECT_EQ((WorkflowStepInfo::Memory{0, key, ""}.displayKey()), shown) << key;
    }
    // The first update has no key and is dropped. The second keeps id 1, its position in the
    // stored list, so ids do not shift when an entry is left out.
    const auto step = WorkflowStepInfo::fromMap(
        2, AnyValue::map({{"memoryUpdates", AnyValue::array({AnyValue::map({{"value", 1}}), AnyValue::map({{"key", "k"}})})}}), echo);
    // The id begins with the position passed in; nothing in this map supplies a part after the
    // dash.
    EXPECT_EQ(step.id, "2-");
    ASSERT_EQ(step.memory.size(), 1u);
    EXPECT_EQ(step.memory[0].id, 1);
}

// Messages decode as the program decodes them, with no translator given: yes and no come from the
// application's catalogues, not the raw keys.
TEST(ChatNestedRecords, MemoryFlagsReadInTheInterfaceLanguage)
{
    const auto& l10n = L10n::shared();
    const auto yes = l10n.text("COMMON.YES");
    const auto no = l10n.text("COMMON.NO");
    // If the catalogues were not loaded, both sides of the later comparisons could be the raw keys
    // and the test would prove nothing.
    ASSERT_NE(yes, "COMMON.YES");
    ASSERT_NE(no, "COMMON.NO");

    // The second entry puts a flag inside a list, which checks that the translator also reaches
    // nested values.
    const auto memory = AnyValue::array({AnyValue::map({{"key", "done"}, {"value", true}}),
                                         AnyValue::map({{"key", "flags"}, {"value", AnyValue::array({false, 1})}})});
    const auto message = ChatMessage::fromDocument(
        "m1", Map{{"workflowSteps", AnyValue::array({AnyValue::map({{"memoryUpdates", memory}})})}}, decodedAt);
    ASSERT_EQ(message.workflowSteps().size(), 1u);
    const auto& entries = message.workflowSteps()[0].memory;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, yes);
    EXPECT_EQ(entries[1].value, no + ", 1");
    const AnyValue flag(false);
    EXPECT_EQ(WorkflowStepInfo::memoryValueText(&flag), no);
}

TEST(ChatNestedRecords, SourceTextsNameTheirKeysAndParameters)
{
    SourceUsage selection;
    selection.name = "a.pdf";
    selection.kind = SourceUsage::Kind::selectie;
    // Having read one part of one says nothing useful, so the count is left out. With 2 of 5 it is
    // added in brackets.
    selection.partsRead = 1;
    selection.partsTotal = 1;
    EXPECT_EQ(selection.summaryLine(echo), "a.pdf: MESSAGE.SOURCE_USAGE.KIND_SELECTIE");
    selection.partsRead = 2;
    selection.partsTotal = 5;
    EXPECT_EQ(selection.summaryLine(echo),
              "a.pdf: MESSAGE.SOURCE_USAGE.KIND_SELECTIE (MESSAGE.SOURCE_USAGE.PARTS|gelezen=2|totaal=5)");

    SourceUsage incomplete;
    // The kind already says that the source is incomplete, so the explanation states it once
    // although the flag is set as well.
    incomplete.kind = SourceUsage::Kind::onvolledig;
    incomplete.incomplete = true;
    incomplete.reason = "r";
    EXPECT_EQ(incomplete.explanation(echo), "MESSAGE.SOURCE_USAGE.EXPLAIN_ONVOLLEDIG|reden=r");
    // Now the kind says the source was read in full while the incomplete flag is still set. The
    // explanation joins three sentences: the one for the kind, the blocks 1–2 of 4, and the
    // incomplete notice, which here comes from the flag.
    incomplete.kind = SourceUsage::Kind::volledig;
    incomplete.blocks = {1, 2};
    incomplete.totalBlocks = 4;
    EXPECT_EQ(incomplete.explanation(echo),
              "MESSAGE.SOURCE_USAGE.EXPLAIN_VOLLEDIG|reden=r MESSAGE.SOURCE_USAGE.BLOCKS|blokken=1\u20132|totaal=4 "
              "MESSAGE.SOURCE_USAGE.EXPLAIN_ONVOLLEDIG|reden=r");
}

TEST(ChatTextAnnotations, AMapNeedsOnlyItsSourceAndText)
{
    // The start and the source index are given as texts. They are not parsed: the start becomes 0
    // and the index stays empty.
    const auto annotation = ChatTextAnnotation::fromMap(
        AnyValue::map({{"sourceMessageId", "m"}, {"text", "t"}, {"start", "12"}, {"sourceIndex", "1"}}));
    ASSERT_TRUE(annotation);
    EXPECT_EQ(annotation->sourceField, "response");
    EXPECT_EQ(annotation->start, 0);
    EXPECT_FALSE(annotation->sourceIndex);
    // Eight fields are written without a source index and nine with one, so an empty index is left
    // out of the stored map and not written as null.
    EXPECT_EQ(annotation->firestoreFields().size(), 8u);
    EXPECT_FALSE(ChatTextAnnotation::fromMap(AnyValue::map({{"sourceMessageId", "m"}})));

    ChatTextAnnotation placed = *annotation;
    placed.start = 12;
    // The parts of the id are separated by bars, and an empty part keeps its place. The start is
    // among them, so the same text at two positions gives two ids.
    EXPECT_EQ(placed.id(), "m||12|t");
    placed.sourceIndex = 3;
    EXPECT_EQ(placed.firestoreFields().size(), 9u);
    // The no-break space and the ideographic space count as white space too, next to the ASCII
    // blanks.
    EXPECT_EQ(ChatTextAnnotation::removingWhitespace("a b\u00a0c\n\td\u3000e"), "abcde");
}

TEST(ChatTextAnnotations, ThePromptCarriesTheAnnotationsAsCompactJSON)
{
    EXPECT_EQ(annotatedPrompt("vraag", {}), "vraag");
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "m";
    annotation.text = "a/b";
    // Holds a quote, a backslash and a line break, the characters that JSON must escape. The slash
    // in the text above stays as it is, unlike in the memory values.
    annotation.comment = "say \"why\"\\\n";
    const auto prompt = annotatedPrompt("vraag", {annotation});
    // The members have a fixed order, and the source message id is not passed on to the prompt.
    const std::string array =
        R"([{"sourceField":"response","text":"a/b","prefix":"","suffix":"","comment":"say \"why\"\\\n"}])";
    // Stops here on a mismatch, since the size calculation below only makes sense when the prompt
    // ends in this array.
    ASSERT_TRUE(prompt.ends_with(array)) << prompt;
    // The 5 is the length of "vraag". The remaining 385 include the line breaks around the
    // instruction, so any change to its wording shows up here.
    EXPECT_EQ(prompt.size() - array.size() - 5, 385u) << "the instruction block is 385 characters";
    EXPECT_TRUE(prompt.starts_with("vraag\n\nThe user annotated"));
}

TEST(ChatPageStateModel, NotifiesOnlyOnChangesExceptForAnnotating)
{
    ChatPageState state;
    // The spies are connected before the first call, so they count every signal the calls below
    // cause.
    QSignalSpy scrolls(&state, &ChatPageState::scrollTargetChanged);
    QSignalSpy requests(&state, &ChatPageState::scrollRequestChanged);
    QSignalSpy annotating(&state, &ChatPageState::annotatingChanged);
    QSignalSpy reading(&state, &ChatPageState::readAloudChanged);
    // Asking for the same message twice changes the target once but raises the request number both
    // times. That lets a view scroll back to a message that is already the target.
    state.showMessage("m1");
    state.showMessage("m1");
    EXPECT_EQ(scrolls.count(), 1);
    EXPECT_EQ(requests.count(), 2);
    EXPECT_EQ(state.scrollRequest(), 2);

    const auto message = decode({});
    state.setReadAloud(message);
    state.setReadAloud(message);
    EXPECT_EQ(reading.count(), 1);

    AnnotationTarget target{message, "response"};
    // Setting an equal target again still notifies, unlike the read-aloud message above.
    state.setAnnotating(target);
    state.setAnnotating(target);
    EXPECT_EQ(annotating.count(), 2);
    // The message differs in its prompt but has the id "m1" too, so the target's id does not
    // depend on the content.
    AnnotationTarget other{decode({{"prompt", "p"}}), "response"};
    EXPECT_EQ(other.id(), target.id()) << "same message id and field: the same target";
    EXPECT_NE((AnnotationTarget{message, "prompt"}.id()), target.id());
}

// Each listener snapshot holds all of a chat's messages; only the documents that changed are
// decoded again, and every message lands at its document's place whatever moved around it.
TEST(MessageSnapshotDecoder, DecodesOnlyChangedDocumentsAndKeepsTheirOrder)
{
    // A document without an update time leaves the decoder only the fields to tell whether it
    // changed.
    const auto document = [](std::string id, std::string prompt, std::optional<std::int64_t> updated) {
        CloudBackend::DocumentSnapshot snapshot;
        snapshot.path = "chatberichten/" + id;
        snapshot.fields = Map{{"prompt", AnyValue(std::move(prompt))}};
        if (updated) snapshot.updateTime = DesktopCore::Timestamp{*updated, 0};
        return snapshot;
    };
    struct Step {
        const char* name;
        std::vector<CloudBackend::DocumentSnapshot> documents;
        std::size_t decoded;
        std::vector<std::string> prompts;
    };
    // Each step builds on what the decoder kept from the one before, so the order of the rows
    // matters. C has no stamp and counts as changed once its fields differ. When a is removed, d
    // added and the rest reordered, only d is decoded. The final row decodes a again, because a
    // document that has left the snapshot is no longer kept.
    const std::vector<Step> steps{
        {"the first snapshot", {document("a", "A", 1), document("b", "B", 1), document("c", "C", std::nullopt)}, 3, {"A", "B", "C"}},
        {"the same again", {document("a", "A", 1), document("b", "B", 1), document("c", "C", std::nullopt)}, 0, {"A", "B", "C"}},
        {"one stamped anew", {document("a", "A", 1), document("b", "B2", 2), document("c", "C", std::nullopt)}, 1, {"A", "B2", "C"}},
        {"unstamped fields changed", {document("a", "A", 1), document("b", "B2", 2), document("c", "C2", std::nullopt)}, 1, {"A", "B2", "C2"}},
        {"the first removed, one added before the rest", {document("d", "D", 1), document("c", "C2", std::nullopt), document("b", "B2", 2)}, 1, {"D", "C2", "B2"}},
        {"a repeated id", {document("d", "D", 1), document("d", "D", 1), document("b", "B2", 2)}, 0, {"D", "D", "B2"}},
        {"everything gone", {}, 0, {}},
        {"back after nothing", {document("a", "A", 1)}, 1, {"A"}},
    };
    // One decoder for all steps; a new one per step would decode everything each time.
    MessageSnapshotDecoder decoder;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto messages = decoder.decode(step.documents, std::chrono::system_clock::time_point{});
        ASSERT_TRUE(messages);
        EXPECT_EQ(decoder.lastDecodeCount(), step.decoded);
        std::vector<std::string> prompts;
        for (const auto& message : *messages) prompts.push_back(message.prompt);
        EXPECT_EQ(prompts, step.prompts);
        // The ids are checked against the documents as well, because a reused message could carry
        // the right prompt and still sit in the wrong place.
        for (std::size_t i = 0; i < messages->size(); ++i)
            EXPECT_EQ((*messages)[i].id, std::string(step.documents[i].id()));
    }
}

// A long chat's first snapshot is decoded on several threads: every message is the one its document
// decodes to alone, at its document's place, and the next snapshot decodes only what changed.
TEST(MessageSnapshotDecoder, ALongSnapshotDecodesEachMessageIntoItsPlace)
{
    // Large enough for the work to be split, so a slot written by the wrong thread would show as a
    // mismatch.
    std::vector<CloudBackend::DocumentSnapshot> documents(20'000);
    // The fields vary with the index, so no two messages are equal and a misplaced one is noticed.
    // Only the odd documents get an update time, which puts both ways of detecting a change to
    // work in the second snapshot.
    for (std::size_t i = 0; i < documents.size(); ++i) {
        documents[i].path = "chatberichten/m" + std::to_string(i);
        documents[i].fields = Map{{"prompt", AnyValue("vraag " + std::to_string(i))},
                                  {"response", AnyValue(std::string(i % 7, 'x'))},
                                  {"status", AnyValue(i % 3 ? "afgerond" : "streaming")}};
        if (i % 2) documents[i].updateTime = DesktopCore::Timestamp{static_cast<std::int64_t>(i), 0};
    }
    MessageSnapshotDecoder decoder;
    const auto first = decoder.decode(documents, decodedAt);
    ASSERT_TRUE(first);
    EXPECT_EQ(decoder.lastDecodeCount(), documents.size());
    ASSERT_EQ(first->size(), documents.size());
    // Each message is compared with its document decoded alone. The assertion stops at the first
    // difference and does not print thousands of them.
    for (std::size_t i = 0; i < documents.size(); ++i)
        ASSERT_EQ((*first)[i], ChatMessage::fromDocument(std::string(documents[i].id()), documents[i].data(), decodedAt)) << i;
    // One document gets new fields and a new stamp. For the count of 1 below, the unstamped half
    // must be recognised as unchanged by its fields alone.
    documents[12'345].fields = Map{{"prompt", AnyValue("anders")}};
    documents[12'345].updateTime = DesktopCore::Timestamp{99'999, 0};
    const auto second = decoder.decode(documents, decodedAt);
    EXPECT_EQ(decoder.lastDecodeCount(), 1u);
    EXPECT_EQ((*second)[12'345].prompt, "anders");
    // The neighbour has an even index and so no stamp; it must come through the second snapshot
    // unchanged.
    EXPECT_EQ((*second)[12'344], (*first)[12'344]);
}

} // namespace
} // namespace Korvane
