// The tenant list as the platform's super administrator and a board administrator reach it: the
// console's section, the rows with status and counts, the search, a failed count with its retry, a
// tenant's page where its status changes only after confirming, and the list mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Tenants/Agreement/NativeAgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/NativeBillingView.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/NativeTenantView.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "CloudBackend/Server/BillingFunctions.h"
#include "CloudBackend/Server/TenantFunctions.h"
#include "DesktopCore/Digest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QLocale>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>


namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;
using DesktopCore::AnyValue;
using Record = DesktopCore::AnyValue::Map;

// Fixture for the tests that drive the console as a signed-in platform administrator. The helpers
// follow a person's path: openList goes to a route, openOverview clicks a row, openForm clicks a
// link on the tenant's page. A helper gives a null pointer when its screen does not appear, so a
// test asserts the result before it uses it. What was written is checked by reading the local
// backend's record, not by trusting the screen.
class TenantWindow : public AdminTesting::AdminWindowTest {
protected:
    // The sign-in is part of construction, so it is in place before the test body opens a console.
    // Base constructors run first, so in a derived fixture this sign-in comes before the derived
    // one's.
    TenantWindow() { signInAs(AdminTesting::platformStaff); }
    // This static function hides the base fixture's function of the same name, and the test
    // framework calls just the one it finds on the fixture, so the base setup has to be called by
    // hand. It comes first because the two registrations need the local backend; if it fails
    // fatally, the macro returns before they run.
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerBillingFunctions(backend().local);
        CloudBackend::registerTenantFunctions(backend().local);
    }
    // Puts the tenant screens into the console under test. Without it openRoute would have no
    // tenant list to show and the cast in openList would give null.
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerTenantScreens(console); }

    // Opens the route and waits for two things: the list itself, then the figures its rows ask
    // for. Rows grow when their figures arrive, and later steps click at a row's position, so
    // returning earlier would let the rows move under the click. The cast gives null when the
    // route shows some other screen.
    Admin::NativeTenantView* openList(Admin::AdminRoute route)
    {
        auto* page = qobject_cast<Admin::NativeTenantView*>(openRoute(route));
        if (page) spinUntil([&] { return !page->loading() && !page->countsPending(); });
        TestSupport::settle();
        return page;
    }
    // The list is found by its object name, so renaming that widget makes this return null.
    static QListWidget* rows(QWidget& page) { return page.findChild<QListWidget*>(QStringLiteral("tenantsList")); }
    // A row's line by its name: "tenantRowName", "tenantRowKey", "tenantRowStatus", "tenantRowCounts".
    static QString rowText(QListWidget& list, int row, const char* part)
    {
        // A negative row, which is what rowOf gives when nothing matches, reads as an empty text.
        // A part that is itself a label gives that label's text. A part that is a container gives
        // the texts of the labels inside it joined by spaces, which is how the counts line with
        // its captions and numbers becomes one comparable string.
        auto* widget = row >= 0 ? list.itemWidget(list.item(row)) : nullptr;
        if (!widget) return {};
        if (auto* label = widget->findChild<QLabel*>(QString::fromLatin1(part))) return label->text();
        QStringList texts;
        if (auto* line = widget->findChild<QWidget*>(QString::fromLatin1(part)))
            for (auto* label : line->findChildren<QLabel*>()) texts << label->text();
        return texts.join(QLatin1Char(' '));
    }
    // Finds a row by the name it shows, compared exactly and with letter case; the first match
    // wins and -1 means none. The view is converted with its length because a string_view need not
    // end in a null character.
    int rowOf(QListWidget& list, std::string_view title)
    {
        for (int row = 0; row < list.count(); ++row)
            if (rowText(list, row, "tenantRowName") == QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))) return row;
        return -1;
    }
    // The row's page, as a person opens it: a click on the row.
    Admin::NativeTenantSections* openOverview(Admin::NativeTenantView& page, std::string_view title)
    {
        // A missing row is recorded with EXPECT and answered with null, since a fatal ASSERT can
        // only be used in a function that returns void.
        auto* list = rows(page);
        const int row = rowOf(*list, title);
        EXPECT_GE(row, 0) << title;
        if (row < 0) return nullptr;
        // The row is scrolled into view first: visualItemRect gives viewport coordinates, and for
        // a row outside the viewport the click would land on nothing. The point lies 8 pixels in
        // from the row's top left corner, so it hits the row whatever its height.
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).topLeft() + QPoint(8, 8));
        TestSupport::settle();
        return page.overview();
    }
    // A form's sheet from the page's link, once loaded.
    Admin::NativeTenantForm* openForm(Admin::NativeTenantSections& overview, std::string_view form)
    {
        // The link is looked up by the form's key, such as "tenants" or "apiSleutels". A page that
        // does not offer the form has no such link, which counts as a failure here; tests that
        // expect a form to be absent ask formButton themselves.
        auto* link = overview.formButton(form);
        EXPECT_NE(link, nullptr) << form;
        if (!link) return nullptr;
        link->click();
        // The form appears before its record is there, so the wait covers the load; until then its
        // inputs cannot be relied on. The null check keeps the wait from using a form that the
        // click did not open.
        auto* editor = overview.editor();
        if (editor) {
            EXPECT_TRUE(spinUntil([&] { return !editor->loading(); }));
        }
        TestSupport::settle();
        return editor;
    }
    // The super administrator's list, Noordschool's page in it and the page's form `form`.
    Admin::NativeTenantForm* openNoordschoolForm(std::string_view form)
    {
        // Chains the three helpers and stops at the first that fails, so the failure names the
        // step that broke. Tests that also need the list or the tenant's page call the helpers one
        // by one instead.
        auto* page = openList(Admin::AdminRoute::omgevingen);
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        auto* overview = openOverview(*page, "Noordschool");
        EXPECT_NE(overview, nullptr);
        return overview ? openForm(*overview, form) : nullptr;
    }
    // Types as a person does. Selecting everything and pressing Backspace empties the field first,
    // so typing an empty text leaves it empty. Real key presses make QLineEdit emit textEdited,
    // which setText does not. A wrong input type fails the ASSERT, which ends this helper but not
    // the test that called it.
    static void type(QWidget* input, const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(input);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static bool saveAndWait(Admin::NativeTenantForm& editor)
    {
        // Empty means no answer yet, while false means the write was answered and failed. The
        // loops stop on either answer, so a failed write is not clicked again.
        std::optional<bool> written;
        const auto connection = QObject::connect(&editor, &Admin::NativeTenantForm::writeFinished, &editor,
                                                 [&](bool done) { written = done; });
        // A click while the console's tenant list still reloads after an earlier save is refused
        // without a word, so it is made again until a write answers; a slow machine takes longer.
        QElapsedTimer clock;
        clock.start();
        // Each round clicks Save if it is enabled and then lets events run for up to half a
        // second, so a refused click is repeated about twice a second for at most a minute. The
        // inner loop ends as soon as an answer arrives, so no second click follows a write that
        // was answered.
        while (!written && clock.elapsed() < 60000) {
            if (editor.saveButton()->isEnabled()) editor.saveButton()->click();
            QElapsedTimer step;
            step.start();
            while (!written && step.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The slot writes into a local variable by reference, so it must be disconnected before
        // this function returns; a later save of the same form would otherwise write into a dead
        // stack frame. When the minute runs out without an answer the result is false, the same as
        // for a failed write.
        QObject::disconnect(connection);
        return written.value_or(false);
    }
    // Reads the record from the local backend at the moment of the call. A record taken before a
    // write does not follow it, so a test calls this again after saving.
    Record stored(std::string_view path) const { return backend().local->firestore()->document(path).get()->data(); }
    // The text beside Save saying why it is off; the form gives none.
    static std::string reason(Admin::NativeTenantForm& editor)
    {
        const auto* line = editor.findChild<QLabel*>(QStringLiteral("tenantFormReason"));
        return line ? line->text().toStdString() : std::string();
    }
    // The status sits inside the record's "_fl_meta_" map beside its environment and schema. The
    // values met in these tests are "publish", shown as active, and "review", shown as inactive.
    std::string storedStatus(std::string_view path) const
    {
        const auto data = backend().local->firestore()->document(path).get()->data();
        return *data.at("_fl_meta_")["status"]->stringValue();
    }
};

// The list itself changes nothing: a row shows the status, and leads to the page that asks first.
TEST_F(TenantWindow, TheSuperAdministratorListsTenantsWithTheirCountsAndStatus)
{
    // The path for the plural route: the platform's administrator gets the tenants of the whole
    // platform, where the board's route further down shows one.
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr) << "the route shows the tenant list, not the placeholder";
    auto* list = rows(*page);
    ASSERT_NE(list, nullptr);
    // The exact number matters to the whole suite: a test that adds tenants has to take them away
    // again, or this count no longer holds.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(), l10n->text("PANELS.OMGEVINGEN"));
    EXPECT_EQ(page->windowTitle().toStdString(), l10n->text("PANELS.OMGEVINGEN")) << "the screen is titled as it shows";
    // Rows are looked up by name and not by a fixed index, so the test does not depend on the
    // order of the list. Noordschool is stored with the status "review", and the row words that as
    // inactive.
    const int noord = rowOf(*list, "Noordschool");
    ASSERT_GE(noord, 0);
    EXPECT_EQ(rowText(*list, noord, "tenantRowStatus").toStdString(), l10n->text("GROUPS.INACTIVE"));
    EXPECT_EQ(rowText(*list, noord, "tenantRowKey"), QStringLiteral("noordschool"));
    const int demo = rowOf(*list, "Demoschool");
    ASSERT_GE(demo, 0);
    EXPECT_EQ(rowText(*list, demo, "tenantRowStatus").toStdString(), l10n->text("GROUPS.ACTIVE"));
    // The demo seed's published records of Demoschool: two locations, ten staff, thirty pupils.
    ASSERT_TRUE(page->counts().contains("demoschool"));
    EXPECT_EQ(page->counts().at("demoschool").schools, 2);
    EXPECT_EQ(page->counts().at("demoschool").employees, 10);
    EXPECT_EQ(page->counts().at("demoschool").students, 30);
    // Builds the expected text of one figure: the translated caption, a space and the number
    // written in the current locale. Three of them joined by spaces equal what rowText makes of
    // the counts line, so for this tenant the numbers read 2, 10 and 30 in that order.
    const auto figure = [&](const char* key, qlonglong value) {
        return QString::fromStdString(l10n->text(key)) + QLatin1Char(' ') + QLocale().toString(value);
    };
    EXPECT_EQ(rowText(*list, demo, "tenantRowCounts"), figure("ADMIN.SCHOOLS", 2) + QLatin1Char(' ') + figure("ADMIN.EMPLOYEES_COUNT", 10) +
                                                           QLatin1Char(' ') + figure("ADMIN.STUDENTS_COUNT", 30))
        << "the school edition counts pupils";
    const auto picture = grab(*window, "admin-tenants.png");
    // Every row draws its name; the lines under it are in the secondary colour.
    for (int row = 0; row < list->count(); ++row) {
        // The item's rectangle is in viewport coordinates while the picture is of the whole
        // window, so its corner is mapped to the window before the ink is counted. Without the
        // mapping the check would look at another part of the picture.
        const auto rect = list->visualItemRect(list->item(row));
        EXPECT_GT(TestSupport::inkPixels(picture, QRect(list->viewport()->mapTo(window.get(), rect.topLeft()), rect.size())), 150)
            << rowText(*list, row, "tenantRowName").toStdString();
    }
    // An unpublished tenant's status word is orange.
    auto* status = list->itemWidget(list->item(noord))->findChild<QLabel*>(QStringLiteral("tenantRowStatus"));
    // The colour is checked on the drawn pixels, not on a palette or style value. A pixel counts
    // when red is above 150, green lies between 51 and 139 and blue is under 70, so (230, 120, 20)
    // counts and a grey such as (128, 128, 128) does not. Edge pixels blended with the background
    // may fall outside, so a small number is enough.
    const auto word = status->grab().toImage();
    int orange = 0;
    for (int y = 0; y < word.height(); ++y)
        for (int x = 0; x < word.width(); ++x)
            if (const QColor pixel = word.pixelColor(x, y); pixel.red() > 150 && pixel.green() > 50 && pixel.green() < 140 && pixel.blue() < 70)
                ++orange;
    EXPECT_GT(orange, 10) << "GROUPS.INACTIVE in orange";

    // Too narrow for the figures side by side, they stack and the row grows; wide again, one line.
    const auto figureTop = [&](const char* key) {
        // The label with a figure's number has the translation key as its object name. Its top
        // edge, measured within the row, tells the layout: equal tops mean one line, increasing
        // tops mean the figures are stacked.
        auto* row = list->itemWidget(list->item(demo));
        auto* number = row ? row->findChild<QLabel*>(QString::fromLatin1(key)) : nullptr;
        return number ? number->mapTo(row, QPoint()).y() : -1;
    };
    EXPECT_EQ(figureTop("ADMIN.SCHOOLS"), figureTop("ADMIN.STUDENTS_COUNT"));
    // Fixing the width sets the minimum and the maximum together, which is why both have to be
    // reset further down.
    list->setFixedWidth(150);
    TestSupport::settle();
    EXPECT_LT(figureTop("ADMIN.SCHOOLS"), figureTop("ADMIN.EMPLOYEES_COUNT"));
    EXPECT_LT(figureTop("ADMIN.EMPLOYEES_COUNT"), figureTop("ADMIN.STUDENTS_COUNT"));
    // An item's height in a QListWidget does not follow the widget placed in it. The list has to
    // give the item a new size when the figures stack, or the lower lines would be cut off.
    EXPECT_GE(list->visualItemRect(list->item(demo)).height(), list->itemWidget(list->item(demo))->sizeHint().height());
    grab(*window, "admin-tenants-narrow.png");
    // Undoes the fixed width: no minimum, and Qt's own value for an unlimited maximum. After
    // settling, the figures have to be back on one line, so the change of layout works in both
    // directions.
    list->setMinimumWidth(0);
    list->setMaximumWidth(QWIDGETSIZE_MAX);
    TestSupport::settle();
    EXPECT_EQ(figureTop("ADMIN.SCHOOLS"), figureTop("ADMIN.STUDENTS_COUNT"));

    // The query is typed into the field in capitals, while the name and key of the match are
    // "Noordschool" and "noordschool".
    QTest::keyClicks(page->findChild<QLineEdit*>(QStringLiteral("tenantsSearch")), QStringLiteral("NOORD"));
    ASSERT_EQ(list->count(), 1) << "the tenant key or name, letter case ignored";
    // A query of blanks counts as no query and brings the three rows back. Taken literally, the
    // two spaces would match no name or key here and the list would be empty.
    page->setQuery(QStringLiteral("  "));
    EXPECT_EQ(list->count(), 3);

    // No switch, agreement or billing of its own: those are on the tenant's page.
    EXPECT_EQ(page->findChild<QCheckBox*>(), nullptr);
    for (auto* button : page->findChildren<QPushButton*>())
        for (const auto* key : {"NATIVE_AGREEMENT.TITLE", "PANELS.FACTURATIE", "SHARED.NAVIGATION.FACTURATIE"})
            EXPECT_NE(button->text().toStdString(), l10n->text(key)) << key;
    // Nor buttons of its own beside the provisioning and the plus: a row is the link to its page.
    std::vector<QString> buttons;
    // isHidden looks at the button's own state, not at whether something above it is showing. The
    // names are sorted because findChildren returns them in the order of the widget tree, which is
    // not what this test is about.
    for (auto* button : page->findChildren<QPushButton*>())
        if (!button->isHidden()) buttons.push_back(button->objectName());
    std::ranges::sort(buttons);
    EXPECT_EQ(buttons, (std::vector<QString>{QStringLiteral("tenantNew"), QStringLiteral("tenantSetup")}));
    EXPECT_EQ(page->setupButton()->text().toStdString(), l10n->text("NATIVE_SETUP.TITLE"));

    // However wide the console, the rows and what stands above them keep a readable column in the
    // middle, while the list itself, and its scroll bar, span the page.
    window->resize(2400, window->height());
    TestSupport::settle();
    // Makes sure the page really is wider than the 760 pixel column, so that the margins checked
    // next are not zero.
    ASSERT_GT(page->width(), 900);
    auto* column = page->findChild<QWidget*>(QStringLiteral("tenantsColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->width(), 760);
    // One pixel of tolerance covers an odd remainder. A page 1999 wide leaves 1239 pixels, and the
    // integer division gives 619 on one side and 620 on the other.
    EXPECT_NEAR(column->x(), (page->width() - 760) / 2, 1);
    EXPECT_EQ(list->width(), page->width());
    // The list keeps the page's full width and insets its viewport instead, so the scroll bar
    // stays at the page's edge. With a list 2000 wide the margin is 620: the viewport starts at
    // 620 plus the frame, and its width is 760 less the two frame edges and, if it shows, the
    // scroll bar.
    const int margin = (list->width() - 760) / 2;
    EXPECT_EQ(list->viewport()->x(), margin + list->frameWidth());
    EXPECT_EQ(list->viewport()->width(), list->width() - 2 * margin - 2 * list->frameWidth() -
                                            (list->verticalScrollBar()->isVisible() ? list->verticalScrollBar()->width() : 0));
}

// A tenant whose counts fail says why in its row, with a retry that asks again; the other rows keep
// their figures.
TEST_F(TenantWindow, AFailedCountShowsItsReasonAndARetry)
{
    // A tenant record without a name: its counts are refused before any database is opened.
    const auto path = std::string("tenants/zonder-naam");
    // The record has a title and valid meta data but no "tenant" key. The list can therefore show
    // it by its title, while its counts cannot be asked for.
    ASSERT_TRUE(backend().local->firestore()->document(path).set(
        {{"titel", AnyValue("Zonder naam")},
         {"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "tenant"}, {"status", "publish"}, {"locale", "zonder-naam"}})}}));
    // Takes the extra record away when the test ends, including when an ASSERT returns early. It
    // matters because other tests expect exactly the seeded tenants in the list. The result of the
    // removal is dropped on purpose, since a destructor has nobody to report it to.
    struct Removed {
        std::string path;
        ~Removed() { (void)backend().local->firestore()->document(path).remove(); }
    } removed{path};
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    const int row = rowOf(*list, "Zonder naam");
    ASSERT_GE(row, 0);
    // The widget belongs to the list and is taken after openList has waited for the counts, so it
    // already shows the outcome of the count and not the progress indicator.
    auto* widget = list->itemWidget(list->item(row));
    auto* reason = widget->findChild<QLabel*>(QStringLiteral("tenantRowCountsError"));
    auto* retry = widget->findChild<QPushButton*>(QStringLiteral("tenantRowRetry"));
    ASSERT_NE(reason, nullptr);
    ASSERT_NE(retry, nullptr);
    // The row words the failure with the same user message the rest of the program gives for an
    // unavailable backend, so the text is compared with that message and not with a string written
    // here.
    EXPECT_EQ(reason->text().toStdString(), userMessage(Admin::unavailableFailure()));
    EXPECT_EQ(retry->text().toStdString(), l10n->text("DOCUMENT_PREVIEW.RETRY"));
    EXPECT_TRUE(page->counts().contains("demoschool")) << "the other rows are unaffected";
    TestSupport::settle();
    // The lower edge of the button, mapped into the row, may not lie below the row's own height.
    // The failure text and the button need more room than an empty counts line, so the row has to
    // grow for them.
    EXPECT_LE(retry->mapTo(widget, QPoint(0, retry->height())).y(), widget->height()) << "the row has room for its retry";
    grab(*window, "admin-tenants-count-failed.png");

    // The connection is made after openList has waited for the first counts, so the number starts
    // at zero and the first answer that raises it belongs to the retry.
    int answered = 0;
    QObject::connect(page, &Admin::NativeTenantView::countsLoaded, page, [&] { ++answered; });
    retry->click();
    // Checked right after the click, without running events in between, so the indicator has to be
    // set up during the click itself. The row is asked for again by its id because its content
    // changes when the load starts.
    EXPECT_NE(page->row("zonder-naam")->findChild<QProgressBar*>(QStringLiteral("tenantRowProgress")), nullptr)
        << "the retry loads again, with the progress indicator";
    ASSERT_TRUE(spinUntil([&] { return answered == 1; }));
    TestSupport::settle();
    EXPECT_NE(page->row("zonder-naam")->findChild<QLabel*>(QStringLiteral("tenantRowCountsError")), nullptr) << "asked again, refused again";

    // The rows stay while the list loads again, and so does their retry.
    page->load();
    // load marks the page as loading before it returns, which gives the test a moment in which the
    // old rows stand there while the new list is still on its way.
    ASSERT_TRUE(page->loading());
    auto* again = page->row("zonder-naam")->findChild<QPushButton*>(QStringLiteral("tenantRowRetry"));
    ASSERT_NE(again, nullptr);
    // This click falls inside the list's load. The request may not get lost: the indicator shows
    // at once, and the second answer arrives after the list is back.
    again->click();
    EXPECT_NE(page->row("zonder-naam")->findChild<QProgressBar*>(QStringLiteral("tenantRowProgress")), nullptr)
        << "a retry during the list's load shows the progress indicator";
    ASSERT_TRUE(spinUntil([&] { return answered == 2; })) << "and loads once the list is back";
}

// Figures load for the rows on screen only: a row a few rows below the list's bottom edge has none
// until a scroll brings it into view. (Rows grow once their figures show, so the last rows on screen
// at the first look may have slid just below the edge since.)
TEST_F(TenantWindow, CountsLoadForTheRowsOnScreenOnly)
{
    // Collects the paths as they are made and removes them at the end, also when the test stops
    // halfway. Left behind, these records would break the tests that count the tenants.
    struct Seeded {
        std::vector<std::string> paths;
        ~Seeded()
        {
            for (const auto& path : paths) (void)backend().local->firestore()->document(path).remove();
        }
    } seeded;
    // Forty records, "veel10" to "veel49". With two digits throughout, the order by text is the
    // same as the order by number, so "veel49" is the last of them. Together with the three seeded
    // tenants the list has 43 rows.
    for (int i = 10; i < 50; ++i) {
        const auto key = "veel" + std::to_string(i);
        // The path is noted before the record is written, so the cleanup covers it even if the
        // write reports a failure.
        seeded.paths.push_back("tenants/" + key);
        ASSERT_TRUE(backend().local->firestore()->document(seeded.paths.back()).set(
            {{"titel", AnyValue("Veel " + std::to_string(i))}, {"tenant", AnyValue(key)},
             {"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "tenant"}, {"status", "publish"}, {"locale", key}})}}));
    }
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 43);
    const auto viewport = list->viewport()->rect();
    QListWidgetItem* below = nullptr;
    // Takes the first row that starts more than three row heights below the viewport's bottom
    // edge. With the edge at 599 and a first row of 80 pixels, its top has to be beyond 839. The
    // distance keeps out the rows that were on screen at first and slid down when the rows above
    // them grew.
    for (int row = 0; row < list->count() && !below; ++row)
        if (list->visualItemRect(list->item(row)).top() > viewport.bottom() + 3 * list->visualItemRect(list->item(0)).height())
            below = list->item(row);
    ASSERT_NE(below, nullptr) << "the list is longer than its window";
    // The item carries the tenant's id as its user data, the same id under which the page keeps
    // its counts.
    const auto id = below->data(Qt::UserRole).toString().toStdString();
    EXPECT_TRUE(page->counts().contains("demoschool")) << "the first row is on screen";
    EXPECT_FALSE(page->counts().contains(id)) << "a row below the edge is not loaded ahead";

    // By default scrollToItem moves just far enough to make the item visible, so it ends near the
    // edge it came from. The end of the list therefore stays out of view, and its last row may not
    // have loaded.
    list->scrollToItem(below);
    ASSERT_TRUE(spinUntil([&] { return page->counts().contains(id); })) << "it loads once it shows";
    EXPECT_FALSE(page->counts().contains("veel49")) << "the last row is still far below";
}

// The language is chosen before the console opens, so the page is built mirrored and does not have
// to turn around while it is showing.
TEST_F(TenantWindow, InArabicTheListIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(page->layoutDirection(), Qt::RightToLeft);
    // Splits the picture in two halves and compares how much is drawn in them. At a width of 800
    // that is columns 400 to 799 against 0 to 399. It checks what is really painted, which a
    // correct layout direction alone does not prove.
    const auto picture = grab(*list, "admin-tenants-ar.png");
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(picture.width() / 2, 0, picture.width() / 2, picture.height())),
              TestSupport::inkPixels(picture, QRect(0, 0, picture.width() / 2, picture.height())))
        << "the rows start at the right edge";
    grab(*window, "admin-tenants-window-ar.png");
}

// Another write of the console (the overview's status switch) holds a form's Save while it runs, though
// the form itself is not saving.
TEST_F(TenantWindow, AnotherWriteOfTheConsoleHoldsTheFormsSave)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->domainInput(0), nullptr);
    // Save is enabled by this edit first. Without it the button would be off for want of a change,
    // and the check further down would prove nothing about the other write.
    type(editor->domainInput(0), QStringLiteral("noord.example"));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    overview->activeSwitch()->click();
    auto* question = overview->statusQuestion();
    ASSERT_NE(question, nullptr);
    // The button is found by its role because its text is translated. The loop stops after the
    // click: the question is answered then, and its buttons are no longer to be used.
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::AcceptRole) {
            button->click();
            break;
        }
    // These checks follow the click without events running in between, so the status write is
    // still under way. The form reports that it is not saving itself, yet its button has to be
    // off.
    EXPECT_FALSE(editor->saving());
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "the tenant model is writing";
    // isVisibleTo asks whether the indicator would show if the form does, so the answer does not
    // depend on the form being exposed on screen.
    EXPECT_TRUE(editor->saveProgress()->isVisibleTo(editor)) << "Save shows the model's write in progress";
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    // The switch is off during the write as well, so its return to enabled marks the end of that
    // write.
    ASSERT_TRUE(spinUntil([&] { return overview->activeSwitch()->isEnabled(); }));
    TestSupport::settle();
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "the edit waits for the switch, then may be saved";
    EXPECT_FALSE(editor->saveProgress()->isVisibleTo(editor));
    EXPECT_EQ(editor->saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
    // The typed domain is not saved: this test is about the button, and closing leaves the
    // tenant's domains as they were.
    editor->close();
}

// The page of a tenant and its forms: each form loads the stored record, Save waits for an edit and
// a valid value, a bad value names its reason and writes nothing.
TEST_F(TenantWindow, TheSuperAdministratorEditsATenantsDomainsFromItsPage)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    ASSERT_NE(overview->activeSwitch(), nullptr);
    EXPECT_FALSE(overview->activeSwitch()->isChecked());
    // The administrator of the platform is offered these five forms; the board's test further down
    // finds the key form missing from its own page.
    for (const auto* form : {"tenants", "abonnementen", "limieten", "apiSleutels", "dataRetentie"})
        EXPECT_NE(overview->formButton(form), nullptr) << form;
    grab(*overview, "admin-tenant-overview.png");

    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    // The form keeps the record it loaded next to the edited one. A value here shows that a stored
    // record was found, and the checks on an unedited form depend on that.
    ASSERT_FALSE(editor->original() == std::nullopt);
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "nothing edited";
    EXPECT_FALSE(editor->input("tenant")->isEnabled()) << "the name is fixed once stored";
    // The record has no field of its own for a sign-in method. The switch is derived from the list
    // in "inlogMethodes", so it is on because that list contains "email".
    EXPECT_TRUE(qobject_cast<QCheckBox*>(editor->input("email"))->isChecked()) << "from inlogMethodes";
    ASSERT_NE(editor->domainInput(0), nullptr);
    EXPECT_EQ(editor->domainInput(0)->text(), QStringLiteral("noordschool.test"));
    // The account type has no accessor for its picker, so it is found as the combo box that shares
    // the domain field's parent, which keeps the check on the same row.
    auto* accountType = editor->domainInput(0)->parentWidget()->findChild<QComboBox*>();
    ASSERT_NE(accountType, nullptr);
    ASSERT_EQ(accountType->count(), 3) << "the school edition offers pupils and automatic";
    // Checks the order as well as the texts: staff at index 0, pupils at 1 and automatic at 2.
    for (const auto& [at, key] : {std::pair{0, "MEDEWERKER"}, std::pair{1, "LEERLING"}, std::pair{2, "AUTOMATISCH"}})
        EXPECT_EQ(accountType->itemText(at).toStdString(), l10n->text(std::string("BEWERK_OMGEVING.TENANT.DOMAINS.TYPE_OPTIONS.") + key));

    // The form checks no domain text: any, in any case or repeated, is saved as typed.
    for (const auto* text : {"noordschool", "Noord.Test", ""}) {
        type(editor->domainInput(0), QString::fromUtf8(text));
        EXPECT_TRUE(editor->saveButton()->isEnabled()) << text;
    }
    // Adding a row builds the domain rows again. An input pointer taken before this must not be
    // used afterwards, which is why domainInput is asked again for both rows.
    editor->addDomainButton()->click();
    TestSupport::settle();
    type(editor->domainInput(0), QStringLiteral("noord.example"));
    ASSERT_NE(editor->domainInput(1), nullptr);
    type(editor->domainInput(1), QStringLiteral("noord.example"));
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "a repeated domain";
    type(editor->domainInput(1), QStringLiteral("leerling.noord.example"));
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-tenant-editor.png");
    // The save is followed by hand here and not through saveAndWait, because the test needs to
    // look at the form between the click and the answer.
    std::optional<bool> written;
    QObject::connect(editor, &Admin::NativeTenantForm::writeFinished, editor, [&](bool done) { written = done; });
    editor->saveButton()->click();
    // While it writes, Save's label is a small progress indicator and the rows wait.
    ASSERT_TRUE(editor->saving());
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    EXPECT_TRUE(editor->findChild<QProgressBar*>(QStringLiteral("tenantFormSaving"))->isVisible());
    // The domain inputs are locked during the write, so nothing can be typed that the reload after
    // it would throw away.
    EXPECT_FALSE(editor->domainInput(0)->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return written.has_value(); }));
    ASSERT_TRUE(*written);
    // The write's answer and the success mark are two separate moments: the form reads its record
    // again after writing, and the mark stands for the end of that. Checking saved directly after
    // the answer could be too early.
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    auto* mark = editor->findChild<QLabel*>(QStringLiteral("tenantFormSaved"));
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->text(), QString::fromStdString(l10n->text("COMMON.SUCCESS")));
    auto* check = editor->findChild<QLabel*>(QStringLiteral("tenantFormSavedSymbol"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->isVisible());
    EXPECT_EQ(check->accessibleName(), QStringLiteral("checkmark.circle")) << "the plain check, not the filled one";
    // The array is copied out of the record because stored returns a temporary, and a pointer into
    // it would not outlive this line.
    const auto domains = *stored("tenants/noordschool").at("domeinen").arrayValue();
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(*domains[0]["domein"]->stringValue(), "noord.example");
    EXPECT_EQ(*domains[1]["domein"]->stringValue(), "leerling.noord.example");
    // The second domain starts with "leerling", yet its account type is the default "medewerker".
    // The type comes from its own picker and is not guessed from the domain's text.
    EXPECT_EQ(*domains[1]["accountType"]->stringValue(), "medewerker");
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "reloaded: nothing edited";
    // The mark goes with the next field edit, not with a domain edit.
    editor->addDomainButton()->click();
    TestSupport::settle();
    EXPECT_TRUE(editor->saved());
    EXPECT_TRUE(mark->isVisible());
    // The title typed is the one already stored. Clearing and retyping it still counts as an edit,
    // so the mark disappears although the value ends up the same.
    type(editor->input("titel"), QStringLiteral("Noordschool"));
    EXPECT_FALSE(editor->saved());
}

// Each sign-in method of the form is its own switch, titled with the method's label. Saved, the
// switches are stored together as the record's "inlogMethodes" in the form's order, an unchanged one
// included, and no method under its own name.
TEST_F(TenantWindow, EachSignInMethodIsASwitchSavedAsTheRecordsList)
{
    auto* editor = openNoordschoolForm("tenants");
    ASSERT_NE(editor, nullptr);
    // One expected switch: the key the form knows it by, its translated label and whether the
    // seeded record has the method on.
    struct Method {
        const char* key;
        const char* label;
        bool stored;
    };
    const Method methods[] = {{"email", "BEWERK_OMGEVING.FIELDS.PROVIDER_EMAIL", true},
                              {"microsoft", "BEWERK_OMGEVING.FIELDS.PROVIDER_MICROSOFT", false},
                              {"google", "BEWERK_OMGEVING.FIELDS.PROVIDER_GOOGLE", false}};
    // Looked up on each use and not kept, because the form loads its record again after a save and
    // its inputs may be new ones by then.
    const auto toggle = [&](std::string_view key) { return qobject_cast<QCheckBox*>(editor->input(key)); };
    for (const auto& method : methods) {
        auto* box = toggle(method.key);
        ASSERT_NE(box, nullptr) << method.key;
        EXPECT_EQ(box->text().toStdString(), l10n->text(method.label)) << method.key;
        EXPECT_EQ(box->isChecked(), method.stored) << method.key;
    }

    // One full round: press the switch, save, wait until the form has reloaded, then read the
    // backend. Waiting for the reload matters because the next round presses a switch of the
    // reloaded form.
    const auto switchAndSave = [&](std::string_view key) {
        toggle(key)->click();
        EXPECT_TRUE(editor->saveButton()->isEnabled()) << key;
        EXPECT_TRUE(saveAndWait(*editor)) << key;
        EXPECT_TRUE(spinUntil([&] { return editor->saved(); })) << "reloaded after " << key;
        return stored("tenants/noordschool");
    };
    auto record = switchAndSave("google");
    // The stored list has "email" before "google", although google was the one just pressed. A
    // list that held just the change would lose the method that was already on.
    EXPECT_EQ(record.at("inlogMethodes"), AnyValue::array({AnyValue("email"), AnyValue("google")}));
    for (const auto& method : methods)
        EXPECT_FALSE(record.contains(method.key)) << method.key;
    ASSERT_NE(toggle("google"), nullptr);
    EXPECT_TRUE(toggle("google")->isChecked()) << "the reloaded record";
    // Pressing the same switch again has to take google out and leave email, so the test also ends
    // with the list the tenant started with.
    record = switchAndSave("google");
    EXPECT_EQ(record.at("inlogMethodes"), AnyValue::array({AnyValue("email")})) << "switched off again";

    // A field's binding marks it edited and takes the success mark away, even when it writes the
    // value already held.
    const auto& fields = editor->form().fields;
    // Searches the form's fields by their key through a projection, so the binding below is made
    // for the title whatever its position in the form.
    const auto title = std::ranges::find(fields, std::string("titel"), &Admin::TenantFormField::key);
    ASSERT_NE(title, fields.end());
    // The starting point has to be a form without edits. Otherwise the enabled Save at the end
    // could come from an earlier change.
    ASSERT_FALSE(editor->saveButton()->isEnabled());
    const auto text = editor->textBinding(*title);
    // Writes the text it has just read. Nothing in the value changes, so the two checks that
    // follow show that the act of writing is what marks the field, not a comparison with the
    // stored text.
    text.set(text.get());
    EXPECT_FALSE(editor->saved());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
}

// Text and list values are typed into a labelled one-line field with its caption above; a secret
// is masked and titled with its label.
TEST_F(TenantWindow, TextRowsAreLabelledFieldsAndASecretIsMasked)
{
    // Shown in English while no language is stored: these titles are in the stored one, Dutch.
    language->choose("en");
    // Removed after the choice above and not before it, so that no stored language is left
    // whatever the choice recorded. Interface and stored language now differ, which is the
    // situation the labels are checked in.
    ASSERT_TRUE(defaults.defaults()->remove(TranslationLanguage::storedKey));
    auto* editor = openNoordschoolForm("apiSleutels");
    ASSERT_NE(editor, nullptr);
    const struct {
        const char* key;
        const char* label;
    } plain[] = {{"openAiProjectId", "BEWERK_OMGEVING.FIELDS.OPENAI_PROJECT"},
                 {"toegestaneModellen", "BEWERK_OMGEVING.FIELDS.MODELLEN"}};
    for (const auto& row : plain) {
        auto* input = qobject_cast<QLineEdit*>(editor->input(row.key));
        ASSERT_NE(input, nullptr) << row.key;
        // The labelled field is the parent of the input. The cast proves that the row was built as
        // such a field, with the label text it holds.
        auto* field = qobject_cast<Admin::AdminField*>(input->parentWidget());
        ASSERT_NE(field, nullptr) << row.key;
        EXPECT_EQ(field->labelText()->text().toStdString(), l10n->storedLanguageText(row.label)) << row.key;
        // Guards the comparison before it: if both languages gave the same text, the equality
        // would hold whichever of them the form had used.
        EXPECT_NE(field->labelText()->text().toStdString(), l10n->text(row.label))
            << row.key << ": not the English title";
        EXPECT_EQ(input->echoMode(), QLineEdit::Normal) << row.key;
    }
    auto* secret = qobject_cast<QLineEdit*>(editor->input("openAi"));
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    const auto captions = editor->findChildren<QLabel*>();
    // The caption of the secret is found through its buddy, the widget a label stands for. A
    // caption without that link would not be found, so the check covers the link as well as the
    // text.
    const auto caption = std::ranges::find(captions, secret, &QLabel::buddy);
    ASSERT_NE(caption, captions.end());
    EXPECT_EQ((*caption)->text().toStdString(), l10n->storedLanguageText("BEWERK_OMGEVING.FIELDS.OPENAI"));
}

// A form link pushes its form onto the console's navigation, titled with the form's title; the page
// under it is titled with the record as it is now, so a saved new title shows there once the list
// reloads, and the page repeats it nowhere else.
TEST_F(TenantWindow, AFormIsPushedAndThePagesTitleFollowsTheReloadedRecord)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    // One label shows the title of whatever screen is on top, so the same pointer is read again
    // after each step: first the tenant, then the form, then the tenant under its new name.
    auto* consoleTitle = consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"));
    ASSERT_NE(consoleTitle, nullptr);
    EXPECT_EQ(consoleTitle->text().toStdString(), "Noordschool");
    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(consoleScreen->currentScreen(), editor) << "the form is on top of the console's stack";
    EXPECT_FALSE(editor->isWindow()) << "no window of its own";
    EXPECT_EQ(consoleTitle->text().toStdString(), l10n->text(editor->form().title));
    EXPECT_TRUE(consoleScreen->backButton()->isVisible());
    type(editor->input("titel"), QStringLiteral("Noordschool Oost"));
    ASSERT_TRUE(saveAndWait(*editor));
    // The new title reaches the page through the tenant list, which is read again after the save.
    // The write's own answer is not enough to wait for.
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    TestSupport::settle();
    grab(*window, "admin-tenant-form-pushed.png");
    editor->cancelButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), overview) << "Close returns to the page";
    // The form leaves the screen at once, but the page may keep it until events have run, so this
    // waits where the check above it does not have to.
    EXPECT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));
    EXPECT_EQ(consoleTitle->text().toStdString(), "Noordschool Oost") << "the page is titled with the reloaded record";
    for (auto* label : overview->findChildren<QLabel*>())
        EXPECT_NE(label->text(), QStringLiteral("Noordschool Oost")) << "the title bar alone names the tenant";
}

