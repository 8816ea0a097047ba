// The cloud audio picker as a person sees it, offscreen: names as uploaded, dates in the locale's
// order, the name filter, a choice the filter hides, and what loading hands on.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Transcription/CloudAudioFiles.h"
#include "Korvane/Transcription/TranscriptSheets.h"
#include "Korvane/Transcription/TranscriptionModel.h"

#include "support/SignedInWindow.h"
#include "support/WidgetApplication.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using TestSupport::application;

// Noon in Greenwich: the same day in every time zone the machine may be in.
DesktopCore::Timestamp noonOn(std::chrono::year_month_day day)
{
    // sys_days is midnight UTC of the day, so the twelve hours land on noon UTC whatever zone the
    // machine is set to.
    return DesktopCore::Timestamp::fromTimePoint(std::chrono::sys_days{day} + std::chrono::hours{12});
}

// Left out, the date stays empty, which is how a test makes a file with no date to show.
TranscriptionModel::CloudAudioFile file(std::string id, std::string name, std::optional<DesktopCore::Timestamp> date = std::nullopt)
{
    TranscriptionModel::CloudAudioFile made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.date = date;
    return made;
}

// The input order is kept, so comparing the result checks the order of the files as well as which
// ones are there.
std::vector<std::string> idsOf(const std::vector<CloudAudioFile>& files)
{
    std::vector<std::string> ids;
    for (const auto& each : files) ids.push_back(each.id);
    return ids;
}

// A picker together with the files its load callback has handed on, in the order they came. The
// callback holds this struct's address, so it lives on the heap and must not be copied or moved
// out of its pointer.
struct Shown {
    std::unique_ptr<CloudAudioPicker> picker;
    std::vector<CloudAudioFile> loaded;
};

std::unique_ptr<Shown> shownPicker()
{
    // Qt needs its application object before the first widget is built, so this comes before the
    // picker.
    application();
    auto shown = std::make_unique<Shown>();
    shown->picker = std::make_unique<CloudAudioPicker>(L10n::shared(), [raw = shown.get()](CloudAudioFile chosen) {
        raw->loaded.push_back(std::move(chosen));
    });
    shown->picker->show();
    return shown;
}

TEST(CloudAudioPicker, ANameIsShownAsUploadedAndADateInTheLocalesOrder)
{
    auto shown = shownPicker();
    auto& picker = *shown->picker;
    // One file has both a name and a date and the other has neither, so row 1 covers both empty
    // cells.
    picker.setFiles({file("les", "Les 3.wav", noonOn(std::chrono::year{2027} / 1 / 15)), file("naamloos", "")});
    auto* table = picker.table();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("Les 3.wav"));
    EXPECT_EQ(table->item(1, 0)->text(), QString()) << "a file without a name shows none, not its record";
    EXPECT_EQ(table->item(1, 1)->text(), QString()) << "no date, no text";

    // A default-constructed QLocale is a copy of the current default. It is put back at the end,
    // because setDefault holds for the whole process and would reach later tests.
    const QLocale before;
    const struct {
        QLocale locale;
        const char* day;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 15, 2027"},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), "15 jan 2027"},
        {QLocale(QLocale::German, QLocale::Germany), "15. Jan. 2027"},
    };
    for (const auto& test : cases) {
        QLocale::setDefault(test.locale);
        // The date cell is text made when the table is filled. Changing the filter and clearing it
        // again fills the table anew, this time under the locale just set.
        picker.search()->setText(QStringLiteral("les"));
        picker.search()->clear();
        const QString date = table->item(0, 1)->text();
        EXPECT_TRUE(date.startsWith(QString::fromUtf8(test.day))) << date.toStdString();
        // The expected days are plain ASCII, so strlen counts characters: "Jan 15, 2027" has 12,
        // and the cell must hold at least 13.
        EXPECT_GT(date.size(), qsizetype(std::strlen(test.day))) << "the time follows " << date.toStdString();
    }
    QLocale::setDefault(before);
}

