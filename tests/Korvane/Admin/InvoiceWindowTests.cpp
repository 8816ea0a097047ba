// Invoice processing as a person reaches it: signed in to korvane-backend with the demo seed as the
// board administrator, the console's invoice processing row picked; the administrations and a new one
// made in the editor (Save held back for blanks and an address without a full stop), the work list by
// state, the work item detail with its review buttons, a review refused after a concurrent change, a
// file saved, and the screen mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Invoices/AdminInvoiceAdministrationEditor.h"
#include "Korvane/Admin/Invoices/AdminInvoiceProcessingView.h"
#include "Korvane/Admin/Invoices/AdminInvoiceWorkDetail.h"

#include "CloudBackend/Server/AdminFunctions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// The stored document behind the row "Factuur 2026-118". The conflict test reads and changes it
// here while the sheet shows it, so path and subject must point to the same item.
constexpr const char* readyItem = "factuurWerk/crediteuren__facturen-demoschool__msg-1001";

// Gives the tests their steps as a person would take them: open the screen, go to the work tab,
// open a row. The other helpers read what is stored and what the cells show.
class InvoiceWindow : public AdminTesting::AdminWindowTest {
protected:
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerInvoiceProcessing(console); }
    // The console as the program registers it, picked in the sidebar, then its invoice processing row.
    Admin::AdminInvoiceProcessingView* openScreen()
    {
        auto* invoices = routeScreen<Admin::AdminInvoiceProcessingView>(Admin::AdminRoute::factuurverwerking);
        if (invoices) {
            // The screen counts as open when the first load has ended and its answer switched the
            // feature on. Tests that hold the backend's answer back cannot use this helper, since
            // this wait would never be met.
            EXPECT_TRUE(spinUntil([&] { return !invoices->busy() && invoices->switchedOn(); }));
        }
        return invoices;
    }
    // The work tab chosen as a person does, with its list loaded.
    void showWork(Admin::AdminInvoiceProcessingView& screen)
    {
        screen.tabs()->setCurrentIndex(1);
        // Four is the number of items in the demo seed with no state chosen. A change to the seed
        // means changing this number and the row counts in the tests.
        EXPECT_TRUE(spinUntil([&] { return screen.work().size() == 4; }));
        TestSupport::settle();
    }
    // Finds the row by the start of its subject, double-clicks it and waits until the sheet has
    // loaded its detail. It looks the sheet up by type, so a sheet opened earlier must be closed
    // first or it may be the one found.
    Admin::AdminInvoiceWorkDetail* openRow(Admin::AdminInvoiceProcessingView& screen, const QString& subject)
    {
        auto* table = screen.workTable();
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!line(*table, row, "invoiceSubject").startsWith(subject)) continue;
            // Column 0 is covered by a widget with the subject and sender labels, so the click
            // aims at column 1 of the same row.
            const auto index = table->model()->index(row, 1);
            // visualRect is in the viewport's coordinates. A row scrolled out of sight would have
            // its centre outside the viewport and the click would miss it.
            table->scrollTo(index);
            const auto centre = table->visualRect(index).center();
            // The single click comes before the double-click, as it does with a real mouse.
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
            TestSupport::settle();
            auto* sheet = screen.findChild<Admin::AdminInvoiceWorkDetail*>();
            EXPECT_NE(sheet, nullptr);
            // The check above does not end the function, so a missing sheet must not be followed
            // here. The null goes back to the caller, whose ASSERT_NE stops the test.
            if (sheet) {
                EXPECT_TRUE(spinUntil([&] { return !sheet->loading(); }));
            }
            return sheet;
        }
        ADD_FAILURE() << "no row " << subject.toStdString();
        return nullptr;
    }
    // Reads the document from the local backend itself, past the screen, so a test sees what was
    // really saved. A document that does not exist, or a failed read, gives an empty map.
    AnyValue::Map stored(const std::string& path) const
    {
        auto snapshot = backend().local->firestore("demoschool")->document(path).get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    }
    // Expected texts come from the same translations as the screen, so they hold in whichever
    // language is chosen.
    QString text(const char* key) const { return QString::fromStdString(l10n->text(key)); }
    // A line of a work row's subject cell: "invoiceSubject" or "invoiceSender".
    static QLabel* label(QTableWidget& table, int row, const char* name)
    {
        auto* cell = table.cellWidget(row, 0);
        return cell ? cell->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    }
    static QString line(QTableWidget& table, int row, const char* name)
    {
        // A missing label reads as empty text, so openRow passes over such a row instead of
        // failing on it.
        auto* found = label(table, row, name);
        return found ? found->text() : QString();
    }
};

