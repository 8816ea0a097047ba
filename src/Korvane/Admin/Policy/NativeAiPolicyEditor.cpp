// How the AI policy editor sheet is built from its fields, locks what a level above blocks, and saves.

#include "Korvane/Admin/Policy/NativeAiPolicyEditor.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/AiPolicySections.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include "DesktopCore/ResourceFolder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Keys whose stored numbers load() turns into text, so that a limit field opens showing its
// current value.
const std::vector<std::string>& prefilledNumberKeys() { return policyLimitKeys(); }

// Greys out one choice and leaves the current selection as it is. An index without an item, or a
// box whose model is not a QStandardItemModel, is passed over without effect.
void setOptionEnabled(QComboBox* box, int index, bool enabled)
{
    if (auto* items = qobject_cast<QStandardItemModel*>(box->model()))
        if (auto* item = items->item(index)) item->setEnabled(enabled);
}

} // namespace

const std::vector<NativeAiPolicyField>& aiPolicyFields()
{
    // The lambda runs on the first call only, and its result is kept even when reading or decoding
    // failed. An empty list therefore stays empty until the program restarts, and editors opened
    // meanwhile show their sections without field rows.
    static const auto fields = [] {
        const auto text = DesktopCore::ResourceFolder::readText("AiPolicyFields.json");
        if (!text) return std::vector<NativeAiPolicyField>{};
        return decodePolicyFields(*text).value_or(std::vector<NativeAiPolicyField>{});
    }();
    return fields;
}

QLabel* NativeAiPolicyEditor::errorLabel() const { return error_->textLabel(); }

// The order matters here. load() fills policy_, fields_ and numberInputs_, which build() reads to
// set up the controls, and the model's signals are connected only once those controls exist. The
// closing sync() then gives locks, messages and buttons their first state.
NativeAiPolicyEditor::NativeAiPolicyEditor(NativeAdminModel& model, NativeAiPolicyTarget target, std::vector<PolicyMap> ancestors, L10n& l10n,
                                     QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)), ancestors_(std::move(ancestors)), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyEditor"));
    setWindowTitle(QString::fromStdString(target_.title));
    setModal(true);
    resize(560, 640);
    load();
    build();
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativeAiPolicyEditor::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &NativeAiPolicyEditor::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &NativeAiPolicyEditor::sync);
    sync();
}

QString NativeAiPolicyEditor::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

void NativeAiPolicyEditor::load()
{
    // The model is shared with the rest of the console, so a message left by an earlier action is
    // cleared before this sheet shows the model's messages as its own.
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    // policy_ is the working copy. Edits change this map alone, and target_ keeps what it was
    // opened with.
    policy_ = effectiveFeatureSwitches(target_);
    fields_ = aiPolicyFields();
    for (const auto& key : prefilledNumberKeys()) {
        const auto found = policy_.find(key);
        if (found == policy_.end()) continue;
        // Limits are kept as text because the user may type something that is no number. A stored
        // 20 becomes "20" and a stored 2.5 becomes "2.5"; a value of another kind gets no entry,
        // so its field starts empty.
        if (found->second.kind() == AnyValue::Kind::Integer) numberInputs_[key] = std::to_string(*found->second.intValue());
        else if (found->second.kind() == AnyValue::Kind::Double)
            numberInputs_[key] = QString::number(*found->second.doubleValue(), 'g', QLocale::FloatingPointShortest).toStdString();
    }
}

