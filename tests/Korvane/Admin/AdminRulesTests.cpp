// The console's pure rules as tables: routes and areas, the sections an audience is offered, who may
// open the console, dates, roles, seats, configuration values, orders and search hits.

#include "Korvane/Admin/Model/AdminOverviewSearch.h"
#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Calendar/UserCalendar.h"
#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopCore/UserDefaults.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Auth.h"
#include "CloudBackend/Firestore.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <ctime>

#include <clocale>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <unordered_set>
#include <tuple>
#include <chrono>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using R = AdminRoute;

// Checks the console's rules without a backend, mostly as tables of inputs and expected results
// that a loop walks, with the case named in the failure message. The helpers at the top make an
// audience from claims and reduce its sections to names or routes, so that order and membership
// compare as plain values. The access tests build a signed-in context by hand and, where a user is
// needed, hand the model an authentication stub. The C locale and Qt's default locale are
// process-wide, so the tests that change them put them back before they end.
AdminAudience audience(std::vector<std::string> claims, std::string tenant = "demoschool",
                       DesktopBrand brand = DesktopBrand::school)
{
    AdminAudience made;
    for (auto& claim : claims) made.claims[claim] = true;
    made.tenant = std::move(tenant);
    made.brand = brand;
    return made;
}

// The stored spelling of an area.
std::string_view areaName(AdminArea area)
{
    // Indexed by the enumerator's number, so the names must stand in the order of AdminArea. They
    // are written out instead of taken from rawValue(), which keeps the expected sections
    // independent of that function.
    static constexpr std::array<std::string_view, adminAreaCount> names{
        "registratie", "deelnemers", "content-leren", "ai-controles", "kosten", "veiligheid-privacy",
        "maatwerk-modules", "centralCustomers", "centralFinance", "centralContent", "centralSystem"};
    return names[static_cast<std::size_t>(area)];
}

// Area name and its routes in order, one section after another.
std::vector<std::pair<std::string, std::vector<std::string>>> shape(const std::vector<AdminSection>& sections)
{
    // A vector of pairs and not a map, so that comparing two shapes also compares the order of the
    // sections and of the routes within each.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& section : sections) {
        std::vector<std::string> routes;
        for (const auto& panel : section.panels) routes.emplace_back(slug(panel.route));
        out.emplace_back(std::string(areaName(section.area)), std::move(routes));
    }
    return out;
}

// Flattens the sections and drops their areas. A route that stands in two sections appears twice.
std::vector<R> routesOf(const std::vector<AdminSection>& sections)
{
    std::vector<R> out;
    for (const auto& section : sections)
        for (const auto& panel : section.panels) out.push_back(panel.route);
    return out;
}

// Tells only whether a route is offered somewhere. A test that cares about the section or the
// position uses shape instead.
bool offers(const std::vector<AdminSection>& sections, R route)
{
    const auto routes = routesOf(sections);
    return std::ranges::find(routes, route) != routes.end();
}

// Builds a permission document of the form tenant, then folder, then "view". The view is a variant
// value and not a bool, so a case can also store the text "true" and check that it opens nothing.
Record permission(std::initializer_list<std::pair<const char*, AnyValue>> folders)
{
    AnyValue::Map tenant;
    for (const auto& [folder, view] : folders) tenant[folder] = AnyValue(AnyValue::Map{{"view", view}});
    return {{"tenant", AnyValue(std::move(tenant))}};
}

TEST(AdminRoutes, FortyFiveRoutesHaveTheirOwnStoredSpellingAndElevenAreasTheirHeadings)
{
    // A few spellings are pinned as literals. The round trip below would still hold if both
    // directions changed together, while stored values would no longer be recognised.
    const std::vector<std::pair<R, std::string_view>> slugs{
        {R::overview, "overview"}, {R::schoolBranding, "school-branding"}, {R::wekelijkseRapporten, "wekelijkse-rapporten"},
        {R::apiVoorschotten, "api-voorschotten"}, {R::aiBeleid, "ai-beleid"}, {R::logboek, "logboek"},
    };
    for (const auto& [route, text] : slugs) EXPECT_EQ(slug(route), text);
    std::set<std::string_view> distinct;
    for (const auto route : allRoutes()) {
        distinct.insert(slug(route));
        // Reading a route's own spelling must give the same route back. That also rules out two
        // routes with one spelling, since at most one of them could come back.
        EXPECT_EQ(adminRoute(slug(route)), route) << slug(route);
    }
    EXPECT_EQ(distinct.size(), 45u);
    // Parsing is exact: another case, a leading blank and empty text all give no route.
    for (const auto text : {"schoolBranding", "School-Branding", " overview", ""}) EXPECT_EQ(adminRoute(text), std::nullopt) << text;

    // Two spellings of area, each compared as stored.
    const std::vector<std::pair<std::string_view, std::optional<AdminArea>>> spellings{
        {"content-leren", AdminArea::contentLeren},       {"centralCustomers", AdminArea::centralCustomers},
        {"maatwerk-modules", AdminArea::maatwerkModules}, {"contentLeren", std::nullopt},
        {"central-customers", std::nullopt},              {"Registratie", std::nullopt},
    };
    // Some areas are stored with hyphens and the central ones in camel case. Each is accepted only
    // in its own form, so "content-leren" parses and "contentLeren" does not.
    for (const auto& [text, area] : spellings) EXPECT_EQ(adminArea(text), area) << text;
    for (const auto area : allAreas()) EXPECT_EQ(adminArea(rawValue(area)), area) << rawValue(area);
    EXPECT_EQ(allAreas().back(), AdminArea::centralSystem);

    // Panels equal in all but one field are two members of a set; an equal copy is one.
    const AdminPanel base{R::prompts, std::nullopt, AdminArea::aiControles, "PANELS.PROMPTS", "PANELS_DESC.PROMPTS", "text.bubble", 20, true};
    // The base is given twice and kept once. With the three variants below that makes 1 + 3 = 4
    // members.
    std::unordered_set<AdminPanel, AdminPanelHash> panels{base, base};
    auto folder = base;
    // The base has no folder, while this copy has an empty one. The two must stay different
    // panels.
    folder.folder = "";
    auto order = base;
    order.order = 21;
    auto visible = base;
    visible.alwaysVisible = false;
    for (const auto& other : {folder, order, visible}) panels.insert(other);
    EXPECT_EQ(panels.size(), 4u);

    // A pushed screen is its route: the same route is one detail, equal and hashed alike.
    const std::unordered_set<AdminDetail, AdminDetailHash> details{AdminDetail::of(R::duo), AdminDetail::of(R::duo), AdminDetail::of(R::schoolBranding)};
    // Three details go in, two of them for the same route, so two remain.
    EXPECT_EQ(details.size(), 2u);
    EXPECT_EQ(AdminDetailHash{}(AdminDetail::of(R::duo)),
              AdminDetailHash{}(AdminDetail{AdminDetail::Kind::route, R::duo}));
    EXPECT_NE(AdminDetail::of(R::duo), AdminDetail::of(R::schoolBranding));
    // Every route is a detail of its own.
    std::unordered_set<AdminDetail, AdminDetailHash> everyRoute;
    for (const auto route : allRoutes())
        everyRoute.insert(AdminDetail::of(route));
    EXPECT_EQ(everyRoute.size(), adminRouteCount);

    // The heading's key is not the stored spelling in capitals: the hyphen of maatwerk-modules
    // becomes an underscore, and the central areas use another prefix.
    const std::vector<std::tuple<AdminArea, std::string_view, std::string_view>> areas{
        {AdminArea::registratie, "ADMIN.AREAS.REGISTRATIE", "building.2"},
        {AdminArea::maatwerkModules, "ADMIN.AREAS.MAATWERK_MODULES", "puzzlepiece.extension"},
        {AdminArea::centralSystem, "ADMIN.CENTRAL_GROUPS.SYSTEM", "lock.shield"},
    };
    for (const auto& [area, title, mark] : areas) {
        EXPECT_EQ(titleKey(area), title);
        EXPECT_EQ(symbol(area), mark) << title;
    }
}

TEST(AdminCollectionHelpers, WithoutFieldValuesKeepsOnlyTheRecordsOwnData)
{
    using CloudBackend::FieldValue;
    // Three fields hold data and three hold write instructions: a server timestamp, a deletion and
    // an increment. Instructions mean something only to a write, so they must not remain in a
    // record that is read as data. The nested metadata map is data and stays.
    const Record record{{"titel", AnyValue("Breuken")},
                        {"order", AnyValue(3)},
                        {"createdDate", FieldValue::serverTimestamp()},
                        {"vak", FieldValue::deleteField()},
                        {"views", FieldValue::increment(AnyValue(1))},
                        {"_fl_meta_", AnyValue::map({{"status", AnyValue("publish")}})}};
    const auto kept = withoutFieldValues(record);
    std::vector<std::string> keys;
    for (const auto& [key, value] : kept) keys.push_back(key);
    // The keys are compared in the order in which the record is walked, which is sorted by name
    // and not the order they were written above.
    EXPECT_EQ(keys, (std::vector<std::string>{"_fl_meta_", "order", "titel"}));
    EXPECT_EQ(kept.at("titel"), record.at("titel"));
    EXPECT_TRUE(withoutFieldValues({}).empty());
}

