// Making an earlier version a message's current answer, in a cloud or a local chat.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/MessageVersion.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace Korvane {

class FlamelinkStore;

// Makes an earlier version a message's current answer, first keeping the answer it replaces among
// the message's versions. A cloud chat's message is a "chatberichten" record, a local chat's
// ("offline-...") lives in the runtime store. Blocking: called off the main thread.
class MessageVersionWriter {
public:
    struct Target {
        std::string chatId;
        DesktopAgent::AccountScope account;
        // The signed-in user's records; used for cloud chats.
        std::shared_ptr<FlamelinkStore> cloud;
        // The local store; used for local chats.
        std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
    };

    // What the message's record becomes: the version's model, label, answer and reasoning, finished,
    // with the run's traces of the replaced answer emptied.
    static DesktopCore::AnyValue::Map appliedFields(const MessageVersion& version);

    // The error's text when the answer could not be replaced; the record is then unchanged. The
    // replaced answer is kept only when the stored versions could be read, so a failed read never
    // shortens them.
    static std::expected<void, std::string> apply(const MessageVersion& version, const ChatMessage& message,
                                                  const Target& target, std::int64_t nowMillis);
};

} // namespace Korvane
