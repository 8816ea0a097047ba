// The organisation's AI provider policy resolved for one user.

#pragma once

#include "Korvane/ChatData/ChatCatalog.h"

#include "DesktopCore/AnyValue.h"

#include <map>
#include <string>
#include <vector>

namespace Korvane {

// The organisation's AI policy resolved for one user: providers in preferred order (always the
// four known ones, each once) and the policy's selection map per provider.
struct ProviderPolicy {
    std::vector<std::string> order;
    std::map<std::string, DesktopCore::AnyValue::Map, std::less<>> selections;

    friend bool operator==(const ProviderPolicy&, const ProviderPolicy&) = default;
};

// Pupils without a staff role get the entries of the nested "students" map over the organisation's.
ProviderPolicy resolveProviderPolicy(const DesktopCore::AnyValue::Map& policy, const std::vector<std::string>& roles);

// The providers whose selection does not say "disabled", in policy order.
std::vector<std::string> enabledProviders(const DesktopCore::AnyValue::Map& policy,
                                          const std::vector<std::string>& roles);

// The catalogue models the policy allows, in the order to offer them; each model once.
std::vector<ChatModelOption> allowedChatModels(const DesktopCore::AnyValue::Map& policy,
                                               const std::vector<std::string>& roles,
                                               const std::vector<ChatModelOption>& models,
                                               const std::vector<ChatCatalog::Pair>& pairs);

} // namespace Korvane