// The form's domain operations: a value is read as text or empty, the account type defaults to
// "medewerker", a change keeps the row's other keys, and out-of-range rows are left alone.
TEST_F(TenantWindow, TheDomainRowsAreReadAndChangedThroughTheFormsOperations)
{
    auto* editor = openNoordschoolForm("tenants");
    ASSERT_NE(editor, nullptr);
    // Index 0 is the tenant's one stored domain. Index 5 does not exist, and reading it gives an
    // empty text, or the default account type, where a caller might expect an error.
    EXPECT_EQ(editor->domainValue(0, "domein"), "noordschool.test");
    EXPECT_EQ(editor->domainValue(5, "domein"), "");
    EXPECT_EQ(editor->domainAccountType(5), "medewerker");
    editor->addDomain();
    TestSupport::settle();
    ASSERT_NE(editor->domainInput(1), nullptr) << "the rows are built again";
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "an added row marks the domains changed";
    const struct {
        const char* key;
        const char* text;
    } changes[] = {{"domein", "leerling.noord.example"}, {"accountType", "leerling"}, {"schoolId", "school-noord"}};
    // The three keys are set one after another and checked together afterwards, which shows that
    // setting one does not undo another.
    for (const auto& change : changes) editor->setDomainValue(1, change.key, change.text);
    for (const auto& change : changes) EXPECT_EQ(editor->domainValue(1, change.key), change.text) << change.key;
    EXPECT_EQ(editor->domainAccountType(1), "leerling");
    // The row got its "uniqueKey" when it was added. A change that replaced the row, and not one
    // key in it, would lose it.
    EXPECT_FALSE(editor->domainValue(1, "uniqueKey").empty()) << "the other keys stay";
    // Neither row 9 call may change anything: there are two rows, at 0 and 1. After that, removing
    // row 0 moves the added row into its place, so index 0 reads "leerling.noord.example" and
    // index 1 has no input.
    editor->setDomainValue(9, "domein", "nergens");
    editor->removeDomain(9);
    editor->removeDomain(0);
    TestSupport::settle();
    EXPECT_EQ(editor->domainValue(0, "domein"), "leerling.noord.example");
    EXPECT_EQ(editor->domainInput(0)->text(), QStringLiteral("leerling.noord.example"));
    EXPECT_EQ(editor->domainInput(1), nullptr);
    editor->close();
}

