// The news feed: its paging rules against a scripted page source, and the demo seed's news through
// the REST client and korvane-backend.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/News/NewsModel.h"
#include "Korvane/Session/DemoSchoolSessionTest.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Rest/RestBackend.h"

#include <QSignalSpy>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::BackendError;
using CloudBackend::DocumentSnapshot;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;

// The id goes in twice: as the last segment of the path, which the scripted source reads back
// through the cursor's id(), and as the title, so a test can tell that an item's fields came from
// its own document.
DocumentSnapshot document(const std::string& id, NewsModel::Category category)
{
    DocumentSnapshot snapshot;
    snapshot.path = "nieuws/" + id;
    snapshot.fields = AnyValue::Map{{"titel", AnyValue(id)}, {"categorie", AnyValue(std::string(NewsModel::rawValue(category)))}};
    return snapshot;
}

// Keeps the model's order, so comparing the result with a list checks the sequence of the cards as
// well as their presence.
std::vector<std::string> idsOf(const NewsModel& model)
{
    std::vector<std::string> ids;
    for (const auto& item : model.items()) ids.push_back(item.sourceID);
    return ids;
}

// Pages from lists per category; a page number listed in `failing` fails.
struct ScriptedPages {
    std::map<NewsModel::Category, std::vector<std::string>> documents;
    // Counts queries from 1 over the whole life of the source, across categories and refreshes,
    // not pages of one feed. With {2} the second query fails, and the third, a refresh back at the
    // first page, succeeds.
    std::set<int> failing;
    // Queries run on worker threads while the test thread reads the count, so both sides take this
    // lock around the log of queries.
    std::mutex mutex;
    std::vector<std::pair<NewsModel::Category, std::optional<std::string>>> asked;
    // While true, a query waits before it answers, which lets a test look at the model in the
    // middle of a load. Atomic because the test thread sets it while workers poll it.
    std::atomic<bool> hold{false};

    // The page callback captures this object, so the source has to outlive any query still
    // running. The tests declare it before the model, or keep it in the fixture.
    NewsServices services()
    {
        NewsServices services;
        services.page = [this](NewsModel::Category category, int size, const std::optional<DocumentSnapshot>& cursor)
            -> std::expected<NewsServices::Documents, BackendError> {
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Taken after the wait on hold, so askedCount() does not block while a query is held;
            // a held query is not counted until it is released.
            std::lock_guard lock(mutex);
            // Logged before the failure check, so a failing query counts too and the log's size is
            // the number of the current query.
            asked.emplace_back(category, cursor ? std::optional(std::string(cursor->id())) : std::nullopt);
            if (failing.contains(static_cast<int>(asked.size())))
                return std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::unavailable, "down"));
            const auto& ids = documents[category];
            auto start = ids.begin();
            // Starts just after the cursor's document: with n1 to n9 and the cursor at n6, the
            // page starts at n7 and holds three documents for a size of six.
            if (cursor) start = std::find(ids.begin(), ids.end(), std::string(cursor->id())) + 1;
            NewsServices::Documents page;
            for (auto it = start; it != ids.end() && static_cast<int>(page.size()) < size; ++it) page.push_back(document(*it, category));
            return page;
        };
        services.language = [] { return std::string("en"); };
        // Echoes the key instead of translating it, so an expected error such as
        // "text:ERRORS.GENERIC" shows which key the model asked for.
        services.text = [](std::string_view key) { return "text:" + std::string(key); };
        return services;
    }
    std::size_t askedCount()
    {
        std::lock_guard lock(mutex);
        return asked.size();
    }
};

// Numbers from 1 without padding: ("n", 3) gives n1, n2, n3. A count of 0 gives an empty list, the
// feed with nothing in it.
std::vector<std::string> numbered(const std::string& prefix, int count)
{
    std::vector<std::string> ids;
    for (int n = 1; n <= count; ++n) ids.push_back(prefix + std::to_string(n));
    return ids;
}

class NewsModelTest : public ::testing::Test {
protected:
    void SetUp() override { KorvaneTests::coreApplication(); }
    // A query may outlast the model that asked for it, and it still uses the fixture's page
    // source. Waiting for the pool to empty here, before the fixture's members are destroyed,
    // keeps that source alive for it.
    void TearDown() override { EXPECT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; })); }
    // Returns at once when no load is running. After a category change, whose reload may start
    // only once events are processed, a test must also wait for a sign of the new load.
    static bool settled(const NewsModel& model) { return processEventsUntil([&] { return !model.loading(); }); }
    ScriptedPages pages;
};

