// The workspace's run controls passed on to the window's run coordinator once it exists.

#include "Korvane/Window/CoordinatorRunControl.h"

#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Window/WindowChatRuns.h"

#include <algorithm>

namespace Korvane {

// Keeps a guarded pointer to a coordinator that may arrive late or vanish, and passes each call on
// only while it is there. Observers are stored as well as connected, so those registered early are
// wired by setCoordinator and those registered later are wired at once by observe. Without a
// coordinator the queries answer false or null, the submissions answer false, and the other
// commands do nothing.
void CoordinatorRunControl::setCoordinator(ChatRunCoordinator* coordinator)
{
    coordinator_ = coordinator;
    // A context destroyed since it registered has become a null QPointer; its entry goes here, so
    // the list does not carry dead observers into the new wiring.
    std::erase_if(observers_, [](const auto& observer) { return observer.first.isNull(); });
    for (const auto& [context, changed] : observers_) connectObserver(context, changed);
}

void CoordinatorRunControl::observe(QObject* context, std::function<void()> changed)
{
    if (!context || !changed) return;
    // Stored even when a coordinator is present, because a later setCoordinator connects from this
    // list.
    observers_.emplace_back(context, changed);
    connectObserver(context, changed);
}

void CoordinatorRunControl::connectObserver(QObject* context, const std::function<void()>& changed)
{
    // With no coordinator yet, this returns quietly and the stored entry waits for setCoordinator.
    // The context given to each connect below ends the connection when that object is destroyed.
    if (!coordinator_ || !context) return;
    // Every way a chat becomes busy or stops being busy: its live run, its preparation, a quiz answer.
    QObject::connect(coordinator_, &ChatRunCoordinator::liveRunsChanged, context, changed);
    QObject::connect(coordinator_, &ChatRunCoordinator::preparingChanged, context, changed);
    QObject::connect(coordinator_, &ChatRunCoordinator::submittingQuizChanged, context, changed);
    QObject::connect(coordinator_, &ChatRunCoordinator::runEnded, context, changed);
    QObject::connect(coordinator_, &ChatRunCoordinator::runStored, context, changed);
}

bool CoordinatorRunControl::isBusy(const std::string& chatId) const { return coordinator_ && coordinator_->isBusy(chatId); }

PromptCacheConsent* CoordinatorRunControl::promptCache() const { return coordinator_ ? coordinator_->promptCache() : nullptr; }

void CoordinatorRunControl::stop(const std::string& chatId)
{
    if (coordinator_) coordinator_->stop(chatId, "user");
}

bool CoordinatorRunControl::submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                                       const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos)
{
    if (!coordinator_) return false;
    ComposerSubmission submission;
    // Only the text is filled in; the rest of the submission keeps its defaults.
    submission.text = text;
    return coordinator_->submit(std::move(submission), chatId, WindowChatRuns::runModel(model), folder, seedTodos);
}

bool CoordinatorRunControl::submitTextReporting(const std::string& chatId, const std::string& text, const DesktopModel& model,
                                                const std::optional<std::string>& folder,
                                                const std::vector<std::string>& seedTodos, std::function<void(bool started)> done)
{
    if (!coordinator_) {
        // The callback is answered before returning, so a caller that relies on it alone still
        // learns that nothing started.
        if (done) done(false);
        return false;
    }
    ComposerSubmission submission;
    submission.text = text;
    return coordinator_->submit(std::move(submission), chatId, WindowChatRuns::runModel(model), folder, seedTodos,
                                std::move(done));
}

void CoordinatorRunControl::leavePlanMode(const std::string& chatId)
{
    if (coordinator_) coordinator_->setPlanMode(chatId, false);
}

void CoordinatorRunControl::setNotice(std::optional<std::string> notice)
{
    if (coordinator_) coordinator_->setNotice(std::move(notice));
}

void CoordinatorRunControl::stopFor(const std::string& chatId, const std::string& reason)
{
    // Same path as stop, which passes the fixed reason "user"; here the caller names the reason.
    if (coordinator_) coordinator_->stop(chatId, reason);
}

} // namespace Korvane
