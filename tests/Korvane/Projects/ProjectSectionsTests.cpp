// A cloud project's page over korvane-backend with a canned overview: the dates of the chats others
// shared, who may unshare one and how that control looks, the label of every share action, when
// files can be added, who is involved in a file or an assistant, where notes are added, and rows
// whose texts hold line breaks and runs of spaces; grabbed offscreen.

#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Projects/ProjectShareLabel.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "support/SignedInWindow.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Cases name a wording by its key and compare against the same lookup the page's texts are
// expected to come from, so the expectations follow the language in use instead of a fixed text.
QString local(std::string_view key)
{
    return qt(projectsLocalized(key));
}

// The page in colours its texts are told apart by: titles black, captions red, symbols blue.
void paintDistinctly(QWidget& page)
{
    // The palette is copied, changed and set back as a whole. Child widgets inherit it unless they
    // set colours of their own, so this has to run on the finished page and before the picture is
    // grabbed.
    auto palette = page.palette();
    // With these backgrounds white, neither ink test below takes a background for text.
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    // Blue 220 fails both ink tests, titleInk on blue below 90 and captionInk on blue below 110,
    // so a button's symbol or label counts as neither title nor caption.
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 220));
    palette.setColor(QPalette::PlaceholderText, QColor(220, 0, 0));
    page.setPalette(palette);
}
// Near-black pixels pass. A half-covered edge pixel of a black letter on white is about (128, 128,
// 128) and fails, so the smoothed rims of letters do not count; neither does the caption red (220,
// 0, 0), whose red is too high.
bool titleInk(const QColor& colour)
{
    return colour.red() < 90 && colour.green() < 90 && colour.blue() < 90;
}
// The caption's (220, 0, 0) passes, while a half-covered edge pixel on white, about (237, 127,
// 127), fails on green and blue. Black fails on red, so a pixel cannot be both title and caption
// ink.
bool captionInk(const QColor& colour)
{
    return colour.red() > 150 && colour.green() < 110 && colour.blue() < 110;
}

// The runs of picture rows in `area` holding ink of `kind`: the lines of a text, top to bottom.
template <typename Kind> std::vector<std::pair<int, int>> inkLines(const QImage& image, const QRect& area, Kind kind)
{
    // Both ends of a run are inclusive. Inked rows 10, 11, 12, 20 and 21 give (10, 12) and (20,
    // 21); an area without ink gives an empty vector, which callers must check before taking
    // front() or back().
    std::vector<std::pair<int, int>> runs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // A blank row needs no bookkeeping: it leaves the last run's end behind, so the next inked
        // row no longer follows it directly and opens a new run. One blank row is enough to split,
        // so a line of text counts once only if its letters' ink together bridges its whole
        // height.
        if (TestSupport::countPixels(image, QRect(area.left(), y, area.width(), 1), kind) == 0) continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    return runs;
}

// The widest run of blank columns between two inked ones of `kind` in `area`.
template <typename Kind> int widestGap(const QImage& image, const QRect& area, Kind kind)
{
    int widest = 0;
    // -1 stands for no inked column yet. It keeps the blank margin before the first ink from
    // counting as a gap, and relies on areas that do not start left of 0.
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        if (TestSupport::countPixels(image, QRect(x, area.top(), 1, area.height()), kind) == 0) continue;
        // The columns strictly between two inked ones: ink at 6 and next at 12 gives 12 - 6 - 1 =
        // 5, and neighbouring columns give 0. The blank after the last ink is not measured, since
        // no inked column follows it.
        if (last >= 0) widest = std::max(widest, x - last - 1);
        last = x;
    }
    return widest;
}

// Longer than two lines of the page's width.
const QString longTitle = QStringLiteral(
    "Opdrachten voor de leesweek met leeslijsten per niveau, een planning voor de presentaties per groepje, "
    "de rubric voor het beoordelen van de boekbesprekingen en de afspraken met de bibliotheek over het reserveren");

