// How the console's window state follows the admin model, refreshes counts and alerts, and navigates.

#include "Korvane/Admin/Model/AdminWorkspace.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Learning/CourseServices.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace Korvane::Admin {

using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

// Waits for the reply on the calling thread, so the callers here run it through inBackground.
// Missing functions and a failed call both give nullopt: a caller can't tell them apart and picks
// its own fallback.
std::optional<AnyValue> callFunction(const AdminServices& services, std::string name, AnyValue::Map payload)
{
    if (!services.functions) return std::nullopt;
    auto reply = BackendCallable(services.functions, std::move(name)).call(AnyValue(std::move(payload)));
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

// Goes from cheap to costly: brand and tenant, then claims, and the backend only for an "admin"
// without "badmin" or "super". That administrator needs one branch in common with the allowed
// list: branches {a, b} against ["b", "c"] give true, against ["c"] false.
bool checkCodingService(const AdminAudience& audience, const SchoolSession& session, const AdminServices& services,
                        const std::string& tenantKey)
{
    if (audience.brand.value() != DesktopBrand::school || audience.tenant == "default") return false;
    if (audience.claim("badmin") || audience.claim("super")) return true;
    if (!audience.claim("admin")) return false;
    // A set, as the main branch may turn up again among all branches; the lookup at the end needs
    // each id once.
    std::set<std::string, std::less<>> branches;
    if (session.profile) {
        const AnyValue profile(*session.profile);
        if (auto main = referenceID(profile["hoofdvestiging"])) branches.insert(*main);
        if (const auto* all = profile["alleVestigingen"]; all && all->arrayValue())
            for (const auto& entry : *all->arrayValue())
                if (auto id = referenceID(&entry)) branches.insert(*id);
    }
    // Without a branch of their own no allowed list could match, so the call is spared.
    if (branches.empty()) return false;
    const auto reply = callFunction(services, "getCoderenApiIntegratie", {{"tenantId", AnyValue(tenantKey)}});
    if (!reply) return false;
    const auto* integration = (*reply)["integratie"];
    const auto* allowed = integration ? (*integration)["allowedSchoolIds"] : nullptr;
    // Only a list of texts is an answer; one entry of another kind makes the reply unreadable.
    if (!allowed || !allowed->arrayValue()) return false;
    const auto& ids = *allowed->arrayValue();
    // Also makes the dereference of stringValue in the next step valid. An empty list passes here,
    // and any_of then gives false for it.
    if (!std::ranges::all_of(ids, [](const AnyValue& id) { return id.stringValue() != nullptr; })) return false;
    return std::ranges::any_of(ids, [&](const AnyValue& id) { return branches.contains(*id.stringValue()); });
}

// True only for an explicit "available": true. A failed call, an absent field or a value that is
// no Boolean all count as unavailable, since an empty optional never equals true.
bool checkInvoiceProcessing(const AdminAudience& audience, const AdminServices& services, const std::string& tenantKey)
{
    if (audience.tenant == "default") return false;
    const auto reply = callFunction(services, "invoiceProcessing",
                                    {{"action", AnyValue("availability")}, {"tenant", AnyValue(tenantKey)}});
    if (!reply) return false;
    const auto* available = (*reply)["available"];
    return available && available->boolValue() == true;
}

// nullopt means the count does not apply here, and refreshBudgetAlerts then leaves its number
// alone. A failed or unreadable reply gives 0 instead, which does overwrite it.
std::optional<std::int64_t> budgetAlertCount(const AdminAudience& audience, const AdminServices& services,
                                             const std::string& tenantKey, const std::string& month)
{
    if (services.edition.value() != DesktopBrand::school || audience.tenant == "default") return std::nullopt;
    const auto reply = callFunction(services, "getSchoolBudgetReport",
                                    {{"tenant", AnyValue(tenantKey)}, {"month", AnyValue(month)}, {"part", AnyValue("alerts")}});
    if (!reply) return 0;
    const auto* alerts = (*reply)["alerts"];
    if (!alerts || !alerts->arrayValue()) return 0;
    if (!std::ranges::all_of(*alerts->arrayValue(), [](const AnyValue& alert) { return alert.mapValue() != nullptr; }))
        return 0;
    // An alert counts as unseen unless "seen" is exactly true: of three alerts with true, false
    // and no "seen" field, two are counted.
    return std::ranges::count_if(*alerts->arrayValue(), [](const AnyValue& alert) {
        const auto* seen = alert["seen"];
        return !(seen && seen->boolValue() == true);
    });
}

// Counts the overlap of the panels this audience sees and the countedCollections table, so a
// hidden panel costs no query. It works on the audience and scope it is handed and not on the
// workspace, because refreshCounts runs it in the background.
std::map<AdminRoute, std::int64_t> recordCounts(const AdminAudience& audience, const AdminScope& model)
{
    std::map<AdminRoute, std::int64_t> counts;
    if (!audience.claim("badmin") || audience.tenant == "default") return counts;
    if (!model.db()) return counts;
    const auto& table = AdminWorkspace::countedCollections();
    for (const auto& section : audience.sections())
        for (const auto& entry : section.panels) {
            if (isUncountedRoute(entry.route)) continue;
            const auto row = std::ranges::find(table, entry.route, &AdminWorkspace::CountedCollection::route);
            // A panel without a row in the table gets no count, and a route that a second section
            // offers again is not queried once it has its number.
            if (row == table.end() || counts.contains(entry.route)) continue;
            const auto collection = row->collection;
            // One query at a time, in panel order; a failed count leaves its route out.
            if (const auto count = model.publishedQuery(collection).count()) counts[entry.route] = *count;
        }
    return counts;
}

} // namespace

