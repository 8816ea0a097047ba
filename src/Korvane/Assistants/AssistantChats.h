// Starting a chat from a library item: assistant, role, lesson or workflow.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <QDateTime>
#include <QTimeZone>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Korvane {

class L10n;
class WorkspaceModel;

// Starting a chat from a library item (assistant, role, lesson, workflow): the chat document that
// inherits the item, written once, then the chat shown in the window. Every screen that starts a
// chat from an item goes through here.
class AssistantChats {
public:
    enum class StartFailure { offline, worksheetOnly, notPublished, voiceUnavailable };
    // The localisation key of a failure's text.
    static std::string_view failureKey(StartFailure failure);
    // A failure's text in the interface language.
    static std::string errorDescription(StartFailure failure, const L10n& l10n);
    // Offline; a lesson that is only a worksheet; a workflow without an active version (unless n8n).
    static std::optional<StartFailure> startFailure(const AssistantItem& item, bool offline);

    // "leerling" among the effective roles and "medewerker" not.
    static bool isPupil(const SignedInContext& context);
    // A pupil's lesson with a profile "id": the name-based id of the lesson and that id, so the
    // pupil always reaches the same chat; anything else a new random id.
    static std::string chatIdentifier(const AssistantItem& item, const SignedInContext& context);
    // A workflow's active version entry when there is one, else the record.
    static DesktopCore::AnyValue::Map effectiveRecord(const AssistantItem& item);
    // The ten fixed fields in order, then tool settings, workflow fields, school, project or
    // audience, and the working folder.
    static DesktopCore::AnyValue::Map chatDocument(const AssistantItem& item, const SignedInContext& context,
                                                   const std::string& chatId, const std::string& model,
                                                   const std::optional<std::string>& projectId,
                                                   const std::optional<std::string>& workingDirectory);
    // Six hexadecimal characters, the same for everyone within one hour of one time zone.
    static std::string itemCode(std::string_view recordID, const QDateTime& moment, const QTimeZone& zone);

    // Why a start failed: the item cannot start now, or the creation of the chat document failed
    // (that error as the database gave it).
    using Failure = std::variant<StartFailure, CloudBackend::BackendError>;
    // The chat id, or the failure.
    using Done = std::function<void(std::expected<std::string, Failure>)>;
    // Checks, writes the chat document off the main thread where none exists (read and written in
    // one transaction, so a pupil's existing chat is never overwritten; a failed read therefore
    // fails the start), records the model, links the chat to the window's project, reloads the
    // projects and shows it. `done` runs on the main thread while the workspace lives.
    // `cloudProject`: the cloud project whose chat this is, stored in the chat document.
    static void startChat(const AssistantItem& item, WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                          Done done, std::optional<std::string> cloudProject = std::nullopt);
};

// The text a person reads for a failed start: a start failure's description, a failed creation
// worded as every failed backend call is.
std::string friendlyErrorMessage(const AssistantChats::Failure& failure, const L10n& l10n);

} // namespace Korvane
