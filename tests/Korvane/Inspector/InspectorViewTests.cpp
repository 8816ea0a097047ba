#include "Korvane/Inspector/InspectorView.h"

#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/FileTreeChildren.h"
#include "Korvane/Inspector/FolderTreeModel.h"
#include "Korvane/Inspector/ProgressPanel.h"
#include "Korvane/Inspector/ProgressTitles.h"
#include "Korvane/Inspector/SpreadsheetPreview.h"
#include "Korvane/Inspector/WebViewHost.h"
#include "Korvane/Inspector/WorkspaceFilesPanel.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownLinks.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

#include <map>

#include <unistd.h>

namespace {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using Korvane::ChatProgress;
using Korvane::InspectorModel;
using Korvane::InspectorPanel;
using InspectorState = Korvane::WorkspaceModel::InspectorState;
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
        {"RUN_COMMAND", "Run command"},
        {"GIT_STATUS", "Git status"},
        {"GOOGLE_DRIVE", "Drive"},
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

// On the picture each row's marker is drawn in its colour: a finished to-do's check in green, a
// failed step's octagon in red, waiting to-dos and finished steps in the grey of secondary text, and
// what goes on while the run is live as a busy bar.
TEST_F(InspectorViewTests, ProgressMarkersAreDrawnInTheirColours)
{
    progress = runInProgress("opdracht.md");
    model.setInspector("chat-1", InspectorState{InspectorPanel::progress, true});
    Korvane::InspectorView inspector(model, "chat-1", (folder.path() / "work").string(), l10n, nullptr);
    grab(inspector, "inspector-progress-markers.png");
    const QImage picture = inspector.grab().toImage();
    const auto area = [&](const QWidget* widget) { return QRect(widget->mapTo(&inspector, QPoint()), widget->size()); };
    struct Ink {
        int green = 0, red = 0, grey = 0, other = 0;
    };
    const auto inkOf = [&](const QWidget* widget) {
        const QRect box = area(widget);
        const QColor page = picture.pixelColor(box.topLeft() - QPoint(2, 0));
        Ink ink;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(qGray(c.rgb()) - qGray(page.rgb())) < 30 && std::abs(c.red() - page.red()) < 30) continue;
                if (c.green() > c.red() + 40 && c.green() > c.blue() + 20) ++ink.green;
                else if (c.red() > c.green() + 60) ++ink.red;
                else if (c.hsvSaturation() < 40) ++ink.grey;
                else ++ink.other;
            }
        return ink;
    };
    std::map<QString, std::vector<Ink>> markers;
    for (const auto* marker : inspector.findChildren<QLabel*>(QStringLiteral("marker")))
        markers[marker->property("symbol").toString()].push_back(inkOf(marker));
    ASSERT_EQ(markers["checkmark.circle.fill"].size(), 1u);
    EXPECT_GT(markers["checkmark.circle.fill"][0].green, 20) << "the finished to-do in green";
    ASSERT_EQ(markers["xmark.octagon"].size(), 1u);
    EXPECT_GT(markers["xmark.octagon"][0].red, 10) << "the failed step in red";
    for (const auto* grey : {"circle", "hammer"}) {
        ASSERT_EQ(markers[grey].size(), 1u) << grey;
        EXPECT_GT(markers[grey][0].grey, 10) << grey;
        EXPECT_EQ(markers[grey][0].green + markers[grey][0].red, 0) << grey;
    }
    // The to-do in progress and the running step: a busy bar each, drawn.
    const auto bars = inspector.findChildren<QProgressBar*>();
    ASSERT_EQ(bars.size(), 2);
    for (const auto* bar : bars) {
        const Ink ink = inkOf(bar);
        EXPECT_GT(ink.green + ink.red + ink.grey + ink.other, 10) << "a busy bar is drawn";
    }
}

// The status line follows the step's status and, for a running step, whether the run is still live;
// a tool-name key gives the catalogue's text only when the catalogue has it, so titles fall back.
TEST_F(InspectorViewTests, StatusTextsAndCatalogueToolNames)
{
    const Korvane::ProgressPanel panel(model, "chat-1", l10n);
    using Status = AgentTimelineStep::Status;
    const struct {
        Status status;
        bool live;
        const char* text;
    } statuses[]{
        {Status::completed, true, "Done"},   {Status::completed, false, "Done"},
        {Status::error, true, "Failed"},     {Status::error, false, "Failed"},
        {Status::running, true, "Working…"}, {Status::running, false, "Not finished"},
    };
    for (const auto& [status, live, text] : statuses) {
        SCOPED_TRACE(std::string(text) + (live ? " live" : " not live"));
        AgentTimelineStep step{"tool:1", "read_file", status, AgentTimelineStep::Kind::tool, {}, {}};
        EXPECT_EQ(panel.statusText(step, live), text);
    }

    const std::vector<std::pair<std::string, std::optional<std::string>>> toolNames{
        {"GIT_STATUS", "Git status"},
        {"INTEGRATION", "Consult integration"},
        {"GMAIL", std::nullopt}, // the catalogue has none: the Dutch fallback of the title
        {"AGENT_PROGRESS.TOOL_NAMES.GIT_STATUS", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [key, text] : toolNames) {
        SCOPED_TRACE(key);
        EXPECT_EQ(panel.catalogToolName(key), text);
    }
}

TEST_F(InspectorViewTests, EmptyProgressAndMissingFolder)
{
    model.setInspector("chat-2", InspectorState{InspectorPanel::progress, true});
    Korvane::InspectorView inspector(model, "chat-2", std::nullopt, l10n, nullptr);
    auto* panel = qobject_cast<Korvane::ProgressPanel*>(inspector.currentPanel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->todoRows() + panel->stepRows(), 0);
    // Nothing to list: the stand-in for an empty list, its symbol and title, no description.
    auto* empty = dynamic_cast<Korvane::UnavailableView*>(panel->findChild<QWidget*>(QStringLiteral("progressEmpty")));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title()->text(), QString::fromStdString(l10n.text("AGENT_PROGRESS.EMPTY")));
    EXPECT_EQ(empty->symbol()->property("shownSymbol").toString(), QStringLiteral("checklist"));
    EXPECT_TRUE(empty->description()->isHidden());
    model.setInspector("chat-2", InspectorState{InspectorPanel::files, true});
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_TRUE(files);
    EXPECT_FALSE(files->showsPreview());
    // A never stored chat shows the changes panel.
    EXPECT_EQ(model.inspector("chat-3").panel, InspectorPanel::changes);
}