// Builds the state for the signed-in user's own tenant without starting a refresh. The body reads
// the members, as the parameters were moved from. admin_ must exist before tenants_, which is
// built over it; both get this object as their Qt parent.
AdminWorkspace::AdminWorkspace(SignedInContext context, AdminServices services,
                               std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), context_(std::move(context)), services_(std::move(services)), clock_(std::move(clock))
{
    if (!clock_) clock_ = DesktopCore::SystemClock::shared();
    admin_ = new NativeAdminModel(context_, services_, this);
    knowledge_ = makeKnowledge(context_.tenant, std::nullopt);
    inspiration_ = makeInspiration(context_);
    // Over the first admin model, which a switch keeps as the root model for the workspace's life.
    tenants_ = new NativeTenantModel(*admin_, this);
    // Both feature flags start false in a new audience; refresh fills them in once the backend has
    // answered.
    audience_ = makeAudience(context_, context_.tenant.tenant, services_.edition);
}

std::shared_ptr<NativeInspirationModel> AdminWorkspace::makeInspiration(const SignedInContext& context) const
{
    return std::make_shared<NativeInspirationModel>(
        courseServicesOver(context, services_.databases, services_.functions, services_.auth, std::nullopt).reader);
}

std::shared_ptr<NativeKnowledgeModel> AdminWorkspace::makeKnowledge(const LoginTenant& tenant, std::optional<std::string> explicitTenant) const
{
    // Bound to the user and tenant signed in now; nobody then means every call fails.
    NativeKnowledgeModel::CurrentUser currentUser;
    // Captures the auth handle by value and not the workspace, so the function does not depend on
    // this object's lifetime. Without auth, currentUser stays an empty function.
    if (services_.auth)
        currentUser = [auth = services_.auth]() -> std::optional<std::pair<std::string, std::string>> {
            const auto user = auth->currentUser();
            if (!user) return std::nullopt;
            return std::pair{user->uid, user->tenantID.value_or("default")};
        };
    return std::make_shared<NativeKnowledgeModel>(tenant, context_.identity, std::move(explicitTenant),
                                                  NativeKnowledgeModel::Backend{services_.functions, currentUser});
}

