// The spreadsheet import as the demo board administrator reaches it from the sidebar's console:
// the pupils table's import button opens the sheet, a picked CSV file shows its rows against the
// expected columns, a header row makes the file invalid until the switch says so, the confirmed
// import writes the pupils and the table reloads when the sheet closes; mirrored in Arabic.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/People/AdminPeopleTable.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Errors/ErrorMessages.h"

#include "CloudBackend/Server/GroupFunctions.h"
#include "support/QuestionBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

class ImportWindow : public AdminTesting::AdminWindowTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(AdminWindowTest::SetUpTestSuite());
        CloudBackend::registerGroupFunctions(*backend().local);
    }
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerOrganisationScreens(console); }

    // The window with the console as the program registers it, the console picked in the sidebar
    // and the section picked in its list.
    QWidget* openSection(Admin::AdminRoute route) { return openConsole() ? pickTitledRoute(route) : nullptr; }
    // The import sheet the named toolbar button opens.
    Admin::AdminImportSheet* openSheet(QWidget& page, const char* button)
    {
        auto* open = page.findChild<QPushButton*>(QLatin1String(button));
        if (!open || !open->isVisible()) return nullptr;
        QTest::mouseClick(open, Qt::LeftButton);
        TestSupport::settle();
        return page.findChild<Admin::AdminImportSheet*>();
    }
    // The import the organisation page's toolbar button pushes onto the console's navigation, once it
    // is the screen on top, above the path it leaves as it was; none when it opens anything else.
    Admin::NativeImportView* pushImport(QWidget& page)
    {
        auto* open = page.findChild<QPushButton*>(QStringLiteral("organisationImport"));
        if (!open || !open->isVisible()) return nullptr;
        const auto path = consoleScreen->workspace()->path();
        QTest::mouseClick(open, Qt::LeftButton);
        TestSupport::settle();
        if (page.findChild<Admin::AdminImportSheet*>()) return nullptr;
        EXPECT_EQ(consoleScreen->workspace()->path(), path) << "the path holds routes only";
        if (consoleScreen->workspace()->path() != path) return nullptr;
        auto* stack = consoleScreen->findChild<QStackedWidget*>(QStringLiteral("adminDetail"));
        return stack ? qobject_cast<Admin::NativeImportView*>(stack->currentWidget()) : nullptr;
    }
    QToolButton* consoleBack() const { return consoleScreen->findChild<QToolButton*>(QStringLiteral("adminBack")); }
    QString writeFile(const char* name, const QByteArray& bytes)
    {
        const auto path = folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Chooses the file as the chooser's completion does and waits for it to be read and parsed.
    void choose(Admin::NativeImportView& view, const char* name, const QByteArray& bytes)
    {
        view.readFile(writeFile(name, bytes));
        EXPECT_TRUE(spinUntil([&] { return !view.reading(); })) << name;
        TestSupport::settle();
    }
    static void answer(const QString& buttonText)
    {
        QTimer::singleShot(50, [buttonText] {
            if (auto* button = TestSupport::visibleQuestion(buttonText).second) button->click();
        });
    }

    QTemporaryDir folder;
};

