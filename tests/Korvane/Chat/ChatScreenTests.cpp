// The chat screen as a person sees it, signed in against korvane-backend as the demo teacher and
// grabbed to pictures under the offscreen platform: a chat of ten thousand turns, and an answer
// that streams in while the user stays at the end or reads further up.

#include "Korvane/Chat/ChatScreen.h"
#include "Korvane/Chat/ChatTimelineView.h"
#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Window/WorkspaceWindow.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "support/ManualClock.h"
#include "support/SignedInWindow.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using TestSupport::grab;
using TestSupport::inkPixels;
using DesktopCore::AnyValue;

constexpr int longChat = 10'000;
constexpr int streamChat = 40;

std::string paragraph(int i)
{
    return "Alinea " + std::to_string(i) + ": de cel is de kleinste eenheid van leven; het celmembraan houdt "
           "de inhoud bij elkaar en laat stoffen door die de cel nodig heeft.";
}

class ChatScreenView : public TestSupport::SignedInWindowTest {
protected:
    // Listener polls follow a streaming answer closely, as the live stream would.
    ChatScreenView() { settings.pollInterval = std::chrono::milliseconds(50); }

    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(SignedInWindowTest::SetUpTestSuite());
        clock = std::make_shared<DesktopCore::ManualClock>();
        cms = new FlamelinkStore("demo-docent", "demoschool",
                                 [local = backend().local](std::optional<std::string_view> name) {
                                     return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
                                 },
                                 clock, UserCalendar{"gregorian", "UTC"});
        seed("lang", longChat);
        seed("stroom", streamChat);
    }
    static void TearDownTestSuite()
    {
        delete cms;
        SignedInWindowTest::TearDownTestSuite();
    }

    // A chat of `count` finished turns, one a minute, answers of one to four paragraphs.
    static void seed(const std::string& chatId, int count)
    {
        ASSERT_TRUE(cms->createDocument("chats", chatId, {{"titel", AnyValue("Celbiologie " + chatId)}}));
        const auto reference = (*cms->database("chats"))->collection("chats").document(chatId).value();
        for (int i = 0; i < count; ++i) {
            clock->setWall(std::chrono::system_clock::time_point(std::chrono::minutes(29'000'000 + i)));
            std::string answer;
            for (int p = 0; p <= i % 4; ++p) answer += (p ? "\n\n" : "") + paragraph(p);
            ASSERT_TRUE(cms->createDocument("chatberichten", chatId + "-m" + std::to_string(i),
                                            {{"chat", reference},
                                             {"prompt", AnyValue("Vraag " + std::to_string(i) + " over de cel")},
                                             {"response", AnyValue(answer)},
                                             {"status", AnyValue("afgerond")}}));
        }
    }

    void SetUp() override
    {
        SignedInWindowTest::SetUp();
        if (HasFatalFailure()) return;
        openWindow({.welcomeSeen = false, .waitForChats = false});
    }

    // Chooses the chat in the window and waits until its turns are on screen.
    ChatScreen& openChat(const std::string& chatId, int count)
    {
        window->workspaceWindow()->workspace().setDestination(Destination::chat(chatId));
        auto* screen = window->workspaceWindow()->chatScreen();
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(KorvaneTestsWait([&] { return screen->timelineModel().rowCount() == count; }))
            << "rows: " << screen->timelineModel().rowCount();
        settle(*screen);
        return *screen;
    }

    template <typename Condition>
    static bool KorvaneTestsWait(Condition condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 120'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    }
    // The queued layouts done and any glide arrived.
    static void settle(ChatScreen& screen)
    {
        EXPECT_TRUE(KorvaneTestsWait([&] { return !screen.timeline()->scrolling(); }));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        screen.timeline()->layoutNow();
    }

    // The bottom of a row in the viewport, or none when the row is not built.
    static std::optional<int> rowBottom(ChatTimelineView& view, int index)
    {
        auto* row = view.rowWidget(index);
        if (!row) return std::nullopt;
        return row->geometry().bottom();
    }

    static std::shared_ptr<DesktopCore::ManualClock> clock;
    static FlamelinkStore* cms;
};