// A row added and saved untyped is stored as made; removing every row stores an empty list.
TEST_F(TenantWindow, AnUntypedDomainRowIsSavedAndRemovingEveryRowLeavesNone)
{
    auto* editor = openNoordschoolForm("tenants");
    ASSERT_NE(editor, nullptr);
    // The row is added and nothing is typed into it, so what is stored shows the values a new row
    // starts with: an empty domain, the staff account type, an empty school and a key of its own.
    editor->addDomainButton()->click();
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    ASSERT_TRUE(saveAndWait(*editor));
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    const auto domains = *stored("tenants/noordschool").at("domeinen").arrayValue();
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(*domains[0]["domein"]->stringValue(), "noordschool.test");
    EXPECT_EQ(*domains[1]["domein"]->stringValue(), "");
    EXPECT_EQ(*domains[1]["accountType"]->stringValue(), "medewerker");
    EXPECT_EQ(*domains[1]["schoolId"]->stringValue(), "");
    const auto key = QString::fromStdString(*domains[1]["uniqueKey"]->stringValue());
    // The key has the shape of a UUID in capitals: groups of 8, 4, 4, 4 and 12 hexadecimal digits.
    // The pattern is anchored at both ends, so braces around it or lower case letters would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(key).hasMatch()) << key.toStdString();

    // Finds a Delete button inside the domains box, looking up the box as well, since removing a
    // row builds the rows again. When no row is left there is no button and the result is null.
    const auto remove = [&] {
        auto* box = editor->findChild<QGroupBox*>(QStringLiteral("tenantDomains"));
        return box ? TestSupport::widgetWithText<QPushButton>(*box, QString::fromStdString(l10n->text("COMMON.DELETE"))) : nullptr;
    };
    // Ends when the lookup gives null. With the two domains stored above that takes two presses,
    // and the rows get time to be rebuilt after each.
    while (auto* button = remove()) {
        button->click();
        TestSupport::settle();
    }
    ASSERT_TRUE(saveAndWait(*editor));
    // The field has to be there with an empty array in it. A save that skipped an empty list would
    // leave the two old domains in the record.
    EXPECT_EQ(stored("tenants/noordschool").at("domeinen"), AnyValue(AnyValue::Array{}));
}

