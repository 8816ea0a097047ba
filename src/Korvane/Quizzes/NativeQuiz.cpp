// Decoding and encoding a quiz and its answers.

#include "Korvane/Quizzes/NativeQuiz.h"

#include <cmath>

#include "Korvane/Backend/RecordFields.h"

#include "DesktopCore/JSONValue.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// A required text; none when missing or not text.
std::optional<std::string> requiredText(const AnyValue& map, std::string_view key)
{
    const std::string* text = textField(map, key);
    return text ? std::optional(*text) : std::nullopt;
}

// An optional key: absent (or null) is fine, present with the wrong kind fails.
template <typename T, typename Read>
bool readOptional(const AnyValue& map, std::string_view key, std::optional<T>& out, Read read)
{
    const AnyValue* value = map[key];
    if (!value || value->isNull()) return true;
    // The reader returns an empty optional for a wrong kind, so the assigned field itself tells
    // whether decoding succeeded.
    out = read(*value);
    return out.has_value();
}

std::optional<std::string> asText(const AnyValue& value)
{
    const std::string* text = value.stringValue();
    return text ? std::optional(*text) : std::nullopt;
}

// Decodes one question as a whole or not at all. The type text is taken as it comes, with no check
// against a list of known types.
std::optional<NativeQuiz::Question> questionFromAny(const AnyValue& value)
{
    if (!value.mapValue()) return std::nullopt;
    NativeQuiz::Question q;
    auto name = requiredText(value, "name");
    auto type = requiredText(value, "type");
    auto title = requiredText(value, "title");
    if (!name || !type || !title) return std::nullopt;
    q.name = std::move(*name);
    q.type = std::move(*type);
    q.title = std::move(*title);
    // An absent key leaves the optional empty, which stays distinct from a stored false, so
    // encoding the quiz again does not add a key that was not there.
    if (!readOptional(value, "isRequired", q.isRequired, [](const AnyValue& v) { return v.boolValue(); }))
        return std::nullopt;
    if (!readOptional(value, "choices", q.choices, [](const AnyValue& v) { return strictTextList(&v); }))
        return std::nullopt;
    return q;
}

// One question that fails drops the whole page, and fromAny then drops the quiz, so a caller never
// gets a quiz with questions silently left out.
std::optional<NativeQuiz::Page> pageFromAny(const AnyValue& value)
{
    if (!value.mapValue()) return std::nullopt;
    NativeQuiz::Page page;
    auto name = requiredText(value, "name");
    const AnyValue* elements = value["elements"];
    // The elements key must hold an array, but the array may be empty: that gives a page without
    // questions.
    if (!name || !elements || !elements->arrayValue()) return std::nullopt;
    page.name = std::move(*name);
    if (!readOptional(value, "title", page.title, asText)) return std::nullopt;
    for (const AnyValue& element : *elements->arrayValue()) {
        auto question = questionFromAny(element);
        if (!question) return std::nullopt;
        page.elements.push_back(std::move(*question));
    }
    return page;
}

// Builds one AnyValue per string through the iterator-range constructor; used for the choices of a
// question and for a list answer.
AnyValue textsValue(const std::vector<std::string>& texts)
{
    AnyValue::Array array(texts.begin(), texts.end());
    return AnyValue(std::move(array));
}

} // namespace

// Empty means that another case is stored. A stored false comes back as a present optional holding
// false, so callers must test for presence before the value.
std::optional<bool> QuizAnswer::booleanValue() const
{
    const bool* value = std::get_if<bool>(&value_);
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<std::int64_t> QuizAnswer::ratingValue() const
{
    const std::int64_t* value = std::get_if<std::int64_t>(&value_);
    return value ? std::optional(*value) : std::nullopt;
}

std::optional<QuizAnswer> QuizAnswer::fromAny(const AnyValue& value)
{
    if (auto flag = value.boolValue()) return boolean(*flag);
    if (auto number = value.intValue()) return rating(*number);
    // JSON text reads numbers as doubles and keeps whole numbers of 9e15 and more as doubles: they
    // are integers all the same.
    if (auto number = value.doubleValue();
        number && std::trunc(*number) == *number && *number >= -9223372036854775808.0 && *number < 9223372036854775808.0)
        return rating(static_cast<std::int64_t>(*number));
    if (auto texts = strictTextList(&value)) return choices(std::move(*texts));
    if (const std::string* text = value.stringValue()) return QuizAnswer::text(*text);
    return std::nullopt;
}

// A list has to be converted string by string; the other three cases construct an AnyValue
// directly. An answer read from the double 3.0 is written back as the integer 3.
AnyValue QuizAnswer::anyValue() const
{
    return std::visit(
        [](const auto& v) -> AnyValue {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Choices>)
                return textsValue(v);
            else
                return AnyValue(v);
        },
        value_);
}