void NativeAiPolicyEditor::build()
{
    auto* outer = new QVBoxLayout(this);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("aiPolicyError"), this);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("aiPolicyNotice"), this);
    outer->addWidget(error_);
    outer->addWidget(notice_);
    outer->addWidget(captionLabel(text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK"), this, 0.9));

    // Only the sections scroll. The message lines above and the buttons below belong to the outer
    // layout and stay in view.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    // The target's scope decides which sections appear and in what order; sectionFields() then
    // picks the fields for each one.
    for (const auto& section : policySectionKeys(target_.scope)) {
        auto* box = new QGroupBox(text(policySectionTitleKey(section)), content);
        box->setObjectName(QStringLiteral("aiPolicySection_") + QString::fromStdString(section));
        auto* form = new QFormLayout(box);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        for (const auto& field : sectionFields(fields_, section))
            form->addRow(text(field.label), fieldRow(field, box));
        sections->addWidget(box);
    }
    // The themes and the weekly hours edit the same working copy; the access actions go out at once.
    const PolicyBinding binding{[this]() -> const PolicyMap& { return policy_; },
                                [this](PolicyMap changed) {
                                    // The same three steps as write(), but for a whole map. A
                                    // change made in the themes or access controls thus enables
                                    // Save and refreshes the locks like a change to a field.
                                    policy_ = std::move(changed);
                                    dirty_ = true;
                                    sync();
                                },
                                [this] { return dirty_; }};
    themes_ = new NativePolicyAlerts(binding, l10n_, content);
    sections->addWidget(themes_);
    access_ = new NativePolicyAccessControls(model_, target_, binding, [this] {
        // Set before accept(), so that a reject() arriving during the close is passed on and not
        // refused because of unsaved changes.
        closing_ = true;
        accept();
    }, l10n_, content);
    sections->addWidget(access_);
    sections->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    close_ = new QPushButton(text("COMMON.CLOSE"), this);
    close_->setObjectName(QStringLiteral("aiPolicyClose"));
    save_ = new QPushButton(text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("aiPolicySave"));
    save_->setDefault(true);
    // While a save runs the button's label is the running bar; the button keeps its size.
    save_->setMinimumSize(save_->sizeHint());
    saving_ = runningBar(save_, QStringLiteral("aiPolicySaving"));
    auto* label = new QHBoxLayout(save_);
    label->setContentsMargins(10, 0, 10, 0);
    label->addWidget(saving_, 1, Qt::AlignVCenter);
    actions->addWidget(close_);
    actions->addStretch();
    actions->addWidget(save_);
    outer->addLayout(actions);
    connect(close_, &QPushButton::clicked, this, &NativeAiPolicyEditor::requestClose);
    connect(save_, &QPushButton::clicked, this, &NativeAiPolicyEditor::save);

    // Built once and reused for each question. It is shown with open(), which does not block, so
    // the answer arrives in the handlers below.
    unsaved_ = new QMessageBox(QMessageBox::Warning, text("GROUP_PAGE.AI_POLICY.UNSAVED"), text("GROUP_PAGE.AI_POLICY.UNSAVED"),
                               QMessageBox::NoButton, this);
    unsaved_->setObjectName(QStringLiteral("aiPolicyUnsaved"));
    auto* drop = unsaved_->addButton(text("COMMON.CLOSE"), QMessageBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("aiPolicyDrop"));
    unsaved_->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("aiPolicyKeep"));
    // Covers every way the question can end, including Escape, so confirmClose() does not stay
    // true after the box is gone.
    connect(unsaved_, &QMessageBox::finished, this, [this] { confirmClose_ = false; });
    connect(unsaved_, &QMessageBox::buttonClicked, this, [this, drop](QAbstractButton* button) {
        confirmClose_ = false;
        if (button != drop) return;
        closing_ = true;
        QDialog::reject();
    });
}

