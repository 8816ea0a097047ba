// How the console overview's search keeps its tiles and runs the directory search after a pause in typing.

#include "Korvane/Admin/Model/AdminOverviewSearch.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QString>

#include <algorithm>

namespace Korvane::Admin {

namespace {

// Narrows the overview's tiles by title and searches the directory once typing has paused.
// setQuery(), retry() and the workspace's two signals end in restart(), which ignores an unchanged
// key, cancels the running wait and starts a new one in the background. After the pause, control
// returns to the main thread for the directory search, whose callback fills hits_. Those steps
// compare generation_, which each new key raises, so an older wait or a late answer is dropped.
std::string lowered(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

} // namespace

AdminOverviewSearch::AdminOverviewSearch(AdminWorkspace& workspace, std::shared_ptr<const DesktopCore::Clock> clock,
                                         QObject* parent)
    : QObject(parent), workspace_(workspace), clock_(std::move(clock))
{
    if (!clock_) clock_ = DesktopCore::SystemClock::shared();
    // The key includes the tenant: a switch runs the pending search again in the new tenant.
    connect(&workspace_, &AdminWorkspace::adminChanged, this, &AdminOverviewSearch::restart);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &AdminOverviewSearch::restart);
}

AdminOverviewSearch::~AdminOverviewSearch() { wait_.cancel(); }

std::string AdminOverviewSearch::needleOf(const std::string& query)
{
    return lowered(QString::fromStdString(query).trimmed().toStdString());
}

bool AdminOverviewSearch::searchApplies(const AdminAudience& audience)
{
    return audience.tenant == "default" || audience.isAdministrator();
}

std::vector<AdminSection> AdminOverviewSearch::filtered(std::vector<AdminSection> sections, const std::string& needle,
                                                        const std::function<std::string(std::string_view)>& translate)
{
    if (needle.empty()) return sections;
    const auto matches = [&](std::string_view key) { return lowered(translate(key)).find(needle) != std::string::npos; };
    std::vector<AdminSection> kept;
    for (auto& section : sections) {
        // A matching area title keeps all of the section's panels; otherwise each panel must match
        // by its own title, and a section left without panels is dropped.
        if (!matches(titleKey(section.area)))
            std::erase_if(section.panels, [&](const AdminPanel& entry) { return !matches(entry.titleKey); });
        if (!section.panels.empty()) kept.push_back(std::move(section));
    }
    return kept;
}

bool AdminOverviewSearch::boxShown() const
{
    // Counted in UTF-16 units rather than UTF-8 bytes: "é" takes two bytes but counts as one, so
    // it doesn't open the box.
    return searchApplies(workspace_.audience()) && QString::fromStdString(needle()).size() >= 2;
}

void AdminOverviewSearch::setQuery(std::string query)
{
    if (query_ == query) return;
    query_ = std::move(query);
    // Sent even when restart() then finds the same key, as when "jan" becomes "jan ": the query
    // itself has changed.
    Q_EMIT changed();
    restart();
}

void AdminOverviewSearch::retry()
{
    // The count is part of the key, so the same needle in the same tenant is searched again, after
    // the same pause.
    ++retry_;
    restart();
}

void AdminOverviewSearch::restart()
{
    const auto key = needle() + "#" + std::to_string(retry_) + "#" + workspace_.admin().tenant().tenant;
    if (key == key_) return;
    key_ = key;
    wait_.cancel();
    // A fresh token, since the cancelled one would end the new wait too.
    wait_ = DesktopCore::CancellationToken();
    const auto generation = ++generation_;
    if (!boxShown()) {
        hits_.clear();
        searching_ = false;
        searchFailed_ = false;
        Q_EMIT changed();
        return;
    }
    // The earlier hits stay in place until the new answer replaces them.
    searching_ = true;
    searchFailed_ = false;
    Q_EMIT changed();
    inBackground([guard = QPointer<AdminOverviewSearch>(this), clock = clock_, token = wait_, generation] {
        if (!clock->sleepFor(pause, token)) return;
        onMainThread(guard, [generation](AdminOverviewSearch& search) {
            if (generation != search.generation_) return;
            search.workspace_.search(search.needle(), [guard = QPointer<AdminOverviewSearch>(&search), generation](
                                                          AdminResult<std::vector<AdminSearchHit>> found) {
                if (!guard || generation != guard->generation_) return;
                guard->hits_ = found ? std::move(*found) : std::vector<AdminSearchHit>{};
                guard->searchFailed_ = !found;
                guard->searching_ = false;
                Q_EMIT guard->changed();
            });
        });
    });
}

} // namespace Korvane::Admin
