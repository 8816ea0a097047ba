// Making an earlier version a message's current answer, in a cloud or a local chat.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/MessageVersion.h"
#include "Korvane/ChatData/MessageVersionArchive.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace Korvane {

class FlamelinkStore;

// Makes an earlier version a message's current answer; the answer it replaces is kept first with
// MessageVersionArchive::archiveCurrentVersion. A cloud chat's message is a "chatberichten" record, a local chat's
// ("offline-...") lives in the runtime store. Blocking: called off the main thread.
class MessageVersionWriter {
public:
    using Target = MessageVersionArchive::Target;

    // What the message's record becomes: the version's model, label, answer and reasoning, finished,
    // with the run's traces of the replaced answer emptied.
    static DesktopCore::AnyValue::Map appliedFields(const MessageVersion& version);

    // The error's text when the answer could not be replaced; the record is then unchanged.
    static std::expected<void, std::string> apply(const MessageVersion& version, const ChatMessage& message,
                                                  const Target& target);
};

} // namespace Korvane
