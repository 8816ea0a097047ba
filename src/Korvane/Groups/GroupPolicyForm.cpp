// How a group's AI policy tab is laid out and follows the model's policy for the chosen target.

#include "Korvane/Groups/GroupPolicyForm.h"

#include "Korvane/Groups/GroupFormScroll.h"
#include "Korvane/Groups/LimitField.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/NameCollator.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

// Shows and edits the AI policy of one target at a time, with the model holding both the chosen
// target and the form being edited. Each control copies the model's form, changes its own field
// and hands the whole form back; the widgets keep no policy state of their own. The model's
// changed signal leads to refresh, which sets every control again from the model with signals
// blocked where they would write back. Saving passes the edited form to the model, and removing
// passes a default one. The constructor must create all widgets before its first refresh, which
// uses them without null tests.
GroupPolicyForm::GroupPolicyForm(GroupDetailModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupPolicyForm");
    QWidget* content = nullptr;
    // Fills content with the widget inside the scroll area; everything below is laid out in that
    // widget and not in the form itself.
    scrolled(this, content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);
    const bool home = model_.entry().group.kind == TeacherGroup::Kind::home;

    auto* targetBox = new QGroupBox(content);
    auto* targetLayout = new QVBoxLayout(targetBox);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(text("GROUP_PAGE.AI_POLICY.TITLE"), targetBox);
    auto titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    count_ = captionLabel(QString(), targetBox);
    count_->setWordWrap(false);
    header->addWidget(count_);
    targetLayout->addLayout(header);
    // The hint appears for a home group alone, the kind for which refresh lists pupils as targets.
    if (home) targetLayout->addWidget(captionLabel(text("GROUP_PAGE.AI_POLICY.HINT"), targetBox));
    auto* pickerRow = new QFormLayout;
    target_ = new QComboBox(targetBox);
    target_->setObjectName("policyTarget");
    pickerRow->addRow(text("GROUP_PAGE.AI_POLICY.TARGET_LABEL"), target_);
    targetLayout->addLayout(pickerRow);
    note_ = captionLabel(QString(), targetBox);
    targetLayout->addWidget(note_);
    // activated comes from a choice by the user and not from setCurrentIndex, so refilling the
    // list in refresh doesn't set the target again. The item's data carries the target's id; its
    // label is for display.
    connect(target_, &QComboBox::activated, this, [this](int index) {
        model_.setPolicyTarget(target_->itemData(index).toString().toStdString());
    });
    layout->addWidget(targetBox);

    // Makes one titled box of switches from pairs of a text key and a pointer to the bool it
    // edits. A new switch needs just a row here: its write-back, its refresh and switchFor all
    // work from that pair.
    const auto addSwitches = [&](const char* sectionKey,
                                 std::initializer_list<std::pair<const char*, bool TeacherPolicyForm::*>> rows) {
        auto* box = new QGroupBox(text(sectionKey), content);
        auto* boxLayout = new QVBoxLayout(box);
        for (const auto& [key, field] : rows) {
            auto* check = new QCheckBox(text(key), box);
            // The slot keeps its own copy of the member pointer, as the list of rows is gone by
            // the time the box is toggled. The form is copied, changed in one field and set whole,
            // so the other fields keep their edits.
            connect(check, &QCheckBox::toggled, this, [this, field = field](bool on) {
                auto form = model_.policyForm();
                form.*field = on;
                model_.setPolicyForm(form);
            });
            boxLayout->addWidget(check);
            // refresh and switchFor find the switches through this list, so a box left out of it
            // would never show the model's value.
            switches_.emplace_back(check, field);
        }
        layout->addWidget(box);
        return boxLayout;
    };
    addSwitches("GROUP_PAGE.AI_POLICY.SECTION_ACCESS", {{"GROUP_PAGE.AI_POLICY.BLOCK_ACCESS", &TeacherPolicyForm::blockAccess},
                                                        {"GROUP_PAGE.AI_POLICY.CLOSED_MODE", &TeacherPolicyForm::closedMode}});
    addSwitches("GROUP_PAGE.AI_POLICY.SECTION_FEATURES", {{"GROUP_PAGE.AI_POLICY.BLOCK_INTERNET", &TeacherPolicyForm::blockInternet},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_IMAGES", &TeacherPolicyForm::blockImages},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_CODE", &TeacherPolicyForm::blockCode},
                                                          {"GROUP_PAGE.AI_POLICY.BLOCK_CONNECTORS", &TeacherPolicyForm::blockConnectors}});
    auto* limits = new QGroupBox(text("GROUP_PAGE.AI_POLICY.SECTION_LIMITS"), content);
    auto* limitsLayout = new QVBoxLayout(limits);
    contextLimit_ = new LimitField(text("GROUP_PAGE.AI_POLICY.CONTEXT_LIMIT"), text("GROUP_PAGE.AI_POLICY.EMPTY_INHERITS"), limits);
    sessionLimit_ = new LimitField(text("GROUP_PAGE.AI_POLICY.SESSION_LIMIT"), text("GROUP_PAGE.AI_POLICY.EMPTY_INHERITS"), limits);
    // The value is optional: an empty one is stored as no limit of its own, not as 0. The session
    // limit below works the same way.
    connect(contextLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.policyForm();
        form.contextLimit = value;
        model_.setPolicyForm(form);
    });
    connect(sessionLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.policyForm();
        form.sessionLimit = value;
        model_.setPolicyForm(form);
    });
    limitsLayout->addWidget(contextLimit_);
    limitsLayout->addWidget(sessionLimit_);
    layout->addWidget(limits);

    auto* actions = new QHBoxLayout;
    unsaved_ = new QLabel(text("GROUP_PAGE.AI_POLICY.UNSAVED"), content);
    unsaved_->setObjectName("policyUnsaved");
    Appearance::showInTone(unsaved_, Appearance::Tone::warning);
    actions->addWidget(unsaved_);
    actions->addStretch(1);
    remove_ = new QPushButton(text("GROUP_PAGE.AI_POLICY.REMOVE"), content);
    remove_->setObjectName("policyRemove");
    Appearance::showInTone(remove_, Appearance::Tone::error);
    connect(remove_, &QPushButton::clicked, this, &GroupPolicyForm::remove);
    actions->addWidget(remove_);
    save_ = new QPushButton(content);
    save_->setObjectName("policySave");
    // Makes this the button that Enter presses when the form is in a dialog.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, &GroupPolicyForm::save);
    actions->addWidget(save_);
    layout->addLayout(actions);
    layout->addStretch(1);

    // From here on each change in the model comes back through refresh, the form's own edits
    // included.
    connect(&model_, &GroupDetailModel::changed, this, &GroupPolicyForm::refresh);
    refresh();
}