// A licence count has to be a whole number that is not negative. The seeded 250 is the reference:
// as long as the typed text is refused, the backend must keep it.
TEST_F(TenantWindow, ANumberThatIsNoneKeepsSaveDisabledAndWritesNothing)
{
    auto* editor = openNoordschoolForm("abonnementen");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("aantalLicenties"))->text(), QStringLiteral("250"));
    auto* customer = qobject_cast<QComboBox*>(editor->input("klant"));
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->currentText(), QStringLiteral("Stichting Noord"));
    // The first entry is a dash, which stands for no customer, so the real customers start at
    // index 1.
    EXPECT_EQ(customer->itemText(0), QStringLiteral("—"));
    // Three kinds of wrong input: a letter after digits, a negative number and a fraction. Save
    // goes off for each, and no text explains it.
    for (const auto* text : {"12a", "-3", "1.5"}) {
        type(editor->input("aantalLicenties"), QString::fromUtf8(text));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << text;
        EXPECT_EQ(reason(*editor), "") << text;
    }
    // The button is disabled, and click on a disabled Qt button does nothing. This shows that the
    // refused text does not reach the backend by that way.
    editor->saveButton()->click();
    TestSupport::settle();
    EXPECT_EQ(*stored("abonnementen/noordschool-abonnement").at("aantalLicenties").numberValue(), 250);
    // A leading plus sign is accepted and does not survive: the record holds the number 300, not
    // the text that was typed.
    type(editor->input("aantalLicenties"), QStringLiteral("+300"));
    ASSERT_TRUE(saveAndWait(*editor));
    EXPECT_EQ(*stored("abonnementen/noordschool-abonnement").at("aantalLicenties").numberValue(), 300);
}

TEST_F(TenantWindow, RetentionRulesAreChosenFromTheirPeriods)
{
    auto* editor = openNoordschoolForm("dataRetentie");
    ASSERT_NE(editor, nullptr);
    // The tenant has seven rules, at index 0 to 6. Asking for the picker at 7 gives null, which
    // marks the end.
    ASSERT_NE(editor->retentionPicker(6), nullptr);
    EXPECT_EQ(editor->retentionPicker(7), nullptr);
    auto* files = editor->retentionPicker(6);
    EXPECT_EQ(files->count(), 13);
    EXPECT_EQ(files->currentText().toStdString(), l10n->text("BEWERK_OMGEVING.DATA_RETENTIE.RETENTION_PERIODS.1_YEAR"));
    const int summer = files->findData(QStringLiteral("summer"));
    // Setting the index in code changes what the box shows but does not emit activated, which Qt
    // sends for a choice by the user. The signal is sent by hand to stand for that choice, and the
    // form's value is checked after it.
    files->setCurrentIndex(summer);
    Q_EMIT files->activated(summer);
    EXPECT_EQ(editor->retentionPeriod(6), "summer");
    // The rules are one field of the record, so a change in a single rule marks the whole
    // "bewaartermijn" field as edited.
    EXPECT_TRUE(editor->state().dirty.contains("bewaartermijn"));
    EXPECT_EQ(editor->collectionLabel(6).toStdString(), l10n->text("BEWERK_PERMISSIE.TENANT.COLLECTIONS.BESTANDEN"));
    EXPECT_EQ(editor->retentionPeriod(7), "3") << "past the last rule, the default period";
    grab(*editor, "admin-tenant-retention.png");
    ASSERT_TRUE(saveAndWait(*editor));
    // The list is stored as a whole, so the number of rules and the first of them are checked too:
    // changing the seventh may not drop or alter the rest.
    const auto rules = *stored("dataRetentie/noordschool-retentie").at("bewaartermijn").arrayValue();
    ASSERT_EQ(rules.size(), 7u);
    EXPECT_EQ(*rules[6]["retentie"]->stringValue(), "summer");
    EXPECT_EQ(*rules[6]["collectie"]->stringValue(), "bestanden");
    EXPECT_EQ(*rules[0]["retentie"]->stringValue(), "3") << "the other rules as they were";
}

// The key shows masked; rotation asks first and replaces the stored key without showing it.
TEST_F(TenantWindow, TheOpenAIKeyIsMaskedAndRotatedAfterAQuestion)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* editor = openForm(*overview, "apiSleutels");
    ASSERT_NE(editor, nullptr);
    auto* key = qobject_cast<QLineEdit*>(editor->input("openAi"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    // text gives the real content and displayText what is painted. That they differ shows the mask
    // is in effect, beyond the echo mode being set.
    EXPECT_NE(key->displayText(), key->text());
    ASSERT_NE(editor->rotateButton(), nullptr);
    // An edit in another field is enough to turn the rotation off. Rotating reloads the record,
    // and an edit not yet saved would be lost in that.
    type(editor->input("openAiProjectId"), QStringLiteral("proj_other"));
    EXPECT_FALSE(editor->rotateButton()->isEnabled()) << "unsaved edits first";
    // Two ways of closing are tried after each other, close and the Escape key. With an unsaved
    // edit neither may take the form away.
    editor->close();
    QTest::keyClick(editor, Qt::Key_Escape);
    TestSupport::settle();
    ASSERT_NE(overview->editor(), nullptr) << "unsaved edits keep the sheet open";
    // Close is the way back to the page: it drops the edits without asking, and nothing is written.
    editor->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));
    EXPECT_EQ(*stored("apiSleutels/noordschool-sleutels").at("openAiProjectId").stringValue(), "proj_noord");

    editor = openForm(*overview, "apiSleutels");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->rotateButton()->isEnabled());
    // Another write of the tenant model holds the button, not only the form's own.
    auto& tenants = consoleScreen->workspace()->tenants();
    ASSERT_TRUE(tenants.beginWrite());
    EXPECT_FALSE(editor->rotateButton()->isEnabled()) << "while another tenant write runs";
    tenants.endWrite();
    ASSERT_TRUE(editor->rotateButton()->isEnabled());
    const auto before = *stored("apiSleutels/noordschool-sleutels").at("openAi").stringValue();
    // The title reads the stored language, not the interface's.
    const std::string storedCode = language->value() == "de" ? "fr" : "de";
    ASSERT_TRUE(defaults.defaults()->set("native.language", DesktopCore::JSONValue(storedCode)));
    editor->rotateButton()->click();
    auto* question = editor->rotationQuestion();
    ASSERT_NE(question, nullptr);
    // The question names the project whose key is replaced, so the person can see what the answer
    // applies to.
    EXPECT_TRUE(question->text().contains(QStringLiteral("proj_noord")));
    EXPECT_EQ(question->windowTitle().toStdString(),
              TranslationCatalogs::shared()->translate("BEWERK_OMGEVING.API_SLEUTELS.OPENAI.ROTATE_KEY", storedCode));
    grab(*editor, "admin-tenant-keys.png");
    std::optional<bool> rotated;
    QObject::connect(editor, &Admin::NativeTenantForm::writeFinished, editor, [&](bool done) { rotated = done; });
    QAbstractButton* yes = nullptr;
    // The confirming button has the destructive role here, where the status question uses the
    // accept role. Searching for the accept role would find nothing and the ASSERT below would
    // fail.
    for (auto* button : question->buttons())
        if (question->buttonRole(button) == QMessageBox::DestructiveRole) yes = button;
    ASSERT_NE(yes, nullptr);
    yes->click();
    ASSERT_TRUE(spinUntil([&] { return rotated.has_value(); }));
    // On failure the form's own error line is added to the test's message, since the bare false
    // would not say why the rotation was refused.
    ASSERT_TRUE(*rotated) << editor->findChild<QLabel*>(QStringLiteral("tenantFormError"))->text().toStdString();
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    const auto after = *stored("apiSleutels/noordschool-sleutels").at("openAi").stringValue();
    EXPECT_NE(after, before);
    // The password field holds the new key after the reload, so a later save of the form works
    // with the new key and not with the replaced one.
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("openAi"))->text().toStdString(), after) << "the reloaded record";
    // The new key may sit in the masked field but in none of the form's labels, such as a message
    // that the rotation succeeded.
    for (auto* label : editor->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(QString::fromStdString(after)));
}

// The red line over the form is the tenant model's failure, whichever tenant operation set it; the
// form's content stays beside it, and the form's next load clears it. Any tenant write holds the form open.
TEST_F(TenantWindow, TheModelsFailureShowsOverTheFormUntilItsNextLoad)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle().toStdString(), l10n->text(editor->form().title));
    // The failure is set on the shared model directly, which stands for a failure that some other
    // tenant screen caused.
    auto& tenants = consoleScreen->workspace()->tenants();
    auto* line = editor->findChild<QLabel*>(QStringLiteral("tenantFormError"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isHidden());
    tenants.setError("De status kon niet worden gewijzigd.");
    // No events run between setting the failure and this check, so the line has to follow the
    // model's change directly.
    EXPECT_FALSE(line->isHidden());
    EXPECT_EQ(line->text(), QStringLiteral("De status kon niet worden gewijzigd."));
    ASSERT_NE(editor->input("tenant"), nullptr);
    EXPECT_TRUE(editor->input("tenant")->isVisibleTo(editor)) << "the editing content stays";
    grab(*editor, "admin-tenant-form-model-error.png");
    editor->load();
    // The failure is gone as soon as load returns and does not wait for the record to arrive; the
    // wait after it is for the form.
    EXPECT_EQ(tenants.error(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_TRUE(line->isHidden());

    // The form has no edits, so the write is the one thing that can hold it open. Escape and the
    // Close button are both tried, and after endWrite the same Close button works.
    ASSERT_TRUE(tenants.beginWrite());
    QTest::keyClick(editor, Qt::Key_Escape);
    editor->cancelButton()->click();
    TestSupport::settle();
    EXPECT_NE(overview->editor(), nullptr) << "another screen's write holds the clean form open";
    tenants.endWrite();
    editor->cancelButton()->click();
    EXPECT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));
}

