// The file manager as the demo teacher sees it: reached from the sidebar, grabbed offscreen with a
// drop, its context menu, the rename and summary sheets, "use in a chat" and in Arabic.

#include "Korvane/Composer/ComposerAttachment.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Connectors/BrowserOpener.h"
#include "Korvane/Connectors/OAuthReturnInbox.h"
#include "Korvane/Files/DriveUploadSheet.h"
#include "Korvane/Files/DropHighlight.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/UnavailableView.h"
#include "Korvane/Files/FileIconCell.h"
#include "Korvane/Files/FileSheets.h"
#include "Korvane/Files/FilesContent.h"
#include "Korvane/Files/FilesScreen.h"
#include "Korvane/Files/FileNameCell.h"
#include "Korvane/Files/FileTableModel.h"
#include "Korvane/Files/FilesPanels.h"
#include "Korvane/Files/ThumbnailPopover.h"
#include "Korvane/Messages/FilePreviewDialog.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "CloudBackend/Server/DriveUploadFunctions.h"
#include "support/AuthorizationServer.h"
#include "support/Eventually.h"
#include "support/MirroredWindowTest.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragLeaveEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QThreadPool>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using TestSupport::grab;

// Runs the file manager inside a real window against a local backend and checks it in three ways:
// by what the model holds, by what the widgets and accessibility elements say, and by pixels in
// grabbed images. The usual path is openWindow, then openFiles, which clicks through the sidebar
// and hands back the FilesContent whose model, table and dialogs the test works on. A few tests
// build a FilesScreen from empty inputs instead and feed its model by hand. Answers arrive through
// the event loop, so a check that depends on the backend has to wait in eventually rather than
// look once. Storage and database changes go straight to the backend, and where a file must be
// present or missing for the listing or a fetch they are made before that fetch is asked for.
class FilesWindow : public TestSupport::MirroredWindowTest {
public:
    // The organisation's closed-mode answer decides whether the sidebar offers the file manager.
    static void SetUpTestSuite()
    {
        // GoogleTest calls the one static SetUpTestSuite it finds through the fixture's name, so
        // this version hides the inherited one. Without this explicit call the inherited set-up
        // would not run for the suite.
        SignedInWindowTest::SetUpTestSuite();
        serveChatRuns();
    }

protected:
    // Set in the constructor, so the shorter interval is in place before a test body can open its
    // window.
    FilesWindow() { settings.pollInterval = 50ms; }

    ::testing::AssertionResult eventually(const std::function<bool()>& condition, std::string_view what)
    {
        // Wraps the shared helper so that pending events are handled before the condition is
        // judged on each look; signals queued since the last look have then reached the models and
        // widgets. The condition can run many times, so it must bear repeating. Several callers
        // use that on purpose: their condition assigns the pointer it looks for, which is
        // therefore set once the wait succeeds.
        return TestSupport::eventually(
            [&] {
                QApplication::processEvents();
                return condition();
            },
            what);
    }

    // Clicks the sidebar's file manager entry, as a person does.
    FilesContent* openFiles(WorkspaceWindow& shown)
    {
        // Gives back null as soon as one of its waits fails, so callers assert on the result
        // before they touch it. A non-null result also promises that the teacher's documents are
        // already listed, which is why tests may dereference the record of a seeded file directly
        // afterwards.
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const Destination files{Destination::Kind::files, std::nullopt};
        // A negative row means the entry is not in the sidebar. It depends on an answer from the
        // backend, so it may appear only some time after the window does.
        if (!eventually([&] { return model->rowOf(files) >= 0; }, "the sidebar's file manager entry")) return nullptr;
        // The row is read again after the wait and scrolled into view before the click: the
        // rectangle of a row outside the viewport would give a point that the viewport does not
        // show, and the click would miss it.
        const int row = model->rowOf(files);
        list->scrollTo(model->index(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        // The screen comes once the closed-mode check that choosing it starts has allowed it.
        FilesContent* screen = nullptr;
        // The condition stores what it finds in screen, so the pointer is ready for the next wait
        // without a second search.
        if (!eventually([&] { return (screen = shown.findChild<FilesContent*>()) != nullptr; }, "the file manager")) return nullptr;
        // Finding the widget is not enough, because its listing arrives later. Thirteen is the
        // number of documents shown to the teacher; a hidden one is not counted, and images belong
        // to the other kind.
        if (!eventually([&] { return screen->model().items().size() == 13; }, "the teacher's thirteen documents"))
            return nullptr;
        return screen;
    }

    // Null when the model lists no record with this id, which is also how a test shows that a file
    // stays out. The pointer leads into the model's own list, so tests that go on to change files
    // copy the record first.
    const CloudFileItem* listed(FilesContent& screen, const std::string& id) { return screen.model().item(id); }

    // Whether pressing the open shortcut in this window shows an open panel; one that shows is cancelled.
    static bool openShortcutShowsPanel(QWidget& window)
    {
        // A shortcut answers only in the active window; a panel closed before may have taken that away.
        window.activateWindow();
        // A plain false would look the same as "no panel opened" and would let the offline check
        // pass for the wrong reason. An inactive window is therefore recorded as a failure of its
        // own.
        if (!QTest::qWaitForWindowActive(&window)) {
            ADD_FAILURE() << "the window is not active, so no shortcut could answer";
            return false;
        }
        // Looked for once the key is handled: inside the panel's own loop when one opens.
        auto shown = std::make_shared<bool>(false);
        // Queued before the key is sent, because a panel that runs its own loop would keep
        // keyClick from returning. The timer then fires inside that loop. The flag is shared by
        // pointer, so the callback has valid memory to write to even if it should run after this
        // method has returned.
        QTimer::singleShot(0, [shown] {
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                    *shown = true;
                    // Rejecting the panel ends its loop, which lets keyClick return and leaves no
                    // dialog open for the checks that follow.
                    panel->reject();
                }
        });
        // The platform decides which keys mean "open", so key and modifiers are taken from the
        // first combination of the standard sequence and not written out here.
        const QKeySequence open(QKeySequence::Open);
        QTest::keyClick(&window, static_cast<Qt::Key>(open[0].key()), open[0].keyboardModifiers());
        // With no panel there was no inner loop to fire the timer. Handling events here runs the
        // callback now, so it neither misses the answer below nor goes off during a later check.
        QApplication::processEvents();
        return *shown;
    }

    // Puts an object into the served backend's file storage.
    static void store(const std::string& path, const QByteArray& bytes, const std::string& type)
    {
        // The assertion leaves only this helper when it fails: the failure is recorded with the
        // path, but the calling test carries on. The bytes are copied by their range, so content
        // with zero bytes in it is stored whole.
        ASSERT_TRUE(backend().local->storage()->upload(path, DesktopCore::Bytes(bytes.begin(), bytes.end()), type, {}, {})) << path;
    }

    // The table's cell of this file in this column (the table sorts, so rows are looked up).
    static QModelIndex cellOf(QTableView& table, const QString& id, int column)
    {
        // Compares the id role of each row, so the answer does not depend on the sort order. A
        // file that a search hides has no row, and the invalid index returned then is what callers
        // check with isValid. An index goes stale when the rows are laid out anew, so look it up
        // again after sorting or filtering.
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            const auto index = table.model()->index(row, column);
            if (index.data(FileTableModel::idRole).toString() == id) return index;
        }
        return {};
    }

    static void movePointer(QTableView& table, const QPoint& point)
    {
        // A move with no button held is plain hovering. It goes straight to the viewport, where an
        // item view receives its mouse events, and sendEvent delivers it before returning, so the
        // effect can be checked on the next line. The real pointer stays where it is.
        QMouseEvent move(QEvent::MouseMove, point, table.viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(table.viewport(), &move);
    }
};

// The line under a file's name: the notice on as many lines as it fills, at most two with the
// second cut off, the row as tall as that needs; the phase of a file being worked on on one line.
TEST(FileNameCell, ANoticeTakesUpToTwoLinesAndItsRowGrowsForThem)
{
    // This test uses no fixture, so it has to make sure itself that the application object exists:
    // Qt cannot create a widget without one.
    TestSupport::widgetApplication();
    const QString shortNote = QStringLiteral("Omgezet.");
    const QString longNote = QStringLiteral("De tekst kon niet worden gelezen omdat het bestand beschadigd is of een wachtwoord heeft");
    const QString endless = longNote + u' ' + longNote + u' ' + longNote;
    struct Case {
        const char* name;
        QString note;
        bool busy;
        qsizetype lines;
        bool taller;
    };
    // Row height is compared for every case, the wrapped text only for those that are not busy.
    // The third and fourth case expect the same two lines but differ in content: the third fits
    // whole, the fourth has to be cut.
    const Case cases[] = {
        {"no notice", QString(), false, 0, false},
        {"a short notice", shortNote, false, 1, false},
        {"a long notice", longNote, false, 2, true},
        {"more than two lines' worth", endless, false, 2, true},
        {"the phase of a file being worked on", longNote, true, 1, false},
    };
    QStandardItemModel model;
    for (const auto& test : cases) {
        // appendRow hands the item to the model, which deletes it. Each case becomes one row in
        // order, and since this table is not sorted, the row number below is also the index of the
        // case.
        auto* item = new QStandardItem(QStringLiteral("verslag-van-de-ouderavond.pdf"));
        item->setData(test.note, FileTableModel::noteRole);
        item->setData(test.busy, FileTableModel::busyRole);
        model.appendRow(item);
    }
    QTableView table;
    table.setShowGrid(false);
    table.setModel(&model);
    // The view does not take ownership of a delegate set for a column, so the table is made its
    // parent and deletes it.
    auto* delegate = new FileNameCell(&table);
    table.setItemDelegateForColumn(0, delegate);
    // 40 is the base the heights are measured against: a row with at most one line under its name
    // must come out at exactly 40, and a row with two lines must exceed it. Sizing rows to their
    // contents is what lets the delegate's wish for more height take effect.
    table.verticalHeader()->setDefaultSectionSize(40);
    table.verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The font in which the notices are measured: 0.85 of the table's point size, so 8.5 points
    // for a 10-point table. The wrapping and the width check below must use the same font, or a
    // line that fits could be judged too wide.
    const QFont small = [&] {
        QFont font = table.font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }();
    // Whatever the font: room for about two thirds of the long notice on a line.
    const int room = QFontMetrics(small).horizontalAdvance(longNote) * 2 / 3;
    // Suppose the long notice is 600 pixels wide. The room is then 400 and the column 460, so the
    // notice needs one and a half lines and takes two. Three of them need more than four lines,
    // which forces the cut. Deriving the widths from the measured text keeps this true for
    // whatever font the machine has.
    table.horizontalHeader()->resizeSection(0, room + 60);
    table.resize(room + 100, 400);
    table.show();
    // Heights are computed after the column has its width and the table is shown, because how many
    // lines a notice needs follows from that width.
    table.resizeRowsToContents();
    QApplication::processEvents();
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const auto& test = cases[row];
        // A busy row shows a phase on a single line and does not go through the wrapping, so only
        // its height is compared: the long text must not make it taller.
        if (!test.busy) {
            const auto lines = FileNameCell::noticeLines(test.note, small, room);
            EXPECT_EQ(lines.size(), test.lines) << test.name;
            for (const auto& line : lines) EXPECT_LE(QFontMetrics(small).horizontalAdvance(line), room) << test.name;
            if (test.note == endless) {
                EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << "the rest is cut off";
            }
            if (test.note == longNote) {
                // Joining with a single space restores the text exactly, so the break fell on a
                // space and no word was lost or shortened.
                EXPECT_EQ(lines.join(u' '), longNote) << "two lines hold it whole";
            }
        }
        if (test.taller) {
            EXPECT_GT(table.rowHeight(row), 40) << test.name;
        } else {
            EXPECT_EQ(table.rowHeight(row), 40) << test.name;
        }
    }
    TestSupport::grab(table, "korvane-files-notice-lines.png");
}

