// The console's two sheet frames in the signed-in window: the editor frame's Save, busy lock, error
// line and closing, the message it clears when shown, and the full-screen frame's size, title and
// Close, for the frames alone and for every sheet the console shows in them.

#include "Korvane/Admin/AdminWindowFixture.h"
#include "Korvane/Admin/Accounts/AccountExportSheet.h"
#include "Korvane/Admin/Accounts/NativeAccountInspectionView.h"
#include "Korvane/Admin/Accounts/NativeAccountStatisticsView.h"
#include "Korvane/Admin/Lessons/AdminLessonShareSheet.h"
#include "Korvane/Admin/Organisation/AdminOrganizationView.h"
#include "Korvane/Admin/People/AdminGroupEditor.h"
#include "Korvane/Admin/People/AdminPersonEditors.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using TestSupport::grab;

// A test calls model() first, since that opens the console, and then builds its sheets directly
// with the window as parent instead of reaching them through a screen's buttons.
class AdminSheetsWindow : public AdminTesting::AdminWindowTest {
protected:
    void registerScreens(Admin::AdminConsoleDestination& console) override { Admin::registerOrganisationScreens(console); }

    // Opens the console and lends out the model its workspace holds; the caller doesn't own it.
    // The result is null when the console didn't open, so a test asserts on it before
    // dereferencing.
    Admin::NativeAdminModel* model()
    {
        if (!openConsole()) return nullptr;
        return &consoleScreen->workspace()->admin();
    }

    // Holds the model busy until the returned finish runs.
    static std::function<void(Admin::AdminResult<void>)> holdBusy(Admin::NativeAdminModel& admin)
    {
        std::function<void(Admin::AdminResult<void>)> finish;
        // The lambda writes to the local `finish` by reference, so this relies on
        // performOnMainThread calling it before returning. The completion is kept instead of
        // called, which leaves the model busy; the expectation fails if the model turns the work
        // down.
        EXPECT_TRUE(admin.performOnMainThread([&](auto done) { finish = std::move(done); }));
        return finish;
    }
};

// A frame round one field whose save is answered by the test.
struct FakeEditor {
    // Counts how often the frame ran the save action, whether or not that save was ever answered.
    int saves = 0;
    // The completion of the latest save; a further save replaces it, and the earlier one is then
    // never called.
    std::function<void(bool)> answer;
    // Becomes null when the sheet is deleted, which is how the tests see that it closed.
    QPointer<Admin::AdminEditorSheet> sheet;
    // Handed to the sheet as its form, so tests read it only while `sheet` is non-null.
    QLineEdit* field = nullptr;

    // `valid` is fixed for the sheet's life. The save action captures `this`, so the editor has to
    // stay in place and outlive its sheet, which the destructor sees to.
    FakeEditor(Admin::NativeAdminModel& admin, bool valid, const L10n& l10n, QWidget* parent)
    {
        field = new QLineEdit(QStringLiteral("Groep 7"));
        sheet = new Admin::AdminEditorSheet(QStringLiteral("Groep bewerken"), admin, valid,
                                            [this](std::function<void(bool)> done) {
                                                ++saves;
                                                answer = std::move(done);
                                            },
                                            field, l10n, parent);
        // Turns closing into deletion, so a test can wait for `sheet` to become null.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        TestSupport::settle();
    }
    // Removes a sheet that a failed assertion left open; after a normal close the pointer is null
    // and the delete does nothing.
    ~FakeEditor() { delete sheet.data(); }
};

