// The coding API's records and rules.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Workspace/DesktopModel.h"
#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The coding API's records and rules: the people who may hold a key, their key state, the payload a key
// action sends, the budget sheet's amounts and the bulk results. Pure; any thread.
namespace Korvane::Admin {

using CodingRecord = DesktopCore::AnyValue::Map;

// A record counts as switched on only when its "enabled" is the Boolean true.
bool recordEnabled(const std::optional<CodingRecord>& record);
// The organisation's endpoint for coding tools: the functions' base address without a final "/".
std::string codingEndpoint(std::string_view functionsBase);

// A text or a whole number of a record; another kind of value counts as missing.
std::string codingText(const CodingRecord& record, std::string_view key);
std::optional<std::int64_t> codingNumber(const CodingRecord& record, std::string_view key);

// One person who may hold a key: a staff or pupil record of the chosen school with the key the
// backend returned for it.
struct AdminCoderenUser {
    std::string id;
    std::string type; // "medewerker" or "leerling"
    std::string name;
    std::string email;
    std::optional<std::string> accountID;
    std::string schoolID;
    std::string schoolName;
    std::optional<std::string> groupID;
    std::optional<std::string> groupName;
    std::optional<CodingRecord> key;

    std::string keyStatus() const;
    std::int64_t spentCents() const;
    std::int64_t budgetCents() const;
    // Empty for a revoked key: its prefix no longer opens anything.
    std::string activeKeyPrefix() const;
    std::string groupSortKey() const { return groupName.value_or(std::string()); }
    // A key that is not exactly "revoked" is live, whatever else its status says.
    bool hasLiveKey() const { return key && keyStatus() != "revoked"; }

