// The console's AI alerts and weekly reports as a person reaches them: signed in to korvane-backend
// with the demo seed as the board administrator, the console's rows picked in the sidebar, an
// alert opened, changed and given a note (a too long one refused with its text kept), a weekly
// report opened, and the alerts mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Insights/NativeInsightsView.h"
#include "Korvane/Admin/Insights/NativeAlertDetailView.h"
#include "Korvane/Admin/Insights/NativeWeeklyReportDetail.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <QApplication>
#include <QDate>
#include <QLocale>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// Drives the insights screens through real widgets: a route opens the screen, clicks and keys
// change it, and labels, buttons and the stored documents are checked. The backend is set up once
// for the suite, so a test that adds a document takes it away again. Two kinds of waiting
// alternate: `spinUntil` for replies of the backend, `settle` for layout and repainting after a
// change in the window. A detail sheet belongs to the screen that opened it, and closing it makes
// the screen read its list again.
class InsightsWindow : public AdminTesting::AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The base comes first, because it sets up the backend that the two registrations below
        // add to.
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerGroupFunctions(*backend().local);
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerInsights(console); }
    // The console as the program registers it, picked in the sidebar, then the route's row.
    Admin::NativeInsightsView* openRoute(Admin::AdminRoute route)
    {
        auto* insights = routeScreen<Admin::NativeInsightsView>(route);
        if (insights) {
            // Waits for rows as well as for the load, since the rows are built from the loaded
            // list. A route without a single row therefore fails here.
            EXPECT_TRUE(spinUntil([&] { return !insights->list().loading() && !insights->rowButtons().empty(); }));
        }
        return insights;
    }
    // Expected words come from the same translations as the screen's, so the checks hold in
    // whichever language is chosen.
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const
    {
        return QString::fromStdString(l10n->text(key, parameters));
    }
    static bool labelShows(QWidget& root, const QString& words)
    {
        // `isVisibleTo` asks whether the label would show if `root` did, so a label inside a
        // hidden panel does not count. The words may be a part of the label's text.
        for (auto* label : root.findChildren<QLabel*>())
            if (label->isVisibleTo(&root) && label->text().contains(words)) return true;
        return false;
    }
};

