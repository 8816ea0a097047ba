// The teacher's oversight as the demo teacher reaches it in the signed-in window, against
// korvane-backend with the demo seed, offscreen: a group's access tab in its four states and the
// policy form, the AI alerts with their detail and chat, the weekly reports, and Arabic mirrored.

#include "Korvane/Groups/GroupAccessForm.h"
#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/GroupPolicyForm.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/Groups/LimitField.h"
#include "Korvane/Insights/AiAlertsContent.h"
#include "Korvane/Insights/AiAlertsModel.h"
#include "Korvane/Insights/AiAlertsScreen.h"
#include "Korvane/Insights/AlertChatSheet.h"
#include "Korvane/Insights/AlertDates.h"
#include "Korvane/Insights/InsightRefreshButton.h"
#include "Korvane/Insights/AlertDetailPane.h"
#include "Korvane/Insights/InsightServices.h"
#include "Korvane/Insights/LocalPercent.h"
#include "Korvane/Insights/WeeklyReportsScreen.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include "Korvane/Groups/GroupDetailWindowTest.h"
#include "support/JSONParsing.h"
#include "support/SymbolInk.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using DesktopCore::AnyValue;
using TestSupport::grab;
using TestSupport::parsedAnyValue;
using namespace std::chrono_literals;

// Turns a clock moment into the timestamp value the records store. Session expiries and window
// bounds are built from it relative to the current time, so an expiry thirty minutes ahead is
// still ahead whenever the test runs.
AnyValue stamp(std::chrono::system_clock::time_point moment) { return AnyValue(DesktopCore::Timestamp::fromTimePoint(moment)); }

// Calls of an alerts model answered at once from the test's replies by function name; a call
// without a reply stays unanswered.
struct AnsweredCalls {
    // Looked up when a call is made, not when call() is. The found reply is handed on as a whole
    // map, which is the shape of a successful answer.
    std::map<std::string, InsightMap> replies;
    // The callbacks of calls that found no reply. Such a call simply stays open: its callback is
    // stored here and neither run nor answered with an error.
    std::vector<std::function<void(InsightReply)>> unanswered;

    // The returned function captures this object, so it must outlive the model that holds the
    // function. The tests declare it before the model for that reason: locals are destroyed in
    // reverse order.
    InsightCall call()
    {
        // A found reply runs the callback before the call returns. A model's load() has therefore
        // finished on the next line, and the tests using it need no waiting loop between load()
        // and openDetail().
        return [this](std::string name, InsightMap, std::function<void(InsightReply)> done) {
            if (const auto found = replies.find(name); found != replies.end()) done(found->second);
            else unanswered.push_back(std::move(done));
        };
    }
};

// Tests that own a whole window write to the local backend and then wait for the model. Tests that
// need one exact list of alerts build a model on AnsweredCalls and hang a single pane, table or
// sheet on it.
class TeacherOversightWindow : public GroupsTesting::GroupDetailWindowTest {
protected:
    // Gives a model the fixture's translations. The function reads l10n at each call, so words
    // follow a later language change, and because it captures the fixture the model must not
    // outlive the test.
    InsightText translated()
    {
        return [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
    }
    // Writes the group's access record straight into the store, past the form and its model, so
    // nothing on screen changes until showAccess() reloads. The given map replaces the previous
    // one as a whole: a session started earlier in a test is gone once a record without a session
    // is set. ASSERT_TRUE returns from this helper alone; the calling test carries on after a
    // failed write.
    void setAccess(AnyValue policy)
    {
        ASSERT_TRUE(backend().local->firestore("demoschool")->document("groepen/klas-1a").update({{"aiPolicy", std::move(policy)}}));
    }

    // Reloads the group's records and shows the access tab afresh.
    GroupAccessForm& showAccess(GroupDetailView& detail)
    {
        // The load has to finish before the tab is opened, or the form would be checked against
        // the previous record. EXPECT is used because ASSERT can't stand in a function that
        // returns a value.
        EXPECT_TRUE(Korvane::SessionTesting::finish([&](auto done) { detail.model().load(done); }));
        detail.openTab(GroupDetailView::Tab::access);
        TestSupport::settle();
        // Callers take the form's address anew after each call instead of keeping the one from
        // before the reload.
        return *detail.accessForm();
    }

    // Shows the weekly reports in the window and waits until they are read; null when the screen is
    // missing or the reports never arrive.
    WeeklyReportsScreen* showWeeklyReports(WorkspaceWindow& shown)
    {
        // The screen is asked for after the posted events have run, so that the change of
        // destination has taken effect by then.
        shown.workspace().setDestination({Destination::Kind::weeklyReports, {}});
        QApplication::processEvents();
        auto* reports = shown.weeklyReportsScreen();
        // The model may still be null when the screen appears, so it is tested first. Loaded and
        // not loading are both required, so that a second reading under way is waited for as well.
        // Failures come back as null, which the callers check with ASSERT_NE.
        if (!reports || !spinUntil([&] { return reports->model() && reports->model()->loaded() && !reports->model()->loading(); }))
            return nullptr;
        TestSupport::settle();
        return reports;
    }
};

// Walks one form through four access records in turn: always on, always off, a running session and
// a planned window around the present. The order matters in one place: the session is started by a
// button that shows in the always-off state.
TEST_F(TeacherOversightWindow, TheAccessTabShowsItsFourStatesAndStartsASession)
{
    auto& detail = openKlas1A();
    ASSERT_NE(detail.tabs(), nullptr);
    EXPECT_EQ(detail.tabs()->count(), 6) << "students, access, policy, lessons, reports and chats";

    // The seed: school hours with a planned window later on.
    auto* form = &showAccess(detail);
    // isVisible() holds just when every ancestor is visible too, so this check also needs the
    // window shown and the access tab in front, which showAccess() sees to.
    EXPECT_EQ(form->plannedSection()->isVisible(), true);
    EXPECT_EQ(form->windowList()->findChildren<QLabel*>("windowRow").size(), 1);
    grab(*window, "oversight-access-seed.png");

    // A mode of "enabled" allows access at all hours. There is nothing to count down, restrict,
    // plan or start, so the countdown, both sections and the minute buttons have to be hidden.
    setAccess(AnyValue::map({{"availability", AnyValue::map({{"mode", "enabled"}})}}));
    form = &showAccess(detail);
    EXPECT_EQ(form->statusLabel()->text(), text("ADMIN.TOEGANGSTIJDEN.ALWAYS_ON"));
    EXPECT_EQ(form->statusSymbolName(), "checkmark.circle");
    EXPECT_FALSE(form->remainingLabel()->isVisible());
    EXPECT_FALSE(form->restrictionsSection()->isVisible());
    EXPECT_FALSE(form->plannedSection()->isVisible());
    EXPECT_FALSE(form->minuteButtons().front()->isVisible());
    grab(*window, "oversight-access-always-on.png");

    // Access switched off with no session and no window: the one way in is to start a session, so
    // the minute buttons appear and the stop button stays hidden.
    setAccess(AnyValue::map({{"enabled", false}}));
    form = &showAccess(detail);
    EXPECT_EQ(form->statusLabel()->text(), text("ADMIN.TOEGANGSTIJDEN.ALWAYS_OFF"));
    EXPECT_EQ(form->statusSymbolName(), "nosign");
    // Index 1 is the 45-minute button. The check is an ASSERT because this button is clicked
    // further down, and the steps after it depend on that click.
    ASSERT_TRUE(form->minuteButtons()[1]->isVisible());
    EXPECT_EQ(form->minuteButtons()[1]->text(), text("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", "45"}}));
    EXPECT_FALSE(form->stopButton()->isVisible());
    EXPECT_TRUE(form->restrictionsSection()->isVisible());
    grab(*window, "oversight-access-always-off.png");

    // 45 minutes from the window: the session runs and counts down once a second.
    form->minuteButtons()[1]->click();
    // The click returns before the backend has answered. The model stays busy until the save is
    // over, and the form's new state can be checked after that.
    ASSERT_TRUE(spinUntil([&] { return !detail.model().busy(); }));
    TestSupport::settle();
    // The streamed text is evaluated on failure alone, so the error is dereferenced only when
    // there is one. The same pattern follows the other saves.
    ASSERT_FALSE(detail.model().error()) << *detail.model().error();
    EXPECT_EQ(form->statusLabel()->text(), text("ADMIN.TOEGANGSTIJDEN.ACTIVE_ACCESS"));
    EXPECT_EQ(form->statusSymbolName(), "timer");
    EXPECT_TRUE(form->stopButton()->isVisible());
    // While a session runs the same button offers to extend it by 45 minutes, so its label changes
    // from starting to extending.
    EXPECT_EQ(form->minuteButtons()[1]->text(), text("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", "45"}}));
    EXPECT_TRUE(form->timer()->isActive());
    // Read once into a variable, so both comparisons see the same text even if the timer ticks in
    // between. Straight after the start the countdown reads 45:00, or 44:59 once the first second
    // has begun to pass.
    const auto shown = form->remainingLabel()->text();
    EXPECT_TRUE(shown.endsWith("45:00") || shown.endsWith("44:59")) << shown.toStdString();
    grab(*window, "oversight-access-session.png");

    // The window began ten minutes ago and ends in fifty, so the present lies inside it. With
    // "enabled" false and no session in the record, the window is the sole reason access is open.
    setAccess(AnyValue::map({{"enabled", false},
                             {"availability", AnyValue::map({{"plannedWindows", AnyValue::array({AnyValue::map(
                                                  {{"id", "nu"}, {"startAt", stamp(std::chrono::system_clock::now() - 10min)},
                                                   {"endAt", stamp(std::chrono::system_clock::now() + 50min)}})})}})}}));
    form = &showAccess(detail);
    EXPECT_EQ(form->statusLabel()->text(), text("ADMIN.TOEGANGSTIJDEN.ACTIVE_ACCESS"));
    EXPECT_EQ(form->statusSymbolName(), "timer");
    EXPECT_FALSE(form->minuteButtons().front()->isVisible()) << "allowed, and no session runs";
    // The window's end is counted down just like a session's. The exact time isn't compared, since
    // it depends on how long the steps before took; a colon shows that a time is there.
    EXPECT_TRUE(form->remainingLabel()->text().contains(":"));
    EXPECT_EQ(form->windowList()->findChildren<QLabel*>("windowRow").size(), 1);
    grab(*window, "oversight-access-window.png");

    // The window's trash button removes it; its row goes only once the click has returned.
    const auto trash = form->windowList()->findChildren<QToolButton*>();
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash.front()->toolTip(), text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
    // The expected colour is worked out from the button's own palette, so the check holds in a
    // light and a dark appearance alike.
    const auto error = Appearance::tone(Appearance::Tone::error, trash.front()->palette());
    // rgb() leaves out the opacity, so antialiased or slightly transparent ink still counts as the
    // same red.
    EXPECT_EQ(TestSupport::symbolInk(trash.front()->icon().pixmap(16)).rgb(), error.rgb()) << "a destructive trash";
    // A QPointer turns null when its object is destroyed. It tells a button that still exists from
    // one that is gone without touching freed memory.
    const QPointer<QToolButton> pressed(trash.front());
    pressed->click();
    EXPECT_TRUE(pressed) << "the button outlives its own click";
    ASSERT_TRUE(spinUntil([&] { return !detail.model().busy(); }));
    TestSupport::settle();
    ASSERT_FALSE(detail.model().error()) << *detail.model().error();
    // Objects given to deleteLater() are not destroyed by processing events within the test,
    // because their delete event waits for the loop they were posted from. Sending the deferred
    // deletes by hand makes the row's removal observable here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pressed) << "gone once its click returned";
    EXPECT_TRUE(form->windowList()->findChildren<QLabel*>("windowRow").isEmpty());
    grab(*window, "oversight-access-window-removed.png");

    // Hidden, the countdown stops.
    detail.openTab(GroupDetailView::Tab::students);
    EXPECT_FALSE(form->timer()->isActive());
}

