// The tracked-changes screen and the attachment chips under a prompt, as a person sees them.

#include "Korvane/Chat/MessageView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MessageExportSheet.h"
#include "Korvane/Messages/PromptAttachmentsView.h"
#include "Korvane/Messages/QuickEditPrompts.h"
#include "Korvane/Messages/TrackedChangesView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/ContinuousRoundedRect.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>

#include "support/SymbolInk.h"
#include "support/WidgetApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace Korvane {
namespace {

using TestSupport::application;

// Looks a key up through the same shared L10n the widgets are compared against, so an expectation
// holds in whatever language is active. Placeholders are filled from the map: {{"current", "2"},
// {"total", "5"}} fills current with 2 and total with 5.
QString text(std::string_view key, const TranslationParameters& values = {})
{
    return QString::fromStdString(L10n::shared().text(key, values));
}

// Runs the event loop until the condition holds or ten seconds have passed. The condition is asked
// once more at the end, so the result describes the final state and not the reason the loop
// stopped. A condition that already holds returns true without any event being processed.
bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return condition();
}

// Writes a grab of the widget to the temporary folder for a person to look at. The result of
// save() is ignored, so a folder that can't be written to doesn't fail a test, and a later run
// overwrites the picture of the same name.
void savePicture(QWidget& widget, const char* name)
{
    widget.grab().toImage().save(QDir::temp().filePath(QString::fromLatin1(name)));
}

// Builds the smallest message these screens need. The default status is that of a finished answer;
// cases about failed, stopped or streaming answers pass another one. Fields not set here, such as
// createdAt, keep the defaults of ChatMessage.
ChatMessage version(std::string id, std::string prompt, std::string response, std::string status = "afgerond")
{
    ChatMessage message;
    message.id = std::move(id);
    message.type = "tekst";
    message.prompt = std::move(prompt);
    message.response = std::move(response);
    message.status = std::move(status);
    return message;
}

// Finds a descendant at any depth by both type and object name, and gives null when either doesn't
// match. The object names are therefore a contract between the widgets and these tests: renaming
// one, or changing its widget class, breaks the lookup.
template <class W> W* child(const QWidget& parent, const char* name)
{
    return parent.findChild<W*>(QString::fromLatin1(name));
}

// Gives the screen a full set of services that record their calls in the fixture's members.
// Nothing is sent, exported or stored, so a test acts on the view and then reads the matching
// record. The lambdas hold this, so a view must not call them after the fixture is gone.
class TrackedChangesScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because no QWidget can be made without an application object.
        application();
        services.onSend = [this](const std::string& text, const DesktopCore::AnyValue::Map& settings) {
            sent.emplace_back(text, settings);
        };
        services.onRestore = [this](int index) { restored.push_back(index); };
        services.onClose = [this] { ++closed; };
        // A notice without text is recorded as an empty string, so withdrawing a notice also adds
        // an entry and notices.back() is then empty.
        services.notice = [this](std::optional<std::string> text) { notices.push_back(text.value_or("")); };
        // Copies out just the parts of the request that tests compare, together with the headers
        // choice from the export sheet.
        services.exportAnswer = [this](const MessageExporter::Request& request, bool headers) {
            exported.push_back({request.format, request.response, request.suggestedName, headers});
        };
        // Records what would be saved and parks the callback instead of answering. The view thus
        // stays in its saving state until the test calls pendingSave with an error or with {} for
        // success. A second save replaces the parked callback, so a test has to answer the first
        // one before it.
        services.save = [this](const ChatMessage& shown, const std::string& response,
                               std::function<void(TrackedChangesView::Saved)> done) {
            saves.emplace_back(shown.id, response);
            pendingSave = std::move(done);
        };
    }

    // The view is shown and its events are processed before it is returned, because isVisible() on
    // a child is false as long as an ancestor is hidden. The fixed size leaves the short sample
    // texts room on a single line, which the pixel checks rely on.
    std::unique_ptr<TrackedChangesView> make(std::vector<ChatMessage> messages, std::string chatId = "c1")
    {
        auto view = std::make_unique<TrackedChangesView>(std::move(chatId), services);
        view->resize(900, 640);
        view->setMessages(std::move(messages));
        view->show();
        QApplication::processEvents();
        return view;
    }

    struct Export {
        HistoryExportFormat format;
        QString response, name;
        bool headers;
    };
    TrackedChangesView::Services services;
    std::vector<std::pair<std::string, DesktopCore::AnyValue::Map>> sent;
    // Zero-based indexes, as the view hands them over: restoring what the title calls version 2
    // records 1.
    std::vector<int> restored;
    int closed = 0;
    std::vector<std::string> notices;
    std::vector<Export> exported;
    std::vector<std::pair<std::string, std::string>> saves;
    // Empty until the view asks for a save. Calling an empty std::function throws, so the tests
    // first check that a save was requested.
    std::function<void(TrackedChangesView::Saved)> pendingSave;
};

TEST_F(TrackedChangesScreenTest, StepsThroughVersionsAndFollowsTheLatest)
{
    // Version i has id "mi", so the five messages differ in id, prompt and response.
    std::vector<ChatMessage> five;
    for (int i = 1; i <= 5; ++i) five.push_back(version("m" + std::to_string(i), "p" + std::to_string(i), "tekst " + std::to_string(i)));
    auto view = make(five);
    auto* title = child<QLabel>(*view, "trackedChangesTitle");
    auto* previous = child<QToolButton>(*view, "previousVersion");
    auto* next = child<QToolButton>(*view, "nextVersion");
    auto* restore = child<QToolButton>(*view, "restoreVersion");
    // The title counts from one while currentIndex() counts from zero: five messages give "5 of 5"
    // in the title and index 4.
    EXPECT_EQ(title->text(), text("CHAT.TRACKED_CHANGES.VERSION_OF", {{"current", "5"}, {"total", "5"}}));
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(restore->isVisible()) << "the latest version has nothing to restore to";

    // Back to version 2 by keyboard and button; the chat can be restored there.
    view->activateWindow();
    // Key shortcuts are matched against the active window, so the Ctrl+[ below would be lost if
    // the window were not active yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_BracketLeft, Qt::ControlModifier);
    // One step by keyboard and two by button: index 4 goes to 3, then 2, then 1, which the title
    // calls version 2.
    for (int i = 0; i < 2; ++i) previous->click();
    EXPECT_EQ(view->currentIndex(), 1);
    EXPECT_EQ(title->text(), text("CHAT.TRACKED_CHANGES.VERSION_OF", {{"current", "2"}, {"total", "5"}}));
    ASSERT_TRUE(restore->isVisible());
    restore->click();
    EXPECT_EQ(restored, std::vector<int>{1});

    // A sixth version arrives: the view follows it.
    five.push_back(version("m6", "p6", "tekst 6"));
    // The view stood at index 1 and no longer at the end, yet a new last version still takes it
    // there, to index 5.
    view->setMessages(five);
    EXPECT_EQ(view->currentIndex(), 5);
    // Chosen version 5 of 6, then the chat shrinks to 3: the last one left is shown.
    previous->click();
    EXPECT_EQ(view->currentIndex(), 4);
    // Keeps m1 to m3, so index 4 no longer exists and the view has to fall back to index 2.
    // Without that step the current index would point past the end of the messages.
    five.resize(3);
    view->setMessages(five);
    EXPECT_EQ(view->currentIndex(), 2);
    child<QToolButton>(*view, "closeTrackedChanges")->click();
    EXPECT_EQ(closed, 1);
}

