// One question of a quiz as the question editor changes it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One question of a quiz as the question editor changes it: every edit reads the question, changes
// it and leaves a value of the expected form under the key it writes; values of another form read
// as empty. Pure; any thread.
namespace Korvane::Admin {

using QuizQuestion = DesktopCore::AnyValue::Map;

inline constexpr std::size_t quizChoiceLimit = 200;
// The keys the editor's own controls own; its settings group neither shows nor writes them.
extern const std::array<std::string_view, 6> managedQuestionKeys;

// "name" and "type" as plain strings (another form reads as empty).
std::string questionString(const QuizQuestion& question, std::string_view key);
std::string questionTitle(const QuizQuestion& question, std::string_view language);
void setQuestionTitle(QuizQuestion& question, std::string_view language, std::string_view text);
bool isRequiredQuestion(const QuizQuestion& question);
bool hasChoiceList(const QuizQuestion& question);

// The choices as stored (none when "choices" is not a list).
std::vector<DesktopCore::AnyValue> questionChoices(const QuizQuestion& question);
// A plain choice is its own text; a choice map its localised "text", which may still be empty.
std::string choiceRowText(const DesktopCore::AnyValue& choice, std::string_view language);
// A plain choice becomes a map keeping its text as the value (a fresh UUID when it had none).
void setChoiceText(QuizQuestion& question, std::size_t index, std::string_view language, std::string_view text);
bool canAddChoice(const QuizQuestion& question);
void addChoice(QuizQuestion& question);
void removeChoice(QuizQuestion& question, std::size_t index);
// A fresh choice value: a UUID in upper case with its dashes.
std::string freshChoiceValue();

QuizQuestion questionSettings(const QuizQuestion& question);
void setQuestionSettings(QuizQuestion& question, const QuizQuestion& settings);

// Correct answers: their form follows the type ("boolean" a Boolean, "rating" a number, "checkbox"
// a list of choice values, the other choice types one value, anything else a text).
bool hasCorrectAnswer(const QuizQuestion& question);
void createCorrectAnswer(QuizQuestion& question);
void removeCorrectAnswer(QuizQuestion& question);
bool isCorrectChoice(const QuizQuestion& question, const DesktopCore::AnyValue& choice);
// A checkbox question's list keeps the order in which choices were switched on, each value once.
void setCorrectChoice(QuizQuestion& question, const DesktopCore::AnyValue& choice, bool on);
void chooseCorrectChoice(QuizQuestion& question, const DesktopCore::AnyValue& choice);
bool correctFlag(const QuizQuestion& question);
void setCorrectFlag(QuizQuestion& question, bool on);
std::string correctText(const QuizQuestion& question);
void setCorrectText(QuizQuestion& question, std::string_view text);
// A rating's answer as a one-entry map for the generic field editor, and that map written back
// (its entry gone removes the answer).
QuizQuestion ratingAnswerRecord(const QuizQuestion& question);
void setRatingAnswerRecord(QuizQuestion& question, const QuizQuestion& record);

} // namespace Korvane::Admin
