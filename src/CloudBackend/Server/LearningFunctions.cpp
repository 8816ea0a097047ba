// The local server's learning functions: grading a video's quiz and requesting a course certificate.

#include "CloudBackend/Server/LearningFunctions.h"

#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// The claim whose audience flag a video must carry for the caller.
std::string audienceKey(const AnyValue& claims)
{
    // The order decides for callers with several claims: someone with both "admin" and
    // "medewerker" is matched against a video's "admin" flag only. A caller with none of these
    // claims counts as "leerling".
    if (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super")) return "admin";
    if (flag(claims, "medewerker")) return "medewerker";
    return "leerling";
}

// Tells whether a video from the named database may be used by this caller. The video must be
// published for production, have a quiz, carry the caller's audience flag and fit the caller's
// school; a missing field counts as a refusal, except "school", whose absence opens the video to
// each school.
bool watchable(const AnyValue& video, const AnyValue& claims, const std::string& database)
{
    const auto* meta = video["_fl_meta_"];
    // Each text is tested for presence before it is dereferenced, so the order within each pair
    // matters. "locale" must equal the name of the database being searched, so a record naming
    // another tenant is passed over.
    if (!meta || !text(*meta, "env") || *text(*meta, "env") != "production" || !text(*meta, "status") ||
        *text(*meta, "status") != "publish" || !text(*meta, "locale") || *text(*meta, "locale") != database)
        return false;
    if (!flag(video, "heeftVerwerking") || !flag(video, audienceKey(claims))) return false;
    const auto* school = text(video, "school");
    // Only "badmin" and "super" skip the school check; a plain "admin" still needs a "schoolId"
    // claim equal to the video's school.
    if (!school || school->empty() || flag(claims, "badmin") || flag(claims, "super")) return true;
    const auto* own = text(claims, "schoolId");
    return own && *own == *school;
}

// One gradable question. The name, title and correct answer are copies, but choices points into
// the quiz it was collected from, so that quiz must outlive the question.
struct Question {
    std::string name;
    std::string title;
    AnyValue correct;
    const AnyValue* choices = nullptr;
};

// Every question with a correct answer, panels included, in order; bounded like the client's forms.
void collect(const AnyValue& element, std::vector<Question>& found, int depth)
{
    // Bounds the recursion on deeply nested quizzes: an element at depth 16 is still read, its
    // children are not.
    if (depth > 16) return;
    if (const auto* elements = element["elements"]; elements && elements->arrayValue())
        for (const auto& child : *elements->arrayValue()) collect(child, found, depth + 1);
    if (const auto* pages = element["pages"]; pages && pages->arrayValue())
        for (const auto& page : *pages->arrayValue()) collect(page, found, depth + 1);
    const auto* name = text(element, "name");
    const auto* correct = element["correctAnswer"];
    // An element without a name or a correct answer, such as a panel or an open question, is left
    // out and so counts neither for nor against the score.
    if (!name || !correct) return;
    const auto* title = text(element, "title");
    found.push_back({*name, title ? *title : *name, *correct, element["choices"]});
}

// Makes lists comparable regardless of order by turning their elements into sorted texts: [b, a]
// and [a, b] become equal. Duplicates stay, so [a, a] still differs from [a]. A value that is no
// list comes back unchanged.
AnyValue sortedIfList(const AnyValue& value)
{
    if (const auto* list = value.arrayValue()) {
        std::vector<std::string> texts;
        for (const auto& element : *list) texts.push_back(element.describe());
        std::ranges::sort(texts);
        AnyValue::Array sorted(texts.begin(), texts.end());
        return AnyValue(std::move(sorted));
    }
    return value;
}

// An unanswered question is wrong. Two numbers are compared by numeric value, anything else by
// equality after list order has been evened out.
bool sameAnswer(const AnyValue* given, const AnyValue& correct)
{
    if (!given) return false;
    if (given->numberValue() && correct.numberValue()) return *given->numberValue() == *correct.numberValue();
    return sortedIfList(*given) == sortedIfList(correct);
}

// The text a choice value is shown with in the quiz.
std::string shown(const AnyValue& value, const AnyValue* choices)
{
    // A list is shown element by element, each with its own choice text: values 1 and 2 with the
    // texts "Red" and "Blue" give "Red, Blue".
    if (const auto* list = value.arrayValue()) {
        std::string joined;
        for (const auto& element : *list) joined += (joined.empty() ? "" : ", ") + shown(element, choices);
        return joined;
    }
    // Choices come before the yes/no wording, so a boolean choice with its own text shows that
    // text. A choice without a value or text is skipped, and the value then falls through to the
    // plain forms below.
    if (choices && choices->arrayValue())
        for (const auto& choice : *choices->arrayValue())
            if (const auto* choiceValue = choice["value"]; choiceValue && *choiceValue == value && text(choice, "text"))
                return *text(choice, "text");
    if (const auto flagValue = value.boolValue()) return *flagValue ? "ja" : "nee";
    return value.describe();
}

// Grades in three steps: find a stored video with exactly this quiz that the caller may watch,
// collect the quiz's questions, then compare the submission with each correct answer and build the
// Markdown.
Reply feedback(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
{
    const auto* quiz = payload["quiz"];
    const auto* submission = payload["submission"];
    if (!quiz || !quiz->mapValue() || !submission || !submission->mapValue())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "quiz and submission must be maps"));
    const AnyValue claims(context.claims);
    auto tenant = callerTenantKey(engine, claims);
    // Two failures are kept apart: the lookup itself may fail, or it may succeed without finding a
    // tenant.
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));

    // The published video this quiz belongs to, in the caller's own database or the shared one.
    std::optional<AnyValue> video;
    // The caller's own database is searched first. "default" is added only when it differs, so it
    // is not read twice.
    std::vector<std::string> databases{**tenant};
    if (**tenant != "default") databases.push_back("default");
    for (const auto& name : databases) {
        auto store = name == "default" ? engine.firestore() : engine.firestore(name);
        const auto found = TRY(store->collection(std::string(videosCollection)).get());
        for (const auto& document : found.documents) {
            const AnyValue data(document.data());
            const auto* stored = data["verwerking"];
            // The whole quiz must equal the stored one, correct answers and "passingScore"
            // included. That is why the grading below can read the caller's copy: a quiz with
            // altered answers matches no video and is refused.
            if (stored && *stored == *quiz && watchable(data, claims, name)) {
                video = data;
                break;
            }
        }
        if (video) break;
    }
    if (!video) return std::unexpected(functionsError(StatusCode::permissionDenied, "no video of yours has this quiz"));

    std::vector<Question> questions;
    collect(*quiz, questions, 0);
    const bool english = text(payload, "language") && *text(payload, "language") == "en";
    int right = 0;
    std::string lines;
    for (const auto& question : questions) {
        // A question missing from the submission yields null here, which counts as a wrong answer.
        const bool ok = sameAnswer((*submission)[question.name], question.correct);
        right += ok ? 1 : 0;
        lines += "- " + question.title + ": " + (ok ? (english ? "correct" : "goed") : (english ? "not correct" : "niet goed"));
        if (!ok) lines += english ? " (the answer: " : " (het antwoord: ";
        if (!ok) lines += shown(question.correct, question.choices) + ")";
        lines += "\n";
    }
    // Rounds to one decimal: 2 of 3 right gives 666.67, rounded to 667, so 66.7. A quiz without
    // gradable questions scores 100, which also avoids dividing by zero.
    const double score = questions.empty() ? 100.0 : std::round(1000.0 * right / static_cast<double>(questions.size())) / 10.0;
    double passing = 60;
    // A threshold that is not a number is ignored and 60 stays. Reaching the threshold exactly is
    // a pass, so 3 of 5 right, 60.0, passes by default.
    if (const auto* threshold = (*quiz)["passingScore"]; threshold && threshold->numberValue()) passing = *threshold->numberValue();
    const bool passed = score >= passing;
    std::string summary = english ? "**" + std::to_string(right) + " of " + std::to_string(questions.size()) + " correct.**"
                                  : "**" + std::to_string(right) + " van de " + std::to_string(questions.size()) + " goed.**";
    std::string closing = passed ? (english ? "Well done!" : "Goed gedaan!")
                                 : (english ? "Watch the video again and give it another try." : "Bekijk de video nog eens en probeer het opnieuw.");
    return AnyValue::map({{"feedback", summary + "\n\n" + lines + "\n" + closing}, {"score", score}, {"passed", passed}});
}

