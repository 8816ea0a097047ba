// Keeping a message's current answer as an earlier version before it is replaced.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>

namespace Korvane {

// Keeping a message's current answer as an earlier version before it is replaced.
struct MessageVersionArchive {
    static constexpr std::size_t maximumVersions = 10;

    // The version entry of the current answer, made at `nowMillis`; none for a message that is
    // not finished ("afgerond", "gestopt", "feedback"), has no answer, or whose answer with the
    // same model is kept already.
    static std::optional<DesktopCore::AnyValue::Map> entry(const ChatMessage& message, std::int64_t nowMillis);
    // The stored list with the entry appended, only the newest ten kept. A list that is not an
    // array counts as empty.
    static DesktopCore::AnyValue::Array appended(const DesktopCore::AnyValue* stored, DesktopCore::AnyValue::Map entry);
};

} // namespace Korvane
