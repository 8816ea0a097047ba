#pragma once

// The administration console's models over a REST client of a served engine, for the benches that
// measure the console against korvane-backend.

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Bench {

// The client's databases (a named one, else the default) and its sign-in; no functions.
inline Korvane::Admin::AdminServices adminServices(const std::shared_ptr<CloudBackend::RestBackend>& rest)
{
    Korvane::Admin::AdminServices services;
    services.databases = [client = rest](std::optional<std::string_view> name) {
        return name ? client->firestore(*name) : client->firestore();
    };
    services.auth = rest->auth();
    return services;
}

// What the console's models read for an account of the identity tenant "default" with these roles
// in `tenant`.
inline std::shared_ptr<const Korvane::Admin::AdminScope> adminScope(const std::shared_ptr<CloudBackend::RestBackend>& rest,
                                                                    std::string tenant, std::vector<std::string> roles)
{
    Korvane::SignedInContext context;
    context.tenant.tenant = std::move(tenant);
    context.tenant.tenantId = "default";
    context.identity.roles = std::move(roles);
    Korvane::Admin::NativeAdminModel model(context, adminServices(rest));
    return model.scope();
}

} // namespace Bench
