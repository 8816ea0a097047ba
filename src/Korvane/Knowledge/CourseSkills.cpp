// Flattening a course's skill trees, within their limits, and reading a skill's texts.

#include "Korvane/Knowledge/CourseSkills.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

const AnyValue* find(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

const std::string* textOf(const Map& map, std::string_view key)
{
    const auto* value = find(map, key);
    return value ? value->stringValue() : nullptr;
}

// Walks one level; false as soon as a limit breaks. Depth is bounded by maxSkillDepth, so the
// recursion is too.
bool collect(const AnyValue::Array& nodes, const std::optional<std::string>& root, const std::optional<std::string>& parent,
             int depth, std::set<std::string>& seen, std::vector<NativeCourseSkill>& out)
{
    // A leaf at the deepest level may still carry an empty list of children: the course editor
    // stores one on every leaf, and refusing it would empty a course that keeps within the limit.
    if (depth > maxSkillDepth) return nodes.empty();
    for (const auto& node : nodes) {
        const auto* map = node.mapValue();
        if (!map) return false;
        const auto* id = textOf(*map, "id");
        if (!id || id->empty() || DesktopCore::utf16Length(*id) > maxSkillIDLength) return false;
        if (!seen.insert(*id).second) return false;
        if (out.size() >= maxCourseSkills) return false;
        const std::string nodeRoot = root.value_or(*id);
        out.push_back({*id, nodeRoot, parent, depth, *map});
        // Children count only as a list of maps; any other shape means the node has none.
        const auto* children = find(*map, "children");
        const auto* list = children ? children->arrayValue() : nullptr;
        if (list && std::ranges::all_of(*list, [](const AnyValue& child) { return child.mapValue() != nullptr; }))
            if (!collect(*list, nodeRoot, *id, depth + 1, seen, out)) return false;
    }
    return true;
}

} // namespace

std::vector<NativeCourseSkill> courseSkills(const Map& course)
{
    const auto* trees = find(course, "skilltrees");
    const auto* list = trees ? trees->arrayValue() : nullptr;
    if (!list) return {};
    std::vector<NativeCourseSkill> skills;
    std::set<std::string> seen;
    if (!collect(*list, std::nullopt, std::nullopt, 0, seen, skills)) return {};
    return skills;
}

std::string skillText(const NativeCourseSkill& skill, std::string_view field, std::string_view language)
{
    std::string base;
    if (field == "title") {
        if (const auto* title = textOf(skill.data, "title")) base = *title;
    } else if (const auto* tooltip = find(skill.data, "tooltip")) {
        if (const auto* map = tooltip->mapValue())
            if (const auto* content = textOf(*map, "content")) base = *content;
    }
    const auto* translations = find(skill.data, "translations");
    const auto* byLanguage = translations ? translations->mapValue() : nullptr;
    // Only a whole map of language → field → text counts as translations.
    const auto textsOnly = [](const AnyValue& fields) {
        const auto* map = fields.mapValue();
        return map && std::ranges::all_of(*map, [](const auto& entry) { return entry.second.stringValue() != nullptr; });
    };
    if (!byLanguage || !std::ranges::all_of(*byLanguage, [&](const auto& entry) { return textsOnly(entry.second); })) return base;
    // British English has no catalogue of its own: the two letters cover it.
    const auto key = language.substr(0, 2);
    const auto* forLanguage = find(*byLanguage, key);
    const auto* fields = forLanguage ? forLanguage->mapValue() : nullptr;
    if (!fields) return base;
    const auto* text = textOf(*fields, field);
    return text && !text->empty() ? *text : base;
}

} // namespace Korvane
