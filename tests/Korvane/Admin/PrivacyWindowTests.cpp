// The inspection permissions, the personal-data screen and the chat report as the board
// administrator reaches them: signed in to korvane-backend with the demo seed, the console's row
// picked, a change saved or a report read, and the screens mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Policy/AdminChatReportView.h"
#include "Korvane/Admin/Policy/AdminPermissionsView.h"
#include "Korvane/Admin/Policy/AdminPiiView.h"
#include "Korvane/Admin/Policy/PrivacyScreens.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QFontMetricsF>
#include <QLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// Shared by the tests of all three screens: it opens a route, waits for the screen's data and
// reads the backend's documents directly, so a save can be checked apart from what the screen
// shows.
class PrivacyWindow : public AdminTesting::AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The base sets up first, because the functions are registered on its local backend. If
        // that setup fails fatally the macro returns here, before the backend is used.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    // The chat report is registered beside the privacy screens because ChatReportWindow inherits
    // this override and opens its route through it.
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerPrivacyScreens(console);
        Admin::registerChatReport(console);
    }
    // Returns null when the route shows another screen, so callers assert on the result. The
    // checks inside are EXPECT, since a fatal assertion cannot be used in a function that returns
    // a value.
    Admin::AdminPermissionsView* openPermissions()
    {
        auto* screen = routeScreen<Admin::AdminPermissionsView>(Admin::AdminRoute::permissies);
        if (screen) {
            EXPECT_TRUE(spinUntil([&] { return screen->loaded(); }));
        }
        return screen;
    }
    Admin::AdminPiiView* openPii()
    {
        auto* screen = routeScreen<Admin::AdminPiiView>(Admin::AdminRoute::pii);
        if (screen) {
            // This waits only for the loading to end, which does not prove that a record was
            // found; a test that needs one checks record() itself.
            EXPECT_TRUE(spinUntil([&] { return !screen->loading(); }));
        }
        return screen;
    }
    // A missing document gives an empty map, the same as a document without fields.
    AnyValue::Map stored(const std::string& path) const
    {
        auto snapshot = backend().local->firestore("demoschool")->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    }
    QString text(const char* key) const { return QString::fromStdString(l10n->text(key)); }
};

