// A news card's button (caption, symbol, what pressing does) and the routing of the web
// application's paths into the window, as tables.

#include "Korvane/News/NewsLinks.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Kind = Destination::Kind;
using Action = NewsAction::Kind;

// The language chooses which of the record's translations applies.
NativeContentItem newsItem(AnyValue::Map data, std::string language = "nl")
{
    return NativeContentItem{"n1", "default", NativeContentItem::Kind::news, std::move(data), std::move(language)};
}

// The expected video target is the last part of this document path, video-01.
const AnyValue videoReference{DesktopCore::DocumentReference{"(default)", "documentatie/video-01"}};

TEST(NewsButton, CaptionSymbolAndActionFollowTheRecord)
{
    // No symbol means no button at all. That differs from a button with the action none, which is
    // shown but does nothing when pressed.
    struct Case {
        const char* name;
        AnyValue::Map data;
        std::optional<std::string> symbol;
        Action action;
        std::string target;
    };
    // Symbol and action are settled separately. A video record keeps play.circle even when it
    // falls back to its link, and a record with externeLink shows the square arrow even where link
    // wins. An https address opens inside as web for a sidebar link and outside otherwise. A path
    // under /auth is an appLink for an external link, but none for a sidebar one. Addresses with a
    // script or file scheme, or with a user name and password, give none.
    const std::vector<Case> cases{
        {"no link and no video", {{"linkType", "sidebar"}}, std::nullopt, Action::none, ""},
        {"nothing at all", {}, std::nullopt, Action::none, ""},
        {"a video with its reference", {{"linkType", "video"}, {"videoReference", videoReference}}, "play.circle", Action::video, "video-01"},
        {"a video without a reference follows its link",
         {{"linkType", "video"}, {"link", "https://school.test/film"}}, "play.circle", Action::external, "https://school.test/film"},
        {"an empty link falls back to externeLink",
         {{"link", ""}, {"externeLink", "https://school.test/extern"}}, "arrow.up.forward.square", Action::external,
         "https://school.test/extern"},
        {"link wins over externeLink", {{"link", "https://school.test/a"}, {"externeLink", "https://school.test/b"}},
         "arrow.up.forward.square", Action::external, "https://school.test/a"},
        {"a plain https link", {{"link", "https://school.test/a"}}, "arrow.forward", Action::external, "https://school.test/a"},
        {"a sidebar path is no web address", {{"linkType", "sidebar"}, {"link", "/auth/nieuws"}}, "arrow.up.forward.square", Action::none, ""},
        {"a sidebar address is trimmed", {{"linkType", "sidebar"}, {"link", "  https://school.test/pagina \n"}},
         "arrow.up.forward.square", Action::web, "https://school.test/pagina"},
        {"external mailto", {{"linkType", "external"}, {"link", "mailto:info@school.test"}}, "arrow.up.forward.square",
         Action::external, "mailto:info@school.test"},
        {"external with another scheme opens nothing", {{"linkType", "external"}, {"link", "file:///etc/passwd"}},
         "arrow.up.forward.square", Action::none, ""},
        {"javascript opens nothing", {{"link", "javascript:alert(1)"}}, "arrow.forward", Action::none, ""},
        {"credentials open nothing", {{"link", "https://user:pw@school.test/"}}, "arrow.forward", Action::none, ""},
        {"external path goes into the window", {{"linkType", "external"}, {"link", "/auth/nieuws"}}, "arrow.up.forward.square",
         Action::appLink, "/auth/nieuws"},
        {"a link that is not a text", {{"link", 12}}, std::nullopt, Action::none, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const auto content = newsItem(item.data);
        const auto button = actionLabel(content, "Lees meer");
        EXPECT_EQ(button ? std::optional(button->symbol) : std::nullopt, item.symbol);
        // Without a button there is nothing to press, so the action and target of such rows are
        // not compared.
        if (!item.symbol) continue;
        const auto action = newsAction(content);
        EXPECT_EQ(action.kind, item.action);
        // Web and external actions carry their target as a URL, video and appLink as plain text in
        // link. For none, the kind alone is checked.
        if (item.action == Action::web || item.action == Action::external) { EXPECT_EQ(action.url.toString().toStdString(), item.target); }
        if (item.action == Action::video || item.action == Action::appLink) { EXPECT_EQ(action.link, item.target); }
    }
}

TEST(NewsButton, CaptionIsTheTranslatedButtonTextElseReadMore)
{
    // Translations are nested by language and then by field name, so "en" replaces titelButton
    // alone.
    const AnyValue::Map translations{{"en", AnyValue(AnyValue::Map{{"titelButton", "Watch"}})}};
    struct Case {
        AnyValue::Map data;
        std::string language;
        std::string caption;
    };
    const std::vector<Case> cases{
        {{{"link", "https://a.test"}}, "nl", "Lees meer"},
        {{{"link", "https://a.test"}, {"titelButton", ""}}, "nl", "Lees meer"},
        {{{"link", "https://a.test"}, {"titelButton", "Bekijk"}}, "nl", "Bekijk"},
        {{{"link", "https://a.test"}, {"titelButton", "Bekijk"}, {"translations", translations}}, "en", "Watch"},
    };
    // The label is dereferenced without a check, so each row needs a link; a record without one
    // gives no label. An empty titelButton counts as missing and falls back to the caption passed
    // in.
    for (const auto& item : cases) EXPECT_EQ(actionLabel(newsItem(item.data, item.language), "Lees meer")->caption, item.caption);
}

// The workspace's edition names the cloud project the web application's address is formed from.
class AppLinkTest : public Testing::WorkspaceCommandsFixture {
protected:
    // The deployment is set for the edition and not for one workspace, so it would outlast the
    // test. It is saved first, changed in a copy, and put back by TearDown.
    void SetUp() override
    {
        Testing::WorkspaceCommandsFixture::SetUp();
        saved = edition.deployment();
        auto deployment = saved;
        deployment.cloudProjectID = "demo";
        deployment.webAppDomain = ".web.test";
        NativeBrand::setDeployment(edition, deployment);
    }
    void TearDown() override { NativeBrand::setDeployment(edition, saved); }

    // The fixture's workspaces are of the school edition.
    const NativeBrand edition{NativeBrand::school};
    // What TearDown restores; tests that need another deployment also start from a copy of it.
    NativeBrand::Deployment saved;
};

TEST_F(AppLinkTest, PathsSwitchPlacesOrOpenTheWebApplication)
{
    // A row sets either a destination or an opened address. An empty destination means the window
    // must stay where it was.
    struct Case {
        std::string link;
        std::optional<Kind> destination;
        std::optional<std::string> opened;
    };
    const std::string web = "https://demo.web.test";
    // A known path matches with a query or further segments behind it, but case and the leading
    // slash count: "/auth/Nieuws" and "auth/nieuws" both go to the browser. So does "/auth/home/",
    // as its final slash keeps it from being the home path. An opened address loses its query and
    // gains a missing slash, so "/auth/rooster?week=3" opens /auth/rooster, an empty link opens
    // "/", and "?x?y" opens "/x".
    const std::vector<Case> cases{
        {"/auth/nieuws", Kind::news, {}},
        {"/auth/nieuws?id=4", Kind::news, {}},
        {"/auth/lessen/abc/les-2", Kind::assistants, {}},
        {"/auth/assistenten", Kind::assistants, {}},
        {"/auth/documentatie", Kind::knowledge, {}},
        {"/auth/transcriptie", Kind::transcription, {}},
        {"/auth/bestandsbeheer/map", Kind::files, {}},
        {"/auth/history", Kind::history, {}},
        {"/auth/projecten", Kind::projects, {}},
        {"/auth/groepen", Kind::groups, {}},
        {"/auth/account", Kind::account, {}},
        {"/auth/admin/gebruikers", Kind::admin, {}},
        {"/auth/home/", {}, web + "/auth/home/"},
        {"/auth/Nieuws", {}, web + "/auth/Nieuws"},
        {"/auth/rooster?week=3", {}, web + "/auth/rooster"},
        {"auth/nieuws", {}, web + "/auth/nieuws"},
        {"", {}, web + "/"},
        {"?x?y", {}, web + "/x"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.link);
        auto model = workspace();
        // A known starting place, so that a row with no destination can show that nothing moved.
        // For the "/auth/history" row it is the empty list of opened addresses that tells the
        // outcome.
        model->setDestination({Kind::history, {}});
        std::vector<std::string> opened;
        openAppLink(item.link, *model, [&](const QUrl& url) { opened.push_back(url.toString().toStdString()); });
        if (item.destination) { EXPECT_EQ(model->destination().kind, *item.destination); }
        else { EXPECT_EQ(model->destination().kind, Kind::history) << "the window stays"; }
        // Comparing whole lists also catches an address opened twice, or one opened in addition to
        // a switch of place.
        EXPECT_EQ(opened, item.opened ? std::vector<std::string>{*item.opened} : std::vector<std::string>{});
    }
}

TEST_F(AppLinkTest, HomeAndChatGoToTheStartWithTheComposerFocused)
{
    for (const std::string link : {"/auth/home", "/auth/chat", "/auth/chat?nieuw=1"}) {
        SCOPED_TRACE(link);
        auto model = workspace();
        // The project and the news page are set first so that the checks below see both replaced:
        // going to the start also leaves the open project.
        model->setCloudProject(Project::fromReply({{"id", "project-1"}, {"name", "Leesweek"}}));
        model->setDestination({Kind::news, {}});
        int opened = 0;
        openAppLink(link, *model, [&](const QUrl&) { ++opened; });
        EXPECT_EQ(model->destination().kind, Kind::start);
        EXPECT_EQ(model->cloudProject(), std::nullopt);
        // The focus request waits as a pending command on the model; openAppLink itself does not
        // touch the composer.
        EXPECT_EQ(model->pendingCommand(), WorkspaceCommand::focusComposer());
        EXPECT_EQ(opened, 0);
    }
}

TEST_F(AppLinkTest, AnAddressThatDoesNotParseIsDroppedWithoutAWord)
{
    auto model = workspace();
    model->setDestination({Kind::news, {}});
    int opened = 0;
    // The spaces make the joined address invalid. The link is no known place either, so neither
    // the window nor the browser reacts.
    openAppLink("/auth/een pad met spaties", *model, [&](const QUrl&) { ++opened; });
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(model->destination().kind, Kind::news);
}

TEST_F(AppLinkTest, WithoutACloudProjectAnOutsidePathOpensNothing)
{
    auto deployment = saved;
    // SetUp had filled in "demo"; clearing the identifier leaves no host to build the web address
    // from.
    deployment.cloudProjectID.clear();
    NativeBrand::setDeployment(edition, deployment);
    auto model = workspace();
    int opened = 0;
    openAppLink("/auth/rooster", *model, [&](const QUrl&) { ++opened; });
    EXPECT_EQ(opened, 0);
    // The same model and counter are used again: places are matched by path alone, so this works
    // without a project.
    openAppLink("/auth/nieuws", *model, [&](const QUrl&) { ++opened; });
    EXPECT_EQ(model->destination().kind, Kind::news) << "a place of the window needs none";
}

} // namespace
} // namespace Korvane
