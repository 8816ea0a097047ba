// One line of a project's chat list: its icon, title, local-only mark, a run's state and the last change.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"
#include "Korvane/Workspace/RunTracker.h"

#include <QWidget>

#include <optional>

namespace Korvane {

class L10n;

// One line of a project's chat list: pin or chat icon, title, the local-only mark, a run's state and
// the last change.
class ProjectChatRow : public QWidget {
    Q_OBJECT

public:
    ProjectChatRow(const ChatSummary& chat, std::optional<RunTracker::State> running, L10n& l10n, QWidget* parent = nullptr);
};

} // namespace Korvane
