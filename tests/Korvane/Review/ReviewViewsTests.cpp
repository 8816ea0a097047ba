/*
 * Drives the review panel, its diff view, its host and the command approval card as a person
 * would, then checks the widgets, the files and the decisions that come out. The panel tests
 * mostly share one path: put lays down a file's earlier text, a write_file call in a turn's
 * context changes it, loadModel reads the change into the fixture's model, and a ChangesPanel
 * built on that model is shown. The card tests start from a hand-filled DesktopCommand and record
 * what the card's callback receives. Widgets catch up with the model through the event loop, so
 * events are processed between an action and its check. Pictures of several widgets go to the
 * temporary directory, and some are read back to count coloured pixels.
 */
#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanel.h"
#include "Korvane/Review/ChangesPanelHost.h"
#include "Korvane/Review/CommandApprovalCard.h"
#include "Korvane/Review/DiffView.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include "ToolsFiles/JournalFixture.h"

#include "support/ManualClock.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <future>

#include <unistd.h>

using namespace JournalTesting;
using namespace Korvane;

namespace {

using TestSupport::application;

// Stands in for the translated texts the model asks for, so expectations on prompts and messages
// hold in whatever language is active. A key with one parameter reads
// "DESKTOP_CHANGE_REVIEW.REVERTED|count=1"; parameters follow in the container's own order.
std::string keyText(std::string_view key, const TranslationParameters& parameters)
{
    std::string text(key);
    for (const auto& [name, value] : parameters)
        text += "|" + name + "=" + value;
    return text;
}

// Pixels whose colour leans clearly to green or to red over a light background.
std::pair<int, int> tintedPixels(const QImage& image)
{
    // The margin of 12 over both other channels leaves out greys and faint tints: (200, 230, 205)
    // counts as green, (200, 210, 205) does not. A pixel can't count for both colours, since green
    // and red would each have to exceed the other.
    int green = 0;
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.green() > colour.red() + 12 && colour.green() > colour.blue() + 12) ++green;
            if (colour.red() > colour.green() + 12 && colour.red() > colour.blue() + 12) ++red;
        }
    return {green, red};
}

// Binds the shared texts to a language over a settings file of this test, so choosing one leaves the
// person's own alone: the file's path, none when the texts were bound to another language earlier in
// this process.
std::optional<std::filesystem::path> ownLanguage(const std::string& name)
{
    // The process number keeps test processes running side by side off each other's file. The
    // removal below clears what an earlier process with the same number left, so no stored
    // language choice is picked up.
    const auto settings = std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".json");
    std::filesystem::remove(settings);
    TranslationLanguage::installShared(
        std::make_shared<TranslationLanguage>(std::make_shared<DesktopCore::UserDefaults>(settings),
                                              std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
    // L10n may already hold another language object, in which case installing a new one does not
    // reach it. Comparing the two pointers tells this apart, and the callers skip their test when
    // nothing is returned.
    if (L10n::shared().language() != TranslationLanguage::shared()) return std::nullopt;
    return settings;
}

// Saves a picture of the widget and hands back its path, so tests can read the pixels and a person
// can open the file after a failure. The tests index the picture with widget coordinates, which
// agree with its pixels at a device pixel ratio of 1.
QString savedGrab(QWidget& widget, const std::string& name)
{
    const QString path = QString::fromStdString((std::filesystem::temp_directory_path() / name).string());
    widget.grab().save(path);
    return path;
}

TEST(ChangesPanelRows, NumbersFollowTheHunkLines)
{
    using Row = ChangesPanel::Row;
    // Both counters start at the hunk's first lines. An unchanged line takes and advances both, a
    // removed one the old counter, an added one the new: " a" is 10/10, "-b" is old 11, "+c" is
    // new 11, and " d" is 12/12 again.
    EXPECT_EQ(ChangesPanel::rows(10, 10, {" a", "-b", "+c", " d"}),
              (std::vector<Row>{{' ', 10, 10, "a"}, {'-', 11, std::nullopt, "b"}, {'+', std::nullopt, 11, "c"},
                                {' ', 12, 12, "d"}}));
    EXPECT_EQ(ChangesPanel::rows(1, 1, {"+a", "+b"}),
              (std::vector<Row>{{'+', std::nullopt, 1, "a"}, {'+', std::nullopt, 2, "b"}}));
    EXPECT_EQ(ChangesPanel::rows(1, 1, {"-a", "\\ No newline at end of file", "+a"}),
              (std::vector<Row>{{'-', 1, std::nullopt, "a"},
                                {' ', std::nullopt, std::nullopt, " No newline at end of file"},
                                {'+', std::nullopt, 1, "a"}}));
    // A line without even its leading marker is taken as an empty unchanged line, with both
    // numbers.
    EXPECT_EQ(ChangesPanel::rows(4, 6, {""}), (std::vector<Row>{{' ', 4, 6, ""}}));
    // The number shown for a row is the new one where there is one, and the old one for a removed
    // line.
    EXPECT_EQ((Row{'-', 7, std::nullopt, "x"}.number()), 7);
    EXPECT_EQ((Row{' ', 7, 9, "x"}.number()), 9);
}

// The card shows a command through this function, so a control character can't hide or rearrange
// part of what is about to run.
TEST(CommandDisplay, ControlCharactersAreSpelledOut)
{
    // Each control character becomes a backslash, a u and four lower-case hex digits: tab is 0009,
    // carriage return 000d, escape 001b. The harmless-looking rest of an escape sequence, "[0m",
    // stays as plain text.
    EXPECT_EQ(commandDisplayText("a\tb\rc\x1b[0m"), "a\\u0009b\\u000dc\\u001b[0m");
    // Line breaks and letters beyond ASCII pass through unchanged; a command of several lines
    // keeps its lines.
    EXPECT_EQ(commandDisplayText("caf\u00e9\nnext"), "caf\u00e9\nnext");
    // DEL and the control characters from U+0080 on count too. U+0085 takes two bytes in UTF-8 yet
    // gives one escape, so the text is read by code point and not by byte.
    EXPECT_EQ(commandDisplayText("\x7f\u0085"), "\\u007f\\u0085");
}

// Ties one model for chat "c1" to the journal of the base fixture. The members' order matters: the
// review needs the clock, and the model needs the review, the clock and the prompts its sender
// writes to, so each is declared before what uses it and destroyed after it.
class ReviewViewsTest : public JournalFixture {
protected:
    // Collects the feedback prompts the model sends, in order; a test that expects no sending
    // checks that it is empty.
    std::vector<std::string> prompts;
    // Time stands still for the diff's limits, so a large change is never cut short on a busy machine.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<FileChangeReview> review =
        std::make_shared<FileChangeReview>(store, nullptr, TrashOperation{}, clock);
    ChangesModel model{ChangesModel::Environment{"c1", chat.account, review,
                                                 [this](const std::string& prompt, std::function<void(bool)> done) {
                                                     prompts.push_back(prompt);
                                                     // Reports success at once, inside the call, so the
                                                     // model can drop the sent comments without a further
                                                     // wait.
                                                     done(true);
                                                 },
                                                 keyText, {}, clock}};

    // Runs once the members are built and before a test body makes its first widget, which Qt
    // requires an application object for.
    ReviewViewsTest() { application(); }

    // Starts a load and runs the event loop until its callback arrives. A failed assertion here
    // leaves just this helper and not the test, so tests that go on to use the detail or the
    // result assert that it is there.
    void loadModel()
    {
        bool done = false;
        model.load([&] { done = true; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
    }
};

TEST_F(ReviewViewsTest, AFiveThousandLineChangeShowsAdditionsAndDeletions)
{
    std::string before;
    std::string after;
    // Short lines keep both texts within the journal's 64 KiB.
    for (int line = 1; line <= 5000; ++line) {
        // Odd lines stay and even ones change from "a" to "b", which gives 2,500 removals and
        // 2,500 additions beside 2,500 unchanged lines. Each text comes to 28,893 bytes. With one
        // unchanged line between changes the diff can't split into several hunks.
        before += "a" + std::to_string(line) + "\n";
        after += line % 2 ? "a" + std::to_string(line) + "\n" : "b" + std::to_string(line) + "\n";
    }
    // The earlier text has to be on disk before the journalled write, since the change shown is
    // the difference between the two.
    put("/big.cpp", before);
    auto context = contextFor("m1");
    ASSERT_TRUE(call(*context, "write_file", JSONValue::object({{"file_path", "/big.cpp"}, {"content", after}}))
                    .starts_with("Successfully"));
    loadModel();
    ASSERT_TRUE(model.detail());

    ChangesPanel panel(model);
    panel.resize(1000, 700);
    panel.show();
    QApplication::processEvents();
    // Page 2 of the main area holds the detail of a file; page 1 is the empty pane, which the next
    // test expects.
    EXPECT_EQ(panel.mainArea()->currentIndex(), 2);
    EXPECT_EQ(panel.fileList()->count(), 1);
    EXPECT_TRUE(panel.revertFileButton()->isVisible());
    EXPECT_TRUE(panel.summaryLabel()->text().contains("+2500"));
    // Deletions are written with the minus sign U+2212 and not with the keyboard's hyphen, so a
    // search for "-2500" would fail.
    EXPECT_TRUE(panel.summaryLabel()->text().contains("\u22122500"));
    // One file is one file, in the singular the language uses.
    const auto oneFile = QString::fromStdString(L10n::shared().text("DESKTOP_PARITY_POLISH.REVIEW.FILES_CHANGED.one", {{"count", "1"}}));
    // The label holds rich text, hence the escaping of the expected words. The space after them
    // makes sure that a longer word with the same beginning does not pass.
    EXPECT_TRUE(panel.summaryLabel()->text().startsWith(oneFile.toHtmlEscaped() + " ")) << panel.summaryLabel()->text().toStdString();
    // One hunk of 7,500 rows; only what is on screen is painted.
    EXPECT_EQ(panel.diffView()->revertButtons().size(), 1u);
    const auto path = savedGrab(panel, "review-panel-5000.png");
    const auto [green, red] = tintedPixels(QImage(path));
    // The limits lie far above what the small figures in the summary could colour by themselves,
    // so the rows of the diff have to be tinted.
    EXPECT_GT(green, 2000) << path.toStdString();
    EXPECT_GT(red, 2000) << path.toStdString();
    {
        // The file's row shows its figures in green and red, under its name.
        auto* list = panel.fileList();
        // The picture is of the whole panel, so the list's viewport is mapped into panel
        // coordinates and cut out; otherwise the tinted diff rows beside it would be counted as
        // well.
        const QRect area(list->viewport()->mapTo(&panel, QPoint()), list->viewport()->size());
        const auto [rowGreen, rowRed] = tintedPixels(QImage(path).copy(area));
        // Thin, smoothed figures leave few clearly coloured pixels, which is why a handful is
        // enough here.
        EXPECT_GT(rowGreen, 5) << "additions in green";
        EXPECT_GT(rowRed, 5) << "deletions in red";
        // The accessible text has several lines; the first is the file's name without its folder,
        // so that it is what a screen reader says first.
        EXPECT_EQ(list->item(0)->data(Qt::AccessibleTextRole).toString().section('\n', 0, 0), QStringLiteral("big.cpp"));
    }
}

// A pane with nothing to show draws its symbol above its title; a path wider than the detail pane is
// cut in its middle instead of widening the panel.
TEST_F(ReviewViewsTest, EmptyPanesShowTheirSymbolAndALongPathIsCutInItsMiddle)
{
    // Nothing has been journalled yet, so this load ends without files and the panel opens on its
    // empty pane.
    loadModel();
    ChangesPanel panel(model);
    panel.resize(700, 500);
    panel.show();
    QApplication::processEvents();
    ASSERT_EQ(panel.mainArea()->currentIndex(), 1);
    // Searched within the current page, so a symbol of the same name on a hidden page can't be
    // found instead.
    auto* symbol = panel.mainArea()->currentWidget()->findChild<QLabel*>(QStringLiteral("unavailableSymbol"));
    ASSERT_NE(symbol, nullptr);
    const QImage image(savedGrab(panel, "review-empty.png"));
    const QRect area(symbol->mapTo(&panel, QPoint()), symbol->size());
    const QColor background = panel.palette().color(QPalette::Window);
    // Counts pixels whose three channels together differ from the window colour by more than 60. A
    // symbol that takes up space but draws nothing would leave the count near zero.
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green()) +
                    std::abs(colour.blue() - background.blue()) > 60)
                ++ink;
        }
    EXPECT_GT(ink, 30) << "the symbol is drawn";

    // A path of 205 characters, far wider than the detail pane of a 700 pixel panel can show on
    // one line.
    const std::string name = "/" + std::string(200, 'n') + ".txt";
    put(name, "a\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", name}, {"content", "b\n"}}));
    loadModel();
    ASSERT_TRUE(model.detail());
    // The panel was built before this change existed, so it has to take up the reloaded model and
    // lay itself out before its labels are read.
    QApplication::processEvents();
    auto* path = panel.findChild<QLabel*>(QStringLiteral("detailPath"));
    ASSERT_NE(path, nullptr);
    // The ellipsis U+2026 together with the surviving ".txt" shows that the cut is not at the end.
    // The tool tip still gives the whole path, and the unchanged width shows that the label did
    // not push the panel wider.
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith(QStringLiteral(".txt")));
    EXPECT_EQ(path->toolTip().toStdString(), model.detail()->change.path);
    EXPECT_EQ(panel.width(), 700);
    savedGrab(panel, "review-long-path.png");
}