// The symbol beside the status follows the moment it is asked for, over one access record.
TEST_F(TeacherOversightWindow, TheStatusSymbolFollowsTheMomentItIsAskedFor)
{
    // Asks one form for its symbol at several moments instead of waiting for them to come, which
    // lets sessions and windows begin and end without any delay in the test.
    auto& detail = openKlas1A();
    // Taken once for the whole test: the record's times and the moments asked about are both
    // offsets from it, so the distances between them are exact however long a case takes.
    const auto now = std::chrono::system_clock::now();
    // The session ends at 30 minutes and the window runs from 120 to 180. Asked at 0 the session
    // is open, at 60 neither is, at 150 the window is and at 200 both are over. The four "off"
    // cases below fall into these four stretches.
    const auto off = AnyValue::map(
        {{"enabled", false},
         {"availability",
          AnyValue::map({{"activeSession", AnyValue::map({{"enabled", true}, {"expiresAt", stamp(now + 30min)}})},
                         {"plannedWindows", AnyValue::array({AnyValue::map(
                                                {{"id", "later"}, {"startAt", stamp(now + 2h)}, {"endAt", stamp(now + 3h)}})})}})}});
    const auto on = AnyValue::map({{"availability", AnyValue::map({{"mode", "enabled"}})}});
    // A week without a day is scheduled and never open, whatever the time zone.
    const auto scheduled = AnyValue::map({{"availability", AnyValue::map({{"toegangsuren", AnyValue::map({})}})}});
    // Each case pairs a record with a distance from now in minutes and the name of the symbol
    // expected then.
    const struct {
        const char* name;
        AnyValue record;
        std::chrono::minutes after;
        const char* symbol;
    } cases[] = {
        {"off, in the session", off, 0min, "timer"},
        {"off, after the session", off, 60min, "nosign"},
        {"off, in the planned window", off, 150min, "timer"},
        {"off, after the window", off, 200min, "nosign"},
        {"always on", on, 60min, "checkmark.circle"},
        {"scheduled and closed", scheduled, 60min, "clock"},
    };
    for (const auto& c : cases) {
        // The record is written and loaded again for each case, even where it is the same as
        // before, so no case depends on the one in front of it.
        setAccess(c.record);
        auto& form = showAccess(detail);
        EXPECT_EQ(form.statusSymbol(now + c.after), c.symbol) << c.name;
    }
}

// The form's own actions hand their change to the model; the form then shows the record the backend returned.
TEST_F(TeacherOversightWindow, TheFormsActionsStartAndStopASessionAndPlanAndRemoveAWindow)
{
    // Calls the form's actions directly instead of clicking, and reads the result back from the
    // model's record. Each step builds on the one before: a session is started and then stopped, a
    // window is added and then removed.
    auto& detail = openKlas1A();
    setAccess(AnyValue::map({{"enabled", false}}));
    auto* form = &showAccess(detail);
    // Waits for the save that an action started. It must be called after the action, when the
    // model is already busy; without a save under way there is nothing to wait for.
    const auto finished = [&] {
        EXPECT_TRUE(spinUntil([&] { return !detail.model().busy(); }));
        TestSupport::settle();
        EXPECT_FALSE(detail.model().error()) << *detail.model().error();
    };
    // A function instead of a stored reference, so that every use goes through the model again and
    // sees the record as the latest save left it.
    const auto& record = [&]() -> const GroupRecord& { return detail.model().accessContext().groupPolicy; };

    form->startAccess(30);
    finished();
    const auto end = activeSessionExpiry(record(), std::chrono::system_clock::now());
    ASSERT_TRUE(end);
    // The clock is read again after the save, so less than thirty minutes is left by now. Started
    // at 10:00:00 and checked at 10:00:02, the end at 10:30:00 lies above 10:29:02 and not beyond
    // 10:30:02.
    EXPECT_GT(*end, std::chrono::system_clock::now() + 29min) << "thirty minutes";
    EXPECT_LE(*end, std::chrono::system_clock::now() + 30min);
    EXPECT_TRUE(form->stopButton()->isVisible());

    form->stopAccess();
    finished();
    EXPECT_FALSE(activeSessionExpiry(record(), std::chrono::system_clock::now()));
    EXPECT_FALSE(form->stopButton()->isVisible());
    EXPECT_EQ(form->statusLabel()->text(), text("ADMIN.TOEGANGSTIJDEN.ALWAYS_OFF"));

    // The window takes the pickers' times as they are when it is added.
    const auto start = QDateTime::currentDateTime().addDays(1);
    // Ten o'clock tomorrow lies ahead at whatever hour the test runs, so the window is a future
    // one.
    const QDateTime from(start.date(), QTime(10, 0));
    form->windowStart()->setDateTime(from);
    // 5400 seconds are an hour and a half, so the window planned here ends at 11:30.
    form->windowEnd()->setDateTime(from.addSecs(5400));
    form->addWindow();
    // The end picker moves to 12:00 while the save still runs. The stored window must end at 11:30
    // all the same, which fails if the picker is read after addWindow() has returned.
    form->windowEnd()->setDateTime(from.addSecs(7200));
    finished();
    const auto windows = plannedWindows(record());
    ASSERT_EQ(windows.size(), 1u);
    // Compares moments as milliseconds since the epoch, so neither the picker's time zone nor its
    // format plays a part.
    const auto at = [](const QDateTime& value) { return RecordTime(std::chrono::milliseconds(value.toMSecsSinceEpoch())); };
    EXPECT_EQ(windows.front().start, at(from));
    EXPECT_EQ(windows.front().end, at(from.addSecs(5400)));
    EXPECT_EQ(form->windowList()->findChildren<QLabel*>("windowRow").size(), 1);

    // The window is handed back exactly as the record returned it, so what identifies it in the
    // store is passed along with its times.
    form->removeWindow(windows.front());
    finished();
    EXPECT_TRUE(plannedWindows(record()).empty());
    // The removed row is waiting for its deferred delete and would still be found among the list's
    // children without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->windowList()->findChildren<QLabel*>("windowRow").isEmpty());
}

// A window's row is written in the locale's own order of the date's fields, with its end as a time alone.
TEST(GroupAccessWindowRow, TheStartIsTheLocalesAbbreviatedDateAndTheEndATimeAlone)
{
    // Noon and half past one UTC on 9 March 2026: the same day in any time zone of the machine.
    const PlannedAccessWindow window{"w", RecordTime(std::chrono::seconds(1773057600)), RecordTime(std::chrono::seconds(1773063000))};
    // Three locales that order the same day differently: month first, day first and year first. A
    // fixed pattern could satisfy one of them at most.
    const struct {
        QLocale locale;
        const char* date;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Mar 9, 2026"},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "9 mrt 2026"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "2026\u5E743\u67089\u65E5"},
    };
    for (const auto& c : cases) {
        const auto shown = GroupAccessForm::windowText(window, c.locale);
        const auto name = c.locale.bcp47Name().toStdString();
        const auto date = QString::fromUtf8(c.date);
        EXPECT_TRUE(shown.startsWith(date)) << name << ": " << shown.toStdString();
        // The start and the end are joined by an en dash between spaces. Exactly two parts also
        // shows that the date itself was not written with such a dash.
        const auto parts = shown.split(QStringLiteral(" \u2013 "));
        ASSERT_EQ(parts.size(), 2) << name << ": " << shown.toStdString();
        // The first part begins with the date, as checked above, so anything longer than the date
        // must hold more: the time of day.
        EXPECT_GT(parts.front().size(), date.size()) << name << ": the start has its time";
        EXPECT_TRUE(parts.back().contains(QLatin1Char(':'))) << name << ": " << shown.toStdString();
        EXPECT_FALSE(parts.back().contains(QStringLiteral("2026"))) << name << ": the end has no date";
    }
}

// Follows a policy from the default form through typed limits to a saved record and back to the
// default. The typed values are read from the model, the saved ones from the store and the shown
// ones from the widgets, since these three can differ while the form is being edited.
TEST_F(TeacherOversightWindow, ThePolicyFormSavesRemovesAndKeepsBadLimitsOut)
{
    auto& detail = openKlas1A();
    detail.openTab(GroupDetailView::Tab::policy);
    TestSupport::settle();
    auto* form = detail.policyForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->countLabel()->text(), text("GROUP_PAGE.AI_POLICY.DEFAULT"));
    // A separator counts as an item of a combo box, so the total is 1 + 1 + 13 = 15.
    EXPECT_EQ(form->targetPicker()->count(), 15) << "the whole group, a divider, thirteen pupils";
    EXPECT_FALSE(form->saveButton()->isEnabled());
    EXPECT_FALSE(form->unsavedLabel()->isVisible());

    // The switch is found by the policy field it sets, given as a pointer to member, and not by
    // its label or position.
    form->switchFor(&TeacherPolicyForm::blockInternet)->click();
    EXPECT_TRUE(form->unsavedLabel()->isVisible());
    EXPECT_TRUE(form->saveButton()->isEnabled());
    auto* limit = form->contextLimit()->edit();
    // What each entry comes to: 250 is cut to the upper bound 100, 0.5 is raised to the lower
    // bound 1, and 0 and letters mean no limit at all.
    const std::pair<const char*, std::optional<int>> typed[] = {{"250", 100}, {"0.5", 1}, {"0", std::nullopt}, {"abc", std::nullopt}};
    for (const auto& [entry, stored] : typed) {
        limit->clear();
        // The keys go in one by one, so the model follows each stroke. Its value is limited at
        // once while the field is left alone; otherwise a number could change under the typist's
        // cursor.
        QTest::keyClicks(limit, entry);
        EXPECT_EQ(detail.model().policyForm().contextLimit, stored) << entry;
        EXPECT_EQ(limit->text(), QString::fromLatin1(entry)) << "what was typed stays while typing";
        QTest::keyClick(limit, Qt::Key_Return);
        // Return ends the edit, and now the field takes over the model's value: "250" turns into
        // "100", and an entry that gives no limit leaves the field empty.
        EXPECT_EQ(limit->text(), stored ? QString::number(*stored) : QString()) << entry << ": the edit ends on the value";
    }
    // Typed again without Return before saving, so at the click the field shows 250 while the
    // model holds 100. The check of the field after the save depends on that difference.
    limit->clear();
    QTest::keyClicks(limit, "250");
    grab(*window, "oversight-policy-form.png");
    form->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !detail.model().busy(); }));
    TestSupport::settle();
    ASSERT_FALSE(detail.model().error()) << *detail.model().error();
    // Two settings were changed, the switch and the limit, yet the count is 1: it counts the
    // targets that have a policy, here the whole group, and not the settings in it.
    EXPECT_EQ(form->countLabel()->text(), text("GROUP_PAGE.AI_POLICY.CONFIGURED_COUNT", {{"count", "1"}}));
    EXPECT_FALSE(form->unsavedLabel()->isVisible());
    EXPECT_TRUE(form->removeButton()->isVisible());
    EXPECT_EQ(form->targetPicker()->itemText(0),
              text("GROUP_PAGE.AI_POLICY.WHOLE_GROUP") + QStringLiteral(" \u00B7 ") + text("GROUP_PAGE.AI_POLICY.CONFIGURED"));
    // Read from the store itself, so the check doesn't rest on what the form or its model believes
    // was saved.
    const auto group = backend().local->firestore("demoschool")->document("groepen/klas-1a").get();
    ASSERT_TRUE(group);
    // The teacher's policy is stored in a field of its own, apart from the "aiPolicy" field that
    // holds the access record in the tests above.
    const auto* saved = group->get("docentAiPolicy");
    ASSERT_NE(saved, nullptr);
    // Looking up a key gives a pointer that is null when the key is missing, so it is tested
    // before the value is compared.
    ASSERT_NE((*saved)["contextLimit"], nullptr);
    EXPECT_EQ(*(*saved)["contextLimit"], AnyValue(100));
    EXPECT_EQ(limit->text(), "100") << "a saved form shows the stored limit, not what was typed";
    grab(*window, "oversight-policy-saved.png");

    // Removing stores the default form: nothing configured is left for the group.
    form->remove();
    ASSERT_TRUE(spinUntil([&] { return !detail.model().busy(); }));
    TestSupport::settle();
    ASSERT_FALSE(detail.model().error()) << *detail.model().error();
    const auto removed = backend().local->firestore("demoschool")->document("groepen/klas-1a").get();
    ASSERT_TRUE(removed);
    const auto* stored = removed->get("docentAiPolicy");
    // Passes whether the field is gone or holds a policy with default values: a null policy reads
    // as the default form. The comparison covers the whole form, so the blocked internet switch
    // must be back at its default as well.
    EXPECT_TRUE(TeacherPolicyForm::fromPolicy(stored ? stored->mapValue() : nullptr) == TeacherPolicyForm{});
    EXPECT_EQ(form->countLabel()->text(), text("GROUP_PAGE.AI_POLICY.DEFAULT"));
    EXPECT_FALSE(form->removeButton()->isVisible());
    EXPECT_EQ(form->targetPicker()->itemText(0), text("GROUP_PAGE.AI_POLICY.WHOLE_GROUP"));
    EXPECT_TRUE(limit->text().isEmpty());
}

