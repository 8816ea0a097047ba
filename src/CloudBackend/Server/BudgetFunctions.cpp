// The local server's budget screen functions: reports, budgets, alerts, recipients and settings.

#include "CloudBackend/Server/BudgetFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Server/GroupFunctions.h"

#include "DesktopCore/Clock.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

// Answers the budget screen's calls and saves what it changes. Each call passes through
// budgetFunction, which checks tenant, month, school and rights and hands the handler a Request
// with the tenant's database. Reports start from the cost rows and budgets in that database, sum
// the rows in exact units and attach the budget that applies. Each budget is reported with its
// version; a save must send that version back, and it is compared inside a transaction so that two
// editors cannot overwrite each other unnoticed.
constexpr std::int64_t maximumBudgetCents = 100'000'000;
// Counts the ids as sent, before duplicates are removed. This limit and the one below are repeated
// as numbers in the error texts of their handlers, so change both together.
constexpr std::size_t acknowledgementLimit = 500;
constexpr std::size_t recipientLimit = 200;

// No value and a value that is not text both give an empty string. The overloads below do the same
// for a member of a value or a map, so a missing field does not have to be tested separately.
std::string textOf(const AnyValue* value) { return value && value->stringValue() ? *value->stringValue() : std::string(); }
std::string textOr(const AnyValue& map, std::string_view key) { return textOf(map[key]); }
std::string textOr(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? std::string() : textOf(&found->second);
}
// Only a Boolean true counts. A claim holding the text "true" or the number 1 grants nothing.
bool flag(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue() == true;
}

// Exact euros: twelve fraction digits in a 128-bit integer, so a month of costs sums without the
// drift binary floating point would add.
__extension__ using Units = __int128;
// One euro is this many units, so one cent is 10,000,000,000 units.
constexpr Units unitScale = 1'000'000'000'000;

// Accepts digits with an optional point and nothing else: a sign, "1.", ".5" and an empty text
// give none. With at most 15 whole digits an amount stays below 10 to the 27th units, far under
// the 128-bit limit of about 1.7 times 10 to the 38th, so sums have ample room.
std::optional<Units> parseEuros(std::string_view text)
{
    const auto point = text.find('.');
    const auto whole = text.substr(0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) { return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }); };
    if (whole.empty() || whole.size() > 15 || !digits(whole)) return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || fraction.size() > 12 || !digits(fraction))) return std::nullopt;
    Units units = 0;
    for (char c : whole) units = units * 10 + (c - '0');
    units *= unitScale;
    // The place value shrinks tenfold per digit: in "0.05" the 0 counts for 10 to the 11th and the
    // 5 for 10 to the 10th, together 50,000,000,000 units. Twelve digits bring it to 1, which is
    // why more are refused.
    Units place = unitScale;
    for (char c : fraction) {
        place /= 10;
        units += (c - '0') * place;
    }
    return units;
}

// Writes the shortest exact decimal form, which parseEuros reads back when it is not negative.
// 1,500,000,000,000 units become whole 1 and tail "500000000000", and with the zeros stripped
// "1.5".
std::string eurosText(Units units)
{
    // The sign is taken off first, because the remainder of a negative number is negative and
    // would not give digit characters.
    const bool negative = units < 0;
    if (negative) units = -units;
    auto whole = units / unitScale;
    auto fraction = units % unitScale;
    std::string head;
    // Runs at least once, so amounts below one euro get a leading "0".
    do {
        head.insert(head.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole > 0);
    std::string tail(12, '0');
    // Fills the tail from the right to its full twelve places, which keeps the zeros behind the
    // point: 0.05 must not turn into 0.5.
    for (int i = 11; i >= 0; --i) {
        tail[static_cast<std::size_t>(i)] = static_cast<char>('0' + static_cast<int>(fraction % 10));
        fraction /= 10;
    }
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    return (negative ? "-" : "") + head + (tail.empty() ? "" : "." + tail);
}

// A double may round the amount. It is meant for the reply only; sums and differences are made in
// units.
double eurosNumber(Units units) { return static_cast<double>(units) / static_cast<double>(unitScale); }

// Sends an amount twice: as a number under the key and as exact text under the key with "Exact"
// behind it, such as measuredEur and measuredEurExact.
void putEuros(Map& map, const std::string& key, Units units)
{
    map[key] = AnyValue(eurosNumber(units));
    map[key + "Exact"] = AnyValue(eurosText(units));
}

// The strict seven characters matter further on: months are compared as text, and monthBefore cuts
// the year and month out by position. "2024-1" and "2024-13" are both refused.
bool isMonth(std::string_view text)
{
    if (text.size() != 7 || text[4] != '-') return false;
    for (std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U})
        if (text[i] < '0' || text[i] > '9') return false;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    return month >= 1 && month <= 12;
}

// Expects a text that isMonth accepts. Going 5 back from "2024-02" gives month -3, which becomes 9
// with the year lowered by one: "2023-09".
std::string monthBefore(std::string_view month, int back)
{
    int year = std::stoi(std::string(month.substr(0, 4)));
    int number = std::stoi(std::string(month.substr(5, 2))) - back;
    while (number < 1) {
        number += 12;
        --year;
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, number);
    return buffer;
}

// Uses the engine's clock, so saved times and the current month follow the same source. The first
// seven characters are the month, and stored times of this form sort as text.
std::string isoNow(LocalBackend& engine)
{
    return DesktopCore::Timestamp::fromTimePoint(engine.clock().wallNow()).iso8601();
}