// The header and the message bar read in the callout size, the detail's path in that size of a
// fixed-pitch face, and a reverted file's note in the caption size and the secondary colour.
TEST_F(ReviewViewsTest, HeaderPathNoteAndMessageReadInTheirTextStyles)
{
    put("/a.txt", "a\n");
    put("/b.txt", "b\n");
    auto context = contextFor("m1");
    for (const auto* name : {"/a.txt", "/b.txt"})
        call(*context, "write_file", JSONValue::object({{"file_path", name}, {"content", "changed\n"}}));
    loadModel();
    ASSERT_TRUE(model.result());
    bool reverted = false;
    // The revert ends through its callback, like a load. It also leaves the message that the bar
    // shows further down.
    model.revert({model.result()->files.at(0)}, true, [&] { reverted = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return reverted; }));
    // The agent's turn still lists the file, now reverted in full.
    model.setScope(ChangesModel::Scope::turn("m1"));
    loadModel();
    // The selection is set by hand and its detail loaded separately, because the note under test
    // belongs to the detail of /a.txt and not to the list.
    model.setSelectedPath("/a.txt");
    bool loaded = false;
    model.loadDetail([&] { loaded = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return loaded; }));
    ASSERT_TRUE(model.detail() && model.detail()->change.reverted == NetFileChange::Reverted::full);
    // The message from the revert has to survive the new scope and the reload, or the message bar
    // checked below would be hidden.
    ASSERT_TRUE(model.message());

    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* path = panel.findChild<QLabel*>(QStringLiteral("detailPath"));
    auto* note = panel.findChild<QLabel*>(QStringLiteral("revertedNote"));
    ASSERT_TRUE(path && note);
    // Hidden widgets could carry any font unnoticed, so their visibility is settled before their
    // sizes are compared.
    ASSERT_TRUE(note->isVisible() && panel.messageLabel()->isVisible() && panel.revertAllButton()->isVisible());
    EXPECT_EQ(note->text().toStdString(), L10n::shared().text("DESKTOP_PARITY_POLISH.REVIEW.REVERTED_NOTE"));

    const qreal body = panel.font().pointSizeF();
    const qreal callout = calloutFont(panel.font()).pointSizeF();
    const qreal caption = captionFont(panel.font()).pointSizeF();
    // The three sizes must differ on this desktop. If two were equal, a widget in the wrong style
    // would still pass the comparison below.
    ASSERT_LT(caption, callout);
    ASSERT_LT(callout, body);
    const struct {
        const char* part;
        const QWidget* widget;
        qreal size;
    } parts[]{{"scope menu", panel.scopeMenu(), callout},
              {"refresh", panel.scopeMenu()->parentWidget()->findChild<QToolButton*>(), callout},
              {"revert all", panel.revertAllButton(), callout},
              {"summary", panel.summaryLabel(), callout},
              {"detail path", path, callout},
              {"reverted note", note, caption},
              {"message", panel.messageLabel(), callout}};
    for (const auto& [part, widget, size] : parts) {
        ASSERT_TRUE(widget) << part;
        EXPECT_EQ(widget->font().pointSizeF(), size) << part;
    }
    // QFontInfo describes the font that was really found, while the QFont itself just holds the
    // request, which may not have been met.
    EXPECT_TRUE(QFontInfo(path->font()).fixedPitch()) << path->font().family().toStdString();

    // The note's darkest ink is the secondary colour, not the body text's.
    const QImage image(savedGrab(panel, "review-reverted-note.png"));
    // Limited to the label's contents, so the ink of neighbouring widgets can't be taken for the
    // note's.
    const QRect area(note->mapTo(&panel, note->contentsRect().topLeft()), note->contentsRect().size());
    const QColor window = panel.palette().color(QPalette::Window);
    // The placeholder colour may be partly transparent, so it is mixed with the window colour to
    // get what reaches the screen. Black at an alpha of 0.5 over white gives 0 * 0.5 + 1 * 0.5 =
    // 0.5 in each channel, a middle grey.
    QColor secondary = note->palette().color(QPalette::PlaceholderText);
    const qreal alpha = secondary.alphaF();
    secondary = QColor::fromRgbF(secondary.redF() * alpha + window.redF() * (1 - alpha),
                                 secondary.greenF() * alpha + window.greenF() * (1 - alpha),
                                 secondary.blueF() * alpha + window.blueF() * (1 - alpha));
    const QColor bodyInk = panel.palette().color(QPalette::WindowText);
    // The search starts from the window colour and keeps whatever is darker, so it counts on dark
    // text over a light window. With nothing drawn it would stay at the window colour and fail the
    // first check below.
    QColor darkest = window;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor colour = image.pixelColor(x, y); colour.lightness() < darkest.lightness())
                darkest = colour;
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    EXPECT_GT(distance(darkest, window), 60) << "the note is drawn";
    // Smoothed letters may not reach their full colour, so equality would be too strict. It is
    // enough that the darkest pixel lies nearer to the secondary colour than to the body's.
    EXPECT_LT(distance(darkest, secondary), distance(darkest, bodyInk))
        << darkest.name().toStdString() << " secondary " << secondary.name().toStdString();
}

