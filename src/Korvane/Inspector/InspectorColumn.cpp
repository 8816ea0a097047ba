#include "Korvane/Inspector/InspectorColumn.h"

#include "Korvane/Inspector/InspectorResizeHandle.h"
#include "Korvane/Inspector/InspectorWidth.h"

#include <QEvent>
#include <QHBoxLayout>

namespace Korvane {

InspectorColumn::InspectorColumn(InspectorModel& model, ViewFactory makeView,
                                 std::shared_ptr<DesktopCore::UserDefaults> defaults, QWidget* parent)
    : QWidget(parent), model_(model), makeView_(std::move(makeView)), defaults_(std::move(defaults))
{
    setObjectName(QStringLiteral("inspectorColumn"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The divider takes one pixel of the layout; its hit area and highlight lie over the neighbours'
    // edges, so the handle is the page's child, drawn above the chat column and the inspector.
    layout->addSpacing(1);
    handle_ = new InspectorResizeHandle(parent ? parent : this);
    handle_->hide();
    width_ = storedWidth();
    connect(handle_, &InspectorResizeHandle::widthChanged, this, [this](double width) {
        width_ = width;
        if (defaults_) (void)defaults_->set(widthKey, DesktopCore::JSONValue(width));
        applyWidth();
    });
    connect(&model_, &InspectorModel::inspectorChanged, this, [this](const QString& chatId) {
        if (chatId_ && chatId.toStdString() == *chatId_) sync();
    });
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
    const bool shown = isVisible();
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
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutDirectionChange:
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
    sync();
}

void InspectorColumn::setPageWidth(double width)
{
    pageWidth_ = width;
    applyWidth();
}

void InspectorColumn::sync()
{
    const bool open = chatId_ && model_.inspector(*chatId_).open;
    if (open && !view_) {
        view_ = makeView_(*chatId_, folder_, this);
        layout()->addWidget(view_);
    } else if (!open && view_) {
        delete view_.data();
    }
    applyWidth();
    setVisible(open);
}

void InspectorColumn::applyWidth()
{
    const double most = InspectorWidth::maximum(pageWidth_);
    handle_->setMaximum(most);
    handle_->setInspectorWidth(width_);
    setFixedWidth(static_cast<int>(InspectorWidth::shown(width_, pageWidth_)) + handleWidth);
}

} // namespace Korvane
