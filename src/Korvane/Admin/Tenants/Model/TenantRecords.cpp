// The tenant documents and the tenant editor's rules: forms, working values, checks and what a save sends.

#include "Korvane/Admin/Tenants/Model/TenantRecords.h"

#include "Korvane/Admin/People/GroupRows.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/NaturalText.h"
#include "DesktopCore/ResourceFolder.h"

#include <QString>

#include <algorithm>
#include <regex>
#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Null when the key is absent. The pointer looks into `data`, so it must not outlive that record
// or the removal of the entry.
const AnyValue* memberOf(const Record& data, std::string_view key)
{
    const auto found = data.find(key);
    return found == data.end() ? nullptr : &found->second;
}

// Null both for a missing key and for a value that is not text, so callers cannot tell the two
// apart.
const std::string* textOf(const Record& data, std::string_view key)
{
    const auto* value = memberOf(data, key);
    return value ? value->stringValue() : nullptr;
}

// Unicode's white space and line breaks too: a value of no-break spaces is empty.
std::string_view trimmedText(std::string_view text)
{
    return DesktopCore::trimmedWhiteSpace(text);
}

// A missing key or a value of another kind counts as false. The kind is checked before the bool is
// dereferenced.
bool isTrue(const Record& values, std::string_view key)
{
    const auto* value = memberOf(values, key);
    return value && value->kind() == AnyValue::Kind::Bool && *value->boolValue();
}

// Checks the shape of one raw form before it is decoded: the texts and flags have to be present
// with the right kind, and `fields` has to be a list, though it may be empty.
bool formShapeValid(const AnyValue& form)
{
    const auto isText = [](const AnyValue* value) { return value && value->stringValue(); };
    const auto isFlag = [](const AnyValue* value) { return value && value->kind() == AnyValue::Kind::Bool; };
    if (!form.mapValue() || !isText(form["id"]) || !isText(form["title"]) || !isText(form["schema"]) ||
        !isText(form["database"]) || !isFlag(form["superOnly"]) || !form["fields"] || !form["fields"]->arrayValue())
        return false;
    for (const auto& field : *form["fields"]->arrayValue()) {
        if (!field.mapValue() || !isText(field["key"]) || !isText(field["label"]) || !isText(field["kind"]) ||
            !isFlag(field["required"]) || !isFlag(field["immutable"]))
            return false;
        // `options` may be missing or null, for a field that offers no choices. Once present it
        // has to be a list of entries that carry both a text value and a text label.
        if (const auto* options = field["options"]; options && !options->isNull()) {
            if (!options->arrayValue()) return false;
            for (const auto& option : *options->arrayValue())
                if (!option.mapValue() || !isText(option["value"]) || !isText(option["label"])) return false;
        }
    }
    return true;
}

// Reads a list strictly: one entry that is not text empties the whole result instead of being
// skipped. For example, ["a", 3] gives an empty list, not ["a"], and so does a value that is no
// list.
std::vector<std::string> textList(const AnyValue* value)
{
    std::vector<std::string> result;
    if (!value || !value->arrayValue()) return result;
    for (const auto& entry : *value->arrayValue()) {
        if (!entry.stringValue()) return {};
        result.push_back(*entry.stringValue());
    }
    return result;
}

AnyValue::Array textArray(const std::vector<std::string>& texts)
{
    AnyValue::Array result;
    for (const auto& text : texts) result.emplace_back(text);
    return result;
}

// A copy of the module's settings, empty when there are none or the stored value is no map.
// Changes to it reach the state through `storeModuleSettings`.
Record moduleSettings(const TenantEditorState& state, std::string_view module)
{
    const auto* settings = memberOf(state.courseConfigs, module);
    return settings && settings->mapValue() ? *settings->mapValue() : Record{};
}

// Starts from the stored settings so that keys other than `enabled` and `schoolIds` survive the
// change. It marks the whole config map as changed, because `tenantPayload` sends that map as one
// value.
void storeModuleSettings(TenantEditorState& state, std::string_view module, bool enabled, const std::vector<std::string>& ids)
{
    auto settings = moduleSettings(state, module);
    settings["enabled"] = enabled;
    settings["schoolIds"] = textArray(ids);
    state.courseConfigs[std::string(module)] = AnyValue(std::move(settings));
    state.dirty.insert("eLearningModuleConfigs");
}

} // namespace

