#pragma once

// The signed-in main window for window tests: korvane-backend in this process serving the demo
// seed, a demo account signed in through the REST client as the application does, and the window
// on the offscreen platform; beside it, helpers that grab what a person sees and read its pixels.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "CloudBackend/Rest/RestBackend.h"

#include "support/FakeOllamaServer.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace TestSupport {

// An account of tools/korvane-backend/demo-seed/ and the login entry it signs in through.
struct DemoAccount {
    const char* email;
    const char* password;
    const char* tenant;
};
inline constexpr DemoAccount demoTeacher{"docent@demoschool.test", "demo-docent-2024", "demoschool"};
inline constexpr DemoAccount demoPupil{"leerling@demoschool.test", "demo-leerling-2024", "demoschool"};
inline constexpr DemoAccount demoAdministrator{"beheer@korvane.test", "demo-beheer-2024", "default"};

// The process's QApplication: the one main made, or one made on first use.
QApplication& widgetApplication();

// Whether the signed-in window's test has a runtime host.
enum class WindowRuntime {
    none,
    // A runtime host for the signed-in account, at home in the test's folder, its local model
    // server an address that refuses connections: whatever listens on the usual port is never asked.
    unreachableOllama,
    // The same, its local model server SignedInWindowTest::ollama().
    fakeOllama,
};

// What a suite of SignedInWindowTest sets in its constructor.
struct SignedInSettings {
    DemoAccount account = demoTeacher;
    // How often listeners poll the backend; none keeps the REST client's interval.
    std::optional<std::chrono::milliseconds> pollInterval;
    // Where the chosen language is applied; none: the core platform (the default locale only).
    std::shared_ptr<Korvane::LanguagePlatform> languagePlatform;
    WindowRuntime runtime = WindowRuntime::none;
    // Signs the account in before the test; false leaves it to the test (the sign-in screen).
    bool signedIn = true;
};

// How SignedInWindowTest::openWindow shows the window.
struct WindowOptions {
    QSize size{1100, 760};
    // Marks the welcome of a first start as seen before the window opens.
    bool welcomeSeen = true;
    // Waits until the sidebar's chats are loaded.
    bool waitForChats = true;
};

// A suite's korvane-backend and, per test, a signed-in session with the window's texts. A suite
// changes `settings` in its constructor; its SetUpTestSuite calls this one first, then adds its
// functions and documents to backend().
class SignedInWindowTest : public ::testing::Test {
public:
    using Runtime = WindowRuntime;
    using Settings = SignedInSettings;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Korvane::SessionTesting::ServedBackend& backend() { return *backend_; }
    // The fake Ollama server of the suites that run chats, started on first use.
    static FakeOllamaServer& ollama();
    // Chat runs on backend(): the chat functions answered by ollama(), and the run policy.
    static void serveChatRuns();

    // Signs in settings.account; makes `language`, `l10n` and the runtime the settings ask for.
    void SetUp() override;
    // Closes the window, shuts the runtime down and signs out. A suite closes what uses them first.
    void TearDown() override;

    // The account's settings model reads and writes through `session` (SetUp's, or one a test made since).
    void bindSettingsToSession();

    // Signs `account` in on the test's session, signing out whoever is signed in first (the runtime
    // stays with the account of SetUp).
    ::testing::AssertionResult signIn(const DemoAccount& account);

    // The session's databases, functions and settings for a window of the school edition.
    Korvane::WorkspaceServices workspaceServices() const;
    // The workspace of the window over `runtime`, shown at its size once its model exists; it replaces a window still open.
    Korvane::WorkspaceWindow& openWindow(WindowOptions options = {}) { return openWindow(workspaceServices(), options); }
    Korvane::WorkspaceWindow& openWindow(Korvane::WorkspaceServices services, WindowOptions options = {});

    Settings settings;
    TemporaryFolder folder;
    Korvane::SessionTesting::DefaultsFile defaults;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::unique_ptr<Korvane::DesktopSession> session;
    std::shared_ptr<Korvane::TranslationLanguage> language;
    std::unique_ptr<Korvane::L10n> l10n;
    std::unique_ptr<Korvane::RuntimeHost> runtime;
    std::unique_ptr<Korvane::MainWindow> window;

private:
    static inline Korvane::SessionTesting::ServedBackend* backend_ = nullptr;
};

// Runs the event loop until posted layouts and repaints are handled; with `timers`, first for that
// long, so short timers fire too.
void settle(std::chrono::milliseconds timers = {});

// Scrolls to the row `find` names and double-clicks it as a person would. The row is looked up again once
// the list settled: a reload while settling moves rows, and an index taken before it may name another item.
// False when the row is gone or not in view.
bool doubleClickRow(QAbstractItemView& list, const std::function<QModelIndex()>& find);

// What a person sees of `shown` once it has settled, saved as a PNG named `fileName` in the
// temporary folder to look at afterwards.
QImage grab(QWidget& shown, std::string_view fileName, std::chrono::milliseconds timers = {});

// The pixels of `area` (clipped to the picture) whose colour meets `condition`.
template <typename Condition>
int countPixels(const QImage& image, const QRect& area, Condition condition)
{
    int count = 0;
    const auto clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (condition(image.pixelColor(x, y))) ++count;
    return count;
}

// Dark pixels of `area`: where text is painted.
int inkPixels(const QImage& image, const QRect& area);
// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrast(const QColor& a, const QColor& b);
// The contrast of the text in `area`: its most common colour is the background, the pixel that stands out most
// from it is the text.
double textContrast(const QImage& image, const QRect& area);
// The mean x of the dark pixels of `area`, or -1 without any: which side text starts at.
double inkCentre(const QImage& image, const QRect& area);
// The share of `area`, sampled every other pixel, within a small distance of `colour`.
double shareNear(const QImage& image, const QRect& area, QColor colour);

// Whether `column` of `table` is as wide as its title and every row's text (with its symbol, where a
// cell has one) need, measured in the fonts they are drawn in: none of them is cut short with "…".
::testing::AssertionResult columnShowsItsTexts(const QAbstractItemView& table, int column);

// The first widget of type W under `root` whose text (a label's, button's or line's) is `text`.
template <typename W = QWidget>
W* widgetWithText(const QWidget& root, const QString& text)
{
    for (auto* widget : root.findChildren<W*>())
        if (const auto shown = widget->property("text"); shown.isValid() && shown.toString() == text) return widget;
    return nullptr;
}

// The widget of type W named `name` under `root`, or else in a window of its own (a menu, a popup).
template <typename W = QWidget>
W* widgetNamed(const QWidget& root, const QString& name)
{
    if (auto* found = root.findChild<W*>(name)) return found;
    for (auto* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(top); found && top->objectName() == name) return found;
        if (auto* found = top->findChild<W*>(name)) return found;
    }
    return nullptr;
}

} // namespace TestSupport
