// The task count the sidebar shows on the knowledge base, read through the knowledge model's transport at most once a minute.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace Korvane {

// The number the sidebar shows on the knowledge base: unseen assignments plus open proposals. At
// most one request a minute after a success; failures are swallowed.
class NativeTakenBadge : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds interval{60};
    static constexpr double timeout = 60;

    // The knowledge model in `services` stays the badge's transport for its whole life; its
    // `language` is asked at every refresh, so a later change of the interface language is sent.
    explicit NativeTakenBadge(TakenServices services, QObject* parent = nullptr);

    const std::shared_ptr<NativeKnowledgeModel>& knowledge() const { return services_.knowledge; }
    int count() const { return count_; }
    // The tasks pane writes the number of open proposals; equal values notify nothing.
    void setCount(int count);
    const std::optional<DesktopCore::Clock::WallTime>& refreshed() const { return refreshed_; }
    bool busy() const { return busy_; }
    void refresh();

Q_SIGNALS:
    void countChanged();
    void refreshedChanged();
    void busyChanged();

private:
    void setRefreshed(DesktopCore::Clock::WallTime when);
    void setBusy(bool busy);

    const TakenServices services_;
    int count_ = 0;
    std::optional<DesktopCore::Clock::WallTime> refreshed_;
    bool busy_ = false;
};

} // namespace Korvane