// Which settings a save sends, against the reply's values; the "huidig" stand-in never goes out.
TEST(InspectionPermissions, OnlyChangedSettingsAreSentAndNeverTheCurrentStandIn)
{
    const std::map<std::string, std::string> original{
        {"leerlingen", "docenten"}, {"medewerkers", "huidig"}, {"bestandenLeerlingen", "eigenaar"}, {"bestandenMedewerkers", "beheerders"}};
    const std::map<std::string, std::string> none;
    struct Case {
        const char* name;
        const std::map<std::string, std::string>* original;
        const char* key;
        const char* value;
        bool sent;
    };
    // A setting is sent when its value differs from the reply's and is not "huidig". "Eigenaar"
    // against "eigenaar" differs in one capital and is sent. With an empty reply "bestuur" counts
    // as changed, while "huidig" still stays behind.
    const std::vector<Case> cases{
        {"unchanged", &original, "bestandenMedewerkers", "beheerders", false},
        {"changed", &original, "bestandenMedewerkers", "bestuur", true},
        {"the current option chosen", &original, "leerlingen", "huidig", false},
        {"the current option kept", &original, "medewerkers", "huidig", false},
        {"compared exactly", &original, "bestandenLeerlingen", "Eigenaar", true},
        {"no value in the reply", &none, "medewerkers", "bestuur", true},
        {"the stand-in without a reply", &none, "medewerkers", "huidig", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Admin::AdminPermissionsView::isChangedSetting(*test.original, test.key, test.value), test.sent) << test.name;
}

TEST(InspectionPermissions, TheCurrentOptionNamesKnownRolesAndKeepsOtherEntries)
{
    // Only "badmin" is expected to be named. "Admin" differs from a role name perhaps only by its
    // capital, yet it must come out exactly as stored, like "Vertrouwenspersoon".
    const std::map<std::string, std::vector<std::string>> exceptions{{"medewerkers", {"badmin", "Vertrouwenspersoon", "Admin"}},
                                                                     {"leerlingen", {}}};
    // Puts each key looked up between angle brackets, so the expected text shows which parts went
    // through translation and which stand as stored.
    const auto text = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    EXPECT_EQ(Admin::AdminPermissionsView::currentOption(exceptions, "medewerkers", text),
              "<CHAT_INZAGE.HUIDIG> <PERMISSIES_OVERZICHT.ROL.badmin>, Vertrouwenspersoon, Admin");
    EXPECT_FALSE(Admin::AdminPermissionsView::currentOption(exceptions, "leerlingen", text)) << "an empty list gives no option";
    // A setting absent from the exceptions behaves as one with an empty list.
    EXPECT_FALSE(Admin::AdminPermissionsView::currentOption(exceptions, "bestandenMedewerkers", text));
}

TEST_F(PrivacyWindow, TheBoardChoosesWhoMayInspectAndOnlyTheChangeIsSaved)
{
    auto* screen = openPermissions();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-permissions.png");
    // These are fatal checks, because the lines below use the options of these pickers without
    // testing each for null.
    for (const auto* key : {"leerlingen", "medewerkers", "bestandenLeerlingen", "bestandenMedewerkers"})
        ASSERT_NE(screen->picker(key), nullptr) << key << " is shown in the education edition";
    EXPECT_TRUE(screen->option("leerlingen", "docenten")->isChecked());
    EXPECT_EQ(screen->option("medewerkers", "docenten"), nullptr) << "teachers only for pupils' chats";
    // The seeded list made elsewhere shows as the current option, its role named.
    auto* current = screen->option("medewerkers", "huidig");
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isChecked());
    EXPECT_EQ(current->text(), text("CHAT_INZAGE.HUIDIG") + QStringLiteral(" ") + text("PERMISSIES_OVERZICHT.ROL.badmin") +
                                   QStringLiteral(", Vertrouwenspersoon"));
    EXPECT_EQ(screen->option("leerlingen", "huidig"), nullptr);

    // The explanation is the section's footer, under its Save button.
    const QLabel* footer = nullptr;
    // The footer is found by its translated text, so the check depends on the language in use but
    // on no object name.
    for (const auto* label : screen->findChildren<QLabel*>())
        if (label->text() == text("CHAT_INZAGE.UITLEG")) footer = label;
    ASSERT_NE(footer, nullptr);
    // Both points are mapped to the screen's coordinates, as the two widgets may have different
    // parents. The footer's top must lie at or below the button's bottom edge.
    EXPECT_GE(footer->mapTo(screen, QPoint(0, 0)).y(), screen->saveButton()->mapTo(screen, QPoint(0, screen->saveButton()->height())).y());

    const auto before = stored("inzagebeleid/chat");
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // A save without changes gives no notice to wait for, so the events are settled before the
    // document is compared.
    TestSupport::settle();
    EXPECT_EQ(stored("inzagebeleid/chat"), before) << "nothing changed, nothing sent";
    EXPECT_FALSE(screen->workspace().admin().notice().has_value());

    screen->option("bestandenMedewerkers", "bestuur")->click();
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // The notice marks the end of the save. Reading the document before it appears could still
    // find the old value.
    ASSERT_TRUE(spinUntil([&] { return screen->workspace().admin().notice().has_value(); }));
    EXPECT_EQ(*screen->workspace().admin().notice(), l10n->text("ADMIN.CHANGES_SAVED"));
    const AnyValue written(stored("inzagebeleid/chat"));
    EXPECT_EQ(*written["bestandenMedewerkers"], AnyValue("bestuur"));
    // The stored value was "huidig" and the save left it out, so it must survive a write that
    // changes only "bestandenMedewerkers".
    EXPECT_EQ(*written["medewerkers"], AnyValue("huidig")) << "the unsent list stays";
    EXPECT_TRUE(screen->option("bestandenMedewerkers", "bestuur")->isChecked());
    TestSupport::settle();
    grab(*window, "admin-permissions-saved.png");
}

