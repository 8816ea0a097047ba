// Readers of budget records the budget screen's files share (private to the screen).

#pragma once

#include "Korvane/Admin/Budget/BudgetRules.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QString>

#include <string>
#include <string_view>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into the map itself, so it holds only while the map lives and the entry stays;
// null means the key is absent.
inline const AnyValue* member(const BudgetMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// A missing key and a value that is not text both read as empty, so a caller that must tell them
// apart from empty text asks member() instead.
inline std::string textAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// A right or setting the record lacks reads as off.
inline bool flagAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->boolValue() == true;
}

inline const BudgetMap* mapAt(const BudgetMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value ? value->mapValue() : nullptr;
}

// An empty name falls back to the initials; with neither, the title is empty.
inline std::string personTitle(const BudgetMap& record)
{
    if (const auto name = textAt(record, "name"); !name.empty()) return name;
    return textAt(record, "initials");
}

} // namespace

} // namespace Korvane::Admin
