// The account page's state and the one guard every action of the page runs through.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/UserDefaults.h"

#include <QObject>

#include <array>
#include <expected>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The account page's state: the linked sign-in methods, the migrations done and offered, the
// employee profile with the locations the user may choose as main location, and one guard through
// which every action of the page runs. Main thread only; backend work runs on the thread pool and
// is published back here.
class AccountModel : public QObject {
    Q_OBJECT

public:
    struct School {
        School() = default;
        School(std::string id, std::string title) : id(std::move(id)), title(std::move(title)) {}
        // A "scholen" document as a location: "naam - plaatsnaam", either alone when the other is empty.
        explicit School(const CloudBackend::DocumentSnapshot& document);

        // The "scholen" document identifier.
        std::string id;
        std::string title;

        friend bool operator==(const School&, const School&) = default;
    };

    struct Environment {
        SignedInContext context;
        std::shared_ptr<CloudBackend::Auth> auth;
        FlamelinkStore::DatabaseProvider databases;
        // The callables of the region "europe-west1".
        std::shared_ptr<CloudBackend::Functions> functions;
        // Where the last sign-in's method is remembered ("native.identityProvider").
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        DesktopBrand edition = DesktopBrand::current();
        // The edition's web application, "https://..." without a trailing slash; empty without one.
        std::string webAppURL;
        // The interface language code sent with the password mails.
        std::function<std::string()> language;
        // The text of a localisation key in the interface language.
        std::function<std::string(std::string_view key)> text;
    };

    static constexpr std::array<std::string_view, 3> knownMigrationSources{"demo", "marlisk", "tovin"};
    static constexpr std::array<std::string_view, 4> migrationChoiceKeys{"profiel", "chats", "bestanden", "assistenten"};
    static constexpr std::string_view identityProviderKey = "native.identityProvider";
    // Identifiers from data become document paths only when they match "^[A-Za-z0-9_-]{1,128}$".
    static bool isSafeID(std::string_view id);

    explicit AccountModel(Environment environment, QObject* parent = nullptr);

