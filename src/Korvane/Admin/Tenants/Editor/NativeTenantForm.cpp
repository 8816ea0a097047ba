// How the tenant form sheet builds a row per field, its domains, retention and key sections, and saves.

#include "Korvane/Admin/Tenants/Editor/NativeTenantForm.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cctype>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Gives an upper-case UUID without braces. It fills the "uniqueKey" of a domain row the user adds,
// and load() passes the function itself to retentionRows as its source of keys.
std::string newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

// The tenant model's super administrator: the signed-in roles, whichever tenant the console administers.
bool isSuper(const NativeTenantModel* tenants) { return tenants && tenants->isSuper(); }

bool boolIn(const Record& values, std::string_view key)
{
    // A key that is absent and a value that is not a boolean both read as false, so a checkbox row
    // starts unticked for a field that was never stored.
    const auto found = values.find(key);
    return found != values.end() && found->second.boolValue() == true;
}

std::string textIn(const AnyValue& row, std::string_view key)
{
    // Absent and non-text values both come back as empty text. A caller that needs another default
    // has to look at the row itself, as domainAccountType() does.
    const auto* value = row[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

// Overwrites a secret's bytes before the text goes, so a closed sheet leaves no copy behind.
void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

void wipeSecretValue(Record& data, const std::string& key)
{
    const auto found = data.find(key);
    if (found == data.end() || !found->second.stringValue()) return;
    std::string text = *found->second.stringValue();
    wipe(text);
    found->second = AnyValue(std::string());
}

void indented(QVBoxLayout* column, QWidget* widget, int by)
{
    auto* line = new QHBoxLayout;
    line->addSpacing(by);
    line->addWidget(widget, 1);
    column->addLayout(line);
}

// A domain's account types, with their texts; past the first only in the school edition.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> accountTypes = {
    {{"medewerker", "BEWERK_OMGEVING.TENANT.DOMAINS.TYPE_OPTIONS.MEDEWERKER"},
     {"leerling", "BEWERK_OMGEVING.TENANT.DOMAINS.TYPE_OPTIONS.LEERLING"},
     {"automatisch", "BEWERK_OMGEVING.TENANT.DOMAINS.TYPE_OPTIONS.AUTOMATISCH"}}};

// What one run of load() brings from the worker to the main thread. `failure` stops the form: it
// becomes the load error and hides the rows. `schoolFailure` does not: it only puts a message in
// the domains section, and the tenant's other fields stay editable.
struct Loaded {
    // Starts as a successful result without a record. A new tenant skips the record read, so it
    // passes the failure test in load() with this value and starts from an empty record.
    AdminResult<std::optional<NativeTenantRecord>> record = std::optional<NativeTenantRecord>();
    std::optional<AdminError> failure;
    // Empty means the customers were not read, which differs from a read that found none: with no
    // value the form keeps the customer list it already has.
    std::optional<std::vector<AdminSchool>> customers;
    std::vector<AdminSchool> courses;
    std::optional<std::vector<AdminSchool>> schools;
    std::optional<AdminError> schoolFailure;
};

} // namespace

// Builds only the fixed frame: title, progress, messages, scroll area and buttons. The rows inside
// `body_` depend on the stored record, so rebuild() makes them when load() has its reply, and
// makes them again whenever a section changes its number of rows.
NativeTenantForm::NativeTenantForm(NativeAdminModel& model, NativeTenantModel& tenants, TenantFormSchema form, NativeTenantRecord tenant,
                                   bool creating, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), tenants_(&tenants), form_(std::move(form)), tenant_(std::move(tenant)), creating_(creating), l10n_(l10n)
{
    setObjectName(QStringLiteral("tenantFormEditor"));
    // The sheet deletes itself when it closes, even while a read or write is still under way. That
    // is why the replies in load(), save() and rotateKey() hold a QPointer to the form and not a
    // bare `this`.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(said(form_.title));
    resize(760, 720);
    state_.creating = creating_;

    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(said(form_.title), this);
    auto font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    title_->setFont(font);
    progress_ = new QProgressBar(this);
    // A range from 0 to 0 makes the bar a busy indicator with no percentage, as a load has no
    // measurable progress.
    progress_->setRange(0, 0);
    progress_->setMaximumHeight(6);
    progress_->setTextVisible(false);
    loadErrorLabel_ = new QLabel(this);
    loadErrorLabel_->setObjectName(QStringLiteral("tenantFormLoadError"));
    loadErrorLabel_->setWordWrap(true);
    Appearance::showInTone(loadErrorLabel_, Appearance::Tone::error);
    retry_ = new QPushButton(said("DOCUMENT_PREVIEW.RETRY"), this);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("tenantFormError"));
    error_->setWordWrap(true);
    Appearance::showInTone(error_, Appearance::Tone::error);
    savedLabel_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("tenantFormSaved"), this);
    savedLabel_->setSymbolName(QStringLiteral("checkmark.circle"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    body_ = new QWidget(scroll);
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setAlignment(Qt::AlignTop);
    scroll->setWidget(body_);
    cancel_ = new QPushButton(said(creating_ ? "COMMON.CANCEL" : "COMMON.CLOSE"), this);
    cancel_->setObjectName(QStringLiteral("tenantFormCancel"));
    save_ = new QPushButton(said("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("tenantFormSave"));
    save_->setDefault(true);
    // Fixes the width while the label is still there. updateState() empties the text during a
    // write, and without this minimum the button could shrink and shift the row.
    save_->setMinimumWidth(save_->sizeHint().width());
    // While a write runs, the button's label is a small progress indicator.
    saveProgress_ = new QProgressBar(save_);
    saveProgress_->setObjectName(QStringLiteral("tenantFormSaving"));
    saveProgress_->setRange(0, 0);
    saveProgress_->setTextVisible(false);
    saveProgress_->setFixedSize(36, 6);
    saveProgress_->hide();
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(save_);

    layout->addWidget(title_);
    layout->addWidget(progress_);
    layout->addWidget(loadErrorLabel_);
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    layout->addWidget(error_);
    layout->addWidget(savedLabel_);
    layout->addWidget(scroll, 1);
    layout->addLayout(actions);

    connect(retry_, &QPushButton::clicked, this, &NativeTenantForm::load);
    connect(save_, &QPushButton::clicked, this, &NativeTenantForm::save);
    // Escape and the window's close button are refused while edits are unsaved. A new tenant's Cancel and an
    // existing tenant's Close (its way back) are the ways out that drop them.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (modelSaving()) return;
        // The qualified call below goes past the form's own reject(), which would refuse because
        // of the unsaved keys. The flag lets any further reject() through as well, should closing
        // lead there again.
        closing_ = true;
        QDialog::reject();
    });
    // Another write of the console (the overview's status switch) holds the rows and sections too.
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantForm::updateState);
    updateState();
    load();
}

