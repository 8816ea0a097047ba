// The cloud projects list over korvane-backend with a canned overview: what its header, its rows
// and the new-project button show in each state of the projects model.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/NativeProjectDetailView.h"
#include "Korvane/Projects/NativeProjectsView.h"
#include "Korvane/Projects/ProjectChatActions.h"
#include "Korvane/Projects/ProjectRowDelegate.h"
#include "Korvane/Session/NativeKnowledgeModel.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include "support/WidgetApplication.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using SessionTesting::spinUntil;

// Gives each test its own served backend whose "projecten" function is replaced by a canned
// answer. A test steers that answer through failing, counts the requests through overviewsSent,
// and reduces the page to one comparable value with shown(). The tests make the model before the
// view built on it, so the view is destroyed first.
class ProjectsList : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::application();
        ASSERT_TRUE(served.start());
        // The replacement looks at none of its arguments: whatever action is asked for, the reply
        // is the overview or the failure. Tests here can therefore load and reload, but a save
        // would get an overview back as its answer.
        served.local->functionRegistry().replaceFunction(
            "projecten",
            [this](const AnyValue&, const CloudBackend::CallContext&,
                   const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                // Counted before the failure is decided, so a refused request counts as well. The
                // retry test relies on this when it waits for exactly one more than it saw before.
                ++overviewsSent;
                if (failing)
                    return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                      CloudBackend::StatusCode::internal, "kapot"));
                return overview();
            });
        client = served.restClient();
        // The same tenant id stands in model() below, in the LoginTenant it builds; the two
        // literals change together.
        client->auth()->setTenantID("demoschool-tenant");
        ASSERT_TRUE(client->auth()->signInWithPassword("docent@demoschool.test", "demo-docent-2024"));
    }

    // Alone, shared by the owner (a group, a person without a name, due), shared with the user, supervised.
    static AnyValue overview()
    {
        // Gives a project only its id, name, owner and isOwner. Groups, persons and the due mark
        // are added by hand to the one project that needs them, so the other rows also show how
        // absent fields are read.
        const auto project = [](const char* id, const char* name, const char* owner, bool isOwner) {
            return AnyValue::Map{{"id", AnyValue(id)}, {"name", AnyValue(name)}, {"owner", AnyValue(owner)}, {"isOwner", AnyValue(isOwner)}};
        };
        auto shared = project("p-shared", "B Gedeeld", "Ik", true);
        shared["groups"] = AnyValue::array({AnyValue::map({{"id", "groepen/1a"}, {"name", "Klas 1A"}})});
        // The name is empty on purpose: the row test expects the person's id, "docenten/jan", to
        // be shown in its place after "Klas 1A".
        shared["persons"] = AnyValue::array({AnyValue::map({{"id", "docenten/jan"}, {"name", ""}})});
        shared["due"] = AnyValue(true);
        auto supervised = project("p-watched", "D Toezicht", "Bert", false);
        supervised["supervised"] = AnyValue(true);
        // The leading letters A to D give the order in which the rows are expected: three projects
        // first, then the supervised one, which travels in a list of its own.
        return AnyValue::map({{"projects", AnyValue::array({AnyValue(project("p-alone", "A Alleen", "Ik", true)), AnyValue(shared),
                                                            AnyValue(project("p-from", "C Van Anna", "Anna", false))})},
                              {"supervised", AnyValue::array({AnyValue(supervised)})}});
    }

    // Passing false for available gives the model of a sign-in without cloud projects, as the last
    // test uses it. Nothing is loaded here: a test calls load() itself or goes through loaded().
    std::unique_ptr<NativeProjectsModel> model(bool available = true) const
    {
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        NativeKnowledgeModel::Backend backend{client->functions("europe-west1"),
                                              [auth = client->auth()]() -> std::optional<std::pair<std::string, std::string>> {
                                                  // Asked at the time of each call instead of copied
                                                  // once, so the backend sees the account as it is
                                                  // then. Without a user there is no account; a user
                                                  // without a tenant id counts as "default".
                                                  const auto user = auth->currentUser();
                                                  if (!user) return std::nullopt;
                                                  return std::pair{user->uid, user->tenantID.value_or("default")};
                                              }};
        auto knowledge = std::make_shared<NativeKnowledgeModel>(tenant, LoginIdentity{}, std::nullopt, std::move(backend));
        return std::make_unique<NativeProjectsModel>(NativeProjectsModel::Transport{std::move(knowledge)}, available);
    }

    // What the page shows, as the state table of the list reads it.
    struct Shown {
        bool unavailable = false;
        bool progress = false;
        QString error = {};
        bool retry = false;
        int rows = 0;
        bool newEnabled = false;
        // Compares the members one by one, so a step that leaves a member out of its initialiser
        // still checks it, against its default: {.progress = true} also demands zero rows, no
        // error, no retry and a disabled button.
        friend bool operator==(const Shown&, const Shown&) = default;
        // Lets googletest print both states in words when a comparison fails, instead of the bytes
        // of the struct.
        friend std::ostream& operator<<(std::ostream& out, const Shown& shown)
        {
            return out << "unavailable " << shown.unavailable << ", progress " << shown.progress << ", error '" << shown.error.toStdString()
                       << "', retry " << shown.retry << ", rows " << shown.rows << ", new " << shown.newEnabled;
        }
    };
    static Shown shown(const NativeProjectsView& view)
    {
        // Uses isHidden(), not isVisible(): it tells whether the widget itself was hidden and so
        // also works for a view that was never shown on screen. The error's text counts only while
        // its label is not hidden, so old text left in a hidden label reads as no error.
        return {!view.unavailableLabel()->isHidden(), !view.progress()->isHidden(),
                view.errorLabel()->isHidden() ? QString() : view.errorLabel()->text(), !view.retryButton()->isHidden(),
                view.list()->count(), view.newButton()->isEnabled()};
    }
    // Tells that a load has ended, not that it succeeded: the callback also comes after a failed
    // one, and tests call this with failing set. Ask loadFailed() or compare shown() for the
    // outcome.
    static bool loaded(NativeProjectsModel& projects)
    {
        bool done = false;
        projects.load([&] { done = true; });
        return spinUntil([&] { return done; });
    }
    static QString local(const char* key, const std::map<std::string, std::string, std::less<>>& parameters = {})
    {
        return qt(projectsLocalized(key, parameters));
    }

    SessionTesting::ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> client;
    // Atomic because the test sets it while the backend's handler reads it. The handler looks at
    // it when a request arrives, so a change also reaches a load that was started earlier but not
    // yet answered.
    std::atomic<bool> failing = false;
    std::atomic<int> overviewsSent = 0;
};

