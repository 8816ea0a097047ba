// How a column's cards are made as its scroll area reaches them.

#include "Korvane/Tasks/TakenCardStack.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane {

namespace {

// Builds a column's cards step by step: the constructor makes the first ones, and scrolling or
// resizing the viewport calls fill again. The running bottom edge and the count of made cards only
// grow, so no card is made twice.
constexpr int cardSpacing = 8;

} // namespace

TakenCardStack::TakenCardStack(std::vector<TakenTask> tasks, MakeCard make, QScrollArea& area)
    : QWidget(&area), tasks_(std::move(tasks)), make_(std::move(make)), area_(area), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(cardSpacing);
    area_.viewport()->installEventFilter(this);
    connect(area_.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    fill();
}

void TakenCardStack::fill()
{
    // With a 400 pixel viewport at the top, reach is 800; cards of 92 plus spacing 8 stop after
    // nine, when the bottom is 900.
    const int reach = area_.verticalScrollBar()->value() + 2 * area_.viewport()->height();
    const int width = area_.viewport()->width();
    while (made_ < tasks_.size() && bottom_ <= reach) {
        auto* card = make_(tasks_[made_], this);
        // Inserted by index, so widgets added after the cards stay below later ones.
        layout_->insertWidget(static_cast<int>(made_), card);
        ++made_;
        // Measured as the layout will place it, before it is laid out.
        const int height = card->hasHeightForWidth() && width > 0 ? card->heightForWidth(width) : card->sizeHint().height();
        bottom_ += std::max(height, card->minimumHeight()) + cardSpacing;
    }
}

bool TakenCardStack::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_.viewport() && event->type() == QEvent::Resize) fill();
    return QWidget::eventFilter(watched, event);
}

} // namespace Korvane
