// How the group editor sheet is built, checks its fields and saves the group.

#include "Korvane/Admin/People/AdminGroupEditor.h"

#include "Korvane/Admin/People/SheetParts.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace Korvane::Admin {

// An empty `group.id` means a new group. It decides the title here, and below it leaves `order_`
// and `visible_` null, so every later use of those two must test them first. `order` is kept for
// the save, where it is passed on beside the group.
AdminGroupEditor::AdminGroupEditor(NativeAdminModel& model, AdminGroup group, std::int64_t order, L10n& l10n,
                                   QWidget* parent)
    : AdminEditorSheet(
          qt(l10n.text(group.id.empty() ? "ADMIN.ADD_GROUP" : "ADMIN.EDIT_GROUP")), model, false,
          [this](auto done) { save(std::move(done)); }, new QWidget, l10n, parent),
      group_(std::move(group)), newOrder_(order), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminGroupEditor"));
    const bool created = group_.id.empty();
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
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
        // Any whole number the field can hold; a stored order beyond it is written back only once edited.
        order_->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        // The spin box holds an int while the stored order has 64 bits, so the shown value can
        // differ from the stored one. It is remembered so that `save` can tell an edit from a
        // clamp.
        shownOrder_ = static_cast<int>(
            std::clamp<std::int64_t>(group_.order, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        order_->setValue(shownOrder_);
        visible_ = new QCheckBox(this);
        visible_->setObjectName(QStringLiteral("groupVisible"));
        visible_->setChecked(group_.published);
        form->addRow(qt(l10n_.text("ADMIN.ORDER")), order_);
        form->addRow(qt(l10n_.text("ADMIN.VISIBLE")), visible_);
    }
    layout->addLayout(form);
    layout->addStretch();

    connect(name_, &QLineEdit::textChanged, this, &AdminGroupEditor::updateState);
    connect(schoolYear_, &QLineEdit::textChanged, this, &AdminGroupEditor::updateState);
    // The fields got their text before the signals were connected, so the first validity has to be
    // worked out by hand.
    updateState();
}

bool AdminGroupEditor::isValid() const
{
    return groupEditValid(name_->text().toStdString(), schoolYear_->text().toStdString());
}

void AdminGroupEditor::updateState()
{
    setValid(isValid());
}

void AdminGroupEditor::save(std::function<void(bool)> done)
{
    // The edits go into a copy; `group_` keeps what was loaded, and a retry after a failed save
    // starts from the same values.
    auto group = group_;
    group.name = name_->text().toStdString();
    group.schoolYear = schoolYear_->text().toStdString();
    // Only a changed number counts as an edit. A stored order of 3000000000 is shown as
    // 2147483647; left alone, the comparison is equal and 3000000000 is kept. Changed to 5, the
    // group gets 5.
    if (order_ && order_->value() != shownOrder_) group.order = order_->value();
    if (visible_) group.published = visible_->isChecked();
    auto& admin = *model();
    // Scope and selection are taken now and captured by value, so the write works for the school
    // that was chosen when Save was pressed, even if the model moves on.
    auto scope = admin.scope();
    auto selection = OrganisationSelection::of(admin);
    const auto notice = l10n_.text("ADMIN.CHANGES_SAVED");
    // `done` is called with the outcome even if the editor has gone by then; only the signal needs
    // the guard.
    const bool started = admin.performWithScope(
        [scope, group, order = newOrder_, selection, notice] { return savedWithNotice(saveGroup(*scope, group, order, selection), notice); },
        [guard = QPointer<AdminGroupEditor>(this), done](bool saved) {
            // The table reloads before the sheet closes.
            if (saved && guard) Q_EMIT guard->saved();
            done(saved);
        });
    // An operation that did not start is answered here as not saved, so the caller still gets its
    // reply.
    if (!started) done(false);
}

} // namespace Korvane::Admin
