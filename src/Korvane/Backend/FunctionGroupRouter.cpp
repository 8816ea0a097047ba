#include "Korvane/Backend/FunctionGroupRouter.h"

#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupTenant.h"
#include "Korvane/Backend/SignedInUser.h"

#include <fmt/format.h>

#include <cassert>
#include <utility>

namespace Korvane {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;

DesktopCore::AnyValue functionGroupEnvelope(std::string action, std::optional<DesktopCore::AnyValue> data)
{
    return AnyValue::map({{"action", std::move(action)}, {"data", data ? std::move(*data) : AnyValue()}});
}

BackendError routingCancelled(std::string_view name)
{
    return BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::cancelled,
                        fmt::format("call of {} abandoned before it was sent", name));
}

const FunctionGroupRouter::Table& FunctionGroupRouter::groupFunctions()
{
    static const Table table{
        {"chat", "backendChat"},   {"account", "backendAccount"}, {"content", "backendContent"},
        {"files", "backendFiles"}, {"billing", "backendBilling"}, {"admin", "backendAdmin"},
        {"sync", "backendSync"},
    };
    return table;
}

const FunctionGroupRouter::Table& FunctionGroupRouter::callableGroups()
{
    static const Table table{
        // chat (15)
        {"checkRealtimeAccess", "chat"},
        {"createRealtimeClientSecret", "chat"},
        {"createRealtimeTranscriptionSecret", "chat"},
        {"deleteWorkflowState", "chat"},
        {"executeMicrosoftDesktopTool", "chat"},
        {"executeRealtimeTool", "chat"},
        {"executeWorkflow", "chat"},
        {"generateAIResponse", "chat"},
        {"getDesktopOfflinePolicy", "chat"},
        {"groupChat", "chat"},
        {"prepareLocalGenerationPolicy", "chat"},
        {"reportAiContent", "chat"},
        {"reportGeminiLiveUsage", "chat"},
        {"translateContent", "chat"},
        {"translateQuiz", "chat"},
        // account (55)
        {"assignEmployeesToSchool", "account"},
        {"checkAccount", "account"},
        {"checkBeschikbareGebruikerMigratieBronnen", "account"},
        {"checkClosedModeRestrictions", "account"},
        {"checkIdentityPasswordSetup", "account"},
        {"completeIdentityPasswordSetup", "account"},
        {"createDesktopLoginCode", "account"},
        {"createEmbedToken", "account"},
        {"createMicrosoftIntuneToken", "account"},
        {"createMicrosoftRelinkToken", "account"},
        {"disconnectConnectorOAuth", "account"},
        {"disconnectMcpOAuth", "account"},
        {"disconnectMcpStaticSecret", "account"},
        {"duoCkanDatastoreSearch", "account"},
        {"exchangeEntreeCode", "account"},
        {"exchangeIdentityToken", "account"},
        {"finishConnectorOAuth", "account"},
        {"finishMcpOAuth", "account"},
        {"getConnectorOAuthRetainedScopes", "account"},
        {"getConnectorOAuthRuntimeTokens", "account"},
        {"getConnectorOAuthStatus", "account"},
        {"getConnectorOAuthTokens", "account"},
        {"getDemoInvitation", "account"},
        {"getDuoImportContext", "account"},
        {"getGebruikerMigratieStatus", "account"},
        {"getLesgroepInlogcodes", "account"},
        {"getMcpOAuthConnections", "account"},
        {"getMcpOAuthRuntimeTokens", "account"},
        {"getMcpOAuthStatus", "account"},
        {"getMcpStaticSecretConnections", "account"},
        {"getMijnLesgroepen", "account"},
        {"manageDemoInvitation", "account"},
        {"moveStudentsToGroup", "account"},
        {"redeemDesktopLoginCode", "account"},
        {"redeemIdentityLink", "account"},
        {"redeemIdentityLogin", "account"},
        {"registerDemoEmployee", "account"},
        {"registerMcpHttpConnector", "account"},
        {"registerPersonalMcpHttpConnector", "account"},
        {"saveMcpStaticSecret", "account"},
        {"sendDemoInvitation", "account"},
        {"sendIdentityLink", "account"},
        {"sendPasswordReset", "account"},
        {"sendSignInLink", "account"},
        {"setAnoniemeLeerlingClaims", "account"},
        {"signInWithIdentityPassword", "account"},
        {"signInWithInlogcode", "account"},
        {"sluitSessie", "account"},
        {"startConnectorOAuth", "account"},
        {"startEntreeLogin", "account"},
        {"startGebruikerMigratie", "account"},
        {"startIdentityLogin", "account"},
        {"startMcpOAuth", "account"},
        {"welkomMail", "account"},
        {"zoekMedewerkers", "account"},
        // content (43)
        {"actueelOphalen", "content"},
        {"bewaarLesPresentatie", "content"},
        {"bewaarLesWerkblad", "content"},
        {"bewerkLesPresentatieMetAi", "content"},
        {"bewerkLesWerkbladMetAi", "content"},
        {"bindPlaudDevice", "content"},
        {"bulkCreateCoderenApiKeys", "content"},
        {"createCoderenApiKey", "content"},
        {"downloadBrandingLogo", "content"},
        {"editAssistantWithAi", "content"},
        {"editLessonWithAi", "content"},
        {"getAssistantAttachmentDownloadUrl", "content"},
        {"getBeoordelingFeedback", "content"},
        {"getCoderenApiBeheer", "content"},
        {"getCoderenApiIntegratie", "content"},
        {"getCoderenRapportage", "content"},
        {"getPlaudBinding", "content"},
        {"getPlaudSession", "content"},
        {"getYouTubeMetadata", "content"},
        {"leesLesPresentatie", "content"},
        {"leesLesWerkblad", "content"},
        {"manageAssistant", "content"},
        {"nieuwsFeedZoeken", "content"},
        {"nieuwsbronnenLezen", "content"},
        {"nieuwsbronnenOpslaan", "content"},
        {"prepareBrandingLogo", "content"},
        {"projecten", "content"},
        {"proposeWorkflowWithAi", "content"},
        {"requestCertificate", "content"},
        {"resolveLegacyMediaPaths", "content"},
        {"revokeCoderenApiKey", "content"},
        {"saveLesson", "content"},
        {"setCoderenAllowedModels", "content"},
        {"setCoderenAllowedSchools", "content"},
        {"setCoderenApiEnabled", "content"},
        {"taken", "content"},
        {"unbindPlaudDevice", "content"},
        {"updateBeoordeling", "content"},
        {"updateCoderenApiKeyBudget", "content"},
        {"updateIntroductie", "content"},
        {"updateSkill", "content"},
        {"updateSkilltree", "content"},
        {"uploadBrandingLogo", "content"},
        // files (31)
        {"adoptDocumentTemplateFiles", "files"},
        {"analyseerWordTemplate", "files"},
        {"authorDocumentTemplateWithAi", "files"},
        {"browseExternalDrive", "files"},
        {"deletePersonalKnowledgeItem", "files"},
        {"detecteerHuisstijlVanWebsite", "files"},
        {"exportCentralKnowledgeBundle", "files"},
        {"exporteerChatBerichten", "files"},
        {"exporteerHtmlDocument", "files"},
        {"exporteerResponse", "files"},
        {"generateImageDirect", "files"},
        {"generateTtsDirect", "files"},
        {"genereerDocumentTemplate", "files"},
        {"getCentralKnowledgeMarkdown", "files"},
        {"getExternalDrivePickerToken", "files"},
        {"getPublishedCentralKnowledgeMarkdown", "files"},
        {"getWebsiteMetadata", "files"},
        {"listAvailableDocumentTemplates", "files"},
        {"listCentralKnowledge", "files"},
        {"listPersonalKnowledgeItems", "files"},
        {"listPublishedCentralKnowledge", "files"},
        {"maakLesPresentatie", "files"},
        {"maakLesWerkblad", "files"},
        {"manageSharePointKnowledge", "files"},
        {"releaseDocumentTemplateFiles", "files"},
        {"removeCentralKnowledge", "files"},
        {"reorderCentralKnowledge", "files"},
        {"savePersonalKnowledgeItem", "files"},
        {"stelDriveVoor", "files"},
        {"uploadToExternalDrive", "files"},
        {"verwijderAudioBestand", "files"},
        // billing (25)
        {"createAdminKlantNote", "billing"},
        {"createKlantNote", "billing"},
        {"deleteKlantNote", "billing"},
        {"downloadDocument", "billing"},
        {"getApiPrepaymentBalances", "billing"},
        {"getCustomerPortalUrl", "billing"},
        {"getEstimates", "billing"},
        {"getGeneralDocuments", "billing"},
        {"getInvoices", "billing"},
        {"getKlantNotes", "billing"},
        {"getProducts", "billing"},
        {"getSubscriptions", "billing"},
        {"getTenantApiPrepaymentOverview", "billing"},
        {"invoiceProcessing", "billing"},
        {"linkEmailToKlant", "billing"},
        {"listAllNotes", "billing"},
        {"listMoneybirdUsers", "billing"},
        {"refreshCrmAbonnementsgegevens", "billing"},
        {"refreshKlantFromMoneybird", "billing"},
        {"syncClients", "billing"},
        {"updateInvoice", "billing"},
        {"updateKlantNote", "billing"},
        {"updateNotitieKanbanColumnFn", "billing"},
        {"uploadDocumentToMoneybird", "billing"},
        {"uploadVerwerkersovereenkomstToMoneybird", "billing"},
        // admin (44)
        {"acknowledgeBudgetAlerts", "admin"},
        {"addLoginProviders", "admin"},
        {"authorizeContentMedia", "admin"},
        {"bulkUpdateAiAlerts", "admin"},
        {"createAnthropicWorkspace", "admin"},
        {"createAuthTenant", "admin"},
        {"createOpenAIProject", "admin"},
        {"createTicket", "admin"},
        {"deleteTenantEnvironment", "admin"},
        {"getAiAlert", "admin"},
        {"getContentMedia", "admin"},
        {"getPermissieRapport", "admin"},
        {"getSchoolBudgetReport", "admin"},
        {"getSchoolChatReport", "admin"},
        {"getSupportIncidents", "admin"},
        {"getUsageComparison", "admin"},
        {"listActiveAiAccess", "admin"},
        {"listAdminLogbook", "admin"},
        {"listAiAlerts", "admin"},
        {"listUsagePrices", "admin"},
        {"listWeeklyAiReports", "admin"},
        {"manageAccountInspection", "admin"},
        {"manageAiAccess", "admin"},
        {"manageEnvironmentCredentials", "admin"},
        {"manageNewsletter", "admin"},
        {"manageTenantSetup", "admin"},
        {"migrateAssistenten", "admin"},
        {"migrateChatberichtAttachments", "admin"},
        {"registerDesktopUse", "admin"},
        {"removePermissie", "admin"},
        {"reportSignInFailure", "admin"},
        {"resumeN8nWorkflow", "admin"},
        {"rotateOpenAIApiKey", "admin"},
        {"saveBudgetAlertRecipients", "admin"},
        {"saveCostSettings", "admin"},
        {"saveDesktopProfile", "admin"},
        {"savePermissie", "admin"},
        {"saveSchoolBudget", "admin"},
        {"saveUsagePrice", "admin"},
        {"searchAdminDirectoryFn", "admin"},
        {"triggerCustomN8nWorkflow", "admin"},
        {"triggerN8nWorkflow", "admin"},
        {"triggerNewsPublishFlow", "admin"},
        {"updateAiAlert", "admin"},
        // sync (11)
        {"cancelEduVSync", "sync"},
        {"cancelSomtodaySync", "sync"},
        {"discoverEduVSchools", "sync"},
        {"fetchSomtodayVestigingen", "sync"},
        {"getEduVChanges", "sync"},
        {"getEduVState", "sync"},
        {"getSomtodaySyncChanges", "sync"},
        {"manualEduVSync", "sync"},
        {"manualSomtodaySync", "sync"},
        {"saveEduVConfig", "sync"},
        {"testSomtodayConnection", "sync"},
    };
    return table;
}

