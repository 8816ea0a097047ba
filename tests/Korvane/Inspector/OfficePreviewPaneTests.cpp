// The inspector's previews of Office files as a person sees them: drawn pages of a deck, the cell
// texts of a workbook one chosen sheet at a time, and the reader's message for a broken file; and a PDF file's pages.
#include "Korvane/Inspector/FilePreviewPane.h"
#include "Korvane/Inspector/OfficePDFPreview.h"
#include "Korvane/Inspector/QuickLookPreview.h"
#include "Korvane/Inspector/SpreadsheetPreview.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include "DesktopCore/ResourceFolder.h"
#include "DesktopCore/UserDefaults.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTableView>
#include <QTableWidget>

#include <string_view>

#include <unistd.h>

namespace {

using Kind = Korvane::FilePreviewPane::Kind;

// Reports Dutch as the preferred language and ignores requests to apply a language or prompt for a
// restart, so building the texts does not depend on the machine's own language setting and no
// prompt can hold up a test.
class NoPlatform final : public Korvane::LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"nl"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const Korvane::RestartPromptTexts&) override {}
};

// GoogleTest builds a new fixture object for each test, so files, defaults and translations start
// fresh every time and tests may reuse names such as "a.xlsx" or "a.csv".
class OfficePreviewPaneTests : public ::testing::Test {
protected:
    // Shows the widget at the pane's usual test size, lets the pending events run once and saves
    // the picture under the test's temporary directory. The widget stays shown and resized
    // afterwards, so a check that needs another size must come before this call.
    QImage grab(QWidget& widget, const std::string& name)
    {
        widget.resize(520, 640);
        widget.show();
        QApplication::processEvents();
        const QImage image = widget.grab().toImage();
        image.save(QString::fromStdString((std::filesystem::path(::testing::TempDir()) / name).string()));
        return image;
    }

    // The order of these members matters: the defaults file lies in the folder and the
    // translations take the defaults, so each must be constructed after the one it uses.
    // Destruction runs the other way round.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    // The translations come from the real resource folder; value() throws when that folder is not
    // found, which fails the test before its body runs.
    Korvane::L10n l10n{std::make_shared<Korvane::TranslationLanguage>(
        defaults, std::make_shared<NoPlatform>(),
        std::make_shared<Korvane::TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
};

TEST_F(OfficePreviewPaneTests, OfficeFilesChooseTheirPreview)
{
    // The name in capitals, "a.PPTX", checks that the case of the extension makes no difference.
    const std::vector<std::pair<std::string, Kind>> cases{
        {"a.docx", Kind::office}, {"a.PPTX", Kind::office}, {"a.xlsx", Kind::table}, {"a.xlsm", Kind::table},
        {"a.csv", Kind::table},   {"a.tsv", Kind::table},   {"a.pdf", Kind::pdf},
    };
    for (const auto& [name, kind] : cases) {
        // The content is a lone "x", which is no valid ZIP, workbook or PDF, so the expected kinds
        // can come from the file's name alone.
        KorvaneTests::writeFile(folder.path() / name, "x");
        EXPECT_EQ(Korvane::FilePreviewPane::kindOf((folder.path() / name).string()), kind) << name;
    }
}

TEST_F(OfficePreviewPaneTests, ADeckShowsItsDrawnSlides)
{
    auto deck = ToolsOffice::PptxWriter::init(ToolsOffice::DocumentStyle{}, std::nullopt);
    // This text yields three slides: the cover from the "#" title and one for each of the two "##"
    // headings. The page count checked below rests on that.
    deck.render("# Kwartaalplan\n\n## Doelen\n\n- Omzet verhogen\n- Kosten bewaken\n\n## Slot {statement}\n\nTot ziens.");
    const auto file = KorvaneTests::writeFile(folder.path() / "Plan.pptx", deck.makePackage("Plan").value());
    Korvane::FilePreviewPane pane(file.string(), [] {}, l10n);
    ASSERT_EQ(pane.kind(), Kind::office);
    // Looked up again on every pass of the wait, because the view with its document appears after
    // the pane has been constructed. The ASSERT ends the test on a timeout, so the lines below
    // never use a null view.
    QPdfView* view = nullptr;
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        view = pane.findChild<QPdfView*>();
        return view && view->document() && view->document()->status() == QPdfDocument::Status::Ready;
    }));
    EXPECT_EQ(view->document()->pageCount(), 3);
    // The slides are widescreen: 16 / 9 is about 1.778, and the tolerance of 0.01 leaves room for
    // page sizes rounded to whole points.
    EXPECT_NEAR(view->document()->pagePointSize(0).width() / view->document()->pagePointSize(0).height(), 16.0 / 9.0, 0.01);

    // What the picture must show: the cover drawn inside the first page, not a blank page.
    // The view draws its pages on a worker thread, so the picture is taken until they arrive.
    pane.resize(520, 640);
    pane.show();
    // In the pane's own coordinates: the header above the view holds dark text of its own.
    const QRect firstPage =
        QRect(view->mapTo(&pane, QPoint()), view->size()).adjusted(20, 20, -40, 0).intersected(QRect(0, 0, 520, 330));
    // Counts pixels darker than mid-grey in the area where the first slide lies. A 16:9 slide at
    // most 520 wide is at most 292 high, so limiting the area to the pane's top 330 rows keeps it
    // mostly to that slide. The loops leave out the last row and column.
    auto darkInPage = [&](const QImage& image) {
        int dark = 0;
        for (int y = firstPage.top(); y < firstPage.bottom(); ++y)
            for (int x = firstPage.left(); x < firstPage.right(); ++x)
                if (qGray(image.pixel(x, y)) < 128) ++dark;
        return dark;
    };
    QImage image;
    // Each pass takes a new picture, since an earlier one would never show pages that arrive
    // later. The last picture is kept outside the lambda and saved below, also when the wait runs
    // out, so a failure can be looked at.
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] {
        image = pane.grab().toImage();
        return darkInPage(image) > 150;
    }, std::chrono::seconds(20))) << "the cover, its coloured background and title, is drawn on the first page";
    image.save(QString::fromStdString((std::filesystem::path(::testing::TempDir()) / "office-preview-deck.png").string()));
}

