// The AI policy screen as a person reaches it: signed in to korvane-backend with the demo seed as
// the board administrator, the console's "AI policy" row picked, a target opened in the editor,
// bad input refused with the edits kept, a save written, and the screen mirrored in Arabic.

#include "Korvane/Admin/AiPolicyWindowFixture.h"
#include "Korvane/Admin/Policy/AdminAccessTimesView.h"
#include "Korvane/Admin/Policy/AdminPolicyTargetList.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Admin/Policy/AiPolicySections.h"
#include "Korvane/Admin/Policy/AdminFeaturesView.h"
#include "Korvane/Admin/Policy/NativeAiPolicyEditor.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QRadioButton>
#include <QToolButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;
using Admin::policyFieldState;

using AdminTesting::AiPolicyWindow;

// One unsaved change set runs through the whole test: the limit typed and the voice choice are
// what make the close question appear and what the save then writes. Taking out either step
// changes what the later checks prove. The result is read back from two records, the tenant
// document and the limits record, because the save writes the staff's voice switch to both.
TEST_F(AiPolicyWindow, TheBoardAdministratorEditsTheOrganisationsPolicy)
{
    // openPolicyScreen has already waited for the first load to end with at least one target, so
    // the rows can be counted without another wait. It returns null when the route shows no such
    // screen, hence the assertion before the first use.
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-ai-policy.png");
    ASSERT_GE(screen->rows()->count(), 4);
    // rowTitled compares the whole row text and gives -1 when nothing matches, so "at least 0"
    // means the row exists. "Demoschool" therefore does not match the row "Demoschool
    // Hoofdlocatie", which is looked up apart.
    EXPECT_GE(rowTitled(*screen, QStringLiteral("Demoschool")), 0) << "a board administrator sees the organisation";
    EXPECT_GE(rowTitled(*screen, QStringLiteral("Demoschool Hoofdlocatie")), 0);
    EXPECT_FALSE(screen->emptyLabel()->isVisible());
    QTest::keyClicks(screen->searchField(), QStringLiteral("klas"));
    // The count is read straight after the last key, with no wait, so the filter has to work at
    // once on the targets already loaded and may not depend on a new answer from the backend.
    EXPECT_EQ(screen->rows()->count(), 3) << "the three groups";
    // The filter has to go before the rows are looked up by title again: rowTitled reads the rows
    // shown, and with "klas" still typed the organisation's row would not be among them.
    screen->searchField()->clear();
    // Control-R reads the list again, as pulling it down does.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier);
    // No event loop runs between the key and this check, so the shortcut itself must set the
    // loading state. The answer comes in later, while spinUntil runs the loop.
    EXPECT_TRUE(screen->loading());
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));

    // open takes a row of the list as shown, not a position among the targets, so the row is
    // looked up after the reload and passed on at once.
    screen->open(rowTitled(*screen, QStringLiteral("Demoschool")));
    // The screen gives its open editor here and null once the sheet is closed. The tests use that
    // null as the sign that a save or an access action has finished, and this pointer and the
    // controls taken from it may not be used after that.
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    // A section is found by the name "aiPolicySection_" followed by its policy key. The same
    // lookup on a school's editor gives null, which the test of the pupil's options checks.
    EXPECT_NE(editor->findChild<QGroupBox*>(QStringLiteral("aiPolicySection_medewerkerFeatures")), nullptr)
        << "the staff switches are the organisation's";
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing changed yet";

    // A fractional limit keeps Save disabled and the typed text.
    auto* limit = qobject_cast<QLineEdit*>(editor->fieldControl("contextLimit"));
    ASSERT_NE(limit, nullptr);
    QTest::keyClicks(limit, QStringLiteral("1.5"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_EQ(limit->text(), QStringLiteral("1.5"));
    // The keys arrive one by one, so the text passes through the whole number "1" before it
    // becomes "1.5". A value taken over at that moment must be taken out of the policy again;
    // checking the Save button alone would not show one left behind.
    EXPECT_FALSE(editor->policy().contains("contextLimit"));
    // Without the selection the new digits would be added to the old text and give "1.54000".
    // Selected, the old text is replaced by the first key.
    limit->selectAll();
    QTest::keyClicks(limit, QStringLiteral("4000"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // The staff's voice chat blocked; the seeded limits record fills the connector switches.
    auto* voice = qobject_cast<QComboBox*>(editor->fieldControl("medewerkerFeatures.spraakChatAllowed"));
    ASSERT_NE(voice, nullptr);
    voice->setCurrentIndex(2);
    // Qt sends activated only when a person picks an option, not when code sets the index, so the
    // signal is sent by hand after the index is set. Index 1 is allow and index 2 is block, which
    // the save below stores as false.
    Q_EMIT voice->activated(2);
    EXPECT_EQ(qobject_cast<QComboBox*>(editor->fieldControl("leerlingFeatures.mcpAllowed"))->currentIndex(), 2)
        << "the limits record's pupil connector block shows as the organisation's own";
    TestSupport::settle();
    grab(*editor, "admin-ai-policy-editor.png");

    // Closing with changes asks first; keeping them leaves the editor open.
    QPointer<QMessageBox> question;
    // The connection must exist before the click, as the question is looked up while the signal is
    // being sent. That happens inside the click, so the pointer can be checked right after it
    // without a wait. Being a QPointer, it turns null by itself if the box is deleted.
    QObject::connect(editor, &Admin::NativeAiPolicyEditor::closeQuestionShown, editor,
                     [&] { question = editor->findChild<QMessageBox*>(QStringLiteral("aiPolicyUnsaved")); });
    QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(question);
    // confirmClose tells whether the question is open, not what was answered: it is true while the
    // box shows and false again after the edits are kept.
    EXPECT_TRUE(editor->confirmClose());
    EXPECT_TRUE(question->isVisible());
    question->findChild<QPushButton*>(QStringLiteral("aiPolicyKeep"))->click();
    TestSupport::settle();
    EXPECT_FALSE(editor->confirmClose());
    EXPECT_FALSE(question->isVisible());
    // The same pointer as before means the sheet was not closed and opened anew, which would have
    // lost the typed changes.
    EXPECT_EQ(screen->editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    // Escape and the window's close leave the changed editor open, without the question.
    question.clear();
    // The pointer was just cleared and the connection above would fill it again, so if it is still
    // null after Escape and close, no question was asked. An editor without changes does close on
    // Escape, as the test of the pupil's options shows.
    QTest::keyClick(editor, Qt::Key_Escape);
    editor->close();
    TestSupport::settle();
    EXPECT_FALSE(question) << "only the Close button asks";
    EXPECT_EQ(screen->editor(), editor);
    EXPECT_TRUE(editor->isVisible());

    EXPECT_FALSE(editor->savingBar()->isVisible());
    EXPECT_EQ(editor->saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
    // The checks after this click run before any event is handled, so the bar, the emptied label
    // and the disabled button must all be set within the click. A disabled button also takes no
    // second click while the first save is running.
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->savingBar()->isVisible());
    EXPECT_TRUE(editor->saveButton()->isAncestorOf(editor->savingBar())) << "Save's label is the progress indicator while it saves";
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // From here on the editor and the fields taken from it are gone; what follows reads the stored
    // records and the screen.
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr; })) << "a successful save closes the sheet";
    const auto record = storedTenant();
    const AnyValue policy(record.at("aiPolicy"));
    // Indexing an AnyValue gives a pointer to the entry, and null for a key that is not there, so
    // each level is dereferenced before the next key or the comparison. The limit must be stored
    // as the number 4000, not as the text typed.
    EXPECT_EQ(*policy["contextLimit"], AnyValue(4000));
    EXPECT_EQ(*(*policy["medewerkerFeatures"])["spraakChatAllowed"], AnyValue(false));
    // The call without a name opens the database that holds the tenant documents; the one named
    // after the tenant holds its schools and limits. In the limits record the switch is the flat
    // field "medewerkerSpraakChat", while the policy nests it under "medewerkerFeatures".
    auto limits = backend().local->firestore("demoschool")->document("limieten/standaard").get();
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->data().at("medewerkerSpraakChat"), AnyValue(false));
    // The sheet may close before the list has been read again, so the end of that load is awaited
    // separately.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); })) << "the list is read again";
}

// A stored limit shows as the number's own decimal text: a fraction as it was written, not its
// nearest binary expansion, and a whole number stored as a float without a fraction part.
// The screen shows its own title above its list, which Italian words otherwise than the section
// list's row that opens it.
TEST_F(AiPolicyWindow, TheScreenShowsItsOwnTitle)
{
    // The language is chosen before the screen is opened, so its texts are in Italian from the
    // first one on.
    language->choose("it");
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    // This guards the check itself: if both texts were the same in this language, a title showing
    // the section row's words would pass unnoticed.
    ASSERT_NE(l10n->text("ADMIN.AI_POLICY.TITLE"), l10n->text("PANELS.AI_BELEID"));
    EXPECT_TRUE(screen->titleLabel()->isVisible());
    EXPECT_EQ(screen->titleLabel()->text().toStdString(), l10n->text("ADMIN.AI_POLICY.TITLE"));
    // Both positions are converted to the screen's own coordinates, as the title and the list need
    // not share a parent. The settle above must come first, or the layout may not have placed them
    // yet.
    EXPECT_LT(screen->titleLabel()->mapTo(screen, QPoint()).y(), screen->rows()->mapTo(screen, QPoint()).y());
    grab(*window, "admin-ai-policy-it.png");
}

