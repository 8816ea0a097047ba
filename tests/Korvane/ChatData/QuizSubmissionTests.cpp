/*
 * Checks how a filled-in quiz becomes a chat turn: the answers are encoded into a result map, that
 * same map goes into the message document and the request, and the backend's reply together with
 * the message's status settles whether the turn ends in an error.
 */
#include "Korvane/ChatData/QuizSubmission.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

// The values are matched to Turn by position, so swapping two text members there would still
// compile. The tests below read "m2" back as chatberichtId, the third value as prompt and the
// fourth as systeemPrompt.
QuizSubmission::Turn quizTurn()
{
    return {"c1", "m2", "Mijn antwoorden", "Wees eerlijk.", "gpt", "GPT", QuizSubmission::result("{\"pages\":[]}", {})};
}

TEST(QuizSubmissionRules, TheResultKeepsTheQuizAndEncodesTheAnswers)
{
    const QuizAnswers answers{{"q1", QuizAnswer::text("Parijs")},
                              {"q2", QuizAnswer::choices({"a", "c"})},
                              {"q3", QuizAnswer::boolean(true)},
                              {"q4", QuizAnswer::rating(4)}};
    const auto result = QuizSubmission::result("{\"title\":\"Toets\"}", answers);
    EXPECT_EQ(result.at("vragenlijst"), AnyValue("{\"title\":\"Toets\"}"));
    // The answers are stored as one JSON text, not as a nested map. Comparing parsed values keeps
    // spacing out of the test.
    const auto decoded = DesktopCore::JSONValue::parse(*result.at("antwoorden").stringValue());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, DesktopCore::JSONValue::parse(R"({"q1":"Parijs","q2":["a","c"],"q3":true,"q4":4})").value());
}

TEST(QuizSubmissionRules, TheTurnAndItsRequestCarryTheSameResult)
{
    const auto turn = quizTurn();
    const auto document = QuizSubmission::messageDocument(turn);
    EXPECT_EQ(document.at("status"), AnyValue("streaming"));
    EXPECT_EQ(document.at("prompt"), AnyValue("Mijn antwoorden"));
    EXPECT_EQ(document.at("systeemPrompt"), AnyValue("Wees eerlijk."));
    EXPECT_EQ(document.at("quizResultaat"), AnyValue(turn.result));
    EXPECT_EQ(document.at("isFirstPrompt"), AnyValue(false));
    struct Case {
        const char* language;
        const char* sent;
    };
    // "fr" and "en" are sent as given; "es" and an empty language fall back to "nl".
    for (const auto& [language, sent] : {Case{"fr", "fr"}, Case{"es", "nl"}, Case{"en", "en"}, Case{"", "nl"}}) {
        SCOPED_TRACE(language);
        const auto request = QuizSubmission::request(turn, "t1", language);
        EXPECT_EQ(request.at("language"), AnyValue(sent));
        EXPECT_EQ(request.at("locale"), AnyValue("t1"));
        EXPECT_EQ(request.at("chatberichtId"), AnyValue("m2"));
        EXPECT_EQ(request.at("streamToFirestore"), AnyValue(true));
        EXPECT_EQ(request.at("quizResultaat"), document.at("quizResultaat"));
    }
}

TEST(QuizSubmissionRules, RepliesAndStatusesDecideHowTheTurnEnds)
{
    struct ReplyCase {
        AnyValue reply;
        std::optional<std::string> failure;
    };
    // Only an explicit success of false is a failure: an empty map or a plain text passes. The
    // message is used if it is text, so the number 3 gives the fallback "onbekend".
    const ReplyCase replies[] = {
        {AnyValue::map({{"success", true}}), std::nullopt},
        {AnyValue::map({}), std::nullopt},
        {AnyValue("klaar"), std::nullopt},
        {AnyValue::map({{"success", false}}), "onbekend"},
        {AnyValue::map({{"success", false}, {"message", "Quota op"}}), "Quota op"},
        {AnyValue::map({{"success", false}, {"message", 3}}), "onbekend"},
    };
    for (const auto& [reply, failure] : replies) EXPECT_EQ(QuizSubmission::replyFailure(reply, "onbekend"), failure);

    // The number 7 stands for a status that is no text; like a missing message it still takes the
    // error.
    const AnyValue streaming("streaming"), done("afgerond"), failed("error"), odd(7);
    EXPECT_TRUE(QuizSubmission::takesError(nullptr)) << "an unreadable message is closed by the error";
    EXPECT_TRUE(QuizSubmission::takesError(&streaming));
    EXPECT_TRUE(QuizSubmission::takesError(&odd));
    EXPECT_FALSE(QuizSubmission::takesError(&done)) << "the backend's final answer stays";
    EXPECT_FALSE(QuizSubmission::takesError(&failed));
}

} // namespace
} // namespace Korvane
