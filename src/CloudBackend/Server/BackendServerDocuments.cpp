// The local backend server's document routes and the owners' rules on files and folders.

#include "CloudBackend/Server/BackendServer.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/DocumentRules.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <exception>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include "BackendServerState.h"

namespace CloudBackend {

using DesktopCore::AnyValue;

using DesktopCore::Bytes;

using DesktopCore::CancellationToken;

using DesktopCore::JSONValue;

using DesktopCore::Timestamp;

namespace {

// A person's account document ("accounts/<uid>" in the default database) and everything under it
// are theirs alone; the collection itself is nobody's to list.
std::expected<void, BackendError> accountAccess(std::string_view database, std::string_view path, std::string_view uid)
{
    // For "accounts/u1/notes" the steps below leave "u1/notes" and take "u1" as the owner, so an
    // account's subcollections follow the same rule as the account document itself.
    constexpr std::string_view root = "accounts";
    if (database != defaultDatabaseName || !path.starts_with(root)) return {};
    auto rest = path.substr(root.size());
    // A longer collection name that merely begins the same way, such as "accountsOld", is a
    // different collection and is not covered by this rule.
    if (!rest.empty() && rest.front() != '/') return {};
    if (!rest.empty()) rest.remove_prefix(1);
    // Without a further slash, find gives npos and substr keeps the whole remainder, so
    // "accounts/u1" also yields "u1".
    const auto owner = rest.substr(0, rest.find('/'));
    // The bare collection path "accounts" leaves an empty owner. The explicit test refuses it
    // whatever the uid is, even an empty one.
    if (!owner.empty() && owner == uid) return {};
    return std::unexpected(
        BackendError(Service::firestore, StatusCode::permissionDenied, "Missing or insufficient permissions."));
}

// Runs on the name taken from the address, before it is used to open a database or to build
// document names.
bool isValidDatabaseName(std::string_view name)
{
    return name == defaultDatabaseName || isValidPathSegmentID(name);
}

// Carries the same status and text as the refusal in accountAccess, so a client cannot tell from
// the answer which rule turned it down.
BackendError denied()
{
    return BackendError(Service::firestore, StatusCode::permissionDenied, "Missing or insufficient permissions.");
}

// Looks up a top-level field, or with `inner` a key one level down in a map field. Null covers a
// missing field, an outer value that is not a map, and a missing inner key. The pointer refers
// into `data` and is valid only while that stays alive and unchanged; the value's type is left for
// the caller to check.
const AnyValue* field(const DocumentData& data, std::string_view name, std::string_view inner = {})
{
    const auto found = data.find(std::string(name));
    if (found == data.end()) return nullptr;
    if (inner.empty()) return &found->second;
    const auto* map = found->second.mapValue();
    if (!map) return nullptr;
    const auto nested = map->find(std::string(inner));
    return nested == map->end() ? nullptr : &nested->second;
}

// Who a file record names as its owner: "ownerUid", else the CMS creator; none for shared media.
std::optional<std::string> recordOwner(const DocumentData& data)
{
    // The order decides which name wins when both are present. A value that is not a string is
    // passed over, so a record with a numeric "ownerUid" and a "createdBy" of "u2" belongs to
    // "u2".
    for (const auto* value : {field(data, "ownerUid"), field(data, "_fl_meta_", "createdBy")})
        if (value && value->stringValue()) return *value->stringValue();
    // ownerAccess treats a record without an owner as open to every caller who reaches it.
    return std::nullopt;
}

// A user's folder: any folder but the tenants' own, which hang under "folders/root".
bool isUserFolder(const DocumentData& data)
{
    // Protection is the default: a folder with no parent, or with a parent that is not a document
    // reference, counts as a user's. Only a reference to exactly "folders/root" takes a folder out
    // of the owner rule.
    const auto* parent = field(data, "parentId");
    const auto* reference = parent ? parent->referenceValue() : nullptr;
    return !reference || reference->path != "folders/root";
}

// The file records ("bestanden") and the users' folders ("folders/<uid>") of the default
// database are their owners' alone: another owner's are neither read nor written, and a write
// cannot hand a record or folder to someone else. `written` is the data a write stores, if any.
std::expected<void, BackendError> ownerAccess(Firestore& firestore, std::string_view database, std::string_view path,
                                              std::string_view uid, const DocumentData* written = nullptr)
{
    // Other databases may use the same collection names freely; the owner rules do not reach them.
    if (database != defaultDatabaseName) return {};
    const bool files = path.starts_with("bestanden/");
    const bool folders = path.starts_with("folders/");
    if (!files && !folders) return {};
    // Both prefixes end in a slash, so find cannot fail here: "folders/u1" gives "u1".
    const auto id = path.substr(path.find('/') + 1);
    if (id.find('/') != std::string_view::npos) return {};
    // The decision rests on what is stored now, not on what the caller claims. If this read fails,
    // its error is returned and access is not granted. A document that does not exist is no error:
    // a read then goes on to its own not-found answer, and a write is judged by the new data
    // alone.
    const auto stored = firestore.getDocument(std::string(path), Source::server, std::nullopt);
    if (!stored) return std::unexpected(stored.error());
    if (files) {
        // The stored owner is compared before the new data is looked at, so a caller cannot take
        // over a record by writing his own uid into it.
        if (stored->exists())
            if (const auto owner = recordOwner(stored->data()); owner && *owner != uid) return std::unexpected(denied());
        // Both fields are checked separately, unlike recordOwner, which stops at the first. New
        // data with the caller in "ownerUid" but somebody else in "createdBy" is refused. Data
        // that names no owner passes.
        if (written)
            for (const auto* value : {field(*written, "ownerUid"), field(*written, "_fl_meta_", "createdBy")})
                if (value && value->stringValue() && *value->stringValue() != uid) return std::unexpected(denied());
        return {};
    }
    // The folder named after the caller is his whatever it contains, so its fields need no check.
    if (id == uid) return {};
    // A tenant's folder passes this test; the write routes put it through tenantDocumentAccess as
    // well.
    if (stored->exists() && isUserFolder(stored->data())) return std::unexpected(denied());
    // Keeps a caller from creating a folder under another person's uid: "folders/u2" written by
    // "u1" without a parent reference is a user folder, so it is refused even though nothing is
    // stored there yet.
    if (written && isUserFolder(*written)) return std::unexpected(denied());
    return {};
}

// A query of the file records must ask for the caller's own; the folders are read one by one.
std::expected<void, BackendError> ownerQuery(std::string_view database, const QuerySpec& query, std::string_view uid)
{
    // Judges the query by its shape alone, before it runs, so no document has to be read to refuse
    // it.
    if (database != defaultDatabaseName) return {};
    if (query.collectionPath == "folders") return std::unexpected(denied());
    if (query.collectionPath != "bestanden") return {};
    for (const auto& filter : query.filters) {
        const auto& segments = filter.field.segments();
        // Compares parsed segments rather than text: a single field literally named
        // "_fl_meta_.createdBy" has one segment and does not pass for the nested one.
        const bool ownerField = (segments.size() == 1 && segments[0] == "ownerUid") ||
                                (segments.size() == 2 && segments[0] == "_fl_meta_" && segments[1] == "createdBy");
        // Only equality with the caller's own uid as a string counts. For "u1", a filter ownerUid
        // == "u1" is accepted, while a range, a list or another uid on the same field does not
        // help and the loop goes on to the next filter.
        if (ownerField && filter.op == FilterOperator::equal && filter.value.stringValue() && *filter.value.stringValue() == uid)
            return {};
    }
    return std::unexpected(denied());
}

// The route parser accepts these names and documentMethod carries them out. documentMethod has no
// test for the aggregation and reaches it by elimination, so a name added here without a branch of
// its own would be handled as an aggregation.
constexpr std::array<std::string_view, 6> documentMethods = {"commit",   "beginTransaction", "rollback",
                                                             "batchGet", "runQuery",         "runAggregationQuery"};

} // namespace

// Takes the address apart first, then authenticates, then applies the account and owner rules, and
// only then acts on the HTTP method. Requests with a protocol method leave for documentMethod
// right after authentication, because the documents they touch are named in the body. The body is
// not read until a write has passed the checks that need only the address.
Result BackendServer::State::documents(std::string_view rest, const httplib::Request& request, BodyReader& reader)
{
    // {project}/databases/{database}/documents[/{path}][:{method}]
    const auto projectEnd = rest.find('/');
    const auto requestProject = rest.substr(0, projectEnd);
    // When nothing follows the project, `rest` becomes empty and the next prefix test answers not
    // found.
    rest = projectEnd == std::string_view::npos ? std::string_view() : rest.substr(projectEnd + 1);
    if (!stripPrefix(rest, "databases/")) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const auto databaseEnd = rest.find('/');
    const std::string database(rest.substr(0, databaseEnd));
    // The slash stays in `rest` this time because the next prefix includes it. For
    // "p/databases/d1/documents/notes/n1" the database is "d1" and "/notes/n1" remains.
    rest = databaseEnd == std::string_view::npos ? std::string_view() : rest.substr(databaseEnd);
    if (!stripPrefix(rest, "/documents")) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    if (requestProject != project)
        return std::unexpected(
            notFound(Service::firestore, fmt::format("project {} is not served here", requestProject)));
    // The message repeats at most 200 characters of the name, so an overlong address does not come
    // back in full.
    if (!isValidDatabaseName(database))
        return std::unexpected(
            invalidRequest(Service::firestore, fmt::format("\"{}\" is not a database name", database.substr(0, 200))));

    // A method follows the last segment after a colon; identifiers may hold colons too, so only
    // the protocol's method names count.
    std::string_view method;
    // The last colon counts, and only if no slash follows it. "/notes/a:b" stays a document path
    // because "b" is no known method, while "/teams/t1:runQuery" splits into the path "/teams/t1"
    // and the method.
    const auto colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find('/', colon) == std::string_view::npos) {
        const auto candidate = rest.substr(colon + 1);
        for (const auto name : documentMethods)
            if (candidate == name) method = name;
        if (!method.empty()) rest = rest.substr(0, colon);
    }
    // Refuses addresses such as "documentsX", where text follows the word without a slash. An
    // empty remainder is the database root, which is what ":commit" leaves behind.
    if (!rest.empty() && !stripPrefix(rest, "/"))
        return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const std::string path(rest);