// A PDF file's pages one under another, each as wide as the pane: a page-wide band at the top of the
// first page fills the view's width, and the second page's band at its foot shows once scrolled to the end.
TEST_F(OfficePreviewPaneTests, APDFShowsItsPagesOneUnderAnother)
{
    const auto path = folder.path() / "Verslag.pdf";
    {
        QPdfWriter writer(QString::fromStdString(path.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Without margins the painter's viewport is the whole page, so the bands run from edge to
        // edge. With margins they could not be counted on to cover over nine tenths of the view's
        // width.
        writer.setPageMargins(QMarginsF());
        // Declared after the writer and so destroyed before it at the end of the block. That ends
        // the painting and completes the file before the pane opens it.
        QPainter painter(&writer);
        // Measured once and used for both pages, as the page size does not change between them.
        // The first band is the top fifth of page one, the second the bottom fifth of page two.
        const QRect page = painter.viewport();
        painter.fillRect(QRect(0, 0, page.width(), page.height() / 5), Qt::black);
        writer.newPage();
        painter.fillRect(QRect(0, page.height() * 4 / 5, page.width(), page.height() / 5), Qt::black);
    }
    Korvane::FilePreviewPane pane(path.string(), [] {}, l10n);
    ASSERT_EQ(pane.kind(), Kind::pdf);
    // Unlike the deck, a PDF file needs no wait here: the view and its loaded document are
    // expected as soon as the pane is constructed.
    auto* view = pane.findChild<QPdfView*>();
    ASSERT_TRUE(view && view->document());
    ASSERT_EQ(view->document()->pageCount(), 2);
    pane.resize(520, 640);
    pane.show();
    QApplication::processEvents();
    // The viewport rather than the view, so that a scroll bar or frame does not count towards the
    // width, and in the pane's coordinates because the pane is what gets grabbed.
    const QRect shown(view->viewport()->mapTo(&pane, QPoint(0, 0)), view->viewport()->size());
    // The dark share of one line across the view; the pages are drawn on a worker thread.
    const auto darkAcross = [&](int y) {
        // Grabbed anew for each call, so that a repeated call sees pages drawn since the last one.
        const QImage image = pane.grab().toImage();
        int dark = 0;
        for (int x = shown.left(); x <= shown.right(); ++x)
            if (qGray(image.pixel(x, y)) < 64) ++dark;
        // With a viewport 500 wide, a share above 0.9 means more than 450 dark pixels on the line.
        return double(dark) / shown.width();
    };
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return darkAcross(shown.top() + 40) > 0.9; }))
        << "the first page's band, fitted to the view's width";
    // Checked after the band has been seen, since a page not drawn yet would have no dark line
    // here either. On a page about 707 high this line lies below the band and above the page's
    // end.
    EXPECT_LT(darkAcross(shown.bottom() - 40), 0.1) << "the first page's blank foot below its band";
    grab(pane, "pdf-preview.png");

    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return darkAcross(shown.bottom() - 40) > 0.9; }))
        << "the second page's band at the end of the scroll";
    grab(pane, "pdf-preview-scrolled.png");
}

