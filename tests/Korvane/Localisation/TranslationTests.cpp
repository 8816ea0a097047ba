/*
 * Exercises the translation layer on small catalogues written to a temporary folder, then checks
 * the shipped ones for completeness. A lookup tries the asked language, then Dutch, then English,
 * and ends at the key itself. The fixture joins a settings file, a catalogue reader and a platform
 * that records calls; tests of the current language set the stored choice or the system's
 * preference first and then build a TranslationLanguage, which settles its language and applies it
 * at construction. A choice is followed from there to the settings file, the platform calls, the
 * signals and the restart prompt.
 */
#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/InterfaceLocale.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationFaults.h"
#include "Korvane/Localisation/TranslationLanguage.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fstream>
#include <set>
#include <sstream>

using Korvane::L10n;
using Korvane::RestartPromptTexts;
using Korvane::TranslationCatalogs;
using Korvane::TranslationFault;
using Korvane::TranslationFaults;
using Korvane::TranslationLanguage;
using Korvane::TranslationParameters;

namespace {

// Keeps each call it receives in order, so a test can count the calls as well as read their
// arguments. Asking for a restart only stores the texts; nothing restarts.
class RecordingPlatform final : public Korvane::LanguagePlatform {
public:
    // Has a say only while no choice is stored. The default then gives "en"; a test that wants
    // another language sets this before makeLanguage.
    std::vector<std::string> preferred{"en-GB"};
    // Holds the code in the platform's form, "zh-Hans" for "zh", and whether the layout runs from
    // right to left. Construction adds the first entry, so one choice after it makes two.
    std::vector<std::pair<std::string, bool>> applied;
    std::vector<RestartPromptTexts> prompts;

    std::vector<std::string> preferredLanguages() const override { return preferred; }
    void apply(std::string_view code, bool rightToLeft) override { applied.emplace_back(code, rightToLeft); }
    void promptRestart(const RestartPromptTexts& texts) override { prompts.push_back(texts); }
};

// Catalogues with each fallback path in a known place.
class CatalogFolder {
public:
    CatalogFolder()
    {
        // Dutch is the first fallback and so holds most of the cases. "CHAT.ERROR" is a single
        // member with a dot in its name, not a CHAT section. HALF has a space on one side of its
        // placeholder only, FILES is an object of plural forms, and COUNTED is a plain text that
        // happens to name a count.
        KorvaneTests::writeFile(folder.path() / "i18n/nl.json", R"({
            "GREETING": {"HELLO": "Hallo", "TITLE": "Welkom bij {{appTitle}}", "SPACED": "Welkom bij {{ appTitle }}",
                         "HALF": "Welkom bij {{ appTitle}}", "NAME": "Hoi {{name}}, {{name}}!",
                         "UNKNOWN": "Hoi {{wie}}", "TWO": "{{a}} en {{b}}", "SAVED": "{{file}} opgeslagen"},
            "ONLY_NL": {"TEXT": "Alleen Nederlands"},
            "CHAT.ERROR": "plat lid met een punt",
            "NUMBER": {"VALUE": 3},
            "FILES": {"one": "{{count}} bestand", "other": "{{count}} bestanden"},
            "COUNTED": "{{count}} stuks van {{appTitle}}",
            "NATIVE": {"LANGUAGE": {"RESTART_TITLE": "Herstarten?", "RESTART_TEXT": "Tekst",
                                    "RESTART_NOW": "Nu", "LATER": "Later"}}
        })");
        // ONLY_EN.TEXT is in no other catalogue, which makes it the key that reaches the last
        // fallback and the one reported as missing in Dutch.
        KorvaneTests::writeFile(folder.path() / "i18n/en.json", R"({
            "GREETING": {"HELLO": "Hello"},
            "ONLY_EN": {"TEXT": "Only English"},
            "FILES": {"one": "{{count}} file", "other": "{{count}} files"},
            "NATIVE": {"LANGUAGE": {"RESTART_TITLE": "Restart?"}}
        })");
        KorvaneTests::writeFile(folder.path() / "i18n/de.json", R"({"GREETING": {"HELLO": "Hallo auf Deutsch"}})");
        // Arabic has "two" and "other" but no "few", so a count of 3 has to take "other" within
        // the language. Of the restart texts it has the title alone, which leaves the rest to
        // Dutch.
        KorvaneTests::writeFile(folder.path() / "i18n/ar.json",
                                R"({"NATIVE": {"LANGUAGE": {"RESTART_TITLE": "إعادة التشغيل؟"}}, "FILES": {"two": "ملفان", "other": "{{count}} ملف"},
                                    "GREETING": {"SAVED": "تم حفظ {{file}}"}})");
        KorvaneTests::writeFile(folder.path() / "i18n/fr.json", "{not json");
    }

    TestSupport::TemporaryFolder folder;
};

