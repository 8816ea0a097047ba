// How the chat's timeline keeps only the rows near the viewport, scrolls and draws its jump button.

#include "Korvane/Chat/ChatTimelineView.h"

#include "Korvane/Chat/TimelineModel.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QEvent>
#include <QFontInfo>
#include <QGraphicsDropShadowEffect>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Korvane {

namespace {

// Rows kept hidden for reuse beyond those shown; more are deleted.
constexpr std::size_t spareLimit = 12;
constexpr int jumpSize = 30;
constexpr int glideMilliseconds = 300;

// The round jump button: a translucent disc of the page's background with a thin outline, its arrow
// at the size of the body text, drawn from the palette at every paint so it follows the appearance.
class JumpButton final : public QToolButton {
public:
    explicit JumpButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(jumpSize, jumpSize);
        setCursor(Qt::ArrowCursor);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 1);
        shadow->setColor(QColor(0, 0, 0, 60));
        setGraphicsEffect(shadow);
    }
    void setSymbol(const char* symbol)
    {
        symbol_ = symbol;
        update();
    }
    const char* symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = palette().color(QPalette::Base);
        disc.setAlphaF(underMouse() ? 0.95f : 0.85f);
        painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const int size = std::max(12, QFontInfo(font()).pixelSize());
        const auto arrow = symbolPixmap(symbol_, size, palette().color(QPalette::ButtonText), devicePixelRatioF());
        painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), arrow);
    }

private:
    const char* symbol_ = "arrow.up";
};

} // namespace

ChatTimelineView::ChatTimelineView(TimelineModel& model, TimelineRowFactory factory, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model), factory_(std::move(factory))
{
    setObjectName(QStringLiteral("chatTimeline"));
    // The turns, one after the other, which Page Up and Down scroll through.
    exposeRole(*this, QAccessible::List);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(40);

    emptyLabel_ = new QLabel(viewport());
    emptyLabel_->setObjectName(QStringLiteral("timelineEmpty"));
    emptyLabel_->setTextFormat(Qt::PlainText);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setForegroundRole(QPalette::PlaceholderText);

    auto* busy = new QProgressBar(viewport());
    busy->setObjectName(QStringLiteral("timelineLoading"));
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(120, 8);
    busy->hide();
    busy_ = busy;

    jump_ = new JumpButton(this);
    jump_->setObjectName(QStringLiteral("timelineJump"));
    QFont semibold = jump_->font();
    semibold.setWeight(QFont::DemiBold);
    jump_->setFont(semibold);
    connect(jump_, &QToolButton::clicked, this, [this] { atBottom_ ? scrollToTop() : scrollToEnd(); });
    glide_ = new QVariantAnimation(this);
    glide_->setObjectName(QStringLiteral("timelineGlide"));
    glide_->setStartValue(0.0);
    glide_->setEndValue(1.0);
    glide_->setDuration(glideMilliseconds);
    glide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this] {
        if (glideFrom_) layoutNow();
    });
    connect(glide_, &QVariantAnimation::finished, this, [this] {
        glideFrom_.reset();
        layoutNow();
        Q_EMIT scrollFinished();
    });
    // The button's keys act from anywhere in its window, the composer too, while the button is shown.
    toStartKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), jump_, [this] { scrollToTop(); });
    toEndKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), jump_, [this] { scrollToEnd(); });
    toStartKey_->setContext(Qt::WindowShortcut);
    toEndKey_->setContext(Qt::WindowShortcut);

    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsInserted(first, last); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsRemoved(first, last); });
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                rowsChanged(topLeft.row(), bottomRight.row());
            });
    connect(&model_, &QAbstractItemModel::modelReset, this, &ChatTimelineView::modelReset);
    // The list appears with the messages it is built with, at its end at once.
    seenCount_ = model_.rowCount();
    modelReset();
}

ChatTimelineView::~ChatTimelineView() = default;

void ChatTimelineView::prepareRows()
{
    if (!preparer_) return;
    for (auto& [index, slot] : active_) preparer_(*slot.row, index);
}

void ChatTimelineView::setJumpTexts(QString toStart, QString toEnd)
{
    toStart_ = std::move(toStart);
    toEnd_ = std::move(toEnd);
    updateJumpButton();
}

void ChatTimelineView::setLoading(bool loading)
{
    if (loading == loading_) return;
    // The rows given while loading are the list appearing: they are counted before it ends.
    if (!loading) noteCount();
    loading_ = loading;
    layoutNow();
}

