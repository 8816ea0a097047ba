// The account page's backend work: sign-in methods, migrations, the employee profile and its main location.

#include "Korvane/Account/AccountModel.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "DesktopCore/JSONValue.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>

namespace Korvane {

using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Does the account page's backend work on a background thread and brings each result back to the
// main thread, where it is written into the model. A load gathers the sign-in methods, migrated
// sources, employee profile and locations into one result and applies what it managed to read. The
// changing actions go through run, which lets one through at a time, checks that the same user is
// still signed in, and applies the effect the action returns. Background code therefore works on
// values copied beforehand and never touches the model's fields itself. Fields are mostly set
// through assign, which emits changed only when a value differs.
constexpr std::string_view refusalDomain = "VelmoraAccount";
constexpr std::string_view checkDomain = "AccountCheckFailure";
// Also the limit for the status and source checks, not only for mails. Starting a migration is the
// one call that gets the longer limit below.
constexpr double mailTimeout = 60;
constexpr double migrationTimeout = 540;

// Stands for a changed sign-in and also for actions the model refuses, such as unlinking the last
// method. The empty description is what makes failureText fill in the general sentence.
AccountModel::Failure identityChanged()
{
    // No words of its own: it is shown as userMessage shows any such error.
    return {ErrorInfo{std::string(checkDomain), 2, {}}, {}, {}};
}

AccountModel::Failure failureOf(const CloudBackend::BackendError& error)
{
    auto info = errorInfo(error);
    // A callable's failure is shown in the backend's own words, without the status in front.
    if (error.service == CloudBackend::Service::functions) info.description = error.message;
    return {std::move(info), {}, {}};
}

// No auth object and no current user both count as not signed in, so callers may use auth without
// a null check once this has returned true.
bool isSignedInAs(const std::shared_ptr<CloudBackend::Auth>& auth, const std::string& uid)
{
    const auto user = auth ? auth->currentUser() : std::nullopt;
    return user && user->uid == uid;
}

std::set<std::string> providerSet(const CloudBackend::User& user)
{
    return {user.providerIDs.begin(), user.providerIDs.end()};
}

// Null means either that the member is missing or that it is not a string, so callers need one
// test for both. The pointer is to be used only while the value is alive.
const std::string* textMember(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}

// The identifier of a reference to "scholen/<id>", when the identifier is safe to use as a path.
std::optional<std::string> schoolIDOf(const AnyValue* value)
{
    const auto* reference = value ? value->referenceValue() : nullptr;
    if (!reference) return std::nullopt;
    constexpr std::string_view prefix = "scholen/";
    if (!reference->path.starts_with(prefix)) return std::nullopt;
    // "scholen/abc-1" gives "abc-1". "scholen/a/b" leaves "a/b", which the next check turns down
    // because of the slash.
    auto id = reference->path.substr(prefix.size());
    if (!AccountModel::isSafeID(id)) return std::nullopt;
    return id;
}

// A reply that does not say "success": true is a refusal with its "message", or the general text.
std::expected<void, AccountModel::Failure> sentOrRefused(const AnyValue::Map& reply)
{
    const AnyValue value(reply);
    // Only a real boolean true counts as sent. A missing member, another type, or the empty map
    // that callAccountFunction makes of a reply without a map all fall through to the refusals
    // below.
    if (const auto* sent = value["success"]; sent && sent->boolValue() == true) return {};
    if (const auto* message = textMember(value, "message"))
        return std::unexpected(AccountModel::Failure{{std::string(refusalDomain), 1, *message}, {}, {}});
    // The text key takes precedence in failureText, so this refusal reads as the translated
    // general text although its description is empty.
    return std::unexpected(AccountModel::Failure{{std::string(refusalDomain), 1, {}}, "COMMON.ERROR", {}});
}

} // namespace