TEST_F(NewsModelTest, PagesEndAtAShortPageAndExactlySixNeedsAnEmptySecondPage)
{
    struct Case {
        int count;
        std::vector<std::size_t> itemsAfterEachLoad;
        std::size_t queries;
    };
    // The page size is six. 13 items come as 6, 6 and 1, and the short third page ends the feed.
    // Exactly 6 items fill the first page, so the end shows only when a second query returns
    // nothing.
    const std::vector<Case> cases{{0, {0}, 1}, {4, {4}, 1}, {6, {6, 6}, 2}, {9, {6, 9}, 2}, {13, {6, 12, 13}, 3}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.count);
        ScriptedPages source;
        source.documents[NewsModel::Category::news] = numbered("n", item.count);
        NewsModel model(source.services());
        for (const auto expected : item.itemsAfterEachLoad) {
            model.loadMore();
            ASSERT_TRUE(settled(model));
            EXPECT_EQ(model.items().size(), expected);
            EXPECT_EQ(model.error(), std::nullopt);
        }
        EXPECT_TRUE(model.exhausted());
        model.loadMore();
        EXPECT_FALSE(model.loading()) << "an ended feed asks for nothing";
        EXPECT_EQ(source.askedCount(), item.queries);
    }
}

// A category is made from exactly its raw value, letter case included; every other text makes none.
TEST(NewsCategory, OnlyTheTwoRawValuesMakeACategory)
{
    using Category = NewsModel::Category;
    const struct {
        const char* raw;
        std::optional<Category> category;
    } cases[] = {{"Nieuws", Category::news}, {"Update", Category::updates}, {"nieuws", std::nullopt}, {"UPDATE", std::nullopt},
                 {"Updates", std::nullopt}, {" Nieuws", std::nullopt}, {"news", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(NewsModel::categoryFrom(c.raw), c.category) << '"' << c.raw << '"';
    for (const auto category : NewsModel::allCategories()) EXPECT_EQ(NewsModel::categoryFrom(NewsModel::rawValue(category)), category);
    // Compares element by element, so the order of the categories is fixed here too: news first,
    // then updates.
    EXPECT_EQ(std::vector(NewsModel::allCategories().begin(), NewsModel::allCategories().end()), (std::vector{Category::news, Category::updates}));
}

TEST_F(NewsModelTest, ItemsCarryTheDocumentTheDefaultDatabaseAndTheLanguage)
{
    pages.documents[NewsModel::Category::news] = {"a"};
    NewsModel model(pages.services());
    model.refresh();
    ASSERT_TRUE(settled(model));
    ASSERT_EQ(model.items().size(), 1u);
    const auto& item = model.items().front();
    // The id joins the database name, the kind and the document id, which keeps equal document ids
    // from different databases apart.
    EXPECT_EQ(item.id(), "default:news:a");
    EXPECT_EQ(item.kind, NativeContentItem::Kind::news);
    EXPECT_EQ(item.language, "en");
    EXPECT_EQ(item.data.at("titel"), AnyValue("a"));
}

// A failed page shows the shared friendly text of its own failure, as the window wires it.
TEST_F(NewsModelTest, AFailedPageShowsTheFriendlyTextOfItsKind)
{
    auto& l10n = L10n::shared();
    const struct {
        BackendError failure;
        const char* key;
    } cases[] = {
        {BackendError::connectionFailed(CloudBackend::Service::firestore, CloudBackend::ConnectionFailure::noRoute, "no route"),
         "ERRORS.FRIENDLY.OFFLINE"},
        {BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::internal, "broken"), "ERRORS.GENERIC"},
    };
    for (const auto& [failure, key] : cases) {
        pages.documents[NewsModel::Category::news] = numbered("n", 2);
        auto services = pages.services();
        // Replaces the scripted source entirely, so each query fails with this case's error. The
        // failure is captured by value because the query runs on another thread.
        services.page = [failure](NewsModel::Category, int, const std::optional<DocumentSnapshot>&)
            -> std::expected<NewsServices::Documents, BackendError> { return std::unexpected(failure); };
        // With this callback set, the model's error text depends on the kind of failure; without
        // it, as in the test of a failed later page, the expected text is the generic one.
        services.friendlyError = [&l10n](const BackendError& error) { return friendlyErrorMessage(error, l10n); };
        NewsModel model(std::move(services));
        model.refresh();
        ASSERT_TRUE(settled(model));
        EXPECT_EQ(model.error(), l10n.text(key)) << key;
        EXPECT_TRUE(model.exhausted());
    }
    // If both keys had the same text, the loop above would pass even when the model mixed up the
    // two kinds of failure.
    EXPECT_NE(l10n.text("ERRORS.FRIENDLY.OFFLINE"), l10n.text("ERRORS.GENERIC"));
}

TEST_F(NewsModelTest, AFailedLaterPageKeepsTheCardsAndStopsPagingUntilARefresh)
{
    pages.documents[NewsModel::Category::news] = numbered("n", 9);
    pages.failing = {2};
    NewsModel model(pages.services());
    model.refresh();
    ASSERT_TRUE(settled(model));
    model.loadMore();
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.items().size(), 6u);
    EXPECT_EQ(model.error(), "text:ERRORS.GENERIC");
    EXPECT_TRUE(model.exhausted());
    model.loadMore();
    // Still two: the failed query marked the feed as ended, so the last loadMore() sent nothing.
    EXPECT_EQ(pages.askedCount(), 2u);

    // A refresh starts again from the top; the old error stays until a page lands.
    pages.hold = true;
    // The query is held, so the checks that follow see the state between the refresh and its
    // answer: cards gone, loading on, old error still there.
    model.refresh();
    EXPECT_TRUE(model.items().empty());
    EXPECT_TRUE(model.loading());
    EXPECT_EQ(model.error(), "text:ERRORS.GENERIC");
    pages.hold = false;
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(model.items().size(), 6u);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(pages.asked.back().second, std::nullopt) << "from the first page";
}