// A new tenant from the list: a bad name keeps Save disabled with its reason; a good one is stored
// under its name's digest, published.
TEST_F(TenantWindow, ANewTenantIsCreatedFromTheListsSheet)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->newTenantButton()->isVisible());
    bool reloaded = false;
    // The flag follows the list's loaded signal. It is set back to false after the first round, so
    // that the second wait is met by a new load and not by the one already seen.
    QObject::connect(page, &Admin::NativeTenantView::loaded, page, [&] { reloaded = true; });
    // Closed without saving, the list is still read again.
    page->newTenantButton()->click();
    ASSERT_NE(page->newTenantEditor(), nullptr);
    page->newTenantEditor()->reject();
    // Two things have to come true: the list was read again and the page has let go of the sheet.
    // The second matters because the next click has to make a new one.
    ASSERT_TRUE(spinUntil([&] { return reloaded && page->newTenantEditor() == nullptr; }));
    reloaded = false;

    page->newTenantButton()->click();
    auto* editor = page->newTenantEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    TestSupport::settle();
    // A new tenant starts with this switch on, before anything is typed.
    EXPECT_TRUE(qobject_cast<QCheckBox*>(editor->input("identityBroker"))->isChecked());
    type(editor->input("titel"), QStringLiteral("Acme School"));
    type(editor->input("tenantId"), QStringLiteral("acme-school-tenant"));
    // Names that have to be refused: one with a capital, one of three characters, the word
    // "default", one that starts with a digit and one that ends in a hyphen. The accepted
    // "acme-school" shows that a hyphen inside the name is fine. The other fields are filled in
    // first, so the name alone keeps Save off.
    for (const auto* name : {"Acme", "ab1", "default", "1acme", "acme-"}) {
        type(editor->input("tenant"), QString::fromUtf8(name));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << name;
        EXPECT_EQ(reason(*editor), "") << name;
    }
    type(editor->input("tenant"), QStringLiteral("acme-school"));
    ASSERT_TRUE(editor->saveButton()->isEnabled()) << reason(*editor);
    grab(*editor, "admin-tenant-new.png");
    ASSERT_TRUE(saveAndWait(*editor));
    ASSERT_TRUE(spinUntil([&] { return reloaded && page->newTenantEditor() == nullptr; }));
    // The document id is the SHA-256 digest, in hexadecimal, of "native-tenant:" followed by the
    // tenant's name. The same name leads to the same id, so a name has one place in the
    // collection.
    const auto id = DesktopCore::sha256Hex(std::string("native-tenant:acme-school"));
    const auto data = stored("tenants/" + id);
    EXPECT_EQ(*data.at("titel").stringValue(), "Acme School");
    EXPECT_EQ(*data.at("_fl_meta_")["status"]->stringValue(), "publish");
    // The row is looked for after the list has loaded again, so the new tenant shows without the
    // page being reopened.
    EXPECT_GE(rowOf(*rows(*page), "Acme School"), 0);
}

TEST_F(TenantWindow, InArabicTheTenantsPageAndFormAreMirrored)
{
    // Follows the Arabic interface past the list: the tenant's page, a form on it and the
    // provisioning wizard, each of which has to turn its layout around.
    language->choose("ar");
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->layoutDirection(), Qt::RightToLeft);
    grab(*overview, "admin-tenant-overview-ar.png");
    auto* editor = openForm(*overview, "tenants");
    ASSERT_NE(editor, nullptr);
    // The picture is taken now and judged at the end, because the form is closed before the wizard
    // is opened.
    const auto picture = grab(*editor, "admin-tenant-editor-ar.png");
    editor->close();
    consoleScreen->backButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), page) << "back returns to the list";
    // The page left the navigation and goes once the event loop deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page->overview(), nullptr);
    page->setupButton()->click();
    ASSERT_NE(page->setupWizard(), nullptr);
    // The button is null until the customers have been read, so its existence is what tells that
    // the list is there.
    ASSERT_TRUE(spinUntil([&] { return page->setupWizard()->customerButton("klant-demo") != nullptr; }));
    page->setupWizard()->customerButton("klant-demo")->click();
    // The steps view can exist before its run has been read. The snapshot has to be there and the
    // wizard idle, or the picture would show a half-filled screen.
    ASSERT_TRUE(spinUntil([&] { return page->setupWizard()->steps() && page->setupWizard()->steps()->snapshot().has_value() && !page->setupWizard()->busy(); }));
    TestSupport::settle();
    EXPECT_EQ(page->setupWizard()->layoutDirection(), Qt::RightToLeft);
    grab(*page->setupWizard(), "admin-tenant-setup-ar.png");
    // Just the top third is compared, where the title and the first rows are. At 800 by 900 that
    // is the upper 300 rows of pixels, right half against left half.
    EXPECT_GT(TestSupport::inkPixels(picture, QRect(picture.width() / 2, 0, picture.width() / 2, picture.height() / 3)),
              TestSupport::inkPixels(picture, QRect(0, 0, picture.width() / 2, picture.height() / 3)))
        << "the title and first rows start at the right edge";
}

// The page's Active switch asks first: Cancel writes nothing and the switch springs back; Confirm
// writes the status and the reloaded list brings it.
TEST_F(TenantWindow, ThePagesStatusSwitchWritesOnlyAfterConfirming)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* active = overview->activeSwitch();
    EXPECT_FALSE(overview->confirmStatus());
    EXPECT_FALSE(overview->desiredActive());
    // Presses the switch and answers the question with the button of the given role. Before
    // answering it checks that the page holds the open question and the status asked for. It
    // returns early when no question came up, since an EXPECT does not stop the lambda and the
    // next line would use a null pointer.
    const auto answer = [&](QMessageBox::ButtonRole role) {
        active->click();
        auto* question = overview->statusQuestion();
        EXPECT_NE(question, nullptr);
        if (!question) return;
        EXPECT_TRUE(overview->confirmStatus());
        EXPECT_TRUE(overview->desiredActive());
        EXPECT_EQ(question->text().toStdString(), l10n->text("GROUPS.ACTIVE"));
        for (auto* button : question->buttons())
            if (question->buttonRole(button) == role) {
                button->click();
                break;
            }
    };
    answer(QMessageBox::RejectRole);
    TestSupport::settle();
    EXPECT_FALSE(active->isChecked());
    EXPECT_FALSE(overview->confirmStatus());
    EXPECT_TRUE(overview->desiredActive()) << "the status last asked for stays";
    // The backend is read too: a switch that sprang back on screen would not prove that nothing
    // was written.
    EXPECT_EQ(storedStatus("tenants/noordschool"), "review");

    std::optional<bool> written;
    // Connected after the cancelled round, so the first answer seen belongs to the confirmed one.
    QObject::connect(overview, &Admin::NativeTenantSections::statusWritten, overview, [&](bool done) { written = done; });
    answer(QMessageBox::AcceptRole);
    ASSERT_TRUE(spinUntil([&] { return written.has_value(); }));
    EXPECT_TRUE(*written);
    EXPECT_EQ(storedStatus("tenants/noordschool"), "publish");
    // The write's answer comes before the list has been read again, and the switch and the row
    // take their state from that list. Both are checked after the reload.
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    TestSupport::settle();
    EXPECT_TRUE(active->isChecked());
    auto* list = rows(*page);
    EXPECT_EQ(rowText(*list, rowOf(*list, "Noordschool"), "tenantRowStatus").toStdString(), l10n->text("GROUPS.ACTIVE"))
        << "the reloaded list brings the new status";
    grab(*overview, "admin-tenant-overview-published.png");

    // Changed elsewhere since it was listed: confirming writes nothing and the page says why.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update({{"tenantId", AnyValue("elders")}}));
    // Emptied, because the earlier answer would otherwise satisfy the next wait at once.
    written.reset();
    active->click();
    ASSERT_NE(overview->statusQuestion(), nullptr);
    // The switch is on now, so pressing it asks for the opposite and the question is worded as
    // inactive.
    EXPECT_EQ(overview->statusQuestion()->text().toStdString(), l10n->text("GROUPS.INACTIVE"));
    for (auto* button : overview->statusQuestion()->buttons())
        if (overview->statusQuestion()->buttonRole(button) == QMessageBox::AcceptRole) {
            button->click();
            break;
        }
    ASSERT_TRUE(spinUntil([&] { return written.has_value(); }));
    EXPECT_FALSE(*written);
    // The status stays "publish" from the confirmed round, which shows that the refused one wrote
    // nothing.
    EXPECT_EQ(storedStatus("tenants/noordschool"), "publish");
    EXPECT_EQ(overview->findChild<QLabel*>(QStringLiteral("tenantOverviewError"))->text().toStdString(),
              userMessage(Admin::unavailableFailure()));
    grab(*overview, "admin-tenant-overview-refused.png");
    // Puts the tenant back as it was for the tests that share this backend: its own id and the
    // status "review". The dotted key changes the one value inside the meta data and leaves its
    // other entries alone.
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update(
        {{"tenantId", AnyValue("noordschool-tenant")}, {"_fl_meta_.status", AnyValue("review")}}));
}

// Another tenant write of the console (the overview's status switch) holds the domains, the
// retention rules and the modules of a form already open, and frees them when it ends.
// The switch and the red line under it follow the tenant model, whichever view wrote or failed.
TEST_F(TenantWindow, ThePagesSwitchAndItsRedLineFollowTheTenantModel)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_LE(overview->maximumWidth(), 760) << "a readable column, however wide the console";
    auto* active = overview->activeSwitch();
    auto* error = overview->findChild<QLabel*>(QStringLiteral("tenantOverviewError"));
    ASSERT_NE(active, nullptr);
    ASSERT_NE(error, nullptr);
    // The test works on the model and not on another screen, since the page has to react to the
    // model's state whoever changed it.
    auto& tenants = consoleScreen->workspace()->tenants();
    ASSERT_TRUE(active->isEnabled());
    // The switch changes during beginWrite and endWrite themselves; no events run between those
    // calls and the checks.
    ASSERT_TRUE(tenants.beginWrite());
    EXPECT_FALSE(active->isEnabled()) << "while another view writes a tenant";
    tenants.endWrite();
    EXPECT_TRUE(active->isEnabled());

    // The text is one that this page did not produce, so showing it proves that the line reads the
    // model and not a failure of the page's own.
    tenants.setError(std::string("Opslaan mislukt"));
    TestSupport::settle();
    EXPECT_TRUE(error->isVisibleTo(overview));
    EXPECT_EQ(error->text(), QStringLiteral("Opslaan mislukt")) << "a failure another view left in the model";
    grab(*overview, "admin-tenant-overview-model-error.png");
    tenants.setError(std::nullopt);
    TestSupport::settle();
    EXPECT_FALSE(error->isVisibleTo(overview)) << "gone once the model holds none";
}

// A row's figures load once per status and retry: a reload of the list that leaves a tenant's status
// as it was keeps its figures, one that changes it loads them again. Digits take one width.
TEST_F(TenantWindow, ARowsFiguresLoadAgainOnlyWhenItsStatusChanges)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->countsPending() && page->counts().contains("demoschool"); }));
    auto* list = rows(*page);
    // Returns the number label of a row, which exists once the row's figures have arrived. Null
    // means that the row is missing or that its counts line holds no figures at this moment.
    const auto figures = [&](const char* title) -> QWidget* {
        const int row = rowOf(*list, title);
        auto* widget = row < 0 ? nullptr : list->itemWidget(list->item(row));
        return widget ? widget->findChild<QLabel*>(QStringLiteral("ADMIN.SCHOOLS")) : nullptr;
    };
    auto* number = qobject_cast<QLabel*>(figures("Demoschool"));
    ASSERT_NE(number, nullptr);
    // Runs where the machine really has a fixed-pitch font, since a font request can be met with
    // another one. The widths of "1111" and "8888" are compared because in a proportional font
    // those two often differ.
    if (QFontInfo(monospacedFont()).fixedPitch()) {
        EXPECT_TRUE(QFontInfo(number->font()).fixedPitch()) << "digits of one width";
        const QFontMetrics metrics(number->font());
        EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1111")), metrics.horizontalAdvance(QStringLiteral("8888")));
    }

    auto record = stored("tenants/noordschool");
    // The update below replaces the whole meta map, so it starts from a copy of the stored one
    // with the status changed. Writing the status alone in this way would drop the environment,
    // the schema and the locale.
    auto meta = *record.at("_fl_meta_").mapValue();
    meta["status"] = AnyValue("publish");
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update({{"_fl_meta_", AnyValue(meta)}}));
    std::optional<bool> reloaded;
    // The check is made inside the signal, at the moment the list is back and before a new count
    // can have been answered. Looked at later, Noordschool's figures would be there again and the
    // difference could not be seen.
    QObject::connect(page, &Admin::NativeTenantView::loaded, page, [&] {
        reloaded = figures("Demoschool") != nullptr && figures("Noordschool") == nullptr;
    });
    page->load();
    ASSERT_TRUE(spinUntil([&] { return reloaded.has_value(); }));
    EXPECT_TRUE(*reloaded) << "the unchanged tenant keeps its figures, the published one loads them again";
    ASSERT_TRUE(spinUntil([&] { return !page->countsPending(); }));
    EXPECT_NE(figures("Noordschool"), nullptr) << "the new load fills the line";
    // Sets the status back to "review" through the same copied map, so the tenant ends as the seed
    // made it.
    meta["status"] = AnyValue("review");
    ASSERT_TRUE(backend().local->firestore()->document("tenants/noordschool").update({{"_fl_meta_", AnyValue(meta)}}));
}

