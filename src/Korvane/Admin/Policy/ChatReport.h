// The console's chat report: messages, images and accounts of one month, per AI model.

#pragma once

#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The console's chat report: messages, images and accounts of one month, per AI model.
namespace Korvane::Admin {

// "YYYY-MM" of `now` in UTC, or of the month before it (January gives December of the year before).
std::string chatReportMonthKey(std::chrono::system_clock::time_point now, bool previous);

// A count of the reply: a number's whole part, 0 for anything else.
std::int64_t chatReportCount(const PolicyMap& report, std::string_view key);

struct ChatReportRow {
    std::string id;
    std::int64_t messages = 0;
    std::int64_t images = 0;
};
enum class ChatReportColumn : std::uint8_t { model, messages, images };
// The reply's "models", none unless every element is a map, sorted by `column`; models compare as
// the platform's localized standard comparison does.
std::vector<ChatReportRow> chatReportRows(const PolicyMap& report, ChatReportColumn column = ChatReportColumn::messages,
                                          bool descending = true);

} // namespace Korvane::Admin