QWidget* NativeAiPolicyEditor::fieldRow(const NativeAiPolicyField& field, QWidget* parent)
{
    const auto key = field.key;
    // Evaluated again at each sync() against the current policy_, not once at build time, so an
    // edit to one field can lock or release another.
    const auto blocked = [this, key] { return policyFieldLocked(policy_, ancestors_, key); };
    QWidget* control = nullptr;
    if (field.kind == "boolean") {
        auto* box = new QComboBox(parent);
        box->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QStringLiteral("inherit"));
        box->addItem(text("ADMIN.POLICY_COMMON.ALLOW"), QStringLiteral("allow"));
        box->addItem(text("ADMIN.POLICY_COMMON.BLOCK"), QStringLiteral("block"));
        const auto state = policyFieldState(policy_, key);
        // True selects Allow (1), false selects Block (2), and a missing or non-boolean state
        // selects Inherit (0).
        box->setCurrentIndex(state && state->kind() == AnyValue::Kind::Bool ? (*state->boolValue() ? 1 : 2) : 0);
        // activated fires only when the user picks an entry, so setting the initial index does not
        // mark the policy as changed. The choice is read from the item's data because the labels
        // are translated.
        connect(box, &QComboBox::activated, this, [this, box, key] {
            const auto choice = box->currentData().toString();
            if (choice == QLatin1String("inherit")) write(key, std::nullopt);
            else write(key, AnyValue(choice == QLatin1String("allow")));
        });
        // A lock from above takes away Allow only; Inherit and Block remain available. The one
        // exception is "geslotenModus", where the whole box is disabled.
        lockUpdates_.push_back([box, key, blocked] {
            const bool locked = blocked();
            setOptionEnabled(box, 1, !locked);
            box->setEnabled(!(locked && key == "geslotenModus"));
        });
        control = box;
    } else if (field.kind == "tool") {
        auto* box = new QComboBox(parent);
        box->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QStringLiteral("inherit"));
        box->addItem(text("TOOLS.AUTO"), QStringLiteral("auto"));
        box->addItem(text("TOOLS.ON"), QStringLiteral("enabled"));
        box->addItem(text("TOOLS.OFF"), QStringLiteral("disabled"));
        box->addItem(text("TOOLS.HIDDEN"), QStringLiteral("hidden"));
        const auto state = policyFieldState(policy_, key);
        const int index = state && state->stringValue() ? box->findData(QString::fromStdString(*state->stringValue())) : 0;
        // findData() gives -1 for a stored string that is not among the entries, which max() turns
        // into Inherit. "disabled" gives 3. policy_ keeps the stored string until the user picks
        // an entry.
        box->setCurrentIndex(std::max(index, 0));
        connect(box, &QComboBox::activated, this, [this, box, key] {
            const auto choice = box->currentData().toString();
            if (choice == QLatin1String("inherit")) write(key, std::nullopt);
            else write(key, AnyValue(choice.toStdString()));
        });
        // Under a lock the two choices that let the tool run, automatic and on, are disabled,
        // while Inherit, off and hidden stay open.
        lockUpdates_.push_back([box, blocked] {
            const bool locked = blocked();
            setOptionEnabled(box, 1, !locked);
            setOptionEnabled(box, 2, !locked);
        });
        control = box;
    } else if (field.kind == "number") {
        auto* edit = new QLineEdit(parent);
        const auto typed = numberInputs_.find(key);
        edit->setText(typed == numberInputs_.end() ? QString() : QString::fromStdString(typed->second));
        connect(edit, &QLineEdit::textEdited, this, [this, key](const QString& typedText) {
            const auto entered = typedText.toStdString();
            // The raw text is kept next to the parsed value. When it does not parse, the policy
            // gets no value for this key, and only this text lets hasInvalidNumberInput() hold
            // back Save.
            numberInputs_[key] = entered;
            const auto number = wholeNumberText(entered);
            write(key, number ? std::optional<AnyValue>(AnyValue(*number)) : std::nullopt);
        });
        control = edit;
    } else {
        // Any kind other than the three above is edited as free text.
        auto* edit = new QPlainTextEdit(parent);
        const auto found = policy_.find(key);
        if (found != policy_.end() && found->second.stringValue()) edit->setPlainText(QString::fromStdString(*found->second.stringValue()));
        const auto line = edit->fontMetrics().lineSpacing();
        // The box stands between four and twelve lines high, plus 12 pixels. With a line spacing
        // of 17 that is 80 to 216 pixels.
        edit->setMinimumHeight(line * 4 + 12);
        edit->setMaximumHeight(line * 12 + 12);
        // textChanged also fires for setPlainText(), so it is connected after the prefill;
        // otherwise merely opening the sheet would count as an edit. Emptied text is written as no
        // value, while spaces alone still count as text.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, key] {
            const auto typed = edit->toPlainText().toStdString();
            write(key, typed.empty() ? std::nullopt : std::optional<AnyValue>(AnyValue(typed)));
        });
        control = edit;
    }
    control->setObjectName(QStringLiteral("aiPolicyField_") + QString::fromStdString(key));
    // Lets fieldControl() find the widget by key. The pointer does not own it; the section's group
    // box does.
    controls_[key] = control;
    return control;
}

