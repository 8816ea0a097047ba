// The project editor's folder row: what a primary and a plain row show, which action each of its
// buttons and menu items runs, and the colour its remove symbol is drawn in.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Projects/FolderRow.h"

#include "support/SignedInWindow.h"
#include "support/WidgetApplication.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

// Expected labels go through the same lookup as the row's, so the tests hold in any interface
// language.
QString text(std::string_view key)
{
    return qt(L10n::shared().text(key));
}

TEST(FolderRowTest, APrimaryRowShowsTheBadgeAndAPlainOneOffersTheStar)
{
    TestSupport::application();
    const std::string folder = "/home/docent/Lessen/Hoofdstuk 1";
    const struct {
        const char* what;
        bool isPrimary;
        // An empty text stands for a separator, matching how the menu is read out below.
        std::vector<QString> menu;
        // The order is that in which the test clicks, star before remove, not an order the row
        // imposes.
        std::vector<std::string> buttonsRun;
        std::vector<std::string> menuRuns;
    } cases[] = {
        {"primary",
         true,
         {text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER"), {}, text("DESKTOP_FOLDERS.REMOVE_FOLDER")},
         {"remove"},
         {"reveal", "remove"}},
        {"not primary",
         false,
         {text("DESKTOP_PROJECTS.DIALOG.PRIMARY_TOOLTIP"),
          text("DESKTOP_FILE_VIEWER.SHOW_IN_FINDER"),
          {},
          text("DESKTOP_FOLDERS.REMOVE_FOLDER")},
         {"makePrimary", "remove"},
         {"makePrimary", "reveal", "remove"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each action writes its name here, so one comparison shows which ran, how often and in
        // what order.
        std::vector<std::string> ran;
        FolderRow row(folder, c.isPrimary,
                      {.makePrimary = [&] { ran.push_back("makePrimary"); },
                       .remove = [&] { ran.push_back("remove"); },
                       .reveal = [&] { ran.push_back("reveal"); }},
                      L10n::shared());
        EXPECT_EQ(row.folder(), folder);
        EXPECT_EQ(row.isPrimary(), c.isPrimary);
        EXPECT_EQ(row.toolTip(), qt(folder)) << "the whole row shows the full path";
        EXPECT_EQ(row.contextMenuPolicy(), Qt::CustomContextMenu);

        auto* badge = row.findChild<QLabel*>(QStringLiteral("projectPrimaryBadge"));
        auto* star = row.findChild<QToolButton*>(QStringLiteral("projectMakePrimary"));
        // Asserted, not just expected: the row's kind must be settled before the optional widgets
        // are used below.
        ASSERT_EQ(badge != nullptr, c.isPrimary);
        ASSERT_EQ(star != nullptr, !c.isPrimary) << "the badge or the star, never both";
        if (badge) {
            EXPECT_EQ(badge->text(), text("DESKTOP_PROJECTS.DIALOG.PRIMARY"));
        }
        if (star) {
            EXPECT_EQ(star->toolTip(), text("DESKTOP_PROJECTS.DIALOG.PRIMARY_TOOLTIP"));
            // The folder's last part is added to the spoken name, because the buttons of several
            // rows would otherwise sound the same.
            EXPECT_EQ(star->accessibleName(),
                      text("DESKTOP_PROJECTS.DIALOG.PRIMARY_TOOLTIP") + QStringLiteral(": Hoofdstuk 1"));
            star->click();
        }
        auto* removal = row.findChild<QToolButton*>(QStringLiteral("projectRemoveFolder"));
        ASSERT_NE(removal, nullptr);
        EXPECT_EQ(removal->toolTip(), text("DESKTOP_FOLDERS.REMOVE_FOLDER"));
        EXPECT_EQ(removal->accessibleName(), text("DESKTOP_FOLDERS.REMOVE_FOLDER") + QStringLiteral(": Hoofdstuk 1"));
        removal->click();
        EXPECT_EQ(ran, c.buttonsRun);

        // Buttons and menu run the same actions, so the clicks must be cleared before the menu is
        // tried.
        ran.clear();
        QMenu menu;
        // The row fills a menu it is handed, so the items can be tested without opening a popup
        // that waits for input.
        row.fillContextMenu(menu);
        std::vector<QString> shown;
        // Separators are kept as empty texts, so their place in the menu is checked along with the
        // labels.
        for (auto* action : menu.actions())
            shown.push_back(action->isSeparator() ? QString() : action->text());
        EXPECT_EQ(shown, c.menu);
        for (auto* action : menu.actions())
            if (!action->isSeparator()) action->trigger();
        EXPECT_EQ(ran, c.menuRuns);
    }
}

// The remove symbol is drawn in the secondary colour, as the folder symbol beside it, not in the
// buttons' text colour; a change of appearance after the row was made draws it again in the new one.
TEST(FolderRowTest, TheRemoveSymbolIsDrawnInTheSecondaryColour)
{
    TestSupport::application();
    const QColor secondary(0, 160, 0);
    const QColor buttonText(200, 0, 200);
    // No actions are given, as nothing is clicked in this test.
    FolderRow row("/home/docent/Lessen/Hoofdstuk 1", false, {}, L10n::shared());
    row.resize(420, 40);
    row.show();
    // The palette is changed only after the row is shown, so a symbol drawn once at construction
    // would still have the old colour.
    auto palette = row.palette();
    // A white background lies far from both test colours, so only the symbol itself can be
    // counted.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, buttonText);
    palette.setColor(QPalette::PlaceholderText, secondary);
    row.setPalette(palette);
    auto* removal = row.findChild<QToolButton*>(QStringLiteral("projectRemoveFolder"));
    ASSERT_NE(removal, nullptr);
    const auto image = TestSupport::grab(row, "project-folder-row.png", std::chrono::milliseconds(50));
    // The picture is of the whole row, so the button's place is converted to the row's
    // coordinates. This keeps the folder symbol, which has the same colour, out of the count.
    const QRect drawn(removal->mapTo(&row, QPoint()), removal->size());
    // A tolerance below 40 per channel allows for small drawing differences. The two colours
    // differ by 200, 160 and 200, so no pixel can count for both, while the palest edge pixels
    // count for neither.
    const auto near = [](const QColor& wanted) {
        return [wanted](const QColor& colour) {
            return std::abs(colour.red() - wanted.red()) < 40 && std::abs(colour.green() - wanted.green()) < 40 &&
                   std::abs(colour.blue() - wanted.blue()) < 40;
        };
    };
    // More than 20 pixels shows that a symbol is really there; without this, an empty button would
    // pass the second check.
    EXPECT_GT(TestSupport::countPixels(image, drawn, near(secondary)), 20) << "the symbol in the secondary colour";
    EXPECT_EQ(TestSupport::countPixels(image, drawn, near(buttonText)), 0) << "none of it in the buttons' text colour";
}

} // namespace
} // namespace Korvane
