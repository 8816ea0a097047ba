// A school's Somtoday and Edu-V screens as the platform's super administrator reaches them: signed
// in to korvane-backend with the demo seed, Demoschool chosen in the console's tenant picker, the
// schools page, the links on Hoofdlocatie's row and the sheet they open, each grabbed to a PNG,
// also mirrored in Arabic; and the links' absence for a board administrator and outside the school
// edition.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Integrations/NativeSchoolIntegrationView.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"

#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "support/ManualClock.h"
#include "support/QuestionBoxes.h"

#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// Drives the console's schools page and its partner sheets against the demo backend, through real
// clicks and keys. openSchools() signs the way in and returns the loaded page, press() clicks a
// partner link on it and returns the sheet after its first load, and integrationLeft() waits until
// that sheet is gone. The remaining helpers look up buttons, visible texts and history rows, or
// answer a question box. Helpers that return a pointer give null on failure, so a test asserts on
// the result before it goes on. Question boxes block the click that opens them, so
// answerNextQuestion() must be armed before that click.
class SchoolIntegrationWindow : public AdminTesting::AdminWindowTest {
protected:
    // Runs before each test's body, so a test starts signed in as platform staff. The last test
    // changes user by dropping the window and signing in again.
    SchoolIntegrationWindow() { signInAs(AdminTesting::platformStaff); }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerOrganisationScreens(console); }

    // The console as the program registers it, picked in the sidebar; the super administrator
    // chooses Demoschool in the tenant picker; then the schools section is picked.
    Admin::AdminOrganizationView* openSchools(DesktopBrand edition = DesktopBrand::school)
    {
        // Failures in here are EXPECTs with an early null return, because a fatal gtest assertion
        // can only stand in a function returning void. The caller turns the null into an ASSERT.
        if (!openConsole(edition)) return nullptr;
        if (!chooseTenant(demoschool)) return nullptr;
        // Asked before the route is picked, so that a console without the schools section fails
        // with its own message instead of a missing page.
        const bool offered = consoleScreen->workspace()->panel(Admin::AdminRoute::scholen).has_value();
        EXPECT_TRUE(offered) << "the console offers the schools";
        if (!offered) return nullptr;
        auto* page = qobject_cast<Admin::AdminOrganizationView*>(pickRoute(Admin::AdminRoute::scholen));
        EXPECT_NE(page, nullptr) << "the schools route shows its page";
        if (page) {
            // Not loading is also true of a page that holds no rows, so the count is waited for as
            // well. The two schools are Hoofdlocatie and Bijlocatie, whose rows the tests look up
            // by id.
            EXPECT_TRUE(spinUntil([&] { return !page->loading() && page->records().size() == 2; }));
        }
        TestSupport::settle();
        return page;
    }
    // Presses the row's link as a person does and waits for the sheet's first load.
    Admin::NativeSchoolIntegrationView* press(Admin::AdminOrganizationView& page, const char* link)
    {
        // The parameter hides the static method of the same name, hence the explicit this.
        auto* found = this->link(page, link);
        EXPECT_NE(found, nullptr) << link;
        if (!found) return nullptr;
        EXPECT_TRUE(found->isVisible());
        // Taken before the click, to be compared with the path once the sheet is up.
        const auto path = consoleScreen->workspace()->path();
        QTest::mouseClick(found, Qt::LeftButton);
        // Read straight after the click without waiting: the page has to create the sheet while it
        // handles the click. Only the sheet's data arrives later.
        auto* sheet = page.integration();
        EXPECT_NE(sheet, nullptr);
        if (!sheet) return nullptr;
        // Pushed onto the console's navigation over the page, not a window over it; the path holds
        // routes only and stays as it was.
        EXPECT_EQ(consoleScreen->workspace()->path(), path);
        EXPECT_FALSE(sheet->isWindow());
        EXPECT_EQ(consoleScreen->currentScreen(), sheet);
        // Rebuilds the link's name from what the sheet holds. After a click on
        // "eduv.hoofdlocatie", eduV() must be true and the school's id "hoofdlocatie", which gives
        // the same string again; a sheet for the wrong partner or the wrong school fails here.
        const auto& shown = sheet->integration();
        EXPECT_EQ(QStringLiteral("%1.%2").arg(shown.eduV() ? QStringLiteral("eduv") : QStringLiteral("somtoday"),
                                              QString::fromStdString(shown.school().id)),
                  QLatin1String(link));
        EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text(),
                  text(shown.eduV() ? "EDUV.TITLE" : "SOMTODAY.CONFIG.TITLE"));
        // Both conditions are needed: a load that failed also ends with nothing busy, but leaves
        // original() empty.
        EXPECT_TRUE(spinUntil([&] { return sheet->integration().original() && !sheet->integration().anyBusy(); }));
        TestSupport::settle();
        return sheet;
    }
    // Whether the page's integration screen has left the console's path and is gone; the console
    // drops a screen it no longer shows later, so the deletion is let through while waiting.
    bool integrationLeft(Admin::AdminOrganizationView& page)
    {
        // False when the wait runs out. Once this returns true, pointers to the sheet and to its
        // children are dead and must not be used again.
        return spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return page.integration() == nullptr && consoleScreen->currentScreen() == &page;
        });
    }
    // Looks for any kind of button, where button() wants a QPushButton. Null means that no button
    // has the name, which the test on absent links relies on.
    static QAbstractButton* link(QWidget& root, const char* name)
    {
        const auto found = root.findChildren<QAbstractButton*>(QString::fromLatin1(name));
        // The last match, for the same reason as in button(): after a rebuild, an older button of
        // that name may still be waiting for its deletion.
        return found.isEmpty() ? nullptr : found.last();
    }
    static QPushButton* button(QWidget& root, const char* name)
    {
        // The newest: a rebuilt row's old buttons wait for their deferred deletion.
        const auto found = root.findChildren<QPushButton*>(QString::fromLatin1(name));
        return found.isEmpty() ? nullptr : found.last();
    }
    // The texts of the visible labels inside `root`, in their order.
    static QStringList texts(QWidget& root)
    {
        // Visibility is judged relative to root, so labels in a hidden section are left out even
        // though they exist, and root itself need not be on screen.
        QStringList shown;
        for (auto* label : root.findChildren<QLabel*>())
            if (label->isVisibleTo(&root) && !label->text().isEmpty()) shown << label->text();
        return shown;
    }
    // Answers the next question box with the button of that text once it shows; grabs it first.
    static void answerNextQuestion(QString buttonText, QString* asked, const char* picture)
    {
        // The box runs its own event loop inside the click that opens it, and this timer fires in
        // that loop. It is therefore started before the click, and once the click returns the
        // answer is already in asked. The string behind asked has to outlive the timer. If no box
        // is up after 50 ms nothing is written, and the caller's check on asked fails.
        QTimer::singleShot(50, [buttonText, asked, picture] {
            const auto [question, button] = TestSupport::visibleQuestion(buttonText);
            if (!question) return;
            // What the box itself says: a window title is not shown by every desktop.
            *asked = question->informativeText().isEmpty() ? question->text()
                                                           : question->text() + u'\n' + question->informativeText();
            // Before the click below, which closes the box.
            grab(*question, picture);
            button->click();
        });
    }
    // Looks the key up in the language in use, so expectations built with it also hold in the
    // Arabic test.
    QString text(std::string_view key) const { return QString::fromStdString(l10n->text(key)); }
    // The configuration's note on the credentials, on either partner's sheet: shown, in the caption size.
    void expectCredentialsInfoInCaption(Admin::NativeSchoolIntegrationView& sheet) const
    {
        // A failed ASSERT in a helper leaves only the helper; the calling test is marked as failed
        // but runs on.
        auto* info = sheet.findChild<QLabel*>(QStringLiteral("integrationCredentialsInfo"));
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->isVisibleTo(&sheet));
        EXPECT_EQ(info->text(), text("SOMTODAY.CONFIG.CREDENTIALS_INFO"));
        // The expected size is derived from the sheet's own font, so the check does not depend on
        // the desktop's font size.
        EXPECT_EQ(info->font().pointSizeF(), captionFont(sheet.font()).pointSizeF());
    }
    // The history rows of a sheet, top to bottom.
    static std::vector<QWidget*> runRows(Admin::NativeSchoolIntegrationView& sheet)
    {
        std::vector<QWidget*> rows;
        // Rows are recognised by their name, "run." followed by the run's id, for example
        // "run.run-20261208". Hidden rows are left out.
        for (auto* row : sheet.findChildren<QWidget*>())
            if (row->objectName().startsWith(QStringLiteral("run.")) && row->isVisibleTo(&sheet)) rows.push_back(row);
        // findChildren follows the object tree, which need not match the layout. Sorting by the
        // position in the sheet makes index 0 the topmost row, which the newest-first check
        // depends on.
        std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) { return a->mapTo(&sheet, QPoint()).y() < b->mapTo(&sheet, QPoint()).y(); });
        return rows;
    }

    static constexpr const char* demoschool = "demoschool";
};