TEST_F(TrackedChangesScreenTest, MarksChangesAgainstThePreviousVersionOnly)
{
    // The two answers differ in one word, so exactly one removal and one insertion are expected:
    // "kat" out, "hond" in.
    auto view = make({version("m1", "Schrijf", "De kat zit op de mat."), version("m2", "Korter", "De hond zit op de mat.")});
    auto* note = child<QLabel>(*view, "changesNote");
    EXPECT_TRUE(note->isVisible());
    ASSERT_TRUE(view->changesText()->isVisible());
    EXPECT_FALSE(child<MarkdownView>(*view, "versionMarkdown")->isVisible());
    // Removed "kat" struck through before the inserted "hond".
    bool struck = false, underlined = false;
    QString plain;
    // A fragment is a stretch of text with one character format. Comparing whole fragments with
    // "kat" and "hond" therefore also checks the extent of the marks: if a space were marked along
    // with the word, the fragment would read differently and the flag would stay false.
    for (QTextBlock block = view->changesText()->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const auto fragment = it.fragment();
            plain += fragment.text();
            if (fragment.text() == "kat") struck = fragment.charFormat().fontStrikeOut();
            if (fragment.text() == "hond") underlined = fragment.charFormat().fontUnderline();
        }
    // The old and the new word stand directly against each other because the spaces on both sides
    // belong to the unchanged text.
    EXPECT_EQ(plain, "De kathond zit op de mat.");
    EXPECT_TRUE(struck);
    EXPECT_TRUE(underlined);
    savePicture(*view, "korvane-tracked-changes.png");
    // The picture holds red and green ink where the words were changed.
    const QImage image = view->grab().toImage();
    // Counts pixels within loose colour ranges instead of looking for exact colours, since
    // antialiased letters are mostly blends of the ink and what lies behind them.
    int red = 0, green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
            if (c.green() > 120 && c.red() < 90 && c.blue() < 110) ++green;
        }
    EXPECT_GT(red, 10) << "the removed word is drawn in red";
    EXPECT_GT(green, 10) << "the inserted word is drawn in green";

    // Hiding changes shows the version as Markdown; so does the first version.
    child<QToolButton>(*view, "changesToggle")->click();
    EXPECT_FALSE(view->showsChanges());
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(child<MarkdownView>(*view, "versionMarkdown")->isVisible());
    // Changes are switched on again before stepping back, so the Markdown seen on the first
    // version is due to the lack of a predecessor and not to the toggle.
    view->setShowChanges(true);
    view->showPrevious();
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(child<MarkdownView>(*view, "versionMarkdown")->isVisible()) << "the first version has nothing to compare";
}

TEST_F(TrackedChangesScreenTest, OffersWhatEachVersionAllows)
{
    // One character over the limit. The finished version above uses a prompt of 100 characters and
    // gets no button for the full prompt; this one, with 101, does.
    const std::string longPrompt(101, 'x');
    // Each row gives a version, its chat id and whether the chat is running, then what the toolbar
    // must offer. Shown and enabled are separate columns: the chat "offline-1" still shows the
    // export button but disabled, while a failed or stopped version hides it. A streaming version
    // and a running chat both lock the actions, but copying stays on offer in the running chat.
    const struct {
        const char* name;
        ChatMessage shown;
        std::string chatId;
        bool running;
        bool copy, exportShown, exportEnabled, actionsEnabled, fullPrompt, generating;
    } cases[] = {
        {"a finished version", version("a", std::string(100, 'y'), "klaar"), "c1", false, true, true, true, true, false, false},
        {"a long prompt", version("a", longPrompt, "klaar"), "c1", false, true, true, true, true, true, false},
        {"a local chat", version("a", "p", "klaar"), "offline-1", false, true, true, false, true, false, false},
        {"a failed version", version("a", "p", "mis", "error"), "c1", false, false, false, true, true, false, false},
        {"a stopped version", version("a", "p", "half", "gestopt"), "c1", false, false, false, true, true, false, false},
        {"a version being written", version("a", "p", "bez", "streaming"), "c1", false, false, false, false, false, false, true},
        {"a run of the chat", version("a", "p", "klaar"), "c1", true, true, true, false, false, false, false},
    };
    for (const auto& test : cases) {
        // The tested version comes second, after a finished one, so that there is a version to
        // step back to and the previous button can be checked in every row.
        auto view = make({version("z", "eerste", "eerste"), test.shown}, test.chatId);
        view->setRunning(test.running);
        EXPECT_EQ(child<QToolButton>(*view, "copyVersion")->isVisible(), test.copy) << test.name;
        EXPECT_EQ(child<QToolButton>(*view, "exportVersion")->isVisible(), test.exportShown) << test.name;
        // The enabled state is compared just for a visible button; for a hidden one the table's
        // value says nothing about the screen.
        if (test.exportShown) {
            EXPECT_EQ(child<QToolButton>(*view, "exportVersion")->isEnabled(), test.exportEnabled) << test.name;
        }
        for (const char* name : {"changesToggle", "editVersion", "quickEdits"})
            EXPECT_EQ(child<QToolButton>(*view, name)->isEnabled(), test.actionsEnabled) << test.name << " " << name;
        EXPECT_EQ(child<QToolButton>(*view, "fullPrompt")->isVisible(), test.fullPrompt) << test.name;
        EXPECT_EQ(child<QWidget>(*view, "versionGenerating")->isVisible(), test.generating) << test.name;
        if (test.generating) {
            // A small busy indicator stands before the text, which is the key's text alone.
            auto* indicator = view->findChild<QProgressBar*>(QStringLiteral("versionGeneratingIndicator"));
            auto* label = view->findChild<QLabel*>(QStringLiteral("versionGeneratingText"));
            ASSERT_TRUE(indicator && label) << test.name;
            EXPECT_TRUE(indicator->isVisible()) << test.name;
            // In Qt a progress bar whose minimum and maximum are both 0 shows a busy animation
            // instead of a percentage.
            EXPECT_EQ(indicator->maximum(), 0) << "it shows no amount";
            EXPECT_EQ(label->text(), text("CHAT.TRACKED_CHANGES.GENERATING_RESPONSE"));
            // The positions are mapped to the view first, because x() is relative to a widget's
            // own parent and the two need not share one.
            EXPECT_LT(indicator->mapTo(view.get(), QPoint()).x(), label->mapTo(view.get(), QPoint()).x());
            savePicture(*view, "korvane-tracked-changes-generating.png");
        }
        EXPECT_TRUE(child<QToolButton>(*view, "previousVersion")->isEnabled()) << test.name << ": stepping stays possible";
    }
}