// To-dos, step labels, details and file names come from the model: shown as written, never as markup.
TEST_F(InspectorViewTests, ProgressTextsAreShownAsWritten)
{
    progress.todos = {{"Add <b>bold</b> support", AgentTodo::Status::pending}};
    progress.steps = {{"tool:1", "Replace <br> tags", AgentTimelineStep::Status::completed,
                       AgentTimelineStep::Kind::tool, "npm test &lt;x", "work/<b>notes.md"}};
    const Korvane::ProgressPanel panel(model, "chat-1", l10n);
    // Text left to guess its format (a label's default, every tooltip) is read as rich text when a
    // tag or an entity stands in its first line.
    const auto asShown = [](const QString& text, Qt::TextFormat format) {
        if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    };
    QStringList shown;
    for (const auto* label : panel.findChildren<QLabel*>())
        shown << asShown(label->text(), label->textFormat());
    for (const auto* written : {"Add <b>bold</b> support", "Replace <br> tags", "npm test &lt;x"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(written))) << written << " in " << shown.join(" | ").toStdString();

    const auto buttons = panel.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 1);
    const QString tip = asShown(buttons.front()->toolTip(), Qt::AutoText);
    EXPECT_EQ(tip, QStringLiteral("View <b>notes.md"));
}

// A panel's own button may open another tab: the panel outlives that click and goes after it.
TEST_F(InspectorViewTests, APanelThatSwitchesTheTabFromItsOwnClickGoesAfterTheClick)
{
    model.setInspector("chat-4", InspectorState{InspectorPanel::commands, true});
    QPointer<QWidget> made;
    bool aliveAfterTheSwitch = false;
    Korvane::InspectorView::Panels panels;
    panels.commands = [&](const std::string& chatId, const std::optional<std::string>&, QWidget* parent) -> QWidget* {
        auto* panel = new QWidget(parent);
        auto* button = new QPushButton(QStringLiteral("Open"), panel);
        QObject::connect(button, &QPushButton::clicked, panel, [&, panel, chatId] {
            model.setInspector(chatId, InspectorState{InspectorPanel::progress, true});
            aliveAfterTheSwitch = !made.isNull();
            panel->setObjectName("switched");
        });
        made = panel;
        return panel;
    };
    Korvane::InspectorView inspector(model, "chat-4", std::nullopt, l10n, nullptr, panels);
    ASSERT_TRUE(made);
    ASSERT_EQ(inspector.currentPanel(), made.data());
    made->findChild<QPushButton*>()->click();
    EXPECT_TRUE(aliveAfterTheSwitch);
    EXPECT_TRUE(qobject_cast<Korvane::ProgressPanel*>(inspector.currentPanel())) << "the other tab shows at once";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(made.isNull()) << "and the panel goes once the click has returned";
}

// An empty folder says so. Nothing watches the folder: a new file shows once the refresh button
// lists the folder again.
TEST_F(InspectorViewTests, AnEmptyFolderSaysSoUntilItIsListedAgain)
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
    QApplication::processEvents();
    EXPECT_TRUE(empty->isVisible()) << "the folder is not read again by itself";
    QToolButton* refresh = nullptr;
    for (auto* button : inspector.findChildren<QToolButton*>())
        if (button->toolTip().toStdString() == l10n.text("DESKTOP_FILE_VIEWER.REFRESH")) refresh = button;
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    EXPECT_FALSE(empty->isVisible());
    auto* tree = inspector.findChild<QTreeView*>(QStringLiteral("fileTree"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->model()->rowCount(), 1);
    EXPECT_EQ(tree->model()->index(0, 0).data().toString(), "nu.md");
}