// Members are initialised in the order they are declared, and that order matters: catalogs takes
// its path from catalogFolder and defaults from settingsFolder, so each folder must stand above
// its user. Destruction runs the other way, so a folder goes after the member that uses it.
class TranslationTest : public ::testing::Test {
protected:
    TranslationTest() { KorvaneTests::coreApplication(); }

    // Called by the tests and not by the constructor, so that they can set the stored choice and
    // the preferred languages first. Each call makes a new object over the same settings and
    // platform, much like another launch.
    std::shared_ptr<TranslationLanguage> makeLanguage()
    {
        return std::make_shared<TranslationLanguage>(defaults, platform, catalogs);
    }

    CatalogFolder catalogFolder;
    // The second argument fills {{appTitle}} in any text, unless the caller passes a parameter of
    // that name.
    std::shared_ptr<TranslationCatalogs> catalogs =
        std::make_shared<TranslationCatalogs>(catalogFolder.folder.path(), "Tessvane");
    TestSupport::TemporaryFolder settingsFolder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(settingsFolder.path() / "defaults.json");
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
};

} // namespace

// A stored code counts only when it equals a supported one exactly. Any other stored code gives
// Dutch without a look at the system: "en-GB" stored and "de" preferred yields "nl", not "de".
// With nothing stored, the first preference is cut to its base language and mapped, so "nb-NO"
// becomes "no" and "zh-Hant-TW" becomes "zh".
TEST(TranslationLanguageTests, ResolvesStoredChoiceThenSystemLanguageThenDutch)
{
    struct Case {
        std::optional<std::string> stored;
        std::vector<std::string> preferred;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, {"en-GB", "nl"}, "en"},
        {std::nullopt, {"pt-BR"}, "pt"},
        {std::nullopt, {"nb-NO"}, "no"},
        {std::nullopt, {"nn"}, "no"},
        {std::nullopt, {"zh-Hant-TW"}, "zh"},
        {std::nullopt, {"ko-KR", "en"}, "nl"}, // only the first preference counts
        {std::nullopt, {"C"}, "nl"},
        {std::nullopt, {}, "nl"},
        {"de", {"en-GB"}, "de"},
        {"nb", {"en-GB"}, "nl"}, // a stored choice is taken as it is: not mapped
        {"EN", {"en-GB"}, "nl"}, // nor lower-cased
        {"en-GB", {"de"}, "nl"}, // nor shortened
        {"", {"de"}, "nl"},
    };
    for (const auto& testCase : cases) {
        // front() may not be called on an empty list, hence the check before it.
        SCOPED_TRACE(testCase.stored.value_or("(none)") + " / " +
                     (testCase.preferred.empty() ? std::string("(none)") : testCase.preferred.front()));
        EXPECT_EQ(TranslationLanguage::resolve(testCase.stored, testCase.preferred), testCase.expected);
    }
}

