// The window, a chat with a rendered answer, the composer and the sign-in screen in German, Arabic,
// Chinese and Hindi, light and dark, grabbed offscreen: no Dutch left in what is shown, text that
// stands out from its background, every character drawn from a font that has it, Arabic mirrored.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Inspector/InspectorColumn.h"
#include "Korvane/Inspector/WorkspaceToolbar.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Login/LoginView.h"
#include "Korvane/Messages/FormulaImages.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Window/SidebarModel.h"
#include "Korvane/Window/SidebarView.h"
#include "Korvane/Window/WindowInspector.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/ManualClock.h"
#include "support/MirroredWindowTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <set>

#include <unistd.h>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;

// Seeds one finished chat and then, once per language and palette, opens the window, that chat and
// the sign-in view and measures what is on screen. The suite fixture writes the chat and installs
// a language object shared by the whole process, which the screen test switches together with the
// window's own. Every screen goes through one check that lists the visible texts and judges them
// against the grabbed picture. A second test walks the Tab chain and compares where neighbouring
// widgets stand. Language and palette outlive a test, so the teardown puts them back after the
// windows are gone.
const std::string answerChat = "talen";
const std::string answer = "| A | B |\n|---|---|\n| 1 | 2 |\n\n```python\nprint(6 * 12)\n```\n\n$E = mc^2$\n";

// Words of the Dutch interface that no other language writes so.
const QStringList dutchWords = {QStringLiteral("Inloggen"),   QStringLiteral("Nieuwe chat"), QStringLiteral("Geschiedenis"),
                                QStringLiteral("Zoeken"),     QStringLiteral("Versturen"),   QStringLiteral("Wachtwoord"),
                                QStringLiteral("Omgeving"),   QStringLiteral("Wijzigingen"), QStringLiteral("Voortgang"),
                                QStringLiteral("Bestanden"),  QStringLiteral("Opdrachten"),  QStringLiteral("Kennisbank"),
                                QStringLiteral("Groepen"),    QStringLiteral("Zonder map"),
                                QStringLiteral("Offline werken"), QStringLiteral("Stel een vraag"), QStringLiteral("Taal wijzigen")};

// Recursion joins the nested names with dots, so {"MESSAGE": {"COPY": "x"}} becomes the entry
// "MESSAGE.COPY" = "x". Values that are neither an object nor a string are skipped.
void flatten(const QJsonObject& object, const QString& prefix, std::map<QString, QString>& into)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it->isObject()) flatten(it->toObject(), prefix + it.key() + u'.', into);
        else if (it->isString()) into[prefix + it.key()] = it->toString();
    }
}

// Reads the same catalogue files the program uses, found through the KORVANE_RESOURCES environment
// variable. A file that cannot be opened gives an empty map.
std::map<QString, QString> catalogue(const char* code)
{
    QFile file(QString::fromUtf8(std::getenv("KORVANE_RESOURCES")) + QStringLiteral("/i18n/") + QLatin1String(code) +
               QStringLiteral(".json"));
    std::map<QString, QString> texts;
    if (file.open(QIODevice::ReadOnly)) flatten(QJsonDocument::fromJson(file.readAll()).object(), {}, texts);
    return texts;
}

using TestSupport::contrast;
using TestSupport::textContrast;

// A shown text and the widget showing it.
struct Shown {
    // Not owned: the pointer holds only while the grabbed window still has this widget, so a list
    // is used up before anything is closed.
    QWidget* widget;
    QString text;
    bool userContent; // a chat's own words, not the interface's
};

// Collects one entry per visible widget with text. For an empty input field its placeholder is
// taken, since that is what a person sees there.
std::vector<Shown> shownTexts(QWidget& root)
{
    std::vector<Shown> found;
    // Blank texts are dropped, so a label that carries only a picture is not judged as text.
    const auto add = [&](QWidget* widget, QString text, bool content = false) {
        if (!text.trimmed().isEmpty()) found.push_back({widget, std::move(text), content});
    };
    for (auto* widget : root.findChildren<QWidget*>()) {
        // Both tests are needed: a widget scrolled out of its viewport still counts as visible to
        // the root, but has no visible region left.
        if (!widget->isVisibleTo(&root) || widget->visibleRegion().isEmpty()) continue;
        bool inTimeline = false;
        // Climbs through all ancestors, because a message's labels lie several widgets deep inside
        // the timeline.
        for (auto* up = widget->parentWidget(); up; up = up->parentWidget()) inTimeline |= qobject_cast<ChatTimelineView*>(up) != nullptr;
        // Labels in the timeline and text edits that are read-only count as content. Buttons count
        // as interface even inside the timeline, so a message's own buttons must be translated
        // too.
        if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->text(), inTimeline);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button, button->text());
        else if (auto* line = qobject_cast<QLineEdit*>(widget)) add(line, line->text().isEmpty() ? line->placeholderText() : line->text());
        else if (auto* edit = qobject_cast<QTextEdit*>(widget))
            add(edit, edit->toPlainText().isEmpty() ? edit->placeholderText() : edit->toPlainText(), inTimeline || edit->isReadOnly());
    }
    return found;
}

