// The console's routes, areas and panels per administrator, and which sections an audience sees.

#include "Korvane/Admin/Model/AdminRoutes.h"

#include "Korvane/Edition/NativeBrand.h"

#include <algorithm>
#include <functional>

namespace Korvane::Admin {

namespace {

using R = AdminRoute;
using A = AdminArea;

// Indexed by the value of AdminRoute: slug() reads by position and adminRoute() turns a position
// back into a route. "scholen" stands at index 4, so its route must have the value 4. A route
// added to the enum needs its slug at the same position, or the later routes get each other's
// slugs; a missing last entry would still compile and leave an empty slug.
constexpr std::array<std::string_view, adminRouteCount> routeSlugs{
    "overview", "medewerkers", "leerlingen", "accounts", "scholen", "groepen", "lesgroepen", "omgeving", "branding",
    "templates", "school-branding", "school-templates", "documentatie", "lessen", "vakken", "assistenten", "videos",
    "modellen", "tools", "ai-beleid", "features", "prompts", "school-prompts", "coderen", "toegangstijden", "chats",
    "chatberichten", "api-voorschot", "permissies", "pii", "waarschuwingen", "themawaarschuwingen",
    "wekelijkse-rapporten", "factuurverwerking", "verbruik", "nieuwsbrieven", "bestanden", "omgevingen", "facturatie",
    "api-voorschotten", "klanten", "duo", "notities", "nieuws", "logboek",
};

// The fixed texts of one area; the views point at string literals, so they can be handed out
// without copying.
struct AreaInfo {
    std::string_view rawValue;
    std::string_view titleKey;
    std::string_view symbol;
};
// In the order of AdminArea, which both the lookups by area and adminArea() rely on. Raw values
// must differ, because adminArea() returns the first match; symbols may repeat, as "building.2"
// does, so a symbol doesn't identify an area.
constexpr std::array<AreaInfo, adminAreaCount> areaInfo{{
    {"registratie", "ADMIN.AREAS.REGISTRATIE", "building.2"},
    {"deelnemers", "ADMIN.AREAS.DEELNEMERS", "person.2"},
    {"content-leren", "ADMIN.AREAS.CONTENT_LEREN", "graduationcap"},
    {"ai-controles", "ADMIN.AREAS.AI_CONTROLES", "brain"},
    {"kosten", "ADMIN.AREAS.KOSTEN", "eurosign.circle"},
    {"veiligheid-privacy", "ADMIN.AREAS.VEILIGHEID_PRIVACY", "lock.shield"},
    {"maatwerk-modules", "ADMIN.AREAS.MAATWERK_MODULES", "puzzlepiece.extension"},
    {"centralCustomers", "ADMIN.CENTRAL_GROUPS.CUSTOMERS", "building.2"},
    {"centralFinance", "ADMIN.CENTRAL_GROUPS.FINANCE", "eurosign.circle"},
    {"centralContent", "ADMIN.CENTRAL_GROUPS.CONTENT", "graduationcap"},
    {"centralSystem", "ADMIN.CENTRAL_GROUPS.SYSTEM", "lock.shield"},
}};

// The folder is the name under which rights are looked up: canSee() reads it in the tenant's
// permissions, centralClaimAllows() maps it to a claim. With alwaysVisible left off, an
// organisation panel normally needs that folder right or the "super" claim.
AdminPanel panel(R route, std::optional<std::string> folder, A area, std::string title, std::string description,
                 std::string image, int order, bool alwaysVisible = false)
{
    return {route, std::move(folder), area, std::move(title), std::move(description), std::move(image), order,
            alwaysVisible};
}

// A panel without a folder has no permission entry to fall back on: canSee() refuses it unless an
// earlier rule lets it in, whereas centralClaimAllows() accepts it.
const std::optional<std::string> none;

bool contains(std::initializer_list<R> routes, R route) { return std::ranges::find(routes, route) != routes.end(); }

// Both roleAllows() and managesPanel() test these first, and there they are open to "badmin",
// "super" and school administrators.
constexpr std::initializer_list<R> policyRoutes{R::aiBeleid, R::themawaarschuwingen, R::wekelijkseRapporten,
                                                R::toegangstijden, R::features};
// Used by managesPanel() alone, so it decides whether a panel's alwaysVisible flag counts, not
// whether the panel is vetoed. R::permissies is listed, but its definition isn't always visible,
// so a "badmin" without "super" still needs the folder's view right.
constexpr std::initializer_list<R> boardRoutes{R::branding, R::templates, R::tools, R::prompts,
                                               R::pii, R::waarschuwingen, R::permissies, R::omgeving};
constexpr std::initializer_list<R> schoolAdminRoutes{R::schoolTemplates, R::schoolPrompts};
// organisationSections() sets alwaysVisible on these for administrators, since basePanels()
// creates them without it.
constexpr std::initializer_list<R> adminAlwaysVisibleRoutes{R::chatberichten, R::accounts};
constexpr std::initializer_list<R> uncountedRoutes{R::logboek, R::nieuwsbrieven, R::apiVoorschot,
                                                   R::apiVoorschotten, R::themawaarschuwingen, R::wekelijkseRapporten,
                                                   R::duo, R::chats, R::factuurverwerking};

// The role-dependent definitions, R1 to R20.
AdminPanel roleDefinition(int number)
{
    // organisationSections() picks these by number, so renumbering a case means changing its lists
    // too. A number outside 1 to 19 gives the last panel. R::toegangstijden has two definitions,
    // 10 under veiligheidPrivacy and 15 under aiControles; the role decides which one is added.
    switch (number) {
    case 1: return panel(R::omgeving, "tenants", A::registratie, "PANELS.OMGEVINGEN", "PANELS_DESC.OMGEVING", "gearshape", 10, true);
    case 2: return panel(R::permissies, "permissies", A::veiligheidPrivacy, "PANELS.PERMISIES", "PANELS_DESC.PERMISIES", "person.badge.key", 10);
    case 3: return panel(R::branding, none, A::registratie, "PANELS.BRANDING", "PANELS_DESC.BRANDING", "paintpalette", 5, true);
    case 4: return panel(R::templates, none, A::registratie, "PANELS.TEMPLATES", "PANELS_DESC.TEMPLATES", "doc.text", 6, true);
    case 5: return panel(R::tools, none, A::aiControles, "PANELS.TOOLS", "PANELS_DESC.TOOLS", "wrench.and.screwdriver", 30, true);
    case 6: return panel(R::aiBeleid, none, A::aiControles, "PANELS.AI_BELEID", "PANELS_DESC.AI_BELEID", "shield.lefthalf.filled", 25, true);
    case 7: return panel(R::features, none, A::aiControles, "PANELS.FEATURES", "PANELS_DESC.FEATURES", "switch.2", 23, true);
    case 8: return panel(R::prompts, none, A::aiControles, "PANELS.PROMPTS", "PANELS_DESC.PROMPTS", "text.bubble", 20, true);
    case 9: return panel(R::pii, none, A::veiligheidPrivacy, "PANELS.PII", "PANELS_DESC.PII", "eye.slash", 20, true);
    case 10: return panel(R::toegangstijden, none, A::veiligheidPrivacy, "PANELS.TOEGANGSTIJDEN", "PANELS_DESC.TOEGANGSTIJDEN", "clock", 30, true);
    case 11: return panel(R::waarschuwingen, none, A::veiligheidPrivacy, "PANELS.WAARSCHUWINGEN", "PANELS_DESC.WAARSCHUWINGEN", "person.crop.circle.badge.checkmark", 40, true);
    case 12: return panel(R::schoolBranding, none, A::registratie, "PANELS.SCHOOL_BRANDING", "PANELS_DESC.SCHOOL_BRANDING", "paintpalette", 5, true);
    case 13: return panel(R::schoolTemplates, none, A::registratie, "PANELS.SCHOOL_TEMPLATES", "PANELS_DESC.SCHOOL_TEMPLATES", "doc.text", 6, true);
    case 14: return panel(R::schoolPrompts, none, A::aiControles, "PANELS.SCHOOL_PROMPTS", "PANELS_DESC.SCHOOL_PROMPTS", "text.bubble", 20, true);
    case 15: return panel(R::toegangstijden, none, A::aiControles, "PANELS.TOEGANGSTIJDEN", "PANELS_DESC.TOEGANGSTIJDEN", "clock", 24, true);
    case 16: return panel(R::coderen, none, A::aiControles, "PANELS.CODEREN", "PANELS_DESC.CODEREN", "terminal", 35, true);
    case 17: return panel(R::chats, none, A::kosten, "SCHOOL_BUDGET.PAGE_TITLE", "PANELS_DESC.AI_VERBRUIK", "eurosign.circle", 10, true);
    case 18: return panel(R::themawaarschuwingen, "logboeken", A::veiligheidPrivacy, "PANELS.AI_ALERTS", "PANELS_DESC.AI_ALERTS", "exclamationmark.bubble", 20, true);
    case 19: return panel(R::wekelijkseRapporten, "logboeken", A::veiligheidPrivacy, "PANELS.WEEKLY_REPORTS", "PANELS_DESC.WEEKLY_REPORTS", "doc.text.magnifyingglass", 25, true);
    default: return panel(R::factuurverwerking, none, A::maatwerkModules, "INVOICE.TITLE", "INVOICE.ADMINISTRATIONS", "doc.text.viewfinder", 0, true);
    }
}

// Sections follow the order of `areas`, and panels inside them keep the order of `panels`, so a
// caller that wants them sorted must sort first. An area with nothing to show gets no section, and
// a panel whose area isn't listed is left out.
std::vector<AdminSection> grouped(const std::vector<AdminPanel>& panels, std::initializer_list<A> areas,
                                  const auto& keep)
{
    std::vector<AdminSection> sections;
    for (const auto area : areas) {
        AdminSection section{area, {}};
        for (const auto& entry : panels)
            if (entry.area == area && keep(entry)) section.panels.push_back(entry);
        if (!section.panels.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

} // namespace

// The index isn't checked, so the route must be a real enum value; text from outside goes through
// adminRoute() first.
std::string_view slug(AdminRoute route) { return routeSlugs[static_cast<std::size_t>(route)]; }

// Uses only the kind and the route, so details that agree on both get the same hash and are told
// apart by equality alone.
std::size_t AdminDetailHash::operator()(const AdminDetail& detail) const
{
    std::size_t seed = static_cast<std::size_t>(detail.kind);
    seed ^= std::hash<std::string_view>{}(slug(detail.route)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

std::size_t AdminPanelHash::operator()(const AdminPanel& panel) const
{
    std::size_t seed = 0;
    // The running seed is shifted into each step, so the order of the fields matters: the same
    // text as title or as description gives a different mix.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(static_cast<std::size_t>(panel.route));
    mix(panel.folder ? std::hash<std::string>{}(*panel.folder) : 0x51ed270b);
    mix(panel.folder.has_value());
    mix(static_cast<std::size_t>(panel.area));
    for (const auto* text : {&panel.titleKey, &panel.descriptionKey, &panel.systemImage}) mix(std::hash<std::string>{}(*text));
    mix(std::hash<int>{}(panel.order));
    mix(panel.alwaysVisible);
    return seed;
}

// An exact, case-sensitive match. "scholen" is found at offset 4 and becomes the route with value
// 4; an unknown slug gives no route.
std::optional<AdminRoute> adminRoute(std::string_view slug)
{
    const auto found = std::ranges::find(routeSlugs, slug);
    if (found == routeSlugs.end()) return std::nullopt;
    return static_cast<AdminRoute>(found - routeSlugs.begin());
}

// Counts from 0 up to adminRouteCount, which gives valid routes only while the enum's values run
// on without gaps.
std::array<AdminRoute, adminRouteCount> allRoutes()
{
    std::array<AdminRoute, adminRouteCount> routes{};
    for (std::size_t index = 0; index < adminRouteCount; ++index) routes[index] = static_cast<AdminRoute>(index);
    return routes;
}

std::string_view rawValue(AdminArea area) { return areaInfo[static_cast<std::size_t>(area)].rawValue; }

// Matches the raw value, not the title key; an unknown text gives no area.
std::optional<AdminArea> adminArea(std::string_view rawValue)
{
    const auto found = std::ranges::find(areaInfo, rawValue, &AreaInfo::rawValue);
    if (found == areaInfo.end()) return std::nullopt;
    return static_cast<AdminArea>(found - areaInfo.begin());
}

std::array<AdminArea, adminAreaCount> allAreas()
{
    std::array<AdminArea, adminAreaCount> areas{};
    for (std::size_t index = 0; index < adminAreaCount; ++index) areas[index] = static_cast<AdminArea>(index);
    return areas;
}

std::string_view titleKey(AdminArea area) { return areaInfo[static_cast<std::size_t>(area)].titleKey; }
std::string_view symbol(AdminArea area) { return areaInfo[static_cast<std::size_t>(area)].symbol; }

bool isPolicyRoute(AdminRoute route) { return contains(policyRoutes, route); }
bool isUncountedRoute(AdminRoute route) { return contains(uncountedRoutes, route); }

// A claim that is absent and one that is present but false both read as false.
bool AdminAudience::claim(std::string_view name) const
{
    const auto found = claims.find(name);
    return found != claims.end() && found->second;
}

bool AdminAudience::isAdministrator() const { return claim("admin") || claim("badmin") || claim("super"); }
// A higher claim takes the role away: someone with both "admin" and "badmin" is treated as a board
// administrator, not as a school administrator.
bool AdminAudience::isSchoolAdmin() const { return claim("admin") && !claim("badmin") && !claim("super"); }
bool AdminAudience::isSchoolOrSuper() const { return brand.value() == DesktopBrand::school || claim("super"); }

// The first gate of canSee(): a refusal here is final, even for "super" or an always visible
// panel. The route rules come before the general school administrator rule, so a listed route is
// settled by its own rule.
bool AdminAudience::roleAllows(const AdminPanel& entry) const
{
    if (isPolicyRoute(entry.route)) return claim("badmin") || claim("super") || isSchoolAdmin();
    if (contains(schoolAdminRoutes, entry.route)) return isSchoolAdmin();
    if (entry.route == R::schoolBranding) return isSchoolAdmin() && allowsSchoolBranding;
    // An empty optional differs from "scholen", so panels without a folder pass this test.
    if (isSchoolAdmin()) return entry.folder != "scholen" && entry.route != R::omgeving;
    return true;
}

// Says whether the alwaysVisible flag counts for this audience. A false here doesn't hide the
// panel; canSee() then goes on to the "super" claim and the folder right.
bool AdminAudience::managesPanel(const AdminPanel& entry) const
{
    if (isPolicyRoute(entry.route)) return claim("badmin") || claim("super") || isSchoolAdmin();
    if (contains(boardRoutes, entry.route)) return claim("badmin") || claim("super");
    if (contains(schoolAdminRoutes, entry.route)) return isSchoolAdmin();
    if (entry.route == R::schoolBranding) return isSchoolAdmin() && allowsSchoolBranding;
    return true;
}

// The order of the tests is the rule: role veto, the two routes with their own answer, the always
// visible flag, "super", and last the folder right. For R::medewerkers a user without "super" gets
// through only with "tenant", "medewerkers", "view" set to true in the permissions, while a
// "super" passes without them.
bool AdminAudience::canSee(const AdminPanel& entry) const
{
    if (!roleAllows(entry)) return false;
    // Settled here in full, so a view right on its folder "chatberichten" doesn't open it.
    if (entry.route == R::apiVoorschot) return isSchoolOrSuper() && (claim("badmin") || claim("super"));
    // Needs no right of its own, because organisationSections() adds this panel only when
    // invoiceAvailable is set.
    if (entry.route == R::factuurverwerking) return true;
    if (entry.alwaysVisible && managesPanel(entry)) return true;
    if (claim("super")) return true;
    // From here on a missing piece refuses: no folder, no permissions, no "tenant" entry, no map
    // for the folder, or a view that isn't true.
    if (!entry.folder || !permission) return false;
    const auto tenantRights = permission->find("tenant");
    if (tenantRights == permission->end()) return false;
    const auto* folder = tenantRights->second[*entry.folder];
    if (!folder || !folder->mapValue()) return false;
    const auto* view = (*folder)["view"];
    return view && view->boolValue() == true;
}

// A folder not named here is open to everyone, so a new central panel that needs a claim must get
// a line here or a case in centralAllows(). "super" gives no pass: without "support" it doesn't
// open "tenants".
bool AdminAudience::centralClaimAllows(const std::optional<std::string>& folder) const
{
    if (!folder) return true;
    const auto& name = *folder;
    if (name == "accounts" || name == "permissies") return claim("management");
    if (name == "bestanden" || name == "modellen" || name == "tenants") return claim("support");
    if (name == "documentatie") return claim("videos") || claim("content");
    if (name == "videos") return claim("videos");
    if (name == "abonnementen") return claim("finance");
    if (name == "klanten" || name == "notities") return claim("accountbeheer");
    if (name == "nieuws") return claim("content");
    return true;
}

// A case for the route overrides the folder's claim. R::facturatie and R::apiVoorschotten share
// the folder "abonnementen": "finance" opens the first, but the second needs "super". "verbruik",
// "nieuwsbrieven" and "logboek" have no line in centralClaimAllows(), so these cases are their
// only limit.
bool AdminAudience::centralAllows(const AdminPanel& entry) const
{
    switch (entry.route) {
    case R::verbruik: case R::apiVoorschotten: return claim("super");
    case R::nieuwsbrieven: return brand.value() == DesktopBrand::school && claim("super");
    case R::logboek: return claim("super") || claim("support") || claim("management");
    default: return centralClaimAllows(entry.folder);
    }
}

std::vector<AdminSection> AdminAudience::sections() const
{
    // The tenant "default" gets the central console, judged by claims; other tenants get the
    // organisation's panels, judged by canSee().
    return tenant == "default" ? centralSections(*this) : organisationSections(*this);
}

// The panels an organisation starts with, whatever the user's role. They come unsorted and
// unfiltered: organisationSections() adds to them, sorts them by order and applies canSee().
std::vector<AdminPanel> basePanels(DesktopBrand brand)
{
    const bool school = brand.value() == DesktopBrand::school;
    std::vector<AdminPanel> panels{
        panel(R::accounts, "accounts", A::deelnemers, "PANELS.ACCOUNTS", "PANELS_DESC.ACCOUNTS", "person.crop.circle.badge.checkmark", 30),
        panel(R::assistenten, "assistenten", A::contentLeren, "PANELS.ASSISTENTEN", "PANELS_DESC.ASSISTENTEN", "sparkles", 40),
        panel(R::chatberichten, "chatberichten", A::kosten, "PANELS.CHATBERICHTEN", "PANELS_DESC.CHATBERICHTEN", "bubble.left.and.bubble.right", 20),
        panel(R::apiVoorschot, "chatberichten", A::kosten, "PANELS.API_VOORSCHOT", "PANELS_DESC.API_VOORSCHOT", "creditcard", 0),
        panel(R::documentatie, "documentatie", A::contentLeren, "PANELS.KENNISBANK", "PANELS_DESC.KENNISBANK", "books.vertical", 10),
        panel(R::videos, "videos", A::contentLeren, "PANELS.VIDEOS", "PANELS_DESC.VIDEOS", "play.rectangle", 50),
        panel(R::medewerkers, "medewerkers", A::deelnemers, "PANELS.MEDEWERKERS", "PANELS_DESC.MEDEWERKERS", "person.text.rectangle", 10),
        panel(R::modellen, "modellen", A::aiControles, "PANELS.MODELLEN", "PANELS_DESC.MODELLEN", "cpu", 10),
        panel(R::scholen, "scholen", A::registratie, BrandPolicy(NativeBrand(static_cast<NativeBrand::Case>(brand.value()))).adminPanelTitleKey("PANELS.SCHOLEN"),
              school ? "PANELS_DESC.SCHOLEN" : "PANELS_DESC.VESTIGINGEN", "building.columns", 20),
        panel(R::vakken, "vakken", A::contentLeren, school ? "PANELS.VAKKEN" : "PANELS.ONDERWERPEN",
              school ? "PANELS_DESC.VAKKEN" : "PANELS_DESC.ONDERWERPEN", "square.grid.2x2", 30),
    };
    // Outside the school brand these routes are absent, which is why organisationSections() may
    // find no R::chats panel to replace.
    if (school) {
        panels.push_back(panel(R::chats, "chats", A::kosten, "PANELS.CHATS_KOSTEN", "PANELS_DESC.CHATS_KOSTEN", "eurosign.circle", 10));
        panels.push_back(panel(R::groepen, "groepen", A::registratie, "PANELS.GROEPEN", "PANELS_DESC.GROEPEN", "person.3", 30));
        panels.push_back(panel(R::leerlingen, "leerlingen", A::deelnemers, "PANELS.LEERLINGEN", "PANELS_DESC.LEERLINGEN", "graduationcap", 20));
        panels.push_back(panel(R::lesgroepen, "lesgroepen", A::registratie, "PANELS.INLOGCODES", "PANELS_DESC.INLOGCODES", "key", 40));
        panels.push_back(panel(R::lessen, "lessen", A::contentLeren, "PANELS.LESSEN", "PANELS_DESC.LESSEN", "book.closed", 20));
    }
    return panels;
}

// Compares the route only, so the first definition added wins, with its area, folder and order; a
// later one for the same route is dropped without notice.
void appendPanelOnce(std::vector<AdminPanel>& panels, const AdminPanel& entry)
{
    if (std::ranges::find(panels, entry.route, &AdminPanel::route) == panels.end()) panels.push_back(entry);
}

// All orders are 99 and nothing is sorted here, so the sequence in which panels are added is the
// sequence shown within each area.
std::vector<AdminSection> centralSections(const AdminAudience& audience)
{
    const bool school = audience.brand.value() == DesktopBrand::school;
    std::vector<AdminPanel> panels{
        panel(R::klanten, "klanten", A::centralCustomers, "PANELS.KLANTEN", "PANELS_DESC.KLANTEN", "briefcase", 99),
        panel(R::omgevingen, "tenants", A::centralCustomers, "PANELS.OMGEVINGEN", "PANELS_DESC.OMGEVINGEN", "gearshape.2", 99),
        panel(R::accounts, "accounts", A::centralCustomers, "PANELS.ACCOUNTS", "PANELS_DESC.ACCOUNTS", "person.crop.circle.badge.checkmark", 99),
        panel(R::logboek, "logboek", A::centralCustomers, "SYSTEM_LOGBOOK.TITLE", "SYSTEM_LOGBOOK.DESCRIPTION", "list.bullet.rectangle", 99),
        panel(R::notities, "notities", A::centralCustomers, "PANELS.NOTITIES", "PANELS_DESC.NOTITIES", "note.text", 99),
    };
    // Shares the folder "klanten" with R::klanten, so the claim "accountbeheer" opens both.
    if (school) panels.push_back(panel(R::duo, "klanten", A::centralCustomers, "PANELS.DUO", "PANELS_DESC.DUO", "building.columns", 99));
    panels.push_back(panel(R::facturatie, "abonnementen", A::centralFinance, "PANELS.FACTURATIE", "PANELS_DESC.FACTURATIE", "doc.plaintext", 99));
    panels.push_back(panel(R::verbruik, "verbruik", A::centralFinance, "AI_USAGE.TITLE", "PANELS_DESC.AI_VERBRUIK_OMGEVINGEN", "chart.bar", 99));
    panels.push_back(panel(R::apiVoorschotten, "abonnementen", A::centralFinance, "PANELS.API_VOORSCHOTTEN", "PANELS_DESC.API_VOORSCHOTTEN", "creditcard", 99));
    panels.push_back(panel(R::documentatie, "documentatie", A::centralContent, "PANELS.KENNISBANK", "PANELS_DESC.KENNISBANK", "books.vertical", 99));
    panels.push_back(panel(R::videos, "videos", A::centralContent, "PANELS.VIDEOS", "PANELS_DESC.VIDEOS", "play.rectangle", 99));
    panels.push_back(panel(R::bestanden, "bestanden", A::centralContent, "PANELS.BESTANDEN", "PANELS_DESC.BESTANDEN", "folder", 99));
    panels.push_back(panel(R::nieuws, "nieuws", A::centralContent, "PANELS.NIEUWS", "PANELS_DESC.NIEUWS", "newspaper", 99));
    if (school) panels.push_back(panel(R::nieuwsbrieven, "nieuwsbrieven", A::centralContent, "NEWSLETTERS.TITLE", "NEWSLETTERS.TITLE", "envelope", 99));
    panels.push_back(panel(R::modellen, "modellen", A::centralSystem, "PANELS.MODELLEN", "PANELS_DESC.MODELLEN", "cpu", 99));
    panels.push_back(panel(R::permissies, "permissies", A::centralSystem, "PANELS.PERMISIES", "PANELS_DESC.PERMISIES", "person.badge.key", 99));
    return grouped(panels, {A::centralCustomers, A::centralFinance, A::centralContent, A::centralSystem},
                   [&](const AdminPanel& entry) { return audience.centralAllows(entry); });
}

// Collects the candidates for the role, then sorts and filters them. The steps build on each
// other: base panels come first because appendPanelOnce() keeps the earliest per route, and flags
// and replacements come before canSee() reads them.
std::vector<AdminSection> organisationSections(const AdminAudience& audience)
{
    const bool school = audience.brand.value() == DesktopBrand::school;
    auto panels = basePanels(audience.brand);
    const bool board = audience.claim("badmin");
    const bool super = audience.claim("super");
    if (board && !super) appendPanelOnce(panels, roleDefinition(1));
    // Definitions 6 and 10 are for the school brand only; in other brands a "badmin" gets the
    // remaining eight.
    if (board)
        for (const int number : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11})
            if (school || (number != 6 && number != 10)) appendPanelOnce(panels, roleDefinition(number));
    // Excludes the block above, since a school administrator has no "badmin" claim. Access times
    // therefore come from definition 15 here and land under aiControles, not veiligheidPrivacy.
    if (audience.isSchoolAdmin()) {
        if (audience.allowsSchoolBranding) appendPanelOnce(panels, roleDefinition(12));
        for (const int number : {13, 14, 6, 7, 15})
            if (school || (number != 6 && number != 15)) appendPanelOnce(panels, roleDefinition(number));
    }
    // Definition 16 is always visible and its route has no role rule, so this flag alone decides
    // whether the user sees the panel.
    if (audience.coderenAllowed) appendPanelOnce(panels, roleDefinition(16));
    // Matters for a "super" without "badmin"; for the other two roles definition 7 was already
    // added above and this call changes nothing.
    if (board || super || audience.isSchoolAdmin()) appendPanelOnce(panels, roleDefinition(7));
    if (audience.isAdministrator()) {
        // With the flag set, canSee() no longer asks an administrator for the folder right on
        // these routes.
        for (auto& entry : panels)
            if (contains(adminAlwaysVisibleRoutes, entry.route)) entry.alwaysVisible = true;
        if (audience.isSchoolOrSuper()) {
            const auto chats = std::ranges::find(panels, R::chats, &AdminPanel::route);
            auto budget = roleDefinition(17);
            // The school brand already has a chats panel, which is replaced in place and keeps its
            // folder. A "super" in another brand has none, so there the budget panel is added
            // without a folder.
            if (chats != panels.end()) {
                budget.folder = "chats";
                *chats = std::move(budget);
            } else {
                panels.push_back(std::move(budget));
            }
        } else {
            std::erase_if(panels, [](const AdminPanel& entry) { return entry.route == R::chats; });
        }
    }
    // Offered to every user of the school brand, but both are policy routes, so roleAllows()
    // leaves them to administrators although they are marked always visible.
    if (school) {
        appendPanelOnce(panels, roleDefinition(18));
        appendPanelOnce(panels, roleDefinition(19));
    }
    if (audience.invoiceAvailable) panels.push_back(roleDefinition(20));
    // Stable, so panels with equal order stay as added: R::pii and R::themawaarschuwingen both
    // have 20, and for a "badmin" R::pii comes first because it was added earlier. The sort must
    // precede grouped(), which only splits the list.
    std::ranges::stable_sort(panels, {}, &AdminPanel::order);
    // The central areas aren't listed, so a panel placed in one of them would not appear for an
    // organisation.
    return grouped(panels,
                   {A::registratie, A::deelnemers, A::contentLeren, A::aiControles, A::kosten, A::veiligheidPrivacy,
                    A::maatwerkModules},
                   [&](const AdminPanel& entry) { return audience.canSee(entry); });
}

} // namespace Korvane::Admin
