// The stored JSON forms of a run's statuses, steps, images, plans, checkpoint metadata and result.

#include "DesktopAgent/Run/RunRecords.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Support/EnumNames.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// One table serves both directions, writing and parsing. The texts are part of stored records, so
// changing one makes earlier records unreadable under that status. The approval state is the one
// case whose text differs from its identifier.
constexpr auto runStatusNames = enumNames(std::pair{RunStatus::initialiseren, std::string_view("initialiseren")},
                                          std::pair{RunStatus::streaming, std::string_view("streaming")},
                                          std::pair{RunStatus::bezig, std::string_view("bezig")},
                                          std::pair{RunStatus::afgerond, std::string_view("afgerond")},
                                          std::pair{RunStatus::gestopt, std::string_view("gestopt")},
                                          std::pair{RunStatus::error, std::string_view("error")},
                                          std::pair{RunStatus::waitingForApproval, std::string_view("wacht_op_goedkeuring")});

using Step = AgentTimelineStep;
// Stored texts too: a renamed entry would make fromJSON read older steps with its fallback,
// without reporting an error.
constexpr auto stepStatusNames = enumNames(std::pair{Step::Status::running, std::string_view("running")},
                                           std::pair{Step::Status::completed, std::string_view("completed")},
                                           std::pair{Step::Status::error, std::string_view("error")});
constexpr auto stepKindNames = enumNames(std::pair{Step::Kind::tool, std::string_view("tool")},
                                         std::pair{Step::Kind::agent, std::string_view("agent")},
                                         std::pair{Step::Kind::memory, std::string_view("memory")},
                                         std::pair{Step::Kind::status, std::string_view("status")},
                                         std::pair{Step::Kind::note, std::string_view("note")});

// The tools whose steps show one argument, and which argument.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> previewArguments{{
    {"grep", "pattern"},
    {"glob", "pattern"},
    {"read_file", "file_path"},
    {"ls", "path"},
    {"task", "description"},
    {"search_documents", "query"},
    {"render_local_document", "path"},
}};

// The limit includes the ellipsis that toolDetail adds.
constexpr std::size_t previewCharacters = 80;

// The last non-empty piece between slashes, or the whole text when there is none.
std::string_view lastPathComponent(std::string_view path)
{
    // For "/a/b/" end moves from 5 to 4, the slash before it is found at 2, and the result is "b".
    // The returned view points into the caller's text, which must outlive it.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    // Covers the empty text and one made only of slashes, and keeps end - 1 below from wrapping.
    if (end == 0) return path;
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
    return path.substr(begin, end - begin);
}

// A member that names one of the cases, or `fallback` when it is missing, null, no text or an
// unknown text: steps written by older or foreign writers still read.
template <class E, std::size_t N>
E enumOr(const JSONValue::Object& object, std::string_view key, const EnumNames<E, N>& names, E fallback)
{
    const auto* member = Coding::present(object, key);
    const auto* text = member ? member->stringValue() : nullptr;
    if (!text) return fallback;
    // A status text "paused", for example, matches no case and gives the fallback. The error is
    // swallowed here on purpose of tolerance, unlike in the strict optional readers.
    return names.parse(*text).value_or(fallback);
}

} // namespace

std::string_view rawValue(RunStatus status) { return runStatusNames.name(status); }

// Gives no value for an unknown text, so the caller decides what that means.
std::optional<RunStatus> runStatusFromRawValue(std::string_view text) { return runStatusNames.parse(text); }

// The free rawValue overloads for steps in the header forward to these members, so the tables here
// remain the single source of the texts.
std::string_view AgentTimelineStep::rawValue(Status status) { return stepStatusNames.name(status); }
std::string_view AgentTimelineStep::rawValue(Kind kind) { return stepKindNames.name(kind); }
// Strict counterpart of the reading in fromJSON: an unknown text gives no value here, whereas
// fromJSON falls back to completed.
std::optional<AgentTimelineStep::Status> AgentTimelineStep::statusFromRawValue(std::string_view text)
{
    return stepStatusNames.parse(text);
}
// Strict in the same way; fromJSON falls back to tool instead.
std::optional<AgentTimelineStep::Kind> AgentTimelineStep::kindFromRawValue(std::string_view text)
{
    return stepKindNames.parse(text);
}