// The child widgets still exist at this point, because QObject deletes its children only after
// this body has run. wipeSecrets() may therefore still reach the input fields.
NativeTenantForm::~NativeTenantForm() { wipeSecrets(); }

QString NativeTenantForm::said(std::string_view key) const { return qt(l10n_.text(key)); }

// A tenant model that no longer exists counts as one that is saving. The rows and the save button
// then stay disabled, and no caller needs a null check of its own.
bool NativeTenantForm::modelSaving() const { return !tenants_ || tenants_->saving(); }

// Gives the reasons outside the entered values why nothing may be saved; tenantEditorCanSave
// weighs them together with the form's state. The subscription form is blocked for everyone but
// the super administrator, so others can open it but only read it.
bool NativeTenantForm::blocked() const
{
    // Any write of the tenant model holds the save, not only this form's own.
    return (form_.id == "abonnementen" && !isSuper(tenants_.data())) || loading_ || loadError_ || modelSaving();
}

bool NativeTenantForm::canSave() const { return tenantEditorCanSave(form_, state_, blocked()); }

QWidget* NativeTenantForm::input(std::string_view key) const
{
    const auto found = inputs_.find(key);
    return found == inputs_.end() ? nullptr : found->second;
}

// Returns null for a row that does not exist. The test for a negative number has to come before
// the cast, since -1 as std::size_t would become a huge index.
QLineEdit* NativeTenantForm::domainInput(int row) const
{
    return row >= 0 && row < static_cast<int>(domainInputs_.size()) ? domainInputs_[static_cast<std::size_t>(row)] : nullptr;
}

QComboBox* NativeTenantForm::retentionPicker(int row) const
{
    return row >= 0 && row < static_cast<int>(retentionPickers_.size()) ? retentionPickers_[static_cast<std::size_t>(row)] : nullptr;
}

