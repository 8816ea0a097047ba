/*
 * Checks how stored chat messages, annotations, attachments and quizzes are read into native types
 * and written back. Most tests parse a small JSON text into a loosely typed value, hand it to a
 * reader and compare the outcome. Two kinds of reader are kept apart: strict decoders return
 * nothing when a required key is missing or has the wrong type, while the message readers fall
 * back to defaults. Round trips tie the encoders to the strict decoders, so a key added on one
 * side has to be added on the other.
 */
#include "Korvane/ChatData/NativeAttachment.h"
#include "Korvane/ChatData/NativeChatMessage.h"
#include "Korvane/Quizzes/NativeQuiz.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

using TestSupport::parsedAnyValue;

TEST(ChatMessage, SettledAnswerNeedsAFinishedStatusAndContent)
{
    struct Case {
        std::string_view status, response;
        bool settled;
    };
    // The status check works by exclusion: a few in-progress texts block an answer, and others,
    // even an empty one, let it through. The match is exact, so "Streaming" does not count as
    // "streaming". The response must hold something besides white space, which is why "afgerond"
    // with a blank response is not settled.
    const std::vector<Case> cases = {
        {"afgerond", "  \n", false},
        {"bezig", "Hallo", true},
        {"streaming", "Hallo", false},
        {"", "x", true},
        {"verwerken", "x", false},
        {"processing_tools", "x", false},
        {"Streaming", "x", true},
        {"wacht_op_goedkeuring", "x", true},
        {"afgerond", "\u00a0x\u2028", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasSettledAnswer(c.status, c.response), c.settled) << c.status << "|" << c.response;
}

TEST(ChatMessage, ReportReasonsAreStoredInOrder)
{
    std::vector<std::string_view> stored;
    // The order of allChatReportReasons is part of what is tested, so reordering that list fails
    // here even if the stored texts stay the same.
    for (ChatReportReason r : allChatReportReasons) stored.push_back(storedText(r));
    EXPECT_EQ(stored, (std::vector<std::string_view>{"aanstootgevend", "onjuist", "ongepast", "anders"}));
    EXPECT_EQ(labelKey(ChatReportReason::other), "CHAT.REPORT_REASON_OTHER");

    // Storing and reading back must return the same reason. Lookup neither trims nor ignores case,
    // so "onjuist " and "Onjuist" yield nullopt rather than a nearest match or a default.
    for (ChatReportReason r : allChatReportReasons) EXPECT_EQ(chatReportReason(storedText(r)), r);
    for (std::string_view other : {"Onjuist", "onjuist ", "", "offensive"})
        EXPECT_EQ(chatReportReason(other), std::nullopt) << other;
}

TEST(ChatMessage, AnAnnotationIsStoredWithEveryKey)
{
    // The numbers fit together: "Hallo " is six characters long, so "wereld" starts at offset 6 of
    // the source content. The empty suffix is deliberate, because an empty text must still be
    // written as a key.
    const ChatAnnotation annotation{"m1", "response", "Hallo wereld", "wereld", 6, "Hallo ", "", "mooi"};
    const AnyValue stored = annotation.anyValue();
    EXPECT_EQ(stored["start"]->intValue(), 6);
    for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{{"sourceMessageId", "m1"},
                                                                                   {"sourceField", "response"},
                                                                                   {"sourceContent", "Hallo wereld"},
                                                                                   {"text", "wereld"},
                                                                                   {"prefix", "Hallo "},
                                                                                   {"suffix", ""},
                                                                                   {"comment", "mooi"}})
    {
        // The lookup gives a pointer, so the assertion stops the test before a missing or non-text
        // value would be dereferenced.
        const auto* value = stored[key];
        ASSERT_TRUE(value && value->stringValue()) << key;
        EXPECT_EQ(*value->stringValue(), text) << key;
    }
    // Seven texts and the start offset make eight; an extra key in the encoder would show up here.
    EXPECT_EQ(stored.mapValue()->size(), 8u);
    EXPECT_EQ(ChatAnnotation::decode(stored), annotation);
}

