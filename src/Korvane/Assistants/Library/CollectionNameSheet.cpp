// How the collection name sheet saves the name and says why the library refused one.

#include "Korvane/Assistants/Library/CollectionNameSheet.h"

#include "Korvane/Assistants/Library/AssistantSheetParts.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/AssistantTabs.h"
#include "Korvane/Widgets/SheetFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace Korvane {

using namespace AssistantSheetParts;

// Builds the dialog for naming or renaming a collection and wires its two paths. Each edit hides
// the refusal text, cuts the name to length and decides whether it can be saved. Saving hands the
// name to the model, which answers whether it took it: yes closes the dialog, no leaves it open
// with the refusal shown.
CollectionNameSheet::CollectionNameSheet(AssistantsModel& model, std::optional<AssistantCollection> rename, bool lessons,
                                         std::optional<AssistantItem> moving, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(&model), rename_(std::move(rename)), lessons_(lessons), moving_(std::move(moving))
{
    setObjectName("collectionNameSheet");
    auto* rows = frame(*this, localized(l10n, rename_ ? "ASSISTANTS.COLLECTIONS.RENAME" : "ASSISTANTS.COLLECTIONS.NEW"), 400);
    rows->addWidget(new QLabel(localized(l10n, "ASSISTANTS.COLLECTIONS.NAME"), this));
    name_ = new QLineEdit(this);
    name_->setObjectName("collectionNameField");
    // Reads the member, because the parameter of the same purpose was moved from in the
    // initialiser list.
    name_->setText(rename_ ? QString::fromStdString(rename_->name) : QString());
    rows->addWidget(name_);
    invalid_ = errorText(this);
    invalid_->setObjectName("collectionNameExists");
    invalid_->setText(localized(l10n, "ASSISTANTS.COLLECTIONS.NAME_EXISTS"));
    auto font = invalid_->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    invalid_->setFont(font);
    invalid_->hide();
    rows->addWidget(invalid_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    save_ = addSheetButtons(buttons, this, localized(l10n, "ASSISTANTS.CANCEL"), localized(l10n, "ASSISTANTS.COLLECTIONS.SAVE"),
                            QStringLiteral("collectionNameSave"))
                .confirm;
    rows->addLayout(buttons);
    const auto refresh = [this] {
        // Spaces and tabs alone are no name.
        save_->setEnabled(!name_->text().trimmed().isEmpty());
    };
    connect(name_, &QLineEdit::textChanged, this, [this, refresh](const QString& typed) {
        invalid_->hide();
        // At most 60 characters, cut as they are typed.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, typed);
        // Counts graphemes, not QChars, so an emoji or accented letter made of several code units
        // counts once and is never split.
        int count = 0;
        qsizetype end = 0;
        while (count < 60 && graphemes.toNextBoundary() != -1) {
            ++count;
            end = graphemes.position();
        }
        // A further boundary means a 61st grapheme: 61 plain letters stop the loop at end 60 and
        // are cut there, while exactly 60 find no further boundary and stay.
        if (graphemes.toNextBoundary() != -1) {
            // Without the blocker setText would emit textChanged and run this handler again from
            // inside itself.
            const QSignalBlocker blocked(name_);
            name_->setText(typed.left(end));
        }
        refresh();
    });
    connect(save_, &QPushButton::clicked, this, &CollectionNameSheet::save);
    // The starting text was set before the signal was connected, so the button gets its first
    // state here.
    refresh();
}

void CollectionNameSheet::save()
{
    // The model is held by a QPointer, which turns null if the model is destroyed while the sheet
    // is open.
    if (!model_ || !save_->isEnabled()) return;
    // The text goes to the model as typed; trimming serves only the check for a blank name.
    const auto typed = name_->text().toStdString();
    const bool accepted = rename_ ? model_->renameCollection(rename_->id, typed, lessons_) : model_->createCollection(typed, lessons_, moving_);
    if (accepted) return accept();
    invalid_->show();
}

} // namespace Korvane
