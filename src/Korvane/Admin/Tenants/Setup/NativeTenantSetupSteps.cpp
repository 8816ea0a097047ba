// How the steps screen shows a customer's provisioning run and runs or recovers its steps.

#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupSteps.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Tenants/Setup/SetupWidgets.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Shows one group box per setup step and rebuilds them all whenever an answer arrives. User
// actions go through call, which locks the screen, asks the tenant model and stores the returned
// state in snapshot_; rebuildSteps then draws the boxes from that state, and updateState decides
// what is enabled. Typed values live in inputs_ and not in the widgets, so they survive a rebuild.
// The lookup maps point at the current widgets and are refilled with them. start must come first:
// it prefills the names and requests the first state.
NativeTenantSetupSteps::NativeTenantSetupSteps(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, AdminSchool customer, QWidget* parent)
    : QWidget(parent), model_(&model), tenants_(&tenants), l10n_(l10n), customer_(std::move(customer))
{
    setObjectName(QStringLiteral("tenantSetupSteps"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(qt(customer_.name), this);
    name->setObjectName(QStringLiteral("setupCustomerName"));
    // Plain text keeps a name that contains markup characters from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    auto bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    progress_ = busyBar(this);
    error_ = redLabel(this);
    error_->setObjectName(QStringLiteral("setupError"));
    retry_ = new QPushButton(said("DOCUMENT_PREVIEW.RETRY"), this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = new QWidget(scroll);
    // Only this inner column is emptied by a rebuild; the name, error line and retry button sit in
    // the outer one and stay.
    column_ = new QVBoxLayout(body_);
    column_->setAlignment(Qt::AlignTop);
    scroll->setWidget(body_);
    column->addWidget(name);
    column->addWidget(progress_);
    column->addWidget(error_);
    column->addWidget(retry_, 0, Qt::AlignLeading);
    column->addWidget(scroll, 1);
    // Pull-to-refresh, as the desktop offers it: the customer's run is read again.
    auto* reread = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works only while the focus is on this screen or one of its children, so it does
    // not react for other parts of the window.
    reread->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reread, &QShortcut::activated, this, &NativeTenantSetupSteps::refresh);
    connect(retry_, &QPushButton::clicked, this, &NativeTenantSetupSteps::refresh);
    // A change in the tenant model only re-evaluates what is enabled. The steps are not rebuilt,
    // so the focus and cursor in a field are kept.
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantSetupSteps::updateState);
    updateState();
}

QString NativeTenantSetupSteps::said(std::string_view key) const { return qt(l10n_.text(key)); }

bool NativeTenantSetupSteps::locked() const { return busy_ || (tenants_ && tenants_->saving()); }

std::string NativeTenantSetupSteps::stepTitle(std::string_view step) { return setupStepTitleKey(step); }

// Validity can depend on the snapshot as well as on the typed input, so it has to be asked again
// after every answer.
bool NativeTenantSetupSteps::isInputValid(std::string_view step) const { return isSetupInputValid(step, inputs_, snapshot_); }

Record NativeTenantSetupSteps::stepInput(std::string_view step) const { return setupStepInput(step, inputs_); }

// Null for a step that is finished or uncertain, or before a state has arrived. The pointer is
// good only until the next rebuild, so it should not be kept.
QPushButton* NativeTenantSetupSteps::runButton(std::string_view step) const
{
    const auto found = runButtons_.find(step);
    return found == runButtons_.end() ? nullptr : found->second;
}

QPushButton* NativeTenantSetupSteps::recoverButton(std::string_view step) const
{
    const auto found = recoverButtons_.find(step);
    return found == recoverButtons_.end() ? nullptr : found->second;
}

// Finds a control by its input key, such as "title" or "google", or by "school:" followed by the
// school's id.
QWidget* NativeTenantSetupSteps::stepControl(std::string_view key) const
{
    const auto found = controls_.find(key);
    return found == controls_.end() ? nullptr : found->second;
}

void NativeTenantSetupSteps::start()
{
    // The names are filled in before the first request because the fields are created from inputs_
    // when its answer arrives. Calling this again would overwrite what the user typed in them.
    inputs_.displayName = customer_.name;
    inputs_.title = customer_.name;
    refresh();
}

void NativeTenantSetupSteps::refresh()
{
    // No guard of its own: while another setup call or a tenant write runs, the tenant model
    // refuses the read and the refusal is shown.
    call("inspect", std::nullopt, {}, false, false);
}

void NativeTenantSetupSteps::run(std::string_view step)
{
    // The conditions behind the button's enabled state are tested again here, so a call from code
    // obeys them too.
    if (busy_ || !snapshot_ || !snapshot_->isStepAvailable(step) || !isInputValid(step)) return;
    call(std::string(step), snapshot_, stepInput(step), true, false);
}

void NativeTenantSetupSteps::loadBoardSchools()
{
    if (busy_ || !snapshot_) return;
    // The last argument clears the chosen schools on success, so ids from an earlier list are not
    // carried into the new one.
    call("board-schools", snapshot_, {}, false, true);
}

void NativeTenantSetupSteps::recover(std::string_view step)
{
    // recovery_ doubles as the mark that a sheet is open, which prevents a second one.
    if (busy_ || recovery_ || !snapshot_) return;
    recovery_ = Recovery{std::string(step)};
    recoverySheet();
}

void NativeTenantSetupSteps::recoverySheet()
{
    if (!model_ || !tenants_ || !recovery_ || !snapshot_) return;
    const auto& step = recovery_->id;
    // The sheet receives its own snapshot and the step's input as it stands now; edits made on
    // this screen afterwards do not reach it.
    sheet_ = new NativeTenantSetupRecoveryView(*model_, *tenants_, l10n_, customer_.id, step, stepInput(step), *snapshot_,
                                               [guard = QPointer<NativeTenantSetupSteps>(this)](const NativeTenantSetup& state) {
                                                   if (!guard) return;
                                                   // A state found by the sheet replaces this screen's
                                                   // at once, while the sheet may still be open.
                                                   guard->snapshot_ = state;
                                                   guard->rebuildSteps();
                                               },
                                               this);
    // Closing the sheet only ends the recovery.
    connect(sheet_, &QDialog::finished, this, [this] { recovery_.reset(); });
    sheet_->show();
}

// The one path to the tenant model for reading, running and loading schools. inspectOnFailure adds
// a second request after a failed one, and clearSelection empties the chosen schools after a
// success. finish runs once, after the last request, and is the only place that unlocks.
void NativeTenantSetupSteps::call(std::string action, std::optional<NativeTenantSetup> current, Record input, bool inspectOnFailure,
                                  bool clearSelection)
{
    if (!model_ || !tenants_) return;
    busy_ = true;
    // The old message goes as soon as a new attempt starts, which also hides the retry button.
    error_->clear();
    updateState();
    Q_EMIT busyChanged();
    const QPointer<NativeTenantSetupSteps> guard(this);
    // Three endings meet here: a new state without failure, a failure with a state read
    // afterwards, and a failure with no state. The last keeps the old snapshot unless dropState is
    // set.
    const auto finish = [guard, clearSelection](const AdminResult<NativeTenantSetup>& state, const std::optional<std::string>& failure,
                                                bool dropState) {
        if (!guard) return;
        auto& steps = *guard;
        steps.busy_ = false;
        if (state) {
            steps.snapshot_ = *state;
            // The failure is tested too, because a state may come from the inspection after a
            // failed action; the selection is then kept for another try.
            if (clearSelection && !failure) steps.inputs_.selectedSchools.clear();
        } else if (dropState) {
            steps.snapshot_.reset();
        }
        if (failure) steps.error_->setText(qt(*failure));
        // The steps are rebuilt after a failure as well, so the boxes match whatever snapshot_ now
        // holds.
        steps.rebuildSteps();
        // Both signals come after the rebuild, so a listener finds the new widgets in place.
        Q_EMIT steps.busyChanged();
        Q_EMIT steps.answered();
    };
    tenants_->manageTenantSetup(
        customer_.id, std::move(action), std::move(current), std::move(input),
        [guard, customer = customer_.id, inspectOnFailure, finish](AdminResult<NativeTenantSetup> state) {
            if (!guard || !guard->model_ || !guard->tenants_) return;
            if (state) return finish(state, std::nullopt, false);
            // When a plain read fails nothing was run, so the last snapshot stays on screen beside
            // the message.
            if (!inspectOnFailure) return finish(state, userMessage(state.error()), false);
            // The step's state after a failure is the backend's: read it, or show none.
            guard->tenants_->manageTenantSetup(
                customer, "inspect", std::nullopt, {},
                [finish, failure = userMessage(state.error())](AdminResult<NativeTenantSetup> inspected) {
                    // The message belongs to the action that failed. If the inspection fails too,
                    // the snapshot is dropped, since the state the action left behind is unknown.
                    finish(inspected, failure, !inspected);
                });
        });
}

void NativeTenantSetupSteps::rebuildSteps()
{
    // The maps hold bare pointers, so they are emptied before their widgets are given up and no
    // lookup can return a dying one.
    runButtons_.clear();
    recoverButtons_.clear();
    stepControls_.clear();
    controls_.clear();
    // takeAt hands over the layout item, which must be deleted here. The widget itself goes
    // through deleteLater, so one whose signal is still being handled is not destroyed under it.
    while (auto* item = column_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Without a snapshot the column stays empty and only the lines above it show.
    if (snapshot_) {
        for (const auto step : setupStepOrder) {
            const std::string id(step);
            StepBox row{new QGroupBox(said(stepTitle(step)), body_), nullptr, {}};
            row.box->setObjectName(qt("setupStep-" + id));
            row.column = new QVBoxLayout(row.box);
            stepRow(step, row);
            // Moved only after stepRow has filled it, because the form functions append to
            // row.controls as they go.
            stepControls_[id] = std::move(row.controls);
            column_->addWidget(row.box);
        }
    }
    // New widgets start out enabled; this applies the lock and the step rules to them.
    updateState();
}

// Draws a step in one of three ways, tested in this order: finished, with its details; uncertain,
// with a recover button; otherwise its form with a run button. A step therefore never has both
// buttons.
void NativeTenantSetupSteps::stepRow(std::string_view step, StepBox& row)
{
    // A bare dereference: rebuildSteps calls this only when a snapshot is present.
    const auto& setup = *snapshot_;
    const std::string id(step);
    auto* box = row.box;
    auto* column = row.column;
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
            // The details can be selected, so the user can copy them.
            detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            column->addWidget(detail);
        }
        const auto operation = setup.operations.find(step);
        const auto* configured = operation == setup.operations.end() ? nullptr : operation->second["keyConfigured"];
        // The note needs a flag that is present and false; a missing operation or flag shows
        // nothing.
        if (step == "openai" && configured && configured->boolValue() == false) column->addWidget(new QLabel(said("NATIVE_SETUP.KEY_NOTE"), box));
    } else if (isSetupStepUncertain(setup, step)) {
        auto* uncertain = new QLabel(said("NATIVE_SETUP.UNCERTAIN"), box);
        uncertain->setWordWrap(true);
        column->addWidget(uncertain);
        // The step's inputs only when the backend kept none of its own.
        const auto operation = setup.operations.find(step);
        const auto* kept = operation == setup.operations.end() ? nullptr : operation->second["input"];
        // The form is left out only for a non-empty map. A missing, mistyped or empty input brings
        // it back, so the user can supply the original input again.
        if (!kept || !kept->mapValue() || kept->mapValue()->empty()) stepForm(step, row);
        auto* recoverIt = new QPushButton(said("NATIVE_SETUP.RECOVER"), box);
        recoverIt->setObjectName(qt("setupRecover-" + id));
        // The handler captures its own string, because step is only a view and the click comes
        // much later.
        connect(recoverIt, &QPushButton::clicked, this, [this, id] { recover(id); });
        column->addWidget(recoverIt, 0, Qt::AlignTrailing);
        recoverButtons_[id] = recoverIt;
    } else {
        stepForm(step, row);
        auto* runIt = new QPushButton(said("NATIVE_SETUP.RUN"), box);
        runIt->setObjectName(qt("setupRun-" + id));
        connect(runIt, &QPushButton::clicked, this, [this, id] { run(id); });
        column->addWidget(runIt, 0, Qt::AlignTrailing);
        // Registered so that updateState can combine the lock, the step's availability and its
        // input for this button.
        runButtons_[id] = runIt;
    }
}

