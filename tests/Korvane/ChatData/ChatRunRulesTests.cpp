/*
 * Checks the rules around a chat run: how titles and search text are derived, whether a run may
 * start and from which checkpoint, which tool switches and files go with it, and how command
 * output and message versions are kept within bounds. Most rules are laid out as tables of input
 * and expected result, and the row's description is streamed into the failure message so that a
 * broken row can be found. The tests share no state, only the helpers command and NamedTool, so
 * they can run in any order. Within the command list tests the order of events does matter,
 * because each event is applied to the list the earlier ones left behind. Only the folder check
 * touches the disk.
 */
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Runs/ComposerSubmission.h"
#include "Korvane/ChatData/ChatCommandList.h"
#include "Korvane/ChatData/ChatTitleText.h"
#include "Korvane/ChatData/MessageVersionArchive.h"
#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runs/RunLauncher.h"
#include "Korvane/Runs/RunRecorder.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/TextMeasures.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;
using DesktopCore::AnyValue;

TEST(ChatTitleTextRules, TitlesAreCleanedAndCut)
{
    struct Case {
        const char* what;
        std::string input;
        std::string cleaned;
    };
    // An upload name is an id, an underscore, a name and an extension. When it is recognised, the
    // id and extension go, underscores and hyphens become spaces and the first letter is raised:
    // "<id>_jaar_verslag-2024.pdf" gives "Jaar verslag 2024". When any part fails, as with version
    // digit 6, an empty name or a line break, the text is treated as an ordinary title: the id and
    // extension stay and only the underscore or break turns into a space.
    const std::vector<Case> cases{
        {"markup and quotes", "'Plan: *week* #2'", "Plan: week 2"},
        {"curly quotes and blanks", "  \u201CReis naar Rome\u201D  ", "Reis naar Rome"},
        {"quotes inside stay", "Het \"plan\" nu", "Het \"plan\" nu"},
        {"stored upload name", "0f8fad5b-d9cb-469f-a165-70867728950e_jaar_verslag-2024.pdf", "Jaar verslag 2024"},
        {"version digit 6 is no upload name", "0f8fad5b-d9cb-669f-a165-70867728950e_x.pdf", "0f8fad5b-d9cb-669f-a165-70867728950e x.pdf"},
        {"only an extension after the id", "0f8fad5b-d9cb-469f-a165-70867728950e_.pdf", "0f8fad5b-d9cb-469f-a165-70867728950e .pdf"},
        {"a stored name holds no line break", "0f8fad5b-d9cb-469f-a165-70867728950e_jaar\nverslag.pdf",
         "0f8fad5b-d9cb-469f-a165-70867728950e jaar verslag.pdf"},
        {"a first letter outside the basic plane", "0f8fad5b-d9cb-469f-a165-70867728950e_\U00010428\U0001042F.txt",
         "\U00010400\U0001042F"},
        {"quotes behind no-break spaces", "\u00A0\u201CReis naar Rome\u201D\u00A0", "Reis naar Rome"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatTitleText::cleanedChatTitle(c.input), c.cleaned) << c.what;
}

// The cut falls at the last space within the limit, but only if at least half the limit stands
// before it; otherwise the text is cut hard at the limit.
TEST(ChatTitleTextRules, TruncationPrefersAWordBoundaryWithHalfTheLimitBeforeIt)
{
    struct Case {
        std::string text;
        int limit;
        std::string expected;
    };
    // With limit 30 the second row's first 30 characters end in "planne". The last space has 23
    // characters before it, more than 15, so the title ends after "de". In the "Ab cdef" row only
    // 2 characters precede the space, so 30 characters are kept and the word is split.
    const std::vector<Case> cases{
        {"kort", 30, "kort"},
        {"Een lange titel over de plannen van deze week", 30, "Een lange titel over de"},
        {"Abcdefghijklmnopqrstuvwxyz0123 456789", 30, "Abcdefghijklmnopqrstuvwxyz0123"},
        {"Ab cdefghijklmnopqrstuvwxyz0123456789", 30, "Ab cdefghijklmnopqrstuvwxyz012"},
        // Characters are what a reader sees: emoji with modifiers, flags and combined accents count once.
        {"Vakantie \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1F3\U0001F1F1 plannen voor de zomer", 12,
         "Vakantie \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1F3\U0001F1F1"},
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD", 3,
         "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD"},
        {"e\u0301e\u0301e\u0301e\u0301", 4, "e\u0301e\u0301e\u0301e\u0301"},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", 4, "e\u0301e\u0301e\u0301e\u0301"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatTitleText::truncatedTitle(c.text, c.limit), c.expected) << c.text;
    // A prompt that is just a link leaves no usable words for a title, so a fixed one stands in.
    EXPECT_EQ(ChatTitleText::fallbackChatTitle("https://example.org/a/b"), "Chat");
    EXPECT_EQ(ChatTitleText::fallbackChatTitle("Maak een plan"), "Maak een plan");
}

TEST(ChatTitleTextRules, SearchTextsAreNormalisedDistinctAndBounded)
{
    // Normalising lowercases, strips accents, drops the link's scheme and turns punctuation,
    // underscore included, into single spaces.
    EXPECT_EQ(ChatTitleText::normalizedSearchText("Één Café https://www.voorbeeld.nl/pad_een"),
              "een cafe www voorbeeld nl pad een");
    // Words keep the order of their first appearance over the arguments. "2", "a" and "b" are
    // dropped for being one character long, and the later "een" and "plan" are dropped as repeats,
    // which leaves four words.
    EXPECT_EQ(ChatTitleText::chatSearchText(std::nullopt, "Plan: week 2", "Maak een plan", "Een plan a b"),
              "plan week maak een");
    // One character as a reader sees it is too short, however many code units it takes.
    const auto hangul = QString::fromUtf8("\uAC01\uAC00").normalized(QString::NormalizationForm_D).toStdString();
    // The first two words each show as one character, although U+1D400 takes two UTF-16 units and
    // the syllable decomposes into three letters. Only the two-syllable word is long enough, and
    // it comes back in decomposed form, hence the NFD expectation.
    EXPECT_EQ(ChatTitleText::chatSearchText(std::nullopt, "\U0001D400 \uAC01 \uAC01\uAC00", "", ""), hangul);
    std::string many;
    // The 900 words are all different, so removing repeats cannot shorten the list and only the
    // bound can.
    for (int index = 0; index < 900; ++index) many += "w" + std::to_string(index) + " ";
    const auto bounded = ChatTitleText::chatSearchText(many, "extra", "", "");
    // Words are joined by single spaces without a trailing one, so the spaces plus one give the
    // word count. The first argument alone fills all 800 places, which is why "extra" from the
    // second must be absent.
    EXPECT_EQ(std::count(bounded.begin(), bounded.end(), ' ') + 1, 800);
    EXPECT_EQ(bounded.find("extra"), std::string::npos);
}

TEST(ChatTitleTextRules, AModelTitleWinsOnlyWhenSomethingIsLeftOfIt)
{
    struct Case {
        const char* what;
        std::optional<std::string> model;
        std::string prompt;
        std::string title;
        bool fromModel;
    };
    // The flag tells where the title came from. A model title counts only after cleaning: "** ##"
    // is present but cleans to nothing, so the prompt supplies the title and the flag is false,
    // just as when there was no model title.
    const std::vector<Case> cases{
        {"model title cleaned", "'Plan: *week* #2'", "Maak een plan", "Plan: week 2", true},
        {"no model title", std::nullopt, "Maak een plan", "Maak een plan", false},
        {"model title of markup only", "** ##", "Maak een plan", "Maak een plan", false},
    };
    for (const auto& c : cases) {
        const auto [title, fromModel] = RunRecorder::titleFrom(c.model, c.prompt);
        EXPECT_EQ(title, c.title) << c.what;
        EXPECT_EQ(fromModel, c.fromModel) << c.what;
    }
}

TEST(RunPolicyRules, RepliesAllowOrRefuseTheRun)
{
    struct Case {
        const char* what;
        AnyValue reply;
        std::optional<std::string> refusal;
        std::size_t dataKeys;
        std::optional<bool> offline;
    };
    // Only a boolean true under "success" allows the run; the text "true" is a refusal. Data that
    // is missing or not a map counts as empty and does not refuse. The offline permission is an
    // optional so that "not stated" stays apart from false: given as text it remains unset, yet
    // the key still counts in the data, hence 1.
    const std::vector<Case> cases{
        {"success without data", AnyValue::map({{"success", true}}), std::nullopt, 0, std::nullopt},
        {"data not a map", AnyValue::map({{"success", true}, {"data", "x"}}), std::nullopt, 0, std::nullopt},
        {"limits and offline permission",
         AnyValue::map({{"success", true}, {"data", AnyValue::map({{"recursionLimit", 40}, {"offlineModeAllowed", false}})}}),
         std::nullopt, 2, false},
        {"offline permission as text is ignored",
         AnyValue::map({{"success", true}, {"data", AnyValue::map({{"offlineModeAllowed", "true"}})}}), std::nullopt, 1,
         std::nullopt},
        {"refused with message", AnyValue::map({{"success", false}, {"message", "Nee"}}), "Nee", 0, std::nullopt},
        {"refused without message", AnyValue::map({{"success", false}}), "GEEN_TOEGANG", 0, std::nullopt},
        {"success as text", AnyValue::map({{"success", "true"}}), "GEEN_TOEGANG", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The second argument is the refusal used when the reply brings no message of its own.
        const auto policy = RunPolicy::fromReply(c.reply, "GEEN_TOEGANG");
        if (c.refusal) {
            // ASSERT leaves the test on failure, which matters here: reading error() from a result
            // that holds a policy is undefined behaviour. The ASSERT further down guards the
            // access to the policy in the same way.
            ASSERT_FALSE(policy) << c.what;
            EXPECT_EQ(policy.error(), *c.refusal) << c.what;
            continue;
        }
        ASSERT_TRUE(policy) << c.what;
        EXPECT_EQ(policy->data.size(), c.dataKeys) << c.what;
        EXPECT_EQ(policy->offlineModeAllowed, c.offline) << c.what;
    }
    // "de" and "fr" are passed on unchanged, while "es" and "pt" fall back to "nl".
    for (const auto& [language, asked] : std::vector<std::pair<std::string, std::string>>{
             {"de", "de"}, {"es", "nl"}, {"pt", "nl"}, {"fr", "fr"}})
        EXPECT_EQ(RunPolicy::requestLanguage(language), asked) << language;
}

TEST(RunPolicyRules, DocumentIdentifiersAndStoredAgentMemoryAreChecked)
{
    // An id is 1 to 128 characters long, and both edges are tested: 128 passes, 129 and the empty
    // text do not. Hyphen, underscore, digits and both letter cases are accepted, a slash or dots
    // are not.
    for (const auto& [id, valid] : std::vector<std::pair<std::string, bool>>{
             {"abc-DEF_123", true}, {"", false}, {"a/b", false}, {"..", false}, {std::string(128, 'a'), true},
             {std::string(129, 'a'), false}})
        EXPECT_EQ(RunPolicy::isDocumentID(id), valid) << id;

    // The caller supplies the ownership check, so the memory rule itself needs no knowledge of
    // which threads belong to a chat.
    const auto own = [](const std::string& thread) { return thread == "thread-own"; };
    const auto memory = [](std::string thread, std::string checkpoint) {
        return AnyValue::map({{"threadId", thread}, {"activeCheckpointId", checkpoint}, {"activeChatberichtId", "m1"}});
    };
    const auto ownMemory = memory("thread-own", "cp1");
    EXPECT_TRUE(AgentMemory::accepted(&ownMemory, own));
    // Stored memory must be a map, its thread must pass the ownership check and its ids must be
    // well formed. The "cp/1" row has an owned thread, so it is the checkpoint's form alone that
    // gets it refused.
    const std::vector<std::pair<const char*, AnyValue>> refused{
        {"another chat's thread", memory("thread-other", "cp1")},
        {"a path as thread", memory("../thread-own", "cp1")},
        {"a path as checkpoint", memory("thread-own", "cp/1")},
        {"not a map", AnyValue("thread-own")},
    };
    for (const auto& [what, stored] : refused) EXPECT_FALSE(AgentMemory::accepted(&stored, own)) << what;
    const AgentMemory made{"t", "c", "m"};
    EXPECT_EQ(made.fields().at("memoryMode"), AnyValue("sqlite-deep-agent"));
}

// The order of the checks is what counts. A reset thread gives nothing, and so does a limited run
// that neither resumes nor recovers, even with a checkpoint on the job. After that come the job's
// checkpoint, its input checkpoint, and last the memory's, provided the memory belongs to the
// thread being run.
TEST(RunPolicyRules, ARunContinuesFromItsJobsCheckpointElseTheChatMemorysOnItsThread)
{
    const AgentMemory memory{"thread-own", "cp-memory", "m0"};
    // Builds a job with just the four fields the choice of checkpoint depends on; the others keep
    // their defaults.
    const auto job = [](bool resume, bool recover, std::optional<std::string> checkpoint, std::optional<std::string> input) {
        RunLauncher::Job made;
        made.resume = resume;
        made.recover = recover;
        made.checkpointId = std::move(checkpoint);
        made.inputCheckpointId = std::move(input);
        return made;
    };
    const struct {
        const char* what;
        RunLauncher::Job job;
        std::string thread;
        bool reset, limited;
        std::optional<std::string> expected;
    } cases[] = {
        {"a fresh run takes the memory's checkpoint", job(false, false, {}, {}), "thread-own", false, false, "cp-memory"},
        {"a resumed job without ids too", job(true, false, {}, {}), "thread-own", false, false, "cp-memory"},
        {"a recovering job without ids too, even when limited", job(false, true, {}, {}), "thread-own", false, true, "cp-memory"},
        {"the job's checkpoint first", job(true, false, "cp-job", "cp-input"), "thread-own", false, false, "cp-job"},
        {"then its input checkpoint", job(false, true, {}, "cp-input"), "thread-own", false, true, "cp-input"},
        {"a reset thread has none", job(true, false, "cp-job", {}), "thread-own", true, false, std::nullopt},
        {"a fresh limited run has none", job(false, false, "cp-job", {}), "thread-own", false, true, std::nullopt},
        {"the memory of another thread is not used", job(false, false, {}, {}), "thread-other", false, false, std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(RunLauncher::checkpointToContinue(test.job, memory, test.thread, test.reset, test.limited), test.expected)
            << test.what;
    // Without stored memory the last fallback is gone too, so a resumed job without ids starts
    // with no checkpoint.
    EXPECT_EQ(RunLauncher::checkpointToContinue(job(true, false, {}, {}), std::nullopt, "thread-own", false, false), std::nullopt);
}

// Every command belongs to the same chat. The output argument lets a state event carry its own
// text, which the list tests use to see whether earlier output is replaced.
DesktopCommand command(std::string id, CommandStatus status, std::string output = "")
{
    DesktopCommand made;
    made.id = std::move(id);
    made.chatId = "c1";
    made.status = status;
    made.output = std::move(output);
    return made;
}

// Values that are not text are dropped from all three sources. The chat's switches override the
// user's, except that a tool the user hid stays hidden. The assistant's switches count only when
// the chat has none at all; they are not merged key by key, so with {"quiz"} from the chat the
// assistant's "maps" disappears.
TEST(RunPolicyRules, TheToolSwitchesSentForAPolicyMergeTheUsersTheChatsAndTheAssistants)
{
    // The "maps" value is a map instead of text, so it must be missing from each result that
    // starts from these settings.
    const AnyValue::Map user{{"web_search", "hidden"}, {"generate_images", "enabled"}, {"maps", AnyValue::Map{}}};
    const struct {
        const char* what;
        AnyValue::Map provider, submission, assistant;
        std::string expected;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, "{}"},
        {"the chat's switch wins over the user's", user, {{"generate_images", "disabled"}}, {},
         R"({"generate_images":"disabled","web_search":"hidden"})"},
        {"a tool the user hid stays hidden", user, {{"web_search", "enabled"}}, {},
         R"({"generate_images":"enabled","web_search":"hidden"})"},
        {"without chat switches the assistant's count", {}, {}, {{"quiz", "enabled"}, {"count", 3}},
         R"({"quiz":"enabled"})"},
        {"the chat's switches replace the assistant's", {}, {{"quiz", "disabled"}}, {{"maps", "enabled"}},
         R"({"quiz":"disabled"})"},
        {"values that are not text are dropped", {{"a", true}}, {{"b", AnyValue::array({"x"})}, {"c", "hidden"}}, {},
         R"({"c":"hidden"})"},
    };
    for (const auto& test : cases) {
        const auto merged = RunLauncher::effectiveToolSettings(test.provider, test.submission, test.assistant);
        // Comparing the whole JSON text also catches keys that should have been dropped. Expected
        // texts list their keys alphabetically, whatever order the row gives them in.
        EXPECT_EQ(DesktopCore::JSONValue::fromAny(AnyValue(merged)).jsonString(), test.expected) << test.what;
    }
}

TEST(RunPolicyRules, AnItemsFilesLeadEachTurnOnce)
{
    // The submission is const and apply returns a new one, so every row starts from the same turn.
    // "c.pdf" has a name but no attachment, which keeps the two lists distinguishable.
    const ComposerSubmission submission{.text = "Vraag",
                                        .attachments = AnyValue::Array{AnyValue::Map{{"fileName", "b.pdf"}}},
                                        .fileNames = {"b.pdf", "c.pdf"}};
    const auto own = R"({"fileName":"b.pdf"})";
    // Gives the JSON that a context file is expected to turn into, with its keys in alphabetical
    // order so that the texts can be compared directly.
    const auto record = [](const char* type, const char* name) {
        return "{\"fileName\":\"" + std::string(name) + R"(","role":"context","source":"user","type":")" + type + "\"}";
    };
    const auto carrying = [](std::vector<std::string> files, std::vector<std::string> images = {}) {
        AssistantChatContext context;
        context.fileNames = std::move(files);
        context.imageNames = std::move(images);
        return context;
    };
    struct Case {
        const char* what;
        AssistantChatContext context;
        std::vector<std::string> fileNames;
        std::vector<std::string> attachments;
    };
    // Names and attachments follow different rules. Names are made unique: a, b followed by b, c
    // gives a, b, c. Attachments are not: "b.pdf" appears once as a context record and once as the
    // turn's own. Images yield a record but add nothing to the file names.
    const std::vector<Case> cases{
        {"documents lead, each name once", carrying({"a.pdf", "b.pdf"}), {"a.pdf", "b.pdf", "c.pdf"},
         {record("file", "a.pdf"), record("file", "b.pdf"), own}},
        {"images follow the documents, ahead of the turn's own", carrying({"a.pdf"}, {"kaart.png"}),
         {"a.pdf", "b.pdf", "c.pdf"}, {record("file", "a.pdf"), record("image", "kaart.png"), own}},
        {"nothing to add", carrying({}), {"b.pdf", "c.pdf"}, {own}},
    };
    for (const auto& test : cases) {
        const auto added = test.context.apply(submission);
        EXPECT_EQ(added.fileNames, test.fileNames) << test.what;
        std::vector<std::string> attachments;
        for (const auto& attachment : added.attachments) attachments.push_back(DesktopCore::JSONValue::fromAny(attachment).jsonString());
        EXPECT_EQ(attachments, test.attachments) << test.what;
        EXPECT_EQ(added.text, "Vraag") << test.what;
    }
    ComposerSubmission composed;
    composed.fileNames = {"c.pdf"};
    // The submission is moved in and the result assigned back to the same variable. One attachment
    // results, the record for "a.pdf", because "c.pdf" was given as a name only.
    composed = carrying({"a.pdf"}).apply(std::move(composed));
    EXPECT_EQ(composed.fileNames, (std::vector<std::string>{"a.pdf", "c.pdf"})) << "the composer's turn takes the same rule";
    EXPECT_EQ(composed.attachments.size(), 1u);
}

TEST(ChatCommandListRules, StateEventsReplaceInPlaceAndDriveTheWaitingFlag)
{
    ChatCommandList list;
    auto applied = list.apply(CommandEvent::state(command("a", CommandStatus::approval)));
    EXPECT_TRUE(applied.waiting);
    EXPECT_TRUE(applied.asksApproval);
    applied = list.apply(CommandEvent::state(command("b", CommandStatus::approval)));
    EXPECT_TRUE(applied.waiting);
    // Puts text into the entry first, so that the next state event has something to replace.
    list.apply(CommandEvent::output("a", "gathered"));
    applied = list.apply(CommandEvent::state(command("a", CommandStatus::running, "own")));
    // The two flags answer different questions: waiting looks at the whole list, asksApproval at
    // the event just applied. Here "a" moves on to running while "b" is still in approval, so the
    // first stays true and the second is false.
    EXPECT_TRUE(applied.waiting) << "b still waits";
    EXPECT_FALSE(applied.asksApproval);
    ASSERT_EQ(list.commands().size(), 2u);
    EXPECT_EQ(list.commands()[0].id, "a") << "position kept";
    EXPECT_EQ(list.commands()[0].output, "own") << "a state event replaces the whole entry";
    applied = list.apply(CommandEvent::state(command("b", CommandStatus::completed)));
    EXPECT_FALSE(applied.waiting);

    // Output for an id that is not in the list creates no entry; only state events add commands.
    const auto unknown = list.apply(CommandEvent::output("zzz", "lost"));
    EXPECT_FALSE(unknown.stateEvent);
    EXPECT_EQ(list.commands().size(), 2u);
}

// The cap counts characters as a reader sees them, and the oldest are dropped. Pieces can break
// anywhere, even inside a byte sequence, so characters have to be counted over the joined text and
// not per piece.
TEST(ChatCommandListRules, OutputKeepsTheNewestSeventyThousandCharacters)
{
    struct Case {
        const char* what;
        std::string first;
        std::vector<std::string> pieces;
        std::string expectedStart;
    };
    const std::string block(70000, 'x');
    const std::string accented = "e\u0301"; // one character of two scalars
    // In the "abe" row the accent joins the e, giving a, b, é and 69998 times y: 70001 characters,
    // so only "a" goes. The flag and split-byte rows add up the same way. In the last row 20
    // pieces of 10000 characters make 200000, and the final 70000 are exactly seven pieces, so the
    // output starts at a piece's first letter.
    const std::vector<Case> cases{
        {"ten over the cap", "0123456789", {block}, "xxx"},
        {"exactly at the cap", "", {block}, "xxx"},
        {"multi-byte characters are counted whole", "\u00e9\u00e9", {std::string(69999, 'y')}, "\u00e9y"},
        {"an accent counts with its letter", accented + accented, {std::string(69999, 'y')}, accented + "y"},
        {"an accent that opens a piece joins the letter before it", "abe", {"\u0301" + std::string(69998, 'y')},
         "be\u0301y"},
        {"a flag split over two pieces is one character", "ab", {"\U0001F1F3", "\U0001F1F1" + std::string(69998, 'y')},
         "b\U0001F1F3\U0001F1F1y"},
        {"a byte sequence split over two pieces is one character", "ab", {"\xc3", "\xa9" + std::string(69998, 'y')},
         "b\u00e9y"},
        {"many pieces past the cap", "", std::vector<std::string>(20, accented + std::string(9999, 'z')), accented + "z"},
    };
    for (const auto& c : cases) {
        ChatCommandList list;
        list.apply(CommandEvent::state(command("a", CommandStatus::running, c.first)));
        for (const auto& piece : c.pieces) list.apply(CommandEvent::output("a", piece));
        const auto& output = list.commands().front().output;
        EXPECT_TRUE(output.starts_with(c.expectedStart)) << c.what << ": " << output.substr(0, 12);
        // The start alone would not show a loss further on, so the length is checked as well; all
        // rows are built to end up at exactly the cap.
        EXPECT_EQ(DesktopCore::graphemeCount(output), 70000u) << c.what;
    }
}

TEST(ChatCommandListRules, DecisionsNeedTheIdWaitingInApproval)
{
    ChatCommandList list;
    list.apply(CommandEvent::state(command("waits", CommandStatus::approval)));
    list.apply(CommandEvent::state(command("runs", CommandStatus::running)));
    // A known id is not enough: "runs" is in the list but not in approval, so it is treated like
    // an id that does not exist.
    EXPECT_TRUE(list.awaitsApproval("waits"));
    EXPECT_FALSE(list.awaitsApproval("runs"));
    EXPECT_FALSE(list.awaitsApproval("unknown"));
}

TEST(MessageVersionRules, OnlyFinishedNewAnswersAreKeptAndTheNewestTen)
{
    ChatMessage base;
    base.id = "m1";
    base.response = "Antwoord";
    base.modelIdentifier = "m";
    base.status = "afgerond";
    // Matches the base message in answer and model, which is enough to count as kept already,
    // although no id or time is set.
    MessageVersion same;
    same.response = "Antwoord";
    same.modelIdentifier = "m";
    struct Case {
        const char* what;
        std::string status;
        std::string response;
        std::vector<MessageVersion> versions;
        bool kept;
    };
    // Finished, stopped and feedback messages are kept; errors, answers still streaming, empty
    // answers and ones already among the versions give no entry.
    const std::vector<Case> cases{
        {"finished", "afgerond", "Antwoord", {}, true},
        {"stopped", "gestopt", "Antwoord", {}, true},
        {"feedback", "feedback", "Antwoord", {}, true},
        {"error", "error", "Antwoord", {}, false},
        {"in progress", "streaming", "Antwoord", {}, false},
        {"empty answer", "afgerond", "", {}, false},
        {"kept already", "afgerond", "Antwoord", {same}, false},
    };
    for (const auto& c : cases) {
        auto message = base;
        message.status = c.status;
        message.response = c.response;
        message.editVersions() = c.versions;
        // The time is passed in as milliseconds and becomes the entry's id with a "v" in front, so
        // the expected id is fixed.
        const auto entry = MessageVersionArchive::entry(message, 1'700'000'000'123);
        EXPECT_EQ(entry.has_value(), c.kept) << c.what;
        if (entry) {
            EXPECT_EQ(entry->at("id"), AnyValue("v1700000000123")) << c.what;
        }
    }
    AnyValue stored(AnyValue::Array{});
    // Each round passes in the list returned by the one before. Twelve entries go in and ten may
    // stay, so n = 0 and n = 1 fall off the front and the first left is n = 2.
    for (int index = 0; index < 12; ++index)
        stored = AnyValue(MessageVersionArchive::appended(&stored, {{"n", index}}));
    ASSERT_EQ(stored.arrayValue()->size(), 10u);
    EXPECT_EQ((*stored.arrayValue()).front(), AnyValue::map({{"n", 2}}));
    // A stored value that is not a list is treated as empty, so the result holds just the new
    // entry.
    const AnyValue notAList("x");
    EXPECT_EQ(MessageVersionArchive::appended(&notAList, {{"n", 1}}).size(), 1u);
}

TEST(LiveRunRecovery, AResumedMessagesReasoningToDosAndStepsReplaceTheTurns)
{
    // The turn starts with old reasoning and an old to-do, so a setter that appended would show up
    // as leftover text or a third to-do.
    ChatRunCoordinator::LiveRun live;
    live.turn.reasoning = "oud";
    live.turn.todos = {{"oud", DesktopAgent::AgentTodo::Status::pending}};
    live.setReasoning("eerst lezen");
    live.setTodos({{"lezen", DesktopAgent::AgentTodo::Status::completed}, {"schrijven", DesktopAgent::AgentTodo::Status::in_progress}});
    DesktopAgent::AgentTimelineStep step;
    step.id = "tool:1";
    step.label = "Bestand gelezen";
    live.setSteps({step});
    EXPECT_EQ(live.turn.reasoning, "eerst lezen");
    ASSERT_EQ(live.turn.todos.size(), 2u);
    EXPECT_EQ(live.turn.todos[1].content, "schrijven");
    ASSERT_EQ(live.turn.steps.size(), 1u);
    EXPECT_EQ(live.turn.steps[0].id, "tool:1");
}

class NamedTool : public DesktopAgent::AgentTool {
public:
    explicit NamedTool(std::string name) { definition_.name = std::move(name); }
    const DesktopAgent::ToolDefinition& definition() const override { return definition_; }
    DesktopAgent::ToolKind kind() const override { return DesktopAgent::ToolKind::readOnly; }
    DesktopAgent::ToolResult call(const DesktopCore::JSONValue&, DesktopAgent::ToolContext&,
                                  const DesktopCore::CancellationToken&) const override
    {
        // The lookups never run a tool; should one be called, it reports a failure instead of a
        // result.
        return std::unexpected(DesktopAgent::ToolError(DesktopAgent::ToolFailure{"unused"}));
    }

private:
    DesktopAgent::ToolDefinition definition_;
};


TEST(RunLauncherTools, TheNamedToolsAreFoundByTheirExactName)
{
    struct Case {
        std::vector<std::string> names;
        bool officePython, todo, tasks;
    };
    // The last row holds a near miss for each lookup: a capital letter, a missing "s" and a
    // trailing digit. It fails as soon as a comparison ignores case or matches on a prefix.
    const std::vector<Case> cases = {
        {{}, false, false, false},
        {{"run_office_python"}, true, false, false},
        {{"read_file", "write_todos"}, false, true, false},
        {{"tasks"}, false, false, true},
        {{"run_office_python", "write_todos", "tasks"}, true, true, true},
        {{"Tasks", "write_todo", "run_office_python2"}, false, false, false},
    };
    for (const auto& test : cases) {
        DesktopAgent::ToolList tools;
        for (const auto& name : test.names) tools.push_back(std::make_shared<NamedTool>(name));
        EXPECT_EQ(RunLauncher::hasOfficePythonTool(tools), test.officePython) << test.names.size();
        EXPECT_EQ(RunLauncher::hasTodoTool(tools), test.todo) << test.names.size();
        EXPECT_EQ(RunLauncher::hasTasksTool(tools), test.tasks) << test.names.size();
    }
}

TEST(RunLauncherTools, NamesFoldersAndTimestampsComeOutInOrder)
{
    DesktopAgent::ToolList tools;
    for (const auto* name : {"tasks", "read_file", "tasks"}) tools.push_back(std::make_shared<NamedTool>(name));
    // Names come back in list order and repeats stay, so "tasks" appears twice.
    EXPECT_EQ(RunLauncher::toolNames(tools), (std::vector<std::string>{"tasks", "read_file", "tasks"}));

    // A folder that is gone or a file is dropped; a folder comes back resolved.
    TestSupport::TemporaryFolder root{"korvane-run-folders"};
    std::filesystem::create_directories(root.path() / "b");
    std::filesystem::create_directories(root.path() / "a");
    // The temporary stream closes at the end of the statement, so the file exists before the
    // folders are checked.
    std::ofstream(root.path() / "file.txt") << "x";
    std::filesystem::create_directory_symlink(root.path() / "a", root.path() / "link");
    // The expected paths are made canonical as well, because the temporary folder may itself lie
    // behind a symbolic link.
    const auto resolved = [](const std::filesystem::path& path) { return std::filesystem::canonical(path).string(); };
    // The given order is kept, "b" before "a", not sorted. The link points to a folder, so it is
    // kept, but under the path of "a" that it leads to.
    EXPECT_EQ(RunLauncher::existingFolders({(root.path() / "b").string(), (root.path() / "gone").string(),
                                            (root.path() / "file.txt").string(), (root.path() / "link").string()}),
              (std::vector<std::string>{resolved(root.path() / "b"), resolved(root.path() / "a")}));

    // Seconds times 1000 plus the nanoseconds cut down to whole milliseconds: 1 s and 999999999 ns
    // give 1000 + 999 = 1999, and 500000 ns add nothing. Nanoseconds count forward even before the
    // epoch, so -1 s with 500000000 ns is -1000 + 500 = -500.
    const struct {
        std::int64_t seconds;
        std::int32_t nanoseconds;
        std::int64_t millis;
    } stamps[] = {{0, 0, 0}, {1, 999'999'999, 1999}, {1'700'000'000, 500'000, 1'700'000'000'000}, {-1, 500'000'000, -500}};
    for (const auto& stamp : stamps)
        EXPECT_EQ(RunLauncher::timestampMillis({stamp.seconds, stamp.nanoseconds}), stamp.millis) << stamp.seconds;
}

} // namespace
} // namespace Korvane
