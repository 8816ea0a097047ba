// The Groups place as the demo teacher reaches it in the signed-in window, against korvane-backend
// with the demo seed, under the offscreen platform: the list with its badges, a home group, a
// login-code group and the group choice, grabbed in Dutch and Arabic.

#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Groups/GroupDetailView.h"
#include "Korvane/Groups/GroupSelectionSheet.h"
#include "Korvane/Groups/GroupsScreen.h"
#include "Korvane/Groups/LessonGroupEditorSheet.h"
#include "Korvane/Groups/LoginCodeStore.h"
#include "Korvane/Groups/TeacherGroup.h"
#include "Korvane/Localisation/WidgetLanguagePlatform.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/UserDefaults.h"

#include "support/MirroredWindowTest.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QImage>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QMessageBox>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using Korvane::SessionTesting::spinUntil;
using TestSupport::grab;
using DesktopCore::AnyValue;

// Fixture for the tests of the groups screen. Every test runs in a signed-in window, and most of
// them start from openGroups(), which returns the content widget once its list and both badge
// counts are in. The static helpers turn lists and tables into strings and measure drawn pixels,
// so a test can compare what is painted with the palette.
class GroupsPlace : public TestSupport::MirroredWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // The base suite goes first, because the two registrations below put their functions on
        // the backend that backend() then returns. They are made once for the suite, not once for
        // each test.
        SignedInWindowTest::SetUpTestSuite();
        CloudBackend::registerGroupFunctions(*backend().local);
        CloudBackend::registerTeacherOversightFunctions(*backend().local);
    }

    // The signed-in teacher's groups as a client that is signed out reaches them: every read and write fails.
    GroupsModel::Environment signedOutEnvironment()
    {
        // The lambda below takes this client by value, since it is called long after this function
        // has returned.
        auto signedOut = backend().restClient();
        GroupsModel::Environment environment;
        // The context is the signed-in teacher's own, so anything decided from his roles and
        // profile comes out as usual. Only the calls made through the signed-out client fail.
        environment.context = *session->context();
        environment.databases = [signedOut](std::optional<std::string_view> name) {
            return name ? signedOut->firestore(*name) : signedOut->firestore();
        };
        // The functions come from the same signed-out client as the databases, so no path through
        // this environment carries the teacher's sign-in.
        environment.functions = signedOut->functions("europe-west1");
        environment.edition = NativeBrand::school;
        // The lambda holds the fixture itself, so a model built from this environment must not
        // outlive the test.
        environment.text = [this](std::string_view key, const TranslationParameters& parameters) {
            return l10n->text(key, parameters);
        };
        return environment;
    }

    // The sidebar's "Groepen", then the loaded list with its counts.
    GroupsContent& openGroups()
    {
        auto& shown = openWindow();
        const auto entries = shown.workspace().navigationEntries();
        // This function returns a value, so GoogleTest's ASSERT macros cannot be used in it. A
        // failed check here is recorded and the run goes on.
        EXPECT_TRUE(std::ranges::any_of(entries, [](const NavigationEntry& entry) {
            return entry.destination.kind == Destination::Kind::groups && entry.titleKey == "SHARED.NAVIGATION.GROEPEN";
        })) << "the sidebar offers the groups";
        shown.workspace().setDestination({Destination::Kind::groups, {}});
        // Lets the window act on the new destination before the screen is asked for its model,
        // which is made only when the screen shows.
        QApplication::processEvents();
        auto* outer = shown.groupsScreen();
        EXPECT_NE(outer, nullptr);
        EXPECT_NE(outer->model(), nullptr) << "made once the screen shows";
        auto* screen = outer->content();
        EXPECT_NE(screen, nullptr);
        // Until the first load ends, a busy sign stands over the list while it is empty.
        if (screen->model() && screen->model()->loading() && !screen->model()->loaded() && screen->list()->count() == 0) {
            EXPECT_TRUE(screen->firstLoadIndicator()->isVisible());
        }
        // Both badge counts are awaited as well as the list, so a test can compare the badges at
        // once. The twos are the open alerts and unread reports that the demo seed gives this
        // teacher.
        EXPECT_TRUE(spinUntil([&] {
            return screen->model() && screen->model()->loaded() && screen->model()->openAlertCount() == 2 &&
                   screen->model()->unreadReportCount() == 2;
        }));
        TestSupport::settle();
        return *screen;
    }
    // An item's text holds the name and the subtitle with a line break between them, so the
    // expected values look like "Klas 1A\n2025/2026".
    static QStringList rows(const QListWidget& list)
    {
        QStringList out;
        for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
        return out;
    }
    // The darkest ink of rows y0 to y1 from column x0 on, and the rows it covers.
    struct Ink {
        // Starts at white, so the first darker pixel replaces it.
        QColor darkest = Qt::white;
        // A top of -1 means that no ink was found, which callers check before using the rest. Both
        // rows are inclusive: ink from row 4 to row 13 has a difference of 9, though it covers ten
        // rows.
        int top = -1, bottom = -1;
    };
    // Scans from y0 up to but not including y1, so two calls that share a boundary never count a
    // row twice. Taking the darkest pixel as the text's colour presumes dark text on a light
    // ground.
    static Ink ink(const QImage& image, int x0, int y0, int y1, const QColor& background)
    {
        Ink found;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < image.width(); ++x) {
                const auto colour = image.pixelColor(x, y);
                // Pixels that barely differ from the background are passed over, so faint
                // smoothing at the edge of a letter does not stretch the measured height.
                if (Appearance::contrast(colour, background) < 1.5) continue;
                // Rows are visited from the top down, so the first hit fixes the top and the last
                // one leaves the bottom.
                if (found.top < 0) found.top = y;
                found.bottom = y;
                if (colour.lightness() < found.darkest.lightness()) found.darkest = colour;
            }
        return found;
    }
    // A colour that may be translucent, as laid over the ground.
    static QColor laid(const QColor& colour, const QColor& ground)
    {
        // Mixes each channel by the colour's opacity. Black at half opacity over white gives 0 *
        // 0.5 + 1 * 0.5 = 0.5, a middle grey, while an opaque colour comes out unchanged. Without
        // this, a translucent palette colour could not be compared with a pixel from a picture.
        const auto a = colour.alphaF();
        return QColor::fromRgbF(colour.redF() * a + ground.redF() * (1 - a), colour.greenF() * a + ground.greenF() * (1 - a),
                                colour.blueF() * a + ground.blueF() * (1 - a));
    }
    // Reads the table's model by its logical column, so a mirrored layout or a row scrolled out of
    // sight makes no difference to the result.
    static QStringList column(const QTableView& table, int column)
    {
        QStringList out;
        for (int row = 0; row < table.model()->rowCount(); ++row) out << table.model()->index(row, column).data().toString();
        return out;
    }
};

