// The group chat's popovers: the chat's activity explained, and its pinned messages.

#pragma once

#include <QFrame>

#include <string>

class QVBoxLayout;

namespace Korvane {

class GroupChatsModel;
class L10n;

// What the chat's activity is and how it runs: the activity's name and its steps, whole, as the
// catalogue gives them (an activity without entries shows the composed keys).
class ActivityPopover : public QFrame {
    Q_OBJECT

public:
    ActivityPopover(const std::string& activity, L10n& l10n, QWidget* parent = nullptr);
};

// The open chat's pinned messages; a manager of a chat that is not archived unpins them here. It
// follows the model while open.
class PinsPopover : public QFrame {
    Q_OBJECT

public:
    PinsPopover(GroupChatsModel& model, L10n& l10n, QWidget* parent = nullptr);
    void refresh();

private:
    GroupChatsModel& model_;
    L10n& l10n_;
    QVBoxLayout* rows_ = nullptr;
};

// Shows `popover` under `anchor` (mirrored right to left), deleted when it closes.
void showPopover(QFrame* popover, QWidget* anchor);

} // namespace Korvane
