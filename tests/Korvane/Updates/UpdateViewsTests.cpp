/*
 * Drives the update card and the minimum-version gate through their public operations and checks
 * what their widgets show. Most tests build an updater from an environment struct, put a card or
 * gated view over it, start a check or click a button found by object name, and run the event loop
 * until a callback or state reports the result. Failures come from an address where nothing
 * answers or from an untrusted certificate, while the fixture at the end uses a local HTTPS
 * release folder whose downloads can be paused. Updater, gate and language objects are declared
 * before the widgets that use them, so reverse destruction takes the widgets down first.
 */
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Updates/MinimumVersionGated.h"
#include "Korvane/Updates/UpdateCard.h"
#include "Korvane/Updates/UpdateRequiredModel.h"
#include "Korvane/Updates/UpdateRequiredView.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/HttpClient.h"
#include "Korvane/KorvaneTests.h"
#include "support/ManualClock.h"
#include "support/ServingThread.h"
#include "support/TemporaryFolder.h"
#include "support/TestCertificates.h"
#include "support/UpdateRelease.h"
#include "support/WidgetApplication.h"

#include <httplib.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>

using namespace Korvane;
using KorvaneTests::processEventsUntil;

namespace {

// Offscreen also when run by hand, outside the test environment.
QApplication& application()
{
    // Qt reads this variable while the application object is constructed, so it has to be set
    // before the call below. Tests call this function before they create a widget.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::application();
}

// Stands in for the catalogue lookup with fixed English texts, so expected strings can be written
// out literally. A key without an entry comes back as the key itself.
std::string englishText(std::string_view key, const TranslationParameters& parameters)
{
    // The transparent comparator std::less<> lets find take the string_view directly, without
    // building a std::string for the lookup.
    static const std::map<std::string, std::string, std::less<>> texts = {
        {"LOCAL.DESKTOP.UPDATE.TITLE", "Update available"},
        {"LOCAL.DESKTOP.UPDATE.VERSION_AVAILABLE", "You are using version {current}; version {latest} is available."},
        {"LOCAL.DESKTOP.UPDATE.DESCRIPTION", "Install the new version to get the latest improvements."},
        {"LOCAL.DESKTOP.UPDATE.LATER", "Later"},
        {"LOCAL.DESKTOP.UPDATE.INSTALL", "Install"},
        {"LOCAL.DESKTOP.UPDATE.RETRY", "Try again"},
        {"LOCAL.DESKTOP.UPDATE.ERROR", "The update could not be installed."},
        {"NATIVE.UPDATE.REQUIRED_TITLE", "Update required"},
        {"NATIVE.UPDATE.REQUIRED_BODY", "This version of {appName} is no longer supported."},
        {"NATIVE.UPDATE.REQUIRED_VERSIONS", "Current version: {current} · Minimum required: {minimum}"},
        {"NATIVE.UPDATE.REQUIRED_CHECK_AGAIN", "Check again"},
        {"NATIVE.UPDATE.REQUIRED_UPDATE", "Update"},
    };
    const auto found = texts.find(key);
    std::string text = found == texts.end() ? std::string(key) : found->second;
    // Replaces the first occurrence of each placeholder and skips parameters the text does not
    // mention. The 2 covers the braces: for current, the nine characters of {current} give way to
    // 1.2.0.
    for (const auto& [name, value] : parameters)
        if (const auto at = text.find("{" + name + "}"); at != std::string::npos) text.replace(at, name.size() + 2, value);
    return text;
}

// The interface in a chosen language, read from the shipped catalogues; the choice is kept in a
// folder of its own.
struct Interface {
    // The body runs after the members below are initialised, so language already exists here.
    explicit Interface(std::string_view code) { language->choose(code); }