TEST(ChatMessage, AnAnnotationDecodesOnlyWithAllEightKeysOfTheirTypes)
{
    const AnyValue whole = ChatAnnotation{"m1", "response", "Hallo wereld", "wereld", 6, "Hallo ", "", "mooi"}.anyValue();
    auto extra = *whole.mapValue();
    extra["colour"] = AnyValue("geel");
    EXPECT_TRUE(ChatAnnotation::decode(AnyValue(extra))) << "keys beyond the eight are ignored";

    // Returns a copy of the whole annotation with one key changed, so each refusal below has a
    // single cause. A nullopt removes the key, while AnyValue(nullptr) stores an explicit null;
    // both must be refused. A key to be removed must exist, since erasing the end iterator is
    // undefined.
    const auto with = [&](std::string_view key, std::optional<AnyValue> value) {
        auto map = *whole.mapValue();
        if (value) map[std::string(key)] = *value;
        else map.erase(map.find(key));
        return AnyValue(std::move(map));
    };
    // A start of 6.5 is refused, not rounded, and the text "12" is not parsed as a number.
    const struct {
        const char* name;
        AnyValue map;
    } refused[] = {
        {"no comment", with("comment", std::nullopt)},
        {"no start", with("start", std::nullopt)},
        {"start as text", with("start", AnyValue("12"))},
        {"start as a fraction", with("start", AnyValue(6.5))},
        {"text as a number", with("text", AnyValue(std::int64_t{3}))},
        {"source as null", with("sourceMessageId", AnyValue(nullptr))},
        {"not a map", AnyValue("m1")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ChatAnnotation::decode(c.map), std::nullopt) << c.name;
}

TEST(ChatMessage, EqualityTellsAbsentFromEmpty)
{
    NativeChatMessage a;
    a.id = "1";
    NativeChatMessage b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.type, "tekst");
    // Creates a receipt with default contents. It carries no data yet, but a message with an empty
    // receipt must still differ from one without any.
    b.quizReceipt.emplace();
    EXPECT_NE(a, b);
}

TEST(ChatMessage, ReadersFillTheCommonFieldsLeniently)
{
    // In the administrator's view the two parts are joined with a blank line between them, giving
    // "a\n\nb". The numeric status is read as empty text and does not cause the record to be
    // refused.
    auto entry = NativeChatMessage::fromRecord(parsedAnyValue(R"({"id":"m1","prompt":"Vraag","response":["a","b"],"status":3})"),
                                               std::nullopt, {.adminView = true});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "m1");
    EXPECT_EQ(entry->prompt, "Vraag");
    EXPECT_EQ(entry->response, "a\n\nb");
    EXPECT_EQ(entry->status, "");

    // Only the administrator's reader joins a list of parts.
    EXPECT_EQ(NativeChatMessage::fromRecord(parsedAnyValue(R"({"id":"m1","response":["a","b"]})"), std::nullopt, {})->response,
              "");
    // An id of the wrong type makes the whole record unreadable, unlike a wrong status. When the
    // id is missing altogether, the document id passed as the second argument takes its place.
    EXPECT_FALSE(NativeChatMessage::fromRecord(parsedAnyValue(R"({"id":7,"prompt":"x"})"), std::nullopt, {}));
    EXPECT_EQ(NativeChatMessage::fromRecord(parsedAnyValue(R"({"prompt":"x"})"), "doc9", {})->id, "doc9");

    // The older list of file names alone is enough to produce an attachment.
    auto withFiles = NativeChatMessage::fromRecord(parsedAnyValue(R"({"bestandsNamen":["a.pdf"]})"), "d", {.adminView = true});
    ASSERT_EQ(withFiles->attachments.size(), 1u);
    EXPECT_EQ(withFiles->attachments[0].fileName, "a.pdf");
}

