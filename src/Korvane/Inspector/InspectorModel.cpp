// How the inspector's state per chat is kept, in the workspace or here, and its progress source followed.

#include "Korvane/Inspector/InspectorModel.h"

namespace Korvane {

// With a workspace, its signals are passed on from here, which is why the setters below mostly
// return without emitting. Without one they emit themselves. The workspace is not owned.
InspectorModel::InspectorModel(WorkspaceModel* workspace, QObject* parent) : QObject(parent), workspace_(workspace)
{
    if (!workspace_) return;
    connect(workspace_, &WorkspaceModel::inspectorChanged, this,
            [this](const std::string& chatId) { Q_EMIT inspectorChanged(QString::fromStdString(chatId)); });
    connect(workspace_, &WorkspaceModel::shownFileChanged, this,
            [this](const std::string& chatId) { Q_EMIT shownFileChanged(QString::fromStdString(chatId)); });
    // Without a live run a chat's progress is that of its latest message.
    connect(workspace_, &WorkspaceModel::lastMessageChanged, this,
            [this](const std::string& chatId) { Q_EMIT progressChanged(QString::fromStdString(chatId)); });
}

InspectorState InspectorModel::inspector(const std::string& chatId) const
{
    if (workspace_) return workspace_->inspector(chatId);
    // A state held in memory hides the stored one until setInspector() erases it.
    if (const auto held = transient_.find(chatId); held != transient_.end()) return held->second;
    const auto found = states_.find(chatId);
    return found == states_.end() ? InspectorState{} : found->second;
}

void InspectorModel::setInspector(const std::string& chatId, InspectorState state)
{
    if (workspace_) {
        workspace_->setInspector(state, chatId);
        return;
    }
    // Ending a held state can change what inspector() returns even when the stored state stays the
    // same. With "open" stored and "closed" held, setting "open" leaves the stored value equal,
    // yet listeners must hear of it.
    const bool wasHeld = transient_.erase(chatId) > 0;
    auto& stored = states_[chatId];
    if (stored == state && !wasHeld) return;
    stored = state;
    Q_EMIT inspectorChanged(QString::fromStdString(chatId));
}

void InspectorModel::showInMemory(const std::string& chatId, InspectorState state)
{
    // Compared with the state in effect, held or stored. The stored state itself is left
    // untouched.
    if (inspector(chatId) == state) return;
    if (workspace_) {
        workspace_->showInMemory(state, chatId);
        return;
    }
    transient_.insert_or_assign(chatId, state);
    Q_EMIT inspectorChanged(QString::fromStdString(chatId));
}

std::optional<std::string> InspectorModel::shownFile(const std::string& chatId) const
{
    if (workspace_) return workspace_->shownFile(chatId);
    const auto found = shownFiles_.find(chatId);
    if (found == shownFiles_.end()) return std::nullopt;
    return found->second;
}

void InspectorModel::setShownFile(const std::string& chatId, std::optional<std::string> path)
{
    // The same file written again is told too: a document the run edited once more shows anew.
    if (workspace_) {
        // Read before the write, while the old path is still there and `path` has not been moved
        // from. A different path is left to the workspace's own signal, passed on by the
        // constructor.
        const bool same = workspace_->shownFile(chatId) == path;
        workspace_->setShownFile(chatId, std::move(path));
        if (same) Q_EMIT shownFileChanged(QString::fromStdString(chatId));
        return;
    }
    // No path forgets the chat's entry, so shownFile() returns none again.
    if (path)
        shownFiles_[chatId] = std::move(*path);
    else
        shownFiles_.erase(chatId);
    Q_EMIT shownFileChanged(QString::fromStdString(chatId));
}

void InspectorModel::setProgressSource(ProgressSource source)
{
    progressSource_ = std::move(source);
    // A new source may change the progress of any chat, so the signal goes out with an empty chat
    // id.
    notifyProgressChanged();
}

ChatProgress InspectorModel::progress(const std::string& chatId) const
{
    // Asked anew at each call; nothing is cached here.
    return progressSource_ ? progressSource_(chatId) : ChatProgress{};
}

void InspectorModel::notifyProgressChanged(const QString& chatId)
{
    Q_EMIT progressChanged(chatId);
}

void InspectorModel::openStepFile(const std::string& chatId, const std::string& path)
{
    // The file is set before the panel opens, so whoever hears inspectorChanged already finds it
    // through shownFile().
    setShownFile(chatId, path);
    setInspector(chatId, InspectorState{InspectorPanel::files, true});
}

} // namespace Korvane
