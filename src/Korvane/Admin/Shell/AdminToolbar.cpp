// How the console's pickers are filled from the workspace and what choosing in them does.

#include "Korvane/Admin/Shell/AdminToolbar.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace Korvane::Admin {

// Fills two combo boxes from the workspace's current model and writes the user's choices back.
// Both listen to `activated`, which only a user's choice emits, so a refill is never taken for a
// choice. When the workspace changes its model, `watchAdmin` moves the connections to the new one
// and refills; changed lists, a changed school or a new language go straight to `fill`. A tenant
// choice may be held by the leave guard, while a school choice is written at once.
AdminToolbar::AdminToolbar(AdminWorkspace& admin, DesktopBrand edition, L10n& l10n, QWidget* parent)
    : QWidget(parent), admin_(admin), edition_(edition), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminToolbar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tenantPicker_ = new QComboBox(this);
    tenantPicker_->setObjectName(QStringLiteral("adminTenantPicker"));
    tenantPicker_->setMinimumWidth(160);
    schoolPicker_ = new QComboBox(this);
    schoolPicker_->setObjectName(QStringLiteral("adminSchoolPicker"));
    schoolPicker_->setMinimumWidth(160);
    layout->addWidget(tenantPicker_);
    layout->addWidget(schoolPicker_);
    connect(tenantPicker_, &QComboBox::activated, this, &AdminToolbar::chooseTenant);
    connect(schoolPicker_, &QComboBox::activated, this,
            [this](int index) { admin_.admin().setSchoolID(schoolPicker_->itemData(index).toString().toStdString()); });
    connect(&admin_, &AdminWorkspace::adminChanged, this, &AdminToolbar::watchAdmin);
    connect(&l10n_, &L10n::changed, this, &AdminToolbar::fill);
    watchAdmin();
}

void AdminToolbar::chooseTenant(int index)
{
    const auto key = tenantPicker_->itemData(index).toString().toStdString();
    // Looks the tenant up by key when it runs, not now, because a guard may run it later against a
    // changed list; a key no longer listed switches nothing.
    const auto change = [this, key] {
        for (const auto& tenant : admin_.tenantChoices())
            if (tenant.tenant == key) return admin_.switchTenant(tenant);
    };
    // Choosing the current tenant again skips the guard, and a guard returning false lets the
    // switch run here. Only a held choice reaches the refill below.
    if (key == admin_.admin().tenant().tenant || !guard_ || !guard_(change)) return change();
    // The picker shows the tenant in use until the switch goes through.
    QMetaObject::invokeMethod(this, &AdminToolbar::fill, Qt::QueuedConnection);
}

void AdminToolbar::watchAdmin()
{
    // Drops all connections from the previous model to this toolbar, so its later changes cause no
    // refill.
    if (watched_) disconnect(watched_, nullptr, this, nullptr);
    watched_ = &admin_.admin();
    for (auto signal : {&NativeAdminModel::schoolsChanged, &NativeAdminModel::schoolIDChanged,
                        &NativeAdminModel::adminTenantsChanged})
        connect(watched_, signal, this, &AdminToolbar::fill);
    // The root model is watched too when another one is current. This runs again on each model
    // change, and the unique connection keeps one change from refilling several times.
    if (admin_.rootAdmin() && admin_.rootAdmin() != watched_)
        connect(admin_.rootAdmin(), &NativeAdminModel::adminTenantsChanged, this, &AdminToolbar::fill,
                Qt::UniqueConnection);
    fill();
}

void AdminToolbar::fill()
{
    const auto& model = admin_.admin();
    const auto choices = admin_.tenantChoices();
    tenantPicker_->clear();
    const bool switchable = admin_.canSwitchTenant() && !choices.empty();
    tenantPicker_->setVisible(switchable);
    const auto environment = qt(l10n_.text("ADMIN.POLICY_COMMON.ENVIRONMENT"));
    tenantPicker_->setToolTip(environment);
    tenantPicker_->setAccessibleName(environment);
    for (const auto& tenant : choices)
        tenantPicker_->addItem(symbolIcon("building.2"), qt(tenant.titel), qt(tenant.tenant));
    // A tenant outside the list shows no choice, never the first listed one as if it were chosen.
    tenantPicker_->setCurrentIndex(tenantPicker_->findData(qt(model.tenant().tenant)));

    schoolPicker_->clear();
    const auto& schools = model.schools();
    const bool school = edition_ == DesktopBrand::school;
    // Two schools show the picker to everyone, a single one only to those who can switch tenant,
    // and none hides it.
    schoolPicker_->setVisible(schools.size() > 1 || (admin_.canSwitchTenant() && !schools.empty()));
    const auto label = qt(l10n_.text(school ? "ADMIN.SCHOOL" : "KENNISBANK.SECTIONS.LOCATION"));
    schoolPicker_->setToolTip(label);
    schoolPicker_->setAccessibleName(label);
    if (model.isRootSuper())
        schoolPicker_->addItem(
            symbolIcon("building.columns"),
            qt(l10n_.text(school ? "ADMIN.ALL_SCHOOLS" : "MEDEWERKER_FORMULIER.FORM.ALL_BRANCHES_LABEL")), QString());
    for (const auto& entry : schools)
        schoolPicker_->addItem(symbolIcon("building.columns"), qt(entry.name), qt(entry.id));
    // No school selected, or one outside the list, shows no choice rather than the first school.
    schoolPicker_->setCurrentIndex(schoolPicker_->findData(qt(model.schoolID())));
}

} // namespace Korvane::Admin