TimelineRow* ChatTimelineView::rowWidget(int index) const
{
    const auto found = active_.find(index);
    return found == active_.end() ? nullptr : found->second.row;
}

std::optional<int> ChatTimelineView::rowTop(int index) const
{
    const auto found = active_.find(index);
    if (found == active_.end()) return std::nullopt;
    return found->second.row->geometry().top();
}

std::optional<std::pair<int, int>> ChatTimelineView::topRow() const
{
    if (heights_.empty()) return std::nullopt;
    const std::int64_t top = verticalScrollBar()->value() - margin;
    const auto row = heights_.rowAt(top);
    return std::pair{static_cast<int>(row), static_cast<int>(top - heights_.offsetOf(row))};
}

void ChatTimelineView::scrollToTop(Motion motion)
{
    noteCount();
    if (model_.rowCount() == 0) return;
    follow_ = false;
    anchor_ = {model_.row(0).message().id, 0, -margin};
    move(motion);
}

void ChatTimelineView::scrollToEnd(Motion motion)
{
    noteCount();
    // Already gliding to the end: it gets there.
    if (motion == Motion::instant && glideFrom_ && follow_) return layoutNow();
    follow_ = true;
    move(motion);
}

bool ChatTimelineView::scrollToMessage(const std::string& messageId, Motion motion)
{
    noteCount();
    const auto index = model_.indexOf(messageId);
    if (!index) return false;
    follow_ = false;
    anchor_ = {messageId, *index, 0};
    move(motion);
    return true;
}

bool ChatTimelineView::scrolling() const { return glideFrom_.has_value(); }

void ChatTimelineView::move(Motion motion)
{
    const std::int64_t from = verticalScrollBar()->value();
    const bool glides = motion == Motion::animated && isVisible() && anchoredTop() != from;
    glide_->stop();
    glideFrom_.reset();
    if (glides) {
        glideFrom_ = from;
        glide_->start();
    }
    layoutNow();
}

void ChatTimelineView::stopGlide()
{
    if (!glideFrom_) return;
    glide_->stop();
    glideFrom_.reset();
    Q_EMIT scrollFinished();
}

void ChatTimelineView::noteCount()
{
    const int count = model_.rowCount();
    if (count == seenCount_) return;
    seenCount_ = count;
    // Any change of the count, older messages arriving above the last one too, goes to the end.
    follow_ = true;
    // The list appearing with the chat's first result, while it still loads, lands at the end at once.
    if (loading_ || !isVisible()) return;
    glideFrom_ = verticalScrollBar()->value();
    glide_->stop();
    glide_->start();
}

int ChatTimelineView::contentWidth() const
{
    return std::max(1, std::min(columnWidth, viewport()->width() - 2 * margin));
}

