// What the console's routes are shown with: the screen registry, the placeholder, titles and the forms resource.

#include "Korvane/Admin/Shell/AdminRouteView.h"

#include "Korvane/Admin/Shell/AdminOverviewView.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Builds what a console route is shown with: its widget, its title key and its subtitle. content()
// chooses between the overview, a registered factory's screen and the AdminUnavailable
// placeholder, then marks the screen borderless unless usesDefaultButtonStyle() exempts the route.
// For `scholen` and `vakken` both content() and titleKey() go through adminForms() and
// adminForm(), so a malformed resource costs the route its editor as well as its form title. Views
// keep no state between calls; what lasts is one event filter on the application and the static
// set of routes.
AdminUnavailable::AdminUnavailable(AdminRoute route, L10n& l10n, QWidget* parent) : QWidget(parent), route_(route)
{
    setObjectName(QStringLiteral("adminUnavailable"));
    auto* layout = new QVBoxLayout(this);
    // This stretch and the one after the description share the spare height, which keeps the block
    // vertically centred.
    layout->addStretch();
    auto* icon = new QLabel(this);
    showSymbol(icon, "hammer", 48, QPalette::PlaceholderText);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QString::fromStdString(l10n.text("ADMIN.TITLE")), this);
    title->setAlignment(Qt::AlignCenter);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    title->setFont(font);
    auto* description = new QLabel(QString::fromStdString(l10n.text("NATIVE.ADMIN.NOT_AVAILABLE")), this);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch();
}

// Checks shape and hands the values back as parsed, so callers may read the checked keys without
// testing them again, as titleKey() does with "title". An empty array passes as a list of no
// forms, which differs from the nullopt of a failure, though adminForm() then finds nothing either
// way.
std::optional<std::vector<AnyValue>> decodeAdminForms(const std::string& formsJSON)
{
    const auto parsed = DesktopCore::JSONValue::parse(formsJSON);
    if (!parsed) return std::nullopt;
    const auto forms = parsed->anyValue();
    if (!forms.arrayValue()) return std::nullopt;
    const auto isText = [](const AnyValue* value) { return value && value->stringValue(); };
    const auto isFlag = [](const AnyValue* value) { return value && value->kind() == AnyValue::Kind::Bool; };
    // One malformed form fails the whole list, as a strict decoder of the list would.
    for (const auto& form : *forms.arrayValue()) {
        // The order matters: the map test comes before the key lookups, and "fields" is tested for
        // presence before its array is read. A flag has to be a real boolean, so "superOnly":
        // "true" fails.
        if (!form.mapValue() || !isText(form["id"]) || !isText(form["title"]) || !isText(form["schema"]) ||
            !isText(form["database"]) || !isFlag(form["superOnly"]) || !form["fields"] || !form["fields"]->arrayValue())
            return std::nullopt;
        for (const auto& field : *form["fields"]->arrayValue()) {
            if (!field.mapValue() || !isText(field["key"]) || !isText(field["label"]) || !isText(field["kind"]) ||
                !isFlag(field["required"]) || !isFlag(field["immutable"]))
                return std::nullopt;
            // "options" may be absent or null, as a field without choices has it; once present it
            // must be an array whose entries each carry a text "value" and "label".
            if (const auto* options = field["options"]; options && !options->isNull()) {
                if (!options->arrayValue()) return std::nullopt;
                for (const auto& option : *options->arrayValue())
                    if (!option.mapValue() || !isText(option["value"]) || !isText(option["label"])) return std::nullopt;
            }
        }
    }
    return *forms.arrayValue();
}

// Gives the form back by value, so the result does not depend on the list living on. The id is
// checked again here because the list may come from a caller that did not decode it strictly.
std::optional<AnyValue> adminForm(const std::vector<AnyValue>& forms, AdminRoute route)
{
    for (const auto& form : forms)
        if (const auto* id = form["id"]; id && id->stringValue() && *id->stringValue() == slug(route)) return form;
    return std::nullopt;
}

// A missing file and a malformed one both end as nullopt, so callers cannot tell them apart. Each
// call costs a file read and a parse.
std::optional<std::vector<AnyValue>> adminForms()
{
    const auto text = DesktopCore::ResourceFolder::readText("AdminForms.json");
    if (!text) return std::nullopt;
    return decodeAdminForms(*text);
}

namespace {

constexpr const char* borderlessProperty = "borderlessButtons";

// Flattens each push button as it is first polished when it stands inside a screen marked
// borderless, so buttons a screen makes after it is built are reached too. A default button, and
// any button of a dialog the screen opens, keeps its frame.
class BorderlessButtons final : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, this sees the events of other objects too, so the cheap type
    // test comes first. It returns false on every path because the button still has to receive its
    // own Polish event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Polish) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || button->isDefault() || button->isFlat()) return false;
        // The walk stops at the first window. A button in a row of a marked screen reaches the
        // mark and is flattened; one in a dialog parented to that screen meets the dialog first
        // and keeps its frame.
        for (auto* widget = button->parentWidget(); widget && !widget->isWindow(); widget = widget->parentWidget())
            if (widget->property(borderlessProperty).toBool()) {
                button->setFlat(true);
                break;
            }
        return false;
    }
};

