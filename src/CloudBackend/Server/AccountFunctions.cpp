// The local server's account page functions: mail requests, account choices and copying a former account.

#include "CloudBackend/Server/AccountFunctions.h"

#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// startMigration walks these keys to note in the job what was asked, while Migration::run tests
// the same four words itself. A new kind of data has to be added in both places.
constexpr std::string_view choiceKeys[] = {"profiel", "chats", "bestanden", "assistenten"};

BackendError callError(StatusCode code, std::string message)
{
    return BackendError(Service::functions, code, std::move(message));
}

// Wraps a handler with the checks they all rely on: the engine still exists, and the caller has a
// uid that is a valid path segment. The handlers dereference context.uid and build document paths
// from it without testing it again.
template <typename Handler> FunctionHandler withBackend(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // The registry lives inside the engine: holding it strongly here would keep it alive forever.
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                   const StreamMessageHandler&) -> Reply {
        // The strong pointer lives until the handler returns, so the LocalBackend reference passed
        // on stays valid for the whole call.
        const auto strong = weak.lock();
        if (!strong) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid || !isValidPathSegmentID(*context.uid))
            return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
        return handler(*strong, callPayload(request), context);
    };
}

// Who calls: the account, its address and the tenant its identity belongs to.
struct Caller {
    std::string uid;
    std::string email;
    // The tenant key ("default" for the project's own users), checked as a path segment.
    std::string tenant;

    // The tenant key doubles as database name, except for "default", which maps to
    // defaultDatabaseName. A tenant "noord" gives the database "noord".
    std::string database() const { return tenant == "default" ? std::string(defaultDatabaseName) : tenant; }
};

// Builds the caller from the claims of the call and takes nothing from the payload, so a request
// cannot name another address or tenant. Dereferences context.uid, which withBackend has checked.
std::expected<Caller, BackendError> caller(LocalBackend& engine, const CallContext& context)
{
    const AnyValue claims(context.claims);
    const auto* email = text(claims, "email");
    if (!email || email->empty())
        return std::unexpected(callError(StatusCode::failedPrecondition, "the account has no e-mail address"));
    // Two layers to unwrap: an error means the lookup itself failed, an empty optional that it
    // found no tenant. The second becomes failedPrecondition.
    auto tenant = callerTenantKey(engine, claims);
    if (!tenant) return std::unexpected(tenant.error());
    if (!*tenant) return std::unexpected(callError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    // formerAccounts compares this address for equality, so the lower-casing here assumes that
    // stored former accounts hold theirs in lower case too.
    return Caller{*context.uid, lowered(*email), std::move(**tenant)};
}

// Finds the former accounts under the caller's address; no match gives an empty list, not an
// error. Records without a text "tenant" are dropped, and checkSources, startMigration and
// copyChats dereference that field on the strength of this.
std::expected<std::vector<DocumentSnapshot>, BackendError> formerAccounts(LocalBackend& engine, const Caller& who)
{
    auto found = engine.firestore()->collection(formerAccountsCollection).where("email", FilterOperator::equal, who.email).get();
    if (!found) return std::unexpected(found.error());
    std::vector<DocumentSnapshot> accounts;
    for (auto& document : found->documents)
        if (text(AnyValue(document.data()), "tenant")) accounts.push_back(std::move(document));
    return accounts;
}

// Reads a whole subcollection of a former account into memory, such as its "chats", before the
// caller starts writing copies.
std::expected<std::vector<DocumentSnapshot>, BackendError> children(LocalBackend& engine, const DocumentSnapshot& account,
                                                                    std::string_view kind)
{
    auto found = engine.firestore()->collection(account.path + "/" + std::string(kind)).get();
    if (!found) return std::unexpected(found.error());
    return std::move(found->documents);
}

// Counts a key as chosen only when it holds the Boolean true. A missing key, null, or the text
// "true" all mean not chosen.
bool chosen(const AnyValue& choices, std::string_view key)
{
    const auto* value = choices[key];
    return value && value->boolValue() == true;
}

// Builds the "_fl_meta_" block of a new record. Both dates start at the same moment; copyChats
// moves the chat's last modified date forward afterwards. The id must be that of the document the
// block is stored in.
AnyValue::Map meta(const Caller& who, std::string_view collection, const std::string& id, DesktopCore::Timestamp moment)
{
    return {
        {"createdBy", who.uid},   {"createdDate", moment}, {"lastModifiedDate", moment},
        {"env", "production"},    {"locale", who.tenant},  {"schema", collection},
        {"schemaType", "collection"}, {"status", "publish"}, {"docId", id},
        {"fl_id", id},
    };
}

// The lower-cased extension of a file name when it is a short run of letters and digits; else "bin".
std::string extensionOf(const std::string& name)
{
    // The last dot decides: "Verslag.PDF" gives "pdf" and "a.tar.gz" gives "gz", while "notes",
    // "notes." and "x.c++" give "bin".
    const auto dot = name.rfind('.');
    // The npos test has to come first, because npos + 1 wraps around to 0 and the length sum would
    // be meaningless.
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot - 1 > 32) return "bin";
    auto extension = lowered(name.substr(dot + 1));
    // The parameter is an unsigned char because std::isalnum is undefined for negative values,
    // which bytes outside ASCII can be as plain char.
    if (!std::ranges::all_of(extension, [](unsigned char c) { return std::isalnum(c) != 0; })) return "bin";
    return extension;
}

