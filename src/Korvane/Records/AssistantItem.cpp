// Reading a library record's fields.

#include "Korvane/Records/AssistantItem.h"

#include "CloudBackend/Wire/CallableMarks.h"
#include "DesktopCore/PercentEncoding.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Looks a key up in a record's loosely typed map, narrows the value to the type wanted, and falls
// back to a default or to none when the key is absent or holds another type. The small helpers at
// the top return pointers into the map itself, so their results last only as long as that map
// stays unchanged. The public readers build on them, and those that return a string, list or map
// hand out a copy. Everything is read afresh on each call, with no cached state and no required
// order of calls.
const AnyValue* member(const AssistantItem::Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

const std::string* text(const AssistantItem::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->stringValue() : nullptr;
}

// Returns a reference, so the fallback has to be a static map that outlives the call. A record
// without the nested map then looks like one with no entries, and each caller applies its own
// default.
const AssistantItem::Map& metaMap(const AssistantItem::Map& data)
{
    static const AssistantItem::Map empty;
    const auto* meta = member(data, "_fl_meta_");
    const auto* map = meta ? meta->mapValue() : nullptr;
    return map ? *map : empty;
}

std::optional<bool> flag(const AssistantItem::Map& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->boolValue() : std::nullopt;
}

std::optional<std::int64_t> wholeNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    // The integer form is tried first because a double cannot hold every 64-bit integer exactly.
    if (const auto integer = value->intValue()) return integer;
    if (const auto number = value->doubleValue(); number && std::isfinite(*number)) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

// All or nothing: a single element that is not a map makes the whole list unreadable, so [map,
// text, map] gives null. That is what lets callers dereference mapValue() on the elements without
// a check. An empty list is returned as it is, so callers must test for it before using back().
const AnyValue::Array* mapList(const AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return nullptr;
    for (const auto& element : *list)
        if (!element.mapValue()) return nullptr;
    return list;
}

} // namespace

std::string_view AssistantItem::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::assistant: return "assistant";
    case Kind::role: return "role";
    case Kind::lesson: return "lesson";
    case Kind::workflow: return "workflow";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, so a
    // compiler can warn when a new kind is left out.
    return "assistant";
}

std::string AssistantItem::tag(Kind kind, std::string_view recordID)
{
    return std::string(rawValue(kind)) + ":" + std::string(recordID);
}

std::string AssistantItem::id() const { return tag(kind, recordID); }

std::string AssistantItem::name() const
{
    const auto* naam = text(data, "naam");
    return naam && !naam->empty() ? *naam : recordID;
}

std::optional<DesktopCore::Timestamp> AssistantItem::dates(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (const auto moment = value->timestampValue()) return moment;
    if (const auto* written = value->stringValue()) return CloudBackend::CallableMarks::parseIsoText(*written);
    return std::nullopt;
}

std::optional<DesktopCore::Timestamp> AssistantItem::modifiedDate() const
{
    const auto& meta = metaMap(data);
    // A lastModifiedDate that is present but cannot be read as a date also falls through to
    // createdDate.
    if (auto modified = dates(member(meta, "lastModifiedDate"))) return modified;
    return dates(member(meta, "createdDate"));
}

std::string AssistantItem::searchText() const
{
    std::string out = name();
    for (const auto key : {"beschrijving", "eerstePrompt", "systeemPrompt", "vakNaam"}) {
        // The space is added even when the field is missing, so a record with only a name and
        // "vakNaam" has four spaces between the two.
        out += ' ';
        if (const auto* value = text(data, key)) out += *value;
    }
    return out;
}

AssistantItem::LessonForm AssistantItem::lessonForm() const
{
    const auto* form = member(data, "lesvorm");
    const auto* map = form ? form->mapValue() : nullptr;
    if (!map) return {};
    const bool digital = flag(*map, "digitaal").value_or(true);
    const auto worksheet = flag(*map, "werkblad");
    // Without a "werkblad" flag the "digitaal" value is ignored, so {digitaal: false} alone still
    // gives the digital default.
    if (!worksheet) return {};
    // Keeps at least one form on: with both flags false this gives digital only, while digitaal
    // false and werkblad true gives worksheet only.
    return {digital || !*worksheet, *worksheet};
}

AssistantItem::Map AssistantItem::toolSettings() const
{
    const auto* value = member(data, "toolSettings");
    const auto* map = value ? value->mapValue() : nullptr;
    return map ? *map : Map{};
}

std::vector<std::string> AssistantItem::enabledToolIDs() const
{
    std::vector<std::string> out;
    // toolSettings() returns a copy, and the loop keeps that temporary alive until it ends. The
    // names are copied out before it goes.
    for (const auto& [tool, state] : toolSettings())
        if (const auto* setting = state.stringValue(); setting && (*setting == "auto" || *setting == "enabled")) out.push_back(tool);
    std::ranges::sort(out);
    return out;
}

// Entries that are not texts are dropped, so an index in the result need not be the index in the
// stored list.
std::vector<std::string> AssistantItem::texts(std::string_view key) const
{
    std::vector<std::string> out;
    const auto* value = member(data, key);
    if (const auto* list = value ? value->arrayValue() : nullptr)
        for (const auto& entry : *list)
            if (const auto* name = entry.stringValue()) out.push_back(*name);
    return out;
}

std::string AssistantItem::attachmentDisplayName(const std::string& stored) const
{
    const auto* names = member(data, "attachmentDisplayNames");
    if (const auto* map = names ? names->mapValue() : nullptr)
        if (const auto found = map->find(stored); found != map->end())
            if (const auto* shown = found->second.stringValue()) return *shown;
    return displayFileName(stored);
}