// Starts a read on the pool and returns at once; the reply fills the state on the main thread,
// rebuilds the rows and emits loaded(). It serves the first opening, the retry button and the
// reload after a successful write.
void NativeTenantForm::load()
{
    if (!model_) return;
    loading_ = true;
    loadError_.reset();
    // The marks can go before the reply is there, because updateState() hides the whole body while
    // `loading_` is set and so no edit can come in between.
    state_.dirty.clear();
    // Numbers this run. If a second load starts before the first has answered, the first reply
    // carries 1 while the form is at 2, so it is dropped and `loading_` stays set until the second
    // reply arrives.
    const int generation = ++generation_;
    // The form shows the model's error as its own, so a message from an earlier failed write would
    // otherwise stay on screen after the reload.
    if (tenants_) tenants_->setError(std::nullopt);
    updateState();
    // Everything the worker uses is captured by value here, on the calling thread, including the
    // language and the translated badge. The worker must not touch the form: it only hands the
    // guard on to onMainThread. Without a chosen language the courses are read for "nl".
    inBackground([scope = model_->scope(), form = form_, tenant = tenant_, creating = creating_, super = isSuper(tenants_.data()),
                  language = l10n_.language() ? l10n_.language()->value() : std::string("nl"),
                  badge = l10n_.text("COURSE_PREVIEW.BADGE"), generation, guard = QPointer<NativeTenantForm>(this)] {
        Loaded loaded;
        if (!creating) loaded.record = NativeTenantModel::loadFormRecord(*scope, form, tenant);
        if (!loaded.record) {
            loaded.failure = loaded.record.error();
        } else if (form.id == "abonnementen") {
            const auto& record = *loaded.record;
            // The customer list is read for the super administrator, or when the stored record
            // itself yields customer IDs. For others the step is skipped without an error, and
            // their picker offers only the dash entry.
            if (super || (record && tenantCustomerIDs(record->data))) {
                auto customers = loadTenantCustomers(*scope, tenant);
                if (customers) loaded.customers = std::move(*customers);
                else loaded.failure = customers.error();
            }
            // The three reads of the subscription form run one after another and the first failure
            // ends the chain. A reply without `failure` therefore holds the courses and the
            // schools, which the main thread relies on.
            if (!loaded.failure) {
                auto courses = NativeTenantModel::loadDocumentation(*scope, language, badge);
                if (courses) loaded.courses = std::move(*courses);
                else loaded.failure = courses.error();
            }
            if (!loaded.failure) {
                auto schools = loadTenantSchools(*scope, tenant.data);
                if (schools) loaded.schools = std::move(*schools);
                else loaded.failure = schools.error();
            }
        } else if (form.id == "tenants" && !creating) {
            auto schools = loadTenantSchools(*scope, tenant.data);
            // A failure here is kept apart from `failure`, so a tenant can still be edited while
            // its schools cannot be read.
            if (schools) loaded.schools = std::move(*schools);
            else loaded.schoolFailure = schools.error();
        }
        onMainThread(guard, [loaded = std::move(loaded), generation](NativeTenantForm& editor) mutable {
            if (generation != editor.generation_) return;
            editor.loading_ = false;
            if (loaded.record) {
                // Must come before the new values are laid in. Run afterwards, it would empty the
                // secrets just loaded, and the fields would show blank for keys that are stored.
                editor.wipeSecrets();
                editor.original_ = *loaded.record;
                const auto data = editor.original_ ? editor.original_->data : Record{};
                auto values = tenantStartValues(editor.form_, data, editor.creating_);
                // Lays the start values over the present ones key by key. A key that has no start
                // value keeps what it had, since the map is not cleared first.
                for (auto& [key, value] : values) editor.state_.values[key] = std::move(value);
                editor.state_.hasOriginal = editor.original_.has_value();
                if (editor.form_.id == "abonnementen" && !loaded.failure) {
                    if (loaded.customers) editor.customers_ = std::move(*loaded.customers);
                    editor.courses_ = std::move(loaded.courses);
                    // Dereferenced without a check because the surrounding condition excludes
                    // `failure`, and for this form the absence of a failure means the schools were
                    // read.
                    editor.schools_ = std::move(*loaded.schools);
                    editor.state_.courseConfigs = courseConfigsOf(data);
                    editor.state_.legacyCourses = legacyCoursesOf(data);
                }
                if (!loaded.failure) {
                    const auto domains = data.find("domeinen");
                    const auto* rows = domains != data.end() ? domains->second.arrayValue() : nullptr;
                    // The domains are taken only if every element is a map. One text among two
                    // maps gives an empty list, just as a missing "domeinen" does, because the
                    // section reads and writes named keys in each row.
                    const bool maps = rows && std::ranges::all_of(*rows, [](const AnyValue& row) { return row.mapValue() != nullptr; });
                    editor.state_.domains = maps ? *rows : AnyValue::Array{};
                    if (editor.form_.id == "tenants" && !editor.creating_) {
                        editor.schools_ = loaded.schools.value_or(std::vector<AdminSchool>{});
                        // Cleared on each load, so a retry or a reload that succeeds also removes
                        // the message and enables the school pickers again.
                        editor.schoolError_.reset();
                        if (loaded.schoolFailure) editor.schoolError_ = qt(userMessage(*loaded.schoolFailure));
                    }
                    editor.state_.retention = retentionRows(data, newKey);
                }
            }
            if (loaded.failure) editor.loadError_ = qt(userMessage(*loaded.failure));
            editor.rebuild();
            // Comes last, so a listener finds the rows already rebuilt. An outdated reply returned
            // earlier and emits nothing.
            Q_EMIT editor.loaded();
        });
    });
}

// Throws away all rows and makes them again from `state_`, so anything the user entered must be in
// `state_` beforehand. It must not run inside the signal of a row it replaces; the sections
// postpone it with a zero timer for that reason.
void NativeTenantForm::rebuild()
{
    // These collections and pointers refer to widgets about to be deleted. They are emptied first,
    // because updateState() at the end walks through them and would otherwise reach the old rows.
    inputs_.clear();
    rows_.clear();
    domainInputs_.clear();
    retentionPickers_.clear();
    moduleSwitches_.clear();
    savingDisables_.clear();
    modules_ = nullptr;
    rotate_ = nullptr;
    addDomain_ = nullptr;
    // takeAt() passes ownership of the layout item but not of the widget in it, so the two are
    // deleted separately. Every entry of this column is a widget; nested layouts live inside those
    // and go with them.
    while (auto* item = bodyColumn_->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    if (!loading_ && !loadError_) {
        if (form_.id == "abonnementen") {
            const auto terms = NativeBrand::current().licenceTermsURL();
            auto* link = new QLabel(body_);
            link->setObjectName(QStringLiteral("tenantTermsLink"));
            link->setTextFormat(Qt::RichText);
            // The label shows rich text, so both the address and the translated text are escaped;
            // a quote or an ampersand in them would otherwise break the anchor.
            link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(qt(terms).toHtmlEscaped(), said("BEWERK_OMGEVING.ABONNEMENT.ACCEPTATIE.LINK_TEXT").toHtmlEscaped()));
            link->setOpenExternalLinks(true);
            link->setVisible(!terms.empty());
            bodyColumn_->addWidget(link);
        }
        for (const auto& field : form_.fields)
            bodyColumn_->addWidget(fieldRow(field));
        // Rotation needs a stored record to work on, so the button is missing for a new tenant and
        // for one whose keys were never saved.
        if (form_.id == "apiSleutels" && isSuper(tenants_.data()) && original_) {
            rotate_ = new QPushButton(said("BEWERK_OMGEVING.API_SLEUTELS.OPENAI.ROTATE_KEY"), body_);
            rotate_->setObjectName(QStringLiteral("tenantRotateKey"));
            Appearance::showInTone(rotate_, Appearance::Tone::error);
            connect(rotate_, &QPushButton::clicked, this, &NativeTenantForm::askRotation);
            bodyColumn_->addWidget(rotate_, 0, Qt::AlignLeading);
        }
        if (form_.id == "tenants") buildDomains(bodyColumn_);
        if (form_.id == "dataRetentie") buildRetention(bodyColumn_);
        if (form_.id == "abonnementen") buildModules(bodyColumn_);
    }
    updateState();
}