// Fixture for the page tests. SetUp serves a canned "projecten" function, signs a client in
// against it and loads the projects model; a test then opens one project with page() and finds its
// rows by id. The model is loaded once for each test, and what differs between tests is the
// project opened, the file provider passed and the contents of myChats.
class ProjectSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::application();
        // A fatal failure in SetUp makes gtest skip the test's body, so the tests can rely on
        // `client` and `projects` being set.
        ASSERT_TRUE(served.start());
        // The handler answers by the request's "action" and reads the fixture through `this`. The
        // actions the page needs are answered from the static builders below, whichever project is
        // asked about.
        served.local->functionRegistry().replaceFunction(
            "projecten",
            [this](const AnyValue& request, const CloudBackend::CallContext&,
                   const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto& payload = CloudBackend::callPayload(request);
                // A field that is absent or not a string reads as an empty text, so the handler
                // has no null to dereference; a request without an action ends in the
                // unimplemented error below.
                const auto text = [&](const char* key) {
                    const auto* value = payload[key];
                    return value && value->stringValue() ? *value->stringValue() : std::string();
                };
                const auto action = text("action");
                if (action == "overview") return overview();
                if (action == "notes") return AnyValue::map({{"notes", notes()}});
                if (action == "unshareChat") {
                    // The test reads `unshared` under the same mutex, as this handler need not run
                    // on the test's thread.
                    const std::scoped_lock lock(sent);
                    unshared.emplace_back(text("projectId"), text("chatId"));
                    // The answer is the owner's project without "c-whole", whatever chat id was
                    // sent. A test that waits for another chat's row to leave would need a
                    // different answer here.
                    return AnyValue(owned({"c-whole"}));
                }
                // Carrying the action's name in the error tells which request had no canned
                // answer.
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::unimplemented, action));
            });
        client = served.restClient();
        // The tenant is set before the sign-in, and it has to be the one the LoginTenant below
        // carries.
        client->auth()->setTenantID("demoschool-tenant");
        ASSERT_TRUE(client->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        // The second member looks up who is signed in each time it is called: no user gives
        // nullopt, and a user without a tenant is paired with "default". It captures `auth` by
        // value, so it does not depend on this function's locals.
        NativeKnowledgeModel::Backend backend{
            client->functions("europe-west1"),
            [auth = client->auth()]() -> std::optional<std::pair<std::string, std::string>> {
                const auto user = auth->currentUser();
                if (!user) return std::nullopt;
                return std::pair{user->uid, user->tenantID.value_or("default")};
            }};
        auto knowledge =
            std::make_shared<NativeKnowledgeModel>(tenant, LoginIdentity{}, std::nullopt, std::move(backend));
        projects = std::make_unique<NativeProjectsModel>(NativeProjectsModel::Transport{std::move(knowledge)}, true);
        bool done = false;
        projects->load([&] { done = true; });
        // load() reports through its callback, so events have to be processed until it has run;
        // `done` is a local captured by reference, and the wait keeps it alive until then.
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // The callback running does not prove that the overview was read. This does, and it prints
        // the model's error if the project is missing.
        ASSERT_NE(projects->project("p-eigen"), nullptr) << projects->error().value_or("");
    }

    // Gives a Map instead of an AnyValue so that owned() can still read "chatId" from it.
    // `sharedAt` goes in as written, valid or not, because the page's reading of it is what the
    // tests check.
    static AnyValue::Map sharedChat(const char* id, const QString& title, const char* sharedAt, bool isOwn = false)
    {
        return {{"chatId", AnyValue(id)},
                {"title", AnyValue(title.toStdString())},
                {"owner", AnyValue("Mira Medewerker")},
                {"sharedAt", AnyValue(sharedAt)},
                {"isOwn", AnyValue(isOwn)}};
    }

    // The user's own project, shared with a colleague, holding chats shared in every form of date;
    // the chats in `gone` were unshared.
    static AnyValue::Map owned(const std::vector<std::string>& gone = {})
    {
        // Nine chats, one of them marked as the user's own. The other eight are the rows that the
        // shared list shows, and so the eight unshare buttons the owner is expected to have.
        // Adding a chat here changes that count.
        AnyValue::Array chats;
        for (auto chat : {sharedChat("c-fraction", QStringLiteral("Met fractie"), "2026-03-14T12:00:00.250Z"),
                          sharedChat("c-whole", QStringLiteral("Hele seconden"), "2026-03-13T12:00:00Z"),
                          sharedChat("c-offset", QStringLiteral("Met verschuiving"), "2026-03-12T13:30:00+01:00"),
                          sharedChat("c-date", QStringLiteral("Alleen een datum"), "2026-03-11"),
                          sharedChat("c-local", QStringLiteral("Zonder zone"), "2026-03-10T12:00:00"),
                          sharedChat("c-empty", QStringLiteral("Leeg"), ""),
                          sharedChat("c-word", QStringLiteral("Een woord"), "gisteren"),
                          sharedChat("c-long", longTitle, "2026-03-09T12:00:00Z"),
                          sharedChat("c-mine", QStringLiteral("Van mezelf"), "2026-03-15T12:00:00Z", true)})
            if (std::ranges::find(gone, *chat.at("chatId").stringValue()) == gone.end())
                chats.emplace_back(std::move(chat));
        // It has persons but no "groups" key. The persons alone must therefore be enough for the
        // file's adder and the assistant's access to show.
        return {
            {"id", AnyValue("p-eigen")},
            {"name", AnyValue("Leesweek")},
            {"owner", AnyValue("Ik")},
            {"isOwner", AnyValue(true)},
            {"persons", AnyValue::array({AnyValue::map({{"id", "docenten/jan"}, {"name", "Jan"}})})},
            {"files", AnyValue::array({AnyValue::map(
                          {{"id", "f1"}, {"title", "Jaarplan 2026.pdf"}, {"addedBy", "Jan"}, {"canRemove", true}})})},
            {"assistants", AnyValue::array({assistant("a-eigen", "Schrijver", true)})},
            {"sharedChats", AnyValue(std::move(chats))}};
    }

    // A note whose text runs over two lines, and one with a run of spaces inside.
    static AnyValue notes()
    {
        const auto note = [](const char* id, const char* title, const char* content, const char* updatedAt) {
            return AnyValue::map({{"id", AnyValue(id)},
                                  {"title", AnyValue(title)},
                                  {"content", AnyValue(content)},
                                  {"updatedAt", AnyValue(updatedAt)}});
        };
        // The first content has to come out as two caption lines and the second as one line with
        // its eight spaces; RowsShowTheirTextsAsTheyStand measures both, so the texts and its
        // numbers belong together.
        return AnyValue::array({note("n-regels", "Ronde", "Eerste ronde\nTweede ronde", "2026-03-14T12:00:00Z"),
                                note("n-ruimte", "Ruimte", "Wat        nu", "2026-03-13T12:00:00Z")});
    }

    static AnyValue file(const char* id, const char* title, const char* addedBy)
    {
        return AnyValue::map({{"id", AnyValue(id)}, {"title", AnyValue(title)}, {"addedBy", AnyValue(addedBy)}});
    }

    // `sharesAccess` decides which of the two access wordings a test expects under the name. The
    // adder is the same for all of them, so a caption showing the adder in place of the access
    // would fail.
    static AnyValue assistant(const char* id, const char* name, bool sharesAccess)
    {
        return AnyValue::map({{"id", AnyValue(id)},
                              {"name", AnyValue(name)},
                              {"addedBy", AnyValue("Jan")},
                              {"canRemove", AnyValue(true)},
                              {"sharesAccess", AnyValue(sharesAccess)}});
    }

    // The user's own projects without persons: one shared with a group only, one with nobody.
    static AnyValue ownedAlone(const char* id, bool withGroup, const char* fileId, const char* assistantId,
                               const char* assistantName)
    {
        // "persons" and "sharedChats" are left out altogether, so these projects also cover keys
        // that are absent. The assistant shares its access in both, which means the missing
        // caption in "p-alleen" comes from the project not being shared and not from this flag.
        AnyValue::Map project{{"id", AnyValue(id)},
                              {"name", AnyValue(id)},
                              {"owner", AnyValue("Ik")},
                              {"isOwner", AnyValue(true)},
                              {"files", AnyValue::array({file(fileId, "Rooster.pdf", "Jan")})},
                              {"assistants", AnyValue::array({assistant(assistantId, assistantName, true)})}};
        // Without a group the key is absent; it is not sent as an empty array.
        if (withGroup)
            project.emplace("groups", AnyValue::array({AnyValue::map({{"id", "groepen/8a"}, {"name", "Groep 8A"}})}));
        return AnyValue(std::move(project));
    }

    static AnyValue overview()
    {
        // The member's project carries the titles with a line break, in a file, an assistant and a
        // chat alike, and a file whose adder is an empty text. The assistant's access is not
        // shared, so its caption is the other wording than in the user's own projects.
        auto member = AnyValue::Map{
            {"id", AnyValue("p-lid")},
            {"name", AnyValue("Van Anna")},
            {"owner", AnyValue("Anna")},
            {"isOwner", AnyValue(false)},
            {"canLeave", AnyValue(true)},
            {"files", AnyValue::array({file("f-regel", "Plan\nVerder", "Anna"), file("f-leeg", "Zonder naam", "")})},
            {"assistants", AnyValue::array({assistant("a-regel", "Plan\nVerder", false)})},
            {"sharedChats",
             AnyValue::array(
                 {AnyValue(sharedChat("c-anna", QStringLiteral("Van Anna"), "2026-03-14T12:00:00Z")),
                  AnyValue(sharedChat("c-regel", QStringLiteral("Plan\nVerder"), "2026-03-13T12:00:00Z"))})}};
        // It is marked as owned and as supervised at once. That the page offers no unshare button
        // and no add-file button here can therefore not be put down to a missing ownership:
        // supervision has to win.
        auto watched = AnyValue::Map{
            {"id", AnyValue("p-toezicht")},
            {"name", AnyValue("Toezicht")},
            {"owner", AnyValue("Bert")},
            {"isOwner", AnyValue(true)},
            {"supervised", AnyValue(true)},
            {"sharedChats",
             AnyValue::array({AnyValue(sharedChat("c-bert", QStringLiteral("Van Bert"), "2026-03-14T12:00:00Z"))})}};
        // The supervised project travels in a list of its own beside "projects", and page() opens
        // it by id like the others.
        return AnyValue::map(
            {{"projects", AnyValue::array({AnyValue(owned()), AnyValue(member),
                                           ownedAlone("p-groepen", true, "f-groep", "a-groep", "Lezer"),
                                           ownedAlone("p-alleen", false, "f-alleen", "a-naamloos", "")})},
             {"supervised", AnyValue::array({AnyValue(watched)})}});
    }

    // The page of `projectId`, loaded, its chats given by `chats`.
    std::unique_ptr<NativeProjectDetailView> page(const std::string& projectId,
                                                  NativeProjectDetailView::FileProvider files = {})
    {
        ProjectChatActions actions;
        // The callback is answered at once, with `myChats` as it stands at that moment. A test
        // that needs chats of its own must fill the vector before it calls page().
        actions.chats = [this](const std::string&, auto done) { done(myChats); };
        auto shown = std::make_unique<NativeProjectDetailView>(*projects, std::move(files), actions, L10n::shared());
        // The fixed size decides where titles wrap; `longTitle` is written to be longer than two
        // lines at this width.
        shown->resize(760, 1400);
        shown->show();
        shown->showProject(projectId);
        shown->load();
        // The canned notes are the same for every project, so this wait ends for whichever page is
        // opened. It covers the notes alone: a test that needs other rows fetched separately waits
        // for them itself. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value; after a timeout the page is still returned, with the failure recorded.
        EXPECT_TRUE(spinUntil([&] { return shown->notes()->count() > 0; }));
        return shown;
    }

    // Rows are found by the id in Qt::UserRole, since their texts may be alike. The result is null
    // when no row has the id, which tests use to show that a row is absent; elsewhere it has to be
    // checked before use.
    static QListWidgetItem* row(QListWidget* list, const char* id)
    {
        for (int at = 0; at < list->count(); ++at)
            if (list->item(at)->data(Qt::UserRole).toString() == QLatin1String(id)) return list->item(at);
        return nullptr;
    }

    static QList<QToolButton*> unshareButtons(QListWidget* list)
    {
        // The buttons come in row order. Rows without a widget, or whose widget has no button of
        // this object name, are passed over, so the size of the list is the number of rows that
        // offer unsharing.
        QList<QToolButton*> buttons;
        for (int at = 0; at < list->count(); ++at)
            if (auto* bar = list->itemWidget(list->item(at)))
                if (auto* button = bar->findChild<QToolButton*>(QStringLiteral("projects.unshareChat")))
                    buttons << button;
        return buttons;
    }

    // The entries of the context menu `list` opens over `item`, as text and icon.
    static std::vector<std::pair<QString, QImage>> menuEntries(QListWidget* list, QListWidgetItem* item)
    {
        std::vector<std::pair<QString, QImage>> entries;
        // The timer is armed before the signal is sent, because a menu that runs its own event
        // loop, as QMenu::exec does, holds up the emit below until it is closed. The lambda fills
        // a local by reference, so it has to run inside that emit and not after this function has
        // returned.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // If no menu is open the entries stay empty, which the caller asserts against.
            if (!menu) return;
            // Icons are turned into images of one size, since QIcon has no comparison of its own.
            for (auto* action : menu->actions())
                entries.emplace_back(action->text(), action->icon().pixmap(16).toImage());
            // Closing the menu ends its event loop and lets the emit return.
            menu->close();
        });
        // visualItemRect() is in viewport coordinates, as the position of this signal is for a
        // scrolling view. The row should be scrolled into view first, as the caller does.
        Q_EMIT list->customContextMenuRequested(list->visualItemRect(item).center());
        return entries;
    }

    // The row `id` of `list` as a person sees it, without the room its buttons take: its picture and
    // where the row stands in it.
    static std::pair<QImage, QRect> rowPicture(QListWidget* list, const char* id, const char* fileName)
    {
        auto* item = row(list, id);
        // A missing row gives an empty rectangle. Callers assert on that before they look at the
        // picture or the row.
        if (!item) return {};
        // Scrolling comes before both the picture and visualItemRect(), or the rectangle would not
        // match what the picture shows.
        list->scrollToItem(item);
        const auto image = TestSupport::grab(*list, fileName, std::chrono::milliseconds(300));
        const auto drawn = list->visualItemRect(item);
        // A row that sets no such value reads as 0 and keeps its full width.
        const int buttons = item->data(ProjectRowDelegate::trailingRole).toInt();
        // The picture is of the whole list, frame included, so the row's viewport rectangle is
        // moved into the list's coordinates. The buttons' room is cut off on the right, which fits
        // a left-to-right layout.
        auto area = QRect(list->viewport()->mapTo(list, drawn.topLeft()), drawn.size()).adjusted(0, 0, -buttons, 0);
        if (!item->icon().isNull()) {
            // The texts begin where the row's symbol and the blank beside it end.
            const auto inked = [&](int x) {
                // Grey below 200 takes in the black, red and blue that paintDistinctly sets: blue
                // 220 alone comes to a grey of 34.
                return TestSupport::countPixels(image, QRect(x, area.top(), 1, area.height()),
                                                [](const QColor& colour) { return qGray(colour.rgb()) < 200; }) > 0;
            };
            // Two passes: over the blank margin to the symbol's first inked column, then over the
            // symbol to the first blank one. With ink in columns 12 to 27 the area starts at 28.
            // The symbol is taken as one unbroken run of columns. Both loops stop at the right
            // edge, so a row without ink leaves an area one column wide.
            int x = area.left();
            while (x < area.right() && !inked(x))
                ++x;
            while (x < area.right() && inked(x))
                ++x;
            area.setLeft(x);
        }
        return {image, area};
    }

    // Members are destroyed in reverse order, so the model goes before the client it works
    // through, and the client before the server it talks to.
    SessionTesting::ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> client;
    std::unique_ptr<NativeProjectsModel> projects;
    // What the page receives as the user's own chats; empty unless a test fills it before calling
    // page().
    std::vector<NativeChatSummary> myChats;
    std::mutex sent;
    // The project and chat id of each unshare request received, in order of arrival. Guarded by
    // `sent`.
    std::vector<std::pair<std::string, std::string>> unshared;
};

