// The transcription screen's notice toast, announced to screen readers as an alert.

#pragma once

#include <QFrame>
#include <QPointer>

class QAbstractAnimation;
class QLabel;

namespace Korvane {

// The screen's notice over its bottom centre: a success disappears after 3.5 s, an error after
// 7 s, a click at once; each is announced to screen readers as an alert.
class NoticeToast : public QFrame {
    Q_OBJECT

public:
    explicit NoticeToast(QWidget* parent);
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

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The shadow while it stands; the fade while it comes or goes (a widget has one effect at a time).
    void standStill();
    QAbstractAnimation* glide(double fromOpacity, double toOpacity, QPoint from, QPoint to);

    QLabel* icon_ = nullptr;
    QLabel* text_ = nullptr;
    bool error_ = false;
    QPointer<QAbstractAnimation> motion_;
};

} // namespace Korvane