// A row's figures belong to its counts line: a row filtered away and shown again gets a new line,
// which starts empty and loads them itself.
TEST_F(TenantWindow, ARowShownAgainAfterASearchLoadsItsFiguresAnew)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->countsPending() && page->counts().contains("demoschool"); }));
    page->setQuery(QStringLiteral("Noordschool"));
    TestSupport::settle();
    // A row that the search leaves out has no widget. The line that held the figures is gone with
    // it, which is why the next part has to load them again.
    ASSERT_EQ(page->row("demoschool"), nullptr);
    page->setQuery(QString());
    // No events run between restoring the list and the checks that follow, so they see the new
    // line before its figures can arrive.
    auto* row = page->row("demoschool");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(page->counts().contains("demoschool")) << "a new line holds no figures yet";
    EXPECT_NE(row->findChild<QProgressBar*>(QStringLiteral("tenantRowProgress")), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->countsPending() && page->counts().contains("demoschool"); }));
    EXPECT_EQ(page->counts().at("demoschool").schools, 2);
}

TEST_F(TenantWindow, AnotherTenantWriteHoldsTheDomainsRetentionAndModules)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto& tenants = consoleScreen->workspace()->tenants();
    // Pairs each form with the object name of its special section, so the same steps run for the
    // domains, the retention rules and the modules.
    const struct {
        const char* form;
        const char* section;
    } sections[] = {{"tenants", "tenantDomains"}, {"dataRetentie", "tenantRetention"}, {"abonnementen", "tenantModules"}};
    for (const auto& c : sections) {
        auto* editor = openForm(*overview, c.form);
        ASSERT_NE(editor, nullptr) << c.form;
        auto* section = editor->findChild<QWidget*>(QString::fromLatin1(c.section));
        ASSERT_NE(section, nullptr) << c.form;
        // The widgets are collected once and counted three times, before, during and after the
        // write. This relies on the section keeping its widgets when the lock changes; the lock
        // may enable or disable them but not build them again.
        const auto controls = section->findChildren<QWidget*>();
        const auto editable = [&] {
            // Counts the controls a person can change: pickers, buttons of every kind and text
            // fields. Labels and containers are also children of the section and stay enabled, so
            // they are left out.
            return std::ranges::count_if(controls, [](QWidget* control) {
                return (qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control))
                    && control->isEnabled();
            });
        };
        // The field rows too, except a stored record's fixed fields, which stay locked.
        const auto editableRows = [&] {
            return std::ranges::count_if(editor->form().fields, [&](const Admin::TenantFormField& field) {
                const auto* input = editor->input(field.key);
                return input && input->isEnabled();
            });
        };
        // Remembers how many rows can be edited before the lock. Comparing with this number
        // afterwards, and not just with more than zero, shows that a fixed field such as the
        // stored tenant's name was not unlocked on the way.
        const auto rows = editableRows();
        ASSERT_GT(editable(), 0) << c.form;
        // A form may consist of its section alone. Without this exception a form that lists no
        // fields would fail, as it has no rows to count.
        ASSERT_TRUE(rows > 0 || editor->form().fields.empty()) << c.form;
        ASSERT_TRUE(tenants.beginWrite()) << c.form;
        EXPECT_EQ(editable(), 0) << c.form << " while another write runs";
        EXPECT_EQ(editableRows(), 0) << c.form << " while another write runs";
        // The key is compared as a string_view, since two plain character pointers would be
        // compared by address.
        if (c.form == std::string_view("dataRetentie")) grab(*editor, "admin-tenant-retention-held.png");
        if (c.form == std::string_view("tenants")) grab(*editor, "admin-tenant-rows-held.png");
        tenants.endWrite();
        EXPECT_GT(editable(), 0) << c.form << " once the write ends";
        EXPECT_EQ(editableRows(), rows) << c.form << " once the write ends";
        // The form is closed before the next one is opened, so openForm finds the tenant's page
        // and its links in front.
        editor->cancelButton()->click();
        TestSupport::settle();
    }
}

TEST_F(TenantWindow, ASubscriptionsELearningModuleIsSwitchedOnForEverySchool)
{
    auto* editor = openNoordschoolForm("abonnementen");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->findChild<QLabel*>(QStringLiteral("tenantTermsLink")), nullptr);
    auto* modules = editor->findChild<QGroupBox*>(QStringLiteral("tenantModules"));
    ASSERT_NE(modules, nullptr);
    // One switch is shown for a course as long as none is chosen. The test takes the first, so it
    // does not depend on which courses are published.
    const auto switches = modules->findChildren<QCheckBox*>();
    ASSERT_FALSE(switches.empty()) << "the published e-learning courses";
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    auto* first = switches.front();
    first->click();
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-tenant-subscription.png");
    ASSERT_TRUE(saveAndWait(*editor));
    // The record is kept in a variable because the pointer on the next line, and the names bound
    // to the map's entry, all point into it.
    const auto data = stored("abonnementen/noordschool-abonnement");
    const auto* configs = data.at("eLearningModuleConfigs").mapValue();
    ASSERT_NE(configs, nullptr);
    ASSERT_EQ(configs->size(), 1u);
    const auto& [id, settings] = *configs->begin();
    EXPECT_EQ(settings["enabled"]->boolValue(), true);
    // Switching a course on without naming schools stores the single entry "*", so a school added
    // later is covered without changing the record.
    EXPECT_EQ(settings["schoolIds"]->describe(), AnyValue::array({AnyValue("*")}).describe());
    // The choice is written in two places, the detailed configuration and the plain on-or-off map,
    // under the same course id. Both have to agree.
    EXPECT_EQ((*data.at("eLearningModules").mapValue()).at(id).boolValue(), true);
    EXPECT_EQ(data.at("aantalLicenties").numberValue(), 250) << "only the edited keys are written";
}

// The platform's super administrator keeps the subscription's modules and Save after switching the
// console to another tenant: being super goes with the signed-in roles, not the tenant administered.
TEST_F(TenantWindow, ASuperAdministeringAnotherTenantStillChangesTheModules)
{
    ASSERT_NE(openConsole(), nullptr);
    // After this the console administers Demoschool, while the tenant being edited below is
    // Noordschool. The rights have to come from the person's roles for that to work.
    ASSERT_TRUE(chooseTenant("demoschool"));
    auto& admin = consoleScreen->workspace()->admin();
    auto& tenants = consoleScreen->workspace()->tenants();
    bool listed = false;
    // No list screen is open in this test, so the model is asked for the tenants directly and its
    // callback tells when they are there.
    tenants.loadTenants([&] { listed = true; });
    ASSERT_TRUE(spinUntil([&] { return listed; }));
    const auto noordschool =
        std::ranges::find_if(tenants.tenants(), [](const auto& record) { return record.title() == "Noordschool"; });
    ASSERT_NE(noordschool, tenants.tenants().end()) << "the super lists every tenant";
    const auto* form = Admin::tenantForm(Admin::tenantForms(), "abonnementen");
    ASSERT_NE(form, nullptr);
    // The form is made on the stack from the model's record and shown by itself, without the
    // console's navigation around it. It depends on the console's models, which belong to the
    // fixture and outlive it.
    Admin::NativeTenantForm editor(admin, tenants, *form, *noordschool, false, *l10n);
    editor.resize(800, 700);
    // It has to be shown, since isVisible is false for a widget whose window is not open.
    editor.show();
    ASSERT_TRUE(spinUntil([&] { return !editor.loading(); }));
    TestSupport::settle();
    auto* modules = editor.findChild<QGroupBox*>(QStringLiteral("tenantModules"));
    ASSERT_NE(modules, nullptr);
    ASSERT_FALSE(modules->findChildren<QCheckBox*>().empty());
    EXPECT_TRUE(modules->isEnabled());
    EXPECT_TRUE(editor.saveButton()->isVisible());
    modules->findChildren<QCheckBox*>().front()->click();
    TestSupport::settle();
    EXPECT_TRUE(editor.saveButton()->isEnabled());
}

// The page asks the tenant model who is the super administrator: one who administers another
// tenant in the console still switches a tenant's status and reaches its super-only forms.
TEST_F(TenantWindow, ASuperAdministeringAnotherTenantStillGetsTheStatusSwitchAndEveryForm)
{
    ASSERT_NE(openConsole(), nullptr);
    ASSERT_TRUE(chooseTenant("demoschool"));
    // The page is made here and loaded by hand, where openList would go through a route of the
    // console. The route is not needed: the question is what the page offers when its workspace
    // administers another tenant.
    Admin::NativeTenantView page(*consoleScreen->workspace(), *l10n);
    page.resize(800, 600);
    page.show();
    page.load();
    ASSERT_TRUE(spinUntil([&] { return !page.loading(); }));
    TestSupport::settle();
    // openOverview needs the page to be shown and laid out, because it clicks on the row's
    // position.
    auto* overview = openOverview(page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_NE(overview->activeSwitch(), nullptr);
    EXPECT_NE(overview->formButton("apiSleutels"), nullptr);
}

// A module switch whose change the form refuses leaves the record as loaded: Save stays off and the
// switch shows the stored choice again.
TEST_F(TenantWindow, AModuleSwitchThatChangesNothingLeavesSaveOff)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Noordschool");
    ASSERT_NE(overview, nullptr);
    auto* editor = openForm(*overview, "abonnementen");
    ASSERT_NE(editor, nullptr);
    auto* modules = editor->findChild<QGroupBox*>(QStringLiteral("tenantModules"));
    ASSERT_NE(modules, nullptr);
    ASSERT_FALSE(modules->findChildren<QCheckBox*>().empty());
    // A first save makes the record hold a course, and the rest of the test takes the course's id
    // from there. That way no id has to be written into the test.
    modules->findChildren<QCheckBox*>().front()->click();
    TestSupport::settle();
    ASSERT_TRUE(saveAndWait(*editor));
    ASSERT_TRUE(spinUntil([&] { return editor->saved(); }));
    const auto configs = *stored("abonnementen/noordschool-abonnement").at("eLearningModuleConfigs").mapValue();
    ASSERT_EQ(configs.size(), 1u);
    const auto course = configs.begin()->first;
    // Closed so that the cases below start with a freshly loaded form. One still open would keep
    // the record from before the changes made behind it.
    editor->cancelButton()->click();
    TestSupport::settle();

    // Schools are kept in the tenant's own database, opened by its name, while the subscription is
    // in the shared one.
    auto schools = backend().local->firestore("noordschool");
    const auto school = schools->document("scholen/centrum");
    // Two changes that would leave an enabled course without a school. In the first the course has
    // "*" and the tenant has no schools, so switching all schools off leaves nothing to choose. In
    // the second "centrum" is the one chosen school and is switched off. The order counts, because
    // the school is created for the second case and must not exist in the first.
    const struct {
        const char* name;
        bool withSchool;
        AnyValue chosen;
        QString pressed;
    } cases[] = {
        {"all schools off while the tenant has none", false, AnyValue::array({AnyValue("*")}),
         QString::fromStdString(l10n->text("BEWERK_OMGEVING.ABONNEMENT.ELEARNING_MODULES.ALL_SCHOOLS"))},
        {"the module's last school off", true, AnyValue::array({AnyValue("centrum")}), QStringLiteral("Centrum")},
    };
    for (const auto& c : cases) {
        if (c.withSchool) {
            ASSERT_TRUE(school.set({{"naam", AnyValue("Centrum")},
                                    {"_fl_meta_", AnyValue::map({{"env", "production"}, {"schema", "scholen"},
                                                                 {"locale", "noordschool"}, {"status", "publish"}})}}));
        }
        // The record is read, one field is replaced and the whole is written back. set replaces
        // the document, so writing the field alone would lose the rest of the subscription.
        auto data = stored("abonnementen/noordschool-abonnement");
        data["eLearningModuleConfigs"] = AnyValue::map({{course, AnyValue::map({{"enabled", AnyValue(true)}, {"schoolIds", c.chosen}})}});
        ASSERT_TRUE(backend().local->firestore()->document("abonnementen/noordschool-abonnement").set(data));
        auto* form = openForm(*overview, "abonnementen");
        ASSERT_NE(form, nullptr) << c.name;
        // Finds the switch by its text each time, because pressing one can rebuild the section and
        // leave an earlier pointer without a widget.
        const auto shown = [&] {
            auto* box = form->findChild<QGroupBox*>(QStringLiteral("tenantModules"));
            return box ? TestSupport::widgetWithText<QCheckBox>(*box, c.pressed) : nullptr;
        };
        auto* pressed = shown();
        ASSERT_NE(pressed, nullptr) << c.name;
        // The switch has to start in the on position, so that the click is an attempt to switch it
        // off.
        ASSERT_TRUE(pressed->isChecked()) << c.name;
        pressed->click();
        TestSupport::settle();
        EXPECT_FALSE(form->saveButton()->isEnabled()) << c.name;
        // Looked up again after the click. It has to be on once more, since the switch shows the
        // stored choice and the refused change is not part of it.
        pressed = shown();
        ASSERT_NE(pressed, nullptr) << c.name;
        EXPECT_TRUE(pressed->isChecked()) << c.name;
        form->cancelButton()->click();
        TestSupport::settle();
    }
    // Takes the school away again, so the tenant's database is left without it for the other
    // tests.
    ASSERT_TRUE(school.remove());
}

