// The box above the composer listing a chat's queued prompts.

#pragma once

#include "Korvane/Workspace/FollowUpQueue.h"

#include <QFrame>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QVBoxLayout;

namespace Korvane {

// The box above the composer listing a chat's queued prompts: send now, edit in place, move, remove.
// Shows nothing while the queue is empty.
class FollowUpQueueView : public QFrame {
    Q_OBJECT

public:
    // `countText` gives the text for a number of things in the plural form its language uses; without
    // one the number fills the "{{count}}" of the text.
    FollowUpQueueView(FollowUpQueue& queue, std::string chatId, std::function<std::string(std::string_view)> text,
                      QWidget* parent = nullptr, std::function<std::string(std::string_view, std::int64_t)> countText = {});

    void setRunning(bool running);
    // Editing: at most one row at a time.
    void startEditing(const QUuid& id);
    void confirmEditing(const QString& draft);
    void cancelEditing();

private:
    void rebuild();
    QString text(std::string_view key) const;

    FollowUpQueue& queue_;
    std::string chatId_;
    std::function<std::string(std::string_view)> text_;
    std::function<std::string(std::string_view, std::int64_t)> countText_;
    bool running_ = false;
    std::optional<QUuid> editing_;
    QString draft_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* state_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace Korvane
