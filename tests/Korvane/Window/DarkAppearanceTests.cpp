// The dark appearance as a person sees it: the signed-in window, a chat whose answer holds a table,
// code, a quote and a formula, and the sign-in screen, grabbed offscreen. Text must stand out from
// what is behind it (WCAG contrast of at least 4.5:1), measured on the grabbed pixels.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/MessageView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Messages/CodeBlockView.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Messages/MarkdownTable.h"
#include "Korvane/Messages/MarkdownTextView.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Messages/MathJaxTypesetter.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SystemColourScheme.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"

#include "support/ManualClock.h"

#include "DesktopCore/UserDefaults.h"
#include "support/SignedInWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDBusVariant>
#include <QLabel>
#include <QListView>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using TestSupport::grab;

// The id is used three times over: as the chat document's name, as the prefix of its message's
// name, and as the destination the tests open. All three must stay equal, or the window opens a
// chat without its message.
const std::string answerChat = "donker";
// The tests depend on the shape of this text. It holds one table and one fenced code block, which
// the first test counts exactly; the quote is found again by its opening words, and the `$...$`
// span is the only source of a formula image. A second table or fence here would need new counts
// there.
const std::string answer = "Zie de tabel:\n\n| Stof | Formule |\n|---|---|\n| Water | H2O |\n| Glucose | C6H12O6 |\n\n"
                           "```python\nprint(6 * 12)\n```\n\n> Licht is de bron van alle energie.\n\n"
                           "De energie is $E = mc^2$ per deeltje.\n";

using TestSupport::contrast;
using TestSupport::textContrast;

// The formula images of an answer, each with the background of its text.
std::vector<std::pair<QImage, QColor>> formulaImages(MessageView& message)
{
    // An image inside a QTextDocument is a fragment with an image format, whose name is the key of
    // the document's image resource. The walk goes view by view, block by block, fragment by
    // fragment. An image whose resource is not a picture yet is left out, so an empty result means
    // that no formula is drawn so far, and a caller can poll on it.
    std::vector<std::pair<QImage, QColor>> found;
    for (auto* view : message.answerView()->findChildren<MarkdownTextView*>())
        for (auto block = view->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                if (!it.fragment().charFormat().isImageFormat()) continue;
                const auto name = it.fragment().charFormat().toImageFormat().name();
                const auto picture = view->document()->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
                if (!picture.isNull()) found.emplace_back(picture, view->palette().color(QPalette::Base));
            }
    return found;
}

// Gives the widget's box in root's coordinates, which serve as pixel positions in a grab of root.
// The root must be an ancestor of the widget, as mapTo requires. A 50 by 20 widget at (10, 5) in a
// panel that sits at (100, 40) in root gives the box (110, 45, 50, 20).
QRect boxOf(const QWidget& widget, const QWidget& root) { return {widget.mapTo(&root, QPoint()), widget.size()}; }