// The provisioning wizard from the list: the customers, then one's steps in order; a step runs only
// when the earlier ones are complete and its input is valid; an interrupted step blocks every other.
TEST_F(TenantWindow, TheWizardProvisionsACustomerStepByStep)
{
    // Walks one customer through the run in a single test, because each step depends on what the
    // earlier ones left in the backend.
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->setupButton()->isVisible());
    page->setupButton()->click();
    auto* wizard = page->setupWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(spinUntil([&] { return wizard->customerButton("klant-demo") != nullptr; }));
    TestSupport::settle();
    grab(*wizard, "admin-tenant-setup-customers.png");
    bool answered = false;
    QObject::connect(wizard, &Admin::NativeTenantSetupView::answered, wizard, [&] { answered = true; });
    // Waits for one answer of the wizard and for it to be idle, then lowers the flag for the next
    // call. The flag has to be down before a call starts, or an answer already seen would end the
    // wait too early.
    const auto await = [&] {
        EXPECT_TRUE(spinUntil([&] { return answered && !wizard->busy(); }));
        answered = false;
        TestSupport::settle();
    };
    wizard->customerButton("klant-demo")->click();
    await();
    ASSERT_TRUE(wizard->steps()->snapshot().has_value());
    ASSERT_NE(wizard->steps()->runButton("create-auth"), nullptr);
    EXPECT_TRUE(wizard->steps()->runButton("create-auth")->isEnabled()) << "the customer's name prefilled";
    // This step comes after the one that has not run yet, so it is held back although nothing is
    // wrong with the step itself.
    EXPECT_FALSE(wizard->steps()->runButton("providers")->isEnabled());
    wizard->steps()->runButton("create-auth")->click();
    await();
    // A finished step has no run button at all, which differs from a step that is held back: that
    // one has a disabled button.
    EXPECT_EQ(wizard->steps()->runButton("create-auth"), nullptr) << "complete: nothing to run";
    // A customer's name, a school's place, a step's detail and a message are shown as they come, never as markup.
    for (const auto* name : {"setupCustomerName", "setupStepDetail"})
        EXPECT_FALSE(wizard->findChildren<QLabel*>(QString::fromLatin1(name)).isEmpty()) << name;
    for (const auto* name : {"setupCustomerName", "setupStepDetail", "setupSchoolPlace"})
        for (auto* label : wizard->findChildren<QLabel*>(QString::fromLatin1(name))) EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(wizard->steps()->errorLabel()->textFormat(), Qt::PlainText);
    const auto said = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    const auto stepBox = [&](const char* step) { return wizard->findChild<QGroupBox*>(QStringLiteral("setupStep-") + QLatin1String(step)); };
    ASSERT_NE(stepBox("create-auth"), nullptr);
    // A finished step is marked twice, with the word and with the symbol, and both are looked for
    // inside that step's own box.
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*stepBox("create-auth"), said("COMMON.SUCCESS")), nullptr);
    auto* doneSymbol = stepBox("create-auth")->findChild<QLabel*>(QStringLiteral("setupStepDoneSymbol"));
    ASSERT_NE(doneSymbol, nullptr);
    EXPECT_EQ(doneSymbol->accessibleName(), QStringLiteral("checkmark.circle")) << "a finished step shows the outlined check";
    const struct {
        const char* step;
        const char* title;
    } titles[] = {{"create-auth", "NATIVE_SETUP.AUTH"},
                  {"board-link", "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL"},
                  {"board", "ADMIN.DUO_IMPORT.TITLE"},
                  {"register-api", "BEWERK_OMGEVING.API_SLEUTELS.TITLE"}};
    for (const auto& t : titles) EXPECT_EQ(stepBox(t.step)->title(), said(t.title)) << t.step;
    // The controls of later steps exist already while their steps cannot run yet, so their texts
    // can be checked here.
    auto* terms = qobject_cast<QCheckBox*>(wizard->steps()->stepControl("termsAccepted"));
    ASSERT_NE(terms, nullptr);
    EXPECT_EQ(terms->text(), said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LABEL") + QLatin1Char(' ') +
                                 said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LINK_TEXT"));
    EXPECT_EQ(qobject_cast<QCheckBox*>(wizard->steps()->stepControl("includeOffice"))->text(),
              said("API_PREPAYMENT.CUSTOM_FIELDS.BOARD_OFFICE_INCLUDED"));
    ASSERT_NE(wizard->steps()->runButton("providers"), nullptr);
    EXPECT_FALSE(wizard->steps()->runButton("providers")->isEnabled()) << "no sign-in method chosen";
    // One chosen method is enough for the step; without it the button is off even though the step
    // before is complete.
    qobject_cast<QCheckBox*>(wizard->steps()->stepControl("anonymous"))->click();
    ASSERT_TRUE(wizard->steps()->runButton("providers")->isEnabled());
    wizard->steps()->runButton("providers")->click();
    // A read asked while the step runs meets the console's tenant lock and says so; the step still ends.
    wizard->steps()->refresh();
    EXPECT_EQ(wizard->steps()->errorLabel()->text().toStdString(), l10n->text("FILE.UNAVAILABLE"));
    EXPECT_FALSE(wizard->findChild<QPushButton*>(QStringLiteral("setupClose"))->isEnabled()) << "the step's call still runs";
    // The snapshot is watched here in place of the await helper, because the refused read in
    // between may count as an answer too. The flag is lowered afterwards, so the next await waits
    // for the database step.
    ASSERT_TRUE(spinUntil([&] { return wizard->steps()->snapshot() && wizard->steps()->snapshot()->isStepDone("providers"); }));
    answered = false;
    TestSupport::settle();
    type(wizard->steps()->stepControl("databaseID"), QStringLiteral("Acme"));
    EXPECT_FALSE(wizard->steps()->runButton("database")->isEnabled()) << "upper case";
    // This name has a valid form, so the button is enabled and the call is made; the refusal comes
    // from the backend. The capital in "Acme" was already stopped by the screen.
    type(wizard->steps()->stepControl("databaseID"), QStringLiteral("fail-acme"));
    ASSERT_TRUE(wizard->steps()->runButton("database")->isEnabled());
    wizard->steps()->runButton("database")->click();
    await();
    // A backend refusal reads as the user message of the failure; the wizard adds no wording of its own.
    EXPECT_EQ(wizard->steps()->errorLabel()->text().toStdString(), chatText("CHAT.GENERIC_ERROR"));
    ASSERT_TRUE(wizard->steps()->snapshot().has_value()) << "read again after the failure";
    // After a failed call it is not known whether the database was made. The step therefore counts
    // as uncertain and not as open, and its run button disappears so that it cannot be made twice.
    EXPECT_TRUE(Admin::isSetupStepUncertain(*wizard->steps()->snapshot(), "database"));
    EXPECT_EQ(wizard->steps()->runButton("database"), nullptr) << "never run again from here";
    auto* uncertainNote = TestSupport::widgetWithText<QLabel>(*wizard, said("NATIVE_SETUP.UNCERTAIN"));
    ASSERT_NE(uncertainNote, nullptr);
    EXPECT_EQ(uncertainNote->palette().color(uncertainNote->foregroundRole()), wizard->palette().color(QPalette::WindowText))
        << "shown in the plain text colour; only failures are red";
    // Goes through the steps in their fixed order. Finished and uncertain ones have no run button;
    // the buttons that remain must be off, since an uncertain step blocks what comes after it.
    for (const auto step : Admin::setupStepOrder) {
        if (auto* button = wizard->steps()->runButton(step)) {
            EXPECT_FALSE(button->isEnabled()) << step;
        }
    }
    grab(*wizard, "admin-tenant-setup-steps.png");

    // The database left a receipt: recovery only, after confirming.
    ASSERT_NE(wizard->steps()->recoverButton("database"), nullptr);
    wizard->steps()->recoverButton("database")->click();
    auto* recovery = wizard->steps()->recovery();
    ASSERT_NE(recovery, nullptr);
    TestSupport::settle();
    // Looks at the first item of the layout and not for the text anywhere in the sheet, because
    // the note has to come before the controls it warns about.
    auto* firstItem = recovery->layout()->itemAt(0);
    auto* firstLabel = firstItem ? qobject_cast<QLabel*>(firstItem->widget()) : nullptr;
    ASSERT_NE(firstLabel, nullptr);
    EXPECT_EQ(firstLabel->text().toStdString(), l10n->text("NATIVE_SETUP.UNCERTAIN")) << "the form opens with the uncertainty note";
    EXPECT_TRUE(recovery->operationFlag("hasReceipt"));
    EXPECT_TRUE(recovery->operationFlag("recoverable"));
    // Asking for a key that the stored operation does not have gives false and no error.
    EXPECT_FALSE(recovery->operationFlag("confirmed")) << "a key the operation lacks";
    EXPECT_FALSE(recovery->releaseButton()->isVisible()) << "a receipt: no new attempt";
    EXPECT_EQ(recovery->resourceInput(), nullptr);
    // The recovery starts disabled and is enabled by the confirming switch, so a single click
    // cannot start it.
    EXPECT_FALSE(recovery->recoverButton()->isEnabled());
    recovery->confirmSwitch()->click();
    ASSERT_TRUE(recovery->recoverButton()->isEnabled());
    // Another tenant write of the console locks the whole sheet, its Close and Escape included.
    auto& tenants = consoleScreen->workspace()->tenants();
    ASSERT_TRUE(tenants.beginWrite());
    // The same three controls are checked under the lock and after it, by name, so a failure says
    // which of them did not follow.
    const struct {
        const char* what;
        QWidget* control;
    } lockedControls[] = {{"recover", recovery->recoverButton()}, {"confirmation", recovery->confirmSwitch()}, {"close", recovery->closeButton()}};
    for (const auto& c : lockedControls) EXPECT_FALSE(c.control->isEnabled()) << c.what << " while another write runs";
    EXPECT_TRUE(recovery->findChild<QProgressBar*>()->isVisible());
    // The sheet could be deleted if Escape were accepted. The guarded pointer becomes null in that
    // case, and the check fails without touching a deleted widget.
    const QPointer<Admin::NativeTenantSetupRecoveryView> sheet(recovery);
    QTest::keyClick(recovery, Qt::Key_Escape);
    EXPECT_TRUE(sheet && sheet->isVisible()) << "Escape is refused while another write runs";
    tenants.endWrite();
    for (const auto& c : lockedControls) EXPECT_TRUE(c.control->isEnabled()) << c.what << " once the write ends";
    grab(*recovery, "admin-tenant-setup-recovery.png");
    recovery->recoverButton()->click();
    // The sheet goes away by itself when the recovery has succeeded, so its disappearance is the
    // sign to go on.
    ASSERT_TRUE(spinUntil([&] { return wizard->steps()->recovery() == nullptr; })) << "closes after the recovery";
    TestSupport::settle();
    EXPECT_TRUE(wizard->steps()->snapshot()->isStepDone("database"));
    ASSERT_NE(wizard->steps()->runButton("config-confirmed"), nullptr);
    qobject_cast<QCheckBox*>(wizard->steps()->stepControl("configConfirmed"))->click();
    EXPECT_TRUE(wizard->steps()->runButton("config-confirmed")->isEnabled());
    // Reads the stored run, to make sure that the step is complete in the backend and not just in
    // the screen's snapshot.
    const auto stored = backend().local->firestore()->document("tenantSetups/klant-demo").get()->data();
    EXPECT_EQ(*stored.at("operations")["database"]->operator[]("status")->stringValue(), "complete") << "recovered in the run";

    // Watches the steps screen from before it is closed. The pointer is null right after the
    // click, without events running, so the screen is deleted at once and not later.
    const QPointer<Admin::NativeTenantSetupSteps> firstSteps(wizard->steps());
    wizard->findChild<QPushButton*>(QStringLiteral("setupClose"))->click();
    EXPECT_EQ(wizard->steps(), nullptr) << "back to the customers";
    EXPECT_TRUE(firstSteps.isNull()) << "the steps screen and its inputs are dropped";
    wizard->customerButton("klant-demo")->click();
    await();
    ASSERT_NE(wizard->steps(), nullptr);
    // The database name typed earlier is gone with the old screen, while the finished steps come
    // back from the backend. What was typed and what was done are kept apart.
    EXPECT_EQ(wizard->steps()->inputs().databaseID, "") << "a fresh start, the stored run read again";
    EXPECT_EQ(wizard->steps()->inputs().title, wizard->steps()->customer().name) << "prefilled with the customer's name again";
    EXPECT_TRUE(wizard->steps()->snapshot()->isStepDone("database"));

    // An uncertain step the backend kept no input for shows its inputs, editable for the recovery to send.
    ASSERT_TRUE(backend().local->firestore()->document("tenantSetups/klant-demo").update(
        {{"operations.create-tenant", AnyValue::map({{"status", AnyValue("failed")}})}}));
    // The steps screen's refresh key reads the run again, as a pull would.
    wizard->activateWindow();
    TestSupport::settle();
    // From a control of the steps screen that takes focus; the later steps are still disabled.
    auto* focused = wizard->steps()->stepControl("configConfirmed");
    ASSERT_NE(focused, nullptr);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_F5);
    // Checked directly after the key press, before an answer can arrive, to show that the key
    // itself started the read.
    EXPECT_TRUE(wizard->busy()) << "the refresh key asks for the run";
    await();
    ASSERT_TRUE(Admin::isSetupStepUncertain(*wizard->steps()->snapshot(), "create-tenant"));
    ASSERT_NE(wizard->steps()->stepControl("title"), nullptr);
    EXPECT_TRUE(wizard->steps()->stepControl("title")->isEnabled());
    EXPECT_TRUE(wizard->steps()->stepControl("termsAccepted")->isEnabled());
    ASSERT_NE(wizard->steps()->recoverButton("create-tenant"), nullptr);
    EXPECT_TRUE(wizard->steps()->recoverButton("create-tenant")->isEnabled());
    EXPECT_EQ(wizard->steps()->runButton("create-tenant"), nullptr);

    // Close goes back from the steps and closes the wizard from the customers, which load again on demand.
    wizard->close();
    EXPECT_EQ(wizard->steps(), nullptr);
    EXPECT_TRUE(wizard->isVisible());
    bool loaded = false;
    QObject::connect(wizard, &Admin::NativeTenantSetupView::customersLoaded, wizard, [&] { loaded = true; });
    wizard->load();
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_TRUE(std::ranges::any_of(wizard->customers(), [](const auto& customer) { return customer.id == "klant-demo"; }));
    // The closed wizard may be deleted while events run. Both outcomes are accepted: the pointer
    // is null or the window is hidden.
    const QPointer<Admin::NativeTenantSetupView> open(wizard);
    wizard->close();
    TestSupport::settle();
    EXPECT_TRUE(!open || !open->isVisible());
}