TEST_F(AiPolicyWindow, StoredLimitsAreTypedInTheirDecimalForm)
{
    // Each row holds a key, the stored value and the text expected. The double 0.1 has no exact
    // binary form and printed with 17 significant digits reads 0.10000000000000001, so the text
    // must be the shortest that gives the same number back. 90.0 must read "90", not "90.0", like
    // the 4000 stored as an integer.
    const struct {
        const char* key;
        AnyValue stored;
        const char* shown;
    } limits[] = {
        {"contextLimit", AnyValue(0.1), "0.1"},
        {"contextTokenLimit", AnyValue(2.3), "2.3"},
        {"outputLimit", AnyValue(1.5), "1.5"},
        {"sessionLimit", AnyValue(4000), "4000"},
        {"maxSessionDurationMinutes", AnyValue(90.0), "90"},
    };
    Admin::PolicyMap policy;
    for (const auto& limit : limits) policy.insert_or_assign(limit.key, limit.stored);
    // The limits are written before the screen is opened, because the editor fills its fields from
    // the targets read by that load.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/demoschool").update({{"aiPolicy", AnyValue(policy)}}));
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    screen->open(rowTitled(*screen, QStringLiteral("Demoschool")));
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    for (const auto& limit : limits) {
        auto* field = qobject_cast<QLineEdit*>(editor->fieldControl(limit.key));
        ASSERT_NE(field, nullptr) << limit.key;
        EXPECT_EQ(field->text().toStdString(), limit.shown) << limit.key;
        // numberInputs holds the text of each number field under its policy key. It must have the
        // stored limits from the start, not only after typing, or the check for invalid input
        // below would have nothing to judge.
        ASSERT_TRUE(editor->numberInputs().contains(limit.key)) << limit.key;
        EXPECT_EQ(editor->numberInputs().at(limit.key), limit.shown) << limit.key;
    }
    // Of the five limits 0.1, 2.3 and 1.5 are fractions, while 4000 and 90 are whole. Stored
    // fractions are thus shown as they are, yet count as invalid input just as typed ones do.
    EXPECT_TRUE(editor->hasInvalidNumberInput()) << "a fraction is no limit to save";
    editor->requestClose();
}

TEST_F(AiPolicyWindow, AnotherSchoolChosenWhileLoadingListsThatSchool)
{
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_GE(rowTitled(*screen, QStringLiteral("Demoschool Hoofdlocatie")), 0);
    // The load is started by hand so that the school can be changed while it is under way. Two
    // answers are then possible, and whichever comes last, the rows must be those of the school
    // chosen last.
    screen->load();
    ASSERT_TRUE(screen->loading());
    // isVisibleTo asks whether the indicator would show if the screen did, so the answer does not
    // depend on the window around it.
    EXPECT_TRUE(screen->progress()->isVisibleTo(screen)) << "a progress indicator while the list loads";
    consoleScreen->workspace()->admin().setSchoolID("bijlocatie");
    // loading has to stay true until the load for the new school has answered. If the first answer
    // ended it, this wait would stop early and the rows below could still be the former school's.
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->errorLabel()->isVisible()) << screen->errorLabel()->text().toStdString();
    EXPECT_GE(rowTitled(*screen, QStringLiteral("Demoschool Bijlocatie")), 0) << "the school chosen last is listed";
    EXPECT_LT(rowTitled(*screen, QStringLiteral("Demoschool Hoofdlocatie")), 0) << "the one before is not";
    EXPECT_FALSE(screen->progress()->isVisibleTo(screen));
}

TEST_F(AiPolicyWindow, APupilsOptionsFollowTheLevelsAbove)
{
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    screen->open(rowTitled(*screen, QStringLiteral("Demoschool Hoofdlocatie")));
    ASSERT_NE(screen->editor(), nullptr);
    EXPECT_EQ(screen->editor()->findChild<QGroupBox*>(QStringLiteral("aiPolicySection_medewerkerFeatures")), nullptr)
        << "a school has no staff switches of its own here";
    // Unchanged, Escape closes the editor at once.
    QTest::keyClick(screen->editor(), Qt::Key_Escape);
    // Both conditions are needed: the editor has to be gone and the list at rest before rows are
    // looked up again.
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));

    int pupil = -1;
    // rowTitled gives the first row with this title, so the loop stops at that row and leaves -1
    // when there is none.
    for (int row = 0; row < screen->rows()->count() && pupil < 0; ++row)
        if (rowTitled(*screen, QStringLiteral("Amira Bakker")) == row) pupil = row;
    ASSERT_GE(pupil, 0) << "the seeded pupil by her name";
    screen->open(pupil);
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    auto* connectors = qobject_cast<QComboBox*>(editor->fieldControl("leerlingFeatures.mcpAllowed"));
    ASSERT_NE(connectors, nullptr);
    // The block comes from the organisation's limits record, two levels above the group.
    // optionEnabled asks the box's model for the single option, as the box itself stays enabled:
    // allow, at index 1, is off while the options at 0 and 2 can still be picked.
    EXPECT_FALSE(optionEnabled(connectors, 1)) << "the organisation blocks connectors for pupils: allow is off";
    EXPECT_TRUE(optionEnabled(connectors, 0));
    EXPECT_TRUE(optionEnabled(connectors, 2));
    auto* voice = qobject_cast<QComboBox*>(editor->fieldControl("leerlingFeatures.spraakChatAllowed"));
    ASSERT_NE(voice, nullptr);
    // Voice chat is the counterpart: nothing above the pupil blocks it, so allow stays open. This
    // shows that options are switched off per feature and not for the whole section.
    EXPECT_TRUE(optionEnabled(voice, 1));
    grab(*editor, "admin-ai-policy-pupil.png");
    editor->requestClose();
}