TEST_F(FilesWindow, TheSidebarOpensTheTeachersDocumentsAndImages)
{
    // The window belongs to the fixture; the test holds a reference. Widgets found below belong to
    // that window and must not be used after it or their screen is gone.
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr) << "the sidebar's entry opens the file manager";
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::files);
    const auto navigationTitle = QString::fromStdString(l10n->text("SHARED.NAVIGATION.BESTANDSBEHEER"));
    EXPECT_EQ(shown.window()->windowTitle(), navigationTitle);
    auto* kinds = screen->findChild<QWidget*>(QStringLiteral("filesKindPicker"));
    ASSERT_NE(kinds, nullptr);
    EXPECT_EQ(kinds->accessibleName(), navigationTitle) << "the kind picker's hidden title";
    // The listing has arrived by now, since openFiles waited for it, so null here means left out
    // and not merely late.
    EXPECT_EQ(listed(*screen, "demo-bestand-13"), nullptr) << "a hidden file is never listed";
    const auto image = grab(shown, "korvane-files.png");
    auto* status = screen->findChild<QLabel*>(QStringLiteral("filesStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QString::fromStdString(l10n->text("NATIVE.FILES.COUNT", {{"count", "13"}})));
    auto* table = screen->table();
    // Read afresh at each use, because the first column is headed by type for documents and by
    // preview for images.
    const auto firstHeader = [&] { return table->model()->headerData(FileTableModel::preview, Qt::Horizontal).toString(); };
    EXPECT_EQ(firstHeader(), QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.TABLE_HEADERS.TYPE")));
    const auto titleNeed = [&] { return table->horizontalHeader()->sectionSizeHint(FileTableModel::preview); };
    // The wider of two needs wins. If the title's hint is 52 pixels the column is 52 wide; if it
    // is 28 the column stays at 40. The hint is asked for again after the switch to images because
    // the title changes with it.
    EXPECT_EQ(table->columnWidth(FileTableModel::preview), std::max(40, titleNeed())) << "an icon's width, or its whole title's";
    // The viewport's rectangle is moved into the window's coordinates, since the grabbed image
    // shows the whole window. Without that the ink would be counted in the wrong place.
    const QRect tableArea(table->viewport()->mapTo(&shown, QPoint()), table->viewport()->size());
    EXPECT_GT(TestSupport::inkPixels(image, tableArea), 2000) << "the rows are painted";
    // The failed file shows its reason under its name.
    const auto* failed = listed(*screen, "demo-bestand-03");
    ASSERT_NE(failed, nullptr);
    // The note is an optional pair of a text and a flag; the flag in its second half says that the
    // note reports an error.
    ASSERT_TRUE(failed->statusNote());
    EXPECT_TRUE(failed->statusNote()->second);

    auto* images = TestSupport::widgetWithText<QToolButton>(*screen, QString::fromStdString(l10n->text("COMMON.IMAGES")));
    ASSERT_NE(images, nullptr);
    images->click();
    // The switch of kind starts a new listing, so the header and the width are checked only once
    // the six images are in.
    ASSERT_TRUE(eventually([&] { return screen->model().items().size() == 6; }, "the six images"));
    EXPECT_EQ(firstHeader(), QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.TABLE_HEADERS.PREVIEW")));
    EXPECT_EQ(table->columnWidth(FileTableModel::preview), std::max(56, titleNeed())) << "room for a thumbnail, or its whole title";
    grab(shown, "korvane-files-images.png");

    // The open shortcut shows the open panel while the list is there.
    EXPECT_TRUE(openShortcutShowsPanel(shown)) << "the upload shortcut";

    // Offline the whole screen is one notice, and nothing of the list answers, not even its shortcut;
    // back online the list returns.
    QPointer<FilesContent> still(screen);
    shown.workspace().setOfflineMode(true);
    QApplication::processEvents();
    // The content object survives the switch to offline and is merely hidden behind the notice.
    // That is what makes it valid to go on using table below, both while it is hidden and once it
    // is back.
    ASSERT_TRUE(still);
    EXPECT_FALSE(openShortcutShowsPanel(shown)) << "no upload offline";
    auto* offline = shown.findChild<UnavailableView*>(QStringLiteral("filesOffline"));
    ASSERT_NE(offline, nullptr);
    EXPECT_TRUE(offline->isVisible());
    EXPECT_FALSE(table->isVisible());
    EXPECT_EQ(offline->title()->text(), QString::fromStdString(l10n->text("SHARED.NAVIGATION.BESTANDSBEHEER")));
    EXPECT_EQ(offline->description()->text(), QString::fromStdString(l10n->text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE")));
    const auto offlineImage = grab(shown, "korvane-files-offline.png");
    const QRect cloud(offline->symbol()->mapTo(&shown, QPoint()), offline->symbol()->size());
    // The corner of the symbol's area serves as the background colour, so the check works in a
    // light and in a dark theme. More than 100 pixels must then stand out from it by a contrast
    // above 1.5.
    const auto around = offlineImage.pixelColor(cloud.topLeft());
    EXPECT_GT(TestSupport::countPixels(offlineImage, cloud, [&](const QColor& colour) { return TestSupport::contrast(colour, around) > 1.5; }), 100)
        << "the offline symbol stands over the title";
    // Both positions are taken in window coordinates: the symbol's lower edge must lie above the
    // title's upper edge.
    EXPECT_LT(cloud.bottom(), offline->title()->mapTo(&shown, QPoint()).y());
    shown.workspace().setOfflineMode(false);
    QApplication::processEvents();
    EXPECT_TRUE(table->isVisible());
    EXPECT_TRUE(openShortcutShowsPanel(shown)) << "the upload shortcut back online";
}

TEST_F(FilesWindow, ADropTheContextMenuAndTheSheets)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);

    // The temporary stream is destroyed at the end of its statement, which writes and closes the
    // file before the drop names it.
    const auto dropped = folder.path() / "Werkplan.txt";
    std::ofstream(dropped) << "Week 1: planning\n\nWeek 2: uitvoering\n";
    QMimeData data;
    // The drag events below only point at this data and do not own it, so it has to stay alive
    // through both the enter and the drop.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
    // A drag enters first: Qt hands the drop to the widget the drag entered.
    const QPoint centre(screen->width() / 2, screen->height() / 2);
    // Sent by hand to the screen itself, as no real drag is running. If the enter were refused, Qt
    // would in a real drag never deliver the drop, hence the hard assertion.
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(screen, &enter);
    ASSERT_TRUE(enter.isAccepted());
    // While files hover, a dashed frame in the accent colour covers the screen and invites the drop;
    // it lets clicks through to the table.
    auto* highlight = screen->findChild<DropHighlight*>(QStringLiteral("filesDropHighlight"));
    ASSERT_NE(highlight, nullptr);
    ASSERT_TRUE(highlight->isVisible());
    EXPECT_TRUE(highlight->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(highlight->label()->text(), QString::fromStdString(l10n->text("MEDIA.DROP_FILES_TITLE")));
    {
        const auto hovering = grab(shown, "korvane-files-drop-hover.png");
        const QRect area(highlight->mapTo(&shown, QPoint()), highlight->size());
        const QColor accent = highlight->palette().color(QPalette::Highlight);
        // A contrast below 1.3 counts as the accent colour. Exact equality would miss the softened
        // pixels along a drawn line.
        const auto accentAt = [&](int x, int y) { return TestSupport::contrast(hovering.pixelColor(x, y), accent) < 1.3; };
        // Along the left edge, 9 to 11 pixels in, the line alternates between drawn and left out.
        int drawn = 0, gaps = 0;
        // Each height contributes one count: drawn if one of the five pixels from 8 to 12 shows
        // the accent, a gap otherwise. Looking at five columns tolerates a line that falls a pixel
        // to either side. The top and bottom 30 pixels are skipped so that the frame's horizontal
        // edges and corners do not count. A solid line would give no gaps and no line would give
        // no drawn pixels, so both counts together prove the dashes.
        for (int y = area.top() + 30; y < area.bottom() - 30; ++y) {
            bool on = false;
            for (int x = area.left() + 8; x <= area.left() + 12; ++x) on = on || accentAt(x, y);
            (on ? drawn : gaps) += 1;
        }
        EXPECT_GT(drawn, 20) << "the frame is drawn in the accent colour";
        EXPECT_GT(gaps, 10) << "and dashed";
        // Two pixels from the edge must be free of the accent, so the frame keeps its distance and
        // is not drawn along the border of the screen.
        EXPECT_FALSE(accentAt(area.left() + 2, area.center().y())) << "inside an 8-point margin";
    }
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(screen, &drop);
    EXPECT_FALSE(highlight->isVisible()) << "the drop ends the highlight";
    // The upload appears in the model some time after the drop. If it does not, the model's alert
    // is printed, which usually says why.
    ASSERT_TRUE(eventually([&] { return !screen->model().uploads().empty(); }, "the dropped file's upload"))
        << screen->model().alert().value_or("no alert");
    // An upload and the record it leads to share one id. The upload entry exists first and the
    // listed record follows from the backend, so the two are awaited one after the other.
    ASSERT_TRUE(eventually([&] { return listed(*screen, screen->model().uploads()[0]->id) != nullptr; }, "its record listed"));
    grab(shown, "korvane-files-drop.png");
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*screen, QStringLiteral("Werkplan.txt")), nullptr) << "the upload list shows it";

    // A failed upload offers Retry and Delete, and only it; Delete takes its row away.
    const auto readme = folder.path() / "README";
    // The name has no extension, and the test relies on that upload ending in the failed state.
    // The earlier file stays in the list beside it, which gives the row checks below a row of each
    // sort.
    std::ofstream(readme) << "lees mij\n";
    screen->model().upload({readme});
    // Finds the row by the file name it shows and returns null when there is none. It is searched
    // for anew each time, so the same helper serves to wait for the row and, after Delete, to see
    // that it has gone.
    const auto failedRow = [&]() -> QWidget* {
        for (auto* row : screen->findChildren<QWidget*>(QStringLiteral("uploadRow")))
            if (TestSupport::widgetWithText<QLabel>(*row, QStringLiteral("README"))) return row;
        return nullptr;
    };
    // Waits for both sides: the model's upload must have failed and the list must show a row for
    // it, since the widgets can lag behind the model.
    ASSERT_TRUE(eventually([&] {
        for (const auto& upload : screen->model().uploads())
            if (upload->name == "README" && upload->state == FileUpload::State::failed) return failedRow() != nullptr;
        return false;
    }, "README fails"));
    auto* row = failedRow();
    // The rows stand in the screen's upload list, which reads the screen's model.
    auto* strip = screen->findChild<UploadList*>();
    ASSERT_NE(strip, nullptr);
    // Compares addresses: the list reads the very same model as the screen, not a second one that
    // would have to be kept in step.
    EXPECT_EQ(&strip->model(), &screen->model());
    EXPECT_TRUE(strip->isAncestorOf(row));
    {
        // To a screen reader the row is one element: its name and state read together, its buttons its actions.
        auto* element = QAccessible::queryAccessibleInterface(row);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->childCount(), 0) << "its parts are not elements of their own";
        const auto* state = row->findChild<QLabel*>(QStringLiteral("uploadState"));
        ASSERT_NE(state, nullptr);
        // The expected name is built from the label on the row, so it follows the language: the
        // file name, a comma and a space, then the state as shown.
        EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("README, ") + state->text());
        ASSERT_NE(element->actionInterface(), nullptr);
        EXPECT_EQ(element->actionInterface()->actionNames(),
                  (QStringList{QString::fromStdString(l10n->text("COMMON.RETRY")), QString::fromStdString(l10n->text("COMMON.DELETE"))}));
    }
    EXPECT_NE(row->findChild<QPushButton*>(QStringLiteral("uploadRetry")), nullptr);
    auto* remove = row->findChild<QPushButton*>(QStringLiteral("uploadRemove"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), QString::fromStdString(l10n->text("COMMON.DELETE")));
    EXPECT_EQ(row->findChild<QProgressBar*>(QStringLiteral("uploadProgress")), nullptr) << "no bar for a failed upload";
    // Looks at the other rows, here that of the earlier file, to show that Retry belongs to a
    // failure alone.
    for (auto* other : screen->findChildren<QWidget*>(QStringLiteral("uploadRow"))) {
        if (other != row) {
            EXPECT_EQ(other->findChild<QPushButton*>(QStringLiteral("uploadRetry")), nullptr);
        }
    }
    {
        // Its red symbol leads; its failure stands under its name.
        const auto image = grab(shown, "korvane-files-upload-failed.png");
        auto* symbol = row->findChild<QLabel*>(QStringLiteral("uploadSymbol"));
        auto* name = row->findChild<QLabel*>(QStringLiteral("uploadName"));
        auto* state = row->findChild<QLabel*>(QStringLiteral("uploadState"));
        ASSERT_TRUE(symbol && name && state);
        // The labels may sit in different inner containers, so their positions are first brought
        // into the row's coordinates; comparing their own would mean nothing.
        EXPECT_LT(name->mapTo(row, QPoint()).y(), state->mapTo(row, QPoint()).y());
        EXPECT_LT(symbol->mapTo(row, QPoint()).x(), name->mapTo(row, QPoint()).x());
        const QRect area(symbol->mapTo(&shown, QPoint()), symbol->size());
        // Red means that the red part exceeds both green and blue by more than 80: (200, 40, 40)
        // counts, a grey such as (120, 120, 120) does not. This leaves the exact shade to the
        // theme.
        EXPECT_GT(TestSupport::countPixels(image, area, [](const QColor& c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; }), 20)
            << "the failed upload's symbol is red";
    }
    // From here on the row and its parts may be deleted, so the next line searches for the row
    // again and does not touch the old pointer.
    remove->click();
    EXPECT_TRUE(eventually([&] { return failedRow() == nullptr; }, "the failed row gone"));

    ASSERT_NE(listed(*screen, "demo-bestand-01"), nullptr);
    // A copy: the listed record is replaced when it changes below.
    const CloudFileItem planRecord = *listed(*screen, "demo-bestand-01");
    const auto* plan = &planRecord;
    // The menu as the person sees it: dividers, "…" where a dialog follows, and a record that is
    // gone meanwhile left out.
    auto* menu = screen->contextMenu({plan->id, "bestaat-niet"});
    // popup returns at once, whereas exec would block here until an entry was chosen.
    menu->popup(shown.mapToGlobal(QPoint(300, 200)));
    grab(*menu, "korvane-files-menu.png");
    QStringList entries;
    // Dividers become a dash, so their places can be compared together with the entries.
    for (auto* action : menu->actions()) entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    const auto t = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    const QString more(QChar(0x2026));
    ASSERT_TRUE(screen->canUploadToDrive()) << "the teacher has a connected drive";
    // The entry for automatic deletion depends on the record: one that has an expiry date offers
    // to switch it off, one without offers to switch it on. The other entries are the same for
    // both.
    const QStringList expected{t("DASHBOARD.BESTANDEN.ACTIONS.OPEN"), t("NATIVE.FILES.OPEN_WITH_DEFAULT_APP"),
                               t("DASHBOARD.BESTANDEN.ACTIONS.DOWNLOAD") + more, t("NATIVE.FILES.USE_IN_CHAT"),
                               t("BESTANDSBEHEER.DRIVE_UPLOAD") + more, "-", t("DASHBOARD.BESTANDEN.ACTIONS.SUMMARY"),
                               t("DASHBOARD.BESTANDEN.ACTIONS.REGENERATE"),
                               t(plan->expires ? "DASHBOARD.BESTANDEN.ACTIONS.DISABLE_AUTO_DELETE" : "DASHBOARD.BESTANDEN.ACTIONS.ENABLE_AUTO_DELETE"),
                               t("DIALOGS.RENAME_FILE_TITLE") + more, "-", t("DASHBOARD.BESTANDEN.ACTIONS.DELETE") + more};
    // Compared as one joined string, so a difference in order, wording or dividers shows both
    // whole menus in the message at once.
    EXPECT_EQ(entries.join(QStringLiteral(" | ")).toStdString(), expected.join(QStringLiteral(" | ")).toStdString());
    menu->close();
    menu->deleteLater();
    auto* none = screen->contextMenu({"bestaat-niet"});
    EXPECT_TRUE(none->actions().isEmpty()) << "no record left: an empty menu";
    none->deleteLater();

    // Changing the expiry asks first; Escape leaves the record as it was, Confirm switches it.
    const bool expiring = plan->expires.has_value();
    screen->askToToggleAutoDelete(*plan);
    auto* expiry = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(expiry, nullptr);
    EXPECT_EQ(expiry->windowTitle(), t(expiring ? "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_DISABLE_TITLE"
                                               : "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_ENABLE_TITLE"));
    EXPECT_EQ(expiry->text(), t(expiring ? "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_DISABLE_MESSAGE"
                                        : "DASHBOARD.BESTANDEN.DIALOGS.TOGGLE_TTL_ENABLE_MESSAGE"));
    grab(*expiry, "korvane-files-expiry.png");
    QTest::keyClick(expiry, Qt::Key_Escape);
    // The next question uses the same object name, so the old box must be gone first; otherwise
    // the lookup that follows could find it instead of the new one.
    ASSERT_TRUE(eventually([&] { return TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation")) == nullptr; },
                           "the dialog closed"));
    EXPECT_EQ(listed(*screen, "demo-bestand-01")->expires.has_value(), expiring) << "Escape changes nothing";
    screen->askToToggleAutoDelete(*plan);
    expiry = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(expiry, nullptr);
    auto* confirmExpiry = expiry->findChild<QAbstractButton*>(QStringLiteral("filesConfirm"));
    ASSERT_NE(confirmExpiry, nullptr);
    EXPECT_EQ(confirmExpiry->text(), t("COMMON.CONFIRM"));
    // The answer comes back from the backend, so its effect is awaited in the model's notice.
    // Should the change fail, the model's alert is printed.
    confirmExpiry->click();
    const auto switched = l10n->text(expiring ? "DASHBOARD.BESTANDEN.MESSAGES.AUTO_DELETE_DISABLED"
                                              : "DASHBOARD.BESTANDEN.MESSAGES.AUTO_DELETE_ENABLED");
    EXPECT_TRUE(eventually([&] { return screen->model().notice() == switched; }, "the switch's notice"))
        << screen->model().alert().value_or("");

    // Processing again asks under its own title, without a destructive button.
    screen->askToRegenerate(*plan);
    auto* regenerate = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(regenerate, nullptr);
    EXPECT_EQ(regenerate->windowTitle(), t("DASHBOARD.BESTANDEN.DIALOGS.REGENERATE_TITLE"));
    auto* again = regenerate->findChild<QAbstractButton*>(QStringLiteral("filesConfirm"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), t("BESTANDSBEHEER.REGENERATE_FILE"));
    // The counterpart of the delete question further down, whose confirm button does carry the
    // destructive role. Rejecting the box afterwards leaves the file unprocessed.
    EXPECT_NE(regenerate->buttonRole(again), QMessageBox::DestructiveRole);
    regenerate->reject();

    // The error alert: its title, one Close button, and closing clears the model's alert.
    screen->model().setAlert(std::string("De schijf is vol."));
    auto* alert = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), t("COMMON.ERROR"));
    // With a single button QMessageBox treats that button as the one Escape presses, which is why
    // the key below closes the box.
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().front()->text(), t("COMMON.CLOSE"));
    grab(*alert, "korvane-files-alert.png");
    QTest::keyClick(alert, Qt::Key_Escape);
    // The path runs both ways: setting the alert opens the box, and closing the box clears the
    // alert. The second alert below shows that this can be repeated and that a closed box does not
    // block the next.
    EXPECT_TRUE(eventually([&] { return !screen->model().alert(); }, "the alert cleared"));
    screen->model().setAlert(std::string("Nog een keer."));
    EXPECT_TRUE(eventually([&] { return TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesAlert")) != nullptr; },
                           "a new alert shows again"));
    TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesAlert"))->reject();

    // Renaming: the field is labelled, Save waits for a real change and sends the trimmed name.
    screen->rename(*plan);
    auto* rename = TestSupport::widgetNamed<RenameFileSheet>(shown, QStringLiteral("renameFileSheet"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->nameField()->text(), QStringLiteral("Jaarplan 2026.pdf"));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*rename, t("DIALOGS.FILE_NAME")), nullptr);
    // The button compares the raw text with the current name and also refuses blank text. A
    // trailing space therefore enables it, and it is save that trims and then finds nothing to
    // change, leaving the sheet open.
    EXPECT_FALSE(rename->saveButton()->isEnabled()) << "the current name";
    rename->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(rename->saveButton()->isEnabled()) << "a blank name";
    rename->nameField()->setText(QStringLiteral("Jaarplan 2026.pdf "));
    EXPECT_TRUE(rename->saveButton()->isEnabled()) << "the untrimmed text differs";
    rename->save();
    EXPECT_TRUE(rename->isVisible()) << "but trimmed it is the current name: nothing happens";
    // A change of capitals alone counts as text for the picture here; the sheet is then rejected,
    // so the file keeps its name for the checks that follow.
    rename->nameField()->setText(QStringLiteral("JAARPLAN 2026.pdf"));
    grab(*rename, "korvane-files-rename.png");
    rename->reject();

    screen->showSummary(*plan);
    auto* summary = TestSupport::widgetNamed<FileSummarySheet>(shown, QStringLiteral("fileSummarySheet"));
    ASSERT_NE(summary, nullptr);
    // The sheet opens before its text has been read, so the paragraphs are awaited. Settling
    // afterwards lets the layout finish before the picture is taken.
    ASSERT_TRUE(eventually([&] { return summary->model().paragraphs().size() == 3; }, "the three paragraphs"));
    TestSupport::settle();
    grab(*summary, "korvane-files-summary.png");
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*summary, QStringLiteral("Elke periode twee lesobservaties en samen nakijken.")),
              nullptr);
    // The modes are one segmented switch; choosing the full text switches every paragraph.
    auto* modes = summary->findChild<SegmentedPicker*>(QStringLiteral("summaryModes"));
    ASSERT_NE(modes, nullptr);
    ASSERT_EQ(modes->count(), 2);
    EXPECT_EQ(modes->segment(1)->toolTip(), t("TOOLTIPS.SHOW_FULL_TEXT"));
    // The second segment stands for the full text. The model is switched at once, while the rows
    // change their visibility through events, hence the processEvents before they are counted.
    modes->segment(1)->click();
    EXPECT_TRUE(summary->model().fullText());
    QApplication::processEvents();
    const auto rowsInView = summary->findChildren<QWidget*>(QStringLiteral("summaryParagraph"));
    // Counts rows that are visible and not merely present, so a row that exists but is hidden
    // would not satisfy the check.
    EXPECT_EQ(std::ranges::count_if(rowsInView, [](QWidget* row) { return row->isVisible(); }), 3) << "one row per paragraph, showing its full text";
    // Copying follows the mode chosen above, so the clipboard receives the full texts. Splitting
    // at line feeds gives exactly three parts only if no paragraph contains a line feed of its own
    // and none trails at the end.
    summary->copyAll();
    grab(*summary, "korvane-files-summary-copied.png");
    const auto copied = QGuiApplication::clipboard()->text().split(u'\n');
    ASSERT_EQ(copied.size(), 3) << "the full texts, one line feed between them";
    EXPECT_TRUE(copied[2].startsWith(QStringLiteral("Aan het eind van het jaar")));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(
                  *summary, QString::fromStdString(l10n->text("TOOLTIPS.TEXT_COPIED_WITH_TOKENS", {{"tokens", "80"}}))),
              nullptr);
    summary->reject();

    // A failed file's summary says why after a red symbol.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    screen->showSummary(*listed(*screen, "demo-bestand-03"));
    auto* failedSummary = TestSupport::widgetNamed<FileSummarySheet>(shown, QStringLiteral("fileSummarySheet"));
    ASSERT_NE(failedSummary, nullptr);
    ASSERT_EQ(failedSummary->model().item().id, "demo-bestand-03");
    auto* status = failedSummary->findChild<QWidget*>(QStringLiteral("summaryStatus"));
    ASSERT_TRUE(eventually([&] { return status->isVisible(); }, "the failure's line"));
    {
        const auto image = grab(*failedSummary, "korvane-files-summary-failed.png");
        // Only the first 24 pixels of the line are examined, as the symbol leads it. Red text
        // further along would not be mistaken for the symbol.
        const QRect area(status->mapTo(failedSummary, QPoint()), QSize(24, status->height()));
        EXPECT_GT(TestSupport::countPixels(image, area, [](const QColor& c) { return c.red() > c.green() + 80 && c.red() > c.blue() + 80; }), 10);
    }
    failedSummary->reject();

    // The Delete key asks first.
    auto* table = screen->table();
    // The table needs the focus for the key to reach it, and a selection for Delete to have
    // something to ask about. Which file stands in that row does not matter, since the question is
    // rejected.
    table->setFocus();
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Delete);
    auto* confirmation = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowTitle(), t("DASHBOARD.BESTANDEN.DIALOGS.DELETE_TITLE"));
    EXPECT_EQ(confirmation->text(),
              QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MESSAGE")));
    grab(*confirmation, "korvane-files-delete.png");
    confirmation->reject();
    // Fourteen is the thirteen seeded documents and the dropped text file. The failed upload never
    // became a record and so adds nothing.
    EXPECT_EQ(screen->model().items().size(), 14u) << "nothing is deleted without the answer";

    // Three files: the title and message for several, and the delete button is the destructive one.
    screen->askToDelete({"demo-bestand-01", "demo-bestand-02", "demo-bestand-04"});
    auto* several = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(several, nullptr);
    EXPECT_EQ(several->windowTitle(), t("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MULTIPLE_TITLE"));
    EXPECT_EQ(several->text(), QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MULTIPLE_MESSAGE", {{"count", "3"}})));
    auto* destroy = several->findChild<QAbstractButton*>(QStringLiteral("filesConfirm"));
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(several->buttonRole(destroy), QMessageBox::DestructiveRole);
    QTest::keyClick(several, Qt::Key_Escape);
    EXPECT_EQ(screen->model().items().size(), 14u) << "Escape deletes nothing";
}

// Downloaded bytes that are no picture give an image no thumbnail, and it is not fetched again.
TEST_F(FilesWindow, BytesThatAreNoPictureGiveNoThumbnail)
{
    const std::string folder = "tenantDocs/demoschool/userDocs/demo-docent/files/demo-bestand-15/";
    // The reduced copy is stored where the image's thumbnail is looked up, under the folder for
    // size 240. The object exists and can be fetched, so what fails is the decoding, not the
    // download.
    store(folder + "sized/240/demo-bestand-15.png", QByteArray("not a picture"), "image/png");
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto& model = screen->model();
    model.setKind(FilesModel::Kind::images);
    ASSERT_TRUE(eventually([&] { return model.item("demo-bestand-15") != nullptr; }, "the image"));
    const CloudFileItem image = *model.item("demo-bestand-15");
    EXPECT_EQ(model.thumbnail(image), nullptr) << "a load starts";
    // The first request only starts a load. Waiting for the thread pool lets background work
    // finish, and settling then delivers the result to the model. Asking again afterwards still
    // gives null, now as the final answer and not because the load is under way.
    QThreadPool::globalInstance()->waitForDone();
    TestSupport::settle();
    EXPECT_EQ(model.thumbnail(image), nullptr);
    // The cell is built from the same record and model as the table uses, so it has to agree with
    // the model that there is no thumbnail.
    EXPECT_FALSE(FileIconCell(image, model).thumbnail().has_value());
}

TEST_F(FilesWindow, RestingOnAnImagesThumbnailShowsItLarger)
{
    // A reduced copy of 240 by 160: blue with a yellow square in its middle.
    QImage picture(240, 160, QImage::Format_RGB32);
    picture.fill(QColor(30, 80, 200));
    // The painter is a temporary that ends with this statement, so the image is complete and no
    // longer being painted on when it is saved. The square covers 90 to 149 across and 50 to 109
    // down, which puts the picture's middle, (120, 80), inside it.
    QPainter(&picture).fillRect(QRect(90, 50, 60, 60), QColor(250, 210, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const std::string folder = "tenantDocs/demoschool/userDocs/demo-docent/files/demo-bestand-15/";
    // Stored before the window opens, so the copy is already there when the images are listed and
    // their thumbnails are asked for.
    store(folder + "sized/240/demo-bestand-15.png", png, "image/png");
    // demo-bestand-16 without a reduced copy and without its picture.
    (void)backend().local->storage()->remove("tenantDocs/demoschool/userDocs/demo-docent/files/demo-bestand-16/demo-bestand-16.png", {});

    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    // A document's icon cell opens nothing.
    const auto document = cellOf(*table, QStringLiteral("demo-bestand-01"), FileTableModel::preview);
    ASSERT_TRUE(document.isValid());
    // The move is delivered before the call returns, so the popover's absence can be checked
    // without waiting.
    movePointer(*table, table->visualRect(document).center());
    EXPECT_EQ(table->findChild<ThumbnailPopover*>(), nullptr);

    auto* images = TestSupport::widgetWithText<QToolButton>(*screen, QString::fromStdString(l10n->text("COMMON.IMAGES")));
    ASSERT_NE(images, nullptr);
    images->click();
    ASSERT_TRUE(eventually([&] { return screen->model().items().size() == 6; }, "the six images"));
    // Looked up again at each use, because the rows may be laid out anew while thumbnails arrive.
    const auto withThumbnail = [&] { return cellOf(*table, QStringLiteral("demo-bestand-15"), FileTableModel::preview); };
    ASSERT_TRUE(eventually([&] { return withThumbnail().data(FileTableModel::thumbnailRole).isValid(); }, "the thumbnail"));
    TestSupport::settle();

    // The cell fills 40 by 30 with the thumbnail, cut to its middle, in a frame with rounded corners;
    // without one a faint frame of that size stands in.
    const struct {
        QString id;
        bool thumbnail;
    } cells[] = {{QStringLiteral("demo-bestand-15"), true}, {QStringLiteral("demo-bestand-16"), false}};
    for (const auto& expected : cells) {
        SCOPED_TRACE(expected.id.toStdString());
        const auto shownCell = cellOf(*table, expected.id, FileTableModel::preview).data(Qt::DecorationRole).value<QPixmap>();
        ASSERT_FALSE(shownCell.isNull());
        const QImage drawn = shownCell.toImage();
        const qreal ratio = shownCell.devicePixelRatio();
        EXPECT_EQ(shownCell.deviceIndependentSize().toSize(), QSize(40, 30));
        // Turns a point of the 40 by 30 cell into a pixel of the image behind it. On a screen with
        // ratio 2 the image is 80 by 60, and the middle (20, 15) is read at (40, 30).
        const auto at = [&](int x, int y) { return drawn.pixelColor(QPoint(x, y) * ratio); };
        EXPECT_EQ(at(0, 0).alpha(), 0) << "a rounded corner";
        if (expected.thumbnail) {
            // To fill 40 by 30, the 240 by 160 picture is scaled by 0.1875 to 45 by 30 and loses
            // 2.5 pixels on either side. The yellow square then spans about 14 to 26 across and 9
            // to 21 down, so the middle is yellow and the edges are blue. Fitted inside instead,
            // it would be about 27 high and leave the row at y = 1 empty, which the third check
            // would notice.
            EXPECT_EQ(at(20, 15), QColor(250, 210, 40)) << "the picture's middle in the cell's middle";
            EXPECT_EQ(at(1, 15), QColor(30, 80, 200)) << "filled to the edge, not fitted inside";
            EXPECT_EQ(at(20, 1), QColor(30, 80, 200));
        } else {
            // The frame must be there but nearly transparent: some alpha, yet less than 80 of 255.
            EXPECT_GT(at(3, 15).alpha(), 0) << "a faint frame";
            EXPECT_LT(at(3, 15).alpha(), 80);
        }
    }

    // An image whose thumbnail is missing keeps its placeholder, which opens nothing.
    const auto placeholder = cellOf(*table, QStringLiteral("demo-bestand-16"), FileTableModel::preview);
    ASSERT_TRUE(placeholder.isValid());
    movePointer(*table, table->visualRect(placeholder).center());
    auto* popover = table->findChild<ThumbnailPopover*>();
    // Two outcomes are fine: no popover was ever created, or one exists and is hidden.
    EXPECT_TRUE(popover == nullptr || !popover->isVisible()) << "a placeholder has no popover";

    const QRect cell = table->visualRect(withThumbnail());
    movePointer(*table, cell.center());
    popover = table->findChild<ThumbnailPopover*>();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    const auto image = grab(*popover, "korvane-files-thumbnail-popover.png");
    const int margin = ThumbnailPopover::padding;
    // The copy is enlarged until its longer side, the width, fills the square. For a side of 400
    // the height is 400 * 160 / 240 = 266 in whole numbers. To this comes the margin on both
    // sides, with 4 pixels of leeway for a border.
    EXPECT_GE(image.width(), ThumbnailPopover::maxSide + 2 * margin) << "the 240 wide copy fitted into the square, with its margin";
    EXPECT_LE(image.width(), ThumbnailPopover::maxSide + 2 * margin + 4);
    EXPECT_LE(image.height(), 400 * 160 / 240 + 2 * margin + 4) << "its proportions kept";
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(250, 210, 40)) << "the picture's middle";
    // Ten pixels inside the margin the picture's blue must show, so the picture starts right at
    // the margin and covers its corner.
    EXPECT_EQ(image.pixelColor(margin + 10, margin + 10), QColor(30, 80, 200));
    EXPECT_GE(popover->geometry().left(), table->viewport()->mapToGlobal(cell.center()).x()) << "beside it, on the trailing side";
    // The window with the popover where it stands, to look at.
    QImage scene = grab(shown, "korvane-files-images-hover.png");
    // The popover is a window of its own and therefore missing from the grab of the main window.
    // Its global position is turned into the main window's coordinates and the picture painted in
    // there.
    QPainter(&scene).drawImage(shown.mapFromGlobal(popover->pos()), image);
    scene.save(QDir::temp().filePath(QStringLiteral("korvane-files-images-hover.png")));

    // Moving within the thumbnail keeps it; onto the name or out of the table closes it.
    movePointer(*table, cell.center() + QPoint(3, 2));
    EXPECT_TRUE(popover->isVisible());
    // The name cell of the same row: leaving the picture column is enough to close the popover,
    // even without changing to another file.
    movePointer(*table, table->visualRect(withThumbnail().siblingAtColumn(FileTableModel::name)).center());
    EXPECT_FALSE(popover->isVisible());
    movePointer(*table, cell.center());
    ASSERT_TRUE(popover->isVisible());
    // Moving off the table gives no move event inside it, so the leave event is what must close
    // the popover.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table->viewport(), &leave);
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(FilesWindow, DraggingOutCarriesTheLocalCopiesAsAddresses)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    const auto plan = *listed(*screen, "demo-bestand-01");
    const auto notes = *listed(*screen, "demo-bestand-04");
    // The content is short and known, so the bytes of a dragged copy can be compared as a whole
    // further down.
    store(plan.objectPath(), QByteArrayLiteral("%PDF-1.4 jaarplan"), "application/pdf");
    // demo-bestand-04's object is gone from the storage: its copy cannot be made.
    (void)backend().local->storage()->remove(notes.objectPath(), {});
    // The names are what the receiver should see. The second case mixes a stored and a missing
    // file and must still deliver the stored one; in the third nothing can be delivered.
    const struct {
        const char* label;
        std::vector<CloudFileItem> items;
        QStringList names;
    } cases[] = {
        {"one stored file", {plan}, {QString::fromStdString(plan.displayName())}},
        {"a missing one is left out", {plan, notes}, {QString::fromStdString(plan.displayName())}},
        {"only missing ones: no drag", {notes}, {}},
    };
    // Turns records into the values a row offers for dragging. They carry the tenant from the
    // model's context along with what is taken from the record.
    const auto dragsOf = [&](const std::vector<CloudFileItem>& items) {
        std::vector<CloudFileDrag> drags;
        for (const auto& item : items) drags.push_back(CloudFileDrag::of(item, screen->model().context().tenant.tenant));
        return drags;
    };
    for (const auto& test : cases) {
        const auto carried = screen->dragData(dragsOf(test.items));
        ASSERT_NE(carried, nullptr) << test.label;
        const auto& data = *carried;
        // Addresses are announced before anything has been fetched, so this holds even when no
        // copy can be made. Only reading the list shows which files there are, and for missing
        // ones it comes out empty.
        ASSERT_TRUE(data.hasUrls()) << test.label;
        if (test.names.isEmpty()) {
            EXPECT_TRUE(data.urls().isEmpty()) << test.label;
            EXPECT_TRUE(data.data(QStringLiteral("text/uri-list")).isEmpty()) << test.label;
            continue;
        }
        QStringList names;
        for (const auto& url : data.urls()) {
            ASSERT_TRUE(url.isLocalFile()) << test.label;
            const std::filesystem::path local = url.toLocalFile().toStdString();
            std::ifstream input(local, std::ios::binary);
            // Reads the file behind the address, so the copy must be complete by the time the
            // address is given out.
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(input), {}), "%PDF-1.4 jaarplan") << test.label;
            names << QString::fromStdString(local.filename().string());
        }
        EXPECT_EQ(names, test.names) << test.label;
        // A receiver may read the addresses more than once; two reads must name the same files and
        // not produce a fresh copy each time.
        EXPECT_EQ(data.urls(), data.urls()) << test.label << ": a second ask gets the same files";
    }
    // Differs from the case of missing files above: without a single file there is no data object
    // at all, while missing files give an object with an empty list.
    EXPECT_EQ(screen->dragData({}), nullptr) << "no files, no drag";

    // The drag starts before anything is fetched: a file stored only after the drag began is the
    // one the receiver gets when it asks.
    const auto late = *listed(*screen, "demo-bestand-02");
    (void)backend().local->storage()->remove(late.objectPath(), {});
    // The order is the point here: the object is removed, the drag data made, the object stored,
    // and only then are the addresses read. A fetch at the start of the drag would have found
    // nothing and left the list empty.
    const auto lateDrag = screen->dragData(dragsOf({late}));
    ASSERT_NE(lateDrag, nullptr);
    store(late.objectPath(), QByteArrayLiteral("%PDF-1.4 later"), "application/pdf");
    ASSERT_EQ(lateDrag->urls().size(), 1);
    {
        std::ifstream input(lateDrag->urls().front().toLocalFile().toStdString(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(input), {}), "%PDF-1.4 later");
    }

    // What is dragged out is a copy of its own: a program that edits it in place changes neither the
    // cached copy nor what a later preview or drag shows.
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream input(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(input), {});
    };
    const auto dragged = screen->dragData(dragsOf({plan}));
    ASSERT_EQ(dragged->urls().size(), 1);
    const std::filesystem::path handedOut = dragged->urls().front().toLocalFile().toStdString();
    std::optional<std::expected<std::filesystem::path, std::string>> cached;
    // Gives the path of the cached copy through a callback, so the result is awaited. The outer
    // optional says whether the callback has run, the expected inside it whether the copy could be
    // made.
    screen->model().localCopy(plan, [&](std::expected<std::filesystem::path, std::string> local) { cached = std::move(local); });
    ASSERT_TRUE(eventually([&] { return cached.has_value(); }, "the cached copy"));
    ASSERT_TRUE(*cached);
    // Two different paths with the same file name: the copies lie in different folders, so the
    // receiver still sees the file's own name.
    EXPECT_NE(handedOut, **cached) << "the cache file itself is never handed out";
    EXPECT_EQ(handedOut.filename(), (*cached)->filename()) << "under the file's own name";
    // Overwrites the file in place, as an editing program would, and closes it with the end of the
    // statement. Were the two paths linked to the same content, the cached copy read below would
    // show the new text.
    std::ofstream(handedOut, std::ios::binary | std::ios::trunc) << "bewerkt";
    EXPECT_EQ(read(**cached), "%PDF-1.4 jaarplan");
    const auto again = screen->dragData(dragsOf({plan}));
    ASSERT_EQ(again->urls().size(), 1);
    EXPECT_EQ(read(again->urls().front().toLocalFile().toStdString()), "%PDF-1.4 jaarplan");

    // The dropped file is fetched and named by the dragged value, as the row offered it.
    auto named = CloudFileDrag::of(plan, screen->model().context().tenant.tenant);
    // Only the name in the dragged value changes; what identifies the content stays. The copy
    // therefore has the old bytes under the new name, which shows that the name is not read from
    // the record again.
    named.name = "Jaarplan definitief.pdf";
    const auto renamed = screen->dragData({named});
    ASSERT_EQ(renamed->urls().size(), 1);
    const std::filesystem::path namedCopy = renamed->urls().front().toLocalFile().toStdString();
    EXPECT_EQ(namedCopy.filename(), "Jaarplan definitief.pdf");
    EXPECT_EQ(read(namedCopy), "%PDF-1.4 jaarplan");

    // Dropped back on the screen, a local copy is no new file; a web address neither.
    const auto copy = screen->dragData(dragsOf({plan}));
    ASSERT_EQ(copy->urls().size(), 1);
    QMimeData back;
    // Both addresses must be refused, each for its own reason: the first leads to a copy this
    // program handed out itself, the second is not a local file. One acceptable file among them
    // would let the drop through.
    back.setUrls({copy->urls().front(), QUrl(QStringLiteral("https://example.org/a.pdf"))});
    const QPoint centre(screen->width() / 2, screen->height() / 2);
    QDragEnterEvent enter(centre, Qt::CopyAction, &back, Qt::LeftButton, {});
    QApplication::sendEvent(screen, &enter);
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &back, Qt::LeftButton, {});
    QApplication::sendEvent(screen, &drop);
    EXPECT_FALSE(drop.isAccepted()) << "the drop is refused";
    QApplication::processEvents();
    EXPECT_TRUE(screen->model().uploads().empty()) << "nothing is uploaded";
    auto* highlight = screen->findChild<DropHighlight*>(QStringLiteral("filesDropHighlight"));
    // A second drag, without a drop this time. The highlight appears on entering, and only the
    // leave event is there to remove it.
    QDragEnterEvent hover(centre, Qt::CopyAction, &back, Qt::LeftButton, {});
    QApplication::sendEvent(screen, &hover);
    EXPECT_TRUE(highlight->isVisible());
    QDragLeaveEvent leave;
    QApplication::sendEvent(screen, &leave);
    EXPECT_FALSE(highlight->isVisible()) << "a drag that leaves takes the highlight with it";
}

