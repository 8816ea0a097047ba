// The house-style screen as a person reaches it: signed in to korvane-backend with the demo seed as
// the board administrator, the console's "House style" row picked; the fields show the seeded
// style, both previews follow each keystroke with their contrast, a bad colour or address disables
// Save with a message, the confirmed save writes only the changed keys, a reset asks first, and the
// screen is mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Branding/BrandingImageTile.h"
#include "Korvane/Admin/Branding/NativeBrandingView.h"
#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"
#include "Korvane/Admin/DocumentTemplates/TemplateAiAuthoring.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateEditor.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplateFormPreview.h"
#include "Korvane/Admin/DocumentTemplates/NativeDocumentTemplatesView.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Forms/NativeTemplateFields.h"
#include "support/FakeOllamaServer.h"
#include "WordFixture.h"

#include "CloudBackend/Server/BrandingLogoFunctions.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QBuffer>
#include <QGroupBox>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string_view>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;
using Korvane::FileFailure;
using Korvane::localizedDescription;

// Drives the console's style and template screens with mouse and key events against a local
// backend, then checks both what the widgets show and what the documents in its store hold. Work
// on the screens runs through the event loop, so a test acts, waits with spinUntil or settle, and
// only then reads. The helpers use EXPECT and hand back null on failure, since gtest's ASSERT
// macros need a void function; the test's own ASSERT_NE then stops it before a null pointer is
// used.
class BrandingWindow : public AdminTesting::AdminWindowTest {
protected:
    // Three registrations, because tests cross from one screen to another: the schools page's rows
    // open a school's style or its templates, and the organisation's own style and templates have
    // routes of their own.
    void registerScreens(Admin::AdminConsoleDestination& console) override
    {
        Admin::registerBranding(console);
        Admin::registerOrganisationScreens(console);
        Admin::registerDocumentTemplates(console);
    }

    // The console as the program registers it, picked in the sidebar, then its "House style" row.
    Admin::NativeBrandingView* openScreen()
    {
        // Null when the route does not lead to a style screen, so the caller must check the result
        // before using it.
        auto* branding = routeScreen<Admin::NativeBrandingView>(Admin::AdminRoute::branding);
        if (branding) {
            // The fields are filled by the load, so a test that read them earlier would see empty
            // text. The target is set with it, and tests rely on it to know whose style is shown.
            EXPECT_TRUE(spinUntil([&] { return !branding->loading() && branding->target().has_value(); }));
        }
        return branding;
    }
    // Reads the tenant's document straight from the store rather than through the screen, so a
    // test sees what was really written. A missing document, a missing "branding" key or a value
    // that is no map all give an empty map.
    AnyValue::Map storedBranding() const
    {
        // The organisation's style lives in the default database. The schools' documents, which
        // other tests change, are in the database named "demoschool", so the two need different
        // firestore calls.
        auto snapshot = backend().local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("branding");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : AnyValue::Map{};
    }
    // Replaces a field's text by key events, so the edit takes the same path as a person's typing.
    // The settle at the end lets queued work, such as the previews and the button states, finish
    // before the test reads them.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        // Clears the selection by itself, so the helper also works for an empty text: keyClicks
        // would then send nothing and the old text would stay.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        TestSupport::settle();
    }
    // Presses a question's button by its role, not by its label, so the same call works in
    // whatever language the test chose. The roles used here are Accept for going on, Reject for
    // cancelling and Destructive for dropping or deleting something.
    static void answer(QMessageBox* question, QMessageBox::ButtonRole role)
    {
        // The first button with the role is clicked and ends the function. Falling out of the loop
        // means the question lacks such a button, which is recorded as a failure instead of
        // leaving the dialog open without a word.
        for (auto* button : question->buttons())
            if (question->buttonRole(button) == role) return QTest::mouseClick(button, Qt::LeftButton);
        ADD_FAILURE() << "no button of that role";
    }
    // The main location's templates set to `templates`, and the editor of the one with `id` opened from
    // its row on the school's templates screen, reached from the school's row.
    Admin::NativeDocumentTemplateEditor* openSchoolTemplateEditor(const AnyValue::Array& templates,
                                                                  const std::string& id)
    {
        // The school's documents are in the tenant's own database, and the list must be stored
        // before the schools page is opened, since the templates screen reads it when it loads.
        auto database = backend().local->firestore("demoschool");
        // The dotted key replaces just the template list inside "branding"; the school's other
        // style keys stay as they were.
        EXPECT_TRUE(
            database->document("scholen/hoofdlocatie").update({{"branding.documentTemplates", AnyValue(templates)}}));
        auto* page = openRoute(Admin::AdminRoute::scholen);
        if (!page) return nullptr;
        const auto row = QStringLiteral("templates.hoofdlocatie");
        // The rows are built after the page has loaded, so findChild gives null until then. The
        // button's object name is "templates." followed by the school's id.
        EXPECT_TRUE(spinUntil([&] { return page->findChild<QPushButton*>(row) != nullptr; }));
        auto* templatesButton = page->findChild<QPushButton*>(row);
        if (!templatesButton) return nullptr;
        QTest::mouseClick(templatesButton, Qt::LeftButton);
        TestSupport::settle();
        // The click puts the templates screen on top of the schools page, so it is reached as the
        // console's current screen. Each step may give null, when another screen is shown for
        // instance, and the chain then ends in null instead of a crash.
        auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
        auto* console = adminScreen ? adminScreen->root() : nullptr;
        auto* screen = console ? qobject_cast<Admin::NativeDocumentTemplatesView*>(console->currentScreen()) : nullptr;
        EXPECT_NE(screen, nullptr);
        if (!screen) return nullptr;
        // Both conditions are needed: the row for the id exists only once the list has been read
        // and drawn.
        EXPECT_TRUE(spinUntil([&] { return !screen->loading() && screen->editButton(id) != nullptr; }));
        auto* edit = screen->editButton(id);
        if (!edit) return nullptr;
        QTest::mouseClick(edit, Qt::LeftButton);
        TestSupport::settle();
        auto* editor = screen->editor();
        EXPECT_NE(editor, nullptr);
        if (editor) {
            // The scope arrives with the load and holds the list and the right to edit it, so a
            // test may only look at the editor's state after this.
            EXPECT_TRUE(spinUntil([&] { return !editor->loading() && editor->scope().has_value(); }));
        }
        return editor;
    }
    // The contrast line's end, in the user's locale (a decimal comma in Dutch).
    static QString ratio(double value) { return QStringLiteral(" · ") + QLocale().toString(value, 'f', 2) + QStringLiteral(":1"); }
    // The colour the card paints at its centre-left margin: its background.
    static QColor cardBackground(QFrame* card)
    {
        const auto image = card->grab().toImage();
        // Both coordinates count in the grabbed image's own pixels, so half its height is the
        // middle at any device pixel ratio. Four pixels from the left edge lies before the text,
        // so no letter is sampled.
        return image.pixelColor(4, image.height() / 2);
    }
};

// One long session whose order matters: the untouched screen first, then bad values that must
// block Save, then good ones, and at last the save. The edits pile up, so the values checked in
// the store at the end are the last ones typed.
TEST_F(BrandingWindow, TheBoardEditsColoursWithLivePreviewsAndSavesOnlyTheChangedKeys)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    grab(*window, "admin-branding.png");
    // The board administrator may write here, so the read-only line is hidden. The hint about
    // inherited values is for a school's screen, while the permission for schools belongs to the
    // organisation's.
    EXPECT_TRUE(screen->canWrite());
    EXPECT_FALSE(screen->readOnlyLabel()->isVisible());
    EXPECT_FALSE(screen->inheritHint()->isVisible());
    EXPECT_TRUE(screen->allowSchoolBranding()->isVisible());
    EXPECT_EQ(screen->field("primaryColor")->text(), QStringLiteral("#2e7d32"));
    EXPECT_EQ(screen->previewTitle(false)->text(), QStringLiteral("Demoschool"));
    // The light card takes the stored accent #e8f5e9. The default it falls back to is #e3f2fd, so
    // this also shows that the seeded value was used and not the default.
    EXPECT_EQ(cardBackground(screen->previewCard(false)), QColor(0xe8, 0xf5, 0xe9));
    EXPECT_EQ(cardBackground(screen->previewCard(true)), QColor(0x13, 0x13, 0x13));
    // Only the end of the line is compared, because it starts with a verdict in words. With a
    // Dutch locale ratio(15.31) gives " · 15,31:1", so the number has to be formatted by the same
    // locale on both sides.
    EXPECT_TRUE(screen->contrastLine(false)->text().endsWith(ratio(15.31))) << screen->contrastLine(false)->text().toStdString();
    EXPECT_TRUE(screen->contrastLine(true)->text().endsWith(ratio(14.34)));
    // The preview holds the two cards and their contrast lines, no caption naming the themes.
    for (const char* caption : {"Licht thema", "Donker thema"})
        for (auto* label : screen->findChildren<QLabel*>())
            EXPECT_NE(label->text().toStdString(), caption);
    // Save follows the changed keys, so a freshly loaded style has nothing to save. The Close
    // button follows the same state and is hidden until something is open.
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(screen->closeButton()->isVisible());
    // Save and reset stand below the logo section, whose changes they save too.
    EXPECT_GT(screen->saveButton()->mapTo(screen, QPoint()).y(), screen->logoSection()->mapTo(screen, QPoint()).y());
    // One column: the fields and the permission above the preview, the preview above the logos.
    const auto top = [&](QWidget* widget) { return widget->mapTo(screen, QPoint()).y(); };
    // The height is added so that the card has to start below the permission's lower edge.
    // Comparing the two top edges alone would also accept widgets that overlap.
    EXPECT_GT(top(screen->previewCard(false)), top(screen->allowSchoolBranding()) + screen->allowSchoolBranding()->height());
    EXPECT_GT(top(screen->previewCard(false)), top(screen->detectButton()));
    EXPECT_GT(top(screen->logoSection()), top(screen->previewCard(true)));
    // A load shows its progress until it ends.
    EXPECT_FALSE(screen->progressIndicator()->isVisible());
    screen->load();
    // Read straight after the call, before the event loop runs again: load() has to show the bar
    // itself, not leave that to a queued step, or a quick load would give no sign at all.
    EXPECT_TRUE(screen->progressIndicator()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    EXPECT_FALSE(screen->progressIndicator()->isVisible());

    // A five-digit colour: no swatch, Save disabled, the preview keeps the last good colour.
    type(screen->field("lightBackgroundAccentColor"), QStringLiteral("#fff00"));
    // "#fff00" has five digits and so is no colour here: a hash must be followed by exactly six
    // hex digits. One such field is enough to block the save of the whole style.
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(screen->swatch("lightBackgroundAccentColor")->styleSheet().isEmpty());
    // #e3f2fd is also what the card shows after a reset, so text that is no colour counts as unset
    // in the preview. The stored accent #e8f5e9 does not come back.
    EXPECT_EQ(cardBackground(screen->previewCard(false)), QColor(0xe3, 0xf2, 0xfd)) << "an invalid colour falls back to the default";
    grab(*window, "admin-branding-invalid.png");
    // The text colour equal to the background: the contrast line says too low.
    type(screen->field("lightBackgroundAccentColor"), QStringLiteral("#fff8e1"));
    type(screen->field("textColorLightTheme"), QStringLiteral("#fff8e1"));
    EXPECT_EQ(cardBackground(screen->previewCard(false)), QColor(0xff, 0xf8, 0xe1));
    // The start of the line is the verdict and its end the ratio, so the two are checked apart
    // from each other.
    EXPECT_TRUE(screen->contrastLine(false)->text().startsWith(QString::fromStdString(l10n->text("BRANDING.CONTRAST_LOW"))));
    // Contrast is (L1 + 0.05) / (L2 + 0.05) over the two luminances. Equal colours make both sides
    // the same, so the ratio is 1, the lowest there is.
    EXPECT_TRUE(screen->contrastLine(false)->text().endsWith(ratio(1.00)));
    type(screen->field("textColorLightTheme"), QStringLiteral("#3e2723"));
    // An ftp address disables Save too.
    type(screen->field("websiteUrl"), QStringLiteral("ftp://demoschool.test"));
    // The website must be a web address; one bad address blocks Save just as a bad colour does,
    // although the colours typed before it are all valid by now.
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    type(screen->field("websiteUrl"), QStringLiteral("https://www.demoschool.test"));
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(screen->closeButton()->isVisible()) << "changes open: the close question is offered";
    EXPECT_FALSE(screen->swatch("textColorLightTheme")->styleSheet().isEmpty());
    grab(*window, "admin-branding-edited.png");

    // Another administrator's change to a key this save leaves alone survives it.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"branding.tertiaryColor", AnyValue("#004d40")}}));
    // The tenant's document has changed since this screen loaded it, yet the save goes through,
    // because the other change touched tertiaryColor and that key is not among the edited ones.
    // The next test shows the opposite case.
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->confirmation()->isVisible());
    grab(*window, "admin-branding-confirm.png");
    answer(screen->confirmation(), QMessageBox::AcceptRole);
    // A save ends in a fresh load, so both are awaited: the changed keys are gone and nothing is
    // loading any more. Reading the store sooner could still show the old style.
    ASSERT_TRUE(spinUntil([&] { return screen->dirty().empty() && !screen->loading(); }));
    TestSupport::settle();
    grab(*window, "admin-branding-saved.png");
    EXPECT_TRUE(screen->consoleMessages()->noticeLabel()->isVisible()) << "the save says it is done";
    EXPECT_EQ(screen->consoleMessages()->noticeLabel()->text().toStdString(), l10n->text("BRANDING.SAVED"));
    EXPECT_FALSE(screen->consoleMessages()->errorLabel()->isVisible());
    const auto stored = storedBranding();
    // Three edited keys, then the one another administrator wrote, then one nobody touched. Had
    // the save written the whole style as this screen had loaded it, tertiaryColor would have lost
    // its new value here.
    EXPECT_EQ(stored.at("lightBackgroundAccentColor"), AnyValue("#fff8e1"));
    EXPECT_EQ(stored.at("textColorLightTheme"), AnyValue("#3e2723"));
    EXPECT_EQ(stored.at("websiteUrl"), AnyValue("https://www.demoschool.test"));
    EXPECT_EQ(stored.at("tertiaryColor"), AnyValue("#004d40"));
    EXPECT_EQ(stored.at("primaryColor"), AnyValue("#2e7d32"));
}

// A reset is only an edit until it is saved: accepting its question empties the fields and fills
// the payload, and Save then asks and writes as for any other change. The test keeps that one
// reset open through a refused save, a blocked change of section and the final Close.
TEST_F(BrandingWindow, AResetAsksFirstAndASaveOverAnotherAdministratorsChangeKeepsTheEdits)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->confirmation()->isVisible());
    answer(screen->confirmation(), QMessageBox::RejectRole);
    // The question comes before the fields are emptied, so Cancel has nothing to undo.
    EXPECT_TRUE(screen->dirty().empty()) << "a cancelled reset changes nothing";
    QTest::mouseClick(screen->resetButton(), Qt::LeftButton);
    TestSupport::settle();
    answer(screen->confirmation(), QMessageBox::AcceptRole);
    TestSupport::settle();
    EXPECT_EQ(screen->field("primaryColor")->text(), QString());
    // The fields alone would not show what a save sends, so the payload is compared too: it must
    // be exactly the one that resets the style.
    EXPECT_EQ(screen->payload(), Admin::brandingResetPayload());
    EXPECT_EQ(cardBackground(screen->previewCard(false)), QColor(0xe3, 0xf2, 0xfd)) << "the defaults show";
    grab(*window, "admin-branding-reset.png");

    // Another administrator changes the primary colour meanwhile: the reset is refused and stays on screen.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"branding.primaryColor", AnyValue("#000000")}}));
    // The reset covers primaryColor, which has just been changed in the store, so here the two
    // changes meet on one key and the save must be refused.
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    answer(screen->confirmation(), QMessageBox::AcceptRole);
    auto& admin = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen())->workspace()->admin();
    // The refusal is kept by the console's model, not by this screen, so the wait looks at the
    // model's error. The busy flag must be down as well, or the messages could still be about to
    // change.
    ASSERT_TRUE(spinUntil([&] { return admin.error().has_value() && !admin.busy(); }));
    TestSupport::settle();
    grab(*window, "admin-branding-refused.png");
    EXPECT_TRUE(screen->consoleMessages()->errorLabel()->isVisible()) << "the refusal says why";
    EXPECT_EQ(screen->consoleMessages()->errorLabel()->text().toStdString(), l10n->text("FILE.UNAVAILABLE"));
    // isHidden asks for the label's own flag and not whether its window shows it, so the check
    // cannot pass just because some parent happens to be invisible.
    EXPECT_TRUE(screen->errorLabel()->isHidden()) << "the screen's own error row stays as it was";
    EXPECT_EQ(screen->payload(), Admin::brandingResetPayload());
    // The refused save wrote nothing at all: the other administrator's black is still there, and
    // the title, which the reset would have cleared, is as well.
    EXPECT_EQ(storedBranding().at("primaryColor"), AnyValue("#000000"));
    EXPECT_EQ(storedBranding().at("title"), AnyValue("Demoschool"));

    // Another section of the console with the reset still open: the console asks first, and
    // Cancel keeps the screen with its changes.
    auto* sections = consoleScreen->sectionList();
    QListWidgetItem* templates = nullptr;
    // The rows are searched by the route stored in their item data, not by their text, so neither
    // the language nor the order of the sections matters.
    for (int row = 0; row < sections->count(); ++row)
        if (sections->item(row)->data(Qt::UserRole + 1).toInt() == static_cast<int>(Admin::AdminRoute::templates)) templates = sections->item(row);
    ASSERT_NE(templates, nullptr);
    // Making another row current is what asks the console to leave the screen. The switch waits
    // for the answer, which is why the current screen is still this one two checks further on.
    sections->setCurrentItem(templates);
    TestSupport::settle();
    ASSERT_TRUE(consoleScreen->leaveQuestion()->isVisible()) << "open changes are not dropped without a question";
    EXPECT_EQ(consoleScreen->currentScreen(), screen);
    answer(consoleScreen->leaveQuestion(), QMessageBox::RejectRole);
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), screen);
    // Cancel must give back the same screen with the same payload. A screen built anew would show
    // the stored style and have lost the reset.
    EXPECT_EQ(screen->payload(), Admin::brandingResetPayload());

    // Closing with changes asks; Close discards them and shows the stored style again.
    EXPECT_EQ(screen->leaveQuestion()->text().toStdString(), l10n->text("GROUP_PAGE.AI_POLICY.UNSAVED")) << "the question stands in the box";
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->leaveQuestion()->isVisible());
    answer(screen->leaveQuestion(), QMessageBox::DestructiveRole);
    // Dropping the changes loads the style again, so the field then shows the black stored
    // meanwhile by the other administrator and not the green from the first load.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->dirty().empty(); }));
    EXPECT_EQ(screen->field("primaryColor")->text(), QStringLiteral("#000000"));
}

// The same screen for platform staff. They pick a tenant in the console before they pick a
// section, so these tests go through openConsole, chooseTenant and pickRoute instead of
// openScreen.
class SuperBrandingWindow : public BrandingWindow {
protected:
    // gtest runs the constructor before SetUp and the test body, so the person is chosen before
    // either of them begins.
    SuperBrandingWindow() { signInAs(AdminTesting::platformStaff); }
};

