// How a proposal card offers its items one by one or all at once, and the section lists the open proposals.

#include "Korvane/Tasks/TakenProposalCard.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Tasks/TakenTaskLines.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include "TakenViewParts.h"

namespace Korvane {

// Builds the cards by which proposed tasks are taken over or turned down. The section reads the
// proposals from the model's overview and makes one card for each, and a card lays out its items
// in their given order. Clicks go straight to the model with the card's own copy of the proposal:
// one item is named by its position in the task list, all items by passing no list. Everything is
// built once in the constructors, so other data needs new widgets.
TakenProposalCard::TakenProposalCard(NativeTakenModel& model, TakenProposal proposal, L10n& l10n, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("takenProposal:") + qt(proposal.id));
    // A plain stack in its list row: no frame, padded only above and below.
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto* board = new QLabel(qt(model.takenLocalized("TAKEN.PROPOSAL_FOR", {{"board", proposal.boardTitle}})), this);
    // Left to guess, QLabel would render a board title that looks like markup, such as "<b>x</b>",
    // as rich text.
    board->setTextFormat(Qt::PlainText);
    board->setFont(smaller(board->font()));
    board->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(board);
    const auto addText = qt(l10n.text("TAKEN.PROPOSAL_ADD"));
    for (std::size_t index = 0; index < proposal.tasks.size(); ++index) {
        const auto& item = proposal.tasks[index];
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(qt(mirroredContent(item.title, TranslationLanguage::isRightToLeft(l10n.language()->value()))), this);
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        texts->addWidget(title);
        QStringList names;
        // People without a name are skipped, so the list can stay empty although the item has
        // assignees; the tests below therefore look at the names.
        for (const auto& person : item.assignees)
            if (!person.name.empty()) names << qt(person.name);
        if (item.dueDate || !names.isEmpty()) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            // The decode also guards the dereference, as a missing date gives none. A text such as
            // "2024-5-1" has eight characters, not ten, and adds no calendar fact.
            if (takenDateFromDayText(item.dueDate)) line->addWidget(fact("calendar", takenDayLabel(*item.dueDate, l10n), this));
            if (!names.isEmpty()) line->addWidget(fact("person", names.join(QStringLiteral(", ")), this));
            line->addStretch(1);
            texts->addLayout(line);
        }
        row->addLayout(texts, 1);
        auto* add = new QPushButton(addText, this);
        add->setFlat(true);
        add->setMinimumHeight(44);
        // The visible text is the same on each row; the item's title lets a screen reader tell the
        // buttons apart.
        add->setAccessibleName(qt(model.takenLocalized("TAKEN.PROPOSAL_ADD")) + QStringLiteral(": ") + qt(item.title));
        // Proposal and index are captured by value because the handler runs long after this loop.
        // The model is captured by reference and must outlive the card's clicks.
        connect(add, &QPushButton::clicked, this,
                [&model, proposal, index] { model.acceptProposal(proposal, std::vector<int>{static_cast<int>(index)}); });
        row->addWidget(add, 0, Qt::AlignTop);
        add_.push_back(add);
        layout->addLayout(row);
    }
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    reject_ = new QPushButton(qt(l10n.text("TAKEN.PROPOSAL_REJECT")), this);
    connect(reject_, &QPushButton::clicked, this, [&model, proposal] { model.rejectProposal(proposal); });
    footer->addWidget(reject_);
    addAll_ = new QPushButton(qt(l10n.text("TAKEN.PROPOSAL_ADD_ALL")), this);
    addAll_->setDefault(true);
    connect(addAll_, &QPushButton::clicked, this, [&model, proposal] { model.acceptProposal(proposal, std::nullopt); });
    footer->addWidget(addAll_);
    layout->addLayout(footer);
    // Disabling the card disables its buttons with it. The state is read here once; the card does
    // not follow the model by itself.
    setEnabled(!model.busy() && !model.loading());
}

// Without an overview or without proposals the constructor stops early, leaving a hidden widget
// with no layout and no children.
TakenProposalsSection::TakenProposalsSection(NativeTakenModel& model, L10n& l10n, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("takenProposals"));
    const auto* proposals = model.overview() ? &model.overview()->proposals : nullptr;
    if (!proposals || proposals->empty()) {
        // An explicit hide persists when the parent is shown later, and a hidden widget takes no
        // room in a layout.
        hide();
        return;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    showSymbol(icon, "sparkles", 16);
    header->addWidget(icon);
    auto* title = new QLabel(qt(l10n.text("TAKEN.PROPOSALS")), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title, 1);
    layout->addLayout(header);
    auto* intro = new QLabel(qt(l10n.text("TAKEN.PROPOSALS_INTRO")), this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setFont(smaller(intro->font(), 0.95));
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);
    // The card takes its proposal by value, so its buttons do not depend on the overview's list
    // staying in place.
    for (const auto& proposal : *proposals) layout->addWidget(new TakenProposalCard(model, proposal, l10n, this));
}

} // namespace Korvane