TEST(ProjectShareLabel, AChatSharedNowIsLabelledToUnshareElseToShare)
{
    TestSupport::application();
    const struct {
        bool shared;
        std::string_view symbol;
        const char* key;
    } cases[] = {
        {true, "person.2.slash", "PROJECTS.SHARED_CHATS.UNSHARE"},
        {false, "person.2", "PROJECTS.SHARED_CHATS.SHARE"},
    };
    // The label needs neither backend nor page, which is why this test stands outside the fixture.
    for (const auto& [shared, symbol, key] : cases) {
        SCOPED_TRACE(key);
        const ProjectShareLabel label{shared};
        EXPECT_EQ(label.symbol(), symbol);
        EXPECT_EQ(label.title(), qt(projectsLocalized(key)));
        // Both sides of the check above come from the same lookup and would agree even if it
        // handed back the bare key, so the wording is checked against the key as well.
        EXPECT_NE(label.title(), QString::fromLatin1(key)) << "a worded title, not its key";
        EXPECT_FALSE(label.icon().isNull());
    }
    EXPECT_NE(ProjectShareLabel{true}.title(), ProjectShareLabel{false}.title());
}

// Only a whole internet date-time (date, time and zone, with or without a fraction) gives a shared
// chat its day; any other form leaves the date out and keeps the row.
TEST_F(ProjectSections, ASharedChatShowsItsDayOnlyForAWholeInternetDateTime)
{
    const auto shown = page("p-eigen");
    // The moment is given in UTC and then turned into local time, as the expected day depends on
    // the zone and language of the machine that runs the test.
    const auto day = [](int date, int hour, int minute) {
        return QLocale().toString(QDateTime(QDate(2026, 3, date), QTime(hour, minute), Qt::UTC).toLocalTime(),
                                  QStringLiteral("d MMM"));
    };
    // An empty day means the row shows no date. For "c-offset", 13:30 at +01:00 is 12:30 UTC,
    // hence day(12, 12, 30).
    const struct {
        const char* chat;
        QString day;
    } cases[] = {
        {"c-fraction", day(14, 12, 0)},
        {"c-whole", day(13, 12, 0)},
        {"c-offset", day(12, 12, 30)},
        {"c-date", {}},
        {"c-local", {}},
        {"c-empty", {}},
        {"c-word", {}},
    };
    for (const auto& [chat, expected] : cases) {
        SCOPED_TRACE(chat);
        const auto* item = row(shown->sharedChats(), chat);
        ASSERT_NE(item, nullptr) << "the row stands whatever its date";
        // Who shared the chat is expected in the unreadable cases too: leaving out the date must
        // not take the rest of the caption with it.
        EXPECT_EQ(item->data(ProjectRowDelegate::captionRole).toString().toStdString(), "Mira Medewerker");
        EXPECT_EQ(item->data(ProjectRowDelegate::captionTrailRole).toString().toStdString(), expected.toStdString());
    }
    EXPECT_EQ(row(shown->sharedChats(), "c-mine"), nullptr) << "the user's own shared chat is not among others'";
}

