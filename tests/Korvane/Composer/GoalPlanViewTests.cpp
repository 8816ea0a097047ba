// The goal row and its editor, the plan card and its editor, under the offscreen platform; goals are
// saved through the agent store's goal table.
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Composer/EntryListEditor.h"
#include "Korvane/Composer/GoalEdit.h"
#include "Korvane/Composer/GoalEditor.h"
#include "Korvane/Composer/GoalRow.h"
#include "Korvane/Composer/PlanCard.h"
#include "Korvane/Composer/PlanEdit.h"
#include "Korvane/Composer/PlanEditor.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/StoreTestSupport.h"
#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>

#include <filesystem>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Korvane;
using DesktopAgent::AgentPlan;
using DesktopAgent::DesktopGoal;
using DesktopAgent::DesktopGoalCriterion;

namespace {

// Qt reads QT_QPA_PLATFORM while the QApplication is constructed, so the variable is set before
// the application is asked for. A test that makes widgets calls this first; GoalEditRules makes
// none and does without.
QApplication& application()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::application();
}

// Stands in for the translation lookup: each text is its own key, so the expectations below
// compare keys and don't depend on a language.
std::string key(std::string_view key) { return std::string(key); }

// sendEvent delivers straight to the widget and returns once it is handled, so the widget needs no
// focus, the events can live on the stack, and a caller can check the result on the next line.
void pressReturn(QWidget* widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, modifiers, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, modifiers, QStringLiteral("\r"));
    QApplication::sendEvent(widget, &release);
}

// Gives the entries in menu order without separators, so a whole menu compares as one list. The
// button must already have a menu.
QStringList menuTitles(QToolButton* button)
{
    QStringList titles;
    for (const auto* action : button->menu()->actions())
        if (!action->isSeparator()) titles << action->text();
    return titles;
}

// The chat id and text are fixed and the fields not set here keep their defaults, so a test varies
// just the status and the criteria.
DesktopGoal goal(DesktopGoal::Status status, std::vector<DesktopGoalCriterion> criteria = {})
{
    DesktopGoal made;
    made.chatId = "c";
    made.text = "Een rapport over bijen";
    made.criteria = std::move(criteria);
    made.status = status;
    return made;
}

} // namespace

TEST(GoalEditRules, MetFlagsFollowUnchangedTextsAndPausedStaysPaused)
{
    // The stored "  tabel" has leading spaces on purpose: it is the one met criterion whose text
    // differs from its trimmed form.
    const auto edited = goal(DesktopGoal::Status::paused, {{"bronnen", true}, {"  tabel", true}, {"samenvatting", false}});
    // Entries are trimmed, blank ones dropped, and the result is looked up among the stored texts
    // as they stand. " bronnen\t" becomes "bronnen", is found and stays met; "tabel" is not equal
    // to the stored "  tabel" and so starts unmet, as does the new "nieuw".
    const auto criteria = GoalEdit::criteria(edited, {" bronnen\t", "", "  ", "tabel", "samenvatting", "nieuw"});
    const std::vector<DesktopGoalCriterion> expected{{"bronnen", true}, {"tabel", false}, {"samenvatting", false}, {"nieuw", false}};
    EXPECT_EQ(criteria, expected);
    // Paused is the one status here that an edit passes on. For an achieved goal, or when there is
    // no goal yet, no status is requested and the choice is left to the save.
    EXPECT_EQ(GoalEdit::requestedStatus(edited), DesktopGoal::Status::paused);
    EXPECT_EQ(GoalEdit::requestedStatus(goal(DesktopGoal::Status::achieved)), std::nullopt);
    EXPECT_EQ(GoalEdit::requestedStatus(std::nullopt), std::nullopt);
    EXPECT_FALSE(GoalEdit::canSave(" \t "));
    EXPECT_TRUE(GoalEdit::canSave("\n"));  // line breaks are the store's to clean
    // Without criteria the progress is empty rather than "0/0"; otherwise it is met over total,
    // here one of three.
    EXPECT_EQ(GoalEdit::progress(goal(DesktopGoal::Status::active)), "");
    EXPECT_EQ(GoalEdit::progress(goal(DesktopGoal::Status::active, {{"a", true}, {"b", false}, {"c", false}})), "1/3");
}

