// How the new tenant wizard and its recovery sheet show the steps and run or recover them.

#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupView.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/NativeNavigationTitle.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

QLabel* redLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A message is shown as it comes, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Appearance::showInTone(label, Appearance::Tone::error);
    return label;
}

QProgressBar* busyBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setMaximumHeight(6);
    bar->setTextVisible(false);
    return bar;
}

} // namespace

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

    auto* steps = new QWidget(pages_);
    auto* stepsColumn = new QVBoxLayout(steps);
    customerName_ = new QLabel(steps);
    customerName_->setObjectName(QStringLiteral("setupCustomerName"));
    customerName_->setTextFormat(Qt::PlainText);
    auto bold = customerName_->font();
    bold.setBold(true);
    customerName_->setFont(bold);
    stepsProgress_ = busyBar(steps);
    stepsError_ = redLabel(steps);
    stepsError_->setObjectName(QStringLiteral("setupError"));
    stepsRetry_ = new QPushButton(said("DOCUMENT_PREVIEW.RETRY"), steps);
    auto* scroll = new QScrollArea(steps);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    stepsBody_ = new QWidget(scroll);
    stepsColumn_ = new QVBoxLayout(stepsBody_);
    stepsColumn_->setAlignment(Qt::AlignTop);
    scroll->setWidget(stepsBody_);
    stepsColumn->addWidget(customerName_);
    stepsColumn->addWidget(stepsProgress_);
    stepsColumn->addWidget(stepsError_);
    stepsColumn->addWidget(stepsRetry_, 0, Qt::AlignLeading);
    stepsColumn->addWidget(scroll, 1);
    pages_->addWidget(steps);
    // Pull-to-refresh, as the desktop offers it: the steps read the customer's run again.
    auto* reread = new QShortcut(QKeySequence::Refresh, steps);
    reread->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reread, &QShortcut::activated, this, &NativeTenantSetupView::refresh);

    close_ = new QPushButton(said("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("setupClose"));
    layout->addWidget(close_, 0, Qt::AlignTrailing);

    connect(listRetry_, &QPushButton::clicked, this, &NativeTenantSetupView::load);
    connect(stepsRetry_, &QPushButton::clicked, this, &NativeTenantSetupView::refresh);
    connect(close_, &QPushButton::clicked, this, &NativeTenantSetupView::close);
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantSetupView::updateState);
    load();
}

QString NativeTenantSetupView::said(std::string_view key) const { return qt(l10n_.text(key)); }

bool NativeTenantSetupView::locked() const { return busy_ || (tenants_ && tenants_->saving()); }

void NativeTenantSetupView::close()
{
    if (locked()) return;
    if (customer_) back();
    else QDialog::reject();
}

void NativeTenantSetupView::reject()
{
    // Escape and the window's close button dismiss the wizard, from either screen; never while a
    // setup call runs. Only the Close button goes back to the customers.
    if (locked()) return;
    QDialog::reject();
}

QPushButton* NativeTenantSetupView::runButton(std::string_view step) const
{
    const auto found = runButtons_.find(step);
    return found == runButtons_.end() ? nullptr : found->second;
}

QPushButton* NativeTenantSetupView::customerButton(std::string_view customerID) const
{
    return findChild<QPushButton*>(qt("setupCustomer-" + std::string(customerID)));
}

QPushButton* NativeTenantSetupView::recoverButton(std::string_view step) const
{
    const auto found = recoverButtons_.find(step);
    return found == recoverButtons_.end() ? nullptr : found->second;
}

void NativeTenantSetupView::recover(std::string_view step)
{
    if (!model_ || !tenants_ || !customer_ || !snapshot_ || busy_ || recovery_) return;
    recovery_ = new NativeTenantSetupRecoveryView(*model_, *tenants_, l10n_, customer_->id, std::string(step), setupStepInput(step, inputs_), *snapshot_,
                                        [guard = QPointer<NativeTenantSetupView>(this)](const NativeTenantSetup& state) {
                                            if (!guard) return;
                                            guard->snapshot_ = state;
                                            guard->rebuildSteps();
                                        },
                                        this);
    recovery_->show();
}

