// The local server's knowledge hub functions: central documents, templates, personal notes and media.

#include "CloudBackend/Server/KnowledgeFunctions.h"

#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Who calls, in which tenant, with which roles.
struct Caller {
    std::string uid;
    // The key that database() turns into a Firestore instance; "default" stands for the engine's
    // own one.
    std::string tenant;
    AnyValue claims;

    // The roles build on each other: "badmin" or "super" makes a board admin, a board admin counts
    // as admin, and an admin counts as staff. A "super" caller therefore passes all three tests
    // without holding "medewerker" or "admin".
    bool staff() const { return flag(claims, "medewerker") || admin(); }
    bool admin() const { return flag(claims, "admin") || boardAdmin(); }
    bool boardAdmin() const { return flag(claims, "badmin") || flag(claims, "super"); }
};

// Expects context.uid to be set, since it is dereferenced without a test; signedIn checks it
// before calling.
std::expected<Caller, BackendError> caller(LocalBackend& engine, const CallContext& context)
{
    Caller found{*context.uid, "default", AnyValue(context.claims)};
    // The lookup has two ways to come back without a tenant: an error, which is passed on, and an
    // empty result, which is refused. The "default" filled in above is thus never used as a
    // fallback for an unknown tenant.
    auto tenant = callerTenantKey(engine, found.claims);
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    found.tenant = std::move(**tenant);
    return found;
}

std::shared_ptr<Firestore> database(LocalBackend& engine, const Caller& who)
{
    // The default tenant's data is reached without a key, every other tenant's by its key.
    // Handlers go through here so that a query stays within the caller's tenant.
    return who.tenant == "default" ? engine.firestore() : engine.firestore(who.tenant);
}

template <typename Handler> FunctionHandler signedIn(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The registry lives inside the engine: holding it strongly here would keep it alive forever.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                   const StreamMessageHandler&) -> Reply {
        // The strong pointer is held until the handler returns, so the engine cannot be destroyed
        // in the middle of a call.
        const auto strong = weak.lock();
        if (!strong) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        // The uid must also be usable as a path segment, not merely present.
        if (!context.uid || !isValidPathSegmentID(*context.uid))
            return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        // Tenant and claims are worked out anew for each call, so handlers can rely on a complete
        // Caller and need no sign-in checks of their own.
        auto who = caller(*strong, context);
        if (!who) return std::unexpected(who.error());
        return handler(*strong, *who, callPayload(request));
    };
}

// Whether a published central document reaches the caller at the given school.
bool reaches(const AnyValue& document, const Caller& who, const std::string& schoolID)
{
    // A document without a status is treated like an unpublished one.
    if (!text(document, "status") || *text(document, "status") != "published") return false;
    const auto* audience = document["audience"];
    if (!audience) return false;
    // Staff are measured by "medewerkers" and everyone else by "leerlingen". This comes before the
    // board admin shortcut, so even a board admin does not see a document meant for pupils only.
    if (!(who.staff() ? flag(*audience, "medewerkers") : flag(*audience, "leerlingen"))) return false;
    const auto* scope = text(document, "scope");
    // A tenant-wide document needs no school; from here on the document belongs to particular
    // schools.
    if (scope && *scope == "tenant") return true;
    if (who.boardAdmin()) return true;
    const auto schools = texts(document["schoolIds"]);
    // An empty school matches nothing, even if the stored list held an empty text. centralMarkdown
    // uses this to ask for reach without a school.
    return !schoolID.empty() && std::ranges::find(schools, schoolID) != schools.end();
}

// The schools of the caller's staff or pupil record, found by the token's e-mail address.
std::expected<std::set<std::string>, BackendError> schoolsOf(Firestore& database, const Caller& who)
{
    std::set<std::string> schools;
    const auto* email = text(who.claims, "email");
    // Without an e-mail address in the token there is no record to find; the caller then has no
    // schools, which is not an error.
    if (!email) return schools;
    // Takes the last segment of a reference's path as the school, so "scholen/s1" gives "s1" and a
    // path without a slash is used whole. Values that are not references are skipped.
    const auto schoolOf = [&](const AnyValue& reference) {
        if (const auto* path = reference.referenceValue() ? &reference.referenceValue()->path : nullptr) {
            const auto slash = path->rfind('/');
            schools.insert(slash == std::string::npos ? *path : path->substr(slash + 1));
        }
    };
    // Staff records are searched first, and the break below ends the search at the first match, so
    // a pupil record counts only when there is no staff record.
    for (const auto* collection : {"medewerkers", "leerlingen"}) {
        // The address is lowered before the comparison, so it matches records that store it in
        // lower case. TRY returns a failed query's error to the caller.
        const auto found = TRY(database.collection(collection).where("email", FilterOperator::equal, lowered(*email)).limit(1).get());
        if (found.documents.empty()) continue;
        const AnyValue person(found.documents.front().data());
        // The same school may appear under several of these fields; the set keeps it once.
        for (const auto* key : {"hoofdvestiging", "school"})
            if (const auto* reference = person[key]) schoolOf(*reference);
        if (const auto* all = person["alleVestigingen"]; all && all->arrayValue())
            for (const auto& reference : *all->arrayValue()) schoolOf(reference);
        break;
    }
    return schools;
}

