// The group chats page's polls of the list and of the open chat.

#pragma once

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace Korvane {

class GroupChatsModel;

// The group chats page's two polls: the list every 15 seconds and the open chat every 5, each
// counted from the end of the previous load, so polled loads of one kind never overlap. They run
// only while active (the page shown and the application online); becoming active loads both at
// once. Waits run on `clock`.
class GroupChatsPolling : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds listInterval{15};
    static constexpr std::chrono::seconds chatInterval{5};

    GroupChatsPolling(GroupChatsModel& model, std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent = nullptr);
    ~GroupChatsPolling() override;

    bool active() const { return active_; }
    void setActive(bool active);
    // The model's selection changed: the chat poll starts over for the new chat.
    void restartChat();
    // The list poll starts over now (a list reply of the previous selection is dropped).
    void restartList();

private:
    void pollList(DesktopCore::CancellationToken token);
    void pollChat(DesktopCore::CancellationToken token);
    template <typename Next> void after(std::chrono::seconds interval, DesktopCore::CancellationToken token, Next next);

    GroupChatsModel& model_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    bool active_ = false;
    DesktopCore::CancellationToken list_;
    DesktopCore::CancellationToken chat_;
};

} // namespace Korvane
