// How the task badge asks for the overview's count, keeps the last one and skips a request within the minute.

#include "Korvane/Tasks/NativeTakenBadge.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Korvane {

using DesktopCore::AnyValue;

void NativeTakenBadge::setCount(int count)
{
    if (count_ == count) return;
    count_ = count;
    Q_EMIT countChanged();
}

namespace {


} // namespace

NativeTakenBadge::NativeTakenBadge(TakenServices services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

void NativeTakenBadge::setRefreshed(DesktopCore::Clock::WallTime when)
{
    if (refreshed_ == when) return;
    refreshed_ = when;
    Q_EMIT refreshedChanged();
}

void NativeTakenBadge::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT busyChanged();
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
    setBusy(true);
    const auto language = takenLanguageCode(services_.language ? services_.language() : std::string());
    knowledge->callTenantFunction(
        "taken", [language](const std::string& tenantKey) { return TakenRequest("overview").payload(tenantKey, language); }, timeout,
        [guard = QPointer<NativeTakenBadge>(this)](NativeKnowledgeModel::Reply reply) {
            if (!guard) return;
            if (reply) {
                guard->setRefreshed(guard->services_.clock->wallNow());
                guard->setCount(static_cast<int>(std::clamp<std::int64_t>(takenBadgeCount(AnyValue(*reply)), 0, 1'000'000)));
            }
            guard->setBusy(false);
        });
}

} // namespace Korvane
