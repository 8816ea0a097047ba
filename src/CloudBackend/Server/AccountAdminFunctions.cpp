// The local server's administrators' account inspection: exports, progress, files and the chat policy.

#include "CloudBackend/Server/AccountAdminFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// Answers administrators' calls on the local server from the documents of a LocalBackend. Requests
// pass administeredTenant first, which settles the tenant or refuses; after that personOf and
// schoolsOf work out which schools the caller and the inspected person share. Accounts and files
// are read from the default database, while staff, pupils, chats, mails and the policy come from
// the tenant's own. No state is kept between calls, so a changed staff record counts from the next
// call on. Apart from the mail log and the policy document, the handlers only read documents.
BackendError refused(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }

// A missing field, a field of another type and an empty text all give "", so callers check for
// emptiness once and need no null tests.
std::string text(const AnyValue* value) { return value && value->stringValue() ? *value->stringValue() : std::string(); }

// Puts an address in the form that personOf compares with: surrounding blanks removed and letters
// in lower case. The query is an exact match, so without this an address typed with a capital
// would find nobody.
std::string normalized(std::string email)
{
    // Takes an unsigned char because std::isspace is undefined for negative values, which plain
    // char can hold for non-ASCII bytes.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!email.empty() && blank(static_cast<unsigned char>(email.back()))) email.pop_back();
    email.erase(email.begin(), std::ranges::find_if_not(email, blank));
    std::ranges::transform(email, email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return email;
}

std::optional<std::string> referenceID(const AnyValue* value)
{
    const auto* reference = value ? value->referenceValue() : nullptr;
    if (!reference) return std::nullopt;
    const auto slash = reference->path.rfind('/');
    // Keeps what follows the last slash: "scholen/abc" gives "abc". A path without a slash is
    // returned whole.
    return reference->path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The first staff, else pupil, record of the address in the tenant, with its collection.
std::optional<std::pair<std::string, DocumentSnapshot>> personOf(LocalBackend& engine, const std::string& tenant,
                                                                 const std::string& email)
{
    // The order decides when an address occurs in both collections: the staff record wins, and
    // with it the wider set of schools that schoolsOf reads.
    for (const std::string collection : {"medewerkers", "leerlingen"}) {
        const auto found = engine.firestore(tenant)
                               ->collection(collection)
                               .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
                               .where("email", FilterOperator::equal, AnyValue(email))
                               .limit(1)
                               .get();
        if (found && !found->documents.empty()) return std::pair{collection, found->documents.front()};
    }
    return std::nullopt;
}

// A pupil has at most one school. Staff have a main school plus a list, and the set drops the
// repeat when the main school is also in that list. No usable reference gives an empty set, which
// matches nothing in the reach checks.
std::set<std::string> schoolsOf(const std::string& collection, const DocumentSnapshot& person)
{
    std::set<std::string> schools;
    if (auto main = referenceID(person.get(collection == "medewerkers" ? "hoofdvestiging" : "school"))) schools.insert(*main);
    if (collection == "medewerkers")
        if (const auto* all = person.get("alleVestigingen"); all && all->arrayValue())
            for (const auto& entry : *all->arrayValue())
                if (auto id = referenceID(&entry)) schools.insert(*id);
    return schools;
}

// Timestamps are written out by describe(); a value already stored as text passes through
// unchanged, and any other type gives "".
std::string isoDate(const AnyValue* value)
{
    if (!value) return {};
    if (value->kind() == AnyValue::Kind::Timestamp) return value->describe();
    return text(value);
}

// The tenant the caller administers when it is the payload's, else the refusal: `denial` when the
// caller is no administrator of it.
std::expected<std::string, BackendError> administeredTenant(LocalBackend& engine, const AnyValue& payload,
                                                            const CallContext& context,
                                                            std::string denial = "Alleen beheerders van deze omgeving mogen dit.")
{
    const AnyValue claims(context.claims);
    const auto flag = [&](const char* name) {
        const auto* value = claims[name];
        // Compares with true explicitly, so a claim that is absent or not a boolean does not count
        // as a right.
        return value && value->boolValue() == true;
    };
    const auto deny = refused(StatusCode::permissionDenied, std::move(denial));
    // The caller's rights are checked before the payload is looked at, so someone without any of
    // the three flags gets the same refusal whatever tenant they name.
    if (!context.uid || !(flag("admin") || flag("badmin") || flag("super"))) return std::unexpected(deny);
    const auto tenant = text(payload["tenant"]);
    if (!isValidPathSegmentID(tenant)) return std::unexpected(refused(StatusCode::invalidArgument, "tenant ontbreekt."));
    const auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callerTenant.error());
    // Only a super user whose own tenant is "default" may act on other tenants; a super user of
    // tenant "a" naming "b" is refused like everybody else.
    const bool rootSuper = flag("super") && *callerTenant == std::optional<std::string>("default");
    // A caller without a tenant holds an empty optional, which never equals the requested one, so
    // that case is refused here too.
    if (!rootSuper && *callerTenant != std::optional<std::string>(tenant)) return std::unexpected(deny);
    return tenant;
}

// Handles four actions, sending and history for staff and for pupils. Sending stores a record in
// "welkomMails" and the history reads those records back, so the field names in both halves must
// stay equal.
std::expected<AnyValue, BackendError> welcomeMail(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const auto tenant = administeredTenant(engine, payload, context);
    if (!tenant) return std::unexpected(tenant.error());
    const auto action = text(payload["action"]);
    // Unknown actions also come out as not staff at this point; they are refused further down,
    // before anything is read or written for them.
    const bool staff = action == "stuurNaarMedewerker" || action == "geschiedenisMedewerker";
    const std::string collection = staff ? "medewerkers" : "leerlingen";
    const auto database = engine.firestore(*tenant);
    const auto mails = database->collection("welkomMails");
    if (action == "stuurNaarMedewerker" || action == "stuurNaarLeerling") {
        const auto* ids = payload[staff ? "medewerkerIds" : "leerlingIds"];
        // An empty list is accepted and answers with 0 sent and 0 skipped; more than 500 ids are
        // refused as a whole.
        if (!ids || !ids->arrayValue() || ids->arrayValue()->size() > 500)
            return std::unexpected(refused(StatusCode::invalidArgument, "Geen geldige lijst."));
        std::int64_t sent = 0;
        std::int64_t skipped = 0;
        for (const auto& id : *ids->arrayValue()) {
            // An id that cannot be part of a document path gets an empty snapshot in place of a
            // lookup. It is then counted as skipped, so one bad id does not fail the whole list.
            const auto person = isValidPathSegmentID(text(&id)) ? database->document(collection + "/" + text(&id)).get(Source::server)
                                                                : std::expected<DocumentSnapshot, BackendError>(DocumentSnapshot{});
            if (!person) return std::unexpected(person.error());
            const auto email = text(person->get("email"));
            // Only published people with something like an address are noted. The others are
            // counted, so sent plus skipped equals the number of ids given.
            if (!person->exists() || text(person->get("_fl_meta_.status")) != "publish" || email.find('@') == std::string::npos) {
                ++skipped;
                continue;
            }
            const auto noted = mails.document(autoID()).set({{"collectie", AnyValue(collection)}, {"persoonId", AnyValue(text(&id))},
                                                             {"email", AnyValue(email)}, {"verstuurd", FieldValue::serverTimestamp()}});
            if (!noted) return std::unexpected(noted.error());
            ++sent;
        }
        return AnyValue::map({{"sent", AnyValue(sent)}, {"skipped", AnyValue(skipped)}});
    }
    // Comes after the sending branch, so only the two history actions may pass.
    if (action != "geschiedenisMedewerker" && action != "geschiedenisLeerling")
        return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende actie."));
    const auto person = text(payload[staff ? "medewerkerId" : "leerlingId"]);
    if (!isValidPathSegmentID(person)) return std::unexpected(refused(StatusCode::invalidArgument, "Geen persoon."));
    const auto found = mails.where("collectie", FilterOperator::equal, AnyValue(collection))
                           .where("persoonId", FilterOperator::equal, AnyValue(person))
                           .get(Source::server);
    if (!found) return std::unexpected(found.error());
    std::vector<std::pair<std::string, AnyValue>> ordered;
    for (const auto& mail : found->documents) {
        const auto* when = mail.get("verstuurd");
        const auto stamp = when ? when->describe() : std::string();
        // No mail leaves a local backend: each noted one reads as sent, under the mail's own subject.
        ordered.push_back({stamp + "|" + std::string(mail.id()),
                           AnyValue::map({{"email", AnyValue(text(mail.get("email")))}, {"verstuurd", AnyValue(stamp)},
                                          {"subject", AnyValue(std::string("Welkom bij Korvane"))},
                                          {"status", AnyValue(std::string("sent"))}, {"createdAt", AnyValue(stamp)}})});
    }
    // Sorts on the key alone; the mails themselves need no ordering of their own.
    std::ranges::sort(ordered, {}, &std::pair<std::string, AnyValue>::first);
    AnyValue::Array list;
    for (auto& entry : ordered) list.push_back(std::move(entry.second));
    return AnyValue::map({{"mails", AnyValue(std::move(list))}});
}

} // namespace

