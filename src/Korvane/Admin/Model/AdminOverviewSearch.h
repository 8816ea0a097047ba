// The console overview's search field: the tiles it keeps and the directory search it runs.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The overview's search field: the tiles it keeps and the directory search it runs after a pause
// in typing. Main thread; the pause is waited out on the injected clock.
class AdminOverviewSearch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pause{350};

    AdminOverviewSearch(AdminWorkspace& workspace, std::shared_ptr<const DesktopCore::Clock> clock,
                        QObject* parent = nullptr);
    ~AdminOverviewSearch() override;

    // The query trimmed and lower-cased.
    static std::string needleOf(const std::string& query);
    // The directory search applies in "default" and for administrators.
    static bool searchApplies(const AdminAudience& audience);
    // Keeps panels whose translated title, or whose area's title, contains the needle.
    static std::vector<AdminSection> filtered(std::vector<AdminSection> sections, const std::string& needle,
                                              const std::function<std::string(std::string_view)>& translate);

    const std::string& query() const { return query_; }
    std::string needle() const { return needleOf(query_); }
    bool boxShown() const;
    const std::vector<AdminSearchHit>& hits() const { return hits_; }
    bool searching() const { return searching_; }
    bool searchFailed() const { return searchFailed_; }

    void setQuery(std::string query);
    void retry();

Q_SIGNALS:
    void changed();

private:
    void restart();

    AdminWorkspace& workspace_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::string query_;
    std::vector<AdminSearchHit> hits_;
    bool searching_ = false;
    bool searchFailed_ = false;
    int retry_ = 0;
    std::string key_;
    std::uint64_t generation_ = 0;
    DesktopCore::CancellationToken wait_;
};

} // namespace Korvane::Admin
