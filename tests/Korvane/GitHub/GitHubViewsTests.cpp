/*
 * Drives the GitHub device-code sign-in from end to end with a scripted HTTP transport, an
 * in-memory secret store and a manual clock. The first test wires flow, broadcast, model and panel
 * by hand and follows a sign-in from click to pending to cancelled. The second lets the window
 * host build its own flow, and checks where the credential ends up, which thread touches the store
 * and what the broadcast announces. States arrive through the Qt event loop, so waiting for one
 * means processing events, and the application has to exist before any widget or host is made.
 */
#include "Korvane/Browser/DesktopAgentHost.h"
#include "Korvane/GitHub/GitHubConnectionModel.h"
#include "Korvane/GitHub/GitHubConnectionPanel.h"
#include "Korvane/GitHub/GitHubStateBroadcast.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"

#include "DesktopCore/KeychainSecrets.h"

#include "support/InMemorySecretStore.h"
#include "support/ManualClock.h"
#include "support/WidgetApplication.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>


using namespace Korvane;

namespace {

// Offscreen also when run by hand, outside the test environment.
QApplication& application()
{
    // Qt chooses its platform plugin while the application object is being constructed, so the
    // variable has to be set before that call. Set afterwards it would have no effect, and a
    // machine without a display could not run the tests.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return TestSupport::application();
}

// Notes the thread of every call before passing it on.
class CallerNotingSecrets final : public DesktopCore::SecretStore {
public:
    explicit CallerNotingSecrets(std::shared_ptr<DesktopCore::SecretStore> inner) : inner_(std::move(inner)) {}

    std::expected<DesktopCore::Bytes, std::int32_t> read(std::string_view service, std::string_view account) override
    {
        // Noted before forwarding, so a call that fails in the inner store still counts as a call.
        note();
        return inner_->read(service, account);
    }
    std::int32_t write(std::string_view service, std::string_view account, std::string_view label,
                       std::span<const std::uint8_t> data) override
    {
        note();
        return inner_->write(service, account, label, data);
    }
    std::int32_t remove(std::string_view service, std::string_view account) override
    {
        note();
        return inner_->remove(service, account);
    }

    // Returns a copy made under the lock, so the caller can walk the list without holding the
    // mutex while another thread may still be adding to it.
    std::vector<std::thread::id> callers() const
    {
        std::lock_guard guard(mutex_);
        return callers_;
    }

private:
    void note()
    {
        std::lock_guard guard(mutex_);
        callers_.push_back(std::this_thread::get_id());
    }

    const std::shared_ptr<DesktopCore::SecretStore> inner_;
    // Mutable because callers() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::thread::id> callers_;
};

} // namespace

TEST(GitHubConnection, StatesReachTheModelAndPanelOnTheMainThread)
{
    application();
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    auto secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
    // GitHub's device-code answer; the token endpoint keeps the sign-in pending.
    const ToolsGit::GitHubSend transport = [](const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken&) {
        DesktopCore::HttpResponse response;
        response.status = 200;
        // The address ending picks the answer: the device-code request gets a user code, any other
        // request gets "authorization_pending". Sign-in therefore never completes by itself and
        // stays pending until cancelled.
        response.body = request.url.ends_with("/login/device/code")
                            ? R"({"device_code":"d","user_code":"WXYZ-0001","verification_uri":"https://github.com/login/device"})"
                            : R"({"error":"authorization_pending"})";
        return std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>(response);
    };
    // Declared before the flow, whose callback holds it by reference, so it is destroyed after the
    // flow's last local owner.
    std::vector<std::string> opened;
    // As the window makes its flow: the states go out through the broadcast, the flow their sender.
    auto sender = std::make_shared<std::atomic<const ToolsGit::GitHubDeviceFlow*>>(nullptr);
    // The state callback needs the flow's address, which exists only once make() has returned. It
    // therefore captures a shared atomic slot that is filled in afterwards; a state sent before
    // that would go out with a null sender. The slot holds a raw pointer, so the flow does not
    // keep itself alive through its own callback.
    std::shared_ptr<ToolsGit::GitHubDeviceFlow> flow = ToolsGit::GitHubDeviceFlow::make(
        "Iv1.testclient", "svc", {"u", "nl", ""}, secrets, [&](const std::string& address) { opened.push_back(address); },
        [sender](const ToolsGit::GitHubAuthState& state) { GitHubStateBroadcast::post(sender->load(), state); }, transport,
        clock);
    sender->store(flow.get());
    GitHubConnectionModel model(flow);
    GitHubConnectionPanel panel(model);
    // isHidden() reads the button's own flag. The panel is never shown here, so isVisible() would
    // be false for both buttons and could not tell them apart.
    EXPECT_FALSE(panel.connectButton()->isHidden());
    EXPECT_TRUE(panel.cancelButton()->isHidden());

    panel.connectButton()->click();
    // The pending state comes back through the event loop, so events are processed until the model
    // has it. Reading the code label straight after the click would be too early.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.state().as<ToolsGit::GitHubAuthState::Pending>() != nullptr; }));
    EXPECT_EQ(panel.codeLabel()->text(), "WXYZ-0001");
    EXPECT_FALSE(panel.cancelButton()->isHidden());
    EXPECT_TRUE(panel.connectButton()->isHidden());

    panel.cancelButton()->click();
    // No events are processed between the click and this check, so cancelling has to change the
    // model at once and not through a later broadcast.
    EXPECT_EQ(model.state(), (ToolsGit::GitHubAuthState{ToolsGit::GitHubAuthState::Disconnected{}}));
    EXPECT_TRUE(panel.codeLabel()->isHidden());
    EXPECT_FALSE(model.account());
}