void registerWelcomeMailFunction(LocalBackend& backend)
{
    // The registered function keeps this plain pointer, so the backend must outlive every call
    // made through its registry.
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "welkomMail", [engine](const AnyValue& request, const CallContext& context, const StreamMessageHandler&) {
            return welcomeMail(*engine, callPayload(request), context);
        });
}

namespace {

// One page of `items` after the item whose id is the cursor, `pageSize` at most, with the cursor of
// the next page while more follow.
AnyValue inspectionPage(std::vector<AnyValue::Map> items, const std::string& cursor, std::size_t pageSize = 20)
{
    // Items must already be in a fixed order and all have an "id". With 45 items and pages of 20,
    // the first page ends at index 19 and gives that id as cursor, the second covers 20 to 39, and
    // the third holds the last 5 without a cursor.
    std::size_t first = 0;
    if (!cursor.empty()) {
        const auto at = std::ranges::find_if(items, [&](const AnyValue::Map& item) { return text(&item.at("id")) == cursor; });
        // A cursor that matches no item, for instance because that item was deleted, gives an
        // empty page without a next cursor, so a client that keeps asking comes to an end.
        first = at == items.end() ? items.size() : static_cast<std::size_t>(at - items.begin()) + 1;
    }
    AnyValue::Array out;
    for (auto i = first; i < items.size() && out.size() < pageSize; ++i) out.emplace_back(items[i]);
    AnyValue::Map reply;
    // Set only while items remain after this page, so a missing cursor is the sign of the last
    // page. Computed before out is moved into the reply below.
    if (first + out.size() < items.size() && !out.empty()) reply["cursor"] = AnyValue(items[first + out.size() - 1].at("id"));
    reply["items"] = AnyValue(std::move(out));
    return AnyValue(std::move(reply));
}

// The inspection of one account in the caller's reach: what may be seen, its learning progress
// ("accounts/<id>/voortgang"), its files ("bestanden" it made in the tenant, hidden ones left out)
// and the download address of one of them.
std::expected<AnyValue, BackendError> inspectedAccount(LocalBackend& engine, const std::string& action, const std::string& id,
                                                       const std::string& tenant, const AnyValue& payload)
{
    // The answer is fixed: the caller has already passed the reach check in accountAdminAction,
    // and no document is read for it.
    if (action == "describe")
        return AnyValue::map({{"progress", AnyValue(true)}, {"history", AnyValue(true)}, {"files", AnyValue(true)}, {"copyId", AnyValue(true)}});
    const auto cursor = text(payload["cursor"]);
    if (action == "progress") {
        auto entries = engine.firestore()->collection("accounts/" + id + "/voortgang").get(Source::server);
        if (!entries) return std::unexpected(entries.error());
        std::vector<AnyValue::Map> items;
        for (const auto& entry : entries->documents) {
            AnyValue::Map item{{"id", AnyValue(std::string(entry.id()))},
                               {"title", AnyValue(text(entry.get("titel")))},
                               {"tree", AnyValue(text(entry.get("leerlijn")))},
                               {"createdAt", AnyValue(isoDate(entry.get("bijgewerkt")))}};
            // Copies a count only when it is a number, so a client can tell an unknown count from
            // 0.
            for (const auto& [from, to] : {std::pair{"voltooid", "completed"}, std::pair{"totaal", "total"}})
                if (const auto* number = entry.get(from); number && number->numberValue()) item[to] = *number;
            AnyValue::Array nodes;
            if (const auto* steps = entry.get("stappen"); steps && steps->arrayValue())
                for (const auto& step : *steps->arrayValue()) {
                    AnyValue::Map node{{"title", AnyValue(text(step["titel"]))}, {"status", AnyValue(text(step["status"]))}};
                    // A step without a completion date leaves the key out, where an empty text
                    // might be taken for a date.
                    if (const auto* done = step["voltooidOp"]; done && !done->isNull()) node["completedAt"] = AnyValue(isoDate(done));
                    nodes.emplace_back(std::move(node));
                }
            item["nodes"] = AnyValue(std::move(nodes));
            items.push_back(std::move(item));
        }
        // The cursor is an id, so every request has to list the entries in the same order for the
        // next page to start at the right place.
        std::ranges::sort(items, {}, [](const AnyValue::Map& item) { return text(&item.at("id")); });
        return inspectionPage(std::move(items), cursor);
    }
    // The one test for both the file list and the download address: a file left out of the list is
    // refused by its id too. Change the rule here so the two stay in step.
    const auto ownFile = [&](const DocumentSnapshot& file) {
        return text(file.get("_fl_meta_.createdBy")) == id && text(file.get("_fl_meta_.locale")) == tenant &&
               !(file.get("hiddenInFileManager") && file.get("hiddenInFileManager")->boolValue() == true);
    };
    if (action == "files") {
        auto files = engine.firestore()->collection("bestanden").get(Source::server);
        if (!files) return std::unexpected(files.error());
        std::vector<AnyValue::Map> items;
        for (const auto& file : files->documents) {
            if (!ownFile(file)) continue;
            const auto original = text(file.get("originalFileName"));
            // Shows the name the file was uploaded under, else its stored name. Unfinished files
            // are listed as well, with "available" false until the status is "afgerond" and a
            // storage path is known.
            items.push_back({{"id", AnyValue(std::string(file.id()))},
                             {"name", AnyValue(original.empty() ? text(file.get("file")) : original)},
                             {"status", AnyValue(text(file.get("status")))},
                             {"contentType", AnyValue(text(file.get("contentType")))},
                             {"createdAt", AnyValue(isoDate(file.get("_fl_meta_.createdDate")))},
                             {"available", AnyValue(text(file.get("status")) == "afgerond" && !text(file.get("storagePath")).empty())}});
        }
        std::ranges::sort(items, {}, [](const AnyValue::Map& item) { return text(&item.at("id")); });
        return inspectionPage(std::move(items), cursor);
    }
    // "file-url"
    const auto fileID = text(payload["fileId"]);
    if (!isValidPathSegmentID(fileID)) return std::unexpected(refused(StatusCode::invalidArgument, "fileId ontbreekt."));
    const auto file = engine.firestore()->document("bestanden/" + fileID).get(Source::server);
    if (!file) return std::unexpected(file.error());
    // A file that does not exist and one that belongs to somebody else get the same answer, so the
    // reply does not tell which ids are in use.
    if (!file->exists() || !ownFile(*file)) return std::unexpected(refused(StatusCode::notFound, "Dit bestand bestaat niet meer."));
    // The two parts are joined as they are, with no separator put between them.
    const auto object = text(file->get("storagePath")) + text(file->get("file"));
    auto address = engine.downloadAddress(object);
    if (!address) return std::unexpected(address.error());
    const auto original = text(file->get("originalFileName"));
    return AnyValue::map({{"url", AnyValue(std::move(*address))}, {"name", AnyValue(original.empty() ? text(file->get("file")) : original)}});
}

// Who may inspect whose chats and files, per setting; kept in the tenant's "inzagebeleid/chat". A
// stored value that is no preset (a list made elsewhere) comes back as "huidig" with its entries in
// "afwijkingen"; a saved preset replaces it.
std::expected<AnyValue, BackendError> chatInspectionPolicy(LocalBackend& engine, const std::string& action,
                                                           const std::string& tenant, const AnyValue& payload)
{
    // The accepted presets differ per setting: "docenten" is valid only for pupils' chats. The
    // keys are also the field names in the stored document and in the reply.
    static const std::vector<std::pair<std::string, std::set<std::string>>> settings{
        {"leerlingen", {"eigenaar", "bestuur", "beheerders", "docenten"}},
        {"medewerkers", {"eigenaar", "bestuur", "beheerders"}},
        {"bestandenLeerlingen", {"eigenaar", "bestuur", "beheerders"}},
        {"bestandenMedewerkers", {"eigenaar", "bestuur", "beheerders"}}};
    auto document = engine.firestore(tenant)->document("inzagebeleid/chat");
    auto stored = document.get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    AnyValue::Map values;
    for (const auto& [key, presets] : settings) {
        const auto value = text(stored->exists() ? stored->get(key) : nullptr);
        // A setting that is missing or not a text reads as "eigenaar", so all four settings are
        // present in each reply, even before anything was saved.
        values[key] = AnyValue(value.empty() ? std::string("eigenaar") : value);
    }
    const auto* storedExceptions = stored->exists() ? stored->get("afwijkingen") : nullptr;
    AnyValue::Map exceptions = storedExceptions && storedExceptions->mapValue() ? *storedExceptions->mapValue() : AnyValue::Map{};
    if (action == "save-chat-policy") {
        const auto* policy = payload["beleid"];
        if (!policy || !policy->mapValue() || policy->mapValue()->empty())
            return std::unexpected(refused(StatusCode::invalidArgument, "beleid ontbreekt."));
        // Each entry is checked before anything is written, so one unknown setting or preset
        // refuses the whole save. Settings not mentioned keep the value read above: saving only
        // "medewerkers" leaves a stored "leerlingen" as it was.
        for (const auto& [key, value] : *policy->mapValue()) {
            const auto setting = std::ranges::find(settings, key, &std::pair<std::string, std::set<std::string>>::first);
            if (setting == settings.end() || !value.stringValue() || !setting->second.contains(*value.stringValue()))
                return std::unexpected(refused(StatusCode::invalidArgument, "Onbekende instelling voor " + key + "."));
            values[key] = value;
            // Choosing a preset ends the exceptions for that setting; those of the other settings
            // stay.
            exceptions.erase(key);
        }
        // Holds all four settings and the remaining exceptions, not just the changed ones. It is a
        // copy because values is still needed for the reply.
        auto fields = values;
        fields["afwijkingen"] = AnyValue(exceptions);
        if (auto written = document.set(fields); !written) return std::unexpected(written.error());
    }
    // Reading and saving answer in the same form. After a save this is built from the values just
    // written, without another read.
    auto reply = values;
    reply["afwijkingen"] = AnyValue(std::move(exceptions));
    return AnyValue(std::move(reply));
}

} // namespace