TEST(GoalRowView, TheMenuFollowsTheStatus)
{
    application();
    // The row holds no goal of its own in this test: it asks the callback, which reads this
    // variable. Changing it shows up after refresh() or setExpanded().
    std::optional<DesktopGoal> shown;
    std::vector<bool> pauses;
    int clears = 0;
    // The host is declared before the row, so the row is destroyed first and takes itself off its
    // parent. The other way round the host would delete a child that lives on the stack.
    QWidget host;
    GoalRow row({.goal = [&] { return shown; },
                 .setPaused = [&](bool paused) { pauses.push_back(paused); },
                 .clear = [&] { ++clears; },
                 .save = {},
                 .updated = {},
                 .text = key},
                &host);
    host.show();
    // The host is shown before this check, because a child of a hidden window is invisible
    // whatever its own state. Here it is the missing goal that hides the row.
    EXPECT_FALSE(row.isVisible());

    struct Case {
        DesktopGoal::Status status;
        QStringList menu;
    };
    // An achieved goal can be neither paused nor resumed, so its menu starts at editing. Clearing
    // comes last in each case, which the checks after the loop rely on.
    const Case cases[] = {
        {DesktopGoal::Status::active, {"DESKTOP_PLAN_GOAL.PAUSE", "DESKTOP_PLAN_GOAL.EDIT_GOAL", "DESKTOP_PLAN_GOAL.CLEAR_GOAL"}},
        {DesktopGoal::Status::paused, {"DESKTOP_PLAN_GOAL.RESUME", "DESKTOP_PLAN_GOAL.EDIT_GOAL", "DESKTOP_PLAN_GOAL.CLEAR_GOAL"}},
        {DesktopGoal::Status::achieved, {"DESKTOP_PLAN_GOAL.EDIT_GOAL", "DESKTOP_PLAN_GOAL.CLEAR_GOAL"}},
    };
    for (const auto& c : cases) {
        shown = goal(c.status, {{"a", true}, {"b", false}, {"c", false}});
        row.refresh();
        EXPECT_TRUE(row.isVisible());
        EXPECT_EQ(menuTitles(row.menuButton()), c.menu);
        EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("progress"))->text(), QStringLiteral("1/3"));
        // The status symbol: the accent colour while active or paused, green once achieved.
        const auto ink = TestSupport::symbolInk(row.findChild<QLabel*>(QStringLiteral("status"))->pixmap());
        // The accent is compared exactly, the green by a margin between channels, so its precise
        // shade may change without breaking the test.
        if (c.status == DesktopGoal::Status::achieved) EXPECT_GT(ink.green(), ink.red() + 40) << ink.name().toStdString();
        else EXPECT_EQ(ink.rgb(), row.palette().color(QPalette::Highlight).rgb());
    }
    {
        // Clearing is the menu's destructive entry: its bin is drawn in the error colour, the others have none.
        auto* clear = row.menuButton()->menu()->actions().back();
        const auto ink = TestSupport::symbolInk(clear->icon().pixmap(16, 16));
        EXPECT_GT(ink.red(), ink.green() + 60) << ink.name().toStdString();
        // Actions are told apart by pointer, so the check doesn't depend on the clear entry's
        // title.
        for (const auto* action : row.menuButton()->menu()->actions()) {
            if (action != clear) {
                EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();
            }
        }
    }
    // The menu is still the one of the last case, the achieved goal. The callback just counts and
    // leaves the goal in place, so the row has something to show in the checks that follow.
    row.menuButton()->menu()->actions().back()->trigger();
    EXPECT_EQ(clears, 1);

    // No refresh() follows this change: setExpanded() has to read the goal again for the "blocked"
    // label to appear.
    shown->blockedReason = "De bron is niet bereikbaar";
    row.setExpanded(true);
    EXPECT_EQ(row.findChildren<QLabel*>(QStringLiteral("criterion")).size(), 3);
    for (const auto* line : row.findChildren<QLabel*>(QStringLiteral("criterion"))) {
        EXPECT_LT(line->font().pointSizeF(), host.font().pointSizeF()) << "a criterion in the callout size";
        EXPECT_EQ(line->textFormat(), Qt::PlainText) << "a criterion is shown as written";
    }
    EXPECT_TRUE(row.findChild<QLabel*>(QStringLiteral("blocked")));

    // Folded, a long goal stands on one line cut where the progress begins, at any width; unfolded it is whole.
    shown->text = "Leerlingen kunnen na deze les uitleggen hoe fotosynthese werkt en welke stoffen daarbij nodig zijn";
    // The stretch takes the height the row doesn't need, so the row's height follows its content
    // and not the 400 pixels of the host.
    auto* hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(&row);
    hostLayout->addStretch(1);
    // Both labels are looked up once and used after every later setExpanded(), so the row has to
    // keep these two objects when it updates instead of making new ones.
    auto* text = row.findChild<QLabel*>(QStringLiteral("goalText"));
    auto* progress = row.findChild<QLabel*>(QStringLiteral("progress"));
    ASSERT_TRUE(text && progress);
    EXPECT_TRUE(QFontInfo(progress->font()).fixedPitch()) << "the counts' digits keep one width";
    // The box reads in the callout size: the goal, its counts and its criteria below the body's size.
    for (const auto* part : {static_cast<QWidget*>(text), static_cast<QWidget*>(progress)})
        EXPECT_LT(part->font().pointSizeF(), host.font().pointSizeF()) << part->objectName().toStdString();
    // The row is still unfolded here, so the first pass folds it and the later ones unfold it
    // again; both directions are covered at both widths.
    for (const bool expanded : {false, true})
        for (const int width : {360, 900}) {
            SCOPED_TRACE(std::to_string(width) + (expanded ? " unfolded" : " folded"));
            row.setExpanded(expanded);
            host.resize(width, 400);
            // The new size and text reach the labels' geometry through the event loop; without
            // this the checks would measure the previous layout.
            QApplication::processEvents();
            EXPECT_LE(row.width(), width) << "the row keeps its width";
            // heightForWidth gives the height the text needs at the label's present width, so a
            // smaller label would be cutting off lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "every line of the text is shown";
            EXPECT_LE(text->geometry().right(), progress->geometry().left());
            if (expanded) {
                EXPECT_EQ(text->text().toStdString(), shown->text);
                // Two conditions are compared, so each width is tested both ways: at 360 the text
                // must be taller than two lines, at 900 it must not be.
                EXPECT_EQ(text->height() > 2 * text->fontMetrics().height(), width == 360) << "wrapped onto several lines";
            } else {
                // The label's own text is the shortened one when folded. It must fit the label,
                // and end in an ellipsis at 360 but not at 900, where the whole goal has room.
                EXPECT_LE(text->fontMetrics().horizontalAdvance(text->text()), text->width());
                EXPECT_EQ(text->text().endsWith(QStringLiteral("\u2026")), width == 360) << text->text().toStdString();
            }
            // The pictures are for looking at; whether saving works is not checked. Width and
            // state are in the name, as in goal-row-360.png and goal-row-360-open.png, so the four
            // don't overwrite each other.
            row.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() /
                                                    ("goal-row-" + std::to_string(width) + (expanded ? "-open" : "") + ".png")).string()));
        }
}