Reply listCentral(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    // Without a schoolId only tenant-wide documents pass the filter, except for board admins, who
    // need no school.
    const auto schoolID = text(payload, "schoolId") ? *text(payload, "schoolId") : std::string();
    const auto found = TRY(database(engine, who)->collection(centralKnowledgeCollection).get());
    AnyValue::Array files;
    for (const auto& document : found.documents) {
        const AnyValue data(document.data());
        // The query fetches the tenant's whole collection, so this test alone keeps drafts and
        // other schools' documents out of the reply.
        if (!reaches(data, who, schoolID)) continue;
        AnyValue::Map file{{"id", std::string(document.id())}};
        // Only these fields are copied, and a missing one is left out rather than sent empty. The
        // text itself is not among them: a client gets it from centralMarkdown.
        for (const auto* key : {"title", "fileName", "scope", "description", "type", "order", "tags", "departments"})
            if (const auto* value = data[key]) file.emplace(key, *value);
        files.emplace_back(std::move(file));
    }
    return AnyValue::map({{"files", AnyValue(std::move(files))}});
}

Reply centralMarkdown(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* id = text(payload, "fileId");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId is not valid"));
    const auto document = TRY(database(engine, who)->document(std::string(centralKnowledgeCollection) + "/" + *id).get());
    if (!document.exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such document"));
    const AnyValue data(document.data());
    // The request names only the file: a school document reaches the schools of the caller's own record.
    std::set<std::string> schools;
    if (const auto* school = text(payload, "schoolId")) schools.insert(*school);
    else schools = TRY(schoolsOf(*database(engine, who), who));
    // The second test, without a school, is needed because the first finds nothing when the set is
    // empty: it lets through tenant-wide documents and board admins. A document that does not
    // reach the caller gets the same reply as one that does not exist.
    if (std::ranges::none_of(schools, [&](const std::string& school) { return reaches(data, who, school); }) &&
        !reaches(data, who, std::string()))
        return std::unexpected(functionsError(StatusCode::notFound, "no such document"));
    // A document without a title is shown under its identifier, and one without text as an empty
    // text.
    return AnyValue::map({{"title", text(data, "title") ? *text(data, "title") : std::string(document.id())},
                          {"markdown", text(data, "markdown") ? *text(data, "markdown") : std::string()}});
}

Reply listTemplates(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    // Refused before the database is read, so a pupil gets an error rather than an empty list.
    if (!who.staff()) return std::unexpected(functionsError(StatusCode::permissionDenied, "templates are for staff"));
    const auto schoolID = text(payload, "schoolId") ? *text(payload, "schoolId") : std::string();
    const auto found = TRY(database(engine, who)->collection(documentTemplatesCollection).get());
    AnyValue::Array board, school;
    for (const auto& document : found.documents) {
        const AnyValue data(document.data());
        AnyValue::Map record{{"id", std::string(document.id())}};
        for (const auto* key : {"name", "description", "audience"})
            if (const auto* value = data[key]) record.emplace(key, *value);
        const auto* scope = text(data, "scope");
        // Scope decides first, so a tenant-wide template goes into the board's list even if it
        // also names a school. Otherwise it needs a schoolId, either the requested one or any for
        // a board admin; a template with neither is left out.
        if (scope && *scope == "tenant") {
            board.emplace_back(std::move(record));
        } else if (const auto* owner = text(data, "schoolId"); owner && (*owner == schoolID || who.boardAdmin())) {
            school.emplace_back(std::move(record));
        }
    }
    return AnyValue::map({{"tenantTemplates", AnyValue(std::move(board))}, {"schoolTemplates", AnyValue(std::move(school))}});
}

Reply listNotes(LocalBackend& engine, const Caller& who, const AnyValue&)
{
    // The owner filter is part of the query, so other people's notes are not read at all.
    const auto found = TRY(database(engine, who)->collection(personalKnowledgeCollection).where("owner", FilterOperator::equal, who.uid).get());
    AnyValue::Array items;
    for (const auto& document : found.documents) {
        // A copy of the stored data is reshaped for the client: "owner" is dropped, and the
        // document's identifier replaces whatever "id" field may have been stored.
        auto data = document.data();
        data.erase("owner");
        data.insert_or_assign("id", std::string(document.id()));
        items.emplace_back(std::move(data));
    }
    return AnyValue::map({{"items", AnyValue(std::move(items))}});
}

std::string now()
{
    return DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now()).iso8601();
}

