// The cards of one board column, made only as they scroll into view.

#pragma once

#include "Korvane/Tasks/TakenPolicy.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace Korvane {

// Holds a column's tasks in display order and makes their cards top down, only as far as a
// screen below what its scroll area shows, and further as it scrolls or grows: a long column
// costs only the cards a person can reach soon. What follows the cards (the empty text, the
// show-more button) is added to `layout()` after them.
class TakenCardStack : public QWidget {
public:
    using MakeCard = std::function<QWidget*(const TakenTask& task, QWidget* parent)>;

    TakenCardStack(std::vector<TakenTask> tasks, MakeCard make, QScrollArea& area);

    QVBoxLayout* stackLayout() const { return layout_; }
    std::size_t made() const { return made_; }
    // Makes the cards down to a screen below the visible part.
    void fill();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<TakenTask> tasks_;
    MakeCard make_;
    QScrollArea& area_;
    QVBoxLayout* layout_;
    std::size_t made_ = 0;
    int bottom_ = 0;
};

} // namespace Korvane