// The characters of `text` that the widget's font, with Qt's fallbacks, draws as the missing glyph.
QString missingGlyphs(const QString& text, const QFont& font)
{
    // Labels may hold rich text. Without its tags "<b>Chat</b>" is examined as "Chat", the
    // characters that are really drawn.
    QString plain = text;
    plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    QString missing;
    // Going by code points keeps a character outside the basic plane whole; as QChar it would be
    // two surrogates, neither of which has a glyph.
    for (const char32_t character : plain.toUcs4()) {
        const QChar::Category category = QChar::category(character);
        // Spaces, joiners and control characters have no picture of their own, so a missing glyph
        // for them says nothing.
        if (QChar::isSpace(character) || category == QChar::Other_Format || category == QChar::Other_Control) continue;
        const auto single = QString::fromUcs4(&character, 1);
        // Each character is laid out by itself, so a glyph found missing can be named exactly in
        // the failure.
        QTextLayout layout(single, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Glyph index 0 is the font's "not defined" glyph. A character is added once, however
        // often the text repeats it.
        for (const auto& run : layout.glyphRuns())
            for (const auto glyph : run.glyphIndexes())
                if (glyph == 0 && !missing.contains(single)) missing += single;
    }
    return missing;
}

// The parameter is the language code, used both to choose the language and to find its catalogue.
class LanguageWindow : public TestSupport::MirroredWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's one, so it has to call it itself. The macro stops
        // the setup on a fatal failure, as the lines below need the backend.
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        // Views that read the application's own texts (the composer, code blocks) follow the
        // process's language, as the program's window does: one over a settings file of the suite.
        std::filesystem::remove(sharedSettings());
        // The settings file is removed first, so a choice left by an earlier process with the same
        // id cannot decide the starting language.
        TranslationLanguage::installShared(std::make_shared<TranslationLanguage>(
            std::make_shared<DesktopCore::UserDefaults>(sharedSettings()), std::make_shared<CoreLanguagePlatform>(),
            TranslationCatalogs::shared()));
        // With a clock set by hand the message is written exactly one minute after its chat,
        // whatever the real time is.
        auto clock = std::make_shared<DesktopCore::ManualClock>();
        FlamelinkStore cms("demo-docent", "demoschool",
                           [local = backend().local](std::optional<std::string_view> name) {
                               return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                           },
                           clock, UserCalendar{"gregorian", "UTC"});
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(30'000'000)));
        ASSERT_TRUE(cms.createDocument("chats", answerChat, {{"titel", AnyValue("Energie")}}));
        // The chat's document as a value: stored in the message's "chat" field, it ties the
        // message to this chat.
        const auto chat = (*cms.database("chats"))->collection("chats").document(answerChat).value();
        clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(30'000'001)));
        ASSERT_TRUE(cms.createDocument("chatberichten", answerChat + "-m0",
                                       {{"chat", chat}, {"prompt", AnyValue("E = mc^2?")}, {"response", AnyValue(answer)},
                                        {"status", AnyValue("afgerond")}}));
    }

    static void TearDownTestSuite()
    {
        SignedInWindowTest::TearDownTestSuite();
        std::filesystem::remove(sharedSettings());
    }

    // The process id in the name keeps test programs that run side by side from sharing one
    // settings file.
    static std::filesystem::path sharedSettings()
    {
        return std::filesystem::temp_directory_path() / ("korvane-language-window-" + std::to_string(::getpid()) + ".json");
    }

    void TearDown() override
    {
        // Both views were built on the fixture's session and texts, so they are destroyed before
        // the base class takes its own things down.
        login.reset();
        window.reset();
        // Formulas typeset on a pool of their own; none may still run when the program ends.
        FormulaImages::shared().waitForPending();
        MirroredWindowTest::TearDown();
        // The shared language and the application's palette belong to the process, not to the
        // fixture; left as they are, they would reach the next test.
        TranslationLanguage::shared()->choose("nl");
        QApplication::setPalette(Appearance::palette(Appearance::Scheme::light));
    }

    // Checks what `root` shows, grabbed to `name`.
    void check(QWidget& root, const std::string& name)
    {
        const auto image = TestSupport::grab(root, name + ".png", std::chrono::milliseconds(50));
        // A fatal failure here ends this check only; the calling test goes on with its next
        // screen.
        ASSERT_FALSE(image.isNull());
        const auto dutch = catalogue("nl");
        const auto own = catalogue(GetParam());
        std::set<QString> leftDutch;
        // Only Dutch texts whose translation differs are suspect. A key that reads "Chat" in both
        // languages stays out, or a correct German screen would fail on it.
        for (const auto& [key, text] : dutch)
            if (const auto it = own.find(key); it != own.end() && it->second != text) leftDutch.insert(text);
        // Counts the texts whose contrast was really measured, so that a screen where everything
        // was skipped cannot pass as readable.
        int measured = 0;
        for (const auto& shown : shownTexts(root)) {
            const auto what = shown.text.left(40).toStdString() + " (" + shown.widget->metaObject()->className() + ")";
            // Comes before the user content is left out: a chat's own words may be Dutch, but they
            // too must have glyphs.
            EXPECT_EQ(missingGlyphs(shown.text, shown.widget->font()), QString()) << name << ": a box instead of a character in " << what;
            if (shown.userContent) continue;
            // The catalogue is compared with the whole trimmed text, while the word list below
            // also finds Dutch inside a longer text, as in "Zoeken in chats".
            EXPECT_FALSE(leftDutch.contains(shown.text.trimmed())) << name << ": Dutch text " << what;
            for (const auto& word : dutchWords)
                EXPECT_FALSE(shown.text.contains(word)) << name << ": Dutch word " << word.toStdString() << " in " << what;
            // Disabled widgets and those painted in the placeholder role are meant to look faint,
            // so the contrast limits do not apply to them.
            if (!shown.widget->isEnabled() || shown.widget->foregroundRole() == QPalette::PlaceholderText) continue;
            if (qobject_cast<QLineEdit*>(shown.widget) || qobject_cast<QTextEdit*>(shown.widget)) continue;
            // The widget's box in the root's coordinates, which are those of the picture. A box
            // whose centre lies outside the picture is not measured.
            const QRect box(shown.widget->mapTo(&root, QPoint()), shown.widget->size());
            if (!image.rect().contains(box.center())) continue;
            // A button showing only its icon keeps its text for screen readers; its picture stands out 3:1.
            if (auto* tool = qobject_cast<QToolButton*>(shown.widget); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) {
                EXPECT_GE(textContrast(image, box), 3.0) << name << ": faint icon " << what;
                continue;
            }
            ++measured;
            EXPECT_GE(textContrast(image, box), 4.5) << name << ": faint text " << what;
        }
        EXPECT_GE(measured, 3) << name << ": texts were measured";
    }

    std::unique_ptr<LoginView> login;
};

