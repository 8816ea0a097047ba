// How one quiz question's fields, choices and correct answer are read and changed.

#include "Korvane/Admin/Content/Quiz/QuizQuestion.h"

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QUuid>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Reads and edits one quiz question held as a map from key to value. Reads go through at() and
// turn a missing key or a value of another form into an empty result; the list edits change a copy
// and store it back under its key. The six keys here split the map in two: questionSettings hands
// out the rest, and setQuestionSettings replaces that rest without touching them. The form of
// "correctAnswer" hangs on "type", so createCorrectAnswer and isCorrectChoice both decide by
// answerType.
const std::array<std::string_view, 6> managedQuestionKeys = {"correctAnswer", "name", "title", "type", "choices", "isRequired"};

namespace {

// The pointer leads into the question's own map and is null for a missing key. It must not be used
// after that entry is erased or the question is replaced.
const AnyValue* at(const QuizQuestion& question, std::string_view key)
{
    const auto found = question.find(key);
    return found == question.end() ? nullptr : &found->second;
}

bool managedQuestionKey(std::string_view key) { return std::ranges::find(managedQuestionKeys, key) != managedQuestionKeys.end(); }

// A question whose "type" is missing, empty or not a string counts as "text", so
// createCorrectAnswer gives it an empty string.
std::string answerType(const QuizQuestion& question)
{
    auto type = questionString(question, "type");
    return type.empty() ? std::string("text") : type;
}

// Gives a copy to edit. A single value stored under "correctAnswer" is not a list and reads as
// empty, so setCorrectChoice starts a new list in its place.
AnyValue::Array answerList(const QuizQuestion& question)
{
    const auto* held = at(question, "correctAnswer");
    return held && held->arrayValue() ? *held->arrayValue() : AnyValue::Array{};
}

} // namespace

