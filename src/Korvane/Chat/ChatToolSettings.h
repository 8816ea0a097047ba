// The per-chat tool switches: which tools are offered, the state each shows and what a tap makes of it.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The per-chat tool switches: which tools a chat's cloud model is offered, the state each shows and
// what a tap makes of it. States are "enabled", "disabled", "auto" and "hidden"; a missing entry
// reads as "auto".
namespace ChatToolSettings {

using Map = std::map<std::string, std::string, std::less<>>;

// The first merged with the second, the second winning, except over the first's "hidden".
Map merged(const Map& defaults, const Map& chat);
// The provider's family tools, then the common ones (two more in the school edition), without
// those whose effective state is "hidden".
std::vector<std::string> availableTools(std::string_view provider, DesktopBrand edition, const Map& effective);
// "enabled" → "disabled" → "auto" → "enabled"; any other or missing state → "enabled". Only one
// tool of the chat's own map is "enabled" at a time: the others that were become "auto".
Map cycled(Map chat, const Map& effective, const std::string& tool);
// The localisation key of a state's label.
std::string_view stateLabelKey(const std::optional<std::string>& state);

struct Editability {
    bool localModel = false;
    bool offlineChat = false;
    // The chat document names an assistant, a lesson or a workflow.
    bool specialChat = false;
};
bool editable(const Editability& chat);

} // namespace ChatToolSettings

} // namespace Korvane