// A "super" claim settles it before the permission document is looked at, so such a user needs no
// document at all.
bool AdminWorkspace::canEditLimits(const AdminAudience& audience)
{
    if (const auto super = audience.claims.find("super"); super != audience.claims.end() && super->second) return true;
    if (!audience.permission) return false;
    const auto entry = [](const AnyValue::Map* map, std::string_view key) -> const AnyValue* {
        if (!map) return nullptr;
        const auto found = map->find(key);
        return found == map->end() ? nullptr : &found->second;
    };
    const AnyValue::Map* update = &*audience.permission;
    // Each step goes one map deeper. A missing key or a value that is no map turns update into
    // null; entry accepts null, so the remaining steps keep it null and the check after the loop
    // refuses.
    for (const auto key : {"tenant", "limieten", "update"}) {
        const auto* value = entry(update, key);
        update = value ? value->mapValue() : nullptr;
    }
    if (!update) return false;
    if (const auto* records = entry(update, "tenantRecords"); records && records->boolValue() == true) return true;
    const auto* all = entry(update, "alleRecords");
    return all && all->boolValue() == true;
}

// After a switch tenantKey names the chosen tenant while the context is still the administrator's
// own, so claims, permission and branding do not change with the tenant. The two feature flags are
// left false for refresh to set.
AdminAudience AdminWorkspace::makeAudience(const SignedInContext& context, std::string tenantKey, DesktopBrand edition)
{
    AdminAudience audience;
    // The kind is checked too, so a claim stored as another kind is left out whatever boolValue
    // makes of it. A claim left out is absent from the map, not false.
    for (const auto& [name, value] : context.claims)
        if (const auto flag = value.boolValue(); flag && value.kind() == AnyValue::Kind::Bool) audience.claims[name] = *flag;
    audience.tenant = std::move(tenantKey);
    audience.brand = edition;
    audience.permission = context.session.permissions;
    const AnyValue tenant(context.session.tenant);
    const auto* branding = tenant["branding"];
    const auto* allow = branding && branding->mapValue() ? (*branding)["allowSchoolBranding"] : nullptr;
    audience.allowsSchoolBranding = allow && allow->boolValue() == true;
    return audience;
}

// Choosing the current route again does nothing and keeps the path. For another route the path is
// emptied before selectionChanged goes out, so its listeners never meet the new route with the old
// route's path.
void AdminWorkspace::setSelection(std::optional<AdminRoute> route)
{
    if (selection_ == route) return;
    selection_ = route;
    setPath({});
    Q_EMIT selectionChanged();
}

void AdminWorkspace::setPath(std::vector<AdminDetail> path)
{
    if (path_ == path) return;
    // A school stays with its entry only while the path up to it is unchanged.
    std::size_t kept = 0;
    while (kept < path.size() && kept < path_.size() && path[kept] == path_[kept]) ++kept;
    // From [A, B, C] to [A, B, D] kept is 2: the school at 1 stays, the one at 2 goes. The upper
    // bound spares the entry at path_.size(), which pushSchoolScreen records just before it calls
    // setPath.
    std::erase_if(pathSchools_, [&](const auto& entry) { return entry.first >= kept && entry.first < path_.size(); });
    path_ = std::move(path);
    Q_EMIT pathChanged();
}

// The school is stored under the index the new entry will get, before setPath emits pathChanged,
// so a listener can already read it through pushedSchool. With two entries on the path it goes
// under 2. Leftovers at or past that index are cleared first.
void AdminWorkspace::pushSchoolScreen(AdminRoute route, std::string school)
{
    auto path = path_;
    path.push_back(AdminDetail::of(route));
    std::erase_if(pathSchools_, [&](const auto& entry) { return entry.first >= path_.size(); });
    pathSchools_[path_.size()] = std::move(school);
    setPath(std::move(path));
}

void AdminWorkspace::pushPage(std::string title, AdminPageMaker maker)
{
    Q_EMIT pagePushed(title, maker);
}

std::optional<std::string> AdminWorkspace::pushedSchool() const
{
    // The index is unsigned, so size() - 1 would wrap round on an empty path.
    if (path_.empty()) return std::nullopt;
    return pathSchoolAt(path_.size() - 1);
}

