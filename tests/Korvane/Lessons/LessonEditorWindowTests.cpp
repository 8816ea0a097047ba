// The lesson builder as the demo teacher reaches it: "Assistenten" in the sidebar, the lessons
// tab, a lesson's Edit in its menu (or "+" for a new one), the form with the AI panel, a save
// through korvane-backend, and the mirrored Arabic sheet; offscreen, grabbed to PNG.

#include "Korvane/Lessons/LessonsWindowTest.h"

#include "Korvane/Assistants/Library/FileLibrarySheet.h"
#include "support/TemporaryFolder.h"
#include "Korvane/Lessons/AiEditPanel.h"
#include "Korvane/Lessons/LessonEditorView.h"
#include "Korvane/Records/AssistantItem.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <fstream>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;

// Gives the rectangle of a widget in the coordinates of another, so that it can cut that widget's
// part out of a picture grabbed from the other. Qt's mapTo requires "in" to be an ancestor of
// "shown", so pass the widget the picture was taken of.
QRect placed(const QWidget& shown, const QWidget& in) { return {shown.mapTo(&in, QPoint()), shown.size()}; }
// Red has to lead both other channels by more than 60, which keeps grey, black and white out. For
// example (200, 40, 40) passes since 200 > 100, a grey of (128, 128, 128) fails since 128 is not
// above 188, and an orange of (255, 200, 0) fails on green.
bool reddish(const QColor& colour) { return colour.red() > colour.green() + 60 && colour.red() > colour.blue() + 60; }

// Adds the way into the builder to the lessons window fixture. The tests about the whole sheet go
// through openLesson; the ones about the AI panel alone build an AiEditPanel themselves and take
// only the texts from the fixture.
class LessonBuilderWindow : public LessonsTesting::LessonsWindowTest {
protected:
    // Assistenten → Lessen → the lesson → its menu's Edit.
    LessonEditorView& openLesson(const std::string& recordID)
    {
        auto* screen = &lessonsTab(recordID);
        EXPECT_NE(screen->newItemButton()->menu()->findChild<QAction*>("assistantNewLesson"), nullptr) << "the lessons tab offers a new lesson";
        screen->select("lesson:" + recordID);
        auto* detail = screen->detailView();
        // GoogleTest's ASSERT macros return void, so they can't be used in a function that returns
        // a reference. A thrown exception fails this one test with its message, where going on
        // with a null pointer would bring down the whole run.
        if (!detail) throw std::runtime_error("no detail pane");
        auto* edit = detail->manageMenu()->findChild<QAction*>("assistantEdit");
        if (!edit) throw std::runtime_error("no Edit in the lesson's menu");
        edit->trigger();
        auto* sheet = qobject_cast<LessonEditorView*>(screen->lessonEditor());
        if (!sheet) throw std::runtime_error("the builder did not open");
        // The sheet is there before its model is ready, so the tests must not read fields until
        // this wait ends. It is an EXPECT: on a timeout the failure is recorded and the sheet is
        // still handed back.
        EXPECT_TRUE(spinUntil([&] { return sheet->model().ready(); }));
        TestSupport::settle();
        return *sheet;
    }
};

