// Persian and Arabic as a person sees them: the window and the sign-in screen mirrored, and a value
// of the other direction set into a sentence as it is, grabbed offscreen.

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarView.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;

class RightToLeftWindow : public TestSupport::MirroredWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        login.reset();
        MirroredWindowTest::TearDown();
    }

    std::unique_ptr<LoginView> login;
};

TEST_P(RightToLeftWindow, EveryScreenIsMirrored)
{
    language->choose(GetParam());
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);

    auto& shown = openWindow();
    grab(shown, std::string("korvane-window-") + GetParam() + ".png");
    EXPECT_GT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x())
        << "the sidebar leads on the right";

    login = std::make_unique<LoginView>(*session, *l10n, defaults.defaults(), NativeBrand::school);
    login->resize(1100, 760);
    login->show();
    grab(*login, std::string("korvane-sign-in-") + GetParam() + ".png");
    auto* languages = login->findChild<QWidget*>(QStringLiteral("languageMenu"));
    ASSERT_NE(languages, nullptr);
    EXPECT_LT(languages->mapTo(login.get(), QPoint()).x() + languages->width() / 2, login->width() / 2)
        << "the language menu moves to the left";
}

// A file name that starts with digits stands in the sentence as it is, without marks around it.
TEST_P(RightToLeftWindow, AFileNameIsSetIntoTheSentenceAsItIs)
{
    language->choose(GetParam());
    const QString file = QStringLiteral("2024-rapport.pdf");
    const auto sentence = QString::fromStdString(l10n->text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", file.toStdString()}}));
    EXPECT_TRUE(sentence.contains(file)) << sentence.toStdString();
    EXPECT_FALSE(sentence.contains(QChar(0x2068)) || sentence.contains(QChar(0x2069))) << sentence.toStdString();

    QLabel label(sentence);
    label.show();
    EXPECT_FALSE(grab(label, std::string("korvane-sentence-") + GetParam() + ".png").isNull());
}

INSTANTIATE_TEST_SUITE_P(Languages, RightToLeftWindow, ::testing::Values("fa", "ar"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace Korvane