// Falls back to the tenant's name when `titel` is missing or not text. An empty `titel` is still
// text and is returned as it is.
std::string NativeTenantRecord::title() const
{
    if (const auto* title = textOf(data, "titel")) return *title;
    if (const auto* name = textOf(data, "tenant")) return *name;
    return {};
}

std::vector<TenantFormSchema> decodeTenantForms(std::string_view json)
{
    const auto parsed = DesktopCore::JSONValue::parse(std::string(json));
    if (!parsed) return {};
    const auto forms = parsed->anyValue();
    if (!forms.arrayValue()) return {};
    std::vector<TenantFormSchema> result;
    for (const auto& form : *forms.arrayValue()) {
        // One malformed form or field fails the whole list.
        if (!formShapeValid(form)) return {};
        auto schema = TenantFormSchema::decode(form);
        if (!schema) return {};
        result.push_back(std::move(*schema));
    }
    return result;
}

// Read once, on the first call, and kept until the program ends. A failed read is kept too, as an
// empty list, so a later call does not try the file again.
const std::vector<TenantFormSchema>& tenantForms()
{
    static const auto forms = [] {
        const auto text = DesktopCore::ResourceFolder::readText("TenantForms.json");
        return text ? decodeTenantForms(*text) : std::vector<TenantFormSchema>{};
    }();
    return forms;
}

// Null for an unknown id. The pointer refers to an element of `forms` and dies with that vector or
// when it reallocates.
const TenantFormSchema* tenantForm(const std::vector<TenantFormSchema>& forms, std::string_view id)
{
    const auto found = std::ranges::find(forms, id, &TenantFormSchema::id);
    return found == forms.end() ? nullptr : &*found;
}

// The same name gives the same ID on each call, so the ID of a new tenant can be worked out again
// from its name alone.
std::string newTenantDocumentID(std::string_view tenantName)
{
    return DesktopCore::sha256Hex("native-tenant:" + std::string(tenantName));
}

// Empty for a missing key and for a value that is not text. This is why the working values hold
// numbers as text: a real number here would read as empty.
std::string tenantValueText(const Record& values, std::string_view key)
{
    const auto* text = textOf(values, key);
    return text ? *text : std::string();
}

// Judges the working values as the editor holds them. The checks per field come first, then the
// rules that belong to one form by its id.
bool TenantFormSchema::isValid(const Record& values) const
{
    for (const auto& field : fields) {
        const auto text = tenantValueText(values, field.key);
        // A boolean or provider has no text, so it would fail this test even when switched on;
        // both are exempt from `required`.
        if (field.required && field.kind != "boolean" && field.kind != "provider" && trimmedText(text).empty()) return false;
        // An empty optional number passes, while "-3" or text that is not a whole number does not.
        if (field.kind == "number" && !text.empty()) {
            const auto number = wholeNumber(text);
            if (!number || *number < 0) return false;
        }
        // A choice field without options refuses any text that is not empty, since nothing can
        // match it.
        if (field.kind == "choice" && !text.empty() &&
            (!field.options ||
             std::ranges::find(*field.options, text, &TenantFormOption::value) == field.options->end()))
            return false;
    }
    // Both hard limits become mandatory once the switch is on, even if the form marks them as
    // optional. With the switch off, the checks per field above are enough.
    if (id == "limieten" && isTrue(values, "heeftHardeLimiet"))
        return wholeNumber(tenantValueText(values, "aantalBeeldenHard")).has_value() &&
               wholeNumber(tenantValueText(values, "aantalChatberichtenHard")).has_value();
    if (id == "abonnementen") return isTrue(values, "acceptatieAlgemeneVoorwaarden");
    // The tenant with ID "default" may not have the identity broker on; `isShown` hides the switch
    // for the same ID.
    if (id == "tenants")
        return !(isTrue(values, "identityBroker") && textOf(values, "tenantId") && *textOf(values, "tenantId") == "default");
    return true;
}