// A stored path is read from the folder's top, leading "/" or not, and shows whatever it names inside
// the folder, a missing file or a folder too; only a path that leaves the folder keeps the tree.
TEST_F(InspectorViewTests, AStoredPathShowsWhatItNamesInsideTheFolder)
{
    const auto root = folder.path() / "root";
    KorvaneTests::writeFile(root / "a" / "page.html", "<p>x</p>");
    KorvaneTests::writeFile(folder.path() / "secret.txt", "secret");
    std::filesystem::create_symlink(folder.path() / "secret.txt", root / "link.txt");
    std::filesystem::create_symlink(root, folder.path() / "linked");
    const auto real = std::filesystem::canonical(root);
    const auto absolute = (root / "a" / "page.html").string();
    const struct {
        std::string stored;
        std::optional<std::filesystem::path> shown;
    } cases[] = {
        {"a/page.html", real / "a/page.html"},
        {"/a/page.html", real / "a/page.html"},
        {"///a/page.html", real / "a/page.html"},
        {"a", real / "a"},
        {"a/gone/x.pdf", real / "a/gone/x.pdf"},
        {"/etc/passwd", real / "etc/passwd"},
        // A full path of this computer is one more path from the folder's top.
        {absolute, real / absolute.substr(1)},
        {"../secret.txt", std::nullopt},
        {"/../secret.txt", std::nullopt},
        {"a/../../secret.txt", std::nullopt},
        {"link.txt", std::nullopt},
        {"a/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& folderPath : {root, folder.path() / "linked"}) {
        Korvane::WorkspaceFilesPanel panel(model, "chat-3", folderPath.string(), l10n);
        for (const auto& [stored, shown] : cases) {
            SCOPED_TRACE(stored + " in " + folderPath.string());
            model.setShownFile("chat-3", stored);
            const auto url = Korvane::validatedWorkspaceFileURL(QString::fromStdString(stored),
                                                                QString::fromStdString(folderPath.string()));
            EXPECT_EQ(url, shown ? std::optional(QUrl::fromLocalFile(QString::fromStdString(shown->string())))
                                 : std::nullopt);
            EXPECT_EQ(panel.showsPreview(), shown.has_value());
            if (!shown || !panel.showsPreview()) continue;
            const auto* preview = panel.findChild<Korvane::FilePreviewPane*>();
            ASSERT_NE(preview, nullptr);
            EXPECT_EQ(preview->path(), shown->string());
            model.setShownFile("chat-3", std::nullopt);
            EXPECT_FALSE(panel.showsPreview()) << "no entry, the tree";
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_EQ(Korvane::validatedWorkspaceFileURL(u"a/page.html", u""), std::nullopt) << "no folder, no file";
}

TEST_F(InspectorViewTests, PreviewKindsByContent)
{
    const auto root = folder.path() / "root";
    std::filesystem::create_directories(root);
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

TEST(WorkspaceFilesPanel, FileSymbolsByExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"photo.HEIC", "photo"}, {"plan.svg", "photo"}, {"x.pdf", "doc.richtext"}, {"cijfers.numbers", "tablecells"},
        {"lijst.tsv", "tablecells"}, {"deck.key", "rectangle.on.rectangle"}, {"brief.pages", "doc.text"},
        {"notes.md", "doc.text"}, {"app.swift", "chevron.left.forwardslash.chevron.right"},
        {"data.json", "chevron.left.forwardslash.chevron.right"}, {"archive.zip", "doc"}, {"Makefile", "doc"},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(Korvane::FolderTreeModel::fileSymbol(name), symbol) << name;
}

TEST(WorkspaceFilesPanel, NamesSortAsPeopleSortThem)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"file2.txt", "file10.txt", true}, {"file10.txt", "file2.txt", false}, {"a.txt", "B.txt", true},
        {"B.txt", "a.txt", false}, {"file02.txt", "file10.txt", true}, {"x9", "x009a", true},
        {"abc", "abcd", true}, {"Notes", "notes", true}, {"notes", "Notes", false}, {"same", "same", false},
        {"2024-03", "2024-11", true}, {"img99", "img100", true},
    };
    for (const auto& [left, right, before] : cases)
        EXPECT_EQ(Korvane::FileTreeChildren::namedBefore(QString::fromUtf8(left), QString::fromUtf8(right)), before)
            << left << " before " << right;
}

// Every level of the tree has the top folder, the hidden-files switch and the choice of the top:
// a file deep down is named from the top, also when the folder was given through a link.
TEST_F(InspectorViewTests, EachTreeLevelHandsTheTopFolderDown)
{
    const auto project = folder.path() / "project";
    for (const auto* name : {"sub/x.pdf", "sub/.verborgen", "top.txt"})
        KorvaneTests::writeFile(project / name, "x");
    KorvaneTests::writeFile(folder.path() / "secret.txt", "secret");
    std::filesystem::create_symlink(folder.path() / "secret.txt", project / "weg.txt");
    std::filesystem::create_symlink(project, folder.path() / "linked");
    const auto linked = folder.path() / "linked";
    const QUrl top = QUrl::fromLocalFile(QString::fromStdString(linked.string()));
    std::vector<std::string> opened;
    Korvane::FileTreeChildren level{top, top, false, [&](const std::string& path) { opened.push_back(path); }};
    const auto names = [](const std::vector<QFileInfo>& entries) {
        QStringList listed;
        for (const auto& entry : entries)
            listed << entry.fileName();
        return listed;
    };
    const auto entries = level.entries();
    ASSERT_EQ(names(entries), (QStringList{"sub", "top.txt", "weg.txt"}));
    const auto sub = level.within(entries[0]);
    EXPECT_EQ(sub.directory, QUrl::fromLocalFile(QString::fromStdString((linked / "sub").string())));
    EXPECT_EQ(sub.root, top);
    ASSERT_EQ(names(sub.entries()), QStringList{"x.pdf"});
    sub.choose(sub.entries()[0]);
    level.choose(entries[1]);
    // A link to a file outside the folder names nothing in it.
    level.choose(entries[2]);
    EXPECT_EQ(opened, (std::vector<std::string>{"/sub/x.pdf", "/top.txt"}));
    level.showHidden = true;
    EXPECT_EQ(names(level.within(entries[0]).entries()), (QStringList{".verborgen", "x.pdf"}));
    const Korvane::FileTreeChildren gone{QUrl::fromLocalFile(QString::fromStdString((project / "weg").string())), top,
                                         true, level.open};
    EXPECT_TRUE(gone.entries().empty()) << "a folder that cannot be read lists nothing";
}