// One walk over a single sheet, in which the steps build on each other: rows, stored values,
// history, changes, the start question, then the edit. The start question has to come before the
// edit, because an unsaved edit disables the start button.
TEST_F(SchoolIntegrationWindow, TheSomtodayLinkOpensTheConfigurationAndTheHistory)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    grab(*window, "integration-schools-links.png");
    // Five links and the labelled delete stay in view on a row, without scrolling sideways.
    auto* list = page->findChild<QListWidget*>(QStringLiteral("organisationList"));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    auto* remove = button(*page, "delete.hoofdlocatie");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), text("COMMON.DELETE")) << "beside the partner links too";
    // The button's whole rectangle is mapped into the viewport, so a delete that is only partly
    // cut off fails too.
    EXPECT_TRUE(list->viewport()->rect().contains(QRect(remove->mapTo(list->viewport(), QPoint()), remove->size())));
    // A row: the school's own screens and its sign-in link, its delete, then the partner links.
    int previous = -1;
    // Each button must start strictly further right than the one before it. The first is compared
    // with -1, so a button at x 0 would still pass.
    for (const auto* name : {"templates.bijlocatie", "branding.bijlocatie", "delete.bijlocatie", "eduv.bijlocatie",
                             "somtoday.bijlocatie"}) {
        auto* item = page->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_GT(item->mapTo(list->viewport(), QPoint()).x(), previous) << name;
        previous = item->mapTo(list->viewport(), QPoint()).x();
    }
    // While the console works the delete waits; the partner links stay usable.
    auto& admin = consoleScreen->workspace()->admin();
    // Keeps the completion of an action that does nothing. The console stays busy until the test
    // calls it, so the busy state can be looked at without racing a real request.
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&](auto finished) { finish = std::move(finished); }));
    ASSERT_TRUE(admin.busy());
    TestSupport::settle();
    // The rows are built anew; the former ones go once their deletion runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up anew, since the rebuild has deleted the rows that existed before; the remove
    // pointer taken above is no longer valid here. findChild returns the first match, which is why
    // the former rows had to be gone first.
    EXPECT_FALSE(page->findChild<QAbstractButton*>(QStringLiteral("delete.bijlocatie"))->isEnabled());
    EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("eduv.bijlocatie"))->isEnabled());
    EXPECT_TRUE(page->findChild<QAbstractButton*>(QStringLiteral("somtoday.bijlocatie"))->isEnabled());
    // Ends the held action as a success. The wait that follows is for the console to leave its
    // busy state, which rebuilds the rows a second time.
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* sheet = press(*page, "somtoday.hoofdlocatie");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), text("SOMTODAY.CONFIG.TITLE"));
    EXPECT_GE(sheet->width(), 620);
    EXPECT_GE(sheet->height(), 460);
    grab(*window, "integration-somtoday-pushed.png");
    // Kept for the ink count further down. It has to be taken while the sheet is unscrolled and no
    // run is picked, so that the row's rectangle still matches the picture.
    const auto picture = grab(*sheet, "integration-somtoday.png");
    ASSERT_EQ(sheet->integration().error(), std::nullopt);

    // The stored configuration is on screen.
    auto* organisation = sheet->findChild<QLineEdit*>(QStringLiteral("integrationOrganisation"));
    auto* location = sheet->findChild<QLineEdit*>(QStringLiteral("integrationLocation"));
    ASSERT_NE(organisation, nullptr);
    EXPECT_EQ(organisation->text(), QStringLiteral("3f2b8c1e-5d4a-4e7b-9a61-0c8d2e4f6a10"));
    EXPECT_EQ(location->text(), QStringLiteral("7a1c9e24-2b3d-4f58-8e6a-1d2c3b4a5f60"));
    EXPECT_TRUE(sheet->findChild<QCheckBox*>(QStringLiteral("integrationEnabled"))->isChecked());
    EXPECT_EQ(sheet->findChild<QComboBox*>(QStringLiteral("integrationEnvironment"))->currentText(), QStringLiteral("acceptatie"));
    expectCredentialsInfoInCaption(*sheet);
    // Save needs both an edit and valid input. Here the edit is missing; further down there is an
    // edit but the UUID is invalid.
    EXPECT_FALSE(button(*sheet, "integrationSave")->isEnabled()) << "nothing edited yet";
    EXPECT_TRUE(button(*sheet, "integrationStart")->isEnabled());
    EXPECT_FALSE(button(*sheet, "integrationStop")->isVisible()) << "no run going";

    // The runs newest first; the failed one names its error and its issues with their HTTP status.
    const auto rows = runRows(*sheet);
    // Fatal, because both rows are used by index from here on.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->objectName(), QStringLiteral("run.run-20261208"));
    EXPECT_EQ(rows[1]->objectName(), QStringLiteral("run.run-20261201"));
    const auto failed = texts(*rows[0]).join(u'\n');
    EXPECT_TRUE(failed.contains(text("SOMTODAY.STATUS.FAILED"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("Somtoday answered 503 for the lesson groups")));
    EXPECT_TRUE(failed.contains(text("SOMTODAY.ISSUES.TITLE")));
    // The line is put together from the step's name, a middle dot, the kind's title and the status
    // in brackets. The whole string is compared, so the parts must also stand in this order.
    EXPECT_TRUE(failed.contains(text("SOMTODAY.ENTITIES.LEERLINGEN") + QStringLiteral(" \u00B7 ") +
                                text("SOMTODAY.ISSUES.KIND.FAILED.TITLE") + QStringLiteral(" (HTTP 422)")))
        << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("(HTTP 404)")));
    EXPECT_TRUE(failed.contains(QStringLiteral("leerling 10234"))) << "the example";
    EXPECT_FALSE(failed.contains(QStringLiteral("SOMTODAY."))) << "no key without its text: " << failed.toStdString();
    // Each issue's severity is a symbol, not a glyph of the font.
    const auto marks = rows[0]->findChildren<QLabel*>(QStringLiteral("syncIssueSymbol"));
    // One symbol per issue: the failed run carries three.
    EXPECT_EQ(marks.size(), 3);
    for (auto* mark : marks) EXPECT_FALSE(mark->pixmap().isNull());
    EXPECT_FALSE(failed.contains(u'\u2716') || failed.contains(u'\u26A0')) << failed.toStdString();
    const auto completed = texts(*rows[1]).join(u'\n');
    EXPECT_TRUE(completed.contains(text("SOMTODAY.STATUS.COMPLETED"))) << completed.toStdString();
    EXPECT_FALSE(completed.contains(text("SOMTODAY.ISSUES.TITLE"))) << "a clean run lists no issues";
    EXPECT_FALSE(completed.contains(QStringLiteral("SOMTODAY."))) << completed.toStdString();
    // To assistive technology each row is a button named by its own run's summary, so two runs never read alike.
    std::vector<QString> said;
    for (auto* row : rows) {
        auto* reading = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(reading, nullptr);
        EXPECT_EQ(reading->role(), QAccessible::Button);
        said.push_back(reading->text(QAccessible::Name));
    }
    // The newline in the expected start makes the status the complete first line of the name, not
    // merely the beginning of a longer one.
    EXPECT_TRUE(said[0].startsWith(text("SOMTODAY.STATUS.FAILED") + u'\n')) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("Somtoday answered 503 for the lesson groups")))
        << said[0].toStdString();
    EXPECT_TRUE(said[1].startsWith(text("SOMTODAY.STATUS.COMPLETED") + u'\n')) << said[1].toStdString();
    EXPECT_NE(said[0], said[1]);
    // Each row shows all its lines whole, one below the other.
    for (auto* row : rows) {
        int bottom = 0;
        for (auto* label : row->findChildren<QLabel*>()) {
            // Skips texts of one or two characters and labels without text, such as the issue
            // symbols, which hold a pixmap instead.
            if (!label->isVisibleTo(row) || label->text().size() < 3) continue;
            const auto place = QRect(label->mapTo(row, QPoint()), label->size());
            EXPECT_TRUE(row->rect().contains(place)) << label->text().toStdString();
            // heightForWidth gives the height the wrapped text needs at the width the label
            // received. A smaller label would cut off its last line.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "squeezed: " << label->text().toStdString();
            // QRect::bottom() is the last row of pixels inside the rectangle: a label of height 20
            // at the top ends at 19, and the next one normally starts at 20. The check allows one
            // pixel of overlap with that last row, so 18 is the lowest start accepted here.
            EXPECT_GE(place.top(), bottom - 1) << "overlaps the line above: " << label->text().toStdString();
            bottom = std::max(bottom, place.bottom());
        }
    }
    // The failed run's rectangle in the sheet's coordinates, which are also those of the picture
    // taken of the sheet.
    const QRect history(rows[0]->mapTo(sheet, QPoint()), rows[0]->size());
    EXPECT_GT(TestSupport::inkPixels(picture, history), 800) << "the failed run's lines are painted";

    // Picking a run lists its changes.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    // The click only starts the loading. The wait ends when the run's three changes have arrived
    // and nothing is busy.
    ASSERT_TRUE(spinUntil([&] { return sheet->integration().changes().size() == 3 && !sheet->integration().anyBusy(); }));
    TestSupport::settle();
    EXPECT_TRUE(texts(*sheet).join(u'\n').contains(QStringLiteral("achternaam: Kok \u2192 de Kok")));
    auto* scroll = sheet->findChild<QScrollArea*>();
    // The changes stand below the history, so the sheet is scrolled down for the picture and back
    // to the top for the steps after it.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    grab(*sheet, "integration-somtoday-changes.png");
    scroll->verticalScrollBar()->setValue(0);

    // A start asks first; cancelling runs nothing.
    QString asked;
    answerNextQuestion(text("COMMON.CANCEL"), &asked, "integration-somtoday-start-question.png");
    QTest::mouseClick(button(*sheet, "integrationStart"), Qt::LeftButton);
    // The box's text and its informative text, joined by a newline as answerNextQuestion() stores
    // them: the question names the action and the school it is about.
    EXPECT_EQ(asked, text("SOMTODAY.SYNC_NOW") + QStringLiteral("\nDemoschool Hoofdlocatie"));
    TestSupport::settle();
    EXPECT_FALSE(sheet->integration().isSyncRunning());
    EXPECT_EQ(runRows(*sheet).size(), 2u);

    // Clean, the screen has no Close of its own: the console's back leaves it.
    for (auto* candidate : sheet->findChildren<QPushButton*>())
        EXPECT_FALSE(candidate->isVisible() && candidate->text() == text("COMMON.CLOSE"))
            << "a clean screen has no Close";
    // Close over an edit asks; staying keeps the edit, leaving drops it and writes nothing.
    QTest::keyClicks(location, QStringLiteral("x"));
    TestSupport::settle();
    // The typed x lands behind the stored UUID and makes it 37 characters long. The configuration
    // is now changed but not valid, so Close appears while Save stays disabled.
    EXPECT_TRUE(sheet->integration().dirty());
    auto* close = button(*sheet, "integrationClose");
    ASSERT_TRUE(close->isVisible());
    EXPECT_FALSE(button(*sheet, "integrationSave")->isEnabled()) << "not a UUID";
    // Emptied before each question, so that the answer to an earlier one cannot satisfy the next
    // check.
    asked.clear();
    answerNextQuestion(text("COMMON.CANCEL"), &asked, "integration-somtoday-unsaved.png");
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(asked, text("GROUP_PAGE.AI_POLICY.UNSAVED"));
    // Fatal, since the lines below still use the sheet and its location field.
    ASSERT_EQ(page->integration(), sheet);
    EXPECT_EQ(location->text(), QStringLiteral("7a1c9e24-2b3d-4f58-8e6a-1d2c3b4a5f60x"));
    asked.clear();
    answerNextQuestion(text("COMMON.CLOSE"), &asked, "integration-somtoday-unsaved.png");
    // The second way out of the sheet. This time the question is answered with Close, so the edit
    // is dropped and the sheet goes.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(asked.isEmpty()) << "Escape asks as well";
    ASSERT_TRUE(integrationLeft(*page));
    // Read from the backend itself and not from the sheet, which no longer exists. The UUID must
    // come back without the typed x.
    const auto stored = backend().local->firestore(demoschool)->document("scholen/hoofdlocatie").get()->data();
    const auto* config = stored.at("somtodayConfig").mapValue();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->at("vestigingUuid"), DesktopCore::AnyValue("7a1c9e24-2b3d-4f58-8e6a-1d2c3b4a5f60"));
}

