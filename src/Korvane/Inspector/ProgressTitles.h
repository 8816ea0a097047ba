// The readable titles and status keys of the progress panel's steps.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The readable titles of the progress panel's steps: local tool names by the catalogue,
// connectors, tool servers and server-side tools by fixed rules with Dutch fallbacks, anything
// else as written.
namespace ProgressTitles {

// The catalogue's text for a tool-name key ("RUN_COMMAND"), none when the catalogue has none.
using Catalog = std::function<std::optional<std::string>(std::string_view key)>;

std::string stepTitle(std::string_view label, const Catalog& catalog);
// The tool server a label names ("notion:search" → "Notion"); none for generic words.
std::optional<std::string> integrationServerName(std::string_view label);
// "AGENT_PROGRESS.STATUS.<...>" for the step's status.
std::string statusKey(DesktopAgent::AgentTimelineStep::Status status, bool live);

} // namespace ProgressTitles

} // namespace Korvane