// Who is calling, with the rights read from the claims of the call.
struct Caller {
    std::string tenant;
    AnyValue claims;
    std::string uid;
    // The claim "super" reaches across tenants only for someone of the "default" tenant; elsewhere
    // it counts for the own tenant.
    bool rootSuper() const { return tenant == "default" && flag(claims, "super"); }
    // The organisation as a whole: its board, its super administrators, the platform's.
    bool board() const { return rootSuper() || flag(claims, "badmin") || flag(claims, "super"); }
};

// A call that has passed the checks of budgetFunction. Handlers may take its tenant, month and
// school as valid and the caller as entitled to them, but rights that only a board has are still
// theirs to test.
struct Request {
    Caller caller;
    std::string tenant;
    std::string month;
    std::string school; // empty: the organisation
    // A reference to the payload of the running call, so a Request must not be kept after the
    // handler returns.
    const AnyValue& payload;
    // The database of the named tenant, not that of the caller; they differ when a platform
    // administrator looks into another tenant.
    std::shared_ptr<Firestore> db;
    std::string current; // the month it is now, as YYYY-MM
};

using Handler = std::function<Reply(LocalBackend&, const Request&)>;

// Wraps a handler so that it runs only after the identity, the fields and the rights have been
// checked, in that order. The month is demanded for each function registered through it, also for
// those that save and do not use it.
FunctionHandler budgetFunction(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        auto tenant = signedInTenant(engine, context);
        if (!tenant) return std::unexpected(tenant.error());
        // The uid is read only after signedInTenant has succeeded; moving this up would read it
        // for a call that has no signed-in user.
        Caller who{std::move(*tenant), AnyValue(context.claims), *context.uid};
        const auto target = textOr(payload, "tenant");
        // The tenant's name chooses the database below, so its form is checked before it is used
        // for that.
        if (!isValidPathSegmentID(target)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
        const auto month = textOr(payload, "month");
        if (!isMonth(month)) return std::unexpected(functionsError(StatusCode::invalidArgument, "month as YYYY-MM"));
        const auto school = textOr(payload, "schoolId");
        // An absent schoolId means the whole organisation. As soon as the key is present its value
        // is checked, whatever its type, so a wrong value is not quietly left out of the checks.
        if (payload["schoolId"] && (!isValidPathSegmentID(school) || school.size() > 128))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "schoolId is not a plain identifier"));
        // Three ways in: the platform's super administrators for any tenant; the board for its own
        // tenant; and a school administrator for the own tenant, provided a school is named.
        // Without a school the last group would see the organisation's figures. Tenant "default"
        // is open to the first group only.
        const bool allowed = who.rootSuper()
                             || (target != "default" && who.tenant == target
                                 && (who.board() || (flag(who.claims, "admin") && !school.empty())));
        if (!allowed) return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators of the tenant only"));
        // A school's own administrator acts on the schools of his staff record only, not on any school he names.
        if (!who.board()) {
            auto caller = groupTeacher(engine, context);
            if (!caller) return std::unexpected(caller.error());
            auto reach = adminSchoolReach(*caller, context);
            if (!reach) return std::unexpected(reach.error());
            // No reach at all and a reach without this school are both refused.
            if (!*reach || !(*reach)->contains(school))
                return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators of the school only"));
        }
        auto db = target == "default" ? engine.firestore() : engine.firestore(target);
        // The clock is read once per call, so the rows without a month all land in the same one,
        // even around a change of month.
        return handler(engine, Request{std::move(who), target, month, school, payload, std::move(db), isoNow(engine).substr(0, 7)});
    });
}

// The cost rows; a row without a month is the demo's and stands in the month it is now, so the
// demo's running month is never empty while its earlier months keep what their chats cost.
struct CostRow {
    std::string school, schoolName, provider, model, kind, uid, name, initials, role;
    // Stays zero when the price could not be read; unpriced then tells that the sum misses
    // something.
    Units euros = 0;
    std::int64_t requests = 0, unpriced = 0;
    std::string month;
};

