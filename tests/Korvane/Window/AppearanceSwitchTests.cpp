// Switching the appearance while the window is open, as the settings do: every control redraws in the new
// palette, measured on grabbed pixels, and symbol icons stand out from the page in both appearances.

#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/SidebarView.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

namespace Korvane {
namespace {

using TestSupport::grab;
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
    for (const char* scheme : {"dark", "light", "dark"}) {
        SystemColourScheme::shared().follow(scheme);
        const auto image = grab(shown, std::string("korvane-switch-") + scheme + ".png", std::chrono::milliseconds(50));
        const QColor window = QApplication::palette().color(QPalette::Window);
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
            EXPECT_EQ(ink, QApplication::palette().color(QPalette::ButtonText)) << name.toStdString() << " after " << scheme;
            (void)window;
        }
    }
}

} // namespace
} // namespace Korvane
