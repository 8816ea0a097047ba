// The news feed of one news screen, page by page.

#pragma once

#include "Korvane/Knowledge/KnowledgeHub.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"

#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class NativeContentMedia;
struct NewsServices;

// The news feed of one news screen: pages of six, the next asked for when the last card shows.
// Main thread; the only guard against overlapping reads is `loading`.
class NewsModel : public QObject {
    Q_OBJECT

public:
    static constexpr int pageSize = 6;
    // The two kinds of item the feed shows, known by their raw value: the records' "categorie".
    enum class Category { news, updates };
    static std::string_view rawValue(Category category);
    // Exactly "Nieuws" or "Update", letter case included; none for any other text.
    static std::optional<Category> categoryFrom(std::string_view raw);
    static std::span<const Category> allCategories();

    explicit NewsModel(NewsServices services, std::shared_ptr<NativeContentMedia> media = {}, QObject* parent = nullptr);
    ~NewsModel() override;

    const std::vector<NativeContentItem>& items() const { return items_; }
    bool loading() const { return loading_; }
    bool exhausted() const { return exhausted_; }
    const std::optional<std::string>& error() const { return error_; }
    Category category() const { return category_; }
    // The category shown; another one reloads, the same one does nothing.
    void setCategory(Category category);
    const std::shared_ptr<NativeContentMedia>& media() const { return media_; }
    // How many page reads have started, for the screen's tests.
    int pagesRequested() const { return pagesRequested_; }

    // Starts again from the first page. A page still under way when it comes is dropped.
    void refresh();
    // The next page, unless one is loading or the feed has ended.
    void loadMore();

Q_SIGNALS:
    void itemsChanged();
    void stateChanged();
    void categoryChanged();

private:
    void setLoading(bool loading);
    void setExhausted(bool exhausted);
    void setError(std::optional<std::string> error);

    std::unique_ptr<NewsServices> services_;
    std::shared_ptr<NativeContentMedia> media_;
    std::vector<NativeContentItem> items_;
    bool loading_ = false;
    bool exhausted_ = false;
    std::optional<std::string> error_;
    Category category_ = Category::news;
    std::optional<CloudBackend::DocumentSnapshot> cursor_;
    // Each refresh starts a new generation; a page of an older one lands nowhere.
    int generation_ = 0;
    int pagesRequested_ = 0;
    // A refresh came while a page was under way: its first page follows once that one lands.
    bool refreshWaiting_ = false;
};

// What the feed reads through. `page` blocks and runs off the main thread.
struct NewsServices {
    using Documents = std::vector<CloudBackend::DocumentSnapshot>;
    // One page of published items of the category in the default database, by "order", at most
    // `pageSize`, after `cursor` when given.
    std::function<std::expected<Documents, CloudBackend::BackendError>(NewsModel::Category category, int pageSize,
                                                                       const std::optional<CloudBackend::DocumentSnapshot>& cursor)>
        page;
    // The interface language now (each page's items take it when they arrive).
    std::function<std::string()> language;
    std::function<std::string(std::string_view key)> text;
    // The shared friendly text of a failure (offline, the backend's own words, ...); none: the generic one.
    std::function<std::string(const CloudBackend::BackendError&)> friendlyError;

    // The page query over the default database.
    static NewsServices over(std::function<std::shared_ptr<CloudBackend::Firestore>()> database);
};

} // namespace Korvane
