// The tenant documents and the tenant editor's rules: forms, working values, checks and what a save sends.

#pragma once

#include "Korvane/Admin/Organisation/OrganisationRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The tenant documents and the tenant editor's rules: the forms of "TenantForms", the editor's
// working values (a Boolean for "boolean" and "provider" fields, text for every other kind), what may
// be saved and what a save sends, the domains, retention rules and e-learning modules of a tenant.
// Stateless; any thread.
namespace Korvane::Admin {

// One tenant document of the global "tenants", or another record a tenant form edits. An empty id
// and data stand for a tenant being created.
struct NativeTenantRecord {
    std::string id;
    Record data;

    // The name every tenant screen shows: "titel" when it is text (an empty one too), else "tenant"
    // when text, else empty.
    std::string title() const;
};

struct NativeTenantCounts {
    std::int64_t schools = 0;
    std::int64_t employees = 0;
    std::int64_t students = 0;
};

// The forms of a "TenantForms" list: every form and field with all its keys of the right type, or no
// form at all.
std::vector<TenantFormSchema> decodeTenantForms(std::string_view json);
const TenantFormSchema* tenantForm(const std::vector<TenantFormSchema>& forms, std::string_view id);
// The forms of the "TenantForms" resource, read once; empty when it is missing or any form is malformed.
const std::vector<TenantFormSchema>& tenantForms();

// The identifier of a new tenant's document: lower-case hex SHA-256 of "native-tenant:" + name, so two
// devices creating the same tenant meet on one document.
std::string newTenantDocumentID(std::string_view tenantName);

// The text under a key of the values, or empty for anything else.
std::string tenantValueText(const Record& values, std::string_view key);

// A new tenant: a title, a name of 4 to 63 lower-case letters, digits and hyphens (a letter first, no
// hyphen last, not "default") and a tenant id of 1 to 128 letters, digits and hyphens (not "default").
// The form's own checks are `TenantFormSchema::isValid` and `TenantFormField::isShown`.
bool isNewTenantValid(const Record& values);
// A status change only while the stored document is the production tenant the administrator acted on,
// with the same name, tenant id and status.
bool tenantStatusChangeAllowed(const Record& stored, std::string_view id, const Record& acted);

// The one customer a record names in "klant" ([{"docId", "collection": "klanten"}]), else none.
std::optional<std::string> tenantCustomerIDs(const Record& data);
// The customer's subscription references without the subscription, and with it at the end when included.
DesktopCore::AnyValue::Array updatedSubscriptionReferences(const DesktopCore::AnyValue::Array& references,
                                                           std::string_view subscription, bool include);

// What the editor holds of one form.
struct TenantEditorState {
    Record values;
    std::set<std::string, std::less<>> dirty;
    bool hasOriginal = false;
    bool creating = false;
    DesktopCore::AnyValue::Array domains;
    DesktopCore::AnyValue::Array retention;
    Record courseConfigs;
    Record legacyCourses;
};

// The working values a form starts from (the record's data, or none for a new record).
Record tenantStartValues(const TenantFormSchema& form, const Record& data, bool creating);
// `blocked` stands for loading, a load error, a running save or the subscription form of a non-super user.
bool tenantEditorCanSave(const TenantFormSchema& form, const TenantEditorState& state, bool blocked);

// What a save sends: every field without an original record, else only the changed mutable ones, each
// by its kind; then the form's lists.
Record tenantPayload(const TenantFormSchema& form, const TenantEditorState& state);

// Retention: the 13 periods in their order (stored value, label key suffix) and the seven default rules.
struct RetentionPeriod {
    std::string_view value;
    std::string_view labelSuffix;
};
extern const std::array<RetentionPeriod, 13> retentionPeriods;
inline constexpr std::array<std::string_view, 7> retentionCollections = {
    "chats", "chatberichten", "lesgroepen", "groepen", "leerlingen", "medewerkers", "bestanden"};
DesktopCore::AnyValue defaultRetentionRow(std::string_view collection, std::string uniqueKey);
// The record's "bewaartermijn" when a list of maps, else the seven defaults with fresh keys.
DesktopCore::AnyValue::Array retentionRows(const Record& data, const std::function<std::string()>& newKey);
// The rule's "retentie" when text, else "3".
std::string retentionPeriodOf(const DesktopCore::AnyValue& row);

// E-learning modules: settings per module ("enabled", "schoolIds"; ["*"] or none means every school)
// and the older on/off map, kept in step.
// The record's "eLearningModuleConfigs" when every entry is a map, else none; its "eLearningModules" when
// every entry is a Boolean, else none.
Record courseConfigsOf(const Record& data);
Record legacyCoursesOf(const Record& data);
bool coversAllSchools(const std::vector<std::string>& schoolIDs);
std::vector<std::string> moduleSchoolIDs(const Record& courseConfigs, std::string_view module);
bool isModuleEnabled(const TenantEditorState& state, std::string_view module);
void setModuleEnabled(TenantEditorState& state, bool on, std::string_view module, const std::vector<std::string>& schoolIDs);
void setAllSchools(TenantEditorState& state, bool on, std::string_view module, const std::vector<std::string>& allSchools);
// The last school of a module stays on; the ids are stored sorted.
void setModuleSchool(TenantEditorState& state, bool on, std::string_view school, std::string_view module);

inline constexpr std::string_view tenantNameInvalidKey = "BEWERK_OMGEVING.ERRORS.INVALID_TENANT";
inline constexpr std::string_view tenantExistsKey = "BEWERK_OMGEVING.ERRORS.TENANT_EXISTS";

} // namespace Korvane::Admin