// The suite stores one chat with one answered message, and each test then starts under the dark
// palette. The palette belongs to the whole application, so a test may switch it freely but the
// fixture has to put it back.
class DarkAppearance : public TestSupport::SignedInWindowTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base class's one, so the base must be called by name, and
        // first, since backend() is used below. The macro leaves this function if the base setup
        // fails fatally.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        // The store shares this clock, so the times set below do not depend on when the tests run.
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        FlamelinkStore cms("demo-docent", "demoschool",
                           [local = backend().local](std::optional<std::string_view> name) {
                               // A request without a name goes to the default database. The lambda
                               // keeps its own copy of `local`, so it does not refer back to the
                               // expression it was taken from.
                               return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                           },
                           clock, UserCalendar{"gregorian", "UTC"});
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(30'000'000)));
        ASSERT_TRUE(cms.createDocument("chats", answerChat, {{"titel", AnyValue("Energie")}}));
        // The message's "chat" field takes this value, which ties it to its chat; the chat
        // document is therefore created first.
        const auto chat = (*cms.database("chats"))->collection("chats").document(answerChat).value();
        // One minute after the chat's time, so the message is dated later than the chat it belongs
        // to.
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(30'000'001)));
        // Prompt and response sit in a single document, "donker-m0". The tests wait for a timeline
        // of exactly one row before they look at the answer.
        ASSERT_TRUE(cms.createDocument("chatberichten", answerChat + "-m0",
                                       {{"chat", chat},
                                        {"prompt", AnyValue("Laat een tabel, code en een formule zien")},
                                        {"response", AnyValue(answer)},
                                        {"status", AnyValue("afgerond")}}));
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        // Set before the test body opens anything, so windows and views are built under the dark
        // palette rather than switched to it.
        QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark));
    }

    void TearDown() override
    {
        // The sign-in view was made with references to the fixture's session and localisation, so
        // it goes before the base class's teardown runs. In tests that never made one this does
        // nothing.
        login.reset();
        window.reset();
        // Formulas typeset on a pool of their own; none may still run when the program ends.
        FormulaImages::shared().waitForPending();
        SignedInWindowTest::TearDown();
        // Without this the dark palette would carry over into whatever test runs next in the same
        // program.
        QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    }

    // Only the sign-in test fills this; it is a member so that TearDown can destroy it at the
    // right moment, even when an assertion ends the test early.
    std::unique_ptr<LoginView> login;
};