void GroupPolicyForm::save() { model_.savePolicy(model_.policyForm()); }

// Ignores the edits in the form and saves a default one for the current target in a single step;
// the model's edited form is not set first.
void GroupPolicyForm::remove() { model_.savePolicy(TeacherPolicyForm{}); }

QString GroupPolicyForm::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

QString GroupPolicyForm::optionLabel(const QString& name, bool configured, const QString& configuredText)
{
    return configured ? name + QStringLiteral(" \u00B7 ") + configuredText : name;
}

// Compares member pointers, so a switch is found by the field it edits and not by its text or
// position. Null means that no switch was made for that field.
QCheckBox* GroupPolicyForm::switchFor(bool TeacherPolicyForm::*field) const
{
    const auto found = std::ranges::find(switches_, field, &std::pair<QCheckBox*, bool TeacherPolicyForm::*>::second);
    return found == switches_.end() ? nullptr : found->first;
}

// Brings all controls in line with the model, in an order that matters little except that signals
// must be blocked while values are set. It compares two forms: the one being edited, shown in the
// controls, and the stored one, which decides the unsaved note and the two buttons.
void GroupPolicyForm::refresh()
{
    // Switches off the whole form, target picker included, so neither the target nor a value can
    // change during a load or a save.
    setEnabled(!model_.busy() && !model_.loading());
    const auto count = model_.configuredPolicyCount();
    count_->setText(count > 0 ? text("GROUP_PAGE.AI_POLICY.CONFIGURED_COUNT", {{"count", std::to_string(count)}})
                              : text("GROUP_PAGE.AI_POLICY.DEFAULT"));
    const auto configured = text("GROUP_PAGE.AI_POLICY.CONFIGURED");
    {
        // Clearing and filling the list moves its current index several times; none of these steps
        // should be announced as a change.
        const QSignalBlocker quiet(target_);
        target_->clear();
        target_->addItem(optionLabel(text("GROUP_PAGE.AI_POLICY.WHOLE_GROUP"),
                                     model_.formForTarget(GroupDetailModel::groupTarget).restricts(), configured),
                         QString::fromUtf8(GroupDetailModel::groupTarget.data(), GroupDetailModel::groupTarget.size()));
        // A home group's pupils follow below a divider, also when there are none yet.
        if (model_.entry().group.kind == TeacherGroup::Kind::home) {
            // A copy, so sorting for this list leaves the model's own order alone.
            auto pupils = model_.students();
            const auto collator = nameCollator();
            // Names are compared by the collator's rules and not by character codes. The stable
            // sort keeps pupils with equal names in the model's order, so they don't swap places
            // between refreshes.
            std::ranges::stable_sort(pupils, [&](const StudentRow& a, const StudentRow& b) {
                return collator.compare(QString::fromStdString(a.fullName()), QString::fromStdString(b.fullName())) < 0;
            });
            // With the whole group at index 0 the divider lands at 1 and the pupils start at 2:
            // three pupils fill 2 to 4. Because the divider counts as an item, targets are found
            // by their data and not by a pupil's position.
            target_->insertSeparator(target_->count());
            for (const auto& pupil : pupils)
                target_->addItem(optionLabel(QString::fromStdString(pupil.fullName()), pupil.policy.restricts(), configured),
                                 QString::fromStdString(pupil.id));
        }
        // The list was rebuilt, so the selection is put back by id. A target that is not in the
        // list gives -1, which leaves the picker without a selection.
        target_->setCurrentIndex(target_->findData(QString::fromStdString(model_.policyTarget())));
    }
    const bool group = model_.policyTarget() == GroupDetailModel::groupTarget;
    note_->setText(text(group ? "GROUP_PAGE.AI_POLICY.GROUP_HINT" : "GROUP_PAGE.AI_POLICY.STUDENT_HINT") + QLatin1Char(' ') +
                   text("GROUP_PAGE.AI_POLICY.INHERIT_HINT"));
    const auto& form = model_.policyForm();
    for (auto& [box, field] : switches_) {
        // Without the blocker setChecked would emit toggled, and its slot would send the form back
        // to the model in the middle of this refresh.
        const QSignalBlocker quiet(box);
        box->setChecked(form.*field);
    }
    contextLimit_->setValue(form.contextLimit);
    sessionLimit_->setValue(form.sessionLimit);
    const auto stored = model_.formForTarget(model_.policyTarget());
    // A comparison of values, not a record of edits: ticking a switch and unticking it again makes
    // the form equal to the stored one, and the unsaved note disappears.
    const bool dirty = form != stored;
    unsaved_->setVisible(dirty);
    // Follows the stored policy, not the edits. For a target without one, ticking a first switch
    // shows the unsaved note and enables saving, while remove stays hidden until there is a stored
    // policy to remove.
    remove_->setVisible(stored.restricts());
    save_->setText(text(group ? "GROUP_PAGE.AI_POLICY.SAVE_GROUP" : "GROUP_PAGE.AI_POLICY.SAVE_STUDENT"));
    save_->setEnabled(dirty);
}

} // namespace Korvane