// Spaces and tabs around the search are dropped and case does not matter; a row the search hides
// stays chosen and loads, from the whole list.
TEST(CloudAudioPicker, TheSearchFiltersByNameAndAHiddenChoiceStillLoads)
{
    auto shown = shownPicker();
    auto& picker = *shown->picker;
    EXPECT_TRUE(picker.filtered().empty()) << "nothing before the list";
    // This id is in the list set below, so here only the lack of a list can keep the picker open.
    picker.load("capitals");
    EXPECT_TRUE(picker.isVisible()) << "no load before the list";
    picker.setFiles({file("typed", "zonder-extensie"), file("capitals", "LES.M4A"), file("nameless", ""), file("named", "Les 3.wav")});
    // The match is a substring one: " \tles " is cut to "les" and finds "LES.M4A" and "Les 3.wav",
    // while "S 3" shows that a space inside the search still counts. The nameless file appears
    // only when the trimmed search is empty.
    const struct {
        const char* search;
        std::vector<std::string> kept;
    } cases[] = {
        {"", {"typed", "capitals", "nameless", "named"}},
        {" \tles ", {"capitals", "named"}},
        {"  ", {"typed", "capitals", "nameless", "named"}},
        {"S 3", {"named"}},
        {"zz", {}},
    };
    for (const auto& test : cases) {
        picker.search()->setText(QString::fromUtf8(test.search));
        EXPECT_EQ(idsOf(picker.filtered()), test.kept) << '"' << test.search << '"';
        EXPECT_EQ(picker.table()->rowCount(), int(test.kept.size())) << '"' << test.search << '"';
    }
    picker.search()->setText(QStringLiteral("wav"));
    ASSERT_EQ(picker.table()->rowCount(), 1);
    // A row that is the only one left is still not chosen by itself.
    EXPECT_FALSE(picker.loadButton()->isEnabled());
    picker.table()->selectRow(0);
    picker.search()->setText(QStringLiteral("zz"));
    ASSERT_EQ(picker.table()->rowCount(), 0);
    // The choice is kept apart from the visible rows, so an empty table leaves Load enabled.
    ASSERT_TRUE(picker.loadButton()->isEnabled());
    picker.load("elders");
    EXPECT_TRUE(picker.isVisible()) << "an id not in the list loads nothing";
    picker.loadButton()->click();
    EXPECT_FALSE(picker.isVisible());
    // A single entry also proves that the two load calls with unusable ids handed nothing on.
    ASSERT_EQ(shown->loaded.size(), 1u);
    EXPECT_EQ(shown->loaded.front().id, "named");
}

// The highlighted row is always the chosen file: a search that hides the choice but keeps other
// rows highlights none of them, bringing it back highlights it again, and a deselect leaves no choice.
TEST(CloudAudioPicker, OnlyTheChosenFilesRowIsHighlighted)
{
    auto shown = shownPicker();
    auto& picker = *shown->picker;
    picker.setFiles({file("een", "Een.mp3"), file("twee", "Twee.mp3"), file("drie", "Drie.mp3")});
    auto* table = picker.table();
    // Reads the record id stored in the name cell's user role, so the check does not rest on the
    // displayed name.
    const auto highlighted = [table] {
        std::vector<std::string> ids;
        for (const auto& row : table->selectionModel()->selectedRows())
            ids.push_back(table->item(row.row(), 0)->data(Qt::UserRole).toString().toStdString());
        return ids;
    };
    // The choice is made once, before the loop, and each search follows on the one before it. "e"
    // occurs in all three names, so that step brings the chosen row back among the others.
    table->selectRow(0);
    const struct {
        const char* search;
        std::vector<std::string> highlighted;
    } cases[] = {
        {"twee", {}},
        {"e", {"een"}},
        {"drie", {}},
        {"", {"een"}},
    };
    for (const auto& test : cases) {
        picker.search()->setText(QString::fromUtf8(test.search));
        EXPECT_EQ(highlighted(), test.highlighted) << '"' << test.search << '"';
        EXPECT_TRUE(picker.loadButton()->isEnabled()) << '"' << test.search << '"';
    }
    picker.search()->setText(QStringLiteral("twee"));
    TestSupport::grab(picker, "cloud-audio-picker-hidden-choice.png");

    // The row now showing another file is taken with one click, and Load loads what is highlighted.
    picker.search()->setText(QStringLiteral("twee"));
    ASSERT_EQ(table->rowCount(), 1);
    // visualRect gives viewport coordinates, hence a click sent to the viewport and not to the
    // table. Until this click the choice is still the hidden "een".
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_EQ(highlighted(), std::vector<std::string>{"twee"});

    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_TRUE(highlighted().empty());
    EXPECT_FALSE(picker.loadButton()->isEnabled()) << "a deselected row leaves no choice to load";

    // The filter is still "twee", so row 0 is that file, and loading it shows that nothing of the
    // earlier choice "een" is left.
    table->selectRow(0);
    picker.loadButton()->click();
    ASSERT_EQ(shown->loaded.size(), 1u);
    EXPECT_EQ(shown->loaded.front().id, "twee");
}

TEST(CloudAudioPicker, ADoubleClickedRowLoadsAtOnce)
{
    auto shown = shownPicker();
    auto& picker = *shown->picker;
    picker.setFiles({file("een", "Een.mp3"), file("twee", "Twee.mp3")});
    auto* table = picker.table();
    // The rectangle is taken while the picker is open, since the double-click closes it.
    const QRect second = table->visualRect(table->model()->index(1, 0));
    // As the platform delivers it: the first click, then the second as a double-click.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_FALSE(picker.isVisible());
    // The clicks together must hand the file on once, not once for each click.
    ASSERT_EQ(shown->loaded.size(), 1u);
    EXPECT_EQ(shown->loaded.front().id, "twee");
}

} // namespace
} // namespace Korvane