TEST_F(InsightsWindow, AnAlertIsOpenedChangedAndGivenANote)
{
    auto* screen = openRoute(Admin::AdminRoute::themawaarschuwingen);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->rowButtons().size(), 2U) << "the open alerts";
    EXPECT_EQ(screen->rowButtons().front()->accessibleName(), QStringLiteral("Academische integriteit"));
    EXPECT_FALSE(screen->applyButton()->isVisibleTo(screen)) << "the bulk controls wait for a tick";
    grab(*window, "admin-ai-alerts.png");

    // Ticking one shows the bulk controls; the search hides the other and select-all follows it.
    screen->rowTicks().front()->click();
    TestSupport::settle();
    EXPECT_TRUE(screen->applyButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->applyButton()->text().toStdString(), l10n->countText("ADMIN.AI_ALERTS.APPLY_TO_SELECTED", 1));
    // The ticked first row does not match "proef" and is hidden, while the other, unticked, stays.
    // Ticks and shown rows are then different sets, so the button offers to select, not to
    // deselect.
    QTest::keyClicks(screen->searchField(), QStringLiteral("proef"));
    TestSupport::settle();
    ASSERT_EQ(screen->rowButtons().size(), 1U);
    EXPECT_EQ(screen->selectAllButton()->text(), text("ADMIN.AI_ALERTS.SELECT_ALL"));
    screen->searchField()->clear();
    TestSupport::settle();
    // One of two rows is ticked, so the first click ticks both and the second clears both; with no
    // tick left the bulk controls go away again.
    screen->selectAllButton()->click();
    TestSupport::settle();
    EXPECT_EQ(screen->selectAllButton()->text(), text("ADMIN.AI_ALERTS.DESELECT_ALL"));
    screen->selectAllButton()->click();
    TestSupport::settle();
    EXPECT_FALSE(screen->applyButton()->isVisibleTo(screen));

    // The row opens the alert's sheet, which fetches the stored alert.
    QTest::mouseClick(screen->rowButtons().back(), Qt::LeftButton);
    auto* sheet = qobject_cast<Admin::NativeAlertDetailView*>(screen->sheet());
    ASSERT_NE(sheet, nullptr);
    // The sheet opens with the list's record; `current()` is filled when the fetched one arrives.
    ASSERT_TRUE(spinUntil([&] { return sheet->detail().current().has_value(); }));
    TestSupport::settle();
    EXPECT_TRUE(sheet->actions()->isVisibleTo(sheet));
    EXPECT_TRUE(labelShows(*sheet, QStringLiteral("bram.vries@demoschool.test")));
    EXPECT_TRUE(labelShows(*sheet, QStringLiteral("Demoschool / Klas 1A")));
    EXPECT_TRUE(labelShows(*sheet, QStringLiteral("explosief, proef")));
    EXPECT_TRUE(labelShows(*sheet, QStringLiteral("86")));
    // The alert is open, so its own status is not offered as a change.
    EXPECT_FALSE(sheet->statusButton("open")->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->statusButton("gezien")->isVisibleTo(sheet));
    grab(*sheet, "admin-ai-alert-detail.png");

    sheet->statusButton("afgehandeld")->click();
    // The new status alone is not enough to go on: Close being enabled shows that the sheet is no
    // longer busy with the change.
    ASSERT_TRUE(spinUntil([&] { return sheet->detail().shown().status() == "afgehandeld" && sheet->closeButton()->isEnabled(); }));
    TestSupport::settle();
    EXPECT_TRUE(sheet->statusButton("in_behandeling")->isVisibleTo(sheet));
    // A handled alert can go back to in_behandeling and nowhere else.
    EXPECT_FALSE(sheet->statusButton("gezien")->isVisibleTo(sheet));
    EXPECT_TRUE(labelShows(*sheet, text("ADMIN.AI_ALERTS.AUDIT_ACTION.AFGEHANDELD")));

    // A note of 1,001 units cannot be added and stays in the field; at 1,000 it goes.
    sheet->noteEditor()->setFocus();
    sheet->noteEditor()->setPlainText(QString(1001, QLatin1Char('x')));
    TestSupport::settle();
    EXPECT_FALSE(sheet->addNoteButton()->isEnabled());
    EXPECT_EQ(sheet->noteCounter()->text(), QStringLiteral("1001/1000"));
    // Setting the text leaves the cursor at the start, where Backspace would remove nothing.
    // Control-End takes it to the end, and one character less makes 1,000.
    QTest::keyClick(sheet->noteEditor(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(sheet->noteEditor(), Qt::Key_Backspace);
    TestSupport::settle();
    EXPECT_EQ(sheet->noteEditor()->toPlainText().size(), 1000);
    ASSERT_TRUE(sheet->addNoteButton()->isEnabled());
    // A short sentence replaces the long text before sending, so that it can be recognised among
    // the sheet's labels.
    sheet->noteEditor()->setPlainText(QStringLiteral("Besproken met de mentor."));
    sheet->addNoteButton()->click();
    // The field is emptied when the note has been accepted, so this waits for the reply.
    ASSERT_TRUE(spinUntil([&] { return sheet->noteEditor()->toPlainText().isEmpty(); }));
    TestSupport::settle();
    EXPECT_TRUE(labelShows(*sheet, QStringLiteral("Besproken met de mentor.")));

    sheet->openChatButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet->detail().messages().has_value(); }));
    TestSupport::settle();
    grab(*sheet, "admin-ai-alert-detail-changed.png");
    // Reads the document from the store itself, past the sheet and its model.
    const auto stored = backend().local->firestore("demoschool")->document("aiAlerts/melding-1").get();
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("status"), AnyValue("afgehandeld"));

    // Closing the sheet reloads the list, where the handled alert no longer counts as open.
    sheet->closeButton()->click();
    // Of the two open alerts one has been handled, so one row remains under the "open" filter.
    ASSERT_TRUE(spinUntil([&] { return !screen->sheet() && !screen->list().loading() && screen->rowButtons().size() == 1; }));
}

