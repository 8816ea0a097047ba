#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <string>
#include <utility>

namespace Korvane {

// A message as the store hands it over: its id, status and answer; a test sets the rest it needs.
inline ChatMessage storedMessage(std::string id, std::string status, std::string response = {})
{
    ChatMessage message;
    message.id = std::move(id);
    message.status = std::move(status);
    message.response = std::move(response);
    return message;
}

} // namespace Korvane