TEST(Attachment, RoundTripAndIdentity)
{
    NativeAttachment a;
    a.type = "image";
    a.fileName = "foto.png";
    a.mimeType = "image/png";
    // Without a file id the identity is made from type and name. Once a file id is set it takes
    // over completely, so the same attachment's identity changes at that moment.
    EXPECT_EQ(a.id(), "image:foto.png");
    a.fileId = "f1";
    EXPECT_EQ(a.id(), "f1");
    const AnyValue stored = a.anyValue();
    // Keys are written even for members that were never set here; the role, for instance, comes
    // out as "context" by default.
    EXPECT_EQ(stored.mapValue()->size(), 7u);
    for (const auto& [key, text] : std::vector<std::pair<const char*, const char*>>{
             {"type", "image"}, {"fileName", "foto.png"}, {"mimeType", "image/png"}, {"fileId", "f1"}, {"role", "context"}}) {
        const auto* value = stored[key];
        ASSERT_TRUE(value && value->stringValue()) << key;
        EXPECT_EQ(*value->stringValue(), text) << key;
    }
    EXPECT_EQ(NativeAttachment::decode(stored), a) << "the seven keys decode back to the same attachment";
}

TEST(Attachment, DecodingNeedsAllSevenTexts)
{
    NativeAttachment a;
    a.fileName = "rapport.pdf";
    a.mimeType = "application/pdf";
    // Encodes the attachment afresh on each call and changes one key. The map has to be copied,
    // not bound by reference, because the encoded value is a temporary that ends with that
    // statement.
    const auto with = [&](std::string_view key, std::optional<AnyValue> value) {
        auto map = *a.anyValue().mapValue();
        if (value) map[std::string(key)] = *value;
        else map.erase(map.find(key));
        return AnyValue(std::move(map));
    };
    EXPECT_EQ(NativeAttachment::decode(with("extra", AnyValue(std::int64_t{1}))), a) << "other keys are ignored";
    EXPECT_EQ(NativeAttachment::decode(with("mimeType", std::nullopt)), std::nullopt) << "no mimeType";
    // Strict decoding does not treat null as an empty text. The message reader tested below is
    // more forgiving and passes over a storagePath of the wrong type.
    EXPECT_EQ(NativeAttachment::decode(with("storagePath", AnyValue(nullptr))), std::nullopt) << "a null path";
    EXPECT_EQ(NativeAttachment::decode(with("fileId", AnyValue(std::int64_t{7}))), std::nullopt) << "a numeric file id";
    EXPECT_EQ(NativeAttachment::decode(AnyValue::array({a.anyValue()})), std::nullopt) << "not a map";
}

