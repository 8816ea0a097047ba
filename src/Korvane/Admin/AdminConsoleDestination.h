// The sidebar's administration destination, served by the console.

#pragma once

#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include <functional>
#include <memory>

class QObject;

namespace Korvane {
class NativeFileService;
}

namespace Korvane::Admin {

// The sidebar's administration destination, served by the console: the program registers it with
// the window, which knows no console code. Screens of routes built outside the console's targets
// are registered here by route before the destination is handed to the window.
class AdminConsoleDestination final : public DestinationProvider {
public:
    Destination::Kind destination() const override { return Destination::Kind::admin; }
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override;

    void registerScreen(AdminRoute route, AdminScreenFactory factory) { screens_->add(route, std::move(factory)); }

private:
    std::shared_ptr<AdminScreenRegistry> screens_ = std::make_shared<AdminScreenRegistry>();
};

// The file services of a console screen's uploads and previews, one per `owner`: the signed-in user's
// storage, checked against that session (the tenant signed in to, which for a super administrator is
// not the one administered), with unique names so that two uploads called the same never overwrite
// each other's file.
std::function<NativeFileService*(QObject* owner)> consoleFileServices(const AdminScreenInputs& inputs);

} // namespace Korvane::Admin