// Extra rules for a tenant that is being created, on top of `isValid`. All three values have to be
// present as text, and "default" is refused both as name and as ID.
bool isNewTenantValid(const Record& values)
{
    const auto* name = textOf(values, "tenant");
    const auto* tenantID = textOf(values, "tenantId");
    const auto* title = textOf(values, "titel");
    if (!name || !tenantID || !title || trimmedText(*title).empty()) return false;
    // One letter, 2 to 61 middle characters and a letter or digit at the end, so 4 to 63
    // characters in total: "abc" is too short, "abcd" fits, and "abc-" fails on its last
    // character. Capitals are refused here but allowed in the ID.
    static const std::regex namePattern("^[a-z][a-z0-9-]{2,61}[a-z0-9]$");
    static const std::regex idPattern("^[A-Za-z0-9-]{1,128}$");
    return std::regex_match(*name, namePattern) && *name != "default" && std::regex_match(*tenantID, idPattern) &&
           *tenantID != "default";
}

bool TenantFormField::isShown(const Record& values) const
{
    const auto* tenantID = textOf(values, "tenantId");
    return !(key == "identityBroker" && tenantID && *tenantID == "default");
}

// Compares the stored document with the record the user acted on, and allows the switch when both
// still describe the same tenant in the same state. Any missing or differing part refuses it.
bool tenantStatusChangeAllowed(const Record& stored, std::string_view id, const Record& acted)
{
    const auto* actedName = textOf(acted, "tenant");
    if (id.empty() || !actedName || actedName->empty()) return false;
    const auto* storedName = textOf(stored, "tenant");
    if (!storedName || *storedName != *actedName) return false;
    const auto* storedID = textOf(stored, "tenantId");
    const auto* actedID = textOf(acted, "tenantId");
    // The IDs have to be missing on both sides or equal on both. The first test also guarantees
    // that `actedID` is not null when it is dereferenced.
    if ((storedID == nullptr) != (actedID == nullptr) || (storedID && *storedID != *actedID)) return false;
    const auto* meta = memberOf(stored, "_fl_meta_");
    if (!meta || !meta->mapValue()) return false;
    const auto& fields = *meta->mapValue();
    const auto* locale = textOf(fields, "locale");
    const auto* env = textOf(fields, "env");
    const auto* schema = textOf(fields, "schema");
    const auto* status = textOf(fields, "status");
    // The locale in the metadata is compared with the tenant's name, not with a language code.
    if (!locale || *locale != *actedName || !env || *env != "production" || !schema || *schema != "tenant") return false;
    if (!status || (*status != "publish" && *status != "review")) return false;
    // The stored status has to match what the user saw. If the record was shown as published but
    // the document is now in "review", the answer is false and the switch does not run on an
    // outdated view.
    return *status == (isPublishedRecord(acted) ? "publish" : "review");
}

// Gives an ID for exactly one well-formed reference into "klanten". An empty list, two references,
// another collection or an ID with a slash all give none.
std::optional<std::string> tenantCustomerIDs(const Record& data)
{
    const auto* list = memberOf(data, "klant");
    if (!list || !list->arrayValue() || list->arrayValue()->size() != 1) return std::nullopt;
    const auto& reference = list->arrayValue()->front();
    if (!reference.mapValue()) return std::nullopt;
    const auto* collection = textOf(*reference.mapValue(), "collection");
    const auto* docID = textOf(*reference.mapValue(), "docId");
    if (!collection || *collection != "klanten" || !docID || docID->empty() || docID->contains('/')) return std::nullopt;
    return *docID;
}

// Removes the references to the subscription first and then appends a fresh one if asked, so
// including it twice leaves one entry. With references a and b, including a gives b, a. References
// without a readable ID are kept untouched.
AnyValue::Array updatedSubscriptionReferences(const AnyValue::Array& references, std::string_view subscription, bool include)
{
    AnyValue::Array result;
    for (const auto& reference : references) {
        const std::string* id = nullptr;
        if (const auto* map = reference.mapValue()) {
            // `docId` takes precedence; `id` is looked at when `docId` is missing or not text.
            id = textOf(*map, "docId");
            if (!id) id = textOf(*map, "id");
        }
        if (!id || *id != subscription) result.push_back(reference);
    }
    if (include) result.push_back(AnyValue::map({{"docId", std::string(subscription)}, {"collection", "abonnementen"}}));
    return result;
}