// The four conditions hold together: the tenant is matched against the locale field, and the
// schema must equal the collection's own name. Callers add their own filters to the result. The
// database must not be null, as it is used without a check.
CloudBackend::Query AccountModel::cmsQuery(const std::shared_ptr<CloudBackend::Firestore>& database, std::string_view collection,
                                          const std::string& tenant)
{
    return database->collection(collection)
        .where("_fl_meta_.locale", FilterOperator::equal, tenant)
        .where("_fl_meta_.env", FilterOperator::equal, "production")
        .where("_fl_meta_.schema", FilterOperator::equal, collection)
        .where("_fl_meta_.status", FilterOperator::equal, "publish");
}

std::expected<AnyValue::Map, CloudBackend::BackendError>
AccountModel::callAccountFunction(const std::shared_ptr<CloudBackend::Functions>& functions, std::string name,
                                  AnyValue::Map payload, double timeout)
{
    if (!functions)
        return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                          CloudBackend::StatusCode::unavailable, "no backend functions"));
    auto reply = BackendCallable(functions, std::move(name), timeout).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(reply.error());
    if (const auto* map = reply->mapValue()) return *map;
    // A successful reply that is not a map becomes an empty one. Readers then simply find no
    // members: sentOrRefused reports a refusal and offeredSources returns no sources.
    return AnyValue::Map{};
}

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens. Identifiers are pasted into
// document paths such as "accounts/" plus the uid, so a slash has to be refused or the path would
// gain another segment. The ranges are spelled out so that the result does not depend on the
// locale.
bool AccountModel::isSafeID(std::string_view id)
{
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

AccountModel::AccountModel(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment))
{
}

// Listeners hear of a change only when the value really differs, so effects can assign freely. The
// signal goes out at once, which means that a directly connected listener runs between two
// assignments of the same effect. The order of assignments in an effect is therefore visible from
// outside.
template <typename T> void AccountModel::assign(T& field, T value)
{
    if (field == value) return;
    field = std::move(value);
    Q_EMIT changed();
}

void AccountModel::setSchoolID(std::string id) { assign(schoolID_, std::move(id)); }

std::string AccountModel::text(std::string_view key) const
{
    // Without a text source the key itself is shown, so a message never turns out empty for that
    // reason.
    return environment_.text ? environment_.text(key) : std::string(key);
}

std::string AccountModel::failureText(const Failure& failure) const
{
    // The order of the cases matters. A refusal with a text key shows that text whatever its error
    // says, while a refusal with the backend's message has no key and a domain of its own, and so
    // reaches userMessage at the end.
    if (!failure.textKey.empty()) return text(failure.textKey);
    // The backend's own words for a callable's failure; the usual sentence for the rest.
    if (failure.error.domain == ErrorDomain::functions) return failure.error.description;
    // The identity check's failure has no description of its own: it reads as the general failure
    // sentence, as the platform words such errors.
    auto error = failure.error;
    if (error.domain == checkDomain && error.description.empty()) error.description = text("ERRORS.GENERIC");
    return userMessage(error);
}

std::optional<std::string> AccountModel::tenantDatabaseName() const
{
    const auto& tenant = environment_.context.tenant.tenant;
    // No name stands for the database opened without one, which load also uses for the accounts.
    if (tenant == "default") return std::nullopt;
    return tenant;
}

std::shared_ptr<CloudBackend::Firestore> AccountModel::database(std::optional<std::string> name) const
{
    if (!environment_.databases) return nullptr;
    // The view points into the name parameter and is valid only during this call.
    return environment_.databases(name ? std::optional<std::string_view>(*name) : std::nullopt);
}

// --- Roles and conditions ---

std::vector<std::string> AccountModel::roleLabelKeys(const std::vector<std::string>& roles, bool isDocent, DesktopBrand edition)
{
    const auto has = [&roles](std::string_view role) { return std::ranges::find(roles, role) != roles.end(); };
    std::vector<std::string> keys;
    // Labels follow the order of these tests, not that of the roles, and a role listed twice gives
    // one label. Roles "admin" and "medewerker" with isDocent set give the DOCENT label first and
    // then ADMIN. The "leerling" label appears in the school edition alone.
    if (edition == DesktopBrand::school && has("leerling")) keys.emplace_back("SHARED.ACCOUNT.ROLES.LEERLING");
    if (has("medewerker")) keys.emplace_back(isDocent ? "SHARED.ACCOUNT.ROLES.DOCENT" : "SHARED.ACCOUNT.ROLES.MEDEWERKER");
    if (has("admin")) keys.emplace_back("SHARED.ACCOUNT.ROLES.ADMIN");
    if (has("badmin")) keys.emplace_back("SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN");
    return keys;
}