std::optional<std::string> AdminWorkspace::pathSchoolAt(std::size_t index) const
{
    const auto found = pathSchools_.find(index);
    return found == pathSchools_.end() ? std::nullopt : std::optional(found->second);
}

// Hands the text over once: it is moved out and its entry erased before the signal, so a listener
// no longer finds it and a second call gives none.
std::optional<std::string> AdminWorkspace::takePendingSearch(AdminRoute route)
{
    const auto found = pendingSearch_.find(route);
    if (found == pendingSearch_.end()) return std::nullopt;
    auto text = std::move(found->second);
    pendingSearch_.erase(found);
    Q_EMIT pendingSearchChanged();
    return text;
}

// Emits on every call, even for an equal audience, unlike the setters that compare first.
void AdminWorkspace::setAudience(AdminAudience audience)
{
    audience_ = std::move(audience);
    Q_EMIT audienceChanged();
}

void AdminWorkspace::setTenantError(std::optional<std::string> error)
{
    if (tenantError_ == error) return;
    tenantError_ = std::move(error);
    Q_EMIT tenantErrorChanged();
}

void AdminWorkspace::setScreenSubtitle(std::optional<std::string> subtitle)
{
    if (screenSubtitle_ == subtitle) return;
    screenSubtitle_ = std::move(subtitle);
    Q_EMIT screenSubtitleChanged();
}

void AdminWorkspace::setSwitching(bool switching)
{
    if (switchingTenant_ == switching) return;
    switchingTenant_ = switching;
    Q_EMIT switchingTenantChanged();
}

// Flattens the sections in their order. sections() returns a fresh list each time, so its panels
// can be moved out without touching the audience.
std::vector<AdminPanel> AdminWorkspace::panels() const
{
    std::vector<AdminPanel> panels;
    for (auto& section : audience_.sections())
        for (auto& entry : section.panels) panels.push_back(std::move(entry));
    return panels;
}

// Gives a copy of the first panel with the route; none means the current audience is not offered
// it.
std::optional<AdminPanel> AdminWorkspace::panel(AdminRoute route) const
{
    for (auto& entry : panels())
        if (entry.route == route) return entry;
    return std::nullopt;
}

// After a switch admin_ is the chosen tenant's model, so the right to switch is asked of root_,
// the administrator's own. Until the first switch root_ is null and admin_ is that model.
bool AdminWorkspace::canSwitchTenant() const { return (root_ ? *root_ : *admin_).isRootSuper(); }

std::vector<LoginTenant> AdminWorkspace::tenantChoices() const { return (root_ ? *root_ : *admin_).adminTenants(); }