// A run's issues, shown as received: an exact "error" is the red octagon, every other severity the orange
// triangle; each row has its line, its kind's explanation in the caption size and a given example smaller still,
// fixed-pitch and secondary. Identical issues show twice; an empty list shows nothing at all.
TEST_F(SchoolIntegrationWindow, AnIssueListShowsEachIssueAsReceivedWithItsSeveritysSymbol)
{
    using DesktopCore::AnyValue;
    // Hands the fixture's translations to the view in the form it expects, so the view and the
    // expectations read the same texts.
    Admin::SyncText say = [this](std::string_view key, const auto& values) { return l10n->text(key, values); };
    QWidget page;
    page.resize(520, 420);
    auto* column = new QVBoxLayout(&page);
    // An empty list still yields a widget that can be put into a layout; it is hidden and has no
    // children.
    auto* none = Admin::issueList({}, say, &page);
    column->addWidget(none);
    // A record with every field filled in. It is used twice in the table, to show that equal
    // issues are not merged.
    const Record failed{{"kind", AnyValue("failed")}, {"severity", AnyValue("error")}, {"step", AnyValue("vak")},
                        {"status", AnyValue(422)}, {"count", AnyValue(3)}, {"example", AnyValue("vak WIS")}};
    // Each case pins one rule. "Error" with a capital is not the exact "error" and gets the
    // triangle. The record with nothing but the number 7 as its example has no severity, so it
    // also gets the triangle, and because the example is not text no example is shown.
    const struct {
        Record issue;
        const char* symbol;
        Appearance::Tone tone;
        bool example;
    } cases[] = {
        {failed, "exclamationmark.octagon.fill", Appearance::Tone::error, true},
        {{{"kind", AnyValue("not_found")}, {"severity", AnyValue("Error")}}, "exclamationmark.triangle.fill", Appearance::Tone::warning, false},
        {{{"example", AnyValue(7)}}, "exclamationmark.triangle.fill", Appearance::Tone::warning, false},
        {failed, "exclamationmark.octagon.fill", Appearance::Tone::error, true},
    };
    std::vector<Record> issues;
    for (const auto& c : cases) issues.push_back(c.issue);
    auto* list = Admin::issueList(issues, say, &page);
    column->addWidget(list);
    column->addStretch(1);
    page.show();
    TestSupport::settle();

    EXPECT_FALSE(none->isVisibleTo(&page));
    EXPECT_TRUE(none->findChildren<QWidget*>().isEmpty()) << "not even the heading";
    auto* heading = list->findChild<QLabel*>(QStringLiteral("syncIssuesHeading"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), text("SOMTODAY.ISSUES.TITLE"));
    EXPECT_TRUE(heading->font().bold());
    const auto body = page.font().pointSizeF();
    EXPECT_LT(heading->font().pointSizeF(), body);
    const auto rows = list->findChildren<QWidget*>(QStringLiteral("syncIssue"));
    // Four rows for four issues, in the order given. Fatal, because the loop and the checks after
    // it index the rows.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const auto& c = cases[at];
        auto* row = rows[static_cast<qsizetype>(at)];
        auto* mark = row->findChild<QLabel*>(QStringLiteral("syncIssueSymbol"));
        ASSERT_NE(mark, nullptr) << at;
        // Drawn with the label's own palette and pixel ratio, so the images can be compared
        // exactly on a scaled display as well.
        const auto expected = symbolPixmap(c.symbol, 16, Appearance::tone(c.tone, mark->palette()), mark->devicePixelRatioF());
        EXPECT_EQ(mark->pixmap().toImage(), expected.toImage()) << at << " " << c.symbol;
        auto* line = row->findChild<QLabel*>(QStringLiteral("syncIssueLine"));
        auto* explanation = row->findChild<QLabel*>(QStringLiteral("syncIssueExplanation"));
        ASSERT_TRUE(line && explanation) << at;
        EXPECT_EQ(line->font().pointSizeF(), body) << at;
        // Together with the example's check below, this fixes the order of sizes: the line as
        // large as the body, the explanation smaller, the example smaller than the explanation.
        EXPECT_LT(explanation->font().pointSizeF(), body) << at;
        auto* example = row->findChild<QLabel*>(QStringLiteral("syncIssueExample"));
        // Compares presence in both directions: a missing example fails, and so does one that
        // should not be there.
        ASSERT_EQ(example != nullptr, c.example) << at;
        if (!example) continue;
        EXPECT_EQ(example->text(), QStringLiteral("vak WIS"));
        EXPECT_LT(example->font().pointSizeF(), explanation->font().pointSizeF());
        EXPECT_TRUE(QFontInfo(example->font()).fixedPitch());
        EXPECT_EQ(example->foregroundRole(), QPalette::PlaceholderText);
    }
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("syncIssueLine"))->text(),
              rows[3]->findChild<QLabel*>(QStringLiteral("syncIssueLine"))->text());
    // This issue has no kind at all and is explained as a failed one.
    EXPECT_EQ(rows[2]->findChild<QLabel*>(QStringLiteral("syncIssueExplanation"))->text(), text("SOMTODAY.ISSUES.KIND.FAILED.EXPLAIN"));
    grab(page, "admin-sync-issues.png");
}

