/*
 * Checks the text side of dictation, without audio: how recognised pieces become one running text,
 * when a quiet recogniser is started again, and how a language tag leads to a locale and an
 * engine. Most tests are tables run through one function, with each row holding one rule or the
 * edge of one. The transcript and the restart policy carry state from call to call, so there the
 * order of the calls is part of what is tested.
 */
#include "Korvane/Dictation/DictationEngine.h"
#include "Korvane/Dictation/DictationTranscript.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

TEST(DictationTranscript, DecidesBetweenRevisionAndNewUtterance)
{
    struct Result {
        std::string text;
        // Seconds; empty when the recogniser gives no time for the result.
        std::optional<double> start;
    };
    struct Case {
        std::string_view name;
        std::vector<Result> results;
        std::string text;
        std::string finished;
    };
    // With two starts, a gap of more than 0.5 s begins a new utterance: 1.0 to 1.5 revises, 1.0 to
    // 1.6 does not. Otherwise the words decide: a result with fewer words and a different first
    // word is new, so "dag" follows "hallo wereld", while "Hallo" replaces it. A new utterance
    // moves the previous one into finished.
    const std::vector<Case> cases = {
        {"revision without starts", {{"hallo", {}}, {"hallo wereld", {}}}, "hallo wereld", ""},
        {"revision within half a second", {{"hallo", 1.0}, {"hallo wereld", 1.5}}, "hallo wereld", ""},
        {"new by time", {{"hallo", 1.0}, {"hallo wereld", 1.6}}, "hallo hallo wereld", "hallo"},
        {"new by fewer words", {{"hallo wereld", 1.0}, {"dag", 1.4}}, "hallo wereld dag", "hallo wereld"},
        {"new by time, same text", {{"hallo wereld", 1.0}, {"dag", 1.6}}, "hallo wereld dag", "hallo wereld"},
        {"first word matches case-insensitively", {{"hallo wereld", {}}, {"Hallo", {}}}, "Hallo", ""},
        {"more words replace", {{"goede morgen", {}}, {"morgen allemaal samen", {}}}, "morgen allemaal samen", ""},
        {"blank result changes nothing", {{"hallo", 1.0}, {" \n ", 9.0}}, "hallo", ""},
        {"result is trimmed", {{"  hallo\n", {}}}, "hallo", ""},
        {"one start absent", {{"hallo wereld", 1.0}, {"dag", {}}}, "hallo wereld dag", "hallo wereld"},
    };
    // A transcript is built per case because it remembers earlier results; the text compared is
    // what the last update returned.
    for (const Case& c : cases) {
        DictationTranscript transcript;
        std::string returned;
        for (const Result& r : c.results)
            returned = transcript.update(r.text, r.start);
        EXPECT_EQ(returned, c.text) << c.name;
        EXPECT_EQ(transcript.finished, c.finished) << c.name;
    }

    // The blank result at 5.0 must leave the start at 1.0, or the next gap would be measured from
    // a moment without words. Settling then moves the current text into finished and clears the
    // start, so the next result is compared with nothing.
    DictationTranscript transcript;
    transcript.update("hallo", 1.0);
    transcript.update(" ", 5.0);
    EXPECT_EQ(transcript.currentStart, 1.0);
    transcript.settle();
    EXPECT_EQ(transcript, (DictationTranscript{"hallo", "", std::nullopt}));
}

TEST(DictationRestartPolicy, StopsAfterFourQuietTasksInARow)
{
    using namespace std::chrono_literals;
    using Decision = DictationRestartPolicy::Decision;
    // The arguments are how long the task ran, whether it heard speech and whether it failed.
    // Three tasks of 2 s bring the count to 3, and one of 6 s brings it back to 0. Three more of
    // 4.999 s fill it again, and the task with speech clears it although it ran only 1 s.
    DictationRestartPolicy policy;
    EXPECT_EQ(policy.taskEnded(2s, false, false), Decision::restart);
    EXPECT_EQ(policy.taskEnded(2s, false, false), Decision::restart);
    EXPECT_EQ(policy.taskEnded(2s, false, false), Decision::restart);
    EXPECT_EQ(policy.emptyRestarts, 3);
    EXPECT_EQ(policy.taskEnded(6s, false, false), Decision::restart);
    EXPECT_EQ(policy.emptyRestarts, 0);
    for (int i = 0; i < 3; ++i)
        policy.taskEnded(4999ms, false, true);
    EXPECT_EQ(policy.taskEnded(1s, true, false), Decision::restart);
    for (int i = 0; i < 3; ++i)
        policy.taskEnded(1s, false, false);
    // The fourth quiet task in a row stops. Its own failure, not that of earlier tasks, decides
    // that the result is stopUnavailable.
    EXPECT_EQ(policy.taskEnded(1s, false, true), Decision::stopUnavailable);
    // Starting at 3 makes this the fourth quiet task. One millisecond under 5 s is still quiet,
    // and without a failure the decision is a plain stop.
    DictationRestartPolicy silent{3};
    EXPECT_EQ(silent.taskEnded(5s - 1ms, false, false), Decision::stop);
}