// Adds nothing to the store fixture; it gives these tests a suite name of their own and
// openStore().
class GoalEditorStore : public StoreTestSupport::StoreTest {};

TEST_F(GoalEditorStore, SavesThroughTheStoreAndKeepsTheSheetOnARefusal)
{
    application();
    auto store = openStore();
    // The same scope is used for saving and for reading back at the end, so both address the same
    // chat's goal.
    const DesktopAgent::ChatScope scope{{"u1", "t", "production"}, "c"};
    std::optional<DesktopGoal> updated;
    GoalActions actions{
        .goal = {},
        .setPaused = {},
        .clear = {},
        .save = [&](const std::string& text, std::vector<DesktopGoalCriterion> criteria, std::optional<DesktopGoal::Status> status)
            -> std::expected<DesktopGoal, std::string> {
            // The editor expects a refusal as plain text, so the store's error is reduced to its
            // description here. The criteria are moved because this call is their last use.
            auto saved = DesktopAgent::ChatGoals::saveGoal(*store, scope, text, std::move(criteria), status);
            if (!saved) return std::unexpected(saved.error().description());
            return *saved;
        },
        .updated = [&](const DesktopGoal& goal) { updated = goal; },
        .text = key};
    // Without a goal the editor starts empty, and an empty goal can't be saved.
    GoalEditor editor(std::nullopt, actions);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // The goal field is two lines high while short and grows to five with the goal, no further.
    editor.show();
    // Events run first so that a changed text has resized the field. The division rounds down, so
    // a frame or margin smaller than one line doesn't count: two lines and a bit give 2.
    const auto fieldLines = [&] {
        QApplication::processEvents();
        return editor.goalField()->height() / editor.goalField()->fontMetrics().lineSpacing();
    };
    EXPECT_EQ(fieldLines(), 2);
    editor.goalField()->setPlainText(QStringLiteral("een\ntwee\ndrie\nvier"));
    EXPECT_EQ(fieldLines(), 4);
    editor.goalField()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    EXPECT_EQ(fieldLines(), 5);
    editor.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "goal-editor.png").string()));
    // The criteria's heading is a headline: bold at the body size, below the title's size.
    const auto* heading = editor.findChild<QLabel*>(QStringLiteral("criteriaHeading"));
    ASSERT_TRUE(heading);
    EXPECT_TRUE(heading->font().bold());
    EXPECT_EQ(heading->font().pointSizeF(), editor.font().pointSizeF());
    editor.goalField()->setPlainText(QStringLiteral("Een rapport"));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    // Fifteen criteria is the limit: the add button goes off once the fifteenth is there.
    for (int i = 0; i < 15; ++i) editor.criteria()->append();
    EXPECT_FALSE(editor.criteria()->addButton()->isEnabled());
    auto fields = editor.criteria()->findChildren<QLineEdit*>(QStringLiteral("entry"));
    ASSERT_EQ(fields.size(), 15);
    // This one criterion of 501 characters makes the save fail. With it replaced below, the same
    // goal saves, the other fourteen fields still blank.
    fields[0]->setText(QString(501, QLatin1Char('x')));
    editor.save();
    // The updated callback runs after a successful save, so an empty value shows that nothing was
    // reported.
    EXPECT_FALSE(updated);
    EXPECT_TRUE(editor.errorLabel()->isVisibleTo(&editor));
    EXPECT_LT(editor.errorLabel()->font().pointSizeF(), editor.font().pointSizeF())
        << "the refusal in the callout size";
    // A refusal leaves the user's text in the sheet, so it can be corrected and saved again.
    EXPECT_EQ(editor.goalField()->toPlainText(), QStringLiteral("Een rapport"));

    fields[0]->setText(QStringLiteral("bronnen"));
    // Shift with Return breaks the goal's line; Return alone saves, as the default button promises.
    pressReturn(editor.goalField(), Qt::ShiftModifier);
    EXPECT_FALSE(updated);
    EXPECT_TRUE(editor.goalField()->toPlainText().contains(QLatin1Char('\n')));
    // Puts back the text without the line break, so the next Return starts from a known goal.
    editor.goalField()->setPlainText(QStringLiteral("Een rapport"));
    pressReturn(editor.goalField());
    ASSERT_TRUE(updated);
    // The fourteen blank fields are dropped on saving, and a criterion that is new starts unmet.
    EXPECT_EQ(updated->criteria, (std::vector<DesktopGoalCriterion>{{"bronnen", false}}));
    // A new goal requests no status, and the saved goal comes back active.
    EXPECT_EQ(updated->status, DesktopGoal::Status::active);
    // What the callback received equals what is read back from the store, so the editor reports
    // the saved goal and not its own draft.
    EXPECT_EQ(DesktopAgent::ChatGoals::loadGoal(*store, scope).value(), updated);
}

