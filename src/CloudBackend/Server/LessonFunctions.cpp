// The local server's lesson functions: saving a lesson, editing it with AI, and who may change it.

#include "CloudBackend/Server/LessonFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/ModelProposal.h"
#include "CloudBackend/Server/TeacherCallValues.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/CallableMarks.h"

#include <algorithm>
#include <set>
#include <string>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using Clock = std::shared_ptr<const DesktopCore::Clock>;
using TeacherCalls::createdBy;
using TeacherCalls::isoText;
using TeacherCalls::refused;
using TeacherCalls::textOr;

// A board administrator of the tenant, or a plain one whose staff record reaches the lesson's school.
bool administersLessonSchool(LocalBackend& engine, const GroupTeacher& caller, const DocumentSnapshot& lesson, const CallContext& context)
{
    const AnyValue claims(context.claims);
    const auto holds = [&](const char* name) {
        const auto* value = claims[name];
        return value && value->boolValue() == true;
    };
    if (holds("badmin") || holds("super")) return true;
    if (!holds("admin")) return false;
    const auto* school = lesson.get("school");
    const auto* reference = school ? school->referenceValue() : nullptr;
    const auto* email = claims["email"];
    if (!reference || !reference->path.starts_with("scholen/") || !email || !email->stringValue()) return false;
    return staffSchoolReach(engine, caller.tenant, *email->stringValue()).contains(reference->path.substr(std::string_view("scholen/").size()));
}

} // namespace

// Whoever made the lesson, a colleague "bewerkers" lists, or the staff member "gedeeldMetMedewerkers" refers to.
bool mayEditLesson(const GroupTeacher& caller, const DocumentSnapshot& lesson, const std::string& uid)
{
    if (uid.empty()) return false;
    if (createdBy(lesson) == uid) return true;
    const auto* editors = lesson.get("bewerkers");
    if (editors && editors->arrayValue() && std::ranges::any_of(*editors->arrayValue(), [&](const AnyValue& editor) {
            return editor.stringValue() && *editor.stringValue() == uid;
        }))
        return true;
    const auto* staff = lesson.get("gedeeldMetMedewerkers");
    return caller.staffID && staff && staff->arrayValue() && std::ranges::any_of(*staff->arrayValue(), [&](const AnyValue& entry) {
               const auto* reference = entry.referenceValue();
               return reference && reference->path == "medewerkers/" + *caller.staffID;
           });
}

// Merges the record's fields into its lesson; "status", when sent, becomes the lesson's publication
// status, else a stored lesson keeps its own (a save from a stale copy cannot undo a withdrawal).
// A stored lesson changes only for its maker, a colleague it lists in "bewerkers", or the staff
// member "gedeeldMetMedewerkers" refers to; a lesson not stored yet is made by the calling staff
// member, "publish" unless told otherwise. An administrator of the lesson's school may change it too.
std::expected<AnyValue, BackendError> saveLesson(LocalBackend& engine, const Clock& clock, const AnyValue& payload,
                                                 const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto* given = payload["record"];
    if (!given || !given->mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "record ontbreekt."));
    auto decoded = CallableMarks::unmarked(*given, caller->database->databaseName(), "record");
    if (!decoded || !decoded->mapValue()) return std::unexpected(refused(StatusCode::invalidArgument, "record is onleesbaar."));
    const auto& record = *decoded;
    const auto id = textOr(record, "id");
    if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "id ontbreekt."));
    const auto status = textOr(payload, "status");
    static const std::set<std::string> statuses{"", "publish", "review", "draft"};
    if (!statuses.contains(status)) return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende status."));
    const auto document = caller->database->document("lessen/" + id);
    auto lesson = document.get();
    if (!lesson) return std::unexpected(lesson.error());
    const auto uid = context.uid.value_or("");
    if (uid.empty()) return std::unexpected(refused(StatusCode::permissionDenied, "Alleen de maker van deze les mag haar wijzigen."));
    const auto now = isoText(clock->wallNow());
    AnyValue::Map newMeta;
    if (lesson->exists()) {
        if (!mayEditLesson(*caller, *lesson, uid) && !administersLessonSchool(engine, *caller, *lesson, context))
            return std::unexpected(refused(StatusCode::permissionDenied, "Alleen de maker van deze les mag haar wijzigen."));
        const auto* meta = lesson->get("_fl_meta_");
        newMeta = meta && meta->mapValue() ? *meta->mapValue() : AnyValue::Map{};
        if (!status.empty()) newMeta["status"] = status;
    } else {
        newMeta = {{"createdBy", AnyValue(uid)}, {"createdDate", AnyValue(now)}, {"env", AnyValue("production")},
                   {"locale", AnyValue(caller->tenant)}, {"schema", AnyValue("lessen")},
                   {"status", AnyValue(status.empty() ? std::string("publish") : status)}};
    }
    DocumentData data;
    for (const auto& [key, value] : *record.mapValue())
        if (key != "id" && key != "_fl_meta_" && key != "vervaltOp") data[key] = value;
    newMeta["lastModifiedBy"] = uid;
    newMeta["lastModifiedDate"] = now;
    data["_fl_meta_"] = AnyValue(std::move(newMeta));
    // Bumped with every save, so a proposal made for an older lesson is known to be stale.
    const auto* revision = lesson->exists() ? lesson->get("lesRevisie") : nullptr;
    data["lesRevisie"] = AnyValue((revision && revision->intValue() ? *revision->intValue() : 0) + 1);
    if (auto written = document.set(data, true); !written) return std::unexpected(written.error());
    return AnyValue::map({{"success", true}});
}