// The owner unshares a chat from its row with a button labelled as the share label says, in orange;
// a member and a supervisor are offered none.
TEST_F(ProjectSections, TheOwnerUnsharesFromAnOrangeLabelledButtonOthersCannot)
{
    // The owner's 8 is the nine canned chats less the user's own one.
    const struct {
        const char* project;
        int buttons;
    } cases[] = {{"p-eigen", 8}, {"p-lid", 0}, {"p-toezicht", 0}};
    for (const auto& [project, buttons] : cases) {
        SCOPED_TRACE(project);
        const auto shown = page(project);
        // Without rows, a count of zero buttons would prove nothing.
        ASSERT_GT(shown->sharedChats()->count(), 0);
        EXPECT_EQ(unshareButtons(shown->sharedChats()).size(), buttons);
    }

    const auto shown = page("p-eigen");
    TestSupport::grab(*shown, "cloud-project-sections.png", std::chrono::milliseconds(300));
    const ProjectShareLabel label{true};
    auto* list = shown->sharedChats();
    for (int at = 0; at < list->count(); ++at)
        if (list->item(at)->data(Qt::UserRole).toString() == QStringLiteral("c-whole"))
            list->scrollToItem(list->item(at));
    const auto image =
        TestSupport::grab(*list, "cloud-project-shared-chats-unshare.png", std::chrono::milliseconds(300));
    const auto orange = Appearance::tone(Appearance::Tone::warning, list->palette());
    // Three conditions together: a hue within 12 degrees of the tone, enough saturation to leave
    // out the pale rims of letters, and enough value to leave out near-black. Greys have a
    // saturation of 0 and fail the second.
    const auto orangeish = [&](const QColor& colour) {
        return std::abs(colour.hue() - orange.hue()) < 12 && colour.saturation() > 120 && colour.value() > 60;
    };
    // The positions are compared with the one picture taken above, so nothing may scroll or resize
    // the list between that grab and this loop.
    for (auto* button : unshareButtons(list)) {
        EXPECT_EQ(button->text(), label.title());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "the symbol and the title";
        EXPECT_EQ(button->palette().color(button->foregroundRole()), orange);
        EXPECT_GE(button->height(), 44);
        // Mapped into the list because the picture is of the list, not of its viewport or of the
        // row's own widget.
        const QRect drawn(button->mapTo(list, QPoint()), button->size());
        EXPECT_GT(TestSupport::countPixels(image, drawn, orangeish), 40) << "painted in orange";
        EXPECT_GT(drawn.center().x(), list->width() / 2) << "at the row's trailing end";
    }
    // A long title wraps before the button instead of running under it: with the button hidden,
    // its place in the row is blank.
    auto* longRow = row(list, "c-long");
    ASSERT_NE(longRow, nullptr);
    auto* bar = list->itemWidget(longRow);
    ASSERT_NE(bar, nullptr);
    auto* longButton = bar->findChild<QToolButton*>(QStringLiteral("projects.unshareChat"));
    ASSERT_NE(longButton, nullptr);
    // Measured while the bar is still shown, and relative to the bar. The row's picture below
    // starts at the row's corner, where a list places an item's widget, so the same rectangle fits
    // both.
    const QRect buttonArea(longButton->mapTo(bar, QPoint()), longButton->size());
    // Grabbing a widget paints its visible children too. With the bar shown, the button itself
    // would count as ink in its place and hide whether the title runs under it.
    bar->hide();
    const auto rowImage = list->viewport()->grab(list->visualItemRect(longRow)).toImage();
    bar->show();
    // Guards the blank check that follows, which a row that draws nothing would pass as well.
    EXPECT_GT(TestSupport::inkPixels(rowImage, QRect(0, 0, buttonArea.left(), rowImage.height())), 100)
        << "the title is drawn";
    EXPECT_EQ(TestSupport::inkPixels(rowImage, buttonArea), 0) << "and none of it where the button stands";

    // Pressing it unshares that chat for this project, and its row leaves.
    auto* whole = list->itemWidget(row(list, "c-whole"));
    ASSERT_NE(whole, nullptr);
    auto* wholeButton = whole->findChild<QToolButton*>(QStringLiteral("projects.unshareChat"));
    EXPECT_EQ(wholeButton->accessibleName(), label.title() + QStringLiteral(" ") + row(list, "c-whole")->text())
        << "a screen reader hears which chat the button takes out";
    // The row leaves because the canned answer no longer holds this chat. `whole` and
    // `wholeButton` belong to that row and are not used after the click.
    wholeButton->click();
    ASSERT_TRUE(spinUntil([&] { return row(list, "c-whole") == nullptr; })) << projects->error().value_or("");
    // The lock is taken after the wait and not before it: the handler needs the same mutex to
    // answer, so holding it while waiting would keep the row from ever leaving.
    const std::scoped_lock lock(sent);
    // Comparing the whole list also shows that one click sent one request.
    EXPECT_EQ(unshared, (std::vector<std::pair<std::string, std::string>>{{"p-eigen", "c-whole"}}));
}