TEST_F(ProjectsList, TheHeaderRowsAndNewButtonFollowTheModelsState)
{
    auto projects = model();
    NativeProjectsView view(*projects, {}, {}, L10n::shared());
    view.resize(700, 600);
    view.show();
    const QString loadError = local("DESKTOP_PROJECTS.ERRORS.LOAD");
    // Rows of a loaded overview: three projects, the supervised section's header, its project, its footer.
    constexpr int loadedRows = 6;
    // One state of the page and how to get there. The steps form a single run: each begins in the
    // state the former one left, so they cannot be reordered or taken out on their own.
    struct Step {
        const char* name;
        std::function<void()> act;
        Shown expected;
    };
    const Step steps[] = {
        {"before the first load", [] {}, {}},
        {"the first load running", [&] { projects->load(); }, {.progress = true}},
        {"the first load failed", [&] { ASSERT_TRUE(spinUntil([&] { return !projects->loading(); })); }, {.error = loadError, .retry = true}},
        {"the failure keeps the model's own error out",
         [&] { projects->setError("Verwijderen mislukt"); },
         {.error = loadError, .retry = true}},
        {"retried and loaded",
         [&] {
             // Must come before the click, since the retry sends its request with whatever failing
             // says once it arrives.
             failing = false;
             view.retryButton()->click();
             ASSERT_TRUE(spinUntil([&] { return projects->loaded() && !projects->loading(); }));
         },
         {.rows = loadedRows, .newEnabled = true}},
        {"a refresh of the loaded overview", [&] { projects->load(); }, {.progress = true, .rows = loadedRows, .newEnabled = true}},
        {"a failed refresh hides the rows, the button stays",
         [&] {
             // The refresh of the step before is still running. It has to end first, or turning
             // failing on could make that request fail instead of the one meant here.
             ASSERT_TRUE(spinUntil([&] { return !projects->loading(); }));
             failing = true;
             ASSERT_TRUE(loaded(*projects));
         },
         {.error = loadError, .retry = true, .newEnabled = true}},
        {"loaded again, a guarded action's error in red",
         [&] {
             // Shows the counterpart of the earlier step: after a successful load setError()
             // reaches the label, while after a failed load the load error stays in its place.
             failing = false;
             ASSERT_TRUE(loaded(*projects));
             projects->setError("Verwijderen mislukt");
         },
         {.error = QStringLiteral("Verwijderen mislukt"), .rows = loadedRows, .newEnabled = true}},
    };
    // The lambdas above have not run yet; they do so in the loop. The first load therefore fails,
    // until the retry step turns the failure off.
    failing = true;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Follows act() without waiting, so a step that merely calls load() is compared while that
        // load is still running.
        EXPECT_EQ(shown(view), step.expected);
    }
    // The progress stands in the header, under the title row with the new-project button.
    projects->load();
    // Both positions are mapped into the view, as the widgets may have different parents. A button
    // at y 10 and 30 high asks for a progress bar at 40 or lower.
    EXPECT_GE(view.progress()->mapTo(&view, QPoint()).y(), view.newButton()->mapTo(&view, QPoint()).y() + view.newButton()->height());
    ASSERT_TRUE(spinUntil([&] { return !projects->loading(); }));

    // The new project clears the error and opens a fresh editor each time.
    projects->setError("Verwijderen mislukt");
    view.newProjectAction();
    EXPECT_FALSE(projects->error());
    ASSERT_TRUE(view.editor());
    EXPECT_FALSE(view.editor()->project);
    // Kept to tell the two editors apart: both are for a new project and look the same except for
    // their id.
    const auto first = view.editor()->id;
    ASSERT_NE(view.editorSheet(), nullptr);
    view.editorSheet()->close();
    ASSERT_TRUE(spinUntil([&] { return !view.editor(); })) << "closing the sheet ends its context";
    view.newProjectAction();
    ASSERT_TRUE(view.editor());
    EXPECT_NE(view.editor()->id, first);
    view.editorSheet()->close();
}