TEST(PlanCardView, ShowsItsSectionsAndButtonsOnlyWhenInteractive)
{
    application();
    // The plan has no success criteria or risks, so those sections must add no lines to the list
    // compared below.
    AgentPlan plan;
    plan.goal = "Bijen tellen";
    plan.steps = {"Lees", "Tel"};
    plan.status = "executed";
    int discussed = 0;
    std::vector<AgentPlan> executed;
    PlanActions actions{.execute = [&](const AgentPlan& p) { executed.push_back(p); }, .discuss = [&] { ++discussed; }, .text = key};
    PlanCard quiet(plan, false, actions);
    EXPECT_EQ(quiet.findChild<QLabel*>(QStringLiteral("planTitle"))->text(), QStringLiteral("DESKTOP_PLAN_GOAL.PLAN_EXECUTED"));
    EXPECT_TRUE(quiet.findChildren<QPushButton*>().isEmpty());
    QStringList lines;
    // Marker and text are separate labels paired by index, which works because findChildren lists
    // both kinds in the order they were added. The size check comes first so that no index runs
    // past the end.
    const auto markers = quiet.findChildren<QLabel*>(QStringLiteral("planMarker"));
    const auto texts = quiet.findChildren<QLabel*>(QStringLiteral("planLine"));
    ASSERT_EQ(markers.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) lines << markers[i]->text() + QStringLiteral(" ") + texts[i]->text();
    // The goal gets a bullet and steps get their number, counted from 1.
    EXPECT_EQ(lines, (QStringList{"• Bijen tellen", "1. Lees", "2. Tel"}));
    // The marker is drawn in the secondary colour beside its entry; a long entry wraps under its own text.
    {
        AgentPlan wide = plan;
        wide.steps = {"Tel de bijen bij elke kast in de tuin van de school en schrijf per kast het aantal op een lijst"};
        PlanCard card(wide, false, actions);
        // heightForWidth is -1 for a widget whose height doesn't depend on its width; 300 then
        // stands in, so the card never gets a negative height.
        card.resize(300, card.heightForWidth(300) > 0 ? card.heightForWidth(300) : 300);
        card.show();
        QApplication::processEvents();
        const auto image = card.grab().toImage();
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "plan-card-markers.png").string()));
        // Index 0 is the goal's line, index 1 the long step.
        const auto* marker = card.findChildren<QLabel*>(QStringLiteral("planMarker"))[1];
        const auto* text = card.findChildren<QLabel*>(QStringLiteral("planLine"))[1];
        EXPECT_GT(text->height(), 2 * text->fontMetrics().height() - 2) << "the step wraps";
        EXPECT_GT(text->geometry().left(), marker->geometry().right()) << "beside the marker, wrapped lines too";
        // Text is dark on a light ground here, so the lowest lightness within a label is that of
        // its ink. The label's place is mapped to the card first, since the picture has the card's
        // coordinates; a widget unit is taken as one pixel.
        const auto darkestIn = [&](const QLabel* label) {
            const QRect area(label->mapTo(&card, QPoint()), label->size());
            int darkest = 255;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) darkest = std::min(darkest, image.pixelColor(x, y).lightness());
            return darkest;
        };
        EXPECT_GT(darkestIn(marker), darkestIn(text) + 30)
            << "the marker's ink is the secondary colour, not the text's";
    }

    // The card's looks: a faint rounded wash of the text colour, the headline title, subheadline headings
    // and, when interactive, an execute button filled with the accent colour.
    {
        // All four sections are filled, because the loop over the headings below expects each of
        // them to exist.
        AgentPlan full = plan;
        full.successCriteria = {"Getal klopt"};
        full.risks = {"Regen"};
        // The card sits on a filled ground with a margin of 20, so a pixel 4 to its left is surely
        // window colour and can be compared with one inside.
        QWidget ground;
        ground.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(20, 20, 20, 20);
        auto* card = new PlanCard(full, true, actions, &ground);
        layout->addWidget(card);
        ground.resize(420, ground.sizeHint().height());
        ground.show();
        QApplication::processEvents();
        const auto image = ground.grab().toImage();
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "plan-card.png").string()));
        const auto window = ground.palette().color(QPalette::Window);
        // Sampled 6 pixels in from the left edge at half the height, clear of the rounded corners.
        const auto inside = image.pixelColor(card->geometry().left() + 6, card->geometry().center().y());
        const auto outside = image.pixelColor(card->geometry().left() - 4, card->geometry().center().y());
        EXPECT_EQ(outside.rgb(), window.rgb());
        EXPECT_NE(inside.rgb(), window.rgb()) << "the card is filled";
        EXPECT_LE(std::abs(inside.lightness() - window.lightness()), 16) << "faintly";
        // One pixel in from the corner still shows the ground, which a square card would have
        // covered.
        EXPECT_EQ(image.pixelColor(card->geometry().topLeft() + QPoint(1, 1)).rgb(), window.rgb()) << "round corners";

        const auto* title = card->findChild<QLabel*>(QStringLiteral("planTitle"));
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(title->font().pointSizeF(), card->font().pointSizeF()) << "a headline";
        for (const char* name : {"DESKTOP_PLAN_GOAL.GOAL", "DESKTOP_PLAN_GOAL.STEPS", "DESKTOP_PLAN_GOAL.CRITERIA",
                                 "DESKTOP_PLAN_GOAL.RISKS"}) {
            // The headings are found by their text, as the key lookup makes it unique and known; a
            // missing section leaves the pointer null and stops the test with its name.
            QLabel* heading = nullptr;
            for (auto* label : card->findChildren<QLabel*>())
                if (label->text() == QLatin1String(name)) heading = label;
            ASSERT_TRUE(heading) << name;
            EXPECT_TRUE(heading->font().bold()) << name;
            EXPECT_LT(heading->font().pointSizeF(), card->font().pointSizeF()) << name << " is a subheadline";
            EXPECT_TRUE(heading->textInteractionFlags() & Qt::TextSelectableByMouse) << name;
        }
        const auto* execute = card->findChild<QPushButton*>(QStringLiteral("execute"));
        const QRect face(execute->mapTo(&ground, QPoint()), execute->size());
        const auto accent = ground.palette().color(QPalette::Highlight);
        // Three pixels in from the left edge at half the height is button face, not caption. The
        // same spot on the edit button must not have the accent, so just one button stands out.
        EXPECT_EQ(image.pixelColor(face.left() + 3, face.center().y()).rgb(), accent.rgb()) << "filled with the accent";
        const auto* edit = card->findChild<QPushButton*>(QStringLiteral("editPlan"));
        const QRect plain(edit->mapTo(&ground, QPoint()), edit->size());
        EXPECT_NE(image.pixelColor(plain.left() + 3, plain.center().y()).rgb(), accent.rgb());
        EXPECT_LT(face.right(), plain.left()) << "execute first";
    }
    // Markers have even digits: steps 1 to 9 start their text at one place, and so do 10 to 12.
    {
        AgentPlan many = plan;
        many.steps.clear();
        for (int i = 1; i <= 12; ++i) many.steps.push_back("Stap " + std::to_string(i));
        PlanCard card(many, false, actions);
        card.resize(400, card.sizeHint().height());
        card.show();
        QApplication::processEvents();
        const auto lines = card.findChildren<QLabel*>(QStringLiteral("planLine"));
        // The goal's line comes first, so twelve steps give thirteen lines and index i is step i.
        ASSERT_EQ(lines.size(), 13);
        // The two groups are each compared with their own first step, 1 and 10; a marker with two
        // digits may push its text further right.
        for (int i = 2; i <= 9; ++i) EXPECT_EQ(lines[i]->geometry().left(), lines[1]->geometry().left()) << i;
        for (int i = 11; i <= 12; ++i) EXPECT_EQ(lines[i]->geometry().left(), lines[10]->geometry().left()) << i;
    }

    // Steps are the model's text: shown as written, never as markup.
    AgentPlan marked = plan;
    marked.steps = {"Tel <b>alle</b> bijen"};
    PlanCard markedCard(marked, false, actions);
    const auto markedLines = markedCard.findChildren<QLabel*>(QStringLiteral("planLine"));
    ASSERT_EQ(markedLines.size(), 2);
    // The tags must still be there as characters, and the plain format below keeps Qt from
    // guessing rich text out of them.
    EXPECT_EQ(markedLines[1]->text(), QStringLiteral("Tel <b>alle</b> bijen"));
    for (const auto* line : markedLines) EXPECT_EQ(line->textFormat(), Qt::PlainText);

    // From here the plan is a proposed one on an interactive card, so the buttons looked up below
    // exist.
    plan.status = "proposed";
    PlanCard card(plan, true, actions);
    card.findChild<QPushButton*>(QStringLiteral("execute"))->click();
    card.findChild<QPushButton*>(QStringLiteral("discuss"))->click();
    ASSERT_EQ(executed.size(), 1u);
    // The whole plan is handed over unchanged, its status included.
    EXPECT_EQ(executed[0], plan);
    EXPECT_EQ(discussed, 1);
}