    // Nothing in the backend's documents is touched before this point, and every rule below relies
    // on the uid and claims obtained here.
    const auto caller = TRY(authenticate(request, Service::firestore));
    const auto uid = uidOf(caller);
    if (!method.empty()) return documentMethod(method, database, path, caller, request, reader);
    // Describes the deletion as a write, because the administration checks judge a removal by the
    // write they are given.
    Write removal;
    removal.operation = Write::Operation::remove;
    removal.path = path;
    // Holds for GET and DELETE only. A PATCH or POST on an account has to pass accountAccess with
    // the caller's own uid; documentMethod weighs administration separately for each write in a
    // commit.
    const bool administered = (request.method == "GET" && administersAccount(*backend, database, path, caller.claims)) ||
                              (request.method == "DELETE" && administersAccount(*backend, database, path, caller.claims, &removal));
    // A teacher reads the anonymous accounts of his login-code lesson groups, nothing more.
    if ((request.method != "GET" || !teachesAnonymousAccount(*backend, database, path, caller.claims)) && !administered)
        TRY(accountAccess(database, path, uid));

    auto firestore = backend->firestore(database);
    // The bare collections are closed for every HTTP method. This stops listing, and also creating
    // by POST, so a new file record has to be written under a chosen identifier through PATCH or
    // commit.
    if (database == defaultDatabaseName && (path == "bestanden" || path == "folders")) return std::unexpected(denied());
    // PATCH and POST are left out because the owner rule also needs the data being written; they
    // call ownerAccess once the body is decoded.
    if ((request.method == "GET" || request.method == "DELETE") &&
        !administersAccountFile(*backend, database, path, caller.claims, request.method == "DELETE" ? &removal : nullptr) &&
        !(request.method == "GET" && readsPublicPicture(*backend, database, path, caller.claims)))
        TRY(ownerAccess(*firestore, database, path, uid));
    // Decides for GET between reading one document and listing a collection.
    const bool isDocument = !path.empty() && validateDocumentPath(path).has_value();
    // The outer result reports a malformed parameter, the inner optional an absent one, which
    // means no condition. Only the exact words count, so "True" is refused rather than ignored. It
    // runs only where DELETE and PATCH call it; other requests do not look at the parameter.
    const auto precondition = [&]() -> std::expected<std::optional<bool>, BackendError> {
        if (!request.has_param("currentDocument.exists")) return std::optional<bool>();
        const auto text = request.get_param_value("currentDocument.exists");
        if (text != "true" && text != "false")
            return std::unexpected(
                invalidRequest(Service::firestore, "currentDocument.exists: expected true or false"));
        return std::optional<bool>(text == "true");
    };

