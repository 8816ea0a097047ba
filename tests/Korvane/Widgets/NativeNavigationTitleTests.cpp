/*
 * Looks up navigation titles by key in a chosen interface language and checks what a screen and
 * its label show when that language changes. The fixture writes two small catalogues into a
 * temporary folder, and language() stores a language code in the defaults before it builds a
 * TranslationLanguage over them. Each test wraps that object in an L10n and hands it to
 * NativeNavigationTitle, either to read one title or to apply it to live widgets.
 */
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/UserDefaults.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

// Prefers Dutch and ignores both requests, so choosing a language in these tests changes no
// process-wide setting and shows no prompt.
class QuietPlatform final : public LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"nl"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const RestartPromptTexts&) override {}
};

// Dutch and English catalogues; German has none of its own.
class NavigationTitle : public ::testing::Test {
protected:
    // The application comes first because a QWidget cannot be built without one. The English
    // catalogue has no DESKTOP_PROJECTS entry, which the fallback case below relies on.
    NavigationTitle()
    {
        TestSupport::application();
        KorvaneTests::writeFile(folder.path() / "i18n/nl.json",
                                R"({"ADMIN": {"TITLE": "Beheer"}, "DESKTOP_PROJECTS": {"TITLE": "Projecten"}})");
        KorvaneTests::writeFile(folder.path() / "i18n/en.json", R"({"ADMIN": {"TITLE": "Administration"}})");
    }

    std::shared_ptr<TranslationLanguage> language(std::string_view code)
    {
        // Stored before the TranslationLanguage is built over the same defaults. Each call
        // overwrites the code of the call before, so one fixture can go from en to de to nl.
        defaults->set("native.language", DesktopCore::JSONValue(std::string(code)));
        return std::make_shared<TranslationLanguage>(defaults, std::make_shared<QuietPlatform>(),
                                                     std::make_shared<TranslationCatalogs>(folder.path(), "Tessvane"));
    }

    TestSupport::TemporaryFolder folder;
    TestSupport::TemporaryFolder settings;
    // Must stay below `settings`: members are initialised in the order they are declared, and this
    // one needs the folder's path.
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(settings.path() / "defaults.json");
};

TEST_F(NavigationTitle, TheKeyIsReadInTheInterfaceLanguageWithDutchBehindIt)
{
    // English lacks DESKTOP_PROJECTS.TITLE and German has no file, so both give the Dutch text. A
    // key found nowhere comes back as the key itself, not as the "Admin" passed beside it.
    const struct {
        const char* language;
        const char* key;
        const char* title;
    } cases[] = {
        {"en", "ADMIN.TITLE", "Administration"},
        {"en", "DESKTOP_PROJECTS.TITLE", "Projecten"},
        {"de", "ADMIN.TITLE", "Beheer"},
        {"nl", "ADMIN.TITLE", "Beheer"},
        {"nl", "ADMIN.NOT_THERE", "ADMIN.NOT_THERE"},
    };
    for (const auto& one : cases) {
        const L10n l10n(language(one.language));
        EXPECT_EQ((NativeNavigationTitle{one.key, "Admin"}.title(l10n)), one.title) << one.language << " " << one.key;
    }
}

// The screen's window title and the title it shows are both the key's text, and both follow a
// change of language; a screen titled again keeps only its newest title.
TEST_F(NavigationTitle, TheScreenAndItsLabelFollowTheLanguage)
{
    const auto chosen = language("nl");
    L10n l10n(chosen);
    QWidget screen;
    auto* label = new QLabel(&screen);
    (new QVBoxLayout(&screen))->addWidget(label);
    NativeNavigationTitle{"DESKTOP_PROJECTS.TITLE", "Projects"}.apply(screen, label, l10n);
    EXPECT_EQ(screen.windowTitle().toStdString(), "Projecten");
    EXPECT_EQ(label->text().toStdString(), "Projecten");

    NativeNavigationTitle{"ADMIN.TITLE", "Admin"}.apply(screen, label, l10n);
    EXPECT_EQ(screen.windowTitle().toStdString(), "Beheer");
    chosen->choose("en");
    EXPECT_EQ(screen.windowTitle().toStdString(), "Administration") << "the newest title, in the new language";
    EXPECT_EQ(label->text().toStdString(), "Administration");

    // Deleting the label also takes it out of the screen's children, so the screen does not delete
    // it again. The next change of language must then leave the dead label alone.
    delete label;
    chosen->choose("nl");
    EXPECT_EQ(screen.windowTitle().toStdString(), "Beheer") << "a label gone leaves the window title";
}

} // namespace
} // namespace Korvane
