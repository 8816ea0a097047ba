// How a window runs and retries its closed-mode, offline policy and support checks.

#include "Korvane/Workspace/WorkspaceAccess.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/ChatData/NativeAccessPolicy.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Commands/CommandSettingsStore.h"

#include "DesktopCore/Log.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Runs a window's access checks and hands their answers to the workspace on the main thread.
// Closed mode is asked first and the offline policy second, in rounds that repeat until both flags
// are set; support is asked in a separate loop with its own growing waits. The command policy is
// set provisionally at once and replaced when the limits record has been read. Background work
// holds a QPointer and its own copies of what it needs, so an answer arriving after the object is
// gone is dropped.
constexpr std::string_view environmentName = "production";

const DesktopCore::Logger logger("Korvane", "Workspace");

// Null both when the key is missing and when its value is no map. The pointer leads into `map`, so
// it holds only as long as that map does.
const AnyValue::Map* member(const AnyValue::Map& map, std::string_view key)
{
    const auto found = map.find(std::string(key));
    return found == map.end() ? nullptr : found->second.mapValue();
}

} // namespace

// awaitsClosedMode() and guard() both decide through this list, so a kind not named here counts as
// needing no closed-mode check.
std::optional<ClosedModeAccess::Feature> WorkspaceAccess::guardedFeature(Destination::Kind kind)
{
    switch (kind) {
    case Destination::Kind::transcription: return ClosedModeAccess::Feature::transcription;
    case Destination::Kind::files: return ClosedModeAccess::Feature::fileUpload;
    case Destination::Kind::assistants: return ClosedModeAccess::Feature::assistants;
    default: return std::nullopt;
    }
}

// True while a check runs even if the feature was allowed before it, so a guarded page waits for
// the answer; an unguarded kind is false at once.
bool WorkspaceAccess::awaitsClosedMode(Destination::Kind kind) const
{
    const auto feature = guardedFeature(kind);
    return feature && (workspace_.closedMode().checking() || !workspace_.closedMode().isAllowed(*feature));
}

// A reply with "success" true and an empty "data" map still decodes: offline mode not allowed, an
// empty prompt and three empty limits. It therefore counts as fetched and ends the retries.
std::optional<WorkspaceAccess::OfflinePolicy> WorkspaceAccess::decodeOfflinePolicy(const AnyValue& reply)
{
    const auto* outer = reply.mapValue();
    if (!outer) return std::nullopt;
    const auto success = outer->find("success");
    if (success == outer->end() || success->second.boolValue() != true) return std::nullopt;
    const auto* data = member(*outer, "data");
    if (!data) return std::nullopt;
    const auto value = [data](const char* key) {
        const auto found = data->find(key);
        return found == data->end() ? AnyValue() : found->second;
    };
    AnyValue::Map limits;
    // Each limit key goes in even when the reply lacks it, then with an empty value, so
    // "policyLimits" has the same three keys every time.
    for (const auto* key : {"contextLimit", "contextTokenLimit", "outputLimit"}) limits.emplace(key, value(key));
    const auto prompt = value("additionalSystemPrompt");
    OfflinePolicy policy;
    policy.offlineModeAllowed = value("offlineModeAllowed").boolValue() == true;
    policy.policy = {{"additionalSystemPrompt", AnyValue(prompt.stringValue() ? *prompt.stringValue() : std::string())},
                     {"policyLimits", AnyValue(std::move(limits))}};
    return policy;
}

bool WorkspaceAccess::decodeSupportAllowed(const AnyValue& reply)
{
    // The whole decision must decode (all five keys as Booleans): a malformed one offers no support.
    const auto policy = reply.mapValue() ? NativeAccessPolicy::fromAny(reply) : std::nullopt;
    return policy && policy->allowsSupport();
}

WorkspaceAccess::WorkspaceAccess(WorkspaceModel& workspace, Environment environment, QObject* parent)
    : QObject(parent), workspace_(workspace), environment_(std::move(environment))
{
}