// Each export format is offered with its own symbol, drawn, beside its text.
TEST_F(TrackedChangesScreenTest, EachExportFormatCarriesItsSymbol)
{
    auto view = make({version("a", "p", "klaar")});
    auto* menu = child<QToolButton>(*view, "exportVersion")->menu();
    ASSERT_TRUE(menu);
    const auto items = menu->actions();
    // Checked before the loop because items are taken by index; the order of the menu is part of
    // the expectation.
    ASSERT_EQ(items.size(), 3);
    const struct {
        const char* key;
        const char* symbol;
    } expected[] = {{"MESSAGE.EXPORT_TO_WORD", "doc.richtext"},
                    {"MESSAGE.EXPORT_TO_POWERPOINT", "rectangle.on.rectangle"},
                    {"MESSAGE.EXPORT_TO_PDF", "doc.text"}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(expected[n].symbol);
        EXPECT_EQ(items[n]->text(), text(expected[n].key));
        // The action's object name carries the symbol's name, which lets the test tell which
        // symbol was chosen without comparing pictures.
        EXPECT_EQ(items[n]->objectName(), QString::fromUtf8(expected[n].symbol));
        const auto drawn = items[n]->icon().pixmap(16, 16);
        ASSERT_FALSE(drawn.isNull());
        // A pixmap can be non-null and still fully transparent, so its ink is checked as well.
        EXPECT_GT(TestSupport::symbolInk(drawn).alpha(), 0) << "the symbol draws";
    }
}

TEST_F(TrackedChangesScreenTest, EditsAreSavedInPlaceAndKeptWhenSavingFails)
{
    auto view = make({version("m1", "p", "Oud antwoord")});
    child<QToolButton>(*view, "editVersion")->click();
    ASSERT_TRUE(view->editing());
    EXPECT_EQ(view->editor()->toPlainText(), "Oud antwoord");
    EXPECT_FALSE(child<QToolButton>(*view, "latestVersion")->isEnabled()) << "no stepping away while editing";
    view->editor()->setPlainText("Nieuw antwoord");
    savePicture(*view, "korvane-tracked-changes-editing.png");

    auto* save = child<QPushButton>(*view, "saveVersion");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The key goes to the editor and not to the view, so the shortcut must work while the text
    // field has the focus, as it does when a person is typing.
    QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(saves.size(), 1u) << "Ctrl+S saves";
    EXPECT_EQ(saves[0], std::make_pair(std::string("m1"), std::string("Nieuw antwoord")));
    EXPECT_EQ(save->text(), text("CHAT.TRACKED_CHANGES.SAVING"));
    EXPECT_FALSE(save->isEnabled()) << "one save at a time";
    // click() does nothing on a disabled button, so the count stays at one while the first save is
    // unanswered.
    save->click();
    EXPECT_EQ(saves.size(), 1u);
    // Answers the parked save with an error. The typed text must survive, as the editor holds the
    // only copy of it that wasn't stored.
    pendingSave(std::unexpected(std::string("geen verbinding")));
    EXPECT_TRUE(view->editing()) << "a failed save leaves the editor open";
    EXPECT_EQ(view->editor()->toPlainText(), "Nieuw antwoord");
    EXPECT_EQ(notices.back(), text("APP_MESSAGES.M_247456A484A9", {{"value1", "geen verbinding"}}).toStdString());

    save->click();
    // A default-made result means success: the editor closes and the other notice is given.
    pendingSave({});
    EXPECT_FALSE(view->editing());
    EXPECT_EQ(notices.back(), text("APP_MESSAGES.M_79931A8143FD").toStdString());

    // The outcome is told even when the view closed before the answer came.
    child<QToolButton>(*view, "editVersion")->click();
    view->editor()->setPlainText("Later antwoord");
    child<QPushButton>(*view, "saveVersion")->click();
    // The three are the failed save, its retry and this one; the click on the disabled button
    // added none.
    ASSERT_EQ(saves.size(), 3u);
    // Drops the notices of the earlier saves, so that one of them can't pass for the message
    // expected below.
    notices.clear();
    // The view is destroyed before its callback runs. The callback must therefore get by with what
    // it holds itself, including the notice service, and must not reach into the view.
    view.reset();
    pendingSave(std::unexpected(std::string("geen verbinding")));
    ASSERT_FALSE(notices.empty()) << "the failed save is told";
    EXPECT_EQ(notices.back(), text("APP_MESSAGES.M_247456A484A9", {{"value1", "geen verbinding"}}).toStdString());
}

// The colours of a stretch of a grab: the one most of its pixels have (what is behind the text) and
// the one that stands out most from it (the text's own ink).
struct Shades {
    QColor ground, ink;
};

