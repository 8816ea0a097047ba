// The prompts written while a chat's run is busy, waiting to be sent after it.

#include "Korvane/Workspace/FollowUpQueue.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace Korvane {

namespace {

// Narrows the view from both ends and copies once at the end. Only the six ASCII blanks count, so
// a non-breaking space stays, and a text of blanks alone comes back empty.
std::string trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

FollowUpQueue::FollowUpQueue(Scheduler scheduler, std::function<void(std::chrono::seconds)> holdAwake, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)), holdAwake_(std::move(holdAwake))
{
    if (!scheduler_) {
        scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            // Passing this as the context object makes Qt drop the pending work when the queue is
            // destroyed.
            QTimer::singleShot(delay, this, std::move(work));
        };
    }
}

const std::vector<FollowUpQueue::Item>& FollowUpQueue::items(const std::string& chatId) const
{
    // The shared empty list lets an unknown chat be answered by reference without adding an entry
    // to the map. For a known chat the reference is to the live list and sees later changes.
    static const std::vector<Item> none;
    const auto found = items_.find(chatId);
    return found == items_.end() ? none : found->second;
}

bool FollowUpQueue::enqueue(std::string text, const std::string& chatId)
{
    auto& list = items_[chatId];
    // With 19 items the next one still fits; with 20 it is refused before anything is added or
    // signalled.
    if (list.size() >= limit) return false;
    list.push_back({QUuid::createUuid(), std::move(text)});
    Q_EMIT changed(QString::fromStdString(chatId));
    return true;
}

void FollowUpQueue::update(const QUuid& id, std::string_view text, const std::string& chatId)
{
    auto clean = trimmed(text);
    // Blank text is handled before the lookup, so clearing a prompt in an editor takes the same
    // path as deleting it.
    if (clean.empty()) return remove(id, chatId);
    const auto found = items_.find(chatId);
    if (found == items_.end()) return;
    const auto item = std::ranges::find(found->second, id, &Item::id);
    if (item == found->second.end()) return;
    item->text = std::move(clean);
    Q_EMIT changed(QString::fromStdString(chatId));
}

void FollowUpQueue::remove(const QUuid& id, const std::string& chatId)
{
    const auto found = items_.find(chatId);
    if (found == items_.end()) return;
    // An id that is no longer queued, such as one already released, causes no signal.
    if (std::erase_if(found->second, [&](const Item& item) { return item.id == id; }) > 0)
        Q_EMIT changed(QString::fromStdString(chatId));
}

void FollowUpQueue::move(const QUuid& id, int offset, const std::string& chatId)
{
    const auto found = items_.find(chatId);
    if (found == items_.end()) return;
    auto& list = found->second;
    const auto item = std::ranges::find(list, id, &Item::id);
    if (item == list.end()) return;
    // The arithmetic is signed so that moving the first item up gives 0 - 1 = -1 and is refused;
    // an unsigned index would wrap around.
    const auto index = static_cast<long>(item - list.begin());
    const auto target = index + offset;
    if (target < 0 || target >= static_cast<long>(list.size())) return;
    // The two items trade places and those between stay put: moving A by 2 in A, B, C gives C, B,
    // A.
    std::swap(list[static_cast<std::size_t>(index)], list[static_cast<std::size_t>(target)]);
    Q_EMIT changed(QString::fromStdString(chatId));
}

void FollowUpQueue::putBack(Item item, const std::string& chatId)
{
    auto& list = items_[chatId];
    // The limit isn't checked here, so a returned prompt isn't lost when the queue filled up
    // meanwhile. The list can then hold 21, and enqueue refuses until it is below 20 again.
    list.insert(list.begin(), std::move(item));
    Q_EMIT changed(QString::fromStdString(chatId));
}

void FollowUpQueue::sendNow(const Item& item, const std::string& chatId)
{
    remove(item.id, chatId);
    if (!send_) return putBack(item, chatId);
    // The answer may arrive after the queue is gone, hence the guarded pointer and the copies. A
    // refusal puts the prompt at the head, whatever its earlier place, and isn't retried.
    send_(chatId, item.text, [self = QPointer(this), item, chatId](bool accepted) {
        if (self && !accepted) self->putBack(item, chatId);
    });
}

void FollowUpQueue::runEnded(const std::string& chatId, bool completed, bool goalPaused)
{
    // A run that failed or left its goal paused releases nothing. The chat stays marked as paused
    // until a later run ends normally.
    if (!completed || goalPaused) {
        paused_.insert(chatId);
        Q_EMIT changed(QString::fromStdString(chatId));
        return;
    }
    paused_.erase(chatId);
    auto& list = items_[chatId];
    if (list.empty()) {
        // Signalled even with nothing to send, because the paused mark may just have been cleared.
        Q_EMIT changed(QString::fromStdString(chatId));
        return;
    }
    // The item is copied out and erased before the delay, so while delivery is pending it no
    // longer shows in items() and can't be released twice.
    auto item = list.front();
    list.erase(list.begin());
    Q_EMIT changed(QString::fromStdString(chatId));
    if (holdAwake_) holdAwake_(holdAwakeFor);
    scheduler_(firstDelay, [self = QPointer(this), item, chatId] {
        if (self) self->deliver(item, chatId, 0);
    });
}

void FollowUpQueue::deliver(Item item, std::string chatId, int attempt)
{
    // After a refusal (or with no sender yet) wait and try again, up to 30 times; then the prompt
    // goes back to the head of its queue.
    const auto retry = [self = QPointer(this), item, chatId, attempt] {
        if (!self) return;
        // Attempts count from 0. If every send is refused at once, the thirtieth is attempt 29,
        // and after its own wait 29 + 1 reaches the limit: about 30 times 2 seconds, a minute,
        // before the prompt is put back.
        self->scheduler_(retryDelay, [self, item, chatId, attempt] {
            if (!self) return;
            if (attempt + 1 >= attempts)
                self->putBack(item, chatId);
            else
                self->deliver(item, chatId, attempt + 1);
        });
    };
    if (!send_) return retry();
    send_(chatId, item.text, [retry](bool accepted) {
        if (!accepted) retry();
    });
}

} // namespace Korvane
