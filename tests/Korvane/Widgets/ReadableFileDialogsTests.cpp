// Qt's own file dialog in Dutch, its columns as wide as their texts, and where a folder dialog opens;
// the monospaced face on screen.

#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/ReadableFileDialogs.h"

#include "support/Eventually.h"
#include "support/TemporaryFolder.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Korvane {
namespace {

using TestSupport::application;

// The interface language for one test, and back to English after it.
struct DutchInterface {
    DutchInterface() { CoreLanguagePlatform().apply("nl_NL", false); }
    // Runs also when a failed ASSERT leaves the test early, so the tests after it do not start in
    // Dutch.
    ~DutchInterface() { CoreLanguagePlatform().apply("en_US", false); }
};

// The shown text of `row`, `column` under the view's root.
QString cell(const QTreeView& view, int row, int column)
{
    // Rows count from the view's root index, the listed folder, and not from the top of the file
    // system model.
    return view.model()->index(row, column, view.rootIndex()).data().toString();
}

// Fills a folder with one subfolder and one file, opens Qt's dialog on it and compares the cells
// with what a Dutch QLocale writes itself.
TEST(ReadableFileDialogs, TheFileDialogShowsTypesDatesAndSizesInTheInterfaceLanguageAndWholeColumns)
{
    application();
    // Declared before the dialog, so it is in place when the dialog is built and outlives it.
    const ReadableFileDialogs adapted(*qApp);
    const DutchInterface dutch;
    TestSupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "onbekend");
    const auto file = folder.path() / "Microsoft-rapport-document.txt";
    std::ofstream(file) << "tekst";
    // Sets the length without writing 28 MiB of text. The size is a whole number of MiB, so the
    // cell shows a decimal mark, which is where Dutch and English differ.
    std::filesystem::resize_file(file, 28 * 1024 * 1024);

    QFileDialog dialog(nullptr, QStringLiteral("Kies"), QString::fromStdString(folder.path().string()));
    // A native dialog would have no "treeView" child to find, and its columns could not be
    // measured.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    // The file system model lists a folder in the background, so the rows arrive some time after
    // show(). Two rows mean that both the subfolder and the file are in.
    ASSERT_TRUE(TestSupport::eventually([&] {
        QApplication::processEvents();
        return view->model()->rowCount(view->rootIndex()) == 2;
    }, "the folder listed"));
    // Gives work that was queued when the rows came in a turn before cells and widths are read.
    QApplication::processEvents();

    const QLocale nl(QStringLiteral("nl_NL"));
    // The sort order is not assumed. Whichever row holds "onbekend" is the folder's, and the file
    // has the other: folder 1 gives file 0.
    const int folderRow = cell(*view, 0, 0) == QStringLiteral("onbekend") ? 0 : 1;
    const int fileRow = 1 - folderRow;
    // The model's columns are name 0, size 1, type 2 and date 3.
    EXPECT_EQ(cell(*view, folderRow, 2), QStringLiteral("Map"));
    EXPECT_EQ(cell(*view, fileRow, 1), nl.formattedDataSize(28 * 1024 * 1024)) << "28,0 MiB, not 28.0 MiB";
    const auto modified = QFileInfo(QString::fromStdString(file.string())).lastModified();
    EXPECT_EQ(cell(*view, fileRow, 3), nl.toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), QStringLiteral("Zoeken in:"));
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Grootte"));

    // Every column as wide as its widest text and its heading: nothing is cut with an ellipsis.
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        for (int row = 0; row < 2; ++row)
            EXPECT_GE(view->columnWidth(column), view->sizeHintForIndex(view->model()->index(row, column, view->rootIndex())).width())
                << cell(*view, row, column).toStdString();
        // The heading can be wider than every cell below it, so it is measured separately.
        EXPECT_GE(view->columnWidth(column), view->header()->sectionSizeHint(column));
    }
    EXPECT_GE(dialog.width(), 880);
}

TEST(ReadableFileDialogs, AFolderDialogOpensAtHomeAndThenInTheLastFolderChosen)
{
    application();
    const ReadableFileDialogs adapted(*qApp);
    TestSupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "werk");
    std::filesystem::create_directories(folder.path() / "gekozen");
    const QString before = QDir::currentPath();
    // A plain QFileDialog starts in the working folder. Moving that to "werk", which is neither
    // home nor the chosen folder, makes the three possible answers distinct.
    QDir::setCurrent(QString::fromStdString((folder.path() / "werk").string()));

    // Opens a fresh dialog and reads its folder after show(). The dialog is destroyed without
    // being accepted, so looking does not count as choosing.
    const auto opened = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.show();
        return QDir(dialog.directory()).absolutePath();
    };
    EXPECT_EQ(opened(), QDir(QDir::homePath()).absolutePath()) << "not the working folder";
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.show();
        // The person goes into the folder and chooses it.
        dialog.setDirectory(QString::fromStdString((folder.path() / "gekozen").string()));
        // QFileDialog declares accept() protected. It is public in QDialog, and being virtual it
        // still runs the file dialog's own version through the cast.
        static_cast<QDialog&>(dialog).accept();
    }
    EXPECT_EQ(opened(), QString::fromStdString((folder.path() / "gekozen").string()));
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    QDir::setCurrent(before);
}

// Monospaced text on screen: a line of narrow letters is as long as a line of wide ones.
TEST(MonospacedFont, DrawsNarrowAndWideLettersOneWidth)
{
    application();
    const QFont font = monospacedFont();
    // QFontInfo describes the face that was really matched, whereas QFont would only repeat what
    // was asked for.
    EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
    // Draws the text in a label and measures from the leftmost to the rightmost pixel that differs
    // from the corner pixel, taken as background. A picture without ink gives -1 minus its width,
    // a negative number that the check for more than 0 catches.
    const auto inkWidth = [&](const char* text) {
        QLabel label(QString::fromLatin1(text));
        label.setFont(font);
        label.adjustSize();
        const QImage image = label.grab().toImage();
        int right = -1, left = image.width();
        const QRgb background = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != background) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    // "l" and "m" stand apart in every proportional face.
    const int narrow = inkWidth("|llllllllllllllll|");
    // Both texts begin and end with the same bar, so the measured edges are alike and a difference
    // can come only from the letters between them. Two pixels are allowed for it.
    const int wide = inkWidth("|mmmmmmmmmmmmmmmm|");
    EXPECT_GT(narrow, 0);
    EXPECT_NEAR(narrow, wide, 2);
}

} // namespace
} // namespace Korvane