// One grab is taken once the layout has settled, and the sidebar and answer checks all read pixels
// from it at the widgets' current positions. Nothing may move between the grab and those
// measurements. The formula is checked on its own image instead.
TEST_F(DarkAppearance, TheWindowAndAnAnswerReadWell)
{
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination::chat(answerChat));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->timelineModel().rowCount() == 1; }));
    FormulaImages::shared().waitForPending();
    // One pass handles the events pending now, and handling them can post new ones, such as layout
    // requests; a few passes let those follow-ups run as well.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // Instant motion keeps the grab from catching a scroll halfway, and the top position brings
    // the start of the answer into view. The layout is then forced so the boxes below match what
    // is painted.
    screen->timeline()->scrollToTop(ChatTimelineView::Motion::instant);
    screen->timeline()->layoutNow();
    QApplication::processEvents();
    const auto image = grab(shown, "korvane-dark-chat.png", std::chrono::milliseconds(50));
    ASSERT_FALSE(image.isNull());

    // The sidebar is dark too: its background darker than its titles.
    auto* list = shown.sidebar()->list();
    const auto sidebar = boxOf(*list, shown);
    // Lightness runs from 0 to 255, so 90 is well into the dark half. The sample lies two pixels
    // inside the bottom left corner.
    EXPECT_LT(image.pixelColor(sidebar.left() + 2, sidebar.bottom() - 2).lightness(), 90) << "the sidebar is dark";
    const int row = shown.sidebar()->model()->rowOf(Destination::chat(answerChat));
    ASSERT_GE(row, 0);
    // visualRect answers in the coordinates of the list's viewport, not of the list, so the offset
    // added is the viewport's position in the window.
    const auto rowBox = list->visualRect(shown.sidebar()->model()->index(row)).translated(list->viewport()->mapTo(&shown, QPoint()));
    EXPECT_GE(textContrast(image, rowBox), 4.5) << "the chat's title in the sidebar";

    auto* message = qobject_cast<MessageView*>(screen->timeline()->rowWidget(0));
    ASSERT_NE(message, nullptr);
    const auto segments = message->answerView()->segmentWidgets();
    int texts = 0;
    int tables = 0;
    int codes = 0;
    for (QWidget* segment : segments) {
        const auto box = boxOf(*segment, shown);
        // The samples below need a segment that lies within the grab; a position outside the image
        // has no colour to measure.
        ASSERT_TRUE(image.rect().contains(box.center())) << "the answer is on screen";
        // Whatever is neither a table nor a code block counts as text, so a new kind of segment
        // would land there too.
        const char* what = qobject_cast<MarkdownTable*>(segment) ? "table" : qobject_cast<CodeBlockView*>(segment) ? "code" : "text";
        // Compared as std::string, because == on two char pointers compares addresses, not
        // letters.
        texts += std::string(what) == "text";
        tables += std::string(what) == "table";
        codes += std::string(what) == "code";
        EXPECT_LT(image.pixelColor(box.center().x(), box.top() + 2).lightness(), 90) << what << " has a dark background";
        // Two pixels come off every side, so the segment's outer edge does not count as ink: a 100
        // by 40 box is measured as 96 by 36.
        EXPECT_GE(textContrast(image, box.adjusted(2, 2, -2, -2)), 4.5) << what;
    }
    EXPECT_GE(texts, 1);
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(codes, 1);

    // Each line of the quote and of the table is legible on its own.
    for (auto* view : message->answerView()->findChildren<MarkdownTextView*>()) {
        for (auto block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (!block.text().contains(QStringLiteral("Licht is de bron"))) continue;
            // The block's box is in document coordinates, which match the viewport's as long as
            // the text view itself is not scrolled.
            const auto lineBox = view->document()->documentLayout()->blockBoundingRect(block).toRect().translated(
                view->viewport()->mapTo(&shown, QPoint()));
            EXPECT_GE(textContrast(image, lineBox), 4.5) << "the quote";
        }
    }

    // A typeset formula is drawn in a light ink on the dark page.
    if (!MathJaxTypesetter::findBundle()) {
        // Everything above has been checked by now, so a build without the typesetter still passes
        // on those parts.
        GTEST_LOG_(INFO) << "no formula typesetter in this build: formulas stay LaTeX";
        return;
    }
    // Waiting for the typesetting alone is not enough, since the test needs the picture in the
    // answer's document. The condition therefore asks the document itself, again and again.
    ASSERT_TRUE(spinUntil([&] {
        FormulaImages::shared().waitForPending();
        return !formulaImages(*message).empty();
    })) << "the formula is typeset";
    for (const auto& [picture, base] : formulaImages(*message)) {
        // 1 is the lowest contrast two colours can have, so a picture without any nearly opaque
        // pixel fails. Pixels with an alpha of 200 or less are soft edges and would understate the
        // ink; the best of the rest stands for the ink's colour.
        double best = 1;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (const QColor c = picture.pixelColor(x, y); c.alpha() > 200) best = std::max(best, contrast(c, base));
        EXPECT_GE(best, 4.5) << "the formula";
        // Drawn in pure white on the dark page.
        const int white = TestSupport::countPixels(picture, picture.rect(), [](const QColor& c) {
            // rgb() leaves the alpha out, so full opacity is asked for separately.
            return c.alpha() == 255 && c.rgb() == QColor(Qt::white).rgb();
        });
        EXPECT_GT(white, 0) << "the formula's ink is pure white";
    }
}

// Switching the appearance while an answer is on screen redraws it in the new colours.
TEST_F(DarkAppearance, AnAnswerFollowsAChangeOfAppearance)
{
    // Undoes the dark palette from SetUp before the window exists, so that the answer is first
    // built in light colours.
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    auto& shown = openWindow();
    shown.workspace().setDestination(Destination::chat(answerChat));
    auto* screen = shown.chatScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->timelineModel().rowCount() == 1; }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    auto* message = qobject_cast<MessageView*>(screen->timeline()->rowWidget(0));
    ASSERT_NE(message, nullptr);
    // Reads the colour of the first fragment in the first text view, or an invalid colour if there
    // is none. The view is looked up on every call, so the lambda holds no stale pointer if the
    // switch replaces the view.
    const auto textColour = [&] {
        auto* view = message->answerView()->findChild<MarkdownTextView*>();
        if (!view || view->document()->begin().begin().atEnd()) return QColor();
        return view->document()->begin().begin().fragment().charFormat().foreground().color();
    };
    const QColor light = textColour();
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark));
    ASSERT_TRUE(spinUntil([&] { return textColour() != light; }));
    // A changed colour alone would not do; it has to be the new palette's text colour.
    EXPECT_EQ(textColour(), QApplication::palette().color(QPalette::Text));
    // Brings the timeline's layout up to date after the redraw, so the grab and the boxes taken
    // from the segments agree.
    screen->timeline()->layoutNow();
    const auto image = grab(shown, "korvane-dark-after-switch.png", std::chrono::milliseconds(50));
    for (QWidget* segment : message->answerView()->segmentWidgets())
        EXPECT_GE(textContrast(image, boxOf(*segment, shown).adjusted(2, 2, -2, -2)), 4.5);
    // The sidebar, its rows and the composer's hint went dark with it.
    auto* list = shown.sidebar()->list();
    const auto sidebar = boxOf(*list, shown);
    EXPECT_LT(image.pixelColor(sidebar.left() + 2, sidebar.bottom() - 2).lightness(), 90) << "the sidebar is dark";
    for (int row = 0; row < 3; ++row) {
        const auto box = list->visualRect(shown.sidebar()->model()->index(row)).translated(list->viewport()->mapTo(&shown, QPoint()));
        EXPECT_GE(textContrast(image, box), 4.5) << "sidebar row " << row;
    }
}

