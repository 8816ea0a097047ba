// The summary sheet of a long document as the demo teacher sees it: rows made as they scroll into
// view and kept through live changes, a two-line title, and a copy the clipboard did not keep.

#include "Korvane/Files/FileSheets.h"
#include "Korvane/Files/FilesContent.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "support/Eventually.h"
#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::grab;

// Bounds both the storing loop and the wait for the long document. The check at the end searches
// for the text of paragraph 80 with the number written out, so that literal has to move along with
// this constant.
constexpr int paragraphCount = 80;

// Reaches the file manager through the sidebar and writes extra paragraphs straight into the local
// backend, past the window. Both tests open the sheet of demo-bestand-01, so paragraphs left
// behind by one could turn up in the other; the paths kept in stored let the tear-down take them
// out again.
class FileSummaryWindow : public TestSupport::MirroredWindowTest {
public:
    static void SetUpTestSuite()
    {
        // A static function of this name hides the inherited one, so the signed-in set-up has to
        // be called by name. It comes first, before the chat runs are served.
        SignedInWindowTest::SetUpTestSuite();
        serveChatRuns();
    }

protected:
    ::testing::AssertionResult eventually(const std::function<bool()>& condition, std::string_view what)
    {
        return TestSupport::eventually(
            [&] {
                // The condition runs on the thread that owns the widgets, so posted events are
                // handled here before each look. Without this a wait could run out while the
                // awaited change still sat in the queue.
                QApplication::processEvents();
                return condition();
            },
            what);
    }

    FilesContent* openFiles(WorkspaceWindow& shown)
    {
        // Each step waits for what the next one needs: the sidebar entry, the screen, then one
        // known document. A wait that runs out gives a null pointer, so callers assert on the
        // result before they use it.
        auto* list = shown.sidebar()->list();
        auto* model = shown.sidebar()->model();
        const Destination files{Destination::Kind::files, std::nullopt};
        if (!eventually([&] { return model->rowOf(files) >= 0; }, "the sidebar's file manager entry")) return nullptr;
        const int row = model->rowOf(files);
        list->scrollTo(model->index(row));
        // The row was scrolled into view first because visualRect counts in viewport coordinates:
        // the centre of a row outside the view would be a point where the click misses it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
        FilesContent* screen = nullptr;
        if (!eventually([&] { return (screen = shown.findChild<FilesContent*>()) != nullptr; }, "the file manager")) return nullptr;
        if (!eventually([&] { return screen->model().item("demo-bestand-01") != nullptr; }, "the teacher's documents")) return nullptr;
        return screen;
    }

    // Paragraphs of one of the teacher's files, each long enough to take a few lines.
    void storeParagraphs(const std::string& fileID)
    {
        auto db = backend().local->firestore(CloudBackend::defaultDatabaseName);
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(session && session->context());
        // The paragraph points to its file with a document reference, database name included, and
        // not with the bare identifier as text.
        const DesktopCore::DocumentReference reference{std::string(CloudBackend::defaultDatabaseName), "bestanden/" + fileID};
        for (int index = 1; index <= paragraphCount; ++index) {
            const auto number = std::to_string(index);
            std::string text;
            // Forty times the same word, for instance "alinea7 " with its trailing space. The
            // scrolling test builds the text of the last paragraph in the same way and compares
            // the whole label, so both loops have to stay alike.
            for (int word = 0; word < 40; ++word) text += "alinea" + number + " ";
            ASSERT_TRUE(db->document("documenten/" + fileID + "-lang-" + number)
                            .set({{"file", AnyValue::array({AnyValue(reference)})},
                                  {"volgnummer", AnyValue(index)},
                                  {"samenvatting", AnyValue("Samenvatting " + number)},
                                  {"tekstUitDocument", AnyValue(text)},
                                  {"tokens", AnyValue(10)},
                                  {"_fl_meta_", AnyValue::map({{"createdBy", AnyValue(session->context()->uid)}, {"locale", AnyValue("demoschool")}})}}));
            // Noted after the write succeeded. A failed assertion above leaves only this function,
            // so the paths stored so far are still removed in the tear-down while the calling test
            // goes on.
            stored.push_back("documenten/" + fileID + "-lang-" + number);
        }
    }

    void TearDown() override
    {
        // Runs while the backend is still there, before the inherited tear-down. The result of a
        // removal is dropped on purpose, so a document that is already gone does not fail the
        // test.
        if (auto db = backend().local->firestore(CloudBackend::defaultDatabaseName))
            for (const auto& path : stored) (void)db->document(path).remove();
        MirroredWindowTest::TearDown();
    }

    std::vector<std::string> stored;
};

