// Remembering a window's place and size under a name and restoring them at the next launch.

#pragma once

#include "DesktopCore/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// Remembers a window's place and size under a name in the user defaults and puts the window back
// there at the next launch. The saved frame is restored before saving starts, so the default frame
// never overwrites it.
class WindowFrameAutosave : public QObject {
    Q_OBJECT

public:
    // Moves and resizes are saved this long after the last one, not at every step of a drag.
    static constexpr int saveDelayMilliseconds = 400;

    // The defaults key of a name.
    static std::string key(const std::string& name);
    // A saved frame {"x", "y", "width", "height"}; none when malformed or empty.
    static std::optional<QRect> frame(const std::optional<DesktopCore::JSONValue>& value);
    static DesktopCore::JSONValue value(const QRect& frame);
    // Whether a frame can be shown on the given screens: enough of it lies on one of them to grab.
    static bool isReachable(const QRect& frame, const QList<QRect>& screens);

    // Attaches to `window`; restoring happens one turn of the event loop after it is first shown.
    WindowFrameAutosave(QWidget* window, std::string name, std::shared_ptr<DesktopCore::UserDefaults> defaults);

    const std::string& name() const { return name_; }
    // Whether the window's frame is being saved (set once the saved frame was applied).
    bool isSaving() const { return saving_; }
    // Saves now, if saving.
    void save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restoreAndStartSaving();

    QPointer<QWidget> window_;
    std::string name_;
    std::shared_ptr<DesktopCore::UserDefaults> defaults_;
    bool scheduled_ = false;
    bool saving_ = false;
    QTimer saveTimer_;
};

} // namespace Korvane
