// The access-times screen as a person reaches it: signed in to korvane-backend with the demo seed,
// the console's access-times row picked; temporary accesses counted down and stopped, weekly hours
// and planned windows of a school, the target list and its search, and the screen mirrored in Arabic.

#include "Korvane/Admin/AiPolicyWindowFixture.h"
#include "Korvane/Admin/Policy/AdminAccessTimesView.h"
#include "Korvane/Admin/Policy/AdminPolicyTargetList.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Admin/Policy/AiPolicySections.h"
#include "Korvane/Admin/Policy/AdminFeaturesView.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/Appearance.h"

#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QRadioButton>
#include <QToolButton>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;
using Admin::policyFieldState;
using AdminTesting::AiPolicyWindow;

// Adds to the shared window fixture what these tests repeat: opening the route, picking a target,
// clicking controls and reading back what the backend stored. An ASSERT inside a helper ends the
// helper and not the test that called it; the failure is recorded and the test goes on.
class AccessTimesWindow : public AiPolicyWindow {
protected:
    // Returns null, with a failure recorded, when the route shows another widget, so callers check
    // the result before using it. Otherwise it returns once the load is over and a target is
    // selected, since the form depends on the selection.
    Admin::AdminAccessTimesView* openAccessTimes()
    {
        auto* screen = qobject_cast<Admin::AdminAccessTimesView*>(openRoute(Admin::AdminRoute::toegangstijden));
        EXPECT_NE(screen, nullptr) << "the route shows the access-times screen, not the placeholder";
        if (screen) {
            EXPECT_TRUE(spinUntil([&] { return !screen->loading() && screen->selectedTarget().has_value(); }));
        }
        return screen;
    }
    static void pick(Admin::AdminAccessTimesView& screen, std::string_view identity)
    {
        auto* list = screen.targetList()->list();
        auto* row = screen.targetList()->item(identity);
        ASSERT_NE(row, nullptr) << identity;
        // Comes before the click, because the rectangle of a row scrolled out of view lies outside
        // the viewport and a click at its centre would miss.
        list->scrollToItem(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        TestSupport::settle();
        ASSERT_TRUE(screen.selectedTarget());
        // Confirms that the click really moved the selection; without it a test could go on
        // editing the target selected before.
        ASSERT_EQ(screen.selectedTarget()->identity(), identity);
    }
    static bool settled(Admin::AdminAccessTimesView& screen)
    {
        // Waits for the action and for the reload that follows it; after the action alone the form
        // may still show the old record. The comma expression flushes pending events after a
        // successful wait only, and a timeout gives false.
        return spinUntil([&] { return !screen.model().busy() && !screen.refreshing(); }) && (TestSupport::settle(), true);
    }
    // The availability picker's segment of the mode, or none.
    static QPushButton* modeSegment(Admin::AdminAccessTimesView& screen, const char* mode)
    {
        auto* modes = screen.findChild<SegmentedPicker*>(QStringLiteral("accessMode"));
        // A mode that the picker does not offer leads to null, which is how a test sees that
        // "inherit" is absent for the organisation.
        return modes ? modes->segment(modes->findData(QString::fromLatin1(mode))) : nullptr;
    }
    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        // A synthetic click on a hidden or disabled button would simply do nothing, so that case
        // is made to fail here with the button's text.
        ASSERT_TRUE(button->isVisible() && button->isEnabled())
            << button->text().toStdString();
        // A choice reacts on its mark and text, not on the empty width a form row gives it.
        const bool choice = qobject_cast<QRadioButton*>(button) != nullptr;
        // In a right-to-left layout the radio mark sits at the right edge, so the point 8 pixels
        // in is counted from there.
        const QPoint at = choice ? QPoint(button->isRightToLeft() ? button->width() - 8 : 8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }
    AnyValue stored(const std::string& path) const
    {
        // Reads the tenant's database directly, past the screen and its model. A failed read and
        // an absent document both give a null value.
        auto snapshot = backend().local->firestore("demoschool")->document(path).get();
        return snapshot && snapshot->exists() ? AnyValue(snapshot->data()) : AnyValue();
    }
    // Returns a pointer into `record`, or null when a level on the way is absent. The caller must
    // keep the record in a variable of its own for as long as it uses the pointer.
    static const AnyValue* session(const AnyValue& record)
    {
        const auto* policy = record["aiPolicy"];
        const auto* availability = policy ? (*policy)["availability"] : nullptr;
        return availability ? (*availability)["activeSession"] : nullptr;
    }
};

// Runs accesses for a group and a pupil side by side and follows them through start, extension,
// stopping from the overview and stopping from the form. The later steps build on the state left
// by the earlier ones, so their order matters.
TEST_F(AccessTimesWindow, TwoTemporaryAccessesCountDownAndStop)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->selectedTarget()->identity(), "tenant:demoschool") << "a board administrator starts on the organisation";
    EXPECT_TRUE(screen->isBoardOrSuper());
    EXPECT_TRUE(screen->isTenantSelected());
    EXPECT_EQ(screen->findChild<QGroupBox*>(QStringLiteral("accessTimesTemporary")), nullptr)
        << "the organisation has no temporary access";
    EXPECT_NE(screen->findChild<QComboBox*>(QStringLiteral("accessTimeZone")), nullptr);
    EXPECT_EQ(modeSegment(*screen, "inherit"), nullptr) << "nothing above the organisation";

    // A group for 30 minutes with images blocked and a typed context limit of 0 (sent as 1).
    pick(*screen, "groep:klas-1a");
    EXPECT_FALSE(screen->isTenantSelected());
    ASSERT_NE(screen->durationButton(30), nullptr);
    EXPECT_EQ(screen->durationButton(30)->text().toStdString(), l10n->text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}}));
    EXPECT_EQ(screen->stopButton(), nullptr) << "no session runs";
    // The boxes stand in the order internet, images, code, connectors; index 1 is the images
    // toggle.
    screen->findChild<QGroupBox*>(QStringLiteral("accessTimesTemporary"))
        ->findChildren<QCheckBox*>()
        .at(1)
        ->click();
    auto* limit = screen->contextLimitField();
    QTest::keyClicks(limit, QStringLiteral("2.5"));
    EXPECT_FALSE(limit->text().contains(QLatin1Char('.'))) << "a fractional limit cannot be typed";
    // The digits of "2.5" were accepted and only the dot refused, so the field has to be emptied
    // before the 0 is typed.
    limit->clear();
    QTest::keyClicks(limit, QStringLiteral("0"));
    click(screen->durationButton(30));
    ASSERT_TRUE(settled(*screen));
    EXPECT_EQ(screen->model().notice().value_or(""), l10n->text("ADMIN.TOEGANGSTIJDEN.SESSION_UPDATED")) << screen->model().error().value_or("");
    const auto groupRecord = stored("groepen/klas-1a");
    const auto* group = session(groupRecord);
    ASSERT_TRUE(group && group->mapValue());
    // The single images toggle is sent as two false features, and the features left open are not
    // sent at all. The typed 0 is below the range 1 to 100 and becomes 1.
    EXPECT_EQ(*(*group)["restrictions"], AnyValue::map({{"features", AnyValue::map({{"imageGenerationAllowed", AnyValue(false)},
                                                                                      {"imageSearchAllowed", AnyValue(false)}})},
                                                         {"contextLimit", AnyValue(1)}}));
    // The reload shows what the backend stored: the session row, "extend" and the stop button.
    EXPECT_EQ(screen->durationButton(30)->text().toStdString(), l10n->text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "30"}}));
    ASSERT_NE(screen->stopButton(), nullptr);
    EXPECT_EQ(screen->contextLimitField()->text(), QStringLiteral("1")) << "the limits are filled from the running session";

    // A pupil for 45 minutes.
    pick(*screen, "leerling:klas1a-04");
    // A different duration from the group's keeps the two countdowns apart: one reads 0:29 and the
    // other 0:44.
    click(screen->durationButton(45));
    ASSERT_TRUE(settled(*screen));
    ASSERT_FALSE(screen->model().error()) << *screen->model().error();
    const auto rows = screen->findChildren<QWidget*>(QStringLiteral("activeAccessRow"));
    QStringList shown;
    for (const auto& entry : screen->active())
        shown << QString::fromStdString(entry.label.value_or(""));
    EXPECT_TRUE(shown.contains(QStringLiteral("Klas 1A"))) << shown.join(QLatin1Char(',')).toStdString();
    // A lower bound, so a further access running in the same backend does not fail the test.
    EXPECT_GE(screen->active().size(), 2U);
    const auto labels = screen->countdownLabels();
    ASSERT_EQ(labels.size(), screen->active().size() + 1) << "one per overview row and one for the running session";
    // An access just started has lost at least a moment of its time, so 30 minutes show as 0:29
    // and 45 as 0:44. The seconds are left open, which gives the test a minute to get here.
    const QRegularExpression pattern(QStringLiteral("^0:(29|44):[0-5][0-9]$"));
    int running = 0;
    for (auto* label : labels) running += pattern.match(label->text()).hasMatch() ? 1 : 0;
    EXPECT_GE(running, 3) << "two overview rows and the pupil's own session";
    EXPECT_TRUE(screen->ticking()) << "the shared timer runs while the screen shows";
    TestSupport::settle();
    grab(*window, "admin-access-times.png", std::chrono::milliseconds(1100));

    // Extending adds to the running session.
    const auto expiry = [&] {
        const auto record = stored("leerlingen/klas1a-04");
        const auto* running = session(record);
        return running ? Admin::adminDate((*running)["expiresAt"]) : std::nullopt;
    };
    const auto before = expiry();
    click(screen->durationButton(30));
    ASSERT_TRUE(settled(*screen));
    const auto after = expiry();
    ASSERT_TRUE(before && after);
    // The 30 minutes are added to the stored end. An access started anew from the present moment
    // would give about minus 15 here, as some 45 minutes were still left.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::minutes>(*after - *before).count(), 30);

    // The overview's stop acts on that row's own target, whichever is selected.
    std::size_t groupRow = screen->active().size();
    for (std::size_t index = 0; index < screen->active().size(); ++index)
        if (screen->active()[index].targetID == std::optional<std::string>("klas-1a")) groupRow = index;
    ASSERT_LT(groupRow, screen->active().size());
    const auto stops = screen->findChildren<QPushButton*>(QStringLiteral("activeAccessStop"));
    // Compares the buttons drawn with the entries held, so that each entry of the overview has its
    // own stop.
    ASSERT_EQ(stops.size(), static_cast<qsizetype>(screen->active().size()));
    const auto count = screen->active().size();
    // Calls the handler with the entry itself, while the pupil is the selected target; a stop that
    // went by the selection would end the wrong access.
    screen->stopListedAccess(screen->active()[groupRow]);
    ASSERT_TRUE(settled(*screen));
    EXPECT_EQ(screen->active().size(), count - 1);
    const auto stopped = stored("groepen/klas-1a");
    ASSERT_NE(session(stopped), nullptr);
    // Stopping does not delete the session: it stays in the record with "enabled" false, and
    // runningSessionEnd then no longer counts it.
    EXPECT_EQ(*(*session(stopped))["enabled"], AnyValue(false));
    EXPECT_EQ(screen->selectedTarget()->identity(), "leerling:klas1a-04") << "the selection stays";

    // Hidden, the countdowns stop.
    screen->hide();
    EXPECT_FALSE(screen->ticking());
    screen->show();
    EXPECT_TRUE(screen->ticking());
    click(screen->stopButton());
    ASSERT_TRUE(settled(*screen));
    EXPECT_EQ(screen->stopButton(), nullptr);
}