QWidget* NativeAiPolicyEditor::fieldControl(const std::string& key) const
{
    const auto found = controls_.find(key);
    return found == controls_.end() ? nullptr : found->second;
}

void NativeAiPolicyEditor::write(const std::string& key, const std::optional<AnyValue>& value)
{
    // The map is moved out and the result assigned back, which avoids a copy. policy_ must not be
    // read between the two.
    policy_ = settingPolicyValue(std::move(policy_), key, value);
    // Nothing sets this back to false, so choosing the old value again still counts as an unsaved
    // change.
    dirty_ = true;
    sync();
}

bool NativeAiPolicyEditor::hasInvalidNumberInput() const
{
    return std::ranges::any_of(numberInputs_, [](const auto& entry) { return invalidNumberInput(entry.second); });
}

void NativeAiPolicyEditor::sync()
{
    // save_ is null while the sections are being built. A change reported that early returns here,
    // before close_ and saving_ exist.
    if (!save_) return;
    const bool busy = model_.busy();
    for (const auto& update : lockUpdates_) update();
    if (access_) access_->sync();
    error_->setMessage(model_.error());
    notice_->setMessage(model_.notice());
    // Disabling a group box also disables what is inside it. Enabling it again leaves a control
    // that was disabled by its own lock disabled, so this does not undo the lock updates above.
    for (auto* child : findChildren<QGroupBox*>()) child->setEnabled(!busy);
    close_->setEnabled(!busy);
    saving_->setVisible(busy);
    save_->setText(busy ? QString() : text("COMMON.SAVE"));
    // All four conditions must hold: no request running, something changed, every typed limit
    // usable and the policy as a whole valid.
    save_->setEnabled(!busy && dirty_ && !hasInvalidNumberInput() && isValidAiPolicy(policy_));
}

void NativeAiPolicyEditor::save()
{
    // The button's state doubles as the precondition, so a direct call obeys the same conditions
    // as a click, and a second call during a running save does nothing.
    if (!save_->isEnabled()) return;
    // The answer may arrive after the sheet has been deleted, hence the guarded pointer. On
    // failure the sheet stays open with its edits and dirty_ still set, so the user can try again.
    saveAiPolicy(model_, target_, policy_, [guard = QPointer<NativeAiPolicyEditor>(this)](bool saved) {
        if (!guard) return;
        if (saved) {
            guard->closing_ = true;
            guard->accept();
            return;
        }
        guard->sync();
    });
    sync();
}

void NativeAiPolicyEditor::requestClose()
{
    if (model_.busy()) return;
    if (!dirty_) {
        closing_ = true;
        QDialog::reject();
        return;
    }
    // open() returns at once, so this function ends while the question is still on screen. The
    // sheet closes later, from the buttonClicked handler, if the user chooses to drop the changes.
    confirmClose_ = true;
    unsaved_->open();
    Q_EMIT closeQuestionShown();
}

void NativeAiPolicyEditor::reject()
{
    // Escape and the window's close are refused while a save runs or changes are unsaved: only
    // the Close button asks whether to drop them.
    if (closing_) return QDialog::reject();
    // Returning without calling the base class keeps the sheet open, and finished() is not
    // emitted, so the list behind it is not reloaded.
    if (model_.busy() || dirty_) return;
    closing_ = true;
    QDialog::reject();
}

} // namespace Korvane::Admin
