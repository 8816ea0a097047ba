// The local server's administration of central knowledge: listing, editing, ordering and bundles.

#include "CloudBackend/Server/CentralKnowledgeFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/KnowledgeFunctions.h"
#include "Archives/Archives.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <random>
#include <set>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;
using Map = AnyValue::Map;

// Serves administrators' calls on the documents of central knowledge. Every call first passes
// through administrators, which turns the token's claims into a Manager, and the handlers measure
// documents against that Manager before showing or changing them. Body, file name, order and
// processing status share one stored map with the metadata, so knowledgeOf strips them on the way
// out and checkedKnowledge on the way in. Bundles travel as Base64 text around a ZIP and are read,
// merged and checked in full before one batch writes them.
constexpr std::size_t maxBundleBytes = 6'291'456;
// Counts Markdown files only: unzipped allows one more, for "index.json".
constexpr std::size_t maxBundleDocuments = 200;

// Who manages, in which tenant, over which schools.
struct Manager {
    std::string tenant;
    bool wholeTenant = false;
    // The schools named in the claims. With wholeTenant set the list plays no part in manages and
    // may be empty.
    std::vector<std::string> schools;

    // For a school administrator every school the document names must be his own: with schools a
    // and b, a document for a passes and one for a and c does not. A document whose scope is
    // anything but "schools" belongs to the whole tenant and is refused.
    bool manages(const AnyValue& knowledge) const
    {
        if (wholeTenant) return true;
        const auto* scope = text(knowledge, "scope");
        if (!scope || *scope != "schools") return false;
        const auto named = texts(knowledge["schoolIds"]);
        // The test for an empty list is needed because all_of is true over no elements, which
        // would hand a document without schools to every school administrator.
        return !named.empty() && std::ranges::all_of(named, [&](const std::string& id) { return std::ranges::find(schools, id) != schools.end(); });
    }
};

// The role is settled from the claims alone before the tenant is looked up, so a caller without an
// administrator's claim costs no database read.
std::expected<Manager, BackendError> manager(LocalBackend& engine, const CallContext& context)
{
    const AnyValue claims(context.claims);
    Manager found;
    found.wholeTenant = flag(claims, "badmin") || flag(claims, "super");
    if (!found.wholeTenant && !flag(claims, "admin"))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "only administrators manage central knowledge"));
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    found.tenant = **tenant;
    if (const auto* school = text(claims, "schoolId")) found.schools.push_back(*school);
    // The single "schoolId" comes first and a repeat of it in "schoolIds" is dropped: "a" with
    // ["a", "b"] gives a, b.
    for (auto& school : texts(claims["schoolIds"]))
        if (std::ranges::find(found.schools, school) == found.schools.end()) found.schools.push_back(std::move(school));
    return found;
}

// The key "default" stands for the engine's unnamed database; any other key is itself the database
// name, which callerTenantKey has already checked to be one path segment.
std::shared_ptr<Firestore> database(LocalBackend& engine, const Manager& who)
{
    return who.tenant == "default" ? engine.firestore() : engine.firestore(who.tenant);
}

std::string collectionPath(std::string_view id) { return std::string(centralKnowledgeCollection) + "/" + std::string(id); }

// The stored record's metadata: every field but the body, the file and the bookkeeping.
Map knowledgeOf(const Map& stored)
{
    Map knowledge;
    for (const auto& [key, value] : stored)
        if (key != "markdown" && key != "fileName" && key != "order" && key != "processingStatus") knowledge.emplace(key, value);
    return knowledge;
}

// The gate for metadata on its way into the database, used by save and importBundle. It returns a
// copy without the reserved fields, so callers must add body, file name and order afterwards;
// whatever they put in before would be lost.
std::expected<Map, BackendError> checkedKnowledge(const Manager& who, const AnyValue* given)
{
    const auto* knowledge = given ? given->mapValue() : nullptr;
    if (!knowledge) return std::unexpected(functionsError(StatusCode::invalidArgument, "knowledge must be a map"));
    const auto* title = text(*given, "title");
    // The limit counts UTF-16 units, so a character outside the basic plane, such as most emoji,
    // takes two: 100 of them just fit.
    const auto length = title ? DesktopCore::utf16Length(*title) : 0;
    if (!title || length == 0 || length > 200) return std::unexpected(functionsError(StatusCode::invalidArgument, "a title of 1-200 characters is required"));
    if (!who.manages(*given)) return std::unexpected(functionsError(StatusCode::permissionDenied, "the document names schools you do not manage"));
    Map clean = *knowledge;
    // Without this a caller could set the order or replace the body through the metadata map, past
    // the checks on the separate fields.
    for (const auto* reserved : {"markdown", "fileName", "order", "processingStatus"}) clean.erase(reserved);
    return clean;
}