TEST_F(InspectorViewTests, TheFolderTreeListsItsEntriesAndOneClickShowsAFile)
{
    const auto root = folder.path() / "project";
    for (const auto* name : {"file10.txt", "file2.txt", "B.txt", "a.txt", ".env", "sub/x.pdf"})
        KorvaneTests::writeFile(root / name, "x");
    for (int i = 0; i < 1005; ++i) KorvaneTests::writeFile(root / "many" / ("f" + std::to_string(i) + ".txt"), "");
    std::filesystem::create_symlink(folder.path(), root / "outside");
    std::filesystem::create_directories(root / "leeg");
    model.setInspector("chat-5", InspectorState{InspectorPanel::files, true});
    Korvane::InspectorView inspector(model, "chat-5", root.string(), l10n, nullptr);
    grab(inspector, "inspector-files.png");
    auto* tree = inspector.findChild<QTreeView*>(QStringLiteral("fileTree"));
    ASSERT_NE(tree, nullptr);
    auto* rows = tree->model();
    // Sorting moves rows: every index is taken afresh.
    const auto top = [&] { return tree->rootIndex(); };
    const auto names = [&](const QModelIndex& parent) {
        QStringList listed;
        for (int row = 0; row < rows->rowCount(parent); ++row) listed << rows->index(row, 0, parent).data().toString();
        return listed;
    };
    const auto plain = [&] {
        QStringList listed = names(top());
        listed.removeAll("many");
        listed.removeAll("sub");
        listed.removeAll("outside");
        listed.removeAll("leeg");
        return listed;
    };
    // The folder is read in the background and sorted once read.
    EXPECT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return plain() == QStringList{"a.txt", "B.txt", "file2.txt", "file10.txt"}; }, std::chrono::seconds(10)))
        << "folders first, then names as people sort them: " << plain().join(" ").toStdString();
    EXPECT_LT(names(top()).indexOf("sub"), names(top()).indexOf("a.txt"));
    EXPECT_GT(names(top()).indexOf("outside"), names(top()).indexOf("a.txt")) << "a link to a folder is a file row";
    EXPECT_FALSE(names(top()).contains(".env"));

    // A link is a file row: the tree never leads out of the folder.
    const QPersistentModelIndex link = rows->index(names(top()).indexOf("outside"), 0, top());
    EXPECT_FALSE(rows->hasChildren(link));
    // A level lists at most 1000 entries.
    const QPersistentModelIndex many = rows->index(names(top()).indexOf("many"), 0, top());
    tree->expand(many);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return rows->rowCount(many) == 1000; })) << rows->rowCount(many);
    QApplication::processEvents();
    EXPECT_EQ(rows->rowCount(many), 1000);
    // An empty folder opens to one line that says so.
    const QPersistentModelIndex leeg = rows->index(names(top()).indexOf("leeg"), 0, top());
    tree->expand(leeg);
    EXPECT_EQ(names(leeg), QStringList{QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.EMPTY_FOLDER"))});
    // A file made since shows once the folder is opened again.
    KorvaneTests::writeFile(root / "leeg" / "nieuw.txt", "x");
    QApplication::processEvents();
    EXPECT_EQ(names(leeg), QStringList{QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.EMPTY_FOLDER"))});
    tree->collapse(leeg);
    tree->expand(leeg);
    EXPECT_EQ(names(leeg), QStringList{"nieuw.txt"});
    grab(inspector, "inspector-files-opened.png");

    // The folder's path heads the tree, shortened at its head.
    auto* place = inspector.findChild<QLabel*>(QStringLiteral("folderPath"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->toolTip().toStdString(), root.string());
    EXPECT_TRUE(place->text().endsWith(QStringLiteral("project"))) << place->text().toStdString();

    // Hidden entries come with the switch, which collapses every folder.
    auto* hidden = inspector.findChild<QCheckBox*>();
    ASSERT_NE(hidden, nullptr);
    hidden->setChecked(true);
    EXPECT_FALSE(tree->isExpanded(many));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return names(tree->rootIndex()).contains(".env"); }));

    // One click on a file shows it, stored from the folder's top.
    const auto a = rows->index(names(tree->rootIndex()).indexOf("a.txt"), 0, tree->rootIndex());
    tree->scrollTo(a);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(a).center());
    EXPECT_EQ(model.shownFile("chat-5"), "/a.txt");
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->showsPreview());
    // The preview's header: Back, the name in bold, and the two system actions with their tooltips.
    auto* preview = inspector.findChild<Korvane::FilePreviewPane*>();
    ASSERT_NE(preview, nullptr);
    auto* name = preview->findChild<QLabel*>(QStringLiteral("fileName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "a.txt");
    EXPECT_TRUE(name->font().bold());
    for (const auto& [button, key] : {std::pair{"openDefaultApp", "DESKTOP_FILE_VIEWER.OPEN_DEFAULT_APP"},
                                      std::pair{"showInFolder", "DESKTOP_FILE_VIEWER.SHOW_IN_FINDER"}}) {
        auto* found = preview->findChild<QToolButton*>(QString::fromLatin1(button));
        ASSERT_NE(found, nullptr) << button;
        EXPECT_EQ(found->toolTip().toStdString(), l10n.text(key));
        EXPECT_FALSE(found->icon().isNull());
    }
    grab(inspector, "inspector-file-header.png");

    // A stored file that is not there: the preview says it was not found.
    model.setShownFile("chat-5", "/gone.pdf");
    preview = inspector.findChild<Korvane::FilePreviewPane*>();
    ASSERT_TRUE(files->showsPreview());
    QStringList texts;
    for (const auto* label : inspector.findChildren<QLabel*>(QStringLiteral("placeholderTitle"))) texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND"))))
        << texts.join(" | ").toStdString();
}

// A workbook of sheets named Blad1, Blad2, ...; each holds "1,5" and "tekst" in its first row.
std::string workbookBytes(int sheets)
{
    const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    ToolsOffice::ZipPackage package;
    std::string list, rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (int i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        list += "<sheet name=\"Blad" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        package.setEntry("xl/worksheets/sheet" + n + ".xml",
                         "<worksheet" + ns + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>1,5</t></is></c>"
                         "<c r=\"B1\" t=\"inlineStr\"><is><t>tekst</t></is></c></row></sheetData></worksheet>");
    }
    package.setEntry("xl/workbook.xml", "<workbook" + ns + "><sheets>" + list + "</sheets></workbook>");
    package.setEntry("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    return package.archive().value();
}

TEST_F(InspectorViewTests, AWorkbookPreviewKeepsItsSheetUntilTheFileChanges)
{
    const auto root = folder.path() / "sheets";
    KorvaneTests::writeFile(root / "drie.xlsx", workbookBytes(3));
    KorvaneTests::writeFile(root / "twee.xlsx", workbookBytes(2));
    model.setInspector("chat-6", InspectorState{InspectorPanel::files, true});
    model.setShownFile("chat-6", "/drie.xlsx");
    Korvane::InspectorView inspector(model, "chat-6", root.string(), l10n, nullptr);
    inspector.show();
    const auto picker = [&] { return inspector.findChild<Korvane::SegmentedPicker*>(QStringLiteral("sheets")); };
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return picker() && picker()->count() == 3; }));
    // Numbers stand to the right of their cells, other text to the left; the grid is named after its sheet.
    auto* grid = inspector.findChild<QTableView*>(QStringLiteral("sheetGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->accessibleName(), "Blad1");
    const auto alignment = [&](int row, int column) {
        return grid->model()->index(row, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    EXPECT_TRUE(alignment(0, 0) & Qt::AlignRight);
    EXPECT_TRUE(alignment(0, 1) & Qt::AlignLeft);
    // Cells 96 wide and 22 high, row numbers in a column 40 wide.
    EXPECT_EQ(grid->columnWidth(0), 96);
    EXPECT_EQ(grid->rowHeight(0), 22);
    EXPECT_EQ(grid->verticalHeader()->width(), 40);
    grab(inspector, "inspector-workbook.png");
    {
        // On the picture the letters' and numbers' cells have a ground of their own, unlike the values'.
        const QImage picture = grid->grab().toImage();
        const QRect letters(grid->horizontalHeader()->mapTo(grid, QPoint()), grid->horizontalHeader()->size());
        const QPoint value = grid->viewport()->mapTo(grid, grid->visualRect(grid->model()->index(0, 1)).topRight() + QPoint(-3, 3));
        EXPECT_NE(picture.pixelColor(letters.left() + 3, letters.center().y()).rgb(), picture.pixelColor(value).rgb());
    }

    QTest::mouseClick(picker()->segment(2), Qt::LeftButton);
    ASSERT_NE(inspector.findChild<QTableView*>(QStringLiteral("sheetGrid")), nullptr);
    EXPECT_EQ(inspector.findChild<QTableView*>(QStringLiteral("sheetGrid"))->accessibleName(), "Blad3");
    auto* first = inspector.findChild<Korvane::FilePreviewPane*>();
    model.setShownFile("chat-6", "/drie.xlsx");
    EXPECT_EQ(inspector.findChild<Korvane::FilePreviewPane*>(), first) << "the same file, not saved since, stays as it is";
    EXPECT_EQ(picker()->currentIndex(), 2);

    // Saved anew: the grid on screen stays until the new reading is in, which opens at the same sheet.
    KorvaneTests::writeFile(root / "drie.xlsx", workbookBytes(3));
    std::filesystem::last_write_time(root / "drie.xlsx",
                                     std::filesystem::last_write_time(root / "drie.xlsx") + std::chrono::seconds(5));
    model.setShownFile("chat-6", "/drie.xlsx");
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_NE(files, nullptr);
    auto* stack = qobject_cast<QStackedLayout*>(files->layout());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->currentWidget(), first) << "the earlier grid stays while the file is read again";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return stack->currentWidget() != first; }));
    auto* reread = qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->sheet(), 2);

    // Saved anew broken: its reading fails, and the grid read last stays on screen.
    KorvaneTests::writeFile(root / "drie.xlsx", "geen zip");
    std::filesystem::last_write_time(root / "drie.xlsx",
                                     std::filesystem::last_write_time(root / "drie.xlsx") + std::chrono::seconds(10));
    model.setShownFile("chat-6", "/drie.xlsx");
    QPointer<Korvane::FilePreviewPane> broken;
    for (auto* pane : inspector.findChildren<Korvane::FilePreviewPane*>())
        if (pane != reread && pane->path() == reread->path()) broken = pane;
    ASSERT_NE(broken, nullptr) << "the file is read again";
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !broken || broken->isReady(); }));
    QApplication::processEvents();
    EXPECT_EQ(stack->currentWidget(), reread) << "the failure does not cover the earlier grid";
    EXPECT_EQ(reread->findChild<QLabel*>(QStringLiteral("placeholderTitle")), nullptr);
    EXPECT_EQ(reread->sheet(), 2);
    grab(inspector, "inspector-workbook-failed-reread.png");

    // Another workbook: the grid on screen stays until the other file is read, which opens at the
    // sheet on screen, pulled back to its last one.
    model.setShownFile("chat-6", "/twee.xlsx");
    EXPECT_EQ(stack->currentWidget(), reread) << "the earlier grid stays while another workbook is read";
    EXPECT_EQ(stack->currentWidget()->findChild<QWidget*>(QStringLiteral("previewBusy")), nullptr);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        for (auto* pane : inspector.findChildren<Korvane::FilePreviewPane*>())
            if (pane->path().ends_with("twee.xlsx")) {
                auto* shown = pane->findChild<Korvane::SegmentedPicker*>(QStringLiteral("sheets"));
                return shown && shown->count() == 2;
            }
        return false;
    }));
    for (auto* pane : inspector.findChildren<Korvane::FilePreviewPane*>()) {
        if (pane->path().ends_with("twee.xlsx")) {
            EXPECT_EQ(pane->sheet(), 1);
        }
    }
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        auto* shown = qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget());
        return shown && shown->path().ends_with("twee.xlsx");
    }));

    // A workbook of one sheet pulls the sheet carried over back to its own, so the next opens at its first.
    KorvaneTests::writeFile(root / "een.xlsx", workbookBytes(1));
    KorvaneTests::writeFile(root / "vier.xlsx", workbookBytes(4));
    const auto shownFile = [&](const char* name) {
        return KorvaneTests::processEventsUntil([&] {
            auto* shown = qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget());
            return shown && shown->path().ends_with(name) && shown->isReady();
        });
    };
    model.setShownFile("chat-6", "/een.xlsx");
    ASSERT_TRUE(shownFile("een.xlsx"));
    EXPECT_EQ(qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget())->sheet(), 0);
    model.setShownFile("chat-6", "/vier.xlsx");
    ASSERT_TRUE(shownFile("vier.xlsx"));
    EXPECT_EQ(qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget())->sheet(), 0);

    // Another workbook that cannot be read says so: the earlier file's grid would show a file not chosen.
    KorvaneTests::writeFile(root / "kapot.xlsx", "geen zip");
    model.setShownFile("chat-6", "/kapot.xlsx");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        auto* shown = qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget());
        return shown && shown->path().ends_with("kapot.xlsx");
    }));
    EXPECT_NE(stack->currentWidget()->findChild<QLabel*>(QStringLiteral("placeholderTitle")), nullptr);
}