// Builds the single rows and buttons through the screen's own methods, with made-up entries and a
// separate parent, and then compares them with what a real session in the backend brings about.
TEST_F(AccessTimesWindow, ThePiecesOfTheAccessSectionsFollowTheSelectedTargetsAvailability)
{
    using namespace std::chrono;
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "groep:klas-1a");
    const auto expired = text("ADMIN.TOEGANGSTIJDEN.EXPIRED");

    // The countdown's text: the time left, cut to whole seconds, until the end is reached.
    const Admin::AdminDate now{seconds(1'800'000'000)};
    // `shown` decides which branch a row checks: a countdown while time is left, the expired text
    // from zero on. 1500 ms are cut to one second.
    const struct {
        milliseconds left;
        std::optional<std::string> shown;
    } countdowns[] = {{milliseconds(1500), "0:00:01"},
                      {seconds(3725), "1:02:05"},
                      {seconds(0), std::nullopt},
                      {seconds(-5), std::nullopt}};
    for (const auto& test : countdowns) {
        // The expected text comes from accessCountdownText, so this checks that the screen passes
        // on that function's result; the function's own format is tested elsewhere.
        const auto expected =
            test.shown ? QString::fromStdString(*Admin::accessCountdownText(now + test.left, now)) : expired;
        EXPECT_EQ(screen->countdownText(now, now + test.left), expected) << test.left.count();
        if (test.shown) {
            EXPECT_NE(expected, expired) << test.left.count();
        }
    }

    // Overview rows: the symbol by type, the label or the empty text, a countdown only with an end.
    QWidget host;
    // The rows compare an end with the real clock, unlike the table above. Offsets of one hour or
    // more keep a slow run from turning a running access into an ended one.
    const auto moment = system_clock::now();
    const struct {
        Admin::ActiveAccessEntry entry;
        const char* symbol;
        const char* label;
        // Three outcomes: true expects the expired text, false a running countdown, and no value
        // expects that there is no countdown label.
        std::optional<bool> ended;
    } rows[] = {
        {{"Klas 1A", "groep", "klas-1a", moment - hours(1)}, "person.3", "Klas 1A", true},
        {{std::nullopt, "leerling", "p-1", moment + hours(2)}, "person", "", false},
        {{"Demoschool", "tenant", "demoschool", std::nullopt}, "building.2", "Demoschool", std::nullopt},
        {{"Hoofdlocatie", std::nullopt, std::nullopt, std::nullopt}, "person", "Hoofdlocatie", std::nullopt},
    };
    // Taken before the rows are built, so that the growth can be measured whatever the screen
    // itself is already counting down.
    const auto ticking = screen->countdownLabels().size();
    for (const auto& test : rows) {
        auto* row = screen->activeAccessRow(test.entry, &host);
        ASSERT_NE(row, nullptr) << test.label;
        EXPECT_EQ(row->objectName(), QStringLiteral("activeAccessRow"));
        QStringList names;
        QStringList shown;
        for (auto* label : row->findChildren<QLabel*>()) {
            // The symbol is recognised by its accessible name. The countdown is kept out of
            // `shown`, as its text changes with the clock and is checked separately.
            if (!label->accessibleName().isEmpty()) names << label->accessibleName();
            if (label->objectName() != QStringLiteral("accessCountdown")) shown << label->text();
        }
        EXPECT_EQ(names, QStringList{QString::fromLatin1(test.symbol)}) << test.label;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(test.label))) << test.label;
        auto* countdown = row->findChild<QLabel*>(QStringLiteral("accessCountdown"));
        EXPECT_EQ(countdown != nullptr, test.ended.has_value()) << test.label;
        if (countdown && test.ended) {
            EXPECT_EQ(countdown->text() == expired, *test.ended) << test.label;
        }
        auto* stop = row->findChild<QPushButton*>(QStringLiteral("activeAccessStop"));
        ASSERT_NE(stop, nullptr) << "every row has its stop, also without an end";
        EXPECT_EQ(stop->text(), text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"));
    }
    // Two of the four entries have an end, and the one already past counts too: its label is
    // listed with the others although it shows the expired text.
    EXPECT_EQ(screen->countdownLabels().size(), ticking + 2) << "the two countdowns tick with the screen";

    // A window row: the dates that read, joined by the dash only when both do.
    const auto start = moment + hours(24);
    const auto end = start + minutes(90);
    // The three cases are both dates, a start alone and neither. The last row shows an empty text
    // but keeps its remove button, so a window with unreadable dates can still be taken away.
    const struct {
        Admin::StoredAccessWindow window;
        QString shown;
    } windows[] = {
        {{"beide", start, end},
         Admin::adminDateTimeFormat(*l10n).format(start) + QStringLiteral(" – ") +
             Admin::adminDateTimeFormat(*l10n).format(end)},
        {{"begin", start, std::nullopt}, Admin::adminDateTimeFormat(*l10n).format(start)},
        {{"geen", std::nullopt, std::nullopt}, QString()},
    };
    for (const auto& test : windows) {
        auto* row = screen->plannedWindowRow(test.window, &host);
        EXPECT_EQ(row->objectName(), QStringLiteral("plannedWindowRow"));
        EXPECT_EQ(row->findChild<QLabel*>()->text(), test.shown) << test.window.id;
        auto* remove = row->findChild<QToolButton*>(QStringLiteral("plannedWindowRemove"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->toolTip(), text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
    }

    // Without a running session: no expiry, and the duration buttons start.
    EXPECT_FALSE(screen->activeSessionExpiry());
    // Builds a fresh set of buttons at each call and returns their texts, so the same lambda can
    // be used before and after the session starts. The widgets stay under `host` until it is
    // emptied below.
    const auto labels = [&] {
        QStringList shown;
        for (auto* button : screen->durationButtons(&host)->findChildren<QPushButton*>())
            shown << button->text();
        return shown;
    };
    EXPECT_EQ(labels(), (QStringList{text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}}),
                                     text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "45"}}),
                                     text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "60"}})}));

    // Once a session runs, the availability holds it and the buttons extend it or stop it.
    click(screen->durationButton(30));
    ASSERT_TRUE(settled(*screen));
    const auto availability = screen->selectedAvailability();
    ASSERT_TRUE(availability.contains("activeSession"));
    const auto running = screen->activeSessionExpiry();
    ASSERT_TRUE(running);
    // Both sides read the same stored date, so the expiry on the screen is the backend's end and
    // not one worked out from the local clock.
    EXPECT_EQ(running, Admin::adminDate(availability.at("activeSession")["expiresAt"]));
    // A running session changes the wording of the three durations and adds a fourth button, the
    // stop.
    EXPECT_EQ(labels(), (QStringList{text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "30"}}),
                                     text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "45"}}),
                                     text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "60"}}),
                                     text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS")}));

    // Rows built and dropped by a caller leave nothing behind that the timer would touch.
    const auto before = screen->countdownLabels().size();
    // The result is not kept: `host` owns the row, and the screen merely lists its countdown
    // label.
    screen->activeAccessRow({"Weg", "groep", "weg", moment + hours(1)}, &host);
    EXPECT_EQ(screen->countdownLabels().size(), before + 1);
    // Deletes at once rather than through the event loop, so the labels are gone when the count is
    // read. The tick that follows would reach freed memory if the screen still listed them.
    qDeleteAll(host.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    EXPECT_EQ(screen->countdownLabels().size(), before);
    screen->tick();
    click(screen->stopButton());
    ASSERT_TRUE(settled(*screen));
    EXPECT_FALSE(screen->activeSessionExpiry());
    // The key "activeSession" remains while the expiry is empty: whether a session runs depends on
    // its "enabled" and its end, not on its presence.
    EXPECT_TRUE(screen->selectedAvailability().contains("activeSession"))
        << "a stopped session stays stored, switched off";
}