// At 00:30 on 1 March in a UTC+1 zone it is still 23:30 in February in UTC, so the month ends in
// "-02". The zero padding keeps the width fixed.
std::string AdminWorkspace::budgetMonth() const
{
    // The calendar of system_clock days is UTC, whatever the computer's time zone.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(clock_->wallNow())};
    return fmt::format("{:04}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()));
}

// Each collection has the name of its route's slug, so changing a slug also changes which
// collection is counted. The table is built once, on first use; the language makes that safe
// between threads, which matters as recordCounts reads it in the background.
const std::vector<AdminWorkspace::CountedCollection>& AdminWorkspace::countedCollections()
{
    static const std::vector<CountedCollection> table = [] {
        std::vector<CountedCollection> rows;
        for (const auto route : {AdminRoute::medewerkers, AdminRoute::leerlingen, AdminRoute::scholen, AdminRoute::groepen, AdminRoute::lesgroepen,
                                 AdminRoute::vakken, AdminRoute::assistenten, AdminRoute::lessen, AdminRoute::videos, AdminRoute::documentatie,
                                 AdminRoute::modellen})
            rows.push_back({route, slug(route)});
        return rows;
    }();
    return table;
}

// Notes the tenant generation at the start and compares it after each asynchronous step. An
// overtaken refresh still calls done, so a caller waiting for it is not left hanging; only a
// destroyed workspace ends it silently.
void AdminWorkspace::refresh(std::function<void()> done)
{
    const auto generation = tenantGeneration_;
    admin_->ensureLoaded([this, guard = QPointer<AdminWorkspace>(this), generation, done](bool) {
        if (!guard) return;
        if (generation != tenantGeneration_) {
            if (done) done();
            return;
        }
        // The two feature checks run side by side; both flags are written once both have answered.
        struct Checks {
            std::atomic<int> pending{2};
            bool coderen = false;
            bool invoice = false;
        };
        // Each task writes its own flag and then lowers pending, so the one that brings it from 1
        // to 0 sees both results and alone goes on to the main thread. The shared pointer keeps
        // the flags alive until then.
        auto checks = std::make_shared<Checks>();
        const auto joined = [this, guard, checks, generation, done] {
            if (--checks->pending != 0) return;
            onMainThread(guard, [this, checks, generation, done](AdminWorkspace&) {
                // A switch since the refresh began makes these the old tenant's values: drop them.
                if (generation != tenantGeneration_) {
                    if (done) done();
                    return;
                }
                // Starts from the audience as it is now, not from the copies the checks ran on, so
                // only the two flags change.
                auto audience = audience_;
                audience.coderenAllowed = checks->coderen;
                setAudience(audience);
                audience.invoiceAvailable = checks->invoice;
                setAudience(audience);
                refreshBudgetAlerts(generation, [this, guard = QPointer<AdminWorkspace>(this), generation, done] {
                    if (!guard) return;
                    refreshCounts(generation, done);
                });
            });
        };
        // The tenant key is read here on the main thread. The background tasks get copies of
        // everything they need and never touch admin_ or the other members.
        const auto tenantKey = admin_->tenant().tenant;
        inBackground([checks, joined, audience = audience_, session = context_.session, services = services_, tenantKey] {
            checks->coderen = checkCodingService(audience, session, services, tenantKey);
            joined();
        });
        inBackground([checks, joined, audience = audience_, services = services_, tenantKey] {
            checks->invoice = checkInvoiceProcessing(audience, services, tenantKey);
            joined();
        });
    });
}

// The audience, month and tenant are captured before the work leaves the main thread. done runs
// even if the result is dropped or unchanged, because refresh starts the record counts from it.
void AdminWorkspace::refreshBudgetAlerts(std::uint64_t generation, std::function<void()> done)
{
    inBackground([guard = QPointer<AdminWorkspace>(this), generation, done, audience = audience_, month = budgetMonth(),
                  tenantKey = admin_->tenant().tenant, services = services_] {
        const auto alerts = budgetAlertCount(audience, services, tenantKey, month);
        onMainThread(guard, [generation, done, alerts](AdminWorkspace& workspace) {
            if (generation == workspace.tenantGeneration_ && alerts && *alerts != workspace.budgetAlerts_) {
                workspace.budgetAlerts_ = *alerts;
                Q_EMIT workspace.budgetAlertsChanged();
            }
            if (done) done();
        });
    });
}

// The new map replaces the old one whole, so a route whose count failed this time loses its
// earlier number. The task holds the model's scope rather than the model, which a switch may
// delete meanwhile.
void AdminWorkspace::refreshCounts(std::uint64_t generation, std::function<void()> done)
{
    inBackground([guard = QPointer<AdminWorkspace>(this), generation, done, audience = audience_, scope = admin_->scope()] {
        auto counts = recordCounts(audience, *scope);
        onMainThread(guard, [generation, done, counts = std::move(counts)](AdminWorkspace& workspace) {
            if (generation == workspace.tenantGeneration_ && workspace.counts_ != counts) {
                workspace.counts_ = counts;
                Q_EMIT workspace.countsChanged();
            }
            if (done) done();
        });
    });
}

// A failure ends up in tenantError and done still runs, so callers learn of it from the workspace
// and not from the callback.
void AdminWorkspace::loadTenantChoices(std::function<void()> done)
{
    if (!admin_->isRootSuper()) {
        if (done) done();
        return;
    }
    admin_->loadAdminTenants([guard = QPointer<AdminWorkspace>(this), done](AdminResult<void> loaded) {
        if (!guard) return;
        if (!loaded) guard->setTenantError(userMessage(loaded.error()));
        if (done) done();
    });
}

// A switch already under way, or one to the current tenant, calls done at once and changes
// nothing. Otherwise the new model is made first and the state replaced only when that succeeds,
// so a failure leaves the old tenant fully in place.
void AdminWorkspace::switchTenant(const LoginTenant& tenant, std::function<void()> done)
{
    if (switchingTenant_ || tenant.tenant == admin_->tenant().tenant) {
        if (done) done();
        return;
    }
    setSwitching(true);
    // Models for other tenants are made from the administrator's own model, also when another
    // tenant is the current one.
    auto* base = root_ ? root_.data() : admin_.data();
    base->modelsForTenant(tenant, [this, guard = QPointer<AdminWorkspace>(this), tenant,
                                   done](AdminResult<NativeAdminModel*> made) {
        // The new model has no parent yet, so with the workspace gone nobody else would delete it.
        if (!guard) {
            if (made) delete *made;
            return;
        }
        if (!made) {
            setTenantError(userMessage(made.error()));
            setSwitching(false);
            if (done) done();
            return;
        }
        // Only a switch that happens makes a refresh still under way the old tenant's: a failed one
        // leaves that refresh to finish for the tenant that stays.
        ++tenantGeneration_;
        (*made)->setParent(this);
        // The first switch keeps the own model as root_. Going from own tenant A to B and then C,
        // the second switch discards B's model and leaves A's. deleteLater keeps it alive while
        // adminChanged is handled, so listeners can still let go of it.
        if (!root_) root_ = admin_;
        else if (admin_ != root_) admin_->deleteLater();
        admin_ = *made;
        Q_EMIT adminChanged();
        // The administrator stays signed in to their own tenant: calls for another carry that one, so the
        // model is the admin-only one of that authentication tenant.
        knowledge_ = makeKnowledge(admin_->context().tenant, tenant.tenant == context_.tenant.tenant
                                                                 ? std::nullopt
                                                                 : std::optional<std::string>(context_.tenant.tenantId.empty() ? "default" : context_.tenant.tenantId));
        Q_EMIT knowledgeChanged();
        inspiration_ = makeInspiration(admin_->context());
        Q_EMIT inspirationChanged();
        setAudience(makeAudience(context_, tenant.tenant, services_.edition));
        setTenantError(std::nullopt);
        // Needed besides the selection: setSelection leaves the path alone when the route stays
        // the same, and its screens belong to the old tenant.
        setPath({});
        // Must follow setAudience, as the panels come from the new audience. A selected route that
        // the new tenant does not offer falls back to the overview.
        const auto offered = panels();
        if (!selection_ || std::ranges::find(offered, *selection_, &AdminPanel::route) == offered.end())
            setSelection(AdminRoute::overview);
        // Runs after the generation was raised, so this refresh counts as the new tenant's.
        // switchingTenant stays true until it has finished, which holds off another switch
        // meanwhile.
        refresh([guard, done] {
            if (!guard) return;
            guard->setSwitching(false);
            if (done) done();
        });
    });
}

// Gives an error when the list can't be loaded and an empty optional when no tenant has the key.
// done is called without a check, so it must be set.
void AdminWorkspace::findTenant(const std::string& key,
                                std::function<void(AdminResult<std::optional<LoginTenant>>)> done)
{
    // Guards the model and not the workspace: a switch may delete this model during the load, and
    // the caller then gets an empty answer instead of none.
    QPointer<NativeAdminModel> model = admin_;
    admin_->loadAdminTenants([model, key, done](AdminResult<void> loaded) {
        if (!loaded) return done(std::unexpected(loaded.error()));
        if (!model) return done(std::optional<LoginTenant>{});
        for (const auto& tenant : model->adminTenants())
            if (tenant.tenant == key) return done(std::optional<LoginTenant>(tenant));
        done(std::optional<LoginTenant>{});
    });
}

void AdminWorkspace::search(const std::string& query,
                            std::function<void(AdminResult<std::vector<AdminSearchHit>>)> done)
{
    inBackground([guard = QPointer<AdminWorkspace>(this), services = services_, query,
                  tenantKey = admin_->tenant().tenant, done] {
        // Starts as an empty list, which stays the answer when the reply holds no usable results;
        // only missing functions and a failed call become errors.
        AdminResult<std::vector<AdminSearchHit>> result = std::vector<AdminSearchHit>{};
        if (!services.functions) {
            result = std::unexpected(unavailableFailure());
        } else {
            auto reply = BackendCallable(services.functions, "searchAdminDirectoryFn")
                             .call(AnyValue(AnyValue::Map{{"query", AnyValue(query)}, {"tenant", AnyValue(tenantKey)}}));
            if (!reply) {
                result = std::unexpected(errorInfo(reply.error()));
            } else if (const auto* records = (*reply)["results"];
                       // Results that are not all maps are no list of hits: the reply counts as empty.
                       records && records->arrayValue() &&
                       std::ranges::all_of(*records->arrayValue(), [](const AnyValue& record) { return record.mapValue() != nullptr; })) {
                std::vector<AdminSearchHit> hits;
                // A record that does not decode is left out and the other hits are kept.
                for (const auto& record : *records->arrayValue())
                    if (auto hit = AdminSearchHit::decode(record)) hits.push_back(std::move(*hit));
                result = std::move(hits);
            }
        }
        onMainThread(guard, [result = std::move(result), done](AdminWorkspace&) { done(result); });
    });
}

// The text is stored before the route is selected, so a screen built on selectionChanged can fetch
// it with takePendingSearch. When the route is already selected, setSelection emits nothing and
// pendingSearchChanged is the only notice.
void AdminWorkspace::selectHit(const AdminSearchHit& hit)
{
    const auto route = hit.type == "school" ? AdminRoute::scholen
                       : hit.type == "employee" ? AdminRoute::medewerkers
                                                : AdminRoute::accounts;
    pendingSearch_[route] = hit.searchValue;
    Q_EMIT pendingSearchChanged();
    setSelection(route);
}

// A "board" hit needs no tenant and goes straight to its route. A hit without a target tenant, or
// one of another tenant for an administrator who can't switch, selects nothing. done runs in those
// cases too.
void AdminWorkspace::open(const AdminSearchHit& hit, std::function<void()> done)
{
    const auto finish = [done] {
        if (done) done();
    };
    if (hit.type == "board") {
        setSelection(AdminRoute::klanten);
        return finish();
    }
    if (!hit.targetTenant) return finish();
    if (*hit.targetTenant == admin_->tenant().tenant) {
        selectHit(hit);
        return finish();
    }
    if (!canSwitchTenant()) return finish();
    const auto switchTo = [this, guard = QPointer<AdminWorkspace>(this), hit, finish](const LoginTenant& tenant) {
        switchTenant(tenant, [guard, hit, finish] {
            // Even a failed switch selects the route; its message stays in tenantError.
            if (guard) guard->selectHit(hit);
            finish();
        });
    };
    // Keeps the list in a local because tenantChoices returns a copy, and the iterator found in it
    // must stay valid until it is used.
    const auto choices = tenantChoices();
    const auto listed = std::ranges::find(choices, *hit.targetTenant, &LoginTenant::tenant);
    if (listed != choices.end()) return switchTo(*listed);
    // Asked only when the loaded choices lack the tenant, for instance because they were not
    // loaded yet. If it is still not found the selection stays as it was.
    findTenant(*hit.targetTenant, [guard = QPointer<AdminWorkspace>(this), switchTo, finish](
                                      AdminResult<std::optional<LoginTenant>> found) {
        if (!guard || !found || !*found) return finish();
        switchTo(**found);
    });
}

} // namespace Korvane::Admin
