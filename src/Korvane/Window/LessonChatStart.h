// Starting a chat with a lesson through the road every library item takes.

#pragma once

#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/StudentLessonsModel.h"

namespace Korvane {

class WorkspaceModel;

// Starting a chat with a lesson, through the one road every library item takes (AssistantChats).
class LessonChatStart {
public:
    // The chat id, or why the start failed.
    using Done = AssistantChats::Done;
    // Checks, writes the chat document off the main thread unless it exists, then links the chat
    // to the window's project and shows it. `done` runs on the main thread while the workspace lives.
    static void start(const LessonItem& lesson, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                      Done done);
};

} // namespace Korvane