// The account tab's role badges read in the dark (4.5:1 on their own capsule, which stands out from the
// window) and again after a change to the light appearance.
TEST_F(DarkAppearance, TheRoleBadgesReadInEitherAppearance)
{
    openWindow();
    // The view receives plain pointers to the session and localisation, which the fixture keeps
    // owning. Its defaults go to a file in the test's own folder.
    SettingsView::install({session.get(), l10n.get(), std::make_shared<DesktopCore::UserDefaults>(folder.path() / "settings-defaults.json"),
                             {}, {}, {}, {}, {}, {}});
    ASSERT_NE(SettingsView::open(), nullptr);
    auto* settings = SettingsView::current();
    ASSERT_NE(settings, nullptr);
    const auto& tabs = settings->shownTabs();
    const auto account = std::ranges::find(tabs, SettingsTab::account);
    ASSERT_NE(account, tabs.end());
    // A tab's index is its place among the tabs shown, not its enum value: with account third in
    // the list, the distance from the start is 2.
    settings->tabs()->setCurrentIndex(static_cast<int>(account - tabs.begin()));
    for (const auto scheme : {Appearance::Scheme::dark, Appearance::Scheme::light}) {
        SCOPED_TRACE(scheme == Appearance::Scheme::dark ? "dark" : "light");
        QApplication::setPalette(Appearance::palette(scheme));
        TestSupport::settle();
        // Looked up afresh after each palette change, so badges that were rebuilt on the way are
        // the ones measured.
        const auto badges = settings->findChildren<QLabel*>(QStringLiteral("settingsRoleBadge"));
        ASSERT_FALSE(badges.isEmpty()) << "the teacher's role shows";
        for (auto* badge : badges) {
            const auto image = grab(*badge, scheme == Appearance::Scheme::dark ? "settings-role-badge-dark.png" : "settings-role-badge-light.png");
            EXPECT_GE(TestSupport::textContrast(image, image.rect()), 4.5) << badge->text().toStdString();
            // The middle of the second pixel row: away from the rounded ends, and near the top
            // edge, where the capsule's fill shows above the letters.
            const QColor capsule = image.pixelColor(image.width() / 2, 1);
            // Equal colours give 1, so 1.15 asks for a visible difference in shade. The capsule is
            // a surface, not text, and is not held to 4.5.
            EXPECT_GT(contrast(capsule, settings->palette().color(QPalette::Window)), 1.15) << "the capsule stands out from the window";
        }
    }
    // Deleted by hand while the session and localisation it was given still exist, ahead of the
    // fixture's teardown.
    delete settings;
    SettingsModel::signedOut();
}