// The static initialiser installs the filter on the first call and not again, however many screens
// are marked, so the application object must exist by then.
void drawButtonsBorderless(QWidget& screen)
{
    static auto* filter = [] {
        auto* made = new BorderlessButtons(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(made);
        return made;
    }();
    (void)filter;
    screen.setProperty(borderlessProperty, true);
    // Buttons the factory already made are flattened directly, since one that has been polished
    // would not pass the filter again. Comparing windows leaves out buttons of dialogs that are
    // children of the screen.
    for (auto* button : screen.findChildren<QPushButton*>())
        if (!button->isDefault() && button->window() == screen.window()) button->setFlat(true);
}

} // namespace

QWidget* AdminRouteView::content(const AdminScreenInputs& inputs, const AdminScreenRegistry& registry, QWidget* parent,
                                 bool detail) const
{
    if (route == AdminRoute::overview) return new AdminOverviewView(inputs.workspace, inputs.l10n, parent);
    // The register import counts as having no factory unless it is pushed: `duo` with `detail`
    // false goes to the placeholder even when a factory is registered, while makeDetailScreen()
    // passes true and gets the screen.
    const auto* factory = route == AdminRoute::duo && !detail ? nullptr : registry.factory(route);
    // The organisation editor needs the route's form; without one the route shows the placeholder.
    if ((route == AdminRoute::scholen || route == AdminRoute::vakken) && factory)
        if (const auto forms = adminForms(); !forms || !adminForm(*forms, route)) factory = nullptr;
    // A factory may also return null; that case and each cleared `factory` above meet in the same
    // placeholder, so the caller gets a widget in every case.
    QWidget* screen = factory ? (*factory)(inputs, parent) : nullptr;
    if (!screen) screen = new AdminUnavailable(route, inputs.l10n, parent);
    if (!usesDefaultButtonStyle(route)) drawButtonsBorderless(*screen);
    return screen;
}

QWidget* makeDetailScreen(const AdminDetail& detail, const AdminScreenInputs& inputs, const AdminScreenRegistry& registry,
                          QWidget* parent)
{
    return AdminRouteView{inputs.workspace, detail.route}.content(inputs, registry, parent, true);
}

// A route missing from this set gets borderless buttons, so a new route whose screen needs framed
// ones has to be added here.
bool usesDefaultButtonStyle(AdminRoute route)
{
    static const std::set<AdminRoute> routes{
        AdminRoute::overview, AdminRoute::medewerkers,   AdminRoute::leerlingen,     AdminRoute::groepen, AdminRoute::accounts,
        AdminRoute::pii,      AdminRoute::features,      AdminRoute::toegangstijden, AdminRoute::chatberichten,
        AdminRoute::lessen,   AdminRoute::permissies,    AdminRoute::coderen,        AdminRoute::factuurverwerking,
    };
    return routes.contains(route);
}

std::string AdminRouteView::titleKey() const
{
    if (route == AdminRoute::overview) return "ADMIN.TITLE";
    const auto panel = admin.panel(route);
    // The panel is tested before the form is looked up, so a route the audience is not offered
    // keeps the console's title even when the resource has a form for it.
    if (!panel) return "ADMIN.TITLE";
    // An organisation page is titled by its form, which may name the collection apart from the panel.
    if (route == AdminRoute::scholen || route == AdminRoute::vakken)
        if (const auto forms = adminForms())
            if (const auto form = adminForm(*forms, route))
                return BrandPolicy(NativeBrand(static_cast<NativeBrand::Case>(admin.audience().brand.value())))
                    .adminPanelTitleKey(*(*form)["title"]->stringValue());
    // Organisation pages also end here when the resource is missing, malformed or has no form for
    // the route.
    return panel->titleKey;
}

std::string AdminRouteView::title(const L10n& l10n) const
{
    return NativeNavigationTitle{titleKey(), "Admin"}.title(l10n);
}

std::string AdminRouteView::subtitle() const
{
    const auto& model = admin.admin();
    // Both conditions must hold for a school's name to show. An administrator of tenant "a"
    // working in "a" sees the chosen school, and after switching to "b" sees the title of "b";
    // with the audience's tenant "default" the tenant's title shows even at home.
    if (model.tenant().tenant == admin.context().tenant.tenant && admin.audience().tenant != "default") {
        for (const auto& school : model.schools())
            if (school.id == model.schoolID()) return school.name;
        // With no school matching the chosen id the subtitle stays empty rather than falling back
        // to the tenant's title.
        return {};
    }
    return model.tenant().titel;
}

std::string detailTitleKey(const AdminWorkspace& workspace, const AdminDetail& detail)
{
    // The register import is reached only as the schools page's detail, never from a panel of its own.
    if (detail.route == AdminRoute::duo) return "ADMIN.DUO_IMPORT.TITLE";
    return AdminRouteView{workspace, detail.route}.titleKey();
}

} // namespace Korvane::Admin