// Turns a stored document into the values the form edits, with one entry per field key. Missing or
// mistyped data falls back to a default for the field's kind, so the other functions can read the
// result without the document.
Record tenantStartValues(const TenantFormSchema& form, const Record& data, bool creating)
{
    Record values;
    const auto methods = textList(memberOf(data, "inlogMethodes"));
    for (const auto& field : form.fields) {
        const auto* stored = memberOf(data, field.key);
        if (field.kind == "customer") {
            values[field.key] = tenantCustomerIDs(data).value_or(std::string());
        } else if (field.kind == "boolean") {
            // Without a stored bool the switch starts off, except `identityBroker` on a tenant
            // that is being created, which starts on.
            if (stored && stored->kind() == AnyValue::Kind::Bool) values[field.key] = *stored->boolValue();
            else values[field.key] = creating && field.key == "identityBroker";
        } else if (field.kind == "provider") {
            // Providers are not stored under their own keys: each one is on when its key appears
            // in the `inlogMethodes` list. `tenantPayload` folds them back into that list.
            values[field.key] = std::ranges::find(methods, field.key) != methods.end();
        } else if (field.kind == "number") {
            // Held as text, because `isValid` and `tenantPayload` read numbers through
            // `tenantValueText`. The two defaults apply when no number is stored, also for an
            // existing record.
            if (stored && stored->numberValue()) values[field.key] = stored->describe();
            else if (field.key == "aantalBeelden") values[field.key] = "20";
            else if (field.key == "aantalChatberichten") values[field.key] = "200";
            else values[field.key] = "";
        } else if (field.kind == "list") {
            std::string joined;
            // Items a and b become "a, b". `tenantPayload` splits at the commas again, so an item
            // that itself contains a comma comes back as two.
            for (const auto& item : textList(stored)) joined += (joined.empty() ? "" : ", ") + item;
            values[field.key] = joined;
        } else if (stored && stored->stringValue()) {
            // A stored choice is kept even if the options no longer contain it; `isValid` then
            // refuses the form until another is picked.
            values[field.key] = *stored->stringValue();
        } else if (field.kind == "choice" && field.options && !field.options->empty()) {
            values[field.key] = field.options->front().value;
        } else {
            values[field.key] = "";
        }
    }
    return values;
}

namespace {

// Takes the map whole or not at all: a single entry that does not fit gives an empty record.
// `fits` is a plain function pointer, so the lambdas passed to it cannot capture anything.
Record mapWhoseEntries(const Record& data, std::string_view key, bool (*fits)(const AnyValue&))
{
    const auto found = data.find(key);
    const auto* map = found == data.end() ? nullptr : found->second.mapValue();
    if (!map || !std::ranges::all_of(*map, [&](const auto& entry) { return fits(entry.second); })) return {};
    return *map;
}

} // namespace

Record courseConfigsOf(const Record& data)
{
    return mapWhoseEntries(data, "eLearningModuleConfigs", [](const AnyValue& value) { return value.mapValue() != nullptr; });
}

Record legacyCoursesOf(const Record& data)
{
    return mapWhoseEntries(data, "eLearningModules", [](const AnyValue& value) { return value.boolValue().has_value(); });
}

// A record without an original can be saved as soon as it is valid, with its defaults untouched.
// An existing one also needs at least one changed key.
bool tenantEditorCanSave(const TenantFormSchema& form, const TenantEditorState& state, bool blocked)
{
    if (blocked || !form.isValid(state.values) || (state.creating && !isNewTenantValid(state.values))) return false;
    return !state.hasOriginal || !state.dirty.empty();
}