// Ends the waits started by after(), which would otherwise keep sleeping in the background until
// their deadline.
WorkspaceAccess::~WorkspaceAccess() { token_.cancel(); }

void WorkspaceAccess::loadCommandPolicy()
{
    using DesktopAgent::CommandAdminPolicy;
    using DesktopAgent::TenantLimits;
    // Until the record is read the organisation's defaults hold, narrowed by this computer.
    workspace_.setCommandPolicy(CommandAdminPolicy::fromTenant(std::nullopt).effective(environment_.managedCommands));
    const auto& context = workspace_.context();
    // What is read is kept as the account's last known policy in the agent store, which an unreadable
    // record (and an offline run) falls back on, as the runs do.
    auto agentStore = environment_.runtime ? environment_.runtime->store() : nullptr;
    inBackground([databases = environment_.databases, uid = context.uid, tenant = context.tenant.tenant,
                  agentStore = std::move(agentStore), guard = QPointer<WorkspaceAccess>(this)] {
        // Starts as a failed read, so a missing provider, a query that cannot be built and a
        // failed get all end the same way. Only a query that succeeds without a document counts as
        // having no limits record.
        auto limits = TenantLimits::readFailed();
        if (databases) {
            const FlamelinkStore store(uid, tenant, databases);
            if (auto query = store.query("limieten"))
                if (const auto snapshot = query->limit(1).get())
                    limits = snapshot->empty()
                                 ? TenantLimits::noDocument()
                                 : TenantLimits::document(DesktopCore::JSONValue::fromAny(AnyValue(snapshot->documents.front().data())));
        }
        // Stays empty without an agent store or when the store reports an error; the policy is
        // then built from this read alone, with nothing remembered.
        std::optional<CommandAdminPolicy> policy;
        if (agentStore) {
            const DesktopAgent::AccountScope scope{uid, tenant, std::string(environmentName)};
            auto remembered = DesktopAgent::CommandSettingsStore(agentStore).tenantPolicy(scope, limits);
            if (remembered) policy = std::move(*remembered);
            else logger.error("the command policy could not be kept or read back: {}", remembered.error().description());
        }
        if (!policy) policy = CommandAdminPolicy::fromTenant(limits, std::nullopt);
        onMainThread(guard, [policy = std::move(*policy)](WorkspaceAccess& access) {
            // This computer's setting is applied only here, after the store step, so what the
            // store is given is the organisation's limits without the local narrowing.
            access.workspace_.setCommandPolicy(policy.effective(access.environment_.managedCommands));
            Q_EMIT access.commandPolicyLoaded();
        });
    });
}

// Each round skips what has already succeeded: if closed mode answers but the offline fetch fails,
// the next round goes straight to the offline step. The minute is counted from the end of a round,
// so two rounds started by this loop do not overlap.
void WorkspaceAccess::refreshAccessPolicies()
{
    const auto offlineStep = [this] {
        const auto finish = [this] {
            Q_EMIT roundFinished();
            if (!closedModeChecked_ || !offlinePolicyFetched_) after(retryInterval, [](WorkspaceAccess& access) { access.refreshAccessPolicies(); });
        };
        if (offlinePolicyFetched_) return finish();
        fetchOfflinePolicy([this, finish](bool fetched) {
            offlinePolicyFetched_ = fetched;
            finish();
        });
    };
    if (closedModeChecked_) return offlineStep();
    const QPointer<WorkspaceAccess> guard(this);
    workspace_.closedMode().refresh(workspace_.context().tenant.tenant, [guard, offlineStep](bool answered) {
        // offlineStep holds a bare `this`, so it may run only after this check. It runs even when
        // closed mode gave no answer, so one failing check does not hold up the other.
        if (!guard) return;
        guard->closedModeChecked_ = answered;
        offlineStep();
    });
}