// Goes through the editor twice: first a valid save after several states in which Save is held
// back, then the same id again, which the backend refuses.
TEST_F(InvoiceWindow, TheBoardAdministratorCreatesAnAdministrationInTheEditor)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->administrationsTable()->rowCount(), 1);
    EXPECT_EQ(screen->administrationsTable()->item(0, 3)->text(), text("INVOICE.ACTIVE"));
    EXPECT_TRUE(screen->newButton()->isVisible() && screen->newButton()->isEnabled());
    grab(*window, "admin-invoice.png");

    QTest::mouseClick(screen->newButton(), Qt::LeftButton);
    TestSupport::settle();
    auto* editor = screen->findChild<Admin::AdminInvoiceAdministrationEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->activeSwitch()->isChecked());
    // Typing by key sends each change through the field as a person's input does, so the Save
    // button is worked out again along the way.
    QTest::keyClicks(editor->idField(), "debiteuren");
    QTest::keyClicks(editor->nameField(), "   ");
    QTest::keyClicks(editor->mailboxField(), "debiteuren-demoschool");
    QTest::keyClicks(editor->destinationField(), "debiteuren@demoschool");
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "a name of blanks and an address without a full stop";
    // Now only the address is wrong, which shows that it holds Save back by itself.
    editor->nameField()->setText(QStringLiteral(" Debiteuren "));
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "still no full stop after the at-sign";
    QTest::keyClicks(editor->destinationField(), ".test");
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "admin-invoice-editor.png");

    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return screen->administrations().size() == 2; }));
    EXPECT_EQ(screen->findChild<Admin::AdminInvoiceAdministrationEditor*>(), nullptr) << "the editor closes after a save";
    // Wrapped in an AnyValue for its lookup, which gives a null pointer for a missing key where a
    // map's at() would throw.
    const auto record = AnyValue(stored("factuurAdministraties/debiteuren"));
    ASSERT_TRUE(record["name"]);
    EXPECT_EQ(*record["name"]->stringValue(), " Debiteuren ") << "texts go as typed";
    // Nobody typed a policy in the editor; the save fills it in with its defaults.
    EXPECT_EQ(record["policy"] && (*record["policy"])["lineMode"] ? *(*record["policy"])["lineMode"]->stringValue() : "", "single");

    // The same id again: the backend refuses, the editor keeps everything typed and says so.
    QTest::mouseClick(screen->newButton(), Qt::LeftButton);
    TestSupport::settle();
    editor = screen->findChild<Admin::AdminInvoiceAdministrationEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->idField()->text().isEmpty()) << "a new editor each time";
    editor->idField()->setText(QStringLiteral("debiteuren"));
    editor->nameField()->setText(QStringLiteral("Dubbel"));
    editor->mailboxField()->setText(QStringLiteral("m"));
    editor->destinationField()->setText(QStringLiteral("a@b.test"));
    // The spy is made before the click, so an answer that comes quickly is still counted.
    QSignalSpy finished(editor, &Admin::AdminInvoiceAdministrationEditor::saveFinished);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(editor->isVisible());
    // The editor saves as new, with expected version 0, while the id already has a record. The
    // backend therefore reports a version conflict, not a separate error for a double id.
    EXPECT_EQ(editor->failureLine()->text(), text("INVOICE.VERSION_CONFLICT"));
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Dubbel"));
    EXPECT_EQ(screen->administrations().size(), 2u);
}