// Goes through the two insight screens in one window: the alert table with its filter, then one
// alert's detail, notes and chat, then the weekly reports. The middle part rewrites the same alert
// in the store to see how the pane treats values of the wrong type.
TEST_F(TeacherOversightWindow, AlertsShowTheirDetailAndChatAndTheWeeklyReportsTheirWeeks)
{
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    EXPECT_EQ(screen->content()->table()->model()->rowCount(), 2) << "open alerts first";
    // The filters are compared by the data behind the current entry, not by its wording, which
    // depends on the language.
    EXPECT_EQ(screen->content()->statusFilter()->currentData().toString(), "open");
    EXPECT_EQ(screen->content()->severityFilter()->currentData().toString(), "alle");
    EXPECT_TRUE(screen->content()->backButton()->isVisible());
    // Setting the index from code doesn't make a combo box emit activated(), which belongs to a
    // choice made by the user. The test emits it itself, as the filter listens for that choice.
    // Entry 0 stands for all statuses.
    screen->content()->statusFilter()->setCurrentIndex(0);
    Q_EMIT screen->content()->statusFilter()->activated(0);
    ASSERT_TRUE(
        spinUntil([&] { return !screen->model()->loading() && screen->content()->table()->model()->rowCount() == 6; }));
    // Newest first: the urgent well-being alert of 5 March leads.
    EXPECT_EQ(screen->content()->alertAt(0)->id, "melding-4");
    // Its severity is a red capsule: the label in red on red at a faint opacity, not tinted text alone.
    {
        TestSupport::settle();
        // visualRect() answers in the coordinates of the table's viewport, so the viewport is what
        // gets grabbed. Grabbing the table itself would shift the cut-out by the height of the
        // header.
        const auto cell = screen->content()->table()->visualRect(screen->content()->table()->model()->index(0, 0));
        const auto image = screen->content()->table()->viewport()->grab(cell).toImage();
        int faint = 0;
        int strong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Sorts pixels by how far red exceeds green. A full red such as 255, 59, 48 has a
                // distance of 196 and counts as label; the same red at 15 percent over white is
                // about 255, 226, 224, a distance of 29 with a high red, and counts as fill.
                // Neutral pixels have no distance and count as neither.
                const auto c = image.pixelColor(x, y);
                if (c.red() - c.green() > 120) ++strong;
                else if (c.red() > 235 && c.red() - c.green() > 15 && c.red() - c.green() < 60) ++faint;
            }
        EXPECT_GT(faint, 150) << "the capsule's fill";
        EXPECT_GT(strong, 10) << "the label in the severity's colour";
    }
    screen->content()->table()->selectRow(0);
    // Selecting a row makes the model fetch that alert's detail. The end of the loading isn't
    // enough on its own, so the detail must also be there.
    ASSERT_TRUE(spinUntil([&] { return !screen->model()->detailLoading() && screen->model()->detail(); }));
    TestSupport::settle();
    auto* pane = screen->content()->detailPane();
    ASSERT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->title()->text(), "Welzijn");
    // Reads a row of the pane by its translation key, which is part of the label's object name.
    // The pane is looked up at each call, and a missing row gives a readable text instead of a
    // null pointer, so the comparison fails with a clear message.
    const auto field = [&](const char* key) {
        auto* shown = screen->content()->detailPane()->findChild<QLabel*>(QString::fromLatin1("alertField-") +
                                                                          QString::fromLatin1(key));
        return shown ? shown->text() : QStringLiteral("(no row)");
    };
    EXPECT_EQ(field("ADMIN.AI_ALERTS.MATCHES"), "welzijn");
    // The comparison stops after the number because the percent sign, and the space before it, are
    // written differently from locale to locale.
    EXPECT_TRUE(field("ADMIN.AI_ALERTS.ANALYSIS").startsWith("Leerling schrijft zich alleen en verdrietig te voelen. (60"))
        << field("ADMIN.AI_ALERTS.ANALYSIS").toStdString();
    EXPECT_TRUE(pane->button("markSeen")->isEnabled());
    EXPECT_TRUE(pane->button("resolve")->isEnabled());
    EXPECT_FALSE(pane->button("reopen")->isVisible());
    // Typing a note keeps the table's rows, its current row and its selection.
    const QPersistentModelIndex firstRow = screen->content()->table()->model()->index(0, 0);
    screen->content()->table()->setCurrentIndex(firstRow);
    QTest::keyClicks(pane->noteEditor(), QStringLiteral("Mentor"));
    // A persistent index follows its row through changes and turns invalid when the model is reset
    // or the row removed. If it is still valid, typing did not rebuild the table.
    EXPECT_TRUE(firstRow.isValid()) << "the rows were not made anew";
    EXPECT_EQ(screen->content()->table()->currentIndex(), QModelIndex(firstRow));
    EXPECT_EQ(screen->model()->selection(), (std::set<std::string>{"melding-4"}));
    EXPECT_TRUE(screen->content()->table()->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(pane->isVisible());
    // A note over a thousand units keeps Add off and the text.
    pane->noteEditor()->setPlainText(QString(1001, QLatin1Char('n')));
    // One unit over the limit of 1000. The text must stay whole so the teacher can shorten it:
    // cutting it off would lose words without a notice.
    EXPECT_FALSE(pane->addNoteButton()->isEnabled());
    EXPECT_EQ(pane->noteEditor()->toPlainText().size(), 1001);
    pane->noteEditor()->setPlainText("Mentor gebeld.");
    EXPECT_TRUE(pane->addNoteButton()->isEnabled());
    grab(*window, "oversight-alerts-detail.png");

    // A keyword list holding anything but texts is unreadable as a whole; a confidence stored as text is ignored.
    ASSERT_TRUE(backend().local->firestore("demoschool")->document("aiAlerts/melding-4").update(
        {{"matchedKeywords", AnyValue::array({AnyValue("welzijn"), AnyValue(3)})},
         {"analysis", AnyValue::map({{"reason", AnyValue("Alleen")}, {"confidence", AnyValue("0.9")}})}}));
    // The store was changed behind the model's back, so the list has to be read again before the
    // pane can show the new values.
    screen->model()->load();
    ASSERT_TRUE(spinUntil([&] { return !screen->model()->loading(); }));
    // Selecting a row that is already selected changes nothing and would open no detail. Clearing
    // first makes the selection below a real change.
    screen->content()->table()->clearSelection();
    screen->content()->table()->selectRow(0);
    // The old detail could still be in place when the loading flag falls, so the wait also asks
    // for the new text. It is exactly "Alleen": a confidence that is text and not a number adds no
    // percentage in brackets.
    ASSERT_TRUE(spinUntil([&] { return !screen->model()->detailLoading() && screen->model()->detail() && field("ADMIN.AI_ALERTS.ANALYSIS") == "Alleen"; }))
        << field("ADMIN.AI_ALERTS.ANALYSIS").toStdString();
    // The list holds one valid keyword and one number. The dash shows that the valid keyword isn't
    // picked out of it either.
    EXPECT_EQ(field("ADMIN.AI_ALERTS.MATCHES"), QStringLiteral("\u2014"));
    pane = screen->content()->detailPane();

    pane->button("openChat")->click();
    auto* sheet = screen->content()->chatSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet fetches its messages by itself once it is opened. It can stop loading because of
    // an error too, which is why failed() is checked next.
    ASSERT_TRUE(spinUntil([&] { return !sheet->loading(); }));
    EXPECT_FALSE(sheet->failed());
    EXPECT_EQ(sheet->messages().size(), 1u);
    grab(*sheet, "oversight-alert-chat.png");
    // While the sheet is open the content remembers which alert it belongs to. This must agree
    // with the alert in the pane, and it has to be cleared on closing.
    ASSERT_TRUE(screen->content()->chatAlert());
    EXPECT_EQ(screen->content()->chatAlert()->id, screen->model()->detail()->id) << "the sheet shows the pane's alert";
    sheet->close();
    EXPECT_FALSE(screen->content()->chatAlert()) << "closing the sheet ends its alert";

    auto* reports = showWeeklyReports(shown);
    ASSERT_NE(reports, nullptr);
    ASSERT_EQ(reports->sectionList()->count(), 1);
    EXPECT_EQ(reports->sectionList()->item(0)->text(), "Klas 1A");
    EXPECT_TRUE(reports->sectionList()->item(0)->data(Qt::AccessibleTextRole).toString().startsWith("Klas 1A, "));
    EXPECT_EQ(reports->expanded().size(), 1u) << "the first week opens";
    // The object name carries the report's id, so this finds the opened body of exactly that week.
    auto* week = reports->reportsPane()->findChild<QWidget*>("reportDetail-klas-1a-2026-w11");
    ASSERT_NE(week, nullptr);
    // Each figure: its number in even-width digits over its name in the caption size and the secondary colour.
    const auto values = week->findChildren<QLabel*>("metricValue");
    const auto names = week->findChildren<QLabel*>("metricName");
    // Without this lower bound the loops below would pass on a week that shows no figure at all.
    EXPECT_GE(values.size(), 3);
    EXPECT_EQ(names.size(), values.size());
    const auto body = week->font().pointSizeF();
    for (const auto* value : values) {
        EXPECT_EQ(value->font().family(), monospacedFamily()) << value->text().toStdString();
        // The ratio is 17 to 13: a 13-point body gives a 17-point figure, a 10-point body about
        // 13.1. The tolerance of one percent of the body size absorbs rounding of the font size.
        EXPECT_NEAR(value->font().pointSizeF(), body * 17.0 / 13.0, body * 0.01) << "title 2: " << value->text().toStdString();
        EXPECT_EQ(value->font().weight(), QFont::DemiBold) << value->text().toStdString();
    }
    for (const auto* name : names) {
        EXPECT_DOUBLE_EQ(name->font().pointSizeF(), captionFont(week->font()).pointSizeF()) << name->text().toStdString();
        EXPECT_EQ(name->foregroundRole(), QPalette::PlaceholderText) << name->text().toStdString();
    }
    // The topics as chips in the callout size.
    const auto chips = week->findChildren<QLabel*>("topicChip");
    EXPECT_FALSE(chips.isEmpty());
    for (const auto* chip : chips) EXPECT_DOUBLE_EQ(chip->font().pointSizeF(), calloutFont(week->font()).pointSizeF()) << chip->text().toStdString();
    // An alert theme's count and change, in even-width digits too.
    const auto& sectionReports = reports->model()->sections().front().reports;
    // The report behind the open week, taken from the model by its id. The shown count and change
    // are compared with this record, so the test holds no copy of the seed's figures.
    const auto shownWeek = std::ranges::find(sectionReports, std::string("klas-1a-2026-w11"), &WeeklyReport::id);
    ASSERT_NE(shownWeek, sectionReports.end());
    // The first theme is read on the next line, which is undefined for an empty list.
    ASSERT_FALSE(shownWeek->alertThemes.empty());
    const auto& theme = shownWeek->alertThemes.front();
    // Only the figures take the fixed-pitch face: the words keep the text's own, so a joined script is not spread.
    const auto changeText = text("GROUPS_DASHBOARD.ALERT_CHANGE",
                                 {{"count", std::to_string(theme.count)}, {"change", std::to_string(theme.change.value_or(0))}});
    const auto* change = week->findChild<QLabel*>("alertChange");
    ASSERT_NE(change, nullptr);
    // The label may hold plain or rich text. Loading it into a document gives both the words
    // without tags and the stretches of text with the font each one is drawn in.
    QTextDocument shownChange;
    shownChange.setDefaultFont(change->font());
    // Plain text must not be parsed as HTML, or a name with an angle bracket in it would lose part
    // of its words before the comparison.
    if (change->textFormat() == Qt::PlainText) shownChange.setPlainText(change->text());
    else shownChange.setHtml(change->text());
    EXPECT_EQ(shownChange.toPlainText(), changeText);
    // Counts the stretches that hold digits. The font check sits inside a condition, so without
    // the count a text in which no digits were found would pass unnoticed.
    int figureRuns = 0;
    for (auto block = shownChange.begin(); block.isValid(); block = block.next())
        for (auto run = block.begin(); !run.atEnd(); ++run) {
            // A fragment is a stretch of text in one character format. When letters and digits
            // share a fragment, one of the two checks below must fail, since one font can't be
            // both fixed-pitch and not; this forces the figures into stretches of their own.
            const auto fragment = run.fragment();
            const auto piece = fragment.text();
            const auto family = fragment.charFormat().font().family();
            if (std::ranges::any_of(piece, [](QChar c) { return c.isLetter(); })) {
                EXPECT_NE(family.toStdString(), monospacedFamily().toStdString()) << piece.toStdString();
            }
            if (std::ranges::any_of(piece, [](QChar c) { return c.isDigit(); })) {
                ++figureRuns;
                EXPECT_EQ(family.toStdString(), monospacedFamily().toStdString()) << piece.toStdString();
            }
        }
    EXPECT_GT(figureRuns, 0);
    // The trend's symbol in the secondary colour of its text.
    const auto* trendSymbol = week->findChild<QLabel*>("trendSymbol");
    ASSERT_NE(trendSymbol, nullptr);
    // The placeholder colour may differ from the text's in its opacity alone, so the alpha is compared too.
    EXPECT_EQ(TestSupport::symbolInk(trendSymbol->pixmap()).name(QColor::HexArgb).toStdString(),
              trendSymbol->palette().color(QPalette::PlaceholderText).name(QColor::HexArgb).toStdString());
    // Topics and alert themes each under a semibold subheadline, the chips 6 and the theme rows 4 apart,
    // the two groups 12 from what stands above them; a theme row is read out as one.
    const auto gap = [&](const QWidget* upper, const QWidget* lower) {
        // Both tops are mapped into the week's coordinates because the two widgets may have
        // different parents. An upper widget at 100 with a height of 20 and a lower one at 126
        // give a gap of 6.
        return lower->mapTo(week, QPoint()).y() - (upper->mapTo(week, QPoint()).y() + upper->height());
    };
    const auto* topicsHeading = week->findChild<QLabel*>("topicsHeading");
    const auto* themesHeading = week->findChild<QLabel*>("alertThemesHeading");
    const auto themeRows = week->findChildren<QWidget*>("alertThemeRow");
    ASSERT_NE(topicsHeading, nullptr);
    ASSERT_NE(themesHeading, nullptr);
    // One row for each theme of the record. The loop below uses one index for both lists and
    // depends on this.
    ASSERT_EQ(themeRows.size(), static_cast<qsizetype>(shownWeek->alertThemes.size()));
    EXPECT_EQ(topicsHeading->text(), text("GROUPS_DASHBOARD.TOPICS", {}));
    EXPECT_EQ(themesHeading->text(), text("GROUPS_DASHBOARD.ALERT_SECTION", {}));
    for (const auto* heading : {topicsHeading, themesHeading}) {
        // The subheadline is smaller than the body, at 11 to 13; its weight and not its size sets
        // it apart.
        EXPECT_NEAR(heading->font().pointSizeF(), body * 11.0 / 13.0, body * 0.01) << "subheadline: " << heading->text().toStdString();
        EXPECT_EQ(heading->font().weight(), QFont::DemiBold) << heading->text().toStdString();
    }
    // The distances are measured to the widget that holds the chips, since the chips may wrap onto
    // several lines inside it.
    const auto* chipFlow = chips.front()->parentWidget();
    EXPECT_EQ(gap(topicsHeading, chipFlow), 6);
    EXPECT_EQ(gap(chipFlow, themesHeading), 12);
    EXPECT_EQ(gap(themesHeading, themeRows.front()), 4);
    for (qsizetype i = 0; i < themeRows.size(); ++i) {
        const auto& shownTheme = shownWeek->alertThemes[static_cast<std::size_t>(i)];
        if (i > 0) {
            EXPECT_EQ(gap(themeRows[i - 1], themeRows[i]), 4) << shownTheme.name;
        }
        // The spoken name is the theme's name, a space and the same sentence that is shown. A
        // record without a change is read as a change of 0.
        EXPECT_EQ(themeRows[i]->accessibleName().toStdString(),
                  shownTheme.name + ' '
                      + text("GROUPS_DASHBOARD.ALERT_CHANGE", {{"count", std::to_string(shownTheme.count)},
                                                                {"change", std::to_string(shownTheme.change.value_or(0))}})
                            .toStdString());
    }
    // A figure and a theme row are each one element: named by their texts, their labels not read again.
    std::vector<QWidget*> combined{themeRows.begin(), themeRows.end()};
    // The element that is read out is the widget around the number and its caption, which is the
    // parent of the value label.
    for (auto* value : values) combined.push_back(value->parentWidget());
    for (auto* element : combined) {
        auto* accessible = QAccessible::queryAccessibleInterface(element);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), element->accessibleName());
        EXPECT_EQ(accessible->role(), QAccessible::StaticText) << element->accessibleName().toStdString();
        // The child labels still exist in the accessibility tree. Being marked invisible is what
        // keeps a screen reader from reading each text a second time after the element's own name.
        for (int child = 0; child < accessible->childCount(); ++child)
            EXPECT_TRUE(accessible->child(child)->state().invisible)
                << element->accessibleName().toStdString() << ": " << accessible->child(child)->text(QAccessible::Name).toStdString();
    }
    grab(*window, "oversight-weekly-reports.png");
}

// The bulk menu offers no status without a selection; with one, a status asks first, Cancel changes
// nothing and Apply changes every selected alert.
// Every error the model reports reaches the alert: a newer one replaces the open alert's text, and
// closing it clears the error.
TEST_F(TeacherOversightWindow, AnErrorArrivingWhileTheAlertIsOpenReplacesItsText)
{
    // Errors are set on the model directly, so both arrive at chosen moments without a backend
    // call that has to fail.
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    auto* model = screen->model();
    model->setError("Eerste fout");
    TestSupport::settle();
    // Searched by object name and as a list, so that a second box stacked on the first would show
    // up in the count.
    auto alerts = screen->findChildren<QMessageBox*>("alertsError");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->text(), QStringLiteral("Eerste fout"));
    // The first box is still open at this point. The test could only get here because showing the
    // box doesn't hold up the caller.
    model->setError("Tweede fout");
    TestSupport::settle();
    alerts = screen->findChildren<QMessageBox*>("alertsError");
    ASSERT_EQ(alerts.size(), 1) << "one alert at a time";
    EXPECT_EQ(alerts.front()->text(), QStringLiteral("Tweede fout"));
    // Closes the box as a dismissal would. Afterwards the model holds no error, and the box no
    // longer belongs to the screen, so a later error starts with a fresh one.
    alerts.front()->reject();
    TestSupport::settle();
    EXPECT_FALSE(model->error());
    EXPECT_TRUE(screen->findChildren<QMessageBox*>("alertsError").empty());
}

TEST_F(TeacherOversightWindow, TheBulkMenuIsOffWithoutASelectionAndAsksBeforeItChangesTheSelectedAlerts)
{
    // Takes the bulk change up to its question twice, first answering with Cancel and then with
    // Apply. Success is judged by the statuses in the store, not by those in the table.
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    auto* model = screen->model();
    ASSERT_EQ(model->alerts().size(), 2u) << "the open alerts";
    const InsightText translate = [&](std::string_view key, const TranslationParameters& p) { return l10n->text(key, p); };
    // The status entries of the bulk menu as it is about to show, by status.
    const auto statusEntries = [&] {
        auto* menu = screen->content()->bulkButton()->menu();
        // The signal is sent by hand so that the menu prepares its entries without popping up,
        // which would hold up the test. The entries are fetched again through this function before
        // each use instead of kept from an earlier showing.
        Q_EMIT menu->aboutToShow();
        std::map<std::string, QAction*> entries;
        // The menu's actions are told apart by their text: each is compared with the translated
        // label of every known status. Entries that are no status match nothing and are left out.
        for (auto* action : menu->actions())
            for (const auto status : alertStatuses)
                if (action->text() == QString::fromStdString(aiAlertStatusLabel(status, translate)))
                    entries[std::string(status)] = action;
        return entries;
    };
    auto entries = statusEntries();
    // Equal sizes mean that every status has an entry and that no two statuses share a label,
    // since the map is keyed by status.
    ASSERT_EQ(entries.size(), alertStatuses.size());
    for (const auto& [status, action] : entries) EXPECT_FALSE(action->isEnabled()) << status << " without a selection";
    EXPECT_EQ(screen->content()->bulkButton()->text(), text("ADMIN.AI_ALERTS.BULK_STATUS"));

    // The ids are collected in a set, the form in which the model keeps its selection.
    std::set<std::string> both;
    for (const auto& alert : model->alerts()) both.insert(alert.id);
    model->setSelection(both);
    TestSupport::settle();
    EXPECT_NE(screen->content()->bulkButton()->text(), text("ADMIN.AI_ALERTS.BULK_STATUS"));
    entries = statusEntries();
    ASSERT_TRUE(entries.at("gezien")->isEnabled()) << "open alerts may be marked as seen";
    // Reads the status from the store and gives an empty text when the record or the field is
    // missing or holds no text. A vanished alert then fails a comparison instead of crashing the
    // test.
    const auto statusOf = [&](const std::string& id) {
        const auto stored = backend().local->firestore("demoschool")->document("aiAlerts/" + id).get();
        return stored && stored->exists() && stored->get("status") && stored->get("status")->stringValue() ? *stored->get("status")->stringValue()
                                                                                                          : std::string();
    };
    std::map<std::string, std::string> before;
    for (const auto& id : both) before[id] = statusOf(id);

    entries.at("gezien")->trigger();
    // The question is there as soon as the action has been triggered, and the test goes on while
    // it is open.
    auto* confirm = screen->findChild<QMessageBox*>("bulkConfirm");
    ASSERT_NE(confirm, nullptr);
    grab(*window, "oversight-alerts-bulk-selected.png");
    grab(*confirm, "oversight-alerts-bulk-confirm.png");
    EXPECT_EQ(screen->content()->pendingBulk(), "gezien") << "the chosen status waits for the answer";
    confirm->reject();
    TestSupport::settle();
    EXPECT_FALSE(screen->content()->pendingBulk()) << "Cancel drops the waiting status";
    EXPECT_FALSE(model->bulkSaving());
    // Compared with the statuses noted before the question, so the check doesn't assume what they
    // were.
    for (const auto& id : both) EXPECT_EQ(statusOf(id), before[id]) << "Cancel changes nothing";

    // The whole path is repeated from the menu, which also shows that a cancelled change leaves
    // the menu usable.
    statusEntries().at("gezien")->trigger();
    confirm = screen->findChild<QMessageBox*>("bulkConfirm");
    ASSERT_NE(confirm, nullptr);
    auto* apply = confirm->findChild<QPushButton*>("bulkApply");
    ASSERT_NE(apply, nullptr);
    apply->click();
    // The end of the saving is not enough by itself: the wait goes on until each selected alert
    // carries the new status in the store.
    ASSERT_TRUE(spinUntil([&] { return !model->bulkSaving() && std::ranges::all_of(both, [&](const std::string& id) { return statusOf(id) == "gezien"; }); }));
}