// Choices not yet saved outlast a change of the interface language, and a choice of the stand-in
// "huidig" or one put back is nothing to keep.
TEST_F(PrivacyWindow, UnsavedInspectionChoicesOutlastALanguageChange)
{
    auto* screen = openPermissions();
    ASSERT_NE(screen, nullptr);
    // A QPointer turns null when its widget is destroyed, so the test can ask whether the screen
    // survived without touching a dangling pointer.
    const QPointer<Admin::AdminPermissionsView> kept(screen);
    EXPECT_FALSE(screen->property("unsavedEdits").toBool()) << "as loaded";
    const auto original = screen->chosen().at("bestandenMedewerkers");
    // Takes whichever of two values is not loaded, so the click is a real change regardless of
    // what is stored: "bestuur" gives "beheerders", any other value gives "bestuur".
    const std::string other = original == "bestuur" ? "beheerders" : "bestuur";
    screen->option("bestandenMedewerkers", other)->click();
    EXPECT_TRUE(screen->property("unsavedEdits").toBool());

    // Chooses a language other than the present one, as picking the same one again would test
    // nothing.
    language->choose(language->value() == "en" ? "nl" : "en");
    // Widgets given to deleteLater go only when their DeferredDelete event is delivered. Sending
    // those events here makes a replaced screen really disappear, so the null check below can
    // notice it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    ASSERT_FALSE(kept.isNull()) << "the screen holding the choice stays";
    // Being alive is not enough: the console must also still show this very screen.
    EXPECT_EQ(consoleScreen->currentScreen(), kept.data());
    EXPECT_TRUE(kept->option("bestandenMedewerkers", other)->isChecked());
    EXPECT_EQ(kept->chosen().at("bestandenMedewerkers"), other);

    // The flag follows the difference from the loaded values, not the fact that something was
    // clicked, so putting the value back clears it.
    kept->option("bestandenMedewerkers", original)->click();
    EXPECT_FALSE(kept->property("unsavedEdits").toBool()) << "the loaded value put back";
    // The option exists only when the reply has exceptions for this setting, hence the condition.
    if (auto* current = kept->option("medewerkers", "huidig")) {
        current->click();
        EXPECT_FALSE(kept->property("unsavedEdits").toBool()) << "the stand-in is never sent";
    }
}

TEST_F(PrivacyWindow, PersonalDataProtectionPerCategoryIsWrittenIntoTheLimitsRecord)
{
    auto* screen = openPii();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->record()) << "the seeded limits record";
    TestSupport::settle();
    grab(*window, "admin-pii.png");
    ASSERT_NE(screen->activeToggle(), nullptr);
    EXPECT_TRUE(screen->activeToggle()->isChecked());
    // The toggle carries its two texts whatever its state.
    const auto hintShown = [&] {
        const auto* hint = screen->findChild<QLabel*>(QStringLiteral("piiActiveHint"));
        return hint && hint->isVisible() && hint->text().toStdString() == l10n->text("ADMIN.PII.ACTIVEER_HINT") &&
               hint->geometry().top() >= screen->activeToggle()->geometry().bottom();
    };
    EXPECT_TRUE(hintShown()) << "beside the ticked box";
    auto* email = screen->picker("email");
    auto* medical = screen->picker("medisch");
    ASSERT_NE(email, nullptr);
    ASSERT_NE(medical, nullptr);
    EXPECT_EQ(email->currentData().toString(), QStringLiteral("niets"));
    EXPECT_EQ(medical->currentData().toString(), QStringLiteral("anonimiseren"));
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "nothing changed yet";

    email->setCurrentIndex(email->findData(QStringLiteral("blokkeren")));
    // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the
    // signal is sent by hand to make the screen take the change.
    Q_EMIT email->activated(email->currentIndex());
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // Waits for the reload as well as the save. The pickers fetched earlier belong to the form
    // before that reload and are not used after this point.
    ASSERT_TRUE(spinUntil([&] { return screen->saved() && !screen->loading(); }));
    EXPECT_FALSE(screen->dirty());
    EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("piiSaved"))->isVisible()) << "the saved label stays through the reload";
    const AnyValue written(stored("limieten/standaard"));
    const auto* list = written["ppiInstellingen"]->operator[]("categorieen")->arrayValue();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 12U);
    // Position 0 is "email" and 9 is "medisch" in the fixed order of writing. The second shows
    // that an untouched category is written out with the action it already had.
    EXPECT_EQ(*(*list)[0]["actie"], AnyValue("blokkeren"));
    EXPECT_EQ(*(*list)[9]["actie"], AnyValue("anonimiseren"));
    // The settings share the record with the chat limits, so a save must leave this other field as
    // it was.
    EXPECT_EQ(*written["aantalChatberichten"], AnyValue(30));

    // Switched off, the lower sections go; the next change clears the saved label.
    screen->activeToggle()->click();
    // Toggling is a new change, so the confirmation of the previous save no longer applies.
    EXPECT_FALSE(screen->saved());
    // The picker is fetched again and still exists; switching protection off hides it rather than
    // removing it.
    EXPECT_FALSE(screen->picker("email")->isVisible());
    // The save's reload made the form anew.
    TestSupport::settle();
    EXPECT_TRUE(hintShown()) << "beside the cleared box";
    TestSupport::settle();
    grab(*window, "admin-pii-off.png");
}