// Follows one chosen row through filters that hide it and bring it back, then checks that the
// refresh button leaves the work list alone.
TEST_F(InvoiceWindow, TheWorkListFollowsTheStateFilter)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    EXPECT_FALSE(screen->newButton()->isVisible()) << "no new administration on the work tab";
    EXPECT_FALSE(screen->emptyWork()->isVisible());
    auto* table = screen->workTable();
    // With no filter the ready, unsent item is the first row; the checks on row 0 in this test
    // rest on that order.
    EXPECT_EQ(table->item(0, 2)->text(), text("INVOICE.WORK_STATE_ready"));
    EXPECT_EQ(table->item(0, 3)->text(), text("INVOICE.WORK_DELIVERY_not_sent"));
    // The subject over the sender, the sender in a smaller type; the tab and the column say "administrations".
    EXPECT_FALSE(line(*table, 0, "invoiceSubject").isEmpty());
    EXPECT_EQ(line(*table, 0, "invoiceSender"), QStringLiteral("facturen@leermiddelen.test"));
    ASSERT_NE(label(*table, 0, "invoiceSender"), nullptr);
    EXPECT_LT(label(*table, 0, "invoiceSender")->font().pointSizeF(), label(*table, 0, "invoiceSubject")->font().pointSizeF());
    EXPECT_EQ(screen->tabs()->tabText(0), text("INVOICE.ADMINISTRATIONS"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), text("INVOICE.ADMINISTRATIONS"));
    grab(*window, "admin-invoice-work.png");

    // The first row chosen: filters that leave it out keep its id, and it is chosen again when it returns.
    const auto first = screen->work().front();
    const auto firstID = Admin::AdminInvoiceWorkRow{first}.id();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 1)).center());
    // The choice is kept as a set of ids, not row numbers, so it can outlast a list that no longer
    // holds the row.
    EXPECT_EQ(screen->workSelection(), std::set<std::string>{firstID});
    struct Case {
        const char* state;
        std::size_t rows;
    };
    // The order matters: two filters without the chosen item, then "" for all of them. The checks
    // after the loop need the full list to be the last one loaded.
    for (const auto& entry : std::vector<Case>{{"failed", 1}, {"ignored", 0}, {"", 4}}) {
        SCOPED_TRACE(entry.state);
        // The entry is found by its stored state, not its translated text. A state that is not in
        // the filter gives -1, which the next line stops on.
        const int index = screen->stateFilter()->findData(QString::fromLatin1(entry.state));
        ASSERT_GE(index, 0);
        QSignalSpy loaded(screen, &Admin::AdminInvoiceProcessingView::workLoaded);
        screen->stateFilter()->setCurrentIndex(index);
        ASSERT_TRUE(spinUntil([&] { return loaded.count() >= 1; }));
        EXPECT_EQ(screen->work().size(), entry.rows);
        EXPECT_EQ(screen->emptyWork()->isVisible(), entry.rows == 0);
        EXPECT_EQ(screen->workSelection(), std::set<std::string>{firstID});
    }
    // Fatal, because front() on an empty selection is undefined.
    ASSERT_FALSE(table->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 0) << "the returned row is chosen in the table";
    // Refresh reloads the administrations and leaves the work list as it is.
    QSignalSpy loaded(screen, &Admin::AdminInvoiceProcessingView::loaded);
    QSignalSpy work(screen, &Admin::AdminInvoiceProcessingView::workLoaded);
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }));
    // That something does not happen cannot be waited for, so a stray reload of the work list gets
    // another 100 milliseconds to show up before the count is read.
    TestSupport::settle(std::chrono::milliseconds(100));
    EXPECT_EQ(work.count(), 0);
    // Control-R stands for the refresh button.
    EXPECT_EQ(screen->refreshButton()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

// The sheet holds the version it loaded. The stored item is changed behind its back, so the
// approval must fail without losing the typed reason; after that the item's file is saved.
TEST_F(InvoiceWindow, AReviewAfterAConcurrentChangeIsRefusedAndTheReasonStays)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    auto* sheet = openRow(*screen, QStringLiteral("Factuur 2026-118"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->approveButton()->isVisible());
    EXPECT_FALSE(sheet->approveButton()->isEnabled()) << "no reason yet";
    QTest::keyClicks(sheet->reasonField(), " \t ");
    // The dry run button has no condition of its own besides the reason, so it shows that blanks
    // alone disable the buttons.
    EXPECT_FALSE(sheet->dryRunButton()->isEnabled()) << "blanks are no reason";
    sheet->reasonField()->setPlainText(QStringLiteral("akkoord"));
    EXPECT_TRUE(sheet->approveButton()->isEnabled());
    EXPECT_TRUE(sheet->rejectButton()->isVisible());
    grab(*sheet, "admin-invoice-detail.png");

    // Another administrator moves the item on after the sheet read it.
    auto item = stored(readyItem);
    // Any version other than the one the sheet loaded will do; the 9 only has to differ.
    item["version"] = AnyValue(std::int64_t{9});
    ASSERT_TRUE(backend().local->firestore("demoschool")->document(readyItem).set(item));
    QSignalSpy reviewed(sheet, &Admin::AdminInvoiceWorkDetail::reviewFinished);
    QTest::mouseClick(sheet->approveButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return reviewed.count() == 1; }));
    EXPECT_EQ(sheet->failure(), l10n->text("INVOICE.VERSION_CONFLICT"));
    EXPECT_EQ(sheet->reasonField()->toPlainText(), QStringLiteral("akkoord"));
    // The store still says "ready", so the refusal came before anything was written.
    EXPECT_EQ(stored(readyItem).at("state"), AnyValue("ready"));
    grab(*sheet, "admin-invoice-detail-conflict.png");

    // The file of the item, saved where the person chose.
    QTemporaryDir folder;
    QString proposed;
    // Takes the place of the file dialog, which would otherwise wait for a person. The lambda
    // holds folder and proposed by reference, so both must live until the download has finished.
    sheet->setSaveLocation([&](QWidget*, const QString& name) {
        proposed = name;
        return folder.filePath(name);
    });
    // Fatal, because the click below takes the first button.
    ASSERT_EQ(sheet->artifactButtons().size(), 1u);
    QSignalSpy downloaded(sheet, &Admin::AdminInvoiceWorkDetail::downloadFinished);
    QTest::mouseClick(sheet->artifactButtons().front(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return downloaded.count() == 1; }));
    EXPECT_EQ(proposed, QStringLiteral("factuur-2026-118.pdf"));
    QFile saved(folder.filePath(proposed));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The bytes are compared whole, so a file cut short or changed on its way from the base64 text
    // would show.
    EXPECT_EQ(saved.readAll(), QByteArray("%PDF-1.4\n% demo\n"));
}

