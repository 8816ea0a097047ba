// The transcription screen's notice toast and the recorder's level meter.

#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QLabel;
class QVariantAnimation;

namespace Korvane {

class L10n;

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

// The input level of a running recording as a bar on a track: green to red over the bar's own
// length, never shorter than 4 points; 6 points high, at most 260 wide.
class LevelMeter : public QWidget {
    Q_OBJECT

public:
    LevelMeter(L10n& l10n, QWidget* parent = nullptr);
    // The bar moves to the new level linearly over 80 ms.
    void setLevel(double level);
    double level() const { return level_; }
    // The level the bar is drawn at now, on its way to `level`.
    double shownLevel() const { return shown_; }
    static constexpr int animationMilliseconds = 80;
    // The bar's width for a level on a meter of this width.
    static double barWidth(double level, double width);
    // "42%" for 0.427: the level cut to a whole percent.
    static QString percentText(double level);
    QSize sizeHint() const override { return {260, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
    double shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace Korvane