TEST_F(AccessTimesWindow, WeeklyHoursAndPlannedWindowsOfASchool)
{
    // The school's hours saved here would otherwise hide the organisation's from later tests.
    auto school = backend().local->firestore("demoschool")->document("scholen/hoofdlocatie");
    const auto kept = school.get();
    ASSERT_TRUE(kept && kept->exists());
    // Runs on every way out, including a failed ASSERT that returns from the test early.
    const auto restore = qScopeGuard([&] { EXPECT_TRUE(school.set(kept->data())); });
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "school:hoofdlocatie");
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // The availability is one segmented row of its four choices, the stored one chosen.
    auto* modes = screen->findChild<SegmentedPicker*>(QStringLiteral("accessMode"));
    ASSERT_NE(modes, nullptr);
    // A school has the organisation above it and so offers "inherit" as well, the choice that the
    // organisation itself lacks.
    ASSERT_EQ(modes->count(), 4);
    EXPECT_EQ(modes->itemData(0).toString(), QStringLiteral("inherit"));
    EXPECT_EQ(modes->currentData().toString().toStdString(), screen->state().mode);
    for (int i = 1; i < modes->count(); ++i) {
        EXPECT_EQ(modes->segment(i)->y(), modes->segment(0)->y()) << "one row";
        EXPECT_NE(modes->segment(i)->x(), modes->segment(i - 1)->x());
    }
    click(modeSegment(*screen, "scheduled"));
    // Looked up again instead of reusing the pointer, since a change of mode may rebuild the form
    // and its picker.
    modes = screen->findChild<SegmentedPicker*>(QStringLiteral("accessMode"));
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->currentData().toString(), QStringLiteral("scheduled"));
    const auto steppers = screen->findChildren<QSpinBox*>(QStringLiteral("accessDayFrom"));
    ASSERT_EQ(steppers.size(), 7);
    EXPECT_TRUE(steppers.front()->isVisible());
    // The hour is padded to two digits, so 8 reads "08:00".
    EXPECT_EQ(steppers.front()->text(), QStringLiteral("%1:00").arg(screen->state().hours.at("maandag").van, 2, 10, QLatin1Char('0')));
    // The two calls bring Tuesday to 20-20, whatever was stored. The start of 21 then passes the
    // end and takes it along to 21-21, and the end of 30 is held to 24.
    screen->setDayStart("dinsdag", 20);
    screen->setDayEnd("dinsdag", 20);
    screen->setDayStart("dinsdag", 21);
    EXPECT_EQ(screen->state().hours.at("dinsdag"), (Admin::DayHours{21, 21})) << "the start takes the end along";
    screen->setDayEnd("dinsdag", 30);
    EXPECT_EQ(screen->state().hours.at("dinsdag"), (Admin::DayHours{21, 24})) << "held to 24:00";
    ASSERT_TRUE(screen->saveButton()->isEnabled());

    // Another target drops the edits; coming back shows the stored values.
    pick(*screen, "groep:klas-1b");
    pick(*screen, "school:hoofdlocatie");
    EXPECT_FALSE(screen->dirty());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    // The mode has to be chosen again, because the switch to another target threw the first choice
    // away with the hours.
    click(modeSegment(*screen, "scheduled"));
    screen->setDayEnd("woensdag", 13);
    screen->setDayStart("woensdag", 9);
    click(screen->saveButton());
    ASSERT_TRUE(settled(*screen));
    EXPECT_EQ(screen->model().notice().value_or(""), l10n->text("ADMIN.TOEGANGSTIJDEN.SAVED"));
    EXPECT_FALSE(screen->saveButton()->isEnabled()) << "the reload cleared the edits";
    const auto record = stored("scholen/hoofdlocatie");
    const auto* hours = (*(*record["aiPolicy"])["availability"])["toegangsuren"];
    ASSERT_TRUE(hours);
    // The day is written as a map of two numbers under the school's own policy, not in the
    // organisation's limits record.
    EXPECT_EQ(*(*hours)["woensdag"], AnyValue::map({{"van", AnyValue(9)}, {"tot", AnyValue(13)}}));
    EXPECT_EQ(screen->state().mode, "scheduled");

    // A planned window: equal ends disable the button; one added shows as a row and can be removed.
    auto* add = screen->addWindowButton();
    ASSERT_NE(add, nullptr);
    // A window without length is refused by the disabled button, before anything is sent. The
    // second value makes it 5400 seconds, an hour and a half.
    screen->windowEndEdit()->setDateTime(screen->windowStartEdit()->dateTime());
    EXPECT_FALSE(add->isEnabled());
    screen->windowEndEdit()->setDateTime(screen->windowStartEdit()->dateTime().addSecs(5400));
    // Counted first, as the school may already have planned windows; the checks below go by the
    // difference of one.
    const auto before = screen->findChildren<QWidget*>(QStringLiteral("plannedWindowRow")).size();
    click(add);
    ASSERT_TRUE(settled(*screen));
    ASSERT_FALSE(screen->model().error()) << *screen->model().error();
    const auto windows = screen->findChildren<QWidget*>(QStringLiteral("plannedWindowRow"));
    ASSERT_EQ(windows.size(), before + 1);
    // Windows are shown in stored order, so the one just added is taken to be the last row.
    EXPECT_TRUE(windows.back()->findChild<QLabel*>()->text().contains(QStringLiteral(" – ")));
    TestSupport::settle();
    grab(*window, "admin-access-times-school.png");
    auto* remove = windows.back()->findChild<QToolButton*>(QStringLiteral("plannedWindowRemove"));
    ASSERT_NE(remove, nullptr);
    // The removal is destructive: its trash is drawn in the error tone.
    const auto inTone = [remove] {
        // Renders the icon and looks for a pixel with exactly the error tone. The alpha limit
        // passes over the faint pixels at the edges. The palette is read at each call, so the same
        // check serves after a change of appearance.
        const auto drawn = remove->icon().pixmap(16, 16).toImage();
        const auto errorTone = Appearance::tone(Appearance::Tone::error, remove->palette());
        bool tinted = false;
        for (int y = 0; y < drawn.height() && !tinted; ++y)
            for (int x = 0; x < drawn.width() && !tinted; ++x)
                tinted = drawn.pixelColor(x, y).alpha() > 128 && drawn.pixelColor(x, y).rgb() == errorTone.rgb();
        return tinted;
    };
    EXPECT_TRUE(inTone()) << "the trash is drawn in the error tone";
    // A change of appearance draws it in the other appearance's error tone.
    const auto light = screen->palette();
    // The test has to start from the light appearance, or the switch to dark below would change
    // nothing.
    ASSERT_FALSE(Appearance::isDark(light));
    screen->setPalette(Appearance::palette(Appearance::Scheme::dark));
    TestSupport::settle();
    // The two tones must differ; if they were equal, the second inTone() would also pass for an
    // icon that was never redrawn.
    EXPECT_NE(Appearance::tone(Appearance::Tone::error, remove->palette()).rgb(),
              Appearance::tone(Appearance::Tone::error, light).rgb());
    EXPECT_TRUE(inTone()) << "the trash follows the appearance";
    screen->setPalette(light);
    TestSupport::settle();
    // The temporary access's hint is the footer under its section's box, not a row inside it.
    auto* hint = screen->findChild<QLabel*>(QStringLiteral("accessTimesTemporaryHint"));
    auto* section = screen->findChild<QGroupBox*>(QStringLiteral("accessTimesTemporary"));
    ASSERT_TRUE(hint && section);
    EXPECT_FALSE(section->isAncestorOf(hint));
    // Both points are mapped to the screen, since the hint and the box have different parents. The
    // hint must begin at or below the lower edge of the box.
    EXPECT_GE(hint->mapTo(screen, QPoint(0, 0)).y(), section->mapTo(screen, QPoint(0, section->height())).y());
    click(remove);
    ASSERT_TRUE(settled(*screen));
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("plannedWindowRow")).size(), before);
}