TEST_F(FilesWindow, EveryDemoFileOpensAndOneMissingFromTheStorageSaysTheDownloadFailed)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    // A double-click as a person makes it: a click, then the second press that makes it double.
    const auto open = [&](const char* id) {
        // Looks the file up by id and scrolls to it, so the clicks hit the row wherever the sort
        // order has put it.
        const auto cell = cellOf(*table, QString::fromLatin1(id), FileTableModel::name);
        table->scrollTo(cell);
        const auto centre = table->visualRect(cell).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
    };
    // Each kind the seed carries, as a person double-clicks it: the preview shows what it can show.
    const struct {
        const char* id;
        FilePreviewDialog::Kind kind;
    } cases[] = {
        {"demo-bestand-01", FilePreviewDialog::Kind::pdf},
        {"demo-bestand-08", FilePreviewDialog::Kind::markdown},
        {"demo-bestand-02", FilePreviewDialog::Kind::office},
        {"demo-bestand-09", FilePreviewDialog::Kind::office},
        {"demo-bestand-10", FilePreviewDialog::Kind::office},
        {"demo-audio-les", FilePreviewDialog::Kind::audio},
    };
    for (const auto& test : cases) {
        open(test.id);
        FilePreviewDialog* preview = nullptr;
        // Either outcome ends the wait: the preview or an alert. A file that fails to open is thus
        // reported at once with its reason and not after the full waiting time.
        ASSERT_TRUE(eventually([&] { return (preview = screen->findChild<FilePreviewDialog*>()) != nullptr || screen->model().alert(); },
                               "the preview"))
            << test.id << ": " << screen->model().alert().value_or("");
        ASSERT_NE(preview, nullptr) << test.id << ": " << screen->model().alert().value_or("");
        EXPECT_EQ(preview->kind(), test.kind) << test.id;
        if (test.kind == FilePreviewDialog::Kind::pdf || test.kind == FilePreviewDialog::Kind::office) {
            // The page is drawn in the background: its text appears once rendered.
            const QRect page(24, 24, preview->width() - 64, preview->height() * 2 / 3);
            // A sheet's few small cells draw less ink than a page of text.
            const int ink = test.kind == FilePreviewDialog::Kind::pdf ? 300 : 150;
            // The preview is grabbed again on each look until enough ink has appeared, 300 pixels
            // for a PDF and 150 for an office file. The area begins 24 pixels in and covers two
            // thirds of the height, which keeps the dialog's edge and its lower part out of the
            // count.
            EXPECT_TRUE(eventually([&] { return TestSupport::inkPixels(preview->grab().toImage(), page) > ink; }, "the page's text"))
                << test.id;
            auto* unavailable = preview->findChild<QLabel*>(QStringLiteral("previewUnavailable"));
            EXPECT_TRUE(!unavailable || !unavailable->isVisible()) << test.id;
            grab(*preview, std::string("korvane-files-preview-") + test.id + ".png");
        }
        if (test.kind == FilePreviewDialog::Kind::audio) {
            // A player, not a notice: the sound's length shows once it is read.
            auto* play = preview->findChild<QToolButton*>(QStringLiteral("mediaPlay"));
            ASSERT_NE(play, nullptr);
            EXPECT_TRUE(play->isVisible());
            auto* position = preview->findChild<QSlider*>(QStringLiteral("mediaPosition"));
            ASSERT_NE(position, nullptr);
            // The slider's range stays at zero until the length of the sound is known, so a
            // maximum above zero proves that the sound could be read.
            EXPECT_TRUE(eventually([&] { return position->maximum() > 0; }, "the sound's length"));
            grab(*preview, "korvane-files-preview-sound.png");
        }
        // Deleted at once and not by deleteLater: the next round searches for a preview by type
        // and would otherwise find this one.
        delete preview;
    }
    // A file whose sound was removed after processing is still fetched and shown as it is stored.
    auto soundless = *listed(*screen, "demo-bestand-08");
    // The mark is set on a local copy of the record, not in the backend. openItem is called
    // directly because a double click on a file marked this way opens nothing.
    soundless.audioDeleted = true;
    screen->openItem(soundless);
    FilePreviewDialog* stillShown = nullptr;
    ASSERT_TRUE(eventually(
        [&] { return (stillShown = screen->findChild<FilePreviewDialog*>()) != nullptr || screen->model().alert(); },
        "the preview"));
    ASSERT_NE(stillShown, nullptr) << screen->model().alert().value_or("");
    EXPECT_EQ(stillShown->kind(), FilePreviewDialog::Kind::markdown);
    delete stillShown;
    // The file marked as a protected PDF is one: the preview says so instead of a blank page.
    open("demo-bestand-03");
    FilePreviewDialog* protectedPreview = nullptr;
    ASSERT_TRUE(eventually([&] { return (protectedPreview = screen->findChild<FilePreviewDialog*>()) != nullptr; }, "the preview"));
    auto* notice = protectedPreview->findChild<QLabel*>(QStringLiteral("previewUnavailable"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text().toStdString(), l10n->text("FILE_PROCESSING.PDF_PROTECTED"));
    delete protectedPreview;

    // An object missing from the storage: the bare "download failed" alert, the cause left out.
    const auto* notes = listed(*screen, "demo-bestand-04");
    ASSERT_NE(notes, nullptr);
    // This file is not among those opened above, so this test has made no local copy that could be
    // shown in place of the removed object.
    ASSERT_TRUE(backend().local->storage()->remove(notes->objectPath(), {}));
    open("demo-bestand-04");
    ASSERT_TRUE(eventually([&] { return screen->model().alert().has_value(); }, "the alert"));
    const auto why = l10n->text("BESTANDSBEHEER.DOWNLOAD_FAILED");
    EXPECT_EQ(*screen->model().alert(), why);
    // The alert must reach the person as well as the model, so the text of the box is compared
    // with the same words.
    auto* box = screen->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), why);
    grab(*box, "korvane-files-download-failed.png");
}