QWidget* NativeTenantSetupView::stepControl(std::string_view key) const
{
    const auto found = controls_.find(key);
    return found == controls_.end() ? nullptr : found->second;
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
    if (locked() || customerID.empty()) return;
    const auto found = std::ranges::find(customers_, customerID, &AdminSchool::id);
    customer_ = found == customers_.end() ? AdminSchool{customerID, customerID} : *found;
    // Each customer starts afresh, its names prefilled.
    inputs_ = SetupInputs{};
    inputs_.displayName = customer_->name;
    inputs_.title = customer_->name;
    snapshot_.reset();
    stepsError_->clear();
    customerName_->setText(qt(customer_->name));
    pages_->setCurrentIndex(1);
    rebuildSteps();
    refresh();
}

void NativeTenantSetupView::back()
{
    if (locked()) return;
    ++generation_;
    customer_.reset();
    snapshot_.reset();
    inputs_ = SetupInputs{};
    pages_->setCurrentIndex(0);
    rebuildSteps();
}

void NativeTenantSetupView::refresh()
{
    // No guard of its own: while another setup call or a tenant write runs, the tenant model
    // refuses the read and the refusal is shown.
    if (!customer_) return;
    call("inspect", std::nullopt, {}, false, false);
}

void NativeTenantSetupView::run(std::string_view step)
{
    if (busy_ || !snapshot_ || !snapshot_->isStepAvailable(step) || !isSetupInputValid(step, inputs_, snapshot_)) return;
    call(std::string(step), snapshot_, setupStepInput(step, inputs_), true, false);
}

void NativeTenantSetupView::loadBoardSchools()
{
    if (busy_ || !snapshot_) return;
    call("board-schools", snapshot_, {}, false, true);
}

void NativeTenantSetupView::call(std::string action, std::optional<NativeTenantSetup> current, Record input, bool inspectOnFailure,
                             bool clearSelection)
{
    if (!model_ || !tenants_ || !customer_) return;
    busy_ = true;
    stepsError_->clear();
    updateState();
    const QPointer<NativeTenantSetupView> guard(this);
    const auto finish = [guard, generation = generation_, clearSelection](const AdminResult<NativeTenantSetup>& state,
                                                                          const std::optional<std::string>& failure, bool dropState) {
        if (!guard) return;
        auto& wizard = *guard;
        wizard.busy_ = false;
        if (generation == wizard.generation_) {
            if (state) {
                wizard.snapshot_ = *state;
                if (clearSelection && !failure) wizard.inputs_.selectedSchools.clear();
            } else if (dropState) {
                wizard.snapshot_.reset();
            }
            if (failure) wizard.stepsError_->setText(qt(*failure));
            wizard.rebuildSteps();
        }
        wizard.updateState();
        Q_EMIT wizard.answered();
    };
    tenants_->manageTenantSetup(
        customer_->id, std::move(action), std::move(current), std::move(input),
        [guard, customer = customer_->id, inspectOnFailure, finish](AdminResult<NativeTenantSetup> state) {
            if (!guard || !guard->model_ || !guard->tenants_) return;
            if (state) return finish(state, std::nullopt, false);
            if (!inspectOnFailure) return finish(state, userMessage(state.error()), false);
            // The step's state after a failure is the backend's: read it, or show none.
            guard->tenants_->manageTenantSetup(
                customer, "inspect", std::nullopt, {},
                [finish, failure = userMessage(state.error())](AdminResult<NativeTenantSetup> inspected) {
                    finish(inspected, failure, !inspected);
                });
        });
}

