// What the console's routes are shown with: the screen registry, the placeholder, titles and the forms resource.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
class L10n;
struct WorkspaceServices;
} // namespace Korvane

namespace Korvane::Admin {

// What a route's screen is made with: the console's workspace (its admin model, audience, pending
// searches), the window's services and translator.
struct AdminScreenInputs {
    AdminWorkspace& workspace;
    const WorkspaceServices& services;
    L10n& l10n;
    // The school a school's own screen was pushed for; none: the console's chosen school.
    std::optional<std::string> school = std::nullopt;
};
// A pushed screen with this property true hides the console's back button while the model is busy.
inline constexpr const char* hidesBackWhileBusyProperty = "hidesBackWhileBusy";
// A pushed page with this text property is titled by it rather than by the title it was pushed
// with, so a page whose record reloads keeps its navigation title in step.
inline constexpr const char* pageTitleProperty = "pageTitle";
// A screen with this property true redraws its own texts when the language changes, so the console
// keeps it, with all it holds, rather than building it again.
inline constexpr const char* followsLanguageProperty = "followsLanguage";

using AdminScreenFactory = std::function<QWidget*(const AdminScreenInputs& inputs, QWidget* parent)>;

// The screens of routes that live outside the console's own targets (the central knowledge list
// for `documentatie`, ...): the program registers a factory per route; a route without one shows
// the placeholder.
class AdminScreenRegistry {
public:
    void add(AdminRoute route, AdminScreenFactory factory) { factories_[route] = std::move(factory); }
    const AdminScreenFactory* factory(AdminRoute route) const
    {
        const auto found = factories_.find(route);
        return found == factories_.end() ? nullptr : &found->second;
    }

private:
    std::map<AdminRoute, AdminScreenFactory> factories_;
};

// The placeholder of a route without a screen in this application: the console's title, a hammer
// and that the page is not available.
class AdminUnavailable : public QWidget {
    Q_OBJECT

public:
    AdminUnavailable(AdminRoute route, L10n& l10n, QWidget* parent = nullptr);
    AdminRoute route() const { return route_; }

private:
    AdminRoute route_;
};

// One route of the console as the window shows it: its screen, the window's title and subtitle.
// It holds nothing but the workspace and the route, so it is made afresh wherever it is needed.
struct AdminRouteView {
    const AdminWorkspace& admin;
    AdminRoute route;

    // The route's screen: the overview, a registered screen, or the placeholder. `scholen` and
    // `vakken` need their form from "AdminForms"; without a valid one they show the placeholder.
    // `detail` is a screen pushed onto the navigation path: the register import exists only as the
    // schools page's detail, so its route selected from a panel shows the placeholder.
    QWidget* content(const AdminScreenInputs& inputs, const AdminScreenRegistry& registry, QWidget* parent,
                     bool detail = false) const;
    // The key of the window title: "ADMIN.TITLE" for the overview and routes not offered; for an
    // offered organisation page its form's title as the edition names it; else the offered panel's title.
    std::string titleKey() const;
    // The window title, read from the "Admin" table.
    std::string title(const L10n& l10n) const;
    // The window subtitle: the selected school's name in the user's own tenant, else the
    // administered tenant's title.
    std::string subtitle() const;
};

// The screen of a pushed detail: its route's.
QWidget* makeDetailScreen(const AdminDetail& detail, const AdminScreenInputs& inputs, const AdminScreenRegistry& registry,
                          QWidget* parent);

// The routes whose screens keep the default button style (those given the workspace itself); every
// other route's screen draws its buttons borderless. Built once, on first use.
bool usesDefaultButtonStyle(AdminRoute route);

// The key of a pushed detail's title: its route's, "ADMIN.DUO_IMPORT.TITLE" for the register import
// the schools page pushes.
std::string detailTitleKey(const AdminWorkspace& workspace, const AdminDetail& detail);

// The form list of "AdminForms" when the whole list decodes (every form with "id", "title",
// "schema", "database", "superOnly" and "fields", every field with "key", "label", "kind",
// "required" and "immutable"); one malformed form fails it all.
std::optional<std::vector<DesktopCore::AnyValue>> decodeAdminForms(const std::string& formsJSON);
// The first form whose "id" is the route's slug.
std::optional<DesktopCore::AnyValue> adminForm(const std::vector<DesktopCore::AnyValue>& forms, AdminRoute route);
// The resource's forms, read and decoded at every call, so a file mended meanwhile is taken;
// none when it is missing or malformed.
std::optional<std::vector<DesktopCore::AnyValue>> adminForms();

} // namespace Korvane::Admin
