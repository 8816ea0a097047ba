#pragma once

#include "DesktopAgent/Run/LiveTurn.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The one-line status the chat shows while a turn runs: a workflow's loading text, a document's
// reading progress, the detail of a running search or read, the to-do in progress, else what the
// phase says.
struct LiveRunStatus {
    using Translate = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

    static std::string statusText(const DesktopAgent::LiveTurn& turn, bool workflow,
                                  const std::optional<std::string>& documentProgress, const Translate& translate);
};

} // namespace Korvane
