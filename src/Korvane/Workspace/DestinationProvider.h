// Sidebar destinations whose screens come from libraries the window does not know, and their registry.

#pragma once

#include "Korvane/Workspace/WorkspaceModel.h"

#include <memory>
#include <vector>

class QWidget;

namespace Korvane {

class L10n;
struct SignedInContext;
struct WorkspaceServices;

// What a provided screen is made with: the window's signed-in context, its services and translator.
struct DestinationScreenInputs {
    const SignedInContext& context;
    const WorkspaceServices& services;
    L10n& l10n;
    // The window's workspace; none outside a window.
    WorkspaceModel* workspace = nullptr;
};

// A sidebar destination whose screen comes from a library the window does not know (the
// administration console): the program registers it, the window asks for its screen when the
// destination is shown.
class DestinationProvider {
public:
    virtual ~DestinationProvider() = default;

    virtual Destination::Kind destination() const = 0;
    // Made each time the destination is shown; the window deletes it when another one is.
    virtual QWidget* makeScreen(const DestinationScreenInputs& inputs, QWidget* parent) const = 0;
};

// The providers a window consults; a destination without one (and without a screen of the window's own) shows nothing.
class DestinationRegistry {
public:
    // One provider per destination; chats and the start screen are the window's own.
    void add(std::shared_ptr<const DestinationProvider> provider);
    const DestinationProvider* provider(Destination::Kind kind) const;

private:
    std::vector<std::shared_ptr<const DestinationProvider>> providers_;
};

} // namespace Korvane