// What was really copied, per kind. A kind that was not chosen stays 0, and the profile has no
// count.
struct Counts {
    std::int64_t chats = 0;
    std::int64_t files = 0;
    std::int64_t assistants = 0;
};

// Copies one former account into the caller's own. It keeps references to the engine, the source
// snapshot and the call context, so it must not outlive the startMigration call that creates it.
// The first error ends the run, and records written before it stay.
class Migration {
public:
    Migration(LocalBackend& engine, Caller who, const DocumentSnapshot& source, const CallContext& context)
        : engine_(engine), who_(std::move(who)), source_(source), context_(context),
          tenantDatabase_(engine.firestore(who_.database())), start_(std::chrono::system_clock::now())
    {
    }

    // Runs the chosen kinds in a fixed order, whatever the order in the payload. TRY leaves at the
    // first failure, so later kinds are then not started.
    std::expected<Counts, BackendError> run(const AnyValue& choices)
    {
        Counts counts;
        if (chosen(choices, "profiel")) TRY(copyProfile());
        if (chosen(choices, "chats")) counts.chats = TRY(copyChats());
        if (chosen(choices, "bestanden")) counts.files = TRY(copyFiles());
        if (chosen(choices, "assistenten")) counts.assistants = TRY(copyAssistants());
        return counts;
    }

private:
    // Each copied record gets its own moment, so the copies keep their order.
    DesktopCore::Timestamp nextMoment()
    {
        // Moments lie one millisecond apart, counted from the start of the run: the first call
        // gives start + 0 ms, the second start + 1 ms. Reading the clock instead could give two
        // records the same moment.
        return DesktopCore::Timestamp::fromTimePoint(start_ + std::chrono::milliseconds(written_++));
    }

    // Asked before each chat, file and assistant, so a cancelled call stops between items. A chat
    // that has been started is finished with all its messages.
    std::expected<void, BackendError> cancelled() const
    {
        if (context_.cancellation.isCancelled()) return std::unexpected(callError(StatusCode::cancelled, "cancelled"));
        return {};
    }

    // Merges the former profile into the account document, so fields the source lacks keep their
    // value. A source without a profile map is no error.
    std::expected<void, BackendError> copyProfile()
    {
        const auto* profile = source_.get("profiel");
        if (!profile || !profile->mapValue()) return {};
        AnyValue::Map fields;
        // What identifies or entitles the account stays the account's own.
        for (const auto& [key, value] : *profile->mapValue())
            if (key != "email" && key != "permissions" && key != "migratieBronnen") fields.emplace(key, value);
        // Happens when the profile is empty or holds nothing but the three excluded keys; the
        // account document is then left untouched.
        if (fields.empty()) return {};
        return engine_.firestore()->document("accounts/" + who_.uid).set(fields, true);
    }

