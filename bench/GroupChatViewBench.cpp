// One chat poll with 2,000 messages held, as the conversation list shows it offscreen: the read's
// 25 newest (one new) merged, the rows updated by id and the list laid out again with the heights
// already measured, against rebuilding the rows and measuring every one afresh. The poll's budget
// is 16 ms, a frame.

#include "Korvane/GroupChats/GroupChatMessageRows.h"
#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/MessageBubble.h"
#include "Korvane/Records/RecordTimes.h"

#include <QApplication>
#include <QListView>

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Korvane;

GroupChatMessage message(int sequence)
{
    GroupChatMessage made;
    made.id = "b" + std::to_string(1'000'000 + sequence);
    made.sequence = sequence;
    made.author = sequence % 3 ? "Lotte Leerling" : "Dirk Docent";
    made.text = "Bericht " + std::to_string(sequence) + " over de tweede strofe van het herfstgedicht, met wat uitleg erbij.";
    made.isOwn = sequence % 3 == 1;
    made.createdAt = RecordTime(std::chrono::seconds(1'772'000'000 + sequence * 60));
    return made;
}

struct Conversation {
    std::vector<GroupChatMessage> held;
    std::vector<GroupChatMessage> reply;
    GroupChatMessageRows rows;
    QListView view;
    std::unique_ptr<MessageBubble> delegate = std::make_unique<MessageBubble>(rows);
    Conversation()
    {
        for (int sequence = 1; sequence <= 2000; ++sequence) held.push_back(message(sequence));
        for (int sequence = 1977; sequence <= 2001; ++sequence) reply.push_back(message(sequence));
        view.setModel(&rows);
        view.setItemDelegate(delegate.get());
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view.resize(700, 600);
        view.show();
    }
    void settle()
    {
        view.doItemsLayout();
        QApplication::processEvents();
    }
};

void PollUpdatesRowsByID(benchmark::State& state)
{
    Bench::offscreenApplication();
    Conversation conversation;
    for (auto _ : state) {
        state.PauseTiming();
        conversation.rows.update(conversation.held, {});
        conversation.settle();
        auto incoming = conversation.reply;
        state.ResumeTiming();
        GroupChatsModel::mergeMessages(conversation.held, incoming, RecordTime(std::chrono::seconds(1'800'000'000)));
        conversation.rows.update(incoming, {});
        conversation.settle();
    }
}
BENCHMARK(PollUpdatesRowsByID)->Unit(benchmark::kMillisecond);

void PollRebuildsTheList(benchmark::State& state)
{
    Bench::offscreenApplication();
    Conversation conversation;
    for (auto _ : state) {
        state.PauseTiming();
        conversation.rows.update({}, {});
        // Nothing measured before: what a list rebuilt without kept rows pays.
        auto fresh = std::make_unique<MessageBubble>(conversation.rows);
        conversation.view.setItemDelegate(fresh.get());
        conversation.delegate = std::move(fresh);
        conversation.settle();
        auto incoming = conversation.reply;
        state.ResumeTiming();
        GroupChatsModel::mergeMessages(conversation.held, incoming, RecordTime(std::chrono::seconds(1'800'000'000)));
        conversation.rows.update(incoming, {});
        conversation.settle();
    }
}
BENCHMARK(PollRebuildsTheList)->Unit(benchmark::kMillisecond);

} // namespace