int ChatTimelineView::estimatedHeight(int index, int width) const
{
    // A rough guess from the text's length, replaced by the measured height once the row is built.
    const auto& message = model_.row(index).message();
    const auto perLine = static_cast<std::size_t>(std::max(20, width / 7));
    const auto lines = [perLine](const std::string& text) {
        return static_cast<int>((text.size() + perLine - 1) / perLine) +
               static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    return 40 + 18 * (lines(message.prompt) + lines(message.response)) + rowSpacing;
}

std::int64_t ChatTimelineView::contentHeight() const
{
    return heights_.total() + 2 * margin + (loading_ ? busy_->height() : 0);
}

std::int64_t ChatTimelineView::maximumTop() const
{
    return std::max<std::int64_t>(0, contentHeight() - viewport()->height());
}

std::int64_t ChatTimelineView::shownTop() const
{
    const auto target = anchoredTop();
    if (!glideFrom_) return target;
    // Towards a target that may itself move as rows are measured on the way.
    const double progress = glide_->currentValue().toDouble();
    return *glideFrom_ + static_cast<std::int64_t>(std::llround(static_cast<double>(target - *glideFrom_) * progress));
}

std::int64_t ChatTimelineView::anchoredTop() const
{
    if (follow_ || heights_.empty()) return maximumTop();
    auto index = anchor_.index;
    if (const auto found = model_.indexOf(anchor_.id)) index = *found;
    index = std::clamp(index, 0, static_cast<int>(heights_.size()) - 1);
    return std::clamp<std::int64_t>(margin + heights_.offsetOf(static_cast<std::size_t>(index)) + anchor_.offset, 0,
                                     maximumTop());
}

void ChatTimelineView::anchorAt(std::int64_t top)
{
    if (heights_.empty()) return;
    const auto row = heights_.rowAt(top - margin);
    anchor_ = {model_.row(static_cast<int>(row)).message().id, static_cast<int>(row),
               top - margin - heights_.offsetOf(row)};
}

ChatTimelineView::Slot& ChatTimelineView::ensureRow(int index, int width, bool& heightChanged)
{
    auto found = active_.find(index);
    if (found == active_.end()) {
        TimelineRow* row = nullptr;
        if (!spare_.empty()) {
            row = spare_.back();
            spare_.pop_back();
        } else {
            row = factory_(viewport());
            row->installEventFilter(this);
        }
        found = active_.emplace(index, Slot{row, {}, 0, false}).first;
    }
    auto& slot = found->second;
    const auto& entry = model_.row(index);
    if (slot.id != entry.message().id || slot.revision != entry.revision) {
        if (preparer_) preparer_(*slot.row, index);
        slot.row->setLiveMessage(entry.message(), entry.streaming, entry.workflowRun);
        slot.id = entry.message().id;
        slot.revision = entry.revision;
        slot.streaming = entry.streaming;
    }
    auto& measured = measured_[static_cast<std::size_t>(index)];
    if (measured != entry.revision) {
        const int height = std::max(1, slot.row->heightForWidth(width)) + rowSpacing;
        measured = entry.revision;
        if (height != heights_.height(static_cast<std::size_t>(index))) {
            heights_.setHeight(static_cast<std::size_t>(index), height);
            heightChanged = true;
        }
    }
    return slot;
}

void ChatTimelineView::release(std::map<int, Slot>::iterator slot)
{
    auto* row = slot->second.row;
    active_.erase(slot);
    row->hide();
    if (spare_.size() < spareLimit) spare_.push_back(row);
    else delete row;
}

void ChatTimelineView::releaseAll()
{
    while (!active_.empty()) release(active_.begin());
}

void ChatTimelineView::scheduleLayout()
{
    if (layoutPending_) return;
    layoutPending_ = true;
    QMetaObject::invokeMethod(this, &ChatTimelineView::layoutNow, Qt::QueuedConnection);
}

void ChatTimelineView::layoutNow()
{
    layoutPending_ = false;
    noteCount();
    const int width = contentWidth();
    if (width != measuredWidth_) {
        // Heights measured at another width stay as estimates until measured again.
        std::fill(measured_.begin(), measured_.end(), 0);
        measuredWidth_ = width;
    }
    const int viewHeight = viewport()->height();
    // Without rows the loading indicator alone may fill the view; it follows the end too.
    std::int64_t top = shownTop();
    int first = 0;
    int last = -1;
    if (!heights_.empty()) {
        // Measuring rows changes heights and with them the band; a few passes settle it.
        for (int pass = 0; pass < 4; ++pass) {
            top = shownTop();
            const std::int64_t overscan = viewHeight / 2;
            first = static_cast<int>(heights_.rowAt(top - margin - overscan));
            last = static_cast<int>(heights_.rowAt(top - margin + viewHeight + overscan));
            bool changed = false;
            for (int index = first; index <= last; ++index) ensureRow(index, width, changed);
            if (!changed) break;
        }
        top = shownTop();
    }
    for (auto slot = active_.begin(); slot != active_.end();) {
        const auto next = std::next(slot);
        if (slot->first < first || slot->first > last) release(slot);
        slot = next;
    }

    adjusting_ = true;
    auto* bar = verticalScrollBar();
    bar->setPageStep(std::max(1, viewHeight));
    bar->setRange(0, static_cast<int>(std::min<std::int64_t>(maximumTop(), std::numeric_limits<int>::max())));
    bar->setValue(static_cast<int>(top));
    adjusting_ = false;
    top = bar->value();

    const int left = (viewport()->width() - width) / 2;
    for (auto& [index, slot] : active_) {
        const auto y = margin + heights_.offsetOf(static_cast<std::size_t>(index)) - top;
        const int height = heights_.height(static_cast<std::size_t>(index)) - rowSpacing;
        slot.row->setGeometry(left, static_cast<int>(y), width, height);
        if (slot.row->isVisible()) continue;
        // A row measured while hidden counts its parts as they stood then; shown, it may ask for
        // another height.
        slot.row->show();
        if (slot.row->heightForWidth(width) != height) {
            measured_[static_cast<std::size_t>(index)] = 0;
            scheduleLayout();
        }
    }
    // On the way, the anchor stays where the glide goes.
    if (!glideFrom_) anchorAt(top);
    updateAtBottom();
    updateJumpButton();
    placeOverlay();
}

void ChatTimelineView::updateAtBottom()
{
    const bool bottom = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2;
    if (bottom == atBottom_) return;
    atBottom_ = bottom;
    Q_EMIT atBottomChanged(atBottom_);
}

void ChatTimelineView::updateJumpButton()
{
    const bool shown = model_.rowCount() >= 2;
    jump_->setVisible(shown);
    // The keys are the button's: only while it is shown, and only the one for the way it points.
    toStartKey_->setEnabled(shown && atBottom_);
    toEndKey_->setEnabled(shown && !atBottom_);
    static_cast<JumpButton*>(jump_)->setSymbol(atBottom_ ? "arrow.up" : "arrow.down");
    const auto& help = atBottom_ ? toStart_ : toEnd_;
    jump_->setToolTip(help.toHtmlEscaped());
    jump_->setAccessibleName(help);
    const auto area = viewport()->geometry();
    // The bottom trailing corner: the left one in a mirrored layout.
    const int x = isRightToLeft() ? area.left() + 14 : area.right() - jumpSize - 14;
    jump_->move(x, area.bottom() - jumpSize - 14);
    jump_->raise();
}

void ChatTimelineView::placeOverlay()
{
    emptyLabel_->setVisible(!loading_ && model_.rowCount() == 0 && !emptyLabel_->text().isEmpty());
    // Under the rows, centred across the whole width.
    busy_->setVisible(loading_);
    const auto under = margin + heights_.total() - verticalScrollBar()->value();
    busy_->move((viewport()->width() - busy_->width()) / 2, static_cast<int>(under));
    emptyLabel_->setGeometry(viewport()->rect().adjusted(margin, margin, -margin, -margin));
}

bool ChatTimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // A row's parts may change its height after it was measured: widgets a row adds while shown
    // appear only on the next turn of the event loop, and pictures and formulas arrive later. Each
    // such change reaches the row as a layout request; the row is measured again.
    if (event->type() == QEvent::LayoutRequest)
        for (const auto& [index, slot] : active_)
            if (slot.row == watched) {
                measured_[static_cast<std::size_t>(index)] = 0;
                scheduleLayout();
                break;
            }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatTimelineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutNow();
}