TEST_F(AiPolicyWindow, ASchoolsHoursThemesAndTemporaryAccess)
{
    // The steps go from hours to presets to a theme of its own, are saved together, and end with
    // temporary access. That order matters: the access actions are enabled only with nothing
    // unsaved, so the session can be started only in an editor opened again after the save.
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    const auto school = QStringLiteral("Demoschool Hoofdlocatie");
    screen->open(rowTitled(*screen, school));
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    auto* access = editor->accessControls();
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->startButton()->isEnabled()) << "nothing unsaved yet";
    EXPECT_FALSE(access->extendButton()->isEnabled()) << "no session runs";

    // Monday on: 8 to 17; the access actions wait for the save.
    auto* monday = access->findChild<QCheckBox*>(QStringLiteral("aiPolicyDay_maandag"));
    ASSERT_NE(monday, nullptr);
    // Switching a day on writes its default hours into the policy at once. This makes the editor
    // unsaved, which is why the start button is checked again afterwards.
    monday->click();
    EXPECT_EQ(policyFieldState(editor->policy(), "availability.toegangsuren.maandag"),
              AnyValue::map({{"van", AnyValue(8)}, {"tot", AnyValue(17)}}));
    EXPECT_FALSE(access->startButton()->isEnabled());
    // The end set last never lies before the start: the side just set wins and the other follows.
    // From 8 to 17, a start of 20 moves the end to 20; an end of 16 then moves the start back to
    // 16.
    access->setDayStart("maandag", 20);
    EXPECT_EQ(policyFieldState(editor->policy(), "availability.toegangsuren.maandag"),
              AnyValue::map({{"van", AnyValue(20)}, {"tot", AnyValue(20)}}));
    access->setDayEnd("maandag", 16);
    EXPECT_EQ(policyFieldState(editor->policy(), "availability.toegangsuren.maandag"),
              AnyValue::map({{"van", AnyValue(16)}, {"tot", AnyValue(16)}}));

    // The presets of the resource: one is added with its translated name and the combined detection,
    // and is not offered again while a theme carries that name.
    auto* themeSection = editor->alertThemes();
    // The second preset is used below by its index, so a shorter list has to stop the test here.
    ASSERT_GE(themeSection->presets().size(), 3u);
    EXPECT_EQ(themeSection->presetButton()->text().toStdString(), l10n->text("ADMIN.AI_POLICY.ADD_PRESET"));
    const auto& bullying = themeSection->presets()[1];
    // The menu's aboutToShow is sent by hand, as opening it would do, so that its items match the
    // themes of that moment. The action is looked up anew at each call and no pointer to it is
    // kept, since it may be replaced when the menu is filled again.
    const auto presetItem = [&] {
        Q_EMIT themeSection->presetMenu()->aboutToShow();
        return themeSection->presetMenu()->findChild<QAction*>(QString::fromStdString("aiPolicyPreset_" + bullying.id));
    };
    ASSERT_NE(presetItem(), nullptr);
    EXPECT_TRUE(presetItem()->isEnabled());
    presetItem()->trigger();
    TestSupport::settle();
    // Gives a copy of the themes now in the editor's policy. A missing "alertThemes" and one that
    // is no array both give an empty list, so the size checks hold in either case.
    const auto addedThemes = [&] {
        const auto found = editor->policy().find("alertThemes");
        return found != editor->policy().end() && found->second.arrayValue() ? *found->second.arrayValue() : AnyValue::Array{};
    };
    ASSERT_EQ(addedThemes().size(), 1u);
    EXPECT_EQ(*addedThemes().front()["name"], AnyValue(l10n->text(bullying.nameKey)));
    EXPECT_EQ(*addedThemes().front()["detectionMode"], AnyValue("hybride"));
    EXPECT_EQ(*addedThemes().front()["summaryInstruction"], AnyValue(l10n->text(bullying.summaryInstructionKey)));
    EXPECT_FALSE(presetItem()->isEnabled()) << "the preset's name is taken";
    auto* presetName = themeSection->findChild<QLineEdit*>(QStringLiteral("aiPolicyThemeName"));
    ASSERT_NE(presetName, nullptr);
    // The keys are added after the present text, so the name becomes the preset's name followed by
    // " 2". It no longer equals the preset's name, which frees the preset.
    QTest::keyClicks(presetName, QStringLiteral(" 2"));
    EXPECT_TRUE(presetItem()->isEnabled()) << "renamed, the preset may be added again";
    grab(*themeSection, "admin-ai-policy-preset.png");
    themeSection->deleteTheme(0);
    // Qt keeps a widget passed to deleteLater as a child until its deferred delete is handled, and
    // running posted events by itself may not do that. Without this line the lookup of
    // "aiPolicyThemeName" below could find the deleted theme's field instead of the new one's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TestSupport::settle();
    ASSERT_EQ(addedThemes().size(), 0u);

    // A new theme needs a name of at most 200 units: Save stays off and the text stays typed.
    QTest::mouseClick(editor->alertThemes()->addButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* name = editor->alertThemes()->findChild<QLineEdit*>(QStringLiteral("aiPolicyThemeName"));
    ASSERT_NE(name, nullptr);
    // The new theme starts without a name, and that alone keeps Save off.
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // One unit above the limit of 200. The field must take all 201 and leave the refusal to the
    // Save button; a maximum length on the field would cut the text silently and fail the next
    // check.
    const QString tooLong(201, QLatin1Char('x'));
    QTest::keyClicks(name, tooLong);
    EXPECT_EQ(name->text(), tooLong);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Pesten"));
    auto* keywords = editor->alertThemes()->findChild<QPlainTextEdit*>(QStringLiteral("aiPolicyTheme_keywords"));
    ASSERT_NE(keywords, nullptr);
    // Split at the commas this gives " pesten", " ", "Pesten", "pesten" and an empty last part.
    // The parts are trimmed, empty ones dropped, and a repeat is dropped only when it is spelled
    // exactly the same, so "pesten" and "Pesten" are both stored, in that order. The tidying
    // happens in the policy, not in the field.
    keywords->setPlainText(QStringLiteral(" pesten, ,Pesten,pesten,"));
    EXPECT_EQ(keywords->toPlainText(), QStringLiteral(" pesten, ,Pesten,pesten,")) << "the field keeps what was typed";
    auto* retention = editor->alertThemes()->findChild<QLineEdit*>(QStringLiteral("aiPolicyThemeRetention"));
    ASSERT_NE(retention, nullptr);
    retention->selectAll();
    QTest::keyClicks(retention, QStringLiteral("30 dagen"));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a retention that is no number";
    retention->selectAll();
    QTest::keyClicks(retention, QStringLiteral("30"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    auto* remove = editor->alertThemes()->findChild<QPushButton*>(QStringLiteral("aiPolicyDeleteTheme"));
    ASSERT_NE(remove, nullptr);
    // The expected colour is worked out from the button's own palette, so the comparison holds in
    // a light as well as a dark appearance.
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), Appearance::tone(Appearance::Tone::error, remove->palette()))
        << "deleting a theme reads as destructive";
    TestSupport::settle();
    grab(*editor->alertThemes(), "admin-ai-policy-themes.png");
    grab(*access, "admin-ai-policy-access.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));
    auto stored = backend().local->firestore("demoschool")->document("scholen/hoofdlocatie").get();
    ASSERT_TRUE(stored);
    const AnyValue policy(stored->data().at("aiPolicy"));
    const auto* themes = policy["alertThemes"];
    // The preset was deleted before the save, so one theme must be left. The assertion checks this
    // before the first element is read below.
    ASSERT_TRUE(themes && themes->arrayValue() && themes->arrayValue()->size() == 1u);
    EXPECT_EQ(*themes->arrayValue()->front()["keywords"], AnyValue::array({AnyValue("pesten"), AnyValue("Pesten")}));
    // The retention was typed as text but must be stored as the number 30.
    EXPECT_EQ(*themes->arrayValue()->front()["retentionDays"], AnyValue(30));
    EXPECT_EQ(*(*(*policy["availability"])["toegangsuren"])["maandag"], AnyValue::map({{"van", AnyValue(16)}, {"tot", AnyValue(16)}}));

    // Temporary access goes to the backend at once and closes the sheet.
    screen->open(rowTitled(*screen, school));
    ASSERT_NE(screen->editor(), nullptr);
    // The earlier controls went with the editor that the save closed, so they are fetched from the
    // new one.
    access = screen->editor()->accessControls();
    ASSERT_TRUE(access->startButton()->isEnabled());
    QTest::mouseClick(access->startButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); })) << "a started session closes the editor";
    stored = backend().local->firestore("demoschool")->document("scholen/hoofdlocatie").get();
    // Walks from the policy through "availability" to "activeSession". The availability map is
    // there because Monday's hours were saved above. Without a session an empty value comes back,
    // whose mapValue is null, and the assertion below then ends the test.
    const AnyValue session = [&] {
        const AnyValue data(stored->data());
        const auto* running = data["aiPolicy"] ? (*(*data["aiPolicy"])["availability"])["activeSession"] : nullptr;
        return running ? *running : AnyValue();
    }();
    ASSERT_TRUE(session.mapValue());
    EXPECT_EQ(*session["enabled"], AnyValue(true));
    screen->open(rowTitled(*screen, school));
    ASSERT_NE(screen->editor(), nullptr);
    EXPECT_TRUE(screen->editor()->accessControls()->extendButton()->isEnabled()) << "the running session may be extended";
    // The stop button exists only while a session runs, whereas the extend button is always there
    // and merely disabled.
    EXPECT_NE(screen->editor()->accessControls()->findChild<QPushButton*>(QStringLiteral("aiPolicyStop")), nullptr);
    screen->editor()->requestClose();
}

