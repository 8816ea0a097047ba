// How a labelled console field lays out its caption, input and trailing content.

#include "Korvane/Admin/Organisation/AdminField.h"

#include "Korvane/Widgets/CaptionLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Stacks a plain-text caption above a row holding the caller's input and, when given, a trailing
// widget. Both widgets are reparented to the field, so Qt deletes them with it. `input` must not
// be null, because it is used unchecked; `trailing` may be.
AdminField::AdminField(const QString& label, QWidget* input, QWidget* parent, QWidget* trailing) : QWidget(parent), input_(input)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    label_ = new QLabel(label, this);
    label_->setObjectName(QStringLiteral("adminFieldLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(captionFont(label_->font()));
    label_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label_);
    auto* row = new QHBoxLayout;
    input->setParent(this);
    input->setAccessibleName(label);
    row->addWidget(input, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing);
    }
    column->addLayout(row);
    // With a buddy set, an ampersand in the caption becomes a shortcut that focuses the input.
    label_->setBuddy(input);
}

} // namespace Korvane::Admin