// Another tenant builds the console's screen afresh: with open changes the console asks first, Cancel
// keeps the tenant, the screen and its changes, Close switches.
TEST_F(SuperBrandingWindow, AnotherTenantWithOpenChangesIsAskedAboutFirst)
{
    // The order is fixed: the console first, then the tenant, then the route, since a screen is
    // built for the tenant chosen at that moment.
    ASSERT_NE(openConsole(), nullptr);
    ASSERT_TRUE(chooseTenant("demoschool"));
    auto* screen = qobject_cast<Admin::NativeBrandingView*>(pickRoute(Admin::AdminRoute::branding));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->target().has_value(); }));
    ASSERT_TRUE(screen->canWrite());
    type(screen->field("title"), QStringLiteral("Demoschool Noord"));
    // Guards the rest of the test: without an open change the console would switch at once and
    // there would be no question to answer.
    ASSERT_FALSE(screen->dirty().empty());
    auto& workspace = *consoleScreen->workspace();
    auto* picker = consoleScreen->tenantPicker();
    const int other = picker->findData(QStringLiteral("default"));
    ASSERT_GE(other, 0);
    picker->setCurrentIndex(other);
    // QComboBox emits activated only when a person picks an entry, not when code sets the index,
    // so the signal is sent by hand after setCurrentIndex.
    Q_EMIT picker->activated(other);
    TestSupport::settle();
    ASSERT_TRUE(consoleScreen->leaveQuestion()->isVisible()) << "open changes are not dropped without a question";
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    // The picker goes back to the old tenant while the question is open, so what it shows agrees
    // with the tenant the console really uses.
    EXPECT_EQ(picker->currentData().toString(), QStringLiteral("demoschool")) << "the picker shows the tenant in use";
    answer(consoleScreen->leaveQuestion(), QMessageBox::RejectRole);
    // The longer wait gives a switch that was started by mistake the time to show itself before
    // the tenant is checked again.
    TestSupport::settle(std::chrono::milliseconds(200));
    EXPECT_EQ(workspace.admin().tenant().tenant, "demoschool");
    EXPECT_EQ(consoleScreen->currentScreen(), screen);
    EXPECT_EQ(screen->field("title")->text(), QStringLiteral("Demoschool Noord"));

    // The cancelled attempt put the picker back on demoschool, so the other tenant has to be
    // picked again before its signal is sent.
    picker->setCurrentIndex(other);
    Q_EMIT picker->activated(other);
    TestSupport::settle();
    ASSERT_TRUE(consoleScreen->leaveQuestion()->isVisible());
    answer(consoleScreen->leaveQuestion(), QMessageBox::DestructiveRole);
    // The tenant's name may change before the switch has finished, so the test also waits for
    // switchingTenant to end and does not leave while work is under way.
    EXPECT_TRUE(spinUntil([&] { return workspace.admin().tenant().tenant == "default" && !workspace.switchingTenant(); }));
}

// The board administrator's view of one school. Its own style holds a single logo, so nearly all
// that is shown comes from the organisation, and since that does not let schools set a style, the
// whole screen is for reading.
TEST_F(BrandingWindow, ASchoolsHouseStyleOpensFromItsRowAndShowsTheOrganisationsWhereItSetsNothing)
{
    // A logo the school stored before: listed, but a reader gets neither its picture nor its buttons.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("scholen/bijlocatie").update(
        {{"branding.logoLightBackground", AnyValue("https://www.demoschool.test/bijlocatie.png")}}));
    auto* page = openRoute(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    // The button's object name is "branding." and the school's id. It is looked up again for the
    // click, once the wait has shown that the row exists.
    ASSERT_TRUE(spinUntil([&] { return page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")) != nullptr; }));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")), Qt::LeftButton);
    Admin::NativeBrandingView* screen = nullptr;
    // The current screen is read afresh in each round, because the click replaces it at some later
    // moment. The cast gives null while the schools page is still there, and `screen` keeps the
    // last result for the checks below.
    ASSERT_TRUE(spinUntil([&] {
        screen = qobject_cast<Admin::NativeBrandingView*>(consoleScreen->currentScreen());
        return screen && !screen->loading() && screen->target().has_value();
    })) << "the row's house-style link opens that school's screen";
    grab(*screen, "admin-school-branding.png");
    // Scope and id together say whose style is edited. A save with the organisation's target would
    // change the style of all its schools.
    EXPECT_EQ(screen->target()->scope, "school");
    EXPECT_EQ(screen->target()->sourceID, "bijlocatie");
    EXPECT_TRUE(screen->inheritHint()->isVisible());
    EXPECT_LT(screen->inheritHint()->mapTo(screen, QPoint()).y(), screen->detectButton()->mapTo(screen, QPoint()).y())
        << "the hint stands under the fields, above the detection";
    EXPECT_FALSE(screen->allowSchoolBranding()->isVisible()) << "the permission is the organisation's";
    // The organisation does not allow school branding: read-only, without Save and Reset.
    EXPECT_TRUE(screen->readOnlyLabel()->isVisible());
    EXPECT_FALSE(screen->saveButton()->isVisible());
    EXPECT_FALSE(screen->field("primaryColor")->isEnabled()) << "every field is disabled";
    // The field's text stays empty and the inherited colour is only its placeholder. Put in as
    // text, it would look like a value of the school's own.
    EXPECT_EQ(screen->field("primaryColor")->placeholderText(), QStringLiteral("#2e7d32")) << "an empty field shows what it inherits";
    EXPECT_EQ(cardBackground(screen->previewCard(false)), QColor(0xe8, 0xf5, 0xe9)) << "the organisation's accent";
    EXPECT_EQ(screen->previewTitle(false)->text(), QStringLiteral("Demoschool"));
    ASSERT_EQ(screen->candidateRows(), 1);
    // A row without a tile fetches no picture and one without buttons offers no action. The row
    // itself is still listed, so a reader can see that a logo is stored.
    EXPECT_EQ(screen->candidateRow(0)->findChild<Admin::BrandingImageTile*>(), nullptr);
    EXPECT_TRUE(screen->candidateRow(0)->findChildren<QPushButton*>().isEmpty());
    EXPECT_FALSE(screen->uploadButton(false)->isVisible());
    EXPECT_FALSE(screen->transparencySwitch()->isEnabled());
    EXPECT_FALSE(screen->detectButton()->isEnabled());
    // The list is filled from the stored logo slot while loading. That must not count as an edit,
    // or merely opening the screen would lead to a question on leaving it.
    EXPECT_TRUE(screen->dirty().empty()) << "the stored logo joins the list without a change";
}

// On the school's screen pushed from its row, back is only offered while nothing is open: an edit
// hides it, so the changes can only be left through the question, and Close goes back to the schools.
TEST_F(SuperBrandingWindow, APushedSchoolsOpenChangesHideBackAndClosingGoesBackToTheSchools)
{
    // Signed in as platform staff, so that this school's style can be edited and there are changes
    // to leave behind.
    ASSERT_NE(openConsole(), nullptr);
    ASSERT_TRUE(chooseTenant("demoschool"));
    auto* page = pickRoute(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")) != nullptr; }));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")), Qt::LeftButton);
    Admin::NativeBrandingView* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        screen = qobject_cast<Admin::NativeBrandingView*>(consoleScreen->currentScreen());
        return screen && !screen->loading() && screen->target().has_value();
    }));
    // The same school is read-only for the board administrator in the test above; here Save is
    // offered, which the edit below depends on.
    ASSERT_TRUE(screen->saveButton()->isVisible()) << "the organisation lets the school set its own style";
    auto* back = consoleScreen->backButton();
    EXPECT_TRUE(back->isVisible()) << "nothing changed yet";
    type(screen->field("primaryColor"), QStringLiteral("#123456"));
    TestSupport::settle();
    grab(*window, "admin-school-branding-changed.png");
    // Back would pop the screen without asking, so it disappears with the first edit and the Close
    // button, which does ask, takes its place.
    EXPECT_FALSE(back->isVisible()) << "open changes are not left by going back";
    ASSERT_TRUE(screen->closeButton()->isVisible());

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->leaveQuestion()->isVisible());
    EXPECT_TRUE(screen->leaveQuestion()->informativeText().isEmpty()) << "the question has no message";
    answer(screen->leaveQuestion(), QMessageBox::DestructiveRole);
    // The path holds the screens pushed on top of the section, so an empty path means the school's
    // screen has been taken off and the schools page is on top again.
    ASSERT_TRUE(spinUntil([&] { return consoleScreen->workspace()->path().empty(); })) << "Close dismisses the screen";
    // Only the two addresses are compared. The dismissed screen may be gone by now, so nothing may
    // be read through `screen` from here on.
    EXPECT_NE(consoleScreen->currentScreen(), static_cast<QWidget*>(screen)) << "back on the schools page";
    EXPECT_FALSE(back->isVisible()) << "back on the schools page itself";
}

// A screen pushed from the organisation editor for one school stays on that school when the console's
// school picker moves on: its unsaved edits stay, and a detection it started still lands in it.
TEST_F(SuperBrandingWindow, APushedSchoolsScreenKeepsItsSchoolAndEditsWhenTheConsolesSchoolChanges)
{
    // The promise holds the detection inside the backend until the test lets it go, so the school
    // can be switched while the answer is still on its way. The function keeps its own copy of the
    // shared future, which stays valid however long the call lasts.
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<bool> asked = false;
    // The website detection is replaced by a function whose answer names the school it was asked
    // for. The title field then tells which school's id the screen really sent.
    backend().local->functionRegistry().replaceFunction(
        "detecteerHuisstijlVanWebsite", [&asked, released](const AnyValue& request, const CloudBackend::CallContext&,
                                                           const CloudBackend::StreamMessageHandler&) {
            const auto* school = CloudBackend::callPayload(request)["schoolId"];
            asked = true;
            // Blocks the call until the test releases it. `asked` is set first, so the test knows
            // that the request has arrived and is waiting.
            released.wait();
            return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue::map(
                {{"title", AnyValue(school && school->stringValue() ? "Voor " + *school->stringValue() : std::string("Geen school"))},
                 {"logoUrls", AnyValue::array({"https://www.demoschool.test/eigen.png"})}}));
        });
    bool freed = false;
    // Runs on every way out, also when an ASSERT ends the test early. It frees a call that still
    // waits, and then takes the four names out before the logo functions are registered again, so
    // the changed detection does not outlive this test.
    const auto restore = qScopeGuard([&] {
        // A promise can be fulfilled once and a second set_value throws, so `freed` records
        // whether the test body has already done it.
        if (!freed) release.set_value();
        for (const auto* name : {"detecteerHuisstijlVanWebsite", "uploadBrandingLogo", "prepareBrandingLogo", "downloadBrandingLogo"})
            backend().local->functionRegistry().unregisterFunction(name);
        CloudBackend::registerBrandingLogoFunctions(backend().local);
    });

    ASSERT_NE(openConsole(), nullptr);
    ASSERT_TRUE(chooseTenant("demoschool"));
    auto* schools = consoleScreen->schoolPicker();
    // An ASSERT inside a lambda leaves only the lambda, which is why each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE; otherwise the test would go on with the old school. The signal is
    // sent by hand because setting the index does not emit it.
    const auto choose = [schools](const char* school) {
        const int index = schools->findData(QString::fromLatin1(school));
        ASSERT_GE(index, 0) << school;
        schools->setCurrentIndex(index);
        Q_EMIT schools->activated(index);
        TestSupport::settle();
    };
    auto& admin = consoleScreen->workspace()->admin();
    ASSERT_NO_FATAL_FAILURE(choose("bijlocatie"));
    // The model takes the new school over at a later moment, so the test waits for it before it
    // opens the page.
    ASSERT_TRUE(spinUntil([&] { return admin.schoolID() == "bijlocatie"; }));
    auto* page = pickRoute(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")) != nullptr; }));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("branding.bijlocatie")), Qt::LeftButton);
    Admin::NativeBrandingView* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        screen = qobject_cast<Admin::NativeBrandingView*>(consoleScreen->currentScreen());
        return screen && !screen->loading() && screen->target().has_value();
    }));
    ASSERT_TRUE(screen->canWrite());
    const auto website = QStringLiteral("https://www.demoschool.test/");
    type(screen->field("websiteUrl"), website);
    type(screen->field("primaryColor"), QStringLiteral("#123456"));
    QTest::mouseClick(screen->detectButton(), Qt::LeftButton);
    // The request must have reached the backend before the picker moves. Otherwise the detection
    // could start after the switch, and the case meant here would not be tested.
    ASSERT_TRUE(spinUntil([&] { return asked.load(); }));

    // The school picker changes the console's school under the pushed screen, which has to keep
    // the target it was opened with.
    ASSERT_NO_FATAL_FAILURE(choose("hoofdlocatie"));
    ASSERT_TRUE(spinUntil([&] { return admin.schoolID() == "hoofdlocatie"; }));
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), static_cast<QWidget*>(screen)) << "the pushed screen stays";
    ASSERT_TRUE(screen->target());
    EXPECT_EQ(screen->target()->sourceID, "bijlocatie");
    EXPECT_EQ(screen->field("primaryColor")->text(), QStringLiteral("#123456")) << "the unsaved edit stays";
    EXPECT_TRUE(screen->closeButton()->isVisible()) << "still changed, so leaving asks first";

    // Set before the promise is fulfilled, so the guard above does not fulfil it a second time if
    // one of the next checks ends the test.
    freed = true;
    release.set_value();
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    // The title is built from the id in the request, so "Voor bijlocatie" shows that the detection
    // was asked for the pushed screen's school and not for hoofdlocatie, the one picked since.
    EXPECT_EQ(screen->field("title")->text(), QStringLiteral("Voor bijlocatie"));
    const auto candidates = screen->values().find("logoCandidates");
    ASSERT_NE(candidates, screen->values().end());
    // Searching the printed form of the value is enough here: the file name can only have come
    // from the held answer, wherever in the entry it is kept.
    EXPECT_NE(candidates->second.describe().find("eigen.png"), std::string::npos) << "the detection landed in its own screen";
    EXPECT_TRUE(screen->errorLabel()->isHidden());
}

// A file in the temporary folder, as a person picks it.
std::filesystem::path writtenFile(const std::string& name, const DesktopCore::Bytes& bytes)
{
    // The name is kept as given, because an import takes the template's name from the file: "Brief
    // ouders.docx" becomes the template "Brief ouders".
    const auto path = std::filesystem::temp_directory_path() / name;
    QFile file(QString::fromStdString(path.string()));
    // Truncate replaces what an earlier run left under the same name, so no old bytes remain
    // behind a shorter new content.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

// Walks through the list's whole life: read, refused imports, a good import that opens its editor,
// opening by the row, and deletion. The seeded letter is there all along, so the counts go from 1
// to 2 and back to 1.
TEST_F(BrandingWindow, TheBoardImportsAWordTemplateAndDeletesItAfterTheQuestion)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr) << "the route shows the templates, not the placeholder";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    ASSERT_EQ(screen->scope()->templates.size(), 1u) << "the seeded letter";
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
    EXPECT_TRUE(screen->importButton()->isVisible());
    grab(*window, "admin-templates-seeded.png");
    // Control-R reads the list again.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier);
    // Checked before the event loop runs again, so the shortcut must have started the load itself.
    EXPECT_TRUE(screen->loading());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));

    // Refused before anything is sent: a file too large by its size rule, one that cannot be opened
    // or read by the system's own words for it.
    const auto ownError = [](const std::filesystem::path& path) {
        QFile file(QString::fromStdString(path.string()));
        if (file.open(QIODevice::ReadOnly)) file.read(1);
        return file.errorString().toStdString();
    };
    QTemporaryDir folder;
    const std::filesystem::path missing = folder.filePath(QStringLiteral("weg.docx")).toStdString();
    const std::filesystem::path directory = folder.path().toStdString();
    struct Refusal { const char* name; std::filesystem::path file; std::string shown; };
    const std::vector<Refusal> refusals{
        {"too large", writtenFile("groot.docx", DesktopCore::Bytes(8'388'609, 'x')), localizedDescription(FileFailure::tooLarge)},
        {"missing", missing, ownError(missing)},
        {"a folder", directory, ownError(directory)},
    };
    for (const auto& refusal : refusals) {
        // Nothing is awaited after the call: these refusals come from looking at the file on this
        // side, so the error stands there at once and no work is left running.
        screen->importTemplateFile(refusal.file);
        EXPECT_TRUE(screen->errorLabel()->isVisible()) << refusal.name;
        EXPECT_EQ(screen->errorLabel()->text().toStdString(), refusal.shown) << refusal.name;
        // Compares the expected texts themselves with the general "unavailable" one. If they were
        // the same, the check above could not tell a precise message from the general one.
        EXPECT_NE(refusal.shown, localizedDescription(FileFailure::unavailable)) << refusal.name;
        EXPECT_FALSE(screen->working()) << refusal.name;
    }

    screen->importTemplateFile(writtenFile("Brief ouders.docx",
                                   TestSupport::wordFile("<w:p><w:r><w:t>Beste {{naam}}, op {{datum}}</w:t></w:r></w:p>")));
    EXPECT_TRUE(screen->working());
    EXPECT_TRUE(screen->errorLabel()->isVisible()) << "the last error stays until the list is read again";
    // The import is followed by a fresh read of the list, so all four parts are needed: no work,
    // no load, a scope, and the second template in it. On a timeout the screen's own error is
    // printed as the reason.
    ASSERT_TRUE(spinUntil([&] { return !screen->working() && !screen->loading() && screen->scope() && screen->scope()->templates.size() == 2; }))
        << screen->errorLabel()->text().toStdString();
    EXPECT_FALSE(screen->errorLabel()->isVisible());
    // An imported template is added at the end of the list, so the last entry is the new one and
    // gives the id for the steps below.
    const auto id = *screen->scope()->templates.back()["id"]->stringValue();
    // The document holds {{naam}} and {{datum}}, so two fields are expected.
    EXPECT_EQ(screen->scope()->templates.back()["fields"]->arrayValue()->size(), 2u) << "its placeholders became fields";
    // The editor opens on the imported template; closing it brings the list back.
    ASSERT_TRUE(spinUntil([&] { return screen->editor() != nullptr; })) << "the import opens its template";
    auto* opened = screen->editor();
    ASSERT_TRUE(spinUntil([&] { return !opened->loading(); }));
    EXPECT_EQ(opened->templateID(), id);
    // Leaving the editor has the list read again, which is why the next line waits for the load as
    // well as for the editor to go.
    opened->reject();
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));
    ASSERT_NE(screen->deleteButton(id), nullptr);
    grab(*window, "admin-templates.png");

    // The row itself opens the editor.
    ASSERT_NE(screen->editButton(id), nullptr);
    // Clicks near the row's top left corner rather than in its middle, so the click lands on the
    // row itself and not on an action that stands in it.
    QTest::mouseClick(screen->editButton(id), Qt::LeftButton, {}, QPoint(12, 8));
    ASSERT_TRUE(spinUntil([&] { return screen->editor() != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !screen->editor()->loading(); }));
    screen->editor()->reject();
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));

    QTest::mouseClick(screen->deleteButton(id), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->deleteQuestion()->isVisible());
    EXPECT_EQ(screen->deleteQuestion()->text().toStdString(), l10n->text("BRANDING.DELETE_TEMPLATE_CONFIRM_TITLE"));
    EXPECT_TRUE(screen->deleteQuestion()->informativeText().contains(QStringLiteral("Brief ouders")));
    grab(*screen->deleteQuestion(), "admin-templates-delete.png");
    // The delete runs and then the list is read again. The row's button may only be looked for
    // after that, since the rows are made from the list.
    answer(screen->deleteQuestion(), QMessageBox::DestructiveRole);
    ASSERT_TRUE(spinUntil([&] { return !screen->working() && !screen->loading() && screen->scope() && screen->scope()->templates.size() == 1; }));
    EXPECT_EQ(screen->deleteButton(id), nullptr) << "the deleted template's row is gone";
}

