#pragma once

#include "Korvane/Workspace/DestinationProvider.h"

namespace Korvane::Admin {

// The sidebar's administration destination, served by the console: the program registers it with
// the window, which knows no console code.
class AdminConsoleDestination final : public DestinationProvider {
public:
    Destination::Kind destination() const override { return Destination::Kind::admin; }
    QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const override;
};

} // namespace Korvane::Admin