std::string questionString(const QuizQuestion& question, std::string_view key)
{
    const auto* value = at(question, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::string questionTitle(const QuizQuestion& question, std::string_view language) { return localizedFieldText(at(question, "title"), language); }

void setQuestionTitle(QuizQuestion& question, std::string_view language, std::string_view text)
{
    // The right side is evaluated before operator[] can insert the key, so writtenLocalized gets
    // the old title, or null when there was none.
    question["title"] = writtenLocalized(at(question, "title"), language, text);
}

bool isRequiredQuestion(const QuizQuestion& question)
{
    const auto* value = at(question, "isRequired");
    return value && value->boolValue() == true;
}

// Goes by the type alone: a question of a choice type counts even while it has no "choices" yet.
bool hasChoiceList(const QuizQuestion& question)
{
    const auto type = questionString(question, "type");
    return std::ranges::find(quizChoiceTypes, type) != quizChoiceTypes.end();
}

std::vector<AnyValue> questionChoices(const QuizQuestion& question)
{
    const auto* value = at(question, "choices");
    return value && value->arrayValue() ? *value->arrayValue() : std::vector<AnyValue>{};
}

std::string choiceRowText(const AnyValue& choice, std::string_view language)
{
    // Plain strings come first and need no language. A choice that is neither a string nor a map,
    // such as a number, has an empty row text.
    if (const auto* plain = choice.stringValue()) return *plain;
    if (choice.mapValue()) return localizedFieldText(choice["text"], language);
    return {};
}

std::string freshChoiceValue() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

void setChoiceText(QuizQuestion& question, std::size_t index, std::string_view language, std::string_view text)
{
    const auto* held = at(question, "choices");
    if (!held || !held->arrayValue() || index >= held->arrayValue()->size()) return;
    // The edit works on a copy of the list, and question["choices"] is assigned only at the end,
    // once the whole new list is ready.
    auto choices = *held->arrayValue();
    auto& choice = choices[index];
    if (const auto* map = choice.mapValue()) {
        // Copying the map keeps its other entries, "value" among them, so only the text changes.
        auto next = *map;
        next["text"] = writtenLocalized(choice["text"], language, text);
        choice = AnyValue(std::move(next));
    } else {
        // The old plain text stays the choice's value, so a correct answer naming it still holds.
        const auto* plain = choice.stringValue();
        // For example, the plain choice "Red" becomes a map whose "value" is "Red", while an empty
        // string gets a fresh UUID because it has nothing to be told apart by.
        AnyValue value = plain && !plain->empty() ? AnyValue(*plain) : AnyValue(freshChoiceValue());
        const AnyValue old = plain ? choice : AnyValue(std::string());
        choice = AnyValue(Map{{"value", std::move(value)}, {"text", writtenLocalized(&old, language, text)}});
    }
    question["choices"] = AnyValue(std::move(choices));
}

// True at 199 stored choices, false at 200.
bool canAddChoice(const QuizQuestion& question) { return questionChoices(question).size() < quizChoiceLimit; }

void addChoice(QuizQuestion& question)
{
    auto choices = questionChoices(question);
    // The limit is checked here again, so a caller that did not ask canAddChoice cannot pass it.
    if (choices.size() >= quizChoiceLimit) return;
    // The value is set at once, while the text is still empty, so two new choices without text
    // already differ for the correct answer.
    choices.emplace_back(Map{{"value", AnyValue(freshChoiceValue())}, {"text", AnyValue(std::string())}});
    question["choices"] = AnyValue(std::move(choices));
}

void removeChoice(QuizQuestion& question, std::size_t index)
{
    auto choices = questionChoices(question);
    if (index >= choices.size()) return;
    choices.erase(choices.begin() + static_cast<std::ptrdiff_t>(index));
    question["choices"] = AnyValue(std::move(choices));
}

QuizQuestion questionSettings(const QuizQuestion& question)
{
    QuizQuestion settings;
    for (const auto& [key, value] : question)
        if (!managedQuestionKey(key)) settings.emplace(key, value);
    return settings;
}

// Replaces the settings as a whole: a setting missing from the new map is dropped, and managed
// keys in it are ignored. With {type, title, a} as the question and {type, b} as the settings, the
// result holds the question's own type and title, plus b.
void setQuestionSettings(QuizQuestion& question, const QuizQuestion& settings)
{
    QuizQuestion next;
    for (const auto& [key, value] : question)
        if (managedQuestionKey(key)) next.emplace(key, value);
    for (const auto& [key, value] : settings)
        if (!managedQuestionKey(key)) next.emplace(key, value);
    question = std::move(next);
}

// Only the key counts: a stored false, an empty text or an empty list is still an answer.
bool hasCorrectAnswer(const QuizQuestion& question) { return question.contains("correctAnswer"); }

void createCorrectAnswer(QuizQuestion& question)
{
    // Each type starts with a value its reader understands: false for correctFlag, an empty list
    // that matches no choice for a checkbox, 1 for a rating. An answer already there is
    // overwritten.
    const auto type = answerType(question);
    AnyValue created;
    if (type == "boolean") created = AnyValue(false);
    else if (type == "rating") created = AnyValue(1);
    else if (type == "checkbox") created = AnyValue(AnyValue::Array{});
    else created = AnyValue(std::string());
    question["correctAnswer"] = std::move(created);
}

void removeCorrectAnswer(QuizQuestion& question) { question.erase("correctAnswer"); }

bool isCorrectChoice(const QuizQuestion& question, const AnyValue& choice)
{
    const auto value = choiceValue(choice);
    const auto* held = at(question, "correctAnswer");
    if (!held) return false;
    // A checkbox answer must be a list and matches when one entry equals the choice's value; a
    // single stored value matches nothing. For other types the whole stored value is compared.
    if (answerType(question) == "checkbox") {
        if (!held->arrayValue()) return false;
        return std::ranges::any_of(*held->arrayValue(), [&](const AnyValue& entry) { return jsonValuesEqual(&entry, &value); });
    }
    return jsonValuesEqual(held, &value);
}

void setCorrectChoice(QuizQuestion& question, const AnyValue& choice, bool on)
{
    const auto value = choiceValue(choice);
    auto list = answerList(question);
    // The value is removed first in both cases, which keeps it from being listed twice. With [A,
    // B], switching A on again gives [B, A] and switching it off gives [B]; switching off the last
    // one leaves an empty list, not a missing key.
    std::erase_if(list, [&](const AnyValue& entry) { return jsonValuesEqual(&entry, &value); });
    if (on) list.push_back(value);
    question["correctAnswer"] = AnyValue(std::move(list));
}

void chooseCorrectChoice(QuizQuestion& question, const AnyValue& choice) { question["correctAnswer"] = choiceValue(choice); }

bool correctFlag(const QuizQuestion& question)
{
    const auto* held = at(question, "correctAnswer");
    return held && held->boolValue() == true;
}

void setCorrectFlag(QuizQuestion& question, bool on) { question["correctAnswer"] = AnyValue(on); }

std::string correctText(const QuizQuestion& question) { return questionString(question, "correctAnswer"); }

void setCorrectText(QuizQuestion& question, std::string_view text) { question["correctAnswer"] = AnyValue(std::string(text)); }

QuizQuestion ratingAnswerRecord(const QuizQuestion& question)
{
    const auto* held = at(question, "correctAnswer");
    // Without an answer the field editor is shown 1, but the question itself stays unchanged until
    // setRatingAnswerRecord writes the record back.
    return QuizQuestion{{"correctAnswer", held ? *held : AnyValue(1)}};
}

void setRatingAnswerRecord(QuizQuestion& question, const QuizQuestion& record)
{
    const auto found = record.find("correctAnswer");
    if (found == record.end()) question.erase("correctAnswer");
    else question["correctAnswer"] = found->second;
}

} // namespace Korvane::Admin
