// The central knowledge screen of the console, hosted in a window of its own until the console
// registers it, against korvane-backend with Demoschool's administrator, offscreen: the list, the
// editor on a document and on a new one whose over-long title keeps Save off, each grabbed.

#include "Korvane/Admin/Knowledge/CentralKnowledgeScreen.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Workspace/DestinationProvider.h"

#include "CloudBackend/Server/CentralKnowledgeFunctions.h"
#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace Korvane {
namespace {

using SessionTesting::spinUntil;
using TestSupport::grab;
using TestSupport::widgetWithText;

// Each test builds the screen through openScreen, which waits for the first load, and then drives
// it with simulated mouse and key events. Loading, saving and exporting finish in the event loop,
// so a test spins until the model's flags or the list's state change and lets the widgets settle
// before it reads them. What is expected right after a click is read without spinning, because it
// has to hold while the work is still running. The host window owns the screen, so references to
// the list and its editor end with it. Some tests also look past the widgets, at export files on
// disk or documents in the backend's store.
constexpr TestSupport::DemoAccount schoolAdministrator{"beheerder@demoschool.test", "demo-schoolbeheer-2024", "demoschool"};

class CentralKnowledgeWindow : public TestSupport::MirroredWindowTest {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the account is in place for
    // whatever the base classes set up.
    CentralKnowledgeWindow() { settings.account = schoolAdministrator; }
    static void SetUpTestSuite()
    {
        // This static function hides the one of the base, so the base has to be called by name. If
        // that fails fatally the macro returns here and nothing is registered.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        CloudBackend::registerCentralKnowledgeFunctions(backend().local);
    }
    void TearDown() override
    {
        // The window goes before the base tears down, since its screen was built on the session,
        // services and texts of the fixture. A test that already reset the pointer loses nothing
        // by the second reset.
        host.reset();
        MirroredWindowTest::TearDown();
    }
    // The screen as the console will make it, in a window of its own.
    Admin::NativeKnowledgeAdminView& openScreen()
    {
        // Exports of this process only: the screen sweeps its export folder the first time it is made.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.path().string()));
        services = workspaceServices();
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        const DestinationScreenInputs inputs{*session->context(), services, *l10n};
        // The host is passed as the parent, so resetting the host deletes the screen and
        // everything in it.
        layout->addWidget(Admin::createCentralKnowledgeScreen(inputs, {{"hoofdlocatie", "Demoschool Hoofdlocatie"}}, host.get()));
        host->show();
        auto* list = host->findChild<Admin::NativeKnowledgeAdminView*>();
        // ASSERT macros return without a value and cannot be used in a function that returns a
        // reference, hence EXPECT.
        EXPECT_NE(list, nullptr);
        // Showing the host starts a load, so the rows may only be counted once the model reports
        // that it has ended.
        EXPECT_TRUE(spinUntil([&] { return !list->model().adminLoading(); }));
        TestSupport::settle();
        return *list;
    }