TEST(GitHubConnection, TheWindowHostKeepsTheSignInUnderTheAccountsOwnItem)
{
    application();
    auto secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
    // A credential in the shared item of earlier versions moves to the account's own item.
    const std::string legacy = R"({"id":7,"login":"juf-anna","scopes":"repo","token":"gho_abc","version":1})";
    // Seeds the old shared item directly, under the service name with ".github" appended to the
    // "app.test" given in the settings below.
    ASSERT_TRUE(DesktopCore::KeychainSecrets::save(*secrets, DesktopCore::Bytes(legacy.begin(), legacy.end()), "app.test.github",
                                                   "github-auth", DesktopCore::KeychainAccessibility::afterFirstUnlockThisDeviceOnly));
    const DesktopAgent::AccountScope scope{"u1", "school", "production"};
    std::vector<std::string> opened;
    DesktopAgentHost::GitHubSettings settings;
    settings.secrets = secrets;
    settings.keychainService = "app.test";
    settings.account = scope;
    settings.transport = [](const DesktopCore::HttpRequest& request, const DesktopCore::CancellationToken&) {
        DesktopCore::HttpResponse response;
        response.status = 200;
        response.body = request.url.ends_with("/login/device/code")
                            ? R"({"device_code":"d","user_code":"WXYZ-0002","verification_uri":"https://github.com/login/device"})"
                            : R"({"error":"authorization_pending"})";
        return std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>(response);
    };
    settings.clock = std::make_shared<DesktopCore::ManualClock>();
    settings.openURL = [&](const std::string& address) { opened.push_back(address); };
    // A window that never uses GitHub still takes the credential over, and its making leaves the
    // Secret Service to a thread of its own.
    {
        // Only the store is swapped in this copy. The wrapper forwards to the same in-memory
        // store, so what this host moves is there for the checks below and for the second host.
        DesktopAgentHost::GitHubSettings unused = settings;
        auto noted = std::make_shared<CallerNotingSecrets>(secrets);
        unused.secrets = noted;
        {
            // The host lives in a scope of its own and nothing waits after it, so the checks rely
            // on the takeover being finished when its destructor returns.
            DesktopAgentHost host(unused);
            ASSERT_TRUE(host.github());
        }
        // Read through the plain store, not the noting one; otherwise this thread's own reads
        // would join the recorded callers.
        EXPECT_FALSE(DesktopCore::KeychainSecrets::read(*secrets, "app.test.github", "github-auth"));
        EXPECT_TRUE(DesktopCore::KeychainSecrets::read(*secrets, "app.test.github",
                                                       ToolsGit::KeychainGitHubCredentialStore::accountName(scope)));
        const auto callers = noted->callers();
        // Without this check the loop below would also pass if the store had never been called.
        EXPECT_FALSE(callers.empty());
        for (const auto caller : callers) EXPECT_NE(caller, std::this_thread::get_id());
    }

    DesktopAgentHost host(settings);
    ASSERT_TRUE(host.github());
    const auto account = host.gitHubAccount();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->login, "juf-anna");
    EXPECT_EQ(account->token, "gho_abc");
    EXPECT_EQ(account->id, 7);
    EXPECT_FALSE(DesktopCore::KeychainSecrets::read(*secrets, "app.test.github", "github-auth"));
    EXPECT_TRUE(DesktopCore::KeychainSecrets::read(*secrets, "app.test.github",
                                                   ToolsGit::KeychainGitHubCredentialStore::accountName(scope)));

    // Every state reaches the broadcast on the main thread, naming the window's flow.
    std::vector<ToolsGit::GitHubAuthState> announced;
    // The handler refers to locals of this test while the broadcast is shared, so the connection
    // has to be cut before they go out of scope.
    const auto connection = QObject::connect(
        &GitHubStateBroadcast::shared(), &GitHubStateBroadcast::stateChanged,
        [&](const ToolsGit::GitHubDeviceFlow* flow, const ToolsGit::GitHubAuthState& state) {
            EXPECT_EQ(flow, host.github().get());
            announced.push_back(state);
        });
    host.github()->disconnect();
    EXPECT_FALSE(host.gitHubAccount());
    ASSERT_TRUE(host.github()->connect());
    // The empty check comes first because back() on an empty vector is undefined.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] {
        return !announced.empty() && announced.back().as<ToolsGit::GitHubAuthState::Pending>() != nullptr;
    }));
    EXPECT_EQ(announced.front(), (ToolsGit::GitHubAuthState{ToolsGit::GitHubAuthState::Disconnected{}}));
    EXPECT_EQ(announced.back().as<ToolsGit::GitHubAuthState::Pending>()->userCode, "WXYZ-0002");
    // One entry in total, so neither the unused host nor the disconnect opened a page.
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/login/device"});
    // Cancel before waiting: the transport keeps answering "pending", so the sign-in has no other
    // end here. Waiting then lets the flow finish while the handler's captures still exist.
    host.github()->cancel();
    host.github()->waitForCompletion();
    QObject::disconnect(connection);

    // Without a secret store there is no sign-in and never an account.
    EXPECT_FALSE(DesktopAgentHost(DesktopAgentHost::GitHubSettings{}).github());
    EXPECT_FALSE(DesktopAgentHost().gitHubAccount());
}
