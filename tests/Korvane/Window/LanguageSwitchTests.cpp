// Switching the interface language while the window is open: the window's own texts and Qt's (its
// pickers and standard buttons) follow at once.

#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Window/MainWindow.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;

class LanguageSwitch : public TestSupport::SignedInWindowTest {
protected:
    void TearDown() override
    {
        SignedInWindowTest::TearDown();
        language->choose("nl");
    }
};

// What Qt itself shows: a picker's "Look in" and a standard Cancel button.
struct QtTexts {
    QString lookIn;
    QString cancel;
};

QtTexts qtTexts()
{
    QFileDialog picker;
    picker.setOption(QFileDialog::DontUseNativeDialog);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    return {picker.labelText(QFileDialog::LookIn), buttons.button(QDialogButtonBox::Cancel)->text()};
}

TEST_F(LanguageSwitch, TheTopBarAndQtsOwnTextsFollowTheLanguage)
{
    language->choose("nl");
    auto& shown = openWindow();
    auto* search = shown.findChild<QToolButton*>(QStringLiteral("searchButton"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("Zoeken"));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Annuleren")) << "Qt's buttons speak the interface's language";
    EXPECT_EQ(qtTexts().lookIn, QStringLiteral("Zoeken in:"));

    language->choose("en");
    TestSupport::settle();
    grab(shown, "korvane-language-switch-en.png");
    EXPECT_EQ(search->text(), QStringLiteral("Search"));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(qtTexts().lookIn, QStringLiteral("Look in:"));

    language->choose("de");
    EXPECT_EQ(search->text(), QString::fromStdString(l10n->text("DESKTOP_PARITY_POLISH.SEARCH_BUTTON_LABEL")));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Abbrechen"));
}

// A language Qt has no translations for leaves Qt's texts in English rather than in the language before.
TEST(QtTranslations, AreReplacedAtEachChange)
{
    TestSupport::widgetApplication();
    ASSERT_TRUE(installQtTranslations(QLocale(QStringLiteral("nl"))));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Annuleren"));
    EXPECT_FALSE(installQtTranslations(QLocale(QStringLiteral("hi"))));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    EXPECT_FALSE(installQtTranslations(QLocale(QStringLiteral("nl")), QStringLiteral("/nonexistent")))
        << "a missing folder is no failure, only English";
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    installQtTranslations(QLocale(QStringLiteral("en")));
}

} // namespace
} // namespace Korvane
