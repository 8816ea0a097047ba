// // Registers the administration console's functions, each concern from its own file, and the moves of pupils and
// staff.

#include "CloudBackend/Server/AdminFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/AdminCaller.h"
#include "CloudBackend/Server/AdminDirectoryFunctions.h"
#include "CloudBackend/Server/BudgetFunctions.h"
#include "CloudBackend/Server/BrandingLogoFunctions.h"
#include "CloudBackend/Server/CodingApiFunctions.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"
#include "CloudBackend/Server/InvoiceProcessingFunctions.h"
#include "CloudBackend/Server/LogbookFunctions.h"
#include "CloudBackend/Server/OrganisationFunctions.h"
#include "CloudBackend/Server/SchoolSyncFunctions.h"
#include "CloudBackend/Server/TenantConnectorFunctions.h"
#include "CloudBackend/Server/UsageFunctions.h"

#include <string>

namespace CloudBackend {

using AdminCalls::AnyValue;
using AdminCalls::Caller;

void registerAdminFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    using AdminCalls::administering;
    auto& registry = backend->functionRegistry();
    registerAdminDirectoryFunctions(backend);
    registerCodingApiFunctions(backend);
    registerInvoiceProcessingFunctions(backend);
    registerTenantConnectorFunctions(backend);
    registerWelcomeMailFunction(*backend);
    const auto moves = [](auto operation) {
        return [operation](LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload) {
            return operation(engine, who.claims, tenant, payload);
        };
    };
    registry.registerFunction("moveStudentsToGroup", administering(backend, "tenant", moves(moveStudentsToGroup)));
    registry.registerFunction("assignEmployeesToSchool", administering(backend, "tenant", moves(assignEmployeesToSchool)));
    registerDocumentTemplateFunctions(backend);
    registerBrandingLogoFunctions(backend);
    registerBudgetFunctions(backend);
    registerLogbookFunctions(backend);
    registerSchoolSyncFunctions(backend);
    registerUsageFunctions(backend);
}

} // namespace CloudBackend