std::string NativeTenantForm::TextBinding::get() const
{
    return tenantValueText(form->state_.values, key);
}

// Widgets write through here and not straight into the state, so that setFieldValue() can mark the
// key and refresh the form.
void NativeTenantForm::TextBinding::set(const std::string& value) const
{
    form->setFieldValue(key, AnyValue(value));
}

bool NativeTenantForm::BoolBinding::get() const
{
    return boolIn(form->state_.values, key);
}

void NativeTenantForm::BoolBinding::set(bool value) const
{
    form->setFieldValue(key, AnyValue(value));
}

// The one path for edits of plain fields. The key is marked even when the user types the old value
// back, as nothing is compared with the original. The refresh covers all rows, because whether a
// row shows can depend on the value of another.
void NativeTenantForm::setFieldValue(const std::string& key, AnyValue value)
{
    state_.values[key] = std::move(value);
    state_.dirty.insert(key);
    saved_ = false;
    updateState();
}

// Makes one row by the field's kind and registers it. Every kind not named here falls to the last
// branch and becomes a text line, so a new kind still gets an editable row.
QWidget* NativeTenantForm::fieldRow(const TenantFormField& field)
{
    const auto label = said(field.label);
    // A secret's and a text row's title is in the interface language stored for the application
    // (Dutch when none is), where the other rows follow the current locale.
    const auto storedLabel = qt(l10n_.storedLanguageText(field.label));
    QWidget* row = nullptr;
    QWidget* control = nullptr;
    if (field.kind == "boolean" || field.kind == "provider") {
        const auto binding = boolBinding(field);
        auto* toggle = new QCheckBox(label, body_);
        toggle->setChecked(binding.get());
        // Connected after setChecked(), so filling in the stored value does not count as an edit
        // and leaves the key unmarked.
        connect(toggle, &QCheckBox::toggled, this, [binding](bool on) { binding.set(on); });
        row = control = toggle;
    } else if (field.kind == "customer" || field.kind == "choice") {
        const auto binding = textBinding(field);
        row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* caption = new QLabel(label, row);
        caption->setMinimumWidth(240);
        caption->setWordWrap(true);
        auto* picker = new QComboBox(row);
        if (field.kind == "customer") {
            // The dash carries empty text as its data. A tenant with no customer stored selects
            // it, and choosing it stores empty text.
            picker->addItem(QStringLiteral("—"), QString());
            for (const auto& customer : customers_)
                picker->addItem(qt(customer.name), qt(customer.id));
        } else if (field.options) {
            for (const auto& option : *field.options)
                picker->addItem(said(option.label), qt(option.value));
        }
        // A stored value no entry offers selects nothing and stays as stored.
        picker->setCurrentIndex(picker->findData(qt(binding.get())));
        // activated() fires only for a choice by the user, not for setCurrentIndex(), so a value
        // that matches no entry is not overwritten by showing the picker.
        connect(picker, &QComboBox::activated, this,
                [binding, picker](int index) { binding.set(picker->itemData(index).toString().toStdString()); });
        line->addWidget(caption);
        line->addWidget(picker, 1);
        control = picker;
    } else {
        const auto binding = textBinding(field);
        auto* edit = new QLineEdit(qt(binding.get()));
        // textEdited() reports typing only. Text set by code, such as the clear() in
        // wipeSecrets(), does not come back here as an edit.
        connect(edit, &QLineEdit::textEdited, this,
                [binding](const QString& typed) { binding.set(typed.toStdString()); });
        if (field.kind == "secret") {
            // A masked field titled by its label beside it; the stored key never shows in plain.
            edit->setEchoMode(QLineEdit::Password);
            edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
            row = new QWidget(body_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 2, 0, 2);
            auto* caption = new QLabel(storedLabel, row);
            caption->setTextFormat(Qt::PlainText);
            caption->setMinimumWidth(240);
            caption->setWordWrap(true);
            caption->setBuddy(edit);
            edit->setParent(row);
            line->addWidget(caption);
            line->addWidget(edit, 1);
        } else {
            // One line, nothing after it.
            row = new AdminField(storedLabel, edit, body_);
        }
        control = edit;
    }
    // The name is built from the key: a field with the key "tenant" becomes "tenantField-tenant".
    control->setObjectName(qt("tenantField-" + field.key));
    // `inputs_` holds the control with the value, `rows_` the whole line with its caption.
    // updateState() must hide and disable the line, or the caption would stay behind. For a
    // checkbox both are the same widget.
    inputs_[field.key] = control;
    rows_[field.key] = row;
    return row;
}

