// How the local server checks the owners' rules on staff records and accounts.

#include "CloudBackend/Server/DocumentRules.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// The slash belongs to the prefix, so a collection whose name merely starts with this word does
// not match.
constexpr std::string_view employees = "medewerkers/";
constexpr std::string_view mainLocation = "hoofdvestiging";

BackendError denied()
{
    return BackendError(Service::firestore, StatusCode::permissionDenied, "Missing or insufficient permissions.");
}

// Goes through unsigned char because tolower is undefined for negative values, which bytes above
// 127 can be where char is signed.
std::string lowered(std::string_view text)
{
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// With a mask, the mask decides: a field named there without a value counts, and so does a path
// inside the field. Without one, the written fields decide. Operations other than an update do not
// count.
bool touchesMainLocation(const Write& write)
{
    if (write.operation != Write::Operation::update) return false;
    if (!write.mask) return write.fields.contains(mainLocation);
    return std::ranges::any_of(*write.mask, [](const FieldPath& field) {
        return !field.segments().empty() && field.segments().front() == mainLocation;
    });
}

// Whether the caller's identity tenant is the one whose database this is.
bool isBoardAdministratorOf(LocalBackend& engine, std::string_view database, const AnyValue& claims)
{
    const auto* badmin = claims["badmin"];
    // A claim that is missing or not a boolean is no right.
    if (!badmin || badmin->boolValue() != true) return false;
    const auto* firebase = claims["firebase"];
    const auto* tenantID = firebase ? (*firebase)["tenant"] : nullptr;
    // A caller without an identity tenant belongs to the default database.
    if (!tenantID || !tenantID->stringValue()) return database == defaultDatabaseName;
    // The claim holds the tenant's identifier, whereas databases go by its key, so the tenant's
    // document has to translate one into the other.
    auto tenants = engine.firestore()->collection("tenants").where("tenantId", FilterOperator::equal, *tenantID).limit(1).get();
    if (!tenants || tenants->empty()) return false;
    const auto* key = tenants->documents.front().get("tenant");
    return key && key->stringValue() && *key->stringValue() == database;
}

// The tenant whose accounts the caller administers: its key, "*" for a super administrator of
// "default", none for anyone else.
std::optional<std::string> administeredTenant(LocalBackend& engine, const DocumentData& claims)
{
    const AnyValue caller(claims);
    const auto flag = [&](const char* name) {
        const auto* value = caller[name];
        return value && value->boolValue() == true;
    };
    // A super claim alone is enough to go on; the caller's tenant then decides how far it reaches.
    const bool super = flag("super");
    if (!super && !flag("admin") && !flag("badmin")) return std::nullopt;
    const auto key = callerTenantKey(engine, caller);
    // The lookup may fail or find no tenant; either way the caller administers nothing.
    if (!key || !*key) return std::nullopt;
    // The order of these cases matters. Super in "default" gives "*", admin or badmin in "default"
    // gives none, and all three in tenant "a" give "a", so super reaches everywhere only from
    // "default".
    if (super && **key == "default") return std::string("*");
    if (**key == "default") return std::nullopt;
    return **key;
}

// Even "*" needs a locale that is present and textual; a record without one is nobody's to
// administer.
bool localeAllowed(const std::string& tenant, const AnyValue* locale)
{
    return locale && locale->stringValue() && (tenant == "*" || *locale->stringValue() == tenant);
}

} // namespace