std::vector<std::string> AccountModel::roleLabelKeys() const
{
    return roleLabelKeys(environment_.context.roles(), environment_.context.isDocent(), environment_.edition);
}

std::string AccountModel::tenantMigrationSource() const
{
    const auto found = environment_.context.session.tenant.find("gebruikerMigratieBron");
    // A missing entry and one that is not a string both give an empty source, which showsMigration
    // then looks up among the known ones.
    if (found == environment_.context.session.tenant.end() || !found->second.stringValue()) return {};
    return *found->second.stringValue();
}

bool AccountModel::showsMigration() const
{
    return std::ranges::find(knownMigrationSources, tenantMigrationSource()) != knownMigrationSources.end() &&
           hasEmailIdentity();
}

bool AccountModel::hasEmailIdentity() const
{
    if (environment_.context.email.empty()) return false;
    const auto user = environment_.auth ? environment_.auth->currentUser() : std::nullopt;
    // When auth has no current user, the context's address is enough. Only a user known to be
    // anonymous is ruled out here.
    return !user || !user->isAnonymous;
}

bool AccountModel::isBrokerTenant() const
{
    const auto& tenant = environment_.context.tenant;
    // An unset identityBroker counts as no, and the "default" tenant is never a broker tenant even
    // when the flag is set.
    return tenant.tenantId != "default" && tenant.identityBroker.value_or(false);
}

bool AccountModel::canRequestBrokerPassword() const
{
    const auto& tenant = environment_.context.tenant;
    // Either the tenant's own setting or an administrator environment opens this, but both only
    // for a broker tenant and a user with an email identity.
    return isBrokerTenant() && (tenant.emailWachtwoord.value_or(false) || tenant.isAdminEnvironment()) && hasEmailIdentity();
}

// With "google.com" and "password" linked, "google.com" may go and "password" may not. With
// "google.com" alone the answer is no, and so it is for a provider that is not linked and for each
// provider of a broker tenant.
bool AccountModel::canUnlink(std::string_view provider, const std::set<std::string>& providers, bool brokerTenant)
{
    if (brokerTenant || provider == "password") return false;
    if (!providers.contains(std::string(provider))) return false;
    // The last linked method is never offered.
    return providers.size() > 1;
}

std::set<std::string> AccountModel::rememberedProviders(const DesktopCore::UserDefaults& defaults, std::string_view uid)
{
    const auto stored = defaults.value(identityProviderKey);
    const auto* record = stored ? stored->objectValue() : nullptr;
    if (!record) return {};
    const auto* owner = record->find("uid");
    const auto* provider = record->find("provider");
    // The stored record names its owner. A record left by another user of the same defaults is
    // ignored, so that person's sign-in method is not shown for this account.
    if (!owner || !owner->stringValue() || *owner->stringValue() != uid || !provider || !provider->stringValue()) return {};
    const auto& method = *provider->stringValue();
    if (method == "google") return {"google.com"};
    if (method == "microsoft") return {"microsoft.com"};
    if (method == "password") return {"password"};
    // A method that is not one of the three above is treated as nothing remembered, not as an
    // error.
    return {};
}

std::vector<AnyValue::Map> AccountModel::offeredSources(const AnyValue& reply)
{
    std::vector<AnyValue::Map> kept;
    const auto* sources = reply["bronnen"];
    if (!sources || !sources->arrayValue()) return kept;
    for (const auto& source : *sources->arrayValue()) {
        const auto* map = source.mapValue();
        const auto* tenant = textMember(source, "tenant");
        // Sources without a textual tenant or with one the model does not know are dropped
        // silently. The others keep their order and all their members.
        if (map && tenant && std::ranges::find(knownMigrationSources, *tenant) != knownMigrationSources.end())
            kept.push_back(*map);
    }
    return kept;
}