// The session lengths read as the catalogue words "%lld min", each length filled in: as installed,
// and as a catalogue that words them otherwise. Only 30, 45 and 60 are offered.
TEST_F(AiPolicyWindow, TheSessionLengthsAreWordedByTheCatalogue)
{
    using Lengths = std::vector<std::pair<std::string, int>>;
    // Pairs each option's text with the minutes stored as its data, so one comparison covers the
    // wording, the value, the order and the number of options. A missing box gives an empty list
    // and fails the comparison.
    const auto shownLengths = [](const Admin::NativeAiPolicyEditor& editor) {
        Lengths shown;
        auto* minutes = editor.accessControls()->findChild<QComboBox*>(QStringLiteral("aiPolicyMinutes"));
        if (minutes)
            for (int index = 0; index < minutes->count(); ++index)
                shown.emplace_back(minutes->itemText(index).toStdString(), minutes->itemData(index).toInt());
        return shown;
    };
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    // The projection compares the scope of each target, which finds the first school. The iterator
    // points into the screen's own targets and is used again for the second editor below, so the
    // targets must not be read anew in between.
    const auto school =
        std::ranges::find(screen->targets(), std::string("school"), &Admin::NativeAiPolicyTarget::scope);
    ASSERT_NE(school, screen->targets().end());
    screen->open(rowTitled(*screen, QString::fromStdString(school->title)));
    ASSERT_NE(screen->editor(), nullptr);
    ASSERT_TRUE(l10n->hasText("%lld min")) << "the installed catalogue words the lengths";
    Lengths installed;
    // The words "%lld min" are the key itself, and the number goes in under the name "count", the
    // placeholder used by the catalogue entry replaced below.
    for (const int count : {30, 45, 60})
        installed.emplace_back(l10n->text("%lld min", {{"count", std::to_string(count)}}), count);
    EXPECT_EQ(shownLengths(*screen->editor()), installed);
    screen->editor()->requestClose();

    // The installed Dutch catalogue with its lengths entry worded otherwise.
    std::ifstream file(DesktopCore::ResourceFolder::find().value() / "i18n/nl.json");
    std::string dutch((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The entry is replaced as plain text, not through a JSON reader, so it has to match the file
    // to the letter, the space after the colon included. If it does not, the assertion below stops
    // the test before anything is replaced.
    const std::string entry = R"("%lld min": "{{count}} min")";
    const auto at = dutch.find(entry);
    ASSERT_NE(at, std::string::npos);
    TestSupport::TemporaryFolder folder;
    KorvaneTests::writeFile(folder.path() / "i18n/nl.json",
                            dutch.replace(at, entry.size(), R"("%lld min": "{{count}} minuten")"));
    // A language, defaults file and catalogue of its own, all inside the temporary folder, so
    // neither the installed catalogue nor the console's chosen language is touched. The catalogue
    // is read from the "i18n" folder below the path given.
    L10n words(std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
        std::make_shared<CoreLanguagePlatform>(), std::make_shared<TranslationCatalogs>(folder.path(), "Korvane")));
    // The editor is made directly instead of through the screen, because the screen would give it
    // the console's texts. The minutes beside each text must stay 30, 45 and 60: only the wording
    // changes.
    Admin::NativeAiPolicyEditor reworded(consoleScreen->workspace()->admin(), *school, {}, words);
    EXPECT_EQ(shownLengths(reworded), (Lengths{{"30 minuten", 30}, {"45 minuten", 45}, {"60 minuten", 60}}));
}

// A theme row's identity is its text "id"; a list field's typed text is kept per theme under that
// "id" (an empty one too) or, with no text "id", its index; channels, pickers, retention and the active switch read and write the
// theme; the summary instruction shows at least two lines.
TEST_F(AiPolicyWindow, AThemesFieldsReadAndWriteTheirOwnTheme)
{
    // An absent id leaves the key out of the map altogether, which differs from an empty one. The
    // four themes below cover both, an id that is the text "0" and an id that is a number.
    const auto theme = [](std::optional<AnyValue> id, const char* keyword) {
        Admin::PolicyMap map{{"name", AnyValue("Thema")}, {"keywords", AnyValue::array({AnyValue(keyword)})}};
        if (id) map.insert_or_assign("id", *id);
        return AnyValue(std::move(map));
    };
    // Keyed by index the empty id would read "0keywords", the second theme's own key.
    Admin::PolicyMap policy{
        {"alertThemes", AnyValue::array({theme(AnyValue(""), "eerste"), theme(AnyValue("0"), "tweede"),
                                         theme(AnyValue(7), "derde"), theme(std::nullopt, "vierde")})}};
    // The widget reads the policy through the first function and hands a changed copy to the
    // second, so the map stays the test's own. That is why the test can replace the themes further
    // on and see the next call work on the new ones.
    Admin::NativePolicyAlerts alerts({[&]() -> const Admin::PolicyMap& { return policy; },
                                      [&](Admin::PolicyMap changed) { policy = std::move(changed); },
                                      [] { return true; }},
                                     *l10n);
    // Each row carries its theme's text "id"; a number or no "id" at all gives the empty identity.
    QStringList identities;
    for (const auto* row : alerts.findChildren<QFrame*>(QStringLiteral("aiPolicyTheme")))
        identities << row->property("recordID").toString();
    EXPECT_EQ(identities, (QStringList{QString(), QStringLiteral("0"), QString(), QString()})) << identities.join(QLatin1Char('|')).toStdString();
    alerts.setListText(0, "keywords", " pesten ,");
    alerts.setListText(2, "keywords", "gokken");
    struct Case {
        std::size_t index;
        const char* shown;
    };
    // Themes 0 and 2 show their typed text as it was, spaces and comma included. Themes 1 and 3
    // were not typed in and show their stored words, so neither took over another theme's text.
    // The id 7 of theme 2 is a number, so its text is kept under the index.
    for (const auto& test : std::vector<Case>{{0, " pesten ,"}, {1, "tweede"}, {2, "gokken"}, {3, "vierde"}})
        EXPECT_EQ(alerts.listText(test.index, "keywords"), test.shown) << test.index;
    const AnyValue stored(policy);
    EXPECT_EQ(*stored["alertThemes"]->arrayValue()->front()["keywords"], AnyValue::array({AnyValue("pesten")}));

    // A channel is written once, at the end; a picker without a text value shows its table's first.
    policy.insert_or_assign(
        "alertThemes",
        AnyValue::array({AnyValue::map(
            {{"id", AnyValue("a")},
             {"enabled", AnyValue("nee")},
             {"severity", AnyValue(3)},
             {"notificationChannels", AnyValue::array({AnyValue("email"), AnyValue("in_app"), AnyValue("email")})}})}));
    // The channels are "email", "in_app", "email". Switching "email" on, though it is on already,
    // takes out both entries and adds one at the end, which gives "in_app", "email".
    alerts.setChannel(0, "email", true);
    const AnyValue switched(policy);
    EXPECT_EQ(*switched["alertThemes"]->arrayValue()->front()["notificationChannels"],
              AnyValue::array({AnyValue("in_app"), AnyValue("email")}));
    alerts.setChannel(0, "in_app", false);
    EXPECT_FALSE(alerts.channelEnabled(0, "in_app"));
    EXPECT_TRUE(alerts.channelEnabled(0, "email"));
    // The severity is stored as the number 3 and the action is missing altogether; neither is a
    // text, so both show their first option.
    EXPECT_EQ(alerts.optionValue(0, "severity"), "laag");
    EXPECT_EQ(alerts.optionValue(0, "action"), "signaleren");
    EXPECT_TRUE(alerts.themeEnabled(0)) << "an \"enabled\" that is no Boolean counts as on";
    struct Retention {
        const char* typed;
        AnyValue stored;
    };
    // The text "+30" reads as a whole number and is stored as 30. Text that is not one is stored
    // as typed rather than dropped, the empty text included, so the field can show it again and
    // the save can be refused.
    for (const auto& test :
         std::vector<Retention>{{"+30", AnyValue(30)}, {"30 dagen", AnyValue("30 dagen")}, {"", AnyValue("")}}) {
        alerts.setRetentionText(0, test.typed);
        const AnyValue written(policy);
        EXPECT_EQ(*written["alertThemes"]->arrayValue()->front()["retentionDays"], test.stored) << test.typed;
    }

    // The map now holds one theme where the rows were first made for four. Making the rows again
    // brings them in line with it before the field is measured.
    alerts.rebuild();
    TestSupport::settle();
    const auto summary = alerts.findChild<QPlainTextEdit*>(QStringLiteral("aiPolicyTheme_summaryInstruction"));
    ASSERT_NE(summary, nullptr);
    // The height is compared with the field's own line spacing, so it holds for any font: at 16
    // pixels a line, at least 32.
    EXPECT_GE(summary->minimumHeight(), summary->fontMetrics().lineSpacing() * 2);
}

// A planned window goes to the backend at once; the editor opened again shows its start and its end
// as two texts beside its remove button, and removing it leaves no row.
TEST_F(AiPolicyWindow, APlannedWindowShowsItsStartAndEndApartAndIsRemoved)
{
    // The editor is opened three times, because adding a window and removing one each close it
    // once the backend has answered. The controls are fetched anew after each opening for the same
    // reason.
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    const auto school = QStringLiteral("Demoschool Hoofdlocatie");
    screen->open(rowTitled(*screen, school));
    ASSERT_NE(screen->editor(), nullptr);
    auto* access = screen->editor()->accessControls();
    ASSERT_TRUE(access->addWindowButton()->isEnabled()) << "start an hour ahead, end two";
    QTest::mouseClick(access->addWindowButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); })) << "a planned window closes the editor";

    screen->open(rowTitled(*screen, school));
    ASSERT_NE(screen->editor(), nullptr);
    access = screen->editor()->accessControls();
    const auto starts = access->findChildren<QLabel*>(QStringLiteral("aiPolicyWindowStart"));
    const auto ends = access->findChildren<QLabel*>(QStringLiteral("aiPolicyWindowEnd"));
    ASSERT_EQ(starts.size(), 1);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_FALSE(starts.front()->text().isEmpty());
    EXPECT_FALSE(ends.front()->text().isEmpty());
    // The two moments lie an hour apart, so equal texts would mean that one label shows the wrong
    // moment or that both show the whole range.
    EXPECT_NE(starts.front()->text(), ends.front()->text()) << "one moment per text";
    TestSupport::settle();
    grab(*access, "admin-ai-policy-window.png");
    auto* remove = access->findChild<QPushButton*>(QStringLiteral("aiPolicyRemoveWindow"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); })) << "a removed window closes the editor";

    screen->open(rowTitled(*screen, school));
    ASSERT_NE(screen->editor(), nullptr);
    EXPECT_EQ(screen->editor()->accessControls()->findChild<QPushButton*>(QStringLiteral("aiPolicyRemoveWindow")), nullptr);
    screen->editor()->requestClose();
}