// Every message line of the console draws the tone's symbol in the tone's colour beside the bare text;
// a mark typed in front of the text drew in the text's font and said nothing to a screen reader.
TEST_F(PrivacyWindow, MessageLinesDrawTheSymbolInTheirToneBesideTheBareText)
{
    // `line` is the object name of the text label; the names of the row around it and of the
    // symbol are derived from it.
    struct Case {
        const char* screen;
        const char* line;
        bool error;
    };
    const std::string message = "Opslaan mislukt";
    for (const auto& [which, name, error] : {Case{"permissions", "permissionsError", true}, Case{"permissions", "permissionsNotice", false},
                                             Case{"pii", "piiError", true}}) {
        SCOPED_TRACE(name);
        // The cast gives both branches a common type, since pointers to two different screen
        // classes cannot be mixed in one conditional expression.
        QWidget* screen = std::string_view(which) == "pii" ? static_cast<QWidget*>(openPii()) : openPermissions();
        ASSERT_NE(screen, nullptr);
        // The messages are set directly on the admin state that the screens show, so no request
        // has to fail or succeed for a line to appear.
        auto& admin = consoleScreen->workspace()->admin();
        // Both are cleared first, so the line under test shows the message set below and not one
        // left by opening the screen or by an earlier round.
        admin.setNotice(std::nullopt);
        admin.setError(std::nullopt);
        if (error)
            admin.setError(message);
        else
            admin.setNotice(message);
        // For "permissionsError" this finds "permissionsErrorLine", and further down
        // "permissionsErrorSymbol" within it.
        auto* line = screen->findChild<QWidget*>(QString::fromLatin1(name) + QStringLiteral("Line"));
        ASSERT_NE(line, nullptr);
        TestSupport::settle();
        ASSERT_TRUE(line->isVisible());
        auto* text = line->findChild<QLabel*>(QString::fromLatin1(name));
        auto* symbol = line->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Symbol"));
        ASSERT_NE(text, nullptr);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(text->text().toStdString(), message) << "no mark leads the text";
        const auto image = grab(*line, std::string("admin-message-") + name + ".png");
        // The expected colour is resolved from the line's own palette, so it follows whatever
        // palette the widget is drawn with.
        const auto tone = Appearance::tone(error ? Appearance::Tone::error : Appearance::Tone::success, line->palette());
        // The opposite tone serves as a counter-check: an error line may have no success colour in
        // its symbol, and the other way round.
        const auto other = Appearance::tone(error ? Appearance::Tone::success : Appearance::Tone::error, line->palette());
        const QRect symbolArea = symbol->geometry();
        // A symbol covers only part of its label, so a small share of the area, above 3 percent,
        // is enough to show that it is drawn in this colour.
        EXPECT_GT(TestSupport::shareNear(image, symbolArea, tone), 0.03) << "the symbol is drawn in the tone";
        EXPECT_EQ(TestSupport::shareNear(image, symbolArea, other), 0.0);
        EXPECT_LT(symbolArea.right(), text->geometry().left()) << "the symbol stands before the text";
        EXPECT_GT(TestSupport::shareNear(image, text->geometry(), tone), 0.0) << "the text is in the tone";
        // Clearing both also leaves the shared state empty for the next round.
        admin.setError(std::nullopt);
        admin.setNotice(std::nullopt);
        TestSupport::settle();
        EXPECT_FALSE(line->isVisible()) << "without a message the line is absent";
    }
}