// Builds one group per entry of `state_.domains`, in the same order, so that a row's position is
// also its index in the state and in `domainInputs_`.
void NativeTenantForm::buildDomains(QVBoxLayout* column)
{
    auto* box = new QGroupBox(said("BEWERK_OMGEVING.TENANT.DOMAINS.TITLE"), body_);
    box->setObjectName(QStringLiteral("tenantDomains"));
    auto* rows = new QVBoxLayout(box);
    if (schoolError_) {
        auto* failed = new QLabel(*schoolError_, box);
        failed->setWordWrap(true);
        Appearance::showInTone(failed, Appearance::Tone::error);
        rows->addWidget(failed);
    }
    const bool school = model_ && model_->services().edition == DesktopBrand::school;
    for (std::size_t index = 0; index < state_.domains.size(); ++index) {
        auto* row = new QWidget(box);
        auto* group = new QVBoxLayout(row);
        group->setContentsMargins(0, 4, 0, 8);
        group->setSpacing(2);
        const auto captioned = [&](const QString& text, QWidget* control) {
            auto* caption = new QLabel(text, row);
            auto font = caption->font();
            font.setPointSizeF(font.pointSizeF() * 0.85);
            caption->setFont(font);
            caption->setForegroundRole(QPalette::PlaceholderText);
            caption->setBuddy(control);
            group->addWidget(caption);
            group->addWidget(control);
        };
        auto* domain = new QLineEdit(qt(domainValue(index, "domein")), row);
        domain->setObjectName(QStringLiteral("tenantDomain"));
        domain->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        auto* type = new QComboBox(row);
        for (const auto& [option, label] : accountTypes) {
            if (!school && option != "medewerker") continue;
            type->addItem(said(label), qt(std::string(option)));
        }
        // An account type the edition does not offer gives -1 from findData() and selects nothing.
        // A domain stored as "leerling" outside the school edition thus shows an empty picker and
        // keeps its value until the user chooses another.
        type->setCurrentIndex(type->findData(qt(domainAccountType(index))));
        auto* schoolPicker = new QComboBox(row);
        schoolPicker->addItem(said("KENNISBANK.ALL"), QString());
        for (const auto& each : schools_) schoolPicker->addItem(qt(each.name), qt(each.id));
        schoolPicker->setCurrentIndex(schoolPicker->findData(qt(domainValue(index, "schoolId"))));
        // After a failed read the list holds only the entry for all schools. Leaving the picker
        // enabled would invite the user to replace a stored school that merely could not be shown.
        schoolPicker->setEnabled(!schoolError_);
        auto* remove = new QPushButton(said("COMMON.DELETE"), row);
        Appearance::showInTone(remove, Appearance::Tone::error);
        // The handlers know their row by index, not by its "uniqueKey". The indexes are right only
        // until a row is removed, so every change in the number of rows has to be followed by
        // rebuild().
        connect(domain, &QLineEdit::textEdited, this, [this, index](const QString& text) { setDomainValue(index, "domein", text.toStdString()); });
        connect(type, &QComboBox::activated, this,
                [this, index, type](int at) { setDomainValue(index, "accountType", type->itemData(at).toString().toStdString()); });
        connect(schoolPicker, &QComboBox::activated, this,
                [this, index, schoolPicker](int at) { setDomainValue(index, "schoolId", schoolPicker->itemData(at).toString().toStdString()); });
        connect(remove, &QPushButton::clicked, this, [this, index] { removeDomain(index); });
        captioned(said("BEWERK_OMGEVING.TENANT.DOMAINS.DOMAIN"), domain);
        captioned(said("BEWERK_OMGEVING.TENANT.DOMAINS.TYPE"), type);
        captioned(said("ADMIN.SCHOOL"), schoolPicker);
        group->addWidget(remove, 0, Qt::AlignLeading);
        domainInputs_.push_back(domain);
        rows->addWidget(row);
    }
    addDomain_ = new QPushButton(said("BEWERK_OMGEVING.TENANT.DOMAINS.ADD_DOMAIN"), box);
    addDomain_->setObjectName(QStringLiteral("tenantAddDomain"));
    connect(addDomain_, &QPushButton::clicked, this, &NativeTenantForm::addDomain);
    rows->addWidget(addDomain_, 0, Qt::AlignLeading);
    // Registering the box is enough to hold the whole section during a write, as disabling a Qt
    // widget disables its children too.
    savingDisables_.push_back(box);
    column->addWidget(box);
}

std::string NativeTenantForm::domainValue(std::size_t index, std::string_view key) const
{
    return index < state_.domains.size() ? textIn(state_.domains[index], key) : std::string();
}

// Reads the row directly because a missing type means "medewerker" and not empty text. A type
// stored as empty text is returned as it is and matches no entry of the picker.
std::string NativeTenantForm::domainAccountType(std::size_t index) const
{
    if (index >= state_.domains.size()) return "medewerker";
    const auto& entry = state_.domains[index];
    const auto* stored = entry["accountType"];
    return stored && stored->stringValue() ? *stored->stringValue() : std::string("medewerker");
}

