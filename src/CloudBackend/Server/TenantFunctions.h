#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// Registers the tenant functions of the administration console, for a super administrator of
// "default" only (anyone else gets permission-denied):
//   "rotateOpenAIApiKey"  {persistToConfig: true, apiConfigId, tenant, projectId, expectedKeyDigest}
//                         -> {persisted: true}: replaces the "openAi" key of "apiSleutels/<apiConfigId>"
//                         (the platform's database) when the record names the tenant and project and
//                         the lower-case hex SHA-256 of its stored key is `expectedKeyDigest`, else
//                         failed-precondition. The new key is never returned nor logged.
void registerTenantFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend
