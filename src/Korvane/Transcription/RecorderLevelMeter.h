// The recorder's level meter: the input level of a running recording as a bar on a track.

#pragma once

#include <QWidget>

class QVariantAnimation;

namespace Korvane {

class L10n;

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
