// How the administration destination makes its screen and the file services of console screens.

#include "Korvane/Admin/AdminConsoleDestination.h"

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/AdminScreen.h"
#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Workspace/WorkspaceServices.h"

namespace Korvane::Admin {

// Makes the administration screen from the window's inputs and the registered route screens, and
// gives console screens a function that builds file services on demand.
QWidget* AdminConsoleDestination::makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const
{
    return new AdminScreen(inputs, screens_, parent);
}

std::function<NativeFileService*(QObject* owner)> consoleFileServices(const AdminScreenInputs& inputs)
{
    // The workspace is held by reference and must outlive the returned function. Session, tenant
    // and retention are read from it at each call, while the storage is the one captured here.
    return [&workspace = inputs.workspace, storage = inputs.services.storage](QObject* owner) -> NativeFileService* {
        const auto& admin = workspace.admin();
        NativeFileService::Services files;
        files.auth = admin.services().auth;
        files.databases = admin.services().databases;
        files.storage = storage;
        files.functions = admin.services().functions;
        auto* service = new NativeFileService(admin.context().tenant, admin.authenticatedTenantID(), true, std::move(files), owner);
        service->setRetention(admin.retention("bestanden"));
        return service;
    };
}

} // namespace Korvane::Admin