// Takes the files the program hands to the desktop's viewer.
class OpenedFiles : public QObject {
    Q_OBJECT

public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<std::filesystem::path> files;

public Q_SLOTS:
    void open(const QUrl& address) { files.emplace_back(address.toLocalFile().toStdString()); }
};

// The desktop's file manager, on a bus of the test's own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Each request's file URIs, one line.
    std::vector<std::string> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        (void)startupId;
        shown.push_back(uris.join(' ').toStdString());
    }
};

// Makes `bus` the process's session bus, serving `manager`: possible only while nothing in the process
// has reached the session bus yet, as when ctest runs the test on its own.
bool serveAsSessionBus(TestSupport::PrivateSessionBus& bus, FakeFileManager& manager)
{
    if (!bus.isRunning()) return false;
    const QByteArray earlier = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    auto desktop = bus.connect(QStringLiteral("desktop"));
    const QString marker = QStringLiteral("com.korvane.tests.InspectorViewTests");
    const bool served = desktop.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                        desktop.registerService(marker) &&
                        desktop.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                               QDBusConnection::ExportAllSlots);
    const auto session = QDBusConnection::sessionBus();
    const bool ours = served && session.isConnected() && session.interface()->isServiceRegistered(marker).value();
    qputenv("DBUS_SESSION_BUS_ADDRESS", earlier);
    return ours;
}