// Adds the controls a step needs, and nothing at all for a step that is not named below. Every
// field and toggle is bound to a member of inputs_: it starts from the stored value and writes
// each change back.
void NativeTenantSetupSteps::stepForm(std::string_view step, StepBox& row)
{
    auto* box = row.box;
    auto* column = row.column;
    // Controls are found by the input they bind: two steps share the title's label.
    const auto text = [&](const std::string& key, const std::string& label, std::string* bound, bool plain = false) {
        auto* line = new QWidget(box);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(said(label), line);
        caption->setMinimumWidth(200);
        auto* edit = new QLineEdit(qt(*bound), line);
        edit->setObjectName(qt("setupField-" + key));
        // Used for identifiers and numbers, where word prediction or automatic capitals would
        // alter what is typed.
        if (plain) edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        // bound points into inputs_, a member of this screen, so it stays valid as long as the
        // handler can run. Each edit also refreshes the run button.
        connect(edit, &QLineEdit::textEdited, this, [this, bound](const QString& typed) {
            *bound = typed.toStdString();
            updateState();
        });
        lineLayout->addWidget(caption);
        lineLayout->addWidget(edit, 1);
        column->addWidget(line);
        // Two registrations with different uses: row.controls is what updateState enables per
        // step, controls_ is the lookup by key.
        row.controls.push_back(edit);
        controls_[key] = edit;
    };
    const auto toggle = [&](const std::string& key, bool* bound, const QString& label) {
        auto* check = new QCheckBox(label, box);
        // Set before the connection is made, so restoring the stored value does not trigger
        // updateState in the middle of a rebuild.
        check->setChecked(*bound);
        connect(check, &QCheckBox::toggled, this, [this, bound](bool on) {
            *bound = on;
            updateState();
        });
        column->addWidget(check);
        row.controls.push_back(check);
        controls_[key] = check;
    };
    // This name and the title of "create-tenant" carry the same label and start from the same
    // text, but they are separate inputs and may differ.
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
        // The label renders rich text, so both parts are escaped. Passing them to a single arg
        // call also keeps a percent sequence inside the first from being taken for a placeholder.
        link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(qt(terms).toHtmlEscaped(), linkText.toHtmlEscaped()));
        link->setOpenExternalLinks(true);
        // Without a terms address the link is hidden, while the acceptance toggle remains.
        link->setVisible(!terms.empty());
        column->addWidget(link, 0, Qt::AlignLeading);
    }
    if (step == "board-link") text("boardNumber", "BEWERK_OMGEVING.BESTUUR.FIELDS.ID_LABEL.SCHOOL", &inputs_.boardNumber, true);
    if (step == "board") {
        auto* load = new QPushButton(said("ADMIN.DUO_IMPORT.TITLE"), box);
        load->setObjectName(QStringLiteral("setupLoadSchools"));
        connect(load, &QPushButton::clicked, this, &NativeTenantSetupSteps::loadBoardSchools);
        column->addWidget(load, 0, Qt::AlignLeading);
        // The load button is registered with the step's inputs, so it is disabled while the screen
        // is locked or the step is not available.
        row.controls.push_back(load);
        toggle("includeOffice", &inputs_.includeOffice, said("API_PREPAYMENT.CUSTOM_FIELDS.BOARD_OFFICE_INCLUDED"));
        // The list comes from the snapshot, so schools appear only once a state containing them
        // has arrived.
        if (snapshot_)
            for (const auto& school : snapshot_->schools) schoolRow(school, row);
    }
}

