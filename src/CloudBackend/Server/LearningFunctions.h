// The local server's learning functions over the videos with a quiz and the course progress.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Videos of the content system with a quiz: "videos/<id>" in the tenant's database or the default
// one, {"titel", "leerling" | "medewerker" | "admin": audience flags, "school"?: the one school it is
// for, "heeftVerwerking": true, "verwerking": the quiz, a survey definition whose questions may
// carry "correctAnswer", "passingScore"?: percent, 60 without one, "_fl_meta_"}.
inline constexpr std::string_view videosCollection = "videos";

// Registers, for signed-in callers:
//   "getBeoordelingFeedback" {quiz, submission, language, locale, env} -> {feedback, score, passed}:
//   grades the submission against the correct answers of the published video whose quiz is `quiz`
//   and which the caller may watch (its audience flag, its school); none such is permission-denied.
//   "score" is the share of questions with a correct answer answered right, in percent (one
//   decimal); the feedback is Markdown in Dutch, or English for the language "en".
//   "requestCertificate" {courseId, courseTitle, tenant, userName, pageUrl} -> {status: "aangevraagd"}:
//   failed-precondition unless the caller's "elearningProgress" holds every node of that course of
//   the default database as selected; records the request in "certificaatAanvragen".
void registerLearningFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