TEST_F(NewsModelTest, OneQueryAtATimeAndARefreshDuringALoadDropsTheOldPage)
{
    pages.documents[NewsModel::Category::news] = numbered("n", 9);
    pages.documents[NewsModel::Category::updates] = numbered("u", 2);
    NewsModel model(pages.services());
    pages.hold = true;
    model.loadMore();
    // Ignored because the first load is still held. If it sent a query of its own, the count at
    // the end would be three instead of two.
    model.loadMore();
    model.setCategory(NewsModel::Category::updates);
    // Lets the reload for the new category start while the news query is still held, so two loads
    // overlap. Without this step the old page could land before the switch took effect.
    QCoreApplication::processEvents();
    pages.hold = false;
    // Waiting for items as well as for the end of loading rules out the moment when the old load
    // is dropped but the updates have not arrived.
    ASSERT_TRUE(processEventsUntil([&] { return !model.loading() && !model.items().empty(); }));
    ASSERT_TRUE(settled(model));
    EXPECT_EQ(idsOf(model), (std::vector<std::string>{"u1", "u2"})) << "the news page asked first lands nowhere";
    EXPECT_EQ(pages.askedCount(), 2u);
}

TEST_F(NewsModelTest, OnlyAnotherCategoryReloads)
{
    pages.documents[NewsModel::Category::news] = numbered("n", 3);
    pages.documents[NewsModel::Category::updates] = numbered("u", 2);
    NewsModel model(pages.services());
    model.refresh();
    ASSERT_TRUE(settled(model));
    QSignalSpy categoryChanges(&model, &NewsModel::categoryChanged);
    model.setCategory(NewsModel::Category::news);
    // Gives a reload that was wrongly queued the chance to run before the count is checked;
    // otherwise the check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.askedCount(), 1u);
    EXPECT_EQ(categoryChanges.count(), 0);
    model.setCategory(NewsModel::Category::updates);
    // The count is part of the condition because the model may not be loading yet just after the
    // change, and waiting on loading() alone could end before the reload began.
    ASSERT_TRUE(processEventsUntil([&] { return pages.askedCount() == 2 && !model.loading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.askedCount(), 2u) << "exactly one reload";
    EXPECT_EQ(categoryChanges.count(), 1);
    EXPECT_EQ(idsOf(model), (std::vector<std::string>{"u1", "u2"}));
}

class NewsEndToEnd : public DemoSchoolSessionTest {
protected:
    void SetUp() override
    {
        DemoSchoolSessionTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the sign-in would go on with a session that may not exist.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(signInToTenant(*session, "demoschool", "leerling@demoschool.test", "demo-leerling-2024"));
    }
};

TEST_F(NewsEndToEnd, NineNewsItemsLoadAsSixThenThreeAndASwitchReloadsOnce)
{
    auto services = NewsServices::over([rest = rest] { return rest->firestore(); });
    std::atomic<int> queries{0};
    // Wraps the real page function to count its calls. The original is copied into the capture
    // before the assignment, so the wrapper calls that copy and not itself. The counter is atomic
    // because pages are fetched off the test thread.
    services.page = [page = services.page, &queries](NewsModel::Category category, int size, const std::optional<DocumentSnapshot>& cursor) {
        ++queries;
        return page(category, size, cursor);
    };
    NewsModel model(services);
    model.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    ASSERT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.items().size(), 6u);
    // Six is a full page, so the model cannot know yet whether more follow. The next page of three
    // is short and ends the feed without a third query.
    EXPECT_FALSE(model.exhausted());
    model.loadMore();
    ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    ASSERT_EQ(model.items().size(), 9u);
    EXPECT_TRUE(model.exhausted());
    // The seed's ids run from bericht-01 to bericht-09, so index 0 must hold 01 and index 8 must
    // hold 09. An item repeated or skipped at the page boundary would break the sequence.
    for (std::size_t n = 0; n < 9; ++n) EXPECT_EQ(model.items()[n].sourceID, "bericht-0" + std::to_string(n + 1)) << "by order";
    EXPECT_EQ(queries, 2);

    model.setCategory(NewsModel::Category::updates);
    ASSERT_TRUE(processEventsUntil([&] { return queries == 3 && !model.loading(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(queries, 3);
    std::set<std::string> categories;
    // A set folds equal values together, so a single "Update" in it, along with the count of
    // three, shows that no news item was left behind by the switch.
    for (const auto& item : model.items()) categories.insert(*item.data.at("categorie").stringValue());
    EXPECT_EQ(model.items().size(), 3u);
    EXPECT_EQ(categories, std::set<std::string>{"Update"});
}

} // namespace
} // namespace Korvane