// Walks the whole path once: the stored lesson opens incomplete, the panel opens beside the form,
// the missing fields are filled in through the widgets, and the save is read back from the
// backend.
TEST_F(LessonBuilderWindow, TheTeacherEditsALessonWithTheAiPanelOpenAndSavesIt)
{
    auto& sheet = openLesson("les-betoog");
    EXPECT_EQ(sheet.windowTitle(), text("LESSONS.EDIT"));
    EXPECT_EQ(sheet.nameField()->text(), "Een betoog opbouwen");
    EXPECT_TRUE(sheet.aiButton()->isVisible());
    EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "the stored lesson lacks a level, goal and structure";
    EXPECT_EQ(sheet.statusLabel()->text(), text("DIALOGS.CHATBOT_FORM.MISSING_FIELDS"));
    grab(sheet, "lesson-builder.png");

    sheet.aiButton()->click();
    TestSupport::settle();
    ASSERT_TRUE(sheet.aiPanel()->isVisible());
    // The minimum width is checked, not the current one, so the sheet can't be made narrower than
    // the form and the panel need together.
    EXPECT_GE(sheet.minimumWidth(), 960);
    EXPECT_FALSE(sheet.aiPanel()->sendButton()->isEnabled()) << "an empty request sends nothing";
    sheet.aiPanel()->requestField()->setPlainText("Maak er een quiz van");
    EXPECT_TRUE(sheet.aiPanel()->sendButton()->isEnabled());
    const auto withPanel = grab(sheet, "lesson-builder-ai.png");
    // Both left edges are taken in the sheet's coordinates. In a left-to-right language the
    // leading side is the left one, so the panel has the smaller x; the Arabic test expects the
    // reverse.
    EXPECT_LT(sheet.aiPanel()->mapTo(&sheet, QPoint()).x(), sheet.form()->mapTo(&sheet, QPoint()).x()) << "the panel leads";

    for (auto [name, value] : {std::pair{"lessonLevel", "havo 4"}}) {
        auto* field = sheet.findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr);
        field->setText(value);
        // QLineEdit emits textEdited only for a user's typing, not for setText, so the signal is
        // sent by hand to stand for the typing.
        Q_EMIT field->textEdited(value);
    }
    // QPlainTextEdit has no separate signal for typed text: setPlainText emits textChanged just as
    // typing does, so here no signal has to be sent by hand.
    sheet.findChild<QPlainTextEdit*>("lessonGoal")->setPlainText("Een betoog opbouwen.");
    sheet.findChild<QPlainTextEdit*>("lessonStructure")->setPlainText("Instructie, dan schrijven");
    // The instructions are composed from the form's fields, so the level entered above shows up in
    // their first sentence. Only the start is compared, which leaves the wording after it free to
    // change.
    EXPECT_TRUE(sheet.model().draft().fields().systemPrompt.starts_with("Je begeleidt een les voor Nederlands op niveau havo 4."));
    // Level, goal and structure were the three gaps that kept Save disabled. If it still is, the
    // status text is printed, as that is where the form says why.
    ASSERT_TRUE(sheet.saveButton()->isEnabled()) << sheet.statusLabel()->text().toStdString();
    // Closing may delete the sheet, which would leave the reference dangling. A QPointer turns
    // null when its object is destroyed, so the wait below accepts a deleted sheet as well as a
    // hidden one. Don't use "sheet" after the click.
    QPointer<LessonEditorView> guard(&sheet);
    sheet.saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !guard || !guard->isVisible(); })) << "a save closes the sheet";
    // Reads the document from the server source, so the checks see what the backend stored and not
    // what the form still holds.
    auto stored = backend().local->firestore("demoschool")->document("lessen/les-betoog").get(CloudBackend::Source::server);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->get("niveau")->stringValue(), "havo 4");
    EXPECT_EQ(*stored->get("_fl_meta_.status")->stringValue(), "publish");
    // The library tells of the save in one of two places, the model's notice or the toast on the
    // screen. Either one ends the wait, so the test doesn't depend on catching the notice at a
    // given moment.
    EXPECT_TRUE(spinUntil([&] { return window->workspaceWindow()->assistantsScreen()->model()->notice() == l10n->text("APP_MESSAGES.M_401ABD9247DB") ||
                                       window->workspaceWindow()->assistantsScreen()->content()->noticeToast()->isVisible(); }));
}

