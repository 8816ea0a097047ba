#include "Korvane/Inspector/InspectorView.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/ProgressPanel.h"
#include "Korvane/Inspector/ProgressTitles.h"
#include "Korvane/Inspector/WorkspaceFilesPanel.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <unistd.h>

namespace {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using Korvane::ChatProgress;
using Korvane::InspectorModel;
using Korvane::InspectorPanel;
using Korvane::InspectorState;
namespace Titles = Korvane::ProgressTitles;

class NoPlatform final : public Korvane::LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"en"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const Korvane::RestartPromptTexts&) override {}
};

TEST(ProgressTitles, StepTitlesByTheirRules)
{
    const std::map<std::string, std::string, std::less<>> catalogue{
        {"AGENT_PROGRESS.TOOL_NAMES.RUN_COMMAND", "Run command"},
        {"AGENT_PROGRESS.TOOL_NAMES.GIT_STATUS", "Git status"},
        {"AGENT_PROGRESS.TOOL_NAMES.GOOGLE_DRIVE", "Drive"},
    };
    const Titles::Catalog catalog = [&](std::string_view key) -> std::optional<std::string> {
        const auto found = catalogue.find(key);
        return found == catalogue.end() ? std::nullopt : std::optional(found->second);
    };
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Run_Local_Command", "Run command"},
        {"git_diff", "Git status"},
        {"read_file", "read_file"}, // no catalogue text: the later rules, then the label
        {"Internet_Search", "Internet_Search"},
        {"internet_search", "Internet zoeken"},
        {"gmail_and_google_drive", "E-mails raadplegen"},
        {"local_file_search", "Drive"},
        {"nextcloud_files", "Nextcloud: Externe koppeling raadplegen"},
        {"mcp:notion:search", "Externe koppeling raadplegen"},
        {"notion:mcp:search", "Notion: Externe koppeling raadplegen"},
        {"notion mcp search", "notion mcp search"},
        {"x-mcp.github-tools.create", "Github: Externe koppeling raadplegen"},
    };
    for (const auto& [label, title] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(Titles::stepTitle(label, catalog), title);
    }
    EXPECT_EQ(Titles::integrationServerName("brave_search__web"), "Brave Search");
    EXPECT_EQ(Titles::integrationServerName("mcp__github__create_issue"), std::nullopt);
    EXPECT_EQ(Titles::statusKey(AgentTimelineStep::Status::running, false), "AGENT_PROGRESS.STATUS.INCOMPLETE");
}

class InspectorViewTests : public ::testing::Test {
protected:
    InspectorViewTests()
    {
        model.setProgressSource([this](const std::string& chatId) {
            return chatId == "chat-1" ? progress : ChatProgress{};
        });
    }

    static ChatProgress runInProgress(const std::string& file)
    {
        ChatProgress progress;
        progress.live = true;
        progress.todos = {{"Read the assignment", AgentTodo::Status::completed},
                          {"Build the quiz page", AgentTodo::Status::in_progress},
                          {"Check it in the browser", AgentTodo::Status::pending}};
        progress.steps = {
            {"tool:1", "read_file", AgentTimelineStep::Status::completed, AgentTimelineStep::Kind::tool, "opdracht.md", file},
            {"note-1", "thinking", AgentTimelineStep::Status::completed, AgentTimelineStep::Kind::note, {}, {}},
            {"tool:2", "run_local_command", AgentTimelineStep::Status::error, AgentTimelineStep::Kind::tool, "npm test", {}},
            {"tool:3", "serve_folder", AgentTimelineStep::Status::running, AgentTimelineStep::Kind::tool, "/quiz", {}},
        };
        return progress;
    }

    void grab(QWidget& widget, const std::string& name)
    {
        widget.resize(420, 560);
        widget.show();
        QApplication::processEvents();
        const auto file = std::filesystem::path(::testing::TempDir()) / name;
        ASSERT_TRUE(widget.grab().save(QString::fromStdString(file.string())));
    }

    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        defaults, std::make_shared<NoPlatform>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    InspectorModel model;
    ChatProgress progress;
};

TEST_F(InspectorViewTests, FollowsTheRunAndOpensAStepsFile)
{
    const auto file = KorvaneTests::writeFile(folder.path() / "work" / "opdracht.md", "# Opdracht\n\nMaak een quiz.\n");
    progress = runInProgress("opdracht.md");
    model.setInspector("chat-1", InspectorState{InspectorPanel::progress, true});
    Korvane::InspectorView inspector(model, "chat-1", (folder.path() / "work").string(), l10n, nullptr);
    ASSERT_EQ(inspector.shownPanel(), InspectorPanel::progress);
    auto* panel = qobject_cast<Korvane::ProgressPanel*>(inspector.currentPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->todoRows(), 3);
    EXPECT_EQ(panel->stepRows(), 3); // the note is not listed
    grab(inspector, "inspector-progress.png");

    // What the picture must show: the translated section titles and step titles and statuses.
    QStringList texts;
    for (const auto* label : inspector.findChildren<QLabel*>()) texts << label->text();
    for (const auto* expected : {"Tasks", "Activity", "Read file", "Run command", "Serve folder", "Failed", "Working…",
                                 "opdracht.md"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << " in " << texts.join(" | ").toStdString();

    // The finished turn: the same lists, no longer live.
    progress.live = false;
    model.notifyProgressChanged("chat-1");
    texts.clear();
    for (const auto* label : panel->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("Not finished"));
    // Each row's status is a symbol in its colour: the failed step's "xmark.octagon" in red.
    QStringList symbols;
    for (const auto* marker : panel->findChildren<QLabel*>(QStringLiteral("marker"))) {
        symbols << marker->property("symbol").toString();
        EXPECT_FALSE(marker->pixmap().isNull());
        if (marker->property("symbol") == QStringLiteral("xmark.octagon")) {
            const QImage image = marker->pixmap().toImage();
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor c = image.pixelColor(x, y); c.alpha() > 200 && c.red() > c.green() + 60) ++red;
            EXPECT_GT(red, 10);
        }
    }
    EXPECT_TRUE(symbols.contains(QStringLiteral("xmark.octagon"))) << symbols.join(" ").toStdString();
    EXPECT_TRUE(symbols.contains(QStringLiteral("checkmark.circle.fill")) || symbols.contains(QStringLiteral("circle")));

    // Only the completed step with a file has the button; it shows the file in the files panel.
    const auto buttons = panel->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons.front()->click();
    EXPECT_EQ(model.inspector("chat-1"), (InspectorState{InspectorPanel::files, true}));
    EXPECT_EQ(inspector.shownPanel(), InspectorPanel::files);
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->showsPreview());
    grab(inspector, "inspector-file.png");
}