TEST_F(ImportWindow, PupilsAreImportedFromTheTablesSheetAndTheTableReloads)
{
    auto* page = qobject_cast<Admin::AdminPeopleTable*>(openSection(Admin::AdminRoute::leerlingen));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle().toStdString(), l10n->text("UPLOADS.TITLE_UPLOAD"));
    auto* view = sheet->view();
    EXPECT_EQ(view->collection(), "leerlingen");
    ASSERT_TRUE(spinUntil([&] { return view->groupPicker()->count() > 0; }));
    const auto columns = view->findChild<QLabel*>(QStringLiteral("importColumns"))->text().toStdString();
    EXPECT_EQ(columns, l10n->text("UPLOADS.COLUMN_NAMES.STUDENT_NUMBER") + " · " + l10n->text("UPLOADS.COLUMN_NAMES.FIRSTNAME") +
                           " · " + l10n->text("UPLOADS.COLUMN_NAMES.INFIX") + " · " +
                           l10n->text("UPLOADS.COLUMN_NAMES.LASTNAME") + " · " + l10n->text("UPLOADS.COLUMN_NAMES.EMAIL"));

    // Not UTF-8: no table, only the import message.
    choose(*view, "latin.csv", QByteArray("9101;J\xf6rg;;M\xfcller;jorg@demoschool.test\n"));
    EXPECT_EQ(view->error(), l10n->text("NATIVE.IMPORT_INVALID"));
    EXPECT_TRUE(view->rows().empty());

    choose(*view, "klas.csv", QByteArray("nummer;voornaam;tussenvoegsel;achternaam;email\r\n"
                                                    "9101;Lotte;de;Vries;lotte.vries@demoschool.test\r\n"
                                                    "9102;Daan;;Visser;daan.visser@demoschool.test\r\n"));
    EXPECT_FALSE(view->error());
    TestSupport::settle();
    auto* rows = view->findChild<QListWidget*>(QStringLiteral("importRows"));
    ASSERT_EQ(rows->count(), 3) << "with the default switch the header row is data row 1";
    EXPECT_EQ(rows->item(1)->text().toStdString(), "2. 9101 · Lotte · de · Vries · lotte.vries@demoschool.test");
    EXPECT_FALSE(view->canImport()) << "the header row gives no pupil";
    EXPECT_FALSE(view->uploadButton()->isEnabled());
    EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("importInvalid"))->isVisible());
    view->findChild<QCheckBox*>(QStringLiteral("importNoHeader"))->click();
    EXPECT_EQ(rows->count(), 2);
    ASSERT_TRUE(view->canImport());
    const int target = view->groupPicker()->findData(QStringLiteral("klas-1b"));
    ASSERT_GE(target, 0);
    view->groupPicker()->setCurrentIndex(target);
    TestSupport::settle();
    grab(*sheet, "admin-import-sheet.png");

    answer(QString::fromStdString(l10n->text("UPLOADS.UPLOAD")));
    QTest::mouseClick(view->uploadButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return view->report().has_value(); }));
    EXPECT_EQ(view->report()->success, 2);
    EXPECT_EQ(view->report()->failed, 0);
    TestSupport::settle();
    const auto report = view->findChild<QLabel*>(QStringLiteral("importReport"));
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->text().toStdString(),
              l10n->text("NATIVE.IMPORT_REPORT", {{"success", "2"}, {"failed", "0"}, {"skipped", "0"}}));
    grab(*sheet, "admin-import-report.png");

    sheet->findChild<QPushButton*>(QStringLiteral("importClose"))->click();
    ASSERT_TRUE(spinUntil([&] { return page->findChild<Admin::AdminImportSheet*>() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] {
        return !page->loading() && std::ranges::any_of(page->rows(), [](const auto& row) {
                   return row.record.data.contains("email") && row.record.data.at("email") == DesktopCore::AnyValue("daan.visser@demoschool.test");
               });
    })) << "the table reloads when the sheet closes";
}