TEST_F(LessonBuilderWindow, TheConversationMarksTheTeachersEntriesWithAPersonAndEveryOtherWithSparkles)
{
    AiEditPanel panel(*l10n);
    panel.resize(AiEditPanel::panelWidth, 420);
    // The third message has an empty role on purpose: the table below expects it to be drawn as
    // the assistant's, so only "user" gets the person.
    panel.show({text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"),
                {{"user", "Maak er een quiz van acht vragen van"}, {"assistant", "De toetsvorm is nu een quiz."}, {"", "Zonder rol"}},
                false, std::nullopt, ""});
    // AiEditPanel declares a show of its own that takes a state, and in C++ that hides the
    // inherited one. The base class has to be named to make the widget itself visible.
    panel.QWidget::show();
    TestSupport::settle();
    grab(panel, "lesson-builder-ai-conversation.png");
    // Matched to the messages above by position, so a message added there needs a row here and a
    // higher loop bound.
    const std::pair<const char*, const char*> expected[] = {{"user", "person"}, {"assistant", "sparkles"}, {"assistant", "sparkles"}};
    for (int index = 0; index < 3; ++index) {
        auto* row = panel.findChild<QFrame*>(QString("aiEditMessage:%1").arg(index));
        ASSERT_NE(row, nullptr) << index;
        EXPECT_EQ(row->property("role").toString(), expected[index].first) << index;
        auto* symbol = row->findChild<QLabel*>("aiEditMessageSymbol");
        ASSERT_NE(symbol, nullptr) << index;
        EXPECT_EQ(symbol->property("symbol").toString(), expected[index].second) << index;
        // The property only names the symbol. The pixmap check is what shows that the name led to
        // a picture.
        EXPECT_FALSE(symbol->pixmap().isNull()) << "the symbol is drawn, " << index;
        EXPECT_TRUE(row->findChild<QLabel*>("aiEditMessageText")->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_LT(row->findChild<QLabel*>("aiEditMessageText")->font().pointSizeF(), panel.font().pointSizeF()) << "callout font, " << index;
    }
}

TEST_F(LessonBuilderWindow, ANewLessonHasNoAiButtonAndInArabicTheFormMirrors)
{
    // The language is chosen before the builder opens, so the sheet is laid out from right to left
    // from the start. The direction is asserted because the position check below would mean
    // nothing in a left-to-right layout.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& sheet = openLesson("les-breuken-werkblad");
    EXPECT_EQ(sheet.windowTitle(), text("LESSONS.EDIT"));
    sheet.aiButton()->click();
    TestSupport::settle();
    const auto image = grab(sheet, "lesson-builder-ar.png");
    // Widget coordinates count from the left edge in a mirrored layout too, so a panel that leads
    // on the right has the larger x.
    EXPECT_GT(sheet.aiPanel()->mapTo(&sheet, QPoint()).x(), sheet.form()->mapTo(&sheet, QPoint()).x()) << "the panel leads on the right";
    EXPECT_EQ(sheet.saveButton()->text(), text("COMMON.SAVE"));
    // The first builder is closed and its events are run before the second opens, so that
    // lessonEditor() below gives the new one. The window title then tells the two apart.
    sheet.reject();
    TestSupport::settle();

    auto* screen = window->workspaceWindow()->assistantsScreen()->content();
    screen->newItemButton()->menu()->findChild<QAction*>("assistantNewLesson")->trigger();
    auto* fresh = qobject_cast<LessonEditorView*>(screen->lessonEditor());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(spinUntil([&] { return fresh->model().ready(); }));
    TestSupport::settle();
    EXPECT_EQ(fresh->windowTitle(), text("LESSONS.CREATE"));
    EXPECT_FALSE(fresh->aiButton()->isVisible());
    EXPECT_FALSE(fresh->saveButton()->isEnabled());
    grab(*fresh, "lesson-builder-new-ar.png");
}

// A language chosen while the builder is open words the materials' pick buttons and the file rows'
// delete buttons anew.
TEST_F(LessonBuilderWindow, TheMaterialsFollowALanguageChange)
{
    auto& sheet = openLesson("les-betoog");
    // Puts a file into the draft directly, so that the form has at least one file row with a
    // delete button, whatever the stored lesson holds.
    sheet.model().draft().set(&LessonDraft::Fields::files, std::vector<std::string>{"werkblad.pdf"});
    TestSupport::settle();
    // Kept from before the switch, because text() answers in the language of the moment. The
    // lambda below goes on comparing with this Dutch word, so after the switch it counts the
    // buttons that were left behind.
    const auto dutchDelete = text("COMMON.DELETE");
    const auto deletes = [&] {
        return std::ranges::count_if(sheet.findChildren<QToolButton*>(), [&](QToolButton* button) { return button->accessibleName() == dutchDelete; });
    };
    // Without this check the zero expected after the switch would also be met by a form that has
    // no delete buttons at all.
    ASSERT_GT(deletes(), 0);
    language->choose("de");
    QApplication::processEvents();
    ASSERT_NE(text("COMMON.DELETE"), dutchDelete) << "German differs from Dutch";
    for (const auto& [name, key] : {std::pair{"lessonPickFiles", "LESSONS.BUILDER.SELECT_FILES"}, {"lessonPickImages", "LESSONS.BUILDER.SELECT_IMAGES"}}) {
        auto* pick = sheet.findChild<QPushButton*>(name);
        ASSERT_NE(pick, nullptr) << name;
        EXPECT_EQ(pick->text(), text(key)) << name;
    }
    EXPECT_EQ(deletes(), 0) << "no delete button keeps its Dutch name";
    grab(sheet, "lesson-builder-de.png");
    sheet.reject();
}

// The materials' pick button opens the teacher's own stored files over the builder; the choice is
// added to the lesson's files beside those it had, and a cancelled sheet changes nothing.
TEST_F(LessonBuilderWindow, TheTeacherPicksAStoredFileForTheLesson)
{
    auto& sheet = openLesson("les-betoog");
    // A copy, not a reference: the draft's list changes when the library's choice is taken over,
    // and the old names are looked up in it afterwards.
    const auto before = sheet.model().draft().fields().files;
    auto* pick = sheet.findChild<QPushButton*>("lessonPickFiles");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->text(), text("LESSONS.BUILDER.SELECT_FILES"));
    pick->click();
    auto* library = sheet.findChild<FileLibrarySheet*>();
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !library->model().loading(); }));
    TestSupport::settle();
    ASSERT_GE(library->table()->rowCount(), 1) << "the teacher's stored files are listed";
    library->table()->selectRow(0);
    TestSupport::settle();
    ASSERT_EQ(library->model().chosen().size(), 1u);
    // Row 0 of the table stands for the first of the model's files. The name is copied out before
    // the save, so it doesn't depend on the library sheet after that.
    const auto picked = library->model().files().front().name;
    grab(*library, "lesson-builder-files.png");
    library->saveButton()->click();
    TestSupport::settle();
    const auto& files = sheet.model().draft().fields().files;
    EXPECT_NE(std::ranges::find(files, picked), files.end()) << picked;
    for (const auto& name : before) EXPECT_NE(std::ranges::find(files, name), files.end()) << "kept: " << name;
    // Only for the picture grabbed next: the pick button is scrolled into view with 200 pixels of
    // room above and below, so that its surroundings are seen too.
    if (auto* scroll = sheet.findChild<QScrollArea*>()) scroll->ensureWidgetVisible(sheet.findChild<QPushButton*>("lessonPickFiles"), 0, 200);
    TestSupport::settle();
    grab(sheet, "lesson-builder-picked.png");

    const auto chosen = files;
    sheet.findChild<QPushButton*>("lessonPickFiles")->click();
    // The first library sheet may still be a child of the builder after it closed, and findChild
    // could return that one. Children are kept in the order they were added, so the last is the
    // one just opened.
    auto* again = sheet.findChildren<FileLibrarySheet*>().back();
    ASSERT_TRUE(spinUntil([&] { return !again->model().loading(); }));
    // A picture uploaded from the lesson's library is stored and lands chosen at the top (a picture needs no
    // processing by the backend).
    TestSupport::TemporaryFolder folder{"lesson-library-upload"};
    const auto local = folder.path() / "werkblad.png";
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the upload reads the file.
    std::ofstream(local) << "Werkblad voor de les";
    bool uploaded = false;
    // The callback writes to a local variable, so the test has to stay in this scope until it has
    // run; the wait below sees to that.
    again->model().upload({local}, [&] { uploaded = true; });
    ASSERT_TRUE(spinUntil([&] { return uploaded; }));
    EXPECT_EQ(again->model().error(), std::nullopt);
    ASSERT_FALSE(again->model().files().empty());
    EXPECT_EQ(again->model().files().front().display, "werkblad.png");
    // The uploaded file counts as chosen without a click. The library therefore holds a choice
    // when it is cancelled, and the comparison after the reject shows that the choice was dropped.
    EXPECT_TRUE(again->model().chosen().contains(again->model().files().front().id));
    again->reject();
    TestSupport::settle();
    EXPECT_EQ(sheet.model().draft().fields().files, chosen) << "a cancelled pick changes nothing";
    sheet.reject();
}

