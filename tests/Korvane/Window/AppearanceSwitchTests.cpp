// Switching the appearance while the window is open, as the settings do: every control redraws in the new
// palette, measured on grabbed pixels, and symbol icons stand out from the page in both appearances.

#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Knowledge/KnowledgeContent.h"
#include "Korvane/Tasks/KnowledgeTasksPane.h"
#include "Korvane/Tasks/TasksOverview.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarView.h"

#include "support/SignedInWindow.h"
#include "support/SymbolInk.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

#include <string>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::contrast;
using TestSupport::grab;
using TestSupport::symbolInk;
using TestSupport::textContrast;

QRect boxOf(const QWidget& widget, const QWidget& root) { return {widget.mapTo(&root, QPoint()), widget.size()}; }

class AppearanceSwitch : public TestSupport::SignedInWindowTest {
protected:
    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        SystemColourScheme::shared().follow("light");
    }
    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        SystemColourScheme::shared().follow("light");
    }
};

// "Planmodus", the model's name, the "?" and the profile button, seen after dark and then light again.
TEST_F(AppearanceSwitch, TheComposerAndSidebarControlsFollowEachSwitch)
{
    auto& shown = openWindow();
    TestSupport::settle(std::chrono::milliseconds(50));
    const QStringList names = {QStringLiteral("planButton"), QStringLiteral("modelPicker"), QStringLiteral("helpMenu"),
                               QStringLiteral("profileMenu")};
    // The plan switch's label has a colour of its own, made legible on the composer: it follows each
    // switch when it is the same after both dark ones and another after the light one.
    std::vector<QColor> planInk;
    for (const char* scheme : {"dark", "light", "dark"}) {
        SystemColourScheme::shared().follow(scheme);
        const auto image = grab(shown, std::string("korvane-switch-") + scheme + ".png", std::chrono::milliseconds(50));
        for (const auto& name : names) {
            auto* control = shown.findChild<QWidget*>(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            if (!control->isVisible()) {
                ADD_FAILURE() << name.toStdString() << " is not shown";
                continue;
            }
            const auto box = boxOf(*control, shown);
            EXPECT_GE(textContrast(image, box), 4.5) << name.toStdString() << " after " << scheme;
            const QColor ink = control->palette().color(QPalette::ButtonText);
            if (name == QStringLiteral("planButton")) {
                planInk.push_back(ink);
                continue;
            }
            EXPECT_EQ(ink, QApplication::palette().color(QPalette::ButtonText)) << name.toStdString() << " after " << scheme;
        }
    }
    ASSERT_EQ(planInk.size(), 3U);
    EXPECT_EQ(planInk[0], planInk[2]) << "the plan label after each dark switch";
    EXPECT_NE(planInk[0], planInk[1]) << "the plan label after the light switch";
}

// The tasks view's board icons (the person, the group) and the small calendar beside each deadline, made
// in the light appearance, stand out from the page once it turns dark, and again when it turns light.
TEST_F(AppearanceSwitch, TaskIconsStandOutAfterEachSwitch)
{
    auto& shown = openWindow(TestSupport::WindowOptions{QSize(1100, 860)});
    const auto& entries = shown.workspace().navigationEntries();
    const auto entry = std::ranges::find(entries, std::string("SHARED.NAVIGATION.KENNISBANK"), &NavigationEntry::titleKey);
    ASSERT_NE(entry, entries.end());
    shown.workspace().setDestination(entry->destination);
    // The screen takes its model once it is shown.
    SessionTesting::spinUntil([&] { return shown.knowledgeContent() != nullptr; });
    auto* hub = shown.knowledgeContent();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->model().state().loaded && !hub->model().loading(); }));
    const auto items =
        hub->sidebar()->findItems(QString::fromStdString(l10n->text("KENNISBANK.VIEWS.TAKEN")), Qt::MatchStartsWith);
    ASSERT_EQ(items.size(), 1);
    hub->sidebar()->setCurrentItem(items.value(0));
    ASSERT_NE(hub->tasksPane(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->model().tasks().overview().has_value() && !hub->model().tasks().loading(); }));
    TestSupport::settle(std::chrono::milliseconds(50));
    auto* overview = hub->tasksPane()->overview();

    for (const char* scheme : {"dark", "light"}) {
        SystemColourScheme::shared().follow(scheme);
        grab(shown, std::string("korvane-switch-tasks-") + scheme + ".png", std::chrono::milliseconds(50));
        const QColor page = overview->palette().color(QPalette::Window);
        int icons = 0;
        for (auto* label : overview->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(overview) || label->pixmap().isNull()) continue;
            ++icons;
            EXPECT_GE(contrast(symbolInk(label->pixmap()), page), 3.0)
                << "an icon of " << label->parentWidget()->objectName().toStdString() << " after " << scheme;
        }
        EXPECT_GE(icons, 3) << "the boards' and the tasks' icons were measured";
    }
}

} // namespace
} // namespace Korvane