// Each warning of an item is its text beside the outline triangle, in the warning colour.
TEST_F(InvoiceWindow, AnItemsWarningsShowBesideTheTriangle)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    auto* sheet = openRow(*screen, QStringLiteral("Nota schoonmaak november"));
    ASSERT_NE(sheet, nullptr);
    auto* warning = sheet->findChild<QLabel*>(QStringLiteral("invoiceWarning"));
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->text(), QStringLiteral("Kostenplaats ontbreekt"));
    auto* symbol = sheet->findChild<QLabel*>(QStringLiteral("invoiceWarningSymbol"));
    ASSERT_NE(symbol, nullptr);
    // isVisibleTo asks whether the symbol would be seen once the sheet is, so it does not depend
    // on the sheet itself being on screen.
    EXPECT_TRUE(symbol->isVisibleTo(sheet));
    EXPECT_EQ(symbol->accessibleName(), QStringLiteral("exclamationmark.triangle")) << "the outline triangle, not the filled one";
}

TEST_F(InvoiceWindow, AQueuedItemOffersNoReviewAndADeliveredOneOnlyADryRun)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    // This item is delivered already, so only the dry run is left of the review buttons.
    auto* sheet = openRow(*screen, QStringLiteral("Factuur 2026-097"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->reviewSection()->isVisible());
    EXPECT_TRUE(sheet->dryRunButton()->isVisible());
    EXPECT_FALSE(sheet->approveButton()->isVisible());
    EXPECT_FALSE(sheet->retryButton()->isVisible());
    // openRow finds the sheet by its type. This one has to be closed, and the closing worked
    // through, before the next row is opened.
    sheet->close();
    TestSupport::settle();

    // A retry sends the failed item back to the queue; the list reloads and the sheet stays on it.
    sheet = openRow(*screen, QStringLiteral("Herinnering"));
    ASSERT_NE(sheet, nullptr);
    sheet->reasonField()->setPlainText(QStringLiteral("bijlage nagestuurd"));
    // The reload of the list is the signal to wait for: a review that succeeds has the screen ask
    // for its work list again.
    QSignalSpy work(screen, &Admin::AdminInvoiceProcessingView::workLoaded);
    QTest::mouseClick(sheet->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return work.count() == 1; }));
    EXPECT_FALSE(sheet->failure());
    // A successful review clears the reason, unlike a refused one, which keeps it.
    EXPECT_TRUE(sheet->reasonField()->toPlainText().isEmpty());
    EXPECT_FALSE(sheet->reviewSection()->isVisible()) << "queued now: nothing to decide";
    // The sheet's detail was replaced by the new state, and that is why the review section is
    // gone.
    EXPECT_EQ(sheet->detail().at("state"), AnyValue("queued"));
}