void NativeTenantForm::setDomainValue(std::size_t index, std::string_view key, const std::string& text)
{
    if (index >= state_.domains.size()) return;
    // Changes a copy of the row and puts it back, so the keys not shown, such as "uniqueKey",
    // survive. No rebuild follows: the field being typed in must keep its focus and cursor.
    auto row = state_.domains[index].mapValue() ? *state_.domains[index].mapValue() : Record{};
    row[std::string(key)] = text;
    state_.domains[index] = AnyValue(std::move(row));
    // The list is marked as a whole under its own key; there is no mark for each domain.
    edited("domeinen");
}

void NativeTenantForm::addDomain()
{
    // An empty "schoolId" matches the first entry of the school picker, so a new domain starts out
    // for all schools.
    state_.domains.push_back(AnyValue::map(
        {{"uniqueKey", AnyValue(newKey())}, {"domein", AnyValue("")}, {"accountType", AnyValue("medewerker")}, {"schoolId", AnyValue("")}}));
    edited("domeinen");
    // The rows are built again once the click that asked for it has ended.
    QTimer::singleShot(0, this, &NativeTenantForm::rebuild);
}

void NativeTenantForm::removeDomain(std::size_t index)
{
    if (index >= state_.domains.size()) return;
    // Later rows move up by one. With rows 0, 1 and 2, removing row 1 turns the old row 2 into row
    // 1, while its widgets still say 2 until the rebuild. The bounds checks in the setters ignore
    // an index that has dropped off the end meanwhile.
    state_.domains.erase(state_.domains.begin() + static_cast<std::ptrdiff_t>(index));
    edited("domeinen");
    QTimer::singleShot(0, this, &NativeTenantForm::rebuild);
}

std::string NativeTenantForm::retentionPeriod(std::size_t index) const
{
    // An index outside the list reads as period "3"; for a rule that exists, retentionPeriodOf
    // decides.
    return index < state_.retention.size() ? retentionPeriodOf(state_.retention[index]) : std::string("3");
}

void NativeTenantForm::setRetentionPeriod(std::size_t index, const std::string& value)
{
    if (index >= state_.retention.size()) return;
    // As with the domains, the rule is copied and only "retentie" replaced, so its collection and
    // other keys stay.
    auto rule = state_.retention[index].mapValue() ? *state_.retention[index].mapValue() : Record{};
    rule["retentie"] = value;
    state_.retention[index] = AnyValue(std::move(rule));
    edited("bewaartermijn");
}

QString NativeTenantForm::collectionLabel(std::size_t index) const
{
    std::string collection = index < state_.retention.size() ? textIn(state_.retention[index], "collectie") : std::string();
    // The translation keys are in capitals, so "chats" would look up a key ending in ".CHATS". The
    // parameter is an unsigned char because std::toupper is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::ranges::transform(collection, collection.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // A rule without a collection would otherwise show the bare key prefix to the user.
    return collection.empty() ? QString() : said("BEWERK_PERMISSIE.TENANT.COLLECTIONS." + collection);
}

// The indexes in these handlers stay valid without a rebuild of their own: rules are neither added
// nor removed here, and only load() replaces the list, after which the rows are built anew.
void NativeTenantForm::buildRetention(QVBoxLayout* column)
{
    auto* box = new QWidget(body_);
    box->setObjectName(QStringLiteral("tenantRetention"));
    auto* rows = new QVBoxLayout(box);
    for (std::size_t index = 0; index < state_.retention.size(); ++index) {
        auto* row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* caption = new QLabel(collectionLabel(index), row);
        caption->setMinimumWidth(240);
        auto* picker = new QComboBox(row);
        for (const auto& period : retentionPeriods)
            picker->addItem(said("BEWERK_OMGEVING.DATA_RETENTIE.RETENTION_PERIODS." + std::string(period.labelSuffix)),
                            qt(std::string(period.value)));
        // A stored period that is not among the offered ones selects nothing and stays stored
        // until the user picks one.
        picker->setCurrentIndex(picker->findData(qt(retentionPeriod(index))));
        connect(picker, &QComboBox::activated, this,
                [this, index, picker](int at) { setRetentionPeriod(index, picker->itemData(at).toString().toStdString()); });
        line->addWidget(caption);
        line->addWidget(picker, 1);
        retentionPickers_.push_back(picker);
        savingDisables_.push_back(picker);
        rows->addWidget(row);
    }
    column->addWidget(box);
}

