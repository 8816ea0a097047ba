// Feeding the inspector's progress from the window's live runs, else from the stored messages.

#pragma once

#include "Korvane/Inspector/InspectorModel.h"

#include <functional>
#include <string>

namespace Korvane {

class ChatRunCoordinator;

// Feeds the inspector's progress from the window's run coordinator: a chat's live run while the
// coordinator holds one (finished or not), else what `stored` gives (the latest stored message's
// to-dos and steps). The model is told of every change of the live runs.
void followCoordinator(InspectorModel& model, ChatRunCoordinator& coordinator,
                       std::function<ChatProgress(const std::string& chatId)> stored = {});

} // namespace Korvane