// The scope menu lists each turn with its number of files, in the plural form that number takes.
TEST_F(ReviewViewsTest, TheScopeMenuCountsEachTurnsFilesInTheirPluralForm)
{
    put("/a.txt", "a\n");
    put("/b.txt", "b\n");
    put("/c.txt", "c\n");
    // The contexts "m1" and "m2" make two turns, with one file in the first and two in the second,
    // so both a singular and a plural entry appear.
    auto first = contextFor("m1");
    call(*first, "write_file", JSONValue::object({{"file_path", "/a.txt"}, {"content", "A\n"}}));
    auto second = contextFor("m2");
    call(*second, "write_file", JSONValue::object({{"file_path", "/b.txt"}, {"content", "B\n"}}));
    call(*second, "write_file", JSONValue::object({{"file_path", "/c.txt"}, {"content", "C\n"}}));
    loadModel();
    ASSERT_TRUE(model.result());
    ASSERT_EQ(model.result()->turns.size(), 2u);
    ChangesPanel panel(model);
    panel.show();
    QApplication::processEvents();
    auto* menu = panel.scopeMenu();
    QStringList entries;
    // Entries without text, such as separators, are left out, so the indices below count just what
    // a person can read.
    for (int index = 0; index < menu->count(); ++index)
        if (!menu->itemText(index).isEmpty()) entries << menu->itemText(index);
    // Two entries stand before the turns, which makes index 2 the first turn listed and index 3
    // the second.
    ASSERT_EQ(entries.size(), 4) << entries.join(" | ").toStdString();
    // Asks for the text by count, so the catalogue's plural rule for the active language picks the
    // form.
    const auto turn = [](int number, int files) {
        return QString::fromStdString(L10n::shared().countText(
            "DESKTOP_CHANGE_REVIEW.TURN", files, {{"number", std::to_string(number)}, {"files", std::to_string(files)}}));
    };
    EXPECT_EQ(entries[2], turn(2, 2)) << "the newest turn first";
    EXPECT_EQ(entries[3], turn(1, 1));
    // Takes the "other" form by its full key and fills in one file. If the two forms read alike,
    // the equality above would also pass with the wrong form chosen.
    const auto otherForm = QString::fromStdString(L10n::shared().text("DESKTOP_CHANGE_REVIEW.TURN.other", {{"number", "1"}, {"files", "1"}}));
    EXPECT_NE(entries[3], otherForm) << "one file reads in the singular";
}

