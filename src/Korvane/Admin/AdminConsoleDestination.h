#pragma once

#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include <memory>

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

} // namespace Korvane::Admin