// The access controls read as three sections, hours, temporary access and planned access, with the
// hint in the smaller caption type; the hour labels and the session titles carry the stored
// language, not the interface's.
TEST_F(AiPolicyWindow, TheAccessControlsAreThreeSectionsInTheStoredLanguage)
{
    ASSERT_NE(openConsole(), nullptr);
    // The stored language must differ from the interface's, or the labels could come from either.
    // It is "de", unless the interface is already German, and then "fr".
    const std::string storedCode = language->value() == "de" ? "fr" : "de";
    ASSERT_TRUE(defaults.defaults()->set("native.language", DesktopCore::JSONValue(storedCode)));
    // The setting is shared by the whole program, so it has to be undone when the test ends. A
    // destructor does this also when a failed assertion returns early; otherwise later tests would
    // go on reading this test's defaults.
    struct InstalledDefaults {
        ~InstalledDefaults() { InterfaceLanguageSetting::setDefaults(nullptr); }
    } installed;
    InterfaceLanguageSetting::setDefaults(defaults.defaults());
    Admin::PolicyMap policy{
        {"availability",
         AnyValue::map({{"toegangsuren", AnyValue::map({{"maandag", AnyValue::map({{"van", AnyValue(9)},
                                                                                   {"tot", AnyValue(24)}})}})}})}};
    // The controls are made with a policy held by the test. The third function tells whether there
    // are unsaved changes; answering false leaves the access buttons free to be enabled.
    Admin::NativePolicyAccessControls access(
        consoleScreen->workspace()->admin(), {"school", "hoofdlocatie", "School", {}},
        {[&]() -> const Admin::PolicyMap& { return policy; },
         [&](Admin::PolicyMap changed) { policy = std::move(changed); }, [] { return false; }},
        {}, *l10n);
    QStringList titles;
    // Direct children only, so that a group box nested inside a section would not be counted as a
    // section of its own. The order of the titles is checked along with the texts.
    for (auto* box : access.findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        titles << box->title();
    const auto admin = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    EXPECT_EQ(titles, (QStringList{admin("ADMIN.TOEGANGSTIJDEN.TITLE"), admin("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS"),
                                   admin("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS")}));
    auto* temporary = access.findChild<QGroupBox*>(QStringLiteral("aiPolicyAccessTemporary"));
    ASSERT_NE(temporary, nullptr);
    QLabel* hint = nullptr;
    for (auto* label : temporary->findChildren<QLabel*>())
        if (label->text() == admin("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS_HINT")) hint = label;
    ASSERT_NE(hint, nullptr) << "the hint belongs to the temporary access section";
    // The size is judged against the section's own font: in a section of 10 points the hint must
    // be under 9.
    EXPECT_LT(hint->font().pointSizeF(), temporary->font().pointSizeF() * 0.9) << "caption type";
    EXPECT_EQ(access.findChild<QPushButton*>(QStringLiteral("aiPolicyAddWindow"))->parentWidget()->objectName(),
              QStringLiteral("aiPolicyAccessPlanned"));

    // Asks the shared catalogue for the stored language directly, past the interface's texts, to
    // get the words the labels are expected to carry.
    const auto stored = [&](const char* key, const TranslationParameters& parameters = {}) {
        return QString::fromStdString(TranslationCatalogs::shared()->translate(key, storedCode, parameters));
    };
    // The two languages must word this button differently, or the comparisons below could not tell
    // which one was used.
    ASSERT_NE(stored("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}}),
              QString::fromStdString(l10n->text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}})));
    auto* from = access.findChild<QSpinBox*>(QStringLiteral("aiPolicyDayFrom_maandag"));
    auto* to = access.findChild<QSpinBox*>(QStringLiteral("aiPolicyDayTo_maandag"));
    ASSERT_TRUE(from && to);
    EXPECT_EQ(from->text(), stored("BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.VAN") + QStringLiteral(": 9:00"));
    // An end of 24 has to read as "24:00", the end of the day, and not turn over to "0:00".
    EXPECT_EQ(to->text(), stored("BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.TOT") + QStringLiteral(": 24:00"));
    EXPECT_EQ(access.startButton()->text(), stored("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}}));
    EXPECT_EQ(access.extendButton()->text(), stored("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "30"}}));
    // The controls stand alone, without a window to size them. expandedTo takes the larger value
    // per side, so a hint of 500 by 700 becomes 640 by 700.
    access.resize(access.sizeHint().expandedTo(QSize(640, 0)));
    TestSupport::settle();
    grab(access, "admin-ai-policy-access-sections.png");
}

// Switching the last weekday off takes the emptied maps with it; extend waits for a session whose
// "enabled" is the Boolean true; a refused action leaves the editor open.
TEST_F(AiPolicyWindow, AccessHoursLeaveNoEmptyMapsAndExtendNeedsARunningSession)
{
    ASSERT_NE(openConsole(), nullptr);
    struct Case {
        const char* name;
        Admin::PolicyMap availability;
        std::optional<AnyValue> left;
    };
    const auto monday = [] {
        return AnyValue::map({{"maandag", AnyValue::map({{"van", AnyValue(8)}, {"tot", AnyValue(17)}})}});
    };
    // With the hours alone, taking Monday out empties "toegangsuren", then "availability", and the
    // key leaves the policy. With a mode beside them only "toegangsuren" goes and the mode stays.
    // The missing value in the first case stands for no key at all.
    for (const auto& test : std::vector<Case>{{"only the hours", {{"toegangsuren", monday()}}, std::nullopt},
                                              {"a mode beside them",
                                               {{"toegangsuren", monday()}, {"mode", AnyValue("schedule")}},
                                               AnyValue::map({{"mode", AnyValue("schedule")}})}}) {
        // The policy and the flag are declared before the controls because the functions passed in
        // refer to them; they are thus destroyed after the controls.
        Admin::PolicyMap policy{{"availability", AnyValue(test.availability)}, {"sessionLimit", AnyValue(3)}};
        bool dirty = false;
        Admin::NativePolicyAccessControls access(consoleScreen->workspace()->admin(),
                                                 {"school", "hoofdlocatie", "School", {}},
                                                 {[&]() -> const Admin::PolicyMap& { return policy; },
                                                  [&](Admin::PolicyMap changed) {
                                                      policy = std::move(changed);
                                                      dirty = true;
                                                  },
                                                  [&] { return dirty; }},
                                                 {}, *l10n);
        auto* toggle = access.findChild<QCheckBox*>(QStringLiteral("aiPolicyDay_maandag"));
        ASSERT_NE(toggle, nullptr);
        ASSERT_TRUE(toggle->isChecked()) << test.name;
        toggle->click();
        EXPECT_TRUE(dirty) << test.name;
        EXPECT_FALSE(toggle->isChecked()) << test.name;
        const auto found = policy.find("availability");
        // Comparing optional values keeps a missing key apart from a key with an empty map, which
        // must not be left behind either.
        EXPECT_EQ(found == policy.end() ? std::nullopt : std::optional(found->second), test.left) << test.name;
        EXPECT_EQ(policy.at("sessionLimit"), AnyValue(3)) << test.name;
    }

    struct Session {
        const char* name;
        std::optional<AnyValue> session;
        bool extends;
    };
    // A session counts as running only if it is a map whose "enabled" is the Boolean true. The
    // text "true" does not count, nor does a bare true in place of the map, while a missing expiry
    // makes no difference.
    for (const auto& test :
         std::vector<Session>{{"none", std::nullopt, false},
                              {"no map", AnyValue(true), false},
                              {"off", AnyValue::map({{"enabled", AnyValue(false)}}), false},
                              {"enabled as text", AnyValue::map({{"enabled", AnyValue("true")}}), false},
                              {"on without expiry", AnyValue::map({{"enabled", AnyValue(true)}}), true}}) {
        Admin::PolicyMap availability;
        if (test.session) availability.insert_or_assign("activeSession", *test.session);
        Admin::PolicyMap policy{{"availability", AnyValue(std::move(availability))}};
        bool closed = false;
        // The last function is what closes the editor. It only sets the flag here, so a flag still
        // false shows that the refused action did not call it.
        Admin::NativePolicyAccessControls access(
            consoleScreen->workspace()->admin(), {"school", "hoofdlocatie", "School", {}},
            {[&]() -> const Admin::PolicyMap& { return policy; },
             [&](Admin::PolicyMap changed) { policy = std::move(changed); }, [] { return false; }},
            [&] { closed = true; }, *l10n);
        EXPECT_EQ(access.extendButton()->isEnabled(), test.extends) << test.name;
        auto* stop = access.findChild<QPushButton*>(QStringLiteral("aiPolicyStop"));
        EXPECT_EQ(stop != nullptr, test.extends) << test.name;
        if (stop) {
            // Only the stop button: no moment beside it.
            for (auto* label : stop->parentWidget()->findChildren<QLabel*>())
                EXPECT_TRUE(label->text().isEmpty()) << test.name;
        }
        access.runAccessAction("pause", {});
        TestSupport::settle();
        EXPECT_FALSE(closed) << test.name << ": a refused action keeps the editor open";
    }

    // The backend refuses a target it does not know: the editor stays open with the model's error.
    auto& model = consoleScreen->workspace()->admin();
    Admin::PolicyMap policy;
    bool closed = false;
    Admin::NativePolicyAccessControls access(
        model, {"planeet", "nergens", "Nergens", {}},
        {[&]() -> const Admin::PolicyMap& { return policy; },
         [&](Admin::PolicyMap changed) { policy = std::move(changed); }, [] { return false; }},
        [&] { closed = true; }, *l10n);
    // The button is enabled although the target does not exist: the controls do not judge the
    // target, and the refusal has to come from the backend. That is why the test waits for the
    // model to be no longer busy.
    ASSERT_TRUE(access.startButton()->isEnabled());
    QTest::mouseClick(access.startButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !model.busy(); }));
    TestSupport::settle();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(model.error());
}

// A window without "id" is removed by the empty identifier, so a window with one stays; a window
// that lacks a timestamp shows only its remove button.
TEST_F(AiPolicyWindow, AWindowWithoutIdIsRemovedByTheEmptyIdentifier)
{
    auto database = backend().local->firestore("demoschool");
    auto school = database->document("scholen/hoofdlocatie");
    const auto original = school.get();
    ASSERT_TRUE(original && original->exists());
    // The backend is set up once for the suite, so a changed school record would reach the tests
    // that follow. The destructor writes the record back also when an assertion ends the test
    // early.
    struct Restore {
        decltype(school) record;
        DesktopCore::AnyValue::Map data;
        ~Restore() { (void)record.set(data); }
    } restore{school, original->data()};
    // The moments are counted from now, so the windows lie ahead whenever the test runs.
    const auto at = [](int hours) {
        return AnyValue(
            DesktopCore::Timestamp::fromTimePoint(std::chrono::system_clock::now() + std::chrono::hours(hours)));
    };
    // A copy is changed here, while the restore above keeps the data as it was read. The first
    // window has neither an id nor an end, the second has both and must survive.
    auto data = original->data();
    const auto kept = AnyValue::map({{"id", AnyValue("w1")}, {"startAt", at(1)}, {"endAt", at(2)}});
    data.insert_or_assign(
        "aiPolicy",
        AnyValue::map(
            {{"availability",
              AnyValue::map({{"plannedWindows", AnyValue::array({AnyValue::map({{"startAt", at(3)}}), kept})}})}}));
    ASSERT_TRUE(school.set(data));

    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    screen->open(rowTitled(*screen, QStringLiteral("Demoschool Hoofdlocatie")));
    ASSERT_NE(screen->editor(), nullptr);
    auto* access = screen->editor()->accessControls();
    // There are two windows but one start text and one end text: the window that has just a start
    // shows neither.
    EXPECT_EQ(access->findChildren<QLabel*>(QStringLiteral("aiPolicyWindowStart")).size(), 1);
    EXPECT_EQ(access->findChildren<QLabel*>(QStringLiteral("aiPolicyWindowEnd")).size(), 1);
    const auto removes = access->findChildren<QPushButton*>(QStringLiteral("aiPolicyRemoveWindow"));
    ASSERT_EQ(removes.size(), 2);
    // The row is recognised by having no texts beside its button, so the test does not depend on
    // the order in which the windows are listed.
    const auto untimed = std::ranges::find_if(
        removes, [](QPushButton* remove) { return remove->parentWidget()->findChildren<QLabel*>().isEmpty(); });
    ASSERT_NE(untimed, removes.end()) << "the window without an end shows only its button";
    QTest::mouseClick(*untimed, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->editor() == nullptr && !screen->loading(); }));
    const auto stored = school.get();
    ASSERT_TRUE(stored);
    const AnyValue policy(stored->data().at("aiPolicy"));
    std::vector<std::string> left;
    // Each window left is noted by its id, or as "(none)" without one, so that a failure shows
    // which of the two was removed.
    for (const auto& window : *(*policy["availability"])["plannedWindows"]->arrayValue())
        left.push_back(window["id"] && window["id"]->stringValue() ? *window["id"]->stringValue() : "(none)");
    EXPECT_EQ(left, std::vector<std::string>{"w1"});
}