std::string newID()
{
    // One generator per thread, so concurrent calls need no lock around it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string id = "kennis-";
    for (int n = 0; n < 16; ++n) id += alphabet[random() % alphabet.size()];
    return id;
}

// Reads the tenant's whole collection and filters it in memory, because the rule in manages
// depends on the caller's schools. Listing, reordering and exporting all start from this result.
std::expected<std::vector<DocumentSnapshot>, BackendError> managedDocuments(LocalBackend& engine, const Manager& who)
{
    auto found = TRY(database(engine, who)->collection(centralKnowledgeCollection).get());
    std::vector<DocumentSnapshot> documents;
    for (auto& document : found.documents)
        if (who.manages(AnyValue(knowledgeOf(document.data())))) documents.push_back(std::move(document));
    // A document without a numeric "order" counts as 1e18 and so sorts behind the numbered ones.
    // The sort is stable, so documents with equal orders keep the sequence in which the query gave
    // them.
    std::ranges::stable_sort(documents, [](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        const auto order = [](const DocumentSnapshot& d) {
            const auto* value = d.get("order");
            return value && value->numberValue() ? *value->numberValue() : 1e18;
        };
        return order(a) < order(b);
    });
    return documents;
}

// Fetches one document for a handler that reads, changes or removes it. Once it succeeds, "fileId"
// is known to be text and a valid segment, which save and removeDocument rely on when they
// dereference it again.
std::expected<Map, BackendError> managedDocument(LocalBackend& engine, const Manager& who, const AnyValue& payload)
{
    const auto* id = text(payload, "fileId");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "fileId is not valid"));
    const auto document = TRY(database(engine, who)->document(collectionPath(*id)).get());
    // A missing document and one of another school get the same answer, so the reply does not tell
    // an administrator that an id outside his schools exists.
    if (!document.exists() || !who.manages(AnyValue(knowledgeOf(document.data()))))
        return std::unexpected(functionsError(StatusCode::notFound, "no such document"));
    return document.data();
}

// After every document of the tenant, so a new one comes last.
std::expected<std::int64_t, BackendError> nextOrder(LocalBackend& engine, const Manager& who)
{
    // Takes in the documents the caller does not manage as well, since the order runs over the
    // whole tenant.
    const auto found = TRY(database(engine, who)->collection(centralKnowledgeCollection).get());
    // Stored orders 0 and 4 give 5, and an empty collection gives 0. A fraction is cut off before
    // the 1 is added, so 2.5 gives 3, which still lies behind it.
    std::int64_t next = 0;
    for (const auto& document : found.documents)
        if (const auto* order = document.get("order"); order && order->numberValue())
            next = std::max(next, static_cast<std::int64_t>(*order->numberValue()) + 1);
    return next;
}

Reply list(LocalBackend& engine, const Manager& who)
{
    AnyValue::Array files;
    for (const auto& document : TRY(managedDocuments(engine, who))) {
        const auto& data = document.data();
        const AnyValue record(data);
        // "id" comes from the document's name, not from a stored field. A record without a
        // "processingStatus" is reported as "afgerond".
        Map file{{"id", AnyValue(std::string(document.id()))},
                 {"centralKnowledge", AnyValue(knowledgeOf(data))},
                 {"markdownEditable", AnyValue(true)},
                 {"status", AnyValue(text(record, "processingStatus") ? *text(record, "processingStatus") : std::string("afgerond"))},
                 {"statusBericht", AnyValue("")}};
        if (const auto* name = text(record, "fileName")) file.emplace("originalFileName", AnyValue(*name));
        files.emplace_back(std::move(file));
    }
    AnyValue::Array schools;
    for (const auto& school : who.schools) schools.emplace_back(school);
    return AnyValue(Map{{"access", AnyValue(Map{{"canManageTenantScope", AnyValue(who.wholeTenant)}, {"schoolIds", AnyValue(schools)}})},
                        {"files", AnyValue(std::move(files))}});
}

// Gives a bare file name. Anything with a slash or backslash is replaced as a whole rather than
// shortened, so "map/les.md" becomes "knowledge.md", as do an empty name and the dots that stand
// for folders.
std::string fileNameFor(const std::string* given)
{
    auto name = given ? *given : std::string("knowledge.md");
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") name = "knowledge.md";
    return name;
}

