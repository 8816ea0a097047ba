// Machine translation of a whole quiz into the content languages.

#pragma once

#include "Korvane/Admin/Content/Quiz/QuizDocument.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <functional>
#include <optional>

// Machine translation of a whole quiz into the content languages through "translateQuiz".
namespace Korvane::Admin {

inline constexpr double quizTranslationTimeoutSeconds = 300;

// An administrator of a tenant other than "default", or the super administrator of "default".
bool mayTranslateContent(const AdminScope& scope);

// The sent quiz with the texts of the returned "localizedQuiz" taken over ("nl" and "default" both
// the author's text), none when the two do not match: the survey schema's translation merge.
std::optional<QuizDocument> mergedQuizTranslation(const QuizDocument& sent, const QuizDocument& localized);

// Blocking: sends the quiz with every content language as a target and gives the sent quiz with
// the returned texts merged in. Refused (the unavailable file error) without the right, for a quiz
// the survey check refuses, and for a reply that is no success, does not match the quiz sent or
// merges into a quiz the check refuses. Any thread.
AdminResult<QuizDocument> translateQuiz(const AdminScope& scope, const QuizDocument& document);

// The same on the model's pool within its busy frame; `done` gets the merged quiz on the main
// thread, or the failure itself (the translation's, the access check's, or unavailable while
// another operation runs), which the model's error also holds in its console wording.
bool startQuizTranslation(NativeAdminModel& model, QuizDocument document,
                          std::function<void(AdminResult<QuizDocument>)> done);

} // namespace Korvane::Admin