// The privacy note stands apart from the table by a drawn line, and no column can be dragged outside its room.
TEST_F(TeacherOversightWindow, TheAlertsNoteIsDividedFromTheTableWhoseColumnsKeepTheirBounds)
{
    // The divider is looked for as pixels and the column bounds are tried by resizing, so both are
    // checked by their effect and not by the widgets that bring it about.
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    TestSupport::settle();
    auto* content = screen->content();
    auto* note = content->findChild<QLabel*>("privacyNote");
    ASSERT_NE(note, nullptr);
    // Both edges are mapped into the content's coordinates because the note and the table need not
    // share a parent.
    const int noteBottom = note->mapTo(content, QPoint(0, note->height())).y();
    const int tableTop = screen->content()->table()->mapTo(content, QPoint()).y();
    ASSERT_GT(tableTop, noteBottom) << "something stands between the note and the table";
    // The band between them holds a line across the width that differs from the background.
    const auto band =
        content->grab(QRect(0, noteBottom, screen->content()->table()->width(), tableTop - noteBottom)).toImage();
    const auto background = content->palette().color(QPalette::Window);
    bool line = false;
    // Goes down the band row by row and stops at the first row that qualifies, so a line one pixel
    // thick is enough.
    for (int y = 0; y < band.height() && !line; ++y) {
        int differing = 0;
        for (int x = 0; x < band.width(); ++x) {
            const auto c = band.pixelColor(x, y);
            // Lightness runs from 0 to 255. A difference of up to 12 is taken as background, which
            // leaves room for slight shading.
            if (std::abs(c.lightness() - background.lightness()) > 12) ++differing;
        }
        // More than three quarters of the row must differ: in a band 1000 pixels wide that is at
        // least 751. A short mark or a stray edge doesn't pass for a divider, while a line with
        // small margins does.
        line = differing > band.width() * 3 / 4;
    }
    EXPECT_TRUE(line) << "a divider under the privacy note";

    auto* header = screen->content()->table()->horizontalHeader();
    // The bounds by column, in the order in which the table shows them. The titles serve the
    // failure messages and are not compared with the header.
    const struct {
        const char* title;
        int minimum;
        int maximum; // 0: none
    } columns[] = {
        {"severity", 70, 110}, {"theme", 120, 0}, {"summary", 180, 0},
        {"scope", 90, 0},      {"status", 80, 0}, {"created", 100, 0},
    };
    for (int column = 0; column < 6; ++column) {
        const auto& bounds = columns[column];
        SCOPED_TRACE(bounds.title);
        // Checked before any resizing, because the widths the table chooses for itself must
        // respect the bounds too.
        EXPECT_GE(header->sectionSize(column), bounds.minimum) << "as fitted";
        if (bounds.maximum > 0) {
            EXPECT_LE(header->sectionSize(column), bounds.maximum) << "as fitted";
        }
        // 10 lies below every minimum in the table above, so each column must stop at its own.
        header->resizeSection(column, 10);
        EXPECT_EQ(header->sectionSize(column), bounds.minimum);
        // 900 lies above the one maximum there is, so the severity column stops at 110 while the
        // others take the full width.
        header->resizeSection(column, 900);
        EXPECT_EQ(header->sectionSize(column), bounds.maximum > 0 ? bounds.maximum : 900);
        // The smallest room is 70 to 110, so five above the minimum is allowed for every column.
        // This shows that the bounds limit a width and don't force it to one of two values.
        header->resizeSection(column, bounds.minimum + 5);
        EXPECT_EQ(header->sectionSize(column), bounds.minimum + 5) << "a width within the bounds stays";
    }
}

