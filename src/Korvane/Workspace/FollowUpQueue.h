// The prompts written while a chat's run is busy, waiting to be sent after it.

#pragma once

#include <QObject>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

// The prompts written while a chat's run is busy, waiting per chat to be sent as new turns after the
// run; one is released by each completed run. Nothing is stored. Main thread only.
class FollowUpQueue : public QObject {
    Q_OBJECT

public:
    struct Item {
        QUuid id;
        std::string text;
        friend bool operator==(const Item&, const Item&) = default;
    };
    // Hands the text to the chat as a new turn; true when it was accepted. `done` may run later.
    using Sender =
        std::function<void(const std::string& chatId, const std::string& text, std::function<void(bool)> done)>;
    // Runs `work` on the main thread after `delay`; tests pass their own to step time.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    static constexpr std::size_t limit = 20;
    static constexpr int attempts = 30;
    static constexpr std::chrono::milliseconds firstDelay{250};
    static constexpr std::chrono::milliseconds retryDelay{2000};
    static constexpr std::chrono::seconds holdAwakeFor{25};

    explicit FollowUpQueue(Scheduler scheduler = {}, std::function<void(std::chrono::seconds)> holdAwake = {},
                           QObject* parent = nullptr);

    const std::vector<Item>& items(const std::string& chatId) const;
    bool isPaused(const std::string& chatId) const { return paused_.contains(chatId); }

    // False, changing nothing, when the chat already holds 20 items.
    bool enqueue(std::string text, const std::string& chatId);
    // Trimmed; an empty text removes the item.
    void update(const QUuid& id, std::string_view text, const std::string& chatId);
    void remove(const QUuid& id, const std::string& chatId);
    void move(const QUuid& id, int offset, const std::string& chatId);
    void sendNow(const Item& item, const std::string& chatId);
    void runEnded(const std::string& chatId, bool completed, bool goalPaused);
    void putBack(Item item, const std::string& chatId);

    // A later installation replaces the earlier one.
    void setSender(Sender sender) { send_ = std::move(sender); }

Q_SIGNALS:
    void changed(const QString& chatId);

private:
    void deliver(Item item, std::string chatId, int attempt);

    Scheduler scheduler_;
    std::function<void(std::chrono::seconds)> holdAwake_;
    Sender send_;
    std::map<std::string, std::vector<Item>, std::less<>> items_;
    std::set<std::string, std::less<>> paused_;
};

} // namespace Korvane
