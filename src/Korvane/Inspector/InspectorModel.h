// What the inspector's views read and write for a chat: the panel shown, the previewed file and the run's progress.

#pragma once

#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What the progress panel lists for a chat: the live run's to-dos and steps while the coordinator
// holds one, else those of the chat's latest stored message.
struct ChatProgress {
    std::vector<DesktopAgent::AgentTodo> todos;
    std::vector<DesktopAgent::AgentTimelineStep> steps;
    bool live = false;
};

// What the inspector's views read and write for a chat: which panel shows and whether the column
// is open, and the file the files panel previews (the workspace's when there is a workspace, else
// kept here), and the run's progress. Main thread only.
class InspectorModel : public QObject {
    Q_OBJECT

public:
    using ProgressSource = std::function<ChatProgress(const std::string& chatId)>;

    explicit InspectorModel(WorkspaceModel* workspace = nullptr, QObject* parent = nullptr);

    // A chat never stored shows the changes panel, closed.
    InspectorState inspector(const std::string& chatId) const;
    void setInspector(const std::string& chatId, InspectorState state);
    // Held in memory only (in the workspace's memory when there is one), over the stored state,
    // until the next setInspector of the chat.
    void showInMemory(const std::string& chatId, InspectorState state);

    std::optional<std::string> shownFile(const std::string& chatId) const;
    void setShownFile(const std::string& chatId, std::optional<std::string> path);

    // The progress of a chat, from the source the window sets (the run coordinator and the stored
    // messages); empty without one. A change of a chat's latest message in the workspace counts as a
    // change of its progress.
    void setProgressSource(ProgressSource source);
    ChatProgress progress(const std::string& chatId) const;
    // The source's lists changed (a live run started, moved on or ended).
    void notifyProgressChanged(const QString& chatId = {});

    // Shows a step's file: the files panel of the chat, opened, previews it.
    void openStepFile(const std::string& chatId, const std::string& path);

Q_SIGNALS:
    void inspectorChanged(const QString& chatId);
    void shownFileChanged(const QString& chatId);
    void progressChanged(const QString& chatId);

private:
    WorkspaceModel* workspace_ = nullptr;
    std::map<std::string, InspectorState> states_;
    std::map<std::string, InspectorState> transient_;
    std::map<std::string, std::string> shownFiles_;
    ProgressSource progressSource_;
};

} // namespace Korvane
