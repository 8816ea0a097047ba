// The text cursor's blinking, stopped after a quiet while as the Linux desktops stop it.

#pragma once

#include <QObject>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <optional>

class QApplication;
class QEvent;

namespace Korvane {

// Stops the blinking of the application's text cursors once no key, mouse button or wheel has been
// used for a quiet while, the cursor left shown, and starts it again at the next such input, as GTK
// (gtk-cursor-blink-timeout) and GNOME do. Qt's cursors blink for as long as they have focus: in a
// window left alone that was a wake-up and a repaint twice a second, the most it did. The blinking
// stops through the application's cursor flash time, which Qt's text controls follow while focused.
class CursorBlinkPause final : public QObject {
public:
    // GTK's and GNOME's default.
    static constexpr std::chrono::seconds defaultQuiet{10};

    // With no `quiet` given, the desktop's own (GNOME's "cursor-blink-timeout", asked once of the
    // settings portal) once it answers, and defaultQuiet until then or without one.
    explicit CursorBlinkPause(QApplication& application, std::optional<std::chrono::milliseconds> quiet = std::nullopt);
    // Lets the cursors blink again.
    ~CursorBlinkPause() override;

    bool paused() const { return paused_; }

    // The portal's seconds, nested variants unwrapped; none for anything but a positive number.
    static std::optional<std::chrono::milliseconds> fromPortal(const QVariant& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pause();
    void resume();
    void askDesktop();

    QTimer quiet_;
    int flashTime_ = 0; // the blinking to restore, while paused
    bool paused_ = false;
};

} // namespace Korvane