    if (request.method == "GET") {
        if (isDocument) {
            // With a transaction given, the read is made as part of it; without one it is a plain
            // read. An identifier that cannot be decoded ends the request.
            std::optional<std::string> transaction;
            if (request.has_param("transaction"))
                transaction = TRY(RestWire::decodeTransactionID(request.get_param_value("transaction")));
            const auto snapshot = TRY(firestore->getDocument(path, Source::server, transaction));
            if (!snapshot.exists())
                return std::unexpected(
                    notFound(Service::firestore, fmt::format("Document \"{}\" not found.",
                                                             RestWire::documentName(project, database, path))));
            return Reply::json(RestWire::encodeDocument(snapshot, project, database));
        }
        // Listing a collection: every document, in name order, in one page.
        if (auto valid = validateCollectionPath(path); !valid) return std::unexpected(valid.error());
        // Only the path is set, so request parameters have no influence on the listing.
        QuerySpec query;
        query.collectionPath = path;
        const auto result = TRY(firestore->runQuery(query, Source::server));
        JSONValue::Array documents;
        for (const auto& document : result.documents)
            documents.push_back(RestWire::encodeDocument(document, project, database));
        // An empty collection answers {} without a "documents" key, not an empty array.
        if (documents.empty()) return Reply::json(JSONValue::object({}));
        return Reply::json(JSONValue::object({{"documents", JSONValue(std::move(documents))}}));
    }
    if (request.method == "DELETE") {
        if (auto valid = validateDocumentPath(path); !valid) return std::unexpected(valid.error());
        Write write = makeDeleteWrite(path);
        write.exists = TRY(precondition());
        // Has to come before the commit, and receives the complete write including its
        // precondition.
        TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
        TRY(firestore->commit({write}, std::nullopt));
        return Reply::json(JSONValue::object({}));
    }
    if (request.method == "PATCH" || request.method == "POST") {
        std::string documentPath = path;
        if (request.method == "POST") {
            // Creating a document in a collection, under the given or a fresh identifier.
            if (auto valid = validateCollectionPath(path); !valid) return std::unexpected(valid.error());
            const auto id = request.has_param("documentId") ? request.get_param_value("documentId") : autoID();
            // The collection "notes" and the identifier "n1" give "notes/n1".
            documentPath = fmt::format("{}/{}", path, id);
        }
        // For POST the path now includes an identifier the client may have chosen, so the joined
        // path is checked as a whole.
        if (auto valid = validateDocumentPath(documentPath); !valid) return std::unexpected(valid.error());
        auto body = TRY(readJSON(request, reader, Service::firestore));
        const auto name = RestWire::documentName(project, database, documentPath);
        // The body may leave the name out, but a name that is not a string or differs from the
        // address is refused, so a request cannot be checked for one document and meant for
        // another.
        if (const auto* given = body["name"]; given && (!given->stringValue() || *given->stringValue() != name))
            return std::unexpected(invalidRequest(Service::firestore, "name: does not match the address"));
        // Fills in an omitted name, so the decoder below gets a body that carries its name in
        // either case.
        body.objectValue()->insertOrAssign("name", name);
        const auto document = TRY(RestWire::decodeDocumentRequest(body, project, database));
        // The whole body is judged, including fields the update mask leaves out: a body naming
        // another owner is refused even if that field would not be stored.
        TRY(ownerAccess(*firestore, database, documentPath, uid, &document.data()));
        Write write;
        write.path = documentPath;
        write.fields = document.data();
        if (request.method == "POST") {
            // Makes this a creation only: an identifier already in use fails the commit instead of
            // overwriting the document.
            write.exists = false;
        } else {
            write.exists = TRY(precondition());
            if (request.has_param("updateMask.fieldPaths")) {
                // Setting the optional is what marks the write as partial; without the parameter
                // it stays unset. The parameter may be repeated, one field path each, and a single
                // path that does not parse refuses the request before anything is stored.
                write.mask.emplace();
                const auto count = request.get_param_value_count("updateMask.fieldPaths");
                for (std::size_t index = 0; index < count; ++index) {
                    auto field = FieldPath::parseCanonical(request.get_param_value("updateMask.fieldPaths", index));
                    if (!field)
                        return std::unexpected(invalidRequest(
                            Service::firestore, fmt::format("updateMask.fieldPaths: {}", field.error().message)));
                    write.mask->push_back(std::move(*field));
                }
            }
        }
        // Both checks see the write with its mask and precondition already in place, so anything
        // added to the write later would escape them.
        TRY(employeeLocationAccess(*backend, database, write, caller.claims));
        TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
        TRY(firestore->commit({write}, std::nullopt));
        // The reply is built from the document as stored, not from the request body. Another
        // request may change or remove it between the commit and this read, so a not-found answer
        // here does not mean that the write failed.
        const auto written = TRY(firestore->getDocument(documentPath, Source::server, std::nullopt));
        if (!written.exists())
            return std::unexpected(notFound(Service::firestore, "the document was removed meanwhile"));
        return Reply::json(RestWire::encodeDocument(written, project, database));
    }
    return std::unexpected(notFound(Service::firestore, "no such endpoint"));
}

