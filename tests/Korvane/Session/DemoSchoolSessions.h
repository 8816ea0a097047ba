#pragma once

// Demo accounts signed in to the demo school of a served korvane-backend, through a desktop
// session over the REST client as the application signs in.

#include "Korvane/Session/SessionFixture.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::SessionTesting {

// Signs `email` in to `tenant` on the started `session`; false, with the failure recorded, unless
// it ends signed in.
inline bool signInToTenant(DesktopSession& session, const std::string& tenant, const std::string& email, const std::string& password)
{
    std::optional<LoginTenant> entry;
    for (const auto& listed : session.tenants())
        if (listed.tenant == tenant) entry = listed;
    EXPECT_TRUE(entry) << "the tenant " << tenant << " is listed";
    if (!entry) return false;
    EXPECT_TRUE(finish([&](auto done) { session.signInWithPassword(email, password, *entry, done); }));
    EXPECT_EQ(session.phase(), DesktopSession::Phase::signedIn) << session.errorMessage().value_or("");
    return session.phase() == DesktopSession::Phase::signedIn;
}

// Starts `session` and signs `email` in to the demo school; false, with the failure recorded,
// unless it ends signed in.
inline bool signInToDemoSchool(DesktopSession& session, const std::string& email, const std::string& password)
{
    EXPECT_TRUE(finish([&](auto done) { session.start(done); })) << "the session starts";
    return signInToTenant(session, "demoschool", email, password);
}

// Accounts signed in side by side, each with a REST client of its own whose listeners poll every
// 50 ms; signOut() signs them all out while the server still runs.
class DemoSchoolSessions {
public:
    struct Signed {
        std::shared_ptr<CloudBackend::RestBackend> rest;
        std::unique_ptr<DesktopSession> session;
    };

    DemoSchoolSessions(const ServedBackend& served, const DefaultsFile& defaults) : served_(served), defaults_(defaults) {}

    // `email` signed in afresh, in place of an earlier session of that account.
    Signed& signIn(const std::string& email, const std::string& password)
    {
        auto& entry = sessions_[email];
        entry.rest = served_.restClient(std::chrono::milliseconds(50));
        entry.session = std::make_unique<DesktopSession>(served_.sessionServices(entry.rest, defaults_.defaults()));
        signInToDemoSchool(*entry.session, email, password);
        return entry;
    }
    void signOut()
    {
        for (auto& [email, signedIn] : sessions_) finish([&](auto done) { signedIn.session->signOut(done); });
    }

private:
    const ServedBackend& served_;
    const DefaultsFile& defaults_;
    std::map<std::string, Signed> sessions_;
};

} // namespace Korvane::SessionTesting
