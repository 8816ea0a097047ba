// How the task badge asks for the overview's count, keeps the last one and skips a request within the minute.

#include "Korvane/Tasks/NativeTakenBadge.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <algorithm>
#include <cstdint>

namespace Korvane {

using DesktopCore::AnyValue;

void NativeTakenBadge::setCount(int count)
{
    if (count_ == count) return;
    count_ = count;
    Q_EMIT countChanged();
}

void NativeTakenBadge::refresh()
{
    if (!transport_.call) return;
    const auto now = transport_.clock->wallNow();
    if (refreshed_ && now - *refreshed_ < interval) return;
    if (busy_) return;
    if (transport_.adminOnly || (transport_.sameAccount && !transport_.sameAccount())) return;
    busy_ = true;
    const auto language = transport_.language ? transport_.language() : std::string("nl");
    const auto payload = TakenRequest("overview").payload(transport_.tenantKey, language.empty() ? std::string("nl") : language);
    inBackground([guard = QPointer<NativeTakenBadge>(this), call = transport_.call, payload] {
        auto reply = call(payload, TakenTransport::badgeTimeout);
        onMainThread(guard, [reply = std::move(reply)](NativeTakenBadge& badge) {
            badge.busy_ = false;
            if (!reply || (badge.transport_.sameAccount && !badge.transport_.sameAccount())) return;
            badge.refreshed_ = badge.transport_.clock->wallNow();
            badge.setCount(static_cast<int>(std::clamp<std::int64_t>(takenBadgeCount(AnyValue(*reply)), 0, 1'000'000)));
        });
    });
}

} // namespace Korvane