// The screen's title follows the interface language. A row whose entry has no "id" still opens the
// editor, on that empty id rather than on a new template, and the editor says it found none; its
// delete question names no template, since that delete removes none. The AI button's new template
// has no id at all.
TEST_F(BrandingWindow, EveryRowOpensTheEditorOnItsOwnIdAndTheTitleFollowsTheLanguage)
{
    // An entry with a name and nothing else. It replaces the whole list, so the screen has exactly
    // one row and that row has no id.
    const AnyValue::Map unnamed{{"name", AnyValue("Zonder kenmerk")}};
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update(
        {{"branding.documentTemplates", AnyValue(AnyValue::Array{AnyValue(unnamed)})}}));
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    EXPECT_EQ(screen->windowTitle().toStdString(), l10n->text("BRANDING.DOCUMENT_TEMPLATES_SECTION"));
    // The language changes while the screen is open. l10n then gives the English text for the same
    // key, so the second comparison holds only if the title was set again.
    language->choose("en");
    TestSupport::settle();
    EXPECT_EQ(screen->windowTitle().toStdString(), l10n->text("BRANDING.DOCUMENT_TEMPLATES_SECTION"));
    const auto labels = screen->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [&](const QLabel* label) { return label->text() == screen->windowTitle(); }))
        << "the heading shows the title";

    // A missing id is treated as an empty one, so both of the row's buttons are found under "".
    auto* row = screen->editButton("");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isEnabled());
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(12, 8));
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr) << "a row without an id opens the editor too";
    // An empty id and no id at all mean different things to the editor: "" looks for a template
    // and reports that there is none, while std::nullopt, checked at the end of this test, starts
    // a new one.
    EXPECT_EQ(editor->templateID(), std::optional<std::string>(""));
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_EQ(editor->errorLabel()->text().toStdString(), l10n->text("BRANDING.TEMPLATE_UPLOAD_ERROR"));
    // Its Retry, like the rest of the form, waits while another console step holds the model.
    ASSERT_TRUE(editor->retryButton()->isVisible());
    EXPECT_TRUE(editor->retryButton()->isEnabled());
    {
        // The model runs one step at a time. A step that waits on a future keeps it busy for as
        // long as the test needs, and its empty Apply changes nothing when it ends.
        auto& model = consoleScreen->workspace()->admin();
        std::promise<void> release;
        const auto held = release.get_future().share();
        ASSERT_TRUE(model.performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
            held.wait();
            return Admin::NativeAdminModel::Apply{};
        }));
        TestSupport::settle();
        EXPECT_FALSE(editor->retryButton()->isEnabled());
        // The step has to be released before the wait below: the model stays busy until the future
        // is fulfilled, so waiting first would only run into the timeout.
        release.set_value();
        ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
        TestSupport::settle();
        EXPECT_TRUE(editor->retryButton()->isEnabled());
    }
    editor->reject();
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));

    ASSERT_NE(screen->deleteButton(""), nullptr);
    QTest::mouseClick(screen->deleteButton(""), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(screen->deleteQuestion()->isVisible());
    EXPECT_EQ(screen->deleteQuestion()->informativeText().toStdString(),
              l10n->text("BRANDING.DELETE_TEMPLATE_CONFIRM_MESSAGE", {{"name", l10n->text("BRANDING.DELETE_TEMPLATE_FALLBACK_NAME")}}));
    answer(screen->deleteQuestion(), QMessageBox::RejectRole);
    TestSupport::settle();

    QTest::mouseClick(screen->authorButton(), Qt::LeftButton);
    ASSERT_NE(screen->editor(), nullptr);
    // std::nullopt and not "": the author button must not take over the id of the row that was
    // opened before.
    EXPECT_EQ(screen->editor()->templateID(), std::nullopt) << "a new template";
    ASSERT_TRUE(spinUntil([&] { return !screen->editor()->loading(); }));
    EXPECT_TRUE(screen->editor()->errorLabel()->isHidden());
}

// While another console step holds the model, the store refuses a delete or an import before
// sending anything; the screen still says why instead of leaving the error row empty, below the
// progress indicator, and its Retry waits until the model is free.
TEST_F(BrandingWindow, ADeleteOrImportRefusedWhileTheConsoleIsBusySaysWhy)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    ASSERT_EQ(screen->scope()->templates.size(), 1u) << "the seeded letter";
    const auto* seededID = screen->scope()->templates.front()["id"];
    // Both pointers are checked before the id is copied; the copy also stays valid when the list
    // is replaced later.
    ASSERT_TRUE(seededID && seededID->stringValue());
    const auto seeded = *seededID->stringValue();
    const auto file = writtenFile("ouders.docx", TestSupport::wordFile("<w:p><w:r><w:t>{{naam}}</w:t></w:r></w:p>"));
    auto& model = consoleScreen->workspace()->admin();
    // Split in two because the model must be free for the first part and busy for the second: the
    // delete's question is opened first, the model is then held, and only the answer falls in the
    // busy time. The import needs no preparation.
    struct Case { const char* name; std::function<void()> start; std::function<void()> finish; };
    const Case cases[] = {
        {"delete", [&] {
             QTest::mouseClick(screen->deleteButton(seeded), Qt::LeftButton);
             TestSupport::settle();
             ASSERT_TRUE(screen->deleteQuestion()->isVisible());
         }, [&] { answer(screen->deleteQuestion(), QMessageBox::DestructiveRole); }},
        {"import", [] {}, [&] { screen->importTemplateFile(file); }},
    };
    for (const auto& c : cases) {
        c.start();
        std::promise<void> release;
        const auto held = release.get_future().share();
        // From here until release the model is busy. The case's name is printed on failure, since
        // both cases run through the same lines.
        ASSERT_TRUE(model.performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
            held.wait();
            return Admin::NativeAdminModel::Apply{};
        })) << c.name;
        // The action itself, carried out while the model is held.
        c.finish();
        TestSupport::settle();
        EXPECT_EQ(screen->errorLabel()->text().toStdString(), userMessage(Admin::unavailableFailure())) << c.name;
        auto* progress = screen->findChild<QProgressBar*>(QStringLiteral("templatesProgress"));
        auto* retry = screen->findChild<QPushButton*>(QStringLiteral("templatesRetry"));
        ASSERT_TRUE(progress && retry) << c.name;
        EXPECT_TRUE(progress->isVisible()) << c.name;
        EXPECT_TRUE(screen->errorLabel()->isVisible()) << c.name;
        // A smaller y is higher on the screen, so the bar stands above the error and the error
        // does not push it down.
        EXPECT_LT(progress->mapTo(screen, QPoint()).y(), screen->errorLabel()->mapTo(screen, QPoint()).y())
            << c.name << ": the progress indicator, then the error";
        EXPECT_TRUE(retry->isVisible()) << c.name;
        // Visible but disabled: the person sees that the list can be read again, but a load would
        // be refused as well while the model is busy.
        EXPECT_FALSE(retry->isEnabled()) << c.name << ": no reload while the model is busy";
        release.set_value();
        ASSERT_TRUE(spinUntil([&] { return !model.busy(); })) << c.name;
        // The button must come back to life by itself when the model is free again, without
        // another click or a reload.
        EXPECT_TRUE(retry->isEnabled()) << c.name;
        EXPECT_EQ(screen->scope()->templates.size(), 1u) << c.name << ": the list stays as loaded";
    }
}

TEST_F(BrandingWindow, InArabicTheTemplatesAreMirrored)
{
    // The language is chosen before the screen is opened, so it is laid out from the right from
    // the start.
    language->choose("ar");
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    // The file's name is Arabic too, so the import must carry a name outside Latin script through
    // to the list.
    screen->importTemplateFile(writtenFile("قالب.docx", TestSupport::wordFile("<w:p><w:r><w:t>{{naam}}</w:t></w:r></w:p>")));
    ASSERT_TRUE(spinUntil([&] { return !screen->working() && !screen->loading() && screen->scope() && screen->scope()->templates.size() == 2; }));
    grab(*window, "admin-templates-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    const auto id = *screen->scope()->templates.back()["id"]->stringValue();
    // In a mirrored row the action that normally ends it at the right has its left edge in the
    // left half of the screen.
    EXPECT_LT(screen->deleteButton(id)->mapTo(screen, QPoint()).x(), screen->width() / 2) << "the row's action stands on the left";
}

// The seeded letter's editor as the board administrator opens it from its row.
Admin::NativeDocumentTemplateEditor* openSeededEditor(Admin::NativeDocumentTemplatesView* screen)
{
    // A button pressed while the list still loads would open nothing, so the load is awaited first
    // and the editor's own load after the click.
    EXPECT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    auto* edit = screen->editButton("sjabloon-brief-ouders");
    EXPECT_NE(edit, nullptr);
    if (!edit) return nullptr;
    QTest::mouseClick(edit, Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    EXPECT_NE(editor, nullptr);
    if (editor) {
        EXPECT_TRUE(spinUntil([&] { return !editor->loading() && editor->scope().has_value(); }));
    }
    return editor;
}

QPlainTextEdit* configurationText(Admin::NativeConfigurationFields* fields, const QString& place)
{
    // The controls are named after their kind and their place in the map: "value:fields/1/title"
    // is the title of the second entry of "fields". Null when nothing stands at that place, or
    // when the value there is not edited as a longer text.
    return fields->findChild<QPlainTextEdit*>(QStringLiteral("value:") + place);
}

// Takes one editor through opening, editing, a good save and a refused one. The later parts build
// on the earlier: the refused save starts from the list that the good save stored.
TEST_F(BrandingWindow, TheBoardEditsTheSeededTemplatesDetailsAndFieldsAndSavesThem)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Brief aan ouders"));
    EXPECT_EQ(editor->kindPicker()->currentData().toString(), QStringLiteral("brief"));
    EXPECT_TRUE(editor->enabledSwitch()->isChecked());
    EXPECT_FALSE(editor->audiencePicker()->isVisible()) << "the organisation's templates have no audience";
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_TRUE(editor->formPreviewButton()->isVisible());
    EXPECT_EQ(editor->formPreviewButton()->text().toStdString(), l10n->text("NATIVE.SURVEY_AUTHOR.PREVIEW"));
    EXPECT_EQ(editor->leaveQuestion()->text().toStdString(), l10n->text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE"));
    EXPECT_TRUE(editor->progressIndicator()->isHidden()) << "nothing runs once loaded";
    // The description stands as high as its text, from three lines up, and never scrolls.
    {
        auto* field = editor->descriptionField();
        const auto stored = field->toPlainText();
        // Measures the field with a given number of lines. The settle is needed because the new
        // height comes with the layout and not with the text itself.
        const auto heightWith = [&](int lines) {
            field->setPlainText(QStringList(lines, QStringLiteral("regel")).join(QLatin1Char('\n')));
            TestSupport::settle();
            return field->height();
        };
        const int one = heightWith(1), three = heightWith(3), six = heightWith(6), twenty = heightWith(20);
        // One line and three lines give the same height, so three lines is the lower bound; six
        // and twenty must each be higher than the one before, so there is no upper bound within
        // that range.
        EXPECT_EQ(one, three) << "never fewer than three lines";
        EXPECT_LT(three, six);
        EXPECT_LT(six, twenty) << "no line limit";
        field->setPlainText(stored);
        TestSupport::settle();
        // The edits are judged by comparing the present value with the loaded one, not by counting
        // changes, so putting the text back leaves nothing to save.
        EXPECT_FALSE(editor->hasChanges());
    }

    // Typing the name back to what it was leaves nothing to save; only white space cannot be saved.
    type(editor->nameField(), QStringLiteral("Brief"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    type(editor->nameField(), QStringLiteral("Brief aan ouders"));
    EXPECT_FALSE(editor->hasChanges());
    type(editor->nameField(), QStringLiteral("   "));
    // Three spaces differ from the stored name, so there is a change, yet Save stays off: a name
    // needs at least one character that is no white space.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    type(editor->nameField(), QStringLiteral("Brief aan ouders en verzorgers"));

    QTest::mouseClick(editor->formGroup(), Qt::LeftButton);
    auto* fields = editor->fieldsEditor();
    // The groups are folded until they are clicked, from the outside in: the form, then its list
    // of fields, then the second field, whose position is 1.
    QTest::mouseClick(fields->findChild<QToolButton*>(QStringLiteral("group:fields")), Qt::LeftButton);
    QTest::mouseClick(fields->findChild<QToolButton*>(QStringLiteral("group:fields/1")), Qt::LeftButton);
    auto* title = configurationText(fields, QStringLiteral("fields/1/title"));
    ASSERT_NE(title, nullptr) << "the second field's title is editable";
    // insertPlainText replaces the selection and goes through the document as typing does, so the
    // form sees an edit.
    title->selectAll();
    title->insertPlainText(QStringLiteral("Naam van de ouder"));
    TestSupport::settle();
    grab(*editor, "admin-template-editor.png");

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // The save reads the list again, so the editor is done when no work and no load is running and
    // its value equals the stored one.
    ASSERT_TRUE(spinUntil([&] { return !editor->working() && !editor->loading() && !editor->hasChanges(); }))
        << editor->errorLabel()->text().toStdString();
    const auto stored = storedBranding();
    const auto& entry = stored.at("documentTemplates").arrayValue()->front();
    EXPECT_EQ(*entry["name"]->stringValue(), "Brief aan ouders en verzorgers");
    // Entry 1 of the list is the field whose title was changed. Its technical name stays the same,
    // since the text in the Word file refers to the field by that name.
    EXPECT_EQ(*(*(*entry["fields"])[1])["title"]->stringValue(), "Naam van de ouder");
    EXPECT_EQ(*(*(*entry["fields"])[1])["name"]->stringValue(), "naam_ouder") << "names never change";

    // Another administrator changes the list meanwhile: refused, the edits stay, Close asks first.
    type(editor->nameField(), QStringLiteral("Brief"));
    // A copy of the stored list with another description, written back as somebody else's save.
    // The editor still holds the list from its own last load.
    auto list = *stored.at("documentTemplates").arrayValue();
    list.front().mapValue()->insert_or_assign("description", AnyValue("Elders gewijzigd"));
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"branding.documentTemplates", AnyValue(list)}}));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->working() && editor->errorLabel()->isVisible(); }));
    // The two edits touch different keys, name and description, but the list is stored as one
    // value. So a change anywhere in it since the load makes the save stop rather than overwrite
    // the other one.
    EXPECT_EQ(editor->errorLabel()->text().toStdString(), l10n->text("NATIVE.CHANGED_ELSEWHERE"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Brief"));
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->leaveQuestion()->isVisible());
    EXPECT_TRUE(editor->isVisible());
    // The Destructive role drops the edits; the sheet then closes without writing anything.
    answer(editor->leaveQuestion(), QMessageBox::DestructiveRole);
    EXPECT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
}

// Unsaved edits are dropped only through the Close button's question: Escape and the window's close
// box leave the sheet open without asking. With nothing unsaved, Escape closes it.
TEST_F(BrandingWindow, OnlyTheTemplateEditorsCloseButtonAsksAboutUnsavedEdits)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    // A QPointer turns null when the editor is destroyed, so the checks below can tell a sheet
    // that closed by mistake from one that is still open, without reading freed memory.
    QPointer<Admin::NativeDocumentTemplateEditor> editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    const auto stored = editor->nameField()->text();
    type(editor->nameField(), QStringLiteral("Brief aan verzorgers"));
    ASSERT_TRUE(editor->hasChanges());

    // Two ways out that a window offers by itself. The second also checks the return value:
    // close() gives false when the window has refused it.
    const struct {
        const char* name;
        std::function<void()> dismiss;
    } blocked[] = {
        {"Escape", [&] { QTest::keyClick(editor->nameField(), Qt::Key_Escape); }},
        {"close box", [&] { EXPECT_FALSE(static_cast<QWidget*>(editor.data())->close()); }},
    };
    for (const auto& way : blocked) {
        SCOPED_TRACE(way.name);
        way.dismiss();
        TestSupport::settle();
        // Comes before the other checks, which would otherwise read through a null pointer if the
        // sheet had gone.
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isVisible()) << "unsaved edits keep the sheet";
        EXPECT_FALSE(editor->leaveQuestion()->isVisible()) << "only the Close button asks";
        EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Brief aan verzorgers"));
    }

    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(editor->leaveQuestion()->isVisible());
    answer(editor->leaveQuestion(), QMessageBox::RejectRole);
    TestSupport::settle();
    EXPECT_TRUE(editor->isVisible()) << "cancelled: the edits stay";

    // Back to the stored name, so there is nothing unsaved although the field has been edited
    // twice.
    type(editor->nameField(), stored);
    ASSERT_FALSE(editor->hasChanges());
    QTest::keyClick(editor->nameField(), Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return screen->editor() == nullptr; })) << "nothing unsaved: Escape closes";
    // Tests the pointer first, since the sheet may be destroyed by now; if it still exists, its
    // question must not be showing.
    EXPECT_FALSE(editor && editor->leaveQuestion()->isVisible());
}

// The text binding reads a key's text and nothing else, and writes into the entry being edited.
TEST_F(BrandingWindow, TheTemplatesTextBindingReadsOnlyTextAndWritesTheEditedEntry)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->stringBinding("name").get(), "Brief aan ouders");
    EXPECT_EQ(editor->stringBinding("enabled").get(), "") << "a Bool is no text";
    EXPECT_EQ(editor->stringBinding("fields").get(), "") << "a list is no text";
    EXPECT_EQ(editor->stringBinding("absent").get(), "");
    // Kept so that the old text can be put back at the end, which must leave the entry equal to
    // the loaded one again.
    const auto description = editor->stringBinding("description").get();
    editor->stringBinding("description").set("Voor alle ouders");
    // Writing through the binding must change the entry the editor saves, not a copy of it; the
    // Save button follows at once.
    EXPECT_EQ(editor->value().at("description"), AnyValue("Voor alle ouders"));
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->stringBinding("description").set(description);
    EXPECT_FALSE(editor->hasChanges());
}

// The name and description are the console's labelled fields, and a kind the picker does not offer is
// shown as stored rather than as the first kind.
TEST_F(BrandingWindow, TheTemplatesMetadataUsesLabelledFieldsAndKeepsAnUnknownStoredKind)
{
    // The stored list is copied, one key of its first entry is changed and the list is written
    // back before the screen is opened, so the editor meets the unknown kind already when it
    // loads.
    auto seeded = *storedBranding().at("documentTemplates").arrayValue();
    ASSERT_FALSE(seeded.empty());
    auto entry = *seeded.front().mapValue();
    entry.insert_or_assign("visualType", AnyValue("circulaire"));
    seeded.front() = AnyValue(entry);
    ASSERT_TRUE(backend()
                    .local->firestore()
                    ->document("tenants/demoschool")
                    .update({{"branding.documentTemplates", AnyValue(seeded)}}));
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());

    const struct {
        QWidget* input;
        const char* key;
    } fields[] = {{editor->nameField(), "BRANDING.METADATA.TITLE"},
                  {editor->descriptionField(), "BRANDING.METADATA.DESCRIPTION"}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.key);
        // An AdminField is the direct parent of its input, so the input's parent leads to the
        // caption that belongs to it.
        auto* labelled = qobject_cast<Admin::AdminField*>(field.input->parentWidget());
        ASSERT_NE(labelled, nullptr) << "the input sits in a labelled field";
        EXPECT_EQ(labelled->labelText()->text().toStdString(), l10n->text(field.key));
        EXPECT_TRUE(labelled->labelText()->isVisible());
        EXPECT_LT(labelled->labelText()->font().pointSizeF(), field.input->font().pointSizeF())
            << "the label is a caption";
        // The caption is a widget of its own, so a screen reader would not link it to the input;
        // the input carries the same text as its accessible name.
        EXPECT_EQ(field.input->accessibleName().toStdString(), l10n->text(field.key));
    }

    auto* kind = editor->kindPicker();
    EXPECT_EQ(kind->count(), 9) << "the nine kinds and no other";
    // A QComboBox without a selection has index -1. If the first kind were selected instead, a
    // later save could quietly replace the stored one.
    EXPECT_EQ(kind->currentIndex(), -1) << "a kind none of them names selects none";
    EXPECT_EQ(editor->stringBinding("visualType").get(), "circulaire");
    EXPECT_FALSE(editor->hasChanges()) << "showing the stored kind is no edit";
}