namespace {

// The model server's answer to one lesson edit: a JSON object with "proposed", and optionally
// "explanation" and "settings"; none when the server is unreachable or answers anything else.
std::optional<AnyValue::Map> lessonProposal(const std::string& server, const AnyValue& payload)
{
    return modelProposal(server, payload,
                         "Je past een les aan op verzoek van een docent. Antwoord met alleen een JSON-object met "
                         "\"proposed\" (de velden van \"current\" met hun nieuwe waarden), \"explanation\" (een korte "
                         "uitleg in het Nederlands) en desgewenst \"settings\" (\"brontekst\", \"lesvorm\").",
                         {"prompt", "current", "currentSettings", "history", "previous"});
}

// A proposal for the whole lesson from the model server. Its "revision" names the lesson as last
// saved: a request that refines a proposal of an older lesson is aborted, so the client starts
// afresh from the lesson as it stands.
std::expected<AnyValue, BackendError> editLessonWithAi(LocalBackend& engine, const std::string& server, const AnyValue& payload,
                                                       const CallContext& context)
{
    auto caller = groupTeacher(engine, context);
    if (!caller) return std::unexpected(caller.error());
    const auto id = textOr(payload, "id");
    if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "id ontbreekt."));
    const auto* prompt = payload["prompt"];
    if (!prompt || !prompt->stringValue() || prompt->stringValue()->empty())
        return std::unexpected(refused(StatusCode::invalidArgument, "prompt ontbreekt."));
    auto lesson = caller->database->document("lessen/" + id).get();
    if (!lesson) return std::unexpected(lesson.error());
    if (!lesson->exists()) return std::unexpected(refused(StatusCode::notFound, "Deze les bestaat niet meer."));
    if (!mayEditLesson(*caller, *lesson, context.uid.value_or("")))
        return std::unexpected(refused(StatusCode::permissionDenied, "Alleen de maker van deze les mag haar wijzigen."));
    const auto* stored = lesson->get("lesRevisie");
    const auto revision = "les-" + std::to_string(stored && stored->intValue() ? *stored->intValue() : 0);
    if (const auto* given = payload["revision"]; given && given->stringValue() && *given->stringValue() != revision)
        return std::unexpected(refused(StatusCode::aborted, "LESSONS.AI_EDIT.CONFLICT"));
    auto reply = lessonProposal(server, payload);
    if (!reply) return std::unexpected(refused(StatusCode::unavailable, "Er is geen taalmodel bereikbaar."));
    (*reply)["revision"] = AnyValue(revision);
    return AnyValue(std::move(*reply));
}

} // namespace

void registerLessonFunctions(LocalBackend& backend, std::string modelServer)
{
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "editLessonWithAi", [engine, modelServer](const AnyValue& request, const CallContext& context,
                                                  const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            return editLessonWithAi(*engine, modelServer, callPayload(request), context);
        });
}

} // namespace CloudBackend