    // Rows are the same when their id and what the table shows of the key are.
    friend bool operator==(const AdminCoderenUser& a, const AdminCoderenUser& b)
    {
        return a.id == b.id && a.keyStatus() == b.keyStatus() && a.spentCents() == b.spentCents();
    }
};

// The key records whose "actorId" is the user's id, in list order.
std::vector<CodingRecord> keysOfUser(const std::vector<CodingRecord>& keys, const AdminCoderenUser& user);

// Live keys (any status but "revoked", none included) before revoked ones; a strict weak order for a
// stable sort, so keys of one kind keep their order.
bool activeKeyFirst(const CodingRecord& a, const CodingRecord& b);
// The key positions per "actorId", live keys before revoked ones, each kind in list order.
using CodingKeyIndex = std::unordered_map<std::string, std::vector<std::size_t>>;
CodingKeyIndex indexKeysByActor(const std::vector<CodingRecord>& keys);
// Gives each user its first key by that order (a live one when there is one), or none.
void attachKeys(std::vector<AdminCoderenUser>& users, const std::vector<CodingRecord>& keys);

// E-mail address (trimmed, lower case) to account id; the first account of an address wins.
std::unordered_map<std::string, std::string> accountsByEmail(const std::vector<AdminAccount>& accounts);

struct CodingPerson {
    std::string id;
    CodingRecord data;
};
struct CodingDirectoryInput {
    std::string schoolID;
    std::string schoolName;
    std::vector<AdminAccount> accounts;
    std::vector<CodingPerson> staff;
    // Only in the school edition; empty elsewhere.
    std::vector<CodingPerson> pupils;
    std::vector<AdminGroup> groups;
};
// Staff rows, then pupil rows, each in record order, keys attached.
std::vector<AdminCoderenUser> codingDirectory(const CodingDirectoryInput& input, const std::vector<CodingRecord>& keys);

// The person as the key calls describe it, then the change record merged over it.
CodingRecord actorPayload(std::string_view tenant, const AdminCoderenUser& user, const CodingRecord& change);

// The one call a key action makes: one user with a live key changes its budget, one user otherwise
// gets a key, several users go in one bulk call.
struct CodingKeyCall {
    std::string function;
    CodingRecord payload;
};
CodingKeyCall planKeyCall(std::string_view tenant, const std::vector<AdminCoderenUser>& users, const CodingRecord& change);

// Dollars to cents, halves away from zero; none when the cents are not finite or do not fit.
std::optional<std::int64_t> dollarsToCents(double dollars);

// The budget sheet's values, in dollars.
struct BudgetDraft {
    double budget = 5.0;
    bool autoRenew = false;
    double renewAmount = 5.0;
    double renewLimit = 0.0;
    bool window = false;
    AdminDate validFrom{};
    AdminDate validUntil{};
};
// The start values at `now`, then those of the key record when there is one (the window only when
// both of its dates read).
BudgetDraft budgetDraft(const std::optional<CodingRecord>& key, AdminDate now);
// A budget above 0.00 that converts, and an open window that ends after it starts.
bool budgetSaveAllowed(const BudgetDraft& draft);
// What Save hands back: cents, the renewal only while it is on, the dates (RFC 3339, UTC, whole
// seconds) or null. None while Save is not allowed.
std::optional<CodingRecord> budgetChange(const BudgetDraft& draft);
// RFC 3339 in UTC with whole seconds and "Z".
std::string codingTimestamp(AdminDate moment);

// The alert text's key for the level the backend set on the user's key.
std::string budgetAlertKey(const AdminCoderenUser& user);

// The keys menu for a set of user ids (taken in the order of `users`, unknown ids ignored): create for
// those with an account and no live key, edit budget for one chosen user with a live key, revoke for
// those with a live key; an item without users is left out.
struct CodingKeyMenuItem {
    enum class Action { create, editBudget, revoke };
    Action action;
    std::string labelKey;
    std::vector<AdminCoderenUser> users;
};
std::vector<CodingKeyMenuItem> codingKeyMenu(const std::vector<AdminCoderenUser>& users, const std::set<std::string>& ids);
// A double-click's users: the chosen ones with an account, live key or not.
std::vector<AdminCoderenUser> codingBudgetUsers(const std::vector<AdminCoderenUser>& users, const std::set<std::string>& ids);

// A bulk action's outcome: "created" and "skipped" exactly, everything else an error.
struct BulkCounts {
    std::int64_t created = 0;
    std::int64_t skipped = 0;
    std::int64_t errors = 0;
};
BulkCounts bulkCounts(const std::vector<CodingRecord>& results);
// "ADMIN.CODEREN.BULK_STATUS_" and the status (else "error") in upper case.
std::string bulkStatusKey(const CodingRecord& result);
// Name, address and key per result, tab-separated, joined by line feeds, none after the last.
std::string bulkResultLines(const std::vector<CodingRecord>& results);

// The school access section's keys: the school edition speaks of schools, the others of locations
// and the organisation.
struct CodingAccessTexts {
    const char* title;
    const char* empty;
    const char* footer;
};
CodingAccessTexts codingAccessTexts(DesktopBrand edition);

// One line of the panel shown while the service is off: a symbol, a title and what it brings.
struct CodingBenefit {
    const char* symbol;
    std::string titleKey;
    std::string descriptionKey;
};
// Costs, chats and key management, in that order; the school edition manages keys per school, the
// others per organisation.
std::vector<CodingBenefit> codingBenefits(DesktopBrand edition);

// The screen's segments under their conditions: staff always, pupils in the school edition, the
// management segment for board administrators, the report always.
struct CodingSegment {
    const char* value;
    const char* titleKey;
};
std::vector<CodingSegment> codingSegments(DesktopBrand edition, bool manages);

// What the key column shows: no account wins over any key record.
enum class CodingKeyCell { noAccount, live, noKey };
CodingKeyCell codingKeyCell(const AdminCoderenUser& user);
// The key record's "autoRenew" as a Boolean; anything else counts as off.
bool codingAutoRenew(const AdminCoderenUser& user);

// The budget bar's colour: spent at or above the budget, then from 80 % of it.
enum class BudgetTint { accent, orange, red };
BudgetTint budgetTint(std::int64_t spentCents, std::int64_t budgetCents);

// One toggle of the model access section: the catalogue's label (else the identifier) and its prices
// per million tokens as "$2.50" when the catalogue gives both as numbers.
struct CodingModelRow {
    std::string identifier;
    std::string label;
    std::optional<std::pair<std::string, std::string>> price;
};
// The catalogue's identifiers and the allowed ones, each once, by plain character order.
std::vector<CodingModelRow> codingModelRows(const std::vector<DesktopModel>& catalogue, const std::set<std::string>& allowed);

// A report row's two lines: "actorName", else "naam"; then school and group, those present, joined by " · ".
struct ReportActor {
    std::string name;
    std::string detail;
};
ReportActor reportActorLabel(const CodingRecord& entry);

} // namespace Korvane::Admin