// Builds what a save sends: the full form for a new record, and for an existing one mainly the
// changed fields. A key left out here is absent from the payload, which is not the same as sending
// it empty.
Record tenantPayload(const TenantFormSchema& form, const TenantEditorState& state)
{
    Record payload;
    const auto providers = [&] {
        AnyValue::Array keys;
        for (const auto& field : form.fields)
            if (field.kind == "provider" && isTrue(state.values, field.key)) keys.emplace_back(field.key);
        return keys;
    };
    for (const auto& field : form.fields) {
        // Immutable fields are sent with a new record and skipped once there is an original, even
        // if they were marked as changed.
        if (state.hasOriginal && (!state.dirty.contains(field.key) || field.immutable)) continue;
        const auto text = tenantValueText(state.values, field.key);
        if (field.kind == "customer") {
            // A cleared customer is sent as an empty list, so the key is present and shows that
            // the link was removed.
            payload[field.key] = text.empty() ? AnyValue(AnyValue::Array{})
                                              : AnyValue::array({AnyValue::map({{"docId", text}, {"collection", "klanten"}})});
        } else if (field.kind == "provider") {
            // One changed provider sends the whole list, rebuilt from all the provider switches of
            // the form. With two switches on and one of them turned off, the list holds the other
            // one alone.
            payload["inlogMethodes"] = providers();
        } else if (field.kind == "number") {
            // Text that is no whole number, including empty text, leaves the key out of the
            // payload.
            if (const auto number = wholeNumber(text)) payload[field.key] = *number;
        } else if (field.kind == "list") {
            // Pieces are compared by Unicode rules, so "Ä" and "ä" or a piece padded with a no-break
            // space count as the same one.
            AnyValue::Array items;
            std::set<QString> seen;
            for (const auto& part : QString::fromStdString(std::string(text)).split(QLatin1Char(','))) {
                const auto piece = part.trimmed();
                // The first spelling wins and empty pieces are dropped: "A, b,,a" gives "A" and
                // "b".
                if (!piece.isEmpty() && seen.insert(piece.toLower()).second) items.emplace_back(piece.toStdString());
            }
            payload[field.key] = AnyValue(std::move(items));
        } else if (const auto* value = memberOf(state.values, field.key)) {
            // The remaining kinds are passed on with their type, so a boolean stays a boolean.
            payload[field.key] = *value;
        }
    }
    if (form.id == "tenants" && (!state.hasOriginal || state.dirty.contains("domeinen"))) payload["domeinen"] = state.domains;
    // Sent with every save of this form, whether or not the rows were changed.
    if (form.id == "dataRetentie") payload["bewaartermijn"] = state.retention;
    if (form.id == "abonnementen") {
        // These two maps have their own change marks, set by the module functions below. Without a
        // mark they are left out, for a new record as well.
        if (state.dirty.contains("eLearningModuleConfigs")) payload["eLearningModuleConfigs"] = state.courseConfigs;
        if (state.dirty.contains("eLearningModules")) payload["eLearningModules"] = state.legacyCourses;
    }
    return payload;
}

// The stored value comes first, then the name of its label. The numeric values count months, so
// "18" is a year and a half; "summer" is the one value that is not a number. The periods given by
// `defaultRetentionRow` and `retentionPeriodOf` all occur in this table.
const std::array<RetentionPeriod, 13> retentionPeriods = {{{"1", "1_MONTH"},
                                                           {"3", "3_MONTHS"},
                                                           {"6", "6_MONTHS"},
                                                           {"12", "1_YEAR"},
                                                           {"18", "18_MONTHS"},
                                                           {"24", "2_YEARS"},
                                                           {"36", "3_YEARS"},
                                                           {"48", "4_YEARS"},
                                                           {"60", "5_YEARS"},
                                                           {"72", "6_YEARS"},
                                                           {"84", "7_YEARS"},
                                                           {"96", "8_YEARS"},
                                                           {"summer", "SUMMER"}}};

// Groups end with "summer", pupils and employees get 96 months, which is 8 years, and any other
// collection gets 3 months.
AnyValue defaultRetentionRow(std::string_view collection, std::string uniqueKey)
{
    const std::string_view period = collection == "groepen" || collection == "lesgroepen"    ? "summer"
                                    : collection == "leerlingen" || collection == "medewerkers" ? "96"
                                                                                                 : "3";
    return AnyValue::map({{"collectie", collection}, {"retentie", period}, {"uniqueKey", std::move(uniqueKey)}});
}

