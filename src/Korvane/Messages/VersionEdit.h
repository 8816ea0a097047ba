// Storing a hand-edited answer in place of a message's.

#pragma once

#include "Korvane/ChatData/ChatMessagesStore.h"

#include <expected>
#include <string>

namespace Korvane {

// Stores a hand-edited answer in place of a message's: a local chat ("offline-") in the agent's
// store, any other chat in its "chatberichten" document. Never both. Blocking; the error's text.
std::expected<void, std::string> saveVersionEdit(const std::string& chatId, const std::string& messageId,
                                                 const std::string& response, const ChatMessagesStore::Environment& environment);

} // namespace Korvane