// The panel's heading carries its wand, an error its warning triangle in red below the progress bar,
// and an empty request field starts at three lines and grows with the text.
TEST_F(LessonBuilderWindow, ThePanelsHeadingAndErrorCarryTheirSymbolsAndTheRequestFieldGrows)
{
    AiEditPanel panel(*l10n);
    panel.resize(AiEditPanel::panelWidth, 560);
    // Busy and an error together, which puts the progress bar and the triangle on the panel at the
    // same time so that their order can be compared.
    panel.show({text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), {}, true, std::string("Geen verbinding"), ""});
    panel.QWidget::show();
    TestSupport::settle();
    const auto image = grab(panel, "lesson-builder-ai-error.png");
    auto* wand = panel.findChild<QLabel*>("aiEditTitleSymbol");
    ASSERT_NE(wand, nullptr);
    EXPECT_EQ(wand->property("symbol").toString(), "wand.and.stars");
    // The rectangle is in the panel's coordinates, as is the grabbed picture. Looking at pixels
    // catches a symbol that has its name but isn't drawn, and more than four are asked for so that
    // a few stray ones don't pass.
    EXPECT_GT(TestSupport::inkPixels(image, placed(*wand, panel)), 4) << "the wand is drawn";
    auto* title = panel.findChild<QLabel*>("aiEditTitle");
    // Font sizes are compared with the panel's own and not with fixed numbers, so the test holds
    // for whatever base font the platform gives.
    EXPECT_GT(title->font().pointSizeF(), panel.font().pointSizeF()) << "the heading is in the headline font";
    auto* warning = panel.findChild<QLabel*>("aiEditErrorSymbol");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->property("symbol").toString(), "exclamationmark.triangle");
    ASSERT_TRUE(warning->isVisible());
    EXPECT_GT(TestSupport::countPixels(image, placed(*warning, panel), reddish), 4) << "the triangle is drawn in red";
    EXPECT_GT(TestSupport::countPixels(image, placed(*panel.errorLabel(), panel), reddish), 4) << "the error text is red";
    EXPECT_LT(panel.errorLabel()->font().pointSizeF(), panel.font().pointSizeF()) << "the error is in the callout font";
    EXPECT_LT(panel.findChild<QLabel*>("aiEditHint")->font().pointSizeF(), panel.font().pointSizeF()) << "the hint is in the callout font";
    EXPECT_GT(warning->mapTo(&panel, QPoint()).y(), panel.findChild<QWidget*>("busy")->mapTo(&panel, QPoint()).y()) << "the error comes below the bar";

    const auto empty = panel.requestField()->height();
    const auto lineHeight = panel.requestField()->fontMetrics().lineSpacing();
    // Five lines is the limit, since the height also includes the field's frame and margins. At a
    // line height of 16, three lines are 48 pixels and have to stay below 80 with everything
    // around them.
    EXPECT_LT(empty, 5 * lineHeight) << "an empty request shows three lines, not eight";
    panel.requestField()->setPlainText("een\ntwee\ndrie\nvier\nvijf\nzes\nzeven\nacht\nnegen");
    TestSupport::settle();
    // From three lines to eight is a growth of five. Asking for four leaves one line of slack for
    // rounding and margins: at a line height of 16 the field must gain at least 64 pixels.
    EXPECT_GE(panel.requestField()->height(), empty + 4 * lineHeight) << "the field grows to eight lines";

    // A second show replaces the whole state, and the panel keeps its triangle and hides it. That
    // is why the pointer found earlier can still be asked.
    panel.show({text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), {}, false, std::nullopt, ""});
    TestSupport::settle();
    EXPECT_FALSE(warning->isVisible()) << "without an error no triangle";
}

