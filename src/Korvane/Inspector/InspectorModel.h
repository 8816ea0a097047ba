#pragma once

#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Run/RunRecords.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The panels of the inspector column, in the toolbar's order.
enum class InspectorPanel { changes, commands, progress, files, browser };

struct InspectorState {
    InspectorPanel panel = InspectorPanel::changes;
    bool open = false;
    friend bool operator==(const InspectorState&, const InspectorState&) = default;
};

// What the progress panel lists for a chat: the live run's to-dos and steps while the coordinator
// holds one, else those of the chat's latest stored message.
struct ChatProgress {
    std::vector<DesktopAgent::AgentTodo> todos;
    std::vector<DesktopAgent::AgentTimelineStep> steps;
    bool live = false;
};

// The window's inspector state per chat: which panel shows and whether the column is open, and
// the file the files panel previews. Kept in memory for the window's life. Main thread only.
class InspectorModel : public QObject {
    Q_OBJECT

public:
    using ProgressSource = std::function<ChatProgress(const std::string& chatId)>;

    explicit InspectorModel(QObject* parent = nullptr);

    // A chat never stored shows the changes panel, closed.
    InspectorState inspector(const std::string& chatId) const;
    void setInspector(const std::string& chatId, InspectorState state);

    std::optional<std::string> shownFile(const std::string& chatId) const;
    void setShownFile(const std::string& chatId, std::optional<std::string> path);

    // The progress of a chat, from the source the window sets (the run coordinator and the stored
    // messages); empty without one.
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
    std::map<std::string, InspectorState> states_;
    std::map<std::string, std::string> shownFiles_;
    ProgressSource progressSource_;
};

} // namespace Korvane
