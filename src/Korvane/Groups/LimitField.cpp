// How a limit field reads what is typed into a limit and shows the stored limit once the edit ends.

#include "Korvane/Groups/LimitField.h"

#include "Korvane/Groups/GroupAccess.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <string_view>

namespace Korvane {

LimitField::LimitField(const QString& title, const std::optional<QString>& hint, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* heading = new QLabel(title, this);
    titles->addWidget(heading);
    if (hint) titles->addWidget(captionLabel(*hint, this));
    row->addLayout(titles, 1);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("1\u2013100"));
    edit_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    edit_->setMaximumWidth(90);
    edit_->setAccessibleName(title);
    heading->setBuddy(edit_);
    row->addWidget(edit_);
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        editing_ = true;
        value_ = GroupsPolicy::parseLimit(std::string_view(typed.toStdString()));
        Q_EMIT valueEdited(value_);
    });
    connect(edit_, &QLineEdit::editingFinished, this, [this] {
        editing_ = false;
        setValue(value_);
    });
}

void LimitField::setValue(std::optional<int> value)
{
    // While the teacher types, the text stays as typed: rewriting "12." to "12" would turn 12.5 into 125.
    // Once the edit ends, or the form is busy saving, the field shows the value itself.
    if (!isEnabled()) editing_ = false;
    if (editing_ && value == value_) return;
    editing_ = false;
    value_ = value;
    edit_->setText(value ? QString::number(*value) : QString());
}

} // namespace Korvane
