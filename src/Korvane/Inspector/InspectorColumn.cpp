// How the inspector column slides in and out and keeps the width the user dragged to.

#include "Korvane/Inspector/InspectorColumn.h"

#include "Korvane/Inspector/InspectorResizeHandle.h"
#include "Korvane/Inspector/InspectorWidth.h"

#include <QEvent>
#include <QVariantAnimation>

#include <cmath>

namespace Korvane {

namespace {

// A whole slide in or out; a slide turned back midway takes its share of this.
constexpr int slideMilliseconds = 250;

} // namespace

InspectorColumn::InspectorColumn(InspectorModel& model, ViewFactory makeView,
                                 std::shared_ptr<DesktopCore::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), model_(model), makeView_(std::move(makeView)), defaults_(std::move(defaults))
{
    setObjectName(QStringLiteral("inspectorColumn"));
    // The divider takes the column's pixel next to the chat; its hit area and highlight lie over the
    // neighbours' edges, so the handle is the page's child, drawn above the chat column and the inspector.
    handle_ = new InspectorResizeHandle(parent ? parent : this);
    handle_->hide();
    width_ = storedWidth();
    connect(handle_, &InspectorResizeHandle::widthChanged, this, [this](double width) {
        width_ = width;
        if (defaults_) (void)defaults_->set(widthKey, DesktopCore::JSONValue(width));
        applyWidth();
    });
    connect(&model_, &InspectorModel::inspectorChanged, this, [this](const QString& chatId) {
        if (chatId_ && chatId.toStdString() == *chatId_) sync(true);
    });
    slide_ = new QVariantAnimation(this);
    slide_->setObjectName(QStringLiteral("inspectorSlide"));
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        reveal_ = value.toDouble();
        applyWidth();
    });
    connect(slide_, &QVariantAnimation::finished, this, &InspectorColumn::settle);
    if (parent) {
        parent->installEventFilter(this);
        pageWidth_ = parent->width();
    }
    setVisible(false);
}

InspectorResizeHandle* InspectorColumn::handle() const { return handle_.data(); }

// The handle lives beside the column on the page: it goes with the column.
InspectorColumn::~InspectorColumn() { delete handle_.data(); }

void InspectorColumn::placeHandle()
{
    if (!handle_) return;
    // A closing inspector can no longer be resized: the divider goes at once.
    const bool shown = isVisible() && target_ > 0;
    if (!shown) {
        handle_->hide();
        return;
    }
    // The line is the column's pixel facing the chat: its left one, or its right one in a mirrored layout.
    QPoint line = handle_->parentWidget() == this ? QPoint(0, 0) : pos();
    if (layoutDirection() == Qt::RightToLeft) line.rx() += width() - 1;
    handle_->setGeometry(line.x() - InspectorResizeHandle::lineX, line.y(), InspectorResizeHandle::hitWidth, height());
    handle_->raise();
    handle_->show();
}

bool InspectorColumn::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutDirectionChange:
        placeView();
        placeHandle();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        placeHandle();
        break;
    default:
        break;
    }
    return handled;
}

bool InspectorColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) setPageWidth(parentWidget()->width());
    return QWidget::eventFilter(watched, event);
}

double InspectorColumn::storedWidth() const
{
    const auto stored = defaults_ ? defaults_->value(widthKey) : std::nullopt;
    const auto number = stored ? stored->doubleValue() : std::nullopt;
    // A stored width below the least usable one (or no number at all) gives the standard width.
    if (!number || !(*number >= InspectorWidth::minimum)) return InspectorWidth::standard;
    return *number;
}

void InspectorColumn::setChat(std::optional<std::string> chatId, std::optional<std::string> folder)
{
    if (chatId == chatId_ && folder == folder_) return;
    chatId_ = std::move(chatId);
    folder_ = std::move(folder);
    // Another chat or folder: its own view, which rebuilds from the chat's state.
    delete view_.data();
    // A page shows its chat's inspector as it stands, without a slide.
    sync(false);
}

void InspectorColumn::setPageWidth(double width)
{
    pageWidth_ = width;
    applyWidth();
}

void InspectorColumn::sync(bool animated)
{
    const bool open = chatId_ && model_.inspector(*chatId_).open;
    const bool moving = animated && window()->isVisible();
    if (open) {
        if (!view_) {
            view_ = makeView_(*chatId_, folder_, this);
            view_->show();
            // It enters from beyond the trailing edge.
            if (moving) reveal_ = 0;
        }
        slideTo(1, moving);
        setVisible(true);
    } else if (view_) {
        slideTo(0, moving);
    } else {
        slide_->stop();
        target_ = 0;
        setVisible(false);
    }
}

void InspectorColumn::slideTo(double reveal, bool animated)
{
    target_ = reveal;
    slide_->stop();
    if (!animated || reveal_ == reveal) {
        reveal_ = reveal;
        settle();
        return;
    }
    slide_->setDuration(std::max(1, static_cast<int>(std::lround(slideMilliseconds * std::abs(reveal - reveal_)))));
    slide_->setStartValue(reveal_);
    slide_->setEndValue(reveal);
    applyWidth();
    placeHandle();
    slide_->start();
}

void InspectorColumn::settle()
{
    applyWidth();
    if (target_ > 0) return;
    delete view_.data();
    setVisible(false);
}

void InspectorColumn::applyWidth()
{
    const double most = InspectorWidth::maximum(pageWidth_);
    handle_->setMaximum(most);
    handle_->setInspectorWidth(width_);
    const auto full = static_cast<int>(InspectorWidth::shown(width_, pageWidth_));
    setFixedWidth(static_cast<int>(std::lround(full * reveal_)) + handleWidth);
    placeView();
}

void InspectorColumn::placeView()
{
    if (!view_) return;
    // The view keeps its full width; while the column is narrower it stands at the column's edge
    // next to the chat, its far side cut off by the column.
    const auto full = static_cast<int>(InspectorWidth::shown(width_, pageWidth_));
    const int x = layoutDirection() == Qt::RightToLeft ? width() - handleWidth - full : handleWidth;
    view_->setGeometry(x, 0, full, height());
}

} // namespace Korvane
