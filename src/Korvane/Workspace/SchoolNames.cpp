// Reading the names of an account's schools one after the other.

#include "Korvane/Workspace/SchoolNames.h"

#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>

namespace Korvane {

namespace {

std::string nameOf(const std::string& id, const std::expected<CloudBackend::DocumentSnapshot, CloudBackend::BackendError>& read)
{
    if (!read || !read->fields) return id;
    for (const auto* field : {"naam", "titel"})
        if (const auto found = read->fields->find(field); found != read->fields->end())
            if (const auto* text = found->second.stringValue()) return *text;
    return id;
}

} // namespace

SchoolNames::SchoolNames(FlamelinkStore::DatabaseProvider databases, std::string tenant, QObject* parent)
    : QObject(parent), databases_(std::move(databases)), tenant_(std::move(tenant))
{
}

bool SchoolNames::isSafeId(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string SchoolNames::name(const std::string& id) const
{
    const auto found = names_.find(id);
    return found == names_.end() ? id : found->second;
}

void SchoolNames::load(const std::vector<std::string>& ids)
{
    if (ids.size() < 2) return;
    std::vector<std::string> pending;
    for (const auto& id : ids)
        if (!names_.contains(id)) pending.push_back(id);
    // Read front to back: the list is reversed so the next id is taken from its end.
    std::ranges::reverse(pending);
    readNext(std::move(pending));
}

void SchoolNames::readNext(std::vector<std::string> pending)
{
    if (pending.empty()) return;
    auto id = pending.back();
    pending.pop_back();
    // An id that could reach another collection or document is shown as it is, never read.
    if (names_.contains(id) || !isSafeId(id) || !databases_) {
        if (!names_.contains(id)) {
            names_.emplace(id, id);
            Q_EMIT namesChanged();
        }
        readNext(std::move(pending));
        return;
    }
    // The tenant "default" reads the default database.
    std::optional<std::string> database;
    if (tenant_ != "default") database = tenant_;
    inBackground([databases = databases_, database = std::move(database), id,
                  pending = std::move(pending), guard = QPointer<SchoolNames>(this)]() mutable {
        const auto firestore = databases(database ? std::optional<std::string_view>(*database) : std::nullopt);
        auto name = firestore ? nameOf(id, firestore->document("scholen/" + id).get()) : id;
        onMainThread(guard, [id, name = std::move(name), pending = std::move(pending)](SchoolNames& names) mutable {
            if (names.names_.emplace(id, std::move(name)).second) Q_EMIT names.namesChanged();
            names.readNext(std::move(pending));
        });
    });
}

} // namespace Korvane
