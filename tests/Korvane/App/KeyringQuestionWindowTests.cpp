// The application's questions to a keyring still to be made: none at a start, one at the sign-in.

#include "Korvane/App/KorvaneApp.h"
#include "Korvane/App/RootView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DesktopSession.h"
#include "Korvane/Window/MainWindow.h"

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
#include <fstream>
#include <functional>
#include <string>

namespace {

using Korvane::DesktopSession;

int questionsAsked()
{
    std::ifstream log(std::getenv("KORVANE_PROMPT_LOG"));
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

// The application as main starts it, against korvane-backend in this process and a Secret Service
// that asks (tests/support/with-prompting-secret-service.sh), whose questions are dismissed.
TEST(KeyringQuestion, AStartAsksNothingTheSignInAsksOnceAndTheNextStartNothing)
{
    if (!std::getenv("KORVANE_PROMPT_LOG"))
        GTEST_SKIP() << "no asking Secret Service; run through tests/support/with-prompting-secret-service.sh";
    TestSupport::widgetApplication();
    Korvane::SessionTesting::ServedBackend backend;
    ASSERT_TRUE(backend.start());

    // The shipped local edition's settings, pointed at this backend, as scripts/run writes them.
    const TestSupport::TemporaryFolder folder;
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

    {
        Korvane::KorvaneApp app({});
        ASSERT_FALSE(app.launch(nullptr).has_value());
        ASSERT_TRUE(spinUntil([&] {
            return app.rootView() && app.rootView()->content() == Korvane::RootView::Content::login;
        })) << "the sign-in screen";
        ASSERT_TRUE(spinUntil([&] { return !app.session()->tenants().empty(); })) << "the schools to sign in to";
        EXPECT_EQ(questionsAsked(), 0) << "the start asked the keyring something";
        EXPECT_EQ(app.runtime(), nullptr) << "the local runtime, and its data key, wait for a sign-in";

        Korvane::LoginTenant school;
        for (const auto& entry : app.session()->tenants())
            if (entry.tenant == TestSupport::demoTeacher.tenant) school = entry;
        ASSERT_FALSE(school.tenant.empty());
        app.session()->signInWithPassword(TestSupport::demoTeacher.email, TestSupport::demoTeacher.password, school);
        ASSERT_TRUE(spinUntil([&] { return app.rootView()->mainWindow() != nullptr; }))
            << "the signed-in window: " << app.session()->errorMessage().value_or("");
        EXPECT_EQ(questionsAsked(), 1) << "the sign-in's token and the data key need one keyring";
        ASSERT_NE(app.runtime(), nullptr);
        const auto file = app.runtime()->secretsFile();
        ASSERT_TRUE(file) << "the declined keyring's secrets are in the user-only file";
        EXPECT_EQ(app.rootView()->mainWindow()->workspace().notice(),
                  Korvane::L10n::shared().text("LOGIN.KEYS_IN_FILE", {{"path", file->string()}}));
    }

    // The next start, signed in again from what the first one kept: nothing is asked.
    Korvane::KorvaneApp next({});
    ASSERT_FALSE(next.launch(nullptr).has_value());
    ASSERT_TRUE(spinUntil([&] { return next.rootView() && next.rootView()->mainWindow() != nullptr; }))
        << "the restored sign-in: " << next.session()->errorMessage().value_or("");
    ASSERT_TRUE(spinUntil([&] { return next.runtime() != nullptr; }));
    EXPECT_EQ(questionsAsked(), 1) << "the next start asked again";
    EXPECT_TRUE(next.runtime()->secretsFile());
}

} // namespace