TEST_F(OfficePreviewPaneTests, AWorkbookShowsItsCellsPerSheet)
{
    using ToolsOffice::CellValue;
    using ToolsOffice::InputCell;
    // Three sheets for three situations: one with text, a number and a formula, one with a single
    // cell, and one without rows. The first row of "Omzet" is an ordinary row to the grid, which
    // is why three rows are expected below.
    const std::vector<ToolsOffice::InputSheet> sheets{
        {"Omzet", {{InputCell::value(CellValue::text("Regio")), InputCell::value(CellValue::text("Omzet"))},
                   {InputCell::value(CellValue::text("Noord")), InputCell::value(CellValue::number(1200))},
                   {InputCell::value(CellValue::text("Totaal")), InputCell::formula("SUM(B2:B2)")}}},
        {"Notities", {{InputCell::value(CellValue::text("Klaar"))}}},
        {"Leeg", {}},
    };
    const auto file = KorvaneTests::writeFile(folder.path() / "Cijfers.xlsx", ToolsOffice::createWorkbook(sheets, "1F4E79").value());
    Korvane::FilePreviewPane pane(file.string(), [] {}, l10n);
    ASSERT_EQ(pane.kind(), Kind::table);
    pane.resize(520, 640);
    pane.show();
    Korvane::SegmentedPicker* picker = nullptr;
    // The workbook is read after the pane has been constructed, so the picker's arrival is the
    // sign that its sheets are there. The predicate stores what it finds, and the ASSERT guards
    // the uses below.
    ASSERT_TRUE(KorvaneTests::processEventsUntil(
        [&] { return (picker = pane.findChild<Korvane::SegmentedPicker*>()) != nullptr; }));
    EXPECT_EQ(pane.findChild<QTabWidget*>(), nullptr) << "the sheets are segments, not tabs";
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->accessibleName().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.SHEETS"));
    EXPECT_EQ(picker->itemText(0), "Omzet");
    EXPECT_EQ(picker->itemText(1), "Notities");
    EXPECT_EQ(picker->itemText(2), "Leeg");
    EXPECT_EQ(picker->currentIndex(), 0);
    // The name is given to assistive technology through accessibleName above; no label in the pane
    // may repeat it as visible text.
    for (const auto* label : pane.findChildren<QLabel*>())
        EXPECT_NE(label->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.SHEETS"))
            << "the picker's own label is hidden";
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("sheetsTruncated")), nullptr) << "no sheet left out";
    // This lookup would also find a QTableWidget, which derives from QTableView; the cast further
    // down rules that out.
    auto* grid = pane.findChild<QTableView*>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->accessibleName(), "Omzet");
    const auto* cells = grid->model();
    ASSERT_EQ(cells->rowCount(), 3);
    ASSERT_EQ(cells->columnCount(), 2);
    EXPECT_EQ(cells->headerData(1, Qt::Horizontal).toString(), "B");
    EXPECT_EQ(cells->headerData(0, Qt::Vertical).toString(), "1") << "rows are counted from 1";
    // Model indexes count from 0, so row 1, column 0 is cell A2.
    EXPECT_EQ(cells->index(1, 0).data().toString(), "Noord");
    // The formula cell B3 shows its result and not its text: the sum over B2:B2 is the 1200
    // entered there.
    EXPECT_EQ(cells->index(2, 1).data().toString(), "1200");
    // Cells are drawn from the sheet's rows as they come into view, not made as one item each up front,
    // and the columns are as wide as the letters say: 2 × 96 plus the row numbers' 40.
    EXPECT_EQ(qobject_cast<QTableWidget*>(grid), nullptr);
    EXPECT_EQ(grid->horizontalHeader()->length() + grid->verticalHeader()->width(), 2 * 96 + 40);
    grab(pane, "office-preview-workbook.png");

    // Choosing a segment brings its sheet in the grid's place, under the picker.
    const auto choose = [&](int index) {
        // A real click on the segment, followed by a round of events, so that the change of sheet
        // goes through the picker's own signal path as it does for a person.
        QTest::mouseClick(picker->segment(index), Qt::LeftButton);
        QApplication::processEvents();
    };
    choose(1);
    EXPECT_EQ(pane.sheet(), 1);
    EXPECT_EQ(picker->currentIndex(), 1);
    // Searched again after the click, because the pointer taken earlier belongs to the first
    // sheet's grid. The count shows that the earlier grid has left the pane rather than lying
    // hidden in it.
    auto grids = pane.findChildren<QTableView*>();
    ASSERT_EQ(grids.size(), 1) << "only the chosen sheet's grid";
    EXPECT_EQ(grids.front()->accessibleName(), "Notities");
    EXPECT_EQ(grids.front()->model()->rowCount(), 1);
    EXPECT_EQ(grids.front()->model()->index(0, 0).data().toString(), "Klaar");
    // Both positions are taken in the pane's coordinates: the grid's top must lie below the
    // picker's bottom edge.
    EXPECT_GT(grids.front()->mapTo(&pane, QPoint()).y(), picker->mapTo(&pane, QPoint(0, picker->height())).y());
    grab(pane, "office-preview-workbook-second-sheet.png");

    choose(2);
    EXPECT_EQ(pane.sheet(), 2);
    auto* empty = pane.findChild<QLabel*>(QStringLiteral("emptySheet"));
    ASSERT_NE(empty, nullptr) << "a sheet without rows says so instead of an empty grid";
    EXPECT_EQ(empty->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.EMPTY_SHEET"));
    EXPECT_EQ(pane.findChild<QTableView*>(), nullptr);

    // Going back from the empty sheet checks the other direction: the grid returns and the empty
    // sheet's label goes.
    choose(0);
    ASSERT_NE(pane.findChild<QTableView*>(), nullptr);
    EXPECT_EQ(pane.findChild<QTableView*>()->accessibleName(), "Omzet");
    EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("emptySheet")), nullptr);
}

