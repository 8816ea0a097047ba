/*
 * Prepares a signed-in application window against a backend served for the whole suite, and offers
 * helpers that judge what the window paints. For each test, SetUp builds the language, the session
 * and, if wanted, the runtime; openWindow then makes the window on top of them, and TearDown takes
 * everything apart from the window downwards. The settings model and the shared language are
 * global to the process, so SetUp binds them to the test's objects. The free functions let layouts
 * settle, send clicks, grab images and measure their pixels.
 */
#include "support/SignedInWindow.h"

#include "Korvane/App/AllocatorStart.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Workspace/Onboarding.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"
#include "support/WidgetApplication.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace TestSupport {

using Korvane::SessionTesting::finish;
using Korvane::SessionTesting::spinUntil;

QApplication& widgetApplication()
{
    // As the program starts: the window's memory over a long session depends on it.
    static const bool arenas = (Korvane::limitAllocatorArenas(), true);
    (void)arenas;
    // The application is made between the two one-time steps: the allocator limit comes before it
    // and the symbol theme after it. Later calls skip both steps.
    auto& made = application();
    static const bool themed = (Korvane::installSymbolTheme(), true);
    (void)themed;
    return made;
}

void SignedInWindowTest::SetUpTestSuite()
{
    widgetApplication();
    // One backend serves all tests of the suite, so what a test changes there is still present for
    // the next.
    backend_ = new Korvane::SessionTesting::ServedBackend;
    ASSERT_TRUE(backend_->start()) << "korvane-backend serves the demo seed";
}

void SignedInWindowTest::TearDownTestSuite()
{
    delete backend_;
    // Cleared so that the check at the start of SetUp catches a use after the suite has ended.
    backend_ = nullptr;
}

void SignedInWindowTest::SetUp()
{
    ASSERT_NE(backend_, nullptr) << "the suite's SetUpTestSuite starts the backend";
    // The process's shared language is the window's, as the application installs it, before anything
    // reads it: otherwise the screens that take their texts from it would read the user's own settings
    // file, which other tests running at the same time write.
    const auto platform = settings.languagePlatform ? settings.languagePlatform : std::make_shared<Korvane::CoreLanguagePlatform>();
    language = std::make_shared<Korvane::TranslationLanguage>(defaults.defaults(), platform,
                                                               Korvane::TranslationCatalogs::shared());
    Korvane::TranslationLanguage::installShared(language);
    rest = backend().restClient(settings.pollInterval);
    session = std::make_unique<Korvane::DesktopSession>(backend().sessionServices(rest, defaults.defaults()));
    ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    if (settings.signedIn) {
        ASSERT_TRUE(signIn(settings.account));
    }
    l10n = std::make_unique<Korvane::L10n>(language);
    bindSettingsToSession();
    // Without a runtime the pointer stays null; openWindow passes that null on and TearDown checks
    // for it.
    if (settings.runtime == Runtime::none) return;

    // The secrets, data directory, home and search path are all the test's own, so the runtime
    // does not depend on the user's setup.
    Korvane::RuntimeHost::Options options;
    options.secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
    options.keychainService = "test.korvane.window";
    options.dataDirectory = folder.path() / "data";
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
    options.readLoginShellPath = false;
    // Only the chosen branch is evaluated, so the fake Ollama server is not started for a test
    // that does not ask for it.
    options.ollamaURL =
        settings.runtime == Runtime::fakeOllama ? ollama().baseURL() : TestSupport::FakeOllamaServer::refusingBaseURL();
    runtime = std::make_unique<Korvane::RuntimeHost>(std::move(options));
    // The account switch below reads the session's context, which needs a signed-in account.
    if (!settings.signedIn) return;
    const auto& context = *session->context();
    runtime->switchAccount({context.uid, context.tenant.tenant, "production"});
}

// Needs the session and l10n to exist already. The translate function keeps a bare pointer to
// l10n, so TearDown must replace this environment before l10n is destroyed.
void SignedInWindowTest::bindSettingsToSession()
{
    // The account's settings model reads and writes through this test's session.
    auto models = Korvane::SettingsModel::shippedEnvironment();
    // Turns the optional view into an optional string that owns its text; no name stays no name.
    models.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    };
    models.translate = [l10n = l10n.get()](std::string_view key, const Korvane::TranslationParameters& parameters) {
        return l10n->text(key, parameters);
    };
    models.language = language;
    models.functions = [functions = session->services().functions] { return functions; };
    Korvane::SettingsModel::installEnvironment(std::move(models));
}

TestSupport::FakeOllamaServer& SignedInWindowTest::ollama()
{
    // Made at the first call and deliberately not deleted, so every test in the process shares one
    // server and its address stays the same.
    static auto* server = new FakeOllamaServer;
    return *server;
}

