// How one tenant's page lays out its Active switch, agreement, billing and form links.

#include "Korvane/Admin/Tenants/Editor/NativeTenantSections.h"

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Tenants/NativeTenantView.h"
#include "Korvane/Admin/Tenants/Agreement/NativeAgreementView.h"
#include "Korvane/Admin/Tenants/Agreement/NativeBillingView.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantForm.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

// Builds one tenant's page and keeps it in step with the list and the tenant model. The list's
// loaded signal and the model's changed signal both end in refresh(), which reads the record again
// through current() and redraws the title, the switch and the error. A click on the switch runs
// through askStatus(), a confirmed question and the model's setPublished(), then a list reload.
// The other buttons push pages onto the console's navigation. The pointers question_, editor_ and
// sheet_ each block a second question, form or sheet while the first one exists.
NativeTenantSections::NativeTenantSections(NativeTenantView& list, NativeAdminModel& model, NativeTenantRecord source, L10n& l10n,
                                           QWidget* parent)
    : QWidget(parent), list_(list), model_(&model), source_(std::move(source)), l10n_(l10n)
{
    setObjectName(QStringLiteral("tenantOverview"));
    setMaximumWidth(760);
    auto* layout = new QVBoxLayout(this);

    // For other users active_ and error_ stay null, which is why refresh() tests active_ before it
    // touches either.
    if (list_.tenantModel().isSuper()) {
        auto* status = new QGroupBox(qt(l10n_.text("ADMIN.STATUS")), this);
        auto* column = new QVBoxLayout(status);
        active_ = new QCheckBox(qt(l10n_.text("GROUPS.ACTIVE")), status);
        active_->setObjectName(QStringLiteral("tenantOverviewActive"));
        error_ = new QLabel(status);
        error_->setObjectName(QStringLiteral("tenantOverviewError"));
        error_->setWordWrap(true);
        Appearance::showInTone(error_, Appearance::Tone::error);
        column->addWidget(active_);
        column->addWidget(error_);
        layout->addWidget(status);
        // The switch shows the stored status; it moves for good only when the reload brings it.
        connect(active_, &QCheckBox::clicked, this, [this](bool on) {
            // setChecked() does not emit clicked, so neither this step back nor refresh() raises
            // the question again. With a stored status of active, a click arrives with on = false,
            // the box returns to checked, and the question is about false.
            active_->setChecked(!on);
            askStatus(on);
        });
    }

    auto* billing = new QGroupBox(qt(l10n_.text("SHARED.NAVIGATION.FACTURATIE")), this);
    billing->setObjectName(QStringLiteral("tenantOverviewBillingSection"));
    auto* billingColumn = new QVBoxLayout(billing);
    agreement_ = new QPushButton(symbolIcon("signature", style()), qt(l10n_.text("NATIVE_AGREEMENT.TITLE")), billing);
    agreement_->setObjectName(QStringLiteral("tenantOverviewAgreement"));
    billing_ = new QPushButton(symbolIcon("creditcard", style()), qt(l10n_.text("SHARED.CUSTOMERS.COLUMNS.SUBSCRIPTIONS")), billing);
    billing_->setObjectName(QStringLiteral("tenantOverviewBilling"));
    billingColumn->addWidget(agreement_);
    billingColumn->addWidget(billing_);
    layout->addWidget(billing);
    connect(agreement_, &QPushButton::clicked, this, [this] { openSheet(true); });
    connect(billing_, &QPushButton::clicked, this, [this] { openSheet(false); });

    auto* settings = new QGroupBox(qt(l10n_.text("SHARED.WORKFLOW.SETTINGS")), this);
    forms_ = new QVBoxLayout(settings);
    for (const auto& form : list_.tenantModel().forms()) {
        if (form.superOnly && !list_.tenantModel().isSuper()) continue;
        auto* open = new QPushButton(qt(l10n_.text(form.title)), settings);
        // formButton() finds the button by this object name, so the prefix must be the same in
        // both places.
        open->setObjectName(qt("tenantForm-" + form.id));
        open->setMinimumHeight(44);
        // The id is captured by value because the lambda outlives the loop; openForm() looks the
        // schema up again at the click.
        connect(open, &QPushButton::clicked, this, [this, id = form.id] { openForm(id); });
        forms_->addWidget(open);
    }
    layout->addWidget(settings);
    layout->addStretch(1);

    connect(&list_, &NativeTenantView::loaded, this, &NativeTenantSections::refresh);
    // The switch and the red line under it follow every write, load and failure of the tenant model.
    connect(&list_.tenantModel(), &NativeTenantModel::changed, this, &NativeTenantSections::refresh);
    // Neither signal has fired for this page yet, so the first title and switch state are set
    // here.
    refresh();
}

