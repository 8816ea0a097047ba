// Turns that run as a backend workflow instead of an agent run.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

class FunctionGroupRouter;

// Turns that run as a backend workflow instead of an agent run: the workflow each chat is bound to,
// the "executeWorkflow" request of a turn, and its call.
class WorkflowRuns {
public:
    using Job = ChatRunCoordinator::Job;

    using Workflow = ChatRunCoordinator::WorkflowContext;

    // An empty id: the chat is bound to none any more.
    void bind(const std::string& chatId, Workflow workflow);
    const Workflow* bound(const std::string& chatId) const;
    const std::map<std::string, Workflow>& workflowChats() const { return workflowChats_; }
    // The workflow a submitted turn runs: the chat's bound one (never for a chat kept on this
    // computer), else the one of the library item the chat was opened from.
    std::optional<Workflow> forTurn(const std::string& chatId, bool offline,
                                    const std::optional<ChatRunCoordinator::AssistantContext>& assistant) const;

    // The request names the staff member only for a user who acts as one.
    static std::optional<std::string> medewerkerId(const SignedInContext& context);
    static DesktopCore::AnyValue::Map request(const Job& job, const Workflow& workflow, const std::string& language,
                                              const std::string& tenant, const std::optional<std::string>& schoolId,
                                              const std::optional<std::string>& medewerkerId = std::nullopt);
    // Blocking: runs the workflow, which writes its answer into the message itself. A library item's
    // turn first marks its message with the workflow (a message that cannot be marked runs nothing)
    // and fails as "fout"; a bound chat's message already names it and fails as "error" with the
    // failure in the user's words. The failure, or none; the message is changed only while it is still in
    // progress, since the workflow may have stored its answer before it failed.
    static std::optional<CloudBackend::BackendError> execute(const CallableProviderTransport::FunctionsProvider& functions,
                                                             const FunctionGroupRouter* router,
                                                             const std::shared_ptr<FlamelinkStore>& store,
                                                             DesktopCore::AnyValue::Map request, const Workflow& workflow,
                                                             const std::string& messageId,
                                                             const DesktopCore::CancellationToken& token);
    // What the user reads about a failed run: a catalogue key the backend sent, else the kind of failure.
    static std::string friendlyError(const CloudBackend::BackendError& error,
                                     const std::function<std::string(std::string_view)>& text);

private:
    std::map<std::string, Workflow> workflowChats_;
};

} // namespace Korvane