// Stored rows are used if they form a list of maps. An empty stored list passes that test and
// stays empty; the defaults appear when the key is missing or one row is malformed. `newKey` is
// called once for each default row.
AnyValue::Array retentionRows(const Record& data, const std::function<std::string()>& newKey)
{
    if (const auto* stored = memberOf(data, "bewaartermijn"); stored && stored->arrayValue() &&
        std::ranges::all_of(*stored->arrayValue(), [](const AnyValue& row) { return row.mapValue() != nullptr; }))
        return *stored->arrayValue();
    AnyValue::Array rows;
    for (const auto collection : retentionCollections) rows.push_back(defaultRetentionRow(collection, newKey()));
    return rows;
}

// A row without a readable period counts as 3 months.
std::string retentionPeriodOf(const AnyValue& row)
{
    const auto* period = row["retentie"];
    return period && period->stringValue() ? *period->stringValue() : std::string("3");
}

// An empty list means all schools, just like "*". `setModuleSchool` depends on this when it
// refuses to store an empty choice.
bool coversAllSchools(const std::vector<std::string>& schoolIDs)
{
    return schoolIDs.empty() || std::ranges::find(schoolIDs, "*") != schoolIDs.end();
}

// Missing or malformed IDs are read as "*", all schools. A stored empty list is returned empty,
// which `coversAllSchools` treats the same way.
std::vector<std::string> moduleSchoolIDs(const Record& courseConfigs, std::string_view module)
{
    const auto* settings = memberOf(courseConfigs, module);
    const auto* ids = settings ? (*settings)["schoolIds"] : nullptr;
    if (!ids || !ids->arrayValue() ||
        !std::ranges::all_of(*ids->arrayValue(), [](const AnyValue& id) { return id.stringValue() != nullptr; }))
        return {"*"};
    return textList(ids);
}

// The module's own settings win over the older map: `enabled` false there gives false even if the
// older map says true. The older map decides when the settings hold no bool.
bool isModuleEnabled(const TenantEditorState& state, std::string_view module)
{
    const auto settings = moduleSettings(state, module);
    if (const auto* enabled = memberOf(settings, "enabled"); enabled && enabled->kind() == AnyValue::Kind::Bool)
        return *enabled->boolValue();
    return isTrue(state.legacyCourses, module);
}

// Writes the state to both maps and marks both as changed, so that the saved settings and the
// older map agree.
void setModuleEnabled(TenantEditorState& state, bool on, std::string_view module, const std::vector<std::string>& schoolIDs)
{
    storeModuleSettings(state, module, on, schoolIDs);
    state.legacyCourses[std::string(module)] = on;
    state.dirty.insert("eLearningModules");
}

// Switching "all" off replaces the "*" with the full list of schools, from which single ones can
// then be removed. Without known schools that list would be empty and mean all again, so nothing
// changes. Storing the choice also enables the module.
void setAllSchools(TenantEditorState& state, bool on, std::string_view module, const std::vector<std::string>& allSchools)
{
    if (!on && allSchools.empty()) return;
    storeModuleSettings(state, module, true, on ? std::vector<std::string>{"*"} : allSchools);
}

// Adds or removes one school in a sorted set, so adding a school twice leaves one entry. Storing
// the choice also enables the module.
void setModuleSchool(TenantEditorState& state, bool on, std::string_view school, std::string_view module)
{
    const auto current = moduleSchoolIDs(state.courseConfigs, module);
    std::set<std::string, std::less<>> chosen(current.begin(), current.end());
    if (on) chosen.insert(std::string(school));
    else if (const auto found = chosen.find(school); found != chosen.end()) chosen.erase(found);
    // Removing the last school is ignored: the stored empty list would mean all schools, the
    // opposite of what was asked.
    if (chosen.empty()) return;
    storeModuleSettings(state, module, true, std::vector<std::string>(chosen.begin(), chosen.end()));
}

} // namespace Korvane::Admin