// What a save writes, from the screen's own state: for each mode the policy with every other key
// kept and the weekly hours only when scheduled; the seven days as edited; the running session as stored.
TEST_F(AccessTimesWindow, TheSavedPolicyAndHoursFollowTheModeAndTheEdits)
{
    // The screen is built by hand here, outside the window. Nothing is loaded or sent: the targets
    // are put in directly and the two functions that compose a save are called for their results.
    SignedInContext context;
    context.uid = "beheerder";
    context.tenant.tenant = "demoschool";
    context.claims = {{"admin", AnyValue(true)}};
    context.identity.roles = {"admin"};
    Admin::AdminWorkspace workspace(context, {});
    Admin::AdminAccessTimesView screen(workspace, *l10n);
    using M = Admin::PolicyMap;
    const auto map = [](M members) { return AnyValue(std::move(members)); };
    const auto day = [&](int van, int tot) { return map({{"van", AnyValue(van)}, {"tot", AnyValue(tot)}}); };
    const M session{{"enabled", AnyValue(true)}};
    // "retentionDays" stands for the keys this screen does not edit and must come through each
    // mode unchanged. The other two are the ones a mode rewrites or drops.
    const M stored{
        {"enabled", AnyValue(true)},
        {"availability", map({{"mode", AnyValue("enabled")}, {"toegangsuren", map({{"maandag", day(9, 15)}})}})},
        {"retentionDays", AnyValue(30)}};
    // The same policy with a running session in place of the hours, to show that a change of mode
    // does not end a temporary access.
    auto withSession = stored;
    withSession["availability"] = map({{"mode", AnyValue("enabled")}, {"activeSession", map(session)}});
    const Admin::NativeAiPolicyTarget group{"groep", "klas", "Klas", M{{"aiPolicy", map(stored)}}};
    const Admin::NativeAiPolicyTarget running{"groep", "sessie", "Sessie", M{{"aiPolicy", map(withSession)}}};
    // Both targets are stored before either is selected, because selectTarget is given an identity
    // and not the target itself.
    screen.storeTargets({group, running});
    screen.selectTarget(group.identity());
    EXPECT_FALSE(screen.activeSession()) << "no session is stored";
    // An unsaved edit on a day that the record does not hold: the start stays at the default 8 and
    // the end becomes 12.
    screen.setDayEnd("dinsdag", 12);

    const auto hours = screen.hoursForSave();
    // A save writes the whole week, including the days that were neither stored nor touched.
    EXPECT_EQ(hours.size(), 7U);
    EXPECT_EQ(hours.at("maandag"), day(9, 15)) << "as stored";
    EXPECT_EQ(hours.at("dinsdag"), day(8, 12)) << "as edited";
    EXPECT_EQ(hours.at("zaterdag"), day(0, 0)) << "the default";
    // "inherit" drops "enabled", the mode and the hours, and with no session left to keep the
    // availability goes as well, leaving just the 30 days. "disabled" and "always" write their
    // flag and mode without hours. "scheduled" has the same flag and mode as "always" and differs
    // by its hours, which hold the edited Tuesday.
    const struct {
        const char* mode;
        const Admin::NativeAiPolicyTarget& target;
        M written;
    } cases[] = {
        {"inherit", group, {{"retentionDays", AnyValue(30)}}},
        {"inherit",
         running,
         {{"availability", map({{"activeSession", map(session)}})}, {"retentionDays", AnyValue(30)}}},
        {"disabled",
         group,
         {{"enabled", AnyValue(false)},
          {"availability", map({{"mode", AnyValue("disabled")}})},
          {"retentionDays", AnyValue(30)}}},
        {"always",
         group,
         {{"enabled", AnyValue(true)},
          {"availability", map({{"mode", AnyValue("enabled")}})},
          {"retentionDays", AnyValue(30)}}},
        {"scheduled",
         group,
         {{"enabled", AnyValue(true)},
          {"availability", map({{"mode", AnyValue("enabled")}, {"toegangsuren", map(hours)}})},
          {"retentionDays", AnyValue(30)}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen.policyForSave(c.target, c.mode), c.written) << c.mode << " " << c.target.identity();

    screen.selectTarget(running.identity());
    // The session comes back exactly as stored, although it has no end and would not count as
    // running.
    EXPECT_EQ(screen.activeSession(), std::optional(session));
}

TEST_F(AccessTimesWindow, TheListGroupsTheTargetsAndItsSearchFiltersGroupsAndPupilsOnly)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    auto* list = screen->targetList();
    // The organisation and its schools share the first section, then come the groups and the
    // pupils.
    EXPECT_EQ(list->headings(), (std::vector<QString>{text("ADMIN.POLICY_COMMON.ENVIRONMENT"), text("ADMIN.POLICY_COMMON.GROUPS"),
                                                      text("ADMIN.POLICY_COMMON.STUDENTS")}));
    ASSERT_NE(list->item("tenant:demoschool"), nullptr);
    EXPECT_EQ(list->item("tenant:demoschool")->text(), text("ADMIN.POLICY_COMMON.ENVIRONMENT")) << "the environment, not its title";
    EXPECT_EQ(list->list()->currentItem(), list->item("tenant:demoschool")) << "the board administrator starts at the organisation";
    // The blanks around the text are typed on purpose: the search has to trim them before it
    // compares.
    QTest::keyClicks(list->searchField(), QStringLiteral("  1A "));
    TestSupport::settle();
    EXPECT_NE(list->item("groep:klas-1a"), nullptr);
    EXPECT_EQ(list->item("groep:klas-1b"), nullptr);
    EXPECT_NE(list->item("school:hoofdlocatie"), nullptr) << "the first section is never filtered";
    list->searchField()->setText(QStringLiteral("zzz"));
    // Sections left without a row lose their heading too; the first one stays because the search
    // does not touch it.
    EXPECT_EQ(list->headings(), (std::vector<QString>{text("ADMIN.POLICY_COMMON.ENVIRONMENT")}));
    EXPECT_FALSE(list->findChild<QLabel*>(QStringLiteral("policyTargetsEmpty"))->isVisible()) << "a search that finds nothing says nothing";
    EXPECT_EQ(screen->selectedTarget()->identity(), "tenant:demoschool") << "filtering does not change the selection";
    list->searchField()->clear();
    grab(*window, "admin-access-times-list.png");
}

TEST_F(AccessTimesWindow, WithoutALimitsRecordTheOrganisationsSaveStopsAndWritesNothing)
{
    auto limits = backend().local->firestore("demoschool")->document("limieten/standaard");
    const auto kept = limits.get();
    ASSERT_TRUE(kept && kept->exists());
    // Removed before the screen opens, so that its first load already finds no record.
    ASSERT_TRUE(limits.remove());
    // The organisation's own document is in the default database, the limits record in the
    // tenant's. The copy is compared after the attempt to save.
    const auto tenantBefore = backend().local->firestore()->document("tenants/demoschool").get()->data();
    auto* screen = openAccessTimes();
    const auto restore = [&] { ASSERT_TRUE(limits.set(kept->data())); };
    // A plain check instead of an ASSERT, which would return without putting the limits record
    // back for the tests that follow. The check of the save button below is an if for the same
    // reason.
    if (!screen) return restore();
    // The screen opens normally without the record; its absence matters when the organisation is
    // saved.
    EXPECT_FALSE(screen->limits());
    EXPECT_EQ(screen->selectedTarget()->scope, "tenant");
    screen->setMode("disabled");
    if (screen->saveButton()->isEnabled()) {
        click(screen->saveButton());
        TestSupport::settle();
        EXPECT_EQ(screen->model().error().value_or(""), l10n->text("ADMIN.TOEGANGSTIJDEN.NO_LIMIET"));
        EXPECT_EQ(backend().local->firestore()->document("tenants/demoschool").get()->data(), tenantBefore) << "nothing written";
        // The refused save must not clear the edits, so the person can try again without choosing
        // the mode anew.
        EXPECT_TRUE(screen->dirty()) << "the edit stays";
        grab(*window, "admin-access-times-no-limits.png");
    } else {
        ADD_FAILURE() << "an edit enables Save";
    }
    restore();
}

// The organisation's save in a mode without weekly hours writes its hours as they were read, even a
// day whose start lies past its end, beside "heeftToegangsuren" false; its policy carries no hours.
TEST_F(AccessTimesWindow, TheOrganisationSavesItsHoursAsReadInAModeWithoutWeeklyHours)
{
    auto limits = backend().local->firestore("demoschool")->document("limieten/standaard");
    auto tenant = backend().local->firestore()->document("tenants/demoschool");
    const auto kept = limits.get();
    const auto tenantKept = tenant.get();
    ASSERT_TRUE(kept && kept->exists() && tenantKept && tenantKept->exists());
    const auto restore = [&] {
        ASSERT_TRUE(limits.set(kept->data()));
        ASSERT_TRUE(tenant.set(tenantKept->data()));
    };
    // A start of 18 after an end of 9 cannot be set with the steppers, which makes it a good
    // witness that the hours are passed on untouched.
    const auto reversed = AnyValue::map({{"van", AnyValue(18)}, {"tot", AnyValue(9)}});
    // The update replaces the whole "toegangsuren" field, so the record now holds Tuesday alone
    // and the other six days come from the defaults.
    ASSERT_TRUE(limits.update(CloudBackend::DocumentData{{"toegangsuren", AnyValue::map({{"dinsdag", reversed}})}}));
    auto* screen = openAccessTimes();
    if (!screen) return restore();
    ASSERT_EQ(screen->selectedTarget()->scope, "tenant");
    EXPECT_EQ(screen->state().hours.at("dinsdag"), (Admin::DayHours{18, 9})) << "kept as read";
    // With two different modes set in turn, at least one call is a real change, whatever mode the
    // record holds.
    screen->setMode("always");
    screen->setMode("disabled");
    click(screen->saveButton());
    ASSERT_TRUE(settled(*screen));
    EXPECT_FALSE(screen->model().error()) << screen->model().error().value_or("");
    EXPECT_EQ(screen->model().notice().value_or(""), l10n->text("ADMIN.TOEGANGSTIJDEN.SAVED"));
    const auto written = stored("limieten/standaard");
    // Indexing gives a pointer that is null for an absent key. The null value put in its place
    // makes the comparison fail instead of dereferencing nothing.
    EXPECT_EQ(written["heeftToegangsuren"] ? *written["heeftToegangsuren"] : AnyValue(), AnyValue(false));
    const auto* hours = written["toegangsuren"];
    ASSERT_TRUE(hours && hours->mapValue());
    // The record held one day and gets back all seven, since a save writes the full week that the
    // form holds.
    EXPECT_EQ(hours->mapValue()->size(), 7U);
    EXPECT_EQ(hours->mapValue()->at("dinsdag"), reversed);
    const auto policy = backend().local->firestore()->document("tenants/demoschool").get()->data().at("aiPolicy");
    EXPECT_EQ(policy["enabled"] ? *policy["enabled"] : AnyValue(), AnyValue(false));
    const auto* availability = policy["availability"];
    EXPECT_TRUE(availability && !(*availability)["toegangsuren"]) << "no hours in the policy";
    restore();
}

// The block toggles and limits of temporary access are the screen's own: a change of the signed-in
// audience redraws the form with what the person set and did not send yet.
TEST_F(AccessTimesWindow, TogglesAndLimitsNotYetSentOutliveARedraw)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "groep:klas-1b");
    // Finds the section anew at each call, because a redraw replaces its boxes and earlier
    // pointers would dangle. Without a section the list is empty and the size check fails.
    const auto boxes = [&] {
        auto* section = screen->findChild<QGroupBox*>(QStringLiteral("accessTimesTemporary"));
        return section ? section->findChildren<QCheckBox*>() : QList<QCheckBox*>();
    };
    ASSERT_EQ(boxes().size(), 4);
    boxes().at(0)->click();
    boxes().at(3)->click();
    QTest::keyClicks(screen->contextLimitField(), QStringLiteral("250"));
    // The signal is emitted by hand with the audience unchanged, which brings about the redraw and
    // nothing else.
    Q_EMIT consoleScreen->workspace()->audienceChanged();
    TestSupport::settle();
    ASSERT_EQ(boxes().size(), 4);
    const bool expected[] = {true, false, false, true};
    for (int at = 0; at < 4; ++at) EXPECT_EQ(boxes().at(at)->isChecked(), expected[at]) << at;
    EXPECT_EQ(screen->contextLimitField()->text(), QStringLiteral("250")) << "as typed, not clamped";
    // The limit is held to 100 in what would be sent, while the field goes on showing 250.
    // Composing the restrictions must not write back into the form, which the check after this one
    // confirms.
    EXPECT_EQ(AnyValue(screen->sessionRestrictions()),
              AnyValue::map({{"features", AnyValue::map({{"internetSearchAllowed", AnyValue(false)},
                                                         {"mcpAllowed", AnyValue(false)}})},
                             {"contextLimit", AnyValue(100)}}));
    EXPECT_EQ(screen->contextLimitField()->text(), QStringLiteral("250")) << "the field keeps what was typed";

    // The toggles as given, the limits held to 1-100; an empty field sends no key.
    struct Case {
        std::array<bool, 4> blocked;
        QString context;
        QString session;
        // An empty map means that nothing is blocked and no limit was typed; then neither
        // "features" nor a limit key is sent.
        AnyValue::Map sent;
    };
    const auto no = AnyValue(false);
    // Between them the rows cover both ends of the range: "0" and "-5" become 1, "250" becomes
    // 100, and "42" stays. The last row shows that four toggles make five features, as images
    // count twice.
    const std::vector<Case> cases{
        {{false, false, false, false}, {}, {}, {}},
        {{false, true, false, false},
         {},
         {},
         {{"features", AnyValue::map({{"imageGenerationAllowed", no}, {"imageSearchAllowed", no}})}}},
        {{false, false, true, false},
         QStringLiteral("0"),
         QStringLiteral("250"),
         {{"features", AnyValue::map({{"codeExecutionAllowed", no}})},
          {"contextLimit", AnyValue(1)},
          {"sessionLimit", AnyValue(100)}}},
        {{true, true, true, true},
         QStringLiteral("-5"),
         QStringLiteral("42"),
         {{"features", AnyValue::map({{"internetSearchAllowed", no},
                                      {"imageGenerationAllowed", no},
                                      {"imageSearchAllowed", no},
                                      {"codeExecutionAllowed", no},
                                      {"mcpAllowed", no}})},
          {"contextLimit", AnyValue(1)},
          {"sessionLimit", AnyValue(42)}}},
    };
    // Fetched after the redraw above. The loop below just ticks boxes and types, so the pointer is
    // reused across the cases.
    auto* sessionLimit = screen->findChild<QLineEdit*>(QStringLiteral("accessSessionLimit"));
    ASSERT_NE(sessionLimit, nullptr);
    for (std::size_t at = 0; at < cases.size(); ++at) {
        const auto& test = cases[at];
        for (int box = 0; box < 4; ++box)
            boxes().at(box)->setChecked(test.blocked[static_cast<std::size_t>(box)]);
        for (auto [field, typed] :
             {std::pair{screen->contextLimitField(), test.context}, std::pair{sessionLimit, test.session}}) {
            // The text of the previous case is still in the field, and typing would add to it.
            field->clear();
            QTest::keyClicks(field, typed);
        }
        EXPECT_EQ(AnyValue(screen->sessionRestrictions()), AnyValue(test.sent)) << "case " << at;
    }
    // Selecting the target again reads its stored session: nothing blocked there.
    pick(*screen, "groep:klas-2a");
    pick(*screen, "groep:klas-1b");
    for (auto* box : boxes()) EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(screen->contextLimitField()->text().isEmpty());
}