// Every way a save can fail shows that failure's own message, also a refusal before anything is
// written, and the edits stay.
TEST_F(BrandingWindow, EveryFailedTemplateSaveShowsItsOwnMessageAndKeepsTheEdits)
{
    // Opened for its side effect: there is now a console with a model that the editors below can
    // share.
    ASSERT_NE(openRoute(Admin::AdminRoute::templates), nullptr);
    auto& model = consoleScreen->workspace()->admin();
    auto tenant = backend().local->firestore()->document("tenants/demoschool");
    // The list as seeded, which the cases vary and which must be in the store again at the end.
    const auto seeded = *storedBranding().at("documentTemplates").arrayValue();
    ASSERT_FALSE(seeded.empty());
    const auto seededID = *seeded.front()["id"]->stringValue();
    const auto storeList = [&](const AnyValue::Array& list) {
        ASSERT_TRUE(tenant.update({{"branding.documentTemplates", AnyValue(list)}}));
    };
    const auto unavailable = userMessage(Admin::unavailableFailure());
    std::promise<void> release;
    const auto held = release.get_future().share();
    // Frees the held step when an ASSERT leaves the test early. It is declared after the promise
    // and so runs before the promise is destroyed.
    auto releaseOnExit = qScopeGuard([&] { release.set_value(); });

    struct Case {
        const char* name;
        std::optional<std::string> school;
        std::function<void()> beforeLoad;
        std::function<void()> beforeSave;
        std::string message;
    };
    const Case cases[] = {
        // The function's refusal as the user reads it, not the console's own line for it.
        {"backend function error", std::nullopt,
         [&] {
             auto list = seeded;
             list.front().mapValue()->insert_or_assign("fileId", AnyValue("../elders"));
             storeList(list);
         },
         [] {},
         userMessage(Admin::AdminError{std::string(ErrorDomain::functions), 3, "a file id is not a plain identifier"})},
        {"too many templates", std::nullopt,
         [&] {
             auto list = seeded;
             // Adds entries while the size is still at or below the maximum, so the loop ends with
             // exactly one too many. The seeded entry stays first and can still be opened by its
             // id.
             for (std::size_t n = 0; list.size() <= Admin::maximumDocumentTemplates; ++n) {
                 list.emplace_back(
                     AnyValue::Map{{"id", AnyValue("extra-" + std::to_string(n))}, {"name", AnyValue("Extra")}});
             }
             storeList(list);
         },
         [] {}, unavailable},
        // A published school the console does not offer: its list can be read, not edited.
        {"no edit right", "nieuwelocatie",
         [&] {
             // A new school is made from an existing one's document, so it has everything a
             // published school has. Only the seeded templates are put in its "branding".
             auto database = backend().local->firestore("demoschool");
             auto school = database->document("scholen/hoofdlocatie").get();
             ASSERT_TRUE(school && school->exists());
             auto data = school->data();
             data.insert_or_assign("branding", AnyValue(AnyValue::Map{{"documentTemplates", AnyValue(seeded)}}));
             ASSERT_TRUE(database->document("scholen/nieuwelocatie").set(data));
         },
         [] {}, unavailable},
        // Loaded before the console turns busy, as an editor already open would be.
        {"console busy", std::nullopt, [&] { storeList(seeded); },
         [&] {
             // Runs in beforeSave, after the editor has loaded, because a held model would not let
             // it load. This case comes last, since the model stays busy until the loop is over.
             ASSERT_TRUE(model.performWithScope([held]() -> Admin::AdminResult<Admin::NativeAdminModel::Apply> {
                 held.wait();
                 return Admin::NativeAdminModel::Apply{};
             }));
         },
         unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.beforeLoad();
        // Built on the stack without a parent, so it is destroyed at the end of its round and
        // leaves nothing for the next case.
        Admin::NativeDocumentTemplateEditor editor(model, *l10n, nullptr, c.school, seededID);
        ASSERT_TRUE(spinUntil([&] { return !editor.loading(); }));
        ASSERT_TRUE(editor.scope().has_value()) << editor.errorLabel()->text().toStdString();
        // Only the case with a school has no right to edit. The others must get as far as the
        // save, or they would fail for this reason and not for their own.
        EXPECT_EQ(editor.scope()->canEdit, !c.school.has_value());
        c.beforeSave();
        editor.stringBinding("name").set("Brief aan alle ouders");
        // Called directly, so the refusal has to come from the save itself and not from the state
        // of a button.
        editor.save();
        ASSERT_TRUE(spinUntil([&] { return !editor.working(); }));
        // Three of the cases share the general message and the backend's refusal brings its own,
        // so the expected text is worked out per case.
        EXPECT_EQ(editor.errorLabel()->text().toStdString(), c.message);
        EXPECT_EQ(editor.stringBinding("name").get(), "Brief aan alle ouders") << "the edits stay";
        EXPECT_TRUE(editor.hasChanges());
    }
    // Dismissed before the promise is fulfilled by hand, since a second set_value would throw.
    releaseOnExit.dismiss();
    release.set_value();
    EXPECT_TRUE(spinUntil([&] { return !model.busy(); }));
    // The busy case stored the seeded list again before it loaded, so an equal list here means
    // that none of the four attempts wrote anything.
    EXPECT_EQ(*storedBranding().at("documentTemplates").arrayValue(), seeded) << "nothing was written";
}

// The preview gets the entry as it is being edited. The unsaved name is typed first, so the
// window's title can show where the preview took its data from.
TEST_F(BrandingWindow, TheTemplatesFormIsTriedInThePreviewWithItsUnsavedChanges)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    // The button belongs to the form: under its editors, above the AI section, apart from Save.
    QTest::mouseClick(editor->formGroup(), Qt::LeftButton);
    TestSupport::settle();
    // Positions are mapped into the editor, because the widgets sit in different containers and
    // their own coordinates cannot be compared.
    const auto top = [&](QWidget* widget) { return widget->mapTo(editor, QPoint()).y(); };
    const auto bottom = [&](QWidget* widget) { return top(widget) + widget->height(); };
    ASSERT_TRUE(editor->surveyEditor()->isVisible());
    ASSERT_TRUE(editor->aiSection()->isVisible());
    ASSERT_TRUE(editor->formPreviewButton()->isVisible());
    // Three comparisons make one chain: form, preview button, AI section, Save. A lower edge may
    // touch the next upper edge but must not pass it.
    EXPECT_LE(bottom(editor->surveyEditor()), top(editor->formPreviewButton()));
    EXPECT_LE(bottom(editor->formPreviewButton()), top(editor->aiSection()));
    EXPECT_LE(bottom(editor->aiSection()), top(editor->saveButton()));
    type(editor->nameField(), QStringLiteral("Brief aan verzorgers"));
    QTest::mouseClick(editor->formPreviewButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* preview = editor->findChild<Admin::NativeDocumentTemplateFormPreview*>();
    ASSERT_NE(preview, nullptr) << "the button opens the preview";
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Brief aan verzorgers")) << "the entry as edited, not as saved";
    // Loading the form ends in fields or in an error, and waiting for both keeps a failure from
    // running into the timeout. The number of evaluations is printed to show how far it came.
    ASSERT_TRUE(spinUntil([&] { return !preview->form()->fields().empty() || !preview->errorText().isEmpty(); }))
        << preview->evaluations();
    EXPECT_EQ(preview->form()->fields().size(), 4u) << "each field once, though the template lists those its form asks for";
    EXPECT_EQ(preview->errorText(), QString());
    TestSupport::settle();
    grab(*preview, "admin-template-form-preview.png");

    // An answer is evaluated once it changes, not again when the same text is typed over it.
    // The parent's name: the first line that takes text (the date opens a sheet). Looked up each
    // time, since another form would make the inputs again.
    const auto nameField = [&]() -> QLineEdit* {
        QLineEdit* found = nullptr;
        for (auto* line : preview->form()->findChildren<QLineEdit*>())
            if (!found && line->isVisible() && !line->isReadOnly()) found = line;
        return found;
    };
    ASSERT_NE(nameField(), nullptr);
    // The count before typing is kept, since showing the form may already have caused evaluations
    // of its own.
    const auto before = preview->evaluations();
    nameField()->setFocus();
    QTest::keyClicks(nameField(), QStringLiteral("Fatima"));
    ASSERT_TRUE(spinUntil([&] { return preview->evaluations() > before; }));
    TestSupport::settle();
    // Taken after the event loop has settled, so evaluations still due for the first typing are
    // counted here and not in the comparison below.
    const auto settled = preview->evaluations();
    EXPECT_EQ(nameField()->text(), QStringLiteral("Fatima")) << "typing keeps its field";
    nameField()->selectAll();
    QTest::keyClicks(nameField(), QStringLiteral("Fatima"));
    TestSupport::settle();
    // Typing over the selection passes through "F", "Fa" and so on and ends at the same text. The
    // count must not move, so neither the steps in between nor the unchanged result may start an
    // evaluation.
    EXPECT_EQ(preview->evaluations(), settled) << "the same answers need no evaluation";
    // Answers given in the preview are for trying only; the entry still holds just the name that
    // was typed in the editor.
    EXPECT_EQ(editor->value().at("name"), AnyValue("Brief aan verzorgers")) << "the preview stores nothing";
    preview->reject();
}

TEST_F(BrandingWindow, ATemplatePreviewWhoseRuntimeFailsToLoadShowsTheError)
{
    // The last argument makes the survey engine. This one returns an error in place of an engine,
    // so the failure path is reached without depending on the real runtime.
    Admin::NativeDocumentTemplateFormPreview preview(
        AnyValue::Map{{"surveyJson", AnyValue(AnyValue::Map{})}}, *l10n, nullptr, [] {
            return std::expected<std::unique_ptr<NativeSurveyEngine>, SurveyEngineError>(
                std::unexpected(FileFailure::unavailable));
        });
    preview.show();
    // The engine is asked for after the preview is shown and the error arrives through the event
    // loop, so the test waits for its text.
    ASSERT_TRUE(spinUntil([&] { return !preview.errorText().isEmpty(); }));
    EXPECT_EQ(preview.windowTitle(), QString()) << "no name, no title";
    EXPECT_TRUE(preview.form()->fields().empty());
    // Without an engine there is nothing to evaluate with, so the count must stay at zero and no
    // field may be drawn.
    EXPECT_EQ(preview.evaluations(), 0u);
}

// Follows the file on disk from the click to the end: it must exist while the editor is open, be
// readable by its owner alone, and be gone once the editor has closed.
TEST_F(BrandingWindow, TheStoredWordFileIsShownFromAPrivateCopyThatGoesWithTheEditor)
{
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->previewButton(), Qt::LeftButton);
    // LibreOffice, when installed, makes the PDF the preview shows: that may take a while.
    for (int round = 0; round < 3 && editor->working(); ++round) spinUntil([&] { return !editor->working(); });
    ASSERT_FALSE(editor->working());
    ASSERT_EQ(editor->previewFiles().size(), 1u) << editor->errorLabel()->text().toStdString();
    const auto copy = editor->previewFiles().front();
    ASSERT_TRUE(std::filesystem::exists(copy));
    // Owner read and write and nothing else, mode 0600, with mode 0700 for the folder around it,
    // so other accounts on the machine can neither open the letter nor list its name.
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(copy.parent_path()).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    auto* preview = editor->findChild<QDialog*>(QStringLiteral("templatePreviewDialog"));
    ASSERT_NE(preview, nullptr) << "the preview opens inside the application";
    TestSupport::settle();
    // The PDF's page is drawn after the dialog shows: a grab before that shows an empty page.
    if (auto* pages = preview->findChild<QWidget*>(QStringLiteral("previewContent")); pages && editor->shownPreview().endsWith(u".pdf")) {
        // Counts dark pixels on every second column of every second row, a quarter of the picture,
        // which is plenty to tell a page of text from a blank one and keeps the repeated grabs
        // cheap.
        const auto inked = [pages] {
            const auto image = pages->grab().toImage();
            int dark = 0;
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2) dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
            return dark;
        };
        // More than 200 sampled pixels with a grey value below 96. An empty white page has none,
        // so the wait ends only when the text has been drawn.
        EXPECT_TRUE(spinUntil([&] { return inked() > 200; })) << "the page shows the letter's text";
    }
    grab(*preview, "admin-template-preview.png");
    preview->close();
    TestSupport::settle();
    // Closing the preview has not been enough to prove anything about the file; the editor owns
    // the copy, so its closing is what must remove it.
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
    EXPECT_FALSE(std::filesystem::exists(copy)) << "no preview file is left behind";
}

// The model server's proposal for a letter, its fields written as placeholders.
constexpr const char* proposedLetter =
    R"({"message":{"role":"assistant","content":"{\"proposed\":{\"name\":\"Uitnodiging ouderavond\",\"description\":\"Een uitnodiging voor de ouderavond.\",\"paragraphs\":[{\"text\":\"Beste {{naam_ouder}},\"},{\"text\":\"Op {{datum}} is de ouderavond.\"}]}}"},"done":true})";

// The whole path of a drafted template: request, proposal, apply, sample, save. The model server
// is scripted, so the proposal is known and the paragraphs, fields and name can be compared
// exactly.
TEST_F(BrandingWindow, ANewTemplateIsDraftedWithAiAppliedPreviewedAndSavedIntoTheList)
{
    TestSupport::FakeOllamaServer modelServer;
    // Two answers are scripted by path: the list of models and the chat. Both must be in place
    // before the AI functions are registered with this server's address and used.
    modelServer.script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models":[{"name":"sjabloon-model"}]})"));
    modelServer.script("api/chat", TestSupport::FakeOllamaReply::json(proposedLetter));
    CloudBackend::registerDocumentTemplateAiFunctions(backend().local, modelServer.baseURL());
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    ASSERT_TRUE(screen->authorButton()->isVisible());
    QTest::mouseClick(screen->authorButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->scope().has_value(); }));
    EXPECT_TRUE(editor->errorLabel()->isHidden()) << editor->errorLabel()->text().toStdString();
    EXPECT_FALSE(editor->nameField()->isVisible()) << "a new template has only the AI section";
    EXPECT_FALSE(editor->saveButton()->isVisible());
    EXPECT_FALSE(editor->formPreviewButton()->isVisible()) << "no form to try before there is a template";
    auto* ai = editor->aiSection();
    ASSERT_TRUE(ai->isVisible());
    auto* hint = ai->findChild<QLabel*>(QStringLiteral("templateAiHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_LT(hint->font().pointSizeF(), ai->requestField()->font().pointSizeF()) << "the hint is a caption";

    // Only spaces, or one character too many, leave Generate off.
    struct Case { const char* name; QString request; bool enabled; };
    // The limit is 10,000 characters: 10,001 is refused and 10,000 accepted. Line breaks and tabs
    // count as white space, so a request of nothing else is as good as empty.
    const std::vector<Case> requests{{"spaces and line breaks", QStringLiteral("  \n\t "), false},
                                     {"10,001 characters", QString(10'001, QLatin1Char('a')), false},
                                     {"10,000 characters", QString(10'000, QLatin1Char('a')), true}};
    for (const auto& c : requests) {
        ai->requestField()->setPlainText(c.request);
        EXPECT_EQ(ai->generateButton()->isEnabled(), c.enabled) << c.name;
    }
    // The request field grows with a longer instruction instead of scrolling it.
    ai->requestField()->setPlainText(QStringLiteral("een"));
    TestSupport::settle();
    const int shortHeight = ai->requestField()->height();
    ai->requestField()->setPlainText(QStringLiteral("een\ntwee\ndrie\nvier\nvijf\nzes\nzeven\nacht\nnegen"));
    TestSupport::settle();
    // The text grows from one line to nine, eight more. Only four line heights of growth are asked
    // for, as the field has a minimum height that already holds some of the lines.
    EXPECT_GE(ai->requestField()->height(), shortHeight + 4 * ai->requestField()->fontMetrics().lineSpacing());
    ai->requestField()->setPlainText(QStringLiteral("Een uitnodiging voor de ouderavond"));
    // What is sent depends on the state: for a new template there is no earlier revision, no
    // applied draft and no id, and such keys are left out instead of being sent empty.
    EXPECT_FALSE(ai->aiPayload("propose").contains("revision"));
    EXPECT_FALSE(ai->aiPayload("propose").contains("draft"));
    EXPECT_FALSE(ai->aiPayload("propose").contains("templateId"));
    QTest::mouseClick(ai->generateButton(), Qt::LeftButton);
    // Waits for a proposal or an error, so a failed call ends the wait at once and the next line
    // prints its reason.
    ASSERT_TRUE(spinUntil([&] { return ai->proposal().has_value() || editor->errorLabel()->isVisible(); }));
    ASSERT_TRUE(ai->proposal().has_value())
        << editor->errorLabel()->text().toStdString();
    ASSERT_EQ(modelServer.requests("api/chat").size(), 1u);
    // The word comes from the typed instruction, so finding it in the request's body shows that
    // the person's text was sent along.
    EXPECT_NE(modelServer.requests("api/chat").front().body.find("ouderavond"), std::string::npos) << "the instruction reaches the model";
    EXPECT_FALSE(ai->revision().empty());
    EXPECT_TRUE(ai->proposalBox()->isVisible());
    EXPECT_EQ(ai->proposalBox()->findChild<QLabel*>(QStringLiteral("name"))->text(), QStringLiteral("Uitnodiging ouderavond"));
    // One selectable text per paragraph, in a group that folds away and out again; applying stays in view.
    {
        // The proposal has two paragraphs and each gets a label of its own. The placeholders stay
        // visible in braces, so the person sees where the fields will go.
        const auto paragraphs = ai->proposalBox()->findChildren<QLabel*>(QStringLiteral("paragraph"));
        ASSERT_EQ(paragraphs.size(), 2);
        EXPECT_EQ(paragraphs[0]->text(), QStringLiteral("Beste {{naam_ouder}},"));
        EXPECT_EQ(paragraphs[1]->text(), QStringLiteral("Op {{datum}} is de ouderavond."));
        EXPECT_TRUE(paragraphs[1]->textInteractionFlags() & Qt::TextSelectableByMouse);
        ASSERT_NE(ai->proposalToggle(), nullptr);
        EXPECT_EQ(ai->proposalToggle()->text().toStdString(), l10n->text("ASSISTANTS.AI_EDIT.PROPOSAL"));
        QTest::mouseClick(ai->proposalToggle(), Qt::LeftButton);
        // Folding hides the paragraphs but not the Apply button, so a long proposal can be folded
        // away and still be applied.
        EXPECT_FALSE(paragraphs[0]->isVisible());
        EXPECT_TRUE(ai->applyButton()->isVisible());
        QTest::mouseClick(ai->proposalToggle(), Qt::LeftButton);
        EXPECT_TRUE(paragraphs[0]->isVisible());
    }
    // Nothing has been saved yet, and closing the sheet now would lose the proposal; it must count
    // as a change so that leaving asks first.
    EXPECT_TRUE(editor->hasChanges()) << "a proposal shown counts as a change";
    grab(*editor, "admin-template-ai-proposal.png");

    QTest::mouseClick(ai->applyButton(), Qt::LeftButton);
    TestSupport::settle();
    ASSERT_TRUE(ai->applyQuestion()->isVisible());
    // The question's title, its Apply and Cancel, and no message under it.
    EXPECT_EQ(ai->applyQuestion()->windowTitle().toStdString(), l10n->text("AI_AUTHORING.APPLY"));
    EXPECT_TRUE(ai->applyQuestion()->text().isEmpty()) << ai->applyQuestion()->text().toStdString();
    {
        // The buttons' order in a message box depends on the platform, so both lists are sorted
        // before they are compared.
        QStringList labels;
        for (auto* button : ai->applyQuestion()->buttons()) labels << button->text();
        labels.sort();
        QStringList expected{QString::fromStdString(l10n->text("AI_AUTHORING.APPLY")), QString::fromStdString(l10n->text("COMMON.CANCEL"))};
        expected.sort();
        EXPECT_EQ(labels, expected);
    }
    grab(*ai->applyQuestion(), "admin-template-ai-apply-question.png");
    answer(ai->applyQuestion(), QMessageBox::AcceptRole);
    TestSupport::settle();
    // Applying turns the proposal into a draft: the proposal goes, the draft's editor appears, and
    // the section is now in the state where it can save.
    EXPECT_TRUE(ai->savingAi());
    EXPECT_FALSE(ai->proposal().has_value());
    EXPECT_TRUE(ai->draftEditor()->isVisible());
    // The same call now gives other keys than before the proposal. A new "propose" sends the draft
    // as its starting point and no revision, while "preview" and "save" name the revision they are
    // about.
    EXPECT_TRUE(ai->aiPayload("propose").contains("draft")) << "a later Generate reworks the applied draft";
    EXPECT_FALSE(ai->aiPayload("propose").contains("revision"));
    EXPECT_EQ(ai->aiPayload("preview").at("revision"), AnyValue(ai->revision()));
    EXPECT_EQ(ai->aiPayload("save").at("revision"), AnyValue(ai->revision()));

    QTest::mouseClick(ai->previewButton(), Qt::LeftButton);
    // Preparing the sample ends in a file or in an error, and either one ends the wait.
    ASSERT_TRUE(spinUntil([&] { return !editor->previewFiles().empty() || editor->errorLabel()->isVisible(); }));
    ASSERT_FALSE(editor->previewFiles().empty())
        << editor->errorLabel()->text().toStdString();
    const auto sample = editor->previewFiles().front();
    EXPECT_TRUE(sample.filename().string().starts_with("template-"));
    EXPECT_EQ(sample.extension(), ".docx");
    EXPECT_GT(std::filesystem::file_size(sample), 0u);
    // The preview dialog is closed before the test goes on, so the clicks that follow reach the
    // editor and not a window in front of it.
    if (auto* preview = editor->findChild<QDialog*>(QStringLiteral("templatePreviewDialog"))) preview->close();
    TestSupport::settle();
    // The editor shows a sample itself: a usable one is listed and opened, anything else lists nothing.
    {
        struct Case {
            const char* name;
            AnyValue sample;
            bool shown;
        };
        // The sample arrives as Base64 text. Missing, of another type, empty or not decodable must
        // all be turned down without adding a file; only the last row gives usable bytes.
        const std::vector<Case> cases{{"absent", AnyValue(), false},
                                      {"not text", AnyValue(std::int64_t{7}), false},
                                      {"empty once decoded", AnyValue(""), false},
                                      {"not Base64", AnyValue("***"), false},
                                      {"a Word file", AnyValue("UEsDBA=="), true}};
        for (const auto& c : cases) {
            const auto before = editor->previewFiles().size();
            EXPECT_EQ(editor->showAiSample(&c.sample), c.shown) << c.name;
            // The list grows by one for a shown sample and by none otherwise, so a refused sample
            // must not leave an empty file behind. The count is taken anew in each round, because
            // earlier samples stay listed.
            EXPECT_EQ(editor->previewFiles().size(), before + (c.shown ? 1u : 0u)) << c.name;
            if (auto* preview = editor->findChild<QDialog*>(QStringLiteral("templatePreviewDialog"))) preview->close();
            TestSupport::settle();
        }
    }

    ASSERT_TRUE(ai->draft().contains("paragraphs"));
    // The applied draft has the two paragraphs of the proposal; this is what the save turns into
    // the Word file.
    EXPECT_EQ(ai->draft().at("paragraphs").arrayValue()->size(), 2u);
    QTest::mouseClick(ai->saveButton(), Qt::LeftButton);
    // A saved draft closes its sheet by itself, unlike an edited template, whose editor stays open
    // after a save.
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; })) << "the sheet closes after the save";
    EXPECT_FALSE(std::filesystem::exists(sample)) << "the sample goes with the sheet";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope() && screen->scope()->templates.size() == 2; }));
    // Like an import, a drafted template is added at the end of the list.
    const auto& added = screen->scope()->templates.back();
    EXPECT_EQ(*added["name"], AnyValue("Uitnodiging ouderavond"));
    ASSERT_TRUE(added["fields"] && added["fields"]->arrayValue());
    ASSERT_EQ(added["fields"]->arrayValue()->size(), 2u);
    // The fields come from the placeholders in the order of the text: naam_ouder in the first
    // paragraph, datum in the second, so datum stands at position 1.
    EXPECT_EQ(*(*added["fields"]->arrayValue())[1]["name"], AnyValue("datum"));
    // The entry holds just the id of its file. The file's own record is looked up under that id,
    // so the template does not point at nothing.
    const auto file = backend().local->firestore()->document("bestanden/" + *added["fileId"]->stringValue()).get();
    ASSERT_TRUE(file && file->exists()) << "the Word file has its record";
    grab(*window, "admin-templates-after-ai.png");
}