// The whole item is checked before the database is touched, so a refused save changes nothing. An
// "id" beside the item means an update of the caller's own note; without one a new note is made.
Reply saveNote(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* item = payload["item"];
    if (!item || !item->mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "item is required"));
    const auto* title = text(*item, "title");
    const auto* content = text(*item, "content");
    if (!title || !content) return std::unexpected(functionsError(StatusCode::invalidArgument, "title and content are required"));
    // Lengths are measured after trimming and the trimmed text is what gets stored, so a title of
    // spaces only counts as empty.
    const auto cleanTitle = std::string(trimmedView(*title));
    const auto cleanContent = std::string(trimmedView(*content));
    // Length is counted in UTF-16 units, so a character outside the basic plane, such as most
    // emoji, counts as two: 100 of them fill the title.
    if (cleanTitle.empty() || DesktopCore::utf16Length(cleanTitle) > 200)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "the title must hold 1 to 200 characters"));
    if (cleanContent.empty() || DesktopCore::utf16Length(cleanContent) > 20'000)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "the content must hold 1 to 20,000 characters"));
    const auto* tagList = (*item)["tags"];
    if (tagList && !tagList->arrayValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "tags must be a list"));
    // The limit applies to the list as sent, before duplicates are dropped: 21 copies of one tag
    // are refused.
    if (tagList && tagList->arrayValue()->size() > 20) return std::unexpected(functionsError(StatusCode::invalidArgument, "at most 20 tags"));
    AnyValue::Array tags;
    std::vector<std::string> seen;
    // Absent tags are treated as an empty list. The conditional yields a temporary array, which
    // the range-for keeps alive for the whole loop.
    for (const auto& element : tagList ? *tagList->arrayValue() : AnyValue::Array()) {
        const auto* tag = element.stringValue();
        if (!tag) return std::unexpected(functionsError(StatusCode::invalidArgument, "tags must be texts"));
        const auto clean = std::string(trimmedView(*tag));
        if (clean.empty() || DesktopCore::utf16Length(clean) > 60)
            return std::unexpected(functionsError(StatusCode::invalidArgument, "a tag must hold 1 to 60 characters"));
        // One spelling per tag: the first one kept.
        if (std::ranges::find(seen, lowered(clean)) != seen.end()) continue;
        // "seen" holds the lowered forms and "tags" the spelling as typed: "Toets" followed by
        // "toets" stores only "Toets".
        seen.push_back(lowered(clean));
        tags.emplace_back(clean);
    }

    const auto notes = database(engine, who)->collection(personalKnowledgeCollection);
    std::string id;
    // These fields are written on creation and on update alike. As "tags" is always among them, an
    // update sent without tags empties the stored list.
    AnyValue::Map record{{"owner", who.uid}, {"title", cleanTitle}, {"content", cleanContent}, {"tags", AnyValue(std::move(tags))},
                         {"updatedAt", now()}};
    if (const auto* given = payload["id"]) {
        if (!given->stringValue() || !isValidPathSegmentID(*given->stringValue()))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "id is not valid"));
        id = *given->stringValue();
        const auto existing = TRY(notes.document(id).get());
        // A missing note gives a null owner, so it gets the same reply as someone else's note and
        // the caller cannot tell the two apart.
        const auto* owner = existing.exists() ? existing.get("owner") : nullptr;
        if (!owner || !owner->stringValue() || *owner->stringValue() != who.uid)
            return std::unexpected(functionsError(StatusCode::notFound, "no such note"));
        // Written as a merge, so "source" and "createdAt", which this record does not carry,
        // survive the update.
        TRY(notes.document(id).set(record, true));
    } else {
        id = autoID();
        record.emplace("source", "manual");
        // Copied from "updatedAt" instead of reading the clock again, so both times of a new note
        // are exactly equal.
        record.emplace("createdAt", record.at("updatedAt"));
        TRY(notes.document(id).set(record));
    }
    return AnyValue::map({{"id", id}});
}

