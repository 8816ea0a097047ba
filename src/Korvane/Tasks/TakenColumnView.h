// A board column and its cards, drawn from one column entry and the board; every action on them goes back to the board.

#pragma once

#include "Korvane/Tasks/TakenPolicy.h"

#include <QFrame>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QMenu;

namespace Korvane {

class L10n;

// What a column and its cards hand a dropped text to: the first text and the card dropped on (none:
// the column's free space). True when the board took the drop and started a move; that answer is
// the drop's outcome, so a refused drop is never reported to its source as moved.
using TakenDropHandler = std::function<bool(const std::string& text, const std::optional<TakenTask>& task)>;

// One card of a board column: dragged as its task id (text/plain); a drop on it lands before it.
class TakenCard : public QFrame {
    Q_OBJECT

public:
    TakenCard(const TakenTask& task, const TakenBoard& board, bool movable, std::chrono::system_clock::time_point now, L10n& l10n,
              QWidget* parent);
    const TakenTask& task() const { return task_; }
    void setOnDrop(TakenDropHandler onDrop) { onDrop_ = std::move(onDrop); }

Q_SIGNALS:
    void opened();
    void menuAsked(const QPoint& global);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TakenTask task_;
    bool movable_;
    TakenDropHandler onDrop_;
    QPoint pressed_;
    bool pressing_ = false;
};

// A column: its title and count, its cards and, for a done column with more than it shows, a
// button to show them all. It changes nothing itself: every action on it or its cards goes back to
// the board through its callbacks. A drop on its free space lands at its end.
class TakenColumnView : public QFrame {
    Q_OBJECT

public:
    TakenColumnView(TakenColumnEntry entry, TakenBoard board, std::chrono::system_clock::time_point now, L10n& l10n, QWidget* parent);
    const TakenColumnEntry& entry() const { return entry_; }
    const TakenBoard& board() const { return board_; }
    void setOnOpen(std::function<void(const TakenTask&)> onOpen) { onOpen_ = std::move(onOpen); }
    void setOnNew(std::function<void()> onNew) { onNew_ = std::move(onNew); }
    void setOnExpand(std::function<void()> onExpand) { onExpand_ = std::move(onExpand); }
    void setOnDrop(TakenDropHandler onDrop) { onDrop_ = std::move(onDrop); }
    void setOnMove(std::function<void(const TakenTask&, const TakenColumn&)> onMove) { onMove_ = std::move(onMove); }
    void setOnStep(std::function<void(const TakenTask&, int)> onStep) { onStep_ = std::move(onStep); }
    // A card's context menu on an editable board: the board's other columns under "TAKEN.TASK.COLUMN",
    // then, in an open column, a step up and down; empty when there is nothing to offer.
    std::unique_ptr<QMenu> cardMenu(const TakenTask& task);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showCardMenu(const TakenTask& task, const QPoint& global);
    std::string text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters = {}) const;

    TakenColumnEntry entry_;
    TakenBoard board_;
    L10n& l10n_;
    bool movable_;
    std::function<void(const TakenTask&)> onOpen_;
    std::function<void()> onNew_;
    std::function<void()> onExpand_;
    TakenDropHandler onDrop_;
    std::function<void(const TakenTask&, const TakenColumn&)> onMove_;
    std::function<void(const TakenTask&, int)> onStep_;
};

} // namespace Korvane