// An answer with a proposed plan shows the plan's card; only the chat's latest answer, while the
// chat does not run, offers to carry it out or discuss it, and the buttons reach the chat page.
TEST(PlanCardView, AnAnswerShowsItsPlanAndOffersItOnlyWhenLatestAndIdle)
{
    application();
    ChatMessage message;
    message.id = "m1";
    message.type = "tekst";
    message.status = "afgerond";
    message.prompt = "Plan een reis";
    AgentPlan plan;
    plan.goal = "Een reis naar Rome";
    plan.steps = {"Vlucht boeken"};
    plan.successCriteria = {"Alles geboekt"};
    plan.status = "proposed";
    message.editPlan() = plan;
    // The buttons need both conditions, so each is missing once: latest and idle shows them, an
    // older answer doesn't, and neither does the latest answer in a busy chat.
    const struct {
        bool last;
        bool busy;
        bool buttons;
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const auto& c : cases) {
        MessageView row;
        row.setMessage(message, false);
        AnswerActionContext context;
        context.isLastMessage = c.last;
        context.busy = c.busy;
        row.setActionContext(context);
        // The card is there in all three cases; what varies is whether it has buttons.
        ASSERT_NE(row.planCard(), nullptr);
        auto* execute = row.planCard()->findChild<QPushButton*>(QStringLiteral("execute"));
        EXPECT_EQ(execute != nullptr, c.buttons) << c.last << c.busy;
        // Two of the three cases end here, as there is nothing to click.
        if (!execute) continue;
        std::vector<AgentPlan> executed;
        int discussed = 0;
        // click() emits at once, so the captured locals are filled before the checks below read
        // them, without running the event loop.
        QObject::connect(&row, &MessageView::planExecuted, [&](const AgentPlan& chosen) { executed.push_back(chosen); });
        QObject::connect(&row, &MessageView::planDiscussed, [&] { ++discussed; });
        execute->click();
        row.planCard()->findChild<QPushButton*>(QStringLiteral("discuss"))->click();
        ASSERT_EQ(executed.size(), 1u);
        EXPECT_EQ(executed[0], plan);
        EXPECT_EQ(discussed, 1);
    }
    MessageView plain;
    // Emptying the plan on the same message shows that the card depends on the plan and not on the
    // message's type or status.
    message.editPlan().reset();
    plain.setMessage(message, false);
    EXPECT_EQ(plain.planCard(), nullptr) << "an answer without a plan shows none";
}