// The limit fields take the digits of the interface language's locale, as they show them.
TEST_F(AccessTimesWindow, TheLimitsAreTypedInTheLocalesOwnDigits)
{
    // The Arabic digits read 42 and the Persian ones 50, each from its own block of characters.
    // The Dutch row types a minus sign, which the field accepts, and -7 is then raised to 1 when
    // the value is composed.
    const struct {
        const char* language;
        QString typed;
        int limit;
    } cases[] = {{"ar", QString::fromUtf8("\u0664\u0662"), 42},
                 {"fa", QString::fromUtf8("\u06F5\u06F0"), 50},
                 {"nl", QStringLiteral("-7"), 1}};
    for (const auto& test : cases) {
        // Chosen before the screen is opened, so the fields are built for that language. With "nl"
        // as the last row the loop also ends in Dutch.
        language->choose(test.language);
        auto* screen = openAccessTimes();
        ASSERT_NE(screen, nullptr) << test.language;
        pick(*screen, "groep:klas-1b");
        auto* sessionLimit = screen->findChild<QLineEdit*>(QStringLiteral("accessSessionLimit"));
        ASSERT_NE(sessionLimit, nullptr);
        for (auto* field : {screen->contextLimitField(), sessionLimit}) {
            field->clear();
            // One key press a character, as a keyboard with the locale's digits sends them.
            for (const QChar digit : test.typed) {
                // The character travels in the event's text and the key code is unknown, so the
                // field has to judge the text.
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(digit));
                QApplication::sendEvent(field, &press);
            }
            EXPECT_EQ(field->text(), test.typed) << test.language;
        }
        // Whatever digits were typed, the value sent is an ordinary number, the same for both
        // limits.
        EXPECT_EQ(AnyValue(screen->sessionRestrictions()),
                  AnyValue::map({{"contextLimit", AnyValue(test.limit)}, {"sessionLimit", AnyValue(test.limit)}}))
            << test.language;
        // The comparison with the typed text shows that the letter neither entered the field nor
        // disturbed what was there.
        QTest::keyClicks(screen->contextLimitField(), QStringLiteral("x"));
        EXPECT_EQ(screen->contextLimitField()->text(), test.typed) << "a letter is refused";
    }
}

