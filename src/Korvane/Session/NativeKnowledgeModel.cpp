// How the knowledge model keeps its central-knowledge state, checks the session, guards admin-only use and sends tenant and
// central-knowledge calls.

#include "Korvane/Session/NativeKnowledgeModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <algorithm>
#include <cassert>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Builds the failures this class decides on by itself, which carry no backend error. Only `send`
// fills in `error`, together with the kind `backend`.
KnowledgeCallFailure failure(KnowledgeCallFailure::Kind kind) { return KnowledgeCallFailure{kind, std::nullopt}; }

// Sends a refusal through `onMainThread` with the model as guard, the same route a real reply
// takes, so callers handle both in one way.
template <typename Done> void answerLater(QPointer<NativeKnowledgeModel> guard, Done done, NativeKnowledgeModel::Reply reply)
{
    // The lambda is mutable because it moves `done` and `reply` out of its captures, so it can
    // deliver only once.
    onMainThread(guard, [done = std::move(done), reply = std::move(reply)](NativeKnowledgeModel&) mutable { done(std::move(reply)); });
}

} // namespace

NativeKnowledgeModel::NativeKnowledgeModel(LoginTenant tenant, const LoginIdentity& identity, std::optional<std::string> explicitTenant,
                                           Backend backend, QObject* parent)
    : QObject(parent), tenant_(std::move(tenant)), backend_(std::move(backend))
{
    // The explicit tenant replaces only the identifier that the session is compared with.
    // `tenant_` stays the tenant passed in, and its `tenant` key is what goes into the payloads.
    if (explicitTenant) {
        // `identity` is read in this assertion alone. The void cast after the branch keeps builds
        // that drop assertions from reporting an unused parameter.
        assert(std::ranges::find(identity.roles, "super") != identity.roles.end() &&
               "only a platform administrator works on another tenant");
        authenticatedTenantID_ = std::move(*explicitTenant);
        adminOnly_ = true;
    } else {
        authenticatedTenantID_ = tenant_.tenantId;
    }
    (void)identity;
    // The owner is taken once, here. If nobody is signed in at this moment, `owner_` stays empty
    // and `verifySession` fails for as long as the model exists, even after a later sign-in.
    if (backend_.currentUser)
        if (const auto user = backend_.currentUser()) owner_ = user->first;
}

void NativeKnowledgeModel::setManagedDocuments(std::vector<ManagedKnowledgeDocument> documents)
{
    managedDocuments_ = std::move(documents);
    // The signal carries no value, so listeners read the state again through the getters. That is
    // why the field is assigned before it is emitted.
    Q_EMIT changed();
}

namespace {

// Assigns and notifies only a change.
template <typename T> bool assign(T& field, T value)
{
    // Comparing first keeps a setter called with the current value from waking listeners. `T` is
    // deduced from both arguments, so they must have the same type.
    if (field == value) return false;
    field = std::move(value);
    return true;
}

} // namespace

void NativeKnowledgeModel::setCanManageTenantScope(bool can)
{
    if (assign(canManageTenantScope_, can)) Q_EMIT changed();
}

void NativeKnowledgeModel::setManageableSchoolIDs(std::vector<std::string> schoolIDs)
{
    if (assign(manageableSchoolIDs_, std::move(schoolIDs))) Q_EMIT changed();
}

void NativeKnowledgeModel::setAdminLoading(bool loading)
{
    if (assign(adminLoading_, loading)) Q_EMIT changed();
}

void NativeKnowledgeModel::setAdminError(std::optional<std::string> error)
{
    if (assign(adminError_, std::move(error))) Q_EMIT changed();
}

void NativeKnowledgeModel::setBusy(bool busy)
{
    if (assign(busy_, busy)) Q_EMIT changed();
}

// Reads the backend's user afresh on each call instead of keeping a result. With owner "u1" and
// tenant "t1", a backend user of ("u1", "t2") fails just as ("u2", "t1") does.
std::expected<void, KnowledgeCallFailure> NativeKnowledgeModel::verifySession() const
{
    // A backend without a `currentUser` callback counts as nobody signed in, since calling an
    // empty `std::function` would throw.
    const auto user = backend_.currentUser ? backend_.currentUser() : std::nullopt;
    if (owner_.empty() || !user || user->first != owner_ || user->second != authenticatedTenantID_)
        return std::unexpected(failure(KnowledgeCallFailure::Kind::accountMissing));
    return {};
}

// Checks the session first and the admin-only list second, so a call that fails both answers
// `accountMissing`. Nothing reaches `send` until both have passed.
void NativeKnowledgeModel::callCentralFunction(std::string name, Map payload, std::function<void(Reply)> done)
{
    const QPointer<NativeKnowledgeModel> guard(this);
    if (auto session = verifySession(); !session) return answerLater(guard, std::move(done), std::unexpected(session.error()));
    // Another tenant's administrator reaches its central knowledge and nothing else.
    if (adminOnly_ && std::ranges::find(centralFunctions, std::string_view(name)) == centralFunctions.end())
        return answerLater(guard, std::move(done), std::unexpected(failure(KnowledgeCallFailure::Kind::unavailable)));
    // Overwrites a "tenant" the caller may have put in the payload, so the call is always made for
    // the model's own tenant.
    payload.insert_or_assign("tenant", AnyValue(tenant_.tenant));
    send(std::move(name), std::move(payload), centralTimeout, std::move(done));
}