// A connection test's reply, one row per entry: each state's own symbol painted in its colour, the title in the
// headline font, the status line in the body's, the explanation (empty and failed only) in the caption size and
// a message (skipped and failed only) smaller still, fixed-pitch and secondary.
TEST_F(SchoolIntegrationWindow, AConnectionTestShowsEachResultWithItsStatesSymbolAndFonts)
{
    using DesktopCore::AnyValue;
    Admin::SyncText say = [this](std::string_view key, const auto& values) { return l10n->text(key, values); };
    const auto entry = [](std::initializer_list<std::pair<std::string, AnyValue>> fields) { return AnyValue::map(fields); };
    // Gives four rows, the token first and then the endpoints in their order. The token is fine;
    // "leerling" answered but with a count of 0, so it reads as empty; "vak" names its kind,
    // skipped; "medewerker" names none and is not ok, so it reads as failed, with its status 500.
    const Record reply{
        {"token", entry({{"ok", AnyValue(true)}})},
        {"endpoints", AnyValue::array({
                          entry({{"endpoint", AnyValue("leerling")}, {"ok", AnyValue(true)}, {"count", AnyValue(0)}}),
                          entry({{"endpoint", AnyValue("vak")}, {"ok", AnyValue(false)}, {"kind", AnyValue("skipped")},
                                 {"message", AnyValue("not tried")}}),
                          entry({{"endpoint", AnyValue("medewerker")}, {"ok", AnyValue(false)}, {"status", AnyValue(500)},
                                 {"message", AnyValue("upstream down")}}),
                      })}};
    QWidget page;
    page.resize(520, 420);
    auto* column = new QVBoxLayout(&page);
    auto* results = Admin::connectionTestView(reply, say, &page);
    column->addWidget(results);
    column->addStretch(1);
    page.show();
    TestSupport::settle();
    // The pixel counts in the loop are made on this picture, so nothing may move on the page after
    // it.
    const auto picture = grab(page, "admin-connection-test.png");

    const auto body = page.font().pointSizeF();
    const auto secondary = page.palette().color(QPalette::PlaceholderText);
    // An empty explanation or message means that the label must not exist at all, not that it
    // exists without text.
    const struct {
        const char* symbol;
        QColor colour;
        QString status;
        QString explanation;
        QString message;
    } cases[] = {
        {"checkmark.circle.fill", Appearance::tone(Appearance::Tone::success, page.palette()), text("SOMTODAY.CONNECTION_TEST.OK"), {}, {}},
        {"exclamationmark.triangle.fill", Appearance::tone(Appearance::Tone::warning, page.palette()),
         text("SOMTODAY.CONNECTION_TEST.EMPTY"), text("SOMTODAY.CONNECTION_TEST.EMPTY_EXPLAIN"), {}},
        {"minus.circle", secondary, text("SOMTODAY.ISSUES.KIND.SKIPPED.TITLE"), {}, QStringLiteral("not tried")},
        {"exclamationmark.octagon.fill", Appearance::tone(Appearance::Tone::error, page.palette()),
         text("SOMTODAY.ISSUES.KIND.FAILED.TITLE") + QStringLiteral(" (HTTP 500)"), text("SOMTODAY.ISSUES.KIND.FAILED.EXPLAIN"),
         QStringLiteral("upstream down")},
    };
    const auto rows = results->findChildren<QWidget*>(QStringLiteral("connectionTestRow"));
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(cases)));
    for (std::size_t at = 0; at < std::size(cases); ++at) {
        const auto& c = cases[at];
        auto* row = rows[static_cast<qsizetype>(at)];
        auto* mark = row->findChild<QLabel*>(QStringLiteral("connectionTestSymbol"));
        ASSERT_NE(mark, nullptr) << at;
        // Checks the pixmap handed to the label; the pixel count below then checks what was really
        // painted.
        const auto expected = symbolPixmap(c.symbol, 16, c.colour, mark->devicePixelRatioF());
        EXPECT_EQ(mark->pixmap().toImage(), expected.toImage()) << at << " " << c.symbol;
        // What is painted on screen is the symbol in its colour, not a glyph in the text's.
        const QRect place(mark->mapTo(&page, QPoint()), mark->size());
        // A translucent colour (the secondary one) is seen over the page's ground.
        const auto ground = page.palette().color(QPalette::Window);
        const auto alpha = c.colour.alphaF();
        // Ordinary blending for each channel: the colour times its alpha plus the ground times the
        // rest. At alpha 0.5, black over a white ground is seen as middle grey; at alpha 1 the
        // ground drops out and the colour stays as it is.
        const auto seen = QColor::fromRgbF(c.colour.redF() * alpha + ground.redF() * (1 - alpha),
                                           c.colour.greenF() * alpha + ground.greenF() * (1 - alpha),
                                           c.colour.blueF() * alpha + ground.blueF() * (1 - alpha));
        // A pixel counts when its three channel differences add up to less than 40: 13 off in each
        // channel is 39 and still counts, 14 in each is 42 and does not. Smoothed edges are
        // blended with the ground and mostly fall outside.
        const auto inked = TestSupport::countPixels(picture, place, [&](const QColor& pixel) {
            return std::abs(pixel.red() - seen.red()) + std::abs(pixel.green() - seen.green()) + std::abs(pixel.blue() - seen.blue()) < 40;
        });
        EXPECT_GE(inked, 8) << at << " " << c.symbol;
        auto* title = row->findChild<QLabel*>(QStringLiteral("connectionTestTitle"));
        auto* status = row->findChild<QLabel*>(QStringLiteral("connectionTestStatus"));
        ASSERT_TRUE(title && status) << at;
        EXPECT_GT(title->font().pointSizeF(), body) << at;
        EXPECT_EQ(title->font().weight(), QFont::DemiBold) << at;
        EXPECT_EQ(status->text(), c.status) << at;
        EXPECT_EQ(status->font().pointSizeF(), body) << at;
        auto* explanation = row->findChild<QLabel*>(QStringLiteral("connectionTestExplanation"));
        // Checked in both directions, so a row that went well may not carry an explanation either.
        // The same holds for the message below.
        ASSERT_EQ(explanation != nullptr, !c.explanation.isEmpty()) << at;
        if (explanation) {
            EXPECT_EQ(explanation->text(), c.explanation) << at;
            EXPECT_EQ(explanation->font().pointSizeF(), captionFont(page.font()).pointSizeF()) << at;
        }
        auto* message = row->findChild<QLabel*>(QStringLiteral("connectionTestMessage"));
        ASSERT_EQ(message != nullptr, !c.message.isEmpty()) << at;
        if (!message) continue;
        EXPECT_EQ(message->text(), c.message) << at;
        EXPECT_LT(message->font().pointSizeF(), captionFont(page.font()).pointSizeF()) << at;
        EXPECT_TRUE(QFontInfo(message->font()).fixedPitch()) << at;
        EXPECT_EQ(message->foregroundRole(), QPalette::PlaceholderText) << at;
    }
    // The token's row has no endpoint to be named after, so it has a title text of its own.
    EXPECT_EQ(rows[0]->findChild<QLabel*>(QStringLiteral("connectionTestTitle"))->text(), text("SOMTODAY.CONNECTION_TEST.TOKEN"));
}

