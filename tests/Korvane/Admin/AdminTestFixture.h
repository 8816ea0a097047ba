#pragma once

// The console's models end to end: korvane-backend in this process serving the demo seed, a demo
// account signed in through the REST client as the application does, and the console's model over
// the session.

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/AdminFunctions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::AdminTesting {

// An account of tools/korvane-backend/demo-seed/ and the login entry it signs in through.
struct DemoLogin {
    const char* email;
    const char* password;
    const char* tenant;
};
inline constexpr DemoLogin demoBoard{"bestuur@demoschool.test", "demo-bestuur-2024", "demoschool"};
inline constexpr DemoLogin demoTeacher{"docent@demoschool.test", "demo-docent-2024", "demoschool"};
inline constexpr DemoLogin schoolAdministrator{"beheerder@demoschool.test", "demo-schoolbeheer-2024", "demoschool"};
// The platform's super administrator, signed in through the platform's own entry.
inline constexpr DemoLogin platformStaff{"beheer@korvane.test", "demo-beheer-2024", "default"};

// The console's services over `rest`, as the application passes them.
inline Admin::AdminServices adminServices(const std::shared_ptr<CloudBackend::RestBackend>& rest)
{
    Admin::AdminServices services;
    services.databases = [client = rest](std::optional<std::string_view> name) {
        return name ? client->firestore(*name) : client->firestore();
    };
    services.functions = rest->functions("europe-west1");
    services.auth = rest->auth();
    return services;
}

// A suite's SetUp signs an account in, then opens the model (or builds its own over services()).
// The helpers assert: call them inside ASSERT_NO_FATAL_FAILURE.
class AdminEndToEndTest : public ::testing::Test {
protected:
    // The functions served beside sign-in; a suite that needs more overrides this, in its order.
    virtual void serveFunctions() { CloudBackend::registerAdminFunctions(served.local); }

    // Starts korvane-backend and the session up to the sign-in screen (the login entries read).
    void startSession()
    {
        ASSERT_TRUE(served.start());
        serveFunctions();
        rest = served.restClient();
        ASSERT_NO_FATAL_FAILURE(openSession());
    }
    // A new session over the running backend up to the sign-in screen, as the application starts
    // again; a test that signs another account in after a sign-out calls this first.
    void openSession()
    {
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(SessionTesting::finish([this](auto done) { session->start(done); }));
    }
    // Signs `login` in with its password through its tenant's login entry, starting the session first
    // when no test step has.
    void signIn(const DemoLogin& login)
    {
        if (!session) {
            ASSERT_NO_FATAL_FAILURE(startSession());
        }
        std::optional<LoginTenant> tenant;
        for (const auto& entry : session->tenants())
            if (entry.tenant == login.tenant) tenant = entry;
        ASSERT_TRUE(tenant) << login.tenant;
        ASSERT_TRUE(SessionTesting::finish(
            [&](auto done) { session->signInWithPassword(login.email, login.password, *tenant, done); }));
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn) << session->errorMessage().value_or("");
    }
    Admin::AdminServices services() const { return adminServices(rest); }
    // The console's model over the signed-in session, not loaded yet.
    void openModel() { model = std::make_unique<Admin::NativeAdminModel>(*session->context(), services()); }
    // Runs the model's first load to its end; whether it succeeded.
    bool loadModel()
    {
        std::optional<bool> loaded;
        model->ensureLoaded([&](bool ok) { loaded = ok; });
        EXPECT_TRUE(SessionTesting::spinUntil([&] { return loaded.has_value(); }));
        return loaded.value_or(false);
    }

    // Runs `work` off the main thread, as the screens run the blocking store calls, with the event
    // loop turning until it is done; its result.
    template <typename Work> auto run(Work work)
    {
        auto future = std::async(std::launch::async, std::move(work));
        SessionTesting::spinUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return future.get();
    }

    // A school administrator of Demoschool (the admin claim alone) made on the backend, with a staff
    // record at the main branch when `staffRecord`, signed in on a REST client of its own: its
    // functions, or none when it could not be made or signed in.
    std::shared_ptr<CloudBackend::Functions> schoolAdminFunctions(const std::string& email, bool staffRecord)
    {
        using DesktopCore::AnyValue;
        CloudBackend::NewUser admin;
        admin.tenantID = "demoschool-tenant";
        admin.email = email;
        admin.password = "schooladmin-2024";
        admin.customClaims = {{"admin", AnyValue(true)}};
        if (!served.local->identity().createUser(admin)) {
            ADD_FAILURE() << "the backend makes " << email;
            return nullptr;
        }
        if (staffRecord) {
            auto db = served.local->firestore("demoschool");
            const AnyValue main(db->document("scholen/hoofdlocatie").value());
            EXPECT_TRUE(db->document("medewerkers/schooladmin")
                            .set({{"email", AnyValue(email)}, {"hoofdvestiging", main}, {"alleVestigingen", AnyValue(AnyValue::Array{main})}}));
        }
        auto client = served.restClient();
        client->auth()->setTenantID("demoschool-tenant");
        if (!client->auth()->signInWithPassword(email, *admin.password)) {
            ADD_FAILURE() << email << " signs in";
            return nullptr;
        }
        return client->functions("europe-west1");
    }

    // A suite whose own objects use the session resets them first, then calls this.
    void TearDown() override
    {
        model.reset();
        if (session) SessionTesting::finish([this](auto done) { session->signOut(done); });
    }

    SessionTesting::ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    SessionTesting::DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<Admin::NativeAdminModel> model;
};

} // namespace Korvane::AdminTesting