TEST_P(LanguageWindow, EveryMainScreenReadsInTheLanguage)
{
    // Two language objects are switched: the fixture's, behind l10n, and the process's, behind
    // L10n::shared(). The assertion compares one key through both, so a view reading either shows
    // the same language.
    language->choose(GetParam());
    TranslationLanguage::shared()->choose(GetParam());
    ASSERT_EQ(L10n::shared().text("MESSAGE.COPY"), l10n->text("MESSAGE.COPY")) << "the program's texts follow the language";
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        const std::string look = scheme == Appearance::Scheme::dark ? "-dark" : "";
        // The palette is set before the window is built, so this round's views start out with its
        // colours.
        QApplication::setPalette(Appearance::palette(scheme));

        // The start screen with its composer.
        auto& shown = openWindow();
        check(shown, std::string("korvane-") + GetParam() + look + "-window");
        if (std::string_view(GetParam()) == "ar") {
            EXPECT_GT(shown.sidebar()->mapTo(&shown, QPoint()).x(), shown.detail()->mapTo(&shown, QPoint()).x())
                << "the sidebar leads on the right";
        }

        // A chat whose answer holds a table, code and a formula.
        shown.workspace().setDestination(Destination::chat(answerChat));
        auto* screen = shown.chatScreen();
        ASSERT_NE(screen, nullptr);
        // One seeded message makes one timeline row; it arrives asynchronously, hence the wait.
        ASSERT_TRUE(spinUntil([&] { return screen->timelineModel().rowCount() == 1; }));
        // Formulas are typeset on a pool, so the wait comes before the forced layout; the rows are
        // then measured with the finished pictures.
        FormulaImages::shared().waitForPending();
        screen->timeline()->layoutNow();
        check(shown, std::string("korvane-") + GetParam() + look + "-chat");

        // The sign-in screen.
        login = std::make_unique<LoginView>(*session, *l10n, defaults.defaults(), NativeBrand::school);
        login->resize(1100, 760);
        login->show();
        check(*login, std::string("korvane-") + GetParam() + look + "-sign-in");
        // Both are destroyed at the end of a round, and the next palette gets newly built views
        // instead of recoloured ones.
        login.reset();
        window.reset();
    }
}