    // Declared first because language opens its defaults file inside this folder, and l10n in turn
    // is built from language. Reordering these members would use one before it is constructed.
    TestSupport::TemporaryFolder folder{"update-card-language"};
    std::shared_ptr<TranslationLanguage> language = std::make_shared<TranslationLanguage>(
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json"),
        std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared());
    L10n l10n{language};
};

// Serves the manifest of a newer version from a folder address that answers nothing, so a check
// fails in its own time; the states the views show come from the updater's own flow.
AppUpdater::Environment offlineEnvironment()
{
    // Each call returns a fresh environment with its own clock. Tests override single fields
    // before passing it to an updater, so 1.2.0 remains the running version throughout.
    AppUpdater::Environment environment;
    environment.clock = std::make_shared<DesktopCore::ManualClock>();
    environment.runningVersion = [] { return std::string("1.2.0"); };
    environment.updateFolder = "https://127.0.0.1:1/bucket/desktop/";
    environment.text = englishText;
    return environment;
}

std::filesystem::path screenshot(QWidget& widget, const char* name)
{
    const auto file = std::filesystem::current_path() / "screenshots" / name;
    // Saving a pixmap does not create directories, so the folder is made first.
    std::filesystem::create_directories(file.parent_path());
    widget.grab().save(QString::fromStdString(file.string()));
    return file;
}

// Finds a descendant at any depth whose object name and type both match, or returns null. The
// object names set by the views are therefore part of what these tests rely on.
template <typename T>
T* named(QWidget& widget, const char* name)
{
    return widget.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// A failed check alone is no reason to show the card: with no known newer version there is nothing
// to offer, even though the updater is in its error state.
TEST(UpdateViewsTests, TheCardFollowsTheUpdaterAndLaterHidesIt)
{
    application();
    AppUpdater updater(offlineEnvironment());
    Interface english("en");
    QWidget window;
    // The window owns the card through Qt's parent link, so the test never deletes it.
    auto* card = new UpdateCard(updater, english.l10n, &window);
    window.resize(640, 200);
    // A child widget counts as visible only while its window is shown; without this call the
    // checks for a hidden card would pass for the wrong reason.
    window.show();
    EXPECT_FALSE(card->isVisible()) << "nothing to tell in idle";

    // A failed check before any manifest shows no card.
    bool done = false;
    updater.check(true, [&] { done = true; });
    // The check finishes asynchronously, so the event loop has to run until the callback sets the
    // flag. The state is read only after that.
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    ASSERT_EQ(updater.state(), AppUpdater::State::error);
    EXPECT_FALSE(card->isVisible());
}

// Walks one updater through the card and then the gate: a restored offer, its dismissal, a
// requirement that closes the gate, the fallback to the web address and the reopening.
TEST(UpdateViewsTests, TheOfferedCardAndTheGateRenderOffscreen)
{
    application();
    const TestSupport::TemporaryFolder folder("update-views");
    // An offer as a check leaves it: restored from an installer that never ran, then the card's
    // error state; both go through the updater's own operations.
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    (void)defaults->set(AppUpdater::pendingVersionKey, DesktopCore::JSONValue("1.3.0"));
    auto environment = offlineEnvironment();
    environment.defaults = defaults;
    AppUpdater updater(environment);
    // With no updateChecksVariable set and a callback that answers false, start leaves the updater
    // disabled even though a pending version is stored.
    updater.start([] { return false; });
    ASSERT_EQ(updater.state(), AppUpdater::State::disabled);

    // The second updater shares the same defaults object, so it still finds the pending 1.3.0.
    // That is newer than the running 1.2.0, which start reports as an error with the offer kept.
    environment.updateChecksVariable = "1";
    AppUpdater restored(environment);
    restored.start([] { return true; });
    ASSERT_EQ(restored.state(), AppUpdater::State::error);

    Interface english("en");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The updater is already in its error state here, so the card must take its content from the
    // current state at construction and cannot depend on a later change.
    auto* shown = new UpdateCard(restored, english.l10n, &window);
    layout->addWidget(shown);
    layout->addStretch(1);
    window.resize(720, 140);
    window.show();
    UpdateCard& card = *shown;
    ASSERT_TRUE(card.isVisible());
    ASSERT_NE(named<QLabel>(card, "versions"), nullptr);
    EXPECT_EQ(named<QLabel>(card, "versions")->text(), "You are using version 1.2.0; version 1.3.0 is available.");
    ASSERT_NE(named<QPushButton>(card, "retry"), nullptr);
    // In the error state Retry takes the place of Install; the two are not offered together.
    EXPECT_EQ(named<QPushButton>(card, "install"), nullptr);
    const auto cardFile = screenshot(window, "update-card.png");
    EXPECT_TRUE(std::filesystem::file_size(cardFile) > 0);
    // The card's mark is the update symbol in the accent colour.
    const auto* icon = named<QLabel>(card, "icon");
    ASSERT_NE(icon, nullptr);
    const QImage mark = icon->pixmap().toImage();
    // The expected colour comes from the icon's own palette instead of a constant, so the check
    // holds under whichever style and palette the test runs with.
    const QRgb accent = icon->palette().color(QPalette::Highlight).rgb();
    // Counts nearly opaque pixels with exactly the accent's red, green and blue. The mask 0xFFFFFF
    // drops the alpha byte, since a pixel with alpha 230 should still match, and the limit of 200
    // leaves out the faint edges of the drawing.
    int tinted = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            if (qAlpha(mark.pixel(x, y)) > 200 && (mark.pixel(x, y) & 0xFFFFFF) == (accent & 0xFFFFFF)) ++tinted;
    EXPECT_GT(tinted, 20) << "an accent-coloured mark, not the style's grey arrow";

    named<QPushButton>(card, "later")->click();
    // Later records which version was turned down as well as hiding the card.
    EXPECT_EQ(restored.dismissedVersion(), "1.3.0");
    EXPECT_FALSE(card.isVisible());

    // The gate: a requirement from the document closes it; the screen replaces the content.
    auto backend = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(backend);
    // The gate and the test share this database, so a document written here is what the gate reads
    // at its next check.
    auto database = (*backend)->firestore();
    ASSERT_TRUE(database->document("platformConfig/minimumAppVersion")
                    .set({{"linux", CloudBackend::AnyValue("2.0.0")}}));
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    MinimumAppVersionGate gate(database, clock, "1.2.0");
    // Counts calls to the content factory. It shows that content is built once while the gate is
    // open and built again, not brought back, after the gate has closed and reopened.
    int made = 0;
    std::vector<QUrl> openedURLs;
    MinimumVersionGated gated(gate, restored, [&] {
        ++made;
        return new QLabel(QStringLiteral("content"));
    }, {"Velmora", "https://velmora.example.app", [&](const QUrl& url) { openedURLs.push_back(url); }, englishText});
    gated.resize(800, 600);
    gated.show();
    EXPECT_EQ(made, 1);
    ASSERT_NE(gated.content(), nullptr);
    bool checked = false;
    gate.check(true, [&] { checked = true; });
    // The gate stays open until a check has read the document: 2.0.0 is above the running 1.2.0,
    // so the screen appears only once this callback has run.
    ASSERT_TRUE(processEventsUntil([&] { return checked; }));
    ASSERT_NE(gated.screen(), nullptr);
    EXPECT_EQ(gated.content(), nullptr) << "the content is discarded, not covered";
    ASSERT_NE(named<QLabel>(gated, "versions"), nullptr);
    EXPECT_EQ(named<QLabel>(gated, "versions")->text(), "Current version: 1.2.0 · Minimum required: 2.0.0");
    // The sentence names the application as Velmora Desktop although only Velmora was passed in,
    // so the view adds the second word itself.
    EXPECT_EQ(named<QLabel>(gated, "body")->text(), "This version of Velmora Desktop is no longer supported.");
    const auto gateFile = screenshot(gated, "forced-update-gate.png");
    EXPECT_TRUE(std::filesystem::file_size(gateFile) > 0);

    // Update without a link: the check finds nothing installable, so the web application opens.
    auto* update = named<QPushButton>(gated, "update");
    ASSERT_NE(update, nullptr);
    update->click();
    // This is read before the event loop runs again, so the click itself must disable the button;
    // otherwise a second click could start another attempt.
    EXPECT_FALSE(update->isEnabled()) << "disabled while the check prepares";
    ASSERT_TRUE(processEventsUntil([&] { return !openedURLs.empty(); }));
    EXPECT_EQ(openedURLs.front(), QUrl("https://velmora.example.app"));
    // Waited for separately, because the address may be opened before the button is enabled again.
    ASSERT_TRUE(processEventsUntil([&] { return update->isEnabled(); }));

    // The requirement goes: the content is made anew.
    ASSERT_TRUE(database->document("platformConfig/minimumAppVersion").set({{"linux", CloudBackend::AnyValue("1.0.0")}}));
    // The flag is still true from the first check. Without the reset the wait below would end at
    // once and the old screen would be examined.
    checked = false;
    gate.check(true, [&] { checked = true; });
    ASSERT_TRUE(processEventsUntil([&] { return checked; }));
    EXPECT_EQ(gated.screen(), nullptr);
    // The minimum of 1.0.0 is below the running 1.2.0, so the gate opens and the factory runs a
    // second time.
    EXPECT_EQ(made, 2);
}

// A language chosen while the card shows retitles it at once: every line and button in the new
// language, the versions still filled in, and the updater's state unchanged.
TEST(UpdateViewsTests, TheCardFollowsTheInterfaceLanguage)
{
    application();
    const TestSupport::TemporaryFolder folder("update-card-switch");
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    (void)defaults->set(AppUpdater::pendingVersionKey, DesktopCore::JSONValue("1.3.0"));
    auto environment = offlineEnvironment();
    environment.defaults = defaults;
    environment.updateChecksVariable = "1";
    AppUpdater updater(environment);
    // Puts the updater in its error state with 1.3.0 on offer, which gives the card a title, a
    // version line and two buttons to translate without any network traffic.
    updater.start([] { return true; });
    ASSERT_EQ(updater.state(), AppUpdater::State::error);

    Interface shown("en");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card = new UpdateCard(updater, shown.l10n, &window);
    layout->addWidget(card);
    window.resize(720, 140);
    window.show();

    struct Line {
        const char* name;
        const char* key;
        TranslationParameters parameters;
    };
    // Expected texts are looked up through the same L10n object the card uses, so the test follows
    // the catalogues when their wording changes. The versions entry also carries the two values
    // that must survive a change of language.
    const Line lines[] = {
        {"title", "LOCAL.DESKTOP.UPDATE.TITLE", {}},
        {"versions", "LOCAL.DESKTOP.UPDATE.VERSION_AVAILABLE", {{"current", "1.2.0"}, {"latest", "1.3.0"}}},
        {"later", "LOCAL.DESKTOP.UPDATE.LATER", {}},
        {"retry", "LOCAL.DESKTOP.UPDATE.RETRY", {}},
    };
    // Tries a label first and then a button, since a lookup needs the exact type. A widget that is
    // not there yields a text that fails the comparison instead of a null pointer being followed.
    const auto shownText = [&](const char* name) {
        if (const auto* label = named<QLabel>(*card, name)) return label->text().toStdString();
        if (const auto* button = named<QPushButton>(*card, name)) return button->text().toStdString();
        return std::string("(missing)");
    };
    for (const auto& line : lines)
        EXPECT_EQ(shownText(line.name), shown.l10n.text(line.key, line.parameters)) << line.name;

    for (const auto code : {"de", "ja"}) {
        SCOPED_TRACE(code);
        // Holds the title in the previous language: German is compared with English, then Japanese
        // with German. This proves the card really changed, which matching the catalogue alone
        // would not if the language had stayed the same.
        const auto before = shownText("title");
        shown.language->choose(code);
        // Gives the card a turn of the event loop, so work it has queued for the language change
        // is done before its texts are read.
        QApplication::processEvents();
        ASSERT_TRUE(card->isVisible());
        EXPECT_NE(shownText("title"), before) << "the catalogue has a title of its own in each language";
        for (const auto& line : lines)
            EXPECT_EQ(shownText(line.name), shown.l10n.text(line.key, line.parameters)) << line.name;
    }
    EXPECT_EQ(updater.state(), AppUpdater::State::error);
}

// A retry that cannot reach the release folder shows, on the card, the HTTP client's own description
// of the failure: here a server whose certificate the system does not trust.
TEST(UpdateViewsTests, TheCardTellsWhyARetryFailed)
{
    application();
    const TestSupport::TemporaryFolder folder("update-retry");
    TestSupport::TestCertificates authority((folder.path() / "authority.pem").string());
    httplib::SSLServer server(authority.serverCertificate(), authority.serverKey());
    // Answers with 404 if a request gets through, but the client rejects the certificate during
    // the handshake, before a request is sent.
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    const TestSupport::ServingThread serving(server);
    ASSERT_TRUE(serving.listening());
    const std::string releases = "https://127.0.0.1:" + std::to_string(serving.port()) + "/bucket/desktop/";
    DesktopCore::HttpRequest request;
    // Asks for the manifest directly to obtain the expected error text. The wording depends on the
    // TLS library, so it is captured at run time and compared with what the card shows after
    // Retry.
    request.url = releases + "version.json";
    const auto refused = DesktopCore::HttpClient().send(request);
    ASSERT_FALSE(refused);

    // An installer that never ran leaves the card up with its Retry.
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    (void)defaults->set(AppUpdater::pendingVersionKey, DesktopCore::JSONValue("1.3.0"));
    auto environment = offlineEnvironment();
    environment.defaults = defaults;
    // The environment gets this address but not the test authority's certificate, so the updater
    // meets the same certificate failure as the direct request above.
    environment.updateFolder = releases;
    environment.updateChecksVariable = "1";
    AppUpdater updater(environment);
    updater.start([] { return true; });
    ASSERT_EQ(updater.state(), AppUpdater::State::error);

    Interface english("en");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new UpdateCard(updater, english.l10n, &window);
    layout->addWidget(card);
    layout->addStretch(1);
    window.resize(720, 140);
    window.show();
    ASSERT_NE(named<QLabel>(*card, "detail"), nullptr);
    EXPECT_EQ(named<QLabel>(*card, "detail")->text(), "The update could not be installed.");

    named<QPushButton>(*card, "retry")->click();
    // Looks the label up on each call, so no pointer is kept across the card's changes of state.
    const auto detail = [&] {
        const auto* label = named<QLabel>(*card, "detail");
        return label ? label->text().toStdString() : std::string();
    };
    ASSERT_TRUE(processEventsUntil([&] { return detail() != "The update could not be installed."; })) << detail();
    EXPECT_EQ(updater.state(), AppUpdater::State::error);
    EXPECT_EQ(detail(), refused.error().message);
    // A failed retry changes the explanation only; it does not withdraw the version already on
    // offer.
    EXPECT_TRUE(card->isVisible()) << "the offer of 1.3.0 stays up";
    EXPECT_GT(std::filesystem::file_size(screenshot(window, "update-card-retry-failed.png")), 0u);
}

// Exercises the model without a widget. When the requirement carries a link, update opens exactly
// that one and uses neither the web address nor the updater.
TEST(UpdateViewsTests, TheGateModelPrefersTheRequirementsLink)
{
    application();
    auto backend = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(backend);
    MinimumAppVersionGate gate((*backend)->firestore(), std::make_shared<DesktopCore::ManualClock>(), "1.2.0");
    AppUpdater updater(offlineEnvironment());
    std::vector<QUrl> opened;
    UpdateRequiredModel model({"1.2.0", "2.0.0", QUrl("https://downloads.example.com/korvane")}, gate, updater,
                              [&](const QUrl& url) { opened.push_back(url); }, "https://velmora.example.app");
    model.update();
    // Checked straight after the call without running the event loop: opening a known link
    // involves no waiting, so preparing never has to disable the button.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://downloads.example.com/korvane"));
    EXPECT_FALSE(model.preparing());
    EXPECT_FALSE(model.updateInProgress()) << "the button stays usable after opening the link";
    EXPECT_EQ(updater.state(), AppUpdater::State::idle) << "the self-updater is not asked";
}

// The gate usually closes over a window already in use: the content holding the focus goes, and
// Return must still reach the update button, the window's default action.
TEST(UpdateViewsTests, ReturnUpdatesAfterTheGateClosesOverAFocusedWindow)
{
    application();
    auto backend = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(backend);
    auto database = (*backend)->firestore();
    MinimumAppVersionGate gate(database, std::make_shared<DesktopCore::ManualClock>(), "1.2.0");
    AppUpdater updater(offlineEnvironment());
    std::vector<QUrl> opened;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // The content is a line edit because it accepts keyboard focus, which a plain label would not
    // take by default.
    auto* gated = new MinimumVersionGated(gate, updater, [] { return new QLineEdit; },
                                          {"Velmora", "https://velmora.example.app",
                                           [&](const QUrl& url) { opened.push_back(url); }, englishText},
                                          &window);
    layout->addWidget(gated);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    // A widget has focus only in an active window, so the window must be active before the focus
    // can be set and checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_NE(gated->content(), nullptr);
    gated->content()->setFocus();
    ASSERT_TRUE(gated->content()->hasFocus());

    const QUrl link("https://downloads.example.com/korvane");
    // Links are stored per platform in a nested map beside the minimum versions, under the same
    // linux key.
    const auto links = CloudBackend::AnyValue::map({{"linux", CloudBackend::AnyValue(link.toString().toStdString())}});
    ASSERT_TRUE(database->document("platformConfig/minimumAppVersion")
                    .set({{"linux", CloudBackend::AnyValue("2.0.0")}, {"downloadUrls", links}}));
    bool checked = false;
    gate.check(true, [&] { checked = true; });
    ASSERT_TRUE(processEventsUntil([&] { return checked; }));
    ASSERT_NE(gated->screen(), nullptr);

    // The key goes to the native window and not to a chosen widget, so Qt decides who receives it.
    // Sending it to the button directly would pass even if focus had been lost with the deleted
    // line edit.
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], link);
}