// One window goes through the shortcut, a change of filter, three changes of language and an
// offline spell. The selection and the typed note are set before the language changes, so that
// their survival can be seen at the end.
TEST_F(TeacherOversightWindow, SelectAllWorksByItsShortcutAndTheAlertsFollowALanguageChange)
{
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    auto* model = screen->model();
    ASSERT_EQ(model->alerts().size(), 2u);
    // A shortcut acts in the active window, so the window is activated and the event processed
    // before any key is sent.
    window->activateWindow();
    QApplication::processEvents();

    // Shift+Ctrl+A selects the list before the bulk menu was ever opened, and only while it has rows.
    ASSERT_TRUE(screen->content()->selectAllAction()->isEnabled());
    // The key goes to the table, while the selection is read from the model: the shortcut has to
    // pass through both.
    QTest::keyClick(screen->content()->table(), Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
    TestSupport::settle();
    EXPECT_EQ(model->selection().size(), 2u) << "selected by the shortcut";
    model->setSelection({});
    // No alert is seen and urgent at once.
    model->setSeverity("urgent");
    model->setStatus("gezien");
    // With severity and status both changed, the filters exclude every alert. The wait asks for a
    // loaded, empty list, so it can't end on the old rows.
    ASSERT_TRUE(spinUntil([&] { return !model->loading() && model->loaded() && model->alerts().empty(); }));
    TestSupport::settle();
    EXPECT_FALSE(screen->content()->selectAllAction()->isEnabled()) << "an empty list";
    QTest::keyClick(screen->content()->table(), Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
    // With no rows the shortcut must leave the selection empty, which the line before has just
    // tried.
    EXPECT_TRUE(model->selection().empty());
    model->setSeverity("alle");
    model->setStatus("open");
    ASSERT_TRUE(spinUntil([&] { return !model->loading() && model->alerts().size() == 2u; }));
    TestSupport::settle();
    EXPECT_TRUE(screen->content()->selectAllAction()->isEnabled()) << "rows again";

    // A language chosen while the place is open words every text anew; rows, selection and note stay.
    const std::string first = screen->content()->alertAt(0)->id;
    // Replaces any selection by the whole first row, as a click on it would. This opens the detail
    // pane, whose note editor is used next.
    screen->content()->table()->selectionModel()->select(screen->content()->table()->model()->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    ASSERT_TRUE(spinUntil([&] { return !model->detailLoading() && model->detail(); }));
    TestSupport::settle();
    screen->content()->detailPane()->noteEditor()->setPlainText(QStringLiteral("Besproken met de mentor"));
    // Kept from before the switch, since text() answers in the language of the moment.
    const QString dutchTitle = text("ADMIN.AI_ALERTS.TITLE");
    language->choose("de");
    QApplication::processEvents();
    // If both languages had the same title, the check that follows would pass even for labels that
    // had not changed. This rules that out.
    ASSERT_NE(text("ADMIN.AI_ALERTS.TITLE"), dutchTitle) << "German differs from Dutch";
    const InsightText translate = [&](std::string_view key, const TranslationParameters& p) { return l10n->text(key, p); };
    const auto labels = screen->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(labels, [&](QLabel* label) { return label->text() == text("ADMIN.AI_ALERTS.TITLE"); }));
    EXPECT_EQ(screen->findChild<QLabel*>("privacyNote")->text(), text("ADMIN.AI_ALERTS.PRIVACY_NOTE"));
    EXPECT_EQ(screen->content()->statusFilter()->itemText(0),
              text("ADMIN.AI_ALERTS.FILTER_STATUS") + ": " + text("ADMIN.AI_ALERTS.ALL"));
    // Each filter entry is the filter's name, a colon and the value's label. Entry 0 stands for
    // all, and entry 2 is the status "gezien".
    EXPECT_EQ(screen->content()->statusFilter()->itemText(2),
              text("ADMIN.AI_ALERTS.FILTER_STATUS") + ": " +
                  QString::fromStdString(aiAlertStatusLabel("gezien", translate)));
    EXPECT_EQ(screen->content()->severityFilter()->itemText(4),
              text("ADMIN.AI_ALERTS.FILTER_SEVERITY") + ": " +
                  QString::fromStdString(aiAlertSeverityLabel("urgent", translate)));
    EXPECT_EQ(screen->content()->statusFilter()->toolTip(), text("ADMIN.AI_ALERTS.FILTER_STATUS"));
    const char* headers[] = {"ADMIN.AI_ALERTS.SEVERITY", "ADMIN.AI_ALERTS.THEME", "ADMIN.AI_ALERTS.SUMMARY",
                             "ADMIN.AI_ALERTS.SCOPE", "ADMIN.AI_ALERTS.FILTER_STATUS", "ADMIN.AI_ALERTS.CREATED"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(screen->content()->table()->model()->headerData(column, Qt::Horizontal).toString(),
                  text(headers[column]))
            << column;
    EXPECT_EQ(screen->content()->table()->accessibleName(), text("ADMIN.AI_ALERTS.OVERVIEW"));
    EXPECT_EQ(screen->findChild<QPushButton*>("alertsRetry")->text(), text("GROUPS_DASHBOARD.RETRY"));
    EXPECT_EQ(screen->content()->selectAllAction()->text(), text("ADMIN.AI_ALERTS.SELECT_ALL"));
    // The literal text checks the inserted number together with the translation: one alert is
    // still selected after the switch.
    EXPECT_EQ(screen->content()->bulkButton()->text(), QStringLiteral("1 ausgewählt"));
    // The count picks its form: one alert reads in the singular where the language has one.
    language->choose("es");
    // Spanish shows the singular, where the ending agrees with one alert; a text with the plural
    // form would fail here.
    QApplication::processEvents();
    EXPECT_EQ(screen->content()->bulkButton()->text(), QStringLiteral("1 seleccionada"));
    language->choose("de");
    QApplication::processEvents();
    EXPECT_EQ(screen->content()->refreshButton()->toolTip(), text("COMMON.REFRESH"));
    EXPECT_EQ(screen->content()->backButton()->text(), text("SHARED.NAVIGATION.GROEPEN"));
    // Cells get their words when the table asks for them, so both rows are compared with labels
    // made in the new language. Column 4 is the status and column 0 the severity.
    for (int row = 0; row < 2; ++row) {
        const auto alert = screen->content()->alertAt(row);
        ASSERT_TRUE(alert);
        EXPECT_EQ(screen->content()->table()->model()->index(row, 4).data().toString(),
                  QString::fromStdString(aiAlertStatusLabel(alert->status(), translate)));
        EXPECT_EQ(screen->content()->table()->model()->index(row, 0).data().toString(),
                  QString::fromStdString(aiAlertSeverityLabel(insightText(alert->data, "severity"), translate)));
    }
    EXPECT_EQ(screen->content()->table()->model()->rowCount(), 2);
    // The id noted before the language changes must still be the one selected, not merely some
    // alert.
    EXPECT_EQ(model->selection(), (std::set<std::string>{first})) << "the selection stays";
    EXPECT_TRUE(screen->content()->detailPane()->isVisible());
    // The pane's buttons and headings are worded anew too.
    auto* pane = screen->content()->detailPane();
    for (const auto& [name, key] : {std::pair{"openChat", "ADMIN.AI_ALERTS.OPEN_CHAT"}, {"markSeen", "ADMIN.AI_ALERTS.MARK_SEEN"},
                                    {"assign", "ADMIN.AI_ALERTS.ASSIGN"}, {"resolve", "ADMIN.AI_ALERTS.RESOLVE"},
                                    {"falsePositive", "ADMIN.AI_ALERTS.FALSE_POSITIVE"}, {"addNote", "ADMIN.AI_ALERTS.ADD_NOTE"}})
        EXPECT_EQ(pane->button(name)->text(), text(key)) << name;
    // The button for reopening bears the label of the status it leads to, "in_behandeling", and so
    // has no translation key of its own.
    EXPECT_EQ(pane->button("reopen")->text(), QString::fromStdString(aiAlertStatusLabel("in_behandeling", translate)));
    const auto paneLabels = pane->findChildren<QLabel*>();
    for (const auto* key : {"ADMIN.AI_ALERTS.NOTE", "ADMIN.AI_ALERTS.AUDIT"})
        EXPECT_TRUE(std::ranges::any_of(paneLabels, [&](QLabel* label) { return label->text() == text(key); })) << key;
    EXPECT_EQ(pane->noteEditor()->accessibleName(), text("ADMIN.AI_ALERTS.NOTE"));
    EXPECT_EQ(screen->content()->detailPane()->noteEditor()->toPlainText(), QStringLiteral("Besproken met de mentor"))
        << "the typed note stays";

    // The way back belongs to the list's toolbar: not over the offline view.
    EXPECT_TRUE(screen->content()->backButton()->isVisible());
    // Going offline replaces the list by a placeholder. The way back and the shortcut have to go
    // with it, because both act on the list.
    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    EXPECT_FALSE(screen->content()->backButton()->isVisible()) << "offline";
    EXPECT_FALSE(screen->content()->selectAllAction()->isEnabled()) << "offline";
    EXPECT_EQ(screen->placeholder()->title()->text(), text("ADMIN.AI_ALERTS.TITLE"));
    shown.workspace().setOfflineMode(false);
    QApplication::processEvents();
    EXPECT_TRUE(screen->content()->backButton()->isVisible());
}

// Covers three reasons for not asking the backend and what follows each: offline on first sight,
// offline again after a reading, and a signed-in pupil. In the first and the last the model exists
// but has neither loaded nor begun to.
TEST_F(TeacherOversightWindow, OfflineOrWithoutAccessTheInsightsAskForNothingAndLoadOnceBackOnline)
{
    auto& shown = openWindow({.size = {1300, 820}});
    const auto placeholderOf = [](QWidget* screen, const char* name) { return screen->findChild<UnavailableView*>(name); };
    // Set before the destination, so the alerts screen is opened while offline and not switched to
    // it afterwards.
    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* alerts = shown.aiAlertsScreen();
    ASSERT_NE(alerts, nullptr);
    // Waits a moment on purpose: a request sent with a short delay would have started by the time
    // the model is checked.
    TestSupport::settle(100ms);
    ASSERT_NE(alerts->model(), nullptr);
    EXPECT_FALSE(alerts->model()->loading() || alerts->model()->loaded()) << "nothing is asked for offline";
    ASSERT_TRUE(placeholderOf(alerts, "alertsPlaceholder")->isVisible());
    // An opacity above zero shows that the symbol was really drawn and the label doesn't hold an
    // empty pixmap.
    EXPECT_GT(TestSupport::symbolInk(placeholderOf(alerts, "alertsPlaceholder")->symbol()->pixmap()).alpha(), 0) << "icloud.slash";
    EXPECT_TRUE(placeholderOf(alerts, "alertsPlaceholder")->description()->text() == text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    EXPECT_FALSE(alerts->content()->statusFilter()->isVisible());
    grab(*window, "oversight-alerts-offline.png");
    shown.workspace().setOfflineMode(false);
    ASSERT_TRUE(spinUntil([&] { return alerts->model()->loaded() && !alerts->model()->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(alerts->content()->table()->isVisible());
    EXPECT_EQ(alerts->content()->table()->model()->rowCount(), 2);
    // Offline again and back: the list comes back on screen and is read again.
    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    EXPECT_TRUE(placeholderOf(alerts, "alertsPlaceholder")->isVisible());
    shown.workspace().setOfflineMode(false);
    // Checked without processing events first: the new reading has to begin within the switch
    // itself, not at some later event.
    EXPECT_TRUE(alerts->model()->loading()) << "back online the alerts are read again";
    ASSERT_TRUE(spinUntil([&] { return !alerts->model()->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(alerts->content()->table()->model()->rowCount(), 2);

    shown.workspace().setOfflineMode(true);
    // The reports are opened for the first time while offline, so they go through the same start
    // as the alerts did.
    shown.workspace().setDestination({Destination::Kind::weeklyReports, {}});
    QApplication::processEvents();
    auto* reports = shown.weeklyReportsScreen();
    ASSERT_NE(reports, nullptr);
    TestSupport::settle(100ms);
    ASSERT_NE(reports->model(), nullptr);
    EXPECT_FALSE(reports->model()->loading() || reports->model()->loaded());
    ASSERT_TRUE(placeholderOf(reports, "reportsPlaceholder")->isVisible());
    EXPECT_TRUE(placeholderOf(reports, "reportsPlaceholder")->description()->text() == text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
    shown.workspace().setOfflineMode(false);
    ASSERT_TRUE(spinUntil([&] { return reports->model()->loaded() && !reports->model()->loading(); }));
    TestSupport::settle();
    ASSERT_EQ(reports->sectionList()->count(), 1) << "not the empty list of a load never made";
    EXPECT_EQ(reports->expanded().size(), 1u);
    // Closed by hand, then offline and back: the reports are read again and the first week opens
    // again, as on a first visit.
    auto* week = reports->reportsPane()->findChild<QToolButton*>("report-klas-1a-2026-w11");
    ASSERT_NE(week, nullptr);
    // The week's header button toggles its body. The first week opened by itself, so one click
    // closes it.
    week->click();
    TestSupport::settle();
    ASSERT_TRUE(reports->expanded().empty());
    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    EXPECT_TRUE(placeholderOf(reports, "reportsPlaceholder")->isVisible());
    shown.workspace().setOfflineMode(false);
    // The old reports are still held, yet a new reading starts: coming back online doesn't count
    // as a mere redraw.
    EXPECT_TRUE(reports->model()->loading()) << "back online the reports are read again";
    ASSERT_TRUE(spinUntil([&] { return !reports->model()->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(reports->expanded().size(), 1u);
    EXPECT_NE(reports->reportsPane()->findChild<QWidget*>("reportDetail-klas-1a-2026-w11"), nullptr);
    grab(*window, "oversight-weekly-reports-back-online.png");

    // A pupil sees the privacy note and nothing is asked for.
    ASSERT_TRUE(signIn(TestSupport::demoPupil));
    // The window is opened again after the sign-in, so its screens belong to the pupil. From here
    // on the test uses this window.
    auto& pupils = openWindow({.size = {1300, 820}});
    for (const auto kind : {Destination::Kind::aiAlerts, Destination::Kind::weeklyReports}) {
        pupils.workspace().setDestination({kind, {}});
        QApplication::processEvents();
        TestSupport::settle(100ms);
        // The two screens are of different classes, so both branches are cast to their common base
        // to give the expression one type.
        QWidget* screen = kind == Destination::Kind::aiAlerts ? static_cast<QWidget*>(pupils.aiAlertsScreen())
                                                              : static_cast<QWidget*>(pupils.weeklyReportsScreen());
        ASSERT_NE(screen, nullptr);
        auto* placeholder = placeholderOf(screen, kind == Destination::Kind::aiAlerts ? "alertsPlaceholder" : "reportsPlaceholder");
        EXPECT_TRUE(placeholder->isVisible());
        // The pupil is online, so the placeholder must give the privacy note and not the offline
        // text: the two reasons are kept apart.
        EXPECT_TRUE(placeholder->description()->text() == text("ADMIN.AI_ALERTS.PRIVACY_NOTE"));
        if (kind == Destination::Kind::aiAlerts) {
            EXPECT_FALSE(pupils.aiAlertsScreen()->model()->loading() || pupils.aiAlertsScreen()->model()->loaded());
        } else {
            EXPECT_FALSE(pupils.weeklyReportsScreen()->model()->loading() || pupils.weeklyReportsScreen()->model()->loaded());
            grab(*window, "oversight-reports-pupil.png");
        }
    }
}

// The weekly reports follow a language change while they are shown, and their way back belongs to the
// reports' toolbar: the offline view has none.
TEST_F(TeacherOversightWindow, TheWeeklyReportsFollowALanguageChangeAndOfflineHaveNoWayBack)
{
    // The reports are shown first and the language is changed afterwards, so the texts must be
    // replaced in widgets that already exist.
    auto& shown = openWindow({.size = {1300, 820}});
    auto* reports = showWeeklyReports(shown);
    ASSERT_NE(reports, nullptr);
    // Whether the button shows here is noted and not demanded. What counts is that it is hidden
    // offline and that the end of the test finds the same state again.
    const bool wayBack = reports->backButton()->isVisible();
    const QString dutch = text("GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE");
    language->choose("de");
    QApplication::processEvents();
    ASSERT_NE(text("GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE"), dutch) << "German differs from Dutch";
    const auto labels = reports->findChildren<QLabel*>();
    for (const auto* key : {"GROUPS_DASHBOARD.REPORT_OVERVIEW_TITLE", "GROUPS_DASHBOARD.REPORT_OVERVIEW_SUBTITLE"})
        EXPECT_TRUE(std::ranges::any_of(labels, [&](QLabel* label) { return label->text() == text(key); })) << key;
    EXPECT_EQ(reports->sectionList()->count(), 1);
    // The number comes from the model, so the spoken text must agree with the reports that were
    // read and not with a figure fixed in the test.
    const auto count = std::to_string(reports->model()->sections().front().reports.size());
    EXPECT_EQ(reports->sectionList()->item(0)->data(Qt::AccessibleTextRole).toString(),
              "Klas 1A, " + text("GROUPS_DASHBOARD.REPORT_COUNT_MULTIPLE", {{"count", count}}));
    EXPECT_EQ(reports->expanded().size(), 1u) << "the open week stays open";
    // The toolbar's buttons are worded anew too.
    EXPECT_EQ(reports->refreshButton()->text(), text("COMMON.REFRESH"));
    EXPECT_EQ(reports->refreshButton()->toolTip(), text("COMMON.REFRESH"));
    EXPECT_EQ(reports->backButton()->text(), text("SHARED.NAVIGATION.GROEPEN"));
    EXPECT_EQ(reports->backButton()->toolTip(), text("SHARED.NAVIGATION.GROEPEN"));
    grab(*window, "oversight-weekly-reports-de.png");

    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    EXPECT_FALSE(reports->backButton()->isVisible()) << "no way back over the offline view";
    shown.workspace().setOfflineMode(false);
    // Going back online starts another reading; the toolbar is compared after it has finished.
    ASSERT_TRUE(spinUntil([&] { return reports->model()->loaded() && !reports->model()->loading(); }));
    TestSupport::settle();
    EXPECT_EQ(reports->backButton()->isVisible(), wayBack);
}

// The language is chosen before the window is opened, so the whole window is laid out from right
// to left from the start. Positions are compared in window coordinates, where a smaller x is
// further left whatever the reading direction.
TEST_F(TeacherOversightWindow, InArabicTheAlertsDetailLeadsOnTheLeftOfTheTable)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = openWindow({.size = {1300, 820}});
    shown.workspace().setDestination({Destination::Kind::aiAlerts, {}});
    QApplication::processEvents();
    auto* screen = shown.aiAlertsScreen();
    ASSERT_TRUE(spinUntil([&] { return screen->model() && screen->model()->loaded() && !screen->model()->loading(); }));
    ASSERT_EQ(screen->content()->table()->model()->rowCount(), 2);
    screen->content()->table()->selectionModel()->select(screen->content()->table()->model()->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    EXPECT_EQ(screen->model()->selection().size(), 1u);
    // When the wait fails, the model's own error is printed, which tells a refused request from
    // one that was never answered.
    ASSERT_TRUE(spinUntil([&] { return !screen->model()->detailLoading() && screen->model()->detail(); }))
        << screen->model()->error().value_or("no error");
    // The picture is kept as well as saved, because the title's ink is looked for in it further
    // down.
    const auto image = grab(*window, "oversight-alerts-ar.png");
    const auto paneX = screen->content()->detailPane()->mapTo(window.get(), QPoint()).x();
    const auto tableX = screen->content()->table()->mapTo(window.get(), QPoint()).x();
    EXPECT_LT(paneX, tableX) << "the pane follows the table, on its left";
    const auto title = screen->content()->detailPane()->title();
    // The position alone would also be right for a title that is drawn as nothing, so its
    // rectangle must contain ink.
    EXPECT_GT(TestSupport::inkPixels(image, QRect(title->mapTo(window.get(), QPoint()), title->size())), 0);

    // The weekly reports mirror as well: the section list stands on the right of the weeks.
    auto* reports = showWeeklyReports(shown);
    ASSERT_NE(reports, nullptr);
    const auto weeks = grab(*window, "oversight-weekly-reports-ar.png");
    // In a mirrored layout the first widget stands on the right, so the list has the larger x.
    EXPECT_GT(reports->sectionList()->mapTo(window.get(), QPoint()).x(), reports->reportsPane()->mapTo(window.get(), QPoint()).x());
    // A week's period (written left to right) and each figure stand at the right, the leading edge, as the
    // arrow and the captions beside them do: all their ink lies in the rightmost strip as wide as the text.
    const auto* period = reports->reportsPane()->findChild<QLabel*>("reportPeriod");
    ASSERT_NE(period, nullptr);
    auto atTheRight = reports->reportsPane()->findChildren<QLabel*>("metricValue");
    ASSERT_FALSE(atTheRight.isEmpty());
    // The period is put in front of the figures so that one loop checks them all. The list holds
    // pointers to non-const labels, hence the cast; the loop itself only reads.
    atTheRight.prepend(const_cast<QLabel*>(period));
    for (const auto* label : atTheRight) {
        const QRect area(label->mapTo(window.get(), QPoint()), label->size());
        // The width of the text as its font measures it, with two pixels to spare for strokes that
        // reach past the advance.
        const int strip = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
        // The check needs a label wider than its text. In a label just as wide as its text, left
        // and right alignment would look the same.
        ASSERT_LT(strip, area.width()) << label->text().toStdString();
        // What is left of the label without its rightmost strip. A label 200 wide with a text of
        // 58 has a strip of 60, and the left 140 must be empty.
        const auto rest = area.adjusted(0, 0, -strip, 0);
        EXPECT_GT(TestSupport::inkPixels(weeks, area), 0) << label->text().toStdString();
        EXPECT_EQ(TestSupport::inkPixels(weeks, rest), 0) << label->text().toStdString();
    }
}

// Names from the backend are shown as written, never taken for markup, and a topic's chip stands on a
// capsule whose ends are half circles however tall its text makes it.
TEST_F(TeacherOversightWindow, TheWeeksNamesAreShownAsWrittenAndTheChipsAreCapsules)
{
    // The records are changed before the window is opened, so the names arrive with the first
    // reading and no reload is needed.
    auto firestore = backend().local->firestore("demoschool");
    // Both weeks of the section get the name, so the heading doesn't depend on which of them it is
    // taken from.
    for (const auto* week : {"weeklyAiReports/klas-1a-2026-w10", "weeklyAiReports/klas-1a-2026-w11"})
        ASSERT_TRUE(firestore->document(week).update({{"groepName", AnyValue("<i>Klas</i> 1A")}, {"scopeName", AnyValue("<i>Klas</i> 1A")}}));
    ASSERT_TRUE(firestore->document("weeklyAiReports/klas-1a-2026-w11")
                    .update({{"topics", AnyValue::array({AnyValue::map({{"name", AnyValue("<b>x</b>")}, {"count", AnyValue(1)}})})},
                             {"alertThemes", AnyValue::array({AnyValue::map({{"name", AnyValue("a <p> b")}, {"count", AnyValue(2)}})})}}));
    auto& shown = openWindow({.size = {1300, 820}});
    auto* reports = showWeeklyReports(shown);
    ASSERT_NE(reports, nullptr);
    auto* week = reports->reportsPane()->findChild<QWidget*>("reportDetail-klas-1a-2026-w11");
    ASSERT_NE(week, nullptr);
    const auto paneLabels = reports->reportsPane()->findChildren<QLabel*>();
    // Finds a label by its exact text and gives null when there is none. The table below checks
    // this before it uses the label.
    const auto labelWith = [&](const QString& shownText) -> QLabel* {
        const auto found = std::ranges::find(paneLabels, shownText, &QLabel::text);
        return found == paneLabels.end() ? nullptr : *found;
    };
    const auto* themeRow = week->findChild<QWidget*>("alertThemeRow");
    ASSERT_NE(themeRow, nullptr);
    const struct {
        const char* what;
        QLabel* label;
        QString name;
    } cases[] = {
        {"the section's heading", labelWith("<i>Klas</i> 1A"), "<i>Klas</i> 1A"},
        {"a topic's chip", week->findChild<QLabel*>("topicChip"), "<b>x</b> (1)"},
        {"an alert theme's name", themeRow->findChild<QLabel*>(), "a <p> b"},
    };
    for (const auto& shownName : cases) {
        ASSERT_NE(shownName.label, nullptr) << shownName.what;
        // text() returns the source even when the label would draw it as markup, so this
        // comparison can't tell the two apart. The width compared after it does.
        EXPECT_EQ(shownName.label->text(), shownName.name) << shownName.what;
        // Drawn as markup, the tags would vanish and the label be narrower than the name's own advance.
        EXPECT_GE(shownName.label->sizeHint().width(), QFontMetrics(shownName.label->font()).horizontalAdvance(shownName.name))
            << shownName.what;
    }

    auto* chip = week->findChild<QLabel*>("topicChip");
    // Three times the size makes the chip clearly taller, which separates ends that follow the
    // height from ends with a fixed radius.
    QFont large = chip->font();
    large.setPointSizeF(large.pointSizeF() * 3);
    chip->setFont(large);
    // The layout still holds the chip at its earlier size. Resizing it to its own hint gives it
    // the room that the larger text asks for.
    chip->resize(chip->sizeHint());
    const auto image = chip->grab().toImage();
    const int height = image.height();
    ASSERT_GE(height, 40) << "tall enough that a fixed corner radius would leave straight ends";
    // The corner lies outside any rounded shape, so its colour is the reference for what is not
    // capsule.
    const auto outside = image.pixel(0, 0);
    EXPECT_NE(image.pixel(1, height / 2), outside) << "the capsule's end at its middle";
    // At a height of 40 the half circle has a radius of 20. A fifth of the way down, at 8, its
    // edge lies 4 pixels in, since the root of 400 - 144 is 16, so the pixel at 1 is bare. A fixed
    // radius of 8 would already be straight there and fill that pixel.
    EXPECT_EQ(image.pixel(1, height / 5), outside) << "a half circle leaves the end's upper part bare";
    EXPECT_EQ(image.pixel(1, height - 1 - height / 5), outside) << "and its lower part";
}

// Back online while a reload the refresh button started still runs, the new content still chooses the
// first section and opens its first week once the reports are read; a section chosen meanwhile keeps
// its choice and the first week still opens.
TEST_F(TeacherOversightWindow, BackOnlineDuringARefreshTheFirstSectionIsChosenAgain)
{
    // Makes two readings overlap: one started by the refresh button and one by coming back online.
    // The choice of the section and the opening of its week must come out right whichever reply
    // arrives first.
    auto& shown = openWindow({.size = {1300, 820}});
    auto* reports = showWeeklyReports(shown);
    ASSERT_NE(reports, nullptr);
    ASSERT_EQ(reports->sectionList()->currentRow(), 0);
    reports->refreshButton()->click();
    // Ensures that the refresh is still under way when the offline switch comes; otherwise the
    // overlap being tested wouldn't happen.
    ASSERT_TRUE(reports->model()->loading());
    shown.workspace().setOfflineMode(true);
    shown.workspace().setOfflineMode(false);
    // The refresh's reply may come alone and end the loading before the back-online reading answers.
    ASSERT_TRUE(spinUntil([&] { return !reports->model()->loading() && reports->sectionList()->currentRow() == 0; }));
    TestSupport::settle();
    EXPECT_EQ(reports->sectionList()->currentRow(), 0);
    // Exactly this one week is open: the first section's newest, as on a first visit.
    EXPECT_EQ(reports->expanded(), (std::set<std::string>{"klas-1a-2026-w11"}));
    EXPECT_NE(reports->reportsPane()->findChild<QWidget*>("reportDetail-klas-1a-2026-w11"), nullptr);
    // The hint for a missing choice must be gone, since a section is chosen and its weeks are on
    // screen.
    EXPECT_EQ(reports->reportsPane()->findChild<QWidget*>("reportsNoSelection"), nullptr);

    // Back online once more, the section chosen and its week closed while the reports are read: the
    // first week still opens when they arrive.
    shown.workspace().setOfflineMode(true);
    shown.workspace().setOfflineMode(false);
    ASSERT_TRUE(reports->model()->loading());
    // Chooses a section by hand while the reading still runs, which is the case the automatic
    // choice has to respect.
    reports->sectionList()->setCurrentRow(0);
    // The week's button is still there during the reading, because the earlier reports stay on
    // screen until the new ones arrive.
    auto* week = reports->reportsPane()->findChild<QToolButton*>("report-klas-1a-2026-w11");
    ASSERT_NE(week, nullptr);
    week->click();
    ASSERT_TRUE(reports->expanded().empty());
    ASSERT_TRUE(spinUntil([&] { return !reports->model()->loading(); }));
    TestSupport::settle();
    // The closed week is open again, so the opening was due to the arrival of the reports and was
    // not cancelled by the choice made before it.
    EXPECT_EQ(reports->expanded(), (std::set<std::string>{"klas-1a-2026-w11"}));
    EXPECT_NE(reports->reportsPane()->findChild<QWidget*>("reportDetail-klas-1a-2026-w11"), nullptr);
}

// The status buttons of the detail pane by the alert's status, with no save running.
TEST_F(TeacherOversightWindow, TheDetailPanesStatusButtonsFollowTheAlertsStatus)
{
    // One row is an alert's status with the state expected of each button. A null status stands
    // for a record that lacks the field.
    struct Row {
        const char* status;
        bool seen, assign, resolve, falsePositive, reopen;
    };
    // Closed alerts, "afgehandeld" and "vals_positief", can still be assigned and are the ones
    // that offer reopening. A status must match exactly: "Open" with a capital is as unknown as a
    // missing one, and both switch every button off.
    const Row rows[] = {
        {"open", true, true, true, true, false},           {"gezien", false, true, true, true, false},
        {"in_behandeling", true, true, true, true, false}, {"afgehandeld", false, true, false, false, true},
        {"vals_positief", false, true, false, false, true}, {"Open", false, false, false, false, false},
        {nullptr, false, false, false, false, false},
    };
    // Each alert uses its status as its id, so that the loop below can open it by the same word.
    // The one without a status is called "missing".
    AnyValue::Array alerts;
    for (const auto& row : rows)
        alerts.emplace_back(row.status ? AnyValue::map({{"id", AnyValue(row.status)}, {"status", AnyValue(row.status)}})
                                       : AnyValue::map({{"id", AnyValue("missing")}}));
    AnsweredCalls calls;
    calls.replies["listAiAlerts"] = {{"alerts", AnyValue(alerts)}};
    // The model and the pane are built without a window and answered at once, so every status can
    // be tried in turn without a backend that would have to accept it.
    AiAlertsModel model(calls.call(), translated());
    model.load();
    AlertDetailPane pane(model, *l10n, {});
    for (const auto& row : rows) {
        const std::string id = row.status ? row.status : "missing";
        model.openDetail(id);
        // The detail is there as soon as openDetail() returns, with the list's reply as the only
        // answer the model was given.
        ASSERT_TRUE(model.detail()) << id;
        EXPECT_EQ(pane.button("markSeen")->isEnabled(), row.seen) << id;
        EXPECT_EQ(pane.button("assign")->isEnabled(), row.assign) << id;
        EXPECT_EQ(pane.button("resolve")->isEnabled(), row.resolve) << id;
        EXPECT_EQ(pane.button("falsePositive")->isEnabled(), row.falsePositive) << id;
        // The pane itself is never shown here, so isVisible() would be false for every button.
        // isHidden() tells whether the button was hidden explicitly, which is what the pane
        // decides.
        EXPECT_EQ(!pane.button("reopen")->isHidden(), row.reopen) << id << ": reopen shown";
        if (row.reopen) {
            EXPECT_TRUE(pane.button("reopen")->isEnabled()) << id;
        }
    }
}

// Each audit entry is one element for assistive technology; a trail with an entry that is no map is
// unreadable as a whole; the note counter's digits keep one width.
TEST_F(TeacherOversightWindow, TheAuditTrailReadsAsWholeEntriesAndTheCounterHasEvenDigits)
{
    // Both trails come from one list: "a" has two readable entries, of which the second is nearly
    // empty, and "b" mixes a map with a text.
    AnsweredCalls calls;
    calls.replies["listAiAlerts"] = *parsedAnyValue(R"({"alerts": [
        {"id": "a", "status": "open", "auditTrail": [
            {"action": "note", "actorEmail": "docent@demoschool.test", "note": "Mentor gebeld"}, {"actorUid": "u-2"}]},
        {"id": "b", "status": "open", "auditTrail": [{"action": "note"}, "kapot"]}]})").mapValue();
    AiAlertsModel model(calls.call(), translated());
    model.load();
    AlertDetailPane pane(model, *l10n, {});
    model.openDetail("a");
    const auto entries = pane.findChildren<QWidget*>("auditEntry");
    // Asserted, because both entries are accessed by index below.
    ASSERT_EQ(entries.size(), 2);
    const auto first = entries[0]->accessibleName();
    EXPECT_TRUE(first.contains("docent@demoschool.test") && first.contains("Mentor gebeld")) << first.toStdString();
    // The second entry has neither an action nor a note. Its name begins with a dash instead of an
    // empty space, so it is still read out as something.
    EXPECT_TRUE(entries[1]->accessibleName().startsWith(QStringLiteral("\u2014"))) << entries[1]->accessibleName().toStdString();
    for (auto* entry : entries) {
        auto* accessible = QAccessible::queryAccessibleInterface(entry);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Name), entry->accessibleName());
        // The labels within an entry are marked invisible to assistive technology; otherwise the
        // entry would be read once as a whole and again piece by piece.
        for (int child = 0; child < accessible->childCount(); ++child)
            EXPECT_TRUE(accessible->child(child)->state().invisible) << accessible->child(child)->text(QAccessible::Name).toStdString();
    }
    // No event is processed between opening and checking, so the entries of the previous alert
    // must be gone at once as well.
    model.openDetail("b");
    EXPECT_TRUE(pane.findChildren<QWidget*>("auditEntry").isEmpty()) << "a trail holding a text is no list of entries";

    // Digits of one width keep the counter from shifting while a note is typed. The size is
    // measured against the pane's own font.
    EXPECT_EQ(pane.noteCounter()->font().family(), monospacedFamily());
    EXPECT_DOUBLE_EQ(pane.noteCounter()->font().pointSizeF(), captionFont(pane.font()).pointSizeF());
}

// The created row, the audit times and the confidence follow the user's locale (the system's), not the
// interface language's.
TEST_F(TeacherOversightWindow, TheDetailPanesDatesAndConfidenceAreInTheUsersLocale)
{
    // The expected texts are built with this locale, and the pane must reach the same ones by
    // itself.
    const auto system = QLocale::system();
    // A default-constructed QLocale is a copy of the current default, so this keeps the value to
    // be put back at the end.
    const QLocale before;
    // The default is set to a language other than the system's: Arabic, or Japanese where the
    // system is Arabic. Code that formats with the default locale would then give different texts
    // and fail, even on a machine where both are normally the same.
    QLocale::setDefault(system.language() == QLocale::Arabic ? QLocale(QLocale::Japanese, QLocale::Japan)
                                                             : QLocale(QLocale::Arabic, QLocale::Egypt));
    const std::string at = "2026-03-09T12:00:00Z";
    AnsweredCalls calls;
    // The reason is left empty, so that the analysis row holds nothing but the bracketed
    // percentage. The same moment serves as the creation time and as the audit entry's time.
    calls.replies["listAiAlerts"] = *parsedAnyValue(R"({"alerts": [{"id": "a", "status": "open", "createdAt": ")" + at +
                                                    R"(", "analysis": {"reason": "", "confidence": 0.82},
        "auditTrail": [{"action": "note", "actorEmail": "docent@demoschool.test", "at": ")" + at + R"("}]}]})")
                                        .mapValue();
    AiAlertsModel model(calls.call(), translated());
    model.load();
    AlertDetailPane pane(model, *l10n, {});
    model.openDetail("a");
    const auto field = [&](const char* key) {
        auto* shown = pane.findChild<QLabel*>(QString::fromLatin1("alertField-") + QString::fromLatin1(key));
        return shown ? shown->text() : QStringLiteral("(no row)");
    };
    const auto moment = shownMoment(at, system);
    // An empty text would equal an empty row, and the comparison would then prove nothing.
    ASSERT_FALSE(moment.isEmpty());
    EXPECT_EQ(field("ADMIN.AI_ALERTS.CREATED").toStdString(), moment.toStdString());
    // The space in front is the separator after the reason. It stays when the reason is empty.
    EXPECT_EQ(field("ADMIN.AI_ALERTS.ANALYSIS").toStdString(), " (" + localPercent(0.82, system.bcp47Name().toStdString()) + ")");
    const auto entries = pane.findChildren<QWidget*>("auditEntry");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0]->accessibleName().endsWith(QStringLiteral("docent@demoschool.test \u00B7 ") + moment))
        << entries[0]->accessibleName().toStdString();
    // The default locale belongs to the whole process, so it is restored for the tests that run
    // after this one.
    QLocale::setDefault(before);
}

// The table's created cell: the day, abbreviated month, hour and minute as the interface language's locale
// arranges them, with its AM/PM marker where it has one, in digits of equal width; an unreadable stamp
// leaves the cell empty.
TEST_F(TeacherOversightWindow, TheCreatedCellIsTheLocalesDayMonthAndTimeInEvenDigits)
{
    // The window supplies the workspace that the content needs. The content itself is built apart,
    // on a model with two alerts of its own.
    auto& shown = openWindow();
    AnsweredCalls calls;
    // Noon UTC on 9 March 2026: the same day in the machine's time zone.
    calls.replies["listAiAlerts"] = *parsedAnyValue(R"({"alerts": [
        {"id": "a", "status": "open", "createdAt": "2026-03-09T12:00:00.250Z"},
        {"id": "b", "status": "open", "createdAt": "gisteren"}]})")
                                         .mapValue();
    AiAlertsModel model(calls.call(), translated());
    AiAlertsContent content(model, shown.workspace(), *l10n);
    model.load();
    // Looks the alert up by its id and gives the cell in column 5, the created one. The test thus
    // makes no assumption about where an alert with an unreadable date is sorted.
    const auto created = [&](const char* id) {
        for (int row = 0; row < content.table()->model()->rowCount(); ++row)
            if (content.alertAt(row)->id == id) return content.table()->model()->index(row, 5);
        // An invalid index, which the ASSERT below catches for "a".
        return QModelIndex();
    };
    ASSERT_TRUE(created("a").isValid());
    const struct {
        const char* language;
        const char* date; // the day and month as the locale writes them, before the time
        bool marker;      // whether the hour carries an AM/PM marker
    } cases[] = {
        {"en", "Mar 9", true},
        {"nl", "9 mrt", false},
        {"ja", "3\u67089\u65E5", false},
    };
    for (const auto& c : cases) {
        // The alerts are not loaded again between the languages, so the cell must work out its
        // text from the stored moment each time it is asked.
        language->choose(c.language);
        QApplication::processEvents();
        const auto text = created("a").data().toString();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.date))) << c.language << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("2026"))) << c.language << ": no year";
        EXPECT_TRUE(text.contains(QLatin1Char(':'))) << c.language << ": " << text.toStdString();
        // The minutes follow a colon in each of the three languages, while only English is
        // expected to add AM or PM. The hour itself isn't compared, as it depends on the machine's
        // time zone.
        EXPECT_EQ(text.contains(QStringLiteral("AM")) || text.contains(QStringLiteral("PM")), c.marker)
            << c.language << ": " << text.toStdString();
        EXPECT_TRUE(created("b").data().toString().isEmpty()) << c.language;
        // The font is part of the cell's data, so it is read through the same index. Even digits
        // keep the times aligned from row to row.
        EXPECT_EQ(created("a").data(Qt::FontRole).value<QFont>().family().toStdString(),
                  monospacedFamily().toStdString())
            << c.language;
    }
}

