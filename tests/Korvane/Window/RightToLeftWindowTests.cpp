// Persian and Arabic as a person sees them: the window and the sign-in screen mirrored, and a value
// of the other direction set into a sentence kept whole, grabbed offscreen.

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarView.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QTextLayout>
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

// Whether `value`'s characters follow each other left to right where `sentence`, laid out right to
// left by the bidi algorithm, shows it.
bool keepsItsOrder(const QString& sentence, const QString& value, const QFont& font)
{
    QTextLayout layout(sentence, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    auto line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    const auto start = static_cast<int>(sentence.indexOf(value));
    if (start < 0) return false;
    // Inside the value; the cursor at either end belongs to the run beside it too.
    for (int i = start + 2; i < start + static_cast<int>(value.size()); ++i)
        if (line.cursorToX(i) <= line.cursorToX(i - 1)) return false;
    return true;
}

// A file name that starts with digits, set into the sentence, stays one run in its own order.
TEST_P(RightToLeftWindow, AFileNameInASentenceKeepsItsOrder)
{
    language->choose(GetParam());
    const QString file = QStringLiteral("2024-rapport.pdf");
    const auto sentence = QString::fromStdString(l10n->text("DESKTOP_BROWSER.LOAD_ERROR", {{"url", file.toStdString()}}));
    ASSERT_TRUE(sentence.contains(QChar(0x2068) + file + QChar(0x2069))) << sentence.toStdString();

    QLabel label(sentence);
    label.show();
    ASSERT_FALSE(grab(label, std::string("korvane-isolated-") + GetParam() + ".png").isNull());
    EXPECT_TRUE(keepsItsOrder(sentence, file, label.font()));
    // Without the isolation the digits would take the sentence's direction and move apart.
    QString bare = sentence;
    bare.remove(QChar(0x2068)).remove(QChar(0x2069));
    EXPECT_FALSE(keepsItsOrder(bare, file, label.font())) << "the fixture shows the fault the isolation mends";
}

INSTANTIATE_TEST_SUITE_P(Languages, RightToLeftWindow, ::testing::Values("fa", "ar"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace Korvane