// The other client changes a different field from the one edited here, and the save is still
// refused: the check covers the stored configuration and not just the edited field.
TEST_F(SchoolIntegrationWindow, ASaveAfterAnotherClientChangedTheLocationShowsTheRefusalAndWritesNothing)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    auto* sheet = press(*page, "somtoday.hoofdlocatie");
    ASSERT_NE(sheet, nullptr);
    auto* environment = sheet->findChild<QComboBox*>(QStringLiteral("integrationEnvironment"));
    const int test = environment->findData(QStringLiteral("test"));
    environment->setCurrentIndex(test);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the user.
    // Without emitting it here the sheet would not take the new value as an edit.
    Q_EMIT environment->activated(test);
    TestSupport::settle();
    auto* save = button(*sheet, "integrationSave");
    ASSERT_TRUE(save->isEnabled());
    EXPECT_FALSE(button(*sheet, "integrationStart")->isEnabled()) << "a start waits for the edit to be saved";

    auto school = backend().local->firestore(demoschool)->document("scholen/hoofdlocatie");
    constexpr const char* elsewhere = "9b8e7d6c-5a4f-4e3d-8c2b-1a0f9e8d7c6b";
    // Has to come after the sheet's first load and before the save, so that the sheet is holding
    // an outdated copy when it saves.
    ASSERT_TRUE(school.update({{"somtodayConfig.vestigingUuid", DesktopCore::AnyValue(elsewhere)}}));
    QString asked;
    answerNextQuestion(text("COMMON.YES"), &asked, "integration-somtoday-save-question.png");
    QTest::mouseClick(save, Qt::LeftButton);
    // The question still comes as usual; the refusal only follows once it has been answered with
    // yes.
    EXPECT_EQ(asked, text("SOMTODAY.CONFIG.SAVE") + QStringLiteral("\nDemoschool Hoofdlocatie"));
    ASSERT_TRUE(spinUntil([&] { return !sheet->integration().anyBusy(); }));
    TestSupport::settle();
    auto* error = sheet->findChild<QLabel*>(QStringLiteral("integrationError"));
    // Fatal, because the error's value is read below.
    ASSERT_TRUE(sheet->integration().model().error().has_value()) << "the save is refused";
    EXPECT_TRUE(error->isVisible()) << "the refusal shows in the sheet, not only behind it";
    EXPECT_EQ(error->text().toStdString(), *sheet->integration().model().error());
    EXPECT_EQ(error->text(), text("ADMIN.ORGANISATION.CHANGED_ELSEWHERE")) << "said as a change made elsewhere";
    EXPECT_TRUE(sheet->integration().dirty());
    EXPECT_EQ(environment->currentData().toString(), QStringLiteral("test")) << "the edit is kept";
    grab(*sheet, "integration-somtoday-refused.png");
    // Read afresh after the refusal. The environment must still be the seeded one, and the other
    // client's UUID must not have been overwritten with the sheet's older value.
    const auto stored = school.get()->data().at("somtodayConfig");
    EXPECT_EQ(*stored["environment"], DesktopCore::AnyValue("acceptatie")) << "nothing written";
    EXPECT_EQ(*stored["vestigingUuid"], DesktopCore::AnyValue(elsewhere));
    // Puts back the seeded UUID, the value that the test of the Somtoday link expects.
    ASSERT_TRUE(school.update({{"somtodayConfig.vestigingUuid", DesktopCore::AnyValue("7a1c9e24-2b3d-4f58-8e6a-1d2c3b4a5f60")}}));
}