TEST_F(DarkAppearance, TheSignInScreenReadsWell)
{
    login = std::make_unique<LoginView>(*session, *l10n, defaults.defaults(), NativeBrand::school);
    login->resize(1100, 760);
    login->show();
    const auto image = grab(*login, "korvane-dark-sign-in.png", std::chrono::milliseconds(50));
    ASSERT_FALSE(image.isNull());
    int measured = 0;
    for (auto* label : login->findChildren<QLabel*>()) {
        // Hidden labels are not in the grab, and blank or picture labels have no text to measure.
        if (!label->isVisible() || label->text().trimmed().isEmpty() || !label->pixmap().isNull()) continue;
        ++measured;
        EXPECT_GE(textContrast(image, boxOf(*label, *login)), 4.5) << label->text().toStdString();
    }
    // Guards the loop above: if the filter dropped every label, the contrast checks would pass
    // without having looked at anything.
    EXPECT_GE(measured, 2) << "the screen's texts were measured";
    EXPECT_LT(image.pixelColor(4, image.height() - 4).lightness(), 90) << "the backdrop is dark";
}

// The desktop's preference as the portal reports it, nested variants included.
TEST(SystemColourScheme, ReadsThePortalsPreference)
{
    using Scheme = Appearance::Scheme;
    struct Case {
        QVariant value;
        Scheme expected;
    };
    // Only the number 1 means dark. 0, 2, the unknown 7, a string and an empty variant all give
    // light. The value may be wrapped once or twice in a QDBusVariant, and the number inside still
    // decides.
    const Case cases[] = {
        {QVariant(1u), Scheme::dark},
        {QVariant(2u), Scheme::light},
        {QVariant(0u), Scheme::light},
        {QVariant(7u), Scheme::light},
        {QVariant::fromValue(QDBusVariant(QVariant(1u))), Scheme::dark},
        {QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u))))), Scheme::dark},
        {QVariant(QStringLiteral("dark")), Scheme::light},
        {QVariant(), Scheme::light},
    };
    for (const Case& c : cases) EXPECT_EQ(SystemColourScheme::fromPortal(c.value), c.expected) << c.value.typeName();
}

// Failures, success and warnings keep 4.5:1 on both appearances' window and base.
TEST(AppearanceTones, StandOutOnEveryBackground)
{
    // For each appearance, three tones against two backgrounds make six checks. The disabled pairs
    // are then held to less than half the enabled contrast: where enabled text has 12:1, disabled
    // text must stay under 6:1.
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QPalette palette = Appearance::palette(scheme);
        EXPECT_EQ(Appearance::isDark(palette), scheme == Appearance::Scheme::dark);
        for (const auto tone : {Appearance::Tone::error, Appearance::Tone::success, Appearance::Tone::warning})
            for (const auto role : {QPalette::Window, QPalette::Base})
                EXPECT_GE(contrast(Appearance::tone(tone, palette), palette.color(role)), 4.5)
                    << static_cast<int>(scheme) << " " << static_cast<int>(tone) << " " << static_cast<int>(role);
        // Disabled text is set apart from enabled text: on buttons, in menus and lists, on the window.
        for (const auto& [text, behind] : {std::pair{QPalette::ButtonText, QPalette::Button}, std::pair{QPalette::Text, QPalette::Base},
                                           std::pair{QPalette::WindowText, QPalette::Window}})
            EXPECT_LT(2 * contrast(palette.color(QPalette::Disabled, text), palette.color(QPalette::Disabled, behind)),
                      contrast(palette.color(QPalette::Active, text), palette.color(QPalette::Active, behind)))
                << static_cast<int>(scheme) << " " << static_cast<int>(text);
    }
}

// A label in a tone keeps a legible shade when the appearance changes after it was made.
TEST(AppearanceTones, FollowTheAppearance)
{
    // This test has no fixture, and a QLabel cannot be made without a QApplication.
    TestSupport::widgetApplication();
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    QLabel label(QStringLiteral("Mislukt"));
    Appearance::showInTone(&label, Appearance::Tone::error);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, QApplication::palette()));
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark));
    // Lets the label's reaction to the palette change run, should it arrive as an event, before
    // its colours are read.
    QApplication::processEvents();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), Appearance::tone(Appearance::Tone::error, QApplication::palette()));
    EXPECT_EQ(label.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window))
        << "only the text's colour is the label's own";
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
}