// Until the first bootstrap answers, the tabs and their empty tables stand under a progress
// indicator centred over them; it goes when the answer is in.
TEST_F(InvoiceWindow, TheFirstLoadShowsItsProgressOverTheTabs)
{
    // Shared, because the handler keeps its own copy and may still be running on another thread
    // when the test's locals are gone. Atomic, because the test sets it while the handler reads
    // it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    backend().local->functionRegistry().replaceFunction(
        "invoiceProcessing", [release](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            // The availability question is answered at once, so that only the screen's own load is
            // held back.
            const auto* action = CloudBackend::callPayload(request)["action"];
            if (action && action->stringValue() && *action->stringValue() == "availability")
                return AnyValue(AnyValue::Map{{"available", AnyValue(true)}});
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // After the release each other action gets this same map, also one that asks for a
            // list. That does not matter here, since only the progress is looked at.
            return AnyValue(AnyValue::Map{{"environment", AnyValue(AnyValue::Map{{"enabled", AnyValue(true)}})},
                                          {"capabilities", AnyValue(AnyValue::Map{{"read", AnyValue(true)}})}});
        });
    // The destructor also runs when an ASSERT leaves the test early. It first lets a waiting
    // handler go, which would otherwise sleep on without end, and then puts the regular functions
    // back for whatever runs next.
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore()
        {
            *release = true;
            CloudBackend::registerAdminFunctions(backend().local);
        }
    } restore{release};
    // Not openScreen, which waits for the load to end, and that load is being held.
    auto* screen = routeScreen<Admin::AdminInvoiceProcessingView>(Admin::AdminRoute::factuurverwerking);
    ASSERT_NE(screen, nullptr);
    TestSupport::settle();
    ASSERT_TRUE(screen->busy());
    EXPECT_TRUE(screen->tabs()->isVisible()) << "no environment yet: the tabs, not the placeholder";
    ASSERT_TRUE(screen->progressIndicator()->isVisible());
    const auto centre = screen->progressIndicator()->geometry().center();
    const auto area = screen->tabs()->parentWidget()->parentWidget()->geometry();
    // A quarter of the height is the margin: in an area 400 high the indicator's centre may be
    // just under 100 off. An indicator placed below the tabs falls outside it.
    EXPECT_LT(std::abs(centre.y() - area.center().y()), area.height() / 4) << "centred over the tabs, not below them";
    grab(*window, "admin-invoice-first-load.png");
    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    EXPECT_FALSE(screen->progressIndicator()->isVisible());
}

