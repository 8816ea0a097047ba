// How a window's frame is saved in the user defaults and put back where it can still be reached.

#include "Korvane/Widgets/WindowFrameAutosave.h"

#include "DesktopCore/Log.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace Korvane {

namespace {

// Puts a window's saved frame back once and then turns its events into new saves. The event filter
// sees the first show and queues restoreAndStartSaving, which applies a reachable stored frame and
// then sets saving_; until that is set, nothing is written. From then on each move or resize
// restarts saveTimer_, and save runs when it expires, or at once if the window hides or closes
// with a save pending.
const DesktopCore::Logger& log()
{
    static const DesktopCore::Logger logger("Korvane", "Shell");
    return logger;
}

// A frame of at least this much on a screen can still be grabbed and moved.
constexpr int reachableEdge = 48;

std::optional<int> coordinate(const DesktopCore::JSONValue::Object& object, std::string_view key)
{
    const auto* value = object.find(key);
    if (!value) return std::nullopt;
    const auto number = value->doubleValue();
    if (!number || *number < -1'000'000 || *number > 1'000'000) return std::nullopt;
    return static_cast<int>(*number);
}

// The available geometry leaves out panels and docks, so a frame lying only under one of them does
// not count as reachable.
QList<QRect> availableScreens()
{
    QList<QRect> screens;
    for (const auto* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

} // namespace

std::string WindowFrameAutosave::key(const std::string& name)
{
    return "windowFrame." + name;
}

std::optional<QRect> WindowFrameAutosave::frame(const std::optional<DesktopCore::JSONValue>& value)
{
    if (!value) return std::nullopt;
    const auto* object = value->objectValue();
    if (!object) return std::nullopt;
    const auto x = coordinate(*object, "x");
    const auto y = coordinate(*object, "y");
    const auto width = coordinate(*object, "width");
    const auto height = coordinate(*object, "height");
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    return QRect(*x, *y, *width, *height);
}

DesktopCore::JSONValue WindowFrameAutosave::value(const QRect& frame)
{
    DesktopCore::JSONValue::Object object;
    object.insertOrAssign("x", DesktopCore::JSONValue(static_cast<double>(frame.x())));
    object.insertOrAssign("y", DesktopCore::JSONValue(static_cast<double>(frame.y())));
    object.insertOrAssign("width", DesktopCore::JSONValue(static_cast<double>(frame.width())));
    object.insertOrAssign("height", DesktopCore::JSONValue(static_cast<double>(frame.height())));
    return DesktopCore::JSONValue(std::move(object));
}

// Both sides of the overlap must reach 48 on the same screen. On a screen 1920 wide starting at 0,
// a frame 800 wide at x 1880 overlaps by 40 and fails; at x 1872 it overlaps by 48 and passes.
bool WindowFrameAutosave::isReachable(const QRect& frame, const QList<QRect>& screens)
{
    for (const auto& screen : screens) {
        const auto overlap = frame.intersected(screen);
        if (overlap.width() >= reachableEdge && overlap.height() >= reachableEdge) return true;
    }
    return false;
}

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, std::string name,
                                         std::shared_ptr<DesktopCore::UserDefaults> defaults)
    : QObject(window), window_(window), name_(std::move(name)), defaults_(std::move(defaults))
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelayMilliseconds);
    connect(&saveTimer_, &QTimer::timeout, this, &WindowFrameAutosave::save);
    window->installEventFilter(this);
    // A window already visible has had its first show event, so the restore is queued here;
    // scheduled_ keeps a later show from queuing it again.
    if (window->isVisible()) {
        scheduled_ = true;
        QTimer::singleShot(0, this, &WindowFrameAutosave::restoreAndStartSaving);
    }
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Show:
            // After the window has finished setting itself up.
            if (!scheduled_) {
                scheduled_ = true;
                QTimer::singleShot(0, this, &WindowFrameAutosave::restoreAndStartSaving);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (saving_) saveTimer_.start();
            break;
        case QEvent::Hide:
        case QEvent::Close:
            // Written now rather than after the delay, which the window may not outlive.
            if (saving_ && saveTimer_.isActive()) {
                saveTimer_.stop();
                save();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void WindowFrameAutosave::restoreAndStartSaving()
{
    if (!window_ || saving_) return;
    if (defaults_) {
        const auto saved = frame(defaults_->value(key(name_)));
        if (saved && isReachable(*saved, availableScreens())) {
            window_->setGeometry(*saved);
        } else if (saved) {
            log().info("the saved frame of {} lies off every screen; keeping the default", name_);
        }
    }
    // Set after setGeometry, so the move and resize events delivered during that call start no
    // save. It is set without a restored frame too, so a first launch also begins saving.
    saving_ = true;
}

void WindowFrameAutosave::save()
{
    if (!saving_ || !window_ || !defaults_) return;
    // A maximised or full-screen window is saved with the frame it would return to, not with the
    // screen's size.
    const auto geometry = window_->isMaximized() || window_->isFullScreen() ? window_->normalGeometry() : window_->geometry();
    if (geometry.isEmpty()) return;
    if (auto written = defaults_->set(key(name_), value(geometry)); !written)
        log().error("the frame of {} was not saved: {}", name_, written.error().reason);
}

} // namespace Korvane
