// Switching the interface language while the window is open: the window's own texts and Qt's (its
// pickers and standard buttons) follow at once.

#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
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

// Counts of people and assistants take the language's plural form.
TEST(CountTexts, TakeThePluralFormOfTheCount)
{
    struct Case {
        const char* key;
        const char* language;
        std::int64_t count;
        const char* expected;
    };
    const Case cases[] = {
        {"GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", "nl", 1, "1 leerling"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", "nl", 2, "2 leerlingen"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", "nl", 0, "0 leerlingen"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", "en", 1, "1 pupil"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", "fr", 0, "0 élève"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_TEACHERS", "nl", 1, "1 docent"},
        {"GROUPS_DASHBOARD.LESSON_GROUP_TEACHERS", "de", 3, "3 Lehrkräfte"},
        {"ASSISTANTS.FILTERS.RESULT_COUNT", "nl", 1, "1 assistent"},
        {"ASSISTANTS.FILTERS.RESULT_COUNT", "en", 12, "12 assistants"},
        {"ASSISTANTS.FILTERS.RESULT_COUNT", "ru", 5, "Ассистентов: 5"},
        {"ASSISTANTS.FILTERS.RESULT_COUNT", "ja", 1, "1 件のアシスタント"},
    };
    auto& catalogs = *TranslationCatalogs::shared();
    for (const Case& c : cases)
        EXPECT_EQ(catalogs.translateCount(c.key, c.language, c.count), c.expected) << c.key << " " << c.language << " " << c.count;
}

} // namespace
} // namespace Korvane