TEST_F(SchoolIntegrationWindow, ASavedConfigurationIsStoredAndSaysSoInTheSheet)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    auto* sheet = press(*page, "somtoday.hoofdlocatie");
    ASSERT_NE(sheet, nullptr);
    auto* notice = sheet->findChild<QLabel*>(QStringLiteral("integrationNotice"));
    ASSERT_NE(notice, nullptr);
    // Hidden until something has been saved, so that its appearance below can only come from this
    // save.
    EXPECT_FALSE(notice->isVisible());
    auto* environment = sheet->findChild<QComboBox*>(QStringLiteral("integrationEnvironment"));
    const int test = environment->findData(QStringLiteral("test"));
    environment->setCurrentIndex(test);
    Q_EMIT environment->activated(test);
    TestSupport::settle();
    QString asked;
    answerNextQuestion(text("COMMON.YES"), &asked, "integration-somtoday-save-question.png");
    QTest::mouseClick(button(*sheet, "integrationSave"), Qt::LeftButton);
    EXPECT_EQ(asked, text("SOMTODAY.CONFIG.SAVE") + QStringLiteral("\nDemoschool Hoofdlocatie"));
    // Idle alone is not enough: after a refused save the sheet is idle too, but still dirty. Both
    // together mean that the save went through.
    ASSERT_TRUE(spinUntil([&] { return !sheet->integration().anyBusy() && !sheet->integration().dirty(); }));
    TestSupport::settle();
    EXPECT_FALSE(sheet->integration().model().error().has_value());
    EXPECT_TRUE(notice->isVisible()) << "the console's notice line is covered by the sheet";
    EXPECT_EQ(notice->text(), text("SOMTODAY.SETTINGS_SAVED"));
    grab(*sheet, "integration-somtoday-saved.png");
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("integrationError"))->isVisible());
    auto school = backend().local->firestore(demoschool)->document("scholen/hoofdlocatie");
    EXPECT_EQ(*school.get()->data().at("somtodayConfig")["environment"], DesktopCore::AnyValue("test"));
    // Puts back the seeded environment, which the other tests on this school expect.
    ASSERT_TRUE(school.update({{"somtodayConfig.environment", DesktopCore::AnyValue("acceptatie")}}));
}