// A read-only note: the info symbol, drawn, before its dimmed text.
TEST_F(PrivacyWindow, AReadOnlyNoteDrawsTheInfoSymbolBeforeItsText)
{
    auto* screen = openPii();
    ASSERT_NE(screen, nullptr);
    auto* note = screen->findChild<QWidget*>(QStringLiteral("piiReadOnlyLine"));
    auto* symbol = screen->findChild<QLabel*>(QStringLiteral("piiReadOnlySymbol"));
    auto* words = screen->findChild<QLabel*>(QStringLiteral("piiReadOnly"));
    ASSERT_TRUE(note && symbol && words);
    EXPECT_EQ(words->text(), text("ADMIN.PII.READ_ONLY")) << "no mark leads the text";
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("info.circle"));
    // The note is sized and shown by hand, so the test needs no account with read-only rights. The
    // width of at least 400 gives the text room whatever the size hint says.
    note->resize(std::max(note->sizeHint().width(), 400), note->sizeHint().height());
    note->show();
    TestSupport::settle();
    const auto image = grab(*note, "admin-pii-read-only-note.png");
    // The bottom right pixel stands for the background, which holds as long as neither text nor
    // symbol reaches that corner.
    const auto background = image.pixelColor(image.width() - 1, image.height() - 1);
    int drawn = 0;
    const auto area = symbol->geometry();
    // The right and bottom of a QRect are inclusive, hence the `<=`; the second bound keeps the
    // reading inside the image. Each pixel that differs from the background adds one.
    for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
        for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y) drawn += image.pixelColor(x, y) != background;
    // The exact count depends on how the symbol is rendered, so only a minimum is asked.
    EXPECT_GT(drawn, 10) << "the symbol is drawn";
    EXPECT_LT(area.right(), words->geometry().left()) << "the symbol stands before the text";
}

TEST_F(PrivacyWindow, InArabicBothScreensAreMirrored)
{
    language->choose("ar");
    // Checked before the screen is opened: if the application itself has not turned, the positions
    // below say nothing about the screen.
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* pii = openPii();
    ASSERT_NE(pii, nullptr);
    TestSupport::settle();
    grab(*window, "admin-pii-ar.png");
    EXPECT_EQ(pii->layoutDirection(), Qt::RightToLeft);
    auto* email = pii->picker("email");
    ASSERT_NE(email, nullptr);
    const auto picker = email->mapTo(pii, QPoint()).x();
    const auto label = pii->findChild<QGroupBox*>(QStringLiteral("piiActions"))->mapTo(pii, QPoint()).x();
    // Despite its name, `label` is the left edge of the group. With a group at 20 in a screen 800
    // wide, the picker's left edge must lie below 420, so in the left half.
    EXPECT_LT(picker, label + pii->width() / 2) << "the pickers sit on the left";
    // The picker's data stays "niets" in every language; what is compared here is its translated
    // text.
    EXPECT_EQ(email->currentText().toStdString(), l10n->text("ADMIN.PII.ACTIE.NIETS"));
}

TEST_F(PrivacyWindow, InArabicThePermissionsAreMirrored)
{
    language->choose("ar");
    auto* screen = openPermissions();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-permissions-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    auto* option = screen->option("leerlingen", "docenten");
    ASSERT_NE(option, nullptr);
    const auto box = screen->picker("leerlingen");
    // Compares the option's right edge within its picker: in a box 400 wide it must lie beyond
    // 300. In a layout from left to right a short option would end well before that.
    EXPECT_GT(option->mapTo(box, QPoint()).x() + option->width(), box->width() * 3 / 4) << "the radio buttons start at the right";
}