// Creates or replaces one document. An update is checked twice: checkedKnowledge judges the new
// metadata and managedDocument the stored one, so a school administrator can neither take over
// another school's document nor assign his own to a school he does not manage.
Reply save(LocalBackend& engine, const Manager& who, const AnyValue& payload, bool create)
{
    auto knowledge = TRY(checkedKnowledge(who, payload["knowledge"]));
    const auto* markdown = payload["markdown"];
    // An absent body is allowed and means empty on creation and unchanged on update; a body of
    // another type is refused before anything is written.
    if (markdown && !markdown->stringValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "markdown must be a text"));
    auto db = database(engine, who);
    std::string id;
    if (create) {
        id = newID();
        knowledge.insert_or_assign("fileName", AnyValue(fileNameFor(text(payload, "fileName"))));
        knowledge.insert_or_assign("markdown", markdown ? *markdown : AnyValue(""));
        // A failed read of the orders returns from here, before the document is set.
        knowledge.insert_or_assign("order", AnyValue(TRY(nextOrder(engine, who))));
        TRY(db->document(collectionPath(id)).set(knowledge));
    } else {
        const auto stored = TRY(managedDocument(engine, who, payload));
        id = *text(payload, "fileId");
        // Body, file name and order stay as they are unless given.
        for (const auto* kept : {"fileName", "order", "markdown"})
            if (const auto it = stored.find(kept); it != stored.end()) knowledge.insert_or_assign(kept, it->second);
        // Must follow the loop above, which has just put the stored body back; in the other order
        // the new text would be overwritten.
        if (markdown) knowledge.insert_or_assign("markdown", *markdown);
        TRY(db->document(collectionPath(id)).set(knowledge));
    }
    return AnyValue(Map{{"fileId", AnyValue(id)}});
}

Reply removeDocument(LocalBackend& engine, const Manager& who, const AnyValue& payload)
{
    // Called for its checks alone; the document it returns is not needed.
    TRY(managedDocument(engine, who, payload));
    TRY(database(engine, who)->document(collectionPath(*text(payload, "fileId"))).remove());
    return AnyValue(Map{{"success", AnyValue(true)}});
}

// Applies a list of new orders as a whole. One bad item returns before the commit, and the updates
// gathered so far are dropped with the batch.
Reply reorder(LocalBackend& engine, const Manager& who, const AnyValue& payload)
{
    const auto* items = payload["items"] ? payload["items"]->arrayValue() : nullptr;
    if (!items) return std::unexpected(functionsError(StatusCode::invalidArgument, "items must be a list"));
    const auto documents = TRY(managedDocuments(engine, who));
    // The ids the caller may move, collected once so that no item needs a read of its own.
    std::set<std::string> managed;
    for (const auto& document : documents) managed.insert(std::string(document.id()));
    auto batch = database(engine, who)->batch();
    for (const auto& item : *items) {
        const auto* id = text(item, "fileId");
        const auto* order = item["order"];
        if (!id || !managed.contains(*id) || !order || !order->intValue())
            return std::unexpected(functionsError(StatusCode::invalidArgument, "every item needs a managed fileId and an integer order"));
        // Updates the one field, so metadata and body stay as stored. Orders are taken as given,
        // without a check for duplicates or gaps; equal ones are left to the stable sort.
        batch.update(database(engine, who)->document(collectionPath(*id)), Map{{"order", AnyValue(*order->intValue())}});
    }
    TRY(batch.commit());
    return AnyValue(Map{{"success", AnyValue(true)}});
}

// The archives module; why it did not open goes to the log, the caller's error to the client.
std::expected<const Archives::Archiver*, std::string> bundleArchiver()
{
    auto opened = Archives::archiver();
    if (!opened) DesktopCore::Logger("KorvaneBackend", "CentralKnowledge").error("no bundle can be read or written: {}", opened.error());
    return opened;
}

// A ZIP of the given files, deflated, in memory.
std::expected<std::string, BackendError> zipped(const std::vector<std::pair<std::string, std::string>>& files)
{
    const auto opened = bundleArchiver();
    auto out = opened ? (*opened)->zipped(files) : std::unexpected(std::string("zip: failed"));
    if (!out) return std::unexpected(functionsError(StatusCode::internal, out.error()));
    return std::move(*out);
}