// One long walk through a single window: each part starts from the selection or the sheet that the
// part before it left, so the order of the blocks matters.
TEST_F(GroupsPlace, TheTeacherSeesHisGroupsWithBadgesAHomeGroupsPupilsAndALoginCodeGroupsAccounts)
{
    auto& screen = openGroups();
    const auto list = rows(*screen.list());
    EXPECT_TRUE(list.contains(text("GROUPS_DASHBOARD.HOME_GROUP"))) << list.join("|").toStdString();
    EXPECT_TRUE(list.contains("Klas 1A\n2025/2026")) << list.join("|").toStdString();
    // This subtitle also carries the pupil count. It is 0 although the group has three accounts,
    // because anonymous accounts are not counted as pupils.
    EXPECT_TRUE(list.contains(QStringLiteral("Leesclub (inlogcode)\n2025/2026 \u00B7 ") +
                              QString::fromStdString(l10n->countText("GROUPS_DASHBOARD.LESSON_GROUP_STUDENTS", 0))));
    ASSERT_NE(screen.alertsBadge(), nullptr);
    EXPECT_TRUE(screen.alertsBadge()->isVisible());
    EXPECT_EQ(screen.alertsBadge()->text(), "2");
    EXPECT_EQ(screen.reportsBadge()->text(), "2");
    // Only the beginning is compared, so the wording after the comma is left open.
    EXPECT_TRUE(screen.alertsButton()->toolTip().startsWith(text("GROUPS_DASHBOARD.ALL_ALERTS") + ", "));
    EXPECT_TRUE(screen.newLessonGroupButton()->isVisible());
    EXPECT_TRUE(screen.chooseGroupsButton()->isVisible());
    EXPECT_TRUE(screen.detailPlaceholder()->isVisible());
    grab(*window, "groups-list.png");
    EXPECT_FALSE(screen.firstLoadIndicator()->isVisible()) << "the busy sign goes with the first load";
    {
        // A row's subtitle is drawn under its name smaller and in the secondary colour, its name in the text colour.
        auto& groups = *screen.list();
        // The row is looked up by its text, so the test does not depend on its place in the list.
        const QListWidgetItem* klas = nullptr;
        for (int i = 0; i < groups.count(); ++i)
            if (groups.item(i)->text() == "Klas 1A\n2025/2026") klas = groups.item(i);
        ASSERT_NE(klas, nullptr);
        // A selected row may be painted in the highlight colours, which would make the comparison
        // with the plain text colours below meaningless.
        ASSERT_FALSE(klas->isSelected());
        const auto rect = groups.visualItemRect(klas);
        // Items are painted on the viewport and visualItemRect() is given in its coordinates, so
        // the viewport is grabbed rather than the list. The conversion to RGB32 leaves opaque
        // pixels to compare.
        const auto image = groups.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        // The ground colour is taken near the top right corner, a spot that neither the icon nor
        // the text may reach.
        const auto background = image.pixelColor(image.width() - 2, 1);
        // Begins to the right of the icon, whose own pixels would otherwise count as ink. An icon
        // 20 pixels wide would put the start at column 32.
        const int from = groups.iconSize().width() + 12;
        // The name is expected in the upper half of the row and the subtitle in the lower half, so
        // each half is measured on its own.
        const auto title = ink(image, from, 0, image.height() / 2, background);
        const auto subtitle = ink(image, from, image.height() / 2, image.height(), background);
        ASSERT_GE(title.top, 0);
        ASSERT_GE(subtitle.top, 0);
        const auto text = laid(groups.palette().color(QPalette::Text), background);
        const auto secondary = laid(groups.palette().color(QPalette::PlaceholderText), background);
        // Keeps the two checks below meaningful. With the colours more than 60 apart, a subtitle
        // drawn in the name's colour misses its target by more than 60 and so fails the limit of
        // 40.
        ASSERT_GT(std::abs(text.lightness() - secondary.lightness()), 60);
        EXPECT_LT(std::abs(title.darkest.lightness() - text.lightness()), 40);
        EXPECT_LT(std::abs(subtitle.darkest.lightness() - secondary.lightness()), 40)
            << subtitle.darkest.name().toStdString() << " against " << secondary.name().toStdString();
        // The height of the ink stands in for the font size: smaller letters cover fewer rows.
        EXPECT_LT(subtitle.bottom - subtitle.top, title.bottom - title.top);
    }

    // The home group: its twelve pupils by first name, "Groep 9" order for names.
    screen.select({"groep:klas-1a"});
    // The part of an id before the colon tells the kind: "groep:" for a home group and "lesgroep:"
    // for a lesson group.
    ASSERT_NE(screen.detailView(), nullptr);
    auto* detail = screen.detailView();
    // The number of pupils is awaited along with the end of loading, so a load that has not yet
    // begun cannot pass for a finished one.
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading() && detail->model().students().size() == 13; }));
    TestSupport::settle();
    EXPECT_EQ(detail->title()->text(), "Klas 1A");
    EXPECT_TRUE(detail->subtitle()->text().startsWith(text("GROUPS_DASHBOARD.HOME_GROUP") + QStringLiteral(" \u00B7 2025/2026 \u00B7 ")));
    // For a home group these three parts are not made at all, so their accessors return null
    // instead of a hidden widget.
    EXPECT_EQ(detail->accessCodeButton(), nullptr);
    EXPECT_EQ(detail->editButton(), nullptr);
    EXPECT_EQ(detail->accountsTable(), nullptr);
    // Column 0 holds the first names and column 1 the last names. Checking the first and last row
    // is enough to show that the rows are ordered by first name.
    const auto firstNames = column(*detail->studentsTable(), 0);
    ASSERT_EQ(firstNames.size(), 13);
    EXPECT_EQ(firstNames.front(), "Amira");
    EXPECT_EQ(firstNames.back(), "Milan");
    // The prefix belongs to the last name, so "van den Berg" stands whole in one cell.
    EXPECT_TRUE(column(*detail->studentsTable(), 1).contains("van den Berg"));
    EXPECT_FALSE(detail->emptyText()->isVisible());
    grab(*window, "groups-home-group.png");

    // The login-code group: no pupils, three anonymous accounts and its code to copy.
    screen.select({"lesgroep:leesclub-inlogcode"});
    // The detail is asked for again after the new choice, because the earlier pointer belongs to
    // the home group's view.
    detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    // While no pupil is known and the load runs, a busy indicator stands over the loading text.
    if (detail->model().loading() && detail->model().students().empty()) {
        // isHidden() looks only at the widget's own state, whereas isVisible() would also need
        // every parent to be on screen already.
        EXPECT_FALSE(detail->studentsLoading()->isHidden());
        EXPECT_EQ(detail->emptyText()->text(), text("GROUP_PAGE.TABLE.LOADING"));
    }
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading() && detail->model().accounts().size() == 3; }));
    ASSERT_NE(detail->accessCodeButton(), nullptr);
    // The code is awaited separately, since the end of the loading above does not say that it has
    // reached the button. All six characters must be there.
    ASSERT_TRUE(spinUntil([&] { return detail->accessCodeButton()->text().size() == 6; }));
    TestSupport::settle();
    EXPECT_EQ(column(*detail->accountsTable(), 0), (QStringList{"Leesclub 1", "Leesclub 2", "Leesclub 3"}));
    // Looked up by object name, as the test has no accessor for this heading.
    const auto* accountsHeading = detail->findChild<QLabel*>("accountsHeading");
    ASSERT_NE(accountsHeading, nullptr);
    EXPECT_EQ(accountsHeading->text(), text("GROUP_PAGE.TABLE.ANONYMOUS"));
    EXPECT_EQ(accountsHeading->font(), headlineFont(detail->font())) << "the accounts' heading is a headline";
    // The text for an empty pupil table stands here together with three accounts, because it
    // speaks for the pupils alone.
    EXPECT_TRUE(detail->emptyText()->isVisible());
    EXPECT_EQ(detail->emptyText()->text(), text("GROUP_PAGE.TABLE.EMPTY"));
    EXPECT_FALSE(detail->studentsLoading()->isVisible()) << "loaded: no busy indicator";
    ASSERT_NE(detail->editButton(), nullptr) << "the teacher made this group";
    // Read before the click, so that the clipboard and the notice are both compared with the code
    // the teacher saw.
    const auto code = detail->accessCodeButton()->text();
    detail->accessCodeButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), code);
    EXPECT_TRUE(detail->noticeBanner()->isVisible());
    EXPECT_EQ(detail->noticeBanner()->text(), text("LESGROEPEN.ACTIONS.COPY_ACCESS_CODE") + ": " + code);
    grab(*window, "groups-login-code-group.png");

    // Two rows: no detail, the count instead.
    screen.select({"groep:klas-1a", "lesgroep:leesclub-inlogcode"});
    // A detail belongs to exactly one chosen row, so with two rows it is taken away and the
    // placeholder gives the number instead.
    EXPECT_EQ(screen.detailView(), nullptr);
    EXPECT_TRUE(screen.detailPlaceholder()->text().contains(
        QString::fromStdString(l10n->countText("NATIVE.GROUPS.SELECTED_COUNT", 2))));

    // The group choice: Klas 1A ticked, Klas 1B offered; ticking it adds it to the list.
    EXPECT_FALSE(screen.selectingGroups());
    // Opening the sheet returns at once instead of waiting for it to close, which lets the test go
    // on and work the sheet.
    screen.openGroupSelection();
    EXPECT_TRUE(screen.selectingGroups());
    auto* sheet = screen.selectionSheet();
    ASSERT_NE(sheet, nullptr);
    // box() gives null until the group's row has been made, so the wait tests the pointer first.
    // The sheet names groups by their bare id, without the "groep:" prefix the list uses.
    ASSERT_TRUE(spinUntil([&] { return sheet->box("klas-1b") && !screen.model()->selectionLoading(); }));
    EXPECT_TRUE(sheet->box("klas-1a")->isChecked());
    EXPECT_FALSE(sheet->box("klas-1b")->isChecked());
    grab(*sheet, "groups-selection-sheet.png");
    {
        // The sheet keeps its size; a group's school year stands under its name, smaller and secondary.
        EXPECT_EQ(sheet->minimumSize(), QSize(460, 480));
        // Equal minimum and maximum sizes are what keeps a Qt widget from being resized.
        EXPECT_EQ(sheet->maximumSize(), QSize(460, 480));
        auto* box = sheet->box("klas-1a");
        EXPECT_EQ(box->text(), "Klas 1A");
        // The tick box and the school year share this parent, so one picture of it shows both
        // lines.
        auto* row = box->parentWidget();
        const auto image = row->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto background = image.pixelColor(image.width() - 2, 1);
        // Starts past the tick mark, which would otherwise be measured as part of the name.
        const int from = box->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2;
        // bottom() is the last row inside a QRect, so one more is the first row below the box. For
        // a box from row 0 with a height of 20, bottom() is 19 and the split is 20: the name is
        // sought in rows 0 to 19 and the year from row 20 on.
        const int split = box->geometry().bottom() + 1;
        const auto name = ink(image, from, 0, split, background);
        const auto year = ink(image, from, split, image.height(), background);
        ASSERT_GE(name.top, 0);
        ASSERT_GE(year.top, 0) << "the school year stands under the name";
        const auto secondary = laid(row->palette().color(QPalette::PlaceholderText), background);
        EXPECT_LT(std::abs(name.darkest.lightness() - laid(row->palette().color(QPalette::WindowText), background).lightness()), 40);
        EXPECT_LT(std::abs(year.darkest.lightness() - secondary.lightness()), 40);
        EXPECT_LT(year.bottom - year.top, name.bottom - name.top);
    }
    // The click marks the model busy before it returns. The reply needs the event loop, so the
    // checks that follow see the saving state for certain.
    sheet->box("klas-1b")->click();
    // While the tick is saved: the boxes and Close are off, a busy sign shows, and neither Escape
    // nor the window's close button ends the sheet.
    ASSERT_TRUE(screen.model()->selectionBusy());
    EXPECT_FALSE(sheet->box("klas-1a")->isEnabled());
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    EXPECT_TRUE(sheet->savingIndicator()->isVisible());
    // Laid out but not settled, so the reply cannot arrive before the picture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Saved straight from the widget, so no event loop runs between the click and the attempts to
    // close below.
    sheet->grab().toImage().save(QString::fromStdString((std::filesystem::temp_directory_path() / "groups-selection-saving.png").string()));
    // keyClick() delivers the key before it returns, so both this attempt and the close() after it
    // fall while the tick is still being saved.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays while the tick is saved";
    ASSERT_TRUE(spinUntil([&] { return !screen.model()->selectionBusy() && sheet->box("klas-1b")->isChecked(); }));
    EXPECT_TRUE(sheet->closeButton()->isEnabled());
    EXPECT_FALSE(sheet->savingIndicator()->isVisible());
    // The list takes up the new group separately from the sheet, hence a wait of its own.
    EXPECT_TRUE(spinUntil([&] { return rows(*screen.list()).contains("Klas 1B\n2025/2026"); }));
    // Unticks the group again, because the backend serves the whole suite and later tests should
    // find the teacher's original choice.
    sheet->box("klas-1b")->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.model()->selectionBusy() && !sheet->box("klas-1b")->isChecked(); }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible()) << "done saving, Escape closes the sheet";
    EXPECT_FALSE(screen.selectingGroups());
}

