// What each role may do, and the personal answer-style settings with their instructions.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// What each role may do, from the application's resource "RolRechten.json": an object of one
// object per role; "gast" is the fallback role and each role's "order" places it in the list.
class RoleRightsCatalog {
public:
    using Rights = DesktopCore::JSONValue::Object;

    // Loaded once per run from the resources folder. A missing or malformed file gives an empty
    // catalogue (logged with its path), so every lookup gives nothing.
    static const RoleRightsCatalog& shared();
    static RoleRightsCatalog load(const std::filesystem::path& file);
    static RoleRightsCatalog fromJSON(const DesktopCore::JSONValue& json);

    std::optional<Rights> rights(std::string_view role) const;
    // The role's rights, else those of "gast", else none.
    std::optional<Rights> rightsOrGuest(std::string_view role) const;
    // Every role's rights by "order" ascending (its integer value; missing or not a number is 0).
    std::vector<Rights> all() const;

private:
    std::map<std::string, Rights, std::less<>> roles_;
};

std::optional<RoleRightsCatalog::Rights> roleRights(std::string_view role);
std::optional<RoleRightsCatalog::Rights> roleRightsOrGuest(std::string_view role);
std::vector<RoleRightsCatalog::Rights> allRoleRights();

// One personal answer-style preference and its options (stored value, label code).
struct AnswerStyleSetting {
    std::string_view key;
    std::vector<std::pair<std::string_view, std::string_view>> options;
};
// The four settings in their fixed order.
const std::vector<AnswerStyleSetting>& answerStyleSettings();
// The instruction sentences of the chosen options, in the settings' order, one a line.
std::string answerStyleInstructions(const std::map<std::string, std::string, std::less<>>& preferences);

} // namespace Korvane