// Where the reader left sheets, rows or columns out, the view says so: the sheets' note under the
// picker, the table's note under the grid of a sheet that was cut, and only while that sheet is shown.
TEST_F(OfficePreviewPaneTests, WhatTheReaderLeftOutIsNoted)
{
    // More sheets than the program writes itself: the package is put together by hand.
    {
        // Starts with a space so that it can be joined straight onto an element's name, as in
        // "<worksheet" and "<workbook" below.
        const std::string ns =
            R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
        ToolsOffice::ZipPackage package;
        std::string list,
            rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        // The number ties three places together: sheet n in the list refers to relationship rIdn,
        // which points to worksheets/sheetn.xml. If they differed, the reader could not find the
        // sheet's part. 53 is three more than the 50 segments expected below.
        for (int i = 1; i <= 53; ++i) {
            const std::string n = std::to_string(i);
            list += "<sheet name=\"Blad" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                    "Target=\"worksheets/sheet" +
                    n + ".xml\"/>";
            package.setEntry("xl/worksheets/sheet" + n + ".xml",
                             "<worksheet" + ns +
                                 "><sheetData><row r=\"1\"><c r=\"A1\" "
                                 "t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>");
        }
        package.setEntry("xl/workbook.xml", "<workbook" + ns + "><sheets>" + list + "</sheets></workbook>");
        package.setEntry("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
        KorvaneTests::writeFile(folder.path() / "Maanden.xlsx", package.archive().value());
    }
    // 1200 lines of two columns, of which the grid is expected to show the first 1000.
    std::string longRows;
    for (int i = 1; i <= 1200; ++i)
        longRows += std::to_string(i) + ",x\n";
    KorvaneTests::writeFile(folder.path() / "lang.csv", longRows);
    // One line of 150 values, where the comma is put before every value but the first. The grid is
    // expected to show 100 columns.
    std::string wide;
    for (int i = 1; i <= 150; ++i)
        wide += (i > 1 ? "," : "") + std::to_string(i);
    KorvaneTests::writeFile(folder.path() / "breed.csv", wide + "\n");
    // Stays within the limits in both directions, so neither note may appear.
    KorvaneTests::writeFile(folder.path() / "kort.csv", "a,b\n1,2\n");

    const struct {
        const char* name;
        // Zero segments means that no picker is expected at all, as for the CSV files with their
        // single sheet. Rows and columns are those shown in the grid, not those in the file.
        int segments, rows, columns;
        const char* sheetsTotal; // nullptr: no sheets' note
        bool tableNote;
    } cases[] = {
        {"Maanden.xlsx", 50, 1, 1, "53", false},
        {"lang.csv", 0, 1000, 2, nullptr, true},
        {"breed.csv", 0, 1, 100, nullptr, true},
        {"kort.csv", 0, 2, 2, nullptr, false},
    };
    for (const auto& c : cases) {
        Korvane::FilePreviewPane pane((folder.path() / c.name).string(), [] {}, l10n);
        pane.resize(520, 640);
        pane.show();
        // Waits for the pane's own ready state rather than for a particular widget, because the
        // picker and both notes are rightly absent in some of these cases.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return pane.isReady(); })) << c.name;
        QApplication::processEvents();
        auto* picker = pane.findChild<Korvane::SegmentedPicker*>();
        EXPECT_EQ(picker ? picker->count() : 0, c.segments) << c.name;
        auto* grid = pane.findChild<QTableView*>();
        ASSERT_NE(grid, nullptr) << c.name;
        EXPECT_EQ(grid->model()->rowCount(), c.rows) << c.name;
        EXPECT_EQ(grid->model()->columnCount(), c.columns) << c.name;
        auto* sheetsNote = pane.findChild<QLabel*>(QStringLiteral("sheetsTruncated"));
        // Presence must agree in both directions. The condition after it then needs both, so a
        // mismatch is reported here without touching a null pointer.
        EXPECT_EQ(sheetsNote != nullptr, c.sheetsTotal != nullptr) << c.name;
        if (sheetsNote && c.sheetsTotal) {
            EXPECT_EQ(sheetsNote->text().toStdString(),
                      l10n.text("DESKTOP_FILE_VIEWER.SHEETS_TRUNCATED", {{"count", "50"}, {"total", c.sheetsTotal}}))
                << c.name;
            // The comparison above would also pass if the translated text had no places for the
            // numbers, since both sides come from the same catalogue. This checks that 50 and 53
            // really stand in it.
            EXPECT_TRUE(sheetsNote->text().contains(QStringLiteral("50")) &&
                        sheetsNote->text().contains(QString::fromLatin1(c.sheetsTotal)))
                << c.name << ": " << sheetsNote->text().toStdString();
            EXPECT_TRUE(sheetsNote->isVisibleTo(&pane)) << c.name;
            // Between the picker and the grid.
            EXPECT_GT(sheetsNote->mapTo(&pane, QPoint()).y(), picker->mapTo(&pane, QPoint(0, picker->height() - 1)).y())
                << c.name;
            // The note's last row of pixels must lie above the grid's first, so the two may not
            // overlap.
            EXPECT_LT(sheetsNote->mapTo(&pane, QPoint(0, sheetsNote->height() - 1)).y(),
                      grid->mapTo(&pane, QPoint()).y())
                << c.name;
        }
        auto* tableNote = pane.findChild<QLabel*>(QStringLiteral("tableTruncated"));
        EXPECT_EQ(tableNote != nullptr, c.tableNote) << c.name;
        if (tableNote) {
            EXPECT_EQ(tableNote->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.TABLE_TRUNCATED")) << c.name;
            EXPECT_TRUE(tableNote->isVisibleTo(&pane)) << c.name;
            // Measured from the grid's last row of pixels, so the note stands wholly under the
            // grid and not over its foot.
            EXPECT_GT(tableNote->mapTo(&pane, QPoint()).y(), grid->mapTo(&pane, QPoint(0, grid->height() - 1)).y())
                << c.name;
        }
        if (std::string_view(c.name) == "Maanden.xlsx") grab(pane, "office-preview-workbook-many-sheets.png");
        if (std::string_view(c.name) == "lang.csv") grab(pane, "office-preview-long-sheet.png");
    }

    // The table's note belongs to the sheet that was cut: choosing another sheet takes it away.
    Korvane::SpreadsheetPreview sheets((folder.path() / "a.xlsx").string(), 96, 40, l10n);
    ToolsOffice::PreviewWorkbook workbook;
    // The last value marks a sheet whose rows or columns were cut. "Groot" has it set and "Klein"
    // does not, though both hold a single cell, so the note must follow the mark and not the size.
    workbook.sheets.push_back({"Groot", {{"1"}}, true});
    workbook.sheets.push_back({"Klein", {{"2"}}, false});
    sheets.apply(std::optional<ToolsOffice::PreviewWorkbook>(workbook));
    sheets.resize(400, 300);
    sheets.show();
    QApplication::processEvents();
    ASSERT_NE(sheets.findChild<QLabel*>(QStringLiteral("tableTruncated")), nullptr);
    auto* picker = sheets.findChild<Korvane::SegmentedPicker*>();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->segment(1), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(sheets.findChild<QLabel*>(QStringLiteral("tableTruncated")), nullptr);
    // Going back must bring the note again: it follows the sheet that is shown and is not dropped
    // for good after the first change.
    QTest::mouseClick(picker->segment(0), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_NE(sheets.findChild<QLabel*>(QStringLiteral("tableTruncated")), nullptr);
}

TEST_F(OfficePreviewPaneTests, ASingleSheetStandsWithoutAPicker)
{
    const auto file = KorvaneTests::writeFile(folder.path() / "lijst.csv", "naam,aantal\nNoord,3\n");
    Korvane::FilePreviewPane pane(file.string(), [] {}, l10n);
    QTableView* grid = nullptr;
    // The grid is what is waited for, as a lone sheet never brings a picker.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (grid = pane.findChild<QTableView*>()) != nullptr; }));
    // The line with the names counts as a row like any other, so two lines give two rows.
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->accessibleName(), "lijst.csv") << "a sheet without a name is named after its file";
    EXPECT_EQ(pane.findChild<QTabWidget*>(), nullptr);
    EXPECT_EQ(pane.findChild<Korvane::SegmentedPicker*>(), nullptr);
    auto* back = pane.findChild<QToolButton*>(QStringLiteral("backToFiles"));
    EXPECT_EQ(back->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.BACK_TO_FILES"));
    // An icon made from a theme carries its theme name, so comparing names checks which symbol is
    // used without comparing pixels.
    EXPECT_EQ(back->icon().name().toStdString(), Korvane::symbolThemeName("chevron.left")) << "the back symbol, not a glyph";
}

// Around drawn pages lies the window's colour, not the darker band of the page view, also once the
// palette changes; the page is short and wide, so the band shows beside it and below it.
TEST_F(OfficePreviewPaneTests, DrawnPagesLieOnTheWindowColour)
{
    // Lives outside the block below, so the finished data remains after the painter and then the
    // writer are destroyed, which completes the PDF.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        // Four times as wide as high: fitted to a view about 400 wide, the page is about 100 high
        // and leaves some 300 of the view's height to the surroundings.
        writer.setPageSize(QPageSize(QSizeF(200, 50), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.fillRect(painter.viewport(), Qt::black);
    }
    Korvane::OfficePDFPreview pages((folder.path() / "a.docx").string(), l10n);
    QPalette palette = pages.palette();
    // Window, Dark and the page's black are three clearly different colours, so a sampled point
    // tells which of them was drawn there.
    palette.setColor(QPalette::Window, QColor(0x40, 0x90, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x90, 0x30, 0x40));
    pages.setPalette(palette);
    // Hands the PDF over directly, without a document file on disk; the view is then looked up
    // with no wait in between.
    pages.apply(std::optional<std::string>(pdf.data().toStdString()));
    auto* view = pages.findChild<QPdfView*>();
    ASSERT_NE(view, nullptr);
    pages.resize(400, 400);
    pages.show();
    QApplication::processEvents();
    // Takes one point 2 in from the left edge and 30 down, in the margin next to a page about 100
    // high, and one in the middle 20 above the bottom, well below that page. A point that hit the
    // page itself would be black and fail. Each call grabs a new picture, so the second one sees
    // the later palette.
    const auto bandColours = [&] {
        const QImage image = pages.grab().toImage();
        const QRect shown(view->viewport()->mapTo(&pages, QPoint()), view->viewport()->size());
        return std::pair{QColor(image.pixel(shown.left() + 2, shown.top() + 30)).name().toStdString(),
                         QColor(image.pixel(shown.center().x(), shown.bottom() - 20)).name().toStdString()};
    };
    const auto [beside, below] = bandColours();
    EXPECT_EQ(beside, palette.color(QPalette::Window).name().toStdString()) << "beside the page";
    EXPECT_EQ(below, palette.color(QPalette::Window).name().toStdString()) << "below the page";

    // The view already exists at this point, so this checks that it follows a change of palette
    // and not merely the colours it was made with.
    palette.setColor(QPalette::Window, QColor(0x30, 0x40, 0x90));
    pages.setPalette(palette);
    QApplication::processEvents();
    const auto [besideLater, belowLater] = bandColours();
    EXPECT_EQ(besideLater, palette.color(QPalette::Window).name().toStdString())
        << "beside the page, in the new appearance";
    EXPECT_EQ(belowLater, palette.color(QPalette::Window).name().toStdString())
        << "below the page, in the new appearance";
}

// The column letters and row numbers are drawn in the palette's secondary colour, the values in its
// primary one. Pure red and blue inks tell them apart whatever the font.
TEST_F(OfficePreviewPaneTests, GridHeadersAreInTheSecondaryColour)
{
    const QColor primary(0, 0, 255);
    const QColor secondary(255, 0, 0);
    QPalette palette = QApplication::palette();
    // The roles that ordinary text may be drawn with all become blue, so red ink can come only
    // from the placeholder role set next.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, primary);
    palette.setColor(QPalette::PlaceholderText, secondary);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, QColor(0xF0, 0xF0, 0xF0));
    // Selection colours are neutral too, so a current or selected cell adds neither red nor blue
    // to the counts.
    palette.setColor(QPalette::Highlight, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::HighlightedText, Qt::white);

    Korvane::SpreadsheetPreview sheets((folder.path() / "a.csv").string(), 96, 40, l10n);
    // Set before the workbook is applied, so the grid is made under this palette.
    sheets.setPalette(palette);
    ToolsOffice::PreviewWorkbook workbook;
    workbook.sheets.push_back({"", {{"Noord", "1200"}, {"Zuid", "800"}}, false});
    sheets.apply(std::optional<ToolsOffice::PreviewWorkbook>(workbook));
    auto* grid = sheets.findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    sheets.resize(400, 300);
    sheets.show();
    QApplication::processEvents();
    const QImage image = sheets.grab().toImage();
    struct Inks {
        int primary = 0, secondary = 0;
    };
    // Counts a pixel as an ink when its channel exceeds both others by more than 60. The grey
    // background and white have equal channels and count for neither. Softened edges still count:
    // red mixed half and half with the background is about (247, 120, 120), which is 127 above the
    // others.
    const auto inksIn = [&](const QWidget* part) {
        Inks inks;
        const QRect area(part->mapTo(&sheets, QPoint()), part->size());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel(image.pixel(x, y));
                if (pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60) ++inks.secondary;
                if (pixel.blue() > pixel.red() + 60 && pixel.blue() > pixel.green() + 60) ++inks.primary;
            }
        return inks;
    };
    // Each part must hold one ink and none at all of the other: true expects the secondary colour,
    // false the primary.
    const struct {
        const char* name;
        const QWidget* part;
        bool secondary;
    } parts[] = {
        {"column letters", grid->horizontalHeader(), true},
        {"row numbers", grid->verticalHeader(), true},
        {"values", grid->viewport(), false},
    };
    for (const auto& c : parts) {
        const auto inks = inksIn(c.part);
        EXPECT_EQ(inks.secondary > 0, c.secondary) << c.name;
        EXPECT_EQ(inks.primary > 0, !c.secondary) << c.name;
    }
}

// A cell's text keeps 6 points from the line it is aligned to: a text from the cell's leading edge, a
// number and a row number from its trailing edge. Where the ink starts depends on the font's own
// bearings, so each is measured against the same text drawn in the same font at a known place.
TEST_F(OfficePreviewPaneTests, CellTextsKeepSixPointsFromTheirLines)
{
    // Plain black on white, with the placeholder role included, so that the headers' ink passes
    // the same darkness test as the values'.
    QPalette palette = QApplication::palette();
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText})
        palette.setColor(role, Qt::black);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button})
        palette.setColor(role, Qt::white);
    Korvane::SpreadsheetPreview sheets((folder.path() / "a.csv").string(), 96, 40, l10n);
    sheets.setPalette(palette);
    ToolsOffice::PreviewWorkbook workbook;
    workbook.sheets.push_back({"", {{"Regio", "Omzet"}, {"Noord", "1200"}}, false});
    sheets.apply(std::optional<ToolsOffice::PreviewWorkbook>(workbook));
    auto* grid = sheets.findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    sheets.resize(400, 300);
    sheets.show();
    QApplication::processEvents();
    const QImage image = sheets.grab().toImage();
    // Shared by the grab of the preview and the reference drawing, so both are measured with the
    // same threshold.
    const auto dark = [](const QImage& picture, int x, int y) { return qGray(picture.pixel(x, y)) < 128; };
    // The first and last columns with ink inside `area` of `picture`; {-1, -1} when there is none.
    const auto inkColumns = [&](const QImage& picture, const QRect& area) {
        std::pair<int, int> ink{-1, -1};
        // Goes through the columns from left to right, so the first hit sets the start and each
        // later one moves the end along.
        for (int x = area.left(); x <= area.right(); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (dark(picture, x, y)) {
                    if (ink.first < 0) ink.first = x;
                    ink.second = x;
                }
        return ink;
    };
    // How far the ink of `text` lies inside the edge it is aligned to, when drawn flush to that edge.
    const auto bearing = [&](const QString& text, const QFont& font, Qt::Alignment alignment) {
        QImage drawn(200, 40, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        const QRect box(40, 0, 100, 40);
        {
            QPainter painter(&drawn);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(box, static_cast<int>(alignment | Qt::AlignVCenter), text);
        }
        const auto ink = inkColumns(drawn, drawn.rect());
        return alignment & Qt::AlignRight ? box.right() - ink.second : ink.first - box.left();
    };
    auto* numbers = grid->verticalHeader();
    // Both rectangles are in the coordinates of the grid's viewport, and so the cases below name
    // the viewport as their surface.
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    const QRect secondValue = grid->visualRect(grid->model()->index(1, 1));
    // The header has no cell index to ask, so the rectangle is put together from the second
    // section's position and height and the full width of the header.
    const QRect secondNumber(0, numbers->sectionViewportPosition(1), numbers->width(), numbers->sectionSize(1));
    const struct {
        // Every case takes the second row, index 1, whose row number is drawn as "2". The text and
        // font must be those the preview draws, or the reference measure would not apply.
        const char* name;
        const QWidget* surface;
        QRect cell; // in `surface`'s coordinates
        QString text;
        QFont font;
        Qt::Alignment alignment;
    } cases[] = {
        {"a text from its leading line", grid->viewport(), second, "Noord", grid->font(), Qt::AlignLeft},
        {"a number to its trailing line", grid->viewport(), secondValue, "1200", grid->font(), Qt::AlignRight},
        {"a row number to its trailing line", numbers->viewport(), secondNumber, "2", numbers->font(), Qt::AlignRight},
    };
    for (const auto& c : cases) {
        // Moves the cell from its surface's coordinates to those of the grabbed picture.
        const QRect cell(c.surface->mapTo(&sheets, c.cell.topLeft()), c.cell.size());
        // Inside the cell's lines.
        const auto ink = inkColumns(image, cell.adjusted(1, 1, -1, -1));
        // Without ink the columns are -1, and the padding worked out from them would mean nothing.
        ASSERT_GE(ink.first, 0) << c.name;
        // Measured from the same edge and in the same way as the reference, so that subtracting
        // leaves the padding alone. With a cell starting at 40, ink starting at 47 and a bearing
        // of 1, that is 7 - 1 = 6.
        const int padding = c.alignment & Qt::AlignRight ? cell.right() - ink.second : ink.first - cell.left();
        EXPECT_NEAR(padding - bearing(c.text, c.font, c.alignment), 6, 1) << c.name;
    }
    image.save(QString::fromStdString(
        (std::filesystem::path(::testing::TempDir()) / "office-preview-cell-padding.png").string()));
}

// A rendered preview keeps its last good result on screen over a later failure, and a reading picks
// up the sheet chosen before, pulled back when the workbook has fewer sheets.
TEST_F(OfficePreviewPaneTests, ARenderedPreviewKeepsItsLastGoodResultOverALaterFailure)
{
    using ToolsOffice::ToolsOfficeError;
    // Makes sheets named "Blad1" and up, each with one cell and none marked as cut; workbookOf(3)
    // ends with "Blad3".
    const auto workbookOf = [](int sheets) {
        ToolsOffice::PreviewWorkbook workbook;
        for (int i = 1; i <= sheets; ++i) workbook.sheets.push_back({"Blad" + std::to_string(i), {{"1"}}, false});
        return workbook;
    };
    // Tells three states apart: "-" when no placeholder is shown, its description when it has one,
    // and an empty text for a placeholder that gives no reason.
    const auto shownTitle = [](QWidget& preview) {
        auto* title = preview.findChild<QLabel*>(QStringLiteral("placeholderTitle"));
        auto* description = preview.findChild<QLabel*>(QStringLiteral("placeholderDescription"));
        return !title ? std::string("-") : description ? description->text().toStdString() : std::string();
    };
    const auto tabCount = [](QWidget& preview) {
        auto* picker = preview.findChild<Korvane::SegmentedPicker*>(QStringLiteral("sheets"));
        return picker ? picker->count() : 0;
    };
    // The last argument is the sheet chosen before, counted from 0, so 2 is the third. It must
    // survive the first failure, when there are no sheets yet to check it against.
    Korvane::SpreadsheetPreview sheets((folder.path() / "a.xlsx").string(), 96, 40, l10n, nullptr, 2);
    // The readings go one after another into the same preview, so their order is part of the test:
    // the later failure has a workbook to keep only because three sheets came before it. With two
    // sheets the choice 2 is out of range and becomes 1, the last.
    const struct {
        const char* name;
        Korvane::SpreadsheetPreview::Reading reading;
        int tabs, active;
        const char* placeholder; // "-" for none
        bool threw;
    } readings[] = {
        {"a failure before any workbook", std::unexpected(ToolsOfficeError{"Kapot."}), 0, 2, "Kapot.", true},
        {"three sheets: the chosen third", workbookOf(3), 3, 2, "-", false},
        {"a later failure: the workbook stays", std::unexpected(ToolsOfficeError{"Weer kapot."}), 3, 2, "-", true},
        {"two sheets: pulled back to the last", workbookOf(2), 2, 1, "-", false},
    };
    for (const auto& c : readings) {
        sheets.apply(c.reading);
        EXPECT_EQ(tabCount(sheets), c.tabs) << c.name;
        EXPECT_EQ(sheets.active(), c.active) << c.name;
        EXPECT_EQ(shownTitle(sheets), c.placeholder) << c.name;
        // A failure is still reported here while the earlier workbook stays on screen, so a caller
        // can tell a kept result from a new one.
        EXPECT_EQ(sheets.readingThrew(), c.threw) << c.name;
    }

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Brief"));
    }
    Korvane::OfficePDFPreview pages((folder.path() / "a.docx").string(), l10n);
    // These too are applied in turn to one preview. An error after good pages leaves them in
    // place, while the two results after it, unreadable data and no data, take the pages away.
    const struct {
        const char* name;
        Korvane::OfficePDFPreview::Drawing drawing;
        bool pages;
        const char* placeholder;
        // Only an error keeps a file's earlier pages when it is saved anew; data that is no readable PDF
        // is a result, shown as the failure with nothing to say why.
        bool threw;
    } drawings[] = {
        {"a failure before any pages", std::unexpected(ToolsOfficeError{"Kapot."}), false, "Kapot.", true},
        {"pages", std::optional<std::string>(pdf.data().toStdString()), true, "-", false},
        {"a later failure: the pages stay", std::unexpected(ToolsOfficeError{"Weer kapot."}), true, "-", true},
        {"no readable PDF came back", std::optional<std::string>("geen pdf"), false, "", false},
        {"no pages came back", std::optional<std::string>(), false, "", false},
    };
    for (const auto& c : drawings) {
        pages.apply(c.drawing);
        // The document and its view must come and go together, so neither may be left behind
        // without the other.
        EXPECT_EQ(pages.document() != nullptr, c.pages) << c.name;
        EXPECT_EQ(pages.findChild<QPdfView*>() != nullptr, c.pages) << c.name;
        EXPECT_EQ(shownTitle(pages), c.placeholder) << c.name;
        EXPECT_EQ(pages.drawingThrew(), c.threw) << c.name;
    }
}