TEST_F(ReviewViewsTest, ALineCommentBecomesTheFeedbackPrompt)
{
    put("/notes.txt", "one\ntwo\nthree\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/notes.txt"}, {"content", "one\nTWO\nthree\n"}}));
    loadModel();
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* diff = panel.diffView();

    // Rows of the hunk: " one", "-two", "+TWO", " three". Clicking the added row's number opens the editor.
    const int top = diff->rowTop(0, 2);
    ASSERT_GE(top, 0);
    // 40 pixels from the left falls on the line numbers, left of the row's text, and 3 pixels down
    // is just inside the row.
    QTest::mouseClick(diff, Qt::LeftButton, {}, QPoint(40, top + 3));
    // A place in the diff is a pair of hunk and row, both counted from zero: the third row of the
    // first hunk.
    ASSERT_EQ(diff->commentLine(), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_FALSE(diff->addCommentButton()->isEnabled());
    diff->commentEditor()->setPlainText("   ");
    EXPECT_FALSE(diff->addCommentButton()->isEnabled()); // spaces alone make no comment
    // The spaces around the text are there on purpose: they decide nothing about the button, and
    // the stored comment below keeps them.
    diff->commentEditor()->setPlainText(" Keep it lower case. ");
    EXPECT_TRUE(diff->addCommentButton()->isEnabled());
    savedGrab(panel, "review-comment-editor.png");
    QTest::mouseClick(diff->addCommentButton(), Qt::LeftButton);
    EXPECT_FALSE(diff->commentLine());
    ASSERT_EQ(model.comments().size(), 1u);
    // Copied, because sending empties the model's list and the expected prompt still needs this
    // comment's location.
    const auto comment = model.comments()[0];
    EXPECT_EQ(comment.path, "/notes.txt");
    // The quote is the line's text without its "+" marker.
    EXPECT_EQ(comment.quote, std::vector<std::string>{"TWO"});
    EXPECT_EQ(comment.text, " Keep it lower case. ");
    QApplication::processEvents();
    ASSERT_TRUE(panel.feedbackSection()->isVisible());
    savedGrab(panel, "review-feedback.png");
    // The whole section is in the callout size; its title is bold.
    const auto labels = panel.feedbackSection()->findChildren<QLabel*>();
    // One label is the title, which comes first, and the other is the single comment.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_TRUE(labels[0]->font().bold()) << labels[0]->text().toStdString();
    const qreal callout = calloutFont(panel.font()).pointSizeF();
    for (const QWidget* part : {static_cast<QWidget*>(labels[0]), static_cast<QWidget*>(labels[1]),
                                static_cast<QWidget*>(panel.sendFeedbackButton())})
        EXPECT_EQ(part->font().pointSizeF(), callout) << part->metaObject()->className();

    QTest::mouseClick(panel.sendFeedbackButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(prompts.size(), 1u);
    // The header is a bare key since the model's texts come from keyText. After it come the
    // comment's number, path and location, the quoted line behind "> ", and the remark as typed,
    // with its leading and trailing space.
    EXPECT_EQ(prompts[0], "DESKTOP_CHANGE_REVIEW.FEEDBACK_HEADER\n\n1. /notes.txt (" + comment.location +
                              "):\n> TWO\n Keep it lower case. ");
    EXPECT_TRUE(model.comments().empty());
    EXPECT_FALSE(panel.feedbackSection()->isVisible());
}

// How wide the ink of a band of the image is: from the first to the last column with a pixel
// clearly unlike the band's colour at its left edge.
int inkWidth(const QImage& image, int top, int bottom, int left, int right)
{
    // One sample stands for the whole band, so the left edge at half height must be free of ink.
    // The right and bottom limits are not part of the band.
    const QColor background = image.pixelColor(left, (top + bottom) / 2);
    int first = -1;
    int last = -1;
    for (int x = left; x < right; ++x)
        for (int y = top; y < bottom; ++y) {
            const QColor colour = image.pixelColor(x, y);
            if (std::abs(colour.red() - background.red()) + std::abs(colour.green() - background.green())
                    + std::abs(colour.blue() - background.blue()) > 90) {
                // The first inked column is kept and the last one moves along. Ink in columns 10
                // to 14 gives 14 - 10 + 1 = 5, gaps between letters included; one such pixel
                // settles a column, hence the break.
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

// The hunk header is written in the caption size of the desktop's font, not in the rows' face; the
// comment field grows with its lines and moves the rows below it down.
TEST_F(ReviewViewsTest, TheHunkHeaderIsACaptionAndTheCommentFieldGrowsWithItsText)
{
    // The first line reads as the header does, so both are drawn from the same text.
    put("/h.txt", "@@ -1,2 +1,2 @@\nx\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/h.txt"}, {"content", "@@ -1,2 +1,2 @@\ny\n"}}));
    loadModel();
    // A large desktop font, so that its caption size is well above the rows' 12 pixels.
    struct DesktopFont {
        // Filled before the constructor body sets the larger font, so it holds the font to go back
        // to. The destructor restores it even when an assertion ends the test early, and the
        // panel, declared later, is gone by then.
        QFont saved = QApplication::font();
        DesktopFont()
        {
            QFont large = saved;
            large.setPointSizeF(16);
            QApplication::setFont(large);
        }
        ~DesktopFont() { QApplication::setFont(saved); }
    } desktopFont;
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* diff = panel.diffView();
    const int rowTop = diff->rowTop(0, 0);
    // The header takes the space above the first row, so a top of 0 would mean there is no header
    // to measure.
    ASSERT_GT(rowTop, 0);
    const QImage image = diff->grab().toImage();
    // The last 40 pixels are left out, since the hunk's revert button sits there and would count
    // as ink.
    const int header = inkWidth(image, 0, rowTop, 0, diff->width() - 40);
    // Measuring from 68 skips the line numbers, so just the row's text is compared with the same
    // text in the header.
    const int row = inkWidth(image, rowTop, diff->rowTop(0, 1), 68, diff->width());
    // The header has to be more than a quarter wider: beside a row of 100 pixels it needs at least
    // 126. In the rows' own font the two widths would be about equal.
    EXPECT_GT(header, row * 5 / 4) << "header " << header << " px, row " << row << " px";

    diff->openComment(0, 1);
    QApplication::processEvents();
    // The editor opens beneath row 1, so the distance from there to row 2 is that row's height
    // plus the editor holding a single line.
    const int oneLine = diff->rowTop(0, 2) - diff->rowTop(0, 1);
    diff->commentEditor()->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
    QApplication::processEvents();
    const int lineSpacing = diff->commentEditor()->fontMetrics().lineSpacing();
    EXPECT_GE(diff->commentEditor()->viewport()->height(), 8 * lineSpacing) << "every line in view";
    // Going from one line to eight adds seven line heights; the 2 pixels allow for rounding.
    EXPECT_GE(diff->rowTop(0, 2) - diff->rowTop(0, 1), oneLine + 7 * lineSpacing - 2) << "the next row moved down";
    savedGrab(panel, "review-growing-comment.png");
}

// Each hunk's revert button sits at the trailing edge of its header, is named by its position and
// reverts that hunk alone; an editor open on a row keeps its place and text while another file is shown.
TEST_F(ReviewViewsTest, HunkRevertButtonsAndTheEditorKeepingItsPlace)
{
    std::string before;
    for (int line = 1; line <= 30; ++line)
        before += "line" + std::to_string(line) + "\n";
    auto after = before;
    // The line break in each search text keeps "line2" from matching "line20". Twelve unchanged
    // lines lie between the edits at 2, 15 and 28, enough to keep them in separate hunks.
    for (const auto* line : {"line2\n", "line15\n", "line28\n"})
        after.replace(after.find(line), std::string(line).size(), "CHANGED" + std::string(line));
    put("/a.txt", before);
    put("/b.txt", "b\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/a.txt"}, {"content", after}}));
    call(*context, "write_file", JSONValue::object({{"file_path", "/b.txt"}, {"content", "B\n"}}));
    loadModel();
    // Loading selects a file by itself, here the first; the indices below belong to its diff.
    ASSERT_EQ(model.selectedPath(), "/a.txt");
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* diff = panel.diffView();
    ASSERT_EQ(diff->revertButtons().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        const auto* button = diff->revertButtons()[index];
        // Hunks are counted from zero in code and from one in the button's name, so index 0 is
        // announced as 1. The position tells three otherwise equal buttons apart for a screen
        // reader.
        EXPECT_EQ(button->accessibleName().toStdString(),
                  L10n::shared().text("DESKTOP_CHANGE_REVIEW.REVERT_HUNK_LABEL", {{"number", std::to_string(index + 1)}}));
        EXPECT_EQ(button->x() + button->width(), diff->width() - 8) << "hunk " << index;
    }
    savedGrab(panel, "review-hunk-headers.png");

    // Hunk 1, row 2 does not exist in /b.txt, whose one change makes a single hunk, so the editor
    // has nowhere to appear while that file is shown.
    diff->openComment(1, 2);
    diff->commentEditor()->setPlainText("Not this one.");
    // Choosing a path does not bring its diff along, so the detail is loaded and awaited, and a
    // further round of events lets the view take it up.
    const auto show = [&](const std::string& path) {
        model.setSelectedPath(path);
        bool done = false;
        model.loadDetail([&] { done = true; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; }));
        QApplication::processEvents();
    };
    show("/b.txt");
    EXPECT_FALSE(diff->commentEditor()->isVisible()) << "that place holds no row of this file";
    show("/a.txt");
    EXPECT_EQ(diff->commentLine(), (std::pair<std::size_t, std::size_t>{1, 2}));
    EXPECT_TRUE(diff->commentEditor()->isVisible());
    EXPECT_EQ(diff->commentText(), "Not this one.");

    ASSERT_EQ(diff->revertButtons().size(), 3u);
    QTest::mouseClick(diff->revertButtons()[2], Qt::LeftButton);
    auto expected = after;
    expected.replace(expected.find("CHANGEDline28"), 13, "line28");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return contents("/a.txt") == expected; })) << contents("/a.txt");
    // The file may already read as expected while the model is still finishing, so the test waits
    // for that too and does not end in the middle of a revert.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.busy(); }));
}