// "Open with" hands the local copy to the desktop and leaves it there: whether a program took it is
// not looked at, so no dialog follows.
TEST_F(FilesWindow, OpenWithTheDefaultProgramHandsOverTheLocalCopyAndAsksNothing)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    std::vector<QUrl> handed;
    // Takes the place of the desktop: it notes the address and answers false, as if no program had
    // accepted the file. That answer is what could bring up a dialog.
    setAddressOpener([&](const QUrl& address) {
        handed.push_back(address);
        return false;
    });
    const struct Restore {
        // Puts the normal opener back however the test ends, also when an assertion returns early.
        // The replacement refers to the local list and must not be called once that is gone.
        ~Restore() { setAddressOpener({}); }
    } restore;
    const auto* plan = listed(*screen, "demo-bestand-01");
    ASSERT_NE(plan, nullptr);
    auto* menu = screen->contextMenu({plan->id});
    QAction* openWith = nullptr;
    // The entry is recognised by its object name, which stays the same in every language, whereas
    // its text does not.
    for (auto* action : menu->actions())
        if (action->objectName() == QStringLiteral("NATIVE.FILES.OPEN_WITH_DEFAULT_APP")) openWith = action;
    ASSERT_NE(openWith, nullptr);
    openWith->trigger();
    menu->deleteLater();
    ASSERT_TRUE(eventually([&] { return !handed.empty(); }, "the file handed to the desktop"));
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed.front().isLocalFile());
    EXPECT_TRUE(QFileInfo(handed.front().toLocalFile()).isFile()) << "the local copy itself";
    // Gives a dialog that was merely queued the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.findChild<QDialog*>(QStringLiteral("noBrowserDialog")), nullptr) << "no dialog over a program that did not open it";
    EXPECT_FALSE(screen->model().alert().has_value());

    // A copy that cannot be made hands nothing over and says the download failed.
    const auto* notes = listed(*screen, "demo-bestand-04");
    ASSERT_NE(notes, nullptr);
    ASSERT_TRUE(backend().local->storage()->remove(notes->objectPath(), {}));
    screen->openWithDefaultApp(*notes);
    ASSERT_TRUE(eventually([&] { return screen->model().alert().has_value(); }, "the alert"));
    EXPECT_EQ(*screen->model().alert(), l10n->text("BESTANDSBEHEER.DOWNLOAD_FAILED"));
    // Still the one address from before: the failed copy added none.
    EXPECT_EQ(handed.size(), 1u);
}

