// The composer's row of context controls: reasoning effort, plan mode and the start screen's model.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopCore/UserDefaults.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QHBoxLayout;
class QMenu;
class QToolButton;

namespace Korvane {

class ModelCatalog;
class WorkspaceModel;

// The small row beside the prompt that sets what governs the chat's next run without touching the
// prompt: the reasoning effort asked of the chat's model, plan mode and, on the start screen, the
// model of the chat about to be made. It re-reads what it shows whenever the chat's model changes,
// so the reasoning menu comes and goes with the model. Main thread only.
class ComposerContextControls : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        std::optional<std::string> chatId;
        bool isStartScreen = false;
        // Where the reasoning effort is kept; none reads as no choice and stores nothing.
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // The chat's model and the catalogue of its reasoning options.
        std::function<std::optional<DesktopModel>()> chatModel;
        ModelCatalog* catalog = nullptr;
        // The window's workspace: a change of its models is a change of the chat's model.
        WorkspaceModel* workspace = nullptr;
        // Plan mode of the chat key; absent hides the toggle.
        std::function<bool()> planMode;
        std::function<void(bool)> setPlanMode;
        // The basic interface mode hides the plan toggle (a chat in plan mode stays in it).
        std::function<bool()> basicInterface;
        // Shown on the start screen only; the row takes it.
        QWidget* modelPicker = nullptr;
        std::function<std::string(std::string_view key)> text;
    };

    explicit ComposerContextControls(Setup setup, QWidget* parent = nullptr);

    // Another chat: its effort is read afresh.
    void setChat(std::optional<std::string> chatId);
    void setStartScreen(bool startScreen);
    // Re-reads the chat's model, plan mode, the interface mode and the texts.
    void refresh();
    // The plan toggle with its label when `fits` grants the label's extra width, else its symbol alone.
    void fitPlanLabel(const std::function<bool(int extraWidth)>& fits);

    QToolButton* reasoningButton() const { return reasoningButton_; }
    QToolButton* planButton() const { return planButton_; }
    QWidget* modelPicker() const { return setup_.modelPicker; }

protected:
    void changeEvent(QEvent* event) override;

private:
    std::string translated(std::string_view key) const;
    void buildReasoningMenu();
    // The plan toggle's colours and symbol follow its state.
    void showPlanState();

    Setup setup_;
    // The effort shown; none is the model's default.
    std::optional<std::string> effort_;
    QToolButton* reasoningButton_ = nullptr;
    QMenu* reasoningMenu_ = nullptr;
    QToolButton* planButton_ = nullptr;
};

} // namespace Korvane