// Decides for one account document, from the stored record and not from what the write claims. A
// null write means a read, which needs only the right tenant; a change or delete must also be
// within the caller's reach. As the account must exist already, creating one is never granted
// here.
bool administersAccount(LocalBackend& engine, std::string_view database, std::string_view path,
                        const DocumentData& claims, const Write* write)
{
    constexpr std::string_view accounts = "accounts/";
    if (database != defaultDatabaseName || !path.starts_with(accounts)) return false;
    const auto id = path.substr(accounts.size());
    // Matches "accounts/a", but not "accounts/" or anything deeper such as "accounts/a/sessies/b".
    if (id.empty() || id.find('/') != std::string_view::npos) return false;
    const auto tenant = administeredTenant(engine, claims);
    if (!tenant) return false;
    const auto stored = engine.firestore()->document(path).get(Source::server);
    const auto* storedLocale = stored ? stored->get("_fl_meta_.locale") : nullptr;
    // Once past this line the stored locale is known to be text, which the reach check below
    // relies on when it dereferences it.
    if (!stored || !stored->exists() || !localeAllowed(*tenant, storedLocale)) return false;
    // A plain administrator changes or deletes only the accounts of his own schools.
    if (write && write->operation != Write::Operation::verify &&
        !accountInCallerReach(engine, *storedLocale->stringValue(), claims, *stored))
        return false;
    if (write && write->operation == Write::Operation::update) {
        // A write may keep or leave the locale, never name another tenant's.
        const auto meta = write->fields.find("_fl_meta_");
        const auto* locale = meta == write->fields.end() ? nullptr : meta->second["locale"];
        if (locale && !localeAllowed(*tenant, locale)) return false;
        // A value here that is not a map would replace the whole block, and the locale with it.
        if (meta != write->fields.end() && !meta->second.mapValue()) return false;
        // A write without a mask speaks for the whole document, so it has to name the locale
        // itself.
        if (!write->mask && write->operation == Write::Operation::update && !locale) return false;
    }
    return true;
}

// Allows two kinds of query: the sessions of a single account, judged as a read of that account,
// and the accounts collection when a filter pins the locale to one the caller administers.
bool administersAccountQuery(LocalBackend& engine, std::string_view database, const QuerySpec& query,
                             const DocumentData& claims)
{
    if (database != defaultDatabaseName) return false;
    // The sessions of one account: counted and summed for the account's own administrators.
    constexpr std::string_view sessions = "/sessies";
    const std::string_view path = query.collectionPath;
    // The 9 is the length of "accounts/", so the search looks for a slash inside the identifier.
    // "accounts/a/sessies" is judged by "accounts/a"; "accounts/a/b/c/sessies" falls through and
    // is refused below. "accounts/sessies" is cut to "accounts", which administersAccount refuses.
    if (path.starts_with("accounts/") && path.ends_with(sessions) &&
        path.substr(0, path.size() - sessions.size()).find('/', 9) == std::string_view::npos)
        return administersAccount(engine, database, path.substr(0, path.size() - sessions.size()), claims);
    if (path != "accounts") return false;
    const auto tenant = administeredTenant(engine, claims);
    if (!tenant) return false;
    // One matching filter is enough as long as filters are joined by "and": the others can only
    // narrow the result. A caller with "*" may name any locale, but must name one.
    return std::ranges::any_of(query.filters, [&](const Filter& filter) {
        const auto& segments = filter.field.segments();
        return segments.size() == 2 && segments[0] == "_fl_meta_" && segments[1] == "locale" &&
               filter.op == FilterOperator::equal && localeAllowed(*tenant, &filter.value);
    });
}

// Lets an administrator read or delete a file record, never change it. Two records have to agree:
// the file must be in the caller's tenant, and the account that made it must be in the same tenant
// and within reach.
bool administersAccountFile(LocalBackend& engine, std::string_view database, std::string_view path,
                             const DocumentData& claims, const Write* write)
{
    constexpr std::string_view files = "bestanden/";
    if (database != defaultDatabaseName || !path.starts_with(files)) return false;
    const auto id = path.substr(files.size());
    if (id.empty() || id.find('/') != std::string_view::npos) return false;
    if (write && write->operation != Write::Operation::remove) return false;
    const auto tenant = administeredTenant(engine, claims);
    if (!tenant) return false;
    const auto stored = engine.firestore()->document(path).get(Source::server);
    if (!stored || !stored->exists()) return false;
    const auto* locale = stored->get("_fl_meta_.locale");
    const auto* creator = stored->get("_fl_meta_.createdBy");
    const auto* hidden = stored->get("hiddenInFileManager");
    // The two marks are read differently: institutionalOwnership refuses by merely being present,
    // even when false, while hiddenInFileManager does so only when true.
    if (!localeAllowed(*tenant, locale) || !creator || !creator->stringValue() || stored->get("institutionalOwnership") ||
        (hidden && hidden->boolValue() == true))
        return false;
    // The file goes with its maker: an account of the record's tenant in the caller's reach.
    const auto& maker = *creator->stringValue();
    // The maker becomes part of a document path, where a slash would point to another level.
    if (maker.empty() || maker.find('/') != std::string::npos) return false;
    const auto account = engine.firestore()->document("accounts/" + maker).get(Source::server);
    const auto* accountLocale = account ? account->get("_fl_meta_.locale") : nullptr;
    // Compared with the file's own locale, not the caller's, so the match is also required of a
    // caller with "*".
    if (!account || !account->exists() || !accountLocale || !accountLocale->stringValue() ||
        *accountLocale->stringValue() != *locale->stringValue())
        return false;
    // Asked for reads too, unlike for accounts, where a read skips it.
    return accountInCallerReach(engine, *locale->stringValue(), claims, *account);
}