// The status line's Cancel gives up the connector sign-in the model waits for.
TEST_F(FilesWindow, TheStatusLinesCancelGivesUpTheDriveSignIn)
{
    // No window and no sign-in are needed here: the screen is built from empty inputs, and the
    // button acts on the model alone.
    FilesScreen screen(FilesContent::Inputs{}, *l10n);
    auto* cancel = screen.findChild<QPushButton*>(QStringLiteral("filesDriveCancelSignIn"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text().toStdString(), l10n->text("COMMON.CANCEL"));
    ASSERT_FALSE(screen.model().driveAuthorizationCancelled());
    cancel->click();
    EXPECT_TRUE(screen.model().driveAuthorizationCancelled());
    // The content's own method leads to the same state as the button, and calling it a second time
    // does not switch the state back.
    screen.content()->cancelDriveAuthorization();
    EXPECT_TRUE(screen.model().driveAuthorizationCancelled()) << "once given up it stays so";
}

// A download started just before the person leaves the page still arrives where they asked for it:
// leaving takes the screen and its model away, but not the work already started.
TEST_F(FilesWindow, ADownloadStartedBeforeLeavingThePageStillArrives)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    const auto plan = *listed(*screen, "demo-bestand-01");
    // Separate from the fixture's folder and removed when the test ends. The file's arrival is
    // awaited before that, so the download has a place to write to.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::filesystem::path destination = folder.filePath(QStringLiteral("jaarplan.pdf")).toStdString();
    const QPointer<FilesContent> left(screen);
    // Nothing between this line and the deletion below waits for the backend, so the answer has to
    // find its way after the screen and the model are gone.
    screen->model().download(plan, destination);
    // Gone at once, before any answer can come back to it.
    shown.workspace().setDestination(Destination{Destination::Kind::start, std::nullopt});
    // Leaving the page only schedules the deletion. Delivering those events here makes it happen
    // now, and the guarded pointer, which becomes null with its object, proves it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(left.isNull()) << "the file manager is gone";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(destination); }, "the downloaded file"));
    std::ifstream input(destination, std::ios::binary);
    // The text is looked for in the file's bytes, so an empty or broken file at the destination
    // would not pass for the download.
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(input), {}).find("(Jaarplan 2026)"), std::string::npos) << "the stored plan itself";
}

// Files sent to a drive all arrive though the person leaves the page while the first is on its way:
// the run is the person's, not the page's.
TEST_F(FilesWindow, ADriveUploadGoesOnAfterLeavingThePage)
{
    CloudBackend::registerDriveUploadFunctions(*backend().local);
    auto tokens = backend().local->firestore()->document("connectorOAuthTokens/demo-docent");
    // Google is signed in already, so no consent halts the run; later tests start without it.
    ASSERT_TRUE(tokens.set({{"accessTokens", DesktopCore::AnyValue::map({{"Google", "token"}})}}));
    // A guard for the end of the scope: a shared_ptr made with a deleter calls it even though the
    // pointer is null. The tokens are thus removed also when an assertion returns early.
    const std::shared_ptr<void> signOut(nullptr, [&](void*) { (void)tokens.remove(); });
    const std::vector<std::string> ids{"demo-bestand-01", "demo-bestand-02", "demo-bestand-04"};
    const auto fileName = [](const std::string& id) { return id + (id == "demo-bestand-01" ? ".pdf" : ".docx"); };
    for (const auto& id : ids) {
        // For each file the source is stored and a possible earlier result on the drive removed.
        // What is found there at the end must then come from this run.
        store("tenantDocs/demoschool/userDocs/demo-docent/files/" + id + "/" + fileName(id), QByteArray("inhoud van ") + id.c_str(),
              "application/octet-stream");
        (void)backend().local->storage()->remove("externe-drives/demo-docent/drive-lesmateriaal/" + fileName(id), {});
    }

    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto& model = screen->model();
    ASSERT_TRUE(eventually([&] { return model.driveLinks().size() == 2; }, "the teacher's two switched-on drive links"));
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("filesDriveUpload"));
    ASSERT_NE(send, nullptr);
    auto* table = screen->table();
    for (const auto& id : ids)
        table->selectionModel()->select(cellOf(*table, QString::fromStdString(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The button follows the selection and the drive links, so it is awaited in the state in which
    // a person could press it: shown and enabled.
    ASSERT_TRUE(eventually([&] { return model.selection().size() == 3 && send->isVisible() && send->isEnabled(); }, "the drive button"));
    send->click();
    DriveUploadSheet* sheet = nullptr;
    // Assigns and tests in one condition. A sheet that exists but is not yet shown does not end
    // the wait.
    ASSERT_TRUE(eventually([&] { return (sheet = screen->findChild<DriveUploadSheet*>()) && sheet->isVisible(); }, "the drive sheet"));
    ASSERT_EQ(sheet->selection(), std::optional<std::string>("drive-lesmateriaal"));
    // Starts the run with the preset link. The page is left right after it, with no event handled
    // in between.
    sheet->uploadButton()->click();

    // Gone in the same turn, before the first file's answer can come back.
    const QPointer<FilesContent> left(screen);
    shown.workspace().setDestination(Destination{Destination::Kind::start, std::nullopt});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(left.isNull()) << "the file manager is gone";
    const auto sent = [&] {
        // Counts the files whose target has metadata in the storage. Reading the backend directly
        // is necessary, since the screen that could report progress no longer exists.
        return std::ranges::count_if(ids, [&](const std::string& id) {
            return backend().local->storage()->metadata("externe-drives/demo-docent/drive-lesmateriaal/" + fileName(id), {}).has_value();
        });
    };
    EXPECT_TRUE(eventually([&] { return sent() == 3; }, "all three files on the drive"));
}

TEST_F(FilesWindow, UseInAChatFillsTheNewChatsComposer)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    const auto plan = *listed(*screen, "demo-bestand-01");
    const auto notes = *listed(*screen, "demo-bestand-04");
    // Leaves the file manager: the chosen records are passed to the workspace, which moves to the
    // start page, where the new composer takes them over. The records are copies, so they remain
    // usable after the screen has gone.
    screen->useInChat({plan, notes});
    QApplication::processEvents();
    EXPECT_EQ(shown.workspace().destination().kind, Destination::Kind::start);
    ASSERT_NE(shown.composer(), nullptr);
    const auto& attachments = shown.composer()->model().attachments();
    ASSERT_EQ(attachments.size(), 2u);
    // The files count as uploaded from the start and point to where they already lie, so the chat
    // refers to the stored file; the path is that of its folder and ends with a slash.
    ASSERT_TRUE(attachments[0]->uploaded());
    EXPECT_EQ(attachments[0]->uploaded()->id, "demo-bestand-01");
    EXPECT_EQ(attachments[0]->uploaded()->storagePath, "tenantDocs/demoschool/userDocs/demo-docent/files/demo-bestand-01/");
    // Once the composer has taken the files none are left waiting, so a composer opened later
    // would not receive them a second time.
    EXPECT_TRUE(shown.workspace().pendingChatFiles().empty()) << "handed over once";
    grab(shown, "korvane-files-use-in-chat.png");
}

TEST_F(FilesWindow, ArabicMirrorsTheTable)
{
    // Chosen before the window is opened, so the screen is laid out from right to left from the
    // beginning. The assertion below makes sure of that, as the comparisons would otherwise fail
    // for a reason hard to see.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    const auto image = grab(shown, "korvane-files-ar.png");
    // Both rectangles are in the viewport's coordinates and belong to the same row, so comparing
    // their centres gives the order of the columns as painted.
    const QRect preview = table->visualRect(table->model()->index(0, FileTableModel::preview));
    const QRect name = table->visualRect(table->model()->index(0, FileTableModel::name));
    EXPECT_GT(preview.center().x(), name.center().x()) << "the picture column leads on the right";
    const QRect header(table->horizontalHeader()->mapTo(&shown, QPoint()), table->horizontalHeader()->size());
    EXPECT_GT(TestSupport::inkPixels(image, header), 50) << "the headers are painted";
    auto* status = screen->findChild<QWidget*>(QStringLiteral("filesStatusLine"));
    const QRect statusArea(status->mapTo(&shown, QPoint()), status->size());
    // The centre of the painted pixels lies right of the line's middle when the text starts on the
    // right; text that starts on the left would pull it the other way.
    EXPECT_GT(TestSupport::inkCentre(image, statusArea), statusArea.center().x()) << "the status line starts on the right";
}

// The status line counts the selection as its number and words; the words take the form the number
// asks for, which in Russian differs for 2 and 5.
TEST_F(FilesWindow, TheSelectionCountTakesTheFormOfItsNumber)
{
    language->choose("ru");
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    auto* status = screen->findChild<QLabel*>(QStringLiteral("filesStatus"));
    ASSERT_NE(status, nullptr);
    // One number for each of the forms Russian uses with whole numbers: 1, then 2 as for 2 to 4,
    // then 5 as for 5 and up. The verb changes as well, between one file and several.
    const struct {
        int selected;
        QString shown;
    } cases[] = {
        {1, QStringLiteral("1 файл выбран")},
        {2, QStringLiteral("2 файла выбрано")},
        {5, QStringLiteral("5 файлов выбрано")},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.selected);
        // Each case starts from an empty selection, so the number of selected rows is exactly that
        // of the case. Which files they are plays no part.
        table->clearSelection();
        for (int row = 0; row < expected.selected; ++row)
            table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QApplication::processEvents();
        EXPECT_EQ(status->text().toStdString(), expected.shown.toStdString());
    }
    grab(shown, "korvane-files-ru-selection.png");
}

// Under a file's name stands at most one line: while the backend processes the file its phase (or
// the processing word), else a notice of its processing, else nothing. Only the exact processing
// words count as processing.
TEST_F(FilesWindow, TheNameCellShowsProcessingBeforeANotice)
{
    FilesScreen screen(FilesContent::Inputs{}, *l10n);
    const auto say = [&](std::string_view key) { return QString::fromStdString(l10n->text(key)); };
    const struct {
        const char* name;
        std::string status;
        std::optional<std::string> phase;
        bool audioDeleted;
        bool busy;
        QString note;
        bool error;
    } cases[] = {
        {"processing", "verwerken", std::nullopt, false, true, say("NATIVE.FILES.PROCESSING"), false},
        {"processing again", "hergenereren", std::nullopt, false, true, say("NATIVE.FILES.REPROCESSING"), false},
        {"starting", "initialiseren", std::nullopt, false, true, say("NATIVE.FILES.PROCESSING"), false},
        {"a phase wins", "hergenereren", "samenvatten", false, true, say("FILE_PROCESSING.PHASE_SAMENVATTEN"), false},
        {"processing hides a notice", "verwerken", std::nullopt, true, true, say("NATIVE.FILES.PROCESSING"), false},
        {"another case is no processing", "Verwerken", std::nullopt, true, false, say("FILE_PROCESSING.AUDIO_REMOVED"), false},
        {"a failure", "error", std::nullopt, false, false,
         say("FILE_PROCESSING.FAILED") + QStringLiteral(" ") + say("FILE_PROCESSING.UNKNOWN_ERROR"), true},
        {"nothing to say", "afgerond", std::nullopt, false, false, QString(), false},
    };
    std::vector<CloudFileItemPointer> items;
    // Builds one record per case with the case's name as its id, so that its row can be found
    // again after the table has sorted the rows. Only the fields that decide the note are filled
    // in.
    for (const auto& test : cases) {
        CloudFileItem item;
        item.id = test.name;
        item.file = std::string(test.name) + ".pdf";
        item.status = test.status;
        item.phase = test.phase;
        item.audioDeleted = test.audioDeleted;
        items.push_back(std::make_shared<const CloudFileItem>(std::move(item)));
    }
    // Hands the records to the model as if a listing had arrived. No backend takes part, so the
    // statuses stay exactly as given, including the one written with a capital.
    screen.model().applySnapshot(FilesModel::Kind::files, std::move(items));
    QApplication::processEvents();
    for (const auto& test : cases) {
        const auto cell = cellOf(*screen.content()->table(), QString::fromLatin1(test.name), FileTableModel::name);
        ASSERT_TRUE(cell.isValid()) << test.name;
        EXPECT_EQ(cell.data(FileTableModel::busyRole).toBool(), test.busy) << test.name;
        EXPECT_EQ(cell.data(FileTableModel::noteRole).toString(), test.note) << test.name;
        // The error flag says something only about a note that is there, so rows without one are
        // not asked for it.
        if (!test.note.isEmpty()) {
            EXPECT_EQ(cell.data(FileTableModel::noteIsErrorRole).toBool(), test.error) << test.name;
        }
    }
}

// The first cell reads out the last extension in capitals; an image without a thumbnail draws its
// 40 x 30 placeholder and offers nothing to show larger, any other file its type's 24 x 24 icon.
TEST_F(FilesWindow, TheIconCellSaysTheLastExtensionAndDrawsAPlaceholderUntilAThumbnail)
{
    FilesScreen screen(FilesContent::Inputs{}, *l10n);
    const struct {
        const char* file;
        const char* type;
        QString label;
        QSizeF size;
    } cases[] = {
        {"verslag.tar.gz", "files", QStringLiteral("GZ"), {24, 24}},
        {"Notities.Pdf", "files", QStringLiteral("PDF"), {24, 24}},
        {"LEESMIJ", "files", QString(), {24, 24}},
        {"klas.JPG", "images", QStringLiteral("JPG"), {40, 30}},
    };
    // From "verslag.tar.gz" only "GZ" is read out, and capitals in the name make no difference.
    // "LEESMIJ" has no extension and so an empty label, yet it still gets an icon. Whether the
    // icon or the larger placeholder is drawn follows the record's type, not its extension.
    for (const auto& test : cases) {
        CloudFileItem item;
        item.id = test.file;
        item.file = test.file;
        item.type = test.type;
        // No thumbnail load starts for a file whose content is gone.
        item.audioDeleted = true;
        const FileIconCell cell(item, screen.model());
        EXPECT_EQ(cell.accessibleLabel(), test.label) << test.file;
        EXPECT_FALSE(cell.thumbnail().has_value()) << test.file;
        // The size is measured independently of the screen's scale, so it is 24 by 24 or 40 by 30
        // on a high-resolution screen too.
        EXPECT_EQ(cell.picture().deviceIndependentSize(), test.size) << test.file;
        // The type's icon goes by the extension whatever its case, and there is always one.
        auto lower = item;
        // The same record with its name in small letters must lead to the same icon:
        // "Notities.Pdf" and "notities.pdf" share one.
        lower.file = QString::fromUtf8(test.file).toLower().toStdString();
        EXPECT_FALSE(fileIcon(item).isNull()) << test.file;
        EXPECT_EQ(fileIcon(item).name(), fileIcon(lower).name()) << test.file;
    }
}