// The diff's own texts follow a change of the interface language while the same file stays shown.
TEST_F(ReviewViewsTest, TheDiffFollowsTheInterfaceLanguage)
{
    const auto settings = ownLanguage("korvane-diff-language-");
    if (!settings) GTEST_SKIP() << "the texts were bound to another language earlier in this process";
    // Chosen before the panel is built, so that its first texts are Dutch and the later change has
    // something to replace.
    L10n::shared().language()->choose("nl");
    put("/notes.txt", "one\ntwo\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/notes.txt"}, {"content", "one\nTWO\n"}}));
    loadModel();
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* diff = panel.diffView();
    ASSERT_EQ(diff->revertButtons().size(), 1u);
    diff->openComment(0, 1);
    const auto dutch = diff->addCommentButton()->text();

    // Neither the model nor the selection is touched from here on, so the new texts can't come
    // from a reload.
    L10n::shared().language()->choose("en");
    QApplication::processEvents();
    const auto now = [](std::string_view key, const TranslationParameters& parameters = {}) {
        return QString::fromStdString(L10n::shared().text(key, parameters));
    };
    // The two languages must word this button differently, or the checks after it could not show a
    // change.
    EXPECT_NE(now("DESKTOP_CHANGE_REVIEW.ADD_COMMENT"), dutch);
    EXPECT_EQ(diff->addCommentButton()->text(), now("DESKTOP_CHANGE_REVIEW.ADD_COMMENT"));
    EXPECT_EQ(diff->revertButtons()[0]->toolTip(), now("DESKTOP_CHANGE_REVIEW.REVERT_HUNK"));
    EXPECT_EQ(diff->revertButtons()[0]->accessibleName(), now("DESKTOP_CHANGE_REVIEW.REVERT_HUNK_LABEL", {{"number", "1"}}));
    EXPECT_EQ(diff->commentEditor()->placeholderText(),
              now("DESKTOP_CHANGE_REVIEW.COMMENT_LABEL",
                  {{"location", L10n::shared().text("DESKTOP_CHANGE_REVIEW.LINE", {{"line", "2"}})}}));
    // Goes back to the language the test began with, as the shared texts outlive it, and removes
    // the settings file after the last choice.
    L10n::shared().language()->choose("nl");
    std::filesystem::remove(*settings);
}

// A line number is pressed from the keyboard as well: the diff takes focus on its first row, the
// arrows move between rows across hunks, and Space opens the editor on the row reached.
TEST_F(ReviewViewsTest, TheLineNumbersArePressedFromTheKeyboard)
{
    put("/notes.txt", "one\ntwo\nthree\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/notes.txt"}, {"content", "one\nTWO\nthree\n"}}));
    loadModel();
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    // Keyboard focus goes to a widget in the active window, so the panel is activated before the
    // diff asks for it.
    panel.activateWindow();
    QApplication::processEvents();
    auto* diff = panel.diffView();
    diff->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return QApplication::focusWidget() == diff; }));
    // Rows " one", "-two", "+TWO", " three": down twice from the first reaches the added row.
    QTest::keyClick(diff, Qt::Key_Down);
    // The steps run 0, 1, 0, 1, 2: the key up shows that the arrows move both ways, and the walk
    // still ends on the added row.
    QTest::keyClick(diff, Qt::Key_Up);
    QTest::keyClick(diff, Qt::Key_Down);
    QTest::keyClick(diff, Qt::Key_Down);
    savedGrab(panel, "review-line-number-focus.png");
    QTest::keyClick(diff, Qt::Key_Space);
    EXPECT_EQ(diff->commentLine(), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_TRUE(diff->commentEditor()->isVisible());
}

// Moving the editor to another row drops the text typed for the first; a line break alone makes a
// comment; a removed line is named by its old number. The feedback title counts the comments, and
// remove and clear take them out one by one or all at once.
TEST_F(ReviewViewsTest, CommentsAreGatheredRemovedAndCleared)
{
    put("/notes.txt", "one\ntwo\nthree\nfour\n");
    auto context = contextFor("m1");
    // Drops "two" and inserts "FOUR", which gives a removed and an added row that are not next to
    // each other and makes old and new numbers differ in between.
    call(*context, "write_file", JSONValue::object({{"file_path", "/notes.txt"}, {"content", "one\nthree\nFOUR\nfour\n"}}));
    loadModel();
    ChangesPanel panel(model);
    panel.resize(900, 600);
    panel.show();
    QApplication::processEvents();
    auto* diff = panel.diffView();
    // The feedback section is rebuilt on each change; the old rows go once deferred deletes run.
    const auto settle = [] {
        QApplication::processEvents();
        // Processing events by itself may leave deferred deletes waiting when no event loop is
        // running. Sending them by hand removes the old rows, which findChildren would otherwise
        // still return.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Rows " one" (1,1), "-two" (2,-), " three" (3,2), "+FOUR" (-,3), " four" (4,4).
    diff->openComment(0, 0);
    diff->commentEditor()->setPlainText("typed for the first row");
    diff->openComment(0, 1);
    EXPECT_EQ(diff->commentLine(), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_TRUE(diff->commentText().empty()) << "opening another row empties the text";
    // Spaces alone are refused in an earlier test, but a line break counts as text and is stored
    // as it is.
    diff->commentEditor()->setPlainText("\n");
    ASSERT_TRUE(diff->addCommentButton()->isEnabled()) << "a line break is not trimmed away";
    QTest::mouseClick(diff->addCommentButton(), Qt::LeftButton);
    for (const auto& [line, remark] : {std::pair{std::size_t{3}, "added"}, std::pair{std::size_t{4}, "keep <b>bold</b>"}}) {
        diff->openComment(0, line);
        diff->commentEditor()->setPlainText(remark);
        QTest::mouseClick(diff->addCommentButton(), Qt::LeftButton);
    }
    settle();
    const auto location = [](int line) { return L10n::shared().text("DESKTOP_CHANGE_REVIEW.LINE", {{"line", std::to_string(line)}}); };
    const auto remarks = [&] {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto& comment : model.comments()) result.emplace_back(comment.location, comment.text);
        return result;
    };
    // The first comment is on "-two" and takes old number 2, the second on "+FOUR" takes new
    // number 3, and the third on " four" takes 4. They stand in the order they were added.
    EXPECT_EQ(remarks(), (std::vector<std::pair<std::string, std::string>>{
                             {location(2), "\n"}, {location(3), "added"}, {location(4), "keep <b>bold</b>"}}));
    // A comment about markup is shown as typed, in the callout size.
    QLabel* markup = nullptr;
    for (auto* label : panel.feedbackSection()->findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral(": keep <b>bold</b>"))) markup = label;
    ASSERT_TRUE(markup);
    // A label guesses its format by default and would show the tags as bold type, so the plain
    // format has to be set.
    EXPECT_EQ(markup->textFormat(), Qt::PlainText);
    EXPECT_LT(markup->font().pointSizeF(), panel.font().pointSizeF());

    // value(0) gives a null pointer for an empty list, which the assertion catches, where an index
    // would reach outside it.
    const auto title = panel.feedbackSection()->findChildren<QLabel*>().value(0);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QString::fromStdString(L10n::shared().text("DESKTOP_CHANGE_REVIEW.FEEDBACK_TITLE")) + " (3)");
    const auto removeButtons = panel.feedbackSection()->findChildren<QToolButton*>();
    ASSERT_EQ(removeButtons.size(), 3);
    // The remove buttons follow the order of the comments, so the second takes out "added" and
    // leaves the first and the last.
    QTest::mouseClick(removeButtons[1], Qt::LeftButton);
    settle();
    EXPECT_EQ(remarks(), (std::vector<std::pair<std::string, std::string>>{{location(2), "\n"}, {location(4), "keep <b>bold</b>"}}));

    const auto clearText = QString::fromStdString(L10n::shared().text("DESKTOP_CHANGE_REVIEW.CLEAR_FEEDBACK"));
    // The section also holds the button that sends the feedback, so the clearing one is picked by
    // its text.
    QPushButton* clear = nullptr;
    for (auto* button : panel.feedbackSection()->findChildren<QPushButton*>())
        if (button->text() == clearText) clear = button;
    ASSERT_TRUE(clear);
    QTest::mouseClick(clear, Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.comments().empty());
    EXPECT_FALSE(panel.feedbackSection()->isVisible());
    EXPECT_TRUE(prompts.empty()) << "clearing sends nothing";
}

