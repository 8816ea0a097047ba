// A course's skills, flattened from its skill trees.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One node of a course's skill tree, flattened.
struct NativeCourseSkill {
    std::string id;
    // The id of the top node of the node's tree (its own for a top node).
    std::string root;
    std::optional<std::string> parent;
    int depth = 0;
    DesktopCore::AnyValue::Map data;
};

inline constexpr int maxSkillDepth = 40;
inline constexpr std::size_t maxCourseSkills = 1000;
inline constexpr std::size_t maxSkillIDLength = 160;

// The trees under "skilltrees" in pre-order; empty when any node breaks a limit (depth, count,
// missing, over-long or repeated id): a course never shows half a tree.
std::vector<NativeCourseSkill> courseSkills(const DesktopCore::AnyValue::Map& course);

// The node's "title" (or its tooltip's "content" for any other field) in the language, falling
// back to the stored text.
std::string skillText(const NativeCourseSkill& skill, std::string_view field, std::string_view language);

} // namespace Korvane
