// Where a signed-in window's pieces meet its one chat run coordinator.

#pragma once

#include "Korvane/Chat/ChatActions.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RemoteToolLoader.h"
#include "Korvane/Session/SignedInContext.h"
#include "Korvane/Workspace/DesktopModel.h"

#include "CloudBackend/Functions.h"
#include "DesktopAgent/Tools/ToolServices.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsGit/GitToolOptions.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class DesktopAgentHost;
class RuntimeHost;
class WorkspaceModel;

// How a signed-in window's pieces meet its one run coordinator: the coordinator's environment from
// the session, the runtime host and the workspace, the model a turn runs on, and the chat page's
// send, steer and notices reaching the coordinator. Main thread.
class WindowChatRuns {
public:
    struct Inputs {
        SignedInContext context;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        // None: no local store, runner or tools; the coordinator then refuses runs.
        RuntimeHost* runtime = nullptr;
        WorkspaceModel* workspace = nullptr;
        std::function<std::string(std::string_view key)> text;
        std::function<std::string()> language = [] { return std::string("nl"); };
        std::string edition = "school";
        // The cloud chat models the tenant may use, best first.
        std::function<std::vector<DesktopModel>()> cloudModels;
        // The user's preferences, where the composer keeps each chat's reasoning effort.
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // Decodes the pictures the file tools show a model; none: only JPEG files pass, as they are.
        std::shared_ptr<DesktopAgent::ImageReading> images;
        // The window's agent host: the run's tools reach its browser and its GitHub account. None:
        // no browser and no GitHub account.
        std::shared_ptr<DesktopAgentHost> host;
    };

    // The coordinator's model of a picked one. The workspace names the local server's models with
    // provider "Ollama" and a label that may say it cannot call tools; the run needs the server's own
    // name and the provider the local road is chosen by.
    static ChatRunCoordinator::Model runModel(const DesktopModel& model);

    static ChatRunCoordinator::Environment environment(const Inputs& inputs);
    // The tenant's model configuration ("aiModelConfig" of the tenant record) the catalogue narrows
    // its cloud models by; none when the tenant has none or it is not a map.
    static std::optional<DesktopCore::JSONValue> modelConfiguration(const SignedInContext& context);
    // A run's tools completed: the toolbox's (the local tool servers' among them) and the remote and
    // connector tools, viewed through the dynamic selection; the prompt gains the guidance of the
    // to-do and task-board tools it holds and the selection's own block while the selection is active.
    // The remote connections close when the run lets go of them.
    static ChatRunCoordinator::RunTools completeTools(DesktopAgent::ToolList tools, RemoteToolLoader::Result remote);
    // The coordinator's part of a chat page's actions.
    static ChatActions::Environment actions(QPointer<ChatRunCoordinator> coordinator, WorkspaceModel* workspace,
                                            std::function<std::string(std::string_view key)> text);
    static ComposerSubmission submission(const ChatSendRequest& request);
};

} // namespace Korvane