TEST(TranslationLanguageTests, PlatformFormsAndDirection)
{
    // Norwegian and Chinese go by one code in the catalogues and another on the platform; a code
    // such as "de" passes unchanged.
    EXPECT_EQ(TranslationLanguage::platformForm("no"), "nb");
    EXPECT_EQ(TranslationLanguage::platformForm("zh"), "zh-Hans");
    EXPECT_EQ(TranslationLanguage::platformForm("de"), "de");
    // Adding or dropping a language fails here. A new one written from right to left must also be
    // named in the check below.
    EXPECT_EQ(TranslationLanguage::supported.size(), 20u);
    for (const auto& language : TranslationLanguage::supported) {
        EXPECT_EQ(TranslationLanguage::isRightToLeft(language.code), language.code == "ar" || language.code == "fa")
            << language.code;
    }
}

// The key is split at its dots, empty parts are dropped and the rest is walked through nested
// objects, which must end at a string. "GREETING..HELLO." therefore walks GREETING and then HELLO,
// while "..." has no part left to walk and comes back as it was.
TEST_F(TranslationTest, TranslatesWithFallbacks)
{
    struct Case {
        const char* key;
        const char* code;
        const char* expected;
    };
    const Case cases[] = {
        {"GREETING.HELLO", "de", "Hallo auf Deutsch"},
        {"GREETING.HELLO", "en", "Hello"},
        {"ONLY_NL.TEXT", "de", "Alleen Nederlands"},
        {"ONLY_EN.TEXT", "de", "Only English"}, // a key only in English shows English
        {"ONLY_EN.TEXT", "nl", "Only English"},
        {"ONLY_EN.TEXT", "fr", "Only English"}, // a faulty catalogue reads as empty
        {"ONLY_EN.TEXT", "xx", "Only English"}, // so does a missing one
        {"NOWHERE.KEY", "de", "NOWHERE.KEY"},   // a key found nowhere is shown as itself
        {"GREETING", "nl", "GREETING"},         // a section is not a text
        {"NUMBER.VALUE", "nl", "NUMBER.VALUE"}, // nor is a number
        {"CHAT.ERROR", "nl", "CHAT.ERROR"},     // keys name nested members only
        {"GREETING..HELLO.", "nl", "Hallo"},    // empty parts are dropped
        {"", "nl", ""},
        {"...", "nl", "..."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.key) + " in " + testCase.code);
        EXPECT_EQ(catalogs->translate(testCase.key, testCase.code), testCase.expected);
    }
}