// Judges reach by school only and does not compare the account's tenant, so callers must check
// that first, as accountAdminAction does.
bool accountInCallerReach(LocalBackend& engine, const std::string& tenant, const DocumentData& claims,
                          const DocumentSnapshot& account)
{
    const AnyValue caller(claims);
    const auto flag = [&](const char* name) {
        const auto* value = caller[name];
        return value && value->boolValue() == true;
    };
    // These two roles reach each account of the tenant, so no person records are looked up for
    // them.
    if (flag("badmin") || flag("super")) return true;
    const auto own = personOf(engine, tenant, normalized(text(caller["email"])));
    // An administrator without a staff record has no schools to compare and reaches nobody.
    if (!own || own->first != "medewerkers") return false;
    const auto reach = schoolsOf(own->first, own->second);
    const auto person = personOf(engine, tenant, normalized(text(account.get("email"))));
    if (!person) return false;
    // One shared school is enough: a staff member of A and B reaches a pupil of B. Two people
    // without schools share none, so empty sets give false.
    return std::ranges::any_of(schoolsOf(person->first, person->second), [&](const std::string& one) { return reach.contains(one); });
}

// An empty optional means that the action is not one of those handled here and the caller may try
// other handlers; a refusal is a filled optional holding an error. The checks run from tenant to
// role to account, so no account data is returned before all of them have passed.
std::optional<std::expected<AnyValue, BackendError>>
accountAdminAction(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const auto action = text(payload["action"]);
    static const std::set<std::string> actions{"export", "describe", "progress", "files", "file-url", "chat-policy", "save-chat-policy"};
    if (!actions.contains(action)) return std::nullopt;
    const AnyValue claims(context.claims);
    const auto flag = [&](const char* name) {
        const auto* value = claims[name];
        return value && value->boolValue() == true;
    };
    const std::string denial = "Je mag deze accounts niet inzien.";
    const auto deny = [&] { return std::unexpected(refused(StatusCode::permissionDenied, denial)); };
    const auto administered = administeredTenant(engine, payload, context, denial);
    if (!administered) return std::unexpected(administered.error());
    const auto& tenant = *administered;
    // The inspection policy is the board's: a school administrator may not widen his own reach.
    if (action == "chat-policy" || action == "save-chat-policy") {
        if (!flag("badmin") && !flag("super"))
            return std::unexpected(refused(StatusCode::permissionDenied, "Alleen het bestuur stelt de inzage in."));
        return chatInspectionPolicy(engine, action, tenant, payload);
    }

    if (action != "export") {
        const auto id = text(payload["accountId"]);
        if (!isValidPathSegmentID(id)) return std::unexpected(refused(StatusCode::invalidArgument, "accountId ontbreekt."));
        const auto account = engine.firestore()->document("accounts/" + id).get(Source::server);
        if (!account) return std::unexpected(account.error());
        // A missing account, one of another tenant and one out of reach are refused in the same
        // words, so the caller cannot find out which ids exist elsewhere.
        if (!account->exists() || text(account->get("_fl_meta_.locale")) != tenant) return deny();
        if (!accountInCallerReach(engine, tenant, context.claims, *account)) return deny();
        return inspectedAccount(engine, action, id, tenant, payload);
    }

    const auto* ids = payload["accountIds"];
    // The upper bound also limits the work, since each account in the export costs several
    // lookups.
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty() || ids->arrayValue()->size() > 100)
        return std::unexpected(refused(StatusCode::invalidArgument, "Kies 1 tot 100 accounts."));
    // Only used to detect repeats: an id given twice refuses the export, so the reply has exactly
    // one item per requested id.
    std::set<std::string> seen;
    for (const auto& id : *ids->arrayValue())
        if (!isValidPathSegmentID(text(&id)) || !seen.insert(text(&id)).second)
            return std::unexpected(refused(StatusCode::invalidArgument, "Kies 1 tot 100 accounts."));

    // A plain administrator reaches the schools of his own staff record only.
    std::optional<std::set<std::string>> reach;
    // For the board and super users reach stays unset, meaning no limit. An empty set means the
    // opposite: the caller reaches no school, and every account is refused.
    if (!flag("badmin") && !flag("super")) {
        const auto own = personOf(engine, tenant, normalized(text(claims["email"])));
        reach = own && own->first == "medewerkers" ? schoolsOf(own->first, own->second) : std::set<std::string>{};
    }
    AnyValue::Array items;
    for (const auto& id : *ids->arrayValue()) {
        const auto account = engine.firestore()->document("accounts/" + text(&id)).get(Source::server);
        if (!account) return std::unexpected(account.error());
        // One account out of bounds refuses the whole export; it is not silently left out, so a
        // reply with items is always complete.
        if (!account->exists() || text(account->get("_fl_meta_.locale")) != tenant) return deny();
        const auto email = text(account->get("email"));
        const auto person = personOf(engine, tenant, normalized(email));
        std::string school;
        if (person) {
            const auto schools = schoolsOf(person->first, person->second);
            // Tested before the school's name is looked up and before anything about the person
            // goes into the reply.
            if (reach && std::ranges::none_of(schools, [&](const std::string& one) { return reach->contains(one); })) return deny();
            const auto main = referenceID(person->second.get(person->first == "medewerkers" ? "hoofdvestiging" : "school"));
            // Falls back to an empty school name when the school has no record, since a missing
            // name is no reason to fail the export.
            if (main)
                if (const auto named = engine.firestore(tenant)->document("scholen/" + *main).get(); named && named->exists())
                    school = text(named->get("naam"));
        } else if (reach) {
            // An account without a person record has no known school. A limited caller is
            // therefore refused, while an unlimited one gets the item with an empty school.
            return deny();
        }
        const auto* name = account->get("displayName");
        const auto* progress = account->get("elearningVoortgang");
        // A missing "enabled" field counts as enabled; only the stored text "No" turns it off.
        // "started" tells just whether the progress field exists, whatever it contains.
        AnyValue::Map item{{"id", AnyValue(text(&id))},
                           {"name", AnyValue(name && name->stringValue() ? *name->stringValue() : text(account->get("naam")))},
                           {"email", AnyValue(email)},
                           {"role", AnyValue(referenceID(account->get("permissions")).value_or(""))},
                           {"school", AnyValue(school)},
                           {"createdAt", AnyValue(isoDate(account->get("_fl_meta_.createdDate")))},
                           {"lastLogin", AnyValue(isoDate(account->get("laatsteInlog")))},
                           {"enabled", AnyValue(text(account->get("enabled")) != "No")},
                           {"started", AnyValue(progress != nullptr)}};
        if (progress && progress->mapValue())
            for (const char* key : {"recordedComplete", "percentage", "completed", "total"})
                if (const auto* value = (*progress)[key]) item[key] = *value;
        items.push_back(AnyValue(std::move(item)));
    }
    return AnyValue::map({{"items", AnyValue(std::move(items))}});
}