// Looks up which argument to show, shortens file paths, folds whitespace and then limits the
// length. A read_file call with "/work/notes/plan.md" gives "plan.md", while a grep call shows its
// pattern.
std::optional<std::string> AgentTimelineStep::toolDetail(std::string_view name, const JSONValue& arguments)
{
    const auto entry = std::find_if(previewArguments.begin(), previewArguments.end(),
                                    [&](const auto& candidate) { return candidate.first == name; });
    // A tool that is not in the table has no preview; supporting another one takes an entry there.
    if (entry == previewArguments.end()) return std::nullopt;
    const JSONValue* member = arguments[entry->second];
    const std::string* text = member ? member->stringValue() : nullptr;
    // Covers an argument that is missing as well as one that is not text.
    if (!text) return std::nullopt;

    std::string_view shown = *text;
    // Only the two file readers are reduced to a name. The ls tool also has a path argument, but
    // keeps it in full.
    if (name == "read_file" || name == "render_local_document") shown = lastPathComponent(shown);
    // Folding comes before the count, so the limit applies to the text as shown and runs of
    // whitespace do not use it up.
    std::string folded = foldWhitespace(shown);
    if (folded.empty()) return std::nullopt;
    if (DesktopCore::graphemeCount(folded) <= previewCharacters) return folded;
    // Keeps 79 characters to leave room for the ellipsis: a text of 100 becomes 79 plus 1, and one
    // of exactly 80 was returned whole above.
    return std::string(DesktopCore::prefixGraphemes(folded, previewCharacters - 1)) + "\u2026";
}

// The id, label, status and kind are written even when they hold their defaults; the two optional
// members appear only when set.
JSONValue AgentTimelineStep::toJSON() const
{
    JSONValue::Object object{
        {"id", id},
        {"label", label},
        {"status", rawValue(status)},
        {"kind", rawValue(kind)},
    };
    Coding::setOptional(object, "detail", detail);
    Coding::setOptional(object, "filePath", filePath);
    return JSONValue(std::move(object));
}

// Each TRY hands the first failure to the caller, so a step is returned complete or not at all.
std::expected<AgentTimelineStep, CodingError> AgentTimelineStep::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a timeline step"));
    AgentTimelineStep step;
    // The id has no fallback, because a later report of the same step is recognised by it.
    step.id = TRY(Coding::requiredString(*object, "id"));
    step.label = TRY(Coding::optionalString(*object, "label")).value_or(std::string());
    // The fallback differs from the member's own default, running: a step with an unknown status
    // must not look as if it were still under way.
    step.status = enumOr(*object, "status", stepStatusNames, Step::Status::completed);
    step.kind = enumOr(*object, "kind", stepKindNames, Step::Kind::tool);
    step.detail = TRY(Coding::optionalString(*object, "detail"));
    step.filePath = TRY(Coding::optionalString(*object, "filePath"));
    return step;
}

// The image data is written as the base64 text it already is, without decoding or checking it.
JSONValue GeneratedImage::toJSON() const
{
    return JSONValue::object({{"base64", base64}, {"mimeType", mimeType}, {"fileName", fileName}});
}

// Unlike a timeline step, an image has no fallbacks: if one of the three members cannot be read,
// the whole image fails.
std::expected<GeneratedImage, CodingError> GeneratedImage::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a generated image"));
    GeneratedImage image;
    image.base64 = TRY(Coding::requiredString(*object, "base64"));
    image.mimeType = TRY(Coding::requiredString(*object, "mimeType"));
    image.fileName = TRY(Coding::requiredString(*object, "fileName"));
    return image;
}

// The lists are written even when they are empty, because fromJSON requires their keys. Leaving
// out an empty "risks" would make the plan unreadable.
JSONValue AgentPlan::toJSON() const
{
    return JSONValue::object({
        {"goal", goal},
        {"steps", Coding::stringList(steps)},
        {"successCriteria", Coding::stringList(successCriteria)},
        {"risks", Coding::stringList(risks)},
        {"status", status},
    });
}

// Strict for every member, so a plan written without one of its lists fails instead of reading as
// a plan with an empty list.
std::expected<AgentPlan, CodingError> AgentPlan::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a plan"));
    AgentPlan plan;
    plan.goal = TRY(Coding::requiredString(*object, "goal"));
    plan.steps = TRY(Coding::requiredStringList(*object, "steps"));
    plan.successCriteria = TRY(Coding::requiredStringList(*object, "successCriteria"));
    plan.risks = TRY(Coding::requiredStringList(*object, "risks"));
    // Taken over as plain text; no set of permitted values is checked here.
    plan.status = TRY(Coding::requiredString(*object, "status"));
    return plan;
}