TEST_F(ReviewViewsTest, KeysMoveTheSelectionAndRevertAllRevertsTheFilteredFiles)
{
    put("/a.txt", "a\n");
    put("/b.txt", "b\n");
    put("/c.txt", "c\n");
    auto context = contextFor("m1");
    for (const auto* name : {"/a.txt", "/b.txt", "/c.txt"})
        call(*context, "write_file", JSONValue::object({{"file_path", name}, {"content", "changed\n"}}));
    loadModel();
    ChangesPanel panel(model);
    panel.show();
    QApplication::processEvents();
    EXPECT_EQ(model.selectedPath(), "/a.txt");
    QTest::keyClick(&panel, Qt::Key_J);
    EXPECT_EQ(model.selectedPath(), "/b.txt");
    QTest::keyClick(&panel, Qt::Key_K);
    // From /b.txt the first press goes to /a.txt and the second stays there: the selection stops
    // at the top and does not wrap round to the last file.
    QTest::keyClick(&panel, Qt::Key_K);
    EXPECT_EQ(model.selectedPath(), "/a.txt");

    // The capital letter finds /b.txt, so the filter ignores case. It leaves one file for the
    // revert below.
    model.setFilter("B");
    QApplication::processEvents();
    panel.confirmRevertAll();
    // While the revert runs every control is disabled.
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(panel.fileList()->isEnabled());
    EXPECT_FALSE(panel.filterField()->isEnabled());
    EXPECT_FALSE(panel.scopeMenu()->isEnabled());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !model.busy(); }));
    EXPECT_EQ(contents("/b.txt"), "b\n");
    // The revert keeps to the filter: a file outside it still has the agent's text, and the
    // message counts one file.
    EXPECT_EQ(contents("/a.txt"), "changed\n");
    EXPECT_EQ(model.message(), "DESKTOP_CHANGE_REVIEW.REVERTED|count=1");
    QApplication::processEvents();
    EXPECT_TRUE(panel.undoButton()->isVisible());
    EXPECT_TRUE(panel.fileList()->isEnabled());
    savedGrab(panel, "review-after-revert.png");
}

TEST_F(ReviewViewsTest, TheApprovalCardShowsWhatRunsBySymbolAndItsWarningsInRed)
{
    // Names what decides the symbol: the built-in action if there is one, otherwise whether the
    // command is a server.
    struct Case {
        std::optional<DesktopCommand::Builtin> builtin;
        std::optional<bool> server;
        const char* symbol;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "terminal"},
        {std::nullopt, true, "server.rack"},
        {DesktopCommand::Builtin::git, std::nullopt, "point.3.connected.trianglepath.dotted"},
        {DesktopCommand::Builtin::staticServer, std::nullopt, "globe"},
        {DesktopCommand::Builtin::browserView, std::nullopt, "eye"},
        {DesktopCommand::Builtin::fileMove, std::nullopt, "arrow.right.doc.on.clipboard"},
        {DesktopCommand::Builtin::fileWrite, std::nullopt, "exclamationmark.shield"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.symbol);
        DesktopCommand command;
        command.id = "cmd";
        command.chatId = "c1";
        // The same text serves every case, so a difference in symbol can't come from what the
        // command says.
        command.command = "https://example.org/page";
        command.status = CommandStatus::approval;
        command.builtin = test.builtin;
        command.server = test.server;
        command.offlineNetworkWarning = true;
        CommandApprovalCard card(command, [](const DesktopCommand&, bool, std::optional<CommandRemember>) {}, {});
        card.resize(640, card.sizeHint().height());
        card.show();
        QApplication::processEvents();
        EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("commandSymbol"))->property("symbol").toString(), QString::fromLatin1(test.symbol));
        // The offline warning: its symbol in red before its text, not a glyph inside it.
        auto* warning = card.findChild<QLabel*>(QStringLiteral("warning"));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->text().toStdString(), L10n::shared().text("OFFLINE_MODE.COMMAND_NETWORK_WARNING"));
        // Read from the label's own picture and not from a grab, so the background plays no part.
        // Pixels with an alpha up to 200, the soft edges, are left out.
        const QImage mark = card.findChild<QLabel*>(QStringLiteral("warningSymbol"))->pixmap().toImage();
        int red = 0;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                if (const QColor c = mark.pixelColor(x, y); c.alpha() > 200 && c.red() > c.green() + 60) ++red;
        EXPECT_GT(red, 10);
    }
}

// The chat keeps a card as long as its command waits unchanged, so a card on screen while the interface
// language changes words every text of it anew: header, notices, files to send, menu and buttons.
TEST_F(ReviewViewsTest, TheApprovalCardFollowsTheInterfaceLanguage)
{
    const auto settings = ownLanguage("korvane-card-language-");
    if (!settings) GTEST_SKIP() << "the texts were bound to another language earlier in this process";
    L10n::shared().language()->choose("nl");
    DesktopCommand command;
    command.id = "cmd";
    command.chatId = "c1";
    command.command = "npm test";
    command.status = CommandStatus::approval;
    // Two rule options make two menu entries, one for the exact command and one for its prefix.
    command.ruleOptions =
        std::vector<CommandRuleOption>{{CommandRuleKind::exact, {"npm", "test"}}, {CommandRuleKind::prefix, {"npm"}}};
    command.trustOffer = DesktopCommand::TrustOffer::available;
    command.offerSandboxAuto = true;
    command.offlineNetworkWarning = true;
    // One notice beside the offline warning gives two labels named "warning"; the offline one
    // comes first.
    command.notices = std::vector<std::string>{"public_repository"};
    command.details = std::vector<std::string>{"a.txt", "b.txt"};
    CommandApprovalCard card(command, {}, {});
    card.show();
    QApplication::processEvents();

    // This pointer and those below are taken once and read again after each change of language, so
    // the card has to reword its widgets in place and not build new ones.
    auto* menu = card.alwaysAllowMenu()->menu();
    ASSERT_EQ(menu->actions().size(), 2);
    // The card has two tool buttons here; the one that is not the menu unfolds the files to send.
    QToolButton* files = nullptr;
    for (auto* button : card.findChildren<QToolButton*>())
        if (button != card.alwaysAllowMenu()) files = button;
    ASSERT_NE(files, nullptr);
    const auto warnings = card.findChildren<QLabel*>(QStringLiteral("warning"));
    ASSERT_EQ(warnings.size(), 2);
    // Reads the texts now on screen. The order has to match that of the expected list, as the two
    // are compared entry by entry.
    const auto shown = [&] {
        return QStringList{card.titleLabel()->text(),
                           card.chipLabel()->text(),
                           warnings[0]->text(),
                           warnings[1]->text(),
                           files->text(),
                           card.findChild<QPushButton*>(QStringLiteral("commandPanelLink"))->text(),
                           card.denyButton()->text(),
                           card.alwaysAllowMenu()->text(),
                           menu->actions()[0]->text(),
                           menu->actions()[1]->text(),
                           card.trustButton()->text(),
                           card.sandboxAutoButton()->text(),
                           card.primaryButton()->text()};
    };
    // Looks the texts up at each call, so the same function gives the expected words for whichever
    // language is chosen at that moment.
    const auto expected = [] {
        const auto now = [](std::string_view key, const TranslationParameters& parameters = {}) {
            return QString::fromStdString(L10n::shared().text(key, parameters));
        };
        return QStringList{now("LOCAL_COMMANDS.STATUS.approval"),
                           now("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF") + QStringLiteral(" \u00b7 ") +
                               now("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF"),
                           now("OFFLINE_MODE.COMMAND_NETWORK_WARNING"),
                           now("LOCAL_COMMANDS.NOTICE.public_repository", {{"host", "npm test"}}),
                           now("LOCAL_COMMANDS.FILES_TO_SEND", {{"count", "2"}}),
                           now("LOCAL_COMMANDS.PANEL_TITLE"),
                           now("LOCAL_COMMANDS.DENY"),
                           now("DESKTOP_COMMAND_SAFETY.ALWAYS_ALLOW"),
                           now("DESKTOP_COMMAND_SAFETY.ALWAYS_exact") + ": npm test",
                           now("DESKTOP_COMMAND_SAFETY.ALWAYS_prefix") + ": npm",
                           now("DESKTOP_COMMAND_SAFETY.TRUST_PROJECT"),
                           now("DESKTOP_COMMAND_SAFETY.ALWAYS_SANDBOX_AUTO"),
                           now("LOCAL_COMMANDS.RUN")};
    };
    const auto dutch = shown();
    // The first comparison in Dutch shows that the widgets and keys are paired rightly before any
    // language changes.
    ASSERT_EQ(dutch, expected());
    for (const char* code : {"en", "de"}) {
        L10n::shared().language()->choose(code);
        QApplication::processEvents();
        const auto now = shown();
        EXPECT_EQ(now, expected()) << code;
        // A text that read the same in both languages would pass even if the card had not updated
        // it, so each one must differ from its Dutch wording.
        for (int at = 0; at < dutch.size(); ++at)
            EXPECT_NE(now[at], dutch[at]) << code << ": " << dutch[at].toStdString() << " has no text of its own";
    }
    L10n::shared().language()->choose("nl");
    std::filesystem::remove(*settings);
}

