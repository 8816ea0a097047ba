// The queries on a stored workflow record's versions and the kept version history.

#include "Korvane/WorkflowEditor/WorkflowVersions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Korvane::WorkflowVersions {

using DesktopCore::AnyValue;

namespace {

// Gives a pointer into `record` itself, so it must not outlive the record or the entry. Null means
// that the key is absent; a key present with an unexpected type still gives a pointer, and the
// callers check the type.
const AnyValue* at(const Map& record, std::string_view key)
{
    const auto found = record.find(key);
    return found != record.end() ? &found->second : nullptr;
}

// A number of any representation, as a whole number.
std::optional<std::int64_t> wholeNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    // The integer form goes first, so large integers never pass through a double and lose digits.
    if (const auto integer = value->intValue()) return *integer;
    const auto number = value->doubleValue();
    // Casting NaN, infinity or a double outside the 64-bit range is undefined behaviour, so these
    // give no number. The bound lies just under 2^53, up to which a double holds whole numbers
    // exactly.
    if (!number || !std::isfinite(*number) || std::fabs(*number) > 9.0e15) return std::nullopt;
    // The cast drops the fraction towards zero: 2.7 becomes 2.
    return static_cast<std::int64_t>(*number);
}

// All or nothing: a single item that is not a map empties the whole result, as does a missing key
// or a value that is not an array. A list of two maps and a string gives {}, not the two maps.
std::vector<Map> maps(const Map& record, std::string_view key)
{
    const auto* value = at(record, key);
    const auto* array = value ? value->arrayValue() : nullptr;
    if (!array || !std::ranges::all_of(*array, [](const AnyValue& item) { return item.mapValue() != nullptr; })) return {};
    std::vector<Map> result;
    for (const auto& item : *array) result.push_back(*item.mapValue());
    return result;
}

// The fields `versionEntry` copies into the history; a workflow field missing from this list is
// not kept with a version.
constexpr std::array<std::string_view, 17> contentKeys{
    "naam", "beschrijving", "model", "beeldModelIdentifier", "systeemPrompt", "eerstePrompt",
    "toolSettings", "mcpServers", "bestandsNamen", "afbeeldingNamen", "nodes", "edges",
    "kanZelfBestandenToevoegen", "kanZelfAfbeeldingenToevoegen", "kanBestandenInzien",
    "kanAfbeeldingenBekijken", "brontekst"};

AnyValue::Array asArray(const std::vector<Map>& entries)
{
    AnyValue::Array array;
    for (const auto& entry : entries) array.emplace_back(entry);
    return array;
}

} // namespace

std::optional<std::int64_t> activeVersion(const Map& record)
{
    return wholeNumber(at(record, "activeVersion"));
}

std::vector<Map> publishedVersions(const Map& record)
{
    return maps(record, "publishedVersions");
}

std::vector<Map> workflowVersions(const Map& record)
{
    return maps(record, "workflowVersions");
}

// Entries without a usable number are skipped, so the result can be shorter than
// `publishedVersions` and its indices need not match. Duplicates and the stored order stay.
std::vector<std::int64_t> publishedVersionNumbers(const Map& record)
{
    std::vector<std::int64_t> numbers;
    for (const auto& entry : publishedVersions(record))
        if (const auto number = wholeNumber(at(entry, "version"))) numbers.push_back(*number);
    return numbers;
}

bool isActiveVersionPublished(const Map& record)
{
    const auto active = activeVersion(record);
    if (!active) return false;
    const auto numbers = publishedVersionNumbers(record);
    return std::ranges::find(numbers, *active) != numbers.end();
}

std::string_view statusKey(const Map& record)
{
    const auto* status = at(record, "workflowStatus");
    const auto* text = status ? status->stringValue() : nullptr;
    if (text && *text == "draft_with_published") return "SHARED.WORKFLOW.DRAFT_WITH_PUBLISHED";
    if (text && *text == "published") return "SHARED.WORKFLOW.PUBLISHED_STATUS";
    // A missing, non-text or unknown status counts as a draft.
    return "SHARED.WORKFLOW.DRAFT";
}

bool isConvertedFromAssistant(const Map& record)
{
    const auto* id = at(record, "convertedFromAssistantId");
    return id && id->stringValue() && !id->stringValue()->empty();
}

Map versionEntry(const Map& built, std::int64_t version, DesktopCore::Timestamp moment, const std::string& uid)
{
    Map entry{{"version", AnyValue(version)}, {"publishedAt", AnyValue(moment)}, {"publishedBy", AnyValue(uid)}};
    // A content key absent from `built` stays absent from the entry instead of being stored as an
    // empty value.
    for (const auto key : contentKeys)
        if (const auto* value = at(built, key)) entry.insert_or_assign(std::string(key), *value);
    return entry;
}

// `keep` filters only the stored versions; `entry` is added even when its number is not in it.
// With 1, 2 and 3 stored, a new entry 3 and `keep` {1}, the result is 1 and the new 3.
AnyValue::Array mergeVersions(const Map& record, const Map& entry, const std::set<std::int64_t>& keep)
{
    const auto version = wholeNumber(at(entry, "version")).value_or(0);
    std::vector<Map> kept;
    for (const auto& current : workflowVersions(record)) {
        const auto number = wholeNumber(at(current, "version"));
        // Dropping the stored entry with the same number lets the new one replace it, so saving a
        // version again makes no duplicate.
        if (number && *number != version && keep.contains(*number)) kept.push_back(current);
    }
    kept.push_back(entry);
    std::ranges::stable_sort(kept, {}, [](const Map& item) { return wholeNumber(at(item, "version")).value_or(0); });
    return asArray(kept);
}

// The draft number is one above the active version. Active 3 and published gives draft 4 and
// "publish"; active 3 but unpublished gives draft 4 and "review"; no active version gives draft 1
// and "review".
std::pair<std::string, std::int64_t> addDraft(Map& built, const Map& record)
{
    const bool hasPublished = isActiveVersionPublished(record);
    const auto active = activeVersion(record);
    const auto draft = active.value_or(0) + 1;
    built.insert_or_assign("workflowStatus", AnyValue(hasPublished ? "draft_with_published" : "draft"));
    built.insert_or_assign("draftVersion", AnyValue(draft));
    if (active) built.insert_or_assign("activeVersion", AnyValue(*active));
    built.insert_or_assign("publishedVersions", AnyValue(asArray(publishedVersions(record))));
    return {hasPublished ? "publish" : "review", draft};
}

std::int64_t addPublication(Map& built, const Map& record, DesktopCore::Timestamp moment, const std::string& uid)
{
    const auto numbers = publishedVersionNumbers(record);
    // The search covers the active version and the published numbers, as either can be ahead:
    // active 2 with 1, 2 and 5 published gives 6. With neither present the first publication is 1.
    std::int64_t highest = activeVersion(record).value_or(0);
    for (const auto number : numbers) highest = std::max(highest, number);
    const auto version = highest + 1;
    auto published = publishedVersions(record);
    published.push_back(Map{{"version", AnyValue(version)}, {"publishedAt", AnyValue(moment)}, {"publishedBy", AnyValue(uid)}});
    built.insert_or_assign("workflowStatus", AnyValue("published"));
    built.insert_or_assign("activeVersion", AnyValue(version));
    // Draft and active are equal after publishing; the next `addDraft` on such a record moves the
    // draft one ahead again.
    built.insert_or_assign("draftVersion", AnyValue(version));
    built.insert_or_assign("publishedVersions", AnyValue(asArray(published)));
    return version;
}

} // namespace Korvane::WorkflowVersions