TEST_F(AiPolicyWindow, FeatureSwitchesPerLevelWithTheirOutcome)
{
    auto* screen = qobject_cast<Admin::AdminFeaturesView*>(openRoute(Admin::AdminRoute::features));
    ASSERT_NE(screen, nullptr) << "the features route shows its screen";
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }));
    // The test moves down the levels from here: the organisation's choices are saved first, and
    // the block saved there is what the school's form is then checked against.
    EXPECT_EQ(screen->selectedTarget()->scope, "tenant") << "a board administrator starts at the organisation";
    auto* subtitle = consoleScreen->findChild<QLabel*>(QStringLiteral("adminSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text().toStdString(), l10n->text("ADMIN.POLICY_COMMON.ENVIRONMENT")) << "the header names the chosen level";
    auto* staffConnectors = screen->picker(true, "mcpAllowed");
    ASSERT_NE(staffConnectors, nullptr);
    EXPECT_EQ(staffConnectors->currentData().toString(), QStringLiteral("allow")) << "the limits record's staff switch";
    auto* pupilConnectors = screen->picker(false, "mcpAllowed");
    ASSERT_NE(pupilConnectors, nullptr);
    EXPECT_EQ(pupilConnectors->currentData().toString(), QStringLiteral("block"));
    // findData gives -1 for an option that is not there. The organisation thus has two choices,
    // allow and block, which the count below confirms.
    EXPECT_EQ(pupilConnectors->findData(QStringLiteral("inherit")), -1) << "the organisation inherits from nothing";
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // Every choice is a button in view beside the feature, the stored one pressed; pressing another chooses it.
    ASSERT_EQ(pupilConnectors->count(), 2);
    for (int index = 0; index < pupilConnectors->count(); ++index) {
        ASSERT_NE(pupilConnectors->segment(index), nullptr);
        EXPECT_TRUE(pupilConnectors->segment(index)->isVisible()) << index;
        // The segment at the current index must be pressed and the others must not, so exactly one
        // choice shows as taken.
        EXPECT_EQ(pupilConnectors->segment(index)->isChecked(), index == pupilConnectors->currentIndex()) << index;
    }
    QTest::mouseClick(pupilConnectors->segment(pupilConnectors->findData(QStringLiteral("allow"))), Qt::LeftButton);
    EXPECT_TRUE(screen->dirty()) << "a pressed segment is a choice";
    EXPECT_TRUE(screen->status(false, "mcpAllowed")->text().contains(QString::fromStdString(
        l10n->text("ADMIN.FEATURES.NOW_ALLOWED_VIA", {{"source", l10n->text("ADMIN.FEATURES.SOURCES.TENANT")}}))));
    // Puts the connectors back to their stored block, so the save below does not lift it.
    screen->choose(false, "mcpAllowed", "block");

    // Pupils' internet search blocked: the outcome line changes before anything is saved.
    screen->choose(false, "internetSearchAllowed", "block");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    const auto blockedLine = l10n->text("ADMIN.FEATURES.NOW_BLOCKED_VIA", {{"source", l10n->text("ADMIN.FEATURES.SOURCES.TENANT")}});
    EXPECT_TRUE(screen->status(false, "internetSearchAllowed")->text().contains(QString::fromStdString(blockedLine)));
    TestSupport::settle();
    grab(*window, "admin-features.png");
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && screen->selectedTarget() && !screen->loading(); }));
    // The form being clean does not yet mean that the targets were read again, so the fresh target
    // is awaited separately by a key that the save has added.
    ASSERT_TRUE(spinUntil([&] { return screen->selectedTarget()->aiPolicy().contains("leerlingFeatures"); }));
    const AnyValue stored(storedTenant().at("aiPolicy"));
    EXPECT_EQ(*(*stored["leerlingFeatures"])["internetSearchAllowed"], AnyValue(false));
    // This switch was not touched. Its value came from the limits record, and the save writes it
    // into the policy all the same.
    EXPECT_EQ(*(*stored["medewerkerFeatures"])["mcpAllowed"], AnyValue(true));
    EXPECT_EQ(stored["features"], nullptr);

    // At the school the organisation's block leaves only inherit and block.
    std::string school;
    for (const auto& target : screen->targets())
        if (target.scope == "school") school = target.identity();
    ASSERT_FALSE(school.empty());
    ASSERT_NE(screen->targetList()->item(school), nullptr);
    // The row is chosen in the list itself, so the screen has to follow the list's own signal;
    // further on select is used, which takes the identity directly.
    screen->targetList()->list()->setCurrentItem(screen->targetList()->item(school));
    TestSupport::settle();
    EXPECT_EQ(screen->selectedTarget()->scope, "school");
    EXPECT_EQ(screen->picker(true, "mcpAllowed"), nullptr) << "staff switches are the organisation's";
    // A replaced form may still be among the children until it is deleted, so each section of that
    // name is checked and not just the first one found.
    for (auto* staff : screen->findChildren<QGroupBox*>(QStringLiteral("featuresStaff")))
        EXPECT_FALSE(staff->isVisible()) << "the organisation's staff section is gone";
    auto* internet = screen->picker(false, "internetSearchAllowed");
    ASSERT_NE(internet, nullptr);
    EXPECT_FALSE(optionEnabled(internet, internet->findData(QStringLiteral("allow"))));
    EXPECT_TRUE(screen->status(false, "internetSearchAllowed")->text().contains(QString::fromStdString(l10n->text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK"))));
    grab(*window, "admin-features-school.png");
    screen->select("groep:klas-1a");
    TestSupport::settle();
    EXPECT_EQ(subtitle->text(), QStringLiteral("Klas 1A"));
    // Without a chosen target the detail is the screen's empty state: its title, symbol and hint.
    screen->select("gone");
    TestSupport::settle();
    auto* empty = screen->findChild<QWidget*>(QStringLiteral("featuresEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("featuresEmptyTitle"))->text().toStdString(), l10n->text("ADMIN.FEATURES.TITLE"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("featuresEmptyText"))->text().toStdString(), l10n->text("ADMIN.FEATURES.NO_TARGET"));
    // A picker of the former form may still be returned while that form waits to be deleted, so
    // either no picker or a hidden one is accepted.
    EXPECT_FALSE(screen->picker(false, "mcpAllowed") && screen->picker(false, "mcpAllowed")->isVisible()) << "no form without a target";
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_EQ(screen->saveButton()->toolTip().toStdString(), l10n->text("COMMON.SAVE"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Demoschool Hoofdlocatie")) << "the console's own again: the school";
    grab(*window, "admin-features-no-target.png");
}

// A school chosen in the console while the switches load: the load for it answers, the one before
// changes nothing.
TEST_F(AiPolicyWindow, FeatureSwitchesFollowASchoolChosenWhileTheyLoad)
{
    auto* screen = qobject_cast<Admin::AdminFeaturesView*>(openRoute(Admin::AdminRoute::features));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }));
    auto& model = consoleScreen->workspace()->admin();
    const auto schools = [&] {
        std::vector<std::string> ids;
        for (const auto& target : screen->targets())
            if (target.scope == "school") ids.push_back(target.sourceID);
        return ids;
    };
    // Fixes the starting point: one school, the console's present one. Without it the check at the
    // end could pass although nothing had changed.
    ASSERT_EQ(schools(), std::vector<std::string>{"hoofdlocatie"});
    screen->load();
    ASSERT_TRUE(screen->loading());
    model.setSchoolID("bijlocatie");
    ASSERT_TRUE(spinUntil([&] { return !screen->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(schools(), std::vector<std::string>{"bijlocatie"}) << "the school chosen last";
    // The load that was overtaken must not leave an error behind either, as the model is shared
    // with the rest of the console.
    EXPECT_FALSE(model.error().has_value()) << model.error().value_or("");
    ASSERT_TRUE(screen->selectedTarget().has_value());
    EXPECT_EQ(screen->selectedTarget()->scope, "tenant") << "the chosen level stays chosen";
}

// The side list reports a row chosen and a selection cleared (Ctrl+click on the chosen row) alike;
// both screens that embed it ignore the cleared one and keep their target, so it shows as chosen again.
TEST_F(AiPolicyWindow, AClearedTargetSelectionIsReportedAsNoneAndTheScreenKeepsItsTarget)
{
    ASSERT_NE(openConsole(), nullptr);
    for (const auto route : {Admin::AdminRoute::features, Admin::AdminRoute::toegangstijden}) {
        // Adds the route to a failure message, which would otherwise not tell which of the two
        // screens failed.
        SCOPED_TRACE(static_cast<int>(route));
        auto* screen = pickRoute(route);
        ASSERT_NE(screen, nullptr);
        // Both screens have a selected target but are different types, so each cast is tried and
        // the one that fits supplies the identity. It is read anew at every call.
        const auto chosenTarget = [screen]() -> std::optional<std::string> {
            std::optional<Admin::NativeAiPolicyTarget> target;
            if (auto* features = qobject_cast<Admin::AdminFeaturesView*>(screen)) target = features->selectedTarget();
            if (auto* times = qobject_cast<Admin::AdminAccessTimesView*>(screen)) target = times->selectedTarget();
            return target ? std::optional(target->identity()) : std::nullopt;
        };
        ASSERT_TRUE(spinUntil([&] { return chosenTarget().has_value(); }));
        auto* side = screen->findChild<Admin::AdminPolicyTargetList*>();
        ASSERT_NE(side, nullptr);
        std::vector<std::optional<std::string>> reported;
        QObject::connect(side, &Admin::AdminPolicyTargetList::chosen, screen,
                         [&](const std::optional<std::string>& id) { reported.push_back(id); });
        auto* row = side->item("groep:klas-1a");
        ASSERT_NE(row, nullptr);
        auto* list = side->list();
        // The row is scrolled into view first, since the click goes to its place in the viewport
        // and a row outside it could not be hit. The viewport is the target because item views
        // take their mouse events there, in the same coordinates as visualItemRect.
        list->scrollToItem(row);
        const auto at = list->visualItemRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        TestSupport::settle();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        TestSupport::settle();
        // Exactly two reports: the row chosen, then none. When the screen puts its own target back
        // into the list, that must not be reported as a third choice.
        EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{"groep:klas-1a", std::nullopt}));
        EXPECT_EQ(chosenTarget(), "groep:klas-1a");
        EXPECT_EQ(list->selectedItems(), QList<QListWidgetItem*>{row}) << "the screen's target shows as chosen again";
    }
}

// A save whose reload fails: the reload's reason shows, and so does the saved notice, as the choice was stored.
TEST_F(AiPolicyWindow, AFailedReloadAfterASaveShowsItsReasonAndTheSavedNotice)
{
    auto* screen = qobject_cast<Admin::AdminFeaturesView*>(openRoute(Admin::AdminRoute::features));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }));
    auto database = backend().local->firestore("demoschool");
    const auto school = database->document("scholen/hoofdlocatie").get();
    const auto limits = database->document("limieten/standaard").get();
    ASSERT_TRUE(school && school->exists() && limits && limits->exists());
    // Put back afterwards: the school as it was, and one limits record again.
    struct Restore {
        std::shared_ptr<CloudBackend::Firestore> database;
        AnyValue::Map school;
        ~Restore()
        {
            (void)database->document("limieten/tweede").remove();
            (void)database->document("scholen/hoofdlocatie").set(school);
        }
    } restore{database, school->data()};
    screen->select("school:hoofdlocatie");
    ASSERT_TRUE(screen->selectedTarget().has_value());
    ASSERT_EQ(screen->selectedTarget()->scope, "school");
    screen->choose(false, "imageSearchAllowed", "block");
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    // A second published limits record: the organisation's targets can no longer be read.
    ASSERT_TRUE(database->document("limieten/tweede").set(limits->data()));

    auto& model = screen->model();
    // The second record went in after the load that filled this form, so only the read following
    // the save meets it. Written earlier, it would have kept the form from loading at all.
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    // The save and the reload are separate steps, so all three conditions have to hold before the
    // messages are read.
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->loading() && !model.busy(); }));
    TestSupport::settle();
    EXPECT_EQ(model.error().value_or(""), adminErrorMessage(Admin::unavailableFailure()));
    EXPECT_EQ(model.notice().value_or(""), l10n->text("ADMIN.FEATURES.SAVED"));
    // The form's lines, not those of a form it replaced that wait to be deleted.
    QLabel* error = nullptr;
    for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("featuresError")))
        if (label->isVisible()) error = label;
    ASSERT_NE(error, nullptr) << "the reason is shown";
    EXPECT_EQ(error->text().toStdString(), adminErrorMessage(Admin::unavailableFailure()));
    bool noticeShown = false;
    for (auto* notice : screen->findChildren<QLabel*>(QStringLiteral("featuresNotice")))
        noticeShown = noticeShown || (notice->isVisible() && notice->text().toStdString() == l10n->text("ADMIN.FEATURES.SAVED"));
    EXPECT_TRUE(noticeShown) << "the saved notice beside the reason";
    grab(*window, "admin-features-reload-failed.png");
    const auto stored = database->document("scholen/hoofdlocatie").get();
    ASSERT_TRUE(stored && stored->exists());
    const AnyValue policy(stored->data().at("aiPolicy"));
    ASSERT_NE(policy["leerlingFeatures"], nullptr);
    EXPECT_EQ(*(*policy["leerlingFeatures"])["imageSearchAllowed"], AnyValue(false)) << "the save itself was written";
}