FunctionGroupRouter::FunctionGroupRouter(std::shared_ptr<FunctionGroupFlagCache> flags) : flags_(std::move(flags))
{
    assert(flags_ && "a router needs a flag cache");
}

const FunctionGroupRouter& FunctionGroupRouter::shared()
{
    static const FunctionGroupRouter router(FunctionGroupFlagCache::shared());
    return router;
}

std::expected<FunctionGroupRoute, BackendError>
FunctionGroupRouter::route(std::string_view name, const DesktopCore::CancellationToken& token) const
{
    const auto& callables = callableGroups();
    const auto group = callables.find(name);
    if (group == callables.end()) return FunctionGroupRoute{std::string(name), std::nullopt};

    const auto userBefore = SignedInUser::uid();
    const auto flags = flags_->flags(token);
    if (!flags) return std::unexpected(routingCancelled(name));
    const auto tenant = FunctionGroupTenant::current();

    FunctionGroupRoute result{std::string(name), std::nullopt};
    const auto& groups = groupFunctions();
    if (const auto function = groups.find(group->second);
        function != groups.end() && flags->isEnabled(group->second, tenant)) {
        result = FunctionGroupRoute{std::string(function->second), std::string(name)};
    }

    if (token.isCancelled()) return std::unexpected(routingCancelled(name));
    // Signed in, signed out or another user while the flags were read: the call belongs to
    // nobody any more.
    if (SignedInUser::uid() != userBefore) return std::unexpected(routingCancelled(name));
    return result;
}

} // namespace Korvane
