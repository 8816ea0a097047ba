// The transcription screen's notice toast, announced to screen readers as an alert.

#pragma once

#include "Korvane/Transcription/TranscriptionModel.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <QFrame>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

class QAbstractAnimation;
class QLabel;

namespace Korvane {

// The model's notice over the screen's bottom centre: a success disappears after 3.5 s, an error
// after 7 s, a click at once; each is announced to screen readers as an alert.
class NoticeToast : public QFrame {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds successShownFor{3500};
    static constexpr std::chrono::milliseconds errorShownFor{7000};

    // Shows the model's notice from now on, the one it holds already too; its waits run on `clock`.
    NoticeToast(TranscriptionModel& model, std::shared_ptr<const DesktopCore::Clock> clock, QWidget* parent);
    ~NoticeToast() override;
    // None hides the toast.
    void showNotice(const QString& text, bool isError);
    // At once, as a click puts it away.
    void clear();
    // Slides down to the bottom edge and fades, as a notice whose time is up goes.
    void leave();
    QString text() const;
    bool isError() const { return error_; }
    // Keeps to the bottom centre of the parent, at most 560 wide.
    void place();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void follow();
    // Clears the notice once its time is up, unless another one has taken its place by then.
    void autoDismiss(const TranscriptionModel::Notice& notice);
    // The shadow while it stands; the fade while it comes or goes (a widget has one effect at a time).
    void standStill();
    QAbstractAnimation* glide(double fromOpacity, double toOpacity, QPoint from, QPoint to);

    TranscriptionModel& model_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    // The notice whose wait runs, and the token that ends that wait.
    std::optional<QUuid> timed_;
    DesktopCore::CancellationToken wait_;
    bool timedOut_ = false;
    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    bool error_ = false;
    QPointer<QAbstractAnimation> motion_;
};

} // namespace Korvane