// Choosing another workbook keeps the earlier grid on screen until the new one is read, but the header
// names the file chosen and Open acts on it from the moment it is chosen; choosing the first file again
// before that reading is in brings the header back to it, and the overtaken reading never shows.
TEST_F(InspectorViewTests, AnotherWorkbookHeadsThePaneBeforeItIsRead)
{
    const auto root = folder.path() / "werkboeken";
    const auto drie = KorvaneTests::writeFile(root / "drie.xlsx", workbookBytes(3));
    const auto twee = KorvaneTests::writeFile(root / "twee.xlsx", workbookBytes(2));
    // Saved at the same moment: only the file chosen tells the two apart.
    std::filesystem::last_write_time(twee, std::filesystem::last_write_time(drie));
    model.setInspector("chat-8", InspectorState{InspectorPanel::files, true});
    model.setShownFile("chat-8", "/drie.xlsx");
    Korvane::InspectorView inspector(model, "chat-8", root.string(), l10n, nullptr);
    inspector.show();
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_NE(files, nullptr);
    auto* stack = qobject_cast<QStackedLayout*>(files->layout());
    ASSERT_NE(stack, nullptr);
    const auto current = [&] { return qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget()); };
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current() && current()->isReady(); }));
    auto* first = current();
    const auto header = [&] {
        auto* name = current()->findChild<QLabel*>(QStringLiteral("fileName"));
        return name ? name->text().toStdString() : std::string();
    };
    OpenedFiles opened;
    const auto openedByHeader = [&] {
        opened.files.clear();
        auto* open = current()->findChild<QToolButton*>(QStringLiteral("openDefaultApp"));
        if (open) open->click();
        return opened.files;
    };
    // Show is checked only where it cannot reach the desktop's own file manager.
    TestSupport::PrivateSessionBus bus;
    FakeFileManager manager;
    const bool revealing = serveAsSessionBus(bus, manager);
    // The request names its file when Show is clicked; the fake takes it once events run again.
    std::vector<std::string> revealed;
    const auto revealByHeader = [&](const std::filesystem::path& expected) {
        if (!revealing) return;
        auto* show = current()->findChild<QToolButton*>(QStringLiteral("showInFolder"));
        ASSERT_NE(show, nullptr);
        show->click();
        revealed.push_back(QUrl::fromLocalFile(QString::fromStdString(expected.string())).toString().toStdString());
    };
    const auto readingOf = [&](const std::filesystem::path& file) -> Korvane::FilePreviewPane* {
        for (auto* pane : inspector.findChildren<Korvane::FilePreviewPane*>())
            if (pane != current() && pane->path() == file.string()) return pane;
        return nullptr;
    };
    EXPECT_EQ(header(), "drie.xlsx");
    EXPECT_EQ(openedByHeader(), std::vector{drie});
    revealByHeader(drie);

    // No event has run since the choice, so the new reading cannot be in yet.
    model.setShownFile("chat-8", "/twee.xlsx");
    ASSERT_EQ(current(), first) << "the earlier grid stays while the other workbook is read";
    ASSERT_NE(readingOf(twee), nullptr);
    EXPECT_FALSE(readingOf(twee)->isReady());
    EXPECT_EQ(header(), "twee.xlsx");
    EXPECT_EQ(openedByHeader(), std::vector{twee});
    revealByHeader(twee);

    // Back to the first before the other is read: the header follows, and the other's reading never shows.
    model.setShownFile("chat-8", "/drie.xlsx");
    EXPECT_EQ(header(), "drie.xlsx");
    EXPECT_EQ(openedByHeader(), std::vector{drie});
    revealByHeader(drie);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current() != first; }));
    EXPECT_EQ(current()->path(), drie.string());
    EXPECT_EQ(header(), "drie.xlsx");

    model.setShownFile("chat-8", "/twee.xlsx");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current()->path() == twee.string(); }));
    EXPECT_EQ(header(), "twee.xlsx");
    EXPECT_EQ(openedByHeader(), std::vector{twee});
    revealByHeader(twee);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return manager.shown.size() >= revealed.size(); }));
    EXPECT_EQ(manager.shown, revealed);

    // A sheet picked on the grid still on screen, while the next workbook is read, is the one it opens at.
    ASSERT_EQ(current()->sheet(), 0);
    auto* earlier = current();
    model.setShownFile("chat-8", "/drie.xlsx");
    ASSERT_EQ(current(), earlier);
    auto* sheets = earlier->findChild<Korvane::SegmentedPicker*>(QStringLiteral("sheets"));
    ASSERT_NE(sheets, nullptr);
    QTest::mouseClick(sheets->segment(1), Qt::LeftButton);
    EXPECT_EQ(earlier->sheet(), 1);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current()->path() == drie.string(); }));
    EXPECT_EQ(current()->sheet(), 1) << "the sheet picked while the workbook was read";
    auto* shownSheets = current()->findChild<Korvane::SegmentedPicker*>(QStringLiteral("sheets"));
    ASSERT_NE(shownSheets, nullptr);
    EXPECT_EQ(shownSheets->currentIndex(), 1);
}

