// How the workflow information sheet saves the two texts and closes once the library has reloaded.

#include "Korvane/Assistants/Library/WorkflowInfoSheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/AddressOpening.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/GrowingTextField.h"
#include "Korvane/Widgets/SheetFooter.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace Korvane {

using namespace AssistantSheetParts;

// item_ is declared before address_ in the class, so it is initialised first and
// workflowEditorAddress() can read its recordID. Swapping those two fields would read an item that
// does not exist yet; the parameter has been moved from by then.
WorkflowInfoSheet::WorkflowInfoSheet(AssistantsModel& model, AssistantItem item, std::string webOrigin, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), item_(std::move(item)), l10n_(l10n), address_(workflowEditorAddress(webOrigin, item_.recordID))
{
    setObjectName("workflowInfoSheet");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(480, 360);
    setWindowTitle(localized(l10n, "SHARED.WORKFLOW.EDIT"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget(this);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(14);
    auto* edit = new QGroupBox(localized(l10n, "SHARED.WORKFLOW.EDIT"), content);
    auto* form = new QFormLayout(edit);
    name_ = new QLineEdit(QString::fromStdString(item_.name()), edit);
    name_->setObjectName("workflowInfoName");
    form->addRow(localized(l10n, "ASSISTANTS.NAME"), name_);
    // Testing with contains() keeps at() from throwing. An absent summary, or one that is not
    // text, leaves a null pointer and so an empty field.
    const auto* summary = item_.data.contains("beschrijving") ? item_.data.at("beschrijving").stringValue() : nullptr;
    summary_ = new QPlainTextEdit(summary ? QString::fromStdString(*summary) : QString(), edit);
    summary_->setObjectName("workflowInfoSummary");
    growWithText(summary_, 2, 5);
    // Tab moves on to the next field instead of typing a tab into the summary.
    summary_->setTabChangesFocus(true);
    form->addRow(localized(l10n, "ASSISTANTS.DESCRIPTION"), summary_);
    sections->addWidget(edit);
    auto* about = new QGroupBox(content);
    auto* aboutRows = new QVBoxLayout(about);
    auto* stepsRow = new QHBoxLayout;
    stepsRow->addWidget(new QLabel(localized(l10n, "NATIVE.ASSISTANTS.STEPS"), about), 1);
    steps_ = new QLabel(QString::number(item_.workflowStepCount()), about);
    steps_->setObjectName("workflowInfoSteps");
    stepsRow->addWidget(steps_);
    aboutRows->addLayout(stepsRow);
    // The callout size, 12 of the body's 13 points.
    aboutRows->addWidget(captionLabel(localized(l10n, "NATIVE.ASSISTANTS.WORKFLOW_EDITOR_WEB"), about, 12.0 / 13.0));
    if (address_) {
        auto* link = new QPushButton(symbolIcon("arrow.up.forward.app"), localized(l10n, "NATIVE.ASSISTANTS.OPEN_WORKFLOW_EDITOR"), about);
        link->setObjectName("workflowInfoOpenEditor");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setToolTip(QString::fromStdString(*address_));
        aboutRows->addWidget(link, 0, Qt::AlignLeading);
        connect(link, &QPushButton::clicked, this, [this, &l10n] {
            // Strict parsing makes a malformed address an invalid QUrl instead of letting Qt
            // correct it into another one.
            Korvane::openAddress(QUrl(QString::fromStdString(*address_), QUrl::StrictMode), this, l10n);
        });
    }
    sections->addWidget(about);
    sections->addStretch(1);
    outer->addWidget(content, 1);
    auto* bar = addSheetFooter(outer, this);
    error_ = errorText(this);
    error_->setObjectName("workflowInfoError");
    error_->setWordWrap(true);
    // Caps a wrapped message at two lines: a line spacing of 16 gives 34. A long error therefore
    // cannot push the footer up.
    error_->setMaximumHeight(error_->fontMetrics().lineSpacing() * 2 + 2);
    error_->hide();
    bar->addWidget(error_, 1);
    bar->addStretch(0);
    save_ = addCancelAnd(*this, bar, l10n, "COMMON.SAVE", "workflowInfoSave");
    connect(name_, &QLineEdit::textChanged, this, &WorkflowInfoSheet::refresh);
    connect(save_, &QPushButton::clicked, this, [this] {
        // model_ is a QPointer and turns null once the library model is destroyed; there is then
        // nothing to save to.
        if (!model_ || !save_->isEnabled()) return;
        // Set before refresh(), which disables Save, so a second click cannot start another write
        // while this one runs.
        saving_ = true;
        refresh();
        // The sheet can be cancelled, and so deleted, while the write is under way. The answer
        // then finds a null guard and touches nothing.
        const QPointer<WorkflowInfoSheet> guard(this);
        model_->saveWorkflowInfo(item_, name_->text().toStdString(), summary_->toPlainText().toStdString(), [guard](std::optional<std::string> error) {
            if (!guard) return;
            guard->saving_ = false;
            if (!error) {
                // Closing also deletes the sheet, hence the return straight after it.
                guard->accept();
                return;
            }
            // After a failure the sheet stays open with the texts as typed, and refresh() enables
            // Save again for another attempt.
            guard->error_->setText(QString::fromStdString(*error));
            guard->error_->show();
            guard->refresh();
        });
    });
    // An item that arrives without a name starts with Save disabled, before anything is typed.
    refresh();
}

// Decides whether Save can be pressed. It runs on each edit of the name and on both sides of a
// write, so saving_ has to be updated before the call.
void WorkflowInfoSheet::refresh()
{
    // Spaces and tabs only leave the name empty; it is saved as typed.
    const bool blank = isHorizontallyBlank(name_->text());
    save_->setEnabled(!saving_ && !blank);
}

} // namespace Korvane
