// The console's chat report: messages, images and accounts of one month, per AI model.

#pragma once

#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The console's chat report: messages, images and accounts of one month, per AI model.
namespace Korvane::Admin {

// The chat report's rules, free of widgets; the report's view takes them as its own.
struct ChatReportRules {
    // One model's line of the report.
    struct ModelRow {
        std::string id;
        std::int64_t messages = 0;
        std::int64_t images = 0;
        friend bool operator==(const ModelRow&, const ModelRow&) = default;
    };
    enum class Column : std::uint8_t { model, messages, images };

    // "YYYY-MM" of `now` in UTC, or of the month before it (January gives December of the year before).
    static std::string monthKey(std::chrono::system_clock::time_point now, bool previous);
    // A count of the reply: a number's whole part, 0 for anything else.
    static std::int64_t count(const PolicyMap& report, std::string_view key);
    // One map of "models": its "identifier" (else empty) and its two counts.
    static ModelRow modelRow(const DesktopCore::AnyValue::Map& model);
    // The reply's "models", none unless every element is a map, sorted by `column`; models compare as
    // the platform's localized standard comparison does.
    static std::vector<ModelRow> rows(const PolicyMap& report, Column column = Column::messages, bool descending = true);
};

} // namespace Korvane::Admin