// Both ways of leaving are tried on a sheet that follows a running sync. Time moves only when the
// test advances the clock, so the number of loads is exact.
TEST_F(SchoolIntegrationWindow, ClosingTheSheetStopsTheFollowOfARunningSync)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    // Another administrator's run goes on at the school.
    auto school = backend().local->firestore(demoschool)->document("scholen/hoofdlocatie");
    // A name in this field is what makes the sheet see a run as going on. It is written before the
    // sheets are opened, so their first load already finds it.
    ASSERT_TRUE(school.update({{"somtodayConfig.syncInProgressBy", DesktopCore::AnyValue("another-administrator")}}));
    const auto record = std::ranges::find(page->records(), std::string("hoofdlocatie"), &Admin::AdminManagedRecord::id);
    // Fatal, because the iterator is dereferenced for each sheet.
    ASSERT_NE(record, page->records().end());
    const std::vector<std::pair<const char*, std::function<void(Admin::NativeSchoolIntegrationView&)>>> closings{
        {"leaving the clean screen", [](auto& sheet) { sheet.accept(); }},
        {"Escape", [](auto& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
    };
    for (const auto& [name, close] : closings) {
        // The sheet the school's link opens, on a clock the test moves; kept after closing.
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        // Built directly instead of through the link, so that the test's clock can be passed in.
        // The page is its parent, but the test deletes it itself at the end of each round, once
        // the last load count has been read.
        auto* sheet = new Admin::NativeSchoolIntegrationView(consoleScreen->workspace()->admin(), *record, false, *l10n, clock, page);
        sheet->open();
        auto& screen = sheet->integration();
        ASSERT_TRUE(spinUntil([&] { return screen.original() && !screen.anyBusy(); })) << name;
        ASSERT_TRUE(screen.isSyncRunning()) << name;
        EXPECT_FALSE(button(*sheet, "integrationStart")->isEnabled()) << name;
        // Advancing before the sheet has begun its wait would let the time pass unnoticed, so the
        // test first waits until one sleeper is registered.
        ASSERT_TRUE(clock->waitForSleepers(1)) << name;
        clock->advance(std::chrono::seconds(5));
        // The first load came from opening the sheet, the second from the five seconds that have
        // just passed.
        ASSERT_TRUE(spinUntil([&] { return screen.loads() == 2 && !screen.anyBusy(); })) << name << ": followed while open";
        // The next wait must be running before the sheet is closed; otherwise the check for zero
        // sleepers below would prove nothing.
        ASSERT_TRUE(clock->waitForSleepers(1)) << name;
        TestSupport::settle();
        if (std::string_view(name) == "Escape") grab(*sheet, "integration-somtoday-following.png");

        close(*sheet);
        TestSupport::settle();
        EXPECT_FALSE(sheet->isVisible()) << name;
        EXPECT_EQ(clock->sleeperCount(), 0u) << name << ": the wait ended with the sheet";
        // Six times the interval that triggered a load before. A follow that was still alive would
        // have raised the count above 2.
        clock->advance(std::chrono::seconds(30));
        TestSupport::settle();
        EXPECT_EQ(screen.loads(), 2) << name << ": nothing read after closing";
        delete sheet;
    }
    // Removes the field altogether, so that the school no longer counts as having a run going on.
    ASSERT_TRUE(school.update({{"somtodayConfig.syncInProgressBy", CloudBackend::FieldValue::deleteField()}}));
}

TEST_F(SchoolIntegrationWindow, AFailedFirstLoadShowsItsErrorAndTriesAgain)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    // A school removed since the page listed it: the sheet has nothing to show but the error.
    const Admin::AdminManagedRecord gone{"noordlocatie", {{"naam", DesktopCore::AnyValue("Demoschool Noord")}}};
    // Opened through the page's method, since a school that is not stored has no row and so no
    // link to press.
    auto* sheet = page->openIntegration(gone, false);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !sheet->integration().anyBusy() && sheet->integration().error(); }));
    TestSupport::settle();
    grab(*sheet, "integration-somtoday-failed.png");
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("integrationError"))->isVisible());
    // The button exists but sits in a part that is hidden until a school has loaded.
    EXPECT_FALSE(button(*sheet, "integrationStart")->isVisibleTo(sheet)) << "no sections without a loaded school";
    auto* retry = button(*sheet, "integrationRetry");
    ASSERT_TRUE(retry->isVisible());

    auto database = backend().local->firestore(demoschool);
    // Hoofdlocatie's data serves as the template for the missing school. Its Somtoday
    // configuration is taken out, so that the retry finds a school without one and the sheet falls
    // back on its defaults.
    auto data = database->document("scholen/hoofdlocatie").get()->data();
    data["naam"] = DesktopCore::AnyValue("Demoschool Noord");
    data.erase("somtodayConfig");
    ASSERT_TRUE(database->document("scholen/noordlocatie").set(data));
    QTest::mouseClick(retry, Qt::LeftButton);
    // original() is filled only by a load that succeeded, so this wait cannot be met by a second
    // failure.
    ASSERT_TRUE(spinUntil([&] { return !sheet->integration().anyBusy() && sheet->integration().original(); }));
    TestSupport::settle();
    EXPECT_EQ(sheet->integration().error(), std::nullopt);
    EXPECT_FALSE(retry->isVisible());
    EXPECT_TRUE(button(*sheet, "integrationStart")->isVisible());
    EXPECT_FALSE(button(*sheet, "integrationStart")->isEnabled()) << "not enabled";
    EXPECT_TRUE(texts(*sheet).contains(text("SOMTODAY.HISTORY.NO_HISTORY")));
    EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("integrationOrganisation"))->text(), QString()) << "the defaults";
    grab(*sheet, "integration-somtoday-retried.png");
    // openSchools() waits for exactly two schools, so the third one is removed again.
    ASSERT_TRUE(database->document("scholen/noordlocatie").remove());
}

