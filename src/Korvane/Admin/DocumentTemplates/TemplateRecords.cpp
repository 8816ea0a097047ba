// The checks of a document template record's proposed fields and audience, and the list operations by id.

#include "Korvane/Admin/DocumentTemplates/TemplateRecords.h"

#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"

#include "DesktopCore/JSONValue.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Counts grapheme clusters, not bytes or UTF-16 units, so the limits below match what a person
// would count. A letter typed as a base plus a combining accent is several bytes of UTF-8 but
// counts as one.
std::size_t perceivedLength(const std::string& text)
{
    const auto string = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    // Starts at 0 and gets the end of each cluster until -1. For "ab" the calls give 1, 2 and -1,
    // so the count is 2.
    std::size_t count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }
// Null both for a missing key and for a value that is not text, so one test at the caller covers
// both. The pointer refers into `value` and must not outlive it.
const std::string* textAt(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}
// One element that is not a map makes the whole list read as absent, so callers may treat each
// item as a map. An empty list is still a list and gives a pointer, not null.
const AnyValue::Array* mapList(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    if (!member || !member->arrayValue()) return nullptr;
    const auto& list = *member->arrayValue();
    return std::ranges::all_of(list, [](const AnyValue& item) { return item.mapValue() != nullptr; }) ? &list : nullptr;
}
bool oneOf(std::string_view value, std::initializer_list<std::string_view> allowed)
{
    return std::ranges::find(allowed, value) != allowed.end();
}

} // namespace

// Equal sizes, unique names and a current field for each name together prove that the proposal is
// a reordering, so no separate test for dropped fields is needed. With current fields a and b, the
// list b, a passes; a, a stops at the second insert into `seen`; a, c stops at the lookup.
// Dropping one of the three tests breaks that proof.
bool isValidProposedFields(const AnyValue::Array& proposed, const AnyValue::Array& current, int depth)
{
    // The outermost call passes 0. An array field met at depth 5 asks for depth 6 and is refused
    // here, even if it has no inner fields.
    if (depth > 5 || proposed.size() > 100 || proposed.size() != current.size()) return false;
    std::set<std::string> seen;
    for (const auto& field : proposed) {
        if (!field.mapValue() || field.mapValue()->empty()) return false;
        const auto* name = textAt(field, "name");
        if (!name || !seen.insert(*name).second) return false;
        const auto match = std::ranges::find_if(current, [&](const AnyValue& candidate) {
            const auto* other = textAt(candidate, "name");
            return other && *other == *name;
        });
        if (match == current.end()) return false;
        const auto* title = textAt(field, "title");
        if (!title || trimmed(*title).empty() || perceivedLength(*title) > 200) return false;
        const auto* type = textAt(field, "type");
        if (!type || !oneOf(*type, {"text", "comment", "date", "boolean", "dropdown", "image", "array"})) return false;
        const auto* stored = textAt(*match, "type");
        // A stored field without a text type counts as "text". It may therefore become a comment,
        // date, boolean or dropdown, but not an array or image.
        const std::string was = stored ? *stored : "text";
        if (was == "array" || was == "image") {
            if (*type != was) return false;
        } else if (*type == "array" || *type == "image") {
            return false;
        }
        if (*type == "dropdown") {
            const auto* choices = field["choices"];
            if (!choices || !choices->arrayValue() || choices->arrayValue()->empty() || choices->arrayValue()->size() > 100) return false;
            for (const auto& choice : *choices->arrayValue())
                if (!choice.stringValue() || trimmed(*choice.stringValue()).empty() || perceivedLength(*choice.stringValue()) > 500) return false;
        }
        if (*type == "array") {
            // A missing or malformed inner list reads as empty on both sides. A proposal that
            // leaves out the inner fields then fails on size, 0 against 2 for example, unless the
            // stored array has none either.
            const auto* rows = mapList(field, "fields");
            const auto* storedRows = mapList(*match, "fields");
            if (!isValidProposedFields(rows ? *rows : AnyValue::Array{}, storedRows ? *storedRows : AnyValue::Array{}, depth + 1)) return false;
        }
    }
    return true;
}

bool isValidTemplateAudience(const AnyValue* audience, bool schoolScope)
{
    if (!audience) return true;
    if (!audience->mapValue() || audience->mapValue()->empty()) return false;
    const auto* mode = textAt(*audience, "mode");
    if (!mode || !oneOf(*mode, {"school", "people", "departments"})) return false;
    if (!schoolScope && *mode != "school") return false;
    if (*mode == "school") return true;
    const bool people = *mode == "people";
    const auto* list = (*audience)[people ? "personPaths" : "departments"];
    if (!list || !list->arrayValue() || list->arrayValue()->empty() || list->arrayValue()->size() > 1000) return false;
    // The identifier part has no slash in its character class, so a path into a subcollection
    // fails. Compiled once, as the check runs for up to 1,000 entries.
    static const std::regex path("^(medewerkers|leerlingen)/[A-Za-z0-9_-]{1,128}$");
    std::set<std::string> seen;
    for (const auto& entry : *list->arrayValue()) {
        const auto* text = entry.stringValue();
        // Duplicates are found on the exact text, before trimming, so two entries that differ only
        // in outer spaces count as distinct.
        if (!text || !seen.insert(*text).second || trimmed(*text).empty() || perceivedLength(*text) > 256) return false;
        if (people && !std::regex_match(*text, path)) return false;
    }
    return true;
}

