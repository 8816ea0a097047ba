// How the console's toolbar row shows its buttons as symbols alone when it grows too narrow.

#include "Korvane/Admin/Shell/CompactToolbar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace Korvane::Admin {

namespace {

void showWords(QAbstractButton& button, const QString& words, bool shown)
{
    // A tool button keeps its text and only stops drawing it; a push button has no such style.
    if (auto* tool = qobject_cast<QToolButton*>(&button))
        tool->setToolButtonStyle(shown ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    else
        button.setText(shown ? words : QString());
}

} // namespace

void CompactToolbar::track(QLineEdit* search, const std::vector<QAbstractButton*>& buttons)
{
    search_ = search;
    // The row's own minimum (minimumSizeHint) stands, not that of its layout with every word shown.
    if (auto* row = layout()) row->setSizeConstraint(QLayout::SetNoConstraint);
    buttons_.clear();
    for (auto* button : buttons) {
        button->setAccessibleName(button->text());
        buttons_.push_back({button, button->text()});
    }
    compact_ = false;
}

void CompactToolbar::setWords(const std::vector<QString>& words)
{
    for (std::size_t index = 0; index < buttons_.size() && index < words.size(); ++index) {
        auto& tracked = buttons_[index];
        tracked.words = words[index];
        tracked.button->setAccessibleName(tracked.words);
        tracked.button->setText(tracked.words);
        // Shown, so the next fit measures the buttons with their new words.
        showWords(*tracked.button, tracked.words, true);
    }
    compact_ = false;
    fit();
}

void CompactToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

// A filter shown or hidden later, or a button's new size, changes the room too.
bool CompactToolbar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fit();
    return handled;
}

QSize CompactToolbar::minimumSizeHint() const
{
    auto* row = layout();
    if (!row || !search_) return QWidget::minimumSizeHint();
    // As narrow as the buttons' symbols alone beside the search field's prompt, so the row never
    // holds the window wider than the words would.
    return {rowWidth(false), row->minimumSize().height()};
}

int CompactToolbar::rowWidth(bool words) const
{
    auto* row = layout();
    const auto margins = row->contentsMargins();
    // The prompt, the field's frame and margins, and the clear button's room.
    int width = margins.left() + margins.right() + search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 48;
    for (int index = 0; index < row->count(); ++index) {
        auto* widget = row->itemAt(index)->widget();
        if (!widget || widget == search_ || widget->isHidden()) continue;
        const auto tracked = std::ranges::find(buttons_, widget, &Tracked::button);
        int room = 0;
        if (tracked == buttons_.end()) room = words ? widget->sizeHint().width() : widget->minimumSizeHint().width();
        else if (words) room = tracked->fullWidth;
        else if (compact_) room = widget->sizeHint().width();
        else room = std::max(widget->sizeHint().height(), tracked->button->iconSize().width() + 12);
        width += row->spacing() + room;
    }
    return width;
}

void CompactToolbar::fit()
{
    if (!layout() || !search_) return;
    // The buttons' own measure with their words, taken whenever they show them.
    if (!compact_)
        for (auto& tracked : buttons_) tracked.fullWidth = tracked.button->sizeHint().width();
    const bool compact = width() < rowWidth(true);
    if (compact == compact_) return;
    compact_ = compact;
    for (const auto& tracked : buttons_) showWords(*tracked.button, tracked.words, !compact);
    updateGeometry();
}

} // namespace Korvane::Admin
