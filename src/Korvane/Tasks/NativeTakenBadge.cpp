// How the task badge asks for the overview's count, keeps the last one and skips a request within the minute.

#include "Korvane/Tasks/NativeTakenBadge.h"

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

void NativeTakenBadge::setServices(TakenServices services)
{
    services_ = std::move(services);
    busy_ = false;
}

void NativeTakenBadge::refresh()
{
    const auto knowledge = services_.knowledge;
    if (!knowledge) return;
    const auto now = services_.clock->wallNow();
    if (refreshed_ && now - *refreshed_ < interval) return;
    if (busy_) return;
    // Another account, or a platform administrator on another tenant: nothing is sent.
    if (knowledge->adminOnly() || !knowledge->verifySession()) return;
    busy_ = true;
    const auto language = services_.language ? services_.language() : std::string("nl");
    knowledge->callTenantFunction(
        "taken",
        [language = language.empty() ? std::string("nl") : language](const std::string& tenantKey) {
            return TakenRequest("overview").payload(tenantKey, language);
        },
        timeout,
        [guard = QPointer<NativeTakenBadge>(this), knowledge](NativeKnowledgeModel::Reply reply) {
            // Only the clients it was sent with end a request: ones handed over since start their own.
            if (!guard || guard->services_.knowledge != knowledge) return;
            guard->busy_ = false;
            if (!reply) return;
            guard->refreshed_ = guard->services_.clock->wallNow();
            guard->setCount(static_cast<int>(std::clamp<std::int64_t>(takenBadgeCount(AnyValue(*reply)), 0, 1'000'000)));
        });
}

} // namespace Korvane