void WorkspaceAccess::fetchOfflinePolicy(std::function<void(bool)> done)
{
    const auto& context = workspace_.context();
    AnyValue::Map payload{{"locale", AnyValue(context.tenant.tenant)},
                          {"env", AnyValue(std::string(environmentName))},
                          {"language", AnyValue(environment_.language)}};
    if (context.session.schoolID && !context.session.schoolID->empty()) payload.emplace("schoolId", AnyValue(*context.session.schoolID));
    // Mutable because the payload and the callback are moved out of the captures.
    inBackground([functions = environment_.functions, payload = std::move(payload), done = std::move(done),
                  guard = QPointer<WorkspaceAccess>(this)]() mutable {
        std::optional<OfflinePolicy> policy;
        if (functions)
            if (const auto reply = BackendCallable(functions, "getDesktopOfflinePolicy").call(AnyValue(std::move(payload))))
                policy = decodeOfflinePolicy(*reply);
        onMainThread(guard, [policy = std::move(policy), done = std::move(done)](WorkspaceAccess& access) {
            // Without a decoded policy nothing is stored or changed and the earlier setting
            // stands; `done` is told false, which leads to another round. A decoded refusal is
            // stored just as a permission is.
            if (policy) {
                const auto& context = access.workspace_.context();
                if (access.environment_.runtime)
                    access.environment_.runtime->storeOfflineSession(context.uid, context.tenant.tenant, std::string(environmentName),
                                                                     policy->offlineModeAllowed, policy->policy);
                access.workspace_.setOfflineModeAllowed(policy->offlineModeAllowed);
            }
            done(policy.has_value());
        });
    });
}

void WorkspaceAccess::watchSupportAccess()
{
    if (supportWatching_) return;
    supportWatching_ = true;
    // A new number makes answers and waits of earlier watches stale: watch 1, a stop (2) and a new
    // start (3) leave a late answer for 1 without effect on the running watch.
    askSupportAccess(++supportWatch_, firstSupportWait);
}

void WorkspaceAccess::stopWatchingSupportAccess()
{
    supportWatching_ = false;
    ++supportWatch_;
}

void WorkspaceAccess::askSupportAccess(std::uint64_t watch, std::chrono::seconds wait)
{
    workspace_.refreshSupportAllowed([guard = QPointer<WorkspaceAccess>(this), watch, wait](bool answered) {
        if (!guard || guard->supportWatch_ != watch) return;
        if (answered) {
            // Cleared so that a later watchSupportAccess() can ask again.
            guard->supportWatching_ = false;
            return;
        }
        // 15, 30, 60, 120, 240, then every 300 seconds; a stopped watch ends when its wait does.
        guard->after(wait, [watch, next = std::min(wait * 2, longestSupportWait)](WorkspaceAccess& again) {
            if (again.supportWatch_ == watch) again.askSupportAccess(watch, next);
        });
    });
}

// The page stays open while the check runs. The callback ignores whether the check was answered
// and goes by what closed mode allows at that moment.
void WorkspaceAccess::guard()
{
    const auto shown = workspace_.destination();
    const auto feature = guardedFeature(shown.kind);
    if (!feature) return;
    const QPointer<WorkspaceAccess> guard(this);
    workspace_.closedMode().refresh(workspace_.context().tenant.tenant, [guard, shown, feature = *feature](bool) {
        if (!guard || guard->workspace_.closedMode().isAllowed(feature)) return;
        // The user may have moved on meanwhile; only the page that asked is left.
        if (guard->workspace_.destination() == shown) guard->workspace_.setDestination({Destination::Kind::start, {}});
    });
}

void WorkspaceAccess::after(std::chrono::seconds wait, std::function<void(WorkspaceAccess&)> then)
{
    // The deadline is fixed before the work is queued, so a delay in starting the background task
    // does not lengthen the wait; the monotonic clock keeps changes of the system time out of it.
    const auto deadline = environment_.clock->monotonicNow() + std::chrono::duration_cast<DesktopCore::Clock::Duration>(wait);
    inBackground([clock = environment_.clock, token = token_, deadline, then = std::move(then), guard = QPointer<WorkspaceAccess>(this)] {
        if (!clock->sleepUntil(deadline, token)) return;
        onMainThread(guard, then);
    });
}

} // namespace Korvane