TEST_F(AiPolicyWindow, InArabicTheListAndTheEditorAreMirrored)
{
    language->choose("ar");
    // Choosing the language has to turn the whole application's direction at once; the screen
    // opened next takes it over.
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openPolicyScreen();
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    const auto picture = grab(*window, "admin-ai-policy-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The organisation's Latin name starts at the right edge of its row, as its Arabic caption does.
    auto* rows = screen->rows();
    const auto itemRect = rows->visualItemRect(rows->item(0));
    // The picture is of the whole window, so the row's rectangle is converted from the viewport to
    // the window before its pixels are counted.
    const QRect label(rows->viewport()->mapTo(window.get(), itemRect.topLeft()), itemRect.size());
    // Both halves are as wide as half the row. A row from 40 that is 300 wide gives a left half
    // from 40 to 189 and a right half from 190 to 339.
    const QRect leftHalf(label.topLeft(), QSize(label.width() / 2, label.height()));
    const QRect rightHalf(label.topLeft() + QPoint(label.width() / 2, 0), QSize(label.width() / 2, label.height()));
    EXPECT_GT(TestSupport::inkPixels(picture, rightHalf), 20);
    // A single pixel of text in the left half would mean that the name is aligned to the left or
    // runs across the middle.
    EXPECT_EQ(TestSupport::inkPixels(picture, leftHalf), 0);
    screen->open(0);
    auto* editor = screen->editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    grab(*editor, "admin-ai-policy-editor-ar.png");
    EXPECT_EQ(editor->layoutDirection(), Qt::RightToLeft);
    EXPECT_LT(editor->saveButton()->mapTo(editor, QPoint()).x(), editor->closeButton()->mapTo(editor, QPoint()).x())
        << "Save leads on the left in a right-to-left layout";
    EXPECT_EQ(editor->saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
    editor->requestClose();

}

TEST_F(AiPolicyWindow, TheOrganisationsDesktopCapabilitiesGoIntoItsLimitsRecord)
{
    auto* screen = qobject_cast<Admin::AdminFeaturesView*>(openRoute(Admin::AdminRoute::features));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }));
    ASSERT_EQ(screen->selectedTarget()->scope, "tenant");
    auto* commands = screen->capability("lokaleCommandosToegestaan");
    auto* automatic = screen->capability("lokaleCommandosAutomatischToegestaan");
    ASSERT_NE(commands, nullptr) << "the organisation with a limits record shows the desktop section";
    ASSERT_NE(automatic, nullptr);
    EXPECT_TRUE(automatic->isEnabled());
    const bool automaticBefore = automatic->isChecked();
    // Ensures the switch is on first, so the next click switches it off whatever the stored value
    // was.
    if (!commands->isChecked()) commands->click();
    commands->click();
    EXPECT_FALSE(commands->isChecked());
    EXPECT_FALSE(automatic->isEnabled()) << "no automatic run without local commands";
    EXPECT_EQ(automatic->isChecked(), automaticBefore) << "it keeps showing its own value";
    // This switch is turned whichever way it stood, so there is something to save even if local
    // commands were off from the start.
    screen->capability("offlineModusToegestaan")->click();
    ASSERT_TRUE(screen->saveButton()->isEnabled());
    auto* box = screen->findChild<QGroupBox*>(QStringLiteral("featuresDesktop"));
    ASSERT_NE(box, nullptr);
    // A scroll area's content sits in its viewport, so the area is three parents up from a box
    // placed directly in the content. If the cast fails, nothing is scrolled, which affects the
    // picture alone.
    if (auto* scroll = qobject_cast<QScrollArea*>(box->parentWidget()->parentWidget()->parentWidget())) scroll->ensureWidgetVisible(box);
    TestSupport::settle();
    grab(*window, "admin-features-desktop.png");
    // Noted before the save, because the form may be filled again afterwards and the record has to
    // match what was chosen.
    const bool offline = screen->capabilities().at("offlineModusToegestaan");
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !screen->dirty() && !screen->model().busy(); }));
    auto limits = backend().local->firestore("demoschool")->document("limieten/standaard").get();
    ASSERT_TRUE(limits && limits->exists());
    const AnyValue record(limits->data());
    EXPECT_EQ(*record["lokaleCommandosToegestaan"], AnyValue(false));
    // The box may still show its own value, but the record must hold false: what is shown and what
    // is saved differ here on purpose.
    EXPECT_EQ(*record["lokaleCommandosAutomatischToegestaan"], AnyValue(false)) << "forced off with local commands";
    EXPECT_EQ(*record["offlineModusToegestaan"], AnyValue(offline));
    ASSERT_NE(record["aantalChatberichten"], nullptr) << "the record's other fields stay";
    // Back on: the automatic run returns with the value it showed.
    ASSERT_TRUE(spinUntil([&] { return screen->capability("lokaleCommandosToegestaan") != nullptr; }));
    // The box is fetched again, as the form may have been replaced after the save and the earlier
    // pointers may no longer be valid.
    screen->capability("lokaleCommandosToegestaan")->click();
    EXPECT_TRUE(screen->capability("lokaleCommandosAutomatischToegestaan")->isEnabled());

    // The saved record stays published under the tenant, so the demo pupil's window reads it: its
    // local commands are locked with the automatic run; Office-Python keeps its own switch.
    const AnyValue meta(*record["_fl_meta_"]);
    EXPECT_EQ(*meta["status"], AnyValue("publish"));
    EXPECT_EQ(*meta["locale"], AnyValue("demoschool"));
    // The administrator's window is closed before the pupil signs in, so the pupil's window is a
    // new one that reads the policy for the new session.
    window.reset();
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    auto& pupil = openWindow();
    // The policy reaches the pupil's workspace some time after the window opens, so its change is
    // awaited; the other fields are read once it has arrived.
    ASSERT_TRUE(spinUntil([&] { return !pupil.workspace().commandPolicy().enabled; })) << "the organisation's switch reaches the pupil";
    EXPECT_FALSE(pupil.workspace().commandPolicy().autoRunAllowed);
    const auto* python = record["lokaleOfficePythonToegestaan"];
    // A missing field and one that is not a Boolean both count as not allowed, so the expected
    // value is true only for a stored true.
    EXPECT_EQ(pupil.workspace().commandPolicy().officePythonAllowed, python && python->boolValue() == true);
}