TEST_F(ProjectsList, EachRowShowsItsSecondLineSymbolAndIdentifier)
{
    auto projects = model();
    NativeProjectsView view(*projects, {}, {}, L10n::shared());
    ASSERT_TRUE(loaded(*projects));
    struct Row {
        QString text;
        const char* symbol;
        bool due;
        int captionLines;
    };
    // An owned project's shared names on one line; the other second lines whole.
    const std::vector<Row> rows{
        {QStringLiteral("A Alleen"), "folder", false, 1},
        {QStringLiteral("B Gedeeld\nKlas 1A, docenten/jan"), "folder.badge.person.crop", true, 1},
        {QStringLiteral("C Van Anna\n") + local("PROJECTS.SHARE.SHARED_BY", {{"name", "Anna"}}),
         "folder.badge.person.crop", false, 0},
        {QStringLiteral("D Toezicht\nBert · ") + local("PROJECTS.SUPERVISED.BADGE"), "eye", false, 0},
    };
    // Section header and footer are items of the same list but carry no project id under UserRole.
    // Leaving them out turns the six items into the four that match the table above.
    std::vector<QListWidgetItem*> projectRows;
    for (int index = 0; index < view.list()->count(); ++index)
        if (auto* item = view.list()->item(index); !item->data(Qt::UserRole).toString().isEmpty()) projectRows.push_back(item);
    ASSERT_EQ(projectRows.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].text.toStdString());
        EXPECT_EQ(projectRows[index]->text(), rows[index].text);
        EXPECT_EQ(projectRows[index]->data(ProjectRowDelegate::symbolRole).toString(), QString::fromLatin1(rows[index].symbol));
        EXPECT_EQ(projectRows[index]->data(ProjectRowDelegate::identifierRole).toString(), QStringLiteral("projects.project"));
        EXPECT_EQ(projectRows[index]->data(ProjectRowDelegate::dueRole).toString(), rows[index].due ? local("PROJECTS.RHYTHM.DUE") : QString());
        EXPECT_EQ(projectRows[index]->data(ProjectRowDelegate::captionLinesRole).toInt(), rows[index].captionLines);
    }
    // Items 0 to 2 are the three projects, 3 the section's header, 4 the supervised project and 5
    // its footer.
    EXPECT_EQ(view.list()->item(3)->text(), local("PROJECTS.SUPERVISED.TITLE")) << "the supervised section after the own and shared projects";
    EXPECT_EQ(view.list()->item(5)->text(), local("PROJECTS.SUPERVISED.HINT"));
}