// Adds messages of the present moment to the backend, so the report for this month has rows whose
// counts are known. The screens and the server functions come from PrivacyWindow.
class ChatReportWindow : public PrivacyWindow {
protected:
    // Three messages of this month in a chat of the second location, under a model of their own.
    void seedThisMonth() { seedChat("rapport-venster", "bijlocatie", "rapportmodel-7", 3, true); }
    // Messages sent now in a chat of its own; the last one an image when `withImage`.
    void seedChat(const std::string& chat, const char* school, const char* model, int messages, bool withImage)
    {
        auto db = backend().local->firestore("demoschool");
        // A fatal failure here leaves only this helper, which is why the tests call it within
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(db->document("chats/" + chat).set(
            AnyValue::Map{{"titel", AnyValue("Rapport")}, {"schoolId", AnyValue(school)}, {"modelIdentifier", AnyValue(model)}}));
        // Three messages with an image give two of type "tekst" and, at index 2, one "beeld". The
        // ids come from the chat and the index, so seeding the same chat again overwrites its
        // messages instead of adding to them.
        for (int index = 0; index < messages; ++index)
            ASSERT_TRUE(db->document("chatberichten/" + chat + "-" + std::to_string(index))
                            .set(AnyValue::Map{{"chat", AnyValue(db->document("chats/" + chat).value())},
                                               {"type", AnyValue(withImage && index == messages - 1 ? "beeld" : "tekst")},
                                               {"_fl_meta_", AnyValue(AnyValue::Map{{"createdBy", AnyValue("demo-docent")},
                                                                                    {"createdDate", AnyValue(DesktopCore::Timestamp::fromTimePoint(
                                                                                                        std::chrono::system_clock::now()))}})}}));
    }
    Admin::AdminChatReportView* openReport()
    {
        auto* screen = qobject_cast<Admin::AdminChatReportView*>(openRoute(Admin::AdminRoute::chatberichten));
        EXPECT_NE(screen, nullptr) << "the route shows the chat report, not the placeholder";
        if (screen) {
            // Waits for a report as well as the end of loading, since a load that fails could also
            // end without one.
            EXPECT_TRUE(spinUntil([&] { return !screen->loading() && screen->report(); }));
        }
        return screen;
    }
    // Gives the texts in the order of the rows on screen, so it shows the sorting as well as the
    // contents.
    static QStringList column(QTableWidget* table, int index)
    {
        QStringList out;
        for (int row = 0; row < table->rowCount(); ++row) out << table->item(row, index)->text();
        return out;
    }
};

TEST_F(ChatReportWindow, AMonthsTotalsAndModelsPerSchool)
{
    ASSERT_NO_FATAL_FAILURE(seedThisMonth());
    auto* screen = openReport();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->month(), Admin::ChatReportRules::monthKey(std::chrono::system_clock::now(), false));
    EXPECT_TRUE(column(screen->table(), 0).contains(QStringLiteral("rapportmodel-7")));
    TestSupport::settle();
    grab(*window, "admin-chat-report.png");
    // Twenty points on every edge; the totals' digits all of one width, so figures line up.
    EXPECT_EQ(screen->layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    for (const auto* key : {"messages", "images", "activeAccounts"}) {
        const QFontMetricsF digits(screen->tile(key)->font());
        // In a font with proportional figures the 1 is usually narrower than the 8, so equal
        // widths show that the tile uses figures of one width.
        EXPECT_DOUBLE_EQ(digits.horizontalAdvance(QLatin1Char('1')), digits.horizontalAdvance(QLatin1Char('8'))) << key;
        EXPECT_EQ(screen->tile(key)->font().weight(), QFont::DemiBold) << key;
    }

    // The second location alone: only its chat's messages.
    auto* schools = screen->schoolPicker();
    const int second = schools->findData(QStringLiteral("bijlocatie"));
    // findData gives -1 for a school that is not listed. Asking for more than 0 also rules out the
    // first entry, so the choice below really changes the picker.
    ASSERT_GT(second, 0);
    schools->setCurrentIndex(second);
    Q_EMIT schools->activated(second);
    // This relies on loading having begun by the time the signal returns; otherwise the wait would
    // end at once with the previous report still shown.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(screen->report());
    // The seeded history of the month may count there too; the added chat's row is exact.
    EXPECT_GE(QLocale::system().toLongLong(screen->tile("messages")->text()), 2);
    EXPECT_GE(QLocale::system().toLongLong(screen->tile("images")->text()), 1);
    const int row = static_cast<int>(column(screen->table(), 0).indexOf(QStringLiteral("rapportmodel-7")));
    ASSERT_GE(row, 0);
    // Of the three seeded messages the image is counted apart: 2 in the messages column and 1 in
    // the images column, not 3 and 1.
    EXPECT_EQ(screen->table()->item(row, 1)->text(), QStringLiteral("2"));
    EXPECT_EQ(screen->table()->item(row, 2)->text(), QStringLiteral("1"));
    EXPECT_FALSE(screen->findChild<QLabel*>(QStringLiteral("chatReportNoUsage"))->isVisible());

    // Last month: another key, and none of this month's messages.
    QTest::mouseClick(screen->monthButton(true), Qt::LeftButton);
    EXPECT_EQ(screen->month(), Admin::ChatReportRules::monthKey(std::chrono::system_clock::now(), true));
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_FALSE(column(screen->table(), 0).contains(QStringLiteral("rapportmodel-7")));
    // Seeded history may fall in the previous month, so the text for no usage is expected only
    // when the table is really empty.
    if (screen->table()->rowCount() == 0) {
        EXPECT_TRUE(screen->findChild<QLabel*>(QStringLiteral("chatReportNoUsage"))->isVisible());
    }
    TestSupport::settle();
    grab(*window, "admin-chat-report-previous.png");
}