// Counts exact pixel values in the box, whose right and bottom edges are included as QRect defines
// them. Antialiasing spreads the text over many intermediate shades, so the plain background wins
// the count even behind letters. The box must lie within the image. An empty box gives two invalid
// colours.
Shades shadesIn(const QImage& image, const QRect& box)
{
    std::map<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    Shades shades;
    if (counts.empty()) return shades;
    shades.ground = QColor(std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first);
    // Starting from the ground means a box of a single colour reports ink equal to ground. Because
    // contrast is compared and not lightness, the search finds dark text on a light page and light
    // text on a dark one alike.
    shades.ink = shades.ground;
    for (const auto& [pixel, count] : counts)
        if (Appearance::contrast(QColor(pixel), shades.ground) > Appearance::contrast(shades.ink, shades.ground))
            shades.ink = QColor(pixel);
    return shades;
}

// `colour` at `opacity` over `ground`.
QColor over(const QColor& ground, const QColor& colour, double opacity)
{
    // Blends one channel in a straight line and rounds to the nearest value. Black at 0.06 over
    // white gives 255 - 15.3 = 239.7, so 240 in each channel.
    const auto mix = [opacity](int under, int top) { return int(std::lround(under + (top - under) * opacity)); };
    return QColor(mix(ground.red(), colour.red()), mix(ground.green(), colour.green()),
                  mix(ground.blue(), colour.blue()));
}

// The largest difference in one channel, not the sum: colours 10 apart in red and 5 apart in green
// have distance 10. A tolerance of 2 thus allows each channel to be off by 2. Alpha is left out.
int distance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// A change of appearance while a marked version is on screen: the kept words, the red and green
// marks and the note above them are all drawn in the colours of the new palette, on the pixels.
TEST_F(TrackedChangesScreenTest, TheMarkedTextFollowsAChangeOfAppearance)
{
    // The palette belongs to the whole application, so it is put back however the test ends, also
    // when an ASSERT returns early. The view is declared after the guard and is destroyed before
    // it, so it doesn't see the palette go back.
    const QPalette before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    // The view is built in light, which makes the dark round of the loop below a real change on a
    // living widget.
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    auto view =
        make({version("m1", "Schrijf", "De kat zit op de mat."), version("m2", "Korter", "De hond zit op de mat.")});
    MarkdownTextView* marked = view->changesText();
    auto* note = child<QLabel>(*view, "changesNote");
    ASSERT_TRUE(marked->isVisible());
    ASSERT_TRUE(note->isVisible());
    EXPECT_DOUBLE_EQ(note->font().pointSizeF(), calloutFont(view->font()).pointSizeF())
        << "the note is in the callout size";
    // Kept words carry no colour of their own: they are drawn in whatever text colour the palette has.
    for (QTextBlock block = marked->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Struck-through and underlined fragments are skipped, since those carry the mark
            // colours. A fixed colour on any other fragment would stay the same when the palette
            // changes and could become unreadable on the new page.
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontStrikeOut() || format.fontUnderline()) continue;
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << it.fragment().text().toStdString();
        }

    // Characters [from, to) of the marked text's only line, in the view's coordinates.
    const auto span = [&](int from, int to) {
        const QTextBlock block = marked->document()->begin();
        // Reads the first layout line, so the text must not wrap; the positions used below all lie
        // on that line.
        const QTextLine line = block.layout()->lineAt(0);
        const QPointF at = marked->document()->documentLayout()->blockBoundingRect(block).topLeft();
        const QRectF box(QPointF(line.cursorToX(from), line.y()) + at,
                         QPointF(line.cursorToX(to), line.y() + line.height()) + at);
        // toAlignedRect() rounds outwards and may take in a sliver of the neighbouring characters,
        // so a pixel is trimmed on the left, right and bottom. The mapping starts from the
        // viewport and adds no scroll offset, so it holds for a text that isn't scrolled.
        return box.toAlignedRect().adjusted(1, 0, -1, -1).translated(marked->viewport()->mapTo(view.get(), QPoint()));
    };
    // What the person selected stays selected while the text is written again.
    QTextCursor selection(marked->document());
    // In "De kathond zit op de mat." the removed word takes positions 3 to 6, the inserted one 6
    // to 10 and a space follows, so 11 to 14 is "zit".
    selection.setPosition(11);
    selection.setPosition(14, QTextCursor::KeepAnchor);
    marked->setTextCursor(selection);
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const bool dark = scheme == Appearance::Scheme::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(Appearance::palette(scheme));
        // Several rounds, because handling a palette change can post further events, such as those
        // for layout and repainting.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        ASSERT_EQ(marked->document()->toPlainText(), "De kathond zit op de mat.");
        EXPECT_EQ(marked->textCursor().selectedText(), "zit");
        const QImage image = view->grab().toImage();
        savePicture(*view, dark ? "korvane-tracked-changes-dark.png" : "korvane-tracked-changes-light.png");
        // The clock is in the secondary ink of the appearance shown.
        auto* clock = child<QLabel>(*view, "versionTime");
        // The clock is a pixmap, whose pixels don't change with the palette as a label's text
        // does. It has to be drawn again, and an icon left over from the other appearance would
        // differ clearly in lightness.
        EXPECT_LT(std::abs(TestSupport::symbolInk(clock->pixmap()).lightness() -
                           Appearance::secondaryInk(clock->palette()).lightness()),
                  24);
        const QPalette palette = marked->palette();
        // Makes sure the new palette reached the widget before colours are measured; otherwise the
        // checks below would compare against the wrong appearance.
        ASSERT_EQ(Appearance::isDark(palette), dark);

        // Positions 10 to 25 run from the space after "hond" to the final full stop. The selected
        // "zit" is among them, but the page remains the most frequent colour as long as the
        // unselected rest has more pixels of one shade than the selection has.
        const Shades kept = shadesIn(image, span(10, 25));
        EXPECT_EQ(Appearance::isDark(palette), kept.ground.lightness() < 128)
            << "the page went " << (dark ? "dark" : "light");
        // 4.5 to 1 is the contrast ratio that the WCAG AA level asks of normal-sized text.
        EXPECT_GE(Appearance::contrast(kept.ink, kept.ground), 4.5) << "the kept words read on the page";
        EXPECT_EQ(kept.ink.lightness() > kept.ground.lightness(), dark)
            << "light words on a dark page, dark ones on a light page";

        const struct {
            const char* what;
            QRect box;
            Appearance::Tone tone;
        } marks[] = {{"removed", span(3, 6), Appearance::Tone::error},
                     {"inserted", span(6, 10), Appearance::Tone::success}};
        for (const auto& [what, box, tone] : marks) {
            const QColor colour = Appearance::tone(tone, palette);
            const Shades shades = shadesIn(image, box);
            // The expected ground is the tone at 12 % over the page colour measured in this same
            // grab, so the check works in both appearances. A tolerance of 2 leaves room for
            // rounding in the blend.
            EXPECT_LE(distance(shades.ground, over(kept.ground, colour, 0.12)), 2)
                << what << ": behind it a faint tint of " << colour.name().toStdString() << ", found "
                << shades.ground.name().toStdString();
            // A much wider tolerance than for the tint: thin letter strokes are antialiased, and
            // even their strongest pixel may not reach the full colour.
            EXPECT_LE(distance(shades.ink, colour), 40) << what << ": drawn in " << colour.name().toStdString()
                                                        << ", found " << shades.ink.name().toStdString();
        }

        const QRect noteBox(note->mapTo(view.get(), QPoint()), note->size());
        const Shades noteShades = shadesIn(image, noteBox);
        const QColor accent = palette.color(QPalette::Highlight);
        const QColor otherAccent =
            Appearance::palette(dark ? Appearance::Scheme::light : Appearance::Scheme::dark).color(QPalette::Highlight);
        // Small text seldom shows its pure colour, so the ink need only lie nearer to this
        // appearance's accent than to the other one's. The comparison is strict, so it relies on
        // the two accents being different.
        EXPECT_LT(distance(noteShades.ink, accent), distance(noteShades.ink, otherAccent))
            << "the note in this appearance's accent " << accent.name().toStdString() << ", found "
            << noteShades.ink.name().toStdString();
    }
}