void NativeTenantSetupView::rebuildSteps()
{
    runButtons_.clear();
    recoverButtons_.clear();
    stepControls_.clear();
    controls_.clear();
    while (auto* item = stepsColumn_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (!snapshot_) {
        updateState();
        return;
    }
    const auto& setup = *snapshot_;
    for (const auto step : setupStepOrder) {
        const std::string id(step);
        auto* box = new QGroupBox(said(setupStepTitleKey(step)), stepsBody_);
        box->setObjectName(qt("setupStep-" + id));
        auto* column = new QVBoxLayout(box);
        std::vector<QWidget*> controls;
        // Controls are found by the input they bind: two steps share the title's label.
        const auto text = [&](const std::string& key, const std::string& label, std::string* bound, bool plain = false) {
            auto* row = new QWidget(box);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* caption = new QLabel(said(label), row);
            caption->setMinimumWidth(200);
            auto* edit = new QLineEdit(qt(*bound), row);
            edit->setObjectName(qt("setupField-" + key));
            if (plain) edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
            connect(edit, &QLineEdit::textEdited, this, [this, bound](const QString& typed) {
                *bound = typed.toStdString();
                updateState();
            });
            line->addWidget(caption);
            line->addWidget(edit, 1);
            column->addWidget(row);
            controls.push_back(edit);
            controls_[key] = edit;
        };
        const auto toggle = [&](const std::string& key, bool* bound, const QString& label) {
            auto* check = new QCheckBox(label, box);
            check->setChecked(*bound);
            connect(check, &QCheckBox::toggled, this, [this, bound](bool on) {
                *bound = on;
                updateState();
            });
            column->addWidget(check);
            controls.push_back(check);
            controls_[key] = check;
        };
        const auto addControls = [&] {
            if (step == "create-auth") text("displayName", "BEWERK_OMGEVING.TENANT.FORM_FIELDS.TITLE", &inputs_.displayName);
            if (step == "providers") {
                toggle("google", &inputs_.google, said("BEWERK_OMGEVING.TENANT.FORM_FIELDS.GOOGLE"));
                toggle("microsoft", &inputs_.microsoft, said("BEWERK_OMGEVING.TENANT.FORM_FIELDS.MICROSOFT"));
                toggle("anonymous", &inputs_.anonymous, said("BEWERK_OMGEVING.TENANT.FORM_FIELDS.ANONYMOUS_LOGIN"));
            }
            if (step == "database") text("databaseID", "BEWERK_OMGEVING.TENANT.FORM_FIELDS.TENANT", &inputs_.databaseID, true);
            if (step == "config-confirmed") {
                auto* note = new QLabel(said("NATIVE_SETUP.CONFIG_NOTE"), box);
                note->setWordWrap(true);
                column->addWidget(note);
                toggle("configConfirmed", &inputs_.configConfirmed, said("COMMON.CONFIRM"));
            }
            if (step == "create-tenant") {
                text("title", "BEWERK_OMGEVING.TENANT.FORM_FIELDS.TITLE", &inputs_.title);
                const auto linkText = said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LINK_TEXT");
                toggle("termsAccepted", &inputs_.termsAccepted, said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LABEL") + QLatin1Char(' ') + linkText);
                const auto terms = NativeBrand::current().licenceTermsURL();
                auto* link = new QLabel(box);
                link->setObjectName(QStringLiteral("setupTermsLink"));
                link->setTextFormat(Qt::RichText);
                link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(qt(terms).toHtmlEscaped(), linkText.toHtmlEscaped()));
                link->setOpenExternalLinks(true);
                link->setVisible(!terms.empty());
                column->addWidget(link, 0, Qt::AlignLeading);
            }
            if (step == "board-link") text("boardNumber", "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL", &inputs_.boardNumber, true);
            if (step == "board") {
                auto* load = new QPushButton(said("ADMIN.DUO_IMPORT.TITLE"), box);
                load->setObjectName(QStringLiteral("setupLoadSchools"));
                connect(load, &QPushButton::clicked, this, &NativeTenantSetupView::loadBoardSchools);
                column->addWidget(load, 0, Qt::AlignLeading);
                controls.push_back(load);
                toggle("includeOffice", &inputs_.includeOffice, said("API_PREPAYMENT.CUSTOM_FIELDS.BOARD_OFFICE_INCLUDED"));
                for (const auto& school : setup.schools) {
                    auto* check = new QCheckBox(qt(school.name), box);
                    check->setObjectName(qt("setupSchool-" + school.id));
                    check->setChecked(inputs_.selectedSchools.contains(school.id));
                    connect(check, &QCheckBox::toggled, this, [this, id = school.id](bool on) {
                        if (on) inputs_.selectedSchools.insert(id);
                        else inputs_.selectedSchools.erase(id);
                        updateState();
                    });
                    column->addWidget(check);
                    if (!school.place.empty()) {
                        // The place sits under the name in caption type, aligned with the name's text.
                        auto* place = new QLabel(qt(school.place), box);
                        place->setObjectName(QStringLiteral("setupSchoolPlace"));
                        place->setTextFormat(Qt::PlainText);
                        auto font = place->font();
                        font.setPointSizeF(font.pointSizeF() * 0.85);
                        place->setFont(font);
                        place->setContentsMargins(check->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
                        column->addWidget(place);
                    }
                    controls.push_back(check);
                    controls_["school:" + school.id] = check;
                }
            }
        };
        if (setup.isStepDone(step)) {
            auto* done = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("setupStepDone"), box);
            done->setMessage(said("COMMON.SUCCESS"));
            // A finished step is marked with the outlined check, not the banner's filled one.
            done->symbolLabel()->setPixmap(symbolPixmap("checkmark.circle", 14, Appearance::tone(Appearance::Tone::success, done->palette()),
                                                        done->devicePixelRatioF()));
            done->symbolLabel()->setAccessibleName(QStringLiteral("checkmark.circle"));
            column->addWidget(done);
            for (const auto& value : setup.stepDetails(step)) {
                auto* detail = new QLabel(qt(value), box);
                detail->setObjectName(QStringLiteral("setupStepDetail"));
                detail->setTextFormat(Qt::PlainText);
                detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                column->addWidget(detail);
            }
            const auto operation = setup.operations.find(step);
            const auto* configured = operation == setup.operations.end() ? nullptr : operation->second["keyConfigured"];
            if (step == "openai" && configured && configured->boolValue() == false)
                column->addWidget(new QLabel(said("NATIVE_SETUP.KEY_NOTE"), box));
        } else if (isSetupStepUncertain(setup, step)) {
            auto* uncertain = new QLabel(said("NATIVE_SETUP.UNCERTAIN"), box);
            uncertain->setWordWrap(true);
            column->addWidget(uncertain);
            // The step's inputs only when the backend kept none of its own.
            const auto operation = setup.operations.find(step);
            const auto* kept = operation == setup.operations.end() ? nullptr : operation->second["input"];
            if (!kept || !kept->mapValue() || kept->mapValue()->empty()) addControls();
            auto* recoverIt = new QPushButton(said("NATIVE_SETUP.RECOVER"), box);
            recoverIt->setObjectName(qt("setupRecover-" + id));
            connect(recoverIt, &QPushButton::clicked, this, [this, id] { recover(id); });
            column->addWidget(recoverIt, 0, Qt::AlignTrailing);
            recoverButtons_[id] = recoverIt;
        } else {
            addControls();
            auto* runIt = new QPushButton(said("NATIVE_SETUP.RUN"), box);
            runIt->setObjectName(qt("setupRun-" + id));
            connect(runIt, &QPushButton::clicked, this, [this, id] { run(id); });
            column->addWidget(runIt, 0, Qt::AlignTrailing);
            runButtons_[id] = runIt;
        }
        stepControls_[id] = std::move(controls);
        stepsColumn_->addWidget(box);
    }
    updateState();
}

void NativeTenantSetupView::updateState()
{
    listProgress_->setVisible(listLoading_);
    listError_->setVisible(!listError_->text().isEmpty());
    listRetry_->setVisible(!listError_->text().isEmpty() && !listLoading_);
    // Nothing starts while this view or any tenant write elsewhere in the console holds the lock.
    const bool locked = this->locked();
    stepsProgress_->setVisible(locked || (customer_ && !snapshot_ && stepsError_->text().isEmpty()));
    stepsError_->setVisible(!stepsError_->text().isEmpty());
    stepsRetry_->setVisible(!stepsError_->text().isEmpty());
    stepsRetry_->setEnabled(!locked);
    close_->setEnabled(!locked);
    for (auto* button : findChildren<QPushButton*>())
        if (button->objectName().startsWith(QStringLiteral("setupCustomer-"))) button->setEnabled(!locked);
    if (!snapshot_) return;
    for (const auto& [step, button] : recoverButtons_) button->setEnabled(!locked);
    for (const auto& [step, controls] : stepControls_) {
        const bool available = snapshot_->isStepAvailable(step);
        // An uncertain step's inputs are what its recovery sends as the original input: editable while idle.
        const bool editable = available || isSetupStepUncertain(*snapshot_, step);
        for (auto* control : controls) control->setEnabled(!locked && editable);
        if (const auto button = runButtons_.find(step); button != runButtons_.end())
            button->second->setEnabled(!locked && available && isSetupInputValid(step, inputs_, snapshot_));
    }
    // The ones not chosen wait while the most are.
    for (const auto& school : snapshot_->schools)
        if (auto* check = qobject_cast<QCheckBox*>(stepControl("school:" + school.id)); check && !canChooseSetupSchool(inputs_, school.id))
            check->setEnabled(false);
}

NativeTenantSetupRecoveryView::NativeTenantSetupRecoveryView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, std::string customerID,
                                         std::string operation,
                                         Record originalInput, NativeTenantSetup state,
                                         std::function<void(const NativeTenantSetup&)> onUpdate, QWidget* parent)
    : QDialog(parent), model_(&model), tenants_(&tenants), l10n_(l10n), customerID_(std::move(customerID)), operation_(std::move(operation)),
      originalInput_(std::move(originalInput)), state_(std::move(state)), onUpdate_(std::move(onUpdate))
{
    setObjectName(QStringLiteral("tenantSetupRecovery"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(l10n_.text("NATIVE_SETUP.RECOVER")));
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    auto* uncertain = new QLabel(qt(l10n_.text("NATIVE_SETUP.UNCERTAIN")), this);
    uncertain->setWordWrap(true);
    progress_ = busyBar(this);
    error_ = redLabel(this);
    error_->setObjectName(QStringLiteral("recoveryError"));
    wait_ = new QLabel(qt(l10n_.text("NATIVE_SETUP.WAIT_NOTE")), this);
    wait_->setWordWrap(true);
    again_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    layout->addWidget(uncertain);
    layout->addWidget(progress_);
    layout->addWidget(error_);
    layout->addWidget(wait_);
    layout->addWidget(again_, 0, Qt::AlignLeading);
    if (isResourceSetupStep(operation_)) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(qt(l10n_.text("NATIVE_SETUP.RESOURCE_ID")), this));
        resource_ = new QLineEdit(qt(recoveryResourcePrefill(state_, operation_)), this);
        resource_->setObjectName(QStringLiteral("recoveryResource"));
        resource_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        row->addWidget(resource_, 1);
        layout->addLayout(row);
        connect(resource_, &QLineEdit::textEdited, this, &NativeTenantSetupRecoveryView::updateState);
    }
    confirmed_ = new QCheckBox(qt(l10n_.text("NATIVE_SETUP.CONFIRM_RECOVERY")), this);
    recover_ = new QPushButton(qt(l10n_.text("NATIVE_SETUP.RECOVER")), this);
    recover_->setObjectName(QStringLiteral("recoveryRecover"));
    layout->addWidget(confirmed_);
    layout->addWidget(recover_, 0, Qt::AlignTrailing);
    releaseBox_ = new QWidget(this);
    auto* release = new QVBoxLayout(releaseBox_);
    release->setContentsMargins(0, 12, 0, 0);
    absent_ = new QCheckBox(qt(l10n_.text("NATIVE_SETUP.RETRY_NOTE")), releaseBox_);
    reason_ = new QPlainTextEdit(releaseBox_);
    reason_->setObjectName(QStringLiteral("recoveryReason"));
    reason_->setMaximumHeight(100);
    release_ = new QPushButton(qt(l10n_.text("NATIVE_SETUP.ALLOW_RETRY")), releaseBox_);
    release_->setObjectName(QStringLiteral("recoveryRelease"));
    release->addWidget(absent_);
    release->addWidget(new QLabel(qt(l10n_.text("NATIVE_SETUP.REASON")), releaseBox_));
    release->addWidget(reason_);
    release->addWidget(release_, 0, Qt::AlignTrailing);
    layout->addWidget(releaseBox_);
    layout->addStretch(1);
    close_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    layout->addWidget(close_, 0, Qt::AlignTrailing);

    connect(again_, &QPushButton::clicked, this, &NativeTenantSetupRecoveryView::inspect);
    connect(confirmed_, &QCheckBox::toggled, this, &NativeTenantSetupRecoveryView::updateState);
    connect(absent_, &QCheckBox::toggled, this, &NativeTenantSetupRecoveryView::updateState);
    connect(reason_, &QPlainTextEdit::textChanged, this, &NativeTenantSetupRecoveryView::updateState);
    connect(recover_, &QPushButton::clicked, this, [this] { submit(false); });
    connect(release_, &QPushButton::clicked, this, [this] { submit(true); });
    connect(close_, &QPushButton::clicked, this, &NativeTenantSetupRecoveryView::reject);
    // Another tenant write of the console locks the sheet as its own call does.
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantSetupRecoveryView::updateState);
    updateState();
}