AccountModel::School::School(const CloudBackend::DocumentSnapshot& document) : id(document.id())
{
    const AnyValue data(document.data());
    const auto* name = textMember(data, "naam");
    const auto* town = textMember(data, "plaatsnaam");
    // Name "Noord" and town "Delft" give "Noord - Delft". Without a name the identifier takes its
    // place, and a name that is present but empty leaves the town alone, without the dash.
    title = name ? *name : id;
    if (!town || town->empty()) return;
    title = title.empty() ? *town : title + " - " + *town;
}

void AccountModel::sortSchools(std::vector<School>& schools)
{
    // The C locale's collation knows no numbers: a real language stands in for it.
    const auto locale = QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system();
    QCollator collator(locale);
    // Numbers inside titles compare by value, so "School 2" comes before "School 10". Titles that
    // compare equal keep the order in which they arrived.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(schools, [&collator](const School& a, const School& b) {
        return collator.compare(QString::fromStdString(a.title), QString::fromStdString(b.title)) < 0;
    });
}

std::optional<std::string> AccountModel::linkMethodsAddress() const
{
    // Without an https address there is no link to offer. The path is appended as it stands, so a
    // slash at the end of the base address would be doubled.
    if (!environment_.webAppURL.starts_with("https://")) return std::nullopt;
    return environment_.webAppURL + "/auth/account";
}

// --- Load ---

namespace {

// Carries what the background work has read to the main thread. An empty optional means not read
// and leaves the model's value as it is, while an empty set or list means read and found empty,
// and replaces it. That is why a load that fails halfway still delivers its first parts.
struct LoadResult {
    std::optional<std::set<std::string>> providers;
    std::optional<std::set<std::string>> migratedSources;
    AccountModel::Effect migrationStatus;
    bool profileLookedUp = false;
    std::optional<CloudBackend::DocumentReference> profile;
    std::string savedSchoolID;
    std::optional<std::vector<AccountModel::School>> schools;
    std::optional<AccountModel::Failure> failure;
};

} // namespace