// The named colours of badges and tags read on both appearances' window and base once made legible;
// one that reads already stays as it is.
TEST(AppearanceTones, NamedBadgeColoursAreMadeLegibleOnEitherAppearance)
{
    // Black and white are the extremes: white has to be changed on a light background and black on
    // a near-black one, while each reads as it is on the other.
    const QColor named[] = {QColor(0xe6, 0x7e, 0x00), QColor(0x8e, 0x44, 0xad), QColor(0x1e, 0x74, 0xd8), QColor(0x2e, 0x8b, 0x3e),
                            QColor(0x00, 0x89, 0x8f), QColor(0xc3, 0x5a, 0x00), QColor(0xd3, 0x2f, 0x2f), QColor(Qt::black), QColor(Qt::white)};
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const QPalette palette = Appearance::palette(scheme);
        // Two appearances, two backgrounds and nine colours make 36 pairs.
        for (const auto role : {QPalette::Window, QPalette::Base})
            for (const auto& colour : named) {
                const auto background = palette.color(role);
                const auto shown = Appearance::legible(colour, background);
                EXPECT_GE(Appearance::contrast(shown, background), 4.5) << colour.name().toStdString() << " on " << background.name().toStdString();
                // Exact equality, so a colour that already passes may not be nudged even slightly.
                if (Appearance::contrast(colour, background) >= 4.5) {
                    EXPECT_EQ(shown, colour) << colour.name().toStdString();
                }
            }
    }
    // The two ends of the scale, from (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(Appearance::contrast(Qt::black, Qt::white), 21.0, 0.01);
    // This grey has a relative luminance of about 0.184, so 1.05 / 0.234 gives 4.48. It lies just
    // under the 4.5 limit and would expose a formula that is slightly off.
    EXPECT_NEAR(Appearance::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

// A label leaves its tone for a palette role, and a view that paints in computed colours is asked to
// redraw once per change of appearance, after the change.
TEST(AppearanceTones, ARoleEndsAToneAndAFollowerRedrawsOncePerChange)
{
    TestSupport::widgetApplication();
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    // Declared before its children, so it is destroyed after them. The other way round, the parent
    // would try to delete widgets that live on the stack.
    QWidget page;
    QLabel label(QStringLiteral("Nog niet compleet"), &page);
    Appearance::showInTone(&label, Appearance::Tone::error);
    // The role comes after the tone and must replace it for good; the palette change that follows
    // would bring the red back if the label still followed its tone.
    Appearance::showInRole(&label, QPalette::PlaceholderText);
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::dark));
    QApplication::processEvents();
    EXPECT_EQ(label.palette().color(label.foregroundRole()), QApplication::palette().color(QPalette::PlaceholderText))
        << "no longer red after the change";
    // The tone had set this colour on the label itself; now it matches the application's again.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));

    // The callback writes to these two by reference. They are declared before the view, so they
    // outlive it.
    int redraws = 0;
    QColor seen;
    // A view inside a shown window, as the panels and editors are.
    QWidget view(&page);
    page.show();
    QApplication::processEvents();
    Appearance::followPalette(&view, [&] {
        ++redraws;
        seen = view.palette().color(QPalette::Window);
    });
    QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    // Read before any events are processed, so a callback that ran within setPalette would already
    // show here.
    EXPECT_EQ(redraws, 0) << "queued, not inside the change";
    (void)KorvaneTests::processEventsUntil([&] { return redraws > 0; }, std::chrono::seconds(2));
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(seen, Appearance::palette(Appearance::Scheme::light).color(QPalette::Window)) << "the new palette is in place";
    // Another pass gives a second queued redraw the chance to run, which the count below would
    // reveal.
    QApplication::processEvents();
    EXPECT_EQ(redraws, 1) << "once per change";
}

} // namespace
} // namespace Korvane
