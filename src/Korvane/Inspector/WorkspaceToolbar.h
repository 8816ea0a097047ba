// The window's toolbar content: the chat's folder, the inspector's panel switches, the runs and search.

#pragma once

#include "Korvane/Inspector/InspectorModel.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace Korvane {

class L10n;
class RunningTasksMenu;
class WorkspaceModel;

// The window's toolbar content: for an open chat its working folder or project and the switches
// of the inspector's panels; always the menu of the runs the tracker knows and the search button.
class WorkspaceToolbar final : public QWidget {
    Q_OBJECT

public:
    WorkspaceToolbar(WorkspaceModel& workspace, InspectorModel& inspector, L10n& l10n, QWidget* parent = nullptr);

    // The open chat, its folder and the name of the local project linked to it.
    void setChat(std::optional<std::string> chatId, std::optional<std::string> folder = std::nullopt,
                 std::optional<std::string> project = std::nullopt);

    // The last part of a folder written with slashes or backslashes; the text itself when none.
    static std::string folderTitle(const std::string& folder);
    // What a panel's switch stores when it is clicked.
    static InspectorState toggled(InspectorState current, InspectorPanel panel);

    // The open chat's model picker, placed before the panel switches and shown only with a chat.
    void setModelPicker(QWidget* picker);
    QWidget* modelPicker() const { return picker_; }

    QToolButton* panelSwitch(InspectorPanel panel) const;
    RunningTasksMenu* runningTasksMenu() const { return runs_; }
    QLabel* workspaceLabel() const { return label_; }

Q_SIGNALS:
    void searchRequested();

private:
    void retranslate();
    void syncSwitches();

    WorkspaceModel& workspace_;
    InspectorModel& inspector_;
    L10n& l10n_;
    QToolButton* search_ = nullptr;
    std::optional<std::string> chatId_;
    QLabel* labelIcon_ = nullptr;
    QLabel* label_ = nullptr;
    QWidget* switches_ = nullptr;
    QWidget* picker_ = nullptr;
    std::vector<QToolButton*> panelSwitches_;
    RunningTasksMenu* runs_ = nullptr;
};

} // namespace Korvane
