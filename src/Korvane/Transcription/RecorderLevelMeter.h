// The recorder's level meter: the input level of a running recording as a bar on a track.

#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace Korvane {

class L10n;

// The input level of a running recording as a bar on a track: green to red over the bar's own
// length, never shorter than 4 points; 6 points high, at most 260 wide.
class LevelMeter : public QWidget {
    Q_OBJECT

public:
    LevelMeter(const L10n& l10n, QWidget* parent = nullptr);
    // The bar moves to the new level linearly over 80 ms.
    void setLevel(double level);
    double level() const { return level_; }
    // The level the bar is drawn at now, on its way to `level`.
    double shownLevel() const { return shown_; }
    static constexpr int animationMilliseconds = 80;
    // The bar's width for a level on a meter of this width.
    static double barWidth(double level, double width);
    // "42%" for 0.427 in English: the level cut to a whole percent, in the language's own form.
    static QString percentText(const L10n& l10n, double level);
    // What assistive technology reads as the meter's value: the percent of `level`.
    const QString& accessibleValue() const { return accessibleValue_; }
    QSize sizeHint() const override { return {260, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The percent of `level_` in the current language, told to assistive technology when it changed.
    void announceValue();

    const L10n& l10n_;
    QString accessibleValue_;
    double level_ = 0;
    double shown_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace Korvane