TEST_F(ChatReportWindow, TheTableSortsByTheClickedColumn)
{
    // Rows of this month of their own: on a month's first days the demo history lies in the month before.
    ASSERT_NO_FATAL_FAILURE(seedChat("rapport-weinig", "hoofdlocatie", "alfa-model", 1, false));
    // Four messages against one gives the count order something to sort. The capital Z matters for
    // the names: by character code "Zeldzaam-model" comes before "alfa-model", and ignoring case
    // it comes after.
    ASSERT_NO_FATAL_FAILURE(seedChat("rapport-veel", "hoofdlocatie", "Zeldzaam-model", 4, false));
    auto* screen = openReport();
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    ASSERT_GE(table->rowCount(), 2) << "this month's messages count under their models";
    // Reads the column anew at each call and turns it into numbers, since compared as texts "10"
    // would come before "4".
    const auto counts = [&] {
        std::vector<long long> out;
        for (const auto& text : column(table, 1)) out.push_back(QLocale::system().toLongLong(text));
        return out;
    };
    // Models with equal counts may stand in either order; only a rise from one row to the next
    // fails.
    EXPECT_TRUE(std::ranges::is_sorted(counts(), std::greater<>())) << "messages, largest first";
    auto* header = table->horizontalHeader();
    // A header view receives the mouse on its viewport, so the click goes there. Ten pixels into
    // the section keeps clear of its edge, where a press could start resizing the column instead
    // of sorting.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    auto models = column(table, 0);
    auto sorted = models;
    std::ranges::sort(sorted, [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // The first click may sort upwards or downwards. The lambda reverses `sorted` in place and
    // runs only when the ascending comparison has failed.
    EXPECT_TRUE(models == sorted || [&] { std::ranges::reverse(sorted); return models == sorted; }()) << models.join(u',').toStdString();
}

TEST_F(ChatReportWindow, InArabicTheReportIsMirrored)
{
    language->choose("ar");
    auto* screen = openReport();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-chat-report-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // Both left edges are mapped to the screen, so the comparison holds even if the two widgets
    // have different parents.
    EXPECT_LT(screen->refreshButton()->mapTo(screen, QPoint()).x(), screen->schoolPicker()->mapTo(screen, QPoint()).x())
        << "the school picker leads on the right, refresh on the left";
    EXPECT_EQ(screen->monthButton(true)->text().toStdString(), l10n->text("COMMON.PREVIOUS_MONTH"));
}

} // namespace
} // namespace Korvane