bool NativeTenantSetupRecoveryView::operationFlag(std::string_view key) const { return setupOperationFlag(state_, operation_, key); }

bool NativeTenantSetupRecoveryView::locked() const { return busy_ || (tenants_ && tenants_->saving()); }

void NativeTenantSetupRecoveryView::reject()
{
    if (!locked()) QDialog::reject();
}

void NativeTenantSetupRecoveryView::updateState()
{
    const bool recoverable = operationFlag("recoverable");
    const bool locked = this->locked();
    progress_->setVisible(locked);
    error_->setVisible(!error_->text().isEmpty());
    wait_->setVisible(!recoverable);
    releaseBox_->setVisible(!operationFlag("hasReceipt"));
    const bool resourceOK = !resource_ || isRecoveryResourceIDValid(resource_->text().toStdString());
    recover_->setEnabled(!locked && confirmed_->isChecked() && recoverable && resourceOK);
    release_->setEnabled(!locked && confirmed_->isChecked() && absent_->isChecked() && recoverable &&
                         isReleaseReasonValid(reason_->toPlainText().toStdString()));
    for (auto* input : std::initializer_list<QWidget*>{again_, resource_, confirmed_, absent_, reason_, close_})
        if (input) input->setEnabled(!locked);
}

void NativeTenantSetupRecoveryView::inspect()
{
    if (!model_ || !tenants_ || busy_) return;
    busy_ = true;
    updateState();
    tenants_->manageTenantSetup(customerID_, "inspect", std::nullopt, {},
                                                     [guard = QPointer<NativeTenantSetupRecoveryView>(this)](AdminResult<NativeTenantSetup> state) {
                                                         if (!guard) return;
                                                         auto& sheet = *guard;
                                                         sheet.busy_ = false;
                                                         if (state) {
                                                             sheet.state_ = *state;
                                                             sheet.onUpdate_(*state);
                                                             sheet.error_->clear();
                                                         } else {
                                                             sheet.error_->setText(qt(userMessage(state.error())));
                                                         }
                                                         sheet.updateState();
                                                         Q_EMIT sheet.answered();
                                                     });
}

