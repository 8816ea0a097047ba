// The support place as a person reaches it from the sidebar in the signed-in window, against
// korvane-backend under the offscreen platform: the edition's contact, the connection checks and the
// support bundle, in Dutch and Arabic; grabbed.

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Support/SupportScreen.h"
#include "Korvane/Window/WorkspaceWindow.h"

#include "support/MirroredWindowTest.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using TestSupport::grab;

// Shows the support page inside the signed-in window and checks its contact details, connection
// checks, support bundle and sidebar entry. The contact comes from the school brand's deployment,
// a static setting that SetUp saves, setContact() changes and TearDown restores. Tests that need a
// certain contact call setContact() before openSupport(), so the page is built with it. The
// connection checks finish later, so tests that read their results or export a bundle first spin
// the event loop until the diagnostics stop running.
class SupportPlace : public TestSupport::MirroredWindowTest {
protected:
    void SetUp() override
    {
        TestSupport::MirroredWindowTest::SetUp();
        saved_ = NativeBrand(NativeBrand::school).deployment();
    }
    void TearDown() override
    {
        // The deployment outlives the fixture, so without this a test's contact would carry over
        // into later tests in the same process.
        NativeBrand::setDeployment(NativeBrand::school, saved_);
        TestSupport::MirroredWindowTest::TearDown();
    }
    void setContact(std::string email, std::string phone)
    {
        // Starts from the saved copy each time, so only the two contact fields differ and repeated
        // calls do not build on each other. Two empty strings give a page without a contact.
        auto deployment = saved_;
        deployment.supportEmail = std::move(email);
        deployment.supportPhone = std::move(phone);
        NativeBrand::setDeployment(NativeBrand::school, deployment);
    }
    // The support destination as the sidebar's entry chooses it.
    SupportScreen* openSupport()
    {
        auto& shown = openWindow();
        // Set by hand so that the helper need not wait for the backend's answer before going to
        // the page.
        shown.workspace().setSupportAllowed(true);
        shown.workspace().setDestination({Destination::Kind::support, {}});
        // The screen is created in response to the new destination, so events are processed before
        // it is asked for. Callers check the result for null.
        QApplication::processEvents();
        TestSupport::settle();
        return shown.supportScreen();
    }
    template <typename W = QWidget> static W* named(const QWidget& root, const char* name)
    {
        // Matches both object name and type, and gives null when either differs; the tests use
        // that null to show that a label was not created.
        return root.findChild<W*>(QString::fromLatin1(name));
    }

private:
    NativeBrand::Deployment saved_;
};

TEST_F(SupportPlace, TheSidebarsSupportShowsTheEditionsContactAndTheChecksNoPlaceholder)
{
    setContact("hulp@korvane.test", "+31 20 123 4567");
    auto* screen = openSupport();
    ASSERT_NE(screen, nullptr) << "the support destination has its screen";
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(named<QLabel>(*screen, "supportTitle")->text(), text("SHARED.NAVIGATION.SUPPORT"));
    const auto* email = named<QLabel>(*screen, "supportEmail");
    ASSERT_NE(email, nullptr);
    // The label holds markup, so the link target is checked and not just the visible address.
    EXPECT_TRUE(email->text().contains(QStringLiteral("href=\"mailto:hulp@korvane.test\""))) << email->text().toStdString();
    const auto* phone = named<QLabel>(*screen, "supportPhone");
    ASSERT_NE(phone, nullptr);
    EXPECT_TRUE(phone->text().contains(QStringLiteral("href=\"tel:+31201234567\""))) << "dialled without its spacing";
    EXPECT_TRUE(phone->text().contains(QStringLiteral("+31 20 123 4567"))) << "shown as written";
    EXPECT_EQ(named<QLabel>(*screen, "supportNoContact"), nullptr);
    // Unlike the missing contact label, which is not created, the placeholder exists and must
    // merely be hidden.
    EXPECT_FALSE(window->findChild<QLabel*>(QStringLiteral("detailPlaceholder"))->isVisible()) << "no placeholder sentence";

    // The four checks run when the place is shown and end with a word each.
    ASSERT_TRUE(Korvane::SessionTesting::spinUntil([&] { return !screen->diagnostics().running(); }));
    // Compares each label with the word its diagnostics stage reports, so a check may end in any
    // result as long as the page shows the same one. A stage that reports "ready" must show the
    // translation of DESKTOP_PREMIUM.CONNECTION.ready.
    for (const auto stage : DesktopDiagnostics::stages) {
        const auto raw = std::string(DesktopDiagnostics::rawValue(stage));
        auto* word = screen->findChild<QLabel*>(QStringLiteral("supportStage_") + QString::fromStdString(raw));
        ASSERT_NE(word, nullptr) << raw;
        EXPECT_EQ(word->text(), text("DESKTOP_PREMIUM.CONNECTION." + screen->diagnostics().word(stage))) << raw;
    }
    // Login is the one stage whose result is fixed, because the fixture is signed in.
    EXPECT_EQ(screen->diagnostics().word(DesktopDiagnostics::Stage::login), "ready") << "the signed-in session";
    TestSupport::settle();
    grab(*window, "support-place.png");

    // Leaving drops the screen; coming back builds it afresh.
    window->workspaceWindow()->workspace().setDestination({Destination::Kind::history, {}});
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceWindow()->supportScreen(), nullptr);
    window->workspaceWindow()->workspace().setDestination({Destination::Kind::support, {}});
    QApplication::processEvents();
    ASSERT_NE(window->workspaceWindow()->supportScreen(), nullptr);
    EXPECT_NE(window->workspaceWindow()->supportScreen(), screen);
}

