/*
 * Builds the environment of a GroupsModel from a session and a REST client, so that its sign-in,
 * databases and functions all go through that one client.
 */
#pragma once

// The groups model's environment for a teacher signed in over the REST client, as the school
// edition's window gives it.

#include "Korvane/Groups/GroupsModel.h"
#include "Korvane/Session/DesktopSession.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace Korvane::GroupsTesting {

inline GroupsModel::Environment signedInEnvironment(const DesktopSession& session, const std::shared_ptr<CloudBackend::RestBackend>& rest,
                                                    std::shared_ptr<DesktopCore::UserDefaults> defaults,
                                                    decltype(GroupsModel::Environment::text) text)
{
    GroupsModel::Environment environment;
    // The context is dereferenced unchecked, so the session must be signed in before this is
    // called.
    environment.context = *session.context();
    environment.auth = rest->auth();
    // The provider holds its own share of the client, which therefore lives as long as the
    // environment. Without a name it gives the default database.
    environment.databases = [client = rest](std::optional<std::string_view> name) {
        return name ? client->firestore(*name) : client->firestore();
    };
    environment.functions = rest->functions("europe-west1");
    environment.defaults = std::move(defaults);
    environment.edition = NativeBrand::school;
    environment.text = std::move(text);
    return environment;
}

} // namespace Korvane::GroupsTesting
