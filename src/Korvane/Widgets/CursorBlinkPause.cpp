// The text cursor's blinking, stopped after a quiet while: the input that restarts it and the desktop's pause.

#include "Korvane/Widgets/CursorBlinkPause.h"

#include "Korvane/Widgets/DesktopPortalSetting.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <limits>

namespace Korvane {

CursorBlinkPause::CursorBlinkPause(QApplication& application, std::optional<std::chrono::milliseconds> quiet)
{
    quiet_.setSingleShot(true);
    quiet_.setTimerType(Qt::CoarseTimer);
    quiet_.setInterval(quiet.value_or(defaultQuiet));
    connect(&quiet_, &QTimer::timeout, this, &CursorBlinkPause::pause);
    application.installEventFilter(this);
    quiet_.start();
    if (!quiet) askDesktop();
}

CursorBlinkPause::~CursorBlinkPause()
{
    if (paused_) resume();
}

std::optional<std::chrono::milliseconds> CursorBlinkPause::fromPortal(const QVariant& value)
{
    bool ok = false;
    const qlonglong seconds = DesktopPortal::unwrapped(value).toLongLong(&ok);
    if (!ok || seconds <= 0) return std::nullopt;
    // A QTimer counts in int milliseconds: a longer pause (GNOME allows some 68 years) is never reached anyway.
    constexpr qlonglong longest = std::numeric_limits<int>::max() / 1000;
    return std::chrono::seconds(std::min(seconds, longest));
}

bool CursorBlinkPause::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        if (paused_) resume();
        quiet_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkPause::pause()
{
    const int flashTime = QApplication::cursorFlashTime();
    // Nothing blinks on a desktop that turned the blinking off.
    if (paused_ || flashTime <= 0) return;
    flashTime_ = flashTime;
    paused_ = true;
    // A flash time of zero leaves a focused field's cursor shown and stops its timer.
    QApplication::setCursorFlashTime(0);
}

void CursorBlinkPause::resume()
{
    paused_ = false;
    QApplication::setCursorFlashTime(flashTime_);
}

void CursorBlinkPause::askDesktop()
{
    DesktopPortal::readSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("cursor-blink-timeout"),
                               this, [this](const QVariant& value) {
                                   if (const auto quiet = fromPortal(value)) quiet_.setInterval(*quiet);
                               });
}

} // namespace Korvane
