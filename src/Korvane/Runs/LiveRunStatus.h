// The one-line status the chat shows while a turn runs.

#pragma once

#include "DesktopAgent/Run/LiveTurn.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <cstdint>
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

    // The reading of one local document: its stage's text, with the page of the total while OCR or the
    // vision model works through a document of known length.
    static std::string documentProgressText(const std::string& file, std::string_view stage, std::optional<std::int64_t> page,
                                            std::optional<std::int64_t> total, const Translate& translate);
};

} // namespace Korvane