// Files that are no workbook and no Office document go to the quick preview, which adds nothing of its own.
TEST_F(OfficePreviewPaneTests, EveryOtherFileGoesToTheQuickPreviewWithNothingAdded)
{
    using namespace std::string_view_literals;
    const struct {
        const char* name;
        // A string_view made with the sv suffix keeps the zero bytes inside the content; a plain C
        // string would end at the first. One literal is written in two pieces because a
        // hexadecimal escape takes in every hex digit that follows, and the "f" of "ftypheic" is
        // one.
        std::string_view content;
        bool text;
    } cases[] = {
        {"notities.numbers", "PK\x03\x04\0\0"sv, false},
        {"oud.xls", "\xD0\xCF\x11\xE0\0\0"sv, false},
        {"foto.heic", "\0\0\0\x18" "ftypheic"sv, false},
        {"pagina.html", "<p>Hallo</p>"sv, true},
    };
    for (const auto& c : cases) {
        const auto path = KorvaneTests::writeFile(folder.path() / c.name, c.content);
        Korvane::FilePreviewPane pane(path.string(), [] {}, l10n);
        // Looked up without running any events: the quick preview must be there, and ready, as
        // soon as the pane is constructed.
        EXPECT_NE(pane.findChild<Korvane::QuickLookPreview*>(), nullptr) << c.name;
        EXPECT_EQ(pane.findChild<Korvane::SpreadsheetPreview*>(), nullptr) << c.name;
        EXPECT_EQ(pane.findChild<Korvane::OfficePDFPreview*>(), nullptr) << c.name;
        // One of two things is shown: text in a plain text box, or otherwise a symbol for the
        // file's type. The next check expects exactly the opposite of this one.
        EXPECT_EQ(pane.findChild<QPlainTextEdit*>() != nullptr, c.text) << c.name;
        EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("fileTypeSymbol")) != nullptr, !c.text) << c.name;
        EXPECT_TRUE(pane.findChildren<QPushButton*>().isEmpty()) << c.name << ": the header holds the only open action";
        for (const auto* label : pane.findChildren<QLabel*>())
            EXPECT_NE(label->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.NO_PREVIEW")) << c.name;
        EXPECT_TRUE(pane.isReady()) << c.name;
        if (std::string_view(c.name) == "oud.xls") grab(pane, "quick-preview-other-file.png");
    }
}