// The regular files of a ZIP, each within the bundle's limit; a damaged archive is an error.
std::expected<std::map<std::string, std::string>, BackendError> unzipped(const std::string& bytes)
{
    // Gives every failure of unpacking the same code and opening words, so the client sees a
    // faulty argument and not a server error.
    const auto refuse = [](std::string_view message) {
        return std::unexpected(functionsError(StatusCode::invalidArgument, "the bundle is damaged: " + std::string(message)));
    };
    const auto opened = bundleArchiver();
    const auto reader = opened ? (*opened)->readZip(bytes.data(), bytes.size()) : nullptr;
    if (!reader) return refuse("not a ZIP file");
    std::map<std::string, std::string> files;
    // Adds up the unpacked bytes of all files together, not per file. The ceiling is 8 × 6,291,456
    // = 50,331,648 bytes.
    std::size_t total = 0;
    for (;;) {
        const auto entry = reader->next();
        // The entry has two layers: an error when the archive can't be read on, and an empty value
        // at its regular end.
        if (!entry) return refuse(entry.error().empty() ? "unreadable entry" : entry.error());
        if (!*entry) break;
        // Folders and other special entries are passed over before the count, so they don't use up
        // the limit of files.
        if (!(*entry)->regularFile) continue;
        // Tested before a file is added: with 201 stored, 200 documents and the index, the next
        // regular file is refused.
        if (files.size() >= maxBundleDocuments + 1) return refuse("too many files");
        std::string content;
        char buffer[65536];
        for (;;) {
            const auto got = reader->read(buffer);
            if (!got) return refuse(got.error().empty() ? "unreadable data" : got.error());
            if (*got == 0) break;
            total += *got;
            // Bounded whatever the archive claims: a small bundle cannot inflate into gigabytes.
            if (total > 8 * maxBundleBytes) return refuse("too large once unpacked");
            content.append(buffer, *got);
        }
        // If a path occurs twice in the archive, the later content replaces the earlier one.
        files.insert_or_assign((*entry)->path, std::move(content));
    }
    return files;
}

// Writes the managed documents in their display order, and importBundle numbers them in the order
// of the index, so the sequence survives the round trip while the order numbers themselves are not
// exported.
Reply exportBundle(LocalBackend& engine, const Manager& who)
{
    std::vector<std::pair<std::string, std::string>> files;
    AnyValue::Array index;
    for (const auto& document : TRY(managedDocuments(engine, who))) {
        const AnyValue record(document.data());
        // The document id makes each name in the ZIP distinct, which the stored "fileName" would
        // not guarantee.
        auto name = std::string(document.id()) + ".md";
        files.emplace_back(name, text(record, "markdown") ? *text(record, "markdown") : std::string());
        index.emplace_back(Map{{"file", AnyValue(name)}, {"knowledge", AnyValue(knowledgeOf(document.data()))}});
    }
    const auto json = DesktopCore::JSONValue::fromAny(AnyValue(Map{{"documents", AnyValue(std::move(index))}})).jsonString();
    // The index can only be built once all documents are known, yet it goes in front as the first
    // entry.
    files.insert(files.begin(), {"index.json", json});
    const auto bytes = TRY(zipped(files));
    return AnyValue(Map{{"bundleBase64", AnyValue(DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))},
                        {"fileName", AnyValue("knowledge.okf.zip")}});
}