TEST_F(BrandingWindow, WithoutAModelServerTheProposalFailsAndAnExistingTemplateSavesItsEditsFirst)
{
    // An address that refuses connections, so the call fails at once and the error path does not
    // have to wait for a timeout.
    CloudBackend::registerDocumentTemplateAiFunctions(backend().local, TestSupport::FakeOllamaServer::refusingBaseURL());
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    auto* ai = editor->aiSection();
    ai->requestField()->setPlainText(QStringLiteral("Maak de brief korter"));
    ASSERT_TRUE(ai->generateButton()->isEnabled());
    // An existing template names itself in the request; for a new one this key is left out.
    EXPECT_EQ(ai->aiPayload("propose").at("templateId"), AnyValue("sjabloon-brief-ouders"));
    type(editor->nameField(), QStringLiteral("Brief aan alle ouders"));
    // The request refers to the template by its id and so to its saved state. With an unsaved name
    // the result would rest on other data than the person sees, so Generate waits for the save.
    EXPECT_FALSE(ai->generateButton()->isEnabled()) << "an unsaved name is saved first";
    type(editor->nameField(), QStringLiteral("Brief aan ouders"));
    // Typing the old name back leaves nothing unsaved, and the button returns without a save.
    ASSERT_TRUE(ai->generateButton()->isEnabled());
    QTest::mouseClick(ai->generateButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return editor->errorLabel()->isVisible(); }));
    EXPECT_FALSE(editor->errorLabel()->text().isEmpty());
    EXPECT_FALSE(ai->proposal().has_value()) << "never a made-up draft";
    EXPECT_TRUE(ai->revision().empty());
    // The failed call leaves the editor as it was: no proposal, no revision and no change that
    // would ask a question on leaving.
    EXPECT_FALSE(editor->hasChanges());
}

// A school's template offered to chosen people or departments, reached from the school's row: the
// editor lists the school's active staff and pupils (not those switched off or expired) and its
// departments, and the save keeps the choice.
TEST_F(BrandingWindow, ASchoolTemplatesAudienceOffersTheSchoolsActivePeopleAndItsDepartments)
{
    auto database = backend().local->firestore("demoschool");
    ASSERT_TRUE(database->document("leerlingen/klas2a-02").update({{"isActive", AnyValue(false)}}));
    // Expired a day ago. The next update sets the same key a day ahead, so the pair shows that the
    // moment itself is compared and that having an expiry date is no reason to leave somebody out.
    ASSERT_TRUE(database->document("leerlingen/klas2a-03")
                    .update({{"vervaltOp", AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now() - std::chrono::hours(24)))}}));
    ASSERT_TRUE(database->document("leerlingen/klas2a-04")
                    .update({{"vervaltOp", AnyValue(DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now() + std::chrono::hours(24)))}}));
    // The entry has no "audience" key, which the editor must read as the whole school.
    const AnyValue::Map entry{{"id", AnyValue("school-brief")}, {"name", AnyValue("Brief van de locatie")}, {"description", AnyValue("")},
                              {"visualType", AnyValue("brief")}, {"enabled", AnyValue(true)}, {"fields", AnyValue(AnyValue::Array{})}};
    ASSERT_TRUE(database->document("scholen/hoofdlocatie").update({{"branding.documentTemplates", AnyValue(AnyValue::Array{AnyValue(entry)})}}));

    auto* page = openRoute(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->findChild<QPushButton*>(QStringLiteral("templates.hoofdlocatie")) != nullptr; }));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("templates.hoofdlocatie")), Qt::LeftButton);
    TestSupport::settle();
    auto* adminScreen = qobject_cast<Admin::AdminScreen*>(window->workspaceWindow()->providedScreen());
    auto* console = adminScreen ? adminScreen->root() : nullptr;
    ASSERT_NE(console, nullptr);
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(console->currentScreen());
    ASSERT_NE(screen, nullptr) << "the school's row opens its templates";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->scope().has_value(); }));
    ASSERT_EQ(screen->scope()->school, std::optional<std::string>("hoofdlocatie"));
    ASSERT_TRUE(screen->scope()->canEdit);
    // A new template has no form yet, so the school's people and departments are not asked for.
    {
        ASSERT_TRUE(screen->authorButton()->isVisible());
        QTest::mouseClick(screen->authorButton(), Qt::LeftButton);
        TestSupport::settle();
        auto* author = screen->editor();
        ASSERT_NE(author, nullptr);
        // The load may already be over after the settle, so the bar is only checked while loading
        // still runs; without the condition the test would depend on timing.
        if (author->loading()) {
            EXPECT_TRUE(author->progressIndicator()->isVisibleTo(author)) << "the bar while the scope loads";
        }
        ASSERT_TRUE(spinUntil([&] { return !author->loading() && author->scope().has_value(); }));
        EXPECT_EQ(author->templateID(), std::nullopt);
        // The options stay empty and no error shows: nothing was asked for, which differs from
        // asking and failing.
        EXPECT_TRUE(author->audienceOptions().empty());
        EXPECT_TRUE(author->errorLabel()->isHidden());
        QTest::mouseClick(author->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; }));
    }
    // A closed editor has the list read again (queued), and no editor opens while it loads; its rows
    // and their buttons are made anew.
    TestSupport::settle();
    // The button is looked up anew. The one from before the reload may have been destroyed with
    // its row.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->editButton("school-brief") != nullptr; }));
    auto* edit = screen->editButton("school-brief");
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading() && editor->scope().has_value(); }));
    ASSERT_TRUE(editor->audiencePicker()->isVisible());
    EXPECT_FALSE(editor->audienceOptions().empty()) << "an existing template's audience has its options";
    // The whole school is the mode when nothing is stored, and it draws no toggles, since there is
    // nothing to choose.
    EXPECT_EQ(editor->audienceMode(), "school");
    EXPECT_EQ(editor->audienceToggle("Onderbouw"), nullptr) << "the whole school needs no choice";

    // The index is found by the mode's stored value, not by its position or its label.
    editor->audiencePicker()->setCurrentIndex(editor->audiencePicker()->findData(QStringLiteral("people")));
    TestSupport::settle();
    // A copy of the offered items, so the searches below all look at one and the same list.
    const auto items = editor->audienceItems();
    const auto listed = [&](const std::string& path) {
        // An item's id is the path of the person's document, collection included, so a member of
        // staff and a pupil with the same id stay apart.
        return std::ranges::any_of(items, [&](const Admin::NativeDocumentTemplateEditor::AudienceItem& item) { return item.id == path; });
    };
    struct Case { const char* name; std::string path; bool offered; };
    const std::vector<Case> cases{
        {"a teacher of the school", "medewerkers/docent", true},
        {"a pupil of the school", "leerlingen/klas2a-01", true},
        {"a pupil switched off", "leerlingen/klas2a-02", false},
        {"a pupil whose account expired", "leerlingen/klas2a-03", false},
        {"a pupil whose account expires tomorrow", "leerlingen/klas2a-04", true},
    };
    for (const auto& c : cases) EXPECT_EQ(listed(c.path), c.offered) << c.name;
    // The projection compares the id alone, so the whole item can be found by its path and its
    // shown name checked next.
    const auto noah = std::ranges::find(items, std::string("leerlingen/klas2a-01"), &Admin::NativeDocumentTemplateEditor::AudienceItem::id);
    ASSERT_NE(noah, items.end());
    EXPECT_EQ(noah->name, "Noah Kok (noah.kok@demoschool.test)");
    const auto teacher = std::ranges::find(items, std::string("medewerkers/docent"), &Admin::NativeDocumentTemplateEditor::AudienceItem::id);
    ASSERT_NE(teacher, items.end());
    EXPECT_EQ(teacher->name, "Dirk Docent (docent@demoschool.test)") << "a record with its name in parts, as the console writes it";
    auto* toggle = editor->audienceToggle("leerlingen/klas2a-01");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isVisible());
    // On its box, where a person clicks.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    // Asks the editor's own selection and not the checkbox, since the selection is what a save
    // writes.
    EXPECT_TRUE(editor->isAudienceSelected("leerlingen/klas2a-01"));
    grab(*editor, "admin-template-audience.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !editor->working() && !editor->loading() && !editor->hasChanges(); }))
        << editor->errorLabel()->text().toStdString();
    // Read from the school's document in the tenant's database. The organisation's list, in the
    // default database, must not be where a school's template ends up.
    const auto stored = database->document("scholen/hoofdlocatie").get();
    ASSERT_TRUE(stored);
    const auto* list = stored->get("branding.documentTemplates");
    ASSERT_TRUE(list && list->arrayValue() && list->arrayValue()->size() == 1);
    const auto* audience = list->arrayValue()->front()["audience"];
    ASSERT_TRUE(audience);
    EXPECT_EQ(*(*audience)["mode"], AnyValue("people"));
    // The stored audience holds the full path in a list, with just the one person who was ticked.
    EXPECT_EQ(*(*audience)["personPaths"], AnyValue(AnyValue::Array{AnyValue("leerlingen/klas2a-01")}));

    // The departments are the school's own; a change of mode starts the choice afresh.
    editor->audiencePicker()->setCurrentIndex(editor->audiencePicker()->findData(QStringLiteral("departments")));
    TestSupport::settle();
    std::vector<std::string> departments;
    for (const auto& item : editor->audienceItems()) departments.push_back(item.id);
    // "Bovenbouw, havo/vwo" contains a comma and is still one department; taking the names from a
    // text split at commas would give three entries here.
    EXPECT_EQ(departments, (std::vector<std::string>{"Bovenbouw, havo/vwo", "Onderbouw"}));
    // People and departments are separate choices, so the pupil picked before must not stay
    // selected under the new mode, where no toggle would show him.
    EXPECT_FALSE(editor->isAudienceSelected("leerlingen/klas2a-01"));
}

// The toggles are drawn again after each switch from the selection and the offered people, so someone
// chosen once but no longer offered can be switched off and then leaves the list; an offered one stays.
TEST_F(BrandingWindow, ASchoolTemplatesAudienceTogglesFollowEachSwitch)
{
    const AnyValue::Map entry{
        {"id", AnyValue("school-brief")},
        {"name", AnyValue("Brief van de locatie")},
        {"enabled", AnyValue(true)},
        {"fields", AnyValue(AnyValue::Array{})},
        {"audience",
         AnyValue(AnyValue::Map{{"mode", AnyValue("people")},
                                {"personPaths", AnyValue(AnyValue::Array{AnyValue("leerlingen/klas2a-01"),
                                                                         AnyValue("leerlingen/vertrokken")})}})}};
    auto* editor = openSchoolTemplateEditor({AnyValue(entry)}, "school-brief");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->audienceMode(), "people");
    // The ids that really have a toggle on screen, in the order of the items. Comparing them with
    // the items themselves finds both a missing toggle and a hidden one.
    const auto drawn = [&] {
        std::vector<std::string> ids;
        for (const auto& item : editor->audienceItems())
            if (auto* toggle = editor->audienceToggle(item.id); toggle && toggle->isVisibleTo(editor))
                ids.push_back(item.id);
        return ids;
    };
    const auto offered = drawn();
    ASSERT_NE(std::ranges::find(offered, std::string("medewerkers/docent")), offered.end());
    auto* gone = editor->audienceToggle("leerlingen/vertrokken");
    ASSERT_NE(gone, nullptr) << "a choice no longer offered stays visible while chosen";
    // There is no record left to take a name from, so the toggle says that the person is
    // unavailable instead of showing a bare path.
    EXPECT_EQ(gone->text().toStdString(), l10n->text("BRANDING.AUDIENCE.UNAVAILABLE"));
    EXPECT_TRUE(gone->isChecked());

    // The order matters, as the switches add up: the first pupil off, the teacher on, the departed
    // pupil off. At the end the teacher alone is chosen.
    const struct {
        const char* name;
        std::string id;
        bool on;
        bool listedAfter;
    } switches[] = {
        {"an offered pupil switched off stays to be switched on again", "leerlingen/klas2a-01", false, true},
        {"an offered teacher switched on", "medewerkers/docent", true, true},
        {"a pupil no longer offered switched off leaves the list", "leerlingen/vertrokken", false, false},
    };
    for (const auto& change : switches) {
        SCOPED_TRACE(change.name);
        auto* toggle = editor->audienceToggle(change.id);
        ASSERT_NE(toggle, nullptr);
        // The toggle must start in the other state, or pressing Space would not produce the change
        // that the row describes.
        ASSERT_NE(toggle->isChecked(), change.on);
        // By keyboard, so the focus is seen to stay where the person works.
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        TestSupport::settle();
        EXPECT_EQ(editor->isAudienceSelected(change.id), change.on);
        // Looked up again, because the toggles are drawn anew after each switch and the old
        // pointer may be gone.
        auto* after = editor->audienceToggle(change.id);
        ASSERT_EQ(after != nullptr, change.listedAfter);
        if (after) {
            EXPECT_EQ(after->isChecked(), change.on);
            // A redraw would normally drop the focus with the old widget. Keyboard users would
            // then start again from the top after each switch, so the new toggle must take it
            // over.
            EXPECT_EQ(editor->focusWidget(), after) << "the switched toggle keeps the keyboard focus";
        }
        std::vector<std::string> expected;
        for (const auto& item : editor->audienceItems())
            expected.push_back(item.id);
        EXPECT_EQ(drawn(), expected) << "one toggle for each item, no other";
    }
    auto stillOffered = offered;
    // What was drawn at the start, less the departed pupil. The remaining order must be the same,
    // so a switch does not make the list jump.
    std::erase(stillOffered, std::string("leerlingen/vertrokken"));
    EXPECT_EQ(drawn(), stillOffered) << "the offered people stay, in path order";
    const auto* audience = editor->value().at("audience")["personPaths"];
    ASSERT_TRUE(audience);
    // The written paths agree with the three switches: both pupils have been removed and the
    // teacher added.
    EXPECT_EQ(*audience, AnyValue(AnyValue::Array{AnyValue("medewerkers/docent")}));
}

// A stored mode none of the three selects none of them, so choosing the whole school is an edit that
// writes the school's audience with both lists empty.
TEST_F(BrandingWindow, AnUnknownStoredAudienceModeSelectsNoModeUntilOneIsChosen)
{
    // The mode "klas" is none the picker knows, while the department beside it would be valid in
    // another mode. The editor must show neither a wrong mode nor the department's toggle as if it
    // were in use.
    const AnyValue::Map entry{
        {"id", AnyValue("school-brief")},
        {"name", AnyValue("Brief van de locatie")},
        {"enabled", AnyValue(true)},
        {"fields", AnyValue(AnyValue::Array{})},
        {"audience", AnyValue(AnyValue::Map{{"mode", AnyValue("klas")},
                                            {"departments", AnyValue(AnyValue::Array{AnyValue("Onderbouw")})}})}};
    auto* editor = openSchoolTemplateEditor({AnyValue(entry)}, "school-brief");
    ASSERT_NE(editor, nullptr);
    auto* picker = editor->audiencePicker();
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->count(), 3) << "the three modes and no other";
    EXPECT_EQ(picker->currentIndex(), -1) << "a mode none of them names selects none";
    // The editor keeps the stored text although the picker selects nothing, so a save of another
    // key would not lose it.
    EXPECT_EQ(editor->audienceMode(), "klas");
    EXPECT_FALSE(editor->hasChanges()) << "showing the stored mode is no edit";

    picker->setCurrentIndex(picker->findData(QStringLiteral("school")));
    TestSupport::settle();
    EXPECT_EQ(editor->audienceMode(), "school");
    // Choosing a mode writes the audience afresh. All three keys are there and both lists are
    // empty, so the old "Onderbouw" does not linger under the new mode.
    EXPECT_EQ(editor->value().at("audience"), AnyValue(AnyValue::Map{{"mode", AnyValue("school")},
                                                                     {"personPaths", AnyValue(AnyValue::Array{})},
                                                                     {"departments", AnyValue(AnyValue::Array{})}}));
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_EQ(editor->audienceToggle("Onderbouw"), nullptr) << "the whole school needs no choice";
}