// While editing, the editor sits inside a thin separator-coloured line with rounded corners, and
// save, the main action, is drawn filled with the accent colour.
TEST_F(TrackedChangesScreenTest, TheEditorIsFramedAndSaveStandsOut)
{
    auto view = make({version("m1", "p", "Oud antwoord")});
    view->startEditing();
    ASSERT_TRUE(view->editing());
    QApplication::processEvents();
    const QImage image = view->grab().toImage();
    savePicture(*view, "korvane-tracked-changes-editor-frame.png");

    const QWidget* frame = view->editor()->parentWidget();
    const QRect edge(frame->mapTo(view.get(), QPoint()), frame->size());
    const QRgb separator = view->palette().color(QPalette::Mid).rgb();
    // Sampled two pixels outside the frame at half its height, where neither the line nor a corner
    // can be hit. The check below ensures that line and surroundings differ, as otherwise the edge
    // and corner expectations would mean the same.
    const QRgb ground = image.pixel(edge.left() - 2, edge.center().y());
    ASSERT_NE(ground, separator);
    const struct {
        const char* where;
        QPoint at;
        QRgb colour;
    } pixels[] = {
        {"left edge", {edge.left(), edge.center().y()}, separator},
        {"right edge", {edge.right(), edge.center().y()}, separator},
        {"top edge", {edge.center().x(), edge.top()}, separator},
        {"bottom edge", {edge.center().x(), edge.bottom()}, separator},
        {"top left corner, outside the curve", edge.topLeft(), ground},
        {"a pixel in from that corner, still outside a curve of 6", edge.topLeft() + QPoint(1, 1), ground},
        {"bottom right corner", edge.bottomRight() - QPoint(1, 1), ground},
    };
    // With a circular corner of radius 6 the arc's centre is at (6, 6). The pixel at offset (1, 1)
    // has its centre at (1.5, 1.5), about 6.4 away, so just outside the arc. The last entry is the
    // mirror image of that pixel, as bottomRight() is the last pixel inside the rectangle. Colours
    // are compared by name to make a failure readable.
    for (const auto& [where, at, colour] : pixels)
        EXPECT_EQ(QColor(image.pixel(at)).name().toStdString(), QColor(colour).name().toStdString()) << where;

    auto* save = child<QPushButton>(*view, "saveVersion");
    const QImage button = save->grab().toImage();
    // Four pixels in at half height is past the button's outline and before its label, so the fill
    // itself is measured.
    EXPECT_EQ(button.pixelColor(4, button.height() / 2).name().toStdString(),
              save->palette().color(QPalette::Highlight).name().toStdString())
        << "save is filled with the accent colour";
}

// The clock tells when the version was made: the date with the month's abbreviated name and the time
// to the second, as the person's locale writes them, for its help text and for assistive technology.
TEST_F(TrackedChangesScreenTest, TheClockTellsTheVersionsDateAndTimeToTheSecond)
{
    // A default-constructed QLocale is a copy of the current default, which is set again after the
    // loop. The loop uses EXPECT and not ASSERT, so a failed check doesn't return before that.
    const QLocale before;
    ChatMessage shown = version("m1", "p", "klaar");
    // A QDateTime made without a time zone is in local time. Going through milliseconds since the
    // epoch gives createdAt the moment at which a local clock reads 8:42:37, whatever zone the
    // machine is in.
    const QDateTime made(QDate(2027, 1, 4), QTime(8, 42, 37));
    shown.createdAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(made.toMSecsSinceEpoch()));
    for (const char* locale : {"en_US", "nl_NL", "de_DE", "fr_FR"}) {
        // Set before the view is made, so the text is written under the new locale from the start.
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        auto view = make({shown});
        const auto* clock = child<QLabel>(*view, "versionTime");
        const QString time = clock->toolTip();
        EXPECT_EQ(clock->accessibleName(), time) << locale;
        // January's abbreviation begins alike in these four: Jan, jan, Jan., janv.
        EXPECT_TRUE(time.contains(QStringLiteral("jan"), Qt::CaseInsensitive)) << locale << ": " << time.toStdString();
        for (const char* part : {"2027", "4", "37"})
            EXPECT_TRUE(time.contains(QLatin1String(part)))
                << locale << ": " << time.toStdString() << " lacks " << part;
    }
    QLocale::setDefault(before);
}