// A listing that cannot load shows its reason over the table; the status line still counts the files shown.
TEST_F(FilesWindow, TheStatusLineCountsEvenWhenTheListingFails)
{
    FilesScreen screen(FilesContent::Inputs{}, *l10n);
    screen.resize(900, 600);
    screen.show();
    QApplication::processEvents();
    // The empty inputs hold no database, which makes the listing fail without any waiting for a
    // backend.
    ASSERT_TRUE(screen.model().loadError()) << "without a database the listing fails";
    auto* status = screen.findChild<QLabel*>(QStringLiteral("filesStatus"));
    ASSERT_NE(status, nullptr);
    // No file was listed, so the count is that for zero; the line neither stays empty nor repeats
    // the reason shown over the table.
    EXPECT_EQ(status->text().toStdString(), l10n->countText("NATIVE.FILES.COUNT", 0));
    TestSupport::grab(screen, "korvane-files-listing-failed.png");
}

// To a screen reader the status line is one status element saying what it shows, whose words follow
// the line as it changes.
TEST_F(FilesWindow, TheStatusLineIsOneElementWhoseWordsFollowIt)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* line = screen->findChild<QWidget*>(QStringLiteral("filesStatusLine"));
    auto* status = screen->findChild<QLabel*>(QStringLiteral("filesStatus"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(status, nullptr);
    // The element is kept for the whole test and asked again after each change, so it must compute
    // its words when asked and not keep those from its creation.
    auto* element = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::StatusBar);
    EXPECT_EQ(element->childCount(), 0) << "its parts are not elements of their own";
    const auto counted = status->text();
    EXPECT_EQ(counted.toStdString(), l10n->countText("NATIVE.FILES.COUNT", static_cast<std::int64_t>(screen->model().items().size())));
    EXPECT_EQ(element->text(QAccessible::Name), counted);

    // What it says follows the line: a selection, then the count again.
    const auto selected = QStringLiteral("1 ") + QString::fromStdString(l10n->text("BESTANDSBEHEER.FILE_SELECTED"));
    // A selection replaces the count with the number selected, and clearing it brings back the
    // earlier words.
    screen->table()->selectRow(1);
    QApplication::processEvents();
    EXPECT_EQ(element->text(QAccessible::Name), selected);
    screen->table()->clearSelection();
    QApplication::processEvents();
    EXPECT_EQ(element->text(QAccessible::Name), counted);
    // No interface for actions, or one without entries: either tells a screen reader that there is
    // nothing to press.
    EXPECT_TRUE(element->actionInterface() == nullptr || element->actionInterface()->actionNames().isEmpty())
        << "no button is shown in it";
}

// The columns stand in the order kind, name, source, expiry, date; source and a missing expiry are
// symbols a person reads by their tooltips; an expiry is a date without a time, the creation a date with one.
TEST_F(FilesWindow, TheTableShowsSourceAndExpiryAsSymbolsAndTheDatesInTheirForms)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    const auto* rows = table->model();
    ASSERT_EQ(rows->columnCount(), 5);
    const char* titles[] = {"DASHBOARD.BESTANDEN.TABLE_HEADERS.TYPE", "DASHBOARD.BESTANDEN.TABLE_HEADERS.NAME",
                            "DASHBOARD.BESTANDEN.TABLE_HEADERS.SOURCE", "DASHBOARD.BESTANDEN.TABLE_HEADERS.EXPIRES",
                            "DASHBOARD.BESTANDEN.TABLE_HEADERS.DATE"};
    for (int column = 0; column < 5; ++column) {
        // logicalIndex turns a place on the screen into the model's column, so the titles are
        // compared in the order a person sees, even if the columns have been moved.
        EXPECT_EQ(rows->headerData(table->horizontalHeader()->logicalIndex(column), Qt::Horizontal).toString(),
                  QString::fromStdString(l10n->text(titles[column])))
            << "column " << column;
        EXPECT_FALSE(table->isColumnHidden(column)) << column;
    }

    // The second and third entry are the same file in two columns: it was uploaded, and it has no
    // expiry date, which is shown by a symbol and not by an empty cell.
    const struct {
        const char* id;
        int column;
        const char* tooltip;
    } symbols[] = {
        {"demo-bestand-07", FileTableModel::source, "DASHBOARD.BESTANDEN.TOOLTIPS.AI_GENERATED"},
        {"demo-bestand-01", FileTableModel::source, "DASHBOARD.BESTANDEN.TOOLTIPS.UPLOADED"},
        {"demo-bestand-01", FileTableModel::expires, "DASHBOARD.BESTANDEN.LABELS.NEVER_EXPIRES"},
    };
    for (const auto& test : symbols) {
        const auto cell = cellOf(*table, QString::fromLatin1(test.id), test.column);
        ASSERT_TRUE(cell.isValid()) << test.id;
        EXPECT_TRUE(cell.data(Qt::DisplayRole).toString().isEmpty()) << test.id << " " << test.column << ": a symbol, no text";
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromStdString(l10n->text(test.tooltip))) << test.id;
        EXPECT_EQ(cell.data(Qt::AccessibleTextRole).toString(), QString::fromStdString(l10n->text(test.tooltip))) << test.id;
        // Scrolled first, since the rectangle of the cell is read afterwards and must lie within
        // the part that is painted.
        table->scrollTo(cell);
        const auto picture = grab(shown, "korvane-files-table-symbols.png");
        const QRect area(table->viewport()->mapTo(&shown, table->visualRect(cell).topLeft()), table->visualRect(cell).size());
        // Taken one pixel inside the cell's corner, so it is the row's own background, which may
        // differ from row to row, and not a grid line.
        const auto background = picture.pixelColor(area.topLeft() + QPoint(1, 1));
        EXPECT_GT(TestSupport::countPixels(picture, area, [&](const QColor& colour) { return TestSupport::contrast(colour, background) > 1.8; }), 20)
            << test.id << " " << test.column << ": the symbol is drawn";
    }

    // Under a name, a failure follows a red symbol and a file the backend works on a turning wheel.
    const auto markOf = [&](const char* id) {
        const auto cell = cellOf(*table, QString::fromLatin1(id), FileTableModel::name);
        table->scrollTo(cell);
        const QRect rect = table->visualRect(cell);
        const QPoint origin = table->viewport()->mapTo(&shown, rect.topLeft());
        // The mark is looked for in a square at the left end of the lower half. For a row 40
        // pixels high this is 20 by 20, starting 20 pixels down, which leaves the file name above
        // it out of the count.
        return std::pair{cell, QRect(origin.x(), origin.y() + rect.height() / 2, rect.height() / 2, rect.height() / 2)};
    };
    for (const auto* id : {"demo-bestand-03", "demo-bestand-02"}) {
        SCOPED_TRACE(id);
        const auto [cell, mark] = markOf(id);
        ASSERT_FALSE(cell.data(FileTableModel::noteRole).toString().isEmpty());
        const auto picture = grab(shown, "korvane-files-table-notes.png");
        const bool failure = cell.data(FileTableModel::noteIsErrorRole).toBool();
        EXPECT_EQ(failure, std::string_view(id) == "demo-bestand-03");
        const auto background = picture.pixelColor(mark.topLeft() + QPoint(1, 1));
        EXPECT_GT(TestSupport::countPixels(picture, mark, [&](const QColor& c) {
                      // A failure's mark must be red. The wheel has no fixed colour to test for,
                      // so a contrast above 1.3 with the row's background is enough.
                      return failure ? c.red() > c.green() + 80 && c.red() > c.blue() + 80 : TestSupport::contrast(c, background) > 1.3;
                  }), 8)
            << "a mark leads the line under the name";
    }
    EXPECT_TRUE(cellOf(*table, QStringLiteral("demo-bestand-02"), FileTableModel::name).data(FileTableModel::busyRole).toBool());
    {
        // The wheel turns while the backend works: its picture moves on by itself.
        const QRect wheel = markOf("demo-bestand-02").second;
        // The first picture is cut to the mark's square, and further grabs are compared with it
        // until one differs. Only that square is compared, so a change elsewhere in the window
        // cannot pass for the turning wheel.
        const QImage first = grab(shown, "korvane-files-table-wheel.png").copy(wheel);
        EXPECT_TRUE(eventually([&] { return grab(shown, "korvane-files-table-wheel.png").copy(wheel) != first; }, "the wheel turning"));
    }
    EXPECT_EQ(cellOf(*table, QStringLiteral("demo-bestand-01"), FileTableModel::preview).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("PDF"));
    // A screen reader reads a name cell as one: the name, then the line under it when there is one.
    for (const auto* id : {"demo-bestand-01", "demo-bestand-02", "demo-bestand-03"}) {
        const auto cell = cellOf(*table, QString::fromLatin1(id), FileTableModel::name);
        auto* cells = QAccessible::queryAccessibleInterface(table);
        ASSERT_TRUE(cells && cells->tableInterface()) << id;
        // Row and column of the table's cell are used for the accessibility table as well, which
        // gives the same cell as the person sees.
        auto* read = cells->tableInterface()->cellAt(cell.row(), cell.column());
        ASSERT_NE(read, nullptr) << id;
        const auto note = cell.data(FileTableModel::noteRole).toString();
        const auto name = cell.data().toString();
        // With a note the words are the name, a comma and a space, then the note; without one they
        // are the name alone, with no comma left hanging.
        EXPECT_EQ(read->text(QAccessible::Name).toStdString(), (note.isEmpty() ? name : name + QStringLiteral(", ") + note).toStdString()) << id;
    }

    // The pieces of the date are checked one by one, as their order and punctuation belong to the
    // language's format: day 25, the month as "mei" and the year 2027.
    const auto expiry = cellOf(*table, QStringLiteral("demo-bestand-04"), FileTableModel::expires).data().toString();
    EXPECT_TRUE(expiry.contains(QStringLiteral("2027")) && expiry.contains(QStringLiteral("25"))) << expiry.toStdString();
    EXPECT_TRUE(expiry.contains(QStringLiteral("mei"))) << expiry.toStdString() << ": the month by its abbreviated name";
    EXPECT_FALSE(expiry.contains(u':')) << expiry.toStdString() << ": an expiry has no time";
    const auto created = cellOf(*table, QStringLiteral("demo-bestand-04"), FileTableModel::date).data().toString();
    EXPECT_TRUE(created.contains(u':')) << created.toStdString() << ": the creation carries its time";
    EXPECT_FALSE(created.contains(u'/') || created.contains(u'-')) << created.toStdString() << ": its month by name, not by number";

    // Both dates are drawn with digits of one width, so they line up from row to row.
    for (const int column : {int(FileTableModel::expires), int(FileTableModel::date)}) {
        const auto font = cellOf(*table, QStringLiteral("demo-bestand-04"), column).data(Qt::FontRole);
        ASSERT_TRUE(font.canConvert<QFont>()) << column << ": the cell names its font";
        const QFontMetrics metrics(font.value<QFont>());
        // Each digit from 1 to 9 is compared with the zero. Equal advances mean that dates with
        // the same number of digits take the same width.
        for (const QChar digit : QStringLiteral("123456789"))
            EXPECT_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(u'0')) << column << " " << digit.toLatin1();
    }

    // Dragged narrower than its least width, a column keeps that width.
    for (const auto& [column, least] : {std::pair{int(FileTableModel::source), 44}, {int(FileTableModel::expires), 90},
                                        {int(FileTableModel::date), 140}}) {
        // For the source column a drag to 10 must end at 44, while a drag to 74 is kept. The limit
        // is thus a lower bound and not a fixed width.
        table->horizontalHeader()->resizeSection(column, 10);
        EXPECT_EQ(table->horizontalHeader()->sectionSize(column), least) << column;
        table->horizontalHeader()->resizeSection(column, least + 30);
        EXPECT_EQ(table->horizontalHeader()->sectionSize(column), least + 30) << column << ": wider stays as dragged";
    }

    // A column's header sorts the table and the model's list alike.
    const struct {
        int column;
        Qt::SortOrder order;
        FilesModel::SortKey key;
    } sorts[] = {
        {FileTableModel::name, Qt::AscendingOrder, FilesModel::SortKey::name},
        {FileTableModel::source, Qt::AscendingOrder, FilesModel::SortKey::uploaded},
        {FileTableModel::expires, Qt::DescendingOrder, FilesModel::SortKey::expires},
    };
    auto& model = screen->model();
    for (const auto& sort : sorts) {
        SCOPED_TRACE(sort.column);
        table->sortByColumn(sort.column, sort.order);
        // The expected order has exactly one entry, so sorting by a header replaces the earlier
        // keys and does not add to them.
        EXPECT_EQ(model.sortOrder(), (FilesModel::SortOrder{{sort.key, sort.order == Qt::DescendingOrder}}))
            << "a header sorts by its column alone";
        const auto visible = model.visibleItems();
        // The table and the model's list must at least hold equally many files before they are
        // compared row by row, or the index into the list could run past its end.
        ASSERT_EQ(static_cast<int>(visible.size()), rows->rowCount());
        // Names are unique, so that order is one; ties of the other keys may stand either way.
        if (sort.key == FilesModel::SortKey::name) {
            for (int row = 0; row < rows->rowCount(); ++row) {
                EXPECT_EQ(rows->index(row, 0).data(FileTableModel::idRole).toString().toStdString(), visible[static_cast<std::size_t>(row)]->id)
                    << row;
            }
        }
        if (sort.key == FilesModel::SortKey::uploaded) {
            EXPECT_TRUE(visible.front()->isGenerated) << "generated files first";
        }
        if (sort.key == FilesModel::SortKey::expires) {
            EXPECT_FALSE(visible.front()->expires) << "descending, files that never expire first";
        }
    }
    // Back to the newest files first, the order in which the screen starts.
    table->sortByColumn(FileTableModel::date, Qt::DescendingOrder);
}

