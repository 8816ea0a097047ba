// The organisation's AI model settings and system prompts.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's AI model settings ("aiModelConfig" of its tenant record) and its system prompts:
// the pure rules over the stored maps and the console's load and save of them.
namespace Korvane::Admin {

using SettingsMap = DesktopCore::AnyValue::Map;

// "openai", "anthropic", "google", "european": the chat providers in their default order.
const std::vector<std::string>& chatProviders();
// "highQuality", "costEffective", "combined", "disabled".
const std::vector<std::string>& providerTiers();
// "mistral" and "blackForestLabs" are served by the European provider.
std::string canonicalProvider(std::string_view provider);

// The stored "providerOrder" (texts only, read canonically) followed by the defaults, each of the
// four once: always exactly the four, the stored order first.
std::vector<std::string> providerOrder(const SettingsMap& settings);
// The last selection of `selections` for the provider, its "provider" set and its "quality" a known tier.
SettingsMap selectionForProvider(std::string_view provider, const DesktopCore::AnyValue::Array& selections);
// One selection per provider of `providerOrder`, in that order.
std::vector<SettingsMap> providerSelections(const SettingsMap& settings);
// Sets `key` in the provider's selection; a tier other than "combined" also clears "includeTopModel".
SettingsMap settingSelectionValue(SettingsMap selection, std::string_view provider, std::string_view key,
                                  DesktopCore::AnyValue value);
// The settings with the provider moved one place (step -1 or +1); unchanged at either end.
SettingsMap movingProvider(SettingsMap settings, std::string_view provider, int step);
// The settings with "providerOrder" and "providerSelections" normalised and the provider's `key` set.
SettingsMap withProviderChoice(SettingsMap settings, std::string_view provider, std::string_view key,
                               DesktopCore::AnyValue value);
// The background tasks' provider: "openai" or "european" (an absent or non-text value reads "openai").
std::string backgroundProvider(const SettingsMap& settings);
// Refuses an unknown background provider and, in the map or its "students" map, a selection with
// a provider or tier outside the four.
bool modelSettingsValid(const SettingsMap& settings);
// The working copy a loaded record starts with: "aiModelConfig" when a map, an unknown background
// provider replaced by "openai".
SettingsMap workingModelSettings(const SettingsMap& record);

using PromptTextsFallback = std::map<std::string, std::string, std::less<>>;

// The prompt keys a level may store: a group only the pupils' prompt.
std::vector<std::string> storablePromptKeys(std::string_view scope);
inline constexpr std::size_t maximumPromptBytes = 100'000;
// A non-empty map of allowed keys, each text at most 100,000 bytes of UTF-8.
bool promptsValid(std::string_view scope, const std::map<std::string, std::string, std::less<>>& prompts);
// The caption under a prompt target's title: the organisation, the school or the group; the
// prompts' own title for any other level.
std::string_view promptScopeCaptionKey(std::string_view scope);
// The stored prompt of a record ("" when none or not text).
std::string storedPrompt(const SettingsMap& record, std::string_view key);

// Whether the signed-in user may update the tenant record: "super" always; otherwise "tenantRecords"
// or "alleRecords" (or "eigenRecords" on a record the user created) under default → tenants → update
// of any of the user's roles or of "gast" and "leerling", in `rights` (the "RolRechten" catalogue).
bool canUpdateTenantRecord(const AdminScope& scope, const SettingsMap& record,
                           const std::vector<DesktopCore::JSONValue::Object>& rights);

// Whether a stored record is this tenant's published production record.
bool isTenantRecordHere(const SettingsMap& record, const AdminScope& scope);
// Whether the user's roles may update this school record under tenant → scholen → update.
bool canUpdateSchoolRecord(const AdminScope& scope, const SettingsMap& record);
// The tenant's one published production record, "_nativeCanWriteModels" added. Any thread.
AdminResult<NativeAiPolicyTarget> fetchTenantRecord(const AdminScope& scope);
// One transaction writing "aiModelConfig": refused without the right to update the record, when the
// record is no longer the tenant's published one, or when its stored map differs from the loaded one
// (absent reads as empty). Any thread.
AdminResult<void> writeModelSettings(const AdminScope& scope, const NativeAiPolicyTarget& target, const SettingsMap& settings);

using PromptTexts = std::map<std::string, std::string, std::less<>>;
// The organisation, the selected school and its groups, each with "_nativeCanWritePrompts": the
// organisation for "badmin" or "super" with the tenant update right, a school or group of the
// console's schools for "super" or the update right of "scholen" or "groepen". Any thread.
AdminResult<std::vector<NativeAiPolicyTarget>> fetchPromptTargets(const AdminScope& scope, const std::string& schoolID,
                                                            const std::vector<AdminSchool>& schools);
// One transaction writing the given prompts: refused unless the freshly reloaded target may be
// written, the record is still the tenant's published one with the same creator (a group still in
// the same school) and each stored prompt still equals the loaded one. Any thread.
AdminResult<void> writePrompts(const AdminScope& scope, const std::string& schoolID,
                               const std::vector<AdminSchool>& schools, const NativeAiPolicyTarget& target,
                               const PromptTexts& prompts);

// Main thread: the tenant record, loaded on the pool.
void loadTenantRecord(NativeAdminModel& model, std::function<void(AdminResult<NativeAiPolicyTarget>)> done);
// Main thread. False at once for a target other than the tenant, invalid settings or a busy model;
// otherwise the guarded write, its notice "ADMIN.MODELLEN.AI_PROVIDER.SAVED".
bool saveModelSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const SettingsMap& settings,
                       std::function<void(bool)> done = {});

} // namespace Korvane::Admin