// Unlike a central call, this adds nothing to the payload: the builder receives the tenant key and
// must place it itself.
void NativeKnowledgeModel::callTenantFunction(std::string name, PayloadBuilder payload, double timeoutSeconds,
                                              std::function<void(Reply)> done)
{
    const QPointer<NativeKnowledgeModel> guard(this);
    if (auto session = verifySession(); !session) return answerLater(guard, std::move(done), std::unexpected(session.error()));
    // The builder is tested here because `send` gets its result, and calling an empty one would
    // throw. It runs only once the session and the mode allow the call.
    if (adminOnly_ || !payload) return answerLater(guard, std::move(done), std::unexpected(failure(KnowledgeCallFailure::Kind::unavailable)));
    send(std::move(name), payload(tenant_.tenant), timeoutSeconds, std::move(done));
}

// Runs the call in the background and returns to the main thread for the answer. Both public call
// methods end here after their own checks, and this method does not repeat those before sending.
void NativeKnowledgeModel::send(std::string name, Map payload, double timeoutSeconds, std::function<void(Reply)> done)
{
    const QPointer<NativeKnowledgeModel> guard(this);
    if (!backend_.functions)
        return answerLater(guard, std::move(done), std::unexpected(failure(KnowledgeCallFailure::Kind::unavailable)));
    // Everything the background work needs is captured by value, so it never touches the model,
    // which may be destroyed meanwhile. The shared pointer keeps the callables alive; the router
    // is a plain pointer and must outlive the call.
    inBackground([guard, functions = backend_.functions, router = backend_.router, name = std::move(name), payload = std::move(payload),
                  timeoutSeconds, done = std::move(done)]() mutable {
        auto reply = BackendCallable(functions, name, timeoutSeconds, router).call(AnyValue(std::move(payload)));
        // The outcome is judged in a fixed order: session, backend error, then shape. A reply that
        // succeeds but is not a map becomes `unavailable`.
        onMainThread(guard, [reply = std::move(reply), done = std::move(done)](NativeKnowledgeModel& model) mutable {
            // A reply for a user or tenant that has gone meanwhile is dropped.
            if (auto session = model.verifySession(); !session) return done(std::unexpected(session.error()));
            if (!reply) return done(std::unexpected(KnowledgeCallFailure{KnowledgeCallFailure::Kind::backend, reply.error()}));
            if (const auto* map = reply->mapValue()) return done(*map);
            done(std::unexpected(failure(KnowledgeCallFailure::Kind::unavailable)));
        });
    });
}

// Hands over to the installed operations, as the methods below do. `central_` is not owned, so
// whoever installs it must keep it alive or set it back to null. A `done` left out is passed on
// empty, so an implementation has to accept that.
void NativeKnowledgeModel::loadCentralKnowledge(std::function<void()> done)
{
    if (central_) return central_->loadCentralKnowledge(std::move(done));
    if (done) done();
}

void NativeKnowledgeModel::saveCentralKnowledge(const ManagedKnowledgeDocument& document, std::optional<std::string> markdown,
                                                CentralKnowledgeOperations::Done done)
{
    if (central_) return central_->saveCentralKnowledge(document, std::move(markdown), std::move(done));
    // With no operations installed the answer comes at once, inside this call, and not through
    // `onMainThread`. Callers must therefore be ready for `done` to run before the method returns.
    if (done) done(false);
}

void NativeKnowledgeModel::deleteCentralKnowledge(const ManagedKnowledgeDocument& document, CentralKnowledgeOperations::Done done)
{
    if (central_) return central_->deleteCentralKnowledge(document, std::move(done));
    if (done) done(false);
}

void NativeKnowledgeModel::importCentralKnowledgeBundle(std::vector<std::uint8_t> bytes, Map knowledge, CentralKnowledgeOperations::Done done)
{
    if (central_) return central_->importCentralKnowledgeBundle(std::move(bytes), std::move(knowledge), std::move(done));
    if (done) done(false);
}

void NativeKnowledgeModel::moveCentralKnowledge(const ManagedKnowledgeDocument& document, int offset, CentralKnowledgeOperations::Done done)
{
    if (central_) return central_->moveCentralKnowledge(document, offset, std::move(done));
    if (done) done(false);
}

void NativeKnowledgeModel::centralKnowledgeMarkdown(const ManagedKnowledgeDocument& document,
                                                    std::function<void(std::expected<std::string, std::string>)> done)
{
    if (central_) return central_->centralKnowledgeMarkdown(document, std::move(done));
    if (done) done(std::unexpected(std::string()));
}

void NativeKnowledgeModel::exportCentralKnowledgeBundle(std::function<void(std::expected<std::filesystem::path, std::string>)> done)
{
    if (central_) return central_->exportCentralKnowledgeBundle(std::move(done));
    if (done) done(std::unexpected(std::string()));
}

} // namespace Korvane