// Closing the sheet, or discarding it, ends its fetch: the page under way is dropped and no further page is asked for.
TEST_F(TeacherOversightWindow, AClosedChatSheetAsksForNoFurtherPage)
{
    // The same steps run once for a sheet that is closed but still exists and once for one that is
    // deleted. In both, the reply comes after the sheet has ended.
    for (const bool close : {true, false}) {
        std::size_t pages = 0;
        // Keeps every callback unanswered, so that the test decides when the page arrives: after
        // the sheet has gone.
        std::vector<std::function<void(InsightReply)>> pending;
        const InsightCall call = [&](std::string name, InsightMap, std::function<void(InsightReply)> done) {
            if (name == "manageAccountInspection") ++pages;
            pending.push_back(std::move(done));
        };
        AiAlertsModel model(call, translated());
        // Made with new instead of on the stack because one of the two cases deletes it in the
        // middle of the test.
        auto* sheet = new AlertChatSheet(model, {"a", {{"chatId", AnyValue("chat-1")}, {"uid", AnyValue("u-1")}}}, *l10n);
        sheet->show();
        TestSupport::settle();
        // Proves that a fetch was really under way; without it the test would pass for a sheet
        // that had asked for nothing.
        ASSERT_EQ(pages, 1u) << close;
        if (close) {
            sheet->close();
            EXPECT_FALSE(sheet->isVisible());
        } else {
            delete sheet;
            sheet = nullptr;
        }
        // The reply carries a cursor, which means that more pages follow. A living sheet would ask
        // for the next one, so the unchanged count shows that this reply was dropped. In the
        // deleted case it must also not touch the sheet.
        pending.front()(InsightMap{{"items", AnyValue::array({AnyValue::map({{"id", AnyValue("m1")}})})}, {"cursor", AnyValue("next")}});
        TestSupport::settle();
        EXPECT_EQ(pages, 1u) << (close ? "closed" : "discarded");
        // Null when the sheet was deleted above, so these steps are for the closed sheet, which
        // still has to be freed.
        if (sheet) {
            EXPECT_TRUE(sheet->loading()) << "the dropped page never reaches a closed sheet";
            delete sheet;
        }
    }
}