void NativeTenantSetupSteps::schoolRow(const NativeSetupSchool& school, StepBox& row)
{
    auto* check = new QCheckBox(plainMenuTitle(qt(school.name)), row.box);
    check->setObjectName(qt("setupSchool-" + school.id));
    // Choices are stored by id, so a tick returns after a rebuild as long as the same id is
    // listed.
    check->setChecked(inputs_.selectedSchools.contains(school.id));
    // The id is copied into the handler, because the school itself belongs to a snapshot that the
    // next answer replaces.
    connect(check, &QCheckBox::toggled, this, [this, id = school.id](bool on) {
        if (on) inputs_.selectedSchools.insert(id);
        else inputs_.selectedSchools.erase(id);
        updateState();
    });
    row.column->addWidget(check);
    if (!school.place.empty()) {
        // The place sits under the name in caption type, aligned with the name's text.
        auto* place = new QLabel(qt(school.place), row.box);
        place->setObjectName(QStringLiteral("setupSchoolPlace"));
        place->setTextFormat(Qt::PlainText);
        auto font = place->font();
        // At a font of 10 points the place is set in 8.5.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        place->setFont(font);
        // The indent is the style's indicator width plus 6 pixels for the gap, so an indicator of
        // 16 gives 22.
        place->setContentsMargins(check->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6, 0, 0, 0);
        row.column->addWidget(place);
    }
    row.controls.push_back(check);
    // The prefix keeps a school's id from colliding with an input key such as "google";
    // updateState builds the same key to find the box.
    controls_["school:" + school.id] = check;
}