// Gives the schools of a plain administrator by address. Unknown addresses and pupils get an empty
// set, which stands for no reach at all, not for an unlimited one.
std::set<std::string> staffSchoolReach(LocalBackend& engine, const std::string& tenant, const std::string& email)
{
    const auto own = personOf(engine, tenant, normalized(email));
    return own && own->first == "medewerkers" ? schoolsOf(own->first, own->second) : std::set<std::string>{};
}

namespace {

// "YYYY-MM" with a month 1-12; none for anything else.
std::optional<std::pair<int, unsigned>> parsedMonth(const std::string& key)
{
    // Checks the form before converting: "2024-1" fails on its length and "2024/01" on its fifth
    // character.
    if (key.size() != 7 || key[4] != '-') return std::nullopt;
    for (std::size_t index = 0; index < key.size(); ++index)
        if (index != 4 && !std::isdigit(static_cast<unsigned char>(key[index]))) return std::nullopt;
    // Cannot throw, since every character converted is known to be a digit.
    const int year = std::stoi(key.substr(0, 4));
    const auto month = static_cast<unsigned>(std::stoi(key.substr(5, 2)));
    if (month < 1 || month > 12) return std::nullopt;
    return std::pair{year, month};
}

} // namespace

// Counts a tenant's chat messages in one month, in total and per model, for one school or for all
// the caller may see. Messages are filtered one by one after a read of the whole collection, with
// the school and model of each chat looked up on the way.
std::expected<AnyValue, BackendError> schoolChatReport(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const AnyValue claims(context.claims);
    const auto flag = [&](const char* name) {
        const auto* value = claims[name];
        return value && value->boolValue() == true;
    };
    const std::string denial = "Je mag dit overzicht niet zien.";
    const auto deny = [&] { return std::unexpected(refused(StatusCode::permissionDenied, denial)); };
    const auto administered = administeredTenant(engine, payload, context, denial);
    if (!administered) return std::unexpected(administered.error());
    const auto& tenant = *administered;
    const auto month = parsedMonth(text(payload["month"]));
    if (!month) return std::unexpected(refused(StatusCode::invalidArgument, "Kies een maand als JJJJ-MM."));
    const auto* schoolValue = payload["schoolId"];
    std::optional<std::string> school;
    // Leaving schoolId out means all schools in reach. A value that is present but not a usable id
    // is refused and not treated as absent, which would widen the report.
    if (schoolValue) {
        school = text(schoolValue);
        if (!isValidPathSegmentID(*school)) return std::unexpected(refused(StatusCode::invalidArgument, "schoolId is ongeldig."));
    }
    // A plain administrator sees the schools of his own staff record, one at a time or together.
    std::optional<std::set<std::string>> reach;
    if (!flag("badmin") && !flag("super")) {
        const auto own = personOf(engine, tenant, normalized(text(claims["email"])));
        reach = own && own->first == "medewerkers" ? schoolsOf(own->first, own->second) : std::set<std::string>{};
        // Asking for a school outside the reach is refused outright. Without a school, messages
        // out of reach are left out below.
        if (school && !reach->contains(*school)) return deny();
    }

    using namespace std::chrono;
    // The type is written std::chrono::month because the local variable month hides the short
    // name.
    const auto from = sys_days(year_month_day(year(month->first), std::chrono::month(month->second), day(1)));
    // First day of the next month, not included in the range, so no month lengths are needed: for
    // "2024-12" the range runs from 1 December 2024 up to 1 January 2025, midnight UTC.
    const auto to = sys_days(year_month_day(year(month->first), std::chrono::month(month->second), day(1)) + months(1));
    auto database = engine.firestore(tenant);
    auto messages = database->collection("chatberichten").get(Source::server);
    if (!messages) return std::unexpected(messages.error());
    // The three maps remember lookups during this call, so a chat or author with many messages is
    // read once. Chats without a record are stored as well, with no model and no schools.
    std::map<std::string, std::optional<std::string>> chatModels;
    std::map<std::string, std::set<std::string>> chatSchools;
    std::map<std::string, std::set<std::string>> creatorSchools;
    // Returns a reference into creatorSchools. It stays valid while later authors are added,
    // because std::map does not move its elements.
    const auto schoolsOfCreator = [&](const std::string& uid) -> const std::set<std::string>& {
        if (const auto found = creatorSchools.find(uid); found != creatorSchools.end()) return found->second;
        std::set<std::string> schools;
        if (isValidPathSegmentID(uid))
            if (const auto account = engine.firestore()->document("accounts/" + uid).get(Source::server); account && account->exists())
                if (const auto person = personOf(engine, tenant, normalized(text(account->get("email"))))) schools = schoolsOf(person->first, person->second);
        return creatorSchools.emplace(uid, std::move(schools)).first->second;
    };
    std::int64_t total = 0, images = 0;
    std::set<std::string> accounts;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> perModel;
    for (const auto& message : messages->documents) {
        const auto* created = message.get("_fl_meta_.createdDate");
        const auto stamp = created ? created->timestampValue() : std::nullopt;
        // Messages without a timestamp fall in no month and are skipped, before any lookup is
        // spent on them.
        if (!stamp || stamp->timePoint() < from || stamp->timePoint() >= to) continue;
        const auto chat = referenceID(message.get("chat")).value_or("");
        // Presence in chatModels marks a chat as looked up, so both maps must be filled together
        // below.
        if (!chatModels.contains(chat)) {
            std::optional<std::string> model;
            std::set<std::string> schools;
            if (isValidPathSegmentID(chat))
                if (const auto record = database->document("chats/" + chat).get(Source::server); record && record->exists()) {
                    if (const auto id = text(record->get("modelIdentifier")); !id.empty()) model = id;
                    if (const auto id = text(record->get("schoolId")); !id.empty()) schools.insert(id);
                }
            chatModels[chat] = model;
            chatSchools[chat] = std::move(schools);
        }
        const auto creator = text(message.get("_fl_meta_.createdBy"));
        // A message belongs to the school its chat names, else to its author's schools.
        const auto& schools = chatSchools[chat].empty() ? schoolsOfCreator(creator) : chatSchools[chat];
        // Without a known school a message fails both this filter and the next one, so it counts
        // only in an unrestricted report over all schools.
        if (school && !schools.contains(*school)) continue;
        if (reach && std::ranges::none_of(schools, [&](const std::string& one) { return reach->contains(one); })) continue;
        // Images and other messages are counted apart: 5 texts and 2 images give "messages" 5 and
        // "images" 2, not 7.
        const bool image = text(message.get("type")) == "beeld";
        (image ? images : total) += 1;
        if (!creator.empty()) accounts.insert(creator);
        auto model = text(message.get("modelIdentifier"));
        // The model noted on the message comes first, as the chat's own is only a fallback for
        // messages that name none.
        if (model.empty()) model = chatModels[chat].value_or("");
        // Has to stay after the totals: a message without a known model still counts there and for
        // its author, so the counts per model can add up to less than the totals.
        if (model.empty()) continue;
        auto& counts = perModel[model];
        (image ? counts.second : counts.first) += 1;
    }
    AnyValue::Array models;
    // The map keeps its keys sorted, so the models come out in order of identifier on every call.
    for (const auto& [id, counts] : perModel)
        models.push_back(AnyValue::map({{"identifier", AnyValue(id)}, {"messages", AnyValue(counts.first)}, {"images", AnyValue(counts.second)}}));
    return AnyValue::map({{"messages", AnyValue(total)},
                          {"images", AnyValue(images)},
                          {"activeAccounts", AnyValue(static_cast<std::int64_t>(accounts.size()))},
                          {"models", AnyValue(std::move(models))}});
}

} // namespace CloudBackend