Reply deleteNote(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* id = text(payload, "id");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "id is not valid"));
    const auto document = database(engine, who)->collection(personalKnowledgeCollection).document(*id);
    const auto existing = TRY(document.get());
    // The owner check of saveNote, again with one reply for a missing note and another person's.
    // Deleting the same note twice therefore ends in not-found the second time.
    const auto* owner = existing.exists() ? existing.get("owner") : nullptr;
    if (!owner || !owner->stringValue() || *owner->stringValue() != who.uid)
        return std::unexpected(functionsError(StatusCode::notFound, "no such note"));
    TRY(document.remove());
    return AnyValue::map({{"success", true}});
}

// A stored object a content record may point at: public, the CMS's media, or the caller's own
// tenant's documents; no segment empty, "." or "..".
bool allowedMediaPath(std::string_view path, const std::string& tenant)
{
    std::size_t start = 0;
    // The bound includes path.size() so that an empty last segment is still seen: "openbaar/" is
    // refused for its trailing slash, and an empty path for its single empty segment.
    while (start <= path.size()) {
        // find gives npos for the last segment; min turns that into the end of the path, after
        // which start passes the size and the loop ends.
        const auto end = std::min(path.find('/', start), path.size());
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    // The prefixes are compared only after the segment loop, since "openbaar/../x" would otherwise
    // match the first one.
    if (path.starts_with("openbaar/") || path.starts_with("flamelink/media/")) return true;
    // The slash after the tenant matters: without it, tenant "ab" would also match the folder of
    // tenant "abc".
    const auto own = "tenantDocs/" + tenant + "/";
    return path.starts_with(own) && path.size() > own.size();
}

Reply contentMedia(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* id = text(payload, "fileId");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId is not valid"));
    const auto path = std::string(mediaCollection) + "/" + *id;
    // The caller's own tenant is asked first, so its record wins over one with the same identifier
    // in the default database, which is read only when the first has none.
    auto record = TRY(database(engine, who)->document(path).get());
    if (!record.exists() && who.tenant != "default") record = TRY(engine.firestore()->document(path).get());
    if (!record.exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such media"));
    const AnyValue data(record.data());
    const auto* stored = text(data, "path");
    // The check uses the caller's tenant even when the record came from the default database, so
    // such a record can lead to shared media or the caller's own folder, not to another tenant's
    // documents.
    if (!stored || !allowedMediaPath(*stored, who.tenant))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "the media lies outside the caller's folders"));
    AnyValue::Map reply{{"path", *stored}};
    for (const auto* key : {"contentType", "size", "file"})
        if (const auto* value = data[key]) reply.emplace(key, *value);
    // The client names the file after "fileName" and fetches "url": the serving server's link.
    const auto* file = text(data, "file");
    const auto slash = stored->rfind('/');
    // The stored "file" name is preferred; otherwise the part after the last slash is used, so
    // "openbaar/a/b.png" becomes "b.png".
    reply.emplace("fileName", AnyValue(file ? *file : stored->substr(slash == std::string::npos ? 0 : slash + 1)));
    // If no address can be given, "url" is left out and the rest of the reply is still sent.
    if (auto address = engine.downloadAddress(*stored)) reply.emplace("url", AnyValue(std::move(*address)));
    return AnyValue(std::move(reply));
}

} // namespace

// Every handler is wrapped in signedIn, which supplies its engine, Caller and payload. A handler
// registered without the wrapper would have none of the sign-in and tenant checks.
void registerKnowledgeFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("listPublishedCentralKnowledge", signedIn(backend, listCentral));
    registry.registerFunction("getPublishedCentralKnowledgeMarkdown", signedIn(backend, centralMarkdown));
    registry.registerFunction("listAvailableDocumentTemplates", signedIn(backend, listTemplates));
    registry.registerFunction("listPersonalKnowledgeItems", signedIn(backend, listNotes));
    registry.registerFunction("savePersonalKnowledgeItem", signedIn(backend, saveNote));
    registry.registerFunction("deletePersonalKnowledgeItem", signedIn(backend, deleteNote));
    registry.registerFunction("getContentMedia", signedIn(backend, contentMedia));
}

} // namespace CloudBackend
