// The application's questions to a keyring still to be made: none at a start, one at the sign-in.

#include "Korvane/App/KorvaneApp.h"
#include "Korvane/App/RootView.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Window/MainWindow.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "Korvane/Session/SessionFixture.h"
#include "support/SignedInWindow.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

using Korvane::DesktopSession;

// The questions the asking Secret Service has shown; none without one.
int questionsAsked()
{
    const char* file = std::getenv("KORVANE_PROMPT_LOG");
    if (!file) return 0;
    std::ifstream log(file);
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("prompt ")) ++count;
    return count;
}

bool spinUntil(const std::function<bool()>& condition, int milliseconds = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The application as main starts it, against korvane-backend in this process: a first start, a sign-in
// of the teacher, and a second start that finds the sign-in kept.
class KeyringStarts : public testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::widgetApplication();
        ASSERT_TRUE(backend.start());
        // The shipped local edition's settings, pointed at this backend, as scripts/run writes them.
        QFile shipped(QString::fromUtf8(std::getenv("KORVANE_RESOURCES")) + QStringLiteral("/EditionSettings/local.json"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        auto settings = QJsonDocument::fromJson(shipped.readAll()).object();
        settings[QStringLiteral("localServer")] = QString::fromStdString(backend.server->address());
        const auto settingsFile = folder.path() / "edition-settings.json";
        QFile written(QString::fromStdString(settingsFile.string()));
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(QJsonDocument(settings).toJson());
        written.close();
        ::setenv("KORVANE_EDITION_SETTINGS", settingsFile.c_str(), 1);
    }

    // The first start, up to the sign-in screen with its schools.
    void startAtTheSignIn(Korvane::KorvaneApp& app)
    {
        ASSERT_FALSE(app.launch(nullptr).has_value());
        ASSERT_TRUE(spinUntil([&] {
            return app.rootView() && app.rootView()->content() == Korvane::RootView::Content::login;
        })) << "the sign-in screen";
        ASSERT_TRUE(spinUntil([&] { return !app.session()->tenants().empty(); })) << "the schools to sign in to";
    }

    void signIn(Korvane::KorvaneApp& app)
    {
        Korvane::LoginTenant school;
        for (const auto& entry : app.session()->tenants())
            if (entry.tenant == TestSupport::demoTeacher.tenant) school = entry;
        ASSERT_FALSE(school.tenant.empty());
        app.session()->signInWithPassword(TestSupport::demoTeacher.email, TestSupport::demoTeacher.password, school);
        awaitTheWindow(app);
    }

    void awaitTheWindow(Korvane::KorvaneApp& app)
    {
        ASSERT_TRUE(spinUntil([&] { return app.rootView() && app.rootView()->mainWindow() && app.rootView()->mainWindow()->workspace(); }))
            << "the signed-in window: " << app.session()->errorMessage().value_or("");
        ASSERT_TRUE(spinUntil([&] { return app.runtime() != nullptr; }));
    }

    // A home of the test's own: nothing of the user's settings or keys is read or changed.
    void useOwnHome() const
    {
        const auto home = folder.path() / "home";
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local" / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    }

    // The notice of the user-only key file, as the window words it.
    static std::optional<std::string> keysInFileNotice(const Korvane::KorvaneApp& app)
    {
        const auto file = app.runtime()->secretsFile();
        if (!file) return std::nullopt;
        return Korvane::L10n::shared().text("LOGIN.KEYS_IN_FILE", {{"path", file->string()}});
    }

    Korvane::SessionTesting::ServedBackend backend;
    const TestSupport::TemporaryFolder folder;
};

// A Secret Service that asks (tests/support/with-prompting-secret-service.sh), its questions dismissed.
TEST_F(KeyringStarts, AStartAsksNothingTheSignInAsksOnceAndTheNextStartNothing)
{
    if (!std::getenv("KORVANE_PROMPT_LOG"))
        GTEST_SKIP() << "no asking Secret Service; run through tests/support/with-prompting-secret-service.sh";
    {
        Korvane::KorvaneApp app({});
        startAtTheSignIn(app);
        EXPECT_EQ(questionsAsked(), 0) << "the start asked the keyring something";
        EXPECT_EQ(app.runtime(), nullptr) << "the local runtime, and its data key, wait for a sign-in";
        signIn(app);
        EXPECT_EQ(questionsAsked(), 1) << "the sign-in's token and the data key need one keyring";
        ASSERT_TRUE(app.runtime()->secretsFile()) << "the declined keyring's secrets are in the user-only file";
        EXPECT_EQ(app.rootView()->mainWindow()->workspace()->notice(), keysInFileNotice(app));
    }

    // The next start, signed in again from what the first one kept: nothing is asked.
    Korvane::KorvaneApp next({});
    ASSERT_FALSE(next.launch(nullptr).has_value());
    awaitTheWindow(next);
    EXPECT_EQ(questionsAsked(), 1) << "the next start asked again";
    EXPECT_TRUE(next.runtime()->secretsFile());
}

// No session bus at all (a minimal machine): the file keeps the secrets, and the window says so once.
TEST_F(KeyringStarts, WithoutASessionBusTheWindowSaysOnceWhereTheKeysAre)
{
    if (std::getenv("KORVANE_PROMPT_LOG") || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "run without a session bus (ctest runs it so)";
    useOwnHome();
    {
        Korvane::KorvaneApp app({});
        startAtTheSignIn(app);
        signIn(app);
        ASSERT_TRUE(app.runtime()->secretsFile()) << "no keyring: the secrets are in the user-only file";
        EXPECT_EQ(app.rootView()->mainWindow()->workspace()->notice(), keysInFileNotice(app));
    }
    Korvane::KorvaneApp next({});
    ASSERT_FALSE(next.launch(nullptr).has_value());
    awaitTheWindow(next);
    EXPECT_TRUE(next.runtime()->secretsFile());
    EXPECT_FALSE(next.rootView()->mainWindow()->workspace()->notice().has_value()) << "told once, not at every start";
}

// The interface language stored in the settings is the one read also where no translator is at hand
// (the chat table's texts, the language the backend is told).
TEST_F(KeyringStarts, TheStartReadsTheInterfaceLanguageFromTheSettings)
{
    if (std::getenv("KORVANE_PROMPT_LOG") || std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "run without a session bus (ctest runs it so)";
    useOwnHome();
    auto defaults = DesktopCore::UserDefaults::standard(Korvane::DesktopBrand::current().dataFolderName());
    ASSERT_TRUE(defaults.has_value());
    ASSERT_TRUE((*defaults)->set(std::string(Korvane::InterfaceLanguageSetting::defaultsKey), DesktopCore::JSONValue("en")));
    Korvane::KorvaneApp app({});
    startAtTheSignIn(app);
    EXPECT_EQ(Korvane::InterfaceLanguageSetting::current(), "en");
}

} // namespace