std::string displayFileName(std::string_view stored)
{
    // Uploads keep a generated identifier in front of the name: 36 of [0-9a-f-], then "_" or "-".
    constexpr std::size_t prefix = 36;
    // The length test comes first because it is what makes reading stored[prefix] valid.
    if (stored.size() <= prefix || (stored[prefix] != '_' && stored[prefix] != '-')) return std::string(stored);
    // Only lower-case hexadecimal digits and hyphens count as generated. Thirty-six of them
    // followed by "_plan.pdf" show as "plan.pdf"; one other character among them, even a capital
    // A, leaves the whole name as stored.
    const bool generated = std::ranges::all_of(stored.substr(0, prefix), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
    return std::string(generated ? stored.substr(prefix + 1) : stored);
}

bool AssistantItem::isN8nWorkflow() const
{
    const auto* kindText = text(data, "workflowKind");
    return kindText && *kindText == "n8n";
}

std::optional<std::int64_t> AssistantItem::activeVersion() const { return wholeNumber(member(data, "activeVersion")); }

std::optional<AssistantItem::Map> AssistantItem::activeWorkflowVersion() const
{
    const auto active = activeVersion();
    const auto* versions = mapList(member(data, "workflowVersions"));
    if (!active || !versions) return std::nullopt;
    for (const auto& entry : *versions) {
        const auto version = wholeNumber(member(*entry.mapValue(), "version"));
        // Both numbers pass through wholeNumber, so a version stored as 3 matches an active
        // version stored as 3.0. The first match wins if a number occurs twice.
        if (version && *version == *active) return *entry.mapValue();
    }
    return std::nullopt;
}

std::optional<std::string> AssistantItem::ownerSchoolID() const
{
    if (const auto* school = member(data, "school"); school && school->referenceValue()) {
        const auto& path = school->referenceValue()->path;
        // Takes the last path segment: "schools/abc" gives "abc". Without a slash, rfind returns
        // npos, and npos + 1 wraps to 0, so the whole path is the id.
        return path.substr(path.rfind('/') + 1);
    }
    const auto* owner = text(data, "ownerSchoolId");
    return owner && !owner->empty() ? std::optional(*owner) : std::nullopt;
}

std::vector<DesktopCore::DocumentReference> AssistantItem::sharedGroups() const
{
    std::vector<DesktopCore::DocumentReference> out;
    const auto* value = member(data, "gedeeldMetGroepen");
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return out;
    for (const auto& element : *list)
        if (const auto* reference = element.referenceValue()) out.push_back(*reference);
    return out;
}

std::string AssistantItem::meta() const
{
    const auto* creator = text(metaMap(data), "createdBy");
    return creator ? *creator : std::string();
}

std::string AssistantItem::ownership() const
{
    const auto* owner = text(data, "ownership");
    return owner && !owner->empty() ? *owner : std::string("personal");
}

// Unlike ownership(), an empty text is kept here; only a missing or non-text status becomes
// "publish".
std::string AssistantItem::status() const
{
    const auto* stored = text(metaMap(data), "status");
    return stored ? *stored : std::string("publish");
}

int AssistantItem::workflowStepCount() const
{
    if (const auto* versions = mapList(member(data, "workflowVersions")); versions && !versions->empty()) {
        const auto* nodes = member(*versions->back().mapValue(), "nodes");
        // The last entry counts, whichever version is active. An empty node list there gives 0;
        // only a missing or non-list "nodes" falls back to the record's own.
        if (nodes && nodes->arrayValue()) return static_cast<int>(nodes->arrayValue()->size());
    }
    const auto* nodes = member(data, "nodes");
    return nodes && nodes->arrayValue() ? static_cast<int>(nodes->arrayValue()->size()) : 0;
}

bool AssistantItem::isVoiceChatbot() const { return flag(data, "isSpraakChatBot").value_or(false); }

bool AssistantItem::isMine(Kind kind, const Map& data, std::string_view uid)
{
    if (kind == Kind::role) return true;
    // Read in place: the filters ask this of every item on every keystroke.
    const auto* owner = text(data, "ownership");
    // A missing or empty ownership counts as personal, the same default as ownership(); the two
    // have to change together.
    if (owner && !owner->empty() && *owner != "personal") return false;
    const auto* creator = text(metaMap(data), "createdBy");
    return (creator ? std::string_view(*creator) : std::string_view()) == uid;
}

bool AssistantItem::isOrganizationWide(const Map& data, bool studentOnly)
{
    const auto* owner = text(data, "ownership");
    if (owner && (*owner == "school" || *owner == "board")) return true;
    // Only the viewer's own audience is consulted: a record shared with staff alone is not
    // organization-wide when studentOnly is true.
    return flag(data, studentOnly ? "isBestuurBreedGedeeldMetLeerlingen" : "isBestuurBreedGedeeldMetMedewerkers").value_or(false);
}

std::optional<std::string> workflowEditorAddress(std::string_view webOrigin, std::string_view recordID)
{
    while (!webOrigin.empty() && webOrigin.back() == '/') webOrigin.remove_suffix(1);
    // Tested after the trailing slashes are cut, so an origin made only of slashes also yields
    // none.
    if (webOrigin.empty() || recordID.empty()) return std::nullopt;
    // Encoded so that an identifier holding "/", "?" or "#" stays one path segment of this page
    // and cannot point the browser elsewhere; plain identifiers are unchanged by it.
    return std::string(webOrigin) + "/auth/assistenten/workflow/" + DesktopCore::percentEncode(recordID);
}

} // namespace Korvane