TEST_F(BrandingWindow, InArabicTheTemplateEditorIsMirrored)
{
    language->choose("ar");
    auto* screen = qobject_cast<Admin::NativeDocumentTemplatesView*>(openRoute(Admin::AdminRoute::templates));
    ASSERT_NE(screen, nullptr);
    auto* editor = openSeededEditor(screen);
    ASSERT_NE(editor, nullptr);
    QTest::mouseClick(editor->formGroup(), Qt::LeftButton);
    TestSupport::settle();
    grab(*editor, "admin-template-editor-ar.png");
    EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
    // The right edge of the name field lies past the middle of the sheet, as it would in a layout
    // that starts from the right.
    EXPECT_GT(editor->nameField()->mapTo(editor, QPoint()).x() + editor->nameField()->width(), editor->width() / 2);
    EXPECT_GT(editor->saveButton()->mapTo(editor, QPoint()).x(), editor->width() / 2) << "Save stands on the reading side";
}

// Nineteen labelled configuration fields; the match is exact, so "Prompt" keeps its own name.
TEST(BrandingColour, OnlyAHashAndSixHexDigitsGiveAnOpaqueColour)
{
    // An empty optional stands for text that must be refused; otherwise the colour holds the
    // expected red, green and blue.
    struct Case {
        const char* text;
        std::optional<QRgb> colour;
    };
    // The accepted rows cover both letter cases and both ends of the range. The refused ones cover
    // five and seven digits, the hash at the wrong end, a letter past f, a minus sign and a space
    // that a number parser might let through, and a colour's name, which QColor would accept by
    // itself.
    const Case cases[] = {
        {"#102030", qRgb(0x10, 0x20, 0x30)}, {"#ABCDEF", qRgb(0xab, 0xcd, 0xef)}, {"#abcdef", qRgb(0xab, 0xcd, 0xef)},
        {"#000000", qRgb(0, 0, 0)},          {"#ffffff", qRgb(0xff, 0xff, 0xff)}, {"#12345", std::nullopt},
        {"#1234567", std::nullopt},          {"102030#", std::nullopt},           {"#12345g", std::nullopt},
        {"#-12345", std::nullopt},           {" #10203", std::nullopt},           {"red", std::nullopt},
        {"", std::nullopt},                  {"#", std::nullopt},
    };
    for (const auto& [text, colour] : cases) {
        const auto shown = Admin::brandingColor(text);
        // Ends the test when only one side has a colour, so the dereferences below are reached
        // with both present.
        ASSERT_EQ(shown.has_value(), colour.has_value()) << text;
        if (!shown) continue;
        // qRgb sets the alpha to 255, so equal values also mean that the colour is fully opaque.
        EXPECT_EQ(shown->rgba(), *colour) << text;
        EXPECT_EQ(shown->spec(), QColor::Rgb) << text;
    }
}

TEST(ConfigurationLabels, NineteenFieldsAreLabelledByExactKey)
{
    // The size is checked beside the full table, so a key added to one of them without the other
    // is noticed at once.
    EXPECT_EQ(Admin::configurationFieldLabelKeys().size(), 19u);
    const std::map<std::string_view, std::string_view, std::less<>> table{
        {"correctAnswer", "NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"},
        {"systemPrompt", "SHARED.WORKFLOW.STEP_PROMPT"},
        {"prompt", "SHARED.WORKFLOW.STEP_PROMPT"},
        {"wachtOpInput", "SHARED.WORKFLOW.WAIT_FOR_INPUT"},
        {"question", "SHARED.WORKFLOW.APPROVAL_QUESTION"},
        {"condition", "SHARED.WORKFLOW.CONDITION_EXPR_LABEL"},
        {"eindBericht", "SHARED.WORKFLOW.FORM_LAST_MESSAGE"},
        {"returnRoute", "SHARED.WORKFLOW.RETURN_ROUTE_LABEL"},
        {"returnLabel", "SHARED.WORKFLOW.RETURN_LABEL_LABEL"},
        {"promptSuggestie", "SHARED.WORKFLOW.USER_QUESTION"},
        {"maxIterations", "SHARED.WORKFLOW.MAX_ITERATIONS"},
        {"itemsSource", "SHARED.WORKFLOW.SUBAGENT_ITEMS_SOURCE"},
        {"itemLabelField", "SHARED.WORKFLOW.SUBAGENT_LABEL_FIELD"},
        {"maxParallel", "SHARED.WORKFLOW.SUBAGENT_MAX_PARALLEL"},
        {"resultMemoryKey", "SHARED.WORKFLOW.SUBAGENT_RESULT_MEMORY_KEY"},
        {"toolSettings", "SHARED.WORKFLOW.TOOLS_LABEL"},
        {"outputType", "SHARED.WORKFLOW.OUTPUT_CONTRACT_LABEL"},
        {"outputSchema", "SHARED.WORKFLOW.OUTPUT_CONTRACT_SCHEMA_HINT"},
        {"intakeForm", "SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"},
    };
    EXPECT_EQ(Admin::configurationFieldLabelKeys(), table);
    // One map for the whole process, not a copy per lookup.
    EXPECT_EQ(&Admin::configurationFieldLabelKeys(), &Admin::configurationFieldLabelKeys());
    // Two keys, "prompt" and "systemPrompt", share one label on purpose, which makes the table's
    // values not unique.
    EXPECT_EQ(Admin::configurationFieldLabelKey("prompt"), Admin::configurationFieldLabelKey("systemPrompt"));
    EXPECT_EQ(Admin::configurationFieldLabelKey("prompt"),
              std::optional<std::string_view>("SHARED.WORKFLOW.STEP_PROMPT"));
    EXPECT_EQ(Admin::configurationFieldLabelKey("Prompt"), std::nullopt);
    // No label is an empty optional and not an empty text, so the caller can fall back to showing
    // the key itself.
    EXPECT_EQ(Admin::configurationFieldLabelKey("onbekend"), std::nullopt);
}

// The configuration editor over small maps: which rows, controls and add rules a person meets.
class ConfigurationEditor : public BrandingWindow {};

TEST_F(ConfigurationEditor, ShowsEachValueByItsKindAndAddsOnlyValidNewNames)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    fields.setValue({{"zeta", AnyValue(true)}, {"alpha", AnyValue(2)}, {"prompt", AnyValue("Hallo")}, {"none", AnyValue(nullptr)},
                     {"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}});
    // Controls are found by type and name together: "value:zeta" as a QCheckBox says both that the
    // row is there and that it is drawn as a switch.
    EXPECT_NE(fields.findChild<QCheckBox*>(QStringLiteral("value:zeta")), nullptr) << "a Boolean is a switch, never a number";
    EXPECT_NE(fields.findChild<QLineEdit*>(QStringLiteral("value:alpha")), nullptr);
    EXPECT_NE(fields.findChild<QLabel*>(QStringLiteral("value:none")), nullptr) << "null is read-only";
    // The top map's keys belong to the definition and cannot be removed, while a key inside a
    // nested map can. The same rule holds for each map below the top.
    EXPECT_EQ(fields.findChild<QPushButton*>(QStringLiteral("delete:zeta")), nullptr) << "top-level rows cannot be removed";
    EXPECT_NE(fields.findChild<QPushButton*>(QStringLiteral("delete:nested/inner")), nullptr);
    const auto labels = fields.findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [&](QLabel* label) { return label->text().toStdString() == l10n->text("SHARED.WORKFLOW.STEP_PROMPT"); }))
        << "a well-known key shows its label";

    // The part after the colon is the place of the map, so an empty one stands for the top form.
    auto* name = fields.findChild<QLineEdit*>(QStringLiteral("addName:"));
    auto* add = fields.findChild<QPushButton*>(QStringLiteral("add:"));
    ASSERT_TRUE(name && add);
    const struct {
        const char* typed;
        // The refused names start with a digit, hold a space or a dot, are special names of
        // JavaScript objects, exist already or are empty. The last one is allowed because the
        // spaces around it are trimmed before the check.
        bool allowed;
    } names[] = {{"9lives", false}, {"two words", false}, {"a.b", false}, {"__proto__", false}, {"constructor", false},
                 {"prototype", false}, {"zeta", false}, {"", false}, {"  fresh_name-2  ", true}};
    for (const auto& [typed, allowed] : names) {
        name->setText(QString::fromUtf8(typed));
        EXPECT_EQ(add->isEnabled(), allowed) << '"' << typed << '"';
    }
    name->setText(QString(101, QLatin1Char('a')));
    // One hundred and one letters, all of them valid, so the length alone is the reason for the
    // refusal.
    EXPECT_FALSE(add->isEnabled()) << "101 characters";

    auto* type = fields.findChild<QComboBox*>(QStringLiteral("addType:"));
    type->setCurrentIndex(type->findData(QStringLiteral("number")));
    name->setText(QStringLiteral("  count "));
    add->click();
    // A new field starts with the empty value of its type, which is 0 for a number, and its key is
    // the trimmed "count", not the text as typed.
    EXPECT_EQ(fields.value().at("count"), AnyValue(0)) << "trimmed, the integer 0";
    // Adding a field draws the form again, so the controls are looked up anew; the pointers from
    // before may be gone.
    auto* after = fields.findChild<QComboBox*>(QStringLiteral("addType:"));
    EXPECT_EQ(after->currentData().toString(), QStringLiteral("number")) << "the type choice stays";
    EXPECT_TRUE(fields.findChild<QLineEdit*>(QStringLiteral("addName:"))->text().isEmpty());
    auto* count = fields.findChild<QLineEdit*>(QStringLiteral("value:count"));
    count->selectAll();
    // The number is typed in the user's notation, "2,5" with a Dutch locale. The stored value must
    // be the number 2.5 and no text.
    QTest::keyClicks(count, QLocale().toString(2.5));
    EXPECT_EQ(fields.value().at("count"), AnyValue(2.5));
}

TEST_F(ConfigurationEditor, ListsAndMapsKeepTheirLimitsAndDepth)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    AnyValue deep(AnyValue::Map{{"leaf", AnyValue("x")}});
    // Wraps the map with "leaf" eight times in a "down", so the place "deep" followed by eight
    // times "down" is the map with "leaf" itself.
    for (int level = 0; level < 8; ++level) deep = AnyValue(AnyValue::Map{{"down", deep}});
    AnyValue::Map full;
    // Exactly 200 entries, k0 to k199. Taking k0 out of the copy leaves 199, so the two maps stand
    // on either side of the limit.
    for (int index = 0; index < 200; ++index) full.emplace("k" + std::to_string(index), AnyValue(index));
    auto almost = full;
    almost.erase("k0");
    fields.setValue({{"branches", AnyValue(AnyValue::Array{})}, {"items", AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("b"), AnyValue("c")})},
                     {"deep", deep}, {"full", AnyValue(full)}, {"almost", AnyValue(almost)}});
    // The whole group for adding is missing at the limit, rather than being shown and disabled.
    EXPECT_EQ(fields.findChild<QWidget*>(QStringLiteral("addGroup:full")), nullptr) << "200 entries: no more";
    EXPECT_NE(fields.findChild<QWidget*>(QStringLiteral("addGroup:almost")), nullptr) << "199 entries: one more";
    // At this depth no form is built for the map any more. Without such a bound a definition
    // nested very deeply would build widgets without end in sight.
    EXPECT_NE(fields.findChild<QLabel*>(QStringLiteral("value:deep/down/down/down/down/down/down/down/down")), nullptr)
        << "a map reaching depth 8 is its label only";

    // Picks a kind from the menu of a list's add button. The action is found by its object name,
    // so the translated menu text plays no part.
    const auto choose = [&](const QString& list, const char* kind) {
        auto* button = fields.findChild<QToolButton*>(QStringLiteral("addItem:") + list);
        ASSERT_NE(button, nullptr);
        button->menu()->findChild<QAction*>(QString::fromUtf8(kind))->trigger();
    };
    choose(QStringLiteral("branches"), "boolean");
    // The same choice, "boolean", gives two results: a list named "branches" gets a map with an
    // empty "condition", since its items have a fixed form, while the ordinary list below gets
    // false.
    EXPECT_EQ(fields.value().at("branches"), AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"condition", AnyValue("")}})}));
    choose(QStringLiteral("items"), "boolean");
    EXPECT_EQ(fields.value().at("items").arrayValue()->back(), AnyValue(false));

    fields.findChild<QPushButton*>(QStringLiteral("delete:items/1"))->click();
    // The item at position 1, "b", is gone and the later ones have moved up, so "c" is now found
    // under "items/1".
    EXPECT_EQ(fields.value().at("items"), AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("c"), AnyValue(false)}));
    EXPECT_EQ(configurationText(&fields, QStringLiteral("items/1"))->toPlainText(), QStringLiteral("c")) << "renumbered";
}

// The value drawn behind a control, found by the control's object name.
Admin::NativeConfigurationValue* configurationValue(Admin::NativeConfigurationFields& fields, const QString& control)
{
    auto* widget = fields.findChild<QWidget*>(control);
    // Starts at the control's parent and walks outwards, so the nearest enclosing value is the one
    // returned. A missing control gives null just as a control outside any value does.
    for (auto* at = widget ? widget->parentWidget() : nullptr; at; at = at->parentWidget())
        if (auto* value = qobject_cast<Admin::NativeConfigurationValue*>(at)) return value;
    return nullptr;
}

// Each value labels itself and a list value adds and removes its own items; a field is added at
// any map's place by name and type, and only under a safe name the map does not have yet.
TEST_F(ConfigurationEditor, AValueLabelsItselfAndEditsItsListAndAFieldIsAddedByNameAndType)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    fields.setValue({{"prompt", AnyValue("Hallo")},
                     {"items", AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("b")})},
                     {"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}});
    // A known key shows its translated label, any other key shows itself, and an item of a list
    // shows its position counted from one: "items/1" is labelled "2".
    const struct {
        const char* control;
        std::string label;
    } labels[] = {{"value:prompt", l10n->text("SHARED.WORKFLOW.STEP_PROMPT")},
                  {"group:items", "items"},
                  {"value:items/1", "2"},
                  {"value:nested/inner", "inner"}};
    for (const auto& [control, label] : labels) {
        auto* value = configurationValue(fields, QString::fromUtf8(control));
        ASSERT_NE(value, nullptr) << control;
        EXPECT_EQ(value->label().toStdString(), label) << control;
    }

    // The value is looked up again before each call, because adding or removing an item draws the
    // list anew.
    configurationValue(fields, QStringLiteral("group:items"))->appendItem("number");
    EXPECT_EQ(fields.value().at("items"), AnyValue(AnyValue::Array{AnyValue("a"), AnyValue("b"), AnyValue(0)}));
    configurationValue(fields, QStringLiteral("group:items"))->removeItem(0);
    EXPECT_EQ(fields.value().at("items"), AnyValue(AnyValue::Array{AnyValue("b"), AnyValue(0)}));
    // The list has two items at this point, so position 5 does not exist; the call must change
    // nothing and must not reach past the end.
    configurationValue(fields, QStringLiteral("group:items"))->removeItem(5);
    EXPECT_EQ(fields.value().at("items"), AnyValue(AnyValue::Array{AnyValue("b"), AnyValue(0)}))
        << "a position outside the list";

    // A path with one step leads to the map "nested". An empty path, used at the end, stands for
    // the top map.
    const Admin::NativeConfigurationFields::Path nested{std::string("nested")};
    const struct {
        const char* name;
        const char* key;
        const char* type;
        bool added;
    } additions[] = {{"a new list", "list", "array", true},
                     {"a name the map has", "inner", "boolean", false},
                     {"an unsafe name", "__proto__", "object", false},
                     {"a name with a space", "two words", "string", false}};
    for (const auto& addition : additions) {
        SCOPED_TRACE(addition.name);
        // A copy and not a reference: addField changes this very map, and a reference would
        // compare it with itself.
        const auto before = *fields.value().at("nested").mapValue();
        fields.addField(nested, addition.key, addition.type);
        const auto& after = *fields.value().at("nested").mapValue();
        if (addition.added) {
            EXPECT_EQ(after.size(), before.size() + 1);
            // Only the list is added in this table, so the expected value can be written out as an
            // empty list.
            EXPECT_EQ(after.at(addition.key), AnyValue(AnyValue::Array{}));
        } else {
            EXPECT_EQ(after, before);
        }
    }
    fields.addField({}, "flag", "boolean");
    EXPECT_EQ(fields.value().at("flag"), AnyValue(false)) << "at the top map";
    EXPECT_NE(fields.findChild<QCheckBox*>(QStringLiteral("value:flag")), nullptr) << "drawn at once";
}

// Typing into a list item redraws nothing, so adding or removing an item afterwards must start from
// the list as typed, not as last drawn.
TEST_F(ConfigurationEditor, AddingOrRemovingAnItemKeepsWhatWasTypedIntoTheOthers)
{
    // Each case types "!" into one item and then changes the list. Both a list at the top and one
    // inside a nested map are tried, because the nested one lies in a form of its own and passes
    // its edits on.
    const struct {
        const char* name;
        const char* list; // the list's place
        const char* typedItem;
        const char* change; // "add" or "remove:<position>"
        AnyValue::Array expected;
    } cases[] = {
        {"adding at the top", "items", "items/0", "add", {AnyValue("a!"), AnyValue("b"), AnyValue(0)}},
        {"removing at the top", "items", "items/1", "remove:0", {AnyValue("b!")}},
        {"adding in a nested map",
         "nested/items",
         "nested/items/1",
         "add",
         {AnyValue("a"), AnyValue("b!"), AnyValue(0)}},
        {"removing in a nested map", "nested/items", "nested/items/1", "remove:0", {AnyValue("b!")}},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        // A new form in each round, so nothing typed in an earlier case is left in it.
        Admin::NativeConfigurationFields fields(*l10n, 0);
        const AnyValue items(AnyValue::Array{AnyValue("a"), AnyValue("b")});
        fields.setValue({{"items", items}, {"nested", AnyValue(AnyValue::Map{{"items", items}})}});
        auto* typed = configurationText(&fields, QString::fromUtf8(step.typedItem));
        ASSERT_NE(typed, nullptr);
        // Puts the cursor at the end, so the typed mark follows the letter and gives "a!" and not
        // "!a".
        typed->moveCursor(QTextCursor::End);
        QTest::keyClicks(typed, QStringLiteral("!"));

        // The value object was drawn before the typing. If it used the list it was drawn with, the
        // change below would bring back the text without the mark.
        auto* list = configurationValue(fields, QStringLiteral("group:") + QString::fromUtf8(step.list));
        ASSERT_NE(list, nullptr);
        const std::string change = step.change;
        if (change == "add")
            list->appendItem("number");
        else
            list->removeItem(std::stoul(change.substr(change.find(':') + 1)));

        const auto* at = &fields.value().at("items");
        if (std::string_view(step.list).starts_with("nested/"))
            at = &fields.value().at("nested").mapValue()->at("items");
        EXPECT_EQ(*at, AnyValue(step.expected));
        // Works out where the typed item stands after the change. Adding leaves it in place, so
        // the last part of its path still holds; removing item 0 moves the typed item from 1 to 0.
        const auto shownPlace =
            QString::fromUtf8(step.list) +
            (change == "add" ? QStringLiteral("/") + QString::fromUtf8(step.typedItem).section(QLatin1Char('/'), -1)
                             : QStringLiteral("/0"));
        auto* shown = configurationText(&fields, shownPlace);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->toPlainText().endsWith(QLatin1Char('!'))) << "the redrawn item shows what was typed";
    }
}