std::optional<QuizAnswers> quizAnswersFromAny(const AnyValue& value)
{
    const AnyValue::Map* map = value.mapValue();
    if (!map) return std::nullopt;
    // An empty map gives an empty set of answers, which is a success and not the same as none.
    QuizAnswers answers;
    for (const auto& [name, entry] : *map) {
        auto answer = QuizAnswer::fromAny(entry);
        if (!answer) return std::nullopt;
        answers.emplace(name, std::move(*answer));
    }
    return answers;
}

// Keeps each answer under its question name, in the shape quizAnswersFromAny reads.
AnyValue anyValue(const QuizAnswers& answers)
{
    AnyValue::Map map;
    for (const auto& [name, answer] : answers)
        map.emplace(name, answer.anyValue());
    return AnyValue(std::move(map));
}

// Keys other than title, description and pages are ignored. An empty pages array decodes, though
// isComplete is then false for every set of answers.
std::optional<NativeQuiz> NativeQuiz::fromAny(const AnyValue& value)
{
    if (!value.mapValue()) return std::nullopt;
    NativeQuiz quiz;
    if (!readOptional(value, "title", quiz.title, asText)) return std::nullopt;
    if (!readOptional(value, "description", quiz.description, asText)) return std::nullopt;
    const AnyValue* pages = value["pages"];
    if (!pages || !pages->arrayValue()) return std::nullopt;
    for (const AnyValue& element : *pages->arrayValue()) {
        auto page = pageFromAny(element);
        if (!page) return std::nullopt;
        quiz.pages.push_back(std::move(*page));
    }
    return quiz;
}

// Text that does not parse and JSON that is not a quiz both return none, so the caller cannot tell
// them apart.
std::optional<NativeQuiz> NativeQuiz::fromJSON(std::string_view json)
{
    auto parsed = DesktopCore::JSONValue::parse(json);
    if (!parsed) return std::nullopt;
    return fromAny(parsed->anyValue());
}

// The pages and elements arrays are written even when empty, because fromAny and pageFromAny
// refuse a document without them.
AnyValue NativeQuiz::anyValue() const
{
    AnyValue::Map map;
    if (title) map.emplace("title", *title);
    if (description) map.emplace("description", *description);
    AnyValue::Array pageValues;
    for (const Page& page : pages) {
        AnyValue::Map pageMap;
        pageMap.emplace("name", page.name);
        if (page.title) pageMap.emplace("title", *page.title);
        AnyValue::Array questions;
        for (const Question& q : page.elements) {
            AnyValue::Map questionMap{{"name", q.name}, {"type", q.type}, {"title", q.title}};
            if (q.isRequired) questionMap.emplace("isRequired", *q.isRequired);
            if (q.choices) questionMap.emplace("choices", textsValue(*q.choices));
            questions.emplace_back(std::move(questionMap));
        }
        pageMap.emplace("elements", std::move(questions));
        pageValues.emplace_back(std::move(pageMap));
    }
    map.emplace("pages", std::move(pageValues));
    return AnyValue(std::move(map));
}

// Walks the questions, not the answers, so an answer under a name the quiz does not have is
// ignored. For a required question a Boolean false or a rating of 0 counts as answered; only a
// missing entry, a blank text or an empty list does not.
bool NativeQuiz::isComplete(const QuizAnswers& answers) const
{
    // Set before the required check below, so a quiz of optional questions alone is complete with
    // no answers, while one without questions never is.
    bool anyQuestion = false;
    for (const NativeQuiz::Page& page : pages) {
        for (const NativeQuiz::Question& question : page.elements) {
            anyQuestion = true;
            // Comparing the optional with true skips both an absent flag and an explicit false.
            if (question.isRequired != true) continue;
            const auto found = answers.find(question.name);
            if (found == answers.end()) return false;
            const QuizAnswer& answer = found->second;
            if (const std::string* text = answer.textValue(); text && trimmedText(*text).empty()) return false;
            if (const auto* choices = answer.choicesValue(); choices && choices->empty()) return false;
        }
    }
    return anyQuestion;
}

} // namespace Korvane