    // Splits each chat, which holds its messages as an array, into one "chats" document and a
    // "chatberichten" document per message, all in the tenant's database.
    std::expected<std::int64_t, BackendError> copyChats()
    {
        std::int64_t count = 0;
        for (const auto& chat : TRY(children(engine_, source_, "chats"))) {
            TRY(cancelled());
            const auto id = autoID();
            const AnyValue data(chat.data());
            // Taken before the messages take theirs. For a first chat with two messages, the chat
            // gets +0 ms, the messages +1 and +2, the closing update +3, and the next chat starts
            // at +4.
            const auto moment = nextMoment();
            AnyValue::Map record{{"id", id},
                                 {"titel", text(data, "titel") ? *text(data, "titel") : std::string()},
                                 {"gemigreerdVan", *text(source_.data(), "tenant")},
                                 {"vervaltOp", nullptr},
                                 {"_fl_meta_", meta(who_, "chats", id, moment)}};
            TRY(tenantDatabase_->document("chats/" + id).set(record));
            // The messages live in their own collection, and this reference is what ties them to
            // their chat.
            const auto reference = tenantDatabase_->document("chats/" + id).value();
            if (const auto* messages = data["berichten"]; messages && messages->arrayValue()) {
                for (const auto& message : *messages->arrayValue()) {
                    // Entries that are not maps are skipped without using up a moment.
                    if (!message.mapValue()) continue;
                    const auto messageID = autoID();
                    AnyValue::Map fields{{"id", messageID},
                                         {"chat", reference},
                                         {"prompt", text(message, "prompt") ? *text(message, "prompt") : std::string()},
                                         {"response", text(message, "response") ? *text(message, "response") : std::string()},
                                         {"type", "tekst"},
                                         {"vervaltOp", nullptr},
                                         {"_fl_meta_", meta(who_, "chatberichten", messageID, nextMoment())}};
                    TRY(tenantDatabase_->document("chatberichten/" + messageID).set(fields));
                }
            }
            // Written last, so the chat sorts by its newest message.
            TRY(tenantDatabase_->document("chats/" + id).update({{"_fl_meta_.lastModifiedDate", AnyValue(nextMoment())}}));
            ++count;
        }
        return count;
    }

    // Stores each file's content as an object in storage and describes it in a "bestanden"
    // document. The one id names the folder, the object and the document, so all three must keep
    // using it.
    std::expected<std::int64_t, BackendError> copyFiles()
    {
        std::int64_t count = 0;
        for (const auto& file : TRY(children(engine_, source_, "bestanden"))) {
            TRY(cancelled());
            const AnyValue data(file.data());
            const auto* name = text(data, "naam");
            // A file without a name is passed over silently and not counted, so the total can be
            // lower than the one checkSources reported.
            if (!name || name->empty()) continue;
            const auto id = lowered(autoID());
            const auto* type = text(data, "contentType");
            const std::string contentType = type && !type->empty() ? *type : "application/octet-stream";
            // Content may be stored as text or as bytes. Anything else, or none, leaves this
            // empty, and an empty object is still uploaded.
            DesktopCore::Bytes bytes;
            if (const auto* content = data["inhoud"]) {
                if (const auto* textContent = content->stringValue()) bytes = DesktopCore::bytesOf(*textContent);
                else if (const auto* binary = content->bytesValue()) bytes = *binary;
            }
            // The trailing slash matters: "storagePath" and "file" are stored apart and join to
            // the object's full path, as in "tenantDocs/noord/userDocs/u1/files/abc/" and
            // "abc.pdf".
            const auto folder = "tenantDocs/" + who_.tenant + "/userDocs/" + who_.uid + "/files/" + id + "/";
            const auto object = id + "." + extensionOf(*name);
            // Uploading comes before writing the record, so a failed upload leaves no document
            // pointing at a missing object.
            TRY(engine_.storage()->upload(folder + object, bytes, contentType, {}, context_.cancellation));
            const bool image = contentType.starts_with("image/");
            AnyValue::Map record{
                {"id", id},
                {"contentType", contentType},
                {"isGegenereerd", false},
                {"file", object},
                {"originalFileName", *name},
                {"type", image ? "images" : "files"},
                {"storagePath", folder},
                {"tenant", who_.tenant},
                {"ownerUid", who_.uid},
                {"visibility", "owner"},
                {"isOpenbaar", false},
                {"status", "afgerond"},
                {"folderId", engine_.firestore()->document("folders/" + who_.uid).value()},
                {"_fl_meta_", AnyValue::map({{"createdBy", who_.uid},
                                             {"createdDate", nextMoment()},
                                             {"docId", id},
                                             {"locale", who_.tenant}})},
                {"vervaltOp", nullptr},
            };
            // Unlike chats and assistants, file records go to the engine's default database and
            // not to tenantDatabase_; "tenant" and "ownerUid" tell whose they are.
            TRY(engine_.firestore()->document("bestanden/" + id).set(record));
            ++count;
        }
        return count;
    }