// The form follows the rules of the language that supplies the text, not of the one asked for.
// Japanese puts 1 in "other", but "FILES" in "ja" falls back to Dutch, where 1 is "one": hence "1
// bestand" and not "1 bestanden".
TEST_F(TranslationTest, CountsTakeTheLanguagesPluralForm)
{
    const struct {
        const char* key;
        const char* code;
        std::int64_t count;
        const char* expected;
    } cases[] = {
        {"FILES", "nl", 1, "1 bestand"},
        {"FILES", "nl", 0, "0 bestanden"},
        {"FILES", "nl", 2, "2 bestanden"},
        {"FILES", "en", 1, "1 file"},
        {"FILES", "en", 7, "7 files"},
        {"FILES", "ar", 2, "ملفان"},     // Arabic's dual
        {"FILES", "ar", 3, "3 ملف"},     // a category without its own form takes "other"
        {"FILES", "de", 1, "1 bestand"}, // no German forms: Dutch, by Dutch rules
        {"FILES", "ja", 1, "1 bestand"},
        {"COUNTED", "nl", 4, "4 stuks van Tessvane"}, // a plain text takes the count as a placeholder
        {"NOWHERE", "nl", 4, "NOWHERE"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(catalogs->translateCount(test.key, test.code, test.count), test.expected) << test.key << " " << test.code << " " << test.count;

    // The categories by themselves, without a catalogue. In Russian 21 goes with 1, 2 is "few" and
    // 5 is "many"; in Polish 12 is "many" although 2 is "few", so the last digit alone does not
    // decide.
    const struct {
        const char* code;
        std::int64_t count;
        const char* category;
    } categories[] = {{"en", 1, "one"}, {"en", 2, "other"}, {"ru", 2, "few"}, {"ru", 5, "many"}, {"ru", 21, "one"},
                      {"pl", 12, "many"}, {"ar", 0, "zero"}, {"ja", 1, "other"}, {"", 1, "other"}};
    for (const auto& test : categories)
        EXPECT_EQ(TranslationCatalogs::pluralCategory(test.code, test.count), test.category) << test.code << " " << test.count;
}

// A text callback passes only a key and its parameters; a counted text still takes the count's form.
TEST_F(TranslationTest, ACountParameterPicksThePluralForm)
{
    // The count parameter serves twice: read as a number it picks the form, and as text it fills
    // the placeholder unchanged. "-1" thus picks "one", its sign being ignored for the form, and
    // still shows its minus.
    const struct {
        const char* code;
        const char* count;
        const char* expected;
    } cases[] = {
        {"nl", "1", "1 bestand"},
        {"nl", "2", "2 bestanden"},
        {"en", "1", "1 file"},
        {"ar", "2", "ملفان"},
        {"nl", "1.250", "1.250 bestanden"}, // a formatted count: its group separators are no decimals
        {"nl", "—", "— bestanden"},         // no number: the "other" form, never the key
        {"nl", "-1", "-1 bestand"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(catalogs->translate("FILES", test.code, {{"count", test.count}}), test.expected) << test.code << " " << test.count;
    EXPECT_EQ(catalogs->translate("FILES", "nl"), "{{count}} bestanden") << "without a count: the other form, unfilled";
    EXPECT_EQ(catalogs->translate("GREETING.HELLO", "nl", {{"count", "1"}}), "Hallo") << "a plain text is unchanged";
}

// A counted text asked for without its count, and a key Dutch lacks, are kept for the test that
// caused them, each once; a lookup that gives the person the right text leaves nothing.
TEST_F(TranslationTest, LookupsThatShowAWrongTextAreRecorded)
{
    (void)TranslationFaults::take();
    // These three find a proper text: a count as parameter, a count as argument, and a key German
    // has itself. Faults are kept outside the catalogs object, so the test empties them before it
    // starts; what earlier lookups left would otherwise be counted here.
    catalogs->translate("FILES", "nl", {{"count", "2"}});
    catalogs->translateCount("FILES", "en", 1);
    catalogs->translate("GREETING.HELLO", "de");
    EXPECT_TRUE(TranslationFaults::take().empty());

    // FILES lacks its count twice, in two languages and once with another parameter, yet is
    // expected once: a fault is known by its kind and key. The English lookup succeeds and is
    // still recorded, because Dutch lacks the key.
    catalogs->translate("FILES", "nl");
    catalogs->translate("FILES", "de", {{"name", "x"}});
    catalogs->translate("ONLY_EN.TEXT", "en");
    const std::vector<TranslationFault> expected{{TranslationFault::Kind::countMissing, "FILES"},
                                                 {TranslationFault::Kind::missingInDutch, "ONLY_EN.TEXT"}};
    EXPECT_EQ(TranslationFaults::take(), expected);
    EXPECT_TRUE(TranslationFaults::take().empty()) << "handed out once";
}

// A placeholder is recognised with no spaces inside its braces or with one on either side. Other
// forms stay in the text as they are, and so does a name for which there is no value.
TEST_F(TranslationTest, FillsPlaceholdersInOnePass)
{
    struct Case {
        const char* key;
        TranslationParameters parameters;
        const char* expected;
    };
    // The last row tells one pass from two: replacing {{a}} and then searching the result for
    // {{b}} would give "B en B".
    const Case cases[] = {
        {"GREETING.TITLE", {}, "Welkom bij Tessvane"},
        {"GREETING.TITLE", {{"appTitle", "Velmora Beta"}}, "Welkom bij Velmora Beta"},
        {"GREETING.SPACED", {}, "Welkom bij Tessvane"},
        {"GREETING.HALF", {}, "Welkom bij {{ appTitle}}"},
        {"GREETING.NAME", {{"name", "Ada"}}, "Hoi Ada, Ada!"},
        {"GREETING.UNKNOWN", {{"name", "Ada"}}, "Hoi {{wie}}"},
        // An inserted value is never expanded again, whatever it holds.
        {"GREETING.NAME", {{"name", "{{appTitle}}"}}, "Hoi {{appTitle}}, {{appTitle}}!"},
        {"GREETING.TWO", {{"a", "{{b}}"}, {"b", "B"}}, "{{b}} en B"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        EXPECT_EQ(catalogs->translate(testCase.key, "nl", testCase.parameters), testCase.expected);
    }
    // The innermost pair is the placeholder: of "{{{{x}}}}" only {{x}} is replaced and the outer
    // braces remain. The "{{x" at the end is never closed and is kept.
    EXPECT_EQ(TranslationCatalogs::fillPlaceholders("{{{{x}}}} {{x", {{"x", "1"}}), "{{1}} {{x");
}

// Content shown on its own in a mirrored layout: a right-to-left paragraph around the isolated content;
// unchanged in a left-to-right layout and when empty.
TEST(MirroredContent, IsIsolatedInARightToLeftParagraphOnlyInMirroredLayouts)
{
    struct Case {
        const char* content;
        bool rightToLeft;
        const char* expected;
    };
    // U+200F makes the paragraph run from right to left, U+2068 opens an isolate that takes its
    // direction from its own first strong letter, and U+2069 closes it. The full stop of "Toets
    // nakijken." thus stays at the end of the Dutch words. The malformed literal is written in two
    // pieces because a hex escape would otherwise take in the a, b and c after it.
    const Case cases[] = {
        {"Mijn taken", true, "\u200F\u2068Mijn taken\u2069"},
        {"Toets nakijken.", true, "\u200F\u2068Toets nakijken.\u2069"},
        {"مهامي", true, "\u200F\u2068مهامي\u2069"},
        {"", true, ""},
        {"Mijn taken", false, "Mijn taken"},
        {"\xff\xfe" "abc", true, "\u200F\u2068\xff\xfe" "abc\u2069"},
    };
    for (const auto& c : cases) EXPECT_EQ(Korvane::mirroredContent(c.content, c.rightToLeft), c.expected) << c.content << " " << c.rightToLeft;
}

// A value goes into a sentence as it is, whatever the writing directions of the two: no marks or
// isolates are added around it, in right-to-left languages neither.
TEST_F(TranslationTest, InsertedValuesStandAsTheyAreInEveryDirection)
{
    struct Case {
        const char* code;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"ar", "rapport-v2.pdf", "تم حفظ rapport-v2.pdf"},
        {"ar", "42", "تم حفظ 42"},
        {"fa", "main.cpp", "main.cpp opgeslagen"}, // the Dutch fallback in a right-to-left language
        {"ar", "", "تم حفظ "},
        {"nl", "rapport-v2.pdf", "rapport-v2.pdf opgeslagen"},
        {"nl", "تقرير.pdf", "تقرير.pdf opgeslagen"},
        {"en", "דוח.txt", "דוח.txt opgeslagen"},
        {"nl",
         "\xff\xfe"
         "abc",
         "\xff\xfe"
         "abc opgeslagen"}, // malformed UTF-8 is passed on, never read past
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.code) + " " + testCase.value);
        EXPECT_EQ(catalogs->translate("GREETING.SAVED", testCase.code, {{"file", testCase.value}}), testCase.expected);
        // The text has neither plural forms nor a {{count}}, so the count of 2 must leave no trace
        // and both ways in give the same sentence.
        EXPECT_EQ(catalogs->translateCount("GREETING.SAVED", testCase.code, 2, {{"file", testCase.value}}),
                  testCase.expected);
    }
    // The product name is a value like any other.
    EXPECT_EQ(catalogs->translate("GREETING.TITLE", "ar"), "Welkom bij Tessvane");
}

TEST_F(TranslationTest, CatalogueIsReadOnceAndNeverOutsideItsFolder)
{
    EXPECT_EQ(catalogs->translate("GREETING.HELLO", "de"), "Hallo auf Deutsch");
    // The file changes between two equal lookups. The second must still give the old text, which
    // shows that the parsed catalogue is kept and the disk not read again.
    KorvaneTests::writeFile(catalogFolder.folder.path() / "i18n/de.json", R"({"GREETING": {"HELLO": "geändert"}})");
    EXPECT_EQ(catalogs->translate("GREETING.HELLO", "de"), "Hallo auf Deutsch");

    // This file lies one level above i18n, just where "../secret" would lead from there. The
    // result has to be an empty object and not a null, since objectValue() is dereferenced
    // directly.
    KorvaneTests::writeFile(catalogFolder.folder.path() / "secret.json", R"({"GREETING": {"HELLO": "buiten de map"}})");
    EXPECT_TRUE(catalogs->catalog("../secret")->objectValue()->empty());
}

// hasText is narrower than text: it says no to ONLY_EN.TEXT although text still shows the English.
// A false answer therefore does not mean that the bare key would appear.
TEST_F(TranslationTest, HasTextConsultsCurrentLanguageAndDutchOnly)
{
    defaults->set("native.language", DesktopCore::JSONValue("de"));
    L10n l10n(makeLanguage());
    EXPECT_TRUE(l10n.hasText("GREETING.HELLO"));
    EXPECT_TRUE(l10n.hasText("ONLY_NL.TEXT"));
    EXPECT_FALSE(l10n.hasText("ONLY_EN.TEXT"));
    EXPECT_EQ(l10n.text("ONLY_EN.TEXT"), "Only English");
    EXPECT_EQ(l10n.text("GREETING.TITLE"), "Welkom bij Tessvane");
}

// Texts every device words alike read the stored code, Dutch without a usable one, while the
// interface follows the system's English.
TEST_F(TranslationTest, StoredLanguageTextsFollowTheStoredCodeNotTheInterface)
{
    const struct {
        std::optional<std::string> stored;
        const char* hello;
    } cases[] = {
        {std::nullopt, "Hallo"},
        {std::string("de"), "Hallo auf Deutsch"},
        {std::string("en"), "Hello"},
        {std::string("xx"), "Hallo"},
    };
    for (const auto& c : cases) {
        // The cases share one settings file, so each writes or removes the choice before the
        // language is made; otherwise the choice of the case before would still hold.
        const auto written = c.stored ? defaults->set("native.language", DesktopCore::JSONValue(*c.stored))
                                      : defaults->remove("native.language");
        ASSERT_TRUE(written);
        const auto language = makeLanguage();
        const L10n l10n(language);
        const std::string label = c.stored.value_or("none");
        if (!c.stored) {
            EXPECT_EQ(l10n.text("GREETING.HELLO"), "Hello") << "the interface follows the system";
        }
        EXPECT_EQ(l10n.storedLanguageText("GREETING.HELLO"), c.hello) << label;
    }
}

// Nothing is chosen here: construction alone must reach the platform once, and with the platform's
// form of the resolved code.
TEST_F(TranslationTest, LaunchAppliesTheCurrentLanguage)
{
    platform->preferred = {"zh-Hant-TW"};
    const auto language = makeLanguage();
    EXPECT_EQ(language->value(), "zh");
    ASSERT_EQ(platform->applied.size(), 1u);
    EXPECT_EQ(platform->applied[0], std::make_pair(std::string("zh-Hans"), false));
}

// Only a change of writing direction asks for a restart; every choice takes effect at once.
TEST_F(TranslationTest, RestartOfferedOnlyWhenDirectionChanges)
{
    struct Case {
        const char* from;
        const char* to;
        bool prompt;
    };
    const Case cases[] = {
        {"en", "de", false}, {"en", "ar", true},  {"ar", "fa", false},
        {"fa", "en", true},  {"ar", "ar", false}, {"nl", "no", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.from) + " → " + testCase.to);
        defaults->set("native.language", DesktopCore::JSONValue(testCase.from));
        // The platform outlives each round, so its records are cleared, and before makeLanguage,
        // since the call made at construction is part of the counts below.
        platform->prompts.clear();
        platform->applied.clear();
        const auto language = makeLanguage();
        L10n l10n(language);
        // The spy sits on L10n and not on the language, so it also proves that the change is
        // passed on. It starts after construction and sees the choice only. Choosing "ar" while in
        // "ar" still signals once.
        QSignalSpy changed(&l10n, &L10n::changed);

        language->choose(testCase.to);

        EXPECT_EQ(language->value(), testCase.to);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(defaults->string("native.language"), testCase.to);
        // Entry 0 is from construction and entry 1 from the choice. The test stops here on a wrong
        // count, because the next lines index the list.
        ASSERT_EQ(platform->applied.size(), 2u);
        EXPECT_EQ(platform->applied[1].first, TranslationLanguage::platformForm(testCase.to));
        EXPECT_EQ(platform->applied[1].second, TranslationLanguage::isRightToLeft(testCase.to));
        EXPECT_EQ(platform->prompts.size(), testCase.prompt ? 1u : 0u);
    }
}

// Counts and months follow the chosen interface language, not the locale the process was started with.
TEST_F(TranslationTest, CountsAreWrittenInTheInterfaceLanguagesDigits)
{
    // The default locale belongs to the whole process. It is put back at the end, or later tests
    // would format in US English; the checks between use EXPECT, which does not return early and
    // skip that line.
    const QLocale started = QLocale();
    // Under this default "1.234" and "maart" can only come from the interface language. The "en"
    // row alone could not tell the two apart.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        const char* language;
        const char* count;
        const char* month;
    } cases[] = {
        {"nl", "1.234 / 5.678", "maart"},
        {"en", "1,234 / 5,678", "March"},
        {"de", "1.234 / 5.678", "März"},
    };
    for (const auto& c : cases) {
        const auto language = makeLanguage();
        language->choose(c.language);
        const L10n l10n(language);
        EXPECT_EQ(progressCountText(l10n, 1234, 5678).toStdString(), c.count) << c.language;
        EXPECT_EQ(interfaceLocale(l10n).standaloneMonthName(3).toStdString(), c.month) << c.language;
    }
    QLocale::setDefault(started);
}

