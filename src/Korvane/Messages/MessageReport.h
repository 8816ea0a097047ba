// The report of an answer: its reason, details and payload.

#pragma once

#include "Korvane/ChatData/NativeChatMessage.h"

#include "DesktopCore/AnyValue.h"

#include <QString>

namespace Korvane {

// The report of an answer (reasons: `ChatReportReason`, in `allChatReportReasons` order).
struct MessageReport {
    static constexpr qsizetype detailsLimit = 1000;

    // The explanation cut to 1000 user-perceived characters.
    static QString limitedDetails(const QString& details);
    // The "reportAiContent" payload; "toelichting" only when the trimmed explanation is not empty.
    static DesktopCore::AnyValue::Map payload(const std::string& messageID, const std::string& chatID,
                                              const std::string& locale, ChatReportReason reason, const QString& details);
    // Whether the reply confirms the report: a map whose "success" is the Boolean true.
    static bool isConfirmed(const DesktopCore::AnyValue& reply);
};

} // namespace Korvane