    std::expected<std::int64_t, BackendError> copyAssistants()
    {
        std::int64_t count = 0;
        for (const auto& assistant : TRY(children(engine_, source_, "assistenten"))) {
            TRY(cancelled());
            const auto id = autoID();
            // Every field of the source comes along unchanged. The id and meta block must then be
            // replaced with insert_or_assign, since emplace would keep the values of the former
            // account.
            auto fields = assistant.data();
            fields.insert_or_assign("id", id);
            fields.insert_or_assign("_fl_meta_", meta(who_, "assistenten", id, nextMoment()));
            TRY(tenantDatabase_->document("assistenten/" + id).set(fields));
            ++count;
        }
        return count;
    }

    LocalBackend& engine_;
    Caller who_;
    // Points into the accounts list held by startMigration.
    const DocumentSnapshot& source_;
    const CallContext& context_;
    // Must stay declared after who_: members are initialised in declaration order, and the
    // constructor calls who_.database() to open this one.
    std::shared_ptr<Firestore> tenantDatabase_;
    std::chrono::system_clock::time_point start_;
    // Counts the moments handed out, not the documents written; a chat alone takes two.
    std::int64_t written_ = 0;
};

// Appends the source to the account's "migratieBronnen" once.
std::expected<void, BackendError> noteMigrated(LocalBackend& engine, const Caller& who, const std::string& source)
{
    const auto account = engine.firestore()->document("accounts/" + who.uid);
    const auto stored = TRY(account.get(Source::server));
    AnyValue::Array sources;
    // A missing or malformed list counts as empty and is replaced by a new one.
    if (const auto* list = stored.get("migratieBronnen"); list && list->arrayValue()) sources = *list->arrayValue();
    for (const auto& entry : sources)
        if (const auto* tenant = text(entry, "sourceTenant"); tenant && *tenant == source) return {};
    // Server timestamps are not allowed inside arrays: the moment is the server's clock now.
    sources.push_back(AnyValue::map(
        {{"sourceTenant", source}, {"gemigreerdOp", DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now())}}));
    return account.set({{"migratieBronnen", AnyValue(std::move(sources))}}, true);
}

// Lists the former accounts the caller could copy from, with the number of stored items per kind.
// Without any, "bronnen" is an empty array.
Reply checkSources(LocalBackend& engine, const AnyValue&, const CallContext& context)
{
    const auto who = TRY(caller(engine, context));
    AnyValue::Array sources;
    for (const auto& account : TRY(formerAccounts(engine, who))) {
        const auto count = [&](std::string_view kind) -> std::expected<std::int64_t, BackendError> {
            return engine.firestore()->collection(account.path + "/" + std::string(kind)).count();
        };
        const auto chats = TRY(count("chats"));
        const auto files = TRY(count("bestanden"));
        const auto assistants = TRY(count("assistenten"));
        // The pointer from text() refers to a temporary that lives until the end of this
        // statement, so the tenant has to be copied out within it.
        sources.push_back(AnyValue::map({{"tenant", *text(AnyValue(account.data()), "tenant")},
                                         {"email", who.email},
                                         {"aantalChats", chats},
                                         {"aantalBestanden", files},
                                         {"aantalAssistenten", assistants}}));
    }
    return AnyValue::map({{"bronnen", AnyValue(std::move(sources))}});
}