std::expected<std::vector<CostRow>, BackendError> costRows(const Request& request)
{
    // Reads the rows of all months and leaves the choice of month to the callers, because trend
    // needs six of them from one read.
    auto found = request.db->collection("budgetCosts").get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<CostRow> rows;
    for (const auto& document : found->documents) {
        const AnyValue data(document.data());
        CostRow row{textOr(data, "schoolId"), textOr(data, "schoolName"), textOr(data, "provider"), textOr(data, "model"),
                    textOr(data, "kind"),     textOr(data, "uid"),        textOr(data, "name"),     textOr(data, "initials"),
                    textOr(data, "role"),     0,                          0,                        0,
                    textOr(data, "month")};
        if (row.month.empty()) row.month = request.current;
        const auto euros = parseEuros(textOr(data, "amountEur"));
        const auto requests = data["requests"] ? data["requests"]->intValue() : std::nullopt;
        // Tells how many requests the sum leaves out: a row without a readable price and with 3
        // requests adds 3 here as well as to requests, and nothing to the euros.
        if (!euros) {
            // A cost without a readable price still counts as requests.
            row.unpriced = requests.value_or(1);
        } else {
            row.euros = *euros;
        }
        row.requests = requests.value_or(0);
        // With no school named the rows of all schools remain, including those that carry no
        // school.
        if (!request.school.empty() && row.school != request.school) continue;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool inMonth(const CostRow& row, std::string_view month) { return row.month == month; }

// A running total over cost rows. Because the euros are whole units, the order in which rows are
// added does not change the result.
struct Figures {
    Units euros = 0;
    std::int64_t requests = 0, unpriced = 0;
    void add(const CostRow& row)
    {
        euros += row.euros;
        requests += row.requests;
        unpriced += row.unpriced;
    }
};

// Builds the document id under which a budget is stored, such as "schoolRole-s1-docent". Saving,
// reading and history use this one form, so a change here detaches budgets already saved. A scope
// other than the four named gives a person's key; callers must have checked the scope.
std::string budgetKey(std::string_view scope, std::string_view school, std::string_view role, std::string_view uid)
{
    if (scope == "organisation") return "organisation";
    if (scope == "school") return "school-" + std::string(school);
    if (scope == "role") return "role-" + std::string(role);
    if (scope == "schoolRole") return "schoolRole-" + std::string(school) + "-" + std::string(role);
    return "person-" + std::string(uid);
}

using Budgets = std::map<std::string, Map, std::less<>>;

// Loads the budgets once, keyed by document id, so that a report can look up many keys without a
// read for each.
std::expected<Budgets, BackendError> storedBudgets(const Request& request)
{
    auto found = request.db->collection("budgets").get(Source::server);
    if (!found) return std::unexpected(found.error());
    Budgets budgets;
    for (const auto& document : found->documents) budgets.emplace(std::string(document.id()), document.data());
    return budgets;
}

// None means that no amount is set: there is no record, or it holds no whole number. An amount of
// 0 is a real budget and must not be confused with none.
std::optional<std::int64_t> centsOf(const Budgets& budgets, std::string_view key)
{
    const auto found = budgets.find(key);
    if (found == budgets.end()) return std::nullopt;
    const auto cents = found->second.find("budgetCents");
    return cents == found->second.end() ? std::nullopt : cents->second.intValue();
}

// A budget that was not saved before has version 0, the value saveBudget expects for a first save.
std::int64_t versionOf(const Budgets& budgets, std::string_view key)
{
    const auto found = budgets.find(key);
    if (found == budgets.end()) return 0;
    const auto version = found->second.find("version");
    return version == found->second.end() ? 0 : version->second.intValue().value_or(0);
}

// Joins what was spent with the budget stored under the key. The version is given even without a
// budget, while the amount, its source and the remainder appear only when one is set.
Map figuresMap(const Figures& figures, const Budgets& budgets, std::string_view key)
{
    Map map;
    putEuros(map, "measuredEur", figures.euros);
    map["requests"] = AnyValue(figures.requests);
    map["unpriced"] = AnyValue(figures.unpriced);
    map["version"] = AnyValue(versionOf(budgets, key));
    if (const auto cents = centsOf(budgets, key)) {
        map["budgetCents"] = AnyValue(*cents);
        map["setCents"] = AnyValue(*cents);
        map["budgetSource"] = AnyValue("set");
        // Cents are raised to units before subtracting. With 5000 cents and 12.50 euros spent,
        // 37.5 remains; overspending gives a negative remainder, which is passed on as such.
        putEuros(map, "remainingEur", static_cast<Units>(*cents) * (unitScale / 100) - figures.euros);
    }
    return map;
}

// A failed read counts as no settings, so a report still appears, with people hidden and without
// rates.
Map budgetSettings(const Request& request)
{
    auto found = request.db->document("budgetSettings/costs").get(Source::server);
    return found && found->exists() ? found->data() : Map{};
}

// Sums the month three ways in one pass over the rows: in total, per school, and per provider with
// model.
Reply overview(const Request& request)
{
    auto rows = costRows(request);
    if (!rows) return std::unexpected(rows.error());
    auto budgets = storedBudgets(request);
    if (!budgets) return std::unexpected(budgets.error());
    Figures organisation;
    std::map<std::string, std::pair<std::string, Figures>> schools;
    // The provider is part of the key, so models with the same name at two providers stay
    // separate.
    std::map<std::pair<std::string, std::string>, Figures> models;
    for (const auto& row : *rows) {
        if (!inMonth(row, request.month)) continue;
        organisation.add(row);
        auto& school = schools[row.school];
        // The name comes from the first row of the school that has one; later rows do not replace
        // it.
        if (school.first.empty()) school.first = row.schoolName;
        school.second.add(row);
        models[{row.provider, row.model}].add(row);
    }
    Map reply;
    const auto settings = budgetSettings(request);
    const auto show = settings.find("showPeople");
    reply["showPeople"] = AnyValue(show != settings.end() && show->second.boolValue() == true);
    reply["usageAvailable"] = AnyValue(true);
    // When a school was asked, costRows has already dropped the other schools, so a total here
    // would be that school's and not the organisation's.
    if (request.school.empty()) {
        reply["organisation"] = AnyValue(figuresMap(organisation, *budgets, "organisation"));
        reply["canEditOrganisation"] = AnyValue(request.caller.board());
    }
    AnyValue::Array schoolRows;
    for (const auto& [id, school] : schools) {
        auto figures = figuresMap(school.second, *budgets, budgetKey("school", id, "", ""));
        figures["schoolName"] = AnyValue(school.first);
        // Rows without a school are gathered under an empty id. They keep their line, so the lines
        // add up to the total, but it carries no schoolId.
        if (!id.empty()) figures["schoolId"] = AnyValue(id);
        schoolRows.emplace_back(std::move(figures));
    }
    reply["rows"] = AnyValue(std::move(schoolRows));
    // budgetFunction lets in only those who administer the named school or the organisation, so
    // the right to edit is already settled here.
    reply["canEdit"] = AnyValue(true);
    AnyValue::Array modelRows;
    for (const auto& [key, figures] : models) {
        // Passes no budgets, because budgets are not set per model. That leaves version at a
        // meaningless 0, which is removed.
        auto map = figuresMap(figures, {}, "");
        map.erase("version");
        map["provider"] = AnyValue(key.first);
        map["model"] = AnyValue(key.second);
        modelRows.emplace_back(std::move(map));
    }
    reply["models"] = AnyValue(std::move(modelRows));
    // Copies these only when they are stored with the expected type; otherwise the field is left
    // out of the reply.
    for (const char* key : {"measuredAt", "rateDate"})
        if (const auto found = settings.find(key); found != settings.end() && found->second.stringValue()) reply[key] = found->second;
    if (const auto rate = settings.find("usdToEur"); rate != settings.end() && rate->second.numberValue())
        reply["usdToEur"] = rate->second;
    return AnyValue(std::move(reply));
}

Reply trend(const Request& request)
{
    auto rows = costRows(request);
    if (!rows) return std::unexpected(rows.error());
    AnyValue::Array months;
    // Six months, oldest first, ending with the one asked: "2024-03" gives 2023-10 up to 2024-03.
    // A month without costs is present with zeros, so the series has no gaps.
    for (int back = 5; back >= 0; --back) {
        const auto month = monthBefore(request.month, back);
        Figures figures;
        for (const auto& row : *rows)
            if (inMonth(row, month)) figures.add(row);
        auto map = figuresMap(figures, {}, "");
        map.erase("version");
        map["month"] = AnyValue(month);
        months.emplace_back(std::move(map));
    }
    return AnyValue(Map{{"trend", AnyValue(std::move(months))}});
}

// Works out the average price of one use per model, separately for chats and images; rows of
// another kind are left out.
Reply modelCosts(const Request& request)
{
    auto rows = costRows(request);
    if (!rows) return std::unexpected(rows.error());
    std::map<std::string, std::map<std::string, Figures>> kinds;
    for (const auto& row : *rows)
        if (inMonth(row, request.month) && (row.kind == "chat" || row.kind == "image")) kinds[row.kind][row.model].add(row);
    Map reply;
    // Indexing creates an empty entry for a kind without rows, so both lists are present in the
    // reply.
    for (const char* kind : {"chat", "image"}) {
        AnyValue::Array list;
        for (const auto& [model, figures] : kinds[kind]) {
            Map map{{"model", AnyValue(model)}, {"requests", AnyValue(figures.requests)}};
            // Unpriced requests added nothing to the euros, so they are left out of the divisor
            // too. With 10 requests, 4 of them unpriced, and 0.30 euros, the average is 0.30 / 6 =
            // 0.05.
            const auto priced = figures.requests - figures.unpriced;
            // Adding half the divisor rounds to the nearest unit, since integer division cuts off.
            // Without a priced request there is no average, and the test also prevents dividing by
            // zero.
            if (priced > 0) putEuros(map, "perUseEur", (figures.euros + priced / 2) / priced);
            list.emplace_back(std::move(map));
        }
        reply[kind] = AnyValue(std::move(list));
    }
    return AnyValue(std::move(reply));
}

// Gives the defaults for the two roles that can have one: the organisation's for an empty school,
// otherwise the school's. A role without an amount still gets a record with its version, so the
// editor can save a first one.
Map roleBudgets(const Budgets& budgets, std::string_view school)
{
    Map roles;
    for (const char* role : {"medewerker", "docent"}) {
        const auto key = school.empty() ? budgetKey("role", "", role, "") : budgetKey("schoolRole", school, role, "");
        Map record{{"version", AnyValue(versionOf(budgets, key))}};
        if (const auto cents = centsOf(budgets, key)) record["budgetCents"] = AnyValue(*cents);
        if (!school.empty()) record["schoolId"] = AnyValue(std::string(school));
        roles[role] = AnyValue(std::move(record));
    }
    return roles;
}

// Lists who had costs in the month with the budget that applies to each, then the role defaults
// and the personal exceptions the editor works with.
Reply people(const Request& request)
{
    auto rows = costRows(request);
    if (!rows) return std::unexpected(rows.error());
    auto budgets = storedBudgets(request);
    if (!budgets) return std::unexpected(budgets.error());
    std::map<std::string, std::pair<CostRow, Figures>> persons;
    std::map<std::string, std::string> schoolNames;
    for (const auto& row : *rows) {
        // Costs without a uid cannot be ascribed to a person, so the sum of this list may be lower
        // than that of overview.
        if (!inMonth(row, request.month) || row.uid.empty()) continue;
        auto& person = persons[row.uid];
        // Name, school and role are those of the person's first row in the month; later rows only
        // add to the figures.
        if (person.first.uid.empty()) person.first = row;
        person.second.add(row);
        if (!row.school.empty()) schoolNames[row.school] = row.schoolName;
    }
    Map reply;
    Map defaults{{"organisation", AnyValue(roleBudgets(*budgets, ""))}};
    // The school's name is known only from the rows read above. When nobody of the school had
    // costs in the month it is empty.
    if (!request.school.empty())
        defaults["school"] = AnyValue(Map{{"schoolId", AnyValue(request.school)},
                                          {"schoolName", AnyValue(schoolNames[request.school])},
                                          {"budgets", AnyValue(roleBudgets(*budgets, request.school))}});
    reply["roleDefaults"] = AnyValue(std::move(defaults));
    reply["canEditOrganisationDefaults"] = AnyValue(request.caller.board());
    AnyValue::Array list;
    for (const auto& [uid, person] : persons) {
        const auto& row = person.first;
        const auto personKey = budgetKey("person", "", "", uid);
        auto map = figuresMap(person.second, *budgets, personKey);
        // This remainder was worked out from the personal budget only, while the budget that
        // applies may be a default chosen below, so it would mislead.
        map.erase("remainingEur");
        map.erase("remainingEurExact");
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"uid", uid}, {"name", row.name}, {"initials", row.initials}, {"schoolName", row.schoolName}, {"role", row.role}})
            map[key] = AnyValue(value);
        // The person's own budget, else the school's default for the role, else the organisation's.
        auto cents = centsOf(*budgets, personKey);
        // Each step runs only when the one before gave no amount. Without a personal budget, 2000
        // cents for the role at the school goes before 1500 for the role in the organisation; a
        // personal budget of 0 stops the search.
        if (!cents) cents = centsOf(*budgets, budgetKey("schoolRole", row.school, row.role, ""));
        if (!cents) cents = centsOf(*budgets, budgetKey("role", "", row.role, ""));
        map.erase("budgetCents");
        // Pupils are shown with their costs but without an applying budget, even if one was found.
        if (cents && row.role != "leerling") map["budgetCents"] = AnyValue(*cents);
        // What the editor changes is the personal budget, not the applied one, so its version and
        // amount are sent apart from budgetCents above.
        Map exception{{"scope", AnyValue("person")}, {"uid", AnyValue(uid)}, {"version", AnyValue(versionOf(*budgets, personKey))}};
        if (const auto own = centsOf(*budgets, personKey)) exception["budgetCents"] = AnyValue(*own);
        map["exception"] = AnyValue(std::move(exception));
        list.emplace_back(std::move(map));
    }
    reply["people"] = AnyValue(std::move(list));
    AnyValue::Array deviations;
    // Goes through the stored budgets, not the costs, so an exception also appears for someone who
    // had no costs this month. Such an entry lacks a name, since names come from the cost rows.
    for (const auto& [key, budget] : *budgets) {
        if (textOr(budget, "scope") != "person") continue;
        Map deviation = budget;
        deviation["kind"] = AnyValue("person");
        if (const auto person = persons.find(textOr(budget, "uid")); person != persons.end()) {
            deviation["name"] = AnyValue(person->second.first.name);
            deviation["initials"] = AnyValue(person->second.first.initials);
            deviation["schoolName"] = AnyValue(person->second.first.schoolName);
        }
        deviations.emplace_back(std::move(deviation));
    }
    reply["deviations"] = AnyValue(std::move(deviations));
    reply["truncated"] = AnyValue(false);
    return AnyValue(std::move(reply));
}