void NativeTenantSetupSteps::updateState()
{
    // Nothing starts while this screen or any tenant write elsewhere in the console holds the lock.
    const bool locked = this->locked();
    // Until the first state arrives the screen is loading.
    progress_->setVisible(locked || (!snapshot_ && error_->text().isEmpty()));
    error_->setVisible(!error_->text().isEmpty());
    retry_->setVisible(!error_->text().isEmpty());
    // While another write holds the lock, the button stays visible beside the message but cannot
    // be pressed.
    retry_->setEnabled(!locked);
    // Everything below reads the snapshot. Without one there are no step widgets to update either.
    if (!snapshot_) return;
    for (const auto& [step, button] : recoverButtons_) button->setEnabled(!locked);
    // This pass sets every control of a step from the lock and the step's state. The pass over the
    // schools must follow it, because that one only disables and would otherwise be undone.
    for (const auto& [step, controls] : stepControls_) {
        const bool available = snapshot_->isStepAvailable(step);
        // An uncertain step's inputs are what its recovery sends as the original input: editable while idle.
        const bool editable = available || isSetupStepUncertain(*snapshot_, step);
        for (auto* control : controls) control->setEnabled(!locked && editable);
        // An uncertain or finished step has no run button, hence the lookup. Running asks for more
        // than editing does: the step must be available and its input valid.
        if (const auto button = runButtons_.find(step); button != runButtons_.end())
            button->second->setEnabled(!locked && available && isInputValid(step));
    }
    // The ones not chosen wait while the most are.
    for (const auto& school : snapshot_->schools)
        if (auto* check = qobject_cast<QCheckBox*>(stepControl("school:" + school.id)); check && !canChooseSetupSchool(inputs_, school.id))
            check->setEnabled(false);
}

} // namespace Korvane::Admin
