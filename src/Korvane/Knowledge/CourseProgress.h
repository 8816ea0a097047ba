// A course's stored progress: the states of its skill tree's nodes and how a tick changes them.

#pragma once

#include "Korvane/Knowledge/CourseSkills.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Node id → node record ("nodeState": "locked", "unlocked" or "selected"; "completedAt"; "optional").
using NodeStates = DesktopCore::AnyValue::Map;

// "<course>-<root>": where a tree's node records are stored under "elearningProgress".
std::string courseTreeKey(std::string_view courseID, std::string_view root);

// The state of every node from the stored progress: a top node at least unlocked, a node under an
// unselected parent locked.
NodeStates skillNodeStates(const std::vector<NativeCourseSkill>& skills, std::string_view courseID,
                           const DesktopCore::AnyValue::Map& stored);

// Selects or deselects one node; deselecting locks its subtree. None when the node is unknown,
// locked or has no state.
std::optional<NodeStates> toggleSkillNode(std::string_view id, const std::vector<NativeCourseSkill>& skills, const NodeStates& states,
                                          std::string_view now);

// The skills whose record differs between the two maps, in skill order.
std::vector<const NativeCourseSkill*> changedSkills(const std::vector<NativeCourseSkill>& skills, const NodeStates& before,
                                              const NodeStates& after);

// The node's record says "selected".
bool isSelectedNode(const NodeStates& states, std::string_view id);
std::size_t completedSkillCount(const std::vector<NativeCourseSkill>& skills, const NodeStates& states);

// "previewOf" when a non-empty text.
std::optional<std::string> previewSourceID(const DesktopCore::AnyValue::Map& data);

} // namespace Korvane
