// The registration of the console screens built outside the console's own targets.

#include "Korvane/App/ConsoleScreens.h"

#include "Korvane/Admin/Accounts/AdminAccountsTable.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/AiSettings/NativeModelSettingsView.h"
#include "Korvane/Admin/AiSettings/NativePromptsView.h"
#include "Korvane/Admin/AiSettings/NativeToolsSettingsView.h"
#include "Korvane/Admin/Assistants/NativeAssistantAdminView.h"
#include "Korvane/Admin/Billing/NativeInvoiceAdminView.h"
#include "Korvane/Admin/Billing/NativePrepaymentView.h"
#include "Korvane/Admin/Branding/NativeBrandingView.h"
#include "Korvane/Admin/Budget/NativeBudgetView.h"
#include "Korvane/Admin/CodingApi/AdminCoderenView.h"
#include "Korvane/Admin/Content/News/NativeNewsAdminView.h"
#include "Korvane/Admin/Content/Videos/NativeVideoAdminView.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplatesView.h"
#include "Korvane/Admin/Insights/NativeInsightsView.h"
#include "Korvane/Admin/Invoices/AdminInvoiceProcessingView.h"
#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"
#include "Korvane/Admin/Lessons/AdminLessonsView.h"
#include "Korvane/Admin/Logbook/NativeLogbookView.h"
#include "Korvane/Admin/Onboarding/NativeOnboardingSettingsView.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/Policy/AdminAccessTimesView.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Admin/Policy/AdminChatReportView.h"
#include "Korvane/Admin/Policy/AdminFeaturesView.h"
#include "Korvane/Admin/Policy/PrivacyScreens.h"
#include "Korvane/Admin/SchoolData/NativeLessonGroupsView.h"
#include "Korvane/Admin/Tenants/NativeTenantView.h"
#include "Korvane/Admin/Usage/NativeUsageView.h"

namespace Korvane::Admin {

// Passes one console through a fixed list of registration functions, each declared in the header
// of its own admin area. The calls run one after another in the written order, with no condition
// here on account, tenant or edition. The console is borrowed by reference and stays the caller's.
// A new screen of this kind needs both its header above and its call here; with the include alone
// it compiles but is not registered by this function.
void registerConsoleScreens(AdminConsoleDestination& console)
{
    registerCentralKnowledge(console);
    registerOrganisationScreens(console);
    registerSchoolDataScreens(console);
    registerTenantScreens(console);
    registerAccounts(console);
    registerAiPolicy(console);
    registerFeatures(console);
    registerAccessTimes(console);
    registerPrivacyScreens(console);
    registerChatReport(console);
    registerInsights(console);
    registerNewsAdministration(console);
    registerVideoLibrary(console);
    registerModelSettings(console);
    registerPrompts(console);
    registerTools(console);
    registerOnboarding(console);
    registerAssistantsAdmin(console);
    registerBranding(console);
    registerDocumentTemplates(console);
    registerCodingApi(console);
    // Not a duplicate of registerInvoiceAdmin further down: the two are separate functions, and
    // the includes draw on both the Invoices and the Billing folders, so dropping either call
    // loses its registration.
    registerInvoiceProcessing(console);
    registerAdminLessons(console);
    registerBudget(console);
    registerLogbook(console);
    // Returns nothing, so a failure could reach this function only as an exception, which would
    // also skip the two registrations after it.
    registerUsage(console);
    registerInvoiceAdmin(console);
    registerPrepayment(console);
}

} // namespace Korvane::Admin