Reply alerts(const Request& request)
{
    auto found = request.db->collection("budgetAlerts").get(Source::server);
    if (!found) return std::unexpected(found.error());
    // Alerts name their school by id; the screen shows its name.
    std::map<std::string, std::string> schoolNames;
    // If the schools cannot be read, the alerts are still given, only without the names looked up
    // here.
    if (auto schools = request.db->collection("scholen").get(Source::server))
        for (const auto& school : schools->documents) schoolNames[std::string(school.id())] = textOr(AnyValue(school.data()), "naam");
    AnyValue::Array list;
    for (const auto& document : found->documents) {
        auto data = document.data();
        const auto month = textOr(data, "month");
        // An alert that carries no month is shown in each month.
        if (!month.empty() && month != request.month) continue;
        if (!request.school.empty() && textOr(data, "school") != request.school) continue;
        data["id"] = AnyValue(std::string(document.id()));
        // This line and the next ones fill in only what is missing; a stored threshold, scope or
        // school name wins. The scope follows from whether the alert names a school.
        if (!data.contains("threshold") && data.contains("level")) data["threshold"] = data["level"];
        if (!data.contains("scope")) data["scope"] = AnyValue(data.contains("school") ? "school" : "organisation");
        if (const auto name = schoolNames.find(textOr(data, "school")); !data.contains("schoolName") && name != schoolNames.end())
            data["schoolName"] = AnyValue(name->second);
        list.emplace_back(std::move(data));
    }
    return AnyValue(Map{{"alerts", AnyValue(std::move(list))}});
}