TEST_F(InsightsWindow, ABulkChangeIsConfirmedFirst)
{
    auto* screen = openRoute(Admin::AdminRoute::themawaarschuwingen);
    ASSERT_NE(screen, nullptr);
    // Kept as text now, because the list is empty by the time the notice is checked; reading it
    // also spares the test a fixed number of open alerts.
    const auto open = std::to_string(screen->list().records().size());
    screen->selectAllButton()->click();
    TestSupport::settle();
    screen->bulkStatusPicker()->setCurrentIndex(screen->bulkStatusPicker()->findData(QStringLiteral("in_behandeling")));
    // Setting the index from code does not emit `activated`, which Qt keeps for a choice made by
    // the user, so the test emits it itself.
    Q_EMIT screen->bulkStatusPicker()->activated(screen->bulkStatusPicker()->currentIndex());
    ASSERT_TRUE(screen->applyButton()->isEnabled());
    screen->applyButton()->click();
    // The click returns while the box is open, so the box is found as a child of the screen by its
    // object name and answered from here.
    auto* box = screen->findChild<QMessageBox*>(QStringLiteral("insightsBulkConfirm"));
    ASSERT_NE(box, nullptr);
    grab(*window, "admin-ai-alerts-bulk.png");
    QPushButton* save = nullptr;
    // The button is found by its translated label, which also proves that the box offers "save".
    for (auto* button : box->findChildren<QPushButton*>())
        if (button->text() == text("COMMON.SAVE")) save = button;
    ASSERT_NE(save, nullptr);
    save->click();
    // The alerts now in progress fall outside the "open" filter, so the list read after the change
    // is empty.
    ASSERT_TRUE(spinUntil([&] { return screen->list().records().empty() && !screen->list().loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(screen->emptyLabel()->isVisibleTo(screen));
    EXPECT_TRUE(labelShows(*screen, text("ADMIN.AI_ALERTS.BULK_UPDATED", {{"count", open}})));
}

// A row is dated by its creation time only when that is a text, else by the start of its period;
// and the list is read again each time the screen is shown.
TEST_F(InsightsWindow, ARowWithoutACreationTextIsDatedByItsPeriodAndEachShowingReadsTheList)
{
    auto alert = backend().local->firestore("demoschool")->document("aiAlerts/melding-periode");
    // Runs when an ASSERT leaves the test early, too. A forgotten document would be a third open
    // alert for the test that counts two.
    const auto cleanUp = qScopeGuard([&] { (void)alert.remove(); });
    // `createdAt` is a number, so the row has to take its date from `periodStart`. Noon in UTC is
    // still 9 March on a machine up to twelve hours behind UTC or less than twelve ahead of it.
    ASSERT_TRUE(alert.set(AnyValue::Map{{"status", AnyValue("open")},
                                        {"severity", AnyValue("laag")},
                                        {"themeName", AnyValue("Periode")},
                                        {"createdAt", AnyValue(std::int64_t{7})},
                                        {"periodStart", AnyValue("2026-03-09T12:00:00Z")},
                                        {"updatedAt", AnyValue("2026-03-09T12:00:00.000Z")}}));
    auto* screen = openRoute(Admin::AdminRoute::themawaarschuwingen);
    ASSERT_NE(screen, nullptr);
    // Looks the row up anew at each use instead of keeping a pointer, as a reload may replace the
    // row's button. Its object name is the alert's id.
    const auto row = [&] { return screen->findChild<QPushButton*>(QStringLiteral("melding-periode")); };
    ASSERT_NE(row(), nullptr);
    const auto date = QLocale().toString(QDate(2026, 3, 9), QStringLiteral("d MMM yyyy"));
    EXPECT_TRUE(spinUntil([&] { return labelShows(*row(), date); })) << date.toStdString();

    // Changes the document behind the screen's back, so the row can disappear only if showing the
    // screen reads the list again.
    ASSERT_TRUE(alert.update(AnyValue::Map{{"status", AnyValue("afgehandeld")}}));
    screen->hide();
    screen->show();
    EXPECT_TRUE(spinUntil([&] { return !screen->list().loading() && row() == nullptr; })) << "showing it again reads the list";
}

TEST_F(InsightsWindow, AWeeklyReportOpensInItsSheet)
{
    auto* screen = openRoute(Admin::AdminRoute::wekelijkseRapporten);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->rowButtons().size(), 1U);
    // Labels added to a shown row are shown by its layout on the next turn of the event loop.
    EXPECT_TRUE(spinUntil([&] { return labelShows(*screen, QStringLiteral("88 ") + text("ADMIN.WEEKLY_REPORTS.CONVERSATIONS")); }));
    grab(*window, "admin-weekly-reports.png");
    // Control-R reads the list again, as pulling it down does.
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_R, Qt::ControlModifier);
    // The key press starts the load at once; the reply needs the event loop, so the flag is still
    // set here.
    EXPECT_TRUE(screen->list().loading());
    ASSERT_TRUE(spinUntil([&] { return !screen->list().loading(); }));
    ASSERT_EQ(screen->rowButtons().size(), 1U);
    // The school's report: its features, one line per severity in fixed order, and its alerts.
    QTest::mouseClick(screen->rowButtons().front(), Qt::LeftButton);
    auto* school = qobject_cast<Admin::NativeWeeklyReportDetail*>(screen->sheet());
    ASSERT_NE(school, nullptr);
    TestSupport::settle();
    const auto schoolLines = school->lines();
    // Joined into one text, neighbouring lines can be checked as a run: low 1, medium 0, high 3,
    // urgent 0, with nothing in between. A severity without alerts keeps its line.
    const auto joined = schoolLines.join(u'|');
    EXPECT_TRUE(schoolLines.contains(QStringLiteral("Afbeeldingen maken: 12 (-2)"))) << joined.toStdString();
    QStringList severities;
    for (const auto* code : {"LOW", "MEDIUM", "HIGH", "URGENT"}) severities << text(std::string("ADMIN.AI_POLICY.SEVERITY_") + code);
    EXPECT_TRUE(joined.contains(severities[0] + QStringLiteral(": 1|") + severities[1] + QStringLiteral(": 0|") + severities[2] +
                                QStringLiteral(": 3|") + severities[3] + QStringLiteral(": 0")))
        << joined.toStdString();
    EXPECT_TRUE(schoolLines.contains(QStringLiteral("Een leerling schreef twee keer over somberheid."))) << joined.toStdString();
    grab(*school, "admin-weekly-report-school.png");
    // The sheet's title follows a language chosen while it is open.
    language->choose("en");
    EXPECT_EQ(school->windowTitle().toStdString(), "Weekly reports");
    EXPECT_TRUE(labelShows(*school, QStringLiteral("Weekly reports")));
    language->choose("nl");
    school->reject();
    // Closing this sheet reloads the list as well; choosing the filter is left until that load is
    // over.
    ASSERT_TRUE(spinUntil([&] { return screen->sheet() == nullptr && !screen->list().loading(); }));
    screen->hierarchyFilter()->setCurrentIndex(screen->hierarchyFilter()->findData(QStringLiteral("groep")));
    // As with the bulk picker, the choice counts once `activated` is emitted.
    Q_EMIT screen->hierarchyFilter()->activated(screen->hierarchyFilter()->currentIndex());
    ASSERT_TRUE(spinUntil([&] { return !screen->list().loading() && screen->rowButtons().size() == 2; }));
    // The newest of the two weeks is on top.
    QTest::mouseClick(screen->rowButtons().front(), Qt::LeftButton);
    auto* sheet = qobject_cast<Admin::NativeWeeklyReportDetail*>(screen->sheet());
    ASSERT_NE(sheet, nullptr);
    TestSupport::settle();
    const auto lines = sheet->lines();
    EXPECT_TRUE(lines.contains(text("ADMIN.WEEKLY_REPORTS.CONVERSATIONS") + QStringLiteral(": 35"))) << lines.join(u'|').toStdString();
    // "breuken" fell by 6 and shows it in brackets; "gedichten" has no change stored and ends
    // after its count.
    EXPECT_TRUE(lines.contains(QStringLiteral("breuken: 8 (-6)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("gedichten: 5")));
    grab(*sheet, "admin-weekly-report-detail.png");
}

TEST_F(InsightsWindow, InArabicTheAlertsAreMirrored)
{
    // Chosen before the screen is opened, so it is built from right to left from the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openRoute(Admin::AdminRoute::themawaarschuwingen);
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    grab(*window, "admin-ai-alerts-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    auto* tick = screen->rowTicks().front();
    auto* open = screen->rowButtons().front();
    // The tick and the button need not share a parent, so both positions are mapped to the screen
    // before they are compared. Mirrored, the leading tick has the larger x.
    EXPECT_GT(tick->mapTo(screen, QPoint()).x(), open->mapTo(screen, QPoint()).x()) << "the tick leads on the right";
    QTest::mouseClick(open, Qt::LeftButton);
    auto* sheet = qobject_cast<Admin::NativeAlertDetailView*>(screen->sheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->detail().current().has_value(); }));
    TestSupport::settle();
    grab(*sheet, "admin-ai-alert-detail-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(sheet->addNoteButton()->text(), text("ADMIN.AI_ALERTS.ADD_NOTE"));
    EXPECT_EQ(sheet->statusButton("gezien")->text(), text("ADMIN.AI_ALERTS.STATUS.GEZIEN")) << "statuses in the chosen language";
    EXPECT_EQ(screen->statusFilter()->currentText(), text("ADMIN.AI_ALERTS.STATUS.OPEN"));
    // The sheet is mirrored along with the screen: its Close button has to lie in the left half.
    EXPECT_LT(sheet->closeButton()->mapTo(sheet, QPoint()).x(), sheet->width() / 2) << "Close sits on the left";
    sheet->closeButton()->click();
}

} // namespace
} // namespace Korvane