// Every share and unshare entry of the page's context menus wears the share label: unsharing in the
// shared chats, and on my chats sharing or unsharing as the chat stands.
TEST_F(ProjectSections, TheContextMenusShareAndUnshareUnderTheShareLabel)
{
    // Neither summary is told here whether it is shared. "c-mine" is also among the overview's
    // shared chats, marked as the user's own, while "c-plain" is not, and the page has to tell
    // them apart by that.
    for (const auto& [id, title] : {std::pair{"c-mine", "Van mezelf"}, std::pair{"c-plain", "Niet gedeeld"}}) {
        NativeChatSummary chat;
        chat.id = id;
        chat.title = title;
        myChats.push_back(chat);
    }
    const auto shown = page("p-eigen");
    // page() waits for the notes alone, so the arrival of these two rows is awaited separately.
    ASSERT_TRUE(spinUntil([&] { return shown->myChats()->count() == 2; }));
    const struct {
        QListWidget* list;
        const char* chat;
        bool shared;
    } cases[] = {{shown->sharedChats(), "c-fraction", true},
                 {shown->myChats(), "c-mine", true},
                 {shown->myChats(), "c-plain", false}};
    for (const auto& [list, chat, shared] : cases) {
        SCOPED_TRACE(chat);
        auto* item = row(list, chat);
        ASSERT_NE(item, nullptr);
        list->scrollToItem(item);
        const auto entries = menuEntries(list, item);
        ASSERT_FALSE(entries.empty());
        const ProjectShareLabel label{shared};
        // The share entry is expected first in the menu, so an entry placed before it fails this
        // check.
        EXPECT_EQ(entries.front().first, label.title());
        EXPECT_EQ(entries.front().second, label.icon().pixmap(16).toImage());
    }
}

