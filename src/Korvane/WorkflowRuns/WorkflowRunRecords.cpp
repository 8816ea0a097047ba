// Decoding an automation-service run from its chat document, and the texts of its details.

#include "Korvane/WorkflowRuns/WorkflowRunRecords.h"

#include "CloudBackend/ResourcePaths.h"
#include "Korvane/Backend/RecordFields.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/TextMeasures.h"

#include <QRegularExpression>
#include <QString>

#include <array>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The statuses that decode accepts. "unknown" is a status in its own right and decodes normally,
// whereas text outside this list makes decode return nothing. A status added here also needs a
// branch in statusKey, or it gets the progress text.
constexpr std::array<std::string_view, 9> runStatuses{"starting", "started",  "running", "waiting_for_approval", "resuming",
                                                      "completed", "failed", "rejected", "unknown"};

constexpr std::size_t detailLimit = 8192;

std::string textOrEmpty(const AnyValue& map, std::string_view key)
{
    const auto* text = textField(map, key);
    return text ? *text : std::string();
}

// A running run counts as waiting unless callbacks.completion is the boolean false; a missing map,
// a missing flag or a value of another type all give true.
bool runningWaits(const AnyValue& map)
{
    const AnyValue* callbacks = map["callbacks"];
    if (!callbacks || !callbacks->mapValue()) return true;
    const AnyValue* completion = (*callbacks)["completion"];
    return completion && completion->boolValue() ? *completion->boolValue() : true;
}

} // namespace

bool NativeN8nRun::isStatus(std::string_view status)
{
    for (const auto known : runStatuses)
        if (known == status) return true;
    return false;
}

std::optional<NativeN8nRun> NativeN8nRun::decode(const AnyValue& map)
{
    const auto* status = textField(map, "status");
    // Without a known status the whole record is refused. The other text fields are optional and
    // fall back to empty.
    if (!status || !isStatus(*status)) return std::nullopt;
    NativeN8nRun run;
    run.status = *status;
    run.workflowID = textOrEmpty(map, "workflowId");
    run.dispatchState = textOrEmpty(map, "dispatchState");
    run.message = textOrEmpty(map, "message");
    run.error = textOrEmpty(map, "error");
    // A supplied label is taken as it stands; the raw step identifier is made readable only when
    // there is none.
    if (const auto* label = textField(map, "currentStepLabel")) run.step = *label;
    else run.step = humanizedIdentifier(textOrEmpty(map, "currentStep"));
    if (run.status == "starting" || run.status == "resuming") run.waiting = true;
    else if (run.status == "running") run.waiting = runningWaits(map);

    const AnyValue* output = map["output"];
    // An empty output map counts as no output, so both details and outputs stay empty.
    if (output && output->mapValue() && !output->mapValue()->empty()) {
        run.details = jsonDetailText(*output);
        for (const auto* file : mapList((*output)["files"])) {
            const auto* id = textField(*file, "id");
            const auto* name = textField(*file, "name");
            // A file without a valid ID or without a name is left out of the list, but it was
            // still part of the JSON put into details above.
            if (id && CloudBackend::isValidPathSegmentID(*id) && name) run.outputs.push_back({*id, *name});
        }
    }
    return run;
}

std::string NativeN8nRun::statusKey() const
{
    if (status == "unknown") return "NATIVE.N8N.START_UNCONFIRMED";
    if (status == "completed") return "ADMIN.SCHOOL_DOCUMENT.COMPLETED";
    if (status == "failed") return "ADMIN.SCHOOL_DOCUMENT.FAILED";
    if (status == "rejected") return "ADMIN.SCHOOL_DOCUMENT.REJECTED";
    if (status == "waiting_for_approval") return "ADMIN.SCHOOL_DOCUMENT.APPROVAL_REQUIRED";
    if (status == "started") return "ADMIN.SCHOOL_DOCUMENT.STARTED";
    // Reached by "starting", "running" and "resuming", and by the empty status of a record that
    // did not come from decode.
    return "ADMIN.SCHOOL_DOCUMENT.PROGRESS";
}

bool NativeN8nRun::canRecover() const
{
    // Both states must agree: a "prepared" dispatch with status "resuming" or "failed" gives
    // false.
    return CloudBackend::isValidPathSegmentID(workflowID) && (dispatchState == "prepared" || dispatchState == "sending") &&
           (status == "starting" || status == "running");
}

std::string humanizedIdentifier(std::string_view identifier)
{
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString text = QString::fromUtf8(identifier.data(), static_cast<qsizetype>(identifier.size()));
    // Separators go first, then case changes are split, then runs of spaces collapse:
    // "review__draftStep" becomes "review draftStep", then "review draft Step", and finally
    // "Review draft Step". Capitals in a row stay together, so "runID" gives "Run ID".
    text.replace(separators, QStringLiteral(" "));
    text.replace(camel, QStringLiteral("\\1 \\2"));
    text.replace(spaces, QStringLiteral(" "));
    text = text.trimmed();
    // Also catches identifiers made only of separators: "__" comes back as "__". The check must
    // precede at(0) below, which needs a non-empty string.
    if (text.isEmpty()) return std::string(identifier);
    // The first character, whole even when it is a surrogate pair.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first).toUpper() + text.mid(first)).toStdString();
}

std::string jsonDetailText(const std::optional<AnyValue>& value)
{
    const auto json = DesktopCore::JSONValue::fromAny(value).jsonString();
    // Text within the limit is returned as the JSON itself. Longer text is cut at an arbitrary
    // point and would no longer parse, so the remainder is encoded again as one JSON string, with
    // its inner quotes escaped.
    if (DesktopCore::utf16Length(json) <= detailLimit) return json;
    // Measured in UTF-16 units, cut in whole user-perceived characters.
    return DesktopCore::JSONValue(std::string(DesktopCore::prefixGraphemes(json, detailLimit)) + "\u2026").jsonString();
}

} // namespace Korvane
