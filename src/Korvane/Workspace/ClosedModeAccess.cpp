// Asking the backend for the closed-mode decision and reading its reply.

#include "Korvane/Workspace/ClosedModeAccess.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"

namespace Korvane {

using DesktopCore::AnyValue;

// Flags and tool list are read from one map, chosen first; the reply itself is never reported as
// malformed, it only grants less.
ClosedModeAccess::Restrictions ClosedModeAccess::Restrictions::fromReply(const AnyValue& reply)
{
    // Stands in when the reply is no map, so that each lookup below misses and each flag ends
    // false. Static, because `fields` may point at it.
    static const AnyValue::Map empty;
    const auto* outer = reply.mapValue();
    const auto* fields = outer ? outer : &empty;
    // Only a "data" that is itself a map takes over; with {"data": true, "supportAllowed": true}
    // the outer keys are still read.
    if (const auto data = fields->find("data"); data != fields->end() && data->second.mapValue()) fields = data->second.mapValue();
    const auto flag = [fields](const char* key) {
        const auto found = fields->find(key);
        return found != fields->end() && found->second.boolValue() == true;
    };
    // Filled by position, so the order must stay that of the members in the struct.
    Restrictions restrictions{flag("transcriptionAllowed"), flag("fileUploadAllowed"), flag("assistantsAllowed"),
                              flag("supportAllowed"), {}};
    if (const auto tools = fields->find("deniedTools"); tools != fields->end() && tools->second.arrayValue()) {
        std::set<std::string> names;
        for (const auto& tool : *tools->second.arrayValue()) {
            // A list holding anything but names counts as no list.
            if (!tool.stringValue()) return restrictions;
            names.insert(*tool.stringValue());
        }
        restrictions.deniedTools = std::move(names);
    }
    return restrictions;
}

ClosedModeAccess::ClosedModeAccess(std::shared_ptr<CloudBackend::Functions> functions, QObject* parent)
    : QObject(parent), functions_(std::move(functions))
{
}

bool ClosedModeAccess::isAllowed(Feature feature) const
{
    switch (feature) {
    case Feature::transcription: return restrictions_.transcription;
    case Feature::fileUpload: return restrictions_.fileUpload;
    case Feature::assistants: return restrictions_.assistants;
    case Feature::support: return restrictions_.support;
    }
    // Reached only by a value outside the enumerators, and denies it.
    return false;
}

void ClosedModeAccess::refresh(const std::string& locale, std::function<void(bool)> done)
{
    // Counted here and counted down on the main thread, so a plain int is enough.
    ++running_;
    setChecking(true);
    // The work holds its own copies and a guarded pointer instead of `this`, as the window may go
    // before the reply comes. Without `mutable`, `done` would be const and be copied, not moved.
    inBackground([functions = functions_, locale, done = std::move(done), guard = QPointer<ClosedModeAccess>(this)]() mutable {
        // Starts as an error, so having no functions object ends exactly like a failed call.
        std::expected<AnyValue, CloudBackend::BackendError> reply = std::unexpected(CloudBackend::BackendError{});
        if (functions) reply = BackendCallable(functions, "checkClosedModeRestrictions").call(AnyValue::map({{"locale", AnyValue(locale)}}));
        const bool answered = reply.has_value();
        auto restrictions = answered ? Restrictions::fromReply(*reply) : Restrictions{};
        onMainThread(guard, [answered, restrictions = std::move(restrictions), done = std::move(done)](ClosedModeAccess& access) {
            // After a failure these are the defaults, so a feature granted by an earlier check is
            // withdrawn. With overlapping checks the answer that arrives last stands.
            access.setRestrictions(restrictions);
            // Checks may overlap: the wait ends with the last of them, not with an earlier answer.
            if (--access.running_ == 0) access.setChecking(false);
            // Runs last, so the callback already sees the new restrictions and the checking state.
            if (done) done(answered);
        });
    });
}

void ClosedModeAccess::setRestrictions(Restrictions restrictions)
{
    if (restrictions == restrictions_) return;
    restrictions_ = std::move(restrictions);
    // Emitted after the value is stored, so slots that read restrictions() get the new one.
    Q_EMIT restrictionsChanged();
}

void ClosedModeAccess::setChecking(bool checking)
{
    if (checking == checking_) return;
    checking_ = checking;
    Q_EMIT checkingChanged();
}

} // namespace Korvane