// A workbook that was missing and is there now is read at once: its "not found" note does not stay on
// screen while it is read, nor over the failure when the file that came is broken.
TEST_F(InspectorViewTests, AFileThatAppearsIsReadInsteadOfStillMissing)
{
    const auto root = folder.path() / "later";
    std::filesystem::create_directories(root);
    model.setInspector("chat-9", InspectorState{InspectorPanel::files, true});
    Korvane::InspectorView inspector(model, "chat-9", root.string(), l10n, nullptr);
    inspector.show();
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_NE(files, nullptr);
    auto* stack = qobject_cast<QStackedLayout*>(files->layout());
    ASSERT_NE(stack, nullptr);
    const auto current = [&] { return qobject_cast<Korvane::FilePreviewPane*>(stack->currentWidget()); };
    const auto titles = [&] {
        QStringList shown;
        if (auto* pane = current())
            for (const auto* label : pane->findChildren<QLabel*>(QStringLiteral("placeholderTitle")))
                shown << label->text();
        return shown;
    };
    const auto notFound = QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND"));
    const auto failed = QString::fromStdString(l10n.text("DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED"));
    const struct {
        const char* name;
        std::string bytes;
        bool grid;
    } cases[] = {{"a workbook", workbookBytes(2), true}, {"a broken workbook", "geen werkboek", false}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.grid ? "goed" : "kapot") + ".xlsx";
        model.setShownFile("chat-9", "/" + name);
        ASSERT_NE(current(), nullptr) << c.name;
        EXPECT_TRUE(titles().contains(notFound)) << c.name;
        KorvaneTests::writeFile(root / name, c.bytes);
        model.setShownFile("chat-9", std::nullopt);
        model.setShownFile("chat-9", "/" + name);
        ASSERT_NE(current(), nullptr) << c.name;
        EXPECT_FALSE(titles().contains(notFound)) << c.name << ": the file is there now, so it is read";
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current() && current()->isReady(); })) << c.name;
        EXPECT_EQ(current()->findChild<QTableView*>() != nullptr, c.grid) << c.name;
        EXPECT_FALSE(titles().contains(notFound)) << c.name;
        EXPECT_EQ(titles().contains(failed), !c.grid) << c.name << ": " << titles().join(" | ").toStdString();
        // The same file shown again after it appeared, without leaving it first.
        std::filesystem::remove(root / name);
        model.setShownFile("chat-9", std::nullopt);
        model.setShownFile("chat-9", "/" + name);
        ASSERT_TRUE(titles().contains(notFound)) << c.name;
        KorvaneTests::writeFile(root / name, c.bytes);
        model.setShownFile("chat-9", "/" + name);
        EXPECT_FALSE(titles().contains(notFound)) << c.name << ": saved anew over the note";
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return current() && current()->isReady(); })) << c.name;
        EXPECT_EQ(titles().contains(failed), !c.grid) << c.name;
    }
}

