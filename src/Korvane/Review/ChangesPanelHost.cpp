// How the change review follows the chat on screen and its run.

#include "Korvane/Review/ChangesPanelHost.h"

#include "Korvane/Review/ChangesModel.h"
#include "Korvane/Review/ChangesPanel.h"

#include <QProgressBar>
#include <QStackedLayout>

namespace Korvane {

// Keeps one model and its panel for the current chat id and replaces both when the id changes. The
// busy bar at stack index 0 shows whenever the factory gives no model, and liveRunsChanged loads
// the existing model again without rebuilding the panel.
ChangesPanelHost::ChangesPanelHost(ModelFactory makeModel, LiveRun isLive, QWidget* parent)
    : QWidget(parent), makeModel_(std::move(makeModel)), isLive_(std::move(isLive))
{
    stack_ = new QStackedLayout(this);
    auto* progress = new QProgressBar(this);
    progress->setRange(0, 0);
    stack_->addWidget(progress);
}

ChangesPanelHost::~ChangesPanelHost()
{
    // The panel refers to the model: it goes first.
    delete panel_;
}

void ChangesPanelHost::setChatId(const std::string& chatId)
{
    // A chat that got no model last time is tried again, since model_ is still null.
    if (chatId == chatId_ && model_) return;
    chatId_ = chatId;
    delete panel_;
    panel_ = nullptr;
    model_ = makeModel_ ? makeModel_(chatId) : nullptr;
    wasLive_ = isLive_ && isLive_(chatId);
    if (!model_) {
        stack_->setCurrentIndex(0);
        return;
    }
    panel_ = new ChangesPanel(*model_, this);
    stack_->addWidget(panel_);
    stack_->setCurrentWidget(panel_);
    model_->load();
}

void ChangesPanelHost::liveRunsChanged()
{
    const bool live = isLive_ && isLive_(chatId_);
    // Just the step from live to not live counts, so further signals after the end load nothing.
    const bool ended = wasLive_ && !live;
    wasLive_ = live;
    if (ended && model_) model_->load();
}

} // namespace Korvane