TEST(AdminAudienceSections, CentralCatalogueFollowsTheCentralClaimsOnly)
{
    // The tenant "default" leads to the central catalogue. decltype(shape({})) only names the
    // return type of the helper; the call inside it is not run.
    EXPECT_EQ(shape(audience({"support"}, "default").sections()),
              (decltype(shape({})){{"centralCustomers", {"omgevingen", "logboek"}},
                                   {"centralContent", {"bestanden"}},
                                   {"centralSystem", {"modellen"}}}));
    // On the central tenant a permission document grants nothing by itself: the folder is opened
    // here and still no section appears.
    auto none = audience({}, "default");
    none.permission = permission({{"klanten", AnyValue(true)}});
    EXPECT_TRUE(none.sections().empty()) << "no claims: nothing, whatever the permission document says";
    // Super is not a superset of support. It gains finance and newsletters but is offered neither
    // the environments nor the models panel.
    EXPECT_EQ(shape(audience({"super"}, "default").sections()),
              (decltype(shape({})){{"centralCustomers", {"logboek"}},
                                   {"centralFinance", {"verbruik", "api-voorschotten"}},
                                   {"centralContent", {"nieuwsbrieven"}}}));
    // The same claims under the corporate brand lose the newsletters panel.
    EXPECT_FALSE(offers(audience({"super"}, "default", DesktopBrand::corporate).sections(), R::nieuwsbrieven));
    EXPECT_EQ(shape(audience({"videos"}, "default").sections()),
              (decltype(shape({})){{"centralContent", {"documentatie", "videos"}}}));
}

// The worked order: a board administrator of the education edition whose permission document opens
// the folders of the permissions and models panels.
TEST(AdminAudienceSections, ABoardAdministratorSeesTheWorkedOrder)
{
    // Both claims are set together, as for a board administrator who is also an administrator. The
    // coding flag is switched on because the coderen panel is expected last among the AI controls
    // below.
    auto board = audience({"admin", "badmin"});
    board.permission = permission({{"permissies", AnyValue(true)}, {"modellen", AnyValue(true)}});
    board.coderenAllowed = true;
    const auto sections = shape(board.sections());
    // A section that is absent gives an empty list, which matches none of the expected ones, so a
    // lost section fails like a wrong one.
    const auto area = [&](std::string_view raw) {
        for (const auto& [name, routes] : sections)
            if (name == raw) return routes;
        return std::vector<std::string>{};
    };
    // Sections are checked one at a time but each in full, so a panel that is added, dropped or
    // moved within these three fails the test.
    EXPECT_EQ(area("veiligheid-privacy"), (std::vector<std::string>{"permissies", "pii", "themawaarschuwingen",
                                                                     "wekelijkse-rapporten", "toegangstijden",
                                                                     "waarschuwingen"}));
    EXPECT_EQ(area("ai-controles"), (std::vector<std::string>{"modellen", "prompts", "features", "ai-beleid", "tools", "coderen"}));
    EXPECT_EQ(area("kosten"), (std::vector<std::string>{"api-voorschot", "chats", "chatberichten"}));
    EXPECT_TRUE(offers(board.sections(), R::omgeving));
}

TEST(AdminAudienceSections, RoleRulesDecideWhatEachAdministratorIsOffered)
{
    // Each case lists only the routes it is about. A route in neither list is not checked, so a
    // new panel does not by itself break the table.
    struct Case {
        const char* name;
        AdminAudience audience;
        std::vector<R> offered;
        std::vector<R> hidden;
    };
    // The permission document opens the schools folder, yet that panel is expected to stay hidden
    // while groups is offered. For a plain administrator the role rule therefore comes before the
    // folder.
    auto school = audience({"admin"});
    school.permission = permission({{"scholen", AnyValue(true)}, {"chatberichten", AnyValue(true)}, {"groepen", AnyValue(true)}});
    // The view is the text "true", which must not count as the Boolean.
    auto textView = audience({"admin"});
    textView.permission = permission({{"groepen", AnyValue("true")}});
    auto branding = audience({"admin"});
    branding.allowsSchoolBranding = true;
    // Without any claim the invoice flag still opens one panel, and the exact comparison after the
    // loop shows that it opens nothing else.
    auto invoiceOnly = audience({});
    invoiceOnly.invoiceAvailable = true;
    const std::vector<Case> cases{
        {"school administrator", school, {R::groepen, R::schoolTemplates, R::schoolPrompts, R::toegangstijden, R::accounts, R::chats},
         {R::scholen, R::apiVoorschot, R::omgeving, R::branding, R::schoolBranding}},
        {"a view held as text opens nothing", textView, {R::accounts}, {R::groepen}},
        {"school branding when allowed", branding, {R::schoolBranding}, {}},
        {"admin and super is no school administrator", audience({"admin", "super"}),
         {R::scholen, R::medewerkers, R::apiVoorschot, R::chats}, {R::schoolTemplates, R::schoolPrompts, R::schoolBranding, R::permissies}},
        {"badmin and super get the board group but not omgeving", audience({"badmin", "super"}),
         {R::branding, R::pii, R::tools}, {R::omgeving}},
        {"no claims with invoice processing", invoiceOnly, {R::factuurverwerking}, {R::accounts}},
        {"corporate board administrator", audience({"badmin"}, "firma", DesktopBrand::corporate),
         {R::branding}, {R::chats, R::leerlingen, R::aiBeleid, R::themawaarschuwingen, R::apiVoorschot}},
        {"corporate super administrator keeps the budget panel", audience({"super"}, "firma", DesktopBrand::corporate),
         {R::chats, R::apiVoorschot}, {R::leerlingen}},
    };
    for (const auto& test : cases) {
        const auto sections = test.audience.sections();
        for (const auto route : test.offered) EXPECT_TRUE(offers(sections, route)) << test.name << ": " << slug(route);
        for (const auto route : test.hidden) EXPECT_FALSE(offers(sections, route)) << test.name << ": " << slug(route);
        // A section left without panels must be dropped from the result, or the console would get
        // a heading with nothing under it.
        for (const auto& section : sections) EXPECT_FALSE(section.panels.empty()) << test.name;
    }
    EXPECT_EQ(shape(invoiceOnly.sections()), (decltype(shape({})){{"maatwerk-modules", {"factuurverwerking"}}}));
}

TEST(AdminAudienceSections, TheEditionNamesSchoolsOrLocationsAndTheTwoAccessTimesPanelsDiffer)
{
    // Reads the base panels of a brand directly, before any role rule. A route that is not found
    // gives an empty title, which matches none of the expected keys.
    const auto titleOf = [](DesktopBrand brand, R route) {
        for (const auto& panel : basePanels(brand))
            if (panel.route == route) return panel.titleKey;
        return std::string();
    };
    EXPECT_EQ(titleOf(DesktopBrand::school, R::scholen), "PANELS.SCHOLEN");
    EXPECT_EQ(titleOf(DesktopBrand::corporate, R::scholen), "PANELS.VESTIGINGEN");
    EXPECT_EQ(titleOf(DesktopBrand::publicEdition, R::vakken), "PANELS.ONDERWERPEN");

    // A missing panel gives a default one. It cannot match both areas expected below, as these
    // differ, so a lost panel is noticed.
    const auto accessTimes = [](const AdminAudience& who) {
        for (const auto& section : who.sections())
            for (const auto& panel : section.panels)
                if (panel.route == R::toegangstijden) return panel;
        return AdminPanel{};
    };
    const auto board = accessTimes(audience({"badmin"}));
    const auto school = accessTimes(audience({"admin"}));
    EXPECT_EQ(board.area, AdminArea::veiligheidPrivacy);
    EXPECT_EQ(school.area, AdminArea::aiControles);
    // One route stands for two different panels depending on the role, so code that identifies a
    // panel by its route alone would mix them up.
    EXPECT_NE(board, school);
}

TEST(AdminAudience, OnlyBooleanClaimsAndABooleanBrandingFlagCount)
{
    SignedInContext context;
    // Three claims are given and one survives. The text "true" and the number 1 are left out
    // altogether, hence a size of 1 and not three entries with two of them false.
    context.claims = {{"admin", AnyValue(true)}, {"badmin", AnyValue("true")}, {"super", AnyValue(1)}};
    // Here the branding is a text that happens to spell the flag's name. Only a map holding the
    // flag as a Boolean, as set further down, switches it on.
    context.session.tenant = {{"branding", AnyValue("allowSchoolBranding")}};
    const auto made = AdminWorkspace::makeAudience(context, "demoschool", DesktopBrand::school);
    EXPECT_EQ(made.claims.size(), 1u);
    EXPECT_TRUE(made.isSchoolAdmin());
    EXPECT_FALSE(made.allowsSchoolBranding);
    context.session.tenant = {{"branding", AnyValue(AnyValue::Map{{"allowSchoolBranding", AnyValue(true)}})}};
    EXPECT_TRUE(AdminWorkspace::makeAudience(context, "demoschool", DesktopBrand::school).allowsSchoolBranding);
}

TEST(NativeAdminModelAccess, CanOpenByRoleAndTenant)
{
    struct Case {
        std::vector<std::string> roles;
        std::string tenant;
        bool canOpen;
    };
    // On the tenant "default" only super opens the console. On a school's tenant all three
    // administrator roles do, while staff and an account without roles do not.
    const std::vector<Case> cases{
        {{"admin"}, "default", false},  {{"badmin"}, "default", false}, {{"super"}, "default", true},
        {{"admin"}, "demoschool", true}, {{"badmin"}, "demoschool", true}, {{"super"}, "demoschool", true},
        {{"medewerker"}, "demoschool", false}, {{}, "demoschool", false},
    };
    for (const auto& test : cases) {
        SignedInContext context;
        context.tenant.tenant = test.tenant;
        context.tenant.tenantId = test.tenant;
        context.identity.roles = test.roles;
        // The services are left empty, so there is no signed-in user. canOpen goes by role and
        // tenant and can still be true, while requireAccess also needs the user and refuses every
        // case.
        NativeAdminModel model(context, {});
        EXPECT_EQ(model.canOpen(), test.canOpen) << test.tenant << " " << (test.roles.empty() ? "" : test.roles.front());
        EXPECT_FALSE(model.requireAccess()) << "no signed-in user passes the access check";
    }
}