// A file that cannot be shown says why: gone, or the reader's own message under the failure's title.
TEST_F(OfficePreviewPaneTests, AMissingOrBrokenFileShowsWhy)
{
    // A null content means the file is never written, which gives the missing files. A null
    // description means that no reason may be shown, and is compared as an empty text.
    const struct {
        const char* name;
        const char* content;
        const char* title;
        const char* description;
    } cases[] = {
        {"Kapot.pptx", "geen zip", "DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED", "Geen geldig ZIP-bestand."},
        {"Kapot.xlsx", "geen zip", "DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED", "Geen geldig ZIP-bestand."},
        {"Weg.docx", nullptr, "DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND", nullptr},
        {"Weg.txt", nullptr, "DESKTOP_FILE_VIEWER.ERRORS.NOT_FOUND", nullptr},
    };
    for (const auto& c : cases) {
        const auto path = folder.path() / c.name;
        if (c.content) KorvaneTests::writeFile(path, c.content);
        Korvane::FilePreviewPane pane(path.string(), [] {}, l10n);
        QLabel* title = nullptr;
        // For the broken files the message arrives after reading has failed, so the title is
        // waited for in all cases; the ASSERT also keeps it from being used while null.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return (title = pane.findChild<QLabel*>(QStringLiteral("placeholderTitle"))) != nullptr; }))
            << c.name;
        EXPECT_EQ(title->text().toStdString(), l10n.text(c.title)) << c.name;
        auto* description = pane.findChild<QLabel*>(QStringLiteral("placeholderDescription"));
        // A description that is absent and one that is empty count as the same: no reason given.
        EXPECT_EQ(description ? description->text().toStdString() : std::string(), c.description ? c.description : "") << c.name;
        // A failure must not leave an empty page view or grid next to its message.
        EXPECT_TRUE(pane.findChildren<QPdfView*>().isEmpty()) << c.name;
        EXPECT_TRUE(pane.findChildren<QTableView*>().isEmpty()) << c.name;
        if (c.content && std::string_view(c.name).ends_with("pptx")) grab(pane, "office-preview-failed.png");
    }

    // Drawn pages that are no readable PDF: the failure's title, with nothing to say why.
    const auto letter = folder.path() / "Brief.docx";
    // The file is no ZIP either, so its real reading is bound to fail as well. That later failure
    // is what the end of this test needs.
    KorvaneTests::writeFile(letter, "geen zip");
    Korvane::FilePreviewPane pane(letter.string(), [] {}, l10n);
    // No events are run between constructing the pane and the call to apply, so a result of the
    // real reading that is delivered through the event loop cannot come first.
    auto* drawn = pane.findChild<Korvane::OfficePDFPreview*>();
    ASSERT_NE(drawn, nullptr);
    // Begins as a PDF does but holds no pages or structure, so it has to be loaded before it can
    // be refused.
    drawn->apply(std::optional<std::string>("%PDF-1.7 kapot"));
    auto* title = pane.findChild<QLabel*>(QStringLiteral("placeholderTitle"));
    ASSERT_NE(title, nullptr) << "no empty page view";
    EXPECT_EQ(title->text().toStdString(), l10n.text("DESKTOP_FILE_VIEWER.ERRORS.PREVIEW_FAILED"));
    auto* description = pane.findChild<QLabel*>(QStringLiteral("placeholderDescription"));
    EXPECT_EQ(description ? description->text().toStdString() : std::string(), "");
    EXPECT_TRUE(pane.findChildren<QPdfView*>().isEmpty());
    EXPECT_TRUE(pane.hasFailed());
    grab(pane, "office-preview-unreadable-pages.png");
    // The reader's own failure, coming in later, adds nothing.
    QThreadPool::globalInstance()->waitForDone();
    QApplication::processEvents();
    EXPECT_EQ(pane.findChildren<QLabel*>(QStringLiteral("placeholderTitle")).size(), 1);
}

} // namespace

// The program has its own main because widgets need a running application object before the first
// test constructs one.
int main(int argc, char** argv)
{
    // Has to come before the application is created, as Qt picks its platform plugin at that
    // moment. The offscreen plugin draws without a display, and the grabbed pictures work all the
    // same.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestSupport::application();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