// Looks the tenant up by id in the list as it stands now and falls back on source_ when the id is
// not there, for instance after a failed load has emptied the list. The result is a reference into
// the list or to source_, so code that runs later must hold a copy, as the page makers in
// openForm() and openSheet() do.
const NativeTenantRecord& NativeTenantSections::current() const
{
    const auto found = std::ranges::find(list_.tenants(), source_.id, &NativeTenantRecord::id);
    return found == list_.tenants().end() ? source_ : *found;
}

QPushButton* NativeTenantSections::formButton(std::string_view formID) const
{
    return findChild<QPushButton*>(qt("tenantForm-" + std::string(formID)));
}

void NativeTenantSections::refresh()
{
    const auto& record = current();
    const auto title = qt(record.title());
    setWindowTitle(title);
    // The console's title bar names the record as it is now, not as it was when the page was pushed.
    setProperty(pageTitleProperty, title);
    if (active_) {
        active_->setChecked(isPublishedRecord(record.data));
        const auto& tenants = list_.tenantModel();
        // The switch is off during any write or load of the tenant model, not just the status
        // write started on this page.
        active_->setEnabled(!tenants.saving() && !tenants.loading());
        error_->setText(qt(tenants.error().value_or(std::string())));
        error_->setVisible(!error_->text().isEmpty());
    }
}

// Asks before the status is written; the write itself starts in the buttonClicked handler. Nothing
// happens while a question is open, a status write of this page runs, the list loads or the admin
// model is gone.
void NativeTenantSections::askStatus(bool active)
{
    if (question_ || saving_ || list_.loading() || !model_) return;
    // The handler reads this member when the answer comes. It cannot change in between, because an
    // open question turns further calls away.
    desiredActive_ = active;
    auto* question = new QMessageBox(QMessageBox::Question, qt(current().title()),
                                     qt(l10n_.text(desiredActive_ ? "GROUPS.ACTIVE" : "GROUPS.INACTIVE")),
                                     QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("tenantStatusQuestion"));
    // Deleting the box on close empties the QPointer question_, which lets the next click ask
    // again.
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    auto* confirm = question->addButton(qt(l10n_.text("COMMON.CONFIRM")), QMessageBox::AcceptRole);
    // Covers each way the box can end, Escape included, where no button handler needs to have run.
    connect(question, &QMessageBox::finished, this, [this] { confirmStatus_ = false; });
    connect(question, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        confirmStatus_ = false;
        // The checks are repeated because time passes between the question and the answer, and the
        // model may have gone or become busy meanwhile.
        if (button != confirm || !model_ || saving_) return;
        // The console's tenant lock: no switch while another write or a list load runs.
        auto& tenants = list_.tenantModel();
        if (tenants.saving() || tenants.loading()) return;
        // Set before the call because setPublished() answers at once when it refuses, for example
        // when the record already has the wanted status. Set afterwards, the flag would stay true
        // and block each later question.
        saving_ = true;
        refresh();
        // The record is read afresh at the answer, so a reload during the question is taken into
        // account. The guard covers a page closed before the write ends.
        tenants.setPublished(current(), desiredActive_, [guard = QPointer<NativeTenantSections>(this)](bool done) {
            if (!guard) return;
            auto& page = *guard;
            page.saving_ = false;
            // By now the model has given up its write flag, which would otherwise refuse a list
            // load.
            if (done) page.list_.load();
            page.refresh();
            Q_EMIT page.statusWritten(done);
        });
    });
    question_ = question;
    confirmStatus_ = true;
    // open() returns at once, so the answer is handled in the connections above and not after this
    // line.
    question->open();
}