// An authentication service that has one signed-in user and refuses everything else.
class SignedInUser final : public CloudBackend::Auth {
public:
    // The user is taken by value and kept, so a test may change its own copy afterwards without
    // affecting a service it has already made.
    explicit SignedInUser(CloudBackend::User user) : user_(std::move(user)) {}
    std::optional<CloudBackend::User> currentUser() const override { return user_; }
    // Follows the user given at construction. setTenantID below has no effect, so the tenant
    // cannot drift from the user during a test.
    std::optional<std::string> tenantID() const override { return user_.tenantID; }
    void setTenantID(std::optional<std::string>) override {}
    // Even a token is refused, so a check that passes with this stub has relied on the current
    // user and tenant alone.
    std::expected<CloudBackend::IDToken, CloudBackend::BackendError> idToken(bool, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(refused());
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> signInWithPassword(std::string_view, std::string_view,
                                                                                     const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(refused());
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> signInWithCustomToken(std::string_view,
                                                                                        const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(refused());
    }
    void signOut() override {}
    std::expected<CloudBackend::User, CloudBackend::BackendError> reload(const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(refused());
    }
    std::expected<CloudBackend::User, CloudBackend::BackendError> unlink(std::string_view, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(refused());
    }
    // The listener is dropped and an empty registration returned: no state change is ever
    // reported, and a model that waited for one would not go on.
    CloudBackend::ListenerRegistration addStateListener(StateListener) override { return {}; }

private:
    // The single error behind every refused call. The name hides it from nobody in a failure
    // message: its text is just "none" and its code is unauthenticated.
    static CloudBackend::BackendError refused()
    {
        return CloudBackend::BackendError(CloudBackend::Service::auth, CloudBackend::StatusCode::unauthenticated, "none");
    }
    CloudBackend::User user_;
};

// The teacher flag lets a teacher of a school through beside the administrators; without it only
// the console's own right counts, and the account checks hold in every form.
TEST(NativeAdminModelAccess, TheTeacherFlagAlsoPassesATeacherOfTheSchool)
{
    // The last two fields are the expected answers of requireAccess() and requireAccess(true) for
    // the same person.
    struct Case {
        const char* name;
        std::vector<std::string> roles;
        std::string tenant;
        std::optional<AnyValue> isDocent;
        bool plain;
        bool asTeacher;
    };
    // The flag helps only where everything fits: the staff role, a school's tenant and isDocent as
    // a Boolean true. A pupil with the flag and a teacher on the default tenant are both refused,
    // while the administrator passes either way without it.
    const std::vector<Case> cases{
        {"a teacher", {"medewerker"}, "demoschool", AnyValue(true), false, true},
        {"staff who do not teach", {"medewerker"}, "demoschool", AnyValue(false), false, false},
        {"\"isDocent\" as text", {"medewerker"}, "demoschool", AnyValue("true"), false, false},
        {"a profile without \"isDocent\"", {"medewerker"}, "demoschool", std::nullopt, false, false},
        {"a teacher on the tenant default", {"medewerker"}, "default", AnyValue(true), false, false},
        {"a teaching pupil", {"leerling"}, "demoschool", AnyValue(true), false, false},
        {"an administrator", {"admin"}, "demoschool", std::nullopt, true, true},
    };
    for (const auto& test : cases) {
        SignedInContext context;
        context.tenant.tenant = test.tenant;
        context.tenant.tenantId = test.tenant;
        context.identity.roles = test.roles;
        // An empty profile is set first. That makes the next line's dereference valid and lets the
        // case without the field test a profile that exists but says nothing.
        context.session.profile = Record{};
        if (test.isDocent) (*context.session.profile)["isDocent"] = *test.isDocent;
        CloudBackend::User user;
        user.uid = "u1";
        // A user of the default tenant carries no tenant ID, so it is filled in only for a school.
        if (test.tenant != "default") user.tenantID = test.tenant;
        AdminServices services;
        services.auth = std::make_shared<SignedInUser>(user);
        NativeAdminModel model(context, services);
        EXPECT_EQ(model.requireAccess().has_value(), test.plain) << test.name;
        EXPECT_EQ(model.requireAccess(true).has_value(), test.asTeacher) << test.name;

        // The context stays as it was and only the user moves to another tenant. Role and profile
        // still fit, so a refusal now, even for the administrator, comes from comparing the user's
        // tenant with the context's.
        user.tenantID = "elders";
        services.auth = std::make_shared<SignedInUser>(user);
        NativeAdminModel elsewhere(context, services);
        EXPECT_FALSE(elsewhere.requireAccess(true)) << test.name << ": a user of another tenant never passes";
    }
}

// The lesson-group teacher scope passes only a teacher whose permissions grant lesson groups; the
// admin right alone, which passes every other form, does not. It wins over the teacher flag.
TEST(NativeAdminModelAccess, TheLessonGroupTeacherScopeNeedsATeacherWithTheLessonGroupRight)
{
    // Wraps the value as the lesson-group entry of a permission document. An empty map there is
    // enough to grant the right, while a Boolean true is not.
    const auto granting = [](AnyValue lessonGroups) {
        return Record{{"tenant", AnyValue::map({{"lesgroepen", std::move(lessonGroups)}})}};
    };
    struct Case {
        const char* name;
        std::vector<std::string> roles;
        std::string tenant;
        bool isDocent;
        std::optional<Record> permissions;
        bool passes;
    };
    // The fourth case spells the key "lesgroep", one word short of the expected plural, and must
    // not count. The last shows that being an administrator does not replace the right: that
    // person teaches too, but has no permission document.
    const std::vector<Case> cases{
        {"a teacher with the right", {"medewerker"}, "demoschool", true, granting(AnyValue::map({})), true},
        {"a teacher without permissions", {"medewerker"}, "demoschool", true, std::nullopt, false},
        {"a teacher whose right is no map", {"medewerker"}, "demoschool", true, granting(AnyValue(true)), false},
        {"a teacher with another right",
         {"medewerker"},
         "demoschool",
         true,
         Record{{"tenant", AnyValue::map({{"lesgroep", AnyValue::map({})}})}},
         false},
        {"staff who do not teach", {"medewerker"}, "demoschool", false, granting(AnyValue::map({})), false},
        {"a teacher on the tenant default", {"medewerker"}, "default", true, granting(AnyValue::map({})), false},
        {"an administrator", {"admin"}, "demoschool", false, granting(AnyValue::map({})), false},
        {"an administrator who teaches", {"admin", "medewerker"}, "demoschool", true, std::nullopt, false},
    };
    for (const auto& test : cases) {
        SignedInContext context;
        context.tenant.tenant = test.tenant;
        context.tenant.tenantId = test.tenant;
        context.identity.roles = test.roles;
        context.session.profile = Record{{"isDocent", AnyValue(test.isDocent)}};
        context.session.permissions = test.permissions;
        CloudBackend::User user;
        user.uid = "u1";
        if (test.tenant != "default") user.tenantID = test.tenant;
        AdminServices services;
        services.auth = std::make_shared<SignedInUser>(user);
        NativeAdminModel model(context, services);
        // The second argument asks for the lesson-group scope. Both lines expect the same answer,
        // because the teacher flag in the first argument may neither widen nor narrow that scope.
        EXPECT_EQ(model.requireAccess(false, true).has_value(), test.passes) << test.name;
        EXPECT_EQ(model.requireAccess(true, true).has_value(), test.passes) << test.name;

        // Only refused cases go on. The outcome is read straight after the call without waiting,
        // which works because a refusal must be reported before performWithScope returns.
        if (test.passes) continue;
        // The console's frame asks for the scope before the work, and its refusal is the frame's error.
        const auto ran = std::make_shared<std::atomic<bool>>(false);
        // Stays empty until the callback runs. Comparing an empty optional with false fails, so a
        // callback that was never called is not mistaken for a refusal.
        std::optional<bool> outcome;
        // The flag is shared and atomic and is captured by value, so the work could still set it
        // from another thread after this round of the loop has ended.
        model.performWithScope(
            [ran]() -> AdminResult<NativeAdminModel::Apply> {
                *ran = true;
                return NativeAdminModel::Apply{};
            },
            [&outcome](bool done) { outcome = done; }, {}, true);
        EXPECT_EQ(outcome, false) << test.name;
        // The work itself must not have started: a check made only afterwards would report the
        // same error but have run the read or write already.
        EXPECT_FALSE(*ran) << test.name;
        EXPECT_TRUE(model.error().has_value()) << test.name;
        EXPECT_FALSE(model.busy()) << test.name;
    }
}

TEST(AdminRecords, AdminDateReadsTimestampsTextAndSecondMapsOnly)
{
    using std::chrono::milliseconds;
    // Builds the expected moment from seconds since 1970, fractions included, in the clock's own
    // resolution.
    const auto at = [](double seconds) {
        return AdminDate{} + std::chrono::duration_cast<AdminDate::duration>(std::chrono::duration<double>(seconds));
    };
    struct Case {
        const char* name;
        AnyValue value;
        std::optional<AdminDate> expected;
    };
    // "_seconds" wins over "seconds", so 10 is taken and not 20, and the 5 nanoseconds leave no
    // trace in the expected moment. The limits matter because a 64-bit count of nanoseconds
    // reaches about 292 years either side of 1970: 5e10 seconds is some 1,584 years and must give
    // no date instead of overflowing, while 7258118400, the start of 2200, still fits. The offset
    // is subtracted: 12:30 at +02:00 is 10:30 UTC, 7200 seconds before 12:30 UTC.
    const std::vector<Case> cases{
        {"_seconds with nanoseconds",
         AnyValue(AnyValue::Map{{"_seconds", AnyValue(90)}, {"_nanoseconds", AnyValue(5)}}), at(90)},
        {"seconds with a fraction", AnyValue(AnyValue::Map{{"seconds", AnyValue(1.5)}}), at(1.5)},
        {"_seconds before seconds", AnyValue(AnyValue::Map{{"_seconds", AnyValue(10)}, {"seconds", AnyValue(20)}}),
         at(10)},
        {"_seconds as text", AnyValue(AnyValue::Map{{"_seconds", AnyValue("90")}}), std::nullopt},
        {"a bare number", AnyValue(90), std::nullopt},
        {"an empty map", AnyValue(AnyValue::Map{}), std::nullopt},
        {"seconds past what the clock holds", AnyValue(AnyValue::Map{{"_seconds", AnyValue(5e10)}}), std::nullopt},
        {"seconds long before 1970", AnyValue(AnyValue::Map{{"seconds", AnyValue(-5e10)}}), std::nullopt},
        {"seconds in the year 2200", AnyValue(AnyValue::Map{{"seconds", AnyValue(7258118400.0)}}), at(7258118400.0)},
        {"a list", AnyValue(AnyValue::Array{AnyValue(90)}), std::nullopt},
        {"a timestamp", AnyValue(DesktopCore::Timestamp{90, 0}), at(90)},
        {"text with a fraction", AnyValue("2024-05-01T12:30:00.250Z"),
         AdminDate{} + std::chrono::seconds(1714566600) + milliseconds(250)},
        {"text with an offset", AnyValue("2024-05-01T12:30:00+02:00"), at(1714559400)},
        {"a date without time", AnyValue("2024-05-01"), std::nullopt},
        {"empty text", AnyValue(""), std::nullopt},
    };
    // The value is passed by address, so a null pointer can stand for a field the record does not
    // have.
    for (const auto& test : cases) EXPECT_EQ(adminDate(&test.value), test.expected) << test.name;
    EXPECT_EQ(adminDate(nullptr), std::nullopt);
}

// The stored expiry day is the local calendar day in ten Western digits, whatever the locale says.
TEST(AdminRecords, TheDayStringIsTheLocalCalendarDay)
{
    // setlocale returns a pointer to its own storage, which a later call may overwrite. The name
    // is therefore copied before the locale is changed.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string kept = previous ? previous : "C";
    // An Arabic locale, where formatting by locale could give other digits. If the system does not
    // have it, setlocale returns null and leaves the locale as it was.
    std::setlocale(LC_ALL, "ar_EG.UTF-8");
    // A tm counts years from 1900 and months from 0, so 2027 - 1900 and 0 mean January 2027. Noon
    // keeps the moment well away from both midnights, and -1 lets mktime work out summer time for
    // the local zone.
    std::tm noon{};
    noon.tm_year = 2027 - 1900;
    noon.tm_mon = 0;
    noon.tm_mday = 3;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const auto local = std::chrono::system_clock::from_time_t(std::mktime(&noon));
    EXPECT_EQ(Admin::adminDayString(local), "2027-01-03");
    // 2027 has 365 days, so adding that many lands on the same day of the next year.
    EXPECT_EQ(Admin::adminDayString(local + std::chrono::hours(24 * 365)), "2028-01-03");
    // The locale belongs to the whole process, so the tests that follow would otherwise run in the
    // Arabic one.
    std::setlocale(LC_ALL, kept.c_str());
}

TEST(AdminRecords, AssignableRolesFollowTheGrantingRoleAndNeverGiveSuper)
{
    // The claims are empty unless given. The one definition that sets them checks that a role can
    // be refused for its claims and not just for its id.
    const auto definition = [](const char* id, const char* grantor, int order, AnyValue::Map claims = {}) {
        return Record{{"id", AnyValue(id)}, {"name", AnyValue(std::string("Rol ") + id)},
                      {"kanToegekendWordenDoor", AnyValue(grantor)}, {"order", AnyValue(order)},
                      {"claims", AnyValue(std::move(claims))}};
    };
    // Deliberately out of order, so that the results below must come from sorting on "order". The
    // last entry has a number as its id and may not appear for any granting role.
    const std::vector<Record> definitions{
        definition("admin", "badmin", 3), definition("leerling", "admin", 1), definition("super", "super", 5),
        definition("beheer-plus", "super", 4, {{"super", AnyValue(true)}}), definition("medewerker", "admin", 2),
        definition("badmin", "super", 4), Record{{"id", AnyValue(7)}, {"kanToegekendWordenDoor", AnyValue("admin")}},
    };
    const auto ids = [](const std::vector<AdminRole>& roles) {
        std::vector<std::string> out;
        for (const auto& role : roles) out.push_back(role.id);
        return out;
    };
    // Only the definitions that name admin as their grantor remain, with order 1 before 2.
    EXPECT_EQ(ids(assignableRoles(definitions, {"admin"})), (std::vector<std::string>{"leerling", "medewerker"}));
    // With two granting roles the results are joined: badmin adds the admin role, whose order 3
    // puts it last.
    EXPECT_EQ(ids(assignableRoles(definitions, {"admin", "badmin"})), (std::vector<std::string>{"leerling", "medewerker", "admin"}));
    // Super also gives roles that name another grantor. Two are left out: "super" itself, and
    // "beheer-plus", which has a harmless id but carries the super claim.
    EXPECT_EQ(ids(assignableRoles(definitions, {"super"})),
              (std::vector<std::string>{"leerling", "medewerker", "admin", "badmin"}))
        << "super gives every role but a super one";
    EXPECT_TRUE(assignableRoles(definitions, {"medewerker"}).empty());
    EXPECT_EQ(assignableRoles(definitions, {"admin"}).front().name, "Rol leerling");
}

TEST(AdminRecords, SeatCountTakesTheOwnValueThenTheFirstFallbackOnly)
{
    struct Case {
        const char* name;
        std::optional<AnyValue> own;
        std::vector<AnyValue> fallbacks;
        NativeSeatMaximum expected;
    };
    // 25.9 is cut to 25 and not rounded. When the own value is unusable only the first fallback is
    // tried, so an "x" in front of 40 gives no maximum. Zero is a real maximum with a source of
    // its own, which differs from having none: a caller must test whether the value is present and
    // not whether it is positive.
    const std::vector<Case> cases{
        {"own value", AnyValue(25), {AnyValue(40)}, {25, NativeSeatSource::crm}},
        {"own fraction floored", AnyValue(25.9), {}, {25, NativeSeatSource::crm}},
        {"own as text falls back", AnyValue("25"), {AnyValue(40)}, {40, NativeSeatSource::fallback}},
        {"only the first fallback", std::nullopt, {AnyValue("x"), AnyValue(40)}, {std::nullopt, NativeSeatSource::none}},
        {"a Boolean is no number", AnyValue(true), {}, {std::nullopt, NativeSeatSource::none}},
        {"negative", AnyValue(-1), {}, {std::nullopt, NativeSeatSource::none}},
        {"too large", AnyValue(3e9), {}, {std::nullopt, NativeSeatSource::none}},
        {"zero", AnyValue(0), {}, {0, NativeSeatSource::crm}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(seatCount(test.own ? &*test.own : nullptr, test.fallbacks), test.expected) << test.name;
}

TEST(AdminRecords, ConfigurationValuesAreCheckedByKeyThenKind)
{
    struct Case {
        const char* value;
        const char* key;
        const char* kind;
        bool valid;
    };
    // The key decides first: "9" is valid for fontSize although its kind says color, and only keys
    // without a rule of their own reach the check by kind. The order key accepts 0 up to and
    // including 100000. One sign is allowed, so "-0" passes as zero while "+-0" does not. Empty
    // text is accepted for a color and a url but refused as a font size. A url needs a lower-case
    // http or https scheme and a host, and may not carry a user name.
    const std::vector<Case> cases{
        {"8", "fontSize", "text", false},   {"13", "fontSize", "text", false},  {"+10", "fontSize", "text", true},
        {" 10", "fontSize", "text", false}, {"", "fontSize", "text", false},   {"9", "fontSize", "color", true},
        {"Helvetica", "fontFamily", "", true}, {"helvetica", "fontFamily", "", false},
        {"Times New Roman", "fontFamily", "", true}, {"100000", "order", "", true}, {"100001", "order", "", false},
        {"-1", "order", "", false}, {"0", "order", "", true}, {"+-0", "order", "", false}, {"-+0", "order", "", false},
        {"-0", "order", "", true}, {"#A1B2C3", "kleur", "color", true},
        {"#A1B2C3D", "kleur", "color", false}, {"", "kleur", "color", true}, {"red", "kleur", "color", false},
        {"https://school.example/pad", "site", "url", true}, {"http:///pad", "site", "url", false},
        {"HTTPS://school.example", "site", "url", false}, {"https://user@school.example", "site", "url", false},
        {"ftp://school.example", "site", "url", false}, {"", "site", "url", true}, {"wat dan ook", "naam", "text", true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(configValueIsValid(test.value, test.key, test.kind), test.valid)
            << '"' << test.value << "\" " << test.key << "/" << test.kind;
}

TEST(AdminRecords, OrdersCompareNumbersByValueAndIgnoreCase)
{
    std::vector<LoginTenant> tenants;
    for (const char* title : {"School 10", "school 3", "Academie", "School 2"}) {
        LoginTenant tenant;
        tenant.titel = title;
        tenants.push_back(tenant);
    }
    // Digits are compared as numbers, so 2, 3 and 10 come in that order. Plain text order would
    // put "School 10" before "School 2", and the small letter of "school 3" would send it to the
    // end.
    tenantTitleOrder(tenants);
    std::vector<std::string> titles;
    for (const auto& tenant : tenants) titles.push_back(tenant.titel);
    EXPECT_EQ(titles, (std::vector<std::string>{"Academie", "School 2", "school 3", "School 10"}));

    // The names decide, not the ids: "alfa" comes before "Beta" although its small letter has the
    // higher code.
    std::vector<AdminManagedRecord> records{{"zeta", {}}, {"b", {{"naam", AnyValue("Beta")}}}, {"a", {{"naam", AnyValue("alfa")}}}};
    recordNameOrder(records);
    EXPECT_EQ(records[0].id, "a");
    EXPECT_EQ(records[1].id, "b");
    EXPECT_EQ(records[2].id, "zeta") << "a record without a name sorts by its id";

    // "groep 2" and "Groep 2" are equal once case is ignored, so the sort must be stable to leave
    // ga before gb.
    std::vector<NativeAiPolicyTarget> targets{{"groep", "g10", "Groep 10", {}}, {"groep", "ga", "groep 2", {}}, {"groep", "gb", "Groep 2", {}}};
    policyTargetTitleOrder(targets);
    std::vector<std::string> order;
    for (const auto& target : targets) order.push_back(target.sourceID);
    EXPECT_EQ(order, (std::vector<std::string>{"ga", "gb", "g10"})) << "equal titles keep their loading order";
}

TEST(AdminRecords, InsightAndContentListsSortByTheirNamesAndContentKeepsEachItemOnce)
{
    // The keys actually compared are, in the expected order: empty text, "Alfa", "id-alleen",
    // "thema 2" and "Thema 10". The number 3 as a theme name counts as absent, and with no scope
    // name either that record goes by its id.
    std::vector<NativeInsightRecord> insights{{"zz", {{"scopeName", AnyValue("Alfa")}}},
                                              {"leeg", {{"themeName", AnyValue("")}, {"scopeName", AnyValue("Aardig")}}},
                                              {"b10", {{"themeName", AnyValue("Thema 10")}}},
                                              {"b2", {{"themeName", AnyValue("thema 2")}}},
                                              {"id-alleen", {{"themeName", AnyValue(3)}}}};
    insightNameOrder(insights);
    std::vector<std::string> order;
    for (const auto& record : insights) order.push_back(record.id);
    EXPECT_EQ(order, (std::vector<std::string>{"leeg", "zz", "id-alleen", "b2", "b10"}))
        << "an empty theme name is a name; one that is no text falls back to the scope name, then the id";

    // The database is "default" unless given, so one id can be made in two databases.
    const auto item = [](std::string id, std::string title, std::string database = "default") {
        NativeContentItem made;
        made.sourceID = std::move(id);
        made.database = std::move(database);
        made.kind = NativeContentItem::Kind::video;
        made.data = {{"titel", AnyValue(std::move(title))}};
        return made;
    };
    // Identity is the database together with the id. Of the three items with the id "een", the
    // second is dropped and the third, from the school's database, is kept.
    const auto unique = uniqueContentItems({item("een", "Eerste"), item("twee", "Tweede"), item("een", "Weer de eerste"),
                                            item("drie", "Derde"), item("een", "In de school", "demoschool")});
    std::vector<std::string> titles;
    for (const auto& kept : unique) titles.push_back(kept.localizedText("titel"));
    EXPECT_EQ(titles, (std::vector<std::string>{"Eerste", "Tweede", "Derde", "In de school"}))
        << "the first of an id stays in place; another database's document is another item";

    std::vector<NativeContentItem> items{item("a", "Les 10"), item("b", "les 2"), item("c", "Aan de slag"), item("d", "Les 2")};
    // This item is shown in English, where its title is "A first lesson", and so it comes first.
    // By its Dutch title "Les 10" it would have come last.
    items[0].data["translations"] = AnyValue(AnyValue::Map{{"en", AnyValue(AnyValue::Map{{"titel", AnyValue("A first lesson")}})}});
    items[0].language = "en";
    contentTitleOrder(items);
    order.clear();
    for (const auto& sorted : items) order.push_back(sorted.sourceID);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b", "d"})) << "by the title in the item's language, equal ones in loading order";
}

TEST(AdminRecords, SearchHitsDecodeWithFallbacksAndDropMalformedRecords)
{
    // Only type and id are given. The label falls back to the id, the context and search value
    // become empty text, and the two optional fields stay absent.
    const auto hit = AdminSearchHit::decode(AnyValue(AnyValue::Map{{"type", AnyValue("school")}, {"id", AnyValue("s1")}}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->label, "s1");
    EXPECT_EQ(hit->context, "");
    EXPECT_EQ(hit->searchValue, "");
    EXPECT_FALSE(hit->targetTenant);
    EXPECT_FALSE(hit->customerID);
    EXPECT_EQ(hit->key(), "school:s1");

    // A numeric id or a value that is no map gives no hit at all, because nothing could be opened
    // with it.
    EXPECT_FALSE(AdminSearchHit::decode(AnyValue(AnyValue::Map{{"type", AnyValue("school")}, {"id", AnyValue(7)}})));
    EXPECT_FALSE(AdminSearchHit::decode(AnyValue("school:s1")));
    // Here just the one field is dropped and the hit survives, unlike a malformed id above.
    const auto textTarget = AdminSearchHit::decode(AnyValue(AnyValue::Map{
        {"type", AnyValue("employee")}, {"id", AnyValue("m1")}, {"targetTenant", AnyValue("demoschool")}}));
    ASSERT_TRUE(textTarget);
    EXPECT_FALSE(textTarget->targetTenant) << "a target tenant must be a map";
    // The key holds the type and id only, while equality also looks at the other fields. Two
    // unequal hits can therefore share a key, and the key cannot stand in for a comparison.
    auto a = *hit;
    auto b = *hit;
    b.customerID = "k1";
    EXPECT_NE(a, b);
    EXPECT_EQ(a.key(), b.key());
}

TEST(AdminRecords, SearchHitsHashOverAllSevenFields)
{
    // The values follow the order in which the fields are declared. The swapped hit at the end
    // relies on the same order.
    const AdminSearchHit base{"school", "s1", "Het Lyceum", "Utrecht", "lyceum", std::nullopt, std::nullopt};
    const std::hash<AdminSearchHit> hash;
    EXPECT_EQ(hash(base), hash(AdminSearchHit(base)));
    // Each variant differs from the base in one field; an empty present optional is not an absent one.
    std::vector<AdminSearchHit> variants(9, base);
    variants[0].type = "employee";
    variants[1].id = "s2";
    variants[2].label = "Lyceum";
    variants[3].context = "Zeist";
    variants[4].searchValue = "het lyceum";
    variants[5].targetTenant = "";
    variants[6].targetTenant = "demoschool";
    variants[7].customerID = "";
    variants[8].customerID = "k1";
    std::unordered_set<AdminSearchHit> hits{base};
    for (const auto& variant : variants) {
        // A set would still work if two of these hashes were equal. The check is stricter on
        // purpose: a field left out of the hash would go unnoticed otherwise.
        EXPECT_NE(hash(variant), hash(base)) << variant.type << " " << variant.id << " " << variant.label;
        hits.insert(variant);
        hits.insert(variant);
    }
    // Each variant is inserted twice and kept once, so the set holds the 9 variants and the base.
    // There are 9 for seven fields because both optional ones are tried as empty text and as a
    // name.
    EXPECT_EQ(hits.size(), variants.size() + 1);
    // The same values moved to another field hash otherwise: the order is part of the hash.
    const AdminSearchHit swapped{"s1", "school", "Het Lyceum", "Utrecht", "lyceum", std::nullopt, std::nullopt};
    EXPECT_NE(hash(swapped), hash(base));
}

TEST(AdminRecords, RecordIdentifiersAndSchoolReach)
{
    // Letters, digits, a hyphen and an underscore are allowed, from 1 to 128 characters. The pair
    // of 128 and 129 letters marks the exact limit, and the slash is refused because it would
    // split a document path.
    for (const auto& [id, valid] : std::vector<std::pair<std::string, bool>>{
             {"abc_DEF-09", true}, {"", false}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
             {"a/b", false}, {"a b", false}, {"é", false}})
        EXPECT_EQ(isValidRecordID(id), valid) << id;
    // An empty list is valid, as it holds no bad id. One bad id is enough to refuse a whole list.
    EXPECT_TRUE(allRecordIDsValid({}));
    EXPECT_FALSE(allRecordIDsValid({"ok", "niet ok"}));

    const auto reference = [](const char* id) { return AnyValue(DesktopCore::DocumentReference{"demoschool", std::string("scholen/") + id}); };
    const auto further = [](AnyValue::Array list) { return Record{{"alleVestigingen", AnyValue(std::move(list))}}; };
    // The school sought may stand in either field: "a" is the main branch and "b" is found in the
    // list of further ones.
    const Record staff{{"hoofdvestiging", reference("a")}, {"alleVestigingen", AnyValue(AnyValue::Array{reference("b")})}};
    const struct {
        const char* name;
        Record record;
        const char* schoolID;
        bool reaches;
    } reach[] = {
        {"the main branch", staff, "a", true},
        {"a further branch", staff, "b", true},
        {"neither", staff, "c", false},
        {"a pupil's school", {{"school", reference("a")}}, "a", true},
        {"a school as text is no reference", {{"school", AnyValue("a")}}, "a", false},
        {"a list of references", further({reference("b"), reference("a")}), "a", true},
        {"a list mixing references and text", further({reference("a"), AnyValue("b")}), "a", false},
        {"a list with an empty entry", further({AnyValue(), reference("a")}), "a", false},
        {"a reference instead of a list", {{"alleVestigingen", reference("a")}}, "a", false},
    };
    for (const auto& test : reach)
        EXPECT_EQ(recordReachesSchool(test.record, test.schoolID), test.reaches) << test.name;

    const AnyValue published(AnyValue::Map{{"status", AnyValue("publish")}});
    // Only a Boolean false makes a record inactive, so the text "nee" changes nothing. Being
    // published is required as well: the last record says it is active but has no metadata, and
    // fails.
    EXPECT_TRUE(isPublishedAndActive({{"_fl_meta_", published}, {"isActive", AnyValue("nee")}}));
    EXPECT_FALSE(isPublishedAndActive({{"_fl_meta_", published}, {"isActive", AnyValue(false)}}));
    EXPECT_FALSE(isPublishedAndActive({{"isActive", AnyValue(true)}}));
}

TEST(AdminRecords, TheVideoAddressKeepsTheSourceIdInOnePathSegment)
{
    // An origin with a closing slash and one without give the same form of address, with a single
    // slash before the path.
    EXPECT_EQ(adminVideoAddress("https://app.korvane.test/", "video-01"), "https://app.korvane.test/auth/videos/video-01");
    // The slashes inside the id become %2F, so its ".." cannot climb out of the videos path. The
    // question mark and the hash sign are escaped too, as they would otherwise start a query and a
    // fragment.
    EXPECT_EQ(adminVideoAddress("https://app.korvane.test", "a/../b?c#d"),
              "https://app.korvane.test/auth/videos/a%2F..%2Fb%3Fc%23d");
    EXPECT_EQ(adminVideoAddress("https://app.korvane.test", "les 1"), "https://app.korvane.test/auth/videos/les%201");
    // Without an origin or without an id there is no address, instead of a link that leads to the
    // wrong page.
    EXPECT_EQ(adminVideoAddress("", "video-01"), std::nullopt);
    EXPECT_EQ(adminVideoAddress("https://app.korvane.test", ""), std::nullopt);
}

TEST(AdminOverviewSearchRules, TheNeedleIsTrimmedAndLowerCasedAndTilesFilterByTitleOrArea)
{
    // The line break at the end goes as well as the blanks. A single letter is returned as it is:
    // no minimum length is applied at this step.
    EXPECT_EQ(AdminOverviewSearch::needleOf("  AbC \n"), "abc");
    EXPECT_EQ(AdminOverviewSearch::needleOf(" a "), "a");
    const auto sections = audience({"badmin"}).sections();
    // Only two keys have a translation and the others come back unchanged, so each search below
    // can hit a known text.
    const auto translate = [](std::string_view key) {
        if (key == "PANELS.PII") return std::string("Persoonsgegevens");
        if (key == "ADMIN.AREAS.KOSTEN") return std::string("Kosten");
        return std::string(key);
    };
    // A match on a tile's title keeps that tile alone, and its section shrinks to one panel.
    const auto kept = AdminOverviewSearch::filtered(sections, "persoon", translate);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept.front().panels.size(), 1u);
    EXPECT_EQ(kept.front().panels.front().route, R::pii);
    const auto area = AdminOverviewSearch::filtered(sections, "kost", translate);
    ASSERT_EQ(area.size(), 1u) << "the area's name keeps the whole section";
    EXPECT_EQ(area.front().area, AdminArea::kosten);
    // A match on the area keeps its panels although none of their own titles needs to contain
    // "kost".
    EXPECT_GT(area.front().panels.size(), 1u);
    EXPECT_TRUE(AdminOverviewSearch::filtered(sections, "zzz", translate).empty());

    // The central tenant gets the search without any claim. On a school's tenant the role decides,
    // so staff do not get it.
    EXPECT_TRUE(AdminOverviewSearch::searchApplies(audience({}, "default")));
    EXPECT_TRUE(AdminOverviewSearch::searchApplies(audience({"admin"})));
    EXPECT_FALSE(AdminOverviewSearch::searchApplies(audience({"medewerker"})));
}


TEST(AdminRecordMaps, NamesPathsNestingAndOrder)
{
    // Any text counts as a name, including an empty one. Only a missing name or a value that is no
    // text falls back to the id.
    EXPECT_EQ(recordName({{"naam", AnyValue(7)}}, "id-1"), "id-1");
    EXPECT_EQ(recordName({{"naam", AnyValue("")}}, "id-1"), "");
    EXPECT_EQ(recordName({}, "id-1"), "id-1");

    const Record record{{"a", AnyValue(AnyValue::Map{{"b", AnyValue(AnyValue::Array{AnyValue(1), AnyValue(2)})}})},
                        {"x", AnyValue("tekst")}};
    struct Case {
        const char* path;
        std::optional<AnyValue> expected;
    };
    // Empty segments are skipped, so "a..b." reads the same as "a.b", and a path of nothing but
    // dots gives the record itself. A path goes through maps only: it neither indexes a list, as
    // in "a.b.0", nor goes on below a text, as in "x.y".
    const std::vector<Case> cases{
        {"", AnyValue(record)}, {"..", AnyValue(record)}, {"x", AnyValue("tekst")},
        {"a..b.", AnyValue(AnyValue::Array{AnyValue(1), AnyValue(2)})}, {"a.b.0", std::nullopt},
        {"x.y", std::nullopt}, {"z", std::nullopt},
    };
    for (const auto& test : cases) EXPECT_EQ(valueAtDottedPath(record, test.path), test.expected) << test.path;

    // Keys with the same first part must be merged: "a.b" and "a.c" end up in one map under "a",
    // and the second may not replace the first.
    const auto nested = nestedRecordData({{"a.b", AnyValue(1)}, {"a.c", AnyValue(2)}, {"d", AnyValue(3)}, {".", AnyValue(4)},
                                          {"e", AnyValue("tekst")}, {"e.f", AnyValue(5)}});
    EXPECT_EQ(nested, (Record{{"a", AnyValue(AnyValue::Map{{"b", AnyValue(1)}, {"c", AnyValue(2)}})}, {"d", AnyValue(3)},
                              {"e", AnyValue(AnyValue::Map{{"f", AnyValue(5)}})}}))
        << "a key of dots is dropped; a longer key replaces a value that is no map";

    // The text "1" is not read as a number. If it were, "tekst" would land between "nul" and
    // "twee" instead of among the entries that count as 0.
    std::vector<Record> ordered{{{"order", AnyValue(2)}, {"id", AnyValue("twee")}}, {{"id", AnyValue("geen")}},
                                {{"order", AnyValue(-1)}, {"id", AnyValue("min")}}, {{"order", AnyValue("1")}, {"id", AnyValue("tekst")}},
                                {{"order", AnyValue(0.0)}, {"id", AnyValue("nul")}}};
    sortByOrder(ordered);
    std::vector<std::string> ids;
    for (const auto& entry : ordered) ids.push_back(*entry.at("id").stringValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"min", "geen", "tekst", "nul", "twee"})) << "no number counts as 0, ties keep their order";
}

TEST(AdminRecordMaps, MetadataKeepsTheStoredIdentityAndTheNewStatus)
{
    // The stored metadata differs from the arguments on purpose. The creator u1 and the locale
    // "oud" must win over u3 and demoschool, whereas the status must come from the argument. The
    // last modifier is not carried over.
    const Record stored{{"createdBy", AnyValue("u1")}, {"createdDate", AnyValue("t")}, {"lastModifiedBy", AnyValue("u2")},
                        {"status", AnyValue("draft")}, {"locale", AnyValue("oud")}};
    const auto meta = cmsDocumentMeta(&stored, "doc-1", "scholen", "demoschool", "u3", "publish");
    EXPECT_EQ(meta, (Record{{"createdBy", AnyValue("u1")}, {"createdDate", AnyValue("t")}, {"env", AnyValue("production")},
                            {"locale", AnyValue("oud")}, {"schema", AnyValue("scholen")}, {"schemaType", AnyValue("collection")},
                            {"status", AnyValue("publish")}, {"docId", AnyValue("doc-1")}, {"fl_id", AnyValue("doc-1")}}));
    const auto fresh = cmsDocumentMeta(nullptr, "doc-2", "medewerkers", "demoschool", "u3", "draft");
    // These are the nine fields above without createdDate: a new record gets no creation date from
    // this function, and the written form tested next adds it.
    EXPECT_EQ(fresh.size(), 8u);
    EXPECT_FALSE(fresh.contains("createdDate"));
    EXPECT_EQ(fresh.at("createdBy"), AnyValue("u3"));
}

TEST(AdminRecordMaps, AWrittenMetaIsModifiedNowAndCreatedNowOnlyWhenItNeverSaidWhen)
{
    // A sentinel and not a time: the server fills in the moment when it stores the document. Two
    // such sentinels compare equal, which makes the comparisons below possible.
    const auto now = CloudBackend::FieldValue::serverTimestamp();
    const Record stored{
        {"createdBy", AnyValue("u1")}, {"createdDate", AnyValue("t")}, {"lastModifiedDate", AnyValue("t")}};
    auto kept = cmsDocumentMeta(&stored, "doc-1", "scholen", "demoschool", "u3", "publish");
    // The expected map is the plain metadata with one field on top, so this checks only what the
    // written form adds. The creation date stays the stored "t".
    kept["lastModifiedDate"] = now;
    EXPECT_EQ(writtenCmsDocumentMeta(&stored, "doc-1", "scholen", "demoschool", "u3", "publish"), kept);
    auto fresh = cmsDocumentMeta(nullptr, "doc-2", "groepen", "demoschool", "u3", "draft");
    fresh["createdDate"] = now;
    fresh["lastModifiedDate"] = now;
    EXPECT_EQ(writtenCmsDocumentMeta(nullptr, "doc-2", "groepen", "demoschool", "u3", "draft"), fresh);
    // The record exists but holds no creation date, so it gets the moment of this write, as a new
    // one would.
    const Record undated{{"createdBy", AnyValue("u1")}};
    EXPECT_EQ(writtenCmsDocumentMeta(&undated, "doc-3", "groepen", "demoschool", "u3", "draft").at("createdDate"), now);
}

TEST(AdminRecordMaps, TextOrEmptyIsTheStoredTextAlone)
{
    // A caller cannot tell a missing field from an empty or a non-text one by the result. Where
    // that matters, the record has to be asked directly.
    const Record record{{"naam", AnyValue("Noord")}, {"leeg", AnyValue("")}, {"getal", AnyValue(3)}};
    EXPECT_EQ(recordTextOrEmpty(record, "naam"), "Noord");
    EXPECT_EQ(recordTextOrEmpty(record, "leeg"), "");
    EXPECT_EQ(recordTextOrEmpty(record, "getal"), "") << "a value of another kind is no text";
    EXPECT_EQ(recordTextOrEmpty(record, "ontbreekt"), "");
}

TEST(AdminRecordMaps, StableRecordIDsIgnoreCaseAndBlanksOfTheKey)
{
    // The one fixed result pins the derivation itself. The lines below only compare two calls, so
    // they would still hold after a change that gave every stored record another ID.
    EXPECT_EQ(stableRecordID("jan@school.nl", "", "demoschool"), "d98797c0-addb-5dd0-8fa8-b745471424c0");
    EXPECT_EQ(stableRecordID("  Jan@School.NL \n", "", "demoschool"), stableRecordID("jan@school.nl", "", "demoschool"));
    // The tenant is part of the derivation, so the same address in two tenants gives two records.
    EXPECT_NE(stableRecordID("jan@school.nl", "", "andere"), stableRecordID("jan@school.nl", "", "demoschool"));
    // This placeholder, in capitals or not, is not used as a key: the second argument takes its
    // place, with the blanks around it trimmed. The result equals that of passing "12345" as the
    // key directly.
    EXPECT_EQ(stableRecordID("SYSTEM__GEN", " 12345 ", "demoschool"), stableRecordID("12345", "", "demoschool"));
    EXPECT_EQ(stableRecordID("system__gen", "\t12345 ", "demoschool"), stableRecordID("system__gen", "12345", "demoschool"));
    EXPECT_EQ(stableRecordID("system__gen", "\u00A012345\u3000", "demoschool"), stableRecordID("system__gen", "12345", "demoschool"))
        << "a no-break or ideographic space is white space too";
    // Here the two arguments differ. The key above lost its line break and its capitals, while the
    // fallback keeps both, so it must be passed in exactly the same form each time.
    EXPECT_NE(stableRecordID("system__gen", "12345\n", "demoschool"), stableRecordID("system__gen", "12345", "demoschool"))
        << "the fallback keeps its line breaks";
    EXPECT_NE(stableRecordID("system__gen", "Ab1", "demoschool"), stableRecordID("system__gen", "ab1", "demoschool"))
        << "the fallback keeps its case";
}

TEST(AdminRoleRules, SchoolsLabelsPermissionsScopesAndLessonGroups)
{
    const std::vector<AdminSchool> schools{{"a", "A"}, {"b", "B"}, {"c", "C"}};
    // Board and super administrators see every school, even with an empty list of their own.
    EXPECT_EQ(visibleSchools(schools, {"badmin"}, {}), schools);
    EXPECT_EQ(visibleSchools(schools, {"super"}, {}), schools);
    // The own schools are given as c and a but come back as a and c: the order is that of the full
    // list.
    EXPECT_EQ(visibleSchools(schools, {"admin"}, {"c", "a"}), (std::vector<AdminSchool>{{"a", "A"}, {"c", "C"}}));
    // For a plain administrator an empty list means no school, not all of them.
    EXPECT_TRUE(visibleSchools(schools, {"admin"}, {}).empty());

    // The role super has no label key, and the spelling is compared exactly, so a caller must be
    // ready for no label.
    for (const auto& [role, key] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {"leerling", "SHARED.ACCOUNT.ROLES.LEERLING"}, {"medewerker", "SHARED.ACCOUNT.ROLES.MEDEWERKER"},
             {"admin", "SHARED.ACCOUNT.ROLES.ADMIN"}, {"badmin", "SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN"},
             {"super", std::nullopt}, {"Admin", std::nullopt}})
        EXPECT_EQ(roleLabelKey(role), key) << role;

    struct Permission {
        const char* name;
        Record map;
        std::string user;
        std::optional<std::string> creator;
        bool allows;
    };
    // A user is required first: even the right to all records gives nothing to an empty user. The
    // right to own records needs a known creator equal to that user, so a record without a creator
    // belongs to nobody.
    const std::vector<Permission> permissions{
        {"all records", {{"alleRecords", AnyValue(true)}}, "u1", std::nullopt, true},
        {"tenant records", {{"tenantRecords", AnyValue(true)}}, "u1", "u2", true},
        {"own record", {{"eigenRecords", AnyValue(true)}}, "u1", "u1", true},
        {"someone else's record", {{"eigenRecords", AnyValue(true)}}, "u1", "u2", false},
        {"own without a creator", {{"eigenRecords", AnyValue(true)}}, "u1", std::nullopt, false},
        {"no user", {{"alleRecords", AnyValue(true)}}, "", std::nullopt, false},
        {"true as text", {{"alleRecords", AnyValue("true")}}, "u1", std::nullopt, false},
        {"false", {{"alleRecords", AnyValue(false)}}, "u1", std::nullopt, false},
    };
    for (const auto& test : permissions)
        EXPECT_EQ(recordPermissionAllows(test.map, test.user, test.creator), test.allows) << test.name;

    // An id is in scope when it equals the single id or stands in the list.
    EXPECT_TRUE(idInScope("a", {}, "a"));
    EXPECT_TRUE(idInScope(std::nullopt, {"b", "c"}, "c"));
    EXPECT_FALSE(idInScope("a", {"b"}, "c"));
    // Empty text never matches, even though both the single id and the list hold it here.
    // Otherwise a record without an id would fall in the scope of a person without one.
    EXPECT_FALSE(idInScope("", {""}, ""));

    struct Edit {
        std::vector<std::string> keys;
        std::optional<std::string> origin;
        bool allowed;
    };
    // Without an origin the name and the pupils may be edited, but not the school. With one of the
    // two known origins the name and the staff are closed, while order, login code and status stay
    // open. The origin is compared exactly, so with a capital letter it restricts nothing. An edit
    // that changes no keys is allowed.
    const std::vector<Edit> edits{
        {{"naam", "leerlingen", "status"}, std::nullopt, true}, {{}, "eduv", true},
        {{"naam"}, "eduv", false}, {{"order", "inlogcode", "status"}, "somtoday", true},
        {{"medewerkers"}, "somtoday", false}, {{"naam"}, "Eduv", true}, {{"school"}, std::nullopt, false},
    };
    for (const auto& test : edits)
        EXPECT_EQ(lessonGroupEditAllowed(test.keys, test.origin), test.allowed)
            << (test.keys.empty() ? "" : test.keys.front()) << " " << test.origin.value_or("-");
}

TEST(AdminSeatRules, OperatorStaffNeverTakeASeatAndAPublishedRecordKeepsItsSeat)
{
    constexpr std::string_view staff = "@korvane.test";
    // Blanks and capitals do not matter when the staff domain is compared, and a record without an
    // address does count as using a seat.
    EXPECT_TRUE(isSeatCountedEmail("jan@school.nl", staff));
    EXPECT_FALSE(isSeatCountedEmail("  Beheer@Korvane.TEST\n", staff));
    EXPECT_TRUE(isSeatCountedEmail(std::nullopt, staff));

    // Despite its name this makes metadata with whichever status it is given, so
    // published("draft") is a stored draft.
    const auto published = [](const char* status) { return AnyValue(AnyValue::Map{{"status", AnyValue(status)}}); };
    struct Case {
        const char* name;
        std::optional<Record> stored;
        Record updated;
        const char* status;
        bool usesSeat;
    };
    // A seat is new only if the record is being published, its address counts, and it did not hold
    // a seat already. An update without an address goes by the stored one, so renaming a published
    // Jan costs nothing. A published staff record held no seat, so giving it a school address
    // takes one. A stored record that was never published is treated like a new one.
    const std::vector<Case> cases{
        {"a draft never", std::nullopt, {{"email", AnyValue("jan@school.nl")}}, "draft", false},
        {"a new record", std::nullopt, {{"email", AnyValue("jan@school.nl")}}, "publish", true},
        {"a new record of the operator's staff", std::nullopt, {{"email", AnyValue("beheer@korvane.test")}}, "publish", false},
        {"a stored draft", Record{{"_fl_meta_", published("draft")}}, {{"email", AnyValue("jan@school.nl")}}, "publish", true},
        {"a stored record without status", Record{{"_fl_meta_", AnyValue(AnyValue::Map{})}}, {}, "publish", true},
        {"already published", Record{{"_fl_meta_", published("publish")}, {"email", AnyValue("jan@school.nl")}},
         {{"naam", AnyValue("Jan")}}, "publish", false},
        {"published without an address", Record{{"_fl_meta_", published("publish")}}, {}, "publish", false},
        {"published staff given a school address",
         Record{{"_fl_meta_", published("publish")}, {"email", AnyValue("beheer@korvane.test")}},
         {{"email", AnyValue("piet@school.nl")}}, "publish", true},
        {"the new address is the operator's", Record{{"email", AnyValue("jan@school.nl")}},
         {{"email", AnyValue("beheer@korvane.test")}}, "publish", false},
        {"an address that is no text counts as none", std::nullopt, {{"email", AnyValue(5)}}, "publish", true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(publishUsesNewSeat(test.stored ? &*test.stored : nullptr, test.updated, test.status, staff), test.usesSeat) << test.name;
}

// The school year turns at midnight on 1 August in the user's own time zone: in Dutch summer time
// that is 22:00 UTC on 31 July, and in UTC itself two hours later.
TEST(AdminTexts, TheSchoolYearTurnsOnTheFirstOfAugustInTheUsersTimeZone)
{
    using namespace std::chrono;
    const UserCalendar amsterdam{"gregorian", "Europe/Amsterdam"};
    const UserCalendar utc{"gregorian", "UTC"};
    const UserCalendar tokyo{"gregorian", "Asia/Tokyo"};
    // The arguments are always UTC. The calendar passed along with the moment decides which local
    // day that is.
    const auto at = [](year_month_day day, int hour, int minute, int second) {
        return AdminDate(sys_days(day) + hours(hour) + minutes(minute) + seconds(second));
    };
    // Amsterdam is two hours ahead of UTC in July, so 21:59:59 UTC is 23:59:59 there and 22:00 UTC
    // is already 1 August. Tokyo, nine hours ahead, gets there at 15:00 UTC. In winter 23:30 UTC
    // on 31 December is 00:30 on 1 January in Amsterdam, and the school year stays 2026/2027
    // because only August turns it. The unknown zone gets the result of the UTC case for the same
    // moment, not of the Amsterdam one.
    const struct {
        const char* name;
        AdminDate moment;
        UserCalendar calendar;
        const char* year;
    } cases[] = {
        {"23:59:59 on 31 July in Amsterdam", at(2026y / July / 31, 21, 59, 59), amsterdam, "2025/2026"},
        {"00:00 on 1 August in Amsterdam, still 31 July in UTC", at(2026y / July / 31, 22, 0, 0), amsterdam, "2026/2027"},
        {"00:30 on 1 August in Amsterdam", at(2026y / July / 31, 22, 30, 0), amsterdam, "2026/2027"},
        {"the same moment in UTC is 31 July", at(2026y / July / 31, 22, 30, 0), utc, "2025/2026"},
        {"midnight UTC on 1 August", at(2026y / August / 1, 0, 0, 0), utc, "2026/2027"},
        {"Tokyo is in August nine hours before UTC", at(2026y / July / 31, 15, 0, 0), tokyo, "2026/2027"},
        {"New Year's night in Amsterdam keeps the school year", at(2026y / December / 31, 23, 30, 0), amsterdam, "2026/2027"},
        {"31 December in UTC", at(2026y / December / 31, 23, 30, 0), utc, "2026/2027"},
        {"1 January", at(2027y / January / 1, 12, 0, 0), amsterdam, "2026/2027"},
        {"31 July at noon", at(2027y / July / 31, 12, 0, 0), amsterdam, "2026/2027"},
        {"an unknown zone is read in UTC", at(2026y / July / 31, 22, 30, 0), UserCalendar{"gregorian", "Nergens/Nooit"}, "2025/2026"},
    };
    for (const auto& test : cases) EXPECT_EQ(schoolYear(test.moment, test.calendar), test.year) << test.name;
}

// A translator whose shown language is German, its settings kept in `folder`; none when they cannot be stored.
std::unique_ptr<L10n> germanL10n(const TestSupport::TemporaryFolder& folder)
{
    KorvaneTests::coreApplication();
    const auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    // The language is stored before the translator is made, so the translator starts in German.
    // The null result has to be checked by the caller before use.
    if (!defaults->set("native.language", DesktopCore::JSONValue("de"))) return nullptr;
    return std::make_unique<L10n>(std::make_shared<TranslationLanguage>(
        defaults, std::make_shared<CoreLanguagePlatform>(), TranslationCatalogs::shared()));
}

// A named table's key in the shown language; a table the application has none of, or a key no table
// holds, shows the key itself.
TEST(AdminTexts, LocalizedTextReadsANamedTableInTheShownLanguage)
{
    // Declared before the translator and therefore destroyed after it, so the settings file lasts
    // as long as the object that uses it.
    TestSupport::TemporaryFolder folder;
    const auto german = germanL10n(folder);
    ASSERT_TRUE(german);
    L10n& l10n = *german;
    // An unknown table does not fall back to another one: COMMON.SAVE is translated in Settings,
    // but asked for in a table that does not exist it shows its own key.
    const struct {
        const char* key;
        const char* table;
        const char* shown;
    } cases[] = {
        {"COMMON.SAVE", "Settings", "Speichern"},
        {"COMMON.CANCEL", "Chat", "Abbrechen"},
        // The table's own text where it differs from the catalogue's ("Wird geladen…" there).
        {"COMMON.LOADING", "Chat", "Wird verarbeitet…"},
        {"HISTORY.UNNAMED_CHAT", "Chat", "Unbenannter Chat"}, // only the table has it
        {"De SMS-code is onjuist of verlopen. Probeer opnieuw.", "Login",
         "Der SMS-Code ist falsch oder abgelaufen. Versuche es erneut."},
        {"COMMON.SAVE", "Rekenen", "COMMON.SAVE"},
        {"ADMIN.GEEN_ZULKE_SLEUTEL", "Admin", "ADMIN.GEEN_ZULKE_SLEUTEL"},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedText(c.key, c.table, l10n), c.shown) << c.key << " in " << c.table;
}

TEST(AdminTexts, SearchNamesAbbreviationsDurationsDaysAndLabels)
{
    struct Search {
        const char* query;
        std::vector<std::string> fields;
        bool matches;
    };
    // A blank query matches everything, even a record without any field, while a real query needs
    // a field that contains it. Case is ignored but accents are not, so "école" finds "ÉCOLE" and
    // "ecole" does not find "École". Blanks and tabs around the query are trimmed, a line break is
    // not.
    const std::vector<Search> searches{
        {"   ", {}, true}, {"jan", {"Bea", "JANSEN"}, true}, {" \tbea ", {"Bea Bestuur"}, true},
        {"bea", {}, false}, {"ecole", {"École"}, false}, {"école", {"ÉCOLE"}, true}, {"a\n", {"a"}, false},
        // Spaces pasted from a web page or a spreadsheet are white space too.
        {"jan\u00A0", {"Jansen"}, true}, {"\u3000Bea", {"Bea Bestuur"}, true},
    };
    for (const auto& test : searches) EXPECT_EQ(searchMatches(test.query, test.fields), test.matches) << test.query;
    // In Turkish the capital of i is İ and the capital of ı is I.
    const std::vector<Search> turkish{
        {"istanbul", {"İSTANBUL"}, true}, {"ılık", {"ILIK"}, true}, {"ilik", {"ILIK"}, false}, {"İZMİR", {"izmir"}, true},
    };
    // A QLocale made without arguments copies the current default, which is what has to be
    // restored afterwards.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // The results are gathered under the Turkish locale and checked once the former one is back,
    // so the change covers nothing but the calls under test.
    std::vector<bool> found;
    for (const auto& test : turkish) found.push_back(searchMatches(test.query, test.fields));
    QLocale::setDefault(before);
    for (std::size_t index = 0; index < turkish.size(); ++index)
        EXPECT_EQ(found[index], turkish[index].matches) << turkish[index].query;

    // Each part is trimmed and a blank middle part is left out together with its space, so no
    // double space appears.
    EXPECT_EQ(personFullName(" Jan ", "van der", "Berg"), "Jan van der Berg");
    EXPECT_EQ(personFullName("Jan", "  ", "Berg"), "Jan Berg");
    EXPECT_EQ(personFullName("Jan\u00A0", "\u00A0", "\u2009Berg"), "Jan Berg");
    // The space between first and last name stays even when one of them is empty. A caller that
    // shows the name must expect a blank at either end.
    EXPECT_EQ(personFullName("", "", "Berg"), " Berg");
    EXPECT_EQ(personFullName("Jan", "", ""), "Jan ");

    // One word gives its first three characters and several words give the initial of each, in
    // capitals. A line break separates words as a blank does. The last entry starts with a letter
    // that takes two UTF-16 units, which must not be cut in half or counted twice.
    for (const auto& [name, abbreviation] : std::vector<std::pair<const char*, const char*>>{
             {"De Linde", "DL"}, {"Montessori", "MON"}, {"  a b ", "AB"}, {"ab", "AB"}, {"", ""},
             {"eerste\ntweede derde", "ETD"}, {"Ölan", "ÖLA"},
             // A letter with a combining accent is one character, in either position.
             {"O\u0308lan", "O\u0308LA"}, {"e\u0301cole Linde", "E\u0301L"}, {"\U0001D4D0bcd", "\U0001D4D0BC"}})
        EXPECT_EQ(nameAbbreviation(name), abbreviation) << name;

    // The average is rounded to whole seconds: 5 over 2 is 2.5 and becomes 3, and 3599.4 becomes
    // 3599. A count of 0 gives zero time instead of a division by zero. Hours do not wrap at a
    // day, so 360000 seconds read as 100 hours.
    for (const auto& [count, total, text] : std::vector<std::tuple<std::int64_t, double, const char*>>{
             {0, 500, "00:00:00"}, {2, 5, "00:00:03"}, {2, 754, "00:06:17"}, {1, 360000, "100:00:00"}, {1, 3599.4, "00:59:59"}})
        EXPECT_EQ(averageDurationText(count, total), text) << total << "/" << count;

    // A built-in role takes the translated label even if the list has a name of its own for it.
    // Other roles use the name from the list, and a role found in neither place shows its id.
    const std::vector<AdminRole> roles{{"badmin", "Eigen bestuur"}, {"coach", "Coach"}};
    const auto translate = [](std::string_view key) { return "vertaald " + std::string(key); };
    EXPECT_EQ(adminRoleName("badmin", roles, translate), "vertaald SHARED.ACCOUNT.ROLES.BESTUUR_ADMIN");
    EXPECT_EQ(adminRoleName("coach", roles, translate), "Coach");
    EXPECT_EQ(adminRoleName("onbekend", roles, translate), "onbekend");
}

// Only the exact stored values name an access state; anything else is the default, translated.
TEST(AdminTexts, FeatureAccessLabelsInTheShownLanguage)
{
    TestSupport::TemporaryFolder folder;
    const auto german = germanL10n(folder);
    ASSERT_TRUE(german);
    L10n& l10n = *german;
    // The third and fourth rows show that the comparison is by exact spelling: a capital letter
    // turns a granted value into the default label, just as empty text does.
    const std::pair<const char*, const char*> cases[] = {
        {"toegestaan", "FEATURES_DIALOG.ALLOWED"}, {"niet-toegestaan", "FEATURES_DIALOG.NOT_ALLOWED"},
        {"standaard", "FEATURES_DIALOG.DEFAULT"},  {"Toegestaan", "FEATURES_DIALOG.DEFAULT"},
        {"", "FEATURES_DIALOG.DEFAULT"},
    };
    for (const auto& [value, key] : cases) {
        // An untranslated key would be shown as itself. This guard makes sure there is a real
        // translation, so that the comparison below is between texts the user would see.
        ASSERT_NE(l10n.text(key), key) << "the catalogue translates " << key;
        EXPECT_EQ(featureAccessLabel(value, l10n), l10n.text(key)) << value;
    }
}

} // namespace
} // namespace Korvane::Admin
