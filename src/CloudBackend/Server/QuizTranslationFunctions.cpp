// How the local server has a model server translate a quiz.

#include "CloudBackend/Server/QuizTranslationFunctions.h"

#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <string_view>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// A claim that is missing, or holds something other than the boolean true, counts as not held, so
// the role check below refuses by default.
bool flag(const AnyValue& claims, std::string_view key)
{
    const auto* value = claims[key];
    return value && value->boolValue() == true;
}

} // namespace

// The handler checks in a fixed order: backend alive, caller signed in, tenant known, role
// sufficient, payload well formed. Only then does it call the model server, so a refused request
// costs no model time.
void registerQuizTranslationFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer)
{
    // The registry belongs to the backend, so the handler holds it weakly: a shared pointer here
    // would make the backend keep itself alive.
    backend->functionRegistry().registerFunction(
        "translateQuiz", [weak = std::weak_ptr<LocalBackend>(backend), modelServer](const AnyValue& request, const CallContext& context,
                                                                                   const StreamMessageHandler&) -> Reply {
            const auto engine = weak.lock();
            if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
            const AnyValue claims(context.claims);
            const auto tenant = callerTenantKey(*engine, claims);
            if (!tenant) return std::unexpected(tenant.error());
            // A tenant lookup that succeeds without a tenant ends as permission denied. A caller
            // with only "admin" passes in an ordinary tenant but not in "default", where "super"
            // is required.
            const bool allowed = *tenant && (**tenant == "default" ? flag(claims, "super")
                                                                   : flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
            if (!allowed) return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators only"));
            const auto& payload = callPayload(request);
            const auto* quiz = payload["quizJson"];
            const auto* languages = payload["targetLanguages"];
            if (!quiz || !quiz->mapValue() || !languages || !languages->arrayValue() || languages->arrayValue()->empty())
                return std::unexpected(functionsError(StatusCode::invalidArgument, "send the quiz and its target languages"));
            // The limit counts bytes: "pt-BR" has 5 and passes, "nederlands" has 10 and is
            // refused. One bad entry refuses the whole request.
            for (const auto& language : *languages->arrayValue())
                if (!language.stringValue() || language.stringValue()->empty() || language.stringValue()->size() > 8)
                    return std::unexpected(functionsError(StatusCode::invalidArgument, "a target language is a language code"));
            // The prompt's key "proposed" is the one read from the result below, so the two must
            // change together.
            const auto proposal = modelProposal(
                modelServer, payload,
                "Translate the quiz in \"quizJson\" into each language of \"targetLanguages\". Answer with only a JSON object with "
                "\"proposed\": the same quiz with the same keys, pages, questions, names and choice values, in which every text "
                "(under \"title\", \"description\", \"titel\", \"beschrijving\", \"text\", \"placeholder\", \"labelTrue\", "
                "\"labelFalse\", \"minRateDescription\", \"maxRateDescription\") is a map from language code to the translated text.",
                {"quizJson", "targetLanguages"});
            if (!proposal) return std::unexpected(functionsError(StatusCode::unavailable, "no language model is reachable"));
            return AnyValue::map({{"success", AnyValue(true)}, {"localizedQuiz", proposal->at("proposed")}});
        });
}

} // namespace CloudBackend