// A pasted request keeps its first ten thousand characters as a reader counts them, in the field
// and for the owner; a flag of two code points is one character.
TEST_F(LessonBuilderWindow, ThePanelCutsAPastedRequestToItsFirstTenThousandCharacters)
{
    AiEditPanel panel(*l10n);
    std::vector<QString> edited;
    // Collects what the panel hands to its owner, so that both the field and the signal can be
    // compared with the cut text.
    QObject::connect(&panel, &AiEditPanel::requestEdited, &panel, [&](const QString& text) { edited.push_back(text); });
    // Each of the two code points takes two UTF-16 units, so one flag is four in a QString.
    // Counting units would keep 2,500 flags and counting code points 5,000, so only a count of
    // whole characters gives the 10,000 expected below.
    const QString flag = QStringLiteral("\U0001F1F3\U0001F1F1");
    const struct {
        QString pasted;
        QString kept;
    } cases[] = {
        {QString(12'000, QLatin1Char('a')), QString(10'000, QLatin1Char('a'))},
        {flag.repeated(12'000), flag.repeated(10'000)},
        {QStringLiteral("e\u0301").repeated(9'999) + QStringLiteral("xyz"), QStringLiteral("e\u0301").repeated(9'999) + QStringLiteral("x")},
        {flag.repeated(10'000), flag.repeated(10'000)},
    };
    // The third case mixes both kinds: 9,999 letters with a combining accent plus "x" make 10,000
    // characters, so "yz" goes, though the text kept is 19,999 units long. The fourth stands
    // exactly at the limit and must come through whole.
    for (const auto& test : cases) {
        edited.clear();
        panel.requestField()->setPlainText(test.pasted);
        const auto shown = panel.requestField()->toPlainText();
        // Compared inside EXPECT_TRUE so that a failure prints two lengths and not tens of
        // thousands of characters.
        EXPECT_TRUE(shown == test.kept) << test.pasted.size() << " pasted, " << shown.size() << " kept";
        ASSERT_FALSE(edited.empty());
        // Cutting the text may change the field again and so send the signal more than once. Only
        // the last value has to be the cut one.
        EXPECT_TRUE(edited.back() == test.kept) << test.pasted.size() << " pasted, " << edited.back().size() << " handed on";
    }
}

// Following the conversation puts the newest row at the bottom edge, not the end of the list where
// an error stands; the rows a panel opens with are not scrolled to.
TEST_F(LessonBuilderWindow, ThePanelFollowsANewRowToTheBottomEdgeButNotOnItsFirstShowing)
{
    AiEditPanel panel(*l10n);
    panel.resize(AiEditPanel::panelWidth, 420);
    std::vector<LessonEditorModel::Message> messages;
    // Twelve messages, taking turns from the user at index 0 to the assistant at index 11, are
    // meant to overflow a panel 420 pixels high. The message added later therefore gets the row
    // name aiEditMessage:12.
    for (int index = 0; index < 12; ++index)
        messages.push_back({index % 2 ? "assistant" : "user", "Bericht " + std::to_string(index) + ": maak de opdrachten korter en duidelijker."});
    // The messages are captured by reference, so each call describes the list as it is at that
    // moment. Add a message first, then build the state.
    const auto state = [&](std::optional<std::string> error) {
        return AiEditPanel::State{text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), messages, false, std::move(error), ""};
    };
    panel.QWidget::show();
    panel.show(state(std::nullopt));
    TestSupport::settle();
    auto* bar = panel.findChild<QScrollArea*>("aiEditConversation")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the conversation overflows";
    EXPECT_EQ(bar->value(), 0) << "opening does not scroll";
    EXPECT_EQ(panel.followTarget(), std::nullopt);

    messages.push_back({"assistant", "Klaar."});
    // The long error takes up room below the newest row. This sets the row's bottom apart from the
    // end of the list, so a plain scroll to the maximum would fail the checks below.
    panel.show(state(std::string(400, 'x')));
    // The target is set first and the scroll bar gets there over time, so the wait is for the bar
    // to arrive. The target is tested before it is read because it is empty while nothing is
    // followed.
    ASSERT_TRUE(spinUntil([&] { return panel.followTarget() && bar->value() == *panel.followTarget(); })) << bar->value();
    auto* viewport = panel.findChild<QScrollArea*>("aiEditConversation")->viewport();
    auto* last = panel.findChild<QFrame*>("aiEditMessage:12");
    ASSERT_NE(last, nullptr);
    // Measured from the top of the viewport, so a row that ends at the bottom edge gives the
    // viewport's height. One pixel of difference is allowed for rounding.
    const int lastBottom = last->mapTo(viewport, QPoint(0, last->height())).y();
    EXPECT_NEAR(lastBottom, viewport->height(), 1) << "the newest row sits at the bottom edge";
    EXPECT_LT(bar->value(), bar->maximum()) << "the error below it stays out of view";

    // Hidden and opened again: the rows it opens with stay where they are.
    panel.hide();
    // The new message reaches the panel while it is hidden, and the same state is shown again once
    // it is visible. Neither may count as a new row, or the bar would leave the zero set in
    // between.
    messages.push_back({"user", "Nog een vraag."});
    panel.show(state(std::nullopt));
    bar->setValue(0);
    panel.QWidget::show();
    panel.show(state(std::nullopt));
    TestSupport::settle();
    EXPECT_EQ(bar->value(), 0);
}