// Runs from cheap to costly: size, Base64, ZIP, index, then each document's merge and check.
// Records are collected first and written last, so one faulty entry leaves the database as it was.
Reply importBundle(LocalBackend& engine, const Manager& who, const AnyValue& payload)
{
    const auto* encoded = text(payload, "bundleBase64");
    // Limits the text before it is decoded. Base64 turns 3 bytes into 4 characters, so 6,291,456
    // bytes allow (6,291,456 + 2) / 3 × 4 = 8,388,608 characters.
    if (!encoded || encoded->size() > (maxBundleBytes + 2) / 3 * 4)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "bundleBase64 must hold at most 6 MiB"));
    const auto decoded = DesktopCore::base64Decode(*encoded);
    if (!decoded) return std::unexpected(functionsError(StatusCode::invalidArgument, "bundleBase64 is not Base64"));
    const std::string bytes(decoded->begin(), decoded->end());
    const auto files = TRY(unzipped(bytes));
    // Matched on the full path, so an index inside a folder of the ZIP is not found.
    const auto indexFile = files.find("index.json");
    if (indexFile == files.end()) return std::unexpected(functionsError(StatusCode::invalidArgument, "the bundle is damaged: no index.json"));
    const auto index = DesktopCore::JSONValue::parse(indexFile->second);
    // Kept in a variable of its own because documents points into it and is read until the loop
    // below ends.
    const auto indexValue = index ? std::optional(index->anyValue()) : std::nullopt;
    const auto* documents = indexValue && (*indexValue)["documents"] ? (*indexValue)["documents"]->arrayValue() : nullptr;
    if (!documents) return std::unexpected(functionsError(StatusCode::invalidArgument, "the bundle is damaged: index.json has no documents"));
    // The given metadata reaches every imported document; the bundle's own fills what it lacks.
    const auto* given = payload["knowledge"] ? payload["knowledge"]->mapValue() : nullptr;
    std::vector<Map> records;
    for (const auto& entry : *documents) {
        const auto* file = text(entry, "file");
        // An entry without a "file" text and one that names an absent file both end up as
        // files.end(), so one test covers them.
        const auto content = file ? files.find(*file) : files.end();
        if (content == files.end()) return std::unexpected(functionsError(StatusCode::invalidArgument, "the bundle is damaged: a listed file is missing"));
        Map knowledge = entry["knowledge"] && entry["knowledge"]->mapValue() ? *entry["knowledge"]->mapValue() : Map{};
        // Given keys win except for the title: given title A and scope "schools" over a bundle
        // entry with title B yields title B with scope "schools". A given title is used only where
        // the entry has none.
        if (given)
            for (const auto& [key, value] : *given)
                if (key != "title" || !text(AnyValue(knowledge), "title")) knowledge.insert_or_assign(key, value);
        const AnyValue merged(knowledge);
        // Checked after the merge, because the schools that count are those that will be stored,
        // whether they came from the caller or from the bundle.
        auto checked = TRY(checkedKnowledge(who, &merged));
        // The entry was found by its full path in the ZIP, but the stored name must be bare:
        // "map/les.md" is read correctly and saved as "knowledge.md".
        checked.insert_or_assign("fileName", AnyValue(fileNameFor(file)));
        checked.insert_or_assign("markdown", AnyValue(content->second));
        records.push_back(std::move(checked));
    }
    auto db = database(engine, who);
    // Read once and counted up in memory, since the batch's own documents are not stored yet:
    // starting at 5, three records get 5, 6 and 7.
    auto order = TRY(nextOrder(engine, who));
    auto batch = db->batch();
    AnyValue::Array ids;
    for (auto& record : records) {
        record.insert_or_assign("order", AnyValue(order++));
        const auto id = newID();
        batch.set(db->document(collectionPath(id)), record);
        ids.emplace_back(id);
    }
    TRY(batch.commit());
    return AnyValue(Map{{"fileIds", AnyValue(std::move(ids))}});
}

// Wraps a handler with the steps common to all these functions: backend alive, caller signed in,
// Manager known. A handler therefore never runs without a Manager.
template <typename Handler> FunctionHandler administrators(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The registry belongs to the backend, so a shared pointer captured here would let the backend
    // keep itself alive. The lock below holds it only for the length of a call.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                   const StreamMessageHandler&) -> Reply {
        const auto strong = weak.lock();
        if (!strong) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid || !isValidPathSegmentID(*context.uid)) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        auto who = manager(*strong, context);
        if (!who) return std::unexpected(who.error());
        return handler(*strong, *who, callPayload(request));
    };
}

} // namespace

// The functions whose parameters already match are passed as they are; the lambdas adapt the
// others, dropping an unused payload or fixing the create flag of save.
void registerCentralKnowledgeFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("listCentralKnowledge", administrators(backend, [](LocalBackend& engine, const Manager& who, const AnyValue&) {
                                  return list(engine, who);
                              }));
    registry.registerFunction("getCentralKnowledgeMarkdown",
                              administrators(backend, [](LocalBackend& engine, const Manager& who, const AnyValue& payload) -> Reply {
                                  const auto stored = TRY(managedDocument(engine, who, payload));
                                  const AnyValue record(stored);
                                  return AnyValue(Map{{"markdown", AnyValue(text(record, "markdown") ? *text(record, "markdown") : std::string())}});
                              }));
    registry.registerFunction("createCentralKnowledgeMarkdown",
                              administrators(backend, [](LocalBackend& engine, const Manager& who, const AnyValue& payload) {
                                  return save(engine, who, payload, true);
                              }));
    registry.registerFunction("updateCentralKnowledge", administrators(backend, [](LocalBackend& engine, const Manager& who, const AnyValue& payload) {
                                  return save(engine, who, payload, false);
                              }));
    registry.registerFunction("removeCentralKnowledge", administrators(backend, removeDocument));
    registry.registerFunction("reorderCentralKnowledge", administrators(backend, reorder));
    registry.registerFunction("exportCentralKnowledgeBundle", administrators(backend, [](LocalBackend& engine, const Manager& who, const AnyValue&) {
                                  return exportBundle(engine, who);
                              }));
    registry.registerFunction("importCentralKnowledgeBundle", administrators(backend, importBundle));
}

} // namespace CloudBackend