// A nested map is edited by a form of its own at one level deeper, whose edits and additions reach
// the top form's map and its caller at once.
TEST_F(ConfigurationEditor, ANestedMapIsAFormOfItsOwnThatWritesThroughToTheTop)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    fields.setValue({{"outer", AnyValue(AnyValue::Map{{"leaf", AnyValue("x")},
                                                      {"inner", AnyValue(AnyValue::Map{{"deep", AnyValue("y")}})}})}});
    // Counts the notices to the caller. A nested form reports to the form around it, and the test
    // checks that this gives one notice for an edit and not one for each level passed.
    int edits = 0;
    QObject::connect(&fields, &Admin::NativeConfigurationFields::edited, [&] { ++edits; });
    // The forms holding a control, from the nearest outwards.
    const auto formsAround = [](QWidget* control) {
        std::vector<Admin::NativeConfigurationFields*> forms;
        for (auto* at = control ? control->parentWidget() : nullptr; at; at = at->parentWidget())
            if (auto* form = qobject_cast<Admin::NativeConfigurationFields*>(at)) forms.push_back(form);
        return forms;
    };
    const struct {
        const char* place;
        std::size_t forms;
    } nesting[] = {{"outer", 1}, {"outer/leaf", 2}, {"outer/inner/deep", 3}};
    // The number of forms is the depth of the place: one for "outer", two for a key inside it,
    // three for "outer/inner/deep". The last form in the list must be the top one.
    for (const auto& [place, forms] : nesting) {
        auto* control = fields.findChild<QWidget*>(QStringLiteral("value:") + QString::fromUtf8(place));
        // A map has no "value:" control but a "group:" one, so that name is tried when the first
        // finds nothing.
        if (!control) control = fields.findChild<QWidget*>(QStringLiteral("group:") + QString::fromUtf8(place));
        ASSERT_NE(control, nullptr) << place;
        const auto around = formsAround(control);
        EXPECT_EQ(around.size(), forms) << place;
        ASSERT_FALSE(around.empty());
        EXPECT_EQ(around.back(), &fields) << place;
    }
    EXPECT_EQ(fields.findChild<QPushButton*>(QStringLiteral("delete:outer")), nullptr);
    EXPECT_NE(fields.findChild<QPushButton*>(QStringLiteral("delete:outer/leaf")), nullptr);

    auto* deep = configurationText(&fields, QStringLiteral("outer/inner/deep"));
    ASSERT_NE(deep, nullptr);
    auto* innerForm = formsAround(deep).front();
    deep->moveCursor(QTextCursor::End);
    QTest::keyClicks(deep, QStringLiteral("z"));
    // The edit must be in both maps: in the nested form's own and, one line further, in the top
    // form's full map, which is the one a save would take.
    EXPECT_EQ(innerForm->value().at("deep"), AnyValue("yz")) << "the nested form holds its own map";
    EXPECT_EQ(fields.value().at("outer").mapValue()->at("inner").mapValue()->at("deep"), AnyValue("yz"));
    EXPECT_EQ(edits, 1) << "one keystroke, one write to the caller";

    auto* name = innerForm->findChild<QLineEdit*>(QStringLiteral("addName:outer/inner"));
    auto* add = innerForm->findChild<QPushButton*>(QStringLiteral("add:outer/inner"));
    ASSERT_TRUE(name && add);
    name->setText(QStringLiteral("extra"));
    add->click();
    EXPECT_EQ(fields.value().at("outer").mapValue()->at("inner").mapValue()->at("extra"), AnyValue(""));
    EXPECT_EQ(fields.value().at("outer").mapValue()->at("inner").mapValue()->at("deep"), AnyValue("yz"));
    EXPECT_EQ(fields.value().at("outer").mapValue()->at("leaf"), AnyValue("x"));
    EXPECT_NE(configurationText(&fields, QStringLiteral("outer/inner/extra")), nullptr) << "drawn at once";

    // Adding the field has drawn the forms again, so the inner form is found anew through the
    // control just made; the old pointer must not be used.
    innerForm = formsAround(configurationText(&fields, QStringLiteral("outer/inner/extra"))).front();
    innerForm->findChild<QPushButton*>(QStringLiteral("delete:outer/inner/deep"))->click();
    EXPECT_FALSE(fields.value().at("outer").mapValue()->at("inner").mapValue()->contains("deep"));
    // One keystroke, one added field and one removed field make three.
    EXPECT_EQ(edits, 3);
}

// The delete buttons of a nested map's fields and of a list's items are drawn in the error tone, as
// every destructive delete of the console.
TEST_F(ConfigurationEditor, DeleteButtonsOfFieldsAndItemsAreDrawnInTheErrorTone)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    fields.setValue({{"items", AnyValue(AnyValue::Array{AnyValue("a")})},
                     {"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}});
    // Given a size and shown, because the test reads colours from the drawn picture and needs the
    // layout to be real.
    fields.resize(480, 420);
    fields.show();
    // Both groups are folded at first, and a button in a folded group would not be drawn.
    for (const auto* group : {"group:items", "group:nested"})
        fields.findChild<QToolButton*>(QString::fromUtf8(group))->click();
    const auto image = grab(fields, "admin-configuration-delete.png");
    for (const auto* place : {"delete:nested/inner", "delete:items/0"}) {
        auto* remove = fields.findChild<QPushButton*>(QString::fromUtf8(place));
        ASSERT_NE(remove, nullptr) << place;
        ASSERT_TRUE(remove->isVisible()) << place;
        // Widget positions are in logical pixels and the picture is in device pixels, so position
        // and size are both multiplied by the ratio; at a ratio of 2 a button at 100 starts at
        // pixel 200.
        const QRect area(remove->mapTo(&fields, QPoint(0, 0)) * image.devicePixelRatio(),
                         remove->size() * image.devicePixelRatio());
        const auto red = Appearance::tone(Appearance::Tone::error, remove->palette());
        // The three channel differences are added up and must stay below 40. Smoothed letter edges
        // are mixed with the background, so few pixels match the tone exactly.
        const auto near = [&](const QColor& pixel) {
            return std::abs(pixel.red() - red.red()) + std::abs(pixel.green() - red.green()) +
                       std::abs(pixel.blue() - red.blue()) <
                   40;
        };
        // The letters are thin, so a handful of matching pixels is enough, while a button in the
        // normal text colour would give none or next to none.
        EXPECT_GT(TestSupport::countPixels(image, area, near), 5) << place << ": its text in the error tone";
    }
}

// The new field's name and a text value are console fields: the caption above the input, as the
// rest of the template sheet.
TEST_F(ConfigurationEditor, TheNewNameAndTextValuesAreCaptionedConsoleFields)
{
    Admin::NativeConfigurationFields fields(*l10n, 0);
    fields.setValue({{"prompt", AnyValue("Hallo")}, {"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}});
    const struct {
        const char* control;
        std::string caption;
    } cases[] = {{"addName:", l10n->text("SHARED.WORKFLOW.NATIVE.FIELD_NAME")},
                 {"addName:nested", l10n->text("SHARED.WORKFLOW.NATIVE.FIELD_NAME")},
                 {"value:prompt", l10n->text("SHARED.WORKFLOW.STEP_PROMPT")},
                 {"value:nested/inner", "inner"}};
    for (const auto& [control, caption] : cases) {
        auto* input = fields.findChild<QWidget*>(QString::fromUtf8(control));
        ASSERT_NE(input, nullptr) << control;
        // An AdminField puts its input directly inside itself, so the input's parent is the
        // captioned field. A bare input would have another parent and the cast would give null.
        auto* field = qobject_cast<Admin::AdminField*>(input->parentWidget());
        ASSERT_NE(field, nullptr) << control << " sits in a console field";
        EXPECT_EQ(field->labelText()->text().toStdString(), caption) << control;
        // The link must hold in both directions, as the field also has to know which input it
        // captions.
        EXPECT_EQ(field->input(), input) << control;
    }
}

// A name typed for a new field and not yet added stays in its field when its form is drawn again
// for another change; adding it empties the field.
TEST_F(ConfigurationEditor, ATypedNewNameOutlivesARedrawOfItsForm)
{
    // The cases differ in what causes the redraw and in which form holds the typed name: the form
    // that changed itself, or one inside it that is made again along with it.
    const struct {
        const char* name;
        const char* form; // the place of the map the name is typed for
        std::function<void(Admin::NativeConfigurationFields&)> change;
    } cases[] = {
        {"a field removed in that map", "nested",
         [](Admin::NativeConfigurationFields& fields) {
             fields.findChild<QPushButton*>(QStringLiteral("delete:nested/inner"))->click();
         }},
        {"an item added to a list of that map", "",
         [](Admin::NativeConfigurationFields& fields) {
             configurationValue(fields, QStringLiteral("group:items"))->appendItem("string");
         }},
        {"an item removed from a list of that map", "",
         [](Admin::NativeConfigurationFields& fields) {
             fields.findChild<QPushButton*>(QStringLiteral("delete:items/0"))->click();
         }},
        {"a field added in the enclosing form", "nested",
         [](Admin::NativeConfigurationFields& fields) { fields.addField({}, "extra", "boolean"); }},
    };
    for (const auto& step : cases) {
        SCOPED_TRACE(step.name);
        Admin::NativeConfigurationFields fields(*l10n, 0);
        fields.setValue({{"items", AnyValue(AnyValue::Array{AnyValue("a")})},
                         {"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}});
        const auto form = QString::fromUtf8(step.form);
        auto* name = fields.findChild<QLineEdit*>(QStringLiteral("addName:") + form);
        ASSERT_NE(name, nullptr);
        QTest::keyClicks(name, QStringLiteral("fresh"));
        step.change(fields);
        auto* after = fields.findChild<QLineEdit*>(QStringLiteral("addName:") + form);
        ASSERT_NE(after, nullptr);
        // A different widget proves that the redraw really happened; with the same one the text
        // would have stayed anyway and the check below would mean nothing.
        EXPECT_NE(after, name) << "the form was drawn again";
        EXPECT_EQ(after->text(), QStringLiteral("fresh"));
        auto* add = fields.findChild<QPushButton*>(QStringLiteral("add:") + form);
        ASSERT_NE(add, nullptr);
        // The kept text must also be checked again in the new form, or it would stand in the field
        // beside a button that stays off.
        EXPECT_TRUE(add->isEnabled()) << "the kept name can be added";
        add->click();
        EXPECT_TRUE(fields.findChild<QLineEdit*>(QStringLiteral("addName:") + form)->text().isEmpty()) << "added";
    }

    // The same map handed back after an edit keeps the typed name; another record's map does not take it.
    Admin::NativeConfigurationFields fields(*l10n, 0);
    const AnyValue::Map first{{"nested", AnyValue(AnyValue::Map{{"inner", AnyValue("x")}})}};
    fields.setValue(first);
    QTest::keyClicks(fields.findChild<QLineEdit*>(QStringLiteral("addName:nested")), QStringLiteral("fresh"));
    // This is what happens when the caller stores an edit and hands the map back. It equals what
    // the form already holds, so the typed name must not be lost.
    fields.setValue(fields.value());
    EXPECT_EQ(fields.findChild<QLineEdit*>(QStringLiteral("addName:nested"))->text(), QStringLiteral("fresh"));
    // The place "nested" is the same but its content differs, so this counts as another record and
    // the half-typed name must not carry over to it.
    fields.setValue({{"nested", AnyValue(AnyValue::Map{{"other", AnyValue("y")}})}});
    EXPECT_TRUE(fields.findChild<QLineEdit*>(QStringLiteral("addName:nested"))->text().isEmpty())
        << "a name typed for one record is not offered for the next";
    EXPECT_FALSE(fields.findChild<QPushButton*>(QStringLiteral("add:nested"))->isEnabled());
}

// A key that looks like markup or holds an ampersand, as a loaded form definition may have, is shown
// as written by every kind of value: no rich text, no shortcut mark.
TEST_F(ConfigurationEditor, AKeyIsShownAsWrittenByEveryKindOfValue)
{
    // Holds both dangers at once: tags that a label could read as rich text and an ampersand that
    // a button would turn into a shortcut.
    const std::string key = "<b>R&D</b>";
    const auto written = QString::fromStdString(key);
    const struct {
        const char* kind;
        AnyValue value;
        const char* control; // the prefix of the control that carries the label
    } cases[] = {{"a switch", AnyValue(true), "value:"},
                 {"a number", AnyValue(2), "value:"},
                 {"a text", AnyValue("x"), "value:"},
                 {"a map", AnyValue(AnyValue::Map{}), "group:"},
                 {"a list", AnyValue(AnyValue::Array{}), "group:"},
                 {"a null", AnyValue(nullptr), "value:"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.kind);
        Admin::NativeConfigurationFields fields(*l10n, 0);
        fields.setValue({{key, each.value}});
        // The object name contains the key as it is, so this also shows that the name is not
        // escaped along with the shown text.
        auto* control = fields.findChild<QWidget*>(QString::fromUtf8(each.control) + written);
        ASSERT_NE(control, nullptr);
        // Switches and the headers of maps and lists are buttons, whose text has no plain format
        // to set, so they are judged by their shortcut. The other kinds use a label and go on
        // below.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << "no shortcut from the ampersand";
            // A button shows a doubled ampersand as one, so "R&&D" in its text reads as "R&D".
            // Turning the pairs back must give the key exactly.
            EXPECT_EQ(QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")), written);
            continue;
        }
        auto* value = configurationValue(fields, QString::fromUtf8(each.control) + written);
        ASSERT_NE(value, nullptr);
        auto* label = qobject_cast<QLabel*>(control);
        // For a null the control is the label itself. For numbers and texts the label stands
        // beside the input, so it is searched for by its text within the value.
        if (!label) label = TestSupport::widgetWithText<QLabel>(*value, written);
        ASSERT_NE(label, nullptr) << "the key is shown";
        // Qt guesses the format of a label's text unless told otherwise, and would show this key
        // in bold without its tags.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "never read as markup";
    }
}

// A logo as a designer delivers it: a coloured word mark on a transparent ground.
QByteArray logoPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // At 640 × 320 the mark covers x 80 to 560 and y 80 to 240, so the middle of the picture is
    // inside the colour and the corners are transparent. Tests rely on both.
    painter.fillRect(QRect(width / 8, height / 4, width * 3 / 4, height / 2), QColor(0x2e, 0x7d, 0x32));
    // The painter must let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString written(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The file is closed as it goes out of scope, which writes out what is still buffered, so the
    // caller finds the full content under the returned path.
    return file.fileName();
}

// A tile shows a progress indicator while its picture is fetched and says so when it cannot be had.
TEST_F(BrandingWindow, ALogoTileShowsProgressWhileFetchingAndTheErrorWhenItFails)
{
    ASSERT_NE(openConsole(), nullptr);
    // The tile is made by itself, without a screen. Names under .invalid are reserved and do not
    // resolve, so the fetch fails on any machine.
    Admin::BrandingImageTile tile(consoleScreen->workspace()->admin(), *l10n, Admin::NativeAiPolicyTarget{}, "https://logo.invalid/missing.png");
    auto* progress = tile.findChild<QProgressBar*>(QStringLiteral("progress"));
    auto* status = tile.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(progress, nullptr);
    ASSERT_NE(status, nullptr);
    // The tile is never shown, so isVisible would be false for all its parts; isVisibleTo asks
    // whether a part would be seen if the tile were.
    EXPECT_TRUE(progress->isVisibleTo(&tile)) << "fetching";
    EXPECT_FALSE(status->isVisibleTo(&tile));
    ASSERT_TRUE(spinUntil([&] { return tile.failed(); }));
    EXPECT_FALSE(progress->isVisibleTo(&tile));
    EXPECT_TRUE(status->isVisibleTo(&tile));
    EXPECT_EQ(status->text().toStdString(), l10n->text("BRANDING.LOGO_LOAD_ERROR"));
}

Admin::BrandingImageTile* tileOf(Admin::NativeBrandingView* screen, int row)
{
    auto* shown = screen->candidateRow(row);
    // Null for a row that does not exist and for a row that has no picture, so a caller must check
    // before use.
    return shown ? shown->findChild<Admin::BrandingImageTile*>() : nullptr;
}

QPushButton* rowButton(Admin::NativeBrandingView* screen, int row, const char* name)
{
    auto* shown = screen->candidateRow(row);
    // Null also means that the row does not offer this action, which tests use to see where a
    // button is missing.
    return shown ? shown->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

void showLogos(Admin::NativeBrandingView* screen)
{
    // Scrolls the logos into view before a picture is taken or a button is clicked by its position
    // in the window.
    if (auto* scroll = screen->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(screen->logoSection(), 0, 0);
    TestSupport::settle();
}

// A click as the window system hands it over, which a modal window blocks as it blocks a person's.
void clickInWindow(QWidget* widget)
{
    auto* top = widget->window();
    // The click goes to the window and not to the widget, so it passes through Qt's own delivery,
    // including the block by a modal dialog. QTest's widget click would skip that and reach a
    // button no person could press.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
    TestSupport::settle();
}

TEST_F(BrandingWindow, ALogoFileGoesAsItsOwnBytesAndOneThatCannotBeReadSaysWhy)
{
    // The upload function is replaced by one that records the bytes, so the test can compare what
    // arrived with what was on the disk.
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    // The function may run on another thread than the test, so both sides take this lock before
    // they touch `sent`.
    std::mutex lock;
    std::vector<QByteArray> sent;
    backend().local->functionRegistry().replaceFunction(
        "uploadBrandingLogo", [&](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& payload = CloudBackend::callPayload(request);
            const auto* base64 = payload["base64"] ? payload["base64"]->stringValue() : nullptr;
            const std::lock_guard guard(lock);
            // A request without the key is recorded as "(none)", which keeps it apart from one
            // with an empty file.
            sent.push_back(base64 ? QByteArray::fromBase64(QByteArray::fromStdString(*base64)) : QByteArray("(none)"));
            // Each answer has a new address, because the count is part of it, so every upload
            // gives a candidate of its own and adds a row.
            return AnyValue(AnyValue::Map{{"url", AnyValue("https://logos.test/" + std::to_string(sent.size()))}});
        });
    // A picture with a text key and a photograph travel unchanged, and so does a file the desktop
    // cannot decode: the backend prepares the logo.
    QImage photo(900, 300, QImage::Format_RGB32);
    photo.fill(QColor(0x15, 0x65, 0xc0));
    // Such a text would be lost or rewritten if the desktop decoded the picture and saved it
    // again, so equal bytes show that it did not.
    photo.setText(QStringLiteral("Author"), QStringLiteral("Ontwerpbureau"));
    const auto encoded = [&photo](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, format);
        return bytes;
    };
    QTemporaryDir folder;
    struct Case { const char* name; QByteArray bytes; };
    // The length is given because the third file holds zero bytes, at which a plain C string would
    // end. Its content is no picture, so the desktop has no way to decode it.
    const std::vector<Case> files{{"logo.png", encoded("PNG")}, {"logo.jpg", encoded("JPEG")}, {"logo.webp", QByteArray("RIFF\0\0\0\0not a picture", 20)}};
    for (const auto& file : files) {
        const auto path = written(folder, QString::fromUtf8(file.name), file.bytes);
        // Puts a path in place of the file dialog, which a test could not answer. The path is
        // captured by value, so the chooser stays valid after this round.
        screen->setFileChooser([path] { return path; });
        const auto before = screen->candidateRows();
        QTest::mouseClick(screen->uploadButton(false), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy() && screen->candidateRows() == before + 1; })) << file.name;
        // A second wait, because the preparation follows the upload and may start just after the
        // row has appeared.
        ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
        const std::lock_guard guard(lock);
        ASSERT_FALSE(sent.empty()) << file.name;
        EXPECT_EQ(sent.back(), file.bytes) << file.name;
    }

    // A file that cannot be opened, and one that opens but cannot be read, say so in the system's words.
    const auto ownError = [](const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) file.read(1);
        return file.errorString();
    };
    // One path that does not exist and one that is a folder: the first fails on opening, the
    // second on opening or on reading, depending on the platform.
    const std::vector<QString> unreadable{folder.filePath(QStringLiteral("weg.png")), folder.path()};
    for (const auto& path : unreadable) {
        screen->setFileChooser([path] { return path; });
        QTest::mouseClick(screen->uploadButton(false), Qt::LeftButton);
        TestSupport::settle();
        EXPECT_FALSE(screen->errorLabel()->isHidden()) << path.toStdString();
        EXPECT_EQ(screen->errorLabel()->text(), ownError(path)) << path.toStdString();
        // The system's words must differ from the general message, or the comparison above would
        // also accept the general one.
        EXPECT_NE(screen->errorLabel()->text().toStdString(), localizedDescription(FileFailure::unavailable)) << path.toStdString();
    }
    const std::lock_guard guard(lock);
    // The count still equals the number of readable files, so the two failed choices sent nothing.
    EXPECT_EQ(sent.size(), files.size()) << "nothing is sent for a file that cannot be read";
}

// Follows one logo from the file to the saved style: refused sizes, upload and preparation, both
// slots, a failed and a good download, the replaced copy, and the save. The steps share the one
// candidate in row 0.
TEST_F(BrandingWindow, TheBoardUploadsALogoUsesItForBothBackgroundsAndPreviewsADownloadedCopy)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->candidateRows(), 0);
    QTemporaryDir folder;
    const auto unavailable = QString::fromStdString(localizedDescription(FileFailure::unavailable));

    // An empty file and one byte past 5 MiB are refused before anything is sent.
    struct Case { const char* name; QByteArray bytes; };
    // 5'242'881 is 5 × 1024 × 1024 + 1. The empty file and this one stand just outside the two
    // ends of the allowed sizes.
    const std::vector<Case> refused{{"an empty file", {}}, {"one byte over 5 MiB", QByteArray(5'242'881, 'x')}};
    for (const auto& c : refused) {
        const auto path = written(folder, QStringLiteral("refused.png"), c.bytes);
        screen->setFileChooser([path] { return path; });
        QTest::mouseClick(screen->uploadButton(false), Qt::LeftButton);
        TestSupport::settle();
        EXPECT_EQ(screen->errorLabel()->text(), unavailable) << c.name;
        EXPECT_EQ(screen->candidateRows(), 0) << c.name;
    }

    const auto path = written(folder, QStringLiteral("logo.png"), logoPicture(640, 320));
    screen->setFileChooser([path] { return path; });
    QTest::mouseClick(screen->uploadButton(false), Qt::LeftButton);
    // The upload, then its preparation.
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy() && screen->candidateRows() == 1 && screen->dirty().contains("logoLightBackground"); }));
    // The row and the slot can be filled before the preparation has begun, so the test waits once
    // more until nothing is busy.
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    EXPECT_TRUE(screen->errorLabel()->isHidden()) << screen->errorLabel()->text().toStdString();
    const auto url = *screen->values().at("logoLightBackground").stringValue();
    EXPECT_TRUE(url.starts_with("https://")) << url;
    EXPECT_FALSE(screen->values().contains("logoDarkBackground")) << "the light button fills the light slot only";
    auto* tile = tileOf(screen, 0);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(spinUntil([&] { return tile->loaded() || tile->failed(); }));
    ASSERT_TRUE(tile->loaded()) << "the tile fetches its picture through the backend";
    // The picture of 640 × 320 is scaled to fit 400 pixels and keeps its proportions, hence 400 ×
    // 200.
    EXPECT_EQ(tile->image().size(), QSize(400, 200)) << "a thumbnail of at most 400 pixels";
    // The middle of the thumbnail lies inside the coloured mark, so its colour must have come
    // through upload and scaling unchanged.
    EXPECT_EQ(tile->image().pixelColor(200, 100), QColor(0x2e, 0x7d, 0x32));
    const auto origin = screen->candidateRow(0)->findChild<QLabel*>(QStringLiteral("origin"));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->text().toStdString(), l10n->text("BRANDING.LOGO_ORIGIN_UPLOAD") + " · " + l10n->text("BRANDING.LOGO_TREATMENT_ORIGINAL"));
    showLogos(screen);
    grab(*window, "admin-branding-logos.png");

    // Both slots: the dark one takes the picture's transparency, which the preparation found.
    QTest::mouseClick(rowButton(screen, 0, "use:both"), Qt::LeftButton);
    TestSupport::settle();
    EXPECT_EQ(screen->values().at("logoDarkBackground"), AnyValue(url));
    // Nobody has touched the switch: it is set from what the preparation found out about the
    // picture when the dark slot was filled.
    EXPECT_TRUE(screen->transparencySwitch()->isChecked());

    // A copy that cannot be written says why in the write's own words, not the unavailable text.
    {
        // Makes the write fail on purpose. The folder for copies is moved aside and a plain file
        // takes its name, so the folder cannot be made there.
        const auto place = Admin::NativeDocumentTemplateEditor::previewFolder();
        const auto aside = std::filesystem::path(place.string() + ".aside");
        std::error_code ignored;
        std::filesystem::rename(place, aside, ignored);
        ASSERT_TRUE(QFile(QString::fromStdString(place.string())).open(QIODevice::WriteOnly)) << "a file where the folder goes";
        QTest::mouseClick(rowButton(screen, 0, "download"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
        // The folder is put back before the checks, since a failed check must not leave the file
        // in its place. The file goes first, as the rename needs the name to be free.
        std::filesystem::remove(place, ignored);
        std::filesystem::rename(aside, place, ignored);
        EXPECT_FALSE(screen->downloadedLogo().has_value());
        // The expected text is taken from the same error code in the standard library, so it fits
        // the platform's own wording.
        EXPECT_EQ(screen->errorLabel()->text().toStdString(), std::make_error_code(std::errc::file_exists).message());
        EXPECT_NE(screen->errorLabel()->text(), unavailable);
    }

    QTest::mouseClick(rowButton(screen, 0, "download"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    ASSERT_TRUE(screen->downloadedLogo().has_value()) << screen->errorLabel()->text().toStdString();
    // A copy of the path, because the next download replaces the one the screen holds.
    const auto copy = *screen->downloadedLogo();
    EXPECT_TRUE(copy.filename().string().starts_with("branding-"));
    EXPECT_EQ(copy.extension(), ".png");
    // Mode 0600, as for the copies of the templates: the owner can read and write it and nobody
    // else can open it.
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(screen->logoDownloadButton()->isVisible());
    auto* preview = screen->findChild<QDialog*>(QStringLiteral("brandingLogoPreview"));
    ASSERT_NE(preview, nullptr) << "the copy opens in the preview";
    TestSupport::settle();
    grab(*preview, "admin-branding-logo-preview.png");
    const auto saved = folder.filePath(QStringLiteral("shared.png"));
    // Puts a path in place of the save dialog. The name the screen suggests is ignored.
    screen->setSaveChooser([saved](const QString&) { return saved; });
    if (auto* scroll = screen->findChild<QScrollArea*>()) scroll->ensureWidgetVisible(screen->logoDownloadButton());
    TestSupport::settle();
    grab(*window, "admin-branding-logo-share.png");
    // Clicked through the window on purpose: if the preview were modal, the click would be blocked
    // and the file below would not exist.
    clickInWindow(screen->logoDownloadButton());
    EXPECT_TRUE(QFile::exists(saved)) << "the share button is in reach while the preview shows the logo";
    EXPECT_EQ(QFile(saved).size(), QFile(QString::fromStdString(copy.string())).size());

    // Another download replaces the copy, and its preview the one of the copy that went.
    const QPointer<QDialog> first = preview;
    clickInWindow(rowButton(screen, 0, "download"));
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy() && !first; })) << "the preview of the replaced copy closes";
    ASSERT_TRUE(screen->downloadedLogo().has_value()) << screen->errorLabel()->text().toStdString();
    const auto second = *screen->downloadedLogo();
    EXPECT_FALSE(std::filesystem::exists(copy));
    // The first preview removes its copy as it closes. It must remove its own and not whatever
    // copy the screen holds by then, which is already the new one.
    EXPECT_TRUE(std::filesystem::exists(second)) << "closing the earlier preview leaves the new copy";
    EXPECT_TRUE(screen->logoDownloadButton()->isVisible());
    preview = screen->findChild<QDialog*>(QStringLiteral("brandingLogoPreview"));
    ASSERT_TRUE(preview && preview->isVisible());
    preview->close();
    TestSupport::settle();
    // The copy lives as long as its preview, and without a copy there is nothing to share, so the
    // button goes too.
    EXPECT_FALSE(std::filesystem::exists(second)) << "closing the preview removes the copy";
    EXPECT_FALSE(screen->logoDownloadButton()->isVisible());

    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    TestSupport::settle();
    answer(screen->confirmation(), QMessageBox::AcceptRole);
    ASSERT_TRUE(spinUntil([&] { return screen->dirty().empty() && !screen->loading(); }));
    const auto stored = storedBranding();
    EXPECT_EQ(stored.at("logoLightBackground"), AnyValue(url));
    EXPECT_EQ(stored.at("logoDarkBackground"), AnyValue(url));
    // The transparency is stored beside the two addresses, so it is still known after a reload,
    // without the picture being looked at again.
    EXPECT_EQ(stored.at("logoDarkBackgroundTransparent"), AnyValue(true));
    ASSERT_TRUE(stored.at("logoCandidates").arrayValue());
    EXPECT_EQ(stored.at("logoCandidates").arrayValue()->size(), 1u);
    // After the reload the logo is in the stored candidates and in both slots. These are the same
    // address, so it must be listed once.
    EXPECT_EQ(screen->candidateRows(), 1) << "the saved logo is not listed twice after the reload";
}