// Hidden while it follows a new row, the panel stops following: the rows it opens with next stay
// where they are, however late the machine gets to the rest of the follow.
TEST_F(LessonBuilderWindow, HidingThePanelWhileItFollowsANewRowEndsTheFollow)
{
    AiEditPanel panel(*l10n);
    panel.resize(AiEditPanel::panelWidth, 420);
    std::vector<LessonEditorModel::Message> messages;
    for (int index = 0; index < 12; ++index)
        messages.push_back({index % 2 ? "assistant" : "user", "Bericht " + std::to_string(index) + ": maak de opdrachten korter en duidelijker."});
    const auto state = [&] { return AiEditPanel::State{text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), messages, false, std::nullopt, ""}; };
    panel.QWidget::show();
    panel.show(state());
    TestSupport::settle();
    auto* bar = panel.findChild<QScrollArea*>("aiEditConversation")->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the conversation overflows";

    messages.push_back({"assistant", "Klaar."});
    panel.show(state());
    // Waits only until a target exists, not until the bar reaches it, so that the hide below falls
    // in the middle of the follow.
    ASSERT_TRUE(spinUntil([&] { return panel.followTarget().has_value(); })) << "the new row is followed";
    panel.hide();
    // findChildren also finds classes derived from QVariantAnimation, so this covers the panel's
    // animations without knowing their exact type.
    for (const auto* animation : panel.findChildren<QVariantAnimation*>())
        EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped) << "hiding ends the follow";

    // Back to the top, so that any step left over from the old follow would show as a value other
    // than zero.
    bar->setValue(0);
    panel.QWidget::show();
    panel.show(state());
    TestSupport::settle();
    EXPECT_EQ(bar->value(), 0) << "the reopened panel is not scrolled";
    for (const auto* animation : panel.findChildren<QVariantAnimation*>())
        EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
}

// A request that starts while the panel stands open brings the progress bar to the bottom edge, even
// with an error below it; its end, and a panel opened while busy, scroll nothing.
TEST_F(LessonBuilderWindow, ThePanelScrollsTheProgressBarToTheBottomEdgeWhenARequestStarts)
{
    AiEditPanel panel(*l10n);
    panel.resize(AiEditPanel::panelWidth, 420);
    std::vector<LessonEditorModel::Message> messages;
    for (int index = 0; index < 12; ++index)
        messages.push_back({index % 2 ? "assistant" : "user", "Bericht " + std::to_string(index) + ": maak de opdrachten korter en duidelijker."});
    // Only the busy flag varies. The messages and the error are the same in each state, so a
    // scroll in this test can't come from a new row.
    const auto state = [&](bool busy) {
        return AiEditPanel::State{text("LESSONS.AI_EDIT.TITLE"), text("ASSISTANTS.AI_EDIT.HINT"), messages, busy, std::string(400, 'x'), ""};
    };
    panel.QWidget::show();
    panel.show(state(false));
    TestSupport::settle();
    auto* area = panel.findChild<QScrollArea*>("aiEditConversation");
    auto* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the conversation overflows";

    panel.show(state(true));
    ASSERT_TRUE(spinUntil([&] { return panel.followTarget() && bar->value() == *panel.followTarget(); })) << bar->value();
    auto* progress = panel.findChild<QWidget*>("busy");
    EXPECT_NEAR(progress->mapTo(area->viewport(), QPoint(0, progress->height())).y(), area->viewport()->height(), 1)
        << "the progress bar sits at the bottom edge";
    EXPECT_LT(bar->value(), bar->maximum()) << "the error below it stays out of view";

    // The place the bar was brought to is kept, since the end of the request must neither scroll
    // on nor jump back.
    const int busyAt = bar->value();
    panel.show(state(false));
    TestSupport::settle();
    EXPECT_EQ(bar->value(), busyAt) << "the request's end scrolls nothing";

    panel.hide();
    bar->setValue(0);
    panel.QWidget::show();
    // The panel was last told it was not busy, so this is a change to busy, but one that comes
    // with the opening. Only a request that starts in an open panel is followed.
    panel.show(state(true));
    TestSupport::settle();
    EXPECT_EQ(bar->value(), 0) << "opening while busy scrolls nothing";
}