TEST_F(ImportWindow, TheSchoolsPageOffersTheImportToBoardAdministratorsAndArabicIsMirrored)
{
    language->choose("ar");
    ASSERT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    auto* page = openSection(Admin::AdminRoute::scholen);
    ASSERT_NE(page, nullptr);
    auto* view = pushImport(*page);
    ASSERT_NE(view, nullptr) << "a board administrator's import of schools is pushed onto the console's path";
    EXPECT_EQ(view->collection(), "scholen");
    EXPECT_EQ(consoleScreen->findChild<QLabel*>(QStringLiteral("adminTitle"))->text().toStdString(), l10n->text("UPLOADS.TITLE_UPLOAD"))
        << "titled as the import";
    choose(*view, "scholen.csv", QByteArray("88AA,Nieuwe School,Schoolstraat 1,3511 AA,Utrecht\n"));
    TestSupport::settle();
    EXPECT_TRUE(view->canImport());
    grab(*consoleScreen, "admin-import-pushed-ar.png");
    const auto picture = grab(*view, "admin-import-sheet-ar.png");
    // The progress count is written in the language's digits.
    auto& admin = consoleScreen->workspace()->admin();
    admin.setImportTotal(4);
    admin.setImportCompleted(3);
    auto* count = view->findChild<QLabel*>(QStringLiteral("importCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral(u"\u0663 / \u0664"));
    auto* pick = view->findChild<QPushButton*>(QStringLiteral("importPick"));
    EXPECT_GT(pick->mapTo(view, QPoint()).x(), view->width() / 2) << "the pick button leads on the right";
    // Even Latin texts (the school, the limits) and the column names start on the right.
    for (const char* name : {"importTarget", "importLimits", "importColumns", "importFileName"}) {
        auto* label = view->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        const QRect area(label->mapTo(view, QPoint()), label->size());
        int leftmostInk = area.right();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(picture.pixel(x, y)) < 110) leftmostInk = std::min(leftmostInk, x);
        EXPECT_GT(leftmostInk, area.left() + area.width() / 3) << name << " is set on the right";
    }
    consoleBack()->click();
    TestSupport::settle();
    EXPECT_TRUE(consoleScreen->workspace()->path().empty());
    EXPECT_EQ(consoleScreen->currentScreen(), page) << "back returns to the schools page";
}

// A bad file says so and writes nothing: one the screen cannot take (too large, empty) is the
// unavailable file failure and keeps the table shown before, one the reader refuses shows the one
// import message and drops the table.
TEST_F(ImportWindow, BadFilesNameTheirFailureAndWriteNothing)
{
    auto* page = openSection(Admin::AdminRoute::medewerkers);
    ASSERT_NE(page, nullptr);
    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    const QByteArray good("Eva;;Smit;eva.smit@demoschool.test;ja;Mentor\n");
    const auto unavailable = userMessage(Admin::unavailableFailure());
    const auto invalid = l10n->text("NATIVE.IMPORT_INVALID");
    // Padded with blank lines to the exact size; the reader leaves blank rows out.
    QByteArray largest = good;
    largest.append(QByteArray(static_cast<qsizetype>(Admin::CSVLimits::maxBytes) - good.size(), '\n'));
    const struct {
        const char* name;
        QByteArray bytes;
        std::optional<std::string> error;
        std::size_t rowsAfter;
    } cases[] = {
        {"exactly 2 MiB", largest, std::nullopt, 1},
        {"one byte more", largest + "\n", unavailable, 1},
        {"empty", QByteArray(), unavailable, 1},
        {"an eleventh cell", QByteArray("a;b;c;d;e;f;g;h;i;j;k\n"), invalid, 0},
        {"Latin-1", QByteArray("J\xf6rg;;M\xfcller;jorg@demoschool.test;nee;Conci\xebrge\n"),
         invalid, 0},
        {"only blank rows", QByteArray(";;;\n\n ; \n"), invalid, 0},
        {"a good file again", good, std::nullopt, 1},
    };
    for (const auto& entry : cases) {
        choose(*view, "staff.csv", entry.bytes);
        EXPECT_EQ(view->error(), entry.error) << entry.name;
        EXPECT_EQ(view->rows().size(), entry.rowsAfter) << entry.name;
        if (entry.error) {
            auto* shown = view->findChild<QLabel*>(QStringLiteral("importError"));
            EXPECT_TRUE(shown->isVisibleTo(sheet)) << entry.name;
            EXPECT_EQ(shown->text().toStdString(), *entry.error) << entry.name;
            if (std::string_view(entry.name) == "Latin-1") grab(*sheet, "admin-import-latin1.png");
        }
    }
    EXPECT_FALSE(view->report()) << "no file step writes";

    // A file that cannot be opened says why in the platform's words, and the table shown stays.
    {
        const auto missing = writeFile("gone.csv", good);
        ASSERT_TRUE(QFile::remove(missing));
        QFile probe(missing);
        ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
        view->readFile(missing);
        ASSERT_TRUE(spinUntil([&] { return !view->reading(); }));
        TestSupport::settle();
        EXPECT_EQ(view->error(), probe.errorString().toStdString());
        EXPECT_NE(view->error(), unavailable);
        EXPECT_EQ(view->rows().size(), 1u);
    }

    // The file is read beside the main thread, which meanwhile offers no import; of two choices
    // in quick succession the later one stands.
    view->readFile(writeFile("first.csv", QByteArray("a;b;c;d;e;f;g;h;i;j;k\n")));
    EXPECT_TRUE(view->reading());
    EXPECT_FALSE(view->uploadButton()->isEnabled());
    view->readFile(writeFile("second.csv", QByteArray("Eva;;Smit;eva.smit@demoschool.test;ja\nTim;;Bos;tim.bos@demoschool.test;nee\n")));
    ASSERT_TRUE(spinUntil([&] { return !view->reading(); }));
    TestSupport::settle();
    EXPECT_FALSE(view->error());
    EXPECT_EQ(view->rows().size(), 2u);
    EXPECT_TRUE(view->uploadButton()->isEnabled());
    sheet->reject();
}

// While an import runs the sheet stays: not by Close, not by Escape, not by the window's close
// button; once it has ended Escape closes it.
TEST_F(ImportWindow, TheSheetsCloseDismissesItEvenWhileAnImportRuns)
{
    auto* page = qobject_cast<Admin::AdminPeopleTable*>(openSection(Admin::AdminRoute::leerlingen));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    auto* close = sheet->findChild<QPushButton*>(QStringLiteral("importClose"));
    ASSERT_NE(close, nullptr);
    // A console operation that holds the model busy until the test ends it, as a running import does.
    auto& admin = consoleScreen->workspace()->admin();
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&finish](auto finished) { finish = std::move(finished); }));
    ASSERT_TRUE(admin.busy());
    TestSupport::settle();
    EXPECT_TRUE(close->isEnabled()) << "the frame's Close does not wait for the console";
    // Whoever holds the model busy, the progress sheet stands over the disabled list.
    auto* view = sheet->view();
    ASSERT_TRUE(spinUntil([&] { return view->progressSheet()->isVisible(); }));
    EXPECT_FALSE(view->groupPicker()->isEnabled());
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("importPick"))->isEnabled());
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("importColumns"))->isEnabled());
    QTest::keyClick(view->progressSheet(), Qt::Key_Escape);
    view->progressSheet()->close();
    TestSupport::settle();
    EXPECT_TRUE(view->progressSheet()->isVisible()) << "the user cannot close it";
    grab(*view->progressSheet(), "admin-import-progress.png");
    // An import confirmed meanwhile writes nothing and reports three zeros.
    ASSERT_TRUE(spinUntil([&] { return view->groupPicker()->count() > 0; }));
    choose(*view, "wachtend.csv", QByteArray("9201;Noor;;Smit;noor.smit@demoschool.test\r\n"));
    ASSERT_TRUE(view->canImport());
    view->runImport();
    TestSupport::settle();
    ASSERT_TRUE(view->report());
    EXPECT_EQ(view->report()->success + view->report()->failed + view->report()->skipped, 0);
    auto* report = view->findChild<QLabel*>(QStringLiteral("importReport"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisible());
    EXPECT_EQ(report->text().toStdString(), l10n->text("NATIVE.IMPORT_REPORT", {{"success", "0"}, {"failed", "0"}, {"skipped", "0"}}));
    // The progress shown is the console model's count of the running import.
    admin.setImportTotal(4);
    admin.setImportCompleted(3);
    auto* progress = view->findChild<QProgressBar*>(QStringLiteral("importProgress"));
    auto* count = view->findChild<QLabel*>(QStringLiteral("importCount"));
    ASSERT_TRUE(progress && count);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->value(), 3);
    EXPECT_EQ(progress->maximum(), 4);
    EXPECT_EQ(count->text(), QStringLiteral("3 / 4"));
    grab(*sheet, "admin-import-sheet-busy.png");
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    EXPECT_TRUE(close->isEnabled());
    EXPECT_TRUE(spinUntil([&] { return !view->progressSheet()->isVisible(); })) << "it goes when the flag clears";
    EXPECT_TRUE(view->groupPicker()->isEnabled());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return page->findChild<Admin::AdminImportSheet*>() == nullptr; })) << "Escape closes it afterwards";

    // Opened again while the console is busy, Close dismisses it at once; the operation runs to its end.
    sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(admin.performOnMainThread([&finish](auto finished) { finish = std::move(finished); }));
    TestSupport::settle();
    auto* closeAgain = sheet->findChild<QPushButton*>(QStringLiteral("importClose"));
    ASSERT_NE(closeAgain, nullptr);
    closeAgain->click();
    EXPECT_TRUE(spinUntil([&] { return page->findChild<Admin::AdminImportSheet*>() == nullptr; })) << "Close while busy";
    EXPECT_TRUE(admin.busy());
    finish({});
    EXPECT_TRUE(spinUntil([&] { return !admin.busy(); }));
}

