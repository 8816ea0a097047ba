// A chat's messages as one listener snapshot decoded them.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"

#include <memory>
#include <vector>

namespace Korvane {

// A chat's messages as one listener snapshot decoded them. Immutable once made and shared by the
// decoder, the chat's store and the timeline's model, so an open chat holds its messages once
// however many layers read them.
using MessageSnapshot = std::shared_ptr<const std::vector<ChatMessage>>;

} // namespace Korvane