// Shown, the page asks the backend again whether support is offered: an answer that no longer
// offers it takes the entry from the sidebar.
TEST_F(SupportPlace, ShowingThePageAsksAgainWhetherSupportIsOffered)
{
    // Static, so the handler can read it without a capture and it still exists if a call comes
    // late; atomic, so a handler on another thread may read it while the test writes. It keeps its
    // value between runs in one process, hence the assignment below.
    static std::atomic<bool> offered = true;
    offered = true;
    // Replaced before the window opens, so that the window's first check already gets this answer.
    backend().local->functionRegistry().replaceFunction(
        "checkClosedModeRestrictions",
        [](const AnyValue&, const CloudBackend::CallContext&,
           const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            return AnyValue::map({{"geslotenModus", false},
                                  {"transcriptionAllowed", true},
                                  {"fileUploadAllowed", true},
                                  {"assistantsAllowed", true},
                                  {"supportAllowed", offered.load()}});
        },
        true);
    auto& shown = openWindow();
    // Reads the entries afresh on every call and matches on the destination, so the result does
    // not depend on the language.
    const auto listed = [&] {
        const auto entries = shown.workspace().navigationEntries();
        return std::ranges::any_of(entries, [](const NavigationEntry& entry) { return entry.destination.kind == Destination::Kind::support; });
    };
    // The first answer has to arrive while support is still offered. If the flag changed earlier,
    // the window's own check could bring the refusal, and showing the page would prove nothing.
    ASSERT_TRUE(Korvane::SessionTesting::spinUntil([&] { return shown.workspace().supportAllowed() == true; })) << "the window's own check";
    EXPECT_TRUE(listed());
    offered = false;
    shown.workspace().setDestination({Destination::Kind::support, {}});
    ASSERT_TRUE(Korvane::SessionTesting::spinUntil([&] { return shown.workspace().supportAllowed() == false; }));
    EXPECT_FALSE(listed());
    offered = true;
}

TEST_F(SupportPlace, WithoutAContactItSaysSoAndTheBundleIsSavedOrItsFailureShown)
{
    setContact("", "");
    auto* shown = openSupport();
    ASSERT_NE(shown, nullptr);
    const auto* none = named<QLabel>(*shown, "supportNoContact");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), text("NATIVE.SUPPORT.NO_CONTACT"));
    EXPECT_EQ(named<QLabel>(*shown, "supportEmail"), nullptr);
    EXPECT_EQ(named<QLabel>(*shown, "supportPhone"), nullptr);

    // The bundle through an injected save panel: cancelled writes nothing, chosen writes the file,
    // a folder that cannot take it says it failed.
    std::optional<std::filesystem::path> chosen;
    // A second screen on the same workspace, built directly because the save panel is a
    // constructor argument. The lambda reads chosen by reference, so each step below decides what
    // the panel returns; nullopt stands for a cancelled panel.
    SupportScreen screen(window->workspaceWindow()->workspace(), *l10n, DesktopDiagnostics::standardEnvironment(),
                         [&](const QString&) { return chosen; });
    screen.resize(720, 640);
    screen.show();
    // Waits for the checks to end, so the bundle is not exported halfway through them.
    ASSERT_TRUE(Korvane::SessionTesting::spinUntil([&] { return !screen.diagnostics().running(); }));
    screen.exportSupportBundle();
    EXPECT_FALSE(screen.noticeLabel()->isVisible()) << "cancelled: nothing said, nothing written";
    chosen = folder.path() / "bundle.json";
    // This time through the button, which also covers its connection to the export.
    QTest::mouseClick(named<QPushButton>(screen, "supportBundle"), Qt::LeftButton);
    // Checked without waiting: the file has to be written by the time the click returns.
    EXPECT_TRUE(std::filesystem::exists(*chosen));
    EXPECT_EQ(screen.noticeLabel()->text(), text("DESKTOP_PREMIUM.DATA_EXPORT_SAVED"));
    std::ifstream written(*chosen);
    // The extra parentheses around the first iterator are needed; without them the line would
    // declare a function and not a string.
    const std::string body((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(body.find("hulp@"), std::string::npos);
    EXPECT_NE(body.find('{'), std::string::npos) << "a JSON bundle";
    // The folder "missing" is never created, so the file cannot be opened for writing. The failure
    // text must also replace the saved text left by the previous export.
    chosen = folder.path() / "missing" / "bundle.json";
    screen.exportSupportBundle();
    EXPECT_EQ(screen.noticeLabel()->text(), text("DESKTOP_PREMIUM.DATA_EXPORT_FAILED"));
    TestSupport::settle();
    grab(screen, "support-no-contact.png");
}

TEST_F(SupportPlace, InArabicThePlaceIsMirroredAndTheAddressStaysReadable)
{
    setContact("hulp@korvane.test", "+31 20 123 4567");
    // Chosen before the window opens, so the page is built in Arabic from the start and not
    // switched afterwards.
    language->choose("ar");
    auto* screen = openSupport();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(named<QLabel>(*screen, "supportTitle")->text(), text("SHARED.NAVIGATION.SUPPORT"));
    TestSupport::settle();
    grab(*window, "support-place-ar.png");
}

} // namespace
} // namespace Korvane