TEST_F(TrackedChangesScreenTest, QuickEditsSendTheShownVersionWithTheirInstructions)
{
    auto view = make({version("m1", "p", "Eerste"), version("m2", "p", "Tweede")});
    // The first of the two versions is shown, so an edit that wrongly took the latest answer would
    // send "Tweede" instead of "Eerste".
    view->showPrevious();
    QMenu* menu = view->quickEditsMenu();
    const auto submenu = [&](int index) { return menu->actions().at(index)->menu(); };
    ASSERT_EQ(menu->actions().size(), 4);
    submenu(0)->actions().at(1)->trigger();   // shorter
    submenu(1)->actions().at(0)->trigger();   // easier
    submenu(2)->actions().at(4)->trigger();   // humorous
    // The accuracy submenu has one action per tool in the order of this list, so action 1 must
    // belong to tools[1].
    const auto tools = QuickEditPrompts::AccuracyTool::all;
    ASSERT_EQ(submenu(3)->actions().size(), qsizetype(tools.size()));
    submenu(3)->actions().at(1)->trigger();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].first, QuickEditPrompts::length("Eerste", "korter"));
    EXPECT_EQ(sent[1].first, QuickEditPrompts::difficulty("Eerste", "makkelijker"));
    EXPECT_EQ(sent[2].first, QuickEditPrompts::style("Eerste", "humoristisch"));
    EXPECT_EQ(sent[3].first, QuickEditPrompts::accuracy("Eerste", tools[1].tool));
    // A change of length is asked for in the text alone, without settings. The accuracy edit also
    // passes exactly one setting, named by its tool, with the value "enabled".
    EXPECT_TRUE(sent[0].second.empty());
    ASSERT_EQ(sent[3].second.size(), 1u);
    EXPECT_EQ(*sent[3].second.at(std::string(tools[1].setting)).stringValue(), "enabled");

    // Export asks first, then hands the confirmed choice on.
    view->requestExport(HistoryExportFormat::powerpoint);
    auto* sheet = child<MessageExportSheet>(*view, "exportSheet");
    ASSERT_NE(sheet, nullptr);
    sheet->headersToggle()->setChecked(false);
    sheet->confirm();
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0].response, "Eerste");
    // The suggested name comes from the answer and not from the prompt, which is just "p" here;
    // the extension follows the chosen format.
    EXPECT_EQ(exported[0].name, "Eerste.pptx");
    EXPECT_FALSE(exported[0].headers);
}

TEST_F(TrackedChangesScreenTest, ALongPromptOpensWholeInAPopup)
{
    // The opening words and the 80 letters make 134 characters, well over the 100 above which the
    // button for the full prompt appears. The recognisable ending shows whether the text was cut.
    const std::string prompt = "Herschrijf deze brief zodat hij vriendelijker klinkt, " + std::string(80, 'x') + " en sluit af met een groet.";
    auto view = make({version("m1", prompt, "Beste Jan")});
    child<QToolButton>(*view, "fullPrompt")->click();
    auto* popup = view->findChild<QDialog*>("fullPromptPopup");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->size(), QSize(480, 320));
    // The title is searched for among all labels of the popup, so the test doesn't depend on its
    // object name or its place.
    QStringList texts;
    for (auto* label : popup->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains(text("CHAT.TRACKED_CHANGES.FULL_PROMPT")));
    auto* whole = popup->findChild<QPlainTextEdit*>("fullPromptText");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->toPlainText().toStdString(), prompt) << "the whole prompt, not the two shown lines";
    EXPECT_TRUE(whole->isReadOnly());
    savePicture(*popup, "korvane-tracked-changes-prompt.png");
    popup->close();
}

TEST_F(TrackedChangesScreenTest, AnEmptyChatShowsOnlyThePlaceholder)
{
    auto view = make({});
    EXPECT_TRUE(child<QLabel>(*view, "trackedChangesEmpty")->isVisible());
    auto* symbol = child<QLabel>(*view, "trackedChangesEmptySymbol");
    EXPECT_TRUE(symbol->isVisible()) << "the placeholder's symbol above its title";
    EXPECT_GT(TestSupport::symbolInk(symbol->pixmap()).alpha(), 0) << "is drawn";
    savePicture(*view, "korvane-tracked-changes-empty.png");
    // The symbol is drawn again in the ink of a new appearance.
    const auto before = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        QApplication::setPalette(Appearance::palette(scheme));
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // Confirms that the label has the new palette before its ink is compared with a colour
        // taken from that same palette.
        ASSERT_EQ(Appearance::isDark(symbol->palette()), scheme == Appearance::Scheme::dark);
        const QColor expected = Appearance::secondaryInk(symbol->palette());
        const QColor ink = TestSupport::symbolInk(symbol->pixmap());
        EXPECT_LT(std::abs(ink.lightness() - expected.lightness()), 24)
            << (scheme == Appearance::Scheme::dark ? "dark" : "light");
    }
    EXPECT_FALSE(child<QLabel>(*view, "trackedChangesTitle")->isVisible());
    // No messages means no current index at all, which is different from index 0, the first
    // version.
    EXPECT_EQ(view->currentIndex(), std::nullopt);
}

// A temporary folder plays the part of storage, with one real picture and one small document in
// it. A name that isn't in the folder stands for a file that can't be fetched. The folder is
// deleted along with the fixture.
class AttachmentChipsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_TRUE(folder.isValid());
        QImage picture(200, 120, QImage::Format_RGB32);
        // One plain, strong red, which the pixel tests can recognise as thumbnail and tell apart
        // from the chip's text and background.
        picture.fill(QColor(230, 40, 40));
        ASSERT_TRUE(picture.save(folder.filePath("foto.png")));
        QFile document(folder.filePath("verslag.pdf"));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        // The data reaches the disk when the QFile closes on leaving SetUp, so it is there before
        // a test body runs.
        document.write("%PDF-1.4\n");
    }

    // Returns a new set each time, so a test can replace single callbacks in its own copy. The
    // lambdas still write to the fixture's lists.
    PromptAttachmentsView::Services services()
    {
        PromptAttachmentsView::Services result;
        // Answers before it returns, so after a click the result can be checked straight away. The
        // last part of the path picks the file in the folder: "p/foto.png" becomes foto.png there,
        // and "p/weg.docx" ends in an error because no such file exists.
        result.fetch = [this](const QString& path, std::function<void(PromptAttachmentsView::Fetched)> done) {
            fetched.push_back(path);
            const QString name = path.section(u'/', -1);
            if (!QFileInfo::exists(folder.filePath(name))) return done(std::unexpected(QStringLiteral("niet gevonden")));
            done(folder.filePath(name));
        };
        result.preview = [this](const QString& path) { previewed.push_back(path); };
        result.notice = [this](const QString& text) { notices.push_back(text); };
        return result;
    }

    QTemporaryDir folder;
    QStringList fetched, previewed, notices;
};

