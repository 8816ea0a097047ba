#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/StudentLessonsModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

class WorkspaceModel;

// Starting a chat with a lesson: the chat document that inherits the lesson, written once (a
// pupil always reaches the same chat for the same lesson), then shown in the window.
class LessonChatStart {
public:
    // The chat id of a pupil's lesson chat is named within this fixed namespace.
    static constexpr std::string_view lessonNamespace = "3c8f3a56-5d0b-4b7e-9f0e-6f1b2c4d8a71";

    // The localisation key of why the lesson cannot start now; none when it can.
    static std::optional<std::string> startFailure(const LessonItem& lesson, bool offline);
    // "leerling" among the effective roles and "medewerker" not.
    static bool isPupil(const SignedInContext& context);
    // A pupil with a profile "id": the name-based id of the lesson and that id; else a new one.
    static std::string chatIdentifier(const LessonItem& lesson, const SignedInContext& context);
    // The fields of the new chat document.
    static DesktopCore::AnyValue::Map chatDocument(const LessonItem& lesson, const SignedInContext& context,
                                                   const std::string& chatId, const std::string& model,
                                                   const std::optional<std::string>& workingDirectory);
    // The localisation key of the text a person sees for a failed start.
    static std::string friendlyErrorKey(const CloudBackend::BackendError& error);

    // The chat id, or the localisation key of the failure.
    using Done = std::function<void(std::expected<std::string, std::string>)>;
    // Checks, writes the chat document off the main thread unless it exists, then links the chat
    // to the window's project and shows it. `done` runs on the main thread while the workspace lives.
    static void start(const LessonItem& lesson, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                      Done done);
};

} // namespace Korvane