void NativeTenantSections::openForm(std::string_view formID)
{
    if (!model_ || editor_) return;
    const auto* form = tenantForm(list_.tenantModel().forms(), formID);
    // The method is public and can be called without a button, so the super-only rule is checked
    // here as well as where the buttons are made. An unknown id gives no schema and opens nothing.
    if (!form || (form->superOnly && !list_.tenantModel().isSuper())) return;
    // The form is pushed onto the console's navigation, as the agreement and billing are.
    list_.workspace().pushPage(l10n_.text(form->title), [guard = QPointer<NativeTenantSections>(this), schema = *form,
                                                         tenant = current()](QWidget* parent) -> QWidget* {
        // The maker holds its own copies of the schema and the record, but needs the page and the
        // admin model alive to build the form.
        if (!guard || !guard->model_) return nullptr;
        auto& page = *guard;
        auto* editor = new NativeTenantForm(*page.model_, page.list_.tenantModel(), schema, tenant, false, page.l10n_, parent);
        // A page of the console's stack, not a window over it; the console owns and deletes it, and
        // closing it leaves the page, as the console's back does.
        editor->setWindowFlags(Qt::Widget);
        editor->setWindowModality(Qt::NonModal);
        editor->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(editor, &QDialog::finished, &page, [&page] {
            // The console deletes it later; the next link opens a new form at once.
            page.editor_ = nullptr;
            auto& workspace = page.list_.workspace();
            // Works on a copy of the path, drops its last entry and hands the result back. An
            // empty path is left alone, since pop_back() on it is undefined.
            auto path = workspace.path();
            if (path.empty()) return;
            path.pop_back();
            workspace.setPath(std::move(path));
        });
        // A changed tenant document shows in the list and on this page.
        if (schema.id == "tenants")
            connect(editor, &NativeTenantForm::writeFinished, &page, [&page](bool written) {
                if (written) page.list_.load();
            });
        page.editor_ = editor;
        return editor;
    });
}

// Pushes the agreement (true) or the billing screen (false). Both share sheet_, so one blocks the
// other.
void NativeTenantSections::openSheet(bool agreement)
{
    if (!model_ || sheet_) return;
    const auto tenant = current();
    const auto stored = tenantValueText(tenant.data, "tenant");
    // A billing page for a tenant with an empty title and "tenant" set to "north" is called
    // "north".
    const auto title = tenant.title();
    // The billing screen is titled by the tenant, the agreement by its own name.
    auto pageTitle = agreement ? l10n_.text("NATIVE_AGREEMENT.TITLE") : (title.empty() ? stored : title);
    list_.workspace().pushPage(std::move(pageTitle), [guard = QPointer<NativeTenantSections>(this), agreement, tenant](QWidget* parent) -> QWidget* {
        if (!guard) return nullptr;
        auto& page = *guard;
        QWidget* screen = nullptr;
        if (agreement) {
            auto* view = new NativeAgreementView(page.list_.tenantModel(), tenant, page.l10n_, {}, parent);
            view->load();
            screen = view;
        } else {
            auto* view = new NativeBillingView(page.list_.tenantModel(), tenant, page.l10n_, parent);
            // Billing opens further pages of its own, and this gives it the console's navigation
            // to push them on.
            view->setPushPage([&workspace = page.list_.workspace()](std::string entryTitle, AdminPageMaker maker) {
                workspace.pushPage(std::move(entryTitle), std::move(maker));
            });
            screen = view;
        }
        // No handler clears this pointer; the QPointer empties itself when the screen is deleted.
        page.sheet_ = screen;
        return screen;
    });
}

} // namespace Korvane::Admin