// An import the console refuses at its start (the signed-in user is gone) writes nothing: the
// model's error says why and the report counts three zeros.
TEST_F(ImportWindow, ARefusedImportReportsThreeZeros)
{
    auto* page = openSection(Admin::AdminRoute::medewerkers);
    ASSERT_NE(page, nullptr);
    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    choose(*view, "staff.csv", QByteArray("Eva;;Smit;eva.smit@demoschool.test;ja;Mentor\n"));
    ASSERT_TRUE(view->canImport());
    auto& admin = consoleScreen->workspace()->admin();
    rest->auth()->signOut();
    view->runImport();
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    TestSupport::settle();
    EXPECT_TRUE(admin.error().has_value()) << "the refusal is the model's error";
    ASSERT_TRUE(view->report());
    EXPECT_EQ(view->report()->success + view->report()->failed + view->report()->skipped, 0);
    auto* report = view->findChild<QLabel*>(QStringLiteral("importReport"));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isVisibleTo(sheet));
    EXPECT_EQ(report->text().toStdString(), l10n->text("NATIVE.IMPORT_REPORT", {{"success", "0"}, {"failed", "0"}, {"skipped", "0"}}));
    grab(*sheet, "admin-import-refused.png");
    sheet->reject();
}

// The pupils' group picker offers the chosen school's published groups by name, a draft one not at
// all; without a chosen school it is empty and no error is shown.
TEST_F(ImportWindow, ThePupilsGroupPickerOffersThePublishedGroupsByName)
{
    auto* page = qobject_cast<Admin::AdminPeopleTable*>(openSection(Admin::AdminRoute::leerlingen));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    auto& admin = consoleScreen->workspace()->admin();
    const auto selection = Admin::OrganisationSelection::of(admin);
    for (const auto* name : {"Aa eerst", "Ab concept"}) {
        Admin::AdminGroup group;
        group.name = name;
        ASSERT_TRUE(Admin::saveGroup(*admin.scope(), group, 99, selection)) << name;
    }
    auto stored = Admin::loadCollection(*admin.scope(), "groepen", selection);
    ASSERT_TRUE(stored);
    std::vector<Admin::AdminManagedRecord> draft;
    for (const auto& record : *stored)
        if (record.data.contains("naam") && record.data.at("naam") == DesktopCore::AnyValue("Ab concept")) draft.push_back(record);
    ASSERT_EQ(draft.size(), 1u);
    ASSERT_TRUE(Admin::applyBulkAction(*admin.scope(), draft, "groepen", "draft", "", selection));

    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->view();
    ASSERT_TRUE(spinUntil([&] { return view->groupPicker()->count() > 0; }));
    QStringList offered;
    for (int index = 0; index < view->groupPicker()->count(); ++index) offered << view->groupPicker()->itemText(index);
    EXPECT_EQ(offered.join(QStringLiteral(", ")).toStdString(), "Aa eerst, Klas 1A, Klas 1B, Klas 2A");
    EXPECT_EQ(view->groupPicker()->currentText(), QStringLiteral("Aa eerst")) << "the first by name is the default";

    const auto school = admin.schoolID();
    admin.setSchoolID("");
    bool loaded = false;
    QObject::connect(view, &Admin::NativeImportView::groupsLoaded, view, [&] { loaded = true; });
    view->loadGroups();
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_EQ(view->error(), std::nullopt);
    EXPECT_EQ(view->groupPicker()->count(), 0);
    EXPECT_FALSE(view->findChild<QLabel*>(QStringLiteral("importError"))->isVisibleTo(view));
    admin.setSchoolID(school);
}

