// Starting a chat with a lesson through the road every library item takes.

#include "Korvane/Window/LessonChatStart.h"

#include "Korvane/Assistants/AssistantChats.h"

#include "Korvane/Workspace/WorkspaceModel.h"

namespace Korvane {

void LessonChatStart::start(const LessonItem& lesson, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                            Done done)
{
    // One road for every start from a library item: the same checks, and a chat written only where none exists.
    AssistantChats::startChat({AssistantItem::Kind::lesson, lesson.recordID, lesson.data}, workspace, std::move(databases), std::move(done));
}

} // namespace Korvane
