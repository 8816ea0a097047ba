// How the import sheet shows its question, progress and failure.

#include "Korvane/Import/ElectronImportSheet.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Builds one dialog with three panels, for the question, the progress and the failure, and shows
// the one that fits the coordinator's phase. The buttons change nothing here: they call the
// coordinator, its phaseChanged signal leads to update, and update swaps the panels, sets the
// height and closes the dialog at idle. Escape goes through reject, which also leaves the decision
// to the coordinator. The coordinator is held by a QPointer, so once it is destroyed the clicks do
// nothing and Escape simply closes the dialog.
constexpr int sheetWidth = 480;

QLabel* wrappingLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

ElectronImportSheet::ElectronImportSheet(ElectronImportCoordinator& coordinator, ElectronImportCoordinator::Workspace workspace,
                                         Text text, QWidget* parent)
    : QDialog(parent), coordinator_(&coordinator), workspace_(std::move(workspace)), text_(std::move(text))
{
    // Without a text function the key itself is shown.
    const auto t = [this](std::string_view key, const TranslationParameters& parameters = {}) {
        return qt(text_ ? text_(key, parameters) : std::string(key));
    };
    setModal(true);
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    auto* titleRow = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("importSymbol"));
    showSymbol(icon, "arrow.down.doc", 22, QPalette::WindowText);
    auto* title = new QLabel(t("NATIVE.IMPORT.TITLE"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    title->setFont(titleFont);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // Each panel is a widget of its own, so hiding it hides its contents and the layout gives it
    // no room.
    question_ = new QWidget(this);
    auto* questionLayout = new QVBoxLayout(question_);
    questionLayout->setContentsMargins(0, 0, 0, 0);
    questionLayout->setSpacing(14);
    questionLayout->addWidget(wrappingLabel(t("NATIVE.IMPORT.BODY", {{"app", coordinator.formerApplicationName()}}), question_));
    auto* notCopied = wrappingLabel(t("NATIVE.IMPORT.NOT_COPIED"), question_);
    notCopied->setFont(calloutFont(notCopied->font()));
    notCopied->setForegroundRole(QPalette::PlaceholderText);
    questionLayout->addWidget(notCopied);
    auto* buttons = new QHBoxLayout();
    never_ = new QPushButton(t("NATIVE.IMPORT.NEVER"), question_);
    notNow_ = new QPushButton(t("NATIVE.IMPORT.NOT_NOW"), question_);
    transfer_ = new QPushButton(t("NATIVE.IMPORT.TRANSFER"), question_);
    transfer_->setDefault(true);
    buttons->addWidget(never_);
    buttons->addStretch(1);
    buttons->addWidget(notNow_);
    buttons->addWidget(transfer_);
    questionLayout->addLayout(buttons);
    layout->addWidget(question_);

    working_ = new QWidget(this);
    auto* workingLayout = new QHBoxLayout(working_);
    workingLayout->setContentsMargins(0, 0, 0, 0);
    workingLayout->setSpacing(10);
    auto* progress = new QProgressBar(working_);
    // Equal limits make Qt show a busy bar without a percentage.
    progress->setRange(0, 0);
    progress->setMaximumWidth(80);
    workingLayout->addWidget(progress);
    workingLayout->addWidget(wrappingLabel(t("NATIVE.IMPORT.WORKING"), working_), 1);
    layout->addWidget(working_);

    failure_ = new QWidget(this);
    auto* failureLayout = new QVBoxLayout(failure_);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    failureLayout->setSpacing(14);
    failureMessage_ = wrappingLabel({}, failure_);
    failureLayout->addWidget(failureMessage_);
    auto* closeRow = new QHBoxLayout();
    close_ = new QPushButton(t("COMMON.CLOSE"), failure_);
    closeRow->addStretch(1);
    closeRow->addWidget(close_);
    failureLayout->addLayout(closeRow);
    layout->addWidget(failure_);

    connect(never_, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->decline(workspace_, std::string("never"));
    });
    connect(notNow_, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->decline(workspace_, std::nullopt);
    });
    connect(transfer_, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->transfer(workspace_);
    });
    // The button ends a failure through decline, while Escape ends it through sheetDismissed.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (coordinator_) coordinator_->decline(workspace_, std::nullopt);
    });
    // This is the class's own update, which hides the repaint slot of QWidget.
    connect(&coordinator, &ElectronImportCoordinator::phaseChanged, this, &ElectronImportSheet::update);
    update();
}

void ElectronImportSheet::update()
{
    using Phase = ElectronImportCoordinator::Phase;
    // A destroyed coordinator counts as idle, so the failed branch below never dereferences a null
    // pointer.
    const Phase phase = coordinator_ ? coordinator_->phase() : Phase::idle;
    // The question also stands at idle, so a sheet built before the phase moves on already has
    // contents and a height.
    question_->setVisible(phase == Phase::idle || phase == Phase::asking);
    working_->setVisible(phase == Phase::working);
    failure_->setVisible(phase == Phase::failed);
    // Enter has to reach a button of the visible panel, so the default moves to the close button
    // on failure and back otherwise.
    if (phase == Phase::failed) {
        failureMessage_->setText(qt(coordinator_->failureMessage()));
        close_->setDefault(true);
        transfer_->setDefault(false);
    } else {
        transfer_->setDefault(true);
        close_->setDefault(false);
    }
    // 480 wide whatever the texts; as tall as the shown phase's wrapped lines need.
    if (auto* shown = this->layout()) {
        // Makes the layout take in the changed visibility now; otherwise the height asked for next
        // could still be that of the previous panel.
        shown->activate();
        setFixedHeight(shown->hasHeightForWidth() ? shown->heightForWidth(sheetWidth) : shown->sizeHint().height());
    }
    // The constructor calls update before the sheet is shown; the visibility check keeps that call
    // from finishing the dialog.
    if (phase == Phase::idle && isVisible()) accept();
}

// QDialog's close event calls this too, so closing the window follows the same rules as Escape.
// While asking or after a failure the dialog is not hidden here; it goes when update sees the idle
// phase.
void ElectronImportSheet::reject()
{
    if (!coordinator_) {
        QDialog::reject();
        return;
    }
    switch (coordinator_->phase()) {
    case ElectronImportCoordinator::Phase::working:
        return;
    case ElectronImportCoordinator::Phase::asking:
        coordinator_->decline(workspace_, std::nullopt);
        return;
    case ElectronImportCoordinator::Phase::failed:
        coordinator_->sheetDismissed();
        return;
    case ElectronImportCoordinator::Phase::idle:
        QDialog::reject();
        return;
    }
}

} // namespace Korvane
