// How the group editor sheet is built, checks its fields and saves the group.

#include "Korvane/Admin/People/AdminGroupEditor.h"

#include "Korvane/Admin/People/SheetParts.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

AdminGroupEditor::AdminGroupEditor(NativeAdminModel& model, AdminGroup group, std::int64_t order, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), group_(std::move(group)), newOrder_(order), l10n_(l10n)
{
    const bool created = group_.id.empty();
    auto* layout = beginEditorSheet(*this, QStringLiteral("adminGroupEditor"),
                                    qt(l10n_.text(created ? "ADMIN.ADD_GROUP" : "ADMIN.EDIT_GROUP")));

    auto* form = new QFormLayout;
    name_ = new QLineEdit(qt(group_.name), this);
    name_->setObjectName(QStringLiteral("groupName"));
    schoolYear_ = new QLineEdit(qt(group_.schoolYear), this);
    schoolYear_->setObjectName(QStringLiteral("groupSchoolYear"));
    schoolYear_->setPlaceholderText(qt(currentSchoolYear()));
    form->addRow(qt(l10n_.text("ADMIN.NAME")), name_);
    form->addRow(qt(l10n_.text("ADMIN.SCHOOL_YEAR")), schoolYear_);
    if (!created) {
        order_ = new QSpinBox(this);
        order_->setObjectName(QStringLiteral("groupOrder"));
        order_->setRange(0, 100000);
        order_->setValue(static_cast<int>(std::clamp<std::int64_t>(group_.order, 0, 100000)));
        visible_ = new QCheckBox(this);
        visible_->setObjectName(QStringLiteral("groupVisible"));
        visible_->setChecked(group_.published);
        form->addRow(qt(l10n_.text("ADMIN.ORDER")), order_);
        form->addRow(qt(l10n_.text("ADMIN.VISIBLE")), visible_);
    }
    layout->addLayout(form);
    layout->addStretch();
    const auto foot = addEditorFoot(*layout, *this, l10n_, &model);
    error_ = foot.error;
    save_ = foot.save;
    connect(save_, &QPushButton::clicked, this, &AdminGroupEditor::save);

    connect(name_, &QLineEdit::textChanged, this, &AdminGroupEditor::updateState);
    connect(schoolYear_, &QLineEdit::textChanged, this, &AdminGroupEditor::updateState);
    connect(&model, &NativeAdminModel::busyChanged, this, &AdminGroupEditor::updateState);
    connect(&model, &NativeAdminModel::errorChanged, this, &AdminGroupEditor::updateState);
    updateState();
}

void AdminGroupEditor::updateState()
{
    const bool busy = !model_ || model_->busy();
    save_->setEnabled(!busy && groupEditValid(name_->text().toStdString(), schoolYear_->text().toStdString()));
    showModelError(*error_, model_.data());
}

void AdminGroupEditor::save()
{
    if (!model_ || !save_->isEnabled()) return;
    auto group = group_;
    group.name = name_->text().toStdString();
    group.schoolYear = schoolYear_->text().toStdString();
    if (order_) group.order = order_->value();
    if (visible_) group.published = visible_->isChecked();
    auto scope = model_->scope();
    auto selection = OrganisationSelection::of(*model_);
    const auto notice = l10n_.text("ADMIN.CHANGES_SAVED");
    model_->performWithScope(
        [scope, group, order = newOrder_, selection, notice] { return savedWithNotice(saveGroup(*scope, group, order, selection), notice); },
        closeWhenSaved(*this));
}

} // namespace Korvane::Admin