std::shared_ptr<DesktopCore::ManualClock> ChatScreenView::clock;
FlamelinkStore* ChatScreenView::cms = nullptr;

TEST_F(ChatScreenView, TenThousandTurnsOpenWithAboutOneScreenOfRows)
{
    auto& screen = openChat("lang", longChat);
    auto& view = *screen.timeline();
    EXPECT_EQ(screen.title(), "Celbiologie lang");
    EXPECT_LT(view.rowWidgetCount(), 60);
    EXPECT_GT(view.rowWidgetCount(), 0);
    // It opens at the end: the newest turn is built and ends inside the viewport.
    EXPECT_TRUE(view.atBottom());
    ASSERT_TRUE(rowBottom(view, longChat - 1));
    EXPECT_LE(*rowBottom(view, longChat - 1), view.viewport()->height());
    const auto atEnd = grab(*window, "korvane-chat-10000-end.png");
    const auto lastRow = view.rowWidget(longChat - 1)->geometry().translated(view.viewport()->mapTo(window.get(), QPoint()));
    EXPECT_GT(inkPixels(atEnd, lastRow), 200) << "the newest turn's text is painted";

    view.scrollToTop();
    settle(screen);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    ASSERT_NE(view.rowWidget(0), nullptr);
    EXPECT_EQ(view.rowWidget(longChat - 1), nullptr) << "rows far away are not kept";
    EXPECT_LT(view.rowWidgetCount(), 60);
    EXPECT_FALSE(view.atBottom());
    const auto atStart = grab(*window, "korvane-chat-10000-start.png");
    const auto firstRow = view.rowWidget(0)->geometry().translated(view.viewport()->mapTo(window.get(), QPoint()));
    EXPECT_GT(inkPixels(atStart, firstRow), 200);

    // Scrolling down a page at a time through the first hundred turns reuses rows.
    for (int step = 0; step < 40; ++step) {
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + view.viewport()->height());
        QCoreApplication::processEvents();
        ASSERT_LT(view.rowWidgetCount(), 60) << "step " << step;
    }

    // Another part of the page asks for a message: its row stands at the top, also when asked twice.
    for (int ask = 0; ask < 2; ++ask) {
        screen.page().showMessage("lang-m5000");
        settle(screen);
        ASSERT_TRUE(view.topRow());
        EXPECT_EQ(view.topRow()->first, 5000);
        EXPECT_EQ(view.topRow()->second, 0);
        EXPECT_EQ(view.rowTop(5000), 0);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 300);
    }

    view.scrollToEnd();
    settle(screen);
    EXPECT_TRUE(view.atBottom());
    ASSERT_TRUE(rowBottom(view, longChat - 1));
    EXPECT_LE(*rowBottom(view, longChat - 1), view.viewport()->height());
    EXPECT_LT(view.rowWidgetCount(), 60);

    // The window's composer sits under the timeline, and outlives the page when another place is chosen.
    auto* composer = window->workspaceWindow()->composer();
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(screen.composer(), composer);
    EXPECT_TRUE(screen.isAncestorOf(composer));
    EXPECT_GT(composer->mapTo(window.get(), QPoint()).y(), view.mapTo(window.get(), QPoint()).y() + view.height() - 1);
    window->workspaceWindow()->workspace().setDestination(Destination{});
    EXPECT_EQ(window->workspaceWindow()->chatScreen(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->workspaceWindow()->composer(), composer);
    EXPECT_TRUE(window->workspaceWindow()->detail()->isAncestorOf(composer));
    auto& again = openChat("lang", longChat);
    EXPECT_EQ(again.composer(), composer);
    // An annotation finished on the page waits in the composer.
    Q_EMIT again.annotationAdded(ChatTextAnnotation{"lang-m9999", "response", "", {}, "Alinea 0", 0, "", "", "Waarom?"});
    ASSERT_EQ(composer->model().annotations().size(), 1u);
    EXPECT_EQ(composer->model().annotations()[0].comment, "Waarom?");
}

