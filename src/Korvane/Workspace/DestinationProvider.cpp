// The registry of sidebar destinations whose screens come from other libraries.

#include "Korvane/Workspace/DestinationProvider.h"

#include <cassert>

namespace Korvane {

void DestinationRegistry::add(std::shared_ptr<const DestinationProvider> provider)
{
    assert(provider && "a registered destination has a provider");
    // Used only by the assertions, which vanish in a build with NDEBUG.
    [[maybe_unused]] const auto kind = provider->destination();
    assert(kind != Destination::Kind::chat && kind != Destination::Kind::start && "the window shows chats and the start itself");
    // `this->` is needed because the parameter hides the method of the same name.
    assert(!this->provider(kind) && "one provider per destination");
    providers_.push_back(std::move(provider));
}

// Asks the providers in the order they were added. The registry keeps ownership, and later
// additions leave the returned pointer valid.
const DestinationProvider* DestinationRegistry::provider(Destination::Kind kind) const
{
    for (const auto& provider : providers_)
        if (provider->destination() == kind) return provider.get();
    return nullptr;
}

} // namespace Korvane