// The bootstrap's answer is stored before the administrations are asked for: the progress goes then,
// while the screen stays disabled until the administrations are in.
TEST_F(InvoiceWindow, TheFirstLoadsProgressGoesWithTheBootstrapsAnswer)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    backend().local->functionRegistry().replaceFunction(
        "invoiceProcessing", [release](const AnyValue& request, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&)
            -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* action = CloudBackend::callPayload(request)["action"];
            const auto named = action && action->stringValue() ? *action->stringValue() : std::string();
            if (named == "availability") return AnyValue(AnyValue::Map{{"available", AnyValue(true)}});
            // Only the list of administrations is held back. The bootstrap falls through to the
            // answer at the end, which leaves the screen halfway through its load.
            if (named == "administrations") {
                while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"name", AnyValue("Inkoop")}})});
            }
            return AnyValue(AnyValue::Map{{"environment", AnyValue(AnyValue::Map{{"enabled", AnyValue(true)}})},
                                          {"capabilities", AnyValue(AnyValue::Map{{"read", AnyValue(true)}})}});
        });
    // Releases the handler and restores the regular functions on every way out of the test, a
    // failed ASSERT included.
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore()
        {
            *release = true;
            CloudBackend::registerAdminFunctions(backend().local);
        }
    } restore{release};
    auto* screen = routeScreen<Admin::AdminInvoiceProcessingView>(Admin::AdminRoute::factuurverwerking);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->switchedOn(); })) << "the bootstrap's environment is stored while the list is asked for";
    TestSupport::settle();
    // Busy and the progress indicator are two things: the first lasts until the list is in, the
    // second only until there is an environment.
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->progressIndicator()->isVisible());
    EXPECT_FALSE(screen->refreshButton()->isEnabled()) << "the screen stays disabled until the load ends";
    grab(*window, "admin-invoice-bootstrap-answered.png");
    *release = true;
    ASSERT_TRUE(spinUntil([&] { return !screen->busy(); }));
    TestSupport::settle();
    EXPECT_TRUE(screen->refreshButton()->isEnabled());
    // The single row is the "Inkoop" of the held answer, so the list did arrive after the release.
    EXPECT_EQ(screen->administrationsTable()->rowCount(), 1);
    EXPECT_FALSE(screen->failureBar()->isVisible());
}

// Two full loads overlap (a save's reload during another): the one that answers last but was asked
// first changes nothing; the first to finish ends the busy state.
TEST_F(InvoiceWindow, AnOvertakenFullLoadChangesNothing)
{
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The counters tell the two loads apart by the order in which their calls arrive. They are
    // atomic because the calls may run on different threads at the same time.
    auto bootstraps = std::make_shared<std::atomic<int>>(0);
    auto lists = std::make_shared<std::atomic<int>>(0);
    backend().local->functionRegistry().replaceFunction(
        "invoiceProcessing", [release, bootstraps, lists](const AnyValue& request, const CloudBackend::CallContext&,
                                                          const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto* action = CloudBackend::callPayload(request)["action"];
            const std::string name = action && action->stringValue() ? *action->stringValue() : std::string();
            if (name == "availability") return AnyValue(AnyValue::Map{{"available", AnyValue(true)}});
            if (name == "bootstrap") {
                // The screen's own first load waits; the second answers at once.
                if (++*bootstraps == 1)
                    while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return AnyValue(AnyValue::Map{{"environment", AnyValue(AnyValue::Map{{"enabled", AnyValue(true)}})},
                                              {"capabilities", AnyValue(AnyValue::Map{{"read", AnyValue(true)}})}});
            }
            // The first load is still stuck in its bootstrap, so the first list asked for belongs
            // to the second load and gets "Nieuw". A later request gets "Oud", which must not
            // reach the screen.
            if (name == "administrations")
                return AnyValue(AnyValue::Array{AnyValue(AnyValue::Map{{"name", AnyValue(++*lists == 1 ? "Nieuw" : "Oud")}})});
            return AnyValue(AnyValue::Array{});
        });
    // Without the release in this destructor, a failed ASSERT would leave the first bootstrap
    // waiting.
    struct Restore {
        std::shared_ptr<std::atomic<bool>> release;
        ~Restore()
        {
            *release = true;
            CloudBackend::registerAdminFunctions(backend().local);
        }
    } restore{release};
    auto* screen = routeScreen<Admin::AdminInvoiceProcessingView>(Admin::AdminRoute::factuurverwerking);
    ASSERT_NE(screen, nullptr);
    // The second load may start only when the first call has reached the handler. Otherwise the
    // second could be counted as number one and be the one that waits.
    ASSERT_TRUE(spinUntil([&] { return bootstraps->load() == 1; }));
    QSignalSpy loaded(screen, &Admin::AdminInvoiceProcessingView::loaded);
    screen->load();
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }));
    ASSERT_EQ(screen->administrations().size(), 1u);
    EXPECT_EQ(Admin::invoiceText(screen->administrations().front(), "name"), "Nieuw");
    EXPECT_FALSE(screen->busy()) << "the first to finish ends the busy state";
    *release = true;
    // A load that was overtaken still announces its end, so the second signal marks the moment
    // when the older answer can do no more.
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 2; }));
    ASSERT_EQ(screen->administrations().size(), 1u);
    EXPECT_EQ(Admin::invoiceText(screen->administrations().front(), "name"), "Nieuw") << "the older answer changes nothing";
}