// The failed rows belong to the console's model: those of an earlier import stay listed in a sheet
// opened afterwards, until the next import resets them.
TEST_F(ImportWindow, AnEarlierImportsFailedRowsStayListedInANewSheet)
{
    auto* page = qobject_cast<Admin::AdminPeopleTable*>(openSection(Admin::AdminRoute::leerlingen));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !page->loading(); }));
    consoleScreen->workspace()->admin().setImportFailures({2, 5});
    auto* sheet = openSheet(*page, "peopleImport");
    ASSERT_NE(sheet, nullptr);
    auto* failures = sheet->view()->findChild<QLabel*>(QStringLiteral("importFailures"));
    ASSERT_NE(failures, nullptr);
    EXPECT_TRUE(failures->isVisible());
    EXPECT_EQ(failures->text(), QString::fromStdString(l10n->text("NATIVE.IMPORT_INVALID")) + QStringLiteral("\n2, 5"));
    EXPECT_FALSE(sheet->view()->report()) << "no report of this sheet's own";
    grab(*sheet, "admin-import-earlier-failures.png");
    consoleScreen->workspace()->admin().setImportFailures({});
    TestSupport::settle();
    EXPECT_FALSE(failures->isVisible());
}

// Each page's import button opens the sheet for the page's own collection.
// Opened from the organisation editor the import is a page of it: its way back is hidden, and Escape
// refused, while the console's model works; the people and groups pages' sheet closes at any time.
// Its limits line is the catalogue's text under the line itself.
TEST_F(ImportWindow, TheOrganisationEditorsImportKeepsItsWayBackWhileTheConsoleWorks)
{
    auto* page = openSection(Admin::AdminRoute::vakken);
    ASSERT_NE(page, nullptr);
    auto* view = pushImport(*page);
    ASSERT_NE(view, nullptr);
    auto* limits = view->findChild<QLabel*>(QStringLiteral("importLimits"));
    ASSERT_NE(limits, nullptr);
    EXPECT_TRUE(l10n->hasText("CSV · ≤ 2 MiB · ≤ 1000"));
    EXPECT_EQ(limits->text().toStdString(), l10n->text("CSV · ≤ 2 MiB · ≤ 1000"));
    auto* back = consoleBack();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isVisible());
    auto& admin = consoleScreen->workspace()->admin();
    std::function<void(Admin::AdminResult<void>)> finish;
    ASSERT_TRUE(admin.performOnMainThread([&finish](auto finished) { finish = std::move(finished); }));
    TestSupport::settle();
    EXPECT_FALSE(back->isVisible()) << "no way back while the console works";
    grab(*consoleScreen, "admin-import-page-busy.png");
    finish({});
    ASSERT_TRUE(spinUntil([&] { return !admin.busy(); }));
    EXPECT_TRUE(back->isVisible());
    // Back leaves the import, and the page below reads its list again.
    auto* subjects = qobject_cast<Admin::AdminOrganizationView*>(page);
    ASSERT_NE(subjects, nullptr);
    bool reloaded = false;
    QObject::connect(subjects, &Admin::AdminOrganizationView::loaded, subjects, [&] { reloaded = true; });
    back->click();
    EXPECT_TRUE(consoleScreen->workspace()->path().empty());
    EXPECT_EQ(consoleScreen->currentScreen(), subjects) << "back leaves the import for the page that pushed it";
    EXPECT_FALSE(back->isVisible()) << "nothing is left to go back from";
    EXPECT_TRUE(subjects->loading() || reloaded) << "the subjects are read again after the import";
    EXPECT_TRUE(spinUntil([&] { return reloaded; }));
}

