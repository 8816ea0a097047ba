// How the news feed reads its pages and switches category.

#include "Korvane/News/NewsModel.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Knowledge/ContentMediaResolver.h"

#include <QPointer>

#include <array>
#include <utility>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using CloudBackend::DocumentSnapshot;
using CloudBackend::FilterOperator;

// categoryFrom searches this array and allCategories hands out a view of it, so a category added
// to the enum has to be added here and given its own text in rawValue, which answers "Nieuws" for
// everything but updates.
constexpr std::array categories{NewsModel::Category::news, NewsModel::Category::updates};

} // namespace

std::string_view NewsModel::rawValue(Category category)
{
    return category == Category::updates ? "Update" : "Nieuws";
}

std::optional<NewsModel::Category> NewsModel::categoryFrom(std::string_view raw)
{
    for (const auto category : categories)
        if (rawValue(category) == raw) return category;
    return std::nullopt;
}

std::span<const NewsModel::Category> NewsModel::allCategories() { return categories; }

NewsServices NewsServices::over(std::function<std::shared_ptr<CloudBackend::Firestore>()> database)
{
    NewsServices services;
    // The database is asked for anew on each page, on the background thread that loadMore uses, so
    // the function given must be callable from there.
    services.page = [database = std::move(database)](NewsModel::Category category, int pageSize, const std::optional<DocumentSnapshot>& cursor)
        -> std::expected<Documents, BackendError> {
        auto db = database ? database() : nullptr;
        if (!db) return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database"));
        // The locale is always "default": the reader's language only picks translated texts.
        auto query = db->collection("nieuws")
                         .where("_fl_meta_.env", FilterOperator::equal, "production")
                         .where("_fl_meta_.status", FilterOperator::equal, "publish")
                         .where("_fl_meta_.locale", FilterOperator::equal, "default")
                         .where("_fl_meta_.schema", FilterOperator::equal, "nieuws")
                         .where("categorie", FilterOperator::equal, std::string(NewsModel::rawValue(category)))
                         .orderBy("order")
                         .limit(pageSize);
        // The cursor is the last document of the page before, so it only makes sense with the same
        // filters and order; refresh drops it before another category is read.
        if (cursor) query = query.startAfter(*cursor);
        auto snapshot = query.get();
        if (!snapshot) return std::unexpected(snapshot.error());
        return std::move(snapshot->documents);
    };
    return services;
}

NewsModel::NewsModel(NewsServices services, std::shared_ptr<NativeContentMedia> media, QObject* parent)
    : QObject(parent), services_(std::make_unique<NewsServices>(std::move(services))), media_(std::move(media))
{
}

// Defined here because NewsServices is only declared when the class is, and unique_ptr needs the
// whole type to delete it.
NewsModel::~NewsModel() = default;

void NewsModel::setCategory(Category category)
{
    if (category == category_) return;
    category_ = category;
    Q_EMIT categoryChanged();
    QPointer<NewsModel> guard(this);
    // Queued, so listeners of categoryChanged finish first; until the refresh runs, items() still
    // holds the old category. Two quick switches queue two refreshes, and both read whatever
    // category is set by then.
    QMetaObject::invokeMethod(this, [guard] { if (guard) guard->refresh(); }, Qt::QueuedConnection);
}

void NewsModel::refresh()
{
    // Raised before anything else, so that a page still under way no longer matches when it lands.
    // The last error stays until a page succeeds or another error replaces it.
    ++generation_;
    items_.clear();
    cursor_.reset();
    Q_EMIT itemsChanged();
    // loadMore refuses an exhausted feed, so this must come before it.
    setExhausted(false);
    if (loading_) {
        refreshWaiting_ = true;
        return;
    }
    loadMore();
}

void NewsModel::loadMore()
{
    if (loading_ || exhausted_) return;
    setLoading(true);
    ++pagesRequested_;
    const auto generation = generation_;
    const auto category = category_;
    QPointer<NewsModel> guard(this);
    // The worker gets copies of the page function, category, cursor and generation, and leaves the
    // model's members to the main thread.
    inBackground([guard, page = services_->page, category, cursor = cursor_, generation] {
        auto result = page ? page(category, pageSize, cursor)
                           : std::expected<NewsServices::Documents, BackendError>(std::unexpected(
                                 BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "no database")));
        onMainThread(guard, [result = std::move(result), generation](NewsModel& model) mutable {
            // Say a page leaves with generation 1 and a refresh makes it 2: the page is dropped,
            // even if it failed, and the waiting first page is asked for. Loading must be cleared
            // first or loadMore would refuse. Several refreshes during one read lead to a single
            // new read.
            if (generation != model.generation_) {
                // A refresh emptied the list meanwhile: this page belongs to the feed before it.
                model.setLoading(false);
                if (std::exchange(model.refreshWaiting_, false)) model.loadMore();
                return;
            }
            if (!result) {
                model.setError(model.services_->friendlyError ? model.services_->friendlyError(result.error())
                               : model.services_->text    ? model.services_->text("ERRORS.GENERIC")
                                                         : std::string("ERRORS.GENERIC"));
                // A failure also ends the feed, so the last card coming into view does not repeat
                // the read; only refresh opens it again. Set before loading is cleared, so no
                // listener finds the model ready for another page in between. Items already shown
                // stay.
                model.setExhausted(true);
                model.setLoading(false);
                return;
            }
            auto& documents = *result;
            if (!documents.empty()) model.cursor_ = documents.back();
            // A full page may have more behind it. With 12 items the reads bring 6, 6 and 0, and
            // only the third ends the feed; with 7 the second brings 1 and ends it.
            model.setExhausted(static_cast<int>(documents.size()) < pageSize);
            for (const auto& document : documents) {
                NativeContentItem item;
                item.sourceID = std::string(document.id());
                item.database = "default";
                item.kind = NativeContentItem::Kind::news;
                item.data = document.data();
                item.language = model.services_->language ? model.services_->language() : std::string("nl");
                model.items_.push_back(std::move(item));
            }
            // Loading is still set here, so a listener that calls loadMore from itemsChanged is
            // refused; the stateChanged from setLoading below is the first moment the next page
            // can start.
            Q_EMIT model.itemsChanged();
            model.setError(std::nullopt);
            model.setLoading(false);
        });
    });
}

void NewsModel::setLoading(bool loading)
{
    // The three setters signal only a real change, and after storing it, so a listener reads the
    // new value. One landing page can still send stateChanged up to three times.
    if (loading == loading_) return;
    loading_ = loading;
    Q_EMIT stateChanged();
}

void NewsModel::setExhausted(bool exhausted)
{
    if (exhausted == exhausted_) return;
    exhausted_ = exhausted;
    Q_EMIT stateChanged();
}

void NewsModel::setError(std::optional<std::string> error)
{
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT stateChanged();
}

} // namespace Korvane