TEST_F(InvoiceWindow, AFailingCallKeepsTheListsAndSaysSo)
{
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    // The data is in the screen by now. From here on both the refresh and the filter run into a
    // function that does not exist.
    backend().local->functionRegistry().unregisterFunction("invoiceProcessing");
    QSignalSpy loaded(screen, &Admin::AdminInvoiceProcessingView::loaded);
    QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
    // The signal comes after a failed load as well, so it marks the end of the call, not its
    // success.
    ASSERT_TRUE(spinUntil([&] { return loaded.count() == 1; }));
    QSignalSpy work(screen, &Admin::AdminInvoiceProcessingView::workLoaded);
    screen->stateFilter()->setCurrentIndex(screen->stateFilter()->findData(QStringLiteral("failed")));
    ASSERT_TRUE(spinUntil([&] { return work.count() == 1; }));
    // Both calls have failed by now, so the regular functions can go back; the checks below read
    // only what the screen kept.
    CloudBackend::registerAdminFunctions(backend().local);
    TestSupport::settle();
    EXPECT_TRUE(screen->failureBar()->isVisible());
    // An error without a key of its own shows as the general text. Only the end is compared, since
    // the bar may put something before it.
    EXPECT_TRUE(screen->failureBar()->text().endsWith(text("INVOICE.ERROR")));
    EXPECT_TRUE(screen->switchedOn()) << "the environment loaded before stays";
    EXPECT_EQ(screen->administrations().size(), 1u);
    // The filter already says "failed", but its answer never came, so the four rows of the last
    // good list remain.
    EXPECT_EQ(screen->workTable()->rowCount(), 4) << "the old work list stays";
    grab(*window, "admin-invoice-failure.png");
}

TEST_F(InvoiceWindow, InArabicTheScreenIsMirrored)
{
    // The language is chosen before the screen is opened, so the screen is built from right to
    // left from the start.
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* screen = openScreen();
    ASSERT_NE(screen, nullptr);
    showWork(*screen);
    grab(*window, "admin-invoice-work-ar.png");
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    // The filter starts at the right; the subject column is the rightmost.
    EXPECT_GT(screen->stateFilter()->mapTo(screen, QPoint()).x(), screen->width() / 2);
    EXPECT_EQ(screen->tabs()->tabText(1).toStdString(), l10n->text("INVOICE.WORK_TITLE"));
    // The subject is data from the seed and is not translated, so the row is found by the same
    // text as in the other tests.
    auto* sheet = openRow(*screen, QStringLiteral("Factuur 2026-118"));
    ASSERT_NE(sheet, nullptr);
    grab(*sheet, "admin-invoice-detail-ar.png");
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
}

} // namespace
} // namespace Korvane