TEST_F(InspectorViewTests, EmptyProgressAndMissingFolder)
{
    model.setInspector("chat-2", InspectorState{InspectorPanel::progress, true});
    Korvane::InspectorView inspector(model, "chat-2", std::nullopt, l10n, nullptr);
    auto* panel = qobject_cast<Korvane::ProgressPanel*>(inspector.currentPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->todoRows() + panel->stepRows(), 0);
    model.setInspector("chat-2", InspectorState{InspectorPanel::files, true});
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->showsPreview());
    // A never stored chat shows the changes panel.
    EXPECT_EQ(model.inspector("chat-3").panel, InspectorPanel::changes);
}

// An empty folder says so; the line goes once the folder holds a file.
TEST_F(InspectorViewTests, AnEmptyFolderSaysSo)
{
    std::filesystem::create_directories(folder.path() / "leeg");
    model.setInspector("chat-4", InspectorState{InspectorPanel::files, true});
    Korvane::InspectorView inspector(model, "chat-4", (folder.path() / "leeg").string(), l10n, nullptr);
    inspector.show();
    auto* empty = inspector.findChild<QLabel*>(QStringLiteral("emptyFolder"));
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return empty->isVisible(); }));
    EXPECT_EQ(empty->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.EMPTY_FOLDER"));
    grab(inspector, "inspector-empty-folder.png");
    KorvaneTests::writeFile(folder.path() / "leeg" / "nu.md", "vol");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !empty->isVisible(); }, std::chrono::seconds(10)));
}

TEST_F(InspectorViewTests, FilesStayInsideTheFolder)
{
    const auto root = folder.path() / "root";
    KorvaneTests::writeFile(root / "a" / "page.html", "<p>x</p>");
    KorvaneTests::writeFile(folder.path() / "secret.txt", "secret");
    std::filesystem::create_symlink(folder.path() / "secret.txt", root / "link.txt");
    const auto rootText = root.string();
    EXPECT_TRUE(Korvane::WorkspaceFilesPanel::validatedFile("a/page.html", rootText));
    EXPECT_TRUE(Korvane::WorkspaceFilesPanel::validatedFile((root / "a/page.html").string(), rootText));
    for (const auto* fromTheTop : {"/a/page.html", "//a/page.html"})
        EXPECT_EQ(Korvane::WorkspaceFilesPanel::validatedFile(fromTheTop, rootText),
                  std::filesystem::canonical(root / "a/page.html").string()) << fromTheTop;
    for (const auto* outside : {"../secret.txt", "link.txt", "a", "missing.txt", "/etc/passwd", "/", "/../secret.txt", ""})
        EXPECT_FALSE(Korvane::WorkspaceFilesPanel::validatedFile(outside, rootText)) << outside;

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((root / "picture.png").string())));
    KorvaneTests::writeFile(root / "notes.md", "# Notes\n");
    KorvaneTests::writeFile(root / "data.bin", std::string("\x00\x01\x02", 3));
    using Kind = Korvane::FilePreviewPane::Kind;
    EXPECT_EQ(Korvane::FilePreviewPane::kindOf((root / "picture.png").string()), Kind::image);
    EXPECT_EQ(Korvane::FilePreviewPane::kindOf((root / "notes.md").string()), Kind::text);
    EXPECT_EQ(Korvane::FilePreviewPane::kindOf((root / "data.bin").string()), Kind::other);
}

TEST(WorkspaceToolbar, SwitchesAndFolderTitles)
{
    using Korvane::WorkspaceToolbar;
    struct Case {
        InspectorState current;
        InspectorPanel clicked;
        InspectorState stored;
    };
    const Case cases[] = {
        // The shown panel's switch closes the inspector; another switch shows its panel.
        {{InspectorPanel::files, true}, InspectorPanel::files, {InspectorPanel::files, false}},
        {{InspectorPanel::files, true}, InspectorPanel::browser, {InspectorPanel::browser, true}},
        {{InspectorPanel::changes, false}, InspectorPanel::changes, {InspectorPanel::changes, true}},
        {{InspectorPanel::progress, false}, InspectorPanel::files, {InspectorPanel::files, true}},
    };
    for (const auto& testCase : cases) EXPECT_EQ(WorkspaceToolbar::toggled(testCase.current, testCase.clicked), testCase.stored);
    EXPECT_EQ(WorkspaceToolbar::folderTitle("C:\\Users\\me\\Project\\"), "Project");
    EXPECT_EQ(WorkspaceToolbar::folderTitle("/home/me/site"), "site");
    EXPECT_EQ(WorkspaceToolbar::folderTitle("///"), "///");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