// A file in the quick preview is shown anew only when it was saved since; setting the same file again,
// as the run does after each of its steps, leaves the preview as it is.
TEST_F(InspectorViewTests, AQuickPreviewIsRefreshedOnlyForANewModificationTime)
{
    const auto root = folder.path() / "notities";
    KorvaneTests::writeFile(root / "lijst.txt", "een");
    model.setInspector("chat-7", InspectorState{InspectorPanel::files, true});
    model.setShownFile("chat-7", "/lijst.txt");
    Korvane::InspectorView inspector(model, "chat-7", root.string(), l10n, nullptr);
    inspector.show();
    auto* files = qobject_cast<Korvane::WorkspaceFilesPanel*>(inspector.currentPanel());
    ASSERT_NE(files, nullptr);
    auto* stack = qobject_cast<QStackedLayout*>(files->layout());
    ASSERT_NE(stack, nullptr);
    const auto shownText = [&] {
        auto* text = stack->currentWidget()->findChild<QPlainTextEdit*>();
        return text ? text->toPlainText().toStdString() : std::string();
    };
    auto* first = stack->currentWidget();
    EXPECT_EQ(shownText(), "een");
    model.setShownFile("chat-7", "/lijst.txt");
    EXPECT_EQ(stack->currentWidget(), first) << "not saved since: nothing changes";
    KorvaneTests::writeFile(root / "lijst.txt", "twee");
    std::filesystem::last_write_time(root / "lijst.txt",
                                     std::filesystem::last_write_time(root / "lijst.txt") + std::chrono::seconds(5));
    model.setShownFile("chat-7", "/lijst.txt");
    EXPECT_EQ(shownText(), "twee") << "saved anew: the new content";
}

// The browser tab's page area shows the one web view its owner keeps: a new tab takes it over, and a
// tab that goes hands it back alive, so its page survives leaving the tab.
TEST(WebViewHost, ShowsTheSameWebViewAndHandsItBackAlive)
{
    auto web = std::make_unique<QWidget>();
    QPointer<QWidget> alive(web.get());
    auto first = std::make_unique<Korvane::WebViewHost>(web.get());
    first->show();
    EXPECT_EQ(first->webView(), web.get());
    EXPECT_EQ(web->parentWidget(), first.get());
    EXPECT_TRUE(web->isVisible());
    // The inspector is built anew before the old one is gone.
    Korvane::WebViewHost second(web.get());
    second.show();
    EXPECT_EQ(web->parentWidget(), &second) << "the host on screen holds it";
    first.reset();
    ASSERT_TRUE(alive) << "the host that no longer holds it leaves it alone";
    EXPECT_EQ(web->parentWidget(), &second);
    EXPECT_TRUE(web->isVisible());
    {
        Korvane::WebViewHost third(web.get());
        third.show();
        EXPECT_EQ(web->parentWidget(), &third);
    }
    ASSERT_TRUE(alive) << "the owner keeps it";
    EXPECT_EQ(web->parentWidget(), nullptr);
    EXPECT_FALSE(web->isVisible());
}

TEST(SpreadsheetPreview, CellsThatReadAsNumbers)
{
    const std::pair<const char*, bool> cases[] = {
        {"1,5", true}, {"-3", true}, {"2e3", true}, {"+4", true}, {"0.25", true},
        {"1.2.3", false}, {" 7", false}, {"7 ", false}, {"", false}, {"abc", false}, {"1,5 kg", false}, {"+-1", false},
    };
    for (const auto& [cell, number] : cases) EXPECT_EQ(Korvane::SpreadsheetPreview::isNumber(cell), number) << '"' << cell << '"';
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
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "InspectorViewTests.moc"
