// The personal answer-style settings, their options and the instructions the chosen options give the model.

#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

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