TEST_F(ProjectsList, RetryAndTheRefreshKeyReadTheOverviewAgain)
{
    auto projects = model();
    NativeProjectsView view(*projects, {}, {}, L10n::shared());
    view.resize(700, 600);
    view.show();
    const auto refreshKey = [&] {
        // A key press reaches a shortcut only in the active window, and the click on retry in an
        // earlier case may have moved the focus away from the list.
        view.window()->activateWindow();
        view.list()->setFocus();
        QTest::keyClick(view.list(), Qt::Key_F5);
    };
    struct Case {
        const char* name;
        bool failedBefore;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"retry after a failed overview", true, [&] { view.retryButton()->click(); }},
        {"the refresh key after a failed overview", true, refreshKey},
        {"the refresh key on a loaded overview", false, refreshKey},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        // Each case makes its own starting state, a failed or a loaded overview, and checks it
        // before the press, so the result does not hang on the case before.
        failing = step.failedBefore;
        ASSERT_TRUE(loaded(*projects));
        ASSERT_EQ(projects->loadFailed(), step.failedBefore);
        failing = false;
        // Read after the preparing load has ended, so that the only request counted from here is
        // the one the press sends.
        const int before = overviewsSent;
        step.press();
        EXPECT_TRUE(projects->loading()) << "the press starts a load";
        ASSERT_TRUE(spinUntil([&] { return overviewsSent == before + 1 && !projects->loading(); }));
        // The extra parentheses keep the comma between the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(shown(view), (Shown{.rows = 6, .newEnabled = true}));
    }
}

TEST_F(ProjectsList, ItsProjectPagesGetTheFileLibraryAndChatHooksItWasGiven)
{
    auto projects = model();
    int filesAsked = 0;
    std::vector<std::string> chatsAsked;
    ProjectChatActions chat;
    chat.chats = [&](const std::string& projectId,
                     std::function<void(NativeProjectsModel::Result<std::vector<NativeChatSummary>>)> done) {
        // Answers at once, within the call, so the project id can be checked right after load()
        // without waiting.
        chatsAsked.push_back(projectId);
        done(std::vector<NativeChatSummary>{});
    };
    NativeProjectsView view(
        *projects,
        [&]() -> NativeFileService* {
            ++filesAsked;
            return nullptr;
        },
        chat, L10n::shared());
    ASSERT_TRUE(loaded(*projects));
    // Made without a parent, so the test owns the page, and declared after the view, so it goes
    // before the view and the model do.
    std::unique_ptr<NativeProjectDetailView> page(view.projectPage(nullptr));
    page->showProject("p-alone");
    page->load();
    EXPECT_EQ(chatsAsked, std::vector<std::string>{"p-alone"})
        << "the page reads the project's chats through the list's hooks";
    EXPECT_GT(filesAsked, 0) << "the page asks the list's file library whether files can be added";
}

TEST_F(ProjectsList, AnAnonymousSignInIsToldSoAndStillSeesTheModelsError)
{
    auto projects = model(false);
    NativeProjectsView view(*projects, {}, {}, L10n::shared());
    projects->load();
    // Nothing is waited for: load() on an unavailable model is expected to show neither progress
    // nor a retry, just the label that says so.
    EXPECT_EQ(shown(view), (Shown{.unavailable = true}));
    projects->setError("Iets ging mis");
    EXPECT_EQ(shown(view), (Shown{.unavailable = true, .error = QStringLiteral("Iets ging mis")}));
}

} // namespace
} // namespace Korvane