TEST_F(ReviewViewsTest, ReturnRunsTheCardsPrimaryActionUnlessATextFieldHasIt)
{
    DesktopCommand command;
    command.id = "cmd-return";
    command.chatId = "c1";
    command.command = "npm test";
    command.status = CommandStatus::approval;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // A text field uses Return itself for a new line, while the button beside it leaves the key to
    // the card.
    auto* field = new QPlainTextEdit(&window);
    auto* elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
    std::vector<std::pair<bool, std::optional<CommandRemember>>> sent;
    auto* card = new CommandApprovalCard(
        command, [&](const DesktopCommand&, bool approved, std::optional<CommandRemember> remember) { sent.emplace_back(approved, remember); },
        {}, &window);
    layout->addWidget(field);
    layout->addWidget(elsewhere);
    layout->addWidget(card);
    window.resize(640, 480);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        QWidget* focus;
        Qt::Key key;
        bool decides;
    };
    // Return and the keypad's Enter are different keys in Qt, so both are tried away from the
    // field.
    const Case cases[] = {{field, Qt::Key_Return, false}, {elsewhere, Qt::Key_Return, true}, {elsewhere, Qt::Key_Enter, true}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.focus == field ? "typing" : "elsewhere");
        sent.clear();
        field->clear();
        test.focus->setFocus();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return QApplication::focusWidget() == test.focus; }));
        QTest::keyClick(test.focus, test.key);
        QApplication::processEvents();
        if (test.decides) {
            // One press gives one decision: approved, with nothing to remember. The card takes the
            // next case's key as well, since a decision alone does not change the command it
            // shows.
            EXPECT_EQ(sent, (std::vector<std::pair<bool, std::optional<CommandRemember>>>{{true, std::nullopt}}));
        } else {
            EXPECT_TRUE(sent.empty()) << "Return belongs to the field being typed into";
            // The key did its usual work in the field, which shows that it was delivered and not
            // just lost.
            EXPECT_EQ(field->toPlainText(), QStringLiteral("\n"));
        }
    }
}

// With several cards in the window Return runs the card holding the focus, or the one command they
// all show; two different waiting commands and the focus in neither: Return runs nothing.
TEST_F(ReviewViewsTest, ReturnWithSeveralCardsRunsOnlyACommandThePersonPicked)
{
    struct Case {
        const char* name;
        const char* secondId;
        bool focusInSecond;
        std::vector<std::string> sent;
    };
    // Return is pressed twice in each case, hence the doubled ids. In the last case both cards
    // show "cmd-first", and two entries, not four, mean that one press runs the command once and
    // not once per card.
    const Case cases[] = {
        {"two waiting commands, focus elsewhere", "cmd-second", false, {}},
        {"two waiting commands, focus in the second", "cmd-second", true, {"cmd-second", "cmd-second"}},
        {"the chat's card and the panel's for one command", "cmd-first", false, {"cmd-first", "cmd-first"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* elsewhere = new QPushButton(QStringLiteral("elsewhere"), &window);
        layout->addWidget(elsewhere);
        std::vector<std::string> sent;
        std::vector<CommandApprovalCard*> cards;
        for (const char* id : {"cmd-first", test.secondId}) {
            DesktopCommand command;
            command.id = id;
            command.chatId = "c1";
            command.command = "npm test";
            command.status = CommandStatus::approval;
            cards.push_back(new CommandApprovalCard(
                command, [&](const DesktopCommand& decided, bool approved, std::optional<CommandRemember> remember) {
                    // Counts plain approvals, the primary action; a denial or an approval with
                    // something to remember would leave the list short.
                    if (approved && !remember) sent.push_back(decided.id);
                },
                {}, &window));
            layout->addWidget(cards.back());
        }
        window.resize(640, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* focus = elsewhere;
        if (test.focusInSecond) {
            // Any focus inside the card will do, so the first push button found there takes it.
            // Return must still run the primary action of that card.
            const auto buttons = cards[1]->findChildren<QPushButton*>();
            ASSERT_FALSE(buttons.isEmpty());
            focus = buttons.front();
        }
        focus->setFocus();
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return QApplication::focusWidget() == focus; }));
        for (int press = 0; press < 2; ++press) {
            QTest::keyClick(focus, Qt::Key_Return);
            QApplication::processEvents();
        }
        EXPECT_EQ(sent, test.sent);
    }
}

TEST_F(ReviewViewsTest, TheCardsSecondaryLinesAreSmallerThanItsTitle)
{
    DesktopCommand command;
    command.id = "cmd-fonts";
    command.chatId = "c1";
    command.command = "npm test";
    command.status = CommandStatus::approval;
    command.purpose = "run the tests";
    command.trustOffer = DesktopCommand::TrustOffer::available;
    command.details = std::vector<std::string>{"src/a.txt"};
    CommandApprovalCard card(command, [](const DesktopCommand&, bool, std::optional<CommandRemember>) {}, {});
    // The title's font is the measure: the expected caption and callout sizes are derived from it,
    // so the test does not depend on the desktop's font size.
    const qreal body = card.titleLabel()->font().pointSizeF();
    auto textOf = [&](std::string_view key) { return QString::fromStdString(L10n::shared().text(key)); };
    // These two labels are found by what they say, as the test has no accessor to reach them by.
    QLabel* purpose = nullptr;
    QLabel* trust = nullptr;
    for (auto* label : card.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("run the tests")) purpose = label;
        if (label->text() == textOf("DESKTOP_COMMAND_SAFETY.TRUST_PROJECT_HINT")) trust = label;
    }
    ASSERT_NE(purpose, nullptr);
    ASSERT_NE(trust, nullptr);
    struct Case {
        const char* what;
        qreal size;
        qreal expected;
    };
    const Case cases[] = {
        {"chip line", card.chipLabel()->font().pointSizeF(), captionFont(card.titleLabel()->font()).pointSizeF()},
        {"trust notice", trust->font().pointSizeF(), captionFont(card.titleLabel()->font()).pointSizeF()},
        {"command", card.commandLabel()->font().pointSizeF(), calloutFont(card.titleLabel()->font()).pointSizeF()},
        {"purpose", purpose->font().pointSizeF(), calloutFont(card.titleLabel()->font()).pointSizeF()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_DOUBLE_EQ(test.size, test.expected);
        // Besides matching its style, each line must be strictly smaller than the title, which
        // would fail if the styles gave back the size they were handed.
        EXPECT_LT(test.size, body);
    }
}

TEST_F(ReviewViewsTest, TheCommandShowsAtMostEightLinesAlsoWhenALongLineWraps)
{
    std::string manyLines;
    for (int i = 0; i < 20; ++i) manyLines += "echo line " + std::to_string(i) + "\n";
    // Has no line break at all, so it exceeds eight lines just by wrapping; a limit that counted
    // line breaks would let it through.
    std::string oneLongLine = "echo";
    for (int i = 0; i < 600; ++i) oneLongLine += " word" + std::to_string(i);
    for (const auto& line : {manyLines, oneLongLine}) {
        SCOPED_TRACE(line.substr(0, 20));
        DesktopCommand command;
        command.id = "cmd-long";
        command.chatId = "c1";
        command.command = line;
        command.status = CommandStatus::approval;
        CommandApprovalCard card(command, {}, {});
        // Wrapping makes the height depend on the width. A layout without such a dependence
        // reports no positive height, and the size hint serves instead.
        card.resize(420, card.heightForWidth(420) > 0 ? card.heightForWidth(420) : card.sizeHint().height());
        card.show();
        QApplication::processEvents();
        const QLabel* shown = card.commandLabel();
        ASSERT_NE(shown, nullptr);
        const int lineHeight = QFontMetrics(shown->font()).lineSpacing();
        // The 16 pixels leave room for the label's padding. The lower bound next to it keeps a
        // label that shows a line or two from passing.
        EXPECT_LE(shown->height(), 8 * lineHeight + 16) << "at most eight lines, whatever the command's length";
        EXPECT_GE(shown->height(), 7 * lineHeight) << "a long command fills its eight lines";
        savedGrab(card, "approval-card-long.png");
    }
}