TEST_F(ImportWindow, EveryPageOpensTheSheetForItsCollection)
{
    const struct {
        Admin::AdminRoute route;
        const char* button;
        const char* collection;
    } cases[] = {{Admin::AdminRoute::groepen, "groupsImport", "groepen"},
                 {Admin::AdminRoute::medewerkers, "peopleImport", "medewerkers"}};
    for (const auto& entry : cases) {
        window.reset();
        auto* page = openSection(entry.route);
        ASSERT_NE(page, nullptr) << entry.button;
        auto* sheet = openSheet(*page, entry.button);
        ASSERT_NE(sheet, nullptr) << entry.collection;
        EXPECT_EQ(sheet->view()->collection(), entry.collection);
        sheet->reject();
        TestSupport::settle();
    }
    // The organisation pages push their import for the form's own collection.
    for (const auto& [route, collection] : {std::pair{Admin::AdminRoute::vakken, "vakken"}, std::pair{Admin::AdminRoute::scholen, "scholen"}}) {
        window.reset();
        auto* page = openSection(route);
        ASSERT_NE(page, nullptr) << collection;
        auto* view = pushImport(*page);
        ASSERT_NE(view, nullptr) << collection;
        EXPECT_EQ(view->collection(), collection);
        consoleBack()->click();
        TestSupport::settle();
    }
}

} // namespace
} // namespace Korvane