// Carries out the protocol methods. documents() has applied no access rule to them beyond
// authentication, so each branch must check every path or query it decodes before it touches data.
Result BackendServer::State::documentMethod(std::string_view method, const std::string& database,
                                            const std::string& path, const IDToken& caller, const httplib::Request& request,
                                            BodyReader& reader)
{
    const auto uid = uidOf(caller);
    if (request.method != "POST") return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const bool isQuery = method == "runQuery" || method == "runAggregationQuery";
    // Only queries can hang under a document: "teams/t1" is then the parent whose subcollection is
    // searched. The other methods address the whole database and take their paths from the body.
    if (!isQuery && !path.empty()) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    if (isQuery && !path.empty()) {
        if (auto valid = validateDocumentPath(path); !valid)
            return std::unexpected(
                invalidRequest(Service::firestore, fmt::format("parent: {}", valid.error().message)));
    }
    const auto body = TRY(readJSON(request, reader, Service::firestore));
    auto firestore = backend->firestore(database);

    if (method == "commit") {
        const auto commit = TRY(RestWire::decodeCommitRequest(body, project, database));
        // Every write is checked before the single commit after the loop, so one refused write
        // means that none is stored. Each exemption waives only its own rule; the location and
        // tenant checks apply to every write.
        for (const auto& write : commit.writes) {
            if (!administersAccount(*backend, database, write.path, caller.claims, &write))
                TRY(accountAccess(database, write.path, uid));
            TRY(employeeLocationAccess(*backend, database, write, caller.claims));
            TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
            // Only an update has new data that could name another owner. For other operations a
            // null pointer is passed, and the stored owner alone decides.
            if (!administersAccountFile(*backend, database, write.path, caller.claims, &write) &&
                !keepsPublicPicture(*backend, database, write, caller.claims))
                TRY(ownerAccess(*firestore, database, write.path, uid,
                                write.operation == Write::Operation::update ? &write.fields : nullptr));
        }
        const auto commitTime = TRY(firestore->commit(commit.writes, commit.transaction));
        return Reply::json(RestWire::encodeCommitResponse(commitTime, commit.writes));
    }
    if (method == "beginTransaction") {
        const auto transaction = TRY(firestore->beginTransaction());
        // The identifier travels in the encoded form that the rollback branch and the
        // "transaction" parameter of a GET decode again.
        return Reply::json(RestWire::encodeTransactionBody(RestWire::encodeTransactionID(transaction)));
    }
    if (method == "rollback") {
        const auto* wire = body["transaction"];
        if (!wire || !wire->stringValue())
            return std::unexpected(invalidRequest(Service::firestore, "transaction: missing"));
        const auto transaction = TRY(RestWire::decodeTransactionID(*wire->stringValue()));
        firestore->rollback(transaction);
        return Reply::json(JSONValue::object({}));
    }
    if (method == "batchGet") {
        const auto batch = TRY(RestWire::decodeBatchGetRequest(body, project, database));
        // Checks all paths in a loop of their own, so a batch with one forbidden document is
        // refused before any of its documents is fetched for the reply.
        for (const auto& documentPath : batch.paths) {
            if (!administersAccount(*backend, database, documentPath, caller.claims))
                TRY(accountAccess(database, documentPath, uid));
            if (!administersAccountFile(*backend, database, documentPath, caller.claims) &&
                !readsPublicPicture(*backend, database, documentPath, caller.claims))
                TRY(ownerAccess(*firestore, database, documentPath, uid));
        }
        // Snapshots keep the order of the request. Unlike in a single GET, a missing document does
        // not end the request; its snapshot goes to the encoder like the others.
        std::vector<DocumentSnapshot> documents;
        documents.reserve(batch.paths.size());
        for (const auto& documentPath : batch.paths)
            documents.push_back(TRY(firestore->getDocument(documentPath, Source::server, batch.transaction)));
        return Reply::json(RestWire::encodeBatchGetResponse(documents, now(), project, database));
    }
    if (method == "runQuery") {
        // Reads inside a transaction are not tracked for queries: the engine validates document
        // reads only.
        const auto query = TRY(RestWire::decodeRunQueryRequest(body, path, project));
        // A teacher finds his pupils' accounts by e-mail, nothing more.
        if (!findsTaughtPupilAccount(*backend, database, query.query, caller.claims) &&
            !administersAccountQuery(*backend, database, query.query, caller.claims))
            TRY(accountAccess(database, query.query.collectionPath, uid));
        // The account exemptions do not lift this rule. Unless the query lists public pictures, a
        // search of the file records needs the owner filter.
        if (!listsPublicPictures(*backend, database, query.query, caller.claims)) TRY(ownerQuery(database, query.query, uid));
        const auto result = TRY(firestore->runQuery(query.query, Source::server));
        return Reply::json(RestWire::encodeRunQueryResponse(result.documents, now(), project, database));
    }
    // Only the aggregation is left at this point. It has neither the teacher's nor the public
    // picture exemption, so even a count over the file records must filter on the caller's own
    // uid.
    const auto aggregation = TRY(RestWire::decodeAggregationRequest(body, path, project));
    if (!administersAccountQuery(*backend, database, aggregation.query, caller.claims))
        TRY(accountAccess(database, aggregation.query.collectionPath, uid));
    TRY(ownerQuery(database, aggregation.query, uid));
    const auto results = TRY(firestore->runAggregation(aggregation.query, aggregation.aggregations));
    return Reply::json(RestWire::encodeAggregationResponse(results, now(), project));
}

} // namespace CloudBackend
