// How a whole quiz is sent for translation and the texts merged back.

#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <QPointer>

#include <memory>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Sends a whole quiz to the backend function "translateQuiz" and merges the returned texts into
// the quiz that was sent. translateQuiz does the blocking work: it checks access, this right and
// the schema, makes the call, then checks the reply and the merged quiz. startQuizTranslation runs
// it through the model's performWithScope and carries the outcome to `done` in a shared optional,
// which stays empty when the frame refused before an outcome was stored.
bool mayTranslateContent(const AdminScope& scope)
{
    return scope.canOpen && (scope.context.tenant.tenant != "default" || scope.isRootSuper());
}

std::optional<QuizDocument> mergedQuizTranslation(const QuizDocument& sent, const QuizDocument& localized)
{
    return mergedSurveyTranslation(sent, localized);
}

AdminResult<QuizDocument> translateQuiz(const AdminScope& scope, const QuizDocument& document)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!mayTranslateContent(scope) || !isValidSurveySchema(document)) return std::unexpected(unavailableFailure());
    AnyValue::Array languages;
    for (const auto code : contentLanguages)
        languages.emplace_back(std::string(code));
    auto reply = BackendCallable(scope.services.functions, "translateQuiz", quizTranslationTimeoutSeconds)
                     .call(AnyValue::map({{"quizJson", AnyValue(document)}, {"targetLanguages", AnyValue(std::move(languages))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call may last up to the 300 second timeout, so access is asked again before anything
    // from the reply is used.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* success = (*reply)["success"];
    const auto* localized = (*reply)["localizedQuiz"];
    if (!success || success->boolValue() != true || !localized || !localized->mapValue()) return std::unexpected(unavailableFailure());
    auto merged = mergedQuizTranslation(document, *localized->mapValue());
    // The merged quiz passes the same check as the sent one, so a caller does not receive a quiz
    // the schema check refuses.
    if (!merged || !isValidSurveySchema(*merged)) return std::unexpected(unavailableFailure());
    return std::move(*merged);
}

bool startQuizTranslation(NativeAdminModel& model, QuizDocument document,
                          std::function<void(AdminResult<QuizDocument>)> done)
{
    // Set on the pool before the frame ends on the main thread: the merged quiz or the translation's failure.
    auto result = std::make_shared<std::optional<AdminResult<QuizDocument>>>();
    return model.performWithScope(
        [scope = model.scope(), document = std::move(document), result]() -> AdminResult<NativeAdminModel::Apply> {
            auto merged = translateQuiz(*scope, document);
            if (!merged) {
                *result = std::unexpected(merged.error());
                return std::unexpected(merged.error());
            }
            // A success is stored only when the model applies it, not when the work ends. If the
            // frame refuses in between, the result stays empty and the completion below reports a
            // refusal.
            return [result, merged = std::move(*merged)](NativeAdminModel&) mutable { *result = std::move(merged); };
        },
        [result, done = std::move(done), guard = QPointer<NativeAdminModel>(&model)](bool success) {
            if (!done) return;
            // Three outcomes are told apart: a merged quiz, a failure stored by the worker, and an
            // empty result. The quiz is moved out, so this must be its last use.
            if (success && *result && **result) return done(std::move(**result));
            if (*result && !**result) return done(std::unexpected((**result).error()));
            // The frame itself refused: another operation was running, or access failed before or after the work.
            std::optional<AdminError> refusal;
            // The frame reports only false, so access is asked again to find the cause. When it
            // still holds, or the model is gone, `done` gets the unavailable failure.
            if (guard)
                if (auto access = guard->requireAccess(); !access) refusal = access.error();
            done(std::unexpected(refusal.value_or(unavailableFailure())));
        });
}

} // namespace Korvane::Admin