// A logo as an office scans it: black lettering on white paper.
QByteArray scannedLogo(int width, int height)
{
    // RGB32 has no alpha, so the white paper is really part of the picture. A transparent ground
    // would leave nothing to remove.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(width / 8, height / 4, width * 3 / 4, height / 2), Qt::black);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An opaque scan gives two more pictures: one with the ground removed and one for dark grounds.
// The test checks the list, then the pixels of each, and then that a second preparation does not
// add any.
TEST_F(BrandingWindow, AnUploadedLogoOnWhiteIsPreparedIntoATransparentAndADarkVariant)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    QTemporaryDir folder;
    const auto path = written(folder, QStringLiteral("scan.png"), scannedLogo(480, 240));
    screen->setFileChooser([path] { return path; });
    QTest::mouseClick(screen->uploadButton(false), Qt::LeftButton);
    // One upload leads to three rows, the original and its two variants, so the wait is for the
    // third row and for the end of the work.
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy() && screen->candidateRows() == 3; }))
        << screen->errorLabel()->text().toStdString() << " rows " << screen->candidateRows();
    EXPECT_TRUE(screen->errorLabel()->isHidden()) << screen->errorLabel()->text().toStdString();

    const auto list = Admin::logoCandidatesOf(screen->values());
    ASSERT_EQ(list.size(), 3u);
    const auto original = *list[0]["url"]->stringValue();
    const std::vector<std::string> treatments{"original", "transparent", "dark"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(*list[i]["treatment"], AnyValue(treatments[i])) << i;
        EXPECT_EQ(*list[i]["origin"], AnyValue("upload")) << i;
        EXPECT_EQ(*list[i]["warnings"], AnyValue(AnyValue::Array{})) << i;
        // The original at position 0 keeps its white ground and is not transparent; the two
        // variants after it are.
        EXPECT_EQ(*list[i]["transparent"], AnyValue(i > 0)) << i;
        const auto label = screen->candidateRow(int(i))->findChild<QLabel*>(QStringLiteral("origin"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), l10n->text("BRANDING.LOGO_ORIGIN_UPLOAD") + " · "
                                                   + l10n->text("BRANDING.LOGO_TREATMENT_" + QString::fromStdString(treatments[i]).toUpper().toStdString()));
        // A variant has no such button, so variants are not made from variants.
        EXPECT_EQ(rowButton(screen, int(i), "prepare") != nullptr, i == 0) << "only the original is prepared again";
    }
    EXPECT_TRUE(screen->dirty().contains("logoCandidates"));

    // Each variant's tile fetches its own picture: the ground gone, the ink black for light grounds
    // and white for dark ones.
    for (int row = 0; row < 3; ++row) {
        auto* tile = tileOf(screen, row);
        ASSERT_NE(tile, nullptr) << row;
        ASSERT_TRUE(spinUntil([&] { return tile->loaded() || tile->failed(); })) << row;
        ASSERT_TRUE(tile->loaded()) << row;
    }
    // Pixel (2, 2) is a corner and so belongs to the paper, while (200, 100) is the middle of the
    // 400 × 200 thumbnail and belongs to the ink. Together they show what happened to the ground
    // and to the lettering.
    EXPECT_EQ(tileOf(screen, 0)->image().pixelColor(2, 2), QColor(Qt::white));
    EXPECT_EQ(tileOf(screen, 1)->image().pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(tileOf(screen, 1)->image().pixelColor(200, 100), QColor(Qt::black));
    EXPECT_EQ(tileOf(screen, 2)->image().pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(tileOf(screen, 2)->image().pixelColor(200, 100), QColor(Qt::white));
    showLogos(screen);
    grab(*screen->logoSection(), "admin-branding-logo-variants.png");
    // The middle of each tile's black half: the dark variant's white ink shows there, the
    // transparent variant's black ink does not.
    const auto blackHalfMiddle = [](const QImage& tile) { return QRect(tile.width() * 3 / 4 - 10, tile.height() / 2 - 4, 20, 8); };
    const auto lightPixels = [&](int row) {
        const auto tile = tileOf(screen, row)->grab().toImage();
        return TestSupport::countPixels(tile, blackHalfMiddle(tile), [](QColor c) { return c.lightness() > 200; });
    };
    // All 160 pixels are light, so the white ink fills the whole area. The other two show none:
    // black ink cannot be told from the black ground.
    EXPECT_EQ(lightPixels(2), 160);
    EXPECT_EQ(lightPixels(1), 0);
    EXPECT_EQ(lightPixels(0), 0) << "the original's own white ground shows as a white frame, its ink black";

    // The dark variant becomes the dark logo, and says it is transparent.
    QTest::mouseClick(rowButton(screen, 2, "use:dark"), Qt::LeftButton);
    TestSupport::settle();
    // Using the variant for the dark slot must leave the light slot on the original, which the
    // upload put there.
    EXPECT_EQ(screen->values().at("logoLightBackground"), AnyValue(original));
    EXPECT_EQ(screen->values().at("logoDarkBackground"), *list[2]["url"]);
    EXPECT_TRUE(screen->transparencySwitch()->isChecked());

    // Preparing the original again replaces its variants instead of adding more.
    QTest::mouseClick(rowButton(screen, 0, "prepare"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    // The whole lists are compared, addresses and order included, so a second preparation must end
    // in the same three entries and not merely in the same number.
    EXPECT_EQ(Admin::logoCandidatesOf(screen->values()), list);
}

TEST_F(BrandingWindow, DetectionFillsTheNameAndColourAndOffersTheWebsitesLogos)
{
    // The scripted server plays the school's website here. Its page offers a title, a theme colour
    // and two pictures, of which just one can be fetched.
    TestSupport::FakeOllamaServer website;
    const auto picture = logoPicture(300, 150);
    // The reply helper only has to pass on the bytes; the picture is recognised by its content.
    website.script("logo.png", TestSupport::FakeOllamaReply::json(picture.toStdString()));
    website.script("", TestSupport::FakeOllamaReply::json(R"(<html><head><title>Demoschool Noord</title>
        <meta name="theme-color" content="#0d47a1"></head><body><img class="logo" src="/logo.png"><img src="/missing-logo.png">
        </body></html>)"));
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    type(screen->field("websiteUrl"), QStringLiteral("demoschool.test"));
    // Detection has to fetch the page, and without http or https there is no address to fetch.
    EXPECT_FALSE(screen->detectButton()->isEnabled()) << "an address without its scheme";
    type(screen->field("websiteUrl"), QString::fromStdString(website.baseURL() + "/"));
    ASSERT_TRUE(screen->detectButton()->isEnabled());
    QTest::mouseClick(screen->detectButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    EXPECT_EQ(screen->field("title")->text(), QStringLiteral("Demoschool Noord"));
    EXPECT_EQ(screen->field("primaryColor")->text(), QStringLiteral("#0d47a1"));
    // The found logos are offered as candidates, but the slot stays empty until the person chooses
    // one.
    EXPECT_EQ(screen->field("logoLightBackground")->text(), QString()) << "detection never picks a logo";
    ASSERT_EQ(screen->candidateRows(), 2);
    auto* found = tileOf(screen, 0);
    auto* missing = tileOf(screen, 1);
    ASSERT_TRUE(found && missing);
    // Each tile fetches by itself and the two may end in any order, so the wait takes either
    // result for both; the checks after it say which one is right for which tile.
    ASSERT_TRUE(spinUntil([&] { return (found->loaded() || found->failed()) && (missing->loaded() || missing->failed()); }));
    EXPECT_TRUE(found->loaded());
    EXPECT_TRUE(missing->failed());
    EXPECT_NE(missing->findChild<QLabel*>(QStringLiteral("status"))->text().toStdString().find(l10n->text("BRANDING.LOGO_LOAD_ERROR")),
              std::string::npos);
    // The website's picture becomes the house style's own copy when prepared.
    QTest::mouseClick(rowButton(screen, 0, "prepare"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->logoBusy(); }));
    const auto list = *screen->values().at("logoCandidates").arrayValue();
    // Preparing replaces the website's entry instead of adding a third one. The new entry stands
    // last, names the website's address as its source, and has an address of its own that does not
    // depend on the website staying up.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(*list.back()["sourceUrl"], AnyValue(website.baseURL() + "/logo.png"));
    EXPECT_NE(*list.back()["url"], AnyValue(website.baseURL() + "/logo.png"));
    showLogos(screen);
    grab(*window, "admin-branding-detected.png");
}

TEST_F(BrandingWindow, InArabicTheLogoRowsAreMirrored)
{
    language->choose("ar");
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    QTemporaryDir folder;
    const auto path = written(folder, QStringLiteral("logo.png"), logoPicture(400, 200));
    screen->setFileChooser([path] { return path; });
    // `true` picks the button for the dark slot, where the other tests use the one for the light
    // slot.
    QTest::mouseClick(screen->uploadButton(true), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->candidateRows() == 1 && !screen->logoBusy(); }));
    EXPECT_EQ(screen->values().at("logoDarkBackground").stringValue() != nullptr, true) << "the dark button fills the dark slot";
    auto* tile = tileOf(screen, 0);
    ASSERT_TRUE(tile && spinUntil([&] { return tile->loaded(); }));
    showLogos(screen);
    grab(*window, "admin-branding-logos-ar.png");
    auto* row = screen->candidateRow(0);
    // Each tile shows the picture twice, on white and on black, so a logo that vanishes on one of
    // them is seen at once.
    auto* onWhite = tile->findChild<QLabel*>(QStringLiteral("onWhite"));
    auto* onBlack = tile->findChild<QLabel*>(QStringLiteral("onBlack"));
    ASSERT_TRUE(onWhite && onBlack);
    // Positions are taken within the row. In a layout from the right, what is read first has the
    // larger x.
    EXPECT_GT(onWhite->mapTo(row, QPoint()).x(), onBlack->mapTo(row, QPoint()).x()) << "the picture on white comes first, at the right";
    EXPECT_GT(onWhite->mapTo(row, QPoint()).x(), row->width() / 2);
    EXPECT_GT(rowButton(screen, 0, "use:light")->mapTo(row, QPoint()).x(), rowButton(screen, 0, "download")->mapTo(row, QPoint()).x());
}

TEST_F(BrandingWindow, InArabicTheScreenIsMirrored)
{
    language->choose("ar");
    // The language sets the direction for the whole application, and it must be in force before
    // the screen is built.
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    grab(*window, "admin-branding-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The rows lead from the right in Arabic: Save first, Reset to its left, the detection at the right edge.
    EXPECT_GT(screen->saveButton()->mapTo(screen, QPoint()).x(), screen->resetButton()->mapTo(screen, QPoint()).x());
    EXPECT_GT(screen->detectButton()->mapTo(screen, QPoint()).x(), screen->width() / 2);
    EXPECT_EQ(screen->saveButton()->text(), QString::fromStdString(l10n->text("COMMON.SAVE")));
}

} // namespace
} // namespace Korvane
