// The holder of the change review of the chat on screen.

#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QStackedLayout;

namespace Korvane {

class ChangesModel;
class ChangesPanel;

// Holds the change review of the chat on screen: a fresh model (and panel) for every chat shown,
// loaded at once, and loaded again when the chat's run has ended.
class ChangesPanelHost : public QWidget {
    Q_OBJECT

public:
    using ModelFactory = std::function<std::unique_ptr<ChangesModel>(const std::string& chatId)>;
    // Whether the chat has a run in progress (the run coordinator's live runs).
    using LiveRun = std::function<bool(const std::string& chatId)>;

    ChangesPanelHost(ModelFactory makeModel, LiveRun isLive, QWidget* parent = nullptr);
    ~ChangesPanelHost() override;

    void setChatId(const std::string& chatId);
    ChangesModel* model() const { return model_.get(); }
    ChangesPanel* panel() const { return panel_; }

public Q_SLOTS:
    // The coordinator's live runs changed: reload once when this chat's run has gone.
    void liveRunsChanged();

private:
    ModelFactory makeModel_;
    LiveRun isLive_;
    std::string chatId_;
    std::unique_ptr<ChangesModel> model_;
    ChangesPanel* panel_ = nullptr;
    QStackedLayout* stack_;
    bool wasLive_ = false;
};

} // namespace Korvane
