// The overview's proposals: a card for one board's proposal and the section that lists them.

#pragma once

#include "Korvane/Tasks/NativeTakenModel.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QPushButton;

namespace Korvane {

class L10n;

// A proposal for one board: its items, each to add on its own, and add all or reject. Disabled
// while the model is busy or loading; the model reloads the overview after a success.
class TakenProposalCard : public QFrame {
    Q_OBJECT

public:
    TakenProposalCard(NativeTakenModel& model, TakenProposal proposal, L10n& l10n, QWidget* parent = nullptr);
    QPushButton* addAllButton() const { return addAll_; }
    QPushButton* rejectButton() const { return reject_; }
    const std::vector<QPushButton*>& addButtons() const { return add_; }

private:
    QPushButton* addAll_ = nullptr;
    QPushButton* reject_ = nullptr;
    std::vector<QPushButton*> add_;
};

// The open proposals of the overview under their header and introduction, one card each; shows
// nothing, not even its header, when there are none.
class TakenProposalsSection : public QWidget {
    Q_OBJECT

public:
    TakenProposalsSection(NativeTakenModel& model, L10n& l10n, QWidget* parent = nullptr);
};

} // namespace Korvane
