// The inspector's progress panel: the agent's to-do list and the steps of a chat's latest turn.

#pragma once

#include "DesktopAgent/Run/RunRecords.h"

#include <QWidget>

#include <optional>
#include <string>
#include <string_view>

class QVBoxLayout;

namespace Korvane {

class InspectorModel;
class L10n;

// The inspector's progress panel: the agent's to-do list and the activity timeline of a chat's
// latest turn, following the live run while there is one, each completed step that names a file
// with a button that previews it in the files panel.
class ProgressPanel final : public QWidget {
    Q_OBJECT

public:
    ProgressPanel(InspectorModel& model, std::string chatId, L10n& l10n, QWidget* parent = nullptr);

    // The status line of a step: done, failed, working while the run is live, else not finished.
    std::string statusText(const DesktopAgent::AgentTimelineStep& step, bool live) const;
    // The current catalogue's text for "AGENT_PROGRESS.TOOL_NAMES.<key>", none when it has none, so
    // that a step title falls back instead of showing a key.
    std::optional<std::string> catalogToolName(std::string_view key) const;

    // Rows shown, for tests: to-dos and steps.
    int todoRows() const { return todoRows_; }
    int stepRows() const { return stepRows_; }

private:
    void rebuild();
    std::string text(std::string_view key) const;

    InspectorModel& model_;
    std::string chatId_;
    L10n& l10n_;
    QVBoxLayout* content_ = nullptr;
    int todoRows_ = 0;
    int stepRows_ = 0;
};

} // namespace Korvane
