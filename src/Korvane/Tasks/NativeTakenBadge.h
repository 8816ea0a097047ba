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

    explicit NativeTakenBadge(QObject* parent = nullptr) : QObject(parent) {}

    // The window's clients, set once the knowledge model for the account exists. A request of the
    // ones before no longer holds back the next.
    void setServices(TakenServices services);
    bool hasServices() const { return services_.knowledge != nullptr; }
    int count() const { return count_; }
    // The tasks pane writes the number of open proposals; equal values notify nothing.
    void setCount(int count);
    const std::optional<DesktopCore::Clock::WallTime>& refreshed() const { return refreshed_; }
    bool busy() const { return busy_; }
    void refresh();

Q_SIGNALS:
    void countChanged();

private:
    TakenServices services_;
    int count_ = 0;
    std::optional<DesktopCore::Clock::WallTime> refreshed_;
    bool busy_ = false;
};

} // namespace Korvane