// The widgets Tab reaches inside `area`, in the order Tab reaches them from its first.
std::vector<QWidget*> tabOrder(QWidget& area)
{
    std::vector<QWidget*> order;
    const auto reachable = [&](QWidget* widget) {
        // A widget with a focus proxy passes its focus on, so counting it would list the same stop
        // twice.
        return widget && (widget == &area || area.isAncestorOf(widget)) && widget->isVisibleTo(area.window()) &&
               widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
    };
    QWidget* first = nullptr;
    // Qt's focus chain is a ring through the whole window; it is followed from the window itself
    // until the first reachable widget in the area.
    for (auto* widget = area.window()->nextInFocusChain(); widget && widget != area.window(); widget = widget->nextInFocusChain())
        if (reachable(widget)) {
            first = widget;
            break;
        }
    for (auto* widget = first; widget; widget = widget->nextInFocusChain()) {
        if (reachable(widget)) order.push_back(widget);
        // Ends after one full turn, just before the first widget would be listed again. The next
        // line bounds the list should the chain not lead back there.
        if (widget->nextInFocusChain() == first) break;
        if (order.size() > 200) break;
    }
    return order;
}

// Tab moves as a person reads: down the screen, and along a row from its leading side.
void expectReadingOrder(QWidget& area, const std::string& what)
{
    const bool mirrored = area.layoutDirection() == Qt::RightToLeft;
    const auto order = tabOrder(area);
    // With fewer than two stops there is no pair to compare, and the loop below would pass without
    // checking anything.
    ASSERT_GE(order.size(), 2u) << what;
    std::string sequence;
    for (auto* widget : order) sequence += " " + widget->objectName().toStdString() + "(" + widget->metaObject()->className() + ")";
    for (std::size_t i = 1; i < order.size(); ++i) {
        const QRect a(order[i - 1]->mapTo(area.window(), QPoint()), order[i - 1]->size());
        const QRect b(order[i]->mapTo(area.window(), QPoint()), order[i]->size());
        // Two boxes share a row when their heights overlap: 10 to 40 and 30 to 60 do, 10 to 40 and
        // 45 to 70 do not.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        // Within a row the next centre must lie to the right, or to the left when mirrored;
        // otherwise it must lie lower, at whatever horizontal place.
        const bool onward = sameRow ? (mirrored ? b.center().x() < a.center().x() : b.center().x() > a.center().x())
                                    : b.center().y() > a.center().y();
        EXPECT_TRUE(onward) << what << ": Tab goes back from " << order[i - 1]->objectName().toStdString() << " to "
                            << order[i]->objectName().toStdString() << " in" << sequence;
    }
}

TEST_P(LanguageWindow, TabFollowsTheReadingOrder)
{
    language->choose(GetParam());
    login = std::make_unique<LoginView>(*session, *l10n, defaults.defaults(), NativeBrand::school);
    login->resize(1100, 760);
    login->show();
    // The school list must have arrived before the password form opens, so the card is complete
    // when its Tab order is read.
    ASSERT_TRUE(spinUntil([&] { return !session->loginTenants().empty(); }));
    login->showPasswordForm();
    TestSupport::settle();
    auto* card = login->findChild<QWidget*>(QStringLiteral("card"));
    ASSERT_NE(card, nullptr);
    expectReadingOrder(*card, std::string(GetParam()) + " sign-in");

    auto& shown = openWindow();
    TestSupport::settle();
    expectReadingOrder(shown.composer()->view(), std::string(GetParam()) + " composer");
    shown.workspace().setDestination(Destination::chat(answerChat));
    ASSERT_NE(shown.chatScreen(), nullptr);
    TestSupport::settle();
    expectReadingOrder(*shown.inspector().toolbar(), std::string(GetParam()) + " toolbar");
    // The composer was already walked on the start screen; here it stands in the chat's column,
    // where its place in the focus chain is checked anew.
    expectReadingOrder(shown.composer()->view(), std::string(GetParam()) + " chat's composer");
}

// The generator names each case after its code, so a failure reads as ".../de" rather than
// ".../0".
INSTANTIATE_TEST_SUITE_P(Languages, LanguageWindow, ::testing::Values("de", "ar", "zh", "hi"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace Korvane