// Shows per course a switch, below it the choice for all schools, and below that the schools one
// by one. Each level appears only when the one above calls for it. A course that is on for school
// A out of A and B shows four boxes: the course ticked, all schools unticked, A ticked, B
// unticked.
void NativeTenantForm::buildModules(QVBoxLayout* column)
{
    auto* box = new QGroupBox(said("BEWERK_OMGEVING.ABONNEMENT.ELEARNING_MODULES.TITLE"), body_);
    box->setObjectName(QStringLiteral("tenantModules"));
    auto* rows = new QVBoxLayout(box);
    if (courses_.empty()) rows->addWidget(new QLabel(said("BEWERK_OMGEVING.ABONNEMENT.ELEARNING_MODULES.GEEN_MODULES"), box));
    std::vector<std::string> allSchools;
    for (const auto& school : schools_) allSchools.push_back(school.id);
    // Each switch changes which boxes exist or how they are ticked, so the section is rebuilt. The
    // zero timer lets the checkbox finish sending its signal before it is replaced.
    const auto later = [this] { QTimer::singleShot(0, this, &NativeTenantForm::rebuild); };
    for (const auto& course : courses_) {
        const auto module = course.id;
        // The schools as they were when the rows were built. The handler below captures this copy
        // and hands it to setModuleEnabled; the rebuild after each change gives the next handlers
        // a fresh one.
        const auto chosen = moduleSchoolIDs(state_.courseConfigs, module);
        auto* toggle = new QCheckBox(plainMenuTitle(qt(course.name)), box);
        toggle->setChecked(isModuleEnabled(state_, module));
        connect(toggle, &QCheckBox::toggled, this, [this, module, chosen, later](bool on) {
            setModuleEnabled(state_, on, module, chosen);
            updateState();
            later();
        });
        moduleSwitches_[module] = toggle;
        rows->addWidget(toggle);
        // A course that is off gets no school boxes.
        if (!isModuleEnabled(state_, module)) continue;
        auto* all = new QCheckBox(said("BEWERK_OMGEVING.ABONNEMENT.ELEARNING_MODULES.ALL_SCHOOLS"), box);
        all->setChecked(coversAllSchools(chosen));
        connect(all, &QCheckBox::toggled, this, [this, module, allSchools, later](bool on) {
            // Marks its key itself, and only when it changes something.
            setAllSchools(state_, on, module, allSchools);
            updateState();
            later();
        });
        indented(rows, all, 24);
        // When all schools are covered, separate boxes would add nothing; they return once the box
        // above is unticked and the section rebuilt.
        if (coversAllSchools(chosen)) continue;
        for (const auto& school : schools_) {
            auto* one = new QCheckBox(plainMenuTitle(qt(school.name)), box);
            one->setChecked(std::ranges::find(chosen, school.id) != chosen.end());
            connect(one, &QCheckBox::toggled, this, [this, module, id = school.id, later](bool on) {
                setModuleSchool(state_, on, id, module);
                updateState();
                // The last school of a module stays on: the rebuild shows the switch as stored.
                later();
            });
            indented(rows, one, 48);
        }
    }
    modules_ = box;
    column->addWidget(box);
}

// Marks a section's key after its list in `state_` has changed. The module switches do without it,
// since their helpers receive the whole state.
void NativeTenantForm::edited(const std::string& key)
{
    // The success mark goes only with a field edit, through the field's binding.
    state_.dirty.insert(key);
    updateState();
}

// The one place that decides what is visible and enabled, worked out from the current state and
// not from what changed. It may be called at any time once the constructor has made the frame, and
// any change of state that affects the display must end here.
void NativeTenantForm::updateState()
{
    progress_->setVisible(loading_);
    loadErrorLabel_->setText(loadError_.value_or(QString()));
    loadErrorLabel_->setVisible(loadError_.has_value());
    retry_->setVisible(loadError_.has_value() && !loading_);
    const auto failure = tenants_ ? tenants_->error() : std::nullopt;
    error_->setText(failure ? qt(*failure) : QString());
    error_->setVisible(failure.has_value());
    savedLabel_->setMessage(saved_ ? said("COMMON.SUCCESS") : QString());
    // After a failed load the body is hidden, so the user cannot edit rows that do not match a
    // stored record.
    body_->setVisible(!loading_ && !loadError_);
    const bool super = isSuper(tenants_.data());
    // Any write of the tenant model holds every row, as it holds the sections.
    const bool tenantsSaving = !model_ || modelSaving();
    for (const auto& field : form_.fields) {
        const auto row = rows_.find(field.key);
        if (row == rows_.end()) continue;
        row->second->setVisible(field.isShown(state_.values));
        // A row is enabled when three things hold: the subscription form is open to the super
        // administrator only, no write is running, and an immutable field has no stored record
        // yet. Such a field can thus be filled in for a new tenant and is fixed afterwards.
        row->second->setEnabled(!(form_.id == "abonnementen" && !super) && !tenantsSaving && !(field.immutable && original_));
    }
    for (auto* widget : savingDisables_) widget->setEnabled(!tenantsSaving);
    // Only the platform's super administrator changes which modules a tenant has.
    if (modules_) modules_->setEnabled(isSuper(tenants_.data()) && !tenantsSaving);
    if (rotate_) {
        const auto project = original_ ? tenantValueText(original_->data, "openAiProjectId") : std::string();
        // A successful rotation ends in a reload, which would drop unsaved edits, so the button
        // waits until there are none. The project ID comes from the stored record, not from what
        // is typed.
        rotate_->setEnabled(!tenantsSaving && state_.dirty.empty() && !project.empty());
    }
    save_->setEnabled(canSave());
    // Any write of the tenant model shows progress, not only this form's own save.
    save_->setText(modelSaving() ? QString() : said("COMMON.SAVE"));
    // The indicator lies on the button outside any layout, so it is centred by hand on each
    // refresh. On a button of 90 by 30 the bar of 36 by 6 goes to 27, 12.
    saveProgress_->move((save_->width() - saveProgress_->width()) / 2, (save_->height() - saveProgress_->height()) / 2);
    saveProgress_->setVisible(modelSaving());
    cancel_->setEnabled(!modelSaving());
}