// Reading and saving both take the document id from here, so a list saved for a school is found
// again for that school.
std::string recipientsKey(const Request& request)
{
    return request.school.empty() ? "organisation" : "school-" + request.school;
}

// Returns the staff that can be chosen and the ones chosen now. The choice is stored as ids only,
// so names and addresses come from the current staff records.
Reply recipients(const Request& request)
{
    auto staff = request.db->collection("medewerkers").get(Source::server);
    if (!staff) return std::unexpected(staff.error());
    std::map<std::string, Map> candidates;
    AnyValue::Array candidateList;
    for (const auto& document : staff->documents) {
        const AnyValue data(document.data());
        auto name = textOr(data, "voornaam");
        // The space is added only between two parts, so a record with only a last name does not
        // begin with one.
        if (const auto last = textOr(data, "achternaam"); !last.empty()) name += (name.empty() ? "" : " ") + last;
        Map candidate{{"id", AnyValue(std::string(document.id()))}, {"name", AnyValue(name)}, {"email", AnyValue(textOr(data, "email"))}};
        candidates.emplace(std::string(document.id()), candidate);
        candidateList.emplace_back(std::move(candidate));
    }
    auto stored = request.db->collection("budgetAlertRecipients").document(recipientsKey(request)).get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    AnyValue::Array chosen;
    // Keeps the stored order and passes over ids without a staff record. They vanish from the
    // reply, but stay in the stored list until it is saved again.
    if (const auto* ids = stored->exists() ? stored->get("staffIds") : nullptr; ids && ids->arrayValue())
        for (const auto& id : *ids->arrayValue())
            if (const auto found = candidates.find(textOf(&id)); found != candidates.end()) chosen.emplace_back(found->second);
    Map reply{{"recipients", AnyValue(std::move(chosen))}, {"candidates", AnyValue(std::move(candidateList))}};
    if (!request.school.empty()) reply["schoolId"] = AnyValue(request.school);
    return AnyValue(std::move(reply));
}