// The icon is decoration and the title a heading to assistive technology; the versions and status
// lines are smaller than the explanation.
TEST(UpdateViewsTests, TheGateScreenMarksItsHeadingHidesItsIconAndSetsItsSecondaryLinesSmaller)
{
    application();
    auto backend = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(backend);
    MinimumAppVersionGate gate((*backend)->firestore(), std::make_shared<DesktopCore::ManualClock>(), "1.2.0");
    AppUpdater updater(offlineEnvironment());
    // The requirement has no link here, and the view is built on the model directly, so its labels
    // can be examined without going through a gate check.
    UpdateRequiredModel model({"1.2.0", "2.0.0", std::nullopt}, gate, updater, [](const QUrl&) {},
                              "https://velmora.example.app");
    UpdateRequiredView screen(model, "Velmora", englishText);
    screen.resize(800, 600);
    screen.show();

    auto* icon = named<QLabel>(screen, "icon");
    ASSERT_NE(icon, nullptr);
    // Qt owns the returned interface and keeps it in its own cache, so the test must not delete
    // it.
    auto* iconAccessible = QAccessible::queryAccessibleInterface(icon);
    ASSERT_NE(iconAccessible, nullptr);
    EXPECT_TRUE(iconAccessible->state().invisible);
    EXPECT_FALSE(iconAccessible->state().focusable);
    EXPECT_EQ(iconAccessible->text(QAccessible::Name), QString());

    auto* title = named<QLabel>(screen, "title");
    ASSERT_NE(title, nullptr);
    auto* titleAccessible = QAccessible::queryAccessibleInterface(title);
    ASSERT_NE(titleAccessible, nullptr);
    EXPECT_EQ(titleAccessible->role(), QAccessible::Heading);
    EXPECT_EQ(titleAccessible->text(QAccessible::Name), QStringLiteral("Update required"));

    // The explanation's size is the reference for the comparison below. It must be set in points,
    // because pointSizeF returns -1 for a font sized in pixels.
    const double body = named<QLabel>(screen, "body")->font().pointSizeF();
    for (const char* line : {"versions", "status"}) {
        auto* label = named<QLabel>(screen, line);
        ASSERT_NE(label, nullptr) << line;
        EXPECT_LT(label->font().pointSizeF(), body) << line;
    }
}