// Hands the payload to the tenant model and returns; the outcome arrives in the callback. A new
// tenant closes the sheet on success, an existing one is read again.
void NativeTenantForm::save()
{
    // Checked again here, since the state can change between the last refresh of the button and
    // the call.
    if (!model_ || !canSave()) return;
    // The console's tenant lock: no save while another write or a list load runs.
    if (!tenants_) return;
    auto& tenants = *tenants_;
    if (tenants.saving() || tenants.loading()) return;
    saving_ = true;
    updateState();
    // A new tenant's draft carries the name typed for it.
    auto tenant = tenant_;
    if (creating_) {
        const auto typed = state_.values.find("tenant");
        tenant.data["tenant"] = typed == state_.values.end() ? AnyValue("") : typed->second;
    }
    tenants.saveFormRecord(form_, tenant, original_, tenantPayload(form_, state_),
                           [l10n = &l10n_](std::string_view key) { return l10n->text(key); },
                           [guard = QPointer<NativeTenantForm>(this)](std::optional<AdminResult<void>> outcome) {
        if (!guard) return;
        auto& editor = *guard;
        editor.saving_ = false;
        // Without an outcome there is nothing to report: the form only becomes usable again and
        // writeFinished() is not emitted. The edits and their marks stay for another try.
        if (!outcome) {
            editor.updateState();
            return;
        }
        // The model holds the failure's message, which the form shows.
        if (const auto& written = *outcome; !written) {
            editor.updateState();
            Q_EMIT editor.writeFinished(false);
            return;
        }
        Q_EMIT editor.writeFinished(true);
        if (editor.creating_) {
            Q_EMIT editor.created();
            // The keys are still marked at this point although they have been stored; the flag
            // tells reject() that they no longer hold the sheet open.
            editor.closing_ = true;
            editor.accept();
            return;
        }
        editor.reloadAndMarkSaved();
    });
}

void NativeTenantForm::reloadAndMarkSaved()
{
    // The stored record, then the mark: the reload keeps it.
    connect(this, &NativeTenantForm::loaded, this, [this] {
        saved_ = true;
        updateState();
        Q_EMIT savedChanged();
    }, Qt::SingleShotConnection);
    load();
}

void NativeTenantForm::askRotation()
{
    // One question at a time: a second click while it is open does nothing.
    if (!original_ || question_) return;
    auto* question = new QMessageBox(
        QMessageBox::Warning, qt(l10n_.storedLanguageText("BEWERK_OMGEVING.API_SLEUTELS.OPENAI.ROTATE_KEY")),
        qt(tenant_.title()) + QLatin1Char('\n') + qt(tenantValueText(original_->data, "openAiProjectId")),
        QMessageBox::NoButton, this);
    question->setObjectName(QStringLiteral("tenantRotateQuestion"));
    // The tenant's title and project ID are stored data, so they are shown as typed and any markup
    // in them is not interpreted.
    question->setTextFormat(Qt::PlainText);
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* yes = question->addButton(said("COMMON.YES"), QMessageBox::DestructiveRole);
    question->addButton(said("COMMON.CANCEL"), QMessageBox::RejectRole);
    connect(question, &QMessageBox::buttonClicked, this, [this, yes](QAbstractButton* button) {
        if (button == yes) rotateKey();
    });
    question_ = question;
    // open() returns at once and does not block as exec() would; the answer comes through
    // buttonClicked above, and only the yes button leads to rotateKey().
    question->open();
}

void NativeTenantForm::rotateKey()
{
    // The conditions are tested again because the question may have stood open for a while, during
    // which a write could have begun or the roles changed.
    if (!model_ || !original_ || saving_ || !isSuper(tenants_.data())) return;
    // A rotation waits for no list load, only for another write.
    if (!tenants_) return;
    auto& tenants = *tenants_;
    if (tenants.saving()) return;
    saving_ = true;
    updateState();
    tenants.rotateOpenAIApiKey(original_->id, original_->data, tenant_.data,
                               [guard = QPointer<NativeTenantForm>(this)](std::optional<AdminResult<bool>> outcome) {
        if (!guard) return;
        auto& editor = *guard;
        editor.saving_ = false;
        if (!outcome) {
            editor.updateState();
            return;
        }
        if (const auto& rotated = *outcome; !rotated) {
            editor.updateState();
            Q_EMIT editor.writeFinished(false);
            return;
        }
        Q_EMIT editor.writeFinished(true);
        editor.reloadAndMarkSaved();
    });
}

void NativeTenantForm::wipeSecrets()
{
    for (const auto& field : form_.fields) {
        if (field.kind != "secret") continue;
        wipeSecretValue(state_.values, field.key);
        if (original_) wipeSecretValue(original_->data, field.key);
        // clear() sends textChanged() but not textEdited(), so emptying the field neither reaches
        // the binding nor marks the key as edited.
        if (auto* edit = qobject_cast<QLineEdit*>(input(field.key))) edit->clear();
    }
}

// Escape and the window's close button end up here. A running write refuses every attempt, even
// with `closing_` set; unsaved keys refuse it only while that flag is not set.
void NativeTenantForm::reject()
{
    if (modelSaving() || (!state_.dirty.empty() && !closing_)) return;
    wipeSecrets();
    QDialog::reject();
}

} // namespace Korvane::Admin