// A school administrator may read these settings; canEdit follows the same test that
// saveCostSettings applies.
Reply settings(const Request& request)
{
    auto stored = budgetSettings(request);
    Map reply{{"canEdit", AnyValue(request.caller.board())}};
    const auto show = stored.find("showPeople");
    reply["showPeople"] = AnyValue(show != stored.end() && show->second.boolValue() == true);
    for (const char* key : {"updatedBy", "updatedAt"})
        if (const auto found = stored.find(key); found != stored.end() && found->second.stringValue()) reply[key] = found->second;
    return AnyValue(std::move(reply));
}

// The scope fields of a budget as the payload names them; none when they do not name one.
std::optional<std::string> payloadBudgetKey(const Request& request, const AnyValue& fields, std::string_view schoolKey)
{
    const auto scope = textOr(fields, "scope");
    const auto role = textOr(fields, "role");
    const auto uid = textOr(fields, "uid");
    // The field's name is a parameter because history reads the budget's school from
    // "budgetSchoolId", while saveBudget reads it from "schoolId". Left empty, it is the school of
    // the request.
    auto school = textOr(fields, schoolKey);
    if (school.empty()) school = request.school;
    if (scope == "organisation" || scope == "role") {
        // None stands both for a badly named budget and for one outside the caller's rights, so
        // the callers answer the two alike.
        if (!request.caller.board()) return std::nullopt;
    } else if (scope == "school" || scope == "schoolRole") {
        if (school.empty() || !isValidPathSegmentID(school)) return std::nullopt;
        // Only the school of the request has been checked against the caller's reach, so anyone
        // below the board is held to exactly that one.
        if (!request.caller.board() && school != request.school) return std::nullopt;
    } else if (scope != "person") {
        return std::nullopt;
    }
    if ((scope == "role" || scope == "schoolRole") && role != "medewerker" && role != "docent") return std::nullopt;
    // The uid becomes part of a document id, where a slash would split the path.
    if (scope == "person" && (uid.empty() || uid.size() > 128 || uid.find('/') != std::string::npos)) return std::nullopt;
    return budgetKey(scope, school, role, uid);
}

Reply history(const Request& request)
{
    const auto key = payloadBudgetKey(request, request.payload, "budgetSchoolId");
    if (!key) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the budget"));
    auto found = request.db->collection("budgetHistory").where("budgetKey", FilterOperator::equal, AnyValue(*key)).get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<Map> entries;
    for (const auto& document : found->documents) entries.push_back(document.data());
    // The times are ISO texts written by isoNow, so comparing them as text orders them by time.
    std::ranges::sort(entries, [](const Map& a, const Map& b) { return textOr(a, "changedAt") > textOr(b, "changedAt"); });
    // Newest first; each change names who made it and the amount before it (the next older entry's).
    AnyValue::Array list;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto entry = entries[i];
        entry["actor"] = AnyValue(textOr(entry, "changedBy"));
        if (const auto found = entry.find("budgetCents"); found != entry.end() && found->second.intValue())
            entry["newBudgetCents"] = found->second;
        // A stored earlier amount goes first; otherwise that of the next older entry is used. With
        // entries of 300 and then 200 cents, the newest gets 200 as its old amount. The oldest
        // entry has no neighbour and stays without.
        if (!entry.contains("oldBudgetCents") && i + 1 < entries.size())
            if (const auto older = entries[i + 1].find("budgetCents"); older != entries[i + 1].end() && older->second.intValue())
                entry["oldBudgetCents"] = older->second;
        list.emplace_back(std::move(entry));
    }
    return AnyValue(Map{{"history", AnyValue(std::move(list))}});
}

// Lowers the letters A to Z only. Both sides of a comparison go through it, so other characters
// must match exactly.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A school may be stored as a document reference, as a path in text or as a bare id. The slash in
// front of the id makes the whole last segment count: "scholen/s1" refers to s1, "scholen/xs1"
// does not.
bool refersTo(const AnyValue* reference, std::string_view school)
{
    if (!reference) return false;
    if (const auto* target = reference->referenceValue()) return target->path.ends_with("/" + std::string(school));
    const auto text = textOf(reference);
    return text == school || text.ends_with("/" + std::string(school));
}