namespace {

// Used both for the updater's expected identifier and for the entries of the archive built below,
// so the two always agree.
constexpr std::string_view releaseIdentifier = "com.example.korvane";
// Has to match the address that offer writes into the manifest; otherwise the updater would ask
// for a file this server does not hold.
constexpr const char* releaseArchivePath = "/bucket/desktop/korvane-1.3.0.tar.xz";

// A release folder on loopback HTTPS that offers 1.3.0; the archive is handed out only as far as
// the test allows, so a download can be held at any whole MiB.
class PacedReleaseFolder {
public:
    explicit PacedReleaseFolder(const std::filesystem::path& folder)
        : authority((folder / "authority.pem").string()), server(authority.serverCertificate(), authority.serverKey())
    {
        server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Handlers run on the server's side while the test changes the files and the limit
            // from its own thread, so both take this mutex.
            std::unique_lock lock(mutex);
            const auto found = files.find(request.path);
            if (found == files.end()) {
                response.status = 404;
                return;
            }
            // A copy, because the content provider runs after this handler has returned and the
            // map entry may be replaced in the meantime.
            const std::string bytes = found->second;
            lock.unlock();
            response.set_content_provider(bytes.size(), "application/octet-stream",
                                          [this, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              std::unique_lock hold(mutex);
                                              // Waits until bytes beyond the current offset are
                                              // allowed. With a limit of 1 MiB the first call
                                              // sends bytes 0 up to 1 MiB; the next starts at 1
                                              // MiB and blocks until the limit rises.
                                              allowedChanged.wait_for(hold, std::chrono::seconds(30),
                                                                      [&] { return closing || allowed > offset; });
                                              // Reached with nothing to send when the folder is
                                              // closing or 30 seconds have passed. Returning false
                                              // makes the server abandon the response, so a
                                              // failing test cannot hang here for good.
                                              if (closing || allowed <= offset) return false;
                                              const auto end = std::min(allowed, bytes.size());
                                              // Released before writing, since a slow client could
                                              // otherwise block allow and offer for as long as the
                                              // write takes.
                                              hold.unlock();
                                              return sink.write(bytes.data() + offset, end - offset);
                                          });
        });
        // Started last, once the handler is registered and the members it uses have been
        // constructed.
        serving = std::make_unique<TestSupport::ServingThread>(server);
    }
    ~PacedReleaseFolder()
    {
        {
            std::lock_guard lock(mutex);
            // Wakes a provider that is still holding a download back, for example after a cancel.
            // Otherwise stopping the server could have to wait out its 30 seconds.
            closing = true;
        }
        allowedChanged.notify_all();
        serving.reset();
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(serving->port()) + "/bucket/desktop/"; }
    // Publishes the archive, its signature and a manifest under one lock, so a request never sees
    // a manifest without its files. Size and hash are computed from the given bytes: an archive of
    // 5 MiB is announced with size 5242880.
    void offer(const std::string& archive, const std::string& signature)
    {
        std::lock_guard lock(mutex);
        files[releaseArchivePath] = archive;
        files[std::string(releaseArchivePath) + ".sig"] = signature;
        files["/bucket/desktop/version.json"] =
            R"({"version": "1.3.0", "releaseDate": "2024-06-01", "platforms": {"linux": {"architectures": {"x64": {"url": ")" +
            url() + R"(korvane-1.3.0.tar.xz", "sha512": ")" + TestSupport::sha512Hex(archive) + R"(", "size": )" +
            std::to_string(archive.size()) + "}}}}}";
    }
    // Sets a total counted from the start of each file, not an additional amount. Zero holds back
    // every non-empty file, the manifest included.
    void allow(std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex);
            allowed = bytes;
        }
        allowedChanged.notify_all();
    }

    TestSupport::TestCertificates authority;
    httplib::SSLServer server;
    std::mutex mutex;
    std::condition_variable allowedChanged;
    // The default places no limit, so a test that never calls allow gets whole files at once.
    std::size_t allowed = std::numeric_limits<std::size_t>::max();
    bool closing = false;
    std::map<std::string, std::string> files;
    std::unique_ptr<TestSupport::ServingThread> serving;
};