void NativeTenantSetupRecoveryView::submit(bool releaseRetry)
{
    if (!model_ || !tenants_ || busy_) return;
    busy_ = true;
    updateState();
    const Record input{{"operation", AnyValue(operation_)},
                       {"resourceId", AnyValue(resource_ ? resource_->text().toStdString() : std::string())},
                       {"originalInput", AnyValue(originalInput_)},
                       {"confirmed", AnyValue(confirmed_->isChecked())},
                       {"checkedAbsent", AnyValue(absent_->isChecked())},
                       {"reason", AnyValue(reason_->toPlainText().toStdString())}};
    const QPointer<NativeTenantSetupRecoveryView> guard(this);
    const auto finish = [guard](const AdminResult<NativeTenantSetup>& state, const std::string* failure) {
        // No failure text: the action went through.
        if (!guard) return;
        auto& sheet = *guard;
        sheet.busy_ = false;
        if (state) {
            sheet.state_ = *state;
            sheet.onUpdate_(*state);
        }
        Q_EMIT sheet.answered();
        if (!failure) {
            sheet.accept();
            return;
        }
        sheet.error_->setText(qt(*failure));
        sheet.updateState();
    };
    tenants_->manageTenantSetup(
        customerID_, releaseRetry ? "release-retry" : "recover", state_, input,
        [guard, customer = customerID_, finish](AdminResult<NativeTenantSetup> state) {
            if (!guard || !guard->model_ || !guard->tenants_) return;
            if (state) return finish(state, nullptr);
            guard->tenants_->manageTenantSetup(
                customer, "inspect", std::nullopt, {},
                [finish, failure = userMessage(state.error())](AdminResult<NativeTenantSetup> inspected) { finish(inspected, &failure); });
        });
}

} // namespace Korvane::Admin