TEST_F(SchoolIntegrationWindow, TheEduVLinkOpensThePartnerConfigurationAndDiscovers)
{
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    auto* sheet = press(*page, "eduv.hoofdlocatie");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), text("EDUV.TITLE"));
    ASSERT_EQ(sheet->integration().error(), std::nullopt);
    grab(*sheet, "integration-eduv.png");
    auto* partner = sheet->findChild<QComboBox*>(QStringLiteral("integrationPartner"));
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->count(), 2);
    EXPECT_EQ(partner->currentText(), QStringLiteral("Magister"));
    expectCredentialsInfoInCaption(*sheet);
    // Unlike the Somtoday sheet, this one starts without a stored organisation. Save becomes
    // possible once a discovered unit has filled it in.
    EXPECT_FALSE(button(*sheet, "integrationSave")->isEnabled()) << "no organisation yet";
    EXPECT_TRUE(texts(*sheet).contains(text("EDUV.NO_RUNS")));
    EXPECT_FALSE(sheet->findChild<QComboBox*>(QStringLiteral("integrationChoices"))->isVisible()) << "nothing discovered";

    // Discovery offers the partner's units; picking one fills the id and its type.
    QTest::mouseClick(button(*sheet, "integrationDiscover"), Qt::LeftButton);
    // Discovery runs in the background; the list has to be filled and the sheet idle before a unit
    // can be picked.
    ASSERT_TRUE(spinUntil([&] { return sheet->integration().choices().size() == 2 && !sheet->integration().anyBusy(); }));
    TestSupport::settle();
    auto* choices = sheet->findChild<QComboBox*>(QStringLiteral("integrationChoices"));
    ASSERT_TRUE(choices->isVisible());
    EXPECT_EQ(choices->itemText(1), QStringLiteral("Demoschool \u00B7 Hoofdlocatie"));
    choices->setCurrentIndex(1);
    // As with the environment on the Somtoday sheet, the signal is emitted by hand because setting
    // the index does not count as a user's choice.
    Q_EMIT choices->activated(1);
    TestSupport::settle();
    EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("integrationOrgId"))->text(), QStringLiteral("99DS00"));
    EXPECT_EQ(sheet->findChild<QComboBox*>(QStringLiteral("integrationOrgType"))->currentText(), QStringLiteral("V_ID"));
    EXPECT_TRUE(button(*sheet, "integrationSave")->isEnabled());
    grab(*sheet, "integration-eduv-discovered.png");

    // Saving asks first; staying writes nothing.
    QString asked;
    answerNextQuestion(text("COMMON.CANCEL"), &asked, "integration-eduv-save-question.png");
    QTest::mouseClick(button(*sheet, "integrationSave"), Qt::LeftButton);
    EXPECT_EQ(asked, text("EDUV.SAVE") + QStringLiteral("\nDemoschool Hoofdlocatie"));
    TestSupport::settle();
    // The connection is not locked and the partner can still be changed, as before the question.
    EXPECT_FALSE(sheet->integration().eduVConnectionLocked());
    EXPECT_TRUE(partner->isEnabled());
    // Loads the configuration again, so that the last check rests on what the backend holds and
    // not on what the sheet remembers.
    sheet->integration().refresh();
    ASSERT_TRUE(spinUntil([&] { return !sheet->integration().anyBusy(); }));
    EXPECT_FALSE(sheet->integration().eduVConnectionLocked()) << "nothing was stored";
}

TEST_F(SchoolIntegrationWindow, InArabicTheSheetIsMirrored)
{
    // Chosen before the console is opened, so that the page and both sheets come up in Arabic.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    grab(*window, "integration-schools-links-ar.png");
    auto* sheet = press(*page, "somtoday.hoofdlocatie");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    const auto picture = grab(*sheet, "integration-somtoday-ar.png");
    // The school's Latin name stands at the right, beside nothing but the space up to the buttons.
    auto* title = sheet->findChild<QLabel*>(QStringLiteral("integrationTitle"));
    ASSERT_NE(title, nullptr);
    const QRect area(title->mapTo(sheet, QPoint()), title->size());
    // Lightness runs from 0 to 255, so this picks out the dark text and leaves the light ground.
    const auto dark = [](const QColor& colour) { return colour.lightness() < 100; };
    const QRect leftHalf(area.left(), area.top(), area.width() / 2, area.height());
    EXPECT_EQ(TestSupport::countPixels(picture, leftHalf, dark), 0) << "nothing of the title in its left half";
    // Moves the left edge to the middle: of a title label 300 wide, the left 150 columns must hold
    // no dark pixel and the other 150 at least one. Without this second count an empty label would
    // pass the first.
    EXPECT_GT(TestSupport::countPixels(picture, area.adjusted(area.width() / 2, 0, 0, 0), dark), 0);
    auto* location = sheet->findChild<QLineEdit*>(QStringLiteral("integrationLocation"));
    auto* start = button(*sheet, "integrationStart");
    auto* refresh = button(*sheet, "integrationRefresh");
    ASSERT_NE(location, nullptr);
    // Refresh comes before Start in reading order, so when mirrored it stands further to the
    // right.
    EXPECT_GT(refresh->mapTo(sheet, QPoint()).x(), start->mapTo(sheet, QPoint()).x()) << "the actions run from the right";
    // The label of a field stands to its right.
    const auto labels = sheet->findChildren<QLabel*>();
    // A field's label is found through its buddy, the widget a label is tied to, so the check
    // needs no name for the label.
    const auto label = std::find_if(labels.begin(), labels.end(), [&](QLabel* found) { return found->buddy() == location; });
    ASSERT_NE(label, labels.end());
    EXPECT_GT((*label)->mapTo(sheet, QPoint()).x(), location->mapTo(sheet, QPoint()).x());
    const auto rows = runRows(*sheet);
    ASSERT_EQ(rows.size(), 2u);
    const auto failed = texts(*rows[0]).join(u'\n');
    EXPECT_TRUE(failed.contains(text("SOMTODAY.ISSUES.KIND.FAILED.TITLE") + QStringLiteral(" (HTTP 422)"))) << failed.toStdString();
    // Nothing was edited, so the sheet leaves without a question.
    sheet->reject();
    // The first sheet must be gone before the next link is pressed, because press() takes
    // whichever sheet the page then reports as its own.
    ASSERT_TRUE(integrationLeft(*page));

    auto* eduV = press(*page, "eduv.hoofdlocatie");
    ASSERT_NE(eduV, nullptr);
    grab(*eduV, "integration-eduv-ar.png");
    eduV->reject();
}

// The links are the platform super administrator's, in the school edition only.
TEST_F(SchoolIntegrationWindow, TheLinksAreAbsentForABoardAdministratorAndOutsideTheSchoolEdition)
{
    auto* corporate = openSchools(DesktopBrand::corporate);
    ASSERT_NE(corporate, nullptr);
    // Shows that the row was built. Without it, the two null checks below would also pass on an
    // empty page.
    EXPECT_NE(button(*corporate, "open.hoofdlocatie"), nullptr) << "the row itself is there";
    EXPECT_EQ(link(*corporate, "somtoday.hoofdlocatie"), nullptr);
    EXPECT_EQ(link(*corporate, "eduv.hoofdlocatie"), nullptr);
    // The console of the first user goes before the second signs in, and openSchools() then opens
    // a new one. The corporate pointer is dead from here on.
    window.reset();
    ASSERT_TRUE(signIn(AdminTesting::demoBoard));
    auto* page = openSchools();
    ASSERT_NE(page, nullptr);
    // The school's own links remain for a board administrator, so the missing partner links are
    // not due to a missing row.
    EXPECT_NE(button(*page, "templates.hoofdlocatie"), nullptr);
    EXPECT_EQ(link(*page, "somtoday.hoofdlocatie"), nullptr);
    EXPECT_EQ(link(*page, "eduv.bijlocatie"), nullptr);
}

} // namespace
} // namespace Korvane
