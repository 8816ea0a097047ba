// The local projects' table page on its own, over a workspace with hand-made projects: what its
// cells show and which of the screen's actions each of the person's choices reaches.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Projects/ProjectsList.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/WidgetApplication.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QLocale>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

DesktopAgent::DesktopProject projectWith(std::string id, std::string name, std::string primaryFolder,
                                         std::int64_t updatedAt = 0)
{
    DesktopAgent::DesktopProject project;
    project.id = std::move(id);
    project.name = std::move(name);
    if (!primaryFolder.empty()) project.folders = {primaryFolder};
    project.primaryFolder = std::move(primaryFolder);
    project.updatedAt = updatedAt;
    return project;
}

class ProjectsTablePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::application();
        // The shared language sets the process's locale when it is first made; a test's own locale comes after.
        (void)L10n::shared();
    }

    // A page over these projects that writes each action it receives into `chosen`.
    std::unique_ptr<ProjectsList> pageOver(std::vector<DesktopAgent::DesktopProject> projects)
    {
        stored = std::move(projects);
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.loadProjects = [this] { return stored; };
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
        ProjectsList::Actions actions;
        actions.open = [this](const DesktopAgent::DesktopProject& project) { chosen.push_back("open " + project.id); };
        actions.edit = [this](const DesktopAgent::DesktopProject& project) { chosen.push_back("edit " + project.id); };
        actions.remove = [this](const DesktopAgent::DesktopProject& project) {
            chosen.push_back("delete " + project.id);
        };
        actions.create = [this] { chosen.push_back("create"); };
        return std::make_unique<ProjectsList>(workspace.get(), selection, std::move(actions), nullptr, L10n::shared());
    }

    std::vector<DesktopAgent::DesktopProject> stored;
    std::unique_ptr<WorkspaceModel> workspace;
    std::optional<std::string> selection;
    std::vector<std::string> chosen;
};

// The short name of the primary folder beside the folder symbol, also when there is no name to show,
// and the whole stored value as its tooltip.
TEST_F(ProjectsTablePage, ThePrimaryFolderCellShowsItsShortNameWithTheSymbolAndTheStoredValueAsTooltip)
{
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"C:\\Work\\Reports\\", "Reports"},
        {"/Users/an/Projects/", "Projects"},
        {"/", "/"},
        {"", ""},
    };
    std::vector<DesktopAgent::DesktopProject> projects;
    for (const auto& test : cases)
        projects.push_back(projectWith(std::string("p") + test.shown, test.shown, test.stored));
    const auto page = pageOver(projects);
    auto* table = page->table();
    ASSERT_EQ(table->rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto id = table->item(row, 0)->data(Qt::UserRole).toString().toStdString();
        const auto& test =
            *std::ranges::find_if(cases, [&](const auto& entry) { return id == std::string("p") + entry.shown; });
        SCOPED_TRACE(test.stored);
        const auto* cell = table->item(row, 1);
        EXPECT_EQ(cell->text().toStdString(), test.shown);
        EXPECT_FALSE(cell->icon().isNull()) << "the folder symbol stands in every row";
        EXPECT_EQ(cell->toolTip().toStdString(), test.stored);
    }
}

// The day, the short month, the year in two digits, the hour and the minutes, in the order the
// locale writes them.
TEST_F(ProjectsTablePage, TheLastUpdatedCellFollowsTheLocalesOrder)
{
    const auto restore = qScopeGuard([previous = QLocale()] { QLocale::setDefault(previous); });
    // 14 November 2023 at noon UTC: the same day in nearly every time zone.
    constexpr std::int64_t noon = 1699963200000;
    const auto local = QDateTime::fromMSecsSinceEpoch(noon);
    const auto day = QString::number(local.date().day());
    const auto minutes = local.toString(QStringLiteral("mm"));
    const struct {
        const char* locale;
        QString start;
    } cases[] = {
        {"en_US", QStringLiteral("Nov ")},
        {"nl_NL", day + QStringLiteral(" nov")},
        {"en_GB", day + QStringLiteral(" Nov")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(test.locale)));
        const auto page = pageOver({projectWith("p1", "Examens", "/home/u/examens", noon)});
        const auto shown = page->table()->item(0, 4)->text();
        EXPECT_TRUE(shown.startsWith(test.start)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("23"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("2023"))) << "the year in two digits: " << shown.toStdString();
        EXPECT_TRUE(shown.contains(QLatin1Char(':') + minutes)) << "the minutes: " << shown.toStdString();
    }
}

// Each way of choosing reaches the screen through its action, for the project the person chose; the
// row the person clicks becomes the screen's selection.
TEST_F(ProjectsTablePage, EveryChoiceReachesTheScreenThroughItsAction)
{
    const auto page =
        pageOver({projectWith("a", "Archief", "/home/u/archief"), projectWith("b", "Begroting", "/home/u/begroting")});
    page->resize(900, 400);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    auto* table = page->table();
    const auto rowCentre = [&](int row) { return table->visualItemRect(table->item(row, 0)).center(); };

    EXPECT_FALSE(page->editButton()->isEnabled()) << "nothing selected yet";
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(selection, std::optional<std::string>("b"));

    const struct {
        const char* how;
        std::function<void()> choose;
        const char* reached;
    } cases[] = {
        {"double-click", [&] { QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, rowCentre(1)); }, "open b"},
        {"edit button", [&] { page->editButton()->click(); }, "edit b"},
        {"delete button", [&] { page->deleteButton()->click(); }, "delete b"},
        {"Delete key",
         [&] {
             table->setFocus();
             QTest::keyClick(table, Qt::Key_Delete);
         },
         "delete b"},
        {"new button", [&] { page->newButton()->click(); }, "create"},
        {"Ctrl+Alt+N", [&] { QTest::keyClick(table, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier); }, "create"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.how);
        chosen.clear();
        test.choose();
        EXPECT_EQ(chosen, std::vector<std::string>{test.reached});
    }

    // A selection the screen sets is shown once the page lays its rows out again.
    selection = "a";
    page->refresh();
    const auto rows = table->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.front().row(), 0);
    // A selection that matches no project leaves the choices that need one without effect.
    selection = "weg";
    page->refresh();
    chosen.clear();
    page->editButton()->click();
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(page->deleteButton()->isEnabled());
}

} // namespace
} // namespace Korvane