// The add-file button is offered where a file library is there to pick from, never in a supervised
// project.
TEST_F(ProjectSections, FilesCanBeAddedWhereThereIsALibraryUnlessSupervised)
{
    NativeFileService::Services services;
    services.auth = client->auth();
    services.storage = client->storage();
    services.functions = client->functions("europe-west1");
    LoginTenant tenant;
    tenant.tenant = "demoschool";
    tenant.tenantId = "demoschool-tenant";
    // Declared before the loop because the providers hand out its address: it has to outlive the
    // pages opened below.
    NativeFileService library(tenant, std::nullopt, false, services);
    // Two ways of having no library are told apart: an empty provider, and a provider that gives
    // null. In the last case the library is there, so only the supervision can be what hides the
    // button.
    const struct {
        const char* name;
        const char* project;
        NativeProjectDetailView::FileProvider files;
        bool offered;
    } cases[] = {
        {"with a library", "p-eigen", [&] { return &library; }, true},
        {"a member with a library", "p-lid", [&] { return &library; }, true},
        {"no library given", "p-eigen", {}, false},
        {"the library not there", "p-eigen", [] { return static_cast<NativeFileService*>(nullptr); }, false},
        {"supervised", "p-toezicht", [&] { return &library; }, false},
    };
    for (const auto& [name, project, files, offered] : cases) {
        SCOPED_TRACE(name);
        const auto shown = page(project, files);
        // isVisible() is true only while the widget's parents are shown too, which page() sees to
        // by showing the page.
        EXPECT_EQ(shown->addFileButton()->isVisible(), offered);
    }
}

