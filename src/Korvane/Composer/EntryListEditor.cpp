// An editable list of short texts, used by the goal and plan editors.

#include "Korvane/Composer/EntryListEditor.h"

#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

// Shows a list of strings as rows of a text field and a remove button, above an add button. The
// strings in entries_ are the state and the rows merely mirror it: adding or removing changes the
// vector, rebuilds the rows, then emits changed, while typing writes straight into the vector. The
// limit stops append alone; starting entries beyond it are kept.
EntryListEditor::EntryListEditor(std::vector<std::string> entries, std::size_t limit, const QString& addTitle,
                                 const QString& removeTooltip, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), limit_(limit), removeTooltip_(removeTooltip)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    rows_ = new QVBoxLayout;
    column->addLayout(rows_);
    add_ = new QPushButton(addTitle, this);
    add_->setObjectName(QStringLiteral("add"));
    add_->setFlat(true);
    connect(add_, &QPushButton::clicked, this, &EntryListEditor::append);
    column->addWidget(add_, 0, Qt::AlignLeft);
    rebuild();
}

void EntryListEditor::removeAt(std::size_t index)
{
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<long>(index));
    // Each row's handlers hold its index, so a removal must renumber them: after "b" goes from a,
    // b, c, the new field of "c" writes to entry 1.
    rebuild();
    Q_EMIT changed();
}

void EntryListEditor::append()
{
    if (entries_.size() >= limit_) return;
    entries_.emplace_back();
    rebuild();
    Q_EMIT changed();
}

void EntryListEditor::rebuild()
{
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // The click that led here may come from a button inside this very row, so the row must
            // outlive its handler.
            widget->deleteLater();
        }
        delete item;
    }
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit(QString::fromStdString(entries_[index]), row);
        field->setObjectName(QStringLiteral("entry"));
        connect(field, &QLineEdit::textChanged, this, [this, index](const QString& text) {
            // No rebuild here, which would replace the field under the cursor at each keystroke.
            if (index < entries_.size()) entries_[index] = text.toStdString();
            Q_EMIT changed();
        });
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setIcon(symbolIcon("minus.circle"));
        remove->setAutoRaise(true);
        remove->setToolTip(removeTooltip_);
        connect(remove, &QToolButton::clicked, this, [this, index] { removeAt(index); });
        layout->addWidget(field, 1);
        layout->addWidget(remove);
        rows_->addWidget(row);
    }
    add_->setEnabled(entries_.size() < limit_);
}

} // namespace Korvane