TEST_F(AdminSheetsWindow, TheEditorFrameSavesOnlyAValidFormOnAnIdleModel)
{
    auto* admin = model();
    ASSERT_NE(admin, nullptr);
    struct Case {
        const char* name;
        bool valid;
        bool busy;
    };
    for (const auto& [name, valid, busy] : std::vector<Case>{{"valid, idle", true, false},
                                                               {"invalid, idle", false, false},
                                                               {"valid, busy", true, true},
                                                               {"invalid, busy", false, true}}) {
        SCOPED_TRACE(name);
        FakeEditor editor(*admin, valid, *l10n, window.get());
        // The model becomes busy after the sheet is already open, so the frame has to follow the
        // change and not just read the state when built. In the idle cases `finish` is an empty
        // function.
        auto finish = busy ? holdBusy(*admin) : std::function<void(Admin::AdminResult<void>)>();
        TestSupport::settle();
        const bool enabled = valid && !busy;
        auto& sheet = *editor.sheet;
        EXPECT_EQ(sheet.saveButton()->isEnabled(), enabled);
        EXPECT_EQ(sheet.saveButton()->text().toStdString(), l10n->text("COMMON.SAVE"));
        EXPECT_TRUE(sheet.cancelButton()->isEnabled()) << "Cancel is always there";
        EXPECT_EQ(sheet.cancelButton()->text().toStdString(), l10n->text("COMMON.CANCEL"));
        EXPECT_EQ(editor.field->isEnabled(), !busy) << "the whole form rests while the model works";
        auto* spinner = sheet.findChild<QProgressBar*>(QStringLiteral("editorBusy"));
        ASSERT_NE(spinner, nullptr);
        EXPECT_EQ(spinner->isVisible(), busy);
        if (busy) {
            // Both positions are mapped to the sheet because a widget's own x is relative to its
            // direct parent, and the two may not share one.
            const int spinnerX = spinner->mapTo(&sheet, QPoint()).x();
            EXPECT_LT(spinnerX, sheet.cancelButton()->mapTo(&sheet, QPoint()).x()) << "at the bar's leading end";
            grab(sheet, "admin-editor-frame-busy.png");
        }
        editor.field->setFocus();
        // Two attempts follow, one by key and one by call. For "valid, idle" both get through,
        // giving 2, because the first save is left unanswered and doesn't block the second; the
        // other three cases give 0.
        QTest::keyClick(editor.field, Qt::Key_Return);
        sheet.save();
        EXPECT_EQ(editor.saves, enabled ? 2 : 0) << "Return and save() save exactly when Save is enabled";
        // Calling an empty std::function throws, hence the test. Where it is set, it ends the held
        // work, and the next line waits for the model to be idle before Escape is sent.
        if (finish) finish({});
        ASSERT_TRUE(spinUntil([&] { return !admin->busy(); }));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return editor.sheet.isNull(); })) << "Escape cancels";
    }
}