namespace {

// True for the same callers for whom administeredTenant gives "*".
bool isPlatformSuper(LocalBackend& engine, const DocumentData& claims)
{
    const AnyValue caller(claims);
    const auto* super = caller["super"];
    if (!super || super->boolValue() != true) return false;
    const auto key = callerTenantKey(engine, caller);
    return key && *key && **key == "default";
}

} // namespace

// Lets the platform's super administrator read a file record that is a public picture of
// "default". All three stored values must be there with the right type and value; a missing one
// refuses.
bool readsPublicPicture(LocalBackend& engine, std::string_view database, std::string_view path, const DocumentData& claims)
{
    constexpr std::string_view files = "bestanden/";
    if (database != defaultDatabaseName || !path.starts_with(files)) return false;
    const auto id = path.substr(files.size());
    // The path and the caller are judged before the record is fetched.
    if (id.empty() || id.find('/') != std::string_view::npos || !isPlatformSuper(engine, claims)) return false;
    const auto stored = engine.firestore()->document(path).get(Source::server);
    if (!stored || !stored->exists()) return false;
    const auto is = [&](std::string_view key, const AnyValue& expected) {
        const auto* value = stored->get(key);
        return value && *value == expected;
    };
    return is("_fl_meta_.locale", AnyValue("default")) && is("type", AnyValue("images")) && is("isOpenbaar", AnyValue(true));
}

// Allows exactly one change to such a picture: setting vervaltOp to null. Fields and mask must
// each hold that one name and nothing else may ride along, so a date in vervaltOp, a second field,
// a server timestamp or an increment is refused.
bool keepsPublicPicture(LocalBackend& engine, std::string_view database, const Write& write, const DocumentData& claims)
{
    if (write.operation != Write::Operation::update || write.fields.size() != 1 || !write.mask || write.mask->size() != 1 ||
        write.mask->front().segments() != std::vector<std::string>{"vervaltOp"} || !write.serverTimestamps.empty() ||
        !write.increments.empty())
        return false;
    // One field and one mask entry need not be the same name, so the field is looked up by name as
    // well.
    const auto only = write.fields.find("vervaltOp");
    return only != write.fields.end() && only->second.isNull() && readsPublicPicture(engine, database, write.path, claims);
}

// The query must itself ask for the three values readsPublicPicture tests on a record, each with
// an equality filter, because the results are not checked one by one here.
bool listsPublicPictures(LocalBackend& engine, std::string_view database, const QuerySpec& query, const DocumentData& claims)
{
    if (database != defaultDatabaseName || query.collectionPath != "bestanden") return false;
    // An empty second name stands for a field at the top level, which has a single segment.
    const auto asks = [&](std::string_view first, std::string_view second, const AnyValue& expected) {
        return std::ranges::any_of(query.filters, [&](const Filter& filter) {
            const auto& segments = filter.field.segments();
            const bool named = second.empty() ? segments.size() == 1 && segments[0] == first
                                              : segments.size() == 2 && segments[0] == first && segments[1] == second;
            return named && filter.op == FilterOperator::equal && filter.value == expected;
        });
    };
    // The filters are compared first; the caller's tenant is looked up only when all three are
    // present.
    return asks("_fl_meta_", "locale", AnyValue("default")) && asks("type", "", AnyValue("images")) &&
           asks("isOpenbaar", "", AnyValue(true)) && isPlatformSuper(engine, claims);
}

