// Switching the interface language while the window is open: the window's own texts and Qt's (its
// pickers and standard buttons) follow at once.

#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;

// Adds one thing to the signed-in window setup: the language is put back to Dutch after each test.
class LanguageSwitch : public TestSupport::SignedInWindowTest {
protected:
    // Qt's translators belong to the application and outlive a window, so without this reset the
    // German chosen last in the test below could carry over into tests that run later in the same
    // process.
    void TearDown() override
    {
        // The base is torn down first and the language chosen after it, so the object behind
        // language has to stay valid past the base's TearDown.
        SignedInWindowTest::TearDown();
        language->choose("nl");
    }
};

// What Qt itself shows: a picker's "Look in" and a standard Cancel button.
struct QtTexts {
    QString lookIn;
    QString cancel;
};

// Builds both widgets anew on each call, so the texts are those of the translators installed at
// that moment; nothing is kept from before a switch. Widgets need a running QApplication, which
// the caller must have set up.
QtTexts qtTexts()
{
    QFileDialog picker;
    // Must be set before the label is read: Qt's own dialog has a label with Qt's translated text,
    // while a native picker takes its wording from the platform.
    picker.setOption(QFileDialog::DontUseNativeDialog);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // The button pointer is used unchecked because the box was constructed with Cancel among its
    // buttons. The returned strings hold their own text and stay usable after the picker and the
    // box are destroyed here.
    return {picker.labelText(QFileDialog::LookIn), buttons.button(QDialogButtonBox::Cancel)->text()};
}

// One window stays open through Dutch, English and German. The search button is looked up once and
// read after each switch, so it has to be retranslated in place: a window that rebuilt its top bar
// would leave this pointer dangling.
TEST_F(LanguageSwitch, TheTopBarAndQtsOwnTextsFollowTheLanguage)
{
    // Chosen before the window opens, so the first expectations do not depend on the language the
    // setup starts in.
    language->choose("nl");
    auto& shown = openWindow();
    auto* search = shown.findChild<QToolButton*>(QStringLiteral("searchButton"));
    // An assertion rather than an expectation, as the next line dereferences the pointer;
    // findChild gives null when no child has both this type and this object name.
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->text(), QStringLiteral("Zoeken"));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Annuleren")) << "Qt's buttons speak the interface's language";
    // Two sources of text are compared here: "Zoeken" on the button comes from the window, "Zoeken
    // in:" from Qt's own translations. Either could follow the switch while the other stays
    // behind.
    EXPECT_EQ(qtTexts().lookIn, QStringLiteral("Zoeken in:"));

    language->choose("en");
    TestSupport::settle();
    grab(shown, "korvane-language-switch-en.png");
    EXPECT_EQ(search->text(), QStringLiteral("Search"));
    // The start screen shown during the change reads in the new language too.
    auto* title = shown.findChild<QLabel*>(QStringLiteral("startTitle"));
    // Looked up only after the switch, so unlike the search button this label may be a new object
    // or the old one with a new text.
    ASSERT_NE(title, nullptr);
    // The expected title is asked from l10n, so rewording it in the catalog does not break the
    // test; it also means l10n has to follow the same language choice as the window.
    EXPECT_EQ(title->text().toStdString(), l10n->text("DESKTOP_NEW_CHAT.TITLE"));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(qtTexts().lookIn, QStringLiteral("Look in:"));
    // The composer reads the application's language (in the program, the window's one).
    auto* prompt = shown.findChild<QTextEdit*>(QStringLiteral("promptEditor"));
    ASSERT_NE(prompt, nullptr);
    // The shared language is a separate setting from the one switched above, so its value is kept
    // here and put back below; otherwise this test would leave its English to whatever reads the
    // shared language next.
    const auto before = Korvane::TranslationLanguage::shared()->value();
    Korvane::TranslationLanguage::shared()->choose("en");
    // Read between the two choices, because restoring the earlier language may change the
    // placeholder again. Nothing is awaited in between, so the composer has to take over the new
    // language within the call to choose.
    const auto placeholder = prompt->placeholderText().toStdString();
    Korvane::TranslationLanguage::shared()->choose(before);
    // l10n is still in English from the switch above, which is why the shared language was set to
    // English for this comparison.
    EXPECT_EQ(placeholder, l10n->text("CHAT.INPUT.PLACEHOLDER_QUESTION"));

    language->choose("de");
    // There is no settle() after this switch, so the button's text has to be updated before choose
    // returns, not by an event handled later.
    EXPECT_EQ(search->text(), QString::fromStdString(l10n->text("DESKTOP_PARITY_POLISH.SEARCH_BUTTON_LABEL")));
    // A second switch in a row: a leftover Dutch or absent German translator would show here as
    // "Annuleren" or "Cancel".
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Abbrechen"));
}