TEST_F(AttachmentChipsTest, PicturesShowThumbnailsAndChipsOpenTheirFiles)
{
    using DesktopCore::JSONValue;
    // Four attachments for four situations: a picture, another kind of file, a file whose path
    // leads nowhere and a file without a path. The third chip can be clicked and then fails. The
    // fourth is disabled, because the chat given below is empty and so has no assistant to supply
    // the file.
    ChatMessage message = version("m1", "Kijk hiernaar", "Gezien.");
    message.editAttachments() = {JSONValue::object({{"type", "image"}, {"fileName", "foto.png"}, {"storagePath", "p/foto.png"}}),
                           JSONValue::object({{"fileName", "verslag.pdf"}, {"storagePath", "p/verslag.pdf"}}),
                           JSONValue::object({{"fileName", "weg.docx"}, {"storagePath", "p/weg.docx"}}),
                           JSONValue::object({{"fileName", "assistent.txt"}})};
    MessageView row;
    row.setAttachmentServices(services(), "c1", {});
    row.setMessage(message, false);
    row.resize(760, 400);
    row.show();
    auto* chips = row.attachmentsView();
    ASSERT_NE(chips, nullptr);
    ASSERT_EQ(chips->chips().size(), 4u);
    // The thumbnail need not be there as soon as the row is shown, so the test lets events run
    // until it is.
    ASSERT_TRUE(spinUntil([&] { return chips->chips()[0]->hasThumbnail(); })) << "the picture's thumbnail is decoded";
    EXPECT_FALSE(chips->chips()[1]->hasThumbnail()) << "other files show their kind";
    EXPECT_FALSE(chips->chips()[3]->isEnabled()) << "a file without a path that nobody hands out";
    EXPECT_EQ(chips->chips()[0]->toolTip(), text("MESSAGE.CLICK_TO_VIEW_IMAGE"));
    EXPECT_EQ(chips->chips()[1]->toolTip(), text("MESSAGE.CLICK_TO_VIEW_FILE"));
    // Gives the row its final height and lets the layout settle before positions and pixels are
    // read.
    row.adjustSize();
    QApplication::processEvents();
    savePicture(row, "korvane-prompt-attachments.png");

    // The thumbnail is painted: red pixels inside the first chip, under the prompt.
    const QImage image = row.grab().toImage();
    const QRect chip(chips->chips()[0]->mapTo(&row, QPoint()), chips->chips()[0]->size());
    // Finds the prompt by its text and returns its place in the row. Without a match the rectangle
    // is invalid, which the check below reports before the positions are compared.
    const QRect prompt = [&] {
        for (auto* label : row.findChildren<QLabel*>())
            if (label->text() == "Kijk hiernaar") return QRect(label->mapTo(&row, QPoint()), label->size());
        return QRect();
    }();
    ASSERT_TRUE(prompt.isValid());
    EXPECT_GE(chip.top(), prompt.bottom()) << "the chips sit under the prompt";
    int red = 0;
    for (int y = chip.top(); y <= chip.bottom(); ++y)
        for (int x = chip.left(); x <= chip.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    EXPECT_GT(red, 200) << "the thumbnail shows the picture";

    // Right to left, the thumbnail moves to the chip's right side.
    const auto redColumns = [](const QImage& picture) {
        // Counts the red pixels in each half of the chip. Comparing the halves shows on which side
        // the thumbnail sits without fixing its exact place.
        int left = 0, right = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++(x < picture.width() / 2 ? left : right);
            }
        return std::make_pair(left, right);
    };
    const auto leftToRight = redColumns(chips->chips()[0]->grab().toImage());
    EXPECT_GT(leftToRight.first, leftToRight.second);
    chips->chips()[0]->setLayoutDirection(Qt::RightToLeft);
    const auto rightToLeft = redColumns(chips->chips()[0]->grab().toImage());
    EXPECT_GT(rightToLeft.second, rightToLeft.first);
    // Put back so that the remaining steps use the chip in its usual direction.
    chips->chips()[0]->setLayoutDirection(Qt::LeftToRight);

    chips->chips()[1]->click();
    // Exactly one preview: fetching the picture for its thumbnail didn't open it.
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed.back(), folder.filePath("verslag.pdf"));
    EXPECT_FALSE(chips->chips()[1]->loading());
    // This file is missing, so the fetch ends in an error: a notice is given, the count of
    // previews stays at one and the busy mark is taken away.
    chips->chips()[2]->click();
    EXPECT_EQ(previewed.size(), 1) << "a file that cannot be had is not previewed";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.back(), "niet gevonden");
    EXPECT_FALSE(chips->chips()[2]->loading()) << "the chip can be tried again";
}

