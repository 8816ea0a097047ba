// Machine translation of a whole quiz into the content languages.

#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <functional>

// Machine translation of a whole quiz into the content languages through "translateQuiz".
namespace Korvane::Admin {

inline constexpr double quizTranslationTimeoutSeconds = 300;

// An administrator of a tenant other than "default", or the super administrator of "default".
bool mayTranslateContent(const AdminScope& scope);

// Blocking: sends the quiz with every content language as a target and gives the sent quiz with
// the returned texts merged in. Refused (the unavailable file error) without the right, for a quiz
// the survey check refuses, and for a reply that is no success, does not match the quiz sent or
// merges into a quiz the check refuses. Any thread.
AdminResult<QuizDocument> translateQuiz(const AdminScope& scope, const QuizDocument& document);

// The same on the model's pool within its busy frame; `done` gets the merged quiz on the main
// thread, or none after a failure (the model's error says why).
bool startQuizTranslation(NativeAdminModel& model, QuizDocument document, std::function<void(std::optional<QuizDocument>)> done);

} // namespace Korvane::Admin