// Does the whole copy within the call and replies with the finished job. The payload is checked
// before anything is read, and no job is stored for a request refused up to the account lookup.
Reply startMigration(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    const auto* source = text(payload, "sourceTenant");
    if (!source || source->empty()) return std::unexpected(callError(StatusCode::invalidArgument, "sourceTenant is required"));
    const auto* choices = payload["keuzes"];
    if (!choices || !choices->mapValue()) return std::unexpected(callError(StatusCode::invalidArgument, "keuzes is required"));
    const auto who = TRY(caller(engine, context));
    const auto accounts = TRY(formerAccounts(engine, who));
    // The source must be one of the accounts found under the caller's own address. If two share a
    // tenant, the first one found is used.
    const auto account = std::ranges::find_if(accounts, [&](const DocumentSnapshot& document) {
        return *text(AnyValue(document.data()), "tenant") == *source;
    });
    if (account == accounts.end())
        return std::unexpected(callError(StatusCode::invalidArgument, "no account of this platform holds your e-mail address"));

    AnyValue::Map chosenKinds;
    // Stores all four keys as Booleans and drops unknown ones: {"chats": true} becomes chats true
    // and the other three false.
    for (const auto key : choiceKeys) chosenKinds.emplace(std::string(key), chosen(*choices, key));
    const auto jobDocument = engine.firestore()->document(std::string(migrationJobsCollection) + "/" + who.uid);
    AnyValue::Map job{{"sourceTenant", *source}, {"keuzes", AnyValue(std::move(chosenKinds))}};

    Migration migration(engine, who, *account, context);
    auto copied = migration.run(*choices);
    // The source is noted only after everything was copied. If the noting fails, the job counts as
    // failed although the copies exist.
    if (copied)
        if (auto noted = noteMigrated(engine, who, *source); !noted) copied = std::unexpected(noted.error());
    if (!copied) {
        // A cancelled call returns its error and writes no job, so the document of an earlier run
        // stays as it was. Other failures are stored and reach the caller as a normal reply with
        // status "failed".
        if (copied.error().code == StatusCode::cancelled) return std::unexpected(copied.error());
        job.insert_or_assign("status", "failed");
        job.insert_or_assign("message", copied.error().message);
    } else {
        job.insert_or_assign("status", "completed");
        job.insert_or_assign("aantallen", AnyValue::map({{"chats", copied->chats},
                                                        {"bestanden", copied->files},
                                                        {"assistenten", copied->assistants}}));
    }
    // The server timestamp is a marker for the database to fill in on writing, so it goes into a
    // copy and stays out of the reply.
    auto stored = job;
    stored.insert_or_assign("bijgewerkt", FieldValue::serverTimestamp());
    TRY(jobDocument.set(stored));
    // Braced lists are evaluated from left to right, so the status is read before the job is moved
    // from. Swapping the two entries would break that.
    return AnyValue::map({{"status", job.at("status")}, {"job", AnyValue(std::move(job))}});
}

// The job document is named after the uid, so this shows the latest stored run. It skips caller(),
// and so also answers an account without an address or known tenant.
Reply migrationStatus(LocalBackend& engine, const AnyValue&, const CallContext& context)
{
    const auto job = TRY(engine.firestore()->document(std::string(migrationJobsCollection) + "/" + *context.uid).get(Source::server));
    if (!job.exists()) return AnyValue::map({{"job", nullptr}});
    auto fields = job.data();
    // Dropped so that the job has the same shape as in the reply of startMigration.
    fields.erase("bijgewerkt");
    return AnyValue::map({{"job", AnyValue(std::move(fields))}});
}

} // namespace

// Notes a mail request under a new id. Just the four listed keys are taken from the payload, and
// those missing or not text are left out.
std::expected<void, BackendError> recordMailRequest(LocalBackend& engine, std::string_view kind, const AnyValue& payload)
{
    AnyValue::Map request{{"soort", kind}, {"aangevraagd", FieldValue::serverTimestamp()}};
    for (const auto* key : {"email", "tenantId", "language", "returnUrl"})
        if (const auto* value = text(payload, key)) request.emplace(key, *value);
    return engine.firestore()->collection(mailRequestsCollection).document(autoID()).set(request);
}

// Registers the four callables on the engine's own registry. Each goes through withBackend, so
// each needs a signed-in caller.
void registerAccountFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction(
        "sendSignInLink", withBackend(backend, [](LocalBackend& engine, const AnyValue& payload, const CallContext&) -> Reply {
            const auto* email = text(payload, "email");
            // The address needs no more than an "@" somewhere in it.
            if (!email || email->find('@') == std::string::npos)
                return std::unexpected(callError(StatusCode::invalidArgument, "the e-mail address is not valid"));
            // Must be present as text, but an empty one passes.
            if (!text(payload, "returnUrl")) return std::unexpected(callError(StatusCode::invalidArgument, "returnUrl is required"));
            // No mail leaves a local backend: the request is noted instead.
            if (auto noted = recordMailRequest(engine, "signInLink", payload); !noted)
                return std::unexpected(callError(StatusCode::internal, "the request could not be noted"));
            return AnyValue::map({{"success", true}});
        }));
    registry.registerFunction("checkBeschikbareGebruikerMigratieBronnen", withBackend(backend, checkSources));
    registry.registerFunction("startGebruikerMigratie", withBackend(backend, startMigration));
    registry.registerFunction("getGebruikerMigratieStatus", withBackend(backend, migrationStatus));
}

} // namespace CloudBackend
