// The rules of a course's node states: unlocking, selecting and counting skills.

#include "Korvane/Knowledge/CourseProgress.h"

#include <algorithm>
#include <map>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Works out node states as pure functions over maps, with no reads, writes or shared state. Stored
// records become the states of a course, a toggle gives a changed copy, and comparing the two
// copies tells which nodes to save. Both walks that unlock and lock go through the skills in list
// order and use the parent's state as already worked out, so a parent must come before its
// children.
const Map* mapAt(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.mapValue();
}

// Null covers a missing record, a missing field and a value that is not a string. The pointer goes
// into the given states and lasts only while that record is unchanged.
const std::string* stateOf(const NodeStates& states, std::string_view id)
{
    const auto* record = mapAt(states, id);
    if (!record) return nullptr;
    const auto it = record->find("nodeState");
    return it == record->end() ? nullptr : it->second.stringValue();
}

// Creates the record when it is missing and replaces a value that is not a map, so the returned
// reference can always be written to.
Map& recordIn(NodeStates& states, const std::string& id)
{
    auto it = states.find(id);
    if (it == states.end() || !it->second.mapValue()) it = states.insert_or_assign(id, AnyValue(Map{})).first;
    return *it->second.mapValue();
}

} // namespace

// Course "c1" with root "a" gives "c1-a". Loading and saving must both use this key, or saved
// ticks would not be found again.
std::string courseTreeKey(std::string_view courseID, std::string_view root)
{
    return std::string(courseID) + "-" + std::string(root);
}

NodeStates skillNodeStates(const std::vector<NativeCourseSkill>& skills, std::string_view courseID, const Map& stored)
{
    NodeStates result;
    if (skills.empty()) return result;
    const Map empty;
    // A node missing from its own tree is looked up in the first skill's tree. With roots "a" and
    // "b", a node under "b" is sought in "c1-b" first, then in "c1-a".
    const auto* fallback = mapAt(stored, courseTreeKey(courseID, skills.front().root));
    if (!fallback) fallback = &empty;
    for (const auto& skill : skills) {
        Map record;
        const auto* tree = mapAt(stored, courseTreeKey(courseID, skill.root));
        if (const auto* own = tree ? mapAt(*tree, skill.id) : nullptr) record = *own;
        else if (const auto* other = mapAt(*fallback, skill.id)) record = *other;
        // Reads the parent from the result, not from the stored records, so a lock passes down the
        // whole chain.
        const auto* parentState = skill.parent ? stateOf(result, *skill.parent) : nullptr;
        // A stored "selected" does not survive under an unselected parent: the node is locked and
        // loses its completion time.
        if (skill.parent && (!parentState || *parentState != "selected")) {
            record.insert_or_assign("nodeState", AnyValue("locked"));
            record.erase("completedAt");
        } else {
            const auto it = record.find("nodeState");
            const auto* state = it == record.end() ? nullptr : it->second.stringValue();
            // Only "selected" and "unlocked" are kept. A stored "locked" becomes "unlocked" here,
            // since the node has no parent or its parent is selected.
            if (!state || (*state != "selected" && *state != "unlocked")) record.insert_or_assign("nodeState", AnyValue("unlocked"));
        }
        const auto optional = skill.data.find("optional");
        const auto flag = optional == skill.data.end() ? std::nullopt : optional->second.boolValue();
        // The course decides this field, so a differing value in the stored record is overwritten.
        record.insert_or_assign("optional", AnyValue(flag.value_or(false)));
        result.insert_or_assign(skill.id, AnyValue(std::move(record)));
    }
    return result;
}

std::optional<NodeStates> toggleSkillNode(std::string_view id, const std::vector<NativeCourseSkill>& skills, const NodeStates& states,
                                          std::string_view now)
{
    const auto known = std::ranges::find(skills, id, &NativeCourseSkill::id) != skills.end();
    const auto* state = stateOf(states, id);
    if (!known || !state || *state == "locked") return std::nullopt;
    // Edits go into a copy. The state pointer still refers to the original, so it keeps the old
    // value while the record changes.
    auto result = states;
    auto& record = recordIn(result, std::string(id));
    if (*state == "selected") {
        record.insert_or_assign("nodeState", AnyValue("unlocked"));
        record.erase("completedAt");
    } else {
        record.insert_or_assign("nodeState", AnyValue("selected"));
        // A completion time already in the record is kept; now is used only when there is none.
        if (!record.contains("completedAt")) record.insert_or_assign("completedAt", AnyValue(std::string(now)));
    }
    // One pass is enough when parents come first. In a chain A, B, C, unticking A locks B, and C
    // then sees B locked and is locked too. Ticking A unlocks B, while C stays locked because B is
    // not selected.
    for (const auto& skill : skills) {
        if (!skill.parent || !result.contains(skill.id)) continue;
        const auto* parentState = stateOf(result, *skill.parent);
        auto& node = recordIn(result, skill.id);
        if (parentState && *parentState == "selected") {
            const auto it = node.find("nodeState");
            if (it != node.end() && it->second.stringValue() && *it->second.stringValue() == "locked")
                node.insert_or_assign("nodeState", AnyValue("unlocked"));
        } else {
            node.insert_or_assign("nodeState", AnyValue("locked"));
            node.erase("completedAt");
        }
    }
    return result;
}

// A missing record equals an empty one, and a difference in any field counts, not just the state.
// The pointers go into the skills argument, so that vector must outlive them unchanged.
std::vector<const NativeCourseSkill*> changedSkills(const std::vector<NativeCourseSkill>& skills, const NodeStates& before, const NodeStates& after)
{
    std::vector<const NativeCourseSkill*> changed;
    const Map empty;
    for (const auto& skill : skills) {
        const auto* a = mapAt(before, skill.id);
        const auto* b = mapAt(after, skill.id);
        if ((a ? *a : empty) != (b ? *b : empty)) changed.push_back(&skill);
    }
    return changed;
}

bool isSelectedNode(const NodeStates& states, std::string_view id)
{
    const auto* state = stateOf(states, id);
    return state && *state == "selected";
}

// Optional skills are counted like the others, so canRequestCertificate() waits for them too.
std::size_t completedSkillCount(const std::vector<NativeCourseSkill>& skills, const NodeStates& states)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(skills, [&](const NativeCourseSkill& skill) { return isSelectedNode(states, skill.id); }));
}

std::optional<std::string> previewSourceID(const Map& data)
{
    const auto it = data.find("previewOf");
    const auto* text = it == data.end() ? nullptr : it->second.stringValue();
    // An empty "previewOf" counts as no preview, the same as a missing one.
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

} // namespace Korvane