void SignedInWindowTest::serveChatRuns()
{
    // Chat runs registered here send their model calls to the fake Ollama server, which this call
    // starts if it is not up yet.
    CloudBackend::registerChatFunctions(*backend().local, {ollama().baseURL()});
    CloudBackend::registerRunPolicyFunctions(*backend().local);
}

void SignedInWindowTest::TearDown()
{
    // The window goes first because it holds a plain pointer to the runtime and uses the session's
    // services and l10n.
    window.reset();
    // Work a screen left on the shared pool (a version or record write) may still use the runtime and
    // the session: they go only once it has ended, however slowly a loaded machine runs it.
    EXPECT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
        << "background work of the window ends";
    if (runtime && runtime->commands()) runtime->commands()->shutdown();
    runtime.reset();
    // The outcome is ignored: a sign-out that does not finish does not fail the test.
    if (session) (void)finish([this](auto done) { session->signOut(done); });
    // The models outlive the test's session and translator: they stop hearing the one and forget the other.
    Korvane::SettingsModel::signedOut();
    Korvane::SettingsModel::installEnvironment(Korvane::SettingsModel::shippedEnvironment());
}

::testing::AssertionResult SignedInWindowTest::signIn(const DemoAccount& account)
{
    using Phase = Korvane::DesktopSession::Phase;
    // A session that is already signed in is signed out first, so a test can call this again to
    // change accounts.
    if (session->phase() == Phase::signedIn && !finish([this](auto done) { session->signOut(done); }))
        return ::testing::AssertionFailure() << "the signed-in account did not sign out";
    std::optional<Korvane::LoginTenant> entry;
    // The loop runs to the end, so if several entries carry the same tenant, the last one is used.
    for (const auto& tenant : session->tenants())
        if (tenant.tenant == account.tenant) entry = tenant;
    if (!entry) return ::testing::AssertionFailure() << "korvane-backend lists no login entry " << account.tenant;
    if (!finish([&](auto done) { session->signInWithPassword(account.email, account.password, *entry, done); }))
        return ::testing::AssertionFailure() << "signing in " << account.email << " did not end";
    // A finished attempt is not yet a successful one: a refused password also ends the call, and
    // only the phase tells the two apart.
    if (session->phase() != Phase::signedIn)
        return ::testing::AssertionFailure() << account.email << " is not signed in: " << session->errorMessage().value_or("");
    return ::testing::AssertionSuccess();
}

// Collects the services a workspace needs from this test's session, REST client and defaults. A
// test can change the returned value before handing it to openWindow.
Korvane::WorkspaceServices SignedInWindowTest::workspaceServices() const
{
    Korvane::WorkspaceServices services;
    services.databases = [databases = session->services().databases](std::optional<std::string_view> name) {
        return databases(name ? std::optional<std::string>(*name) : std::nullopt);
    };
    services.functions = session->services().functions;
    services.auth = session->services().auth;
    services.storage = rest->storage();
    services.defaults = defaults.defaults();
    services.edition = Korvane::DesktopBrand::school;
    return services;
}

Korvane::WorkspaceWindow& SignedInWindowTest::openWindow(Korvane::WorkspaceServices services, WindowOptions options)
{
    // Stored before the window is built, so that the new window finds the welcome already
    // completed.
    if (options.welcomeSeen) (void)defaults.defaults()->set(Korvane::Onboarding::completedKey, DesktopCore::JSONValue(true));
    // The previous window is destroyed before the next is built, so two never share the session
    // and runtime at once.
    window.reset();
    // Reads the session's context, so an account must be signed in.
    window = std::make_unique<Korvane::MainWindow>(*session->context(), runtime.get(), std::move(services), *l10n);
    window->resize(options.size);
    window->show();
    // The window's model comes with its first posted task.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    EXPECT_NE(window->workspaceWindow(), nullptr) << "the window made its workspace";
    if (options.waitForChats) {
        EXPECT_TRUE(spinUntil([&] { return window->workspaceWindow()->workspace().chats().loaded(); })) << "the sidebar's chats load";
    }
    return *window->workspaceWindow();
}

void settle(std::chrono::milliseconds timers)
{
    // Processing events runs only the timers that are already due, so a caller that depends on a
    // delayed one passes its length here.
    if (timers.count() > 0) QTest::qWait(static_cast<int>(timers.count()));
    // A layout handled here can post the next one (a row's height, then the list's); a few rounds
    // see the chain to its end.
    for (int round = 0; round < 10; ++round) QCoreApplication::processEvents();
}