// A chip in black text on white: its tint is the continuous-cornered shape of radius 8 in the text colour at 6 %
// (the quaternary shade at 60 %), in every corner and whether the pointer rests on it or presses it.
TEST_F(AttachmentChipsTest, TheChipStandsOnAFixedTintWithContinuousCorners)
{
    using DesktopCore::JSONValue;
    ChatMessage message = version("m1", "Lees", "Ja");
    message.editAttachments() = {JSONValue::object({{"fileName", "verslag.pdf"}, {"storagePath", "p/verslag.pdf"}})};
    PromptAttachmentsView view(promptAttachments(message), "c1", {}, services());
    auto* chip = view.chips().at(0);
    QPalette palette = chip->palette();
    // Black text on a white page makes the expected tint simple to work out: 6 % black, which is
    // 240 in each channel.
    palette.setColor(QPalette::WindowText, Qt::black);
    chip->setPalette(palette);
    // The view isn't shown in this test, so no layout has sized the chip; it gets its preferred
    // size by hand.
    chip->resize(chip->sizeHint());
    const QSize size = chip->size();
    ASSERT_GE(size.width(), 40);
    ASSERT_GE(size.height(), 20);

    // Draws a reference picture of the shape, with the same size, white page and antialiasing as
    // the chip, so the two can be compared pixel by pixel.
    const auto drawn = [&size](const QPainterPath& shape) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QColor tint(Qt::black);
        tint.setAlphaF(0.06);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, tint);
        // The painter has to let go of the image before the image is returned.
        painter.end();
        return image;
    };
    const QRectF bounds{QPointF(), QSizeF(size)};
    const QImage continuous = drawn(continuousRoundedRect(bounds, 8));
    QPainterPath arcs;
    arcs.addRoundedRect(bounds, 8, 8);
    const QImage circular = drawn(arcs);
    // The four corners, clear of the icon on the left and the name's column on the right.
    const int side = 6;
    const QRect corners[] = {{0, 0, side, side},
                             {size.width() - side, 0, side, side},
                             {0, size.height() - side, side, side},
                             {size.width() - side, size.height() - side, side, side}};
    // The largest colour difference over the four corner squares; a single wrong pixel is enough
    // to raise it.
    const auto largestDifference = [&corners](const QImage& a, const QImage& b) {
        int largest = 0;
        for (const QRect& box : corners)
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    largest = std::max(largest, distance(a.pixelColor(x, y), b.pixelColor(x, y)));
        return largest;
    };
    // Proves that the final comparison can tell the shapes apart. Where the two references differ
    // by at least 3, a chip within 1 of the continuous one is still at least 2 away from the
    // circular one.
    ASSERT_GE(largestDifference(continuous, circular), 3) << "circular corners can be told apart on the pixels";

    const QColor tint = over(Qt::white, Qt::black, 0.06);
    const struct {
        const char* state;
        bool hovered, pressed;
    } cases[] = {{"at rest", false, false}, {"under the pointer", true, false}, {"pressed", false, true}};
    for (const auto& test : cases) {
        // Hover and press are set directly on the chip, so the result doesn't depend on where the
        // real pointer is.
        chip->setAttribute(Qt::WA_UnderMouse, test.hovered);
        chip->setDown(test.pressed);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // Only what the chip paints, on the white page.
        chip->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // This point near the right end and the next one just under the top edge are clear of icon
        // and name, so the bare tint is measured.
        EXPECT_LE(distance(image.pixelColor(size.width() - 4, size.height() / 2), tint), 1) << test.state;
        EXPECT_LE(distance(image.pixelColor(size.width() / 2, 1), tint), 1) << test.state;
        EXPECT_LE(largestDifference(image, continuous), 1) << test.state;
    }
}

TEST_F(AttachmentChipsTest, TheEndOfAnyFetchClearsTheBusyMark)
{
    using DesktopCore::JSONValue;
    ChatMessage message = version("m1", "Twee", "Ja");
    message.editAttachments() = {JSONValue::object({{"fileName", "verslag.pdf"}, {"storagePath", "p/verslag.pdf"}}),
                                 JSONValue::object({{"fileName", "foto.png"}, {"storagePath", "p/foto.png"}})};
    // Changes the fetch so that its answers wait in a list, which lets the test choose when each
    // one ends. Path and callback are captured by value because they are used after fetch has
    // returned.
    auto held = services();
    std::vector<std::function<void()>> pending;
    held.fetch = [&](const QString& path, std::function<void(PromptAttachmentsView::Fetched)> done) {
        pending.push_back([this, path, done] { done(folder.filePath(path.section(u'/', -1))); });
    };
    PromptAttachmentsView view(promptAttachments(message), "c1", {}, held);
    // After this the list holds just the fetches started by the clicks, so pending[0] belongs to
    // the first chip and pending[1] to the second.
    pending.clear(); // the thumbnail's own fetch
    view.chips()[0]->click();
    view.chips()[1]->click();
    EXPECT_FALSE(view.chips()[0]->loading()) << "the mark follows the latest click";
    EXPECT_TRUE(view.chips()[1]->loading());
    // The busy mark turns while the fetch runs.
    view.show();
    const QImage still = view.chips()[1]->grab().toImage();
    // Grabs the chip again and again until a picture differs from the first. The fetch is still
    // held back, so the change comes from the turning mark and not from a result.
    EXPECT_TRUE(spinUntil([&] { return view.chips()[1]->grab().toImage() != still; })) << "the busy mark moves";
    ASSERT_EQ(pending.size(), 2u);
    pending[0]();
    EXPECT_FALSE(view.chips()[0]->loading());
    EXPECT_FALSE(view.chips()[1]->loading()) << "the first fetch's end clears the mark of the second click";
    pending[1]();
    // The cleared mark didn't cancel anything: both files are still previewed when their fetches
    // end.
    EXPECT_EQ(previewed.size(), 2);
}

TEST_F(AttachmentChipsTest, AnAssistantsFilesComeFromTheBackendWhenStorageFails)
{
    using DesktopCore::JSONValue;
    ChatMessage message = version("m1", "Lees", "Ja");
    message.editAttachments() = {JSONValue::object({{"fileName", "verslag.pdf"}}),
                           JSONValue::object({{"fileName", "kwijt.pdf"}, {"storagePath", "p/kwijt.pdf"}})};
    // Storage works as in the other tests; an extra callback supplies a file for an assistant's
    // chat and notes which names it was asked for.
    auto fallback = services();
    std::vector<std::string> asked;
    fallback.assistantFile = [&](const PromptAttachment& attachment, std::function<void(PromptAttachmentsView::Fetched)> done) {
        asked.push_back(attachment.fileName);
        done(folder.filePath("verslag.pdf"));
    };
    // In the assistant's chat "verslag.pdf" has no path, so the assistant is asked at once;
    // "kwijt.pdf" has one, but storage doesn't have the file and the assistant is asked next. That
    // makes two questions and two previews. In the plain chat the assistant isn't asked about
    // either and nothing is previewed.
    const struct {
        const char* name;
        DesktopCore::AnyValue::Map chat;
        std::vector<std::string> asked;
        int previews;
    } cases[] = {
        {"an assistant's chat", {{"assistentId", DesktopCore::AnyValue("a1")}}, {"verslag.pdf", "kwijt.pdf"}, 2},
        {"a plain chat", {}, {}, 0},
    };
    for (const auto& test : cases) {
        // Both lists outlive a single round, so they are emptied to keep the first case's results
        // out of the second.
        asked.clear();
        previewed.clear();
        PromptAttachmentsView view(promptAttachments(message), "c1", test.chat, fallback);
        // The first attachment has no path, so its chip can be used just in the case where an
        // assistant is expected to be asked.
        EXPECT_EQ(view.chips()[0]->isEnabled(), !test.asked.empty()) << test.name;
        // Calls open() directly, because a click on the disabled chip of the plain chat would do
        // nothing and the refusal inside open() would go untested.
        view.open(view.attachments()[0]);
        view.open(view.attachments()[1]);
        EXPECT_EQ(asked, test.asked) << test.name;
        EXPECT_EQ(previewed.size(), test.previews) << test.name;
    }
}

} // namespace
} // namespace Korvane
