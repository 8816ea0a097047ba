// The coding API's rules over people, keys, key actions, budgets and bulk results.

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// False for no record, no "enabled" field or a value that isn't a boolean. Comparing the optional
// with `true` covers the last case without reading an empty one.
bool recordEnabled(const std::optional<CodingRecord>& record)
{
    if (!record) return false;
    const auto found = record->find("enabled");
    return found != record->end() && found->second.boolValue() == true;
}

// Strips every trailing slash first, so a base ending in "//" and one ending in none give the same
// endpoint, with a single slash at the join.
std::string codingEndpoint(std::string_view functionsBase)
{
    std::string base(functionsBase);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/coderenOpenAiCompatibleApi/v1";
}

// A missing field and one that isn't text both come back as an empty string; use recordTextAt
// where the two must be told from empty text.
std::string codingText(const CodingRecord& record, std::string_view key)
{
    const auto* text = recordTextAt(record, key);
    return text ? *text : std::string();
}

// Accepts both number kinds, since an amount may arrive as either. A double of 12.9 gives 12 and
// -12.9 gives -12; text, even "12", gives nothing.
std::optional<std::int64_t> codingNumber(const CodingRecord& record, std::string_view key)
{
    const auto found = record.find(std::string(key));
    if (found == record.end()) return std::nullopt;
    if (found->second.kind() == AnyValue::Kind::Integer) return found->second.intValue();
    if (found->second.kind() != AnyValue::Kind::Double) return std::nullopt;
    const double value = *found->second.doubleValue();
    // Cut toward zero; a value outside the range is no number at all.
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A user without a key reads as an empty status and zero amounts, so callers needn't test for the
// key first.
std::string AdminCoderenUser::keyStatus() const { return key ? codingText(*key, "status") : std::string(); }
std::int64_t AdminCoderenUser::spentCents() const { return key ? codingNumber(*key, "spentCents").value_or(0) : 0; }
std::int64_t AdminCoderenUser::budgetCents() const { return key ? codingNumber(*key, "budgetCents").value_or(0) : 0; }
// Empty for a revoked key too, although the key itself stays attached to the user.
std::string AdminCoderenUser::activeKeyPrefix() const
{
    if (!key || keyStatus() == "revoked") return {};
    return codingText(*key, "keyPrefix");
}

// Copies all of a person's keys, revoked ones included, in the order of the list; attachKeys keeps
// just one.
std::vector<CodingRecord> keysOfUser(const std::vector<CodingRecord>& keys, const AdminCoderenUser& user)
{
    std::vector<CodingRecord> own;
    for (const auto& key : keys)
        if (const auto* actor = recordTextAt(key, "actorId"); actor && *actor == user.id) own.push_back(key);
    return own;
}

// Only "revoked" counts as inactive: a key with another status, or with none, goes first. Two keys
// on the same side compare equal, which keeps this a valid ordering for a sort.
bool activeKeyFirst(const CodingRecord& a, const CodingRecord& b)
{
    return codingText(a, "status") != "revoked" && codingText(b, "status") == "revoked";
}

// Holds positions rather than copies, so the index is good only as long as `keys` keeps its order
// and contents. Keys without an "actorId" are left out.
CodingKeyIndex indexKeysByActor(const std::vector<CodingRecord>& keys)
{
    CodingKeyIndex index;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (const auto* actor = recordTextAt(keys[i], "actorId")) index[*actor].push_back(i);
    // Stable, so keys of equal standing stay in list order. For positions 0 revoked, 1 active and
    // 2 active the result is 1, 2, 0.
    for (auto& [actor, positions] : index)
        std::ranges::stable_sort(positions, [&](std::size_t i, std::size_t j) { return activeKeyFirst(keys[i], keys[j]); });
    return index;
}

// Each user gets the first key that isn't revoked, or the first revoked one when there is no
// other. A user without keys has any earlier key cleared, so the function can be run again on the
// same users.
void attachKeys(std::vector<AdminCoderenUser>& users, const std::vector<CodingRecord>& keys)
{
    const auto index = indexKeysByActor(keys);
    for (auto& user : users) {
        const auto found = index.find(user.id);
        // The front exists for each entry found, because the index makes an entry only when it
        // adds a position.
        user.key = found == index.end() ? std::nullopt : std::optional<CodingRecord>(keys[found->second.front()]);
    }
}

namespace {

// Both sides of the match go through this, so capitals and surrounding spaces don't keep a person
// from their account.
std::string normalisedEmail(const std::string& email) { return QString::fromStdString(email).trimmed().toLower().toStdString(); }

} // namespace

std::unordered_map<std::string, std::string> accountsByEmail(const std::vector<AdminAccount>& accounts)
{
    std::unordered_map<std::string, std::string> map;
    // The first account with an address wins; try_emplace ignores later ones with the same
    // address.
    for (const auto& account : accounts) map.try_emplace(normalisedEmail(account.email), account.id);
    return map;
}

// Builds the rows in three steps: staff and then pupils, each matched to an account by email, and
// finally their keys. Without a chosen school there are no rows. A person without a matching
// account still gets a row, with `accountID` empty, which keeps key creation out of their menu.
std::vector<AdminCoderenUser> codingDirectory(const CodingDirectoryInput& input, const std::vector<CodingRecord>& keys)
{
    if (input.schoolID.empty()) return {};
    const auto accounts = accountsByEmail(input.accounts);
    // Captures by reference, so it must not outlive this function. The person's id goes to
    // recordName along with the data, beside the record that may hold the name.
    const auto row = [&](const CodingPerson& person, const char* type) {
        AdminCoderenUser user;
        user.id = person.id;
        user.type = type;
        user.name = recordName(person.data, person.id);
        user.email = codingText(person.data, "email");
        if (const auto found = accounts.find(normalisedEmail(user.email)); found != accounts.end()) user.accountID = found->second;
        user.schoolID = input.schoolID;
        user.schoolName = input.schoolName;
        return user;
    };
    std::vector<AdminCoderenUser> users;
    users.reserve(input.staff.size() + input.pupils.size());
    for (const auto& person : input.staff) users.push_back(row(person, "medewerker"));
    for (const auto& person : input.pupils) {
        auto user = row(person, "leerling");
        if (const auto group = person.data.find("stamgroep"); group != person.data.end())
            if (const auto* reference = group->second.referenceValue()) {
                // The group's id is the last part of the reference's path: "a/b/3b" gives "3b",
                // and a path without a slash is taken whole.
                const auto slash = reference->path.rfind('/');
                user.groupID = reference->path.substr(slash == std::string::npos ? 0 : slash + 1);
                const auto named = std::ranges::find(input.groups, *user.groupID, &AdminGroup::id);
                // A group that isn't in the list leaves the id set and the name empty;
                // actorPayload then sends an empty name with that id.
                if (named != input.groups.end()) user.groupName = named->name;
            }
        users.push_back(std::move(user));
    }
    attachKeys(users, keys);
    return users;
}

// Describes one person for a key that is still to be made. Email and group fields are left out
// when unknown, whereas a missing account is sent as empty text.
CodingRecord actorPayload(std::string_view tenant, const AdminCoderenUser& user, const CodingRecord& change)
{
    CodingRecord actor{{"tenantId", AnyValue(std::string(tenant))},
                       {"accountId", AnyValue(user.accountID.value_or(std::string()))},
                       {"actorType", AnyValue(user.type)},
                       {"actorId", AnyValue(user.id)},
                       {"actorName", AnyValue(user.name)},
                       {"schoolId", AnyValue(user.schoolID)},
                       {"schoolName", AnyValue(user.schoolName)},
                       {"env", AnyValue("production")}};
    if (!user.email.empty()) actor.insert_or_assign("actorEmail", AnyValue(user.email));
    if (user.groupID) {
        actor.insert_or_assign("groepId", AnyValue(*user.groupID));
        actor.insert_or_assign("groepName", AnyValue(user.groupName.value_or(std::string())));
    }
    // Added last, so a field in `change` replaces one of the same name set above.
    for (const auto& [key, value] : change) actor.insert_or_assign(key, value);
    return actor;
}

// Picks the backend function by number and state: one user with a live key has its budget updated,
// one without gets a new key, and any other number goes out as a single bulk call. Three users
// thus make one call with three entries under "keys".
CodingKeyCall planKeyCall(std::string_view tenant, const std::vector<AdminCoderenUser>& users, const CodingRecord& change)
{
    if (users.size() == 1 && users.front().hasLiveKey()) {
        auto payload = change;
        payload.insert_or_assign("tenantId", AnyValue(std::string(tenant)));
        // Reading the key here relies on hasLiveKey being true only for a user who has one.
        payload.insert_or_assign("sleutelId", AnyValue(codingText(*users.front().key, "id")));
        return {"updateCoderenApiKeyBudget", std::move(payload)};
    }
    // A single user whose key isn't live gets a new key; the old one is not changed by this call.
    if (users.size() == 1) return {"createCoderenApiKey", actorPayload(tenant, users.front(), change)};
    AnyValue::Array keys;
    keys.reserve(users.size());
    for (const auto& user : users) keys.emplace_back(actorPayload(tenant, user, change));
    return {"bulkCreateCoderenApiKeys", CodingRecord{{"keys", AnyValue(std::move(keys))}}};
}

std::optional<std::int64_t> dollarsToCents(double dollars)
{
    // Rounding is needed because a product can fall just below the whole number: 19.99 * 100 is
    // about 1998.9999999999998, which a plain cast would cut to 1998 instead of 1999.
    const double cents = std::round(dollars * 100.0); // std::round takes halves away from zero
    // Checked before the cast, since converting a double outside the integer's range is undefined
    // behaviour. The bound lies just under the largest 64-bit value, about 9.22e18.
    if (!std::isfinite(cents) || std::abs(cents) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

// Fills the sheet's fields from a key, or with defaults when there is none. The dates are always
// set, to now and seven days later, so that switching the window on starts from a usable period.
BudgetDraft budgetDraft(const std::optional<CodingRecord>& key, AdminDate now)
{
    BudgetDraft draft;
    draft.validFrom = now;
    draft.validUntil = now + std::chrono::seconds(604800);
    if (!key) return draft;
    // The draft works in dollars and the record in cents: 1250 becomes 12.50, and a key without a
    // budget shows 5.00.
    draft.budget = static_cast<double>(codingNumber(*key, "budgetCents").value_or(500)) / 100.0;
    const auto renew = key->find("autoRenew");
    draft.autoRenew = renew != key->end() && renew->second.boolValue() == true;
    draft.renewAmount = static_cast<double>(codingNumber(*key, "autoRenewAmountCents").value_or(500)) / 100.0;
    draft.renewLimit = static_cast<double>(codingNumber(*key, "autoRenewLimitCents").value_or(0)) / 100.0;
    const auto date = [&](const char* name) {
        const auto found = key->find(name);
        return found == key->end() ? std::nullopt : adminDate(&found->second);
    };
    const auto from = date("validFrom");
    // The end is looked up only when there is a start, and the window is switched on only with
    // both; a key with one date keeps the default period and no window.
    const auto until = from ? date("validUntil") : std::nullopt;
    if (from && until) {
        draft.window = true;
        draft.validFrom = *from;
        draft.validUntil = *until;
    }
    return draft;
}

// The gate before budgetChange, which builds nothing when this says no. Renewal amounts are
// checked only while renewal is on, and dates only while the window is on; an end equal to the
// start is refused.
bool budgetSaveAllowed(const BudgetDraft& draft)
{
    const auto budget = dollarsToCents(draft.budget);
    // The cents are tested as well as the dollars: 0.004 is above zero but rounds to 0 cents, and
    // is refused.
    if (!std::isfinite(draft.budget) || draft.budget <= 0 || !budget || *budget <= 0) return false;
    if (draft.autoRenew && (!dollarsToCents(draft.renewAmount) || !dollarsToCents(draft.renewLimit))) return false;
    return !draft.window || draft.validUntil > draft.validFrom;
}

// Floor drops the fraction of a second and also goes to the earlier second for moments before
// 1970, where a cast would go to the later one. The text is in UTC, so it doesn't depend on the
// computer's time zone.
std::string codingTimestamp(AdminDate moment)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// Builds the fields that planKeyCall puts into an update or into each new key's payload.
std::optional<CodingRecord> budgetChange(const BudgetDraft& draft)
{
    if (!budgetSaveAllowed(draft)) return std::nullopt;
    // The dereferences here and below rely on budgetSaveAllowed having found each amount
    // convertible.
    CodingRecord change{{"budgetCents", AnyValue(*dollarsToCents(draft.budget))}, {"autoRenew", AnyValue(draft.autoRenew)}};
    if (draft.autoRenew) {
        change.insert_or_assign("autoRenewAmountCents", AnyValue(*dollarsToCents(draft.renewAmount)));
        change.insert_or_assign("autoRenewLimitCents", AnyValue(*dollarsToCents(draft.renewLimit)));
    }
    // Both date fields are in the record even without a window, then holding an empty value
    // instead of a timestamp.
    change.insert_or_assign("validFrom", draft.window ? AnyValue(codingTimestamp(draft.validFrom)) : AnyValue());
    change.insert_or_assign("validUntil", draft.window ? AnyValue(codingTimestamp(draft.validUntil)) : AnyValue());
    return change;
}

// Tested from the highest level down, so 85 gives the 80 text and 100 gives the 100 text. No key,
// no level or a level below 50 gives the OK text.
std::string budgetAlertKey(const AdminCoderenUser& user)
{
    const auto level = user.key ? codingNumber(*user.key, "budgetAlertLevel") : std::nullopt;
    if (level && *level >= 100) return "ADMIN.CODEREN.BUDGET_ALERT_100";
    if (level && *level >= 80) return "ADMIN.CODEREN.BUDGET_ALERT_80";
    if (level && *level >= 50) return "ADMIN.CODEREN.BUDGET_ALERT_50";
    return "ADMIN.CODEREN.BUDGET_OK";
}

// A result with a missing or unfamiliar status counts as an error, so the three counts always add
// up to the number of results.
BulkCounts bulkCounts(const std::vector<CodingRecord>& results)
{
    BulkCounts counts;
    for (const auto& result : results) {
        const auto* status = recordTextAt(result, "status");
        if (status && *status == "created")
            ++counts.created;
        else if (status && *status == "skipped")
            ++counts.skipped;
        else
            ++counts.errors;
    }
    return counts;
}

// Decides which key actions make sense for the chosen ids and whom each is for. With three people
// chosen, one without an account, one without a key and one with a live key, it offers create for
// the second and revoke for the third, both with the singular label, and no budget edit because
// more than one was chosen.
std::vector<CodingKeyMenuItem> codingKeyMenu(const std::vector<AdminCoderenUser>& users, const std::set<std::string>& ids)
{
    // Walking the users rather than the ids keeps their order and drops ids that match nobody.
    std::vector<AdminCoderenUser> chosen;
    for (const auto& user : users)
        if (ids.contains(user.id)) chosen.push_back(user);
    std::vector<AdminCoderenUser> creatable;
    std::vector<AdminCoderenUser> revocable;
    for (const auto& user : chosen) {
        // The two lists never overlap, as one needs a live key and the other its absence. Someone
        // with neither account nor live key is in neither list.
        if (user.accountID && !user.hasLiveKey()) creatable.push_back(user);
        if (user.hasLiveKey()) revocable.push_back(user);
    }
    std::vector<CodingKeyMenuItem> items;
    if (!creatable.empty())
        items.push_back({CodingKeyMenuItem::Action::create,
                         creatable.size() == 1 ? "ADMIN.CODEREN.CREATE_KEY" : "ADMIN.CODEREN.BULK_CREATE_KEYS", creatable});
    if (chosen.size() == 1 && chosen.front().hasLiveKey())
        items.push_back({CodingKeyMenuItem::Action::editBudget, "ADMIN.CODEREN.EDIT_BUDGET", chosen});
    if (!revocable.empty())
        items.push_back({CodingKeyMenuItem::Action::revoke,
                         revocable.size() == 1 ? "ADMIN.CODEREN.REVOKE_KEY" : "ADMIN.CODEREN.BULK_REVOKE_KEYS", revocable});
    return items;
}

// Unlike the create item of the menu, this keeps users who already have a live key; an account is
// the only condition.
std::vector<AdminCoderenUser> codingBudgetUsers(const std::vector<AdminCoderenUser>& users, const std::set<std::string>& ids)
{
    std::vector<AdminCoderenUser> chosen;
    for (const auto& user : users)
        if (ids.contains(user.id) && user.accountID) chosen.push_back(user);
    return chosen;
}

// "created" gives the key ending in CREATED, and a result without a status reads as an error. The
// status goes into the key unchecked, so a new status needs a text of its own.
std::string bulkStatusKey(const CodingRecord& result)
{
    const auto* status = recordTextAt(result, "status");
    return "ADMIN.CODEREN.BULK_STATUS_" + QString::fromStdString(status ? *status : std::string("error")).toUpper().toStdString();
}

// One line per result, with name, email and key separated by tabs and no line break at the end. A
// missing field stays empty between its tabs, so the columns keep their places when pasted into a
// sheet.
std::string bulkResultLines(const std::vector<CodingRecord>& results)
{
    std::string lines;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += codingText(results[i], "actorName") + '\t' + codingText(results[i], "actorEmail") + '\t' +
                 codingText(results[i], "apiKey");
    }
    return lines;
}

// Any edition other than school gets the wording about locations.
CodingAccessTexts codingAccessTexts(DesktopBrand edition)
{
    if (edition == DesktopBrand::school)
        return {"ADMIN.CODEREN.SCHOOLS_TITLE", "ADMIN.CODEREN.NO_SCHOOLS", "ADMIN.CODEREN.SCHOOL_ACCESS_SUBTITLE_SCHOOL"};
    return {"ADMIN.CODEREN.LOCATIONS_TITLE", "ADMIN.CODEREN.NO_LOCATIONS", "ADMIN.CODEREN.SCHOOL_ACCESS_SUBTITLE_ORGANIZATION"};
}

std::vector<CodingBenefit> codingBenefits(DesktopBrand edition)
{
    const std::string prefix = "ADMIN.CODEREN.";
    const std::string management = edition == DesktopBrand::school ? "_SCHOOL" : "_ORGANIZATION";
    std::vector<CodingBenefit> benefits;
    // The first pair spells out its type because a loop over a braced list needs it to deduce the
    // others. Only the management benefit has a text per edition; the others use the same text in
    // both.
    for (const auto& [suffix, symbol] : {std::pair<std::string, const char*>{"BENEFIT_COSTS", "eurosign.circle"},
                                         {"BENEFIT_CHATS", "bubble.left.and.bubble.right"},
                                         {"BENEFIT_MANAGEMENT", "key"}})
        benefits.push_back({symbol, prefix + suffix + "_TITLE", prefix + suffix + (suffix == "BENEFIT_MANAGEMENT" ? management : "")});
    return benefits;
}

// The order here is the order of the segments. The values are the ones AdminCoderenView::tab
// reports, so renaming one means changing the code that compares them.
std::vector<CodingSegment> codingSegments(DesktopBrand edition, bool manages)
{
    std::vector<CodingSegment> segments{{"medewerker", "ADMIN.CODEREN.EMPLOYEES"}};
    if (edition == DesktopBrand::school) segments.push_back({"leerling", "ADMIN.CODEREN.STUDENTS"});
    if (manages) segments.push_back({"beheer", "ADMIN.CODEREN.MANAGEMENT"});
    segments.push_back({"rapportage", "ADMIN.CODEREN.REPORTS"});
    return segments;
}

// The missing account is tested first, so someone without one shows as such even when a live key
// is attached.
CodingKeyCell codingKeyCell(const AdminCoderenUser& user)
{
    if (!user.accountID) return CodingKeyCell::noAccount;
    return user.hasLiveKey() ? CodingKeyCell::live : CodingKeyCell::noKey;
}

bool codingAutoRenew(const AdminCoderenUser& user)
{
    if (!user.key) return false;
    const auto found = user.key->find("autoRenew");
    return found != user.key->end() && found->second.boolValue() == true;
}



// Whole-number arithmetic avoids rounding at the 80 percent line. With a budget of 1000, spending
// 799 compares 3995 with 4000 and stays accent, 800 turns orange and 1000 turns red. A budget of 0
// is red even with nothing spent.
BudgetTint budgetTint(std::int64_t spentCents, std::int64_t budgetCents)
{
    if (spentCents >= budgetCents) return BudgetTint::red;
    if (spentCents * 5 >= budgetCents * 4) return BudgetTint::orange;
    return BudgetTint::accent;
}

// Lists the catalogue's models together with the allowed ids it doesn't hold, so a model that has
// left the catalogue can still be seen and unticked.
std::vector<CodingModelRow> codingModelRows(const std::vector<DesktopModel>& catalogue, const std::set<std::string>& allowed)
{
    // The set removes duplicates and sorts by identifier, so the rows don't follow the catalogue's
    // order.
    std::set<std::string> identifiers(allowed);
    for (const auto& model : catalogue) identifiers.insert(model.identifier);
    std::vector<CodingModelRow> rows;
    for (const auto& identifier : identifiers) {
        // Starts with the identifier as its own label, which stays when the catalogue has no such
        // model.
        CodingModelRow row{identifier, identifier, std::nullopt};
        const auto model = std::ranges::find(catalogue, identifier, &DesktopModel::identifier);
        if (model != catalogue.end()) {
            row.label = model->label;
            // Each level may be absent, so every lookup tests the one before it; a gap anywhere
            // ends in a row without a price.
            const auto* pricing = model->raw["profile"] ? (*model->raw["profile"])["tokenPricing"] : nullptr;
            const auto* input = pricing ? (*pricing)["inputUsdPerMillion"] : nullptr;
            const auto* output = pricing ? (*pricing)["outputUsdPerMillion"] : nullptr;
            const auto number = [](const DesktopCore::JSONValue* value) {
                return value && value->kind() == DesktopCore::JSONValue::Kind::Number ? value->doubleValue() : std::nullopt;
            };
            // A price is shown only when both input and output are numbers. 2.5 and 10 become
            // "$2.50" and "$10.00".
            if (const auto in = number(input), out = number(output); in && out) {
                const auto dollars = [](double value) { return "$" + QString::number(value, 'f', 2).toStdString(); };
                row.price = std::pair{dollars(*in), dollars(*out)};
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The name falls back from "actorName" to "naam" and stays empty when neither is text.
ReportActor reportActorLabel(const CodingRecord& entry)
{
    ReportActor actor;
    const auto* name = recordTextAt(entry, "actorName");
    if (!name) name = recordTextAt(entry, "naam");
    if (name) actor.name = *name;
    for (const char* key : {"schoolName", "groepName"})
        if (const auto* value = recordTextAt(entry, key)) actor.detail += (actor.detail.empty() ? "" : " \u00B7 ") + *value;
    return actor;
}

} // namespace Korvane::Admin