// Scrolls to the row that find returns and double-clicks its centre. True means that the clicks
// were sent, not that anything opened.
bool doubleClickRow(QAbstractItemView& list, const std::function<QModelIndex()>& find)
{
    settle();
    const auto first = find();
    if (!first.isValid()) return false;
    list.scrollTo(first);
    settle();
    // Looked up again because scrolling and the layouts after it may change the model, which would
    // leave the first index stale.
    const auto index = find();
    if (!index.isValid()) return false;
    const auto rect = list.visualRect(index);
    // A centre outside the viewport would send the click to a place where the row is not shown.
    if (!list.viewport()->rect().contains(rect.center())) return false;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, rect.center());
    return true;
}

QImage grab(QWidget& shown, std::string_view fileName, std::chrono::milliseconds timers)
{
    settle(timers);
    auto image = shown.grab().toImage();
    // The copy in the temporary folder is for looking at; a later grab with the same name
    // overwrites it, and a failed save does not affect the returned image.
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / fileName).string()));
    return image;
}

// Counts the dark pixels of an area given in image pixels, which differ from widget units on a
// scaled screen. The grey value weighs green most: pure red has 87 and counts as ink, pure green
// has 127 and does not. A dark background would count as well.
int inkPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    const auto clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110) ++count;
    return count;
}

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white; each channel is made
// linear before the weighted sum.
double luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

} // namespace

// The WCAG contrast ratio, whichever colour comes first. Black and white give 1.05 / 0.05 = 21,
// and two equal colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Takes the most frequent colour as the background and returns the strongest contrast any other
// colour has with it. One pixel is enough to set the result, so the area should hold nothing but
// the text and its background.
double textContrast(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const auto clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
    // An area outside the image gives 0, which no real pair of colours can, since their ratio is
    // at least 1.
    if (counts.empty()) return 0;
    const QColor background(std::ranges::max_element(counts, {}, [](const auto& entry) { return entry.second; })->first);
    double best = 1;
    for (const auto& [rgb, count] : counts) best = std::max(best, contrast(QColor(rgb), background));
    return best;
}

// The mean x of the dark pixels, counted from the image's left edge and not the area's: ink at 10,
// 11 and 15 gives 12. Without ink it is -1.
double inkCentre(const QImage& image, const QRect& area)
{
    double sum = 0;
    int count = 0;
    const auto clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110) {
                sum += x;
                ++count;
            }
    return count ? sum / count : -1;
}

// Looks at every second pixel in both directions, so a 10 by 10 area is judged by 25 samples. The
// three channel differences are added up: 10, 10 and 19 make 39 and are near, 20, 20 and 0 make 40
// and are not.
double shareNear(const QImage& image, const QRect& area, QColor colour)
{
    int near = 0, all = 0;
    const auto clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); y += 2)
        for (int x = clipped.left(); x <= clipped.right(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            ++all;
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) < 40)
                ++near;
        }
    return all ? static_cast<double>(near) / all : 0;
}

::testing::AssertionResult columnShowsItsTexts(const QAbstractItemView& table, int column)
{
    const auto* view = qobject_cast<const QTableView*>(&table);
    const auto* model = table.model();
    if (!view || !model) return ::testing::AssertionFailure() << "no table with rows";
    const int width = view->columnWidth(column);
    // A cell's text stands between the focus frame's margins on either side, as the style draws it.
    const int margin = 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1);
    const auto title = model->headerData(column, Qt::Horizontal).toString();
    // The title is measured in the header's font, which can differ from the font of the cells.
    const int titleNeed = view->horizontalHeader()->fontMetrics().horizontalAdvance(title) + margin;
    if (titleNeed > width) return ::testing::AssertionFailure() << "the title " << title.toStdString() << " needs " << titleNeed << ", has " << width;
    for (int row = 0; row < model->rowCount(); ++row) {
        const auto index = model->index(row, column);
        const auto text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        const auto font = index.data(Qt::FontRole);
        // A cell's own font comes before the table's, since bold text, for one, needs more room.
        const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : table.font());
        const int iconWidth = table.iconSize().isValid() ? table.iconSize().width()
                                                         : table.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &table);
        const int symbol = index.data(Qt::DecorationRole).isValid() ? iconWidth + margin : 0;
        // With a margin of 6 and an icon width of 16, a text 70 wide needs 76 alone and 98 beside
        // an icon. The first cell that needs more than the column has ends the check.
        const int need = metrics.horizontalAdvance(text) + margin + symbol;
        if (need > width)
            return ::testing::AssertionFailure() << text.toStdString() << " needs " << need << ", the column is " << width;
    }
    // A table without rows passes on its title alone.
    return ::testing::AssertionSuccess() << title.toStdString() << " " << width;
}

} // namespace TestSupport