// The window about to be added starts an hour after the screen opened and ends an hour later;
// a redraw, another target and a load after an action leave those dates where they were.
TEST_F(AccessTimesWindow, TheWindowsDatesAreFixedWhenTheScreenOpens)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "groep:klas-1b");
    ASSERT_NE(screen->windowStartEdit(), nullptr);
    const auto start = screen->windowStartEdit()->dateTime();
    const auto end = screen->windowEndEdit()->dateTime();
    // One hour, the length of the window offered when the screen opens.
    EXPECT_EQ(start.secsTo(end), 3600);
    // Let the clock move on a second, so that dates computed afresh would differ.
    ASSERT_TRUE(spinUntil([&] { return QDateTime::currentDateTime() >= start.addSecs(-3600 + 1); }));
    // Looks the editors up each time, as the steps between the checks may have replaced them, and
    // compares with the dates noted at the start.
    const auto unmoved = [&](const char* after) {
        ASSERT_NE(screen->windowStartEdit(), nullptr) << after;
        EXPECT_EQ(screen->windowStartEdit()->dateTime(), start) << after;
        EXPECT_EQ(screen->windowEndEdit()->dateTime(), end) << after;
    };
    Q_EMIT consoleScreen->workspace()->audienceChanged();
    TestSupport::settle();
    unmoved("a redraw");
    pick(*screen, "school:hoofdlocatie");
    unmoved("another target");
    // Starts an access for the school, the target picked just before, to bring about a real load
    // after an action.
    click(screen->durationButton(30));
    ASSERT_TRUE(settled(*screen));
    ASSERT_FALSE(screen->model().error()) << *screen->model().error();
    unmoved("the load after an action");
    // Ends that access again, so that no session of the school goes on running in the backend.
    click(screen->stopButton());
    ASSERT_TRUE(settled(*screen));
}