// One person of the tenant by e-mail address, staff or pupil, with the account and budget the editor
// needs; a school's request finds only that school's people. No "person" when there is none.
Reply findPerson(LocalBackend& engine, const Request& request)
{
    const auto email = lowered(textOr(request.payload, "email"));
    if (email.empty() || email.size() > 320 || email.find('@') == std::string::npos)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "email"));
    // Staff are searched first, so someone with a record in both collections is found as staff.
    // Whole collections are read because the stored addresses may differ in upper and lower case.
    for (const char* collection : {"medewerkers", "leerlingen"}) {
        auto found = request.db->collection(collection).get(Source::server);
        if (!found) return std::unexpected(found.error());
        for (const auto& document : found->documents) {
            const AnyValue person(document.data());
            if (lowered(textOr(person, "email")) != email) continue;
            const bool pupil = std::string_view(collection) == "leerlingen";
            if (!request.school.empty()) {
                // Staff and pupils name their school in different fields, so the main location,
                // the school and the list of locations are tried; one match is enough.
                bool ofSchool = refersTo(person["hoofdvestiging"], request.school) || refersTo(person["school"], request.school);
                if (const auto* all = person["alleVestigingen"]; all && all->arrayValue())
                    for (const auto& entry : *all->arrayValue()) ofSchool = ofSchool || refersTo(&entry, request.school);
                // Goes on with the next record instead of ending, because another one with the
                // same address may belong to the school.
                if (!ofSchool) continue;
            }
            std::string name;
            for (const char* part : {"voornaam", "tussenvoegsel", "achternaam"})
                if (const auto text = textOr(person, part); !text.empty()) name += (name.empty() ? "" : " ") + text;
            std::string initials;
            for (const char* part : {"voornaam", "achternaam"})
                if (const auto text = textOr(person, part); !text.empty()) initials += static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            Map found{{"name", AnyValue(name)}, {"initials", AnyValue(initials)},
                      {"role", AnyValue(pupil ? "leerling" : (person["isDocent"] && person["isDocent"]->boolValue() == true ? "docent" : "medewerker"))}};
            // The account is the central record with the same address.
            auto accounts = engine.firestore()->collection("accounts").get(Source::server);
            if (!accounts) return std::unexpected(accounts.error());
            for (const auto& account : accounts->documents)
                if (lowered(textOr(AnyValue(account.data()), "email")) == email) found["uid"] = AnyValue(std::string(account.id()));
            // A pupil is found as such (the editor then says pupils get no budget of their own).
            if (found.contains("uid")) {
                // Without an account there is no uid, so no budget key and no exception; the
                // person is then returned without them.
                auto budgets = storedBudgets(request);
                if (!budgets) return std::unexpected(budgets.error());
                const auto key = budgetKey("person", "", "", textOr(AnyValue(found), "uid"));
                Map exception{{"scope", AnyValue("person")}, {"uid", found["uid"]}, {"version", AnyValue(versionOf(*budgets, key))}};
                if (const auto cents = centsOf(*budgets, key)) exception["budgetCents"] = AnyValue(*cents);
                found["exception"] = AnyValue(std::move(exception));
            }
            return AnyValue(Map{{"person", AnyValue(std::move(found))}});
        }
    }
    // An empty reply is given when nobody has the address and also when the person belongs to
    // another school than the one asked.
    return AnyValue(Map{});
}

// Chooses the report by the payload's part. Only an absent part means the overview; one that is
// not text becomes an empty name and is refused as unknown. findPerson alone needs the engine,
// since accounts are in the central database.
Reply budgetReport(LocalBackend& engine, const Request& request)
{
    const auto* part = request.payload["part"];
    if (!part) return overview(request);
    const auto name = textOf(part);
    if (name == "trend") return trend(request);
    if (name == "modelCosts") return modelCosts(request);
    if (name == "people") return people(request);
    if (name == "alerts") return alerts(request);
    if (name == "recipients") return recipients(request);
    if (name == "settings") return settings(request);
    if (name == "history") return history(request);
    if (name == "findPerson") return findPerson(engine, request);
    return std::unexpected(functionsError(StatusCode::invalidArgument, "unknown part"));
}

Reply saveBudget(LocalBackend& engine, const Request& request)
{
    const auto& payload = request.payload;
    // Also settles the right to this budget: without a key the caller either named it wrongly or
    // may not change it.
    const auto key = payloadBudgetKey(request, payload, "schoolId");
    if (!key) return std::unexpected(functionsError(StatusCode::invalidArgument, "name a budget you administer"));
    const auto* versionValue = payload["version"];
    const auto version = versionValue ? versionValue->intValue() : std::nullopt;
    // The version is that of the budget as the editor loaded it, with 0 for one that did not exist
    // yet.
    if (!version || *version < 0) return std::unexpected(functionsError(StatusCode::invalidArgument, "version as a whole number"));
    const auto* centsValue = payload["budgetCents"];
    // The field must be present, because null has a meaning of its own: it takes the budget away.
    // Leaving it out by mistake must not do that.
    if (!centsValue) return std::unexpected(functionsError(StatusCode::invalidArgument, "budgetCents or null"));
    const auto cents = centsValue->intValue();
    // The upper bound of 100,000,000 cents is one million euros. Zero is allowed and means nothing
    // may be spent, unlike null.
    if (!centsValue->isNull() && (!cents || *cents < 0 || *cents > maximumBudgetCents))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "budgetCents from 0 to 100000000"));
    const auto from = textOr(payload, "from");
    if (!isMonth(from)) return std::unexpected(functionsError(StatusCode::invalidArgument, "from as YYYY-MM"));
    const auto reason = textOr(payload, "reason");
    // A reason of blanks only is refused as well, since the history shows it as the explanation of
    // the change.
    if (reason.empty() || reason.size() > 2000 || reason.find_first_not_of(" \t\r\n") == std::string::npos)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "give a reason"));

    // The record replaces the stored one as a whole, so each field that must survive has to be in
    // it. budgetCents is copied as sent, null included.
    Map record{{"scope", AnyValue(textOr(payload, "scope"))}, {"budgetCents", *centsValue}, {"from", AnyValue(from)},
               {"reason", AnyValue(reason)}, {"changedBy", AnyValue(request.caller.uid)}, {"changedAt", AnyValue(isoNow(engine))},
               {"version", AnyValue(*version + 1)}};
    for (const char* field : {"role", "uid"})
        if (const auto value = textOr(payload, field); !value.empty()) record[field] = AnyValue(value);
    if (const auto scope = textOr(payload, "scope"); scope == "school" || scope == "schoolRole") record["schoolId"] = AnyValue(request.school);

    // Set inside the transaction and read after it. It is assigned afresh on each run, so a
    // repeated attempt judges the version it reads itself.
    bool stale = false;
    auto document = request.db->collection("budgets").document(*key);
    // The new entry's id is made outside the transaction, so a repeated attempt writes the same
    // entry and not a second one.
    auto historyEntry = request.db->collection("budgetHistory").document();
    auto written = request.db->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto current = transaction.get(document);
        if (!current) return std::unexpected(current.error());
        const auto* stored = current->exists() ? current->get("version") : nullptr;
        // With version 3 stored and 2 sent, someone saved in between. A missing record counts as 0
        // and thus matches a first save.
        stale = (stored ? stored->intValue().value_or(0) : 0) != *version;
        // Ends the transaction without a write and without an error; the refusal follows below,
        // apart from real database failures.
        if (stale) return {};
        transaction.set(document, record);
        Map entry = record;
        entry["budgetKey"] = AnyValue(*key);
        // The history tells what a change replaced.
        if (const auto* previous = current->exists() ? current->get("budgetCents") : nullptr; previous && previous->intValue())
            entry["oldBudgetCents"] = *previous;
        // Written in the same transaction as the budget, so there is no change without history and
        // no history of a change that failed.
        transaction.set(historyEntry, entry);
        return {};
    });
    if (!written) return std::unexpected(written.error());
    if (stale) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the budget was changed since it was loaded"));
    // The new version lets the editor save again without loading the budget first.
    return AnyValue(Map{{"saved", AnyValue(true)}, {"version", AnyValue(*version + 1)}});
}