    // A member and not a local of openScreen, because the screen built from it lives on after that
    // call.
    WorkspaceServices services;
    // Declared after the services, so it is also destroyed before them when the fixture itself
    // goes.
    std::unique_ptr<QWidget> host;
};

TEST_F(CentralKnowledgeWindow, TheListAndTheEditorAsTheAdministratorSeesThem)
{
    auto& list = openScreen();
    ASSERT_EQ(list.model().adminError(), std::nullopt);
    EXPECT_EQ(list.rows()->count(), 7);
    const auto image = grab(*host, "central-knowledge-list.png");
    // The row count comes from the widget and would be right even if nothing were painted;
    // counting pixels in the rows' area catches an empty picture.
    EXPECT_GT(TestSupport::inkPixels(image, list.rows()->geometry()), 3000);
    EXPECT_NE(list.findChild<QPushButton*>(QStringLiteral("openKnowledge")), nullptr);
    // A row is its button, the title over the file name in the caption's size and colour (a finished
    // document has no processing line), and under it the arrows.
    for (int index = 0; index < list.rows()->count(); ++index) {
        // The visible row is a widget laid over the list item, so its parts are found by object
        // name inside that widget and not through the item's text.
        auto* row = list.rows()->itemWidget(list.rows()->item(index));
        auto* open = row->findChild<QPushButton*>(QStringLiteral("openKnowledge"));
        // Both labels are looked up inside the button, which proves that they are part of what
        // opens the document.
        auto* title = open->findChild<QLabel*>(QStringLiteral("knowledgeTitle"));
        auto* file = open->findChild<QLabel*>(QStringLiteral("knowledgeFileName"));
        ASSERT_NE(title, nullptr) << index;
        ASSERT_NE(file, nullptr) << index;
        EXPECT_FALSE(title->text().isEmpty());
        EXPECT_LT(file->font().pointSizeF(), title->font().pointSizeF());
        EXPECT_EQ(file->foregroundRole(), QPalette::PlaceholderText);
        EXPECT_GT(file->geometry().top(), title->geometry().top());
        EXPECT_EQ(open->findChild<QLabel*>(QStringLiteral("knowledgeProcessing")), nullptr) << "the demo documents are processed";
        EXPECT_GE(open->height(), 44);
        EXPECT_GT(row->findChild<QToolButton*>(QStringLiteral("moveUp"))->geometry().top(), open->geometry().bottom());
    }
    // The first row has nothing above it to change places with.
    EXPECT_FALSE(list.rows()->itemWidget(list.rows()->item(0))->findChild<QToolButton*>(QStringLiteral("moveUp"))->isEnabled());

    // Search by title or file name, case ignored.
    list.searchField()->setText(QStringLiteral("TOETS"));
    TestSupport::settle();
    EXPECT_EQ(list.rows()->count(), 2);
    // The count after the retry below expects all seven rows, so the filter must be gone by then.
    list.searchField()->clear();
    TestSupport::settle();

    // A failure stands in red above the rows with the hub's retry, and Add waits for a good load.
    list.model().setAdminError("De kennis kon niet worden geladen.");
    TestSupport::settle();
    auto* retry = widgetWithText<QPushButton>(list, text("DOCUMENTATIE.PERSONAL.RETRY"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_FALSE(list.addButton()->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    // While it loads, an indeterminate progress stands above the rows.
    auto* loading = list.findChild<QProgressBar*>(QStringLiteral("centralKnowledgeLoading"));
    ASSERT_NE(loading, nullptr);
    // No events are processed between the click and this line, so the click itself must have
    // started the load.
    EXPECT_TRUE(list.model().adminLoading());
    EXPECT_TRUE(loading->isVisible());
    // With both ends of its range at zero a QProgressBar shows a busy indicator and no percentage.
    EXPECT_EQ(loading->maximum(), 0);
    ASSERT_TRUE(spinUntil([&] { return !list.model().adminLoading(); }));
    TestSupport::settle();
    EXPECT_FALSE(loading->isVisible());
    TestSupport::settle();
    // A load that succeeds also clears the error, and that is what makes Add available again.
    EXPECT_EQ(list.model().adminError(), std::nullopt);
    EXPECT_TRUE(list.addButton()->isEnabled());
    EXPECT_EQ(list.rows()->count(), 7);

    // The first row opens the editor, which fetches the document's Markdown.
    QTest::mouseClick(list.rows()->itemWidget(list.rows()->item(0))->findChild<QPushButton*>(QStringLiteral("openKnowledge")), Qt::LeftButton);
    // The sheet exists as soon as the click returns; its Markdown follows later.
    auto* editor = list.editor();
    ASSERT_NE(editor, nullptr);
    // While the Markdown comes, an indeterminate progress tops the form.
    auto* fetching = editor->findChild<QProgressBar*>(QStringLiteral("markdownLoading"));
    ASSERT_NE(fetching, nullptr);
    EXPECT_TRUE(editor->loading());
    // isVisibleTo asks whether the bar would show when the editor does, so the answer does not
    // depend on the editor's own window being on screen.
    EXPECT_TRUE(fetching->isVisibleTo(editor));
    EXPECT_EQ(fetching->maximum(), 0);
    ASSERT_TRUE(spinUntil([&] { return !editor->loading(); }));
    EXPECT_FALSE(fetching->isVisibleTo(editor));
    TestSupport::settle();
    EXPECT_FALSE(editor->markdownField()->toPlainText().isEmpty());
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("AI-beleid van het bestuur"));
    // Save is available on an unchanged document once its text has arrived.
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    const auto form = grab(*editor, "central-knowledge-editor.png");
    EXPECT_GT(TestSupport::inkPixels(form, editor->rect()), 3000);

    // A title of 201 units keeps Save off with everything typed kept.
    const QString tooLong(201, QLatin1Char('x'));
    editor->titleField()->setFocus();
    editor->titleField()->selectAll();
    // The old title is selected, so the first key replaces it. The field must accept all 201
    // characters; one that cut the input at 200 would fail the comparison below.
    QTest::keyClicks(editor->titleField(), tooLong);
    TestSupport::settle();
    EXPECT_EQ(editor->titleField()->text(), tooLong);
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // One character less gives exactly 200, the longest title that may be saved.
    QTest::keyClick(editor->titleField(), Qt::Key_Backspace);
    TestSupport::settle();
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "200 units may be saved";

    // Escape and the window's close button keep the sheet and what was typed; Cancel closes it.
    QTest::keyClick(editor->titleField(), Qt::Key_Escape);
    TestSupport::settle();
    // The same pointer shows that the sheet was neither closed nor replaced, and the lines below
    // go on using it.
    ASSERT_EQ(list.editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->titleField()->text(), QString(200, QLatin1Char('x')));
    // QWidget::close returns false when the widget ignores the close event.
    EXPECT_FALSE(editor->close()) << "the close button does not close it either";
    EXPECT_TRUE(editor->isVisible());
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    // The sheet goes through the event loop and not within the click, so the test waits for it and
    // does not touch the old pointer again.
    ASSERT_TRUE(spinUntil([&] { return list.editor() == nullptr; })) << "Cancel drops the edits";
}

TEST_F(CentralKnowledgeWindow, ANewDocumentIsSavedIntoTheList)
{
    auto& list = openScreen();
    // Counted here so that the test depends on the list growing by one and not on a fixed number
    // of documents.
    const auto before = list.rows()->count();
    QTest::mouseClick(list.addButton(), Qt::LeftButton);
    auto* editor = list.editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no title, no Markdown yet";
    QTest::keyClicks(editor->titleField(), QStringLiteral("Werkwijze mentoren"));
    // Set in one go, as the text has line breaks; the editor has to notice the change without key
    // presses.
    editor->markdownField()->setPlainText(QStringLiteral("# Mentoren\n\nElke week een gesprek."));
    TestSupport::settle();
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    grab(*editor, "central-knowledge-new.png");
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    // While it saves, neither Cancel nor the form takes a press.
    ASSERT_TRUE(list.model().busy());
    EXPECT_FALSE(editor->cancelButton()->isEnabled());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    EXPECT_FALSE(editor->titleField()->isEnabled());
    // Save shows a progress instead of its text.
    auto* saving = editor->saveButton()->findChild<QProgressBar*>(QStringLiteral("saveProgress"));
    ASSERT_NE(saving, nullptr);
    EXPECT_TRUE(saving->isVisible());
    EXPECT_TRUE(editor->saveButton()->text().isEmpty());
    // A child's geometry is given in its parent's coordinates, so it can be compared with the
    // button's own rectangle and used again below as an area of the button's picture.
    EXPECT_TRUE(editor->saveButton()->rect().contains(saving->geometry()));
    const auto button = editor->saveButton()->grab().toImage();
    button.save(QString::fromStdString((std::filesystem::temp_directory_path() / "central-knowledge-saving.png").string()));
    // Lightness runs from 0 to 255. More dark pixels than the bar is wide are required: a bar of
    // 80 pixels needs at least 81, which a single line one pixel high cannot supply.
    EXPECT_GT(TestSupport::countPixels(button, saving->geometry(), [](const QColor& colour) { return colour.lightness() < 180; }), saving->width())
        << "the progress bar's groove is drawn across the button";
    // Both conditions are needed: the new row shows that the list was updated, and the idle model
    // that the save has ended.
    ASSERT_TRUE(spinUntil([&] { return list.rows()->count() == before + 1 && !list.model().busy(); }));
    TestSupport::settle();
    EXPECT_EQ(list.editor(), nullptr) << "a saved sheet closes";
}

TEST_F(CentralKnowledgeWindow, ANewDocumentTakesABundleOfAtMostSixMebibytesInPlaceOfItsMarkdown)
{
    auto& list = openScreen();
    QTest::mouseClick(list.addButton(), Qt::LeftButton);
    auto* editor = list.editor();
    ASSERT_NE(editor, nullptr);
    TestSupport::settle();
    ASSERT_NE(editor->bundleRow(), nullptr);
    // The row exists from the start and is only hidden, so choosing a bundle has to reveal it.
    EXPECT_FALSE(editor->bundleRow()->isVisibleTo(editor));
    const auto bundle = [&](std::size_t size) {
        const auto file = folder.path() / ("bundle-" + std::to_string(size) + ".zip");
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file has its full size before the path is returned. The content is no real archive:
        // choosing a bundle is tested on size and readability alone.
        std::ofstream(file, std::ios::binary) << std::string(size, 'z');
        return file;
    };
    // Six mebibytes are 6 × 1024 × 1024 = 6,291,456 bytes, so this file is one byte too large.
    editor->chooseBundle(bundle(6'291'457));
    TestSupport::settle();
    EXPECT_FALSE(editor->bundleChosen());
    EXPECT_EQ(list.model().adminError(), chatText("FILE.UNAVAILABLE"));
    EXPECT_TRUE(editor->markdownField()->isVisibleTo(editor));
    // Exactly the limit, which is still accepted.
    editor->chooseBundle(bundle(6'291'456));
    TestSupport::settle();
    EXPECT_TRUE(editor->bundleChosen());
    EXPECT_EQ(list.model().adminError(), chatText("FILE.UNAVAILABLE")) << "a good choice leaves the message of the earlier one";
    EXPECT_TRUE(editor->bundleRow()->isVisibleTo(editor));
    EXPECT_NE(widgetWithText<QLabel>(*editor->bundleRow(), text("ADMIN.CENTRAL_KNOWLEDGE.IMPORT_OKF")), nullptr) << "the chosen row says so in words";
    EXPECT_FALSE(editor->markdownField()->isVisibleTo(editor)) << "the bundle replaces the Markdown";
    QTest::keyClicks(editor->titleField(), QStringLiteral("Bundel"));
    TestSupport::settle();
    EXPECT_TRUE(editor->saveButton()->isEnabled()) << "a bundle stands in for the Markdown";
    grab(*editor, "central-knowledge-bundle.png");
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);

    // A file that cannot be read says why in the system's words, not as an oversized one.
    Admin::ManagedKnowledgeEditor unreadable(list.model(), ManagedKnowledgeDocument::blank(true, {}), {}, true, *l10n);
    unreadable.chooseBundle(folder.path() / "missing.zip");
    ASSERT_TRUE(list.model().adminError());
    // The model still held the message of the oversized bundle, so this also shows that the new
    // failure replaced it.
    EXPECT_NE(list.model().adminError(), chatText("FILE.UNAVAILABLE"));
    EXPECT_NE(list.model().adminError()->find(std::strerror(ENOENT)), std::string::npos) << *list.model().adminError();
    EXPECT_FALSE(unreadable.bundleChosen());

    // An audience that is no map of yes and no reads as everyone.
    auto document = ManagedKnowledgeDocument::blank(true, {});
    // One value is a boolean and the other a string. The string spoils the whole map, so the valid
    // no for medewerkers is dropped too and its box is ticked.
    document.knowledge.insert_or_assign("audience", DesktopCore::AnyValue(DesktopCore::AnyValue::Map{
                                                        {"medewerkers", DesktopCore::AnyValue(false)}, {"leerlingen", DesktopCore::AnyValue("ja")}}));
    Admin::ManagedKnowledgeEditor odd(list.model(), document, {}, true, *l10n);
    auto* staff = odd.findChild<QCheckBox*>(QStringLiteral("audience-medewerkers"));
    ASSERT_NE(staff, nullptr);
    EXPECT_TRUE(staff->isChecked());
}

TEST_F(CentralKnowledgeWindow, AListFieldStoresEachValueOnceAndShowsTheListWhenLeft)
{
    auto& list = openScreen();
    Admin::ManagedKnowledgeEditor editor(list.model(), ManagedKnowledgeDocument::blank(false, {}), {}, true, *l10n);
    editor.show();
    TestSupport::settle();
    for (const auto* key : {"tags", "departments"}) {
        SCOPED_TRACE(key);
        // The fields are named after the key in capitals, so "tags" is found as "field-TAGS".
        auto* field = editor.findChild<QLineEdit*>(QStringLiteral("field-") + QString::fromLatin1(key).toUpper());
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Rekenen, taal, REKENEN,"));
        EXPECT_EQ(field->text(), QStringLiteral("Rekenen, taal, REKENEN,")) << "the text stays as typed while typing";
        // The typed text is split at commas and trimmed, the empty part after the last comma is
        // dropped, and REKENEN counts as a repeat of Rekenen, whose first spelling stays. The
        // document holds this already while the field has focus.
        EXPECT_EQ(editor.item().knowledge.at(key), DesktopCore::AnyValue::array({"Rekenen", "taal"}));
        // Tab moves the focus away, and only then is the text rewritten from the stored values.
        QTest::keyClick(field, Qt::Key_Tab);
        TestSupport::settle();
        EXPECT_EQ(field->text(), QStringLiteral("Rekenen, taal"));
    }
}

TEST_F(CentralKnowledgeWindow, AnExportIsKeptUntilTheNextOneOrUntilTheScreenGoes)
{
    auto& list = openScreen();
    QTest::mouseClick(list.exportButton(), Qt::LeftButton);
    // The wait ends on an error as well, so a failed export is reported with its message and not
    // as a timeout.
    ASSERT_TRUE(spinUntil([&] { return list.exported().has_value() || list.model().adminError().has_value(); }));
    ASSERT_TRUE(list.exported()) << list.model().adminError().value_or("");
    // A copy, because the list's own path changes with the next export.
    const auto first = *list.exported();
    EXPECT_EQ(first.filename(), "knowledge.okf.zip");
    // The mask leaves out special bits such as setgid. What remains must be reading and writing
    // for the owner alone.
    EXPECT_EQ(std::filesystem::status(first).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(widgetWithText<QPushButton>(list, QString::fromStdString(l10n->text("ADMIN.CENTRAL_KNOWLEDGE.SAVE_AS"))), nullptr);
    TestSupport::settle();
    grab(*host, "central-knowledge-exported.png");

    // An export waits for the list to be idle, as its button does.
    ASSERT_TRUE(spinUntil([&] { return !list.model().busy() && !list.model().adminLoading(); }));
    list.exportBundle();
    // The path must differ from the first, since each export gets a folder of its own; the
    // replaced one can then be removed whole.
    ASSERT_TRUE(spinUntil([&] { return list.exported() && *list.exported() != first; }));
    EXPECT_FALSE(std::filesystem::exists(first.parent_path())) << "the replaced export's folder goes";
    const auto second = *list.exported();
    EXPECT_TRUE(std::filesystem::exists(second));
    // This destroys the list as well, so from here on only the copied paths may be used.
    host.reset();
    EXPECT_FALSE(std::filesystem::exists(second.parent_path())) << "leaving the screen takes the export with it";
}

TEST_F(CentralKnowledgeWindow, AListHiddenAfterAnExportComesBackWithoutIt)
{
    auto& list = openScreen();
    list.exportBundle();
    ASSERT_TRUE(spinUntil([&] { return list.exported().has_value() || list.model().adminError().has_value(); }));
    ASSERT_TRUE(list.exported()) << list.model().adminError().value_or("");
    const auto exported = *list.exported();
    auto* label = list.findChild<QLabel*>(QStringLiteral("exportedBundle"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisibleTo(&list));

    host->hide();
    // Checked right after hide() without spinning: the export is dropped as part of hiding, not at
    // some later moment.
    EXPECT_FALSE(list.exported()) << "leaving the screen forgets the export";
    EXPECT_FALSE(std::filesystem::exists(exported.parent_path())) << "and takes its folder with it";
    host->show();
    // Coming back starts a load of its own; the label is judged after that, so the load must not
    // bring the old export back either.
    ASSERT_TRUE(spinUntil([&] { return !list.model().adminLoading(); }));
    TestSupport::settle();
    EXPECT_FALSE(label->isVisibleTo(&list)) << "no share control until the next export";
    grab(*host, "central-knowledge-back.png");
}

TEST_F(CentralKnowledgeWindow, TheListLoadsAgainOnTheRefreshKeyAndEachTimeItComesOnScreen)
{
    auto& list = openScreen();
    ASSERT_EQ(list.rows()->count(), 7);
    // A document removed elsewhere: the shown list keeps it until it is loaded again.
    auto school = backend().local->firestore("demoschool");
    const auto& gone = list.model().managedDocuments().back();
    auto stored = school->document("centraleKennis/" + gone.id);
    // The snapshot keeps the document's data, with which the second step puts it back after the
    // removal.
    const auto kept = stored.get();
    ASSERT_TRUE(kept && kept->exists());
    ASSERT_TRUE(stored.remove());

    // The order matters: the first step sees the removal, and the second starts from those six
    // rows and restores the seventh.
    const struct {
        const char* how;
        std::function<void()> act;
        int rows;
    } steps[] = {
        {"the refresh key", [&] { QTest::keyClick(list.rows(), Qt::Key_F5); }, 6},
        {"coming on screen again", [&] {
             // An ASSERT inside a lambda leaves only the lambda; the checks in the loop below
             // still run.
             ASSERT_TRUE(stored.set(kept->data()));
             host->hide();
             TestSupport::settle();
             EXPECT_EQ(list.rows()->count(), 6) << "a hidden list loads nothing";
             host->show();
         }, 7},
    };
    for (const auto& step : steps) {
        step.act();
        // Read before any event is processed, so each action must start its load at once.
        EXPECT_TRUE(list.model().adminLoading()) << step.how << ": a load runs";
        ASSERT_TRUE(spinUntil([&] { return !list.model().adminLoading(); })) << step.how;
        EXPECT_EQ(list.rows()->count(), step.rows) << step.how;
        if (step.rows == 6) {
            TestSupport::settle();
            grab(*host, "central-knowledge-refreshed.png");
        }
    }
}

TEST_F(CentralKnowledgeWindow, InArabicTheListIsMirrored)
{
    // Chosen before the screen is made, so that it is built in Arabic from the start.
    language->choose("ar");
    auto& list = openScreen();
    const auto image = grab(*host, "central-knowledge-ar.png");
    const auto title = list.findChild<QLabel*>(QStringLiteral("centralKnowledgeTitle"));
    ASSERT_NE(title, nullptr);
    // The label's left edge is translated to window coordinates. In a layout running left to right
    // it would lie in the left half.
    EXPECT_GT(title->mapTo(host.get(), QPoint()).x(), host->width() / 2) << "the title stands on the right";
    EXPECT_EQ(title->text(), QString::fromStdString(l10n->text("ADMIN.CENTRAL_KNOWLEDGE.TITLE")));
}

} // namespace
} // namespace Korvane