TEST_F(ReviewViewsTest, ApprovalCardDecisionsReachTheApprovalCentre)
{
    DesktopCommand command;
    command.id = "cmd-1";
    command.chatId = "c1";
    command.command = "npm\ttest";
    command.status = CommandStatus::approval;
    command.ruleOptions = std::vector<CommandRuleOption>{{CommandRuleKind::exact, {"npm", "test"}},
                                                         {CommandRuleKind::prefix, {"npm"}}};
    command.trustOffer = DesktopCommand::TrustOffer::available;
    command.offerSandboxAuto = true;
    command.purpose = "Run the tests";

    // The host's road: the run coordinator hands the decision to the approval centre.
    std::vector<std::pair<bool, std::optional<CommandRemember>>> sent;
    CommandApprovalCard card(command, [&](const DesktopCommand& decided, bool approved, std::optional<CommandRemember> remember) {
        sent.emplace_back(approved, remember);
        approvals->decide(decided.id, ApprovalCenter::Decision{approved, remember});
    }, {});
    card.resize(640, card.sizeHint().height());
    card.show();
    QApplication::processEvents();
    // The tab in the command is spelled out on the card, so what a person approves shows
    // characters that would otherwise look like a space.
    EXPECT_EQ(card.commandLabel()->text(), "npm\\u0009test");
    EXPECT_EQ(card.chipLabel()->text().toStdString(),
              L10n::shared().text("DESKTOP_COMMAND_SAFETY.CHIP.SANDBOX_OFF") + " \u00b7 " +
                  L10n::shared().text("DESKTOP_COMMAND_SAFETY.CHIP.NETWORK_OFF"));
    ASSERT_TRUE(card.alwaysAllowMenu());
    ASSERT_TRUE(card.trustButton());
    ASSERT_TRUE(card.sandboxAutoButton());
    // Taken before the clicks, so the colours are those of a card still waiting.
    const QImage picture(savedGrab(card, "approval-card.png"));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("commandSymbol"))->property("symbol").toString(), QStringLiteral("terminal"));
    {
        // The header's symbol is drawn in the accent colour, the panel link in the link colour.
        const auto share = [&](const QWidget* part, QColor colour) {
            const QRect area(part->mapTo(&card, QPoint()), part->size());
            int near = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor pixel = picture.pixelColor(x, y);
                    // Adds one for each pixel whose channels together differ from the wanted
                    // colour by less than 60, which lets smoothed edges close to it count as well.
                    near += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                std::abs(pixel.blue() - colour.blue()) < 60;
                }
            return near;
        };
        EXPECT_GT(share(card.findChild<QLabel*>(QStringLiteral("commandSymbol")), card.palette().color(QPalette::Highlight)), 10);
        EXPECT_GT(share(card.findChild<QPushButton*>(QStringLiteral("commandPanelLink")), card.palette().color(QPalette::Link)), 10);
    }
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("warning")), nullptr) << "no warnings without an offline network use or notices";

    // Waiting blocks until a decision is there, so it runs on a thread of its own while this one
    // clicks. The click calls the callback before it returns, so get() needs no further events.
    auto waited = std::async(std::launch::async, [&] { return approvals->wait("cmd-1", token); });
    QTest::mouseClick(card.primaryButton(), Qt::LeftButton);
    const auto decision = waited.get();
    EXPECT_TRUE(decision.approved);
    EXPECT_FALSE(decision.remember);

    QTest::mouseClick(card.trustButton(), Qt::LeftButton);
    QTest::mouseClick(card.sandboxAutoButton(), Qt::LeftButton);
    // Entry 1 is the prefix rule, in the order of the command's rule options; it sends the kind of
    // rule to remember along with the approval.
    card.alwaysAllowMenu()->menu()->actions().at(1)->trigger();
    QTest::mouseClick(card.denyButton(), Qt::LeftButton);
    EXPECT_EQ(sent, (std::vector<std::pair<bool, std::optional<CommandRemember>>>{
                        {true, std::nullopt},
                        {true, CommandRemember::trustProject},
                        {true, CommandRemember::sandboxAuto},
                        {true, CommandRemember::prefix},
                        {false, std::nullopt}}));

    // A built-in action shows the built-in chip whatever its sandbox flag, and its own labels.
    command.builtin = DesktopCommand::Builtin::fileMove;
    command.sandboxed = true;
    command.fileMoves = std::vector<DesktopCommand::FileMove>{{"/a.txt", "/b.txt"}};
    // Offering trust is switched off and the rule options are cleared, so the two controls are not
    // made at all and their accessors return null, as does the one for the command's text.
    command.trustOffer = DesktopCommand::TrustOffer::adminDisabled;
    command.ruleOptions.reset();
    CommandApprovalCard move(command, {}, {});
    EXPECT_TRUE(move.chipLabel()->text().startsWith(QString::fromStdString(L10n::shared().text("DESKTOP_COMMAND_SAFETY.CHIP.BUILTIN"))));
    EXPECT_EQ(move.primaryButton()->text().toStdString(), L10n::shared().text("LOCAL_COMMANDS.ALLOW_MOVE"));
    EXPECT_FALSE(move.commandLabel());
    EXPECT_FALSE(move.trustButton());
    EXPECT_FALSE(move.alwaysAllowMenu());
}

TEST_F(ReviewViewsTest, TheHostMakesAModelPerChatAndReloadsWhenTheRunEnds)
{
    // The host asks for this through its second callback, so changing it here plays the start and
    // end of a run.
    bool live = true;
    int made = 0;
    ChangesPanelHost host(
        [&](const std::string& chatId) {
            // Counts the models made, to tell a reload of the same model from the making of a new
            // one.
            ++made;
            return std::make_unique<ChangesModel>(ChangesModel::Environment{chatId, chat.account, review, {}, keyText, {}, clock});
        },
        [&](const std::string&) { return live; });
    host.setChatId("c1");
    ASSERT_TRUE(host.model());
    // Leaves a trace in the first model, which must not turn up in the one made for the next chat.
    host.model()->setFilter("x");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !host.model()->loading(); }));
    EXPECT_TRUE(host.model()->result()->files.empty());

    // A change journalled during the run shows once the run has gone, not before.
    put("/late.txt", "a\n");
    auto context = contextFor("m1");
    call(*context, "write_file", JSONValue::object({{"file_path", "/late.txt"}, {"content", "b\n"}}));
    // The change is already in the journal, but the run still counts as live, so this notice must
    // not cause a reload.
    host.liveRunsChanged();
    QApplication::processEvents();
    EXPECT_TRUE(host.model()->result()->files.empty());
    live = false;
    host.liveRunsChanged();
    // The result is tested before it is used, since there may be none for a moment while the model
    // reloads.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return host.model()->result() && !host.model()->result()->files.empty(); }));

    // Another chat: a fresh model with its initial state.
    host.setChatId("c2");
    // Two models for two chats: the reload at the end of the run kept the first one.
    EXPECT_EQ(made, 2);
    EXPECT_EQ(host.model()->filter(), "");
    EXPECT_EQ(host.model()->scope(), ChangesModel::Scope::lastTurn());
    // The second chat starts a load as well; it is awaited so that the host is not destroyed while
    // it runs.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !host.model()->loading(); }));
}

} // namespace
