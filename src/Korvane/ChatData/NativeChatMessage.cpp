// How a chat turn and its parts are read from their records and written back.

#include "Korvane/ChatData/NativeChatMessage.h"

#include "CloudBackend/ResourcePaths.h"
#include "Korvane/Backend/RecordFields.h"

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Reads chat turns, workflow choices and annotations from loosely typed records, and maps report
// reasons to their stored words and label keys. The decoders return nothing when a required field
// is missing, while optional fields of a turn fall back to empty text. One table serves the report
// reasons in both directions, so a word and its reason cannot drift apart. How much of a turn is
// read depends on the caller's Reading: list answers and attachments are taken in the admin view
// alone.
struct ReasonRow {
    ChatReportReason reason;
    std::string_view stored;
    std::string_view labelKey;
};

// Rows must stand in the order of the enum's values, because rowOf uses the value as an index
// without searching. A new reason needs its row at the matching place, or storedText and labelKey
// would return another reason's texts.
constexpr std::array<ReasonRow, 4> reasonRows{{
    {ChatReportReason::offensive, "aanstootgevend", "CHAT.REPORT_REASON_OFFENSIVE"},
    {ChatReportReason::incorrect, "onjuist", "CHAT.REPORT_REASON_INCORRECT"},
    {ChatReportReason::unsuitable, "ongepast", "CHAT.REPORT_REASON_UNSUITABLE"},
    {ChatReportReason::other, "anders", "CHAT.REPORT_REASON_OTHER"},
}};

const ReasonRow& rowOf(ChatReportReason reason)
{
    return reasonRows[static_cast<std::size_t>(reason)];
}

} // namespace

std::optional<NativeWorkflowChoice> NativeWorkflowChoice::decode(const AnyValue& map)
{
    const auto* value = textField(map, "value");
    const auto* label = textField(map, "label");
    // The value must be valid as a single path segment ID and the label must not be empty;
    // otherwise the choice is refused.
    if (!value || !CloudBackend::isValidPathSegmentID(*value) || !label || label->empty()) return std::nullopt;
    return NativeWorkflowChoice{*value, *label};
}

std::vector<NativeWorkflowChoice> NativeWorkflowChoice::decodeList(const AnyValue& message)
{
    std::vector<NativeWorkflowChoice> choices;
    // A choice that does not decode is left out without failing the rest: three maps with one bad
    // label give two choices, in their stored order.
    for (const auto* map : mapList(message["n8nApprovalChoices"]))
        if (auto choice = decode(*map)) choices.push_back(std::move(*choice));
    return choices;
}

AnyValue ChatAnnotation::anyValue() const
{
    return AnyValue::map({{"sourceMessageId", sourceMessageId},
                          {"sourceField", sourceField},
                          {"sourceContent", sourceContent},
                          {"text", text},
                          {"start", start},
                          {"prefix", prefix},
                          {"suffix", suffix},
                          {"comment", comment}});
}

// Needs all eight fields that anyValue writes. The seven texts share one loop; start is read apart
// because it is a number.
std::optional<ChatAnnotation> ChatAnnotation::decode(const AnyValue& map)
{
    ChatAnnotation annotation;
    for (const auto& [key, field] : {std::pair{"sourceMessageId", &annotation.sourceMessageId},
                                     {"sourceField", &annotation.sourceField},
                                     {"sourceContent", &annotation.sourceContent},
                                     {"text", &annotation.text},
                                     {"prefix", &annotation.prefix},
                                     {"suffix", &annotation.suffix},
                                     {"comment", &annotation.comment}}) {
        const std::string* text = textField(map, key);
        if (!text) return std::nullopt;
        *field = *text;
    }
    const auto start = integerField(map, "start");
    // Tests whether a number was found, not its value, so an annotation starting at 0 is accepted.
    if (!start) return std::nullopt;
    annotation.start = *start;
    return annotation;
}

std::optional<ChatReportReason> chatReportReason(std::string_view text)
{
    // The match is exact, including case: "onjuist" gives incorrect, "Onjuist" gives nothing.
    for (const ReasonRow& row : reasonRows)
        if (row.stored == text) return row.reason;
    return std::nullopt;
}

std::string_view storedText(ChatReportReason reason)
{
    return rowOf(reason).stored;
}

std::string_view labelKey(ChatReportReason reason)
{
    return rowOf(reason).labelKey;
}

// Both tests must pass. A status outside the list, even an empty or unknown one, counts as settled
// once there is text, while an answer that is empty after trimming never does.
bool hasSettledAnswer(std::string_view status, std::string_view response)
{
    // Exactly these six mean "still being produced"; "bezig" and "wacht_op_goedkeuring" do not.
    for (std::string_view busy :
         {"streaming", "processing", "pending", "initialiseren", "processing_tools", "verwerken"})
        if (status == busy) return false;
    return !trimmedText(response).empty();
}

std::optional<NativeChatMessage> NativeChatMessage::fromRecord(const AnyValue& record,
                                                               std::optional<std::string> documentID, Reading reading)
{
    NativeChatMessage message;
    // An ID from the caller wins over the record's own "id" field. It is tested for presence, not
    // content, so an empty one is used as well. With neither, there is no message.
    if (documentID) {
        message.id = std::move(*documentID);
    } else if (const std::string* id = textField(record, "id")) {
        message.id = *id;
    } else {
        return std::nullopt;
    }
    message.prompt = textOr(record, "prompt", "");
    message.status = textOr(record, "status", "");
    if (const std::string* response = textField(record, "response")) {
        message.response = *response;
    } else if (reading.adminView) {
        // Joins the parts with blank lines, so ["a", "b"] reads as "a\n\nb". Outside the admin
        // view a list leaves response empty, and hasSettledAnswer is then false for that text
        // whatever the status.
        if (auto parts = strictTextList(record["response"])) {
            for (std::size_t i = 0; i < parts->size(); ++i) {
                if (i > 0) message.response += "\n\n";
                message.response += (*parts)[i];
            }
        }
    }
    if (reading.adminView) {
        // With an ID from the caller, a record that is not a map can get this far; it simply
        // yields no attachments.
        if (const AnyValue::Map* map = record.mapValue()) message.attachments = attachmentsFromMessageRecord(*map);
    }
    return message;
}

} // namespace Korvane