// A language Qt has no translations for leaves Qt's texts in English rather than in the language before.
TEST(QtTranslations, AreReplacedAtEachChange)
{
    // This test has no fixture to set up the application, and both the translators and the widgets
    // in qtTexts need one.
    TestSupport::widgetApplication();
    // Stops the test on failure, since the later checks for English show a replacement only if
    // Dutch was really in place first.
    ASSERT_TRUE(installQtTranslations(QLocale(QStringLiteral("nl"))));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Annuleren"));
    // False reports that nothing was found for Hindi, yet the call still has an effect: the Dutch
    // translators must be gone. Returning early, before removing them, would leave "Annuleren" on
    // the button.
    EXPECT_FALSE(installQtTranslations(QLocale(QStringLiteral("hi"))));
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    // Dutch was found above without a folder argument, so false here shows that a given folder is
    // used alone, with no falling back to the default one.
    EXPECT_FALSE(installQtTranslations(QLocale(QStringLiteral("nl")), QStringLiteral("/nonexistent")))
        << "a missing folder is no failure, only English";
    EXPECT_EQ(qtTexts().cancel, QStringLiteral("Cancel"));
    // The result is ignored, as only the state left for later tests matters.
    installQtTranslations(QLocale(QStringLiteral("en")));
}

// Counts of people, assistants and report figures take the language's plural form.
TEST(CountTexts, TakeThePluralFormOfTheCount)
{
    // One row is one lookup with its full result.
    struct Case {
        const char* key;
        const char* language;
        // Passed as a number in the first check and as decimal text in the second.
        std::int64_t count;
        // The whole text in UTF-8, compared exactly, so a wrong word form, a missing number or a
        // changed full stop fails alike.
        const char* expected;
    };
    // The counts sit at the borders of the plural rules. In Russian 1 and 21 share a form, 3 takes
    // a second and 5 a third; in Polish 22 goes with 3 but 12 does not; Romanian puts "de" before
    // the noun at 20 but not at 3; French uses the singular for 0. A text may leave the number
    // out, as Arabic does for 2 and English with "once", and some keys have a single neutral
    // wording, such as the Russian "Уроков: 21". A new row needs a count that separates two forms
    // to add anything.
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
        // The counts of a group's weekly report, in languages with two, three, four and six forms.
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "nl", 1, "1 gesprek"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "nl", 7, "7 gesprekken"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "en", 1, "1 alert"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "en", 0, "0 conversations"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "fr", 0, "0 conversation"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ro", 1, "1 alertă"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ro", 3, "3 alerte"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ro", 20, "20 de alerte"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "ru", 1, "1 беседа"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "ru", 3, "3 беседы"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "ru", 5, "5 бесед"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "ru", 21, "21 беседа"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "pl", 22, "22 alerty"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "pl", 12, "12 alertów"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ar", 0, "لا تنبيهات"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ar", 2, "تنبيهان"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ar", 4, "4 تنبيهات"}, // the count as it is
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ar", 11, "11 تنبيهًا"},
        {"GROUPS_DASHBOARD.COUNTS.ALERTS", "ar", 100, "100 تنبيه"},
        {"GROUPS_DASHBOARD.COUNTS.CONVERSATIONS", "ja", 1, "1 件の会話"},
        {"LESSONS.OVERVIEW.RESULT_COUNT", "nl", 1, "1 les"},
        {"LESSONS.OVERVIEW.RESULT_COUNT", "nl", 3, "3 lessen"},
        {"LESSONS.OVERVIEW.RESULT_COUNT", "ro", 25, "25 de lecții"},
        {"LESSONS.OVERVIEW.RESULT_COUNT", "ar", 1, "درس واحد"},
        // Counts in toolbars, badges, panels and sheets.
        {"GROUPS_DASHBOARD.OPEN_ALERTS_COUNT", "nl", 1, "1 open melding"},
        {"GROUPS_DASHBOARD.OPEN_ALERTS_COUNT", "nl", 4, "4 open meldingen"},
        {"GROUPS_DASHBOARD.OPEN_ALERTS_COUNT", "ar", 2, "تنبيهان مفتوحان"},
        {"GROUPS_DASHBOARD.NEW_REPORTS_COUNT", "en", 1, "1 new report"},
        {"GROUPS_DASHBOARD.NEW_REPORTS_COUNT", "ro", 20, "20 de rapoarte noi"},
        {"NATIVE.GROUPS.SELECTED_COUNT", "de", 1, "1 Gruppe ausgewählt"},
        {"NATIVE.GROUPS.SELECTED_COUNT", "ar", 1, "تم تحديد مجموعة واحدة"},
        {"LESSONS.GROUP_PANEL.COUNT", "nl", 21, "21 lessen"},
        {"LESSONS.GROUP_PANEL.COUNT", "ru", 21, "Уроков: 21"},
        // One note has a text of its own; every other count reads right with one form.
        {"DOCUMENTATIE.PERSONAL.RESULT_COUNT_ONE", "sv", 1, "1 anteckning"},
        {"DOCUMENTATIE.PERSONAL.RESULT_COUNT", "sv", 3, "3 anteckningar"},
        {"DOCUMENTATIE.PERSONAL.RESULT_COUNT", "ru", 2, "Заметок: 2"},
        {"ASSISTANTS.DETAILS.SHARED_WITH_GROUP_COUNT", "nl", 1, "Gedeeld met 1 groep"},
        {"ASSISTANTS.DETAILS.SHARED_WITH_GROUP_COUNT", "nl", 3, "Gedeeld met 3 groepen"},
        {"ASSISTANTS.DETAILS.SHARED_WITH_PEOPLE_COUNT", "en", 1, "Shared with 1 person"},
        {"ASSISTANTS.DETAILS.SHARED_WITH_PEOPLE_COUNT", "en", 2, "Shared with 2 people"},
        {"ASSISTANTS.DETAILS.SHARED_WITH_PEOPLE_COUNT", "hi", 2, "2 व्यक्तियों के साथ साझा"},
        {"SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", "nl", 1,
         "1 account wordt verwijderd. Dit kan niet ongedaan worden gemaakt."},
        {"SHARED.ACCOUNTS.DIALOGS.DELETE_MESSAGE", "ar", 11, "سيتم حذف 11 حسابًا. لا يمكن التراجع عن ذلك."},
        {"GEBRUIKSLIMIETEN.CHATS_THIS_MONTH", "nl", 1, "1 chatbericht deze maand"},
        {"GEBRUIKSLIMIETEN.CHATS_THIS_MONTH", "pl", 1, "1 wiadomość w tym miesiącu"},
        {"GEBRUIKSLIMIETEN.IMAGES_THIS_MONTH", "pl", 3, "3 obrazy w tym miesiącu"},
        {"GEBRUIKSLIMIETEN.IMAGES_THIS_MONTH", "pl", 5, "5 obrazów w tym miesiącu"},
        {"GEBRUIKSLIMIETEN.IMAGES_THIS_MONTH", "ja", 1, "今月の画像: 1"},
        // Notices after a bulk action and the questions before one.
        {"NATIVE.HISTORY.ARCHIVED_COUNT", "nl", 21, "21 chats gearchiveerd"},
        {"NATIVE.HISTORY.ARCHIVED_COUNT", "ro", 20, "20 de chaturi arhivate"},
        {"NATIVE.HISTORY.DELETED_COUNT", "ar", 2, "تم حذف محادثتين"},
        {"NATIVE.HISTORY.DELETED_COUNT", "ar", 5, "تم حذف 5 محادثات"},
        {"NATIVE.HISTORY.RESTORED_COUNT", "en", 1, "1 chat restored"},
        {"NATIVE.HISTORY.DELETE_SELECTED_MESSAGE", "de", 1, "Möchtest du wirklich 1 Chat löschen?"},
        {"NATIVE.HISTORY.KEPT_COUNT", "fr", 1, "1 discussion ne sera plus supprimée automatiquement"},
        {"NATIVE.FILES.COUNT", "nl", 1, "1 bestand"},
        {"NATIVE.FILES.COUNT", "ar", 11, "11 ملفًا"},
        {"TAKEN.ARCHIVED_DONE", "nl", 1, "1 taak gearchiveerd."},
        {"TAKEN.ARCHIVED_DONE", "nl", 3, "3 taken gearchiveerd."},
        {"TAKEN.ARCHIVED_DONE", "ro", 3, "3 sarcini arhivate."},
        {"TAKEN.PROPOSAL_ADDED", "sv", 1, "1 uppgift har lagts till."},
        {"GROUPS_DASHBOARD.GROUPS_DELETED", "nl", 1, "1 groep verwijderd."},
        {"GROUPS_DASHBOARD.GROUPS_DELETED", "nl", 2, "2 groepen verwijderd."},
        {"GROUPS_DASHBOARD.DELETE_GROUPS_MESSAGE", "en", 1, "You are about to delete 1 group."},
        {"GROUPS_DASHBOARD.DELETE_HOME_GROUPS_STUDENTS_WARNING", "en", 3,
         "3 pupils are in these home groups and will lose their home group."},
        {"ADMIN.INTERFACE_MODE_UPDATED", "nl", 1, "Interfacemodus gewijzigd voor 1 account."},
        {"ADMIN.INTERFACE_MODE_UPDATED", "en", 4, "Interface mode changed for 4 accounts."},
        {"ADMIN.SEND_WELCOME_MAIL_MESSAGE_STUDENTS", "nl", 2,
         "2 leerlingen krijgen een welkomstmail met inloginstructies."},
        {"ADMIN.DELETE_STUDENTS_MESSAGE", "ru", 2,
         "2 ученика покидают школу. Ученики с учётной записью остаются черновиками."},
        {"ADMIN.DELETE_STUDENTS_MESSAGE", "ru", 21,
         "21 ученик покидает школу. Ученики с учётной записью остаются черновиками."},
        {"ADMIN.DELETE_LESSONS_MESSAGE", "pl", 2, "2 lekcje zostaną trwale usunięte. Tego nie można cofnąć."},
        {"ADMIN.DUO_IMPORT.CAPACITY", "en", 1, "Your subscription allows 1 more school."},
        {"ADMIN.DUO_IMPORT.CAPACITY", "pl", 5, "Twoja subskrypcja pozwala na jeszcze 5 szkół."},
        {"ASSIGN_DEPARTMENTS.MULTIPLE_EMPLOYEES_MESSAGE", "da", 2, "Vælg afdelingerne til 2 medarbejdere."},
        {"CHAT.REPEAT_DOCUMENTS_COUNT", "en", 1, "Processing 1 document one by one"},
        {"SCHOOL_BUDGET.UNPRICED", "pl", 22, "22 zapytania bez ceny"},
        {"SCHOOL_BUDGET.BASIS_ACCOUNTS", "ru", 1, "На основе 1 аккаунта"},
        {"PROJECTS.SHARE.SHARED_WITH", "nl", 1, "Gedeeld met 1 persoon"},
        {"SOMTODAY.ISSUES.COUNT", "en", 1, "once"},
        {"SOMTODAY.ISSUES.COUNT", "ru", 3, "3 раза"},
        {"DASHBOARD.BESTANDEN.MESSAGES.FILES_DELETED", "hi", 1, "1 फ़ाइल हटाई गई"},
        {"MESSAGE.RESTORE_CONFIRM_MESSAGE", "en", 1,
         "This message and everything after it (1 message) will be deleted. This cannot be undone."},
        {"LOCAL_COMMANDS.FILES_TO_SEND", "ja", 1, "1 個のファイル"},
        // Texts asked for through a callback with only a key and its parameters.
        {"MESSAGE.WORK_LOG", "ru", 1, "1 шаг"},
        {"MESSAGE.WORK_LOG", "ru", 5, "5 шагов"},
        {"MESSAGE.WORK_LOG", "pl", 3, "3 kroki"},
        {"MESSAGE.WORK_LOG", "ar", 2, "خطوتان"},
        {"MESSAGE.ANNOTATIONS_COUNT", "nl", 1, "1 aantekening"},
        {"MESSAGE.ANNOTATIONS_COUNT", "ar", 1, "ملاحظة واحدة"},
    };
    // The language goes along with each call, so the rows do not depend on the interface language
    // left by other tests.
    auto& catalogs = *TranslationCatalogs::shared();
    // Expectations let the loop go on after a mismatch, so one run lists all wrong rows.
    for (const Case& c : cases) {
        // The row is written into the message because gtest would otherwise show only the
        // expressions and the two texts, not which key, language and count failed.
        EXPECT_EQ(catalogs.translateCount(c.key, c.language, c.count), c.expected) << c.key << " " << c.language << " " << c.count;
        // Asked for with the count as a parameter (what text callbacks pass on), the same form.
        EXPECT_EQ(catalogs.translate(c.key, c.language, {{"count", std::to_string(c.count)}}), c.expected)
            << c.key << " " << c.language << " " << c.count;
    }
}

} // namespace
} // namespace Korvane