TEST(PlanEditorView, ExecutesTheCleanedPlanOnlyWithGoalStepAndCriterion)
{
    application();
    AgentPlan plan;
    plan.goal = "  Bijen tellen ";
    // One real step is enough; the blank one neither blocks the button nor reaches the executed
    // plan.
    plan.steps = {"Lees", "  "};
    plan.successCriteria = {"Getal klopt"};
    plan.risks = {"Regen"};
    std::vector<AgentPlan> executed;
    PlanEditor editor(plan, {.execute = [&](const AgentPlan& p) { executed.push_back(p); }, .discuss = {}, .text = key});
    EXPECT_TRUE(editor.executeButton()->isEnabled());
    // Risks are optional: removing the last one leaves the button on, while removing the last
    // criterion turns it off.
    editor.risks()->removeAt(0);
    EXPECT_TRUE(editor.executeButton()->isEnabled());
    editor.criteria()->removeAt(0);
    EXPECT_FALSE(editor.executeButton()->isEnabled());
    // An appended criterion is blank and doesn't count until it has text. findChild takes the
    // first entry, so the removed row must be gone from the list by now.
    editor.criteria()->append();
    editor.criteria()->findChild<QLineEdit*>(QStringLiteral("entry"))->setText(QStringLiteral("\tGetal klopt "));
    EXPECT_TRUE(editor.executeButton()->isEnabled());
    editor.goalField()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(editor.executeButton()->isEnabled());
    pressReturn(editor.goalField());
    EXPECT_TRUE(executed.empty()) << "Return does nothing while execute is disabled";
    EXPECT_EQ(editor.goalField()->toPlainText(), QStringLiteral("   ")) << "and breaks no line";
    editor.goalField()->setPlainText(QStringLiteral(" Bijen tellen "));
    // Two steps are there already, so forty more run past the limit. Appending beyond it adds
    // nothing, and blank entries count towards it while editing.
    for (int i = 0; i < 40; ++i) editor.steps()->append();
    EXPECT_EQ(editor.steps()->entries().size(), PlanEdit::stepLimit);
    EXPECT_FALSE(editor.steps()->addButton()->isEnabled());
    editor.executeButton()->click();
    ASSERT_EQ(executed.size(), 1u);
    // The goal is passed on as typed, spaces included, whereas the entries below are trimmed and
    // the blank ones dropped.
    EXPECT_EQ(executed[0].goal, " Bijen tellen ");
    EXPECT_EQ(executed[0].steps, std::vector<std::string>{"Lees"});
    EXPECT_EQ(executed[0].successCriteria, std::vector<std::string>{"Getal klopt"});
    EXPECT_TRUE(executed[0].risks.empty());
    // This test sets no status on its plan, so the editor is what hands it over as proposed.
    EXPECT_EQ(executed[0].status, "proposed");
}

