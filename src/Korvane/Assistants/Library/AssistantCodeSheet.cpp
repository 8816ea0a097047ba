// How the code sheet keeps the typed code to lower-case letters and digits and adds the item it names.

#include "Korvane/Assistants/Library/AssistantCodeSheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/MonospacedFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

using namespace AssistantSheetParts;

// Builds the code entry dialog and passes the typed code to the assistants model. Each edit is
// normalised first and then updates the buttons through refresh(), which also runs whenever the
// model reports a change. Add starts the redemption, and the sheet accepts itself only when the
// callback brings a name.
AssistantCodeSheet::AssistantCodeSheet(AssistantsModel& model, L10n& l10n, QWidget* parent) : QDialog(parent), model_(&model)
{
    setObjectName("assistantCodeSheet");
    auto* rows = frame(*this, localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE"), 440);
    rows->addWidget(secondaryText(localized(l10n, "SHARED.ASSISTANT_SHARE.ENTER_CODE_DESCRIPTION"), this));
    rows->addWidget(new QLabel(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_LABEL"), this));
    code_ = new QLineEdit(this);
    code_->setObjectName("assistantCodeField");
    code_->setPlaceholderText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_PLACEHOLDER"));
    auto font = monospacedFont();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    code_->setFont(font);
    rows->addWidget(code_);
    rows->addWidget(captionText(localized(l10n, "SHARED.ASSISTANT_SHARE.CODE_HINT"), this));
    auto* buttons = new QHBoxLayout;
    busy_ = busyIndicator(this, "assistantCodeBusy");
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    add_ = addCancelAnd(*this, buttons, l10n, "SHARED.ASSISTANT_SHARE.ADD_BUTTON", "assistantCodeAdd");
    rows->addLayout(buttons);

    connect(code_, &QLineEdit::textChanged, this, [this](const QString& typed) {
        const auto normal = QString::fromStdString(AssistantsModel::normalisedCode(typed.toStdString()));
        // setText emits textChanged again, so this handler runs nested. The comparison ends that
        // recursion: the second pass finds the text already normalised and leaves it alone.
        if (normal != typed) code_->setText(normal);
        refresh();
    });
    connect(add_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        // The sheet can be destroyed before the result arrives. The guard then turns null and the
        // callback does nothing, where a captured this would dangle.
        const QPointer<AssistantCodeSheet> guard(this);
        model_->redeem(code_->text().toStdString(), [guard](const std::optional<std::string>& name) {
            // A result without a name leaves the sheet open with the code still in the field.
            if (guard && name) guard->accept();
        });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCodeSheet::refresh);
    // No signal has fired yet, so this sets the starting state: the empty field keeps Add
    // disabled.
    refresh();
}

void AssistantCodeSheet::refresh()
{
    busy_->setVisible(model_ && model_->busy());
    // A code is exactly six characters after normalising: five or seven keep Add disabled, as does
    // a busy model, which prevents a second redemption while one is running.
    add_->setEnabled(model_ && !model_->busy() && code_->text().size() == 6);
}

} // namespace Korvane