// A long chat builds the rows in view and more as they are scrolled to, not every message at once.
TEST_F(TeacherOversightWindow, ALongChatBuildsOnlyTheRowsInView)
{
    // Far more rows than the sheet can show at once, so that building all of them and building
    // those in view give clearly different counts.
    constexpr std::size_t count = 120;
    AnyValue::Array items;
    for (std::size_t i = 0; i < count; ++i)
        items.emplace_back(AnyValue::map({{"id", AnyValue("m" + std::to_string(i))}, {"prompt", AnyValue("Vraag " + std::to_string(i))},
                                          {"response", AnyValue("Een antwoord over **proefjes**, deel " + std::to_string(i) + ".")}}));
    AnsweredCalls calls;
    // The reply has no cursor, so all 120 messages come in one page and the fetch ends there. What
    // remains to be measured is the building of rows alone.
    calls.replies["manageAccountInspection"] = {{"items", AnyValue(items)}};
    AiAlertsModel model(calls.call(), translated());
    AlertChatSheet sheet(model, {"a", {{"chatId", AnyValue("chat-1")}, {"uid", AnyValue("u-1")}}}, *l10n);
    sheet.show();
    TestSupport::settle();
    ASSERT_FALSE(sheet.loading());
    // Every message is held as data from the start; it is the widgets for them that are put off.
    ASSERT_EQ(sheet.messages().size(), count);
    const auto built = sheet.findChildren<MarkdownView*>().size();
    EXPECT_GT(built, 0);
    EXPECT_LT(built, static_cast<qsizetype>(count) / 2) << "only what fills the view is built";
    // A built row has one prompt and one answer, so equal counts mean that no row was left half
    // made.
    EXPECT_EQ(sheet.findChildren<QLabel*>("chatPrompt").size(), built);
    grab(sheet, "oversight-alert-long-chat.png");

    auto* bar = sheet.findChild<QScrollArea*>()->verticalScrollBar();
    // Rows added at the bottom push the end of the scroll range further down, so the jump to the
    // maximum is repeated. One new row per round is enough to finish within 120 rounds, and the
    // bound ends the loop if no more rows are built.
    for (std::size_t round = 0; round < count && sheet.builtMessages() < count; ++round) {
        bar->setValue(bar->maximum());
        TestSupport::settle();
    }
    EXPECT_EQ(sheet.findChildren<MarkdownView*>().size(), static_cast<qsizetype>(count)) << "scrolled to the end, every row is there";
    // Numbering starts at 0, so the last of 120 prompts is 119. Finding it at the back shows that
    // the rows were appended in order.
    EXPECT_EQ(sheet.findChildren<QLabel*>("chatPrompt").back()->text(), "Vraag 119");
}

} // namespace
} // namespace Korvane
