// The composer as one piece to place: its model and its view, wired to the workspace.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/ComposerModel.h"
#include "Korvane/Runs/ComposerSubmission.h"
#include "Korvane/Composer/ComposerView.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/UserDefaults.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QToolButton;

namespace Korvane {

class ModelPicker;
class WorkspaceModel;

// The composer as one piece to place: its model and its view, wired to the signed-in user's cloud
// files, the agent store's drafts and the workspace's notice, offline mode and closed mode. The
// owner (the chat screen, the start screen) takes the submission and runs it.
class ComposerPanel : public QWidget {
    Q_OBJECT

public:
    struct Environment {
        SignedInContext context;
        WorkspaceModel* workspace = nullptr;
        std::shared_ptr<DesktopAgent::RuntimeStore> store;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<CloudBackend::Functions> functions;
        bool isStartScreen = false;
        // Plan mode of a chat (none: the chat about to be started); absent hides the switch.
        std::function<bool(const std::optional<std::string>& chatId)> planMode{};
        std::function<void(const std::optional<std::string>& chatId, bool on)> setPlanMode{};
        // The cloud chat models the tenant may use, for the model picker; none lists none.
        std::function<std::vector<DesktopModel>()> cloudModels;
    };

    explicit ComposerPanel(Environment environment, QWidget* parent = nullptr);
    ~ComposerPanel() override;

    ComposerModel& model() const { return *model_; }
    ComposerView& view() const { return *view_; }

    // Who takes a send while no run is busy; without one the composer keeps its content.
    void setSubmitHandler(std::function<bool(ComposerSubmission)> handler) { submit_ = std::move(handler); }
    void setFollowUpHandlers(std::function<void(const std::string&)> steer, std::function<void(const std::string&)> queue,
                             std::function<void()> stop);
    void setChat(std::optional<std::string> chatId);
    // On the start screen the composer holds the model picker of the chat about to be made.
    void setStartScreen(bool startScreen);
    ModelPicker* modelPicker() const { return picker_; }
    // A model picker for the chat (none: the chat the composer writes to), recording the choice
    // in the workspace; none without a workspace.
    ModelPicker* newModelPicker(std::optional<std::string> chatId, QWidget* parent);
    // The chat's settings panel, made each time the settings button opens it; none hides the button
    // (the start screen).
    void setSettings(std::function<QWidget*(QWidget* parent)> settings);
    static constexpr int settingsHeightLimit = 560;
    QToolButton* settingsButton() const { return settingsButton_; }
    QWidget* settingsPopup() const { return settingsPopup_; }

private:
    Environment environment_;
    std::unique_ptr<ComposerModel> model_;
    ComposerView* view_ = nullptr;
    void toggleSettings();
    // Shows or closes the settings panel as the composer's flag says; closed, it clears the flag.
    void presentSettings();

    ModelPicker* picker_ = nullptr;
    QToolButton* settingsButton_ = nullptr;
    QPointer<QWidget> settingsPopup_;
    std::function<QWidget*(QWidget* parent)> settings_;
    std::optional<std::string> chatId_;
    std::function<bool(ComposerSubmission)> submit_;
    std::function<void(const std::string&)> steer_;
    std::function<void(const std::string&)> queue_;
    std::function<void()> stop_;
};

} // namespace Korvane