Reply acknowledge(LocalBackend&, const Request& request)
{
    const auto* ids = request.payload["ids"];
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty() || ids->arrayValue()->size() > acknowledgementLimit)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "1 to 500 alert ids"));
    // A set, so an alert named twice is read, updated and counted once.
    std::set<std::string> unique;
    for (const auto& id : *ids->arrayValue()) {
        const auto text = textOf(&id);
        // The ids are checked before the first read, so one bad id refuses the whole request.
        if (!isValidPathSegmentID(text)) return std::unexpected(functionsError(StatusCode::invalidArgument, "alert ids are plain identifiers"));
        unique.insert(text);
    }
    std::int64_t acknowledged = 0;
    auto batch = request.db->batch();
    for (const auto& id : unique) {
        auto document = request.db->collection("budgetAlerts").document(id);
        auto current = document.get(Source::server);
        // A failed read ends the call before the batch is committed, so no alert is marked then.
        if (!current) return std::unexpected(current.error());
        // Unknown alerts and, on the next line, those of another school are passed over without an
        // error; the caller can tell from the acknowledged count.
        if (!current->exists()) continue;
        if (!request.school.empty() && textOf(current->get("school")) != request.school) continue;
        batch.update(document, {{"seen", AnyValue(true)}});
        ++acknowledged;
    }
    // With nothing to mark no commit is made, and the reply is still a success with a count of 0.
    if (acknowledged > 0)
        if (auto committed = batch.commit(); !committed) return std::unexpected(committed.error());
    return AnyValue(Map{{"seen", AnyValue(true)}, {"acknowledged", AnyValue(acknowledged)}});
}

// Replaces the list of the organisation or the school. An empty list is accepted and leaves nobody
// chosen. Ids are checked for form, not for an existing staff record; recipients leaves out the
// ones it cannot find.
Reply saveRecipients(LocalBackend& engine, const Request& request)
{
    const auto* ids = request.payload["staffIds"];
    if (!ids || !ids->arrayValue() || ids->arrayValue()->size() > recipientLimit)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "at most 200 staff ids"));
    AnyValue::Array staff;
    for (const auto& id : *ids->arrayValue()) {
        if (!isValidPathSegmentID(textOf(&id))) return std::unexpected(functionsError(StatusCode::invalidArgument, "staff ids are plain identifiers"));
        staff.push_back(id);
    }
    auto written = request.db->collection("budgetAlertRecipients").document(recipientsKey(request))
                       .set({{"staffIds", AnyValue(std::move(staff))}, {"updatedBy", AnyValue(request.caller.uid)},
                             {"updatedAt", AnyValue(isoNow(engine))}});
    if (!written) return std::unexpected(written.error());
    return AnyValue(Map{{"saved", AnyValue(true)}});
}

Reply saveCostSettings(LocalBackend& engine, const Request& request)
{
    // budgetFunction also admits administrators of a single school, while this setting holds for
    // the whole organisation, so the board is tested for here.
    if (!request.caller.board()) return std::unexpected(functionsError(StatusCode::permissionDenied, "board administrators only"));
    const auto* show = request.payload["showPeople"];
    if (!show || !show->boolValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "showPeople as a Boolean"));
    // The final argument merges the fields into the document. It also holds the rates and dates
    // that overview reads, and a plain set would wipe them.
    auto written = request.db->document("budgetSettings/costs")
                       .set({{"showPeople", *show}, {"updatedBy", AnyValue(request.caller.uid)}, {"updatedAt", AnyValue(isoNow(engine))}},
                            true);
    if (!written) return std::unexpected(written.error());
    return AnyValue(Map{{"saved", AnyValue(true)}});
}

} // namespace

// Registers each handler through budgetFunction, which holds the checks on rights; a handler
// registered without it would receive no checked Request. The names are those the screen calls.
void registerBudgetFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getSchoolBudgetReport", budgetFunction(backend, budgetReport));
    registry.registerFunction("saveSchoolBudget", budgetFunction(backend, saveBudget));
    registry.registerFunction("acknowledgeBudgetAlerts", budgetFunction(backend, acknowledge));
    registry.registerFunction("saveBudgetAlertRecipients", budgetFunction(backend, saveRecipients));
    registry.registerFunction("saveCostSettings", budgetFunction(backend, saveCostSettings));
}

} // namespace CloudBackend
