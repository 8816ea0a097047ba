// How the new tenant wizard offers the customers and shows the chosen one's steps screen.

#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupView.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Setup/SetupWidgets.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

NativeTenantSetupView::NativeTenantSetupView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), tenants_(&tenants), l10n_(l10n)
{
    setObjectName(QStringLiteral("tenantSetupWizard"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    resize(760, 760);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(this);
    NativeNavigationTitle{"NATIVE_SETUP.TITLE", "Tenant"}.apply(*this, title, l10n_);
    auto font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);

    auto* list = new QWidget(pages_);
    auto* listColumn = new QVBoxLayout(list);
    listProgress_ = busyBar(list);
    listError_ = redLabel(list);
    listRetry_ = new QPushButton(said("DOCUMENT_PREVIEW.RETRY"), list);
    listColumn->addWidget(listProgress_);
    listColumn->addWidget(listError_);
    listColumn->addWidget(listRetry_, 0, Qt::AlignLeading);
    auto* customersBox = new QWidget(list);
    customerColumn_ = new QVBoxLayout(customersBox);
    customerColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(customersBox);
    listColumn->addStretch(1);
    pages_->addWidget(list);

    close_ = new QPushButton(said("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("setupClose"));
    layout->addWidget(close_, 0, Qt::AlignTrailing);

    connect(listRetry_, &QPushButton::clicked, this, &NativeTenantSetupView::load);
    connect(close_, &QPushButton::clicked, this, &NativeTenantSetupView::close);
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantSetupView::updateState);
    load();
}

QString NativeTenantSetupView::said(std::string_view key) const { return qt(l10n_.text(key)); }

bool NativeTenantSetupView::locked() const { return busy() || (tenants_ && tenants_->saving()); }

void NativeTenantSetupView::close()
{
    if (locked()) return;
    if (steps_) back();
    else QDialog::reject();
}

void NativeTenantSetupView::reject()
{
    // Escape and the window's close button dismiss the wizard, from either screen; never while a
    // setup call runs. Only the Close button goes back to the customers.
    if (locked()) return;
    QDialog::reject();
}

QPushButton* NativeTenantSetupView::customerButton(std::string_view customerID) const
{
    return findChild<QPushButton*>(qt("setupCustomer-" + std::string(customerID)));
}

void NativeTenantSetupView::load()
{
    if (!tenants_) return;
    listLoading_ = true;
    listError_->clear();
    updateState();
    // An empty tenant record: a super administrator is offered every customer.
    tenants_->loadCustomers({}, [guard = QPointer<NativeTenantSetupView>(this)](AdminResult<std::vector<AdminSchool>> customers) {
        if (!guard) return;
        auto& wizard = *guard;
        wizard.listLoading_ = false;
        if (customers) wizard.customers_ = *customers;
        else wizard.listError_->setText(qt(userMessage(customers.error())));
        while (auto* item = wizard.customerColumn_->takeAt(0)) {
            if (auto* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const auto& customer : wizard.customers_) {
            auto* button = new QPushButton(qt(customer.name), wizard.customerColumn_->parentWidget());
            button->setObjectName(qt("setupCustomer-" + customer.id));
            button->setMinimumHeight(40);
            QObject::connect(button, &QPushButton::clicked, &wizard, [&wizard, id = customer.id] { wizard.choose(id); });
            wizard.customerColumn_->addWidget(button);
        }
        wizard.updateState();
        Q_EMIT wizard.customersLoaded();
    });
}

void NativeTenantSetupView::choose(const std::string& customerID)
{
    if (!model_ || !tenants_ || locked() || customerID.empty()) return;
    const auto found = std::ranges::find(customers_, customerID, &AdminSchool::id);
    // A customer no longer in the list still opens, its id standing in for the name.
    auto customer = found == customers_.end() ? AdminSchool{customerID, customerID} : *found;
    // Each choice gets a steps screen of its own, so it starts from the initial state.
    if (steps_) delete steps_.data();
    steps_ = new NativeTenantSetupSteps(*model_, *tenants_, l10n_, std::move(customer), pages_);
    connect(steps_, &NativeTenantSetupSteps::busyChanged, this, &NativeTenantSetupView::updateState);
    connect(steps_, &NativeTenantSetupSteps::answered, this, &NativeTenantSetupView::answered);
    pages_->addWidget(steps_);
    pages_->setCurrentWidget(steps_);
    steps_->start();
    updateState();
}

void NativeTenantSetupView::back()
{
    if (locked()) return;
    // The steps screen and all its inputs go with the choice.
    if (steps_) delete steps_.data();
    pages_->setCurrentIndex(0);
    updateState();
}

void NativeTenantSetupView::updateState()
{
    listProgress_->setVisible(listLoading_);
    listError_->setVisible(!listError_->text().isEmpty());
    listRetry_->setVisible(!listError_->text().isEmpty() && !listLoading_);
    // Nothing starts while the steps screen or any tenant write elsewhere in the console holds the lock.
    const bool locked = this->locked();
    close_->setEnabled(!locked);
    for (auto* button : findChildren<QPushButton*>())
        if (button->objectName().startsWith(QStringLiteral("setupCustomer-"))) button->setEnabled(!locked);
}

} // namespace Korvane::Admin