void ChatTimelineView::scrollContentsBy(int, int)
{
    if (adjusting_) return;
    // The user's own scroll ends a glide where the view stands.
    stopGlide();
    // The user moved the view: it follows the end only when they brought it there.
    const auto* bar = verticalScrollBar();
    follow_ = bar->value() >= bar->maximum() - 2;
    anchorAt(bar->value());
    layoutNow();
}

void ChatTimelineView::rowsInserted(int first, int last)
{
    const int count = last - first + 1;
    const int width = measuredWidth_ > 0 ? measuredWidth_ : contentWidth();
    heights_.insert(static_cast<std::size_t>(first), static_cast<std::size_t>(count), 0);
    measured_.insert(measured_.begin() + first, static_cast<std::size_t>(count), 0);
    for (int index = first; index <= last; ++index)
        heights_.setHeight(static_cast<std::size_t>(index), estimatedHeight(index, width));
    std::map<int, Slot> shifted;
    for (auto& [index, slot] : active_) shifted.emplace(index >= first ? index + count : index, std::move(slot));
    active_ = std::move(shifted);
    scheduleLayout();
}

void ChatTimelineView::rowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    std::map<int, Slot> kept;
    for (auto slot = active_.begin(); slot != active_.end();) {
        const auto next = std::next(slot);
        if (slot->first >= first && slot->first <= last) release(slot);
        slot = next;
    }
    for (auto& [index, slot] : active_) kept.emplace(index > last ? index - count : index, std::move(slot));
    active_ = std::move(kept);
    heights_.erase(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
    measured_.erase(measured_.begin() + first, measured_.begin() + last + 1);
    scheduleLayout();
}

void ChatTimelineView::rowsChanged(int first, int last)
{
    for (int index = std::max(first, 0); index <= last && index < static_cast<int>(measured_.size()); ++index)
        measured_[static_cast<std::size_t>(index)] = 0;
    scheduleLayout();
}

void ChatTimelineView::modelReset()
{
    releaseAll();
    const int count = model_.rowCount();
    const int width = contentWidth();
    heights_.clear();
    heights_.insert(0, static_cast<std::size_t>(count), 0);
    for (int index = 0; index < count; ++index)
        heights_.setHeight(static_cast<std::size_t>(index), estimatedHeight(index, width));
    measured_.assign(static_cast<std::size_t>(count), 0);
    follow_ = true;
    scheduleLayout();
}

} // namespace Korvane