// Each later comparator of the sort order breaks the ties of those before it, in its own direction.
TEST_F(FilesWindow, ALaterSortColumnBreaksTheTiesOfTheEarlierOnes)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto& model = screen->model();
    EXPECT_EQ(model.sortOrder(), (FilesModel::SortOrder{{FilesModel::SortKey::created, true}})) << "newest first";
    ASSERT_TRUE(eventually([&] { return model.items().size() > 2; }, "the listing"));
    using Key = FilesModel::SortKey;
    // The first two orders use the same keys in opposite directions; the third has a middle key
    // that runs against its neighbours. A sort that applied one direction to the whole order would
    // fail on it.
    const FilesModel::SortOrder orders[] = {
        {{Key::uploaded, false}, {Key::name, false}},
        {{Key::uploaded, true}, {Key::name, true}},
        {{Key::contentType, false}, {Key::uploaded, true}, {Key::name, false}},
    };
    // Gives each key as text that compares in the same way as the sort should. Uploaded files
    // become "1" and generated ones "0", so ascending puts the generated ones first.
    const auto value = [](Key key, const CloudFileItem& item) {
        switch (key) {
        case Key::name:
            return item.sortName();
        case Key::contentType:
            return item.contentType;
        case Key::uploaded:
            return std::string(item.isUploaded() ? "1" : "0");
        default:
            return std::string();
        }
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::PrintToString(order.size()) + " comparators, first descending " +
                     testing::PrintToString(order.front().descending));
        // Set on the model directly, as a click on a header would give an order of one key only.
        model.setSortOrder(order);
        const auto visible = model.visibleItems();
        ASSERT_EQ(visible.size(), model.items().size());
        int brokenTies = 0;
        for (std::size_t row = 1; row < visible.size(); ++row) {
            const auto& before = *visible[row - 1];
            const auto& after = *visible[row];
            // For two neighbouring files the first key in which they differ must put them in the
            // right order, and later keys are not looked at. With source and then name, two
            // uploaded files are equal in the first, so their names decide and the pair counts as
            // a broken tie. If no key differs, either order is fine.
            for (std::size_t level = 0; level < order.size(); ++level) {
                const auto first = value(order[level].key, before);
                const auto second = value(order[level].key, after);
                if (first == second) continue;
                EXPECT_TRUE(order[level].descending ? first > second : first < second)
                    << before.id << " before " << after.id;
                if (level > 0) ++brokenTies;
                break;
            }
        }
        // Without a single pair decided by a later key the loop above would prove nothing about
        // the tie-breaking, so at least one is required for each order.
        EXPECT_GT(brokenTies, 0) << "the files hold ties that a later comparator decides";
    }
}

