// The window's passing notice: a capsule near the bottom of the area it floats over.

#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace Korvane {

class L10n;

// The window's passing notice: a capsule near the bottom of the area it floats over, with a close
// button. It shows its source's notice and keeps no text of its own; the owner calls `follow`
// whenever that notice changes.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    struct Source {
        std::function<std::optional<std::string>()> notice;
        // What the close button does: the source clears its notice.
        std::function<void()> clear;
    };

    NoticeBanner(Source source, L10n& l10n, QWidget* over);

    // Shows the source's notice as it now stands, or hides the banner without one.
    void follow();

    // The next removal of the notice slides the capsule down to the bottom edge as it fades, as the
    // timed end of a notice does; any other removal hides it at once.
    void animateNextRemoval();

    QLabel* text() const { return text_; }
    QToolButton* closeButton() const { return close_; }
    // The capsule within the banner; the rest holds its shadow.
    QRect capsule() const;

    static constexpr int bottomGap = 18;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void leave();
    void stopLeaving();

    Source source_;
    L10n& l10n_;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    QPointer<QVariantAnimation> leaving_;
    bool animateRemoval_ = false;
};

} // namespace Korvane
