// Keeping a message's current answer as an earlier version before it is replaced.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class FlamelinkStore;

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

    // Where a chat's messages are kept: a cloud chat's as "chatberichten" records, a local chat's
    // ("offline-...") in the runtime store.
    struct Target {
        std::string chatId;
        DesktopAgent::AccountScope account;
        std::shared_ptr<FlamelinkStore> cloud;
        std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
    };
    enum class Archived { kept, nothingToKeep, unreadable };
    // Adds the current answer's entry to the message's stored versions. Blocking: called off the
    // main thread. A failed write leaves the list as it was; versions that cannot be read are not
    // written over (`unreadable`), so they are never shortened.
    static Archived archiveCurrentVersion(const ChatMessage& message, const Target& target, std::int64_t nowMillis);
};

} // namespace Korvane