// A search or source filter that leaves no file lays the search-without-results view over the table.
TEST_F(FilesWindow, ASearchThatFindsNothingSaysSoOverTheTable)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("filesSearch"));
    auto* overlay = screen->findChild<QWidget*>(QStringLiteral("filesNoResults"));
    auto* title = screen->findChild<QLabel*>(QStringLiteral("filesNoResultsTitle"));
    ASSERT_NE(search, nullptr);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(title, nullptr);
    // The overlay exists from the start and is only shown when needed, so visibility is what is
    // checked here and later on.
    EXPECT_FALSE(overlay->isVisible()) << "files are listed";

    // The selection outlives the rows' new layout: a search keeps a shown selected file selected in
    // sight, and one it hides stays selected in the model, shown again when the search is cleared.
    auto* table = screen->table();
    table->selectionModel()->select(cellOf(*table, QStringLiteral("demo-bestand-01"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(cellOf(*table, QStringLiteral("demo-bestand-04"), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::set<std::string> both{"demo-bestand-01", "demo-bestand-04"};
    ASSERT_EQ(screen->model().selection(), both);
    // What the table itself has selected, as opposed to the model's selection: while a search
    // hides files the first can be the smaller of the two.
    const auto shownSelected = [&] {
        std::set<std::string> ids;
        for (const auto& index : table->selectionModel()->selectedRows()) ids.insert(index.data(FileTableModel::idRole).toString().toStdString());
        return ids;
    };
    QTest::keyClicks(search, QStringLiteral("Jaarplan"));
    ASSERT_TRUE(eventually([&] { return table->model()->rowCount() == 1; }, "only the year plan"));
    // The search leaves only the first file in sight, so the table can show just that one as
    // selected, while the model still holds both.
    EXPECT_EQ(shownSelected(), std::set<std::string>{"demo-bestand-01"});
    EXPECT_EQ(screen->model().selection(), both);
    search->clear();
    ASSERT_TRUE(eventually([&] { return table->model()->rowCount() > 1; }, "every file again"));
    EXPECT_EQ(shownSelected(), both);
    // Done with all rows in sight, so that the table's cleared selection empties the model's as
    // well and nothing carries over into the next search.
    table->clearSelection();
    EXPECT_TRUE(screen->model().selection().empty());

    QTest::keyClicks(search, QStringLiteral("zebrapad"));
    ASSERT_TRUE(eventually([&] { return overlay->isVisible(); }, "the view over the empty table"));
    EXPECT_EQ(title->text(), QString::fromStdString(l10n->text("NATIVE.SEARCH.NO_RESULTS_FOR", {{"search", "zebrapad"}})));
    const auto image = grab(shown, "korvane-files-no-results.png");
    const QRect rowsArea(table->viewport()->mapTo(&shown, QPoint()), table->viewport()->size());
    const QRect titleArea(title->mapTo(&shown, QPoint()), title->size());
    EXPECT_TRUE(rowsArea.contains(titleArea.center())) << "over the rows";
    // The title's ink must be centred over the rows to within an eighth of their width, 100 pixels
    // for an area of 800. The leeway covers letters of uneven weight.
    EXPECT_NEAR(TestSupport::inkCentre(image, titleArea), rowsArea.center().x(), rowsArea.width() / 8.0) << "centred";
    EXPECT_GT(TestSupport::inkPixels(image, titleArea), 100) << "the title is painted";

    // The language changes while the view is shown, so the title must be written anew without a
    // new search. Afterwards Dutch is set again.
    language->choose("en");
    ASSERT_TRUE(eventually([&] { return title->text().startsWith(QStringLiteral("No results")); }, "the English title"));
    grab(shown, "korvane-files-no-results-en.png");
    language->choose("nl");

    search->clear();
    ASSERT_TRUE(eventually([&] { return !overlay->isVisible(); }, "the table again"));
    EXPECT_GT(table->model()->rowCount(), 0);
}

// The keys act on the model's selection, files a search hides included: Delete asks for all of
// them, and the space bar shows the selection's first file even when no selected row is in sight.
// A file whose audio was deleted opens on neither the space bar (which it takes) nor a double click; another does.
TEST_F(FilesWindow, AFileWhoseAudioWasDeletedOpensOnNeitherKeyNorDoubleClick)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    // The mark is written to the backend's record and must come back through the listing, which is
    // why the test waits until the model's item carries it.
    auto record = backend().local->firestore()->document("bestanden/demo-bestand-08");
    ASSERT_TRUE(record.update({{"audioDeleted", DesktopCore::AnyValue(true)}}));
    ASSERT_TRUE(eventually(
        [&] {
            const auto* item = screen->model().item("demo-bestand-08");
            return item && item->audioDeleted;
        },
        "the mark"));
    auto* table = screen->table();
    // Opens a file in one of two ways and tells whether the key was taken; for the double click
    // the answer is simply true. The selection is set for both, since the space bar acts on it.
    const auto open = [&](const char* id, bool viaSpace) {
        const auto cell = cellOf(*table, QString::fromLatin1(id), FileTableModel::name);
        table->scrollTo(cell);
        table->clearSelection();
        table->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        bool taken = true;
        if (viaSpace) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            // The event is sent directly because its accepted flag has to be read afterwards; a
            // key sent through QTest gives no access to it.
            QApplication::sendEvent(table, &press);
            taken = press.isAccepted();
        } else {
            // As a person makes it: a click, then the second press that makes it double.
            const auto centre = table->visualRect(cell).center();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
        }
        return taken;
    };
    for (const bool viaSpace : {true, false}) {
        SCOPED_TRACE(viaSpace ? "space" : "double click");
        EXPECT_TRUE(open("demo-bestand-08", viaSpace)) << "the key is taken";
        // Gives an unwanted preview time to appear. Without the pause it could still be on its way
        // when the previews are counted.
        TestSupport::settle();
        // The other file's preview comes; had the first been opened, its preview would have come too.
        open("demo-bestand-02", viaSpace);
        ASSERT_TRUE(
            eventually([&] { return screen->findChild<FilePreviewDialog*>() != nullptr; }, "the other file's preview"));
        TestSupport::settle();
        const auto previews = screen->findChildren<FilePreviewDialog*>();
        // Exactly one preview, that of the second file. They are then deleted at once, so the
        // round with the double click starts from none.
        EXPECT_EQ(previews.size(), 1);
        qDeleteAll(previews);
    }
    // Takes the mark off again by removing the field from the record, which leaves it as it was
    // before and not with an explicit false.
    ASSERT_TRUE(record.update({{"audioDeleted", CloudBackend::FieldValue::deleteField()}}));
}

TEST_F(FilesWindow, TheKeysActOnTheSelectionASearchHidesToo)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* table = screen->table();
    auto* search = screen->findChild<QLineEdit*>(QStringLiteral("filesSearch"));
    ASSERT_NE(search, nullptr);
    // Clears the selection and then adds one row after the other. It finds files by their rows, so
    // it must be called while no search hides them.
    const auto select = [&](const std::vector<const char*>& ids) {
        table->clearSelection();
        for (const char* id : ids)
            table->selectionModel()->select(cellOf(*table, QString::fromLatin1(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Whether the table took the space bar or passed it on.
    const auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(table, &press);
        // Qt passes an ignored key on to the parent widget. The flag therefore tells whether the
        // table used the key itself or left it to others.
        return press.isAccepted();
    };
    select({"demo-bestand-01", "demo-bestand-02", "demo-bestand-04"});
    ASSERT_EQ(screen->model().selection().size(), 3u);
    // Return is not one of the table's keys: it opens nothing.
    table->setFocus();
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(table, key);
    // Time for a preview that should not come, so its absence below means something.
    TestSupport::settle();
    EXPECT_EQ(screen->findChild<FilePreviewDialog*>(), nullptr);
    QTest::keyClicks(search, QStringLiteral("Jaarplan"));
    ASSERT_TRUE(eventually([&] { return table->model()->rowCount() == 1; }, "only the year plan"));
    // The typing has put the focus on the search field, where Delete would edit the text; the
    // table must have it back first.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    auto* confirmation = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MULTIPLE_MESSAGE", {{"count", "3"}})))
        << "the hidden two as well";
    confirmation->reject();
    // Removes the rejected box for good, so the question asked near the end of the test is not
    // confused with this one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    search->clear();
    ASSERT_TRUE(eventually([&] { return table->model()->rowCount() > 1; }, "every file again"));

    const struct {
        const char* name;
        std::vector<const char*> selected;
        const char* hiddenBy;
        bool handled;
    } cases[] = {
        {"nothing selected", {}, nullptr, false},
        {"a selected file the search hides", {"demo-bestand-08"}, "Jaarplan", true},
    };
    for (const auto& test : cases) {
        search->clear();
        ASSERT_TRUE(eventually([&] { return table->model()->rowCount() > 1; }, "every file")) << test.name;
        select(test.selected);
        if (test.hiddenBy) {
            QTest::keyClicks(search, QString::fromLatin1(test.hiddenBy));
            // First the search must have taken the selected row away; only then does the space bar
            // show that it follows the model's selection and not the rows in sight.
            ASSERT_TRUE(eventually([&] { return table->selectionModel()->selectedRows().isEmpty(); }, "no selected row in sight")) << test.name;
        }
        // Hiding a row must not remove its file from the model's selection. Without this the key
        // check below would test an empty selection.
        ASSERT_EQ(screen->model().selection().size(), test.selected.size()) << test.name;
        EXPECT_EQ(space(), test.handled) << test.name;
        if (test.handled) {
            FilePreviewDialog* preview = nullptr;
            EXPECT_TRUE(eventually([&] { return (preview = screen->findChild<FilePreviewDialog*>()) != nullptr; }, "the preview")) << test.name;
            delete preview;
        }
    }
    search->clear();

    // While an operation runs Delete still asks; the model decides what a confirmed delete does then.
    ASSERT_TRUE(eventually([&] { return table->model()->rowCount() > 1; }, "every file"));
    select({"demo-bestand-01"});
    // Starts a real deletion and goes on at once. The assertion makes sure it is still running
    // when the key is pressed, which is the situation this part is about.
    screen->model().deleteFiles({"demo-bestand-02"});
    ASSERT_TRUE(screen->model().activity().has_value());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    auto* asked = TestSupport::widgetNamed<QMessageBox>(shown, QStringLiteral("filesConfirmation"));
    ASSERT_NE(asked, nullptr) << "the confirmation opens during the running delete";
    EXPECT_EQ(asked->text(), QString::fromStdString(l10n->text("DASHBOARD.BESTANDEN.DIALOGS.DELETE_MESSAGE")));
    asked->reject();
}

// The download button names what it saves: one file as itself, more (or one no longer listed) as a ZIP.
TEST_F(FilesWindow, TheDownloadButtonSavesOneFileOrAZip)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* download = TestSupport::widgetNamed<QPushButton>(shown, QStringLiteral("filesDownload"));
    ASSERT_NE(download, nullptr);
    const auto text = [&](const char* key) { return QString::fromStdString(l10n->text(key)); };
    const struct {
        const char* name;
        std::set<std::string> selected;
        const char* label;
        const char* panelTitle; // nullptr: the button is disabled
    } cases[] = {
        {"nothing selected", {}, "BESTANDSBEHEER.DOWNLOAD_FILE", nullptr},
        {"one file", {"demo-bestand-01"}, "BESTANDSBEHEER.DOWNLOAD_FILE", "DASHBOARD.BESTANDEN.ACTIONS.DOWNLOAD"},
        {"two files",
         {"demo-bestand-01", "demo-bestand-02"},
         "BESTANDSBEHEER.DOWNLOAD_ZIP",
         "BESTANDSBEHEER.DOWNLOAD_ZIP"},
        {"one file no longer listed",
         {"demo-bestand-gone"},
         "BESTANDSBEHEER.DOWNLOAD_FILE",
         "BESTANDSBEHEER.DOWNLOAD_ZIP"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Set through the model, because one of the cases names a file that is not listed and so
        // has no row to select.
        screen->model().setSelection(test.selected);
        QApplication::processEvents();
        // The label goes by the number selected, the panel by what is still listed. A single file
        // that is gone therefore reads as one file on the button but opens the panel for a ZIP.
        EXPECT_EQ(download->text(), text(test.label));
        EXPECT_EQ(download->toolTip(), text(test.label));
        EXPECT_EQ(download->isEnabled(), test.panelTitle != nullptr);
        if (!test.panelTitle) continue;
        QString title;
        // Queued before the click, since the panel holds the click until it is closed. The
        // callback notes the title and rejects the panel, so nothing is saved.
        QTimer::singleShot(0, [&title] {
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* panel = qobject_cast<QFileDialog*>(widget); panel && panel->isVisible()) {
                    title = panel->windowTitle();
                    panel->reject();
                }
        });
        download->click();
        QApplication::processEvents();
        // If no panel opened, the title is still empty and the comparison fails.
        EXPECT_EQ(title, text(test.panelTitle));
    }
    screen->model().setSelection({});
}

// A kind without files says so under its symbol and offers to choose files.
TEST_F(FilesWindow, AKindWithoutFilesInvitesTheFirstUpload)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto* images = TestSupport::widgetWithText<QToolButton>(*screen, QString::fromStdString(l10n->text("COMMON.IMAGES")));
    ASSERT_NE(images, nullptr);
    images->click();
    auto& model = screen->model();
    ASSERT_TRUE(eventually([&] { return model.loaded() && model.items().size() == 6; }, "the six images"));
    std::vector<std::string> ids;
    // The ids are copied first, as the list shrinks while the files are being deleted.
    for (const auto& item : model.items()) ids.push_back(item->id);
    model.deleteFiles(ids);
    auto* empty = screen->findChild<QWidget*>(QStringLiteral("filesEmptyState"));
    ASSERT_NE(empty, nullptr);
    // Waits for the model to be empty and for the view to say so; the view alone could be seen
    // while the list is still being changed.
    ASSERT_TRUE(eventually([&] { return model.items().empty() && empty->isVisible(); }, "the empty state"));
    auto* symbol = empty->findChild<QLabel*>(QStringLiteral("filesEmptySymbol"));
    ASSERT_NE(symbol, nullptr);
    for (const auto* code : {"nl", "en"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        // The title is looked up anew for each language by its translated text, which also shows
        // that the visible view takes on the new language.
        auto* title = TestSupport::widgetWithText<QLabel>(*empty, QString::fromStdString(l10n->text("MEDIA.DROP_FILES_TITLE")));
        ASSERT_NE(title, nullptr);
        EXPECT_NE(TestSupport::widgetWithText<QPushButton>(*empty, QString::fromStdString(l10n->text("MEDIA.CHOOSE_FILES"))), nullptr);
        const auto image = grab(shown, std::string("korvane-files-empty-") + code + ".png");
        const QRect area(symbol->mapTo(&shown, QPoint()), symbol->size());
        const auto around = image.pixelColor(area.topLeft());
        EXPECT_GT(TestSupport::countPixels(image, area, [&](const QColor& c) { return TestSupport::contrast(c, around) > 1.5; }), 100)
            << "the images' symbol is drawn";
        EXPECT_LT(area.bottom(), title->mapTo(&shown, QPoint()).y()) << "over the title";
    }
    language->choose("nl");
}

// Files go to a drive only from the documents view, and only while a switched-on link exists.
TEST_F(FilesWindow, TheDriveCheckFollowsTheListedKindAndTheLinks)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto& model = screen->model();
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("filesDriveUpload"));
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(
        eventually([&] { return model.driveLinks().size() == 2; }, "the teacher's two switched-on drive links"));
    EXPECT_TRUE(screen->canUploadToDrive());
    // Asks whether the button itself has been hidden, a state that does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(send->isHidden());
    auto* images =
        TestSupport::widgetWithText<QToolButton>(*screen, QString::fromStdString(l10n->text("COMMON.IMAGES")));
    ASSERT_NE(images, nullptr);
    images->click();
    // The links are still there at this point, so the refusal that follows comes from the kind of
    // file alone.
    ASSERT_TRUE(eventually([&] { return model.items().size() == 6; }, "the six images"));
    EXPECT_FALSE(screen->canUploadToDrive()) << "images never go to a drive, even with links";
    EXPECT_TRUE(send->isHidden());
}

// With two switched-on links the sheet offers a choice, each choice named as its row reads.
TEST_F(FilesWindow, TheDriveSheetNamesEachLinkItOffers)
{
    for (const auto* code : {"nl", "en"}) {
        SCOPED_TRACE(code);
        language->choose(code);
        // Each language gets a window of its own, opened after the language was chosen; it is
        // closed again at the end of the round.
        auto& shown = openWindow();
        auto* screen = openFiles(shown);
        ASSERT_NE(screen, nullptr);
        auto& model = screen->model();
        ASSERT_TRUE(eventually([&] { return model.driveLinks().size() == 2; }, "the teacher's two switched-on drive links"));
        auto* table = screen->table();
        table->selectionModel()->select(cellOf(*table, QStringLiteral("demo-bestand-01"), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto* send = screen->findChild<QPushButton*>(QStringLiteral("filesDriveUpload"));
        ASSERT_TRUE(eventually([&] { return send->isVisible() && send->isEnabled(); }, "the drive button"));
        send->click();
        DriveUploadSheet* sheet = nullptr;
        ASSERT_TRUE(eventually([&] { return (sheet = screen->findChild<DriveUploadSheet*>()) && sheet->isVisible(); }, "the drive sheet"));
        auto choices = sheet->findChildren<QRadioButton*>();
        ASSERT_EQ(choices.size(), 2);
        // findChildren returns the buttons in the order of the object tree, which need not be that
        // on screen. Sorted by height, the first is the one a person reads first.
        std::ranges::sort(choices, [](auto* a, auto* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        // The first link has a name of its own. The second has none, so the name of its drive type
        // stands in the row, in the chosen language.
        const QString names[] = {QStringLiteral("Lesmateriaal"), QString::fromStdString(l10n->text("SETTINGS.EXTERNAL_DRIVE.TYPES.ONEDRIVE"))};
        for (int at = 0; at < 2; ++at) {
            EXPECT_EQ(choices[at]->text(), names[at]) << "a link without a name reads as its kind";
            EXPECT_EQ(choices[at]->accessibleName(), names[at]);
        }
        EXPECT_TRUE(choices[0]->isChecked()) << "the first link is preset";
        EXPECT_EQ(choices[0]->accessibleDescription(), QStringLiteral("/Lesmateriaal/2026")) << "its target folder";
        EXPECT_NE(TestSupport::widgetWithText<QLabel>(*sheet, QString::fromStdString(l10n->text("BESTANDSBEHEER.DRIVE_DIALOG.CHOOSE_FOLDER"))),
                  nullptr);
        const auto image = grab(*sheet, std::string("korvane-files-drive-choice-") + code + ".png");
        const QRect second(choices[1]->mapTo(sheet, QPoint()), choices[1]->size());
        EXPECT_GT(TestSupport::inkPixels(image, second), 40) << "the second link's name is painted";
        QTest::mouseClick(choices[1], Qt::LeftButton, {}, choices[1]->rect().center());
        EXPECT_TRUE(choices[1]->isChecked()) << "a click on the name chooses the link";
        // The click changes the sheet's answer along with the button, so the upload would go to
        // the second link.
        EXPECT_EQ(sheet->selection(), std::optional<std::string>("drive-toetsen"));
        EXPECT_TRUE(sheet->uploadButton()->isEnabled());
        sheet->reject();
        // Destroys the window and with it the screen, table and sheet found above, so the next
        // round begins with a fresh one in its own language.
        window.reset();
    }
}

// A drive upload is a request of its own: a new identity each time, the files in the caller's order,
// its sheet shown until it closes, which clears the request.
TEST_F(FilesWindow, EachDriveUploadIsANewRequestThatItsSheetClears)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(eventually([&] { return screen->model().driveLinks().size() == 2; }, "the teacher's two switched-on drive links"));
    EXPECT_FALSE(screen->driveUpload().has_value());
    screen->requestDriveUpload({});
    EXPECT_FALSE(screen->driveUpload().has_value()) << "no files, no request";

    // Deliberately not in alphabetical order, so a request that sorted its files would be noticed.
    const std::vector<std::string> ids{"demo-bestand-04", "demo-bestand-01"};
    QUuid first;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        screen->requestDriveUpload(ids);
        ASSERT_TRUE(screen->driveUpload().has_value());
        EXPECT_EQ(screen->driveUpload()->ids, ids);
        EXPECT_FALSE(screen->driveUpload()->id.isNull());
        if (round == 0) {
            first = screen->driveUpload()->id;
        } else {
            EXPECT_NE(screen->driveUpload()->id, first) << "a new identity for every request";
        }
        DriveUploadSheet* sheet = nullptr;
        ASSERT_TRUE(eventually(
            [&] {
                // A sheet from the first round may still exist for a moment after it was closed.
                // Only a visible one counts, so the second round does not pick up the old sheet.
                for (auto* candidate : screen->findChildren<DriveUploadSheet*>())
                    if (candidate->isVisible()) sheet = candidate;
                return sheet != nullptr;
            },
            "the drive sheet"));
        sheet->reject();
        // Looked at directly after the rejection without handling events: the request is cleared
        // in the same step as the sheet closes.
        EXPECT_FALSE(screen->driveUpload().has_value()) << "closing the sheet clears the request";
    }
}

TEST_F(FilesWindow, ThreeFilesGoToTheDriveAfterConsentAndTheBrowserSignIn)
{
    TestSupport::AuthorizationServer authorization(folder.path());
    // The sign-in runs against a separate server process. Without it the test is reported as
    // skipped and not as failed.
    if (!authorization.running()) GTEST_SKIP() << "needs Node.js and oauth2-mock-server (scripts/bootstrap)";
    // The functions are registered before the window is opened and anything can call them.
    TestSupport::registerOAuthFunctionsAt(authorization, *backend().local, *backend().server);
    CloudBackend::registerDriveUploadFunctions(*backend().local);
    const std::vector<std::string> ids{"demo-bestand-01", "demo-bestand-02", "demo-bestand-04"};
    for (const auto& id : ids) {
        const std::string extension = id == "demo-bestand-01" ? ".pdf" : ".docx";
        store("tenantDocs/demoschool/userDocs/demo-docent/files/" + id + "/" + id + extension, QByteArray("inhoud van ") + id.c_str(),
              "application/octet-stream");
    }
    std::vector<QUrl> opened;
    // Catches the address that would go to the browser, so the test can follow the sign-in itself.
    // It refers to a local list and is therefore reset at the end.
    setBrowserOpener([&](const QUrl& address) { opened.push_back(address); });

    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    auto& model = screen->model();
    std::vector<std::string> notices;
    // Notes each change of the notice. The summary is compared with the last one noted, so it is
    // found even if the model's notice has been cleared by then.
    QObject::connect(&model, &FilesModel::noticeChanged, screen, [&] { notices.push_back(model.notice().value_or("")); });
    ASSERT_TRUE(eventually([&] { return model.driveLinks().size() == 2; }, "the teacher's two switched-on drive links"));
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("filesDriveUpload"));
    ASSERT_NE(send, nullptr);
    auto* table = screen->table();
    for (const auto& id : ids)
        table->selectionModel()->select(cellOf(*table, QString::fromStdString(id), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(eventually([&] { return model.selection().size() == 3 && send->isVisible() && send->isEnabled(); }, "the drive button"));
    send->click();

    DriveUploadSheet* sheet = nullptr;
    ASSERT_TRUE(eventually([&] { return (sheet = screen->findChild<DriveUploadSheet*>()) && sheet->isVisible(); }, "the drive sheet"));
    EXPECT_EQ(sheet->selection(), std::optional<std::string>("drive-lesmateriaal")) << "the first link is preset";
    EXPECT_TRUE(sheet->uploadButton()->isEnabled());
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*sheet, QStringLiteral("/Lesmateriaal/2026")), nullptr) << "the target folder under the name";
    grab(*sheet, "korvane-files-drive-sheet.png");
    sheet->uploadButton()->click();

    // Google is not signed in yet: the run stops for consent with all three waiting.
    QMessageBox* consent = nullptr;
    ASSERT_TRUE(eventually([&] { return (consent = screen->findChild<QMessageBox*>(QStringLiteral("driveConsent"))) && consent->isVisible(); },
                           "the consent dialog"));
    ASSERT_TRUE(model.driveConsent());
    // The run stops before the first file and not after it: all three wait for the consent and go
    // on together afterwards.
    EXPECT_EQ(model.driveConsent()->items.size(), 3u);
    EXPECT_EQ(consent->windowTitle(), QString::fromStdString(l10n->text("MCP.CONSENT.TITLE", {{"provider", "Google"}})));
    EXPECT_TRUE(consent->text().contains(QStringLiteral("Velmora")));
    grab(*consent, "korvane-files-drive-consent.png");
    QAbstractButton* proceed = nullptr;
    // The button is found by its label, which names the provider, so the label is checked at the
    // same time.
    for (auto* button : consent->buttons())
        if (button->text() == QString::fromStdString(l10n->text("MCP.CONSENT.CONTINUE", {{"provider", "Google"}}))) proceed = button;
    ASSERT_NE(proceed, nullptr);
    proceed->click();

    auto* waiting = screen->findChild<QWidget*>(QStringLiteral("filesDriveWaiting"));
    // Two effects of the consent are awaited together: the sign-in page has been asked for once,
    // and the screen shows that it is waiting.
    ASSERT_TRUE(eventually([&] { return opened.size() == 1 && waiting->isVisible(); }, "the browser opens and the screen waits"));
    EXPECT_EQ(opened.front().scheme(), QStringLiteral("https"));
    grab(shown, "korvane-files-drive-waiting.png");
    {
        // To a screen reader the waiting line is the status element: its words, busy, its cancel as an action.
        auto* line = QAccessible::queryAccessibleInterface(screen->findChild<QWidget*>(QStringLiteral("filesStatusLine")));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(QAccessible::Name).toStdString(), l10n->text("NATIVE.SETTINGS.OAUTH_WAITING"));
        EXPECT_TRUE(line->state().busy);
        ASSERT_NE(line->actionInterface(), nullptr);
        EXPECT_EQ(line->actionInterface()->actionNames(), QStringList{QString::fromStdString(l10n->text("COMMON.CANCEL"))});
    }
    // Plays the browser's part. The first request goes to the sign-in page and is redirected to
    // the backend's callback; the second calls that address and is redirected to the program's own
    // scheme. Both use the test server's certificate authority, since its certificates are its
    // own.
    DesktopCore::HttpClient browser;
    const auto callback = TestSupport::redirectOf(browser, opened.front().toString(QUrl::FullyEncoded).toStdString(),
                                                  authorization.certificates.authorityFile());
    const auto back = TestSupport::redirectOf(browser, callback, authorization.certificates.authorityFile());
    ASSERT_TRUE(back.starts_with("school-desktop://oauth-return?attempt=")) << back;
    // Hands the return address to the inbox as the desktop would when the browser opens it. That
    // is what lets the waiting run continue.
    EXPECT_TRUE(OAuthReturnInbox::shared().handle(QString::fromStdString(back)));

    ASSERT_TRUE(eventually([&] { return !notices.empty(); }, "the summary"));
    EXPECT_EQ(notices.back(), l10n->text("BESTANDSBEHEER.DRIVE_UPLOAD_SUCCESS_MULTIPLE", {{"count", "3"}, {"target", "Lesmateriaal"}}));
    EXPECT_FALSE(waiting->isVisible());
    // The notice stands in the status line after a green check mark.
    auto* status = screen->findChild<QLabel*>(QStringLiteral("filesStatus"));
    auto* check = screen->findChild<QLabel*>(QStringLiteral("filesStatusSymbol"));
    // The label follows the model through events, so the line's text is awaited before its symbol
    // is examined.
    ASSERT_TRUE(eventually([&] { return status->text() == QString::fromStdString(notices.back()); }, "the notice in the status line"));
    ASSERT_TRUE(check->isVisible());
    {
        const auto done = grab(shown, "korvane-files-drive-done.png");
        const QRect area(check->mapTo(&shown, QPoint()), check->size());
        // Green by the same kind of rule as red elsewhere: it must exceed both other parts by more
        // than 60, so (40, 160, 70) counts.
        EXPECT_GT(TestSupport::countPixels(done, area, [](const QColor& colour) { return colour.green() > colour.red() + 60 && colour.green() > colour.blue() + 60; }), 10)
            << "the check mark is green";
        EXPECT_LT(area.right(), status->mapTo(&shown, QPoint()).x()) << "before the notice";
    }
    EXPECT_FALSE(model.alert());
    for (const auto& id : ids) {
        const std::string extension = id == "demo-bestand-01" ? ".pdf" : ".docx";
        // The notice alone is only a claim; this looks into the storage for each file at its place
        // on the drive.
        EXPECT_TRUE(backend().local->storage()->metadata("externe-drives/demo-docent/drive-lesmateriaal/" + id + extension, {})) << id;
    }
    setBrowserOpener({});
}

} // namespace
} // namespace Korvane
