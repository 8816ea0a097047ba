// How the copy sheet offers a public or personal copy and hands the choice to the library.

#include "Korvane/Assistants/Library/AssistantCopySheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Korvane {

using namespace AssistantSheetParts;

// Builds a dialog that asks whether a copy of an item should be public or personal, then passes
// the item and that choice to the library model. The constructor lays out the widgets and connects
// them; from then on refresh() derives the hint, the busy bar and the copy button from the checked
// option and the model's busy state. A successful copy closes the sheet, a failed one leaves it
// open.
AssistantCopySheet::AssistantCopySheet(AssistantsModel& model, AssistantItem item, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), item_(std::move(item)), l10n_(l10n)
{
    setObjectName("assistantCopySheet");
    auto* rows = frame(*this, localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.TITLE"), 460);
    // Reads item_, since the `item` argument was moved from in the initialiser list.
    auto* message = new QLabel(localized(l10n, "ASSISTANTS.COPY_CONFIRMATION.MESSAGE", {{"name", item_.name()}}), this);
    message->setWordWrap(true);
    rows->addWidget(message);
    rows->addWidget(new QLabel(localized(l10n, "ASSISTANTS.VISIBILITY.LABEL"), this));
    public_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PUBLIC"), this);
    personal_ = new QRadioButton(localized(l10n, "ASSISTANTS.VISIBILITY.PERSONAL"), this);
    personal_->setObjectName("assistantCopyPersonal");
    public_->setChecked(true);
    rows->addWidget(public_);
    rows->addWidget(personal_);
    hint_ = captionText({}, this);
    hint_->setObjectName("assistantCopyHint");
    rows->addWidget(hint_);
    auto* buttons = new QHBoxLayout;
    busy_ = busyIndicator(this, "assistantCopyBusy");
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    copy_ = addCancelAnd(*this, buttons, l10n, "ASSISTANTS.COPY_ASSISTANT_TOOLTIP", "assistantCopyConfirm");
    rows->addLayout(buttons);

    // Connected after the widgets exist, because refresh() dereferences them. The two options
    // share a parent and exclude each other, so watching public_ catches both directions.
    connect(public_, &QRadioButton::toggled, this, &AssistantCopySheet::refresh);
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const QPointer<AssistantCopySheet> guard(this);
        model_->copy(item_, public_->isChecked() ? "openbaar" : "persoonlijk", "ASSISTANTS.MESSAGES.ASSISTANT_COPIED",
                     [guard](bool copied) {
                         // The guard covers a sheet destroyed before the copy reports back.
                         if (guard && copied) guard->accept();
                     });
    });
    connect(&model, &AssistantsModel::changed, this, &AssistantCopySheet::refresh);
    refresh();
}

void AssistantCopySheet::refresh()
{
    hint_->setText(localized(l10n_, public_->isChecked() ? "ASSISTANTS.VISIBILITY.PUBLIC_HINT" : "ASSISTANTS.VISIBILITY.PERSONAL_HINT"));
    // With the model gone, the bar hides and the button stays disabled.
    busy_->setVisible(model_ && model_->busy());
    copy_->setEnabled(model_ && !model_->busy());
}

} // namespace Korvane