// An unset checkpoint id has no key at all, which keeps it distinct from an id that is an empty
// string.
JSONValue CheckpointMetadata::toJSON() const
{
    JSONValue::Object object{
        {"threadId", threadId},
        {"runId", runId},
        {"modelIdentifier", modelIdentifier},
        {"agentRuntime", agentRuntime},
        {"status", status},
    };
    Coding::setOptional(object, "inputCheckpointId", inputCheckpointId);
    Coding::setOptional(object, "outputCheckpointId", outputCheckpointId);
    return JSONValue(std::move(object));
}

// The two checkpoint ids may be missing, as for a run that has not written its output state; the
// other members are required.
std::expected<CheckpointMetadata, CodingError> CheckpointMetadata::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "checkpoint metadata"));
    CheckpointMetadata metadata;
    metadata.threadId = TRY(Coding::requiredString(*object, "threadId"));
    metadata.inputCheckpointId = TRY(Coding::optionalString(*object, "inputCheckpointId"));
    metadata.outputCheckpointId = TRY(Coding::optionalString(*object, "outputCheckpointId"));
    metadata.runId = TRY(Coding::requiredString(*object, "runId"));
    metadata.modelIdentifier = TRY(Coding::requiredString(*object, "modelIdentifier"));
    metadata.agentRuntime = TRY(Coding::requiredString(*object, "agentRuntime"));
    // Not compared with the names of RunStatus. Code that needs the case must go through
    // runStatusFromRawValue and handle an unknown text.
    metadata.status = TRY(Coding::requiredString(*object, "status"));
    return metadata;
}

// Writes all members unconditionally, so counts of zero are stored as well and can be read back.
JSONValue RecursionApproval::toJSON() const
{
    return JSONValue::object({
        {"checkpointId", checkpointId},
        {"completedSteps", completedSteps},
        {"additionalSteps", additionalSteps},
        {"approvalCount", approvalCount},
    });
}

// The zero defaults of the struct are no fallbacks here: a missing count is an error and not a
// zero.
std::expected<RecursionApproval, CodingError> RecursionApproval::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a recursion approval"));
    RecursionApproval approval;
    approval.checkpointId = TRY(Coding::requiredString(*object, "checkpointId"));
    approval.completedSteps = TRY(Coding::requiredInteger(*object, "completedSteps"));
    approval.additionalSteps = TRY(Coding::requiredInteger(*object, "additionalSteps"));
    approval.approvalCount = TRY(Coding::requiredInteger(*object, "approvalCount"));
    return approval;
}

} // namespace DesktopAgent

// Covers the same fields as the defaulted equality. A field may be left out of a hash at the cost
// of more collisions, but one that equality ignores must not be added, or equal steps could hash
// differently.
std::size_t std::hash<DesktopAgent::AgentTimelineStep>::operator()(const DesktopAgent::AgentTimelineStep& step) const noexcept
{
    return DesktopAgent::Hashing::all(step.id, step.label, step.status, step.kind, step.detail, step.filePath);
}

// Includes the whole base64 text, so the cost grows with the size of the image.
std::size_t std::hash<DesktopAgent::GeneratedImage>::operator()(const DesktopAgent::GeneratedImage& image) const noexcept
{
    return DesktopAgent::Hashing::all(image.base64, image.mimeType, image.fileName);
}

// Equality compares the lists element by element in order, so the same steps in another order make
// a different plan.
std::size_t std::hash<DesktopAgent::AgentPlan>::operator()(const DesktopAgent::AgentPlan& plan) const noexcept
{
    return DesktopAgent::Hashing::all(plan.goal, plan.steps, plan.successCriteria, plan.risks, plan.status);
}

std::size_t
std::hash<DesktopAgent::CheckpointMetadata>::operator()(const DesktopAgent::CheckpointMetadata& metadata) const noexcept
{
    // Both optional ids take part, as they do in equality.
    return DesktopAgent::Hashing::all(metadata.threadId, metadata.inputCheckpointId, metadata.outputCheckpointId,
                                      metadata.runId, metadata.modelIdentifier, metadata.agentRuntime, metadata.status);
}

std::size_t
std::hash<DesktopAgent::RecursionApproval>::operator()(const DesktopAgent::RecursionApproval& approval) const noexcept
{
    // Approvals for the same checkpoint with different counts are different keys.
    return DesktopAgent::Hashing::all(approval.checkpointId, approval.completedSteps, approval.additionalSteps,
                                      approval.approvalCount);
}
