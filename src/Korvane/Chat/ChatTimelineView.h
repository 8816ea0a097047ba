// The chat's timeline of turns in one scroll area.

#pragma once

#include "Korvane/Chat/TimelineHeightIndex.h"
#include "Korvane/Chat/TimelineRow.h"

#include <QAbstractScrollArea>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QShortcut;
class QToolButton;
class QVariantAnimation;

namespace Korvane {

class TimelineModel;

// The chat's turns in one scroll area. Only the rows within about a screen of the viewport exist
// as widgets; rows leaving that band are reused for rows entering it. Heights are estimated from
// the text until a row is measured, and kept in a prefix-sum index, so the scroll bar spans all
// turns without building them. The reading position is anchored to a message, so rows above it
// that change height move nothing on screen; while the end is shown (and after a new message) the
// view follows the end as an answer grows. A new or removed message, the jump button and a request
// for a message glide there; a growing answer keeps the end in view without one.
class ChatTimelineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int rowSpacing = 22;
    static constexpr int columnWidth = 860;
    static constexpr int margin = 16;

    ChatTimelineView(TimelineModel& model, TimelineRowFactory factory, QWidget* parent = nullptr);
    ~ChatTimelineView() override;

    // Called with a row and its model row before the row is given a message, and for every built
    // row by prepareRows(): what a row needs beyond its message (its place, the chat's state).
    using RowPreparer = std::function<void(TimelineRow& row, int index)>;
    void setRowPreparer(RowPreparer preparer) { preparer_ = std::move(preparer); }
    void prepareRows();

    // A progress indicator under the rows until the chat's messages have arrived. The rows given
    // before loading ends are the list appearing and land at its end; a later change of their
    // number glides there.
    void setLoading(bool loading);
    bool loading() const { return loading_; }

    // The jump button's help texts: towards the start (shown at the end) and towards the end.
    void setJumpTexts(QString toStart, QString toEnd);

    enum class Motion { instant, animated };

    bool atBottom() const { return atBottom_; }
    bool followsEnd() const { return follow_; }
    void scrollToTop(Motion motion = Motion::animated);
    // An instant move leaves a glide that is already on its way to the end going.
    void scrollToEnd(Motion motion = Motion::animated);
    // The message's row at the top of the view; false for an unknown id.
    bool scrollToMessage(const std::string& messageId, Motion motion = Motion::animated);
    // A glide on its way; from 0 to 1, eased.
    bool scrolling() const;
    QVariantAnimation* glide() const { return glide_; }

    // Row widgets in existence, shown or kept for reuse.
    int rowWidgetCount() const { return static_cast<int>(active_.size() + spare_.size()); }
    // The shown row of a model row, or none when it is outside the built band.
    TimelineRow* rowWidget(int index) const;
    // The model row at the top edge of the viewport and how far into it the edge lies.
    std::optional<std::pair<int, int>> topRow() const;
    // Where a model row's top stands in viewport coordinates, for rows in the built band.
    std::optional<int> rowTop(int index) const;

    // Lays the rows out now instead of on the next turn of the event loop.
    void layoutNow();

Q_SIGNALS:
    void atBottomChanged(bool atBottom);
    // A glide arrived, or the user's own scroll ended it.
    void scrollFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Slot {
        TimelineRow* row = nullptr;
        std::string id;
        std::uint64_t revision = 0;
        bool streaming = false;
    };
    struct Anchor {
        std::string id;
        int index = 0;
        // From the row's top to the viewport's top edge; negative above the first row.
        std::int64_t offset = 0;
    };

    void scheduleLayout();
    int contentWidth() const;
    int estimatedHeight(int index, int width) const;
    std::int64_t contentHeight() const;
    std::int64_t maximumTop() const;
    std::int64_t anchoredTop() const;
    // The top on screen: where a glide has got to, else where the anchor asks.
    std::int64_t shownTop() const;
    // From the top on screen towards the anchor's, with a glide when animated and shown.
    void move(Motion motion);
    void stopGlide();
    // A change in the number of messages brings the end into view, gliding unless the list is
    // still loading.
    void noteCount();
    void anchorAt(std::int64_t top);
    Slot& ensureRow(int index, int width, bool& heightChanged);
    void release(std::map<int, Slot>::iterator slot);
    void releaseAll();
    void updateAtBottom();
    void updateJumpButton();
    void placeOverlay();

    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void modelReset();

    TimelineModel& model_;
    TimelineRowFactory factory_;
    RowPreparer preparer_;
    TimelineHeightIndex heights_;
    // The revision each row was measured at; 0 while its height is an estimate.
    std::vector<std::uint64_t> measured_;
    int measuredWidth_ = -1;
    std::map<int, Slot> active_;
    std::vector<TimelineRow*> spare_;
    Anchor anchor_;
    bool follow_ = true;
    bool atBottom_ = true;
    bool layoutPending_ = false;
    bool adjusting_ = false;
    QLabel* emptyLabel_;
    QWidget* busy_;
    bool loading_ = false;
    QToolButton* jump_;
    // The jump button's keys, towards the start and towards the end.
    QShortcut* toStartKey_;
    QShortcut* toEndKey_;
    QVariantAnimation* glide_;
    // Where the glide set out from; none while no glide is on its way.
    std::optional<std::int64_t> glideFrom_;
    int seenCount_ = 0;
    QString toStart_;
    QString toEnd_;
};

} // namespace Korvane