// Escape and the window's close button dismiss the wizard, from the customers and from a customer's
// steps, except while a setup call runs; only the Close button goes back to the customers.
TEST_F(TenantWindow, EscapeAndTheWindowsCloseButtonDismissTheWizardUnlessASetupCallRuns)
{
    auto* page = openList(Admin::AdminRoute::omgevingen);
    ASSERT_NE(page, nullptr);
    // One way of dismissing the wizard, with the screen it is done from. The action takes a
    // QDialog because QWidget::close is not virtual: called through the base type it is the
    // window's own close, as the title bar's button makes it, whatever close the wizard's class
    // declares.
    const struct {
        const char* how;
        bool onSteps;
        std::function<void(QDialog&)> dismiss;
    } cases[] = {
        {"Escape on the customers", false, [](QDialog& wizard) { QTest::keyClick(&wizard, Qt::Key_Escape); }},
        {"Escape on the steps", true, [](QDialog& wizard) { QTest::keyClick(&wizard, Qt::Key_Escape); }},
        {"the window's close button on the steps", true, [](QDialog& wizard) { wizard.close(); }},
    };
    for (const auto& dismissal : cases) {
        SCOPED_TRACE(dismissal.how);
        // On the first round no wizard exists yet; on the later ones the previous wizard has to be
        // gone, or the button would be pressed with the old one still there.
        ASSERT_TRUE(spinUntil([&] { return page->setupWizard() == nullptr || !page->setupWizard()->isVisible(); }));
        // A dismissed wizard has the list read again; the tenant model refuses setup calls until it is.
        ASSERT_TRUE(spinUntil([&] { return !page->loading() && !page->countsPending(); }));
        page->setupButton()->click();
        // Guarded, because the dismissal at the end of the round may delete the wizard while the
        // test still has to ask about it.
        QPointer<Admin::NativeTenantSetupView> wizard = page->setupWizard();
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(wizard->isVisible());
        ASSERT_TRUE(spinUntil([&] { return wizard->customerButton("klant-demo") != nullptr && !wizard->busy(); }));
        if (dismissal.onSteps) {
            bool answered = false;
            QObject::connect(wizard, &Admin::NativeTenantSetupView::answered, wizard, [&] { answered = true; });
            wizard->customerButton("klant-demo")->click();
            // Another answer (the list's own) may come first; the steps are there once the run's snapshot is.
            ASSERT_TRUE(spinUntil([&] { return wizard->steps() && wizard->steps()->snapshot().has_value() && !wizard->busy(); }));
            // While the run is read again the wizard stays.
            answered = false;
            // refresh makes the wizard busy at once, which gives the test a running call to try
            // the dismissal against.
            wizard->steps()->refresh();
            ASSERT_TRUE(wizard->busy());
            dismissal.dismiss(*wizard);
            EXPECT_TRUE(wizard->isVisible());
            EXPECT_TRUE(wizard->steps()->snapshot().has_value());
            // Waits for the answer of that read, since the flag was lowered just before it. The
            // same dismissal is then tried again and has to work.
            ASSERT_TRUE(spinUntil([&] { return answered && !wizard->busy(); }));
            TestSupport::settle();
        }
        dismissal.dismiss(*wizard);
        TestSupport::settle();
        EXPECT_TRUE(!wizard || !wizard->isVisible()) << "the wizard is dismissed, not sent back to the customers";
    }
}

// The same helpers for a board administrator, who works on one tenant and not on the platform. The
// setup of the suite is inherited, so these tests have the same backend functions and screens.
class BoardTenantWindow : public TenantWindow {
protected:
    // Runs after the base class has signed in the platform's administrator, so the board's sign-in
    // is the later one and the one the tests work with.
    BoardTenantWindow() { signInAs(AdminTesting::demoBoard); }
};

TEST_F(BoardTenantWindow, ABoardAdministratorSeesOnlyItsOwnEnvironment)
{
    // Uses the singular route, "omgeving", where the platform's administrator uses "omgevingen".
    // Both show the same kind of page, and the list on it depends on who is signed in.
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    auto* list = rows(*page);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(rowText(*list, 0, "tenantRowName"), QStringLiteral("Demoschool"));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("tenantsTitle"))->text().toStdString(),
              l10n->text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    EXPECT_EQ(page->findChild<QCheckBox*>(), nullptr) << "no status switch in the list";
    // The button exists on the page for this person as well and is hidden, so the check is on its
    // visibility and not on a null pointer.
    EXPECT_FALSE(page->setupButton()->isVisible()) << "provisioning is the super administrator's";
    EXPECT_FALSE(page->newTenantButton()->isVisible()) << "so is creating";
    grab(*window, "admin-tenant-board.png");
}

// From its environment's page the board reaches its processing agreement and its billing, each in a
// sheet over the page, under the billing header.
TEST_F(BoardTenantWindow, TheBoardOpensItsAgreementAndBillingFromItsEnvironmentsPage)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    auto* overview = openOverview(*page, "Demoschool");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->findChild<QGroupBox*>(QStringLiteral("tenantOverviewBillingSection"))->title().toStdString(),
              l10n->text("SHARED.NAVIGATION.FACTURATIE"));
    EXPECT_EQ(overview->billingButton()->text().toStdString(), l10n->text("SHARED.CUSTOMERS.COLUMNS.SUBSCRIPTIONS"));
    // Each is pushed onto the console's navigation over the tenant's page, and back returns to it.
    EXPECT_EQ(consoleScreen->currentScreen(), overview) << "the tenant's page is pushed from its row";
    // Counted before the click and compared after it, because the window may already hold dialogs
    // that have nothing to do with this.
    const auto dialogsBefore = window->findChildren<QDialog*>().size();
    overview->agreementButton()->click();
    TestSupport::settle();
    auto* agreement = qobject_cast<Admin::NativeAgreementView*>(consoleScreen->currentScreen());
    ASSERT_NE(agreement, nullptr) << "the agreement is on top of the console's stack";
    EXPECT_EQ(overview->sheet(), agreement);
    EXPECT_EQ(window->findChildren<QDialog*>().size(), dialogsBefore) << "no window opens over the page";
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text().toStdString(), l10n->text("NATIVE_AGREEMENT.TITLE"));
    // Both screens work through the console's tenant model, on the record the page shows.
    EXPECT_EQ(agreement->model(), &page->tenantModel());
    EXPECT_EQ(agreement->tenant().id, overview->current().id);
    EXPECT_EQ(agreement->tenant().data, overview->current().data);
    // The documents count as loaded when the screen is idle and the list is not empty. If that
    // does not happen, the screen's own error goes into the test's message.
    ASSERT_TRUE(spinUntil([&] { return !agreement->busy() && !agreement->documents().empty(); }))
        << agreement->error().value_or(QString()).toStdString();
    TestSupport::settle();
    grab(*window, "admin-tenant-agreement.png");
    ASSERT_TRUE(consoleScreen->backButton()->isVisible());
    consoleScreen->backButton()->click();
    TestSupport::settle();
    // The screen that was left is deleted by the event loop. Sending the deferred deletions makes
    // the page's pointer to it null now, so the check does not depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(overview->sheet(), nullptr);
    EXPECT_EQ(consoleScreen->currentScreen(), overview) << "back returns to the tenant's page";

    overview->billingButton()->click();
    TestSupport::settle();
    auto* billing = qobject_cast<Admin::NativeBillingView*>(consoleScreen->currentScreen());
    ASSERT_NE(billing, nullptr) << "the billing is on top of the console's stack";
    EXPECT_EQ(overview->sheet(), billing);
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text().toStdString(), "Demoschool") << "titled by the tenant";
    EXPECT_EQ(billing->model(), &page->tenantModel());
    EXPECT_EQ(billing->tenant().id, overview->current().id);
    // The billing reads from two sides, and both have to be finished before its entries are looked
    // at.
    ASSERT_TRUE(spinUntil([&] { return billing->crmLoaded() && !billing->loading(); }));
    EXPECT_FALSE(billing->subscriptions().empty()) << "read through the tenant model";
    TestSupport::settle();
    grab(*window, "admin-tenant-billing.png");
    // An entry's detail page is pushed over the billing; back returns to the billing as it was.
    QTest::mouseClick(billing->entryButton(billing->subscriptions().front().id), Qt::LeftButton);
    TestSupport::settle();
    auto* detail = consoleScreen->currentScreen();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->objectName(), QStringLiteral("billingEntryPage"));
    EXPECT_NE(detail->findChild<QWidget*>(QStringLiteral("entrySummary")), nullptr);
    grab(*window, "admin-tenant-billing-entry.png");
    // Going back twice undoes the two pushes in turn: first the entry, which uncovers the billing,
    // then the billing, which uncovers the tenant's page.
    consoleScreen->backButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), billing);
    consoleScreen->backButton()->click();
    TestSupport::settle();
    EXPECT_EQ(consoleScreen->currentScreen(), overview);
}

// The board's own environment: no status, no super-only forms, the subscription read-only.
TEST_F(BoardTenantWindow, TheBoardOpensItsOwnTenantsFormsButNotTheSuperOnes)
{
    auto* page = openList(Admin::AdminRoute::omgeving);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->newTenantButton()->isVisible());
    auto* overview = openOverview(*page, "Demoschool");
    ASSERT_NE(overview, nullptr);
    // Null and not a disabled switch: the page leaves the status out for a board.
    EXPECT_EQ(overview->activeSwitch(), nullptr);
    EXPECT_EQ(overview->formButton("apiSleutels"), nullptr);
    ASSERT_NE(overview->formButton("limieten"), nullptr);
    grab(*overview, "admin-tenant-overview-board.png");
    auto* editor = openForm(*overview, "limieten");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->original().has_value()) << "the tenant's own limits record";
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor->input("aantalChatberichten"))->text(), QStringLiteral("30"));
    type(editor->input("aantalChatberichten"), QStringLiteral("40"));
    ASSERT_TRUE(saveAndWait(*editor));
    // The limits are kept in the tenant's own database, so the record is read from there. The
    // helper stored reads the shared database and would not find this change.
    EXPECT_EQ(*backend().local->firestore("demoschool")->document("limieten/standaard").get()->data().at("aantalChatberichten").numberValue(), 40);
    editor->close();
    // Waits until the page has let go of the first form, so that the next openForm returns the new
    // one.
    ASSERT_TRUE(spinUntil([&] { return overview->editor() == nullptr; }));
    editor = openForm(*overview, "abonnementen");
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->saveButton()->isVisible()) << "Save is always there";
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "but off on the super administrator's form";
    auto* licences = editor->input("aantalLicenties");
    ASSERT_NE(licences, nullptr);
    // The parent of the input is asked, because the whole field is disabled and not just the text
    // inside it.
    EXPECT_FALSE(licences->parentWidget()->isEnabled()) << "the subscription is the super administrator's";
}

} // namespace
} // namespace Korvane