    const SignedInContext& context() const { return environment_.context; }
    const std::vector<School>& schools() const { return schools_; }
    const std::string& schoolID() const { return schoolID_; }
    const std::string& savedSchoolID() const { return savedSchoolID_; }
    const std::set<std::string>& providers() const { return providers_; }
    const std::vector<DesktopCore::AnyValue::Map>& sources() const { return sources_; }
    const std::set<std::string>& migratedSources() const { return migratedSources_; }
    bool checkedSources() const { return checkedSources_; }
    const std::string& migrationStatus() const { return migrationStatus_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& success() const { return success_; }

    // The location chosen on the page; saveMainLocation stores it.
    void setSchoolID(std::string id);

    // Reads providers, migrations, the employee profile and its locations; never fails to its
    // caller: a failure becomes `error`. Returns at once while an action runs.
    void load(std::function<void()> done = {});
    // Stores `schoolID` as the profile's main location when it changed, a profile was found and
    // the location is one of `schools`; otherwise nothing happens.
    void saveMainLocation(std::function<void()> done = {});

    std::vector<std::string> roleLabelKeys() const;
    static std::vector<std::string> roleLabelKeys(const std::vector<std::string>& roles, bool isDocent, DesktopBrand edition);
    // The tenant document's "gebruikerMigratieBron" when it is text; else empty.
    std::string tenantMigrationSource() const;
    bool showsMigration() const;
    bool hasEmailIdentity() const;
    bool isBrokerTenant() const;
    bool canRequestBrokerPassword() const;

    bool canUnlink(std::string_view provider) const { return canUnlink(provider, providers_, isBrokerTenant()); }
    static bool canUnlink(std::string_view provider, const std::set<std::string>& providers, bool brokerTenant);
    // The method of the last sign-in as stored for `uid`; empty for another user or anything unreadable.
    static std::set<std::string> rememberedProviders(const DesktopCore::UserDefaults& defaults, std::string_view uid);
    // The reply's "bronnen" of a known platform, in their order; anything else gives none.
    static std::vector<DesktopCore::AnyValue::Map> offeredSources(const DesktopCore::AnyValue& reply);
    // Stable, by title as a file browser orders names (case-insensitive, numbers by value).
    static void sortSchools(std::vector<School>& schools);

    // The page's actions, each through the guard: dropped while another runs (`done(false)`);
    // `done(true)` once it ran to its end without failure.
    using Done = std::function<void(bool succeeded)>;
    void unlink(std::string provider, Done done = {});
    void sendPasswordEmail(bool signInLink, Done done = {});
    void requestBrokerPassword(Done done = {});
    void checkMigrationSources(Done done = {});
    // A start the backend answers "failed" fails: its message (or a general one) is the error.
    void startMigration(std::string sourceTenant, std::map<std::string, bool> choices, Done done = {});
    // The edition's page where sign-in methods are linked; none without a web application.
    std::optional<std::string> linkMethodsAddress() const;

    // What an action does on the main thread once its backend work has ended.
    using Effect = std::function<void(AccountModel&)>;
    struct Failure {
        ErrorInfo error;
        // Shown instead of the error's own text when set.
        std::string textKey;
        // Applied before the error is shown.
        Effect effect;
    };
    using Action = std::function<std::expected<Effect, Failure>()>;
    // The profile update that stores `schoolID` as the main location of `profileRef`, with the one
    // meta entry of its change; its effect records it as saved and says so. Needs the tenant's database.
    Action writeMainLocation(CloudBackend::DocumentReference profileRef, std::string schoolID) const;
    // The status of the user's migration job, as an effect on the model; a job without a text status
    // changes nothing. Not run through the guard: the load calls it and ignores its failure.
    static std::expected<Effect, CloudBackend::BackendError> refreshMigrationStatus(const std::shared_ptr<CloudBackend::Functions>& functions);
    // One callable of the region's client, waiting up to `timeout` seconds; a reply that is no map reads as an empty one.
    static std::expected<DesktopCore::AnyValue::Map, CloudBackend::BackendError>
    callAccountFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name,
                        DesktopCore::AnyValue::Map payload, double timeout);
    // The CMS collection of the tenant's database as every read of the page filters it: the four
    // "_fl_meta_" equalities (locale, env, schema, status), no order and no limit.
    static CloudBackend::Query cmsQuery(const std::shared_ptr<CloudBackend::Firestore>& database, std::string_view collection,
                                        const std::string& tenant);
    // The guard: drops the action while one runs; clears `error` and `success`; checks that the
    // backend's user is still the page's; runs the action off the main thread; a callable's
    // failure shows its own description, any other the user message.
    void run(Action action, Done done = {});

Q_SIGNALS:
    void changed();

private:
    std::optional<std::string> tenantDatabaseName() const;
    std::shared_ptr<CloudBackend::Firestore> database(std::optional<std::string> name) const;
    std::string text(std::string_view key) const;
    std::string failureText(const Failure& failure) const;
    DesktopCore::AnyValue::Map mailPayload() const;
    Action passwordMail(std::string function, std::string successKey, std::optional<std::string> returnURL) const;
    template <typename T> void assign(T& field, T value);

    Environment environment_;
    std::vector<School> schools_;
    std::string schoolID_;
    std::string savedSchoolID_;
    std::set<std::string> providers_;
    std::vector<DesktopCore::AnyValue::Map> sources_;
    std::set<std::string> migratedSources_;
    bool checkedSources_ = false;
    std::string migrationStatus_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> success_;
    // Set only when exactly one employee profile matched.
    std::optional<CloudBackend::DocumentReference> profileRef_;
};

} // namespace Korvane

template <> struct std::hash<Korvane::AccountModel::School> {
    std::size_t operator()(const Korvane::AccountModel::School& school) const noexcept
    {
        const auto first = std::hash<std::string>{}(school.id);
        return first ^ (std::hash<std::string>{}(school.title) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};
