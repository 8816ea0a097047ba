// The course's hooks over the databases, callables and signed-in user.

#include "Korvane/Learning/CourseServices.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Knowledge/VideoQuizFeedback.h"
#include "Korvane/Session/LoginRecords.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using CloudBackend::FilterOperator;
using CloudBackend::Service;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Shared by the hooks below, so a missing database reads as the same unavailable error in each of
// them.
BackendError noDatabase() { return BackendError(Service::firestore, StatusCode::unavailable, "no database"); }

} // namespace

// Fills a set of callbacks and runs none of the database ones here. They capture copies of the
// strings and shared pointers they use, so they do not refer back to `context` and may be called
// after it is gone.
CourseServices courseServicesOver(const SignedInContext& context, FlamelinkStore::DatabaseProvider databases,
                                  std::shared_ptr<CloudBackend::Functions> functions, std::shared_ptr<CloudBackend::Auth> auth,
                                  std::optional<std::string> languageOverride)
{
    CourseServices services;
    auto& reader = services.reader;
    reader.roles = context.roles();
    reader.schoolID = context.session.schoolID;
    reader.tenant = context.tenant.tenant;
    reader.languageOverride = std::move(languageOverride);
    reader.account = context.session.account;
    // The name "default" stands for the provider's unnamed database; other names are passed on as
    // they are. Without a provider the result is null, which the hooks turn into noDatabase().
    const auto database = [databases](const std::string& name) -> std::shared_ptr<CloudBackend::Firestore> {
        if (!databases) return nullptr;
        return name == "default" ? databases(std::nullopt) : databases(std::string_view(name));
    };
    reader.document = [database](const std::string& name, const std::string& path) -> std::expected<std::optional<Map>, BackendError> {
        auto db = database(name);
        if (!db) return std::unexpected(noDatabase());
        // Reading from the server bypasses the local cache: without a connection this gives an
        // error, not an older copy.
        auto snapshot = db->document(path).get(CloudBackend::Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!snapshot->exists()) return std::optional<Map>();
        return std::optional(snapshot->data());
    };
    reader.subscription = [database, tenant = context.tenant.tenant]() -> std::expected<Map, BackendError> {
        // The shared tenant has no subscription; a school's record carries its key as locale.
        if (tenant == "default") return Map{};
        auto db = database("default");
        if (!db) return std::unexpected(noDatabase());
        // The four conditions must hold together: a draft, another environment or another school's
        // record does not match. One result is enough, as only the first is used.
        auto found = db->collection("abonnementen")
                         .where("_fl_meta_.env", FilterOperator::equal, "production")
                         .where("_fl_meta_.locale", FilterOperator::equal, tenant)
                         .where("_fl_meta_.schema", FilterOperator::equal, "abonnementen")
                         .where("_fl_meta_.status", FilterOperator::equal, "publish")
                         .limit(1)
                         .get(CloudBackend::Source::server);
        if (!found) {
            // A user who may not read subscriptions is treated as having none, the same empty map
            // as when nothing matches. Other errors are passed on, so a lost connection does not
            // look like a missing subscription.
            if (found.error().code == StatusCode::permissionDenied) return Map{};
            return std::unexpected(found.error());
        }
        return found->documents.empty() ? Map{} : found->documents.front().data();
    };
    // The owner is the context's user, not whoever the authentication service holds at this moment:
    // reads made with this context's school session must speak for that user alone.
    reader.sameAccount = [auth, uid = context.uid, tenantID = context.tenant.tenantId] {
        // Without an authentication service or a user id nobody can be matched, so the answer is
        // no.
        if (!auth || uid.empty()) return false;
        const auto user = auth->currentUser();
        // Both the user and the tenant must agree. A user without a tenant counts as "default", so
        // that user matches a context whose tenant id is "default" and no other.
        return user && user->uid == uid && user->tenantID.value_or("default") == tenantID;
    };
    const auto account = "accounts/" + context.uid;
    // Unlike `transact`, this tells a missing account (an empty optional) from one without fields
    // (an empty map).
    services.readAccount = [database, account]() -> std::expected<std::optional<Map>, BackendError> {
        auto db = database("default");
        if (!db) return std::unexpected(noDatabase());
        auto snapshot = db->document(account).get(CloudBackend::Source::server);
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!snapshot->exists()) return std::optional<Map>();
        return std::optional(snapshot->data());
    };
    // Reads the account, lets `decide` turn it into updates and writes them in one transaction, so
    // the decision rests on the data it changes.
    services.transact = [database, account](const CourseServices::Decide& decide) -> CourseLoad<void> {
        auto db = database("default");
        if (!db) return std::unexpected(CourseLoadError(noDatabase()));
        const auto reference = db->document(account);
        // The transaction can only return a BackendError, so the refusal of `decide` is carried
        // out of it in this variable with its own type and details.
        std::optional<CourseLoadError> refused;
        auto committed = db->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, BackendError> {
            // A transaction may run its function again when the document changed meanwhile; a
            // refusal from an earlier attempt must not outlive a later one that succeeds.
            refused.reset();
            auto snapshot = transaction.get(reference);
            if (!snapshot) return std::unexpected(snapshot.error());
            // An account that does not exist is shown to `decide` as an empty map.
            auto updates = decide(snapshot->exists() ? snapshot->data() : Map{});
            if (!updates) {
                refused = updates.error();
                // Any error returned here abandons the transaction without a write. This one is
                // only a signal, as the caller gets `refused` instead.
                return std::unexpected(BackendError(Service::firestore, StatusCode::failedPrecondition, "refused"));
            }
            // By segments: a node or course identifier may hold any character, dots included.
            std::vector<std::pair<CloudBackend::FieldPath, AnyValue>> fields;
            // With segments "progress" and "a.b" the update touches the field "a.b" inside
            // "progress"; as one dotted string it would be split into three levels.
            for (const auto& [path, value] : *updates) fields.emplace_back(CloudBackend::FieldPath(path), value);
            // No updates is a valid decision: the transaction then succeeds without writing.
            if (!fields.empty()) transaction.update(reference, fields);
            return {};
        });
        // Has to come before the check of `committed`, which a refusal has also made fail; the
        // other way round the placeholder error would hide the real reason.
        if (refused) return std::unexpected(*refused);
        if (!committed) return std::unexpected(CourseLoadError(committed.error()));
        return {};
    };
    // Only success or failure matters here; the data in the reply is dropped.
    services.requestCertificate = [functions](const Map& payload) -> std::expected<void, BackendError> {
        auto reply = BackendCallable(functions, "requestCertificate").call(AnyValue(payload));
        if (!reply) return std::unexpected(reply.error());
        return {};
    };
    services.reader.gradeQuiz = VideoQuizFeedback::over(functions);
    // Looked up at each call, so it follows the current user, whereas the web address below is
    // read once when the services are built.
    services.userName = [auth] { return auth ? currentUserDisplayName(*auth) : currentUserDisplayName(); };
    services.webAppURL = NativeBrand::current().webAppURL();
    return services;
}

} // namespace Korvane