// Who linked a file shows under it when the user is a member or the project has persons; an
// assistant's access shows when the user is a member or the project has persons or groups, so a
// project shared with a group only shows the access and not who linked the file.
TEST_F(ProjectSections, AFileShowsWhoLinkedItAndAnAssistantItsAccessAsTheProjectIsShared)
{
    // An empty adder or access means that no caption is expected. In "p-groepen" the file does
    // name an adder in the canned data, so its empty caption shows the page leaving the name out.
    const struct {
        const char* what;
        const char* project;
        const char* file;
        QString adder;
        const char* assistant;
        QString access;
    } cases[] = {
        {"the owner, with persons", "p-eigen", "f1", QStringLiteral("Jan"), "a-eigen",
         local("PROJECTS.ASSISTANTS.SHARED_ACCESS")},
        {"a member", "p-lid", "f-regel", QStringLiteral("Anna"), "a-regel", local("PROJECTS.ASSISTANTS.OWN_ACCESS")},
        {"a member, the adder unnamed", "p-lid", "f-leeg", {}, "a-regel", local("PROJECTS.ASSISTANTS.OWN_ACCESS")},
        {"the owner, with a group only",
         "p-groepen",
         "f-groep",
         {},
         "a-groep",
         local("PROJECTS.ASSISTANTS.SHARED_ACCESS")},
        {"the owner alone", "p-alleen", "f-alleen", {}, "a-naamloos", {}},
    };
    for (const auto& [what, project, file, adder, assistant, access] : cases) {
        SCOPED_TRACE(what);
        const auto shown = page(project);
        // The colours must be in place before rowPicture() grabs, since the checks below tell
        // title from caption by colour alone.
        paintDistinctly(*shown);
        // File and assistant go through the same checks, paired with the caption expected for
        // each.
        for (const auto& [list, id, caption] :
             {std::tuple{shown->files(), file, adder}, std::tuple{shown->assistants(), assistant, access}}) {
            SCOPED_TRACE(id);
            const auto [image, drawn] = rowPicture(list, id, "cloud-project-involved.png");
            // This also covers a missing row, so row() can be dereferenced on the next line.
            ASSERT_FALSE(drawn.isEmpty());
            EXPECT_EQ(row(list, id)->data(ProjectRowDelegate::captionRole).toString(), caption);
            // The row's data and its painting are checked apart: a caption that is set but not
            // drawn, or room inked without a caption, fails here even when the data is right.
            EXPECT_EQ(TestSupport::countPixels(image, drawn, captionInk) > 0, !caption.isEmpty())
                << "a caption line under the title exactly when it has something to say";
            EXPECT_GT(TestSupport::countPixels(image, drawn, titleInk), 0) << "the title stands";
        }
    }
}

// An assistant without a name is titled "-", while its buttons are named by their action and the
// raw, empty name.
TEST_F(ProjectSections, AnUnnamedAssistantIsTitledWithADashItsButtonsWithTheEmptyName)
{
    const auto shown = page("p-alleen");
    auto* item = row(shown->assistants(), "a-naamloos");
    ASSERT_NE(item, nullptr);
    // The dash belongs to the title alone. The canned name is an empty text, and the buttons'
    // names below are built from that.
    EXPECT_EQ(item->text(), QStringLiteral("-"));
    auto* bar = shown->assistants()->itemWidget(item);
    ASSERT_NE(bar, nullptr);
    const struct {
        const char* button;
        const char* action;
    } cases[] = {{"projects.removeAssistant", "PROJECTS.FILES.REMOVE"},
                 {"projects.assistantChat", "DESKTOP_PROJECTS.NEW_CHAT"}};
    for (const auto& [button, action] : cases) {
        SCOPED_TRACE(button);
        auto* shownButton = bar->findChild<QToolButton*>(QString::fromLatin1(button));
        ASSERT_NE(shownButton, nullptr);
        // Action, space, name: with an empty name the space remains at the end. The unshare
        // button's accessible name is put together in the same way.
        EXPECT_EQ(shownButton->accessibleName(), local(action) + QStringLiteral(" "));
    }
}