TEST_F(ChatScreenView, AStreamedAnswerKeepsTheEndInViewUnlessTheUserReadsAbove)
{
    auto& screen = openChat("stroom", streamChat);
    auto& view = *screen.timeline();
    const std::string last = "stroom-m" + std::to_string(streamChat - 1);
    const auto update = [&](const std::string& id, const std::string& response, const char* status) {
        ASSERT_TRUE(cms->updateDocument("chatberichten", id, {{"response", AnyValue(response)}, {"status", AnyValue(status)}}));
    };
    const auto shows = [&](int index, const std::string& response) {
        return KorvaneTestsWait([&] { return screen.timelineModel().row(index).message().response == response; });
    };

    // The answer grows paragraph by paragraph; the view stays at its end.
    std::string answer;
    for (int p = 0; p < 6; ++p) {
        answer += (p ? "\n\n" : "") + paragraph(p);
        update(last, answer, "streaming");
        ASSERT_TRUE(shows(streamChat - 1, answer));
        settle(screen);
        EXPECT_TRUE(view.atBottom()) << "paragraph " << p;
        ASSERT_TRUE(rowBottom(view, streamChat - 1));
        EXPECT_LE(*rowBottom(view, streamChat - 1), view.viewport()->height());
        EXPECT_GE(*rowBottom(view, streamChat - 1),
                  view.viewport()->height() - ChatTimelineView::margin - ChatTimelineView::rowSpacing - 2);
    }
    grab(*window, "korvane-chat-streaming-end.png");

    // The user scrolls up to read; the answer goes on growing and the page does not move.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() - 2 * view.viewport()->height());
    settle(screen);
    ASSERT_FALSE(view.atBottom());
    const auto [readRow, readOffset] = *view.topRow();
    const auto readTop = view.rowTop(readRow);
    ASSERT_TRUE(readTop);
    const auto reading = grab(*window, "korvane-chat-streaming-reading.png");
    for (int p = 6; p < 12; ++p) {
        answer += "\n\n" + paragraph(p);
        update(last, answer, "streaming");
        ASSERT_TRUE(shows(streamChat - 1, answer));
        settle(screen);
        EXPECT_FALSE(view.atBottom());
        EXPECT_EQ(view.topRow()->first, readRow);
        EXPECT_EQ(view.topRow()->second, readOffset);
        EXPECT_EQ(view.rowTop(readRow), readTop);
    }
    // A turn above the one being read grows: the text being read stays where it is.
    ASSERT_GT(readRow, 0);
    const std::string above = "stroom-m" + std::to_string(readRow - 1);
    const auto longer = paragraph(0) + "\n\n" + paragraph(1) + "\n\n" + paragraph(2) + "\n\n" + paragraph(3) + "\n\n" + paragraph(4);
    update(above, longer, "afgerond");
    ASSERT_TRUE(shows(readRow - 1, longer));
    settle(screen);
    EXPECT_EQ(view.rowTop(readRow), readTop);
    const auto after = grab(*window, "korvane-chat-streaming-reading-after.png");
    const auto viewport = QRect(view.viewport()->mapTo(window.get(), QPoint()), view.viewport()->size());
    EXPECT_EQ(reading.copy(viewport), after.copy(viewport)) << "the page being read did not change on screen";

    // The answer ends; jumping to the end follows it again.
    update(last, answer, "afgerond");
    ASSERT_TRUE(KorvaneTestsWait([&] { return screen.timelineModel().row(streamChat - 1).message().status == "afgerond"; }));
    view.scrollToEnd();
    settle(screen);
    EXPECT_TRUE(view.atBottom());
    EXPECT_TRUE(view.followsEnd());
}

} // namespace
} // namespace Korvane