// Works on a copy, so a refusal at any step leaves `current` as it was. Keys the function does not
// set, such as the id, carry over from the current record.
std::optional<AnyValue> applyTemplateProposal(const AnyValue& current, const AnyValue& proposal, bool schoolScope, DesktopCore::Timestamp now)
{
    const auto* name = textAt(proposal, "name");
    if (!name) return std::nullopt;
    const auto cleanName = trimmed(*name);
    if (cleanName.empty() || perceivedLength(cleanName) > 120) return std::nullopt;
    const auto* description = textAt(proposal, "description");
    if (!description || perceivedLength(*description) > 500) return std::nullopt;
    const auto* enabled = proposal["enabled"];
    if (!enabled || !enabled->boolValue()) return std::nullopt;
    const auto* visualType = textAt(proposal, "visualType");
    if (visualType && !oneOf(*visualType, {"brief", "factuur", "vergadernotulen", "toets", "studiewijzer", "antwoordblad", "rapport", "formulier", "overig"}))
        return std::nullopt;
    const auto* audience = proposal["audience"];
    // An audience that is not a map is treated as not sent: the revision keeps the current one. A
    // map with an unknown mode does refuse the proposal.
    if (audience && !audience->mapValue()) audience = nullptr;
    if (!isValidTemplateAudience(audience, schoolScope)) return std::nullopt;

    auto revised = current.mapValue() ? current : AnyValue(AnyValue::Map{});
    auto& keys = *revised.mapValue();
    keys.insert_or_assign("name", AnyValue(cleanName));
    keys.insert_or_assign("description", AnyValue(*description));
    keys.insert_or_assign("enabled", *enabled);
    if (visualType) keys.insert_or_assign("visualType", AnyValue(*visualType));
    if (audience) keys.insert_or_assign("audience", *audience);

    const auto* currentFieldList = mapList(current, "fields");
    const auto currentFields = currentFieldList ? *currentFieldList : AnyValue::Array{};
    const auto* proposedFieldList = mapList(proposal, "fields");
    const auto proposedFields = proposedFieldList ? *proposedFieldList : currentFields;
    // The comparison covers order and content, so a mere reordering counts as a change. An
    // unchanged list skips the field check, which lets a record be renamed even if its stored
    // fields would not pass that check.
    const bool fieldsChanged = proposedFields != currentFields;
    if (fieldsChanged) {
        if (!isValidProposedFields(proposedFields, currentFields, 0)) return std::nullopt;
        keys.insert_or_assign("fields", AnyValue(proposedFields));
    }
    const auto* currentSurvey = current["surveyJson"];
    const auto storedSurvey = currentSurvey && currentSurvey->mapValue() ? *currentSurvey->mapValue() : SurveyMap{};
    const auto* proposedSurvey = proposal["surveyJson"];
    auto survey = proposedSurvey && proposedSurvey->mapValue() ? *proposedSurvey->mapValue() : storedSurvey;
    // A form the proposal left alone follows the changed fields; one it sent is taken as sent.
    if (survey == storedSurvey && fieldsChanged) survey = updatedSurveyJson(survey, cleanName, proposedFields);
    keys.insert_or_assign("title", AnyValue(cleanName));
    keys.insert_or_assign("surveyJson", AnyValue(std::move(survey)));
    keys.insert_or_assign("updatedAt", AnyValue(now));
    // A revision that cannot be written as JSON counts as too large.
    const auto json = DesktopCore::JSONValue::fromAny(revised).write();
    // Measured last, once every key is set, because the limit holds for the whole record and not
    // just for what the proposal sent.
    if (!json || json->size() > maximumTemplateRecordBytes) return std::nullopt;
    return revised;
}

AnyValue::Array replacingTemplate(const AnyValue::Array& templates, const AnyValue& revised)
{
    const auto* id = textAt(revised, "id");
    AnyValue::Array replaced;
    for (const auto& entry : templates) {
        const auto* own = textAt(entry, "id");
        const bool same = (own == nullptr && id == nullptr) || (own && id && *own == *id);
        // Several entries with the same id are each replaced. If none matches, the list comes back
        // unchanged: the revision is not appended.
        replaced.push_back(same ? revised : entry);
    }
    return replaced;
}

AnyValue::Array removingTemplate(const AnyValue::Array& templates, std::string_view id)
{
    AnyValue::Array kept;
    for (const auto& entry : templates) {
        const auto* own = textAt(entry, "id");
        if (!own || *own != id) kept.push_back(entry);
    }
    return kept;
}

} // namespace Korvane::Admin