// Another language chosen while the screen shows (Settings is a window of its own) redraws its texts
// in that language; the picked group, the hours mode not yet saved, the toggles and limit not yet
// sent and the window's dates stay as the person left them.
TEST_F(AccessTimesWindow, AChangeOfLanguageRedrawsTheTextsAndKeepsWhatThePersonChose)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "groep:klas-1b");
    // An edit that is not saved: the screen is dirty from here on, and a reload of the stored
    // record would lose the mode.
    click(modeSegment(*screen, "always"));
    ASSERT_TRUE(screen->dirty());
    const auto boxes = [&] {
        auto* section = screen->findChild<QGroupBox*>(QStringLiteral("accessTimesTemporary"));
        return section ? section->findChildren<QCheckBox*>() : QList<QCheckBox*>();
    };
    ASSERT_EQ(boxes().size(), 4);
    boxes().at(1)->click();
    QTest::keyClicks(screen->contextLimitField(), QStringLiteral("42"));
    // Dates a day away from the offered ones, so that a form which fell back to its initial window
    // would be noticed.
    const auto start = screen->windowStartEdit()->dateTime().addDays(1);
    const auto end = start.addSecs(5400);
    // The end is first moved far ahead, because the new start lies beyond the old end. With the
    // end out of the way the start can move without passing it, and the last call then sets the
    // intended end, 90 minutes after the start.
    screen->windowEndEdit()->setDateTime(end.addDays(1));
    screen->windowStartEdit()->setDateTime(start);
    screen->windowEndEdit()->setDateTime(end);
    const auto dutchSave = screen->saveButton()->text();
    // Puts the interface back to Dutch also when an ASSERT below ends the test while English is
    // showing.
    const auto dutch = qScopeGuard([&] { language->choose("nl"); });
    const auto titles = [&] {
        QStringList shown;
        for (auto* label : screen->findChildren<QLabel*>(QStringLiteral("accessSectionTitle")))
            shown << label->text();
        return shown;
    };

    // English first, so that the texts really change, and then Dutch, which shows that the way
    // back keeps the person's choices too.
    for (const char* code : {"en", "nl"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        TestSupport::settle();
        ASSERT_EQ(consoleScreen->currentScreen(), screen) << "the screen is kept, not built again";
        // Equal to the text noted in Dutch exactly when Dutch is chosen. This guards the later
        // comparisons, which would prove nothing if both languages had the same word.
        EXPECT_EQ(screen->saveButton()->text() == dutchSave, std::string_view(code) == "nl")
            << "the two languages differ in the texts compared";
        ASSERT_TRUE(screen->selectedTarget());
        EXPECT_EQ(screen->selectedTarget()->identity(), "groep:klas-1b");
        // The list is filled anew with translated texts, so the highlighted row must be the new
        // item of the same target.
        EXPECT_EQ(screen->targetList()->list()->currentItem(), screen->targetList()->item("groep:klas-1b"));
        EXPECT_EQ(screen->state().mode, "always");
        EXPECT_TRUE(screen->saveButton()->isEnabled()) << "the unsaved mode still wants saving";
        // The boxes must be four again before they are indexed; they are fetched afresh after each
        // change of language.
        ASSERT_EQ(boxes().size(), 4);
        const bool blocked[] = {false, true, false, false};
        for (int at = 0; at < 4; ++at)
            EXPECT_EQ(boxes().at(at)->isChecked(), blocked[at]) << at;
        EXPECT_EQ(screen->contextLimitField()->text(), QStringLiteral("42"));
        // Checks the values that would be sent besides the fields that show them, as the two could
        // drift apart in a redraw.
        EXPECT_EQ(AnyValue(screen->sessionRestrictions()),
                  AnyValue::map({{"features", AnyValue::map({{"imageGenerationAllowed", AnyValue(false)},
                                                             {"imageSearchAllowed", AnyValue(false)}})},
                                 {"contextLimit", AnyValue(42)}}));
        ASSERT_NE(screen->windowStartEdit(), nullptr);
        EXPECT_EQ(screen->windowStartEdit()->dateTime(), start);
        EXPECT_EQ(screen->windowEndEdit()->dateTime(), end);

        // The texts of the language now chosen.
        EXPECT_EQ(screen->saveButton()->text(), text("COMMON.SAVE"));
        EXPECT_EQ(screen->saveButton()->toolTip(), text("COMMON.SAVE"));
        ASSERT_NE(screen->durationButton(30), nullptr);
        EXPECT_EQ(screen->durationButton(30)->text(), text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "30"}}));
        EXPECT_EQ(boxes().at(1)->text(), text("ADMIN.TOEGANGSTIJDEN.BLOCK_IMAGES"));
        // The titles are compared as a list, so their order on the screen is checked along with
        // their language.
        EXPECT_EQ(
            titles(),
            (QStringList{text("ADMIN.TOEGANGSTIJDEN.ACTIVE_OVERVIEW"), text("ADMIN.TOEGANGSTIJDEN.GROUP_SUBTITLE"),
                         text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS"), text("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS")}));
        EXPECT_EQ(screen->targetList()->searchField()->placeholderText(), text("COMMON.SEARCH"));
        ASSERT_NE(screen->targetList()->item("tenant:demoschool"), nullptr);
        EXPECT_EQ(screen->targetList()->item("tenant:demoschool")->text(), text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    }
}

// Targets read before the limits record fails stay listed; the record and the form stay as they were.
TEST_F(AccessTimesWindow, AFailedLimitsReadKeepsTheNewlyReadTargets)
{
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    // The first load has to be over, or its results could arrive after the ones handed in below
    // and overwrite them.
    ASSERT_TRUE(settled(*screen));
    ASSERT_TRUE(screen->limits());
    const auto record = screen->limits()->id;
    const auto before = screen->selectedTarget();
    ASSERT_TRUE(before);
    // The same targets without the pupils: a list that is visibly different from the one already
    // shown.
    std::vector<Admin::NativeAiPolicyTarget> fewer;
    for (const auto& target : screen->targets())
        if (target.scope != "leerling") fewer.push_back(target);
    // Makes sure that there were pupils to leave out; otherwise old and new could not be told
    // apart.
    ASSERT_LT(fewer.size(), screen->targets().size());
    // Stands in for the first step of a load, the targets, which succeeds. The limits record is
    // the second step and fails.
    screen->storeTargets(fewer);
    // False tells the load to stop. The targets of the first step are not rolled back, and the
    // limits record is not cleared.
    EXPECT_FALSE(screen->takeLimits(std::unexpected(Admin::unavailableFailure())));
    EXPECT_EQ(screen->targets().size(), fewer.size()) << "the targets of this load";
    EXPECT_EQ(screen->targetList()->item("leerling:klas1a-04"), nullptr) << "the list shows them";
    EXPECT_NE(screen->targetList()->item(before->identity()), nullptr);
    ASSERT_TRUE(screen->limits());
    EXPECT_EQ(screen->limits()->id, record) << "the record as it was";
    EXPECT_EQ(screen->model().error().value_or(""), userMessage(Admin::unavailableFailure()));
    // The failure must also end the loading state, or the screen would go on waiting for a load
    // that has stopped.
    EXPECT_FALSE(screen->loading());
    EXPECT_FALSE(screen->refreshing());
}

// A failed read of the targets or of the limits record stops the load with the general line of the
// failure. Neither read is a function whose message a person reads: a function's refusal, malformed
// request or unmet condition shows the common text, not the backend's own words.
TEST_F(AccessTimesWindow, AFailedReadOfTheTargetsOrTheLimitsShowsTheGeneralLineOfItsFailure)
{
    using CloudBackend::BackendError;
    using CloudBackend::Service;
    using CloudBackend::StatusCode;
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(settled(*screen));
    const auto listed = screen->targets().size();
    // The first four rows carry a message from the backend that must not reach the person and show
    // the general line. An unreachable database is told apart as a lost connection, and the
    // console's own refusal shows its own description.
    const struct {
        const char* what;
        ErrorInfo error;
        std::string shown;
    } failures[] = {
        {"a function's refusal",
         errorInfo(BackendError(Service::functions, StatusCode::permissionDenied, "Alleen voor beheerders")),
         chatText("CHAT.GENERIC_ERROR")},
        {"a malformed request",
         errorInfo(BackendError(Service::functions, StatusCode::invalidArgument, "tenantId ontbreekt")),
         chatText("CHAT.GENERIC_ERROR")},
        {"an unmet condition",
         errorInfo(BackendError(Service::functions, StatusCode::failedPrecondition, "Geen limieten")),
         chatText("CHAT.GENERIC_ERROR")},
        {"a refused read",
         errorInfo(BackendError(Service::firestore, StatusCode::permissionDenied, "Missing permissions")),
         chatText("CHAT.GENERIC_ERROR")},
        {"the database out of reach", errorInfo(BackendError(Service::firestore, StatusCode::unavailable, "offline")),
         chatText("COMMON.NO_CONNECTION")},
        {"the console's own refusal", Admin::unavailableFailure(), Admin::unavailableFailure().description},
    };
    // The two steps of the load that can fail, each called directly with the error, so no backend
    // has to be made to fail.
    const struct {
        const char* read;
        std::function<bool(const ErrorInfo&)> fail;
    } reads[] = {
        {"the targets", [&](const ErrorInfo& error) { return screen->takeTargets(std::unexpected(error)); }},
        {"the limits record", [&](const ErrorInfo& error) { return screen->takeLimits(std::unexpected(error)); }},
    };
    for (const auto& [read, fail] : reads)
        for (const auto& [what, error, shown] : failures) {
            // Clears the line of the previous round; six failures for each of two reads share this
            // screen, and a line left over from one could pass for the next.
            screen->model().setError(std::nullopt);
            EXPECT_FALSE(fail(error)) << read << ", " << what << ": the load stops";
            TestSupport::settle();
            EXPECT_EQ(screen->model().error().value_or(""), shown) << read << ", " << what;
            auto* line = screen->findChild<Admin::ConsoleMessageLine*>(QStringLiteral("accessTimesErrorLine"));
            ASSERT_NE(line, nullptr) << read << ", " << what;
            EXPECT_EQ(line->textLabel()->text().toStdString(), shown) << read << ", " << what;
            // isVisibleTo asks whether the line would show within the screen and does not depend
            // on the window being on display.
            EXPECT_TRUE(line->isVisibleTo(screen)) << read << ", " << what;
            EXPECT_FALSE(screen->loading()) << read << ", " << what;
            EXPECT_FALSE(screen->refreshing()) << read << ", " << what;
            EXPECT_EQ(screen->targets().size(), listed) << read << ", " << what << ": the targets stay as they were";
        }
}

TEST_F(AccessTimesWindow, ASchoolAdministratorSeesTheOrganisationsHoursNotTheDefaults)
{
    const auto school = backend().local->firestore("demoschool");
    // The staff record points to its school through "hoofdvestiging". That link is what makes this
    // administrator's list start at the school.
    ASSERT_TRUE(school->document("medewerkers/tijdbeheer")
                    .set({{"email", AnyValue("tijdbeheer@demoschool.test")}, {"voornaam", AnyValue("Tijs")}, {"achternaam", AnyValue("Beheer")},
                          {"hoofdvestiging", AnyValue(DesktopCore::DocumentReference{"demoschool", "scholen/hoofdlocatie"})},
                          {"_fl_meta_", AnyValue::map({{"env", AnyValue("production")}, {"schema", AnyValue("medewerkers")},
                                                       {"status", AnyValue("publish")}, {"locale", AnyValue("demoschool")}})}}));
    CloudBackend::NewUser admin;
    admin.tenantID = "demoschool-tenant";
    admin.email = "tijdbeheer@demoschool.test";
    admin.password = "tijdbeheer-2024";
    // An administrator without "super" or "badmin", so the organisation itself is not among the
    // targets.
    admin.customClaims = {{"medewerker", true}, {"admin", true}};
    const auto made = backend().local->identity().createUser(admin);
    ASSERT_TRUE(made);
    // The account is stored under the new user's id, which is known only once the user has been
    // created, and it refers to the permissions of an administrator.
    ASSERT_TRUE(backend().local->firestore()->document("accounts/" + made->user.uid)
                    .set({{"email", AnyValue("tijdbeheer@demoschool.test")},
                          {"permissions", AnyValue(DesktopCore::DocumentReference{"(default)", "permissies/admin"})},
                          {"_fl_meta_", AnyValue::map({{"locale", AnyValue("demoschool")}, {"env", AnyValue("production")},
                                                       {"schema", AnyValue("accounts")}})}}));
    auto limits = backend().local->firestore("demoschool")->document("limieten/standaard");
    const auto kept = limits.get()->data();
    // Monday is set to 9 to 15 so that it differs from the default 8 to 20. It is done before
    // signing in, so the first load already reads it.
    ASSERT_TRUE(limits.update({{"toegangsuren", AnyValue::map({{"maandag", AnyValue::map({{"van", AnyValue(9)}, {"tot", AnyValue(15)}})}})}}));
    ASSERT_TRUE(signIn(TestSupport::DemoAccount{"tijdbeheer@demoschool.test", "tijdbeheer-2024", "demoschool"}));
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->targetList()->item("tenant:demoschool"), nullptr) << "the organisation is not listed";
    EXPECT_EQ(screen->targetList()->headings().front(), text("ADMIN.POLICY_COMMON.SCHOOL"));
    // Without the organisation in the list the selection falls on the first school, which here is
    // the one from the staff record.
    EXPECT_EQ(screen->selectedTarget()->identity(), "school:hoofdlocatie") << "the first school is selected";
    ASSERT_TRUE(screen->limits()) << "the limits record is read for every administrator";
    EXPECT_EQ(screen->state().hours.at("maandag"), (Admin::DayHours{9, 15})) << "the organisation's hours, not 08:00-20:00";
    EXPECT_TRUE(screen->canEditPolicy());
    // Puts the whole record back with set, undoing the update above for the tests that share this
    // backend.
    ASSERT_TRUE(limits.set(kept));
}

TEST_F(AccessTimesWindow, InArabicTheScreenIsMirrored)
{
    language->choose("ar");
    // Checked before the screen is built, so that a layout still running left to right is reported
    // as the cause and not as a misplaced button.
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openAccessTimes();
    ASSERT_NE(screen, nullptr);
    pick(*screen, "groep:klas-1a");
    click(screen->durationButton(60));
    ASSERT_TRUE(settled(*screen));
    TestSupport::settle();
    const auto picture = grab(*window, "admin-access-times-ar.png", std::chrono::milliseconds(1100));
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    const auto list = screen->targetList()->mapTo(screen, QPoint()).x();
    const auto save = screen->saveButton()->mapTo(screen, QPoint()).x();
    // Compared in the screen's coordinates, where a larger x lies further to the right also in a
    // mirrored layout.
    EXPECT_GT(list, save) << "the target list sits on the right, Save on the left";
    EXPECT_EQ(screen->durationButton(60)->text().toStdString(), l10n->text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "60"}}));
    // Every countdown lies whole inside the window, its digits drawn: nothing pushed off the edge.
    const auto labels = screen->countdownLabels();
    // At least the group's overview row and its own running session.
    ASSERT_GE(labels.size(), 2U);
    for (auto* label : labels) {
        // In the Arabic locale's own digits.
        EXPECT_TRUE(label->text().contains(QString::fromUtf8("\u0660:\u0665\u0669:"))) << label->text().toStdString();
        // Mapped to the window, because the picture is of the window and the pixels are counted in
        // this same rectangle.
        const QRect area(label->mapTo(window.get(), QPoint()), label->size());
        EXPECT_TRUE(window->rect().contains(area)) << area.x() << "," << area.width();
        EXPECT_TRUE(screen->rect().contains(QRect(label->mapTo(screen, QPoint()), label->size())));
        // The dimmed digits are grey, lighter than the ink of plain text.
        EXPECT_GT(TestSupport::countPixels(picture, area, [](const QColor& colour) { return qGray(colour.rgb()) < 200; }), 10);
    }
    // The session was started for the picture alone and is ended here, so the group has no running
    // access afterwards.
    click(screen->stopButton());
    ASSERT_TRUE(settled(*screen));
}

} // namespace
} // namespace Korvane

namespace Korvane {
namespace {

// A session's expiry and a window's moments keep the locale's clock: a day-half marker where it has one.
TEST(AccessMoments, FollowTheLocalesClock)
{
    // An afternoon time tells the two clocks apart: 14:07 must read 2:07 PM in the one and stay
    // 14:07 in the other.
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7));
    const auto american = Admin::accessMomentText(when, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(american.contains(QStringLiteral("2:07"))) << american.toStdString();
    EXPECT_TRUE(american.contains(QStringLiteral("PM"))) << american.toStdString();
    // The day stands before the month even in the American locale: the date keeps one order, and
    // just the clock follows the locale.
    EXPECT_TRUE(american.startsWith(QStringLiteral("5 Mar"))) << american.toStdString();
    const auto dutch = Admin::accessMomentText(when, QLocale(QLocale::Dutch, QLocale::Netherlands));
    EXPECT_TRUE(dutch.contains(QStringLiteral("14:07"))) << dutch.toStdString();
    EXPECT_FALSE(dutch.contains(QStringLiteral("PM"))) << dutch.toStdString();
}

} // namespace
} // namespace Korvane