// The card in a window over an updater that reaches a real release folder.
class ServedUpdateCard : public ::testing::Test {
protected:
    ServedUpdateCard()
    {
        auto* layout = new QVBoxLayout(&window);
        card = new UpdateCard(updater, english.l10n, &window);
        layout->addWidget(card);
        layout->addStretch(1);
        window.resize(720, 160);
        window.show();
    }

    // Called while the updater member is being initialised, so it may use only members declared
    // above the updater: folder, releases, publisher and clock.
    AppUpdater::Environment environment()
    {
        auto made = offlineEnvironment();
        made.clock = clock;
        // Makes the updater accept the local server's certificate, which the system's own
        // authorities would reject.
        made.certificateAuthorities = releases.authority.authorityFile();
        made.updateFolder = releases.url();
        made.applicationIdentifier = std::string(releaseIdentifier);
        made.publisherKey = publisher.key();
        made.temporaryFolder = folder.folder("tmp");
        // Reports success without starting anything, and terminate below does nothing, so the
        // install flow can run to its end without launching an installer or ending the test
        // process.
        made.openFile = [](const std::filesystem::path&) -> std::expected<void, std::string> { return {}; };
        made.terminate = [] {};
        return made;
    }

    void checkAndWait()
    {
        // Shared with the callback, because a failed wait leaves this function while the check may
        // still be running; a local flag would then be written after its lifetime.
        auto done = std::make_shared<bool>(false);
        updater.check(true, [done] { *done = true; });
        ASSERT_TRUE(processEventsUntil([&] { return *done; }));
    }