// A title's line break keeps what follows it in the title, above the caption; a note's text keeps
// its line breaks and its runs of spaces; a shared chat's date stands 6 points after who shared it.
TEST_F(ProjectSections, RowsShowTheirTextsAsTheyStand)
{
    const auto shown = page("p-lid");
    paintDistinctly(*shown);
    TestSupport::grab(*shown, "cloud-project-rows-as-they-stand.png", std::chrono::milliseconds(300));
    // "Plan\nVerder" has to give two title lines with its caption as a third, while in the notes
    // the break is in the content, so there the caption has the two lines.
    const struct {
        const char* what;
        QListWidget* list;
        const char* id;
        std::size_t titleLines;
        std::size_t captionLines;
    } cases[] = {
        {"a file's title with a line break", shown->files(), "f-regel", 2, 1},
        {"an assistant's name with a line break", shown->assistants(), "a-regel", 2, 1},
        {"a shared chat's title with a line break", shown->sharedChats(), "c-regel", 2, 1},
        {"a note's text over two lines", shown->notes(), "n-regels", 1, 2},
        {"a note's text with a run of spaces", shown->notes(), "n-ruimte", 1, 1},
    };
    for (const auto& [what, list, id, titleLines, captionLines] : cases) {
        SCOPED_TRACE(what);
        const auto [image, drawn] = rowPicture(list, id, "cloud-project-row-as-it-stands.png");
        ASSERT_FALSE(drawn.isEmpty());
        const auto titles = inkLines(image, drawn, titleInk);
        const auto captions = inkLines(image, drawn, captionInk);
        EXPECT_EQ(titles.size(), titleLines);
        // The counts of captions and titles are asserted before front() and back() are taken,
        // which on an empty vector would be undefined.
        ASSERT_EQ(captions.size(), captionLines);
        ASSERT_FALSE(titles.empty());
        EXPECT_GT(captions.front().first, titles.back().second) << "the caption below the whole title";
    }

    // Measures the widest gap in the first caption line only. It gives 0 when there is no caption
    // ink, which fails the lower bounds below.
    const auto captionLine = [&](QListWidget* list, const char* id) {
        const auto [image, drawn] = rowPicture(list, id, "cloud-project-caption.png");
        const auto captions = inkLines(image, drawn, captionInk);
        if (captions.empty()) return 0;
        // Both ends of a run are inclusive, hence the + 1: a run from 40 to 49 is 10 rows high.
        const QRect line(drawn.left(), captions.front().first, drawn.width(),
                         captions.front().second - captions.front().first + 1);
        return widestGap(image, line, captionInk);
    };
    // The width of the spaces has to be measured in the caption's font, not in the list's own.
    const QFontMetrics caption(captionFont(shown->notes()->font()));
    // Two pixels of leeway under the width of eight spaces; a run drawn as a single space falls
    // far short.
    EXPECT_GE(captionLine(shown->notes(), "n-ruimte"), caption.horizontalAdvance(QString(8, u' ')) - 2)
        << "the run of eight spaces is kept";
    // The name and the date hold spaces of their own, so the gap between the two has to be the
    // widest in the line for this to measure it.
    const int ownerToDate = captionLine(shown->sharedChats(), "c-regel");
    EXPECT_GE(ownerToDate, 6) << "wider than a space: 6 points between who shared it and the date";
    EXPECT_LE(ownerToDate, 6 + 5) << "and no further than the letters' own margins add";
}

// The notes section offers its add button right below its rows, ahead of the section's closing hint.
TEST_F(ProjectSections, TheAddNoteButtonStandsBelowTheNotesAndAboveTheirHint)
{
    const auto shown = page("p-eigen");
    QLabel* hint = nullptr;
    // The hint is recognised by its wording. If the text is not on the page, `hint` stays null and
    // the assertion below stops the test.
    for (auto* label : shown->findChildren<QLabel*>())
        if (label->text() == local("PROJECTS.NOTES.HINT")) hint = label;
    ASSERT_NE(hint, nullptr);
    auto* add = shown->findChild<QPushButton*>(QStringLiteral("projects.addNote"));
    ASSERT_NE(add, nullptr);
    TestSupport::grab(*shown, "cloud-project-notes.png", std::chrono::milliseconds(300));
    ASSERT_TRUE(add->isVisible());
    ASSERT_TRUE(hint->isVisible());
    // The widgets need not share a parent, so their tops are compared in the page's own
    // coordinates.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(shown.get(), QPoint()).y(); };
    // Touching edges are allowed: a top equal to the bottom of what stands above passes, an
    // overlap of one pixel does not.
    EXPECT_GE(top(add), top(shown->notes()) + shown->notes()->height()) << "the button below the notes";
    EXPECT_GE(top(hint), top(add) + add->height()) << "the hint closes the section below the button";
}

} // namespace
} // namespace Korvane
