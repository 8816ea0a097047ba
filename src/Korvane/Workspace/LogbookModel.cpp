// How the user's logbook entries are decoded, named and listened to for the chosen period.

#include "Korvane/Workspace/LogbookModel.h"

#include "DesktopAgent/Support/Hashing.h"

#include "Korvane/Backend/ModelThreads.h"

#include "CloudBackend/Firestore.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

using DesktopCore::AnyValue;

// Decoding doesn't reject a document: a missing field, or one of another type, leaves an empty
// text or an unset optional, and the entry is still listed.
LogbookModel::Entry LogbookModel::Entry::decode(std::string id, const AnyValue::Map& data)
{
    const auto text = [&data](const char* key) {
        const auto found = data.find(key);
        return found != data.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
    };
    Entry entry{std::move(id), text("bericht"), text("functieNaam"), std::nullopt, std::nullopt};
    if (const auto meta = data.find("_fl_meta_"); meta != data.end() && meta->second.mapValue()) {
        const auto& fields = *meta->second.mapValue();
        // The creation time sits in a nested map and counts only when it is a real timestamp; a
        // date stored as text leaves created unset.
        if (const auto created = fields.find("createdDate"); created != fields.end())
            if (const auto moment = created->second.timestampValue()) entry.created = moment->timePoint();
    }
    // An error of any kind, null too, shows as its textual form; only an empty text is no error.
    if (const auto error = data.find("error"); error != data.end())
        if (auto shown = error->second.describe(); !shown.empty()) entry.error = std::move(shown);
    return entry;
}

std::string LogbookModel::symbolName(const Entry& entry)
{
    // The function name must match exactly, including case; any other entry gets the general
    // symbol.
    return entry.function == "tekstExtractieEnSamenvattingUitDocument" ? "photo.on.rectangle" : "sparkles";
}

LogbookModel::LogbookModel(FlamelinkStore::DatabaseProvider databases, SignedInContext context,
                           std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), databases_(std::move(databases)), context_(std::move(context)), clock_(std::move(clock))
{
}

LogbookModel::~LogbookModel() { stopListening(); }

void LogbookModel::setHours(int hours)
{
    if (hours == hours_) return;
    hours_ = hours;
    reload();
}

void LogbookModel::stopListening()
{
    // Dropping the registration isn't enough, since a result may already be waiting for the main
    // thread. Raising the generation makes that result fail its check.
    listener_ = {};
    ++generation_;
}

void LogbookModel::reload()
{
    stopListening();
    const auto& tenant = context_.tenant.tenant;
    // The tenant named "default" is asked for as no name at all; other tenants are passed by name.
    const auto database = databases_ ? databases_(tenant == "default" ? std::nullopt : std::optional<std::string_view>(tenant)) : nullptr;
    // Without a database the list is emptied, so entries of an earlier query don't linger.
    if (!database) return apply({});
    // The lower bound is fixed here and doesn't move with the clock. With 2 hours chosen at 14:00,
    // the query covers entries after 12:00 until the next reload, however long it stays live.
    const auto since = clock_->wallNow() - std::chrono::hours(hours_);
    // The filters narrow the shared collection to this user's own entries within this tenant. The
    // tenant is matched against the locale field.
    const auto query = database->collection("logboeken")
                           .where("_fl_meta_.env", CloudBackend::FilterOperator::equal, AnyValue("production"))
                           .where("_fl_meta_.locale", CloudBackend::FilterOperator::equal, AnyValue(tenant))
                           .where("_fl_meta_.schema", CloudBackend::FilterOperator::equal, AnyValue("logboeken"))
                           .where("_fl_meta_.createdBy", CloudBackend::FilterOperator::equal, AnyValue(context_.uid))
                           .where("_fl_meta_.createdDate", CloudBackend::FilterOperator::greaterThan,
                                  AnyValue(DesktopCore::Timestamp::fromTimePoint(since)))
                           .orderBy("_fl_meta_.createdDate", true);
    const QPointer<LogbookModel> guard(this);
    // A result of a query replaced since is dropped.
    const auto generation = ++generation_;
    listener_ = query.addSnapshotListener(
        [guard, generation](const CloudBackend::QuerySnapshot& snapshot) {
            std::vector<Entry> items;
            for (const auto& document : snapshot.documents) {
                // Keeps what follows the last slash: "logboeken/abc" gives "abc". Without a slash,
                // rfind returns npos, adding 1 wraps to 0, and the whole path is kept.
                auto id = document.path.substr(document.path.rfind('/') + 1);
                items.push_back(Entry::decode(std::move(id), document.fields.value_or(AnyValue::Map{})));
            }
            // Decoding happens in the callback and only the finished list is handed over. The
            // generation is compared on the main thread, where it is also changed, so the check
            // and the change can't overlap.
            onMainThread(guard, [items = std::move(items), generation](LogbookModel& model) mutable {
                if (generation == model.generation_) model.apply(std::move(items));
            });
        },
        [guard, generation](const CloudBackend::BackendError&) {
            // A failed query looks like an empty period: the list is cleared and the error isn't
            // passed on.
            onMainThread(guard, [generation](LogbookModel& model) {
                if (generation == model.generation_) model.apply({});
            });
        });
}

void LogbookModel::apply(std::vector<Entry> items)
{
    // A snapshot that leaves the entries equal sends no signal, which spares the views a rebuild.
    if (items == items_) return;
    items_ = std::move(items);
    Q_EMIT itemsChanged();
}

} // namespace Korvane

std::size_t std::hash<Korvane::LogbookModel::Entry>::operator()(const Korvane::LogbookModel::Entry& entry) const noexcept
{
    // The time point is reduced to its tick count for hashing, while a missing time stays an empty
    // optional, distinct from the epoch's 0.
    const auto created = entry.created ? std::optional(entry.created->time_since_epoch().count()) : std::nullopt;
    return DesktopAgent::Hashing::all(entry.id, entry.message, entry.function, created, entry.error);
}