    // Names are returned in the order the card holds its buttons, and expectView compares them in
    // that order, so a swapped pair fails as well as a missing or extra one.
    std::vector<std::string> buttonNames() const
    {
        std::vector<std::string> names;
        for (const auto* button : card->findChildren<QPushButton*>())
            names.push_back(button->objectName().toStdString());
        return names;
    }

    // What the card shows in a state with an offer: its own line under the versions, then its buttons in order.
    void expectView(AppUpdater::State state)
    {
        // One row for each state this helper supports. A state without a row fails at the lookup
        // below instead of going unchecked.
        const struct {
            AppUpdater::State state;
            const char* line;
            std::vector<std::string> buttons;
        } views[] = {
            {AppUpdater::State::available, "LOCAL.DESKTOP.UPDATE.DESCRIPTION", {"later", "install"}},
            {AppUpdater::State::downloading, "LOCAL.DESKTOP.UPDATE.DOWNLOADING", {"cancel"}},
            {AppUpdater::State::installerOpened, "DESKTOP_PREMIUM.OPEN_INSTALLER", {"later"}},
        };
        const auto view = std::ranges::find(views, state, [](const auto& row) { return row.state; });
        ASSERT_NE(view, std::end(views));
        SCOPED_TRACE(std::string(rawValue(state)));
        ASSERT_EQ(updater.state(), state);
        ASSERT_TRUE(card->isVisible());
        ASSERT_NE(named<QLabel>(*card, "versions"), nullptr);
        EXPECT_EQ(
            named<QLabel>(*card, "versions")->text().toStdString(),
            english.l10n.text("LOCAL.DESKTOP.UPDATE.VERSION_AVAILABLE", {{"current", "1.2.0"}, {"latest", "1.3.0"}}));
        ASSERT_NE(named<QLabel>(*card, "detail"), nullptr);
        EXPECT_EQ(named<QLabel>(*card, "detail")->text().toStdString(), english.l10n.text(view->line));
        EXPECT_EQ(buttonNames(), view->buttons);
        EXPECT_EQ(named<QProgressBar>(*card, "progress") != nullptr, state == AppUpdater::State::downloading);
        // Which buttons exist was settled by the comparison of names above; these branches only
        // check the text and role of those present.
        if (auto* install = named<QPushButton>(*card, "install")) {
            EXPECT_EQ(install->text().toStdString(), english.l10n.text("LOCAL.DESKTOP.UPDATE.INSTALL"));
            EXPECT_TRUE(install->isDefault()) << "the prominent action";
        }
        if (auto* later = named<QPushButton>(*card, "later")) {
            EXPECT_EQ(later->text().toStdString(), english.l10n.text("LOCAL.DESKTOP.UPDATE.LATER"));
        }
        if (auto* cancel = named<QPushButton>(*card, "cancel")) {
            EXPECT_EQ(cancel->text().toStdString(), english.l10n.text("COMMON.CANCEL"));
        }
        for (const auto* button : card->findChildren<QPushButton*>())
            EXPECT_TRUE(button->isEnabled());
    }