// The editor's title is a bold title 3; its goal field stands one line high and grows with the goal,
// and Return in it carries the plan out (Shift+Return breaks the line).
TEST(PlanEditorView, TheGoalFieldGrowsAndReturnInItExecutes)
{
    application();
    AgentPlan plan;
    plan.goal = "Bijen";
    plan.steps = {"Lees"};
    plan.successCriteria = {"Getal klopt"};
    std::vector<AgentPlan> executed;
    PlanEditor editor(plan, {.execute = [&](const AgentPlan& p) { executed.push_back(p); }, .discuss = {}, .text = key});
    editor.show();
    const auto* title = editor.findChild<QLabel*>(QStringLiteral("planEditorTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("DESKTOP_PLAN_GOAL.EDIT_PLAN"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_GT(title->font().pointSizeF(), editor.font().pointSizeF() * 1.1);
    auto* field = editor.goalField();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("DESKTOP_PLAN_GOAL.GOAL"));
    const auto fieldLines = [&] {
        QApplication::processEvents();
        return field->height() / field->fontMetrics().lineSpacing();
    };
    EXPECT_EQ(fieldLines(), 1);
    // Twelve times thirteen characters without a line break, so extra height can come from
    // wrapping alone.
    field->setPlainText(QStringLiteral("bijen tellen ").repeated(12));
    const int wrapped = fieldLines();
    EXPECT_GE(wrapped, 2) << "a goal wider than the field wraps and the field grows";
    QApplication::processEvents();
    editor.grab().save(QString::fromStdString((std::filesystem::temp_directory_path() / "plan-editor.png").string()));
    field->setPlainText(QStringLiteral("Bijen"));
    EXPECT_EQ(fieldLines(), 1) << "and shrinks back";
    // setPlainText leaves the cursor at the start, where Shift+Return would put the break before
    // "Bijen" instead of after it.
    field->moveCursor(QTextCursor::End);
    pressReturn(field, Qt::ShiftModifier);
    EXPECT_EQ(field->toPlainText(), QStringLiteral("Bijen\n"));
    EXPECT_TRUE(executed.empty());
    EXPECT_EQ(fieldLines(), 2);
    pressReturn(field);
    ASSERT_EQ(executed.size(), 1u);
    // The break typed with Shift+Return is still in the goal: Return carries the plan out without
    // adding or removing one.
    EXPECT_EQ(executed[0].goal, "Bijen\n");
    EXPECT_FALSE(editor.isVisible()) << "the sheet closes once the plan is carried out";
}