TEST_F(FileSummaryWindow, RowsAreMadeAsTheyScrollIntoViewAndKeptThroughChanges)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    storeParagraphs("demo-bestand-01");
    screen->showSummary(*screen->model().item("demo-bestand-01"));
    auto* summary = TestSupport::widgetNamed<FileSummarySheet>(shown, QStringLiteral("fileSummarySheet"));
    ASSERT_NE(summary, nullptr);
    // The file's own three paragraphs come with those stored here.
    ASSERT_TRUE(eventually([&] { return summary->model().paragraphs().size() >= paragraphCount; }, "the long document"));
    // Taken from the model and not from the constant, because the sheet also shows the paragraphs
    // the file already had.
    const auto total = static_cast<int>(summary->model().paragraphs().size());
    TestSupport::settle();
    // Searches the sheet anew on each call, so the count follows the widgets that exist at that
    // moment and can be held against the number the sheet reports itself.
    const auto rows = [&] { return summary->findChildren<QWidget*>(QStringLiteral("summaryParagraph")); };
    EXPECT_GT(summary->builtRows(), 0);
    EXPECT_LT(summary->builtRows(), total) << "only the rows near the view are made";
    EXPECT_EQ(rows().size(), summary->builtRows());
    grab(*summary, "korvane-files-summary-long.png");

    // A live change of one paragraph, and the switch to the full texts, keep every row made.
    std::vector<QPointer<QWidget>> kept;
    // A QPointer turns null once its widget is destroyed, which is how a row that was replaced by
    // an equal looking one is noticed later.
    for (auto* row : rows()) kept.emplace_back(row);
    auto db = backend().local->firestore(CloudBackend::defaultDatabaseName);
    ASSERT_TRUE(db->document("documenten/demo-bestand-01-lang-2")
                    .update({{CloudBackend::FieldPath({"samenvatting"}), AnyValue("Nieuwe samenvatting 2")}}));
    ASSERT_TRUE(eventually([&] { return TestSupport::widgetWithText<QLabel>(*summary, QStringLiteral("Nieuwe samenvatting 2")) != nullptr; },
                           "the changed summary"));
    summary->findChild<SegmentedPicker*>(QStringLiteral("summaryModes"))->segment(1)->click();
    // Widgets given up with deleteLater are destroyed only when their deferred delete event is
    // delivered, and processEvents alone does not promise that here. Without this line a discarded
    // row could still be alive and the check below would pass wrongly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    for (const auto& row : kept) EXPECT_FALSE(row.isNull()) << "a row made before the changes is still the same row";

    // Scrolling to the end makes the rest, in the stored order.
    auto* scroll = summary->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(eventually(
        [&] {
            // Set again on each attempt, because rows made by the previous step can lengthen the
            // content and move the maximum further down.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return summary->builtRows() == total;
        },
        "every row after scrolling down"));
    TestSupport::settle();
    grab(*summary, "korvane-files-summary-long-end.png");
    std::string last;
    for (int word = 0; word < 40; ++word) last += "alinea80 ";
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*summary, QString::fromStdString(last)), nullptr);
    summary->reject();
}

TEST_F(FileSummaryWindow, TheTitleTakesAtMostTwoLinesAndAClipboardThatDidNotKeepTheTextSaysSo)
{
    auto& shown = openWindow();
    auto* screen = openFiles(shown);
    ASSERT_NE(screen, nullptr);
    // A copy of the item, so the long name reaches the sheet without changing the listed document.
    // Sixty words of 13 characters and the extension make 784 characters, far more than two lines
    // hold.
    auto item = *screen->model().item("demo-bestand-01");
    std::string name;
    for (int word = 0; word < 60; ++word) name += "Jaarplanning ";
    item.originalFileName = name + ".pdf";
    screen->showSummary(item);
    auto* summary = TestSupport::widgetNamed<FileSummarySheet>(shown, QStringLiteral("fileSummarySheet"));
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(eventually([&] { return summary->model().loaded(); }, "the paragraphs"));
    TestSupport::settle();
    auto* title = summary->findChild<QLabel*>(QStringLiteral("summaryTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_LE(title->height(), title->fontMetrics().lineSpacing() * 2 + 2) << "two lines of the long name";
    grab(*summary, "korvane-files-summary-long-title.png");

    // Another program takes the clipboard at once: the copy is not confirmed.
    auto* clipboard = QGuiApplication::clipboard();
    // Writing to the clipboard inside this handler raises the same signal again. The comparison
    // with the handler's own text stops that second round, and the test for empty text leaves a
    // cleared clipboard alone.
    const auto taken = QObject::connect(clipboard, &QClipboard::dataChanged, summary, [clipboard] {
        if (!clipboard->text().isEmpty() && clipboard->text() != QStringLiteral("ander programma"))
            clipboard->setText(QStringLiteral("ander programma"));
    });
    summary->copy("Samenvatting", std::nullopt);
    // The second copy has to meet a clipboard that keeps the text; with the handler still
    // connected it would be overwritten as well and the confirmation could not appear.
    QObject::disconnect(taken);
    const auto error = QString::fromStdString(l10n->text("TOOLTIPS.COPY_ERROR"));
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*summary, error), nullptr);
    summary->copy("Samenvatting", std::nullopt);
    EXPECT_NE(TestSupport::widgetWithText<QLabel>(*summary, QString::fromStdString(l10n->text("TOOLTIPS.SUMMARY_COPIED"))),
              nullptr)
        << "a copy the clipboard keeps is confirmed";
    summary->reject();
}

} // namespace
} // namespace Korvane