// The request of a certificate for a course of the shared database whose every skill the caller
// has ticked, recorded for the platform's people to issue.
Reply certificate(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
{
    const auto* courseID = text(payload, "courseId");
    // The id becomes part of a document path and of a progress key, so it is checked before either
    // is built.
    if (!courseID || !isValidPathSegmentID(*courseID)) return std::unexpected(functionsError(StatusCode::invalidArgument, "courseId is required"));
    auto store = engine.firestore();
    const auto course = TRY(store->document("documentatie/" + *courseID).get());
    if (!course.exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such course"));
    const auto account = TRY(store->document("accounts/" + *context.uid).get());
    const AnyValue fields(account.data());
    // Progress is read as elearningProgress, then "<course>-<root>", then the node's id, then
    // "nodeState".
    const auto* progress = fields["elearningProgress"];
    // Every node of every tree must be stored as selected under "<course>-<root>".
    const AnyValue courseData(course.data());
    const auto* trees = courseData["skilltrees"];
    // The nodes walked below are pointers into this copy, so it must stay alive and unchanged
    // until the walk ends. Missing skill trees become an empty list and are refused, since
    // otherwise a course without skills would count as completed.
    const AnyValue treesCopy = trees ? *trees : AnyValue(AnyValue::Array{});
    const auto* roots = treesCopy.arrayValue();
    if (!roots || roots->empty()) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the course has no skills"));
    // Counts over all trees together: the 1000th node is still accepted, the 1001st ends the
    // request.
    std::size_t visited = 0;
    for (const auto& root : *roots) {
        const auto* rootID = text(root, "id");
        if (!rootID) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the course's skills are damaged"));
        const auto* tree = progress ? (*progress)[*courseID + "-" + *rootID] : nullptr;
        // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. The
        // visiting order does not matter, because one unticked node refuses the request.
        std::vector<const AnyValue*> nodes{&root};
        while (!nodes.empty()) {
            const auto* node = nodes.back();
            nodes.pop_back();
            if (++visited > 1000) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the course has too many skills"));
            const auto* id = text(*node, "id");
            // Any missing link, be it the node's id, the tree's progress or the node's record,
            // ends as a null state and counts as not ticked.
            const auto* record = id && tree ? (*tree)[*id] : nullptr;
            const auto* state = record ? text(*record, "nodeState") : nullptr;
            if (!state || *state != "selected")
                return std::unexpected(functionsError(StatusCode::failedPrecondition, "not every skill of the course is ticked"));
            if (const auto* children = (*node)["children"]; children && children->arrayValue())
                for (const auto& child : *children->arrayValue()) nodes.push_back(&child);
        }
    }
    // The uid comes from the call's context, not from the payload. The four descriptive fields
    // below are optional: each is copied as sent when it is text and left out otherwise.
    AnyValue::Map request{{"uid", AnyValue(*context.uid)}, {"courseId", AnyValue(*courseID)}, {"status", AnyValue("aangevraagd")}};
    for (const auto* key : {"courseTitle", "tenant", "userName", "pageUrl"})
        if (const auto* value = text(payload, key)) request.emplace(key, AnyValue(*value));
    if (auto added = store->collection("certificaatAanvragen").add(request); !added) return std::unexpected(added.error());
    return AnyValue(AnyValue::Map{{"status", AnyValue("aangevraagd")}});
}

// A function for signed-in callers only: handler(LocalBackend&, const CallContext&, const AnyValue& payload).
FunctionHandler signedInFunction(const std::shared_ptr<LocalBackend>& backend,
                                 Reply (*handler)(LocalBackend&, const CallContext&, const AnyValue&))
{
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        // Handlers rely on this check: they dereference the uid without testing it and use it as a
        // segment of a document path.
        if (!context.uid || !isValidPathSegmentID(*context.uid))
            return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        return handler(engine, context, payload);
    });
}

} // namespace

void registerLearningFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    // Handlers are registered through signedInFunction, not directly, because the certificate
    // handler needs a uid that is present and valid.
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getBeoordelingFeedback", signedInFunction(backend, feedback));
    registry.registerFunction("requestCertificate", signedInFunction(backend, certificate));
}

} // namespace CloudBackend