// The screen makes its model the first time it is shown, a busy sign until then, and keeps it when
// shown again; the content it shows holds the groups.
TEST_F(GroupsPlace, TheScreenMakesItsModelWhenFirstShownAndKeepsIt)
{
    // The window is opened for its session and workspace. The screen under test is a separate one,
    // made below without a parent.
    auto& shown = openWindow();
    GroupsModel::Environment environment;
    environment.context = *session->context();
    environment.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
    // Offline, so that the content this test shows loads nothing.
    shown.workspace().setOfflineModeAllowed(true);
    // Set before the screen is made, since its environment has no databases or functions to load
    // from.
    shown.workspace().setOfflineMode(true);
    GroupsScreen screen(std::move(environment), shown.workspace(), *l10n);
    // The constructor makes only the waiting sign. The model and the content come with the first
    // show.
    EXPECT_EQ(screen.model(), nullptr) << "nothing made before the screen shows";
    EXPECT_EQ(screen.content(), nullptr);
    ASSERT_NE(screen.findChild<QProgressBar*>("groupsWaiting"), nullptr) << "a busy sign in the meantime";
    screen.show();
    // show() delivers the show event before it returns, so the model can be read here without
    // running the event loop.
    auto* model = screen.model();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(screen.content(), nullptr) << "a teacher gets the groups";
    // The screen and its content work on one and the same model.
    EXPECT_EQ(screen.content()->model(), model);
    // findChild() also finds hidden widgets, so a null result means that the busy sign has been
    // taken out of the screen, not just hidden.
    EXPECT_EQ(screen.findChild<QProgressBar*>("groupsWaiting"), nullptr);
    // Sends a second show event. The same pointer afterwards proves that no second model was made.
    screen.hide();
    screen.show();
    EXPECT_EQ(screen.model(), model) << "kept for as long as the screen lives";
    EXPECT_FALSE(model->loading());
    screen.hide();
    // Offline mode belongs to the window's workspace and not to this screen, so the test takes it
    // back itself.
    shown.workspace().setOfflineMode(false);
}

