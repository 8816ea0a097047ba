// The console's vocabulary: its routes, the areas grouping them, the panels per administrator and who sees which.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"
#include "Korvane/Session/SignedInContext.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

// The console's vocabulary: its screens (routes), the areas grouping them, the panels offered per
// administrator, and the rules deciding which sections an audience sees. Pure; any thread.
namespace Korvane::Admin {

enum class AdminRoute : std::uint8_t {
    overview, medewerkers, leerlingen, accounts, scholen, groepen, lesgroepen, omgeving, branding, templates,
    schoolBranding, schoolTemplates, documentatie, lessen, vakken, assistenten, videos, modellen, tools, aiBeleid,
    features, prompts, schoolPrompts, coderen, toegangstijden, chats, chatberichten, apiVoorschot, permissies, pii,
    waarschuwingen, themawaarschuwingen, wekelijkseRapporten, factuurverwerking, verbruik, nieuwsbrieven, bestanden,
    omgevingen, facturatie, apiVoorschotten, klanten, duo, notities, nieuws, logboek,
};
inline constexpr std::size_t adminRouteCount = 45;

enum class AdminArea : std::uint8_t {
    registratie, deelnemers, contentLeren, aiControles, kosten, veiligheidPrivacy, maatwerkModules,
    centralCustomers, centralFinance, centralContent, centralSystem,
};
inline constexpr std::size_t adminAreaCount = 11;

// The route's slug ("school-branding").
std::string_view slug(AdminRoute route);
// The route of a slug, compared as stored: "school-branding" gives one, "schoolBranding" none.
std::optional<AdminRoute> adminRoute(std::string_view slug);
// Every route in declaration order.
std::array<AdminRoute, adminRouteCount> allRoutes();

// Makes the screen of a page one screen pushes for a thing it shows, its parent given. Such a page
// stands above the console's navigation path, never in it.
using AdminPageMaker = std::function<QWidget*(QWidget* parent)>;

// One screen pushed onto the console's navigation path; its one kind carries a route. Equal when
// the routes are; the hash mixes the kind's index with the route's slug.
struct AdminDetail {
    enum class Kind : std::uint8_t { route };
    Kind kind = Kind::route;
    AdminRoute route{};

    static AdminDetail of(AdminRoute route) { return {Kind::route, route}; }
    friend bool operator==(const AdminDetail&, const AdminDetail&) = default;
};
struct AdminDetailHash {
    std::size_t operator()(const AdminDetail& detail) const;
};

// The area's stored spelling: hyphenated for the organisation areas ("content-leren"), camel case
// for the central ones ("centralCustomers").
std::string_view rawValue(AdminArea area);
// The area of a stored spelling, compared as stored; any other spelling gives none.
std::optional<AdminArea> adminArea(std::string_view rawValue);
// Every area in declaration order.
std::array<AdminArea, adminAreaCount> allAreas();

std::string_view titleKey(AdminArea area);
// The symbol that heads the area's section on the overview.
std::string_view symbol(AdminArea area);

// One entry of the overview and the section list.
struct AdminPanel {
    AdminRoute route = AdminRoute::overview;
    std::optional<std::string> folder;
    AdminArea area = AdminArea::registratie;
    std::string titleKey;
    std::string descriptionKey;
    std::string systemImage;
    int order = 0;
    bool alwaysVisible = false;

    friend bool operator==(const AdminPanel&, const AdminPanel&) = default;
};

// Over every field, matching the equality, so a set keeps panels that differ in any one of them.
struct AdminPanelHash {
    std::size_t operator()(const AdminPanel& panel) const;
};

struct AdminSection {
    AdminArea area;
    std::vector<AdminPanel> panels;
};

// Who administers which tenant; the claims hold only the Boolean entries of the user's claims.
struct AdminAudience {
    std::map<std::string, bool, std::less<>> claims;
    std::string tenant;
    DesktopBrand brand = DesktopBrand::school;
    std::optional<Record> permission;
    bool allowsSchoolBranding = false;
    bool coderenAllowed = false;
    bool invoiceAvailable = false;

    bool claim(std::string_view name) const;
    bool isAdministrator() const;
    bool isSchoolAdmin() const;
    bool isSchoolOrSuper() const;

    bool roleAllows(const AdminPanel& panel) const;
    bool managesPanel(const AdminPanel& panel) const;
    bool canSee(const AdminPanel& panel) const;
    bool centralAllows(const AdminPanel& panel) const;
    bool centralClaimAllows(const std::optional<std::string>& folder) const;

    // The central catalogue in "default", the organisation catalogue elsewhere; no empty section.
    std::vector<AdminSection> sections() const;
};

std::vector<AdminPanel> basePanels(DesktopBrand brand);
std::vector<AdminSection> centralSections(const AdminAudience& audience);
std::vector<AdminSection> organisationSections(const AdminAudience& audience);
void appendPanelOnce(std::vector<AdminPanel>& panels, const AdminPanel& panel);

bool isPolicyRoute(AdminRoute route);
bool isUncountedRoute(AdminRoute route);

} // namespace Korvane::Admin