TEST(LanguageTags, NormalizedTags)
{
    // Hyphen and underscore both separate parts, empty parts are skipped and a script such as Hant
    // is dropped. A language without a region gets its usual one if it has one here; "sr" has none
    // and stays bare. The digits in "es_419" are not taken as a region, so the default ES applies.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nl", "nl-NL"},         {"NL_be", "nl-BE"},   {"no", "nb-NO"},     {"nb", "nb-NO"},     {"pt", "pt-BR"},
        {"zh-Hant-TW", "zh-TW"}, {"zh-Hans", "zh-CN"}, {"sr", "sr"},        {"sr-RS", "sr-RS"},  {"", ""},
        {"de", "de-DE"},         {"en-gb", "en-GB"},   {"fr--CA", "fr-CA"}, {"es_419", "es-ES"},
    };
    for (const auto& [tag, expected] : cases)
        EXPECT_EQ(normalizedLanguageTag(tag), expected) << tag;
    EXPECT_EQ(languageTagParts("zh-Hans-CN"), (LanguageTagParts{"zh", "CN"}));
    EXPECT_EQ(languageTagParts("DE"), (LanguageTagParts{"de", std::nullopt}));
    // The region asked for leads the list, and the language's other regions follow as fallbacks.
    EXPECT_EQ(speechLocaleCandidates("fr-CH"), (SpeechLocaleCandidates{"fr", {"CH", "FR", "BE", "CA"}}));
}

TEST(LanguageTags, BestSupportedLocale)
{
    struct Case {
        std::string tag;
        std::vector<std::string> supported;
        std::optional<std::string> expected;
    };
    // The region of the normalised tag wins over list order, so "nl" takes nl-NL although nl-BE
    // stands earlier. Failing that, another region of the same language will do, as nl-SR shows.
    // The answer keeps the list's own spelling, "nb_NO" included, so it can be handed back to
    // whoever supplied the list.
    const std::vector<Case> cases = {
        {"nl", {"en-US", "nl-BE", "nl-NL"}, "nl-NL"},
        {"nl-BE", {"en-US", "nl-BE", "nl-NL"}, "nl-BE"},
        {"nl", {"nl-SR", "en-US"}, "nl-SR"},
        {"nl", {"en-US"}, std::nullopt},
        {"zh", {"zh-Hant-TW", "zh-Hans-CN"}, "zh-Hans-CN"},
        {"no", {"nb_NO"}, "nb_NO"},
        {"en", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bestSupportedLocale(c.tag, c.supported), c.expected) << c.tag;
}

TEST(LanguageTags, JoinedDictationText)
{
    struct Case {
        std::string text, piece, expected;
    };
    // A space goes between the pieces unless one side already has white space, the new piece opens
    // with closing punctuation, or Chinese or Japanese text meets the joint. Opening marks such as
    // "(" and "¿" do get a space, and so does Korean.
    const std::vector<Case> cases = {
        {"Hallo", "wereld", "Hallo wereld"},
        {"Hallo", ",", "Hallo,"},
        {"Hallo", "(test)", "Hallo (test)"},
        {"Hallo ", "wereld", "Hallo wereld"},
        {"Hallo", "\nwereld", "Hallo\nwereld"},
        {"", "wereld", "wereld"},
        {"Hallo", "", "Hallo"},
        {"こんにちは", "世界", "こんにちは世界"},
        {"Hallo", "世界", "Hallo世界"},
        {"Hallo", "\u201Ctest\u201D", "Hallo \u201Ctest\u201D"},
        {"Hallo", "\u201D", "Hallo\u201D"},
        {"Vraag", "\u00BFqu\u00E9?", "Vraag \u00BFqu\u00E9?"},
        {"안녕", "하세요", "안녕 하세요"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joinedDictationText(c.text, c.piece), c.expected) << c.text << "|" << c.piece;
    // Revising replaces the provisional text; confirming appends to the confirmed text and drops
    // the provisional one. So "wer" disappears when "," is confirmed, leaving "Hallo,".
    AnalyzerTranscript analyzer;
    analyzer.revise("Hallo");
    analyzer.confirm("Hallo");
    analyzer.revise("wer");
    analyzer.confirm(",");
    EXPECT_EQ(analyzer, (AnalyzerTranscript{"Hallo,", ""}));
}

TEST(LanguageTags, ContainsCJK)
{
    // The single characters sit on the edges of the accepted ranges: U+3000 and U+30FF are in,
    // their neighbours U+2FFF and U+3100 are out. The last entry is a three-byte UTF-8 sequence
    // cut after two bytes, which has to be read as no character at all.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"Hallo", false},
        {"Hallo 世界", true},
        {"こんにちは", true},
        {"カタカナ", true},
        {"\u3000", true},
        {"\u2FFF", false},
        {"\u30FF", true},
        {"\u3100", false},
        {"\u4DBF", true},
        {"\uF900", true},
        {"\uFF21", true},
        {"\uFFEF", true},
        {"\uFFF0", false},
        {"안녕하세요", false},
        {"\xE4\xB8", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(containsCJK(text), expected) << text;
}

TEST(LanguageTags, EngineChoice)
{
    using Kind = DictationEngine::Kind;
    const std::vector<std::string> speech{"en-US", "nl-BE"};
    const std::vector<std::string> dictation{"nl-NL", "de-DE"};
    // The first list is tried first and wins with any region of the language: nl-BE is chosen
    // although the second list holds the closer nl-NL.
    EXPECT_EQ(chosenDictationEngine("nl", speech, dictation), (DictationEngine{Kind::speechTranscriber, "nl-BE"}));
    EXPECT_EQ(chosenDictationEngine("de", speech, dictation), (DictationEngine{Kind::dictationTranscriber, "de-DE"}));
    EXPECT_EQ(chosenDictationEngine("nl", std::nullopt, dictation),
              (DictationEngine{Kind::dictationTranscriber, "nl-NL"}));
    // The first list has no Norwegian and the second is absent, so the legacy engine is left, with
    // the normalised tag as its locale.
    const DictationEngine legacy = chosenDictationEngine("no", speech, std::nullopt);
    EXPECT_EQ(legacy, (DictationEngine{Kind::legacy, "nb-NO"}));
    EXPECT_EQ(legacy.name(), "legacy");
}

} // namespace
} // namespace Korvane