// An empty result means this rule has no objection, not that the write is granted. It concerns
// only changes of the main location on a staff record: a board administrator of this database may
// make any, and the person on the record may choose among the locations stored there.
std::expected<void, BackendError> employeeLocationAccess(LocalBackend& engine, std::string_view database,
                                                         const Write& write, const DocumentData& claims)
{
    // Documents below a staff record have a further slash and are left alone.
    if (!write.path.starts_with(employees) || write.path.find('/', employees.size()) != std::string::npos) return {};
    if (!touchesMainLocation(write)) return {};
    const AnyValue caller(claims);
    if (isBoardAdministratorOf(engine, database, caller)) return {};

    // Staff records are in the tenant's own database, so this reads from the one named and not
    // from the default.
    const auto stored = engine.firestore(database)->document(write.path).get(Source::server);
    // A failed read is passed on as itself, so it is not mistaken for a refusal.
    if (!stored) return std::unexpected(stored.error());
    const auto* email = stored->get("email");
    const auto* callerEmail = caller["email"];
    if (!email || !email->stringValue() || !callerEmail || !callerEmail->stringValue() ||
        lowered(*email->stringValue()) != lowered(*callerEmail->stringValue()))
        return std::unexpected(denied());

    const auto chosen = write.fields.find(mainLocation);
    const auto* reference = chosen == write.fields.end() ? nullptr : chosen->second.referenceValue();
    // Clearing the field, writing only a part of it or writing anything but a reference ends here,
    // as does a reference into another database.
    if (!reference || reference->database != database) return std::unexpected(denied());
    // Taken from the stored record, so a write that extends the list cannot use its own addition.
    const auto* allowed = stored->get("alleVestigingen");
    if (!allowed || !allowed->arrayValue()) return std::unexpected(denied());
    const bool listed = std::ranges::any_of(*allowed->arrayValue(), [&](const AnyValue& location) {
        const auto* listedReference = location.referenceValue();
        return listedReference && listedReference->database == reference->database && listedReference->path == reference->path;
    });
    if (!listed) return std::unexpected(denied());
    return {};
}

// Guards the tenants' own documents in the default database; an empty result again means no
// objection. The super administrator of "default" may do anything. For anyone else the document
// must exist and carry the caller's tenant key, it cannot be deleted, and four of its fields must
// keep their value.
std::expected<void, BackendError> tenantDocumentAccess(LocalBackend& engine, std::string_view database,
                                                       const Write& write, const DocumentData& claims)
{
    constexpr std::string_view tenants = "tenants/";
    if (database != defaultDatabaseName || !write.path.starts_with(tenants) ||
        write.path.find('/', tenants.size()) != std::string::npos || write.operation == Write::Operation::verify)
        return {};
    if (administeredTenant(engine, claims) == std::optional<std::string>("*")) return {};
    if (write.operation == Write::Operation::remove) return std::unexpected(denied());
    const auto stored = engine.firestore()->document(write.path).get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    // Creating a tenant is thereby left to the super administrator.
    if (!stored->exists()) return std::unexpected(denied());
    const AnyValue caller(claims);
    const auto key = callerTenantKey(engine, caller);
    const auto* name = stored->get("tenant");
    // The key stored in the document decides, not the name in its path.
    if (!key || !*key || !name || !name->stringValue() || *name->stringValue() != **key) return std::unexpected(denied());
    // The identity of the tenant and whether it is published stay as they are.
    const AnyValue written(write.fields);
    for (const auto* path : {"tenant", "tenantId", "_fl_meta_.status", "_fl_meta_.locale"}) {
        const auto field = FieldPath::parseCanonical(path).value();
        // A masked path touches the field when one is the beginning of the other. For
        // "_fl_meta_.status", both "_fl_meta_" and "_fl_meta_.status.a" touch it, but
        // "_fl_meta_.a" does not. Without a mask, all four fields count as touched.
        const bool touched = !write.mask || std::ranges::any_of(*write.mask, [&](const FieldPath& masked) {
            const auto& outer = masked.segments();
            const auto& inner = field.segments();
            const auto common = std::min(outer.size(), inner.size());
            return std::equal(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(common), inner.begin());
        });
        if (!touched) continue;
        // Follows the path through the written fields and stays null from the first segment that
        // is missing.
        const AnyValue* now = &written;
        for (const auto& segment : field.segments()) now = now ? (*now)[segment] : nullptr;
        const auto* before = stored->get(path);
        // A touched field must be absent on both sides or equal on both. Masking "_fl_meta_" and
        // writing only the unchanged status is refused when a locale is stored, since the write
        // would drop it.
        if ((now == nullptr) != (before == nullptr) || (now && *now != *before)) return std::unexpected(denied());
    }
    return {};
}

} // namespace CloudBackend
