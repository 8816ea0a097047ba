// A cloud project's page over korvane-backend with a canned overview: the dates of the chats others
// shared, who may unshare one and how that control looks, the label of every share action, and
// when files can be added; grabbed offscreen.

#include "Korvane/Files/NativeFileService.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Projects/ProjectShareLabel.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "support/SignedInWindow.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Longer than two lines of the page's width.
const QString longTitle = QStringLiteral(
    "Opdrachten voor de leesweek met leeslijsten per niveau, een planning voor de presentaties per groepje, "
    "de rubric voor het beoordelen van de boekbesprekingen en de afspraken met de bibliotheek over het reserveren");

class ProjectSections : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::application();
        ASSERT_TRUE(served.start());
        served.local->functionRegistry().replaceFunction(
            "projecten",
            [this](const AnyValue& request, const CloudBackend::CallContext&,
                   const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                const auto& payload = CloudBackend::callPayload(request);
                const auto text = [&](const char* key) {
                    const auto* value = payload[key];
                    return value && value->stringValue() ? *value->stringValue() : std::string();
                };
                const auto action = text("action");
                if (action == "overview") return overview();
                if (action == "notes") return AnyValue::map({{"notes", AnyValue::array({})}});
                if (action == "unshareChat") {
                    const std::scoped_lock lock(sent);
                    unshared.emplace_back(text("projectId"), text("chatId"));
                    return AnyValue(owned({"c-whole"}));
                }
                return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                  CloudBackend::StatusCode::unimplemented, action));
            });
        client = served.restClient();
        client->auth()->setTenantID("demoschool-tenant");
        ASSERT_TRUE(client->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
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
        ASSERT_TRUE(spinUntil([&] { return done; }));
        ASSERT_NE(projects->project("p-eigen"), nullptr) << projects->error().value_or("");
    }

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
        return {
            {"id", AnyValue("p-eigen")},
            {"name", AnyValue("Leesweek")},
            {"owner", AnyValue("Ik")},
            {"isOwner", AnyValue(true)},
            {"persons", AnyValue::array({AnyValue::map({{"id", "docenten/jan"}, {"name", "Jan"}})})},
            {"files", AnyValue::array({AnyValue::map(
                          {{"id", "f1"}, {"title", "Jaarplan 2026.pdf"}, {"addedBy", "Jan"}, {"canRemove", true}})})},
            {"sharedChats", AnyValue(std::move(chats))}};
    }

    static AnyValue overview()
    {
        auto member = AnyValue::Map{
            {"id", AnyValue("p-lid")},
            {"name", AnyValue("Van Anna")},
            {"owner", AnyValue("Anna")},
            {"isOwner", AnyValue(false)},
            {"canLeave", AnyValue(true)},
            {"sharedChats",
             AnyValue::array({AnyValue(sharedChat("c-anna", QStringLiteral("Van Anna"), "2026-03-14T12:00:00Z"))})}};
        auto watched = AnyValue::Map{
            {"id", AnyValue("p-toezicht")},
            {"name", AnyValue("Toezicht")},
            {"owner", AnyValue("Bert")},
            {"isOwner", AnyValue(true)},
            {"supervised", AnyValue(true)},
            {"sharedChats",
             AnyValue::array({AnyValue(sharedChat("c-bert", QStringLiteral("Van Bert"), "2026-03-14T12:00:00Z"))})}};
        return AnyValue::map({{"projects", AnyValue::array({AnyValue(owned()), AnyValue(member)})},
                              {"supervised", AnyValue::array({AnyValue(watched)})}});
    }

    // The page of `projectId`, loaded, its chats given by `chats`.
    std::unique_ptr<NativeProjectDetailView> page(const std::string& projectId,
                                                  NativeProjectDetailView::FileProvider files = {})
    {
        ProjectChatActions actions;
        actions.chats = [this](const std::string&, auto done) { done(myChats); };
        auto shown = std::make_unique<NativeProjectDetailView>(*projects, std::move(files), actions, L10n::shared());
        shown->resize(760, 1400);
        shown->show();
        shown->showProject(projectId);
        shown->load();
        EXPECT_TRUE(spinUntil([&] { return shown->notes()->count() > 0; }));
        return shown;
    }

    static QListWidgetItem* row(QListWidget* list, const char* id)
    {
        for (int at = 0; at < list->count(); ++at)
            if (list->item(at)->data(Qt::UserRole).toString() == QLatin1String(id)) return list->item(at);
        return nullptr;
    }

    static QList<QToolButton*> unshareButtons(QListWidget* list)
    {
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
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (auto* action : menu->actions())
                entries.emplace_back(action->text(), action->icon().pixmap(16).toImage());
            menu->close();
        });
        Q_EMIT list->customContextMenuRequested(list->visualItemRect(item).center());
        return entries;
    }

    SessionTesting::ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> client;
    std::unique_ptr<NativeProjectsModel> projects;
    std::vector<NativeChatSummary> myChats;
    std::mutex sent;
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
    for (const auto& [shared, symbol, key] : cases) {
        SCOPED_TRACE(key);
        const ProjectShareLabel label{shared};
        EXPECT_EQ(label.symbol(), symbol);
        EXPECT_EQ(label.title(), qt(projectsLocalized(key)));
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
    const auto day = [](int date, int hour, int minute) {
        return QLocale().toString(QDateTime(QDate(2026, 3, date), QTime(hour, minute), Qt::UTC).toLocalTime(),
                                  QStringLiteral("d MMM"));
    };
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
        const auto caption = item->text().section(u'\n', 1);
        if (expected.isEmpty())
            EXPECT_EQ(caption.toStdString(), "Mira Medewerker");
        else
            EXPECT_EQ(caption.simplified().toStdString(), "Mira Medewerker " + expected.toStdString());
    }
    EXPECT_EQ(row(shown->sharedChats(), "c-mine"), nullptr) << "the user's own shared chat is not among others'";
}

