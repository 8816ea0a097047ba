// The organisation's school and subject records and their editor's rules.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The organisation's own records (schools and subjects) and their editor's rules: the form of a
// collection, the texts an editor starts from, which texts are valid and what a save sends.
// Stateless; any thread.
namespace Korvane::Admin {

struct TenantFormOption {
    std::string value;
    std::string label;
};

struct TenantFormField {
    std::string key;
    std::string label;
    std::string kind;
    bool required = false;
    bool immutable = false;
    // None when the definition gives no "options" or null; an empty list when it gives [].
    std::optional<std::vector<TenantFormOption>> options;

    // Every field but "identityBroker" while the values' "tenantId" is the text "default" (defined
    // beside the tenant editor's other rules).
    bool isShown(const Record& values) const;
};

// One form of "AdminForms": `id` names the collection ("scholen" or "vakken").
struct TenantFormSchema {
    std::string id;
    std::string title;
    std::string schema;
    std::string database;
    bool superOnly = false;
    std::vector<TenantFormField> fields;

    // None unless the value has the shape `decodeAdminForms` accepts.
    static std::optional<TenantFormSchema> decode(const DesktopCore::AnyValue& form);
    bool isSchools() const { return id == "scholen"; }
    // Required texts, whole non-negative numbers, choices among the options; then the form's own rule
    // ("limieten" hard limits, "abonnementen" terms accepted, "tenants" no identity broker for
    // "default"). Defined beside the tenant editor's other rules.
    bool isValid(const Record& values) const;
};

// The namespace of a new school's identifier.
inline constexpr std::string_view schoolIDNamespace = "21fe33fc-85a5-4b1d-8c06-aaf19009b041";
// A new school's identifier: the same on every device for the same register number and tenant.
std::string newSchoolID(std::string_view brinNummer, std::string_view tenantKey);

using EditorValues = std::map<std::string, std::string, std::less<>>;
using EditorDirty = std::set<std::string, std::less<>>;

// The texts an editor opens with: lists joined with ", ", numbers as their own digits (else "0",
// "11" for "fontSize"), texts as they are (else empty, "Helvetica" for "fontFamily").
EditorValues editorStartValues(const TenantFormSchema& form, const AdminManagedRecord& initial);
// A whole decimal number, optional sign, within 64 bits; nothing else around it.
std::optional<std::int64_t> wholeNumber(std::string_view text);
// Something, "@", something, ".", something, none of them blank or "@".
bool isPlausibleEmail(std::string_view text);
// Required, whole numbers and e-mail addresses always; the configuration value rules only for a
// new record or a field the user wrote to.
bool editorFieldValid(const TenantFormField& field, const EditorValues& values, const EditorDirty& dirty, bool newRecord);
// Every field valid, and for a stored record at least one written to.
bool editorCanSave(const TenantFormSchema& form, const EditorValues& values, const EditorDirty& dirty, bool newRecord);
// What a save sends: every field of a new record, only the written ones of a stored record; whole
// numbers (a text that spells none is left out), lists split at commas without empty pieces or
// case-insensitive repeats, other texts trimmed.
Record editorPayload(const TenantFormSchema& form, const EditorValues& values, const EditorDirty& dirty, bool newRecord);
// "FORMS.NEW_SCHOOL" or "ADMIN.VAKKEN.NEW_VAK" for a new record; none for a stored one.
std::optional<std::string> newRecordTitleKey(const TenantFormSchema& form);

// The search over a record: its name (else id), "brinNummer" and "afkorting".
bool organisationRecordMatches(const AdminManagedRecord& record, std::string_view query);
// The caption under a row's title: "brinNummer" of a school, "afkorting" of a subject.
std::string organisationRecordCaption(const AdminManagedRecord& record, bool schools);

// The seat line above the organisation's list: "ADMIN.SEATS_IN_USE" with "used" and "total" ("-"
// without a maximum), then the source's text after " · "; full once the seats taken reach the maximum.
struct SeatUsageLine {
    std::string title;
    bool full = false;
};
using AdminTranslate = std::function<std::string(std::string_view, const TranslationParameters&)>;
SeatUsageLine seatUsageLine(const NativeSeatUsage& usage, const AdminTranslate& translate);

// Schools that may still be added: the maximum less those in use; none without a maximum.
std::optional<std::int64_t> remainingSchoolCapacity(const std::optional<NativeSeatUsage>& usage);
// The business edition's seat check of publishing a person: refused only when the change takes a
// new seat and the usage shows none left (no usage, or no maximum, refuses nothing).
bool corporateSeatsAllow(const std::optional<NativeSeatUsage>& usage, const Record* stored, const Record& updated,
                         std::string_view status, std::string_view staffDomainSuffix);

// The message keys of the seat refusals (the school-data screens reuse them).
inline constexpr std::string_view schoolLimitReachedKey = "ADMIN.SCHOOL_LIMIT_REACHED";
inline constexpr std::string_view corporateSeatsFullKey = "ADMIN.SEATS.NO_SEATS_LEFT";
// The Entree sign-in address of a school: the edition's web-application sign-in address
// (NativeBrand::webAppLoginURL) with "tenant" and "entree" (a non-empty text "entreeId" of the
// record); none without one, or without a web application.
std::optional<std::string> entreeLoginURL(std::string_view webAppLoginURL, std::string_view tenant, const Record& data);

// A save or deletion of a record that was changed (or removed) elsewhere since it was loaded.
inline constexpr std::string_view changedElsewhereKey = "ADMIN.ORGANISATION.CHANGED_ELSEWHERE";

} // namespace Korvane::Admin
