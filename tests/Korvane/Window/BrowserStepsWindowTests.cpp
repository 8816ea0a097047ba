// What a person does in the browser while the application waits, against korvane-backend with the demo
// seed as `make run` serves it: the browser sign-in from the first screen.

#include "Korvane/App/RootView.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/SessionFixture.h"
#include "Korvane/Window/MainWindow.h"

#include "CloudBackend/Rest/RestBackend.h"

#include "support/SignedInWindow.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using SessionTesting::browserRequest;
using SessionTesting::finish;
using SessionTesting::spinUntil;

// What the browser is sent on to: the Location header of a reply.
std::string location(const std::string& reply)
{
    const auto at = reply.find("\r\nLocation: ");
    if (at == std::string::npos) return {};
    const auto start = at + 12;
    return reply.substr(start, reply.find("\r\n", start) - start);
}

std::string target(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString();
}

quint16 portOf(const std::string& address)
{
    return static_cast<quint16>(QUrl(QString::fromStdString(address)).port());
}

class BrowserStepsWindow : public TestSupport::SignedInWindowTest {
protected:
    BrowserStepsWindow() { settings.signedIn = false; }

    void TearDown() override
    {
        frame.reset();
        QApplication::processEvents();
        SignedInWindowTest::TearDown();
    }

    // The session of the first screen, its browser pages served by the backend as under `make run`;
    // what it opens in the browser lands in `opened`.
    void makeSession()
    {
        auto services = backend().sessionServices(rest, defaults.defaults());
        services.webOrigin = backend().server->address();
        services.openBrowser = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        session = std::make_unique<DesktopSession>(std::move(services));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
        bindSettingsToSession();
    }

    RootView& showRoot()
    {
        frame = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(frame.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new RootView(*session, nullptr, *l10n, defaults.defaults(), NativeBrand::school, {}, frame.get());
        layout->addWidget(root);
        frame->resize(1300, 820);
        frame->show();
        EXPECT_TRUE(spinUntil([&] { return root->content() == RootView::Content::login; }));
        return *root;
    }

    std::vector<QUrl> opened;
    std::unique_ptr<QWidget> frame;
    QPointer<RootView> root;
};

// Pressed before a school is chosen, the browser's page asks for one, and the teacher's password
// then signs the teacher in to that school.
TEST_F(BrowserStepsWindow, TheBrowserSignInFromTheFirstScreenChoosesTheSchoolOnItsPage)
{
    makeSession();
    auto& shown = showRoot();
    auto* button = shown.findChild<QPushButton*>(QStringLiteral("loginWithBrowser"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }));
    const QUrl page = opened.front();
    const QUrlQuery asked(page);
    EXPECT_FALSE(asked.hasQueryItem(QStringLiteral("tenant"))) << "no school was chosen";

    const auto backendPort = portOf(backend().server->address());
    const auto form = browserRequest(backendPort, target(page));
    ASSERT_TRUE(form.starts_with("HTTP/1.1 200")) << form;
    EXPECT_NE(form.find("<select name=\"tenant\""), std::string::npos) << "the page asks for the school";
    EXPECT_NE(form.find("<option value=\"demoschool\">Demoschool</option>"), std::string::npos) << form;

    const auto posted = [&](const char* tenant, const char* password) {
        QUrlQuery fields;
        for (const auto* name : {"port", "state", "challenge"})
            fields.addQueryItem(QString::fromLatin1(name), asked.queryItemValue(QString::fromLatin1(name)));
        fields.addQueryItem(QStringLiteral("chosen"), QStringLiteral("1"));
        fields.addQueryItem(QStringLiteral("tenant"), QString::fromLatin1(tenant));
        fields.addQueryItem(QStringLiteral("email"), QString::fromLatin1(TestSupport::demoTeacher.email));
        fields.addQueryItem(QStringLiteral("password"), QString::fromLatin1(password));
        return browserRequest(backendPort, "/desktop-koppelen", fields.query(QUrl::FullyEncoded).toStdString());
    };
    // Sent without a school the page asks again, the choice still offered.
    const auto unchosen = posted("", TestSupport::demoTeacher.password);
    EXPECT_TRUE(unchosen.starts_with("HTTP/1.1 401")) << unchosen;
    EXPECT_NE(unchosen.find("Kies je school."), std::string::npos) << unchosen;
    EXPECT_NE(unchosen.find("<select name=\"tenant\""), std::string::npos);

    const auto accepted = posted("demoschool", TestSupport::demoTeacher.password);
    ASSERT_TRUE(accepted.starts_with("HTTP/1.1 303")) << accepted;
    const QUrl callback(QString::fromStdString(location(accepted)));
    ASSERT_EQ(callback.port(), asked.queryItemValue(QStringLiteral("port")).toInt());
    const auto returned = browserRequest(static_cast<quint16>(callback.port()), target(callback));
    EXPECT_TRUE(returned.starts_with("HTTP/1.1 302")) << returned;

    ASSERT_TRUE(spinUntil([&] { return session->phase() == DesktopSession::Phase::signedIn; }))
        << session->errorMessage().value_or("");
    EXPECT_EQ(session->context()->tenant.tenant, "demoschool");
    EXPECT_EQ(session->context()->uid, "demo-docent");
}

} // namespace