// Going offline while the groups show covers them with the offline notice, its symbol over its
// texts; going online again takes it away. Nothing chosen shows the detail's own placeholder symbol.
// The public environment and a staff member who is not a teacher get the no-groups view, under the title.
TEST_F(GroupsPlace, ThePublicEnvironmentAndAStaffMemberWhoIsNoTeacherSeeNoGroups)
{
    auto& shown = openWindow();
    // Each case changes one thing in a context that would otherwise show the groups: the tenant,
    // the type of the teacher flag, or the presence of a profile. The second case holds the text
    // "true" rather than a boolean, and that does not make a teacher.
    const struct {
        const char* name;
        std::function<void(SignedInContext&)> change;
    } cases[] = {
        {"tenant default", [](SignedInContext& context) { context.tenant.tenant = "default"; }},
        {"isDocent as text", [](SignedInContext& context) { context.session.profile = GroupRecord{{"isDocent", DesktopCore::AnyValue("true")}}; }},
        {"no profile", [](SignedInContext& context) { context.session.profile.reset(); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        GroupsModel::Environment environment;
        // A fresh copy for each case, so one case's change does not carry over into the next.
        environment.context = *session->context();
        // Makes sure that an administrator role plays no part in the outcome, so the cases test
        // the teacher's side alone.
        ASSERT_FALSE(GroupsPolicy::hasAdminRole(environment.context.roles())) << "the fixture's teacher is no administrator";
        entry.change(environment.context);
        environment.text = [this](std::string_view key, const TranslationParameters& parameters) { return l10n->text(key, parameters); };
        GroupsScreen screen(std::move(environment), shown.workspace(), *l10n);
        screen.show();
        QApplication::processEvents();
        EXPECT_EQ(screen.content(), nullptr);
        // The offline notice has a label with this same object name, so the right one is picked by
        // its text. The words are escaped before comparing because the label holds them as HTML.
        const auto notices = screen.findChildren<QLabel*>("groupsUnavailable");
        const auto notice = std::ranges::find_if(notices, [&](const QLabel* label) {
            return label->text().contains(text("GROUPS_DASHBOARD.NO_GROUPS").toHtmlEscaped());
        });
        // The iterator is checked before it is dereferenced; the end means that no label carries
        // the text.
        ASSERT_NE(notice, notices.end());
        EXPECT_TRUE((*notice)->isVisible());
        auto* title = screen.findChild<QLabel*>("groupsTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->text(), text("GROUPS_DASHBOARD.MY_GROUPS"));
    }
}

// Takes the window offline while the list is loaded and shown, checks the cover by its position
// and its pixels, then goes online and expects the cover gone.
TEST_F(GroupsPlace, OfflineTheScreenIsOneNoticeUntilTheWindowIsOnlineAgain)
{
    auto& screen = openGroups();
    auto* placeholderSymbol = screen.findChild<QLabel*>("groupsDetailPlaceholderSymbol");
    ASSERT_NE(placeholderSymbol, nullptr);
    // The placeholder's one action is the screen's prominent button.
    const auto choose = text("SHARED.NAVIGATION.SELECTEER_GROEPEN");
    // The button is found by its label, because several push buttons live on this screen.
    const auto buttons = screen.findChildren<QPushButton*>();
    const auto action = std::ranges::find_if(buttons, [&](const QPushButton* button) { return button->text() == choose; });
    ASSERT_NE(action, buttons.end());
    // Only a parent for a reference button made with the same helper and text. Equal style sheets
    // show that the placeholder's button has the prominent look, and the parent deletes the
    // reference with itself.
    QWidget styled;
    EXPECT_EQ((*action)->styleSheet(), prominentButton(choose, &styled)->styleSheet());
    EXPECT_TRUE(placeholderSymbol->isVisible());
    EXPECT_FALSE(placeholderSymbol->pixmap().isNull()) << "the person.3 symbol";
    // The cover is sought on the outer screen, not in the content that openGroups() returns. It
    // exists from the start and is merely hidden while online.
    auto* offline = window->workspaceWindow()->groupsScreen()->findChild<QWidget*>("groupsOffline");
    ASSERT_NE(offline, nullptr);
    EXPECT_FALSE(offline->isVisible());
    window->workspaceWindow()->workspace().setOfflineModeAllowed(true);
    window->workspaceWindow()->workspace().setOfflineMode(true);
    QApplication::processEvents();
    ASSERT_TRUE(offline->isVisible());
    auto* title = window->workspaceWindow()->groupsScreen()->findChild<QLabel*>("groupsTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), text("GROUPS_DASHBOARD.MY_GROUPS"));
    EXPECT_TRUE(title->isVisible());
    // findChildren() returns hidden labels too, so a count of 1 means that the cover brings no
    // second title of its own.
    const auto labels = window->workspaceWindow()->groupsScreen()->findChildren<QLabel*>();
    EXPECT_EQ(std::ranges::count_if(labels, [&](const QLabel* label) { return label->text() == title->text(); }), 1) << "one title";
    // adjusted() moves only the top edge here. On a screen of 800 by 600 with a title 40 high, the
    // cover must start at row 40 and measure 800 by 560.
    EXPECT_EQ(offline->geometry(), window->workspaceWindow()->groupsScreen()->rect().adjusted(0, title->height(), 0, 0)) << "over all the screen under its title";
    // With a title of no height, the comparison above would hold even for a cover that lies over
    // the title.
    EXPECT_GT(title->height(), 0);
    auto* symbol = offline->findChild<QLabel*>("groupsUnavailableSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull()) << "the icloud.slash symbol";
    EXPECT_TRUE(offline->findChild<QLabel*>("groupsUnavailable")->text().contains(text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE").toHtmlEscaped()));
    const auto image = grab(*window, "groups-offline.png");
    // The picture is of the whole window, so the symbol's corner is mapped into the window's
    // coordinates first.
    const QRect area(symbol->mapTo(window.get(), QPoint()), symbol->size());
    // Sampled four pixels up and to the left of the symbol, where only the ground is drawn.
    const auto background = image.pixelColor(area.topLeft() + QPoint(-4, -4));
    // A pixmap can be present and still be blank, so more than 20 pixels must differ clearly from
    // the ground.
    EXPECT_GT(TestSupport::countPixels(image, area, [&](const QColor& colour) { return std::abs(colour.lightness() - background.lightness()) > 40; }), 20)
        << "the symbol is drawn";
    window->workspaceWindow()->workspace().setOfflineMode(false);
    QApplication::processEvents();
    EXPECT_FALSE(offline->isVisible());
}

TEST_F(GroupsPlace, InArabicTheListLeadsOnTheRightAndTheDetailIsMirrored)
{
    // The language is chosen before the window opens, so the widgets are laid out from right to
    // left from the beginning. The check after it makes sure that the direction really turned.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& screen = openGroups();
    screen.select({"groep:klas-1a"});
    auto* detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(spinUntil([&] { return detail->model().students().size() == 13; }));
    const auto image = grab(*window, "groups-home-group-ar.png");
    // Window coordinates run from left to right even in a mirrored layout, so the larger x is the
    // column further to the right.
    const auto listLeft = screen.list()->mapTo(window.get(), QPoint()).x();
    const auto detailLeft = detail->mapTo(window.get(), QPoint()).x();
    EXPECT_GT(listLeft, detailLeft) << "the list column leads on the right";
    const auto title = detail->title()->mapTo(window.get(), QPoint());
    // Compares the middles of the title and of the detail. In a detail from 0 to 600, a title 100
    // wide at 480 has its middle at 530, to the right of 300.
    EXPECT_GT(title.x() + detail->title()->width() / 2, detailLeft + detail->width() / 2) << "the group's name starts at the right";
    // Asks the header which logical column lies 30 pixels in from the right edge. Mirroring moves
    // the sections but keeps their logical numbers, so the first names are still column 0.
    EXPECT_EQ(detail->studentsTable()->horizontalHeader()->logicalIndexAt(QPoint(detail->studentsTable()->width() - 30, 5)), 0)
        << "the first-name column leads on the right";
    EXPECT_EQ(screen.alertsBadge()->text(), "2");
    EXPECT_GT(TestSupport::inkPixels(image, QRect(title, detail->title()->size())), 0);
}

// Counts the delete confirmations the screen opens.
class ConfirmationCounter : public QObject {
public:
    // Must be made before the first preparation starts, or an early confirmation would go
    // uncounted. Qt drops the filter by itself when this object is destroyed.
    explicit ConfirmationCounter(QObject& watched) { watched.installEventFilter(this); }
    // Counts every confirmation that appeared, including one that a later confirmation has since
    // replaced.
    int opened = 0;

protected:
    // Waits for ChildPolished because at ChildAdded the child may still be under construction,
    // when neither its type nor its object name can be relied on. Returning false passes every
    // event on, so watching changes nothing for the screen.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished)
            if (auto* dialog = qobject_cast<QMessageBox*>(static_cast<QChildEvent*>(event)->child());
                dialog && dialog->objectName() == "deleteGroups")
                ++opened;
        return false;
    }
};

// Either preparation may end last, so the test finds out which one did and derives the expected
// text from that.
TEST_F(GroupsPlace, EachDeletePreparationEndsOnItsOwnAndTheLastSetsTheConfirmation)
{
    auto& screen = openGroups();
    // Both entries are copied out of the model, so they stay valid if the list is loaded again in
    // the meantime.
    const auto home = *screen.model()->entry("groep:klas-1a");
    const auto lesson = *screen.model()->entry("lesgroep:leesclub-inlogcode");
    // Both start before either ends: the first is overtaken, yet its end opens the confirmation too.
    ConfirmationCounter counter(screen);
    // No event loop runs between these two calls, so the second starts before the first can
    // receive its answer.
    screen.prepareDelete({home});
    screen.prepareDelete({lesson});
    // Two openings are counted although one dialog remains at the end: the later confirmation
    // takes the place of the earlier.
    ASSERT_TRUE(spinUntil([&] { return counter.opened == 2; })) << "opened " << counter.opened << " times";
    TestSupport::settle();
    auto* dialog = screen.deleteConfirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(screen.findChildren<QMessageBox*>("deleteGroups").size(), 1) << "one confirmation at a time";
    // The text and the groups waiting are the same preparation's.
    const auto message = dialog->text();
    EXPECT_EQ(screen.deleteMessage(), message);
    ASSERT_EQ(screen.pendingDelete().size(), 1u);
    // Decides which warning must be in the text. If the lesson group came last, the login-code
    // warning is there and the one about 13 pupils is not; if the home group came last, it is the
    // other way round.
    const bool lessonLast = screen.pendingDelete().front().id() == lesson.id();
    EXPECT_EQ(message.contains(text("GROUPS_DASHBOARD.DELETE_LOGIN_GROUPS_WARNING")), lessonLast);
    EXPECT_EQ(message.contains(QString::fromStdString(
                  l10n->text("GROUPS_DASHBOARD.DELETE_HOME_GROUPS_STUDENTS_WARNING", {{"count", "13"}}))),
              !lessonLast);
    // The message begins with the number of groups and ends with the question, with the warning
    // for the kind of group in between. The number is 1, as each preparation holds a single group.
    EXPECT_TRUE(message.startsWith(
        QString::fromStdString(l10n->text("GROUPS_DASHBOARD.DELETE_GROUPS_MESSAGE", {{"count", "1"}}))));
    EXPECT_TRUE(message.endsWith(text("GROUPS_DASHBOARD.DELETE_GROUPS_CONFIRM")));
    grab(*dialog, "groups-delete-confirmation.png");
    // The teacher's delete right covers lesson groups, his own and a colleague's alike, but not home groups.
    EXPECT_TRUE(screen.canDeleteAll({lesson}));
    // One group outside the teacher's right is enough to refuse the whole selection.
    EXPECT_FALSE(screen.canDeleteAll({lesson, home}));
    EXPECT_TRUE(screen.canDeleteAll({*screen.model()->entry("lesgroep:1a-nederlands")}));
    dialog->reject();
    EXPECT_TRUE(screen.pendingDelete().empty()) << "Cancel deletes nothing and forgets them";
    EXPECT_EQ(screen.deleteMessage(), message) << "the text stays until the next preparation";
    // Still found in the model after Cancel, so the group was not removed from the list.
    EXPECT_EQ(screen.model()->entry(lesson.id())->id(), lesson.id());
}

// A count that fails reports it, also when a later preparation started meanwhile and opens the confirmation.
TEST_F(GroupsPlace, AFailedPupilCountIsReportedEvenWhenOvertaken)
{
    auto& shown = openWindow();
    // Declared before the content, which refers to it, so that it is destroyed after the content.
    GroupsModel model(signedOutEnvironment());
    GroupsContent content(model, nullptr, shown.workspace(), *l10n);
    // Built by hand, since this model cannot load anything. An id and a kind are all that is set,
    // and the home group keeps the default kind.
    GroupEntry home, lesson;
    home.group.id = "klas-1a";
    lesson.group.id = "leesclub-inlogcode";
    lesson.group.kind = TeacherGroup::Kind::lesson;
    // The home group needs a pupil count, which fails with the signed-out client. The lesson
    // group's preparation still reaches its confirmation with that same client.
    content.prepareDelete({home});
    content.prepareDelete({lesson});
    // Waits for the error and the confirmation together, as either may come first.
    ASSERT_TRUE(spinUntil([&] { return model.error().has_value() && content.deleteConfirmation(); }));
    EXPECT_EQ(*model.error(), l10n->text("GROUPS_DASHBOARD.DELETE_GROUPS_COUNT_ERROR"));
    ASSERT_EQ(content.pendingDelete().size(), 1u) << "the failed count left the other's confirmation as it was";
    EXPECT_EQ(content.pendingDelete().front().id(), lesson.id());
}

// The banner's wait ends with the banner: a notice that goes early takes the wait along, so a later
// notice gets its own; leaving the screen clears a shown notice at once.
TEST_F(GroupsPlace, TheNoticeBannersWaitEndsWithTheBannerOrTheScreen)
{
    auto& screen = openGroups();
    // The timer is found by its object name, so the test can see whether a wait is running.
    auto* clearing = screen.findChild<QTimer*>("groupsNoticeClearing");
    ASSERT_NE(clearing, nullptr);
    screen.model()->setNotice("Eerste");
    TestSupport::settle();
    ASSERT_TRUE(screen.noticeBanner()->isVisible());
    EXPECT_TRUE(clearing->isActive());
    // The wait is five seconds, given in milliseconds.
    EXPECT_EQ(clearing->interval(), 5000);
    // Takes the notice away before its time is up, which must stop the timer as well.
    screen.model()->setNotice(std::nullopt);
    TestSupport::settle();
    EXPECT_FALSE(clearing->isActive()) << "no wait left over to end the next notice early";
    screen.model()->setNotice("Tweede");
    TestSupport::settle();
    ASSERT_TRUE(clearing->isActive());
    // Emits the timer's signal directly, so the test reaches the end of the wait without spending
    // five seconds on it.
    ASSERT_TRUE(QMetaObject::invokeMethod(clearing, "timeout"));
    EXPECT_EQ(screen.model()->notice(), std::nullopt) << "cleared when its wait is over";
    TestSupport::settle();
    EXPECT_FALSE(screen.noticeBanner()->isVisible());

    screen.model()->setNotice("Derde");
    TestSupport::settle();
    ASSERT_TRUE(screen.noticeBanner()->isVisible());
    // Moves to another place in the same window, so the groups screen is hidden but not destroyed.
    window->workspaceWindow()->workspace().setDestination({Destination::Kind::groupChats, {}});
    QApplication::processEvents();
    EXPECT_EQ(screen.model()->notice(), std::nullopt) << "leaving the screen clears the notice at once";
    EXPECT_FALSE(clearing->isActive());
}

// Opens the window again for each stored value, because the width is looked at when the screen is
// built.
TEST_F(GroupsPlace, TheListColumnTakesTheStoredWidthAsItIs)
{
    // Any width that can be laid out is kept without rounding it into a range, so 120 and 900 come
    // back as they are. Zero, -40 and 1e12 cannot be used and give the default of 260; the last
    // lies far beyond the largest size Qt allows a widget.
    const struct {
        const char* name;
        std::optional<double> stored;
        int width;
    } cases[] = {
        {"no stored width", std::nullopt, 260},
        {"a usual width", 320, 320},
        {"a narrow one", 120, 120},
        {"a wide one", 900, 900},
        {"zero cannot be laid out", 0, 260},
        {"nor a negative one", -40, 260},
        {"nor one beyond any widget", 1e12, 260},
    };
    for (const auto& item : cases) {
        // Written before the window opens. For the case without a stored width the key is removed,
        // so that a value left from before cannot stand in for it.
        if (item.stored) ASSERT_TRUE(defaults.defaults()->set("native.groups.listWidth", DesktopCore::JSONValue(*item.stored)));
        else ASSERT_TRUE(defaults.defaults()->remove("native.groups.listWidth"));
        auto& screen = openGroups();
        auto* column = screen.findChild<QWidget*>("groupsListColumn");
        ASSERT_NE(column, nullptr) << item.name;
        EXPECT_EQ(column->width(), item.width) << item.name;
    }
}

// With two rows chosen there is normally no detail. A save from the editor makes an exception, and
// the test follows that detail until the selection changes.
TEST_F(GroupsPlace, AnEditorSaveBesideTwoChosenRowsShowsTheFirstUntilTheChoiceChanges)
{
    auto& screen = openGroups();
    screen.select({"groep:klas-1a", "lesgroep:leesclub-inlogcode"});
    ASSERT_EQ(screen.detailView(), nullptr);
    const auto* edited = screen.model()->entry("lesgroep:leesclub-inlogcode");
    ASSERT_NE(edited, nullptr);
    screen.openEditor(edited);
    auto* sheet = screen.editorSheet();
    ASSERT_NE(sheet, nullptr);
    // Save can be pressed only once the sheet has loaded. Nothing is edited here, so the group is
    // saved as it was.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading() && sheet->saveButton()->isEnabled(); }));
    sheet->saveButton()->click();
    // The sheet must be gone and a detail present. The sheet pointer is not used after this.
    ASSERT_TRUE(spinUntil([&] { return screen.editorSheet() == nullptr && screen.detailView() != nullptr; }));
    EXPECT_EQ(screen.detailView()->model().entry().id(), "groep:klas-1a") << "the first chosen row";
    // Later changes of the model leave the rows chosen, and so the detail stands.
    screen.model()->setNotice(std::nullopt);
    TestSupport::settle();
    ASSERT_NE(screen.detailView(), nullptr);
    EXPECT_EQ(screen.detailView()->model().entry().id(), "groep:klas-1a");
    grab(*window, "groups-saved-beside-two-rows.png");
    // A new choice decides again: two rows, no detail.
    screen.select({"groep:klas-1a"});
    // Goes by way of a single row, because choosing the same two rows again would be no change of
    // the selection.
    screen.select({"groep:klas-1a", "lesgroep:leesclub-inlogcode"});
    EXPECT_EQ(screen.detailView(), nullptr);
}

TEST_F(GroupsPlace, AReloadThatChangesTheChosenGroupKeepsItsDetailAndTab)
{
    auto& screen = openGroups();
    screen.select({"lesgroep:leesclub-inlogcode"});
    // A QPointer turns null when its view is deleted, so a rebuilt detail is noticed below even if
    // the new view had the same address.
    QPointer<GroupDetailView> detail = screen.detailView();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !detail->model().loading(); }));
    const auto tabs = detail->visibleTabs();
    // With one tab, the last would also be the first, and the test could not tell a kept tab from
    // one reset to the start.
    ASSERT_GT(tabs.size(), 1u);
    detail->openTab(tabs.back());
    QPointer<QWidget> tab = detail->currentTabContent();
    ASSERT_NE(tab, nullptr);

    // Changes the record directly on the backend, past the window, so the screen learns of the new
    // name only through a reload.
    auto record = backend().local->firestore("demoschool")->document("lesgroepen/leesclub-inlogcode");
    ASSERT_TRUE(record.update({{"naam", AnyValue("Leesclub (herzien)")}}));
    screen.model()->load();
    // The result is kept instead of asserted at once, so that the original name is put back below
    // even when the wait fails.
    const bool relisted = spinUntil([&] {
        const auto* entry = screen.model()->entry("lesgroep:leesclub-inlogcode");
        return !screen.model()->loading() && entry && entry->group.name == "Leesclub (herzien)";
    });
    EXPECT_TRUE(record.update({{"naam", AnyValue("Leesclub (inlogcode)")}}));
    ASSERT_TRUE(relisted);
    TestSupport::settle();
    EXPECT_EQ(screen.detailView(), detail.data()) << "the same selection keeps its detail";
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->currentTabContent(), tab.data()) << "and the tab the teacher opened";
    // Loads once more, so that the model also ends with the name that was put back.
    screen.model()->load();
    ASSERT_TRUE(spinUntil([&] { return !screen.model()->loading(); }));
}

TEST_F(GroupsPlace, TheErrorAlertShowsTheNewestErrorAndClosingClearsIt)
{
    auto& screen = openGroups();
    screen.model()->setError("De groepen konden niet worden geladen.");
    TestSupport::settle();
    // Held in a QPointer because closing the alert may delete it.
    QPointer<QMessageBox> alert = screen.findChild<QMessageBox*>("groupsError");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "De groepen konden niet worden geladen.");
    screen.model()->setError("Het aantal leerlingen kon niet worden geteld.");
    TestSupport::settle();
    // The second error goes into the alert that is already open, so errors do not pile up as
    // separate boxes.
    EXPECT_EQ(screen.findChildren<QMessageBox*>("groupsError").size(), 1);
    EXPECT_EQ(alert->text(), "Het aantal leerlingen kon niet worden geteld.");
    grab(*alert, "groups-newest-error.png");
    alert->reject();
    TestSupport::settle();
    EXPECT_FALSE(screen.model()->error().has_value());
}

// Three saves in one test: one that succeeds, one whose sheet is cancelled while saving, and one
// that fails. The first two reach the list and the notice; the failed one leaves its sheet open.
TEST_F(GroupsPlace, TheEditorMakesANewLessonGroupFromAHomeGroupsPupilsAndAFailedSaveKeepsTheSheet)
{
    auto& screen = openGroups();
    screen.newLessonGroupButton()->click();
    auto* sheet = screen.editorSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // Only the purpose until one is chosen; Save stays off.
    EXPECT_FALSE(sheet->nameField()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    grab(*sheet, "groups-editor-purpose.png");

    {
        // Each purpose's hint: smaller than its title, drawn in the secondary colour.
        TestSupport::settle();
        const auto hints = sheet->findChildren<QLabel*>("purposeHint");
        ASSERT_EQ(hints.size(), 2);
        for (auto* hint : hints) {
            EXPECT_LT(hint->font().pointSizeF(), sheet->studentsPurpose()->font().pointSizeF());
            const auto image = hint->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Sampled in the bottom right corner, which the hint's text must leave free.
            const auto background = image.pixelColor(image.width() - 2, image.height() - 1);
            const auto drawn = ink(image, 0, 0, image.height(), background);
            ASSERT_GE(drawn.top, 0);
            const auto secondary = laid(hint->palette().color(QPalette::PlaceholderText), background);
            EXPECT_LT(std::abs(drawn.darkest.lightness() - secondary.lightness()), 40);
        }
    }
    // Each option is named by its purpose's stored value.
    EXPECT_EQ(sheet->findChild<QRadioButton*>("purpose:leerlingen"), sheet->studentsPurpose());
    EXPECT_EQ(sheet->findChild<QRadioButton*>("purpose:inlogcode"), sheet->loginCodePurpose());
    sheet->studentsPurpose()->click();
    // Choosing the purpose is what starts the loading of the home groups, so the fields are
    // checked only after it.
    ASSERT_TRUE(spinUntil([&] { return !sheet->model().loading() && !sheet->model().homeGroups().empty(); }));
    EXPECT_TRUE(sheet->nameField()->isVisibleTo(sheet));
    // Nine characters is the length of a school year such as "2025/2026", so the field comes
    // filled in.
    EXPECT_EQ(sheet->schoolYearField()->text().size(), 9);
    ASSERT_NE(sheet->teacherBox("docent"), nullptr);
    EXPECT_TRUE(sheet->teacherBox("docent")->isChecked());
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a blank name";
    // A name of spaces alone counts as blank.
    QTest::keyClicks(sheet->nameField(), "   ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->nameField()->clear();
    QTest::keyClicks(sheet->nameField(), "2B Biologie");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    sheet->schoolYearField()->selectAll();
    QTest::keyClick(sheet->schoolYearField(), Qt::Key_Delete);
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a blank school year";
    QTest::keyClicks(sheet->schoolYearField(), "2025/2026");
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    // findText() gives -1 when the group is missing, which would leave nothing chosen and make the
    // wait for 13 pupils fail.
    sheet->homeGroupPicker()->setCurrentIndex(sheet->homeGroupPicker()->findText("Klas 1A"));
    ASSERT_TRUE(spinUntil([&] { return sheet->model().homeGroupStudents().size() == 13; }));
    TestSupport::settle();
    ASSERT_TRUE(sheet->toggleAllButton()->isVisible());
    // One click chooses all 13 pupils, after which the same button offers to undo it.
    sheet->toggleAllButton()->click();
    EXPECT_EQ(sheet->model().selectedStudents().size(), 13u);
    EXPECT_EQ(sheet->toggleAllButton()->text(), text("BEWERK_LESGROEP_DIALOG.MEMBERS.DESELECT_ALL"));
    grab(*sheet, "groups-editor.png");

    sheet->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return screen.editorSheet() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return rows(*screen.list()).join("|").contains("2B Biologie"); }));
    EXPECT_TRUE(screen.noticeBanner()->isVisible());
    EXPECT_EQ(screen.noticeBanner()->text(), text("APP_MESSAGES.M_83B41435933D"));
    grab(*window, "groups-after-save.png");
    {
        // The notice: padded by 8 points at the leading edge, smaller than the rows, in the secondary colour.
        auto* banner = screen.noticeBanner();
        EXPECT_GE(banner->geometry().left(), 8);
        EXPECT_GE(banner->geometry().top(), 8);
        EXPECT_LT(banner->font().pointSizeF(), screen.list()->font().pointSizeF());
        const auto image = banner->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto background = image.pixelColor(image.width() - 1, 0);
        // Starts past the notice's icon and a gap of 8 pixels, so only the text is measured.
        const auto drawn = ink(image, banner->iconSize().width() + 8, 0, image.height(), background);
        ASSERT_GE(drawn.top, 0);
        const auto secondary = laid(banner->palette().color(QPalette::PlaceholderText), background);
        EXPECT_LT(std::abs(drawn.darkest.lightness() - secondary.lightness()), 40)
            << drawn.darkest.name().toStdString() << " against " << secondary.name().toStdString();
    }

    // Cancelled while it saves: the save goes on, and its success still reaches the list and the notice.
    screen.model()->setNotice(std::nullopt);
    // The notice was cleared just before, so one that appears later can only come from this save.
    screen.newLessonGroupButton()->click();
    auto* cancelled = screen.editorSheet();
    ASSERT_NE(cancelled, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !cancelled->model().loading(); }));
    // Set through the model rather than the widgets; the Save button follows the model's state in
    // the same way.
    cancelled->model().choosePurpose(LessonGroupEditorModel::Purpose::loginCode);
    cancelled->model().setName("Na annuleren");
    ASSERT_TRUE(cancelled->saveButton()->isEnabled());
    cancelled->saveButton()->click();
    ASSERT_TRUE(cancelled->model().saving());
    // Unlike the group choice, this sheet may be closed while it saves.
    cancelled->reject();
    ASSERT_TRUE(spinUntil([&] { return screen.editorSheet() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return rows(*screen.list()).join("|").contains("Na annuleren"); }));
    ASSERT_TRUE(spinUntil([&] { return screen.model()->notice().has_value(); }));
    EXPECT_EQ(*screen.model()->notice(), l10n->text("APP_MESSAGES.M_83B41435933D"));

    // A client that is signed out cannot write: the sheet stays with the message.
    GroupsModel offline(signedOutEnvironment());
    // Set only by the sheet's success callback, so it must still be false after the failed save.
    bool savedCalled = false;
    // Passing no entry means a new group. The sheet is made after its model's environment and the
    // flag, both of which it refers to, so it is destroyed before them.
    LessonGroupEditorSheet failing(std::make_unique<LessonGroupEditorModel>(offline, std::nullopt), *l10n,
                                   [&savedCalled] { savedCalled = true; }, window.get());
    failing.model().choosePurpose(LessonGroupEditorModel::Purpose::loginCode);
    failing.model().setName("Niet bewaard");
    ASSERT_TRUE(failing.saveButton()->isEnabled());
    failing.saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return failing.model().error().has_value() && !failing.model().saving(); }));
    EXPECT_NE(failing.result(), QDialog::Accepted);
    // The sheet has not been shown yet, so isVisible() would be false for any line in it.
    // isVisibleTo() tells whether the line would appear once the sheet does.
    EXPECT_TRUE(failing.errorLine()->isVisibleTo(&failing));
    EXPECT_FALSE(savedCalled);
    failing.show();
    TestSupport::settle();
    EXPECT_TRUE(failing.isVisible());
    grab(failing, "groups-editor-failed.png");
}

} // namespace
} // namespace Korvane