// The bar under the form runs from the AI and worksheet buttons past the status to Cancel and Save;
// Cancel closes the sheet with an edit made and stores nothing, nor tells the library of a save.
TEST_F(LessonBuilderWindow, TheActionBarRunsToCancelAndSaveAndCancelStoresNothing)
{
    auto& sheet = openLesson("les-breuken-werkblad");
    auto* bar = sheet.actionBar();
    ASSERT_NE(bar, nullptr);
    // Measured against the widget that holds the form and not the form itself, which may be taller
    // than the part of it that shows.
    EXPECT_GE(bar->mapTo(&sheet, QPoint()).y(),
              sheet.form()->parentWidget()->mapTo(&sheet, QPoint()).y() + sheet.form()->parentWidget()->height())
        << "the bar stands below the form";
    const std::pair<QWidget*, const char*> order[] = {{sheet.aiButton(), "AI"},
                                                      {sheet.worksheetButton(), "worksheet"},
                                                      {sheet.statusLabel(), "status"},
                                                      {sheet.findChild<QPushButton*>("lessonCancel"), "Cancel"},
                                                      {sheet.saveButton(), "Save"}};
    // Starts at -1 so that a first part at x = 0 still passes. After that each part has to begin
    // strictly to the right of the one before, which also rules out two parts at the same place.
    int leading = -1;
    for (const auto& [part, name] : order) {
        ASSERT_NE(part, nullptr) << name;
        EXPECT_TRUE(part->isVisible()) << name;
        EXPECT_TRUE(bar->isAncestorOf(part)) << name << " is in the bar";
        EXPECT_GT(part->mapTo(bar, QPoint()).x(), leading) << name << " follows the part before it";
        leading = part->mapTo(bar, QPoint()).x();
    }

    const auto storedLevel = [&] {
        auto stored = backend()
                          .local->firestore("demoschool")
                          ->document("lessen/les-breuken-werkblad")
                          .get(CloudBackend::Source::server);
        const auto* level = stored ? stored->get("niveau") : nullptr;
        return level && level->stringValue() ? *level->stringValue() : std::string("<none>");
    };
    const auto before = storedLevel();
    // Makes an edit that a save would store, as otherwise an unchanged document would prove
    // nothing about Cancel.
    sheet.model().draft().set(&LessonDraft::Fields::level, std::string("vwo 6"));
    QPointer<LessonEditorView> guard(&sheet);
    sheet.cancel();
    ASSERT_TRUE(spinUntil([&] { return !guard || !guard->isVisible(); })) << "Cancel closes the sheet";
    // Runs what is still pending first, so that a save started by mistake would have its chance to
    // reach the backend before the level is read again.
    TestSupport::settle();
    EXPECT_EQ(storedLevel(), before) << "nothing is stored";
    EXPECT_NE(window->workspaceWindow()->assistantsScreen()->model()->notice(),
              l10n->text("APP_MESSAGES.M_401ABD9247DB"));
}