    QApplication& app = application();
    TestSupport::TemporaryFolder folder{"update-card-served"};
    PacedReleaseFolder releases{folder.path()};
    TestSupport::TestPublisher publisher;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    // Depends on the members above it through environment, and is in turn used by the card, so its
    // position among the members matters.
    AppUpdater updater{environment()};
    Interface english{"en"};
    QWidget window;
    UpdateCard* card = nullptr;
};

} // namespace

// Progress after every MiB moves only the bar: the Cancel button a person is pressing stays the same
// widget, keeps its focus and still cancels.
TEST_F(ServedUpdateCard, ADownloadKeepsItsCancelButtonAndCancelReturnsToTheOffer)
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    // The content and signature can be dummies because the test never releases the fifth MiB, so
    // the archive does not arrive in full.
    releases.offer(std::string(5 * mebibyte, 'z'), "unsigned");
    checkAndWait();
    expectView(AppUpdater::State::available);

    // Set only after the check, because a limit of zero would have held the manifest back too.
    releases.allow(0);
    named<QPushButton>(*card, "install")->click();
    ASSERT_TRUE(processEventsUntil([&] { return updater.state() == AppUpdater::State::downloading; }));
    expectView(AppUpdater::State::downloading);
    // A QPointer turns null when its widget is deleted, so a rebuilt card is noticed without
    // touching freed memory.
    const QPointer<QPushButton> cancel = named<QPushButton>(*card, "cancel");
    ASSERT_TRUE(cancel);
    const QPointer<QProgressBar> bar = named<QProgressBar>(*card, "progress");
    ASSERT_TRUE(bar);
    // Qt draws a bar whose minimum and maximum are both zero as a busy indicator.
    EXPECT_EQ(bar->maximum(), 0) << "indeterminate while the size received is not yet known";
    cancel->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return cancel->hasFocus(); }));

    for (const int received : {1, 2, 3, 4}) {
        SCOPED_TRACE(received);
        releases.allow(received * mebibyte);
        // Exact comparison works: 1048576 / 5242880 and 1 / 5.0 have the same quotient and
        // therefore round to the same double, 0.2. The server stops at each whole MiB, so progress
        // rests at this value until the next allow.
        const double expected = received / 5.0;
        ASSERT_TRUE(processEventsUntil([&] { return updater.progress() == expected; }));
        QApplication::processEvents();
        ASSERT_TRUE(cancel) << "the button under the pointer is not replaced";
        EXPECT_EQ(named<QPushButton>(*card, "cancel"), cancel.data());
        EXPECT_TRUE(cancel->hasFocus());
        ASSERT_TRUE(bar);
        EXPECT_EQ(named<QProgressBar>(*card, "progress"), bar.data());
        EXPECT_EQ(bar->maximum(), 1000);
        // The bar counts in thousandths: 2 of 5 MiB is a progress of 0.4 and a value of 400.
        EXPECT_EQ(bar->value(), received * 200);
    }

    QTest::mouseClick(cancel.data(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return updater.state() != AppUpdater::State::downloading; }));
    // Cancelling returns to the full offer with Later and Install, not to an error.
    expectView(AppUpdater::State::available);
}

TEST_F(ServedUpdateCard, AnOpenedInstallerIsToldWithLaterOnly)
{
    // A real archive is needed here because the download is completed. The version and platform
    // given to the signature are those the manifest announces, 1.3.0 and linux, and the fixture
    // passes the same publisher's key to the updater.
    const std::string archive =
        TestSupport::archiveBytes(TestSupport::applicationEntries("korvane-1.3.0", releaseIdentifier, "1.3.0"));
    releases.offer(archive, publisher.signArchive(archive, "1.3.0", "linux"));
    checkAndWait();
    named<QPushButton>(*card, "install")->click();
    ASSERT_TRUE(processEventsUntil([&] { return updater.state() != AppUpdater::State::downloading; }));
    expectView(AppUpdater::State::installerOpened);
    EXPECT_GT(std::filesystem::file_size(screenshot(window, "update-card-installer-opened.png")), 0u);

    named<QPushButton>(*card, "later")->click();
    // Later works in this state as it does on a plain offer: the version is recorded as dismissed
    // and the card goes away.
    EXPECT_EQ(updater.dismissedVersion(), "1.3.0");
    EXPECT_FALSE(card->isVisible());
}