TEST(Attachment, MessageRecordFoldsFourGenerationsOfFields)
{
    struct Case {
        std::string_view name, record;
        std::vector<std::pair<std::string, std::string>> expected; // type, fileName (storagePath checked below)
    };
    // A missing type means "file", and a missing name is taken from the last segment of the
    // storage path or link; an entry with neither is dropped. Duplicates are judged by type and
    // name together, so "a.png" stays once as a file and once as an image. Lists are taken whole
    // or not at all: one element that is not a map discards its valid neighbour too.
    const std::vector<Case> cases = {
        {"name from storage path",
         R"({"attachments":[{"storagePath":"tenantDocs/t/userDocs/u/files/f/rapport.pdf"},{"type":"file"}]})",
         {{"file", "rapport.pdf"}}},
        {"same name, other type kept",
         R"({"attachments":[{"fileName":"a.png"},{"fileName":"a.png","type":"image"},{"fileName":"a.png"}]})",
         {{"file", "a.png"}, {"image", "a.png"}}},
        {"single map is no list", R"({"attachments":{"fileName":"a.pdf"}})", {}},
        {"one non-map element empties the list", R"({"attachments":[{"fileName":"a.pdf"},3]})", {}},
        {"legacy names",
         R"({"bestandsNamen":["a.pdf","","a.pdf"],"afbeeldingNamen":["b.png"]})",
         {{"file", "a.pdf"}, {"image", "b.png"}}},
        {"image once across legacy folder and link",
         R"({"afbeeldingNamen":["foto.png"],"beeldUrls":["https://storage.example/v0/b/x/o/flamelink%2Fmedia%2Ffoto.png?alt=media"]})",
         {{"image", "foto.png"}}},
        {"link with escaped path", R"({"beeldUrls":["https://h/o/a%2Fb%2Fc.jpg?alt=media"]})", {{"image", "c.jpg"}}},
        {"mistyped url field falls back",
         R"({"attachments":[{"url":"https://h/x/d.pdf","storagePath":5}]})",
         {{"file", "d.pdf"}}},
    };
    for (const Case& c : cases) {
        const AnyValue record = parsedAnyValue(c.record);
        const auto list = attachmentsFromMessageRecord(*record.mapValue());
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& a : list)
            got.emplace_back(a.type, a.fileName);
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // Picks the legacy folder and link case by position, so inserting a case before it means
    // changing this index. The path shows that %2F in the link is decoded to a slash and the query
    // is left out.
    const AnyValue both = parsedAnyValue(cases[5].record);
    EXPECT_EQ(attachmentsFromMessageRecord(*both.mapValue())[0].storagePath, "flamelink/media/foto.png");
    // A role of the wrong type falls back to the default, so the result equals a fresh attachment
    // with just its name set.
    const AnyValue defaults = parsedAnyValue(R"({"attachments":[{"fileName":"x","role":7}]})");
    const auto a = attachmentsFromMessageRecord(*defaults.mapValue()).at(0);
    NativeAttachment expected;
    expected.fileName = "x";
    EXPECT_EQ(a, expected);
}

TEST(Quiz, AnswersDecodeByTheFirstFittingCase)
{
    // The JSON type decides the kind of answer: boolean, whole number, list of texts or text.
    // Encoding the answers and decoding them again must give the same kinds.
    const auto answers = quizAnswersFromAny(parsedAnyValue(R"({"a":true,"b":4,"c":["x","y"],"d":"tekst"})"));
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->at("a"), QuizAnswer::boolean(true));
    EXPECT_EQ(answers->at("b"), QuizAnswer::rating(4));
    EXPECT_EQ(answers->at("c"), QuizAnswer::choices({"x", "y"}));
    EXPECT_EQ(answers->at("d"), QuizAnswer::text("tekst"));
    EXPECT_EQ(quizAnswersFromAny(anyValue(*answers)), answers);
    // One answer that fits no kind rejects the whole set, so the valid "a" is not returned on its
    // own. The same goes for the fraction 1.5 and, further down, for a list that mixes texts with
    // a number.
    EXPECT_FALSE(quizAnswersFromAny(parsedAnyValue(R"({"a":"x","b":{"c":1}})")));
    EXPECT_FALSE(quizAnswersFromAny(parsedAnyValue(R"({"a":1.5})")));
    // Whole numbers beyond what JSON text keeps as integers are ratings too.
    const auto large = quizAnswersFromAny(parsedAnyValue(R"({"a":9000000000000000,"b":-9500000000000000})"));
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->at("a"), QuizAnswer::rating(9'000'000'000'000'000));
    // This value lies beyond 2^53, about 9.007e15, where doubles are two apart. It is even, so it
    // survives exactly if the parser holds it as a double.
    EXPECT_EQ(large->at("b"), QuizAnswer::rating(-9'500'000'000'000'000));
    // A whole number too, but far outside the 64-bit range, so it is refused rather than clamped.
    EXPECT_FALSE(quizAnswersFromAny(parsedAnyValue(R"({"a":1e300})")));
    EXPECT_FALSE(quizAnswersFromAny(parsedAnyValue(R"({"a":["x",1]})")));
}

TEST(Quiz, DecodingRequiresTheTableKeysAndEncodesOnlyPresentOnes)
{
    const auto quiz =
        NativeQuiz::fromJSON(R"({"pages":[{"name":"p","elements":[{"name":"q","type":"text","title":"T"}]}]})");
    ASSERT_TRUE(quiz);
    // These members are optionals, so the check is for absence, not for a stored false. That
    // difference decides whether the key is written back, as the comparison with the original JSON
    // shows.
    EXPECT_FALSE(quiz->pages[0].elements[0].isRequired);
    EXPECT_FALSE(quiz->pages[0].elements[0].choices);
    const AnyValue stored = quiz->anyValue();
    EXPECT_EQ(stored, parsedAnyValue(R"({"pages":[{"name":"p","elements":[{"name":"q","type":"text","title":"T"}]}]})"));
    EXPECT_EQ(NativeQuiz::fromAny(stored), quiz);

    // Each of these lacks one required thing or mistypes an optional one: a question's title, a
    // boolean isRequired, the pages list, a page's name. Optional keys may be left out, but when
    // present they must have the right type.
    EXPECT_FALSE(NativeQuiz::fromJSON(R"({"pages":[{"name":"p","elements":[{"name":"q","type":"text"}]}]})"));
    EXPECT_FALSE(NativeQuiz::fromJSON(
        R"({"pages":[{"name":"p","elements":[{"name":"q","type":"t","title":"T","isRequired":"ja"}]}]})"));
    EXPECT_FALSE(NativeQuiz::fromJSON(R"({"title":"x"})"));
    EXPECT_FALSE(NativeQuiz::fromJSON(R"({"pages":[{"elements":[]}]})"));
    // The pages key is written even when there are no pages, since decoding would refuse a quiz
    // without it.
    EXPECT_EQ(NativeQuiz{}.anyValue(), parsedAnyValue(R"({"pages":[]})"));

    // Fills the optional members as well, so the round trip covers keys that the small quiz above
    // leaves out.
    const NativeQuiz full{
        "Titel", "Uitleg", {{"p", "Pagina", {{"q", "checkbox", "Vraag", true, std::vector<std::string>{"a"}}}}}};
    EXPECT_EQ(NativeQuiz::fromAny(full.anyValue()), full);
}

TEST(Quiz, CompletenessFollowsRequiredQuestions)
{
    const auto question = [](std::string name, std::string type, std::optional<bool> required) {
        return NativeQuiz::Question{std::move(name), std::move(type), "T", required, std::nullopt};
    };
    // A quiz without questions is never complete, although no required question is open. One with
    // only optional questions is complete before anything is answered, and an absent required flag
    // counts as optional.
    const NativeQuiz empty{std::nullopt, std::nullopt, {{"p", std::nullopt, {}}}};
    EXPECT_FALSE(empty.isComplete({}));
    const NativeQuiz optional{
        std::nullopt,
        std::nullopt,
        {{"p", std::nullopt, {question("a", "text", false), question("b", "text", std::nullopt)}}}};
    EXPECT_TRUE(optional.isComplete({}));

    struct Case {
        std::string type;
        std::optional<QuizAnswer> answer;
        bool complete;
    };
    // What counts is whether an answer was given, not whether it is truthy: false and a rating of
    // 0 both complete the question. Blank text and an empty list of choices count as no answer.
    const std::vector<Case> cases = {
        {"text", std::nullopt, false},
        {"text", QuizAnswer::text(" \n\t"), false},
        {"text", QuizAnswer::text("a"), true},
        {"checkbox", QuizAnswer::choices({}), false},
        {"checkbox", QuizAnswer::choices({"x"}), true},
        {"boolean", QuizAnswer::boolean(false), true},
        {"rating", QuizAnswer::rating(0), true},
    };
    for (const Case& c : cases) {
        const NativeQuiz quiz{std::nullopt, std::nullopt, {{"p", std::nullopt, {question("q", c.type, true)}}}};
        QuizAnswers answers;
        // A case without an answer leaves the key out of the map, which tests a question never
        // touched as distinct from one answered with nothing.
        if (c.answer) answers.emplace("q", *c.answer);
        EXPECT_EQ(quiz.isComplete(answers), c.complete) << c.type;
    }
}

} // namespace
} // namespace Korvane