void AccountModel::load(std::function<void()> done)
{
    // An action in progress wins: nothing is loaded and no error is set, but the callback still
    // runs so that the caller is not left waiting.
    if (busy_) {
        if (done) done();
        return;
    }
    assign(loading_, true);
    assign(error_, std::optional<std::string>());

    // Everything the work needs is read here, on the main thread.
    const auto& context = environment_.context;
    const bool broker = isBrokerTenant();
    const bool refreshMigration = showsMigration();
    const auto roles = context.roles();
    const bool employee = std::ranges::find(roles, "medewerker") != roles.end() && context.tenant.tenant != "default" &&
                          hasEmailIdentity();
    const bool boardAdministrator = std::ranges::find(roles, "badmin") != roles.end();
    auto remembered = environment_.defaults ? rememberedProviders(*environment_.defaults, context.uid) : std::set<std::string>();
    auto accounts = database(std::nullopt);
    // Opened for employees only. The null pointer later ends the load before the profile query.
    auto tenantDatabase = employee ? database(tenantDatabaseName()) : nullptr;
    auto email = context.email;
    // The profile query compares addresses exactly, so the capitals are taken out first. The cast
    // to unsigned char is needed because tolower is undefined for negative values, which plain
    // char can hold for bytes outside ASCII.
    std::ranges::transform(email, email.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

    inBackground([guard = QPointer<AccountModel>(this), auth = environment_.auth, functions = environment_.functions,
                  uid = context.uid, tenant = context.tenant.tenant, broker, refreshMigration, employee, boardAdministrator,
                  remembered = std::move(remembered), accounts, tenantDatabase, email, done = std::move(done)]() mutable {
        LoadResult result;
        // Moves the result and the callback out of the closure, so it may run only once. Each
        // early exit therefore returns with it.
        const auto finish = [&] {
            onMainThread(guard, [result = std::move(result), done = std::move(done)](AccountModel& model) mutable {
                if (result.providers) model.assign(model.providers_, std::move(*result.providers));
                if (result.migratedSources) model.assign(model.migratedSources_, std::move(*result.migratedSources));
                // Has to come after the migrated sources. For a completed job the effect adds its
                // source to that set, and assigning the set afterwards would lose the addition.
                if (result.migrationStatus) result.migrationStatus(model);
                if (result.profileLookedUp) {
                    model.profileRef_ = result.profile;
                    // Copied here because the next line moves the same string. Both fields get the
                    // saved location, so a choice the user had not yet saved is replaced by a load
                    // that finds the profile.
                    model.assign(model.savedSchoolID_, result.savedSchoolID);
                    model.assign(model.schoolID_, std::move(result.savedSchoolID));
                }
                if (result.schools) model.assign(model.schools_, std::move(*result.schools));
                if (result.failure) model.assign(model.error_, std::optional<std::string>(model.failureText(*result.failure)));
                // Last of the fields, so a listener that sees loading end finds all the results in
                // place.
                model.assign(model.loading_, false);
                if (done) done();
            });
        };
        if (!isSignedInAs(auth, uid)) {
            result.failure = identityChanged();
            return finish();
        }
        // Asks for the user afresh, so the providers below are the account's present ones and not
        // those known at sign-in.
        auto user = auth->reload();
        if (!user) {
            result.failure = failureOf(user.error());
            return finish();
        }
        // A broker tenant shows the method remembered on this computer instead of the providers
        // the account lists.
        result.providers = broker ? remembered : providerSet(*user);

        std::set<std::string> migrated;
        // Without a database or with an unusable uid the set stays empty and is still delivered,
        // which clears the sources shown before.
        if (accounts && isSafeID(uid)) {
            auto account = accounts->document("accounts/" + uid).get(Source::server);
            if (!account) {
                result.failure = failureOf(account.error());
                return finish();
            }
            if (const auto* list = account->get("migratieBronnen"); list && list->arrayValue())
                for (const auto& entry : *list->arrayValue())
                    if (const auto* source = textMember(entry, "sourceTenant")) migrated.insert(*source);
        }
        result.migratedSources = std::move(migrated);

        if (refreshMigration) {
            // A status that cannot be read leaves the page as it is.
            if (auto refreshed = refreshMigrationStatus(functions)) result.migrationStatus = std::move(*refreshed);
        }

        if (!employee || !tenantDatabase) return finish();
        // Two results are enough to tell a single profile from an ambiguous address, so no more
        // are fetched.
        auto profiles = cmsQuery(tenantDatabase, "medewerkers", tenant)
                            .where("email", FilterOperator::equal, email)
                            .limit(2)
                            .get(Source::server);
        if (!profiles) {
            result.failure = failureOf(profiles.error());
            return finish();
        }
        // None or two profiles are no profile: nothing of it is shown or written.
        if (profiles->size() != 1 || !isSafeID(profiles->documents.front().id())) return finish();
        const auto& profile = profiles->documents.front();
        result.profileLookedUp = true;
        result.profile = tenantDatabase->document("medewerkers/" + std::string(profile.id()));
        result.savedSchoolID = schoolIDOf(profile.get("hoofdvestiging")).value_or(std::string());
        std::set<std::string> allowed;
        if (const auto* locations = profile.get("alleVestigingen"); locations && locations->arrayValue())
            for (const auto& location : *locations->arrayValue())
                if (auto id = schoolIDOf(&location)) allowed.insert(std::move(*id));

        auto locations = cmsQuery(tenantDatabase, "scholen", tenant).get(Source::server);
        if (!locations) {
            // The profile found above is still delivered. Only the list of locations stays as it
            // was.
            result.failure = failureOf(locations.error());
            return finish();
        }
        std::vector<School> schools;
        for (const auto& document : locations->documents) {
            const std::string id(document.id());
            if (!isSafeID(id)) continue;
            // A board administrator may choose from all locations of the tenant, other employees
            // only from those their profile refers to.
            if (boardAdministrator || allowed.contains(id)) schools.emplace_back(document);
        }
        sortSchools(schools);
        result.schools = std::move(schools);
        finish();
    });
}

std::expected<AccountModel::Effect, CloudBackend::BackendError>
AccountModel::refreshMigrationStatus(const std::shared_ptr<CloudBackend::Functions>& functions)
{
    // Runs on the background thread, so it returns an effect for the main thread instead of
    // setting the status itself.
    auto reply = callAccountFunction(functions, "getGebruikerMigratieStatus", {}, mailTimeout);
    if (!reply) return std::unexpected(reply.error());
    const AnyValue answer(std::move(*reply));
    const auto* job = answer["job"];
    const auto* status = job && job->mapValue() ? textMember(*job, "status") : nullptr;
    // No job, or a job without a textual status, is not an error. The empty effect tells load to
    // leave the status alone.
    if (!status) return Effect();
    const auto* source = textMember(*job, "sourceTenant");
    // The source is kept only when the job is completed and names one. Any other status changes
    // the status text and nothing else.
    return [status = *status, completed = source && *status == "completed" ? std::optional(*source) : std::nullopt](AccountModel& model) {
        model.assign(model.migrationStatus_, status);
        if (!completed) return;
        // Works on a copy so that assign can compare old with new. A source already in the set
        // then causes no signal.
        auto migrated = model.migratedSources_;
        migrated.insert(*completed);
        model.assign(model.migratedSources_, std::move(migrated));
    };
}

// --- The guard ---

void AccountModel::run(Action action, Done done)
{
    // A second action is turned away, not queued. Its callback gets false, and the running
    // action's messages stay untouched.
    if (busy_) {
        if (done) done(false);
        return;
    }
    assign(busy_, true);
    assign(error_, std::optional<std::string>());
    assign(success_, std::optional<std::string>());
    inBackground([guard = QPointer<AccountModel>(this), auth = environment_.auth, uid = environment_.context.uid,
                  action = std::move(action), done = std::move(done)]() mutable {
        // The user can have signed out or changed between the click and this moment, so the check
        // sits directly before the action. When it fails the action is not run at all.
        auto outcome = isSignedInAs(auth, uid) ? action() : std::unexpected(identityChanged());
        onMainThread(guard, [outcome = std::move(outcome), done = std::move(done)](AccountModel& model) mutable {
            if (outcome) {
                // An empty effect is a success with nothing to store, as when sendPasswordEmail
                // finds a password already linked.
                if (*outcome) (*outcome)(model);
            } else {
                // A failure can change the model too: a migration that fails still stores its
                // status.
                if (outcome.error().effect) outcome.error().effect(model);
                model.assign(model.error_, std::optional<std::string>(model.failureText(outcome.error())));
            }
            // Cleared after the outcome is stored and before the callback runs, so the callback
            // sees the final state and may start another action at once.
            model.assign(model.busy_, false);
            if (done) done(outcome.has_value());
        });
    });
}

void AccountModel::saveMainLocation(std::function<void()> done)
{
    // The callback runs on every path, including those where nothing was saved. It is not told
    // which one it was.
    const auto finished = [done] {
        if (done) done();
    };
    const auto chosen = schoolID_;
    // Nothing is written when the choice is the saved one, when no profile was found, or when the
    // location is not in the loaded list. The last test keeps an employee to the locations that
    // load allowed.
    if (chosen == savedSchoolID_ || !profileRef_ || !isSafeID(chosen) ||
        std::ranges::none_of(schools_, [&chosen](const School& school) { return school.id == chosen; }))
        return finished();
    // Tested before run so that a missing database ends quietly, without clearing the messages or
    // showing an error.
    if (!database(tenantDatabaseName())) return finished();
    run(writeMainLocation(*profileRef_, chosen), [finished](bool) { finished(); });
}

AccountModel::Action AccountModel::writeMainLocation(CloudBackend::DocumentReference profileRef, std::string schoolID) const
{
    auto tenantDatabase = database(tenantDatabaseName());
    if (!tenantDatabase)
        return [] -> std::expected<Effect, Failure> {
            return std::unexpected(failureOf(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                                        CloudBackend::StatusCode::unavailable, "no database")));
        };
    // value() throws when the path yields no reference, so the identifier must have been checked
    // beforehand, as saveMainLocation does. The reference is made here, and the returned action
    // only has to write.
    auto location = tenantDatabase->document("scholen/" + schoolID).value();
    return [profileRef = std::move(profileRef), location = std::move(location), schoolID]() -> std::expected<Effect, Failure> {
        // Only the main location and the one meta entry change: the rest of the meta map stays.
        auto written = profileRef.update({{"hoofdvestiging", AnyValue(location)},
                                          {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
        if (!written) return std::unexpected(failureOf(written.error()));
        return [schoolID](AccountModel& model) {
            // The saved identifier moves on only after the write has succeeded. Saving the same
            // choice again then stops at the first test in saveMainLocation.
            model.assign(model.savedSchoolID_, schoolID);
            model.assign(model.success_, std::optional<std::string>(model.text("APP_MESSAGES.M_F16D47AEA4AE")));
        };
    };
}

// --- Sign-in methods and password mails ---

void AccountModel::unlink(std::string provider, Done done)
{
    run(
        [auth = environment_.auth, broker = isBrokerTenant(), provider = std::move(provider)]() -> std::expected<Effect, Failure> {
            // The decision rests on freshly loaded providers, as the page's list may be out of
            // date. If another method was removed elsewhere in the meantime, canUnlink sees that
            // this is the last one and refuses.
            auto user = auth->reload();
            if (!user) return std::unexpected(failureOf(user.error()));
            if (broker || !canUnlink(provider, providerSet(*user), broker)) return std::unexpected(identityChanged());
            auto unlinked = auth->unlink(provider);
            if (!unlinked) return std::unexpected(failureOf(unlinked.error()));
            // The new list comes from the reply to the unlink, so no second load is needed to show
            // it.
            return [providers = providerSet(*unlinked)](AccountModel& model) mutable {
                model.assign(model.providers_, std::move(providers));
            };
        },
        std::move(done));
}

AnyValue::Map AccountModel::mailPayload() const
{
    // The address as the account holds it: capitals stay.
    return {{"email", environment_.context.email},
            {"tenantId", environment_.context.tenant.tenantId},
            {"language", environment_.language ? environment_.language() : InterfaceLanguageSetting::current()}};
}

AccountModel::Action AccountModel::passwordMail(std::string function, std::string successKey,
                                                std::optional<std::string> returnURL) const
{
    // The address, tenant and language are read now, on the caller's thread, and the action sends
    // this copy later.
    auto payload = mailPayload();
    if (returnURL) payload.emplace("returnUrl", *returnURL);
    return [functions = environment_.functions, function = std::move(function), successKey = std::move(successKey),
            payload = std::move(payload)]() -> std::expected<Effect, Failure> {
        auto reply = callAccountFunction(functions, function, payload, mailTimeout);
        if (!reply) return std::unexpected(failureOf(reply.error()));
        // The call can succeed and the backend still decline to send. Both kinds of failure have
        // to be handled before the success text is set.
        if (auto sent = sentOrRefused(*reply); !sent) return std::unexpected(sent.error());
        return [successKey](AccountModel& model) {
            model.assign(model.success_, std::optional<std::string>(model.text(successKey)));
        };
    };
}

void AccountModel::sendPasswordEmail(bool signInLink, Done done)
{
    if (isBrokerTenant() || !hasEmailIdentity()) {
        // The refusal goes through run instead of returning directly, so that the error is shown
        // and the callback gets false as with any other failure.
        run([]() -> std::expected<Effect, Failure> { return std::unexpected(identityChanged()); }, std::move(done));
        return;
    }
    if (!signInLink) {
        run(passwordMail("sendPasswordReset", "SHARED.ACCOUNT.PASSWORD_RESET_SENT", std::nullopt), std::move(done));
        return;
    }
    // An account with a password already needs no link: nothing is sent and nothing said.
    if (providers_.contains("password")) {
        // Going through run still clears the earlier messages and reports true to the callback.
        run([]() -> std::expected<Effect, Failure> { return Effect(); }, std::move(done));
        return;
    }
    run(passwordMail("sendSignInLink", "SHARED.ACCOUNT.EMAIL_LINK_SENT", environment_.webAppURL + "/login?linkEmail=true"),
        std::move(done));
}

void AccountModel::requestBrokerPassword(Done done)
{
    // Broker tenants are refused by sendPasswordEmail and get their reset mail here, under their
    // own conditions. The mail itself is the same one.
    if (!canRequestBrokerPassword()) {
        run([]() -> std::expected<Effect, Failure> { return std::unexpected(identityChanged()); }, std::move(done));
        return;
    }
    run(passwordMail("sendPasswordReset", "SHARED.ACCOUNT.PASSWORD_RESET_SENT", std::nullopt), std::move(done));
}

// --- Migration ---

void AccountModel::checkMigrationSources(Done done)
{
    run(
        [functions = environment_.functions]() -> std::expected<Effect, Failure> {
            auto reply = callAccountFunction(functions, "checkBeschikbareGebruikerMigratieBronnen", {}, mailTimeout);
            if (!reply) return std::unexpected(failureOf(reply.error()));
            return [sources = offeredSources(AnyValue(*reply))](AccountModel& model) mutable {
                // Both fields are set before a single signal, so no listener sees a new list that
                // still counts as unchecked. The signal is sent by hand because it must also go
                // out when the list is empty and nothing seems to have changed.
                model.sources_ = std::move(sources);
                model.checkedSources_ = true;
                Q_EMIT model.changed();
            };
        },
        std::move(done));
}

void AccountModel::startMigration(std::string sourceTenant, std::map<std::string, bool> choices, Done done)
{
    AnyValue::Map chosen;
    for (const auto& [key, value] : choices) chosen.emplace(key, value);
    run(
        [functions = environment_.functions, sourceTenant = std::move(sourceTenant),
         chosen = std::move(chosen)]() mutable -> std::expected<Effect, Failure> {
            // The choices are moved into the payload, so this action is good for one run only.
            auto reply = callAccountFunction(functions, "startGebruikerMigratie",
                                             {{"sourceTenant", sourceTenant}, {"keuzes", AnyValue(std::move(chosen))}},
                                             migrationTimeout);
            if (!reply) return std::unexpected(failureOf(reply.error()));
            const AnyValue value(*reply);
            const auto* given = textMember(value, "status");
            std::string status = given ? *given : std::string();
            // Shared by the failing and the succeeding path, so the model shows the status the
            // backend gave in either case.
            const auto storeStatus = [status](AccountModel& model) { model.assign(model.migrationStatus_, status); };
            // A failed start is an error with the sheet still open, never a text of success.
            if (status == "failed") {
                // An empty message is no use to the user and gives way to the translated text
                // below.
                if (const auto* message = textMember(value, "message"); message && !message->empty())
                    return std::unexpected(Failure{{std::string(refusalDomain), 1, *message}, {}, storeStatus});
                return std::unexpected(Failure{{std::string(refusalDomain), 1, {}}, "SHARED.ACCOUNT.MIGRATION_FAILED", storeStatus});
            }
            return [status, sourceTenant, storeStatus](AccountModel& model) {
                storeStatus(model);
                // Only a completed job marks its source as migrated. For one that is still under
                // way, refreshMigrationStatus adds the source in a later load, once the backend
                // reports it completed.
                if (status == "completed") {
                    auto migrated = model.migratedSources_;
                    migrated.insert(sourceTenant);
                    model.assign(model.migratedSources_, std::move(migrated));
                }
                model.assign(model.success_, std::optional<std::string>(model.text(
                                                 status == "completed" ? "SHARED.ACCOUNT.MIGRATION_COMPLETED"
                                                                       : "SHARED.ACCOUNT.MIGRATION_STARTED")));
            };
        },
        std::move(done));
}

} // namespace Korvane