TEST_F(AdminSheetsWindow, TheEditorFrameClosesOnlyAfterASaveThatReportsTrue)
{
    auto* admin = model();
    ASSERT_NE(admin, nullptr);
    FakeEditor editor(*admin, true, *l10n, window.get());
    // This reference is valid only until the sheet closes, so the final check goes through
    // `editor.sheet` instead.
    auto& sheet = *editor.sheet;
    auto* error = sheet.findChild<QLabel*>(QStringLiteral("editorError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    editor.field->setText(QStringLiteral("Groep 8"));
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(editor.saves, 1);
    // The error is placed in the model before the save reports false, so the frame has its text by
    // the time the answer arrives.
    admin->setError(std::string("De naam bestaat al."));
    editor.answer(false);
    TestSupport::settle();
    // Asserted, not expected, because the lines below use `sheet` and would touch a deleted object
    // if the refused save had closed it.
    ASSERT_FALSE(editor.sheet.isNull());
    EXPECT_TRUE(sheet.isVisible()) << "a refused save keeps the sheet";
    EXPECT_EQ(editor.field->text(), QStringLiteral("Groep 8"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("De naam bestaat al."));
    EXPECT_LT(error->mapTo(&sheet, QPoint()).y(), editor.field->mapTo(&sheet, QPoint()).y()) << "the error stands above the form";
    grab(sheet, "admin-editor-frame-refused.png");
    // Saving again hides the line only once the save clears the error.
    QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
    ASSERT_EQ(editor.saves, 2);
    TestSupport::settle();
    EXPECT_TRUE(error->isVisible());
    admin->setError(std::nullopt);
    // Set while the sheet is open, because showing a sheet clears the model's messages. What is
    // checked at the end is that closing leaves the notice alone.
    admin->setNotice(std::string("Opgeslagen"));
    editor.answer(true);
    EXPECT_TRUE(spinUntil([&] { return editor.sheet.isNull(); })) << "a true save closes the sheet";
    EXPECT_EQ(admin->notice(), std::optional<std::string>("Opgeslagen")) << "the notice stays for the screen below";
}

// Every editor the console shows is the frame: it clears a message of the screen below as it shows,
// and keeps the frame's size.
TEST_F(AdminSheetsWindow, EveryEditorIsTheFrameAndShowingItClearsTheModelsMessages)
{
    auto* admin = model();
    ASSERT_NE(admin, nullptr);
    ASSERT_FALSE(admin->schools().empty());
    Admin::AdminLessonRow lesson{{"les-zonder-groepen", {}}};
    struct Case {
        const char* name;
        // A factory, so each sheet is built inside the loop, after that pass has set its messages,
        // and only one exists at a time.
        std::function<Admin::AdminEditorSheet*()> open;
        std::string title;
    };
    const std::vector<Case> cases{
        {"group", [&] { return new Admin::AdminGroupEditor(*admin, {}, 1, *l10n, window.get()); }, l10n->text("ADMIN.ADD_GROUP")},
        {"employee", [&] { return new Admin::AdminEmployeeEditor(*admin, {}, *l10n, window.get()); }, l10n->text("ADMIN.ADD_EMPLOYEE")},
        {"pupil", [&] { return new Admin::AdminStudentEditor(*admin, {}, {}, *l10n, window.get()); }, l10n->text("LEERLING_FORMULIER.TITLE_NEW")},
        {"lesson sharing", [&] { return new Admin::AdminLessonShareSheet(*admin, lesson, {}, *l10n, window.get()); }, l10n->text("LESSONS.SHARING.TITLE")},
    };
    for (const auto& [name, open, title] : cases) {
        SCOPED_TRACE(name);
        admin->setError(std::string("Fout van de tabel"));
        admin->setNotice(std::string("Bericht van de tabel"));
        // The unique_ptr deletes the sheet at the end of each pass, and Qt then drops it from its
        // parent. For that reason WA_DeleteOnClose isn't set here as in the other tests: both
        // would delete the same object.
        std::unique_ptr<Admin::AdminEditorSheet> sheet(open());
        EXPECT_EQ(sheet->title().toStdString(), title);
        sheet->show();
        TestSupport::settle();
        EXPECT_FALSE(admin->error().has_value());
        EXPECT_FALSE(admin->notice().has_value());
        EXPECT_FALSE(sheet->errorLine()->isVisible());
        auto* heading = sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"));
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text().toStdString(), title);
        // Lower bounds, so an editor with a larger form may exceed them; the width is read after
        // showing, when layout has been applied.
        EXPECT_GE(sheet->minimumWidth(), 460);
        EXPECT_GE(sheet->minimumHeight(), 360);
        EXPECT_GE(sheet->width(), 520);
        sheet->reject();
    }
}

// Every screen the console shows as a sheet is the full-screen frame: its title over the content,
// at least 620 by 460 and 720 by 600 at first, and a Close that dismisses it.
TEST_F(AdminSheetsWindow, EveryFullScreenSheetIsTheFrameAndClosesOnlyThroughClose)
{
    auto* admin = model();
    ASSERT_NE(admin, nullptr);
    // Declared outside the case table because the inspection factory captures it by reference and
    // runs later, in the loop.
    Admin::AdminAccount account;
    account.id = "account-anna";
    account.name = "Anna de Vries";
    struct Case {
        const char* name;
        std::function<Admin::AdminSheet*()> open;
        std::string title;
    };
    const std::vector<Case> cases{
        {"import", [&] { return new Admin::AdminImportSheet(*admin, "groepen", *l10n, window.get()); }, l10n->text("UPLOADS.TITLE_UPLOAD")},
        {"statistics", [&] { return new Admin::NativeAccountStatisticsView(*admin, std::nullopt, *l10n, window.get()); },
         l10n->text("COMMON.SESSION_STATISTICS")},
        {"inspection", [&] { return new Admin::NativeAccountInspectionView(*admin, account, std::nullopt, *l10n, window.get()); },
         account.name},
        {"bulk actions", [&] { return new Admin::AccountExportSheet(*admin, *l10n, {}, window.get()); }, l10n->text("MESSAGE.EXPORT")},
    };
    for (const auto& [name, open, title] : cases) {
        SCOPED_TRACE(name);
        // No smart pointer owns this sheet: the close at the end of the pass deletes it, and the
        // QPointer reports that.
        QPointer<Admin::AdminSheet> sheet = open();
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        EXPECT_EQ(sheet->title().toStdString(), title);
        // Exact sizes, read before open() so that layout or the window system can't have changed
        // them yet.
        EXPECT_EQ(sheet->minimumSize(), QSize(620, 460));
        EXPECT_EQ(sheet->size(), QSize(720, 600));
        sheet->open();
        TestSupport::settle();
        auto* heading = sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"));
        ASSERT_NE(heading, nullptr);
        EXPECT_TRUE(heading->isVisible());
        EXPECT_EQ(heading->text().toStdString(), title);
        // Compared in the sheet's coordinates, since the heading and the content may have
        // different parents.
        EXPECT_LT(heading->mapTo(sheet, QPoint()).y(), sheet->content()->mapTo(sheet, QPoint()).y());
        // The content's own work may hold its way back; once done, Close is there.
        ASSERT_TRUE(spinUntil([&] { return sheet->closeButton()->isVisible(); }));
        EXPECT_EQ(sheet->closeButton()->text().toStdString(), l10n->text("COMMON.CLOSE"));
        // Keeps the space in "bulk actions" out of the file name: that case writes
        // admin-sheet-frame-bulk.png, while "import" writes admin-sheet-frame-import.png. The
        // choice rests on the first letter alone, so another case starting with "b" would write to
        // the same file.
        grab(*sheet, std::string("admin-sheet-frame-") + (name[0] == 'b' ? "bulk" : name) + ".png");
        QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
        // Waits instead of checking at once, because the deletion after a close may only happen
        // when the event loop turns.
        EXPECT_TRUE(spinUntil([&] { return sheet.isNull(); }));
    }
}

} // namespace
} // namespace Korvane
