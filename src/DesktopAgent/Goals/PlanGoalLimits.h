// The limits goals and plans share, and the refusal of a text that breaks one.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The limits goals and plans share. Lengths count user-perceived characters after cleaning.
namespace PlanGoalLimits {
inline constexpr std::size_t maxGoalCharacters = 2000;
// One criterion; one plan step, success criterion or risk; a blocked reason.
inline constexpr std::size_t maxItemCharacters = 500;
inline constexpr std::size_t maxPlanSteps = 30;
inline constexpr std::size_t maxCriteria = 15;
inline constexpr std::size_t maxRisks = 15;
} // namespace PlanGoalLimits

// A goal or plan refused by its checks. The goal editor shows the Dutch messages to the user; the
// English ones go back to the model.
struct PlanGoalError {
    std::string message;
    friend bool operator==(const PlanGoalError&, const PlanGoalError&) = default;
};

// Without control and format characters (general categories Cc and Cf) except tab and line feed,
// trimmed of white space and line breaks at both ends. Inner line breaks, tabs and spaces stay.
std::string sanitizedText(std::string_view text);
// sanitizedText folded to one line: runs of white space become one space.
std::string singleLineText(std::string_view text);
// For texts inside the goal block: without the block's own tags, folded to one line. Control
// characters are left to the earlier cleaning.
std::string promptSafeText(std::string_view text);

} // namespace DesktopAgent