// The owner unshares a chat from its row with a button labelled as the share label says, in orange;
// a member and a supervisor are offered none.
TEST_F(ProjectSections, TheOwnerUnsharesFromAnOrangeLabelledButtonOthersCannot)
{
    const struct {
        const char* project;
        int buttons;
    } cases[] = {{"p-eigen", 8}, {"p-lid", 0}, {"p-toezicht", 0}};
    for (const auto& [project, buttons] : cases) {
        SCOPED_TRACE(project);
        const auto shown = page(project);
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
    const auto orangeish = [&](const QColor& colour) {
        return std::abs(colour.hue() - orange.hue()) < 12 && colour.saturation() > 120 && colour.value() > 60;
    };
    for (auto* button : unshareButtons(list)) {
        EXPECT_EQ(button->text(), label.title());
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon) << "the symbol and the title";
        EXPECT_EQ(button->palette().color(button->foregroundRole()), orange);
        EXPECT_GE(button->height(), 44);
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
    const QRect buttonArea(longButton->mapTo(bar, QPoint()), longButton->size());
    bar->hide();
    const auto rowImage = list->viewport()->grab(list->visualItemRect(longRow)).toImage();
    bar->show();
    EXPECT_GT(TestSupport::inkPixels(rowImage, QRect(0, 0, buttonArea.left(), rowImage.height())), 100)
        << "the title is drawn";
    EXPECT_EQ(TestSupport::inkPixels(rowImage, buttonArea), 0) << "and none of it where the button stands";

    // Pressing it unshares that chat for this project, and its row leaves.
    auto* whole = list->itemWidget(row(list, "c-whole"));
    ASSERT_NE(whole, nullptr);
    whole->findChild<QToolButton*>(QStringLiteral("projects.unshareChat"))->click();
    ASSERT_TRUE(spinUntil([&] { return row(list, "c-whole") == nullptr; })) << projects->error().value_or("");
    const std::scoped_lock lock(sent);
    EXPECT_EQ(unshared, (std::vector<std::pair<std::string, std::string>>{{"p-eigen", "c-whole"}}));
}

// Every share and unshare entry of the page's context menus wears the share label: unsharing in the
// shared chats, and on my chats sharing or unsharing as the chat stands.
TEST_F(ProjectSections, TheContextMenusShareAndUnshareUnderTheShareLabel)
{
    for (const auto& [id, title] : {std::pair{"c-mine", "Van mezelf"}, std::pair{"c-plain", "Niet gedeeld"}}) {
        NativeChatSummary chat;
        chat.id = id;
        chat.title = title;
        myChats.push_back(chat);
    }
    const auto shown = page("p-eigen");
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
    NativeFileService library(tenant, std::nullopt, false, services);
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
        EXPECT_EQ(shown->addFileButton()->isVisible(), offered);
    }
}

} // namespace
} // namespace Korvane