// A staff member of Hoofdlocatie whose claims hold "admin" alone.
class FeaturesSchoolAdminWindow : public AiPolicyWindow {
protected:
    // One definition serves both the account added to the backend and the sign-in, so the two
    // cannot drift apart.
    static constexpr AdminTesting::DemoLogin onlyAdmin{"alleen-beheer@demoschool.test", "alleen-beheer-2024", "demoschool"};
    FeaturesSchoolAdminWindow() { signInAs(onlyAdmin); }
    static void SetUpTestSuite()
    {
        // This function hides the base fixture's of the same name, so that one has to be called by
        // hand, and first: it prepares the backend to which the staff member is added. A fatal
        // failure in it ends the setup here.
        ASSERT_NO_FATAL_FAILURE(AiPolicyWindow::SetUpTestSuite());
        ASSERT_TRUE(addStaffMember(onlyAdmin, "alleen-beheer", {{"admin", AnyValue(true)}, {"medewerker", AnyValue(true)}}));
    }
};

// Rights come from the console audience's claims: "admin" alone edits schools, groups and pupils but
// not the organisation, which is not offered; the first load chooses the school.
TEST_F(FeaturesSchoolAdminWindow, AnAdministratorOfASchoolEditsItsSwitchesButNotTheOrganisations)
{
    auto* screen = qobject_cast<Admin::AdminFeaturesView*>(openRoute(Admin::AdminRoute::features));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }))
        << screen->model().error().value_or("");
    EXPECT_EQ(screen->selectedTarget()->identity(), "school:hoofdlocatie");
    // The organisation must be missing from the targets as well as from the side list, checked
    // next, so it can be reached neither by identity nor by a row.
    EXPECT_TRUE(std::ranges::none_of(screen->targets(), [](const auto& target) { return target.scope == "tenant"; }))
        << "no organisation level";
    EXPECT_EQ(screen->targetList()->item("tenant:demoschool"), nullptr);
    auto* internet = screen->picker(false, "internetSearchAllowed");
    ASSERT_NE(internet, nullptr);
    EXPECT_TRUE(internet->isEnabled()) << "an editor";
    screen->choose(false, "internetSearchAllowed", "inherit");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    TestSupport::settle();
    grab(*window, "admin-features-school-admin.png");
}

} // namespace
} // namespace Korvane