// The prompt is worded after the switch. English has a title of its own, so a prompt still made in
// the old language would read "Restart?".
TEST_F(TranslationTest, RestartPromptSpeaksTheNewLanguage)
{
    defaults->set("native.language", DesktopCore::JSONValue("en"));
    const auto language = makeLanguage();
    language->choose("ar");
    ASSERT_EQ(platform->prompts.size(), 1u);
    EXPECT_EQ(platform->prompts[0].title, "إعادة التشغيل؟");
    EXPECT_EQ(platform->prompts[0].text, "Tekst"); // Arabic lacks it: Dutch
    EXPECT_EQ(platform->prompts[0].restartNow, "Nu");
}

// Choosing is as strict as reading a stored code: "nb" is refused, though a system preference for
// "nb-NO" is mapped to "no". The refusal is silent, with no signal, no write and no prompt.
TEST_F(TranslationTest, UnsupportedChoiceChangesAndWritesNothing)
{
    defaults->set("native.language", DesktopCore::JSONValue("en"));
    const auto language = makeLanguage();
    QSignalSpy changed(language.get(), &TranslationLanguage::valueChanged);
    for (const char* code : {"xx", "EN", "nb", ""}) {
        language->choose(code);
        EXPECT_EQ(language->value(), "en");
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(defaults->string("native.language"), "en");
    // The one entry is the call made at construction.
    EXPECT_EQ(platform->applied.size(), 1u);
    EXPECT_TRUE(platform->prompts.empty());
}

// The shipped catalogues: every language's file reads, Dutch and English are complete for the
// keys the application uses, and no other language has a key Dutch lacks (it would never be a fallback).
TEST(ShippedCatalogueTests, DutchAndEnglishCompleteOthersWithinDutch)
{
    const auto resources = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(resources) << resources.error().message();
    const auto folder = *resources / "i18n";
    // Flattens a catalogue into the dotted paths of its values: {"FILES": {"one": "..."}} gives
    // "FILES.one", so each plural form counts as a key. The file is parsed here and not through
    // TranslationCatalogs, which reads a faulty file as empty and would hide the fault.
    const auto keysOf = [&](std::string_view code) {
        // The stream is not checked: a file that cannot be opened leaves the text empty, and the
        // check after parsing then fails for that language.
        std::ifstream stream(folder / (std::string(code) + ".json"));
        std::ostringstream text;
        text << stream.rdbuf();
        auto parsed = DesktopCore::JSONValue::parse(text.str());
        EXPECT_TRUE(parsed && parsed->objectValue()) << code;
        std::set<std::string> keys;
        // A lambda cannot call itself by name, so it is handed itself as self. The return type is
        // written out because it cannot be deduced while the body is still calling itself.
        const auto walk = [&](auto&& self, const DesktopCore::JSONValue& value, const std::string& prefix) -> void {
            if (const auto* object = value.objectValue()) {
                for (const auto& [name, member] : *object)
                    self(self, member, prefix.empty() ? name : prefix + "." + name);
            } else {
                // Whatever is not an object is a leaf and must be a string; a number or a list
                // fails here, but its path is collected all the same.
                EXPECT_NE(value.stringValue(), nullptr) << code << ": " << prefix;
                keys.insert(prefix);
            }
        };
        if (parsed) walk(walk, *parsed, "");
        return keys;
    };

    const auto dutch = keysOf("nl");
    // Equality works both ways, so a key found only in English fails too, even though a lookup
    // could still show it.
    EXPECT_EQ(keysOf("en"), dutch);
    // A language may have plural forms Dutch lacks ("few", "many", ...) beside Dutch's "other".
    const auto pluralForm = [&](const std::string& key) {
        const auto dot = key.rfind('.');
        if (dot == std::string::npos) return false;
        const auto category = key.substr(dot + 1);
        const bool known = category == "zero" || category == "one" || category == "two" || category == "few" || category == "many";
        // The "other" form in Dutch is what marks a group of plural forms: "FILES.few" passes if
        // Dutch has "FILES.other", while a key that merely ends in ".few" does not.
        return known && dutch.contains(key.substr(0, dot) + ".other");
    };
    for (const auto& language : TranslationLanguage::supported) {
        for (const auto& key : keysOf(language.code))
            EXPECT_TRUE(dutch.contains(key) || pluralForm(key)) << language.code << ": " << key;
    }
    // Compared with Dutch alone, since English is held to the same set above. The list is kept by
    // hand, so a key new to the code is checked only once it is added here.
    const char* used[] = {
        "NATIVE.LANGUAGE.RESTART_TITLE",
        "NATIVE.LANGUAGE.RESTART_TEXT",
        "NATIVE.LANGUAGE.RESTART_NOW",
        "NATIVE.LANGUAGE.LATER",
        "DESKTOP_NOTIFICATIONS.COMPLETED",
        "DESKTOP_NOTIFICATIONS.FAILED",
        "DESKTOP_NOTIFICATIONS.COMMAND_APPROVAL",
        "DESKTOP_NOTIFICATIONS.RECURSION_APPROVAL",
        "DESKTOP_NOTIFICATIONS.RESUME_UNCERTAIN",
        "DESKTOP_NOTIFICATIONS.UNTITLED_CHAT",
        "DESKTOP_PLAN_GOAL.NOTIFY_GOAL_REACHED",
    };
    for (const char* key : used)
        EXPECT_TRUE(dutch.contains(key)) << key;
}