// A failed save shows the backend's error in red behind a warning triangle in the action bar.
TEST_F(LessonBuilderWindow, AFailedSaveShowsItsErrorInRedWithATriangle)
{
    auto& sheet = openLesson("les-betoog");
    auto* symbol = sheet.findChild<QLabel*>("lessonStatusSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->isVisible()) << "the missing-fields notice has no triangle";
    // The colour before the failure, as a baseline: the red found further down then comes from the
    // error and not from the label's normal look.
    EXPECT_FALSE(reddish(sheet.statusLabel()->palette().color(QPalette::WindowText)));
    auto& draft = sheet.model().draft();
    draft.set(&LessonDraft::Fields::level, std::string("havo 4"));
    draft.set(&LessonDraft::Fields::goal, std::string("Een betoog opbouwen."));
    draft.set(&LessonDraft::Fields::structure, std::string("Instructie, dan schrijven"));
    TestSupport::settle();
    ASSERT_TRUE(sheet.saveButton()->isEnabled()) << sheet.statusLabel()->text().toStdString();
    // Takes away the function the save calls, so the call fails inside the local backend and the
    // form goes through its real error path.
    backend().local->functionRegistry().unregisterFunction("saveLesson");
    sheet.saveButton()->click();
    // Waits for both, because an error may be set while the save is still marked as running, and
    // the action bar should be looked at only once the save is over.
    ASSERT_TRUE(spinUntil([&] { return sheet.model().error().has_value() && !sheet.model().saving(); }));
    TestSupport::settle();
    ASSERT_TRUE(sheet.isVisible()) << "a failed save keeps the sheet open";
    EXPECT_EQ(sheet.statusLabel()->text().toStdString(), *sheet.model().error());
    ASSERT_TRUE(symbol->isVisible());
    EXPECT_EQ(symbol->property("symbol").toString(), "exclamationmark.triangle");
    const auto image = grab(sheet, "lesson-builder-save-failed.png");
    EXPECT_GT(TestSupport::countPixels(image, placed(*symbol, sheet), reddish), 4) << "the triangle is drawn in red";
    EXPECT_GT(TestSupport::countPixels(image, placed(*sheet.statusLabel(), sheet), reddish), 4) << "the error text is red";
    sheet.reject();
}

// The form shows what the draft holds: fields start at their fewest lines, a stored duration or question
// count beyond the stepper's range as it is, and one file row per entry, so a name stored twice shows twice.
TEST_F(LessonBuilderWindow, TheWorksheetWishesFieldKeepsItsFirstThousandCharacters)
{
    auto& sheet = openLesson("les-betoog");
    auto* wishes = sheet.findChild<QPlainTextEdit*>("lessonWorksheetWishes");
    ASSERT_NE(wishes, nullptr);
    // A flag is one character of two code points: the cut never splits it.
    const auto flag = QString::fromUtf8("\U0001F1F3\U0001F1F1");
    // 999 letters and one flag make exactly 1,000 characters, so "bc" is cut off. In UTF-16 units
    // the kept text is 1,003 long, so a limit counted in units would cut into the flag.
    wishes->setPlainText(QString(999, 'a') + flag + "bc");
    TestSupport::settle();
    EXPECT_EQ(wishes->toPlainText(), QString(999, 'a') + flag);
    EXPECT_EQ(sheet.model().draft().fields().worksheetWishes, (QString(999, 'a') + flag).toStdString());
    wishes->setPlainText("kort");
    EXPECT_EQ(sheet.model().draft().fields().worksheetWishes, "kort") << "a short text is kept whole";
}

// Checks both directions: values set on the draft have to appear in the widgets, and steps made in
// the minutes field have to reach the draft.
TEST_F(LessonBuilderWindow, TheFormShowsWhatTheDraftHolds)
{
    auto& sheet = openLesson("les-betoog");
    using F = LessonDraft::Fields;
    auto& draft = sheet.model().draft();
    struct Grows {
        const char* name;
        int fewest;
        int most;
    };
    for (const auto& [name, fewest, most] : {Grows{"lessonDescription", 1, 3}, Grows{"lessonGoal", 2, 4}, Grows{"lessonStructure", 2, 5}}) {
        auto* field = sheet.findChild<QPlainTextEdit*>(name);
        ASSERT_NE(field, nullptr) << name;
        // Emptied first, since the stored lesson may already have text here and the height
        // measured next has to be that of an empty field.
        field->setPlainText(QString());
        TestSupport::settle();
        const auto empty = field->height();
        const auto lineHeight = field->fontMetrics().lineSpacing();
        // Allows one line more than the fewest, plus the frame on both sides and 12 pixels for
        // margins. For one line at a line height of 16 and a frame of 1 that is 32 + 2 + 12, so
        // the height must stay below 46.
        EXPECT_LT(empty, (fewest + 1) * lineHeight + 2 * field->frameWidth() + 12) << name << " starts at " << fewest << " lines";
        // Seven lines are more than the most any of the three fields grows to, so each of them
        // reaches its limit.
        field->setPlainText("1\n2\n3\n4\n5\n6\n7");
        TestSupport::settle();
        EXPECT_GE(field->height(), empty + (most - fewest) * lineHeight) << name << " grows to " << most << " lines";
    }

    auto* minutes = sheet.findChild<QSpinBox*>("lessonMinutes");
    ASSERT_NE(minutes, nullptr);
    // QSpinBox clamps a value to its range, so for 500 to show, that range has to be wider than
    // the 5 to 240 that steps are held to.
    draft.set(&F::minutes, std::int64_t{500});
    TestSupport::settle();
    EXPECT_EQ(minutes->value(), 500) << "a stored duration shows as it is";
    // One step up from 500 lands on the upper limit of 240 and not on 505. From there a hundred
    // steps of 5 down would give -260, which is held at 5.
    minutes->stepBy(1);
    EXPECT_EQ(draft.fields().minutes, 240) << "a step keeps the value within 5 to 240";
    minutes->stepBy(-100);
    EXPECT_EQ(draft.fields().minutes, 5);
    // Only steps of 5 change the duration: typed digits are not taken.
    minutes->setFocus();
    // With all the text selected, the typed digit would replace the whole value and Return would
    // commit it, so an unchanged 5 means that typing is ignored.
    minutes->selectAll();
    QTest::keyClicks(minutes, "7");
    QTest::keyClick(minutes, Qt::Key_Return);
    EXPECT_EQ(draft.fields().minutes, 5) << "typing 7 stores nothing";
    QTest::keyClick(minutes, Qt::Key_Up);
    EXPECT_EQ(draft.fields().minutes, 10) << "the up key is a step of 5";

    draft.set(&F::completion, std::string("quiz"));
    draft.set(&F::questions, std::int64_t{50});
    TestSupport::settle();
    auto* questions = sheet.findChild<QSpinBox*>("lessonQuestions");
    ASSERT_NE(questions, nullptr);
    EXPECT_EQ(questions->text(), "50");
    // A count of zero is shown as a dash. That is why the text is compared here and not the value,
    // which would not tell the two displays apart.
    draft.set(&F::questions, std::int64_t{0});
    TestSupport::settle();
    EXPECT_EQ(questions->text(), QString::fromUtf8("\u2014"));

    draft.set(&F::files, std::vector<std::string>{"werkblad.pdf", "werkblad.pdf", "bronnen.docx"});
    TestSupport::settle();
    // Counts the labels in the form whose whole text is the file's display name. The stored name
    // goes through displayFileName first, so the test follows the same shortening as the rows.
    const auto shown = [&](const std::string& stored) {
        int rows = 0;
        for (auto* label : sheet.form()->findChildren<QLabel*>())
            if (label->text() == QString::fromStdString(displayFileName(stored))) ++rows;
        return rows;
    };
    EXPECT_EQ(shown("werkblad.pdf"), 2) << "one row per entry";
    EXPECT_EQ(shown("bronnen.docx"), 1);

    auto* prompt = sheet.findChild<QPlainTextEdit*>("lessonSystemPrompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_LT(prompt->font().pointSizeF(), sheet.nameField()->font().pointSizeF()) << "the instructions are in the callout font";
    // Found by its text in the current language, as it is looked up without an object name.
    // Together with the check above this gives three sizes in falling order: the name field, the
    // instructions, the hint.
    auto* hint = TestSupport::widgetWithText<QLabel>(*sheet.form(), text("LESSONS.BUILDER.AI_INSTRUCTIONS_HINT"));
    ASSERT_NE(hint, nullptr);
    EXPECT_LT(hint->font().pointSizeF(), prompt->font().pointSizeF()) << "the hint is in the caption font";
    sheet.reject();
}

} // namespace
} // namespace Korvane
