// How the dialog for a chat's new title is laid out and asked.

#include "Korvane/Workspace/RenameChatDialog.h"

#include "Korvane/Localisation/L10n.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

RenameChatDialog::RenameChatDialog(const QString& title, L10n& l10n, QWidget* parent) : QDialog(parent)
{
    // The object names given here and below let style sheets and findChild reach the widgets
    // without depending on the translated texts.
    setObjectName(QStringLiteral("renameChatDialog"));
    const auto text = [&l10n](std::string_view key) { return QString::fromStdString(l10n.text(key)); };
    const QString caption = text("HISTORY.CARD.TOOLTIPS.EDIT_TITLE");
    setWindowTitle(caption);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    heading_ = new QLabel(caption, this);
    heading_->setObjectName(QStringLiteral("renameHeading"));
    QFont bold = heading_->font();
    bold.setBold(true);
    // The heading grows in proportion to the inherited font: 13 points become 14.95.
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading_->setFont(bold);
    heading_->setWordWrap(true);
    column->addWidget(heading_);
    field_ = new QLineEdit(title, this);
    field_->setObjectName(QStringLiteral("renameField"));
    field_->setPlaceholderText(caption);
    field_->setClearButtonEnabled(true);
    // With the whole title selected, the first key typed replaces it.
    field_->selectAll();
    column->addWidget(field_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(text("COMMON.SAVE"), QDialogButtonBox::AcceptRole);
    save_->setDefault(true);
    buttons->addButton(text("COMMON.CANCEL"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A blank title is no title: saving waits for some text.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& typed) { save_->setEnabled(!typed.trimmed().isEmpty()); });
    // The field got its title before textChanged was connected, so the first state of the button
    // is set by hand, with the same trimmed test.
    save_->setEnabled(!title.trimmed().isEmpty());
    column->addWidget(buttons);
    // Wide enough for a long title and for the heading in the window's frame.
    const int wide = std::max({420, fontMetrics().horizontalAdvance(title) + 80, heading_->sizeHint().width() + 40});
    // A title 500 wide asks for 580 and gets it, one 700 wide asks for 780 but is held to 640, and
    // a short one gets 420 unless the heading needs more.
    setMinimumWidth(std::min(wide, 640));
    adjustSize();
}

// Only the ends are trimmed; spaces between words stay.
QString RenameChatDialog::title() const { return field_->text().trimmed(); }

std::optional<QString> RenameChatDialog::ask(const QString& title, L10n& l10n, QWidget* parent)
{
    RenameChatDialog dialog(title, l10n, parent);
    // exec blocks in its own event loop until the dialog closes. The emptiness test repeats the
    // button's rule for an accept that did not come through the button.
    if (dialog.exec() != QDialog::Accepted || dialog.title().isEmpty()) return std::nullopt;
    return dialog.title();
}

} // namespace Korvane
