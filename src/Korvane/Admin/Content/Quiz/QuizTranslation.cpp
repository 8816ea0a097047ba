// How a whole quiz is sent for translation and the texts merged back.

#include "Korvane/Admin/Content/Quiz/QuizTranslation.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Surveys/SurveySchema.h"

#include <memory>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

bool mayTranslateContent(const AdminScope& scope)
{
    return scope.canOpen && (scope.context.tenant.tenant != "default" || scope.isRootSuper());
}

AdminResult<QuizDocument> translateQuiz(const AdminScope& scope, const QuizDocument& document)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!mayTranslateContent(scope) || !isValidSurveySchema(document)) return std::unexpected(unavailableFailure());
    AnyValue::Array languages;
    for (const auto code : quizLanguages) languages.emplace_back(std::string(code));
    auto reply = BackendCallable(scope.services.functions, "translateQuiz", quizTranslationTimeoutSeconds)
                     .call(AnyValue::map({{"quizJson", AnyValue(document)}, {"targetLanguages", AnyValue(std::move(languages))}}));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* success = (*reply)["success"];
    const auto* localized = (*reply)["localizedQuiz"];
    if (!success || success->boolValue() != true || !localized || !localized->mapValue()) return std::unexpected(unavailableFailure());
    auto merged = mergedSurveyTranslation(document, *localized->mapValue());
    if (!merged || !isValidSurveySchema(*merged)) return std::unexpected(unavailableFailure());
    return std::move(*merged);
}

bool startQuizTranslation(NativeAdminModel& model, QuizDocument document, std::function<void(std::optional<QuizDocument>)> done)
{
    auto result = std::make_shared<std::optional<QuizDocument>>();
    return model.performWithScope(
        [scope = model.scope(), document = std::move(document), result]() -> AdminResult<NativeAdminModel::Apply> {
            auto merged = translateQuiz(*scope, document);
            if (!merged) return std::unexpected(merged.error());
            return [result, merged = std::move(*merged)](NativeAdminModel&) mutable { *result = std::move(merged); };
        },
        [result, done = std::move(done)](bool) {
            if (done) done(std::move(*result));
        });
}

} // namespace Korvane::Admin
